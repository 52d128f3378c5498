#pragma once

// The drug and batch pickers' launchers, their records, and the list queries the dialogs run
// (kept apart from the widgets so that lists and rules can be used and tested on their own).

#include "core/lists/paging.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace lumora::db {
class Dataset;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::core {

// ---- Records ---------------------------------------------------------------------------------

// What the stock drug picker shows. Callers fill the fields they need.
struct TChoiceYP_KC
{
    QString Department;   // whose stock is shown
    QString Warehouse;    // empty: every warehouse of the department
    QString PriceColumn;  // "PFJ", "LSJ", "HYJ", "P1".."P5", or "CBJJ" (shows "LSJ")
    QString DocumentKind; // the caller's kind ("XSD", "XDD", "BHD" ...), may be empty
    QString SingleChoice; // "1": one drug only
};

// A batch chosen by ChooseBatch. Warehouse code in: the warehouse the list is limited to (empty:
// all); out: the chosen row's. Dates are text, as the stock row gives them.
struct TChoiceSCPH
{
    double KYSL = 0;
    double CBJJ = 0;
    QString SCPH, SCRQ, YXQZ, CKBM, CKMC, HWBH, DWBM, DWMC;
};

// ---- Launchers -------------------------------------------------------------------------------

// TFormChoiceYP. The list in: item 0 a supplier code or kAddNewDrugMarker, item 1 "0" single
// choice, item 2 "0" only drugs with a barred stock row. Out (true): the chosen codes in the
// order they were chosen.
bool ChooseDrugs(QStringList &list);
// TFormChoiceYP_KC; true with the chosen codes in the list.
bool ChooseStockDrugs(TChoiceYP_KC choice, QStringList &list);
// TFormChoiceSCPH over the department's (and the record's warehouse's) batches of the drug; the
// record's output fields are written only when a batch was chosen.
bool ChooseBatch(TChoiceSCPH &choice, const QString &department, const QString &drug, const QString &kind,
                 const QDate &referenceDate, bool showStock);
// TFormChoiceSCPH over the caller's own batch query, which is left on the chosen row.
void ShowBatches(db::Dataset &query, const QString &kind, bool showStock, const QDate &referenceDate);
// TFormShowYP over the caller's drug query. True when the user cancelled (the query is then
// closed); false when a row was chosen (the query stands on it) or without a dialog when the
// query has fewer than 2 rows.
bool PickDrugRow(db::Dataset &query, const QString &priceColumns = {});
// TFormSearchYP over a document's lines: mode 0 find a line, 1 stocktaking (SPSL), 2 scan check
// (FHSL).
void ShowDrugSearch(db::Dataset &lines, int mode);

inline const QString kAddNewDrugMarker = QStringLiteral("@@AddNewCode@@");

// ---- Drug lists ------------------------------------------------------------------------------

// The mode items of ChooseDrugs' list.
struct DrugChoiceItems
{
    QString supplier; // item 0 unless it is the add-a-drug marker
    bool addNewMode = false;
    bool singleChoice = false;
    bool barredOnly = false;
};
DrugChoiceItems ReadDrugChoiceItems(const QStringList &list);

// TFormChoiceYP's condition on BM_YP (without the filter text): the category's drugs ("%" all
// categorised drugs), enabled ones, the supplier's when drugs are limited by supplier, hidden
// drugs only with SEE_ALL_YP, the marketing class unless "全部", and with barredOnly only drugs
// that have a barred stock row.
SqlCondition DrugChoiceCondition(const QString &category, const DrugChoiceItems &items,
                                 const QString &marketingClass);

// Whether the stock drug picker also lists drugs without available stock: with negative stock
// allowed, and for sales orders and replenishment.
bool StockDrugsIncludeUnstocked(const QString &documentKind);
// TFormChoiceYP_KC's condition on BM_YP (without the filter text). Drugs without available stock
// in the department (and warehouse) are left out unless StockDrugsIncludeUnstocked.
SqlCondition StockDrugCondition(const QString &category, const TChoiceYP_KC &choice,
                                const QString &marketingClass);

// The available stock of the listed drugs: `sums` becomes a memory dataset (YPBM, SL) and the
// closed `list` gets the look-up field SL over it. LoadStockSums fills it for the drugs the open
// list holds, summed over the department (and warehouse); rows with KYSL <= 0 count only when
// negative stock is allowed. A drug without such rows gets no sum (SL shows empty).
void PrepareStockSums(db::Dataset &sums, db::Dataset &list);
void LoadStockSums(db::Dataset &sums, db::Dataset &list, const TChoiceYP_KC &choice);

// The hidden-column list of TFormChoiceYP_KC ("[SL]" for a sales slip without POS_SEE_KCSL, and
// the other price columns when a price column is given) and the price column it shows.
QString StockDrugHiddenColumns(const TChoiceYP_KC &choice);
QString StockDrugPriceColumn(const TChoiceYP_KC &choice);

// ---- Batches ---------------------------------------------------------------------------------

// The batches of a drug with available stock in a department (and warehouse), earliest expiry
// first, then by batch number.
void OpenBatchList(db::Dataset &query, const QString &department, const QString &warehouse,
                   const QString &drug);

// Row colours by the days left to expiry, for batches of drugs with a shelf life only.
enum class ExpiryBand { Normal, Expired, Under60, Under90, Under180 };
ExpiryBand BatchExpiryBand(int shelfLifeDays, const QVariant &expiry, const QDate &referenceDate);
// Invalid for Normal (the grid's own colour).
QColor ExpiryBandColor(ExpiryBand band);

// Why the current batch may not be chosen by a caller of that kind: "当前行的药品已禁售！" or
// "当前行的药品已过期！" for kinds containing "XSD"; empty when it may.
QString BatchRefusal(db::Dataset &batches, const QString &kind, const QDate &referenceDate);
// The current batch row as a result; with negative stock allowed a zero cost becomes the drug's
// purchase price (BM_YP.JJ).
TChoiceSCPH BatchChoiceOf(db::Dataset &batches, const QString &drug);

// ---- Grids -----------------------------------------------------------------------------------

// The font colour of each row of a picker's grid (an invalid colour keeps the grid's own); the
// grid's editing is left as it was.
void SetPickerRowColors(ui::DataGrid &grid, std::function<QColor(int row)> color);

} // namespace lumora::core
