/*
 * Checks that cancelling the audit of a receiving note and generating its voucher cannot both win.
 * The fixture saves and audits a note through the forms engine, and generate() runs the RKD kind
 * on whichever connection it is given. One test puts generation strictly before the cancel; the
 * other starts both together from two threads. Afterwards the note's SH and PZH and the rows in
 * JZPZ_ZB must tell one consistent story.
 */
#include "accounting/generation.h"
#include "accounting/tests/generation_fixture.h"
#include "forms/documents/engine.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace lumora::accounting {
namespace {

const QString kVoucherRefusal = QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！");

// A receiving note audited through its engine, and generation on another connection.
class CancelRaceTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only to this point, so without the
        // check the inserts below would run on a fixture that is not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Replaces the account table with the mapped accounts, numbered from 1, which generate()
        // then reads through BusinessAccounts.
        main().execute(QStringLiteral("delete from GG_KM"));
        int id = 0;
        for (const auto &[name, code] : testing::kMappedAccounts)
            insert(QStringLiteral("GG_KM"), {{"ID", ++id}, {"KMMC", QString::fromUtf8(name)}, {"KMBM", code}});
    }

    QString auditedNote()
    {
        const QString number = saveNewNote({purchasing::testing::LineRow{QStringLiteral("Y1"), 5, 2}});
        // A function that returns a value cannot use ASSERT_TRUE, so a failed audit is recorded
        // and the test goes on.
        EXPECT_TRUE(auditNote());
        return number;
    }

    static KindOutcome generate(db::Connection &connection)
    {
        return GenerateKind(connection,
                            {QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"),
                             BusinessAccounts::read(connection)},
                            QStringLiteral("RKD"), QStringLiteral("采购入库单"));
    }
};

TEST_P(CancelRaceTest, AVoucherMadeAfterTheNoteWasOpenedRefusesItsCancel)
{
    const QString number = auditedNote();
    // The window still shows the note without a voucher when generation takes it elsewhere.
    ASSERT_EQ(generate(conn()).documents, 1);
    const documents::Outcome out = cancel();
    EXPECT_FALSE(out.done());
    EXPECT_EQ(out.text.toStdString(), kVoucherRefusal.toStdString());
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {number}), QStringLiteral("T"));
}

TEST_P(CancelRaceTest, ACancelRacingGenerationEitherCancelsOrIsRefused)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers";
    const db::ConnectionParams params = accountSet().params();
    // The barrier does not decide who wins, so several rounds, each with a new note, give both
    // orders a chance.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString number = auditedNote();
        std::barrier start(2);
        KindOutcome generated;
        std::thread run([&] {
            // The thread opens its own connection, and does so before the barrier, so that
            // connecting does not give the cancel a head start.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            start.arrive_and_wait();
            generated = generate(*own);
        });
        start.arrive_and_wait();
        const documents::Outcome cancelled = cancel();
        // The thread writes generated, so it may be read only after the join.
        run.join();
        // Losing the race is no failure for generation: this must be empty whichever side won.
        EXPECT_EQ(generated.failure, QString());
        const QString sh = text(QStringLiteral("select SH from RKD_ZB where ID=?"), {number});
        const QString pzh = text(QStringLiteral("select PZH from RKD_ZB where ID=?"), {number});
        const int vouchers = count(QStringLiteral("select count(*) from JZPZ_ZB where DJID=?"), {number});
        if (cancelled.done()) {
            EXPECT_EQ(sh, QStringLiteral("F"));
            EXPECT_EQ(pzh, QString());
            EXPECT_EQ(vouchers, 0);
        } else {
            // Which refusal appears depends on when the cancel notices the other side, so both
            // texts are accepted.
            EXPECT_TRUE(cancelled.text == kVoucherRefusal || cancelled.text == documents::kStateChangedMessage)
                << cancelled.text.toStdString();
            EXPECT_EQ(sh, QStringLiteral("T"));
            EXPECT_FALSE(pzh.isEmpty());
            // The number on the note must be that of its one voucher, not merely some number.
            EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJID=? and PZH=?"), {number, pzh}), 1);
        }
    }
}

LUMORA_INSTANTIATE_ENGINES(CancelRaceTest);

} // namespace
} // namespace lumora::accounting
