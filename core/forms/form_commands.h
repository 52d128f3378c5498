#pragma once

#include "core/forms/form_frame.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

// What a subsystem offers the main menu: its windows by menu command. Each subsystem exports its
// list; the program collects them into the shell's command registry, so no lower layer names a
// higher one.
namespace lumora::core {

struct FormCommand
{
    QString command;                                 // main-menu item name
    std::function<QWidget *(QWidget *owner)> form;   // an MDI child
    std::function<QDialog *(QWidget *owner)> dialog; // or a modal dialog
};
using FormCommands = std::vector<FormCommand>;

// The one instance of an MDI child class, whoever opened it: the menu or another window.
template <class Form>
QPointer<Form> &FormInstance()
{
    static QPointer<Form> instance;
    return instance;
}

// The menu's factory of a single-instance MDI child: the open instance is shown and nothing is
// returned, otherwise a new one is made and kept.
template <class Form>
QWidget *MenuForm(QWidget *owner)
{
    QPointer<Form> &instance = FormInstance<Form>();
    if (instance) {
        ShowOpenForm(instance);
        return nullptr;
    }
    instance = new Form(owner);
    return instance;
}

// Opened from another window: the open instance, or a new MDI child.
template <class Form>
Form *ShowForm()
{
    QPointer<Form> &instance = FormInstance<Form>();
    if (instance) {
        ShowOpenForm(instance);
        return instance;
    }
    instance = new Form(nullptr);
    ShowMdiForm(instance);
    return instance;
}

// The main window's commands, for windows below the shell that run one of its menu items (the
// employee list's "权限[&Q]" runs XT_QX). The shell fills the hook while its main window lives;
// without it no command is available.
struct CommandHook
{
    std::function<bool(const QString &command)> available; // its window exists
    std::function<void(const QString &command)> run;       // as the menu item runs it
};
void SetCommandHook(CommandHook hook);
bool IsCommandAvailable(const QString &command);
// Runs the command through the hook; false when there is none.
bool RunMenuCommand(const QString &command);

// The screen lock lives in the shell; the program sets it for windows below the shell (the
// counter's lock key). False when none is set.
void SetScreenLockHook(std::function<void(QWidget *owner)> lock);
bool RunScreenLock(QWidget *owner);

} // namespace lumora::core
