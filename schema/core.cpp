// The shared data services' tables: the account set's settings row, the document-number counters,
// the operation log, print formats, hot keys, grid layouts and the small code tables.
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// Declares the core tables as plain data: the static functions build column lists or a whole
// table, and coreTables() combines them with tables written out in place. Nothing here touches a
// database; the lists only describe tables that other code creates and reads. The settings row is
// wide enough to be assembled in steps, and its numbered columns come from loops, so their names
// exist only as patterns in the source. Two helpers keep tables of the same shape identical, one
// for the report formats and one for the code tables. The functions share no state, and each call
// builds a new list.
QList<Column> settingsColumns()
{
    // A named list rather than a returned initializer, because the numbered columns below are
    // appended by loops. The account set has one row, so a new setting is a new column here and
    // not a new row. ID is a plain integer key, not an identity, so whoever inserts the row
    // supplies its value. AdminPassword is the one column marked secret(); its width of 200 leaves
    // room for the encoded hash with its parameters and salt.
    QList<Column> columns{
        // The row is alone in its table; the key only lets datasets write it back.
        key(integer("ID")).sm("行号"),
        varchar("DWMC", 60).sm("单位全称"),
        varchar("DWJC", 30).sm("单位简称"),
        varchar("DZ", 60).sm("单位地址"),
        varchar("DH", 20).sm("单位电话"),
        varchar("SoftVersion", 20).sm("升级账套的软件版本"),
        // Holds an argon2id hash, never the password itself.
        varchar("AdminPassword", 200).sm("管理员密码").secret(),
        varchar("DEFAULT_GHS", 15).sm("默认供货商"),
        varchar("DEFAULT_KH", 15).sm("默认客户"),
        varchar("CF_NEED", 1).sm("必须凭处方销售处方药"),
        varchar("JG_NEED", 1).sm("在业务单据中电子监管码必输"),
        varchar("FH_NEED", 1).sm("调拨单需走扫码复核流程"),
        varchar("TS_AUTO", 1).sm("低于成本均价销售时提示"),
        varchar("JG_AUTO", 1).sm("入库时根据进价跟踪方式自动生成售价"),
        varchar("GspCheck", 1).sm("严格按照GSP标准流程操作"),
        varchar("QR_DBD", 1).sm("调拨单需走收货和验收流程"),
        varchar("ALLOW_FKC", 1).sm("允许负库存"),
        varchar("LIMIT_GHS", 1).sm("通过供货商限制采购订货时商品的选择"),
        varchar("LIMIT_YG", 1).sm("根据员工部门限制其在业务单据中是否显示"),
        varchar("LIMIT_GW", 1).sm("根据员工岗位限制其在业务单据中是否显示"),
        varchar("LIMIT_XSD", 1).sm("前台退货时必须参考销售出库单"),
        integer("LIMIT_JXQX").sm("距离有效期小于该月数的药品不能调拨出库"),
        varchar("JJ_GZFS", 10).sm("进价跟踪方式"),
        varchar("SJ_GZFS", 10).sm("售价跟踪方式"),
        numeric("RT", 12, 2).sm("税率(%)"),
        numeric("JF", 12, 2).sm("会员每累计消费该金额积1分"),
        numeric("DX", 12, 2).sm("会员每消耗该积分兑现金1元"),
        varchar("DJ_PDD", 10).sm("盘点单价取值于"),
        varchar("ForcePage", 1).sm("强制分页"),
    };
    // Position decides which window a page size belongs to: entry 0 captions PageSize1 and entry 6
    // captions PageSize7. Reordering the entries would relabel existing columns without moving
    // their stored values.
    const char *const pages[] = {"药品资料输入窗口", "药品资料选择窗口", "往来单位输入窗口",
                                 "往来单位选择窗口", "会员管理窗口",     "会员卡清单窗口",
                                 "短信群发窗口"};
    // Nine columns are made but there are only seven window names, so the test i < 7 also keeps
    // the index inside the array. With i = 0 the column is PageSize1, captioned with the first
    // window's name plus the common ending; with i = 7 and i = 8, PageSize8 and PageSize9 get the
    // spare caption. To give a spare column to a window, add its name to the array and raise the 7
    // together.
    for (int i = 0; i < 9; ++i)
        columns << integer(QStringLiteral("PageSize%1").arg(i + 1))
                       .sm(i < 7 ? QString::fromUtf8(pages[i]) + QStringLiteral("每页显示行数")
                                 : QStringLiteral("备用每页行数"));
    // Appended after the page sizes, so these columns follow PageSize9 in the table. The start
    // year and month and the current accounting month are separate integers, not dates, so
    // comparing periods means comparing year and month by hand. The DJQ_ switches stand just
    // before the tier amounts they govern.
    columns << varchar("Adv_Word", 255).sm("广告词")
            << varchar("Adv_FontName", 50).sm("广告词字体")
            << integer("Adv_FontSize").sm("广告词字号")
            << varchar("Adv_FontColor", 50).sm("广告词颜色")
            << text("MSG").sm("公告")
            << varchar("QYBJ", 1).sm("账套启用")
            << integer("QYND").sm("启用年度")
            << integer("QYYF").sm("启用月份")
            << integer("DQYF").sm("当前会计月份")
            << varchar("DJQ_JF", 1).sm("代金券付款允许积分")
            << varchar("DJQ_QY", 1).sm("启用代金券促销")
            << varchar("DJQ_DZ", 1).sm("特价(不打折)药品除外")
            << varchar("DJQ_HY", 1).sm("仅适用于会员")
            << varchar("DJQ_BH", 1).sm("忽略代金券编号");
    // Voucher tiers are numbered from 1, unlike the page loop, which counts from 0 and adds 1. The
    // passes give DJQ_MZJE1 to DJQ_MZJE5, the spending each tier requires, as numeric(18,2).
    for (int i = 1; i <= 5; ++i)
        columns << numeric(QStringLiteral("DJQ_MZJE%1").arg(i), 18, 2)
                       .sm(QStringLiteral("消费金额满(第%1档)").arg(i));
    // The deduction of a tier is tied to its threshold only by the number at the end of the name:
    // DJQ_DKJE3 is what DJQ_MZJE3 earns. Both loops must therefore keep the same bounds, or a tier
    // would have one half without the other. All thresholds come first in the table, then all
    // deductions.
    for (int i = 1; i <= 5; ++i)
        columns << numeric(QStringLiteral("DJQ_DKJE%1").arg(i), 18, 2)
                       .sm(QStringLiteral("抵扣金额(第%1档)").arg(i));
    // The storewide discount is stored as a percentage with two decimals, so a rate of 85.5
    // percent is held as 85.50 and not as 0.855. The departments go into a text column because
    // their list has no fixed length, while the weekdays and dates are bounded to 20 and 100
    // characters.
    columns << varchar("QCDZ_QY", 1).sm("启用全场打折")
            << numeric("QCDZ_BL", 12, 2).sm("全场打折率(%)")
            << varchar("QCDZ_VIP", 1).sm("全场打折仅适用于会员")
            << numeric("QCDZ_JFBS", 12, 2).sm("全场打折积分倍数")
            << text("SYBM").sm("全场打折适用部门")
            << varchar("SYRQ1", 20).sm("全场打折适用星期")
            << varchar("SYRQ2", 100).sm("全场打折适用日期");
    // The list now holds 69 columns: 29 from the initializer, 9 page sizes, 14 for advertising,
    // periods and voucher switches, 5 thresholds, 5 deductions and 7 for the storewide discount.
    return columns;
}

// GG_BB and GSP_BB: the global print formats of business reports and of GSP record lists.
QList<Column> reportFormatColumns()
{
    // ShortName is the key and ID an ordinary integer, so a format is identified by its short
    // name. GG_PZ has the same leading columns but a key of ten characters and further columns for
    // rows, copies and vouchers, which is why it is declared separately.
    return {
        integer("ID").sm("序号"),
        // Some GSP list names are longer than ten characters.
        key(varchar("ShortName", 20)).sm("报表简称"),
        varchar("FullName", 50).sm("报表名称"),
        varchar("FileName", 255).sm("打印格式文件"),
        image("FileData").sm("打印格式文件内容"),
        varchar("Preview", 1).sm("预览"),
        datetime("AddDate").sm("添加日期"),
    };
}

// The small code tables (dosage forms, origins, units, loss reasons, summary phrases): other
// rows store the name, so only the code-table picker writes them.
Table codeTable(int id, const char *name, const char *displayName)
{
    // Only the id, table name and caption vary; codeTable(1083, "BM_JLDW", "计量单位") gives a
    // master-data table keyed by BM with the same four columns as its siblings. A column added
    // here appears in all five tables. Designated initializers must follow the order of Table's
    // members, so new ones cannot be put in freely.
    return Table{
        .id = id,
        .name = name,
        .displayName = displayName,
        .kind = TableKind::MasterData,
        .columns = {
            key(varchar("BM", 10)).sm("编码"),
            varchar("MC", 50).sm("名称"),
            varchar("JP", 10).sm("简拼"),
            varchar("QY_FLAG", 1).sm("启用"),
        },
    };
}

} // namespace

// The one function of this file visible outside it, declared in declarations.h for the catalog to
// collect. The order is not by id: 9062 is followed by 9041, and the 10xx tables come last, so a
// lookup by id cannot rely on position.
QList<Table> coreTables()
{
    // Composite keys set what one row stands for. GG_LSH has a row per operator and document type,
    // with the date outside the key, so a new day reuses the row instead of adding one. GG_TB_GS
    // has a row per operator, grid and column, while GG_TB_LS has one per operator and grid.
    // GG_CXXM and GG_CXTJ share the BB code, so its width of 30 must stay equal in both. GG_LOG
    // alone sets isEnd, with SJ as its date.
    return {
        Table{
            .id = 9010,
            .name = "GG_XTBL",
            .displayName = "账套设置",
            .kind = TableKind::System,
            .columns = settingsColumns(),
        },
        Table{
            .id = 9011,
            .name = "GG_LSH",
            .displayName = "单据流水号",
            .kind = TableKind::System,
            .columns = {
                key(varchar("YGBM", 20)).sm("操作员编码"),
                key(varchar("DJLX", 20)).sm("单据类型"),
                varchar("RQ", 8).sm("日期(yyyymmdd)"),
                integer("LSH").sm("流水号"),
            },
        },
        Table{
            .id = 9012,
            .name = "GG_LOG",
            .displayName = "操作日志",
            .kind = TableKind::System,
            .isEnd = true,
            .endDateColumn = "SJ",
            .columns = {
                key(varchar("ID", 17)).sm("编号"),
                datetime("SJ").sm("时间"),
                varchar("BM", 20).sm("操作员编码"),
                varchar("MC", 50).sm("操作员名称"),
                varchar("CONTENT", 250).sm("内容"),
                varchar("COMPUTER_NAME", 50).sm("计算机名"),
                varchar("COMPUTER_IP", 50).sm("计算机地址"),
            },
        },
        Table{
            .id = 9030,
            .name = "GG_PZ",
            .displayName = "单据打印格式",
            .kind = TableKind::System,
            .columns = {
                integer("ID").sm("序号"),
                key(varchar("ShortName", 10)).sm("单据简称"),
                varchar("FullName", 50).sm("单据名称"),
                varchar("Attribute", 10).sm("属性"),
                varchar("FileName", 255).sm("打印格式文件"),
                image("FileData").sm("打印格式文件内容"),
                varchar("Preview", 1).sm("预览"),
                integer("AllRows").sm("每页行数"),
                integer("AllCopies").sm("打印份数"),
                datetime("AddDate").sm("添加日期"),
                varchar("IsPrint", 1).sm("打印格式管理中列出"),
                varchar("IsVoucher", 1).sm("可生成凭证"),
                varchar("IsMake", 1).sm("生成凭证"),
            },
        },
        Table{
            .id = 9031,
            .name = "GG_BB",
            .displayName = "业务报表打印格式",
            .kind = TableKind::System,
            .columns = reportFormatColumns(),
        },
        Table{
            .id = 9032,
            .name = "GSP_BB",
            .displayName = "GSP报表打印格式",
            .kind = TableKind::System,
            .columns = reportFormatColumns(),
        },
        Table{
            .id = 9061,
            .name = "GG_KEY_HOT",
            .displayName = "热键定义",
            .kind = TableKind::System,
            .columns = {
                key(integer("XH")).sm("序号"),
                varchar("ITEM", 50).sm("命令"),
                varchar("CTRL", 1).sm("Ctrl键"),
                varchar("ALT", 1).sm("Alt键"),
                varchar("SHIFT", 1).sm("Shift键"),
                integer("KEY_VALUE").sm("按键码"),
                integer("MOD_VALUE").sm("组合键标志(Alt 1,Ctrl 2,Shift 4)"),
                varchar("KEY_LIST", 50).sm("热键"),
                // Form names each followed by ","; "%" for every form.
                text("RANGE").sm("适用范围"),
            },
        },
        Table{
            .id = 9062,
            .name = "GG_KEY_LIST",
            .displayName = "按键名称",
            .kind = TableKind::System,
            .columns = {
                key(integer("XH")).sm("序号"),
                integer("KEY_VALUE").sm("按键码"),
                varchar("KEY_NAME", 20).sm("按键名称"),
            },
        },
        Table{
            .id = 9041,
            .name = "GG_TB_GS",
            .displayName = "表格栏目设置",
            .kind = TableKind::System,
            .columns = {
                key(varchar("CZYBM", 10)).sm("操作员编码"),
                // Chosen by the form: a report or document name.
                key(varchar("BBName", 50)).sm("表格名称"),
                key(integer("XH")).sm("栏目序号(从0开始)"),
                varchar("DisplayName_Old", 50).sm("默认栏名"),
                varchar("DisplayName_New", 50).sm("自定义栏名"),
                integer("DisplayWidth").sm("栏宽"),
                varchar("AllowDisplay", 1).sm("显示"),
            },
        },
        Table{
            .id = 9042,
            .name = "GG_TB_LS",
            .displayName = "表格锁定栏数",
            .kind = TableKind::System,
            .columns = {
                key(varchar("CZYBM", 10)).sm("操作员编码"),
                key(varchar("BBName", 50)).sm("表格名称"),
                integer("LS").sm("锁定栏数"),
            },
        },
        Table{
            .id = 9051,
            .name = "GG_CXXM",
            .displayName = "查询条件项目",
            .kind = TableKind::System,
            .columns = {
                // Window codes such as "GSP_ZYYPQDFHJL" are longer than ten characters.
                key(varchar("BB", 30)).sm("报表条件代码"),
                key(integer("XH")).sm("序号"),
                varchar("XM", 50).sm("条件项目"),
                varchar("LX", 10).sm("取值方式"),
                varchar("Z1", 50).sm("代码表"),
                text("Z2").sm("固定取值列表"),
                varchar("ZD", 100).sm("条件字段"),
            },
        },
        Table{
            .id = 9052,
            .name = "GG_CXTJ",
            .displayName = "查询条件",
            .kind = TableKind::System,
            .columns = {
                key(varchar("CZYBM", 10)).sm("操作员编码"),
                key(varchar("BB", 30)).sm("报表条件代码"),
                key(integer("XH")).sm("序号"),
                // A caller's field label may be longer than the items' names.
                varchar("XM", 50).sm("条件项目"),
                varchar("FH", 10).sm("符号"),
                varchar("Z1", 100).sm("值"),
                // The condition as text, for people; the dialog rebuilds it from its item.
                text("Z2").sm("条件"),
            },
        },
        codeTable(1081, "BM_JX", "剂型"),
        codeTable(1082, "BM_CD", "产地"),
        codeTable(1083, "BM_JLDW", "计量单位"),
        codeTable(1084, "BM_BSYY", "报损原因"),
        codeTable(1085, "BM_ZY", "摘要"),
        Table{
            .id = 1090,
            .name = "YP_PIC",
            .displayName = "药品图片",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("YPBM", 20)).sm("药品编码"),
                key(integer("XH")).sm("图片序号(1-5)"),
                image("PIC").sm("图片"),
                // Empty: the drug code + "-" + XH + ".JPG" in the Picture folder.
                varchar("FileName", 255).sm("图片文件"),
            },
        },
    };
}

} // namespace lumora::schema
