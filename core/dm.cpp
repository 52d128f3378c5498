/*
 * Holds the shared data module with its database connections, and the free functions that reach
 * them through FormDM. Account set data becomes connection parameters in AccountSetParams,
 * OpenMainConnection opens them and binds the scratch queries, and MainDb hands the connection to
 * callers. The rest supplies the current time, local host data and calls to a web service, which
 * ResolveServerHost uses to turn a typed server name into a host. Clock and web getter can be
 * replaced for tests.
 */
#include "core/session/data_module.h"

#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/insurance.h"

#include "platform/net/http.h"
#include "platform/sys/host_info.h"
#include "platform/sys/program_folder.h"
#include "schema/catalog.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace lumora::core {

// Does not own the module. Null before one is installed and after the installed one is destroyed.
TFormDM *FormDM = nullptr;

namespace {

const char *const kUserAgent = "Mozilla/5.0 (compatible; Lumora)";
constexpr int kWebTimeoutMs = 10000;

// Accepts dot-separated labels of 1 to 63 letters, digits and hyphens that start with a letter or
// digit. Markup, spaces, commas and colons fail, so an error page is not taken for a host.
bool plausibleHostName(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*$"));
    return !text.isEmpty() && text.size() <= 253 && re.match(text).hasMatch();
}

} // namespace

TFormDM::TFormDM(QObject *parent) : QObject(parent)
{
    for (db::Dataset *ds : {&SQL_1, &SQL_2, &SQL_3, &SQL_4, &SQL_DM_1, &SQL_DM_2})
        ds->setParent(this);
    // Every dataset checks a text against its column's declared width before writing it.
    db::SetColumnInfoLookup(schema::columnInfo);
}

TFormDM::~TFormDM()
{
    // This body runs before the members are destroyed, so the queries let go of the connection
    // whatever the order of declaration.
    for (db::Dataset *ds : {&SQL_1, &SQL_2, &SQL_3, &SQL_4, &SQL_DM_1, &SQL_DM_2}) {
        ds->Close();
        ds->SetConnection(nullptr);
        ds->setParent(nullptr);
    }
    if (FormDM == this)
        FormDM = nullptr;
}

// The queries hold a bare pointer to the connection and must be bound again whenever it is
// replaced.
void TFormDM::bindScratchQueries()
{
    for (db::Dataset *ds : {&SQL_1, &SQL_2, &SQL_3, &SQL_4, &SQL_DM_1, &SQL_DM_2}) {
        ds->Close();
        ds->SetConnection(MainConnection.get());
    }
}

void TFormDM::OpenMainConnection(const db::ConnectionParams &params)
{
    // The old connection goes first, so if opening throws, the module is left without one.
    CloseMainConnection();
    MainConnection = db::Connection::open(params);
    // The handler captures this module, so the connection must not outlive it.
    MainConnection->setErrorHandler([this](db::Connection &, const db::DbError &e) {
        MainConnectionExecuteComplete(e);
    });
    bindScratchQueries();
}

void TFormDM::CloseMainConnection()
{
    // Queries are detached before the connection is destroyed, or they would keep a dangling
    // pointer.
    for (db::Dataset *ds : {&SQL_1, &SQL_2, &SQL_3, &SQL_4, &SQL_DM_1, &SQL_DM_2}) {
        ds->Close();
        ds->SetConnection(nullptr);
    }
    MainConnection.reset();
}

bool TFormDM::MainConnected() const
{
    return MainConnection && MainConnection->isOpen();
}

void TFormDM::OpenZTConnection(const db::ConnectionParams &params)
{
    ZTConnection.reset();
    ZTConnection = db::Connection::open(params);
}

// Acts on a lost connection alone; other errors pass by. The failed statement is not repeated
// here.
void TFormDM::MainConnectionExecuteComplete(const db::DbError &error)
{
    if (!error.connectionLost() || !MainConnection)
        return;
    // Inside a transaction the owner of the transaction gets the failure and rolls back; the
    // next command outside it reconnects.
    if (MainConnection->inTransaction())
        return;
    try {
        // Reopens the same object, so the pointers held by the queries stay valid.
        MainConnection->reopen();
    } catch (const db::DbError &e) {
        ShowMsgBox(nullptr, QStringLiteral("重连数据库发生错误：\n") + e.driverText(),
                   QStringLiteral("提示"), MB_OK | MB_ICONERROR);
    }
}

// Type 0 gives a SQLite file, any other value a PostgreSQL server. For SQLite, "shop" and
// "shop.mdb" both become DATA/shop.db in the program folder, while a name with a slash or
// backslash keeps its own folder.
db::ConnectionParams AccountSetParams(int dbType, const QString &dbName1, const QString &dbName2,
                                      const QString &serverName, const QString &user,
                                      const QString &password, int timeoutSec)
{
    db::ConnectionParams p;
    p.connectTimeoutSec = timeoutSec < 1 ? 15 : timeoutSec;
    if (dbType == 0) {
        p.engine = db::Engine::SQLite;
        QString file = dbName1.trimmed();
        file.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!file.contains(QLatin1Char('/')))
            file = sys::programPath(QStringLiteral("DATA/") + file);
        // Looks for the dot in the last part alone, so a folder such as v1.2 does not stop the
        // ending from being added.
        const QString base = file.section(QLatin1Char('/'), -1);
        if (!base.contains(QLatin1Char('.')))
            file += QStringLiteral(".db");
        else if (file.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
            file = file.left(file.size() - 4) + QStringLiteral(".db");
        p.file = file;
        p.createIfMissing = false;
        return p;
    }
    p.engine = db::Engine::PostgreSQL;
    p.database = dbName2.trimmed();
    QString host = serverName.trimmed();
    // "db1, 5433" gives host db1 and port 5433. With "db1,abc" or "db1,70000" the port stays 5432,
    // and the text after the comma is dropped all the same.
    const qsizetype comma = host.indexOf(QLatin1Char(','));
    p.port = 5432;
    if (comma >= 0) {
        bool ok = false;
        const int port = host.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && port > 0 && port < 65536)
            p.port = port;
        host = host.left(comma).trimmed();
    }
    p.host = host;
    p.user = user;
    p.password = password;
    return p;
}

// Throws instead of returning null. The reference is good until the main connection is closed or
// replaced.
db::Connection &MainDb()
{
    if (!FormDM || !FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库连接未打开"));
    return *FormDM->MainConnection;
}

namespace {
// A static inside the function is built on first use, so it does not depend on the initialization
// order between source files.
std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

// An empty function brings the real clock back.
void SetClockForTests(std::function<QDateTime()> clock)
{
    testClock() = std::move(clock);
}

QDateTime ComputerNow()
{
    if (testClock())
        return testClock()();
    return QDateTime::currentDateTime();
}

// Also stores the day in Session().CurrentRQ, with the test clock as well. If the server's time
// cannot be read it throws and leaves the stored day as it was.
QDateTime GetServerDate()
{
    if (testClock()) {
        const QDateTime now = testClock()();
        Session().CurrentRQ = now.date();
        return now;
    }
    db::Connection &c = MainDb();
    const QDateTime now = c.scalar(QStringLiteral("select ") + c.dialect().now()).toDateTime();
    if (!now.isValid())
        throw db::DbError(QStringLiteral("无法读取服务器时间"));
    Session().CurrentRQ = now.date();
    return now;
}

void ApplyCommandTimeout()
{
    if (!FormDM || !FormDM->MainConnection)
        return;
    db::Connection &c = *FormDM->MainConnection;
    // In PostgreSQL zero switches the statement time limit off for this session.
    if (c.engine() == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("set statement_timeout = 0"));
}

void ReadLocalHostInfo()
{
    SessionVars &s = Session();
    s.ComputerIP = QStringLiteral("0.0.0.0");
    s.ComputerName = sys::computerName();
    const QStringList addresses = sys::hostAddresses(s.ComputerName);
    if (!addresses.isEmpty())
        s.ComputerIP = addresses.last();
}

void CloseConnections()
{
    if (!FormDM)
        return;
    FormDM->CloseMainConnection();
    FormDM->DefaultIni.reset();
    ClearInsuranceModule(QStringLiteral("银海"));
}

void ServiceSiteUrl(const QString &prefix, QString &url)
{
    url.clear();
    const int line = Session().ServiceLineNo;
    if (line < 1 || line > 5 || !FormDM || !FormDM->DefaultIni)
        return;
    const QString domain = FormDM->DefaultIni->ReadString(QStringLiteral("ServiceSites"),
                                                          QStringLiteral("Site%1").arg(line), QString());
    if (domain.isEmpty())
        return;
    url = QStringLiteral("http://") + prefix + domain;
}

namespace {
std::function<QString(const QString &)> &webGetOverride()
{
    static std::function<QString(const QString &)> getter;
    return getter;
}
} // namespace

void SetWebServiceGetForTests(std::function<QString(const QString &url)> getter)
{
    webGetOverride() = std::move(getter);
}

// An invalid address and a failed request both leave the reply empty, so callers cannot tell them
// from an empty answer. The test getter is asked before the address is checked.
void WebServiceGet(const QString &url, QString &reply)
{
    reply.clear();
    if (webGetOverride()) {
        reply = webGetOverride()(url);
        return;
    }
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty() || u.host().isEmpty())
        return;
    net::HttpRequest request;
    request.url = u;
    request.userAgent = kUserAgent;
    request.timeoutMs = kWebTimeoutMs;
    const net::HttpReply r = net::httpRequest(request);
    if (r.ok)
        reply = QString::fromUtf8(r.body);
}

void CallWebService(const QString &name, const QString &query, QString &reply)
{
    QString base;
    ServiceSiteUrl(QStringLiteral("ip"), base);
    reply.clear();
    if (base.isEmpty())
        return;
    QUrl url(base + QStringLiteral("/Api/ErpUser/") + name);
    url.setQuery(QUrlQuery(query));
    WebServiceGet(url.toString(QUrl::FullyEncoded), reply);
}

// Returns 1 when the service answers "null" and 0 in all other cases, including failure. For
// "Shop.org,5433" it asks about shop.org, and the answer host7 makes the name host7,5433, a form
// AccountSetParams can split again.
int ResolveServerHost(QString &serverName)
{
    serverName = serverName.trimmed().toLower();
    if (!serverName.contains(QLatin1String(".org")) && !serverName.contains(QLatin1String(".top")))
        return 0;
    QString name = serverName;
    QString portSuffix;
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        portSuffix = name.mid(comma);
        name = name.left(comma);
    }
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("compCode"), name);
    QString reply;
    CallWebService(QStringLiteral("GetServerDynIp"), q.toString(QUrl::FullyEncoded), reply);
    reply = reply.trimmed();
    if (reply == QLatin1String("null")) {
        // Here the port suffix is dropped along with the comma.
        serverName = name;
        return 1;
    }
    // An unreachable service or a reply that is no host name leaves the name as typed, so the
    // connection attempt reports its own error.
    if (plausibleHostName(reply))
        serverName = reply + portSuffix;
    return 0;
}

} // namespace lumora::core
