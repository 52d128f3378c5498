#pragma once

#include "accounting/account_figures.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lumora::db {
class Connection;
}

// The income statement and the balance sheet, computed from their stored layouts (GG_LRB,
// GG_ZCFZB) and the account figures, without widgets. Nothing computed is ever stored.
namespace lumora::accounting {

// A statement that cannot be computed as laid out; the message is for the user.
class StatementRefused : public std::runtime_error
{
public:
    explicit StatementRefused(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// ---- Line formulas of the balance sheet

struct FormulaTerm
{
    int sign = 1; // +1 or -1
    int line = 0; // the line number (HC) it reads
};

// "H1+H2-H3", "1+2-3", "-H4": a chain of line numbers, each after a sign (the first may go
// without), the "H" before a number optional and spaces ignored. A blank text is no formula (an
// empty list); anything else that is not such a chain gives std::nullopt.
std::optional<QList<FormulaTerm>> ParseLineFormula(const QString &text);

// "第[n]行的计算公式[…]不正确！"
QString BadFormulaMessage(const QString &lineNumber, const QString &formula);

// ---- Income statement

struct IncomeLayoutLine
{
    QString account;  // KMBM; empty on a result line or a heading
    QString op;       // YSF: "+", "-" or "="
};

struct IncomeLineAmounts
{
    // Empty where the statement shows nothing (a heading, or an amount of 0).
    std::optional<double> range; // BQ
    std::optional<double> year;  // LJ
};

// Line by line: an account line "+" shows credits less debits and adds them to the running
// result, any other operator debits less credits and subtracts them; a result line ("=") shows
// the running result from the top. The year column adds the account's opening balance and,
// for "+", the year's credits before the set was started, else its debits before the start.
// `figures` are the range's, read with IncomeFigureOptions.
QList<IncomeLineAmounts> ComputeIncomeStatement(const QList<IncomeLayoutLine> &layout,
                                                const QList<AccountFigures> &figures);

// Closing vouchers left out, the year from 1 January.
AccountFigureOptions IncomeFigureOptions();
// GG_LRB in ID order.
QList<IncomeLayoutLine> ReadIncomeLayout(db::Connection &connection);
// The statement for from .. to (one year; RangeCrossesYears refuses): one read of the figures.
QList<IncomeLineAmounts> IncomeStatement(db::Connection &connection, const QDate &from, const QDate &to);

// ---- Balance sheet

struct SheetLayoutLine
{
    QString codes;               // KMBMn: account codes separated by ","
    std::optional<int> lineNo;   // HCn
    QString formula;             // GSn
};

struct SheetLayoutRow
{
    SheetLayoutLine left, right; // assets; liabilities and owners' equity
};

struct SheetLineValues
{
    QString side; // FX, the side of the line's first account; empty when it takes none
    // Empty where the sheet shows nothing (no line number, or a value of 0).
    std::optional<double> opening, debit, credit, balance; // NC, JF, DF, YE
};

struct SheetRowValues
{
    SheetLineValues left, right;
};

// Accounts beginning with "1" or "4" go to the left lines, "2" or "3" to the right ones, each to
// the first line in row order whose code list holds its code as one element; an account below
// one that a line of its side takes is in that account's figures already. A line's side is that
// of its first account (in code order); an account of the other side (a contra account) adds its
// opening balance negated. A line without a formula and with a number above 0 shows its opening,
// the year's debits and credits, and the balance on its side (credit when it has none); a
// formula line adds and subtracts the values of the lines of its side computed before it in row
// order. Throws StatementRefused naming the first numbered line whose formula does not parse,
// before anything is computed. `figures` run from 1 January to the as-of date, closing vouchers
// counted; their vouchers before 1 January (years no opening document closes) open the year.
QList<SheetRowValues> ComputeBalanceSheet(const QList<SheetLayoutRow> &layout,
                                          const QList<AccountFigures> &figures);

// GG_ZCFZB in ID order.
QList<SheetLayoutRow> ReadSheetLayout(db::Connection &connection);
// The sheet at the as-of date, from 1 January of its year.
QList<SheetRowValues> BalanceSheet(db::Connection &connection, const QDate &asOf);

} // namespace lumora::accounting
