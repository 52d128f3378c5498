/*
 * Holds the program-wide registries that link insurance vendors, the card coupon service and the
 * payment steps to the code that carries them out. Registering stores a factory or step, and a
 * later call looks it up and builds or returns it, so registration has to come first. Card reading
 * goes through a long-lived module instead: CreateInsuranceModule makes it for the configured
 * vendor, and ReadInsuranceCard routes to it by the same setting. FinishCardRead then turns the
 * shared InsuredPerson record into a partner and card number.
 */
#include "core/session/insurance.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSqlQuery>

namespace lumora::core {

namespace {

struct Dispatcher
{
    QHash<QString, InsuranceFactory> factories;
    // A QPointer turns null when its object is destroyed, so a module deleted by its owner reads
    // as absent instead of leaving a dangling pointer.
    QHash<QString, QPointer<InsuranceModule>> current;
};

Dispatcher &dispatcher()
{
    // Built on first use, so a vendor may register even during static initialisation, whatever the
    // order of the translation units.
    static Dispatcher d;
    return d;
}

} // namespace

InsuredPersonVars &InsuredPerson()
{
    static InsuredPersonVars person;
    return person;
}

const QStringList &InsuranceVendors()
{
    static const QStringList vendors = {QStringLiteral("银海"), QStringLiteral("中软"),
                                        QStringLiteral("浙大网新"), QStringLiteral("东软"),
                                        QStringLiteral("万达")};
    return vendors;
}

void RegisterInsuranceVendor(const QString &vendor, InsuranceFactory factory)
{
    if (!InsuranceVendors().contains(vendor))
        return;
    // A second registration under the same name replaces the first; a module already created from
    // the old factory stays current.
    if (factory)
        dispatcher().factories.insert(vendor, std::move(factory));
    else
        dispatcher().factories.remove(vendor);
}

void CreateInsuranceModule()
{
    const QString vendor = Settings().YbInterfaceType;
    if (!InsuranceVendors().contains(vendor))
        return;
    Dispatcher &d = dispatcher();
    // The earlier module is dropped, not freed: its owner keeps it to the end of the program.
    d.current.remove(vendor);
    // The old entry is already gone here, so a missing factory, a null result or an exception
    // leaves the vendor with no module rather than the earlier one. Entries of other vendors are
    // untouched.
    const auto factory = d.factories.constFind(vendor);
    if (factory == d.factories.constEnd())
        return;
    try {
        if (InsuranceModule *module = (*factory)(QCoreApplication::instance()))
            d.current.insert(vendor, module);
    } catch (...) {
        // A module that cannot be made leaves the vendor without one; its callers find none.
    }
}

bool CheckInsuranceReady()
{
    // Only the exact text "无" is refused. An empty or unknown value passes here, and
    // ReadInsuranceCard then returns false for want of a module.
    if (Settings().YbInterfaceType != QStringLiteral("无"))
        return true;
    ShowMsgBox(nullptr, QStringLiteral("请在[系统维护-账套选项-医保]中设置[接口类型]！"), QStringLiteral("提示："),
               MB_OK | MB_ICONWARNING);
    return false;
}

bool ReadInsuranceCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    InsuranceModule *module = InsuranceModuleOf(Settings().YbInterfaceType);
    // No message is shown on this path, and partnerCode and cardNo keep what the caller passed in.
    if (!module)
        return false;
    return module->ReadCard(window, partnerCode, cardNo, showInfo);
}

InsuranceModule *InsuranceModuleOf(const QString &vendor)
{
    return dispatcher().current.value(vendor).data();
}

void ClearInsuranceModule(const QString &vendor)
{
    dispatcher().current.remove(vendor);
}

void InsuranceModule::FinishCardRead(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    const InsuredPersonVars &p = InsuredPerson();
    // YbPersonNumber must already be filled by the vendor's read. Only the first matching row is
    // used, and both outputs stay unchanged if the query throws.
    QSqlQuery q = MainDb().query(QStringLiteral("select KHBM from HY_CARD where CARD=?"), {p.YbPersonNumber});
    if (q.next()) {
        partnerCode = q.value(0).toString();
        cardNo = p.YbPersonNumber;
    } else {
        partnerCode = Settings().DefaultCustomer;
        cardNo.clear();
    }
    // The balance is printed with up to 15 significant digits and no padding, so 120.50 shows as
    // 120.5.
    if (showInfo == 1)
        ShowMsgBox(window,
                   QStringLiteral("持卡人姓名：") + p.YbPersonName + QLatin1Char('\r') + QStringLiteral("账户余额")
                       + QString::number(p.YbBalance, 'g', 15),
                   QStringLiteral("提示"), MB_OK | MB_ICONWARNING);
}

namespace {

QHash<QString, InsuranceSettlerFactory> &settlers()
{
    static QHash<QString, InsuranceSettlerFactory> factories;
    return factories;
}

CardCouponFactory &couponFactory()
{
    static CardCouponFactory factory;
    return factory;
}

} // namespace

bool VendorSettlesAtCounter(const QString &vendor)
{
    // "银海" is in InsuranceVendors but not here, so a settler registered for it is ignored.
    return vendor == QStringLiteral("中软") || vendor == QStringLiteral("浙大网新") || vendor == QStringLiteral("东软")
        || vendor == QStringLiteral("万达");
}

void RegisterInsuranceSettler(const QString &vendor, InsuranceSettlerFactory factory)
{
    if (!VendorSettlesAtCounter(vendor))
        return;
    if (factory)
        settlers().insert(vendor, std::move(factory));
    else
        settlers().remove(vendor);
}

std::unique_ptr<InsuranceSettler> MakeInsuranceSettler(const QString &vendor)
{
    const auto found = settlers().constFind(vendor);
    // Each call makes a new object that the caller owns. Empty factories are never stored, so a
    // found entry can be called without testing it.
    return found == settlers().cend() ? nullptr : (*found)();
}

namespace {

QHash<QString, InsuranceReverserFactory> &reversers()
{
    static QHash<QString, InsuranceReverserFactory> factories;
    return factories;
}

} // namespace

bool VendorReversesReturns(const QString &vendor)
{
    // Names the same vendors as InsuranceVendors but is a separate list; a new vendor has to be
    // added to both.
    static const QStringList vendors{QStringLiteral("银海"), QStringLiteral("中软"), QStringLiteral("浙大网新"),
                                     QStringLiteral("东软"), QStringLiteral("万达")};
    return vendors.contains(vendor);
}

void RegisterInsuranceReverser(const QString &vendor, InsuranceReverserFactory factory)
{
    if (!VendorReversesReturns(vendor))
        return;
    if (factory)
        reversers().insert(vendor, std::move(factory));
    else
        reversers().remove(vendor);
}

std::unique_ptr<InsuranceReverser> MakeInsuranceReverser(const QString &vendor)
{
    const auto found = reversers().constFind(vendor);
    return found == reversers().cend() ? nullptr : (*found)();
}

QStringList InsurancePartColumns(const QString &vendor)
{
    if (vendor == QStringLiteral("东软") || vendor == QStringLiteral("万达"))
        return {QStringLiteral("TCZF"), QStringLiteral("DETC"), QStringLiteral("GWYBZ"), QStringLiteral("JGDZ"),
                QStringLiteral("GRZF")};
    return {QStringLiteral("TCZF"), QStringLiteral("GRZF")};
}

double InsurancePart(const QString &vendor, const std::function<double(const QString &column)> &amountOf)
{
    // With TCZF 80, DETC 10, GWYBZ 5, JGDZ 0 and GRZF 25, "东软" gives 120, while "中软" counts only
    // TCZF and GRZF and gives 105.
    double sum = 0;
    for (const QString &column : InsurancePartColumns(vendor))
        sum += amountOf(column);
    return sum;
}

double InsurancePart(const QString &vendor, const db::Dataset &row)
{
    return InsurancePart(vendor, [&](const QString &column) {
        const db::Field *f = row.FindField(column);
        return f ? f->AsFloat() : 0.0;
    });
}

void RegisterCardCouponService(CardCouponFactory factory)
{
    // There is a single slot: a later registration replaces the earlier one, and an empty factory
    // clears it.
    couponFactory() = std::move(factory);
}

std::unique_ptr<CardCouponService> MakeCardCouponService()
{
    return couponFactory() ? couponFactory()() : nullptr;
}

namespace {

QHash<QString, PaymentStep> &paymentSteps()
{
    static QHash<QString, PaymentStep> steps;
    return steps;
}

} // namespace

void RegisterPaymentStep(const QString &key, PaymentStep step)
{
    // Unlike the vendor registrations, the key is not checked against a list, so a mistyped one is
    // stored and simply not found under the intended key.
    if (step)
        paymentSteps().insert(key, std::move(step));
    else
        paymentSteps().remove(key);
}

PaymentStep FindPaymentStep(const QString &key)
{
    // Returns a copy, empty when the key has no step. Test it before calling, because calling an
    // empty std::function throws std::bad_function_call.
    return paymentSteps().value(key);
}

} // namespace lumora::core
