/*
 * Fills a stocktaking document from the book stock or from the count preparation sheet,
 * recalculates its lines as counts come in, and supplies the checks, totals and stock posting of
 * this document kind. On a line ZMSL is the book, SPSL the count, SL the count minus the book, JE
 * the price DJ times SL, and FLAG T marks the line as selected. Both generators replace the
 * existing lines; later counts pass through recordCount, which reads the stock row again before it
 * takes the difference. Selection decides what is totalled and what the saves other than the plain
 * one keep. Approval posts SL and JE with their signs, and a cancel takes the same figures out
 * again.
 */
#include "inventory/stocktaking/stocktaking.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/typed_lookups.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "inventory/frame/kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace lumora::inventory {

using namespace lumora::documents;

namespace {

// Nulls sort last on both engines.
const QString kExpiryOrder = QStringLiteral("case when K.YXQZ is null then 1 else 0 end,K.YXQZ,K.SCPH");

double money(double value)
{
    return core::RoundMoney(QStringLiteral("盈亏金额"), value);
}

// Compares at the configured quantity decimals but never at fewer than two: with a setting of 0,
// 1.5 and 1 still count as different.
bool sameQuantity(double a, double b)
{
    return core::isZero(a - b, std::max(core::Settings().QtyDecimals, 2));
}

// Only T selects, in either case and with blanks around it ignored; any other text leaves the line
// unselected.
bool selected(const QVariant &flag)
{
    return db::convert::toText(flag).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

void removeLines(db::Dataset &lines)
{
    // A line still in edit is posted before the deleting starts. Taking the last line each time
    // means that no remaining line changes its position.
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    while (!lines.IsEmpty()) {
        lines.Last();
        lines.Delete();
    }
}

// Writes without comparing first, which suits the freshly appended lines of the two generators;
// changes to existing lines use SetFieldIfDifferent.
void set(db::Dataset &lines, const char *column, const QVariant &value)
{
    lines.FieldByName(QLatin1String(column)).SetValue(value);
}

// The stock row of a line, read as it stands now.
struct RowFigures
{
    bool found = false;
    // These stay 0 when no stock row matches, so a batch without a row is treated as having a book
    // of 0.
    double kcsl = 0, kcje = 0, cbjj = 0;
};

// Prepares the stock query once and runs it for line after line, as ZeroAllCounts does over a
// whole document. It keeps a reference to the place, which therefore has to outlive the reader.
class StockRowReader
{
public:
    StockRowReader(db::Connection &connection, const CountPlace &place)
        : m_place(place),
          m_read(connection, QStringLiteral("select KCSL,KCJE,CBJJ from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?"))
    {
    }

    RowFigures read(const QString &drug, const QString &batch)
    {
        // A null QString would be bound as NULL, and in SQL a comparison with NULL is never true,
        // so a line without a batch could not find its row.
        m_read.exec({m_place.department, m_place.warehouse, drug, batch.isNull() ? QString::fromLatin1("") : batch});
        QSqlQuery &q = m_read.result();
        RowFigures out;
        if (q.next())
            out = {true, db::convert::toFloat(q.value(0)), db::convert::toFloat(q.value(1)),
                   db::convert::toFloat(q.value(2))};
        // Releases the result so that the statement can be run again for the next line.
        q.finish();
        return out;
    }

private:
    const CountPlace &m_place;
    db::PreparedStatement m_read;
};

// The current line against its row now: the book, the stock value and, under the cost price, DJ;
// then the difference.
void recordCount(db::Dataset &lines, StockRowReader &reader, const CountPlace &place)
{
    // The figures are those of this moment, not of the generation. A line made with a book of 10
    // whose stock is now 8 and whose count is 9 gets a difference of 1, not -1.
    const RowFigures row = reader.read(FieldText(lines, "YPBM"), FieldText(lines, "SCPH"));
    SetFieldIfDifferent(lines, "ZMSL", row.kcsl);
    SetFieldIfDifferent(lines, "KCJE", row.kcje);
    // Under any other price column DJ keeps the price it already has.
    if (place.priceColumn == QLatin1String("CBJJ"))
        SetFieldIfDifferent(lines, "DJ", row.cbjj);
    // Recording a count also selects the line, even when the count equals the book.
    SetFieldText(lines, "FLAG", QStringLiteral("T"));
    const double difference = FieldNumber(lines, "SPSL") - row.kcsl;
    SetFieldIfDifferent(lines, "SL", difference);
    // Comes after DJ, which may just have changed. A price of 2.50 and a difference of -3 give
    // -7.50 before rounding.
    SetFieldIfDifferent(lines, "JE", money(FieldNumber(lines, "DJ") * difference));
}

// A batch of a counted drug.
struct CountBatch
{
    // Kept as variants so that a missing date reaches the line as null and not as some converted
    // value.
    QVariant batch, produced, expires, location;
    double kcsl = 0, kcje = 0, cbjj = 0;
};

} // namespace

QString StocktakingPriceColumn(db::Connection &connection)
{
    // The setting holds the caption of a price kind, not a column name, so it is translated before
    // it can be compared with CBJJ as CountLinePrice does.
    const QString caption = connection.scalar(QStringLiteral("select DJ_PDD from GG_XTBL")).toString().trimmed();
    return core::GetPriceKindColumn(caption, QStringLiteral("CBJJ"));
}

double CountLinePrice(db::Connection &, const CountPlace &place, const QString &drug, const QString &, double rowCost)
{
    // Under CBJJ the price is the cost the caller read from the batch's own stock row, so batches
    // of one drug can differ. Under another column the department's price holds for all batches of
    // the drug.
    if (place.priceColumn == QLatin1String("CBJJ"))
        return rowCost;
    return core::GetDepartmentPrice(place.department, drug, place.priceColumn, 0);
}

// Makes one line for each matching stock row and returns how many were made. Earlier lines are
// removed even if nothing matches.
int GenerateFromBookStock(DocumentEngine &engine, const CountPlace &place, const BookStockFilter &filter)
{
    db::Dataset &lines = engine.lines();
    db::Connection &connection = engine.connection();
    // Held until the function returns, so that the writes below do not set off the line events.
    LineEventsPaused quiet(engine);
    removeLines(lines);

    QString sql = QStringLiteral(
        "select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,K.SCPH,K.SCRQ,Y.YXQX,K.YXQZ,Y.JLDW,K.CBJJ,K.KCSL,K.KCJE,"
        "K.HWBH,Y.CB_FLAG,Y.HWBH from BM_YP Y,KC_KCDTB K where Y.BM=K.YPBM and K.BMBM=? and K.CKBM=?");
    // The placeholders are filled by position, so each condition added below must append its
    // values at the same step as its text.
    QVariantList params{place.department, place.warehouse};
    if (!filter.withNonPositive)
        sql += QStringLiteral(" and K.KCSL>0");
    if (!filter.locationPrefix.trimmed().isEmpty()) {
        const core::SqlCondition location =
            core::TypedPrefixCondition(connection.dialect(), QStringLiteral("K.HWBH"), filter.locationPrefix.trimmed());
        sql += QStringLiteral(" and ") + location.sql;
        params += location.params;
    }
    // An empty category and % both mean no restriction. Anything else is matched as a prefix, so
    // 01 also takes in 0102.
    if (!filter.category.isEmpty() && filter.category != QLatin1String("%")) {
        sql += QStringLiteral(" and ") + connection.dialect().likeTest(QStringLiteral("Y.LB"));
        params << db::LikePrefix(filter.category);
    }
    // Within a drug the batches run from the earliest expiry to the latest, those without a date
    // at the end.
    sql += QStringLiteral(" order by Y.LB,Y.BM,") + kExpiryOrder;

    // The names follow the first twelve selected columns in order, so the query and this array
    // have to change together. The later columns are read by number; HWBH occurs twice, as 15 from
    // the stock row and 17 from the drug.
    const char *columns[] = {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "SCPH", "SCRQ", "YXQX", "YXQZ", "JLDW"};
    int made = 0;
    LineFillNumbering fill(engine);
    QSqlQuery rows = connection.query(sql, params);
    while (rows.next()) {
        lines.Append();
        engine.numberNewLine(100);
        for (int i = 0; i < 12; ++i)
            set(lines, columns[i], rows.value(i));
        const QString drug = db::convert::toText(rows.value(0));
        const QString batch = db::convert::toText(rows.value(7));
        // Book and count both start at this quantity and FLAG at F. Until a count is entered the
        // line shows no deviation, is left out of the totals, and is dropped by the saves that
        // keep selected lines only.
        const double kcsl = db::convert::toFloat(rows.value(13));
        set(lines, "DJ", CountLinePrice(connection, place, drug, batch, db::convert::toFloat(rows.value(12))));
        set(lines, "ZMSL", kcsl);
        set(lines, "SPSL", kcsl);
        set(lines, "KCJE", rows.value(14));
        set(lines, "CB", rows.value(16));
        set(lines, "FLAG", QStringLiteral("F"));
        // The location on the stock row comes first; only when it is blank is GetGoodsLocation
        // asked, with the drug's own location as one of its inputs.
        QString location = db::convert::toText(rows.value(15)).trimmed();
        if (location.isEmpty())
            location = core::GetGoodsLocation(place.department, place.warehouse, drug, batch,
                                              db::convert::toText(rows.value(17)), 2);
        set(lines, "HWBH", location);
        lines.Post();
        ++made;
    }
    if (!lines.IsEmpty())
        lines.First();
    return made;
}

// Compares each sheet row with the drug's book summed over its batches, and writes lines only for
// drugs that differ. The counted total is then divided among the batches by the method in CB.
// Returns whether any drug differed.
bool GenerateFromCountSheet(DocumentEngine &engine, const CountPlace &place)
{
    db::Dataset &lines = engine.lines();
    db::Connection &connection = engine.connection();
    LineEventsPaused quiet(engine);
    removeLines(lines);

    // Prepared once and run for each sheet row. The order matters for the division below: the
    // front of the list is the earliest expiry, the back the latest or a batch without a date.
    // Batches with a book of 0 are left out.
    db::PreparedStatement batches(
        connection, QStringLiteral("select K.SCPH,K.SCRQ,K.YXQZ,K.HWBH,K.KCSL,K.KCJE,K.CBJJ from KC_KCDTB K"
                                   " where K.BMBM=? and K.CKBM=? and K.YPBM=? and K.KCSL<>0 order by ")
                        + kExpiryOrder);
    QSqlQuery sheet = connection.query(
        QStringLiteral("select YPBM,YPTM,YPMC,YPGG,JXMC,CDMC,SCCJ,YXQX,JLDW,CB,HWBH,SPSL,ZMSL from PDD_FB"
                       " where CKBM=? order by NB"),
        {place.warehouse});
    const char *described[] = {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "YXQX", "JLDW", "CB"};
    bool differed = false;
    LineFillNumbering fill(engine);
    std::vector<CountBatch> rows;
    while (sheet.next()) {
        const QString drug = db::convert::toText(sheet.value(0));
        batches.exec({place.department, place.warehouse, drug});
        rows.clear();
        double book = 0;
        for (QSqlQuery &b = batches.result(); b.next();) {
            rows.push_back(CountBatch{b.value(0), b.value(1), b.value(2), b.value(3), db::convert::toFloat(b.value(4)),
                                      db::convert::toFloat(b.value(5)), db::convert::toFloat(b.value(6))});
            book += rows.back().kcsl;
        }
        batches.result().finish();
        // What the book did since the count was recorded moved the shelf too.
        double counted = db::convert::toFloat(sheet.value(11));
        // With a sheet book of 100, a count of 98 and a book of 90 now, the count becomes 98 + 90
        // - 100 = 88, still 2 short. Without a recorded book the count is taken as entered.
        if (!sheet.value(12).isNull())
            counted += book - db::convert::toFloat(sheet.value(12));
        // A drug that agrees gets no line, so a sheet without deviations leaves the document empty
        // and the result false.
        if (sameQuantity(book, counted))
            continue;
        differed = true;

        const QString method = db::convert::toText(sheet.value(9)).trimmed().toUpper();
        const QVariant sheetLocation = sheet.value(10);
        // Writes one line of the current drug. A null batch means there is no stock row to refer
        // to: the line gets no batch or book figures, and its whole count is the difference.
        auto append = [&](const CountBatch *batch, double count) {
            lines.Append();
            engine.numberNewLine(100);
            for (int i = 0; i < 10; ++i)
                set(lines, described[i], sheet.value(i));
            set(lines, "FLAG", QStringLiteral("T"));
            // The batch's own location is used when it has one, otherwise that of the sheet row.
            const bool located = batch && !db::convert::toText(batch->location).trimmed().isEmpty();
            set(lines, "HWBH", located ? batch->location : sheetLocation);
            // Without a batch there is no row cost to pass, so under CBJJ the price and the amount
            // become 0.
            const double price = CountLinePrice(connection, place, drug, {}, batch ? batch->cbjj : 0);
            set(lines, "DJ", price);
            if (batch) {
                // The batch is the line's key to its row on every method; only batch-kept and
                // uncosted lines carry its dates.
                set(lines, "SCPH", batch->batch);
                if (method != QLatin1String("M")) {
                    set(lines, "SCRQ", batch->produced);
                    set(lines, "YXQZ", batch->expires);
                }
                set(lines, "ZMSL", batch->kcsl);
                set(lines, "KCJE", batch->kcje);
            }
            const double difference = count - (batch ? batch->kcsl : 0);
            set(lines, "SPSL", count);
            set(lines, "SL", difference);
            set(lines, "JE", money(price * difference));
            lines.Post();
        };
        // No batch has stock, yet the count differs from 0, so the drug gets a single line without
        // a batch.
        if (rows.empty()) {
            append(nullptr, counted);
            continue;
        }
        std::vector<double> counts(rows.size(), 0.0);
        if (method == QLatin1String("M")) {
            // Method M puts the whole count on the first batch and leaves the others at 0. Batches
            // of 4 and 6 with a count of 9 give 9 and 0, differences of +5 and -6, together the -1
            // of the drug.
            counts.front() = counted;
        } else if (method == QLatin1String("N")) {
            // Method N shares nothing out: each batch keeps its book as its count and gets a
            // difference of 0, although the drug as a whole differs.
            for (size_t i = 0; i < rows.size(); ++i)
                counts[i] = rows[i].kcsl;
        } else {
            // From the latest expiry backwards, each batch up to its book; the shortfall empties
            // the earlier ones, an overage goes on the latest.
            double left = counted;
            // Books of 10, 5 and 8 with a count of 15 give 2, 5 and 8; with a count of 25 they
            // give 10, 5 and 8, and the remaining 2 go on the last. The index is unsigned, so it
            // is tested before it is lowered; a test for i >= 0 would always hold.
            for (size_t i = rows.size(); i-- > 0;) {
                // The inner max treats a negative book as 0, and the outer one keeps a share from
                // going below 0 when the count itself is negative.
                const double take = std::max(0.0, std::min(std::max(rows[i].kcsl, 0.0), left));
                counts[i] = take;
                left -= take;
            }
            // Tiny remainders of the subtraction are ignored. A negative count leaves a negative
            // rest, which also goes on the last batch, so the shares still add up to the count.
            if (!core::isZero(left, 6))
                counts.back() += left;
        }
        // Batches whose share equals their book get a line too, so the lines of a drug show its
        // full book.
        for (size_t i = 0; i < rows.size(); ++i)
            append(&rows[i], counts[i]);
    }
    if (!lines.IsEmpty())
        lines.First();
    return differed;
}

// Recalculates the current line from the SPSL it already holds, and leaves the line unposted.
void CountEntered(DocumentEngine &engine, const CountPlace &place)
{
    db::Dataset &lines = engine.lines();
    LineEventsPaused quiet(engine);
    StockRowReader reader(engine.connection(), place);
    recordCount(lines, reader, place);
}

void EnterCount(DocumentEngine &engine, const CountPlace &place, double counted)
{
    {
        // This pause covers only the write and ends with the block; CountEntered takes one of its
        // own.
        LineEventsPaused quiet(engine);
        SetFieldIfDifferent(engine.lines(), "SPSL", counted);
    }
    CountEntered(engine, place);
}

void CountPriceChanged(DocumentEngine &engine)
{
    db::Dataset &lines = engine.lines();
    LineEventsPaused quiet(engine);
    // Only the amount follows a new price. The difference stays, and the stock row is not read
    // again.
    SetFieldIfDifferent(lines, "JE", money(FieldNumber(lines, "DJ") * FieldNumber(lines, "SL")));
}

void SelectAllCounts(DocumentEngine &engine, bool on)
{
    db::Dataset &lines = engine.lines();
    LineEventsPaused quiet(engine);
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    const QString flag = on ? QStringLiteral("T") : QStringLiteral("F");
    // Each line is posted before the next one is visited, and the walk ends with the first line
    // current.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        SetFieldText(lines, "FLAG", flag);
        lines.Post();
    }
}

void ZeroAllCounts(DocumentEngine &engine, const CountPlace &place)
{
    db::Dataset &lines = engine.lines();
    LineEventsPaused quiet(engine);
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    StockRowReader reader(engine.connection(), place);
    // Recording a 0 makes the present book the shortage: a line with a book of 7 and a price of 2
    // gets SL -7, JE -14 and FLAG T. Selections made before are therefore replaced by all lines.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        SetFieldIfDifferent(lines, "SPSL", 0.0);
        recordCount(lines, reader, place);
        lines.Post();
    }
}

// A closed dataset or a missing column gives totals of 0. The amounts keep their signs, so
// surpluses and shortages offset each other.
CountTotals SumSelectedCounts(const db::Dataset &lines)
{
    CountTotals t;
    if (!lines.Active())
        return t;
    const db::Field *flag = lines.FindField(QStringLiteral("FLAG"));
    const db::Field *sl = lines.FindField(QStringLiteral("SL"));
    const db::Field *je = lines.FindField(QStringLiteral("JE"));
    if (!flag || !sl || !je)
        return t;
    // Reads by row index from 0 and does not move the current line, unlike the SetRecNo loops,
    // which count from 1.
    for (int row = 0; row < lines.RecordCount(); ++row) {
        if (!selected(lines.ValueAt(row, *flag)))
            continue;
        t.quantity += db::convert::toFloat(lines.ValueAt(row, *sl));
        t.amount += db::convert::toFloat(lines.ValueAt(row, *je));
    }
    return t;
}

// ---- the kind's rules ---------------------------------------------------------------------------

Outcome StocktakingHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    // The person is added to the kind's own places so that a single call checks them all. A
    // refusal returns before the header is posted.
    places << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel};
    const Outcome missing = RequireHeaderPlaces(header, places);
    if (!missing.done())
        return missing;
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

bool StocktakingHooks::prepareLines(DocumentEngine &engine, SaveMode mode, QString *refusal)
{
    db::Dataset &lines = engine.lines();
    if (lines.State() != db::DatasetState::Browse && !lines.Post())
        return false;
    if (mode == SaveMode::Button) {
        // A count is saved as it stands, half entered or not yet generated: every line is kept,
        // unselected and drug-less ones too, and only numbered.
        refusal->clear();
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            // Written only where the number changes, so lines already in order are not touched.
            SetFieldIfDifferent(lines, "NB", row);
        }
        // The line renumbered last can still be in edit when the loop ends.
        return lines.State() == db::DatasetState::Browse || lines.Post();
    }
    // Only selected lines are kept by the saves that print, export or approve.
    if (!engine.audited())
        for (int row = lines.RecordCount(); row >= 1; --row) {
            lines.SetRecNo(row);
            if (!selected(FieldText(lines, "FLAG")))
                lines.Delete();
        }
    return DocumentHooks::prepareLines(engine, mode, refusal);
}

QString StocktakingHooks::checkLine(DocumentEngine &engine, SaveMode mode)
{
    // The plain save accepts unfinished lines, so the batch number is demanded only by the other
    // saves, and only where CB is A.
    if (mode == SaveMode::Button)
        return {};
    db::Dataset &lines = engine.lines();
    if (FieldText(lines, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0
        && FieldText(lines, "SCPH").trimmed().isEmpty())
        return core::LineNotFilled(QStringLiteral("生产批号"));
    return {};
}

void StocktakingHooks::applyTotals(DocumentEngine &engine)
{
    // The header carries net figures of the selected lines: differences of +5 and -6 give a ZSL of
    // -1.
    const CountTotals t = SumSelectedCounts(engine.lines());
    db::Dataset &header = engine.header();
    SetFieldIfDifferent(header, "ZSL", core::RoundMoney(QStringLiteral("总数量"), t.quantity));
    SetFieldIfDifferent(header, "ZJE", core::RoundMoney(QStringLiteral("总金额"), t.amount));
    if (header.State() != db::DatasetState::Browse)
        header.Post();
}

QString StocktakingHooks::cancelRefusal(const DocumentKind &kind, const db::Dataset &header, const PostingInput &input)
{
    // A header with ZT 1 is refused here, before the general rules are asked.
    if (FieldText(header, "ZT").trimmed() == QLatin1String("1"))
        return kCountInProgress;
    return DocumentHooks::cancelRefusal(kind, header, input);
}

void StocktakingHooks::declareLocks(PostingContext &context)
{
    // Locks the same department, warehouse, drug and batch that postLine posts to, so a change to
    // one key has to be made in the other as well.
    db::Dataset &lines = context.lines();
    const QString warehouse = ColumnText(context.header(), "CKBM");
    const QString warehouseName = ColumnText(context.header(), "CKMC");
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        context.locks().addStock({context.owningDepartment(), warehouse, ColumnText(lines, "YPBM"), ColumnText(lines, "SCPH")},
                                 warehouseName);
    }
}

void StocktakingHooks::postLine(PostingContext &context)
{
    db::Dataset &h = context.header();
    db::Dataset &line = context.lines();
    StockPosting p;
    p.key = {context.owningDepartment(), ColumnText(h, "CKBM"), ColumnText(line, "YPBM"), ColumnText(line, "SCPH")};
    p.warehouseName = ColumnText(h, "CKMC");
    // The signed difference goes in on approval and out on the cancel; every cost method posts,
    // so costMethod stays empty.
    p.direction = context.auditing() ? StockDirection::In : StockDirection::Out;
    // A shortage of 3 is -3 here. Put in on approval it lowers the stock by 3, and taken out on
    // the cancel it raises it by 3 again.
    p.quantity = ColumnNumber(line, "SL");
    p.value = ColumnNumber(line, "JE");
    for (const char *column : {"SCRQ", "YXQX", "YXQZ", "HWBH"})
        p.copied.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    p.action = context.action();
    // Only an approval that asks for verification passes on ZMSL, the book the line's difference
    // was worked out against; a cancel never does.
    if (context.auditing() && context.input().part<StocktakingPostingInput>().verify)
        p.expectedQuantity = ColumnNumber(line, "ZMSL");
    context.stock().post(p);
}

DocumentKind StocktakingKind(documents::DocumentWindowKind &w)
{
    DocumentKind k = InventoryKindRow(kStocktakingKind, "TFormKC_PDD", "盘点单", false, w);
    // No barcode box: hot key 301 has nothing to focus.
    w.barcodeBox = false;
    w.hotKeys.commands.removeAll(core::HotKey::FocusBarcode);
    // Its lines come from generation or entry: a new count starts without one.
    w.newDocumentLine = false;
    w.departmentsWithoutClinics = true;
    // As a new count has no line to start with, the kind brings its own text for a document
    // without lines.
    k.noLinesRefusal = kNoCountedLines;
    w.iniSection = QStringLiteral("PDD");
    // A factory rather than an object: each call makes new hooks, which the caller then owns.
    k.hooks = [] { return std::make_unique<StocktakingHooks>(); };
    return k;
}

} // namespace lumora::inventory
