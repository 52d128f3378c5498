/*
 * Takes plain decimal text apart as written, without passing through a double, so no digit is
 * rounded. parse() checks the text and yields views of the digits on each side of the point; the
 * public functions count those digits or write them out again with a fixed number of places.
 */
#include "platform/files/decimal_text.h"

#include <optional>

namespace lumora::files {

namespace {

struct Decimal
{
    bool negative = false;
    QStringView whole;    // without leading zeros
    QStringView fraction; // as written, trailing zeros included
};

// The views point into the caller's text, which must outlive them. "5." and ".5" are accepted, "."
// is not.
std::optional<Decimal> parse(QStringView text)
{
    text = text.trimmed();
    Decimal d;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        d.negative = text.front() == u'-';
        text = text.mid(1);
    }
    const qsizetype point = text.indexOf(u'.');
    QStringView whole = point < 0 ? text : text.left(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    for (const QStringView part : {whole, fraction})
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
    while (!whole.isEmpty() && whole.front() == u'0')
        whole = whole.mid(1);
    d.whole = whole;
    d.fraction = fraction;
    return d;
}

} // namespace

int significantDigits(QStringView text)
{
    const auto d = parse(text);
    if (!d)
        return -1;
    const QString digits = d->whole.toString() + d->fraction.toString();
    qsizetype first = 0;
    while (first < digits.size() && digits.at(first) == u'0')
        ++first;
    qsizetype last = digits.size();
    while (last > first && digits.at(last - 1) == u'0')
        --last;
    return int(last - first);
}

int integerDigits(QStringView text)
{
    const auto d = parse(text);
    return d ? int(d->whole.size()) : -1;
}

QString withDecimals(QStringView text, int decimals)
{
    const auto d = parse(text);
    // Nothing is rounded: "1.250" with two places is refused although its last digit is zero.
    if (!d || d->fraction.size() > decimals)
        return {};
    QString out = d->whole.isEmpty() ? QStringLiteral("0") : d->whole.toString();
    if (decimals > 0) {
        out += QLatin1Char('.');
        out += d->fraction;
        out += QString(decimals - d->fraction.size(), QLatin1Char('0'));
    }
    // A value that is all zeros loses its sign: "-0.0" with two places gives "0.00".
    if (d->negative && significantDigits(text) > 0)
        out.prepend(QLatin1Char('-'));
    return out;
}

} // namespace lumora::files
