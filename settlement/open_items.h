#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// A partner's open items: audited documents (and audited opening lines) whose unsettled amount
// WJS is not 0, as the receipt, the payment and the write-off list, allocate and check them.
// Window-free: the functions work on the settling document's datasets (header SKD_ZB/FKD_ZB/HXD_ZB
// and its lines SKD_MX/FKD_MX/HXD_MX) and on the connection given.
namespace lumora::settlement {

enum class SettlingKind { Receipt, Payment, WriteOff };

// "SKD", "FKD", "HXD".
QString SettlingKindCode(SettlingKind kind);

// One place an open item comes from: a header table ("XSD" → XSD_ZB) or, with `openingKind`
// set, the opening partner document's lines of that balance kind.
struct OpenItemSource
{
    QString djlx;        // what the settling line stores: "XSD", "QCWLD-YS", "QCWLD"
    QString table;       // "XSD" for XSD_ZB; empty for opening lines
    QString openingKind; // KXLX of the opening lines: "应收账款" ...
    int group = 1;       // receipt and payment: the settlement group (2: the advance side)
};

// The sources a receipt or payment lists (grid 0), or one grid (1, 2) of a write-off of kind
// `writeOffKind` (0-4), in listing order. These are also the only kinds the approval settles.
QList<OpenItemSource> OpenItemSources(SettlingKind kind, int grid = 0, int writeOffKind = 0);

// The sources of one balance kind (KXLX "应收账款", "应付账款", "预收账款", "预付账款"): its
// documents in listing order, then its opening lines.
QList<OpenItemSource> BalanceKindSources(const QString &openingKind);
// The column a source's document is due: ZJE for money documents and income/expense slips, else YJS.
QString OpenItemDueColumn(const QString &table);
// Among receipts and payments only advances (BJ 'T') are open items.
bool OpenItemAdvancesOnly(const QString &table);

// The source a stored line names, when its DJLX is one of the grid's; nullptr otherwise.
const OpenItemSource *FindOpenItemSource(const QList<OpenItemSource> &sources, const QString &djlx);

// The earliest source date listed: 1 January of the document's year when an audited opening
// partner document is dated in that year, else 1899-01-01.
QDate OpenItemWindowStart(db::Connection &connection, const QDate &documentDate);

struct OpenItemQuery
{
    SettlingKind kind = SettlingKind::Receipt;
    QString number;     // the settling document's ID, given to every line
    QString partner;    // DWBM
    QString department; // BMBM
    // Items of every department of the partner: the receipt's "本款是代收款", the payment's
    // "本款是代付款", a write-off with "分部门核销" cleared.
    bool allDepartments = false;
    bool advance = false; // an advance receipt or payment lists nothing
    QDate windowStart;
    int grid = 0;         // write-off: 1 or 2
    int writeOffKind = 0; // write-off: LX 0-4
};

// Replaces every line of `lines` (the open line dataset of the settling document, or of one
// write-off grid) by the partner's current open items with XJS empty. The grid stays empty when
// the partner or the department is missing or the document is an advance.
void BuildOpenItems(db::Connection &connection, const OpenItemQuery &query, db::Dataset &lines);

// The allocated totals of a receipt or payment: group 1 and group 2, unrounded.
struct GroupTotals
{
    double group1 = 0;
    double group2 = 0;
    double total() const { return group1 + group2; }
};
GroupTotals SumGroups(SettlingKind kind, db::Dataset &lines);

// The sum of XJS over the lines (a write-off grid's total).
double SumAllocated(db::Dataset &lines);

// Writes YSE and YFE of the header (rounded under their labels) from the lines; with
// `allocationEdited` (an XJS was typed or allocated, the document unaudited) also ZJE := the
// total and TJE empty. Loading a stored document passes false, keeping what was saved.
GroupTotals WriteGroupTotals(SettlingKind kind, db::Dataset &header, db::Dataset &lines, bool allocationEdited);

// The walk of the automatic allocation over the lines from the first: with a target T not 0 each
// line takes its WJS until the remainder would not cover it, which takes the remainder and ends
// the walk; with T 0 every line takes its WJS. Returns what was allocated in all.
double AllocateOpenItems(db::Dataset &lines, double target);

// The receipt's and payment's automatic allocation against the header's ZJE: ZJE 0 takes every
// line's WJS. Afterwards ZJE is the allocated total and TJE empty. Nothing for an advance.
void AutoAllocate(SettlingKind kind, db::Dataset &header, db::Dataset &lines);

// The line check: XJS lies between 0 and WJS (both signs). Returns the refusal of the first line
// that fails, empty when all pass; passing lines are numbered XH 1, 2 ... with the document's ID.
QString CheckSettlingLines(SettlingKind kind, db::Dataset &lines, const QString &number);

// Deletes the lines whose XJS is 0 or empty and numbers the others XH 1, 2 ...
void DropUnallocatedLines(db::Dataset &lines);

// The amounts of a receipt or payment header before it is stored: an advance gets TJE 0, EJS
// empty and WJS = ZJE; otherwise TJE := total − ZJE, refused when ZJE exceeds the total by more
// than 0.01 or when a reduction is left without the right to reduce. Returns the refusal, empty
// when the amounts may be stored.
QString SettleHeaderAmounts(SettlingKind kind, db::Dataset &header, db::Dataset &lines, bool mayReduce);

// The label of the line's XJS in messages: "本次收款", "本次付款", "本次核销金额".
QString AllocatedLabel(SettlingKind kind);

} // namespace lumora::settlement
