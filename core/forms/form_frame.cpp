#include "core/forms/form_frame.h"

#include "core/dm.h"
#include "core/forms/hotkeys.h"
#include "core/text/codes.h"
#include "schema/catalog.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>

#include <algorithm>

namespace lumora::core {

namespace frame_detail {

// What a tab keeps of its form. The key compares forms by address even after the form is gone,
// so a tab can be found for a form that is being destroyed.
struct FormTab
{
    QPointer<QWidget> form;
    quintptr key = 0;
    QString name;
};

} // namespace frame_detail

} // namespace lumora::core

Q_DECLARE_METATYPE(lumora::core::frame_detail::FormTab)

namespace lumora::core {

using frame_detail::FormTab;

QPointer<QTabBar> MainPages;
QPointer<QMdiArea> MainWindow;
int ClientWidth0 = 0;
int ClientHeight0 = 0;
int TopPanelHeight = 0;
int ClientFillWidth = 0;
int ClientFillHeight = 0;
int LastHotKey = 0;

namespace {

const char kTagProperty[] = "tag";
constexpr int kOwnEnterTag = 8;

FormTab tabAt(int index)
{
    if (!MainPages || index < 0 || index >= MainPages->count())
        return {};
    return MainPages->tabData(index).value<FormTab>();
}

int findTabByKey(quintptr key)
{
    if (!MainPages || key == 0)
        return -1;
    for (int i = MainPages->count() - 1; i >= 0; --i)
        if (tabAt(i).key == key)
            return i;
    return -1;
}

// Removes the tab; the active tab moves back by one when the removed tab was at or before it.
// Returns false when the form has no tab.
bool removeTabByKey(quintptr key)
{
    const int index = findTabByKey(key);
    if (index < 0)
        return false;
    const int active = MainPages->currentIndex();
    MainPages->removeTab(index);
    const int next = index <= active ? active - 1 : active;
    if (MainPages->count() > 0)
        MainPages->setCurrentIndex(std::clamp(next, 0, MainPages->count() - 1));
    return true;
}

// The window that frames a form: its MDI sub-window, or the form itself.
QWidget *frameOf(QWidget *form)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form))
        return sub;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        return sub;
    return form;
}

// A minimised window comes back; a maximised one stays maximised, so a picker, a message or a
// save never shrinks the window the operator enlarged.
void restore(QWidget *window)
{
    if (!(window->windowState() & Qt::WindowMinimized))
        return;
    if (window->windowState() & Qt::WindowMaximized)
        window->showMaximized();
    else
        window->showNormal();
}

const char kPlacementProperty[] = "lumora_placement";
const char kFillRectProperty[] = "lumora_fill_rect";

QRect fillRect()
{
    return QRect(0, 0, ClientFillWidth, ClientFillHeight);
}

// The position code applied to a window; "F" remembers the rectangle it was given, so a change of
// the client area moves only windows the operator has not moved or resized since.
void applyPlacement(QWidget *w, const QString &position)
{
    if (position == QLatin1String("C"))
        w->move((ClientWidth0 - w->width()) / 2, (ClientHeight0 - w->height()) / 2 - TopPanelHeight);
    else if (position == QLatin1String("L"))
        w->move((ClientWidth0 - w->width()) / 2, 0);
    else if (position == QLatin1String("F")) {
        w->setGeometry(fillRect());
        w->setProperty(kFillRectProperty, w->geometry());
    } else if (position == QLatin1String("LT"))
        w->move(0, 0);
}

// The control a focused part belongs to (the line edit of a combo box or spin box).
QWidget *compositeOf(QWidget *control, const QWidget *form)
{
    QWidget *w = control;
    while (w != form && w->parentWidget() && !w->isWindow() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

bool insideGrid(const QWidget *control, const QWidget *form)
{
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(w))
            return true;
        if (w == form || w->isWindow())
            break;
    }
    return false;
}

bool takesTabFocus(const QWidget *w, const QWidget *form)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(form);
}

// The focus chain spans the whole window; only the form's own controls count.
void focusNextControl(QWidget *form, QWidget *control)
{
    QWidget *w = control->nextInFocusChain();
    for (int guard = 0; w && w != control && guard < 100000; ++guard, w = w->nextInFocusChain()) {
        if (control->isAncestorOf(w) || !(w == form || form->isAncestorOf(w)))
            continue;
        if (takesTabFocus(w, form)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// True when the key is swallowed.
bool enterToNext(QWidget *form, QWidget *control, bool isEnter, int lastHotKey)
{
    if (lastHotKey > 0)
        return true;
    if (!isEnter || !control || !form)
        return false;
    QWidget *c = compositeOf(control, form);
    for (const QWidget *w = control;; w = w->parentWidget()) {
        if (ControlTag(w) == kOwnEnterTag)
            return false;
        if (w == c)
            break;
    }
    if (insideGrid(control, form))
        return false;
    focusNextControl(form, c);
    return true;
}

bool isEditControl(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QComboBox *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QPushButton *>(w)
           || qobject_cast<const QRadioButton *>(w);
}

// Parts of another control (a combo box's line edit, a grid's cell editor) follow their owner.
bool isPartOfControl(const QWidget *w, const QWidget *form)
{
    for (const QWidget *p = w->parentWidget(); p && p != form; p = p->parentWidget())
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p)
            || qobject_cast<const QAbstractItemView *>(p))
            return true;
    return false;
}

// The character a key types, as Qt reports it; shifted keys give the symbol of the US layout.
int typedKey(int virtualKey, Qt::KeyboardModifiers modifiers, QString &text)
{
    const QKeyCombination base = QtKeyFromVirtualKey(virtualKey);
    int key = base.key();
    const bool shift = modifiers & Qt::ShiftModifier;
    if (shift && !(base.keyboardModifiers() & Qt::KeypadModifier))
        key = ShiftedQtKey(virtualKey);
    text.clear();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        return key;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        text = shift ? QString(QChar(key)) : QString(QChar(key)).toLower();
    else if (key >= 0x20 && key <= 0x7E)
        text = QString(QChar(key));
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    else if (key == Qt::Key_Tab)
        text = QStringLiteral("\t");
    else if (key == Qt::Key_Backspace)
        text = QString(QChar(0x08));
    else if (key == Qt::Key_Escape)
        text = QString(QChar(0x1B));
    return key;
}

Qt::KeyboardModifier modifierOfKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

} // namespace

void SetClientArea(int clientWidth, int clientHeight, int topPanelHeight, int statusBarHeight)
{
    const QRect oldFill = fillRect();
    ClientWidth0 = clientWidth;
    ClientHeight0 = clientHeight;
    TopPanelHeight = topPanelHeight;
    ClientFillWidth = clientWidth;
    ClientFillHeight = clientHeight - topPanelHeight - statusBarHeight - 4;
    if (!MainWindow || fillRect() == oldFill)
        return;
    for (QMdiSubWindow *sub : MainWindow->subWindowList()) {
        QWidget *form = sub->widget();
        if (!form || form->property(kPlacementProperty).toString() != QLatin1String("F"))
            continue;
        if (sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
            continue;
        if (sub->geometry() == sub->property(kFillRectProperty).toRect())
            applyPlacement(sub, QStringLiteral("F"));
    }
}

void AddFormTab(QWidget *form)
{
    if (!MainPages || !form)
        return;
    const quintptr key = quintptr(form);
    const int index = MainPages->addTab(form->windowTitle());
    MainPages->setTabData(index, QVariant::fromValue(FormTab{form, key, QStringLiteral("ts_") + form->objectName()}));
    // The MDI frame may be half destroyed by then, so nothing is brought forward.
    QObject::connect(form, &QObject::destroyed, MainPages.data(), [key] { removeTabByKey(key); });
}

void RemoveFormTab(QWidget *form)
{
    if (!MainPages || !form || !removeTabByKey(quintptr(form)))
        return;
    if (MainPages->currentIndex() <= 0)
        return;
    if (QWidget *next = tabAt(MainPages->currentIndex()).form)
        BringFormToFront(next);
}

void ActivateFormTab(QWidget *form)
{
    if (!form)
        return;
    if (MainPages) {
        const QString caption = form->windowTitle();
        for (int i = MainPages->count() - 1; i >= 0; --i) {
            if (MainPages->tabText(i) == caption) {
                MainPages->setCurrentIndex(i);
                break;
            }
        }
    }
    restore(frameOf(form));
}

int FindFormTab(const QWidget *form)
{
    return form ? findTabByKey(quintptr(form)) : -1;
}

QWidget *FormOfTab(int index)
{
    return tabAt(index).form;
}

QString FormTabName(int index)
{
    return tabAt(index).name;
}

void BringFormToFront(QWidget *form)
{
    if (!form)
        return;
    if (MainWindow) {
        const QList<QMdiSubWindow *> children = MainWindow->subWindowList(QMdiArea::CreationOrder);
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            QMdiSubWindow *sub = children.at(i);
            if (sub == form || sub->widget() == form) {
                restore(sub);
                MainWindow->setActiveSubWindow(sub);
                sub->raise();
                return;
            }
        }
    }
    QWidget *window = frameOf(form);
    restore(window);
    window->raise();
}

void PlaceForm(QWidget *form, const QString &position, const QString &caption)
{
    if (!form)
        return;
    QWidget *w = frameOf(form);
    if (caption == QLatin1String("N")) {
        const bool visible = w->isVisible();
        w->setWindowFlags(w->windowFlags() | Qt::FramelessWindowHint);
        if (visible)
            w->show();
    }
    // Kept on the form: a form placed before it is framed in its MDI sub-window gets the same
    // placement once it is (PlaceFramedForm).
    form->setProperty(kPlacementProperty, position);
    // Integer division truncates toward zero, as the positions are defined.
    applyPlacement(w, position);
}

void PlaceFramedForm(QWidget *form)
{
    if (!form)
        return;
    QWidget *w = frameOf(form);
    const QString position = form->property(kPlacementProperty).toString();
    if (w != form && !position.isEmpty())
        applyPlacement(w, position);
}

void ShowMdiForm(QWidget *form)
{
    if (!form)
        return;
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiArea *area = MainWindow;
    if (!area) {
        form->show();
        return;
    }
    QMdiSubWindow *sub = area->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A form that closes itself (its own 退出, Esc) leaves its frame empty; the frame follows it
    // instead of staying on screen and in the area's list.
    QObject::connect(form, &QObject::destroyed, sub, [sub] { sub->deleteLater(); });
    if (FindFormTab(form) < 0)
        AddFormTab(form);
    if (form->property(kPlacementProperty).toString().isEmpty()) {
        // A form that names no placement opens centred with room to work in: at least two
        // thirds of the client area, never more than all of it.
        const QSize client(ClientFillWidth, ClientFillHeight);
        if (client.width() > 0 && client.height() > 0) {
            const QSize wanted = sub->sizeHint().expandedTo(client * 2 / 3).boundedTo(client);
            sub->resize(sub->size().expandedTo(wanted).boundedTo(client));
            applyPlacement(sub, QStringLiteral("C"));
            if (sub->y() < 0)
                sub->move(sub->x(), 0);
        }
    }
    PlaceFramedForm(form);
    sub->show();
    area->setActiveSubWindow(sub);
    ActivateFormTab(form);
}

QList<QWidget *> OpenMdiForms(const QMdiArea *area)
{
    QList<QWidget *> open;
    if (!area)
        return open;
    // A closed form is hidden (and freed later); a sub-window closed as a whole has already left
    // the list.
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::CreationOrder))
        if (QWidget *form = sub->widget(); form && !form->isHidden())
            open << form;
    return open;
}

void ShowOpenForm(QWidget *form)
{
    if (!form)
        return;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        sub->show();
    form->show();
    BringFormToFront(form);
    ActivateFormTab(form);
}

namespace {

// The enabled, shown button of the focused MDI child whose mnemonic is the key.
QAbstractButton *ownMnemonicButton(const QKeyEvent &key)
{
    if (!MainWindow || key.modifiers() != Qt::AltModifier || key.key() < Qt::Key_0 || key.key() > Qt::Key_Z)
        return nullptr;
    // The active child answers while the keys go to the main window: into the child, or to the
    // frame around it after a tool-bar click.
    QWidget *focus = QApplication::focusWidget();
    QMdiSubWindow *sub = MainWindow->activeSubWindow();
    if (!focus || !sub || !sub->widget() || focus->window() != MainWindow->window())
        return nullptr;
    for (QMdiSubWindow *other : MainWindow->subWindowList())
        if (other != sub && other->isAncestorOf(focus))
            return nullptr;
    const QKeySequence wanted(QKeyCombination(Qt::AltModifier, Qt::Key(key.key())));
    for (QAbstractButton *button : sub->widget()->findChildren<QAbstractButton *>()) {
        if (button->isEnabled() && button->isVisibleTo(sub->widget())
            && QKeySequence::mnemonic(button->text()) == wanted)
            return button;
    }
    return nullptr;
}

} // namespace

bool HandleOwnMnemonic(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    QAbstractButton *button = ownMnemonicButton(*static_cast<QKeyEvent *>(event));
    if (!button)
        return false;
    // Taking the override keeps the menu's shortcut from firing; the key press then clicks.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        button->click();
    return event->type() == QEvent::KeyPress;
}

QStringList DistinctMnemonics(const QStringList &captions)
{
    QStringList out = captions;
    QString taken;
    // The letter after a single "&" ("&&" is a plain ampersand), or -1.
    const auto letterAt = [](const QString &caption) -> qsizetype {
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption.at(i) != QLatin1Char('&'))
                continue;
            if (caption.at(i + 1) == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return -1;
    };
    for (QString &caption : out) {
        const qsizetype at = letterAt(caption);
        if (at < 0)
            continue;
        const QChar letter = caption.at(at).toUpper();
        if (!taken.contains(letter)) {
            taken += letter;
            continue;
        }
        QString plain = caption;
        plain.remove(QLatin1Char('&'));
        QString candidates = GetPinyinInitials(plain).toUpper();
        for (char c = 'A'; c <= 'Z'; ++c)
            candidates += QLatin1Char(c);
        for (const QChar c : std::as_const(candidates)) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && !taken.contains(c)) {
                caption[at] = c;
                taken += c;
                break;
            }
        }
    }
    return out;
}

void MakeMnemonicsDistinct(QMenu *menu)
{
    if (!menu)
        return;
    QList<QAction *> items;
    QStringList captions;
    for (QAction *a : menu->actions())
        if (!a->isSeparator()) {
            items << a;
            captions << a->text();
        }
    const QStringList distinct = DistinctMnemonics(captions);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i)->text() != distinct.at(i))
            items.at(i)->setText(distinct.at(i));
}

int ControlTag(const QObject *control)
{
    return control ? control->property(kTagProperty).toInt() : 0;
}

void SetControlTag(QObject *control, int tag)
{
    if (control)
        control->setProperty(kTagProperty, tag);
}

void EnterToNextControl(QWidget *form, QWidget *control, QChar &key, int lastHotKey)
{
    if (enterToNext(form, control, key == QLatin1Char('\r'), lastHotKey))
        key = QChar();
}

bool EnterToNextControl(QWidget *form, const QKeyEvent &event, int lastHotKey)
{
    if (!form)
        return lastHotKey > 0;
    QWidget *control = QApplication::focusWidget();
    if (!control || !(control == form || form->isAncestorOf(control)))
        control = form->focusWidget();
    const bool isEnter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return enterToNext(form, control, isEnter, lastHotKey);
}

bool ListDialogKey(QWidget *dialog, const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Escape) {
        dialog->close();
        return true;
    }
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        EnterToNextControl(dialog, event, 0);
        return true;
    }
    return false;
}

void SendKeyChord(int k1, int k2, int k3, int k4)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    QList<int> keys;
    for (int k : {k1, k2, k3, k4})
        if (k != 0 && QtKeyFromVirtualKey(k).key() != Qt::Key_unknown)
            keys << k;

    // A key event carries the modifiers held before it; Qt folds in a modifier key's own change.
    Qt::KeyboardModifiers held;
    QList<int> pressed; // the Qt key each press reported, so its release reports the same
    for (int vk : keys) {
        const Qt::KeyboardModifiers pad = QtKeyFromVirtualKey(vk).keyboardModifiers();
        QString text;
        const int key = typedKey(vk, held, text);
        pressed << key;
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, held | pad, text));
        held |= modifierOfKey(key);
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const int key = pressed.at(i);
        const Qt::KeyboardModifiers pad = QtKeyFromVirtualKey(keys.at(i)).keyboardModifiers();
        QString text;
        typedKey(keys.at(i), held & ~Qt::KeyboardModifiers(modifierOfKey(key)), text);
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, held | pad, text));
        held &= ~Qt::KeyboardModifiers(modifierOfKey(key));
    }
}

void EnableEditControls(QWidget *form, bool enabled, int lowest)
{
    if (!form)
        return;
    const QWidget *window = form->window();
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (ControlTag(w) < lowest || !isEditControl(w) || w->window() != window || isPartOfControl(w, form))
            continue;
        w->setEnabled(enabled);
    }
}

db::Field *AddDataSetField(db::Dataset &dataset, const QString &name, const QString &label, int type, int size,
                           int width, bool visible)
{
    db::Field *field = nullptr;
    switch (type) {
    case 1: field = &dataset.AddField(name, db::FieldType::String, size); break;
    case 3: field = &dataset.AddField(name, db::FieldType::Integer); break;
    case 8: field = &dataset.AddField(name, db::FieldType::Float, 16, 4); break;
    // A date-time at midnight already shows as "yyyy-mm-dd".
    case 9:
    case 11: field = &dataset.AddField(name, db::FieldType::DateTime); break;
    default: return nullptr;
    }
    // Fields have no display width to take `width`; grids size their columns themselves.
    Q_UNUSED(width);
    field->SetVisible(visible);
    if (!label.isEmpty())
        field->SetDisplayLabel(label);
    return field;
}

} // namespace lumora::core
