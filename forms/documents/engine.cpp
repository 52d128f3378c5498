#include "forms/documents/engine.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "schema/catalog.h"

namespace lumora::documents {

using namespace lumora::core;

namespace {

const schema::Table &declared(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    return *t;
}

db::Field *fieldOf(const db::Dataset &dataset, const char *name)
{
    return dataset.Active() ? dataset.FindField(QLatin1String(name)) : nullptr;
}

// Sets a field only when the value differs, so that recomputing an unchanged document leaves
// nothing to save.
void setIfDifferent(db::Dataset &dataset, const char *name, double value)
{
    db::Field *f = fieldOf(dataset, name);
    if (f && (f->IsNull() || !sameValue(f->AsFloat(), value, 4)))
        f->SetAsFloat(value);
}

} // namespace

// ---- state changes -----------------------------------------------------------------------------

void LockAndRecheckState(db::Connection &connection, const db::Dataset &header, const QString &kind)
{
    const schema::Table &table = declared(kind + QStringLiteral("_ZB"));
    const bool voucher = table.column(QStringLiteral("PZH")) && header.FindField(QStringLiteral("PZH"));
    const QString sql = QStringLiteral("select SH%1 from %2 where ID=?")
                            .arg(voucher ? QStringLiteral(",PZH") : QString(), db::Dialect::quote(table.name))
                        + connection.dialect().forUpdate();
    QSqlQuery q = connection.query(sql, {header.FieldByName(QStringLiteral("ID")).AsString()});
    if (!q.next())
        return;
    if (db::convert::toText(q.value(0)) != header.FieldByName(QStringLiteral("SH")).AsString()
        || (voucher && db::convert::toText(q.value(1)) != header.FieldByName(QStringLiteral("PZH")).AsString()))
        throw DocumentStateChanged();
}

void ChangeAuditState(db::Connection &connection, const QString &kind, const QString &number,
                      AuditDirection direction, const QString &operatorName)
{
    const schema::Table &table = declared(kind + QStringLiteral("_ZB"));
    const bool audit = direction == AuditDirection::Audit;
    QString condition = audit ? QStringLiteral("(SH is null or SH=?)") : QStringLiteral("SH=?");
    QVariantList params{audit ? QStringLiteral("T") : QStringLiteral("F"), operatorName, number,
                        audit ? QStringLiteral("F") : QStringLiteral("T")};
    // A posted document keeps its audit. "No voucher" is stored as null or as the empty text; a
    // null QString would bind null, which equals nothing.
    if (!audit && table.column(QStringLiteral("PZH"))) {
        condition += QStringLiteral(" and (PZH is null or PZH=?)");
        params << QString::fromLatin1("");
    }
    const int changed = connection.execute(
        QStringLiteral("update %1 set SH=?, SHR=? where ID=? and %2").arg(db::Dialect::quote(table.name), condition),
        params);
    if (changed != 1)
        throw DocumentStateChanged();
}

// ---- lines and totals --------------------------------------------------------------------------

bool PrepareDocumentLines(db::Dataset &lines, const std::function<QString()> &checkLine, QString *refusal)
{
    refusal->clear();
    if (lines.State() != db::DatasetState::Browse && !lines.Post())
        return false;
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        if (lines.FieldByName(QStringLiteral("YPBM")).AsString().trimmed().isEmpty())
            lines.Delete();
    }
    if (lines.IsEmpty()) {
        *refusal = QStringLiteral("还没有填写药品明细呢！");
        return false;
    }
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        *refusal = checkLine();
        if (!refusal->isEmpty())
            return false;
        if (lines.FieldByName(QStringLiteral("NB")).AsInteger() != row)
            lines.FieldByName(QStringLiteral("NB")).SetAsInteger(row);
    }
    return lines.State() == db::DatasetState::Browse || lines.Post();
}

DocumentLineSums SumDocumentLines(const db::Dataset &lines)
{
    auto at = [&lines](int row, const char *name) {
        const db::Field *f = lines.FindField(QLatin1String(name));
        return f ? db::convert::toFloat(lines.ValueAt(row, *f)) : 0.0;
    };
    const char *salePrices[] = {"PFJ", "LSJ", "HYJ"};
    const int priceDecimals = Settings().PriceDecimals;
    DocumentLineSums sums;
    for (int row = 0; row < lines.RecordCount(); ++row) {
        sums.sl += at(row, "SL");
        sums.js += at(row, "JS");
        sums.ss += at(row, "SS");
        sums.je += at(row, "JE");
        sums.se += at(row, "SE");
        sums.hj += at(row, "HJ");
        const double lineDiscount = RoundMoney(QString(), at(row, "SL") * at(row, "YJ")) - at(row, "JE");
        if (!sameValue(at(row, "ZK"), 100, 4) && lineDiscount > 0)
            sums.discount += lineDiscount;
        for (int i = 0; i < 3; ++i)
            sums.sales[i] += roundHalfAway(at(row, "SL") * at(row, salePrices[i]), priceDecimals);
    }
    return sums;
}

void WriteDocumentTotals(db::Dataset &header, const DocumentLineSums &sums)
{
    const struct
    {
        const char *column;
        const char *label;
        double sum;
    } totals[] = {
        {"ZSL", "总数量", sums.sl}, {"ZJS", "总件数", sums.js}, {"ZSS", "总散数", sums.ss},
        {"ZJE", "总金额", sums.je}, {"ZSE", "总税额", sums.se}, {"ZHJ", "总合计", sums.hj},
        {"ZZK", "总折扣", sums.discount},
    };
    for (const auto &t : totals)
        setIfDifferent(header, t.column, RoundMoney(QString::fromUtf8(t.label), t.sum));
}

} // namespace lumora::documents
