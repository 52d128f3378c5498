/*
 * Checks the routines that keep a main window's tabs, sub-windows, focus, menus and edit controls
 * in step with its forms, and a few dataset helpers beside them. The window routines find their
 * targets through the globals MainPages and MainWindow and through the area last given to
 * SetClientArea, so a test sets these before it places or activates a form, and clears the
 * pointers once the widgets are done with. Most checks then read the real widgets back. The
 * dataset tests declare fields by type code, look for unsaved edits and write a document's summary
 * from the stored name of its kind. The tests on FrameDbTest need a database and run through the
 * instantiation at the end.
 */
#include "core/forms/form_frame.h"
#include "core/session/document_data.h"
#include "testing/core_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace lumora;
using namespace lumora::core;

namespace {

// A main window's frame: the page control over the MDI area, tab 0 the navigator.
class FrameTabsTest : public ::testing::Test
{
protected:
    // Builds a small but real and visible frame, because minimised, maximised and active states
    // are read back from the sub-windows later. Tab 0 is added before the globals are set, so
    // forms opened by a test start at tab 1 and a count of 3 means two open forms.
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_tabs = new QTabBar(m_window.get());
        m_mdi = new QMdiArea(m_window.get());
        // Sub-window view keeps the area from making tabs of its own, so the only tabs in these
        // tests are the ones in m_tabs.
        m_mdi->setViewMode(QMdiArea::SubWindowView);
        layout->addWidget(m_tabs);
        layout->addWidget(m_mdi);
        m_tabs->addTab(QStringLiteral("导航"));
        MainPages = m_tabs;
        MainWindow = m_mdi;
        m_window->resize(1000, 700);
        m_window->show();
    }

    void TearDown() override
    {
        // Destroys the tab bar and the area together with the forms still open in it. The two
        // globals are plain leftovers after that and are cleared so that the next test does not
        // start with pointers to dead widgets.
        m_window.reset();
        MainPages = nullptr;
        MainWindow = nullptr;
    }

    // A form as a form's create handler leaves it: in its sub-window, with its tab.
    QWidget *open(const QString &name, const QString &caption)
    {
        // The form has no parent yet: addSubWindow wraps it in a new sub-window, which owns it
        // from then on. The object name must be set before AddFormTab, since the tab's own name is
        // built from it, as in ts_TFormCG_RKD.
        auto *form = new QWidget;
        form->setObjectName(name);
        form->setWindowTitle(caption);
        QMdiSubWindow *sub = m_mdi->addSubWindow(form);
        sub->show();
        AddFormTab(form);
        return form;
    }

    // A form's direct parent is its sub-window once it has been added to the area. The cast gives
    // null for a form that was never added.
    static QMdiSubWindow *sub(QWidget *form) { return qobject_cast<QMdiSubWindow *>(form->parentWidget()); }

    // A form's close handler, then the close itself.
    void close(QWidget *form)
    {
        // The tab goes first, while the form still exists, because RemoveFormTab looks the tab up
        // by the form. Deleting the sub-window then deletes the form inside it, so the pointer
        // passed in is dead after this call.
        RemoveFormTab(form);
        delete sub(form);
    }

    std::unique_ptr<QWidget> m_window;
    QTabBar *m_tabs = nullptr;
    QMdiArea *m_mdi = nullptr;
};

// Follows two forms from opening to closing. Tab numbers and forms are looked up in both
// directions: form a is found at tab 1, tab 2 leads back to b, and the navigator's tab 0 has no
// form and gives null.
TEST_F(FrameTabsTest, TabsFollowTheFormsTheyBelongTo)
{
    QWidget *a = open(QStringLiteral("TFormCG_RKD"), QStringLiteral("采购入库单"));
    QWidget *b = open(QStringLiteral("TFormXS_XSD"), QStringLiteral("销售出库单"));
    ASSERT_EQ(m_tabs->count(), 3);
    EXPECT_EQ(m_tabs->tabText(1), QStringLiteral("采购入库单"));
    EXPECT_EQ(FormTabName(1), QStringLiteral("ts_TFormCG_RKD"));
    EXPECT_EQ(FormOfTab(2), b);
    EXPECT_EQ(FormOfTab(0), nullptr);
    EXPECT_EQ(FindFormTab(a), 1);

    // Tab 2 active; its form closes: tab 1 becomes active and its window comes forward restored.
    sub(a)->showMinimized();
    // The area's active window and the current tab are set separately, so that both stand on b
    // before it closes. Form a is minimised beforehand, which makes its restoring visible in the
    // checks below.
    m_mdi->setActiveSubWindow(sub(b));
    ActivateFormTab(b);
    EXPECT_EQ(m_tabs->currentIndex(), 2);
    close(b);
    EXPECT_EQ(m_tabs->count(), 2);
    EXPECT_EQ(m_tabs->currentIndex(), 1);
    EXPECT_FALSE(sub(a)->isMinimized());
    EXPECT_EQ(m_mdi->currentSubWindow(), sub(a));
    // Stacking order lists the topmost window last, so this checks that a's window was really
    // raised and not merely marked as current.
    EXPECT_EQ(m_mdi->subWindowList(QMdiArea::StackingOrder).last(), sub(a));

    // The only child closes: the navigator stays active and nothing is brought forward.
    auto *other = new QWidget;
    // This sub-window gets no tab. It shows that closing the last form with a tab, which leaves
    // the navigator current, does not restore some other window that happens to be in the area.
    QMdiSubWindow *otherSub = m_mdi->addSubWindow(other);
    otherSub->showMinimized();
    close(a);
    EXPECT_EQ(m_tabs->count(), 1);
    EXPECT_EQ(m_tabs->currentIndex(), 0);
    EXPECT_TRUE(otherSub->isMinimized());
}

// The tab index of the active form may shift when another tab goes, so the checks ask for the form
// behind the current tab and not for a number. With b at tab 2, closing a moves b to tab 1, and
// closing c behind it moves nothing.
TEST_F(FrameTabsTest, RemovingAnotherTabKeepsTheActiveForm)
{
    QWidget *a = open(QStringLiteral("A"), QStringLiteral("甲"));
    QWidget *b = open(QStringLiteral("B"), QStringLiteral("乙"));
    QWidget *c = open(QStringLiteral("C"), QStringLiteral("丙"));
    ActivateFormTab(b);
    ASSERT_EQ(m_tabs->currentIndex(), 2);

    close(a); // before the active tab
    EXPECT_EQ(FormOfTab(m_tabs->currentIndex()), b);
    close(c); // after it
    EXPECT_EQ(FormOfTab(m_tabs->currentIndex()), b);
    // Only the pointer's value can matter here, since the form was deleted by close(c). The call
    // must find no match and leave the two remaining tabs, the navigator and b.
    RemoveFormTab(c); // no tab any more: nothing happens
    EXPECT_EQ(m_tabs->count(), 2);
}

// Two forms share a caption, and activation goes by caption: activating the first selects tab 2,
// which belongs to the second. The window brought forward is still the one of the form that was
// passed in.
TEST_F(FrameTabsTest, ActivatingSelectsTheLastTabOfTheCaptionAndKeepsAMaximisedWindow)
{
    QWidget *first = open(QStringLiteral("TFormCX_A"), QStringLiteral("查询"));
    QWidget *second = open(QStringLiteral("TFormCX_B"), QStringLiteral("查询"));
    QWidget *third = open(QStringLiteral("TFormZL_YP"), QStringLiteral("药品资料"));
    // Maximised before it is activated, so a plain showNormal inside the activation would be
    // noticed here. Restoring applies to minimised windows, which the third form covers.
    sub(first)->showMaximized();
    ActivateFormTab(first);
    EXPECT_EQ(m_tabs->currentIndex(), 2);
    EXPECT_EQ(FormOfTab(2), second);
    // The operator's maximised window stays so; a minimised one comes back.
    EXPECT_TRUE(sub(first)->isMaximized());
    sub(third)->showMinimized();
    ActivateFormTab(third);
    EXPECT_FALSE(sub(third)->isMinimized());
}

// A form can disappear without its close handler, for instance when its sub-window is deleted
// directly. Its tab must go by itself, and b then moves from tab 2 to tab 1.
TEST_F(FrameTabsTest, DestroyedFormLosesItsTab)
{
    QWidget *a = open(QStringLiteral("A"), QStringLiteral("甲"));
    QWidget *b = open(QStringLiteral("B"), QStringLiteral("乙"));
    delete sub(a);
    ASSERT_EQ(m_tabs->count(), 2);
    EXPECT_EQ(FormOfTab(1), b);
}

// Runs each position code on a sub-window that starts at (30, 40), so a code that moves nothing is
// told apart from one that moves to the origin.
TEST(FramePlacement, PositionCodes)
{
    // The usable height is the window height less the two other figures and 4 more: 700 - 60 - 20
    // - 4 = 616. The width is taken over unchanged.
    SetClientArea(1000, 700, 60, 20);
    EXPECT_EQ(ClientFillWidth, 1000);
    EXPECT_EQ(ClientFillHeight, 616);

    // C centres the form and then sits 18 above the middle: for 600 by 400, x is (1000 - 600) / 2
    // = 200 and y is (616 - 400) / 2 - 18 = 90. An odd size loses the half, so 401 gives 107 - 18
    // = 89, and a form larger than the area gets a negative corner. L centres across and stays at
    // the top, F takes the whole area, LT keeps the size at the origin, and an unknown or empty
    // code leaves the geometry alone.
    const struct
    {
        const char *position;
        QSize size;
        QRect expected;
    } cases[] = {
        {"C", {600, 400}, {200, 90, 600, 400}},
        {"C", {601, 401}, {199, 89, 601, 401}},
        {"C", {1201, 900}, {-100, -160, 1201, 900}}, // truncated toward zero
        {"L", {600, 400}, {200, 0, 600, 400}},
        {"F", {600, 400}, {0, 0, 1000, 616}},
        {"LT", {600, 400}, {0, 0, 600, 400}},
        {"X", {600, 400}, {30, 40, 600, 400}},
        {"", {600, 400}, {30, 40, 600, 400}},
    };
    QMdiArea mdi;
    mdi.resize(1000, 700);
    for (const auto &c : cases) {
        auto *form = new QWidget;
        QMdiSubWindow *sub = mdi.addSubWindow(form);
        sub->setGeometry(QRect(QPoint(30, 40), c.size));
        // The empty third argument leaves the title bar in place, which the frame flag check below
        // confirms for every position code.
        PlaceForm(form, QLatin1String(c.position), QString());
        EXPECT_EQ(sub->geometry(), c.expected) << c.position << " " << c.size.width();
        EXPECT_FALSE(sub->windowFlags() & Qt::FramelessWindowHint);
        // Each case gets a fresh sub-window, because the flags and geometry left by one placement
        // would otherwise carry over into the next.
        delete sub;
    }
}

// Follows three forms in one area: one that fills it, one that was resized after filling it, and
// one that was never given a placement. The same SetClientArea call later has to treat them
// differently.
TEST(FramePlacement, FormsPlacedBeforeTheirFrameAndFillFormsFollowTheClientArea)
{
    QMdiArea mdi;
    mdi.resize(1000, 700);
    // ShowMdiForm puts the form into the area that MainWindow points to. The area lives on this
    // test's stack, so the pointer is cleared at the end of the test.
    MainWindow = &mdi;
    SetClientArea(1000, 700, 60, 20);

    // Placed while it is created, framed afterwards: the frame gets the placement.
    auto *fill = new QWidget;
    // There is no sub-window yet, so the placement has to be remembered with the form and applied
    // when ShowMdiForm creates the frame.
    PlaceForm(fill, QStringLiteral("F"), QStringLiteral("H"));
    ShowMdiForm(fill);
    auto *fillSub = qobject_cast<QMdiSubWindow *>(fill->parentWidget());
    ASSERT_NE(fillSub, nullptr);
    EXPECT_EQ(fillSub->geometry(), QRect(0, 0, 1000, 616));

    // One the operator resized keeps its size; one without a placement opens centred, two
    // thirds of the area at least.
    auto *moved = new QWidget;
    PlaceForm(moved, QStringLiteral("F"), QString());
    ShowMdiForm(moved);
    auto *movedSub = qobject_cast<QMdiSubWindow *>(moved->parentWidget());
    // The geometry no longer equals the filled area, although the form was placed with F. From
    // then on it counts as moved by hand and must not be pulled back when the area changes.
    movedSub->setGeometry(10, 10, 500, 400);
    auto *plain = new QWidget;
    ShowMdiForm(plain);
    auto *plainSub = qobject_cast<QMdiSubWindow *>(plain->parentWidget());
    // Two thirds of 1000 by 616, cut to whole pixels, are 666 and 410. The upper bounds keep a
    // form without a placement from opening larger than the area.
    EXPECT_GE(plainSub->width(), 666);
    EXPECT_GE(plainSub->height(), 410);
    EXPECT_LE(plainSub->width(), 1000);
    EXPECT_LE(plainSub->height(), 616);

    // The window grows: the fill form follows, the others stay.
    SetClientArea(1600, 1000, 60, 20);
    EXPECT_EQ(ClientFillHeight, 916);
    EXPECT_EQ(fillSub->geometry(), QRect(0, 0, 1600, 916));
    EXPECT_EQ(movedSub->geometry(), QRect(10, 10, 500, 400));
    // A maximised fill form is left maximised when the area changes: setting a plain geometry on
    // it would end that state.
    fillSub->showMaximized();
    SetClientArea(1200, 800, 60, 20);
    EXPECT_TRUE(fillSub->isMaximized());
    MainWindow = nullptr;
}

// Removing the title bar means changing window flags, and Qt hides a widget when its flags are
// changed. The area and the sub-window are shown first so that the test can tell whether PlaceForm
// shows the sub-window again.
TEST(FramePlacement, CaptionNTakesAwayTheTitleBar)
{
    SetClientArea(1000, 700, 60, 20);
    QMdiArea mdi;
    mdi.show();
    auto *form = new QWidget;
    QMdiSubWindow *sub = mdi.addSubWindow(form);
    sub->resize(600, 400);
    sub->show();
    PlaceForm(form, QStringLiteral("C"), QStringLiteral("N"));
    EXPECT_TRUE(sub->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(sub->isVisible());
    // Position and caption are handled in one call, so the corner must be the ordinary C result
    // for 600 by 400 even though the frame has changed.
    EXPECT_EQ(sub->pos(), QPoint(200, 90));

    // A form without a sub-window is placed itself.
    QWidget plain;
    // With no sub-window around it the form itself takes the place and the flag: L gives x = (1000
    // - 600) / 2 = 200 and y = 0.
    plain.resize(600, 400);
    PlaceForm(&plain, QStringLiteral("L"), QStringLiteral("N"));
    EXPECT_EQ(plain.pos(), QPoint(200, 0));
    EXPECT_TRUE(plain.windowFlags() & Qt::FramelessWindowHint);
}

// A window holding a form and, after it, a control of the window that is not the form's.
class FrameEnterTest : public ::testing::Test
{
protected:
    // The controls are created in the order in which Enter should walk through them. Between the
    // combo box and the grid stand three that cannot take focus, one disabled, one hidden and one
    // label, and after the form comes a control of the window that Enter must not reach.
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        auto *outer = new QVBoxLayout(m_window.get());
        m_form = new QWidget(m_window.get());
        outer->addWidget(m_form);
        auto *layout = new QVBoxLayout(m_form);
        m_first = new QLineEdit(m_form);
        m_ownEnter = new QLineEdit(m_form);
        // Tag 8 marks a control that deals with Enter itself. Enter may arrive at it from the
        // control before, but is not taken away from it.
        SetControlTag(m_ownEnter, 8);
        m_combo = new QComboBox(m_form);
        m_combo->setEditable(true);
        m_disabled = new QLineEdit(m_form);
        m_disabled->setEnabled(false);
        m_hidden = new QLineEdit(m_form);
        m_hidden->hide();
        m_label = new QLabel(QStringLiteral("说明"), m_form);
        m_grid = new QTableView(m_form);
        m_last = new QLineEdit(m_form);
        for (QWidget *w : {static_cast<QWidget *>(m_first), static_cast<QWidget *>(m_ownEnter),
                           static_cast<QWidget *>(m_combo), static_cast<QWidget *>(m_disabled),
                           static_cast<QWidget *>(m_hidden), static_cast<QWidget *>(m_label),
                           static_cast<QWidget *>(m_grid), static_cast<QWidget *>(m_last)})
            layout->addWidget(w);
        m_outside = new QLineEdit(m_window.get());
        outer->addWidget(m_outside);
        m_window->show();
    }

    // Asks the window for its focus child and not the application for the focus widget, so the
    // tests also work when the window is not the active one.
    QWidget *focused() const { return m_window->focusWidget(); }

    std::unique_ptr<QWidget> m_window;
    QWidget *m_form = nullptr;
    QLineEdit *m_first = nullptr, *m_ownEnter = nullptr, *m_disabled = nullptr, *m_hidden = nullptr,
              *m_last = nullptr, *m_outside = nullptr;
    QComboBox *m_combo = nullptr;
    QLabel *m_label = nullptr;
    QTableView *m_grid = nullptr;
};

// The key is passed by reference, and a null character afterwards means that it was used up. Enter
// in an ordinary control is used up and moves the focus, while a letter is left for the control.
TEST_F(FrameEnterTest, EnterMovesToTheFormsNextControl)
{
    // The hot value belongs to a hot key that has just been handled. If it is not zero the key is
    // used up and the focus stays, even for Enter, so that the character of the hot key is neither
    // typed nor taken as a step to the next control.
    const struct
    {
        const char *what;
        QWidget *control;
        QChar key;
        int hot;
        bool swallowed;
        QWidget *focusAfter;
    } cases[] = {
        {"edit", m_first, QLatin1Char('\r'), 0, true, m_ownEnter},
        {"tag 8", m_ownEnter, QLatin1Char('\r'), 0, false, m_ownEnter},
        {"combo box", m_combo->lineEdit(), QLatin1Char('\r'), 0, true, m_grid}, // past disabled and hidden
        {"grid", m_grid, QLatin1Char('\r'), 0, false, m_grid},
        {"last", m_last, QLatin1Char('\r'), 0, true, m_first}, // round within the form
        {"letter", m_first, QLatin1Char('a'), 0, false, m_first},
        {"after a hot key", m_first, QLatin1Char('s'), 435, true, m_first},
        {"Enter after a hot key", m_first, QLatin1Char('\r'), 101, true, m_first},
    };
    for (const auto &c : cases) {
        // The starting focus is set for each case, because a case that moves the focus would
        // otherwise decide where the next one begins.
        c.control->setFocus();
        QChar key = c.key;
        EnterToNextControl(m_form, c.control, key, c.hot);
        EXPECT_EQ(key.isNull(), c.swallowed) << c.what;
        // An editable combo box may report either itself or its inner line edit as the focus
        // widget. Both are counted as the box.
        QWidget *now = focused();
        if (now && now->parentWidget() == m_combo)
            now = m_combo;
        EXPECT_EQ(now, c.focusAfter) << c.what;
    }

    QChar key = QLatin1Char('\r');
    // Without a control there is no place to move on from, so the key must come back unchanged.
    EnterToNextControl(m_form, nullptr, key, 0);
    EXPECT_EQ(key, QLatin1Char('\r'));
}

// The overload for key events gets no control and starts from the focused one. It returns true
// when the event is used up, which replaces the nulled character of the other overload.
TEST_F(FrameEnterTest, KeyEventsAndGridEditors)
{
    m_first->setFocus();
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    const QKeyEvent padEnter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(EnterToNextControl(m_form, down, 0));
    // Any key is used up after a hot key, even one without text such as Down, and the focus stays
    // where it was.
    EXPECT_TRUE(EnterToNextControl(m_form, down, 7));
    EXPECT_EQ(focused(), m_first);
    // Enter on the number pad is a different Qt key from Return but has to move on in the same
    // way. It lands on the control with tag 8, which then keeps the next Enter.
    EXPECT_TRUE(EnterToNextControl(m_form, padEnter, 0));
    EXPECT_EQ(focused(), m_ownEnter);
    EXPECT_FALSE(EnterToNextControl(m_form, enter, 0));

    // A cell editor belongs to its grid.
    auto *editor = new QLineEdit(m_grid->viewport());
    QChar key = QLatin1Char('\r');
    EnterToNextControl(m_form, editor, key, 0);
    EXPECT_EQ(key, QLatin1Char('\r'));
}

// Watches the real key events that reach a line edit. Keys are given as codes, pressed in the
// order of the arguments and released in that same order, not in reverse.
TEST(FrameKeys, SendKeyChordPressesThenReleasesInOrder)
{
    struct Recorder : QObject
    {
        QStringList events;
        // Returning false lets each event go on to the line edit, so its text can be checked as
        // well as the recorded list.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                const auto *k = static_cast<QKeyEvent *>(e);
                events << QStringLiteral("%1 %2 %3 %4")
                              .arg(e->type() == QEvent::KeyPress ? QStringLiteral("press") : QStringLiteral("release"))
                              .arg(QKeySequence(k->key()).toString(QKeySequence::PortableText))
                              .arg(int(k->modifiers()), 0, 16)
                              .arg(k->text());
            }
            return false;
        }
    };
    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.show();
    // Key events go to the focused widget, which needs an active window. Some test platforms grant
    // neither, and the test is then skipped.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() != edit)
        GTEST_SKIP() << "the platform gives no keyboard focus";
    Recorder recorder;
    edit->installEventFilter(&recorder);

    SendKeyChord(0x10, 0x41); // Shift, A
    // The event loop runs before each check so that keys waiting in the queue have been delivered.
    QApplication::processEvents();
    // Shift is already counted as held in its own press and no longer in its own release. Because
    // it is let go before A, the release of A carries no modifier and the small letter, although
    // the press typed a capital.
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("press Shift 2000000 "), QStringLiteral("press A 2000000 A"),
                                            QStringLiteral("release Shift 0 "), QStringLiteral("release A 0 a")}));
    EXPECT_EQ(edit->text(), QStringLiteral("A"));

    recorder.events.clear();
    // The zero in third place is an empty slot and sends nothing: three keys make three presses
    // and three releases, hence 6 events. Shift turns 1 into an exclamation mark, but the number
    // pad still gives 0, and both are added to the A typed before.
    SendKeyChord(0x10, 0x31, 0, 0x60); // Shift, 1, number-pad 0
    QApplication::processEvents();
    EXPECT_EQ(recorder.events.size(), 6);
    EXPECT_EQ(edit->text(), QStringLiteral("A!0"));

    SendKeyChord(0x11, 0x41); // Ctrl+A selects, types nothing
    SendKeyChord(0x08);       // and Backspace clears
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QString());
}

// Captions are settled from top to bottom: the first to use a letter keeps it, and a later one
// with the same letter takes another. A new letter comes first from the readings of the caption's
// characters and then from the start of the alphabet.
TEST(FrameMenus, MnemonicsOfOneMenuAreMadeDistinct)
{
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    const struct
    {
        // In the first case D is taken and the reading of the caption's first character offers C.
        // In the second the readings offer D and B, which are both in use, so the search ends at
        // A.
        QStringList in, out;
    } cases[] = {
        // The receiving note's sources: the second "D" takes a letter of its own reading.
        {{u("采购订货单(&D)"), u("采购验收单(&D)"), u("采购入库单(&R)"), u("时空软件上游企业出库单(&S)")},
         {u("采购订货单(&D)"), u("采购验收单(&C)"), u("采购入库单(&R)"), u("时空软件上游企业出库单(&S)")}},
        // Every initial already taken: the first free letter.
        {{u("采购订货单(&D)"), u("销售补货单(&B)"), u("调拨单(&D)")},
         {u("采购订货单(&D)"), u("销售补货单(&B)"), u("调拨单(&A)")}},
        // Letter case does not tell letters apart; "&&" and captions without a letter are left.
        {{u("A&&B(&k)"), u("复制(&K)"), u("无热键")}, {u("A&&B(&k)"), u("复制(&F)"), u("无热键")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DistinctMnemonics(c.in), c.out) << c.in.join(QLatin1Char('|')).toStdString();

    QMenu menu;
    menu.addAction(u("采购订货单(&D)"));
    menu.addSeparator();
    menu.addAction(u("调拨单(&D)"));
    // Here B is still free, so the same caption that got A in the table above now gets B. The
    // separator counts as an action, which puts the changed entry at index 2.
    MakeMnemonicsDistinct(&menu);
    EXPECT_EQ(menu.actions().at(2)->text(), u("调拨单(&B)"));
}

// The last argument is a threshold: controls with that tag or a higher one are switched, so 10, 11
// and 20 follow and 9 and 0 do not. The kind counts too, as check boxes, tool buttons, labels and
// tables stay enabled even with tag 10.
TEST(FrameEditState, EnableEditControlsByTag)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    struct Control
    {
        QWidget *widget;
        int tag;
        bool switched;
    };
    auto *combo = new QComboBox(&form);
    combo->setEditable(true);
    auto *dialog = new QDialog(&form);
    // Belongs to a dialog inside the form. A nested window is a form of its own, so its controls
    // are not switched along with the outer one.
    auto *dialogEdit = new QLineEdit(dialog);
    const Control controls[] = {
        {new QLineEdit(&form), 10, true},
        {new QLineEdit(&form), 9, false},
        {combo, 10, true},
        {new QPlainTextEdit(&form), 10, true},
        {new QTextEdit(&form), 11, true},
        {new QPushButton(QStringLiteral("保存[&S]"), &form), 20, true},
        {new QPushButton(QStringLiteral("退出[&E]"), &form), 0, false},
        {new QRadioButton(&form), 10, true},
        {new QDateTimeEdit(&form), 10, true},
        {new QDoubleSpinBox(&form), 10, true},
        {new QCheckBox(&form), 10, false},
        {new QToolButton(&form), 10, false},
        {new QLabel(&form), 10, false},
        {new QTableView(&form), 10, false},
        {dialogEdit, 10, false},
    };
    for (const Control &c : controls) {
        SetControlTag(c.widget, c.tag);
        // Adding the dialog's edit to the form's layout would make it a child of the form and undo
        // the case it stands for.
        if (c.widget != dialogEdit)
            layout->addWidget(c.widget);
    }

    EnableEditControls(&form, false, 10);
    for (const Control &c : controls)
        EXPECT_EQ(c.widget->isEnabled(), !c.switched) << c.widget->metaObject()->className() << " " << c.tag;
    // The combo box's own line edit follows its box.
    EXPECT_FALSE(combo->lineEdit()->testAttribute(Qt::WA_ForceDisabled));

    EnableEditControls(&form, true, 10);
    for (const Control &c : controls)
        EXPECT_TRUE(c.widget->isEnabled()) << c.widget->metaObject()->className();
    EXPECT_EQ(ControlTag(combo), 10);
    // A widget that was never tagged reads as 0, which keeps it below the threshold.
    EXPECT_EQ(ControlTag(&form), 0);
}

// Declares one field for each known type code and compares what was made of it. The given size of
// 20 counts for the string alone: the float gets 16 digits with 4 decimals whatever is passed, and
// the integer and date kinds have no size.
TEST(FrameFields, AddDataSetFieldByTypeCode)
{
    db::Dataset ds;
    const struct
    {
        int type;
        db::FieldType expected;
        int size;
        int scale;
    } cases[] = {
        {1, db::FieldType::String, 20, 0},
        {3, db::FieldType::Integer, 0, 0},
        {8, db::FieldType::Float, 16, 4},
        {9, db::FieldType::DateTime, 0, 0},
        {11, db::FieldType::DateTime, 0, 0},
    };
    for (const auto &c : cases) {
        const QString name = QStringLiteral("F%1").arg(c.type);
        // Code 3 gets no caption and must show its field name as the label, and code 9 is declared
        // as invisible. Both exceptions are repeated in the checks below.
        db::Field *f = AddDataSetField(ds, name, c.type == 3 ? QString() : QStringLiteral("字段%1").arg(c.type), c.type,
                                       20, 10, c.type != 9);
        ASSERT_NE(f, nullptr) << c.type;
        EXPECT_EQ(f->DataType(), c.expected);
        EXPECT_EQ(f->Size(), c.size);
        EXPECT_EQ(f->Scale(), c.scale);
        EXPECT_EQ(f->Visible(), c.type != 9);
        EXPECT_EQ(f->DisplayLabel(), c.type == 3 ? name : QStringLiteral("字段%1").arg(c.type));
    }
    // An unknown code gives null and leaves no half-made field behind, so the count stays at the
    // five fields made above.
    for (int unknown : {0, 2, 4, 10, 12})
        EXPECT_EQ(AddDataSetField(ds, QStringLiteral("X%1").arg(unknown), QString(), unknown, 10, 10, true), nullptr);
    EXPECT_EQ(ds.FieldCount(), 5);

    // Creates the in-memory rows from the fields declared so far, so it has to come after them.
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("F8")).SetAsFloat(1.2345);
    ds.FieldByName(QStringLiteral("F11")).SetAsString(QStringLiteral("2026-12-21"));
    ds.Post();
    // A date without a time is shown as the bare date, and the float keeps its four decimals.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("F11")).DisplayText(), QStringLiteral("2026-12-21"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("F8")).DisplayText(), QStringLiteral("1.2345"));
}

class FrameDbTest : public lumora::coretest::CoreTest
{
protected:
    void SetUp() override
    {
        lumora::coretest::CoreTest::SetUp();
        // The base class may already have skipped or failed the test. Returning from its SetUp
        // does not stop this one, so the statements below would run without a usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Starts from known contents: three rows numbered 1 to 3, and no document kinds, so that a
        // search by prefix finds nothing but what the test itself puts in.
        main().execute(QStringLiteral("delete from GG_KEY_HOT"));
        main().execute(QStringLiteral("delete from GG_PZ"));
        for (int xh : {1, 2, 3})
            main().execute(QStringLiteral("insert into GG_KEY_HOT(XH,ITEM,RANGE) values(?,?,?)"),
                           {xh, QStringLiteral("命令%1").arg(xh), QStringLiteral("RKD,")});
    }

    QString storedItem(int xh)
    {
        // Reads the table and not the dataset, which shows whether a change has really been
        // written or is still held in the dataset.
        return conn().scalar(QStringLiteral("select ITEM from GG_KEY_HOT where XH=?"), {xh}).toString();
    }

    int storedRows() { return conn().scalar(QStringLiteral("select count(*) from GG_KEY_HOT")).toInt(); }
};

// With cached updates, asking for pending changes may post the current row, since posting reaches
// the cache and not the table. The test checks changed, new and deleted rows, and that applying or
// cancelling settles each of them.
TEST_P(FrameDbTest, PendingChangesOfABatchDataset)
{
    db::Dataset ds(&main());
    ds.SetSQL(QStringLiteral("select * from GG_KEY_HOT order by XH"));
    EXPECT_FALSE(HasPendingChanges(ds)); // not open
    ds.SetCachedUpdates(true);
    ds.Open();
    EXPECT_FALSE(HasPendingChanges(ds));

    // A changed field of a loaded row, not posted: posted into the cache, not written.
    ds.FieldByName(QStringLiteral("ITEM")).SetAsString(QStringLiteral("改"));
    EXPECT_EQ(ds.State(), db::DatasetState::Edit);
    EXPECT_TRUE(HasPendingChanges(ds));
    EXPECT_EQ(ds.State(), db::DatasetState::Browse);
    EXPECT_EQ(storedItem(1), QStringLiteral("命令1"));
    // Still counted while the changed row is filtered out.
    ds.SetFilter([](db::Dataset &d) { return d.FieldByName(QStringLiteral("XH")).AsInteger() > 1; });
    ds.SetFiltered(true);
    EXPECT_TRUE(HasPendingChanges(ds));
    ds.SetFiltered(false);

    ASSERT_TRUE(ds.ApplyUpdates());
    EXPECT_FALSE(HasPendingChanges(ds));
    EXPECT_EQ(storedItem(1), QStringLiteral("改"));

    ds.Append();
    EXPECT_TRUE(HasPendingChanges(ds)); // a new row, even empty
    ds.CancelUpdates();
    EXPECT_FALSE(HasPendingChanges(ds));
    ds.Last();
    // The deleted row is no longer among the rows, yet the deletion itself is still waiting to be
    // written. After the cancel the table has its three rows as before.
    ds.Delete();
    EXPECT_TRUE(HasPendingChanges(ds));
    ds.CancelUpdates();
    EXPECT_EQ(storedRows(), 3);
}

// Without a cache a post would write straight to the table, so here the check has to compare the
// open row and leave it in the edit state. Merely having entered that state does not count as a
// change.
TEST_P(FrameDbTest, PendingChangesWithoutCachedUpdatesWriteNothing)
{
    db::Dataset ds(&main());
    ds.SetSQL(QStringLiteral("select * from GG_KEY_HOT order by XH"));
    ds.Open();
    ds.Edit();
    EXPECT_FALSE(HasPendingChanges(ds)); // editing, nothing changed
    ds.FieldByName(QStringLiteral("ITEM")).SetAsString(QStringLiteral("改"));
    EXPECT_TRUE(HasPendingChanges(ds));
    EXPECT_EQ(ds.State(), db::DatasetState::Edit);
    EXPECT_EQ(storedItem(1), QStringLiteral("命令1"));
    ds.Cancel();
    EXPECT_FALSE(HasPendingChanges(ds));
}

// The summary is the full name of the kind without the character 单, followed by the source number
// in brackets if there is one. Any occurrence is dropped, not just the last: 单据核销单 becomes 据核销.
TEST_P(FrameDbTest, DocumentSummaryFromTheKindsName)
{
    const struct
    {
        int id;
        const char *shortName;
        const char *fullName;
    } kinds[] = {{40, "XTD_POS", "零售退货单"}, {41, "XTD", "销售退货单"}, {42, "HXD", "单据核销单"}};
    for (const auto &k : kinds)
        main().execute(QStringLiteral("insert into GG_PZ(ID,ShortName,FullName) values(?,?,?)"),
                       {k.id, QString::fromUtf8(k.shortName), QString::fromUtf8(k.fullName)});

    const struct
    {
        const char *kind;
        const char *source;
        const char *zy; // nullptr: left as it was
    } cases[] = {
        {"XTD", "XS2612210001", "销售退货[XS2612210001]"},
        {"XTD", "", "销售退货"},
        {"XT", "", "销售退货"}, // a prefix finds the kind itself before its variants
        {"XTD_POS", "", "零售退货"},
        {"HXD", "", "据核销"},
        {"RKD", "X", nullptr},
        {"XTD%", "", nullptr},
    };
    for (const auto &c : cases) {
        db::Dataset header;
        header.AddField(QStringLiteral("ZY"), db::FieldType::String, 100);
        header.CreateDataSet();
        header.Append();
        header.FieldByName(QStringLiteral("ZY")).SetAsString(QStringLiteral("原摘要"));
        header.Post();
        // A changed summary leaves the header in the edit state and does not post it, so saving
        // remains with the caller. When no kind is found the header is not touched at all.
        FillDocumentSummary(QLatin1String(c.kind), header, QString::fromUtf8(c.source));
        EXPECT_EQ(header.FieldByName(QStringLiteral("ZY")).AsString(),
                  c.zy ? QString::fromUtf8(c.zy) : QStringLiteral("原摘要"))
            << c.kind;
        EXPECT_EQ(header.State(), c.zy ? db::DatasetState::Edit : db::DatasetState::Browse) << c.kind;
        // The lookup borrows a dataset shared through FormDM and has to close it again for its
        // next user.
        EXPECT_FALSE(FormDM->SQL_DM_1.Active());
        // The same summary again changes nothing: a stored document stays without edits.
        header.Post();
        FillDocumentSummary(QLatin1String(c.kind), header, QString::fromUtf8(c.source));
        EXPECT_EQ(header.State(), db::DatasetState::Browse) << c.kind;
    }
}

// Only one of the two selected columns is declared beforehand. Opening the query must fill that
// field with data and keep its label and its hidden state, not replace it with a fresh field.
TEST_P(FrameDbTest, FieldsAddedBeforeOpeningKeepTheirSettings)
{
    db::Dataset ds(&main());
    ds.SetSQL(QStringLiteral("select XH, ITEM from GG_KEY_HOT order by XH"));
    AddDataSetField(ds, QStringLiteral("ITEM"), QStringLiteral("命令"), 1, 50, 20, false);
    ds.Open();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ITEM")).DisplayLabel(), QStringLiteral("命令"));
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("ITEM")).Visible());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ITEM")).AsString(), QStringLiteral("命令1"));
}

// Parameterised tests do not run until they are instantiated, so without this line the whole
// fixture would be left out.
LUMORA_INSTANTIATE_ENGINES(FrameDbTest);

} // namespace
