/*
 * Tests the adverse reaction report through its real dialog and list window, against the fixture's
 * database. One test saves a report and reads it back, one checks the layout of the drug tabs, and
 * one checks which date the list searches by. They are parameterized tests, instantiated at the
 * end for the database engines. Message boxes are answered by a scripted responder, so an expected
 * message is registered before the click that raises it.
 */
#include "gsp/quality/adverse_reactions.h"

#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class AdverseReactionTest : public GspTest
{
protected:
    // The department a new report is expected to start with in the first test.
    void arrange() override { Session().OperatorDept = QStringLiteral("01"); }
};

TEST_P(AdverseReactionTest, ADepartmentAndANumberMakeAReportAndFreeTextIsKept)
{
    ScriptedResponder responder;
    TFormGSP_YPBLFYBG_Add dialog(nullptr, nullptr);
    db::Dataset &record = dialog.Record();
    EXPECT_EQ(record.FieldByName(QStringLiteral("HZ_XB")).AsString(), u("男"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("01"));
    // The list test below uses the same day for the row that an untouched period must find.
    for (const char *date : {"YY_BGRQ", "BLFY_FSRQ"})
        EXPECT_EQ(record.FieldByName(QLatin1String(date)).AsDateTime().date(), QDate(2026, 12, 21)) << date;

    record.FieldByName(QStringLiteral("BMBM")).SetAsString(QString());
    // The checks have an order: with department and report number both empty, the department is
    // asked for first, and the number only once the department is back.
    responder.expectMessage(u("请先选择[部门]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    record.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    responder.expectMessage(u("请先填写[报告编码]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // The drug tabs' boxes are the record's fields like any other.
    typeInto(dialog.Control(QStringLiteral("KYYP2_PH")), QStringLiteral("B2026"));
    // lineEdit() is null unless the combo box is editable, so this step also depends on the field
    // accepting typed text.
    typeInto(static_cast<QComboBox *>(dialog.Control(QStringLiteral("BM_CD")))->lineEdit(), u("较重"));
    fill(dialog, {{"BM_BM", "R-001"}});
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(dialog.btSaveClick());
    // A second dataset reads the table itself, so the checks below see what was stored and not
    // what the dialog still holds.
    db::Dataset stored(&main());
    stored.SetSQL(QStringLiteral("select * from GSP_YPBLFYBG"));
    stored.Open();
    ASSERT_EQ(stored.RecordCount(), 1);
    EXPECT_EQ(stored.FieldByName(QStringLiteral("BM_BM")).AsString(), QStringLiteral("R-001"));
    EXPECT_EQ(stored.FieldByName(QStringLiteral("BM_CD")).AsString(), u("较重"));
    EXPECT_EQ(stored.FieldByName(QStringLiteral("KYYP2_PH")).AsString(), QStringLiteral("B2026"));
    // The batch was typed for the second drug; the first drug's field must stay empty, which shows
    // that the numbered boxes are not mixed up.
    EXPECT_EQ(stored.FieldByName(QStringLiteral("KYYP1_PH")).AsString(), QString());
    EXPECT_EQ(stored.FieldByName(QStringLiteral("CZY")).AsString(), Session().OperatorName);
}

TEST_P(AdverseReactionTest, TheDialogHasThreeTabsOfSevenFieldsForEitherKindOfDrug)
{
    ScriptedResponder responder;
    TFormGSP_YPBLFYBG_Add dialog(nullptr, nullptr);
    for (const char *prefix : {"KYYP", "BYYP"}) {
        QTabWidget *tabs = dialog.DrugTabs(QLatin1String(prefix));
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 3) << prefix;
        for (int n = 1; n <= 3; ++n) {
            // Field names count from 1 and tab pages from 0, so KYYP2_PH must lie on page 1.
            QWidget *page = tabs->widget(n - 1);
            for (const char *suffix : {"_YPMC", "_TYMC", "_SCCJ", "_PH", "_YF", "_QZSJ", "_YYYY"}) {
                QWidget *box = dialog.Control(QLatin1String(prefix) + QString::number(n) + QLatin1String(suffix));
                ASSERT_NE(box, nullptr);
                EXPECT_TRUE(page->isAncestorOf(box)) << prefix << n << suffix;
            }
        }
    }
    EXPECT_EQ(dialog.DrugTabs(QStringLiteral("KYYP"))->tabText(1), u("可疑药品2"));
    QStringList labels;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(u("再次使用可疑药品后是否再次出现同样反应/事件："))) << labels.join(' ').toStdString();
}

TEST_P(AdverseReactionTest, ReportsAreListedByTheirEventDate)
{
    // The two dates of each row point opposite ways. LATE is reported on 21 December for an event
    // on 30 November, NOW is reported on 2 November for an event on 21 December. A search by
    // report date would therefore return the wrong row in both periods.
    insert(QStringLiteral("GSP_YPBLFYBG"), {{"BMBM", "01"}, {"BM_BM", "LATE"}, {"YY_BGRQ", day(12, 21)},
                                            {"BLFY_FSRQ", day(11, 30, QTime(20, 0))}});
    insert(QStringLiteral("GSP_YPBLFYBG"), {{"BMBM", "01"}, {"BM_BM", "NOW"}, {"YY_BGRQ", day(11, 2)},
                                            {"BLFY_FSRQ", day(12, 21, QTime(9, 0))}});
    TFormGSP_YPBLFYBG_List list;
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "BM_BM"), QStringList{QStringLiteral("NOW")});
    // The event of LATE is at 20:00 on the last day of this period, so the end date has to cover
    // that whole day and not stop at midnight.
    list.DateFrom()->setDate(QDate(2026, 11, 1));
    list.DateTo()->setDate(QDate(2026, 11, 30));
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "BM_BM"), QStringList{QStringLiteral("LATE")});
}

// Without an instantiation the TEST_P bodies above would not run.
LUMORA_INSTANTIATE_ENGINES(AdverseReactionTest);

} // namespace
} // namespace lumora::gsp
