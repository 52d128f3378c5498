/*
 * Builds, prices, checks and posts a document that turns parts from stock into a kit.
 * BuildAssemblyLines fills the lines from the kit's definition and the batches on hand; the fee
 * and the lines' amounts then give the kit's cost and unit price. The hooks check header and
 * lines, declare the stock rows to lock, and post the kit from the header and the parts from the
 * lines, in opposite directions. Locks and postings share kitKey and partKey, so a change to a key
 * reaches both.
 */
#include "inventory/assembly/assembly.h"
#include "core/session/texts.h"
#include "inventory/frame/kinds.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/hotkeys.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::inventory {

using namespace lumora::documents;

namespace {

// Only a CB of "N", in either case, means not kept; an empty CB counts as kept in stock.
bool keptInStock(const db::Dataset &data)
{
    return ColumnText(data, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
}

StockKey kitKey(const db::Dataset &header, const QString &department)
{
    return {department, ColumnText(header, "CKBM"), ColumnText(header, "YPBM"), ColumnText(header, "SCPH")};
}

// The warehouse comes from the header, while drug and batch number come from the line.
StockKey partKey(const db::Dataset &header, const db::Dataset &line, const QString &department)
{
    return {department, ColumnText(header, "CKBM"), ColumnText(line, "YPBM"), ColumnText(line, "SCPH")};
}

void set(db::Dataset &data, const char *column, const QVariant &value)
{
    data.FieldByName(QLatin1String(column)).SetValue(value);
}

} // namespace

// Twelve kits at an ASS_FY of 0.35 give an FY of 4.20. JE and DJ are not touched, so
// ApplyAssemblyTotals has to run afterwards.
void ApplyAssemblyFee(db::Dataset &header)
{
    const double fee = core::roundHalfAway(ColumnNumber(header, "SL") * ColumnNumber(header, "ASS_FY"), 2);
    set(header, "FY", fee);
}

// Adds FY to the lines' amounts for the header's JE and divides by the quantity for DJ. With an FY
// of 4.20, parts of 95.80 and 12 kits, JE is 100.00 and DJ is 8.333..., rounded to the price
// decimals. The value returned is the parts' sum without the fee.
double ApplyAssemblyTotals(DocumentEngine &engine)
{
    db::Dataset &lines = engine.lines();
    db::Dataset &header = engine.header();
    // Read in place: the window asks for the totals while a line is being edited.
    double parts = 0;
    // Closed lines or a missing JE column count as no parts, leaving the fee alone as the cost.
    // ValueAt counts rows from 0, whereas the SetRecNo loops below count from 1.
    if (const db::Field *amount = lines.Active() ? lines.FindField(QStringLiteral("JE")) : nullptr)
        for (int row = 0; row < lines.RecordCount(); ++row)
            parts += db::convert::toFloat(lines.ValueAt(row, *amount));
    const double total = core::RoundMoney(QStringLiteral("组装药品成本(组装费用+组装金额)"), ColumnNumber(header, "FY") + parts);
    set(header, "JE", total);
    const double units = ColumnNumber(header, "SL");
    // Without a quantity there is nothing to divide by, and DJ keeps its former value.
    if (!core::isZero(units, 4))
        set(header, "DJ", core::RoundValue(core::Settings().PriceDecimals, QStringLiteral("组装单价"), total / units));
    return parts;
}

// Replaces the lines with the kit's parts, splitting each part over its batches. Ten kits with 2
// of a part each need 20: batches of 12 and 30 give lines of 12 and 8, while batches of 12 and 5
// give lines of 12 and 5 and a third of 3 without a batch.
QString BuildAssemblyLines(DocumentEngine &engine, const QString &department)
{
    db::Connection &c = engine.connection();
    db::Dataset &header = engine.header();
    db::Dataset &lines = engine.lines();
    // The former setting is kept and put back at the end, so a caller that had line events off
    // gets them back off.
    const bool events = engine.lineEvents();
    engine.setLineEvents(false);
    // The old lines go before the definition is read, so a kit without one ends with no lines and
    // the message.
    while (!lines.IsEmpty()) {
        lines.Last();
        lines.Delete();
    }
    const QString kit = ColumnText(header, "YPBM");
    QSqlQuery parts = c.query(QStringLiteral("select ASS_YPBM,ASS_NUM,YPMC,YPGG,JXMC,CDMC,SCCJ,JLDW from YP_ASS"
                                             " where YPBM=? order by ASS_YPBM"),
                              {kit});
    bool any = false;
    const int qtyDecimals = core::Settings().QtyDecimals;
    const double units = ColumnNumber(header, "SL");
    while (parts.next()) {
        any = true;
        const QString part = parts.value(0).toString();
        double need = core::roundHalfAway(units * db::convert::toFloat(parts.value(1)), qtyDecimals);
        // A part missing from BM_YP still gets its lines, with an empty CB, a shelf life of 0 and
        // a purchase price of 0.
        QSqlQuery drug = c.query(QStringLiteral("select YXQX,CB_FLAG,JJ from BM_YP where BM=?"), {part});
        const bool found = drug.next();
        const QVariant shelfLife = found ? drug.value(0) : QVariant(0);
        const QString cb = found ? drug.value(1).toString() : QString();
        const double purchasePrice = found ? db::convert::toFloat(drug.value(2)) : 0;
        // Batches that expire first are used first, those without an expiry date last, and equal
        // dates go by descending batch number. Batches with nothing available are left out, so
        // they cannot produce empty lines.
        QSqlQuery batches = c.query(
            QStringLiteral("select SCPH,SCRQ,YXQZ,KYSL,CBJJ from KC_KCDTB where BMBM=? and CKBM=? and YPBM=?"
                           " and KYSL>0 order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH desc"),
            {department, ColumnText(header, "CKBM"), part});
        // The body runs at least once, so a part without stock still appears in the document.
        do {
            const bool batch = batches.next();
            lines.Append();
            engine.numberNewLine(100);
            set(lines, "YPBM", part);
            const char *described[] = {"YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "JLDW"};
            for (int i = 0; i < 6; ++i)
                set(lines, described[i], parts.value(2 + i));
            set(lines, "CB", cb);
            set(lines, "YXQX", shelfLife);
            // These values stand when the batches have run out: the whole remaining need goes on
            // one line at the purchase price, which also ends the loop.
            double quantity = need, cost = purchasePrice;
            if (batch) {
                const double available = db::convert::toFloat(batches.value(3));
                quantity = available > need ? need : available;
                cost = db::convert::toFloat(batches.value(4));
                set(lines, "SCPH", batches.value(0));
                set(lines, "SCRQ", batches.value(1));
                set(lines, "YXQZ", batches.value(2));
            }
            set(lines, "SL", quantity);
            set(lines, "DJ", cost);
            set(lines, "JE", core::RoundValue(2, QStringLiteral("金额"), cost * quantity));
            lines.Post();
            // Rounding the remainder again keeps a tiny floating-point rest from opening another
            // line.
            need = core::roundHalfAway(need - quantity, qtyDecimals);
        } while (!core::isZero(need, qtyDecimals) && need > 0);
    }
    if (!lines.IsEmpty())
        lines.First();
    engine.setLineEvents(events);
    // The totals are worked out once here, from the finished lines.
    ApplyAssemblyTotals(engine);
    return any ? QString() : QStringLiteral("该药品无组装信息！");
}

// Returns the first refusal found, in the order places, batch number, quantity, parts.
Outcome AssemblyHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    places << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel}
           << HeaderPlace{QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("组装药品")};
    const Outcome missing = RequireHeaderPlaces(header, places);
    if (!missing.done())
        return missing;
    if (ColumnText(header, "CB").trimmed().toUpper() == QLatin1String("A") && ColumnText(header, "SCPH").trimmed().isEmpty())
        return Outcome::refused(core::NotFilledYet(QStringLiteral("生产批号")), QStringLiteral("SCPH"));
    // Besides zero and negative quantities this refuses a positive one that is zero at four
    // decimals, which ApplyAssemblyTotals would not divide by.
    if (!(ColumnNumber(header, "SL") > 0) || core::isZero(ColumnNumber(header, "SL"), 4))
        return Outcome::refused(QStringLiteral("[组装数量]不正确！"), QStringLiteral("SL"));
    // The kind's own words for a document without parts.
    db::Dataset &lines = engine.lines();
    // A line still being edited is posted before the loop moves the cursor, so its drug code is
    // counted too.
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    bool anyPart = false;
    // One line with a drug code is enough; blank lines do not count. The cursor stays on the row
    // where the search stopped.
    for (int row = 1; row <= lines.RecordCount() && !anyPart; ++row) {
        lines.SetRecNo(row);
        anyPart = !ColumnText(lines, "YPBM").trimmed().isEmpty();
    }
    if (!anyPart)
        return Outcome::refused(QStringLiteral("还没有填写组装药品明细呢！"));
    // Reached only after the checks above have passed, so the header is not posted here on a
    // refusal.
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

// Checks the current line only and names one field. When both the quantity and a required batch
// number are missing, the batch number is the one reported, because it overwrites the first
// finding.
QString AssemblyHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    // No expiry date is required of a part.
    const db::Dataset &lines = engine.lines();
    QString item;
    if (core::isZero(ColumnNumber(lines, "SL"), 4))
        item = QStringLiteral("数量");
    if (ColumnText(lines, "CB").trimmed().toUpper() == QLatin1String("A") && ColumnText(lines, "SCPH").trimmed().isEmpty())
        item = QStringLiteral("生产批号");
    return item.isEmpty() ? QString() : core::LineNotFilled(item);
}

void AssemblyHooks::applyTotals(DocumentEngine &engine)
{
    ApplyAssemblyTotals(engine);
}

// Names the kit's stock row and those of the parts, with the keys that beginPosting and postLine
// use later. Parts with a CB of "N" are left out. The walk moves the lines' cursor.
void AssemblyHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    const QString warehouseName = ColumnText(context.header(), "CKMC");
    plan.addStock(kitKey(context.header(), context.owningDepartment()), warehouseName);
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (keptInStock(lines))
            plan.addStock(partKey(context.header(), lines, context.owningDepartment()), warehouseName);
    }
}

// Posts the kit itself: auditing 12 kits brings 12 in, and the reverse action takes them out
// again. The value is JE, so the assembly fee becomes part of the kit's stock value.
void AssemblyHooks::beginPosting(PostingContext &context)
{
    const db::Dataset &header = context.header();
    StockPosting p;
    p.key = kitKey(header, context.owningDepartment());
    p.warehouseName = ColumnText(header, "CKMC");
    p.direction = context.auditing() ? StockDirection::In : StockDirection::Out;
    p.quantity = ColumnNumber(header, "SL");
    p.value = ColumnNumber(header, "JE");
    p.copied = {{QStringLiteral("RKRQ"), header.FieldByName(QStringLiteral("RQ")).Value()},
                {QStringLiteral("SCRQ"), header.FieldByName(QStringLiteral("SCRQ")).Value()},
                {QStringLiteral("YXQX"), header.FieldByName(QStringLiteral("YXQX")).Value()},
                {QStringLiteral("YXQZ"), header.FieldByName(QStringLiteral("YXQZ")).Value()}};
    p.action = context.action();
    p.subject = QStringLiteral("组装药品");
    context.stock().post(p);
}

// Posts the current line's part the opposite way to the kit, out when auditing and back in
// otherwise. The line's CB goes along as the cost method.
void AssemblyHooks::postLine(PostingContext &context)
{
    const db::Dataset &line = context.lines();
    StockPosting p;
    p.key = partKey(context.header(), line, context.owningDepartment());
    p.warehouseName = ColumnText(context.header(), "CKMC");
    p.direction = context.auditing() ? StockDirection::Out : StockDirection::In;
    p.quantity = ColumnNumber(line, "SL");
    p.value = ColumnNumber(line, "JE");
    p.costMethod = ColumnText(line, "CB");
    // A part's dates go only onto a row the posting creates.
    for (const char *column : {"SCRQ", "YXQX", "YXQZ"})
        p.created.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    p.action = context.action();
    context.stock().post(p);
}

DocumentKind AssemblyKind(documents::DocumentWindowKind &w)
{
    // The common row is filled in first; the settings below then adjust what it put into the kind
    // and the window.
    DocumentKind k = InventoryKindRow(kAssemblyKind, "TFormKC_ZZD", "组装单", true, w);
    k.numberingKind = kAssemblyNumbering;
    w.personPost = QStringLiteral("库管岗,销售岗");
    k.personLabel = QStringLiteral("组装人");
    w.hotKeys.commands.removeAll(core::HotKey::DeleteLine);
    w.hotKeys.commands << core::HotKey::FocusKit << core::HotKey::FocusKitBatch << core::HotKey::FocusKitQuantity
                       << core::HotKey::FocusKitFee;
    // The lines come from the kit's definition once the kit is chosen.
    w.newDocumentLine = false;
    // Each call makes a new hooks object, so no hooks are shared between callers.
    k.hooks = [] { return std::make_unique<AssemblyHooks>(); };
    return k;
}

} // namespace lumora::inventory
