#include "shell/admin/backup.h"

#include "core/session/errors.h"
#include "shell/admin/tests/backup_support.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace lumora::shell {
namespace {

using core::testing::CoreTest;
using testing::fakeProgram;
using testing::filesIn;

// The seconds are cut off, not rounded: 14:05:59 gives 1405. A slash or colon in the set's name
// becomes an underscore, because the name has to serve as a single file name.
TEST(BackupNames, TheSetsNameAndTheServersMinute)
{
    const QDateTime at(QDate(2020, 6, 9), QTime(14, 5, 59));
    EXPECT_EQ(BackupFileName(QStringLiteral("我的账套"), at), QStringLiteral("我的账套(202006091405).bak"));
    EXPECT_EQ(BackupFileName(QStringLiteral("总店/分店:1"), at), QStringLiteral("总店_分店_1(202006091405).bak"));
}

class BackupTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so this
        // one has to look for it before it uses the program folder.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_folder = programFolder() + QStringLiteral("/backup");
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    // The default name is fixed, so two requests made without arguments aim at the same path; the
    // tests of a second backup in the same minute depend on that.
    BackupRequest request(const QString &name = QStringLiteral("测试账套(202612211405).bak")) const
    {
        return {m_folder, name, QStringLiteral("PC-01"), QStringLiteral("0000"), {}};
    }
    int logRows() { return main().scalar(QStringLiteral("select count(*) from GG_LOG_BF")).toInt(); }
    // A file that cannot be opened reads as empty, so a test comparing contents should first know
    // that the file has some.
    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Lines per batch in the backup's RKD_MX (batches named B000001 …).
    QMap<QString, int> batchesIn(const QString &file)
    {
        QMap<QString, int> lines;
        if (engine() == db::Engine::SQLite) {
            SqliteFileReader reader(file);
            QSqlQuery check = reader.query(QStringLiteral("pragma integrity_check"));
            EXPECT_TRUE(check.next() && check.value(0).toString() == QLatin1String("ok"));
            QSqlQuery q = reader.query(QStringLiteral("select ID, count(*) from RKD_MX group by ID"));
            while (q.next())
                lines.insert(q.value(0).toString(), q.value(1).toInt());
            return lines;
        }
        // The dump's own rows of the table, as pg_restore writes them out.
        QProcess restore;
        // Given no database to restore into, pg_restore writes SQL text, here to its standard
        // output. The table is named in lower case because PostgreSQL folds unquoted names, so
        // RKD_MX is stored as rkd_mx.
        restore.start(QStringLiteral("pg_restore"), {QStringLiteral("--data-only"), QStringLiteral("--table=rkd_mx"),
                                                     QStringLiteral("--file=-"), file});
        EXPECT_TRUE(restore.waitForFinished(30000));
        EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
        bool inCopy = false;
        // In that text a table's rows stand between a line starting with COPY and a line holding
        // just a backslash and a dot, with tabs between the columns. The text before the first tab
        // is counted as the batch, so ID has to be the first column dumped.
        for (const QByteArray &line : restore.readAllStandardOutput().split('\n')) {
            if (line.startsWith("COPY "))
                inCopy = true;
            else if (line == "\\.")
                inCopy = false;
            else if (inCopy)
                ++lines[QString::fromUtf8(line.left(line.indexOf('\t')))];
        }
        return lines;
    }

    QString m_folder;
};

TEST_P(BackupTest, WritesACheckedPrivateFileAndItsLogRow)
{
    const QString path = BackupAccountSet(main(), request());
    EXPECT_EQ(path, m_folder + QStringLiteral("/测试账套(202612211405).bak"));
    // Comparing the whole listing also shows that the temporary file the backup is first written
    // under is gone.
    EXPECT_EQ(filesIn(m_folder), QStringList{QStringLiteral("测试账套(202612211405).bak")});
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QSqlQuery row = main().query(QStringLiteral("select BF_FILE, JQH, CZY, XZ, BF_TIME from GG_LOG_BF"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), path);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("PC-01"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("0000"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("F"));
    EXPECT_FALSE(row.next());
    // The file holds the set.
    EXPECT_TRUE(batchesIn(path).isEmpty());
    // A copy of a WAL set is still a plain rollback-journal file, which nothing opens a -wal for.
    if (engine() == db::Engine::SQLite)
        EXPECT_EQ(bytes(path).mid(18, 2), QByteArray("\x01\x01", 2));

    // A second backup of the same minute replaces the file and logs again.
    BackupAccountSet(main(), request());
    EXPECT_EQ(filesIn(m_folder).size(), 1);
    EXPECT_EQ(logRows(), 2);
}

TEST_P(BackupTest, RefusalsWriteNothing)
{
    const struct
    {
        const char *folder;
        const char *name;
        const char *message;
    } cases[] = {
        {"/backup", "", "备份文件名称[]不合法！"},
        {"/backup", "../set.bak", "备份文件名称[../set.bak]不合法！"},
        {"/no-such-folder", "a.bak", "]不存在。"},
    };
    for (const auto &c : cases) {
        BackupRequest r = request(QString::fromUtf8(c.name));
        // The folder /backup is the fixture's own and exists, so the first two cases can fail on
        // the name alone; the third has a good name and a folder that was not made.
        r.folder = programFolder() + QLatin1String(c.folder);
        try {
            BackupAccountSet(main(), r);
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const core::BusinessError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.what();
        }
    }
    EXPECT_TRUE(filesIn(m_folder).isEmpty());
    EXPECT_EQ(logRows(), 0);
}

TEST_P(BackupTest, ANameTooLongForTheFileSystemOrTheLogIsRefusedBeforeAnyToolRuns)
{
    // pg_dump given no usable file writes the dump to its standard output: it must not start.
    const QString log = m_folder + QStringLiteral("/../fake.log");
    // The fake pg_dump writes what it was given to this file, so the file's mere existence tells
    // that the tool ran.
    qputenv("FAKE_PG_LOG", QFile::encodeName(log));
    ServerTools tools;
    tools.pgDump = fakeProgram("fake_pg_dump.sh");
    const QString tooLongName = QStringLiteral("备份文件名称太长，请改短一些！");
    const QString tooLongPath = QStringLiteral("备份文件的路径太长（最多255个字符），请改短一些！");
    // Letters that make the full path `length` characters long.
    const qsizetype folder = QDir(m_folder).absolutePath().size() + 1;
    // The folder's length includes the separator, and 4 is the length of ".bak". With a folder of
    // 40 characters, pathOf(256) makes 256 - 41 - 4 = 211 letters: a name of 215, which the file
    // system takes, in a path one character too long for the log.
    auto pathOf = [&](qsizetype length) { return QString(length - folder - 4, QLatin1Char('a')) + QStringLiteral(".bak"); };
    const struct
    {
        const char *what;
        QString name;
        QString message;
    } cases[] = {
        {"300 letters", QString(296, QLatin1Char('a')) + QStringLiteral(".bak"), tooLongName},
        // 100 characters of three bytes each: a short path, a name the file system cannot take.
        {"100 Chinese characters", QString(96, QChar(0x8d26)) + QStringLiteral(".bak"), tooLongName},
        // 244 bytes fit, but not with the temporary name the file is first written under.
        {"80 Chinese characters", QString(80, QChar(0x8d26)) + QStringLiteral(".bak"), tooLongName},
        // GG_LOG_BF.BF_FILE holds 255 characters.
        {"a path of 256 characters", pathOf(256), tooLongPath},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            BackupAccountSet(main(), request(c.name), tools);
            ADD_FAILURE() << "not refused";
        } catch (const core::BusinessError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // Checked after each case, so a tool start, a stray file or a log row is blamed on the
        // case that caused it.
        EXPECT_FALSE(QFileInfo::exists(log));
        EXPECT_TRUE(filesIn(m_folder).isEmpty());
        EXPECT_EQ(logRows(), 0);
    }
    // The environment belongs to the whole test process and would otherwise reach the tests that
    // run later.
    qunsetenv("FAKE_PG_LOG");
    // The longest names that fit are written and logged.
    for (const QString &name : {QString(79, QChar(0x8d26)) + QStringLiteral(".bak"), pathOf(255)}) {
        // 79 characters of three bytes and ".bak" make 241 bytes, where 80 made 244 and were
        // refused. With a limit of 255 bytes, the temporary name may therefore add 12 to 14 bytes;
        // a longer suffix breaks this case, a shorter one the refusal above.
        const QString path = BackupAccountSet(main(), request(name));
        EXPECT_EQ(QFileInfo(path).fileName(), name);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG_BF where BF_FILE=?"), {path}).toInt(), 1);
    }
}

TEST_P(BackupTest, ABackupWhileAnotherProgramWritesHoldsWholeBatches)
{
    QString path;
    if (engine() == db::Engine::SQLite) {
        const QString progress = m_folder + QStringLiteral("/../progress"), stop = m_folder + QStringLiteral("/../stop");
        QProcess writer;
        writer.start(fakeProgram("batch_writer.py"), {accountSet().params().file, progress, stop});
        ASSERT_TRUE(writer.waitForStarted());
        // Reads the writer's own count of its commits; until the progress file exists the count is
        // 0.
        auto committed = [&] {
            QFile f(progress);
            return f.open(QIODevice::ReadOnly) ? f.readAll().toInt() : 0;
        };
        QDeadlineTimer deadline(10000);
        // Two batches have to be in the set before the backup starts, or the lower bound below
        // would mean nothing. The deadline keeps a writer that fails from hanging the test.
        while (committed() < 2 && !deadline.hasExpired())
            QThread::msleep(5);
        path = BackupAccountSet(main(), request());
        // Read as soon as the backup returns. The writer may have committed a batch it has not yet
        // counted, hence the allowance of one below: with 7 counted here, the file may hold up to
        // 8.
        const int before = committed();
        QFile(stop).open(QIODevice::WriteOnly);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        EXPECT_GT(committed(), 0);
        const QMap<QString, int> held = batchesIn(path);
        EXPECT_GE(held.size(), 2);
        EXPECT_LE(held.size(), before + 1);
        // A batch is 1000 lines in one transaction, so a smaller number would mean that the copy
        // caught a transaction half done.
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            EXPECT_EQ(it.value(), 1000) << it.key().toStdString();
        return;
    }
    // The server set: another computer commits batches while pg_dump runs.
    int batch = 0;
    // Writes through conn() while the backup uses main(), so the batches come from a different
    // session than the one being backed up.
    auto writeBatch = [&] {
        db::Transaction tx(conn());
        ++batch;
        db::PreparedStatement insert(conn(), QStringLiteral("insert into RKD_MX (ID,XH,NB,YPBM,SL) values (?,?,?,?,?)"));
        for (int n = 1; n <= 1000; ++n)
            insert.exec({QStringLiteral("B%1").arg(batch, 6, 10, QLatin1Char('0')), n, n,
                         QStringLiteral("Y%1").arg(n, 4, 10, QLatin1Char('0')), 1});
        tx.commit();
    };
    writeBatch();
    writeBatch();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, writeBatch);
    // A timer of 0 fires on each turn of the event loop, so batches are written only if
    // BackupAccountSet lets events run while it waits for pg_dump. A wait that blocks the thread
    // leaves the count at 2 and fails the check below.
    timer.start(0);
    path = BackupAccountSet(main(), request());
    timer.stop();
    EXPECT_GT(batch, 2) << "no batch was committed while the backup ran";
    const QMap<QString, int> held = batchesIn(path);
    EXPECT_GE(held.size(), 2);
    // pg_dump reads from one snapshot, so batches committed after its start are missing from the
    // file. Holding fewer than were written shows that the two really overlapped.
    EXPECT_LT(held.size(), batch);
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        EXPECT_EQ(it.value(), 1000) << it.key().toStdString();
}

// Writes beyond `limit` bytes fail, as on a full disk (SIGXFSZ is ignored meanwhile).
class FileSizeLimit
{
public:
    // The signal's default action would end the test program; ignored, it lets the write return an
    // error instead. Child processes inherit both the limit and the ignored signal, so pg_dump
    // meets the same full disk.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_saved;
        // Just the soft limit is lowered. The hard one stays, which lets an ordinary user raise
        // the soft limit again in the destructor.
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler does, so no write can exceed the limit while the
        // signal would still end the program.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_P(BackupTest, ASameMinuteBackupFailingHalfWayLeavesTheFirstFileAndNoRow)
{
    const QString path = BackupAccountSet(main(), request());
    const QByteArray first = bytes(path);
    // Rules out an empty read, which would make the later comparisons pass for nothing, and leaves
    // half the size as a useful limit.
    ASSERT_GT(first.size(), 1024);
    // Expects the backup to throw, then checks that the first file is unchanged byte for byte,
    // that nothing lies beside it and that the log still has its single row.
    auto refused = [&](const char *what, const std::function<void()> &backup) {
        SCOPED_TRACE(what);
        EXPECT_THROW(backup(), std::exception);
        EXPECT_EQ(bytes(path), first);
        EXPECT_EQ(filesIn(m_folder), QStringList{QFileInfo(path).fileName()});
        EXPECT_EQ(logRows(), 1);
    };
    // A full disk half-way through the copy.
    refused("disk full", [&] {
        // The limit lives inside the lambda, so it is lifted before the checks run. Half the first
        // file's size stops a second copy of the same set part of the way through.
        FileSizeLimit limit(first.size() / 2);
        BackupAccountSet(main(), request());
    });
    if (engine() == db::Engine::PostgreSQL) {
        ServerTools tools;
        tools.pgDump = fakeProgram("fake_pg_dump.sh");
        refused("pg_dump exits 1", [&] { BackupAccountSet(main(), request(), tools); });
    }
    if (::geteuid() != 0) {
        // Permissions do not stop the super-user, so this case needs an ordinary one.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        refused("read-only folder", [&] { BackupAccountSet(main(), request()); });
        // Gives the folder its write permission back, without which the files in it could not be
        // deleted afterwards.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_P(BackupTest, TheServerPasswordGoesToTheEnvironmentNeverTheCommandLine)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite set has no login";
    const QString log = m_folder + QStringLiteral("/../fake.log");
    qputenv("FAKE_PG_LOG", QFile::encodeName(log));
    db::ConnectionParams p = accountSet().params();
    p.password = QStringLiteral("s3cret-口令");
    auto withPassword = db::Connection::open(p);
    ServerTools tools;
    tools.pgDump = fakeProgram("fake_pg_dump.sh");
    // The fake tool fails, so the backup is refused, but by then it has recorded its environment
    // and arguments.
    EXPECT_THROW(BackupAccountSet(*withPassword, request(), tools), core::BusinessError);
    qunsetenv("FAKE_PG_LOG");
    const QString seen = QString::fromUtf8(bytes(log));
    EXPECT_TRUE(seen.contains(QStringLiteral("PGPASSWORD=s3cret-口令")));
    // The PGPASSWORD entry accounts for the one occurrence; the password in an argument as well
    // would make it two.
    EXPECT_EQ(seen.count(QStringLiteral("s3cret")), 1) << seen.toStdString();
    // pg_restore reads the custom format but not a plain SQL dump.
    EXPECT_TRUE(seen.contains(QStringLiteral("--format=custom")));
}

TEST_P(BackupTest, DeletingTwoTickedNeighboursRemovesJustTheirFiles)
{
    QVariantList ids;
    QStringList files;
    // The two lists grow in step, so ids[1] and ids[2] belong to b.bak and c.bak, and index 5 is
    // the folder.
    for (const char *name : {"a.bak", "b.bak", "c.bak", "d.bak", "keep.txt", "dir.bak"}) {
        const QString file = m_folder + QLatin1Char('/') + QLatin1String(name);
        if (QByteArray(name) == "dir.bak") {
            // A folder under a backup's name cannot be removed as a file.
            QDir().mkpath(file + QStringLiteral("/inner"));
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
        LogBackup(main(), file, QStringLiteral("PC-01"), QStringLiteral("0000"));
        // The row just logged has the highest ID, so this is the one that belongs to the file.
        ids << main().scalar(QStringLiteral("select max(ID) from GG_LOG_BF"));
        files << file;
    }
    // The result names the files that could not be deleted, so an empty list means that both went.
    EXPECT_TRUE(DeleteBackups(main(), {ids[1], ids[2]}).isEmpty());
    EXPECT_EQ(filesIn(m_folder), QStringList({QStringLiteral("a.bak"), QStringLiteral("d.bak"), QStringLiteral("keep.txt")}));
    auto logged = [&] {
        QStringList names;
        QSqlQuery q = main().query(QStringLiteral("select BF_FILE from GG_LOG_BF order by ID"));
        while (q.next())
            names << QFileInfo(q.value(0).toString()).fileName();
        return names;
    };
    EXPECT_EQ(logged(), QStringList({"a.bak", "d.bak", "keep.txt", "dir.bak"}));

    // Only backups go; what cannot go keeps its row and is named. A file already gone leaves the log.
    QFile::remove(files[0]);
    // Three outcomes in one call: a.bak is already gone and loses its row, keep.txt is not a
    // backup by its name, and dir.bak is a folder. The last two come back in the list and stay
    // logged.
    EXPECT_EQ(DeleteBackups(main(), {ids[0], ids[4], ids[5]}), QStringList({files[4], files[5]}));
    EXPECT_TRUE(QFileInfo::exists(files[4]));
    EXPECT_EQ(logged(), QStringList({"d.bak", "keep.txt", "dir.bak"}));
}

LUMORA_INSTANTIATE_ENGINES(BackupTest);

} // namespace
} // namespace lumora::shell
