#pragma once

// The small pieces every vendor module repeats: registering its parts, reading how a front-end
// call ended, the message of a module not created, and closing a trade an undo took back.

#include "core/session/insurance.h"
#include "insurance/front_end.h"
#include "insurance/payment_step.h"
#include "insurance/trade_journal.h"

#include <memory>
#include <type_traits>

namespace lumora::insurance {

// Whether a front-end call returned in time; otherwise `reason` says why not: the front end was
// busy, or it did not answer (`noAnswer`, in the vendor's own words).
bool CallAnswered(FrontEnd::End end, const QString &noAnswer, QString *reason);

// The vendor's module was not created at log-in, so there is nothing to call.
QString NotCreatedText(const QString &vendor);

// The vendor's module of this session, or nullptr with `reason` saying it was not created.
template <class Module>
Module *CreatedModule(const QString &vendor, QString *reason)
{
    Module *module = Module::Current();
    if (!module)
        *reason = NotCreatedText(vendor);
    return module;
}

// Whether a money step went through; otherwise `reason` is its message.
bool StepDone(const MoneyOutcome &out, QString *reason);

// The settlement serial stored for a slip's insurance row (YB_JSXX), trimmed; empty when none.
QString StoredSettlementNumber(db::Connection &c, const QString &kind, const QString &number);
// The slip of `kind` whose insurance row holds the settlement serial `serial`.
QString SlipOfSettlement(db::Connection &c, const QString &kind, const QString &serial);

// An undo went through: the trade it took back (`undone`, when still live) is marked undone so a
// retry trades anew, and the undo's own trade `undoId` is released for the next one.
void CloseUndoneTrade(db::Connection &c, const TradeKey &undone, const QString &undoId);

// Registers a vendor whose parts take no arguments: its module (built at log-in), its F4 payment,
// its settler (void: none) and its reverser.
template <class Module, class Payment, class Settler, class Reverser>
void RegisterVendorParts(const QString &vendor)
{
    core::RegisterInsuranceVendor(vendor, [](QObject *owner) { return new Module(owner); });
    RegisterPaymentVendor(vendor, [] { return std::make_unique<Payment>(); });
    if constexpr (!std::is_void_v<Settler>)
        core::RegisterInsuranceSettler(vendor, [] { return std::make_unique<Settler>(); });
    core::RegisterInsuranceReverser(vendor, [] { return std::make_unique<Reverser>(); });
}

} // namespace lumora::insurance
