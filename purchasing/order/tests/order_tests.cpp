/*
 * These tests drive the purchase order through its engine: they save, audit, cancel and delete it,
 * then check both the outcome the engine reports and the rows left in the tables. Every test but
 * the look-up one starts from an order made by savedOrder. document() works on an open copy while
 * main() reads and writes the tables directly, so a test that changes the order's row by SQL has
 * to open it again before the engine's copy shows the change.
 */
#include "purchasing/kinds.h"
#include "purchasing/order/order_hooks.h"
#include "sales/kinds.h"
#include "testing/books.h"
#include "testing/document_fixture.h"

#include <QSqlQuery>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;

namespace {

// The helpers keep the two views apart: saveWith edits and saves the open copy, while stored, rows
// and prepaidBalance ask the tables.
class OrderTest : public lumora::testing::DocumentTest
{
protected:
    const DocumentKind &order() { return PurchasingKind(kOrderKind); }

    // An order of 100 units at 10.00 (1000.00) with the prepayment, saved through its engine.
    QString savedOrder(double prepaid, const QVariantMap &extra = {})
    {
        QVariantMap header{{"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"}, {"YJS", prepaid}};
        // Inserting into a QVariantMap replaces the value of a key it already holds, so an entry
        // of extra wins over the default above.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            header.insert(it.key(), it.value());
        return savedDocument(order(), {{QStringLiteral("D1"), 100, 10}}, header);
    }

    QVariant stored(const QString &number, const char *column)
    {
        // A column name cannot be a bound parameter, so it goes into the text and only the number
        // is bound; the callers pass literals.
        return main().scalar(QStringLiteral("select %1 from DHD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }
    double prepaidBalance()
    {
        // The balance belongs to the supplier, not to one order, so it adds up the prepayments of
        // all its audited orders.
        return main().scalar(QStringLiteral("select YUFYE from BM_WLDW where BM='G01'")).toDouble();
    }
    int rows(const char *table, const QString &number)
    {
        return main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {number}).toInt();
    }
    Outcome saveWith(const char *column, const QVariant &value)
    {
        // A refused value stays in the open copy, so the next call still meets it until the column
        // is set again.
        document().header().FieldByName(QLatin1String(column)).SetValue(value);
        document().header().Post();
        return document().save(SaveMode::Button);
    }
};

TEST_P(OrderTest, TheSaveChecksItsPlacesThePrepaymentAndTheQuantities)
{
    const QString id = savedOrder(1000);
    // A prepayment of 1000 on a total of 1000 is just at the limit and is accepted.
    EXPECT_EQ(rows("DHD_JS", id), 1);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select JSJE from DHD_JS where ID=? and XH=1"), {id}).toDouble(), 1000);

    // One cent over the total is enough for the refusal, which also names the field at fault.
    Outcome o = saveWith("YJS", 1000.01);
    EXPECT_EQ(o.text, QStringLiteral("[预付]不能大于[总合计]！"));
    EXPECT_EQ(o.field, QStringLiteral("YJS"));
    EXPECT_TRUE(saveWith("YJS", 600).done());
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select JSJE from DHD_JS where ID=?"), {id}).toDouble(), 600)
        << "the settlement row follows the prepayment";

    // The places in their order: the buyer before the method.
    const struct
    {
        const char *column;
        const char *refusal;
    } places[] = {{"JSFSBM", "请先填写[结算方式]！"}, {"JBRBM", "请先填写[采购人]！"}};
    // The second round blanks the buyer while the method is still blank from the first, so its
    // refusal shows which of the two is asked for first.
    for (const auto &p : places) {
        o = saveWith(p.column, QString());
        EXPECT_EQ(o.text, QString::fromUtf8(p.refusal));
        EXPECT_EQ(o.field, QLatin1String(p.column));
    }

    // Both places are filled again, so that the quantity is the only thing left for the last save
    // to refuse.
    saveWith("JBRBM", QStringLiteral("0000"));
    saveWith("JSFSBM", QStringLiteral("1"));
    document().lines().First();
    document().lines().FieldByName(QStringLiteral("SL")).SetAsFloat(0);
    document().lines().Post();
    EXPECT_EQ(document().save(SaveMode::Button).text, QStringLiteral("当前行的[数量(必须大于零)]还没有填写呢！"));
}

TEST_P(OrderTest, TheAuditOpensThePrepaymentAndTheCancelTakesItBack)
{
    // Taken before anything is posted, as the baseline CheckBooks gets after the audit.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    // Without a prepayment the audit leaves WJS null, not 0, and the balance does not move.
    const QString none = savedOrder(0);
    ASSERT_TRUE(document().audit(PostingInput::fromSession()).done());
    EXPECT_TRUE(stored(none, "WJS").isNull());
    EXPECT_DOUBLE_EQ(prepaidBalance(), 0);

    const QString id = savedOrder(500);
    const Outcome audited = document().audit(PostingInput::fromSession());
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_DOUBLE_EQ(prepaidBalance(), 500);
    EXPECT_DOUBLE_EQ(stored(id, "WJS").toDouble(), 500);
    EXPECT_DOUBLE_EQ(document().header().FieldByName(QStringLiteral("WJS")).AsFloat(), 500) << "the open copy follows";
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    ASSERT_TRUE(document().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(prepaidBalance(), 0);
    // The cancel takes back the balance and SH but leaves WJS at 500, so WJS alone does not tell
    // whether an order is audited.
    EXPECT_DOUBLE_EQ(stored(id, "WJS").toDouble(), 500);
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
}

TEST_P(OrderTest, TheCancelIsRefusedInItsOrderAlsoOnTheStoredRow)
{
    const QString id = savedOrder(500);
    ASSERT_TRUE(document().audit(PostingInput::fromSession()).done());
    // The citing note is itself unaudited (SH "F") and still blocks the cancel.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "RK01"}, {"ID_DHD", id}, {"SH", "F"}});
    main().execute(QStringLiteral("update DHD_ZB set ZDSC='T' where ID=?"), {id});
    document().open(id);

    // Each refusal, from the first: settled part, the citing note, then the generated order.
    const QString refusals[] = {QStringLiteral("该单已有其它相关结算记录，不能取消审核！"),
                                QStringLiteral("该单已被采购入库单(RK01)引用，不能取消审核！"),
                                QStringLiteral("该单由采购入库单自动生成，不能取消审核！")};
    // All three obstacles stand at once here, and each step clears the one just reported. WJS 400
    // against a prepayment of 500 means 100 is already settled.
    main().execute(QStringLiteral("update DHD_ZB set WJS=400 where ID=?"), {id});
    document().open(id);
    EXPECT_EQ(document().cancel(PostingInput::fromSession()).text, refusals[0]);
    main().execute(QStringLiteral("update DHD_ZB set WJS=500 where ID=?"), {id});
    document().open(id);
    EXPECT_EQ(document().cancel(PostingInput::fromSession()).text, refusals[1]);
    // The order is not opened again: the citing notes are looked up in the tables at each cancel,
    // so the deletion counts at once.
    main().execute(QStringLiteral("delete from RKD_ZB where ID='RK01'"));
    EXPECT_EQ(document().cancel(PostingInput::fromSession()).text, refusals[2]);

    // A note written after the form's checks is seen inside the cancel's transaction.
    main().execute(QStringLiteral("update DHD_ZB set ZDSC=null where ID=?"), {id});
    document().open(id);
    // The check passes before RK02 exists, and post then runs without it, so the refusal can only
    // come from the posting itself. SH still "T" and a balance of 500 show that nothing was half
    // undone.
    ASSERT_TRUE(document().checkCancel(PostingInput::fromSession()).done());
    insert(QStringLiteral("RKD_ZB"), {{"ID", "RK02"}, {"ID_DHD", id}, {"SH", "F"}});
    const Outcome late = document().post(AuditDirection::Cancel, PostingInput::fromSession());
    EXPECT_EQ(late.status, Outcome::Status::Failed);
    EXPECT_EQ(late.text, QStringLiteral("该单已被采购入库单(RK02)引用，不能取消审核！"));
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(prepaidBalance(), 500);
}

TEST_P(OrderTest, TerminatingAnAuditedOrderKeepsItAudited)
{
    const QString id = savedOrder(0);
    ASSERT_TRUE(document().audit(PostingInput::fromSession()).done());
    // The engine must accept a save of an audited order when ZZ is set, and must not reset SH
    // while doing so.
    const Outcome saved = saveWith("ZZ", QStringLiteral("T"));
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    EXPECT_EQ(stored(id, "ZZ").toString(), QStringLiteral("T"));
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
}

TEST_P(OrderTest, DeleteRemovesHeaderLinesAndSettlementRow)
{
    const QString id = savedOrder(100);
    // Makes sure the settlement row exists first; otherwise the count of 0 below would prove
    // nothing.
    ASSERT_EQ(rows("DHD_JS", id), 1);
    ASSERT_TRUE(document().remove().done());
    for (const char *table : {"DHD_ZB", "DHD_MX", "DHD_JS"})
        EXPECT_EQ(rows(table, id), 0) << table;
}

TEST_P(OrderTest, UnderStrictGspFlowOnlyTheReviewAudits)
{
    // The look-ups below dereference their result at once, so both registrations have to come
    // first.
    RegisterPurchasingKinds();
    sales::RegisterSalesKinds();
    for (const char *kind : {"DHD", "THD", "XDD", "XSD", "XTD"})
        EXPECT_TRUE(FindDocumentKind(QLatin1String(kind))->auditOnlyInReview) << kind;
    EXPECT_FALSE(FindDocumentKind(QStringLiteral("RKD"))->auditOnlyInReview);

    const QString id = savedOrder(0);
    core::Settings().StrictGspFlow = true;
    EXPECT_EQ(document().audit(PostingInput::fromSession()).text, QStringLiteral("根据GSP要求，该单据只能在审批中心审核！"));
    // Calling post directly skips the form's checks, so this shows that the posting step keeps the
    // rule as well.
    EXPECT_EQ(document().post(AuditDirection::Audit, PostingInput::fromSession()).status, Outcome::Status::Refused);
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    document().setReviewMode(true);
    ASSERT_TRUE(document().audit(PostingInput::fromSession()).done());
    document().setReviewMode(false);
    EXPECT_TRUE(document().cancel(PostingInput::fromSession()).done()) << "cancels stay allowed";
}

TEST_P(OrderTest, TwoAuditsOfOneOrderMoveThePrepaymentOnce)
{
    const QString id = savedOrder(300);
    // The connection is declared before the engine that uses it, so it is destroyed after it.
    std::unique_ptr<db::Connection> other = db::Connection::open(accountSet().params());
    DocumentEngine second(order(), *other);
    // The second engine opens the order before the first audits it, so its copy goes on saying
    // unaudited.
    ASSERT_TRUE(second.open(id));
    ASSERT_TRUE(document().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(second.audit(PostingInput::fromSession()).status, Outcome::Status::StateChanged);
    // Neither the full audit nor the bare posting may go by the stale copy; a second posting would
    // bring the balance to 600.
    EXPECT_EQ(second.post(AuditDirection::Audit, PostingInput::fromSession()).status, Outcome::Status::StateChanged);
    EXPECT_DOUBLE_EQ(prepaidBalance(), 300);
}

TEST_P(OrderTest, AFailingSupplierWriteLeavesOrderAndBalanceAsTheyWere)
{
    const QString id = savedOrder(300);
    // Makes the write to the supplier's row fail, so that the audit breaks off and whatever it
    // wrote to the order has to be rolled back.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("G01"));
    EXPECT_EQ(document().audit(PostingInput::fromSession()).status, Outcome::Status::Failed);
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_TRUE(stored(id, "WJS").isNull());
    EXPECT_DOUBLE_EQ(prepaidBalance(), 0);
    EXPECT_FALSE(document().audited());
}

TEST_P(OrderTest, TheLookUpShowsTheOwningDepartmentsStockAndMayKeepToTheSupplier)
{
    // D1 is the beginning of D12, and the JP of one lies inside that of the other, so exact and
    // partial matches give different results.
    ensureDrug(QStringLiteral("D1"));
    ensureDrug(QStringLiteral("D12"));
    main().execute(QStringLiteral("update BM_YP set GHSBM='G01',JP='ABC' where BM='D1'"));
    main().execute(QStringLiteral("update BM_YP set JP='XABCX' where BM='D12'"));
    // Department 01 holds 4 + 3 = 7 of D1 in two batches; the 50 of department 02 must not be
    // counted.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "D1"}, {"SCPH", "A"}, {"KYSL", 4}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "D1"}, {"SCPH", "B"}, {"KYSL", 3}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "02"}, {"CKBM", "0201"}, {"YPBM", "D1"}, {"SCPH", "A"}, {"KYSL", 50}});
    // A typed text matches inside JP whatever its case, and a drug without stock is listed with 0.
    // A chosen code matches only itself, so "D1" leaves out D12. The percent sign in "D1%" is
    // taken literally and finds nothing.
    const struct
    {
        const char *text;
        bool chosen, bySupplier;
        QStringList found;
    } cases[] = {
        {"abc", false, false, {"D1:7", "D12:0"}},
        {"abc", false, true, {"D1:7"}},
        {"D1", true, false, {"D1:7"}},
        {"D1%", false, false, {}},
    };
    for (const auto &c : cases) {
        const core::SqlCondition q = OrderDrugLookup(main().dialect(), QLatin1String(c.text), c.chosen,
                                                     QStringLiteral("01"), c.bySupplier, QStringLiteral("G01"));
        QSqlQuery rows = main().query(q.sql, q.params);
        QStringList found;
        while (rows.next())
            found << rows.value(QStringLiteral("BM")).toString() + QLatin1Char(':') +
                         QString::number(rows.value(QStringLiteral("SL")).toDouble());
        // The lists are compared in sequence, so the order of the rows counts too.
        EXPECT_EQ(found, c.found) << c.text << c.bySupplier;
    }
}

// TEST_P only defines the tests; they run with the parameters given here.
LUMORA_INSTANTIATE_ENGINES(OrderTest);

} // namespace
