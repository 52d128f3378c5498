/*
 * Checks, saves, audits, un-audits and deletes receiving notes held in four cached datasets:
 * header, lines, settlement and codes. ReceivingNote drives the actions: a save runs the checks,
 * which also round the lines and recompute the totals, and then writes the four caches in one
 * transaction. An audit saves first, then ReceivingAuditWorker flips the note's state and
 * PostReceivingNote rereads the stored rows to move stock, drug prices, order quantities and the
 * supplier balance, all in one transaction. Cancelling takes the same path with the direction
 * reversed, and the datasets are reloaded after either. The Check functions and
 * ReceivingLineRefusal report a refusal, so true or a non-empty text means stop.
 */
#include "purchasing/receiving_audit.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/figures/expiry.h"
#include "purchasing/receiving_statements.h"
#include "forms/documents/supervision_codes.h"

#include <QGuiApplication>
#include <QHash>
#include <QSqlQuery>

#include <optional>
#include <vector>

namespace lumora::purchasing {

using namespace lumora::documents;

namespace {

const QString kF = QStringLiteral("F");

QString fieldText(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsString();
}

double fieldNumber(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsFloat();
}

bool isAudited(const QString &sh)
{
    return db::convert::toBoolean(sh);
}

// Writes a figure only when it changes, so an unchanged row stays unmodified.
void setFigure(db::Dataset &ds, const QString &field, double value, int decimals)
{
    db::Field &f = ds.FieldByName(field);
    // A null field is written even when the new value is 0, so the figure ends up stored as 0 and
    // not left empty.
    if (!f.IsNull() && core::sameValue(f.AsFloat(), value, decimals))
        return;
    f.SetAsFloat(value);
}

void setText(db::Dataset &ds, const char *field, const QString &value)
{
    db::Field &f = ds.FieldByName(QLatin1String(field));
    if (f.AsString() != value)
        f.SetAsString(value);
}

void warnOver(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
}

// The cursor goes back where it was, also when a step throws.
class KeepRecNo
{
public:
    explicit KeepRecNo(db::Dataset &ds) : m_ds(ds), m_recNo(ds.RecNo()) {}
    ~KeepRecNo()
    {
        // Record numbers count from 1. The range check covers a dataset that was empty, closed or
        // shortened in the meantime, where there is no row to go back to.
        if (m_ds.Active() && m_recNo >= 1 && m_recNo <= m_ds.RecordCount())
            m_ds.SetRecNo(m_recNo);
    }

private:
    db::Dataset &m_ds;
    int m_recNo;
};

// ---- Drug master rows -----------------------------------------------------------------------

// The sale-price columns the audit writes, with their markups.
constexpr int kPriceCount = 8;
const char *const kPriceColumns[kPriceCount] = {"PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};
// Paired by index with kPriceColumns: the markup for LSJ is FD_LSJ. The first three entries must
// stay PFJ, LSJ, HYJ, because PostReceivingNote copies a line's prices to those positions.
const char *const kMarkupColumns[kPriceCount] = {"FD_PFJ", "FD_LSJ", "FD_HYJ", "FD1", "FD2", "FD3", "FD4", "FD5"};

// A drug row of the note, read under lock once and written once after every line had its say,
// so lines of one drug apply in order (last line first) as if each wrote the row itself.
struct DrugRow
{
    // Values that may be written back unchanged stay QVariant, so a null read from BM_YP returns
    // as null and not as 0 or an empty text.
    QString cbFlag;
    QVariant yxqx, gzj, jj, ghsbm, ghsmc;
    QVariant prices[kPriceCount];
    double markups[kPriceCount] = {};
};

// Used in the order load, find, write. The pointers from find stay good because nothing is
// inserted into the hash after load.
class DrugRows
{
public:
    void load(const db::Connection &c, const QString &number)
    {
        // The seven fixed columns take positions 0 to 6, the eight prices 7 to 14 and the eight
        // markups 15 to 22. A column added here shifts the positions read below.
        QString columns = QStringLiteral("BM,CB_FLAG,YXQX,GZJ,JJ,GHSBM,GHSMC");
        for (int i = 0; i < kPriceCount; ++i)
            columns += QLatin1Char(',') + QLatin1String(kPriceColumns[i]);
        for (int i = 0; i < kPriceCount; ++i)
            columns += QLatin1Char(',') + QLatin1String(kMarkupColumns[i]);
        // Sorted, so that audits sharing drugs lock them in the same order.
        QSqlQuery q = c.query(QStringLiteral("select ") + columns
                                  + QStringLiteral(" from BM_YP where BM in (select YPBM from RKD_MX where ID=?)"
                                                   " order by BM")
                                  + c.dialect().forUpdate(),
                              {number});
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
            m_order << code;
            m_rows.insert(code, d);
        }
    }

    // Returns null when the note's drug has no row in BM_YP. The caller then skips the master data
    // but still posts the stock.
    DrugRow *find(const QString &code)
    {
        auto it = m_rows.find(code);
        return it == m_rows.end() ? nullptr : &*it;
    }

    // Writes back each loaded row, changed or not. The values must follow the placeholders: five
    // fixed columns, the eight prices, then BM.
    void write(const db::Connection &c)
    {
        QString sql = QStringLiteral("update BM_YP set YXQX=?,GZJ=?,JJ=?,GHSBM=?,GHSMC=?");
        for (int i = 0; i < kPriceCount; ++i)
            sql += QLatin1Char(',') + QLatin1String(kPriceColumns[i]) + QStringLiteral("=?");
        db::PreparedStatement update(c, sql + QStringLiteral(" where BM=?"));
        for (const QString &code : m_order) {
            const DrugRow &d = m_rows[code];
            QVariantList values{d.yxqx, d.gzj, d.jj, d.ghsbm, d.ghsmc};
            for (const QVariant &p : d.prices)
                values << p;
            values << code;
            update.exec(values);
        }
    }

private:
    QStringList m_order;
    QHash<QString, DrugRow> m_rows;
};

// ---- Purchase order lines -------------------------------------------------------------------

struct OrderLine
{
    // Kept as it was read, because write uses it together with the order number to find the line
    // again.
    QVariant xh;
    QString drug;
    double ydsl = 0, wdsl = 0;
    bool moved = false;
};

// Holds one purchase order's lines under lock while the note's lines are applied, then writes the
// changed ones. Call load first, move once per posted line, and write at the end.
class OrderLines
{
public:
    void load(const db::Connection &c, const QString &order)
    {
        m_order = order;
        // A note without a purchase order leaves the list empty, so move and write do nothing.
        if (order.isEmpty())
            return;
        // The sort decides which line counts as first when an order lists a drug twice. A cancel
        // gives the quantity back to the line the audit filled, as long as NB and XH stay the
        // same.
        QSqlQuery q = c.query(QStringLiteral("select XH,YPBM,YDSL,WDSL from DHD_MX where ID=? order by YPBM,NB,XH")
                                  + c.dialect().forUpdate(),
                              {order});
        while (q.next())
            m_lines.push_back({q.value(0), db::convert::toText(q.value(1)), db::convert::toFloat(q.value(2)),
                               db::convert::toFloat(q.value(3))});
    }

    // The first order line of the drug receives (or gives back) the quantity.
    void move(const QString &drug, double quantity, bool received)
    {
        for (OrderLine &l : m_lines) {
            if (l.drug != drug)
                continue;
            // With ydsl 0 and wdsl 10, receiving 4 gives 4 and 6, and cancelling gives 0 and 10
            // again. Rounding to 4 decimals keeps floating-point residue from building up over
            // repeated moves.
            const double q = received ? quantity : -quantity;
            l.ydsl = core::roundHalfAway(l.ydsl + q, 4);
            l.wdsl = core::roundHalfAway(l.wdsl - q, 4);
            l.moved = true;
            return;
        }
    }

    void write(const db::Connection &c)
    {
        // Prepared at the first moved line, so a note that changes no order line sends no
        // statement.
        std::optional<db::PreparedStatement> update;
        for (const OrderLine &l : m_lines) {
            if (!l.moved)
                continue;
            if (!update)
                update.emplace(c, QStringLiteral("update DHD_MX set YDSL=?,WDSL=? where ID=? and XH=?"));
            update->exec({l.ydsl, l.wdsl, m_order, l.xh});
        }
    }

private:
    QString m_order;
    std::vector<OrderLine> m_lines;
};

QString trackedColumn()
{
    // The setting names the RKD_MX column whose price is tracked into the drug master. Blank means
    // DJ.
    const QString column = core::Settings().PurchasePriceTrack.trimmed();
    return column.isEmpty() ? QStringLiteral("DJ") : column;
}

bool positive(double value)
{
    // The second test drops amounts that vanish at 4 decimals, so 0.00001 does not count as
    // positive.
    return value > 0 && !core::isZero(value, 4);
}

} // namespace

// ---- Datasets and state ---------------------------------------------------------------------

void OpenReceivingNote(db::Connection &connection, ReceivingNoteData &note, const QString &number)
{
    // The array pairs each dataset with its query so that closing, preparing and opening run over
    // the same four sets.
    const struct
    {
        db::Dataset *ds;
        const char *sql;
    } sets[] = {
        {&note.header, "select * from RKD_ZB where ID=:ID"},
        {&note.lines, "select * from RKD_MX where ID=:ID order by NB"},
        {&note.settlement, "select * from RKD_JS where ID=:ID order by XH"},
        {&note.codes, "select * from JG_JGDTB where DJLX=:DJLX and DJID=:DJID"},
    };
    for (const auto &s : sets) {
        s.ds->Close();
        s.ds->SetConnection(&connection);
        // The text is set only when it differs, so reopening a note merely changes the parameters.
        if (s.ds->SQL() != QLatin1String(s.sql))
            s.ds->SetSQL(QString::fromLatin1(s.sql));
        // With cached updates, edits stay in memory until WriteReceivingNote applies all four sets
        // in one transaction.
        s.ds->SetCachedUpdates(true);
    }
    note.header.SetParam(QStringLiteral("ID"), number);
    note.lines.SetParam(QStringLiteral("ID"), number);
    note.settlement.SetParam(QStringLiteral("ID"), number);
    note.codes.SetParam(QStringLiteral("DJLX"), kReceivingKind);
    note.codes.SetParam(QStringLiteral("DJID"), number);
    // Opening waits for a second loop because the queries need the parameters set just above.
    for (const auto &s : sets)
        s.ds->Open();
}

// Takes down SH and PZH as the form loaded them. ReceivingAuditWorker::run refuses when they no
// longer fit the requested action.
DocumentState DocumentState::of(const db::Dataset &header)
{
    return {fieldText(header, "SH"), fieldText(header, "PZH")};
}

// ---- Amounts and totals ---------------------------------------------------------------------

void ApplyReceivingAmounts(db::Dataset &header)
{
    // An audited note's figures are frozen, since the supplier balance was already moved by its
    // WJS.
    if (header.FieldByName(QStringLiteral("SH")).AsBoolean())
        return;
    // With ZHJ 120, TJE 10 and XJS 80.5 this gives YJS 110, WJS 29.5 and EJS 80.5. EJS equals XJS
    // for as long as the note is unaudited, and the cancel checks build on that: a later
    // difference means other settlements were recorded against the note.
    const double due = core::RoundMoney(QString(), fieldNumber(header, "ZHJ") - fieldNumber(header, "TJE"));
    const double paid = fieldNumber(header, "XJS");
    setFigure(header, QStringLiteral("YJS"), due, 2);
    setFigure(header, QStringLiteral("WJS"), core::RoundMoney(QString(), due - paid), 2);
    setFigure(header, QStringLiteral("EJS"), paid, 2);
}

// Puts the whole of XJS on the first settlement row and empties the amounts of the others. With
// XJS 60 and two rows, they become 60 and null.
void ApplyPaidNow(db::Dataset &header, db::Dataset &settlement)
{
    if (settlement.Active()) {
        KeepRecNo keep(settlement);
        for (int row = 1; row <= settlement.RecordCount(); ++row) {
            settlement.SetRecNo(row);
            db::Field &amount = settlement.FieldByName(QStringLiteral("JSJE"));
            db::Field &bill = settlement.FieldByName(QStringLiteral("PH"));
            if (row == 1)
                setFigure(settlement, QStringLiteral("JSJE"), fieldNumber(header, "XJS"), 2);
            else if (!amount.IsNull())
                amount.Clear();
            if (!bill.IsNull())
                bill.Clear();
        }
        // The last edited row may still be pending. It is posted while the cursor is on it, before
        // KeepRecNo moves back.
        if (settlement.State() != db::DatasetState::Browse)
            settlement.Post();
    }
    // Runs even with the settlement set closed, since the header's amounts depend only on the
    // header.
    ApplyReceivingAmounts(header);
}

// Recomputes the discount of each line, then the note's totals, then the amounts due. Line
// discounts are refreshed on an audited note too, but its header keeps its totals.
void RecalcReceivingTotals(db::Dataset &header, db::Dataset &lines)
{
    double zkje = 0;
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            db::Field &discount = lines.FieldByName(QStringLiteral("ZKJE"));
            double lineDiscount = 0;
            // A ZK of 100 means no discount. Otherwise the discount is the undiscounted value less
            // the line amount: SL 10 at YJ 11 with JE 99 gives 110 - 99 = 11.
            if (!core::sameValue(fieldNumber(lines, "ZK"), 100, 4))
                lineDiscount = core::RoundMoney(QString(), fieldNumber(lines, "SL") * fieldNumber(lines, "YJ")) - fieldNumber(lines, "JE");
            lineDiscount = core::RoundMoney(QString(), lineDiscount);
            // A zero or negative result is stored as null, so ZKJE holds a value only where a line
            // really has a discount.
            if (positive(lineDiscount))
                setFigure(lines, QStringLiteral("ZKJE"), lineDiscount, 2);
            else if (!discount.IsNull())
                discount.Clear();
            zkje += discount.AsFloat();
        }
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
    }
    if (header.FieldByName(QStringLiteral("SH")).AsBoolean())
        return;
    // The note's discount total is the sum of the discounts its lines keep, rounded per line.
    DocumentLineSums sums = SumDocumentLines(lines);
    // Replaces the summed discount before the totals are written. The amounts come last because
    // they read ZHJ and TJE as the totals leave them.
    sums.discount = zkje;
    WriteDocumentTotals(header, sums);
    ApplyReceivingAmounts(header);
}

// Brings the figures of each line to their stored precision. CheckReceivingNote calls it before
// the totals, so that the sums are taken from the same rounded values that get saved.
void RoundReceivingLines(db::Dataset &lines)
{
    const core::SettingsVars &st = core::Settings();
    const struct
    {
        const char *column;
        int decimals;
    } figures[] = {
        {"SL", st.QtyDecimals},     {"JS", st.QtyDecimals},      {"SS", st.QtyDecimals},
        {"YJ", st.PriceDecimals},   {"YJ_HS", st.PriceDecimals}, {"DJ", st.PriceDecimals},
        {"DJ_HS", st.PriceDecimals}, {"PFJ", st.PriceDecimals},  {"LSJ", st.PriceDecimals},
        {"HYJ", st.PriceDecimals},  {"ZK", st.DiscountDecimals}, {"RT", 2},
        {"JE", 2},                  {"SE", 2},                   {"HJ", 2},
        {"ZKJE", 2},
    };
    KeepRecNo keep(lines);
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        for (const auto &f : figures) {
            db::Field &field = lines.FieldByName(QLatin1String(f.column));
            // Null stays null; rounding would turn an unfilled figure into 0.
            if (field.IsNull())
                continue;
            const double rounded = core::roundHalfAway(field.AsFloat(), f.decimals);
            // An exact comparison is intended: a value that is already rounded is not assigned
            // again, so its row stays unmodified. With 2 decimals, 3.14159 becomes 3.14 and 3.5 is
            // left alone.
            if (rounded != field.AsFloat())
                field.SetAsFloat(rounded);
        }
    }
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
}

// ---- Save -----------------------------------------------------------------------------------

bool CheckReceivingHeader(QWidget *window, db::Dataset &header, QString *field)
{
    // Cleared first, so after a pass the caller does not see a column name from an earlier call.
    if (field)
        field->clear();
    const QDateTime date = header.FieldByName(QStringLiteral("RQ")).AsDateTime();
    if (date.isValid()) {
        // The payment deadline is the note's date plus FKQX days, at midnight. FKQX 0 gives the
        // note's own day. It is rewritten only when different, so a mere check does not modify the
        // header.
        const QDateTime due(date.date().addDays(header.FieldByName(QStringLiteral("FKQX")).AsInteger()), QTime(0, 0));
        if (header.FieldByName(QStringLiteral("FKQZ")).AsDateTime() != due)
            header.FieldByName(QStringLiteral("FKQZ")).SetAsDateTime(due);
    }
    const struct
    {
        const char *column;
        const char *label;
    } required[] = {{"DWBM", "供货商"}, {"BMBM", "部门"}, {"JBRBM", "入库人"}, {"JSFSBM", "结算方式"}};
    // The array order decides which missing field is reported, because the first one found ends
    // the check.
    for (const auto &r : required) {
        if (core::CheckFilled(window, fieldText(header, r.column), QString::fromUtf8(r.label))) {
            if (field)
                *field = QLatin1String(r.column);
            return true;
        }
    }
    // Reached only when nothing is missing, so a refused header stays in edit state.
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return false;
}

// Judges the row the cursor is on and returns the message, or an empty text when the row is
// acceptable. Later tests overwrite the item found by earlier ones: a line without both warehouse
// and quantity is reported for the quantity.
QString ReceivingLineRefusal(const db::Dataset &lines, SaveMode mode, const QDate &documentDate)
{
    const QString cb = fieldText(lines, "CB").trimmed().toUpper();
    QString item;
    // Lines with CB N need neither a warehouse nor a quantity. The later tests still apply to
    // them.
    if (cb != QLatin1String("N")) {
        if (fieldText(lines, "CKBM").trimmed().isEmpty())
            item = QStringLiteral("仓库");
        if (core::isZero(fieldNumber(lines, "SL"), 4))
            item = QStringLiteral("数量");
    }
    if (core::Settings().SupervisionCodeRequired && lines.FieldByName(QStringLiteral("JG")).AsBoolean()
        && fieldText(lines, "UID").trimmed().isEmpty())
        item = QStringLiteral("电子监管码");
    if (cb == QLatin1String("A") && fieldText(lines, "SCPH").trimmed().isEmpty())
        item = QStringLiteral("生产批号");
    const int shelfLife = lines.FieldByName(QStringLiteral("YXQX")).AsInteger();
    // Expiry matters only just before an audit and only for drugs with a shelf life, so a note can
    // be saved while the date is still open. An expired batch returns at once and takes precedence
    // over a missing field.
    if (mode == SaveMode::BeforeAudit && shelfLife > 0) {
        const QVariant expiry = lines.FieldByName(QStringLiteral("YXQZ")).Value();
        if (!core::ExpiryDate(expiry).isValid())
            item = QStringLiteral("有效期至");
        else if (core::IsBatchExpired(shelfLife, expiry, documentDate))
            return QStringLiteral("当前行的药品已过期！！");
    }
    return item.isEmpty() ? QString() : QStringLiteral("当前行的[") + item + QStringLiteral("]还没有填写呢！");
}

bool CheckReceivingNote(QWidget *window, ReceivingNoteData &note, SaveMode mode)
{
    db::Dataset &header = note.header;
    db::Dataset &lines = note.lines;
    // Without an open header row there is nothing to save, and the refusal comes without a
    // message.
    if (!header.Active() || header.IsEmpty())
        return true;
    if (CheckReceivingHeader(window, header))
        return true;

    const QDate date = header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    const bool audited = header.FieldByName(QStringLiteral("SH")).AsBoolean();
    QString refusal;
    // The callback reads the cursor's current row on each call. A failure with an empty refusal
    // text is passed on without a message box.
    if (!PrepareDocumentLines(lines, [&] { return ReceivingLineRefusal(lines, mode, date); }, &refusal)) {
        if (!refusal.isEmpty())
            warnOver(window, refusal);
        return true;
    }
    // Rounding comes before the totals, and the cursor goes to the first line before the summary
    // because the summary takes that line's YPMC.
    if (!audited) {
        RoundReceivingLines(lines);
        RecalcReceivingTotals(header, lines);
        lines.First();
        core::FillDocumentSummary(kReceivingKind, header, fieldText(lines, "YPMC"));
        if (header.State() != db::DatasetState::Browse)
            header.Post();
    }
    lines.First();
    return false;
}

void WriteReceivingNote(db::Connection &connection, ReceivingNoteData &note, bool recheck,
                        const std::function<void()> &alsoInTransaction)
{
    {
        db::Transaction tx(connection);
        // Skipped for a new note, which has no stored row to lock or compare with.
        if (recheck)
            LockAndRecheckState(connection, note.header, kReceivingKind);
        // Applying the updates does not yet clear the caches. A set that cannot be applied throws
        // out of the block before the commit.
        for (db::Dataset *ds : {&note.header, &note.lines, &note.settlement, &note.codes})
            if (ds->Active() && !ds->ApplyUpdates(false))
                throw db::Abort();
        if (alsoInTransaction)
            alsoInTransaction();
        tx.commit();
    }
    if (connection.inTransaction())
        return; // the caller's transaction commits the caches
    // The caches are marked clean only after the commit, so after a failed write the user's
    // changes are still pending and can be saved again.
    for (db::Dataset *ds : {&note.header, &note.lines, &note.settlement, &note.codes})
        if (ds->Active())
            ds->CommitUpdates();
}

// ---- Audit and cancel -----------------------------------------------------------------------

StockPosting ReceivingNotePosting(const db::Dataset &header, const db::Dataset &line, const QString &department,
                                  StockDirection direction)
{
    // Describes one note line as a stock movement without touching the database, so audit and
    // cancel build identical keys and amounts and differ only in direction and action text.
    auto lineValue = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).Value(); };
    auto lineText = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).AsString(); };
    const QVariant date = header.FieldByName(QStringLiteral("RQ")).Value();

    StockPosting p;
    // The stock row is identified by department, warehouse, drug and batch. The department is the
    // owning one that PostReceivingNote resolved, which may differ from the header's BMBM.
    p.key = {department, lineText("CKBM"), lineText("YPBM"), lineText("SCPH")};
    p.warehouseName = lineText("CKMC");
    p.direction = direction;
    // Quantity and value are passed exactly as the line has them in both directions; the direction
    // alone tells receipt from return.
    p.quantity = line.FieldByName(QStringLiteral("SL")).AsFloat();
    p.value = line.FieldByName(QStringLiteral("JE")).AsFloat();
    p.costMethod = lineText("CB");
    // The note's date serves as both RKRQ and YHRQ.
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


// Needs the caller's open transaction, with the note's state already changed so that its row is
// locked. It works from freshly read rows instead of the form's caches, throws to refuse, and
// returns warnings that do not stop the audit.
QStringList PostReceivingNote(db::Connection &c, AuditDirection direction, const QString &number,
                              const ReceivingAuditOptions &options)
{
    const bool in = direction == AuditDirection::Audit;
    const core::SettingsVars &st = core::Settings();

    db::Dataset header(&c);
    header.SetSQL(QStringLiteral("select * from RKD_ZB where ID=?"));
    header.SetParams({number});
    header.Open();
    if (header.IsEmpty())
        throw DocumentStateChanged();
    // A payment may have settled the note since the form looked; the row is locked now.
    if (!in && !core::sameValue(fieldNumber(header, "EJS"), fieldNumber(header, "XJS"), 2))
        throw core::BusinessError(QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    db::Dataset lines(&c);
    lines.SetSQL(QStringLiteral("select * from RKD_MX where ID=? order by NB,XH"));
    lines.SetParams({number});
    lines.Open();

    const QString department = fieldText(header, "BMBM");
    db::Dataset departments(&c);
    departments.SetSQL(QStringLiteral("select * from BM_BM where BM=?"));
    departments.SetParams({department});
    departments.Open();
    // Stock and department prices belong to the owning department. When none is found, the note's
    // own department stands in.
    QString owning = core::GetOwningDepartment(department, &departments);
    if (owning.isEmpty())
        owning = department;

    DrugRows drugs;
    // Department prices need an audit and both options. If this is false, marked prices go to the
    // drug master instead.
    const bool departmentPrices = in && options.salePricesMarked && options.pricesByDepartment;
    std::optional<db::PreparedStatement> priceRow, priceUpdate;
    QString owningName;
    // A cancel loads no drug rows, so the prices, shelf life and supplier that an audit wrote to
    // BM_YP stay as they are.
    if (in) {
        drugs.load(c, number);
        if (departmentPrices) {
            // The name is already loaded when the department owns itself; another owner's name
            // takes one more query.
            owningName = owning == department && !departments.IsEmpty()
                             ? fieldText(departments, "MC")
                             : db::convert::toText(c.scalar(QStringLiteral("select MC from BM_BM where BM=?"), {owning}));
            // The insert makes sure a row exists for this department and drug and leaves an
            // existing one alone; the update then sets its prices.
            priceRow.emplace(c, c.dialect().insertOrIgnore(QStringLiteral("YP_PRICE"),
                                                           {QStringLiteral("BMBM"), QStringLiteral("BMMC"),
                                                            QStringLiteral("YPBM")},
                                                           {QStringLiteral("BMBM"), QStringLiteral("YPBM")}));
            priceUpdate.emplace(c, QStringLiteral("update YP_PRICE set PFJ=?,LSJ=?,HYJ=? where BMBM=? and YPBM=?"));
        }
    }
    // Loaded on cancel as well, because the quantities have to be given back to the order.
    OrderLines order;
    order.load(c, fieldText(header, "ID_DHD").trimmed());

    const QString tracked = trackedColumn();
    const QString supplier = fieldText(header, "DWBM");
    const QVariant supplierName = header.FieldByName(QStringLiteral("DWMC")).Value();
    StockPoster poster(c);

    // Last line first, on audit and on cancel alike.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        const QString drugCode = fieldText(lines, "YPBM");
        if (in) {
            if (DrugRow *drug = drugs.find(drugCode)) {
                const double price = lines.FieldByName(tracked).AsFloat();
                const QDateTime made = lines.FieldByName(QStringLiteral("SCRQ")).AsDateTime();
                const QDateTime expires = lines.FieldByName(QStringLiteral("YXQZ")).AsDateTime();
                // The shelf life is corrected from the batch's own dates only for A drugs that
                // already have one. A batch that expires 730 days after SCRQ sets yxqx to 730.
                if (drug->cbFlag.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0
                    && db::convert::toInteger(drug->yxqx) > 0 && made.isValid() && expires.isValid())
                    drug->yxqx = qlonglong(made.date().daysTo(expires.date()));
                // A line without a price, such as a free one, keeps the previous gzj and jj.
                // Because the walk runs from last to first, the note's first priced line of a drug
                // wins when the drug appears twice.
                if (positive(price)) {
                    drug->gzj = price;
                    drug->jj = fieldNumber(lines, "DJ");
                }
                drug->ghsbm = supplier;
                drug->ghsmc = supplierName;
                // Automatic pricing goes before the marked prices, but only with a positive price;
                // otherwise the marked prices still apply. A price of 10 with a markup of 25 gives
                // 10 * (25 / 100 + 1) = 12.5. A markup of 0 leaves that sale price unchanged.
                if (st.AutoSalePrice && positive(price)) {
                    for (int i = 0; i < kPriceCount; ++i)
                        if (!core::isZero(drug->markups[i], 4))
                            drug->prices[i] =
                                core::RoundValue(st.PriceDecimals, QString(), price * (drug->markups[i] / 100 + 1));
                } else if (options.salePricesMarked) {
                    // Taken as raw values, so a price left empty on the line is copied as null.
                    const QVariant linePrices[3] = {lines.FieldByName(QStringLiteral("PFJ")).Value(),
                                                    lines.FieldByName(QStringLiteral("LSJ")).Value(),
                                                    lines.FieldByName(QStringLiteral("HYJ")).Value()};
                    if (departmentPrices) {
                        // Written immediately, unlike the drug master, which waits in memory until
                        // the loop ends.
                        priceRow->exec({owning, owningName, drugCode});
                        priceUpdate->exec({linePrices[0], linePrices[1], linePrices[2], owning, drugCode});
                    } else {
                        for (int i = 0; i < 3; ++i)
                            drug->prices[i] = linePrices[i];
                    }
                }
            }
        }
        // The order moves only when the poster returns true for the line. This runs outside the
        // drug lookup, so it covers cancels and drugs without a master row.
        if (poster.post(ReceivingNotePosting(header, lines, owning, in ? StockDirection::In : StockDirection::Out)))
            order.move(drugCode, fieldNumber(lines, "SL"), in);
    }
    if (in)
        drugs.write(c);
    order.write(c);

    // The supplier row is read under lock, since other notes may change the same balance at the
    // same time.
    db::Dataset partner(&c);
    partner.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?") + c.dialect().forUpdate());
    partner.SetUpdateTable(QStringLiteral("BM_WLDW"));
    partner.SetParams({supplier});
    // Only the unpaid part goes to the balance: with 110 due and 80.5 paid it is 29.5. The flag in
    // reverses the movement on cancel.
    core::AdjustPartnerBalance(partner, QStringLiteral("YINFYE"), in, fieldNumber(header, "WJS"), false);
    // A row still in edit state holds the new balance. If it cannot be posted, the exception takes
    // the whole audit with it.
    if (partner.Active() && partner.State() != db::DatasetState::Browse && !partner.Post())
        throw db::Abort();

    QStringList warnings = WriteGeneratedGspDocuments(c, header, lines, options.generated, in);
    warnings += poster.warnings();
    return warnings;
}

ReceivingAuditWorker::ReceivingAuditWorker(db::Connection &connection) : m_connection(connection)
{
}

// Turns each expected exception into an outcome, so the caller shows a message and handles no
// errors itself.
AuditOutcome ReceivingAuditWorker::run(AuditDirection direction, const QString &number, const DocumentState &loaded,
                                       const ReceivingAuditOptions &options)
{
    // Also the audited state this action would lead to. A loaded note already in that state is
    // refused as stale: an audited one on audit, an unaudited one on cancel.
    const bool in = direction == AuditDirection::Audit;
    AuditOutcome out;
    try {
        // Only the action that fits what the caller loaded; anything else is stale.
        if (isAudited(loaded.sh) == in)
            throw DocumentStateChanged();
        // A note with a PZH has been entered in the books, and that entry must be undone before
        // its audit can be cancelled.
        if (!in && !loaded.pzh.isEmpty())
            throw core::BusinessError(QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
        db::Transaction tx(m_connection);
        // SH first, under the row lock: a second audit of the note waits here, then finds
        // nothing to change.
        ChangeAuditState(m_connection, kReceivingKind, number, direction, core::Session().OperatorName);
        QStringList warnings = PostReceivingNote(m_connection, direction, number, options);
        // The codes follow the note's state in the same transaction, so the two cannot come apart.
        SetDocumentCodesAudited(m_connection, kReceivingKind, number, in);
        tx.commit();
        // Set only after the commit, so done means that the changes are stored.
        out.done = true;
        out.warnings = warnings;
    } catch (const DocumentStateChanged &e) {
        // The one refusal that sets stateChanged. runWorker then shows the message alone, without
        // presenting it as a failed operation.
        out.refusal = e.message();
        out.stateChanged = true;
    } catch (const core::BusinessError &e) {
        out.refusal = e.message();
    } catch (const db::DbError &e) {
        out.refusal = e.driverText();
    } catch (const db::Abort &) {
        out.refusal = QStringLiteral("操作被取消");
    } catch (const std::exception &e) {
        out.refusal = QString::fromUtf8(e.what());
    }
    return out;
}

// ---- The note's actions ---------------------------------------------------------------------

namespace {

class WaitCursor
{
public:
    WaitCursor()
    {
        // Override cursors need a QGuiApplication, which a console or test process may not have.
        // m_set makes the destructor restore only what was set here.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_set = true;
        }
    }
    ~WaitCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_set = false;
};

// Picks the most useful text an exception carries: the business message, then the driver's text,
// then what(). The two casts come first because what() works for any standard exception.
QString reasonOf(const std::exception &e)
{
    if (const auto *b = dynamic_cast<const core::BusinessError *>(&e))
        return b->message();
    if (const auto *d = dynamic_cast<const db::DbError *>(&e))
        return d->driverText();
    return QString::fromUtf8(e.what());
}

void failed(QWidget *window, const QString &text, const QString &reason)
{
    core::ShowMsgBoxWithReason(window, text, reason, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
}

} // namespace

ReceivingNote::ReceivingNote(db::Connection &connection, ReceivingNoteData note)
    : m_connection(connection), m_note(note)
{
}

// Empty once the header is closed or has no row, so read the number before closing the datasets.
QString ReceivingNote::number() const
{
    return m_note.header.Active() && !m_note.header.IsEmpty() ? fieldText(m_note.header, "ID") : QString();
}

bool ReceivingNote::audited() const
{
    return m_note.header.Active() && !m_note.header.IsEmpty()
           && m_note.header.FieldByName(QStringLiteral("SH")).AsBoolean();
}

void ReceivingNote::reload()
{
    // The number is taken as an argument before OpenReceivingNote closes the header; read
    // afterwards it would be empty.
    OpenReceivingNote(m_connection, m_note, number());
}

// Returns true only when the note is stored. On failure the edits stay in the caches and the note
// keeps its new or existing status, so the save can be repeated.
bool ReceivingNote::save(QWidget *window, SaveMode mode)
{
    if (!m_note.header.Active() || m_note.header.IsEmpty())
        return false;
    // A note that was never stored has no database state to compare with.
    if (!m_new && core::CheckDocumentState(m_note.header, kReceivingKind))
        return false;
    if (CheckReceivingNote(window, m_note, mode))
        return false;
    try {
        if (m_new) {
            QString saved = number();
            core::SaveNewDocument(kReceivingKind, saved, [this](const QString &n) {
                // A number another computer stored meanwhile moves the whole note to the next one.
                if (n != number())
                    renumber(n);
                // The counter moves with the first save, in the same transaction.
                WriteReceivingNote(m_connection, m_note, false,
                                   [&n] { core::SaveDocumentNumber(kReceivingKind, n); });
            });
            // Reached only when the first save went through. After a failure the note is still new
            // and takes this branch again.
            m_new = false;
        } else {
            WriteReceivingNote(m_connection, m_note, true);
        }
    } catch (const DocumentStateChanged &e) {
        warnOver(window, e.message());
        return false;
    } catch (const db::Abort &) {
        // An abort ends the save without a further message.
        return false;
    } catch (const std::exception &e) {
        failed(window, QStringLiteral("保存失败！"), reasonOf(e));
        return false;
    }
    // A save that only prepares an audit stays silent, because the audit reports its own result.
    if (mode == SaveMode::Button)
        core::ShowMsgBox(window, QStringLiteral("保存成功！"), QStringLiteral("提示："),
                         core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

// Moves the cached rows of all four sets to the number n, so that children stay attached to their
// header. The codes refer to the note through DJID, the other sets through ID.
void ReceivingNote::renumber(const QString &n)
{
    setText(m_note.header, "ID", n);
    m_note.header.Post();
    for (db::Dataset *ds : {&m_note.lines, &m_note.settlement, &m_note.codes}) {
        const char *column = ds == &m_note.codes ? "DJID" : "ID";
        for (int row = 1; row <= ds->RecordCount(); ++row) {
            ds->SetRecNo(row);
            setText(*ds, column, n);
        }
        if (ds->State() != db::DatasetState::Browse)
            ds->Post();
    }
}

bool ReceivingNote::audit(QWidget *window, ReceivingAuditOptions options)
{
    if (!m_note.header.Active() || m_note.header.IsEmpty() || audited())
        return false;
    // The audit posts from the stored rows, so edits on screen must be saved first. A failed save
    // ends the audit.
    if (!save(window, SaveMode::BeforeAudit))
        return false;
    // The options are a copy, so filling in the generated documents does not change the caller's.
    // It happens before the transaction opens, so no locks are held meanwhile.
    options.generated = ReadGeneratedGspDocuments(window);
    return runWorker(window, AuditDirection::Audit, options);
}

bool ReceivingNote::cancelAudit(QWidget *window, ReceivingAuditOptions options)
{
    if (!audited())
        return false;
    // This check and the next spare the user a needless attempt. The worker repeats both, the
    // settlement check against the locked row, because the loaded values may be out of date.
    if (!fieldText(m_note.header, "PZH").isEmpty()) {
        warnOver(window, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
        return false;
    }
    // With XJS 80.5, an EJS of 110 means 29.5 was settled elsewhere, and cancelling would leave
    // that settlement without its note.
    if (!core::sameValue(fieldNumber(m_note.header, "EJS"), fieldNumber(m_note.header, "XJS"), 2)) {
        warnOver(window, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
        return false;
    }
    if (core::CheckDocumentState(m_note.header, kReceivingKind))
        return false;
    options.generated = ReadGeneratedGspDocuments(window);
    return runWorker(window, AuditDirection::Cancel, options);
}

bool ReceivingNote::runWorker(QWidget *window, AuditDirection direction, const ReceivingAuditOptions &options)
{
    const QString action =
        direction == AuditDirection::Audit ? QStringLiteral("审核通过") : QStringLiteral("取消审核");
    AuditOutcome outcome;
    {
        // The block ends before the message boxes, so the wait cursor is gone when they appear.
        WaitCursor wait;
        outcome = ReceivingAuditWorker(m_connection).run(direction, number(), DocumentState::of(m_note.header), options);
    }
    if (!outcome.done) {
        if (outcome.stateChanged)
            warnOver(window, outcome.refusal);
        else
            failed(window, action + QStringLiteral("失败！"), outcome.refusal);
        return false;
    }
    // Reloaded before the warnings, so the form behind them already shows the stored state.
    reload();
    for (const QString &w : outcome.warnings)
        warnOver(window, w);
    if (core::Settings().ShowSuccessPrompt)
        core::ShowMsgBox(window, action + QStringLiteral("成功！"), QStringLiteral("提示："),
                         core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

bool ReceivingNote::remove(QWidget *window)
{
    if (!m_note.header.Active() || m_note.header.IsEmpty())
        return false;
    if (!m_new && core::CheckDocumentState(m_note.header, kReceivingKind))
        return false;
    if (audited()) {
        warnOver(window, QStringLiteral("该单已审核通过，不能删除！"));
        return false;
    }
    // The second button, No, is the default, so pressing Enter by accident deletes nothing.
    if (core::ShowMsgBox(window, QStringLiteral("您确信要删除该单吗?"), QStringLiteral("提示"),
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return false;
    const QString id = number();
    // A note that was never stored has no rows to delete, so closing the datasets is enough.
    if (!m_new) {
        try {
            db::Transaction tx(m_connection);
            // The header first and only while unaudited: an audit someone made meanwhile keeps it.
            if (m_connection.execute(QStringLiteral("delete from RKD_ZB where ID=? and (SH is null or SH=?)"), {id, kF})
                != 1)
                throw DocumentStateChanged();
            // The dependent rows go only after the guarded header delete has hit exactly one row.
            // They share its transaction, so a failure keeps the note complete.
            DeleteDocumentCodes(m_connection, kReceivingKind, id);
            m_connection.execute(QStringLiteral("delete from RKD_JS where ID=?"), {id});
            m_connection.execute(QStringLiteral("delete from RKD_MX where ID=?"), {id});
            tx.commit();
        } catch (const DocumentStateChanged &e) {
            warnOver(window, e.message());
            return false;
        } catch (const std::exception &e) {
            failed(window, QStringLiteral("删除失败！"), reasonOf(e));
            return false;
        }
    }
    // Closing also drops edits that were still cached; afterwards number() is empty and save,
    // audit and remove return false.
    for (db::Dataset *ds : {&m_note.header, &m_note.lines, &m_note.settlement, &m_note.codes})
        ds->Close();
    m_new = false;
    core::ShowMsgBox(window, QStringLiteral("删除成功！"), QStringLiteral("提示："),
                     core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

} // namespace lumora::purchasing
