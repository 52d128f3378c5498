#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <stdexcept>

// dBASE (.dbf) tables as exchanged with older peers: text fields in GBK.
namespace lumora::files {

// A dBASE file that cannot be read or written. what() is the message (UTF-8), fit to show the user.
class DbfError : public std::runtime_error
{
public:
    explicit DbfError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct DbfField
{
    QString name;
    // 'C' text, 'N' number, 'D' date, 'L' logical. Files read may also hold 'F' (a number) and
    // the memo fields 'M' (text), 'G' and 'B' (bytes); a file with any other type is refused.
    char type = 'C';
    // Bytes: 1-254 for C, 1-20 for N; D is always 8 and L always 1 (the width given is ignored).
    int width = 0;
    int decimals = 0;
};

struct DbfTable
{
    QList<DbfField> fields;
    // One list per record, in file order, with one value per field. Deleted records are skipped.
    QList<QVariantList> records;

    // The field's index by name (case-insensitive), or -1.
    int indexOf(const QString &name) const;
};

// Writes a dBASE file one record at a time, with the conversions of writeDbf. The records go to a
// temporary file beside the target, which commit() renames over it; a writer dropped uncommitted,
// or one whose record failed, leaves the old file as it was. Throws DbfError.
class DbfWriter
{
public:
    DbfWriter(const QString &path, const QList<DbfField> &fields);
    ~DbfWriter();
    DbfWriter(const DbfWriter &) = delete;
    DbfWriter &operator=(const DbfWriter &) = delete;

    void write(const QVariantList &record);
    void commit();
    const QList<DbfField> &fields() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Reads a dBASE file one record at a time, with the values of readDbf. Throws DbfError.
class DbfReader
{
public:
    explicit DbfReader(const QString &path);
    ~DbfReader();
    DbfReader(const DbfReader &) = delete;
    DbfReader &operator=(const DbfReader &) = delete;

    const QList<DbfField> &fields() const;
    // The next record that is not deleted; false at the end.
    bool next(QVariantList &record);
    // The 1-based number of the record last given, counting deleted ones.
    int recordNumber() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Reads the whole file (the path must end in .dbf). Text is GBK unless a .cpg file beside it says
// UTF-8. Values: C a QString without its trailing padding (blank gives an empty string); N and F a
// qlonglong when the field has no decimals and holds a whole number, else a double, but their
// text when it has more significant digits than a double keeps (over 15); D a QDate;
// L a bool; blank N, D and L fields are null. Memo fields are read from the memo file beside the
// table (.dbt of dBASE III and IV, .fpt of FoxPro; a file with memo fields and no memo file is
// refused): M a QString, G and B a QByteArray; a record without a memo gives empty text for M and
// null for G and B. Throws DbfError.
DbfTable readDbf(const QString &path);

// Writes the table (the path must end in .dbf) with text in GBK (characters GBK lacks become
// "?"), replacing the file only once all
// of it is written; a .cpg file left beside the old file is removed, since it would misname the
// new file's encoding. Record cell i belongs to field i; missing cells and nulls are written
// blank. C takes any value as text (a QDateTime with its milliseconds when it has any), N numbers
// or numeric text written with the field's decimals (decimal text needing no rounding digit for digit),
// D a QDate, QDateTime or ISO text, L a bool, a number or text beginning T/Y/F/N. A value that
// does not fit its field's width or type is an error naming record and field: text is never cut.
// Throws DbfError.
void writeDbf(const QString &path, const QList<DbfField> &fields, const QList<QVariantList> &records);

} // namespace lumora::files
