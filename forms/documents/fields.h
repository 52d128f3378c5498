#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace lumora::db {
class Dataset;
}

// The small reads and writes of one column of a document's current row that every form and
// hook of a document needs.
namespace lumora::documents {

// The value of the current row; a closed or empty dataset, or a column it lacks, reads as empty
// (zero), so a check may run on whatever the form holds.
QString FieldText(const db::Dataset &dataset, const char *field);
QString FieldText(const db::Dataset &dataset, const QString &field);
double FieldNumber(const db::Dataset &dataset, const char *field);

// The same for a column that must be there: a missing one throws, as posting wants.
QString ColumnText(const db::Dataset &dataset, const char *field);
double ColumnNumber(const db::Dataset &dataset, const char *field);

// Writes only a value that differs, so an unchanged document stays unmodified; the column must
// be there.
void SetFieldText(db::Dataset &dataset, const char *field, const QString &value);
void SetFieldIfDifferent(db::Dataset &dataset, const char *field, const QVariant &value);

// The warning a document form shows, under the forms' caption "提示：".
void WarnUser(QWidget *window, const QString &text);

} // namespace lumora::documents
