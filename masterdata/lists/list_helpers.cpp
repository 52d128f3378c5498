/*
 * Adds shared columns to master-data grids and wraps two list actions in their message boxes. The
 * bool results run opposite ways: the delete check returns true when it has refused, the push
 * returns true when it has succeeded, so callers must not read them alike.
 */
#include "masterdata/lists/list_helpers.h"

#include "core/dm.h"
#include "masterdata/lists/list_form.h"
#include "platform/ui/data_grid.h"

namespace lumora::masterdata {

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
    // A table name cannot be bound as a parameter, so it is quoted into the text, while the code
    // is bound. One child row is enough to refuse, hence the limit.
    const QString sql = QStringLiteral("select 1 from ") + db::Dialect::quote(table) + QStringLiteral(" where FL=?")
                        + conn.dialect().limit(1);
    if (!conn.query(sql, {code}).next())
        return false;
    core::ShowMsgBox(window, message, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
    return true;
}

bool RunListPush(MasterListForm &form, const QString &question, const std::function<int()> &push)
{
    const QString caption = QStringLiteral("提示：");
    if (!form.List().Active())
        return false;
    if (core::ShowMsgBox(&form, question, caption, core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return false;
    // Stays null unless push throws; the test below asks for null, not for empty text.
    QString failure;
    {
        core::BusyCursor wait;
        form.Grid()->setUpdatesEnabled(false);
        try {
            push();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Placed after the catch, so painting resumes after a normal return and after a caught
        // std::exception alike. The busy cursor ends with this block, before a message box opens.
        form.Grid()->setUpdatesEnabled(true);
    }
    if (!failure.isNull()) {
        core::ShowMsgBoxWithReason(&form, QStringLiteral("更新失败！"), failure, caption,
                                   core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    core::ShowMsgBox(&form, QStringLiteral("更新成功！"), caption, core::MB_OK);
    return true;
}

} // namespace lumora::masterdata
