/*
 * Runs the general ledger, detail ledger, balance table and trial balance windows against a
 * database filled with known figures, and compares the rows they show with tables written in the
 * tests. A test sets the date range, selects an account in the tree where the report needs one,
 * starts the search with tbHZClick and reads Rows(). Refusals are announced to a ScriptedResponder
 * before the click that raises them. LedgerTest pins exact figures of a small sample, while
 * LedgerInvariantTest generates a year of vouchers and checks that three of the reports agree with
 * one another.
 */
#include "accounting/ledgers.h"

#include "accounting/tests/figures_fixture.h"
#include "accounting/voucher_form.h"
#include "accounting/voucher_windows.h"
#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/pickers/choice_lists.h"
#include "forms/documents/voucher_viewer.h"
#include "platform/ui/data_grid.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <random>

namespace lumora::accounting {
namespace {

using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Decodes a UTF-8 literal, so Chinese captions and whole expected tables can be written as
// ordinary or raw strings.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Changes both ends of the period but starts no search itself; callers follow it with tbHZClick to
// load the rows of the new period.
void setRange(forms::ListWindow &window, const QDate &from, const QDate &to)
{
    window.DateFrom()->setDate(from);
    window.DateTo()->setDate(to);
}

// Starts from the sample stored by buildSample() and adds the partners DW01 and DW02, because the
// detail ledger test picks DW01 by code and expects its name in the label and title.
class LedgerTest : public reporttest::FiguresFixture
{
protected:
    void SetUp() override
    {
        FiguresFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the login and the inserts go on.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        buildSample();
        for (const auto &[code, name] : {std::pair{"DW01", "甲医药"}, std::pair{"DW02", "乙医药"}})
            insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", u(name)}, {"DWLX", 1}, {"QY_FLAG", "T"}});
    }

    // Disposes of what a test may have opened before the base class takes down its own state.
    // Deleting a null pointer does nothing, so a test that opened no voucher form passes through
    // here too.
    void TearDown() override
    {
        documents::SetVoucherViewer({});
        delete core::FormInstance<TFormZW_Jzpz>().data();
        FiguresFixture::TearDown();
    }

    // Chooses the account in the tree and runs "汇总[&H]".
    static void report(LedgerWindow &window, const QString &account)
    {
        // ASSERT_TRUE leaves this helper, not the calling test. If the account is missing, the
        // search is not run, the failure is recorded and the caller carries on with the rows it
        // had before.
        ASSERT_TRUE(window.SelectTreeValue(account)) << account.toStdString();
        window.tbHZClick();
    }
};

TEST_P(LedgerTest, TheGeneralLedgerRunsFromTheOpeningRowToTheCumulativeRow)
{
    // Declared before the window and therefore destroyed after it, so the responder is there for
    // the window's whole life.
    ScriptedResponder responder;
    TFormZW_ZZ window;
    EXPECT_EQ(window.DateFrom()->date(), QDate(2026, 12, 1));
    setRange(window, QDate(2026, 3, 15), QDate(2026, 3, 20));
    // Nothing chosen: nothing.
    window.tbHZClick();
    EXPECT_FALSE(window.Rows().Active());

    // Opening debit 1000, range debit 200 and credit 500; the unaudited 9999 and last year's 4000
    // never count.
    report(window, QStringLiteral("1001"));
    // The balance runs 1000 + 200 = 1200, then 1200 - 500 = 700. The period row shows the net
    // movement, 200 - 500 = -300, and keeps 借 with a negative amount instead of turning to 贷. The
    // cumulative row adds the opening to the debit column, 1000 + 200 = 1200, so its balance is
    // again 700.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        RQ         | ZY                   | JFJE | DFJE | FX | YE
                   | 期初余额             | 1000 |      | 借 | 1000
        2026-03-15 | 汇总                 | 200  |      | 借 | 1200
        2026-03-20 | 汇总                 |      | 500  | 借 | 700
                   | 本期发生额及本期余额 | 200  | 500  | 借 | -300
                   | 累计发生额及期未余额 | 1200 | 500  | 借 | 700
    )")));
    EXPECT_EQ(window.Label_KM->text(), u("会计科目：现金"));
    EXPECT_EQ(window.Def().title, u("【现金】总账"));

    // From 15 March the opening row holds 1 January to 14 March.
    report(window, QStringLiteral("1002"));
    // With no lines in the range there are no day rows, but the three summary rows remain. The
    // period row then has the direction 平 and an empty balance, not a 0, while the cumulative row
    // repeats the opening 30.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        ZY                   | JFJE | DFJE | FX | YE
        期初余额             | 30   |      | 借 | 30
        本期发生额及本期余额 |      |      | 平 |
        累计发生额及期未余额 | 30   |      | 借 | 30
    )")));

    // A level-1 account sums its sub-accounts' lines.
    report(window, QStringLiteral("1243"));
    // 300 + 100 = 400. The heading names just the columns to compare, which is why DFJE can be
    // left out here although the ledger has it.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        RQ         | ZY                   | JFJE | FX | YE
                   | 期初余额             | 300  | 借 | 300
        2026-03-18 | 汇总                 | 100  | 借 | 400
                   | 本期发生额及本期余额 | 100  | 借 | 100
                   | 累计发生额及期未余额 | 400  | 借 | 400
    )")));

    // A class is refused; so is a range across two years; the rows stay.
    const int shown = window.Rows().RecordCount();
    // The message comes up inside the search, so the expected answer has to be queued before
    // report() is called.
    responder.expectMessage(u("请选择科目！"), ui::Answer::Ok).withCaption(u("提示："));
    report(window, QStringLiteral("1"));
    setRange(window, QDate(2025, 12, 1), QDate(2026, 3, 20));
    responder.expectMessage(u("日期范围不能跨年度！"), ui::Answer::Ok).withCaption(u("提示："));
    report(window, QStringLiteral("1001"));
    // Account 1243 left four rows, while 1001 over its usual range gives five. An equal count
    // therefore shows that the refused search did not load 1001.
    EXPECT_EQ(window.Rows().RecordCount(), shown);
}

TEST_P(LedgerTest, TheDetailLedgerListsAuditedLinesClosingIncludedAndAnItemNarrows)
{
    ScriptedResponder responder;
    TFormZW_MXZ window;
    setRange(window, QDate(2026, 3, 15), QDate(2026, 3, 20));
    report(window, QStringLiteral("5101"));
    // On a credit account credits add and debits subtract: 30 + 200 = 230, 230 - 30 = 200, 200 +
    // 75 = 275. The period row nets 275 - 30 = 245, and the cumulative row has 30 + 275 = 305 on
    // the credit side, less 30, which is 275 again.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        RQ         | PZH | ZY                   | JFJE | DFJE | FX | YE  | DJMC       | DJID
                   |     | 期初余额             |      | 30   | 贷 | 30  |            |
        2026-03-15 | V03 | 摘要V03              |      | 200  | 贷 | 230 | 采购入库单 | RKV03
        2026-03-17 | V07 | 摘要V07              | 30   |      | 贷 | 200 | 采购入库单 | RKV07
        2026-03-19 | V10 | 摘要V10              |      | 75   | 贷 | 275 | 采购入库单 | RKV10
                   |     | 本期发生额及本期余额 | 30   | 275  | 贷 | 245 |            |
                   |     | 累计发生额及期未余额 | 30   | 305  | 贷 | 275 |            |
    )")));

    // An item of the account narrows the opening and the lines to its own; choosing another
    // account forgets it.
    report(window, QStringLiteral("1131"));
    // Five rows are the three summary rows and two voucher lines. Narrowed to DW01 further down,
    // one voucher line remains and the count would be four, so this number tells the two states
    // apart.
    EXPECT_EQ(window.Rows().RecordCount(), 5);
    // The dialog runs inside tbFzhsClick, so the steps of the user are handed over beforehand. The
    // cast relies on the dialog being of the class named in the expectation.
    responder.expectDialog(QStringLiteral("TFormChoiceFzhs"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceFzhs &>(d);
        picker.CodeEdit()->setText(QStringLiteral("DW01"));
        // Setting the text from code does not move the focus, so the handler for leaving the field
        // is called by hand before the choice is confirmed.
        picker.Edit_BMExit();
        picker.btOKClick();
        return d.result();
    });
    window.tbFzhsClick();
    window.tbHZClick();
    // The opening is the item's own 80, and of the movements on the account only the 50 of V10
    // belongs to it: 80 + 50 = 130.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        PZH | ZY                   | JFJE | FX | YE
            | 期初余额             | 80   | 借 | 80
        V10 | 摘要V10              | 50   | 借 | 130
            | 本期发生额及本期余额 | 50   | 借 | 50
            | 累计发生额及期未余额 | 130  | 借 | 130
    )")));
    EXPECT_EQ(window.Label_KM->text(), u("会计科目：应收账款 - 甲医药"));
    EXPECT_EQ(window.Def().title, u("【应收账款 - 甲医药】明细账"));
    // An account without items asks for none.
    report(window, QStringLiteral("1001"));
    // No dialog is announced before this click, since 1001 is not kept by items. Going back to
    // 1131 must then give five rows again, not the four of DW01.
    window.tbFzhsClick();
    report(window, QStringLiteral("1131"));
    EXPECT_EQ(window.Rows().RecordCount(), 5);

    // The voucher number opens the voucher in the entry form.
    forms::ModuleRegistry modules;
    RegisterVoucherWindows(modules);
    // OpenVoucher takes no number and works from the row the cursor is on, so a failed Locate has
    // to end the test here.
    ASSERT_TRUE(window.Rows().Locate(QStringLiteral("PZH"), {QStringLiteral("V10")}));
    window.OpenVoucher();
    // The form is fetched through the shared instance pointer, not created by the test; TearDown
    // deletes it.
    TFormZW_Jzpz *form = core::FormInstance<TFormZW_Jzpz>().data();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Engine().number(), QStringLiteral("V10"));
}

TEST_P(LedgerTest, TheBalanceTableShowsEveryEnabledAccountAndFiltersByLevelAndNode)
{
    // A debit account with an opening credit: shown under 年初余额|贷方, its balance on its own side.
    openingLine("QC1", "1002", "1", {}, 0, 5, 0, 0);
    ScriptedResponder responder;
    TFormZW_KMYEB window;
    setRange(window, QDate(2026, 3, 15), QDate(2026, 3, 20));
    // The columns go in pairs of debit and credit: year opening, movements before the range,
    // opening of the range, movements in it, closing, and year to date. For 2121 the range opens
    // at 500 - 10 + 40 = 530 and closes at 530 - 500 + 100 = 130; its year to date is 10 + 500 =
    // 510 debit and 40 + 100 = 140 credit. For 1002 the opening credit of 5 is set against 30
    // debit, which gives 25.
    window.tbHZClick();
    // The credit account's opening credit and its year movements before the set started; a line
    // on a sub-account counts in it and in its parent; an item's lines in its account.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        KMBM     | NCYE_JF | NCYE_DF | QCFS_JF | QCFS_DF | QCYE_JF | QCYE_DF | BQFS_JF | BQFS_DF | QMYE_JF | QMYE_DF | BNLJ_JF | BNLJ_DF
        1001     | 1000    |         |         |         | 1000    |         | 200     | 500     | 700     |         | 200     | 500
        1002     |         | 5       | 30      |         | 25      |         |         |         | 25      |         | 30      |
        1131     | 80      |         |         |         | 80      |         | 75      |         | 155     |         | 75      |
        1243     | 300     |         |         |         | 300     |         | 100     |         | 400     |         | 100     |
        124301   | 300     |         |         |         | 300     |         | 70      |         | 370     |         | 70      |
        12430101 |         |         |         |         |         |         | 70      |         | 70      |         | 70      |
        124302   |         |         |         |         |         |         | 30      |         | 30      |         | 30      |
        2121     |         | 500     | 10      | 40      |         | 530     | 500     | 100     |         | 130     | 510     | 140
        3131     |         |         |         |         |         |         |         | 30      |         | 30      |         | 30
        5101     |       |         |         | 30      |         | 30      | 30      | 275     |         | 275     | 30      | 305
    )")));

    // Names are indented by level.
    ASSERT_TRUE(window.Rows().Locate(QStringLiteral("KMBM"), {QStringLiteral("12430101")}));
    // Account 12430101 stands at the third level and has four leading spaces. The indent is part
    // of the field's value, so code that needs the bare name has to strip it.
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("KMMC")).AsString(), u("    西药"));

    // Index 0 stands for level 1. Changing the level filters the rows already loaded, without
    // another search.
    window.ComboBox1->setCurrentIndex(0);
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        KMBM
        1001
        1002
        1131
        1243
        2121
        3131
        5101
    )")));
    // Level 1 with the class of assets; level 3 with one account and those below it.
    ASSERT_TRUE(window.SelectTreeValue(QStringLiteral("1")));
    // The level filter and the tree choice work together: of the seven level-1 accounts, 1001,
    // 1002, 1131 and 1243 belong to class 1.
    EXPECT_EQ(window.Rows().RecordCount(), 4);
    // The level is an upper bound, not an exact match: at level 3 the level-2 account 124301 is
    // still listed above 12430101. Its sibling 124302 drops out because of the tree choice.
    window.ComboBox1->setCurrentIndex(2);
    ASSERT_TRUE(window.SelectTreeValue(QStringLiteral("124301")));
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        KMBM
        124301
        12430101
    )")));
    // A search keeps the choice.
    window.tbHZClick();
    EXPECT_EQ(window.Rows().RecordCount(), 2);

    setRange(window, QDate(2026, 12, 1), QDate(2027, 1, 5));
    responder.expectMessage(u("日期范围不能跨年度！"), ui::Answer::Ok).withCaption(u("提示："));
    window.tbHZClick();
    // The refused range leaves the previous rows and their filter as they were.
    EXPECT_EQ(window.Rows().RecordCount(), 2);
}

TEST_P(LedgerTest, TheTrialBalanceListsLevelOneAccountsWithSomethingAndATotalRow)
{
    // A credit account driven to a debit balance shows it negative in its own column.
    voucher("V11", QDate(2026, 3, 19), {{"2121", 200, 0}, {"1001", 0, 200}});
    voucher("V12", QDate(2026, 2, 1), {{"1009", 5, 0}, {"1002", 0, 5}});
    ScriptedResponder responder;
    TFormZW_KMSSPHB window;
    setRange(window, QDate(2026, 3, 15), QDate(2026, 3, 20));
    // V11 raises the credits of 1001 to 500 + 200 = 700, so it closes at 1000 + 200 - 700 = 500.
    // For 2121 the closing is 530 - 700 + 100 = -70, kept in the credit column. The sample's
    // openings are not balanced, so the totals agree for the movements, 1105 on both sides, but
    // not for the opening, 1410 against 560.
    window.tbHZClick();
    // 1009 (disabled) has only movements before the range; 1131 nets its items.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        KMBM  | KMMC         | QCJFYE | QCDFYE | BQJFJE | BQDFJE | QMJFYE | QMDFYE
        1001  | 现金         | 1000   |        | 200    | 700    | 500    |
        1002  | 银行存款     | 25     |        |        |        | 25     |
        1009  | 停用科目     | 5      |        |        |        | 5      |
        1131  | 应收账款     | 80     |        | 75     |        | 155    |
        1243  | 库存商品     | 300    |        | 100    |        | 400    |
        2121  | 应付账款     |        | 530    | 700    | 100    |        | -70
        3131  | 本年利润     |        |        |        | 30     |        | 30
        5101  | 主营业务收入 |        | 30     | 30     | 275    |        | 275
        99999 | 合 计        | 1410   | 560    | 1105   | 1105   | 1085   | 235
    )")));

    // An account with nothing has no row; the total row leaves a zero sum empty.
    setRange(window, QDate(2026, 4, 1), QDate(2026, 4, 30));
    main().execute(QStringLiteral("delete from JZPZ_MX"));
    // With the voucher lines gone, the opening of 1001 is the single figure left, so the total row
    // must repeat its 1000 and leave the other columns empty.
    main().execute(QStringLiteral("delete from QCKMD_MX where ID='QC1' and KMID<>'1001'"));
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        KMBM  | KMMC  | QCJFYE | QCDFYE | BQJFJE | BQDFJE | QMJFYE | QMDFYE
        1001  | 现金  | 1000   |        |        |        | 1000   |
        99999 | 合 计 | 1000   |        |        |        | 1000   |
    )")));
}

// A year of vouchers on a balanced opening: whatever the range, the trial balance's pairs agree,
// and every account's ledger closing is its opening plus its movements, the balance table's
// closing and (at level 1) the trial balance's.
class LedgerInvariantTest : public reporttest::FiguresFixture
{
protected:
    void SetUp() override
    {
        FiguresFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        account("1001", "现金", "借");
        account("1131", "应收账款", "借", "DW");
        account("1243", "库存商品", "借");
        // A sub-account is named by its path, parent first and separated by a comma. The vouchers
        // below use the same paths.
        account("1243,124301", "药品", "借");
        account("1243,124302", "器械", "借");
        account("2121", "应付账款", "贷", "DW");
        account("3101", "实收资本", "贷");
        account("3131", "本年利润", "贷");
        account("5101", "主营业务收入", "贷");
        account("5401", "主营业务成本", "借");
        insert(QStringLiteral("BM_WLDW"), {{"BM", "P1"}, {"MC", u("甲")}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "P2"}, {"MC", u("乙")}, {"DWLX", 1}, {"QY_FLAG", "T"}});

        openingDocument("QC", QDate(2026, 1, 1), "T");
        // The debit openings 500 + 200 + 800 equal the credit openings 300 + 1200, and the year
        // movements match as well, 40 against 10 + 30. Parents repeat the sum of their children,
        // as 1243 does with 600 + 200 = 800. The agreement checked by the test depends on both, so
        // a changed amount needs its counterpart changed too.
        openingLine("QC", "1001", "1", {}, 500, 0, 40, 10);
        openingLine("QC", "1131", "1", {}, 200, 0, 0, 0);
        openingLine("QC", "1131,1131P1", "1131", "P1", 200, 0, 0, 0);
        openingLine("QC", "1243", "1", {}, 800, 0, 0, 0);
        openingLine("QC", "1243,124301", "1243", {}, 600, 0, 0, 0);
        openingLine("QC", "1243,124302", "1243", {}, 200, 0, 0, 0);
        openingLine("QC", "2121", "2", {}, 0, 300, 0, 30);
        openingLine("QC", "2121,2121P2", "2121", "P2", 0, 300, 0, 30);
        openingLine("QC", "3101", "3", {}, 0, 1200, 0, 0);

        // Deterministic vouchers: cash sales, purchases on credit, cost, receipts; a closing at
        // each month's end.
        std::mt19937 random(46);
        // The seed fixes the generator's sequence, but the standard does not fix how the
        // distribution maps it, so amounts may differ between standard libraries. The test
        // therefore compares reports with one another and names no generated amount.
        auto money = [&random](int low, int high) { return double(std::uniform_int_distribution<int>(low, high)(random)); };
        int n = 0;
        for (int month = 1; month <= 12; ++month) {
            double income = 0, cost = 0;
            for (int day = 3; day <= 27; day += 6) {
                const QDate date(2026, month, day);
                // The days are 3, 9, 15, 21 and 27. Days 3, 15 and 27 leave 3 when divided by 12
                // and use 124301; days 9 and 21 use 124302.
                const QString stock = day % 12 == 3 ? QStringLiteral("1243,124301") : QStringLiteral("1243,124302");
                const double sale = money(50, 400), bought = money(20, 300), taken = money(10, 150);
                const QString partner = day % 2 ? QStringLiteral("P1") : QStringLiteral("P2");
                voucher(QStringLiteral("S%1").arg(++n), date, {{"1131", sale, 0, partner}, {"5101", 0, sale}});
                voucher(QStringLiteral("S%1").arg(++n), date, {{stock, bought, 0}, {"2121", 0, bought, partner}});
                voucher(QStringLiteral("S%1").arg(++n), date, {{"5401", taken, 0}, {stock, 0, taken}});
                // Half of the sale is received on the same day, so the receivable keeps growing by
                // the other half.
                voucher(QStringLiteral("S%1").arg(++n), date, {{"1001", sale / 2, 0}, {"1131", 0, sale / 2, partner}});
                // Never counted.
                voucher(QStringLiteral("U%1").arg(n), date, {{"1001", 999, 0}, {"5101", 0, 999}}, "F");
                // The unaudited voucher is left out of these sums, so the closing at the month's
                // end brings the audited lines of 5101 and 5401 exactly to zero.
                income += sale;
                cost += taken;
            }
            // Going to the first of the next month and one day back gives the right last day for
            // months of different length, 28 February included.
            const QDate last = QDate(2026, month, 1).addMonths(1).addDays(-1);
            voucher(QStringLiteral("J%1a").arg(month), last, {{"5101", income, 0}, {"3131", 0, income}}, "T", "JZ");
            voucher(QStringLiteral("J%1b").arg(month), last, {{"3131", cost, 0}, {"5401", 0, cost}}, "T", "JZ");
        }
    }

    // Reads an amount of the current row. The checks below add a debit and a credit column of
    // which one may be empty, so they count on an empty cell reading as 0.
    static double number(db::Dataset &rows, const char *field)
    {
        return rows.FieldByName(QLatin1String(field)).AsFloat();
    }
};

TEST_P(LedgerInvariantTest, TheReportsAgreeOverEveryRange)
{
    ScriptedResponder responder;
    TFormZW_ZZ ledger;
    TFormZW_KMYEB table;
    TFormZW_KMSSPHB trial;
    // The last two ranges are the edges: 31 December holds nothing but that month's closing
    // vouchers, and 1 January has no voucher, since the first ones are dated the 3rd.
    const std::pair<QDate, QDate> ranges[] = {
        {QDate(2026, 1, 1), QDate(2026, 12, 31)}, {QDate(2026, 3, 15), QDate(2026, 3, 20)},
        {QDate(2026, 6, 1), QDate(2026, 6, 30)},  {QDate(2026, 12, 31), QDate(2026, 12, 31)},
        {QDate(2026, 1, 1), QDate(2026, 1, 1)},
    };
    const QStringList accounts{"1001", "1131", "1243", "124301", "124302", "2121", "3101", "3131", "5101", "5401"};
    for (const auto &[from, to] : ranges) {
        SCOPED_TRACE(from.toString(Qt::ISODate).toStdString() + " .. " + to.toString(Qt::ISODate).toStdString());
        setRange(trial, from, to);
        trial.tbHZClick();
        db::Dataset &t = trial.Rows();
        // The totals are read before the account loop, because the loop moves the cursor of this
        // same dataset.
        ASSERT_TRUE(t.Locate(QStringLiteral("KMBM"), {QStringLiteral("99999")}));
        EXPECT_NEAR(number(t, "QCJFYE"), number(t, "QCDFYE"), 0.001);
        EXPECT_NEAR(number(t, "BQJFJE"), number(t, "BQDFJE"), 0.001);
        EXPECT_NEAR(number(t, "QMJFYE"), number(t, "QMDFYE"), 0.001);

        setRange(table, from, to);
        table.tbHZClick();
        setRange(ledger, from, to);
        for (const QString &code : accounts) {
            SCOPED_TRACE(code.toStdString());
            ASSERT_TRUE(ledger.SelectTreeValue(code));
            ledger.tbHZClick();
            db::Dataset &l = ledger.Rows();
            // Relies on the order of the ledger's rows: the opening comes first, the cumulative
            // row last and the period row just before it. The period row's balance is the signed
            // net movement, as with 1000 + (-300) = 700 for 1001 in the sample.
            l.First();
            const double opening = number(l, "YE");
            l.Last();
            const double closing = number(l, "YE");
            l.Prior();
            const double movement = number(l, "YE");
            EXPECT_NEAR(closing, opening + movement, 0.001);

            ASSERT_TRUE(table.Rows().Locate(QStringLiteral("KMBM"), {code}));
            db::Dataset &b = table.Rows();
            // The closing stands in the column of the account's own side and the other one is
            // empty, so the sum gives it for debit and credit accounts alike.
            EXPECT_NEAR(closing, number(b, "QMYE_JF") + number(b, "QMYE_DF"), 0.001);
            if (code.size() == 4) {
                // The trial balance leaves out an account without figures, so a missing row is
                // accepted if the ledger closes at zero.
                if (t.Locate(QStringLiteral("KMBM"), {code}))
                    EXPECT_NEAR(closing, number(t, "QMJFYE") + number(t, "QMDFYE"), 0.001);
                else
                    EXPECT_EQ(closing, 0);
            }
        }
    }

    // An item's ledger likewise: its closing is its opening plus its movements.
    setRange(ledger, QDate(2026, 5, 1), QDate(2026, 8, 31));
    ASSERT_TRUE(ledger.SelectTreeValue(QStringLiteral("2121")));
    // The item is passed as arguments, without the picker. The account is chosen first, since
    // choosing another account drops the item, as the detail ledger test shows.
    ledger.SetArgument(QStringLiteral("itemKind"), QStringLiteral("DW"));
    ledger.SetArgument(QStringLiteral("item"), QStringLiteral("P2"));
    ledger.SetArgument(QStringLiteral("itemName"), u("乙"));
    ledger.tbHZClick();
    db::Dataset &l = ledger.Rows();
    l.First();
    const double opening = number(l, "YE");
    // P2 opens the year with 300 and has 30 of earlier movements on the credit side, so a figure
    // above 300 shows that those movements are in the opening row.
    EXPECT_GT(opening, 300);
    l.Last();
    const double closing = number(l, "YE");
    l.Prior();
    EXPECT_NEAR(closing, opening + number(l, "YE"), 0.001);
}

// Cases written with TEST_P run only for a suite that is instantiated, so a new fixture class
// needs its own line here.
LUMORA_INSTANTIATE_ENGINES(LedgerTest);
LUMORA_INSTANTIATE_ENGINES(LedgerInvariantTest);

} // namespace
} // namespace lumora::accounting
