/*
 * Drives the login dialog by filling its fields and calling its click handlers, then checks what
 * reached the session, the settings file, the registry and the operation log. A fixture first puts
 * two account sets into the registry and four employees into the data set, and each test opens its
 * own dialogs on them. Message boxes are answered by a ScriptedResponder, so an expected message
 * has to be queued before the click that raises it. Session, settings file and registry outlive a
 * dialog, so tests that log in repeatedly either reset the session in between or rely on what the
 * login before has left. The last test needs no database and checks how a server set's password is
 * derived from its sealed form.
 */
#include "shell/login/login.h"

#include "testing/core_fixture.h"
#include "platform/sys/secrets.h"
#include "testing/responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lumora::shell {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;
using core::FormDM;

// The tables below also use this text to choose the expected caption: a wrong password comes under
// "提示", the other refusals under "提示：". The comparison goes through QString, so it is the content
// that counts and not the pointer.
const char kWrongPassword[] = "[登录密码]不正确,请重新填写!";

// Gives each test the same start on the engine under test. The employees differ in what decides a
// login: the stored password, the enabled flag, and a login name that collides with the
// administrator's.
class LoginTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns from that function. Without
        // this check the inserts below would run against a database that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Two registry rows on the same database; the second is preselected.
        addAccountSet(1, QStringLiteral("演示账套"), 0);
        // Being the Default row, this one is what a freshly opened dialog stands on (index 1), so
        // tests that choose no set end up in 分店账套 and break it with "where XH=2".
        addAccountSet(2, QStringLiteral("分店账套"), 1);
        insert(QStringLiteral("BM_YG"), employee("001", "01", "张三", "zhang", sys::hashPassword("Pw1"), "T"));
        insert(QStringLiteral("BM_YG"), employee("002", "02", "李四", "li", "", "T"));
        // His password is a proper hash of "x" while QY_FLAG is "F", so an attempt with "x" can
        // only be refused because he is disabled.
        insert(QStringLiteral("BM_YG"), employee("003", "03", "王五", "wang", sys::hashPassword("x"), "F"));
        // An employee whose login name is the administrator's can only log in by code.
        insert(QStringLiteral("BM_YG"), employee("004", "04", "赵六", "admin", sys::hashPassword("emp"), "T"));
    }

    // xh becomes the XH that later updates name in their where clause. isDefault is 1 for the row
    // the dialog is to preselect.
    void addAccountSet(int xh, const QString &mc, int isDefault)
    {
        registerAccountSet(xh, mc, isDefault, 0);
    }

    // Builds one BM_YG row. After a login BM shows up as OperatorCode, ID as OperatorID, BMBM as
    // OperatorDept and QX_CD as MenuRights. mm is stored as given, so a caller who wants a hash
    // has to pass one.
    static QVariantMap employee(const char *bm, const char *id, const char *mc, const char *dlmc,
                                const QString &mm, const char *enabled)
    {
        return {{"BM", bm},
                {"ID", id},
                {"MC", QString::fromUtf8(mc)},
                {"BMBM", "01"},
                {"DLMC", dlmc},
                {"MM", mm},
                {"QY_FLAG", enabled},
                {"QX_CD", QStringLiteral("'采购入库'")}};
    }

    // The password field is cleared after construction, so no attempt can pass on a password that
    // the dialog filled in by itself.
    std::unique_ptr<TFormLogin> openDialog()
    {
        auto dialog = std::make_unique<TFormLogin>();
        dialog->Edit_Password->clear();
        return dialog;
    }

    // Calls the click handler directly, so no event loop is needed and the outcome can be read as
    // soon as it returns. Attempts on the same dialog add up in its FailCount.
    void attempt(TFormLogin &dialog, const QString &name, const QString &password)
    {
        dialog.DBLookupComboboxEh_LoginName->setEditText(name);
        dialog.Edit_Password->setText(password);
        dialog.btnLoginClick();
    }

    // A null value comes back as an empty string, so a column that was never written and one that
    // holds no text look the same to the caller.
    QString text(const QString &sql, const QVariantList &params = {})
    {
        return main().scalar(sql, params).toString();
    }
    // Follows the session's DatabaseKind: 0 for SQLite, 1 for the other engine.
    QString kindDigit() const { return engine() == db::Engine::SQLite ? "0" : "1"; }
};

// Walks one attempt per row through a new dialog. The rows settle three questions: whether the
// name is known, whether the employee is enabled, and whether the password fits.
TEST_P(LoginTest, OutcomeByLoginNameAndEmployeeRow)
{
    struct Case
    {
        const char *name;
        const char *password;
        const char *message;  // nullptr: logged in
        const char *code;     // the operator taken over
        // What the session keeps as LoginName. An employee's name stays as typed, so "001" remains
        // "001" although his login name is zhang, while "ADMIN" is turned into "admin".
        const char *loginName;
    } cases[] = {
        {"ADMIN", "804", nullptr, "0000", "admin"},
        {"Admin", "805", kWrongPassword, "", ""},
        {"zhang", "Pw1", nullptr, "001", "zhang"},
        {"001", "Pw1", nullptr, "001", "001"},
        {"zhang", "pw1", kWrongPassword, "", ""},
        {"zhang", "Pw", kWrongPassword, "", ""},
        {"li", "", nullptr, "002", "li"},
        {"li", "x", kWrongPassword, "", ""},
        {"wang", "x", "员工[王五]已停止使用!", "", ""},
        {"nobody", "x", "[登录名称]不存在,请重新填写!", "", ""},
        {"  ", "x", "请先填写[登录名称]！", "", ""},
        {"004", "emp", nullptr, "004", "004"},
        {"admin", "emp", kWrongPassword, "", ""},
    };
    // Two pairs show the order of the check. "admin" with "emp" is refused although employee 004
    // has exactly that login name and password, because the name goes to the administrator first;
    // "004" with "emp" reaches the same employee by his code. "zhang" passes with "Pw1" and fails
    // with "pw1", so case counts in passwords though not in the administrator's name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the operator of the previous row would still be in the session, and a
        // refused row would appear to have logged him in.
        core::ResetSession();
        ScriptedResponder responder;
        if (c.message)
            responder.expectMessage(QString::fromUtf8(c.message), Answer::Ok)
                .withCaption(QString::fromUtf8(c.message) == kWrongPassword ? "提示" : "提示：")
                .withIcon(ui::Icon::Warning);
        auto dialog = openDialog();
        attempt(*dialog, QString::fromUtf8(c.name), QString::fromUtf8(c.password));
        // A QDialog starts with result 0, which is also the value of Rejected, so 0 stands here
        // for "not accepted".
        EXPECT_EQ(dialog->result(), c.message ? 0 : int(QDialog::Accepted));
        EXPECT_EQ(core::Session().OperatorCode, QString::fromUtf8(c.code));
        EXPECT_EQ(core::Session().LoginName, QString::fromUtf8(c.loginName));
        if (!c.message) {
            // The session keeps the password as it was typed, not its hash. The screen lock later
            // opens with this value.
            EXPECT_EQ(core::Session().LoginPassword, QString::fromUtf8(c.password));
            EXPECT_EQ(core::Session().CurrentRQ, QDate::currentDate());
        }
    }
}

// Logs in an employee and then the administrator, to show that the employee's data comes from his
// row while the administrator has neither an ID nor menu rights of his own.
TEST_P(LoginTest, OperatorTakenOverWithRights)
{
    ScriptedResponder responder;
    auto dialog = openDialog();
    attempt(*dialog, "zhang", "Pw1");
    ASSERT_EQ(dialog->result(), int(QDialog::Accepted));
    // A reference to the live session, not a snapshot, so it is read only before the reset further
    // down.
    const core::SessionVars &s = core::Session();
    EXPECT_EQ(s.OperatorID, "01");
    EXPECT_EQ(s.OperatorName, "张三");
    EXPECT_EQ(s.OperatorDept, "01");
    EXPECT_EQ(s.MenuRights, "'采购入库'");
    EXPECT_EQ(s.AccountSetName, "分店账套");
    EXPECT_EQ(s.DatabaseKind, engine() == db::Engine::SQLite ? 0 : 1);
    // The progress label has run to its end once the login is through.
    EXPECT_EQ(dialog->lbMsg->text(), "100%");
    EXPECT_EQ(FormDM->DefaultIni->ReadString("Public", "LoginName"), "zhang");
    // The default passed here is false, so a true result can only come from a value that the login
    // wrote.
    EXPECT_TRUE(FormDM->DefaultIni->ReadBool("Public", "RememberUser", false));
    // The registry is closed with the dialog.
    EXPECT_FALSE(FormDM->ZTConnection);

    // A login as administrator leaves the rights lists as they are. Without this reset zhang's
    // '采购入库' would still stand in MenuRights and the check for an empty list would fail.
    core::ResetSession();
    auto admin = openDialog();
    attempt(*admin, "admin", "804");
    EXPECT_TRUE(core::Session().OperatorID.isEmpty());
    EXPECT_TRUE(core::Session().MenuRights.isEmpty());
    EXPECT_EQ(core::Session().OperatorName, "管理员");
}

// Three steps, each building on the settings and the database row that the one before left: the
// built-in fallback, a fallback from the settings file, and finally a stored hash that overrides
// both.
TEST_P(LoginTest, AdministratorPasswordAndFallbackSetting)
{
    ScriptedResponder responder;
    // With an empty AdminPassword the fallback is compared and nothing is written.
    auto first = openDialog();
    attempt(*first, "admin", "804");
    ASSERT_EQ(first->result(), int(QDialog::Accepted));
    EXPECT_EQ(text("select AdminPassword from GG_XTBL"), QString());

    // Written while no further login is under way; the next dialog has to compare with "123" and
    // no longer with "804".
    FormDM->DefaultIni->WriteString("Public", "AdminFallbackPassword", "123");
    EXPECT_EQ(FallbackAdminPassword(), "123");
    // One message for two attempts: "804" is now refused and "123" logs in on the same dialog.
    responder.expectMessage(kWrongPassword, Answer::Ok);
    auto second = openDialog();
    attempt(*second, "admin", "804");
    attempt(*second, "admin", "123");
    EXPECT_EQ(second->result(), int(QDialog::Accepted));

    // "123" was taken above, but two digits, four digits or letters are not accepted as a
    // fallback, and the function returns to "804" instead of failing.
    for (const char *bad : {"12", "abc", "1234"}) {
        FormDM->DefaultIni->WriteString("Public", "AdminFallbackPassword", bad);
        EXPECT_EQ(FallbackAdminPassword(), "804") << bad;
    }

    // A set administrator password replaces the fallback.
    main().execute("update GG_XTBL set AdminPassword=?", {sys::hashPassword("Adm9")});
    // The settings file still holds "1234" from the loop, so the fallback in force is "804". Its
    // refusal shows that a stored hash takes the fallback out of use.
    responder.expectMessage(kWrongPassword, Answer::Ok);
    auto third = openDialog();
    attempt(*third, "admin", "804");
    attempt(*third, "admin", "Adm9");
    EXPECT_EQ(third->result(), int(QDialog::Accepted));
}

// The limit is counted by the dialog: the first two misses show a message and leave it open, the
// third closes it.
TEST_P(LoginTest, ThirdWrongPasswordEndsWithoutMessage)
{
    ScriptedResponder responder;
    // Two messages are queued for three misses, since the third has to end the dialog without one.
    responder.expectMessage(kWrongPassword, Answer::Ok);
    responder.expectMessage(kWrongPassword, Answer::Ok);
    auto dialog = openDialog();
    attempt(*dialog, "zhang", "a");
    attempt(*dialog, "zhang", "b");
    EXPECT_EQ(dialog->FailCount, 2);
    attempt(*dialog, "zhang", "c");
    // The count is raised for the last miss as well, so 3 marks a dialog that gave up.
    EXPECT_EQ(dialog->FailCount, 3);
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    EXPECT_TRUE(core::Session().OperatorCode.isEmpty());

    // Two misses and then the right password log in.
    responder.expectMessage(kWrongPassword, Answer::Ok);
    // Again two misses, this time on a new dialog whose count starts from zero. They are made
    // under two different names, and the right password after them still logs in.
    responder.expectMessage(kWrongPassword, Answer::Ok);
    auto again = openDialog();
    attempt(*again, "zhang", "a");
    attempt(*again, "li", "b");
    attempt(*again, "zhang", "Pw1");
    EXPECT_EQ(again->result(), int(QDialog::Accepted));
}

// The suffix is the engine's digit followed by the 0-based position in the list. On SQLite the
// second set gives "01" and the first "00"; on the other engine they give "11" and "10".
TEST_P(LoginTest, DocNoSuffixIsKindThenPosition)
{
    ScriptedResponder responder;
    auto later = openDialog();
    EXPECT_EQ(later->ComboBox_ZT->currentIndex(), 1); // the Default row
    attempt(*later, "admin", "804");
    EXPECT_EQ(core::Session().DocNoSuffix, kindDigit() + "1");

    core::ResetSession();
    auto first = openDialog();
    first->ComboBox_ZT->setCurrentIndex(0);
    // The change handler is called by hand after the index is set, so the choice is taken over
    // before the login button is pressed.
    first->ComboBox_ZTChange();
    attempt(*first, "admin", "804");
    EXPECT_EQ(core::Session().DocNoSuffix, kindDigit() + "0");
    EXPECT_EQ(core::Session().AccountSetName, "演示账套");
}

// Checks that the log takes its operator from the session, by writing a line after a refused and
// an accepted attempt.
TEST_P(LoginTest, LogRowsCarryTheLoggedInOperator)
{
    ScriptedResponder responder;
    responder.expectMessage(kWrongPassword, Answer::Ok);
    auto dialog = openDialog();
    attempt(*dialog, "zhang", "bad");
    // A refused login leaves no trace in the operation log.
    EXPECT_EQ(main().scalar("select count(*) from GG_LOG").toInt(), 0);
    attempt(*dialog, "zhang", "Pw1");
    ASSERT_EQ(dialog->result(), int(QDialog::Accepted));
    // The dialog itself writes no line. This call stands in for the program's first entry, and the
    // end of the test confirms that its row is the only one.
    core::WriteSystemLog(QStringLiteral("进入[后台]"));
    QSqlQuery q = main().query("select BM, MC, CONTENT, COMPUTER_NAME, COMPUTER_IP from GG_LOG");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "001");
    EXPECT_EQ(q.value(1).toString(), "张三");
    EXPECT_EQ(q.value(2).toString(), "进入[后台]");
    EXPECT_EQ(q.value(3).toString(), core::Session().ComputerName);
    // Makes the comparison above mean something: two empty names would be equal too.
    EXPECT_FALSE(q.value(3).toString().isEmpty());
    EXPECT_EQ(q.value(4).toString(), core::Session().ComputerIP);
    EXPECT_FALSE(q.next());
}

// Follows the remembered logins in GG_DL over two dialogs: first the password is stored in sealed
// form, then it is offered again, and at last it is forgotten while the login stays in the list.
TEST_P(LoginTest, RememberedLoginsKeepNoClearPassword)
{
    ScriptedResponder responder;
    auto dialog = openDialog();
    // First run: the administrator is offered without a remembered password.
    ASSERT_EQ(dialog->DBLookupComboboxEh_LoginName->count(), 1);
    dialog->LoginNameSelected(0);
    EXPECT_EQ(dialog->DBLookupComboboxEh_LoginName->currentText(), "admin");
    EXPECT_TRUE(dialog->Edit_Password->text().isEmpty());
    EXPECT_FALSE(dialog->CheckBox_RememberPassword->isChecked());
    // JZMM tells whether the password is remembered, "T" or "F", and MM holds the sealed password.
    // With "F" the MM column is expected to be empty.
    EXPECT_EQ(registry().scalar("select JZMM from GG_DL where BM='0000'").toString(), "F");
    EXPECT_TRUE(registry().scalar("select MM from GG_DL where BM='0000'").toString().isEmpty());

    dialog->CheckBox_RememberPassword->setChecked(true);
    // The click handler is called as well, because setting the tick from code is not a click.
    dialog->RememberPasswordClick();
    attempt(*dialog, "zhang", "Pw1");
    ASSERT_EQ(dialog->result(), int(QDialog::Accepted));
    QSqlQuery row = registry().query("select MC, DLMC, MM, JZMM from GG_DL where BM='001'");
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), "张三");
    EXPECT_EQ(row.value(1).toString(), "zhang");
    // The stored text must not contain the typed password. That it can still be opened is shown by
    // the next dialog, which fills in "Pw1" from it.
    EXPECT_FALSE(row.value(2).toString().contains("Pw1"));
    EXPECT_EQ(row.value(3).toString(), "T");
    row.finish(); // an open read would pin this connection's snapshot

    // With the session emptied, what the next dialog offers can only come from the registry and
    // the settings file.
    core::ResetSession();
    auto next = openDialog();
    EXPECT_EQ(next->DBLookupComboboxEh_LoginName->currentText(), "zhang"); // [Public] LoginName
    ASSERT_EQ(next->DBLookupComboboxEh_LoginName->count(), 2);
    // The list entries carry the employee code as their data, so the row is found by "001" and not
    // by the visible name.
    const int index = next->DBLookupComboboxEh_LoginName->findData("001");
    next->LoginNameSelected(index);
    // openDialog emptied the field, so this password was put there by selecting the entry, which
    // opened the sealed MM.
    EXPECT_EQ(next->Edit_Password->text(), "Pw1");
    EXPECT_TRUE(next->CheckBox_RememberPassword->isChecked());
    // Unticking "记住用户" unticks "记住密码"; the next login forgets the password.
    next->CheckBox_RememberUser->setChecked(false);
    next->RememberUserClick();
    EXPECT_FALSE(next->CheckBox_RememberPassword->isChecked());
    // Only the user is ticked again, so the login is to be kept without its password. The button
    // is pressed directly, since the field still holds the "Pw1" filled in above.
    next->CheckBox_RememberUser->setChecked(true);
    next->btnLoginClick();
    ASSERT_EQ(next->result(), int(QDialog::Accepted));
    EXPECT_EQ(registry().scalar("select JZMM from GG_DL where BM='001'").toString(), "F");
    EXPECT_TRUE(registry().scalar("select MM from GG_DL where BM='001'").toString().isEmpty());
    // Forgetting the password empties two columns and deletes no row: the administrator and zhang
    // are both still listed.
    EXPECT_EQ(registry().scalar("select count(*) from GG_DL").toInt(), 2);
}

// The key only seals what is remembered: a damaged one costs the remembered passwords, never the login.
TEST_P(LoginTest, DamagedKeyWithRememberPasswordStillLogsIn)
{
    // A second remembered password, sealed while the key is still good. It lets the end of the
    // test show that the other employees' passwords are cleared too.
    registry().execute("insert into GG_DL (BM,MC,DLMC,MM,JZMM) values ('002','李四','li',?,'T')",
                       {sys::encryptSecret("x")});
    ScriptedResponder responder;
    auto dialog = openDialog();
    // Connected first: a server set's own login password is sealed under the same key.
    dialog->ConnectAccountSet();
    ASSERT_TRUE(dialog->Connected);
    QFile key(sys::secretKeyPath());
    // WriteOnly truncates the file, so the key is replaced as a whole by these few bytes.
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("damaged");
    key.close();
    dialog->CheckBox_RememberPassword->setChecked(true);
    dialog->RememberPasswordClick();
    responder.expectMessage("登录密码无法记住，已记住的登录密码都已清除！原因：安装密钥文件lumora.key已损坏",
                            Answer::Ok, MatchMode::Contains)
        .withIcon(ui::Icon::Warning);
    attempt(*dialog, "zhang", "Pw1");
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_EQ(core::Session().OperatorCode, "001");
    // The tick is taken off as well, in line with the message that nothing could be remembered.
    EXPECT_FALSE(dialog->CheckBox_RememberPassword->isChecked());
    EXPECT_EQ(registry().scalar("select DLMC from GG_DL where BM='001'").toString(), "zhang");
    // Covers all rows, including the one for 002 inserted at the start. coalesce lets a null MM
    // count as empty, since a null would otherwise drop out of the comparison.
    EXPECT_EQ(registry().scalar("select count(*) from GG_DL where coalesce(MM,'')<>'' or JZMM<>'F'").toInt(), 0);
}

// The operator is in once the password is right; a settings file that refuses the login's choices
// is reported and the login goes on.
TEST_P(LoginTest, UnwritableSettingsAfterACorrectPasswordStillLogIn)
{
    insert(QStringLiteral("BM_YG"), employee("005", "05", "钱七", "qian\nqi", "", "T"));
    // Two ways for the settings to refuse: the path itself cannot be written, or a single value
    // does not fit into a line-based file.
    struct Case
    {
        const char *what;
        const char *loginName;
        bool unwritableFile;
    } cases[] = {
        {"the file cannot be written", "zhang", true},
        {"the login name holds a line break", "qian\nqi", false},
    };
    // Read before the file is tampered with, since both the folder trick and the expected message
    // need the path.
    const QString iniPath = FormDM->DefaultIni->FileName();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        core::ResetSession();
        if (c.unwritableFile) {
            // The file has to go first, because a folder cannot be made under a name that is
            // taken. A folder cannot be opened as a file, whatever rights the user running the
            // tests has.
            QFile::remove(iniPath);
            ASSERT_TRUE(QDir().mkpath(iniPath)); // a folder in its place
        }
        ScriptedResponder responder;
        responder.expectMessage("登录设置没有保存到" + iniPath + "！原因：", Answer::Ok, MatchMode::Contains)
            .withIcon(ui::Icon::Warning);
        auto dialog = openDialog();
        // Filled in here rather than through attempt, so that the name can be checked before the
        // click: if the edit dropped the line break, the second case would test nothing.
        dialog->DBLookupComboboxEh_LoginName->setEditText(QString::fromUtf8(c.loginName));
        ASSERT_EQ(dialog->DBLookupComboboxEh_LoginName->currentText(), QString::fromUtf8(c.loginName));
        dialog->Edit_Password->setText(c.unwritableFile ? "Pw1" : "");
        dialog->btnLoginClick();
        EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
        EXPECT_FALSE(core::Session().OperatorCode.isEmpty());
        // Clears the path for the next case, which has to fail because of its line break and not
        // because of a leftover folder.
        if (c.unwritableFile)
            ASSERT_TRUE(QDir(iniPath).removeRecursively());
    }
}

// The same button is pressed twice, answered first with No and then with Yes, so the one
// remembered row is seen to survive the first answer and to go with the second.
TEST_P(LoginTest, ClearListAskedAndKeptOnNo)
{
    ScriptedResponder responder;
    auto dialog = openDialog();
    responder.expectMessage("您确信要清空[登录名称]列表吗?", Answer::No)
        .withCaption("提示：")
        .withButtons(ui::Buttons::YesNo);
    dialog->btnClearListClick();
    EXPECT_EQ(registry().scalar("select count(*) from GG_DL").toInt(), 1);
    responder.expectMessage("您确信要清空[登录名称]列表吗?", Answer::Yes);
    dialog->btnClearListClick();
    EXPECT_EQ(registry().scalar("select count(*) from GG_DL").toInt(), 0);
    // The open dialog's list is emptied together with the table, without the dialog being opened
    // again.
    EXPECT_EQ(dialog->DBLookupComboboxEh_LoginName->count(), 0);
}

// The remembered login is written before the operator is taken over. With GG_DL dropped after the
// dialog has opened, that write fails and neither the session nor the settings file may show a
// trace of zhang.
TEST_P(LoginTest, DatabaseErrorDuringCheckLogsNobodyIn)
{
    ScriptedResponder responder;
    auto dialog = openDialog();
    // The remembered-login write fails: the attempt ends and nothing is taken over.
    registry().execute("drop table GG_DL");
    // The wording is the engine's own, so the test relies just on the table name being in it.
    responder.expectMessage("GG_DL", Answer::Ok, MatchMode::Contains);
    attempt(*dialog, "zhang", "Pw1");
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(core::Session().OperatorCode.isEmpty());
    EXPECT_TRUE(core::Session().DocNoSuffix.isEmpty());
    EXPECT_TRUE(FormDM->DefaultIni->ReadString("Public", "LoginName").isEmpty());
}

// Breaks the preselected set in one way after another and opens a new dialog for each. Whatever
// the cause, Connected stays false and the operator check is not passed, although name and
// password are right.
TEST_P(LoginTest, ConnectionProblemsLeaveTheDialogUnconnected)
{
    ScriptedResponder responder;
    // DBType=0 makes the row a file set whichever engine the test runs on. The name "missing" is
    // expected to lead to DATA/missing.db in the program folder.
    registry().execute("update GG_ZT set DBType=0, DBName1='missing' where XH=2");
    responder.expectMessage("当前所选账套配置的数据库文件[" + programFolder() + "/DATA/missing.db]不存在！",
                            Answer::Ok, MatchMode::Contains)
        .withCaption("提示：");
    auto dialog = openDialog();
    attempt(*dialog, "admin", "804");
    EXPECT_FALSE(dialog->Connected);
    EXPECT_EQ(dialog->result(), 0);

    registry().execute("update GG_ZT set DBName1='' where XH=2");
    responder.expectMessage("当前所选账套没有配置数据库文件！", Answer::Ok, MatchMode::Contains);
    auto empty = openDialog();
    attempt(*empty, "admin", "804");
    EXPECT_FALSE(empty->Connected);

    // A server set whose stored password was sealed elsewhere cannot connect.
    registry().execute("update GG_ZT set DBType=1, DBName2='x', ServerName='127.0.0.1', UserID='u', "
                       "UserPass='S1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' where XH=2");
    responder.expectMessage("数据库连接失败！原因：", Answer::Ok, MatchMode::Contains);
    auto sealed = openDialog();
    attempt(*sealed, "admin", "804");
    EXPECT_FALSE(sealed->Connected);
    // The progress label reaches its end after a failed connection too.
    EXPECT_EQ(sealed->lbMsg->text(), "100%");

    // A file that is no database fails while the busy cursor shows; the cursor goes with it.
    ASSERT_TRUE(QDir().mkpath(programFolder() + "/DATA"));
    // The file exists, so the check for a missing file lets it through. Its 4096 bytes of "x" lack
    // the header of an SQLite file, and the failure comes only from the database library.
    QFile junk(programFolder() + "/DATA/junk.db");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    registry().execute("update GG_ZT set DBType=0, DBName1='junk' where XH=2");
    responder.expectMessage("数据库连接失败！原因：", Answer::Ok, MatchMode::Contains);
    auto garbled = openDialog();
    attempt(*garbled, "admin", "804");
    EXPECT_FALSE(garbled->Connected);
    // Qt returns null here only when no override cursor is left, so a busy cursor set without its
    // restore would be caught.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // No account set chosen: nothing happens.
    auto none = openDialog();
    // Index -1 means no selection. No message is queued for this part, as the attempt has to end
    // quietly.
    none->ComboBox_ZT->setCurrentIndex(-1);
    none->ComboBox_ZTChange();
    attempt(*none, "admin", "804");
    EXPECT_FALSE(none->Connected);
}

// The table of account sets is dropped before the dialog opens. The dialog must still come up,
// with its help unfolded, an empty list and the clear button disabled.
TEST_P(LoginTest, UnreadableRegistryOpensWithHelpAndNoList)
{
    registry().execute("drop table GG_ZT");
    ScriptedResponder responder;
    responder.expectMessage("读取账套配置信息失败！原因：", Answer::Ok, MatchMode::Contains)
        .withCaption("提示：");
    auto dialog = openDialog();
    EXPECT_FALSE(dialog->RegistryOpen());
    EXPECT_TRUE(dialog->HelpShown());
    EXPECT_EQ(dialog->ComboBox_ZT->count(), 0);
    EXPECT_FALSE(dialog->btnClearList->isEnabled());
    dialog->btnClearListClick(); // asks nothing
    // With the registry not open, both buttons are pressed without a message or a dialog being
    // queued for them.
    dialog->btnAccountSetsClick();
}

// Rebuilds GG_ZT without LineNo and ZTType and expects opening the dialog to add both and to fill
// them for the row that is already there.
TEST_P(LoginTest, OlderRegistryGetsItsColumnsAndRowsFilled)
{
    registry().execute("drop table GG_ZT");
    registry().execute("create table GG_ZT (XH int, MC varchar(30), RQ datetime, DBType int, TimeOut int, "
                       "\"Default\" int, DBName1 varchar(200), DBName2 varchar(200), ServerName varchar(50), "
                       "UserID varchar(50), UserPass varchar(200))");
    registry().execute("insert into GG_ZT (XH, MC, RQ, DBType, \"Default\", DBName1) values (1, 'A', '2009-01-01 00:00:00', 0, 1, 'a')");
    ScriptedResponder responder;
    auto dialog = openDialog();
    EXPECT_EQ(registry().scalar("select LineNo from GG_ZT").toInt(), 1);
    EXPECT_EQ(registry().scalar("select ZTType from GG_ZT").toInt(), 0);
    // The row was dated 2009, so a year of 2011 or later shows that opening the dialog replaced
    // the old date.
    EXPECT_GE(registry().scalar("select RQ from GG_ZT").toDateTime().date().year(), 2011);
    // The insert leaves TimeOut null, and the dialog then works with 15 seconds.
    EXPECT_EQ(dialog->TimeOutSeconds, 15);
}

TEST_P(LoginTest, HelpPanelAndCounterCaption)
{
    ScriptedResponder responder;
    // Set before the dialog is opened, because the caption checked next is built from it.
    core::Session().ProgramTitle = "Lumora";
    auto dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), "Lumora Ver20.0609");
    EXPECT_FALSE(dialog->HelpShown());
    EXPECT_EQ(dialog->btnHelp->text(), "帮助 >>");
    dialog->btnHelpClick();
    EXPECT_TRUE(dialog->HelpShown());
    // The arrows on the button turn with the panel: ">>" while it is folded, "<<" while it is
    // open.
    EXPECT_EQ(dialog->btnHelp->text(), "帮助 <<");
    // The hint names the administrator's login but no password.
    const QString help = dialog->Panel_Bottom->findChild<QLabel *>()->text();
    EXPECT_TRUE(help.contains("admin"));
    EXPECT_FALSE(help.contains(FallbackAdminPassword()));

    // CreateForCounter hands back a bare pointer, and the unique_ptr takes over deleting it.
    std::unique_ptr<TFormLogin> counter(TFormLogin::CreateForCounter());
    EXPECT_EQ(counter->windowTitle(), "Lumora-前台销售 Ver20.0609");
    // No account-set manager registered yet: its button is unavailable.
    EXPECT_FALSE(counter->btnAccountSets->isEnabled());
}

// Tries three keys from three fields, nine combinations in all, and then Enter from the first
// field.
TEST_P(LoginTest, FunctionKeysFocusTheirFieldsFromAnywhere)
{
    auto dialog = openDialog();
    dialog->show();
    // hasFocus is true only inside the active window, so the dialog has to be shown and activated,
    // and the events for that have to be handled first.
    dialog->activateWindow();
    QApplication::processEvents();
    QWidget *const fields[] = {dialog->ComboBox_ZT, dialog->DBLookupComboboxEh_LoginName, dialog->Edit_Password};
    const Qt::Key keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3};
    for (QWidget *from : fields) {
        for (int k = 0; k < 3; ++k) {
            from->setFocus();
            QApplication::processEvents();
            ASSERT_TRUE(from->hasFocus());
            // The key is sent to the widget that holds the focus, as a real key press would be.
            // The dialog has to pick it up from there, even though an edit or a combo box sees it
            // first.
            QWidget *target = QApplication::focusWidget();
            QKeyEvent press(QEvent::KeyPress, keys[k], Qt::NoModifier);
            EXPECT_TRUE(QApplication::sendEvent(target, &press));
            QApplication::processEvents();
            EXPECT_TRUE(fields[k]->hasFocus()) << "F" << k + 1 << " from " << from->objectName().toStdString();
        }
    }
    // Enter goes on to the next field instead of logging in.
    dialog->ComboBox_ZT->setFocus();
    QApplication::processEvents();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->DBLookupComboboxEh_LoginName->hasFocus());
    // A result of 0 alone would not rule out a refused login, but no responder is set up in this
    // test, so no message is expected either.
    EXPECT_EQ(dialog->result(), 0);
}

// Uses real key events instead of the click handler, since the point is what Enter does in the
// password field.
TEST_P(LoginTest, EnterAfterThePasswordLogsIn)
{
    auto dialog = openDialog();
    dialog->show();
    dialog->activateWindow();
    dialog->DBLookupComboboxEh_LoginName->setEditText("zhang");
    dialog->Edit_Password->setFocus();
    QApplication::processEvents();
    {
        // A wrong password says so and leaves the focus in the password, never on 清空列表.
        ScriptedResponder responder;
        responder.expectMessage(kWrongPassword, Answer::Ok);
        QTest::keyClicks(dialog->Edit_Password, "Pw");
        QTest::keyClick(dialog->Edit_Password, Qt::Key_Return);
        EXPECT_EQ(dialog->result(), 0);
        // The focus has to stay, because another Enter would otherwise press whichever button had
        // received it.
        EXPECT_TRUE(dialog->Edit_Password->hasFocus());
    }
    ScriptedResponder responder;
    dialog->Edit_Password->clear();
    QTest::keyClicks(dialog->Edit_Password, "Pw1");
    // The main key sends Key_Return and the keypad sends Key_Enter with its own modifier. The
    // first attempt used one, this one uses the other.
    QTest::keyClick(dialog->Edit_Password, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_EQ(core::Session().OperatorCode, "001");
}

// The rule depends on the login name: "sa" gets the password itself, while a name ending in "_md5"
// gets the MD5 of it in hex. For "pw" that means "pw" and md5Hex("pw").
TEST(ServerLoginPasswordTest, DerivedFromTheSealedPassword)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("LUMORA_HOME");
    // Points the program's home at a temporary folder, so the sealing works with a key of its own
    // and leaves an installed one alone.
    qputenv("LUMORA_HOME", QFile::encodeName(home.path()));
    const QString sealed = sys::encryptSecret("pw");
    QString password;
    ASSERT_TRUE(ServerLoginPassword("sa", sealed, password));
    EXPECT_EQ(password, "pw");
    ASSERT_TRUE(ServerLoginPassword("user_md5", sealed, password));
    EXPECT_EQ(password, core::md5Hex("pw"));
    ASSERT_TRUE(ServerLoginPassword("a_com", sealed, password));
    EXPECT_EQ(password, "pw"); // no prefix configured
    // The variable still holds "pw" from the call above, so the check that follows shows that it
    // is emptied and not merely left alone.
    ASSERT_TRUE(ServerLoginPassword("sa", QString(), password));
    EXPECT_TRUE(password.isEmpty());
    // A password that is not in sealed form is refused instead of being passed on as it stands.
    EXPECT_FALSE(ServerLoginPassword("sa", "pw", password));
    qputenv("LUMORA_HOME", saved);
}

// TEST_P cases run only through an instantiation, here with the engine as the parameter. The plain
// TEST above does not depend on it.
LUMORA_INSTANTIATE_ENGINES(LoginTest);

} // namespace
} // namespace lumora::shell
