/*
 * Drives a training and inspection register through its list window and edit dialog, and compares
 * the screen, the prompts and the stored rows. A test seeds rows straight into the tables, opens a
 * TFormGSP_YGPXJL_List or a RegisterDialog built from a register definition, and acts through the
 * handlers that the buttons use. ScriptedResponder answers the modal prompts, so an expected
 * message or dialog has to be queued before the call that raises it. Session state such as the
 * operator's department and rights is set before the window or dialog that depends on it is built.
 */
#include "gsp/quality/training.h"

#include "core/printing/export.h"
#include "core/printing/print_variables.h"
#include "platform/ui/data_grid.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// Department codes nest by prefix: 0101 and 0102 are sections of 01, while 02 stands apart. The
// scope cases in the first test rest on this.
class RegisterTest : public GspTest
{
protected:
    void arrange() override { departments({"0101", "0102", "02"}); }

    // Inserts directly, past the dialog and its checks. The department name is just the code
    // again, and the operator is fixed as 甲, so a row showing another operator was written by the
    // dialog.
    void record(const char *xm, const char *bmbm, const QDateTime &pxsj, const char *pxnr = "GSP")
    {
        insert(QStringLiteral("GSP_YGPXJL"), {{"XM", u(xm)}, {"BMBM", bmbm}, {"BMMC", bmbm}, {"PXSJ", pxsj},
                                             {"PXNR", u(pxnr)}, {"XB", u("男")}, {"CZY", u("甲")}});
    }

    qint64 idOf(const char *xm)
    {
        return main().scalar(QStringLiteral("select ID from GSP_YGPXJL where XM=?"), {u(xm)}).toLongLong();
    }
};

// Choosing 01 brings in 0101 and 0102 but not 02. The name must match whole: 张三 does not bring
// 张三丰, and 张 alone finds nobody.
TEST_P(RegisterTest, TheListQueriesByPeriodDepartmentScopeAndExactName)
{
    record("张三", "01", day(12, 1));
    record("张三丰", "0101", day(12, 21, QTime(15, 30))); // late on the period's last day
    record("李四", "0102", day(12, 10));
    record("王五", "02", day(12, 5));
    record("赵六", "01", day(11, 30)); // before the period
    struct Case
    {
        // An empty string differs from nullptr: it logs in the clerk with no department at all,
        // and "%" then lists nothing.
        const char *rights; // nullptr: the administrator
        // The names are compared in row order, which is not by date: 李四 of 10 December is expected
        // before 王五 of the 5th.
        const char *department, *name, *expected;
    } cases[] = {
        {nullptr, "01", "", "张三,张三丰,李四"},
        {nullptr, "%", "", "张三,张三丰,李四,王五"},
        {"", "%", "", ""},
        {"0102", "%", "", "李四"},
        // A chosen department takes its sections whatever the scope.
        {"01", "01", "", "张三,张三丰,李四"},
        {nullptr, "%", "张三", "张三"},
        {nullptr, "%", "张", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.department) + " " + (c.rights ? c.rights : "admin") + " " + c.name);
        if (c.rights) {
            loginAsClerk();
            // Written after the login, so the scope of this case is the one in force when the
            // window is built and searched.
            Session().DeptRights = *c.rights ? JoinRightsKeys({QLatin1String(c.rights)}) : QString();
        } else {
            loginAsAdmin();
        }
        // A new window for each case, so no filter or row is carried over from the one before.
        TFormGSP_YGPXJL_List window;
        EXPECT_EQ(window.Rows().RecordCount(), 0); // nothing until 汇总
        // Only the start is set. The end keeps its default, which has to cover the whole of 21
        // December for the row at 15:30 to be listed.
        window.DateFrom()->setDate(QDate(2026, 12, 1));
        choose(window.DepartmentBox(), QLatin1String(c.department));
        window.NameEdit()->setText(u(c.name));
        window.tbHZClick();
        QStringList names;
        for (window.Rows().First(); !window.Rows().Eof(); window.Rows().Next())
            names << window.Rows().FieldByName(QStringLiteral("XM")).AsString();
        EXPECT_EQ(names.join(QLatin1Char(',')), u(c.expected));
    }
}

// The name column marks the difference: it is shown in the grid, yet missing from the labels
// expected of both outputs.
TEST_P(RegisterTest, FieldsNotForOutputAreShownButNeitherExportedNorPrinted)
{
    record("张三", "01", day(12, 21));
    TFormGSP_YGPXJL_List window;
    window.tbHZClick();
    ASSERT_EQ(window.Rows().RecordCount(), 1);
    EXPECT_TRUE(window.Grid()->columnByField(QStringLiteral("XM"))->isShown());
    // One list serves both comparisons, so the export and the print must agree on the columns and
    // on their order.
    const QString shipped = u("部门,性别,年龄,授课人,培训形式,培训时间,操作员");
    QStringList exported;
    for (const auto &c : SheetOfGrid(*window.Grid()).columns)
        exported << c.label;
    EXPECT_EQ(exported.join(QLatin1Char(',')), shipped);
    // The print is laid out from the dataset, not from the grid, so leaving a field out has to
    // work there independently of the grid's columns.
    const report::LaidOutReport table = LayOutTable({window.windowTitle(), QString(), QString(), 9, true, 1, 0}, window.Rows());
    EXPECT_EQ(table.pages[0].texts(report::BandKind::ColumnHeader).join(QLatin1Char(',')), shipped);
}

// The three rows share a date and a department, so they are expected in the order of insertion: 甲
// is row 1, 乙 row 2, 丙 row 3.
TEST_P(RegisterTest, EditReturnsToTheRowAndNewToTheLast)
{
    record("甲", "01", day(12, 21));
    record("乙", "01", day(12, 21));
    record("丙", "01", day(12, 21));
    TFormGSP_YGPXJL_List window;
    window.tbHZClick();
    window.Rows().SetRecNo(2);
    ScriptedResponder responder;
    // The callback runs inside tbEditClick, while the dialog is open, and its return value stands
    // for the dialog's result. The cast in it is unchecked and relies on the expected dialog being
    // a RegisterDialog.
    responder.expectDialog(QStringLiteral("TFormGSP_YGPXJL_Add"), [](QDialog &d) {
        auto &dialog = static_cast<RegisterDialog &>(d);
        EXPECT_EQ(dialog.windowTitle(), u("员工培训记录－编辑"));
        EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("XM")).AsString(), u("乙"));
        return int(QDialog::Rejected);
    });
    window.tbEditClick();
    EXPECT_EQ(window.Rows().RecNo(), 2);
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("XM")).AsString(), u("乙"));

    responder.expectDialog(QStringLiteral("TFormGSP_YGPXJL_Add"), [](QDialog &d) {
        auto &dialog = static_cast<RegisterDialog &>(d);
        EXPECT_EQ(dialog.windowTitle(), u("员工培训记录－新增"));
        // isVisibleTo asks about the button relative to the dialog, so the answer does not depend
        // on the dialog being on screen.
        EXPECT_FALSE(dialog.PriorButton()->isVisibleTo(&dialog));
        EXPECT_EQ(static_cast<QComboBox *>(dialog.Control(QStringLiteral("XB")))->currentText(), u("男"));
        typeInto(dialog.Control(QStringLiteral("XM")), u("丁"));
        dialog.Record().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        EXPECT_TRUE(dialog.btSaveClick());
        // Rejected even though the save succeeded: the list must find the new row without relying
        // on an accepted result.
        return int(QDialog::Rejected);
    });
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok).withCaption(u("提示："));
    // Moves the cursor off the place it would end up, so that row 4 below can only come from the
    // add.
    window.Rows().First();
    window.tbAddClick();
    EXPECT_EQ(window.Rows().RecNo(), 4);
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("XM")).AsString(), u("丁"));
    // Neither value was typed: the operator comes from the session and the sex from the new
    // record's default.
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("CZY")).AsString(), u("管理员"));
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("XB")).AsString(), u("男"));

    // Declined, a delete leaves the row; confirmed, it is gone from the list and the table.
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::No).withCaption(u("提示："));
    // The cursor is still on the fourth row, so 丁 is the one at stake in both deletes.
    window.tbDeleteClick();
    EXPECT_EQ(window.Rows().RecordCount(), 4);
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    window.tbDeleteClick();
    EXPECT_EQ(window.Rows().RecordCount(), 3);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_YGPXJL")).toInt(), 3);
}

TEST_P(RegisterTest, APlanNamesTheDepartmentThenTheContentBeforeItIsSaved)
{
    // Must precede the dialog, whose new record takes its department from the session.
    Session().OperatorDept = QStringLiteral("01");
    ScriptedResponder responder;
    // A null dataset as the last argument starts a new record; the second-editor test passes a
    // list's rows instead to open a stored one.
    RegisterDialog dialog(nullptr, TrainingPlanRegister(), nullptr);
    // A new plan is dated on the business date, in the operator's department.
    EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("PXSJ")).AsDateTime(), day(12, 21));
    EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("01"));
    // Department and content are now both empty, so the message that comes first shows which check
    // runs first.
    dialog.Record().FieldByName(QStringLiteral("BMBM")).SetAsString(QString());
    responder.expectMessage(u("请先选择[部门]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // Choosing in the combo box writes the code and also fills in the department's name.
    choose(static_cast<QComboBox *>(dialog.Control(QStringLiteral("BMBM"))), QStringLiteral("0101"));
    EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("BMMC")).AsString(), u("门店0101"));
    responder.expectMessage(u("请先填写[培训内容]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_YGPXJHYLB")).toInt(), 0);

    auto *content = static_cast<QLineEdit *>(dialog.Control(QStringLiteral("PXNR")));
    typeInto(content, u("药品养护"));
    auto *assessment = static_cast<QComboBox *>(dialog.Control(QStringLiteral("KHFS")));
    EXPECT_EQ(assessment->findText(u("面试")), 1);
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    // A dataset of its own reads the table, so the comparison sees what was stored and not the
    // dialog's copy.
    db::Dataset stored(&main());
    stored.SetSQL(QStringLiteral("select BMBM,BMMC,PXNR,PXSJ,CZY from GSP_YGPXJHYLB"));
    stored.Open();
    EXPECT_TRUE(RowsMatch(stored, u(R"(
        BMBM | BMMC     | PXNR     | PXSJ       | CZY
        0101 | 门店0101 | 药品养护 | 2026-12-21 | 管理员
    )")));
    // Saved, it closes without a question.
    dialog.reject();
    // Two refusals and one confirmation; a question on closing would have made it four.
    EXPECT_EQ(responder.prompts().size(), 3);
}

TEST_P(RegisterTest, ASecondEditorOfOneRecordIsRefusedAndKeepsItsValues)
{
    record("甲", "01", day(12, 21), "旧内容");
    record("乙", "01", day(12, 21));
    TFormGSP_YGPXJL_List window;
    window.tbHZClick();
    ScriptedResponder responder;
    // Both dialogs load 甲 before either saves. The second therefore still holds the old content
    // when the first one's save changes the row beneath it.
    RegisterDialog first(nullptr, TrainingRecordRegister(), &window.Rows());
    RegisterDialog second(nullptr, TrainingRecordRegister(), &window.Rows());
    auto *mine = static_cast<QLineEdit *>(second.Control(QStringLiteral("PXNR")));
    typeInto(mine, u("第二人"));
    auto *theirs = static_cast<QLineEdit *>(first.Control(QStringLiteral("PXNR")));
    typeInto(theirs, u("第一人"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(first.btSaveClick());
    responder.expectMessage(u("保存失败！原因：该记录已被其他用户修改，请重新打开后再试！"), ui::Answer::Ok);
    EXPECT_FALSE(second.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select PXNR from GSP_YGPXJL where XM=?"), {u("甲")}).toString(), u("第一人"));
    // The refusal must leave the typed text both in the control and in the record behind it.
    EXPECT_EQ(mine->text(), u("第二人"));
    EXPECT_EQ(second.Record().FieldByName(QStringLiteral("PXNR")).AsString(), u("第二人"));

    // The unsaved edit is not dropped unasked: No stays, Yes walks on.
    responder.expectMessage(u("数据还没有保存，您确信要放弃修改吗？"), ui::Answer::No);
    second.btNextClick();
    EXPECT_EQ(second.Record().FieldByName(QStringLiteral("XM")).AsString(), u("甲"));
    responder.expectMessage(u("数据还没有保存，您确信要放弃修改吗？"), ui::Answer::Yes);
    second.btNextClick();
    EXPECT_EQ(second.Record().FieldByName(QStringLiteral("XM")).AsString(), u("乙"));
    // 乙 is the last of the two rows, so only the way back is open.
    EXPECT_FALSE(second.NextButton()->isEnabled());
    EXPECT_TRUE(second.PriorButton()->isEnabled());
    // A stored record opened and closed asks nothing.
    second.reject();
    EXPECT_EQ(second.result(), QDialog::Rejected);
    // Saved, refused, and the question about giving up the changes asked twice.
    EXPECT_EQ(responder.prompts().size(), 4);

    // A changed one asks before closing; No keeps it open.
    typeInto(first.Control(QStringLiteral("NL")), QStringLiteral("30"));
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), ui::Answer::No).withCaption(u("提示"));
    first.reject();
    EXPECT_EQ(responder.prompts().size(), 5);
}

// Four stored values give two offers: the repeated 质管部 appears once and the empty one is left out.
TEST_P(RegisterTest, AnInspectionOffersStoredDepartmentsOnceAndKeepsLineBreaks)
{
    for (const char *khbm : {"质管部", "质管部", "", "采购部"})
        insert(QStringLiteral("GSP_ZDJCKHJL"), {{"BMBM", "01"}, {"ZDMC", u("制度")}, {"KHBM", u(khbm)}, {"KHRQ", day(12, 1)}});
    ScriptedResponder responder;
    RegisterDialog dialog(nullptr, RulesInspectionRegister(), nullptr);
    QStringList offered = items(static_cast<QComboBox *>(dialog.Control(QStringLiteral("KHBM"))));
    // Both sides are sorted, so the test does not tie the combo box to an order.
    offered.sort();
    QStringList expected{u("质管部"), u("采购部")};
    expected.sort();
    EXPECT_EQ(offered, expected);
    dialog.Record().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    dialog.Record().FieldByName(QStringLiteral("ZDMC")).SetAsString(u("养护制度"));
    auto *memo = static_cast<QPlainTextEdit *>(dialog.Control(QStringLiteral("ZXQK")));
    memo->setPlainText(u("第一行"));
    // setPlainText leaves the cursor at the start; without this move the break and the second line
    // would land before the first.
    memo->moveCursor(QTextCursor::End);
    // Enter moves on and types nothing; Ctrl+Enter breaks the line.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // The event carries "\r" as a real Return does, so the plain press has text that the memo
        // must hold back.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
        QCoreApplication::sendEvent(memo, &press);
    }
    memo->insertPlainText(u("第二行"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    // One break in the stored text means that just one of the two presses added a line.
    EXPECT_EQ(main().scalar(QStringLiteral("select ZXQK from GSP_ZDJCKHJL where ZDMC=?"), {u("养护制度")}).toString(),
              u("第一行\n第二行"));
}

// TEST_P only defines the tests; they run once the suite is instantiated with its parameters.
LUMORA_INSTANTIATE_ENGINES(RegisterTest);

} // namespace
} // namespace lumora::gsp
