/*
 * Runs the receiving note's save, audit, cancel and delete against a database and checks what they
 * leave in the stock, drug, supplier, order, code and price tables. A test saves a note through
 * the fixture, posts it with the engine and reads the results back with plain SQL. The note works
 * on main(), while conn() is a separate connection that can stand for another office and sees
 * committed data. Expected numbers build on rows the fixture seeds, such as the supplier's opening
 * balance of 20. Settings are global, so tests set the ones they depend on before saving or
 * posting.
 */
#include "purchasing/receiving/tests/receiving_fixture.h"

#include "core/session/errors.h"
#include "forms/documents/stock_posting.h"
#include "testing/books.h"

#include <barrier>
#include <mutex>
#include <thread>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::purchasing::testing::LineRow;
using lumora::testing::ScriptedResponder;

namespace {

class ReceivingAuditTest : public purchasing::testing::ReceivingTest
{
protected:
    const QString code1 = QStringLiteral("81234567890123456781");
    const QString code2 = QStringLiteral("81234567890123456782");

    // Line 1: 10 of Y1 at 5.00; line 2: 2 of the batch-tracked, supervised Y2 at 30.00 with two
    // codes. ZHJ 110.00.
    QList<LineRow> twoLines() const
    {
        // The last three numbers of a row reach the drug as PFJ, LSJ and HYJ, so a marked audit
        // must leave Y2 with 40, 50 and 45.
        return {{QStringLiteral("Y1"), 10, 5, {}, QStringLiteral("M"), 0, {}, {}, {}, 6, 8, 7},
                {QStringLiteral("Y2"), 2, 30, QStringLiteral("B1"), QStringLiteral("A"), 730, QDate(2026, 1, 1),
                 QDate(2027, 1, 1), {code1, code2}, 40, 50, 45}};
    }
};

TEST_P(ReceivingAuditTest, ANoteGoesFromNewThroughAuditAndCancelToDeleted)
{
    // New, lines, save: a reduction of 10.00 on 110.00 with 50.00 paid now.
    const QString id = saveNewNote(twoLines(), 10, 50);
    // The total of 110 less the reduction of 10 gives YJS 100; the 50 paid now counts as EJS and
    // leaves WJS at 50.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZHJ from RKD_ZB where ID=?"), {id}), 110);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select YJS from RKD_ZB where ID=?"), {id}), 100);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from RKD_ZB where ID=?"), {id}), 50);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select EJS from RKD_ZB where ID=?"), {id}), 50);
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("F"));
    // This is thirty days after the note's date, 2026-12-21.
    EXPECT_EQ(text(QStringLiteral("select FKQZ from RKD_ZB where ID=?"), {id}).left(10), QStringLiteral("2027-01-20"));
    // The summary names the first line's drug; Y2 on the second line does not appear in it.
    EXPECT_EQ(text(QStringLiteral("select ZY from RKD_ZB where ID=?"), {id}), QStringLiteral("采购入库[Y1名]"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID=?"), {id}), 2);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select JSJE from RKD_JS where ID=? and XH=1"), {id}), 50);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJLX='RKD' and DJID=? and SH='F'"), {id}), 2);
    // Saving stores the document without moving stock, so Y1 has no stock row before the audit.
    EXPECT_FALSE(stock(QStringLiteral("Y1")));

    // Audit: stock, drug rows, codes, supplier payable, header.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    ReceivingPostingInput marked;
    // The mark makes the audit write the line's sale prices to BM_YP; the checks on PFJ, LSJ and
    // HYJ below depend on it.
    marked.salePricesMarked = true;
    ASSERT_TRUE(auditNote(marked));
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SHR from RKD_ZB where ID=?"), {id}), QStringLiteral("管理员"));
    const auto y1 = stock(QStringLiteral("Y1"));
    ASSERT_TRUE(y1);
    EXPECT_DOUBLE_EQ(y1->kcsl, 10);
    EXPECT_DOUBLE_EQ(y1->kcje, 50);
    // The average cost is the value over the quantity: 50 / 10 = 5.
    EXPECT_DOUBLE_EQ(y1->cbjj, 5);
    const auto y2 = stock(QStringLiteral("Y2"), QStringLiteral("B1"));
    ASSERT_TRUE(y2);
    EXPECT_DOUBLE_EQ(y2->kysl, 2);
    EXPECT_DOUBLE_EQ(y2->cbjj, 30);
    QSqlQuery drug = conn().query(QStringLiteral("select GZJ,JJ,GHSBM,GHSMC,PFJ,LSJ,HYJ,YXQX from BM_YP where BM=?"),
                                  {QStringLiteral("Y2")});
    ASSERT_TRUE(drug.next());
    EXPECT_DOUBLE_EQ(drug.value(0).toDouble(), 30);
    EXPECT_DOUBLE_EQ(drug.value(1).toDouble(), 30);
    EXPECT_EQ(drug.value(2).toString(), QStringLiteral("G01"));
    EXPECT_EQ(drug.value(3).toString(), QStringLiteral("康宁医药"));
    EXPECT_DOUBLE_EQ(drug.value(4).toDouble(), 40);
    EXPECT_DOUBLE_EQ(drug.value(5).toDouble(), 50);
    EXPECT_DOUBLE_EQ(drug.value(6).toDouble(), 45);
    // From 2026-01-01 to 2027-01-01 is 365 days, which takes precedence over the 730 given on the
    // line.
    EXPECT_EQ(drug.value(7).toInt(), 365); // the batch's own shelf life
    drug.finish();
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJLX='RKD' and DJID=? and SH='T'"), {id}), 2);
    // The supplier starts at 20 and the note's unpaid 50 is added. WLYE carries the same balance
    // with the opposite sign.
    EXPECT_DOUBLE_EQ(supplier("YINFYE"), 70);
    EXPECT_DOUBLE_EQ(supplier("WLYE"), -70);
    // Sale prices go to YP_PRICE when pricesByDepartment is set; here they went to the drug row,
    // so the table stays empty.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PRICE")), 0);
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // Cancel: everything but the drug rows goes back; the canceller signs.
    loginAs(QStringLiteral("0007"), QStringLiteral("7"), QStringLiteral("李会计"), QStringLiteral("admin"));
    ASSERT_TRUE(cancelNote());
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_EQ(text(QStringLiteral("select SHR from RKD_ZB where ID=?"), {id}), QStringLiteral("李会计"));
    // The cancel empties the stock row but does not delete it. Quantity and value return to 0,
    // while the average cost keeps its last value of 5.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcje, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->cbjj, 5);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y2"), QStringLiteral("B1"))->kysl, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJLX='RKD' and DJID=? and SH='F'"), {id}), 2);
    // Taking the unpaid 50 off 70 brings back the opening balance of 20.
    EXPECT_DOUBLE_EQ(supplier("YINFYE"), 20);
    EXPECT_DOUBLE_EQ(supplier("WLYE"), -20);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select GZJ from BM_YP where BM=?"), {QStringLiteral("Y2")}), 30);

    // Delete: codes, settlement rows, lines and header go in one transaction.
    ASSERT_TRUE(note().remove().done());
    // These tables carry the note's number in ID; the codes carry it in DJID and are checked
    // separately below.
    for (const char *table : {"RKD_ZB", "RKD_MX", "RKD_JS"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {id}), 0)
            << table;
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJID=?"), {id}), 0);
}

// The books check used after the posting tests: it names a stock row or a balance moved beside the
// audited documents.
TEST_P(ReceivingAuditTest, TheBooksCheckNamesWhatNoAuditedDocumentExplains)
{
    saveNewNote(twoLines(), 10, 50);
    // The baseline records what the seeded rows hold without a document behind them, here the
    // supplier's 20, so that CheckBooks does not report it as a difference.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    ASSERT_TRUE(auditNote());
    ASSERT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // Both updates bypass the posting code, so no audited document accounts for them.
    conn().execute(QStringLiteral("update KC_KCDTB set KCSL=KCSL-1 where YPBM='Y1'"));
    conn().execute(QStringLiteral("update BM_WLDW set YINFYE=YINFYE+5,WLYE=WLYE-5 where BM='G01'"));
    const ::testing::AssertionResult wrong = lumora::testing::CheckBooks(main(), seeded);
    EXPECT_FALSE(wrong);
    // A stock row is named by department, warehouse, drug and batch, the last being empty for Y1.
    // Lowering its quantity from 10 to 9 is -1 off. The supplier stands at 75, which is 5 more
    // than the seeded 20 and the note's 50 explain.
    EXPECT_EQ(std::string(wrong.message()), "the books do not add up:\n"
                                            "  01/0101/Y1/: KCSL is -1 off what the audited documents explain (seeded: 0)\n"
                                            "  G01: YINFYE is 5 off what the audited documents explain (seeded: 20)");
}

// With AutoSalePrice on, LSJ follows from the line's price: 8 plus 25% is 10. With it off, the
// typed prices are used if the note is marked, and go either to the drug or to the department's
// row. GZJ takes the line's price in each case except a price of 0, which leaves the drug as it
// was.
TEST_P(ReceivingAuditTest, SalePricesFollowTheMarkupTheMarkOrTheDepartment)
{
    struct Case
    {
        const char *what;
        bool autoPrice, marked, byDepartment;
        double price;
        double gzj, lsj; // BM_YP after the audit
        int departmentRows;
    } cases[] = {
        {"markup of 25% on a tracked price of 8.00", true, false, false, 8, 8, 10, 0},
        {"a tracked price of 0 changes neither prices nor GZJ", true, false, false, 0, 1, 3, 0},
        {"typed prices go to the drug", false, true, false, 8, 8, 9, 0},
        {"typed prices go to the department's row instead", false, true, true, 8, 8, 3, 1},
        {"unmarked prices stay", false, false, false, 8, 8, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases audit the same drug one after another, so the prices and department rows left
        // by the previous case are reset first.
        main().execute(QStringLiteral("update BM_YP set GZJ=1,JJ=1,LSJ=3 where BM='Y3'"));
        main().execute(QStringLiteral("delete from YP_PRICE"));
        core::Settings().AutoSalePrice = c.autoPrice;
        // The typed retail price of 9 differs from both the markup result of 10 and the old 3, so
        // LSJ shows which source the audit used.
        saveNewNote({{QStringLiteral("Y3"), 1, c.price, {}, QStringLiteral("M"), 0, {}, {}, {}, 7, 9, 8}});
        ReceivingPostingInput options;
        options.salePricesMarked = c.marked;
        options.pricesByDepartment = c.byDepartment;
        ASSERT_TRUE(auditNote(options));
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select GZJ from BM_YP where BM='Y3'")), c.gzj);
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select LSJ from BM_YP where BM='Y3'")), c.lsj);
        // The filter checks the row's content as well: a department row with another price or
        // department name would not be counted.
        EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PRICE where BMBM='01' and YPBM='Y3' and LSJ=9 "
                                       "and BMMC='总部'")),
                  c.departmentRows);
    }
}

TEST_P(ReceivingAuditTest, RefusalsLeaveTheNoteAsItWas)
{
    // The note pays 50 of its 110, so XJS and EJS both start at 50.
    const QString id = saveNewNote(twoLines(), 0, 50);
    ASSERT_TRUE(auditNote());
    {
        const documents::Outcome refused = note().remove();
        EXPECT_EQ(refused.status, documents::Outcome::Status::Refused);
        EXPECT_EQ(refused.text, QStringLiteral("该单已审核通过，不能删除！"));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID=?"), {id}), 2);

    // A payment settled part of it after the audit; then the voucher was made.
    const struct
    {
        const char *update;
        const char *message;
    } cases[] = {
        {"update RKD_ZB set EJS=80 where ID=?", "该单已有其它相关结算记录，不能取消审核！"},
        {"update RKD_ZB set EJS=XJS,PZH='记-12' where ID=?", "该单已记帐，取消审核前，请先反记帐(编制)！"},
    };
    // The first update lifts EJS to 80, above the 50 in XJS, which is how a later payment shows.
    // The second makes the two equal again, leaving the voucher number in PZH to cause the
    // refusal.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        conn().execute(QString::fromUtf8(c.update), {id});
        // The note is reloaded so that the engine works with the header as the update left it, not
        // the one it read before.
        note().open(id);
        const documents::Outcome refused = cancel();
        EXPECT_EQ(refused.status, documents::Outcome::Status::Refused);
        EXPECT_EQ(refused.text, QString::fromUtf8(c.message));
        EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("T"));
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 10);
    }

    // The transaction itself refuses a payment made between the form's check and the cancel.
    conn().execute(QStringLiteral("update RKD_ZB set EJS=90,PZH=null where ID=?"), {id});
    note().open(id);
    // The engine's post is called directly instead of through the cancel() helper used above, so
    // the refusal has to come from the posting. EJS 90 against XJS 50 triggers it; PZH was cleared
    // so that the voucher rule cannot.
    const documents::Outcome paid = note().post(AuditDirection::Cancel, PostingInput::fromSession());
    EXPECT_FALSE(paid.done());
    EXPECT_EQ(paid.text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 10);
}

// The note is dated 2026-12-21. A batch may still be received on its expiry date but not later,
// and an expired one stops the audit, not the save. Missing codes, once required, stop the save as
// well as the audit, which is why the expected save result depends on codesRequired alone.
TEST_P(ReceivingAuditTest, TheAuditChecksExpiryAndCodesThatAPlainSaveLetsPass)
{
    const struct
    {
        const char *what;
        QDate expires;
        bool codesRequired;
        const char *refusal; // of the audit; empty: audited
    } cases[] = {
        {"expired the day before the note", QDate(2026, 12, 20), false, "当前行的药品已过期！！"},
        {"expiring on the note's date", QDate(2026, 12, 21), false, ""},
        {"a supervised line without codes", QDate(2027, 12, 21), true, "当前行的[电子监管码]还没有填写呢！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The requirement is off for the first save, as the third case must get a line without
        // codes into the table. The case's own value is set afterwards.
        core::Settings().SupervisionCodeRequired = false;
        LineRow line{QStringLiteral("Y2"), 1, 30, QStringLiteral("B9"), QStringLiteral("A"), 730, {}, c.expires};
        const QString id = saveNewNote({line});
        lines().First();
        // Setting JG to T makes the line a supervised one, so that the code check applies to it.
        lines().FieldByName(QStringLiteral("JG")).SetAsString(QStringLiteral("T"));
        lines().Post();
        core::Settings().SupervisionCodeRequired = c.codesRequired;
        {
            const documents::Outcome saved = note().save(SaveMode::Button);
            EXPECT_EQ(saved.done(), !c.codesRequired);
            if (c.codesRequired)
                EXPECT_EQ(saved.text, QString::fromUtf8(c.refusal));
        }
        // An empty refusal text marks the case whose audit must succeed.
        const bool audits = *c.refusal == '\0';
        const documents::Outcome audited = audit();
        EXPECT_EQ(audited.done(), audits);
        if (!audits)
            EXPECT_EQ(audited.text, QString::fromUtf8(c.refusal));
        EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}),
                  audits ? QStringLiteral("T") : QStringLiteral("F"));
    }
}

TEST_P(ReceivingAuditTest, ANewNoteSavedTwiceMovesTheCounterOnce)
{
    const QString id = saveNewNote(twoLines());
    // The counter is looked up by employee, document kind and day. The last four characters of a
    // note's ID are the counter value, so an ID ending in 0007 goes with LSH 7.
    const QVariantList key{QStringLiteral("0000"), kReceivingKind, core::CurrentDateYmd()};
    EXPECT_EQ(count(QStringLiteral("select LSH from GG_LSH where YGBM=? and DJLX=? and RQ=?"), key),
              id.right(4).toInt());
    // Put back by hand: a second save of the same note must leave the counter alone.
    conn().execute(QStringLiteral("update GG_LSH set LSH=0 where YGBM=? and DJLX=? and RQ=?"), key);
    header().FieldByName(QStringLiteral("BZ")).SetAsString(QStringLiteral("第二次保存"));
    header().Post();
    ASSERT_TRUE(note().save(SaveMode::Button).done());
    // Drawing another number would have moved the counter away from 0. The changed BZ below shows
    // that the second save did write the note.
    EXPECT_EQ(count(QStringLiteral("select LSH from GG_LSH where YGBM=? and DJLX=? and RQ=?"), key), 0);
    EXPECT_EQ(text(QStringLiteral("select BZ from RKD_ZB where ID=?"), {id}), QStringLiteral("第二次保存"));
}

TEST_P(ReceivingAuditTest, AnotherUsersAuditBetweenLoadAndSaveStopsTheSave)
{
    const QString id = saveNewNote(twoLines());
    // The edit is made while the note's header still holds the unaudited state it was saved with;
    // the other office then changes that state in the table.
    header().FieldByName(QStringLiteral("BZ")).SetAsString(QStringLiteral("改过"));
    header().Post();
    // Another office audits the note on its own connection.
    {
        documents::DocumentEngine office(PurchasingKind(kReceivingKind), conn());
        ASSERT_TRUE(office.open(id));
        ASSERT_TRUE(office.post(AuditDirection::Audit, PostingInput::fromSession()).done());
    }

    {
        const documents::Outcome saved = note().save(SaveMode::Button);
        EXPECT_EQ(saved.status, documents::Outcome::Status::StateChanged);
        EXPECT_EQ(saved.text, kStateChangedMessage);
    }
    // The write re-checks under lock too, whatever was checked before.
    {
        // The recheck locks the row, so it runs inside a transaction. This one is not committed
        // and ends with the block.
        db::Transaction tx(main());
        EXPECT_THROW(LockAndRecheckState(main(), header(), kReceivingKind), DocumentStateChanged);
    }
    // The refused save leaves the table alone, and the user's edit stays pending in the dataset
    // instead of being dropped.
    EXPECT_EQ(text(QStringLiteral("select BZ from RKD_ZB where ID=?"), {id}), QString());
    EXPECT_TRUE(header().UpdatesPending());
    // The stale audit refuses as well, and posts nothing twice.
    const documents::Outcome stale = audit();
    EXPECT_EQ(stale.status, documents::Outcome::Status::StateChanged);
    EXPECT_EQ(stale.text, kStateChangedMessage);
    // A second posting of the note would have made this 20.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 10);
}

TEST_P(ReceivingAuditTest, ThePurchaseOrderReceivesTheLinesAndGetsThemBack)
{
    // The audit adds to YDSL what was received and takes it off WDSL, so a line ordering 30 starts
    // at 0 and 30. Y1 is ordered on two lines to show which of them receives; Y3 is not on the
    // order, and the audit must still go through.
    insert(QStringLiteral("DHD_ZB"), {{"ID", "DHD-1"}, {"SH", "T"}, {"DWBM", "G01"}});
    insert(QStringLiteral("DHD_MX"), {{"ID", "DHD-1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"SL", 30},
                                      {"YDSL", 0}, {"WDSL", 30}});
    insert(QStringLiteral("DHD_MX"), {{"ID", "DHD-1"}, {"XH", 2}, {"NB", 2}, {"YPBM", "Y1"}, {"SL", 5},
                                      {"YDSL", 0}, {"WDSL", 5}});
    saveNewNote({{QStringLiteral("Y1"), 10, 5}, {QStringLiteral("Y3"), 4, 2}, {QStringLiteral("Y1"), 6, 5}}, 0, 0,
                QStringLiteral("DHD-1"));
    auto order = [&](int xh) {
        QSqlQuery q = conn().query(QStringLiteral("select YDSL,WDSL from DHD_MX where ID='DHD-1' and XH=?"), {xh});
        EXPECT_TRUE(q.next());
        return std::pair<double, double>(q.value(0).toDouble(), q.value(1).toDouble());
    };
    // The note's 10 and 6 of Y1 make 16 received, leaving 14 of the 30. The second order line
    // stays at 0 and 5.
    ASSERT_TRUE(auditNote());
    // Both lines of the drug go to its first order line.
    EXPECT_EQ(order(1), std::make_pair(16.0, 14.0));
    EXPECT_EQ(order(2), std::make_pair(0.0, 5.0));
    ASSERT_TRUE(cancelNote());
    EXPECT_EQ(order(1), std::make_pair(0.0, 30.0));
    EXPECT_EQ(order(2), std::make_pair(0.0, 5.0));
}

TEST_P(ReceivingAuditTest, AFailureAnywhereInTheAuditWritesNothing)
{
    insert(QStringLiteral("DHD_ZB"), {{"ID", "DHD-2"}, {"SH", "T"}});
    insert(QStringLiteral("DHD_MX"), {{"ID", "DHD-2"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y2"}, {"SL", 2},
                                      {"YDSL", 0}, {"WDSL", 2}});
    const QString id = saveNewNote(twoLines(), 0, 0, QStringLiteral("DHD-2"));
    const struct
    {
        const char *what;
        const char *table, *column, *value;
    } failures[] = {
        // The first line is posted last, after everything of the second.
        {"the first line's stock row", "KC_KCDTB", "YPBM", "Y1"},
        {"the supplier's row, after every line", "BM_WLDW", "BM", "G01"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.what);
        // The previous case's trigger would stop the audit at the stock row again, before it
        // reached the supplier, so it is dropped first. PostgreSQL wants the table named in the
        // statement, and "if exists" covers the first pass, when there is nothing to drop.
        main().execute(QStringLiteral("drop trigger if exists refuse_kc_kcdtb") +
                       (engine() == db::Engine::PostgreSQL ? QStringLiteral(" on kc_kcdtb") : QString()));
        refuseUpdates(QLatin1String(f.table), QLatin1String(f.column), QLatin1String(f.value));
        ReceivingPostingInput options;
        // Both options are on so that the audit has department prices to write, which gives the
        // check on YP_PRICE something to prove.
        options.salePricesMarked = true;
        options.pricesByDepartment = true;
        const documents::Outcome failed = audit(options);
        EXPECT_EQ(failed.status, documents::Outcome::Status::Failed);
        // The text raised by the refused write must reach the user through the outcome.
        EXPECT_TRUE(failed.text.contains(QStringLiteral("write refused"))) << failed.text.toStdString();
        // The checks follow the posting through stock, prices, drug row, order, codes, supplier
        // and header. OLD and 1 are the values Y2 had before the audit, and 20 is the supplier's
        // opening balance.
        EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PRICE")), 0);
        EXPECT_EQ(text(QStringLiteral("select GHSBM from BM_YP where BM='Y2'")), QStringLiteral("OLD"));
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select GZJ from BM_YP where BM='Y2'")), 1);
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select YDSL from DHD_MX where ID='DHD-2'")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJID=? and SH='F'"), {id}), 2);
        EXPECT_DOUBLE_EQ(supplier("YINFYE"), 20);
        EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("F"));
        EXPECT_EQ(text(QStringLiteral("select SHR from RKD_ZB where ID=?"), {id}), QString());
    }
}

TEST_P(ReceivingAuditTest, ACancelKeepsTheDescriptionsTheLineHasNothingFor)
{
    // The batch's row knows its location and remark from an earlier receipt.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "Y2"},
                                        {"SCPH", "B1"}, {"KCSL", 5}, {"YDSL", 0}, {"JCSL", 0}, {"JRSL", 0},
                                        {"KYSL", 5}, {"KCJE", 150}, {"CBJJ", 30}, {"ZT", 0}, {"HWBH", "A-01"},
                                        {"BZ", "首批"}});
    // This line brings neither a location nor a remark, while the seeded row has both.
    saveNewNote({{QStringLiteral("Y2"), 2, 30, QStringLiteral("B1"), QStringLiteral("A"), 730, QDate(2026, 1, 1),
                  QDate(2027, 1, 1)}});
    auto described = [this] {
        return text(QStringLiteral("select HWBH from KC_KCDTB where YPBM='Y2' and SCPH='B1'")) + QLatin1Char('|')
               + text(QStringLiteral("select BZ from KC_KCDTB where YPBM='Y2' and SCPH='B1'"));
    };
    ASSERT_TRUE(auditNote());
    EXPECT_EQ(described(), QStringLiteral("A-01|首批"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y2"), QStringLiteral("B1"))->kcsl, 7);
    ASSERT_TRUE(cancelNote());
    EXPECT_EQ(described(), QStringLiteral("A-01|首批"));
    // Quantities, value and average follow the posting as before.
    const auto row = stock(QStringLiteral("Y2"), QStringLiteral("B1"));
    // The receipt took the row from 5 worth 150 to 7 worth 210. The cancel takes off 2 worth 60,
    // so the average stays 30 throughout.
    EXPECT_DOUBLE_EQ(row->kcsl, 5);
    EXPECT_DOUBLE_EQ(row->kcje, 150);
    EXPECT_DOUBLE_EQ(row->cbjj, 30);
}

// Two offices on their own connections at the same moment.
TEST_P(ReceivingAuditTest, ConcurrentAuditsPostOnceAndShareStockRows)
{
    // A stock row both notes post to already exists; Y3's row is new to both.
    StockPoster seed(main());
    StockPosting old;
    old.key = {QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), {}};
    old.quantity = 100;
    old.value = 100;
    old.action = QStringLiteral("审核通过");
    {
        db::Transaction tx(main());
        seed.post(old);
        // Without the commit, the offices on their own connections would not see this row.
        tx.commit();
    }
    // Note a is worth 10 × 2 + 1 × 3 = 23 and note b 20 × 2 + 2 × 3 = 46; these are the amounts
    // added to the supplier at the end.
    const QString a = saveNewNote({{QStringLiteral("Y1"), 10, 2}, {QStringLiteral("Y3"), 1, 3}});
    const QString b = saveNewNote({{QStringLiteral("Y1"), 20, 2}, {QStringLiteral("Y3"), 2, 3}});

    const db::ConnectionParams params = accountSet().params();
    auto race = [&](const QStringList &numbers) {
        // The barrier holds the first thread until the second has loaded its note too, so both
        // start from the unaudited state. Without it, one audit could finish before the other
        // office opened the note, and nothing would compete.
        std::barrier start(2);
        std::mutex lock;
        QList<documents::Outcome> outcomes;
        auto office = [&](const QString &number) {
            // Qt ties a database connection to the thread that created it, so each thread opens
            // its own instead of borrowing main() or conn().
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            documents::DocumentEngine engine(PurchasingKind(kReceivingKind), *own);
            engine.open(number);
            start.arrive_and_wait();
            const documents::Outcome out = engine.post(AuditDirection::Audit, PostingInput::fromSession());
            // Both threads append to the same list, so the append is guarded. The posting stays
            // outside the lock, which would otherwise make the audits run one after the other.
            const std::lock_guard<std::mutex> guard(lock);
            outcomes << out;
        };
        std::thread first(office, numbers.at(0)), second(office, numbers.at(1));
        first.join();
        second.join();
        return outcomes;
    };

    // The same note twice: one audit posts, the other finds it audited.
    const QList<documents::Outcome> same = race({a, a});
    ASSERT_EQ(same.size(), 2);
    // Exactly one of the two may succeed; which thread wins is left open.
    EXPECT_NE(same.at(0).done(), same.at(1).done());
    for (const documents::Outcome &o : same)
        EXPECT_TRUE(o.done() || o.status == documents::Outcome::Status::StateChanged) << o.text.toStdString();
    // The seeded 100 plus 10 posted once gives 110; posting the note twice would give 120.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 110);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y3"))->kcsl, 1);

    // Cancel it and race the two different notes into the same rows.
    ASSERT_TRUE(note().open(a));
    // The cancel takes note a out of the stock again, so that it can be audited a second time in
    // the next race.
    ASSERT_TRUE(note().post(AuditDirection::Cancel, PostingInput::fromSession()).done());
    const QList<documents::Outcome> both = race({a, b});
    // Here both audits must succeed. The notes differ, so sharing stock rows may make one wait for
    // the other but must not make it fail.
    for (const documents::Outcome &o : both)
        EXPECT_TRUE(o.done()) << o.text.toStdString();
    // The quantity is 100 + 10 + 20 and the value 100 + 20 + 40. For Y3, 1 + 2 pieces at 3 are
    // worth 9. A lost update would leave out one note's share.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 130);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcje, 160);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y3"))->kcsl, 3);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y3"))->kcje, 9);
    // Nothing was paid on either note, so both full amounts join the opening 20, giving 89.
    EXPECT_DOUBLE_EQ(supplier("YINFYE"), 20 + 23 + 46);
}

// TEST_P bodies run only through an instantiation, which supplies the parameter they are run with.
LUMORA_INSTANTIATE_ENGINES(ReceivingAuditTest);

} // namespace
