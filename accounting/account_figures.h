#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

// The figures the ledgers, the balance tables and the statements read: per account of the chart,
// its opening of the year, the audited voucher movements before and within a date range, and the
// year so far. Window-free; every figure set is one aggregate statement over the vouchers and one
// over the approved opening account documents.
namespace lumora::accounting {

// Auxiliary item of a voucher line: the column that carries it.
enum class AuxiliaryKind { None, Partner, Department, Employee };

// "DW", "BM", "YG" as BM_KM's FZ_* columns and the pickers name them; anything else is None.
AuxiliaryKind AuxiliaryKindFromCode(const QString &code);
// The voucher line's (and opening line's) column of the kind: DWBM, BMBM, YGBM; empty for None.
QString AuxiliaryColumn(AuxiliaryKind kind);
// The kind an account keeps by its FZ_DW, FZ_BM, FZ_YG flags, the later one winning.
AuxiliaryKind AccountAuxiliaryKind(db::Connection &connection, const QString &accountCode);

struct AccountFigureOptions
{
    // Accounts of levels 0 .. maxLevel (BM_KM.CC); -1 every level.
    int maxLevel = -1;
    // Only the account of this code and the accounts below it; empty the whole chart.
    QString account;
    // Only the voucher and opening lines of this item (the account's partner, department or
    // employee sub-account).
    AuxiliaryKind itemKind = AuxiliaryKind::None;
    QString item;
    // Only accounts in use (QY_FLAG 'T').
    bool enabledOnly = false;
    // Month-end closing vouchers (DJLX 'JZ') count; the income statement leaves them out.
    bool includeClosing = true;
    // Vouchers count from 1 January of the range's year, whatever the opening-year rule gives:
    // the income statement's year so far never reaches into an earlier year.
    bool calendarYear = false;
};

struct AccountFigures
{
    QString code;     // BM
    QString id;       // the path of codes, BM_KM.ID
    QString name;     // MC
    QString fullName; // QC
    QString side;     // FX: "借" or "贷"
    int level = 0;    // CC
    bool enabled = true;

    double openingDebit = 0, openingCredit = 0; // the year's opening (NC_JF, NC_DF)
    double priorDebit = 0, priorCredit = 0;     // the year's movements before the set was started (LJ_JF, LJ_DF)
    double beforeDebit = 0, beforeCredit = 0;   // audited vouchers, year start .. from - 1
    double debit = 0, credit = 0;               // audited vouchers, from .. to
    double yearDebit = 0, yearCredit = 0;       // prior + before + range

    bool isDebitSide() const { return side == QStringLiteral("借"); }
    // Balances on the account's own side (negative when against it).
    double openingBalance() const;      // the year's opening
    double rangeOpeningBalance() const; // at the start of the range
    double rangeMovement() const;       // within the range
    double closingBalance() const;      // at the end of the range
    // Nothing opened and nothing moved: no figure differs from 0.
    bool isEmpty() const;
};

// The first day whose vouchers count into a year's books: 1 January when an approved opening
// account document is dated in that year, else no lower bound.
QDate AccountYearStart(db::Connection &connection, int year);

// Per account of the chart (class rows left out), in code order. Voucher lines add to the rows of
// their KM1BM, KM2BM and KM3BM, so a parent sums its sub-accounts and items; opening lines are
// taken per account as the opening document holds them (its parents hold their children's sums).
// from and to lie in one year (the caller refuses a range across years, RangeCrossesYears); to may
// be the day before from, an empty range, for the figures before it alone.
QList<AccountFigures> ReadAccountFigures(db::Connection &connection, const QDate &from, const QDate &to,
                                         const AccountFigureOptions &options = {});

// The range the reports refuse: "日期范围不能跨年度！".
bool RangeCrossesYears(const QDate &from, const QDate &to);

// One account's (optionally one item's) audited movements within a range, for the ledgers.
struct LedgerMovement
{
    QDate date;           // Z.RQ
    QString voucher;      // Z.ID; empty on a day's sum
    QString summary;      // M.ZY; empty on a day's sum
    QString kindName;     // Z.DJMC
    QString sourceNumber; // Z.DJID
    double debit = 0, credit = 0;
};

struct LedgerQuery
{
    QString account; // BM of any level
    AuxiliaryKind itemKind = AuxiliaryKind::None;
    QString item;
    QDate from, to;
};

// The ledger's opening row: the account's (or item's) year opening, what the set brought of the
// year and its audited vouchers from the year start to the day before the range, as debit and
// credit. Reads nothing of the range itself, which the ledger's rows read.
std::pair<double, double> LedgerOpening(db::Connection &connection, const LedgerQuery &query);

// Per voucher date in date order (the general ledger) or per voucher line by date and voucher
// (the detail ledger).
QList<LedgerMovement> ReadLedgerDays(db::Connection &connection, const LedgerQuery &query);
QList<LedgerMovement> ReadLedgerLines(db::Connection &connection, const LedgerQuery &query);

} // namespace lumora::accounting
