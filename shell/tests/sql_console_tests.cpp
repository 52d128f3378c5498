/*
 * Checks the SQL console from its text helpers up to its window. The plain tests cover how a
 * statement is classified, split and laid out as text; the fixture tests call SqlConsole::run and
 * look at the outcome, the table contents and the log. Writing needs the administrator's login and
 * the flag passed to run, and in the window that flag stands behind a password dialog. The console
 * is built from connection parameters, so the tests read the effects of its statements back
 * through the fixture's own connection.
 */
#include "shell/sql_console.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumora::shell {
namespace {

// The first word decides the kind, whatever its case and the blanks before it. Text that starts
// with neither a command word nor select counts as an expression, and that includes a with clause
// hiding a delete.
TEST(ConsoleStatement, ClassificationAndSecondStatements)
{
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

    // Empty statements after the last semicolon do not count, so stray semicolons and a line break
    // are accepted.
    EXPECT_FALSE(HasSecondStatement(QStringLiteral("select 1;  ;\n")));
    // A semicolon inside a quoted string does not separate statements.
    EXPECT_FALSE(HasSecondStatement(QStringLiteral("select ';delete' from x")));
    EXPECT_TRUE(HasSecondStatement(QStringLiteral("select 1; delete from x")));
    // The doubled quote keeps the string open: its value is a'; and only the semicolon after the
    // closing quote separates, which leaves x as a second statement.
    EXPECT_TRUE(HasSecondStatement(QStringLiteral("select 'a'';'; x")));
}

TEST(ConsoleStatement, WideCharactersPadAsTwo)
{
    // Padding goes one column past the given width. The two characters take 4 columns, so width 6
    // adds three spaces to reach 7.
    EXPECT_EQ(PadToWidth(QStringLiteral("药品"), 6), QStringLiteral("药品   "));
    // Text wider than the column is neither cut nor padded.
    EXPECT_EQ(PadToWidth(QStringLiteral("abcdefgh"), 3), QStringLiteral("abcdefgh"));
    // The blank line goes only between blocks, so the first block in an empty pane has nothing
    // above it.
    EXPECT_EQ(AppendConsoleBlock(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(AppendConsoleBlock(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a\n\nb"));
}

// Logs in as administrator, adds two partners for the statements to read or change, and opens a
// console on the same account set.
class SqlConsoleTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "华北医药"}, {"JP", "HBYY"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G02"}, {"MC", "华南医药"}, {"JP", "HNYY"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        console = std::make_unique<SqlConsole>(accountSet().params());
    }
    void TearDown() override
    {
        // The console goes first, so its connection is closed before the base fixture takes the
        // account set down.
        console.reset();
        CoreTest::TearDown();
    }
    int partners() { return conn().scalar(QStringLiteral("select count(*) from BM_WLDW")).toInt(); }
    // Counts only log rows that begin with the console's own prefix, so rows written by other
    // actions do not disturb the numbers.
    int logLines()
    {
        return conn().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT like ?"),
                             {QStringLiteral("迷你分析器%")}).toInt();
    }

    std::unique_ptr<SqlConsole> console;
};

TEST_P(SqlConsoleTest, TwoRowQueryAsTextTable)
{
    // The names are quoted because PostgreSQL would otherwise fold them to lower case and the
    // header would differ between the engines.
    const ConsoleOutcome out = console->run(
        QStringLiteral("select \"A\", \"BB\" from (select 'abcdefghijkl' as \"A\", 'x' as \"BB\" "
                       "union all select 'y' as \"A\", '药' as \"BB\") t order by \"A\""),
        false);
    ASSERT_EQ(out.kind, ConsoleOutcome::Table) << out.message.toStdString();
    EXPECT_EQ(out.rows, 2);
    // The long value does not widen column A: it is printed whole and runs straight into the x of
    // the next column. Column BB takes its width of 2 plus one space, so x gets two spaces and the
    // wide character one. The last line expects the query to take less than a second.
    EXPECT_EQ(out.text, QStringLiteral("-----\n"
                                       "A BB \n"
                                       "-----\n"
                                       "abcdefghijklx  \n"
                                       "y 药 \n"
                                       "-----\n"
                                       "本次查询耗时0秒,共2条记录"));
}

TEST_P(SqlConsoleTest, ExpressionsQueriesAndErrors)
{
    ConsoleOutcome out = console->run(QStringLiteral("1+1"), false);
    EXPECT_EQ(out.kind, ConsoleOutcome::Value);
    EXPECT_EQ(out.text, QStringLiteral("1+1=2"));
    // Taken as an expression, which the database cannot evaluate; the user gets a fixed message in
    // place of the server's.
    out = console->run(QStringLiteral("exec x"), false);
    EXPECT_EQ(out.kind, ConsoleOutcome::Failed);
    EXPECT_EQ(out.message, QStringLiteral("命令有误！"));
    out = console->run(QStringLiteral("select * from BM_WLDW where BM='none'"), false);
    EXPECT_EQ(out.message, QStringLiteral("无符合条件的数据！"));
    EXPECT_EQ(console->run(QStringLiteral("   "), false).kind, ConsoleOutcome::Empty);

    // The second argument caps the rows shown, not the rows counted: with a cap of 1 the outcome
    // still reports 2 and the closing line names both numbers.
    SqlConsole capped(accountSet().params(), 1);
    out = capped.run(QStringLiteral("select BM from BM_WLDW order by BM"), false);
    EXPECT_EQ(out.rows, 2);
    EXPECT_TRUE(out.text.contains(QStringLiteral("G01")));
    EXPECT_FALSE(out.text.contains(QStringLiteral("G02")));
    EXPECT_TRUE(out.text.endsWith(QStringLiteral("共2条记录(只显示前1条)")));
    // Four runs that did something, the blank one not.
    EXPECT_EQ(logLines(), 4);
}

// The refusal comes before any look at the statement: a plain query and a sum are refused alike,
// even with writing allowed.
TEST_P(SqlConsoleTest, AnyoneButTheAdministratorIsRefusedAndLogged)
{
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("张三"), QStringLiteral("zs"));
    for (const char *text : {"select * from BM_WLDW", "1+1"}) {
        const ConsoleOutcome out = console->run(QString::fromUtf8(text), true);
        EXPECT_EQ(out.kind, ConsoleOutcome::NotAdmin) << text;
        EXPECT_EQ(out.message, QStringLiteral("您不是[系统管理员]，不能执行此项操作！"));
        EXPECT_TRUE(out.text.isEmpty());
    }
    EXPECT_EQ(logLines(), 2);
    // The refused attempt is logged under the operator who made it, with a mark of its own after
    // the prefix.
    EXPECT_EQ(conn().scalar(QStringLiteral("select BM from GG_LOG where CONTENT like ?"),
                            {QStringLiteral("迷你分析器(拒绝)%")}).toString(),
              QStringLiteral("0001"));
}

TEST_P(SqlConsoleTest, ReadOnlyUnlessWritingIsAllowed)
{
    EXPECT_EQ(console->run(QStringLiteral("delete from BM_WLDW"), false).kind, ConsoleOutcome::ReadOnly);
    // Allowing writes does not allow a second statement; the delete behind the harmless select
    // must not run.
    EXPECT_EQ(console->run(QStringLiteral("select 1; delete from BM_WLDW"), true).message,
              QStringLiteral("一次只能执行一条语句！"));
    // Classified as an expression because it starts with with, so it fails even though writing is
    // allowed, and the rows stay.
    EXPECT_EQ(console->run(QStringLiteral("with d as (delete from BM_WLDW returning 1) select count(*) from d"), true).kind,
              ConsoleOutcome::Failed);
    if (engine() == db::Engine::PostgreSQL) {
        // A query that would write meets the read-only transaction.
        EXPECT_EQ(console->run(QStringLiteral("select nextval(pg_get_serial_sequence('gg_log_bf','id'))"), false).kind,
                  ConsoleOutcome::Failed);
    }
    // None of the attempts above may have removed a partner.
    EXPECT_EQ(partners(), 2);

    const ConsoleOutcome out = console->run(QStringLiteral("update BM_WLDW set MC='改' where BM='G01'"), true);
    EXPECT_EQ(out.kind, ConsoleOutcome::Done);
    EXPECT_EQ(out.rows, 1);
    EXPECT_TRUE(out.message.startsWith(QStringLiteral("操作成功(耗时0秒)！"))) << out.message.toStdString();
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='G01'")).toString(), QStringLiteral("改"));

    // After the write the connection reads only again.
    if (engine() == db::Engine::SQLite)
        EXPECT_THROW(console->connection().execute(QStringLiteral("delete from BM_WLDW")), db::DbError);
    EXPECT_EQ(console->run(QStringLiteral("delete from BM_WLDW"), false).kind, ConsoleOutcome::ReadOnly);
    EXPECT_EQ(partners(), 2);

    // A long statement is cut to fit the log.
    console->run(QStringLiteral("select '") + QString(400, QLatin1Char('x')) + QStringLiteral("'"), false);
    // Every call of run above is logged, the refused and failed ones too: six on both engines,
    // plus the nextval query on PostgreSQL. The delete sent straight to the connection bypasses
    // run and is not counted.
    EXPECT_EQ(logLines(), engine() == db::Engine::PostgreSQL ? 7 : 6);
    // The last statement is 409 characters long, so it would break this limit if it were logged
    // uncut.
    EXPECT_LE(conn().scalar(QStringLiteral("select max(length(CONTENT)) from GG_LOG")).toInt(), 250);
}

using lumora::testing::ScriptedResponder;
using ui::Answer;

// Scripts the password dialog: types the text and accepts. The text is captured by value because
// the dialog opens only after this function has returned.
void answerPassword(ScriptedResponder &responder, const QString &typed)
{
    responder.expectDialog(QStringLiteral("FormAdminGuard"), [typed](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("AdminPassword"))->setText(typed);
        return int(QDialog::Accepted);
    });
}

TEST_P(SqlConsoleTest, TheWindowRunsOnEnterAndWritesOnlyAfterThePassword)
{
    conn().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {QStringLiteral("s3cret")});
    TFormFxq form;
    // The key event is sent straight to the memo, so the window need not be shown or have the
    // focus.
    form.Memo_SQL->setPlainText(QStringLiteral("1+1"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.Memo_SQL, &enter);
    EXPECT_EQ(form.Memo_SQL->toPlainText(), QStringLiteral("1+1")); // the key is swallowed
    form.Memo_SQL->setPlainText(QStringLiteral("2*3"));
    form.btnRunClick();
    // The second result is added below the first with a blank line between, as AppendConsoleBlock
    // joins them.
    EXPECT_EQ(form.Memo_Result->toPlainText(), QStringLiteral("1+1=2\n\n2*3=6"));

    const QString update = QStringLiteral("update BM_WLDW set MC='改' where BM='G02'");
    {
        // Expectations are set before the click, since the dialogs open and are answered while it
        // is still running.
        ScriptedResponder responder;
        answerPassword(responder, QStringLiteral("wrong"));
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能修改数据！"), Answer::Ok);
        form.CheckBox_Write->setChecked(true);
        // A wrong password takes the tick back, so the update run next is still refused as
        // read-only.
        EXPECT_FALSE(form.CheckBox_Write->isChecked());
        responder.expectMessage(QStringLiteral("当前只能查询数据，要修改数据请先选中“允许修改数据”！"), Answer::Ok);
        form.Memo_SQL->setPlainText(update);
        form.btnRunClick();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='G02'")).toString(), QStringLiteral("华南医药"));
    {
        ScriptedResponder responder;
        answerPassword(responder, QStringLiteral("s3cret"));
        form.CheckBox_Write->setChecked(true);
        EXPECT_TRUE(form.CheckBox_Write->isChecked());
        responder.expectMessage(QStringLiteral("操作成功(耗时0秒)！影响1行"), Answer::Ok);
        // Runs the same text that was refused above; only the tick has changed.
        form.btnRunClick();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='G02'")).toString(), QStringLiteral("改"));

    // Files: saved under the remembered name, read back; "删除" empties the pane last focused.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("q.txt"));
    form.btnSaveClick(file);
    // Emptied first, so the text compared below can only have come from the file.
    form.Memo_SQL->clear();
    form.btnOpenClick(file);
    EXPECT_EQ(form.Memo_SQL->toPlainText(), update);
    EXPECT_EQ(form.FileName(), file);
    form.btnDeleteClick();
    EXPECT_TRUE(form.Memo_Result->toPlainText().isEmpty());
    EXPECT_FALSE(form.Memo_SQL->toPlainText().isEmpty());
}

// Runs the fixture's tests for the engines; the cases that hold for PostgreSQL alone ask engine()
// themselves.
LUMORA_INSTANTIATE_ENGINES(SqlConsoleTest);

} // namespace
} // namespace lumora::shell
