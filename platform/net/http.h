#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace lumora::net {

// What a reply body may hold unless the request allows more.
inline constexpr qint64 kDefaultMaxBodyBytes = qint64(4) << 20;

struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray userAgent;
    // Zero or less waits without limit; every outside service should be given one.
    int timeoutMs = 15000;
    // A body beyond this many bytes fails the request and is not read further; zero or less
    // takes kDefaultMaxBodyBytes. A caller that expects more raises it.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    // Redirects are followed only on the requested host, and never from https to http.
    bool followRedirects = true;
};

struct HttpReply
{
    // True only when the exchange completed and the server answered 2xx.
    bool ok = false;
    // The final HTTP status (after redirects), 0 when no answer arrived.
    int status = 0;
    // What the server sent, also for error statuses; empty after a time-out, a body beyond the
    // limit or a refused redirect.
    QByteArray body;
    // A readable reason when ok is false ("请求超时" on time-out).
    QString error;
};

// Blocks the calling thread until the reply is complete or the time-out aborts it. A local
// event loop keeps the thread's timers and painting alive meanwhile, but holds back user
// input so a form cannot be re-entered. Callable from any thread with a QCoreApplication.
// The time-out covers the whole exchange, however steadily the body trickles in.
HttpReply httpRequest(const HttpRequest &request);

// The body decoded from UTF-8, or empty on any failure: callers treat "empty" as failed.
QString httpGetUtf8(const QUrl &url, int timeoutMs = 15000);
QString httpPostUtf8(const QUrl &url, const QByteArray &body, const QByteArray &contentType,
                     int timeoutMs = 15000);

// The top-level JSON object of `data`; an empty object and a reason in `error` when the text
// is not JSON or its top level is not an object.
QJsonObject parseJsonObject(const QByteArray &data, QString *error = nullptr);

} // namespace lumora::net
