/*
 * Turns what is typed or picked in one column of a drug row into stored values, sometimes in
 * several columns. Name columns are resolved through the table below: typed text is matched in the
 * column's code table, and an unclear match falls through to the picker. Barcodes and approval
 * numbers pass a check before they are stored, while a supervision code only fills columns that
 * are still blank. The row buffer holds values between a copy and a paste and is the only state
 * kept here.
 */
#include "core/pickers/drug_entry_aids.h"

#include "core/text/codes.h"
#include "core/dm.h"
#include "core/lists/paging.h"
#include "core/pickers/pickers.h"
#include "core/trade/supervision.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::core {

namespace {

// DrugNameColumns is derived from this table, and the picker form gives each column in it an edit
// button and a typing handler, so a new entry also needs a matching grid column and field.
const DrugNameTable kNameTables[] = {
    {"JXMC", "BM_JX", "剂型", false},
    {"CDMC", "BM_CD", "产地", true},
    {"SCCJ", "BM_SCCJ", "生产厂家", true},
    {"JLDW", "BM_JLDW", "计量单位", false},
};

// A column holding only spaces counts as empty, and an empty value is never written.
void setIfEmpty(db::Dataset &ds, const char *column, const QString &value)
{
    db::Field &f = ds.FieldByName(QString::fromLatin1(column));
    if (f.AsString().trimmed().isEmpty() && !value.isEmpty())
        f.SetAsString(value);
}

} // namespace

const DrugNameTable *DrugNameTableOf(const QString &column)
{
    for (const DrugNameTable &t : kNameTables)
        if (column.compare(QLatin1String(t.column), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QStringList DrugNameColumns()
{
    QStringList columns;
    for (const DrugNameTable &t : kNameTables)
        columns << QString::fromLatin1(t.column);
    return columns;
}

bool PickDrugName(const QString &column, const QString &filter, QString &name)
{
    const DrugNameTable *t = DrugNameTableOf(column);
    if (!t)
        return false;
    // The rows store names, so the chosen code is dropped.
    QString code;
    if (column.compare(QLatin1String("SCCJ"), Qt::CaseInsensitive) == 0)
        return ChooseManufacturer(code, name, filter);
    return ChooseCode(code, name, QString::fromUtf8(t->caption), QString::fromLatin1(t->table), filter);
}

void DrugNameTyped(db::Field &field, const QString &text, EmptiedUnit emptiedUnit)
{
    const DrugNameTable *t = DrugNameTableOf(field.Name());
    if (!t) {
        field.SetAsString(text);
        return;
    }
    if (text.isEmpty()) {
        // With Kept, an emptied JLDW falls through to the return and the field retains its old
        // value.
        if (emptiedUnit == EmptiedUnit::Cleared || QLatin1String(t->column) != QLatin1String("JLDW"))
            field.Clear();
        return;
    }
    // The name or pinyin initials anywhere, or the exact code. The partner filter's captions
    // name exactly these columns.
    SqlCondition condition(QStringLiteral("BM=?"), {text});
    // Text and parameters grow together, so each placeholder keeps its own value behind the one
    // for BM.
    for (const char *caption : {"名称", "简拼"}) {
        const SqlCondition like = BuildPartnerFilter(QString::fromUtf8(caption), text);
        condition.sql += QStringLiteral(" or ") + like.sql;
        condition.params += like.params;
    }
    QStringList names;
    QSqlQuery rows = MainDb().query(QStringLiteral("select MC from ") + db::Dialect::quote(QString::fromLatin1(t->table))
                                        + QStringLiteral(" where ") + condition.sql + QStringLiteral(" order by BM"),
                                    condition.params);
    // Two names are enough to know the text is ambiguous. One match is stored; none is stored as
    // typed for CDMC and SCCJ; none for JXMC or JLDW, or two for any column, opens the picker.
    // Cancelling that leaves the field unchanged.
    while (names.size() < 2 && rows.next())
        names << rows.value(0).toString();
    if (names.size() == 1) {
        field.SetAsString(names.first());
        return;
    }
    if (names.isEmpty() && t->keepsUnknownText) {
        field.SetAsString(text);
        return;
    }
    QString name;
    if (PickDrugName(field.Name(), text, name))
        field.SetAsString(name);
}

void DrugBarcodeTyped(db::Field &field, const QString &text, const QString &table, QWidget *window)
{
    if (!text.isEmpty())
        CheckBarcodeAndFill(field.DataSet(), table, text, window);
    field.SetAsString(text);
}

void DrugApprovalNoTyped(db::Field &field, const QString &text, const QString &table, QWidget *window)
{
    if (!text.isEmpty())
        CheckApprovalNoAndFill(field.DataSet(), table, text, window);
    field.SetAsString(text);
}

void FillDrugFromSupervision(db::Dataset &drug, const QString &code)
{
    QString name, genericName, strength, dosageForm, manufacturer, approvalNo, unit;
    if (!QuerySupervisionDrug(code, QStringLiteral("PurchaseWareHouseIn"), name, genericName, strength,
                              dosageForm, manufacturer, approvalNo, unit))
        return;
    // Values go in directly, so a maker or unit is stored without being looked up in its code
    // table.
    setIfEmpty(drug, "MC", name);
    setIfEmpty(drug, "GG", strength);
    setIfEmpty(drug, "TYMC", genericName);
    setIfEmpty(drug, "JXMC", dosageForm);
    setIfEmpty(drug, "SCCJ", manufacturer);
    setIfEmpty(drug, "PZWH", approvalNo);
    setIfEmpty(drug, "JLDW", unit);
}

bool DrugRowBuffer::Copy(const db::Dataset &list)
{
    if (!list.Active() || list.IsEmpty())
        return false;
    m_values.clear();
    for (int i = 0; i < list.FieldCount(); ++i) {
        const db::Field &f = list.Fields(i);
        // The code identifies the row, so pasting it would give two drugs the same one.
        if (f.Kind() != db::FieldKind::Data || f.Name().compare(QLatin1String("BM"), Qt::CaseInsensitive) == 0)
            continue;
        m_values.insert(f.Name(), f.Value());
    }
    return true;
}

void DrugRowBuffer::Paste(db::Dataset &list) const
{
    if (m_values.isEmpty() || !list.Active() || list.IsEmpty())
        return;
    // A row already being inserted or edited takes the values as it is; only a browsing list has
    // to enter edit mode first. The row is not posted here.
    if (list.State() == db::DatasetState::Browse && !list.Edit())
        return;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        list.FieldByName(it.key()).SetValue(it.value());
}

} // namespace lumora::core
