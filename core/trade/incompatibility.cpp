/*
 * Finds drug pairs that conflict and warns about them during line entry. OpenIncompatibilityList
 * loads the pairs into a dataset that must be open before the other two functions can find
 * anything; WarnIncompatibleDrug then asks IncompatibilityLevel about each line until one matches.
 */
#include "core/trade/incompatibility.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/messages.h"
#include "platform/db/dataset.h"

namespace lumora::core {

void OpenIncompatibilityList(db::Dataset &pairs)
{
    if (!pairs.GetConnection())
        pairs.SetConnection(&MainDb());
    pairs.Close();
    pairs.SetSort({});
    // A pair is stored once; the union lists it from both ends so one look-up finds either order.
    pairs.SetSQL(QStringLiteral("select YPBM as BM1,JPBM as BM2,JJJB from GG_PWJJ\n"
                                "union all\n"
                                "select JPBM as BM1,YPBM as BM2,JJJB from GG_PWJJ\n"
                                "order by BM1,BM2"));
    // The new statement has no placeholders, so parameters kept from an earlier one must go before
    // opening.
    pairs.ClearParams();
    pairs.Open();
}

QVariant IncompatibilityLevel(const db::Dataset &pairs, const QString &first, const QString &second)
{
    if (!pairs.Active() || pairs.IsEmpty() || first.isEmpty() || second.isEmpty())
        return {};
    // BM1 comes back with the level so that a pair with an empty level still counts as a pair.
    const QVariant found = pairs.Lookup(QStringLiteral("BM1;BM2"), {first, second}, QStringLiteral("BM1;JJJB"));
    if (!found.isValid())
        return {};
    // Index 1 is JJJB. Wrapping its text keeps the result valid even when the level is empty, and
    // validity is what tells the caller that the pair exists.
    return QVariant(db::convert::toText(found.toList().value(1)));
}

bool WarnIncompatibleDrug(QWidget *window, const db::Dataset &pairs, const db::Dataset &lines,
                          const QString &drug, int skipRow, const QString &codeField, const QString &nameField)
{
    if (drug.isEmpty() || !pairs.Active() || pairs.IsEmpty() || !lines.Active())
        return false;
    // Without a code column there is nothing to compare, whereas a missing name column merely
    // leaves the name blank in the message.
    const db::Field *code = lines.FindField(codeField);
    if (!code)
        return false;
    const db::Field *name = lines.FindField(nameField);
    for (int row = 0; row < lines.RecordCount(); ++row) {
        // The default skipRow of -1 matches no row, so all lines are compared.
        if (row == skipRow)
            continue;
        const QString other = db::convert::toText(lines.ValueAt(row, *code));
        const QVariant level = IncompatibilityLevel(pairs, drug, other);
        if (!level.isValid())
            continue;
        const QString otherName = name ? db::convert::toText(lines.ValueAt(row, *name)) : QString();
        ShowMsgBox(window,
                   QStringLiteral("该药品与以下药品有配伍禁忌，请注意！\n") + other + QStringLiteral(" | ") + otherName
                       + QStringLiteral(" | ") + level.toString(),
                   QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        // Stops at the first conflict, so one entry raises at most one message.
        return true;
    }
    return false;
}

} // namespace lumora::core
