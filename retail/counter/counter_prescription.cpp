#include "retail/counter/counter_slip.h"

#include "core/session/session.h"
#include "core/session/texts.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/prescriptions.h"

// The counter's "处方[&I]" over the sales slip's link: the same replacement of prescription-drug
// lines, spread over batches, and the surcharge each line carries at most once.
namespace lumora::retail {

using sales::detail::postIfEditing;
using sales::detail::text;

CounterSlip::PrescriptionResult CounterSlip::linkPrescription(const std::function<QString(const QString &)> &choose)
{
    if (!isOpen())
        return PrescriptionResult::Cancelled;
    if (posted())
        return PrescriptionResult::Posted;
    postIfEditing(header());
    postIfEditing(lines());
    if (text(header(), "BMBM").trimmed().isEmpty()) {
        m_windows.warn(core::FillInFirst(QStringLiteral("部门")));
        return PrescriptionResult::Refused;
    }
    const QString number = choose ? choose(text(header(), "DWBM")).trimmed() : QString();
    if (number.isEmpty())
        return PrescriptionResult::Cancelled;

    sales::PrescriptionLink link;
    link.number = number;
    link.owningDepartment = m_owning;
    link.priceColumn = m_priceColumn;
    link.customerDiscount = m_defaultDiscount;
    link.doses = m_doses;
    link.businessDate = core::Session().CurrentRQ;
    link.warehouse = m_defaultWarehouse;
    link.warehouseName = m_defaultWarehouseName;
    const QString customer = text(header(), "DWBM");
    link.askBuyer = [this, &customer](const QString &drug, const QString &limitText) {
        return m_windows.buyerIdentity(customer, drug, limitText);
    };
    const sales::LinkOutcome outcome = sales::LinkPrescription(*m_engine, link, m_lineSurcharges);
    if (!outcome.linked) {
        if (outcome.refusal.isEmpty())
            return PrescriptionResult::Cancelled;
        m_windows.warn(outcome.refusal);
        return PrescriptionResult::Refused;
    }
    // Lines entered later take the prescription's surcharge with their first price.
    m_surcharge = outcome.surcharge;
    recalcTotals(true);
    return PrescriptionResult::Linked;
}

} // namespace lumora::retail
