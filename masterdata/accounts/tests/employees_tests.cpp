/*
 * Checks the employee form on a small set of departments and employees, comparing its list, tree
 * and post panel with what reaches BM_YG. The cases cover the derived login name, the posts, new
 * rows, columns the form must leave alone, an operator's limited view, and the fingerprint and
 * rights buttons. Ordinary edits stay in the list until tbSaveClick(), whereas a captured
 * fingerprint goes straight to the table. Session, settings and command hook are shared state
 * outside the form, so the cases set them before they build the form or press the button
 * concerned.
 */
#include "masterdata/accounts/employees.h"

#include "core/forms/form_commands.h"
#include "masterdata/accounts/tests/admin_list_test.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "platform/sys/secrets.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using masterdata::testing::AdminListTest;
using masterdata::testing::u;
using masterdata::testing::findNode;
using ui::Answer;

// Gives the ticked posts in panel order, cut to the names used in the GW column, so the result can
// be compared with the stored text.
QStringList tickedPosts(const QListWidget *posts)
{
    QStringList out;
    for (int i = 0; i < posts->count(); ++i)
        if (posts->item(i)->checkState() == Qt::Checked)
            out << StoredPostName(posts->item(i)->text());
    return out;
}

class EmployeesTest : public AdminListTest
{
protected:
    // Replaces the existing departments and employees, so that row counts and generated codes
    // depend on the rows below alone. Department 0101 lies under 01, while 01 and 02 are at the
    // top. That gives one department with a child and two without.
    void SetUp() override
    {
        AdminListTest::SetUp();
        // A return inside the base SetUp() ends only that function, so a skip or fatal failure
        // there has to be checked again before the tables are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        main().execute(QStringLiteral("delete from BM_YG"));
        main().execute(QStringLiteral("delete from BM_BM"));
        department(QStringLiteral("01"), u("总店"), QStringLiteral("*"));
        department(QStringLiteral("0101"), u("一分店"), QStringLiteral("01"));
        department(QStringLiteral("02"), u("批发部"), QStringLiteral("*"));
        employee(QStringLiteral("010101"), u("张三"), QStringLiteral("0101"), u("采购岗,销售岗"));
        employee(QStringLiteral("0201"), u("李四"), QStringLiteral("02"), QString());
    }

    void department(const QString &code, const QString &name, const QString &parent)
    {
        insert(QStringLiteral("BM_BM"), {{QStringLiteral("BM"), code}, {QStringLiteral("MC"), name}, {QStringLiteral("FL"), parent},
                                         {QStringLiteral("LX"), u("自营")}, {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    // Every employee starts with the login name X, which none of the derived names in these cases
    // equals.
    void employee(const QString &code, const QString &name, const QString &department, const QString &posts)
    {
        insert(QStringLiteral("BM_YG"), {{QStringLiteral("BM"), code}, {QStringLiteral("MC"), name},
                                         {QStringLiteral("BMBM"), department}, {QStringLiteral("DLMC"), QStringLiteral("X")},
                                         {QStringLiteral("GW"), posts}, {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    // A column name cannot be bound as a parameter, so it is quoted into the statement, while the
    // code is bound. Without a matching row the result is an invalid QVariant, which the cases use
    // to prove that nothing was inserted.
    QVariant stored(const QString &column, const QString &code)
    {
        return conn().scalar(QStringLiteral("select %1 from BM_YG where BM=?").arg(db::Dialect::quote(column)), {code});
    }
};

// Entering a name sets DLMC to the initials of its pinyin, so 王五 becomes WW. This replaces even a
// login name typed by hand, here lisi.
TEST_P(EmployeesTest, TheLoginNameFollowsTheName)
{
    TFormZL_YG form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("0201")}));
    list.FieldByName(QStringLiteral("DLMC")).SetText(QStringLiteral("lisi"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("王五"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("DLMC")).AsString(), QStringLiteral("WW"));
    // Never longer than the column.
    list.FieldByName(QStringLiteral("MC")).SetText(u("欧阳司马诸葛东方上官皇甫"));
    // Twelve characters would give twelve initials; the result stops after ten.
    EXPECT_EQ(list.FieldByName(QStringLiteral("DLMC")).AsString(), QStringLiteral("OYSMZGDFSG"));
    list.FieldByName(QStringLiteral("DLMC")).SetText(QString());
    ScriptedResponder responder;
    responder.expectMessage(u("当前行[登录名称]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbSaveClick());
    // Now both the code and the login name are empty, and the message names the code: it is
    // checked first.
    list.FieldByName(QStringLiteral("BM")).SetAsString(QString());
    responder.expectMessage(u("当前行[编码]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    // Both refused saves left the table as it was, although the name was changed twice in the
    // list.
    EXPECT_EQ(stored(QStringLiteral("MC"), QStringLiteral("0201")).toString(), u("李四"));
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    EXPECT_TRUE(form.close());
}

// Works in both directions: moving to another row or writing GW changes the ticks, and a tick
// rewrites GW.
TEST_P(EmployeesTest, ThePostPanelAndThePostsColumnMoveTogether)
{
    TFormZL_YG form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("010101")}));
    EXPECT_EQ(form.PostPanel()->title(), u("[张三]工作岗位："));
    EXPECT_EQ(tickedPosts(form.PostList()), (QStringList{u("采购岗"), u("销售岗")}));
    EXPECT_EQ(form.PostList()->count(), 13);

    // Ticks rewrite the posts in list order.
    form.PostList()->item(2)->setCheckState(Qt::Checked);
    // Item 2 is 收货岗, the third post. It lands between the two that were already there instead of
    // at the end.
    EXPECT_EQ(list.FieldByName(QStringLiteral("GW")).AsString(), u("采购岗,收货岗,销售岗"));
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("0201")}));
    EXPECT_EQ(form.PostPanel()->title(), u("[李四]工作岗位："));
    EXPECT_TRUE(tickedPosts(form.PostList()).isEmpty());
    list.FieldByName(QStringLiteral("GW")).SetText(u("处方审核岗"));
    EXPECT_EQ(tickedPosts(form.PostList()), QStringList{u("处方审核岗")});
    // Item 12 is the last of the thirteen posts and the only one ticked. Removing it leaves NULL
    // in the column, not an empty string.
    form.PostList()->item(12)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(list.FieldByName(QStringLiteral("GW")).IsNull());

    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // The tick was made before moving on to 0201, so the change has to survive leaving the row
    // until the save.
    EXPECT_EQ(stored(QStringLiteral("GW"), QStringLiteral("010101")).toString(), u("采购岗,收货岗,销售岗"));
}

// A new employee needs a department without children. At first none is selected, then 01 is
// refused because 0101 lies below it, and 0101 is accepted.
TEST_P(EmployeesTest, NewEmployeesGetTheGlobalFormatsAndNoPassword)
{
    TFormZL_YG form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    responder.expectMessage(u("请先在左侧窗口中选择具体的[部门]！"), Answer::Ok);
    EXPECT_FALSE(form.AppendRow());
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("01"))));
    responder.expectMessage(u("请先在左侧窗口中选择[01.总店]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(form.AppendRow());

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("0101"))));
    ASSERT_TRUE(form.AppendRow());
    // The code is the department's code with a running number: 010101 is taken, so 0101 gives
    // 010102.
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010102"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("0101"));
    for (const char *family : {"PrintFormatDJ", "PrintFormatBB", "PrintFormatGSP"})
        EXPECT_EQ(list.FieldByName(QLatin1String(family)).AsString(), QStringLiteral("2")) << family;
    list.FieldByName(QStringLiteral("MC")).SetText(u("赵六"));
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("MC")).SetText(u("钱七"));
    // Taken by the row before: the batch fails as a whole.
    list.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("010102"));
    responder.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    // 010102 belonged to the first new row, which was valid by itself. It is missing from the
    // table as well, so the save was undone as a whole.
    EXPECT_FALSE(stored(QStringLiteral("BM"), QStringLiteral("010102")).isValid());

    // Both rows are still in the list after the failure. Moving to the last one and giving it a
    // free code is enough for the next save to write the two of them.
    list.Last();
    list.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("010103"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("DLMC"), QStringLiteral("010102")).toString(), QStringLiteral("ZL"));
    EXPECT_EQ(stored(QStringLiteral("PrintFormatGSP"), QStringLiteral("010103")).toString(), QStringLiteral("2"));
    // No password yet: the login accepts only an empty one.
    const QString password = stored(QStringLiteral("MM"), QStringLiteral("010102")).toString();
    // The stored password is empty, so the empty password is accepted, while the login name ZL is
    // refused: it does not serve as a first password.
    EXPECT_TRUE(password.isEmpty());
    EXPECT_TRUE(sys::verifyPassword(QString(), password));
    EXPECT_FALSE(sys::verifyPassword(QStringLiteral("ZL"), password));
}

// Gives the employee a password hash and a rights entry by SQL, then saves an ordinary change
// through the form. Since these columns are not in the list, the save must leave them exactly as
// they were.
TEST_P(EmployeesTest, PasswordsStayHashedAndOutOfTheList)
{
    const QString hash = sys::hashPassword(QStringLiteral("s3cret"));
    main().execute(QStringLiteral("update BM_YG set MM=?, QX_CD=? where BM=?"),
                   {hash, QStringLiteral("'ZL_YG'"), QStringLiteral("0201")});
    TFormZL_YG form;
    db::Dataset &list = form.List();
    for (const char *column : {"MM", "Fingerprint", "QX_CD"}) {
        EXPECT_EQ(list.FindField(QLatin1String(column)), nullptr) << column;
        EXPECT_EQ(form.Grid()->columnByField(QLatin1String(column)), nullptr) << column;
    }
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("0201")}));
    list.FieldByName(QStringLiteral("MC")).SetText(u("李四四"));
    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    const QString kept = stored(QStringLiteral("MM"), QStringLiteral("0201")).toString();
    // Comparing with the very same hash is stricter than verifying the password, since it also
    // rules out that the save hashed the value again.
    EXPECT_EQ(kept, hash);
    EXPECT_TRUE(sys::isPasswordHash(kept));
    EXPECT_TRUE(sys::verifyPassword(QStringLiteral("s3cret"), kept));
    EXPECT_EQ(stored(QStringLiteral("QX_CD"), QStringLiteral("0201")).toString(), QStringLiteral("'ZL_YG'"));
}

TEST_P(EmployeesTest, AnOperatorSeesHisDepartmentsAndCannotSetTheFloat)
{
    loginAs(QStringLiteral("010101"), QString(), u("张三"), QStringLiteral("ZS"));
    // The rights are a list of quoted codes and must be in the session before the form is built,
    // because the list is loaded during construction. 02 is missing from them, which hides 批发部 and
    // its employee 0201.
    core::Session().DeptRights = QStringLiteral("'01','0101'");
    TFormZL_YG form;
    db::Dataset &list = form.List();
    EXPECT_EQ(form.Tree()->topLevelItem(0)->childCount(), 1); // 总店 only
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010101"));
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("CSJE"))->isReadOnly());
    // The limit is also on the field, not just on the grid column, so a write from code throws
    // too.
    EXPECT_THROW(list.FieldByName(QStringLiteral("CSJE")).SetAsFloat(100), std::exception);

    // Without the main window's commands the rights window is not there.
    EXPECT_FALSE(form.RightsButton()->isEnabled());
    EXPECT_TRUE(form.FingerprintButton()->isEnabled());
    ScriptedResponder responder;
    responder.expectMessage(u("[权限设置]功能尚未提供，请等待后续版本。"), Answer::Ok);
    // Called directly, because a disabled button would not pass a click on. The method has to give
    // its message by itself.
    form.tbQXClick();
}

// The button needs a row that is stored and has no pending change. The log file tells whether the
// outside program was started at all, so the refused attempts can be checked beyond their message.
TEST_P(EmployeesTest, TheFingerprintButtonWritesATemplateForASavedRowOnly)
{
    // The outside program stands in for the reader and hands out this template.
    const QString program = programFolder() + QStringLiteral("/Fingerprint/Fingerprint.exe");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/fake_fingerprint_program.sh"), program));
    // The copy stands in for a program that gets started, so its owner needs the right to execute
    // it.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Four characters repeated 128 times make a template of 512 characters, so a shortened value
    // would show up in the comparison.
    const QString captured = QString(QStringLiteral("0A1B")).repeated(128);
    qputenv("FAKE_FINGERPRINT_TEMPLATE", captured.toLatin1());
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("Fingerprint"), u("设备(2)"));
    const QString runs = programFolder() + QStringLiteral("/Fingerprint/runs.log");

    TFormZL_YG form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    // A new row, and a saved row with changes not yet saved: nothing runs, nothing is written.
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("01"))));
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("0101"))));
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("MC")).SetText(u("王五"));
    responder.expectMessage(u("请先保存当前员工资料！"), Answer::Ok).withCaption(u("提示：")).withIcon(ui::Icon::Warning);
    form.tbFingerprintClick();
    // Cancel() drops the new row that was still being entered. The changed name further down
    // belongs to a stored row and is taken back with CancelUpdates(), after which the row is
    // located again.
    list.Cancel();
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("010101")}));
    list.FieldByName(QStringLiteral("MC")).SetText(u("张三三"));
    responder.expectMessage(u("请先保存当前员工资料！"), Answer::Ok);
    form.tbFingerprintClick();
    EXPECT_FALSE(QFileInfo::exists(runs));
    list.CancelUpdates();
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("010101")}));

    // A saved row: the template goes straight to the database.
    form.tbFingerprintClick();
    EXPECT_EQ(stored(QStringLiteral("Fingerprint"), QStringLiteral("010101")).toString(), captured);
    EXPECT_TRUE(stored(QStringLiteral("Fingerprint"), QStringLiteral("0201")).toString().isEmpty());
    // Nothing is left pending, so the template did not go in as an edit of the list and needs no
    // save.
    EXPECT_FALSE(list.UpdatesPending());

    // No reader: said plainly, and the stored template stays.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("Fingerprint"), QString());
    responder.expectMessage(u("没有可用的指纹仪，请检查[Public] Fingerprint设置及设备连接！"), Answer::Ok);
    form.tbFingerprintClick();
    EXPECT_EQ(stored(QStringLiteral("Fingerprint"), QStringLiteral("010101")).toString(), captured);
    // The variable belongs to the whole process and would otherwise still be set for the cases
    // that run later.
    qunsetenv("FAKE_FINGERPRINT_TEMPLATE");
}

TEST_P(EmployeesTest, TheRightsButtonRunsTheMenuCommand)
{
    QStringList ran;
    // The first function says whether a command is available, which enables the button; the second
    // runs it. The hook is set before the form is built, as the button's state is checked right
    // after.
    core::SetCommandHook({[](const QString &command) { return command == QLatin1String("XT_QX"); },
                          [&ran](const QString &command) { ran << command; }});
    {
        TFormZL_YG form;
        EXPECT_TRUE(form.RightsButton()->isEnabled());
        form.RightsButton()->click();
        EXPECT_EQ(ran, QStringList{QStringLiteral("XT_QX")});
    }
    // The hook holds a reference to the local list ran, so it is taken away before that list goes
    // out of scope. The block above has already destroyed the form.
    core::SetCommandHook({});
}

LUMORA_INSTANTIATE_ENGINES(EmployeesTest);

} // namespace
} // namespace lumora::masterdata
