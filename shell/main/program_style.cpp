/*
 * Draws the closed box of a non-editable combo without the leading blanks of its text and passes
 * every other drawing request to the base style unchanged.
 */
#include "shell/main/program_style.h"

#include <QApplication>
#include <QStyleOptionComboBox>

namespace lumora::shell {

void ProgramStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (element == CE_ComboBoxLabel) {
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option); combo && !combo->editable) {
            // The option is const, so the text is cut in a copy: "  城东店" counts two blanks and is
            // drawn as "城东店".
            QStyleOptionComboBox plain(*combo);
            qsizetype blanks = 0;
            while (blanks < plain.currentText.size() && plain.currentText.at(blanks).isSpace())
                ++blanks;
            plain.currentText.remove(0, blanks);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void InstallProgramStyle()
{
    // A skin set before wraps the new style in its turn.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // QApplication takes ownership of the style.
    QApplication::setStyle(new ProgramStyle);
}

} // namespace lumora::shell
