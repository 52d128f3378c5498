/*
 * Reads and writes single columns of a dataset's current row by name. FieldText and FieldNumber go
 * through currentField and fall back to an empty string or 0.0. ColumnText, ColumnNumber and both
 * setters go through FieldByName instead, and the setters compare before they write.
 */
#include "forms/documents/fields.h"

#include "core/session/messages.h"
#include "platform/db/dataset.h"

namespace lumora::documents {

namespace {

// Active() is tested first, so a closed dataset is not asked for rows or fields. Null stands for
// closed, empty and missing column alike.
const db::Field *currentField(const db::Dataset &dataset, const QString &field)
{
    return dataset.Active() && !dataset.IsEmpty() ? dataset.FindField(field) : nullptr;
}

} // namespace

QString FieldText(const db::Dataset &dataset, const char *field)
{
    return FieldText(dataset, QLatin1String(field));
}

QString FieldText(const db::Dataset &dataset, const QString &field)
{
    const db::Field *f = currentField(dataset, field);
    return f ? f->AsString() : QString();
}

double FieldNumber(const db::Dataset &dataset, const char *field)
{
    const db::Field *f = currentField(dataset, QLatin1String(field));
    return f ? f->AsFloat() : 0.0;
}

QString ColumnText(const db::Dataset &dataset, const char *field)
{
    return dataset.FieldByName(QLatin1String(field)).AsString();
}

double ColumnNumber(const db::Dataset &dataset, const char *field)
{
    return dataset.FieldByName(QLatin1String(field)).AsFloat();
}

void SetFieldText(db::Dataset &dataset, const char *field, const QString &value)
{
    db::Field &f = dataset.FieldByName(QLatin1String(field));
    // Compared as text, whereas SetFieldIfDifferent compares the QVariant values.
    if (f.AsString() != value)
        f.SetAsString(value);
}

void SetFieldIfDifferent(db::Dataset &dataset, const char *field, const QVariant &value)
{
    db::Field &f = dataset.FieldByName(QLatin1String(field));
    if (f.Value() != value)
        f.SetValue(value);
}

void WarnUser(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
}

} // namespace lumora::documents
