/*
 * Follows opening stock documents from their lines to the stock table KC_KCDTB and back. A test
 * builds a document from maps of column values, then saves, approves or cancels it through the
 * engine and compares whole stock rows as text. Approval adds the lines to stock, cancelling takes
 * them out again, and a refusal or failure has to leave the stock and the document's state as they
 * were. The last test checks the line check that runs before a save, case by case.
 */
#include "opening/opening_stock.h"

#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "testing/document_fixture.h"

#include <QSqlQuery>

using namespace lumora;
using namespace lumora::opening;
using namespace lumora::documents;

namespace {

// Month and day come first because the year is mostly 2026. The time is midnight, as for a plain
// date.
QDateTime day(int m, int d, int y = 2026)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// Holds the engine of one test and reads results straight from the database tables, so the checks
// see what was stored and not what the engine holds in memory.
class OpeningStockTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Stops here if the base SetUp skipped the test or failed, before any row is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A second warehouse in the same department lets the tests see that stock is kept per
        // warehouse.
        insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", "二号库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        for (const char *code : {"D1", "D2", "D3", "D4"})
            ensureDrug(QLatin1String(code));
        // 99 is a marker for the shelf life: an approval that changes it, or leaves it alone, can
        // be told from this value.
        main().execute(QStringLiteral("update BM_YP set CB_FLAG='A',YXQX=99 where BM in ('D1','D4')"));
        core::Settings().PriceDecimals = 2;
        m_doc = std::make_unique<DocumentEngine>(OpeningStockKind(), main());
    }
    void TearDown() override
    {
        // Released before the base TearDown, because the engine was built on main().
        m_doc.reset();
        DocumentTest::TearDown();
    }

    DocumentEngine &doc() { return *m_doc; }

    // A new document of department 01 with the lines, not yet saved.
    QString newDocument(const QList<QVariantMap> &lines)
    {
        // Gives the document a fresh number, fills and posts the header, then appends one line per
        // map. The number is returned as the key for the database checks.
        const QString number = core::NewDocumentNumber(kOpeningStockKind);
        doc().open(number);
        doc().create(number);
        doc().header().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        doc().header().FieldByName(QStringLiteral("BMMC")).SetAsString(QStringLiteral("总部"));
        doc().header().Post();
        for (const QVariantMap &values : lines) {
            db::Dataset &mx = doc().lines();
            mx.Append();
            // Called after Append, as it works on the line just added.
            doc().numberNewLine(100);
            // Defaults for a line that is kept in stock, not batch-costed and without a code, in
            // warehouse 0101.
            QVariantMap line{{"YPMC", QStringLiteral("药品") + values.value("YPBM").toString()}, {"CB", "M"}, {"JG", "F"},
                             {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YXQX", 0}};
            // insert replaces a value already under that key, so what the caller gives wins over
            // the default; {"CB", "A"} replaces M.
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                line.insert(it.key(), it.value());
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                mx.FieldByName(it.key()).SetValue(it.value());
            mx.Post();
        }
        return number;
    }

    // The stock row's columns as stored, in one text, or "none".
    QString stockRow(const QString &warehouse, const QString &drug, const QString &batch)
    {
        // The row is found by department, warehouse, drug and batch. Drugs without batch costing
        // are looked up with an empty batch.
        QSqlQuery q = main().query(QStringLiteral("select KCSL,KYSL,KCJE,CBJJ,JCSL,JRSL,SCRQ,YXQX,YXQZ,HWBH,CKMC from KC_KCDTB "
                                                  "where BMBM='01' and CKBM=? and YPBM=? and SCPH=?"),
                                   {warehouse, drug, batch});
        if (!q.next())
            return QStringLiteral("none");
        QStringList parts;
        // The first six columns are numbers, written without trailing zeros: 10, 2.5.
        for (int i = 0; i < 6; ++i)
            parts << db::convert::floatText(q.value(i).toDouble());
        // Columns 6 and 8 are dates and come out as ISO text; 7, 9 and 10 are plain text.
        for (int i = 6; i < 11; ++i)
            parts << (i == 6 || i == 8 ? db::convert::toDateTime(q.value(i)).date().toString(Qt::ISODate)
                                       : db::convert::toText(q.value(i)));
        return parts.join(QLatin1Char(' '));
    }
    int stockRows() { return main().scalar(QStringLiteral("select count(*) from KC_KCDTB")).toInt(); }
    int shelfLife(const char *drug)
    {
        return main().scalar(QStringLiteral("select YXQX from BM_YP where BM=?"), {QLatin1String(drug)}).toInt();
    }
    // The approval flag as stored: T after an approval, F before it or after a cancel.
    QString state(const QString &number)
    {
        return main().scalar(QStringLiteral("select SH from QCKCD_ZB where ID=?"), {number}).toString();
    }
    void addCode(const QString &number, const QString &code)
    {
        db::Dataset &codes = doc().codes();
        codes.Append();
        // The code belongs to the D2 line with the same UID, U1, and starts unapproved with SH F.
        const QVariantMap row{{"DJLX", kOpeningStockKind}, {"DJID", number}, {"BMBM", "01"}, {"YPBM", "D2"},
                              {"SCPH", ""}, {"UID", "U1"}, {"CODE", code}, {"ZT", 1}, {"SH", "F"}};
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            codes.FieldByName(it.key()).SetValue(it.value());
        codes.Post();
    }
    QString codeState(const QString &code)
    {
        return main().scalar(QStringLiteral("select SH from JG_JGDTB where CODE=?"), {code}).toString();
    }

    std::unique_ptr<DocumentEngine> m_doc;
};

// Line D1 is batch-costed with both dates, lent and borrowed quantities and a location; D2 twice
// on one key adds up and carries a code; D3 is not kept in stock; D4 is batch-costed without a
// production date, so its drug keeps its shelf life.
QList<QVariantMap> lifecycleLines()
{
    return {
        {{"YPBM", "D1"}, {"CB", "A"}, {"SCPH", "B1"}, {"SCRQ", day(1, 1)}, {"YXQZ", day(12, 31, 2027)}, {"YXQX", 729},
         {"SL", 10}, {"DJ", 2.5}, {"JE", 25}, {"JCSL", 3}, {"JRSL", 2}, {"HWBH", "A-01"}},
        {{"YPBM", "D2"}, {"SL", 4}, {"DJ", 1}, {"JE", 4}, {"CKBM", "0102"}, {"CKMC", "二号库"}, {"JG", "T"}, {"UID", "U1"}},
        {{"YPBM", "D2"}, {"SL", 6}, {"DJ", 1.5}, {"JE", 9}, {"CKBM", "0102"}, {"CKMC", "二号库"}},
        {{"YPBM", "D3"}, {"CB", "N"}, {"SL", 5}, {"DJ", 1}, {"JE", 5}},
        {{"YPBM", "D4"}, {"CB", "A"}, {"SCPH", "B4"}, {"YXQZ", day(6, 30, 2027)}, {"SL", 1}, {"DJ", 3}, {"JE", 3}},
    };
}

TEST_P(OpeningStockTest, ApprovalPutsTheLinesIntoStockAndTheCancelTakesThemOut)
{
    const QString id = newDocument(lifecycleLines());
    addCode(id, QStringLiteral("81234567890123456789"));
    const Outcome saved = doc().save(SaveMode::Button);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from QCKCD_ZB where ID=?"), {id}).toString(),
              QStringLiteral("期初库存[药品D1]"));
    // 10 + 4 + 6 + 5 + 1 = 26. D3 is counted in the document although it never reaches stock.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZSL from QCKCD_ZB where ID=?"), {id}).toDouble(), 26);
    // 25 + 4 + 9 + 5 + 3 = 46.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from QCKCD_ZB where ID=?"), {id}).toDouble(), 46);
    // Saving alone moves no stock.
    EXPECT_EQ(stockRows(), 0);

    const Outcome approved = doc().audit(PostingInput::fromSession());
    ASSERT_TRUE(approved.done()) << approved.text.toStdString();
    EXPECT_EQ(state(id), QStringLiteral("T"));
    // Cost is amount over quantity, 25 / 10 = 2.5. The available quantity equals the stock of 10;
    // the lent 3 and borrowed 2 stand in their own columns and do not change it.
    EXPECT_EQ(stockRow("0101", "D1", "B1"), QStringLiteral("10 10 25 2.5 3 2 2026-01-01 729 2027-12-31 A-01 主仓库"));
    // Both D2 lines fall on one row: 4 + 6 = 10, 4 + 9 = 13, and the cost is 13 / 10 = 1.3.
    EXPECT_EQ(stockRow("0102", "D2", "").section(QLatin1Char(' '), 0, 5), QStringLiteral("10 10 13 1.3 0 0"));
    EXPECT_TRUE(stockRow("0102", "D2", "").endsWith(QStringLiteral("二号库")));
    EXPECT_EQ(stockRow("0101", "D3", ""), QStringLiteral("none"));
    EXPECT_EQ(stockRow("0101", "D4", "B4").section(QLatin1Char(' '), 0, 3), QStringLiteral("1 1 3 3"));
    // Five lines make three rows: the D2 lines share one and D3 has none.
    EXPECT_EQ(stockRows(), 3);
    // The drug's 99 is replaced by the days between the line's two dates, 364 + 365 = 729.
    EXPECT_EQ(shelfLife("D1"), QDate(2026, 1, 1).daysTo(QDate(2027, 12, 31)));
    EXPECT_EQ(shelfLife("D4"), 99);
    EXPECT_EQ(codeState(QStringLiteral("81234567890123456789")), QStringLiteral("T"));

    // The cancel writes the line's dates and location back onto the row as well.
    main().execute(QStringLiteral("update KC_KCDTB set HWBH='X-9',SCRQ=? where YPBM='D1'"), {day(5, 5)});
    const Outcome cancelled = doc().cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    EXPECT_EQ(state(id), QStringLiteral("F"));
    // The row stays with zero quantities and amount. The cost keeps its 2.5, as nothing is left to
    // divide by.
    EXPECT_EQ(stockRow("0101", "D1", "B1"), QStringLiteral("0 0 0 2.5 0 0 2026-01-01 729 2027-12-31 A-01 主仓库"));
    // Out from the last line: the cost is last computed while 4 are left of line 2.
    EXPECT_EQ(stockRow("0102", "D2", "").section(QLatin1Char(' '), 0, 5), QStringLiteral("0 0 0 1 0 0"));
    EXPECT_EQ(codeState(QStringLiteral("81234567890123456789")), QStringLiteral("F"));

    // The approval is cancelled before the document is removed; its header, lines and codes then
    // go together.
    ASSERT_TRUE(doc().remove().done());
    for (const char *table : {"QCKCD_ZB", "QCKCD_MX"})
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {id}).toInt(), 0)
            << table;
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from JG_JGDTB where DJID=?"), {id}).toInt(), 0);
}

TEST_P(OpeningStockTest, ACancelAfterASaleIsRefusedUnlessNegativeStockIsAllowed)
{
    const QString id = newDocument({{{"YPBM", "D2"}, {"SL", 10}, {"DJ", 1}, {"JE", 10}}});
    // The document was not saved before, so the approval stores it as well.
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // Four sold meanwhile.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=6,KYSL=6,KCJE=6 where YPBM='D2'"));
    // Kept as text so that the refused cancel can be shown to have changed none of the columns.
    const QString before = stockRow("0101", "D2", "");

    const Outcome refused = doc().cancel(PostingInput::fromSession());
    EXPECT_FALSE(refused.done());
    // Taking 10 out of the 6 available would leave -4; the message names the 6 that are there.
    EXPECT_EQ(refused.text, QStringLiteral("取消审核后，当前行药品的可用库存数量(6)将为负数！"));
    EXPECT_EQ(state(id), QStringLiteral("T"));
    EXPECT_EQ(stockRow("0101", "D2", ""), before);

    PostingInput allowed = PostingInput::fromSession();
    allowed.allowNegativeStock = true;
    ASSERT_TRUE(doc().cancel(allowed).done());
    EXPECT_EQ(state(id), QStringLiteral("F"));
    // With the permission the same cancel goes through and quantity, available quantity and amount
    // all end at 6 - 10 = -4.
    EXPECT_EQ(stockRow("0101", "D2", "").section(QLatin1Char(' '), 0, 2), QStringLiteral("-4 -4 -4"));
}

TEST_P(OpeningStockTest, AFailureAtTheFirstLinePostedLastLeavesEverythingAsItWas)
{
    const QString id = newDocument(lifecycleLines());
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    // Makes the stock row of D1 fail. D1 is the first line and is posted last, so the failure
    // comes when the D2 and D4 lines have already been posted.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("KC_KCDTB"), QStringLiteral("YPBM"), QStringLiteral("D1"));
    const int rowsBefore = stockRows();

    const Outcome failed = doc().audit(PostingInput::fromSession());
    EXPECT_FALSE(failed.done());
    EXPECT_EQ(state(id), QStringLiteral("F"));
    // The rows already written for D2 and D4 must be gone again, or a failed approval would leave
    // part of the document in stock.
    EXPECT_EQ(stockRows(), rowsBefore);
    // The new shelf life of 729 must not survive the failure either.
    EXPECT_EQ(shelfLife("D1"), 99);
    // The engine's own flag has to agree with the stored F, not just the database.
    EXPECT_FALSE(doc().audited());
}

TEST_P(OpeningStockTest, TheSaveNamesTheLastUnfilledPlaceOfALine)
{
    // One line's values, whether codes are required, and the expected message; an empty message
    // means the line passes.
    struct Case
    {
        QVariantMap line;
        bool codesRequired;
        const char *refusal;
    };
    // When several places are unfilled the later check wins. The first case lacks warehouse and
    // quantity and names the quantity; the case with a shelf life of 30 lacks both the code and
    // the expiry date and names the date.
    const Case cases[] = {
        {{{"YPBM", "D2"}, {"CKBM", ""}, {"SL", 0}}, false, "当前行的[数量]还没有填写呢！"},
        {{{"YPBM", "D2"}, {"CKBM", ""}, {"SL", 1}}, false, "当前行的[仓库]还没有填写呢！"},
        {{{"YPBM", "D1"}, {"CB", "A"}, {"SL", 1}}, false, "当前行的[生产批号]还没有填写呢！"},
        {{{"YPBM", "D2"}, {"JG", "T"}, {"SL", 1}}, true, "当前行的[电子监管码]还没有填写呢！"},
        {{{"YPBM", "D2"}, {"JG", "T"}, {"SL", 1}}, false, ""},
        {{{"YPBM", "D2"}, {"YXQX", 30}, {"SL", 1}, {"JG", "T"}}, true, "当前行的[有效期至]还没有填写呢！"},
        // A negative quantity passes.
        {{{"YPBM", "D2"}, {"SL", -2}}, false, ""},
    };
    for (const Case &c : cases) {
        // Each case gets a document of its own, with the helper's defaults filling the columns it
        // does not name.
        newDocument({c.line});
        db::Dataset &mx = doc().lines();
        // The check reads the current line, so the cursor is put on the first one.
        mx.First();
        EXPECT_EQ(OpeningStockLineRefusal(mx, c.codesRequired), QString::fromUtf8(c.refusal)) << c.refusal;
    }
    // Through the save, without any line.
    newDocument({{{"YPBM", ""}}});
    EXPECT_EQ(doc().save(SaveMode::Button).text, QStringLiteral("还没有填写药品明细呢！"));
}

// The suite's TEST_P bodies need this instantiation to run.
LUMORA_INSTANTIATE_ENGINES(OpeningStockTest);

} // namespace
