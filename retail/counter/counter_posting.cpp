#include "retail/counter/counter_posting.h"

#include "core/trade/member_notices.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sales/slip/payment.h"
#include "sales/lines/prescriptions.h"
#include "sales/slip/slip_hooks.h"

#include <QSqlQuery>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace lumora::retail {

using namespace lumora::documents;

namespace {

sales::SlipHooks &counterHooks(DocumentEngine &engine)
{
    auto *hooks = dynamic_cast<sales::SlipHooks *>(&engine.hooks());
    if (!hooks || !hooks->counter())
        throw std::logic_error("a counter slip's engine is made with MakeCounterHooks()");
    return *hooks;
}

QString headerText(const db::Dataset &header, const char *column)
{
    return header.FieldByName(QLatin1String(column)).AsString();
}

// The slip's insurance row as the settlement dialog stored it.
struct InsuranceRow
{
    bool present = false;
    bool settled = false; // a settlement whose undo failed: posted again without a second call
    QString serial;
};

InsuranceRow storedInsuranceRow(const db::Connection &c, const QString &number)
{
    InsuranceRow row;
    QSqlQuery q = c.query(QStringLiteral("select Status,SettlementNumber from YB_JSXX where DJLX=? and DJID=?"),
                          {sales::kSalesSlipKind, number});
    if (q.next()) {
        row.present = true;
        row.serial = db::convert::toText(q.value(1)).trimmed();
        row.settled = db::convert::toText(q.value(0)).trimmed() == QStringLiteral("1") && !row.serial.isEmpty();
    }
    return row;
}

// The settlement recorded on the row, unless another counter's is there already.
bool recordSettlement(const db::Connection &c, const QString &number, const QString &serial)
{
    return c.execute(QStringLiteral("update YB_JSXX set Status=?,SettlementNumber=? where DJLX=? and DJID=? and "
                                    "(Status is null or Status<>?)"),
                     {QStringLiteral("1"), serial, sales::kSalesSlipKind, number, QStringLiteral("1")})
        > 0;
}

// An undone settlement leaves the row as it was before; only this settlement's mark goes.
void clearSettlement(const db::Connection &c, const QString &number, const QString &serial)
{
    c.execute(QStringLiteral("update YB_JSXX set Status=?,SettlementNumber=? where DJLX=? and DJID=? and SettlementNumber=?"),
              {QString::fromLatin1(""), QString::fromLatin1(""), sales::kSalesSlipKind, number, serial});
}

// A WeChat coupon of the slip's voucher rows, with what the coupon service last made of it.
struct Coupon
{
    QString code;
    QString state; // kCouponConsumed, kCouponUnknown or empty: not asked, or refused
};

const QString kCouponConsumed = QStringLiteral("已核销");
const QString kCouponUnknown = QStringLiteral("未知");

std::vector<Coupon> storedCoupons(const db::Connection &c, const QString &number)
{
    std::vector<Coupon> coupons;
    QSqlQuery q = c.query(QStringLiteral("select HM,HMZT from XSD_JS where ID=? and LX=? and JSJE<>0 order by XH"),
                          {number, int(sales::kVoucher)});
    while (q.next()) {
        const QString code = db::convert::toText(q.value(0)).trimmed();
        if (code.isEmpty()
            || std::any_of(coupons.cbegin(), coupons.cend(), [&](const Coupon &known) { return known.code == code; }))
            continue;
        coupons.push_back({code, db::convert::toText(q.value(1)).trimmed()});
    }
    return coupons;
}

bool anyCouponUnknown(const std::vector<Coupon> &coupons)
{
    return std::any_of(coupons.cbegin(), coupons.cend(), [](const Coupon &c) { return c.state == kCouponUnknown; });
}

// Written at once, outside the posting's transaction: the service's answer holds whatever the
// posting does afterwards.
void recordCoupon(const db::Connection &c, const QString &number, const QString &code, const QString &state)
{
    c.execute(QStringLiteral("update XSD_JS set HMZT=? where ID=? and LX=? and HM=?"),
              {state.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(state), number,
               int(sales::kVoucher), code});
}

// What step (2) did, to be undone when the posting fails.
class OutsideCalls
{
public:
    OutsideCalls(const db::Connection &c, QString number) : m_connection(c), m_number(std::move(number)) {}

    // The refusal of what cannot be called at all; empty when the calls may be made.
    QString unavailable(const InsuranceRow &row, const std::vector<Coupon> &coupons)
    {
        const QString vendor = core::Settings().YbInterfaceType;
        if (row.present && core::VendorSettlesAtCounter(vendor)) {
            m_settler = core::MakeInsuranceSettler(vendor);
            if (!m_settler)
                return QStringLiteral("医保接口[") + vendor + QStringLiteral("]不能在前台结算，不能落单！");
        }
        if (!coupons.empty()) {
            m_coupons = core::MakeCardCouponService();
            if (!m_coupons)
                return QStringLiteral("微信卡券核销不可用，不能落单！");
        }
        return {};
    }

    // Settles and consumes; the refusal's reason, empty when all went through.
    QString call(const InsuranceRow &row, const std::vector<Coupon> &coupons)
    {
        QString reason;
        if (m_settler) {
            if (row.settled) {
                m_serial = row.serial;
            } else {
                const std::optional<QString> serial = m_settler->settle(sales::kSalesSlipKind, m_number, &reason);
                if (!serial)
                    return reason.isEmpty() ? QStringLiteral("医保结算失败！") : reason;
                m_serial = *serial;
                // Recorded at once: should the undo fail, a retry finds it and does not settle twice.
                if (!recordSettlement(m_connection, m_number, m_serial)) {
                    // Another counter settled the slip meanwhile: this settlement goes back.
                    undo();
                    return documents::kStateChangedMessage;
                }
            }
        }
        for (const Coupon &coupon : coupons) {
            // Consumed by an earlier attempt whose posting failed: the service kept it used.
            if (coupon.state == kCouponConsumed)
                continue;
            reason.clear();
            switch (m_coupons->consume(coupon.code, &reason)) {
            case core::CouponOutcome::Consumed:
                recordCoupon(m_connection, m_number, coupon.code, kCouponConsumed);
                m_consumed << coupon.code;
                break;
            case core::CouponOutcome::Refused:
                recordCoupon(m_connection, m_number, coupon.code, {});
                undo();
                return reason.isEmpty() ? QStringLiteral("微信卡券核销失败！") : reason;
            case core::CouponOutcome::Unknown:
                // The coupon may be used up: nothing posts, and a retry asks first.
                recordCoupon(m_connection, m_number, coupon.code, kCouponUnknown);
                undo();
                return QStringLiteral("微信卡券核销结果未知！") + reason;
            }
        }
        return {};
    }

    const QString &serial() const { return m_serial; }

    void confirm()
    {
        if (m_settler && !m_serial.isEmpty())
            m_settler->confirm(m_serial);
    }

    // Undoes what was called; what the vendor would not undo stays recorded.
    void undo()
    {
        QString reason;
        for (const QString &code : std::as_const(m_consumed))
            if (m_coupons->restore(code, &reason))
                recordCoupon(m_connection, m_number, code, {});
        m_consumed.clear();
        if (m_settler && !m_serial.isEmpty() && m_settler->reverse(m_serial, &reason))
            clearSettlement(m_connection, m_number, m_serial);
        m_serial.clear();
    }

private:
    const db::Connection &m_connection;
    QString m_number;
    std::unique_ptr<core::InsuranceSettler> m_settler;
    std::unique_ptr<core::CardCouponService> m_coupons;
    QString m_serial;
    QStringList m_consumed;
};

} // namespace

std::unique_ptr<DocumentHooks> MakeCounterHooks()
{
    return std::make_unique<sales::SlipHooks>(true);
}

Outcome CheckCounterSlip(DocumentEngine &engine)
{
    if (!engine.isOpen())
        return Outcome::aborted();
    sales::SlipHooks &hooks = counterHooks(engine);
    if (const Outcome header = hooks.checkHeader(engine, SaveMode::Button); !header.done())
        return header;
    hooks.beforeLines(engine, SaveMode::Button);
    QString refusal;
    if (!PrepareDocumentLines(engine.lines(), [&] { return hooks.checkLine(engine, SaveMode::Button); }, &refusal))
        return refusal.isEmpty() ? Outcome::aborted() : Outcome::refused(refusal);
    return {};
}

Outcome SaveCounterSlip(DocumentEngine &engine, bool withChecks)
{
    if (!engine.isOpen())
        return Outcome::aborted();
    counterHooks(engine);
    // The engine's save passes the header and line checks in every mode; the posting's save runs
    // them a second time, which finds nothing new, and the payment rules with them.
    Outcome saved = engine.save(withChecks ? SaveMode::Button : SaveMode::Silent);
    if (saved.status == Outcome::Status::Failed)
        saved.field = kSaveFailed;
    return saved;
}

namespace {

Outcome postingFailed(Outcome outcome)
{
    if (outcome.status == Outcome::Status::Failed)
        outcome.field = kPostingFailed;
    return outcome;
}

} // namespace

Outcome PostCounterSlip(DocumentEngine &engine, const PostingInput &posting, const CounterPostingInput &input,
                        PostingQuestions &questions)
{
    if (!engine.isOpen() || engine.audited())
        return Outcome::aborted();
    counterHooks(engine);
    PostingInput slipInput = posting;
    sales::SlipPostingInput &slip = slipInput.part<sales::SlipPostingInput>();
    slip.canLowPrice = input.canLowPrice;
    slip.saleTypeRetail = input.saleTypeRetail;
    slip.insuranceSerial.reset();

    // From here on the slip is stored, whether or not it posts.
    if (const Outcome saved = SaveCounterSlip(engine, false); !saved.done())
        return saved;

    db::Connection &c = engine.connection();
    db::Dataset &header = engine.header();
    const QString number = engine.number();
    const InsuranceRow insurance = storedInsuranceRow(c, number);
    const std::vector<Coupon> coupons = storedCoupons(c, number);
    OutsideCalls outside(c, number);
    if (const QString refusal = outside.unavailable(insurance, coupons); !refusal.isEmpty())
        return Outcome::refused(refusal);

    const double unpaid = header.FieldByName(QStringLiteral("WJS")).AsFloat();
    if (unpaid > 0 && !core::isZero(unpaid, 2)) {
        if (!input.allowArrears)
            return Outcome::refused(QStringLiteral("有欠款，不能销售！"));
        if (!questions.ask(QStringLiteral("有欠款，您确信要落单吗？")))
            return Outcome::aborted();
    }

    if (anyCouponUnknown(coupons)
        && !questions.ask(QStringLiteral("上次核销微信卡券的结果未知，卡券可能已核销，是否继续？")))
        return Outcome::aborted();

    // (1) The card, then one fresh read of the lines' stock rows: each question before anything
    // is written or called.
    sales::PreAuditInput checks;
    checks.memberCard = input.memberCard;
    checks.canLowPrice = input.canLowPrice;
    checks.warnBelowCost = core::Settings().WarnBelowCost;
    checks.businessDate = posting.businessDate;
    checks.counter = true;
    const QString owning = sales::OwningDepartmentOn(c, headerText(header, "BMBM"));
    for (const sales::PreAuditStep &step : sales::PreAuditChecks(c, header, engine.lines(), owning, checks)) {
        switch (step.kind) {
        case sales::PreAuditStep::Kind::Refusal:
            return Outcome::refused(step.text);
        case sales::PreAuditStep::Kind::Question:
            if (!questions.ask(step.text))
                return Outcome::aborted();
            break;
        case sales::PreAuditStep::Kind::CardPassword: {
            const std::optional<QString> typed = questions.cardPassword(step.text);
            if (!typed)
                return Outcome::aborted();
            if (!sales::CardPasswordMatches(c, step.card, *typed))
                return Outcome::refused(core::kWrongCardPassword);
            break;
        }
        }
    }
    if (const QString refusal = sales::EphedrineAuditRefusal(c, header, engine.lines()); !refusal.isEmpty())
        return Outcome::refused(refusal);
    const sales::AutomaticPrescriptionRule rule{.counter = true, .saleTypeRetail = input.saleTypeRetail};
    if (const QString refusal = sales::PrescriptionTemplateRefusal(c, header, engine.lines(), rule); !refusal.isEmpty())
        return postingFailed(Outcome::failed(refusal));

    // (2) The outside calls, recorded.
    if (const QString refusal = outside.call(insurance, coupons); !refusal.isEmpty())
        return Outcome::refused(refusal);
    if (insurance.present) {
        // A vendor that settled in the payment dialog left its number on the row: the posting
        // dates the row and keeps that number.
        const QString serial = outside.serial();
        slip.insuranceSerial = serial.isEmpty() ? insurance.serial : serial;
    }

    // (3) One transaction on the sales slip's path. The cashier's posting is the slip's review:
    // the approval centre's rule for back-office slips does not hold it up.
    const bool wasReview = engine.reviewMode();
    engine.setReviewMode(true);
    const Outcome posted = engine.post(AuditDirection::Audit, slipInput);
    engine.setReviewMode(wasReview);
    if (!posted.done()) {
        outside.undo();
        return postingFailed(posted);
    }
    outside.confirm();
    core::SendMemberNotice(core::SaleNotice(header, input.memberCard));
    return posted;
}

} // namespace lumora::retail
