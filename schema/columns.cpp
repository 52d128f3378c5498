/*
 * Builds the column definitions and column groups that table declarations share, so that the same
 * figure has the same name, type and label wherever it is used. Small groups are joined into
 * larger ones, as lineFigures does from three others, and a change to a small group reaches every
 * group built on it. The functions keep no state and return new values on each call. List order
 * matters: a column's place in its table becomes the XH number that columnRow writes.
 */
#include "schema/columns.h"

namespace lumora::schema {

// Runs parallel to kSalePriceNames: index i in one belongs to index i in the other. The order also
// counts, since lineSalePrices takes the first three entries.
const char *const kSalePrices[8] = {"PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};
const char *const kSalePriceNames[8] = {"批发价", "零售价", "会员价", "售价一", "售价二", "售价三", "售价四", "售价五"};

// Precision 18 with scale 4 leaves 14 digits before the decimal point.
Column figure(const QString &name, const QString &label)
{
    return numeric(name, 18, 4).sm(label);
}

// Narrower than figure: ten digits before the point and two after, so the largest value is
// 9999999999.99.
Column money(const QString &name, const QString &label)
{
    return numeric(name, 12, 2).sm(label);
}

// Each suffix is appended to all eight names or labels: a suffix of _A gives PFJ_A, LSJ_A and so
// on to P5_A. This lets a table hold a second set of prices without repeating a column name. The
// labels are UTF-8 literals, hence fromUtf8.
QList<Column> salePriceColumns(int precision, int scale, const QString &suffix, const QString &nameSuffix)
{
    QList<Column> columns;
    for (int i = 0; i < 8; ++i)
        columns << numeric(QString::fromUtf8(kSalePrices[i]) + suffix, precision, scale)
                       .sm(QString::fromUtf8(kSalePriceNames[i]) + nameSuffix);
    return columns;
}

// Part of the key, so columnRow writes it with AllowNull F.
Column documentId(int width)
{
    return key(varchar("ID", width)).sm("单号");
}

Column documentDate()
{
    return datetime("RQ").sm("日期");
}

QList<Column> partnerColumns(const QString &codeLabel, const QString &nameLabel)
{
    return {varchar("DWBM", 15).sm(codeLabel), varchar("DWMC", 50).sm(nameLabel)};
}

QList<Column> departmentColumns()
{
    return departmentColumns({}, QStringLiteral("部门编码"), QStringLiteral("部门名称"));
}

// The prefix goes before the fixed names: X gives XBMBM and XBMMC. A table that holds two
// departments needs a different prefix for one of them, because checkTable reports repeated column
// names.
QList<Column> departmentColumns(const QString &prefix, const QString &codeLabel, const QString &nameLabel)
{
    return {varchar(prefix + QStringLiteral("BMBM"), 10).sm(codeLabel),
            varchar(prefix + QStringLiteral("BMMC"), 50).sm(nameLabel)};
}

QList<Column> warehouseColumns()
{
    return warehouseColumns({}, QStringLiteral("仓库编码"), QStringLiteral("仓库名称"));
}

// Prefixes work as in departmentColumns: X gives XCKBM and XCKMC.
QList<Column> warehouseColumns(const QString &prefix, const QString &codeLabel, const QString &nameLabel)
{
    return {varchar(prefix + QStringLiteral("CKBM"), 10).sm(codeLabel),
            varchar(prefix + QStringLiteral("CKMC"), 50).sm(nameLabel)};
}

// The role is the label of the name column, and with 编码 added it labels the code column. The
// column names stay the same whatever the role, so a table can take this group only once.
QList<Column> personColumns(const QString &role)
{
    return {varchar("JBRBM", 10).sm(role + QStringLiteral("编码")), varchar("JBRMC", 20).sm(role)};
}

QList<Column> settlementMethodColumns()
{
    return {varchar("JSFSBM", 2).sm("结算方式编码"), varchar("JSFSMC", 10).sm("结算方式")};
}

QList<Column> makerAndAuditor()
{
    // Two employees may share a name; the shift's documents are the auditor's by code.
    return {varchar("ZDR", 20).sm("制单人"), varchar("SHR", 20).sm("审核人"), varchar("SHRBM", 10).sm("审核人编码")};
}

Column auditFlag()
{
    return varchar("SH", 1).sm("审核");
}

Column voucherNumber()
{
    return varchar("PZH", 30).sm("凭证号");
}

// The table name goes into the index name because validate wants index names unique across all
// tables. The table must declare both PZH and RQ, which voucherNumber and documentDate provide;
// otherwise checkTable reports an unknown column.
Index voucherNumberIndex(const QString &table)
{
    return Index{.name = table + QStringLiteral("_PZH"), .columns = {QStringLiteral("PZH"), QStringLiteral("RQ")}};
}

Column summary()
{
    return varchar("ZY", 50).sm("摘要");
}

Column remark(int width)
{
    return varchar("BZ", width).sm("备注");
}

QList<Column> quantityTotals()
{
    return {figure("ZSL", "总数量"), figure("ZJS", "总整件数"), figure("ZSS", "总散装数")};
}

QList<Column> amountTotals()
{
    return {figure("ZJE", "总金额"), figure("ZSE", "总税额"), figure("ZHJ", "价税合计")};
}

QList<Column> headerTotals()
{
    return quantityTotals() + amountTotals();
}

// Only the second label varies; the column names are fixed.
QList<Column> dueAmounts(const QString &dueLabel)
{
    return {figure("TJE", "调减"), figure("YJS", dueLabel)};
}

QList<Column> settledAmounts(const QString &paidLabel)
{
    return {figure("XJS", paidLabel), figure("EJS", "已结算"), figure("WJS", "未结算")};
}

// ID and XH together form the key, so a line number may repeat in different documents but not
// within one. NB stays outside the key.
QList<Column> lineKey(int idWidth)
{
    return {key(varchar("ID", idWidth)).sm("单号"), key(integer("XH")).sm("行号"), integer("NB").sm("序号")};
}

QList<Column> drugDescriptionColumns()
{
    return {
        varchar("YPBM", 20).sm("药品编码"), varchar("YPTM", 30).sm("药品条码"),
        varchar("YPMC", 50).sm("药品名称"), varchar("YPGG", 50).sm("规格"),
        varchar("JXMC", 10).sm("剂型"),     varchar("CDMC", 50).sm("产地"),
        varchar("SCCJ", 50).sm("生产厂家"),
    };
}

QList<Column> lineDrugColumns()
{
    return drugDescriptionColumns() << varchar("PZWH", 50).sm("批准文号");
}

QList<Column> batchColumns()
{
    return {varchar("SCPH", 20).sm("批号"), datetime("SCRQ").sm("生产日期"), integer("YXQX").sm("有效期(天)"),
            datetime("YXQZ").sm("有效期至")};
}

QList<Column> packUnitColumns()
{
    return {varchar("JLDW", 10).sm("单位"), figure("MJSL", "每件数量")};
}

QList<Column> packQuantities()
{
    return {figure("SL", "数量"), figure("JS", "整件数"), figure("SS", "散装数")};
}

QList<Column> linePrices()
{
    return {figure("YJ", "原价"), figure("YJ_HS", "含税原价"), figure("ZK", "折扣(%)"), figure("DJ", "单价"),
            figure("DJ_HS", "含税单价")};
}

QList<Column> lineAmounts()
{
    return {figure("JE", "金额"), figure("RT", "税率(%)"), figure("SE", "税额"), figure("HJ", "价税合计")};
}

// Twelve columns in this order: three quantities, five prices, four amounts.
QList<Column> lineFigures()
{
    return packQuantities() + linePrices() + lineAmounts();
}

// Takes only the first three sale prices, PFJ, LSJ and HYJ, in the 18,4 size of figure rather than
// a size chosen by the caller.
QList<Column> lineSalePrices()
{
    QList<Column> columns;
    for (int i = 0; i < 3; ++i)
        columns << figure(QString::fromUtf8(kSalePrices[i]), QString::fromUtf8(kSalePriceNames[i]));
    return columns;
}

QList<Column> lineStorageColumns()
{
    return warehouseColumns() << varchar("HWBH", 15).sm("货位编号");
}

QList<Column> reviewColumns()
{
    return {datetime("FHRQ").sm("复核日期"), varchar("BZQK", 10).sm("包装情况"), varchar("ZLZK", 10).sm("质量状况"),
            varchar("FHJL", 10).sm("复核结论"), varchar("FHR2", 10).sm("复核人二")};
}

// BM and MC are also the names codeColumns uses, so the two groups cannot go into one table.
QList<Column> settlementMethodAccounts()
{
    return {
        varchar("BM", 2).sm("结算方式编码"), varchar("MC", 30).sm("结算方式"),
        varchar("KM1BM", 20).sm("一级科目编码"), varchar("KM2BM", 20).sm("二级科目编码"),
        varchar("KM3BM", 20).sm("三级科目编码"), varchar("KMBM", 20).sm("结算帐户"),
        varchar("KMQC", 100).sm("科目全称"),
    };
}

// The key is ID with XH, so one document can hold several settlement rows, even with the same
// method.
QList<Column> settlementRows()
{
    QList<Column> c{key(varchar("ID", 16)).sm("单号"), key(integer("XH")).sm("序号")};
    c << settlementMethodAccounts() << figure("JSJE", "结算金额") << varchar("PH", 30).sm("票据号码");
    return c;
}

QList<Column> codeColumns(int codeWidth, int nameWidth)
{
    return {key(varchar("BM", codeWidth)).sm("编码"), varchar("MC", nameWidth).sm("名称")};
}

// FL holds the parent's code, so it takes the same width as BM; a narrower one could not store
// every code.
QList<Column> codeTreeColumns(int codeWidth, int nameWidth)
{
    return codeColumns(codeWidth, nameWidth) << varchar("FL", codeWidth).sm("上级编码") << integer("CC").sm("级次");
}

Column pinyinInitials(int width)
{
    return varchar("JP", width).sm("简拼");
}

Column enabledFlag()
{
    return varchar("QY_FLAG", 1).sm("启用");
}

} // namespace lumora::schema
