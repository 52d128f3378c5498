#pragma once

#include "shell/account_set_builder.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace lumora::db {
class Dataset;
class DatasetModel;
} // namespace lumora::db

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
    QString userPass;
    int timeOut = 15;
};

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

    int cmMax() const { return m_cmMax; }

private:
    AccountSetRow currentRow() const;
    bool askContinue(const QString &question);
    // The administrator password of the set about to be replaced, asked in a small dialog.
    QString askAdminPassword(const QString &setName);
    bool prepareSqliteFile(const QString &file);
    bool preparePostgresDatabase(const AccountSetRow &row, db::ConnectionParams *setParams);
    db::ConnectionParams serverParams(const AccountSetRow &row, const QString &database) const;

    db::Dataset *m_rows = nullptr;
    db::DatasetModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QTabWidget *m_pages = nullptr;
    QLineEdit *m_dbName1 = nullptr;
    QPushButton *m_maintain = nullptr;
    QLabel *m_storage = nullptr;
    int m_cmMax = 0;
    int m_kind = 0;
};

} // namespace lumora::shell
