#pragma once

#include "platform/report/report_template.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace lumora::report {

// The installed families a template's font name prints with, best first. The last entry is
// always a CJK family, so a Chinese character never falls back to a box.
QStringList fontFamilies(const QString &templateFontName);

// A font for a text style, with the families above as fallbacks.
QFont makeFont(const TextStyle &style);

} // namespace lumora::report
