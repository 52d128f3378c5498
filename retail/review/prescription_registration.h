#pragma once

#include <QDate>
#include <QString>

#include <functional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// Registering a prescription for a sale already posted without one, without a window: the
// audited sales (counter and wholesale slips) of a period holding prescription drugs, a sale's
// lines, and the link written with the sale's prescription text and the prescription's mark.
namespace lumora::retail {

struct RegistrationFilter
{
    QDate from, to;
    // A department code (its sub-departments too); empty, "%" or "ALL": the operator's data scope.
    QString department;
    bool unregisteredOnly = true; // "仅显示未登记单据"
};

// Each audited sale with a line of a prescription-drug type once, by RQ, ID.
void OpenRegistrationSales(db::Dataset &dataset, const RegistrationFilter &filter);

// A sale's lines by XH.
void OpenRegistrationLines(db::Dataset &dataset, const QString &sale);

// The command's caption for a sale with this prescription number.
QString RegistrationCommand(const QString &linkedPrescription);

struct RegistrationOutcome
{
    enum class Status { Cancelled, Registered, Failed };
    Status status = Status::Cancelled;
    QString reason; // why it failed
};

// The picker gets the sale's customer and returns the chosen prescription (empty: cancelled,
// nothing changes). Then in one transaction the sale takes ID_CFD and NR and the prescription
// is marked used; under StrictGspFlow a prescription another sale used is refused. A
// prescription linked before keeps its mark.
RegistrationOutcome RegisterPrescription(db::Connection &connection, const QString &sale,
                                         const std::function<QString(const QString &customer)> &choose);

} // namespace lumora::retail
