/*
 * Gets one drug, from typed text or from the picker, into a row of a side table. Both ways leave
 * the caller's dataset `found` standing on a BM_YP row, and the caller's `take` function then
 * copies what it needs, for which CopyDrugColumns is at hand. A look-up closes and reopens
 * `found`, so what it held before is gone.
 */
#include "masterdata/drugs/drug_entry.h"

#include "core/dm.h"
#include "core/session/texts.h"
#include "platform/db/dataset.h"

#include <QStringList>

namespace lumora::masterdata {

namespace {

void openFound(db::Dataset &found, const QString &sql, const QVariantList &params)
{
    // A connection already set on the dataset is kept; the main one is the fallback.
    if (!found.GetConnection())
        found.SetConnection(&core::MainDb());
    found.Close();
    found.SetSQL(sql);
    found.ClearParams();
    found.SetParams(params);
    found.Open();
}

} // namespace

bool FindTypedDrug(QWidget *window, db::Dataset &found, const QString &sql, const QVariantList &params)
{
    openFound(found, sql, params);
    if (found.IsEmpty()) {
        core::ShowMsgBox(window, core::NoneMatching(QStringLiteral("药品")), QStringLiteral("提示："),
                         core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    // PickDrugRow answers true when the user cancelled; with one row it shows nothing.
    if (core::PickDrugRow(found))
        return false;
    return found.Active() && !found.IsEmpty();
}

bool ChooseOneDrug(db::Dataset &found)
{
    // The list carries the picker's options in and the choice out: afterwards its first entry is
    // read as the drug's code.
    QStringList items{QString(), QStringLiteral("0")};
    if (!core::ChooseDrugs(items) || items.isEmpty() || items.first().isEmpty())
        return false;
    openFound(found, QStringLiteral("select * from BM_YP where BM=?"), {items.first()});
    return !found.IsEmpty();
}

bool ChooseDrugIntoRow(db::Dataset &rows, db::Dataset &found, const std::function<void()> &take)
{
    if (!rows.Active() || !ChooseOneDrug(found))
        return false;
    // The append waits until a drug is chosen, so cancelling the picker leaves an empty list
    // empty.
    if (rows.IsEmpty() && !rows.Append())
        return false;
    take();
    return true;
}

void SetDrugLookup(QWidget *window, db::Field &field, db::Dataset &found, DrugLookupStatement statement,
                   std::function<void()> take)
{
    // The handler holds on to `window` and `found` without owning them, so both must outlive its
    // use by the field.
    field.OnSetText = [window, &found, statement = std::move(statement), take = std::move(take)](db::Field &f,
                                                                                               const QString &text) {
        if (text.trimmed().isEmpty()) {
            f.SetAsString(text);
            return;
        }
        QVariantList params;
        const QString sql = statement(text, params);
        if (FindTypedDrug(window, found, sql, params))
            take();
    };
}

void CopyDrugColumns(db::Dataset &rows, const db::Dataset &found, const DrugColumnCopy *columns, int count)
{
    for (int i = 0; i < count; ++i)
        rows.FieldByName(QString::fromLatin1(columns[i].target))
            .SetValue(found.FieldByName(QString::fromLatin1(columns[i].source)).Value());
}

} // namespace lumora::masterdata
