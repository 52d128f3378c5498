#include "exchange/exchange_file.h"
#include "exchange/store_posting.h"

#include "platform/db/connection.h"
#include "purchasing/kinds.h"
#include "exchange/tests/exchange_fixture.h"
#include "schema/catalog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <barrier>
#include <optional>
#include <thread>

namespace lumora::exchange {
namespace {

using testing::TestDatabase;

const QString kPassphrase = QStringLiteral("robust");
const StoreReceiptOptions kOptions{.partnersAndCards = true, .priceDecimals = 2, .pointsDecimals = 2};

// ApplyStoreDocuments of a store's file on a link of its own, in a thread.
class BackgroundApply
{
public:
    enum Outcome { Running, Done, DbFailure, OtherFailure };

    BackgroundApply(const db::ConnectionParams &params, const QString &path)
        : m_thread([this, params, path] {
              try {
                  std::unique_ptr<db::Connection> link = db::Connection::open(params);
                  m_pid = link->scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
                  QString error;
                  auto f = ReceivedFile::open(path, FileKind::BusinessData, ExchangeKeyFromPassphrase(kPassphrase), error);
                  if (!f)
                      throw std::runtime_error(error.toStdString());
                  ApplyStoreDocuments(f->connection(), *link, kOptions);
                  m_outcome = Done;
              } catch (const db::DbError &) {
                  m_outcome = DbFailure;
              } catch (...) {
                  m_outcome = OtherFailure;
              }
          })
    {
    }
    ~BackgroundApply() { join(); }

    // True once the link's backend waits for a lock; false when it ends first or 20 s pass.
    bool waitsForLock(const db::Connection &observer) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && m_outcome == Running) {
            if (m_pid != 0
                && observer
                           .scalar(QStringLiteral("select count(*) from pg_stat_activity where pid=? and wait_event_type='Lock'"),
                                   {pid()})
                           .toInt()
                       == 1)
                return true;
            QThread::msleep(5);
        }
        return false;
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 pid() const { return m_pid; }
    // Once joined.
    Outcome outcome() const { return m_outcome; }

private:
    std::atomic<qint64> m_pid{0};
    std::atomic<Outcome> m_outcome{Running};
    std::thread m_thread;
};

// The head office is the fixture's account set; a reference copy of it beside takes every file
// cleanly, so the head office can be compared with "before" and "after" of each step.
class RobustTest : public exchangetest::ExchangeTest
{
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());

        put(main(), QStringLiteral("BM_WLDW"), partner("M1", 3, {{"CARD_YE", 500}, {"YUSYE", 500}, {"WLYE", -500}}));
        put(main(), QStringLiteral("BM_WLDW"), partner("M2", 3));
        for (int k = 1; k <= 12; ++k)
            put(main(), QStringLiteral("KC_KCDTB"), stockValues(QStringLiteral("02"), QStringLiteral("0201"), drug(k), 100, 200, 2));
    }
    void TearDown() override
    {
        m_reference.reset();
        ExchangeTest::TearDown();
    }

    static QString drug(int k) { return QStringLiteral("D%1").arg(k); }
    static QVariantMap partner(const char *code, int kind, QVariantMap values = {})
    {
        values.insert(QStringLiteral("DWLX"), kind);
        values.insert(QStringLiteral("QY_FLAG"), QStringLiteral("T"));
        return partnerRow(QLatin1String(code), values,
                          exchangetest::kLedgerBalances + exchangetest::kCardAndPoints
                              + QStringList{"LJJF", "LJXF", "CARD_XF"});
    }

    void atStore(const QString &table, QVariantMap values, const QString &id = {})
    {
        if (!id.isEmpty()) {
            values.insert(QStringLiteral("ID"), id);
            if (table.endsWith(QLatin1String("_ZB"))) {
                values.insert(QStringLiteral("SH"), QStringLiteral("T"));
                values.insert(QStringLiteral("RQ"), QDate(2026, 12, 20));
                if (table != QLatin1String("DBD_ZB"))
                    values.insert(QStringLiteral("BMBM"), QStringLiteral("02"));
            }
        }
        put(store(), table, values);
    }

    // A store's day of round r: sales to members over the shared stock rows, receipts from the
    // head office's supplier, recharges, and a new member with a card.
    void storeDay(int r, int sales = 40)
    {
        const QVariantMap warehouse{{"CKBM", "0201"}, {"CKMC", "二店仓库"}, {"SCPH", "B1"}, {"CB", "M"}};
        for (int n = 0; n < sales; ++n) {
            const QString id = QStringLiteral("XS%1-%2").arg(r).arg(n);
            atStore(QStringLiteral("XSD_ZB"),
                    {{"DWBM", n % 2 ? "M1" : "M2"}, {"YJS", 10}, {"XJS", 10}, {"CZJE", n % 2 ? 2 : 0}, {"BCJF", 1},
                     {"DXJF", 0}},
                    id);
            for (int k = 0; k < 3; ++k) {
                QVariantMap line = warehouse;
                line.insert({{"XH", k + 1}, {"YPBM", drug((n + k) % 12 + 1)}, {"SL", 1}, {"XSCB", 2}});
                atStore(QStringLiteral("XSD_MX"), line, id);
            }
        }
        for (int n = 0; n < 2; ++n) {
            const QString id = QStringLiteral("RK%1-%2").arg(r).arg(n);
            atStore(QStringLiteral("RKD_ZB"), {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"YJS", 30}, {"XJS", 10}}, id);
            for (int k = 0; k < 5; ++k) {
                QVariantMap line = warehouse;
                line.insert({{"XH", k + 1}, {"YPBM", drug(k + 1)}, {"SL", 5}, {"JE", 11}});
                atStore(QStringLiteral("RKD_MX"), line, id);
            }
        }
        atStore(QStringLiteral("CZD_ZB"), {{"DWBM", "M1"}, {"HJ", 50}}, QStringLiteral("CZ%1").arg(r));
        const QString member = QStringLiteral("HY%1").arg(r, 4, 10, QLatin1Char('0'));
        QVariantMap fresh = partner("", 3, {{"LLBM", "02"}, {"DJRQ", QDate(2026, 12, 20)}, {"CARD_YE", 20},
                                            {"YUSYE", 20}, {"WLYE", -20}});
        fresh.insert(QStringLiteral("BM"), member);
        fresh.insert(QStringLiteral("MC"), member);
        atStore(QStringLiteral("BM_WLDW"), fresh);
        atStore(QStringLiteral("HY_CARD"), {{"CARD", QStringLiteral("K%1").arg(r)}, {"KHBM", member}});
    }

    // The store's business file of everything it holds.
    QString writeFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        Manifest m;
        m.kind = FileKind::BusinessData;
        m.department = QStringLiteral("02");
        m.from = m.to = QDate(2026, 12, 20);
        m.written = QDateTime::currentDateTime();
        ExchangeFileWriter w(path, m, ExchangeKeyFromPassphrase(kPassphrase));
        QStringList tables;
        for (const QString &header : StoreDocumentTables()) {
            const QString prefix = header.left(header.indexOf(QLatin1Char('_')) + 1);
            tables << header << prefix + QStringLiteral("MX") << prefix + QStringLiteral("JS");
        }
        tables << QStringLiteral("BM_WLDW") << QStringLiteral("HY_CARD");
        for (const QString &t : tables)
            if (const schema::Table *declared = schema::catalog().find(t))
                w.copyRows(*declared, store());
        w.finish();
        return path;
    }
    std::unique_ptr<ReceivedFile> received(const QString &path)
    {
        QString error;
        std::unique_ptr<ReceivedFile> f =
            ReceivedFile::open(path, FileKind::BusinessData, ExchangeKeyFromPassphrase(kPassphrase), error);
        EXPECT_TRUE(f) << error.toStdString();
        return f;
    }
    StoreReceipt applyFile(const QString &path, db::Connection &target)
    {
        std::unique_ptr<ReceivedFile> f = received(path);
        if (!f)
            throw std::runtime_error("refused file");
        return ApplyStoreDocuments(f->connection(), target, kOptions);
    }

    // The reference: a new set with every row of the head office's.
    void makeReference()
    {
        m_reference = TestDatabase::create(engine());
        schema::buildAccountSet(reference());
        for (const schema::Table *t : schema::catalog().tables(schema::Scope::AccountSet))
            if (main().tableExists(t->name) && reference().tableExists(t->name))
                m_compared << t;
        db::Transaction tx(reference());
        for (const schema::Table *t : std::as_const(m_compared)) {
            const db::Connection::TableInfo from = main().tableInfo(t->name);
            const db::Connection::TableInfo to = reference().tableInfo(t->name);
            QStringList columns;
            for (const schema::Column &c : t->columns)
                if (from.columnTypes.contains(c.name.toLower()) && to.columnTypes.contains(c.name.toLower()))
                    columns << c.name;
            if (columns.isEmpty())
                continue;
            QStringList quoted;
            for (const QString &c : columns)
                quoted << db::Dialect::quote(c);
            reference().execute(QStringLiteral("delete from ") + t->name);
            db::PreparedStatement insert(reference(), reference().dialect().insertRows(t->name, columns, 1));
            main().read(QStringLiteral("select %1 from %2").arg(quoted.join(QLatin1Char(',')), t->name), QVariantList{},
                        [&](QSqlQuery &q) {
                            while (q.next()) {
                                QVariantList values;
                                for (int i = 0; i < columns.size(); ++i)
                                    values << q.value(i);
                                insert.exec(values);
                            }
                        });
        }
        tx.commit();
        ASSERT_EQ(dump(main()), dump(reference()));
    }
    db::Connection &reference() { return m_reference->connection(); }

    // Every row of every compared table but for identities, as text, sorted.
    QString dump(const db::Connection &c) const
    {
        return exchangetest::DumpRows(c, m_compared, exchangetest::Identities::Skipped);
    }

    // The backend of a PostgreSQL connection is gone (a killed client's is ended by the server).
    void waitForBackendEnd(qint64 pid)
    {
        QElapsedTimer t;
        t.start();
        while (main().scalar(QStringLiteral("select count(*) from pg_stat_activity where pid=?"), {pid}).toInt() > 0) {
            ASSERT_LT(t.elapsed(), 20000) << "backend " << pid << " still there";
            QThread::msleep(10);
        }
    }

    std::unique_ptr<TestDatabase> m_reference;
    QList<const schema::Table *> m_compared;
    QTemporaryDir m_dir;
};

// A child applying a file killed at random points leaves the head office exactly as before or as
// after; applied again, it equals a clean apply.
TEST_P(RobustTest, KilledApplyLeavesBeforeOrAfter)
{
    makeReference();
    const db::ConnectionParams target = accountSet().params();
    int before = 0, after = 0;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        storeDay(round);
        const QString path = writeFile(QStringLiteral("BusinessData02-%1.db").arg(round));
        const QString was = dump(main());
        ASSERT_EQ(was, dump(reference()));
        QElapsedTimer clean;
        clean.start();
        applyFile(path, reference());
        const qint64 spent = std::max<qint64>(clean.elapsed(), 5);
        const QString becomes = dump(reference());
        ASSERT_NE(was, becomes);

        QStringList args{path, kPassphrase};
        if (engine() == db::Engine::SQLite)
            args << QStringLiteral("sqlite") << target.file;
        else
            args << QStringLiteral("pg") << target.host << QString::number(target.port) << target.database
                 << target.user;
        QProcess child;
        child.start(QStringLiteral(EXCHANGE_APPLY_CHILD), args);
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        while (!out.contains('\n') && child.waitForReadyRead(20000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.startsWith("ready")) << out.constData() << child.readAllStandardError().constData();
        const qint64 pid = out.mid(6).trimmed().toLongLong();
        // Anywhere from its start to well past the clean apply's time.
        QThread::usleep(QRandomGenerator::global()->bounded(quint32(spent * 2500)));
        child.kill();
        child.waitForFinished();
        if (engine() == db::Engine::PostgreSQL)
            waitForBackendEnd(pid);

        const QString now = dump(main());
        EXPECT_TRUE(now == was || now == becomes) << exchangetest::FirstDifference(was, now);
        (now == was ? before : after) += 1;
        applyFile(path, main());
        const QString reapplied = dump(main());
        ASSERT_TRUE(reapplied == becomes) << exchangetest::FirstDifference(becomes, reapplied);
    }
    std::printf("[          ] killed before commit %d, after %d\n", before, after);
}

// The link's backend terminated while the apply waits for a stock row: the call throws
// db::DbError, the head office is unchanged, and a re-apply equals a clean one.
TEST_P(RobustTest, DroppedLinkLeavesTheHeadOfficeUnchanged)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "a server backend to terminate";
    makeReference();
    storeDay(1);
    const QString path = writeFile(QStringLiteral("BusinessData02.db"));
    applyFile(path, reference());
    const QString was = dump(main());

    const db::ConnectionParams params = accountSet().params();
    std::unique_ptr<db::Connection> holder = db::Connection::open(params);
    auto hold = std::make_unique<db::Transaction>(*holder);
    holder->scalar(QStringLiteral("select KCSL from KC_KCDTB where BMBM='02' and CKBM='0201' and YPBM='D7' and SCPH='B1'") +
                   holder->dialect().forUpdate());

    BackgroundApply apply(params, path);
    const bool waiting = apply.waitsForLock(main());
    EXPECT_TRUE(waiting) << "the apply never waited for the held row";
    if (waiting)
        main().scalar(QStringLiteral("select pg_terminate_backend(?)"), {apply.pid()});
    hold->rollback();
    apply.join();
    EXPECT_EQ(apply.outcome(), BackgroundApply::DbFailure);
    const QString now = dump(main());
    EXPECT_TRUE(now == was) << exchangetest::FirstDifference(was, now);

    applyFile(path, main());
    const QString reapplied = dump(main());
    EXPECT_TRUE(reapplied == dump(reference())) << exchangetest::FirstDifference(dump(reference()), reapplied);
}

// The order the deadlock needs, made on purpose: the head office holds a stock row a late sale
// of the file needs; once the apply waits for it, the head office writes a partner an early sale
// books. The apply takes every stock row before any partner, so the head office's write goes
// through and both finish; booking document by document would hold that partner and deadlock.
TEST_P(RobustTest, AHeldStockRowNeverDeadlocksThePartnersTheFileBooks)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; the lock order is PostgreSQL's question";
    storeDay(1);
    const QString path = writeFile(QStringLiteral("BusinessData02.db"));

    const db::ConnectionParams params = accountSet().params();
    std::unique_ptr<db::Connection> holder = db::Connection::open(params);
    holder->execute(QStringLiteral("set statement_timeout = 15000"));
    auto hold = std::make_unique<db::Transaction>(*holder);
    // D12 first appears in the tenth sale; M1 and M2 are booked from the first.
    ASSERT_TRUE(holder
                    ->scalar(QStringLiteral("select KCSL from KC_KCDTB where BMBM='02' and CKBM='0201' and YPBM='D12' and SCPH='B1'") +
                             holder->dialect().forUpdate())
                    .isValid());

    BackgroundApply apply(params, path);
    const bool waiting = apply.waitsForLock(main());
    EXPECT_TRUE(waiting) << "the apply never waited for the held row";
    bool written = true;
    try {
        holder->execute(QStringLiteral("update BM_WLDW set BZ='held' where BM in ('M1','M2')"));
        hold->commit();
    } catch (const db::DbError &e) {
        written = false;
        ADD_FAILURE() << "the head office's partner write failed: " << e.what();
        hold->rollback();
    }
    apply.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(apply.outcome(), BackgroundApply::Done);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from XSD_ZB")).toInt(), 40);
}

// A store's file applied while the head office audits and cancels its own receipts on the same
// stock rows and supplier: nothing deadlocks or is refused, and the figures are those of the two
// run one after the other.
TEST_P(RobustTest, ApplyRacingHeadOfficeAuditsEndsAsInSequence)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; the lock order is PostgreSQL's question";
    constexpr int kRounds = 20;
    const documents::DocumentKind &receiving = purchasing::PurchasingKind(QStringLiteral("RKD"));
    QStringList notes;
    for (int n = 0; n <= kRounds; ++n)
        notes << savedDocument(receiving, {{drug(1), double(n + 1), 2, "B1"}, {drug(2), 1, 3, "B1"},
                                           {drug(3), 2, 1.5, "B1"}},
                              {{"BMBM", "02"}, {"BMMC", "二店"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"},
                               {"JSFSBM", "1"}, {"JSFSMC", "现金"}});
    makeReference();

    // The head office's notes are department 02's receipts into warehouse 0101 from G01. Round r's
    // store file: a receipt from the same supplier onto the notes' stock rows, and a transfer into
    // the head office's warehouse.
    auto storeRound = [&](int r) {
        store().execute(QStringLiteral("delete from RKD_MX"));
        store().execute(QStringLiteral("delete from RKD_ZB"));
        store().execute(QStringLiteral("delete from DBD_MX"));
        store().execute(QStringLiteral("delete from DBD_ZB"));
        const QString rk = QStringLiteral("RKS%1").arg(r), db = QStringLiteral("DBS%1").arg(r);
        atStore(QStringLiteral("RKD_ZB"), {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"YJS", 30}, {"XJS", 0}}, rk);
        atStore(QStringLiteral("DBD_ZB"), {{"DCBMBM", "02"}, {"DCCKBM", "0201"}, {"DCCKMC", "二店仓库"}, {"DRBMBM", "01"},
                                           {"DRCKBM", "0101"}, {"DRCKMC", "主仓库"}},
                db);
        // Booked document by document, the receipt would hold the supplier through a long run of
        // other lines before it reaches the notes' stock rows (its last three), which the notes'
        // audits take before the supplier.
        for (int k = 1; k <= 120; ++k) {
            const bool shared = k > 117;
            atStore(QStringLiteral("RKD_MX"), {{"XH", k}, {"YPBM", drug(shared ? k - 117 : k + 3)}, {"SCPH", "B1"},
                                               {"SL", 2}, {"JE", 6}, {"CB", "M"}, {"CKBM", shared ? "0101" : "0201"},
                                               {"CKMC", shared ? "主仓库" : "二店仓库"}},
                    rk);
        }
        for (int k = 1; k <= 3; ++k)
            atStore(QStringLiteral("DBD_MX"), {{"XH", k}, {"YPBM", drug(k)}, {"SCPH", "B1"}, {"SL", 1}, {"DBCB", 2},
                                               {"JE", 3}, {"CB", "M"}},
                    db);
        return writeFile(QStringLiteral("BusinessData02-%1.db").arg(r));
    };
    const documents::PostingInput input = documents::PostingInput::fromSession();
    auto post = [&](db::Connection &c, const QString &number, documents::AuditDirection direction) {
        documents::DocumentEngine e(receiving, c);
        e.open(number);
        return e.post(direction, input);
    };

    // Round r audits note r and cancels note r - 1 while the file goes in.
    const db::ConnectionParams params = accountSet().params();
    std::barrier sync(4); // the three workers and this thread
    std::vector<QString> refusals(3);
    std::atomic<int> round{0};
    std::atomic<bool> stop{false};
    QStringList files;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            for (;;) {
                sync.arrive_and_wait();
                if (stop)
                    return;
                const int r = round;
                // The file is verified before the start, so the apply's transaction begins with
                // the audits'.
                std::unique_ptr<ReceivedFile> file = w == 0 ? received(files[r - 1]) : nullptr;
                sync.arrive_and_wait();
                try {
                    if (w == 0) {
                        ApplyStoreDocuments(file->connection(), *own, kOptions);
                    } else if (w == 1) {
                        const documents::Outcome o = post(*own, notes[r], documents::AuditDirection::Audit);
                        if (!o.done())
                            refusals[w] = o.text;
                    } else {
                        const documents::Outcome o = post(*own, notes[r - 1], documents::AuditDirection::Cancel);
                        if (!o.done())
                            refusals[w] = o.text;
                    }
                } catch (const std::exception &e) {
                    refusals[w] = QString::fromUtf8(e.what());
                }
                sync.arrive_and_wait();
            }
        });

    // Note 0 audited before the first round, on both sets.
    ASSERT_TRUE(post(main(), notes[0], documents::AuditDirection::Audit).done());
    ASSERT_TRUE(post(reference(), notes[0], documents::AuditDirection::Audit).done());
    QStringList refused;
    for (int r = 1; r <= kRounds; ++r) {
        files << storeRound(r);
        round = r;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        for (QString &text : refusals)
            if (!text.isEmpty())
                refused << QStringLiteral("round %1: ").arg(r) + std::exchange(text, QString());
        // The same steps one after the other on the reference.
        applyFile(files.last(), reference());
        EXPECT_TRUE(post(reference(), notes[r], documents::AuditDirection::Audit).done());
        EXPECT_TRUE(post(reference(), notes[r - 1], documents::AuditDirection::Cancel).done());
    }
    stop = true;
    sync.arrive_and_wait();
    for (std::thread &t : workers)
        t.join();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();

    auto figures = [](const db::Connection &c) {
        QStringList rows;
        c.read(QStringLiteral("select BMBM,CKBM,YPBM,KCSL,KYSL,KCJE from KC_KCDTB order by BMBM,CKBM,YPBM,SCPH"), QVariantList{},
               [&](QSqlQuery &q) {
                   while (q.next()) {
                       QStringList v;
                       for (int i = 0; i < 6; ++i)
                           v << (i < 3 ? q.value(i).toString() : QString::number(db::convert::toFloat(q.value(i)), 'f', 2));
                       rows << v.join(QLatin1Char('|'));
                   }
               });
        c.read(QStringLiteral("select BM,YINSYE,YINFYE,YUSYE,YUFYE,WLYE,CARD_YE from BM_WLDW order by BM"), QVariantList{},
               [&](QSqlQuery &q) {
                   while (q.next()) {
                       QStringList v{q.value(0).toString()};
                       for (int i = 1; i < 7; ++i)
                           v << QString::number(db::convert::toFloat(q.value(i)), 'f', 2);
                       rows << v.join(QLatin1Char('|'));
                   }
               });
        c.read(QStringLiteral("select ID,SH from RKD_ZB order by ID"), QVariantList{}, [&](QSqlQuery &q) {
            while (q.next())
                rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        });
        return rows;
    };
    const QStringList raced = figures(main()), sequenced = figures(reference());
    EXPECT_EQ(raced, sequenced);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from RKD_ZB where ID like 'RKS%'")).toInt(), kRounds);
}

LUMORA_INSTANTIATE_ENGINES(RobustTest);

} // namespace
} // namespace lumora::exchange
