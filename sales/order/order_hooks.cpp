/*
 * Holds the rules a sales order adds to saving, cancelling and posting, chiefly the stock it
 * reserves and the customer's advance. Posting relies on an order of calls: declareLocks names the
 * rows to be held, beginPosting empties m_perDrug, postLine adds up quantities by drug, and
 * postDocument writes the sums and then the advance. The same keptInStock test decides which lines
 * are locked and which are summed, so a reservation is written only for a row that was declared.
 */
#include "sales/order/order_hooks.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/settlement_amounts.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "purchasing/order/order_hooks.h"

#include <QSqlQuery>

namespace lumora::sales {

using namespace lumora::documents;

namespace {

// Only an "N" in CB, in either case, takes a line out of stock keeping; an empty CB counts as
// kept. A line without a drug has nothing to reserve.
bool keptInStock(const db::Dataset &lines)
{
    return FieldText(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0
           && !FieldText(lines, "YPBM").isEmpty();
}

// The order's ID is part of the key, so every order has reservation rows of its own. postDocument
// builds its key from the same parts; a change to one has to be made in the other, or it would
// write rows that were not locked.
StockKey reservationKey(PostingContext &context, const db::Dataset &lines)
{
    return {context.owningDepartment(), QString::fromLatin1(""), FieldText(lines, "YPBM"),
            FieldText(context.header(), "ID")};
}

} // namespace

SalesOrderHooks::SalesOrderHooks() = default;
SalesOrderHooks::~SalesOrderHooks() = default;

Outcome SalesOrderHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    const db::Dataset &h = engine.header();
    const Outcome missing = RequireHeaderPlaces(h, {{QStringLiteral("DWBM"), {}, QStringLiteral("客户")},
                                                    {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                    {QStringLiteral("JBRBM"), {}, QStringLiteral("业务员")},
                                                    {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}});
    // The first failure is the one reported, so the advance is compared with the total only when
    // the required fields are filled.
    if (!missing.done())
        return missing;
    return purchasing::RefuseAdvanceAboveTotal(engine, QStringLiteral("预收"));
}

QString SalesOrderHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    const double sl = FieldNumber(engine.lines(), "SL");
    // The second test also refuses a quantity that is above zero only by a rounding remainder.
    if (sl <= 0 || core::sameValue(sl, 0))
        return core::LineNotFilled(QStringLiteral("数量(必须大于零)"));
    return {};
}

void SalesOrderHooks::beforeLines(DocumentEngine &engine, SaveMode)
{
    ApplyOrderSettlement(engine.connection(), engine.header(), engine.settlement());
}

QString SalesOrderHooks::cancelRefusal(const DocumentKind &, const db::Dataset &header, const PostingInput &)
{
    // Compared to two decimals: with an advance of 200, a WJS of 200 lets the cancel go on, while
    // 150 shows that something else was settled against the order.
    if (!core::sameValue(FieldNumber(header, "WJS"), FieldNumber(header, "YJS"), 2))
        return core::kOtherSettlementsMessage;
    // Inside the cancel this runs after the order's header is locked, which a delivering slip
    // locks too: the slip that got there first has committed its YFSL.
    if (db::Connection *c = header.GetConnection()) {
        // Counts in the stored table, not in lines loaded earlier, so a delivery committed
        // meanwhile is seen. A single line with YFSL above zero is enough to refuse.
        QSqlQuery q = c->query(QStringLiteral("select count(*) from XDD_MX where ID=? and YFSL>0"),
                               {FieldText(header, "ID")});
        if (q.next() && q.value(0).toLongLong() > 0)
            return kOrderDeliveredMessage;
    }
    return {};
}

void SalesOrderHooks::declareLocks(PostingContext &context)
{
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // A missing reservation row is made here, empty, under the same lock.
        if (keptInStock(lines))
            context.locks().addStock(reservationKey(context, lines), kReservationWarehouseName);
    }
    // The customer's row is locked only when the advance rounds to more than zero, so orders
    // without one do not hold each other up over the same customer.
    if (core::RoundMoney(QString(), FieldNumber(context.header(), "YJS")) > 0)
        context.locks().addPartner(FieldText(context.header(), "DWBM"));
}

void SalesOrderHooks::beginPosting(PostingContext &)
{
    // Sums left from an earlier posting would otherwise be added to this one and reserved twice.
    m_perDrug.clear();
}

// Only gathers: two lines of one drug with 3 and 5 leave a single entry of 8, which postDocument
// writes.
void SalesOrderHooks::postLine(PostingContext &context)
{
    const db::Dataset &lines = context.lines();
    if (keptInStock(lines))
        m_perDrug[FieldText(lines, "YPBM")] += FieldNumber(lines, "SL");
}

void SalesOrderHooks::postDocument(PostingContext &context)
{
    // One write per reservation row, however many lines share its drug. No availability check: an
    // order may reserve beyond stock, and its shortfall is what the replenishment slip asks for.
    const StockKey base{context.owningDepartment(), QString::fromLatin1(""), {}, FieldText(context.header(), "ID")};
    for (auto it = m_perDrug.cbegin(); it != m_perDrug.cend(); ++it) {
        StockKey key = base;
        key.drug = it.key();
        // Rounding the finished sum to four decimals drops the binary remainder of adding
        // fractions: 0.1 and 0.2 are posted as 0.3. The same quantities serve both directions, and
        // only the move differs.
        context.stock().postReservation(key, core::roundHalfAway(it.value(), 4),
                                        context.auditing() ? ReservationMove::Restore : ReservationMove::Release);
    }
    purchasing::PostOrderAdvance(context, m_partner, QStringLiteral("YUSYE"));
}

} // namespace lumora::sales
