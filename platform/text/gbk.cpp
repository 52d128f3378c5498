#include "platform/text/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace lumora::text {
namespace {

constexpr char Codec[] = "GBK";

bool qtHasGbk()
{
    static const bool available = QStringEncoder(Codec).isValid() && QStringDecoder(Codec).isValid();
    return available;
}

// Encoders drop an unpaired surrogate (or hold it back waiting for its partner), so it would
// vanish instead of showing up as the "?" every other unencodable character becomes.
QString withoutLoneSurrogates(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QLatin1Char('?');
    }
    return result;
}

int utf8SequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Converts with iconv, replacing each sequence the target cannot take (or the source does not
// hold) by `replacement`. `invalidLength` says how many input bytes such a sequence spans.
QByteArray runIconv(const char *to, const char *from, const QByteArray &input,
                    const QByteArray &replacement, int (*invalidLength)(unsigned char))
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no GBK converter is available (neither Qt nor iconv)");

    QByteArray out;
    out.reserve(input.size() * 2);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, outPtr - buffer);
        if (rc != static_cast<size_t>(-1))
            break;
        if (error == E2BIG)
            continue;
        out.append(replacement);
        if (error != EILSEQ)
            break; // EINVAL: the input ends inside a sequence
        const size_t skip = std::min(static_cast<size_t>(invalidLength(static_cast<unsigned char>(*in))), inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

int charWidth(QStringView codePoint)
{
    if (codePoint.size() == 1 && codePoint.front().unicode() < 0x80)
        return 1;
    return static_cast<int>(toGbk(codePoint.toString()).size());
}

} // namespace

namespace detail {

QByteArray toGbkIconv(const QString &text)
{
    return runIconv(Codec, "UTF-8", withoutLoneSurrogates(text).toUtf8(), QByteArray("?"),
                    utf8SequenceLength);
}

QString fromGbkIconv(const QByteArray &bytes)
{
    const QByteArray utf8 = runIconv("UTF-8", Codec, bytes, QString(QChar::ReplacementCharacter).toUtf8(),
                                     [](unsigned char) { return 1; });
    return QString::fromUtf8(utf8);
}

} // namespace detail

QByteArray toGbk(const QString &text)
{
    if (!qtHasGbk())
        return detail::toGbkIconv(text);
    QStringEncoder encoder(Codec, QStringConverter::Flag::Stateless);
    return encoder.encode(withoutLoneSurrogates(text));
}

QString fromGbk(const QByteArray &bytes)
{
    if (!qtHasGbk())
        return detail::fromGbkIconv(bytes);
    // The decoder silently keeps a lead byte at the very end for a next call that never comes;
    // a final newline makes it report that byte as invalid like any other.
    QStringDecoder decoder(Codec, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes + '\n');
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

int gbkWidth(const QString &text)
{
    return static_cast<int>(toGbk(text).size());
}

QString gbkLeft(const QString &text, int width)
{
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype length =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
        used += charWidth(QStringView(text).mid(end, length));
        if (used > width)
            break;
        end += length;
    }
    return text.left(end);
}

QString gbkPadRight(const QString &text, int width)
{
    const QString cut = gbkLeft(text, width);
    return cut + QString(std::max(0, width - gbkWidth(cut)), QLatin1Char(' '));
}

QString gbkPadLeft(const QString &text, int width)
{
    const QString cut = gbkLeft(text, width);
    return QString(std::max(0, width - gbkWidth(cut)), QLatin1Char(' ')) + cut;
}

} // namespace lumora::text
