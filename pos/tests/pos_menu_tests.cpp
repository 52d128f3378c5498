/*
 * Drives a real TFormPosMain with key events and direct calls, while a scripted responder answers
 * the modal messages and dialogs that would otherwise wait for a user. The session and the command
 * registry are shared by the whole program, so the fixture sets the session values it relies on,
 * and what a test registers is taken out again. The rows in GG_LOG serve as the trace of the menu
 * being entered and left. Each test runs once for every parameter supplied by the macro at the
 * end.
 */
#include "pos/menu.h"

#include "core/session/insurance.h"
#include "core/session/session.h"
#include "core/session/version.h"
#include "pos/setup_page.h"
#include "platform/ini/ini_file.h"
#include "shell/login/change_account_set.h"
#include "shell/main/commands.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumora::pos {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

// The brackets hold the caption handed to the check, not the rights key.
QString refusal(const QString &caption)
{
    return QStringLiteral("对不起，您没有[") + caption + QStringLiteral("]权！\n\n请在[系统维护->权限设置->菜单->前台]中设置！");
}

QString unavailable(const QString &caption)
{
    return QStringLiteral("[%1]功能尚未提供，请等待后续版本。").arg(caption);
}

// sendEvent delivers at once and returns only after the key is fully handled, modal windows
// included, so the expected answers must be set up before the call.
void press(QWidget &w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&w, &event);
}

// Starts each test with an ordinary operator, not the administrator, in an account set of kind 1,
// for which key 7 is not barred.
class PosMenuTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base class may have skipped or failed, and the lines below need what it prepares.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0101"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zhang"));
        core::Session().ProgramTitle = QStringLiteral("测试医药");
        core::Session().AccountSetName = QStringLiteral("门店账套");
        core::Session().ComputerName = QStringLiteral("POS-01");
        core::Session().AccountSetKind = 1;
    }
    void TearDown() override
    {
        // Done after every test, also those that never registered QT_XS, so that key 1 has no
        // window at the start of the next.
        shell::CommandRegistry::instance().unregister(QStringLiteral("QT_XS"));
        CoreTest::TearDown();
    }
    int logRows(const QString &content)
    {
        return conn().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {content}).toInt();
    }
    // The code doubles as the name. The birthday is passed as text because the formats themselves
    // are under test.
    void member(const QString &bm, int dwlx, const QString &birthday)
    {
        insert(QStringLiteral("BM_WLDW"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), bm},
                                           {QStringLiteral("DWLX"), dwlx}, {QStringLiteral("SR"), birthday}});
    }
    // Writes through the same object that the menu reads, so a menu created afterwards sees the
    // value.
    void setIni(const QString &section, const QString &key, const QString &value)
    {
        core::FormDM->DefaultIni->WriteString(section, key, value);
    }
};

// Rights are a list of keys in single quotes, and the administrator needs none, whatever the case
// of the login name. The caption is the same throughout to show that the key alone decides.
TEST_P(PosMenuTest, MenuRightIsAQuotedKeyOrTheAdministrator)
{
    struct Case
    {
        const char *login;
        const char *rights;
        const char *key;
        bool refused;
    };
    const Case cases[] = {
        {"ADMIN", "", "QT_CSPZ", false},
        {"Admin", "", "QT_XS", false},
        {"zhang", "'QT_XS'", "QT_XS", false},
        {"zhang", "'QT_XS'", "QT_TH", true},
        // A longer key holding the asked one is not the asked one.
        {"zhang", "'QT_XSMX','XS_XSD'", "QT_XS", true},
        {"zhang", "", "QT_XGMM", true},
    };
    for (const Case &c : cases) {
        core::Session().LoginName = QLatin1String(c.login);
        core::Session().MenuRights = QLatin1String(c.rights);
        ScriptedResponder responder;
        if (c.refused)
            responder.expectMessage(refusal(QStringLiteral("销售明细")), Answer::Ok)
                .withCaption(QStringLiteral("提示："))
                .withIcon(ui::Icon::Warning);
        EXPECT_EQ(CheckPosMenuRight(nullptr, QLatin1String(c.key), QStringLiteral("销售明细")), c.refused)
            << c.login << " " << c.rights << " " << c.key;
    }
}

// With the right to QT_XS, key 1 gets past the check and then finds no registered window, hence
// the notice in place of a refusal. This holds only while nothing is registered under that name.
TEST_P(PosMenuTest, KeysAskTheirRightsAndUnbuiltFunctionsSaySo)
{
    // "'QT_XS'" grants key 1 only; an empty string refuses all but 8 and 0.
    for (const QString &rights : {QStringLiteral("'QT_XS'"), QString()}) {
        core::Session().MenuRights = rights;
        ScriptedResponder responder;
        TFormPosMain menu;
        // Indexed by digit; 0 and 8 are empty because they ask for no right.
        const QString captions[] = {{}, QStringLiteral("前台销售"), QStringLiteral("前台退货"), QStringLiteral("前台交班"),
                                    QStringLiteral("销售明细"), QStringLiteral("会员管理"), QStringLiteral("修改密码"),
                                    QStringLiteral("上传下载"), {}, QStringLiteral("参数配置")};
        // The expectations are queued in the order in which the keys are pressed below.
        for (int digit = 1; digit <= 9; ++digit) {
            if (digit == 8)
                responder.expectDialog(QStringLiteral("TFormChangeZT"), [](QDialog &) { return int(QDialog::Rejected); });
            else if (digit == 1 && !rights.isEmpty())
                responder.expectMessage(unavailable(captions[1]), Answer::Ok);
            else
                responder.expectMessage(refusal(captions[digit]), Answer::Ok).withCaption(QStringLiteral("提示："));
        }
        // The main keyboard's digits and the number pad's both run the buttons.
        for (int digit = 1; digit <= 9; ++digit)
            press(menu, Qt::Key_0 + digit, digit % 2 ? Qt::KeypadModifier : Qt::NoModifier);
        // Outcome 0 of the reconnect leaves the menu open.
        EXPECT_EQ(logRows(QStringLiteral("退出[前台]")), 0);
    }
}

// Key 1 is tried without and then with a registered window, key 7 with account set kind 1 and then
// 0. As administrator every rights check passes, so only those differences count.
TEST_P(PosMenuTest, KeyOneOpensTheRegisteredCounterAndKeySevenKnowsTheHeadOffice)
{
    loginAsAdmin();
    TFormPosMain menu;
    {
        ScriptedResponder responder;
        responder.expectMessage(unavailable(QStringLiteral("前台销售")), Answer::Ok).withCaption(QStringLiteral("提示"));
        menu.ButtonClick(1);
    }
    QObject *owner = nullptr;
    // The factory notes the widget it is given, which shows below that the menu passes itself as
    // the owner.
    shell::CommandRegistry::instance().registerDialog(QStringLiteral("QT_XS"), [&owner](QWidget *o) -> QDialog * {
        owner = o;
        auto *d = new QDialog(o);
        // A plain QDialog has no class name of its own to wait for, so the expectation finds it by
        // this name.
        d->setObjectName(QStringLiteral("FakeCounter"));
        return d;
    });
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FakeCounter"), [](QDialog &) { return int(QDialog::Accepted); });
        press(menu, Qt::Key_1);
    }
    EXPECT_EQ(owner, &menu);

    {
        // Kind 1 passes the head-office check, so key 7 gets as far as the registry and finds no
        // window there.
        ScriptedResponder responder;
        responder.expectMessage(unavailable(QStringLiteral("上传下载")), Answer::Ok);
        menu.ButtonClick(7);
    }
    // With kind 0 the same key stops earlier, before the registry is asked for a window.
    core::Session().AccountSetKind = 0;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您当前使用的是[总店帐套],禁止使用[上传下载]功能！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        press(menu, Qt::Key_7);
    }
    // The lock needs no right.
    core::Session().LoginName = QStringLiteral("zhang");
    // With no rights left, the refusal would come up if the lock's key combination went through
    // the rights check.
    core::Session().MenuRights.clear();
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormLockScreen"), [](QDialog &) { return int(QDialog::Accepted); });
        press(menu, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    }
}

// Stands in for a vendor's insurance module.
class FakeInsurance : public core::InsuranceModule
{
public:
    using InsuranceModule::InsuranceModule;
    // The test asks only whether a module exists, so no card needs to be read.
    bool ReadCard(QWidget *, QString &, QString &, int) override { return false; }
};

// Follows one choice through the whole chain: the page saves the insurance type, its closing
// reloads the settings, and ButtonClick then makes the module for the vendor registered here.
TEST_P(PosMenuTest, PasswordAndSettingsOpenFromTheRegistryAndTheInsuranceFollowsTheSettings)
{
    shell::RegisterCommands(CounterMenuCommands());
    core::Session().MenuRights = QStringLiteral("'QT_XGMM','QT_CSPZ'");
    core::RegisterInsuranceVendor(QStringLiteral("银海"), [](QObject *owner) { return new FakeInsurance(owner); });
    TFormPosMain menu;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormChangePass"), [](QDialog &) { return int(QDialog::Rejected); });
        press(menu, Qt::Key_6);
    }
    // Shows that no module exists beforehand, so the one found at the end must come from key 9.
    EXPECT_EQ(core::InsuranceModuleOf(QStringLiteral("银海")), nullptr);
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormSetupPosCS"), [](QDialog &d) {
            auto &page = static_cast<TFormSetupPosCS &>(d);
            page.ComboBox_YB->setCurrentText(QStringLiteral("银海"));
            // The save message appears while the outer responder is still busy with the page, so
            // it gets a responder of its own.
            ScriptedResponder inner;
            inner.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
            page.BitBtn1Click();
            // Leaves by the exit button, so the dialog is rejected; the saved value must take
            // effect all the same.
            page.BitBtn2->click();
            return page.result();
        });
        press(menu, Qt::Key_9, Qt::KeypadModifier);
    }
    // Closing the page loaded what it saved; the module was made afresh after it.
    EXPECT_EQ(core::Settings().YbInterfaceType, QStringLiteral("银海"));
    EXPECT_NE(core::InsuranceModuleOf(QStringLiteral("银海")), nullptr);
    // TearDown removes QT_XS only, so the module, the vendor and the two commands are undone here;
    // left in place they would reach the next test.
    core::ClearInsuranceModule(QStringLiteral("银海"));
    core::RegisterInsuranceVendor(QStringLiteral("银海"), {});
    for (const char *name : {"QT_XGMM", "QT_CSPZ"})
        shell::CommandRegistry::instance().unregister(QLatin1String(name));
}

TEST_P(PosMenuTest, EveryWayOutRunsTheCloseStepsOnce)
{
    enum class Way { Escape, Zero, Frame };
    for (Way way : {Way::Escape, Way::Zero, Way::Frame}) {
        // The close steps of the previous round have closed the connection, which the next menu
        // needs again.
        if (!core::FormDM->MainConnected())
            core::FormDM->OpenMainConnection(accountSet().params());
        // Rows from earlier rounds remain in the log, so the check is on the increase and not on
        // the total.
        const int before = logRows(QStringLiteral("退出[前台]"));
        ScriptedResponder responder;
        TFormPosMain menu;
        // QDialog turns a close into a reject only while it is visible; without this the Frame
        // case would not reach done.
        menu.show();
        if (way == Way::Escape)
            press(menu, Qt::Key_Escape);
        else if (way == Way::Zero)
            press(menu, Qt::Key_0, Qt::KeypadModifier);
        else
            menu.close();
        EXPECT_FALSE(menu.isVisible());
        // A second call on purpose: the count must still rise by one only.
        menu.done(QDialog::Rejected);
        EXPECT_EQ(logRows(QStringLiteral("退出[前台]")), before + 1) << int(way);
        EXPECT_FALSE(core::FormDM->MainConnected());
    }
}

// The first reconnect logs in and must refresh the open menu; the second fails to open its
// database and must end it.
TEST_P(PosMenuTest, ReconnectRefreshesOnALoginAndEndsOnAFailedOne)
{
    registerAccountSet(1, QStringLiteral("门店账套"), 1, 1);
    core::Session().LoginName = QStringLiteral("admin");
    core::Session().LoginPassword = QStringLiteral("804");
    // Differs from the registered name, so the change of panel 0 proves that the refresh took
    // place.
    core::Session().AccountSetName = QStringLiteral("旧账套");
    // A marker for the end of the test: the close steps are recognised by this path turning up
    // under Update1.
    setIni(QStringLiteral("Update2"), QStringLiteral("Path"), QStringLiteral("/srv/u"));
    TFormPosMain menu;
    menu.show();
    EXPECT_EQ(menu.StatusPanel(0)->text(), QStringLiteral("旧账套"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormChangeZT"), [](QDialog &d) {
            static_cast<shell::TFormChangeZT &>(d).btnLoginClick();
            return d.result();
        });
        press(menu, Qt::Key_8);
    }
    EXPECT_EQ(menu.StatusPanel(0)->text(), QStringLiteral("门店账套"));
    // One line from the constructor, one from the refresh after the login.
    EXPECT_EQ(logRows(QStringLiteral("进入[前台]")), 2);
    EXPECT_TRUE(menu.isVisible());

    // Tried and not completed: no usable database, the counter ends.
    registry().execute(QStringLiteral("update GG_ZT set DBType=0, DBName1='missing' where XH=1"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormChangeZT"), [](QDialog &d) {
            // The error message comes up inside the login click, while the outer responder is
            // still handling the dialog.
            ScriptedResponder inner;
            inner.expectMessage(QStringLiteral("不存在！"), Answer::Ok, MatchMode::Contains);
            static_cast<shell::TFormChangeZT &>(d).btnLoginClick();
            return d.result();
        });
        press(menu, Qt::Key_8);
    }
    // Result 1 leads to reject, which hides the menu and runs the close steps.
    EXPECT_FALSE(menu.isVisible());
    // The close steps ran.
    EXPECT_EQ(ini::IniFile(programFolder() + QStringLiteral("/Default.ini")).ReadString(QStringLiteral("Update1"), QStringLiteral("Path")),
              QStringLiteral("/srv/u"));
}

// For 2026-12-21 the matches are H1 by the solar date and H5 by the lunar one, two in all. Three
// days later they are H2, H3 and H6, three in all. Thirty days earlier is 2026-11-21, which only
// H4 matches.
TEST_P(PosMenuTest, InfoShowsSupplierStatusAndBirthdays)
{
    member(QStringLiteral("H1"), 3, QStringLiteral("1980-12-21"));
    // Eight digits are lunar: 2026-12-21 is lunar 11-13, 2026-12-24 lunar 11-16.
    member(QStringLiteral("H5"), 3, QStringLiteral("19701113"));
    member(QStringLiteral("H6"), 3, QStringLiteral("19801116"));
    // Looks like 12-21 but is lunar 12-21, so it must not count on any of the dates used.
    member(QStringLiteral("H7"), 3, QStringLiteral("19801221"));
    // A birthday without a year still counts.
    member(QStringLiteral("H2"), 3, QStringLiteral("12-24"));
    member(QStringLiteral("H3"), 3, QStringLiteral("1975-12-24"));
    // Has the right day but the type 2, so the DWLX=3 condition leaves it out.
    member(QStringLiteral("K1"), 2, QStringLiteral("1980-12-21"));
    member(QStringLiteral("H4"), 3, QStringLiteral("1980-11-21"));
    // Only the name and the web address are set, so the address and telephone labels must come out
    // empty, without their prefixes.
    core::Session().SupplierName = QStringLiteral("某某软件");
    core::Session().SupplierWeb = QStringLiteral("www.example.cn");

    struct Case
    {
        const char *days; // nullptr: no key
        const char *notice;
    };
    // The case without a key has to come first, because a value once written stays in the ini file
    // for the cases after it. "abc" must act like a missing key, while the negative number is used
    // as it stands.
    const Case cases[] = {
        {nullptr, "今天共有[2]位过生日的会员"},
        {"abc", "今天共有[2]位过生日的会员"},
        {"3", "[3]天后将有[3]位会员过生日"},
        {"-30", "[-30]天后将有[1]位会员过生日"},
    };
    // Counts the menus created; each must have written one entry line by the end.
    int entered = 0;
    for (const Case &c : cases) {
        if (c.days)
            setIni(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"), QLatin1String(c.days));
        // The log line takes the server's date as the business date; each case starts from its own.
        core::Session().CurrentRQ = QDate(2026, 12, 21);
        TFormPosMain menu;
        ++entered;
        EXPECT_EQ(menu.StatusPanel(3)->text(), QString::fromUtf8(c.notice)) << (c.days ? c.days : "none");
        // The notice is read whole, not cut at the window's edge.
        menu.show();
        // The layout is settled while events are processed; the width read before that need not be
        // the final one.
        QApplication::processEvents();
        EXPECT_GE(menu.StatusPanel(3)->width(), menu.StatusPanel(3)->sizeHint().width()) << (c.days ? c.days : "none");
        menu.hide();
        EXPECT_EQ(menu.StatusPanel(0)->text(), QStringLiteral("门店账套"));
        EXPECT_EQ(menu.StatusPanel(1)->text(), QStringLiteral("张三"));
        EXPECT_EQ(menu.StatusPanel(2)->text(), QStringLiteral("POS-01"));
        EXPECT_EQ(menu.lbCorp->text(), QStringLiteral("版权：某某软件"));
        EXPECT_EQ(menu.lbAddr->text(), QString());
        EXPECT_EQ(menu.lbTele->text(), QString());
        EXPECT_EQ(menu.lbWeb->text(), QStringLiteral("网址：www.example.cn"));
        EXPECT_EQ(menu.windowTitle(), QStringLiteral("测试医药-前台销售 ") + QLatin1String(core::ProgramVersion));
        EXPECT_EQ(menu.BitBtn[0]->text(), QStringLiteral("0.退出系统"));
        EXPECT_EQ(menu.BitBtn[9]->text(), QStringLiteral("9.参数配置"));
    }
    EXPECT_EQ(logRows(QStringLiteral("进入[前台]")), entered);
}

// Supplies the parameters for the TEST_P cases above, which would not run without an
// instantiation.
LUMORA_INSTANTIATE_ENGINES(PosMenuTest);

} // namespace
} // namespace lumora::pos
