/*
 * Checks the notices a member gets after a recharge or a sale, as a text message or through
 * WeChat. The template tests call the fill and number functions directly. The others post a real
 * recharge or load a stored sale slip, let the registered sender do its work and then read what
 * arrived at a loopback server. Both channels point to that one server, so its list of requests
 * also shows that a channel stayed silent. The SMS settings are kept in a shared session object,
 * which has to be reset before a changed ini value takes effect.
 */
#include "members/messages/member_messages.h"
#include "members/messages/sms_gateway.h"
#include "members/recharge.h"
#include "members/tests/member_fixture.h"

#include "platform/ini/ini_file.h"
#include "platform/text/gbk.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::members;
using documents::AuditDirection;
using documents::PostingInput;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// The literals hold Chinese text in UTF-8, which a Latin-1 conversion would garble.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

using Event = core::MemberNotice::Event;

TEST(NoticeTemplate, Placeholders)
{
    NoticeMember m;
    m.BM = u("H0012");
    m.MC = u("张三丰");
    m.XB = u("女");
    m.CARD_YE = 612.5;
    m.LJJF = 300;
    m.SYJF = 200;
    // The card number is empty here, so the placeholders for it fall back to the member code.
    NoticeValues recharge{Event::Recharge, QString(), 100, 0, QDateTime(QDate(2024, 5, 1), QTime(13, 45, 12)), u("康宁药房")};
    struct Case
    {
        const char *text;
        NoticeValues values;
        const char *expected;
    };
    // A sale notice takes its own amount and points from the values, but the total of 300 and the
    // remaining 200 points from the member. The time and company name are those of the recharge.
    NoticeValues sale = recharge;
    sale.event = Event::Sale;
    sale.cardNumber = u("C00012345");
    sale.amount = 12.5;
    sale.points = 12;
    NoticeValues male = sale;
    const Case cases[] = {
        {"尊敬的[会员姓氏][会员称谓]：[会员姓名]", recharge, "尊敬的张女士：张三丰"},
        // A member without a card: the member code and its last four characters.
        {"[会员卡号]/[卡号尾号]", recharge, "H0012/0012"},
        {"[会员卡号]/[卡号尾号]", sale, "C00012345/2345"},
        {"[业务时间] [公司简称]", recharge, "2024-05-01 13:45:12 康宁药房"},
        {"充[充值金额]余[充值余额]", recharge, "充100余612.5"},
        // Placeholders a notice does not fill stay as they are.
        {"[消费金额][本次积分][累计积分][剩余积分]", recharge, "[消费金额][本次积分][累计积分][剩余积分]"},
        {"[充值金额]消费[消费金额]积分[本次积分]/[累计积分]/[剩余积分]", sale, "[充值金额]消费12.5积分12/300/200"},
        {"[会员姓氏][会员姓氏]", sale, "张张"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FillNoticeTemplate(u(c.text), m, c.values).toStdString(), std::string(c.expected));
    }
    // Without a sex the title is 先生. The surname is one Chinese character but two Latin letters,
    // so 张三丰 gives 张 and Tom gives To.
    m.XB.clear();
    m.MC = u("Tom");
    EXPECT_EQ(FillNoticeTemplate(u("[会员姓氏][会员称谓]"), m, male), u("To先生"));
}

// A number passes with 11 digits, a leading 1 and a second digit such as 3, 4 or 9. The refused
// ones are too short, too long, begin with 2 or have 0 or 2 in second place.
TEST(NoticeTemplate, MobileRule)
{
    for (const char *good : {"13912345678", "14012345678", "19999999999"})
        EXPECT_TRUE(IsNoticeMobile(QLatin1String(good))) << good;
    for (const char *bad : {"", "1391234567", "12912345678", "139123456789", "10912345678", "23912345678"})
        EXPECT_FALSE(IsNoticeMobile(QLatin1String(bad))) << bad;
    EXPECT_EQ(PlainNumber(100), u("100"));
    EXPECT_EQ(PlainNumber(12.5), u("12.5"));
    // Negative zero must not print its sign.
    EXPECT_EQ(PlainNumber(-0.0), u("0"));
}

class MemberMessagesTest : public members::testing::MemberTest
{
protected:
    void SetUp() override
    {
        MemberTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The session object outlives a test, so it is cleared here and again in TearDown to keep
        // one test's settings out of the next.
        SmsSession() = SmsSettings();
        SetSmsSettingsOpener(nullptr);
        // Posting reaches the notice code only through this registered sender; TearDown takes it
        // out again.
        RegisterMemberNoticeSender();
        main().execute(QStringLiteral("update BM_WLDW set SJ=?,XB=? where BM=?"), {u("13912345678"), u("男"), u("H001")});
        core::Settings().CompanyName = u("康宁药房");
        // WeChat is off by default, so the text message tests see no requests but their own.
        core::Settings().WxNotifyRecharge = core::Settings().WxNotifySale = false;
        core::Settings().WxAccountId.clear();
        ini().WriteString(kSmsSection, QStringLiteral("UserId"), u("c1"));
        ini().WriteString(kSmsSection, QStringLiteral("UserName"), u("u1"));
        WriteSmsPassword(u("p1"));
        ini().WriteString(kSmsSection, QStringLiteral("BaseUrlA"), m_server.url(QString()));
        ini().WriteString(kSmsSection, QStringLiteral("WxApiUrl"), m_server.url(QString()));
        // The letters R and S show which of the two templates a received text was filled from.
        ini().WriteString(kSmsSection, QStringLiteral("Content1"), u("R[充值金额]/[充值余额]/[会员卡号]/[卡号尾号]"));
        ini().WriteString(kSmsSection, QStringLiteral("Content2"), u("S[消费金额]/[本次积分]/[会员卡号]"));
        // The reply is looked up at each request, so a test can change m_reply between two sends.
        m_server.answerer = [this](const HttpReceived &) -> std::optional<QByteArray> {
            return LoopbackHttpServer::answer("200 OK", m_reply);
        };
    }
    void TearDown() override
    {
        core::SetMemberNoticeSender(nullptr);
        SmsSession() = SmsSettings();
        core::Settings().WxNotifyRecharge = core::Settings().WxNotifySale = false;
        MemberTest::TearDown();
    }

    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }
    // Writes the ini only. A session that has already loaded its settings must be reset for the
    // new ways to count.
    void ways(int recharge, int sale)
    {
        ini().WriteInteger(kSmsSection, QStringLiteral("SendWay1"), recharge);
        ini().WriteInteger(kSmsSection, QStringLiteral("SendWay2"), sale);
    }
    // The content of each text message the gateway got.
    QStringList contents() const
    {
        QStringList out;
        for (const HttpReceived &r : m_server.received) {
            // The value is taken still percent-encoded because its bytes are GBK, not the UTF-8
            // that Qt would decode. Each + becomes a space before the percent decoding, so an
            // encoded plus sign survives as a plus.
            const QUrlQuery q(QString::fromLatin1(r.path.mid(r.path.indexOf('?') + 1)));
            out << text::fromGbk(QByteArray::fromPercentEncoding(
                q.queryItemValue(QStringLiteral("CONTENT"), QUrl::FullyEncoded).toLatin1().replace('+', ' ')));
        }
        return out;
    }
    void audit()
    {
        // Paying 500 with 50 on top credits 550, so the balance grows by 550 with each call: 550,
        // 1100, 1650.
        newRecharge(500, 50);
        ASSERT_TRUE(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).done());
    }
    QJsonObject lastJson() const
    {
        // With no request received this gives an empty object, so the checks on its values fail
        // instead of reading past an empty list.
        return m_server.received.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(m_server.received.last().body).object();
    }
    void saleSlip(const QString &id, const QString &customer)
    {
        // The amounts differ on purpose: 90 before a discount of 2 leaves 88. The text message
        // reports the 88, the WeChat message the 90 and the 2.
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"DWBM", customer}, {"BMMC", u("总部")},
                                          {"RQ", QDateTime(QDate(2026, 12, 21), QTime(9, 30, 5))}, {"ZJE", 88},
                                          {"ZHJ", 90}, {"YHE", 2}, {"YJS", 88}, {"XJS", 100}, {"BCJF", 8.5},
                                          {"SH", "T"}});
    }
    // Builds the notice from the stored slip, as an open dataset on its header row. An empty card
    // makes the text show the member code instead.
    void sendSale(const QString &id, const QString &card)
    {
        db::Dataset h(&main());
        h.SetSQL(QStringLiteral("select * from XSD_ZB where ID=?"));
        h.SetParams({id});
        h.Open();
        core::SendMemberNotice(core::SaleNotice(h, card));
    }

    LoopbackHttpServer m_server;
    QByteArray m_reply = "1";
};

TEST_P(MemberMessagesTest, TheRechargeAuditSendsTheFilledTemplate)
{
    ways(1, 1);
    {
        ScriptedResponder r;
        r.expectMessage(u("恭喜你第1次成功发送1条短信！"), Answer::Ok);
        audit();
    }
    // H001 has four characters, so the whole code and its last four look alike until the card is
    // added.
    ASSERT_EQ(contents().size(), 1);
    // The balance after the posting; the member's first card once he has one.
    EXPECT_EQ(contents().at(0), u("R550/550/H001/H001"));
    insert(QStringLiteral("HY_CARD"), {{"CARD", "C00012345"}, {"KHBM", "H001"}});
    {
        ScriptedResponder r;
        r.expectMessage(u("恭喜你第1次成功发送1条短信！"), Answer::Ok);
        audit();
    }
    EXPECT_EQ(contents().at(1), u("R550/1100/C00012345/2345"));
}

TEST_P(MemberMessagesTest, WaysAndTheMobileRule)
{
    struct Case
    {
        int recharge;
        const char *mobile;
        // Empty means that no question may appear. That covers way 0 and also an invalid mobile,
        // which is passed over without telling the operator.
        std::optional<Answer> asked; // the question and its answer
        int requests;
    };
    const Case cases[] = {
        {0, "13912345678", std::nullopt, 0},  {1, "1391234567", std::nullopt, 0},
        {1, "12912345678", std::nullopt, 0},  {2, "13912345678", Answer::No, 0},
        {2, "13912345678", Answer::Yes, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mobile);
        // Forces the way written for this case to be read; otherwise the previous case's settings
        // would still apply.
        SmsSession() = SmsSettings();
        m_server.received.clear();
        ways(c.recharge, 0);
        main().execute(QStringLiteral("update BM_WLDW set SJ=? where BM=?"), {QLatin1String(c.mobile), u("H001")});
        ScriptedResponder r;
        if (c.asked)
            r.expectMessage(u("需要短信提示吗?"), *c.asked);
        if (c.requests)
            r.expectMessage(u("恭喜你第1次成功发送1条短信！"), Answer::Ok);
        audit();
        EXPECT_EQ(m_server.received.size(), c.requests);
    }
}

TEST_P(MemberMessagesTest, TheSaleNoticeGoesToMembersWithTheirTemplateOnly)
{
    // K01 has a valid mobile, so only its kind 4 in DWLX keeps it from getting the notice.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "K01"}, {"MC", u("散客")}, {"DWLX", 4}, {"SJ", "13900000001"}, {"QY_FLAG", "T"}});
    saleSlip(u("X1"), u("H001"));
    saleSlip(u("X2"), u("K01"));
    ways(1, 1);
    {
        ScriptedResponder r;
        // One message is expected for two sales, since the sale to K01 must pass without a word.
        r.expectMessage(u("恭喜你第1次成功发送1条短信！"), Answer::Ok);
        sendSale(u("X1"), QString());
        sendSale(u("X2"), QString());
    }
    EXPECT_EQ(contents(), (QStringList{u("S88/8.5/H001")}));

    // An empty sale template turns the sale notice off whatever its way; the recharge one stays.
    ini().WriteString(kSmsSection, QStringLiteral("Content2"), QString());
    // The emptied template is noticed only after the session is reset.
    SmsSession() = SmsSettings();
    m_server.received.clear();
    sendSale(u("X1"), u("C1"));
    EXPECT_TRUE(m_server.received.isEmpty());
    ScriptedResponder r;
    r.expectMessage(u("恭喜你第1次成功发送1条短信！"), Answer::Ok);
    audit();
    EXPECT_EQ(m_server.received.size(), 1);
}

TEST_P(MemberMessagesTest, WeChatMessages)
{
    core::Settings().WxNotifyRecharge = core::Settings().WxNotifySale = true;
    // Text messages are set to direct sending as well, and H001 has a valid mobile. That the
    // server still receives nothing below shows that a notice switched to WeChat does not go out
    // as a text too.
    ways(1, 1);
    // Without the account id the operator is told; without an OpenId nothing happens.
    {
        ScriptedResponder r;
        r.expectMessage(u("请先在帐套选项中填写微信帐号"), Answer::Ok);
        audit();
    }
    core::Settings().WxAccountId = u("wx1");
    audit();
    EXPECT_TRUE(m_server.received.isEmpty());

    main().execute(QStringLiteral("update BM_WLDW set OpenId=? where BM=?"), {u("o-1"), u("H001")});
    m_reply = R"({"retcode":1,"retmsg":"ok"})";
    // This is the third recharge, so the balance sent is 3 × 550 = 1650. A retcode of 1 is success
    // and shows no message.
    audit();
    ASSERT_EQ(m_server.received.size(), 1);
    EXPECT_EQ(m_server.received.last().path, QByteArray("/Api/Wx/SendTemplateMessage"));
    QJsonObject o = lastJson();
    EXPECT_EQ(o.value("messageType").toString(), u("1"));
    EXPECT_EQ(o.value("codeId").toString(), u("wx1"));
    EXPECT_EQ(o.value("openId").toString(), u("o-1"));
    EXPECT_EQ(o.value("czje").toString(), u("550"));
    EXPECT_EQ(o.value("czye").toString(), u("1650"));
    EXPECT_EQ(o.value("bmmc").toString(), u("总部"));
    // Fields that belong to a sale are left out of the recharge message, not sent empty.
    EXPECT_FALSE(o.contains("djid"));
    EXPECT_FALSE(o.contains("ljjf"));

    saleSlip(u("X1"), u("H001"));
    m_reply = R"({"retcode":0,"retmsg":"用户未关注"})";
    {
        ScriptedResponder r;
        r.expectMessage(u("发送消息失败，原因：用户未关注"), Answer::Ok);
        sendSale(u("X1"), QString());
    }
    o = lastJson();
    // The key czje changes its meaning with the message type: in a recharge it is the amount of
    // 550, in a sale the balance of 1650, and czye is then missing.
    const std::pair<const char *, const char *> sale[] = {
        {"messageType", "2"}, {"djid", "X1"}, {"xfsj", "2026-12-21 09:30:05"}, {"xfje", "90"}, {"yhje", "2"},
        {"yjs", "88"},       {"xjs", "100"}, {"bcjf", "8.5"},                 {"czje", "1650"}, {"ljjf", "300"},
        {"syjf", "200"},     {"version", "1"}};
    for (const auto &[key, value] : sale)
        EXPECT_EQ(o.value(QLatin1String(key)).toString(), u(value)) << key;
    EXPECT_FALSE(o.contains("czye"));
    // Each value goes out as a JSON string, amounts and points included.
    for (const QString &key : o.keys())
        EXPECT_TRUE(o.value(key).isString()) << key.toStdString();

    // A reply that is no JSON is ignored; a transport failure is shown after the commit.
    m_reply = "<html>";
    sendSale(u("X1"), QString());
    m_server.answerer = [](const HttpReceived &) -> std::optional<QByteArray> {
        return LoopbackHttpServer::answer("500 Internal Server Error", "down");
    };
    ScriptedResponder r;
    // Only the start of the text is compared, as the reason comes from the transport. audit()
    // still requires the posting to be done, so a failed notice must not undo the recharge.
    r.expectMessage(u("发送消息失败，原因："), Answer::Ok, MatchMode::Contains);
    audit();
}

// The TEST_P cases above run only through this instantiation, once for each engine it supplies.
LUMORA_INSTANTIATE_ENGINES(MemberMessagesTest);

} // namespace
