/*
 * Replaces radical codes with ideographs in the character maps of a finished PDF.
 * fixPdfTextMapping reads the whole file, patchSections finds the map sections and the target
 * codes in them, and patchTarget swaps the digits of one target using the table radicalIdeographs
 * builds from the fonts. The PDF must be complete before the call, since its bytes are read once,
 * and it is written back only when a target changed.
 */
#include "platform/report/pdf_text_map.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QSaveFile>

namespace lumora::report {
namespace {

// Covers the CJK Radicals Supplement and Kangxi Radicals blocks, both ends included.
constexpr char16_t kRadicalsFirst = 0x2E80;
constexpr char16_t kRadicalsLast = 0x2FDF;

QString codeRange(char16_t first, char16_t last)
{
    QString s;
    for (char32_t c = first; c <= last; ++c)
        s += QChar(char16_t(c));
    return s;
}

// Radical -> the ideograph the CJK families draw with the same glyph.
const QHash<char16_t, char16_t> &radicalIdeographs()
{
    // Built once, when the first radical code turns up in a map; a PDF without any never loads the
    // fonts here.
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> out;
        const QString radicals = codeRange(kRadicalsFirst, kRadicalsLast);
        const QString ideographs = codeRange(0x3400, 0x4DBF) + codeRange(0x4E00, 0x9FFF);
        for (const char *family : {"Noto Sans CJK SC", "Noto Serif CJK SC"}) {
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(16);
            const QRawFont raw = QRawFont::fromFont(font);
            if (!raw.isValid())
                continue;
            // There is one glyph index per character, in string order, so index i leads back to
            // its character. Index 0 means the font has no glyph; if it were not skipped,
            // characters the font lacks would match each other. The first ideograph with a given
            // glyph is kept.
            const QList<quint32> ideographGlyphs = raw.glyphIndexesForString(ideographs);
            QHash<quint32, char16_t> byGlyph;
            for (qsizetype i = 0; i < ideographGlyphs.size(); ++i)
                if (ideographGlyphs[i] != 0 && !byGlyph.contains(ideographGlyphs[i]))
                    byGlyph.insert(ideographGlyphs[i], ideographs[i].unicode());
            const QList<quint32> radicalGlyphs = raw.glyphIndexesForString(radicals);
            for (qsizetype i = 0; i < radicalGlyphs.size(); ++i) {
                const auto found = byGlyph.constFind(radicalGlyphs[i]);
                // A radical resolved by the first family keeps that answer.
                if (radicalGlyphs[i] != 0 && found != byGlyph.constEnd() && !out.contains(radicals[i].unicode()))
                    out.insert(radicals[i].unicode(), *found);
            }
        }
        return out;
    }();
    return map;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Replaces a "<XXXX>" target at `pos` when it is a radical with an ideograph of the same glyph.
bool patchTarget(QByteArray &bytes, qsizetype pos)
{
    // The length is tested first so the indexing stays inside the buffer. A longer target such as
    // <D840DC00> has no '>' at offset 5 and is left alone.
    if (pos + 6 > bytes.size() || bytes[pos] != '<' || bytes[pos + 5] != '>')
        return false;
    int value = 0;
    for (int i = 1; i <= 4; ++i) {
        const int digit = hexValue(bytes[pos + i]);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
    }
    if (value < kRadicalsFirst || value > kRadicalsLast)
        return false;
    const auto found = radicalIdeographs().constFind(char16_t(value));
    if (found == radicalIdeographs().constEnd())
        return false;
    // For example, <2F08> becomes <4EBA> when the two share a glyph. Four digits replace four, so
    // the positions patchSections holds stay valid.
    const QByteArray hex = QByteArray::number(int(*found), 16).toUpper().rightJustified(4, '0');
    bytes.replace(pos + 1, 4, hex);
    return true;
}

// Within "beginbfrange ... endbfrange" only the "[<..> <..>]" form names one character per
// glyph; a "<a> <b> <c>" range counts up from c and is left alone. In "beginbfchar" every
// second code is a target.
bool patchSections(QByteArray &bytes)
{
    // Below, patchTarget stands to the left of ||, so later targets are still patched once this is
    // true.
    bool changed = false;
    for (const auto &[begin, end] : {std::pair{QByteArrayLiteral("beginbfrange"), QByteArrayLiteral("endbfrange")},
                                     std::pair{QByteArrayLiteral("beginbfchar"), QByteArrayLiteral("endbfchar")}}) {
        const bool ranges = begin == "beginbfrange";
        qsizetype from = 0;
        while ((from = bytes.indexOf(begin, from)) >= 0) {
            const qsizetype stop = bytes.indexOf(end, from);
            if (stop < 0)
                break;
            // With no line break after the keyword, -1 + 1 gives 0 and the loop is skipped.
            qsizetype line = bytes.indexOf('\n', from) + 1;
            while (line > 0 && line < stop) {
                qsizetype next = bytes.indexOf('\n', line);
                if (next < 0 || next > stop)
                    next = stop;
                if (ranges) {
                    const qsizetype open = bytes.indexOf('[', line);
                    if (open >= 0 && open < next)
                        for (qsizetype p = bytes.indexOf('<', open); p >= 0 && p < next; p = bytes.indexOf('<', p + 1))
                            changed = patchTarget(bytes, p) || changed;
                } else {
                    // In a line such as <0003> <2F08> the first code identifies the glyph and must
                    // stay; only the second may be patched.
                    const qsizetype first = bytes.indexOf('<', line);
                    const qsizetype second = first < 0 ? -1 : bytes.indexOf('<', first + 1);
                    if (second >= 0 && second < next)
                        changed = patchTarget(bytes, second) || changed;
                }
                line = next + 1;
            }
            from = stop;
        }
    }
    return changed;
}

} // namespace

bool fixPdfTextMapping(const QString &path, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QByteArray bytes = in.readAll();
    in.close();
    if (!patchSections(bytes))
        return true;
    // QSaveFile replaces the target only on commit, so a short or failed write leaves the PDF as
    // it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace lumora::report
