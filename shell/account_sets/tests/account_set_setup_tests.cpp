/*
 * Builds account sets from the registry's catalogue, checks the result, and checks the rules for
 * replacing an existing set and for naming a new one. Most build tests take an empty database, run
 * CreateCatalogTables to turn the registry's TB_ZB and TB_MX rows into tables, then LoadSampleRows
 * to fill them and copy the catalogue into GG_TB_ZB and GG_TB_MX. The order matters, since the
 * rows need tables to land in. Both steps report trouble through a question callback, and its
 * answer decides whether the build goes on. The plain tests at the end set LUMORA_HOME themselves
 * where they need it and unset it afterwards.
 */
#include "shell/account_sets/account_set_builder.h"
#include "shell/account_sets/registry.h"

#include "platform/files/row_file.h"
#include "schema/catalog.h"
#include "testing/account_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <cstring>

#include <sodium.h>

namespace lumora::shell {
namespace {

using testing::TestDatabase;

// The set being built comes from emptySet(), apart from the fixture's own account set behind
// conn() and accountSet(), so a build never disturbs the latter.
class AccountSetBuildTest : public ::lumora::testing::AccountSetTest
{
protected:
    // A new, empty database on the test's engine to build into.
    std::unique_ptr<TestDatabase> emptySet() { return TestDatabase::create(engine()); }

    // Callback for builds that should meet no trouble. ADD_FAILURE records the question without
    // leaving the lambda, which a fatal assertion could not do here because the lambda returns a
    // value; the answer false then ends the build as well.
    static ContinueQuestion failOnQuestion()
    {
        return [](const QString &q) {
            ADD_FAILURE() << "unexpected question: " << q.toStdString();
            return false;
        };
    }

    // Gives the column's type as the engine itself reports it, so the spelling differs: "character
    // varying(500)" on PostgreSQL, "varchar(500)" on SQLite. An unknown column gives an empty
    // string.
    QString declaredType(db::Connection &c, const QString &table, const QString &column)
    {
        // PostgreSQL folds unquoted names to lower case, hence lower() on both arguments. Types
        // without a length have a null maximum, which would turn the whole concatenation null;
        // coalesce makes them read like "integer(0)" instead.
        if (c.dialect().isPostgres())
            return c.scalar(QStringLiteral("select data_type || '(' || coalesce(character_maximum_length, 0) || ')' "
                                           "from information_schema.columns where table_schema=current_schema() "
                                           "and table_name=lower(?) and column_name=lower(?)"),
                            {table, column})
                .toString();
        QSqlQuery q = c.query(c.dialect().columnTypesQuery(), {table});
        while (q.next())
            if (q.value(0).toString().compare(column, Qt::CaseInsensitive) == 0)
                return q.value(1).toString();
        return {};
    }

    // Adds a table of the given columns (name, LX, KD, AllowNull) to the registry's catalogue.
    void catalogue(const QString &table, int id, const QList<std::tuple<QString, QString, int, QString>> &columns)
    {
        // IsUse 'T' marks the table for building. A test that wants a row out of use has to update
        // it afterwards.
        registry().execute(QStringLiteral("insert into TB_ZB(ID, TableName, DisplayName, IsType, IsUse) "
                                          "values(?, ?, ?, '9', 'T')"),
                           {id, table, table});
        // Columns are numbered from 1 in list order, because the counter is raised before it is
        // bound.
        int xh = 0;
        for (const auto &[mc, lx, kd, allowNull] : columns)
            registry().execute(QStringLiteral("insert into TB_MX(TableName, XH, MC, LX, KD, XSW, AllowNull, MR, SM) "
                                              "values(?, ?, ?, ?, ?, 0, ?, '', '')"),
                               {table, ++xh, mc, lx, kd, allowNull});
    }
};

TEST_P(AccountSetBuildTest, CreatesEveryCataloguedTableAndCopiesTheCatalogue)
{
    auto set = emptySet();
    db::Connection &target = set->connection();
    // The third argument is the number of extra line columns, none here;
    // ExtraLineColumnsGoOntoTheFifteenTables passes 2.
    ASSERT_TRUE(CreateCatalogTables(registry(), target, 0, failOnQuestion()));
    ASSERT_TRUE(LoadSampleRows(registry(), target, false, programFolder() + "/ShareDATA", failOnQuestion()));

    QSqlQuery zb = registry().query(QStringLiteral("select TableName from TB_ZB where IsUse='T'"));
    int tables = 0;
    while (zb.next()) {
        ++tables;
        EXPECT_TRUE(target.tableExists(zb.value(0).toString())) << zb.value(0).toString().toStdString();
    }
    // Ties the loop above to the declared schema. With an empty TB_ZB the loop would have nothing
    // to check and would pass.
    EXPECT_EQ(tables, schema::catalog().tables(schema::Scope::AccountSet).size());
    // Neither side filters on IsUse, since rows out of use are copied too.
    EXPECT_EQ(target.scalar("select count(*) from GG_TB_ZB").toInt(),
              registry().scalar("select count(*) from TB_ZB").toInt());
    EXPECT_EQ(target.scalar("select count(*) from GG_TB_MX").toInt(),
              registry().scalar("select count(*) from TB_MX").toInt());
    // Same values, not only the same count.
    EXPECT_EQ(target.scalar("select LX || ':' || KD from GG_TB_MX where TableName='BM_YP' and MC='BM'").toString(),
              registry().scalar("select LX || ':' || KD from TB_MX where TableName='BM_YP' and MC='BM'").toString());
    // Declared indexes come along even though the catalogue has no index rows.
    EXPECT_TRUE(target.primaryKey("BM_YP").contains("BM", Qt::CaseInsensitive));
}

TEST_P(AccountSetBuildTest, CatalogueRowsNotInUseAreCopiedButNotBuilt)
{
    catalogue("ZZ_UNUSED", 9990, {{"BM", "varchar", 10, "F"}});
    // catalogue() writes 'T', so the row is taken out of use here, before the build reads it.
    registry().execute("update TB_ZB set IsUse='F' where TableName='ZZ_UNUSED'");
    auto set = emptySet();
    ASSERT_TRUE(CreateCatalogTables(registry(), set->connection(), 0, failOnQuestion()));
    // Needed even though no sample rows are looked at: the copy into GG_TB_ZB happens in this
    // step, not in CreateCatalogTables.
    ASSERT_TRUE(LoadSampleRows(registry(), set->connection(), true, programFolder(), failOnQuestion()));
    EXPECT_FALSE(set->connection().tableExists("ZZ_UNUSED"));
    EXPECT_EQ(set->connection().scalar("select count(*) from GG_TB_ZB where TableName='ZZ_UNUSED'").toInt(), 1);
    // IsExecute is not in the registry rows, so the account set's default applies.
    EXPECT_EQ(set->connection().scalar("select IsExecute from GG_TB_ZB where TableName='BM_YP'").toString(), "F");
}

TEST_P(AccountSetBuildTest, FormalSetsSkipMasterRowsDemonstrationSetsLoadThem)
{
    const QString share = programFolder() + "/ShareDATA";
    ASSERT_TRUE(QDir().mkpath(share));
    // The file's base name is the table and each map is one row, keyed by column name. BM_YP
    // stands for master data and GG_QX for rows that both kinds of set need.
    files::writeRowFile(share + "/BM_YP.jsonl", {{{"BM", "0001"}, {"MC", "演示药品"}}});
    files::writeRowFile(share + "/GG_QX.jsonl", {{{"ZJF", "QX1"}, {"MC", "权限一"}}});

    for (const bool demonstration : {false, true}) {
        SCOPED_TRACE(demonstration ? "demonstration" : "formal");
        // A new set for each pass, so rows loaded in one cannot be counted in the other.
        auto set = emptySet();
        ASSERT_TRUE(CreateCatalogTables(registry(), set->connection(), 0, failOnQuestion()));
        ASSERT_TRUE(LoadSampleRows(registry(), set->connection(), demonstration, share, failOnQuestion()));
        EXPECT_EQ(set->connection().scalar("select count(*) from BM_YP").toInt(), demonstration ? 1 : 0);
        EXPECT_EQ(set->connection().scalar("select count(*) from GG_QX").toInt(), 1);
    }
}

// The demonstration's own rows ship beside ShareDATA.
QString demoDataFolder()
{
    // Goes up from the shared folder to its parent and names the sibling, so /x/ShareDATA leads to
    // /x/DemoDATA.
    QDir dir(lumora::testing::shareDataFolder());
    dir.cdUp();
    return dir.filePath(QStringLiteral("DemoDATA"));
}

TEST_P(AccountSetBuildTest, DemonstrationRowsGoIntoDemonstrationSetsOnly)
{
    const QFileInfoList demoFiles =
        QDir(demoDataFolder()).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    // Without any files the loops below would check nothing and the test would pass.
    ASSERT_FALSE(demoFiles.isEmpty());
    for (const bool demonstration : {false, true}) {
        SCOPED_TRACE(demonstration ? "demonstration" : "formal");
        auto set = emptySet();
        db::Connection &c = set->connection();
        ASSERT_TRUE(CreateCatalogTables(registry(), c, 0, failOnQuestion()));
        // The demonstration folder is handed over in both passes, so it must be the flag, not a
        // missing folder, that keeps these rows out of a formal set.
        ASSERT_TRUE(LoadSampleRows(registry(), c, demonstration, lumora::testing::shareDataFolder(),
                                   failOnQuestion(), demoDataFolder()));
        for (const QFileInfo &file : demoFiles) {
            // BM_CK.jsonl is looked up as BM_CK. A file named after no declared table ends the
            // test here, before the null pointer is used.
            const schema::Table *table = schema::catalog().find(file.completeBaseName());
            ASSERT_NE(table, nullptr) << file.fileName().toStdString();
            // A list table (BM_CF) keys its rows by list and name, the chart of accounts by its path.
            const QStringList keys = table->keyColumns();
            ASSERT_FALSE(keys.isEmpty());
            // Builds one test per key column, joined below with "and": keys A and B give "A"=? and
            // "B"=?. This finds a row by its full key, however many columns that has.
            QStringList keyTests;
            for (const QString &key : keys)
                keyTests << db::Dialect::quote(key) + QStringLiteral("=?");
            for (const QVariantMap &row : files::readRowFile(file.filePath())) {
                SCOPED_TRACE((table->name + QLatin1Char(' ') + row.value("BM").toString()).toStdString());
                // A misspelt column would be skipped without a word.
                for (auto it = row.cbegin(); it != row.cend(); ++it)
                    EXPECT_NE(table->column(it.key()), nullptr) << it.key().toStdString();
                // Binding goes by position, so the values must follow the same key order as
                // keyTests.
                QVariantList keyValues;
                for (const QString &key : keys)
                    keyValues << row.value(key);
                const QVariant name = c.scalar(QStringLiteral("select MC from %1 where %2")
                                                   .arg(db::Dialect::quote(table->name), keyTests.join(QStringLiteral(" and "))),
                                               keyValues);
                // A demonstration set must give back the file's own MC. In a formal set an invalid
                // value is taken to mean that no row has this key, which is not the same as a row
                // with an empty name.
                if (demonstration)
                    EXPECT_EQ(name.toString(), row.value("MC").toString());
                else
                    EXPECT_FALSE(name.isValid());
            }
        }
        // The shared rows are there either way: the head office the demonstration's stores hang on.
        EXPECT_EQ(c.scalar("select LX from BM_BM where BM='01'").toString(), QStringLiteral("总部"));
    }
}

// The demonstration follows the code rules its windows apply to new rows.
TEST_P(AccountSetBuildTest, DemonstrationRowsFollowTheCodeRules)
{
    auto set = emptySet();
    db::Connection &c = set->connection();
    ASSERT_TRUE(CreateCatalogTables(registry(), c, 0, failOnQuestion()));
    ASSERT_TRUE(LoadSampleRows(registry(), c, true, lumora::testing::shareDataFolder(), failOnQuestion(),
                               demoDataFolder()));
    // Most checks below count the rows that break a rule and expect 0. An empty table would
    // satisfy those too, so they stand beside checks that rows exist.
    auto count = [&](const char *sql, const QVariantList &params = {}) {
        return c.scalar(QString::fromUtf8(sql), params).toInt();
    };
    for (int kind = 1; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_GT(count("select count(*) from BM_WLDW where DWLX=?", {kind}), 0);
        // A top-level category is the kind followed by two digits.
        EXPECT_GT(count("select count(*) from BM_DWLB where LX=? and FL='*'", {kind}), 0);
    }
    // For LX 2 the pattern is "2__", where each underscore matches exactly one character: "201"
    // passes, "2011" and "301" do not. CC must be 0 on this top level.
    EXPECT_EQ(count("select count(*) from BM_DWLB where FL='*' and (CC<>0 or BM not like "
                    "cast(LX as varchar(1)) || '__' or length(BM)<>3)"),
              0);
    // Partner: its category of the same kind, then four digits.
    EXPECT_EQ(count("select count(*) from BM_WLDW W where length(W.BM)<>length(W.LB)+4 or W.BM not like W.LB || '%' "
                    "or not exists(select 1 from BM_DWLB L where L.BM=W.LB and L.LX=W.DWLX)"),
              0);
    // Department: the parent's code and two digits, types allowed under a head office.
    EXPECT_GT(count("select count(*) from BM_BM where FL='01' and LX='自营'"), 0);
    EXPECT_EQ(count("select count(*) from BM_BM where FL='01' and LX='科室'"), 1);
    // Under parent "01" a code such as "0103" fits, 2+2 characters. FL '*' marks the top level and
    // is left out. Since a parent must be a 总部 and no child may be one, the tree is at most two
    // levels deep.
    EXPECT_EQ(count("select count(*) from BM_BM D where D.FL<>'*' and (length(D.BM)<>length(D.FL)+2 "
                    "or D.BM not like D.FL || '%' or D.LX not in ('自营','加盟','科室') "
                    "or not exists(select 1 from BM_BM P where P.BM=D.FL and P.LX='总部'))"),
              0);
    // Warehouse: its department's code and two digits; clinics hold none.
    EXPECT_EQ(count("select count(*) from BM_CK W where length(W.BM)<>length(W.BMBM)+2 or W.BM not like W.BMBM || '%' "
                    "or not exists(select 1 from BM_BM D where D.BM=W.BMBM and D.LX<>'科室')"),
              0);
    // The reverse direction: every department that is not a 科室, the head office included, needs at
    // least one warehouse.
    EXPECT_EQ(count("select count(*) from BM_BM D where D.LX<>'科室' "
                    "and not exists(select 1 from BM_CK W where W.BMBM=D.BM)"),
              0);
    // Employee: the department's code and two digits, global print formats, no password.
    EXPECT_EQ(count("select count(*) from BM_YG E where length(E.BM)<>length(E.BMBM)+2 or E.BM not like E.BMBM || '%' "
                    "or not exists(select 1 from BM_BM D where D.BM=E.BMBM) or E.PrintFormatDJ<>'2' "
                    "or E.PrintFormatBB<>'2' or E.PrintFormatGSP<>'2' or coalesce(E.MM,'')<>'' "
                    "or coalesce(E.GW,'')='' or coalesce(E.DLMC,'')=''"),
              0);
    // count(distinct) leaves nulls out, so a missing ID makes the two counts differ just as a
    // repeated one does.
    EXPECT_EQ(count("select count(distinct ID) from BM_YG"), count("select count(*) from BM_YG"));
    // The post is matched anywhere inside GW, so an employee whose GW holds further text still
    // counts.
    for (const char *post : {"处方审核岗", "结算岗", "采购岗", "库管岗", "复核岗"})
        EXPECT_GT(count("select count(*) from BM_YG where GW like ?", {QStringLiteral("%") + QString::fromUtf8(post) + "%"}), 0)
            << post;
    EXPECT_EQ(count("select count(*) from BM_YG where ZC='执业药师'"), 1);
}

TEST_P(AccountSetBuildTest, AFailingRowFileAsksAndLeavesThatTableEmpty)
{
    const QString share = programFolder() + "/ShareDATA";
    ASSERT_TRUE(QDir().mkpath(share));
    // The second row repeats the key: the whole file is refused, nothing of it stays.
    files::writeRowFile(share + "/GG_QX.jsonl", {{{"ZJF", "QX1"}}, {{"ZJF", "QX1"}}});
    // A good file beside the broken one. It must raise no question of its own, which is why
    // exactly one is expected below even after Yes.
    files::writeRowFile(share + "/GG_KM.jsonl", {{{"ID", 1}, {"KMMC", "现金"}}});

    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "yes" : "no");
        auto set = emptySet();
        ASSERT_TRUE(CreateCatalogTables(registry(), set->connection(), 0, failOnQuestion()));
        QStringList asked;
        // The callback records each question and gives a fixed answer. The load's result has to
        // equal that answer: true if it was told to go on and reached the end, false if it was
        // told to stop.
        const bool done = LoadSampleRows(registry(), set->connection(), true, share, [&](const QString &q) {
            asked << q;
            return goOn;
        });
        EXPECT_EQ(done, goOn);
        // Fatal, because first() below needs an element.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().startsWith("导入GG_QX失败！原因：")) << asked.first().toStdString();
        EXPECT_TRUE(asked.first().endsWith("。继续吗？"));
        EXPECT_EQ(set->connection().scalar("select count(*) from GG_QX").toInt(), 0);
        // Yes goes on with the later tables and the catalogue copy; No ends there.
        EXPECT_EQ(set->connection().scalar("select count(*) from GG_TB_ZB").toInt() > 0, goOn);
    }
}

TEST_P(AccountSetBuildTest, WideVarcharKeepsItsWidth)
{
    catalogue("ZZ_WIDE", 9991, {{"BM", "varchar", 10, "F"}, {"NR", "varchar", 500, "T"}});
    auto set = emptySet();
    ASSERT_TRUE(CreateCatalogTables(registry(), set->connection(), 0, failOnQuestion()));
    // On SQLite this is the check that counts, as SQLite does not enforce the length of a varchar.
    // PostgreSQL would also refuse the insert below if the column were narrower.
    EXPECT_EQ(declaredType(set->connection(), "ZZ_WIDE", "NR"),
              engine() == db::Engine::SQLite ? "varchar(500)" : "character varying(500)");
    // The width is in characters, not bytes: this character takes three bytes in UTF-8, so the
    // text fills 500 characters with 1500 bytes.
    const QString text(500, QChar(u'药'));
    set->connection().execute("insert into ZZ_WIDE(BM, NR) values(?, ?)", {"1", text});
    EXPECT_EQ(set->connection().scalar("select NR from ZZ_WIDE").toString(), text);
}

TEST_P(AccountSetBuildTest, ATableWithoutKeyAsksAndNoEndsTheBuild)
{
    // Ids below every declared table, so these are built first.
    catalogue("ZZ_NOKEY", 1, {{"BM", "varchar", 10, "T"}});
    // Its column differs from that of ZZ_NOKEY just in AllowNull: a column that may be null gives
    // no key, one that may not does.
    catalogue("ZZ_AFTER", 2, {{"BM", "varchar", 10, "F"}});
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "yes" : "no");
        auto set = emptySet();
        QStringList asked;
        const bool done = CreateCatalogTables(registry(), set->connection(), 0, [&](const QString &q) {
            asked << q;
            return goOn;
        });
        EXPECT_EQ(done, goOn);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().startsWith("创建系统表ZZ_NOKEY失败！原因：")) << asked.first().toStdString();
        EXPECT_TRUE(asked.first().endsWith("继续吗？"));
        EXPECT_FALSE(set->connection().tableExists("ZZ_NOKEY"));
        // After Yes the refused table is left out and the next one is built; after No the build
        // stops before reaching it.
        EXPECT_EQ(set->connection().tableExists("ZZ_AFTER"), goOn);
    }
}

TEST_P(AccountSetBuildTest, RecreatingReplacesAnExistingTable)
{
    auto set = emptySet();
    // A leftover table of the same name but with another layout. Creating tables only where they
    // are absent would leave old_column in place, and failOnQuestion shows that the replacement
    // happens without asking.
    set->connection().execute("create table GG_QX (old_column integer)");
    ASSERT_TRUE(CreateCatalogTables(registry(), set->connection(), 0, failOnQuestion()));
    EXPECT_FALSE(set->connection().columnExists("GG_QX", "old_column"));
    EXPECT_TRUE(set->connection().columnExists("GG_QX", "ZJF"));
}

TEST_P(AccountSetBuildTest, ExtraLineColumnsGoOntoTheFifteenTables)
{
    auto set = emptySet();
    db::Connection &target = set->connection();
    // Asks for two extra columns, so C1 and C2 have to appear along with CMFB, and C3 must not.
    ASSERT_TRUE(CreateCatalogTables(registry(), target, 2, failOnQuestion()));
    int present = 0;
    for (const QString &table : extraLineColumnTables()) {
        if (!target.tableExists(table))
            continue; // declared by a later subsystem; the step skips it silently
        ++present;
        for (const char *column : {"CMFB", "C1", "C2"})
            EXPECT_TRUE(target.columnExists(table, column)) << table.toStdString() << "." << column;
        EXPECT_FALSE(target.columnExists(table, "C3")) << table.toStdString();
    }
    // Tables not yet declared are skipped above, so this makes sure that some were really checked.
    EXPECT_GT(present, 0);
    // BM_YP stands for the tables outside the list, which must stay as declared.
    EXPECT_FALSE(target.columnExists("BM_YP", "CMFB"));
}

const char kFallback[] = "804";

// conn() writes to the same set that "existing" points at, so each update of AdminPassword changes
// what the next mayReplaceAccountSet call must answer. The stages are a plain password, a hashed
// one, none at all, a set out of reach, and a server superuser.
TEST_P(AccountSetBuildTest, ReplacingAnExistingSetNeedsItsAdministratorPassword)
{
    const db::ConnectionParams existing = accountSet().params();
    conn().execute("update GG_XTBL set AdminPassword=?", {"s3'cret"});
    EXPECT_FALSE(mayReplaceAccountSet(existing, "", kFallback));
    // The comparison is case-sensitive.
    EXPECT_FALSE(mayReplaceAccountSet(existing, "S3'CRET", kFallback));
    EXPECT_TRUE(mayReplaceAccountSet(existing, "s3'cret", kFallback));
    // The fallback stands in only for a set without a password of its own, as at login.
    EXPECT_FALSE(mayReplaceAccountSet(existing, kFallback, kFallback));

    // sodium_init gives 0 on success and 1 if the library was already set up; only a negative
    // value is a failure.
    ASSERT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    // The length is in bytes, so the three characters count as 9 in UTF-8. The MIN limits keep the
    // hashing quick.
    ASSERT_EQ(crypto_pwhash_str(hash, "管理员", strlen("管理员"), crypto_pwhash_OPSLIMIT_MIN,
                                crypto_pwhash_MEMLIMIT_MIN),
              0);
    conn().execute("update GG_XTBL set AdminPassword=?", {QString::fromUtf8(hash)});
    // The stored hash itself must not open the set: it has to be verified against the typed
    // password, not compared as text.
    EXPECT_FALSE(mayReplaceAccountSet(existing, QString::fromUtf8(hash), kFallback));
    EXPECT_TRUE(mayReplaceAccountSet(existing, "管理员", kFallback));

    // Every new set ships without a password: what opens it is what the login accepts, the
    // fallback, and never an empty password.
    for (const char *none : {"''", "NULL"}) {
        SCOPED_TRACE(none);
        // Put into the statement as text rather than bound, so that NULL arrives as the keyword
        // and '' as an empty string.
        conn().execute(QStringLiteral("update GG_XTBL set AdminPassword=%1").arg(QLatin1String(none)));
        EXPECT_FALSE(mayReplaceAccountSet(existing, "", kFallback));
        EXPECT_FALSE(mayReplaceAccountSet(existing, "anything", kFallback));
        // The fallback with one more digit: the whole text has to match, not just its beginning.
        EXPECT_FALSE(mayReplaceAccountSet(existing, "8040", kFallback));
        EXPECT_TRUE(mayReplaceAccountSet(existing, kFallback, kFallback));
        // The fallback is whatever the caller passes, not a fixed value.
        EXPECT_TRUE(mayReplaceAccountSet(existing, "123", "123"));
        // An empty fallback opens nothing, even though the typed text equals it.
        EXPECT_FALSE(mayReplaceAccountSet(existing, "", ""));
        // The same rule asked directly through an open connection.
        EXPECT_EQ(administratorPasswordOpens(conn(), kFallback, kFallback), true);
    }

    // Something that cannot be reached is never replaced on a password.
    db::ConnectionParams missing = existing;
    // Both fields are changed so that the test serves either engine: SQLite goes by the file,
    // PostgreSQL by the database name.
    missing.file = programFolder() + "/DATA/none.db";
    missing.database = "lumora_no_such_database";
    EXPECT_EQ(inspectExistingSet(missing).kind, ExistingSet::Unreachable);
    EXPECT_FALSE(mayReplaceAccountSet(missing, kFallback, kFallback));
    // SQLite creates a missing file on an ordinary open, so merely looking must not leave one
    // behind.
    EXPECT_FALSE(QFileInfo::exists(missing.file));

    if (engine() == db::Engine::PostgreSQL) {
        conn().execute("update GG_XTBL set AdminPassword='x'");
        auto server = db::Connection::open(TestDatabase::postgresServer());
        ASSERT_TRUE(isPostgresSuperuser(*server));
        // With a superuser's server connection as the last argument the set may be replaced
        // although the typed password is wrong.
        EXPECT_TRUE(mayReplaceAccountSet(existing, "wrong", kFallback, server.get()));
    }
}

// Another program's database, or a damaged file, is no account set: it says so, and having no
// administrator of its own it opens to the fallback alone.
TEST_P(AccountSetBuildTest, ADatabaseThatIsNoAccountSetSaysWhatItIs)
{
    EXPECT_EQ(inspectExistingSet(accountSet().params()).kind, ExistingSet::AccountSet);

    auto other = emptySet();
    other->connection().execute("create table moz_places (id integer primary key, url text)");
    // The sound foreign database must stay first, as the last check of the test relies on it.
    QList<db::ConnectionParams> notSets{other->params()};
    if (engine() == db::Engine::SQLite) {
        const QString garbage = programFolder() + "/DATA/garbage.db";
        QFile g(garbage);
        // The folder has to exist before the file can be opened, and && keeps that order.
        ASSERT_TRUE(QDir().mkpath(programFolder() + "/DATA") && g.open(QIODevice::WriteOnly));
        g.write(QByteArray(8192, 'x'));
        g.close();
        // A set whose pages after the first were overwritten: the header still says SQLite.
        const QString damaged = programFolder() + "/DATA/damaged.db";
        {
            // The inner block closes the connection before the file is overwritten.
            db::ConnectionParams p;
            p.file = damaged;
            auto set = db::Connection::open(p);
            // With a rollback journal the pages are written to the main file itself. In WAL mode
            // they could sit in a side file and escape the damage.
            set->execute("pragma journal_mode=delete");
            set->execute("create table GG_XTBL (ID integer primary key, AdminPassword varchar(200))");
            set->execute("insert into GG_XTBL values (1, 'secret')");
        }
        QFile d(damaged);
        ASSERT_TRUE(d.open(QIODevice::ReadWrite));
        // Guards the subtraction below, which needs more than 1024 bytes to leave anything to
        // overwrite.
        ASSERT_GT(d.size(), 1024);
        ASSERT_TRUE(d.seek(1024));
        // SQLite's header is the first 100 bytes, so it survives in the 1024 that are kept. The
        // rest is filled up to the old length: in a file of 8192 bytes, 7168 are overwritten and
        // the size stays the same.
        d.write(QByteArray(int(d.size()) - 1024, '\xA5'));
        d.close();
        for (const QString &file : {garbage, damaged}) {
            db::ConnectionParams p;
            p.file = file;
            notSets << p;
        }
    }
    for (const db::ConnectionParams &p : notSets) {
        SCOPED_TRACE((p.file + p.database).toStdString());
        const ExistingSet what = inspectExistingSet(p);
        EXPECT_EQ(what.kind, ExistingSet::NotAnAccountSet) << what.reason.toStdString();
        EXPECT_FALSE(what.reason.isEmpty());
        EXPECT_FALSE(mayReplaceAccountSet(p, "", kFallback));
        // This is what the damaged file held as its password. It can no longer be read from there,
        // so it opens nothing.
        EXPECT_FALSE(mayReplaceAccountSet(p, "secret", kFallback));
        EXPECT_TRUE(mayReplaceAccountSet(p, kFallback, kFallback));
    }
    // For the sound database the reason names the table that is absent.
    EXPECT_TRUE(inspectExistingSet(notSets.first()).reason.contains("GG_XTBL"));
}

// The TEST_P cases above run through this instantiation, once for each engine it supplies.
LUMORA_INSTANTIATE_ENGINES(AccountSetBuildTest);

TEST(AccountSetNames, FilesAndDatabaseNamesAreValidatedBeforeUse)
{
    qputenv("LUMORA_HOME", "/tmp/lumora-names-home");
    // A bare name goes into the DATA folder and ends in .db, also when .mdb was typed; an absolute
    // path is kept. Refused are backslashes, "..", a semicolon, a relative path with a folder, and
    // empty input.
    struct FileCase
    {
        const char *typed;
        const char *file; // empty: refused
    } fileCases[] = {
        {"MyDB20260101", "/tmp/lumora-names-home/DATA/MyDB20260101.db"},
        {"门店账套.mdb", "/tmp/lumora-names-home/DATA/门店账套.db"},
        {"/srv/sets/a.db", "/srv/sets/a.db"},
        {"C:\\sets\\a", ""},
        {"../escape", ""},
        {"/srv/../etc/x.db", ""},
        {"a;rm -rf", ""},
        {"sub/a.db", ""},
        {"", ""},
    };
    for (const FileCase &c : fileCases) {
        QString error;
        EXPECT_EQ(accountSetFile(QString::fromUtf8(c.typed), &error), QString::fromUtf8(c.file)) << c.typed;
        // An error text must be set exactly when the name is refused.
        EXPECT_EQ(error.isEmpty(), *c.file != 0) << c.typed;
    }
    // The error pointer may be left out.
    EXPECT_EQ(accountSetFile(""), QString());

    // The name starts with a letter and goes on with letters, digits or underscores. 50 characters
    // are accepted and 51 refused. Chinese characters are refused here although a file name may
    // have them.
    struct NameCase
    {
        const char *name;
        bool valid;
    } nameCases[] = {
        {"MyDB20260101", true}, {"shop_2", true},  {"2shop", false},   {"a-b", false},
        {"x\"; drop", false},   {"", false},       {"账套", false},     {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij", true},
        {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijk", false},
    };
    for (const NameCase &c : nameCases)
        EXPECT_EQ(isValidDatabaseName(QString::fromUtf8(c.name)), c.valid) << c.name;
    // An embedded quote is refused, not escaped. The quotes put around a valid name keep
    // PostgreSQL from folding MyDB to mydb.
    EXPECT_THROW(quotedDatabaseName("a\"b"), db::DbError);
    EXPECT_EQ(quotedDatabaseName("MyDB"), "\"MyDB\"");
    qunsetenv("LUMORA_HOME");
}

TEST(AccountSetPostgres, CreatesTheDatabaseOwnedByItsRoleWithCCollation)
{
    if (!TestDatabase::postgresAvailable())
        GTEST_SKIP() << "LUMORA_TEST_PG is not set";
    // Databases and roles belong to the whole server, so the process id keeps test runs at the
    // same time from colliding.
    const QString name = QStringLiteral("LumoraSetup%1").arg(QCoreApplication::applicationPid());
    const QString owner = ownerRoleName(name);
    auto server = db::Connection::open(TestDatabase::postgresServer());

    // Replacing is allowed from the start, so a database left by an earlier run with the same
    // process id does no harm.
    createPostgresDatabase(*server, name, true);
    // A second creation without permission to replace is refused; with it, the set is replaced.
    EXPECT_THROW(createPostgresDatabase(*server, name, false), db::DbError);
    createPostgresDatabase(*server, name, true);
    EXPECT_THROW(createPostgresDatabase(*server, "bad-name", true), db::DbError);

    // datname is compared exactly, so the mixed-case name is found only if it was created quoted.
    EXPECT_EQ(server->scalar("select datcollate from pg_database where datname=?", {name}).toString(), "C");
    EXPECT_EQ(server->scalar("select pg_get_userbyid(datdba) from pg_database where datname=?", {name}).toString(),
              owner);

    {
        QTemporaryDir home;
        qputenv("LUMORA_HOME", QFile::encodeName(home.path()));
        auto registry = openRegistry();
        db::ConnectionParams p = TestDatabase::postgresServer();
        p.database = name;
        auto set = db::Connection::open(p);
        // The last argument makes the owner role the owner of the tables; the connection itself
        // logs in with the test server's account. The tableowner count below checks this.
        ASSERT_TRUE(CreateCatalogTables(*registry, *set, 0, {}, owner));
        EXPECT_EQ(set->scalar("select count(*) from pg_tables where schemaname='public'").toInt(),
                  schema::catalog().tables(schema::Scope::AccountSet).size());
        EXPECT_EQ(set->scalar("select count(*) from pg_tables where schemaname='public' and tableowner<>?", {owner})
                      .toInt(),
                  0);
        compactAccountSet(*set);
        qunsetenv("LUMORA_HOME");
    }
    // The inner block has closed the connection to this database by now, as PostgreSQL will not
    // drop one that is in use. The role goes last, because it cannot be dropped while it owns the
    // database.
    server->execute(QStringLiteral("drop database %1").arg(quotedDatabaseName(name)));
    server->execute(QStringLiteral("drop role %1").arg(quotedDatabaseName(owner)));
}

TEST(AccountSetRegistry, FirstStartBuildsTheRegistryWithItsCatalogue)
{
    QTemporaryDir home;
    qputenv("LUMORA_HOME", QFile::encodeName(home.path()));
    const QString file = registryFile();
    EXPECT_EQ(file, home.path() + "/data/zt.db");
    ASSERT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(QDir().mkpath(home.path() + "/data"));
    // Written before the registry is first opened, so that the first build finds the row and loads
    // it.
    files::writeRowFile(home.path() + "/data/GG_ZT.jsonl", {{{"XH", 1}, {"MC", "演示账套"}, {"DBType", 0}}});
    {
        auto registry = openRegistry();
        EXPECT_EQ(registry->scalar("select count(*) from TB_ZB where IsUse='T'").toInt(),
                  schema::catalog().tables(schema::Scope::AccountSet).size());
        EXPECT_EQ(registry->scalar("select MC from GG_ZT").toString(), "演示账套");
        // Removes the loaded row while its file stays in place. If the second start rebuilt the
        // registry, the row would return and the count below would be 1, not 0.
        registry->execute("delete from GG_ZT");
    }
    EXPECT_FALSE(QFileInfo::exists(file + ".part"));
    // Neither the group nor others may read the registry file.
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // A second start opens what is there and never rebuilds it.
    auto again = openRegistry();
    EXPECT_EQ(again->scalar("select count(*) from GG_ZT").toInt(), 0);
    again.reset();
    qunsetenv("LUMORA_HOME");
}

} // namespace
} // namespace lumora::shell
