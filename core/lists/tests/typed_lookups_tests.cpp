/*
 * Runs the typed look-ups against a database seeded with four drugs and one partner and checks
 * which codes come back. The parameterised tests build conditions for the connection's dialect,
 * run them, mainly through found, and compare the BM values in order. The seed rows are chosen so
 * that an unescaped wildcard or a lost enabled filter would change the result. A plain test at the
 * end checks the shortened text for messages and needs no database.
 */
#include "core/lists/typed_lookups.h"

#include "core/dm.h"
#include "schema/catalog.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace lumora::core {
namespace {

// SetUp inserts the seed rows before each test, so a test can count on them and add rows of its
// own, as the one with Y5 does.
class TypedLookupTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before rows are inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The initials differ only in the middle character, so an unescaped a%c or a_c would match
        // all four rows. Y4 alone is disabled, which shows whether QY_FLAG is tested.
        const struct
        {
            const char *bm, *tm, *jp, *mc, *pzwh, *enabled;
        } drugs[] = {
            {"Y1", "6901", "ABC", "阿莫西林", "国药准字H10001", "T"},
            {"Y2", "6902", "A%C", "百分之药", "国药准字Z20002", "T"},
            {"Y3", "6903", "A_C", "下划线药", "国药准字Z30003", "T"},
            {"Y4", "6904", "AXC", "停用之药", "国药准字H40004", "F"},
        };
        for (const auto &d : drugs)
            insert(QStringLiteral("BM_YP"), {{"BM", d.bm}, {"TM", d.tm}, {"JP", d.jp}, {"MC", QString::fromUtf8(d.mc)},
                                             {"PZWH", QString::fromUtf8(d.pzwh)}, {"QY_FLAG", d.enabled},
                                             {"LB", "01"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "康宁医药"}, {"JP", "KNYY"}, {"DH", "0571-8888"},
                                           {"SJ", "13900001111"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
    }

    QStringList found(const SqlCondition &query)
    {
        // Codes are kept in the order the rows come and QStringList compares by position, so the
        // expected lists check the queries' order by as well.
        QStringList codes;
        QSqlQuery q = main().query(query.sql, query.params);
        while (q.next())
            codes << q.value(QStringLiteral("BM")).toString();
        return codes;
    }
};

TEST_P(TypedLookupTest, TextsFindTheirDrugsOnEitherEngine)
{
    // The name column is left out of this set, so the case that searches by name passes TypedName
    // itself.
    const unsigned line = TypedCode | TypedBarcode | TypedInitials | TypedApproval;
    const struct
    {
        const char *typed;
        unsigned columns;
        bool enabledOnly;
        QStringList codes;
    } cases[] = {
        {"abc", line, true, {"Y1"}},
        {"ABC", line, true, {"Y1"}},
        {"a", line, true, {"Y1", "Y2", "Y3"}},
        // A typed wildcard is only itself.
        {"%", line, true, {"Y2"}},
        {"_", line, true, {"Y3"}},
        {"a%c", line, true, {"Y2"}},
        // Codes and barcodes are the whole text; approval numbers are matched anywhere.
        {"Y1", line, true, {"Y1"}},
        {"y", line, true, {}},
        {"6903", line, true, {"Y3"}},
        {"h1000", line, true, {"Y1"}},
        {"h", line, false, {"Y1", "Y4"}},
        {"h", TypedCode | TypedInitials, false, {}},
        {"西林", TypedName, false, {"Y1"}},
        {"axc", line, true, {}},
        {"axc", line, false, {"Y4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(found(TypedDrugQuery(main().dialect(), QString::fromUtf8(c.typed), c.columns, c.enabledOnly)),
                  c.codes);
    }
}

TEST_P(TypedLookupTest, PartnersByCodeInitialsAndTelephones)
{
    const unsigned columns = TypedCode | TypedInitials | TypedPhone | TypedMobile;
    // NY lies inside KNYY and 0000111 inside 13900001111, so these columns match anywhere; G01 is
    // matched whole.
    for (const char *typed : {"G01", "knyy", "NY", "8888", "0000111"})
        EXPECT_EQ(found(TypedPartnerQuery(main().dialect(), QString::fromLatin1(typed), columns, true)),
                  QStringList{QStringLiteral("G01")})
            << typed;
    // The code is compared with a plain equality, so g01 misses G01. As live wildcards, % and K_YY
    // would both find KNYY.
    for (const char *typed : {"g01", "%", "K_YY"})
        EXPECT_TRUE(found(TypedPartnerQuery(main().dialect(), QString::fromLatin1(typed), columns, true)).isEmpty())
            << typed;
    // The condition alone, with an alias, for statements of their own.
    const SqlCondition alone = TypedTextCondition(main().dialect(), QStringLiteral("kn"), TypedInitials, QStringLiteral("W."));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_WLDW W where ") + alone.sql, alone.params).toInt(), 1);
    // Asking for no column gives an empty condition, unlike a text too long for its columns, which
    // gives one that is false.
    EXPECT_TRUE(TypedTextCondition(main().dialect(), QStringLiteral("kn"), 0).isEmpty());
}

TEST_P(TypedLookupTest, TextsLongerThanTheirColumnsFindNothingThere)
{
    // As wide as the column, in characters: the first one takes two UTF-16 units.
    const int width = schema::columnInfo(QStringLiteral("BM_YP"), QStringLiteral("PZWH")).width;
    // The approval number holds width - 1 nines, so a width above 60 guarantees that the run of 60
    // nines searched for below lies inside it.
    ASSERT_GT(width, 60);
    // For a width of 100 this would be 100 characters but 101 UTF-16 units, so a check on size()
    // alone would turn it away.
    const QString approval = QString::fromUtf8("\U00020000") + QString(width - 1, QLatin1Char('9'));
    insert(QStringLiteral("BM_YP"), {{"BM", "Y5"}, {"PZWH", approval}, {"QY_FLAG", "T"}, {"LB", "01"}});
    const unsigned drugColumns = TypedCode | TypedBarcode | TypedInitials | TypedName | TypedApproval;
    EXPECT_EQ(found(TypedDrugQuery(main().dialect(), approval, drugColumns, true)), QStringList{"Y5"});
    // Too long for a code, a barcode or a name, not for an approval number.
    EXPECT_EQ(found(TypedDrugQuery(main().dialect(), QString(60, QLatin1Char('9')), drugColumns, true)),
              QStringList{"Y5"});

    // A scanned run longer than every column: nothing, rather than the driver's refusal of so long
    // a pattern, and never everything.
    const QString scanned(100000, QLatin1Char('9'));
    // The enabled filter is off, so a condition lost for an over-long text would show up as
    // returned rows.
    EXPECT_TRUE(found(TypedDrugQuery(main().dialect(), scanned, drugColumns, false)).isEmpty());
    EXPECT_TRUE(found(TypedPartnerQuery(main().dialect(), scanned,
                                        TypedCode | TypedInitials | TypedName | TypedPhone | TypedMobile, false))
                    .isEmpty());
}

TEST_P(TypedLookupTest, BeginningsAndInsidesOfOneColumn)
{
    const QString runOn(100000, QLatin1Char('9'));
    // The seeded approval numbers all begin with 国药准字, so H1 finds nothing as a beginning, yet h1
    // finds Y1 as an inside. No enabled filter is added here, which is why Y4 appears.
    const struct
    {
        bool prefix;
        QString typed;
        QStringList codes;
    } cases[] = {
        {true, QString::fromUtf8("国药准字h"), {"Y1", "Y4"}},
        {true, QStringLiteral("H1"), {}},
        {false, QStringLiteral("h1"), {"Y1"}},
        {false, QStringLiteral("%"), {}},
        // Longer than the column anywhere: nothing, and no pattern the driver refuses.
        {true, runOn, {}},
        {false, runOn, {}},
    };
    for (const auto &c : cases) {
        // The trace is cut to 20 units because two of the texts are 100000 long.
        SCOPED_TRACE(c.typed.left(20).toStdString());
        const SqlCondition q = c.prefix ? TypedPrefixCondition(main().dialect(), QStringLiteral("Y.PZWH"), c.typed)
                                        : TypedContainsCondition(main().dialect(), QStringLiteral("Y.PZWH"), c.typed);
        EXPECT_EQ(found(SqlCondition(QStringLiteral("select Y.BM from BM_YP Y where ") + q.sql + QStringLiteral(" order by Y.BM"),
                                     q.params)),
                  c.codes);
    }
    // A name the catalogue does not know takes what a filter takes.
    EXPECT_TRUE(TypedTextFits(QString(kMaxFilterText, QLatin1Char('9')), QStringLiteral("T.NOSUCH")));
    // One character over the limit is refused, which makes kMaxFilterText itself the last length
    // that fits.
    EXPECT_FALSE(TypedTextFits(QString(kMaxFilterText + 1, QLatin1Char('9')), QStringLiteral("T.NOSUCH")));
}

TEST(ShownTypedTextTest, AMessageRepeatsTheFirstFortyCharacters)
{
    const QString wide = QString::fromUtf8("\U00020000"); // two UTF-16 units, one character
    const QString ellipsis = QString::fromUtf8("…");
    // The last case has 41 characters in 43 UTF-16 units: the cut comes after 39 sixes and one
    // whole pair, at unit 41, not between the halves of a pair.
    const struct
    {
        QString typed, shown;
    } cases[] = {
        {QString(), QString()},
        {QString(40, QLatin1Char('6')), QString(40, QLatin1Char('6'))},
        {QString(100000, QLatin1Char('6')), QString(40, QLatin1Char('6')) + ellipsis},
        {wide.repeated(40), wide.repeated(40)},
        {wide.repeated(41), wide.repeated(40) + ellipsis},
        {QString(39, QLatin1Char('6')) + wide + wide, QString(39, QLatin1Char('6')) + wide + ellipsis},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShownTypedText(c.typed), c.shown) << c.typed.size();
}

// The TEST_P bodies need this instantiation to run; ShownTypedTextTest is a plain TEST and does
// not depend on it.
LUMORA_INSTANTIATE_ENGINES(TypedLookupTest);

} // namespace
} // namespace lumora::core
