#pragma once

#include "accounting/period.h"

#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
}

// The month-end closing of the profit-and-loss accounts into 本年利润 and the cancel of the last
// closing, without widgets: one transaction each, through the voucher writer and the allocator.
namespace lumora::accounting {

// The account the closing carries the balances into, by its GG_KM row.
inline constexpr const char *kProfitAccountName = "本年利润";
// JZPZ_ZB.DJLX of the closing vouchers.
inline constexpr const char *kClosingOrigin = "JZ";

struct ClosingInput
{
    QString word;    // PZZ
    QString summary; // each type's lines read summary + "-" + type
    QString operatorCode;
    QString operatorName; // ZDR and SHR
};

struct ClosingResult
{
    PeriodRow period;      // as stored after the commit
    QStringList vouchers;  // the IDs written, in type order
};

// "结转" + month + "月份损益"
QString DefaultClosingSummary(int month);

// What stops a closing of the period read, before anything is asked: the set not started, 本年利润
// unmapped ("[本年利润]没有对照会计科目，不能结转损益！"), or the month closed already
// ("[2024]年[5]月的损益已经结转，不能重复结转！"). Empty when it may run.
QString ClosingRefusal(db::Connection &connection, const PeriodRow &read);
// "本期还有[n]张凭证未审核，" when the period holds unaudited vouchers, else empty.
QString UnauditedVoucherNote(db::Connection &connection, const PeriodRow &read);

// Closes the period read in one transaction: re-checks ClosingRefusal under the period row's lock,
// writes one audited voucher (class 8, dated the month's last day, SSNY the period) per account
// type with balances from the month's audited vouchers other than closings, and moves the period
// on, also when nothing was written. Throws core::BusinessError (PeriodChangedMessage() when
// another user moved the period), VoucherRefused or a database error; nothing is then written.
// The caller applies the result's period to the settings.
ClosingResult CloseMonth(db::Connection &connection, const PeriodRow &read, const ClosingInput &input);

// Takes back the closing of the month before the period read, in one transaction: the period
// moves back a month (also when that month has no closing vouchers) and its closing vouchers are
// deleted. Throws as CloseMonth. Returns the period as stored after the commit.
PeriodRow CancelLastClosing(db::Connection &connection, const PeriodRow &read);

// "已经结转过损益，不能取消启用！" while any closing voucher exists, else empty: an un-start
// would let a closed month be closed again.
QString UnstartRefusal(db::Connection &connection);

} // namespace lumora::accounting
