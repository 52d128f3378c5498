#pragma once

#include <QDate>
#include <QString>

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

namespace lumora::core {

// Look-ups read the main connection with bound values and raise database errors to the caller;
// missing rows give 0 or empty results.

// --- Look-ups while lines are entered ------------------------------------------------------

// full_discount of the member level (0 when none).
double GetMemberLevelDiscount(const QString &level);
// Sum of SL over the audited sales slips of the partner and drug.
double GetAuditedSalesQty(const QString &partner, const QString &drug);
// The department that owns stock for `department`: a clinic section (LX "科室") answers its
// parent FL, any other department itself, an unknown code nothing. With a department dataset
// its current row is used instead of a query.
QString GetOwningDepartment(const QString &department, db::Dataset *departments = nullptr);
// The warehouse to preset for the department (and storage condition, when given): its only
// enabled warehouse; none and no condition gives department + "01" "默认仓库"; otherwise both
// stay empty and the user chooses.
void GetDefaultWarehouse(QString &code, QString &name, const QString &department,
                         const QString &storageCondition = {});
// A warehouse code typed into a line: the enabled warehouse of that code of the department; false
// when there is none (the caller offers the picker).
bool FindEnabledWarehouse(const QString &department, const QString &typed, QString &code, QString &name);
// The shelf location of a drug: with department, warehouse and drug given, first (modes 1 and
// 3, with a batch) the batch's stock row with quantity available, then the drug's location for
// the warehouse (YP_HWBH); failing those, modes 0 and 3 take the drug's own HWBH and modes 1 and
// 2 the default location.
QString GetGoodsLocation(const QString &department, const QString &warehouse, const QString &drug,
                         const QString &batch, const QString &defaultLocation, int mode);
// Sets CKBM, CKMC and HWBH of every line with a drug, from the last line to the first: the given
// warehouse for all, or each drug's default warehouse by its storage condition.
void FillLineWarehouses(db::Dataset &lines, const QString &department, const QString &warehouseCode,
                        const QString &warehouseName);
// "批发价,零售价,会员价,售价一,售价二,售价三,售价四,售价五", "成本价," in front withCost.
QString GetPriceKindNames(bool withCost);
// The price column of a caption of that list (cost included): CBJJ, PFJ, LSJ, HYJ, P1..P5; any
// other caption gives the default column, or "LSJ".
QString GetPriceKindColumn(const QString &caption, const QString &defaultColumn = {});
// The last receiving-note prices of the header's partner (DWBM) for the line's drug: YJ, YJ_HS,
// ZK, DJ, DJ_HS and RT are copied into the line (held in edit by the caller) and the value of
// the PurchasePriceTrack column is returned; 0 and the line untouched when there is none.
double GetLastPurchasePrice(db::Dataset &header, db::Dataset &line);
// The same over the sales slips, returning the SalePriceTrack column.
double GetLastSalePrice(db::Dataset &header, db::Dataset &line);
// A column of the drug's BM_YP row as a number (0 when none).
double GetDrugColumn(const QString &column, const QString &drug);
// The department's price of the drug (YP_PRICE, even when 0); without a row the fallback when it
// is above 0, else the drug's own price.
double GetDepartmentPrice(const QString &department, const QString &drug, const QString &column,
                          double fallback);
// The newest audited promotion price in force on `date` (both ends of the period included) of a
// promotion for the department, for any department whose code begins with it (its sections), or
// for all departments ("%"); 0 when none.
double GetPromotionPrice(const QString &department, const QString &drug, const QString &column,
                         const QDate &date);
// "收据,普通发票,增值税发票"
QString GetInvoiceKinds();
// "0,1,2,3,4,5,6,8,9"
QString GetPaymentKindCodes();
// The payment kind's name; empty for a code that is not listed (7 is not used).
QString GetPaymentKindName(const QString &code);

// Re-reads the stored header of the open document (kind + "_ZB", by its ID) before an action:
// true after a warning when another user changed the audit flag SH or the voucher number PZH
// (kinds never posted to accounting skip PZH) or, for transfers ("DBD"), the receipt QR or the
// acceptance YS. A document no longer stored gives false.
bool CheckDocumentState(db::Dataset &header, const QString &kind);

} // namespace lumora::core
