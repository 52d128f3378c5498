#pragma once

#include <QDate>
#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
}

namespace lumora::core {

// Partner balances and member sales move on the caller's open BM_WLDW row, inside the caller's
// transaction (db::TransactionRequired when the row's connection has none open); the routines only
// edit the row, and the caller saves it with the rest of the audit.
// Callers that change balances concurrently open the row with the dialect's forUpdate() inside
// their transaction, so the values moved are the ones that get written.

// Adds `amount` to the balance column (or subtracts it when `add` is false) and recomputes WLYE.
// Unless `keepOpen`, the query is reopened first so the row is read again. An amount of 0 or an
// empty query leaves everything as it is; otherwise the row is left in edit state.
void AdjustPartnerBalance(db::Dataset &partner, const QString &column, bool add, double amount,
                          bool keepOpen);

// Books a sale document's purchases, points and stored-value payment on a member's row
// (DWLX 3; other partners are left alone): apply 1 books it (ZJXFRQ := `saleDate`), 0 (any other
// value but kMemberSaleApplyBooked) takes it back; the remaining points are rounded to `pointsDecimals`.
// Throws BusinessError when the member has too few remaining points or (on apply) too little
// stored value; the row is then left edited with the refused values, for the caller to roll back.
// kMemberSaleApplyBooked applies without either refusal: a sale another set has already booked
// (a store's, received at the head office) is taken as it stands, overdrawn card or not.
inline constexpr int kMemberSaleApplyBooked = 2;
void PostMemberSale(db::Dataset &partner, db::Dataset &header, int apply, const QDate &saleDate, int pointsDecimals);

// The account code mapped in GG_KM to the business item whose name ends with `name`; the first
// such row the database returns, empty when there is none.
QString AccountCodeByName(const QString &name);
QString AccountCodeByName(db::Connection &connection, const QString &name);
void AccountCodeByName(const QString &name, QString &code);

// Reopens the caller's account list (rows with ID, BM, MC, CC, FX, FL, FZ_DW, FZ_BM, FZ_YG,
// NC_JF, NC_DF, LJ_JF, LJ_DF, NC, YE), indents MC by level for mode "fc", and with a year merges
// the lines of that year's audited opening account-balance documents into it. The list changes in
// memory only: a query-based list is switched to cached updates so nothing reaches its table; a
// memory list keeps its rows (it cannot be read again). The list ends on its first row.
void LoadAccountOpeningBalances(db::Dataset &list, const QString &mode, const QString &year);

// The first day a year's books read from: 1 January of `year` when an approved opening document
// of `table` (QCKCD_ZB, QCKMD_ZB or QCWLD_ZB) is dated in that year, else 1899-01-01, so that
// without one everything before counts. Any other table throws std::invalid_argument.
QDate OpeningYearStart(db::Connection &connection, const QString &table, int year);

// GSP approval checks, run before a partner or drug is used on a document. Each returns true when
// it refused, after telling the user why (caption "提示", warning icon).
bool CheckSupplierApproval(const QString &code, int partnerType, const QDate &referenceDate);
bool CheckCustomerApproval(const QString &code, int partnerType, const QDate &referenceDate);
bool CheckDrugApproval(const QString &code, bool enforce);

} // namespace lumora::core
