/*
 * Runs purchase returns against a database, first through the document engine and then through the
 * form. ReturnTest seeds stock by SQL, builds a return on the engine's header and line datasets,
 * saves it, audits or cancels it, and compares stock, supplier balances and the stored header with
 * numbers worked out by hand. Two of its cases post from two threads to prove the locking of a
 * stock row. ReturnFormTest adds dated batches and calls the form's handlers directly, while a
 * scripted responder answers messages and dialogs. The engine keeps a saved return open, so a test
 * can audit right after saving.
 */
#include "purchasing/return/purchase_return.h"
#include "purchasing/return/return_hooks.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include "platform/db/connection.h"
#include "forms/lists/settlement_history.h"
#include "platform/ui/data_grid.h"
#include "testing/books.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>

#include <barrier>
#include <thread>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::purchasing::testing::StockRow;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// One line for saveReturn, filled by position, so the field order matters to the braces in the
// tests. The defaults suit a line of cost kind "M", which saves without a batch; kind "A" needs
// one and kind "N" needs no warehouse either.
struct ReturnLine
{
    QString drug;
    double quantity = 0;
    double price = 0;
    QString batch = {};
    QString cb = QStringLiteral("M");
    QString warehouse = QStringLiteral("0101");
};

// Returns to the fixture's supplier G01 out of department 01's stock, built on the engine's
// datasets as the form holds them.
class ReturnTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp returns here instead of ending the test, so it
        // has to be checked before main() is used. On that path m_return stays null.
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Two price decimals are what make an average such as 26 / 6 come out as 4.33 in the audit
        // test.
        core::Settings().PriceDecimals = 2;
        m_return = std::make_unique<DocumentEngine>(PurchasingKind(kReturnKind), main());
    }

    void TearDown() override
    {
        // The engine was built on main(), so it goes before the base fixture takes its own state
        // down.
        m_return.reset();
        ReceivingTest::TearDown();
    }

    void putStock(const QString &drug, const QString &batch, double quantity, double value,
                  const QVariant &expires = QVariant())
    {
        // Writes the row directly, with no document behind it. On-hand and available quantity
        // start equal, and the average cost is value / quantity, such as 24 / 8 = 3; a quantity of
        // 0 gets cost 0 instead of a division by zero. A null batch is stored as an empty string,
        // because a null QString would be bound as SQL NULL.
        insert(QStringLiteral("KC_KCDTB"),
               {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", drug},
                {"SCPH", batch.isNull() ? QString::fromLatin1("") : batch},
                {"YXQZ", expires}, {"KCSL", quantity}, {"KYSL", quantity}, {"KCJE", value},
                {"CBJJ", quantity > 0 ? value / quantity : 0}, {"YDSL", 0}, {"JCSL", 0}, {"JRSL", 0}});
    }

    QString saveReturn(const QList<ReturnLine> &rows, double receivedNow = 0)
    {
        // Follows the form's order: open and create the number, post the header, then append,
        // number and post the lines one by one, and save last. The return stays loaded in m_return
        // afterwards, which is why callers can audit without opening it again.
        DocumentEngine &doc = *m_return;
        const QString number = core::NewDocumentNumber(kReturnKind);
        doc.open(number);
        doc.create(number);
        const QVariantMap values{{"DWBM", "G01"},   {"DWMC", "康宁医药"}, {"BMBM", "01"},   {"BMMC", "总部"},
                                 {"JBRBM", "0000"}, {"JBRMC", "管理员"},  {"JSFSBM", "1"},  {"JSFSMC", "现金"},
                                 {"RQ", day(21)},   {"SKQX", 30},         {"XJS", receivedNow}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc.header().FieldByName(it.key()).SetValue(it.value());
        doc.header().Post();
        for (const ReturnLine &r : rows) {
            doc.lines().Append();
            doc.numberNewLine(100);
            // With RT and SE at 0 the line total HJ equals the amount JE, so a test can work out
            // what is owed as quantity times price.
            const double amount = r.quantity * r.price;
            const QVariantMap line{{"YPBM", r.drug},  {"YPMC", r.drug}, {"SCPH", r.batch}, {"CB", r.cb},
                                   {"SL", r.quantity}, {"YJ", r.price}, {"ZK", 100},       {"DJ", r.price},
                                   {"JE", amount},    {"RT", 0},        {"SE", 0},         {"HJ", amount},
                                   {"CKBM", r.warehouse}, {"CKMC", r.warehouse.isEmpty() ? "" : "主仓库"},
                                   {"JG", "F"},       {"YXQX", 0}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                doc.lines().FieldByName(it.key()).SetValue(it.value());
            doc.lines().Post();
        }
        const Outcome saved = doc.save(SaveMode::Button);
        // An ASSERT cannot be used in a function that returns a value, so a refused save is
        // recorded as a failure and the number is still returned.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return number;
    }

    QString stored(const QString &number, const char *column)
    {
        // A placeholder can bind a value but not a column name, so the column is spliced into the
        // SQL text. Pass literals from the tests here, not data.
        return text(QStringLiteral("select %1 from THD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }

    DocumentEngine &doc() { return *m_return; }

private:
    std::unique_ptr<DocumentEngine> m_return;
};

TEST_P(ReturnTest, TheAuditTakesStockOutAtTheLineAmountAndTheCancelPutsItBack)
{
    // 10 units worth 50 stand at an average of 5, and the return gives 4 back at 6. The audit
    // takes out the line amount of 24, not 4 times the average: 50 - 24 = 26 is left on 6 units,
    // or 4.33 each. The cancel adds the 4 units and the 24 back, which restores 10, 50 and 5.
    putStock(QStringLiteral("Y1"), QString(), 10, 50);
    const QString id = saveReturn({{QStringLiteral("Y1"), 4, 6}});
    // Taken after the seeding and before the audit, as the baseline for CheckBooks, since putStock
    // writes stock that no document accounts for.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // A missing row becomes a default StockRow, so the test fails on the numbers below instead of
    // reading an empty optional.
    StockRow after = stock(QStringLiteral("Y1"), QString()).value_or(StockRow{});
    EXPECT_DOUBLE_EQ(after.kcsl, 6);
    EXPECT_DOUBLE_EQ(after.kysl, 6);
    EXPECT_DOUBLE_EQ(after.kcje, 26);
    EXPECT_DOUBLE_EQ(after.cbjj, 4.33);
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    after = stock(QStringLiteral("Y1"), QString()).value_or(StockRow{});
    EXPECT_DOUBLE_EQ(after.kcsl, 10);
    EXPECT_DOUBLE_EQ(after.kcje, 50);
    EXPECT_DOUBLE_EQ(after.cbjj, 5);
    // The cancel turns SH back to "F" but leaves the session's operator in SHR.
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_EQ(stored(id, "SHR"), core::Session().OperatorName);
}

TEST_P(ReturnTest, WhatWasNotReceivedAtOnceIsOwedByTheSupplierUntilTheCancel)
{
    putStock(QStringLiteral("Y3"), QString(), 20, 100);
    // 20 units at 5 make 100; 30 is received now, so 70 stays owed. The collection term of 30 days
    // counted from 2026-12-21 gives 2027-01-20.
    const QString id = saveReturn({{QStringLiteral("Y3"), 20, 5}}, 30);
    EXPECT_EQ(stored(id, "YJS").toDouble(), 100);
    EXPECT_EQ(stored(id, "WJS").toDouble(), 70);
    EXPECT_EQ(stored(id, "SKQZ").left(10), QStringLiteral("2027-01-20"));
    // A supervision code of the return follows its audit state.
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "THD"}, {"DJID", id}, {"BMBM", "01"}, {"YPBM", "Y3"}, {"SCPH", ""},
                                        {"UID", "1"}, {"CODE", "81000000000000000001"}, {"ZT", 2}, {"SH", "F"}});
    // The code row was inserted by SQL after the save, so the return is loaded afresh before the
    // audit.
    doc().open(id);
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(supplier("YINSYE"), 70);
    // The 70 owed moves both balances: YINSYE from 0 to 70, and WLYE from -20 to 50.
    EXPECT_DOUBLE_EQ(supplier("WLYE"), -20 + 70);
    const StockRow empty = stock(QStringLiteral("Y3"), QString()).value_or(StockRow{});
    EXPECT_DOUBLE_EQ(empty.kcsl, 0);
    EXPECT_DOUBLE_EQ(empty.cbjj, 5) << "a row at 0 units keeps its average";
    EXPECT_EQ(text(QStringLiteral("select SH from JG_JGDTB where DJID=?"), {id}), QStringLiteral("T"));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(supplier("YINSYE"), 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y3"), QString()).value_or(StockRow{}).kcsl, 20);
    EXPECT_EQ(text(QStringLiteral("select SH from JG_JGDTB where DJID=?"), {id}), QStringLiteral("F"));
}

TEST_P(ReturnTest, AMissingStockRowRefusesTheAuditAndNothingIsWritten)
{
    putStock(QStringLiteral("Y3"), QString(), 5, 5);
    // Y3 has exactly the 5 units asked for, while Y1 has no stock row. One line that cannot be
    // covered must stop the whole return, so Y3 keeps its 5 and the supplier owes nothing.
    const QString id = saveReturn({{QStringLiteral("Y1"), 2, 1}, {QStringLiteral("Y3"), 5, 1}}, 0);
    const Outcome out = doc().audit(PostingInput::fromSession());
    EXPECT_FALSE(out.done());
    EXPECT_EQ(out.text, QStringLiteral("审核通过后，当前行药品的可用库存数量(0)将为负数！"));
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_FALSE(stock(QStringLiteral("Y1"), QString())) << "the row made for the lock goes with the rollback";
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y3"), QString()).value_or(StockRow{}).kcsl, 5);
    EXPECT_DOUBLE_EQ(supplier("YINSYE"), 0);
}

TEST_P(ReturnTest, TheFirstLinesFailingPostingUndoesTheLinesPostedBeforeIt)
{
    putStock(QStringLiteral("Y1"), QString(), 10, 10);
    putStock(QStringLiteral("Y3"), QString(), 10, 10);
    const QString id = saveReturn({{QStringLiteral("Y1"), 2, 1}, {QStringLiteral("Y3"), 3, 1}});
    // The lines post from the last to the first: Y3 is written before Y1 fails.
    refuseUpdates(QStringLiteral("KC_KCDTB"), QStringLiteral("YPBM"), QStringLiteral("Y1"));
    // Failed marks a database error during posting, unlike the refusal by the stock check in the
    // test before. Y3 had already gone from 10 to 7 when Y1 failed, so reading 10 again proves
    // that both lines share one transaction.
    EXPECT_EQ(doc().audit(PostingInput::fromSession()).status, Outcome::Status::Failed);
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y3"), QString()).value_or(StockRow{}).kcsl, 10);
    EXPECT_DOUBLE_EQ(supplier("YINSYE"), 0);
}

TEST_P(ReturnTest, ALineNotKeptInStockNeedsNeitherWarehouseNorQuantityAndMovesNothing)
{
    drug(QStringLiteral("N1"), QStringLiteral("代煎服务"), QStringLiteral("N"), 0, false);
    // The braces give quantity 0, price 3, no batch, kind "N" and an empty warehouse. No stock was
    // seeded, so the count of 0 also shows that the audit creates no stock row for such a line.
    const QString id = saveReturn({{QStringLiteral("N1"), 0, 3, {}, QStringLiteral("N"), QString()}});
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);
}

TEST_P(ReturnTest, ACancelIsRefusedOnceALaterReceiptSettledPartOfTheReturn)
{
    putStock(QStringLiteral("Y1"), QString(), 10, 50);
    const QString id = saveReturn({{QStringLiteral("Y1"), 4, 5}}, 0);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // Stands in for the later receipt: the return was saved with nothing received, and EJS now
    // says that 10 of its 20 is settled. Undoing the audit would leave that 10 without a debt, so
    // the cancel is refused and stock stays at 6 with the full 20 on the supplier.
    main().execute(QStringLiteral("update THD_ZB set EJS=10 where ID=?"), {id});
    const Outcome out = doc().cancel(PostingInput::fromSession());
    EXPECT_FALSE(out.done());
    EXPECT_EQ(out.text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"), QString()).value_or(StockRow{}).kcsl, 6);
    EXPECT_DOUBLE_EQ(supplier("YINSYE"), 20);
}

TEST_P(ReturnTest, TheLineCheckNamesTheLastItemMissingAndTheReviewItemsOnlyWhenAsked)
{
    // A single refusal is reported even when several items are missing: without warehouse and
    // quantity it names the quantity, and with no review item filled it names 包装情况. Kind "N" skips
    // the stock items, and an expiry is asked for when the line has a shelf life in YXQX, here
    // 730. The review items need to be filled, not favourable, so 不合格 passes.
    const struct
    {
        const char *name;
        QVariantMap line;
        bool review;
        QString item; // empty: accepted
    } cases[] = {
        {"no warehouse", {{"CB", "M"}, {"SL", 1}}, false, QStringLiteral("仓库")},
        {"no warehouse nor quantity", {{"CB", "M"}, {"SL", 0}}, false, QStringLiteral("数量")},
        {"no batch", {{"CB", "A"}, {"SL", 1}, {"CKBM", "0101"}}, false, QStringLiteral("生产批号")},
        {"no expiry", {{"CB", "A"}, {"SL", 1}, {"CKBM", "0101"}, {"YXQX", 730}}, false, QStringLiteral("有效期至")},
        {"not costed", {{"CB", "N"}, {"SL", 0}}, false, QString()},
        {"checked fields ignored", {{"CB", "N"}}, false, QString()},
        {"no conclusion", {{"CB", "N"}, {"BZQK", "合格"}, {"ZLZK", "合格"}}, true, QStringLiteral("复核结论")},
        {"nothing checked", {{"CB", "N"}}, true, QStringLiteral("包装情况")},
        {"all checked", {{"CB", "N"}, {"BZQK", "合格"}, {"ZLZK", "不合格"}, {"FHJL", "合格"}}, true, QString()},
    };
    // T1 lives in the engine's datasets for this test and is not saved.
    doc().open(QStringLiteral("T1"));
    doc().create(QStringLiteral("T1"));
    for (const auto &c : cases) {
        doc().lines().Append();
        doc().numberNewLine(100);
        for (auto it = c.line.cbegin(); it != c.line.cend(); ++it)
            doc().lines().FieldByName(it.key()).SetValue(it.value());
        // ReturnLineRefusal reads the current line, so the line is posted and left current for the
        // check. Deleting it afterwards keeps one case from affecting the next.
        doc().lines().Post();
        const QString expected =
            c.item.isEmpty() ? QString() : QStringLiteral("当前行的[") + c.item + QStringLiteral("]还没有填写呢！");
        EXPECT_EQ(ReturnLineRefusal(doc().lines(), c.review), expected) << c.name;
        doc().lines().Delete();
    }
}

TEST_P(ReturnTest, EmptyChecksRefuseThePrintExportAndAuditSavesOfTheReviewFormOnly)
{
    putStock(QStringLiteral("Y1"), QString(), 10, 50);
    // saveReturn fills none of the three review items, so this line counts as unchecked.
    const QString id = saveReturn({{QStringLiteral("Y1"), 1, 5}});
    const QString refusal = QStringLiteral("当前行的[包装情况]还没有填写呢！");
    doc().open(id);
    // The same line meets different rules by mode. In review mode a silent save and an audit are
    // refused, but a save on closing goes through so that half-done work is kept; outside review
    // mode the silent save passes too. None of these attempts may leave the return audited.
    doc().setReviewMode(true);
    EXPECT_EQ(doc().save(SaveMode::Silent).text, refusal);
    EXPECT_EQ(doc().audit(PostingInput::fromSession()).text, refusal);
    EXPECT_TRUE(doc().save(SaveMode::OnClose).done()) << "closing keeps what the reviewer did";
    doc().setReviewMode(false);
    EXPECT_TRUE(doc().save(SaveMode::Silent).done());
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
}

TEST_P(ReturnTest, TwoReturnsOutOfOneStockRowFromTwoOfficesBothLand)
{
    // The case needs two writers that really overlap, which the other engine does not allow.
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers";
    putStock(QStringLiteral("Y1"), QString(), 10, 50);
    const QString first = saveReturn({{QStringLiteral("Y1"), 3, 5}}, 0);
    const QString second = saveReturn({{QStringLiteral("Y1"), 4, 5}}, 0);
    const db::ConnectionParams params = accountSet().params();
    // Both offices load their return first and then wait for each other, so the two posts start
    // together. Without the barrier one thread could finish before the other began, and a lost
    // update would go unseen.
    std::barrier<> start(2);
    Outcome outcomes[2];
    auto office = [&](int n, const QString &number) {
        // Each thread opens its own connection and engine; the fixture's main() is left to the
        // test thread.
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        DocumentEngine engine(PurchasingKind(kReturnKind), *own);
        engine.open(number);
        start.arrive_and_wait();
        // Each thread writes its own slot and the results are read after both joins, so they need
        // no lock.
        outcomes[n] = engine.post(AuditDirection::Audit, PostingInput::fromSession());
    };
    std::thread a(office, 0, first), b(office, 1, second);
    a.join();
    b.join();
    EXPECT_TRUE(outcomes[0].done()) << outcomes[0].text.toStdString();
    EXPECT_TRUE(outcomes[1].done()) << outcomes[1].text.toStdString();
    const StockRow left = stock(QStringLiteral("Y1"), QString()).value_or(StockRow{});
    // 10 - 3 - 4 = 3 units and 50 - 15 - 20 = 15 in value. If one post overwrote the other, 7 or 6
    // units would be left. The supplier owes 15 + 20 = 35.
    EXPECT_DOUBLE_EQ(left.kcsl, 3);
    EXPECT_DOUBLE_EQ(left.kcje, 15);
    EXPECT_DOUBLE_EQ(supplier("YINSYE"), 35);
}

// A return of 6 racing the cancel of the note that brought the 10: whichever locks the stock row
// first wins, the other finds the stock it needs gone and changes nothing.
TEST_P(ReturnTest, AReturnRacingTheCancelOfItsReceiptLeavesOneOfThem)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers";
    // The stock comes from a real audited receiving note instead of putStock, because its cancel
    // is one side of the race.
    const QString note = saveNewNote({{QStringLiteral("Y1"), 10, 5}});
    ASSERT_TRUE(auditNote());
    const QString back = saveReturn({{QStringLiteral("Y1"), 6, 5}}, 0);
    const db::ConnectionParams params = accountSet().params();
    std::barrier<> start(2);
    Outcome cancelled, returned;
    std::thread a([&] {
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        DocumentEngine receiving(PurchasingKind(kReceivingKind), *own);
        receiving.open(note);
        start.arrive_and_wait();
        cancelled = receiving.cancel(PostingInput::fromSession());
    });
    std::thread b([&] {
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        DocumentEngine giving(PurchasingKind(kReturnKind), *own);
        giving.open(back);
        start.arrive_and_wait();
        returned = giving.post(AuditDirection::Audit, PostingInput::fromSession());
    });
    a.join();
    b.join();
    // Exactly one side may succeed. If the return wins, 4 units are left and the cancel cannot
    // take out its 10; if the cancel wins, 0 are left and the return cannot take its 6. The loser
    // must report stock going negative, not some other error.
    ASSERT_NE(cancelled.done(), returned.done())
        << cancelled.text.toStdString() << " / " << returned.text.toStdString();
    const Outcome &lost = cancelled.done() ? returned : cancelled;
    EXPECT_TRUE(lost.text.contains(QStringLiteral("将为负数"))) << lost.text.toStdString();
    const StockRow left = stock(QStringLiteral("Y1"), QString()).value_or(StockRow{});
    EXPECT_DOUBLE_EQ(left.kcsl, cancelled.done() ? 0 : 4);
    EXPECT_EQ(stored(back, "SH"), returned.done() ? QStringLiteral("T") : QStringLiteral("F"));
}

// The TEST_P cases above run once the suite is given its parameters, the database engines.
// ReturnFormTest is a suite of its own and needs its own line, although it derives from this one.
LUMORA_INSTANTIATE_ENGINES(ReturnTest);

// ---- the form ------------------------------------------------------------------------------------

class ReturnFormTest : public ReturnTest
{
protected:
    void SetUp() override
    {
        ReturnTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A new return in the form starts with this supplier and settlement method, so the tests
        // go straight to the lines.
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().DefaultSettlement = QStringLiteral("1");
        core::Settings().ShowSuccessPrompt = false;
        // Batches of Y2 by expiry: B1 4 units, B2 8, and B0 without an expiry, offered last.
        putStock(QStringLiteral("Y2"), QStringLiteral("B2"), 8, 24, QDateTime(QDate(2027, 12, 1), QTime(0, 0)));
        // The rows are inserted out of expiry order, so insertion order cannot pass for the right
        // one. The unit costs are 3 for B2, 2 for B0 and 2 for B1.
        putStock(QStringLiteral("Y2"), QStringLiteral("B0"), 5, 10);
        putStock(QStringLiteral("Y2"), QStringLiteral("B1"), 4, 8, QDateTime(QDate(2027, 6, 1), QTime(0, 0)));
    }

    // The lines' batch and quantity, in order.
    static QStringList split(db::Dataset &lines)
    {
        QStringList out;
        // Record numbers start at 1. The cursor ends on the last line, so a test that goes on to
        // edit the first line calls First() beforehand. A line without a batch shows as ":3".
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            out << lines.FieldByName(QStringLiteral("SCPH")).AsString() + QLatin1Char(':')
                       + QString::number(lines.FieldByName(QStringLiteral("SL")).AsFloat());
        }
        return out;
    }
};

TEST_P(ReturnFormTest, AQuantitySpreadsOverTheBatchesFirstExpiringFirst)
{
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    // Picking the drug takes the first batch to expire with quantity 1. The price is still the
    // drug's 1, not B1's cost of 2.
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    EXPECT_EQ(split(form.SQL_MX), QStringList{QStringLiteral("B1:1")});
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 1) << "the drug's price";
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("FHJL")).AsString(), QStringLiteral("合格"))
        << "without the strict flow a new line starts as passed";

    form.SQL_MX.First();
    // 3 units fit into the 4 of B1, so the line is not split.
    type(form.SQL_MX, "SL", QStringLiteral("3"));
    EXPECT_EQ(split(form.SQL_MX), QStringList{QStringLiteral("B1:3")});

    form.SQL_MX.First();
    form.SQL_MX.Edit();
    form.SQL_MX.FieldByName(QStringLiteral("UID")).SetAsString(QStringLiteral("123"));
    form.SQL_MX.Post();
    // 10 units use up B1's 4 and take 6 from B2 on a new line, priced at that batch's cost: 24 / 8
    // = 3, so 18. The header's ZSL adds both lines up to 10.
    type(form.SQL_MX, "SL", QStringLiteral("10"));
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("B1:4"), QStringLiteral("B2:6")}));
    form.SQL_MX.Last();
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 3) << "the batch's cost";
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JE")).AsFloat(), 18);
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPMC")).AsString(), QStringLiteral("胰岛素注射液"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("UID")).AsString().isEmpty()) << "codes stay on the first line";
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZSL")).AsFloat(), 10);
}

TEST_P(ReturnFormTest, MoreThanTheStockLeavesALineWithoutBatchThatTheSaveRefuses)
{
    // Without B0 the batches hold 4 + 8 = 12 units, so 3 of the 15 are left over. They stay
    // visible as a line without a batch instead of being cut off, and the save then refuses that
    // line.
    main().execute(QStringLiteral("delete from KC_KCDTB where SCPH='B0'"));
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    type(form.SQL_MX, "SL", QStringLiteral("15"));
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("B1:4"), QStringLiteral("B2:8"), QStringLiteral(":3")}));
    // The expected message is queued before the click, since it is answered while the click is
    // still running.
    responder.expectMessage(QStringLiteral("当前行的[生产批号]还没有填写呢！"), ui::Answer::Ok);
    form.tbSaveClick();
    // The refused save must not leave even a header row behind.
    EXPECT_EQ(count(QStringLiteral("select count(*) from THD_ZB")), 0);
}

TEST_P(ReturnFormTest, AQuantityAlsoSpreadsOverTheRowsASaleWouldNotTake)
{
    // Reserved, stopped and expired rows go back to the supplier all the same, first expiring first.
    main().execute(QStringLiteral("update KC_KCDTB set YDSL=2 where SCPH='B1'"));
    main().execute(QStringLiteral("update KC_KCDTB set ZT=1 where SCPH='B2'"));
    putStock(QStringLiteral("Y2"), QStringLiteral("B9"), 2, 2, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    main().execute(QStringLiteral("update KC_KCDTB set YXQX=365 where SCPH='B9'"));
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    form.SQL_MX.First();
    // The stock rows hold 2 + 4 + 8 + 5 = 19 units, so 1 of the 20 is left without a batch. B1
    // gives all 4 although 2 are reserved.
    type(form.SQL_MX, "SL", QStringLiteral("20"));
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("B9:2"), QStringLiteral("B1:4"), QStringLiteral("B2:8"),
                                               QStringLiteral("B0:5"), QStringLiteral(":1")}));
}

TEST_P(ReturnFormTest, ABatchScannedAsAnAddressIsLookedUpByItsLastPart)
{
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // The field keeps just the batch at the end of the scanned text. Expiry and price then come
    // from B2's stock row, at 24 / 8 = 3.
    type(form.SQL_MX, "SCPH", QStringLiteral("http://trace.example.cn/q?code=B2"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("B2"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2027, 12, 1));
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 3);
}

TEST_P(ReturnFormTest, DrugsWithoutStockAndCodesOfNoDrugFindNothing)
{
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    // Y1 has no stock in the department; no offer to add a drug follows.
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y1"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());

    // A code whose first seven digits are no drug's ID records nothing; the regulator is not reachable.
    core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
    // Points the lookup at a local port where no service is expected, so the test depends on no
    // outside server. The port is set back to 0 after the entry so that later tests do not inherit
    // it.
    core::SetSupervisionServicePortForTests(1);
    responder.expectMessage(QString(), ui::Answer::Ok, MatchMode::Contains);
    // The failed lookup does not end the entry: the usual message that no drug matches still
    // follows, and the drug field stays empty.
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("81234567890123456789"));
    core::SetSupervisionServicePortForTests(0);
    EXPECT_EQ(form.SQL_JG_JGDTB.RecordCount(), 0);
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
}

TEST_P(ReturnFormTest, UnderStrictGspFlowOnlyTheReviewFormAuditsAndItKeepsItsChecks)
{
    // Set before the form is built. Under this flow a new line gets no conclusion, and the
    // ordinary form keeps its audit button disabled even after the save.
    core::Settings().StrictGspFlow = true;
    ScriptedResponder responder;
    QString id;
    {
        TFormCG_THD form;
        form.tbADDClick();
        type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
        EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("FHJL")).AsString().isEmpty());
        EXPECT_FALSE(form.btOK->isEnabled());
        // This message is expected here although SetUp turned ShowSuccessPrompt off.
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        form.tbSaveClick();
        id = form.Edit_ID->text();
        EXPECT_FALSE(form.btOK->isEnabled());
    }
    // The first form is already destroyed, so the review form works from what was saved.
    std::unique_ptr<TFormCG_THD> review = TFormCG_THD::CreateForReview(nullptr, id);
    ASSERT_TRUE(review->HeaderOpen());
    EXPECT_EQ(review->windowTitle(), QStringLiteral("采购退货单复核 ( 单号: ") + id + QStringLiteral(" )"));
    // The form is not shown in the test, so isVisible() would be false; isVisibleTo asks whether
    // the panel would appear with its form.
    EXPECT_TRUE(review->Panel_FH->isVisibleTo(review.get()));
    EXPECT_FALSE(review->HotKey(core::HotKey::PickBatch));
    ASSERT_TRUE(review->btOK->isEnabled());
    responder.expectMessage(QStringLiteral("当前行的[包装情况]还没有填写呢！"), ui::Answer::Ok);
    review->btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));

    review->btAllPassedClick();
    EXPECT_EQ(review->SQL_MX.FieldByName(QStringLiteral("ZLZK")).AsString(), QStringLiteral("合格"));
    // A close whose save fails stays open with the reason; one that saves closes.
    refuseUpdates(QStringLiteral("THD_MX"), QStringLiteral("ID"), id);
    responder.expectMessage(QStringLiteral("保存失败！"), ui::Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(review->FormCloseQuery());
    // The trigger made by refuseUpdates has to go before the second close can save. PostgreSQL
    // wants the table named in the drop, SQLite does not.
    main().execute(engine() == db::Engine::SQLite ? QStringLiteral("drop trigger refuse_THD_MX")
                                                  : QStringLiteral("drop trigger refuse_THD_MX on THD_MX"));
    // The close query saves the review and leaves the object alive, so the audit below can still
    // use the same form.
    EXPECT_TRUE(review->FormCloseQuery());
    EXPECT_EQ(text(QStringLiteral("select FHJL from THD_MX where ID=?"), {id}), QStringLiteral("合格"));
    review->btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
}

TEST_P(ReturnFormTest, TheSupplierBringsItsCollectionTermAndTheFooterSpeaksOfReceiving)
{
    // Changed before the form exists, because adding a return already picks the default supplier
    // and copies its term of 45 days.
    main().execute(QStringLiteral("update BM_WLDW set XYTS=45,YINSYE=12 where BM='G01'"));
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SKQX")).AsInteger(), 45);
    EXPECT_EQ(form.DBComboBox_QX->objectName(), QStringLiteral("DBComboBox_SKQX"));
    EXPECT_EQ(form.DBComboBox_QX->currentText(), QStringLiteral("45"));
    EXPECT_TRUE(form.Label_YINSYE->text().startsWith(QStringLiteral("应收余额："))) << form.Label_YINSYE->text().toStdString();
    QStringList labels;
    // The footer's captions have no members to reach them by, so they are gathered by type.
    for (const QLabel *l : form.Panel_Footer->findChildren<QLabel *>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("本次现收："))) << labels.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("应收：")));
    EXPECT_TRUE(form.HotKey(core::HotKey::FocusReceivedNow));
    EXPECT_TRUE(form.HotKey(core::HotKey::FocusCollectionTerm));
    EXPECT_FALSE(form.HotKey(core::HotKey::FocusPaidNow)) << "the receiving note's key";
    // The amount received now fills the method's settlement row and leaves the rest owed.
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // One unit at the drug's price of 1 makes the total 1; with 0.4 received, 0.6 remains owed.
    type(form.SQL_ZB, "XJS", QStringLiteral("0.4"));
    EXPECT_DOUBLE_EQ(form.SQL_JS.FieldByName(QStringLiteral("JSJE")).AsFloat(), 0.4);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("WJS")).AsFloat(), 0.6);
}

TEST_P(ReturnFormTest, AReceivingNoteGivesItsLinesWithTheirBatchesPricesAndWarehouse)
{
    // Written by SQL as an audited note, without touching stock. Its date lies in December 2026,
    // inside the range the picker searches below.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R1"}, {"RQ", day(20)}, {"SH", "T"}, {"DWBM", "G01"}, {"DWMC", "康宁医药"},
                                      {"BMBM", "01"}, {"ZHJ", 30}});
    insert(QStringLiteral("RKD_MX"), {{"ID", "R1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y2"}, {"YPMC", "胰岛素注射液"},
                                      {"SCPH", "B2"}, {"YXQX", 730}, {"SL", 6}, {"DJ", 2.5}, {"JE", 15}, {"ZK", 100},
                                      {"RT", 0}, {"HJ", 15}, {"CB", "A"}, {"JG", "F"}, {"CKBM", "0101"},
                                      {"CKMC", "主仓库"}});
    insert(QStringLiteral("RKD_MX"), {{"ID", "R1"}, {"XH", 2}, {"NB", 2}, {"YPBM", "Y3"}, {"YPMC", "维生素C片"},
                                      {"SCPH", ""}, {"SL", 5}, {"DJ", 3}, {"JE", 15}, {"ZK", 100}, {"RT", 0},
                                      {"HJ", 15}, {"CB", "M"}, {"JG", "F"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}});
    ScriptedResponder responder;
    TFormCG_THD form;
    form.tbADDClick();
    // The handler is registered before the click because it has to operate the dialog while the
    // click is running. The cast relies on the expected dialog name. If R1 is not listed the
    // dialog is rejected, so the test fails on the missing lines.
    responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [](QDialog &d) {
        auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
        picker.DateEdit1->setDate(QDate(2026, 12, 1));
        picker.DateEdit2->setDate(QDate(2026, 12, 31));
        picker.btSearchClick();
        if (!picker.Rows().Locate(QStringLiteral("ID"), {QStringLiteral("R1")}))
            return int(QDialog::Rejected);
        picker.btOKClick();
        return picker.result();
    });
    form.tbCKClick();
    // The lines come from the note, not from stock: B2 keeps the note's price of 2.5 against a
    // stock cost of 3, and Y3 is taken over although it has no stock row. The total is 15 + 15 =
    // 30.
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("B2:6"), QStringLiteral(":5")}));
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 2.5);
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("CKBM")).AsString(), QStringLiteral("0101"));
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZHJ")).AsFloat(), 30);
}

LUMORA_INSTANTIATE_ENGINES(ReturnFormTest);

} // namespace
