/*
 * Fills a record's drug columns from one drug, found by typed text or in a picker. Both ways let
 * masterdata settle on a drug in a local dataset and hand that to take, which copies the
 * configured columns; a look-up that finds or chooses nothing returns before the record is
 * touched.
 */
#include "gsp/frame/drug_lookup.h"

#include "core/dm.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/db/dataset.h"

namespace lumora::gsp {

namespace {

void take(const DrugLookup &lookup, const db::Dataset &found, db::Dataset &record)
{
    // The record's column comes first, the drug's second: {YPBM, BM} puts the drug's BM into the
    // record's YPBM.
    for (const auto &[target, source] : lookup.copies)
        record.FieldByName(target).SetValue(found.FieldByName(source).Value());
    if (!lookup.quantity.isEmpty())
        record.FieldByName(lookup.quantity).SetAsFloat(1);
}

} // namespace

QList<std::pair<QString, QString>> DrugDescriptionCopies()
{
    return {{QStringLiteral("YPBM"), QStringLiteral("BM")}, {QStringLiteral("YPMC"), QStringLiteral("MC")},
            {QStringLiteral("TYMC"), QStringLiteral("TYMC")}, {QStringLiteral("YPGG"), QStringLiteral("GG")},
            {QStringLiteral("JXMC"), QStringLiteral("JXMC")}, {QStringLiteral("CDMC"), QStringLiteral("CDMC")},
            {QStringLiteral("SCCJ"), QStringLiteral("SCCJ")}, {QStringLiteral("YXQX"), QStringLiteral("YXQX")}};
}

bool TakeTypedDrug(QWidget *window, const DrugLookup &lookup, const QString &text, db::Dataset &record)
{
    if (text.trimmed().isEmpty())
        return false;
    const core::SqlCondition q = core::TypedDrugQuery(core::MainDb().dialect(), text, lookup.columns, lookup.enabledOnly);
    db::Dataset found(&core::MainDb());
    if (!masterdata::FindTypedDrug(window, found, q.sql, q.params))
        return false;
    take(lookup, found, record);
    return true;
}

bool TakePickedDrug(const DrugLookup &lookup, db::Dataset &record)
{
    db::Dataset found(&core::MainDb());
    if (!masterdata::ChooseOneDrug(found))
        return false;
    take(lookup, found, record);
    return true;
}

void SetDrugLookup(QWidget *window, const DrugLookup &lookup, db::Field &field, db::Dataset &record)
{
    // The handler outlives this call, so it keeps its own copy of lookup; record is held by
    // reference and must live as long as the field's handler.
    field.OnSetText = [window, lookup, &record](db::Field &, const QString &text) {
        TakeTypedDrug(window, lookup, text, record);
    };
}

} // namespace lumora::gsp
