/*
 * Drives the account-set manager dialog through its buttons, edits and grid and checks what
 * reaches the registry table GG_ZT. The fixture empties that table and opens FormDM's registry
 * connection on the test's registry; the tests then add their rows and construct the dialog
 * afterwards. Answers to messages and modal dialogs are queued on a ScriptedResponder before the
 * click that raises them. Results are read back through registry(), the account set or the
 * dialog's own dataset and widgets. Where file and server sets behave differently, the tests
 * branch on engine().
 */
#include "shell/account_sets/account_set_setup.h"

#include "testing/core_fixture.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/sys/secrets.h"
#include "platform/ui/data_grid.h"
#include "testing/database.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;
using core::FormDM;

// Holds the steps the tests share. The dialog works on FormDM's connection while these helpers
// read through registry(), so they see what the dialog has stored and not merely what its dataset
// holds.
class SetupDialogTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp() only returns from that function, so it is
        // tested here before the registry is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        registry().execute(QStringLiteral("delete from GG_ZT"));
        FormDM->OpenZTConnection(registry().params());
        QDir(programFolder()).mkpath(QStringLiteral("DATA"));
    }

    // A registry row; pointsAtTestSet makes it name this test's account set.
    void addRow(int xh, const QString &mc, int isDefault, bool pointsAtTestSet = false)
    {
        // DBType follows the engine under test: 0 for SQLite, 1 otherwise. Only a row that points
        // at the test set gets real connection data: the file in DBName1, or database, "host,port"
        // and user for a server. Another row gets a name such as none2.db for xh 2 and empty
        // server fields.
        const db::ConnectionParams &p = accountSet().params();
        const bool sqlite = engine() == db::Engine::SQLite;
        registry().execute(
            QStringLiteral("insert into GG_ZT (XH,MC,DBType,TimeOut,LineNo,\"Default\",ZTType,DBName1,DBName2,"
                           "ServerName,UserID,UserPass) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
            {xh, mc, sqlite ? 0 : 1, 5, 1, isDefault, 0,
             pointsAtTestSet && sqlite ? p.file : QStringLiteral("none%1.db").arg(xh),
             pointsAtTestSet && !sqlite ? p.database : QString(),
             pointsAtTestSet && !sqlite ? p.host + QLatin1Char(',') + QString::number(p.port) : QString(),
             pointsAtTestSet && !sqlite ? p.user : QString(),
             pointsAtTestSet ? sys::encryptSecret(p.password) : QString()});
    }

    // Copies the whole result into lists, one per row in select order. No match gives an empty
    // outer list, whose value(0) is an empty row, so the size needs a check before columns are
    // indexed.
    QList<QVariantList> fetch(const QString &sql, const QVariantList &params = {})
    {
        QList<QVariantList> out;
        QSqlQuery q = registry().query(sql, params);
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
            out << r;
        }
        return out;
    }

    QStringList rowsInRegistry()
    {
        QStringList out;
        for (const QVariantList &r : fetch(
                 QStringLiteral("select XH,MC,\"Default\" from GG_ZT order by XH")))
            out << QStringLiteral("%1 %2 %3").arg(r[0].toInt()).arg(r[1].toString()).arg(r[2].toInt());
        return out;
    }

    // ASSERT_NE leaves only this function when the button is missing; the calling test goes on
    // without the click.
    static void click(TFormZT_Setup &dialog, const char *name)
    {
        auto *button = dialog.findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
};

// Only MC is typed; the other values come from the dialog. The one existing row has XH 1, so the
// new one gets 2, and the database names are built from the day: on 2024-05-06 DBName1 would be
// MyDB20240506.db and DBName2 the same without the extension.
TEST_P(SetupDialogTest, NewRowGetsItsStartValuesAndIsPostedOnClose)
{
    addRow(1, QStringLiteral("甲"), 1);
    {
        TFormZT_Setup dialog;
        click(dialog, "NavInsert");
        db::Dataset &rows = *dialog.rows();
        ASSERT_EQ(rows.State(), db::DatasetState::Insert);
        rows.FieldByName("MC").SetAsString(QStringLiteral("新账套"));
        // The row is still in insert state here, so done() has to post it.
        dialog.done(QDialog::Accepted);
    }
    const QString stamp = QStringLiteral("MyDB") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QVariantList r = fetch(
        QStringLiteral("select XH,RQ,DBType,TimeOut,LineNo,\"Default\",ZTType,DBName1,DBName2,ServerName,UserID "
                       "from GG_ZT where MC=?"),
        {QStringLiteral("新账套")}).value(0);
    ASSERT_EQ(r.size(), 11);
    EXPECT_EQ(r[0].toInt(), 2);
    EXPECT_EQ(r[1].toDateTime().date(), QDate::currentDate());
    EXPECT_EQ(r[2].toInt(), 0);
    EXPECT_EQ(r[3].toInt(), 15);
    EXPECT_EQ(r[4].toInt(), 1);
    EXPECT_EQ(r[5].toInt(), 0);
    EXPECT_EQ(r[6].toInt(), 0);
    EXPECT_EQ(r[7].toString(), stamp + ".db");
    EXPECT_EQ(r[8].toString(), stamp);
    EXPECT_EQ(r[9].toString(), "127.0.0.1");
    EXPECT_EQ(r[10].toString(), "sa");
}

// The second row becomes the default while 甲 and another row of its own name are marked. Only a
// row with a different MC loses its mark, so 甲 goes from 1 to 0 and the third row, also 乙, keeps
// 1.
TEST_P(SetupDialogTest, SecondDefaultClearsTheFirstButNotItsOwnName)
{
    addRow(1, QStringLiteral("甲"), 1);
    addRow(2, QStringLiteral("乙"), 0);
    addRow(3, QStringLiteral("乙"), 1); // same name: the rule leaves it
    TFormZT_Setup dialog;
    db::Dataset &rows = *dialog.rows();
    rows.SetRecNo(2);
    rows.Edit();
    rows.FieldByName("Default").SetAsInteger(1);
    rows.Post();
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 甲 0", "2 乙 1", "3 乙 1"}));
    QCoreApplication::processEvents();
    ASSERT_TRUE(rows.Locate("XH", {1}));
    EXPECT_EQ(rows.FieldByName("Default").AsInteger(), 0) << "the grid shows the cleared mark";
    EXPECT_EQ(rows.FieldByName("MC").AsString(), QStringLiteral("甲"));
}

// The rows start at XH 1, 20, 30 and 40. Deleting the second turns 30 into 2 and 40 into 3, since
// the rows behind it take their position as XH, and the first keeps 1. The file named by the
// deleted row must still be there.
TEST_P(SetupDialogTest, DeleteRenumbersFromThePositionAndKeepsTheDatabase)
{
    const QString file = programFolder() + QStringLiteral("/DATA/kept.db");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    for (int i = 1; i <= 4; ++i)
        addRow(i == 1 ? 1 : i * 10, QStringLiteral("账套%1").arg(i), 0); // gaps after the first
    registry().execute("update GG_ZT set DBName1=? where XH=20", {file});
    TFormZT_Setup dialog;
    ASSERT_TRUE(dialog.rows()->Locate("XH", {20}));
    // No answer is scripted, because the delete asks no question.
    click(dialog, "NavDelete");
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 账套1 0", "2 账套3 0", "3 账套4 0"}));
    EXPECT_TRUE(QFile::exists(file));
    // The last row: nothing after it to renumber.
    dialog.rows()->Last();
    click(dialog, "NavDelete");
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 账套1 0", "2 账套3 0"}));
}

// The typed text has a quote and a blank, so it must survive both the sealing and the write to the
// table. The registry may not hold it in readable form, and decryptSecret() has to give back
// exactly what was typed.
TEST_P(SetupDialogTest, UserPassIsSealedAndNeverShown)
{
    addRow(1, QStringLiteral("甲"), 0);
    {
        TFormZT_Setup dialog;
        auto *pass = dialog.findChild<QLineEdit *>("Edit_UserPass");
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
        pass->setText("p'w 1");
        // QLineEdit emits textEdited for user input but not for setText(), so the signal is raised
        // by hand.
        emit pass->textEdited(pass->text());
    }
    const QString stored = registry().scalar("select UserPass from GG_ZT where XH=1").toString();
    EXPECT_NE(stored, "p'w 1");
    EXPECT_FALSE(stored.contains("p'w"));
    QString clear;
    ASSERT_TRUE(sys::decryptSecret(stored, clear));
    EXPECT_EQ(clear, "p'w 1");

    TFormZT_Setup again;
    EXPECT_TRUE(again.findChild<QLineEdit *>("Edit_UserPass")->text().isEmpty());
}

TEST_P(SetupDialogTest, UpgradeConnectsWithTheOpenedPasswordAndOpensModeOne)
{
    addRow(1, QStringLiteral("甲"), 0, true);
    // With the main connection closed and DatabaseKind at -1, the values seen inside the upgrade
    // dialog can only come from this click: an open connection, and kind 0 for SQLite or 1 for the
    // server.
    FormDM->CloseMainConnection();
    core::Session().DatabaseKind = -1;
    TFormZT_Setup dialog;
    bool opened = false;
    {
        ScriptedResponder responder;
        responder.expectDialog("FormZT_UpdateDB", [&](QDialog &d) {
            opened = true;
            EXPECT_EQ(d.windowTitle(), QStringLiteral("升级数据库"));
            EXPECT_TRUE(FormDM->MainConnection && FormDM->MainConnection->isOpen());
            EXPECT_EQ(core::Session().DatabaseKind, engine() == db::Engine::SQLite ? 0 : 1);
            return int(QDialog::Rejected);
        });
        click(dialog, "btnUpgrade");
    }
    EXPECT_TRUE(opened);
}

// With the connection fields empty, the message names the first one that the kind of set needs:
// the database for a file set, the server for a server set. No upgrade dialog is scripted, as the
// command has to stop at the message.
TEST_P(SetupDialogTest, UpgradeRefusesAnUnfilledRowWithoutOpening)
{
    addRow(1, QStringLiteral("甲"), 0);
    registry().execute("update GG_ZT set DBName1=NULL, DBName2=NULL, ServerName=NULL");
    TFormZT_Setup dialog;
    ScriptedResponder responder;
    responder.expectMessage(engine() == db::Engine::SQLite ? QStringLiteral("[数据库]没有填写！")
                                                          : QStringLiteral("[服务器]没有填写！"),
                            Answer::Ok);
    click(dialog, "btnUpgrade");
}

TEST_P(SetupDialogTest, BrowsePutsTheChosenFileIntoTheRow)
{
    addRow(1, QStringLiteral("甲"), 0);
    const QString file = programFolder() + QStringLiteral("/DATA/chosen.db");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TFormZT_Setup dialog;
    ScriptedResponder responder;
    responder.expectDialog("OpenDialog1", [&](QDialog &d) {
        auto &fd = static_cast<QFileDialog &>(d);
        EXPECT_EQ(fd.windowTitle(), QStringLiteral("选择数据库"));
        EXPECT_TRUE(fd.nameFilters().join(";").contains("*.db"));
        fd.selectFile(file);
        return int(QDialog::Accepted);
    });
    click(dialog, "btnBrowse");
    EXPECT_EQ(dialog.rows()->FieldByName("DBName1").AsString(), file);
    EXPECT_EQ(dialog.findChild<QLineEdit *>("Edit_DBName1")->text(), file);
}

// The open cell editor of the grid; editors closed before are deleted first.
template <typename Editor>
Editor *openEditor(QAbstractItemView &view)
{
    // Item views dispose of a closed editor with deleteLater(), so without this step findChild()
    // could return the editor of the cell edited before.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view.viewport()->findChild<Editor *>();
}

// Finds a column by its full title, including the line break in titles of two lines. The result is
// -1 when none matches, which gives no valid model index.
int columnTitled(const ui::DataGrid &grid, const QString &title)
{
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.column(c).title() == title)
            return c;
    return -1;
}

// Follows two rows from the grid's boxes and cell editors to the registry. Row 1 has DBType 0 and
// ZTType 0, row 2 has 1 for both, and only row 1 is marked default. A ticked Access or 总店账套 box
// therefore stands for 0, a ticked SQLServer box for 1.
TEST_P(SetupDialogTest, GridShowsDatesKindsAndMarksAsBoxes)
{
    addRow(1, QStringLiteral("甲"), 1);
    addRow(2, QStringLiteral("乙"), 0);
    registry().execute("update GG_ZT set DBType=0, ZTType=0 where XH=1");
    registry().execute("update GG_ZT set DBType=1, ZTType=1, LineNo=3, RQ=? where XH=2",
                       {QDateTime(QDate(2024, 5, 6), QTime(0, 0))});
    TFormZT_Setup dialog;
    ui::DataGrid &grid = *dialog.grid();
    QAbstractItemModel *m = grid.model();
    const int rq = columnTitled(grid, QStringLiteral("建账日期"));
    const int access = columnTitled(grid, QStringLiteral("数据库类型\nAccess"));
    const int server = columnTitled(grid, QStringLiteral("数据库类型\nSQLServer"));
    const int lineNo = columnTitled(grid, QStringLiteral("解析线路"));
    const int isDefault = columnTitled(grid, QStringLiteral("黙认账套"));
    const int headOffice = columnTitled(grid, QStringLiteral("总店账套"));
    for (int c : {rq, access, server, lineNo, isDefault, headOffice})
        ASSERT_GE(c, 0);
    EXPECT_FALSE(m->flags(m->index(0, columnTitled(grid, QStringLiteral("序号")))) & Qt::ItemIsEditable);
    EXPECT_EQ(m->index(1, rq).data().toString(), QStringLiteral("2024-05-06"));

    auto checked = [&](int row, int column) { return m->index(row, column).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
    const struct
    {
        int column;
        bool first, second;
    } marks[] = {{access, true, false}, {server, false, true}, {isDefault, true, false}, {headOffice, true, false}};
    for (const auto &mark : marks) {
        EXPECT_EQ(checked(0, mark.column), mark.first) << grid.column(mark.column).title().toStdString();
        EXPECT_EQ(checked(1, mark.column), mark.second) << grid.column(mark.column).title().toStdString();
    }

    // Ticking SQLServer on the first row makes it a server set and shows that page.
    ASSERT_TRUE(m->setData(m->index(0, server), int(Qt::Checked), Qt::CheckStateRole));
    // Both kind columns show the one field DBType, so ticking SQLServer also clears Access. Tab 1
    // is the server page and tab 0 the file page, and the visible tab's title takes the row's MC.
    EXPECT_EQ(dialog.rows()->FieldByName("DBType").AsInteger(), 1);
    EXPECT_FALSE(checked(0, access));
    auto *pages = dialog.findChild<QTabWidget *>();
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->isTabVisible(1));
    EXPECT_FALSE(pages->isTabVisible(0));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("请配置[甲]数据库"));

    // The line is picked from 1 to 5; the date is typed through its mask.
    grid.setCurrentIndex(m->index(1, lineNo));
    grid.edit(grid.currentIndex());
    auto *lines = openEditor<QComboBox>(grid);
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->isEditable());
    EXPECT_EQ(lines->count(), 5);
    EXPECT_EQ(lines->currentText(), QStringLiteral("3"));
    lines->setCurrentIndex(4);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(lines, &enter);
    grid.setCurrentIndex(m->index(1, rq));
    grid.edit(grid.currentIndex());
    auto *date = openEditor<QLineEdit>(grid);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text(), QStringLiteral("2024-05-06"));
    date->setText(QStringLiteral("20240607"));
    QCoreApplication::sendEvent(date, &enter);
    // Closing has to write whatever is still unposted, so the registry is read only afterwards.
    dialog.done(QDialog::Accepted);

    EXPECT_EQ(registry().scalar("select DBType from GG_ZT where XH=1").toInt(), 1);
    EXPECT_EQ(registry().scalar("select LineNo from GG_ZT where XH=2").toInt(), 5);
    EXPECT_EQ(registry().scalar("select RQ from GG_ZT where XH=2").toDateTime().date(), QDate(2024, 6, 7));
}

// Ticking row 2 needs two writes: its own mark and the clearing of 甲. The trigger aborts the
// second, and the registry must still read 甲 1 and 乙 0; had row 2 been written by itself, both
// would be marked.
TEST_P(SetupDialogTest, DefaultMarkAndTheClearingOfTheOthersAreOneWrite)
{
    addRow(1, QStringLiteral("甲"), 1);
    addRow(2, QStringLiteral("乙"), 0);
    // Clearing the first row's mark fails: the second row's own post must not stay either.
    registry().execute(QStringLiteral("create trigger keep_first before update on GG_ZT "
                                      "when old.MC='甲' and new.\"Default\"=0 begin select raise(abort, 'kept'); end"));
    TFormZT_Setup dialog;
    QAbstractItemModel *m = dialog.grid()->model();
    const int isDefault = columnTitled(*dialog.grid(), QStringLiteral("黙认账套"));
    ASSERT_TRUE(m->setData(m->index(1, isDefault), int(Qt::Checked), Qt::CheckStateRole));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存账套失败！"), Answer::Ok, lumora::testing::MatchMode::Contains);
        click(dialog, "NavFirst");
    }
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 甲 1", "2 乙 0"}));

    // The change stays pending and is written with the next post.
    registry().execute(QStringLiteral("drop trigger keep_first"));
    // Moving on starts the write again, now with no trigger in its way, so both marks change
    // together.
    click(dialog, "NavNext");
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 甲 0", "2 乙 1"}));
}

TEST_P(SetupDialogTest, EnterMovesToTheNextControlAndWithinTheGrid)
{
    addRow(1, QStringLiteral("甲"), 0);
    // The file page is the one shown for DBType 0; on a hidden page Edit_DBName1 could not take
    // the focus.
    registry().execute("update GG_ZT set DBType=0");
    TFormZT_Setup dialog;
    dialog.show();
    dialog.activateWindow();
    QCoreApplication::processEvents();
    auto pressEnter = [] {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &enter);
        QCoreApplication::processEvents();
    };
    auto *file = dialog.findChild<QLineEdit *>("Edit_DBName1");
    ASSERT_NE(file, nullptr);
    file->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(file->hasFocus());
    {
        // A pressed button would open its dialog or message; none may come.
        ScriptedResponder responder;
        // In a QDialog, Enter in a line edit normally presses the default button. The dialog's
        // event filter has to take the key first, so that the focus moves on and the dialog stays
        // open.
        pressEnter();
    }
    EXPECT_FALSE(file->hasFocus());
    EXPECT_TRUE(dialog.isVisible());

    ui::DataGrid &grid = *dialog.grid();
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(0, columnTitled(grid, QStringLiteral("账套名称"))));
    pressEnter();
    EXPECT_EQ(grid.currentIndex().column(), columnTitled(grid, QStringLiteral("建账日期")));
    EXPECT_TRUE(grid.hasFocus());
}

// On the server engine the login manager must find the main connection open on the row's own
// database, which current_database() confirms. A file set stops at the empty server name, as
// addRow() fills ServerName only for a server.
TEST_P(SetupDialogTest, LoginMaintenanceOpensOnTheRowsServerDatabase)
{
    addRow(1, QStringLiteral("甲"), 0, true);
    TFormZT_Setup dialog;
    if (engine() == db::Engine::SQLite) {
        // A file set names no server.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("[服务器]没有填写！"), Answer::Ok);
        click(dialog, "btnUserManager");
        return;
    }
    bool opened = false;
    {
        ScriptedResponder responder;
        responder.expectDialog("FormUserManager", [&](QDialog &d) {
            opened = true;
            EXPECT_EQ(d.windowTitle(), QStringLiteral("SQLServer数据库登录用户维护"));
            EXPECT_TRUE(FormDM->MainConnection && FormDM->MainConnection->isOpen());
            EXPECT_EQ(FormDM->MainConnection->scalar("select current_database()").toString(),
                      accountSet().params().database);
            return int(QDialog::Rejected);
        });
        click(dialog, "btnUserManager");
    }
    EXPECT_TRUE(opened);

    registry().execute("update GG_ZT set DBName2='lumora_no_such_set' where XH=1");
    // The new dialog reads the changed row, whose database cannot be opened. Only the fixed part
    // of the message is compared, since the reason after it comes from the failed connection.
    TFormZT_Setup again;
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("数据库链接失败！原因："), Answer::Ok, lumora::testing::MatchMode::Contains);
    click(again, "btnUserManager");
}

// The replacement guard's password dialog, answered with `typed`.
void answerAdminPassword(ScriptedResponder &responder, const QString &typed)
{
    // The text is captured by value because the handler runs after this function has returned.
    // EXPECT_NE with an if is used because ASSERT_NE cannot leave a function that returns int.
    responder.expectDialog(QStringLiteral("QDialog"), [typed](QDialog &d) {
        auto *edit = d.findChild<QLineEdit *>(QStringLiteral("AdminPassword"));
        EXPECT_NE(edit, nullptr);
        if (edit)
            edit->setText(typed);
        return int(QDialog::Accepted);
    });
}

// Rebuilds only what these tests look at, so a rebuild stays quick.
void keepFewCatalogueTables(db::Connection &registry)
{
    // Tables with IsUse F are left out of the rebuild. BM_BM is among them, so its absence
    // afterwards shows that the set was really rebuilt.
    registry.execute(QStringLiteral("update TB_ZB set IsUse='F' where TableName not in ('GG_XTBL','GG_TB_ZB','GG_TB_MX')"));
}

const QString kRefused = QStringLiteral("管理员密码不正确，不能重新创建数据库！");

// 账套[&A] is open to anyone at the login: recreating over a set asks what the login asks of its
// administrator, and a new set has no password of its own, so that is the fallback.
TEST_P(SetupDialogTest, RecreatingASetAsksWhatTheLoginAccepts)
{
    if (engine() != db::Engine::SQLite)
        GTEST_SKIP() << "a server set is replaced on a superuser login";
    ASSERT_TRUE(conn().scalar("select coalesce(AdminPassword,'') from GG_XTBL").toString().isEmpty());
    keepFewCatalogueTables(registry());
    addRow(1, QStringLiteral("甲"), 0, true);
    const QString file = accountSet().params().file;
    const int departments = conn().scalar("select count(*) from BM_BM").toInt();
    ASSERT_GT(departments, 0);
    TFormZT_Setup dialog;
    // An empty answer, a wrong one and the accepted one with a blank in front are all refused, so
    // the input is not trimmed before it is compared.
    for (const char *typed : {"", "805", " 804"}) {
        SCOPED_TRACE(typed);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据库") + file + QStringLiteral("已存在，您确信要重新创建吗?"), Answer::Yes);
        answerAdminPassword(responder, QString::fromUtf8(typed));
        responder.expectMessage(kRefused, Answer::Ok);
        click(dialog, "btnCreateFormal");
    }
    EXPECT_EQ(accountSet().openAnother()->scalar("select count(*) from BM_BM").toInt(), departments);

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("数据库") + file + QStringLiteral("已存在，您确信要重新创建吗?"), Answer::Yes);
    answerAdminPassword(responder, QStringLiteral("804"));
    responder.expectMessage(QStringLiteral("创建正式数据库成功！"), Answer::Ok);
    click(dialog, "btnCreateFormal");
    EXPECT_FALSE(accountSet().openAnother()->tableExists("BM_BM"));
}

// A damaged file, or another program's database, says what it is; after the guard it can be rebuilt.
TEST_P(SetupDialogTest, ADatabaseThatIsNoAccountSetSaysWhatItIs)
{
    keepFewCatalogueTables(registry());
    const bool sqlite = engine() == db::Engine::SQLite;
    std::unique_ptr<lumora::testing::TestDatabase> other;
    QString file;
    if (sqlite) {
        file = programFolder() + QStringLiteral("/DATA/damaged.db");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\xA5'));
        f.close();
        addRow(1, QStringLiteral("甲"), 0);
        registry().execute("update GG_ZT set DBName1=?", {file});
    } else {
        other = lumora::testing::TestDatabase::create(engine());
        other->connection().execute("create table moz_places (id integer primary key)");
        addRow(1, QStringLiteral("甲"), 0, true);
        registry().execute("update GG_ZT set DBName2=?", {other->params().database});
    }
    const QString name = sqlite ? file : other->params().database;
    const QString notASet = QStringLiteral("数据库") + name + QStringLiteral("不是有效的账套数据库（");
    TFormZT_Setup dialog;
    // For a server set one more question comes first, whether to create a new database, ahead of
    // the one about the existing database.
    auto expectExists = [&](ScriptedResponder &responder) {
        if (!sqlite)
            responder.expectMessage(QStringLiteral("您确信要新建数据库吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("数据库") + name + QStringLiteral("已存在，您确信要重新创建吗?"), Answer::Yes);
    };
    {
        ScriptedResponder responder;
        expectExists(responder);
        // Answering No ends the command before a password is asked. The message is compared in
        // part, since the reason inside it differs by engine.
        responder.expectMessage(notASet, Answer::No, lumora::testing::MatchMode::Contains)
            .withButtons(ui::Buttons::YesNo);
        click(dialog, "btnCreateFormal");
    }
    if (!sqlite) {
        // The superuser was told; answered No, the database is left as it was.
        EXPECT_TRUE(other->openAnother()->tableExists("moz_places"));
        return;
    }
    {
        ScriptedResponder responder;
        expectExists(responder);
        responder.expectMessage(notASet + QStringLiteral("文件不是SQLite数据库），重新创建时原文件将改名保存为"), Answer::Yes,
                                lumora::testing::MatchMode::Contains);
        answerAdminPassword(responder, QString());
        responder.expectMessage(kRefused, Answer::Ok);
        click(dialog, "btnCreateFormal");
    }
    // The file may be renamed only after the password is accepted, so the refused attempt leaves
    // it in place with its 4096 bytes.
    ASSERT_TRUE(QFileInfo(file).size() == 4096);
    {
        ScriptedResponder responder;
        expectExists(responder);
        responder.expectMessage(notASet, Answer::Yes, lumora::testing::MatchMode::Contains);
        answerAdminPassword(responder, QStringLiteral("804"));
        responder.expectMessage(QStringLiteral("创建正式数据库成功！"), Answer::Ok);
        click(dialog, "btnCreateFormal");
    }
    db::ConnectionParams rebuilt;
    rebuilt.file = file;
    EXPECT_EQ(inspectExistingSet(rebuilt).kind, ExistingSet::AccountSet);
    // What was there is kept beside it, byte for byte.
    const QStringList kept = QDir(programFolder() + QStringLiteral("/DATA")).entryList({QStringLiteral("damaged.db.replaced-*")});
    // Exactly one kept file: the two attempts that were stopped earlier must not have made copies
    // of their own.
    ASSERT_EQ(kept.size(), 1);
    QFile old(programFolder() + QStringLiteral("/DATA/") + kept.first());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray(4096, '\xA5'));
}

// TEST_P bodies run only once their suite is instantiated; engine() then tells each run which
// database it works on.
LUMORA_INSTANTIATE_ENGINES(SetupDialogTest);

} // namespace
} // namespace lumora::shell
