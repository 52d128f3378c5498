/*
 * Issues, edits and deletes cash-voucher batches: one row in DJQ_ZB per batch and one row in
 * DJQ_MX per voucher number. A first number and a count are turned into a numeric range, and the
 * checks, the padded numbers and the inserts all work from that range. Each writing function runs
 * in its own transaction and returns an outcome, empty on success, that tells a refusal by the
 * rules from a database failure. Issuing repeats the full set of refusal checks inside its
 * transaction, so a caller may run them earlier just to warn the user.
 */
#include "members/vouchers/vouchers.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "schema/catalog.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariantList>

#include <algorithm>

namespace lumora::members {

const QString kVoucherBatchUsedText = QStringLiteral("该批号已经使用！");
const QString kVoucherNumberNotDigits = QStringLiteral("[起止号码]必须为数字！");
const QString kVoucherNumberTooLong = QStringLiteral("代金券编号不能超过%1位！").arg(kVoucherNumberWidth);
const QString kVoucherBatchRedeemed = QStringLiteral("该代金券已有使用记录，不能删除！");

QString VoucherNumberIssuedText(const QString &number, const QString &batch)
{
    return QStringLiteral("代金券编号[") + number + QStringLiteral("]已在批号[") + batch + QStringLiteral("]中发行！");
}

namespace {

// Ten digits at most, so every number of a batch fits a qint64 with room for the count.
constexpr qint64 kLargestNumber = 9999999999LL;

// Both ends are inclusive. The other fields count only when valid is set, since a rejected range
// may already carry a parsed first. The width is the digit count of last, and shorter numbers are
// zero-padded to it.
struct Range
{
    qint64 first = 0, last = 0;
    int width = 0;
    bool valid = false;
};

// Turns the typed first number into a range. "0098" with a count of 5 loses its zeros and gives 98
// to 102 with width 3, so the vouchers read 098, 099, 100, 101, 102.
Range rangeOf(const QString &first, qint64 count)
{
    Range r;
    const QString text = first.trimmed();
    if (!IsVoucherNumberText(text) || count < 1)
        return r;
    // Leading zeros beyond the last number's width go; what is left must still fit.
    qsizetype start = 0;
    // Stopping one short of the end keeps a digit for input such as "000", which becomes 0.
    while (start < text.size() - 1 && text.at(start) == QLatin1Char('0'))
        ++start;
    if (text.size() - start > kVoucherNumberWidth)
        return r;
    bool ok = false;
    r.first = text.mid(start).toLongLong(&ok);
    // Compared by subtraction, so first + count is not computed until it is known to stay within
    // the limit.
    if (!ok || count > kLargestNumber || r.first > kLargestNumber - count + 1)
        return r;
    r.last = r.first + count - 1;
    r.width = int(QString::number(r.last).size());
    r.valid = true;
    return r;
}

// The width is a minimum: 98 at width 3 gives "098", while a longer number is written whole.
QString padded(qint64 n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

QVariant dateValue(const QDate &d) { return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant(); }

// Rows one insert binds: as the cached updates write them, within the engine's parameter limit.
int chunkRows(const db::Connection &c, int perRow)
{
    // With three columns and a parameter limit of 2000, 666 rows would fit and the cap of 500
    // applies. The lower bound of 1 keeps the insert loop advancing.
    const int most = c.engine() == db::Engine::SQLite ? 100 : 500;
    return std::clamp(c.parameterLimit() / std::max(1, perRow), 1, most);
}

// The first voucher of the range another batch holds, as (number, batch); empty when none. One
// read over the key's range: a number of the batch's width and digits sorts inside it, and rows
// of other shapes that sort there too are passed over.
std::pair<QString, QString> issuedNumber(const db::Connection &c, const Range &r)
{
    std::pair<QString, QString> found;
    c.read(QStringLiteral("select HM,PH from DJQ_MX where HM>=? and HM<=? order by HM"),
           {padded(r.first, r.width), padded(r.last, r.width)}, [&](QSqlQuery &q) {
               while (q.next()) {
                   const QString hm = q.value(0).toString();
                   // HM is compared as text, so for 098 to 102 a stored "0985" also falls between
                   // the bounds; its length rules it out.
                   if (hm.size() == r.width && IsVoucherNumberText(hm)) {
                       found = {hm, q.value(1).toString()};
                       return;
                   }
               }
           });
    return found;
}

bool batchExists(const db::Connection &c, const QString &batch)
{
    return c.scalar(QStringLiteral("select count(*) from DJQ_ZB where PH=?"), {batch}).toInt() > 0;
}

// The texts the statements write, against their columns' widths (SQLite would store them whole).
QString widthRefusal(const VoucherBatch &batch)
{
    const std::pair<const char *, QString> texts[] = {{"PH", batch.ph.trimmed()}, {"MC", batch.mc},
                                                      {"QH", batch.qh.trimmed()}, {"CZY", batch.czy},
                                                      {"BZ", batch.bz}};
    // The first text that is too wide decides the message. A column whose catalog width is not
    // positive is not checked.
    for (const auto &[column, text] : texts) {
        const db::ColumnInfo info = schema::columnInfo(QStringLiteral("DJQ_ZB"), QLatin1String(column));
        if (info.width > 0 && text.size() > info.width)
            return QStringLiteral("[%1]不能超过%2个字符！").arg(info.caption).arg(info.width);
    }
    return {};
}

VoucherOutcome refused(const QString &text) { return {VoucherOutcome::Status::Refused, text}; }
VoucherOutcome failed(const QString &text) { return {VoucherOutcome::Status::Failed, text}; }

} // namespace

bool IsVoucherNumberText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Compares with ASCII digits because QChar::isDigit would also accept digits of other scripts,
    // such as full-width ones. The empty case is handled above, as all_of is true for an empty
    // text.
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); });
}

QString LastVoucherNumber(const QString &first, qint64 count)
{
    const Range r = rangeOf(first, count);
    return r.valid ? QString::number(r.last) : QString();
}

// Gives an empty list for an unusable range. The width is tested again because last can gain a
// digit over first, as 98 does on reaching 102.
QStringList VoucherNumbers(const QString &first, qint64 count)
{
    const Range r = rangeOf(first, count);
    if (!r.valid || r.width > kVoucherNumberWidth)
        return {};
    QStringList numbers;
    numbers.reserve(qsizetype(count));
    for (qint64 n = r.first; n <= r.last; ++n)
        numbers << padded(n, r.width);
    return numbers;
}

// Returns the first reason against the batch, or an empty text when it may be issued. It only
// reads, so it can run inside or outside a transaction.
QString NewVoucherBatchRefusal(const db::Connection &c, const VoucherBatch &batch)
{
    const QString ph = batch.ph.trimmed();
    if (ph.isEmpty())
        return QStringLiteral("请先填写[批号]！");
    if (const QString tooWide = widthRefusal(batch); !tooWide.isEmpty())
        return tooWide;
    if (batchExists(c, ph))
        return kVoucherBatchUsedText;
    if (batch.sl < 1)
        return QStringLiteral("[发行数量]不能为零！");
    // Tested before the range is built: with the count and the digits already accepted, an invalid
    // range can only mean numbers that are too large.
    if (!IsVoucherNumberText(batch.qh.trimmed()))
        return kVoucherNumberNotDigits;
    const Range r = rangeOf(batch.qh, batch.sl);
    if (!r.valid || r.width > kVoucherNumberWidth)
        return kVoucherNumberTooLong;
    if (const auto [hm, other] = issuedNumber(c, r); !hm.isEmpty())
        return VoucherNumberIssuedText(hm, other);
    return {};
}

VoucherOutcome IssueVoucherBatch(db::Connection &c, const VoucherBatch &batch)
{
    const QString ph = batch.ph.trimmed();
    try {
        db::Transaction tx(c);
        if (const QString refusal = NewVoucherBatchRefusal(c, batch); !refusal.isEmpty())
            return refused(refusal);
        const Range r = rangeOf(batch.qh, batch.sl);
        const QStringList columns{QStringLiteral("PH"), QStringLiteral("HM"), QStringLiteral("ZT")};
        const int chunk = chunkRows(c, int(columns.size()));
        QString full;
        // 250 vouchers at a chunk of 100 go in as 100, 100 and 50. The full-size statement is
        // built once and reused; only a shorter last chunk needs its own.
        for (qint64 from = r.first; from <= r.last; from += chunk) {
            const int n = int(std::min<qint64>(chunk, r.last - from + 1));
            if (n == chunk && full.isEmpty())
                full = c.dialect().insertRows(QStringLiteral("DJQ_MX"), columns, chunk);
            QVariantList params;
            params.reserve(n * 3);
            // The values must follow the order of columns: PH, HM, ZT. Every voucher starts with
            // ZT 0, and 1 is what counts as used.
            for (qint64 k = from; k < from + n; ++k)
                params << ph << padded(k, r.width) << 0;
            c.execute(n == chunk ? full : c.dialect().insertRows(QStringLiteral("DJQ_MX"), columns, n), params);
        }
        const QString last = batch.zh.trimmed().isEmpty() ? LastVoucherNumber(batch.qh, batch.sl) : batch.zh.trimmed();
        c.execute(QStringLiteral("insert into DJQ_ZB (PH,MC,RQ,SL,MZ,QH,ZH,QQ,ZQ,CZY,BZ) values (?,?,?,?,?,?,?,?,?,?,?)"),
                  {ph, batch.mc, dateValue(batch.rq), batch.sl, batch.mz, batch.qh.trimmed(), last,
                   dateValue(batch.qq), dateValue(batch.zq), batch.czy, batch.bz});
        tx.commit();
    } catch (const db::DbError &e) {
        // Another operator may have issued the batch number or one of the numbers meanwhile.
        try {
            // The transaction object is already destroyed here, so the checks run outside it. If
            // they find a reason, the user gets that text instead of the driver's; if they fail
            // too, the first error is reported.
            if (const QString refusal = NewVoucherBatchRefusal(c, batch); !refusal.isEmpty())
                return refused(refusal);
        } catch (const db::DbError &) {
        }
        return failed(e.driverText());
    }
    return {};
}

// The count and the number range are left as issued, because the voucher rows were created from
// them.
VoucherOutcome UpdateVoucherBatch(db::Connection &c, const VoucherBatch &batch)
{
    if (const QString tooWide = widthRefusal(batch); !tooWide.isEmpty())
        return refused(tooWide);
    try {
        db::Transaction tx(c);
        const int changed =
            c.execute(QStringLiteral("update DJQ_ZB set MC=?,MZ=?,RQ=?,QQ=?,ZQ=?,CZY=?,BZ=? where PH=?"),
                      {batch.mc, batch.mz, dateValue(batch.rq), dateValue(batch.qq), dateValue(batch.zq), batch.czy,
                       batch.bz, batch.ph.trimmed()});
        // No matching row means the batch is gone, so this is reported as a failure and nothing is
        // committed.
        if (changed != 1)
            return failed(QStringLiteral("记录已被其他用户修改或删除"));
        tx.commit();
    } catch (const db::DbError &e) {
        return failed(e.driverText());
    }
    return {};
}

int UsedVoucherCount(const db::Connection &c, const QString &batch)
{
    return c.scalar(QStringLiteral("select count(*) from DJQ_MX where PH=? and ZT=1"), {batch}).toInt();
}

VoucherOutcome DeleteVoucherBatch(db::Connection &c, const QString &batch)
{
    try {
        db::Transaction tx(c);
        // In number order, as a posting locks the vouchers it redeems: the two wait, never deadlock.
        c.read(QStringLiteral("select HM from DJQ_MX where PH=? order by HM") + c.dialect().forUpdate(), {batch},
               [](QSqlQuery &q) {
                   while (q.next()) {
                   }
               });
        // The null test is needed because ZT<>1 is not true for a null in SQL; without it such
        // vouchers would stay behind and be counted as redeemed.
        c.execute(QStringLiteral("delete from DJQ_MX where PH=? and (ZT is null or ZT<>1)"), {batch});
        // Whatever is left has ZT 1. One such voucher refuses the whole deletion, and returning
        // before the commit leaves the delete above uncommitted.
        if (c.scalar(QStringLiteral("select count(*) from DJQ_MX where PH=?"), {batch}).toInt() > 0)
            return refused(kVoucherBatchRedeemed);
        c.execute(QStringLiteral("delete from DJQ_ZB where PH=?"), {batch});
        tx.commit();
    } catch (const db::DbError &e) {
        return failed(e.driverText());
    }
    return {};
}

} // namespace lumora::members
