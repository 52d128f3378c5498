/*
 * Runs the program's start and end without a user: the title from Default.ini, the single-instance
 * guard, login, version check, main window, exit question, close steps, start reminders and the
 * demonstration set. ProgramStart::run takes these steps in order and reports where it stopped as
 * an Outcome, and BackOfficeStart adds the main window. The tests prepare Default.ini, the
 * registry and the database first, script the dialogs they expect, then run and compare the
 * outcome, log rows and files. The global core::FormDM and Session are shared throughout, so it
 * matters which data module is current when a helper is used.
 */
#include "shell/main/startup.h"

#include "core/text/codes.h"
#include "core/printing/print_format.h"
#include "testing/core_fixture.h"
#include "platform/files/row_file.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "platform/sys/single_instance.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/program_style.h"
#include "shell/account_sets/registry.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace lumora::shell {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;
using Outcome = ProgramStart::Outcome;

// The title that results when Default.ini names neither SoftType nor SoftName. It is also the
// first half of the single-instance name, so the guard test builds its name from it.
const char kTitle[] = "Quanlo医药管理系统";

// Gives the start a registered account set to log in to, plus helpers for Default.ini, the login
// dialog and the log table.
class StartupTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        registerAccountSet(1, QStringLiteral("测试账套"), 1, 0);
        // Remembers the fixture's data module, so a test can show that a refused start did not put
        // another one in its place.
        m_fixtureDm = core::FormDM;
    }

    // Opens the file afresh and writes to disk, so a start that makes its own data module
    // afterwards reads the value.
    void writeIni(const QString &section, const QString &key, const QString &value)
    {
        ini::IniFile(programFolder() + QStringLiteral("/Default.ini")).WriteString(section, key, value);
    }
    QString readIni(const QString &section, const QString &key)
    {
        // The default text separates a missing key from one stored empty. The close test needs
        // this, as it expects Update1 URL to exist with no value.
        return ini::IniFile(programFolder() + QStringLiteral("/Default.ini")).ReadString(section, key, "<none>");
    }

    // The login dialog answered by logging in with the given password (three tries at most).
    static void expectLogin(ScriptedResponder &responder, const QString &password, int attempts = 1)
    {
        responder.expectDialog(QStringLiteral("FormLogin"), [password, attempts](QDialog &d) {
            auto &login = static_cast<TFormLogin &>(d);
            // A result of 0 means the dialog is still open. The loop ends at the first accepted or
            // final attempt, so no button is pressed on a login that is already decided.
            for (int i = 0; i < attempts && login.result() == 0; ++i) {
                login.DBLookupComboboxEh_LoginName->setEditText(QStringLiteral("admin"));
                login.Edit_Password->setText(password);
                login.btnLoginClick();
            }
            // Passes the dialog's own result on, so the caller sees an accepted or refused login
            // as if the dialog had been run by hand.
            return login.result();
        });
    }

    int logRows(const QString &content)
    {
        // The text is matched whole, so entering and leaving the program are counted separately.
        return conn().scalar(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {content}).toInt();
    }

    // Sets the program part alone and leaves the other options at their defaults, so no
    // demonstration set is asked for unless a test adds it.
    static ProgramStart::Options options(const QString &part)
    {
        ProgramStart::Options o;
        o.programPart = part;
        return o;
    }

    core::TFormDM *m_fixtureDm = nullptr;
};

// The departments' tree indent stays in the drop-down; the box shows the plain name, also under a
// skin's style sheet.
TEST(ProgramStyleTest, AComboBoxShowsItsItemWithoutTheTreeIndent)
{
    // Declared before the boxes that use it, because setStyle() does not take ownership and the
    // style has to outlive them.
    ProgramStyle style;
    // The style sheet belongs to the whole application, so the one in force is kept and put back
    // at the end.
    const QString skin = qApp->styleSheet();
    // With a style sheet set, Qt draws through its own style sheet style, so the indent must be
    // dropped on that path too and not only when the style is called directly.
    for (const QString &sheet : {QString(), QStringLiteral("QPushButton { padding: 3px 12px; }")}) {
        qApp->setStyleSheet(sheet);
        // Draws a closed box with a single item and returns the pixels. Two items that look alike
        // give equal images, whatever their text holds.
        auto shown = [&style](const QString &item) {
            QComboBox box;
            box.setStyle(&style);
            box.addItem(item);
            box.resize(200, 26);
            return box.grab().toImage();
        };
        EXPECT_EQ(shown(QStringLiteral("        城东店")), shown(QStringLiteral("城东店"))) << sheet.toStdString();
        // Guards the comparison above: if the box drew no text at all, all images would be equal
        // and the indent check would prove nothing.
        EXPECT_NE(shown(QStringLiteral("城东店")), shown(QStringLiteral("城西店"))) << "the box shows its text";
    }
    qApp->setStyleSheet(skin);
}

TEST(ProgramTitle, BrandAndProductNameFromDefaultIni)
{
    // SoftType selects a brand from 0 to 2 and the SoftName key numbered the same. A missing or
    // non-numeric type falls back to 2, while the numbers 3 and -1 are refused. A missing name
    // takes the brand's default product name, but one stored empty leaves the brand alone as the
    // title.
    struct Case
    {
        const char *softType; // nullptr: key missing
        const char *softName; // for the chosen variant; nullptr: key missing
        bool valid;
        int brand;
        const char *title;
    } cases[] = {
        {nullptr, nullptr, true, 2, "Quanlo医药管理系统"},
        {"0", nullptr, true, 0, "Veltar医药管理系统"},
        {"1", nullptr, true, 1, "Mirand药店管理系统"},
        {"2", "连锁版", true, 2, "Quanlo连锁版"},
        {"1", "", true, 1, "Mirand"},
        {"abc", nullptr, true, 2, "Quanlo医药管理系统"},
        {"3", nullptr, false, 0, ""},
        {"-1", nullptr, false, 0, ""},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.softType ? c.softType : "missing");
        const QString path = dir.filePath(QStringLiteral("Default.ini"));
        // The cases share one path, so the file is removed or a key written by an earlier case
        // would answer for one that should be missing.
        QFile::remove(path);
        ini::IniFile ini(path);
        if (c.softType)
            ini.WriteString("Public", "SoftType", c.softType);
        // The key's number is the expected brand. For type 2 the name goes to SoftName2, and a
        // reader that looked under another number would miss it.
        if (c.softName)
            ini.WriteString("Public", QStringLiteral("SoftName%1").arg(c.brand), QString::fromUtf8(c.softName));
        // A value outside the valid range, so the later check shows that the brand was really
        // written.
        int brand = -9;
        QString title;
        ASSERT_EQ(ReadProgramTitle(ini, brand, title), c.valid);
        // For a refused type only the return value counts, and the two outputs are not looked at.
        if (c.valid) {
            EXPECT_EQ(brand, c.brand);
            EXPECT_EQ(title, QString::fromUtf8(c.title));
        }
    }
}

TEST_P(StartupTest, SecondInstanceIsRefusedBeforeTheDataModuleExists)
{
    // The guard's name is the title, a dash and the program part. Holding it here makes the test
    // itself the running first instance.
    sys::SingleInstance running(QString::fromUtf8(kTitle) + QStringLiteral("-后台"));
    ASSERT_TRUE(running.acquire());
    {
        ScriptedResponder responder;
        responder.expectMessage("程序已经运行!", Answer::Ok).withCaption("提示").withButtons(ui::Buttons::Ok);
        ProgramStart start(options(QStringLiteral("后台")));
        EXPECT_EQ(start.run(), Outcome::AlreadyRunning);
        // The refusal comes before the data module is made, and the global pointer still names the
        // fixture's module.
        EXPECT_EQ(start.dataModule(), nullptr);
        EXPECT_EQ(core::FormDM, m_fixtureDm);
    }
    // The counter runs beside the back office, and another product name is another guard.
    for (const char *softName : {static_cast<const char *>(nullptr), "连锁版"}) {
        // The first guard is still held. The first round differs from it in the program part, the
        // second in the title, so each half of the name is shown to count.
        if (softName)
            writeIni("Public", "SoftName2", QString::fromUtf8(softName));
        ScriptedResponder responder;
        responder.expectDialog("FormLogin", [](QDialog &) { return int(QDialog::Rejected); });
        ProgramStart start(options(softName ? QStringLiteral("后台") : QStringLiteral("前台")));
        // LoginEnded means the login dialog was reached, and therefore that the guard let this
        // start through.
        EXPECT_EQ(start.run(), Outcome::LoginEnded);
    }
}

TEST_P(StartupTest, InvalidSoftTypeEndsWithoutAMessage)
{
    // One above the highest known type, which ReadProgramTitle refuses.
    writeIni("Public", "SoftType", "3");
    ScriptedResponder responder;
    BackOfficeStart start({});
    EXPECT_EQ(start.run(), Outcome::InvalidSoftType);
    EXPECT_EQ(start.mainWindow(), nullptr);
    // The responder has no expectations, and the empty list confirms that neither a message nor
    // the login was shown.
    EXPECT_TRUE(responder.prompts().isEmpty());
}

TEST_P(StartupTest, CancelledOrFailedLoginEndsTheProgram)
{
    {
        ScriptedResponder responder;
        responder.expectDialog("FormLogin", [](QDialog &d) {
            // Uses the dialog's own exit button instead of a made-up result, so the real way out
            // is what ends the start.
            static_cast<TFormLogin &>(d).btnExitClick();
            return d.result();
        });
        BackOfficeStart start({});
        EXPECT_EQ(start.run(), Outcome::LoginEnded);
        EXPECT_EQ(start.mainWindow(), nullptr);
    }
    {
        ScriptedResponder responder;
        // Three wrong passwords are tried but only two messages are scripted: the first two
        // failures complain, and the third closes the dialog without a word.
        expectLogin(responder, QStringLiteral("wrong"), 3);
        responder.expectMessage("[登录密码]不正确,请重新填写!", Answer::Ok);
        responder.expectMessage("[登录密码]不正确,请重新填写!", Answer::Ok);
        BackOfficeStart start({});
        EXPECT_EQ(start.run(), Outcome::LoginEnded);
        EXPECT_EQ(start.mainWindow(), nullptr);
    }
    // The entry is logged only for a start that gets past the login, so neither a cancel nor three
    // failures may leave a row.
    EXPECT_EQ(logRows(QStringLiteral("进入[后台]")), 0);
}

TEST_P(StartupTest, NewerSoftVersionStopsAndStartsTheUpdater)
{
    const QString marker = programFolder() + QStringLiteral("/updater-ran");
    // A small shell script takes the updater's place and creates the marker file, the one trace by
    // which a detached process can be noticed.
    const QString script = programFolder() + QStringLiteral("/fake-updater.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        // Closed before it is run, since a script still open for writing may be refused by the
        // system or be incomplete.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    writeIni("Programs", "AutoUpdate", script);
    // Raises the version stored in the database far above the program's own, so the check after
    // the login finds the program too old.
    conn().execute(QStringLiteral("update GG_XTBL set SoftVersion=?"), {QStringLiteral("Ver99.0101")});

    ScriptedResponder responder;
    // The password is right this time, so it is the version that ends the start. The outcome is
    // nevertheless the same LoginEnded as for a refused login.
    expectLogin(responder, QStringLiteral("804"));
    responder.expectMessage("当前软件版本过低！", Answer::Ok, MatchMode::Contains).withCaption("升级提示");
    BackOfficeStart start({});
    EXPECT_EQ(start.run(), Outcome::LoginEnded);
    EXPECT_EQ(start.mainWindow(), nullptr);
    QElapsedTimer waited;
    waited.start();
    // The updater runs on its own, so the marker is awaited for up to five seconds in steps of 20
    // ms.
    while (!QFileInfo::exists(marker) && waited.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_EQ(logRows(QStringLiteral("进入[后台]")), 0);
}

TEST_P(StartupTest, LoginOpensTheMainWindowAndClosingRunsTheCloseSteps)
{
    // Only Update2 gets a path. After the close the same path is expected under Update1, which
    // shows that the close steps carry it over.
    writeIni("Update2", "Path", "/opt/upd");
    ScriptedResponder responder;
    expectLogin(responder, QStringLiteral("804"));
    BackOfficeStart start({});
    ASSERT_EQ(start.run(), Outcome::LoggedIn);
    TFormMain *window = start.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowTitle().startsWith(QString::fromUtf8(kTitle))) << window->windowTitle().toStdString();
    EXPECT_TRUE(window->isVisible());
    // Exactly one row: the entry is written by the start and not repeated when the window opens.
    EXPECT_EQ(logRows(QStringLiteral("进入[后台]")), 1);

    // With the set on this computer the exit asks about a backup: Cancel keeps the program running,
    // Yes backs up first, No closes without one.
    const char *backupQuestion = "退出时备份数据吗(是-备份；否-不备份；取消-不退出)?";
    responder.expectMessage(backupQuestion, Answer::Cancel).withCaption("提示").withButtons(ui::Buttons::YesNoCancel);
    // close() returns false when the window refuses the close event. The connection must then
    // still be up, because the operator goes on working.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(core::FormDM->MainConnected());
    EXPECT_EQ(logRows(QStringLiteral("退出[后台]")), 0);

    responder.expectMessage(backupQuestion, Answer::Yes);
    // The operator leaves the backup window without making a backup, and the program closes all
    // the same. Only Cancel in the question itself keeps it open.
    responder.expectDialog(QStringLiteral("FormZT_Backup"), [](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_TRUE(window->close());
    // The leaving row has to be written before the main connection is closed. It can be counted
    // here because the helper's connection is not the one that was closed.
    EXPECT_EQ(logRows(QStringLiteral("退出[后台]")), 1);
    EXPECT_FALSE(core::FormDM->MainConnected());
    // The module's ini object is gone after the close, so the values below are read from the file
    // again.
    EXPECT_EQ(core::FormDM->DefaultIni, nullptr);
    EXPECT_EQ(readIni("Update1", "Path"), "/opt/upd");
    EXPECT_EQ(readIni("Update1", "FileName3"), "Resources.dll");
    EXPECT_EQ(readIni("Update2", "FileName3"), "Resources.dll");
    EXPECT_EQ(readIni("Update1", "URL"), "");
}

TEST_P(StartupTest, UpdaterStartsOnlyOnTheUpgradeRequest)
{
    // An updater made after 2005-09-01 is kept as it is.
    const QString updater = sys::programPath(QStringLiteral("AutoUpdate.exe"));
    const QString marker = programFolder() + QStringLiteral("/updater-ran");
    // Kept to compare with the file at the end, since the close steps may replace an updater they
    // consider too old.
    const QByteArray body = QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8();
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Exit code 0 is an ordinary end. It runs the close steps and disconnects, but starts nothing.
    BackOfficeClose(0);
    EXPECT_FALSE(core::FormDM->MainConnected());
    // Gives an updater started by mistake time to leave its marker, without which the check would
    // pass simply by being early.
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(marker));

    // The second close in this test meets a module that is already disconnected, so the steps have
    // to cope with being run again.
    BackOfficeClose(UpgradeRequested);
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(marker) && waited.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));
    QFile f(updater);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Byte for byte the script written above, so the close neither replaced nor rewrote it.
    EXPECT_EQ(f.readAll(), body);
}

TEST_P(StartupTest, ExitQuestionWithBackupCommand)
{
    // On this computer the backup is offered; Cancel keeps the program running.
    int backups = 0;
    auto backup = [&backups] { ++backups; };
    // Kind 0 stands for a database on this computer, the case in which a backup on exit is
    // offered.
    core::Session().DatabaseKind = 0;
    struct Case
    {
        Answer answer;
        bool closes;
        // No closes with the backup count at 0 and Yes closes with it at 1. Cancel leaves the
        // count at 0 too, and only the return value tells it from No.
        int backups;
    } cases[] = {{Answer::Cancel, false, 0}, {Answer::No, true, 0}, {Answer::Yes, true, 1}};
    for (const Case &c : cases) {
        // Set back for each case, so the count belongs to this answer alone.
        backups = 0;
        ScriptedResponder responder;
        responder.expectMessage("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?", c.answer)
            .withButtons(ui::Buttons::YesNoCancel);
        EXPECT_EQ(BackOfficeCloseQuery(nullptr, true, backup), c.closes);
        EXPECT_EQ(backups, c.backups);
    }
    ScriptedResponder responder;
    // With the second argument false the question is skipped altogether: the close is allowed,
    // nothing is prompted and the backup function is not needed.
    EXPECT_TRUE(BackOfficeCloseQuery(nullptr, false, backup));
    EXPECT_TRUE(responder.prompts().isEmpty());
}

// Adds what the reminders depend on, namely a department, a working date, settings and stock rows,
// and counts how often each offered command is really run.
class StartupRemindersTest : public StartupTest
{
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        // The day of the month is what matters here. It is the 21st, and the alert days in the
        // tests are either 21 or something else.
        core::Session().CurrentRQ = QDate(2026, 12, 21);
    }
    // Writes through the live data module, which is where StartupReminders looks. No new start is
    // run in these tests, so the file helper of the base class is not needed.
    void set(const char *section, const char *key, const char *value)
    {
        core::FormDM->DefaultIni->WriteString(section, key, value);
    }
    void stock(const char *drug, int daysSinceMaintenance, const char *dept = "01")
    {
        insert("BM_YP", {{"BM", drug}, {"MC", drug}});
        // The last maintenance is counted back from the real clock and not from CurrentRQ, so the
        // age in days holds on whatever day the test runs. The drug's code also serves as its
        // name.
        insert("KC_KCDTB", {{"BMBM", dept}, {"CKBM", "01"}, {"YPBM", drug}, {"SCPH", "P1"}, {"KCSL", 5},
                            {"YHRQ", QDateTime::currentDateTime().addDays(-daysSinceMaintenance)}});
    }
    // Each command only raises its counter. The guide and the reminders window are left unset, so
    // the prompts can be tested without either of them opening.
    StartupReminderCommands counting()
    {
        StartupReminderCommands c;
        c.maintenancePlan = [this] { ++plans; };
        c.maintenanceRecord = [this] { ++records; };
        c.inspectionPlan = [this] { ++inspectionPlans; };
        c.inspectionRecord = [this] { ++inspections; };
        return c;
    }
    // GoogleTest makes a new fixture object for each test, so the counters start at zero without
    // being reset in SetUp.
    int plans = 0, records = 0, inspectionPlans = 0, inspections = 0;
};

TEST_P(StartupRemindersTest, GuideAndRemindersWindows)
{
    int guides = 0;
    StartupReminderCommands c;
    // Returns the dialog with its ownership, and its object name is what the responder recognises
    // it by. The counter shows how often a guide was made, not merely shown.
    c.operationGuide = [&guides] {
        ++guides;
        auto d = std::make_unique<QDialog>();
        d->setObjectName("FormGuide");
        return d;
    };
    // The reminders item is disabled for this operator: nothing is made.
    c.reminders = [] { return std::unique_ptr<QDialog>(); };
    // Nothing stored is the first start: the guide opens, as it does until it is switched off.
    for (const char *stored : {"", "0"}) {
        // In the first round the key is not written at all, so a missing setting and a stored 0
        // are both shown to open the guide.
        if (*stored)
            set("Public", "ShowOperationGuide", stored);
        ScriptedResponder responder;
        responder.expectDialog("FormGuide", [](QDialog &) { return int(QDialog::Accepted); });
        StartupReminders(nullptr, c);
    }
    // One guide per round. The same number after the switch is set to 1 shows that the function is
    // not even called then.
    EXPECT_EQ(guides, 2);
    set("Public", "ShowOperationGuide", "1");
    ScriptedResponder responder;
    StartupReminders(nullptr, c);
    EXPECT_EQ(guides, 2);
}

TEST_P(StartupRemindersTest, DayOfMonthPromptsAndUnavailableCommands)
{
    set("GSP", "ExecuteRepairPlan", "1");
    set("GSP", "RepairPlan_Alert_Days", "21");
    set("GSP", "ExecuteRepair", "1");
    set("GSP", "Repair_Alert_Days", "31");
    set("GSP", "ExecuteCheckPlan", "1");
    set("GSP", "CheckPlan_Alert_Days", "21");
    set("GSP", "ExecuteCheck", "1");
    set("GSP", "Check_Alert_Days", "21");
    {
        // On the 21st three of the four lists are due, since the maintenance record is set to day
        // 31. The prompts are expected in the order in which the reminders ask: maintenance plan,
        // inspection plan, inspection.
        ScriptedResponder responder;
        responder.expectMessage("今天该制作养护计划了，您打算现在开始制作吗?", Answer::Yes)
            .withCaption("提示：")
            .withButtons(ui::Buttons::YesNo)
            .withIcon(ui::Icon::Question);
        responder.expectMessage("今天该制作陈列药品检查计划了，您打算现在开始制作吗?", Answer::No);
        responder.expectMessage("今天该做陈列药品检查了，您打算现在开始检查吗?", Answer::Yes);
        StartupReminders(nullptr, counting());
    }
    EXPECT_EQ(plans, 1);
    EXPECT_EQ(records, 0);
    // This prompt was shown but answered with No, so its command must not run. The record above
    // stays at 0 for another reason: it was not asked at all.
    EXPECT_EQ(inspectionPlans, 0);
    EXPECT_EQ(inspections, 1);

    // Lists whose windows are not built are never offered.
    ScriptedResponder responder;
    // Same date and settings as before, but without commands. A due list that cannot be opened
    // must not raise a question the operator could only answer in vain.
    StartupReminders(nullptr, StartupReminderCommands{});
    EXPECT_TRUE(responder.prompts().isEmpty());
}

TEST_P(StartupRemindersTest, DrugsDueForMaintenance)
{
    stock("Y1", 40);       // ordinary, due
    stock("Y2", 20);       // key drug, due after 15 days
    stock("Y3", 40, "02"); // another department
    // Marks Y2 as a key drug of department 01. This shorter interval is what makes its 20 days
    // count as due.
    insert("GSP_ZDYHPZ", {{"BMBM", "01"}, {"YPBM", "Y2"}});
    struct Case
    {
        // With 1 and 1 the ordinary drug Y1 at 40 days raises the question. With 0 and 1 it is the
        // key drug Y2, 20 days old against a limit of 15. With 0 and 0 nothing is looked at,
        // although both drugs are still due.
        const char *common, *important;
        bool asked;
    } cases[] = {{"1", "1", true}, {"0", "1", true}, {"0", "0", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.common) + c.important);
        set("GSP", "RepairCommon", c.common);
        set("GSP", "RepairImportant", c.important);
        // The counter is a member and would otherwise carry the previous case's run into this one.
        records = 0;
        ScriptedResponder responder;
        if (c.asked)
            responder.expectMessage("今天有需要做养护的常规药品，您打算现在开始养护吗?", Answer::Yes);
        StartupReminders(nullptr, counting());
        EXPECT_EQ(records, c.asked ? 1 : 0);
    }
    // Both flags set: only the ordinary drugs count, and none of them is due.
    main().execute("delete from KC_KCDTB where YPBM='Y1'");
    set("GSP", "RepairCommon", "1");
    ScriptedResponder responder;
    StartupReminders(nullptr, counting());
    EXPECT_TRUE(responder.prompts().isEmpty());
}

// Prepares a program folder that already holds the initial rows, from which the demonstration set
// is built. The tests are confined to SQLite, since the set is a file of that engine.
class DemonstrationSetTest : public StartupTest
{
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The demonstration set is always an embedded file, whatever the engine under test.
        if (engine() != db::Engine::SQLite)
            GTEST_SKIP() << "SQLite only";
        // The shipped initial rows, as a seeded program folder has them.
        const QDir shipped(lumora::testing::shareDataFolder());
        // QFile::copy does not create folders, so the target has to exist before the loop.
        QDir().mkpath(programFolder() + QStringLiteral("/ShareDATA"));
        for (const QString &name : shipped.entryList({QStringLiteral("*.jsonl")}, QDir::Files))
            QFile::copy(shipped.filePath(name), programFolder() + QStringLiteral("/ShareDATA/") + name);
    }
    int demoRows()
    {
        // The set is found by its name in the registry. The tests use the count to tell created,
        // not doubled, and removed apart.
        return registry().scalar(QStringLiteral("select count(*) from GG_ZT where MC=?"),
                                 {QString::fromUtf8(DemoAccountSetName)}).toInt();
    }
};

TEST_P(DemonstrationSetTest, CreatedOnceAndReused)
{
    const QString file = accountSetFile(QStringLiteral("demo"));
    // States the starting point: a file already present would make the creation below look
    // successful without having happened.
    ASSERT_FALSE(QFileInfo::exists(file));
    QString error;
    ASSERT_TRUE(EnsureDemonstrationAccountSet(&error)) << error.toStdString();
    EXPECT_EQ(demoRows(), 1);
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(registry().scalar("select DBName1 from GG_ZT where MC=?", {QString::fromUtf8(DemoAccountSetName)}),
              "demo");
    {
        // Opened directly and not through the program, in a block of its own so that the
        // connection is closed before the set is ensured a second time.
        db::ConnectionParams p;
        p.engine = db::Engine::SQLite;
        p.file = file;
        auto demo = db::Connection::open(p);
        // The registry's table and the set's copy have the same number of rows, so the set was
        // filled completely and not just given its tables.
        EXPECT_EQ(demo->scalar("select count(*) from GG_TB_ZB").toInt(),
                  registry().scalar("select count(*) from TB_ZB").toInt());
        EXPECT_EQ(demo->scalar("select count(*) from GG_XTBL").toInt(), 1);
        // A mark in the new set. If the second call built the file again, this row would be gone.
        demo->execute("insert into GG_LOG (ID,CONTENT) values ('x','kept')");
    }
    ASSERT_TRUE(EnsureDemonstrationAccountSet(&error)) << error.toStdString();
    EXPECT_EQ(demoRows(), 1);
    {
        db::ConnectionParams p;
        p.engine = db::Engine::SQLite;
        p.file = file;
        // Finding the row proves the file was reused, which the unchanged registry count alone
        // would not show.
        EXPECT_EQ(db::Connection::open(p)->scalar("select count(*) from GG_LOG where CONTENT='kept'").toInt(), 1);
    }
    // A set the user removed after the first run is not made again.
    registry().execute("delete from GG_ZT where MC=?", {QString::fromUtf8(DemoAccountSetName)});
    ASSERT_TRUE(EnsureDemonstrationAccountSet(&error));
    // The call reports success and yet adds nothing. The operator's removal is respected on every
    // later start, so true does not mean that the set exists.
    EXPECT_EQ(demoRows(), 0);
}

TEST_P(DemonstrationSetTest, FailedBuildLeavesNoRowAndNoFile)
{
    // The set is built under this name with .part added and gets its final name only when
    // complete, which is why the obstacle below is placed at the .part path.
    const QString file = accountSetFile(QStringLiteral("demo"));
    // A folder in the way of the file being built makes the build fail.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".part/x")));
    QString error;
    EXPECT_FALSE(EnsureDemonstrationAccountSet(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(demoRows(), 0);
    // Neither half is left behind. A row without a file would offer a set that cannot be opened,
    // and a file without a row could stand in the way of the next attempt.
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_P(DemonstrationSetTest, BackOfficeStartOffersTheDemonstrationSet)
{
    ScriptedResponder responder;
    responder.expectDialog("FormLogin", [](QDialog &d) {
        auto &login = static_cast<TFormLogin &>(d);
        // findText returns -1 when the set is not listed, so the check that follows shows the
        // start created it before the login opened.
        const int demo = login.ComboBox_ZT->findText(QString::fromUtf8(DemoAccountSetName));
        EXPECT_GE(demo, 0);
        login.ComboBox_ZT->setCurrentIndex(demo);
        // Called by hand after the index is set, so that the login switches to the demonstration
        // set before a password is tried.
        login.ComboBox_ZTChange();
        // The demonstration set has its own administrator password; the formal sets' fallback
        // does not open it.
        login.DBLookupComboboxEh_LoginName->setEditText(QStringLiteral("admin"));
        login.Edit_Password->setText(QStringLiteral("804"));
        login.btnLoginClick();
        // Still 0, so the refused password left the dialog open and the second attempt can be made
        // in the same login.
        EXPECT_EQ(login.result(), 0);
        login.Edit_Password->setText(QString::fromLatin1(DefaultDemoAdminPassword));
        login.btnLoginClick();
        return login.result();
    });
    // Belongs to the first password above. It is scripted before run(), because the message
    // appears while the login dialog is still being answered.
    responder.expectMessage("[登录密码]不正确,请重新填写!", Answer::Ok);
    ProgramStart::Options o;
    o.demonstrationSet = true;
    BackOfficeStart start(o);
    ASSERT_EQ(start.run(), Outcome::LoggedIn);
    EXPECT_EQ(core::Session().AccountSetName, QString::fromUtf8(DemoAccountSetName));
    // For this engine the database name in the session is the path of the file, the same one the
    // creation test looks for.
    EXPECT_EQ(core::Session().DatabaseName, accountSetFile(QStringLiteral("demo")));
    // Scripted only now, after the start, since the question comes with the closing of the window.
    // The answer No avoids the backup dialog.
    responder.expectMessage("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?", Answer::No);
    EXPECT_TRUE(start.mainWindow()->close());
}

TEST_P(DemonstrationSetTest, FirstStartSeedsAndLoadsTheDemonstrationRows)
{
    QDir resources(lumora::testing::shareDataFolder());
    // The start expects the folder above ShareDATA, which also holds DemoDATA.
    resources.cdUp();
    {
        ScriptedResponder responder;
        // Refusing the login is enough: the files and rows checked below must come from steps that
        // do not need an operator.
        responder.expectDialog("FormLogin", [](QDialog &) { return int(QDialog::Rejected); });
        ProgramStart::Options o = options(QStringLiteral("后台"));
        o.resourcesDir = resources.path();
        o.demonstrationSet = true;
        ProgramStart start(o);
        EXPECT_EQ(start.run(), Outcome::LoginEnded);
    }
    const QString seeded = programFolder() + QStringLiteral("/DemoDATA");
    const QStringList files = QDir(resources.filePath(QStringLiteral("DemoDATA")))
                                  .entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    // With an empty list the comparison and the loop below would both pass without checking
    // anything.
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(QDir(seeded).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name), files);

    db::ConnectionParams p;
    p.engine = db::Engine::SQLite;
    p.file = accountSetFile(QStringLiteral("demo"));
    auto demo = db::Connection::open(p);
    for (const QString &file : files) {
        const QString table = QFileInfo(file).completeBaseName();
        // A table may have initial rows, demonstration rows or both. A missing ShareDATA file
        // counts as zero rows.
        const int shared = QFileInfo::exists(programFolder() + QStringLiteral("/ShareDATA/") + file)
                               ? int(files::readRowFile(programFolder() + QStringLiteral("/ShareDATA/") + file).size())
                               : 0;
        // The demonstration rows are added to the initial ones and do not replace them. With 3
        // shared and 5 demonstration rows the table must hold 8.
        EXPECT_EQ(demo->scalar(QStringLiteral("select count(*) from %1").arg(db::Dialect::quote(table))).toInt(),
                  shared + files::readRowFile(seeded + QLatin1Char('/') + file).size())
            << table.toStdString();
    }
}

// Initials typed into the rows are the ones the windows would give the names.
TEST(DemonstrationRows, InitialsMatchTheNames)
{
    // Works on the shipped files alone, so it needs neither a database nor the engine parameter.
    QDir folder(lumora::testing::shareDataFolder());
    folder.cdUp();
    folder.cd(QStringLiteral("DemoDATA"));
    // File and column are paired because the initials are stored under a different column name in
    // each table.
    const std::pair<const char *, const char *> columns[] = {{"BM_WLDW.jsonl", "JP"}, {"BM_YG.jsonl", "DLMC"}};
    for (const auto &[file, column] : columns) {
        const QList<QVariantMap> rows = files::readRowFile(folder.filePath(QString::fromLatin1(file)));
        // Stops when a file yields no rows, since the loop would then have nothing to compare and
        // pass.
        ASSERT_FALSE(rows.isEmpty()) << file;
        // The names go through the same function the program uses. Only the first ten letters are
        // compared, so a name giving twelve initials is stored with ten.
        for (const QVariantMap &row : rows)
            EXPECT_EQ(row.value(QString::fromLatin1(column)).toString(),
                      core::GetPinyinInitials(row.value(QStringLiteral("MC")).toString()).left(10))
                << file << " " << row.value(QStringLiteral("BM")).toString().toStdString();
    }
}

// The derived fixtures need instantiating on their own, as they do not inherit it from
// StartupTest. The demonstration tests are created for the other engines too and skip themselves
// in SetUp.
LUMORA_INSTANTIATE_ENGINES(StartupTest);
LUMORA_INSTANTIATE_ENGINES(DemonstrationSetTest);
LUMORA_INSTANTIATE_ENGINES(StartupRemindersTest);

} // namespace
} // namespace lumora::shell
