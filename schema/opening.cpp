// Opening balances: the opening account-balance document.
#include "schema/declarations.h"

namespace lumora::schema {

QList<Table> openingTables()
{
    QList<Column> lines{
        // As wide as the header's number, which the lines repeat.
        key(varchar("ID", 30)).sm("单据编号"),
        key(varchar("KMID", 30)).sm("科目标识"),
        varchar("KMBM", 20).sm("科目编码"),
        varchar("KMMC", 50).sm("科目名称"),
        varchar("FL", 30).sm("上级科目标识"),
        varchar("FX", 2).sm("余额方向"),
    };
    const std::pair<const char *, const char *> amounts[] = {
        {"NC_JF", "本年年初(借方)"}, {"NC_DF", "本年年初(贷方)"}, {"LJ_JF", "本年累计(借方)"},
        {"LJ_DF", "本年累计(贷方)"}, {"YE_JF", "期初余额(借方)"}, {"YE_DF", "期初余额(贷方)"},
    };
    for (const auto &[name, caption] : amounts)
        lines << numeric(QLatin1String(name), 18, 2).sm(QString::fromUtf8(caption));
    lines << varchar("DWBM", 15).sm("往来单位") << varchar("BMBM", 10).sm("部门")
          << varchar("YGBM", 10).sm("员工") << varchar("FZHS", 20).sm("辅助核算");

    return {
        Table{
            .id = 8005,
            .name = "QCKMD_ZB",
            .displayName = "期初会计科目余额单主表",
            .kind = TableKind::Opening,
            .columns = {
                key(varchar("ID", 30)).sm("单据编号"),
                datetime("RQ").sm("日期"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("SHR", 20).sm("审核人"),
                varchar("ZY", 50).sm("摘要"),
                varchar("BZ", 250).sm("备注"),
                varchar("SH", 1).sm("审核"),
            },
        },
        Table{
            .id = 8006,
            .name = "QCKMD_MX",
            .displayName = "期初会计科目余额单明细表",
            .kind = TableKind::Opening,
            .columns = lines,
        },
    };
}

} // namespace lumora::schema
