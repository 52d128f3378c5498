/*
 * Carries out the insurance payment of a counter sale and books its result. The configured
 * vendor's operations come from a registry of factories, except for the QR code interface, which
 * has its own dialog. The figures a settlement returns yield the amount of the insurance card row,
 * the amount of the cash row and the sale's insurance record. Those three are written only after
 * the last vendor step has succeeded, so each early return leaves them as they were.
 */
#include "insurance/payment_step.h"

#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "members/payments/insurance_qrcode.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/messages.h"

#include <QDialog>
#include <QHash>

namespace lumora::insurance {

namespace {

const QString kCaption = QStringLiteral("提示：");
constexpr int kCashKind = 0;
constexpr int kInsuranceCardKind = 3;
const QString kQrcodeInterface = QStringLiteral("东软二维码");

// A static inside a function is built on first use, so registering a vendor does not depend on the
// order in which global objects are initialised.
QHash<QString, PaymentVendorFactory> &vendors()
{
    static QHash<QString, PaymentVendorFactory> factories;
    return factories;
}

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

// Finds the payment row by its LX and leaves it current. A kind that has no row is passed over
// silently.
void setAmount(db::Dataset &rows, int kind, double amount)
{
    if (!rows.Locate(QStringLiteral("LX"), {kind}))
        return;
    rows.Edit();
    rows.FieldByName(QStringLiteral("SK")).SetAsFloat(amount);
    rows.Post();
}

// A column the dataset lacks is skipped, so a single list of writes serves records with different
// columns. Doubles are stored as numbers, everything else as text.
void put(db::Dataset &ds, const char *column, const QVariant &value)
{
    db::Field *f = ds.FindField(QLatin1String(column));
    if (!f)
        return;
    if (value.typeId() == QMetaType::Double)
        f->SetAsFloat(value.toDouble());
    else
        f->SetAsString(value.toString());
}

// core::InsurancePart determines which columns count for the vendor; the callback only supplies
// their values.
double insuredPart(const QString &vendor, const SettlementFigures &f)
{
    return core::InsurancePart(vendor, [&](const QString &column) {
        // Maps column names to members of the figures. A name not listed, such as JBTC, counts as
        // 0.
        static const QHash<QString, double SettlementFigures::*> members{
            {QStringLiteral("TCZF"), &SettlementFigures::TCZF},   {QStringLiteral("DETC"), &SettlementFigures::DETC},
            {QStringLiteral("GWYBZ"), &SettlementFigures::GWYBZ}, {QStringLiteral("JGDZ"), &SettlementFigures::JGDZ},
            {QStringLiteral("GRZF"), &SettlementFigures::GRZF}};
        const auto found = members.constFind(column);
        return found == members.cend() ? 0.0 : f.*(*found);
    });
}

// The sale's record as the payment leaves it; which amounts a vendor stores follows its contract.
void writeRecord(db::Dataset &record, const QString &vendor, db::Dataset &header, const SettlementFigures &f)
{
    if (!record.Active())
        return;
    // A record has one row per sale here: paying again overwrites the existing row and does not
    // add a second.
    if (record.IsEmpty())
        record.Append();
    else
        record.Edit();
    const core::InsuredPersonVars &p = core::InsuredPerson();
    put(record, "DJLX", QStringLiteral("XSD"));
    put(record, "DJID", header.FieldByName(QStringLiteral("ID")).AsString());
    put(record, "PersonCode", p.YbPersonCode);
    put(record, "PersonName", p.YbPersonName);
    put(record, "PersonSex", p.YbPersonSex);
    put(record, "PersonAge", p.YbPersonAge);
    put(record, "PersonNumber", p.YbPersonNumber);
    put(record, "PersonType", p.YbPersonType);
    put(record, "PersonUnit", p.YbPersonUnit);
    put(record, "AreaCode", p.YbAreaCode);
    put(record, "InsuranceType", p.YbInsuranceType);
    put(record, "VisitNumber", f.VisitNumber);
    put(record, "SettlementNumber", f.SettlementNumber);
    put(record, "PayType", QStringLiteral("10"));
    put(record, "Status", QStringLiteral("0"));
    // Splits the vendors in two groups: those whose insured part includes GWYBZ store GWYBZ and
    // JGDZ, the others store JBTC instead.
    const bool largeParts = core::InsurancePartColumns(vendor).contains(QStringLiteral("GWYBZ"));
    // "浙大网新" keeps JBTC, DETC, TCZF and HJ as "中软" does, else a reopening and the return
    // would see only GRZF.
    if (!largeParts)
        put(record, "JBTC", f.JBTC);
    put(record, "DETC", f.DETC);
    put(record, "TCZF", f.TCZF);
    if (largeParts) {
        put(record, "GWYBZ", f.GWYBZ);
        put(record, "JGDZ", f.JGDZ);
    }
    put(record, "GRZF", f.GRZF);
    put(record, "ZFZF", f.ZFZF);
    put(record, "GRZHYE", f.GRZHYE);
    // The total is the insured part plus what the customer pays: 9 insured and a ZFZF of 18 give
    // 27.
    put(record, "HJ", insuredPart(vendor, f) + f.ZFZF);
    record.Post();
}

} // namespace

// Succeeding by default lets a vendor without these two steps pass through the chain in
// InsurancePaymentStep straight to settle.
bool PaymentVendor::registerVisit(QWidget *, db::Dataset &) { return true; }
bool PaymentVendor::uploadPrescription(QWidget *, db::Dataset &, db::Dataset &) { return true; }

void RegisterPaymentVendor(const QString &vendor, PaymentVendorFactory factory)
{
    // A name that core does not list as a vendor is ignored without notice. Registering a known
    // one again replaces its factory.
    if (!core::InsuranceVendors().contains(vendor))
        return;
    if (factory)
        vendors().insert(vendor, std::move(factory));
    else
        vendors().remove(vendor);
}

// Runs the factory on each call and hands the object to the caller. The result is null when the
// vendor has no factory, so it must be checked.
std::unique_ptr<PaymentVendor> MakePaymentVendor(const QString &vendor)
{
    const auto found = vendors().constFind(vendor);
    return found == vendors().cend() ? nullptr : (*found)();
}

void InsurancePaymentStep(core::PaymentStepContext &context)
{
    QWidget *window = context.window;
    db::Dataset &rows = context.rows;
    // Checked before anything is settled, so that no payment is made which has no row to be booked
    // on.
    if (!rows.Locate(QStringLiteral("LX"), {kInsuranceCardKind})) {
        warn(window, QStringLiteral("没有找到与[医保卡]相对应的结算方式！"));
        return;
    }
    const QString vendor = core::Settings().YbInterfaceType;
    SettlementFigures figures;
    double part = 0;
    // This way leaves the figures as constructed: the card row gets the whole YJS and the cash row
    // a ZFZF of 0.
    if (vendor == kQrcodeInterface) {
        if (!core::CheckInsuranceReady())
            return;
        members::TFormYB_Qrcode dialog(window, context.header, context.lines);
        if (ui::runModal(dialog) != QDialog::Accepted)
            return;
        // The customer paid the whole amount due by the code; the record keeps no amounts.
        part = context.header.FieldByName(QStringLiteral("YJS")).AsFloat();
    } else {
        std::unique_ptr<PaymentVendor> payment = MakePaymentVendor(vendor);
        if (!payment) {
            core::ShowMsgBox(window, core::UnavailableFeatureText(QStringLiteral("医保支付(F4)")), kCaption,
                             core::MB_OK | core::MB_ICONINFORMATION);
            return;
        }
        // A person read at the counter's card key is used as is.
        if (core::InsuredPerson().YbPersonCode.isEmpty()) {
            QString partner, card;
            if (!core::CheckInsuranceReady() || !core::ReadInsuranceCard(window, partner, card, 2))
                return;
        }
        // The order matters, and || stops at the first operation that returns false, so settle
        // runs only after registration and upload have succeeded.
        if (!payment->registerVisit(window, context.header)
            || !payment->uploadPrescription(window, context.header, context.lines)
            || !payment->settle(window, context.header, context.lines, figures))
            return;
        part = insuredPart(vendor, figures);
    }
    // Locates the card row again, since the current row may have moved during the dialogs and
    // vendor calls.
    setAmount(rows, kInsuranceCardKind, part);
    if (rows.Locate(QStringLiteral("LX"), {kCashKind}))
        setAmount(rows, kCashKind, figures.ZFZF);
    // The record is optional; without one only the payment rows are booked.
    if (context.insurance)
        writeRecord(*context.insurance, vendor, context.header, figures);
}

void RegisterInsurancePaymentStep()
{
    core::RegisterPaymentStep(QStringLiteral("F4"), InsurancePaymentStep);
}

} // namespace lumora::insurance
