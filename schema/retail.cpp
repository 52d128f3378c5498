// Retail counter and prescriptions' tables: the doctors' prescription drug library.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// The shift handover: what one cashier audited since the last handover, stored once and final.
QList<Column> handoverHeader()
{
    QList<Column> c{key(varchar("ID", 16)).sm("单据编号"), datetime("RQ").sm("日期"), datetime("SJ").sm("交班时间"),
                    varchar("JBR", 20).sm("交班人"), varchar("GBR", 20).sm("接班人"),
                    varchar("BMBM", 10).sm("部门编码"), varchar("BMMC", 50).sm("部门名称"),
                    varchar("SH", 1).sm("审核"), integer("SL1").sm("销售出库单数量"),
                    integer("SL2").sm("销售退货单数量"), integer("SL3").sm("会员充值单数量")};
    for (const char *kind : {"1", "2"})
        c << figure(QStringLiteral("YJS") + kind, "应结算") << figure(QStringLiteral("EJS") + kind, "已结算")
          << figure(QStringLiteral("WJS") + kind, "未结算") << figure(QStringLiteral("TJE") + kind, "调减额")
          << figure(QStringLiteral("ZZK") + kind, "总折扣");
    c << figure("XJ1", "收现金") << figure("XJ2", "退现金") << figure("XJ3", "充现金")
      << figure("YYJE", "营业现金") << figure("CSJE", "初始现金") << figure("QXJE", "现金合计")
      << figure("BBYE", "留存现金") << varchar("BZ", 250).sm("备注");
    return c;
}

} // namespace

QList<Table> retailTables()
{
    return {
        Table{
            .id = 2841,
            .name = "JBD_ZB",
            .displayName = "交接班单主表",
            .kind = TableKind::Document,
            .billName = "交接班单",
            .columns = handoverHeader(),
            .indexes = {Index{.name = "JBD_ZB_RQ", .columns = {"RQ"}}},
        },
        Table{
            .id = 2842,
            .name = "JBD_MX",
            .displayName = "交接班单明细表",
            .kind = TableKind::Document,
            .columns = {key(varchar("ID", 16)).sm("单据编号"), key(integer("XH")).sm("序号"),
                        varchar("BM", 2).sm("结算方式编码"), varchar("MC", 30).sm("结算方式"),
                        figure("SK", "收款"), figure("TK", "退款"), figure("YE", "余额")},
        },
        Table{
            .id = 1630,
            .name = "CF_YPXX",
            .displayName = "处方药品信息",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("ID", 30)).sm("编号"),
                integer("NB").sm("序号"),
                varchar("YSBM", 10).sm("医生编码"),
                // A prescription category (BM_CFLB); categories in use cannot be deleted.
                varchar("CFLB", 20).sm("处方类别"),
                varchar("YPBM", 20).sm("药品编码"),
                varchar("YPMC", 50).sm("药品名称"),
                varchar("YPJP", 20).sm("药品简拼"),
                varchar("YPGG", 50).sm("规格"),
                varchar("JXMC", 10).sm("剂型"),
                varchar("SCCJ", 50).sm("生产厂家"),
                varchar("CDMC", 50).sm("产地"),
                varchar("JLDW", 10).sm("单位"),
                numeric("YL", 16, 4).sm("用量"),
                varchar("DW", 10).sm("用量单位"),
                varchar("YF", 10).sm("用法"),
                varchar("PL", 10).sm("频率"),
                integer("TS").sm("天数"),
                numeric("JL", 16, 4).sm("剂量"),
                numeric("ZL", 16, 4).sm("总量"),
                integer("XZ").sm("选中"),
                varchar("BZ", 255).sm("备注"),
            },
        },
        // The prescription header as the sales slip reads and marks it.
        Table{
            .id = 2801,
            .name = "CFD_ZB",
            .displayName = "处方单主表",
            .kind = TableKind::Document,
            .billName = "处方单",
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                datetime("RQ").sm("日期"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                numeric("YJ", 18, 4).sm("药价"),
                varchar("YY", 1).mr("default 'F'").sm("已引用"),
                numeric("BL", 18, 4).sm("上浮比例"),
                varchar("BM", 15).sm("患者编码"),
                varchar("XM", 20).sm("患者姓名"),
                varchar("XB", 2).sm("性别"),
                varchar("DZ", 100).sm("地址"),
                datetime("SR").sm("出生日期"),
                varchar("DH", 50).sm("电话"),
                varchar("SFZH", 20).sm("身份证号"),
                varchar("JBBM", 20).sm("疾病编码"),
                varchar("BMBM", 10).sm("部门编码"),
                varchar("BMMC", 50).sm("部门名称"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("CFLY", 20).sm("处方来源"),
                varchar("CFLX", 20).sm("处方类型"),
                varchar("CFYS", 20).sm("处方医师"),
                varchar("TPRY", 20).sm("调配人员"),
                varchar("SFYS", 20).sm("审方药师"),
                datetime("SFRQ").sm("审方日期"),
                varchar("SFZT", 1).sm("审方状态"),
                // "T": written by a sales audit, which may delete and rewrite it; other records
                // are genuine prescriptions and are never touched by a sale.
                varchar("ZDSC", 1).mr("default 'F'").sm("自动生成"),
            },
        },
        Table{
            .id = 2802,
            .name = "CFD_MX",
            .displayName = "处方单明细表",
            .kind = TableKind::Document,
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                key(integer("XH")).sm("行号"),
                integer("NB").sm("序号"),
                varchar("YPBM", 20).sm("药品编码"),
                varchar("YPMC", 50).sm("药品名称"),
                varchar("YPGG", 50).sm("规格"),
                varchar("JXMC", 10).sm("剂型"),
                varchar("CDMC", 50).sm("产地"),
                varchar("SCCJ", 50).sm("生产厂家"),
                varchar("JLDW", 10).sm("单位"),
                numeric("ZL", 18, 4).sm("数量"),
            },
        },
    };
}

} // namespace lumora::schema
