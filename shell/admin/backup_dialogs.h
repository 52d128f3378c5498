#pragma once

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::shell {

class TFormMain;

// "数据备份": a backup of the set that is logged in, written by BackupAccountSet. A server set
// may also be backed up into the mounted share of another computer ("异地备份").
class TFormZT_Backup : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_Backup(QWidget *owner = nullptr);
    ~TFormZT_Backup() override;

    // "备份[&B]". True when the backup was written.
    bool btnBackupClick();
    // The folder picture: a folder choice titled "选择备份文件存放位置".
    void btnPathClick();
    void ModeClick();
    // The folder the file goes to: the local folder, or the mounted share of the remote mode.
    QString BackupFolder() const;

    QLineEdit *Edit_FileName = nullptr;
    QRadioButton *RadioButton_Local = nullptr;
    QRadioButton *RadioButton_Remote = nullptr;
    QLineEdit *Edit_Path = nullptr;
    QPushButton *btnPath = nullptr;
    QLineEdit *Edit_Server = nullptr;
    QLineEdit *Edit_Share = nullptr;
    QCheckBox *CheckBox_Copy = nullptr;
    QPushButton *btnBackup = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnExit = nullptr;

    // While a server backup runs, Esc and the close box ask it to stop.
    void reject() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void writeSettings();
    void setRunning(bool running);

    QLabel *m_remoteNote = nullptr;
    bool m_running = false;
    bool m_cancelRequested = false;
};

// "数据恢复": the backup log (tick, delete), and the restore of a backup over the set. A server
// set also lists the databases its restores kept, which may be dropped past the guard.
class TFormZT_Restore : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_Restore(QWidget *owner = nullptr);
    ~TFormZT_Restore() override;

    void btnSelectAllClick();
    void btnClearAllClick();
    // "删除备份日志及文件[&D]"
    void btnDeleteClick();
    // "浏览..."
    void btnBrowseClick();
    // "恢复[&H]". True when the backup came in.
    bool btnRestoreClick();
    // A double click on the log: the row's file goes into the file field.
    void GridDblClick();
    // Drops the kept databases selected in List_Kept, after a question and the guard.
    void btnDropKeptClick();

    db::Dataset SQL_Log;
    ui::DataGrid *DBGridEh1 = nullptr;
    QLineEdit *Edit_File = nullptr;
    QPushButton *btnRestore = nullptr;
    // Server sets only (hidden otherwise).
    QGroupBox *Group_Kept = nullptr;
    QListWidget *List_Kept = nullptr;
    QPushButton *btnDropKept = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openLog();
    void listKept();
    // The guard of destructive actions: the set's administrator password, or for a server set a
    // superuser login (asked with `superuserNote` when serverLogin is given and the set's own login
    // is none). Fills the login the action runs as. False when refused (said).
    bool guardPasses(const QString &action, db::ConnectionParams *serverLogin, const QString &superuserNote = {});
};

// The command "数据恢复": refused while other windows are open; after the dialog the settings are
// loaded again and the frame refreshed, or the program ends when the loaded settings ask so.
void RunRestoreCommand(TFormMain &main);

} // namespace lumora::shell
