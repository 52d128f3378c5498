/*
 * Builds the back office's main window from the command registry's tables and runs the commands
 * the user picks. Menu items, tool buttons, short-cuts, navigator links and requests from core
 * meet in RunCommand, which checks rights and availability before it starts an action, an MDI
 * window or a modal dialog. Rights are kept by item name, and the menu is redrawn from them, so a
 * change of rights has to be followed by applyItemState. The tab row and the MDI area are kept in
 * step in both directions, with signals blocked on the way back. Tab 0 belongs to the navigator,
 * which is created on demand and may be absent.
 */
#include "shell/main/main_window.h"

#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/figures/numbering.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/version.h"
#include "core/dm.h"
#include "platform/ui/messages.h"
#include "shell/main/commands.h"
#include "shell/account_sets/database_upgrade.h"
#include "shell/main/navigator.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace lumora::shell {

namespace {

// Item names here must match the registry's, because ShowInsuranceMenus looks them up through
// MenuItem and passes over a name it does not find.
const QStringList kYinhaiItems = {QStringLiteral("YB_Yinhai_Summary"), QStringLiteral("YB_Yinhai_Detail"),
                                  QStringLiteral("YB_Yinhai_Confirm")};
const QStringList kModuleVendors = {QStringLiteral("中软"), QStringLiteral("浙大网新"), QStringLiteral("东软"),
                                    QStringLiteral("万达")};
const QStringList kNeuSoftItems = {QStringLiteral("YB_NeuSoft_Detail"), QStringLiteral("YB_NeuSoft_Check")};
// These two need the transfer-receipt setting as well as the user's right; ApplyMenuRights
// combines the two.
const QStringList kReceiptItems = {QStringLiteral("KC_DRSH"), QStringLiteral("KC_DRYS")};

// The tool bar's pictures: the style's standard icons nearest to each command.
const std::pair<const char *, QStyle::StandardPixmap> kToolIcons[] = {
    {"TB_RKD", QStyle::SP_ArrowDown},
    {"TB_XSD", QStyle::SP_ArrowUp},
    {"TB_DB", QStyle::SP_BrowserReload},
    {"TB_KCCX", QStyle::SP_FileDialogDetailedView},
    {"TB_KMYE", QStyle::SP_FileDialogListView},
    {"TB_YPZL", QStyle::SP_FileDialogInfoView},
    {"TB_HY", QStyle::SP_DirHomeIcon},
    {"TB_JK", QStyle::SP_DriveNetIcon},
    {"TB_MSG", QStyle::SP_MessageBoxInformation},
    {"TB_Calculate", QStyle::SP_ComputerIcon},
    {"TB_Backup", QStyle::SP_DialogSaveButton},
    {"TB_PrinterSetup", QStyle::SP_FileDialogContentsView},
    {"TB_Help", QStyle::SP_DialogHelpButton},
    {"TB_Exit", QStyle::SP_DialogCloseButton},
};

} // namespace

TFormMain::TFormMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pc = new QTabBar(client);
    m_pc->setObjectName(QStringLiteral("Pc"));
    m_pc->setShape(QTabBar::RoundedSouth);
    m_pc->setExpanding(false);
    // Has to be the first tab added: PcChange, OpenNavigator and onSubWindowActivated all take
    // index 0 to be the navigator.
    m_pc->addTab(QStringLiteral("导航窗口"));
    m_pc->installEventFilter(this);
    m_mdi = new QMdiArea(client);
    m_mdi->setViewMode(QMdiArea::SubWindowView);
    m_mdi->setBackground(QColor(0, 128, 128));
    layout->addWidget(m_pc);
    layout->addWidget(m_mdi, 1);
    setCentralWidget(client);

    // The bars are built before updateClientArea runs, as it measures the tool bar and the status
    // bar.
    buildMenu();
    buildToolBar();
    buildStatusBar();

    // Core reaches the tab row and the MDI area through these globals, so they are set before any
    // command can open a window.
    core::MainPages = m_pc;
    core::MainWindow = m_mdi;
    // The client-area figures follow the window: show, resize, tool-bar and status-bar changes
    // all reach the MDI area as a resize of its viewport.
    m_mdi->viewport()->installEventFilter(this);
    updateClientArea();
    // A window's own Alt+letter buttons come before the menu bar's letters.
    qApp->installEventFilter(this);
    // Connected after the first tab was added, since adding a tab to an empty tab bar changes the
    // current index and would call PcChange during construction.
    connect(m_pc, &QTabBar::currentChanged, this, &TFormMain::PcChange);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TFormMain::onSubWindowActivated);
    // The callback captures this window and outlives the constructor, so the destructor has to
    // replace it.
    DatabaseUpgrade::setNavigatorRefresh([this] { RefreshNavigator(); });
    // Windows below the shell run menu commands through core (the employee list's rights button).
    core::SetCommandHook({[](const QString &item) { return CommandRegistry::instance().isAvailable(item); },
                          [this](const QString &item) { RunCommand(item); }});
}

TFormMain::~TFormMain()
{
    // Later upgrades still bring the pages up to date.
    DatabaseUpgrade::setNavigatorRefresh([] { TFormNavigator::RefreshPages(); });
    // The hook's second function holds this window; an empty hook keeps core from calling into it
    // once it is gone.
    core::SetCommandHook({});
    // Children go before the frame's globals are cleared, so their tabs leave cleanly.
    qApp->removeEventFilter(this);
    // Filters and signals are cut before the sub-windows are deleted, because each deletion can
    // resize, activate or change tabs and would otherwise run handlers on a half-destroyed window.
    m_mdi->viewport()->removeEventFilter(this);
    m_pc->disconnect(this);
    m_mdi->disconnect(this);
    // The close steps closed every window that could ask its question; what is left goes
    // without one, as nobody is there to answer.
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        delete sub;
    // Cleared only while they still point at this window's widgets, so a second main window that
    // has set its own keeps them.
    if (core::MainPages == m_pc)
        core::MainPages = nullptr;
    if (core::MainWindow == m_mdi)
        core::MainWindow = nullptr;
}

// Walks the table once, so a menu must stand before its children: an item whose parent is not yet
// in m_menus is skipped. Sub-menus are entered both in m_menus, to receive children, and in
// m_items, to follow rights; top menus are in m_menus alone.
void TFormMain::buildMenu()
{
    for (const MenuItemDef &item : CommandRegistry::items()) {
        const QString name = QString::fromLatin1(item.name);
        const QString parentName = QString::fromLatin1(item.parent);
        const QString caption = QString::fromUtf8(item.caption);
        if (parentName.isEmpty()) {
            if (item.kind != CommandKind::Menu)
                continue; // a command outside the menu (the exit button)
            QMenu *menu = menuBar()->addMenu(caption);
            menu->setObjectName(name);
            m_menus.insert(name, menu);
            continue;
        }
        QMenu *parentMenu = m_menus.value(parentName);
        if (!parentMenu)
            continue;
        // The separator is added just before this item, so its place follows the item's place in
        // the table.
        if (name == QLatin1String("SK_YPXX"))
            parentMenu->addSeparator()->setObjectName(QStringLiteral("WB_line_1"));
        QAction *action = nullptr;
        if (item.kind == CommandKind::Menu) {
            QMenu *sub = parentMenu->addMenu(caption);
            sub->setObjectName(name);
            m_menus.insert(name, sub);
            action = sub->menuAction();
        } else {
            action = parentMenu->addAction(caption);
            // The name is captured by value because the loop's string is gone by the time the item
            // is clicked.
            if (item.kind != CommandKind::NoCommand)
                connect(action, &QAction::triggered, this, [this, name] { RunCommand(name); });
        }
        action->setObjectName(name);
        m_items.insert(name, action);
        // Items start without rights, and so disabled, until ApplyMenuRights fills the map. The
        // action must already be in m_items here, or applyItemState would find nothing to set.
        m_rights.insert(name, false);
        applyItemState(name);
    }
    // The separator of the insurance items goes with them.
    if (QMenu *wb = m_menus.value(QStringLiteral("WB")))
        for (QAction *a : wb->actions())
            if (a->objectName() == QLatin1String("WB_line_1"))
                m_items.insert(a->objectName(), a);
}

// Buttons and short-cuts go into maps of their own, which applyItemState does not touch. They stay
// enabled whatever the rights are, and the check falls to RunCommand at the click.
void TFormMain::buildToolBar()
{
    m_toolBar2 = addToolBar(QStringLiteral("ToolBar2"));
    m_toolBar2->setObjectName(QStringLiteral("ToolBar2"));
    m_toolBar2->setMovable(false);
    m_toolBar2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const ToolButtonDef &b : CommandRegistry::toolButtons()) {
        const QString command = QString::fromLatin1(b.command);
        QAction *a = m_toolBar2->addAction(QString::fromUtf8(b.hint));
        // Pictures are matched by button name; a button without an entry in kToolIcons simply
        // shows its text.
        for (const auto &[name, icon] : kToolIcons)
            if (qstrcmp(name, b.name) == 0)
                a->setIcon(style()->standardIcon(icon));
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(QString::fromUtf8(b.hint));
        connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
        m_buttons.insert(a->objectName(), a);
    }
    m_toolBar2->addSeparator();
    for (const ShortcutDef &s : CommandRegistry::shortcuts()) {
        const QString command = QString::fromLatin1(s.command);
        auto *a = new QAction(QString::fromUtf8(s.caption), this);
        a->setObjectName(QString::fromLatin1(s.name));
        a->setShortcut(QKeySequence(s.key));
        // Application-wide context lets the key work while another window of the program has the
        // focus.
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
        // A short-cut fires only when its action belongs to a widget, and these actions sit in no
        // menu or tool bar.
        addAction(a);
        m_shortcuts.insert(a->objectName(), a);
    }
}

void TFormMain::buildStatusBar()
{
    const int widths[5] = {150, 150, 150, 150, 200};
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(m_panels[i]);
    }
}

QLabel *TFormMain::StatusPanel(int index) const
{
    return index >= 0 && index < 5 ? m_panels[index] : nullptr;
}

TFormNavigator *TFormMain::Navigator() const
{
    // Null when no navigator is open, so callers have to test the result.
    return qobject_cast<TFormNavigator *>(m_navigator.data());
}

QAction *TFormMain::MenuItem(const QString &item) const
{
    return m_items.value(item);
}

QAction *TFormMain::ToolButton(const QString &name) const
{
    return m_buttons.value(name);
}

QAction *TFormMain::ShortcutAction(const QString &name) const
{
    return m_shortcuts.value(name);
}

QWidget *TFormMain::Instance(const QString &slot) const
{
    // Null both for a slot never used and for one whose window has since been destroyed.
    return m_instances.value(slot).data();
}

// Tells the right alone, not whether the command is available: an item can be true here and still
// be shown disabled. An unknown name gives false.
bool TFormMain::ItemEnabled(const QString &item) const
{
    return m_rights.value(item, false);
}

// Lasts until the next ApplyMenuRights, which works the rights out afresh.
void TFormMain::DisableItem(const QString &item)
{
    m_rights[item] = false;
    applyItemState(item);
}

void TFormMain::applyItemState(const QString &item)
{
    QAction *action = m_items.value(item);
    const MenuItemDef *def = CommandRegistry::find(item);
    if (!action || !def)
        return;
    // A sub-menu or an item without a command only follows its rights; a command whose window
    // does not exist yet is shown disabled whatever the rights say.
    const bool available = def->kind == CommandKind::Menu || def->kind == CommandKind::NoCommand
                           || CommandRegistry::instance().isAvailable(item);
    // Both conditions must hold: a right to a command with no registered target still leaves the
    // item grey, and so does a registered target without the right.
    action->setEnabled(m_rights.value(item) && available);
}

QString TFormMain::FrameCaption()
{
    QString caption = core::Session().ProgramTitle + QLatin1Char(' ') + QLatin1String(core::ProgramVersion);
    const QString company = core::Settings().CompanyName.trimmed();
    if (!company.isEmpty())
        caption += QStringLiteral(" － ") + company;
    return caption;
}

// Run after an account set or operator is loaded, since it copies session and settings values into
// the title, panels and menus. Each call also writes an entry to the system log.
void TFormMain::RefreshFrameInfo()
{
    const core::SessionVars &s = core::Session();
    const core::SettingsVars &st = core::Settings();
    setWindowTitle(FrameCaption());
    m_panels[0]->setText(QStringLiteral("账套名称：") + s.AccountSetName);
    m_panels[1]->setText(QStringLiteral("操作员：") + s.OperatorName);
    m_panels[2]->setText(QStringLiteral("机器号：") + s.ComputerName);
    RefreshPeriodInfo();
    // Everything is hidden first, so a change of vendor does not leave the previous vendor's items
    // showing.
    ShowInsuranceMenus(QStringLiteral("all"), false);
    if (st.YbInterfaceType != QStringLiteral("无"))
        ShowInsuranceMenus(st.YbInterfaceType, true);
    if (QAction *sk = MenuItem(QStringLiteral("SK_YPXX")))
        sk->setVisible(!s.ProgramTitle.contains(QStringLiteral("兽")));
    core::WriteSystemLog(QStringLiteral("进入[后台]"));
}

void TFormMain::RefreshPeriodInfo()
{
    const core::SettingsVars &st = core::Settings();
    if (QAction *qy = MenuItem(QStringLiteral("XT_ZTQY")))
        qy->setText(st.AccountSetEnabled ? QStringLiteral("账套取消启用") : QStringLiteral("账套启用"));
    // With a start year of 2024 and a current period of 5 the panel reads 会计期间：2024年5月.
    m_panels[3]->setText(st.AccountSetEnabled ? QStringLiteral("会计期间：%1年%2月").arg(st.StartYear).arg(st.CurrentPeriod)
                                              : QStringLiteral("会计期间：账套未启用"));
}

// Builds the list of items for the vendor, then sets their visibility; enabling is left to the
// rights. 东软 gets five entries: the two common ones, YB_Yinhai_Confirm and the two of
// kNeuSoftItems. 中软 gets three, and a vendor named in none of the tests gets the common two. "all"
// takes both full lists.
void TFormMain::ShowInsuranceMenus(const QString &vendor, bool visible)
{
    const bool all = vendor == QLatin1String("all");
    QStringList items = {QStringLiteral("YB_YPXX"), QStringLiteral("WB_line_1")};
    if (vendor == QStringLiteral("银海") || all)
        items += kYinhaiItems;
    // Trades of unknown outcome are journaled for every vendor with a module, not only 银海.
    else if (kModuleVendors.contains(vendor))
        items += QStringLiteral("YB_Yinhai_Confirm");
    // 万达 settles through the 东软 contract and reads the same local record.
    if (vendor == QStringLiteral("东软") || vendor == QStringLiteral("万达") || all)
        items += kNeuSoftItems;
    for (const QString &item : items)
        if (QAction *a = MenuItem(item))
            a->setVisible(visible);
}

// Recomputes the right of each item from the login, then redraws. Call it again after the
// operator, the rights list or the receipt setting changes, as nothing here watches them.
void TFormMain::ApplyMenuRights()
{
    const core::SessionVars &s = core::Session();
    const bool admin = s.LoginName == QLatin1String("admin");
    for (const MenuItemDef &item : CommandRegistry::items()) {
        const QString name = QString::fromLatin1(item.name);
        if (!m_items.contains(name))
            continue; // top menus stay enabled
        m_rights[name] = admin || core::RightsContain(s.MenuRights, name);
    }
    // Must follow the loop, which would overwrite the result. The setting can only take a right
    // away, so even admin lacks these items while receipts are off.
    for (const QString &item : kReceiptItems)
        m_rights[item] = m_rights.value(item) && core::Settings().TransferNeedsReceipt;
    // The map also holds the insurance separator; applyItemState leaves alone any name the
    // registry does not know.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        applyItemState(it.key());
}

// The checks run in order: unknown names and plain menus are dropped, a missing right ends
// silently, and an unavailable command shows a notice. A user without the right therefore does not
// see the notice.
void TFormMain::RunCommand(const QString &item)
{
    const MenuItemDef *def = CommandRegistry::find(item);
    if (!def || def->kind == CommandKind::Menu || def->kind == CommandKind::NoCommand)
        return;
    if (CommandRegistry::needsRightsTest(item) && !ItemEnabled(item))
        return;
    const CommandRegistry &registry = CommandRegistry::instance();
    if (!registry.isAvailable(item)) {
        core::ShowMsgBox(this, UnavailableCommandText(QString::fromUtf8(def->caption)), QStringLiteral("提示"),
                         core::MB_OK | core::MB_ICONINFORMATION);
        return;
    }
    // An action takes precedence over a form, and a form over a dialog, when one name has several
    // targets registered.
    if (CommandAction action = registry.action(item))
        action(*this);
    else if (registry.formFactory(item))
        openMdi(item);
    else if (registry.dialogFactory(item))
        openModal(item);
}

void TFormMain::openMdi(const QString &item)
{
    // Items that share a slot share one window: whichever runs first creates it, and the others
    // bring that same window forward.
    const QString slot = CommandRegistry::instanceKey(item);
    if (QWidget *open = m_instances.value(slot)) {
        core::ShowOpenForm(open);
        return;
    }
    QWidget *form = CommandRegistry::instance().formFactory(item)(this);
    // A factory that returns null leaves the slot empty, so the next run of the command tries
    // again.
    if (!form)
        return;
    // Recorded before it is shown, so a command run while the window is opening finds it and does
    // not create a second.
    m_instances.insert(slot, form);
    core::ShowMdiForm(form);
}

// Closes the windows from the newest to the oldest and leaves the navigator open. The first window
// that refuses stops the loop with false; those closed before it stay closed.
bool TFormMain::CloseChildren()
{
    const QList<QMdiSubWindow *> children = m_mdi->subWindowList(QMdiArea::CreationOrder);
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        // Closing one window may destroy others in the copied list, so each is held by a guarded
        // pointer and tested before use.
        QPointer<QMdiSubWindow> sub = children.at(i);
        if (!sub || sub->widget() == m_navigator)
            continue;
        if (!sub->close())
            return false;
    }
    return true;
}

void TFormMain::openModal(const QString &item)
{
    const CommandRegistry &registry = CommandRegistry::instance();
    // The pointer owns the dialog although it was given a parent, so it is destroyed here and not
    // kept until the main window goes.
    std::unique_ptr<QDialog> dialog(registry.dialogFactory(item)(this));
    if (!dialog)
        return;
    // With delete-on-close left on, the dialog would free itself and the unique_ptr would then
    // free it a second time.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const int result = ui::runModal(*dialog);
    // The dialog is gone before the follow-up step runs, which therefore gets just the result
    // code. The period panel is refreshed in between, as a dialog may have changed the period or
    // the enabled state.
    dialog.reset();
    RefreshPeriodInfo();
    if (AfterDialog after = registry.afterDialog(item))
        after(*this, result);
}

// Always builds a new navigator, discarding one that is open, and hides the other windows without
// closing them. Their tabs remain, and PcChange shows them again.
void TFormMain::OpenNavigator()
{
    if (m_navigator) {
        QWidget *old = m_navigator;
        // Cleared before the deletion so that handlers run by it do not take the dying widget for
        // the current navigator.
        m_navigator = nullptr;
        // Deleting the sub-window takes the navigator inside it along; without such a frame the
        // widget is deleted directly.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(old->parentWidget()))
            delete sub;
        else
            delete old;
    }
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        sub->hide();
    {
        // Blocked because the new navigator does not exist yet and PcChange would have nothing to
        // show.
        const QSignalBlocker block(m_pc);
        m_pc->setCurrentIndex(0);
    }
    auto *navigator = new TFormNavigator([this](const QString &item) { RunCommand(item); }, m_navigatorFolder);
    QMdiSubWindow *sub = m_mdi->addSubWindow(navigator);
    // Closing the frame destroys the navigator, which empties m_navigator and lets a click on tab
    // 0 open a new one.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    m_navigator = navigator;
    core::PlaceForm(navigator, QStringLiteral("F"), QStringLiteral("H"));
    sub->show();
}

void TFormMain::RefreshNavigator()
{
    // A failure leaves the pages as they were, as a failed unpacking does.
    TFormNavigator::RefreshPages();
    // The files are refreshed whether or not a navigator is open; an open one has to reload to
    // show them.
    if (TFormNavigator *navigator = Navigator())
        navigator->Reload();
}

// Does nothing for tab 0 while no navigator is open; the mouse release in eventFilter creates it.
void TFormMain::PcChange(int index)
{
    QWidget *form = index == 0 ? m_navigator.data() : core::FormOfTab(index);
    if (!form)
        return;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget())) {
        // OpenNavigator may have hidden this window, so it is shown before it is activated.
        sub->show();
        m_mdi->setActiveSubWindow(sub);
    }
    core::BringFormToFront(form);
}

void TFormMain::onSubWindowActivated()
{
    QMdiSubWindow *sub = m_mdi->activeSubWindow();
    if (!sub || !sub->widget())
        return;
    // The tab follows the window here; without the block, setting it would call PcChange and
    // activate the window again.
    const QSignalBlocker block(m_pc);
    if (sub->widget() == m_navigator)
        m_pc->setCurrentIndex(0);
    else if (const int tab = core::FindFormTab(sub->widget()); tab >= 0)
        m_pc->setCurrentIndex(tab);
}

// With a 40-pixel tool bar, a 25-pixel tab row, a 22-pixel status bar and a viewport 600 high, top
// is 65 and the height passed on is 687. Taking off top and status gives back the 600. Bars not
// yet visible count as 0, so the constructor's figures are provisional until the viewport's first
// show or resize.
void TFormMain::updateClientArea()
{
    // What stands above the MDI area inside the client area: the tool bar and the tab row.
    const int top = (m_toolBar2 && m_toolBar2->isVisible() ? m_toolBar2->height() : 0) + m_pc->height();
    const int status = statusBar()->isVisible() ? statusBar()->height() : 0;
    const QSize area = m_mdi->viewport()->size();
    // The fill height then comes out as the MDI area's height less the 4 pixels the frame leaves.
    core::SetClientArea(area.width(), top + area.height() + status, top, status);
}

// Installed on the application, so it sees events of every object in it and must test the watched
// object before acting. Returning true swallows the event.
bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    // An unhandled key press travels on to parent widgets and passes here again; testing for the
    // focus widget handles it once.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && watched == QApplication::focusWidget() && core::HandleOwnMnemonic(event))
        return true;
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget() && closesActiveChild(*static_cast<QKeyEvent *>(event)))
        return true;
    if (watched == m_mdi->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        updateClientArea();
    if (watched == m_pc && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A click on a tab that is already current sends no currentChanged, so the release is what
        // reopens a closed navigator. The same release arrives through both the application's
        // filter and the tab bar's own, and the test of m_navigator keeps the second pass from
        // building it again.
        if (mouse->button() == Qt::LeftButton && m_pc->currentIndex() <= 0 && !m_navigator)
            OpenNavigator();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TFormMain::closesActiveChild(const QKeyEvent &key)
{
    // Ctrl must be the only modifier; Ctrl+Shift+F4, for one, goes on to the focused widget.
    if (key.key() != Qt::Key_F4 || key.modifiers() != Qt::ControlModifier)
        return false;
    // Where the sub-window's Close is bound to Ctrl+F4 its shortcut took the key before any
    // key press; X11 binds Close to Ctrl+W, so the key reaches the child and the frame closes it.
    QWidget *focus = QApplication::focusWidget();
    // Focus in a separate window, such as a dialog, leaves the key to that window.
    if (!focus || focus->window() != this)
        return false;
    if (QMdiSubWindow *sub = m_mdi->activeSubWindow())
        sub->close();
    // The key counts as used even when no child is active or the child refuses to close.
    return true;
}

void TFormMain::XT_UpdateSoftClick()
{
    if (!ItemEnabled(QStringLiteral("XT_UpdateSoft")))
        return;
    // The second button is the default, so pressing Enter at once declines the upgrade.
    if (core::ShowMsgBox(this, QStringLiteral("升级前必须先关闭软件。\r\r您确信要升级吗？"), QStringLiteral("提示"),
                         core::MB_YESNO | core::MB_DEFBUTTON2 | core::MB_ICONQUESTION)
        == core::IDNO)
        return;
    // Set before close(), so code that runs during closing can already tell an upgrade from a
    // plain exit.
    m_upgradeRequested = true;
    close();
}

// Gives an empty string when the data module or its settings file is absent, the same as when the
// key is not there.
QString TFormMain::manualLabel() const
{
    if (core::FormDM && core::FormDM->DefaultIni)
        return core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("ManualLabel"), QString());
    return QString();
}

} // namespace lumora::shell
