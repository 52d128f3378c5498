/*
 * Books a store's audited documents into the head-office database in one transaction, each
 * document at most once. The source is read into memory, then each header is inserted on its key;
 * one already present is compared and left out of the booking. For new headers the stock,
 * settlement and amortisation moves are planned and their locks taken before balances, stock and
 * lines are written. New partners and cards come last. A Step updated along the way tells
 * ApplyStoreDocuments which part a database error belongs to.
 */
#include "exchange/store_posting.h"

#include "core/figures/balances.h"
#include "core/figures/rounding.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "exchange/rows.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "schema/catalog.h"
#include "settlement/open_items.h"
#include "settlement/prepaid_expense.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QVariantMap>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace lumora::exchange {

using documents::LockPlan;
using documents::LockRank;
using documents::StockDirection;
using documents::StockKey;
using documents::StockPosting;
using settlement::OpenItemSource;
using settlement::SettlingKind;

namespace {

QString text(const Row &row, const char *column) { return db::convert::toText(row.value(QLatin1String(column))); }
double number(const Row &row, const char *column) { return db::convert::toFloat(row.value(QLatin1String(column))); }

// Outer blanks are ignored, so "A1" and "A1 " count as the same and padding alone does not make a
// repeat look changed.
bool sameText(const QVariant &a, const QVariant &b)
{
    return db::convert::toText(a).trimmed() == db::convert::toText(b).trimmed();
}

bool sameDate(const QVariant &a, const QVariant &b)
{
    // Null and empty text both mean no date here. Two missing dates are equal, a missing one
    // against a real one is not, and the conversion below is reached only when both sides hold
    // something.
    if (a.isNull() || b.isNull() || db::convert::toText(a).isEmpty() || db::convert::toText(b).isEmpty())
        return db::convert::toText(a).isEmpty() == db::convert::toText(b).isEmpty();
    return db::convert::toDateTime(a) == db::convert::toDateTime(b);
}

bool sameNumber(const QVariant &a, const QVariant &b)
{
    // The difference is tested at four decimals, the scale this code rounds amounts to, so
    // floating-point noise does not count as a change.
    return core::isZero(db::convert::toFloat(a) - db::convert::toFloat(b), 4);
}

// What makes a repeat "the same document": partner, departments, date, state and totals; not
// the settled amounts the head office's own bookings move.
const QStringList &comparedColumns()
{
    // One list serves all document kinds; applyStoreDocuments keeps the columns the header shares
    // with the target. EJS and WJS must stay out, because rewriteSettlement can make the stored
    // values differ from the received ones from the start.
    static const QStringList columns{QStringLiteral("DWBM"), QStringLiteral("BMBM"), QStringLiteral("DCBMBM"),
                                     QStringLiteral("DRBMBM"), QStringLiteral("RQ"),  QStringLiteral("SH"),
                                     QStringLiteral("YJS"),  QStringLiteral("XJS"),  QStringLiteral("ZJE"),
                                     QStringLiteral("JE"),   QStringLiteral("HJ"),   QStringLiteral("SL")};
    return columns;
}

bool sameValue(const schema::Table &table, const QString &column, const QVariant &a, const QVariant &b)
{
    // A column the declaration does not know has no type to compare by and counts as equal.
    const schema::Column *c = table.column(column);
    if (!c)
        return true;
    // The declared type decides, not the type of the variants, since two databases may return the
    // same value in different forms.
    switch (c->type) {
    case schema::ColumnType::DateTime:
        return sameDate(a, b);
    case schema::ColumnType::Numeric:
    case schema::ColumnType::Int:
    case schema::ColumnType::Float:
        return sameNumber(a, b);
    default:
        return sameText(a, b);
    }
}

// The department that owns a document's number.
QString departmentColumn(const QString &table)
{
    // A DBD_ZB header names two departments. DCBMBM is the one planBookings takes the stock out
    // of.
    return table == QLatin1String("DBD_ZB") ? QStringLiteral("DCBMBM") : QStringLiteral("BMBM");
}

// The settled state the head office keeps for a copied header, from the header as received.
void rewriteSettlement(const QString &table, Row &header)
{
    // A header that lacks one of the three columns is stored as received.
    if (!header.contains(QStringLiteral("DWBM")) || !header.contains(QStringLiteral("EJS"))
        || !header.contains(QStringLiteral("WJS")))
        return;
    const double yjs = number(header, "YJS"), xjs = number(header, "XJS"), zje = number(header, "ZJE");
    std::optional<std::pair<double, double>> state;
    // These start with what was settled on the document itself: YJS 100 and XJS 30 give EJS 30 and
    // WJS 70. What later settling documents paid is left out, because postSettled adds it when
    // they are booked; keeping the store's figure would count it twice. Orders and advances start
    // with nothing settled and the full amount open.
    if (table == QLatin1String("RKD_ZB") || table == QLatin1String("THD_ZB") || table == QLatin1String("XSD_ZB")
        || table == QLatin1String("XTD_ZB"))
        state = {xjs, yjs - xjs};
    else if (table == QLatin1String("DHD_ZB") || table == QLatin1String("XDD_ZB"))
        state = {0, yjs};
    else if ((table == QLatin1String("SKD_ZB") || table == QLatin1String("FKD_ZB"))
             && db::convert::toBoolean(header.value(QStringLiteral("BJ"))))
        state = {0, zje};
    else if ((table == QLatin1String("SRD_ZB") || table == QLatin1String("ZCD_ZB"))
             && !text(header, "DWBM").trimmed().isEmpty())
        state = {xjs, zje - xjs};
    // Kinds without a rule above keep the EJS and WJS they came with.
    if (!state)
        return;
    header.insert(QStringLiteral("EJS"), core::roundHalfAway(state->first, 4));
    header.insert(QStringLiteral("WJS"), core::roundHalfAway(state->second, 4));
}

// One settled item a received settlement line names.
struct Settled
{
    // Either this or openingKind is filled, not both. postSettled picks its branch by whether this
    // one is empty.
    QString table;       // the settled header ("XSD_ZB"); empty for an opening partner line
    QString openingKind; // KXLX of the opening line
    QString number;      // DJID
    QString partner;     // the settling document's partner
    double amount = 0;   // XJS
};

// A charge against a prepaid item, taken from one TXD_ZB line. The key is the item's document
// number with three account codes from the same line.
struct Amortised
{
    settlement::PrepaidItemKey key;
    double amount = 0; // XTX
};

// A document keeps its header twice. Comparisons and bookings read `header`, while the claiming
// insert writes `copy`, so a change to the stored settlement state does not leak into the amounts
// booked.
struct Document
{
    const schema::Table *table = nullptr;
    Row header;   // as received
    Row copy;     // as written: the settled state rewritten
    QList<Row> lines;
    QList<Row> settlement;
    // The bookings planned for a document the target lacked, in the order they run.
    QList<StockPosting> stock;
    QList<Settled> settled;
    QList<Amortised> amortised;
};

struct Source
{
    // The table pointers refer to the schema catalogue and are not owned.
    const schema::Table *header = nullptr;
    const schema::Table *lines = nullptr;      // prefix + "MX", when it travels
    const schema::Table *settlement = nullptr; // prefix + "JS", when it travels
    QStringList headerColumns, lineColumns, settlementColumns;
    QList<Document> documents;
    // The number of documents the target lacked, set once the headers have been claimed.
    int booked = 0;
};

// "XSD_ZB" gives "XSD_", to which MX or JS is appended. A name without an underscore gives an
// empty prefix, since indexOf returns -1.
QString prefixOf(const QString &table) { return table.left(table.indexOf(QLatin1Char('_')) + 1); }

// The item kinds (and the settled tables) a settling document's line may name.
QList<OpenItemSource> allowedSources(const QString &table, const Row &header, const Row &line)
{
    if (table == QLatin1String("SKD_ZB"))
        return settlement::OpenItemSources(SettlingKind::Receipt);
    if (table == QLatin1String("FKD_ZB"))
        return settlement::OpenItemSources(SettlingKind::Payment);
    if (table == QLatin1String("HXD_ZB")) {
        // POS 1 means the first grid; any other value is read as the second.
        const int grid = int(db::convert::toInteger(line.value(QStringLiteral("POS")))) == 1 ? 1 : 2;
        return settlement::OpenItemSources(SettlingKind::WriteOff, grid,
                                           int(db::convert::toInteger(header.value(QStringLiteral("LX")))));
    }
    // Other documents settle no open items, so an empty list leaves nothing to match.
    return {};
}

// The mode fixes three things in stockPosting: the direction, whether a quantity moves or just a
// value, and which descriptive columns go along to the stock row.
enum class StockMode { Receipt, TransferOut, TransferIn, In, Out, ValueOut };

// A line's (or a split or assembly header's) stock move; nullopt when its drug is not kept in
// stock.
std::optional<StockPosting> stockPosting(StockMode mode, const Row &line, const Row &header, const char *amountColumn,
                                         const QString &warehouseName, const QString &warehouse,
                                         const QString &department)
{
    StockPosting p;
    // Department and warehouse come from the caller rather than the line, because one transfer
    // line is booked in two places.
    p.key = StockKey{department, warehouse, text(line, "YPBM"), text(line, "SCPH")};
    p.warehouseName = warehouseName;
    p.value = number(line, amountColumn);
    // A value correction moves no quantity and reads no cost method, so the test for "N" below
    // does not apply to it.
    if (mode == StockMode::ValueOut) {
        p.direction = StockDirection::Out;
        p.valueOnly = true;
    } else {
        p.quantity = number(line, "SL");
        p.costMethod = text(line, "CB");
        // "N" marks goods not kept in stock. The caller then plans no move, although the line
        // itself is still copied.
        if (p.costMethod.trimmed() == QLatin1String("N"))
            return std::nullopt;
        p.direction = (mode == StockMode::Receipt || mode == StockMode::TransferIn || mode == StockMode::In)
                          ? StockDirection::In
                          : StockDirection::Out;
    }
    for (const char *c : {"SCRQ", "YXQX", "YXQZ"})
        p.copied.insert(QLatin1String(c), line.value(QLatin1String(c)));
    // A receipt stamps the stock with its own date and its header's partner. A transfer also takes
    // the date from its header, but passes on the partner its line carries, so the origin of the
    // goods survives the move. The other modes add neither.
    if (mode == StockMode::Receipt) {
        p.copied.insert(QStringLiteral("RKRQ"), header.value(QStringLiteral("RQ")));
        p.copied.insert(QStringLiteral("DWBM"), header.value(QStringLiteral("DWBM")));
        p.copied.insert(QStringLiteral("DWMC"), header.value(QStringLiteral("DWMC")));
        p.copied.insert(QStringLiteral("BZ"), line.value(QStringLiteral("BZ")));
    } else if (mode == StockMode::TransferOut || mode == StockMode::TransferIn) {
        p.copied.insert(QStringLiteral("RKRQ"), header.value(QStringLiteral("RQ")));
        p.copied.insert(QStringLiteral("DWBM"), line.value(QStringLiteral("DWBM")));
        p.copied.insert(QStringLiteral("DWMC"), line.value(QStringLiteral("DWMC")));
    }
    // Only what the row keeps; a file may lack a column.
    for (auto *m : {&p.copied}) {
        // erase returns the next position, so the iterator is advanced by hand only when nothing
        // was removed.
        for (auto it = m->begin(); it != m->end();) {
            if (it.value().isNull())
                it = m->erase(it);
            else
                ++it;
        }
    }
    return p;
}

// Plans the stock, settlement and amortisation bookings of a document the target lacked.
void planBookings(Document &d)
{
    const QString table = d.table->name;
    const Row &h = d.header;
    // Adds a move to the document's plan, or nothing when stockPosting finds the goods are not
    // kept in stock. Moves are later posted in the order they are added here.
    auto add = [&](StockMode mode, const Row &line, const char *amount, const QString &name, const QString &warehouse,
                   const QString &department) {
        if (std::optional<StockPosting> p = stockPosting(mode, line, h, amount, name, warehouse, department))
            d.stock << *p;
    };
    // Warehouse and department of the header, for the kinds whose lines all move in one warehouse.
    // The other kinds read the warehouse from the line or, for transfers, from separate header
    // columns.
    const QString ckmc = text(h, "CKMC"), ckbm = text(h, "CKBM"), bmbm = text(h, "BMBM");
    // Header stock of a split or an assembly: the whole packs out, the kit in.
    if (table == QLatin1String("CLD_ZB"))
        add(StockMode::Out, h, "JE", ckmc, ckbm, bmbm);
    else if (table == QLatin1String("ASS_ZB"))
        add(StockMode::In, h, "JE", ckmc, ckbm, bmbm);

    // CLD_ZB and ASS_ZB have their header move planned already, and their lines go the opposite
    // way: out with the header and in with the lines for a split, the reverse for an assembly.
    for (const Row &l : d.lines) {
        const QString lineName = text(l, "CKMC"), lineWarehouse = text(l, "CKBM");
        // The value column depends on the kind: sales and sales returns are valued by XSCB, the
        // other stock documents by JE, apart from the outgoing half of a transfer.
        if (table == QLatin1String("RKD_ZB"))
            add(StockMode::Receipt, l, "JE", lineName, lineWarehouse, bmbm);
        else if (table == QLatin1String("THD_ZB"))
            add(StockMode::Out, l, "JE", lineName, lineWarehouse, bmbm);
        else if (table == QLatin1String("XSD_ZB"))
            add(StockMode::Out, l, "XSCB", lineName, lineWarehouse, bmbm);
        else if (table == QLatin1String("XTD_ZB"))
            add(StockMode::In, l, "XSCB", lineName, lineWarehouse, bmbm);
        else if (table == QLatin1String("BSD_ZB") || table == QLatin1String("ASS_ZB"))
            add(StockMode::Out, l, "JE", ckmc, ckbm, bmbm);
        else if (table == QLatin1String("BYD_ZB") || table == QLatin1String("PDD_ZB") || table == QLatin1String("CLD_ZB"))
            add(StockMode::In, l, "JE", ckmc, ckbm, bmbm);
        else if (table == QLatin1String("TZD_ZB"))
            add(StockMode::ValueOut, l, "JE", ckmc, ckbm, bmbm);
        else if (table == QLatin1String("DBD_ZB")) {
            // One line makes two moves of the same quantity with separate values. With SL 5, DBCB
            // 40 and JE 50, the sending warehouse loses 5 for 40 and the receiving one gains 5 for
            // 50.
            add(StockMode::TransferOut, l, "DBCB", text(h, "DCCKMC"), text(h, "DCCKBM"), text(h, "DCBMBM"));
            add(StockMode::TransferIn, l, "JE", text(h, "DRCKMC"), text(h, "DRCKBM"), text(h, "DRBMBM"));
        } else if (table == QLatin1String("SKD_ZB") || table == QLatin1String("FKD_ZB")
                   || table == QLatin1String("HXD_ZB")) {
            // Only the kinds an approval may settle: the line's DJLX chooses a table.
            const QList<OpenItemSource> allowed = allowedSources(table, h, l);
            const QString djlx = text(l, "DJLX");
            // Null when the kind is not among those this document may settle.
            const OpenItemSource *source = settlement::FindOpenItemSource(allowed, djlx);
            Settled s;
            s.number = text(l, "DJID");
            s.partner = text(h, "DWBM");
            s.amount = number(l, "XJS");
            // The table name is built from the matched source and not from the line's text,
            // because postSettled puts it into the SQL, where it cannot be bound.
            if (source && source->openingKind.isEmpty())
                s.table = source->table + QStringLiteral("_ZB");
            else if (source)
                s.openingKind = source->openingKind;
            else if (djlx.contains(QLatin1String("QCWLD")) && table != QLatin1String("HXD_ZB"))
                // An opening line under its bare kind: the receivable of a receipt, the payable of a
                // payment (a write-off's grids already name theirs).
                s.openingKind = table == QLatin1String("SKD_ZB") ? QStringLiteral("应收账款") : QStringLiteral("应付账款");
            else
                continue;
            // Lines whose kind matched nothing have left the loop body by now. They are still
            // copied with the document but settle nothing.
            d.settled << s;
        } else if (table == QLatin1String("TXD_ZB")) {
            d.amortised << Amortised{{text(l, "DJID"), text(l, "KM1BM"), text(l, "KM2BM"), text(l, "KM3BM")},
                                     number(l, "XTX")};
        }
    }
}

// A partner row the postings of one document move, held open until written.
class PartnerRow
{
public:
    // An unknown code opens an empty dataset, so exists() must be asked before move() or change().
    // Edits stay in the dataset until post().
    PartnerRow(db::Connection &connection, const QString &code) : m_row(&connection)
    {
        m_row.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        m_row.SetUpdateTable(QStringLiteral("BM_WLDW"));
        m_row.SetParams({code});
        m_row.Open();
    }
    bool exists() const { return m_row.Active() && !m_row.IsEmpty(); }
    db::Dataset &row() { return m_row; }
    // The direction is carried by `add`, so callers pass the amount as the document states it and
    // false takes it away.
    void move(const char *column, bool add, double amount)
    {
        core::AdjustPartnerBalance(m_row, QLatin1String(column), add, amount, true);
    }
    // A direct edit of a member figure, outside the net balance.
    void change(const char *column, double amount)
    {
        // A zero change leaves the row unedited, so post() may find nothing to write.
        if (core::isZero(amount, 4))
            return;
        db::Field &f = m_row.FieldByName(QLatin1String(column));
        f.SetAsFloat(core::roundHalfAway(f.AsFloat() + amount, 4));
    }
    void post()
    {
        // A row still in browse state was not edited. A failed write throws, which leaves
        // applyStoreDocuments before its commit.
        if (m_row.State() != db::DatasetState::Browse && !m_row.Post())
            throw db::Abort();
    }

private:
    db::Dataset m_row;
};

// Carries out the planned moves of one file. A single instance serves all documents, so they share
// one stock poster and its warnings can be collected at the end. It relies on the locks having
// been taken first, because several methods read a figure and then write it back.
class Booking
{
public:
    // A negative number of decimals in the options means the session's own setting is used.
    Booking(db::Connection &target, const StoreReceiptOptions &options)
        : m_target(target),
          m_pointsDecimals(options.pointsDecimals >= 0 ? options.pointsDecimals : core::Settings().PointsDecimals),
          m_poster(target, documents::StockRules{options.priceDecimals >= 0 ? options.priceDecimals
                                                                            : core::Settings().PriceDecimals,
                                                 true})
    {
    }

    documents::StockPoster &poster() { return m_poster; }

    // The partner and member figures of one copied document; nothing when the head office does
    // not know the partner yet (it comes whole, with the store's balances, after the documents).
    void postPartner(const Document &d)
    {
        const QString table = d.table->name;
        const Row &h = d.header;
        // Kinds without a partner column, and documents with a blank partner, move no balance. The
        // locking loop applies the same two tests, so the two must change together.
        if (!d.table->column(QStringLiteral("DWBM")))
            return;
        const QString code = text(h, "DWBM");
        if (code.trimmed().isEmpty())
            return;
        PartnerRow p(m_target, code);
        if (!p.exists())
            return;
        // The part left open on the document. A sale with YJS 100 and XJS 30 raises YINSYE by 70.
        // A return raises the opposite balance instead of lowering the original one: THD_ZB adds
        // to YINSYE, XTD_ZB to YINFYE.
        const double open = number(h, "YJS") - number(h, "XJS");
        const double zje = number(h, "ZJE");
        const double yjs = number(h, "YJS");
        if (table == QLatin1String("RKD_ZB"))
            p.move("YINFYE", true, open);
        else if (table == QLatin1String("THD_ZB"))
            p.move("YINSYE", true, open);
        else if (table == QLatin1String("XSD_ZB") || table == QLatin1String("XTD_ZB")) {
            const bool sale = table == QLatin1String("XSD_ZB");
            p.move(sale ? "YINSYE" : "YINFYE", true, open);
            // PostMemberSale takes the header as a dataset, so it is read back from the target.
            // That works because the claim has already inserted it. Its changes go into the same
            // partner row and are written by the one post() below.
            db::Dataset header(&m_target);
            header.SetSQL(QStringLiteral("select * from %1 where ID=?").arg(db::Dialect::quote(table)));
            header.SetParams({h.value(QStringLiteral("ID"))});
            header.Open();
            core::PostMemberSale(p.row(), header, sale ? core::kMemberSaleApplyBooked : 0,
                                 db::convert::toDateTime(h.value(QStringLiteral("RQ"))).date(), m_pointsDecimals);
        } else if (table == QLatin1String("DFD_ZB")) {
            // The same number of points goes up in one column and down in the other: DXJF 50 adds
            // 50 to DXJF and takes 50 from SYJF.
            p.change("DXJF", number(h, "DXJF"));
            p.change("SYJF", -number(h, "DXJF"));
        } else if (table == QLatin1String("CZD_ZB")) {
            // change() touches just the column it is given, so each figure is named here. An HJ of
            // 100 raises CARD_CZ, CARD_YE and YUSYE by 100 and lowers WLYE by 100.
            const double hj = number(h, "HJ");
            p.change("CARD_CZ", hj);
            p.change("CARD_YE", hj);
            p.change("YUSYE", hj);
            p.change("WLYE", -hj);
        } else if (table == QLatin1String("DHD_ZB")) {
            // An order moves a balance only when money was paid with it.
            if (yjs > 0)
                p.move("YUFYE", true, yjs);
        } else if (table == QLatin1String("XDD_ZB")) {
            if (yjs > 0)
                p.move("YUSYE", true, yjs);
        } else if (table == QLatin1String("SKD_ZB") || table == QLatin1String("FKD_ZB")) {
            const bool receipt = table == QLatin1String("SKD_ZB");
            // An advance puts the full ZJE on the prepaid side, in line with rewriteSettlement,
            // which keeps the whole amount of such a document open.
            if (db::convert::toBoolean(h.value(QStringLiteral("BJ")))) {
                p.move(receipt ? "YUSYE" : "YUFYE", true, zje);
            } else {
                // The two columns swap roles between receipt and payment. A receipt with YSE 80
                // and YFE 20 lowers YINSYE by 80 and YUFYE by 20; a payment with the same figures
                // lowers YINFYE by 20 and YUSYE by 80.
                const double own = number(h, receipt ? "YSE" : "YFE");
                const double other = number(h, receipt ? "YFE" : "YSE");
                p.move(receipt ? "YINSYE" : "YINFYE", false, own);
                if (other > 0)
                    p.move(receipt ? "YUFYE" : "YUSYE", false, other);
            }
        } else if (table == QLatin1String("HXD_ZB")) {
            // A write-off sets two balances against each other, so both fall by the same ZJE and
            // LX picks the pair. LX 2 with ZJE 60 lowers YINSYE and YINFYE by 60 each. An unknown
            // LX moves nothing.
            switch (db::convert::toInteger(h.value(QStringLiteral("LX")))) {
            case 0:
                p.move("YUSYE", false, zje);
                p.move("YINSYE", false, zje);
                break;
            case 1:
                p.move("YUFYE", false, zje);
                p.move("YINFYE", false, zje);
                break;
            case 2:
                p.move("YINSYE", false, zje);
                p.move("YINFYE", false, zje);
                break;
            default:
                break;
            }
        } else if (table == QLatin1String("SRD_ZB")) {
            p.move("YINSYE", true, number(h, "WJS"));
        } else if (table == QLatin1String("ZCD_ZB")) {
            p.move("YINFYE", true, number(h, "WJS"));
        }
        p.post();
    }

    void postSettled(const Settled &s)
    {
        // Reads the settled state and writes it back changed. The lock plan holds the row under
        // the same columns, so another booking cannot slip in between the two statements.
        if (!s.table.isEmpty()) {
            std::optional<std::pair<double, double>> held;
            m_target.read(QStringLiteral("select EJS,WJS from %1 where ID=?").arg(db::Dialect::quote(s.table)),
                          {s.number}, [&](QSqlQuery &q) {
                              if (q.next())
                                  held = {db::convert::toFloat(q.value(0)), db::convert::toFloat(q.value(1))};
                          });
            // An item the head office does not hold is passed over, and the settling document
            // itself stays booked.
            if (!held)
                return;
            // The amount shifts from open to settled and the sum stays the same: EJS 30 and WJS 70
            // with 50 settled become 80 and 20.
            m_target.execute(QStringLiteral("update %1 set EJS=?,WJS=? where ID=?").arg(db::Dialect::quote(s.table)),
                             {core::roundHalfAway(held->first + s.amount, 4),
                              core::roundHalfAway(held->second - s.amount, 4), s.number});
            return;
        }
        // The latest opening line of the partner and kind.
        std::optional<std::tuple<QVariant, QVariant, double, double>> line;
        // Several opening lines can match the partner and kind. Descending order puts the latest
        // first, and just that row is taken.
        m_target.read(QStringLiteral("select ID,XH,EJS,WJS from QCWLD_MX where DJID=? and DWBM=? and KXLX=? "
                                     "order by ID desc,XH desc"),
                      {s.number, s.partner, s.openingKind}, [&](QSqlQuery &q) {
                          if (q.next())
                              line = {q.value(0), q.value(1), db::convert::toFloat(q.value(2)),
                                      db::convert::toFloat(q.value(3))};
                      });
        if (!line)
            return;
        const auto &[id, xh, ejs, wjs] = *line;
        // Updated by ID and XH rather than by the search columns, so older matching lines keep
        // their figures.
        m_target.execute(QStringLiteral("update QCWLD_MX set EJS=?,WJS=? where ID=? and XH=?"),
                         {core::roundHalfAway(ejs + s.amount, 4), core::roundHalfAway(wjs - s.amount, 4), id, xh});
    }

    void postAmortised(const Amortised &a)
    {
        const std::optional<settlement::PrepaidItem> item = settlement::LockPrepaidItem(m_target, a.key);
        // Nothing is charged when the item is unknown at the head office or has nothing left to
        // amortise.
        if (!item || item->wtx <= 0)
            return;
        // With dtx 100, etx 90 and a charge of 15, the total of 105 exceeds 100 and the charge is
        // cut to the 10 that remain. An excess that vanishes at two decimals counts as rounding
        // and takes the normal path.
        if (item->etx + a.amount > item->dtx && !core::isZero(item->etx + a.amount - item->dtx, 2)) {
            // More than is left: the item ends fully amortised, whatever the store charged.
            const double rest = item->dtx - item->etx;
            // The item is passed with its remainder recomputed as dtx less etx, equal to the
            // amount moved, so it ends with nothing left over.
            settlement::MovePrepaidItem(m_target, a.key, {item->dtx, item->etx, rest}, rest, true);
            return;
        }
        settlement::MovePrepaidItem(m_target, a.key, *item, a.amount, true);
    }

private:
    db::Connection &m_target;
    int m_pointsDecimals;
    documents::StockPoster m_poster;
};

// The statement is prepared by the caller and run once per row. Its placeholders must follow the
// order of `columns`.
void insertRows(db::PreparedStatement &insert, const QStringList &columns, const QList<Row> &rows)
{
    for (const Row &r : rows)
        insert.exec(ValuesOf(r, columns));
}

void insertRows(db::Connection &target, const schema::Table &table, const QStringList &columns,
                const QList<Row> &rows)
{
    // Needed for more than speed: when the file has no such table, the column list is empty too,
    // and no insert could be built from it.
    if (rows.isEmpty())
        return;
    db::PreparedStatement insert(target, target.dialect().insertRows(table.name, columns, 1));
    insertRows(insert, columns, rows);
}

const schema::Table &declared(const QString &name)
{
    const schema::Table *t = schema::catalog().find(name);
    // An unknown name is a programming error, not a database failure. ApplyStoreDocuments does not
    // catch it, so it reaches the caller as it is.
    if (!t)
        throw std::logic_error("undeclared table " + name.toStdString());
    return *t;
}

} // namespace

const QStringList &StoreDocumentTables()
{
    // Built and sorted on first use, then shared; the language makes that initialisation
    // thread-safe. CFD, BHD and JBD have no branch in planBookings or postPartner, so their
    // documents are copied without moving any figures.
    static const QStringList tables = [] {
        QStringList names;
        for (const char *kind : {"RKD", "THD", "XSD", "XTD", "DFD", "CZD", "DHD", "XDD", "SKD", "FKD", "HXD", "SRD",
                                 "ZCD", "CLD", "ASS", "BSD", "BYD", "PDD", "TZD", "DBD", "TXD", "CFD", "BHD", "JBD"})
            names << QLatin1String(kind) + QStringLiteral("_ZB");
        // In the catalogue's order, which puts the documents that are settled before those
        // that settle them.
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return declared(a).id < declared(b).id; });
        return names;
    }();
    return tables;
}

QString DocumentCollisionMessage(const QString &id)
{
    return QStringLiteral("单据[") + id + QStringLiteral("]与总店已有单据编号重复，不能接收！");
}

QString ChangedRepeatMessage(const QString &id)
{
    return QStringLiteral("单据[") + id + QStringLiteral("]总店已接收，内容已改变，未重新接收！");
}

QString PartnerCollisionMessage(const QString &code)
{
    return QStringLiteral("往来单位编码[") + code + QStringLiteral("]与总店已有往来单位重复，不能接收！");
}

QString CardCollisionMessage(const QString &card)
{
    return QStringLiteral("会员卡号[") + card + QStringLiteral("]与总店已有会员卡重复，不能接收！");
}

QStringList StoreReceipt::log() const
{
    // Tables without new documents are left out. Changed repeats follow as complete sentences,
    // while the stock warnings are not part of this text.
    QStringList lines;
    for (const StoreReceiptTable &t : tables)
        if (t.documents > 0)
            lines << t.displayName + QStringLiteral(": ") + QString::number(t.documents) + QStringLiteral(" 条");
    if (partners > 0)
        lines << QStringLiteral("往来单位: ") + QString::number(partners) + QStringLiteral(" 条");
    if (cards > 0)
        lines << QStringLiteral("会员卡: ") + QString::number(cards) + QStringLiteral(" 条");
    lines << changedRepeats;
    return lines;
}

namespace {

QString documentName(const schema::Table &header)
{
    return header.billName.isEmpty() ? header.displayName : header.billName;
}

// The step being written, named by a database failure.
struct Step
{
    // Owned by ApplyStoreDocuments and passed down by reference, so the last step is still known
    // after an exception has unwound the work.
    StorePostingError::Step step = StorePostingError::Step::Table;
    QString displayName;
    void table(const schema::Table &header)
    {
        step = StorePostingError::Step::Table;
        displayName = documentName(header);
    }
    void other(StorePostingError::Step s)
    {
        step = s;
        // Partners and cards are named by the step itself; a name kept from the last document
        // table would mislead.
        displayName.clear();
    }
};

StoreReceipt applyStoreDocuments(db::Connection &source, db::Connection &target, const StoreReceiptOptions &options,
                                 Step &step)
{
    // The source is read whole first: nothing on it is read while the target is written.
    std::vector<Source> sources;
    for (const QString &name : StoreDocumentTables()) {
        // An empty selection means all document tables.
        if (!options.tables.isEmpty() && !options.tables.contains(name, Qt::CaseInsensitive))
            continue;
        // Set before the first query on the table, so that a failure in the existence checks is
        // already reported under its name.
        step.table(declared(name));
        // A table missing at either end is skipped and gets no entry in the receipt.
        if (!source.tableExists(name) || !target.tableExists(name))
            continue;
        Source s;
        s.header = &declared(name);
        const QString prefix = prefixOf(name);
        // Finds a detail table of this kind. It must be declared and exist in both databases;
        // otherwise the documents are booked without those rows.
        auto travelling = [&](const char *suffix) -> const schema::Table * {
            const schema::Table *t = schema::catalog().find(prefix + QLatin1String(suffix));
            return t && source.tableExists(t->name) && target.tableExists(t->name) ? t : nullptr;
        };
        s.lines = travelling("MX");
        s.settlement = travelling("JS");
        s.headerColumns = SharedColumns(source, target, *s.header);
        const QList<Row> headers = ReadRows(
            source,
            QStringLiteral("select %1 from %2 where SH='T' order by ID").arg(SelectList(s.headerColumns), name), {},
            s.headerColumns);
        // Lines and settlement rows of the audited headers, one statement per table, in the order
        // of their documents: one read per header would cost a round trip each.
        auto rowsByDocument = [&](const schema::Table &t, const QStringList &columns) {
            // Tables with a line number are read in its order, so the lines of a document are
            // stored and booked in sequence.
            const QString order = t.column(QStringLiteral("XH")) ? QStringLiteral("ID,XH") : QStringLiteral("ID");
            QHash<QString, QList<Row>> byId;
            // The temporary list lives as long as the loop, so its rows can be moved into the hash
            // instead of copied.
            for (Row &r : ReadRows(source,
                                   QStringLiteral("select %1 from %2 where ID in (select ID from %3 where SH='T') "
                                                  "order by %4")
                                       .arg(SelectList(columns), t.name, name, order),
                                   {}, columns))
                byId[text(r, "ID")] << std::move(r);
            return byId;
        };
        QHash<QString, QList<Row>> lines, settlementRows;
        if (s.lines) {
            s.lineColumns = SharedColumns(source, target, *s.lines);
            lines = rowsByDocument(*s.lines, s.lineColumns);
        }
        if (s.settlement) {
            s.settlementColumns = SharedColumns(source, target, *s.settlement);
            settlementRows = rowsByDocument(*s.settlement, s.settlementColumns);
        }
        for (const Row &h : headers) {
            Document d;
            d.header = h;
            // The same text conversion makes the hash keys above, so both sides agree. A document
            // without lines gets an empty list.
            const QString id = text(h, "ID");
            d.lines = lines.value(id);
            d.settlement = settlementRows.value(id);
            s.documents << d;
        }
        for (Document &d : s.documents) {
            d.table = s.header;
            // The received header must stay as it is: it is later compared with a document already
            // held, and the bookings take their amounts from it.
            d.copy = d.header;
            rewriteSettlement(name, d.copy);
        }
        sources.push_back(std::move(s));
    }

    const schema::Table &partnerTable = declared(QStringLiteral("BM_WLDW"));
    const schema::Table &cardTable = declared(QStringLiteral("HY_CARD"));
    QStringList partnerColumns, cardColumns;
    QList<Row> partners, cards;
    if (options.partnersAndCards) {
        // Partners and cards are read before the transaction opens as well, which keeps the time
        // the locks are held short.
        step.other(StorePostingError::Step::Partners);
        if (source.tableExists(partnerTable.name)) {
            partnerColumns = SharedColumns(source, target, partnerTable);
            partners = ReadRows(source, QStringLiteral("select %1 from BM_WLDW order by BM").arg(SelectList(partnerColumns)),
                                {}, partnerColumns);
        }
        step.other(StorePostingError::Step::Cards);
        if (source.tableExists(cardTable.name)) {
            cardColumns = SharedColumns(source, target, cardTable);
            cards = ReadRows(source, QStringLiteral("select %1 from HY_CARD order by CARD").arg(SelectList(cardColumns)),
                             {}, cardColumns);
        }
    }

    StoreReceipt receipt;
    // All writes below belong to this transaction, and the commit near the end is the one place
    // where they become permanent.
    db::Transaction tx(target);

    // Each header claimed on its key: a second apply, or one running beside this one, finds it
    // taken and books nothing for it.
    for (Source &s : sources) {
        step.table(*s.header);
        const QString name = s.header->name;
        // On a key already present this insert does nothing and reports no row, which makes it
        // both the test for a repeat and the reservation of the number.
        const QString claim = target.dialect().insertOrIgnore(name, s.headerColumns, s.header->keyColumns());
        db::PreparedStatement insert(target, claim);
        // The owning department must come first, since compared.first() is used below to tell a
        // collision from a repeat. The contains test keeps it from being listed twice.
        QStringList compared{departmentColumn(name)};
        for (const QString &c : comparedColumns())
            if (s.headerColumns.contains(c) && !compared.contains(c))
                compared << c;
        const QString existing =
            QStringLiteral("select %1 from %2 where ID=?").arg(SelectList(compared), name);
        QList<Document> fresh;
        for (Document &d : s.documents) {
            // One row inserted means the document is new. The rewritten copy is stored, not the
            // received header.
            if (insert.exec(ValuesOf(d.copy, s.headerColumns)) == 1) {
                fresh << d;
                continue;
            }
            const QString id = text(d.header, "ID");
            const QList<Row> held = ReadRows(target, existing, {d.header.value(QStringLiteral("ID"))}, compared);
            // The insert was ignored, yet no row has this ID. Going on would drop the document
            // silently, so the whole receipt stops.
            if (held.isEmpty())
                throw db::DbError(QStringLiteral("claim of ") + id + QStringLiteral(" lost"), claim);
            const Row &h = held.first();
            // The same number from another department is a different document, and the whole file
            // is refused. From the same department it is a repeat, which is skipped without
            // stopping the rest.
            if (!sameText(h.value(compared.first()), d.header.value(compared.first())))
                throw core::BusinessError(DocumentCollisionMessage(id));
            for (const QString &c : compared)
                if (!sameValue(*s.header, c, h.value(c), d.header.value(c))) {
                    // The first difference is enough, so a document is reported once. Changed or
                    // not, a repeat is not added to `fresh`, and the head office keeps its own
                    // version.
                    receipt.changedRepeats << ChangedRepeatMessage(id);
                    break;
                }
        }
        // From here on the source holds new documents alone, so repeats take no part in locks,
        // bookings or line inserts.
        s.documents = fresh;
        s.booked = int(fresh.size());
    }

    // Every lock the file's bookings need, in the engine's order, before the first of them.
    LockPlan plan;
    QSet<QString> partnersMoved;
    for (Source &s : sources) {
        for (Document &d : s.documents) {
            // The plan has to exist before the locks, because the rows to be locked are read from
            // it.
            planBookings(d);
            for (const Settled &x : d.settled) {
                // The lock columns are the ones postSettled searches by. If one side changes, the
                // other must follow.
                if (!x.table.isEmpty())
                    plan.add(LockRank::Header, x.table, {QStringLiteral("ID")}, {x.number});
                else
                    plan.add(LockRank::Header, QStringLiteral("QCWLD_MX"),
                             {QStringLiteral("DJID"), QStringLiteral("DWBM"), QStringLiteral("KXLX")},
                             {x.number, x.partner, x.openingKind});
            }
            for (const Amortised &a : d.amortised)
                plan.addHeader(QStringLiteral("FSD"), a.key.document);
            for (const StockPosting &p : d.stock)
                plan.addStock(p.key, p.warehouseName);
            // Collected in a set, as many documents can name the same partner and one lock is
            // enough.
            if (s.header->column(QStringLiteral("DWBM"))) {
                const QString code = text(d.header, "DWBM");
                if (!code.trimmed().isEmpty())
                    partnersMoved.insert(code);
            }
        }
    }
    for (const Row &c : cards)
        plan.add(LockRank::Voucher, cardTable.name, {QStringLiteral("CARD")}, {c.value(QStringLiteral("CARD"))});
    QStringList partnerCodes(partnersMoved.begin(), partnersMoved.end());
    // The order of a QSet can differ between runs. Sorting gives receipts that share partners a
    // common order to ask for them, which avoids deadlock.
    partnerCodes.sort();
    for (const QString &code : partnerCodes)
        plan.addPartner(code);

    // The locks span all tables at once, so a failure to get them is reported under the first
    // table, or under partners when the file brought no document tables.
    if (!sources.empty())
        step.table(*sources.front().header);
    else
        step.other(StorePostingError::Step::Partners);
    // Created before the locks are taken, because acquiring them needs its stock poster.
    Booking booking(target, options);
    plan.acquire(target, booking.poster());

    // A partner or card code another store (or the head office) already uses is refused whole:
    // booking onto it would mix two members' figures.
    QList<Row> newPartners, newCards;
    step.other(StorePostingError::Step::Partners);
    for (const Row &p : partners) {
        const QList<Row> held = ReadRows(target, QStringLiteral("select LLBM,DJRQ from BM_WLDW where BM=?"),
                                         {p.value(QStringLiteral("BM"))},
                                         {QStringLiteral("LLBM"), QStringLiteral("DJRQ")});
        // A code the head office lacks is put aside and inserted after the documents.
        if (held.isEmpty()) {
            newPartners << p;
            continue;
        }
        // The same LLBM and DJRQ mean it is the same partner. Its row at the head office stays and
        // the store's is not written, as the documents move its figures instead.
        if (!sameText(held.first().value(QStringLiteral("LLBM")), p.value(QStringLiteral("LLBM")))
            || !sameDate(held.first().value(QStringLiteral("DJRQ")), p.value(QStringLiteral("DJRQ"))))
            throw core::BusinessError(PartnerCollisionMessage(text(p, "BM")));
    }
    step.other(StorePostingError::Step::Cards);
    for (const Row &c : cards) {
        const QList<Row> held = ReadRows(target, QStringLiteral("select KHBM from HY_CARD where CARD=?"),
                                         {c.value(QStringLiteral("CARD"))}, {QStringLiteral("KHBM")});
        if (held.isEmpty()) {
            newCards << c;
            continue;
        }
        // A card is recognised by its holder: the same KHBM is a known card and is left alone,
        // another one refuses the file.
        if (!sameText(held.first().value(QStringLiteral("KHBM")), c.value(QStringLiteral("KHBM"))))
            throw core::BusinessError(CardCollisionMessage(text(c, "CARD")));
    }

    for (Source &s : sources) {
        step.table(*s.header);
        // Prepared once per table, not once per document.
        std::optional<db::PreparedStatement> lineInsert, settlementInsert;
        // Left empty when the detail table does not travel or no document is new, so no statement
        // is prepared for nothing.
        if (s.lines && !s.documents.isEmpty())
            lineInsert.emplace(target, target.dialect().insertRows(s.lines->name, s.lineColumns, 1));
        if (s.settlement && !s.documents.isEmpty())
            settlementInsert.emplace(target, target.dialect().insertRows(s.settlement->name, s.settlementColumns, 1));
        for (const Document &d : s.documents) {
            // The headers of all tables were inserted by the claim loop, so a receipt booked here
            // can settle a sale that came in the same file.
            booking.postPartner(d);
            for (const StockPosting &p : d.stock)
                booking.poster().post(p);
            for (const Settled &x : d.settled)
                booking.postSettled(x);
            for (const Amortised &a : d.amortised)
                booking.postAmortised(a);
            if (lineInsert)
                insertRows(*lineInsert, s.lineColumns, d.lines);
            if (settlementInsert)
                insertRows(*settlementInsert, s.settlementColumns, d.settlement);
        }
        // Recorded even when nothing was new; log() leaves out the zero counts.
        receipt.tables << StoreReceiptTable{s.header->name, documentName(*s.header), s.booked};
    }

    // New partners and cards whole, with the store's balances, after the documents that the
    // head office could not book onto them.
    step.other(StorePostingError::Step::Partners);
    // Put in earlier, these rows would be found by postPartner, which would add amounts the
    // store's balances already contain.
    insertRows(target, partnerTable, partnerColumns, newPartners);
    step.other(StorePostingError::Step::Cards);
    insertRows(target, cardTable, cardColumns, newCards);
    receipt.partners = int(newPartners.size());
    receipt.cards = int(newCards.size());

    // Stock warnings do not hold back the commit; they are handed to the caller with the result.
    tx.commit();
    receipt.warnings = booking.poster().warnings();
    return receipt;
}

} // namespace

StoreReceipt ApplyStoreDocuments(db::Connection &source, db::Connection &target, const StoreReceiptOptions &options)
{
    // Declared outside the try block, so the handler can still read it.
    Step step;
    try {
        return applyStoreDocuments(source, target, options, step);
    } catch (const StorePostingError &) {
        // Passed on unchanged, so an error that already names its step is not wrapped again.
        // Refusals such as a number collision are not database errors and go through with their
        // own message.
        throw;
    } catch (const db::DbError &e) {
        throw StorePostingError(e, step.step, step.displayName);
    }
}

} // namespace lumora::exchange
