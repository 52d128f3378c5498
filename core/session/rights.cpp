/*
 * Decides what the operator may do from the comma-separated key lists held in Session().
 * ParseRightsKeys splits a list, RightsContain looks a key up in it, and the two Check functions
 * build on that: "admin" passes at once, a found key passes, and otherwise they return true.
 * DataScopeCondition uses the same parser for department codes but yields SQL with bound values
 * instead of a verdict. The login has to fill Session() first; with empty lists an ordinary
 * operator is refused.
 */
#include "core/session/rights.h"

#include "core/dm.h"
#include "core/session/texts.h"

#include <QRegularExpression>

namespace lumora::core {

namespace {

// One item from `pos`: a quoted literal (inner quotes doubled, so a comma or quote inside stays
// part of the key) followed only by blanks up to the next comma; anything else is taken as it
// stands, up to the next comma. `pos` ends after that comma.
QString nextRightsItem(const QString &rights, qsizetype &pos)
{
    // Kept so that a quoted item that turns out malformed can be read again from the start as raw
    // text: 'A'B, comes back as 'A'B with its quotes.
    const qsizetype start = pos;
    const qsizetype end = rights.size();
    qsizetype i = start;
    while (i < end && rights.at(i).isSpace())
        ++i;
    if (i < end && rights.at(i) == QLatin1Char('\'')) {
        QString key;
        qsizetype j = i + 1;
        bool closed = false;
        while (j < end) {
            if (rights.at(j) == QLatin1Char('\'')) {
                // A doubled quote stands for one quote in the key: 'A''B' gives A'B, while a
                // single quote ends the literal.
                if (j + 1 < end && rights.at(j + 1) == QLatin1Char('\'')) {
                    key += QLatin1Char('\'');
                    j += 2;
                    continue;
                }
                closed = true;
                ++j;
                break;
            }
            key += rights.at(j++);
        }
        while (closed && j < end && rights.at(j).isSpace())
            ++j;
        if (closed && (j == end || rights.at(j) == QLatin1Char(','))) {
            // At the end of the text this is one past size(), which the caller's pos < size() test
            // treats as finished.
            pos = j + 1;
            return key;
        }
    }
    qsizetype comma = rights.indexOf(QLatin1Char(','), start);
    if (comma < 0)
        comma = end;
    pos = comma + 1;
    return rights.mid(start, comma - start).trimmed();
}

} // namespace

QStringList ParseRightsKeys(const QString &rights)
{
    QStringList keys;
    qsizetype pos = 0;
    while (pos < rights.size()) {
        const QString key = nextRightsItem(rights, pos);
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

bool RightsContain(const QString &rights, const QString &key)
{
    if (key.isEmpty())
        return false;
    return ParseRightsKeys(rights).contains(key);
}

QString JoinRightsKeys(const QStringList &keys)
{
    QStringList quoted;
    for (const QString &k : keys)
        quoted << db::Dialect::literal(k);
    return quoted.join(QLatin1Char(','));
}

bool IsBuiltInAdministrator()
{
    return Session().LoginName == QLatin1String("admin");
}

bool CheckSpecialRight(QWidget *window, const QString &key)
{
    if (IsBuiltInAdministrator())
        return false;
    if (RightsContain(Session().OtherRights, key))
        return false;
    if (window) {
        QString name;
        if (FormDM && FormDM->MainConnection)
            name = FormDM->MainConnection
                       ->scalar(QStringLiteral("select MC from GG_QX where ZJF=?"), {key})
                       .toString();
        ShowMsgBox(window,
                   NoSpecialRight(name),
                   QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    }
    return true;
}

bool CheckDocumentRight(const QString &kind, const QString &action)
{
    if (IsBuiltInAdministrator())
        return false;
    struct Action { const char *text; char digit; const char *name; };
    static const Action actions[] = {
        {"See", '1', "查看权"},   {"Add", '2', "新增权"},   {"Delete", '3', "删除权"},
        {"Export", '4', "导出权"}, {"Print", '5', "打印权"}, {"OK", '6', "审核权"},
        {"Not OK", '7', "反审权(取消审核权)"},
    };
    const Action *found = nullptr;
    for (const Action &a : actions)
        if (action == QLatin1String(a.text))
            found = &a;
    // An unknown action is refused rather than let through; the administrator has already returned
    // and never gets here.
    if (!found) {
        ShowMsgBox(nullptr, QStringLiteral("权限错误！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return true;
    }
    // XSD_ZB is cut to XSD, so with "Add" the key looked up is XSD2; a kind without an underscore
    // is used whole.
    const qsizetype underscore = kind.indexOf(QLatin1Char('_'));
    const QString code = underscore >= 0 ? kind.left(underscore) : kind;
    if (RightsContain(Session().DocRights, code + QLatin1Char(found->digit)))
        return false;
    ShowMsgBox(nullptr,
               QStringLiteral("对不起，您没有该单据的[") + QString::fromUtf8(found->name)
                   + QStringLiteral("]！\n\n请在[系统维护->权限设置->单据]中设置！"),
               QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return true;
}

namespace {

void checkScopeColumn(const QString &column)
{
    // The column becomes part of the SQL text, since a placeholder can stand only for a value. One
    // name with at most one alias is accepted, so a.BMBM matches and a.b.BMBM does not.
    static const QRegularExpression columnRe(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*\\.)?[A-Za-z_][A-Za-z0-9_]*$"));
    if (!columnRe.match(column).hasMatch())
        throw db::DbError(QStringLiteral("无效的列名：%1").arg(column));
}

// The codes the operator may see; rows marked "%" or "ALL" belong to every department. Empty
// when the operator has no department at all.
QStringList scopeCodes()
{
    QStringList codes = ParseRightsKeys(Session().DeptRights);
    // Added only to a non-empty list: otherwise an operator without departments would see the
    // shared rows, and DataScopeCondition could not recognise the empty case.
    if (!codes.isEmpty())
        codes << QStringLiteral("%") << QStringLiteral("ALL");
    return codes;
}

} // namespace

SqlCondition DataScopeCondition(const QString &column)
{
    // Checked ahead of the administrator's exit, so a wrong column name throws for every operator.
    checkScopeColumn(column);
    if (IsBuiltInAdministrator())
        return {};
    const QStringList codes = scopeCodes();
    if (codes.isEmpty())
        return SqlCondition(column + QStringLiteral("=''"));
    QStringList marks;
    QVariantList values;
    for (const QString &code : codes) {
        // Adding one mark and one value per code in the same step keeps count and order equal:
        // codes 01 and 02 give four marks with 01, 02, %, ALL.
        marks << QStringLiteral("?");
        values << code;
    }
    return SqlCondition(column + QStringLiteral(" in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), values);
}

} // namespace lumora::core
