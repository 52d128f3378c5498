// The list queries and row rules behind the drug and batch pickers.
#include "core/pickers/drug_pickers.h"

#include "core/dm.h"
#include "core/figures/expiry.h"
#include "core/forms/form_routines.h"
#include "core/session/rights.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "core/session/texts.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::core {

namespace {

// Above this many drugs on a page the sums are read for the page's code range instead of a
// list of bound codes.
constexpr int kMaxBoundCodes = 500;

SqlCondition categoryCondition(const QString &category)
{
    // The root lists every categorised drug; drugs without a category wait in the drug list.
    if (category.isEmpty() || category == kNodeAllRows)
        return {QStringLiteral("LB is not null")};
    return CategoryCondition(category, QStringLiteral("LB"));
}

// A true answer hides the drugs marked with *. The null test is needed because in SQL a null BJ
// compared with <> is not true, which would drop every unmarked drug.
void addCommonConditions(SqlCondition &c, const QString &marketingClass)
{
    if (CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")))
        c.andAlso(QStringLiteral("BJ is null or BJ<>?"), {QStringLiteral("*")});
    if (!marketingClass.isEmpty() && marketingClass != QStringLiteral("全部"))
        c.andAlso(QStringLiteral("YXFL=?"), {marketingClass});
}

// The department's (and warehouse's) stock rows that count as available.
QString stockScope(const TChoiceYP_KC &choice, QVariantList &params)
{
    // Placeholders and params are added in the same order, so a caller must have params in step
    // with its SQL before this text is inserted. With a warehouse and no negative stock it gives
    // BMBM=? and CKBM=? and KYSL>0 with two values.
    QString sql = QStringLiteral("BMBM=?");
    params << choice.Department;
    if (!choice.Warehouse.isEmpty()) {
        sql += QStringLiteral(" and CKBM=?");
        params << choice.Warehouse;
    }
    if (!Settings().AllowNegativeStock)
        sql += QStringLiteral(" and KYSL>0");
    return sql;
}

// A column missing from the dataset reads as empty text here and as 0 in fieldNumber, so
// BatchChoiceOf works on queries with differing columns.
QString fieldText(db::Dataset &ds, const char *name)
{
    const db::Field *f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

double fieldNumber(db::Dataset &ds, const char *name)
{
    const db::Field *f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsFloat() : 0.0;
}

} // namespace

// ---- drug lists ------------------------------------------------------------------------------

DrugChoiceItems ReadDrugChoiceItems(const QStringList &list)
{
    // Entries are read by position, and value() gives an empty string past the end, so a short
    // list is fine. The pair 0012, 0 means supplier 0012 with single choice and no barred filter.
    // A flag is on only for the text 0; anything else, or nothing, is off.
    DrugChoiceItems items;
    const QString first = list.value(0);
    items.addNewMode = first == kAddNewDrugMarker;
    if (!items.addNewMode)
        items.supplier = first;
    items.singleChoice = list.value(1) == QLatin1String("0");
    items.barredOnly = list.value(2) == QLatin1String("0");
    return items;
}

SqlCondition DrugChoiceCondition(const QString &category, const DrugChoiceItems &items, const QString &marketingClass)
{
    SqlCondition c = categoryCondition(category);
    c.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    if (Settings().LimitDrugsBySupplier && !items.supplier.isEmpty())
        c.andAlso(QStringLiteral("GHSBM=?"), {items.supplier});
    addCommonConditions(c, marketingClass);
    // The subselect refers to BM_YP.BM, so the outer query has to read BM_YP under that name. One
    // barred batch in any department is enough to list the drug.
    if (items.barredOnly)
        c.andAlso(QStringLiteral("exists(select 1 from KC_KCDTB where ZT=1 and YPBM=BM_YP.BM)"));
    return c;
}

bool StockDrugsIncludeUnstocked(const QString &documentKind)
{
    return Settings().AllowNegativeStock || documentKind == QLatin1String("XDD")
           || documentKind == QLatin1String("BHD");
}

SqlCondition StockDrugCondition(const QString &category, const TChoiceYP_KC &choice, const QString &marketingClass)
{
    SqlCondition c = categoryCondition(category);
    addCommonConditions(c, marketingClass);
    // On this branch negative stock is not allowed, so the scope always contains KYSL>0 and a drug
    // whose rows all stand at zero is left out.
    if (!StockDrugsIncludeUnstocked(choice.DocumentKind)) {
        QVariantList params;
        const QString scope = stockScope(choice, params);
        c.andAlso(QStringLiteral("exists(select 1 from KC_KCDTB where YPBM=BM_YP.BM and ") + scope
                      + QLatin1Char(')'),
                  params);
    }
    c.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    return c;
}

// Can be called again: fields are added only when missing. The list keeps a pointer to sums for
// its SL lookup, so sums must outlive that field. The list is left closed, and the caller opens it
// before LoadStockSums.
void PrepareStockSums(db::Dataset &sums, db::Dataset &list)
{
    if (!sums.FindField(QStringLiteral("YPBM"))) {
        sums.Close();
        sums.AddField(QStringLiteral("YPBM"), db::FieldType::String, 20);
        sums.AddField(QStringLiteral("SL"), db::FieldType::Float, 18, 4);
    }
    if (!sums.Active())
        sums.CreateDataSet();
    list.Close();
    if (!list.FindField(QStringLiteral("SL")))
        list.AddLookupField(QStringLiteral("SL"), QStringLiteral("BM"), &sums, QStringLiteral("YPBM"),
                            QStringLiteral("SL"))
            .SetDisplayLabel(QStringLiteral("数量"));
}

void LoadStockSums(db::Dataset &sums, db::Dataset &list, const TChoiceYP_KC &choice)
{
    // Emptied before the check, so a closed or empty list does not keep the quantities of the
    // previous page.
    sums.EmptyDataSet();
    if (!list.Active() || list.IsEmpty())
        return;
    const db::Field &code = list.FieldByName(QStringLiteral("BM"));
    QStringList codes;
    // Read by row index, which leaves the cursor of the list where the user put it.
    for (int row = 0; row < list.RecordCount(); ++row)
        codes << db::convert::toText(list.ValueAt(row, code));

    QVariantList params;
    QString sql = QStringLiteral("select YPBM,sum(KYSL) as SL from KC_KCDTB where ") + stockScope(choice, params);
    // 500 codes give 500 placeholders, while 501 switch to a range with two. The range may also
    // sum drugs that are not on the page, but the lookup by BM never asks for those.
    if (codes.size() <= kMaxBoundCodes) {
        QStringList marks;
        for (const QString &c : codes) {
            marks << QStringLiteral("?");
            params << c;
        }
        sql += QStringLiteral(" and YPBM in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    } else {
        // The list is in code order, so its first and last codes bound the page.
        sql += QStringLiteral(" and YPBM>=? and YPBM<=?");
        params << codes.first() << codes.last();
    }
    sql += QStringLiteral(" group by YPBM");

    // The sums are read over the list's own connection when it has one, so both come from the same
    // database.
    db::Connection *conn = list.GetConnection();
    QSqlQuery rows = (conn ? *conn : MainDb()).query(sql, params);
    db::Field &drug = sums.FieldByName(QStringLiteral("YPBM"));
    db::Field &quantity = sums.FieldByName(QStringLiteral("SL"));
    // A drug without matching stock rows gets no record here, so its SL lookup finds nothing.
    while (rows.next()) {
        sums.Append();
        drug.SetValue(rows.value(0));
        quantity.SetValue(rows.value(1));
        sums.Post();
    }
    sums.First();
}

QString StockDrugPriceColumn(const TChoiceYP_KC &choice)
{
    // CBJJ is not among the price columns that StockDrugHiddenColumns handles, so LSJ is shown in
    // its place.
    return choice.PriceColumn == QLatin1String("CBJJ") ? QStringLiteral("LSJ") : choice.PriceColumn;
}

QString StockDrugHiddenColumns(const TChoiceYP_KC &choice)
{
    QString hidden;
    if (choice.DocumentKind == QLatin1String("XSD") && CheckSpecialRight(nullptr, QStringLiteral("POS_SEE_KCSL")))
        hidden += QStringLiteral("[SL]");
    const QString price = StockDrugPriceColumn(choice);
    // Leaves one price column visible: P1 yields [PFJ][LSJ][HYJ][P2][P3][P4][P5], and CBJJ leaves
    // LSJ. The brackets make the removal match a whole name. Without a price column nothing is
    // hidden, and a name outside the list hides all eight.
    if (!price.isEmpty()) {
        QString prices = QStringLiteral("[PFJ][LSJ][HYJ][P1][P2][P3][P4][P5]");
        prices.remove(QLatin1Char('[') + price + QLatin1Char(']'));
        hidden += prices;
    }
    return hidden;
}

// ---- batches ---------------------------------------------------------------------------------

void OpenBatchList(db::Dataset &query, const QString &department, const QString &warehouse, const QString &drug)
{
    // Lists batches with available stock, soonest expiry first and then by SCPH: batches expiring
    // in March, never and in January come out as January, March, never. KYSL>0 applies here even
    // when negative stock is allowed.
    QString sql = QStringLiteral("select * from KC_KCDTB where BMBM=?");
    QVariantList params{department};
    if (!warehouse.isEmpty()) {
        sql += QStringLiteral("\nand CKBM=?");
        params << warehouse;
    }
    // Batches without an expiry date go last on both engines (their null order differs).
    sql += QStringLiteral("\nand YPBM=? and KYSL>0 order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH");
    // Added last because its placeholder follows the optional warehouse one.
    params << drug;
    query.Close();
    // A connection already set on the query is kept; the main one is only the default.
    if (!query.GetConnection())
        query.SetConnection(&MainDb());
    query.SetSQL(sql);
    query.ClearParams();
    query.SetParams(params);
    query.Open();
}

ExpiryBand BatchExpiryBand(int shelfLifeDays, const QVariant &expiry, const QDate &referenceDate)
{
    const QDate date = ExpiryDate(expiry);
    // Without a positive shelf life or a valid date there is nothing to judge, so the batch counts
    // as normal.
    if (shelfLifeDays <= 0 || !date.isValid())
        return ExpiryBand::Normal;
    // Tested before the day counts, since an expired batch would otherwise land in the band under
    // 60 days.
    if (IsBatchExpired(shelfLifeDays, date, referenceDate))
        return ExpiryBand::Expired;
    const int days = DaysToExpiry(date, referenceDate);
    // Each limit belongs to the next band: 59 days is Under60, 60 is Under90, 179 is Under180 and
    // 180 is Normal. The tests must stay in ascending order, as the first match wins.
    if (days < 60)
        return ExpiryBand::Under60;
    if (days < 90)
        return ExpiryBand::Under90;
    if (days < 180)
        return ExpiryBand::Under180;
    return ExpiryBand::Normal;
}

QColor ExpiryBandColor(ExpiryBand band)
{
    switch (band) {
    case ExpiryBand::Expired: return QColor(255, 0, 0);
    case ExpiryBand::Under60: return QColor(0, 255, 0);  // lime
    case ExpiryBand::Under90: return QColor(0, 128, 0);  // green
    case ExpiryBand::Under180: return QColor(0, 0, 255); // blue
    case ExpiryBand::Normal: break;
    }
    // Normal gives an invalid QColor, meaning no colour of its own.
    return {};
}

// An empty result accepts the batch. Kinds are matched by containing XSD, so longer kinds with
// that text are checked too, and all others accept every batch.
QString BatchRefusal(db::Dataset &batches, const QString &kind, const QDate &referenceDate)
{
    if (!kind.contains(QLatin1String("XSD")))
        return {};
    // Comes first, so a batch both barred and expired is reported as barred.
    if (batches.FieldByName(QStringLiteral("ZT")).AsInteger() == 1)
        return QStringLiteral("当前行的药品已禁售！");
    if (IsBatchExpired(batches.FieldByName(QStringLiteral("YXQX")).AsInteger(),
                       batches.FieldByName(QStringLiteral("YXQZ")).Value(), referenceDate))
        return kLineExpired;
    return {};
}

TChoiceSCPH BatchChoiceOf(db::Dataset &batches, const QString &drug)
{
    TChoiceSCPH c;
    c.SCPH = fieldText(batches, "SCPH");
    c.SCRQ = fieldText(batches, "SCRQ");
    c.YXQZ = fieldText(batches, "YXQZ");
    c.CKBM = fieldText(batches, "CKBM");
    c.CKMC = fieldText(batches, "CKMC");
    c.HWBH = fieldText(batches, "HWBH");
    c.DWBM = fieldText(batches, "DWBM");
    c.DWMC = fieldText(batches, "DWMC");
    c.KYSL = fieldNumber(batches, "KYSL");
    c.CBJJ = fieldNumber(batches, "CBJJ");
    // With negative stock allowed, a zero cost is replaced by the drug's JJ: CBJJ 0 and JJ 12.5
    // give 12.5, while a cost of 11 stays. The drug passed in takes precedence over the row's
    // YPBM.
    if (Settings().AllowNegativeStock && isZero(c.CBJJ)) {
        const QString code = drug.isEmpty() ? fieldText(batches, "YPBM") : drug;
        c.CBJJ = GetDrugColumn(QStringLiteral("JJ"), code);
    }
    return c;
}

} // namespace lumora::core
