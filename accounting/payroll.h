#pragma once

#include "core/session/errors.h"
#include "core/session/sql_condition.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
class Dialect;
} // namespace lumora::db

// The monthly payroll without widgets: the wage items and tax brackets, the sheet's arithmetic,
// the month's save, audit and its two vouchers, and the clearings. The wage window, the tests and
// the benchmark run these. Refusals are core::BusinessError with the text the operator reads.
namespace lumora::accounting {

// GZ_MX holds F1..F30 and K1..K20.
inline constexpr int kWageAddItemLimit = 30;
inline constexpr int kWageDeductionItemLimit = 20;
// The monthly allowance before income tax.
inline constexpr double kWageTaxAllowance = 3500;

inline const QString kWageManagementExpense = QStringLiteral("管理费用");
inline const QString kWageSalesExpense = QStringLiteral("营业费用");

// ---- Items and brackets

struct WageItem
{
    int order = 0; // XH
    QString name;  // XM
    bool deduction = false; // KCXM
    bool shown = true;      // SHOW
    QString field;          // "F" or "K" + the position among its kind, in XH order
};

// The items in XH order, each bound by position to its column; items past the limits get none.
QList<WageItem> ReadWageItems(db::Connection &connection);
// "[应发项目]不能超过30项！" / "[扣除项目]不能超过20项！", or empty.
QString WageItemLimitRefusal(int addItems, int deductionItems);

struct TaxBracket
{
    int number = 0;      // JS
    double lower = 0;    // SX
    double upper = 0;    // XX, 0 = open above
    double rate = 0;     // SL, percent
    double deduction = 0; // SSKCS
};

// The brackets in JS order.
QList<TaxBracket> ReadTaxBrackets(db::Connection &connection);
// Income tax of a taxable amount: 0 when not above 0; the first bracket in JS order that holds
// it, rounded half to even at cents; 0 when none does.
double GetSDS(const QList<TaxBracket> &brackets, double taxable);

// ---- The sheet's lines

// The columns of a month's lines: ID, ND, YF, BM, MC, the F fields, YFXMHJ, the K fields, SDS,
// KCXMHJ, SFGZ, FYLX (hidden items included).
QStringList WageLineFields(const QList<WageItem> &items);
// Opens the month's lines (order by BM) as cached updates on GZ_MX.
void OpenWageLines(db::Connection &connection, db::Dataset &lines, const QList<WageItem> &items, int year,
                   int month);

// Every line: gross, deductions, tax of (net − 3500) when `withTax`, net pay. Empty amounts count 0.
void CalculateWageLines(db::Dataset &lines, const QList<TaxBracket> &brackets, bool withTax);

// The first line without code or name becomes current; its message, or empty.
QString WageLineRefusal(db::Dataset &lines);

struct WageTotals
{
    double management = 0; // GLFY: lines of exactly "管理费用"
    double sales = 0;      // YYFY: all other lines
    double tax = 0;        // SDS
    double total = 0;      // ZJE
};
WageTotals SumWageLines(db::Dataset &lines);

// Appends a line per enabled employee with a login name other than "sa", in code order.
int FetchWageEmployees(db::Connection &connection, db::Dataset &lines, int year, int month);
// Appends a copy of every stored line of the month `from` under the shown month.
int PasteWageLines(db::Connection &connection, db::Dataset &lines, int fromYear, int fromMonth, int year,
                   int month);
// Empties the amounts of every line (first item column through SFGZ), keeping code, name, type.
void ClearWageAmounts(db::Dataset &lines);

// ---- The month

struct WageMonth
{
    bool stored = false;
    int year = 0, month = 0;
    QString maker, auditor; // ZBR, SHR
    bool audited = false, accrued = false, paid = false;
    QString accrualVoucher, paymentVoucher; // PZH_JT, PZH_ZF
    WageTotals totals;
};

// The stored header, or a new one made by `maker` (not written).
WageMonth ReadWageMonth(db::Connection &connection, int year, int month, const QString &maker);

// Writes the header with the lines' totals and the lines, in one transaction under the month's
// row lock; refuses an audited month and an incomplete line.
void SaveWageMonth(db::Connection &connection, int year, int month, const QString &maker, db::Dataset &lines);

// 审核通过 / 取消审核: one conditional update of the header; refuses a month with no net pay, the
// cancel of an accrued one, and a month another computer moved meanwhile.
void AuditWageMonth(db::Connection &connection, int year, int month, const QString &auditor, bool audit);

// Who makes a voucher and on which day the session stands.
struct WageVoucherMaker
{
    QString operatorCode;
    QString operatorName;
    QDate currentDate; // CurrentRQ
};

// The accrual voucher (JTGZ, class 3), written audited with the month's JT and PZH_JT in one
// transaction; dated the month's last day, or the session date when that is earlier. Returns
// its number.
QString MakeWageAccrualVoucher(db::Connection &connection, int year, int month, const WageVoucherMaker &maker);
// Whether the voucher of this number is stored.
bool WageVoucherExists(db::Connection &connection, const QString &number);
void DeleteWageAccrualVoucher(db::Connection &connection, int year, int month);
// The payment voucher (ZFGZ) from 应付工资 to the account of code `accountCode`, on the session date.
QString MakeWagePaymentVoucher(db::Connection &connection, int year, int month, const QString &accountCode,
                               const WageVoucherMaker &maker);
void DeleteWagePaymentVoucher(db::Connection &connection, int year, int month);
// KMBM of line 2 of the payment voucher.
QString WagePaymentAccount(db::Connection &connection, const QString &number);

// "清除所有未审核数据": every unaudited month's header and lines, in one transaction.
void ClearUnauditedWages(db::Connection &connection);

// Accounts offered for the payment: the enabled accounts under the codes of 现金 and 银行存款,
// as (code, name indented by level, full name).
struct PaymentAccount
{
    QString code, name, fullName;
};
QList<PaymentAccount> WagePaymentAccounts(db::Connection &connection);

// ---- The yearly summary

// The audited months of the year: per employee code and name the net pay of each month (L1..L12)
// and the year (HJ), or per month (YF, ZJE) in calendar order; a last row "合计" with the totals.
// A sum of 0 is empty. The hidden column HJBZ is 1 on the total row.
core::SqlCondition WageSummaryQuery(const db::Dialect &dialect, int year, bool perMonth);

} // namespace lumora::accounting
