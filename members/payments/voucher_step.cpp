/*
 * Adds one voucher or coupon to the settlement dataset's voucher row. The step finds that row,
 * asks for a number, and lets its length choose between a database lookup and the WeChat card
 * service. Both lookups return a value, or nullopt once the operator has been told why not. The
 * row is edited only after the lookup, the column width check and the allowance check have passed,
 * so a refusal leaves it as it was.
 */
#include "members/payments/voucher_step.h"

#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "members/payments/wechat_card.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "schema/catalog.h"

#include <QSqlQuery>

#include <optional>

namespace lumora::members {

namespace {

const QString kCaption = QStringLiteral("提示：");
constexpr int kVoucherKind = 4;
constexpr int kCouponLength = 11;

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

QString numbered(const QString &number, const char *rest)
{
    return QStringLiteral("代金券编号(") + number + QLatin1Char(')') + QString::fromUtf8(rest);
}

// Refuses a text the settlement row's column cannot hold, as the save would.
bool fits(QWidget *window, const char *column, const QString &value)
{
    const db::ColumnInfo info = schema::columnInfo(QStringLiteral("XSD_JS"), QLatin1String(column));
    // A width of 0 or less sets no limit, so the value passes.
    if (info.width <= 0 || value.size() <= info.width)
        return true;
    warn(window, QStringLiteral("[%1]不能超过%2个字符！").arg(info.caption.isEmpty() ? QLatin1String(column) : info.caption)
                     .arg(info.width));
    return false;
}

// A paper voucher's face value, or nullopt after the refusal.
std::optional<double> paperValue(QWidget *window, const QString &number, const QStringList &onRow)
{
    // The row is checked first because a number entered earlier in this settlement is not yet
    // marked used in the tables.
    if (onRow.contains(number)) {
        warn(window, numbered(number, "已使用！"));
        return std::nullopt;
    }
    // Result columns by index: 0 the face value, 1 the first valid day, 2 the last valid day, 3
    // the state, where 1 means used.
    QSqlQuery q = core::MainDb().query(
        QStringLiteral("select Z.MZ,Z.QQ,Z.ZQ,M.ZT from DJQ_ZB Z,DJQ_MX M where Z.PH=M.PH and M.HM=?"), {number});
    if (!q.next()) {
        warn(window, numbered(number, "不存在！"));
        return std::nullopt;
    }
    const QDate today = core::Session().CurrentRQ;
    const QDate from = db::convert::toDateTime(q.value(1)).date();
    const QDate to = db::convert::toDateTime(q.value(2)).date();
    if (db::convert::toInteger(q.value(3)) == 1) {
        warn(window, numbered(number, "已使用！"));
        return std::nullopt;
    }
    // Both end days are inclusive, and a date that is not valid sets no limit on its side. A
    // voucher whose last day is today still passes.
    if (from.isValid() && from > today) {
        warn(window, numbered(number, "尚未到使用期！"));
        return std::nullopt;
    }
    if (to.isValid() && to < today) {
        warn(window, numbered(number, "已过期！"));
        return std::nullopt;
    }
    return db::convert::toFloat(q.value(0));
}

// onRow is the coupon the row already holds. The check precedes the service call, so a second
// coupon is refused without a request.
std::optional<double> couponValue(QWidget *window, const QString &code, const QString &onRow)
{
    if (!onRow.isEmpty()) {
        warn(window, QStringLiteral("一次交易只能使用一张微信代金券！"));
        return std::nullopt;
    }
    const CouponValue found = LookUpCouponValue(window, code);
    switch (found.status) {
    case CouponValue::Status::Found:
        return found.value;
    case CouponValue::Status::NotFound:
        warn(window, numbered(code, "不存在或已经核销！"));
        return std::nullopt;
    case CouponValue::Status::Failed:
        // An empty reason means the lookup has already shown its own message, so a second box is
        // avoided.
        if (!found.reason.isEmpty())
            core::ShowMsgBoxWithReason(window, QStringLiteral("查询微信卡券失败，"), found.reason, kCaption,
                                       core::MB_OK | core::MB_ICONWARNING);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void VoucherPaymentStep(core::PaymentStepContext &context)
{
    db::Dataset &rows = context.rows;
    // Locate also makes the voucher row current; the field reads and the edit below depend on that
    // position.
    if (!rows.Locate(QStringLiteral("LX"), {kVoucherKind})) {
        warn(context.window, QStringLiteral("没有找到与[代金券]相对应的结算方式！"));
        return;
    }
    QString number;
    if (!core::InputText(QStringLiteral("代金券输入"), QStringLiteral("请输入代金券编号："), 0, number))
        return;
    number = number.trimmed();
    if (number.isEmpty())
        return;

    // Blank entries are dropped and the rest trimmed, so "A1, ,A2" gives A1 and A2 and the
    // duplicate check compares clean numbers.
    const QString bills = rows.FieldByName(QStringLiteral("PH")).AsString().trimmed();
    QStringList paper;
    for (const QString &n : bills.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            paper << n.trimmed();
    const QString coupon = rows.FieldByName(QStringLiteral("HM")).AsString().trimmed();
    // Ten characters still count as paper, eleven as a coupon. The length is taken after trimming.
    const bool isPaper = number.size() < kCouponLength;

    const std::optional<double> value =
        isPaper ? paperValue(context.window, number, paper) : couponValue(context.window, number, coupon);
    if (!value)
        return;
    const QString newBills = isPaper ? (paper + QStringList{number}).join(QLatin1Char(',')) : bills;
    // Checked before Edit, so a text too long for its column never leaves the row half changed.
    if (isPaper ? !fits(context.window, "PH", newBills) : !fits(context.window, "HM", number))
        return;

    const double allowance = context.voucherAllowance;
    // Adds to what the row already pays, so successive vouchers accumulate in SK.
    double amount = core::roundHalfAway(rows.FieldByName(QStringLiteral("SK")).AsFloat() + *value, 2);
    if (amount > allowance && !core::sameValue(amount, allowance, 2)) {
        // The row already held all vouchers may pay.
        const double over = core::roundHalfAway(amount - allowance, 2);
        // The excess decides between capping and refusing. With an allowance of 100, a row at 80
        // and a voucher of 50, the sum is 130 and the excess 30 is below 50, so the row is capped
        // at 100. With the row already at 100 the excess is 50, the voucher would add nothing, and
        // it is refused.
        if (over > *value || core::sameValue(over, *value, 2)) {
            warn(context.window, QStringLiteral("[代金券]用多了！"));
            return;
        }
        amount = allowance;
    }
    rows.Edit();
    if (isPaper)
        rows.FieldByName(QStringLiteral("PH")).SetAsString(newBills);
    else
        rows.FieldByName(QStringLiteral("HM")).SetAsString(number);
    rows.FieldByName(QStringLiteral("SK")).SetAsFloat(amount);
    // Post is skipped if the dataset is already back in Browse after the field writes.
    if (rows.State() != db::DatasetState::Browse)
        rows.Post();
}

} // namespace lumora::members
