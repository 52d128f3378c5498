#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QSet>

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
        lumora::coretest::CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("000123"), QString(), QStringLiteral("张三"), QStringLiteral("zhang"));
        Session().DocNoSuffix = QStringLiteral("00");
        Session().OtherRights = QStringLiteral("'SEE_ALL_DJ'");
        Session().LoginName = QStringLiteral("zhang");
        Session().DeptRights = QStringLiteral("'01'");
        main().execute(QStringLiteral("create table TST_ZB (ID varchar(16) not null, ZDR varchar(50) null, "
                                      "BMBM varchar(20) null, constraint TST_ZB_INDEX primary key (ID))"));
    }

    void store(const QString &id, const QString &maker = QStringLiteral("张三"), const QString &dept = QStringLiteral("01"))
    {
        main().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {id, maker, dept});
    }

    QString prefix() const { return QStringLiteral("261221") + QStringLiteral("0123") + QStringLiteral("00"); }
};

TEST_P(NumberingTest, FirstNumberOfTheDayAndTheCounter)
{
    main().execute(QStringLiteral("insert into GG_LSH(YGBM,DJLX,RQ,LSH) values(?,?,?,?)"),
                   {QStringLiteral("000123"), QStringLiteral("TST"), QStringLiteral("20261220"), 12});

    // An empty operator id takes the last four characters of the code.
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0001"));
    EXPECT_EQ(Session().OperatorID, QStringLiteral("0123"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LSH where YGBM='000123' and DJLX='TST'")).toInt(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), 0);

    // Asking again without saving proposes the same number; saving moves the counter.
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0001"));
    SaveDocumentNumber(QStringLiteral("TST"), prefix() + QStringLiteral("0007"));
    EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), 7);
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0008"));

    SaveDocumentNumber(QStringLiteral("TST"), prefix() + QStringLiteral("00X7"));
    EXPECT_EQ(main().scalar(QStringLiteral("select LSH from GG_LSH where RQ='20261221'")).toInt(), 7);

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
    // The other computer saves the same proposal first.
    conn().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {proposed, QStringLiteral("张三"), QStringLiteral("01")});

    QString number = proposed;
    int attempts = 0;
    SaveNewDocument(QStringLiteral("TST"), number, [&](const QString &id) {
        ++attempts;
        db::Transaction tx(main());
        main().execute(QStringLiteral("insert into TST_ZB values(?,?,?)"), {id, QStringLiteral("张三"), QStringLiteral("01")});
        tx.commit();
    });
    SaveDocumentNumber(QStringLiteral("TST"), number);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(number, prefix() + QStringLiteral("0002"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TST_ZB")).toInt(), 2);
    EXPECT_EQ(NewDocumentNumber(QStringLiteral("TST")), prefix() + QStringLiteral("0003"));

    // A failure that is no collision is not retried.
    QString other = prefix() + QStringLiteral("0009");
    attempts = 0;
    EXPECT_THROW(SaveNewDocument(QStringLiteral("TST"), other,
                                 [&](const QString &) {
                                     ++attempts;
                                     throw db::DbError(QStringLiteral("disk full"));
                                 }),
                 db::DbError);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(other, prefix() + QStringLiteral("0009"));
}

TEST_P(NumberingTest, PriorAndNext)
{
    Session().OperatorID = QStringLiteral("0123");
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
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0005"), QStringLiteral("next")),
              prefix() + QStringLiteral("0006"));

    main().execute(QStringLiteral("delete from TST_ZB"));
    EXPECT_EQ(AdjacentDocumentId(kind, prefix() + QStringLiteral("0001"), QStringLiteral("prior")),
              prefix() + QStringLiteral("9999"));
    EXPECT_EQ(AdjacentDocumentId(kind, QStringLiteral("2612200123000003"), QStringLiteral("next")),
              prefix() + QStringLiteral("0001"));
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
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 2);
}

TEST_P(NumberingTest, LogInsideATransactionIsPartOfIt)
{
    db::Transaction tx(main());
    main().execute(QStringLiteral("insert into TST_ZB values('A','张三','01')"));
    WriteSystemLog(QStringLiteral("进入[采购入库单]"));
    tx.commit();
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from TST_ZB")).toInt(), 1);
}

LUMORA_INSTANTIATE_ENGINES(NumberingTest);

TEST(TimeIds, WidthsAndUniqueness)
{
    QSet<QString> longIds, ids;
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

    const int s = MakeShortTimeId(3);
    const QString text = QString::number(s);
    EXPECT_TRUE(text.endsWith(QStringLiteral("00003")));
    EXPECT_LE(s / 100000, 5959);
}

TEST(TimeIds, DateTexts)
{
    ResetSession();
    Session().CurrentRQ = QDate(2026, 1, 5);
    EXPECT_EQ(CurrentDateYmd(), QStringLiteral("20260105"));
    EXPECT_EQ(DateYmd(QDate(1999, 12, 31)), QStringLiteral("19991231"));
    ResetSession();
}

} // namespace
