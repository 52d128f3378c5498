/*
 * Checks the main window's menu rights, caption and status panels, and the opening, switching and
 * closing of its child windows. The fixture registers small widgets under real command names, so
 * commands can open children without the business forms. Tests put their values into the shared
 * Session and Settings objects and then call ApplyMenuRights or RefreshFrameInfo to bring the
 * window in line with them.
 */
#include "core/tests/core_fixture.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/navigator.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QUrl>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using core::Session;
using core::Settings;

// The window finds this form as "TFormCG_RKD", although the C++ class has another name. The object
// name FormCG_RKD set here carries the form's identity.
class TFormTestA : public QWidget
{
public:
    explicit TFormTestA(QWidget *parent) : QWidget(parent) { setWindowTitle(QStringLiteral("采购入库单")); setObjectName(QStringLiteral("FormCG_RKD")); }
};

// Holds one main window per test, built at the first call of window(), and the three form
// factories that the tests' commands need.
class MainWindowTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before window() can build the main window, so the program's home is the test's own
        // folder from the start.
        qputenv("LUMORA_HOME", programFolder().toUtf8());
        CommandRegistry::instance().registerForm(QStringLiteral("CG_RKD"),
                                                 [](QWidget *owner) -> QWidget * { return new TFormTestA(owner); });
        CommandRegistry::instance().registerForm(QStringLiteral("SP_DHD"), [](QWidget *owner) -> QWidget * {
            auto *w = new QWidget(owner);
            w->setWindowTitle(QStringLiteral("采购订货审核"));
            return w;
        });
        CommandRegistry::instance().registerForm(QStringLiteral("SP_XDD"), [](QWidget *owner) -> QWidget * {
            auto *w = new QWidget(owner);
            w->setWindowTitle(QStringLiteral("销售订货审核"));
            return w;
        });
    }
    void TearDown() override
    {
        // The window goes first, with the children made by the factories, and only then are the
        // factories and the base fixture's state taken away.
        m_main.reset();
        for (const char *n : {"CG_RKD", "SP_DHD", "SP_XDD"})
            CommandRegistry::instance().unregister(QString::fromLatin1(n));
        CoreTest::TearDown();
    }
    TFormMain &window()
    {
        // Built on first use, so a test can fill Session and Settings beforehand; later calls
        // return the same window.
        if (!m_main) {
            m_main = std::make_unique<TFormMain>();
            m_main->SetNavigatorFolder(QStringLiteral(LUMORA_NAVIGATOR_DIR));
            m_main->resize(1000, 700);
            m_main->show();
        }
        return *m_main;
    }
    std::unique_ptr<TFormMain> m_main;
};

TEST_P(MainWindowTest, OperatorGetsExactlyTheItemsOfTheRightsString)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zs"));
    Session().MenuRights = QStringLiteral("'CG_RKD','XT_Backup','BB_CG','CG_DD_HZB','KC_DRSH'");
    // KC_DRSH is in the rights string but needs this setting as well, which is why it is absent
    // from the granted list below.
    Settings().TransferNeedsReceipt = false;
    TFormMain &w = window();
    w.ApplyMenuRights();
    const QStringList granted = {QStringLiteral("CG_RKD"), QStringLiteral("XT_Backup"), QStringLiteral("BB_CG"),
                                 QStringLiteral("CG_DD_HZB")};
    // Goes through the whole command table, so an item enabled without a right fails the test just
    // as a missing one does. Items without a menu entry are passed over.
    for (const MenuItemDef &item : CommandRegistry::items()) {
        const QString name = QString::fromLatin1(item.name);
        if (!w.MenuItem(name))
            continue;
        EXPECT_EQ(w.ItemEnabled(name), granted.contains(name)) << item.name;
    }
    // Rights state and availability are separate: XT_Backup is allowed but its dialog does not exist.
    EXPECT_TRUE(w.MenuItem(QStringLiteral("CG_RKD"))->isEnabled());
    EXPECT_FALSE(w.MenuItem(QStringLiteral("XT_Backup"))->isEnabled());
    EXPECT_TRUE(w.MenuItem(QStringLiteral("BB_CG"))->isEnabled());

    // A command whose item is disabled does nothing and shows nothing.
    ScriptedResponder responder;
    // XS_XSD is not among the rights, and no prompt has been scripted for it.
    w.RunCommand(QStringLiteral("XS_XSD"));
    EXPECT_TRUE(responder.prompts().isEmpty());
    // An allowed but unavailable command says so once.
    responder.expectMessage(UnavailableCommandText(QStringLiteral("数据备份")), ui::Answer::Ok);
    w.RunCommand(QStringLiteral("XT_Backup"));
}

TEST_P(MainWindowTest, TransferItemsNeedTheReceiptSettingEvenForTheAdministrator)
{
    // Columns are login, rights, the receipt setting, and the expected state of KC_DRSH and
    // KC_DRYS. The administrator needs no rights string but still needs the setting; the operator
    // needs both, so the last case gets neither item.
    const struct { const char *login; const char *rights; bool receipt; bool drsh; bool drys; } cases[] = {
        {"admin", "", false, false, false},       {"admin", "", true, true, true},
        {"zs", "'KC_DRSH'", true, true, false},   {"zs", "'KC_DRSH','KC_DRYS'", false, false, false},
    };
    for (const auto &c : cases) {
        Session().LoginName = QString::fromLatin1(c.login);
        Session().MenuRights = QString::fromLatin1(c.rights);
        Settings().TransferNeedsReceipt = c.receipt;
        // The same window serves all the cases, so rights must also be taken back: KC_DRSH is on
        // after the third case and has to be off after the fourth.
        window().ApplyMenuRights();
        EXPECT_EQ(window().ItemEnabled(QStringLiteral("KC_DRSH")), c.drsh) << c.login << c.rights;
        EXPECT_EQ(window().ItemEnabled(QStringLiteral("KC_DRYS")), c.drys) << c.login << c.rights;
    }
    // MenuRights still holds the last case's two transfer items, so the items checked below are
    // open because of the login name alone.
    Session().LoginName = QStringLiteral("admin");
    window().ApplyMenuRights();
    EXPECT_TRUE(window().ItemEnabled(QStringLiteral("GSP_YSD_List")));
    EXPECT_TRUE(window().ItemEnabled(QStringLiteral("XT_MENU1")));
}

TEST_P(MainWindowTest, RefreshWritesCaptionPanelsAndTheLog)
{
    Session().ProgramTitle = QStringLiteral("兽药管理");
    Session().AccountSetName = QStringLiteral("演示账套");
    Session().OperatorName = QStringLiteral("管理员");
    Settings().CompanyName = QStringLiteral("某药店");
    Settings().AccountSetEnabled = true;
    Settings().StartYear = 2020;
    Settings().CurrentPeriod = 3;
    Settings().YbInterfaceType = QStringLiteral("东软");
    TFormMain &w = window();
    // Counted after the window is built, so the one extra row at the end belongs to
    // RefreshFrameInfo.
    const int before = main().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt();
    w.RefreshFrameInfo();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("兽药管理 Ver20.0609 － 某药店"));
    // Made from StartYear 2020 and CurrentPeriod 3.
    EXPECT_EQ(w.StatusPanel(3)->text(), QStringLiteral("会计期间：2020年3月"));
    // The set is marked as enabled, so the item offers to cancel that.
    EXPECT_EQ(w.MenuItem(QStringLiteral("XT_ZTQY"))->text(), QStringLiteral("账套取消启用"));
    EXPECT_FALSE(w.MenuItem(QStringLiteral("SK_YPXX"))->isVisible());
    // Of these two interface items only the one matching YbInterfaceType is shown.
    EXPECT_TRUE(w.MenuItem(QStringLiteral("YB_NeuSoft_Check"))->isVisible());
    EXPECT_FALSE(w.MenuItem(QStringLiteral("YB_Yinhai_Detail"))->isVisible());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), before + 1);
}

TEST_P(MainWindowTest, ChildrenOpenOncePerSlotSwitchByTabAndClose)
{
    Session().LoginName = QStringLiteral("admin");
    TFormMain &w = window();
    w.ApplyMenuRights();
    w.OpenNavigator();
    ASSERT_NE(w.Navigator(), nullptr);
    EXPECT_EQ(w.Pc()->count(), 1);

    // The navigator link 1203 runs the receiving note's command.
    w.Navigator()->HandleLink(QUrl(QStringLiteral("ShowForm1203")));
    QWidget *rkd = w.Instance(QStringLiteral("TFormCG_RKD"));
    ASSERT_NE(rkd, nullptr);
    EXPECT_EQ(w.Pc()->count(), 2);
    w.RunCommand(QStringLiteral("CG_RKD"));
    // The same pointer and an unchanged tab count show that a second run reuses the open window.
    EXPECT_EQ(w.Instance(QStringLiteral("TFormCG_RKD")), rkd);
    EXPECT_EQ(w.Pc()->count(), 2);

    // Two approval windows live side by side, one per item.
    w.RunCommand(QStringLiteral("SP_DHD"));
    w.RunCommand(QStringLiteral("SP_XDD"));
    QWidget *dhd = w.Instance(QStringLiteral("SP_DHD"));
    ASSERT_NE(dhd, nullptr);
    EXPECT_NE(dhd, w.Instance(QStringLiteral("SP_XDD")));
    // The navigator, the receiving note and the two approval windows make four tabs.
    EXPECT_EQ(w.Pc()->count(), 4);

    // Tabs stand in the order of opening, so index 1 is the receiving note behind the navigator at
    // 0.
    w.Pc()->setCurrentIndex(1);
    EXPECT_EQ(w.MdiArea()->activeSubWindow()->widget(), rkd);

    // Closing tab 0's navigator and clicking the tab brings it back, hiding the others.
    w.Navigator()->parentWidget()->close();
    // Lets the close take effect before the navigator is asked for again.
    QApplication::processEvents();
    EXPECT_EQ(w.Navigator(), nullptr);
    w.OpenNavigator();
    EXPECT_NE(w.Navigator(), nullptr);
    EXPECT_FALSE(rkd->parentWidget()->isVisible());
    // Four as before the close: bringing the navigator back adds no second tab for it.
    EXPECT_EQ(w.Pc()->count(), 4);
    EXPECT_EQ(w.Navigator()->CurrentSection(), QStringLiteral("xsgl.htm"));

    rkd->parentWidget()->close();
    QApplication::processEvents();
    EXPECT_EQ(w.Instance(QStringLiteral("TFormCG_RKD")), nullptr);
    // Closing an ordinary child takes its tab along, 4 - 1 = 3. Its slot is then free, so the
    // command below opens a new window and the count returns to 4.
    EXPECT_EQ(w.Pc()->count(), 3);
    w.RunCommand(QStringLiteral("CG_RKD"));
    EXPECT_NE(w.Instance(QStringLiteral("TFormCG_RKD")), nullptr);
    EXPECT_EQ(w.Pc()->count(), 4);
}

// Gives the tests above their engine parameter; without it their bodies would not run.
LUMORA_INSTANTIATE_ENGINES(MainWindowTest);

} // namespace
} // namespace lumora::shell
