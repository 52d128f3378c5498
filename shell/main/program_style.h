#pragma once

#include <QProxyStyle>

// The programs' style over the desktop's: a combo box shows its current item without the blanks
// that indent tree levels in its list (departments, categories), so the box reads "城东店" while
// its drop-down keeps the tree's shape.
namespace lumora::shell {

class ProgramStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

// Puts ProgramStyle under the application once; a skin's style sheet then applies over it.
void InstallProgramStyle();

} // namespace lumora::shell
