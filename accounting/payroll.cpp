/*
 * Computes a month's wage sheet and carries the month through a fixed sequence: save, audit,
 * accrual voucher, payment voucher, with each step undone in reverse. The sheet lives in a cached
 * dataset that the line functions fill, calculate and check in memory; SaveWageMonth writes it
 * together with its totals. From then on the GZ_ZB row of the month is the shared state: its flags
 * SH, JT and ZF are moved by conditional updates, so two computers cannot both take the same step.
 * The vouchers are built from the stored totals, not from the open sheet.
 */
#include "accounting/payroll.h"

#include "accounting/vouchers.h"
#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"

#include <QSqlQuery>

namespace lumora::accounting {

namespace {

// Flags are stored as these texts. Comparisons with kT read a null or unexpected value as not set.
const QString kT = QStringLiteral("T");
const QString kF = QStringLiteral("F");

// ND and YF are compared as text without padding, so March is "3", not "03". Queries and new lines
// must both go through these two helpers, or a month's rows would not be found again.
QString yearText(int year) { return QString::number(year); }
QString monthText(int month) { return QString::number(month); }

// A column that the dataset does not bind and an empty amount both count as 0, so callers can add
// up fields without testing them first.
double amount(db::Dataset &d, const QString &field)
{
    const db::Field *f = d.FindField(field);
    return f && !f->IsNull() ? f->AsFloat() : 0;
}

[[noreturn]] void refuse(const QString &text) { throw core::BusinessError(text); }

[[noreturn]] void stateChanged() { throw documents::DocumentStateChanged(); }

// Field names as the engine reports them (PostgreSQL folds them to lower case).
bool isLineAmount(const QString &name)
{
    // The number test tells item columns from other names with the same first letter: "F12" leaves
    // 12 and passes, while "FYLX" leaves "YLX", which converts to 0 and fails. The totals carry no
    // number and are therefore named one by one.
    const QString field = name.toUpper();
    return field == QLatin1String("YFXMHJ") || field == QLatin1String("SDS") || field == QLatin1String("KCXMHJ")
           || field == QLatin1String("SFGZ")
           || ((field.startsWith(QLatin1Char('F')) || field.startsWith(QLatin1Char('K')))
               && field.mid(1).toInt() > 0);
}

// The mapped account of a business item, refused before anything is written when there is none:
// an audited line without an account would drop out of the ledgers.
QString mappedAccount(db::Connection &c, const QString &item)
{
    const QString code = core::AccountCodeByName(c, item).trimmed();
    // The code is trimmed first, so a mapping of blanks is refused like a missing one.
    if (code.isEmpty())
        refuse(QStringLiteral("[") + item + QStringLiteral("]还没有设置对应的会计科目！"));
    return code;
}

// Fills the descriptive half of a line. The caller still has to set the order and one of debit or
// credit, and the account too when it passes an empty one.
VoucherLine accountLine(const QString &summary, const QString &level1, const QString &level2,
                        const QString &account, const QString &name)
{
    VoucherLine l;
    l.summary = summary;
    l.level1 = level1;
    l.level2 = level2;
    l.account = account;
    l.accountName = name;
    return l;
}

// A header that is already audited, with the same operator as maker and auditor. The number serves
// as both id and voucher number, which lets WageVoucherExists and the delete functions work from
// the number kept in GZ_ZB. The caller adds the lines.
Voucher wageVoucher(const QString &number, const QDate &date, const WageVoucherMaker &maker, const QString &origin,
                    const QString &originName)
{
    Voucher v;
    v.header.id = number;
    v.header.voucherNumber = number;
    v.header.date = date;
    v.header.word = QStringLiteral("记帐");
    v.header.attachments = 1;
    v.header.maker = v.header.auditor = maker.operatorName;
    v.header.audited = true;
    v.header.origin = origin;
    v.header.originName = originName;
    return v;
}

// Without a row the result keeps stored = false, clear flags and zero totals, but still carries
// the year and month asked for.
WageMonth readMonth(db::Connection &c, int year, int month)
{
    WageMonth m;
    m.year = year;
    m.month = month;
    // The values below are read by position, so a column added or moved here must be matched in
    // the indexes.
    c.read(QStringLiteral("select ZBR,SHR,SH,JT,ZF,PZH_JT,PZH_ZF,GLFY,YYFY,SDS,ZJE from GZ_ZB where ND=? and YF=?"),
           {yearText(year), monthText(month)}, [&m](QSqlQuery &q) {
               if (!q.next())
                   return;
               m.stored = true;
               m.maker = q.value(0).toString();
               m.auditor = q.value(1).toString();
               m.audited = q.value(2).toString() == kT;
               m.accrued = q.value(3).toString() == kT;
               m.paid = q.value(4).toString() == kT;
               m.accrualVoucher = q.value(5).toString().trimmed();
               m.paymentVoucher = q.value(6).toString().trimmed();
               m.totals.management = q.value(7).toDouble();
               m.totals.sales = q.value(8).toDouble();
               m.totals.tax = q.value(9).toDouble();
               m.totals.total = q.value(10).toDouble();
           });
    return m;
}

// Moves the month's flags by one conditional update; another computer's move first is the
// engine's state-changed refusal.
void moveMonth(db::Connection &c, int year, int month, const QString &set, const QVariantList &setParams,
               const QString &condition, const QVariantList &conditionParams = {})
{
    // The parameters must follow the placeholders: those of the set list, then year and month,
    // then those of the condition.
    QVariantList params = setParams;
    params << yearText(year) << monthText(month) << conditionParams;
    // Exactly one row must change. If another computer has just audited the month, a condition of
    // SH='F' matches 0 rows and the step is refused instead of being applied twice. Callers run
    // this inside their transaction, so the throw leaves before their commit.
    if (c.execute(QStringLiteral("update GZ_ZB set ") + set + QStringLiteral(" where ND=? and YF=? and ") + condition,
                  params)
        != 1)
        stateChanged();
}

} // namespace

// ---- Items and brackets

QList<WageItem> ReadWageItems(db::Connection &connection)
{
    QList<WageItem> items;
    // Each kind has its own count: an addition, a deduction and another addition, in XH order,
    // become F1, K1 and F2. Binding is by position, so removing the first addition would move the
    // next one from F2 to F1.
    int adds = 0, deductions = 0;
    connection.read(QStringLiteral("select XH,XM,KCXM,SHOW from GZ_XM order by XH"), QVariantList(), [&](QSqlQuery &q) {
        while (q.next()) {
            WageItem item;
            item.order = q.value(0).toInt();
            item.name = q.value(1).toString();
            item.deduction = q.value(2).toString() == kT;
            // The two flags default in opposite ways: an item with an empty SHOW is shown, and one
            // with an empty KCXM is an addition.
            item.shown = q.value(3).toString() != kF;
            if (item.deduction) {
                // The count goes on past the limit, but the item keeps an empty field, which
                // WageLineFields uses to leave it out of the select.
                if (++deductions <= kWageDeductionItemLimit)
                    item.field = QStringLiteral("K%1").arg(deductions);
            } else if (++adds <= kWageAddItemLimit) {
                item.field = QStringLiteral("F%1").arg(adds);
            }
            items << item;
        }
    });
    return items;
}

QString WageItemLimitRefusal(int addItems, int deductionItems)
{
    // The limits themselves are allowed: 30 additions pass, 31 are refused. With both kinds over,
    // the additions are reported first.
    if (addItems > kWageAddItemLimit)
        return QStringLiteral("[应发项目]不能超过30项！");
    if (deductionItems > kWageDeductionItemLimit)
        return QStringLiteral("[扣除项目]不能超过20项！");
    return {};
}

QList<TaxBracket> ReadTaxBrackets(db::Connection &connection)
{
    QList<TaxBracket> brackets;
    // The order matters beyond display, since GetSDS takes the first bracket that fits.
    connection.read(QStringLiteral("select JS,SX,XX,SL,SSKCS from GZ_SL order by JS"), QVariantList(), [&](QSqlQuery &q) {
        while (q.next())
            brackets << TaxBracket{q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble(),
                                   q.value(3).toDouble(), q.value(4).toDouble()};
    });
    return brackets;
}

double GetSDS(const QList<TaxBracket> &brackets, double taxable)
{
    if (taxable <= 0 || core::isZero(taxable, 2))
        return 0;
    for (const TaxBracket &b : brackets) {
        // Both bounds are inclusive at cents. An amount that equals the upper bound of one bracket
        // and the lower bound of the next therefore goes to whichever comes first in the list.
        const bool above = b.lower < taxable || core::sameValue(b.lower, taxable, 2);
        const bool below = core::isZero(b.upper, 2) || b.upper > taxable || core::sameValue(b.upper, taxable, 2);
        // The rate applies to the whole amount and the bracket's deduction corrects for the lower
        // brackets: 2000 in a bracket of 10 percent with deduction 105 gives 200 - 105 = 95.
        if (above && below)
            return core::roundHalfEven(taxable * b.rate / 100 - b.deduction, 2);
    }
    return 0;
}

// ---- Lines

QStringList WageLineFields(const QList<WageItem> &items)
{
    // Items F1, K1 and F2 give ID, ND, YF, BM, MC, F1, F2, YFXMHJ, K1, SDS, KCXMHJ, SFGZ, FYLX:
    // the additions stand before their sum and the deductions after it.
    QStringList fields{QStringLiteral("ID"), QStringLiteral("ND"), QStringLiteral("YF"), QStringLiteral("BM"),
                       QStringLiteral("MC")};
    for (const WageItem &i : items)
        if (!i.deduction && !i.field.isEmpty())
            fields << i.field;
    fields << QStringLiteral("YFXMHJ");
    for (const WageItem &i : items)
        if (i.deduction && !i.field.isEmpty())
            fields << i.field;
    fields << QStringLiteral("SDS") << QStringLiteral("KCXMHJ") << QStringLiteral("SFGZ") << QStringLiteral("FYLX");
    return fields;
}

void OpenWageLines(db::Connection &connection, db::Dataset &lines, const QList<WageItem> &items, int year, int month)
{
    lines.Close();
    lines.SetConnection(&connection);
    // The fields come from the items' fixed list of column names.
    lines.SetSQL(QStringLiteral("select ") + WageLineFields(items).join(QLatin1Char(','))
                 + QStringLiteral(" from GZ_MX where ND=:ND and YF=:YF order by BM,ID"));
    lines.SetParam(QStringLiteral("ND"), yearText(year));
    lines.SetParam(QStringLiteral("YF"), monthText(month));
    lines.SetUpdateTable(QStringLiteral("GZ_MX"));
    lines.SetKeyFields(QStringLiteral("ID"));
    // Edits stay in the dataset until SaveWageMonth applies them, so the sheet can be calculated,
    // cleared or abandoned without touching GZ_MX.
    lines.SetCachedUpdates(true);
    lines.Open();
}

void CalculateWageLines(db::Dataset &lines, const QList<TaxBracket> &brackets, bool withTax)
{
    QStringList adds, deductions;
    for (const QString &name : lines.FieldNames()) {
        // The digit test drops the totals that isLineAmount also accepts. Without it the old
        // KCXMHJ, SFGZ, SDS and YFXMHJ would be added to the deductions. The name has a second
        // character here because a lone letter fails isLineAmount.
        if (!isLineAmount(name) || !name.at(1).isDigit())
            continue;
        (name.startsWith(QLatin1Char('F'), Qt::CaseInsensitive) ? adds : deductions) << name;
    }
    lines.Post();
    // The loop moves the cursor, so the operator's row is remembered and restored at the end.
    const int keep = lines.RecNo();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        double gross = 0, deducted = 0;
        for (const QString &f : adds)
            gross += amount(lines, f);
        for (const QString &f : deductions)
            deducted += amount(lines, f);
        gross = core::roundHalfAway(gross, 2);
        deducted = core::roundHalfAway(deducted, 2);
        // Net before tax, rounded from sums that are already rounded, so that the columns agree at
        // cents.
        const double net = core::roundHalfAway(gross - deducted, 2);
        // A net pay up to the allowance gives a taxable amount of 0 or less, for which GetSDS
        // returns 0.
        const double tax = withTax ? GetSDS(brackets, net - kWageTaxAllowance) : 0;
        lines.Edit();
        lines.FieldByName(QStringLiteral("YFXMHJ")).SetAsFloat(gross);
        // The deduction total includes the tax. Gross 6000 and items of 500 give net 5500 and
        // taxable 2000; with a tax of 95, KCXMHJ is 595 and SFGZ 5405, which is again gross less
        // deductions.
        lines.FieldByName(QStringLiteral("KCXMHJ")).SetAsFloat(core::roundHalfAway(deducted + tax, 2));
        lines.FieldByName(QStringLiteral("SFGZ")).SetAsFloat(core::roundHalfAway(net - tax, 2));
        lines.FieldByName(QStringLiteral("SDS")).SetAsFloat(tax);
        lines.Post();
    }
    // An empty sheet has no row to return to.
    if (keep >= 1 && keep <= lines.RecordCount())
        lines.SetRecNo(keep);
}

QString WageLineRefusal(db::Dataset &lines)
{
    // A row still being edited is posted first so that the check sees what was typed. When no line
    // is refused, the cursor ends past the last row.
    lines.Post();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        // A line missing both names the name.
        if (lines.FieldByName(QStringLiteral("MC")).AsString().trimmed().isEmpty())
            return QStringLiteral("当前行[姓名]还没有填呢！");
        if (lines.FieldByName(QStringLiteral("BM")).AsString().trimmed().isEmpty())
            return QStringLiteral("当前行[编码]还没有填呢！");
    }
    return {};
}

WageTotals SumWageLines(db::Dataset &lines)
{
    WageTotals t;
    lines.Post();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const double net = amount(lines, QStringLiteral("SFGZ"));
        // The comparison is exact, so an empty or differently written FYLX counts as sales.
        if (lines.FieldByName(QStringLiteral("FYLX")).AsString() == kWageManagementExpense)
            t.management += net;
        else
            t.sales += net;
        t.tax += amount(lines, QStringLiteral("SDS"));
    }
    t.management = core::roundHalfAway(t.management, 2);
    t.sales = core::roundHalfAway(t.sales, 2);
    t.tax = core::roundHalfAway(t.tax, 2);
    // Added from the two rounded parts, not from the lines again: the accrual voucher debits the
    // parts and credits this total, and they must match to the cent.
    t.total = core::roundHalfAway(t.management + t.sales, 2);
    return t;
}

int FetchWageEmployees(db::Connection &connection, db::Dataset &lines, int year, int month)
{
    QList<std::pair<QString, QString>> employees;
    // A null DLMC does not satisfy <>, so employees without a login name drop out here as well.
    connection.read(QStringLiteral("select BM,MC from BM_YG where DLMC<>? and QY_FLAG=? order by BM"),
                    {QStringLiteral("sa"), kT}, [&](QSqlQuery &q) {
                        while (q.next())
                            employees << std::pair{q.value(0).toString(), q.value(1).toString()};
                    });
    lines.Post();
    // Lines already in the sheet are not compared, so a second call appends the same employees
    // again.
    for (const auto &[code, name] : employees) {
        lines.Append();
        lines.FieldByName(QStringLiteral("ND")).SetValue(yearText(year));
        lines.FieldByName(QStringLiteral("YF")).SetValue(monthText(month));
        lines.FieldByName(QStringLiteral("BM")).SetValue(code);
        lines.FieldByName(QStringLiteral("MC")).SetValue(name);
        lines.FieldByName(QStringLiteral("FYLX")).SetValue(kWageManagementExpense);
        lines.Post();
    }
    return int(employees.size());
}

int PasteWageLines(db::Connection &connection, db::Dataset &lines, int fromYear, int fromMonth, int year, int month)
{
    // Reads the stored lines through a dataset of its own, so unsaved changes in the open sheet
    // are not part of the copy.
    db::Dataset source(&connection);
    source.SetSQL(QStringLiteral("select * from GZ_MX where ND=? and YF=? order by BM,ID"));
    source.SetParams({yearText(fromYear), monthText(fromMonth)});
    source.Open();
    // Every field from BM on, by name; the shown sheet may bind fewer items.
    QStringList copied;
    // ID is left out because it is the key of the source row, and ND and YF because the copy
    // belongs to another month. Names are compared without case, as the engine may report them
    // folded. A column missing on either side is skipped.
    for (const QString &name : lines.FieldNames())
        if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0
            && name.compare(QLatin1String("ND"), Qt::CaseInsensitive) != 0
            && name.compare(QLatin1String("YF"), Qt::CaseInsensitive) != 0 && source.FindField(name))
            copied << name;
    lines.Post();
    int n = 0;
    for (source.First(); !source.Eof(); source.Next(), ++n) {
        lines.Append();
        lines.FieldByName(QStringLiteral("ND")).SetValue(yearText(year));
        lines.FieldByName(QStringLiteral("YF")).SetValue(monthText(month));
        // Totals and tax come along as stored values; nothing is recalculated here.
        for (const QString &name : copied)
            lines.FieldByName(name).SetValue(source.FieldByName(name).Value());
        lines.Post();
    }
    return n;
}

void ClearWageAmounts(db::Dataset &lines)
{
    QStringList amounts;
    // No digit test here, unlike CalculateWageLines, so the totals and the tax are emptied along
    // with the items.
    for (const QString &name : lines.FieldNames())
        if (isLineAmount(name))
            amounts << name;
    lines.Post();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        lines.Edit();
        // Null rather than 0 leaves the cells blank, and amount() still reads them as 0.
        for (const QString &f : amounts)
            lines.FieldByName(f).SetValue(QVariant());
        lines.Post();
    }
}

// ---- The month

WageMonth ReadWageMonth(db::Connection &connection, int year, int month, const QString &maker)
{
    WageMonth m = readMonth(connection, year, month);
    // A stored month keeps the maker it was saved with; the argument fills in just for a new one.
    if (!m.stored)
        m.maker = maker;
    return m;
}

void SaveWageMonth(db::Connection &connection, int year, int month, const QString &maker, db::Dataset &lines)
{
    const QString refusal = WageLineRefusal(lines);
    if (!refusal.isEmpty())
        refuse(refusal);
    // Checking and summing move the cursor and may refuse, so both are done before the transaction
    // opens.
    const WageTotals t = SumWageLines(lines);
    db::Transaction tx(connection);
    const db::Dialect &d = connection.dialect();
    // Creates the header on the first save. An existing row is left as it is, with its maker and
    // flags, and gives the lock below something to hold in either case.
    connection.execute(d.insertOrIgnore(QStringLiteral("GZ_ZB"),
                                        {QStringLiteral("ND"), QStringLiteral("YF"), QStringLiteral("ZBR"),
                                         QStringLiteral("SH"), QStringLiteral("JT"), QStringLiteral("ZF")},
                                        {QStringLiteral("ND"), QStringLiteral("YF")}),
                       {yearText(year), monthText(month), maker, kF, kF, kF});
    // The month's row lock first: an audit from another computer waits, or this save sees it.
    const QVariant audited = connection.scalar(
        QStringLiteral("select SH from GZ_ZB where ND=? and YF=?") + d.forUpdate(), {yearText(year), monthText(month)});
    if (audited.toString() == kT)
        refuse(QStringLiteral("本月工资数据已审核，不能保存！"));
    // Header totals and lines are committed together, because the audit and the vouchers rely on
    // the totals without reading the lines.
    connection.execute(QStringLiteral("update GZ_ZB set GLFY=?,YYFY=?,SDS=?,ZJE=? where ND=? and YF=?"),
                       {t.management, t.sales, t.tax, t.total, yearText(year), monthText(month)});
    lines.ApplyUpdates();
    tx.commit();
}

void AuditWageMonth(db::Connection &connection, int year, int month, const QString &auditor, bool audit)
{
    db::Transaction tx(connection);
    // This read serves to give the operator a precise message. The conditions in moveMonth test
    // the state again at the moment of the update, and they decide.
    const WageMonth m = readMonth(connection, year, month);
    if (audit) {
        // A month that was not saved, or is already audited, passes this test and is refused by
        // moveMonth as a changed state.
        if (m.stored && !m.audited && core::isZero(m.totals.total, 2))
            refuse(QStringLiteral("本月实发工资为零,审核不能通过！"));
        moveMonth(connection, year, month, QStringLiteral("SH=?,SHR=?"), {kT, auditor},
                  QStringLiteral("SH='F' and JT='F' and ZJE<>0"));
    } else {
        if (!m.accrualVoucher.isEmpty())
            refuse(QStringLiteral("本月工资已生成计提工资凭证，取消审核前，请先删除计提工资凭证！"));
        // SHR is written in both directions, so after a cancel it names the operator who
        // cancelled.
        moveMonth(connection, year, month, QStringLiteral("SH=?,SHR=?"), {kF, auditor},
                  QStringLiteral("SH='T' and JT='F'"));
    }
    tx.commit();
}

QString MakeWageAccrualVoucher(db::Connection &connection, int year, int month, const WageVoucherMaker &maker)
{
    // Going through the next month avoids a table of month lengths: February 2024 gives 1 March
    // less one day, 29 February.
    const QDate monthEnd = QDate(year, month, 1).addMonths(1).addDays(-1);
    const QDate date = maker.currentDate.isValid() && maker.currentDate < monthEnd ? maker.currentDate : monthEnd;
    db::Transaction tx(connection);
    // The flag moves before the voucher is built. A second computer then finds JT already set and
    // is refused before it takes a number, and a refusal further down leaves before the commit.
    moveMonth(connection, year, month, QStringLiteral("JT=?"), {kT}, QStringLiteral("SH='T' and JT='F'"));
    // Read after the update, in the same transaction, so the amounts belong to the state just
    // claimed.
    const WageMonth m = readMonth(connection, year, month);
    const QString summary = QStringLiteral("计提%1年%2月工资").arg(year).arg(month);

    QList<VoucherLine> lines;
    // An amount of zero gets no line, and its accounts are not looked up, so they need no mapping.
    if (!core::isZero(m.totals.management, 2)) {
        VoucherLine l = accountLine(summary, mappedAccount(connection, kWageManagementExpense),
                                    mappedAccount(connection, QStringLiteral("管理人员工资")), {},
                                    QStringLiteral("管理费用 - 管理人员工资"));
        // The sub-account is the one posted to, with the expense account as its first level.
        l.account = l.level2;
        l.debit = m.totals.management;
        lines << l;
    }
    if (!core::isZero(m.totals.sales, 2)) {
        VoucherLine l = accountLine(summary, mappedAccount(connection, kWageSalesExpense),
                                    mappedAccount(connection, QStringLiteral("销售人员工资")), {},
                                    QStringLiteral("营业费用 - 销售人员工资"));
        l.account = l.level2;
        l.debit = m.totals.sales;
        lines << l;
    }
    {
        const QString payable = mappedAccount(connection, QStringLiteral("应付工资"));
        VoucherLine l = accountLine(summary, payable, {}, payable, QStringLiteral("应付工资"));
        // The total is net pay, so it balances the two expense debits without the tax. Management
        // 8000 and sales 2000 credit 10000.
        l.credit = m.totals.total;
        lines << l;
    }
    // The tax is a balanced pair of its own: a tax of 95 adds 95 to both sides, and the voucher
    // above closes at 10095.
    if (!core::isZero(m.totals.tax, 2)) {
        const QString cost = mappedAccount(connection, QStringLiteral("主营业务税金及附加"));
        VoucherLine debit = accountLine(summary, cost, {}, cost, QStringLiteral("主营业务税金及附加"));
        debit.debit = m.totals.tax;
        VoucherLine credit = accountLine(summary, mappedAccount(connection, QStringLiteral("应交税金")),
                                         mappedAccount(connection, QStringLiteral("个人所得税")), {},
                                         QStringLiteral("应交税金 - 个人所得税"));
        credit.account = credit.level2;
        credit.credit = m.totals.tax;
        lines << debit << credit;
    }
    for (int i = 0; i < lines.size(); ++i)
        lines[i].order = i + 1;

    // Taken after the account lookups, so an unmapped account is refused before a number is
    // allocated.
    const QString number =
        AllocateVoucherNumbers(connection, date, maker.operatorCode, VoucherClass::Wages, 1).constFirst();
    // This link is what later blocks cancelling the audit and what the deletion uses to find the
    // voucher.
    connection.execute(QStringLiteral("update GZ_ZB set PZH_JT=? where ND=? and YF=?"),
                       {number, yearText(year), monthText(month)});
    Voucher v = wageVoucher(number, date, maker, QStringLiteral("JTGZ"), QStringLiteral("计提工资"));
    v.lines = lines;
    WriteVoucher(connection, v);
    tx.commit();
    return number;
}

bool WageVoucherExists(db::Connection &connection, const QString &number)
{
    // An empty number, as in a month without a voucher, answers false without a query.
    return !number.isEmpty()
           && connection.scalar(QStringLiteral("select count(*) from JZPZ_ZB where ID=?"), {number}).toInt() > 0;
}

void DeleteWageAccrualVoucher(db::Connection &connection, int year, int month)
{
    db::Transaction tx(connection);
    const WageMonth m = readMonth(connection, year, month);
    // The steps are undone in reverse: the payment settles the payable that this voucher created,
    // so it has to go first.
    if (!m.paymentVoucher.isEmpty() || m.paid)
        refuse(QStringLiteral("本月工资数据已生成支付工资凭证，删除前，请先删除支付工资凭证！"));
    if (!WageVoucherExists(connection, m.accrualVoucher))
        refuse(QStringLiteral("该凭证不存在，删除失败！"));
    // PZH_JT is part of the condition, so the month is released just when it still points to the
    // voucher read above. Clearing it also lets AuditWageMonth cancel the audit again.
    moveMonth(connection, year, month, QStringLiteral("JT=?,PZH_JT=?"), {kF, QString()},
              QStringLiteral("JT='T' and ZF='F' and PZH_JT=?"), {m.accrualVoucher});
    DeleteVouchers(connection, {m.accrualVoucher});
    tx.commit();
}

QString MakeWagePaymentVoucher(db::Connection &connection, int year, int month, const QString &accountCode,
                               const WageVoucherMaker &maker)
{
    if (accountCode.trimmed().isEmpty())
        refuse(QStringLiteral("还没有选择[支付帐户]呢！"));
    QString path, fullName;
    // The ID of an account is read as its path of codes separated by commas, which is split into
    // levels further down.
    connection.read(QStringLiteral("select ID,QC from BM_KM where BM=?"), {accountCode}, [&](QSqlQuery &q) {
        if (q.next()) {
            path = q.value(0).toString();
            fullName = q.value(1).toString().trimmed();
        }
    });
    if (path.isEmpty())
        refuse(QStringLiteral("[支付帐户]不存在，请重新选择！"));
    // The session date is used as it is, without the month-end limit of the accrual.
    const QDate date = maker.currentDate;
    db::Transaction tx(connection);
    // JT='T' requires the accrual first, and ZF='F' admits one payment per month.
    moveMonth(connection, year, month, QStringLiteral("ZF=?"), {kT}, QStringLiteral("SH='T' and JT='T' and ZF='F'"));
    const WageMonth m = readMonth(connection, year, month);
    const QString summary = QStringLiteral("支付%1年%2月工资").arg(year).arg(month);
    const QString payable = mappedAccount(connection, QStringLiteral("应付工资"));
    VoucherLine debit = accountLine(summary, payable, {}, payable, QStringLiteral("应付工资"));
    debit.order = 1;
    // Debits the same total that the accrual credited to this account, which brings the month's
    // payable back to zero.
    debit.debit = m.totals.total;
    const QStringList levels = path.split(QLatin1Char(','));
    // value() gives an empty text past the end of the path, so a path of two codes fills two
    // levels and leaves level3 empty.
    VoucherLine credit = accountLine(summary, levels.value(0), levels.value(1), accountCode, fullName);
    credit.level3 = levels.value(2);
    credit.order = 2;
    credit.credit = m.totals.total;

    const QString number =
        AllocateVoucherNumbers(connection, date, maker.operatorCode, VoucherClass::Wages, 1).constFirst();
    connection.execute(QStringLiteral("update GZ_ZB set PZH_ZF=? where ND=? and YF=?"),
                       {number, yearText(year), monthText(month)});
    Voucher v = wageVoucher(number, date, maker, QStringLiteral("ZFGZ"), QStringLiteral("支付工资"));
    v.lines = {debit, credit};
    WriteVoucher(connection, v);
    tx.commit();
    return number;
}

void DeleteWagePaymentVoucher(db::Connection &connection, int year, int month)
{
    db::Transaction tx(connection);
    const WageMonth m = readMonth(connection, year, month);
    if (!WageVoucherExists(connection, m.paymentVoucher))
        refuse(QStringLiteral("该凭证不存在，删除失败！"));
    // With ZF back to 'F' and the number cleared, the month can be paid again or its accrual
    // voucher deleted.
    moveMonth(connection, year, month, QStringLiteral("ZF=?,PZH_ZF=?"), {kF, QString()},
              QStringLiteral("ZF='T' and PZH_ZF=?"), {m.paymentVoucher});
    DeleteVouchers(connection, {m.paymentVoucher});
    tx.commit();
}

QString WagePaymentAccount(db::Connection &connection, const QString &number)
{
    return connection.scalar(QStringLiteral("select KMBM from JZPZ_MX where ID=? and XH=2"), {number}).toString();
}

void ClearUnauditedWages(db::Connection &connection)
{
    db::Transaction tx(connection);
    // By the (ND, YF) pair: concatenated texts would let year 2026 month 1 match 202 and 61.
    connection.execute(QStringLiteral("delete from GZ_MX where exists (select 1 from GZ_ZB Z where Z.ND=GZ_MX.ND "
                                      "and Z.YF=GZ_MX.YF and Z.SH=?)"),
                       {kF});
    // The headers go second because the delete above finds its lines through them; in the other
    // order the lines would remain.
    connection.execute(QStringLiteral("delete from GZ_ZB where SH=?"), {kF});
    tx.commit();
}

QList<PaymentAccount> WagePaymentAccounts(db::Connection &connection)
{
    QList<PaymentAccount> accounts;
    const db::Dialect &d = connection.dialect();
    for (const QString &item : {QStringLiteral("现金"), QStringLiteral("银行存款")}) {
        const QString code = core::AccountCodeByName(connection, item).trimmed();
        // An unmapped item is left out of the choice instead of being refused, so the other one
        // can still be offered.
        if (code.isEmpty())
            continue;
        connection.read(QStringLiteral("select BM,MC,QC,CC from BM_KM where ") + d.likeTest(QStringLiteral("ID"))
                            + QStringLiteral(" and QY_FLAG=? order by ID"),
                        {db::LikePrefix(code), kT}, [&](QSqlQuery &q) {
                            // Two spaces for each unit of CC: a CC of 2 indents the name by four.
                            while (q.next())
                                accounts << PaymentAccount{q.value(0).toString(),
                                                           QString(q.value(3).toInt() * 2, QLatin1Char(' '))
                                                               + q.value(1).toString(),
                                                           q.value(2).toString()};
                        });
    }
    return accounts;
}

core::SqlCondition WageSummaryQuery(const db::Dialect &dialect, int year, bool perMonth)
{
    QVariantList params;
    if (perMonth) {
        // YF is text, in which "10" sorts before "2", so PX orders it as a number. The total row
        // has HJBZ 1 and comes last. Being a sum without grouping, it appears even when no month
        // is audited.
        const QString sql = QStringLiteral(
            "select 0 as HJBZ,YF,nullif(ZJE,0) as ZJE," ) + dialect.toNumber(QStringLiteral("YF"))
            + QStringLiteral(" as PX from GZ_ZB where ND=? and SH=? "
                             "union all select 1,?,nullif(sum(ZJE),0),13 from GZ_ZB where ND=? and SH=? "
                             "order by HJBZ,PX");
        return {sql, {yearText(year), kT, QStringLiteral("合计"), yearText(year), kT}};
    }
    QString months;
    QVariantList monthParams;
    for (int m = 1; m <= 12; ++m) {
        // One column per month, each with its own placeholder, so the twelve month texts are bound
        // in the same order.
        months += QStringLiteral(",nullif(sum(case when M.YF=? then M.SFGZ else 0 end),0) as L%1").arg(m);
        monthParams << monthText(m);
    }
    // Shared by both halves of the union, so the employee rows and the total row cover the same
    // audited months.
    const QString from = QStringLiteral(",nullif(sum(M.SFGZ),0) as HJ from GZ_ZB Z,GZ_MX M "
                                        "where Z.ND=M.ND and Z.YF=M.YF and Z.ND=? and Z.SH=?");
    // Grouping is by code and name together: an employee whose name changed during the year gets a
    // row for each name.
    const QString sql = QStringLiteral("select 0 as HJBZ,M.BM,M.MC") + months + from
                        + QStringLiteral(" group by M.BM,M.MC union all select 1,null,?") + months + from
                        + QStringLiteral(" order by HJBZ,BM,MC");
    // In placeholder order: twelve months, year and flag for the employee rows, then the label,
    // then the same fourteen again for the total row, 29 in all.
    params << monthParams << yearText(year) << kT << QStringLiteral("合计") << monthParams << yearText(year) << kT;
    return {sql, params};
}

} // namespace lumora::accounting
