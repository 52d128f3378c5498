#pragma once

// The counter settlement's payment steps this module offers, in both programs: "F5" WeChat Pay,
// "F6" Alipay, "F7" vouchers, and the WeChat card client as the counter's coupon service.
namespace lumora::members {

void RegisterPaymentSteps();

} // namespace lumora::members
