#pragma once

#include "core/session/insurance.h"

#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// The client of the service site's WeChat card calls: a cash coupon's value for the voucher step,
// and its consumption for the counter's posting (as the coupon service of core).
namespace lumora::members {

// Default.ini [Public] WxCardUrl, else the service site; no trailing "/". Empty: no service.
QString WxCardServiceUrl();
// Time-out of each call (0 or less restores the default). Process-wide.
void SetWxCardTimeout(int timeoutMs);

// GET of base + "/api/WxCard/" + method + "?" + the query, each value percent-encoded; the reply
// decoded from UTF-8. Throws core::HttpError when the request fails, std::runtime_error without
// a service address. Never inside a transaction.
void WxCardRequest(const QString &method, const QList<QPair<QString, QString>> &query, QString &reply);

struct CouponValue
{
    enum class Status { Found, NotFound, Failed };
    Status status = Status::Failed;
    double value = 0;
    // Failed: what went wrong; empty when the reason was already shown.
    QString reason;
};

// GetCardInfo of a "cash" coupon. Found only for a retcode other than "0" with a reduce_cost
// above 0 (yuan). Without a WeChat account shows "请先在帐套选项中填写微信帐号" and fails.
CouponValue LookUpCouponValue(QWidget *window, const QString &code);

// Consume: refused without a WeChat account (no request) or on retcode "0"; unknown when no
// readable answer came. The service has no call to give a coupon back.
class WeChatCardCoupons : public core::CardCouponService
{
public:
    core::CouponOutcome consume(const QString &code, QString *reason) override;
    bool restore(const QString &code, QString *reason) override;
};

inline const QString kNoWeChatAccount = QStringLiteral("请先在帐套选项中填写微信帐号");

} // namespace lumora::members
