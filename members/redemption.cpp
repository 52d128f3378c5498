/*
 * Handles the redemption of a member's points as a document and lists past redemptions. The engine
 * calls the hooks to check the header, round the points and, under the member's lock, shift them
 * between the two totals SYJF and DXJF of the member row. RedemptionEntryRefusal applies the same
 * limit at entry, but posting tests it again against the locked row. The history stands apart from
 * posting and merges audited rows from three document tables into one dated list.
 */
#include "members/redemption.h"

#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

#include <algorithm>
#include <memory>

namespace lumora::members {

using namespace lumora::documents;

namespace {

class RedemptionHooks : public DocumentHooks
{
public:
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        if (const Outcome places = RequireHeaderPlaces(h, {{QStringLiteral("DWBM"), {}, QStringLiteral("会员")},
                                                           {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                           {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")}});
            !places.done())
            return places;
        // Rounding comes first, so 0.004 counts as 0 and is refused. Written as a negated
        // comparison, the test turns down zero, negative values and NaN alike.
        if (!(core::roundHalfAway(FieldNumber(h, "DXJF"), 2) > 0))
            return Outcome::refused(kPointsNotPositive, QStringLiteral("DXJF"));
        return {};
    }

    // The last to save it is named, so an audited document names its auditor.
    void applyTotals(DocumentEngine &engine) override
    {
        db::Dataset &h = engine.header();
        // Stores the points in the same rounded form that checkHeader tested, so posting moves
        // exactly what the document shows.
        SetFieldIfDifferent(h, "DXJF", core::roundHalfAway(FieldNumber(h, "DXJF"), 2));
        SetTextIfDifferent(h, QStringLiteral("SHR"), core::Session().OperatorName);
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    }

    QString summarySource(DocumentEngine &engine) const override { return FieldText(engine.header(), "DWMC"); }

    // An empty text means no objection, so these hooks never stand in the way of a cancel.
    QString cancelRefusal(const DocumentKind &, const db::Dataset &, const PostingInput &) override { return {}; }

    void declareLocks(PostingContext &context) override
    {
        // Must name the row postDocument updates, since the new totals are computed here from
        // values read earlier and a posting in between would be overwritten.
        context.locks().addPartner(FieldText(context.header(), "DWBM"));
    }

    void postDocument(PostingContext &context) override
    {
        db::Connection &c = context.connection();
        const QString member = FieldText(context.header(), "DWBM");
        QSqlQuery row = c.query(QStringLiteral("select DXJF,SYJF from BM_WLDW where BM=?"), {member});
        if (!row.next())
            throw PostingRefused(QStringLiteral("会员[") + member + QStringLiteral("]不存在！"));
        // DXJF occurs twice with different meanings: in the header it is the points of this
        // document, in the member row the running total redeemed so far.
        const double points = FieldNumber(context.header(), "DXJF");
        const double redeemed = db::convert::toFloat(row.value(0));
        const double remaining = db::convert::toFloat(row.value(1));
        // The sign turns one formula into both directions. With 100 redeemed, 400 remaining and a
        // document of 50, the audit writes 150 and 350; its cancel writes 100 and 400 again. The
        // sum of the two totals stays the same.
        const double sign = context.auditing() ? 1 : -1;
        // Read under the member's lock: what another till spent meanwhile counts.
        if (context.auditing() && (points > remaining && !core::sameValue(points, remaining, 2)))
            throw PostingRefused(kPointsAboveRemaining);
        // Both totals go into one statement, so they change together.
        c.execute(QStringLiteral("update BM_WLDW set DXJF=?,SYJF=? where BM=?"),
                  {core::roundHalfAway(redeemed + sign * points, 2), core::roundHalfAway(remaining - sign * points, 2),
                   member});
    }
};

DocumentKind redemptionKind(DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kRedemptionKind;
    k.formClass = QStringLiteral("TFormHY_DFD");
    k.caption = QStringLiteral("兑现积分单");
    k.header = HeaderSection::Partner;
    k.partnerKind = QStringLiteral("KH");
    k.partnerLabel = QStringLiteral("会员");
    k.personLabel = QStringLiteral("经办人");
    w.personPost = QStringLiteral("销售岗,结算岗");
    w.modal = true;
    w.barcodeBox = false;
    w.newDocumentLine = false;
    // Its audit is always reported.
    w.reportsAuditAlways = true;
    // The engine receives a factory, so hooks are created anew for each call and not shared.
    k.hooks = [] { return std::make_unique<RedemptionHooks>(); };
    return k;
}

} // namespace

void RegisterRedemptionKind()
{
    // The static's initializer runs on the first call only, so the kind is registered once however
    // often this is called.
    static const bool registered = [] {
        DocumentWindowKind window;
        const DocumentKind kind = redemptionKind(window);
        RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const DocumentKind &RedemptionKind()
{
    // Without this call the lookup below could find nothing to dereference when RedemptionKind is
    // the first function used.
    RegisterRedemptionKind();
    return *FindDocumentKind(kRedemptionKind);
}

QString RedemptionEntryRefusal(double points, double remaining)
{
    // Points above the remainder are let through when both agree at two decimals: 50 against
    // 49.999 passes, 50.5 against 50 is refused.
    if ((points > remaining && !core::sameValue(points, remaining, 2)))
        return kPointsAboveRemaining;
    return {};
}

QList<RedemptionRow> RedemptionHistory(db::Connection &connection, const QString &member)
{
    QList<RedemptionRow> rows;
    // Runs one query and appends its rows. Columns are read by position, so each select must start
    // with the same five in this order; kind, sign and content supply what the tables do not hold.
    const auto read = [&](const char *sql, const QString &kind, double sign, const QString &content) {
        QSqlQuery q = connection.query(QLatin1String(sql), {member, QStringLiteral("T")});
        while (q.next()) {
            RedemptionRow r;
            r.number = q.value(0).toString();
            r.date = db::convert::toDateTime(q.value(1)).date();
            r.points = sign * db::convert::toFloat(q.value(2));
            // Tests for null, not for empty: only a null content makes the row's sixth column be
            // read, so a query called that way must select one.
            r.content = content.isNull() ? q.value(5).toString() : content;
            r.person = q.value(3).toString();
            r.remark = q.value(4).toString();
            r.kind = kind;
            rows << r;
        }
    };
    // A sale counts only if points were used in it, hence the DXJF>0 filter; the bound T limits
    // all three queries to audited documents.
    read("select ID,RQ,DXJF,JBRMC,BZ from XSD_ZB where DWBM=? and DXJF>0 and SH=?", QStringLiteral("销售出库单"), 1,
         QStringLiteral("用积分兑换现金"));
    // Returned goods give points back, so a return of 30 points appears as -30.
    read("select ID,RQ,DXJF,JBRMC,BZ from XTD_ZB where DWBM=? and DXJF>0 and SH=?", QStringLiteral("销售退货单"), -1,
         QStringLiteral("用积分兑换现金"));
    // Needs no filter on the points, because checkHeader refuses a redemption that is not above
    // zero. The null content takes each row's text from DXNR.
    read("select ID,RQ,DXJF,JBRMC,BZ,DXNR from DFD_ZB where DWBM=? and SH=?", QStringLiteral("兑现积分单"), 1, QString());
    // Oldest first, then by number compared as text. Rows equal in both keep the order of the
    // reads above: sales, returns, redemptions.
    std::stable_sort(rows.begin(), rows.end(), [](const RedemptionRow &a, const RedemptionRow &b) {
        return a.date != b.date ? a.date < b.date : a.number < b.number;
    });
    return rows;
}

} // namespace lumora::members
