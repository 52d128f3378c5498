/*
 * Checks typed numbers, rounds values within a size limit, and turns numbers and texts into
 * display forms. For decimal fields, splitNumber counts the digits on each side of the point and
 * decimalRefusal turns the counts into a message, empty when the text is acceptable; the public
 * routines then show it or go on. Integer fields go through isIntegerSyntax and toInt32 instead.
 * RoundValue rounds first and then judges the length of the result's text. The formatting, search
 * and scrambling routines work on their arguments alone and keep nothing between calls.
 */
#include "core/figures/numeric.h"

#include "core/session/messages.h"
#include "core/figures/rounding.h"
#include "core/session/checks.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/text/gbk.h"

#include <climits>
#include <cmath>

namespace lumora::core {

namespace {

const QString kCaption = QStringLiteral("提示");

// Digits of a decimal field in all (the integer digits allowed are this minus its scale).
constexpr int kDecimalPrecision = 12;

void warn(const QString &text)
{
    ShowMsgBox(nullptr, text, kCaption, MB_OK | MB_ICONWARNING);
}

// QChar::isDigit would also accept full-width digits and those of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// The parts of a number text; valid is false when the text is not a number at all.
struct NumberParts
{
    // False by default, so returning an empty NumberParts is how splitNumber refuses a text.
    bool valid = false;
    // Digits are counted as written, zeros included: "007.50" has three and two.
    int integerDigits = 0;
    int decimalDigits = 0;
};

NumberParts splitNumber(const QString &text)
{
    NumberParts parts;
    qsizetype i = 0;
    if (i < text.size() && isSign(text.at(i)))
        ++i;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isAsciiDigit(c)) {
            // The digit goes to the side of the point reached so far: "-12.50" counts 2 and 2,
            // ".5" counts 0 and 1. A second point falls through to the refusal below.
            ++(point ? parts.decimalDigits : parts.integerDigits);
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            return {};
        }
    }
    // Refuses an empty text, a lone sign and a lone point, which the loop lets through.
    parts.valid = parts.integerDigits + parts.decimalDigits > 0;
    return parts;
}

bool isNumberText(const QString &text)
{
    return splitNumber(text).valid;
}

bool isIntegerSyntax(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && isSign(text.at(i)))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text.at(i)))
            return false;
    }
    return true;
}

// The 32-bit value of an integer text; false when it is not one or does not fit.
bool toInt32(const QString &text, int &value)
{
    // The length limit keeps the text well inside 64 bits. It counts leading zeros too, so a
    // 13-character text is refused even if its value is small.
    if (!isIntegerSyntax(text) || text.size() > 12)
        return false;
    bool ok = false;
    // Read in 64 bits so that 3000000000 is seen as too large and not wrapped; `value` changes
    // only on success.
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

QString labelOf(const db::Field &field, const QString &label)
{
    return label.isEmpty() ? field.DisplayLabel() : label;
}

// The message refusing the text for the field, or an empty text when it is acceptable.
QString decimalRefusal(const db::Field &field, const QString &text, const QString &label)
{
    const NumberParts parts = splitNumber(text);
    const QString name = labelOf(field, label);
    if (!parts.valid)
        return QStringLiteral("[%1]的值[%2]不是合法的数字！").arg(name, text);
    const int scale = qMax(0, field.Scale());
    // Trailing zeros count: at scale 2, "1.500" is refused.
    if (parts.decimalDigits > scale)
        return QStringLiteral("对于[%1]的值[%2],其小数部分超出允许范围！").arg(name, text);
    // At scale 2 this leaves ten integer digits, at scale 0 all twelve.
    if (parts.integerDigits > kDecimalPrecision - scale)
        return QStringLiteral("对于[%1]的值[%2],其整数部分超出允许范围！").arg(name, text);
    // Twelve digits may still be more than the column holds when the field shows fewer decimals
    // than the column keeps (a numeric(12,2) amount shown without decimals).
    return ReadTypedFigure(text, name, FieldFigureRange(field)).refusal;
}

bool inRange(double value)
{
    // NaN and infinity have no digits to measure, so they are refused before the length test.
    if (!std::isfinite(value))
        return false;
    const QString text = db::convert::floatText(value);
    return text.contains(QLatin1Char('.')) ? text.size() <= 16 : text.size() <= 11;
}

// Text made of the last `width` GBK bytes of `text`, blanks in front where it is shorter or a
// double-byte character would be split.
QString gbkRightAligned(const QString &text, int width)
{
    int used = 0;
    qsizetype start = text.size();
    // Walks back from the end one character at a time, taking a surrogate pair as one, and stops
    // at the first that does not fit.
    while (start > 0) {
        qsizetype from = start - 1;
        if (text.at(from).isLowSurrogate() && from > 0 && text.at(from - 1).isHighSurrogate())
            --from;
        const int w = text::gbkWidth(text.mid(from, start - from));
        if (used + w > width)
            break;
        used += w;
        start = from;
    }
    // With width 3, "中文" keeps "文" (two bytes) and one blank, since "中" would make four. PadText
    // passes only positive widths.
    return QString(width - used, QLatin1Char(' ')) + text.mid(start);
}

} // namespace

void SetDecimalFieldText(db::Field &field, const QString &text, const QString &label)
{
    if (text.isEmpty()) {
        field.Clear();
        return;
    }
    const QString refusal = decimalRefusal(field, text, label);
    if (!refusal.isEmpty()) {
        warn(refusal);
        return;
    }
    field.SetAsString(text);
}

void SetIntegerFieldText(db::Field &field, const QString &text, const QString &label)
{
    if (text.isEmpty()) {
        field.Clear();
        return;
    }
    const QString name = labelOf(field, label);
    if (!isIntegerSyntax(text)) {
        warn(QStringLiteral("[%1]的值[%2]不是合法的整数！").arg(name, text));
        return;
    }
    int value = 0;
    // The ten characters include the sign. "3000000000" passes the length test and is refused by
    // toInt32.
    if (text.size() > 10 || !toInt32(text, value)) {
        warn(QStringLiteral("[%1]的值[%2]超出允许范围！").arg(name, text));
        return;
    }
    field.SetAsInteger(value);
}

bool CheckDecimalText(db::Field &field, const QString &text, const QString &label)
{
    if (text.isEmpty())
        return false;
    const QString refusal = decimalRefusal(field, text, label);
    if (refusal.isEmpty())
        return false;
    warn(refusal);
    return true;
}

bool ParseDecimalText(db::Field &field, const QString &text, const QString &label, double &value)
{
    if (text.isEmpty()) {
        value = 0;
        return false;
    }
    if (CheckDecimalText(field, text, label))
        return true;
    // The text has passed decimalRefusal, so it holds only digits, at most one sign and one point.
    value = text.toDouble();
    return false;
}

double RoundMoney(const QString &label, double value)
{
    return RoundValue(2, label, value);
}

double RoundValue(int decimals, const QString &label, double value)
{
    const double result = roundHalfAway(value, decimals);
    // The range is tested after rounding, on the value that would be returned. A caller cannot
    // tell a refused value from a true 0 by the result.
    if (inRange(result))
        return result;
    if (!label.isEmpty())
        warn(QStringLiteral("[%1]的值[%2]超出允许范围！").arg(label, db::convert::floatText(result)));
    return 0;
}

int StrToIntDefault(const QString &text, int defaultValue)
{
    int value = 0;
    return toInt32(text, value) ? value : defaultValue;
}

bool IsNumber(const QString &text)
{
    return isNumberText(text);
}

bool IsDecimalText(const QString &text)
{
    return text.contains(QLatin1Char('.')) && text.size() <= 12 && isNumberText(text);
}

bool IsPlusNumber(const QString &text)
{
    if (!text.startsWith(QLatin1Char('+')))
        return false;
    const QString rest = text.mid(1);
    return rest.size() <= 12 && isNumberText(rest);
}

// Only the length and the first character are tested; the rest need not be digits.
bool IsSupervisionCode(const QString &text)
{
    return (text.size() == 20 && text.startsWith(QLatin1Char('8')))
           || (text.size() == 16 && text.startsWith(QLatin1Char('1')));
}

bool LocateShortCode(const QString &text, db::Dataset &codes)
{
    if (text.isEmpty() || text.size() > 2 || !codes.Active() || !codes.FindField(QStringLiteral("BM")))
        return false;
    return codes.Locate(QStringLiteral("BM"), {text}, db::LocateOption::CaseInsensitive);
}

QString FormatNumber(int width, int decimals, bool showZero, double value)
{
    // Tested before rounding, so 0.001 at two places still gives "0.00".
    if (value == 0 && !showZero)
        return {};
    // Negative places count as 0, so 2.7 with -1 gives "3" and is not cut to 2.
    const int places = qMax(0, decimals);
    QString text = QString::number(roundHalfAway(value, places), 'f', places);
    // A negative width left-justifies, which leaves blanks that are not leading.
    if (width < 0 && text.size() < -qsizetype(width))
        text = text.leftJustified(-width, QLatin1Char(' '));
    return text;
}

QString PadText(const QString &text, int width, const QString &side)
{
    if (width == 0)
        return text;
    if (width < 0)
        return {};
    if (side == QLatin1String("L"))
        return text::gbkPadRight(text, width);
    return gbkRightAligned(text, width);
}

QString AmountInWords(double amount)
{
    static const QString numerals = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    static const QString units = QStringLiteral("分角元拾佰仟万拾佰仟亿拾佰仟万");

    if (!std::isfinite(amount))
        amount = 0;
    // The product can fall just short of a whole number; formatting it without decimals rounds
    // that away, so 1005.07 gives "100507".
    const double fen = roundHalfAway(std::fabs(amount), 2) * 100;
    const QString digits = QString::number(fen, 'f', 0);
    // The sign is decided after rounding, so an amount that rounds to nothing has no "负".
    const QString prefix = amount < 0 && digits != QLatin1String("0") ? QStringLiteral("负") : QString();

    QString s;
    const qsizetype count = digits.size();
    for (qsizetype i = 0; i < count; ++i) {
        s += numerals.at(digits.at(i).unicode() - '0');
        const qsizetype k = count - i; // 1-based from the right
        // There are fifteen units; the test keeps the index in range for longer amounts.
        if (k <= units.size())
            s += units.at(k - 1);
    }

    auto replace = [&s](const char16_t *before, const char16_t *after) {
        s.replace(QString::fromUtf16(before), QString::fromUtf16(after));
    };
    // Order matters: units behind a zero go first, then runs of zeros shrink, then 亿, 万 and 元
    // absorb the zero before them. 1005.07 starts as "壹仟零佰零拾伍元零角柒分", becomes "壹仟零零伍元零柒分" and ends
    // as "壹仟零伍元零柒分".
    replace(u"零仟", u"零");
    replace(u"零佰", u"零");
    replace(u"零拾", u"零");
    replace(u"零角", u"零");
    replace(u"零分", u"整");
    replace(u"零零", u"零");
    // A replace does not rescan its own output, so a run of four zeros needs two passes: four,
    // two, one.
    replace(u"零零", u"零");
    replace(u"零亿", u"亿");
    replace(u"零万", u"万");
    replace(u"零元", u"元");
    // An amount of 0 is the single digit "零分", which has become "整" by now.
    if (s == u"整")
        return QStringLiteral("零元整");
    // An empty ten-thousands group right before the yuan is no gap to read out as "零".
    replace(u"亿万元", u"亿元");
    // An empty 万 group still has to be read as a gap: 100005000 gives "壹亿零伍仟元整".
    replace(u"亿万", u"亿零");
    // Removes the zero left by 零角 when there are no 分 either: "壹佰元零整" becomes "壹佰元整".
    replace(u"零整", u"整");
    return prefix + s;
}

QString ReplaceAllText(const QString &text, const QString &before, const QString &after)
{
    // QString::replace with an empty search text would insert `after` between all characters.
    if (before.isEmpty())
        return text;
    QString result = text;
    return result.replace(before, after, Qt::CaseSensitive);
}

QString LastUrlComponent(const QString &text)
{
    // "=" wins even when a "/" follows it: "a/b?x=12/3" gives "12/3". A text ending in the
    // separator gives an empty result.
    qsizetype pos = text.lastIndexOf(QLatin1Char('='));
    if (pos < 0)
        pos = text.lastIndexOf(QLatin1Char('?'));
    if (pos < 0)
        pos = text.lastIndexOf(QLatin1Char('/'));
    return pos < 0 ? text : text.mid(pos + 1);
}

QByteArray ScrambleText(const QByteArray &bytes, int direction)
{
    if (direction != 0 && direction != 1)
        return {};
    QByteArray result(bytes.size(), Qt::Uninitialized);
    // "AB" becomes "@@": 0x41 with 1 and 0x42 with 2 both give 0x40. Every 256th byte meets 0 and
    // stays as it is.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        result[i] = char(static_cast<unsigned char>(bytes.at(i)) ^ ((i + 1) & 0xFF));
    return result;
}

QString ScrambleText(const QString &text, int direction)
{
    return text::fromGbk(ScrambleText(text::toGbk(text), direction));
}

} // namespace lumora::core
