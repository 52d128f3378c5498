/*
 * Lets the user back up the logged-in account set, restore it from a file, and delete old backups
 * or databases kept from earlier restores. The two dialogs check the input and leave the work
 * itself to BackupAccountSet, DeleteBackups, RestoreAccountSet and DropKeptDatabase. The backup
 * dialog shares a cancel flag with the running backup and keeps its choices in the settings file.
 * The restore dialog shows the log table through one dataset, which is closed for the restore and
 * opened again afterwards. Deleting and restoring ask for confirmation first and then go through
 * guardPasses. RunRestoreCommand opens the restore dialog only when no other window is open, and
 * reloads the settings once it closes.
 */
#include "shell/admin/backup_dialogs.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/texts.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/admin/backup.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/navigator.h"
#include "shell/admin/restore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace lumora::shell {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kBackupSection = QStringLiteral("Backup");

// Null when there is no data module or it has no settings file, so callers test the result. The
// file stays owned by FormDM.
ini::IniFile *defaultIni()
{
    return FormDM && FormDM->DefaultIni ? FormDM->DefaultIni.get() : nullptr;
}

void warn(QWidget *window, const QString &text)
{
    ShowMsgBox(window, text, kCaption, MB_OK | MB_ICONWARNING);
}

// Enter moves to the next control in every field of the dialog; buttons keep it.
bool enterMovesOn(QDialog *dialog, QObject *watched, QEvent *event)
{
    // The type test has to come first: the cast to QKeyEvent below holds for key presses only.
    if (event->type() != QEvent::KeyPress || qobject_cast<QPushButton *>(watched))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && EnterToNextControl(dialog, *key, 0);
}

// Reaches the children that exist at the time of the call, at any depth, so the constructors call
// it after building their controls. A widget added later would not get the Enter handling.
void watchKeys(QDialog *dialog)
{
    for (QWidget *w : dialog->findChildren<QWidget *>())
        w->installEventFilter(dialog);
}

// "/data/bak" becomes "/data/bak/" and "/data/bak/" stays as it is. An empty folder would become
// "/", the root, so BackupFolder puts the default folder in its place beforehand.
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QLineEdit *lineEdit(QWidget *owner, const char *name)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// In a dialog a push button is auto-default unless told otherwise, and Enter in a field could then
// press it. Switching that off leaves Enter free to move between the fields.
QPushButton *button(QWidget *owner, const QString &caption, const char *name)
{
    auto *b = new QPushButton(caption, owner);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---- the backup dialog ------------------------------------------------------------------------

TFormZT_Backup::TFormZT_Backup(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_Backup"));
    setWindowTitle(QStringLiteral("数据备份"));
    const QString defaultFolder = DefaultBackupFolder();
    // Creates the default folder up front, so that the folder check in btnBackupClick does not
    // turn down a first backup. If it cannot be created, that check reports it.
    QDir().mkpath(defaultFolder);

    auto *layout = new QVBoxLayout(this);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("备件文件名称："), this));
    Edit_FileName = lineEdit(this, "Edit_FileName");
    Edit_FileName->setMaxLength(255);
    nameRow->addWidget(Edit_FileName, 1);
    layout->addLayout(nameRow);

    auto *mode = new QGroupBox(QStringLiteral("备份方式"), this);
    auto *modeLayout = new QVBoxLayout(mode);
    RadioButton_Local = new QRadioButton(QStringLiteral("本地备份。当数据库在本地时使用，适用于SQLServer、Access数据库。"), mode);
    RadioButton_Local->setObjectName(QStringLiteral("RadioButton_Local"));
    modeLayout->addWidget(RadioButton_Local);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("备份文件存放位置："), mode));
    Edit_Path = lineEdit(mode, "Edit_Path");
    pathRow->addWidget(Edit_Path, 1);
    btnPath = button(mode, QString(), "btnPath");
    btnPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    pathRow->addWidget(btnPath);
    modeLayout->addLayout(pathRow);
    modeLayout->addWidget(new QLabel(QStringLiteral("    系统默认的备份文件存放位置是") + QLatin1Char(' ') + defaultFolder, mode));

    RadioButton_Remote = new QRadioButton(QStringLiteral("异地备份。当数据库不在本地时使用，仅适用于SQLServer数据库。"), mode);
    RadioButton_Remote->setObjectName(QStringLiteral("RadioButton_Remote"));
    modeLayout->addWidget(RadioButton_Remote);
    auto *remote = new QFormLayout;
    Edit_Server = lineEdit(mode, "Edit_Server");
    Edit_Share = lineEdit(mode, "Edit_Share");
    remote->addRow(QStringLiteral("SQLServer服务器名称："), Edit_Server);
    remote->addRow(QStringLiteral("Backup 目录共享名称："), Edit_Share);
    modeLayout->addLayout(remote);
    m_remoteNote = new QLabel(QStringLiteral("数据库服务器上本程序的Backup目录须设为共享并允许完全控制，"
                                             "且已挂载到本机（也可直接填写挂载的目录）。"),
                              mode);
    m_remoteNote->setWordWrap(true);
    modeLayout->addWidget(m_remoteNote);
    CheckBox_Copy = new QCheckBox(QStringLiteral("同时将备份文件复制到本机") + QLatin1Char(' ') + defaultFolder, mode);
    CheckBox_Copy->setObjectName(QStringLiteral("CheckBox_Copy"));
    modeLayout->addWidget(CheckBox_Copy);
    layout->addWidget(mode);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnBackup = button(this, QStringLiteral("备份[&B]"), "btnBackup");
    btnCancel = button(this, QStringLiteral("取消[&C]"), "btnCancel");
    // Stays hidden until setRunning shows it, which happens for server sets only.
    btnCancel->hide();
    btnExit = button(this, QStringLiteral("退出[&E]"), "btnExit");
    buttons->addWidget(btnBackup);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnExit);
    layout->addLayout(buttons);

    connect(btnBackup, &QPushButton::clicked, this, [this] { btnBackupClick(); });
    // Only raises the flag. The running backup asks for it through ServerTools::cancelled and ends
    // itself, so the dialog stays busy until BackupAccountSet has returned.
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_cancelRequested = true; });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPath, &QPushButton::clicked, this, [this] { btnPathClick(); });
    // One connection covers both radio buttons: they share a parent and exclude each other, so
    // choosing either one toggles this one.
    connect(RadioButton_Local, &QRadioButton::toggled, this, [this] { ModeClick(); });

    // A file set has only the local mode.
    const bool server = Session().DatabaseKind != 0;
    const ini::IniFile *ini = defaultIni();
    auto read = [ini](const char *key, const QString &fallback = {}) {
        return ini ? ini->ReadString(kBackupSection, QLatin1String(key), fallback) : fallback;
    };
    // Local mode wins for a file set whatever was saved: a stored lx0 of false selects the remote
    // mode only when the set is on a server. Without a settings file or a saved value the mode is
    // local too.
    const bool local = !server || !ini || ini->ReadBool(kBackupSection, QStringLiteral("lx0"), true);
    RadioButton_Local->setChecked(local);
    RadioButton_Remote->setChecked(!local);
    RadioButton_Remote->setEnabled(server);
    m_remoteNote->setEnabled(server);
    CheckBox_Copy->setChecked(server && ini && ini->ReadBool(kBackupSection, QStringLiteral("lx1"), false));
    Edit_Server->setText(read("ServerName"));
    Edit_Share->setText(read("BackupName"));
    // An empty BackupPath stands for the default folder, which is how writeSettings stores it.
    const QString path = read("BackupPath");
    Edit_Path->setText(path.isEmpty() ? defaultFolder : path);
    // The name carries the server's time where it can be asked. If that query fails, this
    // computer's clock is used, so the dialog still opens with a usable name.
    try {
        Edit_FileName->setText(BackupFileName(Session().AccountSetName, GetServerDate()));
    } catch (const db::DbError &) {
        Edit_FileName->setText(BackupFileName(Session().AccountSetName, QDateTime::currentDateTime()));
    }
    // Needed although toggled is connected: in a saved remote mode the local button starts
    // unchecked and stays so, no signal comes, and the path fields would remain enabled.
    ModeClick();
    watchKeys(this);
    resize(560, 360);
}

TFormZT_Backup::~TFormZT_Backup() = default;

// Enables the fields of the chosen mode and disables the others. setRunning also calls it to bring
// back the right state after a backup, so a field that depends on the mode belongs here.
void TFormZT_Backup::ModeClick()
{
    const bool local = RadioButton_Local->isChecked();
    Edit_Path->setEnabled(local);
    btnPath->setEnabled(local);
    const bool server = Session().DatabaseKind != 0;
    Edit_Server->setEnabled(!local && server);
    Edit_Share->setEnabled(!local && server);
    CheckBox_Copy->setEnabled(!local && server);
}

// The folder the backup is written to, with a slash at its end. It is built from the text fields
// alone; btnBackupClick checks whether it exists.
QString TFormZT_Backup::BackupFolder() const
{
    if (RadioButton_Local->isChecked()) {
        const QString folder = Edit_Path->text().trimmed();
        return withSlash(folder.isEmpty() ? DefaultBackupFolder() : folder);
    }
    // The server's share as this desktop mounts it, unless the mounted folder is named itself.
    const QString share = Edit_Share->text().trimmed();
    // An absolute path in the share field is taken as the mounted folder itself, and the server
    // name then plays no part in the result.
    if (QDir::isAbsolutePath(share))
        return withSlash(share);
    // For user id 1000, server "SRV" and share "Backup" this gives
    // "/run/user/1000/gvfs/smb-share:server=srv,share=backup/". Server and share go in with one
    // arg call, so a "%3" typed in the server name is not replaced in turn.
    return QStringLiteral("/run/user/%1/gvfs/smb-share:server=%2,share=%3/")
        .arg(::getuid())
        .arg(Edit_Server->text().trimmed().toLower(), share.toLower());
}

void TFormZT_Backup::btnPathClick()
{
    const QString start = Edit_Path->text().trimmed().isEmpty() ? DefaultBackupFolder() : Edit_Path->text().trimmed();
    QFileDialog dialog(this, QStringLiteral("选择备份文件存放位置"), start);
    dialog.setObjectName(QStringLiteral("SelectDirectory"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (ui::runModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Edit_Path->setText(dialog.selectedFiles().first());
}

// Locks the dialog for the length of a backup and unlocks it afterwards. The cancel flag is
// cleared both times, so a late click on cancel cannot end the next backup. It must therefore run
// before the backup starts, not during it.
void TFormZT_Backup::setRunning(bool running)
{
    m_running = running;
    m_cancelRequested = false;
    // The remote button needs its own condition, or unlocking would enable it for a file set,
    // which has no remote mode.
    for (QWidget *w : {static_cast<QWidget *>(Edit_FileName), static_cast<QWidget *>(RadioButton_Local),
                       static_cast<QWidget *>(RadioButton_Remote), static_cast<QWidget *>(btnBackup),
                       static_cast<QWidget *>(btnExit)})
        w->setEnabled(!running && (w != RadioButton_Remote || Session().DatabaseKind != 0));
    if (running) {
        Edit_Path->setEnabled(false);
        btnPath->setEnabled(false);
        Edit_Server->setEnabled(false);
        Edit_Share->setEnabled(false);
        CheckBox_Copy->setEnabled(false);
    } else {
        // These fields depend on the mode, so they are not simply enabled again.
        ModeClick();
    }
    btnCancel->setVisible(running && Session().DatabaseKind != 0);
}

// True only when the backup was made. Input errors are reported before anything is locked or
// started, and the server and share fields are required in remote mode only.
bool TFormZT_Backup::btnBackupClick()
{
    const bool remote = RadioButton_Remote->isChecked();
    if (Edit_FileName->text().trimmed().isEmpty()) {
        warn(this, BoxNotFilled(QStringLiteral("备份文件名称")));
        return false;
    }
    if (remote && Edit_Server->text().trimmed().isEmpty()) {
        warn(this, BoxNotFilled(QStringLiteral("SQLServer服务器名称")));
        return false;
    }
    if (remote && Edit_Share->text().trimmed().isEmpty()) {
        warn(this, BoxNotFilled(QStringLiteral("Backup 目录共享名称")));
        return false;
    }
    const QString folder = BackupFolder();
    // In remote mode this also catches a share that is not mounted, since its folder does not
    // exist then.
    if (!QFileInfo(folder).isDir()) {
        warn(this, QStringLiteral("备份文件存放位置[") + folder + QStringLiteral("]不存在。"));
        return false;
    }
    // The values follow the order of BackupRequest's members. The copy tick keeps its state while
    // disabled, so the mode is tested as well: a tick left over in local mode asks for no copy.
    BackupRequest request{folder, Edit_FileName->text().trimmed(), Session().ComputerName, Session().OperatorCode,
                          remote && CheckBox_Copy->isChecked() ? DefaultBackupFolder() : QString()};
    ServerTools tools = ConfiguredServerTools();
    // Read while the tool runs, on the flag that the cancel button and reject() set. userInput has
    // to be on as well, or those clicks would not arrive until the backup had ended.
    tools.cancelled = [this] { return m_cancelRequested; };
    tools.userInput = true;
    // The reason is kept and shown later, once the busy cursor is gone and the controls are
    // unlocked.
    QString failure;
    setRunning(true);
    {
        BusyCursor wait;
        try {
            BackupAccountSet(MainDb(), request, tools);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    setRunning(false);
    if (!failure.isEmpty()) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据备份失败！"), failure, kCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("数据备份成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

// The exit button, Escape and the window's close button end up here. During a backup they only ask
// for cancelling, because the call still running in btnBackupClick uses this dialog; the user
// closes it again afterwards.
void TFormZT_Backup::reject()
{
    if (m_running) {
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}

// QDialog::reject ends in done, so the choices are saved whenever the dialog is closed this way,
// whether or not a backup was made.
void TFormZT_Backup::done(int result)
{
    writeSettings();
    QDialog::done(result);
}

void TFormZT_Backup::writeSettings()
{
    ini::IniFile *ini = defaultIni();
    if (!ini)
        return;
    try {
        ini->WriteBool(kBackupSection, QStringLiteral("lx0"), RadioButton_Local->isChecked());
        ini->WriteBool(kBackupSection, QStringLiteral("lx1"), CheckBox_Copy->isChecked());
        ini->WriteString(kBackupSection, QStringLiteral("ServerName"), Edit_Server->text().trimmed());
        ini->WriteString(kBackupSection, QStringLiteral("BackupName"), Edit_Share->text().trimmed());
        // The default folder is stored as an empty text, typed with or without its last slash, so
        // the setting does not pin it to one place. Another folder is stored as typed.
        const QString path = Edit_Path->text().trimmed();
        ini->WriteString(kBackupSection, QStringLiteral("BackupPath"),
                         withSlash(path) == DefaultBackupFolder() ? QString() : path);
    } catch (const std::exception &) {
        // A settings file that cannot be written does not keep the dialog open.
    }
}

bool TFormZT_Backup::eventFilter(QObject *watched, QEvent *event)
{
    return enterMovesOn(this, watched, event) || QDialog::eventFilter(watched, event);
}

// ---- the restore dialog -----------------------------------------------------------------------

TFormZT_Restore::TFormZT_Restore(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_Restore"));
    setWindowTitle(QStringLiteral("数据恢复"));
    SQL_Log.SetConnection(&MainDb());

    auto *layout = new QVBoxLayout(this);
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&SQL_Log);
    DBGridEh1->addColumn(QStringLiteral("XZ"), QStringLiteral("选择"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    DBGridEh1->addColumn(QStringLiteral("BF_TIME"), QStringLiteral("备份时间"), 120).setDisplayFormat(QStringLiteral("YYYY-MM-DD HH:NN"));
    DBGridEh1->addColumn(QStringLiteral("BF_FILE"), QStringLiteral("备份文件"), 300);
    DBGridEh1->addColumn(QStringLiteral("JQH"), QStringLiteral("机器号"), 90);
    DBGridEh1->addColumn(QStringLiteral("CZY"), QStringLiteral("操作员"), 60);
    // Starts at 1 to leave column 0, the tick, as the one column that can be edited.
    for (int i = 1; i < DBGridEh1->columnCount(); ++i)
        DBGridEh1->column(i).setReadOnly(true);
    layout->addWidget(DBGridEh1, 1);

    auto *logButtons = new QHBoxLayout;
    auto *all = button(this, QStringLiteral("全选"), "btnSelectAll");
    auto *none = button(this, QStringLiteral("全撤"), "btnClearAll");
    auto *remove = button(this, QStringLiteral("删除备份日志及文件[&D]"), "btnDelete");
    logButtons->addWidget(all);
    logButtons->addWidget(none);
    logButtons->addWidget(remove);
    logButtons->addStretch();
    layout->addLayout(logButtons);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("备件文件："), this));
    Edit_File = lineEdit(this, "Edit_File");
    fileRow->addWidget(Edit_File, 1);
    auto *browse = button(this, QStringLiteral("浏览..."), "btnBrowse");
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);

    Group_Kept = new QGroupBox(QStringLiteral("恢复时保留的原数据库"), this);
    Group_Kept->setObjectName(QStringLiteral("Group_Kept"));
    auto *keptLayout = new QHBoxLayout(Group_Kept);
    List_Kept = new QListWidget(Group_Kept);
    List_Kept->setObjectName(QStringLiteral("List_Kept"));
    List_Kept->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List_Kept->setMaximumHeight(80);
    keptLayout->addWidget(List_Kept, 1);
    btnDropKept = button(Group_Kept, QStringLiteral("删除保留的数据库"), "btnDropKept");
    keptLayout->addWidget(btnDropKept, 0, Qt::AlignTop);
    layout->addWidget(Group_Kept);
    // Databases kept from earlier restores exist for PostgreSQL sets only. listKept relies on this
    // state, so it has to be set before that call.
    Group_Kept->setVisible(MainDb().dialect().isPostgres());

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnRestore = button(this, QStringLiteral("恢复[&H]"), "btnRestore");
    auto *exit = button(this, QStringLiteral("退出[&E]"), "btnExit");
    buttons->addWidget(btnRestore);
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    connect(all, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnSelectAllClick(); }); });
    connect(none, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnClearAllClick(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnDeleteClick(); }); });
    connect(browse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
    connect(btnDropKept, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnDropKeptClick(); }); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });

    openLog();
    listKept();
    watchKeys(this);
    resize(680, 420);
}

// Post may throw, for instance when the connection is gone. An exception leaving a destructor
// would end the program, so the tick is given up instead.
TFormZT_Restore::~TFormZT_Restore()
{
    // A tick still being edited is written as the row is left.
    try {
        if (SQL_Log.Active())
            SQL_Log.Post();
    } catch (const std::exception &) {
    }
}

// Starts the log with no row ticked: ticks are stored in the table, and those of an earlier
// session would otherwise be deleted along with the new ones. btnRestoreClick calls it again
// because it has closed the dataset.
void TFormZT_Restore::openLog()
{
    SQL_Log.Close();
    // The null test is needed because XZ<>'F' is not true for a null in SQL, and such rows would
    // be passed over.
    MainDb().execute(QStringLiteral("update GG_LOG_BF set XZ=? where XZ is null or XZ<>?"),
                     {QStringLiteral("F"), QStringLiteral("F")});
    SQL_Log.SetSQL(QStringLiteral("select * from GG_LOG_BF order by BF_TIME"));
    SQL_Log.Open();
    // Set after Open, and again each time the log is opened. Ticking a row puts its file in the
    // file box; removing the tick leaves the box alone, so the last file ticked stays chosen.
    SQL_Log.FieldByName(QStringLiteral("XZ")).OnChange = [this](db::Field &tick) {
        if (tick.AsString() == QLatin1String("T"))
            Edit_File->setText(SQL_Log.FieldByName(QStringLiteral("BF_FILE")).AsString());
    };
}

void TFormZT_Restore::listKept()
{
    List_Kept->clear();
    // isHidden tells whether the group itself was hidden. isVisible would not do here: it is false
    // during construction, before the dialog is shown, and the list would stay empty.
    if (Group_Kept->isHidden())
        return;
    try {
        List_Kept->addItems(KeptDatabases(MainDb()));
    } catch (const db::DbError &) {
        // A list that cannot be read stays empty; the restore itself does not need it.
    }
    btnDropKept->setEnabled(List_Kept->count() > 0);
}

// Three steps in a fixed order: a pending edit is written first so that it cannot overwrite the
// new ticks later, then the table is updated in one statement, then the rows are read again to
// show it. btnClearAllClick works the same way.
void TFormZT_Restore::btnSelectAllClick()
{
    SQL_Log.Post();
    MainDb().execute(QStringLiteral("update GG_LOG_BF set XZ=?"), {QStringLiteral("T")});
    SQL_Log.Requery();
}

void TFormZT_Restore::btnClearAllClick()
{
    SQL_Log.Post();
    MainDb().execute(QStringLiteral("update GG_LOG_BF set XZ=?"), {QStringLiteral("F")});
    SQL_Log.Requery();
}

// Chooses the file of the current row without ticking it, so looking for a file to restore does
// not mark it for deletion.
void TFormZT_Restore::GridDblClick()
{
    if (!SQL_Log.IsEmpty())
        Edit_File->setText(SQL_Log.FieldByName(QStringLiteral("BF_FILE")).AsString());
}

void TFormZT_Restore::btnBrowseClick()
{
    QFileDialog dialog(this, QStringLiteral("选择备份文件"), DefaultBackupFolder(), QStringLiteral("备份文件(*.bak)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("bak"));
    if (ui::runModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Edit_File->setText(dialog.selectedFiles().first());
}

// Asks for the administrator password and, where it helps, a PostgreSQL superuser login, and
// leaves the verdict to mayReplaceAccountSet. False on cancel, without a message, or on refusal,
// with a warning in which `action` completes the sentence. A caller that needs a login for the
// server passes `serverLogin`, which is filled in only when the result is true.
bool TFormZT_Restore::guardPasses(const QString &action, db::ConnectionParams *serverLogin,
                                  const QString &superuserNote)
{
    const db::ConnectionParams set = MainDb().params();
    const bool server = set.engine == db::Engine::PostgreSQL;
    const bool ownSuperuser = server && isPostgresSuperuser(MainDb());
    // The extra fields appear only when the caller wants a server login and the set's own login is
    // not a superuser already. btnDeleteClick passes null and so never shows them.
    const bool askSuperuser = server && serverLogin && !ownSuperuser;

    // The dialog lives until the method returns, so its fields can still be read after it has
    // closed.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FormAdminGuard"));
    dialog.setWindowTitle(QStringLiteral("管理员密码"));
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("请输入账套[") + Session().AccountSetName + QStringLiteral("]的管理员密码："),
                            &dialog));
    QLineEdit *password = lineEdit(&dialog, "AdminPassword");
    password->setEchoMode(QLineEdit::Password);
    form->addRow(password);
    QLineEdit *superuser = nullptr;
    QLineEdit *superPassword = nullptr;
    if (askSuperuser) {
        form->addRow(new QLabel(superuserNote, &dialog));
        superuser = lineEdit(&dialog, "SuperUser");
        superPassword = lineEdit(&dialog, "SuperPassword");
        superPassword->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("超级用户："), superuser);
        form->addRow(QStringLiteral("密码："), superPassword);
    }
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(box);
    if (ui::runModal(dialog) != QDialog::Accepted)
        return false;

    // Stays null when no superuser name was typed or the login did not open. Otherwise the
    // connection is held until the method returns, as mayReplaceAccountSet is given a pointer to
    // it.
    std::unique_ptr<db::Connection> typed;
    if (superuser && !superuser->text().trimmed().isEmpty()) {
        db::ConnectionParams login = set;
        // Connects to the server's maintenance database instead of the set's own: PostgreSQL does
        // not drop or rename a database while other sessions are connected to it.
        login.database = QStringLiteral("postgres");
        login.user = superuser->text().trimmed();
        login.password = superPassword->text();
        try {
            typed = db::Connection::open(login);
        } catch (const db::DbError &) {
            // A login that does not open is no login.
        }
    }
    if (!mayReplaceAccountSet(set, password->text(), FallbackAdminPassword(), typed.get())) {
        warn(this, QStringLiteral("管理员密码不正确，不能") + action + QStringLiteral("！"));
        return false;
    }
    // The superuser's login goes to the caller if one was typed and opened, else the login of the
    // set itself.
    if (serverLogin)
        *serverLogin = typed ? typed->params() : set;
    return true;
}

void TFormZT_Restore::btnDeleteClick()
{
    // Writes the tick still being edited, so that the loop below counts that row too.
    SQL_Log.Post();
    QVariantList ticked;
    // Collects the IDs before the questions are asked, so what is deleted is what was ticked at
    // the click.
    for (int row = 0; row < SQL_Log.RecordCount(); ++row)
        if (SQL_Log.ValueAt(row, SQL_Log.FieldByName(QStringLiteral("XZ"))).toString() == QLatin1String("T"))
            ticked << SQL_Log.ValueAt(row, SQL_Log.FieldByName(QStringLiteral("ID")));
    if (ShowMsgBox(this, QStringLiteral("您确信要删除吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (!guardPasses(QStringLiteral("删除备份"), nullptr))
        return;
    QStringList kept;
    {
        BusyCursor wait;
        kept = DeleteBackups(MainDb(), ticked);
    }
    SQL_Log.Requery();
    if (!kept.isEmpty())
        ShowMsgBox(this, QStringLiteral("以下文件不是备份文件或无法删除，其备份日志已保留：\n") + kept.join(QLatin1Char('\n')),
                   kCaption, MB_OK | MB_ICONWARNING);
}

// True only when the set was restored. Nothing is changed until the file has been found, the
// question answered with yes and guardPasses has agreed; each earlier way out returns false.
bool TFormZT_Restore::btnRestoreClick()
{
    const QString file = Edit_File->text().trimmed();
    if (file.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("请选择备件文件！"), kCaption, MB_OK);
        return false;
    }
    if (!QFileInfo(file).isFile()) {
        ShowMsgBox(this, QStringLiteral("备件文件[") + file + QStringLiteral("]不存在！"), kCaption, MB_OK);
        return false;
    }
    // The second button, no, is the default, so Enter alone does not start a restore.
    if (ShowMsgBox(this,
                   QStringLiteral("执行恢复后，当前数据库[") + Session().DatabaseName + QStringLiteral("]的数据将被删除！")
                       + QStringLiteral("\r\r") + QStringLiteral("您确信要恢复吗?"),
                   QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    RestoreRequest request;
    if (!guardPasses(QStringLiteral("恢复数据"), &request.serverLogin,
                     QStringLiteral("恢复数据库还需要PostgreSQL超级用户登录（填写后可不填管理员密码）：")))
        return false;
    request.backupFile = file;
    request.setName = Session().AccountSetName;
    request.safetyFolder = DefaultBackupFolder();
    request.computer = Session().ComputerName;
    request.operatorCode = Session().OperatorCode;

    QString failure, safetyCopy;
    {
        // A tick that cannot be saved must not stop the restore, so its error is dropped. The log
        // is then closed, so that this dialog holds no rows of the data being replaced.
        BusyCursor wait;
        try {
            SQL_Log.Post();
        } catch (const std::exception &) {
        }
        SQL_Log.Close();
        // RestoreError comes first because it also brings the safety copy's name. After another
        // exception safetyCopy stays empty, and the message below does not mention one.
        try {
            safetyCopy = RestoreAccountSet(MainDb(), request, ConfiguredServerTools()).safetyCopy;
        } catch (const RestoreError &e) {
            failure = e.message();
            safetyCopy = e.safetyCopy();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // Decides how safetyCopy is described: for a server set it is the name of a kept database, for
    // a file set the backup made before the restore.
    const bool server = MainDb().dialect().isPostgres();
    if (failure.isEmpty()) {
        const QString kept = server ? QStringLiteral("恢复前的数据库已保留为[%1]，不再需要时可在本窗口删除。").arg(safetyCopy)
                                    : QStringLiteral("恢复前的数据已备份到[%1]。").arg(safetyCopy);
        ShowMsgBox(this, QStringLiteral("数据恢复成功！") + QStringLiteral("\n\n") + kept, kCaption, MB_OK | MB_ICONINFORMATION);
    } else {
        if (!safetyCopy.isEmpty())
            failure += QStringLiteral("\n\n账套数据没有改变，恢复前所做的备份保留在[%1]。").arg(safetyCopy);
        ShowMsgBoxWithReason(this, QStringLiteral("数据恢复失败！"), failure, kCaption, MB_OK | MB_ICONERROR);
    }
    // Runs after success and failure alike, since the log was closed above and the restore may
    // have left another kept database.
    openLog();
    listKept();
    return failure.isEmpty();
}

// Drops the selected databases one at a time. The names are copied first, because listKept later
// clears the items they come from.
void TFormZT_Restore::btnDropKeptClick()
{
    QStringList names;
    for (const QListWidgetItem *item : List_Kept->selectedItems())
        names << item->text();
    if (names.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("请先选中要删除的数据库！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (ShowMsgBox(this,
                   QStringLiteral("删除后，数据库[") + names.join(QStringLiteral("、")) + QStringLiteral("]中的数据将无法找回！")
                       + QStringLiteral("\n\n") + QStringLiteral("您确信要删除吗?"),
                   kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    db::ConnectionParams login;
    // The set's own login may drop what its owner role owns; a superuser may stand in for the password.
    if (!guardPasses(QStringLiteral("删除数据库"), &login,
                     QStringLiteral("也可填写PostgreSQL超级用户登录（填写后可不填管理员密码）：")))
        return;
    QStringList failures;
    {
        BusyCursor wait;
        // A failure does not stop the rest: with two names of which the first fails, the second is
        // still tried and one message is shown at the end.
        for (const QString &name : names) {
            try {
                DropKeptDatabase(MainDb(), login, name);
            } catch (const std::exception &e) {
                failures << QString::fromUtf8(e.what());
            }
        }
    }
    listKept();
    if (!failures.isEmpty())
        ShowMsgBox(this, failures.join(QLatin1Char('\n')), kCaption, MB_OK | MB_ICONWARNING);
}

bool TFormZT_Restore::eventFilter(QObject *watched, QEvent *event)
{
    // The grid and the widgets inside it, such as a cell editor, handle Enter themselves. For an
    // object that is no widget the cast gives null, which counts as not inside the grid.
    if (watched == DBGridEh1 || DBGridEh1->isAncestorOf(qobject_cast<QWidget *>(watched)))
        return QDialog::eventFilter(watched, event);
    return enterMovesOn(this, watched, event) || QDialog::eventFilter(watched, event);
}

// ---- the command ------------------------------------------------------------------------------

void RunRestoreCommand(TFormMain &main)
{
    // Open windows would hold rows of the data about to be replaced; the navigator holds none.
    // Windows already closed count as none, even while their frames are on their way out.
    const QList<QWidget *> forms = core::OpenMdiForms(main.MdiArea());
    // Without a navigator any open form counts. With one, it is left out by comparing pointers, so
    // a navigator alone does not block the restore.
    const bool othersOpen = std::any_of(forms.cbegin(), forms.cend(), [&main](QWidget *form) {
        return !main.Navigator() || form != static_cast<QWidget *>(main.Navigator());
    });
    if (othersOpen) {
        ShowMsgBox(&main, QStringLiteral("[数据恢复]前，请先关闭所有已打开的窗口!"), QStringLiteral("提示"),
                   MB_OK | MB_ICONWARNING);
        return;
    }
    {
        // The inner block destroys the dialog, and with it the log dataset and its last pending
        // tick, before the settings are reloaded or the connections closed.
        TFormZT_Restore dialog(&main);
        ui::runModal(dialog);
    }
    // Done even if nothing was restored, as the dialog does not report back. After a restore the
    // settings held in memory may no longer match the data.
    LoadSystemSettings();
    // The reloaded settings can ask the program to end. Pending events are handled while the
    // connections are still open, and the frame is not refreshed on this way out.
    if (Settings().EndRequested) {
        QApplication::processEvents();
        CloseConnections();
        QApplication::exit(0);
        return;
    }
    main.RefreshFrameInfo();
    main.ApplyMenuRights();
}

} // namespace lumora::shell
