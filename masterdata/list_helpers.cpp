/*
 * Gives the master-data lists their common grid columns and pick lists, a check before deleting a
 * tree node, the department filter and a scoped wait cursor. The functions keep no state between
 * calls and work on the dataset, grid or main connection they are given or fetch.
 */
#include "masterdata/list_helpers.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QGuiApplication>


namespace lumora::masterdata {

void FillPickList(db::Dataset &list, const QStringList &items)
{
    list.Close();
    // A list filled before keeps its field, so it can be filled again.
    if (!list.FindField(QStringLiteral("MC")))
        list.AddField(QStringLiteral("MC"), db::FieldType::String, 50);
    list.CreateDataSet();
    for (const QString &item : items) {
        list.Append();
        list.FieldByName(QStringLiteral("MC")).SetAsString(item);
        list.Post();
    }
    list.First();
}

void AddContactColumns(ui::DataGrid &grid)
{
    grid.addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    grid.addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    grid.addColumn(QStringLiteral("DZ"), QStringLiteral("地址"));
    grid.addColumn(QStringLiteral("DH"), QStringLiteral("电话"));
    grid.addColumn(QStringLiteral("LXR"), QStringLiteral("联系人"));
}

void AddEnabledColumn(ui::DataGrid &grid)
{
    grid.addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
}

bool RefuseDeleteWithChildren(QWidget *window, const QString &table, const QString &code, const QString &message)
{
    db::Connection &conn = core::MainDb();
    // An identifier cannot be a bound parameter, so the table name is quoted into the text while
    // the code is bound. One row is enough for the answer.
    const QString sql = QStringLiteral("select 1 from ") + db::Dialect::quote(table) + QStringLiteral(" where FL=?")
                        + conn.dialect().limit(1);
    if (!conn.query(sql, {code}).next())
        return false;
    core::ShowMsgBox(window, message, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
    return true;
}

core::SqlCondition DataScopeCondition(const QString &column)
{
    QString scope = core::DataScopeClause(column, QStringLiteral("and")).trimmed();
    // Cuts the four characters of "and "; an empty scope passes through unchanged.
    if (scope.startsWith(QLatin1String("and "), Qt::CaseInsensitive))
        scope = scope.mid(4);
    return core::SqlCondition(scope);
}

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    // Qt stacks override cursors, so nested scopes each take back their own.
    QGuiApplication::restoreOverrideCursor();
}

} // namespace lumora::masterdata
