/*
 * Checks that restoring an account set brings back what was backed up, keeps the replaced data as
 * a safety copy, and changes nothing when it is refused or fails. The fixture writes backups into
 * a folder of its own and builds the restore request; each test takes table checksums, calls
 * RestoreAccountSet and compares afterwards. The two engines are checked differently: a SQLite
 * restore is judged by the files beside the set, a PostgreSQL restore by the databases on the
 * server. On PostgreSQL the fixture's second connection has to be closed before a restore, because
 * another open session makes it fail.
 */
#include "shell/restore.h"

#include "core/session/version.h"
#include "shell/tests/backup_support.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <functional>

namespace lumora::shell {
namespace {

using core::testing::CoreTest;
using testing::fakeProgram;
using testing::filesIn;
using testing::tableChecksums;

// An empty stamp counts as not newer, and so does a stamp equal to the running program's, so the
// comparison is strict.
TEST(RestoreVersions, OnlyAStampOfANewerProgramIsRefused)
{
    EXPECT_FALSE(BackupIsNewer(QString()));
    EXPECT_FALSE(BackupIsNewer(QStringLiteral("Ver18.0517")));
    EXPECT_FALSE(BackupIsNewer(QLatin1String(core::ProgramVersion)));
    EXPECT_TRUE(BackupIsNewer(QStringLiteral("Ver99.1231")));
}

// Gives each test a backup folder, helpers that make a backup and a matching request, and on
// PostgreSQL a record of which databases existed beforehand.
class RestoreTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_folder = programFolder() + QStringLiteral("/backup");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        if (engine() == db::Engine::PostgreSQL)
            m_databases.start(accountSet().params().database);
    }

    void TearDown() override
    {
        // The databases a test made (the safety copies of successful restores) go with it.
        m_databases.dropMade();
        // Comes last because the base fixture's teardown ends what the steps above may still need.
        CoreTest::TearDown();
    }

    QStringList databases() const { return m_databases.now(); }

    QString backup(const QString &name = QStringLiteral("测试账套(202612211405).bak"))
    {
        return BackupAccountSet(main(), {m_folder, name, QStringLiteral("PC-01"), QStringLiteral("0000"), {}});
    }

    // Computer and operator differ from those in backup(), so a log row with PC-02 can only come
    // from the restore. The safety copy goes into the same folder as the backups.
    RestoreRequest request(const QString &file) const
    {
        RestoreRequest r;
        r.backupFile = file;
        r.setName = QStringLiteral("测试账套");
        r.safetyFolder = m_folder;
        r.computer = QStringLiteral("PC-02");
        r.operatorCode = QStringLiteral("0001");
        r.serverLogin = lumora::testing::TestDatabase::postgresServer();
        return r;
    }

    // Only meaningful for SQLite, where the set is a file on disk.
    QString setFolder() { return QFileInfo(accountSet().params().file).absolutePath(); }
    QString companyName() { return main().scalar(QStringLiteral("select DWMC from GG_XTBL")).toString(); }
    void setCompanyName(const QString &name) { main().execute(QStringLiteral("update GG_XTBL set DWMC=?"), {name}); }

    QString m_folder;
    std::unique_ptr<db::Connection> m_other;
    lumora::shell::testing::SetDatabases m_databases;
};

TEST_P(RestoreTest, BringsTheBackupBackWholeAndKeepsWhatItReplaced)
{
    setCompanyName(QStringLiteral("备份时的名称"));
    // The backup log is left out of the checksums because the restore itself adds to it: on SQLite
    // the restored set gains a row for the safety copy.
    const QStringList log = {QStringLiteral("gg_log_bf")};
    const auto before = tableChecksums(main(), log);
    const QString file = backup();
    // Both an update and an insert follow the backup. The restore must undo the two of them, and
    // the safety copy must bring both back.
    setCompanyName(QStringLiteral("备份后的修改"));
    main().execute(QStringLiteral("insert into BM_JSFS (BM,MC,QY_FLAG) values (?,?,?)"),
                   {QStringLiteral("99"), QStringLiteral("新结算方式"), QStringLiteral("T")});
    // Another computer of the same set would stop the swap.
    if (engine() == db::Engine::PostgreSQL)
        accountSet().closeConnection();

    const RestoreOutcome outcome = RestoreAccountSet(main(), request(file));
    EXPECT_EQ(tableChecksums(main(), log), before);
    EXPECT_EQ(companyName(), QStringLiteral("备份时的名称"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_JSFS where BM='99'")).toInt(), 0);

    if (engine() == db::Engine::SQLite) {
        // The replaced data are a backup of their own, logged in the restored set; the copy that
        // was brought in is gone.
        EXPECT_TRUE(outcome.safetyCopy.endsWith(QStringLiteral(")恢复前.bak"))) << outcome.safetyCopy.toStdString();
        QSqlQuery row = main().query(QStringLiteral("select BF_FILE, JQH, CZY from GG_LOG_BF"));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.value(0).toString(), outcome.safetyCopy);
        EXPECT_EQ(row.value(1).toString(), QStringLiteral("PC-02"));
        // Only the safety copy is logged: the row for the first backup is not part of that
        // backup's own content.
        EXPECT_FALSE(row.next());
        EXPECT_EQ(filesIn(setFolder()), QStringList{QStringLiteral("test.db")});
        // The safety copy is an ordinary backup file, so it goes through the same restore as any
        // other.
        RestoreAccountSet(main(), request(outcome.safetyCopy));
    } else {
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG_BF")).toInt(), 0);
        // On a server the replaced data stay as a whole database, so exactly one more exists than
        // before, and safetyCopy holds its name instead of a file path.
        EXPECT_EQ(databases().size(), m_databases.before.size() + 1);
        db::ConnectionParams kept = accountSet().params();
        kept.database = outcome.safetyCopy;
        // The main connection is moved to the kept database, so the checks below read the replaced
        // data through main().
        main().close();
        core::FormDM->OpenMainConnection(kept);
    }
    // The safety copy brings the change back.
    EXPECT_EQ(companyName(), QStringLiteral("备份后的修改"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_JSFS where BM='99'")).toInt(), 1);
}

TEST_P(RestoreTest, RefusedFilesLeaveTheSetAsItWasAndNothingBehind)
{
    const bool sqlite = engine() == db::Engine::SQLite;
    const QString good = backup();
    auto write = [&](const QString &name, const QByteArray &content) {
        const QString file = m_folder + QLatin1Char('/') + name;
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return file;
    };
    auto readAll = [](const QString &file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    // The stamp is raised only while the backup is made and put back afterwards, so the file looks
    // newer while the live set keeps its own stamp.
    auto newer = [&] {
        const QString stamp = main().scalar(QStringLiteral("select SoftVersion from GG_XTBL")).toString();
        main().execute(QStringLiteral("update GG_XTBL set SoftVersion=?"), {QStringLiteral("Ver99.1231")});
        const QString file = backup(QStringLiteral("newer.bak"));
        main().execute(QStringLiteral("update GG_XTBL set SoftVersion=?"), {stamp});
        return file;
    };
    // The length is passed because the content ends in a zero byte; without it QByteArray would
    // stop there and hold 7 bytes instead of 8.
    const QString otherEngine = sqlite ? write(QStringLiteral("server.bak"), QByteArray("PGDMP\x01\x0e\x00", 8))
                                       : registry().params().file;
    const struct
    {
        const char *what;
        std::function<QString()> file;
        // An empty reason accepts whatever message comes, since every string contains the empty
        // one. The truncated file on PostgreSQL uses this.
        const char *reason;
    } cases[] = {
        {"truncated", [&] { const QByteArray all = readAll(good); return write("truncated.bak", all.left(all.size() / 2)); },
         sqlite ? "损坏" : ""},
        {"other engine", [&] { return otherEngine; }, sqlite ? "不是SQLite数据库" : "不是PostgreSQL账套的备份文件"},
        {"no account set", [&] { return sqlite ? registry().params().file : write("notes.bak", "备份说明"); },
         sqlite ? "没有账套设置表GG_XTBL" : "不是PostgreSQL账套的备份文件"},
        {"newer program", newer, "高于当前程序版本"},
    };
    // All files are made before the checksums and the folder listing are taken. Making them later
    // would itself change the log and the folder and break the comparison.
    QStringList files;
    for (const auto &c : cases)
        files << c.file();
    // No table is left out here, so a refused restore may not even leave a row in the backup log.
    const auto before = tableChecksums(main());
    const QStringList backups = filesIn(m_folder);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        const QString &file = files[i];
        try {
            RestoreAccountSet(main(), request(file));
            // Reached only when no exception came. It records the failure and goes on, so the
            // checks below still show what state the set was left in.
            ADD_FAILURE() << "restored";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.reason))) << e.what();
        }
        EXPECT_TRUE(main().isOpen());
        EXPECT_EQ(tableChecksums(main()), before);
        EXPECT_EQ(filesIn(m_folder), backups);
        if (sqlite)
            EXPECT_EQ(filesIn(setFolder()), QStringList{QStringLiteral("test.db")});
        else
            EXPECT_EQ(databases(), m_databases.before);
    }
}

// Covers failures after the restore has begun work on the server: the database it made must be
// gone and the old one must still be in use.
TEST_P(RestoreTest, AServerRestoreThatFailsLateDropsWhatItMade)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "only a server set restores into a database of its own";
    const QString file = backup();
    // The live set now differs from the backup. Without this change a restore that wrongly swapped
    // the data in could pass the checksum comparison.
    setCompanyName(QStringLiteral("备份后的修改"));
    const auto before = tableChecksums(main());
    const struct
    {
        const char *what;
        bool otherSession;
        const char *reason;
    } cases[] = {
        {"pg_restore fails mid-way", false, "could not read from input file"},
        // The fixture's second connection stands for another computer.
        {"another session", true, "正被其他用户使用"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the fake pg_restore of the first does not carry over to the
        // second.
        ServerTools tools;
        if (!c.otherSession) {
            tools.pgRestore = fakeProgram("fake_pg_restore.sh");
            // With the second connection closed, the fake program is the only thing left that can
            // make this case fail.
            accountSet().closeConnection();
        } else {
            m_other = accountSet().openAnother();
        }
        try {
            RestoreAccountSet(main(), request(file), tools);
            ADD_FAILURE() << "restored";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.reason))) << e.what();
        }
        // Closes the extra session before the checks and the next case; in the first case the
        // pointer is null and this does nothing.
        m_other.reset();
        EXPECT_TRUE(main().isOpen());
        EXPECT_EQ(tableChecksums(main()), before);
        EXPECT_EQ(databases(), m_databases.before);
    }
}

// TEST_P bodies run only through an instantiation; they ask engine() wherever the expected result
// differs.
LUMORA_INSTANTIATE_ENGINES(RestoreTest);

} // namespace
} // namespace lumora::shell
