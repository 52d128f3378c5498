/*
 * Adds the purchase order's own rules to the shared document engine: the drug lookup for its
 * lines, the checks before saving, the grounds for refusing to cancel an audit, and the posting of
 * the advance. The advance in YJS links most of them. Saving keeps it within the order's total,
 * posting copies it to WJS and to the supplier's balance, and cancelling is refused once WJS no
 * longer equals YJS.
 */
#include "purchasing/order/order_hooks.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/lists/typed_lookups.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/settlement_amounts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::purchasing {

using namespace lumora::documents;

namespace {

} // namespace

core::SqlCondition OrderDrugLookup(const db::Dialect &dialect, const QString &text, bool chosen,
                                   const QString &owningDepartment, bool bySupplier, const QString &supplier)
{
    using namespace lumora::core;
    // A drug already chosen is looked up by its code alone, so a text that also fits another
    // drug's barcode or initials cannot bring that drug in.
    const unsigned columns = chosen ? unsigned(TypedCode) : unsigned(TypedBarcode | TypedCode | TypedInitials | TypedApproval);
    const SqlCondition found = TypedTextCondition(dialect, text, columns, QStringLiteral("Y."));
    QString sql = QStringLiteral("select Y.*,(select sum(K.KYSL) from KC_KCDTB K where K.YPBM=Y.BM and K.BMBM=?) as SL "
                                 "from BM_YP Y where ")
                  + found.sql;
    // The department comes first because its question mark sits in the select list, before the
    // typed-text condition. SL counts that exact department only, not those below it.
    QVariantList params{owningDepartment};
    params << found.params;
    if (bySupplier) {
        sql += QStringLiteral(" and Y.GHSBM=?");
        params << supplier;
    }
    sql += QStringLiteral(" and Y.QY_FLAG=? order by Y.LB,Y.BM");
    params << QStringLiteral("T");
    return SqlCondition(sql, params);
}

OrderHooks::OrderHooks() = default;
OrderHooks::~OrderHooks() = default;

Outcome OrderHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    const db::Dataset &h = engine.header();
    const Outcome missing = RequireHeaderPlaces(h, {{QStringLiteral("DWBM"), {}, QStringLiteral("供货商")},
                                                    {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                    {QStringLiteral("JBRBM"), {}, QStringLiteral("采购人")},
                                                    {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}});
    // Missing fields are reported before the advance is compared, so the user sees one refusal at
    // a time.
    if (!missing.done())
        return missing;
    return RefuseAdvanceAboveTotal(engine, QStringLiteral("预付"));
}

QString OrderHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    // The second test also refuses a positive remainder so small that it counts as zero. An empty
    // result accepts the line.
    if (FieldNumber(engine.lines(), "SL") <= 0 || core::sameValue(FieldNumber(engine.lines(), "SL"), 0))
        return core::LineNotFilled(QStringLiteral("数量(必须大于零)"));
    return {};
}

void OrderHooks::beforeLines(DocumentEngine &engine, SaveMode)
{
    documents::ApplyOrderSettlement(engine.connection(), engine.header(), engine.settlement());
}

QString OrderHooks::cancelRefusal(const DocumentKind &, const db::Dataset &header, const PostingInput &)
{
    // Posting sets WJS equal to the advance, so a difference means it has been partly used: with
    // YJS 500 and WJS 300 the cancel is refused.
    if (!core::sameValue(FieldNumber(header, "WJS"), FieldNumber(header, "YJS"), 2))
        return core::kOtherSettlementsMessage;
    // One receipt that refers to the order is enough to refuse, and its number goes into the
    // message. A header without a connection skips this check.
    if (db::Connection *c = header.GetConnection()) {
        QSqlQuery q = c->query(QStringLiteral("select ID from RKD_ZB where ID_DHD=?"), {FieldText(header, "ID")});
        if (q.next())
            return QStringLiteral("该单已被采购入库单(") + q.value(0).toString() + QStringLiteral(")引用，不能取消审核！");
    }
    if (FieldText(header, "ZDSC") == QLatin1String("T"))
        return QStringLiteral("该单由采购入库单自动生成，不能取消审核！");
    return {};
}

void OrderHooks::declareLocks(PostingContext &context)
{
    // Must hold whenever PostOrderAdvance changes the balance. It tests the unrounded advance, so
    // it may lock a supplier for an amount that rounds to zero, but never the reverse.
    if (FieldNumber(context.header(), "YJS") > 0)
        context.locks().addPartner(FieldText(context.header(), "DWBM"));
}

void OrderHooks::postDocument(PostingContext &context)
{
    PostOrderAdvance(context, m_partner, QStringLiteral("YUFYE"));
}

Outcome RefuseAdvanceAboveTotal(DocumentEngine &engine, const QString &label)
{
    const db::Dataset &h = engine.header();
    const double advance = core::RoundMoney(QString(), FieldNumber(h, "YJS"));
    // The total the save is about to write: the lines' sum (an audited order keeps its own).
    const double total = core::RoundMoney(
        QString(), engine.audited() ? FieldNumber(h, "ZHJ") : SumDocumentLines(engine.lines()).hj);
    // Both sides are rounded as money first, and equality at two decimals passes: an advance of
    // 100.00 on a total of 100.00 is accepted, 100.01 is refused.
    if (advance > total && !core::sameValue(advance, total, 2))
        return Outcome::refused(QLatin1Char('[') + label + QStringLiteral("]不能大于[总合计]！"), QStringLiteral("YJS"));
    return {};
}

void PostOrderAdvance(PostingContext &context, PartnerBalancePosting &partner, const QString &balanceColumn)
{
    const double advance = core::RoundMoney(QString(), FieldNumber(context.header(), "YJS"));
    // Without an advance WJS is stored as null and the partner's balance is not touched.
    if (advance <= 0) {
        context.setStoredHeader(QStringLiteral("WJS"), QVariant());
        return;
    }
    // The open advance stays as it was opened when the audit is cancelled.
    context.setStoredHeader(QStringLiteral("WJS"), advance);
    // The same call serves audit and cancel; auditing() tells the partner posting which of the two
    // it is, while the amount is passed unchanged.
    partner.post(context.connection(), FieldText(context.header(), "DWBM"), balanceColumn, context.auditing(), advance);
}

} // namespace lumora::purchasing
