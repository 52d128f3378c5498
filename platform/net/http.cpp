#include "platform/net/http.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace lumora::net {
namespace {

QNetworkReply *send(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &method,
                    const QByteArray &body)
{
    const QByteArray verb = method.isEmpty() ? QByteArrayLiteral("GET") : method.toUpper();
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

} // namespace

HttpReply httpRequest(const HttpRequest &request)
{
    HttpReply result;
    if (!request.url.isValid() || request.url.isRelative()) {
        result.error = QStringLiteral("无效的网址：%1").arg(request.url.toString());
        return result;
    }

    QNetworkRequest netRequest(request.url);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                    : QNetworkRequest::ManualRedirectPolicy);
    if (!request.userAgent.isEmpty())
        netRequest.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    // A manager per call: it belongs to the calling thread, and a call never sees another
    // call's cookies or cached connections.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(send(manager, netRequest, request.method, request.body));

    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    if (request.timeoutMs > 0)
        timer.start(request.timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = timedOut ? 0 : status.toInt();
    result.body = timedOut ? QByteArray() : reply->readAll();
    if (timedOut) {
        result.error = QStringLiteral("请求超时");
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
    if (error)
        *error = reason;
    return reason.isEmpty() ? document.object() : QJsonObject();
}

} // namespace lumora::net
