// Master data: business partners with their categories and business scopes, departments,
// warehouses, employees, the chart of accounts and the settlement methods.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// Describes the master-data tables as plain values: every entry carries an id, a name, a display
// label, a kind and its ordered columns, and some add indexes. Two file-local builders assemble
// the drug catalogue and the department prices, because those lists join fixed columns with sale
// price columns from a shared helper, and the catalogue also derives some column names in a loop.
// The public function calls both builders while it fills its list and writes the other tables in
// place or starts them from shared column helpers. The functions share no state of their own, so
// the tables agree only through equal column names, widths and number formats.
QList<Column> drugTableColumns()
{
    // BM is the key of BM_YP; TM and ID are ordinary columns that the table definition indexes by
    // name, so renaming one here means renaming it in that index too. The widths matter beyond
    // this table. Drug codes elsewhere are mostly 20 wide like BM, and YP_KB, YP_ASS, GG_PWJJ and
    // the label queues keep copies of the name and specification (50), the dosage form and unit
    // (10) and the manufacturer (50). Widening a column here without widening its copies lets a
    // drug be saved whose text no longer fits there.
    QList<Column> c{
        key(varchar("BM", 20)).sm("药品编码"),
        varchar("TM", 50).sm("药品条码"),
        varchar("ID", 30).sm("药品电子监管码"),
        varchar("MC", 50).sm("药品名称"),
        varchar("TYMC", 50).sm("通用名称"),
        varchar("GG", 50).sm("规格"),
        varchar("JXMC", 10).sm("剂型"),
        varchar("CDMC", 50).sm("产地"),
        varchar("SCCJ", 50).sm("生产厂家"),
        varchar("PZWH", 100).sm("批准文号"),
        varchar("SSXK", 100).sm("上市许可持有人"),
        integer("YXQX").sm("有效期(天)"),
        integer("JXQX").sm("近效期(天)"),
        integer("YWLX").sm("药物类型"),
        varchar("JLDW", 10).sm("单位"),
        numeric("MJSL", 16, 4).sm("每件数量"),
        numeric("MIN_KC", 16, 4).sm("最低库存"),
        numeric("MAX_KC", 16, 4).sm("最高库存"),
        numeric("RT", 16, 4).sm("税率(%)"),
        numeric("JJ", 16, 4).sm("进价"),
    };
    // The same helper with the same 16, 4 builds YP_PRICE in departmentPriceColumns, which keeps
    // the catalogue's prices and the department prices alike in names and digits. The << operator
    // adds the helper's columns one by one, so c stays a flat list and they follow directly after
    // the purchase price JJ. With 16 digits, 4 of them after the point, twelve remain before it.
    c << salePriceColumns(16, 4);
    // These five are added here and not through the shared helper, so they belong to the drug as a
    // whole and YP_PRICE does not receive them: a department can have its own sale prices, but not
    // its own bargain price or price limits. A column that should also vary by department has to
    // go into the helper or into departmentPriceColumns as well. The two bargain columns have
    // lower-case English names unlike their neighbours, and queries must use them as written.
    c << numeric("bargain_price", 16, 4).sm("特价") << numeric("bargain_quantity", 16, 4).sm("特价数量")
      << numeric("ZDJ", 16, 4).sm("最低价") << numeric("ZGJ", 16, 4).sm("最高价")
      << numeric("GZJ", 16, 4).sm("跟踪价");
    // Adds one markup percentage for each of the first eight sale prices. The bound is a literal,
    // so kSalePrices needs at least three entries and kSalePriceNames at least eight, in the same
    // price order; a shorter array would be read past its end, and a different order would put a
    // wrong label on a column. BM_YPLB spells out its own eight markup columns, FD_PFJ, FD_LSJ,
    // FD_HYJ and FD1 to FD5, with the same 16, 4. A ninth price therefore needs a change in both
    // places.
    for (int i = 0; i < 8; ++i) {
        // The first three markups are named after their price column, the other five are numbered
        // from 1. With i = 2 the name is FD_ followed by kSalePrices[2]; i = 3 gives FD1 and i = 7
        // gives FD5, without an underscore. The split at 3 and the offset 2 depend on each other:
        // moving the split to 4 alone would make the numbered names start at FD2 and FD1 would
        // vanish.
        const QString name = i < 3 ? QStringLiteral("FD_") + QString::fromUtf8(kSalePrices[i])
                                   : QStringLiteral("FD%1").arg(i - 2);
        // The label is built from the price's display name, so renaming a price in kSalePriceNames
        // renames its markup too. The array text has to be decoded as UTF-8 before it is joined to
        // the literal, or labels with Chinese characters would come out garbled. Appending inside
        // the loop keeps the markups in price order, between GZJ and TCL_LR.
        c << numeric(name, 16, 4).sm(QStringLiteral("价格生成幅度(%)") + QString::fromUtf8(kSalePriceNames[i]));
    }
    // The _FLAG columns hold one character of text, not a boolean. CB_FLAG shows why this matters:
    // it has three values, N, M and A, so a yes/no test on it would merge two costing methods.
    // TCL_LR, TCL_JE, TCL_SL and JFGZ recur with the same formats in BM_YXFL and BM_YPLB, but the
    // employee table keeps its three rates as 12, 2, where a rate of 1.2345 has no room for its
    // last two digits. GHSBM is 15 wide like the partner code in BM_WLDW, and both GHSBM and JP
    // are indexed by name in BM_YP.
    c << numeric("TCL_LR", 16, 4).sm("提成率(利润%)")
      << numeric("TCL_JE", 16, 4).sm("提成率(销售额%)")
      << numeric("TCL_SL", 16, 4).sm("提成率(数量)")
      << varchar("JFGZ", 10).sm("积分规则")
      << numeric("XGSL", 16, 4).sm("限购数量")
      << varchar("YFYL", 50).sm("用法用量")
      << varchar("YBBM", 20).sm("医保编码")
      << varchar("SKBM", 20).sm("时空编码")
      << varchar("YJBM", 20).sm("药品本位码")
      << varchar("BZGG", 20).sm("包装规格")
      << varchar("YPLX", 12).sm("药品类型")
      << varchar("BYFS", 10).sm("保养方式")
      << varchar("YSSX", 10).sm("验收属性")
      << varchar("CCTJ", 30).sm("储藏条件")
      << varchar("ZCZH", 30).sm("注册证号")
      << varchar("ZCSB", 30).sm("注册商标")
      << varchar("CPBZ", 30).sm("产品标准")
      << varchar("PWXQ", 10).sm("批文效期")
      << varchar("GNFL", 20).sm("药品功能分类")
      << varchar("JYFL", 50).sm("经营范围分类")
      << varchar("TSFL", 20).sm("特殊药品分类")
      << varchar("YXFL", 10).sm("营销分类")
      << varchar("YB_FLAG", 1).sm("医保")
      << varchar("SY_FLAG", 1).sm("首营")
      << varchar("ZP_FLAG", 1).sm("赠品")
      << varchar("DZ_FLAG", 1).sm("打折")
      << varchar("JF_FLAG", 1).sm("积分")
      << varchar("JG_FLAG", 1).sm("监管")
      << varchar("CB_FLAG", 1).sm("成本核算方式(N不核算 M移动加权 A先进先出或批次法)")
      << varchar("QY_FLAG", 1).sm("启用")
      << varchar("KB_FLAG", 1).sm("捆绑销售")
      << varchar("GHSBM", 15).sm("最近一次供货商编码")
      << varchar("GHSMC", 50).sm("最近一次供货商名称")
      << varchar("HWBH", 15).sm("货位编号")
      << varchar("BJ", 1).sm("隐藏标记")
      << varchar("JP", 20).sm("简拼")
      << varchar("LB", 10).sm("类别")
      << numeric("FY", 16, 4).sm("组装费用");
    // The order of the list is the order of the steps above: the fixed columns, the sale prices,
    // the bargain and limit prices, the eight markups, then the rest. Moving a step moves its
    // columns in the definition. The function marks just BM as key, so a drug code identifies one
    // row, while barcode, supervision code and name may repeat as far as this definition goes.
    return c;
}

// Builds the columns of YP_PRICE, which holds one row per department and drug. Both BMBM and YPBM
// are marked as key, so together they identify the row: drug 100 may have one price row in
// department 01 and another in 02, but not two in 01. The department's name stands between the two
// key columns and is not part of the key, so a changed name does not make a new row possible.
QList<Column> departmentPriceColumns()
{
    // The codes are as wide as the keys they refer to, 10 for BM_BM.BM and 20 for BM_YP.BM, and
    // BMMC is 50 like the department's own name, so whatever those tables accept fits here. BMMC
    // is a second record of that name: the definition does not tie it to BM_BM, so renaming a
    // department there leaves the text here as it was until something writes it again.
    QList<Column> c{
        key(varchar("BMBM", 10)).sm("部门编码"),
        varchar("BMMC", 50).sm("部门名称"),
        key(varchar("YPBM", 20)).sm("药品编码"),
    };
    // Must stay the same call as in drugTableColumns. With equal digits a price can go from the
    // catalogue to a department and back without rounding; with a scale of 2 here, 12.3456 in the
    // catalogue would not fit unchanged. The markup percentages are not repeated, so they exist
    // per drug and per category but not per department.
    c << salePriceColumns(16, 4);
    // The list goes unchanged into the YP_PRICE entry, which declares no index beside it. The pair
    // of department and drug is therefore the one uniqueness rule this definition states for the
    // table, and dropping either key mark would limit a department to one drug or a drug to one
    // department.
    return c;
}

} // namespace

// Builds the whole list anew on each call and returns it by value, so a caller may change its copy
// without touching what the next call gets. The entries are not sorted by id: 1001 follows 1051,
// and 1002 follows 1016, so code that needs id order must sort. Each id and each name occurs once
// in the list, and a new table has to keep that. The last two entries, GG_IMPORT and GG_HZ, are of
// kind System while the others are MasterData, so a selection by kind splits this list.
QList<Table> masterdataTables()
{
    // The designated initialisers must keep the order in which Table declares its members, and an
    // entry without .indexes keeps that member's default. Several keys span columns: YP_HWBH
    // allows one shelf location per department, warehouse and drug. In GG_PWJJ the pair YPBM and
    // JPBM has a direction, so A with B and B with A are two different rows, and a lookup from one
    // side does not find a row stored from the other. In BM_KM the parent column FL is 30 wide
    // like ID because it holds the parent's whole path: the account 1002,01 has the parent 1002.
    return {
        Table{
            .id = 1020,
            .name = "BM_WLDW",
            .displayName = "往来单位",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 15)).sm("编码"),
                varchar("MC", 50).sm("名称"),
                varchar("JP", 10).sm("简拼"),
                integer("DWLX").sm("单位类型(1供货商 2经销商 3会员 4普通客户)"),
                varchar("LB", 10).sm("类别"),
                varchar("DZ", 100).sm("地址"),
                varchar("DH", 50).sm("电话"),
                varchar("SJ", 50).sm("手机"),
                varchar("CZ", 50).sm("传真"),
                varchar("EMAIL", 50).sm("邮箱"),
                varchar("WEBSITE", 50).sm("网址"),
                varchar("LXR", 20).sm("联系人"),
                varchar("NSBH", 50).sm("纳税编号"),
                varchar("KHYH", 50).sm("开户银行"),
                varchar("YHZH", 30).sm("银行帐号"),
                varchar("DWBH", 50).sm("单位编号"),
                text("JYFW").sm("经营范围"),
                varchar("LLBM", 10).sm("所在部门"),
                varchar("LLR", 10).sm("联络人"),
                integer("XYTS").sm("信用天数"),
                numeric("XYJE", 12, 2).sm("信用金额"),
                datetime("DJRQ").sm("登记日期"),
                varchar("XB", 2).sm("性别"),
                varchar("SR", 10).sm("生日"),
                varchar("SFZ", 20).sm("身份证号"),
                varchar("DWZY", 50).sm("单位职业"),
                varchar("JWBS", 50).sm("既往病史"),
                varchar("HYJB", 2).sm("会员级别"),
                varchar("SYJG", 10).sm("适用价格"),
                numeric("SYZK", 12, 2).sm("适用折扣(%)"),
                varchar("SB_FLAG", 1).sm("双倍积分"),
                varchar("SJ_FLAG", 1).sm("根据累计积分自动升级"),
                text("BZ").sm("备注"),
                varchar("QY_FLAG", 1).sm("启用"),
                numeric("YUSYE", 12, 2).sm("预收账款"),
                numeric("YUFYE", 12, 2).sm("预付账款"),
                numeric("YINSYE", 12, 2).sm("应收账款"),
                numeric("YINFYE", 12, 2).sm("应付账款"),
                numeric("WLYE", 12, 2).sm("往来余额合计"),
                numeric("LJXF", 12, 2).sm("累计消费"),
                numeric("LJJF", 12, 2).sm("累计积分"),
                numeric("DXJF", 12, 2).sm("已兑现积分"),
                numeric("SYJF", 12, 2).sm("剩余积分"),
                datetime("ZJXFRQ").sm("最近消费日期"),
                numeric("CARD_CZ", 12, 2).sm("储值卡累计充值"),
                numeric("CARD_XF", 12, 2).sm("储值卡累计消费"),
                numeric("CARD_YE", 12, 2).sm("储值卡余额"),
                // The member's WeChat id, for template messages.
                varchar("OpenId", 50).sm("微信OpenId"),
            },
            // The member register pages by kind and code; a restricted operator sees his
            // department's partners only.
            .indexes = {Index{.name = "BM_WLDW_DWLX", .columns = {"DWLX", "BM"}},
                        Index{.name = "BM_WLDW_LLBM", .columns = {"LLBM"}}},
        },
        Table{
            .id = 1021,
            .name = "BM_DWLB",
            .displayName = "往来单位类别",
            .kind = TableKind::MasterData,
            .columns = codeTreeColumns(10, 20) << integer("LX").sm("单位类型") << enabledFlag(),
        },
        Table{
            .id = 1022,
            .name = "BM_JYFW",
            .displayName = "经营范围",
            .kind = TableKind::MasterData,
            .columns = codeColumns(2, 50) << enabledFlag() << varchar("XZ", 1).sm("选择"),
        },
        Table{
            .id = 1025,
            .name = "BM_DQ",
            .displayName = "地区资料",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 10)).sm("编码"),
                varchar("MC", 20).sm("名称"),
                varchar("FL", 10).sm("上级地区"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1026,
            .name = "BM_SCCJ",
            .displayName = "生产厂家",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 15)).sm("编码"),
                varchar("MC", 50).sm("名称"),
                varchar("JP", 20).sm("简拼"),
                varchar("DQ", 10).sm("地区"),
                varchar("DZ", 100).sm("地址"),
                varchar("DH", 50).sm("电话"),
                varchar("LXR", 20).sm("联系人"),
                varchar("WEBSITE", 50).sm("网址"),
                varchar("EMAIL", 50).sm("邮箱"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1030,
            .name = "BM_BM",
            .displayName = "部门资料",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 10)).sm("编码"),
                varchar("MC", 50).sm("名称"),
                varchar("FL", 10).sm("上级部门"),
                integer("CC").sm("级次"),
                varchar("LX", 10).sm("部门类型"),
                varchar("DZ", 255).sm("地址"),
                varchar("DH", 50).sm("电话"),
                varchar("LXR", 10).sm("联系人"),
                varchar("DBJ", 10).sm("调拨价"),
                numeric("JJFD", 12, 2).sm("加价幅度(%)"),
                varchar("DWBH", 20).sm("时空软件单位内码"),
                text("JYFW").sm("经营范围"),
                varchar("ZH1", 50).sm("药品经营许可证"),
                varchar("XQ1", 10).sm("药品经营许可证有效期限"),
                varchar("ZH2", 50).sm("GSP认证证书"),
                varchar("XQ2", 10).sm("GSP认证证书有效期限"),
                varchar("ZH3", 50).sm("工商营业执照"),
                varchar("XQ3", 10).sm("工商营业执照有效期限"),
                varchar("ZLFZR", 10).sm("质量负责人"),
                varchar("FRXM", 50).sm("法人姓名"),
                varchar("FRZJHM", 50).sm("法人证件号码"),
                varchar("ZYXKZH", 50).sm("执业许可证号"),
                varchar("JC", 50).sm("简称"),
                varchar("DataFile", 250).sm("门店上传数据文件"),
                varchar("XZ", 1).sm("选择"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1031,
            .name = "BM_CK",
            .displayName = "仓库资料",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 10)).sm("编码"),
                varchar("MC", 50).sm("名称"),
                varchar("BMBM", 10).sm("所属部门"),
                varchar("DZ", 100).sm("地址"),
                varchar("DH", 50).sm("电话"),
                varchar("LXR", 10).sm("联系人"),
                varchar("CCTJ", 10).sm("存储条件"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1040,
            .name = "BM_YG",
            .displayName = "员工资料",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 10)).sm("编码"),
                varchar("ID", 4).sm("标识"),
                varchar("MC", 20).sm("名称"),
                varchar("BMBM", 10).sm("所属部门"),
                varchar("DLMC", 10).sm("登录名称"),
                // An argon2id hash (libsodium's encoded form), or empty for no password.
                varchar("MM", 200).sm("登录密码").secret(),
                varchar("QY_FLAG", 1).sm("启用"),
                varchar("XB", 2).sm("性别"),
                varchar("SR", 10).sm("生日"),
                varchar("DH", 50).sm("电话"),
                varchar("DZ", 60).sm("住址"),
                varchar("XL", 20).sm("学历"),
                varchar("ZC", 20).sm("职称"),
                varchar("SFZH", 20).sm("身份证号"),
                varchar("SGSJ", 10).sm("上岗时间"),
                varchar("GW", 255).sm("工作岗位"),
                varchar("MRKH", 15).sm("默认客户"),
                numeric("CSJE", 12, 2).sm("钱箱初始金额"),
                numeric("TCL_LR", 12, 2).sm("提成率(利润%)"),
                numeric("TCL_JE", 12, 2).sm("提成率(销售额%)"),
                numeric("TCL_SL", 12, 2).sm("提成额(每单位数量)"),
                varchar("PrintFormatDJ", 1).sm("单据格式(1自定义 2全局)"),
                varchar("PrintFormatBB", 1).sm("业务报表格式(1自定义 2全局)"),
                varchar("PrintFormatGSP", 1).sm("GSP报表格式(1自定义 2全局)"),
                // The rights lists grow with the menu, the document kinds and the departments.
                text("QX_CD").sm("菜单权限"),
                text("QX_DJ").sm("单据权限"),
                text("QX_BM").sm("部门权限"),
                text("QX_QT").sm("其它权限"),
                varchar("QXZ", 4).sm("权限组"),
                text("Fingerprint").sm("指纹").secret(),
                varchar("LIMIT", 2).sm("限制"),
                varchar("COMPUTER_NAME", 30).sm("计算机名"),
                varchar("COMPUTER_IP", 20).sm("计算机地址"),
            },
        },
        Table{
            .id = 1050,
            .name = "BM_KM",
            .displayName = "会计科目",
            .kind = TableKind::MasterData,
            .columns = {
                // The path of codes from the top-level account down, joined with ",".
                key(varchar("ID", 30)).sm("科目标识"),
                varchar("BM", 20).sm("科目编码"),
                varchar("MC", 50).sm("科目名称"),
                varchar("QC", 100).sm("科目全称"),
                varchar("FL", 30).sm("上级科目标识"),
                integer("CC").sm("级次"),
                varchar("FX", 2).sm("余额方向"),
                varchar("LX", 20).sm("科目类型"),
                varchar("FZ_DW", 1).sm("辅助核算(往来单位)"),
                varchar("FZ_BM", 1).sm("辅助核算(部门)"),
                varchar("FZ_YG", 1).sm("辅助核算(员工)"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
            .indexes = {
                {.name = "INDEX_BM_KM_FL", .columns = {"FL"}},
            },
        },
        Table{
            .id = 1051,
            .name = "BM_JSFS",
            .displayName = "结算方式",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 2)).sm("编码"),
                varchar("MC", 30).sm("名称"),
                integer("LX").sm("结算方式类型"),
                varchar("KMBM", 20).sm("默认结算帐户"),
                // As wide as the account's full name it copies.
                varchar("KMQC", 100).sm("科目全称"),
                varchar("KM1BM", 20).sm("一级科目编码"),
                varchar("KM2BM", 20).sm("二级科目编码"),
                varchar("KM3BM", 20).sm("三级科目编码"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1001,
            .name = "BM_YP",
            .displayName = "药品资料",
            .kind = TableKind::MasterData,
            .columns = drugTableColumns(),
            .indexes = {
                {.name = "INDEX_BM_YP_JP", .columns = {"JP"}},
                {.name = "INDEX_BM_YP_TM", .columns = {"TM"}},
                {.name = "INDEX_BM_YP_ID", .columns = {"ID"}},
                // A supplier's drugs (the sales analysis by supplier).
                {.name = "INDEX_BM_YP_GHSBM", .columns = {"GHSBM"}},
            },
        },
        Table{
            .id = 1004,
            .name = "YP_FB",
            .displayName = "药品附加资料",
            .kind = TableKind::MasterData,
            // At most one row per drug.
            .columns = {
                key(varchar("YPBM", 20)).sm("药品编码"),
                text("YT").sm("功能主治"),
                varchar("XZ", 100).sm("产品性状"),
                varchar("BZ_N", 100).sm("包装情况(内)"),
                varchar("BZ_Z", 100).sm("包装情况(中)"),
                varchar("BZ_W", 100).sm("包装情况(外)"),
            },
        },
        Table{
            .id = 1003,
            .name = "BM_YXFL",
            .displayName = "营销分类",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 2)).sm("编码"),
                varchar("MC", 4).sm("名称"),
                numeric("TCL_LR", 16, 4).sm("所属药品提成率(毛利%)"),
                numeric("TCL_JE", 16, 4).sm("所属药品提成率(销售额%)"),
                numeric("TCL_SL", 16, 4).sm("所属药品提成额(数量)"),
                varchar("JFGZ", 10).sm("所属药品积分规则"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1006,
            .name = "BM_GNFL",
            .displayName = "药品功能分类",
            .kind = TableKind::MasterData,
            .columns = codeColumns(10, 20) << enabledFlag(),
        },
        Table{
            .id = 1007,
            .name = "BM_TSFL",
            .displayName = "特殊药品分类",
            .kind = TableKind::MasterData,
            .columns = codeColumns(10, 20) << varchar("XZ", 1).sm("选择") << enabledFlag(),
        },
        Table{
            .id = 1010,
            .name = "YP_PRICE",
            .displayName = "分部门药品售价",
            .kind = TableKind::MasterData,
            .columns = departmentPriceColumns(),
        },
        Table{
            .id = 1011,
            .name = "YP_HWBH",
            .displayName = "分仓库货位编号",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BMBM", 10)).sm("部门编码"),
                key(varchar("CKBM", 10)).sm("仓库编码"),
                varchar("CKMC", 50).sm("仓库名称"),
                key(varchar("YPBM", 20)).sm("药品编码"),
                varchar("HWBH", 15).sm("货位编号"),
            },
        },
        Table{
            .id = 1012,
            .name = "YP_KCYJ",
            .displayName = "分部门库存预警",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BMBM", 10)).sm("部门编码"),
                varchar("BMMC", 50).sm("部门名称"),
                key(varchar("YPBM", 20)).sm("药品编码"),
                numeric("MIN_KC", 16, 4).sm("最低库存数量"),
                numeric("MAX_KC", 16, 4).sm("最高库存数量"),
            },
        },
        Table{
            .id = 1013,
            .name = "YP_KB",
            .displayName = "捆绑销售",
            .kind = TableKind::MasterData,
            .columns = {
                // An item is bundled once; XH only orders the items.
                key(varchar("YPBM", 20)).sm("药品编码"),
                integer("XH").sm("序号"),
                key(varchar("KBBM", 20)).sm("捆绑药品编码"),
                // As wide as the drug columns they are copied from.
                varchar("KBMC", 50).sm("捆绑药品名称"),
                varchar("KBGG", 50).sm("规格"),
                varchar("JXMC", 10).sm("剂型"),
                varchar("SCCJ", 50).sm("厂家产地"),
                varchar("JLDW", 10).sm("单位"),
                numeric("KBSL", 16, 4).sm("捆绑数量"),
                numeric("KBJG", 16, 4).sm("捆绑价格"),
            },
        },
        Table{
            .id = 1014,
            .name = "YP_YPDM",
            .displayName = "一品多码",
            .kind = TableKind::MasterData,
            .columns = {
                // A barcode belongs to one drug at most.
                key(varchar("YPTM", 50)).sm("药品条码"),
                varchar("YPBM", 30).sm("药品编码"),
                varchar("MAIN", 1).sm("主条码"),
            },
            .indexes = {
                {.name = "INDEX_YP_YPDM_YPBM", .columns = {"YPBM"}},
            },
        },
        Table{
            .id = 1015,
            .name = "YP_ASS",
            .displayName = "药品组装定义",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("YPBM", 20)).sm("组装药品编码"),
                key(varchar("ASS_YPBM", 20)).sm("组件药品编码"),
                varchar("YPMC", 50).sm("药品名称"),
                varchar("YPGG", 50).sm("规格"),
                varchar("JXMC", 10).sm("剂型"),
                varchar("CDMC", 50).sm("产地"),
                varchar("SCCJ", 50).sm("生产厂家"),
                varchar("JLDW", 10).sm("单位"),
                numeric("ASS_NUM", 16, 4).sm("数量"),
            },
        },
        Table{
            .id = 1016,
            .name = "GG_PWJJ",
            .displayName = "配伍禁忌",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("YPBM", 20)).sm("药品编码"),
                varchar("YPMC", 50).sm("药品名称"),
                varchar("YPGG", 50).sm("规格"),
                varchar("YPJX", 10).sm("剂型"),
                varchar("YPCD", 50).sm("产地"),
                varchar("YPCJ", 50).sm("生产厂家"),
                // As wide as the approval number it copies.
                varchar("YPPW", 100).sm("批准文号"),
                varchar("YPDW", 10).sm("单位"),
                varchar("YPLB", 10).sm("类别"),
                key(varchar("JPBM", 20)).sm("配伍禁忌药品编码"),
                varchar("JPMC", 50).sm("配伍禁忌药品名称"),
                varchar("JPGG", 50).sm("配伍禁忌药品规格"),
                varchar("JPJX", 10).sm("配伍禁忌药品剂型"),
                varchar("JPCD", 50).sm("配伍禁忌药品产地"),
                varchar("JPCJ", 50).sm("配伍禁忌药品生产厂家"),
                varchar("JPPW", 100).sm("配伍禁忌药品批准文号"),
                varchar("JPDW", 10).sm("配伍禁忌药品单位"),
                varchar("JPLB", 10).sm("配伍禁忌药品类别"),
                varchar("JJJB", 50).sm("警告级别"),
            },
        },
        Table{
            .id = 1002,
            .name = "BM_YPLB",
            .displayName = "药品类别",
            .kind = TableKind::MasterData,
            .columns = codeTreeColumns(10, 60) + QList<Column>{
                enabledFlag(),
                numeric("FD_PFJ", 16, 4).sm("所属药品价格生成幅度(%)批发价"),
                numeric("FD_LSJ", 16, 4).sm("所属药品价格生成幅度(%)零售价"),
                numeric("FD_HYJ", 16, 4).sm("所属药品价格生成幅度(%)会员价"),
                numeric("FD1", 16, 4).sm("所属药品价格生成幅度(%)售价一"),
                numeric("FD2", 16, 4).sm("所属药品价格生成幅度(%)售价二"),
                numeric("FD3", 16, 4).sm("所属药品价格生成幅度(%)售价三"),
                numeric("FD4", 16, 4).sm("所属药品价格生成幅度(%)售价四"),
                numeric("FD5", 16, 4).sm("所属药品价格生成幅度(%)售价五"),
                numeric("TCL_LR", 16, 4).sm("所属药品提成率(毛利%)"),
                numeric("TCL_JE", 16, 4).sm("所属药品提成率(销售额%)"),
                numeric("TCL_SL", 16, 4).sm("所属药品提成额(数量)"),
                varchar("JFGZ", 10).sm("所属药品积分规则"),
            },
        },
        Table{
            .id = 1135,
            .name = "BM_JB",
            .displayName = "疾病编码表",
            .kind = TableKind::MasterData,
            .columns = codeColumns(20, 50) << pinyinInitials(20) << varchar("LB", 10).sm("类别") << enabledFlag(),
        },
        Table{
            .id = 1136,
            .name = "BM_JBLB",
            .displayName = "疾病类别编码表",
            .kind = TableKind::MasterData,
            .columns = codeTreeColumns(10, 50) << enabledFlag(),
        },
        Table{
            .id = 1138,
            .name = "BM_CFLB",
            .displayName = "处方类别编码表",
            .kind = TableKind::MasterData,
            .columns = codeTreeColumns(10, 50) << enabledFlag(),
        },
        Table{
            .id = 9105,
            .name = "GG_IMPORT",
            .displayName = "导入项目定义",
            .kind = TableKind::System,
            .columns = {
                // One row per grid column of a caller; XH keeps the grid's column order.
                key(varchar("BBName", 50)).sm("定义名称"),
                key(integer("XH")).sm("序号"),
                varchar("ZD", 50).sm("字段名"),
                varchar("ZDMC", 50).sm("导入项目"),
                varchar("BL", 50).sm("数据源文件表栏"),
                varchar("XZ", 1).sm("选择"),
            },
        },
        Table{
            .id = 9125,
            .name = "GG_HZ",
            .displayName = "拼音首字",
            .kind = TableKind::System,
            .columns = {
                // One row per character; the key keeps a second row for the same character out.
                key(varchar("HZ", 2)).sm("汉字"),
                varchar("SZM", 1).sm("首字母"),
            },
        },
    };
}

} // namespace lumora::schema
