#pragma once

#include "platform/report/report_template.h"

#include <QString>

namespace lumora::report {

// Qt text flags for a style; painting and measuring use the same ones.
int textFlags(const TextStyle &style);

// Height in mm an object of `widthMm` needs for `text`, paddings included. Measured on a
// 1200 dpi device, the resolution PDFs are written at, so layout does not depend on a screen.
double textHeightMm(const TextStyle &style, double widthMm, const QString &text);
// One line of the style's font, in mm.
double lineHeightMm(const TextStyle &style);

} // namespace lumora::report
