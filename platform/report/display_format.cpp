/*
 * Turns a value into display text under a format string. formatValue() picks the path: a number
 * pattern sends numbers and numeric text to formatNumber(), and other formats are tried as date
 * formats. formatNumber() works from the parts parsePattern() finds, rounding first and then
 * trimming, padding and grouping the digits. Nothing is kept between calls.
 */
#include "platform/report/display_format.h"

#include "platform/db/dataset.h"

#include <cmath>
#include <limits>

namespace lumora::report {
namespace {

struct NumberPattern
{
    QString prefix;
    QString suffix;
    int minInteger = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool grouping = false;
};

// Splits the format into prefix, pattern and suffix: "¥#,##0.00" gives the prefix "¥", grouping,
// one minimum integer digit and exactly two decimals.
NumberPattern parsePattern(const QString &format)
{
    NumberPattern p;
    const auto isPatternChar = [](QChar c) {
        return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.');
    };
    qsizetype begin = 0;
    while (begin < format.size() && format[begin] != QLatin1Char('#') && format[begin] != QLatin1Char('0'))
        ++begin;
    // A pattern may start with its decimal point (".00").
    if (begin > 0 && format[begin - 1] == QLatin1Char('.'))
        --begin;
    qsizetype end = begin;
    while (end < format.size() && isPatternChar(format[end]))
        ++end;
    p.prefix = format.left(begin);
    p.suffix = format.mid(end);
    const QString pattern = format.mid(begin, end - begin);
    const qsizetype dot = pattern.indexOf(QLatin1Char('.'));
    const QString integer = dot < 0 ? pattern : pattern.left(dot);
    const QString decimals = dot < 0 ? QString() : pattern.mid(dot + 1);
    p.grouping = integer.contains(QLatin1Char(','));
    p.minInteger = int(integer.count(QLatin1Char('0')));
    for (QChar c : decimals) {
        if (c == QLatin1Char('0')) {
            ++p.maxDecimals;
            // A '0' also makes the '#' places before it mandatory: "0.#0" shows two decimals even
            // for a whole number.
            p.minDecimals = p.maxDecimals;
        } else if (c == QLatin1Char('#')) {
            ++p.maxDecimals;
        }
    }
    return p;
}

QString groupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Counts from the right: "1234567" takes commas before indices 1 and 4, giving
        // "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

bool isNumeric(const QVariant &value)
{
    return db::convert::isIntegralType(value.typeId()) || value.typeId() == QMetaType::Double ||
           value.typeId() == QMetaType::Float;
}

} // namespace

bool isNumberFormat(const QString &format)
{
    return format.contains(QLatin1Char('0')) || format.contains(QLatin1Char('#'));
}

double roundHalfAway(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    // Binary error can leave a half just short: 1.005 * 100 is 100.49999999999999, and this
    // relative nudge lifts it so that it rounds to 101. copysign points the nudge away from zero
    // for negatives.
    scaled += std::copysign(std::fabs(scaled) * std::numeric_limits<double>::epsilon(), scaled);
    return std::round(scaled) / scale;
}

QString formatNumber(double value, const QString &format)
{
    const NumberPattern p = parsePattern(format);
    const double rounded = roundHalfAway(value, p.maxDecimals);
    QString text = QString::number(std::fabs(rounded), 'f', p.maxDecimals);
    QString integer = text;
    QString decimals;
    if (const qsizetype dot = text.indexOf(QLatin1Char('.')); dot >= 0) {
        integer = text.left(dot);
        decimals = text.mid(dot + 1);
    }
    while (decimals.size() > p.minDecimals && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    // Without a '0' in the integer part the leading zero goes: "#.##" shows 0.5 as ".5".
    if (integer == QLatin1String("0") && p.minInteger == 0)
        integer.clear();
    // Padding comes before grouping so that added zeros are grouped too: "0,000" shows 12 as
    // "0,012".
    while (integer.size() < p.minInteger)
        integer.prepend(QLatin1Char('0'));
    if (p.grouping)
        integer = groupThousands(integer);
    QString out = p.prefix + integer;
    if (!decimals.isEmpty())
        out += QLatin1Char('.') + decimals;
    out += p.suffix;
    // The sign comes from the rounded value, so -0.001 under "0.00" prints "0.00". It goes before
    // the prefix, as in "-¥5.00".
    if (rounded < 0)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString formatValue(const QVariant &value, const QString &format, const QString &plain)
{
    if (format.isEmpty() || !value.isValid() || value.isNull())
        return plain;
    if (isNumberFormat(format)) {
        if (isNumeric(value))
            return formatNumber(value.toDouble(), format);
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? formatNumber(d, format) : plain;
    }
    if (isNumeric(value))
        return plain;
    const QDateTime when = db::convert::toDateTime(value);
    return when.isValid() ? when.toString(format) : plain;
}

} // namespace lumora::report
