/*
 * Runs the SQL fragments that db::Dialect produces against a live database and checks the results,
 * so that one set of expectations holds on whichever engine a test runs. Before each test
 * DialectTest creates T_D and fills it with three rows, which most expected values refer to.
 * Fragments are spliced into the statement as text while values are bound; a "?" can itself be
 * handed to a fragment as its argument. The quoting test at the end calls a static function and
 * needs no database.
 */
#include "platform/db/connection.h"
#include "testing/database.h"

#include <QDateTime>

using namespace lumora;
using lumora::testing::EngineTest;

namespace {

class DialectTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip raised in the base SetUp does not end this function, so it has to return before
        // it uses the connection.
        if (IsSkipped())
            return;
        conn().execute(QStringLiteral(
            "create table T_D (BM varchar(20) not null, MC varchar(40) null, RQ %1 null, SL integer null, "
            "constraint T_D_INDEX primary key (BM))")
                           .arg(engine() == db::Engine::SQLite ? "datetime" : "timestamp"));
        // The rows are picked for their edges: codes of mixed case for sorting, names mixing
        // Chinese and Latin text, a time one second before midnight, a leap day, and a date
        // without a time.
        const QVariantList rows[] = {
            {QStringLiteral("a10"), QStringLiteral("Amoxicillin 阿莫西林"), QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)), 1},
            {QStringLiteral("A2"), QStringLiteral("阿司匹林 ASPIRIN"), QDateTime(QDate(2024, 2, 29), QTime(8, 0)), 2},
            {QStringLiteral("B1"), QStringLiteral("板蓝根颗粒"), QDate(2026, 12, 31), 3},
        };
        for (const auto &r : rows)
            conn().execute(QStringLiteral("insert into T_D values(?,?,?,?)"), r);
    }
    const db::Dialect &d() { return conn().dialect(); }
    // Collects the first column in the order the rows arrive, so comparing the list checks the
    // sorting as well as the selection.
    QStringList codes(const QString &sql, const QVariantList &params = {})
    {
        QStringList out;
        auto q = conn().query(sql, params);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};

TEST_P(DialectTest, CurrentTime)
{
    const QDateTime server = conn().scalar(QStringLiteral("select ") + d().now()).toDateTime();
    // Five seconds either way allow for the time between the two clock readings.
    EXPECT_LE(qAbs(server.secsTo(QDateTime::currentDateTime())), 5);
    // now() is expected in whole seconds.
    EXPECT_EQ(server.time().msec(), 0);
    const QDateTime today = conn().scalar(QStringLiteral("select ") + d().today()).toDateTime();
    EXPECT_EQ(today.date(), QDate::currentDate());
    EXPECT_EQ(today.time(), QTime(0, 0));
}

TEST_P(DialectTest, LimitAndByteOrder)
{
    // Byte order: upper-case letters before lower-case, digits before letters.
    EXPECT_EQ(codes(QStringLiteral("select BM from T_D order by BM")),
              (QStringList{"A2", "B1", "a10"}));
    EXPECT_EQ(codes(QStringLiteral("select BM from T_D order by BM") + d().limit(2)),
              (QStringList{"A2", "B1"}));
    // max() must follow the same byte order: "a10" wins over "B1" because lower-case letters come
    // after upper-case ones.
    EXPECT_EQ(conn().scalar(QStringLiteral("select max(BM) from T_D")).toString(), QStringLiteral("a10"));
    // Comparisons use byte order too. "B1" is longer than "B" and so greater, "a10" starts with a
    // higher byte, and "A2" falls below.
    EXPECT_EQ(codes(QStringLiteral("select BM from T_D where BM>? order by BM"), {QStringLiteral("B")}),
              (QStringList{"B1", "a10"}));
}

TEST_P(DialectTest, CaseInsensitiveLike)
{
    struct Case { const char *pattern; QStringList expected; } cases[] = {
        {"%amox%", {"a10"}},
        {"%AMOX%", {"a10"}},
        {"%aspirin%", {"A2"}},
        {"%阿%", {"A2", "a10"}},
        {"板蓝根%", {"B1"}},
        {"%", {"A2", "B1", "a10"}},
    };
    // Only the operator differs by engine; the pattern is bound unchanged. Expected codes are
    // listed in byte order because the query sorts by BM.
    for (const auto &c : cases) {
        EXPECT_EQ(codes(QStringLiteral("select BM from T_D where MC %1 ? order by BM").arg(d().like()),
                        {QString::fromUtf8(c.pattern)}),
                  c.expected)
            << c.pattern;
    }
}

TEST_P(DialectTest, PrefixPatternsTakeCodesLiterally)
{
    conn().execute(QStringLiteral("create table T_P (BM varchar(20) not null primary key)"));
    // The codes contain the LIKE wildcards "_" and "%" as well as "!" and a backslash, so a prefix
    // that is not escaped properly finds too many rows or too few.
    for (const char *code : {"1", "10", "100", "1_", "1_01", "1%", "1%2", "1!", "1!x", "1!!", "Ab", "aB1", "维生素C", "x\\y"})
        conn().execute(QStringLiteral("insert into T_P values(?)"), {QString::fromUtf8(code)});
    // For the prefix "1_" only "1_" and "1_01" may come back; an unescaped underscore would also
    // match "10" and "100". Letters still match in either case, so "ab" finds "Ab" and "aB1".
    const struct
    {
        const char *prefix;
        QStringList codes;
    } cases[] = {
        {"1_", {"1_", "1_01"}},
        {"1%", {"1%", "1%2"}},
        {"1!", {"1!", "1!!", "1!x"}},
        {"1!!", {"1!!"}},
        {"10", {"10", "100"}},
        {"ab", {"Ab", "aB1"}},
        {"维生", {"维生素C"}},
        {"x\\", {"x\\y"}},
        {"_", {}},
        {"%", {}},
    };
    const QString sql = QStringLiteral("select BM from T_P where ") + d().likeTest(QStringLiteral("BM")) + QStringLiteral(" order by BM");
    for (const auto &c : cases)
        EXPECT_EQ(codes(sql, {db::LikePrefix(QString::fromUtf8(c.prefix))}), c.codes) << c.prefix;
    EXPECT_EQ(codes(sql, {db::LikePrefix(QString())}).size(), 14) << "no prefix: every code";
    // To search inside a code, the wildcards go around the escaped text. The middle "%" is then an
    // ordinary character.
    EXPECT_EQ(codes(sql, {QLatin1Char('%') + db::LikeEscaped(QStringLiteral("%")) + QLatin1Char('%')}),
              (QStringList{"1%", "1%2"}));
}

TEST_P(DialectTest, DateParts)
{
    auto q = conn().query(QStringLiteral("select %1, %2, %3, %4, %5 from T_D where BM='A2'")
                              .arg(d().year("RQ"), d().month("RQ"), d().day("RQ"), d().dateText("RQ"),
                                   d().yearMonthText("RQ")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2024);
    EXPECT_EQ(q.value(1).toInt(), 2);
    EXPECT_EQ(q.value(2).toInt(), 29);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("2024-02-29"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("2024-02"));
}

TEST_P(DialectTest, HourOfADateTime)
{
    // The table is emptied so that the final sort sees just the four cases, keyed "1" to "4" by
    // the counter.
    conn().execute(QStringLiteral("delete from T_D"));
    const struct
    {
        QVariant rq;
        int hour;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 1), QTime(0, 5, 30)), 0},
        {QDateTime(QDate(2026, 3, 1), QTime(13, 45)), 13},
        {QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)), 23},
        {QDate(2026, 12, 31), 0},
    };
    int n = 0;
    for (const auto &c : cases)
        conn().execute(QStringLiteral("insert into T_D (BM,RQ) values(?,?)"), {QString::number(++n), c.rq});
    // The counter restarts so that each case is looked up under the key it was inserted with.
    n = 0;
    for (const auto &c : cases) {
        const QVariant hour = conn().scalar(QStringLiteral("select %1 from T_D where BM=?").arg(d().hour("RQ")),
                                            {QString::number(++n)});
        // A number, not the text "00".
        EXPECT_EQ(hour.toString(), QString::number(c.hour)) << c.rq.toString().toStdString();
    }
    // The hours are 0, 13, 23 and 0, so descending order gives 3 and 2, then the two zeros by
    // code, 1 before 4.
    EXPECT_EQ(codes(QStringLiteral("select BM from T_D order by %1 desc,BM").arg(d().hour("RQ"))),
              (QStringList{"3", "2", "1", "4"}));
}

TEST_P(DialectTest, DateArithmetic)
{
    // Days across a leap day and across a year end, times ignored.
    EXPECT_EQ(conn().scalar(QStringLiteral("select %1 from T_D where BM='a10'")
                                .arg(d().dayDiff("RQ", "?")),
                            {QDate(2026, 3, 1)}).toInt(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("select %1 from T_D where BM='A2'")
                                .arg(d().dayDiff("?", "RQ")),
                            {QDateTime(QDate(2024, 3, 1), QTime(7, 0))}).toInt(), -1);
    const QDateTime moved = conn().scalar(QStringLiteral("select %1 from T_D where BM='B1'")
                                              .arg(d().addDays("RQ", "?")), {1}).toDateTime();
    EXPECT_EQ(moved, QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
    // A negative count goes back: 30 days before 2024-02-29 is January 30, and the time of 08:00
    // is kept.
    const QDateTime back = conn().scalar(QStringLiteral("select %1 from T_D where BM='A2'")
                                             .arg(d().addDays("RQ", "?")), {-30}).toDateTime();
    EXPECT_EQ(back, QDateTime(QDate(2024, 1, 30), QTime(8, 0)));
}

TEST_P(DialectTest, StringFunctions)
{
    // left and position count characters, not bytes, and positions start at 1, so "蓝" in "板蓝根颗粒"
    // is at 2.
    auto q = conn().query(QStringLiteral("select %1, %2, %3, %4 from T_D where BM='B1'")
                              .arg(d().concat({"BM", "'-'", "MC"}), d().left("MC", "2"),
                                   d().position("'蓝'", "MC"), d().round(d().toNumber("'2.345'"), 2)));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("B1-板蓝根颗粒"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("板蓝"));
    EXPECT_EQ(q.value(2).toInt(), 2);
    // The tolerance takes 2.344 to 2.356, so a result rounded down to 2.34 fails.
    EXPECT_NEAR(q.value(3).toDouble(), 2.35, 0.006);
}

TEST_P(DialectTest, LengthCountsCharactersWithoutTrailingBlanks)
{
    const auto length = [this](const QVariant &text) {
        return conn().scalar(QStringLiteral("select %1 from T_D where BM='B1'").arg(d().length("?")), {text});
    };
    EXPECT_EQ(length(QStringLiteral("板蓝根")).toInt(), 3);
    // The leading blank counts and the two trailing ones do not: a blank, "A" and "1" make 3.
    EXPECT_EQ(length(QStringLiteral(" A1  ")).toInt(), 3);
    EXPECT_EQ(length(QStringLiteral("   ")).toInt(), 0);
    // A null text has a null length, unlike a blank text, whose length is 0.
    EXPECT_TRUE(length(QVariant(QMetaType(QMetaType::QString))).isNull());
}

TEST_P(DialectTest, InsertOrIgnoreAndUpsert)
{
    const QString ignore = d().insertOrIgnore("T_D", {"BM", "MC", "SL"}, {"BM"});
    // B1 exists, so the statement must leave its name alone without raising an error; C1 is new
    // and gets inserted.
    conn().execute(ignore, {QStringLiteral("B1"), QStringLiteral("changed"), 9});
    conn().execute(ignore, {QStringLiteral("C1"), QStringLiteral("new"), 4});
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from T_D where BM='B1'")).toString(), QStringLiteral("板蓝根颗粒"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select SL from T_D where BM='C1'")).toInt(), 4);

    const QString up = d().upsert("T_D", {"BM", "SL"}, {"BM"});
    // An existing key has only the listed column SL replaced, and MC keeps its text. D1 is new and
    // becomes a row.
    conn().execute(up, {QStringLiteral("B1"), 30});
    conn().execute(up, {QStringLiteral("D1"), 5});
    EXPECT_EQ(conn().scalar(QStringLiteral("select SL from T_D where BM='B1'")).toInt(), 30);
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from T_D where BM='B1'")).toString(), QStringLiteral("板蓝根颗粒"));
    // Three rows from SetUp plus C1 and D1.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_D")).toInt(), 5);
}

TEST_P(DialectTest, RowLockSelect)
{
    // A row lock lasts only as long as its transaction, so the locking select runs inside one.
    db::Transaction tx(conn());
    EXPECT_EQ(conn().scalar(QStringLiteral("select SL from T_D where BM='B1'") + d().forUpdate()).toInt(), 3);
    tx.commit();
}

LUMORA_INSTANTIATE_ENGINES(DialectTest);

// Plain names come back unchanged, while a reserved word is put in double quotes with a spelling
// that may differ in case from the input. Anything that is not an ASCII identifier throws, so such
// text cannot get into a statement through quote().
TEST(Dialect, QuoteAcceptsOnlyIdentifiers)
{
    EXPECT_EQ(db::Dialect::quote("YPBM"), QStringLiteral("YPBM"));
    EXPECT_EQ(db::Dialect::quote("default"), QStringLiteral("\"Default\""));
    EXPECT_EQ(db::Dialect::quote("Limit"), QStringLiteral("\"LIMIT\""));
    for (const char *bad : {"", "a b", "x;drop table y", "1abc", "a\"b", "名称"})
        EXPECT_THROW(db::Dialect::quote(QString::fromUtf8(bad)), db::DbError) << bad;
}

} // namespace
