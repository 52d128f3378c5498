/*
 * Turns the value left on stock rows without quantity into document lines, and posts those amounts
 * against the same rows. Generation replaces the lines and sets the header total ZJE. On posting,
 * declareLocks names the stock row of each line and postLine then moves its value, out for an
 * audit and in for a cancel. Both take their key from keyOf, so the row locked is the row posted.
 * CostAdjustmentKind connects these hooks to the window settings, which shut out manual drug
 * entry.
 */
#include "inventory/assembly/cost_adjustment.h"
#include "inventory/frame/kinds.h"

#include "core/figures/numeric.h"
#include "core/forms/hotkeys.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::inventory {

using namespace lumora::documents;

namespace {

// Uses the same four columns that identify a row in the generating query, so a line leads back to
// the row it came from.
StockKey keyOf(const db::Dataset &header, const db::Dataset &line, const QString &department)
{
    return {department, ColumnText(header, "CKBM"), ColumnText(line, "YPBM"), ColumnText(line, "SCPH")};
}

} // namespace

void GenerateCostAdjustmentLines(DocumentEngine &engine, const QString &department)
{
    db::Dataset &header = engine.header();
    db::Dataset &lines = engine.lines();
    // The caller's setting is restored at the end, so a caller that had events off keeps them off.
    const bool events = engine.lineEvents();
    engine.setLineEvents(false);
    // Old lines go even when no warehouse is chosen; the document then ends up empty with ZJE 0.
    while (!lines.IsEmpty()) {
        lines.Last();
        lines.Delete();
    }
    double total = 0;
    const QString warehouse = ColumnText(header, "CKBM");
    if (!warehouse.isEmpty()) {
        // A row with quantity 0 and value -0.03 gives a line with JE -0.03; a row with quantity 5
        // is passed over whatever its value.
        QSqlQuery rows = engine.connection().query(
            QStringLiteral("select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,K.SCPH,K.SCRQ,K.YXQZ,Y.JLDW,K.KCJE"
                           " from BM_YP Y,KC_KCDTB K where Y.BM=K.YPBM and K.BMBM=? and K.CKBM=?"
                           " and K.KCSL=0 and K.KCJE<>0 order by Y.LB,Y.BM,K.SCPH"),
            {department, warehouse});
        // Matched to the select list by position: the twelfth column, KCJE, goes into JE and is
        // read again as index 11 for the total. A change to the list must be carried through here,
        // to the loop bound and to that index.
        const char *columns[] = {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "SCPH", "SCRQ", "YXQZ", "JLDW", "JE"};
        const bool fill = engine.beginLineFill();
        while (rows.next()) {
            lines.Append();
            engine.numberNewLine(100);
            for (int i = 0; i < 12; ++i)
                lines.FieldByName(QLatin1String(columns[i])).SetValue(rows.value(i));
            lines.Post();
            total += db::convert::toFloat(rows.value(11));
        }
        // The fill is ended only if beginLineFill reported true above.
        if (fill)
            engine.endLineFill();
    }
    if (!lines.IsEmpty())
        lines.First();
    header.FieldByName(QStringLiteral("ZJE")).SetValue(core::RoundMoney(QStringLiteral("总金额"), total));
    engine.setLineEvents(events);
}

Outcome CostAdjustmentHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    places << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel};
    const Outcome missing = RequireHeaderPlaces(header, places);
    if (!missing.done())
        return missing;
    db::Dataset &lines = engine.lines();
    // A line still being edited is posted first, so that it counts in the test for emptiness.
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    if (lines.IsEmpty())
        return Outcome::refused(QStringLiteral("还没有填药品明细呢！"));
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

QString CostAdjustmentHooks::checkLine(DocumentEngine &, SaveMode)
{
    // Generated lines are taken as they are.
    return {};
}

void CostAdjustmentHooks::declareLocks(PostingContext &context)
{
    // Moves the cursor through the lines, counting from 1, and leaves it on the last one.
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        context.locks().addStock(keyOf(context.header(), lines, context.owningDepartment()));
    }
}

void CostAdjustmentHooks::postLine(PostingContext &context)
{
    StockPosting p;
    p.key = keyOf(context.header(), context.lines(), context.owningDepartment());
    // The audit takes the generated amount off the value, the cancel puts it back.
    p.direction = context.auditing() ? StockDirection::Out : StockDirection::In;
    p.value = ColumnNumber(context.lines(), "JE");
    // Only value moves, no quantity. For a row left at -0.03, taking off -0.03 brings it to 0.
    p.valueOnly = true;
    p.action = context.action();
    context.stock().post(p);
}

DocumentKind CostAdjustmentKind(documents::DocumentWindowKind &w)
{
    DocumentKind k = InventoryKindRow(kCostAdjustmentKind, "TFormKC_TZD", "库存成本差额调整单", false, w);
    // Its lines are generated: no drug entry at all, and none added or removed by hand.
    w.barcodeBox = false;
    k.generatedLines = true;
    w.newDocumentLine = false;
    // A command that is not in the list is simply passed over by removeAll.
    for (const int command : {core::HotKey::FocusBarcode, core::HotKey::FocusDrugColumn, core::HotKey::PickDrug,
                              core::HotKey::PickBatch})
        w.hotKeys.commands.removeAll(command);
    k.hooks = [] { return std::make_unique<CostAdjustmentHooks>(); };
    return k;
}

} // namespace lumora::inventory
