#include "platform/ui/tool_bars.h"

#include <QAction>
#include <QToolBar>

namespace lumora::ui {

QAction *toolBarAction(const QWidget *widget)
{
    // A tool bar takes the widgets it is given as its own children.
    auto *bar = widget ? qobject_cast<QToolBar *>(widget->parentWidget()) : nullptr;
    if (!bar)
        return nullptr;
    for (QAction *action : bar->actions())
        if (bar->widgetForAction(action) == widget)
            return action;
    return nullptr;
}

void setControlVisible(QWidget *control, bool visible)
{
    if (!control)
        return;
    if (QAction *action = toolBarAction(control))
        action->setVisible(visible);
    else
        control->setVisible(visible);
}

} // namespace lumora::ui
