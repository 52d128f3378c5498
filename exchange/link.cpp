/*
 * Moves the [JK] settings between the ini file and plain structs, and opens the head-office
 * connection they describe. Readers and writers form pairs over the same key names, so a key
 * renamed in one must be renamed in the other. The two secrets are opened on reading and sealed on
 * writing, which leaves callers holding clear text. ConnectHeadOffice runs the whole path: read,
 * check for a missing setting, resolve the server name, build the parameters, open.
 */
#include "exchange/link.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/settings.h"
#include "core/text/md5.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"

#include <pwd.h>
#include <unistd.h>

namespace lumora::exchange {

namespace {

const QString kSection = QStringLiteral("JK");
const QString kCaption = QStringLiteral("提示：");

QString str(const ini::IniFile &ini, const char *key, const QString &fallback = {})
{
    return ini.ReadString(kSection, QLatin1String(key), fallback);
}

QString operatingSystemUser()
{
    // The effective user id counts, not the real one. getpwuid gives null for an id without a
    // passwd entry, and then the USER variable stands in.
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

LinkSettings ReadLinkSettings(const ini::IniFile &ini)
{
    LinkSettings s;
    s.server = str(ini, "Server");
    s.user = str(ini, "User");
    // Opened here, so LinkSettings holds clear text. WriteLinkSettings expects the same: a value
    // still sealed would be sealed twice.
    s.password = core::OpenSealedSetting(str(ini, "Password"));
    s.dbname = str(ini, "Dbname");
    return s;
}

void WriteLinkSettings(ini::IniFile &ini, const LinkSettings &settings)
{
    ini.WriteString(kSection, QStringLiteral("Server"), settings.server);
    ini.WriteString(kSection, QStringLiteral("User"), settings.user);
    ini.WriteString(kSection, QStringLiteral("Password"), sys::encryptSecret(settings.password));
    ini.WriteString(kSection, QStringLiteral("Dbname"), settings.dbname);
}

QString ReadExchangeKey(const ini::IniFile &ini)
{
    return core::OpenSealedSetting(str(ini, "ExchangeKey"));
}

void WriteExchangeKey(ini::IniFile &ini, const QString &passphrase)
{
    ini.WriteString(kSection, QStringLiteral("ExchangeKey"), sys::encryptSecret(passphrase));
}

QString DefaultBaseDataFile()
{
    return sys::programPath(QStringLiteral("Backup/BaseData.db"));
}

QString DefaultBusinessDataFile(const QString &department)
{
    // Department "001" gives Backup/BusinessData001.db; an empty one gives Backup/BusinessData.db.
    return sys::programPath(QStringLiteral("Backup/BusinessData") + department + QStringLiteral(".db"));
}

ExchangeSettings ReadExchangeSettings(const ini::IniFile &ini, const QString &department)
{
    ExchangeSettings s;
    // File2 and File4 share a default, so a base-data file has the same name where it is exported
    // and where it is received.
    s.file2 = str(ini, "File2", DefaultBaseDataFile());
    s.file3 = str(ini, "File3", DefaultBusinessDataFile(department));
    s.file4 = str(ini, "File4", DefaultBaseDataFile());
    // These defaults repeat the initialisers of ExchangeSettings; keep both equal, so that a
    // missing key and a fresh struct mean the same.
    s.wldwImport = ini.ReadBool(kSection, QStringLiteral("wldw_import"), true);
    s.wldwExport = ini.ReadBool(kSection, QStringLiteral("wldw_export"), true);
    s.cxdImport = ini.ReadBool(kSection, QStringLiteral("cxd_import"), true);
    s.cxdExport = ini.ReadBool(kSection, QStringLiteral("cxd_export"), true);
    s.wldwUpload = ini.ReadBool(kSection, QStringLiteral("wldw_upload"), true);
    s.cxdDownload = ini.ReadBool(kSection, QStringLiteral("cxd_download"), true);
    s.activePageIndex = ini.ReadInteger(kSection, QStringLiteral("ActivePageIndex"), 0);
    s.bl = ini.ReadFloat(kSection, QStringLiteral("BL"), 1);
    return s;
}

void WriteExchangeSettings(ini::IniFile &ini, const ExchangeSettings &s)
{
    ini.WriteString(kSection, QStringLiteral("File2"), s.file2);
    ini.WriteString(kSection, QStringLiteral("File3"), s.file3);
    ini.WriteString(kSection, QStringLiteral("File4"), s.file4);
    ini.WriteBool(kSection, QStringLiteral("wldw_import"), s.wldwImport);
    ini.WriteBool(kSection, QStringLiteral("wldw_export"), s.wldwExport);
    ini.WriteBool(kSection, QStringLiteral("cxd_import"), s.cxdImport);
    ini.WriteBool(kSection, QStringLiteral("cxd_export"), s.cxdExport);
    ini.WriteBool(kSection, QStringLiteral("wldw_upload"), s.wldwUpload);
    ini.WriteBool(kSection, QStringLiteral("cxd_download"), s.cxdDownload);
    ini.WriteInteger(kSection, QStringLiteral("ActivePageIndex"), s.activePageIndex);
    ini.WriteFloat(kSection, QStringLiteral("BL"), s.bl);
}

db::ConnectionParams HeadOfficeParams(const LinkSettings &settings, QString &missing)
{
    // Cleared first because ConnectHeadOffice passes the same string twice.
    missing.clear();
    if (settings.server.trimmed().isEmpty())
        missing = QStringLiteral("服务器");
    else if (settings.dbname.trimmed().isEmpty())
        missing = QStringLiteral("数据库");
    if (!missing.isEmpty())
        return {};
    // Only the upper-case letters mark a login whose password the server keeps as its MD5.
    const QString password = settings.user.contains(QLatin1String("MD5"), Qt::CaseSensitive)
                                 ? core::md5Hex(settings.password)
                                 : settings.password;
    // The MD5 test above looks at the configured name, so an operating-system login put in here
    // does not trigger the digest, whatever it is called.
    const QString user = settings.user.isEmpty() ? operatingSystemUser() : settings.user;
    db::ConnectionParams p = core::AccountSetParams(1, QString(), settings.dbname, settings.server, user,
                                                    password, kLinkConnectTimeoutSec);
    p.connectTimeoutSec = kLinkConnectTimeoutSec;
    return p;
}

bool ConnectHeadOffice(QWidget *window, std::unique_ptr<db::Connection> &link)
{
    // An earlier connection is dropped at once, so `link` is null on each path that returns true.
    link.reset();
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return true;
    LinkSettings settings = ReadLinkSettings(*core::FormDM->DefaultIni);
    QString missing;
    // Called for `missing` alone. The parameters are discarded, as they still hold the unresolved
    // server name.
    HeadOfficeParams(settings, missing);
    if (!missing.isEmpty()) {
        core::ShowMsgBox(window, QLatin1Char('[') + missing + QStringLiteral("]还没有配置！"), kCaption,
                         core::MB_OK | core::MB_ICONWARNING);
        return true;
    }
    // Must stay between the two HeadOfficeParams calls: the check needs no lookup, while the final
    // parameters need the resolved name.
    if (core::ResolveServerHost(settings.server) != 0)
        return true;
    const db::ConnectionParams params = HeadOfficeParams(settings, missing);
    try {
        link = db::Connection::open(params);
    } catch (const db::DbError &e) {
        link.reset();
        core::ShowMsgBoxWithReason(window, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, core::MB_OK);
        return true;
    }
    return false;
}

} // namespace lumora::exchange
