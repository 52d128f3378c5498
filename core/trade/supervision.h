#pragma once

// HTTP routines of the web clients, and the client side of the drug e-supervision data-exchange
// service (a program of the regulator's platform that runs on this or another computer), with
// the supervision-code rows of document lines.

#include <QByteArray>
#include <QDate>
#include <QString>

#include <stdexcept>

class QWidget;

namespace lumora::db {
class Dataset;
}

namespace lumora::core {

// A request that did not complete: no connection, refused, time-out or an HTTP error status.
// Raised to the caller of a query routine, which reports it as an ordinary error.
class HttpError : public std::runtime_error
{
public:
    HttpError(const QString &message, int status)
        : std::runtime_error(message.toStdString()), m_message(message), m_status(status)
    {
    }
    QString message() const { return m_message; }
    // The HTTP status, 0 when no answer arrived.
    int status() const { return m_status; }

private:
    QString m_message;
    int m_status;
};

// Every request of these routines gives up after this long.
constexpr int kHttpTimeoutMs = 30000;

// GET with a browser user agent, following redirects; the body decoded from UTF-8. Throws
// HttpError when the request fails; an empty body is an empty reply, not an error. Both
// routines refuse (std::logic_error) to run while a transaction is open on the main connection.
void HttpGetUtf8(const QString &url, QString &reply, int timeoutMs = kHttpTimeoutMs);
// POST of the body as UTF-8, following redirects; the reply decoded from UTF-8. Throws HttpError.
void HttpPostUtf8(const QString &url, const QString &body, QString &reply, int timeoutMs = kHttpTimeoutMs,
                  const QByteArray &contentType = QByteArrayLiteral("text/plain; charset=utf-8"));

// The service's base URL for a host name or address ("" = the DrugCodeServerAddr setting):
// "http://<host>:9118/webService", or empty when the service is not used ("" or "无").
void GetSupervisionServiceUrl(const QString &address, QString &baseUrl);
// Posts a request text (JSON) to base + "/Upload" or base + "/Download". Throws HttpError.
void PostSupervisionUpload(const QString &baseUrl, const QString &request, QString &reply);
void PostSupervisionDownload(const QString &baseUrl, const QString &request, QString &reply);

// The queries. With the service off each returns false at once, without a message. A reply that
// is empty or not the service's JSON shows "网络不通或<<中国药品电子监管网数据交换平台>>未启动！",
// a refusal (code not 0) shows the service's message; both give false and leave the outputs
// alone. Transport failures throw HttpError. Call them outside any transaction.
//
// Get_DWBH: the partner's code at the regulator.
bool QuerySupervisionPartnerCode(const QString &partnerName, QString &code);
// Get_YPXX for one package code; dataType is "PurchaseWareHouseIn", "ReturnWareHouseIn",
// "SalesWareHouseOut" or "AllocateWareHouseOut".
bool QuerySupervisionBatch(const QString &drugCode, const QString &dataType, QString &batch,
                           QString &productionDate, QString &expiryDate);
bool QuerySupervisionDrug(const QString &drugCode, const QString &dataType, QString &name, QString &genericName,
                          QString &packageSize, QString &dosageForm, QString &manufacturer,
                          QString &approvalNumber, QString &unit);
// Get_UperEntChkOutList: appends one row per bill to `bills` (string fields LX, ID, RQ, InoutId,
// EntName, EntId; rows already there stay) and puts it on its first row. Dates go as
// "yyyy-MM-dd"; messages belong to `window`.
bool QueryUpstreamOutbound(QWidget *window, const QDate &beginDate, const QDate &endDate,
                           const QString &supplierCode, db::Dataset &bills);
// Get_ChkOutPhysicInfo: the JSON array of the bill's package codes, as the service sent it.
bool QueryOutboundCodes(const QString &billType, const QString &billId, const QString &supplierRef,
                        QString &codes);

// Appends and posts one row to `codes` (JG_JGDTB rows of the document) for the current line of
// `lines`. The line's UID links them; a line without one gets a new "hhmmsszzz" value (the next
// free millisecond when the document already uses it), written into the line, which is left in
// edit mode. `header` is not read: kind, number and department are the arguments. Direction
// is "1" (in) or "2" (out). When a handler refuses the line's edit or the row's post, db::Abort
// is thrown and neither dataset keeps a change.
void AddSupervisionCode(db::Dataset &header, db::Dataset &lines, db::Dataset &codes, const QString &kind,
                        const QString &number, const QString &department, const QString &code,
                        const QString &direction);
// Before a line is deleted: deletes the rows of `codes` that carry the line's UID, last to
// first; a line without UID deletes nothing. Returns the number of rows deleted.
int DeleteLineSupervisionCodes(db::Dataset &lines, db::Dataset &codes);

// The service's fixed port; tests point it elsewhere (0 restores 9118). Process-wide.
void SetSupervisionServicePortForTests(quint16 port);
// Time-out of the service's requests (0 or less restores kHttpTimeoutMs). Process-wide.
void SetSupervisionTimeout(int timeoutMs);

} // namespace lumora::core
