// Accounting: the vouchers, their templates, and the documents of the kinds no form writes, which
// voucher generation reads.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// The codes of an account's levels, the code posted to and its full name; a line that carries an
// auxiliary item names it after the account, so the full name is wider than BM_KM.QC.
QList<Column> voucherAccount()
{
    return {varchar("KM1BM", 20).sm("一级科目"), varchar("KM2BM", 20).sm("二级科目"),
            varchar("KM3BM", 20).sm("三级科目"), varchar("KMBM", 20).sm("科目编码"),
            varchar("KMQC", 200).sm("科目全称")};
}

QList<Column> voucherHeader()
{
    return {
        key(varchar("ID", 20)).sm("凭证编号"),
        datetime("RQ").sm("编制日期"),
        varchar("PZZ", 10).sm("凭证字"),
        integer("FJS").sm("附件数量"),
        varchar("ZDR", 20).sm("制单人"),
        varchar("SHR", 20).sm("审核人"),
        varchar("SH", 1).mr("default 'F'").sm("审核"),
        // "SG" by hand, a document kind when generated, "JZ", "JTGZ", "ZFGZ" for the other makers.
        varchar("DJLX", 10).sm("单据类型"),
        varchar("DJMC", 20).sm("单据名称"),
        // As wide as the widest source number.
        varchar("DJID", 30).sm("单据编号"),
        // The number written back into the source; a two-voucher document's pair share it.
        varchar("PZH", 20).sm("凭证号"),
        varchar("SSNY", 7).sm("所属年月"),
    };
}

QList<Column> voucherLines()
{
    QList<Column> c{key(varchar("ID", 20)).sm("凭证编号"), key(integer("XH")).sm("序号"),
                    varchar("ZY", 50).sm("摘要")};
    c << voucherAccount() << money("JFJE", "借方金额") << money("DFJE", "贷方金额")
      << varchar("DWBM", 15).sm("往来单位编码") << varchar("BMBM", 10).sm("部门编码")
      << varchar("YGBM", 10).sm("职员编码") << varchar("CKBM", 10).sm("仓库编码");
    return c;
}

QList<Column> templateLines()
{
    QList<Column> c{key(varchar("BM", 3)).sm("模板编码"), key(integer("XH")).sm("序号")};
    c << voucherAccount() << money("JFJE", "借方金额") << money("DFJE", "贷方金额");
    return c;
}

// The header columns every kind without a form shares.
QList<Column> formlessHeader()
{
    return {documentId(30), documentDate(), auditFlag(), voucherNumber(), summary()};
}

// The sales slip of another program: the revenue and the cost of goods sold.
QList<Column> outsideSaleHeader()
{
    QList<Column> c = formlessHeader();
    c << departmentColumns() << partnerColumns("往来单位编码", "往来单位名称")
      << money("YJS", "应收") << money("XJS", "本次现收") << money("TJE", "调减")
      << money("ZJE", "金额") << money("ZCB", "成本");
    return c;
}

// The store's use and its return: a warehouse and an amount.
QList<Column> warehouseMoveHeader()
{
    QList<Column> c = formlessHeader();
    c << warehouseColumns() << money("ZJE", "金额");
    return c;
}

QList<Column> materialHeader()
{
    QList<Column> c = formlessHeader();
    c << varchar("BMBM", 10).sm("部门编码") << money("ZJE", "金额");
    return c;
}

// The four partner documents: a total, part of it settled at once.
QList<Column> partnerDocumentHeader()
{
    QList<Column> c = formlessHeader();
    c << varchar("BMBM", 10).sm("部门编码") << partnerColumns("往来单位编码", "往来单位名称")
      << money("ZJE", "金额") << money("XJS", "本次现结");
    return c;
}

QList<Column> departmentAmountLines()
{
    return {key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("序号"), varchar("BMBM", 10).sm("部门编码"),
            varchar("BMMC", 50).sm("部门名称"), money("JE", "金额")};
}

QList<Column> formlessSettlementRows()
{
    QList<Column> c{key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("序号")};
    c << settlementMethodAccounts() << money("JSJE", "结算金额");
    return c;
}

Table formlessTable(int id, const QString &name, const QString &displayName, const QList<Column> &columns,
                    bool header = false)
{
    Table t{.id = id,
            .name = name,
            .displayName = displayName,
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = columns};
    if (header)
        t.indexes = {voucherNumberIndex(name)};
    return t;
}

// The wage sheet's lines: the add items bind to F1.., the deduction items to K1.. by their
// position among the items, so the line holds as many as the item dialog allows.
inline constexpr int kWageAddColumns = 30;
inline constexpr int kWageDeductionColumns = 20;

QList<Column> wageLines()
{
    QList<Column> c{key(identity("ID")).sm("序号"), varchar("ND", 4).sm("年度"), varchar("YF", 2).sm("月份"),
                    varchar("BM", 10).sm("员工编码"), varchar("MC", 20).sm("员工姓名")};
    for (int i = 1; i <= kWageAddColumns; ++i)
        c << money(QStringLiteral("F%1").arg(i), QStringLiteral("应发项目%1").arg(i));
    c << money("YFXMHJ", "应发合计");
    for (int i = 1; i <= kWageDeductionColumns; ++i)
        c << money(QStringLiteral("K%1").arg(i), QStringLiteral("扣除项目%1").arg(i));
    c << money("SDS", "个所税") << money("KCXMHJ", "扣除合计") << money("SFGZ", "实发工资")
      << varchar("FYLX", 10).sm("费用类型");
    return c;
}

QList<Column> attendanceRecords()
{
    QList<Column> c{key(datetime("RQ")).sm("日期"), key(varchar("YGBM", 10)).sm("员工编码"),
                    varchar("YGMC", 20).sm("员工姓名"), varchar("BMBM", 10).sm("部门编码"),
                    varchar("BMMC", 50).sm("部门名称"), key(varchar("BCBM", 1)).sm("班次编码"),
                    varchar("BCMC", 20).sm("班次名称"), key(varchar("QDLX", 20)).sm("签到类型"),
                    datetime("QDSJ").sm("签到时间"), varchar("QDZT", 20).sm("签到状态"),
                    varchar("QJSY", 50).sm("请假事由")};
    const char *parts[][2] = {{"ZD", "早到"}, {"CD", "迟到"}, {"ZT", "早退"}, {"JB", "加班"}};
    for (const auto &p : parts) {
        const QString name = QString::fromLatin1(p[0]), label = QString::fromUtf8(p[1]);
        c << integer(name + QStringLiteral("_H")).sm(label + QStringLiteral("小时"))
          << integer(name + QStringLiteral("_M")).sm(label + QStringLiteral("分钟"));
    }
    c << varchar("CZYMC", 20).sm("操作员") << remark();
    return c;
}

// The descriptive columns an asset's change and depreciation rows copy from its card.
QList<Column> assetDescription()
{
    return {varchar("FaName", 100).sm("资产名称"), varchar("Model", 100).sm("型号规格"),
            varchar("Factory", 50).sm("生产厂家"), varchar("Unit", 10).sm("单位"),
            varchar("TypeCode", 5).sm("资产类别编码"), varchar("TypeName", 50).sm("资产类别")};
}

QList<Column> assetAccounts(bool withAsset)
{
    QList<Column> c;
    if (withAsset)
        c << varchar("FaSubCode", 20).sm("固定资产科目编码") << varchar("FaSubName", 50).sm("固定资产科目");
    c << varchar("AccDepSubCode", 20).sm("累计折旧科目编码") << varchar("AccDepSubName", 50).sm("累计折旧科目")
      << varchar("DepExpSubCode", 20).sm("折旧费用科目编码") << varchar("DepExpSubName", 50).sm("折旧费用科目");
    return c;
}

QList<Column> assetCard()
{
    QList<Column> c{key(varchar("Code", 20)).sm("资产编号"),
                    varchar("Name", 100).sm("资产名称"),
                    varchar("Model", 100).sm("型号规格"),
                    varchar("Factory", 50).sm("生产厂家"),
                    varchar("ProductionDate", 10).sm("生产日期"),
                    varchar("Unit", 10).sm("单位"),
                    varchar("Uses", 50).sm("用途"),
                    varchar("Locat", 50).sm("存放位置"),
                    varchar("Remark", 100).sm("备注"),
                    varchar("TypeCode", 5).sm("资产类别编码"),
                    varchar("TypeName", 50).sm("资产类别"),
                    varchar("InState", 4).sm("在册状态"),
                    varchar("UseState", 10).sm("使用状态"),
                    varchar("UseDept", 50).sm("使用部门"),
                    varchar("AddMode", 20).sm("增加方式"),
                    datetime("InDate").sm("入账日期"),
                    datetime("UseDate").sm("开始使用日期"),
                    datetime("CutDate").sm("减少日期"),
                    varchar("CutMode", 20).sm("减少方式"),
                    varchar("DepMode", 16).sm("折旧类型")};
    c << money("OrgValue", "原值") << money("LifeSpan", "预计使用期间或工作量")
      << varchar("WorkUnit", 10).sm("工作量计量单位") << money("LastDepPerid", "入账前已折旧期间或工作量")
      << money("LastDepValue", "入账前已计提折旧") << money("AccDepPerid", "累计折旧期间或工作量")
      << money("AccDepValue", "累计折旧") << money("RemainderValue", "净值") << money("NetValue", "净残值")
      << money("NetRate", "净残值率") << money("PerValue", "每期或单位工作量折旧额")
      << money("PerRate", "每期或单位工作量折旧率") << assetAccounts(true);
    return c;
}

QList<Column> assetChange()
{
    QList<Column> c{key(identity("ID")).sm("序号"), varchar("FaCode", 20).sm("资产编号")};
    c << assetDescription() << varchar("Locat", 50).sm("存放位置") << varchar("Remark", 100).sm("备注")
      << datetime("ChangeDate").sm("变动日期") << varchar("ChangeType", 20).sm("变动方式")
      << money("OrgValueDedit", "原值借方") << money("OrgValueCredit", "原值贷方")
      << money("AccDepDedit", "累计折旧借方") << money("AccDepCredit", "累计折旧贷方")
      << varchar("DepMode", 16).sm("折旧类型") << varchar("UseState", 10).sm("使用状态")
      << varchar("UseDept", 50).sm("使用部门") << money("LifeSpan", "预计使用期间或工作量")
      << money("NetValue", "预计净残值") << assetAccounts(true) << varchar("VoucherWord", 10).sm("记账凭证字")
      << varchar("VoucherNumber", 20).sm("记账凭证号");
    return c;
}

QList<Column> assetDepreciation()
{
    QList<Column> c{key(varchar("Period", 6)).sm("会计期间"), key(varchar("FaCode", 20)).sm("资产编号")};
    c << assetDescription() << varchar("UseDept", 50).sm("使用部门") << varchar("UseState", 10).sm("使用状态")
      << varchar("Locat", 50).sm("存放位置") << varchar("Remark", 100).sm("备注")
      << varchar("DepMode", 16).sm("折旧类型") << money("OrgValue", "原值")
      << money("LifeSpan", "预计使用期间或工作量") << money("PerRate", "每期或单位工作量折旧率")
      << money("PerValue", "每期或单位工作量折旧额") << money("NetValue", "净残值")
      << varchar("WorkUnit", 10).sm("工作量单位") << money("CurWork", "本期工作量")
      << money("LastWork", "上期累计工作量") << money("AccDepPerid", "累计工作量")
      << money("CurDepValue", "本期折旧") << money("LastDepValue", "上期累计折旧")
      << money("AccDepValue", "累计折旧") << money("RemainderValue", "净值") << assetAccounts(false)
      << datetime("AddDate").sm("生成日期") << varchar("Audit", 1).mr("default 'F'").sm("已审核")
      << varchar("AuditMan", 10).sm("审核人") << varchar("VoucherWord", 10).sm("记账凭证字")
      << varchar("VoucherNumber", 20).sm("记账凭证号");
    return c;
}

// One row carries a left (assets) and a right line; a line lists its accounts by code, several
// separated by ",", wider than one code so a line can sum a few.
QList<Column> balanceSheetColumns()
{
    QList<Column> c{key(integer("ID")).sm("序号")};
    for (const QString &n : {QStringLiteral("1"), QStringLiteral("2")})
        c << varchar("KMBM" + n, 100).sm("科目编码") << varchar("KMMC" + n, 50).sm("科目名称")
          << integer("HC" + n).sm("行次") << varchar("GS" + n, 250).sm("计算公式")
          << varchar("FX" + n, 2).sm("余额方向") << money("NC" + n, "年初数") << money("JF" + n, "借方发生额")
          << money("DF" + n, "贷方发生额") << money("YE" + n, "期末数");
    return c;
}

} // namespace

QList<Table> accountingTables()
{
    return {
        Table{.id = 4001, .name = "JZPZ_ZB", .displayName = "记账凭证主表", .kind = TableKind::Accounting,
              .isEnd = true, .billName = "记账凭证", .columns = voucherHeader(),
              // Sources open their vouchers by number; the undo and the last make date read a kind's
              // vouchers of one date.
              .indexes = {Index{.name = "JZPZ_ZB_PZH", .columns = {"PZH"}},
                          Index{.name = "JZPZ_ZB_MAKE", .columns = {"DJLX", "RQ"}},
                          // The reports read the audited vouchers of a date range.
                          Index{.name = "JZPZ_ZB_RQ", .columns = {"SH", "RQ", "ID"}}}},
        Table{.id = 4002, .name = "JZPZ_MX", .displayName = "记账凭证明细表", .kind = TableKind::Accounting,
              .isEnd = true, .columns = voucherLines(),
              // A ledger reads one account's lines by its level; the figures of the whole chart sum
              // every line of a range from the index alone.
              .indexes = {Index{.name = "JZPZ_MX_KM1", .columns = {"KM1BM", "ID"}},
                          Index{.name = "JZPZ_MX_KM2", .columns = {"KM2BM", "ID"}},
                          Index{.name = "JZPZ_MX_KM3", .columns = {"KM3BM", "ID"}},
                          Index{.name = "JZPZ_MX_SUM", .columns = {"ID", "KM1BM", "JFJE", "DFJE"}}}},
        // One row per number prefix (date, operator part, class digit): locked while a maker numbers
        // its vouchers, so that two makers of one prefix never draw the same number.
        Table{.id = 4005, .name = "JZPZ_QZ", .displayName = "凭证编号前缀", .kind = TableKind::Accounting,
              .columns = {key(varchar("QZ", 20)).sm("编号前缀")}},
        Table{.id = 4003, .name = "BM_PZMB", .displayName = "记账凭证模板", .kind = TableKind::Accounting,
              .columns = {key(varchar("BM", 3)).sm("模板编码"), varchar("MC", 50).sm("模板名称"),
                          varchar("ZY", 50).sm("摘要"), enabledFlag()}},
        Table{.id = 4004, .name = "JZPZ_MB", .displayName = "记账凭证模板明细", .kind = TableKind::Accounting,
              .columns = templateLines()},

        formlessTable(2401, "WXD_ZB", "WXD主表", outsideSaleHeader(), true),
        formlessTable(2402, "WXD_JS", "WXD结算表", formlessSettlementRows()),
        formlessTable(2403, "LYD_ZB", "LYD主表", warehouseMoveHeader(), true),
        formlessTable(2404, "TKD_ZB", "TKD主表", warehouseMoveHeader(), true),
        formlessTable(2405, "LLD_ZB", "LLD主表", materialHeader(), true),
        formlessTable(2406, "GBD_ZB", "GBD主表", partnerDocumentHeader(), true),
        formlessTable(2407, "GBD_MX", "GBD明细表", departmentAmountLines()),
        formlessTable(2408, "GBD_JS", "GBD结算表", formlessSettlementRows()),
        formlessTable(2409, "GFD_ZB", "GFD主表", partnerDocumentHeader(), true),
        formlessTable(2410, "GFD_JS", "GFD结算表", formlessSettlementRows()),
        formlessTable(2411, "KBD_ZB", "KBD主表", partnerDocumentHeader(), true),
        formlessTable(2412, "KBD_JS", "KBD结算表", formlessSettlementRows()),
        formlessTable(2413, "KFD_ZB", "KFD主表", partnerDocumentHeader(), true),
        formlessTable(2414, "KFD_JS", "KFD结算表", formlessSettlementRows()),

        // The statements' layouts: only their editors write them; the amounts are computed into
        // the windows' rows and never stored.
        Table{.id = 4006, .name = "GG_LRB", .displayName = "利润表", .kind = TableKind::Accounting,
              .columns = {key(integer("ID")).sm("序号"), varchar("XM", 50).sm("项目"), integer("HC").sm("行次"),
                          money("BQ", "本期数"), money("LJ", "本年累计数"), varchar("KMBM", 20).sm("科目编码"),
                          varchar("YSF", 2).sm("运算符")}},
        Table{.id = 4007, .name = "GG_ZCFZB", .displayName = "资产负债表", .kind = TableKind::Accounting,
              .columns = balanceSheetColumns()},

        Table{.id = 6001, .name = "FA_Type", .displayName = "固定资产分类", .kind = TableKind::FixedAssets,
              .columns = {key(varchar("BM", 5)).sm("编码"), varchar("MC", 50).sm("名称"), enabledFlag()}},
        Table{.id = 6002, .name = "FA_Info", .displayName = "固定资产卡片", .kind = TableKind::FixedAssets,
              .columns = assetCard()},
        Table{.id = 6003, .name = "FA_Change", .displayName = "固定资产变动", .kind = TableKind::FixedAssets,
              .columns = assetChange(), .indexes = {Index{.name = "FA_Change_FaCode", .columns = {"FaCode"}}}},
        Table{.id = 6004, .name = "FA_Attachment", .displayName = "固定资产附属设备", .kind = TableKind::FixedAssets,
              .columns = {key(varchar("FaCode", 20)).sm("资产编号"), key(integer("SN")).sm("序号"),
                          varchar("Name", 50).sm("设备名称"), varchar("Model", 50).sm("型号规格"),
                          varchar("Unit", 10).sm("单位"), money("Amount", "数量"), money("Moneys", "金额"),
                          varchar("Remark", 100).sm("备注")}},
        Table{.id = 6005, .name = "FA_Depreciation", .displayName = "固定资产折旧", .kind = TableKind::FixedAssets,
              .columns = assetDepreciation()},

        Table{.id = 7001, .name = "GZ_XM", .displayName = "工资项目", .kind = TableKind::Wages,
              .columns = {key(integer("XH")).sm("序号"), varchar("XM", 20).sm("项目名称"),
                          varchar("KCXM", 1).mr("default 'F'").sm("扣除项目"),
                          varchar("SHOW", 1).mr("default 'T'").sm("显示")}},
        // The rate shares its name with the quantities, whose configured decimals go up to four.
        Table{.id = 7002, .name = "GZ_SL", .displayName = "个人所得税税率", .kind = TableKind::Wages,
              .columns = {key(integer("JS")).sm("级数"), money("SX", "下限"), money("XX", "上限"),
                          numeric("SL", 16, 4).sm("税率"), money("SSKCS", "速算扣除数")}},
        Table{.id = 7003, .name = "GZ_ZB", .displayName = "工资主表", .kind = TableKind::Wages,
              .columns = {key(varchar("ND", 4)).sm("年度"), key(varchar("YF", 2)).sm("月份"),
                          varchar("ZBR", 20).sm("制表人"), varchar("SHR", 20).sm("审核人"),
                          varchar("SH", 1).mr("default 'F'").sm("审核"),
                          varchar("JT", 1).mr("default 'F'").sm("计提"),
                          varchar("ZF", 1).mr("default 'F'").sm("支付"),
                          varchar("PZH_JT", 20).sm("计提工资凭证号"), varchar("PZH_ZF", 20).sm("支付工资凭证号"),
                          money("ZJE", "实发工资"), money("GLFY", "管理费用"), money("YYFY", "营业费用"),
                          money("SDS", "个人所得税")}},
        // Identity: fetching the employees twice lists each twice.
        Table{.id = 7004, .name = "GZ_MX", .displayName = "工资明细表", .kind = TableKind::Wages,
              .columns = wageLines(),
              .indexes = {Index{.name = "GZ_MX_MONTH", .columns = {"ND", "YF", "BM"}}}},
        Table{.id = 7005, .name = "KQ_BC", .displayName = "考勤班次", .kind = TableKind::Wages,
              .columns = {key(varchar("BM", 1)).sm("编码"), varchar("MC", 20).sm("名称"),
                          varchar("SBSJ", 5).sm("上班时间"), varchar("XBSJ", 5).sm("下班时间")}},
        // The key is the duplicate rule: one sign-in per day, employee, kind and shift.
        Table{.id = 7006, .name = "KQ_JL", .displayName = "考勤记录", .kind = TableKind::Wages,
              .columns = attendanceRecords()},
    };
}

} // namespace lumora::schema
