/*
 * Runs the SMS sending code against a loopback HTTP server and compares three things: the requests
 * that arrive, the messages shown and the rows left in the journal. A test loads an account, sets
 * the server's answer, scripts the expected messages and only then sends, because the send uses
 * all three. Requests pile up in m_server.received, so a test that sends twice either clears the
 * list or reads by index. Encoding and length checks are plain tests, while those that need the
 * account or the journal are parameterised by database engine.
 */
#include "members/messages/sms_gateway.h"
#include "members/messages/sms_journal.h"
#include "members/messages/tests/sms_fixture.h"

#include "platform/sys/secrets.h"
#include "platform/text/gbk.h"
#include "testing/responder.h"

#include <QSqlQuery>

#include <cctype>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::members;
using namespace lumora::members::testing;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// QtNetwork writes percent-escapes in upper case (RFC 3986 holds both the same); the gateway
// encoder's own output is checked byte for byte above.
std::string lowerEscapes(QByteArray path)
{
    // Stopping two short of the end keeps both hex digits in range. "%3A" becomes "%3a", while
    // letters outside an escape, such as CORPID or the upper-case MD5, keep their case and are
    // still compared exactly.
    for (qsizetype i = 0; i + 2 < path.size(); ++i)
        if (path.at(i) == '%') {
            // The cast matters because std::tolower is undefined for a negative char.
            path[i + 1] = char(std::tolower(static_cast<unsigned char>(path.at(i + 1))));
            path[i + 2] = char(std::tolower(static_cast<unsigned char>(path.at(i + 2))));
        }
    return path.toStdString();
}

// The success message for one batch. The ordinal counts batches within a single send and starts
// again at 1 with the next one; the count is the numbers in that batch, not the running total.
QString sent(int ordinal, int count)
{
    return u("恭喜你第%1次成功发送%2条短信！").arg(ordinal).arg(count);
}

TEST(SmsEncoding, GbkFormEncodingAndReplies)
{
    // Eight Chinese characters give sixteen escaped GBK bytes, two each. The space turns into "+"
    // and the ASCII letters and digits pass through.
    EXPECT_EQ(SmsEncode(u("尊敬的会员：您好 A1")),
              QByteArray("%d7%f0%be%b4%b5%c4%bb%e1%d4%b1%a3%ba%c4%fa%ba%c3+A1"));
    EXPECT_EQ(SmsEncode(u("2024-05-01 13:45:12")), QByteArray("2024-05-01+13%3a45%3a12"));
    // Of these punctuation marks just "~", "&" and "=" are escaped; the last two would otherwise
    // split the query.
    EXPECT_EQ(SmsEncode(u("a*@._-$!'()~&=")), QByteArray("a*@._-$!'()%7e%26%3d"));

    EXPECT_EQ(SplitSmsReply(u("1:ok"), QLatin1Char(':')), (QStringList{u("1"), u("ok")}));
    // Quotes around a field and the closing line break are dropped, and a space inside the quotes
    // stays.
    EXPECT_EQ(SplitSmsReply(u("\"100\"|\"a b\"|7\r\n"), QLatin1Char('|')), (QStringList{u("100"), u("a b"), u("7")}));
    // A reply without the separator is still split at its space, so the code and the reason come
    // apart.
    EXPECT_EQ(SplitSmsReply(u("0 reason"), QLatin1Char(':')), (QStringList{u("0"), u("reason")}));
    EXPECT_TRUE(SplitSmsReply(QString(), QLatin1Char('|')).isEmpty());
    EXPECT_EQ(SmsCodeReason(105), u("内容过多"));
    EXPECT_EQ(SmsCodeReason(114), u("账号被锁，10分钟后登录"));
    // A code without a known reason gives an empty text, which is why the "120|x" reply further
    // down shows nothing after the comma.
    EXPECT_TRUE(SmsCodeReason(115).isEmpty());
}

TEST(SmsLength, CountsAndCharges)
{
    // 281 characters: 140 Chinese and one letter.
    const QString long281 = QString(140, QChar(0x4e2d)) + QLatin1Char('a');
    EXPECT_EQ(SmsCharacterCount(long281), 141);
    const QString over = QString(280, QChar(0x4e2d)) + QLatin1Char('a');
    // 280 Chinese characters and one letter make 281, one over the limit of 280. Characters are
    // counted, not GBK bytes, which would be 561.
    EXPECT_EQ(SmsCharacterCount(over), 281);
    EXPECT_TRUE(SmsLengthText(over).contains(u("一共包含281个字\r\r，超出规定长度1个字，需要精简。")));
    // 60 + 5 = 65 characters: within the 70 that telecom and Unicom phones charge as one message,
    // but two messages for mobile phones.
    const QString text65 = QString(60, QChar(0x4e2d)) + QStringLiteral("abcde");
    EXPECT_TRUE(SmsLengthText(text65).startsWith(u("检查结果：当前短信内容一共包含65个字。移动手机按2条发送；电信和联通手机按1条发送。")));
    EXPECT_TRUE(SmsLengthText(text65).endsWith(u("          2.电信和联通手机，短信内容最多280个字，每70个字1条，计费1次。")));
    EXPECT_TRUE(SmsLengthText(QString()).isEmpty());
}

// Adds nothing to the fixture; it gives these tests a suite name of their own, which the
// instantiation at the end refers to.
class SmsGatewayTest : public SmsTest
{
};

// Type 0 takes at most 100 numbers a request and type 1 at most 200, so 250 numbers go as 100 +
// 100 + 50 and as 200 + 50. Each accepted batch shows its own message.
TEST_P(SmsGatewayTest, BatchesOfEachGateway)
{
    account(0);
    reply("1:ok");
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 100), Answer::Ok);
        r.expectMessage(sent(2, 100), Answer::Ok);
        r.expectMessage(sent(3, 50), Answer::Ok);
        EXPECT_TRUE(SendSms(numbers(250), u("hi"), QString()));
    }
    EXPECT_EQ(batchSizes("MOBILE"), (QList<int>{100, 100, 50}));
    EXPECT_EQ(m_server.received.first().method, QByteArray("GET"));

    // batchSizes walks every request received and gives 0 where the key is absent. Without the
    // clear, the three earlier requests with upper-case MOBILE would make the second list 0, 0, 0,
    // 200, 50.
    m_server.received.clear();
    account(1);
    reply("100|ok");
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 200), Answer::Ok);
        r.expectMessage(sent(2, 50), Answer::Ok);
        EXPECT_TRUE(SendSms(numbers(250), u("hi"), QString()));
    }
    EXPECT_EQ(batchSizes("mobile"), (QList<int>{200, 50}));
    EXPECT_EQ(m_server.received.first().method, QByteArray("POST"));
    // Although type 1 posts, its parameters travel in the query string and the body stays empty.
    EXPECT_TRUE(m_server.received.first().body.isEmpty());
}

TEST_P(SmsGatewayTest, ExactQueries)
{
    const QByteArray content = "%d7%f0%be%b4%b5%c4%bb%e1%d4%b1%a3%ba%c4%fa%ba%c3+A1";
    const QByteArray time = "2024-05-01+13%3a45%3a12";
    // The "&" in the password must arrive as %26, or it would end the PASSWORD parameter early.
    // The second number below tests the same for the list, whose separating comma stays unescaped.
    account(0, u("p&1"));
    reply("1");
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 2), Answer::Ok);
        EXPECT_TRUE(SendSms({u("13800000001"), u("138&x=1")}, u("尊敬的会员：您好 A1"), u("2024-05-01 13:45:12")));
    }
    ASSERT_EQ(m_server.received.size(), 1);
    EXPECT_EQ(lowerEscapes(m_server.received.at(0).path), std::string("/?CORPID=c1&USERNAME=u1&PASSWORD=p%261&CONTENT=" + content
                                                + "&sendtime=" + time + "&MOBILE=13800000001,138%26x%3d1"));

    // Loading the account again also puts the password back to the default "p1", which the MD5
    // below is taken from. With an empty time the query carries no time parameter.
    account(1);
    reply("100");
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 1), Answer::Ok);
        EXPECT_TRUE(SendSms({u("138&x=1")}, u("尊敬的会员：您好 A1"), QString()));
    }
    ASSERT_EQ(m_server.received.size(), 2);
    // Type B gets the upper-case MD5 of the password, never the password itself.
    EXPECT_EQ(lowerEscapes(m_server.received.at(1).path),
              std::string("/tx/?uid=c1&pwd=" + core::md5Hex(u("p1")).toLatin1() + "&content=" + content
                                  + "&mobile=138%26x%3d1"));
    // The expected path above is built with md5Hex itself, so a change in that function would
    // alter both sides alike; the fixed digest pins it.
    EXPECT_EQ(core::md5Hex(u("p1")), u("EC6EF230F1828039EE794566B9C58ADC"));
    EXPECT_EQ(m_server.received.at(1).headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
}

TEST_P(SmsGatewayTest, RejectedSecondBatchStopsTheRest)
{
    account(0);
    int calls = 0;
    // The counter is captured by reference, so the answer depends on how many requests came
    // before: the first is accepted, the second refused with a reason in GBK.
    m_server.answerer = [&](const HttpReceived &) -> std::optional<QByteArray> {
        ++calls;
        return LoopbackHttpServer::answer("200 OK", calls == 2 ? text::toGbk(u("0:余额不足")) : QByteArray("1"));
    };
    ScriptedResponder r;
    r.expectMessage(sent(1, 100), Answer::Ok);
    r.expectMessage(u("不好意思，余额不足"), Answer::Ok);
    EXPECT_FALSE(SendSms(numbers(250), u("hi"), QString()));
    // 250 numbers would need three requests. The refusal ends the run after two, and the whole
    // send reports false although the first 100 numbers went out.
    EXPECT_EQ(m_server.received.size(), 2);
}

TEST_P(SmsGatewayTest, RepliesThatAreNotASend)
{
    struct Case
    {
        int type;
        std::optional<QByteArray> body; // nullopt: no answer at all (time-out)
        const char *message;
        bool result;
    };
    // Type 1 looks up a numeric code for its reason, and an unlisted code leaves the reason empty.
    // Replies that fit no known form are quoted back, such as "OK" for type 1 and "-3" for type 0.
    // Quoted success replies count as sent.
    const Case cases[] = {
        {1, QByteArray(""), "提交数据失败！原因：短信网关没有应答", false},
        {1, std::nullopt, "提交数据失败！原因：", false},
        {1, QByteArray("105"), "不好意思，内容过多", false},
        {1, QByteArray("120|x"), "不好意思，", false},
        {1, QByteArray("OK"), "不好意思，无法识别的应答：OK", false},
        {1, QByteArray("\"100\"|\"1\""), "恭喜你第1次成功发送1条短信！", true},
        {0, QByteArray("-3"), "不好意思，无法识别的应答：-3", false},
        {0, QByteArray("\"1\":\"done\""), "恭喜你第1次成功发送1条短信！", true},
    };
    // Keeps the case without an answer down to 300 ms; TearDown resets the time-out with 0.
    SetSmsTimeoutForTests(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body ? c.body->constData() : "time-out");
        account(c.type);
        const std::optional<QByteArray> body = c.body;
        m_server.answerer = [body](const HttpReceived &) -> std::optional<QByteArray> {
            if (!body)
                return std::nullopt;
            return LoopbackHttpServer::answer("200 OK", *body);
        };
        ScriptedResponder r;
        // After a time-out the message goes on with the network layer's own wording, so just the
        // beginning is compared.
        r.expectMessage(u(c.message), Answer::Ok, body ? MatchMode::Exact : MatchMode::Contains);
        EXPECT_EQ(SendSms({u("13900000000")}, u("hi"), QString()), c.result);
    }
}

TEST_P(SmsGatewayTest, AFailureNeverShowsThePassword)
{
    account(0, u("s3cret"));
    // Type 0 carries the password in the URL, so an HTTP error text that quoted the URL would
    // reveal it.
    for (const QByteArray status : {QByteArray("404 Not Found"), QByteArray("500 Internal Server Error")}) {
        m_server.answerer = [status](const HttpReceived &) -> std::optional<QByteArray> {
            return LoopbackHttpServer::answer(status, "no");
        };
        ScriptedResponder r;
        r.expectMessage(u("提交数据失败！原因："), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(SendSms({u("13900000000")}, u("hi"), QString()));
        // Fatal on purpose: last() on an empty list is invalid, so the test must stop here.
        ASSERT_FALSE(r.prompts().isEmpty());
        EXPECT_FALSE(r.prompts().last().text.contains(u("s3cret"))) << r.prompts().last().text.toStdString();
        // The parameter name is checked too, which catches a quoted URL even if the password in it
        // were written differently.
        EXPECT_FALSE(r.prompts().last().text.contains(u("PASSWORD")));
    }
}

TEST_P(SmsGatewayTest, NoAccountOffersTheSettingsOnceAndSendsNothing)
{
    static int opened = 0;
    // The static keeps its value between the runs for different engines, so it has to be zeroed in
    // each.
    opened = 0;
    SetSmsSettingsOpener([] { ++opened; });
    EXPECT_FALSE(SendSms({u("13900000000")}, u("hi"), QString()));
    EXPECT_EQ(opened, 1);
    // Type 2 is neither of the two gateways used above; even with the account filled in, the send
    // returns false and no request leaves.
    account(2);
    EXPECT_FALSE(SendSms({u("13900000000")}, u("hi"), QString()));
    EXPECT_TRUE(m_server.received.isEmpty());
}

TEST_P(SmsGatewayTest, AccountOperations)
{
    account(1);
    ScriptedResponder r;
    // The third field holds the figure. One reply serves both calls, since they differ in the
    // command sent and in the message shown.
    reply("100|0|321");
    r.expectMessage(u("到目前为止,您还剩余短信321条。"), Answer::Ok);
    ShowSmsBalance();
    r.expectMessage(u("到目前为止,您已发短信321条。"), Answer::Ok);
    ShowSmsSentCount();
    EXPECT_EQ(m_server.received.last().path, "/mm/?uid=c1&pwd=" + core::md5Hex(u("p1")).toLatin1() + "&cmd=send");
    reply("101|0|0");
    r.expectMessage(u("不好意思，验证失败!可能帐号或密码填写错误。"), Answer::Ok);
    ShowSmsBalance();
    reply("100");
    ShowSmsBalance(); // fewer than three fields: nothing shown

    account(0);
    // A type 0 refusal shows the gateway's reason with a full stop added, without the apology that
    // a refused send gets.
    reply(text::toGbk(u("-1:密码错误")));
    r.expectMessage(u("密码错误。"), Answer::Ok);
    ShowSmsBalance();
    reply("88");
    r.expectMessage(u("到目前为止,您还剩余短信88条。"), Answer::Ok);
    ShowSmsBalance();
    r.expectMessage(u("不好意思，暂不支持该功能!"), Answer::Ok);
    ShowSmsSentCount();
    // The last request is still the balance query, so the unsupported count was refused without
    // asking the gateway.
    EXPECT_EQ(m_server.received.last().path, QByteArray("/Balance.asp?CORPID=c1&USERNAME=u1&PASSWORD=p1"));
}

TEST_P(SmsGatewayTest, PasswordIsSealedAndAnOldScrambledOneStillReads)
{
    account(0, u("secret 1"));
    // Reads the raw entry rather than using ReadSmsPassword, to see what is really stored.
    const QString stored = ini().ReadString(kSmsSection, QStringLiteral("Pwd"));
    EXPECT_TRUE(stored.startsWith(QLatin1String("S1:")));
    EXPECT_FALSE(stored.contains(u("secret")));
    EXPECT_EQ(ReadSmsPassword(), u("secret 1"));
    // Written straight to the ini file, past WriteSmsPassword, so the entry has the older form
    // without the "S1:" mark.
    setIni("Pwd", core::ScrambleText(u("old1"), 0));
    EXPECT_EQ(ReadSmsPassword(), u("old1"));
}

// ---- the send journal ------------------------------------------------------------------------

class SmsJournalTest : public SmsTest
{
protected:
    // Answers "1" except the listed requests (1-based), which get no answer.
    void silentOn(QList<int> requests)
    {
        // Restarting the count makes the listed request numbers relative to this call, not to the
        // start of the test.
        m_calls = 0;
        m_server.answerer = [this, requests](const HttpReceived &) -> std::optional<QByteArray> {
            ++m_calls;
            if (requests.contains(m_calls))
                return std::nullopt;
            return LoopbackHttpServer::answer("200 OK", "1");
        };
    }
    // One "state=count" entry per journal state of the job, for example "已发送=150" and "未知=100".
    QStringList states(const QString &job)
    {
        QStringList out;
        QSqlQuery q = main().query(QStringLiteral("select ZT,count(*) from SMS_FSJL where JOB=? group by ZT order by ZT"), {job});
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        return out;
    }
    int m_calls = 0;
};

TEST_P(SmsJournalTest, ContinueSendsOnlyUnsentAndUnknownOnlyWhenTicked)
{
    account(0);
    SetSmsTimeoutForTests(300);
    QStringList list = numbers(250);
    list.insert(10, list.at(3)); // listed twice, goes once
    const QString job = CreateSmsJob(main(), list, u("hi"), QString(), u("管理员"));
    EXPECT_EQ(CountSmsJob(main(), job).total(), 250);

    // The first batch is answered and the second is not, which ends the run before the third: 100
    // sent, 100 unknown, 50 pending.
    silentOn({2});
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 100), Answer::Ok);
        r.expectMessage(u("提交数据失败！原因："), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(SendSmsJob(main(), job, false));
    }
    const SmsJobCounts after = CountSmsJob(main(), job);
    EXPECT_EQ(after.sent, 100);
    EXPECT_EQ(after.unknown, 100);
    EXPECT_EQ(after.pending, 50);
    EXPECT_EQ(LastOpenSmsJob(main(), u("管理员")), job);

    m_server.received.clear();
    silentOn({});
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 50), Answer::Ok);
        EXPECT_TRUE(SendSmsJob(main(), job, false));
    }
    EXPECT_EQ(batchSizes("MOBILE"), (QList<int>{50}));
    // The pending rows are the last fifty, numbers 200 to 249, so the request ends with the number
    // made from 249.
    EXPECT_TRUE(m_server.received.first().path.endsWith("13900000249"));
    EXPECT_EQ(states(job).join(QLatin1Char(' ')), u("已发送=150 未知=100"));

    // Without the tick nothing more goes; with it the unanswered batch goes again.
    m_server.received.clear();
    // Having nothing left to send counts as success, while the unknown rows still keep the job
    // open.
    EXPECT_TRUE(SendSmsJob(main(), job, false));
    EXPECT_TRUE(m_server.received.isEmpty());
    {
        ScriptedResponder r;
        r.expectMessage(sent(1, 100), Answer::Ok);
        EXPECT_TRUE(SendSmsJob(main(), job, true));
    }
    EXPECT_EQ(states(job).join(QLatin1Char(' ')), u("已发送=250"));
    EXPECT_TRUE(LastOpenSmsJob(main(), u("管理员")).isEmpty());
}

TEST_P(SmsJournalTest, AKilledRunLeavesUnknownAndARejectionStaysUnsent)
{
    account(0);
    const QString job = CreateSmsJob(main(), numbers(150), u("hi"), QString(), u("管理员"));
    // A run that claimed its first batch and never came back.
    const SmsClaim claim = ClaimSmsBatch(main(), job, 100, false);
    EXPECT_EQ(claim.batch, 1);
    EXPECT_EQ(claim.numbers.size(), 100);
    // Another computer continuing meanwhile cannot take the same numbers.
    EXPECT_EQ(ClaimSmsBatch(conn(), job, 100, false).numbers.size(), 50);
    // Finishing the second claim as rejected releases its 50 numbers for another run. The first
    // claim is never finished, so its 100 stay unknown.
    FinishSmsBatch(conn(), job, 2, kSmsRejected);

    reply(text::toGbk(u("0:短信不足")));
    {
        ScriptedResponder r;
        r.expectMessage(u("不好意思，短信不足"), Answer::Ok);
        EXPECT_FALSE(SendSmsJob(main(), job, false));
    }
    // The rejected numbers were offered again; the killed run's batch was not.
    EXPECT_EQ(batchSizes("MOBILE"), (QList<int>{50}));
    EXPECT_EQ(states(job).join(QLatin1Char(' ')), u("已拒绝=50 未知=100"));
}

// Parameterised tests run only through an instantiation, so a new suite of this kind needs a line
// here too.
LUMORA_INSTANTIATE_ENGINES(SmsGatewayTest);
LUMORA_INSTANTIATE_ENGINES(SmsJournalTest);

} // namespace
