// Wholesale sales' tables: the sales slip, the sales return, the sales order and the replenishment slip.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

QList<Column> salesSlipHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << partnerColumns("客户编码", "客户名称")
      << varchar("SFZH", 20).sm("身份证号")
      << varchar("LXDZ", 50).sm("联系地址") << varchar("LXDH", 50).sm("联系电话")
      << departmentColumns() << personColumns("业务员") << settlementMethodColumns() << makerAndAuditor()
      << voucherNumber()
      << figure("ZDZK", "整单折扣(%)")
      << integer("SKQX").sm("收款期限") << datetime("SKQZ").sm("收款期至")
      << varchar("PJLX", 1).sm("票据类型") << varchar("PJHM", 30).sm("票据号码")
      << headerTotals()
      << figure("ZZK", "总折扣额") << figure("ZCB", "销售成本") << figure("ZML", "毛利")
      << figure("YHE", "优惠额") << dueAmounts("应收")
      << figure("SK", "收款") << figure("ZL", "找零")
      << settledAmounts("本次现收")
      << figure("CZJE", "储值卡支付") << figure("DXJF", "兑现积分") << figure("BCJF", "本次积分")
      << summary()
      << varchar("NR", 250).sm("处方内容")
      << remark()
      << varchar("JQH", 30).sm("机器号")
      << varchar("LX", 4).sm("销售类型")
      << figure("FS", "付数")
      << auditFlag()
      << varchar("ID_DHD", 16).sm("销售订单号")
      << varchar("ID_CFD", 30).sm("处方单号")
      << varchar("QDR", 20).sm("签单人")
      << varchar("ID_JBD", 16).sm("交班单号")
      // Made at the counter: such a slip, while unaudited, is a held slip.
      << varchar("QT_FLAG", 1).mr("default 'F'").sm("前台销售")
      // The maker by code beside the name: a held slip is its maker's, and two cashiers may
      // share a name.
      << varchar("ZDRBM", 10).sm("制单人编码");
    return c;
}

QList<Column> salesSlipLines()
{
    QList<Column> c = lineKey();
    c << lineDrugColumns();
    c << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至")
      << integer("YXQX").sm("有效期(天)") << integer("JXQX").sm("近效期(天)")
      << packUnitColumns() << figure("XS", "每付数量") << packQuantities() << linePrices()
      << figure("DJ_LSJ", "零售价") << figure("DJ_ZDJ", "最低价") << figure("DJ_ZGJ", "最高价")
      << lineAmounts() << figure("ZKJE", "折扣额")
      << figure("CBJJ", "成本均价") << figure("XSCB", "销售成本") << figure("XSML", "销售毛利")
      << varchar("ZP", 1).sm("赠品") << varchar("DZ", 1).sm("打折") << varchar("JF", 1).sm("积分")
      << varchar("JG", 1).sm("监管") << varchar("KB", 1).sm("捆绑")
      << varchar("CB", 1).sm("成本核算方式")
      << lineStorageColumns()
      << varchar("JFGZ", 10).sm("积分规则") << varchar("YXFL", 10).sm("营销分类")
      << varchar("TSFL", 20).sm("特殊药品分类") << varchar("YPLX", 12).sm("药品类型")
      << figure("XGSL", "限购数量") << varchar("ZPCX", 10).sm("赠品促销方案")
      << varchar("SSYP", 20).sm("所属药品")
      << reviewColumns()
      << figure("bargain_quantity", "特价数量")
      << varchar("UID", 10).sm("监管码行标识")
      << varchar("Notes", 255).sm("备注")
      << figure("KCSL", "库存数量");
    return c;
}

// One row per settlement method the slip used; the vouchers' numbers go in PH.
QList<Column> salesSlipSettlement()
{
    QList<Column> c = settlementRows();
    c << integer("LX").sm("结算类型") << figure("SK", "收款") << figure("ZL", "找零")
      << figure("DXJF", "兑现积分") << varchar("HM", 50).sm("券号")
      // What the coupon service made of HM, written as soon as it answered: a retry after a
      // failed posting then does not consume the coupon twice.
      << varchar("HMZT", 6).sm("券号核销状态");
    return c;
}

// What a slip's audit delivered against its sales order, per slip line and order line: the
// quantity put on the order line and the reservation released; a line that found nothing open
// keeps a row of order line 0. The cancel gives back exactly these, then they go.
QList<Column> salesSlipDeliveries()
{
    return {key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("行号"), key(integer("DDXH")).sm("订单行号"),
            figure("FHSL", "发货数量"), figure("YDSL", "释放预订数量")};
}

// The sales return: a customer's goods back into stock, with its own payment and the acceptance
// of the returned goods in review mode.
QList<Column> returnHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << partnerColumns("客户编码", "客户名称") << departmentColumns() << personColumns("业务员")
      << settlementMethodColumns() << makerAndAuditor() << voucherNumber()
      << figure("ZDZK", "整单折扣(%)")
      << integer("FKQX").sm("付款期限") << datetime("FKQZ").sm("付款期至")
      << varchar("PJLX", 1).sm("票据类型") << varchar("PJHM", 30).sm("票据号码")
      << headerTotals()
      << figure("ZZK", "总折扣额") << figure("ZCB", "销售成本") << figure("ZML", "毛利")
      << dueAmounts("应付") << settledAmounts("本次现付")
      << figure("CZJE", "储值卡退款") << figure("DXJF", "兑现积分") << figure("BCJF", "本次积分")
      << summary() << remark()
      << varchar("JQH", 30).sm("机器号")
      << varchar("LX", 4).sm("销售类型")
      << figure("FS", "付数")
      << auditFlag()
      << varchar("ID_XSD", 30).sm("销售出库单号")
      << varchar("ID_JBD", 16).sm("交班单号");
    return c;
}

QList<Column> returnLines()
{
    QList<Column> c = lineKey();
    c << lineDrugColumns();
    c << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至")
      << integer("YXQX").sm("有效期(天)")
      << packUnitColumns() << figure("XS", "每付数量") << packQuantities() << linePrices()
      << lineAmounts() << figure("ZKJE", "折扣额")
      << figure("CBJJ", "成本均价") << figure("XSCB", "销售成本") << figure("XSML", "销售毛利")
      << varchar("ZP", 1).sm("赠品") << varchar("DZ", 1).sm("打折") << varchar("JF", 1).sm("积分")
      << varchar("CB", 1).sm("成本核算方式") << varchar("JG", 1).sm("监管")
      << varchar("JFGZ", 10).sm("积分规则")
      << lineStorageColumns()
      << datetime("YSRQ").sm("验收日期") << varchar("BZQK", 10).sm("包装情况")
      << varchar("ZLZK", 10).sm("质量状况") << varchar("YSJL", 10).sm("验收结论")
      << varchar("YSR2", 10).sm("验收人二")
      << varchar("UID", 10).sm("监管码行标识")
      << figure("XSSL", "销售数量");
    return c;
}

// One row per settlement method the return paid back with; points in DXJF on rows of kind 8.
QList<Column> returnSettlement()
{
    QList<Column> c = settlementRows();
    c << integer("LX").sm("结算类型") << figure("DXJF", "兑现积分");
    return c;
}

// The sales order: what a customer ordered, reserved in stock by its audit, with the advance
// received and its one settlement row.
QList<Column> salesOrderHeader()
{
    QList<Column> c{documentId(16), documentDate()};
    c << partnerColumns("客户编码", "客户名称") << departmentColumns() << personColumns("业务员")
      << settlementMethodColumns() << makerAndAuditor() << voucherNumber()
      << figure("ZDZK", "整单折扣(%)")
      << headerTotals()
      << figure("YJS", "预收") << figure("XJS", "本次现收") << figure("EJS", "已结算") << figure("WJS", "未结算")
      << summary() << remark()
      << varchar("LX", 4).sm("销售类型")
      << auditFlag();
    return c;
}

QList<Column> salesOrderLines()
{
    QList<Column> c = lineKey();
    c << lineDrugColumns() << integer("YXQX").sm("有效期(天)") << packUnitColumns() << packQuantities()
      << linePrices() << figure("DJ_LSJ", "零售价") << figure("DJ_ZDJ", "最低价") << lineAmounts()
      << varchar("ZP", 1).sm("赠品") << varchar("DZ", 1).sm("打折") << varchar("JF", 1).sm("积分")
      << varchar("CB", 1).sm("成本核算方式") << varchar("JFGZ", 10).sm("积分规则")
      << figure("YFSL", "已发货数量") << figure("WFSL", "未发货数量") << figure("KYSL", "库存数量");
    return c;
}

// The replenishment slip: a department's request for goods, moving neither stock nor money.
QList<Column> replenishmentHeader()
{
    QList<Column> c{documentId(16), documentDate()};
    c << departmentColumns() << personColumns("经办人") << makerAndAuditor() << quantityTotals()
      << figure("ZJE", "总金额")
      << varchar("ID_XDD", 16).sm("销售订单号")
      << summary() << remark() << auditFlag();
    return c;
}

QList<Column> replenishmentLines()
{
    QList<Column> c = lineKey();
    c << lineDrugColumns() << packUnitColumns() << packQuantities()
      << figure("DJ", "单价") << figure("JE", "金额") << remark(100);
    return c;
}

} // namespace

QList<Table> salesTables()
{
    return {
        Table{
            .id = 2031,
            .name = "XSD_ZB",
            .displayName = "销售出库单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "11",
            .billName = "销售出库单",
            .columns = salesSlipHeader(),
            // The ephedrine-type daily limit per buyer reads an identity number's slips of a day;
            // a customer's last price and bought quantity read the customer's slips; the counter
            // looks slips up by day.
            .indexes = {voucherNumberIndex("XSD_ZB"), Index{.name = "XSD_ZB_SFZH", .columns = {"SFZH", "RQ"}},
                        Index{.name = "XSD_ZB_DWBM", .columns = {"DWBM", "RQ"}},
                        Index{.name = "XSD_ZB_RQ", .columns = {"RQ"}},
                        Index{.name = "XSD_ZB_JBD", .columns = {"SHRBM", "ID_JBD"}},
                        // A partner's open items are listed by partner and audit state.
                        Index{.name = "XSD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}},
                        // The sales reports read audited slips of a period.
                        Index{.name = "XSD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2032,
            .name = "XSD_MX",
            .displayName = "销售出库单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = salesSlipLines(),
            // A drug's sales: the customer's last price and bought quantity at the counter.
            .indexes = {Index{.name = "XSD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2033,
            .name = "XSD_JS",
            .displayName = "销售出库单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = salesSlipSettlement(),
        },
        Table{
            .id = 2034,
            .name = "XSD_DDFH",
            .displayName = "销售出库单订单发货表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = salesSlipDeliveries(),
        },
        Table{
            .id = 2071,
            .name = "XTD_ZB",
            .displayName = "销售退货单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "11",
            .billName = "销售退货单",
            .columns = returnHeader(),
            .indexes = {voucherNumberIndex("XTD_ZB"), Index{.name = "XTD_ZB_JBD", .columns = {"SHRBM", "ID_JBD"}},
                        // A partner's open items are listed by partner and audit state.
                        Index{.name = "XTD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}},
                        // The sales reports read audited returns of a period.
                        Index{.name = "XTD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2072,
            .name = "XTD_MX",
            .displayName = "销售退货单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = returnLines(),
            // A drug's returns, as its sales (the sales reports by drug and supplier).
            .indexes = {Index{.name = "XTD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2073,
            .name = "XTD_JS",
            .displayName = "销售退货单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = returnSettlement(),
        },
        Table{
            .id = 2041,
            .name = "XDD_ZB",
            .displayName = "销售订货单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "11",
            .billName = "销售订货单",
            .columns = salesOrderHeader(),
            // A partner's open items are listed by partner and audit state; the order reports read
            // audited orders of a period.
            .indexes = {voucherNumberIndex("XDD_ZB"), Index{.name = "XDD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}},
                        Index{.name = "XDD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2042,
            .name = "XDD_MX",
            .displayName = "销售订货单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = salesOrderLines(),
        },
        Table{
            .id = 2043,
            .name = "XDD_JS",
            .displayName = "销售订货单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = settlementRows(),
        },
        Table{
            .id = 2051,
            .name = "BHD_ZB",
            .displayName = "销售补货单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "销售补货单",
            .columns = replenishmentHeader(),
            // The replenishment detail reads audited slips of a period.
            .indexes = {Index{.name = "BHD_ZB_ID_XDD", .columns = {"ID_XDD"}},
                        Index{.name = "BHD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2052,
            .name = "BHD_MX",
            .displayName = "销售补货单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = replenishmentLines(),
        },
    };
}

} // namespace lumora::schema
