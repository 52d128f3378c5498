/*
 * Ties a command's text name to its place in the menu and to the code that carries it out. The
 * constant tables describe menu items, tool buttons, shortcuts and navigator codes, while the
 * registry's m_targets holds what can actually be run; the two sides meet only through equal name
 * strings. RegisterShellCommands and RegisterCommands fill the registry and must have run before
 * isAvailable or a factory lookup finds anything, and a later registration of a name replaces the
 * earlier one. A caller then goes from a name to its form factory, dialog factory with after-step,
 * or plain action. Switching the account set also leaves its result in a shared holder that links
 * the dialog to its after-step.
 */
#include "shell/main/commands.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/printing/print_format_managers.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/messages.h"
#include "shell/admin/backup_dialogs.h"
#include "shell/login/change_account_set.h"
#include "shell/login/change_password.h"
#include "shell/data/data_clearing.h"
#include "shell/account_sets/database_upgrade.h"
#include "shell/tools/help_windows.h"
#include "shell/login/lock_screen.h"
#include "shell/tools/log_viewer.h"
#include "shell/main/main_window.h"
#include "shell/admin/options.h"
#include "shell/main/outside_programs.h"
#include "shell/login/relogin.h"
#include "shell/admin/rights_setup.h"
#include "shell/tools/sql_console.h"
#include "shell/data/table_transfer_form.h"

#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace lumora::shell {

namespace {

using Kind = CommandKind;

// Each row gives name, caption, parent name, kind and form class. A parent stands before its
// children throughout the table, and the name prefix does not tell the parent: CG_DHD sits under
// YW and CX_FindDJ under BB_JS. An empty parent alone does not mark a top menu, because the rows
// at the end that live outside the menu have one too; only the top menus combine it with
// Kind::Menu. Names must stay unique, since find() stops at the first match. A row exists whether
// or not anything is registered for it.
const std::vector<MenuItemDef> kItems = {
// top menus
    {"XT", "系统维护(&X)", "", Kind::Menu, ""},
    {"ZL", "基础资料(&J)", "", Kind::Menu, ""},
    {"YW", "业务管理(&Y)", "", Kind::Menu, ""},
    {"SP", "审批管理", "", Kind::Menu, ""},
    {"BB", "业务报表(&B)", "", Kind::Menu, ""},
    {"FA", "固定资产(&A)", "", Kind::Menu, ""},
    {"ZW", "账务管理(&Z)", "", Kind::Menu, ""},
    {"GSP", "GSP管理(&G)", "", Kind::Menu, ""},
    {"WB", "外部数据(&W)", "", Kind::Menu, ""},
    {"FZ", "辅助功能(&F)", "", Kind::Menu, ""},
    {"Help", "帮助(&H)", "", Kind::Menu, ""},
    {"XT_Option", "账套选项", "XT", Kind::Modal, "TFormZT_Option"},
    {"XT_QCJZ", "期初建账", "XT", Kind::Menu, ""},
    {"ZT_Clear", "账套数据清理", "XT_QCJZ", Kind::Modal, "TFormZT_Clear"},
    {"ZT_YPKC", "期初药品库存", "XT_QCJZ", Kind::Mdi, "TFormQC_KCD"},
    {"ZT_WLYE", "期初往来余额", "XT_QCJZ", Kind::Mdi, "TFormQC_WLD"},
    {"ZT_KMYE", "期初科目余额", "XT_QCJZ", Kind::Mdi, "TFormQC_KMD"},
    {"XT_ZTQY", "账套启用", "XT", Kind::Modal, "TFormZT_QY"},
    {"XT_ChangeZT", "账套切换", "XT", Kind::Modal, "TFormChangeZT"},
    {"XT_Backup", "数据备份", "XT", Kind::Modal, "TFormZT_Backup"},
    {"XT_Restore", "数据恢复", "XT", Kind::Modal, "TFormZT_Restore"},
    {"XT_JK", "数据接口", "XT", Kind::Mdi, "TFormZT_JK"},
    {"XT_InOut", "导入导出", "XT", Kind::Modal, "TFormZT_InOut"},
    {"XT_JZ", "年终结转", "XT", Kind::Modal, "TFormZT_JZ"},
    {"XT_ChangePass", "密码修改", "XT", Kind::Modal, "TFormChangePass"},
    {"XT_ReLogin", "用户切换", "XT", Kind::Modal, "TFormReLogin"},
    {"XT_QX", "权限设置", "XT", Kind::Mdi, "TFormSetupQX"},
    {"XT_DJGS", "单据格式", "XT", Kind::Mdi, "TFormPrintFormat_DJ"},
    {"XT_BBGS", "报表格式", "XT", Kind::Mdi, "TFormPrintFormat_BB"},
    {"XT_PrinterSetup", "打印设置", "XT", Kind::Own, ""},
    {"XT_UpdateSoft", "软件升级", "XT", Kind::Own, ""},
    {"XT_UpdateDB", "账套升级", "XT", Kind::Modal, "TFormZT_UpdateDB"},
    {"XT_LockScreen", "屏幕锁定", "XT", Kind::Modal, "TFormLockScreen"},
    {"XT_Protect", "屏幕保护", "XT", Kind::Own, ""},
    {"XT_MENU", "导航窗口", "XT", Kind::Menu, ""},
    {"XT_MENU1", "居中", "XT_MENU", Kind::NoCommand, ""},
    {"XT_MENU2", "左上", "XT_MENU", Kind::NoCommand, ""},
    {"XT_MENU3", "禁用", "XT_MENU", Kind::NoCommand, ""},
    {"ZL_BM", "部门资料", "ZL", Kind::Mdi, "TFormZL_BM"},
    {"ZL_YG", "员工资料", "ZL", Kind::Mdi, "TFormZL_YG"},
    {"ZL_CK", "仓库资料", "ZL", Kind::Mdi, "TFormZL_CK"},
    {"ZL_DWLB", "单位类别", "ZL", Kind::Mdi, "TFormZL_DWLB"},
    {"ZL_HYJB", "会员级别", "ZL", Kind::Modal, "TFormZL_HYJB"},
    {"ZL_CZLX", "充值类型", "ZL", Kind::Modal, "TFormZL_CZLX"},
    {"ZL_JYFW", "经营范围", "ZL", Kind::Modal, "TFormZL_Jyfw"},
    {"ZL_WLDW", "往来单位", "ZL", Kind::Mdi, "TFormZL_WLDW"},
    {"ZL_DQ", "地区资料", "ZL", Kind::Mdi, "TFormZL_DQ"},
    {"ZL_SCCJ", "生产厂家", "ZL", Kind::Mdi, "TFormZL_SCCJ"},
    {"ZL_YXFL", "营销分类", "ZL", Kind::Modal, "TFormZL_YXFL"},
    {"ZL_YPLB", "药品类别", "ZL", Kind::Mdi, "TFormZL_YPLB"},
    {"ZL_YPZL", "药品资料", "ZL", Kind::Mdi, "TFormZL_YP"},
    {"ZL_JBLB", "疾病类别", "ZL", Kind::Mdi, "TFormZL_JBLB"},
    {"ZL_JBZL", "疾病资料", "ZL", Kind::Mdi, "TFormZL_JB"},
    {"ZL_CFLB", "处方类别", "ZL", Kind::Mdi, "TFormZL_CFLB"},
    {"ZL_GLSX", "增强属性", "ZL", Kind::Menu, ""},
    {"ZQ_YPSJ", "药品售价设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_HWBH", "货位编号设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_KCYJ", "库存预警设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_KBXS", "捆绑销售设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_YPDM", "一品多码设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_YPTP", "药品图片设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_TCLE", "提成率(额)设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZQ_JGFD", "价格生成幅度设置", "ZL_GLSX", Kind::Mdi, "TFormYP_Relation"},
    {"ZL_KM", "会计科目", "ZL", Kind::Mdi, "TFormZL_KM"},
    {"ZL_JSFS", "结算方式", "ZL", Kind::Mdi, "TFormZL_JSFS"},
    {"ZL_PY", "拼音首字", "ZL", Kind::Modal, "TFormZL_PY"},
    {"CG_DHD", "采购订货单", "YW", Kind::Mdi, "TFormCG_DHD"},
    {"CG_SHD", "采购收货单", "YW", Kind::Mdi, "TFormCG_SHD"},
    {"CG_YSD", "采购验收单", "YW", Kind::Mdi, "TFormCG_YSD"},
    {"CG_RKD", "采购入库单(&R)", "YW", Kind::Mdi, "TFormCG_RKD"},
    {"CG_THD", "采购退货单", "YW", Kind::Mdi, "TFormCG_THD"},
    {"XS_DHD", "销售订货单", "YW", Kind::Mdi, "TFormXS_DHD"},
    {"XS_XSD", "销售出库单(&C)", "YW", Kind::Mdi, "TFormXS_XSD"},
    {"XS_THD", "销售退货单(&T)", "YW", Kind::Mdi, "TFormXS_THD"},
    {"KC_DBD", "调拨单(&D)", "YW", Kind::Mdi, "TFormKC_DBD"},
    {"KC_DRSH", "调入收货", "YW", Kind::Mdi, "TFormKC_DRSH"},
    {"KC_DRYS", "调入验收", "YW", Kind::Mdi, "TFormKC_DRYS"},
    {"KC_BSD", "报损单", "YW", Kind::Mdi, "TFormKC_BSD"},
    {"KC_BYD", "报溢单", "YW", Kind::Mdi, "TFormKC_BYD"},
    {"KC_PDD", "盘点单", "YW", Kind::Mdi, "TFormKC_PDD"},
    {"KC_CLD", "拆零单", "YW", Kind::Mdi, "TFormKC_CLD"},
    {"KC_ZZD", "组装单", "YW", Kind::Mdi, "TFormKC_ZZD"},
    {"KC_TJD", "调价单", "YW", Kind::Mdi, "TFormKC_TJD"},
    {"KC_CXD", "促销单", "YW", Kind::Mdi, "TFormKC_CXD"},
    {"KC_ORD", "其它入库单", "YW", Kind::Mdi, "TFormKC_ORD"},
    {"KC_OCD", "其它出库单", "YW", Kind::Mdi, "TFormKC_OCD"},
    {"KC_TZD", "库存差额调整单", "YW", Kind::Mdi, "TFormKC_TZD"},
    {"JS_SKD", "收款单", "YW", Kind::Mdi, "TFormJS_SKD"},
    {"JS_FKD", "付款单", "YW", Kind::Mdi, "TFormJS_FKD"},
    {"JS_HXD", "核销单", "YW", Kind::Mdi, "TFormJS_HXD"},
    {"JS_SRD", "收入单", "YW", Kind::Mdi, "TFormJS_SRD"},
    {"JS_ZCD", "支出单", "YW", Kind::Mdi, "TFormJS_ZCD"},
    {"JS_ZZD", "转帐单", "YW", Kind::Modal, "TFormJS_ZZD"},
    {"JS_FSD", "待摊费用发生单", "YW", Kind::Mdi, "TFormJS_FSD"},
    {"JS_TXD", "待摊费用摊销单", "YW", Kind::Mdi, "TFormJS_TXD"},
    {"SP_DHD", "采购订货审核", "SP", Kind::Mdi, "TFormCheckCenter"},
    {"SP_XDD", "销售订货审核", "SP", Kind::Mdi, "TFormCheckCenter"},
    {"SP_THD", "采购退货复核", "SP", Kind::Mdi, "TFormCheckCenter"},
    {"SP_XSD", "销售出库复核", "SP", Kind::Mdi, "TFormCheckCenter"},
    {"SP_DBD", "调拨出库复核", "SP", Kind::Mdi, "TFormCheckCenter"},
    {"SP_XTD", "销售退货验收", "SP", Kind::Mdi, "TFormCheckCenter"},
    {"BB_CG", "进货类报表", "BB", Kind::Menu, ""},
    {"CG_DD_HZB", "采购订单汇总表", "BB_CG", Kind::Mdi, "TFormCG001"},
    {"CG_DD_MXB", "采购订单明细表", "BB_CG", Kind::Mdi, "TFormCG002"},
    {"CG_KD_HZB", "采购开单汇总表", "BB_CG", Kind::Mdi, "TFormCG101"},
    {"CG_KD_MXB", "采购开单明细表", "BB_CG", Kind::Mdi, "TFormCG102"},
    {"CG_JJFX", "药品进价分析表", "BB_CG", Kind::Mdi, "TFormCG103"},
    {"CX_LSZ_CG", "药品采购流水帐", "BB_CG", Kind::Mdi, "TFormCX_LSZ_CG"},
    {"BB_XS", "销售类报表", "BB", Kind::Menu, ""},
    {"XS_DD_HZB", "销售订单汇总表", "BB_XS", Kind::Mdi, "TFormXS001"},
    {"XS_DD_MXB", "销售订单明细表", "BB_XS", Kind::Mdi, "TFormXS002"},
    {"XS_KD_HZB", "销售开单汇总表", "BB_XS", Kind::Mdi, "TFormXS101"},
    {"XS_KD_MXB", "销售开单明细表", "BB_XS", Kind::Mdi, "TFormXS102"},
    {"XS_KD_RBB", "销售开单日报表", "BB_XS", Kind::Mdi, "TFormXS108"},
    {"XS_KD_DP_FXB", "单品销售分析表", "BB_XS", Kind::Mdi, "TFormXS112"},
    {"XS_KD_DP_HZB", "单品销售汇总表", "BB_XS", Kind::Mdi, "TFormXS114"},
    {"XS_SK_MXB", "销售收款明细表", "BB_XS", Kind::Mdi, "TFormXS109"},
    {"XS_KLFXB", "销售客流分析表", "BB_XS", Kind::Mdi, "TFormXS110"},
    {"XS_LXB", "药品销售流向表", "BB_XS", Kind::Mdi, "TFormXS106"},
    {"XS_ZX", "滞销药品明细表", "BB_XS", Kind::Mdi, "TFormXS105"},
    {"XS_TC", "员工提成明细表", "BB_XS", Kind::Mdi, "TFormXS107"},
    {"XS_GHSXSFX", "供货商销售分析", "BB_XS", Kind::Mdi, "TFormXS104"},
    {"XS_CFMXB", "处方销售明细表", "BB_XS", Kind::Mdi, "TFormXS103"},
    {"CX_LSZ_XS", "药品销售流水帐", "BB_XS", Kind::Mdi, "TFormCX_LSZ_XS"},
    {"XS_BH_MXB", "销售补货明细表", "BB_XS", Kind::Mdi, "TFormXS111"},
    {"BB_KC", "库存类报表", "BB", Kind::Menu, ""},
    {"KC_KCHZ", "药品库存汇总表", "BB_KC", Kind::Mdi, "TFormKc001"},
    {"KC_KCMX", "药品库存明细表", "BB_KC", Kind::Mdi, "TFormKc008"},
    {"KC_KCFX", "药品库存分析表", "BB_KC", Kind::Mdi, "TFormKc005"},
    {"KC_KCBJ", "药品库存报警表", "BB_KC", Kind::Mdi, "TFormKc003"},
    {"KC_XQBJ", "药品效期报警表", "BB_KC", Kind::Mdi, "TFormKc002"},
    {"KC_DCHZB", "调出药品汇总表", "BB_KC", Kind::Mdi, "TFormKc106"},
    {"KC_DCMXB", "调出药品明细表", "BB_KC", Kind::Mdi, "TFormKc107"},
    {"KC_DRHZB", "调入药品汇总表", "BB_KC", Kind::Mdi, "TFormKc108"},
    {"KC_DRMXB", "调入药品明细表", "BB_KC", Kind::Mdi, "TFormKc109"},
    {"KC_JRMXB", "借入药品明细表", "BB_KC", Kind::Mdi, "TFormKc101"},
    {"KC_JCMXB", "借出药品明细表", "BB_KC", Kind::Mdi, "TFormKc102"},
    {"KC_ZJBDB", "药品增减变动表", "BB_KC", Kind::Mdi, "TFormKc007"},
    {"KC_TZ", "药品进销存台帐", "BB_KC", Kind::Mdi, "TFormCX_TZ"},
    {"BB_JS", "结算类报表", "BB", Kind::Menu, ""},
    {"JS_SFKHZB", "收款付款情况汇总表", "BB_JS", Kind::Mdi, "TFormJS101"},
    {"JS_SFKMXB", "收款付款情况明细表", "BB_JS", Kind::Mdi, "TFormJS102"},
    {"JS_SFKFXB", "收款付款情况分析表", "BB_JS", Kind::Mdi, "TFormJS107"},
    {"JS_YSYFKMXB", "应收应付账款明细表", "BB_JS", Kind::Mdi, "TFormJS103"},
    {"JS_YSYFKFXB", "应收应付账款分析表", "BB_JS", Kind::Mdi, "TFormJS106"},
    {"CX_FindDJ", "业务单据查找(&F)", "BB_JS", Kind::Mdi, "TFormCX_FindDJ"},
    {"CX_WJQDJQC", "未结清业务单据清册", "BB_JS", Kind::Mdi, "TFormJS108"},
    {"FA_Add", "固定资产增加", "FA", Kind::Modal, "TFormFA_Change"},
    {"FA_Cut", "固定资产减少", "FA", Kind::Modal, "TFormFA_Change"},
    {"FA_Edit", "固定资产修改", "FA", Kind::Modal, "TFormFA_Change"},
    {"FA_InputWork", "月工作量输入", "FA", Kind::Modal, "TFormFA_InputWork"},
    {"FA_Depreciation", "固定资产折旧", "FA", Kind::Mdi, "TFormFA_Depreciation"},
    {"FA_List", "固定资产清单", "FA", Kind::Mdi, "TFormFA_List"},
    {"FA_Changes", "固定资产变动情况", "FA", Kind::Mdi, "TFormFA_Changes"},
    {"ZW_JZPZ", "登记记账凭证(&D)", "ZW", Kind::Mdi, "TFormZW_Jzpz"},
    {"ZW_MakeJzpz", "编制记账凭证(&B)", "ZW", Kind::Modal, "TFormZW_MakeJzpz"},
    {"ZW_JZ", "结转损益(&J)", "ZW", Kind::Modal, "TFormZW_JZ"},
    {"ZW_PZCX", "凭证查询(&Q)", "ZW", Kind::Mdi, "TFormZW_JzpzQuery"},
    {"ZW_ZZ", "总账(&Z)", "ZW", Kind::Mdi, "TFormZW_ZZ"},
    {"ZW_MXZ", "明细账", "ZW", Kind::Mdi, "TFormZW_MXZ"},
    {"ZW_KMYEB", "科目余额表(&Y)", "ZW", Kind::Mdi, "TFormZW_KMYEB"},
    {"ZW_KMSSPHB", "科目试算平衡表(&K)", "ZW", Kind::Mdi, "TFormZW_KMSSPHB"},
    {"ZW_LRB", "利润表(&L)", "ZW", Kind::Mdi, "TFormZW_LRB"},
    {"ZW_ZCFZBCX", "资产负债表(&F)", "ZW", Kind::Mdi, "TFormZW_ZCFZB"},
    {"GSP_GXGL", "GSP购销管理", "GSP", Kind::Menu, ""},
    {"GSP_FirstEnterprise_List", "首营企业审批记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_FirstEnterPrise_List"},
    {"GSP_FirstMedicine_List", "首营品种审批记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_FirstMedicine_List"},
    {"GSP_GHFRYZZ", "供货方人员资质", "GSP_GXGL", Kind::Mdi, "TFormGSP_RYZZ_List"},
    {"GSP_GHFPZGL", "供货方品种管理", "GSP_GXGL", Kind::Mdi, "TFormGSP_JYPZ_List"},
    {"GSP_Customer_List", "购货方资质审批表", "GSP_GXGL", Kind::Mdi, "TFormGSP_Customer_List"},
    {"GSP_ZLDA_List", "药品质量档案表", "GSP_GXGL", Kind::Mdi, "TFormGSP_ZLDA_List"},
    {"GSP_ZJGQTX_QY", "企业证件过期预警", "GSP_GXGL", Kind::Mdi, "TFormGSP_ZJGQTX_QY"},
    {"GSP_ZJGQTX_BM", "部门证件过期预警", "GSP_GXGL", Kind::Mdi, "TFormGSP_ZJGQTX_BM"},
    {"GSP_YPCGJL", "药品采购记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_YPCGJL_List"},
    {"GSP_ZYCCGJL", "中药材采购记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_ZYCCGJL_List"},
    {"GSP_ZYYPCGJL", "中药饮片采购记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_ZYYPCGJL_List"},
    {"GSP_LLYPDHJL", "药品到货记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_LLYPDHJL_List"},
    {"GSP_GJYPYSJL", "购进药品验收记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_GJYPYSJL_List"},
    {"GSP_GJBJPYSJL", "购进保健品验收记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_GJBJPYSJL_List"},
    {"GSP_GJZYCYSJL", "购进中药材验收记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_GJZYCYSJL_List"},
    {"GSP_GJZYYPYSJL", "购进中药饮片验收记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_GJZYYPYSJL_List"},
    {"GSP_GJQXYSJL", "购进医疗器械验收记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_GJQXYSJL_List"},
    {"GSP_DBYPYSJL", "调拨药品验收记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_DBYPYSJL_List"},
    {"GSP_GJYPTCJL", "购进药品退出记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_GJYPTCJL_List"},
    {"GSP_YPXSJL", "药品销售记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_YPXSJL_List"},
    {"GSP_XSTHJL", "销售退回记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_XSTHJL_List"},
    {"GSP_CFYXSJL", "处方药销售记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_CFYXSJL_List"},
    {"GSP_YPCLXSJL", "药品拆零销售记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_YPCLXSJL_List"},
    {"GSP_YPCKFHJL", "药品出库复核记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_YPCKFHJL_List"},
    {"GSP_JXQYPGZJL", "近效期药品跟踪记录", "GSP_GXGL", Kind::Mdi, "TFormGSP_JXQYPGZJL_List"},
    {"GSP_TSTZ", "药品停售通知", "GSP_GXGL", Kind::Mdi, "TFormGSP_TSTZ_List"},
    {"GSP_JTTZ", "解除停售通知", "GSP_GXGL", Kind::Mdi, "TFormGSP_JTTZ_List"},
    {"GSP_ZLGL1", "GSP质量管理(一)", "GSP", Kind::Menu, ""},
    {"GSP_ZDYHPZ", "重点养护品种", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_ZDYHPZ_List"},
    {"GSP_YHJH", "药品养护计划", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_YHJH_List"},
    {"GSP_YHJL", "药品养护记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_YHJL_List"},
    {"GSP_JCJH", "陈列药品检查计划", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_JCJH_List"},
    {"GSP_JCJL", "陈列药品检查记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_JCJL_List"},
    {"GSP_BFYPXHB", "报废药品销毁表", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_BFYPXHB_List"},
    {"GSP_BHGYPBSSPB", "不合格药品报损审批表", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_BHGYPBSSPB_List"},
    {"GSP_BHGYPCLJL", "不合格药品处理记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_BHGYPCLJL_List"},
    {"GSP_KJYWJCJL", "可见异物检查记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_KJYWJCJL_List"},
    {"GSP_QHDJJL", "缺货登记记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_QHDJJL_List"},
    {"GSP_YPZHJL", "药品召回记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_YPZHJL_List"},
    {"GSP_YPZHJL2", "药品追回记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_YPZHJL2_List"},
    {"GSP_GQYPHSDJB", "过期药品回收登记表", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_GQYPHSDJB_List"},
    {"GSP_YPJSBGD", "药品拒收报告单", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_YPJSBGD_List"},
    {"GSP_ZYYPZDFHJL", "中药饮片装斗复核记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_ZYYPZDFHJL_List"},
    {"GSP_ZYYPQDFHJL", "中药饮片清斗复核记录", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_ZYYPQDFHJL_List"},
    {"GSP_YPBLFYBG", "药品不良反应/事件报告", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_YPBLFYBG_List"},
    {"GSP_HMHJLFFZJXSDJB", "含特殊药品复方制剂销售登记表", "GSP_ZLGL1", Kind::Mdi, "TFormGSP_HMHJLFFZJXSDJB_List"},
    {"GSP_ZLGL2", "GSP质量管理(二)", "GSP", Kind::Menu, ""},
    {"GSP_YGJKDA", "员工健康档案", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_YGJKDA_List"},
    {"GSP_YGJKJCHZB", "员工健康检查汇总表", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_YGJKJC_List"},
    {"GSP_YGPXJHYLB", "员工培训计划一览表", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_YGPXJHYLB_List"},
    {"GSP_YGPXJL", "员工培训记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_YGPXJL_List"},
    {"GSP_ZDJCKHJL", "制度检查考核记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_ZDJCKHJL_List"},
    {"GSP_YSXX", "药师信息", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_YSXX_List"},
    {"GSP_YSZGFWJL", "药师在岗服务记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_YSZGFWJL_List"},
    {"GSP_WSDJLB", "温湿度记录表", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_WSDJLB_List"},
    {"GSP_WSDCJB", "温湿度采集表", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_WSDCJB_List"},
    {"GSP_SBXX", "设备台账", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_SBXX_List"},
    {"GSP_SBSYJL", "设备使用记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_SBSYJL_List"},
    {"GSP_SBJXWHJL", "设备检修维护记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_SBJXWHJL_List"},
    {"GSP_JLQJ", "计量器具台账", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_JLQJ_List"},
    {"GSP_JLQJJDJL", "计量器具检定记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_JLQJJDJL_List"},
    {"GSP_SJXGJL_List", "数据修改记录", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_SJXGJL_List"},
    {"GSP_SJXGJL_Audit", "数据修改审批", "GSP_ZLGL2", Kind::Mdi, "TFormGSP_SJXGJL_Audit"},
    {"GSP_YSGL", "GSP运输管理", "GSP", Kind::Menu, ""},
    {"GSP_CYDW_List", "承运单位管理", "GSP_YSGL", Kind::Mdi, "TFormGSP_CYDW_List"},
    {"GSP_SJXX_List", "司机信息管理", "GSP_YSGL", Kind::Mdi, "TFormGSP_SJXX_List"},
    {"GSP_CLXX_List", "车辆信息管理", "GSP_YSGL", Kind::Mdi, "TFormGSP_CLXX_List"},
    {"GSP_YSD_List", "药品运输记录", "GSP_YSGL", Kind::Mdi, "TFormGSP_YSD_List"},
    {"GSP_DOC", "GSP常用文档", "GSP", Kind::Mdi, "TFormGSP_Doc"},
    {"GSP_Printformat", "GSP报表格式", "GSP", Kind::Mdi, "TFormPrintFormat_GSP"},
    {"GSP_Export", "电子监管码上传", "GSP", Kind::Mdi, "TFormGSP_Export"},
    {"GSP_JgmQuery", "电子监管码查询", "GSP", Kind::Mdi, "TFormGSP_JgmQuery"},
    {"GSP_YJJK", "药监局数据上报接口", "GSP", Kind::Own, ""},
    {"YB_YPXX", "医保药品对码", "WB", Kind::Mdi, "TFormYB_YPXX"},
    {"YB_Yinhai_Summary", "医保结算汇总表", "WB", Kind::Mdi, "TFormYB_Yinhai_Summary"},
    {"YB_Yinhai_Detail", "医保结算明细表", "WB", Kind::Mdi, "TFormYB_Yinhai_Detail"},
    {"YB_Yinhai_Confirm", "不确定交易处理", "WB", Kind::Modal, "TFormYB_Yinhai_Confirm"},
    {"YB_NeuSoft_Check", "医保对账明细下载", "WB", Kind::Mdi, "TFormYB_NeuSoft_Check"},
    {"YB_NeuSoft_Detail", "医保本地结算明细表", "WB", Kind::Mdi, "TFormYB_NeuSoft_Detail"},
    {"SK_YPXX", "时空软件药品信息表", "WB", Kind::Mdi, "TFormSK_YPXX"},
    {"FZ_XS", "前台销售(&X)", "FZ", Kind::Modal, "TFormXS_XSD_POS"},
    {"FZ_TH", "前台退货(&T)", "FZ", Kind::Modal, "TFormXS_THD_POS"},
    {"FZ_JB", "交接班(&B)", "FZ", Kind::Modal, "TFormXS_JBD"},
    {"FZ_HY", "会员管理(&H)", "FZ", Kind::Mdi, "TFormHY"},
    {"FZ_PriceManager", "定价管理(&P)", "FZ", Kind::Mdi, "TFormPriceManager"},
    {"FZ_ZpcxManager", "赠品促销(&C)", "FZ", Kind::Mdi, "TFormZpcxManager"},
    {"FZ_DJQ", "代金券管理", "FZ", Kind::Mdi, "TFormDJQ_Main"},
    {"FZ_YCSF", "远程审方", "FZ", Kind::Mdi, "TFormXS_CF_Manager"},
    {"FZ_BDCF", "处方登记", "FZ", Kind::Mdi, "TFormXS_CF_BDCF"},
    {"FZ_PWJJ", "配伍禁忌", "FZ", Kind::Mdi, "TFormPwjj"},
    {"FZ_PrintTM", "条码打印", "FZ", Kind::Mdi, "TFormPrintTM"},
    {"FZ_PrintJQ", "价签打印", "FZ", Kind::Mdi, "TFormPrintJQ"},
    {"FZ_KQ", "考勤管理(&K)", "FZ", Kind::Modal, "TFormKQ_Main"},
    {"FZ_GZ", "工资管理(&G)", "FZ", Kind::Mdi, "TFormGZ_Main"},
    {"FZ_SendSMS", "短信群发(&S)", "FZ", Kind::Mdi, "TFormSendSMS"},
    {"FZ_Remind", "提醒事项(&R)", "FZ", Kind::Modal, "TFormRemind"},
    {"FZ_MSG", "公告信息(&N)", "FZ", Kind::Modal, "TFormMsg"},
    {"FZ_LOG", "系统日志(&L)", "FZ", Kind::Mdi, "TFormSystemLog"},
    {"FZ_JSQ", "袖珍计算器(&J)", "FZ", Kind::Own, ""},
    {"FZ_FXQ", "迷你分析器(&F)", "FZ", Kind::Mdi, "TFormFxq"},
    {"Help_Help", "操作手册(&H)", "Help", Kind::Own, ""},
    {"Help_OperationGuide", "操作向导(&O)", "Help", Kind::Modal, "TFormOperationGuide"},
    {"Help_Rjyl", "日积月累(&R)", "Help", Kind::Mdi, "TFormRjyl"},
    {"Help_About", "关于软件(&A)", "Help", Kind::Modal, "TFormAbout"},
    // Outside the menu: the point of sale's numbered keys by their rights keys (the menu's own
    // keys 0 and 8 need none), then the tool bar's exit button.
    {"QT_XS", "前台销售", "", Kind::Modal, "TFormXS_XSD_POS"},
    {"QT_TH", "前台退货", "", Kind::Modal, "TFormXS_THD_POS"},
    {"QT_JB", "前台交班", "", Kind::Modal, "TFormXS_JBD"},
    {"QT_XSMX", "销售明细", "", Kind::Own, ""},
    {"QT_HYGL", "会员管理", "", Kind::Modal, "TFormHY_POS"},
    {"QT_XGMM", "修改密码", "", Kind::Modal, "TFormChangePass"},
    {"QT_SCXZ", "上传下载", "", Kind::Modal, "TFormZT_Up_DownData"},
    {"QT_CSPZ", "参数配置", "", Kind::Modal, "TFormSetupPosCS"},
    {"TB_Exit", "退出", "", Kind::Own, ""},
};

// Codes must be unique because commandForNavigatorCode() takes the first match; the ascending
// order only helps the reader, as the lookup scans from the start. The second value has to be
// spelled exactly like a name in kItems, otherwise the code leads to a command that find() does
// not know.
const QList<NavigatorLink> kNavigatorLinks = {
    {100, "ZL_BM"},
    {101, "ZL_CK"},
    {102, "ZL_YG"},
    {201, "ZL_DWLB"},
    {202, "ZL_WLDW"},
    {301, "ZL_YPLB"},
    {302, "ZL_YPZL"},
    {401, "ZL_KM"},
    {402, "ZL_JSFS"},
    {901, "CX_FindDJ"},
    {902, "KC_KCMX"},
    {903, "KC_KCFX"},
    {999, "FZ_SendSMS"},
    {1101, "CG_DHD"},
    {1102, "SP_DHD"},
    {1201, "CG_SHD"},
    {1202, "CG_YSD"},
    {1203, "CG_RKD"},
    {1301, "CG_THD"},
    {1302, "SP_THD"},
    {1801, "CG_DD_HZB"},
    {1802, "CG_DD_MXB"},
    {1803, "CG_KD_HZB"},
    {1804, "CG_KD_MXB"},
    {1805, "CG_JJFX"},
    {1806, "CX_LSZ_CG"},
    {2101, "XS_DHD"},
    {2102, "SP_XDD"},
    {2201, "XS_XSD"},
    {2202, "SP_XSD"},
    {2301, "XS_THD"},
    {2302, "SP_XTD"},
    {2801, "XS_DD_HZB"},
    {2802, "XS_DD_MXB"},
    {2803, "XS_KD_HZB"},
    {2804, "XS_KD_MXB"},
    {2805, "XS_KD_RBB"},
    {2806, "XS_SK_MXB"},
    {2807, "XS_KLFXB"},
    {2808, "XS_TC"},
    {2809, "CX_LSZ_XS"},
    {2810, "XS_BH_MXB"},
    {3101, "KC_DBD"},
    {3102, "KC_BSD"},
    {3103, "KC_BYD"},
    {3201, "KC_TJD"},
    {3202, "KC_CXD"},
    {3203, "KC_PDD"},
    {3800, "KC_KCHZ"},
    {3801, "KC_KCBJ"},
    {3802, "KC_XQBJ"},
    {3803, "KC_ZJBDB"},
    {3804, "KC_TZ"},
    {3805, "KC_DCHZB"},
    {3806, "KC_DCMXB"},
    {3807, "KC_DRHZB"},
    {3808, "KC_DRMXB"},
    {3809, "KC_JCMXB"},
    {3810, "KC_JRMXB"},
    {4101, "JS_SKD"},
    {4102, "JS_FKD"},
    {4103, "JS_HXD"},
    {4801, "JS_SFKHZB"},
    {4802, "JS_SFKMXB"},
    {4803, "JS_SFKFXB"},
    {4804, "JS_YSYFKMXB"},
    {4805, "JS_YSYFKFXB"},
    {5101, "JS_SRD"},
    {5102, "JS_ZCD"},
    {5103, "JS_ZZD"},
    {5201, "JS_FSD"},
    {5202, "JS_TXD"},
    {6101, "ZW_MakeJzpz"},
    {6102, "ZW_JZPZ"},
    {6103, "ZW_JZ"},
    {6801, "ZW_PZCX"},
    {6802, "ZW_ZZ"},
    {6803, "ZW_MXZ"},
    {6804, "ZW_KMYEB"},
    {6805, "ZW_KMSSPHB"},
    {6806, "ZW_LRB"},
    {6807, "ZW_ZCFZBCX"},
    {7101, "GSP_FirstEnterprise_List"},
    {7102, "GSP_FirstMedicine_List"},
    {7105, "GSP_GHFRYZZ"},
    {7106, "GSP_GHFPZGL"},
    {7111, "GSP_Customer_List"},
    {7112, "GSP_ZLDA_List"},
    {7121, "GSP_YPCGJL"},
    {7122, "GSP_ZYCCGJL"},
    {7123, "GSP_ZYYPCGJL"},
    {7124, "GSP_GJYPTCJL"},
    {7125, "GSP_GJYPYSJL"},
    {7126, "GSP_GJZYCYSJL"},
    {7127, "GSP_GJZYYPYSJL"},
    {7128, "GSP_DBYPYSJL"},
    {7129, "GSP_LLYPDHJL"},
    {7131, "GSP_YPXSJL"},
    {7132, "GSP_XSTHJL"},
    {7133, "GSP_CFYXSJL"},
    {7134, "GSP_YPCLXSJL"},
    {7135, "GSP_YPCKFHJL"},
    {7137, "GSP_JXQYPGZJL"},
    {7141, "GSP_TSTZ"},
    {7142, "GSP_JTTZ"},
    {7143, "GSP_ZJGQTX_QY"},
    {7144, "GSP_ZJGQTX_BM"},
    {7201, "GSP_ZDYHPZ"},
    {7202, "GSP_YHJH"},
    {7203, "GSP_YHJL"},
    {7211, "GSP_JCJH"},
    {7212, "GSP_JCJL"},
    {7221, "GSP_BFYPXHB"},
    {7222, "GSP_BHGYPBSSPB"},
    {7223, "GSP_BHGYPCLJL"},
    {7231, "GSP_KJYWJCJL"},
    {7232, "GSP_QHDJJL"},
    {7233, "GSP_YPZHJL"},
    {7234, "GSP_YPZHJL2"},
    {7235, "GSP_GQYPHSDJB"},
    {7236, "GSP_YPJSBGD"},
    {7241, "GSP_ZYYPZDFHJL"},
    {7242, "GSP_ZYYPQDFHJL"},
    {7251, "GSP_YPBLFYBG"},
    {7252, "GSP_HMHJLFFZJXSDJB"},
    {7301, "GSP_YGJKDA"},
    {7302, "GSP_YGJKJCHZB"},
    {7303, "GSP_YGPXJHYLB"},
    {7304, "GSP_YGPXJL"},
    {7311, "GSP_YSXX"},
    {7312, "GSP_YSZGFWJL"},
    {7321, "GSP_WSDJLB"},
    {7322, "GSP_WSDCJB"},
    {7331, "GSP_SBXX"},
    {7332, "GSP_SBSYJL"},
    {7333, "GSP_SBJXWHJL"},
    {7335, "GSP_JLQJ"},
    {7336, "GSP_JLQJJDJL"},
    {7341, "GSP_ZDJCKHJL"},
    {7351, "GSP_SJXGJL_List"},
    {7352, "GSP_SJXGJL_Audit"},
    {7361, "GSP_YSD_List"},
    {8101, "FZ_XS"},
    {8102, "FZ_JB"},
    {8103, "FZ_TH"},
    {8201, "FZ_HY"},
    {8202, "FZ_GZ"},
    {8203, "FA_List"},
    {8204, "FZ_PriceManager"},
    {9101, "XT_Option"},
    {9102, "XT_ChangeZT"},
    {9103, "XT_UpdateDB"},
    {9201, "XT_DJGS"},
    {9202, "XT_InOut"},
    {9203, "XT_JK"},
    {9301, "XT_QX"},
    {9302, "XT_ChangePass"},
    {9303, "XT_ReLogin"},
};

// Run without testing their own item, so a disabled item still answers its button.
const char *const kWithoutRightsTest[] = {"Help_Help", "Help_Rjyl",       "Help_About", "Help_OperationGuide",
                                          "XT_Protect", "XT_PrinterSetup", "XT_ReLogin", "FZ_LOG",
                                          "FZ_JSQ",    "TB_Exit"};

// After the switch: a new set brings its settings and the frame follows; a switch that did not
// complete leaves no usable database, so the window closes without offering a backup.
void afterAccountSetSwitch(TFormMain &main, const AccountSetSwitch &outcome)
{
    // Comes before everything else: once the program is ending, neither the settings nor the
    // window may be touched here.
    if (outcome.ProgramEnded)
        return;
    // 2 takes the path for a completed switch and 1 the path that closes the window. With any
    // other value both branches are passed over, and the settings, the frame and the rights stay
    // as they were.
    if (outcome.SwitchResult == 2) {
        core::LoadSystemSettings();
        // Read only after the load, so that it reflects the state with the new set's settings in
        // place. It also has to come before the refresh, because a program about to end must not
        // rebuild its frame.
        if (core::Settings().EndRequested) {
            EndProgramAtOnce();
            return;
        }
        // Both calls depend on the settings loaded above; in the opposite order the frame would
        // still be drawn from the previous set.
        main.RefreshFrameInfo();
        main.ApplyMenuRights();
    } else if (outcome.SwitchResult == 1) {
        // Has to precede close(), which delivers the close event at once: an item disabled
        // afterwards would come too late for the closing steps.
        main.DisableItem(QStringLiteral("XT_Backup"));
        main.close();
    }
}

// Only stores functions: no dialog is built until one of the factories is called. Each new dialog
// gets the owner as its parent, so Qt frees it with the owner at the latest.
void registerOperatorCommands(CommandRegistry &r)
{
    r.registerDialog(
        QStringLiteral("XT_ReLogin"), [](QWidget *owner) -> QDialog * { return new TFormReLogin(owner); },
        [](TFormMain &main, int result) {
            // A cancelled login leaves the session's operator as it was, so the rights and the
            // status text must not be redone.
            if (result != QDialog::Accepted)
                return;
            // Item rights belong to the operator, so they are applied anew for the one who has
            // just logged in; the status panel then takes the name from the same session.
            main.ApplyMenuRights();
            main.StatusPanel(1)->setText(QStringLiteral("操作员:") + core::Session().OperatorName);
        });
    // The dialog is freed before its after-step runs; what it leaves for its caller is kept here.
    auto outcome = std::make_shared<AccountSetSwitch>();
    // All the lambdas below share one outcome through the captured pointer, which also keeps it
    // alive after this function returns. The order within one run is: the factory resets it,
    // OnFreed fills it while the dialog goes away, and the after-step reads it. The reset matters
    // because the same holder serves every later run; without it a cancelled switch could act on
    // the result of the one before.
    r.registerDialog(
        QStringLiteral("XT_ChangeZT"),
        [outcome](QWidget *owner) -> QDialog * {
            *outcome = AccountSetSwitch();
            // The navigator counts as one window; windows already closed count as none.
            auto *main = qobject_cast<TFormMain *>(owner);
            // With only the navigator open the count is 1 and the switch goes on; with the
            // navigator and one more form it is 2 and the switch is refused. If the owner is not a
            // TFormMain the cast gives null and the count is not tested at all.
            if (main && core::OpenMdiForms(main->MdiArea()).size() >= 2) {
                core::ShowMsgBox(owner, QStringLiteral("[切换账套]前，请先关闭所有已打开的窗口!"), QStringLiteral("提示"),
                                 core::MB_OK | core::MB_ICONWARNING);
                // The user has already been told why, so null here simply means that there is no
                // dialog to run. The outcome was reset above and holds nothing from an earlier
                // switch.
                return nullptr;
            }
            // OnFreed is set before the dialog is handed out, and it copies the result by value.
            // The after-step can therefore read it when the dialog no longer exists; it must not
            // be changed to keep a pointer or reference into the dialog.
            auto *dialog = new TFormChangeZT(owner);
            dialog->OnFreed = [outcome](const AccountSetSwitch &left) { *outcome = left; };
            return dialog;
        },
        [outcome](TFormMain &main, int) { afterAccountSetSwitch(main, *outcome); });
    // This command and the screen lock need nothing done in the main window afterwards, so they
    // come without an after-step.
    r.registerDialog(QStringLiteral("XT_ChangePass"),
                     [](QWidget *owner) -> QDialog * { return new TFormChangePass(owner); });
    r.registerDialog(QStringLiteral("XT_LockScreen"),
                     [](QWidget *owner) -> QDialog * { return new TFormLockScreen(owner); });
}

// The outside programs of the menu and the tool bar, by command.
const std::pair<const char *, OutsideProgram> kOutsidePrograms[] = {
    {"FZ_JSQ", {QStringLiteral("袖珍计算器"), QStringLiteral("Calculator"), QStringLiteral("Calc.exe")}},
    {"GSP_YJJK", {QStringLiteral("药监局数据上报接口"), QStringLiteral("UploadData"), QStringLiteral("UploadData.exe")}},
    // The desktop's own screen saver.
    {"XT_Protect", {QStringLiteral("屏幕保护"), QStringLiteral("ScreenSaver"), QStringLiteral("xdg-screensaver activate")}},
};
// The manual is a document its reader opens.
const OutsideProgram kManualReader{QStringLiteral("操作手册阅读"), QStringLiteral("ManualViewer"), QStringLiteral("xdg-open")};

// Default.ini [Programs] Manual, else the manual the program folder carries under the title.
void openManual(TFormMain &main)
{
    // Stays empty when the data module or its ini file is absent, which then counts the same as a
    // missing setting.
    QString manual;
    if (core::FormDM && core::FormDM->DefaultIni)
        manual = core::FormDM->DefaultIni->ReadString(QStringLiteral("Programs"), QStringLiteral("Manual"), QString()).trimmed();
    // Because the value was trimmed, a setting made only of blanks also falls back to the default
    // name. With the title "T" and the manual label "L" that name is "T操作手册-L.doc". A configured
    // name is passed through programPath() as well.
    manual = manual.isEmpty() ? sys::programPath(core::Session().ProgramTitle + QStringLiteral("操作手册-")
                                                 + main.manualLabel() + QStringLiteral(".doc"))
                              : sys::programPath(manual);
    // isFile() is false both for a path that does not exist and for a folder, so a setting that
    // names just a directory ends in the message too. The message shows the full path that was
    // tried, which tells the user what to correct.
    if (!QFileInfo(manual).isFile()) {
        core::ShowMsgBox(&main,
                         QStringLiteral("未找到操作手册[%1]，请在Default.ini的[Programs] Manual中设置！").arg(manual),
                         QStringLiteral("提示"), core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    // The path travels as a single list element, separate from the reader's command, so the
    // document is one argument even if its name holds blanks.
    StartOutsideProgram(&main, kManualReader, {manual});
}

} // namespace

// The registry is built on the first call and lives until the program ends, so all registrations
// and lookups share one m_targets. References to it may be kept.
CommandRegistry &CommandRegistry::instance()
{
    static CommandRegistry registry;
    return registry;
}

// Hands out the table itself, not a copy. The table is filled during static initialisation, so
// initialisers of globals elsewhere must not rely on it.
const std::vector<MenuItemDef> &CommandRegistry::items()
{
    return kItems;
}

// The third value is the command that the button runs, and it must be a name from kItems. Several
// differ from the button's own name: TB_DB runs KC_DBD and TB_Calculate runs FZ_JSQ. TB_Exit is
// button and command at once, which is why kItems carries a row for it outside the menu.
const QList<ToolButtonDef> &CommandRegistry::toolButtons()
{
    static const QList<ToolButtonDef> buttons = {
        {"TB_RKD", "采购入库单", "CG_RKD"},     {"TB_XSD", "销售出库单", "XS_XSD"},
        {"TB_DB", "调拨单", "KC_DBD"},          {"TB_KCCX", "库存明细", "KC_KCMX"},
        {"TB_KMYE", "科目余额", "ZW_KMYEB"},    {"TB_YPZL", "药品资料", "ZL_YPZL"},
        {"TB_HY", "会员管理", "FZ_HY"},         {"TB_JK", "数据接口", "XT_JK"},
        {"TB_MSG", "公告信息", "FZ_MSG"},       {"TB_Calculate", "计算器", "FZ_JSQ"},
        {"TB_Backup", "数据备份", "XT_Backup"}, {"TB_PrinterSetup", "打印机设置", "XT_PrinterSetup"},
        {"TB_Help", "帮助", "Help_Help"},       {"TB_Exit", "退出", "TB_Exit"},
    };
    return buttons;
}

// Pairs an action name with a command and its keys. The command is the link back to kItems: the
// names may differ, as Action_XTD stands for XS_THD. shortcutOf() reads the same list, so a key
// changed here changes there too.
const QList<ShortcutDef> &CommandRegistry::shortcuts()
{
    static const QList<ShortcutDef> actions = {
        {"Action_RKD", "采购入库单", "CG_RKD", Qt::CTRL | Qt::ALT | Qt::Key_R},
        {"Action_XSD", "销售出库单", "XS_XSD", Qt::CTRL | Qt::ALT | Qt::Key_C},
        {"Action_XTD", "销售退货单", "XS_THD", Qt::CTRL | Qt::ALT | Qt::Key_T},
        {"Action_DBD", "调拨单", "KC_DBD", Qt::CTRL | Qt::ALT | Qt::Key_D},
        {"Action_LockScreen", "锁屏", "XT_LockScreen", Qt::CTRL | Qt::ALT | Qt::Key_L},
    };
    return actions;
}

const QList<NavigatorLink> &CommandRegistry::navigatorLinks()
{
    return kNavigatorLinks;
}

// Compares the whole name with regard to case and gives null for an unknown one, so callers have
// to test the result. The pointer leads into the constant table and stays valid for as long as the
// program runs.
const MenuItemDef *CommandRegistry::find(const QString &name)
{
    for (const MenuItemDef &item : kItems)
        if (name == QLatin1String(item.name))
            return &item;
    return nullptr;
}

// For 3801 the scan ends at the row for KC_KCBJ and returns that name. A code without a row, such
// as 7103, gives an empty string, which the caller must treat as no command.
QString CommandRegistry::commandForNavigatorCode(int code)
{
    for (const NavigatorLink &link : kNavigatorLinks)
        if (link.code == code)
            return QString::fromLatin1(link.command);
    return {};
}

// False only for the names in kWithoutRightsTest: TB_Exit gives false, XT_Backup true. An unknown
// or newly added name gives true, so leaving a command out of the list means that its rights are
// tested.
bool CommandRegistry::needsRightsTest(const QString &name)
{
    return std::none_of(std::begin(kWithoutRightsTest), std::end(kWithoutRightsTest),
                        [&](const char *n) { return name == QLatin1String(n); });
}

// Gives the key under which an open window counts as the same one. Usually that is the form class,
// so commands sharing a class share a key: FA_Add, FA_Cut and FA_Edit all give TFormFA_Change, and
// FZ_XS and QT_XS both give TFormXS_XSD_POS.
QString CommandRegistry::instanceKey(const QString &name)
{
    const MenuItemDef *item = find(name);
    // A name without a row in kItems has no class to go by and stands for itself, so the result is
    // empty only for an empty name.
    if (!item)
        return name;
    const QString cls = QString::fromLatin1(item->formClass);
    // These two classes serve several commands that must stay apart, so the command name is the
    // key: SP_DHD and SP_THD both use TFormCheckCenter yet give different keys. Another class
    // whose commands need separate windows has to be added here. Rows without a class, such as
    // menus and Kind::Own items, also use their name.
    if (cls.isEmpty() || cls == QLatin1String("TFormCheckCenter") || cls == QLatin1String("TFormYP_Relation"))
        return name;
    return cls;
}

// Looks up by command, not by action name: KC_DBD gives Ctrl+Alt+D, while Action_DBD finds
// nothing. Without a match the result is a default QKeyCombination, whose key is Qt::Key_unknown,
// so callers should test for that before showing or binding it.
QKeyCombination CommandRegistry::shortcutOf(const QString &name)
{
    for (const ShortcutDef &s : shortcuts())
        if (name == QLatin1String(s.command))
            return s.key;
    return QKeyCombination();
}

// The one lookup behind isAvailable() and the four getters. The pointer leads into m_targets, so
// use it at once and do not keep it across a call that registers or unregisters.
const CommandRegistry::Target *CommandRegistry::target(const QString &name) const
{
    for (const auto &entry : m_targets)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

// Removing the old entry first keeps at most one per name, so the newest registration wins and
// target() has no duplicates to choose from. A Target is filled by position as form, dialog,
// after-step and action; here only the first is set.
void CommandRegistry::registerForm(const QString &name, FormFactory factory)
{
    unregister(name);
    m_targets.push_back({name, Target{std::move(factory), {}, {}, {}}});
}

// Replaces whatever the name had before, even a form or an action. The after-step lives in the
// same entry as its factory, so registering the dialog again without one also drops the old
// after-step.
void CommandRegistry::registerDialog(const QString &name, DialogFactory factory, AfterDialog after)
{
    unregister(name);
    m_targets.push_back({name, Target{{}, std::move(factory), std::move(after), {}}});
}

// For commands that do their whole work in one call. The form and dialog slots stay empty, so
// callers have to ask action() for such a name.
void CommandRegistry::registerAction(const QString &name, CommandAction action)
{
    unregister(name);
    m_targets.push_back({name, Target{{}, {}, {}, std::move(action)}});
}

// remove_if moves the entries to be kept to the front in their old order, and erase cuts off the
// rest. An unknown name changes nothing, which lets the register methods call this without testing
// first.
void CommandRegistry::unregister(const QString &name)
{
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(),
                                   [&](const auto &entry) { return entry.first == name; }),
                    m_targets.end());
}

// Tells only that an entry exists, not which of its slots is filled. A name registered with an
// empty factory would count as available as well.
bool CommandRegistry::isAvailable(const QString &name) const
{
    return target(name) != nullptr;
}

// Returns a copy, so the function stays usable even if the name is registered again meanwhile. It
// is empty both for an unknown name and for a command registered as a dialog or an action; test it
// before calling, since calling an empty std::function throws.
FormFactory CommandRegistry::formFactory(const QString &name) const
{
    const Target *t = target(name);
    return t ? t->form : FormFactory();
}

// Even a factory that is present may yield null when called: the one for XT_ChangeZT does so while
// other windows are open. The result has to be tested as well as the function.
DialogFactory CommandRegistry::dialogFactory(const QString &name) const
{
    const Target *t = target(name);
    return t ? t->dialog : DialogFactory();
}

// An empty result is normal for a dialog that needs no follow-up, so it says nothing about whether
// the command exists.
AfterDialog CommandRegistry::afterDialog(const QString &name) const
{
    const Target *t = target(name);
    return t ? t->after : AfterDialog();
}

// Filled only by registerAction(): for XT_Restore this is the one getter that returns something to
// call, while for XT_Backup it is empty.
CommandAction CommandRegistry::action(const QString &name) const
{
    const Target *t = target(name);
    return t ? t->action : CommandAction();
}

// Turns a menu caption into plain words for the message by taking off the accelerator mark and a
// bracketed key letter at the end.
QString UnavailableCommandText(const QString &caption)
{
    QString plain = caption;
    plain.remove(QStringLiteral("&"));
    const int accel = plain.indexOf(QLatin1Char('('));
    // For "采购入库单(&R)" the text without the mark has 8 characters and the bracket is at 5; 8 - 5 =
    // 3 is exactly "(R)", so the first 5 remain. "提成率(额)设置" does not end in a bracket and stays
    // whole. Asking for a position above 0 keeps a caption that is nothing but "(R)" from becoming
    // empty.
    if (accel > 0 && plain.endsWith(QLatin1Char(')')) && plain.size() - accel == 3)
        plain.truncate(accel);
    return core::UnavailableFeatureText(plain);
}

// Can be called again without leaving duplicates, because each registration replaces its
// predecessor. A command that also comes in through RegisterCommands() belongs to whichever of the
// two ran last.
void RegisterShellCommands()
{
    CommandRegistry &r = CommandRegistry::instance();

    // The after-step ignores the dialog's result and reloads the settings in every case, so the
    // session does not go on with values read before the upgrade dialog ran.
    r.registerDialog(
        QStringLiteral("XT_UpdateDB"),
        [](QWidget *owner) -> QDialog * { return TFormZT_UpdateDB::CreateForMode(owner, 2); },
        [](TFormMain &, int) { core::LoadSystemSettings(); });

    // The result is ignored here too: AfterOptions() gets the main window however the dialog was
    // closed, so it cannot take the call as a sign that something was saved.
    r.registerDialog(
        QStringLiteral("XT_Option"), [](QWidget *owner) -> QDialog * { return new TFormZT_Option(owner); },
        [](TFormMain &main, int) { AfterOptions(main); });
    r.registerDialog(QStringLiteral("XT_Backup"),
                     [](QWidget *owner) -> QDialog * { return new TFormZT_Backup(owner); });
    // Registered as an action although its row in kItems says Kind::Modal, because
    // RunRestoreCommand() works on the main window directly. Code that expects a dialog factory
    // for each modal item gets an empty one here.
    r.registerAction(QStringLiteral("XT_Restore"), [](TFormMain &main) { RunRestoreCommand(main); });
    r.registerDialog(QStringLiteral("ZT_Clear"), [](QWidget *owner) -> QDialog * { return new TFormZT_Clear(owner); });
    r.registerDialog(QStringLiteral("XT_InOut"), [](QWidget *owner) -> QDialog * { return new TFormZT_InOut(owner); });

    // Items marked Kind::Mdi in kItems are registered as forms, those marked Kind::Modal mostly as
    // dialogs. Keep the row and the registration in step when a window changes from one to the
    // other.
    r.registerForm(QStringLiteral("XT_DJGS"), [](QWidget *owner) -> QWidget * { return new core::TFormPrintFormat_DJ(owner); });
    r.registerForm(QStringLiteral("XT_BBGS"), [](QWidget *owner) -> QWidget * { return new core::TFormPrintFormat_BB(owner); });
    r.registerForm(QStringLiteral("XT_QX"), [](QWidget *owner) -> QWidget * { return new TFormSetupQX(owner); });
    r.registerForm(QStringLiteral("FZ_LOG"), [](QWidget *owner) -> QWidget * { return new TFormSystemLog(owner); });
    r.registerForm(QStringLiteral("FZ_FXQ"), [](QWidget *owner) -> QWidget * { return new TFormFxq(owner); });
    r.registerForm(QStringLiteral("Help_Rjyl"), [](QWidget *owner) -> QWidget * { return new TFormRjyl(owner); });
    r.registerDialog(QStringLiteral("FZ_MSG"), [](QWidget *owner) -> QDialog * { return new TFormMsg(owner); });
    r.registerDialog(QStringLiteral("Help_About"), [](QWidget *owner) -> QDialog * { return new TFormAbout(owner); });
    r.registerDialog(QStringLiteral("Help_OperationGuide"),
                     [](QWidget *owner) -> QDialog * { return new TFormOperationGuide(owner); });
    r.registerForm(QStringLiteral("GSP_Printformat"),
                   [](QWidget *owner) -> QWidget * { return new core::TFormPrintFormat_GSP(owner); });

    // Built anew on each use. The printer is declared before the dialog because the dialog holds a
    // pointer to it; locals are destroyed in reverse order, so the dialog goes first.
    r.registerAction(QStringLiteral("XT_PrinterSetup"), [](TFormMain &main) {
        QPrinter printer;
        QPrintDialog dialog(&printer, &main);
        dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
        ui::runModal(dialog);
    });
    r.registerAction(QStringLiteral("Help_Help"), [](TFormMain &main) { openManual(main); });
    // Each action captures its own copy of the program description. A new outside program
    // therefore needs only a row in kOutsidePrograms and one of the same name in kItems.
    for (const auto &[command, program] : kOutsidePrograms)
        r.registerAction(QLatin1String(command), [program](TFormMain &main) { StartOutsideProgram(&main, program); });
    r.registerAction(QStringLiteral("XT_UpdateSoft"), [](TFormMain &main) { main.XT_UpdateSoftClick(); });
    // Takes the same way out as the window's own close button, so the close event still runs and
    // can keep the window open.
    r.registerAction(QStringLiteral("TB_Exit"), [](TFormMain &main) { main.close(); });
    registerOperatorCommands(r);
}

// Mind the sense of the result: true means that the right is missing and the user has been told
// so, and the caller must stop. False means go on, with nothing shown.
bool CheckCounterMenuRight(QWidget *window, const QString &key, const QString &caption)
{
    const core::SessionVars &s = core::Session();
    // The name is compared in lower case, so "Admin" and "ADMIN" pass as well. This account
    // returns before the rights are looked at, so it needs no entries there.
    if (s.LoginName.toLower() == QLatin1String("admin"))
        return false;
    // The key is searched for with its single quotes, which stops one key from matching the start
    // of another: where only 'QT_XSMX' is granted, a bare search for QT_XS would succeed, but
    // 'QT_XS' with quotes is not found. The comparison minds case, unlike the one for the login
    // name.
    if (s.MenuRights.contains(QLatin1Char('\'') + key + QLatin1Char('\'')))
        return false;
    // The caption is used only in this text, while the decision rests on the key, so a caption
    // that differs from the one in kItems does no harm. The window is the parent of the message
    // box.
    core::ShowMsgBox(window,
                     QStringLiteral("对不起，您没有[") + caption + QStringLiteral("]权！\n\n")
                         + QStringLiteral("请在[系统维护->权限设置->菜单->前台]中设置！"),
                     QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
    return true;
}

// Takes the commands that other modules supply as a list. Later entries win over earlier ones and
// over what RegisterShellCommands() has already put under the same name.
void RegisterCommands(const core::FormCommands &commands)
{
    CommandRegistry &r = CommandRegistry::instance();
    for (const core::FormCommand &c : commands) {
        // A form is taken first, so the dialog of an entry that carries both is ignored. An entry
        // with neither is skipped: the name keeps an earlier registration if it has one and
        // otherwise stays unavailable. Dialogs registered this way have no after-step.
        if (c.form)
            r.registerForm(c.command, c.form);
        else if (c.dialog)
            r.registerDialog(c.command, c.dialog);
    }
}

} // namespace lumora::shell
