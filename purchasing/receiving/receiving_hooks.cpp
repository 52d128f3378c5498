/*
 * Holds the receiving note's save checks and the posting of its audit and cancel to drug master,
 * stock, purchase order, supplier balance and generated documents. A posting runs through
 * declareLocks, beginPosting, postLine for each line and postDocument. beginPosting loads the drug
 * and order rows into m_posting, postLine changes those copies and posts the stock, and
 * postDocument writes the copies back and drops them. The cancel takes the same path in the other
 * direction but leaves drug rows and sale prices as they are.
 */
#include "purchasing/receiving/receiving_hooks.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/figures/expiry.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "purchasing/receiving/receiving_statements.h"
#include "forms/documents/locks.h"
#include "forms/documents/row_writes.h"
#include "forms/documents/settlement_amounts.h"

#include <QHash>
#include <QSqlQuery>

#include <map>
#include <optional>
#include <vector>

namespace lumora::purchasing {

using namespace lumora::documents;

namespace {

// ---- Drug master rows -----------------------------------------------------------------------

// The sale-price columns the audit writes, with their markups.
constexpr int kPriceCount = 8;
// The two arrays run in parallel: the price at an index belongs to the markup at the same index.
// PFJ, LSJ and HYJ must stay the first three, because postLine fills them by index from the line's
// prices.
const char *const kPriceColumns[kPriceCount] = {"PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};
const char *const kMarkupColumns[kPriceCount] = {"FD_PFJ", "FD_LSJ", "FD_HYJ", "FD1", "FD2", "FD3", "FD4", "FD5"};

// A drug row of the note, read under lock once and written once after every line had its say,
// so lines of one drug apply in order (last line first) as if each wrote the row itself.
struct DrugRow
{
    QString cbFlag;
    // Kept as variants, so a column no line touches is written back just as it was read, null
    // included.
    QVariant yxqx, gzj, jj, ghsbm, ghsmc;
    QVariant prices[kPriceCount];
    // Only read, never written back, so plain numbers are enough.
    double markups[kPriceCount] = {};
};

class DrugRows
{
public:
    void load(const db::Connection &c, const QString &number)
    {
        // The values are read back by position: BM is 0, the next six are 1 to 6, the prices 7 to
        // 14 and the markups 15 to 22. A column added here shifts all that follow.
        QString columns = QStringLiteral("BM,CB_FLAG,YXQX,GZJ,JJ,GHSBM,GHSMC");
        for (int i = 0; i < kPriceCount; ++i)
            columns += QLatin1Char(',') + QLatin1String(kPriceColumns[i]);
        for (int i = 0; i < kPriceCount; ++i)
            columns += QLatin1Char(',') + QLatin1String(kMarkupColumns[i]);
        // The rows are locked already, with the note's other rows, in the engine's order.
        c.read(QStringLiteral("select ") + columns
                   + QStringLiteral(" from BM_YP where BM in (select YPBM from RKD_MX where ID=?) order by BM"),
               {number}, [&](QSqlQuery &q) {
                   while (q.next()) {
                       DrugRow d;
                       d.cbFlag = db::convert::toText(q.value(1)).trimmed();
                       d.yxqx = q.value(2);
                       d.gzj = q.value(3);
                       d.jj = q.value(4);
                       d.ghsbm = q.value(5);
                       d.ghsmc = q.value(6);
                       for (int i = 0; i < kPriceCount; ++i) {
                           d.prices[i] = q.value(7 + i);
                           d.markups[i] = db::convert::toFloat(q.value(7 + kPriceCount + i));
                       }
                       const QString code = db::convert::toText(q.value(0));
                       // The hash has no order of its own, so this list keeps the sequence by BM
                       // for the write.
                       m_order << code;
                       m_rows.insert(code, d);
                   }
               });
    }

    // Null when the drug has no master row; postLine then skips the master data but still posts
    // the stock.
    DrugRow *find(const QString &code)
    {
        auto it = m_rows.find(code);
        return it == m_rows.end() ? nullptr : &*it;
    }

    // Every drug row of the note in one statement.
    void write(db::Connection &c)
    {
        // Every loaded row is written with all these columns, changed or not. That is right only
        // because the rows were locked before they were read; otherwise a change made in between
        // would be overwritten.
        RowUpdates update(QStringLiteral("BM_YP"));
        for (const QString &code : m_order) {
            const DrugRow &d = m_rows[code];
            const QVariantList key{code};
            update.set(key, QStringLiteral("YXQX"), d.yxqx);
            update.set(key, QStringLiteral("GZJ"), d.gzj);
            update.set(key, QStringLiteral("JJ"), d.jj);
            update.set(key, QStringLiteral("GHSBM"), d.ghsbm);
            update.set(key, QStringLiteral("GHSMC"), d.ghsmc);
            for (int i = 0; i < kPriceCount; ++i)
                update.set(key, QLatin1String(kPriceColumns[i]), d.prices[i]);
        }
        update.flush(c);
    }

private:
    QStringList m_order;
    QHash<QString, DrugRow> m_rows;
};

// ---- Purchase order lines -------------------------------------------------------------------

struct OrderLine
{
    // Kept as read, since it forms the key of the update together with the order's number.
    QVariant xh;
    QString drug;
    double ydsl = 0, wdsl = 0;
    bool moved = false;
};

class OrderLines
{
public:
    void load(const db::Connection &c, const QString &order)
    {
        // A note without an order loads nothing, and move then finds no line to change.
        m_order = order;
        if (order.isEmpty())
            return;
        // The sorting decides which line counts as the first of a drug, so a cancel finds the same
        // line the audit moved as long as the order's lines have not changed.
        c.read(QStringLiteral("select XH,YPBM,YDSL,WDSL from DHD_MX where ID=? order by YPBM,NB,XH"), {order},
               [&](QSqlQuery &q) {
                   while (q.next())
                       m_lines.push_back({q.value(0), db::convert::toText(q.value(1)),
                                          db::convert::toFloat(q.value(2)), db::convert::toFloat(q.value(3))});
               });
    }

    // The first order line of the drug receives (or gives back) the quantity.
    void move(const QString &drug, double quantity, bool received)
    {
        // Only the first line of the drug moves, by the whole quantity and without a cap. With
        // YDSL 0 and WDSL 100, receiving 30 gives 30 and 70, and the cancel brings back 0 and 100.
        // A drug the order does not have is passed over. Rounding to four decimals keeps binary
        // remainders from piling up over many receipts.
        for (OrderLine &l : m_lines) {
            if (l.drug != drug)
                continue;
            const double q = received ? quantity : -quantity;
            l.ydsl = core::roundHalfAway(l.ydsl + q, 4);
            l.wdsl = core::roundHalfAway(l.wdsl - q, 4);
            l.moved = true;
            return;
        }
    }

    // The moved order lines in one statement.
    void write(db::Connection &c)
    {
        RowUpdates update(QStringLiteral("DHD_MX"));
        for (const OrderLine &l : m_lines) {
            if (!l.moved)
                continue;
            update.set({m_order, l.xh}, QStringLiteral("YDSL"), l.ydsl);
            update.set({m_order, l.xh}, QStringLiteral("WDSL"), l.wdsl);
        }
        update.flush(c);
    }

private:
    QString m_order;
    std::vector<OrderLine> m_lines;
};

bool positive(double value)
{
    // A price that is zero to four decimals, such as 0.00001, counts as none.
    return value > 0 && !core::isZero(value, 4);
}

} // namespace

// ---- Amounts and totals ---------------------------------------------------------------------

void ApplyReceivingAmounts(db::Dataset &header)
{
    ApplySettlementAmounts(header);
}

void ApplyPaidNow(db::Dataset &header, db::Dataset &settlement)
{
    ApplyAmountSettledNow(header, settlement);
}

void RecalcReceivingTotals(db::Dataset &header, db::Dataset &lines)
{
    RecalcSettlementTotals(header, lines);
}

// ---- Save -----------------------------------------------------------------------------------

Outcome CheckReceivingHeader(db::Dataset &header)
{
    // The due date is derived before the checks, so the post at the end takes it along with the
    // other edits.
    ApplyTermDueDate(header, QStringLiteral("FKQX"), QStringLiteral("FKQZ"));
    const Outcome missing = RequireHeaderPlaces(header, {{QStringLiteral("DWBM"), {}, QStringLiteral("供货商")},
                                                         {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                         {QStringLiteral("JBRBM"), {}, QStringLiteral("入库人")},
                                                         {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}});
    if (!missing.done())
        return missing;
    // Reached only with all places filled; a refused header is not posted here.
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

QString ReceivingLineRefusal(const db::Dataset &lines, SaveMode mode, const QDate &documentDate)
{
    // Each check overwrites the item of the one before, so the last that fails is named: with both
    // warehouse and quantity missing, the message asks for the quantity. An expired drug returns
    // at once and goes before all of them.
    const QString cb = ColumnText(lines, "CB").trimmed().toUpper();
    QString item;
    // Lines with CB "N" need neither warehouse nor quantity; declareLocks takes no stock lock for
    // them either.
    if (cb != QLatin1String("N")) {
        if (ColumnText(lines, "CKBM").trimmed().isEmpty())
            item = QStringLiteral("仓库");
        if (core::isZero(ColumnNumber(lines, "SL"), 4))
            item = QStringLiteral("数量");
    }
    if (core::Settings().SupervisionCodeRequired && lines.FieldByName(QStringLiteral("JG")).AsBoolean()
        && ColumnText(lines, "UID").trimmed().isEmpty())
        item = QStringLiteral("电子监管码");
    if (cb == QLatin1String("A") && ColumnText(lines, "SCPH").trimmed().isEmpty())
        item = QStringLiteral("生产批号");
    const int shelfLife = lines.FieldByName(QStringLiteral("YXQX")).AsInteger();
    // The expiry date is asked for only before the audit and only for a drug with a shelf life, so
    // a note can be saved before it is known. It is measured against the note's date, not today's.
    if (mode == SaveMode::BeforeAudit && shelfLife > 0) {
        const QVariant expiry = lines.FieldByName(QStringLiteral("YXQZ")).Value();
        if (!core::ExpiryDate(expiry).isValid())
            item = QStringLiteral("有效期至");
        else if (core::IsBatchExpired(shelfLife, expiry, documentDate))
            return QStringLiteral("当前行的药品已过期！！");
    }
    return item.isEmpty() ? QString() : core::LineNotFilled(item);
}

// ---- Audit and cancel -----------------------------------------------------------------------

StockPosting ReceivingNotePosting(const db::Dataset &header, const db::Dataset &line, const QString &department,
                                  StockDirection direction)
{
    auto lineValue = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).Value(); };
    auto lineText = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).AsString(); };
    const QVariant date = header.FieldByName(QStringLiteral("RQ")).Value();

    StockPosting p;
    // The same four parts that declareLocks hands to addStock, so the posting meets the stock row
    // that was locked.
    p.key = {department, lineText("CKBM"), lineText("YPBM"), lineText("SCPH")};
    p.warehouseName = lineText("CKMC");
    p.direction = direction;
    // Quantity and value are the line's own for audit and cancel alike; only the direction tells
    // the two apart.
    p.quantity = line.FieldByName(QStringLiteral("SL")).AsFloat();
    p.value = line.FieldByName(QStringLiteral("JE")).AsFloat();
    p.costMethod = lineText("CB");
    // Both RKRQ and YHRQ take the note's date; the other values come from its header and this
    // line.
    p.copied = {
        {QStringLiteral("DWBM"), header.FieldByName(QStringLiteral("DWBM")).Value()},
        {QStringLiteral("DWMC"), header.FieldByName(QStringLiteral("DWMC")).Value()},
        {QStringLiteral("RKRQ"), date},
        {QStringLiteral("YHRQ"), date},
        {QStringLiteral("SCRQ"), lineValue("SCRQ")},
        {QStringLiteral("YXQX"), lineValue("YXQX")},
        {QStringLiteral("YXQZ"), lineValue("YXQZ")},
        {QStringLiteral("HWBH"), lineValue("HWBH")},
        {QStringLiteral("BZ"), lineValue("BZ")},
    };
    p.action = direction == StockDirection::In ? QStringLiteral("审核通过") : QStringLiteral("取消审核");
    return p;
}


// ---- The hooks --------------------------------------------------------------------------------

struct ReceivingHooks::Posting
{
    // Loaded only for an audit; a cancel leaves it empty and never writes it.
    DrugRows drugs;
    OrderLines order;
    // tracked is the name of the line column that holds the purchase price, not a price itself.
    QString tracked, supplier, owningName;
    QVariant supplierName;
    bool departmentPrices = false;
    // The department's own sale prices by drug, a later line's replacing an earlier one's, written
    // at the end of the posting.
    std::map<QString, QVariantList> ownPrices;
};

// Constructor and destructor are defined here, where Posting is a complete type, as the unique_ptr
// holding it needs to destroy it.
ReceivingHooks::ReceivingHooks() = default;
ReceivingHooks::~ReceivingHooks() = default;

Outcome ReceivingHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    return CheckReceivingHeader(engine.header());
}

QString ReceivingHooks::checkLine(DocumentEngine &engine, SaveMode mode)
{
    return ReceivingLineRefusal(engine.lines(), mode,
                                engine.header().FieldByName(QStringLiteral("RQ")).AsDateTime().date());
}

void ReceivingHooks::applyTotals(DocumentEngine &engine)
{
    RecalcReceivingTotals(engine.header(), engine.lines());
}

void ReceivingHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // Only the audit writes the drug rows.
        if (context.auditing())
            plan.addDrug(ColumnText(lines, "YPBM"));
        // The stock key includes the batch, so two lines of one drug with different batches lock
        // two rows.
        if (ColumnText(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0)
            plan.addStock({context.owningDepartment(), ColumnText(lines, "CKBM"), ColumnText(lines, "YPBM"),
                           ColumnText(lines, "SCPH")},
                          ColumnText(lines, "CKMC"));
    }
    // Trimmed just as in beginPosting, so the order lines locked are those loaded and written
    // later.
    plan.addOrderLines(QStringLiteral("DHD_MX"), ColumnText(context.header(), "ID_DHD").trimmed());
    plan.addPartner(ColumnText(context.header(), "DWBM"));
}

void ReceivingHooks::beginPosting(PostingContext &context)
{
    db::Connection &c = context.connection();
    const db::Dataset &header = context.header();
    // A new Posting replaces whatever a posting that broke off may have left behind.
    m_posting = std::make_unique<Posting>();
    Posting &p = *m_posting;
    const ReceivingPostingInput &options = context.input().part<ReceivingPostingInput>();
    p.tracked = context.input().purchasePriceTrack;
    p.supplier = ColumnText(header, "DWBM");
    p.supplierName = header.FieldByName(QStringLiteral("DWMC")).Value();
    // Department prices need an audit and both options; with the marked prices alone, the line's
    // prices go to the drug master instead.
    p.departmentPrices = context.auditing() && options.salePricesMarked && options.pricesByDepartment;
    if (context.auditing()) {
        p.drugs.load(c, ColumnText(header, "ID"));
        if (p.departmentPrices) {
            // The name is needed only for price rows that postDocument may have to add.
            p.owningName = db::convert::toText(
                c.scalar(QStringLiteral("select MC from BM_BM where BM=?"), {context.owningDepartment()}));
        }
    }
    // Loaded for the cancel too, which has to give the received quantities back.
    p.order.load(c, ColumnText(header, "ID_DHD").trimmed());
}

void ReceivingHooks::postLine(PostingContext &context)
{
    Posting &p = *m_posting;
    const bool in = context.auditing();
    const PostingInput &input = context.input();
    const bool salePricesMarked = input.part<ReceivingPostingInput>().salePricesMarked;
    const db::Dataset &header = context.header();
    const db::Dataset &lines = context.lines();
    const QString drugCode = ColumnText(lines, "YPBM");
    if (in) {
        if (DrugRow *drug = p.drugs.find(drugCode)) {
            const double price = lines.FieldByName(p.tracked).AsFloat();
            const QDateTime made = lines.FieldByName(QStringLiteral("SCRQ")).AsDateTime();
            const QDateTime expires = lines.FieldByName(QStringLiteral("YXQZ")).AsDateTime();
            // For a drug of CB_FLAG "A" that already has a shelf life, the line's own dates
            // replace it with the days between them: made on 1 March and expiring on 31 March
            // gives 30. With either date missing the old value stays.
            if (drug->cbFlag.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0
                && db::convert::toInteger(drug->yxqx) > 0 && made.isValid() && expires.isValid())
                drug->yxqx = qlonglong(made.date().daysTo(expires.date()));
            // A line without a price keeps the last purchase prices, yet the supplier below is
            // replaced all the same.
            if (positive(price)) {
                drug->gzj = price;
                drug->jj = ColumnNumber(lines, "DJ");
            }
            drug->ghsbm = p.supplier;
            drug->ghsmc = p.supplierName;
            // The markup is a percentage on the purchase price: 10.00 with a markup of 15 gives 10
            // * (15 / 100 + 1) = 11.50, rounded to priceDecimals. A markup of zero leaves that
            // sale price alone. A line without a price falls through to the marked prices, if that
            // option is on.
            if (input.autoSalePrice && positive(price)) {
                for (int i = 0; i < kPriceCount; ++i)
                    if (!core::isZero(drug->markups[i], 4))
                        drug->prices[i] =
                            core::RoundValue(input.priceDecimals, QString(), price * (drug->markups[i] / 100 + 1));
            } else if (salePricesMarked) {
                const QVariant linePrices[3] = {lines.FieldByName(QStringLiteral("PFJ")).Value(),
                                                lines.FieldByName(QStringLiteral("LSJ")).Value(),
                                                lines.FieldByName(QStringLiteral("HYJ")).Value()};
                // Department prices are only collected here and leave the master's sale prices
                // untouched; postDocument writes them.
                if (p.departmentPrices) {
                    p.ownPrices[drugCode] = {linePrices[0], linePrices[1], linePrices[2]};
                } else {
                    for (int i = 0; i < 3; ++i)
                        drug->prices[i] = linePrices[i];
                }
            }
        }
    }
    // The order follows the stock: its quantities move only when the stock posting returns true,
    // on audit and cancel alike.
    if (context.stock().post(ReceivingNotePosting(header, lines, context.owningDepartment(),
                                                   in ? StockDirection::In : StockDirection::Out)))
        p.order.move(drugCode, ColumnNumber(lines, "SL"), in);
}

void ReceivingHooks::postDocument(PostingContext &context)
{
    Posting &p = *m_posting;
    db::Connection &c = context.connection();
    const bool in = context.auditing();
    // Only an audit locks and loads the drug rows, so only an audit may write them.
    if (in)
        p.drugs.write(c);
    if (!p.ownPrices.empty()) {
        // The department's missing price rows, then its prices, a few statements for any length.
        const QString department = context.owningDepartment();
        QList<QVariantList> missing;
        documents::RowUpdates prices(QStringLiteral("YP_PRICE"));
        for (const auto &[drug, values] : p.ownPrices) {
            // Every drug is offered as a missing row; those that already have one are left to
            // InsertMissingRows.
            missing << QVariantList{department, drug, p.owningName};
            const QVariantList key{department, drug};
            prices.set(key, QStringLiteral("PFJ"), values.at(0));
            prices.set(key, QStringLiteral("LSJ"), values.at(1));
            prices.set(key, QStringLiteral("HYJ"), values.at(2));
        }
        // The rows have to exist before the flush, since the prices are set by updates keyed on
        // department and drug.
        documents::InsertMissingRows(c, QStringLiteral("YP_PRICE"),
                                     {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("BMMC")}, missing);
        prices.flush(c);
    }
    p.order.write(c);

    // The supplier's YINFYE moves by the header's WJS, with the direction given by the audit flag.
    m_partner.post(c, p.supplier, QStringLiteral("YINFYE"), in, ColumnNumber(context.header(), "WJS"));

    // This moves the current row of the lines, which does no harm here as no line work follows.
    // The warnings are handed to the context instead of being shown inside the transaction.
    const GeneratedGspDocuments &generated = context.input().part<ReceivingPostingInput>().generated;
    for (const QString &warning : WriteGeneratedGspDocuments(c, context.header(), context.lines(), generated, in))
        context.warn(warning);
    // The copies are valid for this posting only; the next one has to read the rows again under
    // its own locks.
    m_posting.reset();
}

} // namespace lumora::purchasing
