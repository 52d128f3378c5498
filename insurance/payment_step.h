#pragma once

#include "insurance/trade_journal.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace lumora::core {
struct PaymentStepContext;
}
namespace lumora::db {
class Dataset;
}

// The counter settlement's insurance payment ("医保支付(F4)"): the sale's insured part settled
// through the configured vendor's payment operations, booked on the 医保卡 row, the rest on cash,
// and written into the sale's YB_JSXX record (Status "0"; the counter's posting settles it).
namespace lumora::insurance {

// A vendor's operations of the payment dialog, in the order the step calls them; each false ends
// the payment (the vendor has shown why) and books nothing. Every operation gets the dialog's
// window and the sale's header (ZB) and lines (MX); a walk of the lines puts the current row back.
class PaymentVendor
{
public:
    virtual ~PaymentVendor() = default;
    // "东软" (and "万达" on its contract): registers the visit, then uploads the prescription. The
    // other vendors have neither step.
    virtual bool registerVisit(QWidget *window, db::Dataset &header);
    virtual bool uploadPrescription(QWidget *window, db::Dataset &header, db::Dataset &lines);
    // The settlement of the payment: "银海" Settle, "中软" Settle "YDYSF" (a trial; the posting
    // charges), "浙大网新" and "东软" PreSettle. Fills the figures it has; the others stay 0.
    virtual bool settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures) = 0;
};

// A vendor's payment operations register how they are made (a name of core::InsuranceVendors());
// an empty factory removes them. Without them F4 gives the unavailable notice for that vendor.
using PaymentVendorFactory = std::function<std::unique_ptr<PaymentVendor>()>;
void RegisterPaymentVendor(const QString &vendor, PaymentVendorFactory factory);
std::unique_ptr<PaymentVendor> MakePaymentVendor(const QString &vendor);

// The step registered under "F4".
void InsurancePaymentStep(core::PaymentStepContext &context);
void RegisterInsurancePaymentStep();

} // namespace lumora::insurance
