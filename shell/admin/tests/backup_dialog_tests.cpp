/*
 * Drives the backup and restore dialogs against a real account set on either engine, answers their
 * messages from a script and then checks the tables, the backup folder, the settings and the
 * server's databases. The fixture logs in and stores a known administrator password; the tests
 * make a backup through the dialog and then list, delete or restore it. Each expected message or
 * dialog has to be queued before the call that raises it, in the order it will appear. SQLite and
 * PostgreSQL sets differ in modes, messages and what a restore keeps, so many checks branch on
 * engine().
 */
#include "shell/admin/backup_dialogs.h"

#include "core/dm.h"
#include "core/session/settings.h"
#include "platform/sys/secrets.h"
#include "shell/main/commands.h"
#include "shell/main/main_window.h"
#include "shell/admin/restore.h"
#include "shell/admin/tests/backup_support.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>

namespace lumora::shell {
namespace {

using core::Session;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using testing::filesIn;
using testing::tableChecksums;
using ui::Answer;

// SetUp stores this only as a hash. The capital letter matters: the restore test types "guard-7"
// and must be refused.
const char kAdminPassword[] = "Guard-7";

class BackupDialogTest : public core::testing::CoreTest
{
protected:
    // The session fields are filled by hand because the dialogs read them: the set's name goes
    // into the proposed file name, the computer name into the log, the database name into the
    // restore question.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp, so without
        // this check the lines below would run on a set that was never opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        Session().AccountSetName = QStringLiteral("测试账套");
        // Kind 0 goes with a file set, whose name is its file path; kind 1 goes with a server set,
        // whose name is the database name.
        Session().DatabaseKind = engine() == db::Engine::SQLite ? 0 : 1;
        Session().DatabaseName = engine() == db::Engine::SQLite ? accountSet().params().file : accountSet().params().database;
        Session().ComputerName = QStringLiteral("PC-01");
        main().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {sys::hashPassword(QLatin1String(kAdminPassword))});
        m_folder = programFolder() + QStringLiteral("/backup");
        // Started before the test body so that databases appearing later can be told from those
        // already there. A file set makes none.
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
    int logRows() { return main().scalar(QStringLiteral("select count(*) from GG_LOG_BF")).toInt(); }
    QString companyName() { return main().scalar(QStringLiteral("select DWMC from GG_XTBL")).toString(); }

    // Backs up through the dialog; the file's path.
    QString backupThroughDialog()
    {
        // The dialog lives only for this call, so callers get a finished file and a logged row but
        // no open dialog. A failed backup is reported, yet the path is still returned.
        TFormZT_Backup dialog;
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据备份成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(dialog.btnBackupClick());
        return dialog.BackupFolder() + dialog.Edit_FileName->text();
    }
    // The guard's answer: the typed administrator password.
    static void typeGuard(ScriptedResponder &responder, const QString &password)
    {
        // Queue this after the question answered Yes and before any refusal message. The password
        // is captured by value because the lambda runs later, when the guard dialog opens.
        responder.expectDialog(QStringLiteral("FormAdminGuard"), [password](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("AdminPassword"));
            EXPECT_NE(edit, nullptr);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(password);
            // Accepted even for a wrong password: the refusal is expected afterwards as a separate
            // message, not as a guard that stays open.
            return int(QDialog::Accepted);
        });
    }

    QString m_folder;
    lumora::shell::testing::SetDatabases m_databases;
};

TEST_P(BackupDialogTest, OpensWithTheSetsNameAndTheStoredChoices)
{
    // The choices must be stored before the dialog is constructed, since that is when it reads
    // them.
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    ini.WriteBool(QStringLiteral("Backup"), QStringLiteral("lx0"), false);
    ini.WriteBool(QStringLiteral("Backup"), QStringLiteral("lx1"), true);
    ini.WriteString(QStringLiteral("Backup"), QStringLiteral("ServerName"), QStringLiteral("DBHOST"));
    const bool server = engine() == db::Engine::PostgreSQL;
    {
        TFormZT_Backup dialog;
        // The proposed name is the set's name, twelve digits in parentheses, then ".bak".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^测试账套\\(\\d{12}\\)\\.bak$")).match(dialog.Edit_FileName->text()).hasMatch())
            << dialog.Edit_FileName->text().toStdString();
        EXPECT_EQ(dialog.Edit_Path->text() + QLatin1Char('/'), QDir(m_folder).absolutePath() + QLatin1Char('/'));
        // A file set has only the local mode, whatever the settings say.
        EXPECT_EQ(dialog.RadioButton_Remote->isEnabled(), server);
        EXPECT_EQ(dialog.RadioButton_Remote->isChecked(), server);
        EXPECT_EQ(dialog.CheckBox_Copy->isChecked(), server);
        // The local path and the server name are enabled in turn, never together: local mode opens
        // the first, remote mode the second.
        EXPECT_EQ(dialog.Edit_Path->isEnabled(), !server);
        EXPECT_EQ(dialog.Edit_Server->isEnabled(), server);
        EXPECT_EQ(dialog.Edit_Server->text(), QStringLiteral("DBHOST"));
        dialog.RadioButton_Local->setChecked(true);
        EXPECT_TRUE(dialog.Edit_Path->isEnabled());
        EXPECT_FALSE(dialog.Edit_Server->isEnabled());
        // The server name is changed while its field is disabled, to show that closing stores it
        // even in local mode.
        dialog.Edit_Server->setText(QStringLiteral("OTHER"));
        dialog.reject();
    }
    // Closing wrote the choices back.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Backup"), QStringLiteral("ServerName"), {}), QStringLiteral("OTHER"));
    // lx0 was stored as false and the fallback is false too, so true can only come from the dialog
    // writing its local mode back on reject().
    EXPECT_EQ(ini.ReadBool(QStringLiteral("Backup"), QStringLiteral("lx0"), false), true);
}

TEST_P(BackupDialogTest, RefusalsWriteNothingAndABackupIsLogged)
{
    TFormZT_Backup dialog;
    const QString name = dialog.Edit_FileName->text();
    // The steps run in order on one dialog, each building on the state the previous one left. A
    // name of blanks alone counts as not filled in.
    const struct { const char *message; std::function<void()> setUp; } refusals[] = {
        {"[备份文件名称]还没有填写呢！", [&] { dialog.Edit_FileName->setText(QStringLiteral("  ")); }},
        {"备份文件存放位置[/nonexistent/lumora/]不存在。",
         [&] {
             // The valid name goes back first; otherwise the name check would answer again and the
             // folder check would not be reached.
             dialog.Edit_FileName->setText(name);
             // Typed without a closing slash, while the expected message shows the folder with
             // one.
             dialog.Edit_Path->setText(QStringLiteral("/nonexistent/lumora"));
         }},
    };
    for (const auto &r : refusals) {
        r.setUp();
        ScriptedResponder responder;
        responder.expectMessage(QString::fromUtf8(r.message), Answer::Ok).withCaption(QStringLiteral("提示：")).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(dialog.btnBackupClick());
    }
    // Only a server set can choose remote mode. The local path is still the nonexistent one here,
    // yet the message is about the server name, so remote mode does not stop at that path.
    if (engine() == db::Engine::PostgreSQL) {
        dialog.RadioButton_Remote->setChecked(true);
        dialog.Edit_Server->clear();
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("[SQLServer服务器名称]还没有填写呢！"), Answer::Ok);
        EXPECT_FALSE(dialog.btnBackupClick());
        // With the server name filled in, the check moves on to the share name.
        dialog.Edit_Server->setText(QStringLiteral("DBHOST"));
        dialog.Edit_Share->clear();
        responder.expectMessage(QStringLiteral("[Backup 目录共享名称]还没有填写呢！"), Answer::Ok);
        EXPECT_FALSE(dialog.btnBackupClick());
        // Back to local mode, so that the backup below is written to m_folder.
        dialog.RadioButton_Local->setChecked(true);
    }
    EXPECT_EQ(logRows(), 0);
    EXPECT_TRUE(filesIn(m_folder).isEmpty());

    dialog.Edit_Path->setText(m_folder);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据备份成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(dialog.btnBackupClick());
    }
    // Exactly one file, under the name proposed when the dialog opened: neither the refusals nor
    // the backup left anything else behind.
    EXPECT_EQ(filesIn(m_folder), QStringList{name});
    // The log holds the absolute path, the session's computer name and the operator's code.
    QSqlQuery row = main().query(QStringLiteral("select BF_FILE, JQH, CZY from GG_LOG_BF"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QDir(m_folder).absolutePath() + QLatin1Char('/') + name);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("PC-01"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("0000"));
}

TEST_P(BackupDialogTest, TheLogTicksPickTheFileAndDeleteOnlyPastTheGuard)
{
    const QString first = backupThroughDialog();
    // The logged path is set to the very string returned above, so the later comparisons with
    // `first` are exact. There is only one row at this point, so no condition is needed.
    main().execute(QStringLiteral("update GG_LOG_BF set BF_FILE=?"), {first});
    QFile::copy(first, m_folder + QStringLiteral("/second.bak"));
    QFile::copy(first, m_folder + QStringLiteral("/third.bak"));
    // The copies are logged 60 and 120 seconds ahead, which gives the three rows distinct times
    // and a fixed order: first, second, third.
    for (const char *name : {"second.bak", "third.bak"})
        LogBackup(main(), m_folder + QLatin1Char('/') + QLatin1String(name), QStringLiteral("PC-01"), QStringLiteral("0000"),
                  QDateTime::currentDateTime().addSecs(name[0] == 's' ? 60 : 120));

    TFormZT_Restore dialog;
    ASSERT_EQ(dialog.SQL_Log.RecordCount(), 3);
    dialog.SQL_Log.SetRecNo(2);
    // Ticking a row also puts its file into Edit_File.
    dialog.SQL_Log.FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("T"));
    EXPECT_EQ(dialog.Edit_File->text(), m_folder + QStringLiteral("/second.bak"));
    dialog.SQL_Log.SetRecNo(3);
    dialog.SQL_Log.FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("T"));
    dialog.SQL_Log.SetRecNo(1);
    // A double click picks the file of row 1 without ticking it. Rows 2 and 3 stay ticked, so the
    // delete below must take those two and leave the first.
    dialog.GridDblClick();
    EXPECT_EQ(dialog.Edit_File->text(), first);

    // No, then a wrong password: nothing goes.
    {
        ScriptedResponder responder;
        // Answering No ends the delete before the guard is asked for, so no guard dialog is queued
        // here.
        responder.expectMessage(QStringLiteral("您确信要删除吗?"), Answer::No).withButtons(ui::Buttons::YesNo);
        dialog.btnDeleteClick();
        responder.expectMessage(QStringLiteral("您确信要删除吗?"), Answer::Yes);
        typeGuard(responder, QStringLiteral("wrong"));
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能删除备份！"), Answer::Ok);
        dialog.btnDeleteClick();
        responder.expectMessage(QStringLiteral("您确信要删除吗?"), Answer::Yes);
        // An empty password is refused like a wrong one.
        typeGuard(responder, QString());
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能删除备份！"), Answer::Ok);
        dialog.btnDeleteClick();
    }
    EXPECT_EQ(logRows(), 3);
    EXPECT_EQ(filesIn(m_folder).size(), 3);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要删除吗?"), Answer::Yes);
        typeGuard(responder, QLatin1String(kAdminPassword));
        dialog.btnDeleteClick();
    }
    // Deleting removes both the ticked files and their log rows; the unticked backup keeps both.
    EXPECT_EQ(filesIn(m_folder), QStringList{QFileInfo(first).fileName()});
    EXPECT_EQ(dialog.SQL_Log.RecordCount(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select BF_FILE from GG_LOG_BF")).toString(), first);

    // "全选" and "全撤" tick and clear every row.
    dialog.btnSelectAllClick();
    // Read from the table rather than the dataset: the tick is already stored there without a
    // separate save.
    EXPECT_EQ(main().scalar(QStringLiteral("select XZ from GG_LOG_BF")).toString(), QStringLiteral("T"));
    dialog.btnClearAllClick();
    EXPECT_EQ(dialog.SQL_Log.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("F"));
}

TEST_P(BackupDialogTest, RestoreAsksTwiceAndBringsTheBackupBack)
{
    // The company name is the marker: one value goes into the backup, another is written
    // afterwards, and the name read later tells which data the set holds.
    main().execute(QStringLiteral("update GG_XTBL set DWMC=?"), {QStringLiteral("备份时的名称")});
    const QString file = backupThroughDialog();
    // The logs gain the restore's own rows.
    const QStringList logs = {QStringLiteral("gg_log_bf"), QStringLiteral("gg_log")};
    // Taken before the name is changed, so it describes the data the restore has to bring back.
    const auto before = tableChecksums(main(), logs);
    main().execute(QStringLiteral("update GG_XTBL set DWMC=?"), {QStringLiteral("备份后的修改")});
    // PostgreSQL will not drop or rename a database while another session is connected to it.
    if (engine() == db::Engine::PostgreSQL)
        accountSet().closeConnection();

    TFormZT_Restore dialog;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请选择备件文件！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(dialog.btnRestoreClick());
        dialog.Edit_File->setText(m_folder + QStringLiteral("/none.bak"));
        responder.expectMessage(QStringLiteral("备件文件[") + m_folder + QStringLiteral("/none.bak]不存在！"), Answer::Ok);
        EXPECT_FALSE(dialog.btnRestoreClick());

        dialog.Edit_File->setText(file);
        // The question names the database held in the session, so the user sees which data will be
        // replaced.
        const QString question = QStringLiteral("执行恢复后，当前数据库[") + Session().DatabaseName
                                 + QStringLiteral("]的数据将被删除！\r\r您确信要恢复吗?");
        responder.expectMessage(question, Answer::No).withCaption(QStringLiteral("提示")).withButtons(ui::Buttons::YesNo);
        EXPECT_FALSE(dialog.btnRestoreClick());
        responder.expectMessage(question, Answer::Yes);
        // Differs from the stored password only in the case of its first letter.
        typeGuard(responder, QStringLiteral("guard-7"));
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能恢复数据！"), Answer::Ok);
        EXPECT_FALSE(dialog.btnRestoreClick());
    }
    EXPECT_EQ(companyName(), QStringLiteral("备份后的修改"));
    const bool sqlite = engine() == db::Engine::SQLite;
    {
        // A refusal names the chosen file and, for a file set, where the set was saved first.
        const QString empty = m_folder + QStringLiteral("/empty.bak");
        // An empty file passes the existence check, so the refusal has to come from looking at its
        // content.
        QFile(empty).open(QIODevice::WriteOnly);
        dialog.Edit_File->setText(empty);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("执行恢复后"), Answer::Yes, MatchMode::Contains);
        typeGuard(responder, QLatin1String(kAdminPassword));
        const QString reason = QStringLiteral("数据恢复失败！原因：文件") + empty
                               + (sqlite ? QStringLiteral("不是SQLite数据库") : QStringLiteral("不是PostgreSQL账套的备份文件"));
        responder.expectMessage(reason, Answer::Ok, MatchMode::Contains).withIcon(ui::Icon::Critical);
        EXPECT_FALSE(dialog.btnRestoreClick());
        const QString shown = responder.prompts().last().text;
        // The sentence about the copy saved beforehand must appear for a file set and must be
        // absent for a server set, hence the comparison with `sqlite`.
        EXPECT_EQ(shown.contains(QStringLiteral("账套数据没有改变，恢复前所做的备份保留在[")), sqlite) << shown.toStdString();
        dialog.Edit_File->setText(file);
    }
    EXPECT_EQ(companyName(), QStringLiteral("备份后的修改"));
    QString success;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("执行恢复后"), Answer::Yes, MatchMode::Contains);
        typeGuard(responder, QLatin1String(kAdminPassword));
        responder.expectMessage(QStringLiteral("数据恢复成功！\n\n"), Answer::Ok, MatchMode::Contains)
            .withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(dialog.btnRestoreClick());
        success = responder.prompts().last().text;
    }
    // The message names what was kept of the replaced data.
    const QString kept = sqlite ? main().scalar(QStringLiteral("select BF_FILE from GG_LOG_BF")).toString()
                                : KeptDatabases(main()).value(0);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(success.contains(QLatin1Char('[') + kept + QLatin1Char(']'))) << success.toStdString();
    EXPECT_EQ(companyName(), QStringLiteral("备份时的名称"));
    // Every table outside the two logs must match its checksum from before the change, not just
    // the company name.
    EXPECT_EQ(testing::differingTables(tableChecksums(main(), logs), before), QStringList());
    // The log is open again on the restored set, nothing ticked.
    EXPECT_TRUE(dialog.SQL_Log.Active());
    for (int row = 0; row < dialog.SQL_Log.RecordCount(); ++row)
        EXPECT_EQ(dialog.SQL_Log.ValueAt(row, dialog.SQL_Log.FieldByName(QStringLiteral("XZ"))).toString(), QStringLiteral("F"));
}

TEST_P(BackupDialogTest, TheDatabasesAServerRestoreKeptAreListedAndDroppedPastTheGuard)
{
    if (engine() == db::Engine::SQLite) {
        TFormZT_Restore dialog;
        // isHidden() is used because the dialog is never shown: isVisible() would be false
        // whatever the dialog decided.
        EXPECT_TRUE(dialog.Group_Kept->isHidden());
        return;
    }
    const QString file = backupThroughDialog();
    accountSet().closeConnection();
    RestoreRequest request;
    request.backupFile = file;
    request.serverLogin = lumora::testing::TestDatabase::postgresServer();
    // The restore is called directly, without the dialog, to get one kept database whose name is
    // known.
    const QString kept = RestoreAccountSet(main(), request).safetyCopy;

    TFormZT_Restore dialog;
    EXPECT_FALSE(dialog.Group_Kept->isHidden());
    ASSERT_EQ(dialog.List_Kept->count(), 1);
    EXPECT_EQ(dialog.List_Kept->item(0)->text(), kept);
    const QString question = QStringLiteral("删除后，数据库[") + kept + QStringLiteral("]中的数据将无法找回！\n\n您确信要删除吗?");
    {
        ScriptedResponder responder;
        // With nothing selected the button asks for a selection first and neither the question nor
        // the guard follows.
        responder.expectMessage(QStringLiteral("请先选中要删除的数据库！"), Answer::Ok);
        dialog.btnDropKeptClick();
        dialog.List_Kept->item(0)->setSelected(true);
        responder.expectMessage(question, Answer::No).withButtons(ui::Buttons::YesNo);
        dialog.btnDropKeptClick();
        responder.expectMessage(question, Answer::Yes);
        typeGuard(responder, QStringLiteral("wrong"));
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能删除数据库！"), Answer::Ok);
        dialog.btnDropKeptClick();
    }
    EXPECT_TRUE(databases().contains(kept));
    {
        ScriptedResponder responder;
        responder.expectMessage(question, Answer::Yes);
        typeGuard(responder, QLatin1String(kAdminPassword));
        dialog.btnDropKeptClick();
    }
    // After the right password the database is gone from the server, the list is empty and the
    // button is disabled, as nothing is left to drop.
    EXPECT_FALSE(databases().contains(kept));
    EXPECT_EQ(dialog.List_Kept->count(), 0);
    EXPECT_FALSE(dialog.btnDropKept->isEnabled());
}

// A bare window the main window can open as an MDI child, used to have something besides the
// navigator open.
class PlainWindow : public QWidget
{
public:
    explicit PlainWindow(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("FormCG_RKD")); }
};

TEST_P(BackupDialogTest, RestoreCommandWaitsForTheOtherWindowsToClose)
{
    // Set before the main window is constructed, so that it already applies then.
    qputenv("LUMORA_HOME", programFolder().toUtf8());
    // The registry is shared by the whole process, so the entry is removed again at the end of the
    // test, after the main window is gone.
    CommandRegistry::instance().registerForm(QStringLiteral("CG_RKD"),
                                             [](QWidget *owner) -> QWidget * { return new PlainWindow(owner); });
    {
        TFormMain w;
        w.SetNavigatorFolder(QStringLiteral(LUMORA_NAVIGATOR_DIR));
        w.show();
        w.OpenNavigator();
        w.ApplyMenuRights();
        w.RunCommand(QStringLiteral("CG_RKD"));
        // The navigator and the window opened by the command.
        ASSERT_EQ(w.MdiArea()->subWindowList().size(), 2);
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("[数据恢复]前，请先关闭所有已打开的窗口!"), Answer::Ok).withCaption(QStringLiteral("提示"));
            // Only the message is queued, no dialog: with another window open the command must
            // stop before the restore dialog.
            RunRestoreCommand(w);
        }
        // With only the navigator left the dialog opens; afterwards the frame is refreshed.
        w.MdiArea()->subWindowList().last()->close();
        // Closing can finish through posted events, so they are run before the windows are
        // counted.
        QApplication::processEvents();
        ASSERT_EQ(w.MdiArea()->subWindowList().size(), 1);
        // The name is changed straight in the table while the main window is open, so the title
        // can only show it if the command refreshes the frame.
        main().execute(QStringLiteral("update GG_XTBL set DWMC=?"), {QStringLiteral("恢复后的名称")});
        {
            ScriptedResponder responder;
            // The dialog is cancelled, and the title is still expected to change: the refresh does
            // not depend on a completed restore.
            responder.expectDialog(QStringLiteral("FormZT_Restore"), [](QDialog &) { return int(QDialog::Rejected); });
            RunRestoreCommand(w);
        }
        EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral("恢复后的名称"))) << w.windowTitle().toStdString();
    }
    CommandRegistry::instance().unregister(QStringLiteral("CG_RKD"));
}

// Runs each test above once for every engine the macro supplies; engine() tells a test which one
// it is on.
LUMORA_INSTANTIATE_ENGINES(BackupDialogTest);

} // namespace
} // namespace lumora::shell
