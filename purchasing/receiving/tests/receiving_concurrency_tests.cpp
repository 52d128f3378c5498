#include "purchasing/receiving/tests/receiving_fixture.h"

#include <array>
#include <atomic>
#include <barrier>
#include <optional>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::purchasing::testing::LineRow;
using lumora::purchasing::testing::StockRow;

namespace {

constexpr int kOffices = 8;
constexpr int kRounds = 20;
const char *const kDrugs[3] = {"Y1", "Y3", "Y4"};

// Eight offices, each on its own connection, audit and cancel receiving notes whose lines list
// the same three stock rows in different orders, all at the same moment.
class ReceivingConcurrencyTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (engine() != db::Engine::PostgreSQL)
            GTEST_SKIP() << "SQLite serialises writers; the lock order is PostgreSQL's question";
        drug(QStringLiteral("Y4"), QStringLiteral("板蓝根颗粒"), QStringLiteral("M"), 0, false);
        // Every order of the three rows, and two more; note n takes n + 1 units of each drug.
        const std::array<std::array<int, 3>, kOffices> orders{{{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1},
                                                               {2, 0, 1}, {1, 2, 0}, {2, 1, 0}, {1, 0, 2}}};
        for (int n = 0; n < kOffices; ++n) {
            QList<LineRow> rows;
            for (int d : orders[n])
                rows << LineRow{QLatin1String(kDrugs[d]), double(n + 1), 2};
            m_notes << saveNewNote(rows);
        }
    }

    // What each office does in a round: audit or cancel its note, or nothing.
    using Directions = std::array<std::optional<AuditDirection>, kOffices>;

    // The offices post their notes, all released together; the refusals.
    QStringList round(const Directions &directions)
    {
        m_directions = directions;
        m_start->arrive_and_wait();
        m_done->arrive_and_wait();
        QStringList refused;
        for (int n = 0; n < kOffices; ++n) {
            if (!m_directions[n])
                continue;
            if (!m_outcomes[n].done())
                refused << m_notes[n] + QStringLiteral(": ") + m_outcomes[n].text;
            else
                m_audited[n] = *m_directions[n] == AuditDirection::Audit;
        }
        return refused;
    }

    void startOffices()
    {
        m_start = std::make_unique<std::barrier<>>(kOffices + 1);
        m_done = std::make_unique<std::barrier<>>(kOffices + 1);
        const db::ConnectionParams params = accountSet().params();
        for (int n = 0; n < kOffices; ++n)
            m_offices.emplace_back([this, n, params] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                DocumentEngine note(PurchasingKind(kReceivingKind), *own);
                for (;;) {
                    m_start->arrive_and_wait();
                    if (m_stop)
                        return;
                    if (m_directions[n]) {
                        note.open(m_notes[n]);
                        m_outcomes[n] = note.post(*m_directions[n], documents::PostingInput::fromSession());
                    }
                    m_done->arrive_and_wait();
                }
            });
    }

    void stopOffices()
    {
        m_stop = true;
        m_start->arrive_and_wait();
        for (std::thread &t : m_offices)
            t.join();
    }

    // What the audit of every note leaves: SH, the three stock rows (each note brings n + 1 units
    // at 2.00 of every drug) and the supplier's payable.
    void setAllAudited()
    {
        double units = 0;
        for (int n = 0; n < kOffices; ++n)
            units += n + 1;
        db::Transaction tx(main());
        for (const QString &number : std::as_const(m_notes))
            main().execute(QStringLiteral("update RKD_ZB set SH='T',SHR=? where ID=?"), {core::Session().OperatorName, number});
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=2 where BMBM='01' and CKBM='0101'"),
                       {units, units, 2 * units});
        main().execute(QStringLiteral("update BM_WLDW set YINFYE=?,WLYE=? where BM='G01'"),
                       {20 + 6 * units, -(20 + 6 * units)});
        tx.commit();
        m_audited.fill(true);
    }

    // Stock of each shared row equals what the audited notes brought in.
    void expectStockOfTheAudited()
    {
        double expected = 0;
        for (int n = 0; n < kOffices; ++n)
            if (m_audited[n])
                expected += n + 1;
        for (const char *drug : kDrugs)
            EXPECT_DOUBLE_EQ(stock(QLatin1String(drug)).value_or(StockRow{}).kcsl, expected) << drug;
        EXPECT_DOUBLE_EQ(supplier("YINFYE"), 20 + 3 * 2 * expected);
    }

    QStringList m_notes;
    Directions m_directions{};
    std::array<Outcome, kOffices> m_outcomes{};
    std::array<bool, kOffices> m_audited{};
    std::unique_ptr<std::barrier<>> m_start, m_done;
    std::vector<std::thread> m_offices;
    std::atomic<bool> m_stop = false;
};

TEST_P(ReceivingConcurrencyTest, EightCancelsAndMixedAuditsAndCancelsNeverDeadlock)
{
    startOffices();
    Directions audits, cancels;
    audits.fill(AuditDirection::Audit);
    cancels.fill(AuditDirection::Cancel);
    // Eight audits at once, then eight cancels at once, of the same notes; the later
    // repetitions start from the state the audits leave, set directly, to keep the test short.
    EXPECT_EQ(round(audits), QStringList());
    expectStockOfTheAudited();
    for (int rep = 0; rep < kRounds; ++rep) {
        SCOPED_TRACE(rep);
        if (rep > 0)
            setAllAudited();
        EXPECT_EQ(round(cancels), QStringList());
        expectStockOfTheAudited();
    }
    // Half of them audited; then every round audits four and cancels the other four.
    Directions half;
    for (int n = 0; n < kOffices; n += 2)
        half[n] = AuditDirection::Audit;
    EXPECT_EQ(round(half), QStringList());
    for (int rep = 0; rep < kRounds; ++rep) {
        SCOPED_TRACE(rep);
        Directions mixed;
        for (int n = 0; n < kOffices; ++n)
            mixed[n] = m_audited[n] ? AuditDirection::Cancel : AuditDirection::Audit;
        EXPECT_EQ(round(mixed), QStringList());
        expectStockOfTheAudited();
    }
    stopOffices();
}

LUMORA_INSTANTIATE_ENGINES(ReceivingConcurrencyTest);

} // namespace
