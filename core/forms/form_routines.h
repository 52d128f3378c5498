#pragma once

#include "core/session/checks.h"
#include "core/trade/line_lookups.h"

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QString>
#include <QVariantList>

#include <optional>

class QAbstractButton;
class QComboBox;
class QObject;
class QWidget;

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

namespace lumora::core {

// The small routines nearly every form calls: field checks, parse checks, the viewer styling of
// a document form, record navigation of detail dialogs, category combo boxes, the look-ups used
// while lines are entered, the re-check of a document's state, SQL and resource utilities and
// the start of outside programs. Message boxes are ShowMsgBox (core/messages.h).
//
// Checks return true when the action is refused (after their message: caption "提示：", warning
// icon, owned by `window`); the caller then stops. Look-ups read the main connection with bound
// values and raise database errors to the caller; missing rows give 0 or empty results.

// Checks and typed figures: core/session/checks.h. Look-ups while lines are entered:
// core/trade/line_lookups.h.

// --- Form routines -------------------------------------------------------------------------

// Editable: not read-only with the base (window) colour; otherwise read-only with the
// button-face colour. Line edits, text edits, editable combo boxes and spin boxes.
void SetDBEditEditable(QWidget *edit, bool editable);

// Turns a document form opened on a stored document into a viewer. Tags are the frame's control
// tags (ControlTag, core/form_frame.h). The form becomes a top-level window centred on
// `mainWindow` (the first top-level main window when nullptr), then
//  - grids with tag <= 0 become read-only, their column titles in the window-text colour and
//    their edit buttons shown only while editing; those with tag > 0 are hidden;
//  - panels (any container) with tag 111 are hidden;
//  - in panels with tag 222: line edits, text edits, combo boxes, check boxes and date-time
//    editors are disabled; bitmap buttons are disabled and hidden; other controls stay;
//  - in panels with tag 333: line edits, text edits, combo boxes and date-time editors are
//    disabled; check boxes are hidden; push and tool buttons with tag > 0 are hidden.
// A bitmap button is a tool button or a push button that shows an icon. A control on a tool bar
// is hidden through the bar's action (ui::setControlVisible). Reparenting hides the form: the
// caller shows it afterwards.
void MakeFormReadOnly(QWidget *form, QWidget *mainWindow = nullptr);

// Moves the dataset ("P" prior, "N" next, anything else stays) and enables the prior button
// unless the current row is the first and the next button unless it is the last. Without a
// dataset both buttons are hidden (through their action on a tool bar).
void NavigateRecord(QAbstractButton *prior, QAbstractButton *next, db::Dataset *dataset,
                    const QString &direction);

// Category kinds: "药品营销分类" BM_YXFL, "药品功能分类" BM_GNFL, "特殊药品分类" BM_TSFL,
// "经营范围分类" BM_JYFW. Items: "待定" (or "全部") selected, then the names of the kind's
// enabled rows by code. An unknown kind throws DbError.
void FillCategoryDBCombo(QComboBox *combo, const QString &kind);
void FillCategoryFilterCombo(QComboBox *combo, const QString &kind);
// Items := MC of every row of the open query, from the first.
void FillComboFromQuery(db::Dataset &query, QComboBox *combo);
// The long-message dialog (TFormShowMessage), modal.
void ShowLongMessage(const QString &caption, const QString &prompt, const QString &body);

// Loads the window style of the brand variant (Default.ini [Public] SoftType).
void ActivateSkin();

// --- SQL, resources and programs -----------------------------------------------------------

// The main connection's expression for the current date-time.
QString GetSqlNowFunction();
// The PrependWhere rule (core/paging.h).
void MakeWhereClause(const QString &condition, QString &clause);
// Runs a statement with bound parameters on the query's connection (the query is closed before
// and after). True on success; on failure `errorText` receives the message and nothing is thrown.
bool ExecSQLCatch(const QString &statement, db::Dataset &query, QString &errorText,
                  const QVariantList &params = {});
// The same directly on the main connection.
bool ExecuteCatch(const QString &statement, QString &errorText, const QVariantList &params = {});

// The files the programs carry are Qt resources under ":/<type>/<name>" (type "MyRes" holds
// "Navigator" and "AutoUpdate"). True when the resource was written to the file.
bool SaveResourceToFile(const QString &type, const QString &name, const QString &file);
// The resource library: the Qt binary resource file "Resources.rcc", looked for in the program
// folder first, then beside the executable; registered for the call and released afterwards.
bool SaveDllResourceToFile(const QString &type, const QString &name, const QString &file);
// Starts the command line as a program (no shell: the line is split into program and arguments,
// which reach it unchanged) and waits for its end, the window painting meanwhile and input to the
// forms held back. Returns the program's exit code; 0 when it cannot be started; -1 when it
// crashed. `timeoutMs` -1 waits as long as the program runs; with a limit the wait ends after it
// with -1 while the program goes on running: it is never ended from here. Windows'
// show-window code has no counterpart: the program shows its own windows.
int RunAndWait(const QString &commandLine, int timeoutMs = -1);

// Not available: another program's top-level windows cannot be listed portably (X11 and Wayland
// differ, and Wayland does not expose them). Always false.
bool IsWindowOpen(const QString &title);

// A colour as the settings store it: a Delphi colour name such as "clGreen", a number (decimal
// or "$00BBGGRR", blue in the high byte) or "#RRGGBB"; an unknown text gives black.
QColor OptionColor(const QString &text);
// The colour names offered for it, "clBlack" first.
QStringList OptionColorNames();

} // namespace lumora::core
