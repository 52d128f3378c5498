/*
 * Constructing FakeOutsideServices registers two makers, one for the named vendor's settler and
 * one for the coupon service. Each object they make only holds a reference to a log inside
 * FakeOutsideServices, so what was asked outlives the single settler or coupon object. A test sets
 * the refusal flags in the logs before the code under test runs and reads the lists afterwards.
 * The destructor puts empty makers in their place.
 */
#pragma once

// Stand-ins for the insurance vendor's settlement and the WeChat coupon service: each remembers
// what it was asked, and a test makes it refuse where it needs to.

#include "core/session/insurance.h"

#include <QStringList>

#include <memory>

namespace lumora::testing {

struct FakeSettlementLog
{
    QStringList settled, confirmed, reversed;
    bool refuseSettle = false, refuseReverse = false;
    // Kept in the log, so serials go on counting across settler objects: S1, S2, S3. A refused
    // settlement uses none up.
    int next = 1;
};

class FakeInsuranceSettler : public core::InsuranceSettler
{
public:
    explicit FakeInsuranceSettler(FakeSettlementLog &l) : log(l) {}
    FakeSettlementLog &log;

    std::optional<QString> settle(const QString &, const QString &number, QString *reason) override
    {
        // A refusal adds nothing to the lists. The reason is written unchecked, so the caller has
        // to pass one.
        if (log.refuseSettle) {
            *reason = QStringLiteral("医保结算被拒绝");
            return std::nullopt;
        }
        const QString serial = QStringLiteral("S%1").arg(log.next++);
        // Pairs the number with its serial, as in "A7:S1"; confirmed and reversed hold the bare
        // serial.
        log.settled << number + QLatin1Char(':') + serial;
        return serial;
    }
    void confirm(const QString &serial) override { log.confirmed << serial; }
    bool reverse(const QString &serial, QString *reason) override
    {
        if (log.refuseReverse) {
            *reason = QStringLiteral("医保冲正失败");
            return false;
        }
        log.reversed << serial;
        return true;
    }
};

struct FakeCouponLog
{
    QStringList consumed, restored;
    bool refuse = false;
    bool unknown = false;  // no answer: the code may or may not be used up
    bool keepUsed = false; // restore gives nothing back
};

class FakeCardCouponService : public core::CardCouponService
{
public:
    explicit FakeCardCouponService(FakeCouponLog &l) : log(l) {}
    FakeCouponLog &log;

    core::CouponOutcome consume(const QString &code, QString *reason) override
    {
        if (log.refuse) {
            *reason = QStringLiteral("卡券核销失败");
            return core::CouponOutcome::Refused;
        }
        // Comes after refuse, which wins when both are set. The code stays out of consumed
        // although the caller cannot know its fate.
        if (log.unknown) {
            *reason = QStringLiteral("请求超时");
            return core::CouponOutcome::Unknown;
        }
        log.consumed << code;
        return core::CouponOutcome::Consumed;
    }
    bool restore(const QString &code, QString *reason) override
    {
        if (log.keepUsed) {
            *reason = QStringLiteral("不能退回");
            return false;
        }
        log.restored << code;
        return true;
    }
};

// Registers both fakes for a vendor for the scope's life.
class FakeOutsideServices
{
public:
    explicit FakeOutsideServices(const QString &vendor) : m_vendor(vendor)
    {
        core::RegisterInsuranceSettler(vendor, [this] { return std::make_unique<FakeInsuranceSettler>(insurance); });
        core::RegisterCardCouponService([this] { return std::make_unique<FakeCardCouponService>(coupons); });
    }
    ~FakeOutsideServices()
    {
        core::RegisterInsuranceSettler(m_vendor, {});
        core::RegisterCardCouponService({});
    }
    // The makers capture this, so the object has to stay where it was built.
    FakeOutsideServices(const FakeOutsideServices &) = delete;
    FakeOutsideServices &operator=(const FakeOutsideServices &) = delete;

    FakeSettlementLog insurance;
    FakeCouponLog coupons;

private:
    QString m_vendor;
};

} // namespace lumora::testing
