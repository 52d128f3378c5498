/*
 * Fills, saves and expands one operator's queue of drugs, kept in YP_TMDY for labels or YP_JQDY
 * for tags. A typed, picked or scanned code goes through findAndTake to takeDrug, which reads the
 * drug with its department price and writes one row; stock and receiving notes go through
 * appendDrugs, many rows at a time. Both paths end in fillRow, and their rows wait in the
 * dataset's cached updates until Save renumbers and applies them. SetDepartment must come before
 * any filling, because prices, stock and shelf locations are read for that department, and Open
 * must come before the rows are used.
 */
#include "members/labels/label_queue.h"

#include "core/figures/rounding.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"

namespace lumora::members {

namespace {

// Trimming makes a value of blanks count as empty, which the isEmpty tests on barcodes, holders
// and shelf locations rely on.
QString text(const QVariant &value)
{
    return db::convert::toText(value).trimmed();
}

// Rounds before the cast, which alone would cut 2.9 down to 2.
int wholeNumber(const QVariant &value)
{
    return int(core::roundHalfAway(db::convert::toFloat(value), 0));
}

// A drug as the queue takes it: the department's YP_PRICE prices where it has a row, else the
// catalogue's. The one placeholder is the department.
const QString kDrugSelect = QStringLiteral(
    "select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,"
    "case when P.YPBM is null then Y.PFJ else P.PFJ end as PFJ,"
    "case when P.YPBM is null then Y.LSJ else P.LSJ end as LSJ,"
    "case when P.YPBM is null then Y.HYJ else P.HYJ end as HYJ");
// The department test sits in the join, since in a where clause it would drop drugs without a
// price row. This placeholder comes first in the text, so every parameter list starts with the
// department.
const QString kDrugFrom = QStringLiteral(" from BM_YP Y left join YP_PRICE P on P.BMBM=? and P.YPBM=Y.BM");

// Pairs of queue field and catalogue column, in that order.
const char *const kCopiedColumns[][2] = {{"YPBM", "BM"},     {"YPMC", "MC"}, {"YPGG", "GG"},
                                         {"JXMC", "JXMC"},   {"SCCJ", "SCCJ"}, {"JLDW", "JLDW"}};

} // namespace

// Drug code "10023" becomes "201002300000"; the weighted sum is 6 + 3 * 2 = 12, so the check digit
// is 8 and the result "2010023000008". Codes "10023" and "100230" pad to the same barcode, which
// is why GenerateBarcodes has to look for clashes.
QString InternalBarcode(const QString &drugCode)
{
    const QString twelve = QStringLiteral("20") + drugCode.left(10).leftJustified(10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < twelve.size(); ++i) {
        const QChar c = twelve.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return drugCode;
        sum += (c.unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    }
    // The outer % 10 turns the 10 of a sum such as 20 into check digit 0.
    return twelve + QString::number((10 - sum % 10) % 10);
}

LabelQueue::LabelQueue(db::Connection &connection, QueueKind kind, const QString &operatorCode)
    : m_connection(connection), m_kind(kind), m_operator(operatorCode), m_rows(&connection)
{
    // The handler keeps this object's address, so a queue must not be copied or moved once built.
    m_rows.AfterInsert = [this](db::Dataset &) { rowInserted(); };
}

QString LabelQueue::Table() const
{
    return m_kind == QueueKind::Labels ? QStringLiteral("YP_TMDY") : QStringLiteral("YP_JQDY");
}

void LabelQueue::Open()
{
    m_rows.Close();
    m_rows.SetCachedUpdates(true);
    // The table comes from the two names above, never from outside.
    m_rows.SetSQL(QStringLiteral("select * from %1 where ID=? order by XH").arg(Table()));
    m_rows.SetParams({m_operator});
    m_rows.Open();
}

void LabelQueue::rowInserted()
{
    m_rows.FieldByName(QStringLiteral("ID")).SetAsString(m_operator);
    // A provisional number; Save numbers the rows afresh.
    m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(m_rows.RecordCount());
}

void LabelQueue::fillRow(db::Dataset &drug, int quantity)
{
    for (const auto &c : kCopiedColumns)
        m_rows.FieldByName(QLatin1String(c[0])).SetValue(drug.FieldByName(QLatin1String(c[1])).Value());
    if (m_kind == QueueKind::Labels)
        m_rows.FieldByName(QStringLiteral("YPTM")).SetValue(drug.FieldByName(QStringLiteral("TM")).Value());
    for (const char *price : {"PFJ", "LSJ", "HYJ"})
        m_rows.FieldByName(QLatin1String(price)).SetValue(drug.FieldByName(QLatin1String(price)).Value());
    m_rows.FieldByName(QStringLiteral("SL")).SetAsInteger(quantity);
}

// Never below 1, so a typed drug prints at least one label even without stock: 12 in stock gives
// 12, while 0 or -3 gives 1. AddFromStock keeps such quantities as they are.
int LabelQueue::quantityForTyped(const QString &drug) const
{
    if (m_kind == QueueKind::Tags)
        return 1;
    const int available = wholeNumber(m_connection.scalar(
        QStringLiteral("select sum(KYSL) from KC_KCDTB where BMBM=? and YPBM=?"), {m_department, drug}));
    return available > 0 ? available : 1;
}

// Looks the drug up by code alone; any narrowing to enabled drugs has to happen in findAndTake's
// query before this.
bool LabelQueue::takeDrug(const QString &code, bool newRow)
{
    db::Dataset drug(&m_connection);
    drug.SetSQL(kDrugSelect + kDrugFrom + QStringLiteral(" where Y.BM=?"));
    drug.SetParams({m_department, code});
    drug.Open();
    if (drug.IsEmpty())
        return false;
    const int quantity = quantityForTyped(code);
    // A row the grid is editing stays in its hands; it posts when the row is left.
    const bool editing = m_rows.State() != db::DatasetState::Browse;
    // An empty queue has no current row to fill, so it gets one even when no new row was asked
    // for. A pending edit is posted first, so it is kept as a row of its own.
    if (newRow || m_rows.IsEmpty()) {
        if (editing)
            m_rows.Post();
        m_rows.Append();
        fillRow(drug, quantity);
        m_rows.Post();
        return true;
    }
    if (!editing)
        m_rows.Edit();
    fillRow(drug, quantity);
    if (!editing)
        m_rows.Post();
    return true;
}

// Works in two steps: the typed text is narrowed to one drug here, then takeDrug reads that drug
// again by code to get the department's prices.
QueueFound LabelQueue::findAndTake(const QString &typed, bool exact, bool newRow, const QueueDrugPicker &pick)
{
    const core::SqlCondition q = core::TypedDrugQuery(
        m_connection.dialect(), typed,
        exact ? core::TypedCode : core::TypedBarcode | core::TypedCode | core::TypedInitials | core::TypedApproval,
        true);
    db::Dataset found(&m_connection);
    found.SetSQL(q.sql);
    found.SetParams(q.params);
    found.Open();
    if (found.IsEmpty())
        return QueueFound::NotFound;
    if (found.RecordCount() > 1) {
        // PickDrugRow's result is negated, so its sense is the opposite of a caller's picker. A
        // dataset left closed by either counts as cancelled.
        const bool chosen = pick ? pick(found) : !core::PickDrugRow(found);
        if (!chosen || !found.Active())
            return QueueFound::Cancelled;
    }
    // Reads the row the picker left current, or the only one found.
    return takeDrug(found.FieldByName(QStringLiteral("BM")).AsString(), newRow) ? QueueFound::Filled
                                                                              : QueueFound::NotFound;
}

QueueFound LabelQueue::FillTyped(const QString &typed, const QueueDrugPicker &pick)
{
    return findAndTake(typed, false, false, pick);
}

QueueFound LabelQueue::FillPicked(const QString &code)
{
    return findAndTake(code, true, false, {});
}

// Scanning the same barcode twice gives two rows; nothing is merged.
QueueFound LabelQueue::Scan(const QString &barcode, const QueueDrugPicker &pick)
{
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    // Tested after the post, on the row that is then current. A row still without a drug is filled
    // instead of being left blank above a new one.
    const bool newRow = !m_rows.IsEmpty() && !m_rows.FieldByName(QStringLiteral("YPBM")).AsString().trimmed().isEmpty();
    // A code listed in YP_YPDM wins over the catalogue's own barcodes; only when it is not listed
    // is the text searched as if typed.
    const QString drug = text(m_connection.scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {barcode}));
    if (!drug.isEmpty())
        return findAndTake(drug, true, newRow, pick);
    return findAndTake(barcode, false, newRow, pick);
}

// Appends without looking for drugs already queued, so running the same extraction twice doubles
// the rows. The statement must select kDrugSelect's columns, as fillRow reads them by name.
int LabelQueue::appendDrugs(const QString &sql, const QVariantList &params)
{
    db::Dataset drugs(&m_connection);
    drugs.SetSQL(sql);
    drugs.SetParams(params);
    drugs.Open();
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    // Null when the statement selects no SL, as for tags from stock; each row then gets 1.
    const db::Field *quantity = drugs.FindField(QStringLiteral("SL"));
    for (drugs.First(); !drugs.Eof(); drugs.Next()) {
        m_rows.Append();
        fillRow(drugs, m_kind == QueueKind::Labels && quantity ? wholeNumber(quantity->Value()) : 1);
        m_rows.Post();
    }
    return drugs.RecordCount();
}

// Placeholders are positional, so each piece of SQL must add its parameters in the same order as
// its text.
int LabelQueue::AddFromStock(const QString &category, bool limited)
{
    const db::Dialect &dialect = m_connection.dialect();
    QVariantList params{m_department};
    QString sql;
    if (m_kind == QueueKind::Labels) {
        // The joined drug code cannot be null; the where clause is there so that the later
        // conditions can all start with "and".
        sql = kDrugSelect + QStringLiteral(",K.SL") + kDrugFrom
              + QStringLiteral(" inner join (select YPBM,sum(KYSL) as SL from KC_KCDTB where BMBM=? group by YPBM) K"
                               " on K.YPBM=Y.BM where Y.BM is not null");
        // The department a second time, for the stock subquery; the first one is for the price
        // join.
        params << m_department;
        if (limited) {
            sql += QStringLiteral(" and (Y.TM is null or Y.TM=? or substr(Y.TM,1,2)=?)");
            params << QString() << QStringLiteral("20");
        }
    } else {
        sql = kDrugSelect + kDrugFrom + QStringLiteral(" where Y.QY_FLAG=?");
        params << QStringLiteral("T");
        if (limited) {
            // Exists rather than a join, so a drug with several stock rows still gives one tag.
            sql += QStringLiteral(" and exists(select 1 from KC_KCDTB K where K.BMBM=? and K.KYSL>0 and K.YPBM=Y.BM)");
            params << m_department;
        }
    }
    if (!category.isEmpty() && category != QLatin1String("%")) {
        const core::SqlCondition c = core::TypedPrefixCondition(dialect, QStringLiteral("Y.LB"), category);
        sql += QStringLiteral(" and ") + c.sql;
        params << c.params;
    }
    sql += QStringLiteral(" order by Y.LB,Y.BM");
    return appendDrugs(sql, params);
}

// A drug on two ticked lines gives two rows, each with its own line's quantity for labels.
int LabelQueue::AddFromReceivingNote(const QString &number)
{
    return appendDrugs(kDrugSelect + QStringLiteral(",M.SL") + kDrugFrom
                           + QStringLiteral(" inner join RKD_MX M on M.YPBM=Y.BM where M.ID=? and M.FLAG=?"
                                            " order by M.NB,M.XH"),
                       {m_department, number, QStringLiteral("T")});
}

void LabelQueue::WriteTypedBarcode(const QString &drug, const QString &barcode)
{
    if (drug.trimmed().isEmpty())
        return;
    m_connection.execute(QStringLiteral("update BM_YP set TM=? where BM=?"), {barcode, drug});
}

// If drugs 10023 (row 1) and 100230 (row 2) are queued and the code is still free, row 2 is
// handled first and takes 2010023000008; row 1 is then reported with 100230 as holder.
QList<BarcodeClash> LabelQueue::GenerateBarcodes()
{
    QList<BarcodeClash> clashes;
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    // One statement per drug: it writes only while no other drug carries the code, so a code two
    // drugs would share (their first ten characters agree) stays with the first.
    db::PreparedStatement write(
        m_connection,
        QStringLiteral("update BM_YP set TM=? where BM=? and not exists(select 1 from BM_YP O where O.TM=? and O.BM<>?)"
                       " and not exists(select 1 from YP_YPDM D where D.YPTM=? and D.YPBM<>?)"));
    db::Field &drugField = m_rows.FieldByName(QStringLiteral("YPBM"));
    db::Field &barcodeField = m_rows.FieldByName(QStringLiteral("YPTM"));
    for (int row = m_rows.RecordCount(); row >= 1; --row) {
        m_rows.SetRecNo(row);
        const QString drug = drugField.AsString().trimmed();
        if (drug.isEmpty())
            continue;
        const QString barcode = InternalBarcode(drug);
        // The "<>" tests exempt the drug itself, so generating again is not blocked by the barcode
        // it already has.
        if (write.exec({barcode, drug, barcode, drug, barcode, drug}) == 0) {
            // Names one holder only, a catalogue drug before a YP_YPDM entry.
            QString holder = text(m_connection.scalar(QStringLiteral("select BM from BM_YP where TM=? and BM<>? order by BM"),
                                                      {barcode, drug}));
            if (holder.isEmpty())
                holder = text(m_connection.scalar(
                    QStringLiteral("select YPBM from YP_YPDM where YPTM=? and YPBM<>? order by YPBM"), {barcode, drug}));
            // A drug gone from the catalogue has nothing to write either; only a holder is a clash.
            if (!holder.isEmpty())
                clashes.prepend({drug, barcode, holder});
            // The row keeps whatever barcode it had.
            continue;
        }
        m_rows.Edit();
        barcodeField.SetAsString(barcode);
        m_rows.Post();
    }
    // If this throws, the clash list is lost to the caller, although the catalogue updates have
    // already been made.
    Save();
    return clashes;
}

void LabelQueue::Save()
{
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    // Remembered before renumbering, which can drop rows and move the position.
    const int at = m_rows.RecNo();
    core::RenumberDrugRows(m_rows, QStringLiteral("XH"), QStringLiteral("ID"), m_operator);
    // One transaction: the renumbered rows move their keys, deleted first, then written.
    m_rows.ApplyUpdates();
    // Position 7 with five rows left becomes 5. An empty queue is skipped because the upper bound
    // would fall below the lower one.
    if (!m_rows.IsEmpty())
        m_rows.SetRecNo(qBound(1, at, m_rows.RecordCount()));
}

// The block ends the transaction before the rows are reloaded. When the delete throws, Open is not
// reached and the rows in memory stay.
void LabelQueue::DeleteAll()
{
    {
        db::Transaction tx(m_connection);
        m_connection.execute(QStringLiteral("delete from %1 where ID=?").arg(Table()), {m_operator});
        tx.commit();
    }
    Open();
}

// Expands the rows as they stand in memory, including changes not yet saved. Rows are read by
// index through ValueAt, counted from 0, whereas SetRecNo counts from 1.
void LabelQueue::FillCopies(db::Dataset &copies)
{
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    copies.Close();
    for (int i = 0; i < m_rows.FieldCount(); ++i) {
        const db::Field &f = m_rows.Fields(i);
        copies.AddField(f.Name(), f.DataType(), f.Size(), f.Scale()).SetDisplayLabel(f.DisplayLabel());
    }
    copies.CreateDataSet();
    const db::Field &quantity = m_rows.FieldByName(QStringLiteral("SL"));
    for (int row = 0; row < m_rows.RecordCount(); ++row) {
        const int times = int(db::convert::toInteger(m_rows.ValueAt(row, quantity)));
        for (int n = 0; n < times; ++n) {
            copies.Append();
            // Copying by position works because the fields were added to the copies in the queue's
            // own order.
            for (int i = 0; i < m_rows.FieldCount(); ++i)
                copies.Fields(i).SetValue(m_rows.ValueAt(row, m_rows.Fields(i)));
            copies.Post();
        }
    }
    if (!copies.IsEmpty())
        copies.First();
}

QString LabelQueue::ShelfLocation(const QString &drug) const
{
    QString location;
    m_connection.read(QStringLiteral("select HWBH from YP_HWBH where BMBM=? and YPBM=? order by CKBM"),
                      {m_department, drug}, [&location](QSqlQuery &q) {
                          // The emptiness test comes first, so reading stops at the first usable
                          // row: with " " and then "A-3" the result is "A-3".
                          while (location.isEmpty() && q.next())
                              location = text(q.value(0));
                      });
    if (location.isEmpty())
        location = text(m_connection.scalar(QStringLiteral("select HWBH from BM_YP where BM=?"), {drug}));
    return location;
}

} // namespace lumora::members
