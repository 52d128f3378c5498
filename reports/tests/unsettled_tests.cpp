/*
 * Checks the list of unsettled documents, first as the bare query and then through its window.
 * Each test inserts document headers and opening lines, runs the list for a balance kind and
 * compares the rows with a text table whose first row is the total. Kind 0 covers receivables, 1
 * payables, 2 and 3 advances. The expected rows rest on a business date of 2026-12-21, which is
 * also the default cut-off of run(). The list refills m_rows at each call, so a test may add
 * documents between two runs and look again.
 */
#include "reports/settlement/unsettled.h"

#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace lumora::reports {
namespace {

using forms::ListArguments;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// For literals holding Chinese text; fromLatin1() would turn each byte of their UTF-8 form into a
// character of its own.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A date as the documents store it, at midnight.
QDateTime day(const char *date)
{
    return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate), QTime(0, 0));
}

class UnsettledTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base only returns from the base method, so it is tested
        // here before logging in.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // An audited header of `table` for partner W1 in department 01.
    void document(const char *table, const char *id, const char *rq, double due, double open,
                  const QVariantMap &extra = {})
    {
        // `due` is the whole amount and `open` the part not settled; EJS takes the difference. A
        // due of 100 with -20 open stores EJS 120, a slip settled beyond its amount.
        QVariantMap values{{"ID", id},     {"RQ", rq},        {"SH", "T"},
                                                    {"DWBM", "W1"}, {"DWMC", u("甲医药")}, {"BMBM", "01"},
                                                    {"WJS", open},  {"EJS", due - open}, {"ZY", id}};
        const QString t = QString::fromLatin1(table);
        // SRD_ZB and SKD_ZB keep the whole amount in ZJE, the other tables in YJS.
        values.insert(t == "SRD_ZB" || t == "SKD_ZB" ? "ZJE" : "YJS", due);
        // Goes in last, so that a key given by the test replaces the preset one, as SH "F" does
        // for a slip that is not audited.
        values.insert(extra);
        insert(t, values);
    }
    void openingDocument(const char *id, const char *rq)
    {
        insert(QStringLiteral("QCWLD_ZB"), {{"ID", id}, {"RQ", day(rq)}, {"SH", "T"}});
    }

    // Runs the list into m_rows. The cut-off fills both dates of the run, and the overdue argument
    // is "T" or an empty text. The department is left at "%".
    QString run(int kind, bool overdue = false, const QDate &cutOff = QDate(2026, 12, 21), const char *partner = "")
    {
        const ListArguments arguments{{kBalanceKindArgument, QString::number(kind)},
                                      {kOverdueArgument, overdue ? QStringLiteral("T") : QString()},
                                      {kPartnerArgument, QString::fromLatin1(partner)},
                                      {QStringLiteral("department"), QStringLiteral("%")}};
        forms::RunList(main(), UnsettledDef(), arguments, forms::ListRun{cutOff, cutOff, {}}, m_rows);
        return {};
    }

    db::Dataset m_rows;
};

// The total is 80 + 5 + 30 - 20 + 15 = 110. XS2 is missing because nothing is open, XS3 because it
// is not audited, while the negative XS1 stays in and lowers the total. Rows follow RQ and not
// SORT: the return of 09:00 comes before the slip of 10:00 although its SORT is higher.
TEST_P(UnsettledTest, ReceivablesListOpenSlipsReturnsIncomeAndOpeningLinesInDateOrder)
{
    document("XSD_ZB", "XS1", "2026-03-01 10:00:00", 100, -20);
    document("XSD_ZB", "XS2", "2026-03-02 10:00:00", 100, 0);
    document("THD_ZB", "TH1", "2026-03-01 09:00:00", 30, 30);
    document("SRD_ZB", "SR1", "2026-03-03 09:00:00", 15, 15);
    document("XSD_ZB", "XS3", "2026-03-04 10:00:00", 50, 50, {{"SH", "F"}});
    // Another kind's documents stay out.
    document("RKD_ZB", "RK1", "2026-03-01 09:00:00", 40, 40);
    openingDocument("QC1", "2026-01-01");
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 1}, {"KXLX", u("应收账款")}, {"DWBM", "W1"},
                                        {"DWMC", u("甲医药")}, {"BMBM", "01"}, {"DJLX", u("销售出库单")},
                                        {"DJID", "XS0"}, {"DJRQ", day("2025-11-05")}, {"ZY", u("旧欠")},
                                        {"YJS", 80}, {"EJS", 0}, {"WJS", 80}});
    // Has no ZY, DWMC or EJS, so the row shows the opening text without the dash and leaves the
    // other two cells empty.
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 2}, {"KXLX", u("应收账款")}, {"DWBM", "W1"},
                                        {"BMBM", "01"}, {"DJLX", u("收入单")}, {"DJID", "SR0"},
                                        {"DJRQ", day("2025-12-01")}, {"YJS", 5}, {"WJS", 5}});
    // Settled, and of the other side: neither shows.
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 3}, {"KXLX", u("应收账款")}, {"DWBM", "W1"},
                                        {"DJID", "XS9"}, {"DJRQ", day("2025-10-01")}, {"WJS", 0}});
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 4}, {"KXLX", u("预收账款")}, {"DWBM", "W1"},
                                        {"DJID", "SK9"}, {"DJRQ", day("2025-10-01")}, {"WJS", 9}});
    // The opening document of the year leaves last year's slips to its lines.
    document("XSD_ZB", "XS8", "2025-12-20 10:00:00", 70, 70);

    run(0);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        SORT | RQ         | LX         | ID  | ZY             | YJS | EJS | WJS | DWMC
             |            | 合  计     |     |                |     |     | 110 |
        0    | 2025-11-05 | 销售出库单 | XS0 | 期初往来余额-旧欠 | 80  | 0   | 80  | 甲医药
        0    | 2025-12-01 | 收入单     | SR0 | 期初往来余额     | 5   |     | 5   |
        2    | 2026-03-01 09:00:00 | 采购退货单 | TH1 | TH1 | 30  | 0   | 30  | 甲医药
        1    | 2026-03-01 10:00:00 | 销售出库单 | XS1 | XS1 | 100 | 120 | -20 | 甲医药
        3    | 2026-03-03 09:00:00 | 收入单     | SR1 | SR1 | 15  | 0   | 15  | 甲医药
    )")));

    // A cut-off before March: only what was open by then.
    run(0, false, QDate(2026, 2, 28));
    // The March documents fall out and the opening lines remain, 80 + 5 = 85.
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        ID  | WJS
            | 85
        XS0 | 80
        SR0 | 5
    )")));
}

// With no opening header there is no starting date, so the slip of 2019 counts. XS9, made at 18:00
// on the cut-off day, shows that the cut-off takes in the whole of its day.
TEST_P(UnsettledTest, WithoutAnOpeningDocumentEveryYearIsReadAndPartnerLimits)
{
    document("XSD_ZB", "XS8", "2019-12-20 10:00:00", 70, 70);
    document("XSD_ZB", "XS9", "2026-12-21 18:00:00", 10, 10, {{"DWBM", "W2"}});
    run(0);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        ID  | WJS
            | 80
        XS8 | 70
        XS9 | 10
    )")));
    run(0, false, QDate(2026, 12, 21), "W2");
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        ID  | WJS
            | 10
        XS9    | 10
    )")));
}

// A deadline on the business date itself is not overdue yet, one on the day before is, even at
// 23:00. That leaves XS0, XS3 and TH1, 5 + 30 + 40 = 75. Documents without a deadline, XS1 and
// SR1, are left out.
TEST_P(UnsettledTest, OverdueItemsAreThoseDueBeforeTheBusinessDate)
{
    document("XSD_ZB", "XS1", "2026-11-01 10:00:00", 10, 10); // no deadline
    document("XSD_ZB", "XS2", "2026-11-02 10:00:00", 20, 20, {{"SKQZ", day("2026-12-21")}});
    document("XSD_ZB", "XS3", "2026-11-03 10:00:00", 30, 30, {{"SKQZ", day("2026-12-20")}});
    document("THD_ZB", "TH1", "2026-11-04 10:00:00", 40, 40, {{"SKQZ", "2026-12-20 23:00:00"}});
    document("SRD_ZB", "SR1", "2026-11-05 10:00:00", 50, 50);
    openingDocument("QC1", "2026-01-01");
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 1}, {"KXLX", u("应收账款")}, {"DWBM", "W1"},
                                        {"DJID", "XS0"}, {"DJRQ", day("2025-11-05")}, {"WJS", 5}, {"JSQZ", day("2026-06-30")}});
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 2}, {"KXLX", u("应收账款")}, {"DWBM", "W1"},
                                        {"DJID", "XS7"}, {"DJRQ", day("2025-11-06")}, {"WJS", 6}, {"JSQZ", day("2026-12-21")}});
    run(0, true);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        ID  | WJS
            | 75
        XS0    | 5
        XS3    | 30
        TH1    | 40
    )")));
    // Payables read their own deadline; expense slips drop out the same way.
    document("RKD_ZB", "RK1", "2026-11-01 10:00:00", 10, 10, {{"FKQZ", day("2026-12-01")}});
    document("RKD_ZB", "RK2", "2026-11-01 11:00:00", 10, 10, {{"FKQZ", day("2026-12-21")}});
    // Has no deadline, so the overdue run leaves it out and the full run lists it.
    insert(QStringLiteral("ZCD_ZB"), {{"ID", "ZC1"}, {"RQ", day("2026-11-01")}, {"SH", "T"}, {"DWBM", "W1"}, {"ZJE", 9},
                                      {"WJS", 9}});
    run(1, true);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        ID  | WJS
            | 10
        RK1 | 10
    )")));
    // ZC1 is stored at midnight and therefore sorts before RK1, made at 10:00 on the same day.
    run(1);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        LX         | ID  | YJS
        合  计     |     |
        支出单     | ZC1 | 9
        采购入库单 | RK1 | 10
        采购入库单 | RK2 | 10
    )")));
}

// Of the receipts only SK1 counts, since BJ must be "T": both "F" and no value keep a receipt out.
// The total is 60 + 100 = 160.
TEST_P(UnsettledTest, AdvancesListOrdersAndAdvanceReceiptsOnly)
{
    document("XDD_ZB", "XD1", "2026-11-01 10:00:00", 60, 60);
    document("SKD_ZB", "SK1", "2026-11-02 10:00:00", 100, 100, {{"BJ", "T"}});
    document("SKD_ZB", "SK2", "2026-11-03 10:00:00", 100, 100, {{"BJ", "F"}});
    document("SKD_ZB", "SK3", "2026-11-04 10:00:00", 100, 100);
    // The overdue argument means nothing for an advance.
    run(2, true);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        SORT | LX         | ID  | YJS | WJS
             | 合  计     |     |     | 160
        1    | 销售订货单 | XD1 | 60  | 60
        1    | 收款单     | SK1 | 100 | 100
    )")));
    insert(QStringLiteral("FKD_ZB"), {{"ID", "FK1"}, {"RQ", day("2026-11-01")}, {"SH", "T"}, {"BJ", "T"}, {"ZJE", 7},
                                      {"WJS", 7}});
    // No BJ here, so it stays out of kind 3 just as SK3 does out of kind 2.
    insert(QStringLiteral("FKD_ZB"), {{"ID", "FK2"}, {"RQ", day("2026-11-01")}, {"SH", "T"}, {"ZJE", 8}, {"WJS", 8}});
    run(3);
    EXPECT_TRUE(RowsMatch(m_rows, u(R"(
        LX     | ID  | YJS
        合  计 |     |
        付款单 | FK1 | 7
    )")));
}

TEST_P(UnsettledTest, TheWindowRunsTheChosenKindAndHidesTheDeadlineBoxForAdvances)
{
    document("XSD_ZB", "XS1", "2026-11-01 10:00:00", 10, 10, {{"SKQZ", day("2026-12-01")}});
    document("XSD_ZB", "XS2", "2026-11-02 10:00:00", 20, 20);
    document("SKD_ZB", "SK1", "2026-11-02 10:00:00", 100, 100, {{"BJ", "T"}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "W1"}, {"MC", u("甲医药")}, {"JP", "JYY"}, {"DH", "0571-88"},
                                       {"QY_FLAG", "T"}, {"DWLX", 1}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "W9"}, {"MC", u("停用")}, {"JP", "TY"}, {"QY_FLAG", "F"}, {"DWLX", 1}});
    ScriptedResponder responder;
    TFormJS108 form;
    EXPECT_EQ(form.windowTitle(), u("未结清业务单据清册"));
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 21));
    EXPECT_FALSE(form.CheckBox1->isHidden());

    form.CheckBox1->setChecked(true);
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        ID  | WJS
            | 10
        XS1    | 10
    )")));

    // Switching to an advance both hides the box and clears it. Coming back shows it unchecked, so
    // a filter set earlier does not return unnoticed.
    form.SetItemIndex(2);
    EXPECT_TRUE(form.CheckBox1->isHidden());
    EXPECT_FALSE(form.CheckBox1->isChecked());
    form.SetItemIndex(0);
    EXPECT_FALSE(form.CheckBox1->isHidden());
    EXPECT_FALSE(form.CheckBox1->isChecked());

    // The partner box: a disabled partner is not found, the telephone finds one.
    responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok).withCaption(u("提示："));
    form.Edit_WLDW->setText(QStringLiteral("TY"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QString());
    // Only the first digits of the stored "0571-88"; the box then takes the partner's code and the
    // label the name.
    form.Edit_WLDW->setText(QStringLiteral("0571"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QStringLiteral("W1"));
    EXPECT_EQ(form.stWLDW->text(), u("甲医药"));
    // The overdue box is off by now, so both slips of W1 are listed, 10 + 20 = 30.
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        ID  | WJS
            | 30
        XS1    | 10
        XS2    | 20
    )")));
    // The one prompt is that of the disabled partner; neither the telephone search nor the runs
    // asked anything.
    EXPECT_EQ(responder.prompts().size(), 1);
}

// The TEST_P bodies above run only through an instantiation, since gtest creates no test from them
// alone.
LUMORA_INSTANTIATE_ENGINES(UnsettledTest);

} // namespace
} // namespace lumora::reports
