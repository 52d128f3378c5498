#pragma once

#include "forms/documents/allocation.h"
#include "forms/documents/engine.h"
#include "platform/db/dataset.h"
#include "sales/lines/line_entry.h"
#include "sales/lines/prescriptions.h"
#include "sales/lines/pricing.h"
#include "sales/lines/promotions.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace lumora::db {
class Connection;
}

// The counter slip without a window: a sales slip ("XSD") on the document engine, with the
// counter's customer, prices, discounts, doses, line entry (barcode box, code cell, quantity
// spread, batch cell), the promotion rules and limits, and the totals with their points bases.
// The windows it needs come through CounterWindows, which the form implements and tests fake.
namespace lumora::retail {

inline const QString kRetailSaleType = QStringLiteral("零售");
inline const QString kWholesaleSaleType = QStringLiteral("批发");

// What the slip asks of its window. Every method is called outside any transaction.
class CounterWindows
{
public:
    virtual ~CounterWindows() = default;
    // A warning box, caption "提示：".
    virtual void warn(const QString &text) = 0;
    // An information box, caption "提示：".
    virtual void inform(const QString &text) = 0;
    // Two or more drugs found: the cursor of `drugs` is left on the chosen one; false: cancelled.
    virtual bool pickDrug(db::Dataset &drugs, const QString &priceColumn) = 0;
    // Two or more customers found: the cursor is left on the chosen one; false: cancelled.
    virtual bool pickCustomer(db::Dataset &customers) = 0;
    // A customer below walk-in (DWLX < 4): the approval check and the overdue items; false keeps
    // the slip's previous customer.
    virtual bool customerAccepted(const QString &code, const QString &name, int type, const QDate &date) = 0;
    // The buyer's identity for an ephedrine-type drug; not accepted ends the entry.
    virtual sales::BuyerIdentity buyerIdentity(const QString &customer, const QString &drugName,
                                               const QString &limitText) = 0;
    // Among two or more batches of a new line (AutoBatchPicker): another one, or nullopt.
    virtual std::optional<documents::BatchRow> chooseBatch(const QList<documents::BatchRow> &rows) = 0;
    // The owner of the core's own boxes (the incompatibility warning); null in tests.
    virtual QWidget *owner() { return nullptr; }
    // The warehouse picker over the department's warehouses; false: cancelled.
    virtual bool chooseWarehouse(const QString &department, QString &code, QString &name);
    // A drug code typed into the grid found no drug, or its list was cancelled: the focus goes
    // back to the code cell (Shift+Tab).
    virtual void stepBack() {}
};

// How a line was started (EnterSaleLine's modes).
enum class EntryMode {
    Chosen = 1,          // the drug picker: an exact code onto the current line
    Typed = 2,           // the drug-code cell
    Scanned = 3,         // barcode box text not among the further barcodes
    FurtherBarcode = 4,  // barcode box text found in YP_YPDM: its drug
    NewCode = 5,         // a supervision code not on file: the drug by its product code
    KnownCode = 6,       // a supervision code received before: its drug and batch
};

// The counter's switches, read from Default.ini by the form (and set by tests).
struct CounterOptions
{
    bool accumulate = false;      // [POS] LJ: a scan of a drug already on the slip adds 1
    bool searchFast = false;      // "检索加速": barcode and code only
    bool lastPrice = false;       // "使用当前客户最近一次购买价格"
    QString saleType = kRetailSaleType; // [XSD_POS] LX
    bool noSalesperson = false;   // [POS] BX: a new slip leaves the salesperson empty
};

// The counter's line rules the sale and the return share.
// The quantity column's caption: "数量", with doses other than 1 "数量\r(n付)".
QString DoseQuantityLabel(double doses);
// Every line's SL := XS × doses, then JE, SE and HJ from DJ; the cursor is kept and line events
// are the caller's to pause.
void ApplyDosesToLines(db::Dataset &lines, double doses);
// A warehouse typed into a line: an enabled warehouse of the stock department, else the picker.
bool ResolveTypedWarehouse(const QString &department, const QString &typed,
                           const std::function<bool(QString &code, QString &name)> &choose, QString &code,
                           QString &name);
// A new slip's salesperson: the operator, or for the built-in administrator the department's
// first salesperson.
void NewSlipSalesperson(db::Connection &connection, const QString &department, QString &code, QString &name);
// Writes the current line's warehouse, the code first: the name's change reads it.
void PutLineWarehouse(db::Dataset &lines, const QString &code, const QString &name);
// Every figure typed into a line's cell checked as decimal text against its column, named by the
// column's caption; cells with rules of their own get their handlers afterwards.
void AttachLineFigureEntry(db::Dataset &lines);

class CounterSlip
{
public:
    // `hooks` are the counter's (MakeCounterHooks) in the programs; tests may give the sales slip's.
    CounterSlip(db::Connection &connection, std::unique_ptr<documents::DocumentHooks> hooks, CounterWindows &windows);
    ~CounterSlip();
    CounterSlip(const CounterSlip &) = delete;
    CounterSlip &operator=(const CounterSlip &) = delete;

    documents::DocumentEngine &engine() { return *m_engine; }
    db::Dataset &header() { return m_engine->header(); }
    db::Dataset &lines() { return m_engine->lines(); }
    CounterOptions &options() { return m_options; }

    // ---- loading ----
    enum class Load { Nothing, Refused, Stored, New };
    // The slip of the number: stored (another maker's only with `seeAll`) or new (only with
    // `canAdd`), header defaults, the default customer and department, one empty line.
    Load load(const QString &number, bool canAdd, bool seeAll);
    bool isOpen() const { return m_engine->isOpen(); }
    bool posted() const { return m_engine->isOpen() && m_engine->audited(); }

    // ---- customer and discounts ----
    // The customer entry: typed (code, initials, telephone) or given by the program (a code; the
    // walk-in customer as fallback); "Recalculate" only re-prices. False when nothing changed.
    bool enterCustomer(const QString &text, bool typed);
    // The default discount and price column from the customer's terms and the storewide discount.
    void applyCustomerDiscount();
    // The department typed: owning department, default warehouse, promotion rules, storewide
    // discount; the lines' warehouses follow.
    void setDepartment(const QString &code);
    void setSaleType(const QString &type);
    // ZDZK: every discountable line takes it, every line recomputed.
    void setWholeDiscount(double percent);
    // FS: every line's SL from XS, then the totals with the rules.
    void setDoses(int doses);
    // TJE typed (the due follows), or YJS typed (the reduction follows).
    void setReduction(double amount);
    void setDue(double amount);
    // The same four as typed into their boxes and prompts: a figure beyond its column (or a
    // negative discount) is warned and changes nothing, as is a reduction or due that is no
    // number; a discount or doses text that is no number means none (100) and one. An empty
    // reduction or due is ignored. False when nothing was taken.
    bool typeWholeDiscount(const QString &text);
    bool typeDoses(const QString &text);
    bool typeReduction(const QString &text);
    bool typeDue(const QString &text);

    // ---- lines ----
    // The barcode box on Enter: "+n", a price while DJ may be typed, a supervision code, a
    // further barcode, else a search. False when the text was refused.
    bool scan(const QString &text, bool priceEditable = true);
    // The drug-code cell typed.
    bool typeDrugCode(const QString &text);
    bool enterLine(const QString &text, EntryMode mode, const QString &batch = {});
    // The drug picker's choice: each code on a line of its own.
    bool enterChosenDrugs(const QStringList &codes);
    // The quantity typed (XS): spread over batches, else taken as typed; then the totals.
    bool setQuantity(const QString &text);
    // The batch cell typed (a link gives its last component).
    bool setBatch(const QString &text);
    // The warehouse cell typed: an enabled warehouse of the stock department, else the picker.
    bool setWarehouse(const QString &typed);
    // The warehouse column's button: the picker directly.
    bool pickWarehouse();
    // Whether the current line's supervision codes may be entered now.
    enum class CodeEntry { Not, NeedsBatch, Open };
    CodeEntry codeEntry();
    // A new empty line at the end; refused on a posted slip.
    bool appendLine();
    // Deletes the current line with its codes and gift lines; `canDelete` is POS_DeleteYP.
    bool deleteLine(bool canDelete);

    // The totals: without skipRules the current line's gifts, tiers, kit and purchase limit
    // first (false when the limit refused it), then the sums and the points bases.
    bool recalcTotals(bool skipRules = false);
    const sales::SlipTotals &totals() const { return m_totals; }

    // ---- prescription ----
    enum class PrescriptionResult { Posted, Refused, Cancelled, Linked };
    // "处方[&I]". Posted: nothing changes (the window shows the linked prescription). Otherwise
    // the department must be filled, then `choose` gets the customer and returns the chosen
    // prescription (empty: cancelled); the link replaces the prescription-drug lines and prices
    // every line with its surcharge once. A daily-limit refusal is warned and links nothing.
    PrescriptionResult linkPrescription(const std::function<QString(const QString &customer)> &choose);
    // The surcharge each line's price carries, by XH.
    const sales::LineSurcharges &lineSurcharges() const { return m_lineSurcharges; }

    // ---- state ----
    QString department() const { return m_department; }
    QString owningDepartment() const { return m_owning; }
    QString priceColumn() const { return m_priceColumn; }
    double defaultDiscount() const { return m_defaultDiscount; }
    int doses() const { return m_doses; }
    bool member() const { return m_member; }
    bool doublePoints() const { return m_doublePoints; }
    const sales::Storewide &storewide() const { return m_storewide; }
    QString memberCard() const { return m_memberCard; }
    void setMemberCard(const QString &card) { m_memberCard = card; }
    db::Dataset &customer() { return m_customer; }
    // The quantity column's caption: "数量", with doses other than 1 "数量\r(n付)".
    QString quantityLabel() const;
    // The slip as the promotion and line rules see it.
    sales::PromotionSlip promotionSlip();

private:
    void newHeader(const QString &number);
    // The slip's YB_JSXX row, filled by an insured payment and saved with the slip.
    void openInsuranceRecord(const QString &number);
    // The line cells typed: drug code, quantity, batch, discount, and the line arithmetic.
    void installLineHandlers();
    void openCustomerRow(const QString &code);
    void showPartnerBalances();
    bool walkInCustomer(db::Dataset &found);
    void reprice();
    void departmentTerms(const QString &code);
    bool findDrug(const QString &text, EntryMode mode);
    bool drugRefused(const db::Dataset &drug);
    bool scanSupervisionCode(const QString &code);
    bool addToExistingLine(const QString &drug, const QString &batch);
    void takeQuantity(double quantity);
    void addScannedCode();
    bool lineHasCodes();
    bool insertLineAfterCurrent();
    void numberLine();
    bool lineEditable(bool warnWithoutDrug);
    void takeWarehouse(const QString &code, const QString &name);
    void warehouseChosen();
    void dueFollows();
    void readSchemes();

    db::Connection &m_connection;
    CounterWindows &m_windows;
    std::unique_ptr<documents::DocumentEngine> m_engine;
    CounterOptions m_options;
    db::Dataset m_customer, m_pairs;
    db::Dataset m_drugs; // the drug look-up, prepared once
    sales::SlipTotals m_totals;
    QString m_department, m_owning;
    QString m_defaultWarehouse, m_defaultWarehouseName, m_lastWarehouse, m_lastWarehouseName;
    QString m_priceColumn = QStringLiteral("LSJ");
    double m_defaultDiscount = 100;
    int m_doses = 1;
    double m_surcharge = 0;
    sales::LineSurcharges m_lineSurcharges;
    bool m_member = false, m_doublePoints = false;
    QString m_memberCard, m_scope;
    QString m_scannedCode; // the supervision code a line is being entered for
    sales::Storewide m_storewide;
    QList<sales::PromotionScheme> m_schemes;
};

} // namespace lumora::retail
