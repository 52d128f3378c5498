// Receipts and payments: the receipt, the payment and the write-off.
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
      << varchar("DJLX", 10).sm("单据类型") << varchar("DJID", 16).sm("单据编号")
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

} // namespace

QList<Table> settlementTables()
{
    return {
        Table{.id = 2201, .name = "SKD_ZB", .displayName = "收款单主表", .kind = TableKind::Document,
              .billName = "收款单", .columns = moneyDocumentHeader(),
              // Advances are open items of their partner.
              .indexes = {Index{.name = "SKD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}}}},
        Table{.id = 2202, .name = "SKD_MX", .displayName = "收款单明细表", .kind = TableKind::Document,
              .columns = openItemLines(false)},
        Table{.id = 2203, .name = "SKD_JS", .displayName = "收款单结算表", .kind = TableKind::Document,
              .columns = moneySettlementRow()},
        Table{.id = 2204, .name = "FKD_ZB", .displayName = "付款单主表", .kind = TableKind::Document,
              .billName = "付款单", .columns = moneyDocumentHeader(),
              // Advances are open items of their partner.
              .indexes = {Index{.name = "FKD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}}}},
        Table{.id = 2205, .name = "FKD_MX", .displayName = "付款单明细表", .kind = TableKind::Document,
              .columns = openItemLines(false)},
        Table{.id = 2206, .name = "FKD_JS", .displayName = "付款单结算表", .kind = TableKind::Document,
              .columns = moneySettlementRow()},
        Table{.id = 2207, .name = "HXD_ZB", .displayName = "核销单主表", .kind = TableKind::Document,
              .billName = "核销单", .columns = writeOffHeader()},
        Table{.id = 2208, .name = "HXD_MX", .displayName = "核销单明细表", .kind = TableKind::Document,
              .columns = openItemLines(true)},
    };
}

} // namespace lumora::schema
