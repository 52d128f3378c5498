// Inventory documents' tables: the transfer, the promotion and the other goods-in and goods-out documents.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

QList<Column> transferHeader()
{
    return {
        key(varchar("ID", 30)).sm("单号"),
        datetime("RQ").sm("日期"),
        varchar("DCBMBM", 10).sm("调出部门编码"), varchar("DCBMMC", 50).sm("调出部门"),
        varchar("DCCKBM", 10).sm("调出仓库编码"), varchar("DCCKMC", 50).sm("调出仓库"),
        varchar("DRBMBM", 10).sm("调入部门编码"), varchar("DRBMMC", 50).sm("调入部门"),
        varchar("DRCKBM", 10).sm("调入仓库编码"), varchar("DRCKMC", 50).sm("调入仓库"),
        varchar("JBRBM", 10).sm("库管员编码"), varchar("JBRMC", 20).sm("库管员"),
        varchar("SYJG", 12).sm("适用价格"),
        money("ZSL", "总数量"), money("ZJS", "总整件数"), money("ZSS", "总散装数"),
        money("ZJE", "总金额"), money("ZCB", "调拨成本"), money("ZCE", "调拨差额"),
        varchar("ZY", 50).sm("摘要"),
        varchar("BZ", 250).sm("备注"),
        varchar("ZDR", 20).sm("制单人"), varchar("SHR", 20).sm("审核人"),
        varchar("SH", 1).sm("审核"),
        varchar("QR", 1).sm("收货确认"), varchar("QRR", 20).sm("收货人"), datetime("QRRQ").sm("收货日期"),
        varchar("YS", 1).sm("验收"), varchar("YSR", 20).sm("验收人"), datetime("YSRQ").sm("验收日期"),
        varchar("YSGJ", 50).sm("运输工具"), datetime("QYSJ").sm("启运时间"), datetime("DHSJ").sm("到货时间"),
        varchar("PZH", 30).sm("凭证号"),
    };
}

QList<Column> promotionHeaderColumns()
{
    QList<Column> c{
        key(varchar("ID", 30)).sm("单号"),
        datetime("RQ").sm("日期"),
        varchar("BMBM", 10).sm("部门编码"), varchar("BMMC", 50).sm("部门名称"),
        varchar("JBRBM", 10).sm("经办人编码"), varchar("JBRMC", 20).sm("经办人"),
        varchar("ZDR", 20).sm("制单人"), varchar("SHR", 20).sm("审核人"),
        datetime("SSSJ1").sm("生效日期"), datetime("SSSJ2").sm("截止日期"),
        varchar("TS", 100).sm("特定日期"),
        varchar("ZY", 50).sm("摘要"),
        varchar("BZ", 250).sm("备注"),
        varchar("SH", 1).sm("审核"),
    };
    return c;
}

QList<Column> promotionLines()
{
    QList<Column> c{key(varchar("ID", 16)).sm("单号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号")};
    c << varchar("YPBM", 20).sm("药品编码") << varchar("YPTM", 30).sm("药品条码")
      << varchar("YPMC", 50).sm("药品名称") << varchar("YPGG", 50).sm("规格")
      << varchar("JXMC", 10).sm("剂型") << varchar("CDMC", 50).sm("产地")
      << varchar("SCCJ", 50).sm("生产厂家") << varchar("JLDW", 10).sm("单位")
      << money("JJ", "进价");
    c << salePriceColumns(12, 2, QStringLiteral("_OLD"), QStringLiteral("(原)"));
    c << salePriceColumns(12, 2, {}, QStringLiteral("(促销)"));
    return c;
}

// ORD_ZB and OCD_ZB: drugs borrowed or lent (LX "0") and given back (LX "1").
QList<Column> loanHeader()
{
    return {
        key(varchar("ID", 30)).sm("单号"),
        datetime("RQ").sm("日期"),
        varchar("DWBM", 15).sm("往来单位编码"), varchar("DWMC", 50).sm("往来单位"),
        varchar("BMBM", 10).sm("部门编码"), varchar("BMMC", 50).sm("部门名称"),
        varchar("CKBM", 10).sm("仓库编码"), varchar("CKMC", 50).sm("仓库名称"),
        varchar("JBRBM", 10).sm("经办人编码"), varchar("JBRMC", 20).sm("经办人"),
        varchar("ZDR", 20).sm("制单人"), varchar("SHR", 20).sm("审核人"),
        varchar("SH", 1).sm("审核"),
        money("ZSL", "总数量"), money("ZJE", "总金额"),
        varchar("LX", 1).sm("类型"),
        varchar("ZY", 50).sm("摘要"),
        varchar("BZ", 250).sm("备注"),
    };
}

QList<Column> loanLines()
{
    return {
        key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号"),
        varchar("YPBM", 20).sm("药品编码"), varchar("YPTM", 30).sm("药品条码"),
        varchar("YPMC", 50).sm("药品名称"), varchar("YPGG", 50).sm("规格"),
        varchar("JXMC", 10).sm("剂型"), varchar("CDMC", 50).sm("产地"),
        varchar("SCCJ", 50).sm("生产厂家"),
        varchar("SCPH", 20).sm("批号"), datetime("SCRQ").sm("生产日期"), integer("YXQX").sm("有效期(天)"),
        datetime("YXQZ").sm("有效期至"), varchar("JLDW", 10).sm("单位"),
        money("SL", "数量"), money("DJ", "单价"), money("JE", "金额"),
        varchar("CB", 1).sm("成本核算方式"),
    };
}

} // namespace

QList<Table> inventoryTables()
{
    return {
        Table{
            .id = 2061,
            .name = "DBD_ZB",
            .displayName = "调拨单主表",
            .kind = TableKind::Document,
            .billName = "调拨单",
            .columns = transferHeader(),
        },
        Table{
            .id = 2081,
            .name = "CXD_ZB",
            .displayName = "促销单主表",
            .kind = TableKind::Document,
            .billName = "促销单",
            .columns = promotionHeaderColumns(),
        },
        Table{
            .id = 2082,
            .name = "CXD_MX",
            .displayName = "促销单明细表",
            .kind = TableKind::Document,
            .columns = promotionLines(),
        },
        Table{
            .id = 2111,
            .name = "ORD_ZB",
            .displayName = "其它入库单主表",
            .kind = TableKind::Document,
            .billName = "其它入库单",
            .columns = loanHeader(),
        },
        Table{
            .id = 2112,
            .name = "ORD_MX",
            .displayName = "其它入库单明细表",
            .kind = TableKind::Document,
            .columns = loanLines(),
        },
        Table{
            .id = 2113,
            .name = "OCD_ZB",
            .displayName = "其它出库单主表",
            .kind = TableKind::Document,
            .billName = "其它出库单",
            .columns = loanHeader(),
        },
        Table{
            .id = 2114,
            .name = "OCD_MX",
            .displayName = "其它出库单明细表",
            .kind = TableKind::Document,
            .columns = loanLines(),
        },
    };
}

} // namespace lumora::schema
