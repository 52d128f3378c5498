/*
 * Closes a month's profit and loss into the profit account, and takes the last closing back.
 * CloseMonth sums the audited amounts per posting account, makes one voucher for each account type
 * that has balances, writes them and moves the period forward; CancelLastClosing moves it back and
 * deletes them. Both start by locking the period row and comparing it with the one the caller
 * read, and do everything in one transaction. Closing vouchers are recognised by their origin in
 * DJLX and their period code in SSNY.
 */
#include "accounting/closing.h"

#include "accounting/vouchers.h"
#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/session/errors.h"
#include "platform/db/connection.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

namespace lumora::accounting {

namespace {

// The type text is used twice, bound into the query of monthGroups and compared again in
// closingVouchers. A text that does not equal BM_KM.LX leaves those accounts out of the closing
// without an error.
struct ClosingType
{
    const char *type; // BM_KM.LX
    bool income;      // income closes its credit balance on the debit side, expense the reverse
};

// The order the closing walks, which is also the order of its voucher numbers.
constexpr ClosingType kTypes[] = {
    {"营业收入", true}, {"其它收益", true},  {"成本", false},   {"营业成本及税金", false},
    {"期间费用", false}, {"其它损失", false}, {"所得税", false},
};

// Invalid when the row holds no real year and month. ClosingRefusal and the other public functions
// that use it test this before building a date range.
QDate firstDay(const PeriodRow &p)
{
    return QDate(p.year, p.month, 1);
}

// Start included, end excluded, to go with RQ>=? and RQ<?. December 2023 gives 2023-12-01 00:00
// and 2024-01-01 00:00, so a voucher with a time on the 31st still counts.
QVariantList periodRange(const PeriodRow &p)
{
    const QDate first = firstDay(p);
    return {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1), QTime(0, 0))};
}

// One closing voucher is enough. A month without balances gets no voucher, so only the moved
// period shows that it was closed.
bool monthClosed(db::Connection &connection, const PeriodRow &p)
{
    return connection
               .scalar(QStringLiteral("select count(*) from JZPZ_ZB where DJLX=? and SSNY=?"),
                       {QString::fromLatin1(kClosingOrigin), PeriodCode(p.year, p.month)})
               .toInt()
           > 0;
}

QString profitAccount(db::Connection &connection)
{
    return core::AccountCodeByName(connection, QString::fromUtf8(kProfitAccountName)).trimmed();
}

struct Group
{
    QString type;
    VoucherLine line; // the posting account's columns
    double debit = 0, credit = 0;
};

// The month's audited amounts per posting account of the enabled level-1 accounts of the seven
// types, earlier closings left out: one statement for the whole closing.
QList<Group> monthGroups(db::Connection &connection, const PeriodRow &p)
{
    // The parameters follow the order of the question marks: origin, the two dates, then the
    // types. A change to the statement must keep the two in step.
    QVariantList params{QString::fromLatin1(kClosingOrigin)};
    params << periodRange(p);
    QStringList marks;
    for (const ClosingType &t : kTypes) {
        params << QString::fromUtf8(t.type);
        marks << QStringLiteral("?");
    }
    QList<Group> groups;
    // The coalesce keeps ordinary vouchers whose DJLX is null; a plain comparison with null would
    // drop them. Type, level and enabled flag are tested on the level-1 account, while the sums
    // are kept per posting account below it. The sort order becomes the line order in the
    // vouchers.
    connection.read(
        QStringLiteral("select K.LX,M.KM1BM,M.KM2BM,M.KM3BM,M.KMBM,M.KMQC,sum(M.JFJE),sum(M.DFJE) "
                       "from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID join BM_KM K on K.BM=M.KM1BM "
                       "where Z.SH='T' and coalesce(Z.DJLX,'')<>? and Z.RQ>=? and Z.RQ<? "
                       "and K.CC=0 and K.QY_FLAG='T' and K.LX in (%1) "
                       "group by K.LX,M.KM1BM,M.KM2BM,M.KM3BM,M.KMBM,M.KMQC "
                       "order by M.KM1BM,M.KMBM,M.KM2BM,M.KM3BM,M.KMQC")
            .arg(marks.join(QLatin1Char(','))),
        params, [&](QSqlQuery &q) {
            while (q.next()) {
                Group g;
                g.type = q.value(0).toString();
                g.line.level1 = q.value(1).toString();
                g.line.level2 = q.value(2).toString();
                g.line.level3 = q.value(3).toString();
                g.line.account = q.value(4).toString();
                g.line.accountName = q.value(5).toString();
                g.debit = q.value(6).toDouble();
                g.credit = q.value(7).toDouble();
                groups << g;
            }
        });
    return groups;
}

// The vouchers of the closing, numbers still empty.
QList<Voucher> closingVouchers(const QList<Group> &groups, const PeriodRow &p, const QString &profit,
                               const ClosingInput &input)
{
    // First of the month, one month on, one day back: February 2024 goes to 1 March and then to
    // the 29th, with no table of month lengths.
    const QDate lastDay = firstDay(p).addMonths(1).addDays(-1);
    QList<Voucher> vouchers;
    for (const ClosingType &t : kTypes) {
        const QString type = QString::fromUtf8(t.type);
        const QString summary = input.summary + QLatin1Char('-') + type;
        Voucher v;
        double total = 0;
        for (const Group &g : groups) {
            if (g.type != type)
                continue;
            // Rounded before the test for zero, so a tiny remainder of floating-point sums makes
            // no line. Income with credit 1000 and debit 200 gives 800, posted as a debit; with
            // credit 100 and debit 300 it gives -200, still on the debit side.
            const double balance = core::RoundMoney(QString(), t.income ? g.credit - g.debit : g.debit - g.credit);
            if (balance == 0)
                continue;
            VoucherLine line = g.line;
            // Counted from the lines kept, so skipped accounts leave no gap in the numbering.
            line.order = int(v.lines.size()) + 1;
            line.summary = summary;
            // A balance on the wrong side stays on the closing's side, negative.
            (t.income ? line.debit : line.credit) = balance;
            v.lines << line;
            total += balance;
        }
        // A type without balances makes no voucher and therefore uses up no number.
        if (v.lines.isEmpty())
            continue;
        // The balancing line against the profit account, on the side opposite the others. Income
        // lines of 800 and -200 on the debit side give it a credit of 600.
        VoucherLine last;
        last.order = int(v.lines.size()) + 1;
        last.summary = summary;
        last.level1 = last.account = profit;
        last.accountName = QString::fromUtf8(kProfitAccountName);
        (t.income ? last.credit : last.debit) = core::RoundMoney(QString(), total);
        v.lines << last;

        VoucherHeader &h = v.header;
        h.date = lastDay;
        h.word = input.word;
        h.attachments = 1;
        h.maker = h.auditor = input.operatorName;
        h.audited = true;
        // Origin and period together are the mark by which monthClosed finds these vouchers and
        // CancelLastClosing selects them for deletion.
        h.origin = QString::fromLatin1(kClosingOrigin);
        h.period = PeriodCode(p.year, p.month);
        vouchers << v;
    }
    return vouchers;
}

// Refuses when the period has changed since the caller read it, for instance by a closing on
// another computer. It must run inside the caller's transaction, so that the lock lasts until the
// commit.
void requireRead(db::Connection &connection, const PeriodRow &read)
{
    if (LockPeriodRow(connection) != read)
        throw core::BusinessError(PeriodChangedMessage());
}

} // namespace

QString DefaultClosingSummary(int month)
{
    return QStringLiteral("结转%1月份损益").arg(month);
}

// Empty means the month may be closed. CloseMonth asks again after taking the lock, because an
// answer given earlier may be out of date by then.
QString ClosingRefusal(db::Connection &connection, const PeriodRow &read)
{
    if (!read.started || !firstDay(read).isValid())
        return QStringLiteral("账套还没有启用，不能结转损益！");
    if (profitAccount(connection).isEmpty())
        return QStringLiteral("[本年利润]没有对照会计科目，不能结转损益！");
    if (monthClosed(connection, read))
        return QStringLiteral("[%1]年[%2]月的损益已经结转，不能重复结转！").arg(read.year).arg(read.month);
    return {};
}

// A note, not a refusal: CloseMonth does not consult it, and the unaudited vouchers it counts are
// left out of the sums. The text ends in a comma for the caller to continue. Null is tested
// separately because null<>'T' is not true in SQL.
QString UnauditedVoucherNote(db::Connection &connection, const PeriodRow &read)
{
    if (!firstDay(read).isValid())
        return {};
    const int n = connection
                      .scalar(QStringLiteral("select count(*) from JZPZ_ZB where (SH is null or SH<>'T') "
                                             "and RQ>=? and RQ<?"),
                              periodRange(read))
                      .toInt();
    return n > 0 ? QStringLiteral("本期还有[%1]张凭证未审核，").arg(n) : QString();
}

ClosingResult CloseMonth(db::Connection &connection, const PeriodRow &read, const ClosingInput &input)
{
    db::Transaction tx(connection);
    // The period row first, before the voucher numbers, as every mover of the period takes it.
    requireRead(connection, read);
    const QString refusal = ClosingRefusal(connection, read);
    if (!refusal.isEmpty())
        throw core::BusinessError(refusal);

    QList<Voucher> vouchers = closingVouchers(monthGroups(connection, read), read, profitAccount(connection), input);
    ClosingResult result;
    if (!vouchers.isEmpty()) {
        // All numbers are taken in one call and handed out in the order of kTypes. With no
        // vouchers this is skipped, and the period still moves on.
        const QStringList numbers = AllocateVoucherNumbers(connection, vouchers.first().header.date, input.operatorCode,
                                                           VoucherClass::Closing, int(vouchers.size()));
        for (qsizetype i = 0; i < vouchers.size(); ++i) {
            vouchers[i].header.id = vouchers[i].header.voucherNumber = numbers.at(i);
            result.vouchers << numbers.at(i);
        }
        // Written while the month is still the current period: it is closed by the move below.
        WriteVouchers(connection, vouchers);
    }
    result.period = NextPeriod(read);
    MovePeriod(connection, read, result.period, PeriodCondition::YearMonth);
    tx.commit();
    return result;
}

// Goes back exactly one month per call and returns the period that is current afterwards.
PeriodRow CancelLastClosing(db::Connection &connection, const PeriodRow &read)
{
    db::Transaction tx(connection);
    requireRead(connection, read);
    if (!read.started || !firstDay(read).isValid())
        throw core::BusinessError(QStringLiteral("账套还没有启用，不能取消结转！"));
    const PeriodRow previous = PreviousPeriod(read);
    // Back first: the month's vouchers are then in the current period and may be deleted.
    MovePeriod(connection, read, previous, PeriodCondition::YearMonth);
    // Stays empty when the month was closed without balances.
    QStringList ids;
    connection.read(QStringLiteral("select ID from JZPZ_ZB where DJLX=? and SSNY=? order by ID"),
                    {QString::fromLatin1(kClosingOrigin), PeriodCode(previous.year, previous.month)},
                    [&](QSqlQuery &q) {
                        while (q.next())
                            ids << q.value(0).toString();
                    });
    DeleteVouchers(connection, ids);
    tx.commit();
    return previous;
}

// Looks at closings of every month, not just the last, so each must be cancelled before the start
// of the accounts can be undone.
QString UnstartRefusal(db::Connection &connection)
{
    const QVariant any = connection.scalar(QStringLiteral("select count(*) from JZPZ_ZB where DJLX=?"),
                                           {QString::fromLatin1(kClosingOrigin)});
    return any.toInt() > 0 ? QStringLiteral("已经结转过损益，不能取消启用！") : QString();
}

} // namespace lumora::accounting
