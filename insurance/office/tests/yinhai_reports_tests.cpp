/*
 * Checks the two settlement reports, a summary and a detail list, that are filled from a
 * tab-separated file. Each test places a file through the fake control, presses tbHZClick and
 * compares the rows, the request sent and any message shown. The main rules covered are that
 * summary rows are ordered by number, that the detail's last line is its totals, that reading
 * stops at a bad line, and that a refused download leaves the grid empty. The front end is closed
 * before and after each test because it is shared state.
 */
#include "insurance/office/yinhai_reports.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "insurance/yinhai/tests/fake_yinhai_control.h"
#include "insurance/yinhai/yinhai.h"
#include "platform/text/gbk.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>

namespace lumora::insurance {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;
using yinhai::TFormYB_Yinhai;
using ::lumora::insurance::testing::FakeYinhai;
using ::lumora::insurance::testing::FakeYinhaiSettings;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Joins the column captions in grid order, so one comparison covers both their wording and their
// sequence.
QString captions(ui::DataGrid &grid)
{
    QStringList all;
    for (int i = 0; i < grid.columnCount(); ++i)
        all << grid.column(i).caption();
    return all.join(QLatin1Char(','));
}

const char *const kDetailLine1 = "C01\tP001\t张三\t普通门诊\tJ01\t100.5\t10\t60.25\t0\t20\t10.25\t2026-12-20 09:30:00";
const char *const kDetailLine2 = "C02\tP002\t李四\t门诊慢病\tJ02\t50\t0\t30\t0\t20\t0\t2026-12-21 10:00:00";
// Twelve items like the lines above, with the first and last empty and the person count in second
// place. The sums match the two lines: 100.5 + 50 = 150.5, 60.25 + 30 = 90.25 and 20 + 20 = 40.
const char *const kDetailTotals = "\t2\t\t\t\t150.5\t10\t90.25\t0\t40\t10.25\t";

class YinhaiReportsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The leading 420100 comes back as the yab003 value in the detail request.
        ASSERT_TRUE(settings.install(u("420100 武汉市本级")));
        TFormYB_Yinhai::Close();
        fake.reset();
        core::Settings().YbInterfaceType = yinhai::kVendor;
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            TFormYB_Yinhai::Close();
            core::Settings().YbInterfaceType = QStringLiteral("无");
        }
        CoreTest::TearDown();
    }

    static void setPeriod(forms::ListWindow &form, const char *from, const char *to)
    {
        form.DateFrom()->setDate(QDate::fromString(QString::fromLatin1(from), Qt::ISODate));
        form.DateTo()->setDate(QDate::fromString(QString::fromLatin1(to), Qt::ISODate));
    }

    FakeYinhai fake;
    FakeYinhaiSettings settings;
};

TEST_P(YinhaiReportsTest, TheSummaryListsItsEightItemsByNumberWithEitherLineEnd)
{
    // Each line end gets a new form, so rows from the first pass cannot satisfy the second.
    for (const char *end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end);
        TFormYB_Yinhai_Summary form;
        EXPECT_EQ(form.windowTitle(), u("医保结算汇总表"));
        EXPECT_FALSE(form.Def().modal);
        // Both dates are checked before setPeriod changes them; a new form starts with a period of
        // one day.
        EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 21));
        EXPECT_EQ(form.DateTo()->date(), QDate(2026, 12, 21));
        setPeriod(form, "2026-12-01", "2026-12-21");
        const QString eol = QString::fromLatin1(end);
        // The lines are written with number 2 before number 1, so the expected table holds only if
        // the form orders the rows by number.
        fake.file(u("2\t离休医保\t1\t30\t0\t0\t0\t30") + eol + u("1\t职工医保\t3\t150.5\t10\t90.25\t40.25\t10") + eol);
        form.tbHZClick();
        EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
            XH | XZLX     | RC | ZFY   | ZFFY | JBYLZF | GRZHZF | DEYLZF
            1  | 职工医保 | 3  | 150.5 | 10   | 90.25  | 40.25  | 10
            2  | 离休医保 | 1  | 30    | 0    | 0      | 0      | 30
        )")));
        // last() picks the request of the current pass, since the fake also keeps the one from the
        // pass before.
        EXPECT_TRUE(fake.of(QStringLiteral("call|Q99A"))
                        .last()
                        .contains(QStringLiteral("<begindate>2026-12-01</begindate><enddate>2026-12-21</enddate>")));
        EXPECT_EQ(captions(*form.Grid()),
                  u("序号,险种类型,人次,总费用,自费费用,基本医疗支付,个人账户支付,大额医疗支付"));
        EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("ZFY"))->displayFormat(), QStringLiteral("0.00"));
        EXPECT_TRUE(form.Grid()->isReadOnly());
    }
}

// Follows one detail report from the request through the grid to the printout, including how the
// raw totals line is turned into a labelled row.
TEST_P(YinhaiReportsTest, TheDetailsLastLineIsTheTotalsAndThePersonGoesWithTheRequest)
{
    for (const char *end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end);
        TFormYB_Yinhai_Detail form;
        EXPECT_EQ(form.windowTitle(), u("医保结算明细表"));
        setPeriod(form, "2026-12-01", "2026-12-21");
        // The spaces around the number must be gone from the request, which carries P001 alone.
        form.Edit_GRBH->setText(QStringLiteral(" P001 "));
        const QString eol = QString::fromLatin1(end);
        fake.file(u(kDetailLine1) + eol + u(kDetailLine2) + eol + u(kDetailTotals) + eol);
        form.tbHZClick();
        // In the totals row the empty card number becomes 合计 and the count 2 in the person column
        // becomes "人次:2"; the amounts are taken as they stand in the file.
        EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
            KH   | GRBH    | XM   | ZFLX     | JZBH | ZFY   | ZFFY | JBYLZF | DEYLZF | GRZHZF | GRXJZF | JSSJ
            C01  | P001    | 张三 | 普通门诊 | J01  | 100.5 | 10   | 60.25  | 0      | 20     | 10.25  | 2026-12-20 09:30:00
            C02  | P002    | 李四 | 门诊慢病 | J02  | 50    | 0    | 30     | 0      | 20     | 0      | 2026-12-21 10:00:00
            合计 | 人次:2  |      |          |      | 150.5 | 10   | 90.25  | 0      | 40     | 10.25  |
        )")));
        EXPECT_TRUE(fake.of(QStringLiteral("call|46")).last().contains(
            QStringLiteral("<begindate>2026-12-01</begindate><enddate>2026-12-21</enddate><yab003>420100</yab003>"
                           "<aac001>P001</aac001>")));
        EXPECT_EQ(captions(*form.Grid()), u("卡号,个人编号,姓名,支付类别,就诊编号,总费用,自费费用,基本医疗支付,"
                                            "大额医疗支付,个人账户支付,个人现金支付,结算时间"));
        // The title sorts nothing: the totals stay last.
        form.GridTitleClick(0);
        form.Rows().Last();
        EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("KH")).AsString(), u("合计"));

        // The printout heads with the dates asked for, whatever the pickers show since.
        setPeriod(form, "2026-11-01", "2026-11-30");
        // The pickers now show November, but the rows are still those of December, so the heading
        // has to keep the period of the request.
        EXPECT_EQ(form.PrintHeader(), u("日期范围:2026-12-01至2026-12-21"));
        EXPECT_EQ(form.Def().print.dateCaption, u("制表日期："));
        EXPECT_EQ(form.Def().print.paper, 9);
        EXPECT_FALSE(form.Def().print.landscape);
        bool previewed = false;
        ScriptedResponder responder;
        // Rejecting the preview closes it without printing; the flag proves that it was opened at
        // all.
        responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
            previewed = true;
            return int(QDialog::Rejected);
        });
        form.tbPrintClick();
        EXPECT_TRUE(previewed);
    }
}

// Two forms of an empty download are used: no content at all for the summary, and a single line
// end for the detail.
TEST_P(YinhaiReportsTest, AnEmptyFileGivesNoSummaryRowsAndADetailOfItsTotalsAlone)
{
    TFormYB_Yinhai_Summary summary;
    fake.file({});
    summary.tbHZClick();
    EXPECT_TRUE(summary.Rows().Active());
    EXPECT_TRUE(summary.Rows().IsEmpty());

    TFormYB_Yinhai_Detail detail;
    fake.file(QStringLiteral("\r\n"));
    detail.tbHZClick();
    // With no count to show, the totals row still gets its label and the bare prefix "人次:".
    EXPECT_TRUE(RowsMatch(detail.Rows(), u(R"(
        KH   | GRBH  | XM | ZFY
        合计 | 人次: |    |
    )")));
}

TEST_P(YinhaiReportsTest, AShortOrUnreadableLineStopsTheReadingAndKeepsTheRowsBefore)
{
    struct Case
    {
        const char *name;
        QString line;
        QString message;
    } cases[] = {
        {"eleven items", u("C03\tP003\t王五\t普通门诊\tJ03\t5\t0\t5\t0\t0\t0"), u("第2行只有11项，应有12项，读取中止！")},
        {"amount not a number", u("C03\tP003\t王五\t普通门诊\tJ03\t五元\t0\t5\t0\t0\t0\t"),
         u("第2行的[总费用]不是数字，读取中止！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFormYB_Yinhai_Detail form;
        // The totals line is present but lies behind the bad one. A reader that simply relabelled
        // the last row it had read would turn C01 into the totals, which the table below rules
        // out.
        fake.file(u(kDetailLine1) + QStringLiteral("\n") + c.line + QStringLiteral("\n") + u(kDetailTotals));
        {
            ScriptedResponder responder;
            responder.expectMessage(c.message, Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
            form.tbHZClick();
        }
        // The totals line was never reached: the row read stays a settlement.
        EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
            KH  | GRBH | XM   | ZFY
            C01 | P001 | 张三 | 100.5
        )")));
    }
    // A file that cannot be opened is reported in the result's error text, with no rows; no dialog
    // is involved at this level.
    const SettlementFile missing = ReadSettlementFile(settings.filePath(QStringLiteral("none.txt")), YinhaiSummaryColumns());
    EXPECT_TRUE(missing.rows.isEmpty());
    EXPECT_TRUE(missing.error.contains(u("无法读取文件")));
}

// An old file on disk must not pass for a new result: when the download is refused, the rows of
// the previous one have to go as well.
TEST_P(YinhaiReportsTest, ARefusedDownloadOrNoInterfaceLeavesTheGridEmpty)
{
    TFormYB_Yinhai_Detail form;
    // An earlier download's file is still there.
    fake.file(u(kDetailLine1) + QStringLiteral("\n") + u(kDetailTotals));
    form.tbHZClick();
    // One settlement and the totals line make two rows, which proves that there was something to
    // clear.
    ASSERT_EQ(form.Rows().RecordCount(), 2);

    fake.script("refuse", {}, u("中心忙"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("业务方法调用失败!中心忙"), Answer::Ok);
        form.tbHZClick();
    }
    // The dataset stays open with no rows, so the grid has an empty table and not a closed one.
    EXPECT_TRUE(form.Rows().Active());
    EXPECT_TRUE(form.Rows().IsEmpty());

    TFormYB_Yinhai_Summary summary;
    fake.script("refuse", {}, u("中心忙"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("业务方法调用失败!中心忙"), Answer::Ok);
        summary.tbHZClick();
    }
    EXPECT_TRUE(summary.Rows().IsEmpty());

    // Without an interface nothing is asked.
    core::Settings().YbInterfaceType = QStringLiteral("无");
    // Counted before the click and compared after it: without an interface the form shows its
    // message and sends no request.
    const int asked = int(fake.of(QStringLiteral("call|46")).size());
    {
        ScriptedResponder responder;
        responder.expectMessage(u("请在[系统维护-账套选项-医保]中设置[接口类型]！"), Answer::Ok);
        form.tbHZClick();
    }
    EXPECT_EQ(int(fake.of(QStringLiteral("call|46")).size()), asked);
}

LUMORA_INSTANTIATE_ENGINES(YinhaiReportsTest);

} // namespace
} // namespace lumora::insurance
