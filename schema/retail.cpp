// Retail counter and prescriptions' tables: the shift handover, the prescription record with its
// option lists and templates, and the doctors' prescription drug library.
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


// The drug and dose columns a prescription line, a template line and the drug library share.
QList<Column> doseColumns()
{
    return {varchar("YPBM", 20).sm("药品编码"), varchar("YPMC", 50).sm("药品名称"),
            varchar("YPGG", 50).sm("规格"), varchar("JXMC", 10).sm("剂型"),
            varchar("CDMC", 50).sm("产地"), varchar("SCCJ", 50).sm("生产厂家"),
            varchar("JLDW", 10).sm("单位"), numeric("YL", 16, 4).sm("用量"),
            varchar("DW", 10).sm("用量单位"), varchar("YF", 10).sm("用法"),
            varchar("PL", 10).sm("频率"), integer("TS").sm("天数"),
            numeric("JL", 16, 4).sm("剂量"), numeric("ZL", 18, 4).sm("总量")};
}

QList<Column> prescriptionLines()
{
    QList<Column> c{key(varchar("ID", 30)).sm("单号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号")};
    c << doseColumns() << varchar("YFYL", 50).sm("用法用量");
    return c;
}

QList<Column> templateLines()
{
    QList<Column> c{key(varchar("ID", 30)).sm("编号"), key(integer("XH")).sm("序号")};
    c << doseColumns();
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
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "交接班单",
            .columns = handoverHeader(),
            .indexes = {Index{.name = "JBD_ZB_RQ", .columns = {"RQ"}}},
        },
        Table{
            .id = 2842,
            .name = "JBD_MX",
            .displayName = "交接班单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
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
        // The prescription record: the patient, the staff, the review and the five pictures of
        // the paper prescription; CB, TZ, SL (head count) and YYFW are kept by veterinary installations only.
        Table{
            .id = 2801,
            .name = "CFD_ZB",
            .displayName = "处方单主表",
            .kind = TableKind::Document,
            .upDownFlag = "10",
            .billName = "处方单",
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                datetime("RQ").sm("开方日期"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                // The permanent flag, "T" or "F" as the other flags; sets that kept it as a figure
                // 1 or 0 are converted by the upgrade.
                varchar("YJ", 1).sm("永久处方"),
                varchar("YY", 1).mr("default 'F'").sm("已引用"),
                numeric("BL", 18, 4).sm("上浮比例"),
                varchar("BM", 15).sm("患者编码"),
                varchar("XM", 20).sm("患者姓名"),
                varchar("XB", 2).sm("性别"),
                varchar("DZ", 100).sm("地址"),
                varchar("SR", 10).sm("出生日期"),
                varchar("NL", 10).sm("年龄"),
                varchar("DH", 50).sm("电话"),
                varchar("SFZH", 20).sm("身份证号"),
                varchar("JBBM", 20).sm("疾病编码"),
                varchar("ZDJG", 255).sm("诊断结果"),
                varchar("BMBM", 10).sm("部门编码"),
                varchar("BMMC", 50).sm("部门名称"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("CFLY", 50).sm("处方来源"),
                varchar("CFLX", 50).sm("处方类型"),
                varchar("CFYS", 20).sm("处方医师"),
                varchar("TPRY", 20).sm("调配人员"),
                varchar("SFYS", 20).sm("审方药师"),
                datetime("SFRQ").sm("审方日期"),
                varchar("SFZT", 1).sm("审方状态"),
                varchar("PZ", 100).sm("批注"),
                varchar("BZ", 250).sm("备注"),
                image("PIC1").sm("图片1"),
                image("PIC2").sm("图片2"),
                image("PIC3").sm("图片3"),
                image("PIC4").sm("图片4"),
                image("PIC5").sm("图片5"),
                varchar("CB", 20).sm("畜别"),
                varchar("TZ", 10).sm("体重"),
                figure("SL", "数量"),
                varchar("YYFW", 10).sm("用药范围"),
                // "T": written by a sales audit, which may delete and rewrite it; other records
                // are genuine prescriptions and are never touched by a sale.
                varchar("ZDSC", 1).mr("default 'F'").sm("自动生成"),
            },
            // The lists and the review queue's poll read prescriptions by date; the prescription
            // sales report reads audited ones of a period.
            .indexes = {Index{.name = "CFD_ZB_RQ", .columns = {"RQ"}},
                        Index{.name = "CFD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2802,
            .name = "CFD_MX",
            .displayName = "处方单明细表",
            .kind = TableKind::Document,
            .columns = prescriptionLines(),
        },
        // The option lists behind the prescription boxes, one list per BM (LY, LX, CF, TP, DW, YF,
        // PL, BZ).
        Table{
            .id = 1631,
            .name = "BM_CF",
            .displayName = "处方选项",
            .kind = TableKind::MasterData,
            .columns = {key(varchar("BM", 2)).sm("类型"), key(varchar("MC", 50)).sm("名称"),
                        integer("XH").sm("序号"), varchar("JP", 20).sm("简拼")},
        },
        // A doctor's prescription templates for one disease.
        Table{
            .id = 1632,
            .name = "CF_MBZB",
            .displayName = "处方模版主表",
            .kind = TableKind::MasterData,
            .columns = {key(varchar("ID", 30)).sm("编号"), varchar("MC", 50).sm("模版名称"),
                        varchar("JBBM", 20).sm("疾病编码"), varchar("YSBM", 10).sm("医生编码")},
        },
        Table{
            .id = 1633,
            .name = "CF_MBMX",
            .displayName = "处方模版明细表",
            .kind = TableKind::MasterData,
            .columns = templateLines(),
        },
    };
}

} // namespace lumora::schema
