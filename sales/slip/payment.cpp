/*
 * Keeps the payment figures of a slip's header and its settlement rows in step, working on the two
 * datasets passed in and holding no state between calls. A moved total enters through
 * ApplyAmountDue, which hands over to ApplyReceived when money had already been entered;
 * ApplyReceived derives paid, owed and change from SK and YJS and rewrites the rows.
 * CheckSettlement reads the row amounts, refuses a payment the customer may not use, and otherwise
 * turns them into the header's stored-value and points figures.
 */
#include "sales/slip/payment.h"

#include "core/figures/numeric.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "sales/lines/dataset_helpers.h"

#include <QPair>

#include <algorithm>
#include <cmath>

namespace lumora::sales {

using namespace detail;

namespace {

bool nonZero(double value)
{
    return !core::isZero(value, 4);
}

} // namespace

PointsRules PointsRules::fromSettings()
{
    const core::SettingsVars &s = core::Settings();
    return PointsRules{.pointsPerYuan = s.PointsPerYuan,
                       .yuanPerPoint = s.YuanPerPoint,
                       .pointsDecimals = s.PointsDecimals,
                       .voucherEarnsPoints = s.VoucherEarnsPoints};
}

void ApplyAmountDue(db::Dataset &header, db::Dataset &settlement)
{
    if (header.FieldByName(QStringLiteral("SH")).AsBoolean())
        return;
    const double due = core::RoundMoney(QString(), number(header, "ZHJ") - number(header, "TJE"));
    // An empty YJS goes on even when the due is 0, so its figures still get written; an unchanged
    // due leaves a payment already entered alone.
    if (!header.FieldByName(QStringLiteral("YJS")).IsNull() && core::sameValue(number(header, "YJS"), due, 2))
        return;
    setFigure(header, "YJS", due, 2);
    if (nonZero(number(header, "SK"))) {
        // ApplyReceived reads SK and YJS back from the header, so both are set first. With 100
        // received and the due falling from 100 to 80, SK, XJS and EJS become 0 and WJS 80.
        setFigure(header, "SK", 0, 2);
        ApplyReceived(header, settlement);
        return;
    }
    setFigure(header, "XJS", 0, 2);
    setFigure(header, "EJS", 0, 2);
    setFigure(header, "WJS", due, 2);
}

QString ReceivedRefusal(int methodKind, double received, double due)
{
    if (methodKind == kMultiAccount)
        return QStringLiteral("使用当前结算方式时,不能直接输入[收款金额],应在[结算金额分配]中操作！");
    // Cash alone can give change, so another kind may not exceed the due; amounts equal at two
    // decimals pass.
    if (methodKind != kCash && received > due && !core::sameValue(received, due, 2))
        return QStringLiteral("使用当前结算方式时,[收款金额]不能大于[应收金额]！");
    return {};
}

void ApplyReceived(db::Dataset &header, db::Dataset &settlement)
{
    const double received = number(header, "SK"), due = number(header, "YJS");
    // Due 80: 100 received gives change 20, XJS 80 and WJS 0, while 50 received gives change 0,
    // XJS 50 and WJS 30.
    const double change = std::max(0.0, core::RoundMoney(QString(), received - due));
    if (received > 0 && change > 0) {
        setFigure(header, "XJS", due, 2);
        setFigure(header, "EJS", due, 2);
        setFigure(header, "ZL", change, 2);
        setFigure(header, "WJS", 0, 2);
    } else {
        setFigure(header, "XJS", received, 2);
        setFigure(header, "EJS", received, 2);
        setFigure(header, "WJS", core::RoundMoney(QString(), due - received), 2);
        setFigure(header, "ZL", 0, 2);
    }
    if (!settlement.Active())
        return;
    KeepRecNo keep(settlement);
    for (int row = 1; row <= settlement.RecordCount(); ++row) {
        settlement.SetRecNo(row);
        for (const char *column : {"PH", "SK", "ZL", "JSJE", "DXJF"})
            clearField(settlement, column);
        // An earlier split is dropped: the whole payment lands on the first row in dataset order,
        // for example SK 100, ZL 20, JSJE 80.
        if (row == 1) {
            setFigure(settlement, "SK", received, 2);
            setFigure(settlement, "ZL", change, 2);
            setFigure(settlement, "JSJE", core::RoundMoney(QString(), received - change), 2);
        }
        postIfEditing(settlement);
    }
}

QStringList VoucherNumbers(db::Dataset &settlement)
{
    QStringList numbers;
    if (!settlement.Active())
        return numbers;
    KeepRecNo keep(settlement);
    for (int row = 1; row <= settlement.RecordCount(); ++row) {
        settlement.SetRecNo(row);
        if (settlement.FieldByName(QStringLiteral("LX")).AsInteger() != kVoucher)
            continue;
        for (const QString &n : text(settlement, "PH").split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty())
                numbers << n.trimmed();
    }
    return numbers;
}

SettlementResult CheckSettlement(db::Dataset &header, db::Dataset &settlement, const SettlementInput &input,
                                 const PointsRules &rules)
{
    // A refusal returns before the header is written, but DXJF already filled into earlier rows
    // stays there.
    SettlementResult out;
    double stored = 0, voucherAmount = 0, pointsCash = 0, redeemed = 0;
    if (settlement.Active()) {
        KeepRecNo keep(settlement);
        // The rows in XH order, whatever order the dataset holds them in.
        QList<QPair<int, int>> order;
        for (int row = 1; row <= settlement.RecordCount(); ++row) {
            settlement.SetRecNo(row);
            order << qMakePair(settlement.FieldByName(QStringLiteral("XH")).AsInteger(), row);
        }
        // The order decides which refusal the user sees first; rows with equal XH keep dataset
        // order through the second pair member.
        std::sort(order.begin(), order.end());
        for (const auto &[xh, row] : std::as_const(order)) {
            settlement.SetRecNo(row);
            const double amount = number(settlement, "JSJE");
            if (!nonZero(amount))
                continue;
            switch (settlement.FieldByName(QStringLiteral("LX")).AsInteger()) {
            case kStoredValue:
                stored += amount;
                if (!input.member) {
                    out.refusal = core::PlainCustomerCannotUse(QStringLiteral("储值卡"));
                    return out;
                }
                break;
            case kVoucher:
                if (!rules.voucherEarnsPoints)
                    voucherAmount += amount;
                for (const QString &n : text(settlement, "PH").split(QLatin1Char(','), Qt::SkipEmptyParts))
                    if (!n.trimmed().isEmpty())
                        out.vouchers << n.trimmed();
                break;
            case kPointsToCash: {
                if (!input.member) {
                    out.refusal = core::PlainCustomerCannotUse(QStringLiteral("积分兑现金"));
                    return out;
                }
                if (rules.pointsPerYuan <= 0) {
                    out.refusal = QStringLiteral("系统中没有设置积分兑现金的比例，不能使用[积分兑现金]结算方式！");
                    return out;
                }
                if (!nonZero(number(settlement, "DXJF"))) {
                    // Rounding to six decimals before truncating keeps binary error from losing a
                    // point: 0.29 × 100 computes as 28.999999999999996 and must count as 29, not
                    // 28.
                    setFigure(settlement, "DXJF", std::trunc(core::roundHalfAway(amount * rules.pointsPerYuan, 6)));
                    postIfEditing(settlement);
                }
                pointsCash += amount;
                redeemed += number(settlement, "DXJF");
                break;
            }
            default:
                break;
            }
        }
    }
    setFigure(header, "CZJE", stored, 2);
    setFigure(header, "DXJF", redeemed);
    clearField(header, "BCJF");
    const double perPoint = rules.yuanPerPoint > 0 ? rules.yuanPerPoint : 1;
    // Base 105 less 5 paid with points and 20 with vouchers gives 80 at 1 yuan per point;
    // extraPoints of 10 join after the rounding, giving 90.
    double points = core::RoundValue(rules.pointsDecimals, QString(),
                                     (input.pointsBase - pointsCash - voucherAmount) / perPoint)
        + input.extraPoints;
    if (input.member && points > 0 && nonZero(points)) {
        // One factor applies, not both: a multiple of 3 turns 90 points into 270, and insured
        // customers are doubled only while the multiple is 1.
        if (!core::sameValue(input.pointsMultiple, 1, 4))
            points *= input.pointsMultiple;
        else if (input.insured)
            points *= 2;
        setFigure(header, "BCJF", points);
    }
    return out;
}

} // namespace lumora::sales
