/*
 * Checks how open items are listed, allocated, checked and saved when a receipt, payment or
 * write-off settles them. The first tests need no database: they build a small grid in memory, run
 * one call on it and read the XJS column back. The listing tests insert source documents, derive a
 * query from a new settling document and let BuildOpenItems fill that document's lines. The last
 * test carries those lines on into AutoAllocate and SettleHeaderAmounts, which tie the header's
 * ZJE and TJE to what the lines allocate. Throughout, WJS is what an item still has open and XJS
 * is what the present document settles of it.
 */
#include "settlement/tests/settlement_fixture.h"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::settlement::testing;

namespace {

// Lines of a memory grid with the given WJS, XJS empty.
std::unique_ptr<db::Dataset> grid(const QList<double> &open)
{
    auto ds = std::make_unique<db::Dataset>();
    ds->AddField(QStringLiteral("XH"), db::FieldType::Integer);
    ds->AddField(QStringLiteral("ID"), db::FieldType::String, 30);
    ds->AddField(QStringLiteral("DJLX"), db::FieldType::String, 10);
    ds->AddField(QStringLiteral("WJS"), db::FieldType::Float);
    ds->AddField(QStringLiteral("XJS"), db::FieldType::Float);
    ds->CreateDataSet();
    // XH and ID stay null in these lines, so a number read from XH later was not put there by this
    // helper.
    for (double w : open) {
        ds->Append();
        ds->FieldByName(QStringLiteral("DJLX")).SetAsString(QStringLiteral("XSD"));
        ds->FieldByName(QStringLiteral("WJS")).SetAsFloat(w);
        ds->Post();
    }
    return ds;
}

// Reads XJS from first line to last, showing null as "-" so that a line the allocation never
// reached differs from one given "0". The walk leaves the cursor at the end, so a caller that
// edits afterwards has to position it again.
QStringList allocated(db::Dataset &lines)
{
    QStringList out;
    for (lines.First(); !lines.Eof(); lines.Next())
        out << (lines.FieldByName(QStringLiteral("XJS")).IsNull() ? QStringLiteral("-")
                                                                  : lines.FieldByName(QStringLiteral("XJS")).AsString());
    return out;
}

// Each line takes its open amount until the remainder is too small. With 100 against 60, 50, 30
// the second line gets the 40 left and the walk stops, so the third stays null. With 60, 40, 30
// the second line is covered exactly, so the walk goes on and the third gets 0. A target of 0
// means no limit, and one above the sum also fills every line, giving 140. The result is the sum
// allocated, not the target.
TEST(OpenItemAllocation, WalksTheLinesAgainstTheTarget)
{
    struct Case
    {
        double target;
        QList<double> open;
        QStringList expected;
        double result;
    } cases[] = {
        {100, {60, 50, 30}, {"60", "40", "-"}, 100},
        {0, {60, 50, 30}, {"60", "50", "30"}, 140},
        {500, {60, 50, 30}, {"60", "50", "30"}, 140},
        {100, {60, 40, 30}, {"60", "40", "0"}, 100},
        // A negative item gives its amount back to the remainder.
        {50, {-20, 60, 10}, {"-20", "60", "10"}, 50},
    };
    // With a target of 50, the -20 line raises the remainder to 70, 60 leaves 10, and the last
    // line takes it: -20 + 60 + 10 = 50.
    for (const Case &c : cases) {
        auto lines = grid(c.open);
        EXPECT_DOUBLE_EQ(AllocateOpenItems(*lines, c.target), c.result) << c.target;
        EXPECT_EQ(allocated(*lines), c.expected) << c.target;
    }
}

// The allocation must have the sign of the open amount and may not exceed it in size: for -100,
// both -50 and -100 pass, while -150 and 10 are refused. Both bounds are inclusive, and 0 passes
// here because unallocated lines are left to DropUnallocatedLines. Going too far and having the
// wrong sign give the same text.
TEST(OpenItemLineCheck, KeepsTheAllocationBetweenZeroAndTheOpenAmount)
{
    struct Case
    {
        double open, xjs;
        bool passes;
    } cases[] = {
        {100, 50, true},   {100, 100, true},  {100, 100.01, false}, {100, -10, false},
        {-100, -50, true}, {-100, -100, true}, {-100, -150, false}, {-100, 10, false},
        {100, 0, true},
    };
    for (const Case &c : cases) {
        auto lines = grid({c.open});
        allocate(*lines, {c.xjs});
        const QString refusal = CheckSettlingLines(SettlingKind::Payment, *lines, QStringLiteral("N1"));
        EXPECT_EQ(refusal.isEmpty(), c.passes) << c.open << " " << c.xjs;
        if (!c.passes)
            EXPECT_EQ(refusal, QStringLiteral("当前行的[本次付款]大于[未结算金额]！"));
    }
}

TEST(OpenItemLineCheck, DroppingUnallocatedLinesRenumbersTheRest)
{
    auto lines = grid({10, 20, 30, 40});
    allocate(*lines, {0, 20, 0, 40});
    // Record numbers start at 1, so this clears the line of 10. The drop then meets a null here
    // and the 0 given to the third line, and has to treat both as unallocated.
    lines->SetRecNo(1);
    lines->Edit();
    lines->FieldByName(QStringLiteral("XJS")).Clear();
    lines->Post();
    DropUnallocatedLines(*lines);
    EXPECT_EQ(allocated(*lines), (QStringList{"20", "40"}));
    QStringList numbers;
    for (lines->First(); !lines->Eof(); lines->Next())
        numbers << lines->FieldByName(QStringLiteral("XH")).AsString();
    EXPECT_EQ(numbers, (QStringList{"1", "2"}));
}

// ---- on the database ----

class OpenItemListingTest : public SettlementTest
{
};

// The order is by family first, then by date and number: D1 of May comes before X1 of March, and
// X1 before X2 on the same day although X2 was inserted first. Opening balances close the list,
// receivables (QCWLD-YS) before prepayments (QCWLD-YF).
TEST_P(OpenItemListingTest, AReceiptListsItsFamiliesInOrderWithTheOpeningSummaries)
{
    source("XSD", "X2", day(3, 2), 50, 50);
    source("XSD", "X1", day(3, 2), 60, 60);
    source("XSD", "X0", day(3, 1), 70, 0); // settled
    source("THD", "T1", day(2, 1), 30, 30);
    source("DHD", "D1", day(5, 1), 20, 20);
    source("FKD", "F1", day(4, 1), 15, 15);
    source("SRD", "S1", day(4, 2), 25, 25);
    source("XDD", "O1", day(1, 5), 99, 99);  // the payment's side
    source("RKD", "R1", day(1, 5), 99, 99);
    source("XSD", "X9", day(3, 3), 40, 40, QStringLiteral("D02"));
    // F2 is approved and has 10 open, but its BJ is F, and that alone keeps it out of the
    // receipt's list.
    insert(QStringLiteral("FKD_ZB"), {{"ID", "F2"}, {"RQ", day(4, 1)}, {"DWBM", kPartner}, {"BMBM", kDepartment},
                                      {"SH", "T"}, {"BJ", "F"}, {"ZJE", 10}, {"WJS", 10}});
    // X8 is open but not approved (SH is F), so it must not be offered for settling.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X8"}, {"RQ", day(3, 3)}, {"DWBM", kPartner}, {"BMBM", kDepartment},
                                      {"SH", "F"}, {"YJS", 10}, {"WJS", 10}});
    opening("QC1", 1, "H1", QStringLiteral("应收账款"), 40, day(1, 1, 2025), kDepartment, QStringLiteral("旧账"));
    opening("QC1", 2, "H2", QStringLiteral("预付账款"), 12, day(1, 1, 2025));
    opening("QC1", 3, "H3", QStringLiteral("应付账款"), 12, day(1, 1, 2025));

    SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    OpenItemQuery q = query(doc);
    // The opening document is dated 2025, outside the settling document's year, so the window goes
    // back to the earliest date and everything older is still listed.
    EXPECT_EQ(q.windowStart, QDate(1899, 1, 1));
    BuildOpenItems(main(), q, *doc.lines);
    EXPECT_EQ(column(*doc.lines, "DJID"), (QStringList{"D1", "X1", "X2", "T1", "F1", "S1", "H1", "H2"}));
    EXPECT_EQ(column(*doc.lines, "DJLX"),
              (QStringList{"DHD", "XSD", "XSD", "THD", "FKD", "SRD", "QCWLD-YS", "QCWLD-YF"}));
    // The first six lines come from ordinary documents, so mid(6) leaves the opening balances.
    // Their summary ends with the opening line's own note when there is one, as for H1, and with
    // the account name when there is none, as for H2.
    EXPECT_EQ(column(*doc.lines, "ZY").mid(6),
              (QStringList{QStringLiteral("期初往来余额-应收账款-旧账"), QStringLiteral("期初往来余额-预付账款")}));
    // Receipts, payments and slips are due their ZJE.
    EXPECT_EQ(column(*doc.lines, "YJS").mid(4, 2), (QStringList{"15", "25"}));
    // Listing proposes no allocation: XJS is empty on all eight lines until AutoAllocate or the
    // user fills it.
    EXPECT_EQ(column(*doc.lines, "XJS"), QStringList(8, QString()));

    // Collected for other departments: D02's slip comes too.
    q.allDepartments = true;
    BuildOpenItems(main(), q, *doc.lines);
    EXPECT_TRUE(column(*doc.lines, "DJID").contains(QStringLiteral("X9")));
    // An advance, or a missing department, lists nothing.
    q.advance = true;
    // The grid was full a moment ago, so an empty one shows that BuildOpenItems clears the old
    // lines even when it has nothing to list.
    BuildOpenItems(main(), q, *doc.lines);
    EXPECT_TRUE(doc.lines->IsEmpty());
    q.advance = false;
    q.department.clear();
    BuildOpenItems(main(), q, *doc.lines);
    EXPECT_TRUE(doc.lines->IsEmpty());
}

// An approved opening document already contains what was open before its year, so older documents
// must drop out or they would count twice. The window starts on 1 January of that year, not on the
// document's own date: QC1 of 1 March gives 2026-01-01, which removes X1 of 31 December 2025 and
// keeps X2 of 1 January.
TEST_P(OpenItemListingTest, AnAuditedOpeningDocumentOfTheYearStartsTheWindow)
{
    source("XSD", "X1", day(12, 31, 2025), 60, 60);
    source("XSD", "X2", day(1, 1), 50, 50);
    // Unaudited, it does not count.
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "QC0"}, {"RQ", day(1, 1)}, {"SH", "F"}});
    EXPECT_EQ(OpenItemWindowStart(main(), QDate(2026, 12, 21)), QDate(1899, 1, 1));
    opening("QC1", 1, "H1", QStringLiteral("应收账款"), 40, day(3, 1));
    EXPECT_EQ(OpenItemWindowStart(main(), QDate(2026, 12, 21)), QDate(2026, 1, 1));
    // Only an opening document of the asked year counts; the one of 2026 does nothing for a date
    // in 2027.
    EXPECT_EQ(OpenItemWindowStart(main(), QDate(2027, 2, 1)), QDate(1899, 1, 1));

    SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    BuildOpenItems(main(), query(doc), *doc.lines);
    EXPECT_EQ(column(*doc.lines, "DJID"), (QStringList{"X2", "H1"}));
}

// The kind of write-off and the number of the grid together choose the families. Kind 3 offers the
// same receivables twice: grid 1 lists both signs, while grid 2 keeps just the negative ones, here
// X2 with -20.
TEST_P(OpenItemListingTest, WriteOffGridsListTheirKindsFamilies)
{
    source("XSD", "X1", day(3, 1), 60, 60);
    source("XSD", "X2", day(3, 2), -20, -20);
    source("XSD", "X3", day(3, 3), 30, 30, QStringLiteral("D02"));
    source("XDD", "O1", day(2, 1), 40, 40);
    source("SKD", "K1", day(2, 2), 50, 50);
    source("RKD", "R1", day(2, 3), 70, 70);
    opening("QC1", 1, "H1", QStringLiteral("预收账款"), 10);

    struct Case
    {
        int kind, grid;
        bool allDepartments;
        QStringList expected;
    } cases[] = {
        {0, 1, false, {"O1", "K1", "H1"}},
        {0, 2, false, {"X1", "X2"}},
        {0, 2, true, {"X1", "X2", "X3"}},
        {2, 2, false, {"R1"}},
        {3, 1, false, {"X1", "X2"}},
        {3, 2, false, {"X2"}}, // negative receivables only
    };
    for (const Case &c : cases) {
        SettlingDocument doc = newDocument(SettlingKind::WriteOff, QStringLiteral("HX1"), c.kind);
        OpenItemQuery q = query(doc, c.grid);
        q.allDepartments = c.allDepartments;
        BuildOpenItems(main(), q, *doc.lines);
        EXPECT_EQ(column(*doc.lines, "DJID"), c.expected) << c.kind << "/" << c.grid;
        // Every line carries its grid number in POS, which tells the two grids' lines apart.
        EXPECT_EQ(column(*doc.lines, "POS"), QStringList(c.expected.size(), QString::number(c.grid)));
        // In a write-off the opening line has the plain type QCWLD, without the -YS or -YF ending
        // it gets on a receipt.
        if (c.kind == 0 && c.grid == 1)
            EXPECT_EQ(column(*doc.lines, "DJLX").last(), QStringLiteral("QCWLD"));
    }
}

// The rule kept is ZJE + TJE = sum of XJS, here 60 + 50 + 30 = 140. AutoAllocate first sets the
// lines and ZJE, then each case overwrites ZJE as a user would and settles the header again.
TEST_P(OpenItemListingTest, TheAutomaticAllocationAndTheSaveKeepZjePlusTjeAtTheTotal)
{
    source("XSD", "X1", day(3, 1), 60, 60);
    source("XSD", "X2", day(3, 2), 50, 50);
    source("XSD", "X3", day(3, 3), 30, 30);
    SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    db::Dataset &h = *doc.header;
    BuildOpenItems(main(), query(doc), *doc.lines);

    AutoAllocate(doc.kind, h, *doc.lines);
    EXPECT_EQ(column(*doc.lines, "XJS"), (QStringList{"60", "50", "30"}));
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZJE")).AsFloat(), 140);
    EXPECT_TRUE(h.FieldByName(QStringLiteral("TJE")).IsNull());

    // One cent too much is accepted and booked as a reduction of -0.01, but two cents are refused
    // even when reductions are allowed. Too little needs mayReduce: 130 is then accepted with a
    // TJE of 10.
    struct Case
    {
        double paid;
        bool mayReduce;
        QString refusal;
        double reduction;
    } cases[] = {
        {140, false, {}, 0},
        {140.01, false, {}, -0.01},
        {140.02, true, QStringLiteral("[实收金额]不能大于[收款合计]！"), 0},
        {130, false, QStringLiteral("[实收金额]不能小于[收款合计]！"), 0},
        {130, true, {}, 10},
    };
    for (const Case &c : cases) {
        h.Edit();
        h.FieldByName(QStringLiteral("ZJE")).SetAsFloat(c.paid);
        h.Post();
        EXPECT_EQ(SettleHeaderAmounts(doc.kind, h, *doc.lines, c.mayReduce), c.refusal) << c.paid;
        if (c.refusal.isEmpty())
            EXPECT_NEAR(h.FieldByName(QStringLiteral("TJE")).AsFloat(), c.reduction, 1e-9) << c.paid;
    }
    // The amount due stays the lines' 140, although the last case paid just 130.
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("YSE")).AsFloat(), 140);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("YFE")).AsFloat(), 0);

    // An advance is all open.
    h.Edit();
    // BJ set to T makes the document an advance. The lines still allocate 140, yet 80 is accepted
    // without a reduction, so the lines' total no longer binds ZJE; the whole 80 becomes the
    // document's own open amount.
    h.FieldByName(QStringLiteral("BJ")).SetAsString(QStringLiteral("T"));
    h.FieldByName(QStringLiteral("ZJE")).SetAsFloat(0);
    h.Post();
    EXPECT_EQ(SettleHeaderAmounts(doc.kind, h, *doc.lines, true), QStringLiteral("还没有填写[实收金额]呢！"));
    h.Edit();
    h.FieldByName(QStringLiteral("ZJE")).SetAsFloat(80);
    h.Post();
    EXPECT_EQ(SettleHeaderAmounts(doc.kind, h, *doc.lines, false), QString());
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("WJS")).AsFloat(), 80);
    EXPECT_TRUE(h.FieldByName(QStringLiteral("EJS")).IsNull());
}

// The TEST_P bodies run only for the engines this instantiates.
LUMORA_INSTANTIATE_ENGINES(OpenItemListingTest);

} // namespace
