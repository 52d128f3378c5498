#pragma once

// The data module itself: connections, scratch queries and the settings files, with no widget.
// Forms include core/dm.h, which adds the shared routines on top.

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ini/ini_file.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace lumora::core {

// The non-visual module every form reaches for the database. One instance, FormDM, lives from
// program start to end; its connections are closed until the login opens them.
class TFormDM : public QObject
{
    Q_OBJECT

public:
    explicit TFormDM(QObject *parent = nullptr);
    ~TFormDM() override;

    // The current account set and the account-set registry (data/zt.db).
    std::unique_ptr<db::Connection> MainConnection;
    std::unique_ptr<db::Connection> ZTConnection;

    // Scratch queries on the main connection: SQL_1..SQL_4 for forms; SQL_DM_1 and SQL_DM_2
    // belong to the shared routines and hold nothing useful after any of them returns.
    db::Dataset SQL_1, SQL_2, SQL_3, SQL_4, SQL_DM_1, SQL_DM_2;

    // Default.ini and PrintFormat.ini of the program folder (created at program start).
    std::unique_ptr<ini::IniFile> DefaultIni;
    std::unique_ptr<ini::IniFile> PrintFormatIni;

    // Opens the main connection on an account set (closing the one open before) and binds the
    // scratch queries to it. Throws DbError.
    void OpenMainConnection(const db::ConnectionParams &params);
    void CloseMainConnection();
    bool MainConnected() const;
    void OpenZTConnection(const db::ConnectionParams &params);

    // The reconnect rule, run for every failed command on the main connection: a lost
    // connection is reopened once (outside a transaction); a failed reopen is reported with
    // "重连数据库发生错误：". The failed command itself is not repeated.
    void MainConnectionExecuteComplete(const db::DbError &error);

private:
    void bindScratchQueries();
};

// The one instance (nullptr before program start and after the end).
extern TFormDM *FormDM;

// The main connection; throws DbError when no account set is open.
db::Connection &MainDb();

// Connection parameters of an account set from its registry row (GG_ZT): kind 0 is the SQLite
// file DBName1 (a bare name lives in the program folder's DATA, ".db" is added when it has no
// extension; a Windows ".mdb" name becomes ".db"); any other kind is the PostgreSQL database
// DBName2 on ServerName ("host" or "host,port", port 5432 by default) with the given login (an
// empty user connects as the operating-system user).
db::ConnectionParams AccountSetParams(int dbType, const QString &dbName1, const QString &dbName2,
                                      const QString &serverName, const QString &user,
                                      const QString &password, int timeoutSec);

// The server's current date-time; also sets Session().CurrentRQ to its date.
QDateTime GetServerDate();
// The computer's own date and time, for the rules that read the local clock.
QDateTime ComputerNow();
// While set, GetServerDate and ComputerNow answer from `clock` instead; an empty function
// restores the real clocks.
void SetClockForTests(std::function<QDateTime()> clock);
// Commands on the main connection wait without a statement time-out.
void ApplyCommandTimeout();
// ComputerName and ComputerIP (the last IPv4 address of the host name; "0.0.0.0" when unknown).
void ReadLocalHostInfo();
// The last database step of a session: closes the scratch queries and the main connection and
// releases Default.ini.
void CloseConnections();

// Base address of service site `ServiceLineNo` for a host prefix ("ip", "dl"); empty when the
// line number is not 1..5 or the site is not configured.
void ServiceSiteUrl(const QString &prefix, QString &url);
// Resolves a dynamically addressed database host through the online service: 0 = name kept or
// replaced, 1 = unknown to the service. The name is always trimmed and lower-cased.
int ResolveServerHost(QString &serverName);
// GET of one call of the online service's user API.
void CallWebService(const QString &name, const QString &query, QString &reply);
// Plain HTTP GET with a time-out; any error gives an empty reply.
void WebServiceGet(const QString &url, QString &reply);
// Tests replace the HTTP GET behind WebServiceGet (nullptr restores it).
void SetWebServiceGetForTests(std::function<QString(const QString &url)> getter);

} // namespace lumora::core
