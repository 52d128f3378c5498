#pragma once

#include "forms/documents/engine.h"
#include "retail/counter/counter_posting.h"
#include "retail/counter/counter_slip.h"

#include <functional>

#include <QString>

namespace lumora::core {
struct TChoiceSCPH;
}

#include <memory>

namespace lumora::db {
class Connection;
}

// The counter return without a window: a sales return ("XTD") on the document engine that may
// cite the counter sale it reverses. Whatever path sets a cited line's quantity, it never exceeds
// what the sale sold less what earlier returns of that sale took back; the save re-checks this
// with the sale's header locked. The audit asks its questions and reverses the sale's insurance
// settlement before its one transaction, so a refused reversal leaves the return stored and
// unaudited with nothing posted.
namespace lumora::retail {

inline const QString kCounterReturnKind = QStringLiteral("XTD_POS");
inline const QString kReturnAboveSold = QStringLiteral("退货数量不能大于销售数量！");
inline const QString kSaleAlreadyReturned = QStringLiteral("该销售单已退货，不能重复退货！");
inline const QString kCitedCustomerMissing = QStringLiteral("参考单据中的客户不存在！");
inline const QString kZeroRefundQuestion = QStringLiteral("您确信[本次现付]为零吗？");

// What each (drug, batch) of a sale may still be returned: sold less what the stored returns
// citing it hold, `exceptReturn` left out.
struct ReturnableLine
{
    QString drug, batch;
    double sold = 0, returned = 0;
    double left() const { return sold - returned; }
};
QList<ReturnableLine> ReturnableLines(const db::Connection &connection, const QString &sale,
                                      const QString &exceptReturn);

class CounterReturn
{
public:
    explicit CounterReturn(db::Connection &connection);
    ~CounterReturn();
    CounterReturn(const CounterReturn &) = delete;
    CounterReturn &operator=(const CounterReturn &) = delete;

    documents::DocumentEngine &engine() { return *m_engine; }
    db::Dataset &header() { return m_engine->header(); }
    db::Dataset &lines() { return m_engine->lines(); }
    // GG_XTBL.LIMIT_XSD: lines only from a cited sale, and a sale returned once.
    bool needsSaleSlip() const { return m_needsSaleSlip; }
    QString citedSale() const { return m_citedSale; }

    enum class Load { Nothing, Refused, Stored, New };
    // The stored return (another maker's only with `seeAll`; its cited sale taken back from
    // ID_XSD) or a new one (only with `canAdd`) with the counter's header defaults.
    Load load(const QString &number, bool canAdd, bool seeAll);

    // Cites an audited sale: its customer, department and salesperson, then every line with what
    // is left to return as both XS and XSSL. The refusal's text, empty when cited.
    QString citeSale(const QString &sale);

    // [POS] LJ: a scan of a drug already on a line adds 1 to that line.
    bool accumulate = false;
    // "使用当前客户最近一次购买价格": lines take the customer's last sale price.
    bool lastPrice = false;
    // [XTD_POS] LX for a new return.
    QString saleType = kRetailSaleType;
    // [POS] BX: a new return leaves the salesperson to be chosen.
    bool noSalesperson = false;
    // Two or more drugs found: the cursor is left on the chosen one; false (or none set): cancelled.
    std::function<bool(db::Dataset &drugs)> pickDrug;
    // Two or more customers found: the cursor is left on the chosen one; false: cancelled.
    std::function<bool(db::Dataset &customers)> pickCustomer;
    // The warehouse picker over the stock department's warehouses; false (or none set): cancelled.
    std::function<bool(const QString &department, QString &code, QString &name)> chooseWarehouse;
    // A refusal of a cell typed in the grid, caption "提示：".
    std::function<void(const QString &text)> warn;
    // A drug code typed into the grid found no drug, or its list was cancelled: the focus goes
    // back to the code cell.
    std::function<void()> stepBack;

    // ---- customer, department, pricing ----
    // The customer typed (code, initials, telephone, mobile; "无符合条件的客户！" and no customer
    // when none is found) or given by the program (a code; nothing found changes nothing);
    // "Recalculate" only prices again. Then the member flags and ApplyCustomerPricing.
    bool enterCustomer(const QString &text, bool typed, QString *refusal = nullptr);
    // Price column and working discount from the customer and the sale type; with `repriceLines`
    // every line priced again (last price, else promotion or department price) and the totals.
    void applyCustomerPricing(bool repriceLines);
    // The header's department: the stock department, its default warehouse; a changed one empties
    // the salesperson and gives every line a warehouse again.
    void setDepartment(const QString &code);
    void setSaleType(const QString &type);
    // FS (below 1: 1): every line's SL, JE, SE, HJ from XS, then the totals.
    void setDoses(double doses);
    // ZDZK onto every discountable line, every line recomputed.
    void setWholeDiscount(double percent);
    // The same two and the adjustment TJE as typed: a figure beyond its column (or a negative
    // discount, or an adjustment that is no number) changes nothing and gives the refusal; a
    // discount or doses text that is no number means none (100) and one; an empty adjustment is
    // ignored. Empty when taken or ignored.
    QString typeWholeDiscount(const QString &text);
    QString typeDoses(const QString &text);
    QString typeReduction(const QString &text);
    db::Dataset &customer() { return m_customer; }
    bool member() const { return m_member; }
    // The card read or typed through hot key 408; forgotten with the next customer entry.
    QString memberCard() const { return m_memberCard; }
    void setMemberCard(const QString &card) { m_memberCard = card; }
    bool doublePoints() const { return m_doublePoints; }
    QString priceColumn() const { return m_priceColumn; }
    double workingDiscount() const { return m_discount; }
    double doses() const { return m_doses; }
    QString department() const { return m_department; }
    QString owningDepartment() const { return m_owning; }
    QString quantityLabel() const;

    // A drug onto the return by the modes of the counter sale (chosen, typed, scanned, further
    // barcode, supervision code's product code). True when a line was filled or raised; false
    // with the refusal's text (empty: refused silently, a line may not be added here).
    bool addLine(const QString &text, EntryMode mode, QString *refusal = nullptr);

    // The barcode box on Enter: "+n" the current line's quantity, a supervision code (refused
    // when already scanned into this return; its drug by product code, the code added to the
    // line coming in), a further barcode of YP_YPDM, else a search. As addLine.
    bool scan(const QString &text, QString *refusal = nullptr);

    // The current line's quantity typed, or "+n" in the barcode box: capped by XSSL on a line
    // that carries it. The refusal's text, empty when taken.
    QString setQuantity(double quantity);

    // The drug-code cell typed: refused on a line holding codes; a supervision code as scanned.
    bool typeDrugCode(const QString &text, QString *refusal = nullptr);
    // The drug picker's choice: each code on a line of its own.
    bool enterChosenDrugs(const QStringList &codes, QString *refusal = nullptr);
    // The batch cell typed on a line kept by batch (a link gives its last component): the stock
    // row's dates, warehouse and cost when there is one.
    bool setBatch(const QString &text);
    // The batch picker's choice.
    bool takeBatch(const core::TChoiceSCPH &choice);
    // The warehouse cell typed: an enabled warehouse of the stock department, else the picker;
    // `typed` empty goes to the picker at once.
    bool setWarehouse(const QString &typed);
    // An empty line at the end: refused on an audited return and, when lines come only from a
    // cited sale, always.
    bool appendLine();
    // The current line with its codes; a line holding a drug only with `canDelete` (POS_DeleteYP).
    bool deleteLine(bool canDelete);

    // The totals of the lines (costs, margins, sums) and the due amount.
    void recalcTotals();

    // Save: a stored return's state re-checked; without `skipChecks` the header and line checks;
    // the payment check always; one transaction.
    documents::Outcome save(bool skipChecks);

    // The audit: the save, the zero-refund question, the member card and its password, the
    // sale's insurance reversal (outside any transaction, its result written at once), then the
    // engine's one transaction. Aborted on a "No" or a cancelled password.
    documents::Outcome audit(const documents::PostingInput &posting, PostingQuestions &questions,
                             const QString &memberCard = {});

private:
    documents::Outcome reverseInsurance();
    // After a committed audit: the reverser confirms what it reversed.
    void confirmInsurance();
    void fillLine(const db::Dataset &drug);
    void installLineHandlers();
    void departmentTerms(const QString &code);
    void syncDepartment();
    void openCustomerRow(const QString &code);
    bool scanCode(const QString &code, const QString &uploadType, QString *refusal);
    bool lineOpen() const;
    sales::PromotionSlip pricingSlip();

    db::Connection &m_connection;
    std::unique_ptr<documents::DocumentEngine> m_engine;
    QString m_citedSale;
    bool m_needsSaleSlip = false;
    bool m_citing = false;
    bool m_typedMissed = false; // the last drug code typed found no drug
    db::Dataset m_customer;
    bool m_member = false, m_doublePoints = false;
    QString m_memberCard;
    QString m_priceColumn = QStringLiteral("LSJ");
    double m_discount = 100;
    double m_doses = 1;
    QString m_department, m_owning;
    QString m_defaultWarehouse, m_defaultWarehouseName, m_lastWarehouse, m_lastWarehouseName;
};

} // namespace lumora::retail
