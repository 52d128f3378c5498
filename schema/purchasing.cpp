// Purchasing's tables: the receiving note, the purchase order, goods receipt and acceptance, the
// stock table and the supervision codes.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// Builds the table definitions for purchasing: document tables, the stock table, supervision codes
// and the rejection report. Small builders each return a flat list of columns, put together from
// shared column groups and from columns spelled out on the spot. The order, goods receipt and
// acceptance start from gspChainHeader and gspChainLines and append their own columns, while the
// receiving note and the purchase return are composed separately. purchasingTables calls the
// builders and wraps their lists in Table entries with ids, names, kinds and indexes. No state is
// kept between calls, so a change to a shared builder reaches the tables that use it the next time
// the list is built.
QList<Column> receivingNoteHeader()
{
    // The number is 16 wide here and 30 on the goods receipt and acceptance. Documents written
    // under this note's own number therefore have room for it; widening it here would also require
    // widening the purchase order, whose number is 16 as well.
    QList<Column> c{documentId(16), documentDate()};
    // The stream operator takes a single column or a whole list, and a list is spliced in flat, so
    // groups and single columns mix freely in one chain. Goods are bought here, so the terms and
    // amounts are payables (FKQX, FKQZ, 应付). The two references repeat the widths of the numbers
    // they hold: 16 for the purchase order in ID_DHD, 30 for the acceptance in ID_YSD.
    c << partnerColumns("供货商编码", "供货商名称") << departmentColumns() << personColumns("入库人")
      << settlementMethodColumns() << makerAndAuditor() << auditFlag() << voucherNumber()
      << figure("ZDZK", "整单折扣(%)")
      << integer("FKQX").sm("付款期限") << datetime("FKQZ").sm("付款期至")
      << varchar("PJLX", 1).sm("票据类型") << varchar("PJHM", 30).sm("票据号码")
      << headerTotals() << figure("ZZK", "总折扣额") << dueAmounts("应付") << settledAmounts("本次现付")
      << varchar("ID_DHD", 16).sm("采购订单号")
      << varchar("ID_YSD", 30).sm("采购验收单号")
      << varchar("YY", 1).sm("已引用")
      << summary() << remark();
    return c;
}

QList<Column> receivingNoteLines()
{
    QList<Column> c = lineKey();
    // UID ties a line to its scanned codes in JG_JGDTB, whose UID is also 10 wide; the two widths
    // have to change together or the values stop matching.
    c << lineDrugColumns() << batchColumns() << packUnitColumns() << lineFigures()
      << figure("ZKJE", "折扣额") << lineSalePrices() << lineStorageColumns()
      << varchar("YXFL", 10).sm("营销分类")
      << varchar("CB", 1).sm("成本核算方式") << varchar("JG", 1).sm("监管")
      << remark(50) << varchar("UID", 10).sm("监管码行标识");
    // The lines the label and price-tag pickers last ticked ("T"/"F").
    c << varchar("FLAG", 1).sm("选择");
    return c;
}

// Mirrors the receiving note with the money running the other way: the supplier now owes, so the
// term columns are SKQX and SKQZ and the captions passed to dueAmounts and settledAmounts say
// receivable and received. Code shared between the two documents cannot assume the same term
// column names. The return has no order or acceptance reference and no YY flag.
QList<Column> purchaseReturnHeader()
{
    QList<Column> c{documentId(30), documentDate()};
    c << partnerColumns("供货商编码", "供货商名称") << departmentColumns() << personColumns("退货人")
      << settlementMethodColumns() << makerAndAuditor() << voucherNumber()
      << figure("ZDZK", "整单折扣(%)")
      << integer("SKQX").sm("收款期限") << datetime("SKQZ").sm("收款期至")
      << varchar("PJLX", 1).sm("票据类型") << varchar("PJHM", 30).sm("票据号码")
      << headerTotals() << figure("ZZK", "总折扣额") << dueAmounts("应收") << settledAmounts("本次现收")
      << summary() << remark() << auditFlag();
    return c;
}

// Follows the receiving note's lines without the sale prices, marketing class, remark and picker
// flag, and adds reviewColumns. UID plays the same part as on the receiving note, linking the line
// to its supervision codes.
QList<Column> purchaseReturnLines()
{
    QList<Column> c = lineKey();
    c << lineDrugColumns() << batchColumns() << packUnitColumns() << lineFigures()
      << figure("ZKJE", "折扣额") << lineStorageColumns() << reviewColumns()
      << varchar("CB", 1).sm("成本核算方式") << varchar("JG", 1).sm("监管")
      << varchar("UID", 10).sm("监管码行标识");
    return c;
}

// The header columns the purchase order, goods receipt and acceptance share.
QList<Column> gspChainHeader(int idWidth, const char *person)
{
    // The caller supplies the number's width and the caption for the responsible person, which is
    // where the three headers first differ: 16 and 采购人 for the order, 30 and 收货人 for the receipt,
    // 30 and 验收人 for the acceptance.
    QList<Column> c{documentId(idWidth), documentDate()};
    // A column added to this chain appears in DHD_ZB, SHD_ZB and YSD_ZB at once. Anything that
    // belongs to one document goes in that document's own builder.
    c << partnerColumns("供货商编码", "供货商名称") << departmentColumns() << personColumns(person)
      << makerAndAuditor() << auditFlag() << headerTotals() << remark()
      << varchar("YY", 1).sm("已引用")
      // "T" on the documents a receiving note's audit writes under its own number; only those
      // are replaced or removed by it, never a genuine document that happens to share the number.
      << varchar("ZDSC", 1).sm("入库单自动生成");
    return c;
}

// The line columns the purchase order, goods receipt and acceptance share; the receipt and the
// acceptance also carry the batch.
QList<Column> gspChainLines(bool batches, int remarkWidth)
{
    QList<Column> c = lineKey();
    c << lineDrugColumns();
    // The condition governs one chained statement, so the three columns come or go together. An
    // order is placed before the goods have a batch, production date or expiry date, and passes
    // false.
    if (batches)
        c << varchar("SCPH", 20).sm("批号") << datetime("SCRQ").sm("生产日期") << datetime("YXQZ").sm("有效期至");
    // YXQX lies outside the condition because it is a shelf life in days rather than a date of a
    // particular batch. The order's lines therefore have YXQX but no YXQZ, while receipt and
    // acceptance lines have both.
    c << integer("YXQX").sm("有效期(天)") << packUnitColumns() << lineFigures() << lineSalePrices()
      << varchar("CB", 1).sm("成本核算方式") << remark(remarkWidth);
    return c;
}

QList<Column> purchaseOrderHeader()
{
    QList<Column> c = gspChainHeader(16, "采购人");
    // Voucher number, summary and settlement method are added here and not in the shared header
    // because, of the three chain documents, the order is the one with a settlement table, DHD_JS.
    // The voucher number is also what voucherNumberIndex is declared for on DHD_ZB. The advance,
    // settled and open amounts are spelled out as YJS, EJS and WJS instead of coming from
    // dueAmounts and settledAmounts.
    c << voucherNumber() << summary() << settlementMethodColumns()
      << varchar("DHDD", 50).sm("到货地点") << datetime("JHRQ").sm("交货日期")
      << varchar("LXR", 10).sm("联系人") << varchar("LXDH", 20).sm("联系电话")
      << varchar("HTH", 20).sm("合同编号")
      << figure("YJS", "预付") << figure("EJS", "已结算") << figure("WJS", "未结算")
      << varchar("ZZ", 1).sm("整单终止");
    return c;
}

QList<Column> purchaseOrderLines()
{
    // Passes false for the batch columns and asks for a remark of 250, against 50 on receipt and
    // acceptance lines. A remark copied from an order line to one of those can be too long for its
    // column.
    QList<Column> c = gspChainLines(false, 250);
    // YDSL and WDSL hold the arrived and the outstanding quantity side by side, so code that
    // changes one has to keep the other in step. For an order line of 100 with 30 arrived they
    // read 30 and 70. In KC_KCDTB the name YDSL means the reserved quantity instead, so the two
    // must not be mixed up in a join.
    c << figure("YDSL", "已到货数量") << figure("WDSL", "未到货数量") << figure("KCSL", "上游企业库存数量")
      << varchar("DWBM", 15).sm("进价最低供货商编码") << varchar("DWMC", 50).sm("进价最低供货商");
    return c;
}

QList<Column> goodsReceiptHeader()
{
    QList<Column> c = gspChainHeader(30, "收货人");
    // The checks on accompanying papers, transport and delivered drugs are stored as pairs: a
    // conclusion of up to 10 in the _JL column and an explanation of up to 50 in the _BZ column.
    // ID_DHD leads back to the order and has the width of its number.
    c << varchar("YSDW", 50).sm("运输单位") << varchar("YSGJ", 50).sm("运输工具")
      << varchar("FHDD", 50).sm("发货地点") << datetime("QYSJ").sm("起运时间") << datetime("DHSJ").sm("到货时间")
      << varchar("SHTX_JL", 10).sm("随货同行") << varchar("SHTX_BZ", 50).sm("随货同行说明")
      << varchar("YSGJ_JL", 10).sm("运输工具结论") << varchar("YSGJ_BZ", 50).sm("运输工具说明")
      << varchar("DHYP_JL", 10).sm("到货药品") << varchar("DHYP_BZ", 50).sm("到货药品说明")
      << varchar("ID_DHD", 16).sm("采购订单号");
    return c;
}

QList<Column> acceptanceHeader()
{
    QList<Column> c = gspChainHeader(30, "验收人");
    // An acceptance points back to both the order and the goods receipt. The widths differ, 16 and
    // 30, because they follow the numbers of those two documents.
    c << varchar("ID_DHD", 16).sm("采购订单号") << varchar("ID_SHD", 30).sm("采购收货单号");
    return c;
}

QList<Column> goodsReceiptLines()
{
    QList<Column> c = gspChainLines(true, 50);
    // Temperatures are recorded per line, while the matching departure and arrival times, QYSJ and
    // DHSJ, are on the header and apply to the whole delivery.
    c << figure("QYWD", "起运温度") << figure("DHWD", "到货温度");
    return c;
}

QList<Column> acceptanceLines()
{
    QList<Column> c = gspChainLines(true, 50);
    // HGSL is the accepted quantity of the line, whereas CY_SL and CY_HG describe just the sample
    // drawn from it: 5 inspected and 5 passed says nothing by itself about a line of 200. YSR2
    // names a second inspector; the first is the header's person. JYBGS is a short text about the
    // test report, whose pictures are stored apart in YSD_TP.
    c << datetime("DHRQ").sm("到货日期") << figure("HGSL", "验收合格数量")
      << figure("CY_SL", "抽样数量") << figure("CY_HG", "抽样合格数量")
      << varchar("CY_WG", 10).sm("抽样外观") << varchar("CY_BZ", 10).sm("抽样包装")
      << varchar("CY_BQ", 10).sm("抽样标签") << varchar("CY_SMS", 10).sm("抽样说明书")
      << varchar("CY_HGZ", 10).sm("合格证") << varchar("JYBGS", 10).sm("检验报告书")
      << varchar("ZLZK", 50).sm("质量状况") << varchar("YSJL", 10).sm("验收结论")
      << varchar("YSR2", 10).sm("验收人二")
      << varchar("YYFX", 50).sm("原因分析") << varchar("CLCS", 50).sm("处理措施");
    return c;
}

// Up to ten inspection-report pictures of one acceptance line (SN is the line's XH).
QList<Column> acceptancePictures()
{
    // Number and line together form the key, so an acceptance line has at most one row here and
    // its pictures lie side by side in that row.
    QList<Column> c{key(varchar("ID", 255)).sm("验收单号"), key(integer("SN")).sm("验收明细行号")};
    // Column names count from zero and captions from one: n = 0 gives PIC0 captioned 图片1, and n =
    // 9 gives PIC9 captioned 图片10. Code that builds the column name from a displayed picture
    // number has to subtract one.
    for (int n = 0; n < 10; ++n)
        c << image(QStringLiteral("PIC%1").arg(n)).sm(QStringLiteral("图片%1").arg(n + 1));
    return c;
}

// A drug rejection report with the three departments' signed opinions.
QList<Column> rejectionReport()
{
    // The key is an identity column, so the database assigns the report number, unlike the
    // documents above that use documentId.
    QList<Column> c{key(identity("ID")).sm("报告单号")};
    c << departmentColumns() << varchar("YPBM", 20).sm("药品编码") << varchar("YPMC", 50).sm("药品名称")
      << varchar("TYMC", 50).sm("通用名称") << varchar("YPGG", 50).sm("规格") << varchar("JXMC", 10).sm("剂型")
      << varchar("SCCJ", 50).sm("生产厂家") << varchar("PZWH", 100).sm("批准文号")
      << varchar("JLDW", 10).sm("单位") << varchar("GJQY", 100).sm("购进企业")
      << varchar("SCPH", 20).sm("批号") << datetime("YXQZ").sm("有效期至")
      << figure("SL", "拒收数量") << varchar("JSYY", 250).sm("拒收原因");
    // The position in this array decides the column suffix, so reordering the names would relabel
    // opinions already stored. A fourth department needs a new entry and a higher loop bound.
    const char *const steps[] = {"验收部门", "业务部门", "质管部门"};
    for (int n = 1; n <= 3; ++n) {
        // n runs from 1 to match the column suffixes, hence the n - 1 for the array. The names are
        // plain char literals, so the captions come out right only when the literals are compiled
        // as UTF-8.
        const QString step = QString::fromUtf8(steps[n - 1]);
        // Adds an opinion, a signature and a signing date per department; n = 2 gives YJ2, QZ2 and
        // RQ2, captioned for 业务部门. RQ1, the acceptance department's signing date, is named as
        // endDateColumn on GSP_YPJSBGD, so changing this naming pattern means changing that entry
        // too.
        c << varchar(QStringLiteral("YJ%1").arg(n), 250).sm(step + QStringLiteral("处理意见"))
          << varchar(QStringLiteral("QZ%1").arg(n), 20).sm(step + QStringLiteral("签字"))
          << datetime(QStringLiteral("RQ%1").arg(n)).sm(step + QStringLiteral("签字日期"));
    }
    c << varchar("CZY", 20).sm("操作员");
    return c;
}

} // namespace

QList<Table> purchasingTables()
{
    // Designated initializers must follow the order in which Table declares its members, and
    // members left out keep their defaults; isEnd, for example, is not set on the stock table.
    // Indexes refer to columns by name in plain strings, so the compiler does not notice when a
    // column renamed in a builder no longer matches. The entries are not sorted by id: 2011 comes
    // before 2001, and 2008 follows 2901, so look through the whole list before giving out a new
    // id.
    return {
        Table{
            .id = 2011,
            .name = "RKD_ZB",
            .displayName = "采购入库单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "11",
            .billName = "采购入库单",
            .columns = receivingNoteHeader(),
            // A partner's open items are listed by partner and audit state; the sales reports by
            // supplier read audited receipts of a period.
            .indexes = {voucherNumberIndex("RKD_ZB"), Index{.name = "RKD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}},
                        Index{.name = "RKD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2012,
            .name = "RKD_MX",
            .displayName = "采购入库单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = receivingNoteLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "RKD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2013,
            .name = "RKD_JS",
            .displayName = "采购入库单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = settlementRows(),
        },
        Table{
            .id = 2021,
            .name = "THD_ZB",
            .displayName = "采购退货单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "11",
            .billName = "采购退货单",
            .columns = purchaseReturnHeader(),
            // A partner's open items are listed by partner and audit state; the sales reports by
            // supplier read audited returns of a period.
            .indexes = {voucherNumberIndex("THD_ZB"), Index{.name = "THD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}},
                        Index{.name = "THD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2022,
            .name = "THD_MX",
            .displayName = "采购退货单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = purchaseReturnLines(),
            // A drug's movements, as the stock card and analyses read them.
            .indexes = {Index{.name = "THD_MX_YPBM", .columns = {"YPBM"}}},
        },
        Table{
            .id = 2023,
            .name = "THD_JS",
            .displayName = "采购退货单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = settlementRows(),
        },
        Table{
            .id = 2001,
            .name = "DHD_ZB",
            .displayName = "采购订货单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .upDownFlag = "11",
            .billName = "采购订货单",
            .columns = purchaseOrderHeader(),
            // A partner's open items are listed by partner and audit state; the order reports read
            // audited orders of a period.
            .indexes = {voucherNumberIndex("DHD_ZB"), Index{.name = "DHD_ZB_DWBM_SH", .columns = {"DWBM", "SH"}},
                        Index{.name = "DHD_ZB_SH_RQ", .columns = {"SH", "RQ"}}},
        },
        Table{
            .id = 2002,
            .name = "DHD_MX",
            .displayName = "采购订货单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = purchaseOrderLines(),
        },
        Table{
            .id = 2003,
            .name = "DHD_JS",
            .displayName = "采购订货单结算表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = settlementRows(),
        },
        Table{
            .id = 2004,
            .name = "SHD_ZB",
            .displayName = "采购收货单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .billName = "采购收货单",
            .columns = goodsReceiptHeader(),
        },
        Table{
            .id = 2005,
            .name = "SHD_MX",
            .displayName = "采购收货单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = goodsReceiptLines(),
        },
        Table{
            .id = 2006,
            .name = "YSD_ZB",
            .displayName = "采购验收单主表",
            .kind = TableKind::Document,
            .isEnd = true,
            .billName = "采购验收单",
            .columns = acceptanceHeader(),
        },
        Table{
            .id = 2007,
            .name = "YSD_MX",
            .displayName = "采购验收单明细表",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = acceptanceLines(),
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
                figure("KCSL", "库存数量"),
                figure("YDSL", "预订数量"),
                figure("JCSL", "借出数量"),
                figure("JRSL", "借入数量"),
                figure("KYSL", "可用数量"),
                figure("KCJE", "库存金额"),
                figure("CBJJ", "成本均价"),
                integer("ZT").sm("停售(1停售)"),
            },
            // The key (BMBM, CKBM, YPBM, SCPH) is the unique key postings insert-or-ignore on.
            .indexes = {
                // A drug's stock across a department's warehouses and batches.
                Index{.name = "KC_KCDTB_YPBM", .columns = {"YPBM", "BMBM"}},
                // The expiry alarm reads a range of expiry dates.
                Index{.name = "KC_KCDTB_YXQZ", .columns = {"YXQZ"}},
            },
        },
        Table{
            .id = 2901,
            .name = "JG_JGDTB",
            .displayName = "电子监管码",
            .kind = TableKind::Document,
            .isEnd = true,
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
                // A code is traced through every document that scanned it.
                Index{.name = "JG_JGDTB_CODE", .columns = {"CODE"}},
            },
        },
        Table{
            .id = 2008,
            .name = "YSD_TP",
            .displayName = "采购验收单检验报告图片",
            .kind = TableKind::Document,
            .isEnd = true,
            .columns = acceptancePictures(),
        },
        Table{
            .id = 5120,
            .name = "GSP_YPJSBGD",
            .displayName = "药品拒收报告单",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "RQ1",
            .columns = rejectionReport(),
        },
    };
}

} // namespace lumora::schema
