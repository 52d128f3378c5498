#pragma once

#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
}

// The amounts of the documents that settle with their partner at entry (the receiving note, the
// purchase return, the sales return), without a window: the engine's hooks and the frame's
// settlement footer share them.
namespace lumora::documents {

// The rows-locked flag the document forms share with the settlement split dialog: while it is
// set, settlement rows are neither inserted nor deleted by the user, and a form's handler of the
// amount paid now leaves the rows alone.
bool SettlementRowsLocked(const db::Dataset &rows);
void SetSettlementRowsLocked(db::Dataset &rows, bool locked);

// The amounts that follow ZHJ, TJE and XJS on an unaudited document: YJS := ZHJ − TJE,
// WJS := YJS − XJS, EJS := XJS. An audited document is left alone.
void ApplySettlementAmounts(db::Dataset &header);
// The amount paid (or received) now changed: every settlement row's JSJE and PH are cleared and
// the first row takes XJS; then the amounts above.
void ApplyAmountSettledNow(db::Dataset &header, db::Dataset &settlement);
// The header totals of the lines: each line's ZKJE (SL × YJ − JE, kept only when ZK is not 100
// and the result is above 0), then ZSL, ZJS, ZSS, ZJE, ZSE, ZHJ and ZZK as rounded sums, then
// the amounts. The lines' cursor is put back.
void RecalcSettlementTotals(db::Dataset &header, db::Dataset &lines);
// The settlement rows of the chosen method (`methods`: the methods offered, by BM): one row, or
// for a method of kind 9 (several accounts) one row for every method of another kind, in code
// order, each with the method's accounts and its kind LX where the rows have one. The existing
// rows are deleted first; the methods' cursor is put back.
void RebuildSettlementRows(db::Dataset &settlement, const QString &number, db::Dataset &methods,
                           const QString &methodCode);
// The due date column := RQ + the term column's days (FKQZ from FKQX, SKQZ from SKQX), written
// only when it changes.
void ApplyTermDueDate(db::Dataset &header, const QString &termColumn, const QString &dueColumn);

// An order's one settlement row (XH 1) of the advance follows the header: none without a method;
// otherwise the method's name and accounts from BM_JSFS and JSJE := YJS (or the header's
// `amountColumn`: XJS on the income and expense slips). Only values that differ are written.
void ApplyOrderSettlement(db::Connection &connection, db::Dataset &header, db::Dataset &settlement,
                          const char *amountColumn = "YJS");

// The same one row for a money document that pays `amountColumn` by one method, and the header's
// JSFSMC := that row's method name. Nothing happens while the settlement rows are not open.
void ApplySingleSettlementRow(db::Connection &connection, db::Dataset &header, db::Dataset &settlement,
                              const char *amountColumn);

} // namespace lumora::documents
