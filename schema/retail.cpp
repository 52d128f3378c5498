// Retail counter and prescriptions' tables: the doctors' prescription drug library.
#include "schema/declarations.h"

namespace lumora::schema {

QList<Table> retailTables()
{
    return {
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
            .id = 1631,
            .name = "CFD_ZB",
            .displayName = "处方单主表",
            .kind = TableKind::Document,
            .billName = "处方单",
            .columns = {
                key(varchar("ID", 16)).sm("单号"),
                numeric("BL", 18, 4).sm("上浮比例"),
                varchar("YY", 1).mr("default 'F'").sm("已引用"),
            },
        },
    };
}

} // namespace lumora::schema
