/*
 * Checks which reservation lines count as still open for one drug, first through OpenReservations
 * and then through TFormCX_YDJL, the window that shows them. The fixture stores a small set of
 * order headers in XDD_ZB and lines in XDD_MX, chosen so that lines are listed or left out for
 * different reasons. The first test varies department and start date and compares the filled
 * dataset with a text table. The second drives a single form through search, customer filter, sort
 * and export, so its steps depend on the state left by the steps before them.
 */
#include "forms/lists/reservations.h"

#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace lumora::forms {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Takes a plain pointer, so it also serves the char fields of the table structs below, where
// QStringLiteral cannot be used and a Latin-1 conversion would garble the Chinese text.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class ReservationTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp ends just that function. Without this return
        // the login and the inserts would go on with a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // An operator who sees departments 01 and 0101 only.
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("张三"), QStringLiteral("zs"));
        // The rights are a quoted, comma separated list of codes. 02 is not in it, which is what
        // keeps D5 out of the "%" cases.
        Session().DeptRights = QStringLiteral("'01','0101'");
        struct Order
        {
            const char *id, *rq, *bmbm, *dwmc, *sh;
        } orders[] = {
            {"D1", "2026-03-01 10:00:00", "01", "甲医药", "T"},
            // Late on the last day of the period.
            {"D2", "2026-12-21 15:30:00", "0101", "乙医药", "T"},
            // Before the business year, still open.
            {"D3", "2025-12-31 09:00:00", "01", "甲医药", "T"},
            {"D4", "2026-05-01 09:00:00", "01", "甲医药", "F"},
            {"D5", "2026-06-01 09:00:00", "02", "丙医药", "T"},
        };
        for (const Order &o : orders)
            insert(QStringLiteral("XDD_ZB"), {{"ID", o.id}, {"RQ", o.rq}, {"BMBM", o.bmbm}, {"BMMC", u("门店")},
                                              {"DWMC", u(o.dwmc)}, {"JBRMC", u("李四")}, {"SH", o.sh}});
        struct Line
        {
            const char *id;
            int xh;
            const char *drug;
            double sl, yfsl;
        } lines[] = {
            {"D1", 1, "Y1", 10, 4},  // partly delivered
            {"D1", 2, "Y1", 5, 5},   // delivered in full
            {"D1", 3, "Y2", 7, 0},   // another drug
            {"D2", 1, "Y1", 3, 0},
            {"D3", 1, "Y1", 8, 3},
            {"D4", 1, "Y1", 200, 0}, // not audited
            {"D5", 1, "Y1", 300, 0}, // outside the operator's departments
        };
        for (const Line &l : lines)
            insert(QStringLiteral("XDD_MX"), {{"ID", l.id}, {"XH", l.xh}, {"YPBM", l.drug}, {"SL", l.sl},
                                              {"YFSL", l.yfsl}, {"WFSL", l.sl - l.yfsl}});
    }

    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }
};

TEST_P(ReservationTest, OnlyOpenLinesOfAuditedOrdersOfTheDrugInThePeriodAndDepartment)
{
    // Each expected table ends with the total row, which sums WFSL and leaves SL and YFSL blank: 6
    // + 3 = 9 for the first case, 5 + 6 + 3 = 14 with D3 included.
    const struct
    {
        const char *department;
        QDate from;
        const char *rows;
    } cases[] = {
        // "%" is the operator's data scope; a fully delivered line and an unaudited order never show.
        {"%", QDate(2026, 1, 1), R"(
            ID     | DWMC   | SL | YFSL | WFSL
            D1     | 甲医药 | 10 | 4    | 6
            D2     | 乙医药 | 3  | 0    | 3
            合  计 |        |    |      | 9
        )"},
        // A department takes its sections; another is selected by its code.
        {"01", QDate(2026, 1, 1), R"(
            ID     | WFSL
            D1     | 6
            D2     | 3
            合  计 | 9
        )"},
        {"0101", QDate(2026, 1, 1), R"(
            ID     | WFSL
            D2     | 3
            合  计 | 3
        )"},
        {"02", QDate(2026, 1, 1), R"(
            ID     | WFSL
            D5     | 300
            合  计 | 300
        )"},
        // An older order still open shows once the period begins before it.
        {"%", QDate(2025, 1, 1), R"(
            ID     | WFSL
            D3     | 5
            D1     | 6
            D2     | 3
            合  计 | 14
        )"},
        {"%", QDate(2027, 1, 1), R"(
            ID     | SL | WFSL
            合  计 |    | 0
        )"},
    };
    for (const auto &c : cases) {
        db::Dataset rows;
        // The period ends on 2026-12-21 in every case. D2 is dated 15:30 on that day and must be
        // found, so the end date has to cover the whole day. In the last case the period starts
        // after it ends, which leaves the total row alone with 0.
        OpenReservations(rows, QLatin1String(c.department), QStringLiteral("Y1"), c.from, QDate(2026, 12, 21));
        EXPECT_TRUE(RowsMatch(rows, u(c.rows))) << c.department << " " << c.from.toString().toStdString();
    }
}

TEST_P(ReservationTest, TheWindowOfAStockRowSearchesAtOnceAndFiltersByCustomer)
{
    // Taken before the form exists, so the comparison at the end covers everything the form does
    // in between.
    const int stored = count(QStringLiteral("select count(*) from XDD_MX"));
    // The batch of a stock-detail row shows in the caption and narrows nothing.
    std::unique_ptr<TFormCX_YDJL> form = TFormCX_YDJL::CreateForStockRow(nullptr, QStringLiteral("01"), u("门店"),
                                                                         QStringLiteral("Y1"), u("感冒灵"), QStringLiteral("B1"));
    EXPECT_EQ(form->windowTitle(), u("药品预订记录[部门:门店][品名:感冒灵][批号:B1]"));
    EXPECT_EQ(form->DateFrom()->date(), QDate(2026, 1, 1));
    EXPECT_EQ(form->DateTo()->date(), QDate(2026, 12, 21));
    // This reference is taken once and read after each later step, so filtering, searching again
    // and sorting must all act on this same dataset.
    db::Dataset &rows = form->Rows();
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        RQ                  | ID     | BMMC | DWMC   | SL | YFSL | WFSL | JBRMC
        2026-03-01 10:00:00 | D1     | 门店 | 甲医药 | 10 | 4    | 6    | 李四
        2026-12-21 15:30:00 | D2     | 门店 | 乙医药 | 3  | 0    | 3    | 李四
                            | 合  计 |      |        |    |      | 9    |
    )")));
    EXPECT_EQ(form->Grid()->columnByField(QStringLiteral("WFSL"))->title(), u("未发货数量"));

    // The customer filter keeps the total row, which sums the lines shown, across later runs.
    form->FilterEdit()->setText(u("甲"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        ID     | DWMC   | WFSL
        D1     | 甲医药 | 6
        合  计 |        | 6
    )")));
    // Changing the date is followed by an explicit search, while the filter text above took effect
    // by itself. The filter is still set during this run, so D2 stays hidden and the total is 5 +
    // 6 = 11.
    form->DateFrom()->setDate(QDate(2025, 1, 1));
    form->tbHZClick();
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        ID     | DWMC   | WFSL
        D3     | 甲医药 | 5
        D1     | 甲医药 | 6
        合  计 |        | 11
    )")));
    // A title click sorts with the total row kept last.
    const int column = form->Grid()->columnByField(QStringLiteral("WFSL"))->index();
    // The second click on the same column turns the order to descending. Clearing the filter
    // afterwards must keep that order, hence 6, 5, 3 and then the total 14.
    form->GridTitleClick(column);
    form->GridTitleClick(column);
    form->FilterEdit()->clear();
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        ID     | WFSL
        D1     | 6
        D3     | 5
        D2     | 3
        合  计 | 14
    )")));

    ScriptedResponder responder;
    // The answer has to be scripted before tbDCClick opens the dialog. The callback checks the
    // proposed file name without its suffix, then rejects, so the test chooses no file to export
    // to.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [](QDialog &d) {
        EXPECT_EQ(QFileInfo(static_cast<QFileDialog &>(d).selectedFiles().value(0)).completeBaseName(), u("预订记录"));
        return int(QDialog::Rejected);
    });
    form->tbDCClick();

    // The total row is never written anywhere.
    EXPECT_EQ(count(QStringLiteral("select count(*) from XDD_MX")), stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from XDD_ZB where ID=?"), {u("合  计")}), 0);
}

// TEST_P bodies run only once their suite is instantiated, so the suite needs this line.
LUMORA_INSTANTIATE_ENGINES(ReservationTest);

} // namespace
} // namespace lumora::forms
