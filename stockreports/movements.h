#pragma once

#include "core/session/sql_condition.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

namespace lumora::db {
class Dialect;
}

// The stock-moving document kinds as one table: what each reads, on which side of the stock it
// counts and how its rows are scoped. The stock card walks it line by line, the stock analysis
// and the increase/decrease report sum it per drug, so a kind added here reaches all of them.
namespace lumora::stockreports {

// Where a kind's rows come from: its document lines, or its header (the drug of a split or an
// assembly header).
enum class MovementSource { Lines, Header };

enum class MovementSide {
    Increase,
    Decrease,
    // By the sign of the quantity: above 0 an increase, otherwise a decrease of −SL and −JE
    // (stocktaking).
    Signed,
    // The amount alone lowers the stock value (a cost adjustment moves no quantity).
    ValueDecrease,
};

// Which department and warehouse columns scope the rows.
enum class DepartmentTest {
    Line,      // the header's BMBM, the line's CKBM
    Header,    // the header's BMBM and CKBM
    Receiving, // the header's DRBMBM and DRCKBM
    Sending,   // the header's DCBMBM and DCCKBM
};

struct MovementKind
{
    int sort = 0;          // the card's order within one date
    QString name;          // the card's kind name, also the document opener's kind text
    QString headerTable;   // alias Z
    QString lineTable;     // alias M; empty for header kinds
    MovementSource source = MovementSource::Lines;
    MovementSide side = MovementSide::Increase;
    // Columns of the source rows; quantity and price empty where the kind has none.
    QString quantityColumn, priceColumn, amountColumn;
    DepartmentTest department = DepartmentTest::Line;
    // Batch compared on the source rows: the line's SCPH, or the header's for header kinds.
    MovementSource batchTest = MovementSource::Lines;
    bool acceptedOnly = false; // only transfers received (YS 'T')
    bool dateOnly = false;     // the date is cut to the day (sales slips and returns)
    bool hasHandler = true;    // JBRMC of the header
    // The card's summary: header ZY + summaryBefore + the header's summaryColumn + summaryAfter.
    QString summaryColumn, summaryBefore, summaryAfter;
    // The stock analysis' step (1-14); 0 for the opening stock, which the analysis reads by its
    // own opening rule and not as a movement.
    int analysisStep = 0;
    // The increase/decrease report's column for the kind's increases and for its decreases (a
    // signed kind has both); empty where the report does not count the kind.
    QString increaseColumn, decreaseColumn;

    bool hasLines() const { return source == MovementSource::Lines; }
    // "M.SL" or "Z.SL": a column of the rows the kind reads.
    QString column(const QString &name) const;
    // "RKD_ZB Z,RKD_MX M" or "ASS_ZB Z".
    QString fromClause() const;
    // The header's department and warehouse columns for the kind's test ("Z.DRBMBM", ...);
    // the warehouse of a line test is the line's.
    QString departmentColumn() const;
    QString warehouseColumn() const;
};

// The fifteen kinds in card order (sort 1..15).
const QList<MovementKind> &MovementKinds();

// What a movement statement covers. Department "%" means the operator's department scope (no
// warehouse test then); a department code covers its sub-departments; warehouse "%" all of
// them. An empty drug leaves the drug to the caller's own conditions; an empty batch means all.
struct MovementScope
{
    QString department = QStringLiteral("%");
    QString warehouse = QStringLiteral("%");
    QString drug;
    QString batch;
    QDateTime begin, end; // both inclusive
};

// The conditions of one kind over a scope, for "select ... from <fromClause> where <this>":
// audited (SH 'T'), dated within the scope, joined header to lines, the department, warehouse,
// drug and batch tests, and receipt for kinds that need it. `sign` above 0 keeps rows whose
// quantity is above 0, below 0 those below 0 (the two halves of a signed kind), 0 all.
core::SqlCondition MovementCondition(const db::Dialect &dialect, const MovementKind &kind,
                                     const MovementScope &scope, int sign = 0);

// The card's statement of a kind: one row per source row, with the columns
// ID, RQ, SCPH, SL, DJ, JE, ZYMC (the summary's name column), JBRMC, ZY in this order; a column
// the kind lacks is null.
struct MovementStatement
{
    const MovementKind *kind = nullptr;
    QString sql;
    QVariantList params;
};
MovementStatement CardStatement(const db::Dialect &dialect, const MovementKind &kind, const MovementScope &scope);
QList<MovementStatement> CardStatements(const db::Dialect &dialect, const MovementScope &scope);

// The distinct batches a drug has on any kind's rows, sorted.
QString BatchListSql();
QVariantList BatchListParams(const QString &drug);

} // namespace lumora::stockreports
