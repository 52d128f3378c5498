/*
 * Drives GenerateKind, UndoKind and the period checks against a real account set and compares what
 * they leave in the document and voucher tables. RunTest works on one connection: documents are
 * written as pending, a run posts them under a number built from make date and operator, and the
 * assertions read numbers, messages and row counts back. ConcurrencyTest starts runs and undos
 * together on separate connections and then checks that documents and vouchers still point at each
 * other. A run takes whatever is pending up to its make date, so the order in which a test adds
 * documents and runs kinds decides the numbers it expects.
 */
#include "accounting/tests/generation_fixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

namespace lumora::accounting {
namespace {

using testing::GenerationTest;

// Single-connection cases. The helpers add only pending documents or change stored state; nothing
// is posted until a test calls run(), which reads the session's operator and the account mapping
// afresh, so a login or remapping between two runs takes effect.
class RunTest : public GenerationTest
{
protected:
    // A receiving note of `amount` on credit: debit stock, credit the supplier.
    void note(const QString &id, double amount, const QDateTime &date)
    {
        // With no tax, cash or reduction the voucher balances at amount = amount. Changing one of
        // these figures alone makes the document unbalanced, and it would stay pending instead of
        // being posted.
        header(QStringLiteral("RKD"), id, {{"ZJE", amount}, {"ZSE", 0}, {"YJS", amount}, {"XJS", 0}, {"TJE", 0}}, date);
    }
    void loss(const QString &id, double amount, const QDateTime &date)
    {
        // ZJE alone is enough: the runs below post these documents with no other amount given.
        header(QStringLiteral("BSD"), id, {{"ZJE", amount}}, date);
    }

    QStringList numbersOf(const QString &kind)
    {
        // One "ID=number" string per document, sorted by ID, so a single list comparison covers
        // the whole kind. A document without a number shows as "R1=" with nothing after the sign.
        QStringList out;
        main().read(QStringLiteral("select ID,PZH from %1 order by ID").arg(kind + QStringLiteral("_ZB")), QVariantList(),
                    [&](QSqlQuery &q) {
                        while (q.next())
                            out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
                    });
        return out;
    }

    void startSet(int year, int month)
    {
        // Changes the stored row only. The copy in core::Settings() keeps its old values, which is
        // what lets a test tell whether the code under test reads the table or the copy.
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=?,DQYF=?"), {year, month});
    }

    // Refuses from now on every voucher line whose KMQC is `text`, on either engine.
    void refuseLines(const QString &text)
    {
        // The text is written into the statement as a quoted literal because a trigger definition
        // takes no bound parameters. In SQLite raise(abort) undoes just the failing insert and
        // leaves the transaction open, so lines stored earlier disappear only if the run itself
        // rolls back.
        if (engine() == db::Engine::SQLite) {
            main().execute(QStringLiteral("create trigger refuse_line before insert on JZPZ_MX when NEW.KMQC=%1 "
                                          "begin select raise(abort, 'line refused'); end")
                               .arg(db::Dialect::literal(text)));
        } else {
            // PostgreSQL triggers call a function, so it has to exist before the trigger is
            // created. The final "return new" matters: a BEFORE row trigger that returns null
            // silently drops the row, and the accepted lines would then be lost without an error.
            main().execute(QStringLiteral("create function refuse_line() returns trigger language plpgsql as $$ begin "
                                          "if new.KMQC = %1 then raise exception 'line refused'; end if; "
                                          "return new; end $$")
                               .arg(db::Dialect::literal(text)));
            main().execute(QStringLiteral("create trigger refuse_line before insert on JZPZ_MX for each row "
                                          "execute function refuse_line()"));
        }
    }
};

TEST_P(RunTest, NumbersRunOverTheKindsInListThenDateThenNumberOrder)
{
    // Four kinds, two documents each, dated so that the number order differs from the date order.
    note(QStringLiteral("R2"), 10, at(20));
    // R1 is dated a day after R2, so date order gives R2 001 and R1 002, the reverse of ID order.
    note(QStringLiteral("R1"), 10, at(21));
    loss(QStringLiteral("S1"), 5, at(21, 9));
    // Same day but an hour before S1, so the time of day counts too: S2 is numbered before S1.
    loss(QStringLiteral("S2"), 5, at(21, 8));
    header(QStringLiteral("LLD"), QStringLiteral("L1"), {{"ZJE", 1}});
    header(QStringLiteral("LLD"), QStringLiteral("L2"), {{"ZJE", 2}});
    header(QStringLiteral("HXD"), QStringLiteral("X2"), {{"LX", "0"}, {"ZJE", 1}}, at(19));
    // X1 and X2 share date and time and X2 was inserted first; only the tie-break on the document
    // number puts X1 (008) before X2 (009).
    header(QStringLiteral("HXD"), QStringLiteral("X1"), {{"LX", "0"}, {"ZJE", 1}}, at(19));
    // A hand voucher typed in the prefix's form takes its number out of the run.
    insert(QStringLiteral("JZPZ_ZB"), {{"ID", "2612210000900004"}, {"RQ", at(21)}, {"DJLX", "SG"}, {"SH", "F"}});
    for (const char *kind : {"RKD", "BSD", "LLD", "HXD"})
        EXPECT_EQ(run(QString::fromLatin1(kind)).documents, 2) << kind;
    // Date 261221, operator 0000, a 9 and the first two digits of the five-digit counter; the
    // expectations add the last three.
    const QString p = QStringLiteral("2612210000900");
    EXPECT_EQ(numbersOf(QStringLiteral("RKD")), (QStringList{"R1=" + p + "002", "R2=" + p + "001"}));
    // The counter carries on from RKD's 002: S2 gets 003, 004 is held by the hand voucher, and S1
    // moves on to 005. That voucher was given an ID but no PZH, so the ID is what blocks the
    // number.
    EXPECT_EQ(numbersOf(QStringLiteral("BSD")), (QStringList{"S1=" + p + "005", "S2=" + p + "003"}));
    EXPECT_EQ(numbersOf(QStringLiteral("LLD")), (QStringList{"L1=" + p + "006", "L2=" + p + "007"}));
    EXPECT_EQ(numbersOf(QStringLiteral("HXD")), (QStringList{"X1=" + p + "008", "X2=" + p + "009"}));

    // A second run of the operator continues; another operator, or another date, starts at 00001.
    note(QStringLiteral("R3"), 10, at(21));
    EXPECT_EQ(run(QStringLiteral("RKD")).documents, 1);
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R3")), p + QStringLiteral("010"));
    // run() takes the operator code from the session, so this login changes the number prefix from
    // 2612210000 to 2612210002 and with it the counter.
    loginAs(QStringLiteral("0002"), QString(), QStringLiteral("李会计"), QStringLiteral("li"));
    note(QStringLiteral("R4"), 10, at(21));
    EXPECT_EQ(run(QStringLiteral("RKD")).documents, 1);
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R4")), QStringLiteral("2612210002900001"));
    note(QStringLiteral("R5"), 10, at(22));
    // The prefix carries the make date passed to the run, here 261222, so the same operator's
    // counter begins again at 00001.
    EXPECT_EQ(run(QStringLiteral("RKD"), QDate(2026, 12, 22)).documents, 1);
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R5")), QStringLiteral("2612220002900001"));
}

TEST_P(RunTest, TheCutOffIsTheEndOfTheMakeDateAndOnlyPendingDocumentsAreTaken)
{
    note(QStringLiteral("R1"), 10, at(21, 10));      // on the make date
    note(QStringLiteral("R2"), 10, at(1));           // an earlier month's
    // Midnight exactly is the first moment beyond the cut-off; a comparison that included the end
    // point would wrongly take this one.
    note(QStringLiteral("R3"), 10, at(22, 0));       // the next day
    // Not audited: SH given here replaces the "T" that header() fills in.
    header(QStringLiteral("RKD"), QStringLiteral("R4"), {{"ZJE", 0}, {"SH", "F"}});
    header(QStringLiteral("RKD"), QStringLiteral("R5"), {{"ZJE", 0}, {"PZH", "2612010000900001"}});
    // An empty PZH counts as pending just as a missing one does. All amounts are zero, so the
    // document yields no lines.
    header(QStringLiteral("RKD"), QStringLiteral("R6"), {{"ZJE", 0}, {"ZSE", 0}, {"YJS", 0}, {"XJS", 0}, {"TJE", 0},
                                                        {"PZH", ""}});
    const KindOutcome out = run(QStringLiteral("RKD"));
    // R1, R2 and R6. R3 is too late, R4 is not audited and R5 already holds a number.
    EXPECT_EQ(out.documents, 3);
    EXPECT_EQ(out.vouchers, 3);
    EXPECT_FALSE(voucherOf(QStringLiteral("RKD"), QStringLiteral("R1")).isEmpty());
    EXPECT_FALSE(voucherOf(QStringLiteral("RKD"), QStringLiteral("R2")).isEmpty());
    EXPECT_TRUE(voucherOf(QStringLiteral("RKD"), QStringLiteral("R3")).isEmpty());
    EXPECT_TRUE(voucherOf(QStringLiteral("RKD"), QStringLiteral("R4")).isEmpty());
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R5")), QStringLiteral("2612010000900001"));
    // A document whose lines all fail their conditions still gets its voucher header.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID=?"),
                    {voucherOf(QStringLiteral("RKD"), QStringLiteral("R6"))}),
              0);

    // Nothing pending: nothing written and nothing to say.
    const KindOutcome again = run(QStringLiteral("RKD"));
    EXPECT_EQ(again.documents, 0);
    EXPECT_EQ(again.failure, QString());
    // R5 adds nothing to the count: its number was written into the document by hand and no
    // voucher stands behind it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 3);
}

TEST_P(RunTest, ADocumentThatWouldNotBalanceOrLacksAnAccountStaysPendingWhileTheRestPost)
{
    // R1 and R4 are sound and lie on either side of the two bad documents, which shows that the
    // run goes on after a refusal.
    note(QStringLiteral("R1"), 10, at(21));
    // Goods and tax 117 against 100 due: 17.00 apart.
    header(QStringLiteral("RKD"), QStringLiteral("R2"), {{"ZJE", 100}, {"ZSE", 17}, {"YJS", 100}, {"XJS", 0}, {"TJE", 0}});
    // Paid at once through a settlement row that names no account.
    header(QStringLiteral("RKD"), QStringLiteral("R3"), {{"ZJE", 5}, {"ZSE", 0}, {"YJS", 5}, {"XJS", 5}, {"TJE", 0}});
    // Written directly because settled() fills in an account, and the missing account is the point
    // here.
    insert(QStringLiteral("RKD_JS"), {{"ID", "R3"}, {"XH", 1}, {"JSJE", 5}});
    note(QStringLiteral("R4"), 20, at(21));
    const KindOutcome out = run(QStringLiteral("RKD"));
    EXPECT_EQ(out.failure, QString());
    EXPECT_EQ(out.documents, 2);
    // R2 is 100 + 17 = 117 on one side against 100 on the other, hence 17.00. For R3 the amounts
    // agree, and its second line is the one made from the settlement row.
    EXPECT_EQ(PendingMessage(out.pending), QStringLiteral("以下单据未编制记帐凭证：\n"
                                                          "采购入库单[R2]：借贷不平(差额17.00)\n"
                                                          "采购入库单[R3]：第2行分录没有会计科目"));
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R1")), QStringLiteral("2612210000900001"));
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R2")), QString());
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R3")), QString());
    // R4 follows R1 directly: the two refused documents used up no number.
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R4")), QStringLiteral("2612210000900002"));
}

TEST_P(RunTest, AnUnmappedAccountOrAMissingTableFailsItsKindAlone)
{
    note(QStringLiteral("R1"), 10, at(21));
    loss(QStringLiteral("S1"), 5, at(21));
    header(QStringLiteral("LLD"), QStringLiteral("L1"), {{"ZJE", 1}});
    unmap(QStringLiteral("库存商品"));
    // The account is missing for the kind as a whole, so this is a failure of the kind and not an
    // entry in the list of pending documents.
    EXPECT_EQ(run(QStringLiteral("RKD")).failure,
              QStringLiteral("根据[采购入库单]编制记帐凭证失败！原因：业务科目[库存商品]没有对照会计科目！"));
    EXPECT_EQ(run(QStringLiteral("BSD")).failure,
              QStringLiteral("根据[报损单]编制记帐凭证失败！原因：业务科目[库存商品]没有对照会计科目！"));
    // LLD posts under the same incomplete mapping, so only the accounts a kind uses are required
    // of it.
    EXPECT_EQ(run(QStringLiteral("LLD")).vouchers, 1);
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R1")), QString());

    // A kind with nothing pending says nothing, mapped or not.
    main().execute(QStringLiteral("delete from RKD_ZB"));
    // The account is still unmapped at this point; with no document pending that must not be
    // reported.
    EXPECT_EQ(run(QStringLiteral("RKD")).failure, QString());

    // Restores the mapping so that the next failure can come only from the dropped table.
    mapAccounts();
    main().execute(QStringLiteral("drop table KFD_JS"));
    header(QStringLiteral("KFD"), QStringLiteral("K1"), {{"ZJE", 1}, {"XJS", 0}});
    // kindName() falls back to the code when GG_PZ has no name for it, which is why the message
    // says KFD.
    const KindOutcome failed = run(QStringLiteral("KFD"));
    EXPECT_TRUE(failed.failure.startsWith(QStringLiteral("根据[KFD]编制记帐凭证失败！原因："))) << failed.failure.toStdString();
    // Longer than the fixed text means that a reason was appended. Its wording is left open
    // because it differs between the engines.
    EXPECT_GT(failed.failure.size(), QStringLiteral("根据[KFD]编制记帐凭证失败！原因：").size());
    EXPECT_EQ(voucherOf(QStringLiteral("KFD"), QStringLiteral("K1")), QString());
    // S1 was left pending by the failed run above and posts now. It also proves the connection
    // usable after a database error; PostgreSQL would refuse further statements if the failed
    // transaction were still open.
    EXPECT_EQ(run(QStringLiteral("BSD")).documents, 1);
    // A code without a rule does nothing.
    EXPECT_EQ(run(QStringLiteral("CXD")).failure, QString());
}

TEST_P(RunTest, AKindWhoseLastLineCannotBeStoredLeavesNoVoucherAndNoNumber)
{
    note(QStringLiteral("R1"), 10, at(21));
    // As inserted, 10 of goods stands against 10 due plus 3 reduction, and the document would
    // merely be left pending. Lowering YJS to 7 gives 10 = 7 + 3, so it passes the balance check
    // and reaches the refused insert.
    header(QStringLiteral("RKD"), QStringLiteral("R2"), {{"ZJE", 10}, {"ZSE", 0}, {"YJS", 10}, {"XJS", 0}, {"TJE", 3}});
    // R2's reduction line is the kind's last.
    main().execute(QStringLiteral("update RKD_ZB set YJS=7 where ID='R2'"));
    refuseLines(QStringLiteral("财务费用 - 现金折扣"));
    const KindOutcome out = run(QStringLiteral("RKD"));
    EXPECT_TRUE(out.failure.startsWith(QStringLiteral("根据[采购入库单]编制记帐凭证失败！原因："))) << out.failure.toStdString();
    // R1 could have been stored by itself, yet it is not counted: a storage error takes back the
    // whole kind, unlike an unbalanced document, which is passed over.
    EXPECT_EQ(out.documents, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where PZH is not null and PZH<>''")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_QZ")), 0);
}

TEST_P(RunTest, TheRunAndTheUndoKeepToThePeriodStoredNow)
{
    startSet(2026, 12);
    // If the check used this copy it would find no period in force and accept the dates that must
    // be refused below.
    core::Settings().AccountSetEnabled = false; // the login's copy, stale
    EXPECT_EQ(GenerationPeriodRefusal(main(), QDate(2026, 11, 30)),
              QStringLiteral("当前会计期间是2026年12月。\n\n[编制日期]应该介于2026-12-01至2026-12-31之间。"));
    EXPECT_EQ(GenerationPeriodRefusal(main(), QDate(2027, 1, 1)),
              QStringLiteral("当前会计期间是2026年12月。\n\n[编制日期]应该介于2026-12-01至2026-12-31之间。"));
    // An empty string means the date is accepted; the last day of the month belongs to the period.
    EXPECT_EQ(GenerationPeriodRefusal(main(), QDate(2026, 12, 31)), QString());
    // After a closing moved the period on, the last make date lies behind it.
    startSet(2027, 1);
    EXPECT_EQ(UndoPeriodRefusal(main(), QDate(2026, 12, 31)),
              QStringLiteral("当前会计期间是2027年1月。\n\n[上次编制日期]应该介于2027-01-01至2027-01-31之间。"));
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='F'"));
    // The date refused just above is accepted once the stored flag is off: there is then no period
    // to keep to.
    EXPECT_EQ(UndoPeriodRefusal(main(), QDate(2026, 12, 31)), QString());
}

TEST_P(RunTest, TheUndoTakesBackTheLastMakeDateOneDateAtATime)
{
    // With no generated voucher there is no last date, and an invalid QDate reports that.
    EXPECT_FALSE(LastMakeDate(main()).isValid());
    note(QStringLiteral("R1"), 10, at(20));
    loss(QStringLiteral("S1"), 5, at(20));
    ASSERT_EQ(run(QStringLiteral("RKD"), QDate(2026, 12, 20)).documents, 1);
    ASSERT_EQ(run(QStringLiteral("BSD"), QDate(2026, 12, 20)).documents, 1);
    // Added only after the runs for the 20th. Documents are created just before the run meant to
    // take them, since a run also collects older pending ones.
    note(QStringLiteral("R2"), 10, at(21));
    ASSERT_EQ(run(QStringLiteral("RKD")).documents, 1);
    // Another operator's of the same date and kind goes with it; a hand voucher of the date stays.
    loginAs(QStringLiteral("0002"), QString(), QStringLiteral("李会计"), QStringLiteral("li"));
    note(QStringLiteral("R3"), 10, at(21));
    ASSERT_EQ(run(QStringLiteral("RKD")).documents, 1);
    insert(QStringLiteral("JZPZ_ZB"), {{"ID", "H1"}, {"RQ", at(21, 0)}, {"DJLX", "SG"}, {"SH", "T"}, {"PZH", ""}});
    insert(QStringLiteral("JZPZ_MX"), {{"ID", "H1"}, {"XH", 1}, {"KMBM", "1001"}, {"JFJE", 1}});
    // A make date earlier than the last is taken; the last stays the later one.
    note(QStringLiteral("R0"), 10, at(19));
    // R0 alone is dated early enough for this run, so exactly one document is posted.
    ASSERT_EQ(run(QStringLiteral("RKD"), QDate(2026, 12, 19)).documents, 1);
    // The latest make date counts, not the most recent run, which was for the 19th.
    EXPECT_EQ(LastMakeDate(main()), QDate(2026, 12, 21));

    // A kind with no voucher of the date: nothing changes for it.
    EXPECT_EQ(UndoKind(main(), QDate(2026, 12, 21), QStringLiteral("BSD"), QStringLiteral("报损单")).vouchers, 0);
    const KindOutcome undone = UndoKind(main(), QDate(2026, 12, 21), QStringLiteral("RKD"), QStringLiteral("采购入库单"));
    EXPECT_EQ(undone.failure, QString());
    // R2 by the first operator and R3 by the second. R0 and R1 have the same kind but other make
    // dates and keep their numbers.
    EXPECT_EQ(undone.vouchers, 2);
    EXPECT_EQ(undone.documents, 2);
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R2")), QString());
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R3")), QString());
    EXPECT_FALSE(voucherOf(QStringLiteral("RKD"), QStringLiteral("R1")).isEmpty());
    EXPECT_FALSE(voucherOf(QStringLiteral("RKD"), QStringLiteral("R0")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='H1'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='H1'")), 1);
    // The hand voucher H1 is dated the 21st and still stored, so hand vouchers do not count
    // towards the last make date.
    EXPECT_EQ(LastMakeDate(main()), QDate(2026, 12, 20));

    for (const char *kind : {"RKD", "BSD"})
        EXPECT_EQ(UndoKind(main(), QDate(2026, 12, 20), QString::fromLatin1(kind), QString::fromLatin1(kind)).vouchers, 1);
    EXPECT_EQ(LastMakeDate(main()), QDate(2026, 12, 19));
    EXPECT_EQ(voucherOf(QStringLiteral("BSD"), QStringLiteral("S1")), QString());
    // Every voucher left names a document that holds its number, and the other way round.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB R where PZH<>'' and not exists "
                                   "(select 1 from JZPZ_ZB Z where Z.PZH=R.PZH)")),
              0);
    // What remains is R0's voucher and the hand voucher H1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 2);
}

// TEST_P cases run only for a fixture that has been instantiated, so a new fixture needs a line
// like this of its own.
LUMORA_INSTANTIATE_ENGINES(RunTest);

} // namespace
} // namespace lumora::accounting

namespace lumora::accounting {
namespace {

// Runs and undos at once on connections of their own; row locks are PostgreSQL's question, as
// SQLite's IMMEDIATE transactions serialise writers.
class ConcurrencyTest : public testing::GenerationTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp returns only from that function. The test
        // below it keeps engine() from being asked when no account set was prepared.
        GenerationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (engine() != db::Engine::PostgreSQL)
            GTEST_SKIP() << "SQLite serialises writers";
    }

    void losses(int from, int to, const QString &kind = QStringLiteral("BSD"))
    {
        // IDs are padded to three digits, so 7 becomes D007 and text order equals number order.
        // Amounts start at 1 when from does, so those documents have a line to post.
        for (int i = from; i <= to; ++i)
            header(kind, QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0')), {{"ZJE", i}});
    }

    // operatorCode goes into the number prefix of a run and is ignored when undo is set.
    struct Job
    {
        QString kind;
        QString operatorCode;
        bool undo = false;
    };

    // Each job on its own connection, all released at once.
    QList<KindOutcome> together(const QList<Job> &jobs)
    {
        // Everything that needs main() is read here, before the threads start, because a Qt
        // database connection may be used only in the thread that created it.
        const db::ConnectionParams params = accountSet().params();
        const BusinessAccounts accounts = BusinessAccounts::read(main());
        // Sized in advance so that each thread writes its own element and the list never grows
        // while they run.
        QList<KindOutcome> outcomes(jobs.size());
        std::barrier start(jobs.size());
        std::vector<std::thread> threads;
        for (qsizetype i = 0; i < jobs.size(); ++i)
            threads.emplace_back([&, i] {
                // Opened inside the thread that uses it and before the barrier, so that the time
                // taken to connect does not spread out the starts.
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                const Job &job = jobs.at(i);
                // The barrier opens only when as many threads as there are jobs have arrived; one
                // that returned earlier would leave the others waiting forever.
                start.arrive_and_wait();
                outcomes[i] = job.undo ? UndoKind(*own, QDate(2026, 12, 21), job.kind, job.kind)
                                       : GenerateKind(*own, {QDate(2026, 12, 21), job.operatorCode, job.operatorCode, accounts},
                                                      job.kind, job.kind);
            });
        // The threads refer to locals of this function, so they must all have ended before it
        // returns.
        for (std::thread &t : threads)
            t.join();
        return outcomes;
    }

    // Every non-empty PZH of the kind names a stored voucher of its document, and every voucher of
    // the kind's documents is held by its document.
    void booksAgree(const QString &kind)
    {
        // The coalesce makes null and empty numbers alike count as not posted. Both directions are
        // needed: the first query finds a number whose voucher is gone, the second a voucher whose
        // document was released or renumbered.
        const QString table = kind + QStringLiteral("_ZB");
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 D where coalesce(D.PZH,'')<>'' and not exists "
                                       "(select 1 from JZPZ_ZB Z where Z.PZH=D.PZH and Z.DJID=D.ID)")
                            .arg(table)),
                  0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB Z where Z.DJLX=? and not exists "
                                       "(select 1 from %1 D where D.ID=Z.DJID and D.PZH=Z.PZH)")
                            .arg(table),
                        {kind}),
                  0);
    }
};

TEST_P(ConcurrencyTest, TwoRunsOverTheSameDocumentsPostEachOnceWithNumbersOfTheirOwn)
{
    losses(1, 50);
    const QList<KindOutcome> out = together({{"BSD", "0000"}, {"BSD", "0000"}});
    EXPECT_EQ(out.at(0).failure + out.at(1).failure, QString());
    // How the 50 are divided between the two runs is left to timing; only the sum is fixed.
    EXPECT_EQ(out.at(0).documents + out.at(1).documents, 50);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 50);
    // count(distinct) ignores nulls, so 50 means that each document has a number and no two share
    // one.
    EXPECT_EQ(count(QStringLiteral("select count(distinct PZH) from BSD_ZB")), 50);
    booksAgree(QStringLiteral("BSD"));
}

TEST_P(ConcurrencyTest, KindsOfOnePrefixAtOnceNeverShareANumber)
{
    // The same operator on two kinds, and an operator whose code ends alike.
    losses(1, 20);
    losses(21, 40, QStringLiteral("LLD"));
    losses(41, 60, QStringLiteral("BYD"));
    // Only the last four characters of the code enter the number: A0001 and 0001 both give the
    // prefix 26122100019, so three runs draw on one counter.
    const QList<KindOutcome> out = together({{"BSD", "0001"}, {"LLD", "0001"}, {"BYD", "A0001"}});
    for (const KindOutcome &o : out) {
        EXPECT_EQ(o.failure, QString());
        EXPECT_EQ(o.documents, 20);
    }
    EXPECT_EQ(count(QStringLiteral("select count(distinct ID) from JZPZ_ZB")), 60);
    // Sixty different IDs with 60 as the highest counter: the runs left no gaps either.
    EXPECT_EQ(main().scalar(QStringLiteral("select max(PZH) from JZPZ_ZB")).toString(),
              QStringLiteral("2612210001900060"));
    for (const char *kind : {"BSD", "LLD", "BYD"})
        booksAgree(QString::fromLatin1(kind));
}

TEST_P(ConcurrencyTest, AnUndoRacingARunLeavesEveryNumberWithItsVoucher)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A fresh ID range per round, D001 to D040 and then D041 to D080, because documents of
        // earlier rounds remain in the table.
        losses(round * 40 + 1, round * 40 + 20);
        // Whatever an earlier round's undo left pending is posted again first.
        ASSERT_GE(run(QStringLiteral("BSD")).documents, 20);
        // These twenty are pending when the race starts, so the run has work to do while the undo
        // takes back the ones already posted.
        losses(round * 40 + 21, round * 40 + 40);
        const QList<KindOutcome> out = together({{"BSD", "0000"}, {"BSD", "0000", true}});
        EXPECT_EQ(out.at(0).failure + out.at(1).failure, QString());
        // Which documents end up posted depends on who gets there first, so no count is checked,
        // only that numbers and vouchers match.
        booksAgree(QStringLiteral("BSD"));
    }
}

LUMORA_INSTANTIATE_ENGINES(ConcurrencyTest);

} // namespace
} // namespace lumora::accounting
