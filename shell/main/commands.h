#pragma once

#include "core/forms/form_commands.h"

#include <QKeyCombination>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

// The back office's command registry: one table of the main menu's items, keyed by the item
// names that are also the menu-rights keys. The menu, the tool bar, the short-cut actions and
// the navigator links all run commands by these names. An item's rights state lives in the main
// window; whether its window exists yet (availability) lives here.
namespace lumora::shell {

class TFormMain;

enum class CommandKind {
    Menu,      // a top menu or a sub-menu
    Mdi,       // opens an MDI child kept in one instance
    Modal,     // opens a modal dialog
    Own,       // a command with steps of its own
    NoCommand, // an item that runs nothing
};

struct MenuItemDef
{
    const char *name;      // the item name and menu-rights key
    const char *caption;
    const char *parent;    // owning menu; "" for a top menu or an item outside the menu
    CommandKind kind;
    const char *formClass; // the window class it opens, "" when none
};

struct ToolButtonDef
{
    const char *name;
    const char *hint;
    const char *command;
};

struct ShortcutDef
{
    const char *name;
    const char *caption;
    const char *command;
    QKeyCombination key;
};

struct NavigatorLink
{
    int code;
    const char *command;
};

using FormFactory = std::function<QWidget *(QWidget *owner)>;
using DialogFactory = std::function<QDialog *(QWidget *owner)>;
using AfterDialog = std::function<void(TFormMain &main, int result)>;
using CommandAction = std::function<void(TFormMain &main)>;

class CommandRegistry
{
public:
    static CommandRegistry &instance();

    // Every item of the main menu in menu order, then the commands outside it (TB_Exit).
    static const std::vector<MenuItemDef> &items();
    static const QList<ToolButtonDef> &toolButtons();
    static const QList<ShortcutDef> &shortcuts();
    static const QList<NavigatorLink> &navigatorLinks();

    static const MenuItemDef *find(const QString &name);
    // The item a navigator code runs; empty for a code not in the table.
    static QString commandForNavigatorCode(int code);
    // Commands that run even when their item is disabled.
    static bool needsRightsTest(const QString &name);
    // The instance slot of an MDI command: its window class, or the item itself for the windows
    // kept once per item (approval centre, drug attributes).
    static QString instanceKey(const QString &name);
    static QKeyCombination shortcutOf(const QString &name);

    void registerForm(const QString &name, FormFactory factory);
    void registerDialog(const QString &name, DialogFactory factory, AfterDialog after = {});
    void registerAction(const QString &name, CommandAction action);
    // Back to unavailable (tests replace targets).
    void unregister(const QString &name);

    // True when running the command does something beyond the unavailable notice.
    bool isAvailable(const QString &name) const;
    FormFactory formFactory(const QString &name) const;
    DialogFactory dialogFactory(const QString &name) const;
    AfterDialog afterDialog(const QString &name) const;
    CommandAction action(const QString &name) const;

private:
    struct Target
    {
        FormFactory form;
        DialogFactory dialog;
        AfterDialog after;
        CommandAction action;
    };
    const Target *target(const QString &name) const;
    std::vector<std::pair<QString, Target>> m_targets;
};

// Registers the commands whose windows exist in the shell and core: account-set options, backup
// and restore, account-set upgrade, the
// print-format managers, the rights window, the printer set-up, the manual, the calculator, the
// regulator's upload program, the screen saver, the software upgrade request, the exit button,
// and the operator's re-login, account-set switch, password change and screen lock.
void RegisterShellCommands();
// Registers the windows a subsystem offers (the program hands each subsystem's list in).
void RegisterCommands(const core::FormCommands &commands);

// The one message an unavailable command shows.
QString UnavailableCommandText(const QString &caption);

// The counter's menu right `key` ("QT_XSMX"): held by "admin" or when the rights list names it;
// otherwise true after the refusal naming `caption`. Callers stop on true.
bool CheckCounterMenuRight(QWidget *window, const QString &key, const QString &caption);

} // namespace lumora::shell
