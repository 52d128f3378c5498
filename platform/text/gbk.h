#pragma once

#include <QByteArray>
#include <QString>

// GBK bytes and widths for peers that speak GBK (receipt printers, SMS gateways, vendor
// libraries) and for text cut or aligned by bytes, where a Chinese character counts 2.
namespace lumora::text {

// Characters GBK cannot encode become "?".
QByteArray toGbk(const QString &text);
// Invalid or truncated byte sequences become U+FFFD.
QString fromGbk(const QByteArray &bytes);

// The number of GBK bytes of the text.
int gbkWidth(const QString &text);
// The longest prefix whose GBK width is at most `width`; a character is never split.
QString gbkLeft(const QString &text, int width);
// Cut to `width` as gbkLeft does, then padded with spaces to exactly `width`
// (on the right, or on the left for right-aligned columns).
QString gbkPadRight(const QString &text, int width);
QString gbkPadLeft(const QString &text, int width);

namespace detail {
// The iconv conversions used when Qt has no GBK codec; exposed so tests run them too.
QByteArray toGbkIconv(const QString &text);
QString fromGbkIconv(const QByteArray &bytes);
} // namespace detail

} // namespace lumora::text
