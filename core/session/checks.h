#pragma once

#include <QDate>
#include <QString>

#include <optional>

class QWidget;

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

namespace lumora::core {

// Checks return true when the action is refused (after their message: caption "提示：", warning
// icon, owned by `window`); the caller then stops. They need no widget of their own.

// --- Checks --------------------------------------------------------------------------------

// text1 when the condition holds, else text2.
QString ChooseStr(bool condition, const QString &text1, const QString &text2);

// A value counts as empty when it holds nothing but blanks.
// "请先填写[label]！"
bool CheckFilled(QWidget *window, const QString &value, const QString &label);
// "请先选择[label]！"
bool CheckSelected(QWidget *window, const QString &value, const QString &label);
// "[label]还没有签字！"
bool CheckSigned(QWidget *window, const QString &value, const QString &label);
// "[label]不能为零！" when the value is 0 (at 6 decimals).
bool CheckNotZero(QWidget *window, const QString &label, double value);
// Shows the message when the condition holds; returns the condition.
bool WarnIf(QWidget *window, bool condition, const QString &message);
// The message when the texts differ (exact, letter case included); true then.
bool WarnIfDifferent(QWidget *window, const QString &text1, const QString &text2, const QString &message);

// A validity date as typed: empty is refused ("请先填写[label]！"); "长期" and "-" are accepted;
// text that is not a date-time is refused ("[label]格式不正确！"); with expiryFlag 1 a date
// before the business date CurrentRQ is refused ("[label]已过期！").
bool CheckDateField(QWidget *window, const QString &text, const QString &label, int expiryFlag);
// The date a validity reads as in any form CheckDateField accepts; invalid for "长期", "-",
// empty and text that is no date.
QDate ValidityDate(const QString &text);

// Parse checks: true when the text is valid. An empty text is invalid. The message
// ("[label]不是合法的日期！" / "整数！" / "小数！") is shown only when a label is given.
// Dates: "yyyy-MM-dd" or "yyyy/M/d", optionally followed by a time "hh:mm" or "hh:mm:ss".
// Integers: optional sign and digits in the 32-bit range. Decimals: the number rule of
// core/numeric.h.
bool IsValidDate(QWidget *window, const QString &text, const QString &label);
bool IsValidInteger(QWidget *window, const QString &text, const QString &label);
bool TryParseInteger(QWidget *window, const QString &text, const QString &label, int &value);
bool TryParseDecimal(QWidget *window, const QString &text, const QString &label, double &value);
// The integer rule above without a message: false for anything else.
bool ParseInt32(const QString &text, int &value);

// Typed figures: what an operator types (or a device reports) must fit the column it goes to, or
// SQLite stores it over-wide and PostgreSQL refuses the whole save with its own text.
enum class FigureSign { Any, NotNegative, Positive };
// numeric(precision, scale): values below 10^(precision - scale) in size, `scale` decimals kept.
struct FigureRange
{
    int precision = 18;
    int scale = 4;
};
// The catalogue's numeric(p,s) of the column; numeric(18,4) for one it does not declare numeric.
FigureRange ColumnFigureRange(const QString &table, const QString &column);
// The range of the column behind a dataset field (its update table's); numeric(18,4) without one.
FigureRange FieldFigureRange(const db::Field &field);

struct TypedFigure
{
    std::optional<double> value; // set when the text is taken
    QString refusal;             // otherwise why not, naming the field
};
// The text (blanks around it ignored) as a figure: a number by IsNumber's rule (no exponent, so
// no "1e308", "nan" or "inf"; an empty text is 0) that, rounded to the range's decimals as the
// column stores it, is within the range and keeps to the sign. Shows nothing; the refusals are
// "[label]的值[text]不是合法的数字！", "[label]的值[text]超出允许范围！", "[label]不能为负数！"
// and "[label]必须大于零！".
TypedFigure ReadTypedFigure(const QString &text, const QString &label, const FigureRange &range = {},
                            FigureSign sign = FigureSign::Any);
// The same range and sign check of a figure worked out from typed ones (a sum, a difference);
// empty when it passes.
QString FigureRefusal(double value, const QString &label, const FigureRange &range = {},
                      FigureSign sign = FigureSign::Any);
// The prompts every slip shares, rounded to cents. 整单折扣: a text that is no number means none
// (100); a number must fit the discount column's range and not be negative. 付(副)数: a text
// that is no number means one; a number of a billion or more is refused, the slips counting
// doses in an int.
TypedFigure ReadWholeDiscount(const QString &text, const FigureRange &range = {});
TypedFigure ReadDoses(const QString &text);

} // namespace lumora::core
