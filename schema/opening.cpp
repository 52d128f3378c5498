// Opening balances: the opening stock, partner-balance and account-balance documents.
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

    QList<Column> stockLines{
        key(varchar("ID", 30)).sm("单据编号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号"),
        varchar("YPBM", 20).sm("药品编码"), varchar("YPTM", 30).sm("药品条码"),
        varchar("YPMC", 50).sm("药品名称"), varchar("YPGG", 50).sm("规格"),
        varchar("JXMC", 10).sm("剂型"), varchar("CDMC", 50).sm("产地"),
        varchar("SCCJ", 50).sm("生产厂家"), varchar("PZWH", 50).sm("批准文号"),
        varchar("SCPH", 20).sm("批号"), datetime("SCRQ").sm("生产日期"), integer("YXQX").sm("有效期(天)"),
        datetime("YXQZ").sm("有效期至"), varchar("JLDW", 10).sm("单位"),
    };
    const std::pair<const char *, const char *> quantities[] = {
        {"MJSL", "每件数量"}, {"SL", "数量"}, {"JS", "整件数"}, {"SS", "散装数"}, {"DJ", "单价"},
        {"JE", "金额"}, {"JCSL", "借出数量"}, {"JRSL", "借入数量"},
    };
    for (const auto &[name, caption] : quantities)
        stockLines << numeric(QLatin1String(name), 18, 4).sm(QString::fromUtf8(caption));
    stockLines << varchar("CKBM", 10).sm("仓库编码") << varchar("CKMC", 50).sm("仓库名称")
               << varchar("HWBH", 15).sm("货位编号") << varchar("CB", 1).sm("成本核算方式")
               << varchar("JG", 1).sm("监管") << varchar("UID", 10).sm("监管码行标识");

    // The year-end carry's mark on the documents it writes: the year carried and its step
    // ("kcye", "kmye", "ysyf", "wlye"); empty on documents entered by hand.
    const QList<Column> carryMark{
        integer("JZND").sm("结转年度"),
        varchar("JZBZ", 4).sm("结转步骤"),
    };

    return {
        Table{
            .id = 8001,
            .name = "QCKCD_ZB",
            .displayName = "期初库存单主表",
            .kind = TableKind::Opening,
            .billName = "期初库存单",
            .columns = QList<Column>{
                key(varchar("ID", 30)).sm("单据编号"),
                datetime("RQ").sm("日期"),
                varchar("BMBM", 10).sm("部门编码"),
                varchar("BMMC", 50).sm("部门名称"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("SHR", 20).sm("审核人"),
                numeric("ZSL", 18, 4).sm("总数量"),
                numeric("ZJE", 18, 2).sm("总金额"),
                varchar("ZY", 50).sm("摘要"),
                varchar("BZ", 250).sm("备注"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                varchar("PZH", 30).sm("凭证号"),
            } + carryMark,
        },
        Table{
            .id = 8002,
            .name = "QCKCD_MX",
            .displayName = "期初库存单明细表",
            .kind = TableKind::Opening,
            .columns = stockLines,
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "QCKCD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 8005,
            .name = "QCKMD_ZB",
            .displayName = "期初会计科目余额单主表",
            .kind = TableKind::Opening,
            .columns = QList<Column>{
                key(varchar("ID", 30)).sm("单据编号"),
                datetime("RQ").sm("日期"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("SHR", 20).sm("审核人"),
                varchar("ZY", 50).sm("摘要"),
                varchar("BZ", 250).sm("备注"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
            } + carryMark,
        },
        Table{
            .id = 8006,
            .name = "QCKMD_MX",
            .displayName = "期初会计科目余额单明细表",
            .kind = TableKind::Opening,
            .columns = lines,
        },
        // Opening partner balances: receivables, spending, points and stored value per partner.
        Table{
            .id = 8010,
            .name = "QCWLD_ZB",
            .displayName = "期初往来单主表",
            .kind = TableKind::Opening,
            .billName = "期初往来单",
            .columns = QList<Column>{
                key(varchar("ID", 30)).sm("单号"),
                datetime("RQ").sm("日期"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("SHR", 20).sm("审核人"),
                varchar("ZY", 50).sm("摘要"),
                varchar("BZ", 250).sm("备注"),
            } + carryMark,
        },
        Table{
            .id = 8011,
            .name = "QCWLD_MX",
            .displayName = "期初往来单明细表",
            .kind = TableKind::Opening,
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                key(integer("XH")).sm("行号"),
                varchar("DWBM", 15).sm("往来单位"),
                varchar("KXLX", 20).sm("款项类型"),
                // The year-end copies the carried document's summary.
                varchar("ZY", 50).sm("摘要"),
                numeric("YJS", 18, 4).sm("应结算"),
                numeric("EJS", 18, 4).sm("已结算"),
                numeric("WJS", 18, 4).sm("未结算"),
                datetime("JSQZ").sm("结算期至"),
                varchar("BMMC", 50).sm("部门名称"),
                varchar("JBRMC", 20).sm("经办人"),
                varchar("BZ", 250).sm("备注"),
                integer("NB").sm("序号"),
                // The document the balance belongs to: this one for lines entered here, the carried
                // one for lines the year-end writes; as wide as the numbers and names it copies.
                varchar("DJLX", 14).sm("单据类型"),
                varchar("DJID", 30).sm("单据编号"),
                datetime("DJRQ").sm("单据日期"),
                varchar("DWMC", 50).sm("往来单位名称"),
                varchar("BMBM", 10).sm("部门编码"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("SHR", 20).sm("审核人"),
            },
            .indexes = {{.name = "INDEX_QCWLD_MX_DWBM", .columns = {"DWBM", "KXLX"}}},
        },
        // One row per year-end step run, also for a step that writes no document (no stock, no
        // account figures, the period), so a step is never carried twice and the clearing knows
        // the year is done. The key makes a second carry of a step fail even without the lock.
        Table{
            .id = 8020,
            .name = "QC_JZJL",
            .displayName = "年终结转记录",
            .kind = TableKind::Opening,
            .columns = {
                key(integer("JZND")).sm("结转年度"),
                key(varchar("JZBZ", 4)).sm("结转步骤"),
                varchar("CZY", 20).sm("操作员"),
                datetime("SJ").sm("结转时间"),
            },
        },
    };
}

} // namespace lumora::schema
