#pragma once

#include <QByteArray>
#include <QString>

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

namespace lumora::core {

// Numeric entry, rounding and the small text routines every form uses. None of them throws on
// bad input: the entry routines tell the user (caption "提示", warning icon, OK), the
// recognisers answer false.
//
// A number is written as an optional sign, digits and at most one ".", with a digit on at least
// one side of it ("12", "-0.5", ".5", "5."); blanks, exponents and group separators are not
// accepted. An integer is an optional sign and digits within the 32-bit range.

// --- Decimal and integer fields -------------------------------------------------------------
// A decimal field holds 12 digits in all, Scale() of them after the point. The integer digits
// of a text are those before the point, without its sign. `label` names the field in messages;
// empty takes the field's display label.

// The set-text handler of decimal fields: empty text stores null, an acceptable text is stored,
// anything else is refused with a message and the field keeps its value.
void SetDecimalFieldText(db::Field &field, const QString &text, const QString &label = {});
// The same for integer fields: empty stores null; not an integer or longer than 10 characters
// is refused with a message.
void SetIntegerFieldText(db::Field &field, const QString &text, const QString &label = {});
// True when the text is refused (after the message); stores nothing.
bool CheckDecimalText(db::Field &field, const QString &text, const QString &label = {});
// True when refused (after the message), `value` untouched. Otherwise `value` is the number,
// 0 for an empty text.
bool ParseDecimalText(db::Field &field, const QString &text, const QString &label, double &value);

// --- Rounding ------------------------------------------------------------------------------
// Half away from zero through roundHalfAway. A result whose text has no point and more than 11
// characters, or a point and more than 16 (the sign counts), is out of range: the result is 0,
// after "[label]的值[text]超出允许范围！" when a label is given.
double RoundMoney(const QString &label, double value);
// `decimals` >= 0 rounds to that many places, -1 cuts toward zero to an integer, any other
// value leaves the value as it is; the range check applies in every case.
double RoundValue(int decimals, const QString &label, double value);

// --- Recognisers ---------------------------------------------------------------------------
int StrToIntDefault(const QString &text, int defaultValue);
bool IsNumber(const QString &text);
// A price typed into a barcode field: a number with a point, at most 12 characters.
bool IsDecimalText(const QString &text);
// The quantity shorthand of barcode fields: "+" followed by a number of at most 12 characters.
bool IsPlusNumber(const QString &text);
// A scanned e-supervision code: 20 characters beginning with "8" or 16 beginning with "1".
bool IsSupervisionCode(const QString &text);
// Moves `codes` to the row whose BM equals the text (letter case ignored) when the text has one
// or two characters; false, and the cursor unmoved, otherwise. An empty text is never a code.
bool LocateShortCode(const QString &text, db::Dataset &codes);

// --- Formatting ----------------------------------------------------------------------------
// The value with `decimals` places (half away from zero); empty for 0 unless `showZero`. The
// width only matters when negative: the text is then padded with blanks on the right.
QString FormatNumber(int width, int decimals, bool showZero, double value);
// A fixed-width column of `width` GBK bytes: side "L" left-aligns (blanks after), any other
// side right-aligns (blanks before, the text's end kept). A double-byte character that does
// not fit whole is dropped and its place filled with a blank. Width 0 gives the text itself,
// a negative width an empty text.
QString PadText(const QString &text, int width, const QString &side);
// The amount in capital numerals, e.g. 1005.07 -> "壹仟零伍元零柒分", -12.3 -> "负壹拾贰元叁角整".
QString AmountInWords(double amount);
// Every occurrence of `before` replaced, letter case significant; an empty `before` changes
// nothing.
QString ReplaceAllText(const QString &text, const QString &before, const QString &after);
// What follows the last "=", else the last "?", else the last "/"; the whole text when it has
// none of them (a scanned address yields the batch number at its end).
QString LastUrlComponent(const QString &text);

// Reversible scrambling of short stored texts (not encryption): byte i (1-based) is XORed with
// the low eight bits of i. Directions 0 and 1 both do it, so applying it twice gives the bytes
// back; any other direction gives an empty result.
QByteArray ScrambleText(const QByteArray &bytes, int direction);
// The same on the text's GBK bytes, decoded back from GBK. Scrambled bytes are not always valid
// GBK, so the round trip through text is exact only for ASCII texts shorter than 128 bytes;
// anything else must use the byte form.
QString ScrambleText(const QString &text, int direction);

} // namespace lumora::core
