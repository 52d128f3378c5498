#pragma once

// The points redemption (DFD) without a window: a member's points exchanged for goods or services
// outside a sale, a header alone. The audit moves the stored header's DXJF from the member's
// remaining points SYJF to the redeemed DXJF under the member row's lock, refusing when fewer
// points remain there, so two tills cannot spend the same points; the cancel gives them back.
#include <QDate>
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

namespace lumora::documents {
struct DocumentKind;
}

namespace lumora::members {

inline const QString kRedemptionKind = QStringLiteral("DFD");

inline const QString kPointsAboveRemaining = QStringLiteral("[兑现积分]不能大于[剩余积分]！");
inline const QString kPointsNotPositive = QStringLiteral("[兑现积分]必须大于零！");

// Registers the kind with the document engine; later calls change nothing.
void RegisterRedemptionKind();
const documents::DocumentKind &RedemptionKind();

// Why `points` may not be redeemed from `remaining` (the entry's check), empty when they may.
QString RedemptionEntryRefusal(double points, double remaining);

// One row of a member's redemption history.
struct RedemptionRow
{
    QDate date;          // RQ
    QString kind;        // LX: 销售出库单, 销售退货单, 兑现积分单
    QString number;      // ID
    double points = 0;   // DXJF, negative for a return
    QString content;     // DXNR
    QString person;      // JBRMC
    QString remark;      // BZ
};

// The member's audited sales and returns that spent points as cash and audited redemptions, by
// date then number.
QList<RedemptionRow> RedemptionHistory(db::Connection &connection, const QString &member);

} // namespace lumora::members
