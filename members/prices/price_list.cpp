/*
 * Selects a category's drugs into an editable list, recomputes their selling prices from a base
 * column and stores the result either in BM_YP or as one department's rows in YP_PRICE.
 * DrugListCondition builds the filter with bound values, and OpenPriceList runs it and lays a
 * department's own prices over the rows. AdjustPrices then changes the rows in memory only, and
 * SavePrices is the step that writes. The same Dataset passes through all three and its pending
 * changes carry the work between them, so the department given to SavePrices has to be the one the
 * list was opened for.
 */
#include "members/prices/price_list.h"

#include "core/figures/numeric.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariantList>

#include <algorithm>
#include <memory>

namespace lumora::members {

namespace {

const QString kAllDepartments = QStringLiteral("%");

// With alias "a" and column "LB" this gives "a.LB"; without an alias, plain "LB".
QString qualified(const QString &alias, const char *column)
{
    return alias.isEmpty() ? QLatin1String(column) : alias + QLatin1Char('.') + QLatin1String(column);
}

// Visits the rows of the list as filtered from the last to the first; the cursor ends where it
// was, as near as the rows allow.
template <class Visit>
void lastToFirst(db::Dataset &list, Visit visit)
{
    if (!list.Active() || list.IsEmpty())
        return;
    const int at = list.RecNo();
    // Going backwards keeps the numbering valid: if a visited row leaves the filter, only rows
    // already visited move up. With 10 rows, losing row 10 still leaves row 9 as the next one.
    for (int row = list.RecordCount(); row >= 1; --row) {
        list.SetRecNo(row);
        visit();
    }
    // Fewer rows may be left than before: a cursor at row 5 of a list now 3 long goes to row 3.
    list.SetRecNo(std::min(at, list.RecordCount()));
}

} // namespace

// Built once on first use and returned by reference. Besides filling the boxes, it is the list of
// names PriceCaptionOfColumn accepts, and so decides which columns a price condition may use.
const QList<PriceColumn> &PriceColumns()
{
    static const QList<PriceColumn> columns{
        {QStringLiteral("JJ"), QStringLiteral("进价")},   {QStringLiteral("PFJ"), QStringLiteral("批发价")},
        {QStringLiteral("LSJ"), QStringLiteral("零售价")}, {QStringLiteral("HYJ"), QStringLiteral("会员价")},
        {QStringLiteral("P1"), QStringLiteral("售价一")},  {QStringLiteral("P2"), QStringLiteral("售价二")},
        {QStringLiteral("P3"), QStringLiteral("售价三")},  {QStringLiteral("P4"), QStringLiteral("售价四")},
        {QStringLiteral("P5"), QStringLiteral("售价五")},
    };
    return columns;
}

// The order is relied on: OpenPriceList's select names the same columns in the same sequence and
// copies them by index, and AdjustPrices works through them in turn. A reordering here needs the
// same one in that select.
const QStringList &AdjustablePriceColumns()
{
    static const QStringList columns{QStringLiteral("PFJ"), QStringLiteral("LSJ"), QStringLiteral("HYJ"),
                                     QStringLiteral("P1"),  QStringLiteral("P2"),  QStringLiteral("P3"),
                                     QStringLiteral("P4"),  QStringLiteral("P5")};
    return columns;
}

QString PriceColumnOfCaption(const QString &caption)
{
    for (const PriceColumn &c : PriceColumns())
        if (c.caption == caption)
            return c.column;
    return {};
}

// Ignores case, unlike the lookup by caption. An empty result also serves as the test for an
// unknown column in DrugListCondition.
QString PriceCaptionOfColumn(const QString &column)
{
    for (const PriceColumn &c : PriceColumns())
        if (c.column.compare(column, Qt::CaseInsensitive) == 0)
            return c.caption;
    return {};
}

core::SqlCondition DrugListCondition(const PriceListRequest &request, const QString &alias)
{
    // A category and everything below it; its "_" is a character of the code, not a wildcard.
    core::SqlCondition condition =
        request.category.isEmpty() || request.category == kAllDepartments
            ? core::SqlCondition(qualified(alias, "LB") + QStringLiteral(" like ?"), {QStringLiteral("%")})
            : core::SqlCondition(qualified(alias, "LB") + QStringLiteral(" like ? escape '!'"),
                                 {db::LikePrefix(request.category)});
    static const QStringList comparisons{QStringLiteral("="), QStringLiteral(">"), QStringLiteral("<")};
    for (const PriceCondition &c : request.conditions) {
        // Only the fixed columns and comparisons reach the text; the value is bound.
        const QString column = PriceCaptionOfColumn(c.column).isEmpty() ? QString() : c.column.toUpper();
        // A blank or non-numeric value drops just this condition, so an untouched price box
        // doesn't narrow the list.
        if (column.isEmpty() || !comparisons.contains(c.comparison) || !core::IsNumber(c.value.trimmed()))
            continue;
        condition.andAlso(qualified(alias, column.toLatin1().constData()) + c.comparison + QStringLiteral("?"),
                          {c.value.trimmed().toDouble()});
    }
    // In SQL a null BJ compared with <> is neither true nor false, so without the null test the
    // unmarked drugs would vanish from the list.
    if (!request.seeHidden)
        condition.andAlso(qualified(alias, "BJ") + QStringLiteral(" is null or ") + qualified(alias, "BJ")
                              + QStringLiteral("<>?"),
                          {QStringLiteral("*")});
    if (!request.marketingClass.isEmpty() && request.marketingClass != QStringLiteral("全部"))
        condition.andAlso(qualified(alias, "YXFL") + QStringLiteral("=?"), {request.marketingClass});
    condition.andAlso(qualified(alias, "QY_FLAG") + QStringLiteral("=?"), {QStringLiteral("T")});
    return condition;
}

void OpenPriceList(db::Dataset &list, const PriceListRequest &request, const QString &department)
{
    const core::SqlCondition condition = DrugListCondition(request);
    list.Close();
    list.SetCachedUpdates(true);
    list.SetUpdateTable(QStringLiteral("BM_YP"));
    list.SetKeyFields(QStringLiteral("BM"));
    list.SetSQL(QStringLiteral("select * from BM_YP where ") + condition.sql + QStringLiteral(" order by LB,BM"));
    list.ClearParams();
    list.SetParams(condition.params);
    list.Open();
    if (department.isEmpty() || department == kAllDepartments || list.IsEmpty())
        return;

    const QStringList &columns = AdjustablePriceColumns();
    QHash<QString, QVariantList> own;
    // One query fetches the department's rows into a hash, which spares a query per drug. Column 0
    // is the drug code, so the prices start at 1.
    list.GetConnection()->read(
        QStringLiteral("select YPBM,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5 from YP_PRICE where BMBM=?"), {department},
        [&](QSqlQuery &q) {
            while (q.next()) {
                QVariantList prices;
                for (int i = 1; i <= columns.size(); ++i)
                    prices << q.value(i);
                own.insert(db::convert::toText(q.value(0)), prices);
            }
        });
    if (own.isEmpty())
        return;
    // The filter is lifted so that hidden rows get the department's prices too; otherwise clearing
    // the filter later would bring up catalogue prices.
    const bool filtered = list.Filtered();
    list.SetFiltered(false);
    for (list.First(); !list.Eof(); list.Next()) {
        const auto it = own.constFind(list.FieldByName(QStringLiteral("BM")).AsString());
        if (it == own.constEnd())
            continue;
        for (int i = 0; i < columns.size(); ++i)
            list.FieldByName(columns.at(i)).SetValue(it->at(i));
        list.Post();
    }
    // What the department holds is what the list starts from, not a change of the catalogue.
    list.CommitUpdates();
    list.SetFiltered(filtered);
    list.First();
}

bool AdjustPrices(db::Dataset &list, const QString &baseColumn, const QMap<QString, QString> &percentages,
                  int decimals, QString *reason)
{
    // The percentages are all checked before a row is touched, which is what lets a bad one return
    // false with the list unchanged.
    QList<std::pair<QString, double>> steps;
    for (const QString &column : AdjustablePriceColumns()) {
        const QString text = percentages.value(column).trimmed();
        if (text.isEmpty())
            continue;
        if (!core::IsNumber(text)) {
            if (reason)
                *reason = QStringLiteral("[调价幅度]在转换成数值时出错。");
            return false;
        }
        steps << std::pair{column, text.toDouble()};
    }
    // Nothing to apply counts as success, not as an error.
    if (steps.isEmpty() || !list.Active())
        return true;
    lastToFirst(list, [&] {
        for (const auto &[column, percent] : steps) {
            // Read afresh for each column. With 零售价 10 as base, +10 for 零售价 and -10 for 会员价 give
            // 11 and then 9.9, not 9; 批发价 comes earlier and still starts from 10.
            const double base = list.FieldByName(baseColumn).AsFloat();
            list.FieldByName(column).SetAsFloat(
                core::RoundValue(decimals, PriceCaptionOfColumn(column), base * (1 + percent / 100)));
        }
        list.Post();
    });
    return true;
}

void SavePrices(db::Dataset &list, const QString &department)
{
    if (!list.Active())
        return;
    if (list.State() != db::DatasetState::Browse)
        list.Post();
    db::Connection &c = *list.GetConnection();
    if (department.isEmpty() || department == kAllDepartments) {
        db::Transaction tx(c);
        list.ApplyUpdates(false);
        tx.commit();
        // Pending changes are cleared only once the commit has gone through; clearing them earlier
        // would leave a failed save with nothing to retry.
        list.CommitUpdates();
        return;
    }

    // Ten columns per drug: two keys and eight prices. The keys decide whether the upsert adds a
    // row or updates one.
    QStringList columns{QStringLiteral("BMBM"), QStringLiteral("YPBM")};
    columns << AdjustablePriceColumns();
    const QStringList keys{QStringLiteral("BMBM"), QStringLiteral("YPBM")};
    QList<const db::Field *> prices;
    for (const QString &column : AdjustablePriceColumns())
        prices << &list.FieldByName(column);
    const db::Field &code = list.FieldByName(QStringLiteral("BM"));

    QVariantList rows;
    rows.reserve(list.RecordCount() * columns.size());
    // ValueAt takes rows from 0, whereas SetRecNo in lastToFirst takes them from 1.
    for (int row = list.RecordCount() - 1; row >= 0; --row) {
        rows << department << list.ValueAt(row, code);
        for (const db::Field *price : prices)
            rows << list.ValueAt(row, *price);
    }
    // Many drugs to a statement: a department's save costs a few round trips, not one per drug.
    // SQLite binds more slowly the more parameters one statement holds, so its statements are shorter.
    const int most = c.engine() == db::Engine::SQLite ? 100 : 500;
    // A limit of 2000 parameters and ten columns allow 200 drugs a statement, below the 500 cap;
    // the lower bound of 1 keeps the loop advancing even under a tiny limit.
    const int perStatement = std::max(1, std::min(most, c.parameterLimit() / int(columns.size())));
    const int total = int(rows.size() / columns.size());
    db::Transaction tx(c);
    std::unique_ptr<db::PreparedStatement> full;
    for (int first = 0; first < total; first += perStatement) {
        const int count = std::min(perStatement, total - first);
        const QVariantList part = rows.mid(first * columns.size(), count * columns.size());
        // Full batches share one prepared statement, as their text is identical; the remainder
        // needs a shorter text. 450 drugs at 200 a statement run as 200, 200 and 50.
        if (count == perStatement) {
            if (!full)
                full = std::make_unique<db::PreparedStatement>(c, c.dialect().upsertRows(QStringLiteral("YP_PRICE"),
                                                                                         columns, keys, count));
            full->exec(part);
        } else {
            c.execute(c.dialect().upsertRows(QStringLiteral("YP_PRICE"), columns, keys, count), part);
        }
    }
    tx.commit();
    // Other edits of the grid are not kept in this mode.
    list.CommitUpdates();
}

} // namespace lumora::members
