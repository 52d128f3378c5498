/*
 * Runs whole restores of an account set and checks the data afterwards, on a SQLite file or a
 * PostgreSQL database according to the engine parameter. The fixture supplies the backup folder
 * and the request; a test takes a backup, changes the set, restores, and compares table checksums
 * with earlier ones. What was replaced is kept as a further backup file for SQLite and as a
 * database of its own on the server, so many checks branch on the engine. On the server another
 * open session stops the swap, so tests that need to get past that point close the second
 * connection first.
 */
#include "shell/admin/restore.h"

#include "core/session/version.h"
#include "shell/admin/tests/backup_support.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>

#include <functional>
#include <memory>
#include <vector>

namespace lumora::shell {
namespace {

using core::testing::CoreTest;
using testing::differingTables;
using testing::fakeProgram;
using testing::filesIn;
using testing::tableChecksums;

// An empty stamp and the program's own version both pass, so equality is not newer; it takes a
// later stamp such as Ver99.1231 to be refused.
TEST(RestoreVersions, OnlyAStampOfANewerProgramIsRefused)
{
    EXPECT_FALSE(BackupIsNewer(QString()));
    EXPECT_FALSE(BackupIsNewer(QStringLiteral("Ver18.0517")));
    EXPECT_FALSE(BackupIsNewer(QLatin1String(core::ProgramVersion)));
    EXPECT_TRUE(BackupIsNewer(QStringLiteral("Ver99.1231")));
}

class RestoreTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function only, so it has
        // to be tested here before the program folder and the account set are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_folder = programFolder() + QStringLiteral("/backup");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // The server's databases are recorded before the test body runs, so whatever appears later
        // can be told apart from what was there.
        if (engine() == db::Engine::PostgreSQL)
            m_databases.start(accountSet().params().database);
    }

    void TearDown() override
    {
        // The databases a test made (the safety copies of successful restores) go with it.
        m_databases.dropMade();
        CoreTest::TearDown();
    }

    QStringList databases() const { return m_databases.now(); }

    // Backs up the set as it stands now. Computer PC-01 and operator 0000 differ from the values
    // in request(), so a log row shows whether the backup or the restore wrote it.
    QString backup(const QString &name = QStringLiteral("测试账套(202612211405).bak"))
    {
        return BackupAccountSet(main(), {m_folder, name, QStringLiteral("PC-01"), QStringLiteral("0000"), {}});
    }

    // The safety folder is the folder of the backups themselves, so a SQLite safety copy turns up
    // in filesIn(m_folder) and has to be counted there.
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

    // Useful for a SQLite set, whose data are a file: after a restore, successful or refused, this
    // folder must hold test.db and nothing else.
    QString setFolder() { return QFileInfo(accountSet().params().file).absolutePath(); }
    // The company name serves as a marker. Set to one value before a backup and another after it,
    // it tells which state of the data the set holds.
    QString companyName() { return main().scalar(QStringLiteral("select DWMC from GG_XTBL")).toString(); }
    void setCompanyName(const QString &name) { main().execute(QStringLiteral("update GG_XTBL set DWMC=?"), {name}); }

    QString m_folder;
    // A further session on the set, held only while a test wants the restore to find somebody else
    // connected.
    std::unique_ptr<db::Connection> m_other;
    lumora::shell::testing::SetDatabases m_databases;
};

// Goes there and back: the restore must undo both changes made after the backup, and what it kept
// must still contain them.
TEST_P(RestoreTest, BringsTheBackupBackWholeAndKeepsWhatItReplaced)
{
    setCompanyName(QStringLiteral("备份时的名称"));
    // The restore writes to both log tables itself, so they are left out of the checksums; every
    // other table must match exactly.
    const QStringList logs = {QStringLiteral("gg_log_bf"), QStringLiteral("gg_log")};
    const auto before = tableChecksums(main(), logs);
    const QString file = backup();
    setCompanyName(QStringLiteral("备份后的修改"));
    main().execute(QStringLiteral("insert into BM_JSFS (BM,MC,QY_FLAG) values (?,?,?)"),
                   {QStringLiteral("99"), QStringLiteral("新结算方式"), QStringLiteral("T")});
    // Another computer of the same set would stop the swap.
    if (engine() == db::Engine::PostgreSQL)
        accountSet().closeConnection();

    const RestoreOutcome outcome = RestoreAccountSet(main(), request(file));
    EXPECT_EQ(differingTables(tableChecksums(main(), logs), before), QStringList());
    EXPECT_EQ(companyName(), QStringLiteral("备份时的名称"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_JSFS where BM='99'")).toInt(), 0);
    // The restored set's operation log names what was kept.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT like ?"),
                            {QStringLiteral("%") + outcome.safetyCopy + QStringLiteral("%")})
                  .toInt(),
              1);

    if (engine() == db::Engine::SQLite) {
        // The replaced data are a backup of their own, logged in the restored set; the copy that
        // was brought in is gone.
        EXPECT_TRUE(outcome.safetyCopy.endsWith(QStringLiteral(")恢复前.bak"))) << outcome.safetyCopy.toStdString();
        // The restored set must hold exactly one backup log row, the one for the safety copy.
        // PC-02 comes from the request, so the row was written by the restore and not by the
        // earlier backup.
        QSqlQuery row = main().query(QStringLiteral("select BF_FILE, JQH, CZY from GG_LOG_BF"));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.value(0).toString(), outcome.safetyCopy);
        EXPECT_EQ(row.value(1).toString(), QStringLiteral("PC-02"));
        EXPECT_FALSE(row.next());
        EXPECT_EQ(filesIn(setFolder()), QStringList{QStringLiteral("test.db")});
        EXPECT_TRUE(KeptDatabases(main()).isEmpty());
        // A SQLite safety copy is an ordinary backup, so the same request with the other file name
        // brings the replaced data back.
        RestoreAccountSet(main(), request(outcome.safetyCopy));
    } else {
        // On the server the kept data are a database, not a file, so no backup is logged; instead
        // the server has exactly one database more than at the start.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LOG_BF")).toInt(), 0);
        EXPECT_EQ(databases().size(), m_databases.before.size() + 1);
        EXPECT_EQ(KeptDatabases(main()), QStringList{outcome.safetyCopy});
        // Only the database name differs from the set's own login. The main connection is closed
        // first and then opened on the kept database, so the final checks read the replaced data.
        db::ConnectionParams kept = accountSet().params();
        kept.database = outcome.safetyCopy;
        main().close();
        core::FormDM->OpenMainConnection(kept);
    }
    // The safety copy brings the change back.
    EXPECT_EQ(companyName(), QStringLiteral("备份后的修改"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_JSFS where BM='99'")).toInt(), 1);
}

// Feeds a series of unusable files to the restore. After each refusal the connection must be open,
// the checksums unchanged and no leftovers lying about, so one case cannot affect the next.
TEST_P(RestoreTest, RefusedFilesLeaveTheSetAsItWasAndTheSafetyCopyOnDisk)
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
    // Stamps the live set as newer just long enough to back it up, then puts the old stamp back.
    // Without that last step later backups and the set itself would carry Ver99.1231.
    auto newer = [&] {
        const QString stamp = main().scalar(QStringLiteral("select SoftVersion from GG_XTBL")).toString();
        main().execute(QStringLiteral("update GG_XTBL set SoftVersion=?"), {QStringLiteral("Ver99.1231")});
        const QString file = backup(QStringLiteral("newer.bak"));
        main().execute(QStringLiteral("update GG_XTBL set SoftVersion=?"), {stamp});
        return file;
    };
    const QStringList dropped = {QStringLiteral("BM_DQ"), QStringLiteral("KC_KCDTB"), QStringLiteral("RKD_MX")};
    // A file of the engine's own kind, built by `build` on a scratch database: for a server set its dump.
    std::vector<std::unique_ptr<lumora::testing::TestDatabase>> scratch;
    // For SQLite the database is built directly in the target file; for the server it is built in
    // a scratch database and then dumped in the custom format.
    auto madeFile = [&](const QString &name, const std::function<void(db::Connection &)> &build) {
        const QString file = m_folder + QLatin1Char('/') + name;
        if (sqlite) {
            db::ConnectionParams p;
            p.file = file;
            build(*db::Connection::open(p));
            return file;
        }
        // The scratch database is stored outside the lambda because pg_dump connects to it by its
        // parameters after the build, so it has to outlive that step.
        scratch.push_back(lumora::testing::TestDatabase::create(db::Engine::PostgreSQL));
        build(scratch.back()->connection());
        const db::ConnectionParams p = scratch.back()->params();
        QStringList args = ServerToolArguments(p, p.database);
        args << QStringLiteral("--format=custom") << QStringLiteral("--file=") + file;
        RunServerTool(QStringLiteral("pg_dump"), args, p.password, {});
        return file;
    };
    // Has the settings table but nothing else, so the file gets past the test for GG_XTBL and must
    // be refused for the tables it lacks.
    auto oneTable = [&](db::Connection &c) {
        c.execute(QStringLiteral("create table GG_XTBL (DWMC varchar(50))"));
        c.execute(QStringLiteral("insert into GG_XTBL (DWMC) values ('别家')"));
    };
    // This set's own backup, some of its tables dropped.
    auto withoutTables = [&](db::Connection &c) {
        // QFile::copy does not overwrite an existing file, so the connection is closed and its
        // file removed before the good backup is copied into place and reopened.
        if (sqlite) {
            c.close();
            QFile::remove(c.params().file);
            QFile::copy(good, c.params().file);
            c.reopen();
        } else {
            const db::ConnectionParams p = c.params();
            QStringList args = ServerToolArguments(p, p.database);
            // With --no-owner pg_restore leaves out the commands that set ownership, so the
            // scratch database does not depend on the roles of the original.
            args << QStringLiteral("--no-owner") << good;
            RunServerTool(QStringLiteral("pg_restore"), args, p.password, {});
        }
        for (const QString &table : dropped)
            c.execute(QStringLiteral("drop table %1").arg(table));
    };
    // The length 8 is given because the last byte is zero: a QByteArray built from the bare
    // literal would stop at 7 bytes. A server set gets the registry's SQLite file instead.
    const QString otherEngine = sqlite ? write(QStringLiteral("server.bak"), QByteArray("PGDMP\x01\x0e\x00", 8))
                                       : registry().params().file;
    // Each file is built by a function, and every listed reason must occur in the message. The
    // noise case keeps only the leading signature, 16 bytes for SQLite or 5 for a dump, before
    // 4096 filler bytes, so a check of the signature alone would let it through.
    const struct
    {
        const char *what;
        std::function<QString()> file;
        QStringList reasons;
    } cases[] = {
        {"empty", [&] { return write("empty.bak", {}); }, {sqlite ? "不是SQLite数据库" : "不是PostgreSQL账套的备份文件"}},
        {"truncated", [&] { const QByteArray all = readAll(good); return write("truncated.bak", all.left(all.size() / 2)); },
         sqlite ? QStringList{"已损坏或不完整。\n详细信息："} : QStringList{"已损坏或不完整，不能恢复", "pg_restore: error:"}},
        {"header and noise",
         [&] { return write("noise.bak", readAll(good).left(sqlite ? 16 : 5) + QByteArray(4096, '\x5a')); },
         sqlite ? QStringList{"已损坏或不完整。\n详细信息："} : QStringList{"已损坏或不完整，不能恢复", "pg_restore: error:"}},
        {"other engine", [&] { return otherEngine; }, {sqlite ? "不是SQLite数据库" : "不是PostgreSQL账套的备份文件"}},
        {"no account set", [&] { return sqlite ? registry().params().file : write("notes.bak", "备份说明"); },
         {sqlite ? "没有账套设置表GG_XTBL" : "不是PostgreSQL账套的备份文件"}},
        {"one table", [&] { return madeFile(QStringLiteral("one-table.bak"), oneTable); }, {"中缺少数据表", "等"}},
        {"tables dropped", [&] { return madeFile(QStringLiteral("dropped.bak"), withoutTables); },
         QStringList{"中缺少数据表"} + dropped},
        {"newer program", newer, {"高于当前程序版本"}},
    };
    // All files are made before the checksums are taken, because making the newer one updates the
    // set and logs a backup.
    QStringList files;
    for (const auto &c : cases)
        files << c.file();
    // Releases the scratch databases before the loop compares the server's database list with the
    // one from the set-up.
    scratch.clear();
    // Nothing else on the server set either, so that only the check can stop a restore there.
    if (!sqlite)
        accountSet().closeConnection();
    // No table is left out this time: a refused restore may not write even to the logs.
    const auto before = tableChecksums(main());
    QStringList backups = filesIn(m_folder);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        const QString &file = files[i];
        // A refusal must arrive as RestoreError, which carries the safety copy. Any other
        // exception, or none, fails the case, but the state checks below still run.
        try {
            RestoreAccountSet(main(), request(file));
            ADD_FAILURE() << "restored";
        } catch (const RestoreError &e) {
            const QString message = e.message();
            // The refusal names the file chosen, never a scratch copy of it.
            EXPECT_TRUE(message.contains(file)) << e.what();
            for (const QString &reason : c.reasons)
                EXPECT_TRUE(message.contains(reason)) << e.what();
            if (sqlite) {
                // What the set was is on disk, whatever the restore did.
                ASSERT_FALSE(e.safetyCopy().isEmpty());
                ASSERT_TRUE(QFileInfo::exists(e.safetyCopy()));
                // Reads the copy as a database and compares its number of tables with the number
                // of checksums, so an empty or partial file would not pass.
                EXPECT_EQ(SqliteFileReader(e.safetyCopy()).tableNames().size(), before.size());
                // Each refused SQLite restore adds one copy, so the expected list grows with the
                // loop: the 8 cases end with 8 names more than at the start. It is sorted again to
                // match the order filesIn returns.
                backups << QFileInfo(e.safetyCopy()).fileName();
                backups.sort();
            } else {
                // The server set is never touched before the swap, so nothing needed keeping.
                EXPECT_TRUE(e.safetyCopy().isEmpty());
            }
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(main().isOpen());
        EXPECT_EQ(differingTables(tableChecksums(main()), before), QStringList());
        EXPECT_EQ(filesIn(m_folder), backups);
        if (sqlite)
            EXPECT_EQ(filesIn(setFolder()), QStringList{QStringLiteral("test.db")});
        else
            EXPECT_EQ(databases(), m_databases.before);
    }
}

// Both cases use a sound backup, so the failure comes after the file checks, when the restore may
// already have created a database. That database must be gone and the set unchanged.
TEST_P(RestoreTest, AServerRestoreThatFailsLateDropsWhatItMade)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "only a server set restores into a database of its own";
    const QString file = backup();
    // The set now differs from the backup, so a restore that got through in part would show in the
    // checksums.
    setCompanyName(QStringLiteral("备份后的修改"));
    const auto before = tableChecksums(main());
    const struct
    {
        const char *what;
        bool otherSession;
        QStringList reasons;
    } cases[] = {
        // A sound file that fails to restore is no damaged file.
        {"pg_restore fails mid-way", false, {"未能恢复到数据库中", "could not read from input file"}},
        // The fixture's second connection stands for another computer.
        {"another session", true, {"正被其他用户使用"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the fake pg_restore of the first case does not carry over to
        // the second.
        ServerTools tools;
        if (!c.otherSession) {
            tools.pgRestore = fakeProgram("fake_pg_restore.sh");
            accountSet().closeConnection();
        } else {
            m_other = accountSet().openAnother();
        }
        try {
            RestoreAccountSet(main(), request(file), tools);
            ADD_FAILURE() << "restored";
        } catch (const std::exception &e) {
            for (const QString &reason : c.reasons)
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(reason)) << e.what();
        }
        // Ends the extra session before the state is checked; in the case that opened none this
        // does nothing.
        m_other.reset();
        EXPECT_TRUE(main().isOpen());
        EXPECT_EQ(differingTables(tableChecksums(main()), before), QStringList());
        EXPECT_EQ(databases(), m_databases.before);
        EXPECT_TRUE(KeptDatabases(main()).isEmpty());
    }
}

// A database counts as kept by its owner as well as its name, and dropping refuses whatever is not
// on that list.
TEST_P(RestoreTest, OnlyTheDatabasesRestoresKeptAreListedAndDropped)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite set keeps files, deleted through the log";
    const QString file = backup();
    accountSet().closeConnection();
    const QString kept = RestoreAccountSet(main(), request(file)).safetyCopy;
    const QString set = main().params().database;
    // A database named as a kept one but owned by another role is some other set.
    auto server = db::Connection::open(lumora::testing::TestDatabase::postgresServer());
    // Has the set's name followed by an underscore and 14 digits, so only the different owner sets
    // it apart from a kept database.
    const QString stranger = set + QStringLiteral("_20200101000000");
    const QString role = set + QStringLiteral("_stranger");
    server->execute(QStringLiteral("create role \"%1\"").arg(role));
    // The database goes before the role because PostgreSQL will not drop a role that still owns
    // one. The guard is declared after the server connection, so it runs while that connection
    // still exists, also when an assertion leaves the test early.
    const auto dropStranger = qScopeGuard([&] {
        server->tryExecute(QStringLiteral("drop database if exists \"%1\"").arg(stranger));
        server->tryExecute(QStringLiteral("drop role if exists \"%1\"").arg(role));
    });
    server->execute(QStringLiteral("create database \"%1\" owner \"%2\"").arg(stranger, role));
    EXPECT_EQ(KeptDatabases(main()), QStringList{kept});

    const db::ConnectionParams login = main().params();
    // The live set, the look-alike and the server's own postgres database must each be refused
    // with a BusinessError; the checks at the end confirm that the first two are still there.
    for (const QString &name : {set, stranger, QStringLiteral("postgres")}) {
        SCOPED_TRACE(name.toStdString());
        try {
            DropKeptDatabase(main(), login, name);
            ADD_FAILURE() << "dropped";
        } catch (const core::BusinessError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("不是恢复时保留的数据库"))) << e.what();
        }
    }
    DropKeptDatabase(main(), login, kept);
    EXPECT_TRUE(KeptDatabases(main()).isEmpty());
    EXPECT_FALSE(databases().contains(kept));
    EXPECT_TRUE(databases().contains(stranger));
    EXPECT_TRUE(databases().contains(set));
}

// Runs the tests above for the configured engines; those that concern only a server set skip
// themselves on SQLite.
LUMORA_INSTANTIATE_ENGINES(RestoreTest);

} // namespace
} // namespace lumora::shell
