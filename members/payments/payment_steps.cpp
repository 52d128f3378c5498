/*
 * Ties the settlement keys F5, F6 and F7 to their payment steps and registers the maker of the
 * card coupon client.
 */
#include "members/payments/payment_steps.h"

#include "members/payments/online_payment.h"
#include "members/payments/voucher_step.h"
#include "members/payments/wechat_card.h"

#include <memory>

namespace lumora::members {

void RegisterPaymentSteps()
{
    core::RegisterPaymentStep(QStringLiteral("F5"),
                              [](core::PaymentStepContext &c) { OnlinePaymentStep(Wallet::WeChat, c); });
    core::RegisterPaymentStep(QStringLiteral("F6"),
                              [](core::PaymentStepContext &c) { OnlinePaymentStep(Wallet::Alipay, c); });
    core::RegisterPaymentStep(QStringLiteral("F7"), VoucherPaymentStep);
    // A factory and not an object: each call makes a new client, which the caller owns.
    core::RegisterCardCouponService([] { return std::make_unique<WeChatCardCoupons>(); });
}

} // namespace lumora::members
