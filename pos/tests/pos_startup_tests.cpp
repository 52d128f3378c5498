/*
 * Runs the counter program's start from end to end and checks what it leaves behind. Scripted
 * answers stand in for the user: each test queues the dialogs or messages it expects, then calls
 * CounterStart::run(), which meets them in that order. The outcome is compared first, then the
 * traces: entry and exit rows in GG_LOG, the state of the main connection and keys in Default.ini.
 * An instance name held by the test itself plays the part of a counter that is already running.
 */
#include "pos/startup.h"

#include "testing/core_fixture.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/secrets.h"
#include "platform/sys/single_instance.h"
#include "core/session/version.h"
#include "shell/login/login.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace lumora::pos {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;
using Outcome = shell::ProgramStart::Outcome;

// Adds one registered account set to the core fixture, so that the sign-in dialog has something to
// sign in to.
class CounterStartTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before the account set is registered.
        if (IsSkipped() || HasFatalFailure())
            return;
        registerAccountSet(1, QStringLiteral("门店账套"), 1, 1);
    }
    QString readIni(const QString &section, const QString &key)
    {
        return ini::IniFile(programFolder() + QStringLiteral("/Default.ini")).ReadString(section, key, "<none>");
    }
    int logRows(const QString &content)
    {
        return conn().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {content}).toInt();
    }
};

TEST_P(CounterStartTest, LoginThenMenuThenCloseSteps)
{
    // Written before the run, because the check on Update1 below expects to find this same path
    // there.
    ini::IniFile(programFolder() + QStringLiteral("/Default.ini")).WriteString("Update2", "Path", "/srv/u");
    QString caption;
    ScriptedResponder responder;
    // The value the handler returns is the dialog's result, so a failed sign-in would show up in
    // the outcome of run().
    responder.expectDialog("FormLogin", [&caption](QDialog &d) {
        auto &login = static_cast<shell::TFormLogin &>(d);
        caption = login.windowTitle();
        login.DBLookupComboboxEh_LoginName->setEditText(QStringLiteral("Admin"));
        login.Edit_Password->setText(QStringLiteral("804"));
        login.btnLoginClick();
        return login.result();
    });
    QString menuCaption;
    responder.expectDialog("FormPosMain", [&menuCaption](QDialog &d) {
        menuCaption = d.windowTitle();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the result read next already reflects
        // the Escape.
        QApplication::sendEvent(&d, &esc);
        return d.result();
    });
    CounterStart start({});
    EXPECT_EQ(start.run(), Outcome::LoggedIn);
    // The menu title is compared whole, version included; the sign-in title is compared by its
    // beginning, so text after it does not matter.
    EXPECT_EQ(menuCaption, QStringLiteral("Quanlo医药管理系统-前台销售 ") + QLatin1String(core::ProgramVersion));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Quanlo医药管理系统-前台销售"))) << caption.toStdString();
    EXPECT_EQ(logRows(QStringLiteral("进入[前台]")), 1);
    EXPECT_EQ(logRows(QStringLiteral("退出[前台]")), 1);
    EXPECT_EQ(logRows(QStringLiteral("进入[后台]")), 0);
    EXPECT_EQ(core::FormDM->MainConnected(), false);
    // The path has arrived under Update1, while FileName3, which this test never wrote, must not
    // appear as an empty key.
    EXPECT_EQ(readIni("Update1", "Path"), "/srv/u");
    EXPECT_EQ(readIni("Update1", "FileName3"), "<none>");
}

TEST_P(CounterStartTest, CancelledLoginAndSecondCounterEndAtOnce)
{
    {
        ScriptedResponder responder;
        responder.expectDialog("FormLogin", [](QDialog &) { return int(QDialog::Rejected); });
        CounterStart start({});
        EXPECT_EQ(start.run(), Outcome::LoginEnded);
    }
    // Taken after the first start has gone out of scope and held to the end of the test, so the
    // second start finds the name in use.
    sys::SingleInstance running(QStringLiteral("Quanlo医药管理系统-前台"));
    ASSERT_TRUE(running.acquire());
    {
        ScriptedResponder responder;
        responder.expectMessage("程序已经运行!", Answer::Ok).withCaption("提示");
        CounterStart start({});
        EXPECT_EQ(start.run(), Outcome::AlreadyRunning);
    }
    // Neither run got past its start, so one count of zero covers both.
    EXPECT_EQ(logRows(QStringLiteral("进入[前台]")), 0);
    EXPECT_EQ(logRows(QStringLiteral("退出[前台]")), 0);
}

// A TEST_P suite runs only when it is instantiated; this runs the tests above once per engine.
LUMORA_INSTANTIATE_ENGINES(CounterStartTest);

} // namespace
} // namespace lumora::pos
