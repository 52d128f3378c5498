/*
 * Numbers, checks, stores and deletes vouchers. A maker allocates numbers, builds Voucher values
 * and passes them to WriteVouchers, all in one transaction of its own, because the allocation lock
 * and the undoing of a refused batch depend on it. Balance is judged in whole cents, and dates
 * against the current accounting period, both before rows are written; audited vouchers are then
 * summed again in the database. Statements are split into chunks that respect the connection's
 * parameter limit. Refusals are returned as text by the test functions and thrown as
 * VoucherRefused by those that change data.
 */
#include "accounting/vouchers.h"

#include "core/figures/numeric.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/transaction_required.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace lumora::accounting {

namespace {

// The width and the limit belong together: five digits hold at most 99999. A wider counter would
// break the text comparison of numbers in AllocateVoucherNumbers.
constexpr int kCounterDigits = 5;
constexpr int kCounterLimit = 99999;
// Rows per multi-row insert; the engine's parameter limit may cut it further.
constexpr int kRowsPerInsert = 500;

// The order is binding: WriteVouchers pushes its parameters by position, twelve for a header and
// fourteen for a line. A column added here needs its value at the same place there.
const QStringList kHeaderColumns{"ID", "RQ", "PZZ", "FJS", "ZDR", "SHR", "SH", "DJLX", "DJMC", "DJID", "PZH", "SSNY"};
const QStringList kLineColumns{"ID",   "XH",   "ZY",   "KM1BM", "KM2BM", "KM3BM", "KMBM",
                               "KMQC", "JFJE", "DFJE", "DWBM",  "BMBM",  "YGBM",  "CKBM"};

// Whole cents make sums exact. In binary floating point 19.99 * 100 can fall just short of 1999,
// and llround brings it back.
qint64 cents(double amount)
{
    return std::llround(core::RoundMoney(QString(), amount) * 100.0);
}

// An empty text is stored as null, as a dataset leaves a column it never set.
QVariant textValue(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// A missing amount becomes a typed null, while an amount of 0 is stored as 0.
QVariant amountValue(const std::optional<double> &amount)
{
    return amount ? QVariant(core::RoundMoney(QString(), *amount)) : QVariant(QMetaType(QMetaType::Double));
}

// Pads with zeros, 42 giving 00042, so that text order equals number order, which the max(PZH)
// lookup needs.
QString counterText(int counter)
{
    return QStringLiteral("%1").arg(counter, kCounterDigits, 10, QLatin1Char('0'));
}

QString imbalanceRefusal(const QString &id)
{
    return QStringLiteral("凭证[%1]借方和贷方金额合计不相等！").arg(id);
}

// A row takes one parameter for each column. With a limit of 999 and 12 columns, 999 / 12 gives 83
// rows; the outer max keeps at least one, so the chunk loops always advance.
int rowsPerStatement(const db::Connection &connection, int columns)
{
    return std::max(1, std::min(kRowsPerInsert, connection.parameterLimit() / columns));
}

}

// Keys per in-list: on a server a long list costs one round trip where short ones cost many; an
// embedded file has no round trips and goes through short lists faster.
int KeysPerStatement(const db::Connection &connection)
{
    const int keys = connection.engine() == db::Engine::SQLite ? kRowsPerInsert : 10000;
    return std::max(1, std::min(keys, connection.parameterLimit()));
}

namespace {

// Three keys give ?,?,? for an in-list; the count must equal the number of parameters bound.
QString marks(int count)
{
    QStringList m;
    for (int i = 0; i < count; ++i)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

// One aggregate over the stored lines of these vouchers: the first whose totals differ in cents.
QString firstUnbalanced(db::Connection &connection, const QStringList &ids)
{
    const int chunk = rowsPerStatement(connection, 1);
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        const QStringList part = ids.mid(from, chunk);
        QVariantList params;
        for (const QString &id : part)
            params << id;
        // Half a cent as the threshold ignores floating-point noise in the sums yet catches a
        // difference of 0.01. A voucher without lines forms no group and is not reported.
        const QVariant found = connection.scalar(
            QStringLiteral("select ID from JZPZ_MX where ID in (%1) group by ID "
                           "having abs(sum(coalesce(JFJE,0))-sum(coalesce(DFJE,0)))>=0.005")
                    .arg(marks(int(part.size())))
                + connection.dialect().limit(1),
            params);
        if (!found.isNull())
            return found.toString();
    }
    return {};
}

} // namespace

// Keeps the QString next to the UTF-8 text of the standard exception, so the message can be shown
// without converting it back.
VoucherRefused::VoucherRefused(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

// Debit minus credit. A debit of 100.00 against credits of 60.00 and 40.00 gives 10000 - 6000 -
// 4000 = 0. Each amount is rounded before it is added, and a missing side counts as 0.
qint64 VoucherImbalanceCents(const QList<VoucherLine> &lines)
{
    qint64 difference = 0;
    for (const VoucherLine &line : lines)
        difference += cents(line.debit.value_or(0)) - cents(line.credit.value_or(0));
    return difference;
}

QString VoucherBalanceRefusal(const QList<VoucherLine> &lines)
{
    return VoucherImbalanceCents(lines) == 0 ? QString() : QStringLiteral("借方和贷方金额合计不相等！");
}

QString VoucherBalanceRefusal(const QList<std::pair<double, double>> &amounts)
{
    QList<VoucherLine> lines;
    for (const auto &[debit, credit] : amounts) {
        VoucherLine line;
        line.debit = debit;
        line.credit = credit;
        lines << line;
    }
    return VoucherBalanceRefusal(lines);
}

QDate AccountingPeriod::firstDay() const
{
    return QDate(year, month, 1);
}

QDate AccountingPeriod::lastDay() const
{
    const QDate first = firstDay();
    // The day before the next month's first, so month lengths and leap years need no table:
    // 2024-02 gives 2024-03-01 less one day, 2024-02-29.
    return first.isValid() ? first.addMonths(1).addDays(-1) : QDate();
}

bool AccountingPeriod::contains(const QDate &date) const
{
    return date >= firstDay() && date <= lastDay();
}

// Reads the one settings row. Without a row the period keeps its default values.
AccountingPeriod ReadAccountingPeriod(db::Connection &connection)
{
    AccountingPeriod period;
    connection.read(QStringLiteral("select QYBJ,QYND,DQYF from GG_XTBL") + connection.dialect().limit(1), QVariantList(),
                    [&](QSqlQuery &q) {
                        if (!q.next())
                            return;
                        // Only the first letter counts, in either case: T, true and yes all mean
                        // started.
                        const QString flag = q.value(0).toString();
                        period.started = flag.startsWith(QLatin1Char('T'), Qt::CaseInsensitive)
                                         || flag.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive);
                        period.year = q.value(1).toInt();
                        period.month = q.value(2).toInt();
                    });
    return period;
}

QString ClosedPeriodRefusal(const AccountingPeriod &period, const QDate &date)
{
    // Only dates before the current period are closed; later months pass. With 2024-03 current,
    // 2024-02-29 is refused and 2024-03-01 is not. Before accounting has started, or with an
    // impossible year and month, nothing is refused.
    if (!period.started || !period.firstDay().isValid() || date >= period.firstDay())
        return {};
    return QStringLiteral("凭证日期[%1]所在会计期间已结账，不能修改！").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QString ClosedPeriodRefusal(db::Connection &connection, const QDate &date)
{
    return ClosedPeriodRefusal(ReadAccountingPeriod(connection), date);
}

QString PeriodMessage(const AccountingPeriod &period, const QString &what)
{
    // The last three texts go in through one call, so a percent sign inside the given name is not
    // taken for a placeholder.
    return QStringLiteral("当前会计期间是%1年%2月。\n\n[%3]应该介于%4至%5之间。")
        .arg(period.year)
        .arg(period.month)
        .arg(what, period.firstDay().toString(QStringLiteral("yyyy-MM-dd")),
             period.lastDay().toString(QStringLiteral("yyyy-MM-dd")));
}

QString VoucherNumberPrefix(const QDate &date, const QString &operatorCode, QChar classDigit)
{
    // For 2024-03-05, operator 000012 and class 1 this gives 240305, 0012 and 1, that is
    // 24030500121. Operators whose codes share the last four characters share a prefix.
    return date.toString(QStringLiteral("yyMMdd")) + operatorCode.right(4) + classDigit;
}

QStringList AllocateVoucherNumbers(db::Connection &connection, const QDate &date, const QString &operatorCode,
                                   QChar classDigit, int count)
{
    db::RequireTransaction(connection, "AllocateVoucherNumbers");
    if (count <= 0)
        return {};
    const QString prefix = VoucherNumberPrefix(date, operatorCode, classDigit);
    const db::Dialect &d = connection.dialect();

    // The prefix's row, made once, then held to the commit: makers of one prefix queue here.
    connection.execute(d.insertOrIgnore(QStringLiteral("JZPZ_QZ"), {QStringLiteral("QZ")}, {QStringLiteral("QZ")}),
                       {prefix});
    connection.scalar(QStringLiteral("select QZ from JZPZ_QZ where QZ=?") + d.forUpdate(), {prefix});

    // The bounds of the prefix's number range; both are full width, so comparing them as text
    // works.
    const QString first = prefix + counterText(0);
    const QString last = prefix + counterText(kCounterLimit);
    int counter = 0;
    const QString largest =
        connection.scalar(QStringLiteral("select max(PZH) from JZPZ_ZB where PZH>=? and PZH<=?"), {first, last})
            .toString();
    if (!largest.isEmpty()) {
        bool ok = false;
        // The range test is on text, so a PZH with letters in its tail can fall inside it. Such a
        // tail is refused rather than counted from.
        counter = largest.right(kCounterDigits).toInt(&ok);
        if (!ok)
            throw VoucherRefused(QStringLiteral("凭证号[%1]的流水号不是数字！").arg(largest));
    }

    // IDs taken by other means (a hand number typed in the prefix's form), bare or with a suffix.
    QSet<QString> taken;
    // The length of a bare number: prefix plus five digits. Only an ID of that length, or one
    // continuing with a hyphen, takes the number.
    const int numberWidth = int(prefix.size()) + kCounterDigits;
    connection.read(QStringLiteral("select ID from JZPZ_ZB where ID>? and ID<?"),
                    {prefix + counterText(counter), last + QStringLiteral("~")}, [&](QSqlQuery &q) {
                        while (q.next()) {
                            const QString id = q.value(0).toString();
                            if (id.size() == numberWidth
                                || (id.size() > numberWidth && id.at(numberWidth) == QLatin1Char('-')))
                                taken.insert(id.left(numberWidth));
                        }
                    });

    QStringList numbers;
    while (numbers.size() < count) {
        // Counting starts after the largest number used, so the first one ever is 00001. If the
        // largest is 00007 and 00008-1 is taken, asking for two gives 00009 and 00010. Running out
        // throws, so no short list is returned.
        ++counter;
        if (counter > kCounterLimit)
            throw VoucherRefused(QStringLiteral("凭证编号[%1]的流水号已用完！").arg(prefix));
        const QString number = prefix + counterText(counter);
        if (!taken.contains(number))
            numbers << number;
    }
    return numbers;
}

void WriteVouchers(db::Connection &connection, const QList<Voucher> &vouchers)
{
    db::RequireTransaction(connection, "WriteVouchers");
    if (vouchers.isEmpty())
        return;
    const AccountingPeriod period = ReadAccountingPeriod(connection);
    // All vouchers are tested before the first insert. Balance is demanded only of audited ones,
    // while the period is demanded of every one.
    for (const Voucher &v : vouchers) {
        if (v.header.audited && VoucherImbalanceCents(v.lines) != 0)
            throw VoucherRefused(imbalanceRefusal(v.header.id));
        const QString closed = ClosedPeriodRefusal(period, v.header.date);
        if (!closed.isEmpty())
            throw VoucherRefused(closed);
    }

    const db::Dialect &d = connection.dialect();
    const int headerChunk = rowsPerStatement(connection, int(kHeaderColumns.size()));
    for (qsizetype from = 0; from < vouchers.size(); from += headerChunk) {
        const qsizetype to = std::min(vouchers.size(), from + headerChunk);
        QVariantList params;
        for (qsizetype i = from; i < to; ++i) {
            const VoucherHeader &h = vouchers.at(i).header;
            params << h.id << QDateTime(h.date, QTime(0, 0)) << textValue(h.word) << h.attachments
                   << textValue(h.maker) << textValue(h.auditor)
                   << (h.audited ? QStringLiteral("T") : QStringLiteral("F")) << textValue(h.origin)
                   << textValue(h.originName) << textValue(h.sourceNumber) << textValue(h.voucherNumber)
                   << textValue(h.period);
        }
        connection.execute(d.insertRows(QStringLiteral("JZPZ_ZB"), kHeaderColumns, int(to - from)), params);
    }

    const int lineChunk = rowsPerStatement(connection, int(kLineColumns.size()));
    QVariantList params;
    int rows = 0;
    // Lines of different vouchers share a statement, so rows counts across vouchers. Clearing both
    // the parameters and the count keeps the next statement's placeholders matched to its values.
    auto flush = [&] {
        if (rows == 0)
            return;
        connection.execute(d.insertRows(QStringLiteral("JZPZ_MX"), kLineColumns, rows), params);
        params.clear();
        rows = 0;
    };
    for (const Voucher &v : vouchers) {
        for (const VoucherLine &l : v.lines) {
            params << v.header.id << l.order << textValue(l.summary) << textValue(l.level1) << textValue(l.level2)
                   << textValue(l.level3) << textValue(l.account) << textValue(l.accountName)
                   << amountValue(l.debit) << amountValue(l.credit) << textValue(l.partner)
                   << textValue(l.department) << textValue(l.employee) << textValue(l.warehouse);
            if (++rows == lineChunk)
                flush();
        }
    }
    // Writes the remainder that did not fill a whole chunk.
    flush();

    // The second balance test reads what the database holds, after its column types have had their
    // effect on the amounts. Vouchers without lines have nothing to sum and are left out.
    QStringList ids;
    for (const Voucher &v : vouchers)
        if (v.header.audited && !v.lines.isEmpty())
            ids << v.header.id;
    const QString unbalanced = firstUnbalanced(connection, ids);
    if (!unbalanced.isEmpty())
        throw VoucherRefused(imbalanceRefusal(unbalanced));
}

void WriteVoucher(db::Connection &connection, const Voucher &voucher)
{
    WriteVouchers(connection, {voucher});
}

void DeleteVouchers(db::Connection &connection, const QStringList &ids)
{
    db::RequireTransaction(connection, "DeleteVouchers");
    if (ids.isEmpty())
        return;
    const AccountingPeriod period = ReadAccountingPeriod(connection);
    const int chunk = KeysPerStatement(connection);
    // The period is tested chunk by chunk, so a refusal can follow deletions made for earlier
    // chunks; the caller's transaction has to be rolled back then.
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        const QStringList part = ids.mid(from, chunk);
        QVariantList params;
        for (const QString &id : part)
            params << id;
        const QString in = marks(int(part.size()));
        if (period.started) {
            // The earliest date is enough: if it lies in an open period, so do all the others in
            // the chunk.
            const QVariant earliest =
                connection.scalar(QStringLiteral("select min(RQ) from JZPZ_ZB where ID in (%1)").arg(in), params);
            const QDate date = db::convert::toDateTime(earliest).date();
            // An invalid date compares before every valid one, so IDs that match no voucher would
            // otherwise be refused as closed.
            const QString closed = date.isValid() ? ClosedPeriodRefusal(period, date) : QString();
            if (!closed.isEmpty())
                throw VoucherRefused(closed);
        }
        // Lines go before the headers they belong to, so no line is left without its header.
        connection.execute(QStringLiteral("delete from JZPZ_MX where ID in (%1)").arg(in), params);
        connection.execute(QStringLiteral("delete from JZPZ_ZB where ID in (%1)").arg(in), params);
    }
}

} // namespace lumora::accounting
