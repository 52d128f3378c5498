#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace lumora::testing {

// One request as the loopback server received it.
struct HttpReceived
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A loopback HTTP server (127.0.0.1 only) on the test's thread: the blocking client call spins a
// local event loop, which serves it. Answers come from the routes by path, else from `answerer`;
// an empty route answer or std::nullopt accepts the request and never replies (a time-out).
class LoopbackHttpServer
{
public:
    using Answerer = std::function<std::optional<QByteArray>(const HttpReceived &)>;

    explicit LoopbackHttpServer(quint16 port = 0);

    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const;

    void route(const QByteArray &path, const QByteArray &answer) { m_routes.insert(path, answer); }
    // Answers the path (whatever its query) with `head` (status line, headers and any start of
    // the body), then `fillBytes` bytes of `fill`, written only as fast as the client takes them:
    // a reply of hundreds of megabytes never sits in the test's memory. A client that hangs up
    // ends it.
    void stream(const QByteArray &path, const QByteArray &head, qint64 fillBytes, char fill = ' ');
    // Bytes the streamed answers have handed to their sockets so far.
    qint64 streamedBytes() const { return m_streamed; }
    Answerer answerer;
    QList<HttpReceived> received;

    // A complete response with a body and Connection: close.
    static QByteArray answer(const QByteArray &statusLine, const QByteArray &body,
                             const QByteArray &extraHeaders = {},
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    // The status line and headers of a streamed answer, with Connection: close; a negative
    // length sends no Content-Length, so the body ends where the server hangs up.
    static QByteArray head(const QByteArray &statusLine, qint64 contentLength,
                           const QByteArray &contentType = "text/plain; charset=utf-8");

private:
    struct Stream
    {
        QByteArray head;
        qint64 fillBytes = 0;
        char fill = ' ';
    };

    void serve(class QTcpSocket *socket, const QByteArray &buffer);
    void startStream(class QTcpSocket *socket, const Stream &stream);

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_routes;
    QHash<QByteArray, Stream> m_streams;
    qint64 m_streamed = 0;
};

} // namespace lumora::testing
