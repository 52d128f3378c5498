/*
 * Turns a business document into accounting vouchers by interpreting a table of rules, one entry
 * per document kind. buildRules fills the table from small helper functions, and FindKindRule
 * picks the entry for a kind. BuildDocumentVouchers walks that entry's vouchers and lines, tests
 * each condition against the document's header, and takes amounts and accounts from the header,
 * the settlement rows or the detail rows. Account codes come from BusinessAccounts, which has to
 * be read first. DocumentRefusal then checks the finished vouchers for blank accounts and unequal
 * sides.
 */
#include "accounting/rules.h"

#include "core/figures/balances.h"

#include <QSet>

#include <cmath>

namespace lumora::accounting {

// Only the names listed here are looked up by BusinessAccounts::read, so an account name newly
// used in a rule has to be added here as well.
const QStringList kBusinessAccountNames{
    "应收账款", "应付账款", "预收账款", "预付账款", "其它应付款", "组装费用", "主营业务收入",
    "商品销售收入", "商品调拨收入", "主营业务成本", "库存商品", "待处理财产损溢", "待处理流动资产损溢", "应交税金",
    "增值税", "进项税额", "销项税额", "财务费用", "现金折扣", "原材料", "生产成本",
};

BusinessAccounts BusinessAccounts::read(db::Connection &connection)
{
    QHash<QString, QString> codes;
    for (const QString &name : kBusinessAccountNames)
        codes.insert(name, core::AccountCodeByName(connection, name));
    return BusinessAccounts(std::move(codes));
}

namespace {

const char *const kStock = "库存商品";
const char *const kTax = "应交税金";
const char *const kVat = "增值税";

// ---- The table's vocabulary

Amount col(const char *column) { return {column}; }
// The amount is the first column less the second: YJS 110 and XJS 50 give 60.
Amount diff(const char *plus, const char *minus) { return {plus, minus}; }
// Turns a shortage into a positive credit. In PDD a ZJE of -30 passes notPositive, so the stock is
// credited 30 and the pending loss debited 30, while the two lines for a surplus are skipped.
Amount negated(const char *column) { return {column, nullptr, true}; }

Condition always() { return {}; }
Condition nonZero(Amount value) { return {.test = Test::NonZero, .value = value}; }
Condition positive(const char *column) { return {.test = Test::Positive, .value = col(column)}; }
Condition notPositive(const char *column) { return {.test = Test::NotPositive, .value = col(column)}; }
Condition flag(const char *column) { return {.test = Test::Flag, .column = column}; }
Condition notFlagNonZero(const char *flagColumn, const char *column)
{
    return {.test = Test::NotFlagNonZero, .value = col(column), .column = flagColumn};
}
Condition equals(const char *column, int number) { return {.test = Test::Equals, .column = column, .number = number}; }

LineRule partner(Condition when, Side side, const char *account, Amount amount)
{
    return {.when = when, .side = side, .form = LineForm::Partner, .account = account, .amount = amount};
}
// An `order` above 0 fixes the line's number in the voucher; 0 leaves it to the running count in
// BuildDocumentVouchers.
LineRule department(Condition when, Side side, Amount amount, DepartmentOf of = DepartmentOf::Header, int order = 0)
{
    return {.when = when, .side = side, .form = LineForm::Department, .account = kStock, .amount = amount,
            .department = of, .order = order};
}
LineRule warehouse(Condition when, Side side, Amount amount)
{
    return {.when = when, .side = side, .form = LineForm::Warehouse, .account = kStock, .amount = amount};
}
LineRule fixed(Condition when, Side side, const char *account, Amount amount)
{
    return {.when = when, .side = side, .form = LineForm::Fixed, .account = account, .amount = amount};
}
LineRule twoLevel(Condition when, Side side, const char *account, const char *second, const char *text, Amount amount,
                  int order = 0)
{
    return {.when = when, .side = side, .form = LineForm::TwoLevel, .account = account, .second = second,
            .text = text, .amount = amount, .order = order};
}
// The third-level name travels in `second`, because the first two levels are the same for every
// VAT line and the builder supplies them itself.
LineRule vat(Condition when, Side side, const char *third, Amount amount)
{
    return {.when = when, .side = side, .form = LineForm::Vat, .account = kTax, .second = third, .amount = amount};
}
LineRule settlement(Condition when, Side side)
{
    return {.when = when, .side = side, .form = LineForm::Settlement};
}
// The prefix is put before the five account column names, so one header can carry two accounts, as
// ZZD does with ZR_ and ZC_. No condition is set, so the rule's default applies.
LineRule headerAccount(Side side, const char *prefix, Amount amount)
{
    return {.side = side, .form = LineForm::HeaderAccount, .amount = amount, .prefix = prefix};
}
LineRule lineAccounts(Side side)
{
    return {.side = side, .form = LineForm::LineAccounts};
}
LineRule departmentGroups(Side side)
{
    return {.side = side, .form = LineForm::DepartmentGroups, .account = kStock};
}

LineRule discount(Condition when, Side side, const char *column)
{
    return twoLevel(when, side, "财务费用", "现金折扣", "财务费用 - 现金折扣", col(column));
}
LineRule salesRevenue(Condition when, Side side, const char *column)
{
    return twoLevel(when, side, "主营业务收入", "商品销售收入", "主营业务收入 - 商品销售收入", col(column));
}
LineRule pendingLoss(Condition when, Side side, Amount amount)
{
    return twoLevel(when, side, "待处理财产损溢", "待处理流动资产损溢", "待处理财产损溢 - 待处理流动资产损溢", amount);
}

const Side D = Side::Debit;
const Side C = Side::Credit;

const QStringList kPartnerColumns{"DWBM", "DWMC"};
const QStringList kTradeColumns{"DWBM", "DWMC", "BMMC", "ZJE", "ZSE", "YJS", "XJS", "TJE"};

// Fills in what the kinds share: the header table is the code plus _ZB, and the department is
// taken from BMBM unless the caller changes it afterwards. `columns` has to name the other header
// columns the kind's rules read, since a column missing from the header map gives 0 or empty text
// without an error.
KindRule kind(const char *code, const char *word, QStringList columns, QList<VoucherRule> vouchers)
{
    KindRule k;
    k.kind = QString::fromLatin1(code);
    k.word = QString::fromUtf8(word);
    k.header = k.kind + QStringLiteral("_ZB");
    k.departmentColumn = QStringLiteral("BMBM");
    k.columns = std::move(columns);
    k.vouchers = std::move(vouchers);
    return k;
}
// The settlement table's name is built from k.kind, so this has to wrap a rule that kind() has
// already filled. The same goes for withLines.
KindRule withSettlement(KindRule k)
{
    k.settlement = k.kind + QStringLiteral("_JS");
    return k;
}
KindRule withLines(KindRule k, const char *amount)
{
    k.lines = k.kind + QStringLiteral("_MX");
    k.lineAmount = QString::fromLatin1(amount);
    return k;
}
VoucherRule one(QList<LineRule> lines) { return {.lines = std::move(lines)}; }
VoucherRule revenue(QList<LineRule> lines) { return {.suffix = "-1", .lines = std::move(lines)}; }
// A document whose ZCB is 0 gets no cost voucher at all, only its revenue voucher.
VoucherRule cost(QList<LineRule> lines) { return {.suffix = "-2", .when = nonZero(col("ZCB")), .lines = std::move(lines)}; }

QList<KindRule> buildRules()
{
    QList<KindRule> r;
    // Both differences take off XJS, the part the settlement lines carry, so the partner line
    // holds only the rest. With YJS 110 and XJS 110, `due` is 0 and the nonZero test drops the
    // partner line.
    const Amount due = diff("YJS", "XJS");
    const Amount open = diff("ZJE", "XJS");

    // Purchase and sales.
    r << withSettlement(kind("DHD", "收", kPartnerColumns + QStringList{"YJS"},
                             {one({partner(always(), D, "预付账款", col("YJS")), settlement(always(), C)})}));
    // With ZJE 100, ZSE 13, TJE 3, YJS 110 and XJS 50, the debits are 100 + 13 and the credits 60
    // + 50 + 3, both 113. It balances only when YJS is ZJE + ZSE - TJE and the settlement rows add
    // up to XJS.
    r << withSettlement(kind("RKD", "记帐", kTradeColumns,
                             {one({department(nonZero(col("ZJE")), D, col("ZJE")),
                                   vat(nonZero(col("ZSE")), D, "进项税额", col("ZSE")),
                                   partner(nonZero(due), C, "应付账款", due), settlement(nonZero(col("XJS")), C),
                                   discount(nonZero(col("TJE")), C, "TJE")})}));
    r << withSettlement(kind("THD", "记帐", kTradeColumns,
                             {one({partner(nonZero(due), D, "应收账款", due), settlement(nonZero(col("XJS")), D),
                                   discount(nonZero(col("TJE")), D, "TJE"), department(nonZero(col("ZJE")), C, col("ZJE")),
                                   vat(nonZero(col("ZSE")), C, "进项税额", col("ZSE"))})}));
    r << withSettlement(kind("XDD", "收", kPartnerColumns + QStringList{"YJS"},
                             {one({settlement(always(), D), partner(always(), C, "预收账款", col("YJS"))})}));
    // Two vouchers, each balanced by itself: the first sets the partner, settlement and discount
    // against revenue and tax, the second moves ZCB from stock to cost. XTD below swaps the sides
    // of both.
    r << withSettlement(kind("XSD", "记帐", kTradeColumns + QStringList{"ZCB"},
                             {revenue({partner(nonZero(due), D, "应收账款", due), settlement(nonZero(col("XJS")), D),
                                       discount(nonZero(col("TJE")), D, "TJE"), salesRevenue(nonZero(col("ZJE")), C, "ZJE"),
                                       vat(nonZero(col("ZSE")), C, "销项税额", col("ZSE"))}),
                              cost({fixed(always(), D, "主营业务成本", col("ZCB")), department(always(), C, col("ZCB"))})}));
    r << withSettlement(kind("XTD", "记帐", kTradeColumns + QStringList{"ZCB"},
                             {revenue({salesRevenue(nonZero(col("ZJE")), D, "ZJE"),
                                       vat(nonZero(col("ZSE")), D, "销项税额", col("ZSE")),
                                       partner(nonZero(due), C, "应付账款", due), settlement(nonZero(col("XJS")), C),
                                       discount(nonZero(col("TJE")), C, "TJE")}),
                              cost({department(always(), D, col("ZCB")), fixed(always(), C, "主营业务成本", col("ZCB"))})}));
    // The sales slip of another program, without its tax.
    r << withSettlement(kind("WXD", "记帐", QStringList{"DWBM", "DWMC", "BMMC", "YJS", "XJS", "TJE", "ZJE", "ZCB"},
                             {revenue({partner(nonZero(due), D, "应收账款", due), settlement(nonZero(col("XJS")), D),
                                       discount(nonZero(col("TJE")), D, "TJE"), salesRevenue(nonZero(col("ZJE")), C, "ZJE")}),
                              cost({fixed(always(), D, "主营业务成本", col("ZCB")), department(always(), C, col("ZCB"))})}));
    KindRule use = kind("LYD", "记帐", {"CKBM", "CKMC", "ZJE"},
                        {one({fixed(nonZero(col("ZJE")), D, "主营业务成本", col("ZJE")),
                              warehouse(nonZero(col("ZJE")), C, col("ZJE"))})});
    // These lines belong to a warehouse, so no header column supplies a department and the lines'
    // department stays empty. The same holds for TKD below.
    use.departmentColumn.clear();
    r << use;
    KindRule back = kind("TKD", "记帐", {"CKBM", "CKMC", "ZJE"},
                         {one({warehouse(nonZero(col("ZJE")), D, col("ZJE")),
                               fixed(nonZero(col("ZJE")), C, "主营业务成本", col("ZJE"))})});
    back.departmentColumn.clear();
    r << back;

    // Inventory. The transfer's lines carry the sending department; it is posted once received.
    KindRule transfer = kind("DBD", "记帐", {"ZJE", "ZCB", "ZCE", "DRBMBM", "DRBMMC", "DCBMMC"},
                             {one({department(nonZero(col("ZJE")), D, col("ZJE"), DepartmentOf::Receiving),
                                   department(nonZero(col("ZCB")), C, col("ZCB"), DepartmentOf::Sending),
                                   twoLevel(nonZero(col("ZCE")), C, "主营业务收入", "商品调拨收入",
                                            "主营业务收入 - 商品调拨收入", col("ZCE"))})});
    // The revenue line names no department of its own and so falls to the sending one. With ZJE
    // 120, ZCB 100 and ZCE 20, the receiving stock is debited 120, the sending stock credited 100
    // and the revenue 20.
    transfer.departmentColumn = QStringLiteral("DCBMBM");
    transfer.extra = ExtraCondition::Confirmed;
    r << transfer;
    r << kind("BSD", "记帐", {"BMMC", "ZJE"},
              {one({pendingLoss(always(), D, col("ZJE")), department(always(), C, col("ZJE"))})});
    r << kind("BYD", "记帐", {"BMMC", "ZJE"},
              {one({department(always(), D, col("ZJE")), pendingLoss(always(), C, col("ZJE"))})});
    r << kind("LLD", "记帐", {"ZJE"},
              {one({fixed(always(), D, "生产成本", col("ZJE")), fixed(always(), C, "原材料", col("ZJE"))})});
    // A surplus debits the stock, a shortage (or nothing) credits it.
    r << kind("PDD", "记帐", {"BMMC", "ZJE"},
              {one({department(positive("ZJE"), D, col("ZJE")), department(notPositive("ZJE"), C, negated("ZJE")),
                    pendingLoss(positive("ZJE"), C, col("ZJE")), pendingLoss(notPositive("ZJE"), D, negated("ZJE"))})});
    r << kind("TZD", "记帐", {"BMMC", "ZJE"},
              {one({fixed(always(), D, "主营业务成本", col("ZJE")), department(always(), C, col("ZJE"))})});
    // The assembly numbers its debit 2 and its credit 1.
    r << kind("ASS", "记帐", {"BMMC", "FY"},
              {one({department(always(), D, col("FY"), DepartmentOf::Header, 2),
                    twoLevel(always(), C, "其它应付款", "组装费用", "其它应付款－组装费用", col("FY"), 1)})});

    // Money.
    const QStringList receiptColumns = kPartnerColumns + QStringList{"BJ", "ZJE", "TJE", "YSE", "YFE"};
    // BJ chooses between two ways of crediting the partner: when set, the whole ZJE goes to one
    // account; otherwise YSE and YFE are credited separately, each only if it is not 0. The
    // settlement and discount debits are the same either way. FKD mirrors this with the sides
    // swapped.
    r << withSettlement(kind("SKD", "收", receiptColumns,
                             {one({settlement(always(), D), discount(nonZero(col("TJE")), D, "TJE"),
                                   partner(flag("BJ"), C, "预收账款", col("ZJE")),
                                   partner(notFlagNonZero("BJ", "YSE"), C, "应收账款", col("YSE")),
                                   partner(notFlagNonZero("BJ", "YFE"), C, "预付账款", col("YFE"))})}));
    r << withSettlement(kind("FKD", "付", receiptColumns,
                             {one({partner(flag("BJ"), D, "预付账款", col("ZJE")),
                                   partner(notFlagNonZero("BJ", "YFE"), D, "应付账款", col("YFE")),
                                   partner(notFlagNonZero("BJ", "YSE"), D, "预收账款", col("YSE")),
                                   settlement(always(), C), discount(nonZero(col("TJE")), C, "TJE")})}));
    // LX selects one debit and credit pair, both for the same partner and the same ZJE, so the
    // voucher balances whatever the amount. For LX 1 and 2 the credit is written first, which
    // gives it line number 1. A value other than 0, 1 or 2 matches no line.
    KindRule writeOff = kind("HXD", "转", kPartnerColumns + QStringList{"ZJE", "LX"},
                             {one({partner(equals("LX", 0), D, "预收账款", col("ZJE")),
                                   partner(equals("LX", 0), C, "应收账款", col("ZJE")),
                                   partner(equals("LX", 1), C, "预付账款", col("ZJE")),
                                   partner(equals("LX", 1), D, "应付账款", col("ZJE")),
                                   partner(equals("LX", 2), C, "应收账款", col("ZJE")),
                                   partner(equals("LX", 2), D, "应付账款", col("ZJE"))})});
    writeOff.extra = ExtraCondition::WriteOffKind;
    r << writeOff;
    r << withSettlement(kind("CZD", "收", kPartnerColumns + QStringList{"ZS", "HJ"},
                             {one({settlement(always(), D), discount(nonZero(col("ZS")), D, "ZS"),
                                   partner(always(), C, "预收账款", col("HJ"))})}));
    // The detail rows supply the credit accounts and their JE amounts. With ZJE 500 and XJS 200,
    // the partner is debited 300 and the settlement rows 200, so the rows' JE has to add up to
    // 500.
    r << withLines(withSettlement(kind("SRD", "收", kPartnerColumns + QStringList{"ZJE", "XJS"},
                                       {one({partner(nonZero(open), D, "应收账款", open),
                                             settlement(nonZero(col("XJS")), D), lineAccounts(C)})})),
                   "JE");
    r << withLines(withSettlement(kind("ZCD", "付", kPartnerColumns + QStringList{"ZJE", "XJS"},
                                       {one({lineAccounts(D), partner(nonZero(open), C, "应付账款", open),
                                             settlement(nonZero(col("XJS")), C)})})),
                   "JE");
    // Gives JE and ten account columns, ZR_KM1BM to ZC_KMQC. The five endings have to stay the
    // same as those copiedAccount reads.
    QStringList transferColumns{"JE"};
    for (const char *prefix : {"ZR_", "ZC_"})
        for (const char *c : {"KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"})
            transferColumns << QString::fromLatin1(prefix) + QString::fromLatin1(c);
    r << kind("ZZD", "转", transferColumns, {one({headerAccount(D, "ZR_", col("JE")), headerAccount(C, "ZC_", col("JE"))})});
    // Without header columns, both sides come from rows: the debits from DTX in the detail rows,
    // the credits from JSJE in the settlement rows. These two sums have to agree.
    r << withLines(withSettlement(kind("FSD", "付", {}, {one({lineAccounts(D), settlement(always(), C)})})), "DTX");
    r << withLines(kind("TXD", "记帐", {"ZJE", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"},
                        {one({headerAccount(D, "", col("ZJE")), lineAccounts(C)})}),
                   "XTX");

    // The partner documents no form writes.
    const QStringList partnerDocument = kPartnerColumns + QStringList{"ZJE", "XJS"};
    // Stock is credited once for each detail row, under that row's own department and not the
    // header's.
    r << withLines(withSettlement(kind("GBD", "收", partnerDocument,
                                       {one({partner(nonZero(open), D, "应收账款", open),
                                             settlement(nonZero(col("XJS")), D), departmentGroups(C)})})),
                   "JE");
    r << withSettlement(kind("GFD", "收", partnerDocument,
                             {one({partner(nonZero(open), D, "应收账款", open), settlement(nonZero(col("XJS")), D),
                                   salesRevenue(always(), C, "ZJE")})}));
    for (const char *code : {"KBD", "KFD"})
        r << withSettlement(kind(code, "付", partnerDocument,
                                 {one({salesRevenue(always(), D, "ZJE"), partner(nonZero(open), C, "应收账款", open),
                                       settlement(nonZero(col("XJS")), C)})}));
    return r;
}

// ---- Reading a document

double number(const QVariantMap &row, const char *column)
{
    // A null column name counts as 0, which lets evaluate treat a single column as a difference
    // with nothing taken off. A database null or a missing key also gives 0.
    return column ? row.value(QString::fromLatin1(column)).toDouble() : 0.0;
}

QString text(const QVariantMap &row, const QString &column)
{
    return row.value(column).toString();
}

double evaluate(const Amount &a, const QVariantMap &row)
{
    const double v = number(row, a.plus) - number(row, a.minus);
    return a.negate ? -v : v;
}

bool flagSet(const QVariantMap &row, const char *column)
{
    const QString v = text(row, QString::fromLatin1(column));
    return v.startsWith(QLatin1Char('T'), Qt::CaseInsensitive);
}

bool holds(const Condition &c, const QVariantMap &row)
{
    switch (c.test) {
    case Test::Always: return true;
    case Test::NonZero: return evaluate(c.value, row) != 0;
    case Test::Positive: return evaluate(c.value, row) > 0;
    case Test::NotPositive: return evaluate(c.value, row) <= 0;
    case Test::Flag: return flagSet(row, c.column);
    case Test::NotFlagNonZero: return !flagSet(row, c.column) && evaluate(c.value, row) != 0;
    // The stored text is compared as a number, so " 1" equals 1; empty or non-numeric text counts
    // as 0.
    case Test::Equals: return text(row, QString::fromLatin1(c.column)).trimmed().toInt() == c.number;
    }
    return false;
}

QString name(const char *text) { return QString::fromUtf8(text); }

// Sets one side and leaves the other at its default. A negative amount stays negative on the side
// its rule names; it is not moved across.
void place(VoucherLine &line, Side side, double amount)
{
    if (side == Side::Debit)
        line.debit = amount;
    else
        line.credit = amount;
}

// Takes an account already chosen in the document instead of looking one up by name. The prefix is
// empty for settlement and detail rows and for the TXD header.
VoucherLine copiedAccount(const QVariantMap &row, const QString &prefix)
{
    VoucherLine l;
    l.level1 = text(row, prefix + QStringLiteral("KM1BM"));
    l.level2 = text(row, prefix + QStringLiteral("KM2BM"));
    l.level3 = text(row, prefix + QStringLiteral("KM3BM"));
    l.account = text(row, prefix + QStringLiteral("KMBM"));
    l.accountName = text(row, prefix + QStringLiteral("KMQC"));
    return l;
}

// The account is the stock code with the department code appended: stock 1405 and department 02
// give 140502, under level 1 1405. If the stock code were empty, the bare 02 would remain, which
// the blank test in DocumentRefusal does not catch; that is why requiredAccounts reports the stock
// name.
VoucherLine departmentLine(const BusinessAccounts &accounts, const QString &code, const QString &departmentName)
{
    VoucherLine l;
    const QString stock = accounts.code(name(kStock));
    l.level1 = stock;
    l.level2 = l.account = stock + code;
    l.accountName = QStringLiteral("库存商品 - %1(%2)").arg(departmentName, code);
    l.department = code;
    return l;
}

} // namespace

// Collects names, not codes, without repeats and in the order the rules first use them. Conditions
// are ignored, so a kind that can have a discount needs its discount accounts even for a document
// without one. The third VAT level is left out because the builder can do without it, and the
// forms that copy accounts from the document need no name.
QStringList KindRule::requiredAccounts() const
{
    QStringList names;
    auto add = [&](const char *n) {
        if (n && !names.contains(name(n)))
            names << name(n);
    };
    for (const VoucherRule &v : vouchers)
        for (const LineRule &l : v.lines) {
            switch (l.form) {
            case LineForm::Vat:
                add(kTax);
                add(kVat);
                break;
            case LineForm::TwoLevel:
                add(l.account);
                add(l.second);
                break;
            case LineForm::Partner:
            case LineForm::Department:
            case LineForm::Warehouse:
            case LineForm::Fixed:
            case LineForm::DepartmentGroups:
                add(l.account);
                break;
            case LineForm::Settlement:
            case LineForm::HeaderAccount:
            case LineForm::LineAccounts:
                break;
            }
        }
    return names;
}

const QList<KindRule> &KindRules()
{
    // Built on the first call, which C++ makes safe between threads, and constant from then on.
    // The pointers FindKindRule returns therefore stay valid until the program ends.
    static const QList<KindRule> rules = buildRules();
    return rules;
}

// The comparison is exact, so "xsd" does not find XSD; an unknown kind gives null, which callers
// have to test for.
const KindRule *FindKindRule(const QString &kind)
{
    for (const KindRule &r : KindRules())
        if (r.kind == kind)
            return &r;
    return nullptr;
}

// Works only on the maps and codes passed in and writes nothing to the database. Vouchers come out
// in table order, and one whose own condition fails is left out. One whose condition holds is
// returned even if none of its lines applied.
QList<Voucher> BuildDocumentVouchers(const KindRule &rule, const BusinessAccounts &accounts,
                                     const SourceDocument &source, const QString &number, const VoucherStamp &stamp)
{
    const QVariantMap &h = source.header;
    const QString summary = text(h, QStringLiteral("ZY"));
    const QString ownDepartment = rule.departmentColumn.isEmpty() ? QString() : text(h, rule.departmentColumn);

    QList<Voucher> out;
    for (const VoucherRule &vr : rule.vouchers) {
        if (!holds(vr.when, h))
            continue;
        Voucher v;
        // The suffix keeps the ids of a document's vouchers apart while voucherNumber stays common
        // to them: number 57 gives an XSD the ids 57-1 and 57-2, both with voucher number 57.
        v.header.id = number + QString::fromLatin1(vr.suffix);
        v.header.date = stamp.makeDate;
        v.header.word = rule.word;
        v.header.attachments = 1;
        // The voucher is created already audited, with the same operator as maker and auditor.
        v.header.maker = v.header.auditor = stamp.operatorName;
        v.header.audited = true;
        v.header.origin = rule.kind;
        v.header.originName = stamp.kindName;
        v.header.sourceNumber = text(h, QStringLiteral("ID"));
        v.header.voucherNumber = number;

        int counter = 0;
        auto append = [&](VoucherLine line, Side side, double amount, int order) {
            // The count moves on even when the number is fixed, and a skipped rule never gets
            // here, so automatic numbers run 1, 2, 3 without gaps. In ASS the debit is appended
            // first with number 2 and the credit second with number 1; the list keeps the table's
            // order and only the numbers differ.
            line.order = order > 0 ? order : counter + 1;
            ++counter;
            line.summary = summary;
            // A department set by the line itself wins, as on the receiving line of a transfer;
            // the others take the header's.
            if (line.department.isEmpty())
                line.department = ownDepartment;
            place(line, side, amount);
            v.lines << line;
        };

        for (const LineRule &lr : vr.lines) {
            if (!holds(lr.when, h))
                continue;
            // Settlement, LineAccounts and DepartmentGroups do not use this value, since their
            // amounts come from each row.
            const double amount = evaluate(lr.amount, h);
            VoucherLine line;
            switch (lr.form) {
            case LineForm::Partner: {
                const QString code = accounts.code(name(lr.account));
                const QString partnerCode = text(h, QStringLiteral("DWBM"));
                line.level1 = code;
                line.level2 = line.account = code + partnerCode;
                // All three values go into one arg call, which fills the places in a single pass,
                // so a partner name that contains %3 is not filled in again. The name holds the
                // partner code in brackets, the account holds it as a suffix.
                line.accountName =
                    QStringLiteral("%1 - %2(%3)").arg(name(lr.account), text(h, QStringLiteral("DWMC")), partnerCode);
                line.partner = partnerCode;
                append(line, lr.side, amount, lr.order);
                break;
            }
            case LineForm::Department: {
                QString code, departmentName;
                switch (lr.department) {
                case DepartmentOf::Header:
                    code = text(h, QStringLiteral("BMBM"));
                    departmentName = text(h, QStringLiteral("BMMC"));
                    break;
                case DepartmentOf::Receiving:
                    code = text(h, QStringLiteral("DRBMBM"));
                    departmentName = text(h, QStringLiteral("DRBMMC"));
                    break;
                case DepartmentOf::Sending:
                    code = text(h, QStringLiteral("DCBMBM"));
                    departmentName = text(h, QStringLiteral("DCBMMC"));
                    break;
                }
                append(departmentLine(accounts, code, departmentName), lr.side, amount, lr.order);
                break;
            }
            case LineForm::Warehouse: {
                const QString stock = accounts.code(name(kStock));
                const QString code = text(h, QStringLiteral("CKBM"));
                line.level1 = stock;
                line.level2 = line.account = stock + code;
                line.accountName = QStringLiteral("库存商品 - %1(%2)").arg(text(h, QStringLiteral("CKMC")), code);
                line.warehouse = code;
                append(line, lr.side, amount, lr.order);
                break;
            }
            case LineForm::Fixed:
                line.level1 = line.account = accounts.code(name(lr.account));
                line.accountName = name(lr.account);
                append(line, lr.side, amount, lr.order);
                break;
            case LineForm::TwoLevel:
                line.level1 = accounts.code(name(lr.account));
                line.level2 = line.account = accounts.code(name(lr.second));
                line.accountName = name(lr.text);
                append(line, lr.side, amount, lr.order);
                break;
            case LineForm::Vat: {
                const QString third = accounts.code(name(lr.second));
                line.level1 = accounts.code(name(kTax));
                line.level2 = accounts.code(name(kVat));
                line.level3 = third;
                // With no code for the third level, the line is posted to the VAT account itself
                // and its name stops at the second level, so that code and name describe the same
                // account.
                line.account = third.isEmpty() ? line.level2 : third;
                line.accountName = third.isEmpty() ? QStringLiteral("应交税金 - 增值税")
                                                   : QStringLiteral("应交税金 - 增值税 - ") + name(lr.second);
                append(line, lr.side, amount, lr.order);
                break;
            }
            case LineForm::Settlement:
                // Gives a line for each payment row and none if there are no rows. The header's
                // XJS is not compared here; if it differs from the sum of JSJE, the partner line
                // is off by that much and DocumentRefusal reports the imbalance. The order passed
                // is 0 because one fixed number could not serve several rows.
                for (const QVariantMap &row : source.settlement)
                    append(copiedAccount(row, QString()), lr.side, row.value(QStringLiteral("JSJE")).toDouble(), 0);
                break;
            case LineForm::HeaderAccount:
                append(copiedAccount(h, QString::fromLatin1(lr.prefix)), lr.side, amount, lr.order);
                break;
            case LineForm::LineAccounts:
                for (const QVariantMap &row : source.lines)
                    append(copiedAccount(row, QString()), lr.side, row.value(rule.lineAmount).toDouble(), 0);
                break;
            case LineForm::DepartmentGroups:
                for (const QVariantMap &row : source.lines)
                    append(departmentLine(accounts, text(row, QStringLiteral("BMBM")), text(row, QStringLiteral("BMMC"))),
                           lr.side, row.value(rule.lineAmount).toDouble(), 0);
                break;
            }
        }
        out << v;
    }
    return out;
}

// Reports the first problem found, voucher by voucher, with blank accounts before the balance, and
// returns an empty text when there is none. Each voucher has to balance by itself, so a gap in the
// revenue voucher is not offset by the cost voucher. An empty list passes.
QString DocumentRefusal(const QList<Voucher> &vouchers)
{
    for (const Voucher &v : vouchers) {
        for (const VoucherLine &l : v.lines)
            if (l.account.trimmed().isEmpty())
                return QStringLiteral("第%1行分录没有会计科目").arg(l.order);
        // The balance is judged in whole cents, so the tiny remainders of binary fractions do not
        // count as a difference. The message drops the sign: -5 cents is shown as 0.05.
        const qint64 difference = VoucherImbalanceCents(v.lines);
        if (difference != 0)
            return QStringLiteral("借贷不平(差额%1)").arg(QString::number(std::llabs(difference) / 100.0, 'f', 2));
    }
    return {};
}

} // namespace lumora::accounting
