#pragma once

// The launchers of the partner, code-table and account pickers. Each creates its dialog, shows
// it modally, copies the choice into the caller's variables only when the dialog closed with OK,
// frees it and lets the calling window repaint. A cancelled picker (Esc, "退出", the close box)
// returns false and leaves the variables as they were. Database errors while a list loads reach
// the caller.

#include <QString>
#include <QStringList>

namespace lumora::db {
class Dataset;
}

namespace lumora::core {

// TFormChoiceWldw: BM and MC of a partner; kind "GHS" opens on suppliers, "KH" on customers
// (as far as the operator's rights allow).
bool ChoosePartner(QString &code, QString &name, const QString &kind);
// TFormChoiceSCCJ, the filter text put into its filter.
bool ChooseManufacturer(QString &code, QString &name, const QString &filter);
// TFormChoiceBM: the department's code and its plain (not indented) name.
bool ChooseDepartment(QString &code, QString &name);
// TFormChoiceCK: a warehouse of the department.
bool ChooseWarehouse(QString &code, QString &name, const QString &department);
// TFormChoiceCode over a small code table (BM_JX, BM_CD, BM_JLDW, BM_BSYY, BM_ZY); the caption
// word names it in the title.
bool ChooseCode(QString &code, QString &name, const QString &captionWord, const QString &table,
                const QString &filter);
// TFormChoiceYG; with LimitEmployeesByDept only those whose department begins with the prefix.
bool ChooseEmployee(QString &code, QString &name, const QString &captionWord, const QString &departmentPrefix,
                    const QString &filter);
// TFormChoiceFzhs: kind "BM" department, "YG" employee or "DW" business partner.
bool ChooseAuxAccounting(QString &code, QString &name, const QString &kind, const QString &initialCode);
// TFormChoiceKM on the tab of the account class ("1".."5"), the top-level account named
// `preselect` selected: accountId := the last element of the chosen account's ID path,
// fullName := its QC.
bool ChooseAccount(const QString &accountClass, const QString &preselect, QString &accountId, QString &fullName);
// The same with nothing preselected: path := the ID path, one element per level (parent first),
// fullName := QC, auxKind := "DW", "BM", "YG" or empty.
bool ChooseAccountPath(const QString &accountClass, QStringList &path, QString &fullName, QString &auxKind);
// TFormShowWLDW over the caller's partner query. A query of fewer than 2 rows gives false
// without a dialog and is left as it is. Otherwise partners the operator may not see are taken
// out of the loaded rows (never from the database), the list is shown, and afterwards the query
// is reopened on exactly the current partner (none when the list was empty). True when the user
// cancelled.
bool PickPartnerRow(db::Dataset &query);

} // namespace lumora::core
