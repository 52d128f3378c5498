/*
 * Checks what saving, approving and cancelling receipts, payments and write-offs do to the items
 * they settle and to the partner's balances. A test seeds sources and balances, fills a header,
 * lists the open items from it, allocates amounts, saves and then posts by number. The order
 * matters: the listing reads partner, department and date from the header, and posting works on
 * stored rows, not on the open copy. Refused or failed postings are compared with a snapshot taken
 * just before, and a cancel with the one taken before its approval. Two tests post from two
 * connections at once.
 */
#include "settlement/tests/settlement_fixture.h"

#include "core/figures/numbering.h"
#include "forms/documents/kinds.h"
#include "settlement/receipt_form.h"
#include "platform/db/connection.h"
#include "testing/books.h"

#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::settlement::testing;

namespace {

class SettlementPostingTest : public SettlementTest
{
protected:
    // The partner's balances as a receivable, payable, advance received and advance paid.
    void balances(double yinsye, double yinfye, double yusye, double yufye)
    {
        // WLYE is derived here, so a caller gives four figures and gets a consistent fifth:
        // receivable less advance received less payable plus advance paid. With 180, 0, 0, 20 it
        // is 180 - 0 - 0 + 20 = 200; with 0, 80, 45, 0 it is -125. Expected lists in the tests
        // carry this sum as their last value.
        main().execute(QStringLiteral("update BM_WLDW set YINSYE=?,YINFYE=?,YUSYE=?,YUFYE=?,WLYE=? where BM=?"),
                       {yinsye, yinfye, yusye, yufye, yinsye - yusye - yinfye + yufye, kPartner});
    }
    QList<double> balances()
    {
        return {partnerFigure("YINSYE"), partnerFigure("YINFYE"), partnerFigure("YUSYE"), partnerFigure("YUFYE"),
                partnerFigure("WLYE")};
    }

    // A saved receipt or payment of the listed items with the amounts allocated in listing order.
    SettlingDocument saved(SettlingKind kind, const QString &number, const QList<double> &amounts)
    {
        // newDocument has to come first because query() reads the header. Fewer amounts than
        // listed items leave the rest unallocated, and the save drops those lines.
        // WriteGroupTotals runs after the amounts are in and sets ZJE to their total. The check is
        // an EXPECT because a function that returns a value cannot use ASSERT.
        SettlingDocument doc = newDocument(kind, number);
        BuildOpenItems(main(), query(doc), *doc.lines);
        allocate(*doc.lines, amounts);
        WriteGroupTotals(kind, *doc.header, *doc.lines, true);
        EXPECT_EQ(save(doc), QString());
        return doc;
    }

    // A stored line written directly, as another program (or a tampered row) could leave it.
    void storedLine(const QString &table, const QString &number, int xh, const QString &djlx, const QString &djid,
                    double xjs)
    {
        // Goes past the listing and the save's line check, so a posting meets the row exactly as
        // given. The header must be stored separately; callers use ApplyUpdates for that.
        insert(table, {{"ID", number}, {"XH", xh}, {"DJLX", djlx}, {"DJID", djid}, {"XJS", xjs}, {"WJS", xjs}});
    }

    // Everything a failed posting must leave as it was.
    QString snapshot()
    {
        // Each query is ordered, so two snapshots differ by content and never by row order. PZH
        // and DS are not among the columns, which lets a test change them and still compare with
        // an earlier snapshot. RKD, XDD and DHD items are not in it either; tests read those with
        // open().
        QStringList out;
        for (const char *sql : {"select ID,EJS,WJS from XSD_ZB order by ID", "select ID,EJS,WJS from THD_ZB order by ID",
                                "select ID,EJS,WJS from SKD_ZB order by ID", "select ID,SH from SKD_ZB order by ID",
                                "select ID,SH from FKD_ZB order by ID", "select ID,XH,EJS,WJS from QCWLD_MX order by ID,XH",
                                "select BM,YINSYE,YINFYE,YUSYE,YUFYE,WLYE from BM_WLDW order by BM"})
            main().read(QString::fromLatin1(sql), QVariantList{}, [&](QSqlQuery &q) {
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << db::convert::toText(q.value(i));
                    out << row.join(QLatin1Char(','));
                }
            });
        return out.join(QLatin1Char(';'));
    }
};

// The receipt of 150 runs down the listing: D1 takes 20, X1 60, X2 50, which leaves 20 of T1's 30
// and nothing for H1. The advance paid drops by D1's 20 and the receivable by the other 130, from
// 180 to 50.
TEST_P(SettlementPostingTest, AReceiptSettlesItsItemsAndTheCancelPutsEverythingBack)
{
    source("XSD", "X1", day(3, 1), 60, 60);
    source("XSD", "X2", day(3, 2), 50, 50);
    source("THD", "T1", day(3, 3), 30, 30);
    source("DHD", "D1", day(2, 1), 20, 20);
    opening("QC1", 1, "H1", QStringLiteral("应收账款"), 40);
    balances(180, 0, 0, 20);

    SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    BuildOpenItems(main(), query(doc), *doc.lines);
    // Asserted before allocating, since the expected amounts depend on this order. It is not by
    // date alone: H1 carries the earliest date and still comes last.
    ASSERT_EQ(column(*doc.lines, "DJID"), (QStringList{"D1", "X1", "X2", "T1", "H1"}));
    doc.header->Edit();
    doc.header->FieldByName(QStringLiteral("ZJE")).SetAsFloat(150);
    doc.header->Post();
    AutoAllocate(doc.kind, *doc.header, *doc.lines);
    EXPECT_EQ(column(*doc.lines, "XJS"), (QStringList{"20", "60", "50", "20", ""}));
    ASSERT_EQ(save(doc), QString());

    // Stored: the allocated lines only, the group totals, ZJE + TJE = the total.
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_MX where ID='SK1'")), 4);
    EXPECT_EQ(value(QStringLiteral("select YSE from SKD_ZB where ID='SK1'")), 130);
    EXPECT_EQ(value(QStringLiteral("select YFE from SKD_ZB where ID='SK1'")), 20);
    EXPECT_EQ(value(QStringLiteral("select ZJE+TJE from SKD_ZB where ID='SK1'")), 150);
    EXPECT_EQ(stateOf(doc), QStringLiteral("F"));
    // Taken after the save and before the approval, so it holds the receipt itself with SH at F;
    // the cancel has to bring back that state too.
    const QString before = snapshot();

    ASSERT_TRUE(post(doc, AuditDirection::Audit).done());
    EXPECT_EQ(stateOf(doc), QStringLiteral("T"));
    EXPECT_EQ(QList<double>({open("DHD", "D1"), open("XSD", "X1"), open("XSD", "X2"), open("THD", "T1")}),
              QList<double>({0, 0, 0, 10}));
    EXPECT_EQ(value(QStringLiteral("select EJS from THD_ZB where ID='T1'")), 20);
    EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID='QC1'")), 40);
    EXPECT_EQ(balances(), QList<double>({50, 0, 0, 0, 50}));
    EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select SHR from SKD_ZB where ID='SK1'"))),
              QStringLiteral("管理员"));
    // Every source and balance was seeded in step, so the books hold without a seed of their own.
    EXPECT_TRUE(lumora::testing::CheckBooks(main()));

    // Approving again is a changed state; nothing moves twice.
    EXPECT_EQ(post(doc, AuditDirection::Audit).status, Outcome::Status::StateChanged);
    EXPECT_EQ(balances(), QList<double>({50, 0, 0, 0, 50}));

    ASSERT_TRUE(post(doc, AuditDirection::Cancel).done());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stateOf(doc), QStringLiteral("F"));
}

// The sources are locked and settled a table at a time: a receipt over many items sends as many
// statements as one over a few, on its approval and on its cancel (after a first receipt has read
// the tables' descriptions).
TEST_P(SettlementPostingTest, ApprovingManyItemsSendsAsManyStatementsAsAFew)
{
    std::map<int, std::pair<qint64, qint64>> counts;
    // The run of 1 comes first to absorb the one-time reading of table descriptions; its counts
    // are stored but not compared. The comparison is between 3 items of each source, 9 lines, and
    // 60 of each, 180 lines.
    for (const int items : {1, 3, 60}) {
        for (int i = 0; i < items; ++i) {
            const QString suffix = QStringLiteral("%1-%2").arg(items).arg(i, 3, 10, QLatin1Char('0'));
            source("XSD", QStringLiteral("X") + suffix, day(3, 1), 10, 10);
            source("THD", QStringLiteral("T") + suffix, day(3, 2), 4, 4);
            opening(QStringLiteral("QC") + suffix, 1, QStringLiteral("H") + suffix, QStringLiteral("应收账款"), 5);
        }
        balances(items * (10 + 5), items * 4, 0, 0);
        SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK%1").arg(items));
        BuildOpenItems(main(), query(doc), *doc.lines);
        // Every item settled whole.
        for (doc.lines->First(); !doc.lines->Eof(); doc.lines->Next()) {
            doc.lines->Edit();
            doc.lines->FieldByName(QStringLiteral("XJS")).SetAsFloat(doc.lines->FieldByName(QStringLiteral("WJS")).AsFloat());
            doc.lines->Post();
        }
        WriteGroupTotals(doc.kind, *doc.header, *doc.lines, true);
        ASSERT_EQ(save(doc), QString());
        ASSERT_EQ(value(QStringLiteral("select count(*) from SKD_MX where ID=?"), {doc.number}), 3 * items);
        qint64 approve = 0, cancel = 0;
        {
            // The counter lives in a block of its own around the post, so the value() queries that
            // check the result stay out of the count.
            db::StatementCounter counter(main());
            ASSERT_TRUE(post(doc, AuditDirection::Audit).done());
            approve = counter.count();
        }
        EXPECT_EQ(value(QStringLiteral("select sum(WJS) from XSD_ZB")), 0) << items;
        EXPECT_EQ(value(QStringLiteral("select sum(WJS) from QCWLD_MX")), 0) << items;
        {
            db::StatementCounter counter(main());
            ASSERT_TRUE(post(doc, AuditDirection::Cancel).done());
            cancel = counter.count();
        }
        EXPECT_EQ(value(QStringLiteral("select sum(WJS) from QCWLD_MX")), 5 * items) << items;
        // The rows are then deleted because the cancel has opened them again: they would be listed
        // for the next size, break its count of 3 * items lines and add to the sums, which run
        // over whole tables.
        counts[items] = {approve, cancel};
        // The next size starts from settled books again.
        for (const char *table : {"XSD_ZB", "THD_ZB", "QCWLD_MX", "QCWLD_ZB", "SKD_MX", "SKD_ZB"})
            main().execute(QStringLiteral("delete from ") + QLatin1String(table));
    }
    // Compares the pair, so the approval and the cancel must each be independent of the number of
    // items. One statement per line in either would show up as a difference.
    EXPECT_EQ(counts[60], counts[3]);
}

TEST_P(SettlementPostingTest, ANumberTakenMeanwhileMovesTheReceiptOnAndAStaleSaveIsRefused)
{
    source("XSD", "X1", day(3, 1), 100, 100);
    balances(100, 0, 0, 0);
    // The row inserted next takes the proposed number without the document knowing, so the clash
    // is met when the save stores the header.
    const QString proposed = core::NewDocumentNumber(QStringLiteral("SKD"));
    // Another computer of the same operator stores the proposed number first.
    insert(QStringLiteral("SKD_ZB"), {{"ID", proposed}, {"SH", "F"}, {"DWBM", kPartner}});

    SettlingDocument doc = newDocument(SettlingKind::Receipt, proposed);
    BuildOpenItems(main(), query(doc), *doc.lines);
    allocate(*doc.lines, {60});
    WriteGroupTotals(doc.kind, *doc.header, *doc.lines, true);
    const Outcome saved = doc.engine->save(documents::SaveMode::BeforeAudit);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    // The engine writes the number it moved to into the header; doc.number still holds the
    // proposed one.
    const QString moved = doc.header->FieldByName(QStringLiteral("ID")).AsString();
    EXPECT_NE(moved, proposed);
    // Only the last four characters may differ, so the document moves on within the same numbering
    // prefix. The lines have to follow: one under the new number, none under the old.
    EXPECT_EQ(moved.chopped(4), proposed.chopped(4));
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_MX where ID=?"), {moved}), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_MX where ID=?"), {proposed}), 0);
    EXPECT_EQ(value(QStringLiteral("select ZJE from SKD_ZB where ID=?"), {moved}), 60);

    // Approved from another window: this window's copy, edited, may no longer be saved over it,
    // or the cancel would reverse amounts the approval never moved.
    doc.number = moved;
    // post() goes by doc.number, which is why it was set to the moved number first. With the
    // proposed one, the approval would run on the other computer's header.
    ASSERT_TRUE(post(doc, AuditDirection::Audit).done());
    doc.lines->First();
    doc.lines->Edit();
    doc.lines->FieldByName(QStringLiteral("XJS")).SetAsFloat(30);
    doc.lines->Post();
    WriteGroupTotals(doc.kind, *doc.header, *doc.lines, true);
    const Outcome stale = doc.engine->save(documents::SaveMode::BeforeAudit);
    EXPECT_EQ(stale.status, Outcome::Status::StateChanged);
    // The approval took 60, leaving X1 at 40. Had the edited 30 been stored, a cancel going by the
    // line would bring X1 to 70 instead of 100.
    EXPECT_EQ(value(QStringLiteral("select XJS from SKD_MX where ID=?"), {moved}), 60);
    ASSERT_TRUE(post(doc, AuditDirection::Cancel).done());
    EXPECT_EQ(open("XSD", "X1"), 100);
    EXPECT_EQ(balances(), QList<double>({100, 0, 0, 0, 100}));
}

// Two items are listed, 45 is allocated to the first and ZJE is then lowered to 40, so the receipt
// has a reduction of 45 - 40 = 5 and an unallocated second line. Header, lines and settlement row
// must be stored together or not at all.
TEST_P(SettlementPostingTest, TheSaveStoresTheWholeDocumentOrNothing)
{
    source("XSD", "X1", day(3, 1), 60, 60);
    source("XSD", "X2", day(3, 2), 50, 50);
    SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    BuildOpenItems(main(), query(doc), *doc.lines);
    allocate(*doc.lines, {45});
    WriteGroupTotals(doc.kind, *doc.header, *doc.lines, true);
    // Must follow WriteGroupTotals: called with true it sets ZJE to the allocated 45 and would
    // overwrite the 40 entered here.
    doc.header->Edit();
    doc.header->FieldByName(QStringLiteral("ZJE")).SetAsFloat(40);
    doc.header->Post();
    // The settlement row is given its method but no amount; the save fills JSJE from ZJE, so 40 is
    // found in SKD_JS later.
    db::Dataset &row = doc.engine->settlement();
    row.Append();
    row.FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    row.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("01"));
    row.Post();

    // A line already stored under the number by another computer: the whole save rolls back.
    conn().execute(QStringLiteral("insert into SKD_MX (ID,XH,DJLX,DJID) values ('SK1',2,'XSD','X9')"));
    Outcome out = doc.engine->save(documents::SaveMode::Button);
    EXPECT_EQ(out.status, Outcome::Status::Failed);
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_ZB")), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_JS")), 0);
    // The one line left is the other computer's X9. The header and the settlement row of this
    // receipt are gone with the rollback.
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_MX")), 1);

    // A plain save keeps the unallocated line; the reduction and the method's amount follow ZJE.
    conn().execute(QStringLiteral("delete from SKD_MX"));
    // The same engine saves again with nothing re-entered, so the failed attempt must have kept
    // the pending header, lines and settlement row. The mode matters for the count below: Button
    // keeps the unallocated line, while BeforeAudit would drop it.
    out = doc.engine->save(documents::SaveMode::Button);
    ASSERT_TRUE(out.done()) << qPrintable(out.text);
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_MX where ID='SK1'")), 2);
    EXPECT_EQ(value(QStringLiteral("select TJE from SKD_ZB")), 5);
    EXPECT_EQ(value(QStringLiteral("select JSJE from SKD_JS where ID='SK1'")), 40);

    // Loading the stored receipt keeps its amounts; only an allocation resets them.
    {
        // Separate datasets over the stored rows. The header uses cached updates that are never
        // applied, so the totals written by both calls below stay in memory and the stored 40 is
        // still there for the last check.
        db::Dataset header(&main()), lines(&main());
        header.SetSQL(QStringLiteral("select * from SKD_ZB where ID='SK1'"));
        header.SetCachedUpdates(true);
        header.Open();
        lines.SetSQL(QStringLiteral("select * from SKD_MX where ID='SK1' order by XH"));
        lines.Open();
        // The last argument decides who owns ZJE. With false the stored 40 and its reduction of 5
        // stay; with true ZJE becomes the lines' total of 45 and TJE is cleared.
        WriteGroupTotals(doc.kind, header, lines, false);
        EXPECT_DOUBLE_EQ(header.FieldByName(QStringLiteral("ZJE")).AsFloat(), 40);
        EXPECT_DOUBLE_EQ(header.FieldByName(QStringLiteral("TJE")).AsFloat(), 5);
        WriteGroupTotals(doc.kind, header, lines, true);
        EXPECT_DOUBLE_EQ(header.FieldByName(QStringLiteral("ZJE")).AsFloat(), 45);
        EXPECT_TRUE(header.FieldByName(QStringLiteral("TJE")).IsNull());
    }

    // Without the right to reduce it is refused and nothing more is stored.
    auto withoutTheRight = settlingEngine(main(), doc.kind, false);
    ASSERT_TRUE(withoutTheRight->open(doc.number));
    withoutTheRight->header().Edit();
    withoutTheRight->header().FieldByName(QStringLiteral("ZJE")).SetAsFloat(30);
    withoutTheRight->header().Post();
    // ZJE 30 is less than the allocated 45 and this engine was made with mayReduce false. Both
    // stored lines remain, although a BeforeAudit save that went through would have dropped the
    // unallocated one.
    out = withoutTheRight->save(documents::SaveMode::BeforeAudit);
    EXPECT_EQ(out.text, QStringLiteral("[实收金额]不能小于[收款合计]！"));
    EXPECT_EQ(value(QStringLiteral("select ZJE from SKD_ZB")), 40);
    EXPECT_EQ(value(QStringLiteral("select count(*) from SKD_MX where ID='SK1'")), 2);
}

// The advance received is 30 for the order, -10 for the refunded advance and 25 for the opening
// line, 45 in all. The negative item stays on that side and lowers its total; it does not cross
// over to the payable, which is R1's 80 alone. Approval clears both sides and the cancel restores
// them, K1 to -10 included.
TEST_P(SettlementPostingTest, APaymentMovesTheAdvanceSideByGroupTwoWhateverItsSign)
{
    source("RKD", "R1", day(3, 1), 80, 80);
    source("XDD", "O1", day(2, 1), 30, 30);
    source("SKD", "K1", day(2, 2), -10, -10); // a refunded advance
    opening("QC1", 1, "H1", QStringLiteral("预收账款"), 25);
    balances(0, 80, 45, 0);

    // The amounts follow the listing, not the order of seeding, and the DJLX check after this line
    // pins that listing. The opening line is listed as QCWLD-YS.
    SettlingDocument doc = saved(SettlingKind::Payment, QStringLiteral("FK1"), {30, 80, -10, 25});
    EXPECT_EQ(column(*doc.lines, "DJLX"), (QStringList{"XDD", "RKD", "SKD", "QCWLD-YS"}));
    EXPECT_EQ(value(QStringLiteral("select YFE from FKD_ZB where ID='FK1'")), 80);
    EXPECT_EQ(value(QStringLiteral("select YSE from FKD_ZB where ID='FK1'")), 45);

    ASSERT_TRUE(post(doc, AuditDirection::Audit).done());
    EXPECT_EQ(balances(), QList<double>({0, 0, 0, 0, 0}));
    EXPECT_EQ(QList<double>({open("RKD", "R1"), open("XDD", "O1"), open("SKD", "K1")}), QList<double>({0, 0, 0}));
    EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX")), 0);

    ASSERT_TRUE(post(doc, AuditDirection::Cancel).done());
    EXPECT_EQ(balances(), QList<double>({0, 80, 45, 0, -125}));
    EXPECT_EQ(open("SKD", "K1"), -10);
}

// An advance is a source itself once approved: its 100 raises the advance received and stays open
// for others to settle. After the payment takes 40, a cancel would withdraw money already used, so
// it is refused until the payment is cancelled. A voucher number in PZH blocks the cancel of
// either document, whatever has been settled.
TEST_P(SettlementPostingTest, AnAdvancePartlySettledRefusesItsCancelAndAVoucherRefusesEveryCancel)
{
    // With BJ at T the receipt needs no item lines: the save accepts it on ZJE alone.
    SettlingDocument advance = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    advance.header->Edit();
    advance.header->FieldByName(QStringLiteral("BJ")).SetAsString(QStringLiteral("T"));
    advance.header->FieldByName(QStringLiteral("ZJE")).SetAsFloat(100);
    advance.header->Post();
    ASSERT_EQ(save(advance), QString());
    ASSERT_TRUE(post(advance, AuditDirection::Audit).done());
    EXPECT_EQ(balances(), QList<double>({0, 0, 100, 0, -100}));

    // A payment refunds 40 of it.
    SettlingDocument payment = saved(SettlingKind::Payment, QStringLiteral("FK1"), {40});
    ASSERT_TRUE(post(payment, AuditDirection::Audit).done());
    EXPECT_EQ(open("SKD", "SK1"), 60);
    EXPECT_EQ(balances(), QList<double>({0, 0, 60, 0, -60}));

    const QString before = snapshot();
    const Outcome refused = post(advance, AuditDirection::Cancel);
    EXPECT_EQ(refused.status, Outcome::Status::Refused);
    EXPECT_EQ(refused.text, kOtherSettlementsMessage);
    EXPECT_EQ(snapshot(), before);

    // Once the payment is cancelled the advance is whole again and may be cancelled.
    main().execute(QStringLiteral("update FKD_ZB set PZH='2612210000900001' where ID='FK1'"));
    // The snapshot taken earlier still serves here because PZH is not part of it.
    const Outcome voucher = post(payment, AuditDirection::Cancel);
    EXPECT_EQ(voucher.status, Outcome::Status::Refused);
    EXPECT_EQ(voucher.text, kVoucherSetMessage);
    EXPECT_EQ(snapshot(), before);
    main().execute(QStringLiteral("update FKD_ZB set PZH=null where ID='FK1'"));
    ASSERT_TRUE(post(payment, AuditDirection::Cancel).done());
    main().execute(QStringLiteral("update SKD_ZB set PZH='2612210000900002' where ID='SK1'"));
    // The payment is cancelled by now and the advance is whole again, so the voucher is the only
    // thing left that can refuse this cancel.
    EXPECT_EQ(post(advance, AuditDirection::Cancel).text, kVoucherSetMessage);
    EXPECT_EQ(balances(), QList<double>({0, 0, 100, 0, -100}));
    main().execute(QStringLiteral("update SKD_ZB set PZH=null where ID='SK1'"));
    ASSERT_TRUE(post(advance, AuditDirection::Cancel).done());
    EXPECT_EQ(balances(), QList<double>({0, 0, 0, 0, 0}));
}

// The approval may already have settled X2 when it finds X1 missing, so a correct result needs the
// whole transaction undone: X2, the balances and SH all as before. The cases after it change one
// property of X1 at a time.
TEST_P(SettlementPostingTest, ASourceGoneOrShortRollsTheWholeApprovalBack)
{
    source("XSD", "X1", day(3, 1), 60, 60);
    source("XSD", "X2", day(3, 2), 50, 50);
    balances(110, 0, 0, 0);
    SettlingDocument doc = saved(SettlingKind::Receipt, QStringLiteral("SK1"), {60, 50});

    // The first line's source, posted last, deleted by another computer.
    conn().execute(QStringLiteral("delete from XSD_ZB where ID='X1'"));
    const QString before = snapshot();
    Outcome out = post(doc, AuditDirection::Audit);
    EXPECT_EQ(out.status, Outcome::Status::Failed);
    EXPECT_EQ(out.text, QStringLiteral("单据[X1]已不存在或已取消审核，请刷新后重新分配！"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stateOf(doc), QStringLiteral("F"));

    // A change made to the source after the receipt was saved, and the message the approval must
    // give. 59.99 against a line of 60 is short by one cent and is refused; an unaudited source or
    // one of another partner is reported like a missing one.
    struct Case
    {
        const char *change;
        QString message;
    } cases[] = {
        {"update XSD_ZB set WJS=59.99 where ID='X1'", QStringLiteral("单据[X1]的[未结算金额]已不足[本次收款]，请刷新后重新分配！")},
        {"update XSD_ZB set SH='F' where ID='X1'", QStringLiteral("单据[X1]已不存在或已取消审核，请刷新后重新分配！")},
        {"update XSD_ZB set DWBM='C02' where ID='X1'", QStringLiteral("单据[X1]已不存在或已取消审核，请刷新后重新分配！")},
    };
    for (const Case &c : cases) {
        // X1 is made afresh for each case so that one change never adds to another. The receipt
        // can be reused throughout, as none of the approvals goes through.
        main().execute(QStringLiteral("delete from XSD_ZB where ID='X1'"));
        source("XSD", "X1", day(3, 1), 60, 60);
        conn().execute(QString::fromLatin1(c.change));
        // Taken after the change, so the comparison covers what the approval did and not what the
        // case did.
        const QString unchanged = snapshot();
        out = post(doc, AuditDirection::Audit);
        EXPECT_EQ(out.text, c.message) << c.change;
        EXPECT_EQ(snapshot(), unchanged) << c.change;
    }
}

// The DJLX of a line selects the table to settle, so it has to be one of the kinds the document
// may settle. RKD belongs to a payment and is refused on a receipt, as is a QCWLD- kind that is
// not known. DJID is matched as a plain value: the odd one in the last case is simply a number no
// source has, hence Failed and not Refused.
TEST_P(SettlementPostingTest, OnlyTheDocumentsOwnSourceKindsAreSettled)
{
    source("XSD", "X1", day(3, 1), 60, 60);
    source("RKD", "R1", day(3, 1), 60, 60);
    balances(60, 60, 0, 0);
    // PostgreSQL keeps DJLX to its 10 characters.
    const QString injected = engine() == db::Engine::SQLite ? QStringLiteral("XSD_ZB where 1=1 --")
                                                            : QStringLiteral("XSD_ZB --");
    struct Case
    {
        QString djlx, djid;
        QString text;
        Outcome::Status status;
    } cases[] = {
        {injected, "X1", QStringLiteral("单据类型[") + injected + QStringLiteral("]不能结算！"), Outcome::Status::Refused},
        {QStringLiteral("RKD"), "R1", QStringLiteral("单据类型[RKD]不能结算！"), Outcome::Status::Refused},
        {QStringLiteral("QCWLD-YX"), "R1", QStringLiteral("单据类型[QCWLD-YX]不能结算！"), Outcome::Status::Refused},
        {QStringLiteral("XSD"), "X1' or '1'='1", QStringLiteral("单据[X1' or '1'='1]已不存在或已取消审核，请刷新后重新分配！"),
         Outcome::Status::Failed},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new receipt for each case. ApplyUpdates stores its header without the engine's save,
        // whose line check is not wanted here.
        SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK%1").arg(++n));
        doc.header->ApplyUpdates();
        // A good line stands before the doubtful one, so the snapshot also shows that X1 was not
        // settled on the way to the refusal.
        storedLine(QStringLiteral("SKD_MX"), doc.number, 1, QStringLiteral("XSD"), QStringLiteral("X1"), 10);
        storedLine(QStringLiteral("SKD_MX"), doc.number, 2, c.djlx, c.djid, 10);
        const QString before = snapshot();
        const Outcome out = post(doc, AuditDirection::Audit);
        EXPECT_EQ(out.status, c.status) << qPrintable(c.djlx);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(snapshot(), before) << qPrintable(c.djlx);
    }
}

// Kind 0 lowers the receivable and the advance received, kind 1 the payable and the advance paid,
// kind 2 the receivable and the payable, each by the same amount on both sides, so WLYE stays at
// 0. Kinds 3 and 4 set a positive item against a negative one, and the four balances do not move.
TEST_P(SettlementPostingTest, WriteOffKindsBalanceToTheCentAndMoveTheirBalances)
{
    const QString unbalanced = QStringLiteral("[本次核销金额]不平！");
    const QString nothing = QStringLiteral("还没有填写[本次核销金额]呢！");
    // An empty refusal means the approval must go through and `after` is compared; in a refused
    // case `after` is left empty and not read.
    struct Case
    {
        int kind;
        double grid1, grid2;
        QString refusal;
        QList<double> after; // YINSYE, YINFYE, YUSYE, YUFYE, WLYE
    } cases[] = {
        {0, 300, 300, {}, {700, 1000, 700, 1000, 0}},
        {0, 300, 299.99, unbalanced, {}},
        {0, 299.99, 300, unbalanced, {}},
        {0, 0, 300, nothing, {}},
        {1, 200, 200, {}, {1000, 800, 1000, 800, 0}},
        {2, 150, 150, {}, {850, 850, 1000, 1000, 0}},
        {3, 100, -100, {}, {1000, 1000, 1000, 1000, 0}},
        {3, 100, -99.99, unbalanced, {}},
        {4, 50, -50, {}, {1000, 1000, 1000, 1000, 0}},
    };
    // Each grid's item of each family: receivable X*, payable R*, received O*, paid D*; negatives N*.
    int n = 0;
    for (const Case &c : cases) {
        // The same IDs are inserted again for each case, so the rows of the previous one have to
        // go first.
        main().execute(QStringLiteral("delete from XSD_ZB"));
        main().execute(QStringLiteral("delete from RKD_ZB"));
        main().execute(QStringLiteral("delete from XDD_ZB"));
        main().execute(QStringLiteral("delete from DHD_ZB"));
        source("XSD", "X1", day(3, 1), 500, 500);
        source("XSD", "N1", day(3, 2), -500, -500);
        source("RKD", "R1", day(3, 1), 500, 500);
        source("RKD", "N2", day(3, 2), -500, -500);
        source("XDD", "O1", day(3, 1), 500, 500);
        source("DHD", "D1", day(3, 1), 500, 500);
        balances(1000, 1000, 1000, 1000);
        // The balances of 1000 are not backed by the items: X1 and N1, for example, add up to 0.
        // This gap is recorded before the write-off and handed to CheckBooks later, so that the
        // check looks at what the approval changed.
        const auto seeded = lumora::testing::UnexplainedBooks(main());
        SettlingDocument doc = newDocument(SettlingKind::WriteOff, QStringLiteral("HX%1").arg(++n), c.kind);
        for (int grid : {1, 2}) {
            db::Dataset &lines = openGrid(doc, grid);
            BuildOpenItems(main(), query(doc, grid), lines);
            // Allocate on the line whose sign fits the amount.
            for (lines.First(); !lines.Eof(); lines.Next()) {
                const double amount = grid == 1 ? c.grid1 : c.grid2;
                const double open = lines.FieldByName(QStringLiteral("WJS")).AsFloat();
                // With -100 this picks the item whose open amount is -500, with 100 the one of
                // 500. An amount of 0 counts as not positive; if it lands on a negative item it
                // writes 0, and the save drops that line.
                if ((open > 0) == (amount > 0)) {
                    lines.Edit();
                    lines.FieldByName(QStringLiteral("XJS")).SetAsFloat(amount);
                    lines.Post();
                    break;
                }
            }
        }
        // The save takes a write-off that does not balance, or has one side empty. The amounts of
        // the two grids are compared on approval, so the refusals below come from post().
        ASSERT_TRUE(doc.engine->save(documents::SaveMode::BeforeAudit).done());
        EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_MX where ID=?"), {doc.number}),
                  (c.grid1 != 0) + (c.grid2 != 0));
        const QString before = snapshot();
        const Outcome out = post(doc, AuditDirection::Audit);
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.grid1 << " " << c.grid2);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(out.text, c.refusal);
            EXPECT_EQ(snapshot(), before);
            continue;
        }
        ASSERT_TRUE(out.done()) << out.text.toStdString();
        EXPECT_EQ(balances(), c.after);
        EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));
        // ZJE is the total of grid 1, not of both grids: with 100 against -100 it is 100.
        EXPECT_EQ(value(QStringLiteral("select ZJE from HXD_ZB where ID=?"), {doc.number}), c.grid1);
        ASSERT_TRUE(post(doc, AuditDirection::Cancel).done());
        // The cancel must undo the approval for the kinds that move no balance as well, where the
        // items alone have changed.
        EXPECT_EQ(snapshot(), before);
    }
}

// A stored line names its opening item by number and kind only, without the opening document, so
// the approval has to search. Within D01 the receivable H1 is found in QC1 and QC2, and QC2 is
// taken: 30 - 25 = 5. QC2's second line is an advance paid and QC3 belongs to D02, so neither
// qualifies.
TEST_P(SettlementPostingTest, OpeningLinesAreFoundByNumberPartnerDepartmentAndKindNewestFirst)
{
    opening("QC1", 1, "H1", QStringLiteral("应收账款"), 40);
    opening("QC2", 1, "H1", QStringLiteral("应收账款"), 30);
    opening("QC2", 2, "H1", QStringLiteral("预付账款"), 70);
    opening("QC3", 1, "H1", QStringLiteral("应收账款"), 90, day(1, 1), QStringLiteral("D02"));
    balances(160, 0, 0, 70);
    SettlingDocument doc = newDocument(SettlingKind::Receipt, QStringLiteral("SK1"));
    doc.header->ApplyUpdates();
    storedLine(QStringLiteral("SKD_MX"), doc.number, 1, QStringLiteral("QCWLD-YS"), QStringLiteral("H1"), 25);
    ASSERT_TRUE(post(doc, AuditDirection::Audit).done());
    EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID='QC2' and XH=1")), 5);
    // The sum shows that no other line was touched: 40 + 5 + 70 + 90 = 205.
    EXPECT_EQ(value(QStringLiteral("select sum(WJS) from QCWLD_MX")), 40 + 5 + 70 + 90);
    ASSERT_TRUE(post(doc, AuditDirection::Cancel).done());

    // Collected for other departments: the department is not asked, so D02's newer line is found.
    ASSERT_TRUE(post(doc, AuditDirection::Audit, true).done());
    // 90 - 25 = 65. The cancel in between was needed so that the same receipt could be approved a
    // second time.
    EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID='QC3'")), 65);
}

// The box may say otherwise by the time of the cancel (another day, another operator): the cancel
// puts back the opening line the approval settled.
TEST_P(SettlementPostingTest, TheCancelFindsTheOpeningLineTheApprovalSettledWhateverTheBoxSaysNow)
{
    // Each case pairs the choice made at approval with the box at the cancel. In the first two
    // they disagree, so a cancel that followed the box would search the wrong lines: D01's QC1 in
    // place of QC3, or the reverse.
    const struct
    {
        bool approvedForAll, boxAtCancel, storedBeforeTheColumn;
        const char *settled; // the opening document whose line the approval took
        double leftOpen;     // its WJS after the approval
        const char *stored;  // DS after the approval
    } cases[] = {
        {true, false, false, "QC3", 65, "T"},
        {false, true, false, "QC1", 15, "F"},
        // Approved before DS was kept: the box is all there is to go by.
        {true, true, true, "QC3", 65, ""},
    };
    // Two receivables with the same number, told apart by department: without the department QC3
    // is taken, leaving 90 - 25 = 65; within D01 it is QC1, leaving 40 - 25 = 15.
    opening("QC1", 1, "H1", QStringLiteral("应收账款"), 40);
    opening("QC3", 1, "H1", QStringLiteral("应收账款"), 90, day(1, 1), QStringLiteral("D02"));
    balances(130, 0, 0, 0);
    int n = 0;
    for (const auto &c : cases) {
        const QString number = QStringLiteral("SK%1").arg(++n);
        SettlingDocument doc = newDocument(SettlingKind::Receipt, number);
        doc.header->ApplyUpdates();
        storedLine(QStringLiteral("SKD_MX"), number, 1, QStringLiteral("QCWLD-YS"), QStringLiteral("H1"), 25);
        const QString before = snapshot();

        ASSERT_TRUE(post(doc, AuditDirection::Audit, c.approvedForAll).done()) << n;
        // Checked before the cancel, so that the test knows which line was settled and the final
        // snapshot cannot match by accident.
        EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID=?"), {QLatin1String(c.settled)}), c.leftOpen) << n;
        if (c.storedBeforeTheColumn)
            main().execute(QStringLiteral("update SKD_ZB set DS=null where ID=?"), {number});
        EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select DS from SKD_ZB where ID=?"), {number})),
                  QLatin1String(c.stored))
            << n;

        // The box is passed as it stands now. DS, stored by the approval as T or F, has to
        // outweigh it; where DS is null the box is followed, and in that case it still says what
        // it said at approval.
        const Outcome cancel = post(doc, AuditDirection::Cancel, c.boxAtCancel);
        ASSERT_TRUE(cancel.done()) << n << ": " << cancel.text.toStdString();
        EXPECT_EQ(snapshot(), before) << n;
    }
}

// After every step of a seeded run of approvals and cancels the books agree with the items.
TEST_P(SettlementPostingTest, ASeededRunOfApprovalsAndCancelsKeepsTheBooksInStep)
{
    // `receivable` tells which of the two balances an item counts toward. The seed adds the
    // amounts by it and the check adds what is still open the same way.
    struct Item
    {
        QString kind, id;
        double due;
        bool receivable;
    };
    const QList<Item> items{{"RKD", "R1", 120, false}, {"RKD", "R2", 80.5, false}, {"ZCD", "Z1", 45, false},
                            {"SRD", "S1", 66.6, true},  {"SRD", "S2", 30, true},    {"XSD", "X1", 99.99, true}};
    double receivable = 0, payable = 0;
    for (const Item &i : items) {
        source(i.kind, i.id, day(3, 1), i.due, i.due);
        (i.receivable ? receivable : payable) += i.due;
    }
    opening("QC1", 1, "H1", QStringLiteral("应收账款"), 55.55);
    opening("QC1", 2, "H2", QStringLiteral("应付账款"), 70);
    balances(receivable + 55.55, payable + 70, 0, 0);

    // Amounts are compared as whole cents, since sums of values such as 66.6 and 99.99 are not
    // exact in a double. 66.6 + 30 + 99.99 is compared as 19659.
    const auto cents = [](double v) { return qRound64(v * 100); };
    // Holds after every step: an item's EJS and WJS add up to its amount, WJS stays between 0 and
    // that amount, the partner's two balances equal what is still open, and in each stored receipt
    // or payment the group totals, ZJE plus TJE and the lines give one sum.
    const auto check = [&](const QString &step) {
        SCOPED_TRACE(step.toStdString());
        double openReceivable = 0, openPayable = 0;
        for (const Item &i : items) {
            const double wjs = open(i.kind, i.id);
            const double ejs = value(QStringLiteral("select EJS from %1_ZB where ID=?").arg(i.kind), {i.id});
            EXPECT_EQ(cents(ejs + wjs), cents(i.due)) << qPrintable(i.id);
            EXPECT_TRUE(wjs >= 0 && cents(wjs) <= cents(i.due)) << qPrintable(i.id) << " " << wjs;
            (i.receivable ? openReceivable : openPayable) += wjs;
        }
        openReceivable += value(QStringLiteral("select WJS from QCWLD_MX where XH=1"));
        openPayable += value(QStringLiteral("select WJS from QCWLD_MX where XH=2"));
        EXPECT_EQ(cents(partnerFigure("YINSYE")), cents(openReceivable));
        EXPECT_EQ(cents(partnerFigure("YINFYE")), cents(openPayable));
        // Reads all stored documents, not just the approved ones: a cancelled receipt keeps its
        // lines and totals, and they must still agree.
        for (const char *kind : {"SKD", "FKD"})
            main().read(QStringLiteral("select Z.ID,Z.YSE+Z.YFE,Z.ZJE+Z.TJE,(select sum(XJS) from %1_MX M where M.ID=Z.ID) "
                                       "from %1_ZB Z")
                            .arg(QLatin1String(kind)),
                        QVariantList{}, [&](QSqlQuery &q) {
                            while (q.next()) {
                                EXPECT_EQ(cents(q.value(1).toDouble()), cents(q.value(3).toDouble())) << qPrintable(q.value(0).toString());
                                EXPECT_EQ(cents(q.value(2).toDouble()), cents(q.value(3).toDouble())) << qPrintable(q.value(0).toString());
                            }
                        });
    };

    // The fixed seed makes the run repeatable, and mt19937 yields the same numbers on every
    // platform. The values are reduced with % because the library's distributions may differ
    // between implementations. Adding or removing a draw changes the rest of the run.
    std::mt19937 random(2826);
    std::vector<SettlingDocument> approved;
    int made = 0;
    for (int step = 0; step < 30; ++step) {
        if (!approved.empty() && random() % 3 == 0) {
            // Any approved document may be picked, not just the latest, so cancels happen out of
            // order with later approvals on the same items still standing.
            const int pick = int(random() % approved.size());
            ASSERT_TRUE(post(approved[pick], AuditDirection::Cancel).done());
            approved.erase(approved.begin() + pick);
            check(QStringLiteral("cancel at %1").arg(step));
            continue;
        }
        const SettlingKind kind = random() % 2 ? SettlingKind::Receipt : SettlingKind::Payment;
        SettlingDocument doc = newDocument(kind, QStringLiteral("N%1").arg(++made));
        BuildOpenItems(main(), query(doc), *doc.lines);
        // Nothing is open for this kind. The header exists only as a cached update, so leaving
        // here stores nothing.
        if (doc.lines->IsEmpty())
            continue;
        doc.header->Edit();
        // From 0 to 149.99 in cents, so items are often settled in part and picked up again by a
        // later document.
        doc.header->FieldByName(QStringLiteral("ZJE")).SetAsFloat(double(random() % 15000) / 100);
        doc.header->Post();
        AutoAllocate(kind, *doc.header, *doc.lines);
        ASSERT_EQ(save(doc), QString());
        const Outcome out = post(doc, AuditDirection::Audit);
        ASSERT_TRUE(out.done()) << qPrintable(out.text);
        // Moved because the document owns its engine through a unique_ptr and cannot be copied.
        approved.push_back(std::move(doc));
        check(QStringLiteral("approval at %1").arg(step));
    }
    // Guards the test itself: a run that approved next to nothing would pass the checks without
    // having tried much.
    EXPECT_GT(approved.size(), 3u);
}

// Both receipts are saved while X1 still has its 100 open, so nothing stops them before the
// approval. There the row lock makes the second one see what the first has left: nothing in the
// 100/100 case, 40 for the 40 in the 60/40 case. Approving one receipt from two windows must
// settle it once.
TEST_P(SettlementPostingTest, TwoReceiptsOnOneItemFromTwoComputers)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    source("XSD", "X1", day(3, 1), 100, 100);
    balances(100, 0, 0, 0);
    struct Case
    {
        double first, second;
        bool sameReceipt; // one receipt approved from two windows
        QStringList outcomes;
    } cases[] = {
        {100, 100, false, {"done", QStringLiteral("单据[X1]的[未结算金额]已不足[本次收款]，请刷新后重新分配！")}},
        {60, 40, false, {"done", "done"}},
        {70, 0, true, {"done", documents::kStateChangedMessage}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The source is reset directly instead of cancelling the receipts, which stay approved;
        // new numbers in each case keep them out of the way.
        main().execute(QStringLiteral("update XSD_ZB set EJS=0,WJS=100"));
        balances(100, 0, 0, 0);
        // A braced list is evaluated left to right, so the second number already sees the raised
        // n: SA1 goes with SB1.
        QStringList numbers{QStringLiteral("SA%1").arg(++n), QStringLiteral("SB%1").arg(n)};
        saved(SettlingKind::Receipt, numbers[0], {c.first});
        if (c.sameReceipt)
            numbers[1] = numbers[0];
        else
            saved(SettlingKind::Receipt, numbers[1], {c.second});
        // Sized before the threads start. Each thread writes its own element and the results are
        // read after the joins, so no lock is needed.
        std::vector<Outcome> outcomes(2);
        std::barrier start(2);
        const db::ConnectionParams params = accountSet().params();
        std::vector<std::thread> offices;
        for (int i = 0; i < 2; ++i)
            offices.emplace_back([&, i] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                // Waits with the connection already open, so that the time taken to connect does
                // not keep the two approvals apart.
                start.arrive_and_wait();
                outcomes[i] = postOn(*own, SettlingKind::Receipt, numbers[i], AuditDirection::Audit);
            });
        for (std::thread &t : offices)
            t.join();
        QStringList texts;
        for (const Outcome &o : outcomes)
            texts << (o.done() ? QStringLiteral("done") : o.text);
        // Which thread wins is not fixed, so both lists are sorted and compared as sets of
        // results.
        texts.sort();
        QStringList expected = c.outcomes;
        expected.sort();
        EXPECT_EQ(texts, expected) << c.first;
        // The total cannot exceed the item: 100 + 100 counts as 100 because one was refused, 60 +
        // 40 is 100, and the receipt approved twice counts its 70 once, leaving 30 open.
        const double settled = c.sameReceipt ? c.first : std::min(100.0, c.first + c.second);
        EXPECT_DOUBLE_EQ(open("XSD", "X1"), 100 - settled) << c.first;
        EXPECT_DOUBLE_EQ(partnerFigure("YINSYE"), 100 - settled) << c.first;
    }
}

TEST_P(SettlementPostingTest, APaymentAgainstTheCancelOfItsAdvanceNeverBothLand)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    // Nothing fixes the order of the two threads here, so the race is run three times and either
    // winner is accepted. The tables are emptied in between because SK1 and FK1 are used again.
    for (int round = 1; round <= 3; ++round) {
        main().execute(QStringLiteral("delete from SKD_ZB"));
        main().execute(QStringLiteral("delete from FKD_ZB"));
        main().execute(QStringLiteral("delete from FKD_MX"));
        balances(0, 0, 100, 0);
        source("SKD", "SK1", day(3, 1), 100, 100);
        SettlingDocument payment = saved(SettlingKind::Payment, QStringLiteral("FK1"), {40});
        std::vector<Outcome> outcomes(2);
        std::barrier start(2);
        const db::ConnectionParams params = accountSet().params();
        std::vector<std::thread> offices;
        for (int i = 0; i < 2; ++i)
            offices.emplace_back([&, i] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                start.arrive_and_wait();
                outcomes[i] = i == 0 ? postOn(*own, SettlingKind::Payment, QStringLiteral("FK1"), AuditDirection::Audit)
                                     : postOn(*own, SettlingKind::Receipt, QStringLiteral("SK1"), AuditDirection::Cancel);
            });
        for (std::thread &t : offices)
            t.join();
        SCOPED_TRACE(round);
        // Exactly one may succeed. If both did, the payment would have refunded 40 of an advance
        // that no longer exists.
        ASSERT_NE(outcomes[0].done(), outcomes[1].done());
        if (outcomes[0].done()) {
            EXPECT_EQ(outcomes[1].text, kOtherSettlementsMessage);
            EXPECT_EQ(open("SKD", "SK1"), 60);
            EXPECT_EQ(balances(), QList<double>({0, 0, 60, 0, -60}));
        } else {
            EXPECT_EQ(outcomes[0].text, QStringLiteral("单据[SK1]已不存在或已取消审核，请刷新后重新分配！"));
            // The losing payment has taken nothing: the item still shows its 100 open, while the
            // cancel has removed the advance from the balance.
            EXPECT_EQ(open("SKD", "SK1"), 100);
            EXPECT_EQ(balances(), QList<double>({0, 0, 0, 0, 0}));
        }
    }
}

// A new write-off moves its number's counter in the transaction that stores it: once the number
// is free again it is not proposed a second time.
TEST_P(SettlementPostingTest, ANewWriteOffMovesItsNumbersCounterWithItsSave)
{
    const QString number = core::NewDocumentNumber(QStringLiteral("HXD"));
    SettlingDocument doc = newDocument(SettlingKind::WriteOff, number);
    // No grid was filled: a Button save stores a write-off without lines, which is enough to move
    // the counter.
    const Outcome saved = doc.engine->save(documents::SaveMode::Button);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_ZB where ID=?"), {number}), 1);
    // With the row gone, the table no longer shows the number as taken. Only the counter can keep
    // it from being proposed again.
    main().execute(QStringLiteral("delete from HXD_ZB where ID=?"), {number});
    EXPECT_NE(core::NewDocumentNumber(QStringLiteral("HXD")), number);
}

// The receipt and the payment are kinds of the document engine: stored, approved, cancelled and
// deleted through it as the window runs them, the number's counter moving with the save, the
// approval signed by the input's operator, and a failed approval leaving nothing behind.
TEST_P(SettlementPostingTest, AReceiptAndAPaymentLiveTheirWholeLifeOnTheDocumentEngine)
{
    const struct
    {
        SettlingKind kind;
        const char *source, *balance;
        bool opening; // an opening line of the kind's balance is settled too
    } cases[] = {
        {SettlingKind::Receipt, "XSD", "YINSYE", true},
        {SettlingKind::Payment, "RKD", "YINFYE", false},
    };
    RegisterReceiptKinds();
    for (const auto &c : cases) {
        const QString code = SettlingKindCode(c.kind);
        SCOPED_TRACE(code.toStdString());
        const QString sourceId = QLatin1String(c.source) + QStringLiteral("1");
        source(QLatin1String(c.source), sourceId, day(3, 1), 60, 60);
        if (c.opening)
            opening(QStringLiteral("QC1"), 1, QStringLiteral("H1"), QStringLiteral("应收账款"), 40);
        // The receipt settles 60 from its source and 40 from the opening line; the payment has its
        // source's 60 alone. The seeded balance, ZJE and JSJE are all expected to equal this
        // figure.
        const double due = c.opening ? 100 : 60;
        main().execute(QStringLiteral("update BM_WLDW set %1=?,WLYE=? where BM=?").arg(QLatin1String(c.balance)),
                       {due, 0, kPartner});
        auto balance = [&] { return partnerFigure(c.balance); };

        documents::DocumentEngine doc(*documents::FindDocumentKind(code), main(),
                                      std::make_unique<SettlingHooks>(c.kind, true));
        const QString number = core::NewDocumentNumber(code);
        // open() comes back false as no such document is stored yet, and create() then starts it
        // under that number.
        ASSERT_FALSE(doc.open(number));
        doc.create(number);
        db::Dataset &header = doc.header();
        // JBRBM is left out on purpose, so that the first save below has something to refuse.
        for (const auto &[column, text] : {std::pair{"DWBM", kPartner}, std::pair{"DWMC", QStringLiteral("客户一")},
                                           std::pair{"BMBM", kDepartment}, std::pair{"JSFSBM", QStringLiteral("01")},
                                           std::pair{"BJ", QStringLiteral("F")}})
            header.FieldByName(QLatin1String(column)).SetAsString(text);
        header.Post();
        OpenItemQuery q;
        q.kind = c.kind;
        q.number = number;
        q.partner = kPartner;
        q.department = kDepartment;
        q.windowStart = OpenItemWindowStart(main(), day(12, 21).date());
        BuildOpenItems(main(), q, doc.lines());
        // No ZJE was entered, and the allocation then covers all that is listed: the stored ZJE is
        // checked to be 60 + 40 = 100 for the receipt and 60 for the payment.
        AutoAllocate(c.kind, header, doc.lines());
        db::Dataset &row = doc.settlement();
        row.Append();
        row.FieldByName(QStringLiteral("XH")).SetAsInteger(1);
        row.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("01"));
        row.Post();

        // The window's places first; nothing is stored while one is missing.
        const Outcome refused = doc.save(documents::SaveMode::BeforeAudit);
        EXPECT_EQ(refused.status, Outcome::Status::Refused);
        EXPECT_EQ(refused.text, QStringLiteral("请先填写[经办人]！"));
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1_ZB where ID=?").arg(code), {number}), 0);
        header.Edit();
        header.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0001"));
        header.Post();
        // The same engine saves after its refusal with just the missing place filled in, so the
        // refused attempt must have left the lines and the settlement row intact.
        const Outcome saved = doc.save(documents::SaveMode::BeforeAudit);
        ASSERT_TRUE(saved.done()) << saved.text.toStdString();
        EXPECT_FALSE(doc.isNew());
        EXPECT_EQ(value(QStringLiteral("select ZJE from %1_ZB where ID=?").arg(code), {number}), due);
        EXPECT_EQ(value(QStringLiteral("select JSJE from %1_JS where ID=?").arg(code), {number}), due);
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1_MX where ID=?").arg(code), {number}),
                  c.opening ? 2 : 1);
        EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select ZY from %1_ZB where ID=?").arg(code), {number})),
                  c.kind == SettlingKind::Receipt ? QStringLiteral("收款[收款：客户一]")
                                                  : QStringLiteral("付款[付款：客户一]"));

        // An operator other than the one the fixture logs in, so SHR and SHRBM can be seen to come
        // from this input.
        documents::PostingInput input;
        input.operatorName = QStringLiteral("王五");
        input.operatorCode = QStringLiteral("0007");
        input.businessDate = day(12, 21).date();

        // A source no longer covering its line fails the approval whole.
        const QString table = QLatin1String(c.source) + QStringLiteral("_ZB");
        // The source now has 10 open against a line of 60. On the receipt the opening line could
        // have been settled on its own, and it is checked separately to still have its 40.
        main().execute(QStringLiteral("update %1 set WJS=10 where ID=?").arg(table), {sourceId});
        const QString before = snapshot();
        const Outcome failed = doc.post(AuditDirection::Audit, input);
        EXPECT_EQ(failed.status, Outcome::Status::Failed);
        EXPECT_TRUE(failed.text.contains(sourceId)) << failed.text.toStdString();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select SH from %1_ZB where ID=?").arg(code), {number})),
                  QStringLiteral("F"));
        EXPECT_EQ(balance(), due);
        if (c.opening) {
            EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID='QC1'")), 40);
        }
        main().execute(QStringLiteral("update %1 set WJS=60 where ID=?").arg(table), {sourceId});

        const Outcome audited = doc.post(AuditDirection::Audit, input);
        ASSERT_TRUE(audited.done()) << audited.text.toStdString();
        // Reads the stored header, not the engine's copy, so the checks show what reached the
        // database.
        auto stored = [&](const char *column) {
            return db::convert::toText(
                main().scalar(QStringLiteral("select %1 from %2_ZB where ID=?").arg(QLatin1String(column), code), {number}));
        };
        EXPECT_EQ(stored("SH"), QStringLiteral("T"));
        EXPECT_EQ(stored("SHR"), QStringLiteral("王五"));
        EXPECT_EQ(stored("SHRBM"), QStringLiteral("0007"));
        EXPECT_EQ(stored("DS"), QStringLiteral("F"));
        EXPECT_EQ(open(QLatin1String(c.source), sourceId), 0);
        if (c.opening) {
            EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID='QC1'")), 0);
        }
        EXPECT_EQ(balance(), 0);
        EXPECT_EQ(doc.checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));

        ASSERT_TRUE(doc.cancel(input).done());
        EXPECT_EQ(stored("SH"), QStringLiteral("F"));
        EXPECT_EQ(open(QLatin1String(c.source), sourceId), 60);
        if (c.opening) {
            EXPECT_EQ(value(QStringLiteral("select WJS from QCWLD_MX where ID='QC1'")), 40);
        }
        EXPECT_EQ(balance(), due);

        // Possible again after the cancel, while checkDelete() refused it on the approved
        // document. Header, lines and settlement rows must all go.
        ASSERT_TRUE(doc.remove().done());
        for (const char *part : {"ZB", "MX", "JS"})
            EXPECT_EQ(value(QStringLiteral("select count(*) from %1_%2 where ID=?").arg(code, QLatin1String(part)),
                            {number}),
                      0);
        // The counter moved with the save: the number is not proposed again once it is free.
        EXPECT_NE(core::NewDocumentNumber(code), number);
    }
}

// The write-off is a kind of the document engine too, its two grids saved with its header: the
// places refused first, an approval that does not balance refused whole, then approved, cancelled
// and deleted, each time asserting what is stored.
TEST_P(SettlementPostingTest, AWriteOffLivesItsWholeLifeOnTheDocumentEngine)
{
    source("XDD", "O1", day(3, 1), 300, 300);
    source("XSD", "X1", day(3, 2), 500, 500);
    balances(1000, 0, 1000, 0);
    // The balances of 1000 exceed the seeded items of 300 and 500; the difference is recorded here
    // so that CheckBooks can leave it out after the approval.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const QString number = core::NewDocumentNumber(QStringLiteral("HXD"));
    SettlingDocument doc = newDocument(SettlingKind::WriteOff, number, 0);
    doc.header->Edit();
    doc.header->FieldByName(QStringLiteral("DWMC")).SetAsString(QStringLiteral("客户一"));
    // newDocument fills JBRBM, so it is cleared to bring about the refusal.
    doc.header->FieldByName(QStringLiteral("JBRBM")).Clear();
    doc.header->Post();
    for (int grid : {1, 2}) {
        db::Dataset &lines = openGrid(doc, grid);
        BuildOpenItems(main(), query(doc, grid), lines);
        ASSERT_EQ(lines.RecordCount(), 1) << grid;
        // 200 against 150 leaves the write-off 50 out of balance. The save still stores it, and
        // the approval is what refuses it.
        allocate(lines, {grid == 1 ? 200.0 : 150.0});
    }
    auto count = [&](const char *table) {
        return value(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {doc.number});
    };

    auto stored = [&](const char *column) {
        return db::convert::toText(
            main().scalar(QStringLiteral("select %1 from HXD_ZB where ID=?").arg(QLatin1String(column)), {doc.number}));
    };

    const Outcome refused = doc.engine->save(documents::SaveMode::BeforeAudit);
    EXPECT_EQ(refused.status, Outcome::Status::Refused);
    EXPECT_EQ(refused.text, QStringLiteral("请先填写[经办人]！"));
    EXPECT_EQ(count("HXD_ZB"), 0);
    doc.header->Edit();
    doc.header->FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0001"));
    doc.header->Post();
    ASSERT_EQ(save(doc), QString());
    EXPECT_FALSE(doc.engine->isNew());
    EXPECT_EQ(count("HXD_ZB"), 1);
    EXPECT_EQ(value(QStringLiteral("select sum(XJS) from HXD_MX where ID=? and POS=1"), {doc.number}), 200);
    EXPECT_EQ(value(QStringLiteral("select sum(XJS) from HXD_MX where ID=? and POS=2"), {doc.number}), 150);
    EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select ZY from HXD_ZB where ID=?"), {doc.number})),
              QStringLiteral("核销[预收冲应收：客户一]"));

    documents::PostingInput input;
    input.operatorName = QStringLiteral("王五");
    input.operatorCode = QStringLiteral("0007");
    const QString before = snapshot();
    const Outcome unbalanced = PostSettlingDocument(main(), doc.kind, doc.number, AuditDirection::Audit, input);
    EXPECT_EQ(unbalanced.status, Outcome::Status::Refused);
    EXPECT_EQ(unbalanced.text, QStringLiteral("[本次核销金额]不平！"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stored("SH"), QStringLiteral("F"));
    EXPECT_EQ(open("XDD", "O1"), 300);

    // The stored write-off saved again with grid 2 balancing grid 1.
    db::Dataset &grid2 = WriteOffGrid(*doc.engine, 2);
    // The grid is still open on the engine after the first save, so its stored line is changed in
    // place; HXD_MX must still hold two lines afterwards and not three.
    allocate(grid2, {200});
    ASSERT_EQ(save(doc), QString());
    EXPECT_EQ(count("HXD_MX"), 2);
    // Approved by number on the connection and not through doc.engine, whose copy therefore keeps
    // showing the write-off unapproved. The checks on that outdated copy further down depend on
    // this.
    const Outcome audited = PostSettlingDocument(main(), doc.kind, doc.number, AuditDirection::Audit, input);
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_EQ(stored("SH"), QStringLiteral("T"));
    EXPECT_EQ(stored("SHR"), QStringLiteral("王五"));
    EXPECT_EQ(stored("SHRBM"), QStringLiteral("0007"));
    EXPECT_EQ(value(QStringLiteral("select ZJE from HXD_ZB where ID=?"), {doc.number}), 200);
    // 200 is taken from both sides: O1 goes from 300 to 100, X1 from 500 to 300, and the
    // receivable and the advance received from 1000 to 800, so WLYE stays 0.
    EXPECT_EQ(open("XDD", "O1"), 100);
    EXPECT_EQ(open("XSD", "X1"), 300);
    EXPECT_EQ(balances(), QList<double>({800, 0, 800, 0, 0}));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // The copy still open shows it unapproved: its save and its delete find the approval and
    // change nothing.
    EXPECT_EQ(doc.engine->save(documents::SaveMode::Button).status, Outcome::Status::StateChanged);
    EXPECT_EQ(doc.engine->remove().status, Outcome::Status::StateChanged);
    EXPECT_EQ(count("HXD_ZB"), 1);
    EXPECT_EQ(count("HXD_MX"), 2);
    ASSERT_TRUE(PostSettlingDocument(main(), doc.kind, doc.number, AuditDirection::Cancel, input).done());
    EXPECT_EQ(stored("SH"), QStringLiteral("F"));
    EXPECT_EQ(open("XDD", "O1"), 300);
    EXPECT_EQ(open("XSD", "X1"), 500);
    EXPECT_EQ(balances(), QList<double>({1000, 0, 1000, 0, 0}));

    // In spite of its name this engine holds the current state: it is opened after the cancel,
    // finds SH at F and may delete the document.
    auto stale = WriteOffEngine(main());
    ASSERT_TRUE(stale->open(doc.number));
    ASSERT_TRUE(stale->remove().done());
    EXPECT_EQ(count("HXD_ZB"), 0);
    EXPECT_EQ(count("HXD_MX"), 0);
    // The counter moved with the first save: the number is not proposed again once it is free.
    EXPECT_NE(core::NewDocumentNumber(QStringLiteral("HXD")), number);
}

// TEST_P only defines the tests; this gives them their engines. Tests that depend on row locks
// skip themselves when the engine is not PostgreSQL.
LUMORA_INSTANTIATE_ENGINES(SettlementPostingTest);

} // namespace
