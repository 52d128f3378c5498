/*
 * Checks the queries behind the shift lists without any window: documents by scope and operator,
 * stored handovers with their lines, and net figures per drug. Tests store documents through the
 * fixture, run a query and compare the numbers or sums. Confirming a handover midway shows what
 * leaves the shift and what remains in today's list.
 */
#include "retail/shift/shift_lists.h"
#include "retail/shift/tests/shift_fixture.h"

#include "platform/db/dataset.h"

using namespace lumora;
using namespace lumora::retail;

namespace {

// Adds a helper that stores a document together with its drug line, and one that collects the ID
// column of a query.
class ShiftListsTest : public lumora::retail::testing::ShiftTest
{
protected:
    // A document of today (the database's day) with one drug line.
    void documentWithLine(int kind, const QString &id, const char *code, const char *drug, double sl, double je,
                          double cost)
    {
        document(kind, id, code, {{"C0", 0, je}}, je, je);
        // The Today scope compares with the database's day, so the date comes from its clock and
        // not from the test process.
        main().execute(QStringLiteral("update %1 set RQ=%2 where ID=?")
                           .arg(kind == ShiftSales ? QStringLiteral("XSD_ZB") : QStringLiteral("XTD_ZB"),
                                main().dialect().now()),
                       {id});
        insert(kind == ShiftSales ? QStringLiteral("XSD_MX") : QStringLiteral("XTD_MX"),
               {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", drug}, {"SL", sl}, {"JE", je}, {"XSCB", cost}, {"XSML", je - cost}});
    }

    // Expects an open dataset, and leaves it positioned at the end.
    QStringList ids(db::Dataset &d)
    {
        QStringList out;
        for (d.First(); !d.Eof(); d.Next())
            out << d.FieldByName(QStringLiteral("ID")).AsString();
        return out;
    }
};

TEST_P(ShiftListsTest, AfterAHandoverTheShiftIsEmptyWhileTodayStillListsAndOthersNeverShow)
{
    documentWithLine(ShiftSales, "S1", "0001", "Y1", 2, 12, 2);
    documentWithLine(ShiftSales, "S2", "0002", "Y1", 1, 6, 1); // same name, other code
    documentWithLine(ShiftReturns, "R1", "0001", "Y1", 1, 6, 1);
    // One dataset serves all the document queries below; each call replaces the rows of the one
    // before.
    db::Dataset list(&main());
    OpenShiftDocuments(list, ShiftSales, ShiftScope::NotHandedOver, false);
    EXPECT_EQ(ids(list), QStringList{"S1"});

    const ShiftHandover h = OpenShiftHandover(main());
    ASSERT_TRUE(ConfirmShiftHandover(main(), h, to("0003", "3333")).done);
    OpenShiftDocuments(list, ShiftSales, ShiftScope::NotHandedOver, false);
    EXPECT_TRUE(ids(list).isEmpty());
    // Today ignores the handover: S1 is now handed over and lists again, while S2 stays out by its
    // operator code.
    OpenShiftDocuments(list, ShiftSales, ShiftScope::Today, false);
    EXPECT_EQ(ids(list), QStringList{"S1"});
    OpenShiftDocuments(list, ShiftReturns, ShiftScope::Today, false);
    EXPECT_EQ(ids(list), QStringList{"R1"});

    // The handover list within the operator's departments, and its lines.
    core::Session().DeptRights = QStringLiteral("'01'");
    db::Dataset handovers(&main());
    // Both bounds are the same day, so the period has to include its last day.
    OpenHandoverList(handovers, QDate(2026, 12, 21), QDate(2026, 12, 21), QStringLiteral("%"));
    EXPECT_EQ(ids(handovers), QStringList{h.number});
    OpenHandoverList(handovers, QDate(2026, 12, 21), QDate(2026, 12, 21), QStringLiteral("02"));
    EXPECT_TRUE(ids(handovers).isEmpty());
    // "%" does not reach beyond the rights: with department 02 alone the handover of 01
    // disappears.
    core::Session().DeptRights = QStringLiteral("'02'");
    OpenHandoverList(handovers, QDate(2026, 12, 21), QDate(2026, 12, 21), QStringLiteral("%"));
    EXPECT_TRUE(ids(handovers).isEmpty());
    db::Dataset lines(&main());
    OpenHandoverLines(lines, h.number);
    // S1 and R1 were both settled by C0, so sale and refund share a single line.
    EXPECT_EQ(lines.RecordCount(), 1);
}

TEST_P(ShiftListsTest, OwingOnlyKeepsUnsettledDocuments)
{
    // S1 totals 10 with 5 paid and 5 owed; S2 is paid in full and must drop out.
    document(ShiftSales, "S1", "0001", {{"C0", 0, 5}}, 10, 5, 5);
    document(ShiftSales, "S2", "0001", {{"C0", 0, 10}}, 10, 10, 0);
    db::Dataset list(&main());
    OpenShiftDocuments(list, ShiftSales, ShiftScope::NotHandedOver, true);
    EXPECT_EQ(ids(list), QStringList{"S1"});
}

TEST_P(ShiftListsTest, DrugsNetReturnsAndAReturnOnlyDrugHasNegativeFiguresAndNoMarginRate)
{
    insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "维生素C片"}, {"QY_FLAG", "T"}});
    documentWithLine(ShiftSales, "S1", "0001", "Y1", 4, 24, 4);
    documentWithLine(ShiftReturns, "R1", "0001", "Y1", 1, 6, 1);
    documentWithLine(ShiftReturns, "R2", "0001", "Y2", 2, 8, 3);
    documentWithLine(ShiftSales, "S9", "0002", "Y2", 9, 90, 9); // another operator's
    const QList<ShiftDrugRow> rows = ShiftDrugs(main(), ShiftScope::NotHandedOver, QStringLiteral("%"));
    // Stops the test here if a row is missing, since the next line indexes all three.
    ASSERT_EQ(rows.size(), 3);
    const ShiftDrugRow &y1 = rows[0], &y2 = rows[1], &total = rows[2];
    EXPECT_EQ(y1.ypbm, QStringLiteral("Y1"));
    // Sales less returns: 4 - 1 pieces, 24 - 6 in money, 4 - 1 in cost. The margin is 20 - 5 = 15,
    // and 15 / 18 gives the rate of 83.33.
    EXPECT_DOUBLE_EQ(y1.sxsl(), 3);
    EXPECT_DOUBLE_EQ(y1.sxje(), 18);
    EXPECT_DOUBLE_EQ(y1.xscb, 3);
    EXPECT_DOUBLE_EQ(y1.xsml, 15);
    EXPECT_DOUBLE_EQ(y1.marginRate(), 83.33);
    EXPECT_DOUBLE_EQ(y1.kcsl, 10); // the fixture's batch, in the operator's department
    EXPECT_EQ(y2.ypbm, QStringLiteral("Y2"));
    // Zero also shows that the nine pieces of S9, sold under code 0002, were not counted.
    EXPECT_DOUBLE_EQ(y2.xssl, 0);
    EXPECT_DOUBLE_EQ(y2.sxsl(), -2);
    EXPECT_DOUBLE_EQ(y2.sxje(), -8);
    EXPECT_FALSE(y2.hasMarginRate());
    EXPECT_EQ(total.ypmc, QStringLiteral("合  计"));
    // 18 from Y1 less 8 for Y2. The margin loses the 5 that the return of Y2 gives up, 8 - 3.
    EXPECT_DOUBLE_EQ(total.sxje(), 10);
    EXPECT_DOUBLE_EQ(total.xsml, 15 - 5);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ShiftListsTest);
