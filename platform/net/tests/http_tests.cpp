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

const QString kGreeting = QStringLiteral("你好，药店！");

class HttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listening());
        m_server.route("/hello", CannedServer::answer("200 OK", kGreeting.toUtf8()));
        m_server.route("/moved", CannedServer::answer("302 Found", {}, "Location: /hello\r\n"));
        m_server.route("/fail", CannedServer::answer("500 Internal Server Error", "库存服务故障"));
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
    ASSERT_EQ(m_server.received.size(), 2);
    EXPECT_EQ(m_server.received[1].path, "/hello");

    request.followRedirects = false;
    const HttpReply manual = httpRequest(request);
    EXPECT_FALSE(manual.ok);
    EXPECT_EQ(manual.status, 302);
    EXPECT_EQ(m_server.received.size(), 3);
}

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
    EXPECT_EQ(m_server.received.size(), 1);

    clock.restart();
    EXPECT_TRUE(httpPostUtf8(m_server.url("/silent"), "x", "text/plain", 300).isEmpty());
    EXPECT_LT(clock.elapsed(), 1300);
}

TEST_F(HttpTest, BodyAndMethodReachTheServer)
{
    const QByteArray json = QStringLiteral(R"({"药品":"阿莫西林","数量":2})").toUtf8();
    EXPECT_EQ(httpPostUtf8(m_server.url("/echo"), json, "application/json; charset=utf-8"), QStringLiteral("收到"));
    ASSERT_EQ(m_server.received.size(), 1);
    EXPECT_EQ(m_server.received[0].method, "POST");
    EXPECT_EQ(m_server.received[0].body, json);
    EXPECT_EQ(m_server.received[0].headers.value("content-type"), "application/json; charset=utf-8");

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

TEST_F(HttpTest, WorksFromAWorkerThread)
{
    QString body;
    std::unique_ptr<QThread> worker(QThread::create([&] { body = httpGetUtf8(m_server.url("/hello"), 5000); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    EXPECT_EQ(body, kGreeting);
}

TEST(HttpFailureTest, NoServerOrBadUrlGivesReason)
{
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
        QString error = QStringLiteral("stale");
        const QJsonObject object = parseJsonObject(c.text, &error);
        EXPECT_EQ(error.isEmpty(), c.valid) << error.toStdString();
        EXPECT_EQ(object.isEmpty(), !c.valid);
    }
    EXPECT_EQ(parseJsonObject(R"({"msg":"成功"})").value("msg").toString(), QStringLiteral("成功"));
}

} // namespace
} // namespace lumora::net
