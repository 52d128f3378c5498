#include "purchasing/distributor/distributor_service.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/trade/supervision.h"
#include "platform/db/dataset.h"
#include "platform/net/http.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace lumora::purchasing {

namespace {

quint16 g_port = kDistributorPort;
int g_timeoutMs = kDistributorTimeoutMs;
// Empty means the link is off. Otherwise it must end in a slash, because post() puts "webService/"
// directly behind it.
QString g_baseUrl;

constexpr int kPageRetries = 3;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

QString noAnswerText()
{
    return u("网络不通");
}

// One call: the reply text, or "" for anything that went wrong on the way.
QString post(const QString &operation, const QJsonObject &request)
{
    if (g_baseUrl.isEmpty())
        return {};
    const QString body = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented));
    QString reply;
    try {
        core::HttpPostUtf8(g_baseUrl + QStringLiteral("webService/") + operation, body, reply, g_timeoutMs,
                           QByteArrayLiteral("application/json; charset=utf-8"));
    } catch (const core::HttpError &) {
        // Whatever may already be in `reply` is dropped, so callers see either a whole answer or
        // empty text and need no handler of their own for HttpError.
        return {};
    }
    return reply;
}

// The three keys shared by the table operations. The stock query sends them as they are; the
// GetAll and GetPage calls add their field lists, and paging its record range.
QJsonObject tableRequest(const char *action, const QString &table, const QString &limit)
{
    return {{QStringLiteral("action"), QLatin1String(action)},
            {QStringLiteral("table"), table},
            {QStringLiteral("limit"), limit}};
}

// Lets the service send its message as something other than text: a number 7 becomes "7", while a
// missing or null value becomes empty text.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return {};
    return value.toVariant().toString();
}

// Trimming makes a value of blanks count as empty, which is what the callers test to find a drug
// without a distributor id.
QString scalarText(const QString &sql, const QString &value)
{
    return db::convert::toText(core::MainDb().scalar(sql, {value})).trimmed();
}

QString drugDistributorId(const QString &drugCode)
{
    return scalarText(QStringLiteral("select SKBM from BM_YP where BM=?"), drugCode);
}

// A header dataset without the column still yields a request, with empty text for that value.
QString fieldText(const db::Dataset &ds, const char *name)
{
    const db::Field *field = ds.FindField(QLatin1String(name));
    return field ? field->AsString() : QString();
}

QJsonObject orderRequest(const db::Dataset &header, const db::Dataset &lines);

} // namespace

QString BuildDistributorServiceUrl(const QString &address)
{
    QString host = address.trimmed();
    if (host.isEmpty())
        return {};
    const QString lower = host.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        host.prepend(QLatin1String("http://"));
    return host + QStringLiteral(":%1/").arg(g_port);
}

bool LoadSKServerURL()
{
    // Overwrites the old address even with an empty one, so clearing the setting and loading again
    // turns the link off.
    g_baseUrl = BuildDistributorServiceUrl(core::Settings().DistributorServerAddr);
    return !g_baseUrl.isEmpty();
}

const QString &DistributorServiceUrl()
{
    return g_baseUrl;
}

void SetDistributorServiceUrl(const QString &url)
{
    // Taken as given: no scheme, port or closing slash is added here.
    g_baseUrl = url;
}

QString SKDeptCustomerCode(const QString &department)
{
    return scalarText(QStringLiteral("select DWBH from BM_BM where BM=?"), department);
}

QString SKQuoted(const QString &value)
{
    QString text = value;
    // The value ends up inside a filter text, where a single quote would close it early: O'K has
    // to travel as 'O''K'.
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

namespace {

// Builds the whole order before anything is sent. Header values are copied by column name, the
// department is also translated to its customer number, and each line is kept only if its drug has
// a distributor id.
QJsonObject orderRequest(const db::Dataset &header, const db::Dataset &lines)
{
    const QString number = fieldText(header, "ID");
    const QString department = fieldText(header, "BMBM");
    // The order's day; a stored date-time would add a midnight the peer does not expect.
    const db::Field *day = header.FindField(QStringLiteral("RQ"));
    // A stored 2026-12-21 00:00 goes out as "2026-12-21"; a missing or null date goes out as empty
    // text.
    const QString date = day && !day->IsNull() ? day->AsDateTime().date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    QJsonObject request{
        {QStringLiteral("action"), QStringLiteral("Save_SK_DHD")},
        {QStringLiteral("djbh"), number},
        {QStringLiteral("duifbsh"), department},
        {QStringLiteral("rq"), date},
        {QStringLiteral("bm"), fieldText(header, "BMMC")},
        {QStringLiteral("ywy"), fieldText(header, "JBRMC")},
        {QStringLiteral("username"), fieldText(header, "ZDR")},
        {QStringLiteral("ydhrq"), date},
        {QStringLiteral("bendian"), department},
        {QStringLiteral("ywbmid"), department},
        {QStringLiteral("ywyid"), fieldText(header, "JBRBM")},
        {QStringLiteral("is_zx"), u("否")},
        {QStringLiteral("dwbh"), SKDeptCustomerCode(department)},
    };

    // Read by row, so the caller's grid neither scrolls nor fires its line events.
    QJsonArray rows;
    if (lines.Active()) {
        const db::Field &drug = lines.FieldByName(QStringLiteral("YPBM"));
        const db::Field &key = lines.FieldByName(QStringLiteral("XH"));
        const db::Field &quantity = lines.FieldByName(QStringLiteral("SL"));
        // Remembers the id found for each drug code, so a drug on several lines costs one query.
        // Empty results are kept too, which spares repeated queries for unmapped drugs.
        QHash<QString, QString> ids;
        for (int row = 0; row < lines.RecordCount(); ++row) {
            const QString code = db::convert::toText(lines.ValueAt(row, drug));
            auto found = ids.constFind(code);
            if (found == ids.cend())
                found = ids.insert(code, drugDistributorId(code));
            if (found->isEmpty())
                continue;
            // The line's own key serves as both serial number and sort value. Skipped lines leave
            // gaps: keys 3, 5 and 8 with 5 unmapped are sent as 3 and 8.
            const QString lineKey = db::convert::toText(lines.ValueAt(row, key));
            rows.append(QJsonObject{{QStringLiteral("djbh"), number},
                                    {QStringLiteral("dj_sn"), lineKey},
                                    {QStringLiteral("spid"), *found},
                                    {QStringLiteral("shl"), db::convert::toText(lines.ValueAt(row, quantity))},
                                    {QStringLiteral("dj_sort"), lineKey}});
        }
    }
    request.insert(QStringLiteral("rows"), rows);
    return request;
}

} // namespace

bool SKSaveOrder(const db::Dataset &header, const db::Dataset &lines, QString &message)
{
    // The request is built before post() looks at the base address, so the database lookups run
    // even while the link is off.
    const QString reply = post(QStringLiteral("ExecSave"), orderRequest(header, lines));
    if (reply.isEmpty()) {
        message = noAnswerText();
        return false;
    }
    QString error;
    const QJsonObject answer = net::parseJsonObject(reply.toUtf8(), &error);
    if (!error.isEmpty()) {
        message = error;
        return false;
    }
    message = textOf(answer.value(QLatin1String("message")));
    // Going through a variant accepts both 1 and "1"; a missing code converts to 0 and counts as a
    // refusal.
    return answer.value(QLatin1String("code")).toVariant().toInt() == 1;
}

bool SKSubmitOrder(const db::Dataset &header, const db::Dataset &lines)
{
    QString message;
    const bool saved = SKSaveOrder(header, lines, message);
    if (saved)
        core::ShowMsgBox(nullptr, u("提交成功！"), u("提示："), core::MB_OK | core::MB_ICONINFORMATION);
    else
        core::ShowMsgBoxWithReason(nullptr, u("提交失败！"), message, u("提示："), core::MB_OK | core::MB_ICONWARNING);
    return saved;
}

double SKGetUpstreamStock(const QString &drugCode, bool *transportFailed)
{
    // Cleared before the early return below, so a drug without an id is not reported as a failed
    // call.
    if (transportFailed)
        *transportFailed = false;
    const QString id = drugDistributorId(drugCode);
    if (id.isEmpty())
        return -1;
    const QString reply =
        post(QStringLiteral("GetString"),
             tableRequest("Get_Table_Recorders", QStringLiteral("hwspgx"), QStringLiteral("spid=") + SKQuoted(id)));
    if (reply.isEmpty()) {
        if (transportFailed)
            *transportFailed = true;
        return 0;
    }
    bool number = false;
    const double stock = reply.trimmed().toDouble(&number);
    // A reply such as "n/a" gives 0 with the flag still false, since the service did answer.
    return number ? stock : 0;
}

void SKGetAllTable(const QString &table, const QString &limit, const QString &listFields,
                   const QString &orderFields, QString &reply)
{
    QJsonObject request = tableRequest("GetAll_Table", table, limit);
    request.insert(QStringLiteral("listFields"), listFields);
    request.insert(QStringLiteral("orderFields"), orderFields);
    reply = post(QStringLiteral("GetAll"), request);
}

void SKGetOutboundBills(const QString &department, const QString &from, const QString &to, QString &reply)
{
    // For customer KH-7 this reads: dwbh='KH-7' and rq between '2026-12-01' and '2026-12-21'. A
    // department without a number asks for dwbh=''.
    const QString limit = QStringLiteral("dwbh=") + SKQuoted(SKDeptCustomerCode(department))
                          + QStringLiteral(" and rq between ") + SKQuoted(from) + QStringLiteral(" and ")
                          + SKQuoted(to);
    SKGetAllTable(QStringLiteral("pf_ckhz"), limit, QStringLiteral("djbh,rq"), QString(), reply);
}

void SKGetOutboundLines(const QString &billNumber, QString &reply)
{
    SKGetAllTable(QStringLiteral("pf_ckmx"), QStringLiteral("djbh=") + SKQuoted(billNumber),
                  QStringLiteral("spid,pihao,baozhiqi,sxrq,shl,dj,hshj,koul,je,shlv,she,hsje"),
                  QStringLiteral("dj_sort"), reply);
}

void SKGetPageTable(const QString &table, const QString &limit, const QString &listFields,
                    const QString &orderFields, int startRecord, int maxRecords, int &total, QString &rows)
{
    rows.clear();
    QJsonObject request = tableRequest("GetPage_Table", table, limit);
    request.insert(QStringLiteral("listFields"), listFields);
    request.insert(QStringLiteral("orderFields"), orderFields);
    request.insert(QStringLiteral("startRecord"), startRecord);
    request.insert(QStringLiteral("maxRecords"), maxRecords);
    const QString reply = post(QStringLiteral("GetPage"), request);
    if (reply.isEmpty())
        return;
    QString error;
    const QJsonObject answer = net::parseJsonObject(reply.toUtf8(), &error);
    if (!error.isEmpty())
        return;
    // Without this test a reply lacking the key would set the caller's total to 0.
    if (answer.contains(QLatin1String("total")))
        total = answer.value(QLatin1String("total")).toVariant().toInt();
    // An answer with no rows, or without the key, gives "[]" and not empty text; SKReadPages uses
    // this to tell an empty table from a failed call.
    rows = QString::fromUtf8(
        QJsonDocument(answer.value(QLatin1String("rows")).toArray()).toJson(QJsonDocument::Compact));
}

SKPagedReading SKReadPages(const QString &table, const QString &orderFields, int pageSize,
                           const std::function<bool(const QJsonArray &rows, int total)> &rows)
{
    SKPagedReading reading;
    int failures = 0;
    for (bool first = true;; first = false) {
        int total = reading.total;
        QString text;
        SKGetPageTable(table, QString(), QString(), orderFields, reading.received, pageSize, total, text);
        // Nothing at all on the first call: the service is not there.
        if (first && text.isEmpty()) {
            reading.end = SKPagedReading::End::NoAnswer;
            reading.message = noAnswerText();
            return reading;
        }
        const QJsonArray page = QJsonDocument::fromJson(text.toUtf8()).array();
        if (!text.isEmpty()) {
            reading.total = total;
            if (reading.received >= reading.total) {
                reading.end = SKPagedReading::End::Complete;
                return reading;
            }
        }
        // A page that brings nothing while rows are still due would otherwise be asked for forever.
        if (page.isEmpty()) {
            if (++failures > kPageRetries) {
                reading.end = SKPagedReading::End::PageFailed;
                reading.message = u("网络不通，已接收%1条（共%2条），下载中止！").arg(reading.received).arg(reading.total);
                return reading;
            }
            continue;
        }
        failures = 0;
        reading.received += int(page.size());
        const bool goOn = rows(page, reading.total);
        if (reading.received >= reading.total) {
            reading.end = SKPagedReading::End::Complete;
            return reading;
        }
        if (!goOn) {
            reading.end = SKPagedReading::End::Stopped;
            return reading;
        }
    }
}

void SetDistributorPortForTests(quint16 port)
{
    g_port = port == 0 ? kDistributorPort : port;
}

void SetDistributorTimeout(int timeoutMs)
{
    g_timeoutMs = timeoutMs > 0 ? timeoutMs : kDistributorTimeoutMs;
}

} // namespace lumora::purchasing
