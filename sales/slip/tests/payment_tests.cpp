/*
 * Checks the payment functions on a new sales slip that lives in the engine's datasets and is not
 * saved here. The first three tests fill the header and settlement rows through the fixture's
 * helpers, call a function and read back the columns it wrote, so later steps start from the
 * figures earlier ones left. The last test rebuilds the settlement rows from the payment methods
 * stored in BM_JSFS instead.
 */
#include "sales/slip/payment.h"

#include "core/figures/numbering.h"
#include "forms/documents/engine.h"
#include "forms/documents/settlement_amounts.h"
#include "sales/kinds.h"
#include "testing/core_fixture.h"

#include <memory>

using namespace lumora;
using namespace lumora::sales;

namespace {

// A new slip on the engine's datasets, with one settlement row per given kind.
class PaymentTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the code below would run on a fixture that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        RegisterSalesKinds();
        m_slip = std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(QStringLiteral("XSD")), main());
        const QString number = core::NewDocumentNumber(QStringLiteral("XSD"));
        m_slip->open(number);
        m_slip->create(number);
    }

    void TearDown() override
    {
        // The engine was built on main(), so it goes before the base class tears its fixture down.
        m_slip.reset();
        CoreTest::TearDown();
    }

    db::Dataset &header() { return m_slip->header(); }
    db::Dataset &rows() { return m_slip->settlement(); }
    double head(const char *column) { return header().FieldByName(QLatin1String(column)).AsFloat(); }
    // Moves the dataset to record `xh`, counted from 1, and leaves it there; a plain rows() read
    // afterwards sees that record.
    double row(int xh, const char *column)
    {
        rows().SetRecNo(xh);
        return rows().FieldByName(QLatin1String(column)).AsFloat();
    }

    void due(double total)
    {
        header().FieldByName(QStringLiteral("ZHJ")).SetAsFloat(total);
        ApplyAmountDue(header(), rows());
    }

    // `kind` serves both as the row's LX and, as text, as its BM; `bills` holds voucher numbers
    // separated by commas.
    void addRow(int kind, double amount, const QString &bills = {})
    {
        rows().Append();
        rows().FieldByName(QStringLiteral("ID")).SetAsString(m_slip->number());
        rows().FieldByName(QStringLiteral("XH")).SetAsInteger(rows().RecordCount());
        rows().FieldByName(QStringLiteral("BM")).SetAsString(QString::number(kind));
        rows().FieldByName(QStringLiteral("LX")).SetAsInteger(kind);
        rows().FieldByName(QStringLiteral("JSJE")).SetAsFloat(amount);
        rows().FieldByName(QStringLiteral("PH")).SetAsString(bills);
        rows().Post();
    }

    std::unique_ptr<documents::DocumentEngine> m_slip;
};

TEST_P(PaymentTest, ReceivedAmountsGiveChangeOrLeaveTheRestUnsettled)
{
    addRow(kCash, 0);
    due(95.5);
    EXPECT_DOUBLE_EQ(head("YJS"), 95.5);
    EXPECT_DOUBLE_EQ(head("WJS"), 95.5);

    header().FieldByName(QStringLiteral("SK")).SetAsFloat(100);
    ApplyReceived(header(), rows());
    EXPECT_DOUBLE_EQ(head("ZL"), 4.5);
    EXPECT_DOUBLE_EQ(head("XJS"), 95.5);
    EXPECT_DOUBLE_EQ(head("EJS"), 95.5);
    EXPECT_DOUBLE_EQ(head("WJS"), 0);
    EXPECT_DOUBLE_EQ(row(1, "JSJE"), 95.5);
    EXPECT_DOUBLE_EQ(row(1, "SK"), 100);
    EXPECT_DOUBLE_EQ(row(1, "ZL"), 4.5);

    // The result follows from the new SK alone, not from the 100 received before: 95.5 - 60 leaves
    // 35.5 open and the change returns to 0.
    header().FieldByName(QStringLiteral("SK")).SetAsFloat(60);
    ApplyReceived(header(), rows());
    EXPECT_DOUBLE_EQ(head("XJS"), 60);
    EXPECT_DOUBLE_EQ(head("WJS"), 35.5);
    EXPECT_DOUBLE_EQ(head("ZL"), 0);

    // A new line moves the total: the payment starts again.
    due(120);
    EXPECT_DOUBLE_EQ(head("SK"), 0);
    EXPECT_DOUBLE_EQ(head("WJS"), 120);
    EXPECT_DOUBLE_EQ(head("XJS"), 0);
    // A reduction lowers the amount due.
    header().FieldByName(QStringLiteral("TJE")).SetAsFloat(20);
    ApplyAmountDue(header(), rows());
    EXPECT_DOUBLE_EQ(head("YJS"), 100);

    // All cases have 95.5 due. Cash may exceed it, since change is given; a deposit may equal it
    // but not exceed it; the multi-account kind refuses even 10, because its amounts are entered
    // in the settlement rows.
    const struct
    {
        int kind;
        double received;
        const char *refusal;
    } typed[] = {
        {kCash, 100, ""},
        {kDeposit, 100, "使用当前结算方式时,[收款金额]不能大于[应收金额]！"},
        {kDeposit, 95.5, ""},
        {kMultiAccount, 10, "使用当前结算方式时,不能直接输入[收款金额],应在[结算金额分配]中操作！"},
    };
    for (const auto &t : typed)
        EXPECT_EQ(ReceivedRefusal(t.kind, t.received, 95.5), QString::fromUtf8(t.refusal)) << t.kind;
}

TEST_P(PaymentTest, TheSettlementCheckRefusesStoredValueAndPointsForNonMembers)
{
    const PointsRules rules{.pointsPerYuan = 100, .yuanPerPoint = 10};
    addRow(kStoredValue, 0); // an empty row is passed over
    EXPECT_TRUE(CheckSettlement(header(), rows(), {}, rules).refusal.isEmpty());
    rows().SetRecNo(1);
    rows().FieldByName(QStringLiteral("JSJE")).SetAsFloat(10);
    rows().Post();
    EXPECT_EQ(CheckSettlement(header(), rows(), {}, rules).refusal, QStringLiteral("普通客户不能使用[储值卡]结算方式！"));

    // The stored-value row has to go first, or its refusal for non-members could hide the one for
    // points.
    rows().Delete();
    addRow(kPointsToCash, 3.5);
    EXPECT_EQ(CheckSettlement(header(), rows(), {}, rules).refusal, QStringLiteral("普通客户不能使用[积分兑现金]结算方式！"));
    // Rules left at their defaults count as having no exchange rate, so even a member is refused.
    EXPECT_EQ(CheckSettlement(header(), rows(), {.member = true}, PointsRules{}).refusal,
              QStringLiteral("系统中没有设置积分兑现金的比例，不能使用[积分兑现金]结算方式！"));
    EXPECT_TRUE(CheckSettlement(header(), rows(), {.member = true}, rules).refusal.isEmpty());
    // 3.5 yuan at 100 points each costs 350 points, written to both the row and the header.
    EXPECT_DOUBLE_EQ(row(1, "DXJF"), 350);
    EXPECT_DOUBLE_EQ(head("DXJF"), 350);
}

TEST_P(PaymentTest, PointsFollowTheBaseAfterPointsCashAndVouchers)
{
    const PointsRules rules{.pointsPerYuan = 100, .yuanPerPoint = 10};
    // 200 of drugs that earn points, a storewide multiple of 1.5: 30 points.
    EXPECT_TRUE(CheckSettlement(header(), rows(), {.member = true, .pointsMultiple = 1.5, .pointsBase = 200}, rules)
                    .refusal.isEmpty());
    EXPECT_DOUBLE_EQ(head("BCJF"), 30);
    // An insured member earns double when no multiple is in force; other customers earn nothing.
    CheckSettlement(header(), rows(), {.member = true, .insured = true, .pointsBase = 200}, rules);
    // 200 / 10 gives 20 points, doubled to 40.
    EXPECT_DOUBLE_EQ(head("BCJF"), 40);
    CheckSettlement(header(), rows(), {.pointsBase = 200}, rules);
    // The 40 points of the call before are cleared to null, not set to 0.
    EXPECT_TRUE(header().FieldByName(QStringLiteral("BCJF")).IsNull());

    // Vouchers earn nothing unless configured, and their numbers are collected.
    addRow(kVoucher, 50, QStringLiteral("Q1,Q2"));
    addRow(kStoredValue, 30);
    const SettlementResult r = CheckSettlement(header(), rows(), {.member = true, .pointsBase = 200}, rules);
    EXPECT_EQ(r.vouchers, (QStringList{"Q1", "Q2"}));
    EXPECT_EQ(VoucherNumbers(rows()), r.vouchers);
    // Only the voucher lowers the base: (200 - 50) / 10 = 15. The 30 paid by stored value still
    // earns points and is totalled in CZJE.
    EXPECT_DOUBLE_EQ(head("BCJF"), 15);
    EXPECT_DOUBLE_EQ(head("CZJE"), 30);
    CheckSettlement(header(), rows(), {.member = true, .pointsBase = 200},
                    PointsRules{.yuanPerPoint = 10, .voucherEarnsPoints = true});
    EXPECT_DOUBLE_EQ(head("BCJF"), 20);
}

TEST_P(PaymentTest, AMultiAccountMethodGivesARowForEveryOtherEnabledMethod)
{
    const struct
    {
        const char *bm, *mc;
        int lx;
    } methods[] = {{"01", "现金", 0}, {"02", "储值卡", 2}, {"04", "代金券", 4}, {"09", "多帐户", 9}};
    // Methods already in the table could add rows of their own and upset the exact counts below.
    main().execute(QStringLiteral("delete from BM_JSFS"));
    for (const auto &m : methods)
        insert(QStringLiteral("BM_JSFS"), {{"BM", m.bm}, {"MC", QString::fromUtf8(m.mc)}, {"LX", m.lx},
                                           {"KMBM", "1001"}, {"QY_FLAG", "T"}});
    db::Dataset list(&main());
    list.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM"));
    list.Open();
    // Choosing "09", of type 9, yields rows for 01, 02 and 04, leaving out the chosen method
    // itself.
    documents::RebuildSettlementRows(rows(), m_slip->number(), list, QStringLiteral("09"));
    ASSERT_EQ(rows().RecordCount(), 3);
    EXPECT_EQ(rows().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(row(3, "LX"), 4);
    // The row(3, ...) call has just moved the dataset, so this reads KMBM from the third row.
    EXPECT_EQ(rows().FieldByName(QStringLiteral("KMBM")).AsString(), QStringLiteral("1001"));
    // A single method replaces the three rows with one, and XH starts again at 1.
    documents::RebuildSettlementRows(rows(), m_slip->number(), list, QStringLiteral("02"));
    ASSERT_EQ(rows().RecordCount(), 1);
    EXPECT_EQ(row(1, "XH"), 1);
    EXPECT_EQ(rows().FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("储值卡"));
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(PaymentTest);
