/*
 * Converts between the QVariants a dataset row holds and the types callers ask for, and gives
 * Field its access to the current row. Reading is lenient: null or unreadable content comes back
 * as zero, empty, false or an invalid date. Storing is strict: toStored either yields the column
 * type's canonical form or throws DbError. A Field holds no value itself; getters fetch it from
 * the dataset's active row and convert it, and setters hand a QVariant to the dataset. sameValue,
 * compare and compareKeys each choose a comparison by the types of the pair, and the last two must
 * keep the same order of cases.
 */
#include "platform/db/field.h"

#include "platform/db/dataset.h"
#include "platform/db/error.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace lumora::db {

namespace {

// Bool does not count as a number here, so callers that accept it test for it separately.
bool isNumber(int typeId)
{
    return convert::isIntegralType(typeId) || typeId == QMetaType::Double || typeId == QMetaType::Float;
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Delphi's date serial: days since 1899-12-30, the fraction being the time of day.
const QDateTime &serialEpoch()
{
    // Built on the first call and shared afterwards, as every serial conversion needs it.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch;
}

double toSerial(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0;
    // Counts calendar days between the two dates, so a daylight-saving change in between cannot
    // shift the result.
    const qint64 days = serialEpoch().date().daysTo(dt.date());
    const double fraction = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the time of day is subtracted, because the fraction is a magnitude:
    // 1899-12-29 06:00 is day -1 with fraction 0.25, giving -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromSerial(double serial)
{
    // Splits the serial the way toSerial joined it: -1.25 gives day -1 and fraction 0.25, which is
    // 06:00 on 1899-12-29.
    const double whole = std::trunc(serial);
    const double fraction = std::fabs(serial - whole);
    const QDate date = serialEpoch().date().addDays(qint64(whole));
    const int ms = int(std::llround(fraction * 86400000.0));
    // A fraction just below 1 can round up to 86400000 ms; the cap keeps the result on its own
    // day.
    return QDateTime(date, QTime(0, 0)).addMSecs(qMin(ms, 86399999));
}

// Value of an ASCII digit, or -1; digits of other scripts are not accepted.
int digit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9' ? int(u - '0') : -1;
}

// Reads exactly count digits, or gives -1 if one of them is not a digit. The caller must have
// checked that the text is long enough.
int number(const QString &s, int from, int count)
{
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const int d = digit(s.at(i));
        if (d < 0)
            return -1;
        v = v * 10 + d;
    }
    return v;
}

// UTF-16 order differs from code-point order only where a surrogate meets U+E000..U+FFFF.
int codePointCompare(const QString &a, const QString &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    const QChar *pa = a.constData();
    const QChar *pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = pa[i].unicode();
        char16_t y = pb[i].unicode();
        if (x == y)
            continue;
        if (x >= 0xD800 && y >= 0xD800) {
            // Swaps the two ranges so that surrogates sort last: 0xFF01 becomes 0xF701 and the
            // surrogate 0xD83D becomes 0xF83D, so U+FF01 comes before the character beyond U+FFFF.
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    // With a common beginning the shorter text comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int threeWay(const T &a, const T &b)
{
    // Needs only operator<, so it serves numbers, dates and byte arrays alike.
    return a < b ? -1 : (b < a ? 1 : 0);
}

[[noreturn]] void invalidValue(const QVariant &value, const QString &label)
{
    // Both texts go into one arg call, so a "%2" inside the value is not taken for the label's
    // place.
    throw DbError(QStringLiteral("“%1”不是字段[%2]的有效值").arg(convert::toText(value), label));
}

} // namespace

namespace convert {

bool isIntegralType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}


QString floatText(double value)
{
    // Infinity and NaN have no decimal exponent to work with below, so they are written out
    // directly.
    if (!std::isfinite(value))
        return QString::number(value);
    // Also catches negative zero, which would otherwise print as "-0", and keeps zero away from
    // log10.
    if (value == 0)
        return QStringLiteral("0");
    QString s = QString::number(value, 'g', 15);
    if (!s.contains(QLatin1Char('e')))
        return s;
    // Position of the leading digit, from which the decimals for 15 significant digits follow. For
    // 1.5e-7 it is -7, so 21 decimals are written and trimmed to "0.00000015"; for 1e20 it is 20
    // and none are.
    const int exponent = int(std::floor(std::log10(std::fabs(value))));
    s = QString::number(value, 'f', qMax(0, 14 - exponent));
    // Zeros are trimmed only after a decimal point; without this test 1e20 would lose its own
    // zeros.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

QString dateTimeText(const QDateTime &value, bool dateOnlyAtMidnight)
{
    if (!value.isValid())
        return {};
    if (dateOnlyAtMidnight && value.time() == QTime(0, 0))
        return value.date().toString(QStringLiteral("yyyy-MM-dd"));
    // Milliseconds are dropped from the text.
    return value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QDateTime parseDateTime(const QString &input)
{
    const QString text = input.trimmed();
    // The stored form is parsed by hand: it is on every row of every SQLite date column.
    if (text.size() >= 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')) {
        const int y = number(text, 0, 4), m = number(text, 5, 2), d = number(text, 8, 2);
        const QDate date(y, m, d);
        // The parts are tested as well as the date, because QDate accepts negative years and
        // number reports failure as -1.
        if (y >= 0 && m >= 0 && d >= 0 && date.isValid()) {
            if (text.size() == 10)
                return QDateTime(date, QTime(0, 0));
            const QChar sep = text.at(10);
            // Sixteen characters reach to the minutes, as in "2026-10-01 08:30"; seconds and a
            // fraction may follow.
            if ((sep == QLatin1Char(' ') || sep == QLatin1Char('T')) && text.size() >= 16
                && text.at(13) == QLatin1Char(':')) {
                const int h = number(text, 11, 2), mi = number(text, 14, 2);
                int s = 0, ms = 0;
                bool ok = h >= 0 && mi >= 0;
                qsizetype pos = 16;
                if (ok && text.size() >= 19 && text.at(16) == QLatin1Char(':')) {
                    s = number(text, 17, 2);
                    ok = s >= 0;
                    pos = 19;
                    if (ok && text.size() > 19 && text.at(19) == QLatin1Char('.')) {
                        qsizetype end = 20;
                        while (end < text.size() && digit(text.at(end)) >= 0)
                            ++end;
                        // Padded and cut to three digits: ".5" gives 500 ms and ".123456" gives
                        // 123, without rounding.
                        const QString frac = (text.mid(20, end - 20) + QStringLiteral("000")).left(3);
                        ms = frac.toInt();
                        pos = end;
                    }
                }
                const QTime time(h, mi, s, ms);
                // The whole text must have been used. A rest such as "Z" or "+08:00" leaves this
                // path for the ISO parser below, which understands offsets.
                if (ok && pos == text.size() && time.isValid())
                    return QDateTime(date, time);
            }
        }
    }
    QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!iso.isValid())
        iso = QDateTime::fromString(text, Qt::ISODate);
    // Text with a zone or offset is moved to local time, the form in which date-times are stored.
    if (iso.isValid() && iso.timeSpec() != Qt::LocalTime)
        iso = iso.toLocalTime();
    return iso;
}

QDateTime parseDateEntry(const QString &input)
{
    // The stored forms go first, as they may carry a time of day; the patterns below yield only
    // midnight.
    const QDateTime stored = parseDateTime(input);
    if (stored.isValid())
        return stored;
    // Full-width forms become ASCII; the ideographic full stop is what a Chinese input method
    // types for ".".
    QString text = input.normalized(QString::NormalizationForm_KC);
    // Normalisation leaves this character as it is, so it needs its own replacement.
    text.replace(QChar(0x3002), QLatin1Char('.'));
    text.removeIf([](QChar c) { return c.isSpace(); });
    static const QRegularExpression compact(QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})$"));
    // The back-reference demands the same separator twice: "2026/1/5" matches, "2026-1/5" does
    // not.
    static const QRegularExpression separated(QStringLiteral("^([0-9]{4})([-/.])([0-9]{1,2})\\2([0-9]{1,2})$"));
    static const QRegularExpression chinese(QStringLiteral("^([0-9]{4})年([0-9]{1,2})月([0-9]{1,2})日$"));
    QRegularExpressionMatch m = compact.match(text);
    int monthGroup = 2, dayGroup = 3;
    if (!m.hasMatch()) {
        m = separated.match(text);
        // The separator is a captured group here, which moves month and day one group further
        // along.
        monthGroup = 3;
        dayGroup = 4;
    }
    if (!m.hasMatch()) {
        m = chinese.match(text);
        monthGroup = 2;
        dayGroup = 3;
    }
    if (!m.hasMatch())
        return {};
    const int year = m.captured(1).toInt();
    const QDate date(year, m.captured(monthGroup).toInt(), m.captured(dayGroup).toInt());
    // QDate refuses days that do not exist, such as 30 February.
    if (year < 1900 || !date.isValid())
        return {};
    return QDateTime(date, QTime(0, 0));
}

QString invalidDateMessage(const QString &caption)
{
    return QStringLiteral("[%1]不是有效的日期，请按 2026-10-01 或 20261001 的格式输入。").arg(caption);
}

// Fixed, locale-free text for each stored type. The other conversions fall back on it, so a change
// here also affects comparing and parsing.
QString toText(const QVariant &value)
{
    if (isNull(value))
        return {};
    const int t = value.typeId();
    switch (t) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return floatText(value.toDouble());
    case QMetaType::QDateTime:
        return dateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Bool:
        // Written as letters so that toBoolean, which looks at the first letter, reads the same
        // value back.
        return value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    default:
        return value.toString();
    }
}

double toFloat(const QVariant &value)
{
    if (isNull(value))
        return 0;
    const int t = value.typeId();
    if (isNumber(t) || t == QMetaType::Bool)
        return value.toDouble();
    // toDateTime first turns a bare date into midnight and moves other time zones to local time.
    if (t == QMetaType::QDateTime || t == QMetaType::QDate)
        return toSerial(toDateTime(value));
    bool ok = false;
    const double d = toText(value).trimmed().toDouble(&ok);
    return ok ? d : 0;
}

qint64 toInteger(const QVariant &value)
{
    if (isNull(value))
        return 0;
    const int t = value.typeId();
    if (convert::isIntegralType(t) || t == QMetaType::Bool)
        return value.toLongLong();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (t == QMetaType::Double || t == QMetaType::Float)
        return std::llround(value.toDouble());
    // A date gives its day number; the time of day is cut off, not rounded.
    if (t == QMetaType::QDateTime || t == QMetaType::QDate)
        return qint64(std::trunc(toSerial(toDateTime(value))));
    const QString text = toText(value).trimmed();
    bool ok = false;
    // Tried before the double, which cannot hold every whole number above 2^53 exactly.
    const qint64 i = text.toLongLong(&ok);
    if (ok)
        return i;
    // Text with decimals is rounded here, "12.6" to 13, whereas toStored refuses it.
    const double d = text.toDouble(&ok);
    return ok && std::isfinite(d) ? std::llround(d) : 0;
}

bool toBoolean(const QVariant &value)
{
    const QString text = toText(value);
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    return c == QLatin1Char('T') || c == QLatin1Char('t') || c == QLatin1Char('Y')
           || c == QLatin1Char('y');
}

QDateTime toDateTime(const QVariant &value)
{
    if (isNull(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // Other time zones are converted, so callers can compare and format the result as local
        // time.
        return dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::Double:
    case QMetaType::Float:
        return fromSerial(value.toDouble());
    default:
        // Whole numbers are day serials at midnight: 1 is 1899-12-31.
        if (convert::isIntegralType(value.typeId()))
            return fromSerial(double(value.toLongLong()));
        return parseDateTime(toText(value));
    }
}

QVariant toStored(const QVariant &value, FieldType type, const QString &label)
{
    if (isNull(value))
        return {};
    const int t = value.typeId();
    // Applies to every column type, so an emptied entry clears a number or date instead of
    // failing. Text of blanks only is not empty and goes on to the conversions.
    if (t == QMetaType::QString && value.toString().isEmpty())
        return {};
    switch (type) {
    case FieldType::String:
        return toText(value);
    case FieldType::Integer: {
        if (convert::isIntegralType(t))
            return QVariant(value.toLongLong());
        if (t == QMetaType::Bool)
            return QVariant(qlonglong(value.toBool() ? 1 : 0));
        if (t == QMetaType::Double || t == QMetaType::Float) {
            const double d = value.toDouble();
            // llround has no meaningful result for infinity or NaN.
            if (!std::isfinite(d))
                invalidValue(value, label);
            return QVariant(qlonglong(std::llround(d)));
        }
        if (t == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            bool ok = false;
            const qint64 i = text.toLongLong(&ok);
            if (ok)
                return QVariant(qlonglong(i));
            const double d = text.toDouble(&ok);
            // Text must be a whole number: "3.0" is stored as 3 and "3.5" is refused, while a
            // double of 3.5 is rounded to 4 above.
            if (ok && std::isfinite(d) && d == std::trunc(d))
                return QVariant(qlonglong(d));
        }
        // Reached by dates, byte arrays and unreadable text. It does not return, so control cannot
        // run on into the next case.
        invalidValue(value, label);
    }
    case FieldType::Float: {
        if (isNumber(t) || t == QMetaType::Bool)
            return QVariant(value.toDouble());
        if (t == QMetaType::QString) {
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            if (ok)
                return QVariant(d);
        }
        if (t == QMetaType::QDateTime || t == QMetaType::QDate)
            return QVariant(toSerial(toDateTime(value)));
        invalidValue(value, label);
    }
    case FieldType::DateTime: {
        // Text may be in any form a clerk types, which is wider than what toDateTime reads.
        const QDateTime dt = t == QMetaType::QString ? parseDateEntry(value.toString()) : toDateTime(value);
        if (dt.isValid())
            return dt;
        // Refused text gets the message that shows the accepted formats; other types get the
        // general one.
        if (t == QMetaType::QString)
            throw DbError(invalidDateMessage(label));
        invalidValue(value, label);
    }
    case FieldType::Blob:
        // A null QByteArray inside a valid variant is stored as null; an empty one that is not
        // null is kept.
        if (t == QMetaType::QByteArray)
            return value.toByteArray().isNull() ? QVariant() : value;
        return toText(value).toUtf8();
    }
    return {};
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = isNull(a), bn = isNull(b);
    if (an || bn)
        return an == bn;
    const int ta = a.typeId(), tb = b.typeId();
    // Compared as integers to stay exact: 9007199254740992 and 9007199254740993 are equal once
    // turned into doubles.
    if (convert::isIntegralType(ta) && convert::isIntegralType(tb))
        return a.toLongLong() == b.toLongLong();
    if (isNumber(ta) && isNumber(tb))
        return a.toDouble() == b.toDouble();
    // One QDateTime is enough: the other side is converted, so a stamp held as text equals the
    // same moment held as a date-time.
    if (ta == QMetaType::QDateTime || tb == QMetaType::QDateTime)
        return toDateTime(a) == toDateTime(b);
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    // Remaining pairs count as the same when their texts agree, such as the number 5 and the text
    // "5".
    return toText(a) == toText(b);
}

int compare(const QVariant &a, const QVariant &b)
{
    const bool an = isNull(a), bn = isNull(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const int ta = a.typeId(), tb = b.typeId();
    if (convert::isIntegralType(ta) && convert::isIntegralType(tb))
        return threeWay(a.toLongLong(), b.toLongLong());
    if (isNumber(ta) && isNumber(tb))
        return threeWay(a.toDouble(), b.toDouble());
    // Both sides must be date-times here, unlike in sameValue; a mixed pair is ordered by its
    // text.
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime)
        return threeWay(a.toDateTime(), b.toDateTime());
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return threeWay(x, y);
    }
    // Mixed pairs are ordered as text, so the number 10 comes before the text "9".
    return codePointCompare(toText(a), toText(b));
}

SortKey sortKey(const QVariant &value)
{
    SortKey k;
    k.value = value;
    // The key keeps its default kind, Null.
    if (isNull(value))
        return k;
    const int t = value.typeId();
    if (isIntegralType(t)) {
        k.kind = SortKey::Integral;
        k.integer = value.toLongLong();
        // Filled for integers too, so that a pair of an integer and a double needs no further
        // conversion.
        k.number = value.toDouble();
    } else if (isNumber(t)) {
        k.kind = SortKey::Floating;
        k.number = value.toDouble();
    } else if (t == QMetaType::QDateTime) {
        k.kind = SortKey::DateTime;
        k.dateTime = value.toDateTime();
    } else if (t == QMetaType::QString) {
        k.kind = SortKey::Text;
        k.text = value.toString();
    } else {
        // Bool, QDate and byte arrays, among others, carry only the value; compareKeys passes them
        // to compare.
        k.kind = SortKey::Other;
    }
    return k;
}

int compareKeys(const SortKey &a, const SortKey &b)
{
    // The cases of compare, in its order, on the values read before.
    if (a.kind == SortKey::Null || b.kind == SortKey::Null)
        return a.kind == b.kind ? 0 : (a.kind == SortKey::Null ? -1 : 1);
    if (a.kind == SortKey::Integral && b.kind == SortKey::Integral)
        return threeWay(a.integer, b.integer);
    const auto numeric = [](SortKey::Kind k) { return k == SortKey::Integral || k == SortKey::Floating; };
    // Must follow the all-integer case, or large integers would be compared as doubles and lose
    // their last digits.
    if (numeric(a.kind) && numeric(b.kind))
        return threeWay(a.number, b.number);
    if (a.kind == SortKey::DateTime && b.kind == SortKey::DateTime)
        return threeWay(a.dateTime, b.dateTime);
    if (a.kind == SortKey::Text && b.kind == SortKey::Text)
        return codePointCompare(a.text, b.text);
    return compare(a.value, b.value);
}

QString displayText(const QVariant &value, FieldType type, int scale)
{
    if (isNull(value))
        return {};
    switch (type) {
    case FieldType::Float:
        // Scale 2 shows 12.5 as "12.50"; scale 0 does not round to a whole number but shows
        // "12.5".
        return scale > 0 ? QString::number(toFloat(value), 'f', scale) : toText(value);
    case FieldType::DateTime:
        return dateTimeText(toDateTime(value), true);
    case FieldType::Blob:
        return QStringLiteral("(BLOB)");
    default:
        return toText(value);
    }
}

QDateTime DateTimeCache::get(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return toDateTime(value);
    const QString text = value.toString();
    const auto it = m_values.constFind(text);
    if (it != m_values.cend())
        return it.value();
    // An unreadable text is cached as well, as an invalid date-time, so it is not parsed again.
    const QDateTime out = toDateTime(value);
    // Bounded: a long run of distinct stamps gains nothing from keeping them all.
    if (m_values.size() < 4096)
        m_values.insert(text, out);
    return out;
}

} // namespace convert

// The dataset pointer is used unchecked by the accessors below, so it must not be null.
Field::Field(Dataset *dataset, const QString &name, FieldType type, FieldKind kind)
    : m_dataset(dataset), m_name(name), m_type(type), m_kind(kind)
{
}

FieldType Field::DataType() const
{
    // A look-up column takes the type of the field it shows. Without the look-up dataset, or
    // without that field in it, the column's own type applies.
    if (m_kind == FieldKind::Lookup && m_lookupDataset) {
        if (const Field *result = m_lookupDataset->FindField(m_lookupResultField))
            return result->DataType();
    }
    return m_type;
}

void Field::SetDisplayLabel(const QString &label)
{
    // The dataset is told even when the label is unchanged; only SetVisible filters out such
    // calls.
    m_displayLabel = label;
    m_dataset->fieldDisplayChanged();
}

void Field::SetScale(int scale)
{
    m_scale = scale;
    m_dataset->fieldDisplayChanged();
}

void Field::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    m_dataset->fieldDisplayChanged();
}

QVariant Field::Value() const
{
    // Asks for the active row at each call, so the same Field gives another value after the
    // dataset moves.
    return m_dataset->fieldValue(*this, m_dataset->activeRow());
}

bool Field::IsNull() const
{
    return isNull(Value());
}

QString Field::AsString() const
{
    return convert::toText(Value());
}

double Field::AsFloat() const
{
    return convert::toFloat(Value());
}

int Field::AsInteger() const
{
    // Narrows to int; numbers beyond its range need AsLargeInt.
    return int(convert::toInteger(Value()));
}

qint64 Field::AsLargeInt() const
{
    return convert::toInteger(Value());
}

bool Field::AsBoolean() const
{
    return convert::toBoolean(Value());
}

QDateTime Field::AsDateTime() const
{
    return convert::toDateTime(Value());
}

QByteArray Field::AsBytes() const
{
    const QVariant v = Value();
    if (isNull(v))
        return {};
    // Text is given as UTF-8, the same encoding toStored uses for a Blob.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : convert::toText(v).toUtf8();
}

QString Field::DisplayText() const
{
    // Uses DataType() instead of the stored type, so a look-up column is formatted like the field
    // it shows.
    return convert::displayText(Value(), DataType(), m_scale);
}

void Field::SetValue(const QVariant &value)
{
    m_dataset->setFieldValue(*this, value);
}

void Field::SetAsString(const QString &text)
{
    m_dataset->setFieldValue(*this, QVariant(text));
}

void Field::SetAsFloat(double value)
{
    m_dataset->setFieldValue(*this, QVariant(value));
}

void Field::SetAsInteger(qint64 value)
{
    m_dataset->setFieldValue(*this, QVariant(qlonglong(value)));
}

void Field::SetAsBoolean(bool value)
{
    // Text columns hold the letters T and F; other types receive the bool itself, which toStored
    // turns into 1 or 0 for an Integer.
    if (DataType() == FieldType::String)
        m_dataset->setFieldValue(*this, value ? QStringLiteral("T") : QStringLiteral("F"));
    else
        m_dataset->setFieldValue(*this, QVariant(value));
}

void Field::SetAsDateTime(const QDateTime &value)
{
    // An invalid date-time clears the field instead of being passed on as a value that cannot be
    // converted.
    m_dataset->setFieldValue(*this, value.isValid() ? QVariant(value) : QVariant());
}

void Field::Clear()
{
    m_dataset->setFieldValue(*this, QVariant());
}

void Field::SetText(const QString &text)
{
    // With a handler set, the text is stored only if the handler does so. It should use the other
    // setters, since SetText on the same field would call it again.
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

} // namespace lumora::db
