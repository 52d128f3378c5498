/*
 * Checks the customer flow report, which nets audited sales against returns by date or by handler
 * and adds a total, and the window built on it. The tests write document headers only, run() fills
 * a dataset for one grouping, and RowsMatch compares it with a table. A sale counts as one
 * customer and a return as minus one, so amounts, flow and the members' figures can all become
 * negative. The last test goes through the window's controls instead, to cover regrouping, hidden
 * costs, export and printing.
 */
#include "reports/sales/customer_flow.h"

#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Partner M1 is a member, C1 an ordinary customer.
class CustomerFlowTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The two partners differ in DWLX, and only the documents of M1 count in the HY columns.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "M1"}, {"MC", u("会员甲")}, {"DWLX", 3}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("散客")}, {"DWLX", 4}});
    }

    // The defaults are filled by position, so setting sh means writing partner and handler too.
    // Returns are given with positive amounts; the header table alone makes them count as
    // negative.
    struct Doc
    {
        const char *header; // XSD_ZB or XTD_ZB
        const char *id;
        const char *rq;
        double amount;
        double cost;
        const char *partner = "C1";
        const char *handler = "H1";
        const char *sh = "T";
        const char *department = "01";
    };

    void add(const Doc &d)
    {
        insert(QString::fromLatin1(d.header),
               {{"ID", d.id}, {"RQ", d.rq}, {"SH", d.sh}, {"BMBM", d.department}, {"DWBM", d.partner},
                {"JBRMC", u(d.handler)}, {"ZJE", d.amount}, {"ZCB", d.cost}, {"ZML", d.amount - d.cost}});
    }

    // Hands back the text of RunCustomerFlow, which is empty after a run that went well, and
    // refills rows.
    QString run(db::Dataset &rows, const QString &grouping)
    {
        return RunCustomerFlow(main(), {{QStringLiteral("department"), QStringLiteral("%")}},
                               {QDate(2026, 12, 1), QDate(2026, 12, 21), {}}, grouping, rows);
    }
};

// On the 5th the amount is 100 + 50 + 30 - 20 = 160 for 3 - 1 = 2 customers, 80 each. Members have
// 50 - 20 = 30, a share of 30 / 160 = 18.75 %, but a flow of 1 - 1 = 0, which leaves that cell and
// their average empty. The total divides its own sums, 30 / 150 = 20 % and 53 / 150 = 35.33 %,
// instead of averaging the rows.
TEST_P(CustomerFlowTest, ByDateSlipsLessReturnsWithAveragesSharesAndTheTotalsOwnRatios)
{
    add({"XSD_ZB", "S1", "2026-12-05 09:00:00", 100, 60});
    add({"XSD_ZB", "S2", "2026-12-05 10:00:00", 50, 30, "M1"});
    add({"XSD_ZB", "S3", "2026-12-05 23:30:00", 30, 25});
    add({"XTD_ZB", "T1", "2026-12-05 11:00:00", 20, 12, "M1"});
    add({"XTD_ZB", "T2", "2026-12-06 09:00:00", 10, 6});
    // Unaudited or outside the period: never.
    add({"XSD_ZB", "S4", "2026-12-05 12:00:00", 1000, 1, "M1", "H1", "F"});
    add({"XSD_ZB", "S5", "2026-11-30 23:59:59", 1000, 1});
    add({"XTD_ZB", "T3", "2026-12-22 00:00:00", 1000, 1, "M1"});

    db::Dataset rows;
    ASSERT_EQ(run(rows, CustomerFlowByDate()), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        XM         | ZJE | ZCB | KL | KDJ | HYJE | HYKL | HYKDJ | HYXFZB | MLL   | MLE
        2026-12-05 | 160 | 103 | 2  | 80  | 30   |      |       | 18.75  | 35.63 | 57
        2026-12-06 | -10 | -6  | -1 |     |      |      |       |        |       | -4
        合计       | 150 | 97  | 1  | 150 | 30   |      |       | 20     | 35.33 | 53
    )")));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("XM")).DisplayLabel(), u("销售日期"));
}

// Dividing anyway would give -10 / -1 = 10 as the average and -5 / -10 = 50 % as the margin rate,
// figures that look like good business on a loss.
TEST_P(CustomerFlowTest, ATotalFlowNotAboveZeroLeavesTheTotalsAverageAndMarginRateEmpty)
{
    add({"XSD_ZB", "S1", "2026-12-05 09:00:00", 40, 30});
    add({"XTD_ZB", "T1", "2026-12-06 09:00:00", 30, 20});
    add({"XTD_ZB", "T2", "2026-12-06 10:00:00", 20, 15});

    db::Dataset rows;
    run(rows, CustomerFlowByDate());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        XM         | ZJE | KL | KDJ | MLL | MLE
        2026-12-05 | 40  | 1  | 40  | 25  | 10
        2026-12-06 | -50 | -2 |     |     | -15
        合计       | -10 | -1 |     |     | -5
    )")));
}

// The handler with two slips has 60 + 40 = 100, so 50 each, and 40 of it from the member. The
// total counts the negative row too: 185 / 3 = 61.67 a customer, and a member share of 115 / 185 =
// 62.16 %.
TEST_P(CustomerFlowTest, ByHandlerWholeNamesApartAndAMemberReturnAloneMakesARow)
{
    // Names alike in their first five characters stay two handlers.
    add({"XSD_ZB", "S1", "2026-12-05 09:00:00", 100, 50, "M1", "欧阳长名字经办人甲"});
    add({"XSD_ZB", "S2", "2026-12-05 10:00:00", 60, 30, "C1", "欧阳长名字经办人乙"});
    add({"XSD_ZB", "S3", "2026-12-06 10:00:00", 40, 20, "M1", "欧阳长名字经办人乙"});
    // A member's return only: a row of its own with negative figures.
    add({"XTD_ZB", "T1", "2026-12-07 10:00:00", 25, 10, "M1", "丁"});
    // Margin 0 on a sale: the rate is empty like the margin.
    add({"XSD_ZB", "S4", "2026-12-07 11:00:00", 10, 10, "C1", "王"});

    db::Dataset rows;
    ASSERT_EQ(run(rows, CustomerFlowByHandler()), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        XM                 | ZJE | KL | KDJ | HYJE | HYKL | HYKDJ | HYXFZB | MLL | MLE
        丁                 | -25 | -1 |     | -25  | -1   |       |        |     | -15
        欧阳长名字经办人乙 | 100 | 2  | 50  | 40   | 1    | 40    | 40     | 50  | 50
        欧阳长名字经办人甲 | 100 | 1  | 100 | 100  | 1    | 100   | 100    | 50  | 50
        王                 | 10  | 1  | 10  |      |      |       |        |     |
        合计               | 185 | 3  | 61.67 | 115 | 1  | 115   | 62.16  | 45.95 | 85
    )")));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("XM")).DisplayLabel(), u("经办人"));
}

TEST_P(CustomerFlowTest, TheWindowRegroupsHidesCostsExportsAndPrints)
{
    add({"XSD_ZB", "S1", "2026-12-05 09:00:00", 100, 60, "M1", "H1"});
    add({"XSD_ZB", "S2", "2026-12-06 09:00:00", 50, 20, "C1", "H2"});
    ScriptedResponder responder;
    TFormXS110 form;
    EXPECT_EQ(form.windowTitle(), u("销售客流分析表"));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(form.DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_TRUE(form.RB1->isChecked());
    EXPECT_EQ(form.lbSumType->text(), u("汇总方式："));
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->toPlainText().split(QLatin1Char('\n')).size(), 7);
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith(u("1、总金额指销售商品的金额合计（减去退货总金额）。")));
    EXPECT_EQ(form.ComboBox1, nullptr);
    EXPECT_EQ(form.ConditionButton(), nullptr);
    EXPECT_EQ(form.tbChart, nullptr);
    EXPECT_EQ(form.RadioGroup1, nullptr);
    EXPECT_NE(form.FormatButton(), nullptr);
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("XM"))->title(), u("销售日期"));

    form.SearchButton()->click();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        XM         | ZJE | KL
        2026-12-05 | 100 | 1
        2026-12-06 | 50  | 1
        合计       | 150 | 2
    )")));
    for (const char *f : {"ZCB", "MLL", "MLE"})
        EXPECT_TRUE(form.Grid()->columnByField(QLatin1String(f))->isShown()) << f;

    // Regrouping empties the grid and captions the group.
    form.RB2->click();
    EXPECT_EQ(form.Rows().RecordCount(), 0);
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("XM"))->title(), u("经办人"));
    // The setting is shared, so it is put back straight after the search. The columns stay hidden
    // although it is false again by the time they are checked: visibility is settled when the
    // search runs.
    Settings().CostHidden = true;
    form.SearchButton()->click();
    Settings().CostHidden = false;
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        XM   | ZJE | KL | HYJE
        H1   | 100 | 1  | 100
        H2   | 50  | 1  |
        合计 | 150 | 2  | 100
    )")));
    // Margin and margin rate go with the cost because the amount stays visible: 100 less a margin
    // of 40 would give away the cost of 60.
    for (const char *f : {"ZCB", "MLL", "MLE"})
        EXPECT_FALSE(form.Grid()->columnByField(QLatin1String(f))->isShown()) << f;
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("KDJ"))->isShown());

    // A template gets the group's caption and the period with its times.
    const QVariantMap values = form.Def().print.variables(form);
    EXPECT_EQ(values.value(u("项目")).toString(), u("经办人"));
    EXPECT_EQ(values.value(u("起始日期")).toString(), QStringLiteral("2026-12-01 00:00:00"));
    EXPECT_EQ(values.value(u("截止日期")).toString(), QStringLiteral("2026-12-21 23:59:59"));
    EXPECT_EQ(values.value(u("部门")).toString(), u("全部"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flow.xlsx"));
    // The dialog proposes the window's title as file name. The handler replaces it with a path in
    // the temporary directory, which is removed together with dir.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("销售客流分析表"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.ExportButton()->click();
    EXPECT_TRUE(QFileInfo::exists(path));
    bool previewed = false;
    // Rejecting closes the preview again; the flag shows that it came up at all.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.PrintButton()->click();
    EXPECT_TRUE(previewed);
}

LUMORA_INSTANTIATE_ENGINES(CustomerFlowTest);

} // namespace
} // namespace lumora::reports
