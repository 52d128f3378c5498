/*
 * Fills the module registry with the menu commands of the master-data editors. Each entry joins a
 * command name to two factories, the first giving a QWidget and the second a QDialog; one of the
 * two is filled and the other left empty. Registration builds no window: a factory runs only when
 * it is called later, and gets its owner widget at that moment. The bulk settings of drugs share
 * one form class and are registered from a small table.
 */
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

void RegisterMasterData(forms::ModuleRegistry &modules)
{
    // Each editor adds its line here.
    modules.addCommand({QStringLiteral("ZL_WLDW"), [](QWidget *o) { return MenuForm<TFormZL_WLDW>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_DWLB"), [](QWidget *o) { return MenuForm<TFormZL_DWLB>(o); }, {}});
    // A dialog command leaves the widget factory empty and fills the last field. The explicit
    // return type hands the new form over as its QDialog base.
    modules.addCommand({QStringLiteral("ZL_JYFW"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_Jyfw(o); }});
    modules.addCommand({QStringLiteral("ZL_YPZL"), [](QWidget *o) { return MenuForm<TFormZL_YP>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_YPLB"), [](QWidget *o) { return MenuForm<TFormZL_YPLB>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_YXFL"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_YXFL(o); }});
    modules.addCommand({QStringLiteral("ZL_JBZL"), [](QWidget *o) { return MenuForm<TFormZL_JB>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_JBLB"), [](QWidget *o) { return MenuForm<TFormZL_JBLB>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_CFLB"), [](QWidget *o) { return MenuForm<TFormZL_CFLB>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_DQ"), [](QWidget *o) { return MenuForm<TFormZL_DQ>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_SCCJ"), [](QWidget *o) { return MenuForm<TFormZL_SCCJ>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_BM"), [](QWidget *o) { return MenuForm<TFormZL_BM>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_CK"), [](QWidget *o) { return MenuForm<TFormZL_CK>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_KM"), [](QWidget *o) { return MenuForm<TFormZL_KM>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_JSFS"), [](QWidget *o) { return MenuForm<TFormZL_JSFS>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_YG"), [](QWidget *o) { return MenuForm<TFormZL_YG>(o); }, {}});
    modules.addCommand({QStringLiteral("ZL_PY"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_PY(o); }});
    // The shell keeps one bulk window per ZQ_ item, so each call makes a new one.
    const struct
    {
        // The item names are plain ASCII and are read as Latin-1 below; the attributes hold
        // Chinese text and must be read as UTF-8, or they would come out garbled.
        const char *item;
        const char *attribute;
    } attributes[] = {{"ZQ_YPSJ", "药品售价设置"}, {"ZQ_HWBH", "货位编号设置"}, {"ZQ_KCYJ", "库存预警设置"},
                      {"ZQ_KBXS", "捆绑销售设置"}, {"ZQ_YPDM", "一品多码设置"}, {"ZQ_YPTP", "药品图片设置"},
                      {"ZQ_TCLE", "提成率(额)"}, {"ZQ_JGFD", "价格生成幅度"}};
    for (const auto &a : attributes) {
        // The lambda outlives this loop and the local table, so it captures its own QString by
        // value; a reference to `a` would dangle once the function returns. The row ZQ_KCYJ, for
        // example, yields a command that opens TFormYP_Relation with 库存预警设置.
        const QString attribute = QString::fromUtf8(a.attribute);
        modules.addCommand({QString::fromLatin1(a.item),
                            [attribute](QWidget *o) -> QWidget * { return new TFormYP_Relation(o, attribute); }, {}});
    }
    modules.addCommand({QStringLiteral("FZ_PWJJ"), [](QWidget *o) { return MenuForm<TFormPwjj>(o); }, {}});
}

} // namespace lumora::masterdata
