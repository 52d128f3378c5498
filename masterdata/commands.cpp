#include "masterdata/commands.h"
#include "masterdata/accounts/accounts.h"
#include "masterdata/accounts/employees.h"
#include "masterdata/accounts/settlement_methods.h"
#include "masterdata/places/departments.h"
#include "masterdata/places/manufacturers.h"
#include "masterdata/places/regions.h"
#include "masterdata/places/warehouses.h"
#include "masterdata/categories/diseases.h"
#include "masterdata/categories/drug_categories.h"
#include "masterdata/drugs/drug_relation.h"
#include "masterdata/drugs/incompatibility_editor.h"
#include "masterdata/drugs/drugs.h"
#include "masterdata/partners/jyfw.h"
#include "masterdata/partners/partners.h"
#include "masterdata/lists/pinyin_table.h"

#include <QDialog>
#include <QWidget>

namespace lumora::masterdata {

core::FormCommands MasterDataCommands()
{
    core::FormCommands commands;
    // Each editor adds its line here.
    commands.push_back({QStringLiteral("ZL_WLDW"), [](QWidget *o) { return MenuForm<TFormZL_WLDW>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_DWLB"), [](QWidget *o) { return MenuForm<TFormZL_DWLB>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_JYFW"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_Jyfw(o); }});
    commands.push_back({QStringLiteral("ZL_YPZL"), [](QWidget *o) { return MenuForm<TFormZL_YP>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_YPLB"), [](QWidget *o) { return MenuForm<TFormZL_YPLB>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_YXFL"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_YXFL(o); }});
    commands.push_back({QStringLiteral("ZL_JBZL"), [](QWidget *o) { return MenuForm<TFormZL_JB>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_JBLB"), [](QWidget *o) { return MenuForm<TFormZL_JBLB>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_CFLB"), [](QWidget *o) { return MenuForm<TFormZL_CFLB>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_DQ"), [](QWidget *o) { return MenuForm<TFormZL_DQ>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_SCCJ"), [](QWidget *o) { return MenuForm<TFormZL_SCCJ>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_BM"), [](QWidget *o) { return MenuForm<TFormZL_BM>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_CK"), [](QWidget *o) { return MenuForm<TFormZL_CK>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_KM"), [](QWidget *o) { return MenuForm<TFormZL_KM>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_JSFS"), [](QWidget *o) { return MenuForm<TFormZL_JSFS>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_YG"), [](QWidget *o) { return MenuForm<TFormZL_YG>(o); }, {}});
    commands.push_back({QStringLiteral("ZL_PY"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_PY(o); }});
    // The shell keeps one bulk window per ZQ_ item, so each call makes a new one.
    const struct
    {
        const char *item;
        const char *attribute;
    } attributes[] = {{"ZQ_YPSJ", "药品售价设置"}, {"ZQ_HWBH", "货位编号设置"}, {"ZQ_KCYJ", "库存预警设置"},
                      {"ZQ_KBXS", "捆绑销售设置"}, {"ZQ_YPDM", "一品多码设置"}, {"ZQ_YPTP", "药品图片设置"},
                      {"ZQ_TCLE", "提成率(额)"}, {"ZQ_JGFD", "价格生成幅度"}};
    for (const auto &a : attributes) {
        const QString attribute = QString::fromUtf8(a.attribute);
        commands.push_back({QString::fromLatin1(a.item),
                            [attribute](QWidget *o) -> QWidget * { return new TFormYP_Relation(o, attribute); }, {}});
    }
    commands.push_back({QStringLiteral("FZ_PWJJ"), [](QWidget *o) { return MenuForm<TFormPwjj>(o); }, {}});
    return commands;
}

} // namespace lumora::masterdata
