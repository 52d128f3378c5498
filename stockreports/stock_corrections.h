#pragma once

#include "stockreports/stock_card.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
}

// The stock card's two writing actions, window-free and each in its own transaction: a stock row
// rewritten from the card's closing balance, and one audited document re-priced at a new average
// cost with the difference moved into its totals and its stock rows.
namespace lumora::stockreports {

inline const QString kChooseDepartmentMessage = QStringLiteral("请先选择具体的[部门]作为条件汇总！");
inline const QString kChooseWarehouseMessage = QStringLiteral("请先选择具体的[仓库]作为条件汇总！");
inline const QString kChooseBatchMessage = QStringLiteral("请先选择具体的[生产批号]作为条件汇总！");
inline const QString kRunToTodayMessage = QStringLiteral("请以当前日期为截止日期汇总后再更新库存！");
inline const QString kCardOutdatedMessage =
    QStringLiteral("台帐汇总后库存已有新的业务发生，请重新汇总后再更新库存！");
inline const QString kUpdateStockQuestion =
    QStringLiteral("您确信要以台帐中的结存数量.均价.金额更新库存明细(动态)表吗?");

inline const QString kRepricedKinds = QStringLiteral("销售出库单.销售退货单.调拨单.报损单.报溢单.盘点单及期初库存单");
inline const QString kAccountedMessage = QStringLiteral("该单据已记帐,不能再重新分摊成本！");
inline const QString kNotAuditedMessage = QStringLiteral("该单据已取消审核,不能再重新分摊成本！");
inline const QString kRepricedMessage = QStringLiteral("重新分摊成本成功！");
inline const QString kRepricingFailedMessage = QStringLiteral("重新分摊成本失败！");

// ---- "更新库存" ---------------------------------------------------------------------------------

// What the operator saw: the last run's conditions and its closing balance.
struct StockRowUpdate
{
    StockCardConditions conditions;
    QString warehouseName; // CKMC of a row the update creates
    double quantity = 0, value = 0;
};

// Why the row may not be rewritten from this card, or empty: every department or warehouse, a
// drug costed by batch ("A") without a batch, a department whose sub-departments keep stock (the
// card sums them), several rows of the key without a batch (the card sums them), a run not
// ending on `businessDate` (later movements would be erased). Reads only.
QString StockRowUpdateRefusal(db::Connection &connection, const StockCardConditions &conditions,
                              const QDate &businessDate);

// One transaction: the refusals again, the row locked (created when missing), the card of the
// key run again under the lock and compared with what was seen, then KCSL, KYSL
// (KCSL − YDSL − JCSL + JRSL), KCJE and, above 0.0001 units, CBJJ written. A refusal or a changed
// balance raises core::BusinessError with its message and writes nothing.
void UpdateStockRowFromCard(db::Connection &connection, const StockRowUpdate &update, const QDate &businessDate,
                            int priceDecimals);

// ---- "重摊成本" ---------------------------------------------------------------------------------

// The document of a card line and the drug and batch it is re-priced for.
struct RepricingTarget
{
    QString kindName; // as the card shows it
    QString number;
    QString drug;
    QString batch; // empty: every line of the drug
};

// XSD, XTD, DBD, BSD, BYD, PDD or QCKCD for the card's kind name; empty for any other kind.
QString RepricedKindCode(const QString &kindName);

// Why the document may not be re-priced, or empty: "[重摊成本]仅适用于…！" for other kinds, and
// kAccountedMessage for a document with a voucher number (opening stock aside). Reads only.
QString RepricingRefusal(db::Connection &connection, const RepricingTarget &target);

// One transaction, its locks in the engine's order (the header, then every stock row in key
// order): the document read again and still audited without a voucher number (else
// core::BusinessError with kNotAuditedMessage or kAccountedMessage), its lines of the drug set to
// `cost` with the differences into the header's totals, and each line's own stock row moved by
// its difference as a value-only posting (a transfer's receiving row the other way). Returns the
// sum of the differences and the poster's warnings (an average cost out of range), to show once
// committed. Any failure writes nothing.
struct Repricing
{
    double difference = 0; // S: the old cost less the new, over the lines
    QStringList warnings;
};
Repricing RepriceDocument(db::Connection &connection, const RepricingTarget &target, double cost);

} // namespace lumora::stockreports
