/*
 * Audits slips from several threads at the same moment and checks that the row locks let each unit
 * of stock, voucher and slip be used no more than the rules allow. The main connection prepares
 * stock and saves the slips; race() then opens and audits them on separate connections and returns
 * the outcomes, which are compared in sorted form because either thread may win. The database is
 * read afterwards to see that a refused audit left no trace.
 */
#include "sales/slip/tests/slip_fixture.h"

#include "core/session/session.h"

#include <barrier>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::sales;
using namespace lumora::documents;
using lumora::sales::testing::SlipLine;
using lumora::sales::testing::SlipPayment;

namespace {

// Two offices, each on its own connection, audit at the same moment.
class SlipConcurrencyTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be tested here before the engine is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (engine() != db::Engine::PostgreSQL)
            GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    }

    void TearDown() override
    {
        // The setting is shared by the whole process. Resetting it here, not at the end of a test,
        // also covers a test that stops early.
        core::Settings().AllowNegativeStock = false;
        SlipTest::TearDown();
    }

    // The audits of the numbers, all released together, each on its own connection.
    QList<Outcome> race(const QStringList &numbers)
    {
        // Sized before the threads start, so each writes its own element and no lock is needed.
        std::vector<Outcome> outcomes(numbers.size());
        std::barrier start(numbers.size());
        const db::ConnectionParams params = accountSet().params();
        std::vector<std::thread> offices;
        for (int n = 0; n < numbers.size(); ++n)
            offices.emplace_back([&, n] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                DocumentEngine slip(*FindDocumentKind(kSalesSlipKind), *own);
                // Opened before the barrier, so every thread has loaded its slip as unaudited
                // before the first audit begins.
                slip.open(numbers[n]);
                start.arrive_and_wait();
                outcomes[n] = slip.post(AuditDirection::Audit, PostingInput::fromSession());
            });
        // The threads use locals of this function by reference, so all must finish before the
        // outcomes are read or the function returns.
        for (std::thread &t : offices)
            t.join();
        return QList<Outcome>(outcomes.begin(), outcomes.end());
    }

    static QStringList texts(const QList<Outcome> &outcomes)
    {
        QStringList out;
        for (const Outcome &o : outcomes)
            out << (o.done() ? QStringLiteral("done") : o.text);
        out.sort();
        return out;
    }
};

TEST_P(SlipConcurrencyTest, TwoSlipsForTheLastThreeUnitsOneCommits)
{
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=3,KYSL=3,KCJE=6"));
    const QStringList slips{saveSlip({SlipLine{}}), saveSlip({SlipLine{}})};
    EXPECT_EQ(texts(race(slips)),
              (QStringList{QStringLiteral("done"), QStringLiteral("审核通过后，当前行药品的可用库存数量(0)将为负数！")}));
    EXPECT_DOUBLE_EQ(stock().kysl, 0);
    // Only the committed slip reached the customer.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), 15);
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_ZB where SH='T'")), 1);
}

TEST_P(SlipConcurrencyTest, WithNegativeStockAllowedBothLandAndBothReachTheCustomer)
{
    core::Settings().AllowNegativeStock = true;
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=3,KYSL=3,KCJE=6"));
    const QStringList slips{saveSlip({SlipLine{}}), saveSlip({SlipLine{}})};
    EXPECT_EQ(texts(race(slips)), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
    // Both audits must count: 3 − 3 − 3 = −3. A lost update would leave 0 here and 15 instead of
    // 30 with the customer.
    EXPECT_DOUBLE_EQ(stock().kysl, -3);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), 30);
}

TEST_P(SlipConcurrencyTest, OneVoucherOnTwoSlipsIsUsedOnceAndASlipAuditedTwicePostsOnce)
{
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q1"}, {"ZT", 0}});
    const QList<SlipPayment> voucher{{QStringLiteral("C4"), kVoucher, 5, QStringLiteral("Q1")}};
    const QStringList slips{saveSlip({SlipLine{}}, QStringLiteral("C01"), voucher),
                            saveSlip({SlipLine{}}, QStringLiteral("C01"), voucher)};
    EXPECT_EQ(texts(race(slips)), (QStringList{QStringLiteral("done"), QStringLiteral("代金券编号(Q1)已使用！")}));
    EXPECT_EQ(number(QStringLiteral("select count(*) from DJQ_MX where ZT=1")), 1);
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);

    const QString once = saveSlip({SlipLine{}});
    // The same number twice: both threads open the slip unaudited, and the later one must notice
    // the change, so stock falls once, from 7 to 4.
    EXPECT_EQ(texts(race({once, once})), (QStringList{QStringLiteral("done"), kStateChangedMessage}));
    EXPECT_DOUBLE_EQ(stock().kcsl, 4);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(SlipConcurrencyTest);
