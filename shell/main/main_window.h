#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class QAction;
class QKeyEvent;
class QLabel;
class QMdiArea;
class QMenu;
class QTabBar;
class QToolBar;

namespace lumora::shell {

class TFormNavigator;

// The back office's frame: the main menu built from the command registry, the icon tool bar,
// the page tabs (tab 0 the navigator) over the MDI area, and the status bar.
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // Caption, status panels, insurance menus; writes "进入[后台]" to the operation log.
    void RefreshFrameInfo();
    // The XT_ZTQY item's caption and the period panel, from the loaded settings: after every modal
    // dialog, since the start, the closing and the year-end move the period.
    void RefreshPeriodInfo();
    // The caption: title and version, then " － " and the company's name when it has one.
    static QString FrameCaption();
    // vendor: a YbInterfaceType value or "all".
    void ShowInsuranceMenus(const QString &vendor, bool visible);
    // The rights pass over every menu item.
    void ApplyMenuRights();
    void OpenNavigator();
    // After a database upgrade: the installed navigator pages are copied over the program
    // folder's, and an open navigator shows them. The upgrade calls it while the window lives.
    void RefreshNavigator();

    // The command of a menu item as the navigator and the tool bar call it: it tests the item's
    // rights state (unless it runs without), then opens its window or says it is not available.
    void RunCommand(const QString &item);
    // The item's rights state, apart from whether its command is available.
    bool ItemEnabled(const QString &item) const;
    // Takes the item's rights state away until the next rights pass (the backup after a failed
    // account-set switch, so that closing asks nothing).
    void DisableItem(const QString &item);
    QAction *MenuItem(const QString &item) const;
    QAction *ToolButton(const QString &name) const;
    QAction *ShortcutAction(const QString &name) const;
    // The open window in a command's instance slot (CommandRegistry::instanceKey), or nullptr.
    QWidget *Instance(const QString &slot) const;

    QTabBar *Pc() const { return m_pc; }
    QMdiArea *MdiArea() const { return m_mdi; }
    QLabel *StatusPanel(int index) const;
    TFormNavigator *Navigator() const;

    // Closes every MDI child but the navigator, the last opened first; each writes its settings
    // and asks its own close question. False as soon as one refuses (it and those before it
    // stay open).
    bool CloseChildren();

    // A tab chosen by the operator: its window is shown normal size and brought forward.
    void PcChange(int index);
    // "软件升级": asks, then marks the upgrade request and closes the window.
    void XT_UpdateSoftClick();
    bool UpgradeRequested() const { return m_upgradeRequested; }
    // The manual's label inside its file name (Default.ini [Public] ManualLabel).
    QString manualLabel() const;
    // Where the navigator reads its pages; empty means the program folder's Navigator.
    void SetNavigatorFolder(const QString &folder) { m_navigatorFolder = folder; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void buildToolBar();
    void buildStatusBar();
    void applyItemState(const QString &item);
    void openMdi(const QString &item);
    void openModal(const QString &item);
    void onSubWindowActivated();
    // Ctrl+F4 outside a child: the active child closes. True when the key was taken.
    bool closesActiveChild(const QKeyEvent &key);
    // Keeps the form frame's client-area figures equal to the MDI area's.
    void updateClientArea();

    QMdiArea *m_mdi = nullptr;
    QTabBar *m_pc = nullptr;
    QToolBar *m_toolBar2 = nullptr;
    QLabel *m_panels[5] = {};
    QHash<QString, QAction *> m_items;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, QAction *> m_buttons;
    QHash<QString, QAction *> m_shortcuts;
    QHash<QString, bool> m_rights;
    QHash<QString, QPointer<QWidget>> m_instances;
    QPointer<QWidget> m_navigator;
    bool m_upgradeRequested = false;
    QString m_navigatorFolder;
};

} // namespace lumora::shell
