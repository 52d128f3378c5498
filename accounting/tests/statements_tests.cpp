/*
 * Checks the balance sheet and the income statement at two depths. The plain tests hand small
 * layouts and account figures straight to the formula parser and the two compute functions, so
 * they need no database. The StatementFiguresTest cases write an opening document and monthly
 * vouchers into a database and read the finished statements by date, using the layout held in its
 * tables. Results are compared as short strings built by money() and shown(), where an absent
 * amount reads as a dash and cannot be mistaken for 0.00.
 */
#include "accounting/statements.h"

#include "accounting/vouchers.h"
#include "platform/db/connection.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lumora::accounting {
namespace {

QString money(const std::optional<double> &v)
{
    // Two fixed decimals hide binary rounding noise, so the expected values can be written as
    // plain text.
    return v ? QString::number(*v, 'f', 2) : QStringLiteral("-");
}

// "side NC/JF/DF/YE" of one line, "-" for what is shown empty.
QString shown(const SheetLineValues &v)
{
    // The question mark keeps a line that has no side, such as a formula line, distinct from one
    // whose accounts gave it a side but no amounts.
    return (v.side.isEmpty() ? QStringLiteral("?") : v.side) + QLatin1Char(' ') + money(v.opening) + QLatin1Char('/')
           + money(v.debit) + QLatin1Char('/') + money(v.credit) + QLatin1Char('/') + money(v.balance);
}

QString shown(const IncomeLineAmounts &a)
{
    return money(a.range) + QLatin1Char('/') + money(a.year);
}

// An account's figures as the service gives them: the path of codes, its side, the opening
// (debit or credit on its side), and the year's debits and credits up to the date.
AccountFigures figure(const QString &id, const char *side, double opening, double debit = 0, double credit = 0)
{
    AccountFigures f;
    f.id = id;
    // The code is the last part of the path: "1001,100101" gives 100101, while "1001" gives
    // itself.
    f.code = id.split(QLatin1Char(',')).last();
    f.side = QString::fromUtf8(side);
    // The level equals the number of commas, so a first-level account has level 0 and
    // "1001,100101" has level 1.
    f.level = int(id.count(QLatin1Char(',')));
    (f.isDebitSide() ? f.openingDebit : f.openingCredit) = opening;
    // The movement of the range and that of the year start out equal. A test that needs them to
    // differ must change the year's fields afterwards, as the income statement test does.
    f.debit = f.yearDebit = debit;
    f.credit = f.yearCredit = credit;
    return f;
}

// Called with empty codes and no number, this gives the blank half of a layout row.
SheetLayoutLine line(const QString &codes, std::optional<int> lineNo, const QString &formula = {})
{
    return {codes, lineNo, formula};
}

// Turns each parsed chain back into signed numbers, so "-H4+12" must read "-4 +12". An empty or
// blank formula parses to no terms and is accepted, which is a different result from a refusal.
// The last case is refused although it is all digits: 99999999999 is more than a 32-bit int can
// hold.
TEST(LineFormula, ReadsChainsOfLineNumbersAndRefusesAnythingElse)
{
    const struct
    {
        const char *text;
        const char *terms; // "+1 -4", or "bad"
    } cases[] = {
        {"H1+H2+H3-H4", "+1 +2 +3 -4"},
        {"1+2-3", "+1 +2 -3"},
        {"-H4+12", "-4 +12"},
        {" h1 + 2 ", "+1 +2"},
        {"", ""},
        {"   ", ""},
        {"H1++H2", "bad"}, // two signs in a row
        {"H1+", "bad"},
        {"H", "bad"},
        {"+", "bad"},
        {"H1H2", "bad"}, // two numbers without a sign, not line 12
        {"HH1", "bad"},
        {"1.5", "bad"},
        {"H1*2", "bad"},
        {"合计", "bad"},
        {"99999999999", "bad"},
    };
    for (const auto &c : cases) {
        const auto parsed = ParseLineFormula(QString::fromUtf8(c.text));
        // Stays "bad" unless the parser returns a list, so a refusal and an empty list cannot be
        // confused.
        QString got = QStringLiteral("bad");
        if (parsed) {
            QStringList terms;
            for (const FormulaTerm &t : *parsed)
                terms << (t.sign > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(t.line);
            got = terms.join(QLatin1Char(' '));
        }
        EXPECT_EQ(got, QString::fromUtf8(c.terms)) << c.text;
    }
}

// Covers how accounts are matched to lines, how signs are netted and in what order formulas are
// computed. In the first case the openings 100 and 200 give 300, and 300 + 50 - 30 gives 320. The
// sub-account's debit of 50 is already inside its parent's and must not be added again. A zero
// amount is expected as an empty one, which is why 1101 shows its side followed by dashes.
TEST(BalanceSheet, LinesTakeTheirAccountsAsTheLayoutLists)
{
    // In the contra case the credit-side 1602 is subtracted from a debit-side line: 1000 - 300
    // opens at 700, and a credit of 50 leaves 650. On a credit-side line the balance is opening
    // less debits plus credits, so 100 - 300 gives -200.
    const struct
    {
        const char *name;
        QList<SheetLayoutRow> layout;
        QList<AccountFigures> figures;
        QStringList left, right;
    } cases[] = {
        {"two codes of one line with a sub-account's debits",
         {{line("1001,1002,", 1), line({}, {})}},
         {figure("1001", "借", 100, 50), figure("1001,100101", "借", 0, 50), figure("1002", "借", 200, 0, 30)},
         {"借 300.00/50.00/30.00/320.00"},
         {"? -/-/-/-"}},
        {"a level-2 code listed where its level-1 code is not",
         {{line("1002", 1), line({}, {})}, {line("100101", 2), line({}, {})}},
         {figure("1001", "借", 10, 40), figure("1001,100101", "借", 0, 40), figure("1002", "借", 5)},
         {"借 5.00/-/-/5.00", "借 -/40.00/-/40.00"},
         {"? -/-/-/-", "? -/-/-/-"}},
        {"1101 takes only 1101, not 101",
         {{line("1101,", 1), line({}, {})}, {line("101", 2), line({}, {})}},
         {figure("101", "借", 7), figure("1101", "借", 0)},
         {"借 -/-/-/-", "借 7.00/-/-/7.00"},
         {"? -/-/-/-", "? -/-/-/-"}},
        {"a contra account nets against its line",
         {{line("1601,1602", 1), line({}, {})}},
         {figure("1601", "借", 1000), figure("1602", "贷", 300, 0, 50)},
         {"借 700.00/-/50.00/650.00"},
         {"? -/-/-/-"}},
        {"a parent and its child on two lines: the child is in the parent's figures",
         {{line("1001", 1), line({}, {})}, {line("100101", 2), line({}, {})}},
         {figure("1001", "借", 100, 40), figure("1001,100101", "借", 60, 40)},
         {"借 100.00/40.00/-/140.00", "? -/-/-/-"},
         {"? -/-/-/-", "? -/-/-/-"}},
        {"profit-and-loss accounts appear on neither side",
         {{line("5001,1001", 1), line("5001,3002", 11)}},
         {figure("1001", "借", 100), figure("3002", "贷", 0, 0, 40), figure("5001", "贷", 0, 10, 900)},
         {"借 100.00/-/-/100.00"},
         {"贷 -/-/40.00/40.00"}},
        {"a liability with a debit balance shows it negative",
         {{line({}, {}), line("2001", 11)}},
         {figure("2001", "贷", 100, 300)},
         {"? -/-/-/-"},
         {"贷 100.00/300.00/-/-200.00"}},
        {"formulas read only the lines computed before them, and only their own side",
         {{line({}, 9, "H1+H2-H3"), line({}, 19, "H1+H11")},
          {line("1001", 1), line("2001", 11)},
          {line("1002", 2), line({}, 12, "H11-H1")},
          {line("1003", 3), line({}, {})},
          {line({}, 8, "H1+H2-H3"), line({}, 13, "H12+H12")}},
         {figure("1001", "借", 100, 10), figure("1002", "借", 20), figure("1003", "借", 5, 0, 1),
          figure("2001", "贷", 70)},
         {"? -/-/-/-", "借 100.00/10.00/-/110.00", "借 20.00/-/-/20.00", "借 5.00/-/1.00/4.00",
          "? 115.00/10.00/-1.00/126.00"},
         {"? -/-/-/-", "贷 70.00/-/-/70.00", "? 70.00/-/-/70.00", "? -/-/-/-", "? 140.00/-/-/140.00"}},
        {"a line whose accounts are nowhere keeps no side; a line without a number shows nothing",
         {{line("1999", 1), line("2001", {})}},
         {figure("2001", "贷", 70)},
         {"? -/-/-/-"},
         {"贷 -/-/-/-"}},
    };
    for (const auto &c : cases) {
        const QList<SheetRowValues> got = ComputeBalanceSheet(c.layout, c.figures);
        QStringList left, right;
        for (const SheetRowValues &row : got) {
            left << shown(row.left);
            right << shown(row.right);
        }
        // Joining the rows puts a whole side into one string, so a failure shows the neighbouring
        // lines and a wrong row count as well.
        EXPECT_EQ(left.join(" | "), c.left.join(" | ")) << c.name;
        EXPECT_EQ(right.join(" | "), c.right.join(" | ")) << c.name;
    }
}

TEST(BalanceSheet, AFormulaThatDoesNotParseRefusesTheWholeSheet)
{
    const QList<SheetLayoutRow> layout{{line("1001", 1), line({}, {}, "H1++H2")},
                                       {line({}, 9, " H1+H2 "), line({}, 24, "H11+-H12")}};
    try {
        ComputeBalanceSheet(layout, {figure("1001", "借", 100)});
        FAIL() << "refused";
    } catch (const StatementRefused &e) {
        // The right line without a number is never read; the first numbered bad one is named.
        EXPECT_EQ(e.message(), QStringLiteral("第[24]行的计算公式[H11+-H12]不正确！"));
    }
}

// Follows the running result. 1000 - 600 shows 400 for the range and 1500 - 600 shows 900 for the
// year. The 30 spent earlier lowers just the year, so the last result line reads 400 and 870. A
// "+" line without an account and 5009, which has no figures, stay empty and change nothing.
TEST(IncomeStatement, AccountLinesAddToTheRunningResultThatResultLinesShow)
{
    const QList<IncomeLayoutLine> layout{
        {"5001", "+"}, {"5002", "-"}, {{}, "="}, {{}, "+"}, {"5004", "-"}, {"5009", "+"}, {"5005", "-"}, {{}, "="},
    };
    AccountFigures income = figure("5001", "贷", 0, 0, 1000);
    // Credits of January and February before the set was started, in the opening document.
    income.priorCredit = 500;
    // figure() set the year's credits to 1000, equal to the range's. The prior 500 has to be added
    // here too, so that the year reads 1500 while the range keeps 1000.
    income.yearCredit += 500;
    AccountFigures cost = figure("5002", "借", 0, 600);
    AccountFigures expense = figure("5004", "借", 0, 0, 0);
    expense.beforeDebit = 30; // earlier in the year, not in the range
    expense.yearDebit = 30;
    // Debits and credits of 20 cancel out, and a net of zero is expected as an empty amount on
    // both sides of the slash.
    AccountFigures zero = figure("5005", "借", 0, 20, 20);
    const QList<IncomeLineAmounts> got = ComputeIncomeStatement(layout, {income, cost, expense, zero});
    QStringList lines;
    for (const IncomeLineAmounts &a : got)
        lines << shown(a);
    EXPECT_EQ(lines, (QStringList{"1000.00/1500.00", "600.00/600.00", "400.00/900.00", "-/-", "-/30.00",
                                  "-/-", "-/-", "400.00/870.00"}));
}

// The shipped chart and layouts, a balanced opening document of 2026, vouchers written through
// the writer, month by month closed into 本年利润.
class StatementFiguresTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so this
        // one has to stop by itself before it writes.
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(QStringLiteral("QCKMD_ZB"), {{"ID", "QC1"}, {"RQ", QDate(2026, 1, 1)}, {"SH", "T"}});
        // The opening balances: debits of 1000 + 500 equal credits of 300 + 1200, which is the
        // 1500 that both totals of the sheet open with.
        openingLine("1001", "1", 1000, 0);
        openingLine("1005", "1", 500, 0);
        openingLine("2001", "2", 0, 300);
        openingLine("3001", "3", 0, 1200);
        // Income of the year before the set was started.
        openingLine("5001", "5", 0, 0, 0, 250);
    }

    // The code is written both as the account's id and as its code, so this helper suits
    // first-level accounts, whose path is a single code.
    void openingLine(const QString &code, const QString &parent, double ncJf, double ncDf, double ljJf = 0,
                     double ljDf = 0)
    {
        insert(QStringLiteral("QCKMD_MX"), {{"ID", "QC1"}, {"KMID", code}, {"KMBM", code}, {"FL", parent},
                                            {"NC_JF", ncJf}, {"NC_DF", ncDf}, {"LJ_JF", ljJf}, {"LJ_DF", ljDf}});
    }

    static VoucherLine entry(int order, const QString &account, double debit, double credit)
    {
        VoucherLine l;
        l.order = order;
        l.summary = QStringLiteral("摘要");
        l.level1 = l.account = l.accountName = account;
        // A zero amount is not assigned, so the unused side of the entry keeps its initial value.
        if (debit != 0)
            l.debit = debit;
        if (credit != 0)
            l.credit = credit;
        return l;
    }

    // The maker and the auditor are filled in even when audited is false, so the flag alone sets
    // an unaudited voucher apart.
    static Voucher voucher(const QString &id, const QDate &date, QList<VoucherLine> lines, bool audited = true,
                           const QString &origin = QStringLiteral("SG"))
    {
        Voucher v;
        v.header.id = id;
        v.header.date = date;
        v.header.word = QStringLiteral("记帐");
        v.header.maker = v.header.auditor = QStringLiteral("管理员");
        v.header.audited = audited;
        v.header.origin = origin;
        v.lines = std::move(lines);
        return v;
    }

    // One month: a sale, its cost, an expense and a purchase; then the closing at its last day.
    void month(int m, bool close = true)
    {
        const QString p = QStringLiteral("M%1-").arg(m);
        const QDate day(2026, m, 10);
        QList<Voucher> vouchers{
            voucher(p + "1", day, {entry(1, "1002", 800, 0), entry(2, "5001", 0, 800)}),
            voucher(p + "2", day, {entry(1, "5002", 500, 0), entry(2, "1005", 0, 500)}),
            voucher(p + "3", day.addDays(1), {entry(1, "5004", 100, 0), entry(2, "1001", 0, 100)}),
            voucher(p + "4", day.addDays(2), {entry(1, "1005", 400, 0), entry(2, "2001", 0, 400)}),
            // Not audited: never counts.
            voucher(p + "5", day.addDays(3), {entry(1, "1001", 9000, 0), entry(2, "5001", 0, 9000)}, false),
        };
        if (close) {
            // The closing reverses the month's income and cost accounts and moves the difference
            // to 3002: 800 - 500 - 100 = 200. It carries the origin JZ, while the other vouchers
            // have SG.
            Voucher closing = voucher(p + "JZ", QDate(2026, m, 1).addMonths(1).addDays(-1),
                                      {entry(1, "5001", 800, 0), entry(2, "5002", 0, 500), entry(3, "5004", 0, 100),
                                       entry(4, "3002", 0, 200)},
                                      true, QStringLiteral("JZ"));
            // The month is not padded, so January gives "20261".
            closing.header.period = QStringLiteral("2026%1").arg(m);
            vouchers << closing;
        }
        db::Transaction tx(main());
        WriteVouchers(main(), vouchers);
        tx.commit();
    }

    // The values of the line of that number, on whichever side it stands.
    SheetLineValues sheetValues(const QList<SheetRowValues> &sheet, int lineNo)
    {
        // Reads the layout again to find the row, which relies on the sheet having the same rows
        // in the same order. A half without a number holds no value and cannot equal lineNo.
        const QList<SheetLayoutRow> layout = ReadSheetLayout(main());
        for (int i = 0; i < layout.size(); ++i) {
            if (layout[i].left.lineNo == lineNo)
                return sheet[i].left;
            if (layout[i].right.lineNo == lineNo)
                return sheet[i].right;
        }
        // A function that returns a value cannot use FAIL(), so the failure is recorded and an
        // empty line is returned.
        ADD_FAILURE() << "no line " << lineNo;
        return {};
    }
    QString sheetLine(const QList<SheetRowValues> &sheet, int lineNo) { return shown(sheetValues(sheet, lineNo)); }
};

TEST_P(StatementFiguresTest, TheShippedSheetBalancesAtEveryMonthEndOfAYear)
{
    // All three months are stored before the first sheet is read, so the January sheet also proves
    // that later vouchers are left out.
    for (int m = 1; m <= 3; ++m)
        month(m);
    for (int m = 1; m <= 3; ++m) {
        const QDate end = QDate(2026, m, 1).addMonths(1).addDays(-1);
        const QList<SheetRowValues> sheet = BalanceSheet(main(), end);
        // 资产合计 and 负债及所有者权益合计, both formulas.
        const SheetLineValues assets = sheetValues(sheet, 8), sources = sheetValues(sheet, 24);
        EXPECT_EQ(money(assets.opening), QStringLiteral("1500.00")) << m;
        EXPECT_EQ(money(sources.opening), QStringLiteral("1500.00")) << m;
        // Each month adds 800 - 500 + 400 - 100 = 600 to the assets, matched by 400 of new
        // liability and 200 of closed profit.
        EXPECT_EQ(money(assets.balance), QString::number(1500 + 600 * m, 'f', 2)) << m;
        EXPECT_EQ(money(sources.balance), money(assets.balance)) << m;
        EXPECT_EQ(sheetLine(sheet, 22), QStringLiteral("贷 -/-/%1/%1").arg(QString::number(200.0 * m, 'f', 2)));
    }
    // Mid-month, before its closing, the month's profit is not on the sheet yet.
    month(4, false);
    const QList<SheetRowValues> april = BalanceSheet(main(), QDate(2026, 4, 20));
    // Four months give debits of 4 x (800 + 400) = 4800 and credits of 4 x (500 + 100) = 2400, so
    // the balance is 1500 + 4800 - 2400 = 3900.
    EXPECT_EQ(sheetLine(april, 8), QStringLiteral("? 1500.00/4800.00/2400.00/3900.00"));
    // Credits are 4 x 400 for the purchases and 3 x 200 for the closings, 2200 in all. The total
    // is 200 below the assets, which is exactly April's profit before its closing.
    EXPECT_EQ(sheetLine(april, 24), QStringLiteral("? 1500.00/-/2200.00/3700.00"));
    EXPECT_EQ(sheetLine(april, 5), QStringLiteral("借 500.00/1600.00/2000.00/100.00"));
}

// If the closings counted, their debit of 800 would cancel each month's income. The year's income
// is 3 x 800 plus the 250 of the opening document, 2650, and the final result is 2650 - 1500 - 300
// = 850.
TEST_P(StatementFiguresTest, TheIncomeStatementLeavesClosingVouchersOutAndAddsTheOpeningDocument)
{
    month(1);
    month(2);
    month(3);
    const QList<IncomeLineAmounts> march = IncomeStatement(main(), QDate(2026, 3, 1), QDate(2026, 3, 31));
    QStringList lines;
    for (const IncomeLineAmounts &a : march)
        lines << shown(a);
    // 主营业务收入, 主营业务成本, 主营业务利润, 营业费用, 管理费用, 财务费用, 利润总额.
    EXPECT_EQ(lines, (QStringList{"800.00/2650.00", "500.00/1500.00", "300.00/1150.00", "-/-", "100.00/300.00",
                                  "-/-", "200.00/850.00"}));
}

// With no opening document the sheet has to build its openings from the 2025 vouchers, so 1002
// opens at 4000 and 1001 at 70. The income statement starts at the new year, so neither the 70
// earned in 2025 nor the deleted 250 appears in it.
TEST_P(StatementFiguresTest, WithoutAnOpeningDocumentTheSheetOpensWithEarlierYearsAndTheStatementDoesNot)
{
    main().execute(QStringLiteral("delete from QCKMD_MX"));
    main().execute(QStringLiteral("delete from QCKMD_ZB"));
    {
        db::Transaction tx(main());
        WriteVouchers(main(), {voucher(QStringLiteral("Y1"), QDate(2025, 12, 20),
                                       {entry(1, "1002", 4000, 0), entry(2, "3001", 0, 4000)}),
                               voucher(QStringLiteral("Y2"), QDate(2025, 12, 21),
                                       {entry(1, "1001", 70, 0), entry(2, "5001", 0, 70)})});
        tx.commit();
    }
    month(1);
    const QList<IncomeLineAmounts> january = IncomeStatement(main(), QDate(2026, 1, 1), QDate(2026, 1, 31));
    // value(0) gives a default line when the list is empty, so an empty result fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(shown(january.value(0)), QStringLiteral("800.00/800.00"));
    const QList<SheetRowValues> sheet = BalanceSheet(main(), QDate(2026, 1, 31));
    EXPECT_EQ(sheetLine(sheet, 2), QStringLiteral("借 4000.00/800.00/-/4800.00"));
    EXPECT_EQ(sheetLine(sheet, 1), QStringLiteral("借 70.00/-/100.00/-30.00"));
}

// Goes through the stored layout, so it also proves that the line number and the formula text
// reach the message unchanged from the table.
TEST_P(StatementFiguresTest, AStoredBadFormulaIsRefusedWithItsLineNumber)
{
    main().execute(QStringLiteral("update GG_ZCFZB set GS2=? where HC2=?"), {QStringLiteral("H14++H23"), 24});
    try {
        BalanceSheet(main(), QDate(2026, 3, 31));
        FAIL() << "refused";
    } catch (const StatementRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("第[24]行的计算公式[H14++H23]不正确！"));
    }
}

// Tests written with TEST_P do not run until their suite is instantiated; this line supplies the
// engines they run on.
LUMORA_INSTANTIATE_ENGINES(StatementFiguresTest);

} // namespace
} // namespace lumora::accounting
