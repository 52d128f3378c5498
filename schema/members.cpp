// The member scheme's code tables: member levels and recharge types; the gift promotions.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// The label and price-tag queues: one per operator (ID), in print order (XH).
QList<Column> labelQueueColumns(bool withBarcode)
{
    // The key is the operator together with XH, so every operator has a numbering of his own and
    // two of them can both have a row 1. The drug code is not part of the key: the same drug may
    // stand in one queue twice, say as rows 1 and 4. Filling or clearing a queue must always name
    // the operator, or it reaches the rows of the others.
    QList<Column> c{key(varchar("ID", 15)).sm("操作员"), key(integer("XH")).sm("序号"),
                    varchar("YPBM", 20).sm("药品编码")};
    // As wide as the catalogue's barcode, so every drug's barcode can be queued.
    if (withBarcode)
        c << varchar("YPTM", 50).sm("药品条码");
    // These are copies of drug data with the catalogue's widths and price digits, so a queued row
    // keeps its text and prices even if the drug changes before printing. SL holds the number of
    // labels, so five labels of one drug need one row, not five. Because the barcode goes in
    // before this step, YPMC is the fifth column with it and the fourth without it; code shared by
    // both queues should address columns by name.
    c << varchar("YPMC", 50).sm("药品名称") << varchar("YPGG", 50).sm("规格") << varchar("JXMC", 10).sm("剂型")
      << varchar("SCCJ", 50).sm("生产厂家") << varchar("JLDW", 10).sm("单位") << integer("SL").sm("打印数量")
      << numeric("PFJ", 16, 4).sm("批发价") << numeric("LSJ", 16, 4).sm("零售价") << numeric("HYJ", 16, 4).sm("会员价");
    // Gives thirteen columns with the barcode and twelve without it; everything else is equal in
    // both queues.
    return c;
}

// Defines both print queues through one column builder, so a column added there reaches the two
// tables together and they differ in the barcode alone. A column meant for just one of them needs
// a condition in the builder, as the barcode has.
QList<Table> labelQueueTables()
{
    // The barcode labels pass true and the price tags false. Both entries are of kind MasterData
    // although their rows are work waiting to be printed, so whatever handles tables by kind
    // treats these queues like the code tables.
    return {
        Table{
            .id = 1350,
            .name = "YP_TMDY",
            .displayName = "药品条码打印",
            .kind = TableKind::MasterData,
            .columns = labelQueueColumns(true),
        },
        Table{
            .id = 1351,
            .name = "YP_JQDY",
            .displayName = "药品价签打印",
            .kind = TableKind::MasterData,
            .columns = labelQueueColumns(false),
        },
    };
}

QList<Table> memberSchemeTables()
{
    return {
        Table{
            .id = 1301,
            .name = "BM_HYJB",
            .displayName = "会员级别",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 2)).sm("编码"),
                varchar("MC", 100).sm("名称"),
                numeric("SX", 12, 2).sm("最低积分"),
                numeric("XX", 12, 2).sm("最高积分(0为不限)"),
                varchar("JG", 10).sm("适用价格"),
                numeric("ZK", 12, 2).sm("适用折扣(%)"),
                numeric("full_discount", 16, 4).sm("全场打折活动折扣(%)"),
                varchar("SB_FLAG", 1).sm("双倍积分"),
                varchar("SJ_FLAG", 1).sm("自动升级"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1302,
            .name = "BM_CZLX",
            .displayName = "充值类型",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 2)).sm("编码"),
                varchar("MC", 100).sm("名称"),
                numeric("CZJE", 12, 2).sm("充值金额"),
                numeric("ZSJE", 12, 2).sm("赠送金额"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1310,
            .name = "HY_CARD",
            .displayName = "会员卡",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("CARD", 50)).sm("会员卡号"),
                varchar("KHBM", 20).sm("会员编码"),
                varchar("STATE", 10).sm("状态"),
                datetime("YXQZ").sm("有效期至"),
                varchar("MM", 200).sm("卡密码").secret(),
                varchar("KHMC", 50).sm("会员名称"),
                datetime("FKRQ").sm("发卡日期"),
                varchar("BZ", 100).sm("备注"),
                varchar("CZY", 10).sm("操作员"),
            },
            // A member's cards, for the register's delete check and the card list.
            .indexes = {Index{.name = "HY_CARD_KHBM", .columns = {"KHBM"}}},
        },
        // Cash vouchers: a batch of one face value and its vouchers, each used by one sale.
        Table{
            .id = 1320,
            .name = "DJQ_ZB",
            .displayName = "代金券主表",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("PH", 20)).sm("批号"),
                numeric("MZ", 12, 2).sm("面值"),
                datetime("QQ").sm("起始日期"),
                datetime("ZQ").sm("截止日期"),
                // The batch as the voucher window issues it: its name, count and number range.
                varchar("MC", 50).sm("代金券名称"),
                datetime("RQ").sm("发行日期"),
                integer("SL").sm("发行数量"),
                varchar("QH", 10).sm("起始号码"),
                varchar("ZH", 10).sm("截止号码"),
                // As wide as an operator's name.
                varchar("CZY", 20).sm("操作员"),
                varchar("BZ", 250).sm("备注"),
            },
        },
        Table{
            .id = 1321,
            .name = "DJQ_MX",
            .displayName = "代金券明细表",
            .kind = TableKind::MasterData,
            .columns = {
                varchar("PH", 20).sm("批号"),
                key(varchar("HM", 30)).sm("券号"),
                integer("ZT").mr("default 0").sm("状态(1已使用)"),
                varchar("ID", 30).sm("使用单号"),
            },
            // A batch's vouchers, for the voucher grid and the batch's delete.
            .indexes = {Index{.name = "DJQ_MX_PH", .columns = {"PH"}}},
        },
        // Gift promotions: a single-item scheme gives a gift on a drug's threshold, a combination
        // scheme lowers the slip by tiers of what its drugs come to. PTKH/HYKH "0" keep ordinary
        // customers, respectively members, out.
        Table{
            .id = 1330,
            .name = "BM_ZPCX",
            .displayName = "赠品促销方案",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 10)).sm("方案编码"),
                varchar("MC", 50).sm("方案名称"),
                varchar("LX", 1).sm("类型(0单品促销 1组合促销)"),
                datetime("QSSJ").sm("起始时间"),
                datetime("JZSJ").sm("截止时间"),
                varchar("BMBM", 10).sm("部门编码"),
                varchar("QY_FLAG", 1).sm("启用"),
                varchar("PTKH", 1).sm("普通客户"),
                varchar("HYKH", 1).sm("会员"),
                numeric("MZSL", 16, 4).sm("满足数量"),
                numeric("MZJE", 16, 4).sm("满足金额"),
                numeric("ZSSL", 16, 4).sm("赠送数量"),
                numeric("ZSJE", 16, 4).sm("赠送金额"),
                numeric("ZSZK", 16, 4).sm("赠送折扣"),
                varchar("YQFB", 1).sm("按触发条件的整数倍数计算折扣金额"),
                varchar("ZPBM", 20).sm("赠品编码"),
                numeric("ZPSL", 16, 4).sm("赠品数量"),
                numeric("JE1", 16, 4).sm("金额满1"),
                numeric("ZS1", 16, 4).sm("减1"),
                numeric("JE2", 16, 4).sm("金额满2"),
                numeric("ZS2", 16, 4).sm("减2"),
                numeric("JE3", 16, 4).sm("金额满3"),
                numeric("ZS3", 16, 4).sm("减3"),
                // What the scheme window shows of the scheme and its gift drug.
                varchar("BMMC", 50).sm("部门名称"),
                varchar("JP", 20).sm("简拼"),
                varchar("ZPMC", 50).sm("赠品名称"),
                varchar("ZPGG", 50).sm("赠品规格"),
                varchar("JXMC", 10).sm("赠品剂型"),
                varchar("SCCJ", 50).sm("赠品厂家"),
                varchar("JLDW", 10).sm("赠品单位"),
            },
        },
        Table{
            .id = 1331,
            .name = "YP_ZPCX",
            .displayName = "药品赠品促销",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BMBM", 10)).sm("部门编码"),
                key(varchar("YPBM", 20)).sm("药品编码"),
                varchar("ZPCX", 10).sm("赠品促销方案"),
            },
        },
        Table{
            .id = 2821,
            .name = "CZD_ZB",
            .displayName = "会员充值单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "01",
            .billName = "会员充值单",
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                datetime("RQ").sm("日期"),
                varchar("DWBM", 15).sm("会员编码"),
                numeric("HJ", 18, 4).sm("合计金额"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                varchar("BMMC", 50).sm("部门名称"),
                varchar("JBRMC", 20).sm("经办人"),
                varchar("BZ", 250).sm("备注"),
                varchar("SHR", 20).sm("审核人"),
                varchar("SHRBM", 10).sm("审核人编码"),
                varchar("ID_JBD", 16).sm("交班单号"),
                // What voucher generation reads; the recharge window fills them.
                varchar("DWMC", 50).sm("会员名称"),
                varchar("BMBM", 10).sm("部门编码"),
                numeric("ZS", 18, 4).sm("赠送金额"),
                summary(),
                voucherNumber(),
                varchar("LXBM", 10).sm("充值类型编码"),
                varchar("LXMC", 20).sm("充值类型"),
                varchar("JBRBM", 10).sm("经办人编码"),
                varchar("JSFSBM", 2).sm("结算方式编码"),
                varchar("JSFSMC", 10).sm("结算方式"),
                numeric("JE", 18, 4).sm("充值金额"),
                varchar("ZDR", 20).sm("制单人"),
            },
            .indexes = {voucherNumberIndex("CZD_ZB"), Index{.name = "CZD_ZB_JBD", .columns = {"SHRBM", "ID_JBD"}}},
        },
        // One row per settlement method a recharge was paid with.
        Table{
            .id = 2823,
            .name = "CZD_JS",
            .displayName = "会员充值单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                key(integer("XH")).sm("序号"),
                varchar("BM", 2).sm("结算方式编码"),
                varchar("MC", 30).sm("结算方式"),
                integer("LX").sm("结算类型"),
                numeric("JSJE", 18, 4).sm("结算金额"),
                // The method's account, copied from BM_JSFS as the other settlement rows do.
                varchar("KM1BM", 20).sm("一级科目编码"),
                varchar("KM2BM", 20).sm("二级科目编码"),
                varchar("KM3BM", 20).sm("三级科目编码"),
                varchar("KMBM", 20).sm("结算帐户"),
                varchar("KMQC", 100).sm("科目全称"),
            },
        },
        Table{
            .id = 2822,
            .name = "DFD_ZB",
            .displayName = "积分兑现单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "00",
            .billName = "积分兑现单",
            .columns = {
                key(varchar("ID", 30)).sm("单号"),
                datetime("RQ").sm("日期"),
                varchar("DWBM", 15).sm("会员编码"),
                numeric("DXJF", 18, 4).sm("兑现积分"),
                varchar("SH", 1).mr("default 'F'").sm("审核"),
                varchar("BMMC", 50).sm("部门名称"),
                varchar("JBRMC", 20).sm("经办人"),
                varchar("BZ", 250).sm("备注"),
                varchar("BMBM", 10).sm("部门编码"),
                varchar("DWMC", 50).sm("会员名称"),
                varchar("DXNR", 100).sm("兑现内容"),
                varchar("JBRBM", 10).sm("经办人编码"),
                varchar("ZDR", 20).sm("制单人"),
                varchar("SHR", 20).sm("审核人"),
                summary(),
            },
        },
    };
}

} // namespace

// Text messages: the phrase book, and the send journal of bulk messages (a job and each of its
// numbers with its batch and state).
QList<Table> membersMessageTables()
{
    // The phrase tables take their keys from identity columns, while a job brings its own JOB
    // text. SMS_ZB.LB is text as wide as the category's name, not its numeric ID, so renaming a
    // category leaves its phrases under the old name. In SMS_FSJL the key is JOB with XH, so one
    // phone number may appear twice in a job. DSSJ is text of 19 characters, just enough for
    // yyyy-MM-dd HH:mm:ss, and it sorts by time only if all rows use one such fixed form.
    return {
        Table{
            .id = 1340,
            .name = "SMS_LB",
            .displayName = "短信短语类别",
            .kind = TableKind::MasterData,
            .columns = {
                key(identity("ID")).sm("序号"),
                varchar("MC", 20).sm("类别"),
            },
        },
        Table{
            .id = 1341,
            .name = "SMS_ZB",
            .displayName = "短信常用短语",
            .kind = TableKind::MasterData,
            .columns = {
                key(identity("ID")).sm("序号"),
                varchar("NR", 255).sm("内容"),
                varchar("ZZ", 10).sm("作者"),
                varchar("LB", 20).sm("类别"),
            },
        },
        Table{
            .id = 1342,
            .name = "SMS_FSRW",
            .displayName = "短信发送任务",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("JOB", 40)).sm("任务"),
                text("NR").sm("内容"),
                varchar("DSSJ", 19).sm("定时发送时间"),
                varchar("CZY", 20).sm("操作员"),
                datetime("RQ").sm("创建时间"),
            },
            .indexes = {Index{.name = "SMS_FSRW_CZY", .columns = {"CZY", "RQ"}}},
        },
        Table{
            .id = 1343,
            .name = "SMS_FSJL",
            .displayName = "短信发送记录",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("JOB", 40)).sm("任务"),
                key(integer("XH")).sm("顺序"),
                varchar("HM", 50).sm("号码"),
                integer("PC").sm("批次"),
                varchar("ZT", 10).sm("状态"),
                datetime("SJ").sm("时间"),
            },
            .indexes = {Index{.name = "SMS_FSJL_PC", .columns = {"JOB", "PC"}}},
        },
    };
}

// Joins the member scheme and the label queues into one list. The text message tables are not in
// it: membersMessageTables returns them separately, so a caller that wants the full set has to
// call both functions. A table added to either of the two file-local lists appears here without a
// further change.
QList<Table> membersTables()
{
    // Starts from a fresh list owned by this call, so the append below changes nothing that
    // another caller holds. The scheme tables come first, documents included.
    QList<Table> tables = memberSchemeTables();
    // Adds the queue tables as single entries, not as a nested list. They land behind the
    // documents, so ids 1350 and 1351 follow 2822 and the result is not in id order.
    tables += labelQueueTables();
    // Twelve definitions, ten from the scheme and two queues, with no id or name used twice.
    return tables;
}

} // namespace lumora::schema
