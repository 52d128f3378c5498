#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
}

// Cash-voucher batches (DJQ_ZB) and their vouchers (DJQ_MX): issuing a batch with its numbers,
// changing a batch's description, deleting a batch nobody redeemed from. Marking a voucher used
// belongs to the sale's posting. The window, the tests, the benchmark and the demonstration set
// all issue and delete through these calls.
namespace lumora::members {

// The payment takes a number of 11 characters or more for another service's coupon.
inline constexpr int kVoucherNumberWidth = 10;

extern const QString kVoucherBatchUsedText;    // "该批号已经使用！"
extern const QString kVoucherNumberNotDigits;  // "[起止号码]必须为数字！"
extern const QString kVoucherNumberTooLong;    // the last number would pass kVoucherNumberWidth
extern const QString kVoucherBatchRedeemed;    // "该代金券已有使用记录，不能删除！"
// "代金券编号[" + number + "]已在批号[" + batch + "]中发行！"
QString VoucherNumberIssuedText(const QString &number, const QString &batch);

// Whether `text` is a voucher's first number: decimal digits only.
bool IsVoucherNumberText(const QString &text);
// The last number of a batch of `count` from `first` as a plain decimal ("1", 100 → "100"); empty
// when `first` is not a number or `count` is below 1.
QString LastVoucherNumber(const QString &first, qint64 count);
// The batch's numbers: first, first + 1, …, each padded on the left with "0" to the digits of
// the last, so leading zeros typed beyond that width go ("0001", 100 → "001" … "100"). Empty
// when `first` is not a number, `count` is below 1 or the last number passes the width.
QStringList VoucherNumbers(const QString &first, qint64 count);

struct VoucherBatch
{
    QString ph;   // batch number, the key
    QString mc;   // name
    double mz = 0; // face value of each voucher
    qint64 sl = 0; // number of vouchers
    QString qh;   // first number as typed
    QString zh;   // last number (computed when empty)
    QDate rq, qq, zq; // issued, valid from, valid to
    QString czy;  // operator name
    QString bz;
};

struct VoucherOutcome
{
    enum class Status { Done, Refused, Failed };
    Status status = Status::Done;
    // A refusal's message, or the database's reason of a failure.
    QString text;

    bool done() const { return status == Status::Done; }
};

// What stops a new batch before anything is written: a blank or used batch number, a first
// number that is not one, a count below 1, a last number over kVoucherNumberWidth characters,
// a number another batch already issued (numbers are unique over every batch, since the payment
// redeems by number alone). Empty when none does.
QString NewVoucherBatchRefusal(const db::Connection &c, const VoucherBatch &batch);

// A new batch in one transaction: its vouchers unused, then its header. Refusals are checked in
// the transaction; when the write fails on a key another operator took meanwhile the refusal
// that names it is returned.
VoucherOutcome IssueVoucherBatch(db::Connection &c, const VoucherBatch &batch);

// An existing batch's name, face value, dates, remark and operator; its count, numbers and
// vouchers stay. Failed when the batch is gone.
VoucherOutcome UpdateVoucherBatch(db::Connection &c, const VoucherBatch &batch);

// Vouchers of the batch marked used (ZT = 1).
int UsedVoucherCount(const db::Connection &c, const QString &batch);

// One transaction: the batch's vouchers are locked in number order (the order a posting locks
// them in), the unused ones removed, and when any is left, one redeemed before or meanwhile,
// everything rolls back and kVoucherBatchRedeemed is the refusal; otherwise the header goes too.
VoucherOutcome DeleteVoucherBatch(db::Connection &c, const QString &batch);

} // namespace lumora::members
