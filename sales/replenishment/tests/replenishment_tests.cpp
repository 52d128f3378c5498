/*
 * Checks the replenishment slip and the two calculations that suggest its lines. Slip tests build
 * a document through one helper, then save, audit, cancel or remove it and read the stored rows
 * back with SQL. Calculation tests seed stock, orders, reservations and sales, call the function
 * and compare a compact text form of the result, so a wrong value, a missing line and a wrong
 * order all show up as a text difference.
 */
#include "sales/replenishment/tests/replenishment_fixture.h"

#include "core/session/rights.h"
#include "testing/document_fixture.h"

using namespace lumora;
using namespace lumora::sales;
using documents::Outcome;
using documents::PostingInput;
using documents::SaveMode;

namespace {

// Adds helpers but no fields. The slip under test is the fixture's bhd(), one at a time, so a test
// that builds several closes each before the next.
class ReplenishmentRulesTest : public sales::testing::ReplenishmentTest
{
protected:
    // A new slip of department `dept` and handler `person` with lines (drug, quantity).
    QString newSlip(const QString &dept, const QString &person, const QList<QPair<QString, double>> &slipLines)
    {
        // The same number opens and creates the slip and is returned, so tests can use it as the
        // ID in their queries.
        const QString number = core::NewDocumentNumber(QStringLiteral("BHD"));
        bhd().open(number);
        bhd().create(number);
        bhd().header().FieldByName(QStringLiteral("BMBM")).SetAsString(dept);
        bhd().header().FieldByName(QStringLiteral("JBRBM")).SetAsString(person);
        // The header is posted before the first line is appended. Nothing here saves the slip, so
        // the caller decides whether to save, audit or abandon it.
        bhd().header().Post();
        for (const auto &[code, quantity] : slipLines) {
            bhd().lines().Append();
            bhd().numberNewLine(100);
            bhd().lines().FieldByName(QStringLiteral("YPBM")).SetAsString(code);
            bhd().lines().FieldByName(QStringLiteral("SL")).SetAsFloat(quantity);
            // The price is fixed at 8 and the amount follows from it: a line of 12 carries 96, the
            // total the save test looks for.
            bhd().lines().FieldByName(QStringLiteral("DJ")).SetAsFloat(8);
            bhd().lines().FieldByName(QStringLiteral("JE")).SetAsFloat(8 * quantity);
            bhd().lines().Post();
        }
        return number;
    }

    // Renders each proposal as drug:minimum/maximum/stock=quantity. "G3:10/30/9=21" means limits
    // 10 and 30, 9 in stock and 21 proposed. Proposals keep the order in which they were returned.
    QString proposed(const ReplenishmentInputs &in)
    {
        QStringList out;
        for (const ReplenishmentProposal &p : ProposeReplenishment(main(), in))
            out << QStringLiteral("%1:%2/%3/%4=%5")
                       .arg(p.YPBM)
                       .arg(p.MINSL)
                       .arg(p.MAXSL)
                       .arg(p.KCSL)
                       .arg(p.BHSL);
        return out.join(QLatin1Char(' '));
    }
};

// ---- the order's shortfall -------------------------------------------------------------------------

TEST_P(ReplenishmentRulesTest, AnOrdersLinesAskForWhatTheStockLacksAfterEveryReservation)
{
    for (const char *code : {"A", "B", "C", "D"})
        drug(QLatin1String(code));
    stock(QStringLiteral("01"), QStringLiteral("A"), 10);
    stock(QStringLiteral("01"), QStringLiteral("C"), 3);
    stock(QStringLiteral("01"), QStringLiteral("D"), 10);
    // Another department's stock does not cover the order.
    stock(QStringLiteral("02"), QStringLiteral("B"), 50);
    // With 10 of A in stock the 4 ordered are covered, and the line still comes back with quantity
    // 0. B has nothing in department 01 and asks for all 8; C asks for 8 - 3 = 5.
    order(QStringLiteral("O1"), QStringLiteral("01"), {{QStringLiteral("A"), 4}, {QStringLiteral("B"), 8}, {QStringLiteral("C"), 8}});
    // Together the two orders want 6 + 7 = 13 of D against a stock of 10. Each is expected to ask
    // for the whole shortage of 3, not a share of it. The third value is the line's price, which
    // must come back as 9.5.
    order(QStringLiteral("O2"), QStringLiteral("01"), {{QStringLiteral("D"), 6, 9.5}});
    order(QStringLiteral("O3"), QStringLiteral("01"), {{QStringLiteral("D"), 7}});
    const struct
    {
        const char *order;
        QStringList expected; // drug:quantity:price
    } cases[] = {
        {"O1", {"A:0:8", "B:8:8", "C:5:8"}}, // covered, no stock at all, stock 3 of 8
        {"O2", {"D:3:9.5"}},                 // stock 10, A 6 and B 7 reserved: 3 each
        {"O3", {"D:3:8"}},
    };
    for (const auto &c : cases) {
        QStringList got;
        for (const ReplenishmentLine &l : OrderReplenishmentLines(main(), QLatin1String(c.order), QStringLiteral("01")))
            got << QStringLiteral("%1:%2:%3").arg(l.YPBM).arg(l.quantity).arg(l.DJ);
        EXPECT_EQ(got, c.expected) << c.order;
    }
}

// ---- save, audit, cancel and delete ------------------------------------------------------------------

TEST_P(ReplenishmentRulesTest, TheSaveNeedsDepartmentHandlerAndAQuantityOnEveryLine)
{
    drug(QStringLiteral("A"));
    const struct
    {
        const char *dept, *person;
        double quantity;
        // Each case spoils one value and leaves the others valid, so the refusal text shows which
        // check answered. Zero and a negative quantity must give the same message.
        const char *refusal;
    } cases[] = {
        {"", "0000", 2, "请先填写[部门]！"},
        {"01", "", 2, "请先填写[经办人]！"},
        {"01", "0000", 0, "当前行的[数量(必须大于零)]还没有填写呢！"},
        {"01", "0000", -1, "当前行的[数量(必须大于零)]还没有填写呢！"},
    };
    for (const auto &c : cases) {
        newSlip(QLatin1String(c.dept), QLatin1String(c.person), {{QStringLiteral("A"), c.quantity}});
        const Outcome saved = bhd().save(SaveMode::Button);
        EXPECT_EQ(saved.text, QString::fromUtf8(c.refusal));
        // Drops the refused slip so that the next case can open a fresh one.
        bhd().close();
    }
    // No slip was saved before this point, so a count of zero proves that none of the four
    // refusals left a header row behind.
    EXPECT_EQ(number(QStringLiteral("select count(*) from BHD_ZB")), 0);
    const QString id = newSlip(QStringLiteral("01"), QStringLiteral("0000"), {{QStringLiteral("A"), 12}});
    ASSERT_TRUE(bhd().save(SaveMode::Button).done());
    // newSlip fills only the line's figures. The header totals read here, 12 and 12 * 8 = 96, must
    // therefore have been worked out on the way to the database.
    EXPECT_EQ(number(QStringLiteral("select ZSL from BHD_ZB where ID=?"), {id}), 12);
    EXPECT_EQ(number(QStringLiteral("select ZJE from BHD_ZB where ID=?"), {id}), 96);
}

TEST_P(ReplenishmentRulesTest, AuditAndCancelFlipTheStateOnlyAndAnAuditedSlipIsNotDeleted)
{
    drug(QStringLiteral("A"));
    const QString id = newSlip(QStringLiteral("01"), QStringLiteral("0000"), {{QStringLiteral("A"), 5}});
    // The slip has not been saved yet. Reading SH as T from the table below shows that the audit
    // stores the document as well as flipping its state.
    ASSERT_TRUE(bhd().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(text(QStringLiteral("select SH from BHD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SHR from BHD_ZB where ID=?"), {id}), QStringLiteral("管理员"));
    EXPECT_EQ(bhd().checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));
    // Nothing else is looked at: a slip others may have used is cancelled all the same.
    ASSERT_TRUE(bhd().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(text(QStringLiteral("select SH from BHD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from KC_KCDTB")), 1) << "no stock moves";
    // Removal comes after the cancel because an audited slip is refused. The count that follows
    // checks that the lines went with the header.
    ASSERT_TRUE(bhd().remove().done());
    EXPECT_EQ(number(QStringLiteral("select count(*) from BHD_MX where ID=?"), {id}), 0);
}

TEST_P(ReplenishmentRulesTest, AnAuditTheDatabaseRefusesLeavesTheSlipAsItWas)
{
    drug(QStringLiteral("A"));
    const QString id = newSlip(QStringLiteral("01"), QStringLiteral("0000"), {{QStringLiteral("A"), 5}});
    // Saving first gives the database a row with a known state to fall back to when the audit's
    // update is refused.
    ASSERT_TRUE(bhd().save(SaveMode::Button).done());
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BHD_ZB"), QStringLiteral("SH"), QStringLiteral("T"));
    // After the refusal the outcome, the form's own state and the stored row must agree that the
    // slip is not audited, and no transaction may stay open.
    const Outcome audited = bhd().post(documents::AuditDirection::Audit, PostingInput::fromSession());
    EXPECT_EQ(audited.status, Outcome::Status::Failed);
    EXPECT_FALSE(bhd().audited());
    EXPECT_EQ(text(QStringLiteral("select SH from BHD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_FALSE(main().inTransaction());
}

// ---- the generator ---------------------------------------------------------------------------------

TEST_P(ReplenishmentRulesTest, TheGeneratorProposesSoldDrugsBelowTheirMinimumUpToTheirMaximum)
{
    // Both times sit on a boundary: the last second of the period's last day, and the last second
    // before its first day.
    const QDateTime inPeriod(QDate(2026, 12, 10), QTime(23, 59, 59)), before(QDate(2026, 11, 30), QTime(23, 59, 59));
    // G1 is sold, has no stock and has department limits of 5 and 20, yet no expected text lists
    // it: with the drug's own limits at 0 it is not proposed.
    drug(QStringLiteral("G1"), 8, 0, 0); // no ceiling of its own
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "G1"}, {"MIN_KC", 5}, {"MAX_KC", 20}});
    drug(QStringLiteral("G2"), 8, 10, 30);
    stock(QStringLiteral("01"), QStringLiteral("G2"), 10); // exactly at the minimum
    drug(QStringLiteral("G3"), 8, 10, 30);
    stock(QStringLiteral("01"), QStringLiteral("G3"), 4);
    // The two batches add up to 4 + 5 = 9, below the minimum of 10, so 30 - 9 = 21 is proposed.
    // Were the reservation of 6 taken off, the stock would read 3 and the proposal 27.
    stock(QStringLiteral("01"), QStringLiteral("G3"), 5, QStringLiteral("B2"));
    reservation(QStringLiteral("01"), QStringLiteral("O9"), QStringLiteral("G3"), 6); // physical stock counts
    drug(QStringLiteral("G4"), 7.5, 10, 30); // no stock row at all
    drug(QStringLiteral("G5"), 8, 10, 30);   // sold before the period only
    drug(QStringLiteral("G6"), 8, 10, 30);   // sold on an unaudited slip only
    drug(QStringLiteral("G7"), 8, 10, 30);   // the department's own limits say enough
    // For department 01 the limits 2 and 8 apply and its stock of 5 is enough. For all departments
    // the drug's own 10 and 30 apply to 5 + 4 = 9, which gives 21.
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "G7"}, {"MIN_KC", 2}, {"MAX_KC", 8}});
    stock(QStringLiteral("01"), QStringLiteral("G7"), 5);
    stock(QStringLiteral("02"), QStringLiteral("G7"), 4);
    drug(QStringLiteral("G8"), 8, 10, 30, QStringLiteral("02")); // sold in store 02 only, another category
    drug(QStringLiteral("G9"), 8, 10, 30);                        // a return's line does not count
    drug(QStringLiteral("GA"), 8, 10, 30);                        // sold at the period's first second
    for (const char *code : {"G1", "G2", "G3", "G4", "G7"})
        sale(QStringLiteral("S") + QLatin1String(code), QStringLiteral("01"), QLatin1String(code), 1, inPeriod);
    sale(QStringLiteral("S5"), QStringLiteral("01"), QStringLiteral("G5"), 1, before);
    sale(QStringLiteral("S6"), QStringLiteral("01"), QStringLiteral("G6"), 1, inPeriod, false);
    sale(QStringLiteral("S8"), QStringLiteral("02"), QStringLiteral("G8"), 1, inPeriod);
    sale(QStringLiteral("S9"), QStringLiteral("01"), QStringLiteral("G9"), -1, inPeriod);
    sale(QStringLiteral("SA"), QStringLiteral("01"), QStringLiteral("GA"), 2, QDateTime(QDate(2026, 12, 1), QTime(0, 0)));

    ReplenishmentInputs in;
    in.from = QDate(2026, 12, 1);
    in.to = QDate(2026, 12, 10); // to its last second
    in.department = QStringLiteral("01");
    EXPECT_EQ(proposed(in), QStringLiteral("G3:10/30/9=21 G4:10/30/0=30 GA:10/30/0=30"));
    // Every department: the drugs' own limits, all stock, the sales of every department.
    in.department = QStringLiteral("%");
    // G8 comes after GA although its code sorts lower, so the expected order also puts the drug of
    // category 02 last.
    EXPECT_EQ(proposed(in), QStringLiteral("G3:10/30/9=21 G4:10/30/0=30 G7:10/30/9=21 GA:10/30/0=30 G8:10/30/0=30"));
    // Only the operator's departments' sales.
    core::Session().LoginName = QStringLiteral("clerk");
    // The session's rights are set before the condition is built from them. The scope narrows the
    // sales but not the stock: G8, sold only in department 02, drops out, while G7 still shows 9
    // from both stores.
    core::Session().DeptRights = core::JoinRightsKeys({QStringLiteral("01")});
    in.operatorScope = core::DataScopeCondition(QStringLiteral("Z.BMBM"));
    EXPECT_EQ(proposed(in), QStringLiteral("G3:10/30/9=21 G4:10/30/0=30 G7:10/30/9=21 GA:10/30/0=30"));
    // The scope is lifted so that the category filter is tested alone, still across all
    // departments.
    in.operatorScope = {};
    in.category = QStringLiteral("02");
    EXPECT_EQ(proposed(in), QStringLiteral("G8:10/30/0=30"));
    in.category = QStringLiteral("%");
    // The shorter period ends before the sales of 10 December and starts after the one at midnight
    // on 1 December, so nothing sold remains to propose.
    in.from = QDate(2026, 12, 2);
    in.to = QDate(2026, 12, 9);
    EXPECT_EQ(proposed(in), QString());
}

LUMORA_INSTANTIATE_ENGINES(ReplenishmentRulesTest);

} // namespace
