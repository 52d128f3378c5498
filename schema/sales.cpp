// Wholesale sales' tables: the sales slip.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

QList<Column> salesSlipHeader()
{
    return {
        key(varchar("ID", 30)).sm("单号"),
        datetime("RQ").sm("日期"),
        varchar("DWBM", 15).sm("客户编码"), varchar("DWMC", 50).sm("客户名称"),
        varchar("SFZH", 20).sm("身份证号"),
        varchar("LXDZ", 50).sm("联系地址"), varchar("LXDH", 50).sm("联系电话"),
        varchar("BMBM", 10).sm("部门编码"), varchar("BMMC", 50).sm("部门名称"),
        varchar("JBRBM", 10).sm("业务员编码"), varchar("JBRMC", 20).sm("业务员"),
        varchar("JSFSBM", 2).sm("结算方式编码"), varchar("JSFSMC", 10).sm("结算方式"),
        varchar("ZDR", 20).sm("制单人"), varchar("SHR", 20).sm("审核人"),
        varchar("PZH", 30).sm("凭证号"),
        money("ZDZK", "整单折扣(%)"),
        integer("SKQX").sm("收款期限"), datetime("SKQZ").sm("收款期至"),
        varchar("PJLX", 1).sm("票据类型"), varchar("PJHM", 30).sm("票据号码"),
        money("ZSL", "总数量"), money("ZJS", "总整件数"), money("ZSS", "总散装数"),
        money("ZJE", "总金额"), money("ZSE", "总税额"), money("ZHJ", "价税合计"),
        money("ZZK", "总折扣额"), money("ZCB", "销售成本"), money("ZML", "毛利"),
        money("YHE", "优惠额"), money("TJE", "调减"), money("YJS", "应收"),
        money("SK", "收款"), money("ZL", "找零"),
        money("XJS", "本次现收"), money("EJS", "已结算"), money("WJS", "未结算"),
        money("CZJE", "储值卡支付"), money("DXJF", "兑现积分"), money("BCJF", "本次积分"),
        varchar("ZY", 50).sm("摘要"),
        varchar("NR", 250).sm("处方内容"),
        varchar("BZ", 250).sm("备注"),
        varchar("JQH", 30).sm("机器号"),
        varchar("LX", 4).sm("销售类型"),
        money("FS", "付数"),
        varchar("SH", 1).sm("审核"),
        varchar("ID_DHD", 16).sm("销售订单号"),
        varchar("ID_CFD", 16).sm("处方单号"),
    };
}

QList<Column> salesSlipLines()
{
    QList<Column> c{key(varchar("ID", 16)).sm("单号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号")};
    c << lineDrugColumns();
    c << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至")
      << integer("YXQX").sm("有效期(天)") << integer("JXQX").sm("近效期(天)")
      << varchar("JLDW", 10).sm("单位") << money("MJSL", "每件数量")
      << money("XS", "每付数量") << money("SL", "数量") << money("JS", "整件数") << money("SS", "散装数")
      << money("YJ", "原价") << money("YJ_HS", "含税原价") << money("ZK", "折扣(%)")
      << money("DJ", "单价") << money("DJ_HS", "含税单价")
      << money("DJ_LSJ", "零售价") << money("DJ_ZDJ", "最低价") << money("DJ_ZGJ", "最高价")
      << money("JE", "金额") << money("RT", "税率(%)") << money("SE", "税额") << money("HJ", "价税合计")
      << money("ZKJE", "折扣额")
      << money("CBJJ", "成本均价") << money("XSCB", "销售成本") << money("XSML", "销售毛利")
      << varchar("ZP", 1).sm("赠品") << varchar("DZ", 1).sm("打折") << varchar("JF", 1).sm("积分")
      << varchar("JG", 1).sm("监管") << varchar("KB", 1).sm("捆绑")
      << varchar("CB", 1).sm("成本核算方式")
      << varchar("CKBM", 10).sm("仓库编码") << varchar("CKMC", 50).sm("仓库名称")
      << varchar("HWBH", 15).sm("货位编号")
      << varchar("JFGZ", 10).sm("积分规则") << varchar("YXFL", 10).sm("营销分类")
      << varchar("TSFL", 20).sm("特殊药品分类") << varchar("YPLX", 12).sm("药品类型")
      << money("XGSL", "限购数量") << varchar("ZPCX", 10).sm("赠品促销方案")
      << varchar("SSYP", 20).sm("所属药品")
      << datetime("FHRQ").sm("复核日期") << varchar("BZQK", 10).sm("包装情况")
      << varchar("ZLZK", 10).sm("质量状况") << varchar("FHJL", 10).sm("复核结论")
      << varchar("FHR2", 10).sm("复核人二")
      << money("bargain_quantity", "特价数量")
      << varchar("UID", 10).sm("监管码行标识")
      << varchar("Notes", 255).sm("备注");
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
            .billName = "销售出库单",
            .columns = salesSlipHeader(),
        },
        Table{
            .id = 2032,
            .name = "XSD_MX",
            .displayName = "销售出库单明细表",
            .kind = TableKind::Document,
            .columns = salesSlipLines(),
        },
    };
}

} // namespace lumora::schema
