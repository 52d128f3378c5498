/*
 * Plugs the stored-value recharge into the document engine. The kind describes the document and
 * its window and carries a factory for the hooks, through which the engine checks the header,
 * settles the totals and moves the member's balances. ApplyRechargeType fills the header from a
 * recharge type before any of that, and PostRecharge wraps the engine's audit and cancel to add
 * the member's notice. The credited sum HJ is fixed when totals are applied, and both posting and
 * the notice read it from the header.
 */
#include "members/recharge.h"

#include "core/figures/balances.h"
#include "core/figures/rounding.h"
#include "core/trade/member_notices.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/settlement_amounts.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

#include <memory>

namespace lumora::members {

using namespace lumora::documents;

namespace {

// Keeps no fields of its own: each hook works only from the engine or context it is given.
class RechargeHooks : public DocumentHooks
{
public:
    // An audited document passes unchecked. Otherwise the member comes first, then the amount,
    // then the settlement method, department and person, and the first thing missing is what gets
    // reported.
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        if (const Outcome member = RequireHeaderPlaces(h, {{QStringLiteral("DWBM"), {}, QStringLiteral("会员")}});
            !member.done())
            return member;
        // Compared at two decimals, so an amount such as 0.004, which applyTotals would round to
        // 0.00, is refused as zero.
        if (core::sameValue(FieldNumber(h, "JE"), 0, 2))
            return Outcome::refused(QStringLiteral("[充值金额]不能为零！"), QStringLiteral("JE"));
        return RequireHeaderPlaces(h, {{QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")},
                                       {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                       {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")}});
    }

    // HJ is what is credited, JE what is paid: the one settlement row settles JE alone.
    void applyTotals(DocumentEngine &engine) override
    {
        db::Dataset &h = engine.header();
        // Both parts are rounded before they are added, so HJ matches the stored parts: 100.004
        // and 10.004 give 100.00 + 10.00 = 110.00, whereas rounding the raw sum 110.008 would give
        // 110.01.
        const double je = core::roundHalfAway(FieldNumber(h, "JE"), 2);
        const double zs = core::roundHalfAway(FieldNumber(h, "ZS"), 2);
        SetFieldIfDifferent(h, "JE", je);
        SetFieldIfDifferent(h, "ZS", zs);
        SetFieldIfDifferent(h, "HJ", core::roundHalfAway(je + zs, 2));
        db::Dataset &rows = engine.settlement();
        ApplySingleSettlementRow(engine.connection(), h, rows, "JE");
        // The shift handover counts the cash recharges by the row's kind.
        if (rows.Active() && !rows.IsEmpty()) {
            rows.First();
            const QVariant kind = engine.connection().scalar(QStringLiteral("select LX from BM_JSFS where BM=?"),
                                                              {FieldText(rows, "BM")});
            // A method that is not found, or one without a kind, is stored as 0.
            SetFieldIfDifferent(rows, "LX", kind.isNull() ? QVariant(0) : QVariant(kind.toInt()));
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
        }
        // The setters may have put the header into edit state, and it is posted only in that case.
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    }

    QString summarySource(DocumentEngine &engine) const override { return FieldText(engine.header(), "DWMC"); }

    // Nothing settles a recharge; only its voucher keeps the audit.
    QString cancelRefusal(const DocumentKind &, const db::Dataset &, const PostingInput &) override { return {}; }

    void declareLocks(PostingContext &context) override
    {
        // Names the same member row that postDocument reads and rewrites, so two postings for one
        // member cannot both start from the same old balance.
        context.locks().addPartner(FieldText(context.header(), "DWBM"));
    }

    // Serves audit and cancel alike; only the direction passed to the adjustment differs. With an
    // HJ of 550, the audit adds 550 to each of the three balances and the cancel takes 550 off
    // each.
    void postDocument(PostingContext &context) override
    {
        db::Dataset member(&context.connection());
        member.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        // The rows are edited in the dataset and written by ApplyUpdates, which needs to know the
        // table they belong to.
        member.SetUpdateTable(QStringLiteral("BM_WLDW"));
        member.SetParams({FieldText(context.header(), "DWBM")});
        member.Open();
        if (member.IsEmpty())
            throw PostingRefused(QStringLiteral("会员[") + FieldText(context.header(), "DWBM")
                                 + QStringLiteral("]不存在！"));
        // The amount as stored, never as the window shows it.
        const double credited = FieldNumber(context.header(), "HJ");
        const bool in = context.auditing();
        for (const char *column : {"CARD_CZ", "CARD_YE", "YUSYE"})
            core::AdjustPartnerBalance(member, QLatin1String(column), in, credited, true);
        // Two steps are needed: Post ends the edit of the row, then ApplyUpdates sends the pending
        // change to the database. Either one failing throws, so a posting cannot finish with its
        // balances unwritten.
        if (member.State() != db::DatasetState::Browse && !member.Post())
            throw db::Abort();
        if (member.UpdatesPending() && !member.ApplyUpdates(false))
            throw db::Abort();
    }
};

// Fills both halves of the description: the document part is returned, the window part goes out
// through w.
DocumentKind rechargeKind(DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kRechargeKind;
    k.formClass = QStringLiteral("TFormJS_CZD");
    k.caption = QStringLiteral("充值单");
    k.header = HeaderSection::Partner;
    k.partnerKind = QStringLiteral("KH");
    k.partnerLabel = QStringLiteral("会员");
    k.personLabel = QStringLiteral("经办人");
    k.settlementRows = true;
    w.personPost = QStringLiteral("销售岗,结算岗");
    w.modal = true;
    w.barcodeBox = false;
    w.newDocumentLine = false;
    w.voucherNeedsNumber = true;
    // A factory rather than an instance, so each call yields a new hooks object owned by the
    // caller.
    k.hooks = [] { return std::make_unique<RechargeHooks>(); };
    return k;
}

} // namespace

void RegisterRechargeKind()
{
    // The initializer of a local static runs once, even with several threads calling, and that is
    // what keeps the kind from being registered twice.
    static const bool registered = [] {
        DocumentWindowKind window;
        const DocumentKind kind = rechargeKind(window);
        RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const DocumentKind &RechargeKind()
{
    // Registering first makes the lookup below succeed, so its result can be dereferenced without
    // a test.
    RegisterRechargeKind();
    return *FindDocumentKind(kRechargeKind);
}

bool ApplyRechargeType(db::Connection &connection, db::Dataset &header, const QString &type)
{
    QSqlQuery q(connection.database());
    if (!type.isEmpty())
        q = connection.query(QStringLiteral("select MC,CZJE,ZSJE from BM_CZLX where BM=?"), {type});
    // The empty type is tested first, so next() is never called on a query that was not run.
    if (type.isEmpty() || !q.next()) {
        SetFieldIfDifferent(header, "LXMC", QString());
        return false;
    }
    SetFieldIfDifferent(header, "LXMC", q.value(0).toString());
    SetFieldIfDifferent(header, "JE", core::roundHalfAway(q.value(1).toDouble(), 2));
    // For a type with CZJE 500 and ZSJE 50 the header gets JE 500 and ZS 50, the result is true,
    // and applyTotals later makes HJ 550.
    const double bonus = core::roundHalfAway(q.value(2).toDouble(), 2);
    SetFieldIfDifferent(header, "ZS", bonus);
    return bonus > 0;
}

Outcome PostRecharge(DocumentEngine &engine, AuditDirection direction, const PostingInput &input)
{
    const Outcome out = direction == AuditDirection::Audit ? engine.audit(input) : engine.cancel(input);
    // A cancel or a refused audit sends nothing.
    if (out.done() && direction == AuditDirection::Audit) {
        core::MemberNotice notice;
        notice.event = core::MemberNotice::Event::Recharge;
        notice.memberCode = FieldText(engine.header(), "DWBM");
        notice.documentId = engine.number();
        // The member is told the credited sum, bonus included, not the sum paid.
        notice.amount = FieldNumber(engine.header(), "HJ");
        core::SendMemberNotice(notice);
    }
    return out;
}

} // namespace lumora::members
