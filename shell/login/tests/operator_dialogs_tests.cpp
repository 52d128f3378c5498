// The operator's dialogs: the one operator check as the login, the re-login and the switch run it,
// the switch's results, the password change and the screen lock.
#include "shell/login/change_account_set.h"
#include "shell/login/change_password.h"
#include "shell/main/commands.h"
#include "shell/login/lock_screen.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/navigator.h"
#include "shell/login/relogin.h"
#include "shell/main/startup.h"

#include "core/forms/form_frame.h"
#include "platform/sys/secrets.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

namespace lumora::shell {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

// Also picks the caption in the table of the operator check: this text comes under "提示", the other
// refusals under "提示：".
const char kWrongPassword[] = "[登录密码]不正确,请重新填写!";

// Common start for the dialog tests and, by inheritance, for the main window tests: two account
// sets on one database, four employees, and a counter in place of the program's end.
class OperatorDialogsTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Two registry rows on the same database; the second is preselected.
        registerAccountSet(1, QStringLiteral("总部账套"), 0, 0);
        registerAccountSet(2, QStringLiteral("分店账套"), 1, 0);
        // Besides his menu rights he is given 'SEE_CB', which the re-login test needs to see a
        // flag follow the new operator.
        employee("001", "01", "张三", "zhang", sys::hashPassword("Pw1"), "T", "'SEE_CB'");
        employee("002", "02", "李四", "li", "", "T");
        employee("003", "03", "王五", "wang", sys::hashPassword("x"), "F");
        // A password from before hashing is still compared as it was typed.
        employee("005", "05", "钱七", "qian", "Clear7", "T");
        core::Session().ComputerName = QStringLiteral("PC1");
        // From here on the end of the program is counted instead of carried out, so a test can go
        // past that point and look at what is left.
        SetProgramEndForTests([this] { ++programEnds; });
    }

    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it has to be removed before the fixture is
        // destroyed.
        SetProgramEndForTests(nullptr);
        CoreTest::TearDown();
    }

    // otherRights lands in QX_QT, apart from the menu rights in QX_CD. The latter are the same for
    // all four employees, so 'CG_RKD' in the session means that an employee's row was read.
    void employee(const char *bm, const char *id, const char *mc, const char *dlmc, const QString &mm,
                  const char *enabled, const char *otherRights = "")
    {
        insert(QStringLiteral("BM_YG"), {{"BM", bm},
                                         {"ID", id},
                                         {"MC", QString::fromUtf8(mc)},
                                         {"BMBM", "01"},
                                         {"DLMC", dlmc},
                                         {"MM", mm},
                                         {"QY_FLAG", enabled},
                                         {"QX_CD", QStringLiteral("'CG_RKD'")},
                                         {"QX_QT", otherRights}});
    }

    // Someone other than every employee of the set is logged in.
    static void previousOperator()
    {
        // Starts from an empty session and then fills in values that no employee of the set has.
        // If "X01", "prev" and "old" are still there after an attempt, the attempt changed
        // nothing.
        core::ResetSession();
        core::SessionVars &s = core::Session();
        s.OperatorCode = QStringLiteral("X01");
        s.OperatorName = QStringLiteral("前任");
        s.LoginName = QStringLiteral("prev");
        s.LoginPassword = QStringLiteral("old");
        s.MenuRights = QStringLiteral("'XT_QX'");
        // Has to be set once more, because the reset above also covers what SetUp stored.
        s.ComputerName = QStringLiteral("PC1");
    }

    // The login puts this digit first in DocNoSuffix, the account set switch puts it last.
    QString kindDigit() const { return engine() == db::Engine::SQLite ? "0" : "1"; }

    // Gives each log row as "BM/MC/CONTENT". Sorting by ID after SJ keeps rows with the same SJ in
    // a fixed order, which matters for two lines written right after each other.
    QStringList logLines()
    {
        QStringList lines;
        QSqlQuery q = conn().query("select BM, MC, CONTENT from GG_LOG order by SJ, ID");
        while (q.next())
            lines << q.value(0).toString() + "/" + q.value(1).toString() + "/" + q.value(2).toString();
        return lines;
    }

    // GoogleTest builds a new fixture object for each test, so the count starts at zero each time.
    int programEnds = 0;
};

// One way of running the check: fill the dialog's name and password, press its login button,
// and say whether it accepted.
struct Way
{
    const char *dialog;
    // Returns the dialog's result. The dialog lives only inside the call, so its count of wrong
    // passwords starts anew with each attempt and the refused rows of the table never add up to
    // the limit.
    std::function<int(const QString &name, const QString &password)> attempt;
};

// Runs twelve cases through three dialogs, 36 attempts in all, with one set of expectations. A
// rule changed for just one of the dialogs fails here.
TEST_P(OperatorDialogsTest, OneOperatorCheckForLoginReLoginAndSwitch)
{
    const Way ways[] = {
        {"login",
         [](const QString &name, const QString &password) {
             TFormLogin dialog;
             dialog.DBLookupComboboxEh_LoginName->setEditText(name);
             dialog.Edit_Password->setText(password);
             dialog.btnLoginClick();
             return dialog.result();
         }},
        {"re-login",
         [](const QString &name, const QString &password) {
             TFormReLogin dialog;
             dialog.Edit_LoginName->setText(name);
             dialog.Edit_Password->setText(password);
             dialog.BitBtn1Click();
             return dialog.result();
         }},
        {"switch",
         [](const QString &name, const QString &password) {
             TFormChangeZT dialog;
             // The switch opens with the current login already filled in, so both fields are
             // overwritten. The account set stays the preselected one.
             dialog.Edit_LoginName->setText(name);
             dialog.Edit_Password->setText(password);
             dialog.btnLoginClick();
             return dialog.result();
         }},
    };
    // The last two fields hold what a passed check leaves in the session. For a refused row they
    // are not used, as the previous operator's values are expected instead.
    struct Case
    {
        const char *name;
        const char *password;
        const char *message; // nullptr: passed
        const char *code;
        const char *loginName;
    } cases[] = {
        {"ADMIN", "804", nullptr, "0000", "admin"},
        {"Admin", "805", kWrongPassword, "", ""},
        {"zhang", "Pw1", nullptr, "001", "zhang"},
        {"001", "Pw1", nullptr, "001", "001"},
        {"zhang", "pw1", kWrongPassword, "", ""},
        {"li", "", nullptr, "002", "li"},
        {"li", "x", kWrongPassword, "", ""},
        {"qian", "Clear7", nullptr, "005", "qian"},
        {"qian", "clear7", kWrongPassword, "", ""},
        {"wang", "x", "员工[王五]已停止使用!", "", ""},
        {"nobody", "x", "[登录名称]不存在,请重新填写!", "", ""},
        {" ", "x", "请先填写[登录名称]！", "", ""},
    };
    for (const Way &way : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(way.dialog) + " " + c.name + "/" + c.password);
            // Puts the same foreign operator in place before each attempt, so that a refusal can
            // be told from a takeover.
            previousOperator();
            ScriptedResponder responder;
            if (c.message)
                responder.expectMessage(QString::fromUtf8(c.message), Answer::Ok)
                    .withCaption(QString::fromUtf8(c.message) == kWrongPassword ? "提示" : "提示：")
                    .withIcon(ui::Icon::Warning);
            const int result = way.attempt(QString::fromUtf8(c.name), QString::fromUtf8(c.password));
            const core::SessionVars &s = core::Session();
            EXPECT_EQ(result, c.message ? 0 : int(QDialog::Accepted));
            // For a refusal the previous operator has to be there in full: code, login name and
            // password. A takeover broken off halfway would show in one of the three.
            EXPECT_EQ(s.OperatorCode, c.message ? QString("X01") : QString::fromUtf8(c.code));
            EXPECT_EQ(s.LoginName, c.message ? QString("prev") : QString::fromUtf8(c.loginName));
            EXPECT_EQ(s.LoginPassword, c.message ? QString("old") : QString::fromUtf8(c.password));
            if (!c.message && QString::fromUtf8(c.code) == "0000") {
                EXPECT_TRUE(s.OperatorID.isEmpty());
                EXPECT_TRUE(s.OperatorDept.isEmpty());
                EXPECT_EQ(s.OperatorName, "管理员");
                // The administrator passes every right check: his rights lists are left alone.
                EXPECT_EQ(s.MenuRights, "'XT_QX'");
            } else if (!c.message) {
                // In this fixture the ID is the last two digits of the code: "001" goes with "01"
                // and "005" with "05".
                EXPECT_EQ(s.OperatorID, QString::fromUtf8(c.code).right(2));
                EXPECT_EQ(s.OperatorDept, "01");
                EXPECT_EQ(s.MenuRights, "'CG_RKD'");
            }
        }
    }
    // The fallback is compared, never written.
    EXPECT_TRUE(conn().scalar("select AdminPassword from GG_XTBL").toString().isEmpty());
}

// Covers what follows a passed check in the re-login: the two log lines and the special-right
// flags.
TEST_P(OperatorDialogsTest, ReLoginLogsBothOperatorsAndTakesTheNewOnesFlags)
{
    previousOperator();
    ScriptedResponder responder;
    TFormReLogin dialog;
    dialog.Edit_LoginName->setText("zhang");
    dialog.Edit_Password->setText("Pw1");
    dialog.BitBtn1Click();
    ASSERT_EQ(dialog.result(), int(QDialog::Accepted));
    // The order matters. The leaving line has to be written while X01 is still the operator and
    // the entering line after zhang has taken over, because a log line carries the operator of the
    // session.
    EXPECT_EQ(logLines(), QStringList({"X01/前任/退出[后台]", "001/张三/进入[后台]"}));
    EXPECT_FALSE(core::Settings().CostHidden); // his 'SEE_CB'
    // 'SEE_CB' is the only other right he has, so these two restrictions are in force for him.
    EXPECT_TRUE(core::Settings().MembersRestricted);
    EXPECT_TRUE(core::Settings().BillDateLocked);
    // The re-login neither reloads the settings nor changes the station part.
    EXPECT_TRUE(core::Session().DocNoSuffix.isEmpty());
}

// The re-login has the same limit as the login, but here somebody is already in, and he has to
// stay.
TEST_P(OperatorDialogsTest, ThirdWrongPasswordCancelsTheReLoginSilently)
{
    previousOperator();
    ScriptedResponder responder;
    responder.expectMessage(kWrongPassword, Answer::Ok);
    responder.expectMessage(kWrongPassword, Answer::Ok);
    TFormReLogin dialog;
    dialog.Edit_LoginName->setText("zhang");
    // Three wrong passwords against two queued messages: the last miss rejects the dialog without
    // saying anything.
    for (const char *wrong : {"a", "b", "c"}) {
        dialog.Edit_Password->setText(wrong);
        dialog.BitBtn1Click();
    }
    EXPECT_EQ(dialog.FailCount, 3);
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    EXPECT_EQ(core::Session().OperatorCode, "X01");
    // A refused re-login writes neither of the two lines, so the log does not show the old
    // operator as having left.
    EXPECT_TRUE(logLines().isEmpty());
}

// The employee table is dropped, so the check itself breaks down instead of refusing the operator.
TEST_P(OperatorDialogsTest, ADatabaseErrorDuringTheReLoginLeavesTheOperator)
{
    previousOperator();
    ScriptedResponder responder;
    main().execute("drop table BM_YG");
    TFormReLogin dialog;
    dialog.Edit_LoginName->setText("li");
    responder.expectMessage("", Answer::Ok, MatchMode::Contains).withCaption("提示：").withIcon(ui::Icon::Warning);
    dialog.BitBtn1Click();
    EXPECT_EQ(dialog.result(), 0);
    // A database error is not a wrong password and must not use up one of the attempts.
    EXPECT_EQ(dialog.FailCount, 0);
    EXPECT_EQ(core::Session().OperatorCode, "X01");
    EXPECT_TRUE(logLines().isEmpty());
}

// SwitchResult has three values in this test: 0 when the dialog is left without an attempt, 1 when
// a switch was tried and failed, 2 when it went through.
TEST_P(OperatorDialogsTest, SwitchResultAndTheReversedStationPart)
{
    previousOperator();
    // Replaces the invented login with a valid one. The dialogs below open with it filled in, so
    // pressing the login button is enough.
    core::Session().LoginName = "zhang";
    core::Session().LoginPassword = "Pw1";
    ScriptedResponder responder;
    {
        // Opened with the current login; leaving without pressing the login button is 0.
        TFormChangeZT dialog;
        EXPECT_EQ(dialog.Edit_LoginName->text(), "zhang");
        EXPECT_EQ(dialog.Edit_Password->text(), "Pw1");
        EXPECT_EQ(dialog.ComboBox_ZT->currentText(), "分店账套");
        dialog.btnExitClick();
        EXPECT_EQ(dialog.SwitchResult, 0);
    }
    // The registry is closed with the dialog.
    EXPECT_FALSE(core::FormDM->ZTConnection);

    struct Case
    {
        int index;
        // The first digit of the suffix after a switch, which is the position counted from 1.
        const char *suffix;
    } cases[] = {{0, "1"}, {1, "2"}};
    for (const Case &c : cases) {
        TFormChangeZT dialog;
        dialog.ComboBox_ZT->setCurrentIndex(c.index);
        dialog.ComboBox_ZTChange();
        dialog.btnLoginClick();
        EXPECT_EQ(dialog.SwitchResult, 2);
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        // Position first, then the engine's digit. On SQLite the first set gives "10" and the
        // second "20", where the login to the same sets gives "00" and "01".
        EXPECT_EQ(core::Session().DocNoSuffix, QString::fromLatin1(c.suffix) + kindDigit());
        EXPECT_EQ(core::Session().AccountSetName, dialog.ComboBox_ZT->currentText());
        EXPECT_EQ(dialog.lbMsg->text(), "100%");
        // No log line of its own.
        EXPECT_TRUE(logLines().isEmpty());
    }
    // The login to the same sets gives the kind first and the 0-based position.
    for (const Case &c : cases) {
        // Clears the suffix the switch left behind, so the value checked below is the login's own.
        core::ResetSession();
        TFormLogin login;
        login.ComboBox_ZT->setCurrentIndex(c.index);
        login.ComboBox_ZTChange();
        login.DBLookupComboboxEh_LoginName->setEditText("zhang");
        login.Edit_Password->setText("Pw1");
        login.btnLoginClick();
        ASSERT_EQ(login.result(), int(QDialog::Accepted));
        EXPECT_EQ(core::Session().DocNoSuffix, kindDigit() + QString::number(c.index));
    }

    // A set whose file is missing: tried, not switched, the message in full.
    registry().execute("update GG_ZT set DBType=0, DBName1='missing' where XH=1");
    // The logins above left zhang and his password in the session, so this dialog is filled in as
    // well and the missing file is all that stands in the way.
    TFormChangeZT failed;
    failed.ComboBox_ZT->setCurrentIndex(0);
    failed.ComboBox_ZTChange();
    // Compared as a whole, unlike in the login's tests, because the advice after the first
    // sentence is part of what is checked here.
    responder.expectMessage("当前所选账套配置的数据库文件[" + programFolder()
                                + "/DATA/missing.db]不存在！\n\n请在当前窗口中点击[账套]按钮，在弹出的[账套管理]窗口中"
                                  "选中当前账套，然后点击[浏览]按钮选择。",
                            Answer::Ok)
        .withCaption("提示：");
    failed.btnLoginClick();
    // The attempt counts even though no connection came about: 1 tells the caller that a switch
    // was tried, while the dialog itself stays open with result 0.
    EXPECT_EQ(failed.SwitchResult, 1);
    EXPECT_FALSE(failed.Connected);
    EXPECT_EQ(failed.result(), 0);
}

// Differs from the login and the re-login, which give up at the third miss. Here three misses show
// a message each and the fourth ends the program.
TEST_P(OperatorDialogsTest, TheSwitchEndsTheProgramAtTheFourthWrongPassword)
{
    previousOperator();
    ScriptedResponder responder;
    for (int i = 0; i < 3; ++i)
        responder.expectMessage(kWrongPassword, Answer::Ok).withCaption("提示");
    // Declared outside the block, because it is read after the dialog is gone. OnFreed copies the
    // outcome into it.
    AccountSetSwitch left;
    {
        TFormChangeZT dialog;
        dialog.OnFreed = [&left](const AccountSetSwitch &outcome) { left = outcome; };
        dialog.Edit_LoginName->setText("zhang");
        for (int i = 0; i < 3; ++i) {
            dialog.Edit_Password->setText("wrong");
            dialog.btnLoginClick();
            // After the third miss the dialog is still open, where the other two dialogs would
            // have closed.
            EXPECT_EQ(dialog.result(), 0);
        }
        EXPECT_EQ(programEnds, 0);
        // The fourth press. No message is queued for it, and the count of program ends has to go
        // from 0 to 1.
        dialog.btnLoginClick();
        EXPECT_EQ(programEnds, 1);
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    }
    // The caller gets "tried and failed" together with the mark that the program was ended, so it
    // can tell this from a mere failed connection.
    EXPECT_EQ(left.SwitchResult, 1);
    EXPECT_TRUE(left.ProgramEnded);
    EXPECT_EQ(core::Session().OperatorCode, "X01");
}

// Follows one password through the places that hold it: the employee's row, the session, the
// remembered login and the screen lock.
TEST_P(OperatorDialogsTest, PasswordChangeStoresAHashAndTheLockOpensWithTheNewPassword)
{
    loginAs("001", "01", "张三", "zhang");
    // The session and the hash in the employee's row now stand for the same password, as they
    // would after a real login.
    core::Session().LoginPassword = "Pw1";
    // His remembered login keeps the password sealed; another's is left alone.
    registry().execute("insert into GG_DL (BM,MC,DLMC,MM,JZMM) values ('001','张三','zhang',?,'T')",
                       {sys::encryptSecret("Pw1")});
    registry().execute("insert into GG_DL (BM,MC,DLMC,MM,JZMM) values ('002','李四','li',?,'T')",
                       {sys::encryptSecret("other")});
    ScriptedResponder responder;
    TFormChangePass dialog;
    EXPECT_EQ(dialog.windowTitle(), "登录密码修改 - 张三");
    struct Case
    {
        // The three entries in the order of the dialog's fields, followed by the message that
        // refuses them.
        const char *old, *fresh, *verify, *message;
    } refused[] = {
        {"pw1", "New2", "New2", "[原密码]错，请重新填写！"},
        {"Pw1", "", "", "[新密码]还没有填写呢！"},
        {"Pw1", "New2", "New3", "[新密码]与[验证密码]不一致！，请重新填写！"},
    };
    // The stored text is read before the first refusal, so each refused change can be compared
    // with it character by character.
    const QString before = conn().scalar("select MM from BM_YG where BM='001'").toString();
    // Each row has one fault: "pw1" differs from the old password only in case, the second has no
    // new password, and in the third "New2" and "New3" do not match.
    for (const Case &c : refused) {
        SCOPED_TRACE(c.message);
        dialog.Edit_Old->setText(c.old);
        dialog.Edit_New->setText(c.fresh);
        dialog.Edit_Verify->setText(c.verify);
        responder.expectMessage(QString::fromUtf8(c.message), Answer::Ok).withCaption("提示：").withIcon(ui::Icon::Warning);
        dialog.BitBtn1Click();
        EXPECT_EQ(conn().scalar("select MM from BM_YG where BM='001'").toString(), before);
    }
    dialog.Edit_Old->setText("Pw1");
    dialog.Edit_New->setText("New2");
    dialog.Edit_Verify->setText("New2");
    responder.expectMessage("密码更改成功！", Answer::Ok).withCaption("提示：");
    dialog.BitBtn1Click();
    EXPECT_EQ(dialog.result(), 0); // it stays open
    const QString stored = conn().scalar("select MM from BM_YG where BM='001'").toString();
    // The row must hold a hash and not the typed text, and the hash must fit the new password.
    EXPECT_TRUE(sys::isPasswordHash(stored));
    EXPECT_TRUE(sys::verifyPassword("New2", stored));
    // The session has to follow at once, since the lock compares with it. Otherwise the lock would
    // go on asking for the old password until the next login.
    EXPECT_EQ(core::Session().LoginPassword, "New2");
    QString remembered, other;
    // The remembered password is sealed anew, while the row of 002 still opens to "other". The
    // update has to be limited to the operator's own row.
    ASSERT_TRUE(sys::decryptSecret(registry().scalar("select MM from GG_DL where BM='001'").toString(), remembered));
    ASSERT_TRUE(sys::decryptSecret(registry().scalar("select MM from GG_DL where BM='002'").toString(), other));
    EXPECT_EQ(remembered, "New2");
    EXPECT_EQ(other, "other");
    // Pressed again with the same fields, the old password is now the wrong one.
    responder.expectMessage("[原密码]错，请重新填写！", Answer::Ok);
    // The fields still hold "Pw1" and "New2". The refusal shows that the old password is compared
    // with the changed one, not with the one known when the dialog was opened.
    dialog.BitBtn1Click();

    // The lock opens with the new password only.
    TFormLockScreen lock;
    lock.Edit_Password->setText("Pw1");
    responder.expectMessage("密码错,请重新填写！", Answer::Ok).withCaption("提示：");
    // The wrong password leaves the lock standing with result 0, and the same lock then accepts
    // "New2".
    lock.BitBtn1Click();
    EXPECT_EQ(lock.result(), 0);
    lock.Edit_Password->setText("New2");
    lock.BitBtn1Click();
    EXPECT_EQ(lock.result(), int(QDialog::Accepted));
}

// The administrator has no employee row; his password lives in GG_XTBL. As long as none is stored
// there, "804" counts as his old password.
TEST_P(OperatorDialogsTest, TheAdministratorsPasswordChangeReplacesTheFallback)
{
    loginAsAdmin();
    ScriptedResponder responder;
    TFormChangePass dialog;
    dialog.Edit_Old->setText("804");
    dialog.Edit_New->setText("A9");
    dialog.Edit_Verify->setText("A9");
    responder.expectMessage("密码更改成功！", Answer::Ok);
    dialog.BitBtn1Click();
    const QString stored = conn().scalar("select AdminPassword from GG_XTBL").toString();
    EXPECT_TRUE(sys::isPasswordHash(stored));
    EXPECT_TRUE(sys::verifyPassword("A9", stored));
    // The fallback opens no more.
    previousOperator();
    // One message for two attempts: "804" is refused, then "A9" passes on the same dialog.
    responder.expectMessage(kWrongPassword, Answer::Ok);
    TFormReLogin relogin;
    relogin.Edit_LoginName->setText("admin");
    relogin.Edit_Password->setText("804");
    relogin.BitBtn1Click();
    relogin.Edit_Password->setText("A9");
    relogin.BitBtn1Click();
    EXPECT_EQ(relogin.result(), int(QDialog::Accepted));
}

// Locks a plain main window and tries the ways out: Escape, closing the window, and the password.
// The work area has to stay hidden until the last.
TEST_P(OperatorDialogsTest, TheLockHidesTheWorkAreaAndOnlyThePasswordOpensIt)
{
    // The lock compares with the session's password and needs no employee for it.
    core::Session().LoginPassword = "Pw1";
    QMainWindow window;
    auto *work = new QLabel("work", &window);
    window.setCentralWidget(work);
    window.show();
    ScriptedResponder responder;
    // Declared after the window and therefore destroyed before it. The other way round the owner
    // would go while the lock still stands.
    auto lock = std::make_unique<TFormLockScreen>(&window);
    EXPECT_EQ(lock->windowTitle(), "屏幕锁定");
    EXPECT_FALSE(lock->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    lock->show();
    QApplication::processEvents();
    EXPECT_FALSE(work->isVisible());
    // Escape and the window's close leave it locked.
    lock->reject();
    lock->close();
    QApplication::processEvents();
    EXPECT_TRUE(lock->isVisible());
    EXPECT_FALSE(work->isVisible());
    lock->Edit_Password->setText("Pw1");
    lock->BitBtn1Click();
    QApplication::processEvents();
    EXPECT_FALSE(lock->isVisible());
    // Opening the lock must also bring the work area back, not just remove the dialog.
    EXPECT_TRUE(work->isVisible());
}

// Enter moves from the first field to the second in three dialogs, while in the lock, with its
// single field, it presses the button.
TEST_P(OperatorDialogsTest, EnterMovesToTheNextFieldAndOnlyTheLockTakesItAsOk)
{
    previousOperator();
    ScriptedResponder responder;
    TFormReLogin relogin;
    TFormChangeZT change;
    TFormChangePass password;
    // One row for each dialog: the field where Enter is pressed and the one that has to hold the
    // focus afterwards.
    const struct
    {
        QDialog *dialog;
        QLineEdit *first, *second;
    } cases[] = {
        {&relogin, relogin.Edit_LoginName, relogin.Edit_Password},
        {&change, change.Edit_LoginName, change.Edit_Password},
        {&password, password.Edit_Old, password.Edit_New},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog->objectName().toStdString());
        c.dialog->show();
        // Focus is given only within the active window, so each dialog is shown and activated in
        // turn and hidden again before the next.
        c.dialog->activateWindow();
        c.first->setFocus();
        QApplication::processEvents();
        QTest::keyClick(c.first, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), c.second);
        EXPECT_EQ(c.dialog->result(), 0);
        c.dialog->hide();
    }
    // Nothing was checked on the way.
    EXPECT_EQ(core::Session().OperatorCode, "X01");
    // 0 means that no switch was even tried, so Enter did not reach the login button.
    EXPECT_EQ(change.SwitchResult, 0);

    TFormLockScreen lock;
    lock.show();
    lock.activateWindow();
    QApplication::processEvents();
    // "old" is the password that previousOperator put into the session.
    lock.Edit_Password->setText("old");
    QTest::keyClick(lock.Edit_Password, Qt::Key_Return);
    EXPECT_EQ(lock.result(), int(QDialog::Accepted));
}

// Runs the whole back office start: login, a switch that fails, and the closing of the main
// window, which must come without the backup question.
TEST_P(OperatorDialogsTest, AFailedSwitchClosesTheBackOfficeWithoutTheExitQuestion)
{
    // A stand-in backup command: built, so only its disabled item keeps the question away.
    int backups = 0;
    ProgramStart::Options options;
    options.commands.push_back(
        {QStringLiteral("XT_Backup"), {}, [&backups](QWidget *) -> QDialog * {
             ++backups;
             return nullptr;
         }});
    ScriptedResponder responder;
    // The dialog is recognised by its object name, and the function then works it in place of a
    // user. The cast relies on that name belonging to a TFormLogin.
    responder.expectDialog("FormLogin", [](QDialog &d) {
        auto &login = static_cast<TFormLogin &>(d);
        login.DBLookupComboboxEh_LoginName->setEditText("admin");
        login.Edit_Password->setText("804");
        login.btnLoginClick();
        return login.result();
    });
    {
        BackOfficeStart start(options);
        ASSERT_EQ(start.run(), ProgramStart::Outcome::LoggedIn);
        TFormMain *window = start.mainWindow();
        // The item is available before the switch, so the missing backup at the end is due to the
        // failed switch and not to missing rights.
        ASSERT_TRUE(window->ItemEnabled("XT_Backup"));
        // Only done after the login, because the login itself had to connect to this preselected
        // set.
        registry().execute("update GG_ZT set DBType=0, DBName1='missing' where XH=2");
        responder.expectDialog("FormChangeZT", [](QDialog &d) {
            auto &change = static_cast<TFormChangeZT &>(d);
            // The dialog is filled with the administrator's login from the session, so just the
            // button is pressed and the missing file makes the switch fail.
            change.btnLoginClick();
            return change.result();
        });
        responder.expectMessage("不存在！", Answer::Ok, MatchMode::Contains);
        window->RunCommand("XT_ChangeZT");
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(backups, 0);
        // The closing steps ran: the connections and the settings file are gone.
        ASSERT_NE(core::FormDM, nullptr);
        // Checked while the start object still exists, so the settings file was released by the
        // closing steps and not by a destructor at the end of the block.
        EXPECT_EQ(core::FormDM->DefaultIni, nullptr);
    }
    CommandRegistry::instance().unregister("XT_Backup");
}

// The main window's steps around the dialogs.
class OperatorCommandsTest : public OperatorDialogsTest
{
protected:
    // Puts a main window on top of the base setup. The order counts: the commands are registered
    // and the administrator is logged in before the window applies the menu rights.
    void SetUp() override
    {
        OperatorDialogsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterShellCommands();
        loginAsAdmin();
        m_main = std::make_unique<TFormMain>();
        m_main->ApplyMenuRights();
        m_main->show();
    }
    void TearDown() override
    {
        // The window goes first, while the connections that the base class closes are still there.
        m_main.reset();
        CommandRegistry::instance().unregister("ZL_BM");
        CommandRegistry::instance().unregister("ZL_CK");
        OperatorDialogsTest::TearDown();
    }
    std::unique_ptr<TFormMain> m_main;
};

// Starts as the administrator, who may use every item, so a disabled item afterwards shows that
// the rights were applied again.
TEST_P(OperatorCommandsTest, ReLoginRefreshesRightsAndTheOperatorPanel)
{
    ScriptedResponder responder;
    responder.expectDialog("FormReLogin", [](QDialog &d) {
        auto &relogin = static_cast<TFormReLogin &>(d);
        relogin.Edit_LoginName->setText("zhang");
        relogin.Edit_Password->setText("Pw1");
        relogin.BitBtn1Click();
        return relogin.result();
    });
    m_main->RunCommand("XT_ReLogin");
    EXPECT_EQ(m_main->StatusPanel(1)->text(), "操作员:张三");
    // zhang's menu rights are 'CG_RKD' and nothing else: that item stays enabled and XT_QX goes.
    EXPECT_TRUE(m_main->ItemEnabled("CG_RKD"));
    EXPECT_FALSE(m_main->ItemEnabled("XT_QX"));
}

// Three runs of the same command: refused because of open windows, carried out, and failed.
TEST_P(OperatorCommandsTest, SwitchIsRefusedWithTwoWindowsOpenAndFollowsItsResult)
{
    CommandRegistry::instance().registerForm("ZL_BM", [](QWidget *owner) -> QWidget * { return new QWidget(owner); });
    CommandRegistry::instance().registerForm("ZL_CK", [](QWidget *owner) -> QWidget * { return new QWidget(owner); });
    ScriptedResponder responder;
    m_main->RunCommand("ZL_BM");
    m_main->RunCommand("ZL_CK");
    ASSERT_EQ(m_main->MdiArea()->subWindowList().size(), 2);
    // For this run a message is queued but no switch dialog, since the refusal has to come before
    // the dialog is opened.
    responder.expectMessage("[切换账套]前，请先关闭所有已打开的窗口!", Answer::Ok).withCaption("提示");
    m_main->RunCommand("XT_ChangeZT");
    m_main->MdiArea()->closeAllSubWindows();
    // Closed sub-windows are deleted later by the event loop. None is running here, so the pending
    // deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(m_main->MdiArea()->subWindowList().isEmpty());

    // Switched: the settings of the set and the frame follow.
    responder.expectDialog("FormChangeZT", [](QDialog &d) {
        auto &change = static_cast<TFormChangeZT &>(d);
        change.Edit_LoginName->setText("admin");
        change.Edit_Password->setText("804");
        change.btnLoginClick();
        return change.result();
    });
    m_main->RunCommand("XT_ChangeZT");
    // No set was chosen in the dialog, so the preselected second one is now named in the status
    // bar.
    EXPECT_EQ(m_main->StatusPanel(0)->text(), "账套名称：分店账套");
    EXPECT_TRUE(m_main->ItemEnabled("XT_Backup"));
    EXPECT_TRUE(m_main->isVisible());

    // Tried and failed: the backup is taken away and the window closes.
    registry().execute("update GG_ZT set DBType=0, DBName1='missing' where XH=2");
    responder.expectDialog("FormChangeZT", [](QDialog &d) {
        auto &change = static_cast<TFormChangeZT &>(d);
        // The session holds the administrator's login from the switch before, so the dialog needs
        // no input.
        change.btnLoginClick();
        return change.result();
    });
    responder.expectMessage("不存在！", Answer::Ok, MatchMode::Contains);
    m_main->RunCommand("XT_ChangeZT");
    // Disabling the backup comes before the window closes, so closing cannot offer a backup of a
    // set that is no longer connected.
    EXPECT_FALSE(m_main->ItemEnabled("XT_Backup"));
    EXPECT_FALSE(m_main->isVisible());
}

// Closed by its own 退出 the way the master-data lists close: the form, not its frame.
TEST_P(OperatorCommandsTest, AListClosedByItsOwnExitNoLongerHoldsUpTheSwitchOrTheRestore)
{
    CommandRegistry::instance().registerForm("ZL_BM", [](QWidget *owner) -> QWidget * {
        auto *list = new QDialog(owner);
        list->setWindowTitle("部门资料");
        return list;
    });
    // The folder has to be known before the navigator is opened from it.
    m_main->SetNavigatorFolder(QStringLiteral(LUMORA_NAVIGATOR_DIR));
    m_main->OpenNavigator();
    m_main->RunCommand("ZL_BM");
    // The instance is found under "TForm" followed by the command's name.
    QWidget *list = m_main->Instance("TFormZL_BM");
    ASSERT_NE(list, nullptr);
    // The navigator counts as one open form and the list as the other.
    EXPECT_EQ(core::OpenMdiForms(m_main->MdiArea()).size(), 2);
    ASSERT_TRUE(list->close());
    QApplication::processEvents();
    // The closed list is no longer counted even if its frame is still waiting to be deleted, so
    // the count goes by the forms and not by the frames.
    EXPECT_EQ(core::OpenMdiForms(m_main->MdiArea()), QList<QWidget *>({static_cast<QWidget *>(m_main->Navigator())}));

    ScriptedResponder responder;
    // That the dialog is opened at all shows the switch was not refused. Rejected leaves the
    // account set as it is.
    responder.expectDialog("FormChangeZT", [](QDialog &) { return int(QDialog::Rejected); });
    m_main->RunCommand("XT_ChangeZT");

    // Once the loop has turned the empty frame has gone too.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The frame that is left is the navigator's.
    EXPECT_EQ(m_main->MdiArea()->subWindowList().size(), 1);
    // The restore likewise has to get as far as its dialog, with the navigator still open.
    responder.expectDialog("FormZT_Restore", [](QDialog &) { return int(QDialog::Rejected); });
    m_main->RunCommand("XT_Restore");
}

// GoogleTest instantiates by suite, so the derived fixture needs its own line below. Its tests run
// on the engines without repeating those of the base fixture.
LUMORA_INSTANTIATE_ENGINES(OperatorDialogsTest);
LUMORA_INSTANTIATE_ENGINES(OperatorCommandsTest);

} // namespace
} // namespace lumora::shell
