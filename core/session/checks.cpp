/*
 * Checks what users type into forms and turns it into dates, integers and decimal figures, showing
 * a message box or returning the refusal text. The two boolean families have opposite meanings:
 * the Check and Warn functions return true when the input is refused, the IsValid and TryParse
 * functions when it is good. The typed figure functions show nothing themselves; they return a
 * value or a message and take their limits from a FigureRange, which can be looked up in the
 * schema catalog. Expiry is judged against the session's CurrentRQ.
 */
#include "core/session/checks.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/messages.h"
#include "core/session/texts.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"
#include "schema/catalog.h"

#include <QRegularExpression>

#include <cmath>

namespace lumora::core {

namespace {

const QString kCaption = QStringLiteral("提示：");

// The constant true lets a check be written as condition && refuse(...): the box appears only when
// the condition holds, and the result then says that the input was refused.
bool refuse(QWidget *window, const QString &message)
{
    ShowMsgBox(window, message, kCaption, MB_OK | MB_ICONWARNING);
    return true;
}

bool blank(const QString &value)
{
    return value.trimmed().isEmpty();
}

// The date forms operators type: ISO with "-" or "/" and one- or two-digit month and day, with
// an optional time.
QDateTime parseUserDateTime(const QString &input)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = re.match(input.trimmed());
    if (!m.hasMatch())
        return {};
    // The pattern checks only the number of digits, so 2026/2/30 gets this far and is refused
    // because no such day exists. An hour of 25 is caught the same way below.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (m.hasCaptured(4))
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    if (!time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

// --- Checks --------------------------------------------------------------------------------

QString ChooseStr(bool condition, const QString &text1, const QString &text2)
{
    return condition ? text1 : text2;
}

bool CheckFilled(QWidget *window, const QString &value, const QString &label)
{
    return blank(value) && refuse(window, FillInFirst(label));
}

bool CheckSelected(QWidget *window, const QString &value, const QString &label)
{
    return blank(value) && refuse(window, QStringLiteral("请先选择[") + label + QStringLiteral("]！"));
}

bool CheckSigned(QWidget *window, const QString &value, const QString &label)
{
    return blank(value) && refuse(window, QLatin1Char('[') + label + QStringLiteral("]还没有签字！"));
}

bool CheckNotZero(QWidget *window, const QString &label, double value)
{
    return isZero(value) && refuse(window, QLatin1Char('[') + label + QStringLiteral("]不能为零！"));
}

bool WarnIf(QWidget *window, bool condition, const QString &message)
{
    return condition && refuse(window, message);
}

bool WarnIfDifferent(QWidget *window, const QString &text1, const QString &text2, const QString &message)
{
    return text1 != text2 && refuse(window, message);
}

bool CheckDateField(QWidget *window, const QString &text, const QString &label, int expiryFlag)
{
    if (text.isEmpty())
        return refuse(window, FillInFirst(label));
    if (text == QStringLiteral("长期") || text == QLatin1String("-"))
        return false;
    const QDateTime when = parseUserDateTime(text);
    if (!when.isValid())
        return refuse(window, QLatin1Char('[') + label + QStringLiteral("]格式不正确！"));
    // Only the flag value 1 asks for this check. The time of day is ignored, and a date equal to
    // CurrentRQ still passes.
    if (expiryFlag == 1 && when.date() < Session().CurrentRQ)
        return refuse(window, QLatin1Char('[') + label + QStringLiteral("]已过期！"));
    return false;
}

// Shows no message: text that is not a date, including the 长期 and - that CheckDateField accepts,
// gives a null date, which callers have to test for.
QDate ValidityDate(const QString &text)
{
    return parseUserDateTime(text).date();
}

bool IsValidDate(QWidget *window, const QString &text, const QString &label)
{
    if (parseUserDateTime(text).isValid())
        return true;
    if (!label.isEmpty())
        refuse(window, QLatin1Char('[') + label + QStringLiteral("]不是合法的日期！"));
    return false;
}

bool IsValidInteger(QWidget *window, const QString &text, const QString &label)
{
    int value = 0;
    return TryParseInteger(window, text, label, value);
}

bool ParseInt32(const QString &text, int &value)
{
    // toInt() alone would also accept surrounding blanks; the pattern refuses input such as " 12".
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    // 2147483648 passes the pattern but does not fit, so ok becomes false and the caller's value
    // stays as it was.
    const int v = text.toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

bool TryParseInteger(QWidget *window, const QString &text, const QString &label, int &value)
{
    if (ParseInt32(text, value))
        return true;
    if (!label.isEmpty())
        refuse(window, QLatin1Char('[') + label + QStringLiteral("]不是合法的整数！"));
    return false;
}

bool TryParseDecimal(QWidget *window, const QString &text, const QString &label, double &value)
{
    if (IsNumber(text)) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok) {
            value = v;
            return true;
        }
    }
    if (!label.isEmpty())
        refuse(window, QLatin1Char('[') + label + QStringLiteral("]不是合法的小数！"));
    return false;
}

// --- Typed figures -------------------------------------------------------------------------

namespace {

// A scanner's or a careless paste's text fills a message box; its start says enough.
QString shownText(const QString &text)
{
    constexpr qsizetype kShown = 30;
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text;
}

QString figureRefusal(double value, const QString &label, const QString &shown, const FigureRange &range,
                      FigureSign sign)
{
    // The value is tested as rounded to the column's scale. With precision 11 and scale 2 the
    // limit is 10^9: 999999999.994 rounds to 999999999.99 and fits, while 999999999.996 becomes
    // 1000000000 and is refused. Infinity and NaN skip the rounding and are refused too.
    const int scale = qBound(0, range.scale, 15);
    const double rounded = std::isfinite(value) ? roundHalfAway(value, scale) : value;
    // What the column would store, not what was typed, must fit: 99999999999999.99999 rounds up.
    if (!std::isfinite(rounded) || std::abs(rounded) >= std::pow(10.0, range.precision - range.scale))
        return QLatin1Char('[') + label + QStringLiteral("]的值[") + shown + QStringLiteral("]超出允许范围！");
    // The sign is judged after rounding as well: at scale 2, -0.004 counts as zero and passes
    // NotNegative, while 0.004 also counts as zero and fails Positive.
    if (sign == FigureSign::NotNegative && rounded < 0)
        return QLatin1Char('[') + label + QStringLiteral("]不能为负数！");
    if (sign == FigureSign::Positive && rounded <= 0)
        return QLatin1Char('[') + label + QStringLiteral("]必须大于零！");
    return {};
}

} // namespace

FigureRange ColumnFigureRange(const QString &table, const QString &column)
{
    const schema::Table *t = table.isEmpty() ? nullptr : schema::catalog().find(table);
    const schema::Column *c = t ? t->column(column) : nullptr;
    if (!c || c->type != schema::ColumnType::Numeric || c->width <= 0)
        return {};
    return {c->width, c->scale};
}

FigureRange FieldFigureRange(const db::Field &field)
{
    // The lookup goes by the field's name in the table the dataset updates; a name that is not a
    // numeric column there gets the default range.
    return ColumnFigureRange(field.DataSet().UpdateTable(), field.Name());
}

// Returns either a value or a refusal text. Blank input reads as 0, which Positive then refuses.
// The value comes back as typed, not rounded, although the range was tested on the rounded one.
TypedFigure ReadTypedFigure(const QString &text, const QString &label, const FigureRange &range, FigureSign sign)
{
    const QString typed = text.trimmed();
    if (!typed.isEmpty() && !IsNumber(typed))
        return {std::nullopt, QLatin1Char('[') + label + QStringLiteral("]的值[") + shownText(typed)
                                  + QStringLiteral("]不是合法的数字！")};
    // An overlong run of digits reads as infinity, which the range refuses.
    const double value = typed.isEmpty() ? 0 : typed.toDouble();
    if (QString refusal = figureRefusal(value, label, shownText(typed), range, sign); !refusal.isEmpty())
        return {std::nullopt, refusal};
    return {value, {}};
}

QString FigureRefusal(double value, const QString &label, const FigureRange &range, FigureSign sign)
{
    return figureRefusal(value, label, QString::number(value, 'g', 15), range, sign);
}

TypedFigure ReadWholeDiscount(const QString &text, const FigureRange &range)
{
    if (!IsNumber(text.trimmed()))
        return {100, {}};
    TypedFigure typed = ReadTypedFigure(text, QStringLiteral("整单折扣"), range, FigureSign::NotNegative);
    if (typed.value)
        typed.value = roundHalfAway(*typed.value, 2);
    return typed;
}

TypedFigure ReadDoses(const QString &text)
{
    if (!IsNumber(text.trimmed()))
        return {1, {}};
    // Text that is no number has already become one dose. The range {11, 2} refuses anything that
    // reaches 10^9 after rounding.
    TypedFigure typed = ReadTypedFigure(text, QStringLiteral("付(副)数"), {11, 2});
    if (typed.value)
        typed.value = roundHalfAway(*typed.value, 2);
    return typed;
}

} // namespace lumora::core
