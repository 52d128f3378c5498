#pragma once

#include "core/session/insurance.h"

// "代金券支付(F7)" of the counter's settlement dialog: a number shorter than 11 characters is one
// of the shop's paper vouchers (DJQ_ZB/DJQ_MX), a longer one a WeChat card coupon. Its value goes
// onto the voucher row (kind 4), capped at what vouchers may pay: the paper numbers joined by ","
// in PH, the one coupon in HM, both kinds on one row. Marking and consuming happen when the sale
// posts.
namespace lumora::members {

void VoucherPaymentStep(core::PaymentStepContext &context);

} // namespace lumora::members
