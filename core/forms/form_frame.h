#pragma once

#include "platform/db/dataset.h"

#include <QChar>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QEvent;
class QKeyEvent;
class QMdiArea;
class QMenu;
class QTabBar;
class QWidget;

// The frame every window inside the back-office main window shares: its tab, its place in the
// client area, Enter as a move to the next field, and switching its editing controls together.
//
// A form's create handler calls AddFormTab and PlaceForm (and LoadHotKeys, core/hotkeys.h); its
// activate handler ActivateFormTab; its key handler FindHotKey, keeping the result in LastHotKey,
// then EnterToNextControl; its close handler RemoveFormTab.
namespace lumora::core {

// Set by the main window when it is created; null until then (and in the point of sale).
// The page control: tab 0 is the navigator page, then one tab per open MDI child.
extern QPointer<QTabBar> MainPages;
// The MDI frame whose sub-windows hold the forms.
extern QPointer<QMdiArea> MainWindow;
extern int ClientWidth0;     // client width at creation
extern int ClientHeight0;    // client height at creation
extern int TopPanelHeight;   // height of the top panel
extern int ClientFillWidth;  // size of a form that fills the client area
extern int ClientFillHeight;
// Command number of the hot key matched by the last key press of any form (0 = none).
extern int LastHotKey;

// Sets the client-area variables: the fill size is the client width, and the client height less
// the top panel, the status bar and 4 pixels. The main window calls it whenever its client area
// changes; windows placed "F" that still hold their fill rectangle follow the new size.
void SetClientArea(int clientWidth, int clientHeight, int topPanelHeight, int statusBarHeight);

// Tab per form, keyed by the form widget (the widget inside its QMdiSubWindow). A form destroyed
// without RemoveFormTab loses its tab all the same.
void AddFormTab(QWidget *form);
// Removes the form's tab; the tab before it becomes active, and unless that is the navigator its
// form is brought forward (un-minimised; a maximised window stays maximised).
void RemoveFormTab(QWidget *form);
// Selects the last tab captioned like the form and un-minimises the form's window; a maximised
// window keeps its state.
void ActivateFormTab(QWidget *form);
// Index of the form's tab, -1 when it has none.
int FindFormTab(const QWidget *form);
// The form of a tab (nullptr for the navigator or an unknown index).
QWidget *FormOfTab(int index);
// "ts_" + the form's object name.
QString FormTabName(int index);
// Un-minimises the form's window (its MDI sub-window when it has one) and brings it forward.
void BringFormToFront(QWidget *form);

// Places the form's window in the client area: position "C" centred (above the centre by the top
// panel), "L" centred at the top, "F" filling the client area, "LT" top left; any other code
// leaves it. Caption "N" takes away the title bar. The position is kept on the form.
void PlaceForm(QWidget *form, const QString &position, const QString &caption);
// Applies a form's kept position to its MDI sub-window, for forms placed while they were created
// and framed afterwards.
void PlaceFramedForm(QWidget *form);

// Frames a new form in an MDI sub-window of MainWindow (both freed when either closes), gives it
// its tab, applies its kept position, shows it and makes it active. Without a main window the
// form is shown on its own.
void ShowMdiForm(QWidget *form);
// Shows an open form again: its sub-window shown, brought forward and its tab selected.
void ShowOpenForm(QWidget *form);
// The forms of `area`'s sub-windows that the operator sees as open, in creation order: a form
// hidden behind a new navigator is open, one that has closed is not, even while its frame is
// still on its way out.
QList<QWidget *> OpenMdiForms(const QMdiArea *area);

// Alt+letter inside an MDI child presses the child's own button with that mnemonic ("新增[&A]")
// before the main menu's item with the same letter opens. For an application-wide event filter:
// true when the event was taken.
bool HandleOwnMnemonic(QEvent *event);

// Captions of one menu with their "&" letters made distinct: a caption whose letter an earlier
// one took gets the first free letter of its pinyin initials, else the first free letter from A
// to Z. Captions without a letter stay as they are.
QStringList DistinctMnemonics(const QStringList &captions);
// The same on a menu's items, in menu order.
void MakeMnemonicsDistinct(QMenu *menu);

// Control tags (a dynamic property "tag", 0 when unset): tag 8 marks controls that handle Enter
// themselves; EnableEditControls switches the controls whose tag is at least its lowest value.
int ControlTag(const QObject *control);
void SetControlTag(QObject *control, int tag);

// Enter as a move to the next field. `key` is the typed character; it becomes QChar() when the
// key is swallowed: always after a recognised hot key, and for Enter ('\r') in a control that is
// not tagged 8 and is not (inside) a grid, after the focus moved to the form's next control.
void EnterToNextControl(QWidget *form, QWidget *control, QChar &key, int lastHotKey);
// The same for a key event; true when the event is swallowed. The control is the focus widget.
bool EnterToNextControl(QWidget *form, const QKeyEvent &event, int lastHotKey);
// The keys of a list dialog: Esc closes it, Enter moves to the next field and never presses its
// default button. True when the key was handled.
bool ListDialogKey(QWidget *dialog, const QKeyEvent &event);

// Presses the non-zero virtual keys in order and releases them in the same order, as posted key
// events to the focus widget (Shift, Ctrl and Alt among them act as modifiers of the later keys).
void SendKeyChord(int k1, int k2 = 0, int k3 = 0, int k4 = 0);

// Enables or disables the form's edits, combo boxes, memos, push buttons, radio buttons and
// date-time edits whose tag is at least `lowest`. Check boxes, tool buttons and grids are left.
void EnableEditControls(QWidget *form, bool enabled, int lowest);

// Adds a field to a dataset before it opens, by type code: 1 text of `size`, 3 integer, 8 decimal
// (16 digits, 4 decimals), 9 date, 11 date-time. Any other code adds nothing and gives nullptr.
// The label is set when not empty; `width` is not kept (fields have no display width).
db::Field *AddDataSetField(db::Dataset &dataset, const QString &name, const QString &label, int type, int size,
                           int width, bool visible);

} // namespace lumora::core
