#include "members/payments/payment_steps.h"
#include "members/payments/wechat_card.h"

#include "core/session/session.h"
#include "retail/counter/counter_posting.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/loopback_http.h"

using namespace lumora;
using namespace lumora::sales;
using lumora::sales::testing::SlipLine;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;

namespace {

struct Cashier : retail::PostingQuestions
{
    bool yes = true;
    QStringList asked;
    bool ask(const QString &text) override
    {
        asked << text;
        return yes;
    }
    std::optional<QString> cardPassword(const QString &) override { return std::nullopt; }
};

// A counter slip of 15.00: 10 in cash and 5 by the WeChat coupon WX1234567890, posted through the
// counter's posting with the WeChat card client on a loopback port.
class CouponPostingTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        useHooks(retail::MakeCounterHooks());
        members::RegisterPaymentSteps();
        core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("WxCardUrl"), server.url(QString()));
        core::Settings().WxAccountId = QStringLiteral("gh01");
        members::SetWxCardTimeout(400);
        server.answerer = [this](const HttpReceived &) -> std::optional<QByteArray> {
            if (replies.isEmpty() || replies.first().isEmpty()) {
                if (!replies.isEmpty())
                    replies.removeFirst();
                return std::nullopt;
            }
            return LoopbackHttpServer::answer("200 OK", replies.takeFirst(), {}, "application/json; charset=utf-8");
        };
    }

    void TearDown() override
    {
        members::SetWxCardTimeout(0);
        core::RegisterCardCouponService({});
        SlipTest::TearDown();
    }

    QString couponSlip(const QString &paper = {})
    {
        const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"),
                                    {{QStringLiteral("C0"), kCash, 10}, {QStringLiteral("C4"), kVoucher, 5, paper}});
        main().execute(QStringLiteral("update XSD_JS set HM='WX1234567890' where ID=? and LX=4"), {id});
        return id;
    }

    documents::Outcome post()
    {
        return retail::PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true}, cashier);
    }

    QString state(const QString &id) { return text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}); }
    QString mark(const QString &id) { return text(QStringLiteral("select HMZT from XSD_JS where ID=? and LX=4"), {id}); }
    int consumeCalls() const
    {
        return int(std::count_if(server.received.cbegin(), server.received.cend(),
                                 [](const HttpReceived &r) { return r.path.startsWith("/api/WxCard/Consume?"); }));
    }

    LoopbackHttpServer server;
    QList<QByteArray> replies; // in order; an empty one never comes
    Cashier cashier;
};

TEST_P(CouponPostingTest, ConsumedRefusedOrUnknownDecideThePosting)
{
    const struct
    {
        const char *name;
        QByteArray reply;
        documents::Outcome::Status status;
        const char *text;
        const char *sh, *mark;
    } cases[] = {
        {"consumed", R"({"retcode":"1","retmsg":"ok"})", documents::Outcome::Status::Done, "", "T", "已核销"},
        {"refused", R"({"retcode":"0","retmsg":"卡券已核销"})", documents::Outcome::Status::Refused,
         "核销卡券失败，原因：卡券已核销", "F", ""},
        {"no answer", "", documents::Outcome::Status::Refused, "微信卡券核销结果未知！请求超时", "F", "未知"},
        {"unreadable", "<html>502</html>", documents::Outcome::Status::Refused,
         "微信卡券核销结果未知！微信卡券服务的应答无法识别", "F", "未知"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double before = stock().kcsl;
        const QString id = couponSlip();
        replies = {c.reply};
        const int calls = consumeCalls();
        const documents::Outcome out = post();
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.text, QString::fromUtf8(c.text));
        EXPECT_EQ(state(id), QLatin1String(c.sh));
        EXPECT_EQ(mark(id), QString::fromUtf8(c.mark));
        EXPECT_DOUBLE_EQ(stock().kcsl, c.status == documents::Outcome::Status::Done ? before - 3 : before);
        ASSERT_EQ(consumeCalls(), calls + 1);
        EXPECT_EQ(server.received.last().path, QByteArray("/api/WxCard/Consume?code=WX1234567890&account_id=gh01"));
    }
}

TEST_P(CouponPostingTest, AfterAnUnknownAnswerTheRetryAsksTheCashierFirst)
{
    const QString id = couponSlip();
    replies = {QByteArray()};
    ASSERT_FALSE(post().done());
    ASSERT_EQ(mark(id), QStringLiteral("未知"));

    cashier.yes = false;
    EXPECT_EQ(post().status, documents::Outcome::Status::Aborted);
    EXPECT_EQ(cashier.asked, QStringList{QStringLiteral("上次核销微信卡券的结果未知，卡券可能已核销，是否继续？")});
    EXPECT_EQ(consumeCalls(), 1) << "No asks nothing of the service";

    cashier.yes = true;
    replies = {R"({"retcode":"1"})"};
    ASSERT_TRUE(post().done());
    EXPECT_EQ(consumeCalls(), 2);
    EXPECT_EQ(state(id), QStringLiteral("T"));
    EXPECT_EQ(mark(id), QStringLiteral("已核销"));
}

TEST_P(CouponPostingTest, APostingThatFailsAfterTheCouponWentIsRetriedWithoutConsumingItAgain)
{
    insert(QStringLiteral("DJQ_ZB"), {{"PH", "B1"}, {"MZ", 5}});
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "A001"}, {"ZT", 1}, {"ID", "XSD-OTHER"}});
    const QString id = couponSlip(QStringLiteral("A001"));
    replies = {R"({"retcode":"1"})"};
    const documents::Outcome failed = post();
    EXPECT_EQ(failed.status, documents::Outcome::Status::Failed);
    EXPECT_EQ(failed.text, QStringLiteral("代金券编号(A001)已使用！"));
    EXPECT_EQ(state(id), QStringLiteral("F"));
    EXPECT_EQ(mark(id), QStringLiteral("已核销")) << "the service gives nothing back";
    ASSERT_EQ(consumeCalls(), 1);

    main().execute(QStringLiteral("update DJQ_MX set ZT=0,ID=null where HM='A001'"));
    ASSERT_TRUE(post().done());
    EXPECT_EQ(consumeCalls(), 1);
    EXPECT_EQ(state(id), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='A001'")), id);
}

TEST_P(CouponPostingTest, WithoutAWeChatAccountTheServiceIsNotAsked)
{
    core::Settings().WxAccountId.clear();
    const QString id = couponSlip();
    const documents::Outcome out = post();
    EXPECT_EQ(out.text, QStringLiteral("请先在帐套选项中填写微信帐号"));
    EXPECT_EQ(state(id), QStringLiteral("F"));
    EXPECT_TRUE(server.received.isEmpty());
}

LUMORA_INSTANTIATE_ENGINES(CouponPostingTest);

} // namespace
