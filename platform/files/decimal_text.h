#pragma once

#include <QString>
#include <QStringView>

// Plain decimal numbers as text ("-12.3400"): how a server hands over a numeric column whose
// digits a double would not all keep.
namespace lumora::files {

// A double keeps every decimal of up to this many significant digits.
constexpr int kExactDecimalDigits = 15;

// The digits from the first non-zero one to the last non-zero one of plain decimal text
// ([+-]digits[.digits], blanks around it allowed); 0 for zero, -1 for anything else.
int significantDigits(QStringView text);

// Digits before the decimal point, leading zeros left out; -1 when the text is not plain decimal.
int integerDigits(QStringView text);

// The text with exactly `decimals` places: no "+", no leading zeros, no "-0". Empty when it is
// not plain decimal text or has more places than that, which would need rounding.
QString withDecimals(QStringView text, int decimals);

} // namespace lumora::files
