#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace lumora::report {

// Display formats of text objects.
// Numbers: a pattern of '#', '0', ',' and '.' with literal text before or after it: "0.00",
// "#,##0.00", "0", "0.####", "¥#,##0.00", "0.00元". '0' is a digit always shown, '#' one shown
// when needed, ',' groups thousands. Dates: Qt's date-time format ("yyyy-MM-dd", "yyyy年MM月dd日").

bool isNumberFormat(const QString &format);
// Half away from zero after a correction of the product's last bits, so 1.005 gives 1.01.
double roundHalfAway(double value, int decimals);
QString formatNumber(double value, const QString &format);

// A value under a format: numbers (or text that reads as one) by a number format, date-times
// (or text that reads as one) by a date format. Anything else, or an empty format, is `plain`.
QString formatValue(const QVariant &value, const QString &format, const QString &plain);

} // namespace lumora::report
