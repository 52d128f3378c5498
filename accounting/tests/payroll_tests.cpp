/*
 * Checks the payroll rules against a real database, from the wage items and the income tax to the
 * vouchers posted for a month. A month moves through fixed steps: its lines are edited in a
 * dataset, calculated, saved with a header of totals, audited, accrued by one voucher and paid by
 * a second, and the steps are undone in reverse. The flags and voucher numbers in GZ_ZB record how
 * far a month has come. The tests compare the stored rows after a step, and after a refused step
 * check what is stored as well as the message. One test races two connections.
 */
#include "accounting/payroll.h"

#include "accounting/vouchers.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "testing/expected_table.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace lumora::accounting {
namespace {

using lumora::testing::RowsMatch;

// Lists the lines of one voucher with its header's type, audit flag and date repeated on each
// line. The voucher number is bound as the ID, and the order by XH matches the order of the
// expected tables.
const char *const kWageVoucherLines =
    "select Z.DJLX,Z.SH,Z.RQ,M.XH,M.ZY,M.KM1BM,M.KM2BM,M.KM3BM,M.KMBM,M.KMQC,M.JFJE,M.DFJE from JZPZ_ZB Z "
    "join JZPZ_MX M on M.ID=Z.ID where Z.ID=? order by M.XH";

// Gives the tests a known set of accounts and wage items, plus helpers that take a month to a
// chosen step. With these items 基本工资 is stored in F1, the hidden 奖金 in F2 and 扣款 in K1.
class PayrollTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        const std::pair<const char *, const char *> accounts[] = {
            {"管理费用", "5502"},         {"管理人员工资", "550201"}, {"营业费用", "5501"},
            {"销售人员工资", "550101"},   {"应付工资", "2151"},       {"主营业务税金及附加", "5402"},
            {"应交税金", "2171"},         {"应交税金-个人所得税", "217102"}, {"银行存款", "1002"},
        };
        // This is an update, so the rows named by KMMC must already be in GG_KM; a name without a
        // row would go unnoticed here and show up later as a missing account.
        for (const auto &[item, code] : accounts)
            main().execute(QStringLiteral("update GG_KM set KMBM=? where KMMC=?"),
                           {QString::fromLatin1(code), QString::fromUtf8(item)});
        main().execute(QStringLiteral("delete from GZ_XM"));
        item(1, "基本工资");
        item(2, "奖金", false, false); // hidden, still counted
        item(3, "扣款", true);
    }

    // The order number decides the item's position, and the deduction flag decides whether it
    // takes an F or a K column. Flags are stored as the texts T and F.
    void item(int order, const char *name, bool deduction = false, bool shown = true)
    {
        insert(QStringLiteral("GZ_XM"), {{"XH", order},
                                         {"XM", QString::fromUtf8(name)},
                                         {"KCXM", deduction ? "T" : "F"},
                                         {"SHOW", shown ? "T" : "F"}});
    }

    // Reads the wage items afresh on each call, so a dataset opened after a change in GZ_XM has
    // columns that match the new list.
    void openMonth(db::Dataset &lines, int month = 12)
    {
        items = ReadWageItems(main());
        OpenWageLines(main(), lines, items, 2026, month);
    }

    // Posts into the dataset, not into the table: the rows reach GZ_MX with SaveWageMonth. The
    // year is fixed at 2026, and the month has to be the one the dataset was opened for.
    static void addLine(db::Dataset &lines, const QString &code, const QString &name, double f1, double k1,
                        const QString &type = QStringLiteral("管理费用"), int month = 12)
    {
        lines.Append();
        lines.FieldByName(QStringLiteral("ND")).SetValue(QStringLiteral("2026"));
        lines.FieldByName(QStringLiteral("YF")).SetValue(QString::number(month));
        lines.FieldByName(QStringLiteral("BM")).SetValue(code);
        lines.FieldByName(QStringLiteral("MC")).SetValue(name);
        lines.FieldByName(QStringLiteral("F1")).SetAsFloat(f1);
        lines.FieldByName(QStringLiteral("K1")).SetAsFloat(k1);
        lines.FieldByName(QStringLiteral("FYLX")).SetValue(type);
        lines.Post();
    }

    // The worked month: 管理费用 6000 − 500 and 营业费用 4000, with tax, saved and audited.
    void auditedMonth(bool sales = true, bool management = true, int month = 12)
    {
        db::Dataset lines;
        openMonth(lines, month);
        if (management)
            addLine(lines, QStringLiteral("001"), QStringLiteral("张三"), 6000, 500, QStringLiteral("管理费用"), month);
        if (sales)
            addLine(lines, QStringLiteral("002"), QStringLiteral("李四"), 4000, 0, QStringLiteral("营业费用"), month);
        CalculateWageLines(lines, ReadTaxBrackets(main()), true);
        SaveWageMonth(main(), 2026, month, QStringLiteral("管理员"), lines);
        AuditWageMonth(main(), 2026, month, QStringLiteral("管理员"), true);
    }

    // The date plays the part of the session date. It is the voucher date while the month is still
    // running, and 261221 followed by 0000 opens the voucher numbers expected below.
    WageVoucherMaker maker() const
    {
        return {QStringLiteral("0000"), QStringLiteral("管理员"), QDate(2026, 12, 21)};
    }

    // Runs a step and returns the message of a refusal, or an empty string when the step went
    // through. Other exceptions pass on and fail the test; inside a std::thread they would end the
    // program. It touches no member, so the race test can call it from two threads.
    QString refusal(const std::function<void()> &step)
    {
        try {
            step();
        } catch (const core::BusinessError &e) {
            return e.message();
        } catch (const VoucherRefused &e) {
            return e.message();
        }
        return {};
    }

    // Returns the first value of the query as an integer. An empty value converts to 0, so a
    // result of 0 does not tell the two apart.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return main().scalar(sql, params).toInt();
    }

    QList<WageItem> items;
};

TEST_P(PayrollTest, IncomeTaxOfTheNetPayAboveTheAllowanceRoundsHalfToEven)
{
    // The first 3500 are free of tax. For 3617.50 the taxable part is 117.50, and 3% of it is
    // 3.525, which becomes 3.52; rounding half up would give 3.53. In the same way 5000.25 comes
    // to 45.025 and is stored as 45.02.
    const struct
    {
        double net, tax;
    } cases[] = {
        {3000, 0},        {3500, 0},       {5000, 45.00},    {3617.50, 3.52}, {5000.25, 45.02},
        {8000, 345.00},   {10000, 745.00}, {40000, 8195.00}, {100000, 29920.00},
    };
    db::Dataset lines;
    openMonth(lines);
    for (const auto &c : cases)
        addLine(lines, QStringLiteral("001"), QStringLiteral("张三"), c.net, 0);
    CalculateWageLines(lines, ReadTaxBrackets(main()), true);
    int i = 0;
    // The counter follows the cursor, so the check relies on the rows coming back in the order
    // they were appended. The employee code is the same on each of them and cannot identify a
    // case.
    for (lines.First(); !lines.Eof(); lines.Next(), ++i) {
        SCOPED_TRACE(cases[i].net);
        EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("SDS")).AsFloat(), cases[i].tax);
        EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("SFGZ")).AsFloat(), cases[i].net - cases[i].tax);
    }
    // Without the box ticked nobody pays tax.
    CalculateWageLines(lines, ReadTaxBrackets(main()), false);
    for (lines.First(); !lines.Eof(); lines.Next())
        EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("SDS")).AsFloat(), 0);
}

TEST_P(PayrollTest, BracketsAreTriedInTheirNumberOrder)
{
    // At 1500 both the first and the second bracket hold the amount; the first by number wins
    // whatever order the rows were stored in.
    main().execute(QStringLiteral("delete from GZ_SL"));
    // Number 2 is stored before number 1 on purpose, so reading the rows in stored order would put
    // the wrong bracket first.
    insert(QStringLiteral("GZ_SL"), {{"JS", 2}, {"SX", 1500}, {"XX", 0}, {"SL", 10}, {"SSKCS", 100}});
    insert(QStringLiteral("GZ_SL"), {{"JS", 1}, {"SX", 0}, {"XX", 1500}, {"SL", 3}, {"SSKCS", 0}});
    const QList<TaxBracket> brackets = ReadTaxBrackets(main());
    // The first bracket gives 1500 x 3% = 45, while the second would give 1500 x 10% - 100 = 50.
    // One cent more falls to the second bracket, whose XX of 0 acts as no upper limit. The amount
    // passed in is already reduced by the allowance.
    EXPECT_DOUBLE_EQ(GetSDS(brackets, 1500), 45);
    EXPECT_DOUBLE_EQ(GetSDS(brackets, 1500.01), 50);
    EXPECT_DOUBLE_EQ(GetSDS(brackets, 0), 0);
    // An amount below zero gives no tax, not a negative one.
    EXPECT_DOUBLE_EQ(GetSDS(brackets, -20), 0);
}

TEST_P(PayrollTest, ItemsBindToColumnsByPositionHiddenOnesIncludedAndWithinTheLimits)
{
    item(4, "津贴");
    items = ReadWageItems(main());
    ASSERT_EQ(items.size(), 4);
    // Earnings and deductions are numbered separately: the deduction in third place takes K1, and
    // the earning after it continues with F3.
    EXPECT_EQ(items[0].field, "F1");
    EXPECT_EQ(items[1].field, "F2");
    EXPECT_EQ(items[2].field, "K1");
    EXPECT_EQ(items[3].field, "F3");
    EXPECT_EQ(WageLineFields(items).join(','), "ID,ND,YF,BM,MC,F1,F2,F3,YFXMHJ,K1,SDS,KCXMHJ,SFGZ,FYLX");

    // A deleted middle item moves the later ones one column left.
    main().execute(QStringLiteral("delete from GZ_XM where XH=2"));
    items = ReadWageItems(main());
    // A column belongs to a position, not to an item: F2 stood for 奖金 before the deletion and
    // stands for 津贴 after it. Code that reads F or K columns has to go through the current item
    // list.
    EXPECT_EQ(items[2].name, "津贴");
    EXPECT_EQ(items[2].field, "F2");

    // The hidden item counts in the gross pay.
    main().execute(QStringLiteral("update GZ_XM set SHOW='F' where XH=4"));
    db::Dataset lines;
    openMonth(lines);
    addLine(lines, QStringLiteral("001"), QStringLiteral("张三"), 1000, 100);
    // The cursor is still on the line just added. addLine fills F1 and K1 only, so the second
    // earning is set by hand.
    lines.Edit();
    lines.FieldByName(QStringLiteral("F2")).SetAsFloat(200);
    lines.Post();
    CalculateWageLines(lines, ReadTaxBrackets(main()), true);
    // 1000 + 200 = 1200 gross although the second earning is hidden. The net of 1200 - 100 = 1100
    // is below the allowance, so no tax joins the 100 in KCXMHJ.
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("YFXMHJ")).AsFloat(), 1200);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("KCXMHJ")).AsFloat(), 100);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("SFGZ")).AsFloat(), 1100);

    // The limits themselves are still allowed, and an empty string means there is no refusal.
    EXPECT_EQ(WageItemLimitRefusal(30, 20), QString());
    EXPECT_EQ(WageItemLimitRefusal(31, 0), "[应发项目]不能超过30项！");
    EXPECT_EQ(WageItemLimitRefusal(0, 21), "[扣除项目]不能超过20项！");
}

TEST_P(PayrollTest, SaveStoresTheMonthsTotalsAndRefusesAnAuditedMonthOrAnIncompleteLine)
{
    auditedMonth();
    // KCXMHJ includes the tax: 500 + 95 = 595 for 001. F2 was not filled in and stays empty,
    // whereas the K1 entered as 0 is stored as 0.
    EXPECT_TRUE(RowsMatch(main(), "select BM,F1,F2,YFXMHJ,K1,SDS,KCXMHJ,SFGZ,FYLX from GZ_MX order by BM", {},
                          "BM  | F1   | F2 | YFXMHJ | K1  | SDS | KCXMHJ | SFGZ | FYLX\n"
                          "001 | 6000 |    | 6000   | 500 | 95  | 595    | 5405 | 管理费用\n"
                          "002 | 4000 |    | 4000   | 0   | 15  | 15     | 3985 | 营业费用\n"));
    // The header splits the net pay by expense type, 5405 + 3985 = 9390, and keeps the tax apart,
    // 95 + 15 = 110.
    EXPECT_TRUE(RowsMatch(main(), "select ND,YF,ZBR,SHR,SH,JT,ZF,GLFY,YYFY,SDS,ZJE from GZ_ZB", {},
                          "ND   | YF | ZBR    | SHR    | SH | JT | ZF | GLFY | YYFY | SDS | ZJE\n"
                          "2026 | 12 | 管理员 | 管理员 | T  | F  | F  | 5405 | 3985 | 110 | 9390\n"));

    // Audited on another computer meanwhile: the save under the month's lock refuses, writing nothing.
    db::Dataset lines;
    openMonth(lines);
    addLine(lines, QStringLiteral("003"), QStringLiteral("王五"), 100, 0);
    EXPECT_EQ(refusal([&] { SaveWageMonth(main(), 2026, 12, QStringLiteral("管理员"), lines); }),
              "本月工资数据已审核，不能保存！");
    // The line for 003 was posted into the dataset, so a count still at 2 shows that the refused
    // save stored none of it.
    EXPECT_EQ(count("select count(*) from GZ_MX"), 2);

    db::Dataset other;
    openMonth(other, 11);
    addLine(other, QStringLiteral("001"), QString(), 100, 0, QStringLiteral("管理费用"), 11);
    EXPECT_EQ(refusal([&] { SaveWageMonth(main(), 2026, 11, QStringLiteral("管理员"), other); }),
              "当前行[姓名]还没有填呢！");
    // An incomplete line must stop the header too, otherwise the month would exist with totals but
    // without lines.
    EXPECT_EQ(count("select count(*) from GZ_ZB where YF='11'"), 0);
}

TEST_P(PayrollTest, AccrualVoucherLinesFollowTheMonthsTotalsAndTheMonthEnd)
{
    auditedMonth();
    const QString number = MakeWageAccrualVoucher(main(), 2026, 12, maker());
    EXPECT_EQ(number, "2612210000300001"); // the session date: December has not ended
    // The debits 5405 + 3985 equal the wages payable of 9390, and the tax of 110 is booked on both
    // sides, so the voucher balances at 9500. KM1BM and KM2BM hold the path of the account, KMBM
    // its last code; an account with one level leaves KM2BM empty.
    EXPECT_TRUE(RowsMatch(main(), kWageVoucherLines, {number},
                          "DJLX | SH | RQ         | XH | ZY              | KM1BM | KM2BM  | KM3BM | KMBM   | KMQC                    | JFJE | DFJE\n"
                          "JTGZ | T  | 2026-12-21 | 1  | 计提2026年12月工资 | 5502  | 550201 |       | 550201 | 管理费用 - 管理人员工资 | 5405 |\n"
                          "JTGZ | T  | 2026-12-21 | 2  | 计提2026年12月工资 | 5501  | 550101 |       | 550101 | 营业费用 - 销售人员工资 | 3985 |\n"
                          "JTGZ | T  | 2026-12-21 | 3  | 计提2026年12月工资 | 2151  |        |       | 2151   | 应付工资                |      | 9390\n"
                          "JTGZ | T  | 2026-12-21 | 4  | 计提2026年12月工资 | 5402  |        |       | 5402   | 主营业务税金及附加      | 110  |\n"
                          "JTGZ | T  | 2026-12-21 | 5  | 计提2026年12月工资 | 2171  | 217102 |       | 217102 | 应交税金 - 个人所得税   |      | 110\n"));
    EXPECT_TRUE(RowsMatch(main(), "select JT,PZH_JT from GZ_ZB where YF='12'", {},
                          "JT | PZH_JT\nT | 2612210000300001\n"));

    // A month that has ended is dated its last day; only 营业费用 lines start with that line.
    main().execute(QStringLiteral("delete from GZ_XM where XH=3"));
    item(3, "扣款", true);
    auditedMonth(true, false, 11);
    const QString november = MakeWageAccrualVoucher(main(), 2026, 11, maker());
    // The date part is now 261130, and the running part begins again at 300001 although December's
    // voucher already used that number.
    EXPECT_EQ(november, "2611300000300001");
    // An expense type without wages gets no line at all, not a line of zero, and the numbering
    // starts at 1 with the line that is left: 4000 - 15 = 3985.
    EXPECT_TRUE(RowsMatch(main(), "select M.XH,M.KMBM,M.JFJE,M.DFJE from JZPZ_MX M where M.ID=? order by M.XH",
                          {november},
                          "XH | KMBM   | JFJE | DFJE\n"
                          "1  | 550101 | 3985 |\n"
                          "2  | 2151   |      | 3985\n"
                          "3  | 5402   | 15   |\n"
                          "4  | 217102 |      | 15\n"));
}

TEST_P(PayrollTest, StepsRunOnlyInTheirOrderAndUndoInReverse)
{
    const WageVoucherMaker m = maker();
    // Nothing to audit on an empty month; no accrual before the audit, no payment before the accrual.
    {
        // Saving without lines still writes a header, with a net total of zero, and that total is
        // what the audit refuses.
        db::Dataset lines;
        openMonth(lines);
        SaveWageMonth(main(), 2026, 12, QStringLiteral("管理员"), lines);
    }
    EXPECT_EQ(refusal([&] { AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), true); }),
              "本月实发工资为零,审核不能通过！");
    // Removes the empty month's header so that auditedMonth() starts from a clean month.
    main().execute(QStringLiteral("delete from GZ_ZB"));
    auditedMonth();
    EXPECT_EQ(refusal([&] { MakeWagePaymentVoucher(main(), 2026, 12, QStringLiteral("1002"), m); }),
              documents::kStateChangedMessage);
    // Repeating the audit is refused like any step that finds the month in another state than it
    // expects.
    EXPECT_EQ(refusal([&] { AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), true); }),
              documents::kStateChangedMessage);
    const QString accrual = MakeWageAccrualVoucher(main(), 2026, 12, m);
    // Twice, from another computer too: once.
    EXPECT_EQ(refusal([&] { MakeWageAccrualVoucher(conn(), 2026, 12, m); }), documents::kStateChangedMessage);
    // Undoing the audit while the accrual voucher exists has its own message, which tells the user
    // what to delete first.
    EXPECT_EQ(refusal([&] { AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), false); }),
              "本月工资已生成计提工资凭证，取消审核前，请先删除计提工资凭证！");

    // The month is ready for payment at this point, so the refusal comes from the empty account
    // alone.
    EXPECT_EQ(refusal([&] { MakeWagePaymentVoucher(main(), 2026, 12, QString(), m); }),
              "还没有选择[支付帐户]呢！");
    const QString payment = MakeWagePaymentVoucher(main(), 2026, 12, QStringLiteral("1002"), m);
    // The accrual made on the same date took 300001, so the payment gets 300002.
    EXPECT_EQ(payment, "2612210000300002");
    EXPECT_EQ(WagePaymentAccount(main(), payment), "1002");
    // The payment debits 2151 with the 9390 that the accrual credited to it, which clears wages
    // payable, and credits the chosen bank account.
    EXPECT_TRUE(RowsMatch(main(), kWageVoucherLines, {payment},
                          "DJLX | SH | RQ         | XH | ZY              | KM1BM | KM2BM | KM3BM | KMBM | KMQC     | JFJE | DFJE\n"
                          "ZFGZ | T  | 2026-12-21 | 1  | 支付2026年12月工资 | 2151  |       |       | 2151 | 应付工资 | 9390 |\n"
                          "ZFGZ | T  | 2026-12-21 | 2  | 支付2026年12月工资 | 1002  |       |       | 1002 | 银行存款 |      | 9390\n"));
    EXPECT_EQ(refusal([&] { MakeWagePaymentVoucher(conn(), 2026, 12, QStringLiteral("1002"), m); }),
              documents::kStateChangedMessage);
    EXPECT_EQ(refusal([&] { DeleteWageAccrualVoucher(main(), 2026, 12); }),
              "本月工资数据已生成支付工资凭证，删除前，请先删除支付工资凭证！");

    // These calls are not wrapped in refusal(), so a refusal would fail the test. Payment, accrual
    // and audit are undone in that order, and afterwards the flags are back at F and the voucher
    // numbers are empty.
    DeleteWagePaymentVoucher(main(), 2026, 12);
    DeleteWageAccrualVoucher(main(), 2026, 12);
    AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), false);
    EXPECT_EQ(count("select count(*) from JZPZ_ZB"), 0);
    EXPECT_EQ(count("select count(*) from JZPZ_MX"), 0);
    EXPECT_TRUE(RowsMatch(main(), "select SH,JT,ZF,PZH_JT,PZH_ZF from GZ_ZB", {},
                          "SH | JT | ZF | PZH_JT | PZH_ZF\nF | F | F | |\n"));
    Q_UNUSED(accrual);
}

TEST_P(PayrollTest, AVoucherThatCannotBeWrittenWholeWritesNothing)
{
    auditedMonth();
    // An item without its account.
    main().execute(QStringLiteral("update GG_KM set KMBM=null where KMMC=?"), {QStringLiteral("主营业务税金及附加")});
    // The missing account belongs to the fourth line of the voucher. The counts below show that
    // the header and the three lines before it are not left behind either.
    EXPECT_EQ(refusal([&] { MakeWageAccrualVoucher(main(), 2026, 12, maker()); }),
              "[主营业务税金及附加]还没有设置对应的会计科目！");
    EXPECT_EQ(count("select count(*) from JZPZ_ZB"), 0);
    EXPECT_EQ(count("select count(*) from JZPZ_MX"), 0);
    EXPECT_TRUE(RowsMatch(main(), "select JT,PZH_JT from GZ_ZB", {}, "JT | PZH_JT\nF |\n"));

    // A month before the current period of a started set.
    main().execute(QStringLiteral("update GG_KM set KMBM=? where KMMC=?"),
                   {QStringLiteral("5402"), QStringLiteral("主营业务税金及附加")});
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=?,DQYF=?"), {2027, 1});
    // Seen from January 2027 December has ended, so the voucher would be dated 2026-12-31. That is
    // the date the closed period check refuses, not the session date of 5 January.
    WageVoucherMaker late = maker();
    late.currentDate = QDate(2027, 1, 5);
    EXPECT_EQ(refusal([&] { MakeWageAccrualVoucher(main(), 2026, 12, late); }),
              ClosedPeriodRefusal(main(), QDate(2026, 12, 31)));
    EXPECT_EQ(count("select count(*) from JZPZ_ZB"), 0);
    EXPECT_TRUE(RowsMatch(main(), "select JT,PZH_JT from GZ_ZB", {}, "JT | PZH_JT\nF |\n"));

    // A voucher removed elsewhere cannot be deleted, and the month keeps its flags.
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='F'"));
    const QString number = MakeWageAccrualVoucher(main(), 2026, 12, maker());
    // Removes the voucher's header directly in the table, without touching the month, so GZ_ZB
    // still points to a number that no longer exists.
    main().execute(QStringLiteral("delete from JZPZ_ZB where ID=?"), {number});
    EXPECT_FALSE(WageVoucherExists(main(), number));
    EXPECT_EQ(refusal([&] { DeleteWageAccrualVoucher(main(), 2026, 12); }), "该凭证不存在，删除失败！");
    EXPECT_TRUE(RowsMatch(main(), "select JT,PZH_JT from GZ_ZB", {}, "JT | PZH_JT\nT | 2612210000300001\n"));
}

TEST_P(PayrollTest, ClearingUnauditedDataMatchesMonthsByYearAndMonthAndKeepsAuditedOnes)
{
    auditedMonth();
    // Year 2026 month 1 unaudited beside an audited 202/61 pair would match as joined texts.
    insert(QStringLiteral("GZ_ZB"), {{"ND", "2026"}, {"YF", "1"}, {"SH", "F"}, {"JT", "F"}, {"ZF", "F"}});
    // Joined as text, 2026 with 1 and 202 with 61 both read 20261. Year and month have to be
    // compared as two columns, or the two months would be taken for one.
    insert(QStringLiteral("GZ_MX"), {{"ND", "2026"}, {"YF", "1"}, {"BM", "001"}, {"MC", "张三"}});
    insert(QStringLiteral("GZ_ZB"), {{"ND", "202"}, {"YF", "61"}, {"SH", "T"}, {"JT", "F"}, {"ZF", "F"}});
    insert(QStringLiteral("GZ_MX"), {{"ND", "202"}, {"YF", "61"}, {"BM", "001"}, {"MC", "张三"}});
    ClearUnauditedWages(main());
    // The lines of the unaudited month are gone, and the count below shows that its header went
    // with them, while both audited months keep theirs.
    EXPECT_TRUE(RowsMatch(main(), "select ND,YF,count(*) as N from GZ_MX group by ND,YF order by ND,YF", {},
                          "ND | YF | N\n202 | 61 | 1\n2026 | 12 | 2\n"));
    EXPECT_EQ(count("select count(*) from GZ_ZB"), 2);
}

TEST_P(PayrollTest, FetchingAndPastingAppendLinesAndClearingEmptiesOnlyAmounts)
{
    insert(QStringLiteral("BM_YG"), {{"BM", "901"}, {"MC", "赵六"}, {"DLMC", "zl"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "902"}, {"MC", "钱七"}, {"DLMC", "sa"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "903"}, {"MC", "孙八"}, {"DLMC", "sb"}, {"QY_FLAG", "F"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "904"}, {"MC", "周九"}, {"QY_FLAG", "T"}});
    // The data set may hold employees of its own, so the expected number is counted. An employee
    // without a login name, like 904, drops out too, because in SQL a comparison of null with 'sa'
    // is not true.
    const int enabled = count("select count(*) from BM_YG where DLMC<>'sa' and QY_FLAG='T'");
    db::Dataset lines;
    openMonth(lines, 11);
    EXPECT_EQ(FetchWageEmployees(main(), lines, 2026, 11), enabled);
    // Fetching appends without looking for employees already listed, so a second call returns the
    // same number and doubles the lines.
    EXPECT_EQ(FetchWageEmployees(main(), lines, 2026, 11), enabled);
    EXPECT_EQ(lines.RecordCount(), 2 * enabled);
    EXPECT_TRUE(lines.Locate(QStringLiteral("BM"), {QStringLiteral("901")}));
    EXPECT_FALSE(lines.Locate(QStringLiteral("BM"), {QStringLiteral("902")}));
    EXPECT_FALSE(lines.Locate(QStringLiteral("BM"), {QStringLiteral("904")}));
    // Discards the fetched lines, which were not saved.
    lines.CancelUpdates();

    auditedMonth();
    db::Dataset pasted;
    openMonth(pasted, 11);
    addLine(pasted, QStringLiteral("009"), QStringLiteral("自有"), 1, 0, QStringLiteral("管理费用"), 11);
    // The source month comes before the target month in the arguments. The result counts the two
    // pasted lines; the line for 009 was there already and stays.
    EXPECT_EQ(PasteWageLines(main(), pasted, 2026, 12, 2026, 11), 2);
    CalculateWageLines(pasted, ReadTaxBrackets(main()), false);
    SaveWageMonth(main(), 2026, 11, QStringLiteral("管理员"), pasted);
    // The pasted lines carry month 11, the target, although they were read from month 12.
    EXPECT_TRUE(RowsMatch(main(), "select ND,YF,BM,MC,F1,K1,FYLX from GZ_MX where YF='11' order by BM", {},
                          "ND   | YF | BM  | MC   | F1   | K1  | FYLX\n"
                          "2026 | 11 | 001 | 张三 | 6000 | 500 | 管理费用\n"
                          "2026 | 11 | 002 | 李四 | 4000 | 0   | 营业费用\n"
                          "2026 | 11 | 009 | 自有 | 1    | 0   | 管理费用\n"));

    // Empties the amounts and totals but keeps employee, name and expense type, so the month can
    // be filled in again. Cleared fields are stored as empty, not as 0.
    ClearWageAmounts(pasted);
    SaveWageMonth(main(), 2026, 11, QStringLiteral("管理员"), pasted);
    EXPECT_TRUE(RowsMatch(main(), "select BM,MC,F1,YFXMHJ,K1,SDS,SFGZ,FYLX from GZ_MX where YF='11' order by BM", {},
                          "BM  | MC   | F1 | YFXMHJ | K1 | SDS | SFGZ | FYLX\n"
                          "001 | 张三 |    |        |    |     |      | 管理费用\n"
                          "002 | 李四 |    |        |    |     |      | 营业费用\n"
                          "009 | 自有 |    |        |    |     |      | 管理费用\n"));
    EXPECT_EQ(count("select ZJE from GZ_ZB where YF='11'"), 0);
}

TEST_P(PayrollTest, TwoComputersMakingOneMonthsVoucherOrSavingWhileItIsAuditedDoItOnce)
{
    const db::ConnectionParams params = accountSet().params();
    // Which side wins depends on timing, so the race is run several times, each round from emptied
    // tables.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        main().execute(QStringLiteral("delete from GZ_MX"));
        main().execute(QStringLiteral("delete from GZ_ZB"));
        main().execute(QStringLiteral("delete from JZPZ_MX"));
        main().execute(QStringLiteral("delete from JZPZ_ZB"));
        auditedMonth();
        QString theirs;
        // Both sides meet at the barrier after the thread has opened its connection, so the time
        // spent connecting does not decide who comes first.
        std::barrier start(2);
        std::thread other([&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            start.arrive_and_wait();
            theirs = refusal([&] { MakeWageAccrualVoucher(*own, 2026, 12, maker()); });
        });
        start.arrive_and_wait();
        const QString mine = refusal([&] { MakeWageAccrualVoucher(main(), 2026, 12, maker()); });
        // The thread writes its result into theirs, so the string must not be read before the
        // join.
        other.join();
        // One side must be told that the month's state has changed and the other must succeed with
        // an empty message; which is which does not matter.
        EXPECT_EQ(QStringList({mine, theirs}).filter(documents::kStateChangedMessage).size(), 1) << mine.toStdString()
                                                                                               << theirs.toStdString();
        EXPECT_EQ(count("select count(*) from JZPZ_ZB"), 1);
        // The number stored in the month must belong to the voucher that was really written, not
        // to the attempt that lost.
        EXPECT_EQ(count("select count(*) from GZ_ZB where JT='T' and PZH_JT in (select ID from JZPZ_ZB)"), 1);

        // A save racing an audit from another computer is stored or refused whole: the header's
        // total is always its lines'.
        MakeWagePaymentVoucher(main(), 2026, 12, QStringLiteral("1002"), maker());
        DeleteWagePaymentVoucher(main(), 2026, 12);
        DeleteWageAccrualVoucher(main(), 2026, 12);
        AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), false);
        db::Dataset lines;
        openMonth(lines);
        addLine(lines, QStringLiteral("003"), QStringLiteral("王五"), 1000, 0);
        CalculateWageLines(lines, ReadTaxBrackets(main()), false);
        std::barrier again(2);
        std::thread auditor([&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            again.arrive_and_wait();
            // The message is dropped, because the check below concerns what ends up in the tables
            // and holds whichever side comes first.
            refusal([&] { AuditWageMonth(*own, 2026, 12, QStringLiteral("管理员"), true); });
        });
        again.arrive_and_wait();
        const QString saved = refusal([&] { SaveWageMonth(main(), 2026, 12, QStringLiteral("管理员"), lines); });
        auditor.join();
        const double stored = main().scalar(QStringLiteral("select sum(SFGZ) from GZ_MX")).toDouble();
        // A save that wrote lines without the header, or the header without the lines, would make
        // these two sums differ.
        EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from GZ_ZB")).toDouble(), stored);
        if (!saved.isEmpty())
            EXPECT_EQ(saved, "本月工资数据已审核，不能保存！");
    }
}

TEST_P(PayrollTest, TheYearlySummaryCountsAuditedMonthsInCalendarOrderWithATotal)
{
    // Writes header and line directly, without the save and audit steps, and gives both the same
    // net amount so that the two forms of the summary must reach the same total.
    auto month = [&](int m, bool audited, const char *name, double net) {
        insert(QStringLiteral("GZ_ZB"), {{"ND", "2026"}, {"YF", QString::number(m)}, {"SH", audited ? "T" : "F"},
                                         {"JT", "F"}, {"ZF", "F"}, {"ZJE", net}});
        insert(QStringLiteral("GZ_MX"), {{"ND", "2026"}, {"YF", QString::number(m)}, {"BM", "001"},
                                         {"MC", QString::fromUtf8(name)}, {"SFGZ", net}});
    };
    month(1, true, "张三", 100);
    month(2, true, "张三", 200);
    month(10, true, "张三丰", 1000); // renamed: a row of its own
    month(11, false, "张三", 5000);  // not audited: left out
    auto summary = [&](int year, bool perMonth) {
        // The same query builder serves both layouts: one row per employee with a column for each
        // month, or one row per month.
        const core::SqlCondition q = WageSummaryQuery(main().dialect(), year, perMonth);
        auto rows = std::make_unique<db::Dataset>(&main());
        rows->SetSQL(q.sql);
        rows->SetParams(q.params);
        rows->Open();
        return rows;
    };
    // Rows are kept apart by code and name together, so 001 appears twice. The total is 300 + 1000
    // = 1300; the 5000 of November are missing because that month is not audited.
    auto rows = summary(2026, false);
    EXPECT_TRUE(RowsMatch(*rows, "BM  | MC     | L1  | L2  | L9 | L10  | L11 | HJ\n"
                                 "001 | 张三   | 100 | 200 |    |      |     | 300\n"
                                 "001 | 张三丰 |     |     |    | 1000 |     | 1000\n"
                                 "    | 合计   | 100 | 200 |    | 1000 |     | 1300\n"));
    rows = summary(2026, true);
    // The months are stored as text, and sorting them as text would put 10 before 2.
    EXPECT_TRUE(RowsMatch(*rows, "YF   | ZJE\n1 | 100\n2 | 200\n10 | 1000\n合计 | 1300\n"));
    rows = summary(2025, false);
    // A year without wages still has its total row, with empty sums instead of zeros.
    EXPECT_TRUE(RowsMatch(*rows, "MC | L1 | HJ\n合计 | |\n"));
    rows = summary(2025, true);
    EXPECT_TRUE(RowsMatch(*rows, "YF | ZJE\n合计 |\n"));
}

LUMORA_INSTANTIATE_ENGINES(PayrollTest);

} // namespace
} // namespace lumora::accounting
