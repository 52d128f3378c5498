#pragma once

#include "forms/documents/engine.h"

#include <QHash>
#include <QString>

// The sales order ("XDD") without its window: the checks of its save, its one settlement row that
// follows the advance, and its audit, which reserves the ordered quantities on reservation rows of
// the stock table and books the advance on the customer (YUSYE) — and the cancel, which takes both
// back — as the order's hooks on the document engine.
namespace lumora::sales {

inline const QString kSalesOrderKind = QStringLiteral("XDD");
// CKMC of a reservation row, which belongs to no warehouse (CKBM '') and carries the order's
// number as its batch.
inline const QString kReservationWarehouseName = QStringLiteral("预定");
inline const QString kOrderDeliveredMessage = QStringLiteral("该单已有销售出库记录，不能取消审核！");

class SalesOrderHooks : public documents::DocumentHooks
{
public:
    SalesOrderHooks();
    ~SalesOrderHooks() override;

    // Customer, department, salesman and settlement method filled, in that order; then an advance
    // not above the lines' total (both as money): "[预收]不能大于[总合计]！".
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // Every line needs a quantity above 0, kept in stock or not.
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // The one XDD_JS row follows the header's method and advance.
    void beforeLines(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // A settled advance (WJS other than YJS), then any delivery (a line with YFSL above 0): the
    // deliveries have released their share of the reservation already, so a cancel could release
    // more than the rows still hold.
    QString cancelRefusal(const documents::DocumentKind &kind, const db::Dataset &header,
                          const documents::PostingInput &input) override;
    void declareLocks(documents::PostingContext &context) override;
    void beginPosting(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    documents::PartnerBalancePosting m_partner;
    // The quantity each drug's reservation row moves by.
    QHash<QString, double> m_perDrug;
};

} // namespace lumora::sales
