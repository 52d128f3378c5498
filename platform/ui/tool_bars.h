#pragma once

class QAction;
class QWidget;

namespace lumora::ui {

// The action through which a tool bar holds `widget` (its addWidget or insertWidget), or null
// when the widget does not sit on a tool bar itself.
QAction *toolBarAction(const QWidget *widget);

// Shows or hides a control wherever it sits. A tool bar sets its widgets' own visibility from the
// actions that hold them each time it lays out, so a control on a tool bar is shown or hidden
// through its action; any other control through itself. Call it once the control is placed.
void setControlVisible(QWidget *control, bool visible);

} // namespace lumora::ui
