#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace lumora::db {
class Connection;
}

// The voucher tables as every maker writes them: hand entry, generation from documents, the
// month-end closing, wages and fixed assets. Nothing here shows a window or a message.
namespace lumora::accounting {

// The class digit of a program-made voucher number (yymmdd + operator part + digit + counter).
namespace VoucherClass {
inline constexpr QChar Wages = u'3';
inline constexpr QChar FixedAssetChange = u'4';
inline constexpr QChar Depreciation = u'5';
inline constexpr QChar Closing = u'8';
inline constexpr QChar Generated = u'9';
} // namespace VoucherClass

// JZPZ_ZB.DJLX of the vouchers no document kind made.
inline constexpr const char *kHandOrigin = "SG";

struct VoucherHeader
{
    QString id;           // ID
    QDate date;           // RQ
    QString word;         // PZZ: "记帐", "收", "付", "转"
    int attachments = 1;  // FJS
    QString maker;        // ZDR, the operator's name
    QString auditor;      // SHR
    bool audited = false; // SH
    QString origin;       // DJLX: "SG", a document kind, "JZ", "JTGZ", "ZFGZ"
    QString originName;   // DJMC
    QString sourceNumber; // DJID
    QString voucherNumber; // PZH, the number written back into the source
    QString period;       // SSNY, the closing's month
};

struct VoucherLine
{
    int order = 0; // XH
    QString summary; // ZY
    QString level1, level2, level3; // KM1BM, KM2BM, KM3BM
    QString account;     // KMBM
    QString accountName; // KMQC
    // JFJE and DFJE; an empty one is stored as null.
    std::optional<double> debit;
    std::optional<double> credit;
    QString partner;    // DWBM
    QString department; // BMBM
    QString employee;   // YGBM
    QString warehouse;  // CKBM
};

struct Voucher
{
    VoucherHeader header;
    QList<VoucherLine> lines;
};

// A voucher the writer will not store, with the reason as the operator reads it.
class VoucherRefused : public std::runtime_error
{
public:
    explicit VoucherRefused(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// ---- Balance

// Debits less credits in cents, each line's amount first rounded to cents.
qint64 VoucherImbalanceCents(const QList<VoucherLine> &lines);
// "借方和贷方金额合计不相等！" when debits and credits differ in cents, else empty. For the entry
// form's lines as they stand in memory; the writer applies the same rule.
QString VoucherBalanceRefusal(const QList<VoucherLine> &lines);
// The same over bare amounts (a line's debit and credit; zero for an empty side).
QString VoucherBalanceRefusal(const QList<std::pair<double, double>> &amounts);

// ---- Accounting period

// The current period of the account set as stored in GG_XTBL now (not the copy read at login).
struct AccountingPeriod
{
    bool started = false; // QYBJ
    int year = 0;         // QYND
    int month = 0;        // DQYF
    QDate firstDay() const;
    QDate lastDay() const;
    bool contains(const QDate &date) const;
};
AccountingPeriod ReadAccountingPeriod(db::Connection &connection);

// "凭证日期[yyyy-mm-dd]所在会计期间已结账，不能修改！" when the set is started and the date lies
// before its current period; empty otherwise.
QString ClosedPeriodRefusal(db::Connection &connection, const QDate &date);
QString ClosedPeriodRefusal(const AccountingPeriod &period, const QDate &date);

// "当前会计期间是2026年12月。\n\n[编制日期]应该介于2026-12-01至2026-12-31之间。"
QString PeriodMessage(const AccountingPeriod &period, const QString &what);

// ---- Numbers

// yymmdd of the date, the last four characters of the operator's code (all of a shorter one) and
// the class digit.
QString VoucherNumberPrefix(const QDate &date, const QString &operatorCode, QChar classDigit);

// `count` new voucher numbers of the prefix, in order: inside the caller's transaction, under the
// prefix's lock (held to the commit, rank LockRank::Voucher: after any document header the caller
// claims), after the largest PZH stored with the prefix, skipping any number a voucher already
// has as ID (a typed hand number, with or without "-1"/"-2"). Numbers of a rolled-back
// transaction are free again. Throws VoucherRefused when the five-digit counter runs out or a
// stored number's counter is not a number.
QStringList AllocateVoucherNumbers(db::Connection &connection, const QDate &date, const QString &operatorCode,
                                   QChar classDigit, int count);

// ---- Writing

// How many keys one statement's in-list binds on the connection.
int KeysPerStatement(const db::Connection &connection);

// Stores the vouchers, headers then lines, in multi-row inserts, inside the caller's transaction.
// Refuses (VoucherRefused, before anything is written) an audited voucher whose debits and credits
// differ in cents or any voucher dated in a closed period (an unaudited one, such as a fixed-asset
// change the accountant completes in the entry form, may be one-sided until its audit checks it);
// after writing, one aggregate statement per batch re-reads the audited vouchers' stored totals and
// refuses a difference (the caller's transaction then rolls back whole).
void WriteVouchers(db::Connection &connection, const QList<Voucher> &vouchers);
void WriteVoucher(db::Connection &connection, const Voucher &voucher);

// Deletes the vouchers with these IDs and their lines, inside the caller's transaction; refuses
// one dated in a closed period. For the makers that take their own vouchers back (wages, fixed
// assets).
void DeleteVouchers(db::Connection &connection, const QStringList &ids);

} // namespace lumora::accounting
