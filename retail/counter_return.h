#pragma once

#include "forms/documents/engine.h"
#include "retail/counter_posting.h"
#include "retail/counter_slip.h"

#include <functional>

#include <QString>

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
    // Two or more drugs found: the cursor is left on the chosen one; false (or none set): cancelled.
    std::function<bool(db::Dataset &drugs)> pickDrug;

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

    // The totals of the lines (costs, margins, sums) and the due amount.
    void recalcTotals();

    // Save: a stored return's state re-checked; without `skipChecks` the header and line checks;
    // the payment check always; one transaction.
    documents::Outcome save(bool skipChecks);

    // The audit: the save, the zero-refund question, the member card and its password, the
    // sale's insurance reversal (outside any transaction, its result written at once), then the
    // engine's one transaction. Aborted on a "No" or a cancelled password.
    documents::Outcome audit(PostingQuestions &questions, const QString &memberCard = {});

private:
    documents::Outcome reverseInsurance();
    void fillLine(const db::Dataset &drug);

    db::Connection &m_connection;
    std::unique_ptr<documents::DocumentEngine> m_engine;
    QString m_citedSale;
    bool m_needsSaleSlip = false;
};

} // namespace lumora::retail
