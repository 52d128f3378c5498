/*
 * Builds the catalogue of document kinds from compact caption strings, and the table that turns
 * stored flags into words. build() composes each kind's column text from a shared head and a few
 * templates, kind() parses it, and costed(), noDrug() or plain assignments then set whatever
 * departs from the defaults. The catalogue and the word list are each made once, on first use, and
 * never changed afterwards, so the lookups can hand out pointers into them. Those lookups ignore
 * case in table and field names and return null when nothing matches.
 */
#include "reports/finder/finder_kinds.h"

#include <QHash>

namespace lumora::reports {

namespace {

const QString kMoney = QStringLiteral("0.00");
// parse() gives these fields two decimals in whichever kind they occur. Quantities such as ZSL and
// points such as DXJF are not in the list and keep the shared layout's format.
const QStringList kMoneyFields{"ZJE", "ZSE", "ZHJ", "TJE", "YJS", "XJS", "EJS", "WJS", "ZZK", "ZCB", "ZML", "ZCE",
                               "JE",  "ZS",  "HJ",  "XJ1", "XJ2", "XJ3", "CSJE", "YYJE", "QXJE", "BBYE"};
const QStringList kSummed{"ZSL", "ZJE", "ZSE", "ZHJ", "TJE", "YJS", "XJS", "EJS", "WJS", "ZZK", "ZCB", "ZML", "ZS"};
// CSJE, QXJE and BBYE are formatted as money but not summed: opening, total and retained cash are
// balances, which do not add up across shifts.
const QStringList kShiftSummed{"XJ1", "XJ2", "XJ3", "YYJE"};
// ZCB and ZML are not in this list, so a kind that shows them has to name them in costColumns
// itself, as XSD_ZB does.
const QStringList kCostFields{"ZJE", "ZSE", "ZHJ", "TJE", "YJS", "XJS", "EJS", "WJS", "ZCE", "ZZK"};

// "RQ 单据日期;ID 单据编号;…": each column its field, a space and its caption.
QList<FinderColumn> parse(const char *text)
{
    QList<FinderColumn> columns;
    for (const QString &item : QString::fromUtf8(text).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        // Only the first space separates, so a caption may contain further ones. An item without a
        // space gives -1 here, and left() and mid() then both return the whole item as field and
        // caption.
        const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
        // For "RQ 单据日期" the space is at 2: left(2) is "RQ" and mid(3) is "单据日期".
        FinderColumn c{trimmed.left(space), trimmed.mid(space + 1), {}};
        // The SSSJ prefix covers SSSJ1 and SSSJ2. RQ matches neither test, so its format stays
        // empty unless build() sets one.
        if (kMoneyFields.contains(c.field))
            c.format = kMoney;
        else if (c.field == QLatin1String("YXQZ") || c.field.startsWith(QLatin1String("SSSJ")))
            c.format = QStringLiteral("yyyy/MM/dd");
        columns << c;
    }
    return columns;
}

const char *const kHead = "RQ 单据日期;ID 单据编号;SHMC 单据状态;";
// arg() fills only a % followed by a digit, so the "(%)" in the discount caption survives while %1
// takes the due date column.
const char *const kRkd =
    "BMMC 部门;DWMC 供货商;ZSL 总数量;ZJE 总金额;ZSE 总税额;ZHJ 总合计;TJE 调减额;YJS 应结算;XJS 本次现付;"
    "EJS 已结算;WJS 未结算;ZZK 总折扣;JSFSMC 结算方式;JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;"
    "ZDZK 整单折扣(%);%1;PJLXMC 票据类型;PJHM 票据号码;BZ 备注";
const char *const kStock = "BMMC 部门;CKMC 仓库;ZSL 总数量;ZJE 总金额;JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;BZ 备注";
// %1 stands directly before JLDW, so a text filled in must bring its own closing semicolon; an
// empty one simply leaves no column there.
const char *const kOneDrug = "BMMC 部门;CKMC 仓库;YPBM 药品编码;YPMC 药品名称;YPGG 规格;JXMC 剂型;SCCJ 生产厂家(产地);%1"
                             "JLDW 单位;SL 数量;JBRMC 经办人;ZDR 制单人;SHR 审核人;BZ 备注";
const char *const kLoan = "%1;BMMC 部门;CKMC 仓库;DWMC 往来单位;ZSL 总数量;ZJE 总金额;JBRMC 经办人;ZDR 制单人;SHR 审核人;BZ 备注";
const char *const kMoneyDoc = "BMMC 部门;DWMC 往来单位;ZJE %1;TJE 调减额;EJS 已结算;WJS 未结算;JSFSMC 结算方式;BJMC %2;"
                              "JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;BZ 备注";
const char *const kIncome = "BMMC 部门;DWMC 往来单位;ZJE 总金额;EJS 已结算;WJS 未结算;JSFSMC 结算方式;JBRMC 经办人;ZDR 制单人;"
                            "SHR 审核人;PZH 凭证号;BZ 备注";

// The result still holds the template's %1 and %2, and arg() must fill them before kind() parses
// the text, or the marker would become a column of its own.
QString head(const char *rest)
{
    return QString::fromUtf8(kHead) + QString::fromUtf8(rest);
}

FinderKind kind(const char *table, const QString &columns)
{
    FinderKind k;
    k.table = QString::fromLatin1(table);
    k.openerKey = k.table;
    // parse() reads through a raw pointer, so the bytes need a named owner that lives until it
    // returns.
    const QByteArray utf8 = columns.toUtf8();
    k.columns = parse(utf8.constData());
    return k;
}

// Collects the cost columns from those the kind really shows, in display order. YSD_ZB has ZSL,
// ZJE, ZSE and ZHJ, so its list becomes ZJE, ZSE, ZHJ and the quantity stays visible to everyone.
FinderKind costed(FinderKind k)
{
    for (const FinderColumn &c : std::as_const(k.columns))
        if (kCostFields.contains(c.field))
            k.costColumns << c.field;
    return k;
}

FinderKind noDrug(FinderKind k)
{
    k.drugLines = false;
    return k;
}

QList<FinderKind> build()
{
    QList<FinderKind> kinds;
    kinds << costed(kind("DHD_ZB", head("ZZMC 整单终止;BMMC 部门;DWMC 供货商;ZSL 总数量;ZJE 总金额;ZSE 总税额;ZHJ 总合计;"
                                        "YJS 预付款|应结算;EJS 预付款|已结算;WJS 预付款|未结算;JBRMC 采购人;DHDD 到货地点;"
                                        "LXR 联系人;LXDH 联系电话;HTH 合同号;ZDR 制单人;SHR 审核人;BZ 备注")));
    kinds << costed(kind("SHD_ZB", head("BMMC 部门;DWMC 供货商;YSDW 运输单位;YSGJ 运输工具;FHDD 发货地点;QYSJ 起运时间;"
                                        "DHSJ 到货时间;SHTX_JL 收货结论|随货同行;YSGJ_JL 收货结论|运输工具;"
                                        "DHYP_JL 收货结论|到货药品;ZSL 总数量;ZJE 总金额;ZSE 总税额;ZHJ 总合计;JBRMC 收货人;"
                                        "ZDR 制单人;SHR 审核人;BZ 备注")));
    kinds << costed(kind("YSD_ZB", head("BMMC 部门;DWMC 供货商;ZSL 总数量;ZJE 总金额;ZSE 总税额;ZHJ 总合计;JBRMC 验收人;"
                                        "ZDR 制单人;SHR 审核人;BZ 备注")));
    // Receipts and returns to the supplier share one template and differ in the due date: FKQZ for
    // money to pay, SKQZ for money to receive.
    kinds << costed(kind("RKD_ZB", head(kRkd).arg(QStringLiteral("FKQZ 付款期至"))));
    kinds << costed(kind("THD_ZB", head(kRkd).arg(QStringLiteral("SKQZ 收款期至"))));
    // Amounts on the customer side are selling prices, not cost, so this kind skips costed() and
    // hides nothing.
    kinds << kind("XDD_ZB", head("BMMC 部门;DWMC 客户;ZSL 总数量;ZJE 总金额;YJS 预收款|应结算;EJS 预收款|已结算;"
                                 "WJS 预收款|未结算;JBRMC 经办人;ZDR 制单人;SHR 审核人;BZ 备注"));
    FinderKind slip = kind("XSD_ZB", head("BMMC 部门;DWMC 客户;SFZH 身份证号;ZSL 总数量;ZJE 总金额;ZSE 总税额;ZHJ 总合计;"
                                          "TJE 调减额;YJS 应结算;XJS 本次现付;EJS 已结算;WJS 未结算;ZZK 总折扣;ZCB 总成本;"
                                          "ZML 总毛利;JSFSMC 结算方式;JBRMC 经办人;ZDR 制单人;SHR 审核人;QDR 签单人;"
                                          "PZH 凭证号;ZDZK 整单折扣(%);SKQZ 收款期至;PJLXMC 票据类型;PJHM 票据号码;"
                                          "JQH 机器号;BZ 备注"));
    // Set by hand instead of through costed(), which would hide the selling amounts and leave cost
    // and margin on show.
    slip.costColumns = QStringList{QStringLiteral("ZCB"), QStringLiteral("ZML")};
    kinds << slip;
    kinds << kind("XTD_ZB", head("BMMC 部门;DWMC 客户;ZSL 总数量;ZJE 总金额;ZSE 总税额;ZHJ 总合计;TJE 调减额;YJS 应结算;"
                                 "XJS 本次现付;EJS 已结算;WJS 未结算;ZZK 总折扣;JSFSMC 结算方式;JBRMC 经办人;ZDR 制单人;"
                                 "SHR 审核人;PZH 凭证号;ZDZK 整单折扣(%);FKQZ 付款期至;PJLXMC 票据类型;PJHM 票据号码;"
                                 "JQH 机器号;BZ 备注"));
    // Positions 6 and 7 are XSD_ZB and XTD_ZB, and column 0 is the RQ that head() puts first;
    // these two show the time as well. A kind inserted above them shifts the positions, and the
    // format would land on other kinds.
    for (FinderKind *k : {&kinds[6], &kinds[7]})
        k->columns[0].format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    FinderKind replenishment = costed(kind("BHD_ZB", head("BMMC 部门;ZSL 总数量;ZJE 总金额;JBRMC 经办人;ZDR 制单人;"
                                                          "SHR 审核人;ID_XDD 销售订货单号;BZ 备注")));
    replenishment.batchSkipped = true;
    kinds << replenishment;
    for (const char *table : {"BSD_ZB", "BYD_ZB", "PDD_ZB"})
        kinds << costed(kind(table, head(kStock)));
    FinderKind split = kind("CLD_ZB", head(kOneDrug).arg(QStringLiteral("SCPH 生产批号;YXQZ 有效期至;")));
    // The drug is a field of the header here, so its filter has to test the header and not a line
    // table.
    split.drugOnHeader = true;
    kinds << split;
    // The empty argument removes the batch number and expiry columns that CLD_ZB fills in at the
    // same place.
    FinderKind assembly = kind("ASS_ZB", head(kOneDrug).arg(QString()));
    assembly.drugOnHeader = true;
    kinds << assembly;
    kinds << kind("TZD_ZB", head("BMMC 部门;CKMC 仓库;ZJE 总金额;JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;BZ 备注"));
    kinds << kind("TJD_ZB", head("BMMC 部门;JBRMC 经办人;ZDR 制单人;SHR 审核人;BZ 备注"));
    kinds << kind("CXD_ZB", head("BMMC 部门;SSSJ1 起始日期;SSSJ2 终止日期;JBRMC 经办人;ZDR 制单人;SHR 审核人;BZ 备注"));
    kinds << kind("ORD_ZB", head(kLoan).arg(QStringLiteral("LXMC 入库类型")));
    kinds << kind("OCD_ZB", head(kLoan).arg(QStringLiteral("LXMC 出库类型")));
    kinds << noDrug(kind("FKD_ZB", head(kMoneyDoc).arg(QStringLiteral("实付金额"), QStringLiteral("预付款"))));
    kinds << noDrug(kind("SKD_ZB", head(kMoneyDoc).arg(QStringLiteral("实收金额"), QStringLiteral("预收款"))));
    kinds << noDrug(kind("HXD_ZB", head("LXMC 核销类型;BMMC 部门;DWMC 往来单位;ZJE 总金额;JBRMC 经办人;ZDR 制单人;"
                                        "SHR 审核人;PZH 凭证号;BZ 备注")));
    FinderKind recharge = noDrug(kind("CZD_ZB", head("BMMC 部门;DWMC 客户;JE 充值金额;ZS 赠送金额;HJ 合计;JSFSMC 结算方式;"
                                                     "JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;BZ 备注")));
    recharge.batchSkipped = true;
    kinds << recharge;
    kinds << noDrug(kind("SRD_ZB", head(kIncome)));
    kinds << noDrug(kind("ZCD_ZB", head(kIncome)));
    FinderKind transfer = noDrug(kind("ZZD_ZB", head("ZC_KMQC 付款帐户;ZR_KMQC 收款帐户;JE 金额;ZPH 支票号;BMMC 部门;"
                                                     "JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;BZ 备注")));
    transfer.batchSkipped = true;
    kinds << transfer;
    kinds << noDrug(kind("FSD_ZB", head("ZJE 总金额;JSFSMC 结算方式;BMMC 部门;JBRMC 经办人;ZDR 制单人;SHR 审核人;"
                                        "PZH 凭证号;BZ 备注")));
    kinds << noDrug(kind("TXD_ZB", head("KMQC 摊销帐户;ZJE 金额;BMMC 部门;JBRMC 经办人;ZDR 制单人;SHR 审核人;PZH 凭证号;"
                                        "BZ 备注")));
    kinds << noDrug(kind("DFD_ZB", head("BMMC 部门;DWMC 客户;DXJF 兑现积分;JBRMC 经办人;ZDR 制单人;SHR 审核人;BZ 备注")));
    // Built without head(), so this kind has neither RQ nor SHMC and its first column is ID. Code
    // that expects a date or a state in front must not assume it here.
    FinderKind shift = noDrug(kind("JBD_ZB", QStringLiteral(
                                                 "ID 单据编号;SJ 交班时间;BMMC 部门;JBR 交班人;GBR 接班人;"
                                                 "SL1 销售出库单|数量;XJ1 销售出库单|收现金;SL2 销售退货单|数量;"
                                                 "XJ2 销售退货单|退现金;SL3 会员充值单|数量;XJ3 会员充值单|充现金;"
                                                 "CSJE 初始现金;YYJE 营业现金;QXJE 现金合计;BBYE 留存现金;BZ 备注")));
    shift.batchSkipped = true;
    kinds << shift;
    FinderKind moving = costed(kind("DBD_ZB", head("QRMC 收货状态;YSMC 验收状态;DCBMMC 调出部门;DCCKMC 调出仓库;"
                                                   "DRBMMC 调入部门;DRCKMC 调入仓库;ZSL 总数量;ZJE 总金额;"
                                                   "ZCE 总调拨差额;JBRMC 经办人;ZDR 制单人;SHR 审核人;QRR 确认人;"
                                                   "PZH 凭证号;BZ 备注")));
    moving.twoDepartments = true;
    // ZCE is also among the cost fields costed() picked up, so the difference column depends on
    // two rights: the cost right and this one.
    moving.differenceNeedsRight = true;
    kinds << moving;
    return kinds;
}

// The pairs keep their order. `other` is the text for a value not listed, and an empty one leaves
// the cell blank.
FinderWord word(const char *field, const char *source, QList<std::pair<const char *, const char *>> values,
                const char *other)
{
    FinderWord w{QString::fromLatin1(field), QString::fromLatin1(source), {}, QString::fromUtf8(other)};
    for (const auto &[value, text] : values)
        w.values << std::pair{QString::fromLatin1(value), QString::fromUtf8(text)};
    return w;
}

struct WordEntry
{
    QStringList tables; // empty: every kind
    FinderWord word;
};

// LXMC stands three times with different meanings, for ORD_ZB, OCD_ZB and HXD_ZB, so the table has
// to take part in the lookup. FindFinderWord() returns the first match, which means entries for
// one field must not share a table.
const QList<WordEntry> &words()
{
    static const QList<WordEntry> list{
        {{}, word("SHMC", "SH", {{"T", "已审核"}}, "待审核")},
        {{"DHD_ZB"}, word("ZZMC", "ZZ", {{"T", "是"}}, "否")},
        {{"RKD_ZB", "THD_ZB", "XSD_ZB", "XTD_ZB"},
         word("PJLXMC", "PJLX", {{"0", "收据"}, {"1", "普通发票"}, {"2", "增值税发票"}}, "")},
        {{"DBD_ZB"}, word("QRMC", "QR", {{"T", "已收货"}}, "待收货")},
        {{"DBD_ZB"}, word("YSMC", "YS", {{"T", "已验收"}}, "待验收")},
        {{"ORD_ZB"}, word("LXMC", "LX", {{"0", "借入"}}, "还回")},
        {{"OCD_ZB"}, word("LXMC", "LX", {{"0", "借出"}}, "归还")},
        {{"FKD_ZB", "SKD_ZB"}, word("BJMC", "BJ", {{"T", "是"}}, "否")},
        {{"HXD_ZB"},
         word("LXMC", "LX",
              {{"0", "预收冲应收"}, {"1", "预付冲应付"}, {"2", "应收冲应付"}, {"3", "应收冲应收"}, {"4", "应付冲应付"}},
              "")},
    };
    return list;
}

} // namespace

// The empty table list of SHMC matches whatever table is asked for. PJLXMC is found for XSD_ZB but
// gives null for CZD_ZB, which is not in its list.
const FinderWord *FindFinderWord(const QString &table, const QString &field)
{
    for (const WordEntry &e : words())
        if (e.word.field.compare(field, Qt::CaseInsensitive) == 0
            && (e.tables.isEmpty() || e.tables.contains(table, Qt::CaseInsensitive)))
            return &e.word;
    return nullptr;
}

const QList<FinderKind> &FinderKinds()
{
    // Being const and static, the list never reallocates after build(), so pointers from
    // FindFinderKind() stay valid.
    static const QList<FinderKind> kinds = build();
    return kinds;
}

const FinderKind *FindFinderKind(const QString &table)
{
    for (const FinderKind &k : FinderKinds())
        if (k.table.compare(table, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

QList<FinderColumn> CommonFinderColumns()
{
    // SHMC is a word made from SH and not a stored column, so checking it against a header means
    // looking for SH.
    return parse("RQ 单据日期;ID 单据编号;SHMC 单据状态;BMMC 部门;DWMC 往来单位;ZSL 总数量;ZJE 总金额;JBRMC 经办人;"
                 "ZDR 制单人;SHR 审核人;BZ 备注");
}

QStringList FinderSumColumns(const QString &table)
{
    // The list is not narrowed to the kind: TJD_ZB, for one, shows none of these fields, so the
    // caller has to intersect it with the columns shown.
    return table.compare(QLatin1String("JBD_ZB"), Qt::CaseInsensitive) == 0 ? kShiftSummed : kSummed;
}

} // namespace lumora::reports
