// Inventory documents' tables: the transfer, the price adjustment, the promotion, the loss and overage,
// the other goods-in and goods-out documents, the split definition and the split document.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// Header of a transfer between two warehouses. It carries the giving and the receiving side in one
// row, together with separate marks for audit, receipt and acceptance.
QList<Column> transferHeader()
{
    // The 30 passed here is also passed to lineKey() by transferLines(), so a line can hold
    // whatever document number its header holds; change both together.
    QList<Column> c{documentId(30), documentDate()};
    // The same two helpers are called once per side, told apart by DC for the giving side and DR
    // for the receiving one; without that difference the second pair would repeat the first pair's
    // names. Receipt (QR) and acceptance (YS) each have their own flag, person and date beside
    // auditFlag(), so one state cannot be read from another. voucherNumber() supplies what the
    // voucher index on DBD_ZB needs.
    c << departmentColumns("DC", "调出部门编码", "调出部门") << warehouseColumns("DC", "调出仓库编码", "调出仓库")
      << departmentColumns("DR", "调入部门编码", "调入部门") << warehouseColumns("DR", "调入仓库编码", "调入仓库")
      << personColumns("库管员")
      << varchar("SYJG", 12).sm("适用价格")
      << quantityTotals() << figure("ZJE", "总金额") << figure("ZCB", "调拨成本") << figure("ZCE", "调拨差额")
      << summary() << remark() << makerAndAuditor() << auditFlag()
      << varchar("QR", 1).sm("收货确认") << varchar("QRR", 20).sm("收货人") << datetime("QRRQ").sm("收货日期")
      << varchar("YS", 1).sm("验收") << varchar("YSR", 20).sm("验收人") << datetime("YSRQ").sm("验收日期")
      << varchar("YSGJ", 50).sm("运输工具") << datetime("QYSJ").sm("启运时间") << datetime("DHSJ").sm("到货时间")
      << voucherNumber();
    return c;
}

// The first three columns stand where older sets have them; the acceptance's columns came later.
QList<Column> transferLines()
{
    QList<Column> c = lineKey(30);
    // Drug code and quantity are added in a statement of their own, ahead of the descriptive
    // columns; merging them into the list below in another order would shift columns that older
    // sets already have in place.
    c << varchar("YPBM", 20).sm("药品编码") << figure("SL", "数量");
    // The drug and batch columns are written out here instead of coming from
    // drugDescriptionColumns() and batchColumns(), so a change to those helpers does not reach
    // this table. Two locations differ by one letter: HWBH is the location number and HWBM the
    // location on the receiving side. The accepted and sampled quantities have a fixed 16 digits
    // with 4 decimals, while the other quantities go through figure().
    c << varchar("YPTM", 30).sm("条码") << varchar("YPMC", 50).sm("药品名称") << varchar("YPGG", 50).sm("规格")
      << varchar("JXMC", 10).sm("剂型") << varchar("CDMC", 50).sm("产地") << varchar("SCCJ", 50).sm("生产厂家")
      << varchar("PZWH", 50).sm("批准文号") << varchar("JLDW", 10).sm("单位")
      << integer("YXQX").sm("有效期(天)") << integer("JXQX").sm("近效期预警天数") << figure("MJSL", "每件数量")
      << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至")
      << figure("JS", "整件数") << figure("SS", "散装数")
      << figure("DJ", "单价") << figure("JE", "金额") << figure("CBJJ", "成本价")
      << figure("DBCB", "调拨成本") << figure("DBCE", "调拨差额")
      << varchar("CB", 1).sm("成本核算方式") << varchar("JG", 1).sm("电子监管") << varchar("UID", 10).sm("监管码标识")
      << varchar("HWBH", 15).sm("货位编号") << varchar("DWBM", 15).sm("供货单位编码") << varchar("DWMC", 50).sm("供货单位")
      << figure("FHSL", "复核数量") << reviewColumns()
      << figure("QYWD", "起运温度") << figure("DHWD", "到货温度") << varchar("HWBM", 15).sm("调入货位编号")
      << numeric("HGSL", 16, 4).sm("验收合格数量") << varchar("JYBGS", 10).sm("检验报告书") << image("PIC1").sm("图片")
      << varchar("YSJL", 10).sm("验收结论") << varchar("ZLQK", 50).sm("质量情况") << varchar("YYFX", 50).sm("原因分析")
      << varchar("CLCS", 50).sm("处理措施") << numeric("CY_SL", 16, 4).sm("抽样数量")
      << numeric("CY_HG", 16, 4).sm("抽样合格数量") << varchar("CY_WG", 10).sm("抽样外观")
      << varchar("CY_BZ", 10).sm("抽样包装") << varchar("CY_BQ", 10).sm("抽样标签")
      << varchar("CY_SMS", 10).sm("抽样说明书") << varchar("CY_HGZ", 10).sm("合格证") << varchar("YSR2", 10).sm("验收人二");
    return c;
}

// Header of a promotion. It names a department but no warehouse, and has neither totals nor a
// voucher number, since it sets prices and moves no stock.
QList<Column> promotionHeaderColumns()
{
    QList<Column> c{documentId(30), documentDate()};
    // The promotion's time is given by a start and an end, SSSJ1 and SSSJ2, and by particular
    // dates kept as text in TS, so a check of the two datetimes alone does not see what TS says.
    c << departmentColumns() << personColumns("经办人") << makerAndAuditor()
      << datetime("SSSJ1").sm("生效日期") << datetime("SSSJ2").sm("截止日期")
      << varchar("TS", 100).sm("特定日期")
      << summary() << remark() << auditFlag();
    return c;
}

// A promotion line keeps two full sets of sale prices for a drug, the original and the promotional
// ones, so the line itself shows what was changed.
QList<Column> promotionLines()
{
    QList<Column> c = lineKey();
    // The purchase price stands once, outside both sets, as a promotion changes sale prices only.
    c << drugDescriptionColumns() << varchar("JLDW", 10).sm("单位") << figure("JJ", "进价");
    // The _OLD argument tells this set from the one added next. Both calls ask for 18 digits with
    // 4 decimals, so an original price and its replacement are held with the same precision;
    // 12.3456 fits in either.
    c << salePriceColumns(18, 4, QStringLiteral("_OLD"), QStringLiteral("(原)"));
    // This set goes without _OLD, so the plain price names mean the promotional price, not the
    // original one.
    c << salePriceColumns(18, 4, {}, QStringLiteral("(促销)"));
    return c;
}

// TJD_ZB: LX "0" writes the drug master's prices, "1" the price rows of the header's department.
QList<Column> priceAdjustmentHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // LX decides where the new prices go, so the department columns matter for the target when it
    // is "1", while "0" addresses the drug master. It is stored as text, so comparisons need "0"
    // and "1" as strings.
    c << departmentColumns() << personColumns("调价人") << makerAndAuditor()
      << varchar("LX", 1).sm("调价对象")
      << summary() << remark() << auditFlag();
    return c;
}

// Lines of a price adjustment, laid out like promotionLines() with the old and the new sale prices
// side by side. The two functions are separate, so a change to one has to be repeated in the other
// where both need it.
QList<Column> priceAdjustmentLines()
{
    QList<Column> c = lineKey();
    c << drugDescriptionColumns() << varchar("JLDW", 10).sm("单位") << figure("JJ", "进价");
    // As wide as the promotion's: prices keep whatever decimals the account set configures.
    c << salePriceColumns(18, 4, QStringLiteral("_OLD"), QStringLiteral("(旧)"));
    // The plain names hold the new price, as they hold the promotional price in a promotion line;
    // the price being replaced is under _OLD.
    c << salePriceColumns(18, 4, {}, QStringLiteral("(新)"));
    return c;
}

// ORD_ZB and OCD_ZB: drugs borrowed or lent (LX "0") and given back (LX "1").
QList<Column> loanHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // One layout serves goods in and goods out. The table gives the direction, ORD_ZB in and
    // OCD_ZB out, and LX tells a loan from its return, so neither of them alone says what a
    // document did. There is no voucherNumber() here, which is why neither table has a voucher
    // index.
    c << partnerColumns("往来单位编码", "往来单位") << departmentColumns() << warehouseColumns()
      << personColumns("经办人") << makerAndAuditor() << auditFlag()
      << figure("ZSL", "总数量") << figure("ZJE", "总金额")
      << varchar("LX", 1).sm("类型")
      << summary() << remark();
    return c;
}

// Lines for both loan directions. Nothing in a line says whether goods came in or went out; that
// follows from the table it is in.
QList<Column> loanLines()
{
    QList<Column> c = lineKey(30);
    // The batch is kept with each line, and so is the costing method CB, so a line does not depend
    // on what the drug's master record says later.
    c << drugDescriptionColumns() << batchColumns() << varchar("JLDW", 10).sm("单位")
      << figure("SL", "数量") << figure("DJ", "单价") << figure("JE", "金额")
      << varchar("CB", 1).sm("成本核算方式");
    return c;
}

// BSD_ZB and BYD_ZB: a loss or an overage of one warehouse, by its storekeeper.
QList<Column> stockAdjustmentHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // Losses and overages share this header without a type column, so BSD_ZB or BYD_ZB is what
    // tells a loss from an overage. A column added here appears in both.
    c << departmentColumns() << warehouseColumns() << personColumns("库管员") << makerAndAuditor() << auditFlag()
      << voucherNumber() << figure("ZSL", "总数量") << figure("ZJE", "总金额") << summary() << remark();
    return c;
}

// Lines shared by losses and overages. The loss table appends its reason BSYY to this result in
// inventoryTables(), so BYD_MX has no such column and a query over both must allow for it.
QList<Column> stockAdjustmentLines()
{
    QList<Column> c = lineKey(30);
    // These lines take lineDrugColumns() where most line tables here take
    // drugDescriptionColumns(). BSD_MX and BYD_MX are both indexed on YPBM, so the helper in use
    // has to supply that column.
    c << lineDrugColumns() << batchColumns() << varchar("JLDW", 10).sm("单位")
      << figure("SL", "数量") << figure("DJ", "单价") << figure("JE", "金额")
      << varchar("CB", 1).sm("成本核算方式") << varchar("HWBH", 15).sm("货位编号");
    return c;
}

// ASS_ZB: the kit, its batch and the units made are header columns; the lines are the parts.
QList<Column> assemblyHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // The product stands in the header because an assembly makes one drug in one batch; SL, JE and
    // DJ are therefore the quantity, amount and unit price of the kit, and there are no ZSL and
    // ZJE totals as in other headers. ASS_FY is the fee for one unit and FY the fee for the
    // document.
    c << departmentColumns() << warehouseColumns() << personColumns("组装人") << makerAndAuditor() << auditFlag()
      << voucherNumber()
      << varchar("YPBM", 30).sm("组装药品编码") << varchar("YPMC", 50).sm("药品名称") << varchar("YPGG", 50).sm("规格")
      << varchar("JXMC", 10).sm("剂型") << varchar("CDMC", 50).sm("产地") << varchar("SCCJ", 50).sm("生产厂家")
      << varchar("JLDW", 10).sm("单位") << integer("YXQX").sm("有效期(天)") << varchar("CB", 1).sm("成本核算方式")
      << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至")
      << figure("SL", "组装数量") << figure("ASS_FY", "单位组装费用") << figure("FY", "组装费用")
      << figure("JE", "组装金额") << figure("DJ", "组装单价") << summary() << remark();
    return c;
}

// Lines of an assembly, holding the parts used up while the header holds what was made. A split is
// the other way round: its header is the drug consumed and its lines are the results.
QList<Column> assemblyLines()
{
    QList<Column> c = lineKey(30);
    // The columns match loanLines() one for one, but the functions are independent, so a change to
    // the loan lines leaves the assembly as it is.
    c << drugDescriptionColumns() << batchColumns() << varchar("JLDW", 10).sm("单位")
      << figure("SL", "数量") << figure("DJ", "单价") << figure("JE", "金额")
      << varchar("CB", 1).sm("成本核算方式");
    return c;
}

// TZD_ZB: the value left on a warehouse's empty stock rows; no quantity anywhere.
QList<Column> costAdjustmentHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // The total is an amount alone, without the ZSL that stands beside ZJE in the loss, overage
    // and stocktaking headers, because this document changes value and not quantity.
    c << departmentColumns() << warehouseColumns() << personColumns("库管员") << makerAndAuditor() << auditFlag()
      << voucherNumber() << figure("ZJE", "总金额") << summary() << remark();
    return c;
}

// A line names a drug and batch and the cost difference to book on it. It has no SL or DJ, so code
// that sums quantities over the line tables must leave this one out or treat it apart.
QList<Column> costAdjustmentLines()
{
    QList<Column> c = lineKey(30);
    // Batch number, production date and expiry are written out instead of coming from
    // batchColumns(), so a change to that helper has to be made here by hand.
    c << drugDescriptionColumns() << varchar("JLDW", 10).sm("单位") << varchar("SCPH", 20).sm("批号")
      << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至") << figure("JE", "成本差额");
    return c;
}

// CLD_ZB: one batch of a whole drug split into the loose drugs of its split definition.
QList<Column> splitHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // The drug being split is described here, and SL, DJ and JE are its quantity, price and
    // amount, not totals of the lines. Unlike the assembly header this one has no voucherNumber(),
    // so CLD_ZB has no voucher index; adding the index would need the column first.
    c << departmentColumns() << warehouseColumns() << personColumns("拆零人") << makerAndAuditor()
      << varchar("YPBM", 20).sm("拆零药品编码") << varchar("YPMC", 50).sm("药品名称") << varchar("YPGG", 50).sm("规格")
      << varchar("JXMC", 10).sm("剂型") << varchar("CDMC", 50).sm("产地") << varchar("SCCJ", 50).sm("生产厂家")
      << varchar("JLDW", 10).sm("单位") << integer("YXQX").sm("有效期(天)") << varchar("CB", 1).sm("成本核算方式")
      << varchar("SCPH", 20).sm("生产批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至")
      << figure("SL", "拆零数量") << figure("DJ", "单价") << figure("JE", "金额")
      << summary() << remark() << auditFlag();
    return c;
}

// A line is one loose drug that comes out of the split, with its own batch and location.
QList<Column> splitLines()
{
    QList<Column> c = lineKey(30);
    // SPLIT_NUM and CBBL have the same names as in the definition table YP_SPLIT but are stored
    // per line, so a later change to the definition leaves existing lines as they were. The cost
    // share has three decimals here and two in the definition: 33.333 can stand in a line, while
    // the definition holds 33.33.
    c << drugDescriptionColumns() << varchar("JLDW", 10).sm("单位") << batchColumns()
      << varchar("CB", 1).sm("成本核算方式") << varchar("HWBH", 15).sm("货位编号")
      << figure("SPLIT_NUM", "拆零数量") << numeric("CBBL", 12, 3).sm("分摊成本比例")
      << figure("SL", "数量") << figure("DJ", "单价") << figure("JE", "金额");
    return c;
}

// PDD_ZB: one count of a department's warehouse; ZT marks a count in progress and refuses the cancel.
QList<Column> stocktakingHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    // ZT is a state of its own beside auditFlag(), so a count can be in progress whatever the
    // audit flag says, and code that cancels has to look at ZT too.
    c << departmentColumns() << warehouseColumns() << personColumns("库管员") << makerAndAuditor()
      << voucherNumber() << figure("ZSL", "总数量") << figure("ZJE", "总金额") << summary() << remark()
      << auditFlag() << varchar("ZT", 1).sm("盘点状态");
    return c;
}

// Lines of a count, by drug and batch, keeping the book quantity and the counted quantity as well
// as their difference.
QList<Column> stocktakingLines()
{
    QList<Column> c = lineKey(30);
    // SL is the gain or loss, not the stock: with 100 on the books and 97 counted, ZMSL is 100,
    // SPSL is 97 and SL stands for the 3 between them. In the same way JE is the amount of that
    // difference, while KCJE is the stock amount. Code that treats SL as in the other line tables
    // must bear this in mind.
    c << drugDescriptionColumns() << varchar("JLDW", 10).sm("单位") << batchColumns()
      << figure("ZMSL", "帐面数量") << figure("SPSL", "实盘数量") << figure("SL", "盈亏数量")
      << figure("DJ", "单价") << figure("JE", "盈亏金额") << figure("KCJE", "库存金额")
      << varchar("HWBH", 15).sm("货位编号") << varchar("FLAG", 1).sm("选择") << varchar("CB", 1).sm("成本核算方式");
    return c;
}

// PDD_FB: a warehouse's counted totals per drug before a count is made from them. ZMSL is the
// drug's book total in the warehouse when its count last changed.
QList<Column> countSheetColumns()
{
    // The rows belong to a warehouse and not to a document, so the key is the warehouse with a
    // line number and there is no document ID. The drug is not part of the key; rows are looked up
    // by drug through the index on CKBM and YPBM.
    QList<Column> c{key(varchar("CKBM", 10)).sm("仓库编码"), key(integer("XH")).sm("行号"), integer("NB").sm("序号")};
    // There are no batch columns, since the sheet holds totals per drug, while the lines of PDD_MX
    // are kept by batch. ZMSL is a stored figure, so stock moved after the drug's count last
    // changed does not show in it.
    c << drugDescriptionColumns() << varchar("JLDW", 10).sm("单位") << integer("YXQX").sm("有效期(天)")
      << figure("SPSL", "实盘数量") << figure("ZMSL", "帐面数量") << varchar("HWBH", 15).sm("货位编号")
      << varchar("CB", 1).sm("成本核算方式");
    return c;
}

} // namespace

// Pairs each header table, named with _ZB, with its line table, named with _MX, and adds the count
// sheet and the split definition, which have no such partner. The loan and the loss and overage
// builders are called once for each of their two tables, so those tables start from equal columns.
QList<Table> inventoryTables()
{
    // An index names its columns as text, so the builder of the same table must supply them:
    // INDEX_PDD_MX_BATCH relies on ID, YPBM and SCPH coming from stocktakingLines(). Likewise
    // voucherNumberIndex() is used just where the header calls voucherNumber(). The YPBM index is
    // left off the promotion, price adjustment and loan lines. billName is set on the header
    // tables and not on the line tables.
    return {
        Table{
            .id = 2151,
            .name = "PDD_ZB",
            .displayName = "盘点单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "盘点单",
            .columns = stocktakingHeader(),
            .indexes = {voucherNumberIndex("PDD_ZB")},
        },
        Table{
            .id = 2152,
            .name = "PDD_MX",
            .displayName = "盘点单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = stocktakingLines(),
            .indexes = {
                {.name = "INDEX_PDD_MX_BATCH", .columns = {"ID", "YPBM", "SCPH"}},
                // A drug's movements, as the stock card and analyses read them.
                {.name = "PDD_MX_YPBM", .columns = {"YPBM"}},
            },
        },
        Table{
            .id = 2153,
            .name = "PDD_FB",
            .displayName = "盘点准备表",
            .kind = TableKind::Document,
            .columns = countSheetColumns(),
            .indexes = {
                {.name = "INDEX_PDD_FB_DRUG", .columns = {"CKBM", "YPBM"}},
            },
        },
        Table{
            .id = 2061,
            .name = "DBD_ZB",
            .displayName = "调拨单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "调拨单",
            .columns = transferHeader(),
            .indexes = {voucherNumberIndex("DBD_ZB")},
        },
        Table{
            .id = 2062,
            .name = "DBD_MX",
            .displayName = "调拨单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = transferLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "DBD_MX_YPBM", .columns = {"YPBM"}}},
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
            .id = 2091,
            .name = "BSD_ZB",
            .displayName = "报损单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "报损单",
            .columns = stockAdjustmentHeader(),
            .indexes = {voucherNumberIndex("BSD_ZB")},
        },
        Table{
            .id = 2092,
            .name = "BSD_MX",
            .displayName = "报损单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = stockAdjustmentLines() << varchar("BSYY", 100).sm("报损原因"),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "BSD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2101,
            .name = "BYD_ZB",
            .displayName = "报溢单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "报溢单",
            .columns = stockAdjustmentHeader(),
            .indexes = {voucherNumberIndex("BYD_ZB")},
        },
        Table{
            .id = 2102,
            .name = "BYD_MX",
            .displayName = "报溢单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = stockAdjustmentLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "BYD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2111,
            .name = "ORD_ZB",
            .displayName = "其它入库单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .billName = "其它入库单",
            .columns = loanHeader(),
        },
        Table{
            .id = 2112,
            .name = "ORD_MX",
            .displayName = "其它入库单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = loanLines(),
        },
        Table{
            .id = 2113,
            .name = "OCD_ZB",
            .displayName = "其它出库单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .billName = "其它出库单",
            .columns = loanHeader(),
        },
        Table{
            .id = 2114,
            .name = "OCD_MX",
            .displayName = "其它出库单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = loanLines(),
        },
        Table{
            .id = 2135,
            .name = "ASS_ZB",
            .displayName = "组装单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "组装单",
            .columns = assemblyHeader(),
            .indexes = {voucherNumberIndex("ASS_ZB")},
        },
        Table{
            .id = 2136,
            .name = "ASS_MX",
            .displayName = "组装单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = assemblyLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "ASS_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2171,
            .name = "TJD_ZB",
            .displayName = "调价单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .billName = "调价单",
            .columns = priceAdjustmentHeader(),
        },
        Table{
            .id = 2172,
            .name = "TJD_MX",
            .displayName = "调价单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = priceAdjustmentLines(),
        },
        Table{
            .id = 2175,
            .name = "TZD_ZB",
            .displayName = "库存成本差额调整单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "库存成本差额调整单",
            .columns = costAdjustmentHeader(),
            .indexes = {voucherNumberIndex("TZD_ZB")},
        },
        Table{
            .id = 2176,
            .name = "TZD_MX",
            .displayName = "库存成本差额调整单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = costAdjustmentLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "TZD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 1017,
            .name = "YP_SPLIT",
            .displayName = "药品拆零定义",
            .kind = TableKind::MasterData,
            .columns = {
                // One row per whole drug and loose drug.
                key(varchar("YPBM", 20)).sm("被拆零药品编码"),
                key(varchar("SPLIT_YPBM", 20)).sm("拆零药品编码"),
                varchar("YPMC", 50).sm("药品名称"),
                varchar("YPGG", 50).sm("规格"),
                varchar("JXMC", 10).sm("剂型"),
                varchar("CDMC", 50).sm("产地"),
                varchar("SCCJ", 50).sm("生产厂家"),
                varchar("JLDW", 10).sm("单位"),
                numeric("SPLIT_NUM", 12, 2).sm("数量"),
                numeric("CBBL", 12, 2).sm("分摊成本比例"),
            },
        },
        Table{
            .id = 2141,
            .name = "CLD_ZB",
            .displayName = "拆零单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "10",
            .billName = "拆零单",
            .columns = splitHeader(),
        },
        Table{
            .id = 2142,
            .name = "CLD_MX",
            .displayName = "拆零单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = splitLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "CLD_MX_YPBM", .columns = {"YPBM"}}},
        },
    };
}

} // namespace lumora::schema
