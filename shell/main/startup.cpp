/*
 * Takes the back office from process start to its main window and out again, and holds the
 * start-up steps shared with the counter program. ProgramStart::run goes from the settings files
 * through the single-instance guard, the data module and the account-set registry to the login;
 * BackOfficeStart::run builds the window after a successful login and leaves the reminders to a
 * timer. A close event goes through MainWindowCloseGuard, which asks BackOfficeCloseQuery, closes
 * the child windows and then calls BackOfficeClose. Settings and connections are reached through
 * the global FormDM, which ProgramStart::run sets and its destructor clears.
 */
#include "shell/main/startup.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/session/gsp_reminders.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/figures/numbering.h"
#include "core/printing/print_format.h"
#include "core/session/session.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/host_info.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "platform/sys/single_instance.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/account_sets/account_set_setup.h"
#include "shell/main/commands.h"
#include "shell/account_sets/database_upgrade.h"
#include "shell/tools/help_windows.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/navigator.h"
#include "shell/main/program_style.h"
#include "shell/account_sets/registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QSqlQuery>

namespace lumora::shell {

using namespace lumora::core;

namespace {

const char kPublic[] = "Public";

// A database on this computer is offered the backup at exit. The server's own machine name is
// not portable; the connection's host names this computer or it does not.
bool databaseOnThisComputer()
{
    // Kind 0 counts as local without a look at the connection. The other kinds need an open main
    // connection whose host can be compared; without one the answer is no, and the exit asks its
    // plain question.
    if (Session().DatabaseKind == 0)
        return true;
    if (!FormDM || !FormDM->MainConnected())
        return false;
    return sys::isThisComputer(FormDM->MainConnection->params().host);
}

} // namespace

// SoftType picks both the brand and the key of the name: 0 gives brands[0] followed by the text of
// SoftName0, or by "医药管理系统" when that key is missing. A missing SoftType counts as 2. The outputs
// stay untouched when the result is false.
bool ReadProgramTitle(const ini::IniFile &defaultIni, int &brandVariant, QString &title)
{
    static const char *const brands[] = {"Veltar", "Mirand", "Quanlo"};
    static const char *const defaultNames[] = {"医药管理系统", "药店管理系统", "医药管理系统"};
    const int variant = defaultIni.ReadInteger(QLatin1String(kPublic), QStringLiteral("SoftType"), 2);
    // The value indexes both three-entry arrays, so it is checked before either is used.
    if (variant < 0 || variant > 2)
        return false;
    brandVariant = variant;
    title = QLatin1String(brands[variant])
            + defaultIni.ReadString(QLatin1String(kPublic), QStringLiteral("SoftName%1").arg(variant),
                                    QString::fromUtf8(defaultNames[variant]));
    return true;
}

ProgramStart::ProgramStart(Options options) : m_options(std::move(options)) {}

ProgramStart::~ProgramStart()
{
    // The global is cleared only if it still points to this object's module. The module goes
    // before the guard, so another copy is refused until the module is gone.
    if (FormDM == m_dm.get())
        FormDM = nullptr;
    m_dm.reset();
    m_guard.reset();
}

ProgramStart::Outcome ProgramStart::run()
{
    // Dates everywhere are written and parsed with explicit formats ("yyyy-MM-dd",
    // "yyyy-MM-dd hh:mm:ss"), so there is no program-wide format to set here.
    if (!m_options.resourcesDir.isEmpty()) {
        // A folder that cannot be seeded still starts: the registry is built from the schema.
        QString error;
        sys::seedProgramFolder(m_options.resourcesDir, &error);
        TFormNavigator::SetInstalledPages(QDir(m_options.resourcesDir).filePath(QStringLiteral("Navigator")));
        // An upgrade from the login's account-set manager refreshes the pages too.
        DatabaseUpgrade::setNavigatorRefresh([] { TFormNavigator::RefreshPages(); });
    }
    ui::InstallQtTranslations();
    InstallProgramStyle();
    ui::SetProgramIcon(sys::programPath(m_options.counter ? QStringLiteral("images/celdor.png")
                                                          : QStringLiteral("images/lumora.png")));
    // The settings are read before the data module exists, because the title, and with it the
    // guard's name, comes from them. Both files move into the module once the guard is held.
    auto defaultIni = std::make_unique<ini::IniFile>(sys::programPath(QStringLiteral("Default.ini")));
    auto printFormatIni = std::make_unique<ini::IniFile>(sys::programPath(QStringLiteral("PrintFormat.ini")));

    int brand = 0;
    QString title;
    if (!ReadProgramTitle(*defaultIni, brand, title))
        return Outcome::InvalidSoftType;
    Session().BrandVariant = brand;
    Session().ProgramTitle = title;

    // The name joins title and program part, ending in "-后台" for the back office, so the two
    // programs can run side by side while a second copy of either is turned away. The guard is
    // taken before the registry or the demonstration set is touched.
    m_guard = std::make_unique<sys::SingleInstance>(title + QLatin1Char('-') + m_options.programPart);
    if (!m_guard->acquire()) {
        ShowMsgBox(nullptr, QStringLiteral("程序已经运行!"), QStringLiteral("提示"), MB_OK);
        return Outcome::AlreadyRunning;
    }

    m_dm = std::make_unique<TFormDM>();
    // The global and its settings files have to be in place before the steps below:
    // EnsureDemonstrationAccountSet and DemoAdminPassword read Default.ini through FormDM.
    FormDM = m_dm.get();
    m_dm->DefaultIni = std::move(defaultIni);
    m_dm->PrintFormatIni = std::move(printFormatIni);
    ActivateSkin();

    if (!QFileInfo::exists(registryFile())) {
        try {
            // Opened only to create the missing file, and the result is discarded. A failure ends
            // the start here with its reason instead of surfacing later in the login.
            openRegistry();
        } catch (const std::exception &e) {
            ShowMsgBoxWithReason(nullptr, QStringLiteral("建立账套注册文件失败！"), QString::fromUtf8(e.what()),
                                 QStringLiteral("提示"), MB_OK | MB_ICONERROR);
            return Outcome::NoRegistry;
        }
    }
    if (m_options.demonstrationSet) {
        QString error;
        // A failure is only a warning; the login follows either way.
        if (!EnsureDemonstrationAccountSet(&error))
            ShowMsgBoxWithReason(nullptr, QStringLiteral("建立演示账套失败！"), error, QStringLiteral("提示"),
                                 MB_OK | MB_ICONWARNING);
    }

    // Both programs manage their account sets from the login's "账套[&A]".
    TFormLogin::SetAccountSetManager([](QWidget *owner) {
        TFormZT_Setup setup(owner);
        ui::runModal(setup);
    });
    std::unique_ptr<TFormLogin> login(m_options.counter ? TFormLogin::CreateForCounter() : new TFormLogin());
    // The login window is destroyed before run() returns, so it is gone when the caller builds its
    // main window. Any result other than Accepted gives LoginEnded.
    const int result = ui::runModal(*login);
    login.reset();
    return result == QDialog::Accepted ? Outcome::LoggedIn : Outcome::LoginEnded;
}

QString DemoAdminPassword()
{
    const QString fallback = QString::fromLatin1(DefaultDemoAdminPassword);
    if (!FormDM || !FormDM->DefaultIni)
        return fallback;
    // The fallback given to ReadString serves a missing key; a key that is present but blank comes
    // back empty and is caught by the test after it.
    const QString configured =
        FormDM->DefaultIni->ReadString(QLatin1String(kPublic), QStringLiteral("DemoAdminPassword"), fallback);
    return configured.isEmpty() ? fallback : configured;
}

// Builds the set in a temporary file, fills it, renames it and only then writes the registry row.
// An already registered name, or the made flag in Default.ini, ends it early with true, so true
// means that nothing failed, not that the set exists.
bool EnsureDemonstrationAccountSet(QString *error)
{
    // Stores the reason, if the caller wants one, and returns false, so that a failing path is a
    // single return statement.
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString name = QString::fromUtf8(DemoAccountSetName);
    const QString file = accountSetFile(QStringLiteral("demo"));
    try {
        auto registry = openRegistry();
        if (registry->scalar(QStringLiteral("select count(*) from GG_ZT where MC=?"), {name}).toInt() > 0)
            return true;
        // Only the first run makes it: a set the user removed later stays removed.
        if (FormDM && FormDM->DefaultIni
            && FormDM->DefaultIni->ReadBool(QLatin1String(kPublic), QStringLiteral("DemoAccountSetMade"), false))
            return true;

        // An existing file is registered as it is, never rebuilt over.
        if (!QFileInfo::exists(file)) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            // The final name appears only through the rename, so an interrupted build is not taken
            // for a finished file. Its leftover is deleted at the next attempt.
            const QString partial = file + QStringLiteral(".part");
            QFile::remove(partial);
            QString failure;
            bool built = false;
            {
                // The inner block ends this connection before the filler opens the same file and
                // before the rename.
                db::ConnectionParams p;
                p.engine = db::Engine::SQLite;
                p.file = partial;
                p.createIfMissing = true;
                auto target = db::Connection::open(p);
                // Answers any question from the two builders with no and keeps its text, which
                // becomes the reason reported at the end.
                auto stop = [&failure](const QString &question) {
                    failure = question;
                    return false;
                };
                try {
                    // The order is fixed by the &&: the sample rows need the tables and are not
                    // tried when creating these fails.
                    built = CreateCatalogTables(*registry, *target, 0, stop)
                            && LoadSampleRows(*registry, *target, true, sys::programPath(QStringLiteral("ShareDATA")),
                                              stop, sys::programPath(QStringLiteral("DemoDATA")));
                    // The demonstration set opens with the login the README gives; formal sets
                    // keep an empty administrator password (the fallback applies to them).
                    if (built) {
                        // An update changes only rows that already exist, so it has to follow the
                        // building and loading above. The password is stored as its hash.
                        target->execute(QStringLiteral("update GG_XTBL set AdminPassword=?"),
                                        {sys::hashPassword(DemoAdminPassword())});
                        StoreShippedPrintFormats(*target);
                    }
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                }
            }
            // The stock comes from documents, which run on the main connection.
            if (built && demonstrationFiller() && FormDM) {
                // This takes over the program's main connection and closes it afterwards, so the
                // function belongs before the login, where ProgramStart::run calls it. Called
                // later, it would end the operator's connection.
                try {
                    db::ConnectionParams p;
                    p.engine = db::Engine::SQLite;
                    p.file = partial;
                    FormDM->OpenMainConnection(p);
                    demonstrationFiller()(*FormDM->MainConnection);
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                    built = false;
                }
                // Closed after success and failure alike, because the file must be free before it
                // is renamed or removed.
                FormDM->CloseMainConnection();
            }
            // When only the rename fails there is no recorded reason, so the message names the
            // file; a build that stopped passes on its own text.
            if (!built || !QFile::rename(partial, file)) {
                QFile::remove(partial);
                return fail(failure.isEmpty() ? QStringLiteral("无法建立文件%1").arg(file) : failure);
            }
        }

        // The number is read and the row inserted in one transaction. An empty registry gives XH
        // 0+1 = 1 and makes this set the default; with a highest XH of 3 the set gets 4 and
        // isDefault is 0.
        db::Transaction tx(*registry);
        const int xh = registry->scalar(QStringLiteral("select coalesce(max(XH),0)+1 from GG_ZT")).toInt();
        const int isDefault = xh == 1 ? 1 : 0;
        registry->execute(QStringLiteral("insert into GG_ZT (XH,MC,RQ,DBType,TimeOut,LineNo,\"Default\",ZTType,"
                                         "Detail,DBName1) values (?,?,?,?,?,?,?,?,?,?)"),
                          {xh, name, QDateTime::currentDateTime(), 0, 15, 1, isDefault, 0,
                           QStringLiteral("演示数据"), QStringLiteral("demo")});
        tx.commit();
        // The flag is written only after the commit. If the insert fails, the next start tries
        // again and registers the file that is already built.
        if (FormDM && FormDM->DefaultIni)
            FormDM->DefaultIni->WriteBool(QLatin1String(kPublic), QStringLiteral("DemoAccountSetMade"), true);
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool BackOfficeCloseQuery(QWidget *window, bool backupItemEnabled, const std::function<void()> &backupCommand)
{
    if (backupCommand) {
        if (!backupItemEnabled)
            return true;
        if (databaseOnThisComputer()) {
            // No is the preselected button. After a yes the window closes whatever became of the
            // backup, since the command returns no result; only Cancel keeps the program open.
            const int answer = ShowMsgBox(window,
                                          QStringLiteral("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?"),
                                          QStringLiteral("提示"), MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
            if (answer == IDCANCEL)
                return false;
            if (answer == IDYES)
                backupCommand();
            return true;
        }
    }
    return ShowMsgBox(window, QStringLiteral("您确认要退出系统吗?"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION)
           == IDYES;
}

void WriteUpdaterFileAndSettings(bool withFileName3)
{
    const QString updater = sys::programPath(QStringLiteral("AutoUpdate.exe"));
    const QDateTime oldest(QDate(2005, 9, 1), QTime(0, 0));
    if (!QFileInfo::exists(updater) || GetFileTimeOf(updater, 0) < oldest)
        SaveResourceToFile(QStringLiteral("MyRes"), QStringLiteral("AutoUpdate"), updater);

    if (!FormDM || !FormDM->DefaultIni)
        return;
    ini::IniFile &ini = *FormDM->DefaultIni;
    QString url;
    ServiceSiteUrl(QStringLiteral("dl"), url);
    // Both sections get the same URL, and Update1 takes its Path from Update2, empty if that key
    // is missing. A failing write ends the block and skips the writes after it.
    try {
        ini.WriteString(QStringLiteral("Update1"), QStringLiteral("URL"), url);
        ini.WriteString(QStringLiteral("Update1"), QStringLiteral("Path"),
                        ini.ReadString(QStringLiteral("Update2"), QStringLiteral("Path"), QString()));
        if (withFileName3)
            ini.WriteString(QStringLiteral("Update1"), QStringLiteral("FileName3"), QStringLiteral("Resources.dll"));
        ini.WriteString(QStringLiteral("Update2"), QStringLiteral("URL"), url);
        if (withFileName3)
            ini.WriteString(QStringLiteral("Update2"), QStringLiteral("FileName3"), QStringLiteral("Resources.dll"));
    } catch (const std::exception &) {
        // A settings file that cannot be written does not hold up the close.
    }
}

// The order matters: the log entry is written first, the settings while FormDM still has its file,
// and the updater starts last, once the connections are closed. Any request other than
// UpgradeRequested simply ends after CloseConnections.
void BackOfficeClose(int upgradeRequest)
{
    WriteSystemLog(QStringLiteral("退出[后台]"));
    WriteUpdaterFileAndSettings(true);
    // Read before the settings file is released with the connections.
    const QString updater = UpdaterProgramPath();
    CloseConnections();
    if (upgradeRequest == UpgradeRequested) {
        // A missing updater fails silently; the program ends anyway.
        QString error;
        sys::launchDetached(updater, {}, sys::programFolder(), &error);
    }
}

namespace {

// No is the preselected button, so a stray Enter does not open a window.
bool askToday(QWidget *window, const QString &question)
{
    return ShowMsgBox(window, question, QStringLiteral("提示："), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

} // namespace

// Stock rows are counted, so a drug held in two rows counts twice, and rows with no quantity left
// are passed over. With days = 30 a row last maintained 30 days ago counts and one of 29 days does
// not. When keyDrugs is false, "not" goes before the exists test, which selects the drugs missing
// from the department's list in GSP_ZDYHPZ.
int DrugsDueForMaintenance(int days, bool keyDrugs)
{
    db::Connection &c = MainDb();
    const QString sql =
        QStringLiteral("select count(1) from BM_YP Y,KC_KCDTB K where Y.BM=K.YPBM and K.BMBM=? and K.KCSL>0 "
                       "and %1>=? and %2 exists(select 1 from GSP_ZDYHPZ where BMBM=? and YPBM=Y.BM)")
            .arg(c.dialect().dayDiff(QStringLiteral("K.YHRQ"), c.dialect().now()),
                 keyDrugs ? QString() : QStringLiteral("not"));
    const QString dept = Session().OperatorDept;
    // The department is bound twice, once for the stock row and once for the list in the subquery;
    // the values follow the order of the question marks.
    return c.scalar(sql, {dept, days, dept}).toInt();
}

void StartupReminders(QWidget *window, const StartupReminderCommands &commands)
{
    if (!FormDM || !FormDM->DefaultIni)
        return;
    const ini::IniFile &ini = *FormDM->DefaultIni;
    // Both makers are called before either dialog is run. A maker may return null, and then there
    // is nothing to run.
    std::unique_ptr<QDialog> guide, reminders;
    if (!OperationGuideSwitchedOff() && commands.operationGuide)
        guide = commands.operationGuide();
    if (ini.ReadBool(QStringLiteral("Remind"), QStringLiteral("Show"), true) && commands.reminders)
        reminders = commands.reminders();
    if (guide)
        ui::runModal(*guide);
    guide.reset();
    if (reminders)
        ui::runModal(*reminders);
    reminders.reset();

    const QString gsp = QLatin1String(gsp_reminders::kSection);
    const int today = Session().CurrentRQ.day();
    // The days default as the options dialog shows them.
    auto dueToday = [&](const gsp_reminders::MonthlyReminder &r) {
        return ini.ReadBool(gsp, QLatin1String(r.flag), false)
               && ini.ReadInteger(gsp, QLatin1String(r.dayKey), QByteArray(r.defaultDay).toInt()) == today;
    };
    // The tests run from left to right: the question is asked only for a command that exists and
    // is due today, and the command runs only after a yes. The other monthly prompts follow the
    // same pattern.
    if (commands.maintenancePlan && dueToday(gsp_reminders::kRepairPlan)
        && askToday(window, QStringLiteral("今天该制作养护计划了，您打算现在开始制作吗?")))
        commands.maintenancePlan();
    if (commands.maintenanceRecord && dueToday(gsp_reminders::kRepair)
        && askToday(window, QStringLiteral("今天该做药品养护了，您打算现在开始养护吗?")))
        commands.maintenanceRecord();
    if (commands.maintenanceRecord) {
        int due = 0;
        try {
            // This check goes by the time since the last maintenance, not by a day of the month.
            // The common flag wins when both are on and looks for 30 days among drugs outside the
            // key list; otherwise the important flag looks for 15 days among those on it. With
            // neither on, due stays 0 and nothing is asked.
            if (ini.ReadBool(gsp, QLatin1String(gsp_reminders::kRepairCommon), false))
                due = DrugsDueForMaintenance(30, false);
            else if (ini.ReadBool(gsp, QLatin1String(gsp_reminders::kRepairImportant), false))
                due = DrugsDueForMaintenance(15, true);
        } catch (const db::DbError &e) {
            ShowMsgBox(window, e.driverText(), Session().ProgramTitle, MB_OK | MB_ICONERROR);
            return;
        }
        if (due > 0 && askToday(window, QStringLiteral("今天有需要做养护的常规药品，您打算现在开始养护吗?")))
            commands.maintenanceRecord();
    }
    if (commands.inspectionPlan && dueToday(gsp_reminders::kCheckPlan)
        && askToday(window, QStringLiteral("今天该制作陈列药品检查计划了，您打算现在开始制作吗?")))
        commands.inspectionPlan();
    if (commands.inspectionRecord && dueToday(gsp_reminders::kCheck)
        && askToday(window, QStringLiteral("今天该做陈列药品检查了，您打算现在开始检查吗?")))
        commands.inspectionRecord();
}

namespace {

const char kBackupItem[] = "XT_Backup";

// Runs the exit question and the closing steps for the main window's close, whatever asked for
// it (the frame, the exit command, the upgrade command).
class MainWindowCloseGuard : public QObject
{
public:
    // The event filter sees a close before the window's own handler does. The window is not owned
    // here.
    explicit MainWindowCloseGuard(TFormMain *main) : m_main(main) { main->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once a close has been accepted, later close events pass straight through, so the
        // question and the closing steps are not repeated.
        if (watched != m_main || event->type() != QEvent::Close || m_closed)
            return false;
        // The function stays empty while the command is not available, and BackOfficeCloseQuery
        // then falls back to the plain question.
        const bool backupBuilt = CommandRegistry::instance().isAvailable(QLatin1String(kBackupItem));
        std::function<void()> backup;
        if (backupBuilt)
            backup = [this] { m_main->RunCommand(QLatin1String(kBackupItem)); };
        if (!BackOfficeCloseQuery(m_main, m_main->ItemEnabled(QLatin1String(kBackupItem)), backup)) {
            // Both steps are needed: ignore() tells Qt that the close was refused, and returning
            // true keeps the event from the window.
            event->ignore();
            return true;
        }
        // Every window closes while the connections and the settings files are still there; one
        // that keeps unsaved work open stops the exit.
        if (!m_main->CloseChildren()) {
            event->ignore();
            return true;
        }
        // Set before the closing steps, so that a close event arriving while they run does not
        // start them again. The false returned at the end hands the event on to the window, which
        // then closes.
        m_closed = true;
        BackOfficeClose(m_main->UpgradeRequested() ? UpgradeRequested : 0);
        return false;
    }

private:
    TFormMain *m_main;
    bool m_closed = false;
};

// The reminders' commands as far as their windows are built.
StartupReminderCommands reminderCommands(TFormMain *main)
{
    const CommandRegistry &registry = CommandRegistry::instance();
    // An item whose command is not available gives an empty function, and StartupReminders leaves
    // its prompt out. The returned function keeps the item pointer, not a copy of the text, so the
    // names passed in must be string literals.
    auto list = [main, &registry](const char *item) -> std::function<void()> {
        if (!registry.isAvailable(QLatin1String(item)))
            return {};
        return [main, item] { main->RunCommand(QLatin1String(item)); };
    };
    // The guide and the reminders open and run as their commands do; nothing is left to show.
    auto dialog = [main, &registry](const char *item) -> std::function<std::unique_ptr<QDialog>()> {
        if (!registry.isAvailable(QLatin1String(item)))
            return {};
        return [main, item] {
            main->RunCommand(QLatin1String(item));
            return std::unique_ptr<QDialog>();
        };
    };
    StartupReminderCommands c;
    c.operationGuide = dialog("Help_OperationGuide");
    c.reminders = dialog("FZ_Remind");
    c.maintenancePlan = list("GSP_YHJH");
    c.maintenanceRecord = list("GSP_YHJL");
    c.inspectionPlan = list("GSP_JCJH");
    c.inspectionRecord = list("GSP_JCJL");
    return c;
}

} // namespace

// The commands are copied before the lambda moves the options away. This relies on m_commands
// being declared before m_start, since members are initialised in declaration order. The program
// part and the login form are set here whatever the caller chose.
BackOfficeStart::BackOfficeStart(ProgramStart::Options options)
    : m_commands(options.commands), m_start([&options] {
          options.programPart = QStringLiteral("后台");
          options.counter = false;
          return std::move(options);
      }())
{
}

BackOfficeStart::~BackOfficeStart()
{
    // The guard goes first because it holds a plain pointer to the window. m_start is destroyed
    // after this body, so the data module outlives the main window.
    m_closeGuard.reset();
    m_main.reset();
}

TFormMain *BackOfficeStart::mainWindow() const
{
    // Null until run() has got past the login; this object keeps ownership.
    return m_main.get();
}

ProgramStart::Outcome BackOfficeStart::run()
{
    const ProgramStart::Outcome outcome = m_start.run();
    if (outcome != ProgramStart::Outcome::LoggedIn)
        return outcome;
    CreateInsuranceModule();
    // Commands are registered before the window is made; the close guard and the reminders later
    // ask the registry which of them are available.
    RegisterShellCommands();
    RegisterCommands(m_commands);
    m_main = std::make_unique<TFormMain>();
    m_main->RefreshFrameInfo();
    m_main->ApplyMenuRights();
    // Installed before the window is first shown, so the operator cannot close it without the exit
    // question.
    m_closeGuard = std::make_unique<MainWindowCloseGuard>(m_main.get());
    m_main->OpenNavigator();
    QApplication::processEvents();
    m_main->showMaximized();
    QPointer<TFormMain> main = m_main.get();
    // The timer fires from the event loop, after run() has returned. With the window as its
    // context it is dropped if the window is destroyed first, and the QPointer checks the same
    // again.
    QTimer::singleShot(100, m_main.get(), [main] {
        if (main)
            StartupReminders(main, reminderCommands(main));
    });
    return outcome;
}

} // namespace lumora::shell
