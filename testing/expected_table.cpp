/*
 * Compares a dataset with a table typed in a test by turning both into lists of text cells. The
 * typed table's first line picks the fields to read, the rest must equal the dataset's rows in
 * number, order and text. When they differ, both sides are laid out in aligned columns for the
 * message. Reading moves the dataset's cursor and leaves it on the first row.
 */
#include "testing/expected_table.h"

#include "platform/db/field.h"

#include <algorithm>

namespace lumora::testing {

namespace {

// Null becomes an empty text, so a blank expected cell matches both null and an empty string.
QString cellText(const db::Field &field)
{
    if (field.IsNull())
        return {};
    switch (field.DataType()) {
    case db::FieldType::Float: return db::convert::floatText(field.AsFloat());
    case db::FieldType::Integer: return QString::number(field.AsLargeInt());
    case db::FieldType::DateTime: return db::convert::dateTimeText(field.AsDateTime(), true);
    default: return field.AsString();
    }
}

// Empty cells are kept: "R2 | | 3" gives three cells, and a closing "|" would add a fourth.
QList<QStringList> parse(const QString &text)
{
    QList<QStringList> lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList cells;
        for (const QString &cell : line.split(QLatin1Char('|')))
            cells << cell.trimmed();
        lines << cells;
    }
    return lines;
}

// A dataset that is not open counts as having no rows. A name it lacks shows as "<no field>" in
// each row instead of stopping the read.
QList<QStringList> actualRows(db::Dataset &rows, const QStringList &fields)
{
    QList<QStringList> out;
    if (!rows.Active())
        return out;
    std::vector<const db::Field *> columns;
    for (const QString &name : fields)
        columns.push_back(rows.FindField(name));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        QStringList cells;
        for (const db::Field *f : columns)
            cells << (f ? cellText(*f) : QStringLiteral("<no field>"));
        out << cells;
    }
    rows.First();
    return out;
}

QString layOut(const QStringList &header, const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const QString &h : header)
        widths << int(h.size());
    // Rows typed with more cells than the header are allowed here; the surplus cells get no width
    // and are printed unpadded.
    for (const QStringList &r : rows)
        for (int i = 0; i < r.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], int(r.at(i).size()));
    const auto line = [&widths](const QStringList &cells) {
        QStringList padded;
        for (int i = 0; i < cells.size(); ++i)
            padded << cells.at(i).leftJustified(i < widths.size() ? widths.at(i) : 0);
        return QStringLiteral("    ") + padded.join(QStringLiteral(" | ")).trimmed();
    };
    QStringList out{line(header)};
    for (const QStringList &r : rows)
        out << line(r);
    return out.join(QLatin1Char('\n'));
}

} // namespace

// The indent and padding are trimmed again by parse(), so the output can serve as an expected
// table unless a cell holds "|" or a line break.
QString RowsAsTable(db::Dataset &rows, const QStringList &fields)
{
    return layOut(fields, actualRows(rows, fields));
}

::testing::AssertionResult RowsMatch(db::Dataset &rows, const QString &expected)
{
    QList<QStringList> table = parse(expected);
    if (table.isEmpty())
        return ::testing::AssertionFailure() << "the expected table has no header line";
    // Taking the header off leaves just data rows, so a table of one line expects an empty result.
    const QStringList header = table.takeFirst();
    const QList<QStringList> actual = actualRows(rows, header);
    if (actual == table)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\nexpected:\n"
                                         << layOut(header, table).toStdString() << "\nactual:\n"
                                         << layOut(header, actual).toStdString();
}

::testing::AssertionResult RowsMatch(db::Connection &connection, const QString &sql, const QVariantList &params,
                                     const QString &expected)
{
    db::Dataset rows(&connection);
    rows.SetSQL(sql);
    rows.SetParams(params);
    rows.Open();
    return RowsMatch(rows, expected);
}

} // namespace lumora::testing
