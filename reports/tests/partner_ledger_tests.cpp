/*
 * Checks the partner ledger on three levels: the calculation RunPartnerLedger, the statements it
 * reads with, and the window TFormJS106. Documents are written to the database, and a run fills a
 * dataset with an opening row, one row per movement, a period row and a cumulative row. Four
 * balances run through these rows, and the result nets them into one figure. An audited opening
 * document marks where the books start: earlier documents are left out, and a period that crosses
 * the year is refused.
 */
#include "reports/settlement/partner_ledger.h"

#include "core/forms/form_commands.h"
#include "core/lists/period_panel.h"
#include "forms/documents/window_kinds.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// The expected tables and captions hold Chinese text, so literals are decoded as UTF-8.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The text must have both date and time in exactly this form; anything else yields an invalid
// QDateTime instead of an error.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Four groups of three, each with increase, decrease and running balance. The order matters to
// figuresOf(), whose callers take index 0 as YS_ZJ.
const char *const kBalanceFields[] = {"YS_ZJ", "YS_JS", "YS_YE", "YF_ZJ", "YF_JS", "YF_YE",
                                      "US_ZJ", "US_JS", "US_YE", "UF_ZJ", "UF_JS", "UF_YE"};

// Holds the builders for documents and the dataset m_rows, which each run fills again. Figures
// needed from an earlier run have to be copied out first.
class PartnerLedgerTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may have skipped or failed, and returning from it does not stop this
        // function, so logging in depends on this check.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // An audited header of `table` for partner W1 (another in `extra`).
    void doc(const char *table, const char *id, const char *rq, const QVariantMap &values)
    {
        QVariantMap row{{"ID", id}, {"RQ", at(rq)}, {"SH", "T"}, {"DWBM", "W1"}};
        // Later values replace equal keys, so a caller can name another partner through DWBM or
        // make the document unaudited through SH.
        row.insert(values);
        insert(QString::fromLatin1(table), row);
    }
    void openingDocument(const char *id, const char *rq, const char *sh = "T")
    {
        // The header names no partner; the partner stands on each line. One opening document can
        // therefore carry several partners, as W1 and W2 in addEveryKind().
        insert(QStringLiteral("QCWLD_ZB"), {{"ID", id}, {"RQ", at(rq)}, {"SH", sh}});
    }
    void openingLine(const char *id, int xh, const char *kind, double due, double open, const char *partner = "W1")
    {
        // Due and open amounts are given separately, since a line can be fully settled: due 200
        // with open 0 still raises the payable by 200.
        insert(QStringLiteral("QCWLD_MX"), {{"ID", id}, {"XH", xh}, {"KXLX", u(kind)}, {"DWBM", partner},
                                            {"YJS", due}, {"WJS", open}});
    }

    // Every kind the ledger reads, for W1, in `month` of 2024, numbers beginning with `p`.
    void addEveryKind(const char *p, int month)
    {
        // The prefix keeps the numbers apart when a test calls this for two months: F and M give
        // FRK1 and MRK1.
        const auto id = [p](const char *n) { return QByteArray(p) + n; };
        // Pads month and day to two digits, because at() expects them: month 3 and day 2 become 03
        // and 02.
        const auto day = [month](int d, const char *time = "10:00") {
            return QStringLiteral("2024-%1-%2 %3").arg(month, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0')).arg(QLatin1String(time)).toLatin1();
        };
        const auto add = [&](const char *table, const char *n, const QByteArray &rq, const QVariantMap &values) {
            doc(table, id(n).constData(), rq.constData(), values);
        };
        openingDocument(id("QC1").constData(), day(1, "00:00").constData());
        openingLine(id("QC1").constData(), 1, "应收账款", 60, 60);
        // Together with the 60 above, this 40 ends up in one ledger row of 100, as lines of the
        // same kind are combined.
        openingLine(id("QC1").constData(), 2, "应收账款", 40, 40);
        openingLine(id("QC1").constData(), 3, "应付账款", 200, 0);
        openingLine(id("QC1").constData(), 4, "预付账款", 30, 30);
        openingLine(id("QC1").constData(), 5, "预收账款", 40, 0);
        openingLine(id("QC1").constData(), 6, "应收账款", 999, 999, "W2");
        add("RKD_ZB", "RK1", day(2), {{"YJS", 300}, {"XJS", 100}, {"WJS", 200}});
        add("THD_ZB", "TH1", day(3), {{"YJS", 50}, {"XJS", 50}, {"WJS", 0}});
        // The afternoon time is deliberate: a later check expects the row to carry the bare day.
        add("XSD_ZB", "XS1", day(4, "15:00"), {{"YJS", 500}, {"XJS", 200}, {"CZJE", 50}, {"WJS", 300}});
        add("XTD_ZB", "XT1", day(5), {{"YJS", 20}, {"XJS", 20}, {"CZJE", 5}, {"WJS", 0}});
        // The 7 in WJS must not reach the ledger: a receipt with BJ F shows no open amount, while
        // one with BJ T does.
        add("SKD_ZB", "SK1", day(6), {{"ZJE", 130}, {"YSE", 100}, {"YFE", 30}, {"WJS", 7}, {"BJ", "F"}});
        add("SKD_ZB", "SK2", day(6), {{"ZJE", 80}, {"WJS", 80}, {"BJ", "T"}});
        add("FKD_ZB", "FK1", day(7), {{"ZJE", 55}, {"YFE", 60}, {"YSE", -5}});
        add("FKD_ZB", "FK2", day(7), {{"ZJE", 25}, {"WJS", 25}, {"BJ", "T"}});
        // Amounts 10 to 14 tell the five variants apart, so a decrease of 12 can only come from LX
        // 2.
        for (int lx = 0; lx <= 4; ++lx)
            add("HXD_ZB", QByteArray("HX" + QByteArray::number(lx)).constData(), day(8),
                {{"LX", QString::number(lx)}, {"ZJE", 10 + lx}});
        add("CZD_ZB", "CZ1", day(9), {{"HJ", 200}});
        add("SRD_ZB", "SR1", day(10), {{"ZJE", 40}, {"XJS", 10}, {"WJS", 30}});
        add("ZCD_ZB", "ZC1", day(11), {{"ZJE", 70}, {"XJS", 70}, {"WJS", 0}});
        add("DHD_ZB", "DH1", day(12), {{"YJS", 90}, {"WJS", 90}});
        // A zero amount due, so this one must not be listed at all.
        add("DHD_ZB", "DH2", day(12), {{"YJS", 0}, {"WJS", 0}});
        add("XDD_ZB", "XD1", day(12), {{"YJS", 60}, {"WJS", 0}});
        // Neither another partner's nor an unaudited document counts.
        add("RKD_ZB", "RK8", day(2), {{"YJS", 1000}, {"DWBM", "W2"}});
        add("XSD_ZB", "XS9", day(4), {{"YJS", 1000}, {"SH", "F"}});
    }

    PartnerLedgerResult run(const char *partner, const QDate &from, const QDate &to)
    {
        return RunPartnerLedger(main(), QString::fromLatin1(partner), from, to, m_rows);
    }

    // The twelve balance figures of the row of `sort`.
    QVariantList figuresOf(int sort)
    {
        QVariantList out;
        // An empty list means that the row is missing. Callers check the size, as two missing rows
        // would otherwise compare equal.
        if (!m_rows.Locate(QStringLiteral("SORT"), {sort}))
            return out;
        for (const char *f : kBalanceFields)
            out << m_rows.FieldByName(QLatin1String(f)).AsFloat();
        return out;
    }

    db::Dataset m_rows;
};

// Movements between the start of the year and the period are folded into row 0. The opening 1000
// plus the slip's 500 give 1500, less 200 settled leaves 1300; the receipt of 300 in the period
// brings it to 1000.
TEST_P(PartnerLedgerTest, OnePartnerFoldsTheYearBeforeThePeriodAndRunsTheBalances)
{
    openingDocument("QC1", "2024-01-01 00:00");
    openingLine("QC1", 1, "应收账款", 1000, 1000);
    doc("XSD_ZB", "XS1", "2024-02-10 10:00", {{"YJS", 500}, {"XJS", 200}, {"WJS", 300}});
    doc("SKD_ZB", "SK1", "2024-03-05 10:00", {{"ZJE", 300}, {"YSE", 300}, {"BJ", "F"}});
    // Last year's slip is before the opening document: not read.
    doc("XSD_ZB", "XS0", "2023-12-10 10:00", {{"YJS", 800}, {"WJS", 800}});

    const PartnerLedgerResult r = run("W1", QDate(2024, 3, 1), QDate(2024, 3, 31));
    EXPECT_EQ(r.refusal, QString());
    // Row 88 sums the period alone, here a decrease of 300. Row 99 adds row 0 to it, so the
    // decreases are 200 + 300 = 500.
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        SORT | LX               | ID  | YS_ZJ | YS_JS | YS_YE | YF_ZJ | YF_YE | UF_JS | UF_YE | BDWJS
        0    | 期初发生额及余额 |     | 1500  | 200   | 1300  |       |       |       |       |
        6    | 收款单           | SK1 |       | 300   | 1000  |       |       |       |       |
        88   | 本期发生额       |     |       | 300   |       |       |       |       |       |
        99   | 累计发生额及余额 |     | 1500  | 500   | 1000  |       |       |       |       |
    )")));
    EXPECT_EQ(r.balance, 1000);
}

// One document of each kind in a single month, with an empty opening row, so every balance can be
// followed from its first movement down to row 99.
TEST_P(PartnerLedgerTest, EachKindMovesTheBalancesOfItsRule)
{
    addEveryKind("", 3);
    const PartnerLedgerResult r = run("W1", QDate(2024, 3, 1), QDate(2024, 3, 31));
    ASSERT_EQ(r.refusal, QString());
    // Where stored value pays part of a slip, the two balances share it: XS1 settles 200 with 50
    // from stored value, so YS falls by 150 and US by 50, from 40 to -10. The return XT1 works the
    // other way: 20 settled with 5 to stored value gives YF 15 and US an increase of 5.
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        SORT | LX               | ID  | YS_ZJ | YS_JS | YS_YE | YF_ZJ | YF_JS | YF_YE | US_ZJ | US_JS | US_YE | UF_ZJ | UF_JS | UF_YE | BDWJS
        0    | 期初发生额及余额 |     |       |       |       |       |       |       |       |       |       |       |       |       |
        1    | 期初往来单       | QC1 | 100   |       | 100   |       |       |       |       |       |       |       |       |       | 100
        1    | 期初往来单       | QC1 |       |       |       | 200   |       | 200   |       |       |       |       |       |       |
        1    | 期初往来单       | QC1 |       |       |       |       |       |       |       |       |       | 30    |       | 30    | 30
        1    | 期初往来单       | QC1 |       |       |       |       |       |       | 40    |       | 40    |       |       |       |
        2    | 采购入库单       | RK1 |       |       |       | 300   | 100   | 400   |       |       |       |       |       |       | 200
        3    | 采购退货单       | TH1 | 50    | 50    | 100   |       |       |       |       |       |       |       |       |       |
        4    | 销售出库单       | XS1 | 500   | 150   | 450   |       |       |       |       | 50    | -10   |       |       |       | 300
        5    | 销售退货单       | XT1 |       |       |       | 20    | 15    | 405   | 5     |       | -5    |       |       |       |
        6    | 收款单           | SK1 |       | 100   | 350   |       |       |       |       |       |       |       | 30    |       |
        6    | 收款单           | SK2 |       |       |       |       |       |       | 80    |       | 75    |       |       |       | 80
        7    | 付款单           | FK1 |       |       |       |       | 60    | 345   |       |       |       |       |       |       |
        7    | 付款单           | FK2 |       |       |       |       |       |       |       |       |       | 25    |       | 25    | 25
        8    | 核销单           | HX0 |       | 10    | 340   |       |       |       |       | 10    | 65    |       |       |       |
        8    | 核销单           | HX1 |       |       |       |       | 11    | 334   |       |       |       |       | 11    | 14    |
        8    | 核销单           | HX2 |       | 12    | 328   |       | 12    | 322   |       |       |       |       |       |       |
        8    | 核销单           | HX3 |       |       |       |       |       |       |       |       |       |       |       |       |
        8    | 核销单           | HX4 |       |       |       |       |       |       |       |       |       |       |       |       |
        9    | 充值单           | CZ1 |       |       |       |       |       |       | 200   |       | 265   |       |       |       |
        10   | 收入单           | SR1 | 40    | 10    | 358   |       |       |       |       |       |       |       |       |       | 30
        11   | 支出单           | ZC1 |       |       |       | 70    | 70    | 322   |       |       |       |       |       |       |
        13   | 采购订货单       | DH1 |       |       |       |       |       |       |       |       |       | 90    |       | 104   | 90
        13   | 销售订货单       | XD1 |       |       |       |       |       |       | 60    |       | 325   |       |       |       |
        88   | 本期发生额       |     | 690   | 332   |       | 590   | 268   |       | 385   | 60    |       | 145   | 41    |       |
        99   | 累计发生额及余额 |     | 690   | 332   | 358   | 590   | 268   | 322   | 385   | 60    | 325   | 145   | 41    | 104   |
    )")));
    // Receivable less payable less advances received plus advances paid, which makes -185 here.
    EXPECT_EQ(r.balance, 358 - 322 - 325 + 104);
    // A slip is listed on its day, whatever its time.
    ASSERT_TRUE(m_rows.Locate(QStringLiteral("ID"), {QStringLiteral("XS1")}));
    EXPECT_EQ(m_rows.FieldByName(QStringLiteral("RQ")).AsDateTime(), QDateTime(QDate(2024, 3, 4), QTime(0, 0)));
}

// The sums before a period and the listed rows must follow the same rules. February is therefore
// run once as a listed period and once as the folded past of March, and all twelve figures must
// agree. This catches a rule changed on one side only.
TEST_P(PartnerLedgerTest, TheSumsBeforeThePeriodAreTheListedMovementsWithOrWithoutAPartner)
{
    addEveryKind("F", 2);
    addEveryKind("M", 3);
    // Without a partner these stay out, before the period as in it; a receipt without one counts.
    for (const char *month : {"2024-02-20 10:00", "2024-03-20 10:00"}) {
        // Takes the two month digits out of the date, giving numbers such as SRX02 and SRX03.
        const QByteArray n = QByteArray(month).mid(5, 2);
        // The missing partner is written as null in some of these documents and as an empty string
        // in others, since a query can treat the two differently.
        doc("SRD_ZB", ("SRX" + n).constData(), month, {{"ZJE", 7}, {"DWBM", QVariant()}});
        doc("ZCD_ZB", ("ZCX" + n).constData(), month, {{"ZJE", 7}, {"DWBM", QStringLiteral("")}});
        doc("DHD_ZB", ("DHX" + n).constData(), month, {{"YJS", 7}, {"DWBM", QVariant()}});
        doc("XDD_ZB", ("XDX" + n).constData(), month, {{"YJS", 7}, {"DWBM", QStringLiteral("")}});
        doc("SKD_ZB", ("SKX" + n).constData(), month, {{"ZJE", 3}, {"BJ", "T"}, {"DWBM", QStringLiteral("")}});
    }
    // The empty string asks for all partners together, which also brings in the W2 rows of
    // addEveryKind().
    for (const char *partner : {"W1", ""}) {
        SCOPED_TRACE(partner);
        run(partner, QDate(2024, 1, 1), QDate(2024, 2, 29));
        // This period begins with the year and has nothing before it, so row 99 is the sum of the
        // listed rows alone.
        const QVariantList listed = figuresOf(99);
        run(partner, QDate(2024, 3, 1), QDate(2024, 3, 31));
        // Row 0 of the March run now has to give the same figures from summed queries.
        const QVariantList folded = figuresOf(0);
        // Stops the test when a row was not found; the comparison could pass on two empty lists,
        // and at(0) below needs an element.
        ASSERT_EQ(folded.size(), 12);
        EXPECT_EQ(folded, listed);
        // Guards against agreement on nothing: all figures being zero would satisfy the comparison
        // above too.
        EXPECT_NE(folded.at(0).toDouble(), 0);
    }
    // Every partner in one running balance: W2's opening line and receiving note mix in.
    run("", QDate(2024, 3, 1), QDate(2024, 3, 31));
    // Locate also moves to the row found, and the balance check below reads from it: 1322 + 200 +
    // 300 - 100 + 1000 = 2722.
    EXPECT_TRUE(m_rows.Locate(QStringLiteral("ID"), {QStringLiteral("MRK8")}));
    // February left 1 322 payable (W1 322, W2 1 000); March's opening document and W1's note
    // come first.
    EXPECT_EQ(m_rows.FieldByName(QStringLiteral("YF_YE")).AsFloat(), 1322 + 200 + 300 - 100 + 1000);
    EXPECT_TRUE(m_rows.Locate(QStringLiteral("ID"), {QStringLiteral("SKX03")}));
    // Streaming the number into the failure message shows which of the four documents was listed.
    for (const char *left : {"SRX03", "ZCX03", "DHX03", "XDX03"})
        EXPECT_FALSE(m_rows.Locate(QStringLiteral("ID"), {QString::fromLatin1(left)})) << left;
}

// The same period is run twice. Without an audited opening document it may cross the year and
// everything earlier is folded in; once there is one, the run is refused and leaves an open but
// empty dataset.
TEST_P(PartnerLedgerTest, APeriodAcrossYearsIsRefusedOnlyWithAnOpeningDocument)
{
    doc("XSD_ZB", "XS0", "2019-05-01 10:00", {{"YJS", 70}, {"WJS", 70}});
    doc("XSD_ZB", "XS1", "2024-01-05 10:00", {{"YJS", 10}});
    // An unaudited opening document does not start the books.
    openingDocument("QC9", "2024-01-01 00:00", "F");
    run("W1", QDate(2023, 12, 20), QDate(2024, 1, 10));
    // The slip from years before supplies the 70 in row 0, and the one in the period raises the
    // balance to 80.
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        SORT | LX               | ID  | YS_ZJ | YS_YE
        0    | 期初发生额及余额 |     | 70    | 70
        4    | 销售出库单       | XS1 | 10    | 80
        88   | 本期发生额       |     | 10    |
        99   | 累计发生额及余额 |     | 80    | 80
    )")));

    openingDocument("QC1", "2024-01-01 00:00");
    const PartnerLedgerResult r = run("W1", QDate(2023, 12, 20), QDate(2024, 1, 10));
    EXPECT_EQ(r.refusal, u("日期范围不能跨年度！"));
    // The window shows this dataset after a refusal, so it has to stay usable with its rows
    // removed.
    EXPECT_TRUE(m_rows.Active());
    EXPECT_EQ(m_rows.RecordCount(), 0);
    // Within the year it reads from 1 January on.
    run("W1", QDate(2024, 1, 1), QDate(2024, 1, 10));
    // The 70 from before the opening document no longer counts, so the balance starts empty and
    // ends at 10.
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        SORT | ID  | YS_ZJ | YS_YE
        0    |     |       |
        4    | XS1 | 10    | 10
        88   |     | 10    |
        99   |     | 10    | 10
    )")));
}

// Looks at the statements without running the ledger. Sums for the time before the period are
// needed only when it begins after the start of the books, so a period from the first day of the
// year takes fewer statements than a later one.
TEST_P(PartnerLedgerTest, ItsStatementsSumBeforeThePeriodOnlyAfterTheBooksStartAndReadTheListedRows)
{
    addEveryKind("M", 3); // its opening document starts the books on 1 January
    const auto statements = [this](const char *partner, const QDate &from, const QDate &to) {
        return PartnerLedgerStatements(main(), QString::fromLatin1(partner), from, to);
    };
    const qsizetype fromStart = statements("", QDate(2024, 1, 1), QDate(2024, 3, 31)).size();
    EXPECT_GT(statements("", QDate(2024, 3, 1), QDate(2024, 3, 31)).size(), fromStart);
    EXPECT_TRUE(statements("", QDate(2023, 12, 1), QDate(2024, 3, 31)).isEmpty()); // refused

    qint64 read = 0;
    // An entry may have no text and is then passed over. The rest are run with their own
    // parameters and their rows counted.
    for (const forms::BoundStatement &st : statements("W1", QDate(2024, 1, 1), QDate(2024, 3, 31)))
        if (!st.sql.isEmpty())
            main().read(st.sql, st.params, [&read](QSqlQuery &q) {
                // A fresh query stands before its first row, so next() comes before counting and
                // an empty result adds nothing.
                while (q.next())
                    ++read;
            });
    // Uses the same partner and period as the count above, since the two numbers can be compared
    // only then.
    run("W1", QDate(2024, 1, 1), QDate(2024, 3, 31));
    // Every document row, without the opening, period and cumulative rows.
    EXPECT_EQ(read, m_rows.RecordCount() - 3);
    // The month holds 22 movement rows for W1; without a lower bound, two empty results would pass
    // as equal.
    EXPECT_GT(read, 20);
}

// Walks through one use of the window in order: find the partner, set the period, run, read
// colours and print values, open documents, meet the refusal, and finally open the shared window
// from the balance list. The steps build on one another, so the rows loaded by one are the input
// of the next.
TEST_P(PartnerLedgerTest, TheWindowTakesThePartnerRunsPaintsAndOpensDocuments)
{
    insert(QStringLiteral("BM_WLDW"), {{"BM", "W1"}, {"MC", u("甲医药")}, {"JP", "JYY"}, {"QY_FLAG", "T"}, {"DWLX", 1}});
    openingDocument("QC1", "2024-01-01 00:00");
    openingLine("QC1", 1, "应收账款", 1000, 1000);
    doc("XSD_ZB", "XS1", "2024-03-02 10:00", {{"YJS", 500}, {"XJS", 200}, {"WJS", 300}});
    doc("SKD_ZB", "SK1", "2024-03-05 10:00", {{"ZJE", 300}, {"YSE", 300}, {"BJ", "F"}});
    doc("SKD_ZB", "SK2", "2026-12-05 10:00", {{"ZJE", 20}, {"YSE", 20}, {"BJ", "F"}});

    ScriptedResponder responder;
    TFormJS106 form;
    EXPECT_EQ(form.windowTitle(), u("应收应付账款分析表"));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(form.DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_TRUE(form.DepartmentBox()->isHidden());

    // Set before the exit handler runs, because the message is answered while that call is still
    // in progress.
    responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok).withCaption(u("提示："));
    form.Edit_WLDW->setText(QStringLiteral("ZZ"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QString());
    // The text matches the middle of the short form JYY. After a match the box holds the partner's
    // code, and the name goes to the label beside it.
    form.Edit_WLDW->setText(QStringLiteral("YY"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QStringLiteral("W1"));
    EXPECT_EQ(form.stWLDW->text(), u("甲医药"));

    form.Period()->setPeriod(QDate(2024, 3, 1), QDate(2024, 3, 31));
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        SORT | LX               | ID  | YS_ZJ | YS_JS | YS_YE | BDWJS
        0    | 期初发生额及余额 |     | 1000  |       | 1000  |
        4    | 销售出库单       | XS1 | 500   | 200   | 1300  | 300
        6    | 收款单           | SK1 |       | 300   | 1000  |
        88   | 本期发生额       |     | 500   | 500   |       |
        99   | 累计发生额及余额 |     | 1500  | 500   | 1000  |
    )")));
    // Only the receivable side has moved, so the net equals the last running balance of 1000.
    EXPECT_EQ(form.Balance(), 1000);
    // The unsettled slip is red, the others are not.
    EXPECT_EQ(form.Grid()->rowTextColor(1), QColor(Qt::red));
    EXPECT_FALSE(form.Grid()->rowTextColor(2).isValid());
    // The print layout gets its values by Chinese names; the balance must be that of the last run
    // and the partner its name, not its code.
    const QVariantMap values = form.Def().print.variables(form);
    EXPECT_EQ(values.value(u("往来余额")).toDouble(), 1000);
    EXPECT_EQ(values.value(u("往来单位")).toString(), u("甲医药"));

    // Static, so the callback can use it without a capture and it still exists if the registration
    // outlives this test. Being static it also keeps its value between runs, hence the clear.
    static QString shown;
    shown.clear();
    documents::RegisterDocumentWindow(QStringLiteral("SKD"), [](QWidget *, const QString &number, int) { shown = number; });
    // These are the opening, period and cumulative rows, which stand for no document. SetRecNo
    // counts from 1, hence the added one.
    for (int row : {0, 3, 4}) {
        form.Rows().SetRecNo(row + 1);
        form.DBGridEh1DblClick();
    }
    EXPECT_TRUE(shown.isEmpty());
    // Record 3 is the receipt, and its number must reach the window registered for SKD.
    form.Rows().SetRecNo(3);
    form.DBGridEh1DblClick();
    EXPECT_EQ(shown, QStringLiteral("SK1"));

    // The opening document's row, in a period that lists it, opens nothing either.
    form.Period()->setPeriod(QDate(2024, 1, 1), QDate(2024, 1, 31));
    form.tbHZClick();
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("ID"), {QStringLiteral("QC1")}));
    // No window and no message may follow here; the count of prompts further down would include
    // one.
    form.DBGridEh1DblClick();

    responder.expectMessage(u("日期范围不能跨年度！"), ui::Answer::Ok).withCaption(u("提示："));
    form.Period()->setPeriod(QDate(2023, 12, 20), QDate(2024, 1, 10));
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 0);
    // The two are the unknown partner and the refused period. Everything else in between had to
    // run without a message.
    EXPECT_EQ(responder.prompts().size(), 2);

    // From the balance list: this month's ledger of the partner in the single window.
    OpenPartnerLedger(nullptr, QStringLiteral("W1"), u("甲医药"));
    // A QPointer turns null when the window is destroyed, so it can be checked safely while the
    // window is managed elsewhere.
    QPointer<TFormJS106> ledger = FormInstance<TFormJS106>();
    ASSERT_FALSE(ledger.isNull());
    // The period runs from the first of the month to the fixture's current day, and SK2 is dated
    // inside it so that the list has a row to find.
    EXPECT_EQ(ledger->DateFrom()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(ledger->DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(ledger->stWLDW->text(), u("甲医药"));
    EXPECT_TRUE(ledger->Rows().Locate(QStringLiteral("ID"), {QStringLiteral("SK2")}));
    OpenPartnerLedger(nullptr, QStringLiteral("W1"), u("甲医药"));
    // A second call must reuse the open window; a different pointer would mean that another one
    // was created.
    EXPECT_EQ(FormInstance<TFormJS106>().data(), ledger.data());
    // Nothing in this test owns the shared window, so it is deleted by hand before the next test
    // asks for it.
    delete ledger.data();
}

// Supplies the parameters the tests above run with; they would not run without it.
LUMORA_INSTANTIATE_ENGINES(PartnerLedgerTest);

} // namespace
} // namespace lumora::reports
