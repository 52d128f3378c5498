// Purchasing's tables: the receiving note, the stock table and the supervision codes.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

QList<Column> receivingNoteHeader()
{
    return {
        key(varchar("ID", 16)).sm("单号"),
        datetime("RQ").sm("日期"),
        varchar("DWBM", 15).sm("供货商编码"), varchar("DWMC", 50).sm("供货商名称"),
        varchar("BMBM", 10).sm("部门编码"), varchar("BMMC", 50).sm("部门名称"),
        varchar("JBRBM", 10).sm("入库人编码"), varchar("JBRMC", 20).sm("入库人"),
        varchar("JSFSBM", 2).sm("结算方式编码"), varchar("JSFSMC", 10).sm("结算方式"),
        varchar("ZDR", 20).sm("制单人"), varchar("SHR", 20).sm("审核人"),
        varchar("SH", 1).sm("审核"),
        varchar("PZH", 30).sm("凭证号"),
        money("ZDZK", "整单折扣(%)"),
        integer("FKQX").sm("付款期限"), datetime("FKQZ").sm("付款期至"),
        varchar("PJLX", 1).sm("票据类型"), varchar("PJHM", 30).sm("票据号码"),
        money("ZSL", "总数量"), money("ZJS", "总整件数"), money("ZSS", "总散装数"),
        money("ZJE", "总金额"), money("ZSE", "总税额"), money("ZHJ", "价税合计"),
        money("ZZK", "总折扣额"), money("TJE", "调减"), money("YJS", "应付"),
        money("XJS", "本次现付"), money("EJS", "已结算"), money("WJS", "未结算"),
        varchar("ID_DHD", 16).sm("采购订单号"),
        varchar("YY", 1).sm("已引用"),
        varchar("ZY", 50).sm("摘要"),
        varchar("BZ", 250).sm("备注"),
    };
}

QList<Column> receivingNoteLines()
{
    QList<Column> c{key(varchar("ID", 16)).sm("单号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号")};
    c << lineDrugColumns();
    c << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << integer("YXQX").sm("有效期(天)")
      << datetime("YXQZ").sm("有效期至") << varchar("JLDW", 10).sm("单位") << money("MJSL", "每件数量")
      << money("SL", "数量") << money("JS", "整件数") << money("SS", "散装数")
      << money("YJ", "原价") << money("YJ_HS", "含税原价") << money("ZK", "折扣(%)")
      << money("DJ", "单价") << money("DJ_HS", "含税单价")
      << money("JE", "金额") << money("RT", "税率(%)") << money("SE", "税额") << money("HJ", "价税合计")
      << money("ZKJE", "折扣额")
      << money("PFJ", "批发价") << money("LSJ", "零售价") << money("HYJ", "会员价")
      << varchar("CKBM", 10).sm("仓库编码") << varchar("CKMC", 50).sm("仓库名称")
      << varchar("HWBH", 15).sm("货位编号") << varchar("YXFL", 10).sm("营销分类")
      << varchar("CB", 1).sm("成本核算方式") << varchar("JG", 1).sm("监管")
      << varchar("BZ", 50).sm("备注") << varchar("UID", 10).sm("监管码行标识");
    return c;
}

} // namespace

QList<Table> purchasingTables()
{
    return {
        Table{
            .id = 2011,
            .name = "RKD_ZB",
            .displayName = "采购入库单主表",
            .kind = TableKind::Document,
            .billName = "采购入库单",
            .columns = receivingNoteHeader(),
        },
        Table{
            .id = 2012,
            .name = "RKD_MX",
            .displayName = "采购入库单明细表",
            .kind = TableKind::Document,
            .columns = receivingNoteLines(),
        },
        Table{
            .id = 3001,
            .name = "KC_KCDTB",
            .displayName = "库存动态表",
            .kind = TableKind::Stock,
            .columns = {
                key(varchar("BMBM", 10)).sm("部门编码"),
                key(varchar("CKBM", 10)).sm("仓库编码"),
                varchar("CKMC", 50).sm("仓库名称"),
                key(varchar("YPBM", 20)).sm("药品编码"),
                key(varchar("SCPH", 20)).sm("批号"),
                datetime("SCRQ").sm("生产日期"),
                integer("YXQX").sm("有效期(天)"),
                datetime("YXQZ").sm("有效期至"),
                varchar("DWBM", 15).sm("供货商编码"),
                varchar("DWMC", 60).sm("供货商名称"),
                datetime("RKRQ").sm("入库日期"),
                datetime("YHRQ").sm("养护日期"),
                varchar("HWBH", 15).sm("货位编号"),
                varchar("BZ", 250).sm("备注"),
                numeric("KCSL", 18, 4).sm("库存数量"),
                numeric("YDSL", 18, 4).sm("预订数量"),
                numeric("JCSL", 18, 4).sm("借出数量"),
                numeric("JRSL", 18, 4).sm("借入数量"),
                numeric("KYSL", 18, 4).sm("可用数量"),
                numeric("KCJE", 18, 4).sm("库存金额"),
                numeric("CBJJ", 18, 4).sm("成本均价"),
                integer("ZT").sm("停售(1停售)"),
            },
            // The key (BMBM, CKBM, YPBM, SCPH) is the unique key postings insert-or-ignore on.
            .indexes = {
                // A drug's stock across a department's warehouses and batches.
                Index{.name = "KC_KCDTB_YPBM", .columns = {"YPBM", "BMBM"}},
            },
        },
        Table{
            .id = 2901,
            .name = "JG_JGDTB",
            .displayName = "电子监管码",
            .kind = TableKind::Document,
            .columns = {
                key(varchar("DJLX", 10)).sm("单据类型"),
                key(varchar("DJID", 16)).sm("单据编号"),
                varchar("BMBM", 10).sm("部门"),
                varchar("YPBM", 20).sm("药品编码"),
                varchar("SCPH", 30).sm("生产批号"),
                // Equal to the UID of the document line the code belongs to.
                key(varchar("UID", 10)).sm("明细行标识"),
                // 20 digits beginning "8", or 16 digits beginning "1".
                key(varchar("CODE", 20)).sm("电子监管码"),
                integer("ZT").sm("方向(1入 2出)"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                datetime("SJ").sm("扫描时间"),
                varchar("CZY", 20).sm("操作员"),
                integer("Upload").mr("default 0").sm("已上传(0否 1是)"),
            },
            .indexes = {
                // Codes in stock are looked up by department, drug and batch.
                Index{.name = "JG_JGDTB_KC", .columns = {"BMBM", "YPBM", "SCPH"}},
            },
        },
    };
}

} // namespace lumora::schema
