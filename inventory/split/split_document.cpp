/*
 * Turns a batch of a whole drug into lines of loose drugs and posts both sides to stock. Entering
 * a drug or a batch fills the header, and BuildSplitLines replaces the lines from the stored
 * definition; later changes rework the figures in place. BalanceSplitLines then makes the line
 * amounts add up to the header's amount, so that an audit moves value without gain or loss. These
 * steps share the engine's header and lines and pause line events while they write; balancing has
 * to run after the pause. SplitHooks checks the header, plans the locks and posts.
 */
#include "inventory/split/split_document.h"

#include "core/figures/rounding.h"
#include "forms/documents/window_kinds.h"
#include "core/forms/hotkeys.h"
#include "core/lists/typed_lookups.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"

#include <QSqlQuery>

namespace lumora::inventory {

using namespace lumora::documents;

namespace {

double qtyRound(double v)
{
    return core::roundHalfAway(v, core::Settings().QtyDecimals);
}

double priceRound(double v)
{
    return core::roundHalfAway(v, core::Settings().PriceDecimals);
}

double money(double v)
{
    return core::roundHalfAway(v, 2);
}

// SL, JE and DJ of the current line from the header's SL and JE.
void lineFigures(db::Dataset &lines, double headerQuantity, double headerAmount)
{
    // With header SL 2 and JE 100, SPLIT_NUM 10 and CBBL 33.33 give SL 20 and JE 33.33. DJ is
    // derived last, 33.33 / 20 = 1.67 at two decimals, and JE is not recomputed from it, as 20 *
    // 1.67 would make 33.40. A quantity that rounds to 0 gets DJ 0 instead of a division by zero.
    const double quantity = qtyRound(headerQuantity * FieldNumber(lines, "SPLIT_NUM"));
    const double amount = money(FieldNumber(lines, "CBBL") * headerAmount / 100);
    SetFieldIfDifferent(lines, "SL", quantity);
    SetFieldIfDifferent(lines, "JE", amount);
    SetFieldIfDifferent(lines, "DJ", quantity != 0 ? priceRound(amount / quantity) : 0.0);
}

void removeLines(db::Dataset &lines)
{
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    while (!lines.IsEmpty()) {
        lines.Last();
        lines.Delete();
    }
}

// A CB of A, in either case and with blanks around it, makes the batch number compulsory in
// checkHeader.
bool isBatchKept(const db::Dataset &header)
{
    return FieldText(header, "CB").trimmed().toUpper() == QLatin1String("A");
}

// The stock row of the whole drug. declareLocks and beginPosting both build the key here, so the
// row locked is the row posted.
StockKey wholeKey(PostingContext &context)
{
    db::Dataset &h = context.header();
    return {context.owningDepartment(), ColumnText(h, "CKBM"), ColumnText(h, "YPBM"), ColumnText(h, "SCPH")};
}

// Takes drug and batch from the current line, so the lines have to stand on the right row;
// department and warehouse are the whole drug's.
StockKey looseKey(PostingContext &context)
{
    return {context.owningDepartment(), ColumnText(context.header(), "CKBM"), ColumnText(context.lines(), "YPBM"),
            ColumnText(context.lines(), "SCPH")};
}

// Writes one posted line per definition row and ends on the first line, which is where
// BalanceSplitLines then puts a rounding difference.
void appendSplitLines(DocumentEngine &engine, const QList<SplitShare> &rows)
{
    db::Dataset &header = engine.header();
    db::Dataset &lines = engine.lines();
    const double quantity = FieldNumber(header, "SL");
    const double amount = FieldNumber(header, "JE");
    for (const SplitShare &r : rows) {
        lines.Append();
        engine.numberNewLine(100);
        SetFieldText(lines, "YPBM", r.looseDrug);
        SetFieldText(lines, "YPMC", r.name);
        SetFieldText(lines, "YPGG", r.strength);
        SetFieldText(lines, "JXMC", r.form);
        SetFieldText(lines, "CDMC", r.origin);
        SetFieldText(lines, "SCCJ", r.maker);
        SetFieldText(lines, "JLDW", r.unit);
        SetFieldIfDifferent(lines, "SPLIT_NUM", r.quantity);
        SetFieldIfDifferent(lines, "CBBL", r.share);
        lineFigures(lines, quantity, amount);
        // These four values come from the drug master as it is now, unlike the descriptions, which
        // were stored with the definition. Without a master row they are not set.
        QSqlQuery q = engine.connection().query(QStringLiteral("select CB_FLAG,HWBH,YXQX,TM from BM_YP where BM=?"),
                                                {r.looseDrug});
        if (q.next()) {
            SetFieldText(lines, "CB", q.value(0).toString());
            SetFieldText(lines, "HWBH", q.value(1).toString());
            SetFieldIfDifferent(lines, "YXQX", q.value(2).toInt());
            SetFieldText(lines, "YPTM", q.value(3).toString());
        }
        // The loose lines inherit the whole drug's batch number and dates, so looseKey leads to
        // stock under the same batch number.
        for (const char *column : {"SCPH", "SCRQ", "YXQZ"})
            SetFieldIfDifferent(lines, column, header.FieldByName(QLatin1String(column)).Value());
        lines.Post();
    }
    lines.First();
}

} // namespace

// Returns false when the drug has no definition. The old lines are gone by then, so none of
// another drug stay behind.
bool BuildSplitLines(DocumentEngine &engine)
{
    const QList<SplitShare> rows = LoadSplitDefinition(engine.connection(), FieldText(engine.header(), "YPBM"));
    {
        LineEventsPaused quiet(engine);
        removeLines(engine.lines());
        if (rows.isEmpty())
            return false;
        appendSplitLines(engine, rows);
    }
    // Called after the braces, since balancing returns at once while line events are paused.
    BalanceSplitLines(engine);
    return true;
}

namespace {

// The batch's row gives the dates and the cost; a counter slip's row its warehouse as well.
void takeBatch(DocumentEngine &engine, QSqlQuery &row, bool anyWarehouse, double cost)
{
    db::Dataset &header = engine.header();
    SetFieldIfDifferent(header, "SCPH", row.value(QStringLiteral("SCPH")));
    SetFieldIfDifferent(header, "SCRQ", row.value(QStringLiteral("SCRQ")));
    SetFieldIfDifferent(header, "YXQZ", row.value(QStringLiteral("YXQZ")));
    if (anyWarehouse) {
        SetFieldText(header, "CKBM", row.value(QStringLiteral("CKBM")).toString());
        SetFieldText(header, "CKMC", row.value(QStringLiteral("CKMC")).toString());
    }
    SetFieldIfDifferent(header, "DJ", cost);
}

double purchasePrice(db::Connection &connection, const QString &drug)
{
    return connection.scalar(QStringLiteral("select JJ from BM_YP where BM=?"), {drug}).toDouble();
}

} // namespace

// Builds the search with its parameters in the order of the question marks: department, optional
// warehouse, text, flag. Stock is summed per drug in the subquery, so three batches of one drug do
// not give three rows.
core::SqlCondition SplitDrugSearch(const db::Dialect &dialect, const QString &owningDepartment, const QString &warehouse,
                                   const QString &text, bool chosen)
{
    // If negative stock is allowed, the left join keeps drugs without stock rows and the sum
    // includes empty and negative batches. Otherwise the inner join drops drugs that have no batch
    // above 0.
    const bool negative = StockRules::fromSettings().allowNegativeStock;
    QString sql = QStringLiteral("select Y.*,K.SL as KYSL from BM_YP Y %1 join (select YPBM,sum(KYSL) as SL from KC_KCDTB"
                                 " where BMBM=?")
                      .arg(negative ? QStringLiteral("left") : QStringLiteral("inner"));
    QVariantList params{owningDepartment};
    if (!warehouse.isEmpty()) {
        sql += QStringLiteral(" and CKBM=?");
        params << warehouse;
    }
    if (!negative)
        sql += QStringLiteral(" and KYSL>0");
    sql += QStringLiteral(" group by YPBM) K on Y.BM=K.YPBM where ");
    if (chosen) {
        sql += QStringLiteral("Y.BM=?");
        params << text;
    } else {
        const core::SqlCondition typed = core::TypedTextCondition(
            dialect, text, core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedApproval,
            QStringLiteral("Y."));
        sql += typed.sql;
        params << typed.params;
    }
    sql += QStringLiteral(" and Y.QY_FLAG=? order by Y.LB,Y.BM");
    params << QStringLiteral("T");
    return {sql, params};
}

// Fills the header from a drug code and returns an empty text or the refusal. The lines are
// removed before the lookup, so an unknown code leaves the header as it was but without lines.
QString EnterSplitDrug(DocumentEngine &engine, const QString &owningDepartment, const QString &drugCode, bool anyWarehouse)
{
    db::Dataset &header = engine.header();
    db::Connection &connection = engine.connection();
    {
        LineEventsPaused quiet(engine);
        removeLines(engine.lines());
        QSqlQuery drug = connection.query(
            QStringLiteral("select BM,MC,GG,JXMC,CDMC,SCCJ,JLDW,YXQX,CB_FLAG from BM_YP where BM=?"), {drugCode});
        if (!drug.next())
            return core::NoneMatching(QStringLiteral("药品"));
        const char *columns[][2] = {{"YPBM", "BM"}, {"YPMC", "MC"}, {"YPGG", "GG"}, {"JXMC", "JXMC"},
                                    {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"JLDW", "JLDW"}, {"CB", "CB_FLAG"}};
        for (const auto &c : columns)
            SetFieldText(header, c[0], drug.value(QLatin1String(c[1])).toString());
        SetFieldIfDifferent(header, "YXQX", drug.value(QStringLiteral("YXQX")).toInt());
        // Cleared before a batch is sought: if none is in stock, the header shows the new drug
        // without the previous one's batch, quantity and amount.
        for (const char *column : {"SCPH", "SCRQ", "YXQZ", "SL", "DJ", "JE"})
            header.FieldByName(QLatin1String(column)).Clear();

        QString sql = QStringLiteral("select * from KC_KCDTB where BMBM=? and YPBM=? and KYSL>0");
        QVariantList params{owningDepartment, drugCode};
        if (!anyWarehouse) {
            sql += QStringLiteral(" and CKBM=?");
            params << FieldText(header, "CKBM");
        }
        // Rows without expiry last on both engines.
        sql += QStringLiteral(" order by case when YXQZ is null then 1 else 0 end, YXQZ, SCPH");
        // The first row is the batch that expires soonest, one of March before one of June; SCPH
        // decides between equal dates.
        QSqlQuery batch = connection.query(sql, params);
        if (!batch.next())
            return kNoAvailableStock;
        double cost = db::convert::toFloat(batch.value(QStringLiteral("CBJJ")));
        // A zero cost is replaced by the purchase price here only if negative stock is allowed,
        // whereas EnterSplitBatch replaces it under either setting.
        if (core::isZero(cost, 4) && StockRules::fromSettings().allowNegativeStock)
            cost = purchasePrice(connection, drugCode);
        takeBatch(engine, batch, anyWarehouse, cost);
        SetFieldIfDifferent(header, "SL", 1.0);
        SetFieldIfDifferent(header, "JE", cost);
    }
    return BuildSplitLines(engine) ? QString() : kNoSplitDefinition;
}

// Changes the batch of the drug already in the header and keeps the quantity. The batch need not
// have stock: a row is taken whatever its KYSL, and a number without a row is kept as typed, with
// empty dates and the purchase price.
QString EnterSplitBatch(DocumentEngine &engine, const QString &owningDepartment, const QString &batch, bool anyWarehouse)
{
    db::Dataset &header = engine.header();
    db::Connection &connection = engine.connection();
    {
        LineEventsPaused quiet(engine);
        const QString drug = FieldText(header, "YPBM");
        QString sql = QStringLiteral("select * from KC_KCDTB where BMBM=? and YPBM=? and SCPH=?");
        QVariantList params{owningDepartment, drug, batch};
        if (!anyWarehouse) {
            sql += QStringLiteral(" and CKBM=?");
            params << FieldText(header, "CKBM");
        }
        QSqlQuery row = connection.query(sql, params);
        double cost = 0;
        if (row.next()) {
            cost = db::convert::toFloat(row.value(QStringLiteral("CBJJ")));
            if (core::isZero(cost, 4))
                cost = purchasePrice(connection, drug);
            takeBatch(engine, row, anyWarehouse, cost);
        } else {
            cost = purchasePrice(connection, drug);
            SetFieldText(header, "SCPH", batch);
            header.FieldByName(QStringLiteral("SCRQ")).Clear();
            header.FieldByName(QStringLiteral("YXQZ")).Clear();
            SetFieldIfDifferent(header, "DJ", cost);
        }
        SetFieldIfDifferent(header, "JE", money(cost * FieldNumber(header, "SL")));
    }
    return BuildSplitLines(engine) ? QString() : kNoSplitDefinition;
}

// Gives an empty result until the document is open, audited and has lines. Otherwise it moves to
// the first line and reports that line's drug and batch beside the whole drug.
SplitSlipResults SplitResults(DocumentEngine &engine)
{
    if (!engine.isOpen() || !engine.audited() || engine.lines().IsEmpty())
        return {};
    engine.lines().First();
    return {FieldText(engine.header(), "YPBM"), FieldText(engine.lines(), "YPBM"), FieldText(engine.lines(), "SCPH")};
}

// Derives the header's JE from DJ and SL and then reworks the lines from the SPLIT_NUM and CBBL
// they already hold, without reading the definition again. It ends on the first line, which takes
// a rounding difference.
void RecalculateSplitLines(DocumentEngine &engine)
{
    db::Dataset &header = engine.header();
    db::Dataset &lines = engine.lines();
    {
        LineEventsPaused quiet(engine);
        SetFieldIfDifferent(header, "JE", money(FieldNumber(header, "DJ") * FieldNumber(header, "SL")));
        for (int row = lines.RecordCount(); row >= 1; --row) {
            lines.SetRecNo(row);
            lineFigures(lines, FieldNumber(header, "SL"), FieldNumber(header, "JE"));
            if (lines.State() != db::DatasetState::Browse)
                lines.Post();
        }
        lines.First();
    }
    BalanceSplitLines(engine);
}

// JE follows from the line's DJ. The header's amount stays fixed, so balancing puts the difference
// on this same line, which is still current.
void SplitLinePriceChanged(DocumentEngine &engine)
{
    db::Dataset &lines = engine.lines();
    {
        LineEventsPaused quiet(engine);
        SetFieldIfDifferent(lines, "JE", money(FieldNumber(lines, "DJ") * FieldNumber(lines, "SL")));
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
    }
    BalanceSplitLines(engine);
}

// Makes the lines add up to the header's amount by correcting the current line. Header 10.00 with
// shares 33.33, 33.33 and 33.34 gives 3.33 three times, 9.99 in sum; the difference is -1 cent, so
// the current line becomes 3.34. Its DJ is not recalculated. Nothing happens while line events are
// paused or when there are no lines.
void BalanceSplitLines(DocumentEngine &engine)
{
    db::Dataset &lines = engine.lines();
    if (!engine.lineEvents() || lines.IsEmpty())
        return;
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    // The summing moves the cursor, but the line to correct is the one that was current before it.
    const int current = lines.RecNo();
    // Summed in cents, so the difference is exact.
    qint64 cents = 0;
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        cents += qRound64(FieldNumber(lines, "JE") * 100);
    }
    lines.SetRecNo(current);
    const qint64 difference = cents - qRound64(FieldNumber(engine.header(), "JE") * 100);
    if (difference != 0) {
        LineEventsPaused quiet(engine);
        SetFieldIfDifferent(lines, "JE", money(FieldNumber(lines, "JE") - double(difference) / 100));
        lines.Post();
    }
}

// Stops at the first failed check, in the order of required fields, batch, quantity and lines. The
// header is posted last, so a refusal leaves an open edit open.
Outcome SplitHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    places << HeaderPlace{QStringLiteral("YPBM"), QString(), QStringLiteral("拆零药品")}
           << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel};
    const Outcome missing = RequireHeaderPlaces(header, places);
    if (!missing.done())
        return missing;
    if (isBatchKept(header) && FieldText(header, "SCPH").trimmed().isEmpty())
        return Outcome::refused(core::NotFilledYet(QStringLiteral("生产批号")), QStringLiteral("SCPH"));
    if (!(FieldNumber(header, "SL") > 0))
        return Outcome::refused(QStringLiteral("[拆零数量]不正确！"), QStringLiteral("SL"));
    if (engine.lines().IsEmpty())
        return Outcome::refused(QStringLiteral("还没有填写拆零药品明细呢！"));
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

QString SplitHooks::checkLine(DocumentEngine &, SaveMode)
{
    // The lines are built from the definition, never typed.
    return {};
}

QString SplitHooks::summarySource(DocumentEngine &engine) const
{
    return FieldText(engine.header(), "YPMC");
}

// Plans a lock for each stock row the posting touches: the whole drug's and one per loose line,
// both in the header's warehouse.
void SplitHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    const QString warehouseName = ColumnText(context.header(), "CKMC");
    plan.addStock(wholeKey(context), warehouseName);
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        plan.addStock(looseKey(context), warehouseName);
    }
}

// Posts the whole drug: an audit takes it out, a cancel puts it back. A box worth 20.00 leaves
// with JE 20.00 and the balanced lines bring in 20.00 together, so the value in stock is
// unchanged.
void SplitHooks::beginPosting(PostingContext &context)
{
    db::Dataset &h = context.header();
    StockPosting p;
    p.key = wholeKey(context);
    p.warehouseName = ColumnText(h, "CKMC");
    p.direction = context.auditing() ? StockDirection::Out : StockDirection::In;
    p.quantity = ColumnNumber(h, "SL");
    p.value = ColumnNumber(h, "JE");
    for (const char *column : {"SCRQ", "YXQX", "YXQZ"})
        p.created.insert(QLatin1String(column), h.FieldByName(QLatin1String(column)).Value());
    p.action = context.action();
    p.subject = QStringLiteral("拆零药品");
    context.stock().post(p);
}

// Mirrors beginPosting for the current loose line: in on an audit, out on a cancel, with the
// line's own quantity and amount.
void SplitHooks::postLine(PostingContext &context)
{
    db::Dataset &h = context.header();
    db::Dataset &line = context.lines();
    StockPosting p;
    p.key = looseKey(context);
    p.warehouseName = ColumnText(h, "CKMC");
    p.direction = context.auditing() ? StockDirection::In : StockDirection::Out;
    p.quantity = ColumnNumber(line, "SL");
    p.value = ColumnNumber(line, "JE");
    // Every loose line is posted, whatever its cost method: costMethod stays empty.
    p.copied.insert(QStringLiteral("RKRQ"), h.FieldByName(QStringLiteral("RQ")).Value());
    for (const char *column : {"SCRQ", "YXQX", "YXQZ", "HWBH"})
        p.copied.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    p.action = context.action();
    context.stock().post(p);
}

void RegisterSplitKind()
{
    // A local static is initialised on the first call alone, so calling the function again
    // registers nothing more.
    static const bool registered = [] {
        namespace HotKey = core::HotKey;
        DocumentKind k;
        DocumentWindowKind w;
        k.kind = kSplitKind;
        k.formClass = QStringLiteral("TFormKC_CLD");
        k.caption = QStringLiteral("拆零单");
        k.header = HeaderSection::DepartmentWarehouse;
        w.personPost = QStringLiteral("库管岗,销售岗");
        k.personLabel = QStringLiteral("拆零人");
        w.barcodeBox = false;
        w.stockDrugPicker = true;
        w.offerNewDrug = false;
        // The lines come from the split definition only, and a new document starts without one.
        k.generatedLines = true;
        w.newDocumentLine = false;
        // Two windows on one document never post it twice.
        k.stateRecheck = true;
        w.hotKeys.commands = {
            HotKey::FocusNumber,     HotKey::PrintFormatSetup, HotKey::PriorDocument, HotKey::NextDocument,
            HotKey::DrugPicture,     HotKey::FindDrug,         HotKey::CancelAudit,   HotKey::FocusDate,
            HotKey::FocusDepartment, HotKey::FocusPerson,      HotKey::FocusRemark,   HotKey::PickDrug,
            HotKey::PickBatch,       HotKey::Audit,            HotKey::FocusSplitDrug, HotKey::FocusSplitBatch,
            HotKey::FocusSplitQuantity,
        };
        k.hooks = [] { return std::make_unique<SplitHooks>(); };
        RegisterDocumentKind(k, w);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
