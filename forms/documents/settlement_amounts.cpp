/*
 * Derives the settlement figures of a document header from its lines and settlement rows, and
 * rebuilds those rows when the method or the amount paid changes. A change in the lines goes
 * through RecalcSettlementTotals, a change in the amount paid through ApplyAmountSettledNow; both
 * lead to ApplySettlementAmounts, which leaves an audited header (SH) alone. The remaining
 * functions keep the settlement rows in step with the chosen method and work out due dates. Loops
 * move a dataset's own cursor, which is why positions are saved and restored around them.
 */
#include "forms/documents/settlement_amounts.h"
#include <QSqlQuery>
#include "core/figures/numeric.h"
#include "platform/db/connection.h"
#include "forms/documents/fields.h"

#include "core/figures/rounding.h"
#include "core/session/data_module.h"
#include "forms/documents/engine.h"
#include "platform/db/dataset.h"

#include <QDateTime>

namespace lumora::documents {

namespace {

const char *const kLockedProperty = "settlementRowsLocked";

double figureOf(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsFloat();
}

// Writes a figure only when it changes, so an unchanged row stays unmodified.
void setFigure(db::Dataset &ds, const QString &field, double value, int decimals)
{
    // A null field is written even when the value is 0. `decimals` only steers the comparison; the
    // value itself goes in as passed, so callers round it first where that matters.
    db::Field &f = ds.FieldByName(field);
    if (!f.IsNull() && core::sameValue(f.AsFloat(), value, decimals))
        return;
    f.SetAsFloat(value);
}

// The cursor goes back where it was, also when a step throws.
class KeepRecNo
{
public:
    explicit KeepRecNo(db::Dataset &ds) : m_ds(ds), m_recNo(ds.RecNo()) {}
    ~KeepRecNo()
    {
        // Record numbers count from 1. The range is tested again here because the dataset may have
        // been closed or have lost rows since the position was taken.
        if (m_ds.Active() && m_recNo >= 1 && m_recNo <= m_ds.RecordCount())
            m_ds.SetRecNo(m_recNo);
    }

private:
    db::Dataset &m_ds;
    int m_recNo;
};

} // namespace

bool SettlementRowsLocked(const db::Dataset &rows)
{
    // A dataset that was never given the property counts as unlocked, because an invalid QVariant
    // converts to false.
    return rows.property(kLockedProperty).toBool();
}

void SetSettlementRowsLocked(db::Dataset &rows, bool locked)
{
    rows.setProperty(kLockedProperty, locked);
}

void ApplySettlementAmounts(db::Dataset &header)
{
    if (header.FieldByName(QStringLiteral("SH")).AsBoolean())
        return;
    // With ZHJ 100, TJE 10 and XJS 30 this gives YJS 90, WJS 60 and EJS 30. The due amount is
    // rounded before XJS is taken off, so WJS agrees with the YJS that is stored.
    const double due = core::RoundMoney(QString(), figureOf(header, "ZHJ") - figureOf(header, "TJE"));
    const double paid = figureOf(header, "XJS");
    setFigure(header, QStringLiteral("YJS"), due, 2);
    setFigure(header, QStringLiteral("WJS"), core::RoundMoney(QString(), due - paid), 2);
    setFigure(header, QStringLiteral("EJS"), paid, 2);
}

void ApplyAmountSettledNow(db::Dataset &header, db::Dataset &settlement)
{
    if (settlement.Active()) {
        KeepRecNo keep(settlement);
        for (int row = 1; row <= settlement.RecordCount(); ++row) {
            settlement.SetRecNo(row);
            db::Field &amount = settlement.FieldByName(QStringLiteral("JSJE"));
            db::Field &bill = settlement.FieldByName(QStringLiteral("PH"));
            // The whole amount goes to the first row: with XJS 50, rows holding 20, 30 and null
            // become 50, null and null.
            if (row == 1)
                setFigure(settlement, QStringLiteral("JSJE"), figureOf(header, "XJS"), 2);
            else if (!amount.IsNull())
                amount.Clear();
            if (!bill.IsNull())
                bill.Clear();
        }
        // The last edited row is posted before `keep` moves the cursor back at the end of this
        // block.
        if (settlement.State() != db::DatasetState::Browse)
            settlement.Post();
    }
    // The header's amounts depend on XJS and not on the rows, so they are brought up to date even
    // when the settlement rows are not open.
    ApplySettlementAmounts(header);
}

void RecalcSettlementTotals(db::Dataset &header, db::Dataset &lines)
{
    double zkje = 0;
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            db::Field &discount = lines.FieldByName(QStringLiteral("ZKJE"));
            double lineDiscount = 0;
            // At ZK 100 the line discount stays 0 and ZKJE is cleared below. Otherwise it is the
            // full price less the line amount: SL 3, YJ 10 and JE 27 give 30 - 27 = 3.
            if (!core::sameValue(figureOf(lines, "ZK"), 100, 4))
                lineDiscount =
                    core::RoundMoney(QString(), figureOf(lines, "SL") * figureOf(lines, "YJ")) - figureOf(lines, "JE");
            lineDiscount = core::RoundMoney(QString(), lineDiscount);
            if (lineDiscount > 0 && !core::isZero(lineDiscount, 4))
                setFigure(lines, QStringLiteral("ZKJE"), lineDiscount, 2);
            else if (!discount.IsNull())
                discount.Clear();
            // `discount` refers to the field just written or cleared, so the total adds up what
            // the line now holds and not the unrounded intermediate result.
            zkje += discount.AsFloat();
        }
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
    }
    // This check comes after the loop, so the lines' ZKJE is worked out for an audited document
    // too, while its header totals stay as they are.
    if (header.FieldByName(QStringLiteral("SH")).AsBoolean())
        return;
    // The discount total is the sum of the discounts the lines keep, rounded per line.
    DocumentLineSums sums = SumDocumentLines(lines);
    sums.discount = zkje;
    WriteDocumentTotals(header, sums);
    ApplySettlementAmounts(header);
}

void ApplyTermDueDate(db::Dataset &header, const QString &termColumn, const QString &dueColumn)
{
    const QDateTime date = header.FieldByName(QStringLiteral("RQ")).AsDateTime();
    if (!date.isValid())
        return;
    // The time of day in RQ is dropped: 30 January plus 5 days gives 4 February at midnight.
    // Without a valid RQ the due date column keeps its value.
    const QDateTime due(date.date().addDays(header.FieldByName(termColumn).AsInteger()), QTime(0, 0));
    if (header.FieldByName(dueColumn).AsDateTime() != due)
        header.FieldByName(dueColumn).SetAsDateTime(due);
}

void RebuildSettlementRows(db::Dataset &settlement, const QString &number, db::Dataset &methods,
                           const QString &methodCode)
{
    // The old rows go before the method is looked up, so an unknown method code leaves no
    // settlement rows at all.
    while (!settlement.IsEmpty()) {
        settlement.First();
        settlement.Delete();
    }
    // Taken before Locate, which moves the methods' cursor.
    const int keep = methods.RecNo();
    if (!methods.Locate(QStringLiteral("BM"), {methodCode}))
        return;
    QList<int> rows;
    // The record numbers are collected first and the rows appended afterwards. Methods of kinds 1,
    // 9 and 2 give records 1 and 3, which become the rows with XH 1 and 2.
    if (methods.FieldByName(QStringLiteral("LX")).AsInteger() == 9) {
        for (int row = 1; row <= methods.RecordCount(); ++row) {
            methods.SetRecNo(row);
            if (methods.FieldByName(QStringLiteral("LX")).AsInteger() != 9)
                rows << row;
        }
    } else {
        rows << methods.RecNo();
    }
    int xh = 0;
    for (int row : std::as_const(rows)) {
        methods.SetRecNo(row);
        settlement.Append();
        settlement.FieldByName(QStringLiteral("ID")).SetAsString(number);
        settlement.FieldByName(QStringLiteral("XH")).SetAsInteger(++xh);
        // A column that either dataset lacks is skipped, so one list serves settlement rows with
        // and without LX.
        for (const char *column : {"BM", "MC", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC", "LX"})
            if (db::Field *to = settlement.FindField(QLatin1String(column)))
                if (db::Field *from = methods.FindField(QLatin1String(column)))
                    to->SetValue(from->Value());
        settlement.Post();
    }
    if (keep >= 1 && keep <= methods.RecordCount())
        methods.SetRecNo(keep);
    if (!settlement.IsEmpty())
        settlement.First();
}

void ApplyOrderSettlement(db::Connection &connection, db::Dataset &header, db::Dataset &settlement,
                          const char *amountColumn)
{
    if (!header.Active() || header.IsEmpty() || !settlement.Active())
        return;
    const QString method = FieldText(header, "JSFSBM");
    QSqlQuery q(connection.database());
    bool found = false;
    if (!method.isEmpty()) {
        q = connection.query(QStringLiteral("select BM,MC,KM1BM,KM2BM,KM3BM,KMBM,KMQC from BM_JSFS where BM=?"),
                             {method});
        found = q.next();
    }
    // One row at most, and none without a known method.
    for (int row = settlement.RecordCount(); row >= (found ? 2 : 1); --row) {
        settlement.SetRecNo(row);
        settlement.Delete();
    }
    if (!found)
        return;
    if (settlement.IsEmpty()) {
        settlement.Append();
        settlement.FieldByName(QStringLiteral("ID")).SetAsString(FieldText(header, "ID"));
    } else {
        settlement.First();
    }
    SetFieldIfDifferent(settlement, "XH", 1);
    // The order must match the select list above, because the query's values are read by position.
    const char *columns[] = {"BM", "MC", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"};
    for (int i = 0; i < 7; ++i) {
        db::Field &f = settlement.FieldByName(QLatin1String(columns[i]));
        if (f.AsString() != q.value(i).toString())
            f.SetValue(q.value(i));
    }
    db::Field &amount = settlement.FieldByName(QStringLiteral("JSJE"));
    const double prepaid = FieldNumber(header, amountColumn);
    // An empty JSJE is filled even when the amount is 0, so the row does not keep a null amount.
    if (amount.IsNull() || !core::sameValue(amount.AsFloat(), prepaid, 2))
        amount.SetAsFloat(prepaid);
    if (settlement.State() != db::DatasetState::Browse)
        settlement.Post();
}

void ApplySingleSettlementRow(db::Connection &connection, db::Dataset &header, db::Dataset &settlement,
                              const char *amountColumn)
{
    if (!settlement.Active())
        return;
    ApplyOrderSettlement(connection, header, settlement, amountColumn);
    if (!settlement.IsEmpty()) {
        // The name comes from the row just brought up to date, so this has to follow
        // ApplyOrderSettlement.
        settlement.First();
        SetFieldIfDifferent(header, "JSFSMC", FieldText(settlement, "MC"));
    }
}

} // namespace lumora::documents
