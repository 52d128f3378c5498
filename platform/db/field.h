#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>

namespace lumora::db {

class Dataset;

// Thrown by a Before* handler (or OnValidate) to refuse an operation without an error message.
struct Abort : std::exception
{
    const char *what() const noexcept override { return "Abort"; }
};

enum class FieldType { String, Integer, Float, DateTime, Blob };
enum class FieldKind { Data, Calculated, Lookup };

// One column of a Dataset. Owned by the dataset; a field lives as long as its dataset keeps a
// column of that name (reopening with the same columns keeps the field, its settings and its
// handlers). Value access reads and writes the dataset's current row.
//
// Stored values are canonical per type: String QString, Integer qlonglong, Float double,
// DateTime QDateTime (local time), Blob QByteArray; null is an invalid QVariant.
//
// Setting a value needs Edit or Insert state. Unlike Delphi, which raises in Browse state, a set
// in Browse state calls Edit() itself (Insert on an empty dataset); when BeforeEdit refuses, the
// set throws Abort. Entered text that does not fit the type throws DbError and changes nothing.
class Field
{
public:
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    Dataset &DataSet() const { return *m_dataset; }
    const QString &Name() const { return m_name; }
    FieldType DataType() const;
    FieldKind Kind() const { return m_kind; }
    int Index() const { return m_index; }

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void SetDisplayLabel(const QString &label);
    // Characters for text, digits for numeric columns (0 when unknown).
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    // Decimals of numeric columns; a grid shows Float values with this many decimals.
    int Scale() const { return m_scale; }
    void SetScale(int scale);
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    bool ReadOnly() const { return m_readOnly || m_kind == FieldKind::Lookup; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    // False: shown in grids like any other, but left out of exports and printed tables.
    bool Output() const { return m_output; }
    void SetOutput(bool output) { m_output = output; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Look-up definition (Kind() == Lookup).
    const QString &KeyFields() const { return m_keyFields; }
    Dataset *LookupDataSet() const { return m_lookupDataset.data(); }
    const QString &LookupKeyFields() const { return m_lookupKeyFields; }
    const QString &LookupResultField() const { return m_lookupResultField; }

    // Values of the current row. Null reads as "", 0, false and an invalid QDateTime.
    QVariant Value() const;
    bool IsNull() const;
    QString AsString() const;
    double AsFloat() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;
    // The text a grid shows: Float with Scale() decimals, a date-time at midnight as "yyyy-MM-dd".
    QString DisplayText() const;

    void SetValue(const QVariant &value);
    void SetAsString(const QString &text);
    void SetAsFloat(double value);
    void SetAsInteger(qint64 value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime &value);
    void Clear();
    // Text typed by a user: runs OnSetText when set, else SetAsString.
    void SetText(const QString &text);

    // After a value was accepted.
    std::function<void(Field &)> OnChange;
    // Before a value is accepted; the field already reads the new value. Throwing refuses it
    // (the old value is restored) and the exception reaches the caller of the setter.
    std::function<void(Field &)> OnValidate;
    // Replaces SetAsString for text entry (SetText); the handler usually stores a converted value.
    std::function<void(Field &, const QString &)> OnSetText;

private:
    friend class Dataset;
    Field(Dataset *dataset, const QString &name, FieldType type, FieldKind kind);

    Dataset *m_dataset;
    QString m_name;
    FieldType m_type;
    FieldKind m_kind;
    int m_index = -1;
    QString m_displayLabel;
    int m_size = 0;
    int m_scale = 0;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    bool m_output = true;
    int m_tag = 0;
    // A column of the update table (written back); unknown table columns count as written.
    bool m_inTable = true;
    // The text width the database declares for the column (0: none); Size() may be changed.
    int m_declaredWidth = 0;

    QString m_keyFields;
    QPointer<Dataset> m_lookupDataset; // may go before this field
    QString m_lookupKeyFields;
    QString m_lookupResultField;
};

// The conversions behind Field's accessors, for code that holds plain values.
namespace convert {

// Whether a QMetaType id holds a whole number.
bool isIntegralType(int typeId);
QString toText(const QVariant &value);
double toFloat(const QVariant &value);
qint64 toInteger(const QVariant &value);
// True exactly when the text begins with T, t, Y or y.
bool toBoolean(const QVariant &value);
// Accepts "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd", ISO text with "T", QDate, QDateTime.
QDateTime toDateTime(const QVariant &value);
// A double as text: 15 significant digits, no trailing zeros, no exponent.
QString floatText(double value);
// "yyyy-MM-dd hh:mm:ss"; "yyyy-MM-dd" when dateOnlyAtMidnight and the time is 00:00:00.
QString dateTimeText(const QDateTime &value, bool dateOnlyAtMidnight = false);
QDateTime parseDateTime(const QString &text);
// Text typed into a date: the stored forms above, or a date written year first as a clerk types
// it — "20261001", "2026-10-01", "2026/10/01", "2026.10.01" (also with a one-digit month or day:
// "2026-1-5", "2026/1/5", "2026.1.5") and "2026年10月1日". Full-width digits and separators of a
// Chinese input method count as their ASCII forms, spaces are ignored. Years run from 1900 to
// 9999. Two-digit years ("261001", "26-10-01") are refused: a century guessed wrong on an expiry
// date is worse than a retyped date. Invalid when the text is none of these or no such day exists.
QDateTime parseDateEntry(const QString &text);
// The refusal for text a date cannot be read from, naming the date's caption.
QString invalidDateMessage(const QString &caption);
// The value in the canonical storage type of `type`; empty text becomes null; text for a date is
// read by parseDateEntry. Throws DbError naming `label` when text or a value cannot be converted.
QVariant toStored(const QVariant &value, FieldType type, const QString &label);
// Same value for the purpose of writing back (null equals only null).
bool sameValue(const QVariant &a, const QVariant &b);
// Sort order: null first, numbers numerically, dates by time, text by code point.
int compare(const QVariant &a, const QVariant &b);
// A value read once for many comparisons (a sort): compareKeys(sortKey(a), sortKey(b)) is
// compare(a, b), without converting the values again at every comparison.
struct SortKey
{
    enum Kind { Null, Integral, Floating, DateTime, Text, Other };
    Kind kind = Null;
    qint64 integer = 0;
    double number = 0;
    QDateTime dateTime;
    QString text;
    QVariant value; // for the pairs of different kinds
};
SortKey sortKey(const QVariant &value);
int compareKeys(const SortKey &a, const SortKey &b);

// toDateTime through a cache of the texts already read. Building a local QDateTime costs a
// time-zone conversion, and stored dates repeat (whole days, one document's lines), so a reader
// of many stored values builds each text's value once. Values not held as text pass through.
class DateTimeCache
{
public:
    QDateTime get(const QVariant &value);

private:
    QHash<QString, QDateTime> m_values;
};

// Text a grid shows for a stored value.
QString displayText(const QVariant &value, FieldType type, int scale);

} // namespace convert

} // namespace lumora::db
