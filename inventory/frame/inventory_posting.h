#pragma once

#include "forms/documents/engine.h"
#include "forms/documents/stock_posting.h"

#include <QString>
#include <QStringList>

// The inventory documents' rules on the document engine, without a window: the header and line
// checks they share and the posting of their lines to the stock rows of the header's warehouse.
// What moves, and which way, is data (PostingSigns) each kind declares; the engine posts from the
// last line to the first inside its audit or cancel transaction.
namespace lumora::inventory {

// What an audited line moves on its stock row; a cancel moves the opposite way.
struct PostingSigns
{
    // +1 the stock quantity, available quantity and value grow by SL and JE, -1 they shrink; 0
    // they stay and only the available quantity moves with a loan column (`loans`).
    int stock = 0;
    // Available-only kinds, by the header's LX: "0" the first entry, any other the second.
    struct Loan
    {
        int available = 0; // KYSL sign
        const char *column = nullptr; // "JRSL" or "JCSL"
        int loan = 0;      // its sign
    };
    Loan loans[2];
    bool receiptDate = false;   // RKRQ := the header's RQ
    bool location = false;      // HWBH := the line's shelf location
    bool warehouseName = false; // CKMC := the header's CKMC on every posting (else on a new row)
};

// The signs of the four kinds built on the layer.
PostingSigns LossSigns();     // BSD
PostingSigns OverageSigns();  // BYD
PostingSigns GoodsInSigns();  // ORD: 借入 JRSL+, 还回 JCSL-
PostingSigns GoodsOutSigns(); // OCD: 借出 JCSL+, 归还 JRSL-

// The current line's refusal, empty when it may be stored: "当前行的[" + item + "]还没有填写呢！"
// naming the last that fails of 数量 (SL 0), 生产批号 (CB "A" without batch) and 有效期至 (a shelf
// life without expiry).
QString InventoryLineRefusal(const db::Dataset &lines);

// The stock row a line posts to and what it moves, for the owning department and the header's
// warehouse; `kind` gives the signs and the header's LX picks the entry.
documents::StockPosting LineStockPosting(const PostingSigns &signs, const db::Dataset &header,
                                         const db::Dataset &line, const QString &department,
                                         documents::AuditDirection direction);
documents::AvailablePosting LineAvailablePosting(const PostingSigns &signs, const db::Dataset &header,
                                                 const db::Dataset &line, const QString &department,
                                                 documents::AuditDirection direction);

class InventoryHooks : public documents::DocumentHooks
{
public:
    // `entries`: the texts of LX "0" and "1" that the summary names ("借入", "还回"); empty on
    // kinds without entries.
    explicit InventoryHooks(PostingSigns signs, QStringList entries = {});
    ~InventoryHooks() override;

    const PostingSigns &signs() const { return m_signs; }

    // The kind's places (the partner first where it has one), then the person in charge.
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString summarySource(documents::DocumentEngine &engine) const override;
    void declareLocks(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;

private:
    PostingSigns m_signs;
    QStringList m_entries;
};

} // namespace lumora::inventory
