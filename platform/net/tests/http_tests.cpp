/*
 * Checks the HTTP calls and the JSON parser against servers on the loopback interface, so no
 * outside service is needed. The fixture sets up canned routes for each test, and the tests
 * compare both the reply the caller gets and the requests the server recorded. Tests on size and
 * redirects start further servers of their own. Time-outs and elapsed times are set far apart, so
 * that a request ended for the right reason can be told from one that merely ran out of time.
 */
#include "platform/net/http.h"
#include "testing/loopback_http.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace lumora::net {
namespace {

using CannedServer = lumora::testing::LoopbackHttpServer;

// Chinese text makes a wrong decoding visible, which plain ASCII would hide.
const QString kGreeting = QStringLiteral("你好，药店！");

// GoogleTest builds a new fixture for each test, so `received` holds only the requests of the
// running test and can be checked by exact count.
class HttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listening());
        m_server.route("/hello", CannedServer::answer("200 OK", kGreeting.toUtf8()));
        m_server.route("/moved", CannedServer::answer("302 Found", {}, "Location: /hello\r\n"));
        m_server.route("/fail", CannedServer::answer("500 Internal Server Error", "库存服务故障"));
        // The time-out test relies on this route never giving an answer.
        m_server.route("/silent", {});
        m_server.route("/echo", CannedServer::answer("200 OK", "收到"));
    }

    CannedServer m_server;
};

TEST_F(HttpTest, GetDecodesUtf8AndSendsHeaders)
{
    HttpRequest request;
    request.url = m_server.url("/hello");
    request.userAgent = "Lumora/1.0";
    request.headers = {{"X-Token", "abc123"}};
    const HttpReply reply = httpRequest(request);
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(QString::fromUtf8(reply.body), kGreeting);
    EXPECT_TRUE(reply.error.isEmpty());
    ASSERT_EQ(m_server.received.size(), 1);
    EXPECT_EQ(m_server.received[0].method, "GET");
    // Header names are looked up in lower case, whatever case the request used.
    EXPECT_EQ(m_server.received[0].headers.value("user-agent"), "Lumora/1.0");
    EXPECT_EQ(m_server.received[0].headers.value("x-token"), "abc123");

    EXPECT_EQ(httpGetUtf8(m_server.url("/hello")), kGreeting);
}

TEST_F(HttpTest, RedirectIsFollowedOnlyWhenAsked)
{
    HttpRequest request;
    request.url = m_server.url("/moved");

    const HttpReply followed = httpRequest(request);
    EXPECT_TRUE(followed.ok) << followed.error.toStdString();
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(QString::fromUtf8(followed.body), kGreeting);
    // Two requests, /moved and then /hello, show that the client itself went on to the target.
    ASSERT_EQ(m_server.received.size(), 2);
    EXPECT_EQ(m_server.received[1].path, "/hello");

    request.followRedirects = false;
    const HttpReply manual = httpRequest(request);
    EXPECT_FALSE(manual.ok);
    EXPECT_EQ(manual.status, 302);
    // Only one more than before: with redirects off, the 302 is handed back and /hello is not
    // asked again.
    EXPECT_EQ(m_server.received.size(), 3);
}

TEST_F(HttpTest, RedirectToAnotherHostIsNotFollowed)
{
    CannedServer other;
    ASSERT_TRUE(other.listening());
    other.route("/hello", CannedServer::answer("200 OK", "别处的答复"));
    const QByteArray otherPort = QByteArray::number(other.port());
    const struct
    {
        const char *name;
        QByteArray location;
        bool followed;
    } cases[] = {
        {"same host, other port", "http://127.0.0.1:" + otherPort + "/hello", true},
        {"other host", "http://localhost:" + otherPort + "/hello", false},
        {"other host, no scheme", "//localhost:" + otherPort + "/hello", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server outlives the cases, so its record is emptied to let each case count from
        // zero.
        other.received.clear();
        m_server.route("/away", CannedServer::answer("302 Found", {}, "Location: " + c.location + "\r\n"));
        HttpRequest request;
        request.url = m_server.url("/away");
        request.timeoutMs = 5000;
        const HttpReply reply = httpRequest(request);
        EXPECT_EQ(reply.ok, c.followed) << reply.error.toStdString();
        EXPECT_EQ(other.received.size(), c.followed ? 1 : 0);
        if (c.followed) {
            EXPECT_EQ(QString::fromUtf8(reply.body), QStringLiteral("别处的答复"));
        } else {
            EXPECT_TRUE(reply.body.isEmpty());
            EXPECT_TRUE(reply.error.contains(QStringLiteral("localhost"))) << reply.error.toStdString();
            // A redirect left waiting for permission would also fail, but only through the
            // time-out; this makes sure it was refused.
            EXPECT_NE(reply.error, QStringLiteral("请求超时"));
            }
    }
}

// The first case is stopped by the declared length, the second by counting the bytes as they
// arrive. The size is 512 << 20, or 536870912 bytes, against a default limit of 4 MB.
TEST_F(HttpTest, BodyBeyondTheLimitStopsTheTransfer)
{
    constexpr qint64 k512Mb = qint64(512) << 20;
    const struct
    {
        const char *name;
        qint64 declared; // Content-Length, negative for none
    } cases[] = {{"declared length", k512Mb}, {"no length, read to the end", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer big;
        big.stream("/big", CannedServer::head("200 OK", c.declared), k512Mb, 'x');
        HttpRequest request;
        request.url = big.url("/big");
        // Far above the 5 seconds allowed below, so a quick return cannot be the time-out at work.
        request.timeoutMs = 60000;
        QElapsedTimer clock;
        clock.start();
        const HttpReply reply = httpRequest(request);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_TRUE(reply.error.contains(QStringLiteral("超过"))) << reply.error.toStdString();
        // The client hung up long before the end: what it could have held is bounded by what was sent.
        EXPECT_LT(big.streamedBytes(), kDefaultMaxBodyBytes + (qint64(16) << 20));
    }
}

// Sizes sit exactly on the limit and one byte past it, because a body of 1000 bytes under a limit
// of 1000 must pass and 1001 must fail. The last case takes 8 MB under a limit of 12 MB, which
// shows that the default can be raised.
TEST_F(HttpTest, TheCallerSetsTheBodyLimit)
{
    const struct
    {
        qint64 limit;
        qint64 size;
        bool ok;
    } cases[] = {
        {0, kDefaultMaxBodyBytes, true},           // no limit given: the default
        {0, kDefaultMaxBodyBytes + 1, false},
        {1000, 1000, true},
        {1000, 1001, false},
        {3 * kDefaultMaxBodyBytes, 2 * kDefaultMaxBodyBytes, true},
    };
    for (const auto &c : cases) {
        // Each size is sent with and without a length, since the two are refused in different
        // places and must agree.
        for (const bool declared : {true, false}) {
            SCOPED_TRACE(QStringLiteral("limit %1, size %2, %3").arg(c.limit).arg(c.size)
                             .arg(declared ? "declared" : "undeclared").toStdString());
            CannedServer server;
            server.stream("/body", CannedServer::head("200 OK", declared ? c.size : -1), c.size, 'y');
            HttpRequest request;
            request.url = server.url("/body");
            request.maxBodyBytes = c.limit;
            request.timeoutMs = 20000;
            const HttpReply reply = httpRequest(request);
            EXPECT_EQ(reply.ok, c.ok) << reply.error.toStdString();
            // A refused body comes back empty, not cut to the limit.
            EXPECT_EQ(reply.body.size(), c.ok ? c.size : 0);
        }
    }

    // A HEAD answer names the length of a body it never sends.
    m_server.route("/large", CannedServer::head("200 OK", qint64(512) << 20));
    // The limit is left at its default, so the declared 512 MB would fail this request if HEAD
    // were not exempt from the length check.
    HttpRequest head;
    head.url = m_server.url("/large");
    head.method = "HEAD";
    const HttpReply reply = httpRequest(head);
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
}

// The full call keeps the server's explanation for the caller, while httpGetUtf8 turns the same
// answer into an empty string.
TEST_F(HttpTest, ErrorStatusIsNotOkButKeepsBody)
{
    const struct
    {
        const char *path;
        int status;
    } cases[] = {{"/fail", 500}, {"/nowhere", 404}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request;
        request.url = m_server.url(QString::fromLatin1(c.path));
        const HttpReply reply = httpRequest(request);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.error.contains(QString::number(c.status))) << reply.error.toStdString();
        EXPECT_FALSE(reply.body.isEmpty());
        EXPECT_TRUE(httpGetUtf8(request.url).isEmpty());
    }
}

// The lower bound shows that the call really waited, with 50 ms of slack for timer precision; the
// upper one leaves a second for a busy machine.
TEST_F(HttpTest, SilentServerTimesOut)
{
    HttpRequest request;
    request.url = m_server.url("/silent");
    request.timeoutMs = 600;
    QElapsedTimer clock;
    clock.start();
    const HttpReply reply = httpRequest(request);
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.error, QStringLiteral("请求超时"));
    EXPECT_GE(elapsed, 550);
    EXPECT_LT(elapsed, 1600);
    // One request only: a time-out is not followed by a retry.
    EXPECT_EQ(m_server.received.size(), 1);

    clock.restart();
    EXPECT_TRUE(httpPostUtf8(m_server.url("/silent"), "x", "text/plain", 300).isEmpty());
    EXPECT_LT(clock.elapsed(), 1300);
}

// The body is compared as bytes, so the UTF-8 text must arrive unchanged.
TEST_F(HttpTest, BodyAndMethodReachTheServer)
{
    const QByteArray json = QStringLiteral(R"({"药品":"阿莫西林","数量":2})").toUtf8();
    EXPECT_EQ(httpPostUtf8(m_server.url("/echo"), json, "application/json; charset=utf-8"), QStringLiteral("收到"));
    ASSERT_EQ(m_server.received.size(), 1);
    EXPECT_EQ(m_server.received[0].method, "POST");
    EXPECT_EQ(m_server.received[0].body, json);
    EXPECT_EQ(m_server.received[0].headers.value("content-type"), "application/json; charset=utf-8");

    // PUT has its own call in Qt, while the other two go out as custom requests; "delete" also
    // shows that the method is upper-cased on the way.
    for (const QByteArray &method : {QByteArray("PUT"), QByteArray("delete"), QByteArray("PATCH")}) {
        HttpRequest request;
        request.url = m_server.url("/echo");
        request.method = method;
        request.body = "payload";
        EXPECT_TRUE(httpRequest(request).ok) << method.constData();
        EXPECT_EQ(m_server.received.last().method, method.toUpper());
        EXPECT_EQ(m_server.received.last().body, "payload");
    }
}

// Running a loop here instead of only waiting keeps this thread handling events while the worker
// is blocked in its request. The connection is made before start(), so the end of the thread
// cannot be missed.
TEST_F(HttpTest, WorksFromAWorkerThread)
{
    QString body;
    std::unique_ptr<QThread> worker(QThread::create([&] { body = httpGetUtf8(m_server.url("/hello"), 5000); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // `body` is written by the worker, so it is read only after the thread has ended.
    worker->wait();
    EXPECT_EQ(body, kGreeting);
}

// Three ways to get no answer: a refused connection, a relative URL turned down before anything is
// sent, and a scheme that Qt cannot fetch. All must give status 0 and a reason other than the
// time-out.
TEST(HttpFailureTest, NoServerOrBadUrlGivesReason)
{
    // Listening on port 0 lets the system choose a free port; closing it again leaves a number
    // where nobody is expected to answer.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    const QUrl urls[] = {QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), QUrl(QStringLiteral("not a url")),
                         QUrl(QStringLiteral("gopher://127.0.0.1/x"))};
    for (const QUrl &url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        HttpRequest request;
        request.url = url;
        request.timeoutMs = 3000;
        const HttpReply reply = httpRequest(request);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.status, 0);
        EXPECT_FALSE(reply.error.isEmpty());
        EXPECT_NE(reply.error, QStringLiteral("请求超时"));
    }
}

TEST(JsonTest, ParseJsonObject)
{
    const struct
    {
        QByteArray text;
        bool valid;
    } cases[] = {
        {R"({"code":0,"msg":"成功"})", true}, {"[1,2]", false}, {"{\"code\":", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.constData());
        // Filled beforehand to show that a successful parse clears the text.
        QString error = QStringLiteral("stale");
        const QJsonObject object = parseJsonObject(c.text, &error);
        EXPECT_EQ(error.isEmpty(), c.valid) << error.toStdString();
        EXPECT_EQ(object.isEmpty(), !c.valid);
    }
    EXPECT_EQ(parseJsonObject(R"({"msg":"成功"})").value("msg").toString(), QStringLiteral("成功"));
}

} // namespace
} // namespace lumora::net
