/*
 * Runs the rejection list window against rows inserted straight into GSP_YPJSBGD and compares the
 * reasons it shows. The fixture sets the operator's department, then each test inserts its reports
 * before it opens the window and searches. Dialog and message answers are queued on the responder
 * ahead of the click that needs them, because that click does not return until the dialog has
 * ended.
 */
#include "gsp/quality/rejections.h"

#include "core/printing/export.h"
#include "platform/ui/data_grid.h"
#include "purchasing/arrival/rejection_report.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class RejectionListTest : public GspTest
{
protected:
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
    }

    // The reason doubles as the row's label, since the assertions compare the JSYY column.
    // accepted goes to RQ1, and an empty QVariant leaves that date null.
    void report(const char *reason, const char *bmbm, const QVariant &accepted)
    {
        insert(QStringLiteral("GSP_YPJSBGD"), {{"BMBM", bmbm}, {"YPBM", "Y1"}, {"YPMC", u("阿莫西林")}, {"SL", 2},
                                               {"JSYY", u(reason)}, {"RQ1", accepted}});
    }
};

TEST_P(RejectionListTest, TheListTakesThePeriodsAcceptanceDatesAndExportsNoDrugCode)
{
    // A period end compared as midnight of the 21st would lose this row.
    report("当天晚些", "01", QDateTime(QDate(2026, 12, 21), QTime(16, 20)));
    // Tests two edges at once: midnight on the first day of the period, and department 0101, which
    // lies under 01 by prefix.
    report("月初", "0101", QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    report("上月", "01", QDateTime(QDate(2026, 11, 30), QTime(0, 0)));
    report("未签收", "01", QVariant()); // its acceptance signature withdrawn
    // Its date is inside the period, so only the department can keep it out.
    report("外店", "02", QDateTime(QDate(2026, 12, 5), QTime(0, 0)));
    TFormGSP_YPJSBGD_List window;
    window.DateFrom()->setDate(QDate(2026, 12, 1));
    window.DepartmentBox()->setCurrentIndex(window.DepartmentBox()->findData(QStringLiteral("01")));
    window.tbHZClick();
    EXPECT_EQ(column(window.Rows(), "JSYY").join(QLatin1Char(',')), u("当天晚些,月初"));

    EXPECT_TRUE(window.Grid()->columnByField(QStringLiteral("YPBM"))->isShown());
    QStringList exported;
    for (const auto &c : SheetOfGrid(*window.Grid()).columns)
        exported << c.label;
    EXPECT_FALSE(exported.contains(u("药品编码")));
    EXPECT_TRUE(exported.contains(u("拒收原因")));
}

TEST_P(RejectionListTest, ANewReportFromTheListIsAcceptedOnTheBusinessDate)
{
    report("旧", "01", QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    TFormGSP_YPJSBGD_List window;
    window.tbHZClick();
    ScriptedResponder responder;
    // Runs inside tbAddClick() while the dialog is open, fills its dataset directly and saves
    // before returning the dialog's result.
    responder.expectDialog(QStringLiteral("FormGSP_YPJSBGD_Add"), [](QDialog &d) {
        auto &dialog = static_cast<purchasing::TFormGSP_YPJSBGD_Add &>(d);
        EXPECT_EQ(dialog.windowTitle(), u("药品拒收报告单－新增"));
        db::Dataset &r = dialog.Report();
        r.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y2"));
        r.FieldByName(QStringLiteral("YPMC")).SetAsString(u("头孢"));
        r.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
        r.FieldByName(QStringLiteral("JSYY")).SetAsString(u("新"));
        EXPECT_TRUE(dialog.btSaveClick());
        return int(QDialog::Accepted);
    });
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    window.tbAddClick();
    EXPECT_EQ(column(window.Rows(), "JSYY").join(QLatin1Char(',')), u("旧,新"));
    // The list has to stand on the new report after the refresh, not back on the first row.
    EXPECT_EQ(window.Rows().RecNo(), 2);

    // Edited from the list, the report is the list's row and the list comes back to it.
    window.Rows().First();
    responder.expectDialog(QStringLiteral("FormGSP_YPJSBGD_Add"), [](QDialog &d) {
        auto &dialog = static_cast<purchasing::TFormGSP_YPJSBGD_Add &>(d);
        EXPECT_EQ(dialog.Report().FieldByName(QStringLiteral("JSYY")).AsString(), u("旧"));
        return int(QDialog::Rejected);
    });
    window.tbEditClick();
    EXPECT_EQ(window.Rows().RecNo(), 1);
}

} // namespace

// TEST_P bodies run only for instantiated parameters, so without this line neither test would run.
LUMORA_INSTANTIATE_ENGINES(RejectionListTest);

} // namespace lumora::gsp
