#pragma once

#include "core/forms/form_commands.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace lumora::core {
class TFormDM;
}
namespace lumora::ini {
class IniFile;
}
namespace lumora::sys {
class SingleInstance;
}

// The life of both programs from process start to the login, and the back office's main window
// and closing steps.
namespace lumora::shell {

// BrandVariant and ProgramTitle from Default.ini [Public] SoftType and SoftName<n>. False for a
// SoftType outside 0..2: the program then ends without a message.
bool ReadProgramTitle(const ini::IniFile &defaultIni, int &brandVariant, QString &title);

// The shared start-up steps up to and including the login.
class ProgramStart
{
public:
    enum class Outcome {
        LoggedIn,        // an operator is logged in and the settings are loaded
        InvalidSoftType, // ended without a message
        AlreadyRunning,  // "程序已经运行!" was shown
        NoRegistry,      // the registry could not be built; the reason was shown
        LoginEnded,      // cancelled, three wrong passwords, or the set needs a newer program
    };

    struct Options
    {
        QString programPart;       // "后台" or "前台": the single-instance guard's suffix
        bool counter = false;      // the login in its point-of-sale form
        QString resourcesDir;      // seeded into the program folder first; empty: no seeding
        bool demonstrationSet = false; // create the demonstration account set on first run
        core::FormCommands commands;   // the subsystems' windows the program offers
    };

    explicit ProgramStart(Options options);
    // Releases the data module (FormDM becomes nullptr) and the guard.
    ~ProgramStart();
    ProgramStart(const ProgramStart &) = delete;
    ProgramStart &operator=(const ProgramStart &) = delete;

    Outcome run();

    core::TFormDM *dataModule() const { return m_dm.get(); }

private:
    Options m_options;
    std::unique_ptr<sys::SingleInstance> m_guard;
    std::unique_ptr<core::TFormDM> m_dm;
};

// The demonstration account set: a registry row "演示账套" whose SQLite file is DATA/demo.db,
// built through CreateCatalogTables and LoadSampleRows (the program folder's ShareDATA, then its
// DemoDATA) on first use and reused afterwards.
// False with the reason in *error when it cannot be built (a half-built file is removed).
inline constexpr const char DemoAccountSetName[] = "演示账套";
// The demonstration set's administrator ("admin") password, set when the set is built:
// Default.ini [Public] DemoAdminPassword, "demo" when missing or empty.
inline constexpr const char DefaultDemoAdminPassword[] = "demo";
QString DemoAdminPassword();
bool EnsureDemonstrationAccountSet(QString *error = nullptr);

// The exit question of the back office's main window. `backupCommand` is the backup dialog;
// while it is not built (empty) the question is the plain "您确认要退出系统吗?". With a backup
// command: no question when its menu item is disabled, the backup question when the database is
// on this computer, otherwise the plain one. True lets the window close.
bool BackOfficeCloseQuery(QWidget *window, bool backupItemEnabled, const std::function<void()> &backupCommand);

// The closing steps after the question allowed it: "退出[后台]" in the operation log, the
// updater file and its settings, CloseConnections, and the updater started when the upgrade
// request is 88.
inline constexpr int UpgradeRequested = 88;
void BackOfficeClose(int upgradeRequest);

// The updater file AutoUpdate.exe in the program folder, written from the program's resource when
// missing or made before 2005-09-01 (a failure is ignored), and the updater settings of
// Default.ini; `withFileName3` adds the back office's FileName3 keys.
void WriteUpdaterFileAndSettings(bool withFileName3);

// The commands the start-up reminders call. An empty command is one whose window is not built
// yet: its prompt is not asked. The two dialog makers return nullptr when their menu item is
// disabled (the reminders) or they make nothing.
struct StartupReminderCommands
{
    std::function<std::unique_ptr<QDialog>()> operationGuide; // Help_OperationGuideClick, no sender
    std::function<std::unique_ptr<QDialog>()> reminders;      // FZ_RemindClick, no sender
    std::function<void()> maintenancePlan;   // GSP_YHJHClick
    std::function<void()> maintenanceRecord; // GSP_YHJLClick
    std::function<void()> inspectionPlan;    // GSP_JCJHClick
    std::function<void()> inspectionRecord;  // GSP_JCJLClick
};

// The prompts shown once, shortly after the main window is shown: the operation guide, the
// reminders window and the GSP questions of Default.ini [GSP] for the business date. A failing
// count of the drugs due for maintenance shows the database error and skips the prompts after it.
void StartupReminders(QWidget *window, const StartupReminderCommands &commands);
// Stock rows of the operator's department whose last maintenance lies `days` or more back,
// among the department's key maintenance varieties or among the others.
int DrugsDueForMaintenance(int days, bool keyDrugs);

class TFormMain;

// The back office's start-up: the shared steps with "后台", the insurance module, then the main
// window created (caption, status bar and menu rights), its navigator opened, the window shown
// and the start-up reminders run once 100 ms later. Closing the main window asks the exit
// question and runs the closing steps.
class BackOfficeStart
{
public:
    explicit BackOfficeStart(ProgramStart::Options options);
    ~BackOfficeStart();

    ProgramStart::Outcome run();
    TFormMain *mainWindow() const;

private:
    core::FormCommands m_commands;
    ProgramStart m_start;
    std::unique_ptr<TFormMain> m_main;
    std::unique_ptr<QObject> m_closeGuard;
};

} // namespace lumora::shell
