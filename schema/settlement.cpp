// Receipts and payments: the receipt, the payment, the write-off and the income and expense slips.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// The receipt and the payment share their header; YSE and YFE are the two group totals.
QList<Column> moneyDocumentHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << partnerColumns("往来单位编码", "往来单位名称") << departmentColumns() << personColumns("经办人")
      << settlementMethodColumns() << makerAndAuditor() << voucherNumber()
      << money("ZJE", "金额") << money("TJE", "调减")
      << money("YSE", "应收额") << money("YFE", "应付额")
      << money("EJS", "已结算") << money("WJS", "未结算")
      << summary() << remark()
      << varchar("BJ", 1).sm("预收预付款")
      // How the approval found the opening lines: "T" over every department of the partner, so
      // that its cancel finds the same ones whatever the window's box says by then.
      << varchar("DS", 1).sm("代收代付款")
      << auditFlag();
    return c;
}

// Open-item lines: one settled document (or opening line) each.
QList<Column> openItemLines(bool writeOff)
{
    QList<Column> c{key(varchar("ID", 16)).sm("单号")};
    // A write-off numbers the lines of each of its two grids from 1.
    if (writeOff)
        c << key(integer("POS")).sm("表格");
    c << key(integer("XH")).sm("序号")
      // As wide as the numbers of the documents settled.
      << varchar("DJLX", 10).sm("单据类型") << varchar("DJID", 30).sm("单据编号")
      << datetime("DJRQ").sm("单据日期") << varchar("ZY", 50).sm("摘要")
      << money("YJS", "应结算") << money("EJS", "已结算") << money("WJS", "未结算")
      << money("XJS", "本次结算")
      << varchar("JBRMC", 20).sm("经办人") << varchar("ZDR", 20).sm("制单人") << varchar("SHR", 20).sm("审核人")
      << varchar("BZ", 250).sm("备注");
    return c;
}

QList<Column> moneySettlementRow()
{
    QList<Column> c{key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("序号")};
    c << settlementMethodAccounts() << money("JSJE", "结算金额");
    return c;
}

QList<Column> writeOffHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << partnerColumns("往来单位编码", "往来单位名称") << departmentColumns() << personColumns("经办人")
      << makerAndAuditor() << voucherNumber()
      << money("ZJE", "核销金额")
      << varchar("LX", 1).sm("核销类型")
      << summary() << remark()
      << auditFlag();
    return c;
}

// The income and the expense slip share their three tables; `receivable` tells the captions.
QList<Column> incomeExpenseHeader(bool income)
{
    QList<Column> c{documentId(30), documentDate()};
    c << partnerColumns("往来单位编码", "往来单位名称") << departmentColumns() << personColumns("经办人")
      << settlementMethodColumns() << makerAndAuditor() << voucherNumber()
      << money("ZJE", income ? "应收金额" : "应付金额")
      << money("XJS", income ? "本次现收" : "本次现付")
      << money("EJS", "已结算") << money("WJS", "未结算")
      << summary() << remark() << auditFlag();
    return c;
}

// The account lines: the codes of the account's levels, the code posted to and its full name
// (as wide as BM_KM.QC, which it copies).
QList<Column> incomeExpenseLines(bool income)
{
    QList<Column> c = lineKey(30);
    c << varchar("KM1BM", 20).sm("一级科目") << varchar("KM2BM", 20).sm("二级科目")
      << varchar("KM3BM", 20).sm("三级科目")
      << varchar("KMBM", 20).sm(income ? "收入项目" : "支出项目") << varchar("KMQC", 100).sm("科目全称")
      << money("JE", "金额") << remark(50);
    return c;
}

QList<Column> incomeExpenseSettlementRow()
{
    QList<Column> c{key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("序号")};
    c << settlementMethodAccounts() << money("JSJE", "结算金额") << varchar("PH", 30).sm("票据号");
    return c;
}

// The fund transfer: a header only, the paying (ZC_) and the receiving (ZR_) money account.
QList<Column> transferAccount(const QString &prefix, const QString &label)
{
    return {varchar(prefix + "KM1BM", 20).sm(label + "一级科目"), varchar(prefix + "KM2BM", 20).sm(label + "二级科目"),
            varchar(prefix + "KM3BM", 20).sm(label + "三级科目"), varchar(prefix + "KMBM", 20).sm(label),
            // As wide as BM_KM.QC, which it copies.
            varchar(prefix + "KMQC", 100).sm(label + "全称")};
}

QList<Column> transferHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << departmentColumns() << personColumns("经办人") << makerAndAuditor() << voucherNumber()
      << varchar("ZPH", 20).sm("支票号")
      << transferAccount("ZC_", "付款帐户") << transferAccount("ZR_", "收款帐户")
      << money("JE", "金额") << summary() << remark() << auditFlag();
    return c;
}

// The account of a prepaid item or of an amortisation: the codes of its levels, the code and
// its full name (as wide as BM_KM.QC).
QList<Column> accountColumns(const QString &label)
{
    return {varchar("KM1BM", 20).sm("一级科目"), varchar("KM2BM", 20).sm("二级科目"),
            varchar("KM3BM", 20).sm("三级科目"), varchar("KMBM", 20).sm(label),
            varchar("KMQC", 100).sm("科目全称")};
}

QList<Column> prepaidHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << departmentColumns() << personColumns("经办人") << settlementMethodColumns() << makerAndAuditor()
      << voucherNumber() << money("ZJE", "结算金额") << summary() << remark() << auditFlag();
    return c;
}

// The amounts of a prepaid item: to amortise, amortised so far, remaining.
QList<Column> prepaidAmounts()
{
    return {money("DTX", "待摊销金额"), money("ETX", "已摊销金额"), money("WTX", "未摊销金额")};
}

QList<Column> prepaidLines()
{
    QList<Column> c = lineKey(30);
    c << accountColumns("费用(科目)编码") << prepaidAmounts() << remark(50);
    return c;
}

QList<Column> amortisationHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << departmentColumns() << personColumns("经办人") << accountColumns("摊销帐户")
      << money("ZJE", "本次摊销金额") << makerAndAuditor() << voucherNumber() << summary() << remark()
      << auditFlag();
    return c;
}

// One line per prepaid item charged; everything but XTX is copied from the item and its
// document, as wide as there.
QList<Column> amortisationLines()
{
    QList<Column> c = lineKey(30);
    c << varchar("DJID", 30).sm("单据编号") << datetime("DJRQ").sm("开单日期") << varchar("ZY", 50).sm("摘要")
      << accountColumns("费用(科目)编码") << prepaidAmounts() << money("XTX", "本次摊销金额")
      << varchar("JBRMC", 20).sm("经办人") << varchar("ZDR", 20).sm("制单人") << varchar("SHR", 20).sm("审核人")
      << remark(50);
    return c;
}

} // namespace

QList<Table> settlementTables()
{
    return {
        Table{.id = 2201, .name = "SKD_ZB", .displayName = "收款单主表", .kind = TableKind::Document,
              .isEnd = true, .upDownFlag = "11", .billName = "收款单", .columns = moneyDocumentHeader(),
              // Advances are open items of their partner.
              .indexes = {voucherNumberIndex("SKD_ZB"), Index{.name = "SKD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}}}},
        Table{.id = 2202, .name = "SKD_MX", .displayName = "收款单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = openItemLines(false)},
        Table{.id = 2203, .name = "SKD_JS", .displayName = "收款单结算表", .kind = TableKind::Document,
              .isEnd = true, .columns = moneySettlementRow()},
        Table{.id = 2204, .name = "FKD_ZB", .displayName = "付款单主表", .kind = TableKind::Document,
              .isEnd = true, .upDownFlag = "11", .billName = "付款单", .columns = moneyDocumentHeader(),
              // Advances are open items of their partner.
              .indexes = {voucherNumberIndex("FKD_ZB"), Index{.name = "FKD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}}}},
        Table{.id = 2205, .name = "FKD_MX", .displayName = "付款单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = openItemLines(false)},
        Table{.id = 2206, .name = "FKD_JS", .displayName = "付款单结算表", .kind = TableKind::Document,
              .isEnd = true, .columns = moneySettlementRow()},
        Table{.id = 2207, .name = "HXD_ZB", .displayName = "核销单主表", .kind = TableKind::Document,
              .isEnd = true, .upDownFlag = "10", .billName = "核销单", .columns = writeOffHeader(),
              .indexes = {voucherNumberIndex("HXD_ZB")}},
        Table{.id = 2208, .name = "HXD_MX", .displayName = "核销单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = openItemLines(true)},
        Table{.id = 2209, .name = "SRD_ZB", .displayName = "收入单主表", .kind = TableKind::Document,
              .isEnd = true, .upDownFlag = "11", .billName = "收入单", .columns = incomeExpenseHeader(true),
              .indexes = {voucherNumberIndex("SRD_ZB"), {.name = "INDEX_SRD_ZB_DWBM", .columns = {"DWBM", "SH"}}}},
        Table{.id = 2210, .name = "SRD_MX", .displayName = "收入单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = incomeExpenseLines(true)},
        Table{.id = 2211, .name = "SRD_JS", .displayName = "收入单结算表", .kind = TableKind::Document,
              .isEnd = true, .columns = incomeExpenseSettlementRow()},
        Table{.id = 2212, .name = "ZCD_ZB", .displayName = "支出单主表", .kind = TableKind::Document,
              .isEnd = true, .upDownFlag = "11", .billName = "支出单", .columns = incomeExpenseHeader(false),
              .indexes = {voucherNumberIndex("ZCD_ZB"), {.name = "INDEX_ZCD_ZB_DWBM", .columns = {"DWBM", "SH"}}}},
        Table{.id = 2213, .name = "ZCD_MX", .displayName = "支出单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = incomeExpenseLines(false)},
        Table{.id = 2214, .name = "ZCD_JS", .displayName = "支出单结算表", .kind = TableKind::Document,
              .isEnd = true, .columns = incomeExpenseSettlementRow()},
        Table{.id = 2215, .name = "ZZD_ZB", .displayName = "转帐单主表", .kind = TableKind::Document,
              .isEnd = true, .billName = "转帐单", .columns = transferHeader(),
              .indexes = {voucherNumberIndex("ZZD_ZB")}},
        Table{.id = 2216, .name = "FSD_ZB", .displayName = "待摊费用发生单主表", .kind = TableKind::Document,
              .isEnd = true, .billName = "待摊费用发生单", .columns = prepaidHeader(),
              // The amortisation offers the approved items of one department.
              .indexes = {voucherNumberIndex("FSD_ZB"), {.name = "INDEX_FSD_ZB_BMBM", .columns = {"BMBM", "SH"}}}},
        Table{.id = 2217, .name = "FSD_MX", .displayName = "待摊费用发生单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = prepaidLines()},
        Table{.id = 2218, .name = "FSD_JS", .displayName = "待摊费用发生单结算表", .kind = TableKind::Document,
              .isEnd = true, .columns = incomeExpenseSettlementRow()},
        Table{.id = 2219, .name = "TXD_ZB", .displayName = "待摊费用摊销单主表", .kind = TableKind::Document,
              .isEnd = true, .upDownFlag = "10", .billName = "待摊费用摊销单", .columns = amortisationHeader(),
              .indexes = {voucherNumberIndex("TXD_ZB")}},
        Table{.id = 2220, .name = "TXD_MX", .displayName = "待摊费用摊销单明细表", .kind = TableKind::Document,
              .isEnd = true, .columns = amortisationLines(),
              // An approved prepaid document's cancel looks for amortisation lines naming it.
              .indexes = {{.name = "INDEX_TXD_MX_DJID", .columns = {"DJID"}}}},
    };
}

} // namespace lumora::schema
