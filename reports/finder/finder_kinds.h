#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the document finder shows of each document kind: its header columns in display order,
// the words made of stored flags, and how the kind is filtered, guarded and batch-audited.
namespace lumora::reports {

struct FinderColumn
{
    QString field;   // a header column, or a word's name
    QString caption; // "预付款|应结算" shows a band
    QString format;  // the grid's display format; empty: the shared layout's
};

// A word shown for a stored flag: `source` equal to a value gives its text, anything else `other`.
struct FinderWord
{
    QString field;  // "SHMC"
    QString source; // "SH"
    QList<std::pair<QString, QString>> values;
    QString other;
};

struct FinderKind
{
    QString table;     // "XSD_ZB"
    QString openerKey; // the kind text admin::FindOpenerKey is given
    QList<FinderColumn> columns;
    bool drugOnHeader = false;  // the header holds the drug (拆零单, 组装单)
    bool drugLines = true;      // false: no drug lines, the drug and category filters are off
    bool twoDepartments = false;
    // Hidden from an operator without the cost right (with their print and export).
    QStringList costColumns;
    bool differenceNeedsRight = false; // ZCE only with "SEE_CE"
    bool batchSkipped = false;         // the batch leaves it alone
};

// The kinds the finder knows, by header table.
const QList<FinderKind> &FinderKinds();
const FinderKind *FindFinderKind(const QString &table);
// Every word the finder makes, by field name ("SHMC", "PJLXMC", …) and the table it belongs to;
// SHMC belongs to every kind with SH.
const FinderWord *FindFinderWord(const QString &table, const QString &field);
// The columns a catalogue kind the finder does not know shows, of those its header has.
QList<FinderColumn> CommonFinderColumns();

// The columns summed in the footer, of those a kind has.
QStringList FinderSumColumns(const QString &table);

} // namespace lumora::reports
