#include "testing/loopback_http.h"

#include <QTcpSocket>

#include <memory>

namespace lumora::testing {

LoopbackHttpServer::LoopbackHttpServer(quint16 port)
{
    m_server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, *buffer);
            });
        }
    });
}

QString LoopbackHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QByteArray LoopbackHttpServer::answer(const QByteArray &statusLine, const QByteArray &body,
                                      const QByteArray &extraHeaders, const QByteArray &contentType)
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackHttpServer::serve(QTcpSocket *socket, const QByteArray &buffer)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    HttpReceived request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    received.append(request);

    std::optional<QByteArray> reply;
    if (m_routes.contains(request.path))
        reply = m_routes.value(request.path);
    else if (answerer)
        reply = answerer(request);
    else
        reply = answer("404 Not Found", "no such path");
    if (!reply || reply->isEmpty())
        return;
    socket->write(*reply);
    socket->disconnectFromHost();
}

} // namespace lumora::testing
