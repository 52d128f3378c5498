/*
 * Turns account figures and stored layouts into the two statements. The Read functions load a
 * layout in row order, the Compute functions work on plain lists without a database, and
 * IncomeStatement and BalanceSheet join the two. Results match the layout by position, blank lines
 * included. Sums are carried unrounded and go through shown only on the way out, so a total can
 * differ by a cent from the sum of the displayed amounts.
 */
#include "accounting/statements.h"

#include "core/figures/rounding.h"
#include "platform/db/connection.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

namespace lumora::accounting {

namespace {

// What a statement shows: cents, and nothing for 0.
std::optional<double> shown(double value)
{
    // Rounding comes before the zero test, so 0.004 and -0.004 both show nothing instead of 0.00.
    const double v = core::roundHalfAway(value, 2);
    if (core::isZero(v, 2))
        return std::nullopt;
    return v;
}

// The index points into the list it is given, so that list must outlive it and stay unchanged. Of
// two figures with the same code the later one wins.
QHash<QString, const AccountFigures *> byCode(const QList<AccountFigures> &figures)
{
    QHash<QString, const AccountFigures *> index;
    for (const AccountFigures &f : figures)
        index.insert(f.code, &f);
    return index;
}

// A line number of 0 is shown empty, and an empty one is no line number.
std::optional<int> optionalInt(const QVariant &v)
{
    if (v.isNull() || v.toString().trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    // Read as a double first, so a text such as "12.0" still gives 12. A fraction is cut off, and
    // text that is no number gives no line number.
    const int n = int(v.toDouble(&ok));
    return ok && n != 0 ? std::optional<int>(n) : std::nullopt;
}

// The balance at the start of the year on the account's own side, as the opening documents give
// it (the movements before the set was started not in it).
double yearOpening(const AccountFigures &f)
{
    // Opening debit 100 and credit 30 give 70 for a debit-side account and -70 for a credit-side
    // one.
    const double d = f.openingDebit - f.openingCredit;
    return f.isDebitSide() ? d : -d;
}

// Vouchers before the range on the account's own side: the years before one whose opening the
// documents give.
double beforeBalance(const AccountFigures &f)
{
    const double d = f.beforeDebit - f.beforeCredit;
    return f.isDebitSide() ? d : -d;
}

} // namespace

// Reads one term per pass with i as the cursor: "H1+2-H3" gives +1, +2 and -3. A sign without
// digits after it, as in "1+" or "1+-2", fails at the digit check.
std::optional<QList<FormulaTerm>> ParseLineFormula(const QString &text)
{
    QList<FormulaTerm> terms;
    QString s = text;
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('\t'));
    int i = 0;
    const int n = s.size();
    while (i < n) {
        FormulaTerm term;
        if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')) {
            term.sign = s[i] == QLatin1Char('-') ? -1 : 1;
            ++i;
        } else if (!terms.isEmpty()) {
            return std::nullopt; // two numbers without a sign between them
        }
        if (i < n && (s[i] == QLatin1Char('H') || s[i] == QLatin1Char('h')))
            ++i;
        const int digits = i;
        while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            ++i;
        if (i == digits)
            return std::nullopt;
        bool ok = false;
        // A number too large for an int fails here and makes the whole formula invalid.
        term.line = s.mid(digits, i - digits).toInt(&ok);
        if (!ok)
            return std::nullopt;
        terms << term;
    }
    return terms;
}

QString BadFormulaMessage(const QString &lineNumber, const QString &formula)
{
    return QStringLiteral("第[") + lineNumber + QStringLiteral("]行的计算公式[") + formula + QStringLiteral("]不正确！");
}

// ---- Income statement

AccountFigureOptions IncomeFigureOptions()
{
    AccountFigureOptions options;
    options.includeClosing = false;
    options.calendarYear = true;
    return options;
}

QList<IncomeLineAmounts> ComputeIncomeStatement(const QList<IncomeLayoutLine> &layout,
                                                const QList<AccountFigures> &figures)
{
    // Holds pointers into figures, which stays alive for the whole call.
    const QHash<QString, const AccountFigures *> accounts = byCode(figures);
    QList<IncomeLineAmounts> result;
    double rangeResult = 0, yearResult = 0;
    for (const IncomeLayoutLine &line : layout) {
        IncomeLineAmounts amounts;
        const QString code = line.account.trimmed();
        if (code.isEmpty()) {
            // The running results are not reset here, so a later "=" line still counts from the
            // top. A blank account with another operator is a heading and stays empty.
            if (line.op.trimmed() == QLatin1String("=")) {
                amounts.range = shown(rangeResult);
                amounts.year = shown(yearResult);
            }
            result << amounts;
            continue;
        }
        // A code the figures lack uses this default record, so its line keeps its place in the
        // result.
        const AccountFigures none;
        const AccountFigures &f = accounts.contains(code) ? *accounts.value(code) : none;
        // Takes the movements before the set was started out of the year's totals; each branch
        // then adds back just one side of them. On a "+" line with opening 0, year credits 900
        // (300 of them prior) and year debits 80 (50 prior), the year shows 0 + 300 + 600 - 30 =
        // 870.
        const double yearDebit = f.yearDebit - f.priorDebit, yearCredit = f.yearCredit - f.priorCredit;
        if (line.op.trimmed() == QLatin1String("+")) {
            const double range = f.credit - f.debit;
            const double year = yearOpening(f) + f.priorCredit + yearCredit - yearDebit;
            rangeResult += range;
            yearResult += year;
            amounts.range = shown(range);
            amounts.year = shown(year);
        } else {
            // Any operator but "+" lands here, even "=" when the line has an account. With 1000
            // from a "+" line before it, net debits of 600 show as 600 and bring the running
            // result to 400.
            const double range = f.debit - f.credit;
            const double year = yearOpening(f) + f.priorDebit + yearDebit - yearCredit;
            rangeResult -= range;
            yearResult -= year;
            amounts.range = shown(range);
            amounts.year = shown(year);
        }
        result << amounts;
    }
    return result;
}

QList<IncomeLayoutLine> ReadIncomeLayout(db::Connection &connection)
{
    QList<IncomeLayoutLine> layout;
    QSqlQuery q = connection.query(QStringLiteral("select KMBM,YSF from GG_LRB order by ID"));
    while (q.next())
        layout << IncomeLayoutLine{q.value(0).toString().trimmed(), q.value(1).toString().trimmed()};
    return layout;
}

QList<IncomeLineAmounts> IncomeStatement(db::Connection &connection, const QDate &from, const QDate &to)
{
    return ComputeIncomeStatement(ReadIncomeLayout(connection), ReadAccountFigures(connection, from, to, IncomeFigureOptions()));
}

// ---- Balance sheet

namespace {

// Left and Right also index the two-element arrays in ComputeBalanceSheet, so they must stay 0 and
// 1, and Neither must be filtered out before it is used as an index.
enum Side { Left, Right, Neither };

Side sideOfCode(const QString &code)
{
    if (code.startsWith(QLatin1Char('1')) || code.startsWith(QLatin1Char('4')))
        return Left;
    if (code.startsWith(QLatin1Char('2')) || code.startsWith(QLatin1Char('3')))
        return Right;
    return Neither;
}

struct Values
{
    double opening = 0, debit = 0, credit = 0, balance = 0;
};

// The sums of the accounts a line takes; side stays empty until the first of them is added.
struct LineSums
{
    QString side;
    Values v;
};

const SheetLayoutLine &lineOf(const SheetLayoutRow &row, Side side)
{
    return side == Left ? row.left : row.right;
}

// Codes are compared as whole elements, so "1001" in a list does not take "100101". Blank elements
// and repeats drop out.
QSet<QString> codeSet(const QString &codes)
{
    QSet<QString> set;
    for (const QString &c : codes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString code = c.trimmed();
        if (!code.isEmpty())
            set.insert(code);
    }
    return set;
}

} // namespace

QList<SheetRowValues> ComputeBalanceSheet(const QList<SheetLayoutRow> &layout, const QList<AccountFigures> &figures)
{
    // Every formula that would be read is checked first, so a bad one shows nothing at all.
    QList<QList<FormulaTerm>> leftTerms, rightTerms;
    for (const SheetLayoutRow &row : layout) {
        for (Side side : {Left, Right}) {
            const SheetLayoutLine &line = lineOf(row, side);
            QList<FormulaTerm> terms;
            // A formula on a line without a number is never evaluated, so it is not checked
            // either.
            if (line.lineNo && !line.formula.trimmed().isEmpty()) {
                const auto parsed = ParseLineFormula(line.formula);
                if (!parsed || parsed->isEmpty())
                    throw StatementRefused(BadFormulaMessage(QString::number(*line.lineNo), line.formula.trimmed()));
                terms = *parsed;
            }
            (side == Left ? leftTerms : rightTerms) << terms;
        }
    }

    // The line of each side that takes a code: the first in row order that lists it.
    QHash<QString, int> takes[2];
    // Goes from the last row up so that earlier rows overwrite later ones: a code listed in rows 2
    // and 5 ends up with row 2.
    for (int r = layout.size() - 1; r >= 0; --r)
        for (Side side : {Left, Right})
            for (const QString &code : codeSet(lineOf(layout[r], side).codes))
                takes[side].insert(code, r);

    QList<LineSums> sums[2];
    for (int s = 0; s < 2; ++s)
        sums[s].resize(layout.size());

    for (const AccountFigures &f : figures) {
        const Side side = sideOfCode(f.code);
        if (side == Neither || !takes[side].contains(f.code))
            continue;
        // A parent a line takes holds this account's figures already.
        const QStringList path = f.id.split(QLatin1Char(','), Qt::SkipEmptyParts);
        bool held = false;
        // The last path element is the account itself and is left out. With path "1002,100201" and
        // both codes listed on the left, 100201 is skipped, or it would count twice.
        for (int i = 0; i + 1 < path.size() && !held; ++i)
            held = path[i].trimmed() != f.code && takes[side].contains(path[i].trimmed());
        if (held)
            continue;
        LineSums &line = sums[side][takes[side].value(f.code)];
        if (line.side.isEmpty())
            line.side = f.side;
        // From 1 January the figures' "before" holds only the years whose opening no document
        // gives; they belong to the opening as well.
        const double opening = yearOpening(f) + beforeBalance(f);
        // Only the opening is negated for a contra account: 500 less a contra opening of 200 gives
        // 300. Debits and credits are added as they are, because the balance below applies the
        // line's side to them.
        line.v.opening += f.side == line.side ? opening : -opening;
        line.v.debit += f.priorDebit + f.debit;
        line.v.credit += f.priorCredit + f.credit;
    }

    // Values by line number, kept apart for each side, so a formula reads lines of its own side
    // only. A number not stored yet reads as zeros, which makes row order matter.
    QHash<int, Values> table[2];
    QList<SheetRowValues> result;
    result.resize(layout.size());
    for (int r = 0; r < layout.size(); ++r) {
        for (Side side : {Left, Right}) {
            const SheetLayoutLine &line = lineOf(layout[r], side);
            SheetLineValues &out = side == Left ? result[r].left : result[r].right;
            LineSums &computed = sums[side][r];
            out.side = computed.side;
            if (!line.lineNo)
                continue;
            const QList<FormulaTerm> &terms = (side == Left ? leftTerms : rightTerms)[r];
            Values v;
            if (!terms.isEmpty()) {
                for (const FormulaTerm &t : terms) {
                    const Values held = table[side].value(t.line);
                    v.opening += t.sign * held.opening;
                    v.debit += t.sign * held.debit;
                    v.credit += t.sign * held.credit;
                    // Balances are summed directly instead of derived from the other three
                    // columns, since the lines read may be on different sides.
                    v.balance += t.sign * held.balance;
                }
            } else if (*line.lineNo > 0) {
                v = computed.v;
                v.balance = computed.side == QStringLiteral("借") ? v.opening + v.debit - v.credit
                                                                  : v.opening + v.credit - v.debit;
            } else {
                continue;
            }
            table[side].insert(*line.lineNo, v);
            out.opening = shown(v.opening);
            out.debit = shown(v.debit);
            out.credit = shown(v.credit);
            out.balance = shown(v.balance);
        }
    }
    return result;
}

QList<SheetLayoutRow> ReadSheetLayout(db::Connection &connection)
{
    QList<SheetLayoutRow> layout;
    QSqlQuery q = connection.query(QStringLiteral("select KMBM1,HC1,GS1,KMBM2,HC2,GS2 from GG_ZCFZB order by ID"));
    while (q.next())
        layout << SheetLayoutRow{{q.value(0).toString(), optionalInt(q.value(1)), q.value(2).toString()},
                                 {q.value(3).toString(), optionalInt(q.value(4)), q.value(5).toString()}};
    return layout;
}

QList<SheetRowValues> BalanceSheet(db::Connection &connection, const QDate &asOf)
{
    // The layout is read once and used for both passes, so the formulas checked are the ones
    // evaluated.
    const QList<SheetLayoutRow> layout = ReadSheetLayout(connection);
    // A bad formula is refused before the figures are read.
    ComputeBalanceSheet(layout, {});
    // The range has to start on 1 January: ComputeBalanceSheet adds what lies before it to the
    // opening.
    return ComputeBalanceSheet(layout, ReadAccountFigures(connection, QDate(asOf.year(), 1, 1), asOf));
}

} // namespace lumora::accounting
