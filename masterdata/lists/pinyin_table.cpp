#include "masterdata/lists/pinyin_table.h"

#include "platform/ui/data_grid.h"

namespace lumora::masterdata {

TFormZL_PY::TFormZL_PY(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_PY"), QStringLiteral("拼音首字"), true, parent)
{
    setTable(QStringLiteral("GG_HZ"), QStringLiteral("HZ"));
    core::ListEditor &e = Editor();
    // Rows go in as typed: no code, no defaults, no checks; the table's key is the only guard.
    e.CodeColumn = QStringLiteral("HZ");
    e.RefuseExistingCode = false;
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    Grid()->addColumn(QStringLiteral("HZ"), QStringLiteral("汉字"), 80);
    Grid()->addColumn(QStringLiteral("SZM"), QStringLiteral("首字母"), 80);
    resize(320, 420);
    start();
}

} // namespace lumora::masterdata
