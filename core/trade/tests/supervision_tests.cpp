/*
 * Runs the client against a real HTTP server on the loopback address, so a test scripts the answer
 * through `answerer` and then reads what was sent from `received`. The groups build on each other:
 * plain GET and POST, the service's base URL, the queries with their messages and outputs, and
 * last the supervision-code rows that tie scanned codes to document lines. Settings, service port
 * and time-out are shared by the whole process, so the tests that change them put them back. The
 * row tests mostly use cached updates, which lets them tell rows in memory from rows stored.
 */
#include "core/trade/supervision.h"
#include "testing/loopback_http.h"

#include "testing/core_fixture.h"
#include "platform/db/dataset.h"
#include "testing/responder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

using namespace lumora;
using namespace lumora::core;
using lumora::db::Dataset;
using lumora::db::FieldType;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

const QString kNotReachable = QStringLiteral("网络不通或<<中国药品电子监管网数据交换平台>>未启动！");
const QString kCaption = QStringLiteral("提示：");

using Received = lumora::testing::HttpReceived;

// What the loopback server sends back: a full HTTP response, or nothing at all (the request is
// accepted and never answered).
using Answerer = lumora::testing::LoopbackHttpServer::Answerer;

// `extraHeaders` holds complete header lines, each with its own "\r\n", as in the redirect test.
// The content type is JSON for every answer, also where the body is plain text.
QByteArray httpAnswer(const QByteArray &statusLine, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return lumora::testing::LoopbackHttpServer::answer(statusLine, body, extraHeaders,
                                                       "application/json; charset=utf-8");
}

QByteArray ok(const QByteArray &body)
{
    return httpAnswer("200 OK", body);
}

// The service's reply object with `message` as given (a JSON text goes in as a string).
QByteArray serviceReply(int code, const QJsonValue &message)
{
    // Drug data and bill lists travel as JSON inside a JSON string, so they are parsed twice.
    // serviceReply(0, "{}") gives {"code":0,"message":"{}"}, where the message is a text of two
    // characters and not an object.
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}})
        .toJson(QJsonDocument::Compact);
}

// Answers an empty 200 unless a test says otherwise.
class LoopbackServer : public lumora::testing::LoopbackHttpServer
{
public:
    explicit LoopbackServer(quint16 port = 0) : LoopbackHttpServer(port)
    {
        // Set in the constructor and replaceable at any time, since tests assign their own
        // function. Returning std::nullopt instead of bytes leaves the request unanswered.
        answerer = [](const Received &) -> std::optional<QByteArray> { return ok({}); };
    }
};

// ---------------------------------------------------------------------------------------------
// HTTP routines

class HttpRoutinesTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // did not start.
    void SetUp() override { ASSERT_TRUE(m_server.listening()); }
    LoopbackServer m_server;
};

TEST_F(HttpRoutinesTest, GetSendsTheBrowserAgentFollowsRedirectsAndDecodesUtf8)
{
    m_server.answerer = [](const Received &r) -> std::optional<QByteArray> {
        // Only "/moved" redirects. The client then asks for "/card", which gets the text below, so
        // one call leaves two entries in `received`.
        if (r.path == "/moved")
            return httpAnswer("302 Found", {}, "Location: /card\r\n");
        return ok(QStringLiteral("会员卡：张三").toUtf8());
    };
    // A preset value shows that the reply is replaced, not appended to.
    QString reply = QStringLiteral("stale");
    HttpGetUtf8(m_server.url(QStringLiteral("/moved")), reply);
    EXPECT_EQ(reply, QStringLiteral("会员卡：张三"));
    ASSERT_EQ(m_server.received.size(), 2);
    EXPECT_EQ(m_server.received[1].path, "/card");
    // Both requests are checked, because the one that follows the redirect must carry the same
    // agent as the first.
    for (const Received &r : m_server.received) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.value("user-agent"),
                  "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Win64; x64; Trident/5.0)");
    }
}

TEST_F(HttpRoutinesTest, PostSendsTheBodyAsUtf8)
{
    m_server.answerer = [](const Received &) { return ok(QStringLiteral("已收到").toUtf8()); };
    const QString body = QStringLiteral("{\"dwmc\": \"康宁医药有限公司\"}");
    QString reply;
    HttpPostUtf8(m_server.url(QStringLiteral("/post")), body, reply);
    EXPECT_EQ(reply, QStringLiteral("已收到"));
    ASSERT_EQ(m_server.received.size(), 1);
    EXPECT_EQ(m_server.received[0].method, "POST");
    // Compared as bytes: the Chinese name takes three bytes a character in UTF-8, so any other
    // encoding of the body would show here.
    EXPECT_EQ(m_server.received[0].body, body.toUtf8());
    // No content type was passed, so this is the default argument of HttpPostUtf8.
    EXPECT_EQ(m_server.received[0].headers.value("content-type"), "text/plain; charset=utf-8");
}

TEST_F(HttpRoutinesTest, EmptyBodyIsAnEmptyReplyNotAnError)
{
    // The old text must be cleared; otherwise a caller would take an earlier reply for the answer
    // to this request.
    QString reply = QStringLiteral("stale");
    EXPECT_NO_THROW(HttpPostUtf8(m_server.url(QStringLiteral("/x")), QStringLiteral("a"), reply));
    EXPECT_TRUE(reply.isEmpty());
}

TEST_F(HttpRoutinesTest, FailuresThrowWithTheReason)
{
    m_server.answerer = [](const Received &r) -> std::optional<QByteArray> {
        // With no answer to "/silent", only the client's time-out can end the request. Every other
        // path gets a 500.
        if (r.path == "/silent")
            return std::nullopt;
        return httpAnswer("500 Internal Server Error", "服务故障");
    };
    // Listening on port 0 gets a free port from the system. Once the server is closed nobody
    // listens there, so a connection to that port is refused rather than left waiting.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();

    const struct
    {
        QString url;
        // 0 stands for no HTTP answer at all, which covers both the refused connection and the
        // time-out. `timeOut` tells those two apart by their message.
        int status;
        bool timeOut;
    } cases[] = {
        {m_server.url(QStringLiteral("/fail")), 500, false},
        {refused, 0, false},
        {m_server.url(QStringLiteral("/silent")), 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // GET and POST must fail alike, so each case runs twice, with a time-out of 400 ms in
        // place of the default 30000.
        for (const bool post : {false, true}) {
            QString reply = QStringLiteral("stale");
            QElapsedTimer clock;
            clock.start();
            try {
                if (post)
                    HttpPostUtf8(c.url, QStringLiteral("x"), reply, 400);
                else
                    HttpGetUtf8(c.url, reply, 400);
                // Records the failure without leaving the test, so the checks after the catch
                // still run.
                ADD_FAILURE() << "no HttpError";
            } catch (const HttpError &e) {
                EXPECT_EQ(e.status(), c.status);
                EXPECT_FALSE(e.message().isEmpty());
                // Works in both directions: the silent case must have exactly this text, and the
                // other two must not have it.
                EXPECT_EQ(e.message() == QStringLiteral("请求超时"), c.timeOut) << e.message().toStdString();
                if (c.status) {
                    EXPECT_TRUE(e.message().contains(QString::number(c.status))) << e.message().toStdString();
                }
            }
            // On failure the caller's text stays as it was, unlike the empty reply above, which
            // clears it.
            EXPECT_EQ(reply, QStringLiteral("stale"));
            // Well above the 400 ms asked for, to allow for a slow machine, yet far below the
            // default of 30 seconds, so a time-out argument that is ignored would be noticed.
            EXPECT_LT(clock.elapsed(), 2500);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Service address

TEST(SupervisionUrlTest, BaseUrlFromTheAddressOrTheSetting)
{
    // Settings belong to the session and are shared by the process, hence a reset before the table
    // and another after it.
    ResetSession();
    const struct
    {
        QString setting;
        QString address;
        QString expected;
    } cases[] = {
        {QString(), QString(), QString()},
        {QStringLiteral("无"), QString(), QString()},
        {QStringLiteral("  "), QString(), QString()},
        {QStringLiteral("127.0.0.1(本机)"), QString(), QStringLiteral("http://127.0.0.1:9118/webService")},
        {QStringLiteral("localhost(本机)"), QString(), QStringLiteral("http://localhost:9118/webService")},
        {QStringLiteral(" 192.168.1.20 "), QString(), QStringLiteral("http://192.168.1.20:9118/webService")},
        {QStringLiteral("HTTP://JGServer"), QString(), QStringLiteral("HTTP://JGServer:9118/webService")},
        {QStringLiteral("https://jg.example.cn"), QString(), QStringLiteral("https://jg.example.cn:9118/webService")},
        // An explicit address wins over the setting, also over "无".
        {QStringLiteral("无"), QStringLiteral("10.0.0.8"), QStringLiteral("http://10.0.0.8:9118/webService")},
        {QStringLiteral("10.0.0.8"), QStringLiteral("无"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.setting + QStringLiteral(" | ") + c.address).toStdString());
        Settings().DrugCodeServerAddr = c.setting;
        // An unused service must give an empty URL, so the old text has to be overwritten in those
        // cases too.
        QString url = QStringLiteral("stale");
        GetSupervisionServiceUrl(c.address, url);
        EXPECT_EQ(url, c.expected);
    }
    ResetSession();
}

// The local-machine choice reaches the service's real port and paths.
TEST(SupervisionUrlTest, LocalMachineChoiceUsesPort9118)
{
    std::unique_ptr<LoopbackServer> server;
    // Another test process may hold the port for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A new server for every attempt, because the port is bound in the constructor. Twenty
        // attempts with 250 ms between them wait about 5 seconds at most.
        server = std::make_unique<LoopbackServer>(quint16(9118));
        if (server->listening())
            break;
        // Leaves the pointer null if the last attempt fails too, which is what the check after the
        // loop reads.
        server.reset();
        QThread::msleep(250);
    }
    if (!server)
        GTEST_SKIP() << "port 9118 of 127.0.0.1 is in use";

    ResetSession();
    Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1(本机)");
    // One answer serves both paths. The upload hands it back as plain text, while the partner
    // query reads the code from it.
    server->answerer = [](const Received &) { return ok(serviceReply(0, QStringLiteral("JG0001"))); };
    QString base;
    // Two routes to the address are tested: the upload gets this base URL handed in, and the query
    // below works it out from the setting by itself.
    GetSupervisionServiceUrl(QString(), base);
    QString reply;
    PostSupervisionUpload(base, QStringLiteral("{}"), reply);
    QString code;
    EXPECT_TRUE(QuerySupervisionPartnerCode(QStringLiteral("康宁医药"), code));
    EXPECT_EQ(code, QStringLiteral("JG0001"));
    ASSERT_EQ(server->received.size(), 2);
    EXPECT_EQ(server->received[0].path, "/webService/Upload");
    EXPECT_EQ(server->received[1].path, "/webService/Download");
    ResetSession();
}

// ---------------------------------------------------------------------------------------------
// Service queries

class SupervisionQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listening());
        ResetSession();
        // The service counts as switched on once an address is set. The "2" in DrugCodeInterface
        // is the value that the expected requests carry as SoftType.
        Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
        Settings().DrugCodeInterface = QStringLiteral("2");
        // The server's port differs from 9118, so the client has to be pointed at it before the
        // first query.
        SetSupervisionServicePortForTests(m_server.port());
    }
    void TearDown() override
    {
        // 0 restores port 9118 here and the standard time-out on the next line. Both are
        // process-wide and would otherwise reach the tests that run afterwards.
        SetSupervisionServicePortForTests(0);
        SetSupervisionTimeout(0);
        ResetSession();
    }

    void answer(const QByteArray &body)
    {
        // The body is captured by value, since the lambda is called long after the caller's
        // temporary has gone.
        m_server.answerer = [body](const Received &) { return ok(body); };
    }
    // Needs at least one received request. Parsing loses the order of the members and the layout,
    // so tests that care about those compare the raw body instead.
    QJsonObject lastRequest() const
    {
        return QJsonDocument::fromJson(m_server.received.last().body).object();
    }

    LoopbackServer m_server;
};

TEST_F(SupervisionQueryTest, RequestIsIndentedUtf8JsonPostedToDownload)
{
    answer(serviceReply(0, QStringLiteral("JG0001")));
    QString code;
    ASSERT_TRUE(QuerySupervisionPartnerCode(QStringLiteral("康宁医药有限公司"), code));
    ASSERT_EQ(m_server.received.size(), 1);
    // Refers into the list of received requests, which grows with the next query, so it is read
    // only before that.
    const Received &r = m_server.received[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/webService/Download");
    EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8");
    // The text is compared whole, because order, four-space indent and final line feed are all
    // part of what is checked.
    EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral("{\n    \"SoftType\": \"2\",\n    \"action\": \"Get_DWBH\",\n"
                                                        "    \"dwmc\": \"康宁医药有限公司\"\n}\n"));

    // Members in the documented order, texts escaped where JSON needs it.
    QString batch, produced, expiry;
    // An object without members is a valid answer: the query succeeds and finds no batch data in
    // it.
    answer(serviceReply(0, QStringLiteral("{}")));
    ASSERT_TRUE(QuerySupervisionBatch(QStringLiteral("81234567890123456789"), QStringLiteral("SalesWareHouseOut"),
                                      batch, produced, expiry));
    EXPECT_EQ(QString::fromUtf8(m_server.received.last().body),
              QStringLiteral("{\n    \"SoftType\": \"2\",\n    \"action\": \"Get_YPXX\",\n"
                             "    \"drugCode\": \"81234567890123456789\",\n    \"dataType\": \"SalesWareHouseOut\"\n}\n"));
    QString codes;
    // The bill id B"1\2 holds a quote and a backslash. It must be escaped on the way out so that
    // it parses back unchanged. The server still answers "{}", which this query accepts because it
    // hands the message on unread.
    ASSERT_TRUE(QueryOutboundCodes(QStringLiteral("201"), QStringLiteral("B\"1\\2"), QStringLiteral("E9"), codes));
    const QJsonObject sent = lastRequest();
    EXPECT_EQ(sent.value("action").toString(), QStringLiteral("Get_ChkOutPhysicInfo"));
    EXPECT_EQ(sent.value("billType").toString(), QStringLiteral("201"));
    EXPECT_EQ(sent.value("billId").toString(), QStringLiteral("B\"1\\2"));
    EXPECT_EQ(sent.value("refEntId").toString(), QStringLiteral("E9"));
}

TEST_F(SupervisionQueryTest, PartnerCodeOnSuccessAndRefusal)
{
    QString code = QStringLiteral("old");
    answer(serviceReply(0, QStringLiteral("JG3301")));
    EXPECT_TRUE(QuerySupervisionPartnerCode(QStringLiteral("康宁医药"), code));
    EXPECT_EQ(code, QStringLiteral("JG3301"));

    code = QString();
    // Any code other than 0 is a refusal, and its message is shown to the user as it stands.
    answer(serviceReply(1, QStringLiteral("未找到该企业")));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("未找到该企业"), Answer::Ok).withCaption(kCaption).withButtons(ui::Buttons::Ok);
        EXPECT_FALSE(QuerySupervisionPartnerCode(QStringLiteral("康宁医药"), code));
    }
    // The refusal text sits in the same member as a partner code would, so it must not end up in
    // the output.
    EXPECT_TRUE(code.isEmpty());
}

TEST_F(SupervisionQueryTest, RepliesThatAreNotTheServicesFailWithTheNetworkMessage)
{
    // The first six are no valid envelope: nothing, blanks, HTML, an array, a missing code and a
    // code that is text. The last two have code 0, but their message is not the object that a
    // batch query needs.
    const QByteArray replies[] = {
        "", "  \r\n", "<html>服务不可用</html>", "[1,2]", R"({"message":"成功"})", R"({"code":"x","message":"1"})",
        // code 0 but the drug data is no object
        R"({"code":0,"message":"不是JSON"})", R"({"code":0,"message":"[1]"})",
    };
    for (const QByteArray &reply : replies) {
        SCOPED_TRACE(reply.constData());
        answer(reply);
        // Three different values, joined in the check below, so that a change to any one of the
        // outputs shows.
        QString batch = QStringLiteral("B1"), produced = QStringLiteral("P1"), expiry = QStringLiteral("E1");
        {
            ScriptedResponder responder;
            responder.expectMessage(kNotReachable, Answer::Ok).withCaption(kCaption);
            EXPECT_FALSE(QuerySupervisionBatch(QStringLiteral("1234567890123456"), QStringLiteral("PurchaseWareHouseIn"),
                                               batch, produced, expiry));
        }
        EXPECT_EQ(batch + produced + expiry, QStringLiteral("B1P1E1"));
    }
}

TEST_F(SupervisionQueryTest, TransportFailuresAreRaisedWithoutAMessage)
{
    SetSupervisionTimeout(400);
    // All queries go to the same path, so the action in the body decides: the partner query is
    // left waiting and the others get a 503.
    m_server.answerer = [](const Received &r) -> std::optional<QByteArray> {
        if (r.body.contains("Get_DWBH"))
            return std::nullopt;
        return httpAnswer("503 Service Unavailable", "busy");
    };
    ScriptedResponder responder; // any message box fails the test
    QString code = QStringLiteral("old");
    QElapsedTimer clock;
    clock.start();
    try {
        QuerySupervisionPartnerCode(QStringLiteral("康宁医药"), code);
        ADD_FAILURE() << "a silent service did not time out";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("请求超时"));
    }
    // The lower bound shows that the client really waited for its 400 ms, with some room for a
    // coarse timer; the upper one that it used the shortened time-out.
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(code, QStringLiteral("old"));

    QString codes;
    EXPECT_THROW(QueryOutboundCodes(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), codes), HttpError);
    // One request for each of the two calls: a failed request is not repeated.
    EXPECT_EQ(m_server.received.size(), 2);
}

TEST_F(SupervisionQueryTest, ServiceOffAsksNothing)
{
    Settings().DrugCodeServerAddr = QStringLiteral("无");
    ScriptedResponder responder;
    QString text = QStringLiteral("old");
    // Has no fields and is not open, which is enough because the query must return before it
    // touches the dataset.
    Dataset bills;
    EXPECT_FALSE(QuerySupervisionPartnerCode(QStringLiteral("康宁医药"), text));
    EXPECT_FALSE(QueryOutboundCodes(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), text));
    EXPECT_FALSE(QueryUpstreamOutbound(nullptr, QDate(2026, 1, 1), QDate(2026, 1, 31), QStringLiteral("E1"), bills));
    EXPECT_EQ(text, QStringLiteral("old"));
    // The server is up and its port is set, so an empty list means that the setting alone held the
    // requests back.
    EXPECT_TRUE(m_server.received.isEmpty());
}

TEST_F(SupervisionQueryTest, DrugAndBatchFromTheCodesData)
{
    const QJsonObject drug{
        {QStringLiteral("scph"), QStringLiteral("20260301")}, {QStringLiteral("scrq"), QStringLiteral("2026-03-01")},
        {QStringLiteral("yxqz"), QStringLiteral("2028-02-28")}, {QStringLiteral("ypmc"), QStringLiteral("阿莫西林胶囊")},
        {QStringLiteral("tymc"), QStringLiteral("阿莫西林")},       {QStringLiteral("ypgg"), QStringLiteral("0.25g*24粒")},
        {QStringLiteral("jxmc"), QStringLiteral("胶囊剂")},         {QStringLiteral("sccj"), QStringLiteral("华康制药")},
        {QStringLiteral("jldw"), QStringLiteral("盒")},
        // pzwh missing: read as empty
    };
    // The same answer serves both queries below. Each picks its own members from it, three for the
    // batch and seven for the drug.
    answer(serviceReply(0, QString::fromUtf8(QJsonDocument(drug).toJson())));
    QString batch, produced, expiry;
    ASSERT_TRUE(QuerySupervisionBatch(QStringLiteral("81234567890123456789"), QStringLiteral("PurchaseWareHouseIn"),
                                      batch, produced, expiry));
    EXPECT_EQ(batch, QStringLiteral("20260301"));
    EXPECT_EQ(produced, QStringLiteral("2026-03-01"));
    EXPECT_EQ(expiry, QStringLiteral("2028-02-28"));

    // `approval` starts with a text because pzwh is missing from the data: a successful query must
    // empty that output rather than leave the previous drug's number in it.
    QString name, generic, strength, form, maker, approval = QStringLiteral("old"), unit;
    ASSERT_TRUE(QuerySupervisionDrug(QStringLiteral("81234567890123456789"), QStringLiteral("ReturnWareHouseIn"), name,
                                     generic, strength, form, maker, approval, unit));
    EXPECT_EQ(QStringList({name, generic, strength, form, maker, approval, unit}),
              QStringList({QStringLiteral("阿莫西林胶囊"), QStringLiteral("阿莫西林"), QStringLiteral("0.25g*24粒"),
                           QStringLiteral("胶囊剂"), QStringLiteral("华康制药"), QString(), QStringLiteral("盒")}));
    EXPECT_EQ(lastRequest().value("dataType").toString(), QStringLiteral("ReturnWareHouseIn"));
}

TEST_F(SupervisionQueryTest, UpstreamBillsAreAppendedInOrder)
{
    Dataset bills;
    for (const char *name : {"LX", "ID", "RQ", "InoutId", "EntName", "EntId"})
        bills.AddField(QLatin1String(name), FieldType::String, 50);
    bills.CreateDataSet();
    // This earlier row shows that the query adds to the dataset without clearing it, and that the
    // new rows come after it.
    bills.Append();
    bills.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("kept"));
    bills.Post();

    // The second bill has a number as its billType and no entStoreInoutId. They must arrive as
    // "202" and as an empty text, since all target fields are strings.
    const QByteArray list = R"([
        {"billType":"201","billId":"CK001","storeInOutDate":"2026-12-01","entStoreInoutId":"IO1",
         "entSendName":"康宁医药","refEntId":"E1"},
        {"billType":202,"billId":"CK002","storeInOutDate":"2026-12-02","entSendName":"华康医药","refEntId":"E2"}
    ])";
    answer(serviceReply(0, QString::fromUtf8(list)));
    ASSERT_TRUE(QueryUpstreamOutbound(nullptr, QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("E9"), bills));
    const QJsonObject sent = lastRequest();
    EXPECT_EQ(sent.value("beginDate").toString(), QStringLiteral("2026-12-01"));
    EXPECT_EQ(sent.value("endDate").toString(), QStringLiteral("2026-12-31"));
    EXPECT_EQ(sent.value("shippingEntId").toString(), QStringLiteral("E9"));

    ASSERT_EQ(bills.RecordCount(), 3);
    // Record 1 is the row from before the query, not the first of the new bills.
    EXPECT_EQ(bills.RecNo(), 1);
    EXPECT_EQ(bills.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("kept"));
    const QStringList expected[] = {
        {"201", "CK001", "2026-12-01", "IO1", "康宁医药", "E1"},
        {"202", "CK002", "2026-12-02", "", "华康医药", "E2"},
    };
    for (int row = 0; row < 2; ++row) {
        // The two new bills are records 2 and 3, behind the row that was kept.
        bills.SetRecNo(row + 2);
        QStringList values;
        for (const char *name : {"LX", "ID", "RQ", "InoutId", "EntName", "EntId"})
            values << bills.FieldByName(QLatin1String(name)).AsString();
        EXPECT_EQ(values, expected[row]);
    }

    // An empty list adds nothing and still succeeds.
    answer(serviceReply(0, QStringLiteral("[]")));
    // Moves away from the first row, so that finding record 1 current afterwards proves the query
    // went back to it even with nothing to add.
    bills.Last();
    EXPECT_TRUE(QueryUpstreamOutbound(nullptr, QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("E9"), bills));
    EXPECT_EQ(bills.RecordCount(), 3);
    EXPECT_EQ(bills.RecNo(), 1);

    answer(serviceReply(7, QStringLiteral("该企业无出库单")));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("该企业无出库单"), Answer::Ok).withCaption(kCaption);
    EXPECT_FALSE(QueryUpstreamOutbound(nullptr, QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("E9"), bills));
    EXPECT_EQ(bills.RecordCount(), 3);
}

TEST_F(SupervisionQueryTest, OutboundCodesAreTheMessageText)
{
    const QString list = QStringLiteral(R"([{"code":"81234567890123456789","prodName":"阿莫西林胶囊"}])");
    answer(serviceReply(0, list));
    QString codes;
    ASSERT_TRUE(QueryOutboundCodes(QStringLiteral("201"), QStringLiteral("CK001"), QStringLiteral("E1"), codes));
    // The list is passed on as text, character for character, whereas the bill list above is taken
    // apart by the query. Callers have to parse it themselves.
    EXPECT_EQ(codes, list);
}

// ---------------------------------------------------------------------------------------------
// Supervision-code rows

void defineLineFields(Dataset &lines)
{
    // These are the columns the routine takes from a line. UID has room for 10 characters, enough
    // for the 9 digits of "hhmmsszzz".
    lines.AddField(QStringLiteral("YPBM"), FieldType::String, 20);
    lines.AddField(QStringLiteral("SCPH"), FieldType::String, 30);
    lines.AddField(QStringLiteral("UID"), FieldType::String, 10);
    lines.CreateDataSet();
}

// Leaves the new line posted and current. Without a `uid` the field stays null, which is how a
// line that has no codes yet looks.
void appendLine(Dataset &lines, const QString &drug, const QString &batch, const QString &uid = {})
{
    lines.Append();
    lines.FieldByName(QStringLiteral("YPBM")).SetAsString(drug);
    lines.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
    lines.FieldByName(QStringLiteral("UID")).SetAsString(uid);
    lines.Post();
}

TEST(SupervisionLineUidTest, NewUidTakesTheNextMillisecondTheDocumentDoesNotUse)
{
    // The document uses every millisecond of the next few seconds, lines and code rows taking
    // turns, so the new line's first code must skip all of them.
    constexpr int kTaken = 4000;
    // `header` gets neither fields nor rows, in keeping with the rule that the routine does not
    // read it.
    Dataset header, lines, codes;
    defineLineFields(lines);
    for (const char *name : {"DJLX", "DJID", "BMBM", "YPBM", "SCPH", "UID", "CODE", "ZT", "SH", "CZY"})
        codes.AddField(QLatin1String(name), FieldType::String, 20);
    codes.AddField(QStringLiteral("SJ"), FieldType::DateTime);
    codes.AddField(QStringLiteral("Upload"), FieldType::Integer);
    codes.CreateDataSet();

    // Taken once, so that all UIDs count from the same moment. If it is 10:00:00.000, the values
    // 100000000 to 100003999 are used up and the new line must get 100004000.
    const QTime start = QTime::currentTime();
    for (int ms = 0; ms < kTaken; ++ms) {
        const QString uid = start.addMSecs(ms).toString(QStringLiteral("hhmmsszzz"));
        // Even milliseconds go to lines and odd ones to code rows, so a search through only one of
        // the two datasets would stop at a value that the other already uses.
        if (ms % 2 == 0) {
            appendLine(lines, QStringLiteral("YP%1").arg(ms), QStringLiteral("B"), uid);
        } else {
            codes.Append();
            codes.FieldByName(QStringLiteral("UID")).SetAsString(uid);
            codes.Post();
        }
    }
    appendLine(lines, QStringLiteral("YP-NEW"), QStringLiteral("B9"));
    AddSupervisionCode(header, lines, codes, QStringLiteral("RKD"), QStringLiteral("D1"), QStringLiteral("01"),
                       QStringLiteral("81234567890123456789"), QStringLiteral("1"));
    // Should the clock have passed the last used millisecond, the current time would be free at
    // once and no value would need to be skipped.
    ASSERT_LT(start.msecsTo(QTime::currentTime()), kTaken) << "the test ran too slowly to be meaningful";
    const QString expected = start.addMSecs(kTaken).toString(QStringLiteral("hhmmsszzz"));
    EXPECT_EQ(lines.FieldByName(QStringLiteral("UID")).AsString(), expected);
    EXPECT_EQ(codes.FieldByName(QStringLiteral("UID")).AsString(), expected);
    EXPECT_EQ(expected.size(), 9);
}

class SupervisionCodeRowsTest : public lumora::coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The third argument is the name that the code rows must show in CZY.
        loginAs(QStringLiteral("0007"), QStringLiteral("0007"), QStringLiteral("李四"), QStringLiteral("lisi"));
        defineLineFields(m_lines);
        // The tests rely on this pair: the first line has no UID and must be given one, the second
        // has a fixed UID that must survive.
        appendLine(m_lines, QStringLiteral("YP001"), QStringLiteral("B2601"));
        appendLine(m_lines, QStringLiteral("YP002"), QStringLiteral("B2602"), QStringLiteral("083000123"));
        m_codes.SetConnection(&main());
        openCodes(m_codes);
    }

    // Loads the code rows of one document. With `cached` set, posts wait in memory for
    // ApplyUpdates; without it each post goes to the database at once, so a refusal comes up
    // during the post itself.
    void openCodes(Dataset &codes, bool cached = true)
    {
        codes.SetSQL(QStringLiteral("select * from JG_JGDTB where DJLX=? and DJID=?"));
        codes.SetParams({QStringLiteral("RKD"), kDoc});
        codes.SetCachedUpdates(cached);
        codes.Open();
    }

    // Works on whichever line of `m_lines` is current, so callers move there first.
    void add(Dataset &codes, const QString &code, const QString &direction = QStringLiteral("1"))
    {
        AddSupervisionCode(m_header, m_lines, codes, QStringLiteral("RKD"), kDoc, QStringLiteral("0101"), code,
                           direction);
    }

    // Every stored row as "DJLX|DJID|BMBM|YPBM|SCPH|UID|CODE|ZT|SH|CZY|Upload", by code.
    QStringList stored() const
    {
        // Reads the table and not `m_codes`, so rows that are only cached do not appear. The time
        // column SJ is left out because its value differs from run to run.
        QStringList rows;
        auto query = FormDM->MainConnection->query(
            QStringLiteral("select DJLX,DJID,BMBM,YPBM,SCPH,UID,CODE,ZT,SH,CZY,Upload from JG_JGDTB order by CODE"));
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < 11; ++i)
                values << query.value(i).toString();
            rows << values.join(QLatin1Char('|'));
        }
        return rows;
    }
    QStringList storedCodes() const
    {
        QStringList codes;
        // Sections count from 0, so 6 is CODE in the order of the query above.
        for (const QString &row : stored())
            codes << row.section(QLatin1Char('|'), 6, 6);
        return codes;
    }

    const QString kDoc = QStringLiteral("2612210007000001");
    Dataset m_header, m_lines, m_codes;
};

TEST_P(SupervisionCodeRowsTest, CodesAreLinkedToTheirLineAndSavedWithTheDocument)
{
    // One second of slack, in case the stored scan time is coarser than the clock.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    m_lines.First();
    add(m_codes, QStringLiteral("81000000000000000001"));
    // The line got its link and was left for the document's save to post.
    const QString uid = m_lines.FieldByName(QStringLiteral("UID")).AsString();
    EXPECT_EQ(uid.size(), 9);
    EXPECT_TRUE(std::all_of(uid.begin(), uid.end(), [](QChar c) { return c.isDigit(); })) << uid.toStdString();
    EXPECT_EQ(m_lines.State(), db::DatasetState::Edit);
    // The code row is already posted while its line is still being edited, so the two are in
    // different states after the call.
    EXPECT_EQ(m_codes.State(), db::DatasetState::Browse);
    // The line is in edit mode and has its UID by now: a second code must reuse both and not draw
    // a new value.
    add(m_codes, QStringLiteral("81000000000000000002"));
    EXPECT_EQ(m_lines.FieldByName(QStringLiteral("UID")).AsString(), uid);

    // A line that has a link keeps it; an outgoing code carries direction 2.
    m_lines.Last();
    add(m_codes, QStringLiteral("1000000000000003"), QStringLiteral("2"));
    EXPECT_EQ(m_lines.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("083000123"));

    EXPECT_TRUE(stored().isEmpty()) << "the routine itself writes nothing";
    ASSERT_TRUE(m_codes.ApplyUpdates());
    // Sorted by CODE as text, so the 16-digit code that starts with 1 comes before those starting
    // with 81, although it was added last. SH "F" and Upload 0 are what every new row starts with.
    EXPECT_EQ(stored(),
              QStringList({
                  QStringLiteral("RKD|%1|0101|YP002|B2602|083000123|1000000000000003|2|F|李四|0").arg(kDoc),
                  QStringLiteral("RKD|%1|0101|YP001|B2601|%2|81000000000000000001|1|F|李四|0").arg(kDoc, uid),
                  QStringLiteral("RKD|%1|0101|YP001|B2601|%2|81000000000000000002|1|F|李四|0").arg(kDoc, uid),
              }));
    // A second dataset, so the scan time is read back from the database and not from the cache of
    // `m_codes`.
    Dataset check(&main());
    openCodes(check);
    check.Locate(QStringLiteral("CODE"), {QStringLiteral("81000000000000000001")});
    const QDateTime scanned = check.FieldByName(QStringLiteral("SJ")).AsDateTime();
    EXPECT_GE(scanned, before);
    EXPECT_LE(scanned, QDateTime::currentDateTime());
}

TEST_P(SupervisionCodeRowsTest, LinesCodedInOneBurstGetDistinctLinks)
{
    // Adds 28 lines, YP003 to YP030, to the two from SetUp, which makes 30.
    for (int n = 3; n <= 30; ++n)
        appendLine(m_lines, QStringLiteral("YP%1").arg(n, 3, 10, QLatin1Char('0')), QStringLiteral("B"));
    QSet<QString> uids;
    for (int rec = 1; rec <= m_lines.RecordCount(); ++rec) {
        m_lines.SetRecNo(rec);
        // An "8" and the record number padded to 19 digits give a 20-digit code that differs for
        // each line.
        add(m_codes, QStringLiteral("8%1").arg(rec, 19, 10, QLatin1Char('0')));
        uids.insert(m_lines.FieldByName(QStringLiteral("UID")).AsString());
    }
    // Several lines can be coded within one millisecond, so the clock alone would repeat values.
    // The 30 links include the fixed one of the second line.
    EXPECT_EQ(uids.size(), m_lines.RecordCount());
    ASSERT_TRUE(m_codes.ApplyUpdates());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(distinct UID) from JG_JGDTB")).toInt(), m_lines.RecordCount());
}

TEST_P(SupervisionCodeRowsTest, DeletingALineDeletesOnlyItsCodes)
{
    m_lines.First();
    add(m_codes, QStringLiteral("81000000000000000001"));
    m_lines.Last();
    add(m_codes, QStringLiteral("81000000000000000002"));
    // Back on the first line, whose UID must have survived the move away from it. Its codes 1 and
    // 3 now enclose code 2 of the other line, so the deletion has to pick rows and cannot take a
    // run of them.
    m_lines.First();
    add(m_codes, QStringLiteral("81000000000000000003"));
    ASSERT_TRUE(m_codes.ApplyUpdates());

    // Opened after the save, so it holds the three stored rows and has no changes of its own yet.
    Dataset codes(&main());
    openCodes(codes);
    codes.First();
    m_lines.First();
    EXPECT_EQ(DeleteLineSupervisionCodes(m_lines, codes), 2);
    EXPECT_EQ(codes.RecordCount(), 1);
    EXPECT_EQ(codes.FieldByName(QStringLiteral("CODE")).AsString(), QStringLiteral("81000000000000000002"));
    // The deletion itself only reached the cache; the rows leave the table here.
    ASSERT_TRUE(codes.ApplyUpdates());
    EXPECT_EQ(storedCodes(), QStringList{QStringLiteral("81000000000000000002")});

    // A line without link deletes nothing.
    appendLine(m_lines, QStringLiteral("YP003"), QStringLiteral("B3"));
    EXPECT_EQ(DeleteLineSupervisionCodes(m_lines, codes), 0);
    EXPECT_EQ(codes.RecordCount(), 1);
    // Nothing is left to save: the earlier deletions were applied, and a line without a UID added
    // no new ones.
    EXPECT_FALSE(codes.UpdatesPending());
}

TEST_P(SupervisionCodeRowsTest, RefusedOrFailedRowLeavesTheLineUnlinked)
{
    m_lines.First();
    // A form's check refuses the row.
    m_codes.BeforePost = [](Dataset &) { throw db::Abort(); };
    EXPECT_THROW(add(m_codes, QStringLiteral("81000000000000000001")), db::Abort);
    EXPECT_TRUE(m_lines.FieldByName(QStringLiteral("UID")).IsNull());
    EXPECT_EQ(m_codes.RecordCount(), 0);
    EXPECT_EQ(m_codes.State(), db::DatasetState::Browse);

    // Written at once, a row the database refuses is not kept, and a line keeps its own link
    // but not one it was just given.
    Dataset direct(&main());
    openCodes(direct, false);
    // Stores a row of the same document with the same code behind the back of `direct`, which was
    // opened before and does not know it. The post below then meets it in the database.
    conn().execute(QStringLiteral("insert into JG_JGDTB(DJLX,DJID,UID,CODE,ZT,SH,Upload) values(?,?,?,?,?,?,?)"),
                   {QStringLiteral("RKD"), kDoc, QStringLiteral("083000123"), QStringLiteral("1000000000000003"), 1,
                    QStringLiteral("T"), 1});
    // Columns the insert left out are read back as empty texts, hence the run of separators.
    const QString otherComputer = QStringLiteral("RKD|%1||||083000123|1000000000000003|1|T||1").arg(kDoc);
    m_lines.Last();
    EXPECT_THROW(add(direct, QStringLiteral("1000000000000003")), db::DbError);
    EXPECT_EQ(direct.State(), db::DatasetState::Browse);
    EXPECT_EQ(direct.RecordCount(), 0);
    // This link was there before the call, and other code rows may depend on it, so undoing the
    // failed row must not clear it.
    EXPECT_EQ(m_lines.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("083000123"));
    m_lines.First();
    // A document kind is part of the key.
    EXPECT_THROW(AddSupervisionCode(m_header, m_lines, direct, QString(), kDoc, QStringLiteral("0101"),
                                    QStringLiteral("81000000000000000005"), QStringLiteral("1")),
                 db::DbError);
    // Here the UID was new, given during the failed call, so it has to be gone again.
    EXPECT_TRUE(m_lines.FieldByName(QStringLiteral("UID")).IsNull());
    // Neither failed post left anything in the table; the one row is the one inserted by hand.
    EXPECT_EQ(stored(), QStringList{otherComputer});

    // A line edit the form refuses stops before any row exists.
    m_codes.BeforePost = nullptr;
    m_lines.First();
    // The post handler was removed above, so the exception can only come from the edit of the
    // line, which this line needs because it has no UID yet.
    m_lines.BeforeEdit = [](Dataset &) { throw db::Abort(); };
    EXPECT_THROW(add(m_codes, QStringLiteral("81000000000000000004")), db::Abort);
    EXPECT_EQ(m_codes.RecordCount(), 0);
    EXPECT_TRUE(m_lines.FieldByName(QStringLiteral("UID")).IsNull());
}

// A request can take as long as its time-out, and an open transaction would have to wait for it,
// so both routines refuse before they send anything.
TEST_P(SupervisionCodeRowsTest, NoRequestWhileATransactionIsOpen)
{
    LoopbackServer server;
    ASSERT_TRUE(server.listening());
    QString reply;
    {
        db::Transaction tx(main());
        EXPECT_THROW(HttpGetUtf8(server.url(QStringLiteral("/x")), reply), std::logic_error);
        EXPECT_THROW(HttpPostUtf8(server.url(QStringLiteral("/x")), QStringLiteral("a"), reply), std::logic_error);
    }
    // The server was ready to answer, so an empty list shows that the refusal came before any
    // connection was made.
    EXPECT_TRUE(server.received.isEmpty());
    // The same call works once the transaction's scope has ended, so the refusal depends on the
    // open transaction alone.
    EXPECT_NO_THROW(HttpGetUtf8(server.url(QStringLiteral("/x")), reply));
    EXPECT_EQ(server.received.size(), 1);
}

// TEST_P only defines the tests; this supplies the parameters with which they run.
LUMORA_INSTANTIATE_ENGINES(SupervisionCodeRowsTest);

} // namespace
