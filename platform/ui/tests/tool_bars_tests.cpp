/*
 * Checks setControlVisible and toolBarAction against real tool bars in a real window. Controls
 * held directly by a bar must hide through their action, while those inside a holder or an
 * ordinary layout must hide themselves. Events are processed after each change so that the bar has
 * laid out again before visibility is read.
 */
#include "platform/ui/tool_bars.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::ui {
namespace {

QToolButton *button(QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QLatin1String(name));
    return b;
}

// The bar lays its widgets out again on show and on every change, and would show a button that
// was only hidden itself.
TEST(ToolBars, AControlOnAToolBarHidesThroughItsAction)
{
    const struct
    {
        const char *name;
        bool inserted; // insertWidget before the last button instead of addWidget
        bool afterShow;
    } cases[] = {
        {"added, hidden before the window shows", false, false},
        {"added, hidden in a shown window", false, true},
        {"inserted, hidden before the window shows", true, false},
        {"inserted, hidden in a shown window", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new QToolBar(&window);
        layout->addWidget(bar);
        QToolButton *first = button(bar, "first");
        // Starts as a child of the window; adding it to the bar reparents it, and toolBarAction
        // relies on that parent to find the bar.
        QToolButton *target = button(&window, "target");
        QToolButton *last = button(bar, "last");
        bar->addWidget(first);
        QAction *lastAction = bar->addWidget(last);
        QAction *targetAction = c.inserted ? bar->insertWidget(lastAction, target) : bar->addWidget(target);
        EXPECT_EQ(toolBarAction(target), targetAction);
        // Wide enough for all three buttons, as a bar that is too narrow moves the surplus into
        // its extension and hides it.
        window.resize(600, 80);
        if (c.afterShow) {
            window.show();
            QApplication::processEvents();
            ASSERT_TRUE(target->isVisible());
        }

        setControlVisible(target, false);
        // For the cases hidden beforehand this is the first show, the moment when the bar's layout
        // could bring the button back.
        window.show();
        QApplication::processEvents();
        EXPECT_FALSE(target->isVisible());
        EXPECT_FALSE(targetAction->isVisible());
        EXPECT_TRUE(first->isVisible());
        EXPECT_TRUE(last->isVisible());

        setControlVisible(target, true);
        QApplication::processEvents();
        EXPECT_TRUE(target->isVisible());
    }
}

TEST(ToolBars, AControlOffAToolBarHidesItself)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QToolBar(&window);
    layout->addWidget(bar);
    // A holder on the bar keeps its own children: they are not the bar's to show.
    auto *holder = new QWidget(bar);
    // Its parent is the holder and not the bar, so toolBarAction finds no action for it.
    auto *inHolder = button(holder, "inHolder");
    (new QHBoxLayout(holder))->addWidget(inHolder);
    bar->addWidget(holder);
    QToolButton *inLayout = button(&window, "inLayout");
    layout->addWidget(inLayout);
    window.show();
    QApplication::processEvents();

    for (QWidget *w : {static_cast<QWidget *>(inHolder), static_cast<QWidget *>(inLayout)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(toolBarAction(w), nullptr);
        setControlVisible(w, false);
        QApplication::processEvents();
        EXPECT_FALSE(w->isVisible());
        // isVisible is also false when an ancestor is hidden; isHidden confirms that the control
        // itself was hidden.
        EXPECT_TRUE(w->isHidden());
        setControlVisible(w, true);
        QApplication::processEvents();
        EXPECT_TRUE(w->isVisible());
    }
    // Hiding the inner button must leave the holder, which the bar shows through its own action,
    // untouched.
    EXPECT_TRUE(holder->isVisible());
}

} // namespace
} // namespace lumora::ui
