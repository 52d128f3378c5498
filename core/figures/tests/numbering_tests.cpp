/*
 * Checks how document numbers are proposed, saved and stepped through, along with the operation
 * log and the time-based ids. A proposal only reads ahead; the counter in GG_LSH moves when a
 * number is saved, normally in the same transaction as the document, and SaveNewDocument changes
 * the caller's number if another writer got there first. The fixtures use two connections, main()
 * for the program under test and conn() for a second computer or an independent look at the
 * committed rows. Race tests repeat the first save of the day from many threads or processes at
 * once.
 */
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QSet>

#include <barrier>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::core;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

class NumberingTest : public lumora::coretest::CoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture may skip or fail, and returning from it does not stop this function.
        // Hence the check before the database is touched.
        lumora::coretest::CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("000123"), QString(), QStringLiteral("张三"), QStringLiteral("zhang"));
        Session().DocNoSuffix = QStringLiteral("00");
        Session().OtherRights = QStringLiteral("'SEE_ALL_DJ'");
        Session().LoginName = QStringLiteral("zhang");
        Session().DeptRights = QStringLiteral("'01'");
        // Numbers of the kind TST are looked up in TST_ZB. Its primary key is what finally refuses
        // a number stored twice.
        main().execute(QStringLiteral("create table TST_ZB (ID varchar(16) not null, ZDR varchar(50) null, "
                                      "BMBM varchar(20) null, constraint TST_ZB_INDEX primary key (ID))"));
    }

    // Writes the document without touching the counter, so tests can set up numbers that GG_LSH
    // knows nothing about.
    void store(const QString &id, const QString &maker = QStringLiteral("张三"), const QString &dept = QStringLiteral("01"))
    {
        main().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {id, maker, dept});
    }

    // Date 261221, operator 0123 and suffix 00 make 12 characters; the four counter digits fill
    // the 16 of the ID column.
    QString prefix() const { return QStringLiteral("261221") + QStringLiteral("0123") + QStringLiteral("00"); }
};

TEST_P(NumberingTest, FirstNumberOfTheDayAndTheCounter)
{
    // The previous day's counter stands at 12. The new day must start again at 0001 and reuse this
    // row, since the count below expects one row for operator and kind.
    main().execute(QStringLiteral("insert into GG_LSH(YGBM,DJLX,RQ,LSH) values(?,?,?,?)"),
                   {QStringLiteral("000123"), QStringLiteral("TST"), QStringLiteral("20261220"), 12});

    // An empty operator id takes the last four characters of the code.
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0001"));
    EXPECT_EQ(Session().OperatorID, QStringLiteral("0123"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LSH where YGBM='000123' and DJLX='TST'")).toInt(), 1);
    // A proposal does not use up its number: the counter still reads 0 after 0001 was proposed.
    EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), 0);

    // Asking again without saving proposes the same number; saving moves the counter.
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0001"));
    // The counter takes the last four digits of the saved number, so a jump to 0007 makes 0008
    // next. A tail that is no number, such as 00X7, leaves it unchanged.
    SaveDocumentNumber(QStringLiteral("TST"), prefix() + QStringLiteral("0007"));
    EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), 7);
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0008"));

    SaveDocumentNumber(QStringLiteral("TST"), prefix() + QStringLiteral("00X7"));
    EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), 7);

    // Four digits are all there is room for, so the number after 9999 wraps to 0000.
    main().execute(QStringLiteral("update GG_LSH set LSH=9999"));
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0000"));
}

TEST_P(NumberingTest, StoredNumbersAreSkipped)
{
    store(prefix() + QStringLiteral("0001"));
    store(prefix() + QStringLiteral("0002"));
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0003"));
}

TEST_P(NumberingTest, OneOperatorSavingOnTwoComputers)
{
    const QString proposed = NewDocumentNumber(QStringLiteral("TST"));
    // The other computer saves the same proposal first: the save takes the next free number.
    conn().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {proposed, QStringLiteral("张三"), QStringLiteral("01")});

    QString number = proposed;
    int attempts = 0;
    // The callback must store the document under the id it receives, not under the earlier
    // proposal, because SaveNewDocument may have moved on. Committing the row and the counter
    // together keeps them in step.
    SaveNewDocument(QStringLiteral("TST"), number, [&](const QString &id) {
        ++attempts;
        db::Transaction tx(main());
        main().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {id, QStringLiteral("张三"), QStringLiteral("01")});
        SaveDocumentNumber(QStringLiteral("TST"), id);
        tx.commit();
    });
    // One attempt suffices: the taken 0001 is noticed before the callback runs, which therefore
    // sees 0002 at once.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(number, prefix() + QStringLiteral("0002"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TST_ZB")).toInt(), 2);
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0003"));

    // The key stays the final guard: a program that does not queue on the counter stores the
    // number between the take and the write (SQLite lets no other writer in at all).
    if (engine() == db::Engine::PostgreSQL) {
        QString typed = prefix() + QStringLiteral("0005");
        attempts = 0;
        SaveNewDocument(QStringLiteral("TST"), typed, [&](const QString &id) {
            // Only the first attempt is made to collide. The insert below then breaks the key, and
            // the retry gets 0006; colliding each time would leave no attempt that could succeed.
            if (++attempts == 1)
                conn().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"),
                               {id, QStringLiteral("张三"), QStringLiteral("01")});
            db::Transaction tx(main());
            main().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {id, QStringLiteral("张三"), QStringLiteral("01")});
            tx.commit();
        });
        EXPECT_EQ(attempts, 2);
        EXPECT_EQ(typed, prefix() + QStringLiteral("0006"));
    }

    // A failure that is no collision is not retried.
    QString other = prefix() + QStringLiteral("0009");
    attempts = 0;
    // An error other than a collision must reach the caller after one attempt, with the number
    // unchanged.
    EXPECT_THROW(SaveNewDocument(QStringLiteral("TST"), other,
                                 [&](const QString &) {
                                     ++attempts;
                                     throw db::DbError(QStringLiteral("disk full"));
                                 }),
                 db::DbError);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(other, prefix() + QStringLiteral("0009"));
}

// The day's first documents of one operator, proposed and saved at the same moment on tills of
// their own: every save lands, on numbers 0001 up without a gap, and the counter ends at the last.
class NumberingRaceTest : public NumberingTest
{
protected:
    void SetUp() override
    {
        NumberingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Filled before the tills start: from then on they only read the session.
        Session().OperatorID = QStringLiteral("0123");
    }

    // What one till does: the proposal when the slip is started, the save when it is done.
    static QString firstSlip(db::Connection &c)
    {
        QString number = NewDocumentNumber(c, QStringLiteral("TST"));
        // Each till passes its own connection throughout, never main(). The number is updated by
        // reference, so the returned one may differ from the proposal.
        SaveNewDocument(c, QStringLiteral("TST"), number, [&](const QString &id) {
            db::Transaction tx(c);
            c.execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {id, QStringLiteral("张三"), QStringLiteral("01")});
            SaveDocumentNumber(c, QStringLiteral("TST"), id);
            tx.commit();
        });
        return number;
    }

    void startTheDay()
    {
        // Rounds must not see each other's rows. Only a counter from the previous day remains, so
        // the tills also race to move it to the new day.
        main().execute(QStringLiteral("delete from TST_ZB"));
        main().execute(QStringLiteral("delete from GG_LSH"));
        main().execute(QStringLiteral("insert into GG_LSH(YGBM,DJLX,RQ,LSH) values(?,?,?,?)"),
                       {QStringLiteral("000123"), QStringLiteral("TST"), QStringLiteral("20261220"), 31});
    }

    // "0001 0002 …" with today's prefix, as one text so that a failure reads.
    std::string numbered(int count) const
    {
        QStringList numbers;
        for (int k = 1; k <= count; ++k)
            numbers << prefix() + QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0'));
        return numbers.join(QLatin1Char(' ')).toStdString();
    }

    // A gap or a wrong number shows in the joined text. The single counter row proves that racing
    // tills did not each add their own, and its value must match the last number.
    void expectNumbered(int count)
    {
        QStringList stored;
        auto q = main().query(QStringLiteral("select ID from TST_ZB order by ID"));
        while (q.next())
            stored << q.value(0).toString();
        EXPECT_EQ(stored.join(QLatin1Char(' ')).toStdString(), numbered(count));
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LSH")).toInt(), 1);
        EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), count);
    }
};

TEST_P(NumberingRaceTest, TillsOnTheirOwnConnections)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "one SQLite file is shared by programs, not by threads of one";
    const db::ConnectionParams params = accountSet().params();
    for (const int tills : {2, 8, 20}) {
        SCOPED_TRACE(tills);
        startTheDay();
        // Sized before the threads start, so each one writes only its own element and no lock is
        // needed.
        std::vector<QString> taken(tills);
        // Threads arrive here with their connections already open, so the time spent opening them
        // does not spread out the race.
        std::barrier start(tills);
        std::vector<std::thread> threads;
        for (int n = 0; n < tills; ++n)
            threads.emplace_back([&, n] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                start.arrive_and_wait();
                // An exception leaving a thread function would end the whole program. Its text
                // goes into the till's slot instead and spoils the comparison below.
                try {
                    taken[n] = firstSlip(*own);
                } catch (const std::exception &e) {
                    taken[n] = QString::fromUtf8(e.what());
                }
            });
        for (std::thread &t : threads)
            t.join();
        // Which till gets which number is not fixed, so the results are sorted. Equal length makes
        // text order the same as number order.
        QStringList numbers(taken.begin(), taken.end());
        numbers.sort();
        EXPECT_EQ(numbers.join(QLatin1Char(' ')).toStdString(), numbered(tills));
        expectNumbered(tills);
    }
}

TEST_P(NumberingRaceTest, ProgramsOnOneSQLiteFile)
{
    if (engine() != db::Engine::SQLite)
        GTEST_SKIP() << "the PostgreSQL tills are threads";
    const db::ConnectionParams params = accountSet().params();
    for (const int programs : {2, 8}) {
        SCOPED_TRACE(programs);
        startTheDay();
        // Each program opens its file, says so, and waits for the word to start.
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int n = 0; n < programs; ++n) {
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                // Stays 1 unless the slip was saved, so the parent sees a failure in the exit
                // status.
                int code = 1;
                try {
                    std::unique_ptr<db::Connection> own = db::Connection::open(params);
                    char byte = 0;
                    if (write(ready[1], "r", 1) == 1 && read(go[0], &byte, 1) == 1) {
                        firstSlip(*own);
                        code = 0;
                    }
                } catch (...) {
                }
                // A child must not return into the test, where it would fork again and run the
                // remaining checks. _exit also skips the exit handlers and buffered output
                // inherited from the parent.
                _exit(code);
            }
            children.push_back(child);
        }
        char byte = 0;
        for (int n = 0; n < programs; ++n)
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        // One byte per child: each reads exactly one, so a single write releases them all.
        const std::string word(std::size_t(programs), 'g');
        ASSERT_EQ(write(go[1], word.data(), word.size()), ssize_t(programs));
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        expectNumbered(programs);
    }
}

TEST_P(NumberingTest, PriorAndNext)
{
    Session().OperatorID = QStringLiteral("0123");
    // Stepping back crosses into the previous day. Forward, 0005 leads to 0008 because that is the
    // next stored number, even though another maker wrote it.
    store(QStringLiteral("2612200123000003"));
    store(prefix() + QStringLiteral("0005"));
    store(prefix() + QStringLiteral("0008"), QStringLiteral("李四"));
    store(prefix() + QStringLiteral("0009"), QStringLiteral("张三"), QStringLiteral("02")); // other department

    const QString kind = QStringLiteral("TST");
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0005"), QStringLiteral("prior")),
              QStringLiteral("2612200123000003"));
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0005"), QStringLiteral("next")),
              prefix() + QStringLiteral("0008"));
    // Past the last visible document the counter steps on within today's prefix, wrapping.
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0008"), QStringLiteral("next")),
              prefix() + QStringLiteral("0009"));
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("9999"), QStringLiteral("next")),
              prefix() + QStringLiteral("0001"));
    EXPECT_EQ(AdjacentDocumentId(kind, QString(), QStringLiteral("next")), QString());

    // Without SEE_ALL_DJ only the operator's own documents are stepped through.
    Session().OtherRights.clear();
    // The other maker's 0008 is now hidden, so nothing visible follows 0005 and the number is
    // simply counted up to 0006.
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0005"), QStringLiteral("next")),
              prefix() + QStringLiteral("0006"));

    // With no documents left, only the arithmetic remains: before 0001 comes 9999, and a number
    // from an earlier day steps forward to today's 0001.
    main().execute(QStringLiteral("delete from TST_ZB"));
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0001"), QStringLiteral("prior")),
              prefix() + QStringLiteral("9999"));
    EXPECT_EQ(AdjacentDocumentId(kind, QStringLiteral("2612200123000003"), QStringLiteral("next")),
              prefix() + QStringLiteral("0001"));
    // Going back from an earlier day with nothing stored shows the message and returns the number
    // it was given.
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("不好意思，前面已经没有单据了！"), Answer::Ok).withCaption(QStringLiteral("提示"));
    EXPECT_EQ(AdjacentDocumentId(kind, QStringLiteral("2612200123000003"), QStringLiteral("prior")),
              QStringLiteral("2612200123000003"));
}

TEST_P(NumberingTest, OperationLog)
{
    Session().ComputerName = QStringLiteral("till-1");
    Session().ComputerIP = QStringLiteral("10.0.0.5");
    WriteSystemLog(QStringLiteral("进入[后台]"));
    WriteSystemLog(QStringLiteral("退出[后台]"));
    auto q = main().query(QStringLiteral("select ID, BM, MC, CONTENT, COMPUTER_NAME, COMPUTER_IP, SJ from GG_LOG order by ID"));
    QStringList contents;
    QSet<QString> ids;
    while (q.next()) {
        // The ids must also ascend as text, since the contents are read in ID order and compared
        // with the order of writing.
        EXPECT_EQ(q.value(0).toString().size(), 17);
        ids.insert(q.value(0).toString());
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("000123"));
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("张三"));
        contents << q.value(3).toString();
        EXPECT_EQ(q.value(4).toString(), QStringLiteral("till-1"));
        EXPECT_EQ(q.value(5).toString(), QStringLiteral("10.0.0.5"));
        EXPECT_TRUE(q.value(6).toDateTime().isValid());
    }
    EXPECT_EQ(contents, (QStringList{QStringLiteral("进入[后台]"), QStringLiteral("退出[后台]")}));
    EXPECT_EQ(ids.size(), 2);

    // Disconnected: nothing written, nothing raised.
    FormDM->CloseMainConnection();
    EXPECT_NO_THROW(WriteSystemLog(QStringLiteral("x")));
    // Read through conn(), because main() is closed. The two earlier entries are still the only
    // ones.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 2);
}

TEST_P(NumberingTest, LogInsideATransactionIsPartOfIt)
{
    db::Transaction tx(main());
    main().execute(QStringLiteral("insert into TST_ZB values('A','张三','01')"));
    WriteSystemLog(QStringLiteral("进入[采购入库单]"));
    tx.commit();
    // The second connection sees committed rows only, so both counts show what the one commit made
    // visible.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from TST_ZB")).toInt(), 1);
}

LUMORA_INSTANTIATE_ENGINES(NumberingTest);
// The race fixture inherits only setup and helpers; the tests of NumberingTest are not run again
// for it.
LUMORA_INSTANTIATE_ENGINES(NumberingRaceTest);

TEST(TimeIds, WidthsAndUniqueness)
{
    QSet<QString> longIds, ids;
    // If two calls within one clock tick gave the same text, the sets would end up smaller than
    // 2000.
    for (int i = 0; i < 2000; ++i) {
        const QString l = MakeLongTimeId();
        ASSERT_EQ(l.size(), 17);
        longIds.insert(l);
        const QString t = MakeTimeId(7);
        ASSERT_EQ(t.size(), 18);
        ids.insert(t);
    }
    EXPECT_EQ(longIds.size(), 2000);
    EXPECT_EQ(ids.size(), 2000);
    EXPECT_EQ(MakeTimeId(0).size(), 18);

    // The argument fills the last five digits, so 3 ends in 00003. With at most 5959 in front, the
    // largest value here is 595900003, which fits a 32-bit int.
    const int s = MakeShortTimeId(3);
    const QString text = QString::number(s);
    EXPECT_TRUE(text.endsWith(QStringLiteral("00003")));
    EXPECT_LE(s / 100000, 5959);
}

TEST(TimeIds, DateTexts)
{
    // There is no fixture here, so the global session is reset by hand before and after. The date
    // comes from the session, not the clock, and 5 January must be padded to 0105.
    ResetSession();
    Session().CurrentRQ = QDate(2026, 1, 5);
    EXPECT_EQ(CurrentDateYmd(), QStringLiteral("20260105"));
    EXPECT_EQ(DateYmd(QDate(1999, 12, 31)), QStringLiteral("19991231"));
    ResetSession();
}

} // namespace
