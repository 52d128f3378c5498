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
    Table t{.id = id, .name = name, .displayName = displayName, .kind = TableKind::Document, .columns = columns};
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

} // namespace

QList<Table> accountingTables()
{
    return {
        Table{.id = 4001, .name = "JZPZ_ZB", .displayName = "记账凭证主表", .kind = TableKind::Accounting,
              .billName = "记账凭证", .columns = voucherHeader(),
              // Sources open their vouchers by number; the undo and the last make date read a kind's
              // vouchers of one date.
              .indexes = {Index{.name = "JZPZ_ZB_PZH", .columns = {"PZH"}},
                          Index{.name = "JZPZ_ZB_MAKE", .columns = {"DJLX", "RQ"}}}},
        Table{.id = 4002, .name = "JZPZ_MX", .displayName = "记账凭证明细表", .kind = TableKind::Accounting,
              .columns = voucherLines()},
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
