/*
 * Carries out one HTTP exchange as a blocking call and turns its outcome into a reply with a
 * status, a body and a readable error. The request is sent through a manager of its own, and a
 * local event loop then runs until the reply finishes or a handler aborts it for time, size or a
 * refused redirect. Each handler leaves a flag behind, and the flags decide which error is
 * reported after the loop. The UTF-8 helpers build on this call, while the JSON parser stands
 * apart from it.
 */
#include "platform/net/http.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace lumora::net {
namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;

QNetworkReply *send(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &method,
                    const QByteArray &body)
{
    // An empty method counts as GET, and upper-casing lets a caller write "delete" and have DELETE
    // sent.
    const QByteArray verb = method.isEmpty() ? QByteArrayLiteral("GET") : method.toUpper();
    // A GET with a body falls through to sendCustomRequest, because this get() call would drop the
    // body.
    if (verb == "GET" && body.isEmpty())
        return manager.get(request);
    if (verb == "HEAD")
        return manager.head(request);
    if (verb == "POST")
        return manager.post(request, body);
    if (verb == "PUT")
        return manager.put(request, body);
    return manager.sendCustomRequest(request, verb, body);
}

QString httpStatusText(int status, const QByteArray &reason)
{
    const QString text = QStringLiteral("服务器返回 HTTP %1").arg(status);
    return reason.isEmpty() ? text : text + QLatin1Char(' ') + QString::fromLatin1(reason);
}

// Only exact multiples take the larger unit, so the limit shown is never rounded: 4194304 gives "4
// MB", 2048 gives "2 KB", and 1536 stays in bytes because 1536 % 1024 is 512.
QString sizeText(qint64 bytes)
{
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 字节").arg(bytes);
}

// A redirect stays on the host that was asked, so a reply never comes from a server nobody
// configured; and a secure request is never continued in the clear.
bool mayRedirect(const QUrl &requested, const QUrl &target)
{
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (requested.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme != QLatin1String("https"))
        return false;
    // The port is not compared, so another port on the same host is accepted.
    return target.host().compare(requested.host(), Qt::CaseInsensitive) == 0;
}

} // namespace

HttpReply httpRequest(const HttpRequest &request)
{
    HttpReply result;
    // A relative URL can be valid for QUrl and still name no server to connect to.
    if (!request.url.isValid() || request.url.isRelative()) {
        result.error = QStringLiteral("无效的网址：%1").arg(request.url.toString());
        return result;
    }

    QNetworkRequest netRequest(request.url);
    // With the user-verified policy a redirect waits until redirectAllowed() is emitted, which
    // gives the handler below its chance to refuse.
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            request.followRedirects ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                    : QNetworkRequest::ManualRedirectPolicy);
    if (!request.userAgent.isEmpty())
        netRequest.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    // A manager per call: it belongs to the calling thread, and a call never sees another
    // call's cookies or cached connections.
    QNetworkAccessManager manager;
    // Declared after the manager so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(send(manager, netRequest, request.method, request.body));

    const qint64 limit = request.maxBodyBytes > 0 ? request.maxBodyBytes : kDefaultMaxBodyBytes;
    // The body is taken as it arrives and Qt buffers no more than this meanwhile, so a reply
    // far beyond the limit costs no more memory than the limit.
    reply->setReadBufferSize(std::min<qint64>(limit + 1, kReadBufferBytes));

    QEventLoop loop;
    bool timedOut = false;
    bool tooLarge = false;
    QUrl refusedRedirect;
    QByteArray body;
    // Set the matching flag before calling this: abort() emits finished() itself and leaves a
    // cancellation as the reply's error, so only the flag still tells why the exchange ended.
    const auto stop = [&] {
        reply->abort();
        loop.quit();
    };
    // With a limit of 1000 and 990 bytes held, this asks for at most 11; reaching 1001 proves the
    // body too large. While neither flag is set the body is within the limit, so the size asked
    // for is at least 1.
    const auto take = [&] {
        if (tooLarge || refusedRedirect.isValid())
            return;
        // One byte past the limit is enough to know; the rest stays unread.
        body += reply->read(limit + 1 - body.size());
        if (body.size() > limit) {
            tooLarge = true;
            stop();
        }
    };
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A HEAD reply declares the length of a body it does not send.
    const bool hasBody = request.method.compare("HEAD", Qt::CaseInsensitive) != 0;
    // A declared length over the limit ends the exchange before the body is collected. Replies
    // without a declared length are caught by the counting in `take`.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (hasBody && known && declared > limit && !tooLarge) {
            tooLarge = true;
            stop();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
        // A relative Location is resolved against the current hop, but the check compares with the
        // URL first requested, so a chain of redirects cannot drift to another host step by step.
        const QUrl next = reply->url().resolved(target);
        if (mayRedirect(request.url, next)) {
            emit reply->redirectAllowed();
        } else {
            refusedRedirect = next;
            stop();
        }
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        stop();
    });
    if (request.timeoutMs > 0)
        timer.start(request.timeoutMs);
    // A reply that is already finished may have no further signal to end the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    // Picks up bytes still buffered when finished() arrived. This read can itself set tooLarge, so
    // it has to come before the error is chosen.
    if (!timedOut)
        take();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = timedOut ? 0 : status.toInt();
    // Our own reasons are tested first: after an abort the reply may already carry a 200 status,
    // and its error text would speak only of a cancelled operation.
    if (timedOut) {
        result.error = QStringLiteral("请求超时");
    } else if (tooLarge) {
        result.error = QStringLiteral("服务器返回的内容超过 %1，已停止接收").arg(sizeText(limit));
    } else if (refusedRedirect.isValid()) {
        result.error = QStringLiteral("服务器要求转到其他主机（%1），已拒绝")
                           .arg(refusedRedirect.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    } else if (!status.isValid()) {
        result.error = QStringLiteral("网络请求失败：%1").arg(reply->errorString());
    } else if (result.status < 200 || result.status > 299) {
        result.error = httpStatusText(result.status,
                                      reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    } else if (reply->error() != QNetworkReply::NoError) {
        // A 2xx header followed by a broken transfer.
        result.error = QStringLiteral("网络请求失败：%1").arg(reply->errorString());
    } else {
        result.ok = true;
    }
    // What arrived before a failure of our own making is no answer at all.
    if (!timedOut && !tooLarge && !refusedRedirect.isValid())
        result.body = std::move(body);
    return result;
}

QString httpGetUtf8(const QUrl &url, int timeoutMs)
{
    HttpRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs;
    const HttpReply reply = httpRequest(request);
    return reply.ok ? QString::fromUtf8(reply.body) : QString();
}

QString httpPostUtf8(const QUrl &url, const QByteArray &body, const QByteArray &contentType, int timeoutMs)
{
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = body;
    request.timeoutMs = timeoutMs;
    // An empty content type adds no header at all.
    if (!contentType.isEmpty())
        request.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    const HttpReply reply = httpRequest(request);
    return reply.ok ? QString::fromUtf8(reply.body) : QString();
}

QJsonObject parseJsonObject(const QByteArray &data, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    QString reason;
    if (parseError.error != QJsonParseError::NoError)
        reason = QStringLiteral("JSON 格式错误（位置 %1）：%2").arg(parseError.offset).arg(parseError.errorString());
    else if (!document.isObject())
        reason = QStringLiteral("JSON 内容不是对象");
    // Written on success too, so a text left from an earlier call is cleared.
    if (error)
        *error = reason;
    return reason.isEmpty() ? document.object() : QJsonObject();
}

} // namespace lumora::net
