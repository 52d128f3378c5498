/*
 * Shows pickers as modal dialogs over PickerOwner() and hands the choice back to the caller. The
 * code-and-name launchers share one template; the two account launchers call RunPicker themselves,
 * because their result code is a comma-separated ID path that has to be taken apart.
 * PickPartnerRow works on a query the caller has already opened: it thins out the loaded rows,
 * lets the dialog move the cursor in that same dataset, and reopens it on the row left current.
 */
#include "core/pickers/pickers.h"

#include "core/pickers/choice_account.h"
#include "core/pickers/choice_codes.h"
#include "core/pickers/choice_lists.h"
#include "core/pickers/choice_partner.h"
#include "core/dm.h"

namespace lumora::core {

namespace {

// The launchers that hand back the dialog's code and name.
template <class Dialog, class... Args>
bool chooseCodeAndName(QString &code, QString &name, Args &&...args)
{
    return RunPicker<Dialog>(std::make_unique<Dialog>(PickerOwner(), std::forward<Args>(args)...),
                             [&](Dialog &dialog) {
                                 // The copies are made inside the callback because RunPicker
                                 // destroys the dialog before it returns, and ResultCode() and
                                 // ResultName() only refer to strings held by that dialog.
                                 code = dialog.ResultCode();
                                 name = dialog.ResultName();
                             });
}

} // namespace

bool ChoosePartner(QString &code, QString &name, const QString &kind)
{
    return chooseCodeAndName<TFormChoiceWldw>(code, name, kind);
}

bool ChooseManufacturer(QString &code, QString &name, const QString &filter)
{
    return chooseCodeAndName<TFormChoiceSCCJ>(code, name, filter);
}

bool ChooseDepartment(QString &code, QString &name)
{
    return chooseCodeAndName<TFormChoiceBM>(code, name);
}

bool ChooseWarehouse(QString &code, QString &name, const QString &department)
{
    return chooseCodeAndName<TFormChoiceCK>(code, name, department);
}

bool ChooseCode(QString &code, QString &name, const QString &captionWord, const QString &table,
                const QString &filter)
{
    return chooseCodeAndName<TFormChoiceCode>(code, name, captionWord, table, filter);
}

bool ChooseEmployee(QString &code, QString &name, const QString &captionWord, const QString &departmentPrefix,
                    const QString &filter)
{
    return chooseCodeAndName<TFormChoiceYG>(code, name, captionWord, departmentPrefix, filter);
}

bool ChooseAuxAccounting(QString &code, QString &name, const QString &kind, const QString &initialCode)
{
    return chooseCodeAndName<TFormChoiceFzhs>(code, name, kind, initialCode);
}

bool ChooseAccount(const QString &accountClass, const QString &preselect, QString &accountId, QString &fullName)
{
    return RunPicker<TFormChoiceKM>(std::make_unique<TFormChoiceKM>(PickerOwner(), accountClass, preselect),
                                    [&](TFormChoiceKM &dialog) {
                                        // A result code of "1,15,230" gives "230", the account
                                        // itself. A code without a comma gives itself, and split
                                        // never returns an empty list here, so last() has an
                                        // element to return.
                                        accountId = dialog.ResultCode().split(QLatin1Char(',')).last();
                                        fullName = dialog.ResultName();
                                    });
}

bool ChooseAccountPath(const QString &accountClass, QStringList &path, QString &fullName, QString &auxKind)
{
    return RunPicker<TFormChoiceKM>(std::make_unique<TFormChoiceKM>(PickerOwner(), accountClass, QString()),
                                    [&](TFormChoiceKM &dialog) {
                                        path = dialog.ResultCode().split(QLatin1Char(','));
                                        fullName = dialog.ResultName();
                                        // The reason this launcher cannot use chooseCodeAndName: a
                                        // third value has to be read while the dialog still
                                        // exists.
                                        auxKind = dialog.AuxKind();
                                    });
}

bool PickPartnerRow(db::Dataset &query)
{
    // This test comes before any flag is touched, so a query with nothing to choose from really
    // stays as the caller left it.
    if (query.RecordCount() < 2)
        return false;

    // The rows go from the loaded result only: with cached updates nothing reaches the database,
    // and the query is reopened below anyway.
    struct Restore
    {
        db::Dataset &query;
        bool cached = query.CachedUpdates();
        bool readOnly = query.ReadOnly();
        ~Restore()
        {
            query.Close();
            query.SetCachedUpdates(cached);
            query.SetReadOnly(readOnly);
        }
    };
    bool chosen = false;
    QString code;
    {
        // The caller's flags are captured here, so this line must stay ahead of the two setters.
        // The destructor also runs when the dialog throws; the caller then gets the old flags back
        // on a closed query.
        Restore restore{query};
        query.SetCachedUpdates(true);
        query.SetReadOnly(false);
        const bool hideMembers = CheckSpecialRight(nullptr, QStringLiteral("HY_SEE"));
        const bool hideSuppliers = CheckSpecialRight(nullptr, QStringLiteral("SEE_GHS"));
        // Counting down keeps the record numbers still to be visited valid. With kinds 1, 3, 2 and
        // both flags set, row 3 stays, row 2 goes and row 1 goes; counting up, deleting row 1
        // would move the next row into its place and skip it.
        for (int rec = query.RecordCount(); rec >= 1; --rec) {
            query.SetRecNo(rec);
            const int kind = query.FieldByName(QStringLiteral("DWLX")).AsInteger();
            if ((hideMembers && kind == 3) || (hideSuppliers && kind == 1))
                query.Delete();
        }
        query.First();
        chosen = RunPicker<TFormShowWLDW>(std::make_unique<TFormShowWLDW>(PickerOwner(), query));
        // Read before the block ends, since Restore closes the query there.
        code = query.IsEmpty() ? QString() : query.FieldByName(QStringLiteral("BM")).AsString();
    }
    if (!query.GetConnection())
        query.SetConnection(&MainDb());
    query.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
    query.ClearParams();
    query.SetParams({code});
    query.Open();
    // The sense is the reverse of the other launchers: true means cancelled. The query is reopened
    // in either case.
    return !chosen;
}

} // namespace lumora::core
