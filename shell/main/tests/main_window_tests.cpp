/*
 * Drives the shell's main window through its menu, tool bar and navigator and checks what the
 * operator ends up seeing. A test sets the process-wide Session and Settings, usually by logging
 * in, then takes the window from the fixture and calls ApplyMenuRights or RefreshFrameInfo,
 * because the window shows a change of rights or settings only after such a call or after a
 * command has run. Commands reach the window as RunCommand names, tool-bar actions or navigator
 * links, and the CommandRegistry decides which window or dialog is made. Message boxes and modal
 * dialogs are answered by a ScriptedResponder, which has to hold its expectations before the
 * command runs.
 */
#include "testing/core_fixture.h"
#include "core/forms/form_frame.h"
#include "shell/main/commands.h"
#include "shell/account_sets/database_upgrade.h"
#include "shell/main/main_window.h"
#include "shell/main/navigator.h"
#include "testing/responder.h"
#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPointer>
#include <QLineEdit>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using core::Session;
using core::Settings;

// The receiving note used by these tests. They fetch it as TFormCG_RKD although the class has
// another name, so the window's slots are not keyed by the C++ class of the child.
class TFormTestA : public QWidget
{
public:
    explicit TFormTestA(QWidget *parent) : QWidget(parent) { setWindowTitle(QStringLiteral("采购入库单")); setObjectName(QStringLiteral("FormCG_RKD")); }
};

// Registers three child windows for the duration of a test and owns the main window. The window is
// built on the first call of window(), so a test can prepare Session and Settings before the
// constructor runs.
class MainWindowTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function and control
        // comes back here, so the rest has to be left out by hand.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before a window or navigator exists, so that whatever reads LUMORA_HOME during the
        // test finds the fixture's folder.
        qputenv("LUMORA_HOME", programFolder().toUtf8());
        // The registry is a singleton shared by the whole test program. What is registered here
        // stays until TearDown removes it, and a name added here must be added to the list there
        // too.
        CommandRegistry::instance().registerForm(QStringLiteral("CG_RKD"),
                                                 [](QWidget *owner) -> QWidget * { return new TFormTestA(owner); });
        // The two approval windows are plain widgets without an object name or a class of their
        // own, so only the command name can tell their slots apart.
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
        // The window goes first, while the registry entries and the base fixture's database still
        // exist. Left to the member's destructor it would outlive CoreTest::TearDown.
        m_main.reset();
        for (const char *n : {"CG_RKD", "SP_DHD", "SP_XDD"})
            CommandRegistry::instance().unregister(QString::fromLatin1(n));
        CoreTest::TearDown();
    }
    // Returns the same window for the whole test and builds it on demand. The first call should
    // come after the session is prepared if the constructor is to see it.
    TFormMain &window()
    {
        if (!m_main) {
            m_main = std::make_unique<TFormMain>();
            // Given before the navigator is opened, so its pages come from the build's own
            // Navigator folder and not from the program folder. The upgrade test needs the
            // opposite and therefore makes a TFormMain itself.
            m_main->SetNavigatorFolder(QStringLiteral(LUMORA_NAVIGATOR_DIR));
            m_main->resize(1000, 700);
            // Without a shown main window isVisible() is false for its children whatever the code
            // does, and no child can take the focus, so the tab and Ctrl+F4 tests rest on this.
            m_main->show();
        }
        return *m_main;
    }
    std::unique_ptr<TFormMain> m_main;
};

// Walks the whole registry instead of a few chosen names, so an item that is enabled without being
// granted fails as well as a granted one that is not.
TEST_P(MainWindowTest, OperatorGetsExactlyTheItemsOfTheRightsString)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zs"));
    // Five names are granted but only four are expected below. KC_DRSH is a transfer item and
    // stays off because TransferNeedsReceipt is false on the next line.
    Session().MenuRights = QStringLiteral("'CG_RKD','CG_THD','BB_CG','CG_DD_HZB','KC_DRSH'");
    Settings().TransferNeedsReceipt = false;
    TFormMain &w = window();
    w.ApplyMenuRights();
    const QStringList granted = {QStringLiteral("CG_RKD"), QStringLiteral("CG_THD"), QStringLiteral("BB_CG"),
                                 QStringLiteral("CG_DD_HZB")};
    for (const MenuItemDef &item : CommandRegistry::items()) {
        const QString name = QString::fromLatin1(item.name);
        // Not every registry item has an entry in this window's menu, and those without one have
        // no state to compare.
        if (!w.MenuItem(name))
            continue;
        EXPECT_EQ(w.ItemEnabled(name), granted.contains(name)) << item.name;
    }
    // Rights state and availability are separate: CG_THD is allowed but its window does not exist.
    EXPECT_TRUE(w.MenuItem(QStringLiteral("CG_RKD"))->isEnabled());
    // ItemEnabled answers from the rights, while the action's own enabled flag also needs a window
    // to open. For CG_THD the first is true and the second false.
    EXPECT_FALSE(w.MenuItem(QStringLiteral("CG_THD"))->isEnabled());
    EXPECT_TRUE(w.MenuItem(QStringLiteral("BB_CG"))->isEnabled());

    // A command whose item is disabled does nothing and shows nothing.
    ScriptedResponder responder;
    // XS_XSD is not in the rights string, so this takes the silent path. Compare CG_THD below,
    // which is granted and must speak up.
    w.RunCommand(QStringLiteral("XS_XSD"));
    EXPECT_TRUE(responder.prompts().isEmpty());
    // An allowed but unavailable command says so once.
    responder.expectMessage(UnavailableCommandText(QStringLiteral("采购退货单")), ui::Answer::Ok);
    w.RunCommand(QStringLiteral("CG_THD"));
}

// As the README says of the commands not built yet.
TEST_P(MainWindowTest, AnUnavailableCommandIsGreyedInTheMenuAndNamedFromTheToolBarAndTheNavigator)
{
    loginAsAdmin();
    TFormMain &w = window();
    w.ApplyMenuRights();
    w.OpenNavigator();
    // The test needs a command that has no window yet. Once this one is registered the assertion
    // stops the test here, and another unbuilt command has to be chosen.
    ASSERT_FALSE(CommandRegistry::instance().isAvailable(QStringLiteral("ZW_KMYEB")));
    EXPECT_TRUE(w.ItemEnabled(QStringLiteral("ZW_KMYEB")));
    EXPECT_FALSE(w.MenuItem(QStringLiteral("ZW_KMYEB"))->isEnabled());
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("[科目余额表]功能尚未提供，请等待后续版本。"), ui::Answer::Ok);
    // The tool button reaches the command although the menu entry is greyed, so the operator gets
    // an explanation here that the menu cannot give.
    w.ToolButton(QStringLiteral("TB_KMYE"))->trigger();
    responder.expectMessage(QStringLiteral("[科目余额表]功能尚未提供，请等待后续版本。"), ui::Answer::Ok);
    // Link number 6804 leads to the same command as the button, which is why the same name appears
    // in both expected messages.
    w.Navigator()->HandleLink(QUrl(QStringLiteral("ShowForm6804")));
}

// The receipt setting is checked on top of the rights. Administrators pass the rights check with
// an empty string, but not this one.
TEST_P(MainWindowTest, TransferItemsNeedTheReceiptSettingEvenForTheAdministrator)
{
    // Columns are login, rights string, setting, then the expected state of KC_DRSH and KC_DRYS.
    // In the third row zs holds only the first right, so the setting being on opens KC_DRSH and
    // leaves KC_DRYS closed. In the fourth both rights are held and the setting alone closes both.
    const struct { const char *login; const char *rights; bool receipt; bool drsh; bool drys; } cases[] = {
        {"admin", "", false, false, false},       {"admin", "", true, true, true},
        {"zs", "'KC_DRSH'", true, true, false},   {"zs", "'KC_DRSH','KC_DRYS'", false, false, false},
    };
    for (const auto &c : cases) {
        Session().LoginName = QString::fromLatin1(c.login);
        Session().MenuRights = QString::fromLatin1(c.rights);
        Settings().TransferNeedsReceipt = c.receipt;
        // The four rows share one window, so ApplyMenuRights has to work in both directions: the
        // second row enables what the first disabled, and the fourth disables again.
        window().ApplyMenuRights();
        EXPECT_EQ(window().ItemEnabled(QStringLiteral("KC_DRSH")), c.drsh) << c.login << c.rights;
        EXPECT_EQ(window().ItemEnabled(QStringLiteral("KC_DRYS")), c.drys) << c.login << c.rights;
    }
    // The loop leaves zs in the session, so the administrator is logged in again before the
    // ordinary items are checked.
    loginAsAdmin();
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
    // Counted after the window is built, so a log line written while it was being constructed
    // could not be mistaken for the refresh's own.
    const int before = main().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt();
    w.RefreshFrameInfo();
    // The caption is the program title, the version and then the company name behind its dash. The
    // version is spelled out here and in the shorter caption below, so both change with the
    // program's version.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("兽药管理 Ver20.0609 － 某药店"));
    // Start year 2020 and period 3 are joined to 2020年3月. This form needs AccountSetEnabled;
    // without it the panel says that the set is not in use, whatever year and period are stored.
    EXPECT_EQ(w.StatusPanel(3)->text(), QStringLiteral("会计期间：2020年3月"));
    // The item is named after what it would do next, so an enabled set offers to cancel the
    // enabling.
    EXPECT_EQ(w.MenuItem(QStringLiteral("XT_ZTQY"))->text(), QStringLiteral("账套取消启用"));
    EXPECT_FALSE(w.MenuItem(QStringLiteral("SK_YPXX"))->isVisible());
    EXPECT_TRUE(w.MenuItem(QStringLiteral("YB_NeuSoft_Check"))->isVisible());
    EXPECT_FALSE(w.MenuItem(QStringLiteral("YB_Yinhai_Detail"))->isVisible());
    // YB_Yinhai_Confirm does not follow its prefix. It is shown for 东软 too, while YB_Yinhai_Detail
    // on the line before is hidden.
    EXPECT_TRUE(w.MenuItem(QStringLiteral("YB_Yinhai_Confirm"))->isVisible());
    // One refresh writes exactly one log row. The next test relies on this when it shows that a
    // dialog's refresh writes none.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), before + 1);
    // Without a company name the caption ends with the version.
    Settings().CompanyName.clear();
    w.RefreshFrameInfo();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("兽药管理 Ver20.0609"));
    // 万达 reads the 东软 record; the uncertain trades are there for it too, 银海's reports are not.
    Settings().YbInterfaceType = QStringLiteral("万达");
    w.RefreshFrameInfo();
    EXPECT_TRUE(w.MenuItem(QStringLiteral("YB_NeuSoft_Detail"))->isVisible());
    EXPECT_TRUE(w.MenuItem(QStringLiteral("YB_Yinhai_Confirm"))->isVisible());
    EXPECT_FALSE(w.MenuItem(QStringLiteral("YB_Yinhai_Summary"))->isVisible());
}

TEST_P(MainWindowTest, ThePeriodPanelAndTheStartItemFollowAModalDialogThatMovedThePeriod)
{
    loginAsAdmin();
    Settings().AccountSetEnabled = false;
    TFormMain &w = window();
    w.ApplyMenuRights();
    w.RefreshFrameInfo();
    EXPECT_EQ(w.StatusPanel(3)->text(), QStringLiteral("会计期间：账套未启用"));
    // A start window stand-in: it moves the loaded settings as the start does after its commit.
    CommandRegistry::instance().registerDialog(QStringLiteral("XT_ZTQY"), [](QWidget *owner) -> QDialog * {
        auto *d = new QDialog(owner);
        d->setObjectName(QStringLiteral("FormZT_QY"));
        return d;
    });
    // Taken after RefreshFrameInfo, whose own log row is thereby already included.
    const int logged = main().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt();
    // Both directions run on the same window, so the panel and the menu text must also fall back
    // from 2025年7月 when the set is switched off again.
    for (const bool started : {true, false}) {
        ScriptedResponder responder;
        // The callback runs in place of the operator's work in the modal dialog. It changes
        // Settings while RunCommand is still waiting, and RunCommand has to bring the window up to
        // date once the dialog returns.
        responder.expectDialog(QStringLiteral("FormZT_QY"), [started](QDialog &) {
            Settings().AccountSetEnabled = started;
            Settings().StartYear = 2025;
            Settings().CurrentPeriod = 7;
            return int(QDialog::Accepted);
        });
        w.RunCommand(QStringLiteral("XT_ZTQY"));
        // Nothing calls RefreshFrameInfo between the command and this check, so the new text can
        // only come from RunCommand itself.
        EXPECT_EQ(w.StatusPanel(3)->text(), started ? QStringLiteral("会计期间：2025年7月") : QStringLiteral("会计期间：账套未启用"));
        EXPECT_EQ(w.MenuItem(QStringLiteral("XT_ZTQY"))->text(), started ? QStringLiteral("账套取消启用") : QStringLiteral("账套启用"));
    }
    // Only the login writes its log line.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), logged);
    // TearDown removes just the three forms of SetUp, so this dialog must be taken out here or it
    // would stay for later tests. The checks above are EXPECTs, and a failing one still gets this
    // far.
    CommandRegistry::instance().unregister(QStringLiteral("XT_ZTQY"));
}

// Follows the tab count through opening, reusing, closing and reopening. The tabs and the child
// windows must stay in step, since the operator switches by tab.
TEST_P(MainWindowTest, ChildrenOpenOncePerSlotSwitchByTabAndClose)
{
    loginAsAdmin();
    TFormMain &w = window();
    w.ApplyMenuRights();
    w.OpenNavigator();
    ASSERT_NE(w.Navigator(), nullptr);
    // The navigator takes a tab like a child does, so the counts below are one more than the
    // number of opened forms.
    EXPECT_EQ(w.Pc()->count(), 1);

    // The navigator link 1203 runs the receiving note's command.
    w.Navigator()->HandleLink(QUrl(QStringLiteral("ShowForm1203")));
    QWidget *rkd = w.Instance(QStringLiteral("TFormCG_RKD"));
    ASSERT_NE(rkd, nullptr);
    EXPECT_EQ(w.Pc()->count(), 2);
    w.RunCommand(QStringLiteral("CG_RKD"));
    // The same pointer and an unchanged count show that a second run goes back to the existing
    // window. A fresh one would lose what was typed into the first.
    EXPECT_EQ(w.Instance(QStringLiteral("TFormCG_RKD")), rkd);
    EXPECT_EQ(w.Pc()->count(), 2);

    // Two approval windows live side by side, one per item.
    w.RunCommand(QStringLiteral("SP_DHD"));
    w.RunCommand(QStringLiteral("SP_XDD"));
    QWidget *dhd = w.Instance(QStringLiteral("SP_DHD"));
    ASSERT_NE(dhd, nullptr);
    EXPECT_NE(dhd, w.Instance(QStringLiteral("SP_XDD")));
    // Navigator, receiving note and two approvals make four.
    EXPECT_EQ(w.Pc()->count(), 4);

    // Tabs stand in the order of opening, so index 1 is the receiving note that followed the
    // navigator.
    w.Pc()->setCurrentIndex(1);
    EXPECT_EQ(w.MdiArea()->activeSubWindow()->widget(), rkd);

    // Closing tab 0's navigator and clicking the tab brings it back, hiding the others.
    w.Navigator()->parentWidget()->close();
    // The event loop gets a turn so that work queued by the close is done before the slot is
    // looked up.
    QApplication::processEvents();
    EXPECT_EQ(w.Navigator(), nullptr);
    w.OpenNavigator();
    EXPECT_NE(w.Navigator(), nullptr);
    EXPECT_FALSE(rkd->parentWidget()->isVisible());
    // Closing and reopening the navigator leaves four tabs, so it neither loses its tab for good
    // nor gains a second one.
    EXPECT_EQ(w.Pc()->count(), 4);
    // The reopened navigator starts at its default section, the same one a first opening shows.
    EXPECT_EQ(w.Navigator()->CurrentSection(), QStringLiteral("xsgl.htm"));

    rkd->parentWidget()->close();
    QApplication::processEvents();
    EXPECT_EQ(w.Instance(QStringLiteral("TFormCG_RKD")), nullptr);
    EXPECT_EQ(w.Pc()->count(), 3);
    // The slot was emptied by the close, so this calls the registered function again instead of
    // raising a window that is gone.
    w.RunCommand(QStringLiteral("CG_RKD"));
    EXPECT_NE(w.Instance(QStringLiteral("TFormCG_RKD")), nullptr);
    EXPECT_EQ(w.Pc()->count(), 4);
}

TEST_P(MainWindowTest, CtrlF4ClosesTheActiveChildWindowWhereverTheFocusIs)
{
    loginAsAdmin();
    TFormMain &w = window();
    w.ApplyMenuRights();
    w.OpenNavigator();
    // Replaces the fixture's SP_DHD with a form that has an edit box, because the test needs
    // something inside the child to hold the focus. TearDown unregisters by name and so covers
    // this one too.
    CommandRegistry::instance().registerForm(QStringLiteral("SP_DHD"), [](QWidget *owner) -> QWidget * {
        auto *form = new QWidget(owner);
        form->setWindowTitle(QStringLiteral("采购订货审核"));
        (new QVBoxLayout(form))->addWidget(new QLineEdit(form));
        return form;
    });
    // A widget reports hasFocus() only in the active window, and the assertion before the key
    // press depends on it.
    w.activateWindow();
    // The focus in the child's own box, and on the tab row after the operator clicked a tab; with
    // the sub-windows' Close on Ctrl+F4 (this platform's keys) and on Ctrl+W only, as X11 binds it.
    for (const bool x11 : {false, true})
    for (const bool inChild : {true, false}) {
        SCOPED_TRACE(inChild ? "in the child" : "on the tab row");
        SCOPED_TRACE(x11 ? "Close on Ctrl+W" : "Close on Ctrl+F4");
        w.RunCommand(QStringLiteral("CG_RKD"));
        w.RunCommand(QStringLiteral("SP_DHD"));
        // Guarded pointers turn null when the widget is destroyed, so afterwards they tell which
        // of the two children was really deleted.
        QPointer<QWidget> rkd = w.Instance(QStringLiteral("TFormCG_RKD"));
        QPointer<QWidget> dhd = w.Instance(QStringLiteral("SP_DHD"));
        ASSERT_TRUE(rkd && dhd);
        // In the second round the sub-windows no longer react to Ctrl+F4 themselves, so the close
        // has to come from elsewhere. In the first they may, and still just one child may go.
        for (QMdiSubWindow *sub : w.MdiArea()->subWindowList())
            for (QAction *a : sub->systemMenu()->actions())
                if (x11 && a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
                    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        // The window opened last is the active one, so the approval window is the one that must
        // close and the receiving note the one that must stay.
        ASSERT_EQ(w.MdiArea()->activeSubWindow(), dhd->parentWidget());
        QWidget *focus = inChild ? static_cast<QWidget *>(dhd->findChild<QLineEdit *>()) : w.Pc();
        focus->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(focus->hasFocus());

        QTest::keyClick(focus, Qt::Key_F4, Qt::ControlModifier);
        QApplication::processEvents();
        // Deferred deletions are not handled by processEvents() called outside a running loop.
        // Without this line the closed child would still exist and the pointer check would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dhd);
        EXPECT_TRUE(rkd);
        // Three tabs less the closed one leaves the navigator and the receiving note. A key press
        // handled twice would give 1.
        EXPECT_EQ(w.Pc()->count(), 2);
        // Closes the survivor so that the next of the four rounds starts from the navigator alone.
        // The guard avoids a crash when the check above has already failed.
        if (rkd)
            rkd->parentWidget()->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_P(MainWindowTest, ToolBarButtonsCarryIconsAndHints)
{
    TFormMain &w = window();
    // Runs over the registry's own table, so a button added there is covered without touching this
    // test. The null check is an ASSERT because the action is used right after it.
    for (const ToolButtonDef &b : CommandRegistry::toolButtons()) {
        QAction *a = w.ToolButton(QString::fromLatin1(b.name));
        ASSERT_NE(a, nullptr) << b.name;
        EXPECT_FALSE(a->icon().isNull()) << b.name;
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(b.hint));
    }
}

TEST_P(MainWindowTest, NavigatorMarksItsSectionAndKeepsItsPlace)
{
    loginAsAdmin();
    TFormMain &w = window();
    w.ApplyMenuRights();
    w.OpenNavigator();
    TFormNavigator *nav = w.Navigator();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->MarkedSection(), QStringLiteral("xsgl.htm"));
    // The signal is emitted directly, which enters the navigator's handler as a click on the link
    // would, without having to find the link's place on the page.
    emit nav->SectionList()->anchorClicked(QUrl(QStringLiteral("cggl.htm")));
    EXPECT_EQ(nav->CurrentSection(), QStringLiteral("cggl.htm"));
    EXPECT_EQ(nav->MarkedSection(), QStringLiteral("cggl.htm"));
    // A command link runs its command and leaves the mark where it was.
    emit nav->SectionPage()->anchorClicked(QUrl(QStringLiteral("ShowForm1203")));
    EXPECT_NE(w.Instance(QStringLiteral("TFormCG_RKD")), nullptr);
    EXPECT_EQ(nav->MarkedSection(), QStringLiteral("cggl.htm"));
    EXPECT_EQ(nav->CurrentSection(), QStringLiteral("cggl.htm"));

    // Dragging by the caption moves a sub-window, never the navigator's.
    auto movedByCaption = [](QWidget *sub) {
        // A fixed size and place give both windows the same room for the drag, and the position is
        // read after the change has been processed.
        sub->setGeometry(10, 10, 400, 300);
        QApplication::processEvents();
        const QPoint before = sub->pos();
        // Half the caption's height plus one pixel lands inside the title bar under whatever style
        // is in use. A height of 24 gives y = 13.
        const int y = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight) / 2 + 1;
        const QPoint from(sub->width() / 2, y), to = from + QPoint(60, 40);
        // A complete drag by hand: hover, press, move with the button held, release. The release
        // carries no held buttons, as a real one would.
        const std::tuple<QEvent::Type, QPoint, Qt::MouseButton, Qt::MouseButtons> steps[] = {
            {QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton}, // the sub-window chooses a move while hovering
            {QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton},
            {QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton},
            {QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton},
        };
        for (const auto &[type, at, button, buttons] : steps) {
            QMouseEvent e(type, at, sub->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(sub, &e);
        }
        return sub->pos() != before;
    };
    // The receiving note opened by the link is in front by now, so the navigator's tab is brought
    // back before the drag is tried on it.
    w.PcChange(0);
    EXPECT_FALSE(movedByCaption(nav->parentWidget()));
    // A control with an ordinary sub-window. If the synthetic drag moved nothing at all, the check
    // on the navigator would pass for the wrong reason.
    QMdiArea plain;
    plain.resize(800, 600);
    plain.show();
    QMdiSubWindow *other = plain.addSubWindow(new QWidget);
    other->show();
    EXPECT_TRUE(movedByCaption(other)) << "the drag itself works";
}

TEST_P(MainWindowTest, UpgradeRefreshesThePagesAndTheOpenNavigator)
{
    // Plays the folder of pages installed with the program, from which the upgrade copies into the
    // program folder.
    QTemporaryDir installed;
    // Creates missing parent folders, which images/flow.txt needs, and replaces an existing file,
    // which the third version needs. The ASSERT inside leaves only the lambda.
    auto write = [](const QString &path, const QString &html) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(html.toUtf8());
    };
    // Each page carries both section links, so it can serve as the left list as well as a section.
    // The paragraph text tells which version is on show.
    auto page = [](const char *text) {
        return QStringLiteral("<html><body><table><tr><td><a href=\"cggl.htm\">采购管理</a></td></tr>"
                              "<tr><td><a href=\"xsgl.htm\">销售管理</a></td></tr></table><p>%1</p></body></html>")
            .arg(QString::fromUtf8(text));
    };
    const QString pages = programFolder() + QStringLiteral("/Navigator");
    for (const char *file : {"left.htm", "xsgl.htm", "cggl.htm"})
        write(pages + QLatin1Char('/') + QLatin1String(file), page("旧版"));
    write(pages + QStringLiteral("/mine.htm"), page("自己的"));
    for (const char *file : {"left.htm", "xsgl.htm", "cggl.htm", "images/flow.txt"})
        write(installed.filePath(QLatin1String(file)), page("新版"));
    // A static setting that outlives this test's windows, which is why the last line takes it
    // back.
    TFormNavigator::SetInstalledPages(installed.path());

    // Built without the fixture's window(), so the navigator reads from the program folder that
    // the upgrade changes. The local name hides the fixture's main(), hence this->main() below.
    auto main = std::make_unique<TFormMain>();
    main->OpenNavigator();
    TFormNavigator *nav = main->Navigator();
    ASSERT_NE(nav, nullptr);
    // A section other than the default one, so that keeping the place can be told from starting
    // again at xsgl.htm.
    nav->ShowSection(QStringLiteral("cggl.htm"));
    ASSERT_TRUE(nav->SectionPage()->toPlainText().contains(QStringLiteral("旧版")));

    DatabaseUpgrade upgrade(this->main(), nullptr);
    // The run hands back its error text, and an empty one means success.
    ASSERT_EQ(upgrade.run(QString()), QString());
    // The pointer taken before the upgrade is used again: the open navigator reloads in place and
    // is not replaced.
    EXPECT_TRUE(nav->SectionList()->toPlainText().contains(QStringLiteral("新版")));
    EXPECT_TRUE(nav->SectionPage()->toPlainText().contains(QStringLiteral("新版")));
    EXPECT_EQ(nav->CurrentSection(), QStringLiteral("cggl.htm"));
    EXPECT_EQ(nav->MarkedSection(), QStringLiteral("cggl.htm"));
    EXPECT_TRUE(QFileInfo::exists(pages + QStringLiteral("/images/flow.txt")));
    EXPECT_TRUE(QFileInfo::exists(pages + QStringLiteral("/mine.htm"))) << "files the program does not carry stay";

    // Without a main window the pages are still refreshed.
    main.reset();
    // A third text, so the copy found below cannot be left over from the first upgrade.
    write(installed.filePath(QStringLiteral("xsgl.htm")), page("第三版"));
    ASSERT_EQ(DatabaseUpgrade(this->main(), nullptr).run(QString()), QString());
    QFile copied(pages + QStringLiteral("/xsgl.htm"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(copied.readAll()).contains(QStringLiteral("第三版")));
    // The temporary folder disappears with this test, so the static path must not go on pointing
    // at it.
    TFormNavigator::SetInstalledPages(QString());
}

// The menu's outside programs come from Default.ini [Programs]; a missing one is named with the
// key that sets it, from the menu and from the tool bar alike.
TEST_P(MainWindowTest, OutsideProgramsSayWhatIsMissingAndStartOnceSet)
{
    loginAsAdmin();
    RegisterShellCommands();
    TFormMain &w = window();
    w.ApplyMenuRights();
    const QString fake = programFolder() + QStringLiteral("/fake_detached.sh");
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/fake_detached.sh"), fake));
    // The copy has to be executable for the program to start it, so the owner's rights are set
    // outright.
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    // The temporary folder may lie behind a symbolic link, and a process can report its working
    // folder with links resolved. Both sides are therefore compared in canonical form.
    const QString folder = QFileInfo(programFolder()).canonicalFilePath();

    // What the fake wrote once started: its working folder, then its arguments.
    auto startedWith = [](const QString &log) {
        // The program runs detached and cannot be waited for, so its log is polled up to 100 times
        // at 50 ms, about five seconds. After that the marker text makes the comparison fail
        // readably.
        for (int i = 0; i < 100 && !QFileInfo::exists(log); ++i)
            QTest::qWait(50);
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList{QStringLiteral("<not started>")};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        f.close();
        // Cases share one log path, so the file is removed or the next case would read the
        // previous start.
        f.remove();
        if (!lines.isEmpty())
            lines[0] = QFileInfo(lines[0]).canonicalFilePath();
        return lines;
    };
    // The calculator is listed twice, once by menu command and once by tool button, to show that
    // both ways give the same message and the same start.
    const struct
    {
        const char *command;
        const char *button; // the tool-bar button running it, or nullptr
        const char *name, *key;
    } cases[] = {
        {"FZ_JSQ", nullptr, "袖珍计算器", "Calculator"},
        {"FZ_JSQ", "TB_Calculate", "袖珍计算器", "Calculator"},
        {"GSP_YJJK", nullptr, "药监局数据上报接口", "UploadData"},
        {"XT_Protect", nullptr, "屏幕保护", "ScreenSaver"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button ? c.button : c.command);
        const QString key = QString::fromLatin1(c.key);
        auto run = [&] {
            if (c.button)
                w.ToolButton(QString::fromLatin1(c.button))->trigger();
            else
                w.RunCommand(QString::fromLatin1(c.command));
        };
        // Written to the live DefaultIni while the window is open, so the command has to read the
        // key when it runs.
        ini.WriteString(QStringLiteral("Programs"), key, QStringLiteral("no-such-program"));
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("未找到%1程序[no-such-program]，请在Default.ini的[Programs] %2中设置！")
                                        .arg(QString::fromUtf8(c.name), key),
                                    ui::Answer::Ok)
                .withCaption(QStringLiteral("提示"));
            run();
        }
        const QString log = programFolder() + QStringLiteral("/started.log");
        // A value may hold a quoted program path followed by arguments. The first argument tells
        // the script where to log, so only 参数 remains to be reported after the working folder.
        ini.WriteString(QStringLiteral("Programs"), key, QStringLiteral("\"%1\" \"%2\" 参数").arg(fake, log));
        // Nothing is scripted, since a program that is found starts without a question.
        ScriptedResponder quiet;
        run();
        EXPECT_EQ(startedWith(log), QStringList({folder, QStringLiteral("参数")}));
    }

    // Unset, the calculator is the program folder's Calc.exe, as the menu has always had it.
    ini.WriteString(QStringLiteral("Programs"), QStringLiteral("Calculator"), QString());
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("未找到袖珍计算器程序[Calc.exe]，请在Default.ini的[Programs] Calculator中设置！"),
                                ui::Answer::Ok);
        w.RunCommand(QStringLiteral("FZ_JSQ"));
    }

    // The manual: first the document, then its reader.
    Session().ProgramTitle = QStringLiteral("Lumora");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("未找到操作手册[%1/Lumora操作手册-.doc]，请在Default.ini的[Programs] Manual中设置！")
                                    .arg(programFolder()),
                                ui::Answer::Ok);
        w.ToolButton(QStringLiteral("TB_Help"))->trigger();
    }
    // An empty file is enough, because the program looks only for the document's existence before
    // it turns to the reader.
    QFile manual(programFolder() + QStringLiteral("/手册.doc"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    // A bare file name is taken relative to the program folder, as the full path in the last check
    // shows.
    ini.WriteString(QStringLiteral("Programs"), QStringLiteral("Manual"), QStringLiteral("手册.doc"));
    ini.WriteString(QStringLiteral("Programs"), QStringLiteral("ManualViewer"), QStringLiteral("no-such-reader"));
    {
        ScriptedResponder responder;
        responder.expectMessage(
            QStringLiteral("未找到操作手册阅读程序[no-such-reader]，请在Default.ini的[Programs] ManualViewer中设置！"),
            ui::Answer::Ok);
        w.RunCommand(QStringLiteral("Help_Help"));
    }
    const QString log = programFolder() + QStringLiteral("/manual.log");
    // The reader's own arguments stay in front and the document is added behind them, so the log
    // path still comes first.
    ini.WriteString(QStringLiteral("Programs"), QStringLiteral("ManualViewer"), QStringLiteral("\"%1\" \"%2\"").arg(fake, log));
    ScriptedResponder quiet;
    w.ToolButton(QStringLiteral("TB_Help"))->trigger();
    // Only the first line is made canonical by startedWith. The document path is compared as the
    // program passed it.
    EXPECT_EQ(startedWith(log), QStringList({folder, programFolder() + QStringLiteral("/手册.doc")}));
}

// Parameterised tests do not run until they are instantiated. This repeats the suite for the
// database engines the macro provides.
LUMORA_INSTANTIATE_ENGINES(MainWindowTest);

} // namespace
} // namespace lumora::shell
