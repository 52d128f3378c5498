/*
 * A small HTTP server on the loopback address that answers one request per connection and then
 * closes it. Incoming bytes gather in a buffer per socket, and serve looks at the whole buffer
 * each time until a full request is there. It records the request, then looks for a stream, a
 * fixed route and the answerer, in that order, and falls back to a 404. It all runs on Qt signals,
 * so the server's thread needs a running event loop.
 */
#include "testing/loopback_http.h"

#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace lumora::testing {

namespace {
constexpr qint64 kChunk = 64 * 1024;
}

LoopbackHttpServer::LoopbackHttpServer(quint16 port)
{
    m_server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Shared with the handler because a request may arrive in several pieces; it goes when
            // the socket's connection does.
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

// Each extra header must bring its own line end, since the blank line that closes the head follows
// directly.
QByteArray LoopbackHttpServer::answer(const QByteArray &statusLine, const QByteArray &body,
                                      const QByteArray &extraHeaders, const QByteArray &contentType)
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

QByteArray LoopbackHttpServer::head(const QByteArray &statusLine, qint64 contentLength, const QByteArray &contentType)
{
    QByteArray text = "HTTP/1.1 " + statusLine + "\r\nContent-Type: " + contentType + "\r\n";
    // A negative length leaves the header out, so the client learns the end of the body from the
    // close.
    if (contentLength >= 0)
        text += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    return text + "Connection: close\r\n\r\n";
}

void LoopbackHttpServer::stream(const QByteArray &path, const QByteArray &head, qint64 fillBytes, char fill)
{
    m_streams.insert(path, Stream{head, fillBytes, fill});
}

void LoopbackHttpServer::startStream(QTcpSocket *socket, const Stream &stream)
{
    auto remaining = std::make_shared<qint64>(stream.fillBytes);
    const QByteArray chunk(kChunk, stream.fill);
    // Tops the socket's queue up to a few chunks each time some of it went out.
    auto pump = [this, socket, remaining, chunk] {
        // At most about 256 KiB wait in the socket, so a huge body never sits in memory whole. 150
        // KiB go out as 64, 64 and 22.
        while (*remaining > 0 && socket->state() == QAbstractSocket::ConnectedState
               && socket->bytesToWrite() < 4 * kChunk) {
            const qint64 n = std::min<qint64>(*remaining, kChunk);
            if (socket->write(chunk.constData(), n) != n) {
                *remaining = -1; // the client is gone
                return;
            }
            *remaining -= n;
            m_streamed += n;
        }
        // The -1 marks the end as handled: bytesWritten still fires for queued bytes and would
        // close again. disconnectFromHost sends what is queued first.
        if (*remaining == 0) {
            *remaining = -1;
            socket->disconnectFromHost();
        }
    };
    socket->write(stream.head);
    m_streamed += stream.head.size();
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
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
    // The 4 is the blank line's "\r\n\r\n". Without a Content-Length the body counts as empty.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    received.append(request);

    const qsizetype query = request.path.indexOf('?');
    const QByteArray bare = query < 0 ? request.path : request.path.left(query);
    // Streams are matched without the query, routes below with it.
    if (const auto stream = m_streams.constFind(bare); stream != m_streams.cend()) {
        startStream(socket, *stream);
        return;
    }
    std::optional<QByteArray> reply;
    if (m_routes.contains(request.path))
        reply = m_routes.value(request.path);
    else if (answerer)
        reply = answerer(request);
    else
        reply = answer("404 Not Found", "no such path");
    // No reply leaves the connection open, as a server that never answers.
    if (!reply || reply->isEmpty())
        return;
    socket->write(*reply);
    socket->disconnectFromHost();
}

} // namespace lumora::testing
