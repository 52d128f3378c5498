/*
 * Exchanges JSON with the supervision-code service over HTTP and ties the codes recorded for a
 * document to its lines. A query goes through askService, which finds the address, posts the
 * request and checks the reply; the query then reads its fields from the message. Bad replies and
 * refusals are shown to the user and give false, while transport failures leave as HttpError.
 * Requests must be made outside a transaction of the main connection. Line and code rows share a
 * UID, created with a line's first code.
 */
#include "core/trade/supervision.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "platform/net/http.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSet>
#include <QTime>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace lumora::core {

namespace {

constexpr quint16 kServicePort = 9118;
// Read each time an address is built, so a change takes effect with the next
// GetSupervisionServiceUrl call.
quint16 g_servicePort = kServicePort;
// Used by the two service posts; HttpGetUtf8 and HttpPostUtf8 take their own timeout from the
// caller.
int g_serviceTimeoutMs = kHttpTimeoutMs;

const char *const kBrowserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Win64; x64; Trident/5.0)";
const char *const kJsonContentType = "application/json; charset=utf-8";

QString notReachableText()
{
    return QStringLiteral("网络不通或<<中国药品电子监管网数据交换平台>>未启动！");
}

const QString &caption()
{
    static const QString text = QStringLiteral("提示：");
    return text;
}

// Common exit of the GET and POST helpers. An open transaction is a programming error and throws
// logic_error before anything is sent; a failed request throws HttpError. The reply is assigned
// only on success, so after a throw it still holds its earlier text.
void perform(net::HttpRequest &request, QString &reply)
{
    // Nobody may wait on an outside service while other computers wait on our locks.
    if (FormDM && FormDM->MainConnection && FormDM->MainConnection->inTransaction())
        throw std::logic_error("HTTP request while a transaction is open on the main connection");
    const net::HttpReply answer = net::httpRequest(request);
    if (!answer.ok)
        throw HttpError(answer.error, answer.status);
    reply = QString::fromUtf8(answer.body);
}

using Members = QList<QPair<QString, QString>>;

// One JSON string literal, escaped the way the JSON writer escapes (non-ASCII stays as it is).
QString jsonString(const QString &value)
{
    // A JSON document holds an array or object at its top, so the string is wrapped in a
    // one-element array and the two brackets are cut off again: ["a\"b"] leaves "a\"b" with its
    // quotes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The request object, indented, with its members in the order the service documents them
// (QJsonObject would sort them).
QString buildRequest(const QString &action, const Members &members)
{
    // SoftType and action come first in each request, followed by the members in the caller's
    // order. All values are sent as JSON strings.
    Members all{{QStringLiteral("SoftType"), Settings().DrugCodeInterface}, {QStringLiteral("action"), action}};
    all += members;
    QStringList lines;
    for (const auto &[name, value] : all)
        lines << QStringLiteral("    ") + jsonString(name) + QStringLiteral(": ") + jsonString(value);
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n");
}

// A member read as text: strings as they are, numbers and flags written out, missing as "".
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers are written without a fraction or exponent, so 12.0 gives 12; the bound
        // also keeps the cast within qint64. Others use up to 15 significant digits: 0.5 stays 0.5
        // and 1e15 becomes 1e+15.
        if (std::floor(number) == number && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // JSON null and a missing member both end here, so callers cannot tell them apart.
    default: return {};
    }
}

// The service writes structured results as JSON text inside `message`; a value that already is
// structured is taken as it is.
QJsonDocument structuredMessage(const QJsonValue &message)
{
    if (message.isObject())
        return QJsonDocument(message.toObject());
    if (message.isArray())
        return QJsonDocument(message.toArray());
    if (!message.isString())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toString().toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

void showNotReachable(QWidget *window)
{
    ShowMsgBox(window, notReachableText(), caption(), MB_OK);
}

// Sends one action to the download address. True with the reply's `message` when the service
// answered with code 0; false after telling the user why not (nothing when the service is off).
bool askService(QWidget *window, const QString &action, const Members &members, QJsonValue &message)
{
    QString baseUrl;
    // The empty address selects the configured server.
    GetSupervisionServiceUrl(QString(), baseUrl);
    if (baseUrl.isEmpty())
        return false;

    QString reply;
    // HttpError and the open-transaction error are not caught here; they pass through the query to
    // its caller without a message box.
    PostSupervisionDownload(baseUrl, buildRequest(action, members), reply);

    // An empty reply fails to parse as well.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.trimmed().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        showNotReachable(window);
        return false;
    }
    const QJsonObject object = document.object();
    const QJsonValue codeValue = object.value(QLatin1String("code"));
    bool numeric = codeValue.isDouble();
    // The code may arrive as a number or as text, so 0 and "0" both mean success. A fractional
    // number falls back to -1 and counts as an error code.
    int code = codeValue.toInt(-1);
    if (codeValue.isString())
        code = codeValue.toString().trimmed().toInt(&numeric);
    // Must be tested before the code's value: text such as "ok" converts to 0 and would otherwise
    // pass for success.
    if (!numeric) {
        // Without a code the reply is not the service's.
        showNotReachable(window);
        return false;
    }
    const QJsonValue text = object.value(QLatin1String("message"));
    if (code != 0) {
        // The service's own reason is shown when there is one; an empty reason with code 5 shows
        // the number 5 instead.
        QString reason = textOf(text);
        if (reason.isEmpty())
            reason = QStringLiteral("错误代码：%1").arg(code);
        ShowMsgBox(window, reason, caption(), MB_OK);
        return false;
    }
    // Set only on success. It is undefined when the reply had no message, which textOf turns into
    // empty text.
    message = text;
    return true;
}

// Get_YPXX's drug object, or false after the message when the reply holds none.
bool queryDrugObject(const QString &drugCode, const QString &dataType, QJsonObject &drug)
{
    QJsonValue message;
    if (!askService(nullptr, QStringLiteral("Get_YPXX"),
                    {{QStringLiteral("drugCode"), drugCode}, {QStringLiteral("dataType"), dataType}}, message))
        return false;
    const QJsonDocument document = structuredMessage(message);
    // A plain text or an array is no drug record, even though the service answered with code 0.
    if (!document.isObject()) {
        showNotReachable(nullptr);
        return false;
    }
    drug = document.object();
    return true;
}

QString member(const QJsonObject &object, const char *name)
{
    return textOf(object.value(QLatin1String(name)));
}

QString lineUidFormat()
{
    // Nine digits on the 24-hour clock: 09:05:07.042 gives 090507042. The first try and the later
    // ones must share this format, or the comparison with taken values would fail.
    return QStringLiteral("hhmmsszzz");
}

// Reads the rows by index instead of moving the cursor, so the caller's current line stays
// current. A closed dataset or one without a UID column adds nothing.
void collectUids(const db::Dataset &dataset, QSet<QString> &uids)
{
    const db::Field *field = dataset.FindField(QStringLiteral("UID"));
    if (!field || !dataset.Active())
        return;
    for (int row = 0; row < dataset.RecordCount(); ++row) {
        const QString uid = db::convert::toText(dataset.ValueAt(row, *field));
        if (!uid.isEmpty())
            uids.insert(uid);
    }
}

// Lines that get their first code within one millisecond must still get different links.
QString newLineUid(const db::Dataset &lines, const db::Dataset &codes)
{
    // Codes are checked as well as lines, because a code row may carry a UID that no present line
    // has.
    QSet<QString> taken;
    collectUids(lines, taken);
    collectUids(codes, taken);
    QTime time = QTime::currentTime();
    QString uid = time.toString(lineUidFormat());
    // Steps on by one millisecond until a free value is found: with 101500250 taken, 101500251 is
    // tried next. QTime wraps at midnight, and the limit of 86,400,000 steps covers each
    // millisecond of a day once.
    for (int step = 0; taken.contains(uid) && step < 24 * 3600 * 1000; ++step) {
        time = time.addMSecs(1);
        uid = time.toString(lineUidFormat());
    }
    return uid;
}

} // namespace

// Fetches the address with the browser agent text, follows redirects and decodes the body as
// UTF-8. Errors are thrown by perform.
void HttpGetUtf8(const QString &url, QString &reply, int timeoutMs)
{
    net::HttpRequest request;
    request.url = QUrl(url);
    request.userAgent = kBrowserAgent;
    request.followRedirects = true;
    request.timeoutMs = timeoutMs;
    perform(request, reply);
}

void HttpPostUtf8(const QString &url, const QString &body, QString &reply, int timeoutMs,
                  const QByteArray &contentType)
{
    net::HttpRequest request;
    request.url = QUrl(url);
    request.method = "POST";
    request.body = body.toUtf8();
    request.followRedirects = true;
    request.timeoutMs = timeoutMs;
    // An empty content type adds no header here.
    if (!contentType.isEmpty())
        request.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    perform(request, reply);
}

// Builds the base address to which the upload and download paths are added; an empty result means
// the service is off. The host must come without a port or path, since both are appended here.
void GetSupervisionServiceUrl(const QString &address, QString &baseUrl)
{
    baseUrl.clear();
    // The setting replaces only an empty argument. An argument of blanks is trimmed to nothing and
    // switches the service off instead.
    QString host = (address.isEmpty() ? Settings().DrugCodeServerAddr : address).trimmed();
    if (host.isEmpty() || host == QStringLiteral("无"))
        return;
    // These two captions contain a note in brackets that is no part of a host name, so each is
    // reduced to the bare host.
    if (host == QStringLiteral("localhost(本机)"))
        host = QStringLiteral("localhost");
    else if (host == QStringLiteral("127.0.0.1(本机)"))
        host = QStringLiteral("127.0.0.1");
    // The lower-case copy serves only the scheme test; the host itself keeps the case it was typed
    // in.
    const QString lower = host.toLower();
    // An address typed with the secure scheme is meant as typed.
    if (!lower.contains(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        host.prepend(QLatin1String("http://"));
    baseUrl = host + QStringLiteral(":%1/webService").arg(g_servicePort);
}

// Returns the raw reply; unlike the queries through askService, nothing here checks its code.
void PostSupervisionUpload(const QString &baseUrl, const QString &request, QString &reply)
{
    HttpPostUtf8(baseUrl + QStringLiteral("/Upload"), request, reply, g_serviceTimeoutMs, kJsonContentType);
}

void PostSupervisionDownload(const QString &baseUrl, const QString &request, QString &reply)
{
    HttpPostUtf8(baseUrl + QStringLiteral("/Download"), request, reply, g_serviceTimeoutMs, kJsonContentType);
}

bool QuerySupervisionPartnerCode(const QString &partnerName, QString &code)
{
    QJsonValue message;
    if (!askService(nullptr, QStringLiteral("Get_DWBH"), {{QStringLiteral("dwmc"), partnerName}}, message))
        return false;
    // A success without a message gives an empty code; on failure the caller's code is untouched.
    code = textOf(message);
    return true;
}

// The three results are written together after the drug object has been read, so a failed query
// leaves them all as they were. A field the service omits becomes empty.
bool QuerySupervisionBatch(const QString &drugCode, const QString &dataType, QString &batch,
                           QString &productionDate, QString &expiryDate)
{
    QJsonObject drug;
    if (!queryDrugObject(drugCode, dataType, drug))
        return false;
    batch = member(drug, "scph");
    productionDate = member(drug, "scrq");
    expiryDate = member(drug, "yxqz");
    return true;
}

// Uses the same Get_YPXX request as QuerySupervisionBatch but reads the drug's master data from
// the reply. On success all seven results are overwritten, missing fields with empty text, so a
// caller that wants to keep old values must check for that.
bool QuerySupervisionDrug(const QString &drugCode, const QString &dataType, QString &name, QString &genericName,
                          QString &packageSize, QString &dosageForm, QString &manufacturer,
                          QString &approvalNumber, QString &unit)
{
    QJsonObject drug;
    if (!queryDrugObject(drugCode, dataType, drug))
        return false;
    name = member(drug, "ypmc");
    genericName = member(drug, "tymc");
    packageSize = member(drug, "ypgg");
    dosageForm = member(drug, "jxmc");
    manufacturer = member(drug, "sccj");
    approvalNumber = member(drug, "pzwh");
    unit = member(drug, "jldw");
    return true;
}

// Adds one row per bill to the dataset, behind any rows already there, and ends on the first row.
// An empty list is a success. Abort on a refused row leaves the rows posted before it in place.
bool QueryUpstreamOutbound(QWidget *window, const QDate &beginDate, const QDate &endDate,
                           const QString &supplierCode, db::Dataset &bills)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    QJsonValue message;
    if (!askService(window, QStringLiteral("Get_UperEntChkOutList"),
                    {{QStringLiteral("beginDate"), beginDate.toString(dateFormat)},
                     {QStringLiteral("endDate"), endDate.toString(dateFormat)},
                     {QStringLiteral("shippingEntId"), supplierCode}},
                    message))
        return false;
    const QJsonDocument document = structuredMessage(message);
    if (!document.isArray()) {
        showNotReachable(window);
        return false;
    }

    // Dataset column on the left, JSON member on the right. LX, ID and EntId are filled from
    // billType, billId and refEntId, the same members QueryOutboundCodes sends.
    static const std::pair<const char *, const char *> kColumns[] = {
        {"LX", "billType"},        {"ID", "billId"},           {"RQ", "storeInOutDate"},
        {"InoutId", "entStoreInoutId"}, {"EntName", "entSendName"}, {"EntId", "refEntId"},
    };
    const QJsonArray list = document.array();
    for (const QJsonValue &element : list) {
        const QJsonObject bill = element.toObject();
        // A refused append must not turn into an edit of the row the cursor is on.
        if (!bills.Append())
            throw db::Abort();
        for (const auto &[column, name] : kColumns)
            bills.FieldByName(QLatin1String(column)).SetAsString(member(bill, name));
        if (!bills.Post())
            throw db::Abort();
    }
    bills.First();
    return true;
}

bool QueryOutboundCodes(const QString &billType, const QString &billId, const QString &supplierRef,
                        QString &codes)
{
    QJsonValue message;
    if (!askService(nullptr, QStringLiteral("Get_ChkOutPhysicInfo"),
                    {{QStringLiteral("billType"), billType},
                     {QStringLiteral("billId"), billId},
                     {QStringLiteral("refEntId"), supplierRef}},
                    message))
        return false;
    // A structured message is handed over as compact JSON text, a plain one as it is.
    codes = textOf(message);
    return true;
}

// Appends one code row for the current line and gives the line a UID if it has none. The line is
// not posted here: a new UID leaves it in edit for the caller to post or cancel.
void AddSupervisionCode(db::Dataset &header, db::Dataset &lines, db::Dataset &codes, const QString &kind,
                        const QString &number, const QString &department, const QString &code,
                        const QString &direction)
{
    Q_UNUSED(header);
    // Checked before either dataset is touched, so a wrong direction leaves no trace.
    if (direction != QLatin1String("1") && direction != QLatin1String("2"))
        throw std::invalid_argument("supervision-code direction must be \"1\" or \"2\"");

    db::Field &lineUid = lines.FieldByName(QStringLiteral("UID"));
    const QString drug = lines.FieldByName(QStringLiteral("YPBM")).AsString();
    const QString batch = lines.FieldByName(QStringLiteral("SCPH")).AsString();
    QString uid = lineUid.AsString().trimmed();
    // Remembered for the error path, which may remove only a UID made by this call.
    const bool newUid = uid.isEmpty();
    if (newUid) {
        // Both datasets are searched before the line is changed, while its UID is still empty.
        uid = newLineUid(lines, codes);
        // Refused edits throw Abort before any code row exists.
        if (lines.State() == db::DatasetState::Browse && !lines.Edit())
            throw db::Abort();
        lineUid.SetAsString(uid);
    }

    try {
        codes.Append();
        codes.FieldByName(QStringLiteral("DJLX")).SetAsString(kind);
        codes.FieldByName(QStringLiteral("DJID")).SetAsString(number);
        codes.FieldByName(QStringLiteral("BMBM")).SetAsString(department);
        codes.FieldByName(QStringLiteral("YPBM")).SetAsString(drug);
        codes.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
        codes.FieldByName(QStringLiteral("UID")).SetAsString(uid);
        codes.FieldByName(QStringLiteral("CODE")).SetAsString(code);
        codes.FieldByName(QStringLiteral("ZT")).SetAsString(direction);
        codes.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
        const QDateTime now = QDateTime::currentDateTime();
        // Drops the milliseconds, so 10:15:30.250 is stored as 10:15:30.
        codes.FieldByName(QStringLiteral("SJ")).SetAsDateTime(now.addMSecs(-now.time().msec()));
        codes.FieldByName(QStringLiteral("CZY")).SetAsString(Session().OperatorName);
        codes.FieldByName(QStringLiteral("Upload")).SetAsInteger(0);
        // The Abort thrown here is caught just below, so a refused post is cleaned up like any
        // other error.
        if (!codes.Post())
            throw db::Abort();
    } catch (...) {
        // A line keeps no link to a code it did not get.
        if (codes.State() == db::DatasetState::Insert)
            codes.Cancel();
        // A line that already had a UID keeps it, because earlier code rows may still point to it.
        if (newUid)
            lineUid.Clear();
        // The original exception goes on to the caller after the clean-up.
        throw;
    }
}

// Deletes the code rows that share the current line's UID and returns how many went; refused
// deletions are not counted. The line keeps its UID.
int DeleteLineSupervisionCodes(db::Dataset &lines, db::Dataset &codes)
{
    const QString uid = lines.FieldByName(QStringLiteral("UID")).AsString().trimmed();
    // Without this exit an empty UID would match each code row whose own UID is empty.
    if (uid.isEmpty())
        return 0;
    const db::Field &codeUid = codes.FieldByName(QStringLiteral("UID"));
    int deleted = 0;
    // Runs from the last row to the first, so a deletion does not shift the rows still to be
    // visited.
    for (int row = codes.RecordCount() - 1; row >= 0; --row) {
        if (db::convert::toText(codes.ValueAt(row, codeUid)).trimmed() != uid)
            continue;
        // ValueAt counts rows from 0 and SetRecNo from 1, so row 4 is record 5.
        codes.SetRecNo(row + 1);
        if (codes.Delete())
            ++deleted;
    }
    return deleted;
}

void SetSupervisionServicePortForTests(quint16 port)
{
    // Port 0 restores the default.
    g_servicePort = port == 0 ? kServicePort : port;
}

void SetSupervisionTimeout(int timeoutMs)
{
    // Zero or a negative value restores the default timeout.
    g_serviceTimeoutMs = timeoutMs > 0 ? timeoutMs : kHttpTimeoutMs;
}

} // namespace lumora::core
