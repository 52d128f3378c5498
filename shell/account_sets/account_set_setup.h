#pragma once

#include "shell/account_sets/account_set_builder.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db
namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::shell {

// One registry row (GG_ZT) as the commands use it.
struct AccountSetRow
{
    int dbType = 0; // 0 SQLite file, 1 PostgreSQL database
    QString mc;
    QString dbName1;
    QString dbName2;
    QString serverName;
    QString userId;
    QString userPass; // clear text, opened from the sealed GG_ZT.UserPass
    int timeOut = 15;
    int lineNo = 1;
};

// What a new demonstration set gets beyond its shipped rows (its stock from audited documents),
// installed by the program, which knows the documents; none leaves the set with its rows only.
using DemonstrationFiller = std::function<void(db::Connection &)>;
void SetDemonstrationFiller(DemonstrationFiller filler);
DemonstrationFiller &demonstrationFiller();

// "账套管理": the registry rows and the creation and maintenance of their databases. Works on
// FormDM's ZTConnection (opened by the caller) and reopens MainConnection on the set it builds.
class TFormZT_Setup : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_Setup(QWidget *parent = nullptr);
    ~TFormZT_Setup() override;

    // The button handler of "创建正式数据库"/"创建演示数据库" for a row. Every question and
    // message goes through ShowMsgBox; the replacement guard asks for the set's administrator
    // password. True when the set was built.
    bool CreateAccountSet(const AccountSetRow &row, bool demonstration);
    // "压缩修复数据库" (SQLite VACUUM) and "清除数据库日志" (PostgreSQL VACUUM).
    bool CompactAccountSet(const AccountSetRow &row);
    void ShowSetPage();

    // Navigator delete: no question; the rows after it get their positions as XH, in one
    // transaction with the delete. The set's database is left alone.
    bool DeleteCurrentRow();
    // "浏览...": the chosen file goes into DBName1.
    void btnBrowseClick();
    // "升级数据库": connects to the row's set and opens the upgrade in mode 1.
    void btnUpgradeClick();
    // "SQLServer数据库登录用户维护": the login manager on the set's database.
    void btnUserManagerClick();

    db::Dataset *rows() const { return m_rows; }
    ui::DataGrid *grid() const { return m_grid; }
    int cmMax() const { return m_cmMax; }
    // Posts pending edits (errors ignored) before closing.
    void done(int result) override;

protected:
    // Enter moves to the next control (the grid keeps its own Enter).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AccountSetRow currentRow() const;
    void initRows();
    void bindEdit(QLineEdit *edit, const QString &field);
    void refreshEdits();
    void setField(const QString &field, const QVariant &value);
    // Posts the row being edited and writes what is pending; closing passes false and ignores
    // the errors.
    void postPending(bool showErrors = true);
    // Writes the cached row changes, together with the clearing of the other rows' default mark
    // when a row marked default was posted, in one registry transaction.
    void writeRows();
    bool openSetForUpgrade(const AccountSetRow &row);
    bool connectServerSet(const AccountSetRow &row);
    // Names the first empty one of server, user and database; false then.
    bool serverFieldsFilled(const AccountSetRow &row);
    bool askContinue(const QString &question);
    // The administrator password of the set about to be replaced, asked in a small dialog.
    QString askAdminPassword(const QString &setName);
    bool prepareSqliteFile(const QString &file);
    // A free name beside the file for keeping a replaced file that is no account set.
    static QString asideFileName(const QString &file);
    // Says that the database is no account set, why, and what recreating does to it; true on Yes.
    bool confirmNotAnAccountSet(const QString &database, const QString &reason, const QString &consequence);
    bool preparePostgresDatabase(const AccountSetRow &row, db::ConnectionParams *setParams);
    db::ConnectionParams serverParams(const AccountSetRow &row, const QString &database) const;

    db::Dataset *m_rows = nullptr;
    ui::DataGrid *m_grid = nullptr;
    // XH and MC of a posted row marked default whose write is still to come.
    std::optional<std::pair<QVariant, QString>> m_newDefault;
    // Posts inside a command that writes its rows itself at the end.
    bool m_batch = false;
    QTabWidget *m_pages = nullptr;
    QLineEdit *m_dbName1 = nullptr;
    QLineEdit *m_userPass = nullptr;
    QList<std::pair<QLineEdit *, QString>> m_boundEdits;
    int m_countBeforeInsert = 0;
    QPushButton *m_maintain = nullptr;
    QLabel *m_storage = nullptr;
    int m_cmMax = 0;
    int m_kind = 0;
};

} // namespace lumora::shell
