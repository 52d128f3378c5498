#pragma once

#include "forms/documents/engine.h"
#include "forms/documents/stock_posting.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The transfer ("DBD") without its windows: its save checks and totals, its audit and cancel on
// the document engine, the receipt and the acceptance of the receiving side, and the goods in
// transit between them. The road a transfer takes is read from its stored flags, never from the
// setting of the moment: the receiving side is in stock exactly while YS is "T".
namespace lumora::inventory {

inline const QString kTransferKind = QStringLiteral("DBD");
// The kinds of the transfer's supervision codes: scanned out of the sending side, and their
// copies once the receiving side holds the goods.
inline const QString kSendingCodes = QStringLiteral("DCD");
inline const QString kReceivingCodes = QStringLiteral("DRD");

inline const QString kReceiptStateChanged =
    QStringLiteral("当前单据的调入收货状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");
inline const QString kAcceptanceStateChanged =
    QStringLiteral("当前单据的调入验收状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");
inline const QString kSameStockRow = QStringLiteral("调出仓库与调入仓库不能相同！");

// ---- Save --------------------------------------------------------------------------------------

// Why the current line may not be stored, empty when it may; the last failing check names it:
// "当前行的[数量|生产批号|电子监管码]还没有填写呢！", before an audit also "有效期至", "当前行的药品已过期！！"
// and "当前行的药品N月后即将过期！！" (TransferExpiryMonths), and in the review form the review
// results and, under TransferNeedsScanCheck, "当前行的药品调拨数量与复核数量不同，请校正！！".
QString TransferLineRefusal(const db::Dataset &lines, documents::SaveMode mode, const QDate &documentDate,
                            bool reviewMode);

// Each line's DBCB := CBJJ × SL and DBCE := JE − DBCB (as money), and the header's ZSL, ZJS, ZSS,
// ZJE, ZCB and ZCE; values are written only where they change. The lines' cursor is put back.
void RecalcTransferTotals(db::Dataset &header, db::Dataset &lines);

// The near-expiry questions of an audit, last line first, asked before its transaction:
// "当前行的药品" + days + "天后即将过期！，您确信要调拨吗？" for every line kept in stock whose drug
// has a shelf life and a warning period (JXQX) and whose expiry less that period lies before the
// document date.
QStringList TransferNearExpiryQuestions(const db::Dataset &lines, const QDate &documentDate);

// ---- Audit and cancel --------------------------------------------------------------------------

// The transfer's rules on the engine. The save: the header places and the storekeeper, the two
// sides not one stock row, each line's refusal, the totals. The audit posts the sending side out
// (at DBCB) and — with the input's transferNeedsReceipt off — the receiving side in (at JE) with the DRD copies
// of the codes and QR/YS, in the one transaction. The cancel takes back the sending side, and the
// receiving side only when the stored YS says it was posted; it clears QR and YS. Under the
// header's lock the stored QR and YS must be those the window saw.
class TransferHooks : public documents::DocumentHooks
{
public:
    TransferHooks();
    ~TransferHooks() override;

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    QString cancelRefusal(const documents::DocumentKind &kind, const db::Dataset &header,
                          const documents::PostingInput &input) override;
    void declareLocks(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    bool m_receivingSide = false;
    QString m_receivingOwner;
    QHash<QString, QString> m_locations;
};

// ---- Receipt and acceptance --------------------------------------------------------------------

// What the receipt dialog hands back, taken only when it was closed with OK.
struct TransportEntry
{
    QString vehicle;   // YSGJ
    QString departure; // QYSJ, a date-time text or empty
    QString arrival;   // DHSJ
};

// The receipt of the transfer the list's `header` row shows (its SH, QR, YS and PZH as the list
// read them), in one transaction: QR, QRR and QRRQ (the input's operator and business date) by one
// conditional update on
// those flags, the transport (when given) and the pending edits of `lines` (temperatures and
// locations). Moves no stock. Refused: a confirm of a transfer not audited or received already, a
// cancel of one accepted ("该单已确认验收，取消收货前，请先取消验收！") or carrying a voucher; a
// flag changed meanwhile gives StateChanged with the text of the flag.
documents::Outcome ConfirmTransferReceipt(db::Connection &connection, const documents::PostingInput &input,
                                          const db::Dataset &header, db::Dataset *lines,
                                          const std::optional<TransportEntry> &transport);
documents::Outcome CancelTransferReceipt(db::Connection &connection, const documents::PostingInput &input,
                                         const db::Dataset &header, db::Dataset *lines);

// The acceptance: YS, YSR and YSRQ by the same conditional update, the pending edits of `lines`
// (results and locations), then every line kept in stock, last to first, into (confirm) or out of
// (cancel) the receiving stock row at JE — RKRQ, DWBM, DWMC and the dates copied, HWBH from the
// line's HWBM or, while the row has none, the drug's location in the warehouse — with "调入仓库当前
// 行药品" in the negative-stock refusal; the DRD copies of the DCD codes made or removed.
documents::Outcome ConfirmTransferAcceptance(db::Connection &connection, const documents::PostingInput &input,
                                             const db::Dataset &header, db::Dataset *lines);
documents::Outcome CancelTransferAcceptance(db::Connection &connection, const documents::PostingInput &input,
                                            const db::Dataset &header, db::Dataset *lines);

// The acceptance's defaults of a transfer not accepted: every line's empty CY_WG, CY_BZ, CY_BQ and
// YSJL become "合格", CY_SMS, CY_HGZ and JYBGS "有".
void ApplyAcceptanceDefaults(db::Dataset &lines);

// ---- In transit --------------------------------------------------------------------------------

// Goods sent and not yet in the receiving stock: the lines kept in stock of audited transfers
// whose YS is not "T", summed by the receiving stock row they are bound for.
struct InTransit
{
    documents::StockKey key; // the owning receiving department, DRCKBM, YPBM, SCPH
    double quantity = 0;
    double amount = 0;       // at the transfer amount JE
};
QList<InTransit> TransfersInTransit(const db::Connection &connection);
// The quantity in transit to one stock row.
double InTransitQuantity(const db::Connection &connection, const documents::StockKey &key);
// The quantity in transit of each transfer on its way, by number: what the receipt and acceptance
// lists total.
QHash<QString, double> InTransitByTransfer(const db::Connection &connection);

} // namespace lumora::inventory
