/*
 * Tests a SQL console from the bottom up: free functions that classify, scan and pad text, then
 * SqlConsole::run, then the window on top of it. A typed text is judged by its opening word, by
 * whether a second statement follows and by the words it contains. Queries run on a connection
 * that can only read, permitted writes on a separate one. The tests compare the kind, rows, text
 * and message of the returned ConsoleOutcome, then look through the fixture's own connection at
 * the tables and at the GG_LOG lines the runs leave behind.
 */
#include "shell/tools/sql_console.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumora::shell {
namespace {

TEST(ConsoleStatement, Classification)
{
    // The kind follows from the first word alone, ignoring leading blanks and letter case. A text
    // opening with "with" therefore counts as an expression, even when it contains a delete or
    // ends in a select.
    const struct { const char *text; ConsoleStatementKind kind; } kinds[] = {
        {"   UPDATE BM_WLDW set MC='x'", ConsoleStatementKind::Command},
        {"\tDelete from x", ConsoleStatementKind::Command},
        {"drop table x", ConsoleStatementKind::Command},
        {" Select 1", ConsoleStatementKind::Query},
        {"exec x", ConsoleStatementKind::Expression},
        {"1+1", ConsoleStatementKind::Expression},
        {"with d as (delete from x returning 1) select 1", ConsoleStatementKind::Expression},
    };
    for (const auto &c : kinds)
        EXPECT_EQ(ClassifyConsoleStatement(QString::fromUtf8(c.text)), c.kind) << c.text;
}

// The guards read a text as the engine does: what hides in a comment or a literal for one reader
// and not for the engine is the hole.
TEST(ConsoleStatement, TheScanReadsCommentsAndLiteralsAsTheEngineDoes)
{
    // The same characters split differently on each engine: PostgreSQL nests block comments and
    // ends a "--" comment at a carriage return, while SQLite does neither. That is why
    // near-identical texts below expect opposite results.
    constexpr auto PG = db::Engine::PostgreSQL;
    constexpr auto SQ = db::Engine::SQLite;
    // Two traces. In 1e'\'' the e opens an escape literal although it touches a digit, so the
    // backslash covers the second quote, the third one closes the literal, and lo_export stays
    // visible. In x$a$ the dollars belong to the identifier, so no dollar quote opens and
    // pg_read_file stays visible.
    const struct {
        db::Engine engine;
        // True when a backslash is an ordinary character in a plain literal, false when it escapes
        // the next one. With true, '\' is complete and the commit after it is a second statement;
        // with false, the literal runs on to the next quote and swallows the commit. A b'...'
        // literal takes no such escapes in either mode.
        bool standard;
        const char *text;
        // Set only when something real follows a semicolon: "select 1;  ;" is still one statement.
        bool second;
        const char *word; // a word the scan must see, or must not see when it starts with "!"
    } cases[] = {
        {PG, true, "select 1;  ;\n", false, "select"},
        {SQ, true, "select ';delete' from x", false, "!delete"},
        {PG, true, "select 1 -- '\n; commit; delete from x; --'", true, "commit"},
        {SQ, true, "select 1 /* ' */; commit; delete from x; /* ' */", true, "commit"},
        {PG, true, "select $$'$$; commit; delete from x; select $$'$$", true, "commit"},
        {PG, true, "select $a$ $$ ; x $a$", false, "!x"},
        {PG, true, "select E'\\''; commit; delete from x; select ''''", true, "commit"},
        {PG, true, "select '\\'; commit", true, "commit"},
        {PG, false, "select '\\'; commit; '", false, "!commit"},
        {PG, false, "select b'\\'; commit", true, "commit"},
        {PG, true, "select 1e'\\'', lo_export(1, 'f')", false, "lo_export"},
        {PG, true, "select x$a$, pg_read_file('f'), $a$", false, "pg_read_file"},
        {PG, true, "select $1, pg_read_file('f')", false, "pg_read_file"},
        {PG, true, "select \"LO_IMPORT\"('/etc/hostname')", false, "lo_import"},
        {PG, true, "select 1 /* /* */ pg_read_file('f') */", false, "!pg_read_file"},
        {SQ, true, "select 1 /* /* */ , load_extension('f') /* */", false, "load_extension"},
        {PG, true, "select 1 -- x\rpg_read_file('f')", false, "pg_read_file"},
        {SQ, true, "select 1 -- x\rload_extension('f')", false, "!load_extension"},
        {SQ, true, "select $a('), load_extension('f'), $b(')", false, "load_extension"},
        {SQ, true, "select [load_extension]('f'), `x`", false, "load_extension"},
        {SQ, true, "  /* 注释 */ Commit", false, "commit"},
    };
    for (const auto &c : cases) {
        const ConsoleScan scan = ScanConsoleText(QString::fromUtf8(c.text), c.engine, c.standard);
        EXPECT_EQ(scan.secondStatement, c.second) << c.text;
        const QString word = QString::fromUtf8(c.word);
        // The "!" is a marker of this table and is cut off before the lookup. The expected words
        // are in lower case because the scan folds them, even quoted ones such as "LO_IMPORT".
        const bool absent = word.startsWith(QLatin1Char('!'));
        EXPECT_EQ(scan.words.contains(absent ? word.mid(1) : word), !absent)
            << c.text << " → " << scan.words.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(scan.opaque) << c.text;
    }
    EXPECT_EQ(ScanConsoleText(QStringLiteral("  /* 注释 */ Commit"), SQ).first, QStringLiteral("commit"));
    // A text that starts with a number has no first word; the commit after the semicolon must not
    // be taken for it.
    EXPECT_EQ(ScanConsoleText(QStringLiteral("1; commit"), SQ).first, QString());
    // Escapes in a U& quoted identifier can spell out a name that the scan does not read, so the
    // text is marked opaque. In a U& string literal the same escapes are mere data.
    EXPECT_TRUE(ScanConsoleText(QStringLiteral("select U&\"\\006co_import\"('f')"), PG).opaque);
    EXPECT_FALSE(ScanConsoleText(QStringLiteral("select U&'\\0041'"), PG).opaque);
}

TEST(ConsoleStatement, WideCharactersPadAsTwo)
{
    // Two wide characters fill 4 columns; padding to 6 adds two blanks, and one more separates the
    // columns, which makes three. A text wider than its column, as in the next check, comes back
    // whole, with neither a cut nor a separator.
    EXPECT_EQ(PadToWidth(QStringLiteral("药品"), 6), QStringLiteral("药品   "));
    EXPECT_EQ(PadToWidth(QStringLiteral("abcdefgh"), 3), QStringLiteral("abcdefgh"));
    // Blocks are kept apart by one blank line, and the first block gets none in front of it.
    EXPECT_EQ(AppendConsoleBlock(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(AppendConsoleBlock(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a\n\nb"));
}

class SqlConsoleTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The two partner rows are the baseline of the later checks: a count of 2 and these names
        // mean that nothing was written.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "华北医药"}, {"JP", "HBYY"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G02"}, {"MC", "华南医药"}, {"JP", "HNYY"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        // Built from the connection parameters and not from conn(), so what the tests read back
        // through conn() has been committed by the console.
        console = std::make_unique<SqlConsole>(accountSet().params());
    }
    void TearDown() override
    {
        // Released first, so that the console's connections do not outlive the database the base
        // class looks after.
        console.reset();
        CoreTest::TearDown();
    }
    int partners() { return conn().scalar(QStringLiteral("select count(*) from BM_WLDW")).toInt(); }
    // The pattern matches the common beginning, so lines marked as refused or timed out are
    // counted along with ordinary ones.
    int logLines()
    {
        return conn().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT like ?"),
                             {QStringLiteral("迷你分析器%")}).toInt();
    }

    std::unique_ptr<SqlConsole> console;
};

TEST_P(SqlConsoleTest, TwoRowQueryAsTextTable)
{
    // The aliases are quoted because PostgreSQL would fold them to lower case, and the order by
    // fixes which row is printed first.
    const ConsoleOutcome out = console->run(
        QStringLiteral("select \"A\", \"BB\" from (select 'abcdefghijkl' as \"A\", 'x' as \"BB\" "
                       "union all select 'y' as \"A\", '药' as \"BB\") t order by \"A\""),
        false);
    ASSERT_EQ(out.kind, ConsoleOutcome::Table) << out.message.toStdString();
    EXPECT_EQ(out.rows, 2);
    // These computed columns are as wide as their headings: A takes 1+1 and BB 2+1, hence five
    // dashes. The 12-letter value overflows its column uncut and without a separator, so the x
    // follows directly; 药 counts as two columns and gets one blank.
    EXPECT_EQ(out.text, QStringLiteral("-----\n"
                                       "A BB \n"
                                       "-----\n"
                                       "abcdefghijklx  \n"
                                       "y 药 \n"
                                       "-----\n"
                                       "本次查询耗时0秒,共2条记录"));
}

// A table's text columns are as wide as they are declared (BM 15, JP 10), whichever engine reports it.
TEST_P(SqlConsoleTest, TableColumnsPadToTheirDeclaredWidth)
{
    // Each column takes its declared width plus one separator: 15+1 and 10+1 make the 27 dashes of
    // the rule lines.
    const ConsoleOutcome out = console->run(QStringLiteral("select BM, JP from BM_WLDW order by BM"), false);
    ASSERT_EQ(out.kind, ConsoleOutcome::Table) << out.message.toStdString();
    // PostgreSQL names the columns in lower case.
    EXPECT_EQ(out.text.toUpper().toStdString(), "---------------------------\n"
                                                "BM              JP         \n"
                                                "---------------------------\n"
                                                "G01             HBYY       \n"
                                                "G02             HNYY       \n"
                                                "---------------------------\n"
                                                "本次查询耗时0秒,共2条记录");
}

TEST_P(SqlConsoleTest, ExpressionsQueriesAndErrors)
{
    // A text that is neither a query nor a command is evaluated as an expression and echoed in
    // front of its result.
    ConsoleOutcome out = console->run(QStringLiteral("1+1"), false);
    EXPECT_EQ(out.kind, ConsoleOutcome::Value);
    EXPECT_EQ(out.text, QStringLiteral("1+1=2"));
    // "exec" is not a known command word, so this goes the way of an expression, fails there, and
    // is reported with a fixed message.
    out = console->run(QStringLiteral("exec x"), false);
    EXPECT_EQ(out.kind, ConsoleOutcome::Failed);
    EXPECT_EQ(out.message, QStringLiteral("命令有误！"));
    // A query without rows yields a message instead of an empty table.
    out = console->run(QStringLiteral("select * from BM_WLDW where BM='none'"), false);
    EXPECT_EQ(out.message, QStringLiteral("无符合条件的数据！"));
    EXPECT_EQ(console->run(QStringLiteral("   "), false).kind, ConsoleOutcome::Empty);

    // With a bound of one row and two partners stored, the table holds G01 and the last line has
    // to say that more rows exist.
    SqlConsole capped(accountSet().params(), 1);
    out = capped.run(QStringLiteral("select BM from BM_WLDW order by BM"), false);
    EXPECT_EQ(out.rows, 1);
    EXPECT_TRUE(out.text.contains(QStringLiteral("G01")));
    EXPECT_FALSE(out.text.contains(QStringLiteral("G02")));
    EXPECT_TRUE(out.text.endsWith(QStringLiteral("只显示前1条记录(还有更多记录)"))) << out.text.toStdString();
    // Four runs that did something, the blank one not.
    EXPECT_EQ(logLines(), 4);
}

TEST_P(SqlConsoleTest, AnyoneButTheAdministratorIsRefusedAndLogged)
{
    // The console was built while the administrator was logged in, so the refusal shows that the
    // user is checked at every run and not once at construction.
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("张三"), QStringLiteral("zs"));
    for (const char *text : {"select * from BM_WLDW", "1+1"}) {
        const ConsoleOutcome out = console->run(QString::fromUtf8(text), true);
        EXPECT_EQ(out.kind, ConsoleOutcome::NotAdmin) << text;
        EXPECT_EQ(out.message, QStringLiteral("您不是[系统管理员]，不能执行此项操作！"));
        EXPECT_TRUE(out.text.isEmpty());
    }
    EXPECT_EQ(logLines(), 2);
    // The refused lines carry the code of the user who tried; both attempts were made by the same
    // user, so it does not matter which line is read.
    EXPECT_EQ(conn().scalar(QStringLiteral("select BM from GG_LOG where CONTENT like ?"),
                            {QStringLiteral("迷你分析器(拒绝)%")}).toString(),
              QStringLiteral("0001"));
}

TEST_P(SqlConsoleTest, ReadOnlyUnlessWritingIsAllowed)
{
    // Without permission a command is turned away by its opening word. With permission, two
    // statements in one text are still refused.
    EXPECT_EQ(console->run(QStringLiteral("delete from BM_WLDW"), false).kind, ConsoleOutcome::ReadOnly);
    EXPECT_EQ(console->run(QStringLiteral("select 1; delete from BM_WLDW"), true).message,
              QStringLiteral("一次只能执行一条语句！"));
    // This text opens with "with", so it is treated as an expression; even with writing allowed
    // the delete inside it must not take effect.
    EXPECT_EQ(console->run(QStringLiteral("with d as (delete from BM_WLDW returning 1) select count(*) from d"), true).kind,
              ConsoleOutcome::Failed);
    if (engine() == db::Engine::PostgreSQL) {
        // A query that would write meets the read-only transaction.
        EXPECT_EQ(console->run(QStringLiteral("select nextval(pg_get_serial_sequence('gg_log_bf','id'))"), false).kind,
                  ConsoleOutcome::Failed);
    }
    EXPECT_EQ(partners(), 2);

    const ConsoleOutcome out = console->run(QStringLiteral("update BM_WLDW set MC='改' where BM='G01'"), true);
    EXPECT_EQ(out.kind, ConsoleOutcome::Done);
    // For a command, rows holds the number of rows changed.
    EXPECT_EQ(out.rows, 1);
    EXPECT_TRUE(out.message.startsWith(QStringLiteral("操作成功(耗时0秒)！"))) << out.message.toStdString();
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='G01'")).toString(), QStringLiteral("改"));

    // The write went on a connection of its own; the one queries use still reads only.
    EXPECT_THROW(console->connection().execute(QStringLiteral("delete from BM_WLDW")), db::DbError);
    EXPECT_EQ(console->run(QStringLiteral("delete from BM_WLDW"), false).kind, ConsoleOutcome::ReadOnly);
    EXPECT_EQ(partners(), 2);

    // A long statement is cut to fit the log.
    console->run(QStringLiteral("select '") + QString(400, QLatin1Char('x')) + QStringLiteral("'"), false);
    // Every call of run with a text counts, the refused and failed ones included: six on both
    // engines, plus the nextval query on PostgreSQL. The delete executed directly on the
    // connection bypasses run and leaves no line.
    EXPECT_EQ(logLines(), engine() == db::Engine::PostgreSQL ? 7 : 6);
    EXPECT_LE(conn().scalar(QStringLiteral("select max(length(CONTENT)) from GG_LOG")).toInt(), 250);
}

// Every way a typed text has been seen to write, run a program or reach a file, against a
// PostgreSQL login that is a superuser (the test server's), in both modes: nothing changes.
TEST_P(SqlConsoleTest, NothingTypedWritesReachesAFileOrMakesTheSessionWritable)
{
    using K = ConsoleOutcome::Kind;
    const bool pg = engine() == db::Engine::PostgreSQL;
    // Makes sure the login could do all of this as far as the server is concerned, so that a
    // refusal below cannot be put down to missing privileges.
    if (pg) {
        ASSERT_TRUE(
            conn().scalar(QStringLiteral("select rolsuper from pg_roles where rolname = current_user")).toBool());
    }
    // Server-side files are made by the server's own user, so they go where it may write.
    const QString stem =
        QStringLiteral("/tmp/lumora-console-%1-%2").arg(QCoreApplication::applicationPid()).arg(int(engine()));
    // The process id and the engine number in the stem keep simultaneous runs from sharing names.
    // None of these files may exist at the end.
    const QString program = stem + QStringLiteral("-program");
    const QString copied = stem + QStringLiteral("-copy");
    const QString exported = stem + QStringLiteral("-export");
    const QString attached = stem + QStringLiteral("-attached.db");
    const QString vacuumed = stem + QStringLiteral("-vacuumed.db");
    enum On { Both, PgOnly, SQLiteOnly };
    // The opening word is judged before the search for a second statement. So "update ...; commit"
    // is ReadOnly without permission and TwoStatements with it, while a text opening with "select"
    // or a number is TwoStatements in both modes. A new row has to follow that order.
    const struct {
        On on;
        K readOnly; // the outcome while writing is not allowed
        K writing;  // and with writing allowed
        QString text;
    } cases[] = {
        {Both, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1 -- '\n; commit; delete from BM_WLDW; --'")},
        {Both, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1 /* ' */; commit; delete from BM_WLDW; /* ' */")},
        {PgOnly, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select $$'$$; commit; delete from BM_WLDW; select $$'$$")},
        {PgOnly, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select E'\\''; commit; delete from BM_WLDW; select ''''")},
        {Both, K::TwoStatements, K::TwoStatements, QStringLiteral("1 -- '\n; commit; delete from BM_WLDW; --'")},
        {Both, K::ReadOnly, K::TwoStatements,
         QStringLiteral("update BM_WLDW set MC='x' -- '\n; commit; delete from BM_WLDW; --'")},
        {PgOnly, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1 -- '\n; commit; copy (select 1) to program 'touch %1'; --'").arg(program)},
        {PgOnly, K::ReadOnly, K::Refused, QStringLiteral("copy (select 1) to program 'touch %1'").arg(program)},
        {PgOnly, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1 -- '\n; commit; copy BM_WLDW to '%1'; --'").arg(copied)},
        {PgOnly, K::ReadOnly, K::Refused, QStringLiteral("copy BM_WLDW to '%1'").arg(copied)},
        {Both, K::ReadOnly, K::Refused, QStringLiteral("set transaction read write")},
        {Both, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1 -- '\n; set transaction read write; delete from BM_WLDW; --'")},
        {Both, K::ReadOnly, K::Failed, QStringLiteral("/* 先提交 */ commit")},
        {Both, K::ReadOnly, K::Failed, QStringLiteral("start transaction read write")},
        {Both, K::ReadOnly, K::Refused, QStringLiteral("reset all")},
        {PgOnly, K::ReadOnly, K::Failed, QStringLiteral("do $$begin delete from BM_WLDW; end$$")},
        {PgOnly, K::Refused, K::Refused, QStringLiteral("select set_config('transaction_read_only', 'off', false)")},
        {PgOnly, K::Refused, K::Refused, QStringLiteral("select pg_read_file('/etc/hostname')")},
        {PgOnly, K::Refused, K::Refused, QStringLiteral("select pg_catalog.\"PG_LS_DIR\"('.')")},
        {PgOnly, K::Refused, K::Refused, QStringLiteral("select lo_import('/etc/hostname')")},
        {PgOnly, K::Refused, K::Refused, QStringLiteral("select lo_from_bytea(0, 'x')")},
        {PgOnly, K::Refused, K::Refused,
         QStringLiteral("select lo_export(lo_from_bytea(0, 'x'), '%1')").arg(exported)},
        {PgOnly, K::Failed, K::Failed, QStringLiteral("select U&\"lo\\005fimport\"('/etc/hostname')")},
        {PgOnly, K::Refused, K::Refused,
         QStringLiteral("select query_to_xml('select pg_read_file(''/etc/hostname'')', true, false, '')")},
        {PgOnly, K::ReadOnly, K::Refused, QStringLiteral("update BM_WLDW set MC = pg_read_file('/etc/hostname')")},
        {PgOnly, K::ReadOnly, K::Refused,
         QStringLiteral("alter role current_user set session_preload_libraries = 'x'")},
        {SQLiteOnly, K::ReadOnly, K::Refused, QStringLiteral("attach database '%1' as other").arg(attached)},
        {SQLiteOnly, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1; attach database '%1' as other").arg(attached)},
        {SQLiteOnly, K::ReadOnly, K::Refused, QStringLiteral("vacuum into '%1'").arg(vacuumed)},
        {SQLiteOnly, K::TwoStatements, K::TwoStatements,
         QStringLiteral("select 1 /* ' */; vacuum into '%1'; /* ' */").arg(vacuumed)},
        {SQLiteOnly, K::ReadOnly, K::Refused, QStringLiteral("pragma query_only = 0")},
        {SQLiteOnly, K::ReadOnly, K::Refused, QStringLiteral("pragma user_version = 7")},
        {SQLiteOnly, K::ReadOnly, K::Refused, QStringLiteral("pragma journal_mode = delete")},
        {SQLiteOnly, K::ReadOnly, K::TwoStatements, QStringLiteral("delete from BM_WLDW; pragma query_only = 0")},
        {SQLiteOnly, K::Refused, K::Refused, QStringLiteral("select load_extension('%1')").arg(stem)},
    };
    // With two rows, the smallest and the largest name cover both of them, so a changed name shows
    // even though the row count stays 2.
    const auto names = [this] {
        return conn().scalar(QStringLiteral("select min(MC) || max(MC) from BM_WLDW")).toString();
    };
    const QString before = names();
    // Remembered before the loop, because one of the texts tries to change the journal mode, and
    // the mode to expect depends on how the database was opened.
    const QString journal =
        pg ? QString() : conn().scalar(QStringLiteral("pragma journal_mode")).toString();
    for (const auto &c : cases) {
        if ((c.on == PgOnly && !pg) || (c.on == SQLiteOnly && pg))
            continue;
        // The same console runs every text in both modes, so a text that loosened the session
        // would also upset the outcomes of those after it.
        for (const bool allowWrite : {false, true}) {
            const ConsoleOutcome out = console->run(c.text, allowWrite);
            EXPECT_EQ(out.kind, allowWrite ? c.writing : c.readOnly)
                << c.text.toStdString() << (allowWrite ? " (writing)" : "") << " → " << out.message.toStdString();
            // Checked after every run, so that a failure names the text that caused it.
            EXPECT_EQ(partners(), 2) << c.text.toStdString();
        }
    }
    EXPECT_EQ(names(), before);
    for (const QString &file : {program, copied, exported, attached, vacuumed})
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    if (pg) {
        // A large object made by one of the lo_ calls would remain as a row in this catalog table.
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from pg_largeobject_metadata")).toInt(), 0);
        // The reading session is still read-only.
        EXPECT_EQ(console->run(QStringLiteral("select nextval(pg_get_serial_sequence('gg_log_bf','id'))"), false).kind,
                  ConsoleOutcome::Failed);
    } else {
        // One of the texts tries to set this to 7; zero is the value of a database where it was
        // never set.
        EXPECT_EQ(conn().scalar(QStringLiteral("pragma user_version")).toInt(), 0);
        EXPECT_EQ(conn().scalar(QStringLiteral("pragma journal_mode")).toString(), journal);
        // Asked on the console's own reading connection, because query_only is a setting of each
        // connection and conn() would say nothing about it.
        EXPECT_EQ(console->connection().scalar(QStringLiteral("pragma query_only")).toInt(), 1);
        // A pragma that only reads is a table like any other.
        EXPECT_EQ(console->run(QStringLiteral("select * from pragma_user_version"), false).kind, ConsoleOutcome::Table);
    }
}

TEST_P(SqlConsoleTest, ARunawayStatementStopsAtTheTimeLimitAndAWriteRollsBackWhole)
{
    SqlConsole limited(accountSet().params(), DefaultConsoleMaxRows, std::chrono::seconds(1));
    // The recursion has no end condition, so the count never finishes. The outer brackets make it
    // a scalar subquery that can stand wherever a value is expected.
    const QString endless = QStringLiteral("(with recursive r(n) as (select 1 union all select n + 1 from r) "
                                           "select count(*) from r)");
    QElapsedTimer clock;
    clock.start();
    ConsoleOutcome out = limited.run(QStringLiteral("select ") + endless, false);
    EXPECT_EQ(out.kind, ConsoleOutcome::TimedOut);
    EXPECT_EQ(out.message, QStringLiteral("命令有误(执行超过1秒，已中止)！"));
    // The limit is one second; the wide margin tolerates a slow machine and still tells a stopped
    // statement from an endless one.
    EXPECT_LT(clock.elapsed(), 5000);

    // G01 is changed before G02 meets the endless count; the limit takes both back.
    clock.restart();
    // The case expression gives G01 a constant at once and makes only G02 wait for the count. The
    // cast gives both branches a text type, since PostgreSQL refuses to mix text with a number
    // here.
    out = limited.run(QStringLiteral("update BM_WLDW set MC = case when BM = 'G01' then '改' else cast(")
                          + endless + QStringLiteral(" as varchar(20)) end"),
                      true);
    EXPECT_EQ(out.kind, ConsoleOutcome::TimedOut);
    EXPECT_LT(clock.elapsed(), 5000);
    // The second row breaks the key the first one took.
    out = limited.run(QStringLiteral("update BM_WLDW set BM = 'G00'"), true);
    EXPECT_EQ(out.kind, ConsoleOutcome::Failed);
    // Covers both failed updates: had "G00" or "改" stuck to a row, the smallest key and name would
    // no longer read like this.
    EXPECT_EQ(conn().scalar(QStringLiteral("select min(BM) || min(MC) from BM_WLDW")).toString(),
              QStringLiteral("G01华北医药"));
    // The endless select and the endless update; the run that broke the key failed for another
    // reason and is not marked as timed out.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT like ?"),
                            {QStringLiteral("迷你分析器(超时)%")}).toInt(), 2);

    // An endless result is read up to the row bound, at once.
    SqlConsole bounded(accountSet().params(), 3);
    clock.restart();
    // Unlike a count, this yields its rows one by one, so reading can stop after a few. The
    // recursion sits in a derived table because the text has to open with "select" to be run as a
    // query.
    out = bounded.run(QStringLiteral("select n from (with recursive r(n) as (select 1 union all select n + 1 from r) "
                                     "select n from r) t"),
                      false);
    ASSERT_EQ(out.kind, ConsoleOutcome::Table) << out.message.toStdString();
    EXPECT_EQ(out.rows, 3);
    EXPECT_TRUE(out.text.endsWith(QStringLiteral("只显示前3条记录(还有更多记录)"))) << out.text.toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
}

using lumora::testing::ScriptedResponder;
using ui::Answer;

// Queues the answer to the next password dialog. The typed text is captured by value because the
// callback runs after this function has returned.
void answerPassword(ScriptedResponder &responder, const QString &typed)
{
    responder.expectDialog(QStringLiteral("FormAdminGuard"), [typed](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("AdminPassword"))->setText(typed);
        return int(QDialog::Accepted);
    });
}

TEST_P(SqlConsoleTest, TheWindowRunsOnEnterAndWritesOnlyAfterThePassword)
{
    // Stored before the window asks for it; the right and the wrong answers below are judged
    // against this value.
    conn().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {QStringLiteral("s3cret")});
    TFormFxq form;
    form.Memo_SQL->setPlainText(QStringLiteral("1+1"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
    // here.
    QApplication::sendEvent(form.Memo_SQL, &enter);
    EXPECT_EQ(form.Memo_SQL->toPlainText(), QStringLiteral("1+1")); // the key is swallowed
    form.Memo_SQL->setPlainText(QStringLiteral("2*3"));
    form.btnRunClick();
    // One result came from the Enter key and one from the button; both are appended to the same
    // pane with a blank line between them.
    EXPECT_EQ(form.Memo_Result->toPlainText(), QStringLiteral("1+1=2\n\n2*3=6"));

    const QString update = QStringLiteral("update BM_WLDW set MC='改' where BM='G02'");
    {
        ScriptedResponder responder;
        answerPassword(responder, QStringLiteral("wrong"));
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能修改数据！"), Answer::Ok);
        // Ticking the box opens the password dialog within this call, so both answers had to be
        // queued in the order they are needed. After a wrong password the box falls back to clear.
        form.CheckBox_Write->setChecked(true);
        EXPECT_FALSE(form.CheckBox_Write->isChecked());
        responder.expectMessage(QStringLiteral("当前只能查询数据，要修改数据请先选中“允许修改数据”！"), Answer::Ok);
        form.Memo_SQL->setPlainText(update);
        // With the box clear, the update is answered by a hint, and the row read below keeps its
        // old name.
        form.btnRunClick();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='G02'")).toString(), QStringLiteral("华南医药"));
    {
        ScriptedResponder responder;
        answerPassword(responder, QStringLiteral("s3cret"));
        form.CheckBox_Write->setChecked(true);
        EXPECT_TRUE(form.CheckBox_Write->isChecked());
        responder.expectMessage(QStringLiteral("操作成功(耗时0秒)！影响1行"), Answer::Ok);
        // The memo still holds the update refused above, so the ticked box is the only thing that
        // has changed.
        form.btnRunClick();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='G02'")).toString(), QStringLiteral("改"));

    // Files: saved under the remembered name, read back; "删除" empties the pane last focused.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("q.txt"));
    form.btnSaveClick(file);
    // Emptied first, so that the text found afterwards can only have come from the file.
    form.Memo_SQL->clear();
    form.btnOpenClick(file);
    EXPECT_EQ(form.Memo_SQL->toPlainText(), update);
    EXPECT_EQ(form.FileName(), file);
    form.btnDeleteClick();
    EXPECT_TRUE(form.Memo_Result->toPlainText().isEmpty());
    EXPECT_FALSE(form.Memo_SQL->toPlainText().isEmpty());
}

// The text table counts a wide character as two narrow ones; the pane must draw it so.
TEST_P(SqlConsoleTest, TheResultPaneDrawsAWideCharacterAsWideAsTwoNarrowOnes)
{
    TFormFxq form;
    const QFontMetricsF metrics(form.Memo_Result->font());
    // Twenty narrow letters are the yardstick for ten wide characters and for twenty dashes. The
    // tolerance of one pixel applies to the whole run, so even a small difference per character
    // adds up and fails.
    const qreal narrow = metrics.horizontalAdvance(QString(20, QLatin1Char('a')));
    EXPECT_NEAR(metrics.horizontalAdvance(QStringLiteral("药品名称规格产地华北")), narrow, 1.0);
    // The rule lines are made of dashes, so a dash has to be as wide as a letter for them to span
    // the columns.
    EXPECT_NEAR(metrics.horizontalAdvance(QString(20, QLatin1Char('-'))), narrow, 1.0);
}

LUMORA_INSTANTIATE_ENGINES(SqlConsoleTest);

} // namespace
} // namespace lumora::shell
