/*
 * Talks to the WeChat card service over HTTP GET and turns its JSON answers into a small set of
 * outcomes. The lookup and the consumption both need the account id from the settings, and both
 * send through WxCardRequest, which builds the address and applies the process-wide time-out.
 * Looking up a coupon does not consume it; that is a separate call. Failures are caught here and
 * come back as a status and a reason instead of an exception.
 */
#include "members/payments/wechat_card.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/trade/supervision.h"
#include "platform/net/http.h"

#include <QJsonObject>
#include <QUrl>

#include <stdexcept>

namespace lumora::members {

namespace {

constexpr int kDefaultTimeoutMs = 15000;
int g_timeoutMs = kDefaultTimeoutMs;

// Going through QVariant makes a JSON number 0 and a string "0" both read as "0", which the
// retcode tests rely on. A missing key gives an empty text.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toVariant().toString().trimmed();
}

} // namespace

QString WxCardServiceUrl()
{
    QString url;
    if (core::FormDM && core::FormDM->DefaultIni)
        url = core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("WxCardUrl"), QString()).trimmed();
    if (url.isEmpty())
        core::ServiceSiteUrl(QStringLiteral("ip"), url);
    // Removes every trailing slash, since the request path starts with its own.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void SetWxCardTimeout(int timeoutMs)
{
    g_timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}

void WxCardRequest(const QString &method, const QList<QPair<QString, QString>> &query, QString &reply)
{
    const QString base = WxCardServiceUrl();
    // Thrown before anything is sent; consume relies on this to tell a certain refusal from an
    // unknown outcome.
    if (base.isEmpty())
        throw std::runtime_error(QStringLiteral("未设置在线服务地址").toStdString());
    QStringList items;
    // Only the values are encoded, so "a&b" travels as "a%26b". Keys and the method name go in as
    // given and must already be fit for a URL.
    for (const auto &[key, value] : query)
        items << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    core::HttpGetUtf8(base + QStringLiteral("/api/WxCard/") + method + QLatin1Char('?') + items.join(QLatin1Char('&')),
                      reply, g_timeoutMs);
}

CouponValue LookUpCouponValue(QWidget *window, const QString &code)
{
    // The status starts as Failed, so each early return below reports a failure unless it sets
    // another status.
    CouponValue result;
    const QString account = core::Settings().WxAccountId;
    if (account.isEmpty()) {
        core::ShowMsgBox(window, kNoWeChatAccount, QStringLiteral("提示："), core::MB_OK);
        // The reason stays empty because the message box has just been shown; the voucher step
        // then adds no second one.
        return result;
    }
    QString reply;
    try {
        WxCardRequest(QStringLiteral("GetCardInfo"),
                      {{QStringLiteral("code"), code}, {QStringLiteral("type"), QStringLiteral("cash")},
                       {QStringLiteral("account_id"), account}},
                      reply);
    } catch (const core::HttpError &e) {
        result.reason = e.message();
        return result;
    } catch (const std::exception &e) {
        result.reason = QString::fromUtf8(e.what());
        return result;
    }
    QString error;
    const QJsonObject answer = net::parseJsonObject(reply.toUtf8(), &error);
    // An answer without a retcode counts as unreadable, not as a coupon that was not found.
    if (!error.isEmpty() || !answer.contains(QStringLiteral("retcode"))) {
        result.reason = QStringLiteral("微信卡券服务的应答无法识别");
        return result;
    }
    if (text(answer, "retcode") == QStringLiteral("0")) {
        result.status = CouponValue::Status::NotFound;
        return result;
    }
    bool ok = false;
    // toVariant lets the amount arrive as a number or as numeric text; a missing privateInfo or
    // reduce_cost leaves ok false.
    const double value = answer.value(QStringLiteral("privateInfo")).toObject().value(QStringLiteral("reduce_cost")).toVariant().toDouble(&ok);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // amounts.
    if (!ok || !(value > 0)) {
        result.reason = QStringLiteral("微信卡券服务的应答中没有有效的[reduce_cost]");
        return result;
    }
    result.status = CouponValue::Status::Found;
    result.value = value;
    return result;
}

// Every outcome except Consumed writes to reason, so the caller must pass a valid pointer.
core::CouponOutcome WeChatCardCoupons::consume(const QString &code, QString *reason)
{
    const QString account = core::Settings().WxAccountId;
    if (account.isEmpty()) {
        *reason = kNoWeChatAccount;
        return core::CouponOutcome::Refused;
    }
    QString reply;
    try {
        WxCardRequest(QStringLiteral("Consume"), {{QStringLiteral("code"), code}, {QStringLiteral("account_id"), account}},
                      reply);
    } catch (const core::HttpError &e) {
        *reason = e.message();
        // The request may have reached the service before it failed, so the coupon could already
        // be consumed; Unknown keeps that apart from a refusal.
        return core::CouponOutcome::Unknown;
    } catch (const std::exception &e) {
        // No address: nothing was sent, so nothing was consumed.
        *reason = QString::fromUtf8(e.what());
        return core::CouponOutcome::Refused;
    }
    QString error;
    const QJsonObject answer = net::parseJsonObject(reply.toUtf8(), &error);
    if (!error.isEmpty() || !answer.contains(QStringLiteral("retcode"))) {
        *reason = QStringLiteral("微信卡券服务的应答无法识别");
        // A reply came but does not say what happened, so this too is Unknown.
        return core::CouponOutcome::Unknown;
    }
    if (text(answer, "retcode") == QStringLiteral("0")) {
        *reason = QStringLiteral("核销卡券失败，原因：") + text(answer, "retmsg");
        return core::CouponOutcome::Refused;
    }
    return core::CouponOutcome::Consumed;
}

// Always fails and sends no request, so a consumed coupon stays consumed even if the caller undoes
// its own work.
bool WeChatCardCoupons::restore(const QString &, QString *reason)
{
    *reason = QStringLiteral("微信卡券服务不能退回已核销的卡券");
    return false;
}

} // namespace lumora::members
