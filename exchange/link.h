#pragma once

#include "platform/db/connection.h"

#include <QString>

#include <memory>

class QWidget;

namespace lumora::ini {
class IniFile;
}

namespace lumora::exchange {

// Default.ini [JK]: the head-office link and the exchange's own settings. The password and the
// exchange key are kept sealed (sys::encryptSecret); a password an earlier installation stored
// in the clear is still read.
struct LinkSettings
{
    QString server;   // "host" or "host,port", or a service account name
    QString user;     // empty: the operating-system user
    QString password; // clear text once read
    QString dbname;
};

LinkSettings ReadLinkSettings(const ini::IniFile &ini);
// Writes the four link keys, the password sealed.
void WriteLinkSettings(ini::IniFile &ini, const LinkSettings &settings);

// The chain's exchange key, typed as a passphrase; empty when not configured.
QString ReadExchangeKey(const ini::IniFile &ini);
void WriteExchangeKey(ini::IniFile &ini, const QString &passphrase);

// The file paths, switches and page of the exchange form, with their defaults.
struct ExchangeSettings
{
    QString file2; // head office: base-data export file
    QString file3; // store: business-data export file
    QString file4; // store: base-data file to receive
    bool wldwImport = true;
    bool wldwExport = true;
    bool cxdImport = true;
    bool cxdExport = true;
    bool wldwUpload = true;  // point of sale: new partners with the upload
    bool cxdDownload = true; // point of sale: promotions with the download
    int activePageIndex = 0;
    double bl = 1;
};

// The default paths are under the program folder's Backup; `department` names the store's file.
QString DefaultBaseDataFile();
QString DefaultBusinessDataFile(const QString &department);
ExchangeSettings ReadExchangeSettings(const ini::IniFile &ini, const QString &department);
void WriteExchangeSettings(ini::IniFile &ini, const ExchangeSettings &settings);

// Seconds a head-office connection attempt may take.
inline constexpr int kLinkConnectTimeoutSec = 15;

// The connection to the head office the settings describe. A missing setting fills `missing`
// with "服务器" or "数据库" (the server wins when both are missing) and gives empty parameters.
// The server is taken as it stands: ConnectHeadOffice resolves it first.
db::ConnectionParams HeadOfficeParams(const LinkSettings &settings, QString &missing);

// Opens `link` on the head office from Default.ini [JK]. True when nothing may be done, after
// the reason was shown: "[服务器]还没有配置！" or "[数据库]还没有配置！", "数据库链接失败！" with the
// driver's text; a server name the address service does not know ends it without a message.
bool ConnectHeadOffice(QWidget *window, std::unique_ptr<db::Connection> &link);

} // namespace lumora::exchange
