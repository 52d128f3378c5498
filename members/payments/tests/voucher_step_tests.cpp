#include "members/payments/tests/payment_fixture.h"

#include "testing/loopback_http.h"

#include <QPushButton>

using namespace lumora;
using namespace lumora::members;
using lumora::members::testing::PaymentTest;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Vouchers on with one threshold of 100; batch B1 of 10 yuan (A001 … A003, 0012, 001 free, U1
// used), the WeChat card service on a loopback port.
class VoucherStepTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("WxCardUrl"), server.url(QString()));
        core::Settings().WxAccountId = QStringLiteral("gh 01");
        SetWxCardTimeout(400);
        server.answerer = [this](const HttpReceived &r) -> std::optional<QByteArray> {
            const QByteArray code = QUrl(QString::fromLatin1(r.path)).query().section(QLatin1Char('&'), 0, 0).mid(5).toLatin1();
            const auto found = cards.constFind(code);
            if (found == cards.constEnd())
                return LoopbackHttpServer::answer("200 OK", R"({"retcode":"0","retmsg":"not found"})");
            if (found->isEmpty())
                return std::nullopt; // never answers
            return LoopbackHttpServer::answer("200 OK", *found, {}, "application/json; charset=utf-8");
        };
        batch(QStringLiteral("B1"), 10, QDate(2026, 12, 1), QDate(2026, 12, 31));
        for (const char *number : {"A001", "A002", "A003", "0012", "001"})
            voucher(QStringLiteral("B1"), QLatin1String(number));
        voucher(QStringLiteral("B1"), QStringLiteral("U1"), 1);
        allow(100, 15);
    }

    void TearDown() override
    {
        SetWxCardTimeout(0);
        PaymentTest::TearDown();
    }

    void batch(const QString &ph, double value, const QDate &from, const QDate &to)
    {
        insert(QStringLiteral("DJQ_ZB"), {{"PH", ph}, {"MZ", value}, {"QQ", QDateTime(from, QTime())},
                                          {"ZQ", QDateTime(to, QTime())}});
    }
    void voucher(const QString &ph, const QString &number, int state = 0)
    {
        insert(QStringLiteral("DJQ_MX"), {{"PH", ph}, {"HM", number}, {"ZT", state}});
    }
    // One tier: at `threshold` vouchers may pay `deduction`; `flags` switched on besides DJQ_QY.
    void allow(double threshold, double deduction, const QString &flags = {})
    {
        setSettings(QStringLiteral("update GG_XTBL set DJQ_QY='T',DJQ_BH='F',DJQ_HY=?,DJQ_DZ='F',DJQ_MZJE1=?,DJQ_DKJE1=?"),
                    {flags.contains(QStringLiteral("HY")) ? QStringLiteral("T") : QStringLiteral("F"), threshold,
                     deduction});
    }

    // F7 with the number; `refusal` empty: taken without a word.
    void enter(sales::TFormAssignJE2 &dialog, const QString &number, const QString &refusal = {},
               MatchMode mode = MatchMode::Exact)
    {
        ScriptedResponder responder;
        expectInput(responder, number);
        if (!refusal.isEmpty())
            responder.expectMessage(refusal, ui::Answer::Ok, mode).withCaption(QStringLiteral("提示："));
        press(dialog, Qt::Key_F7);
    }

    QString voucherRow() { return row("C4", "SK") + QLatin1Char('/') + row("C4", "PH") + QLatin1Char('/') + row("C4", "HM"); }

    LoopbackHttpServer server;
    QHash<QByteArray, QByteArray> cards; // code → reply; an empty reply never comes
};

TEST_P(VoucherStepTest, PaperVouchersAddUpToTheAllowanceAndTheRowsNumbersCountWhole)
{
    sales::TFormAssignJE2 &dialog = open();
    ASSERT_TRUE(dialog.btDJQ->isEnabled());
    EXPECT_DOUBLE_EQ(dialog.VoucherAllowance(), 15);
    enter(dialog, QStringLiteral("A001"));
    EXPECT_EQ(voucherRow(), QStringLiteral("10/A001/"));
    enter(dialog, QStringLiteral("A002"));
    EXPECT_EQ(voucherRow(), QStringLiteral("15/A001,A002/")) << "capped at the allowance";
    enter(dialog, QStringLiteral("A003"), QStringLiteral("[代金券]用多了！"));
    EXPECT_EQ(voucherRow(), QStringLiteral("15/A001,A002/"));
    EXPECT_DOUBLE_EQ(figure("WJS"), 85);

    dialog.btResetClick();
    enter(dialog, QStringLiteral("0012"));
    enter(dialog, QStringLiteral("001"));
    EXPECT_EQ(voucherRow(), QStringLiteral("15/0012,001/")) << "001 is not part of 0012";
    allow(100, 30);
    sales::TFormAssignJE2 &more = open();
    enter(more, QStringLiteral("001"), QStringLiteral("代金券编号(001)已使用！"));
    EXPECT_EQ(voucherRow(), QStringLiteral("15/0012,001/"));
    EXPECT_TRUE(server.received.isEmpty());
}

TEST_P(VoucherStepTest, PaperVouchersThatCannotPayAreRefused)
{
    batch(QStringLiteral("B2"), 5, QDate(2026, 12, 22), QDate(2027, 1, 31));
    voucher(QStringLiteral("B2"), QStringLiteral("F1"));
    batch(QStringLiteral("B3"), 5, QDate(2026, 11, 1), QDate(2026, 12, 20));
    voucher(QStringLiteral("B3"), QStringLiteral("E1"));
    batch(QStringLiteral("B4"), 5, QDate(2026, 12, 21), QDate(2026, 12, 21));
    voucher(QStringLiteral("B4"), QStringLiteral("T1"));
    const struct
    {
        const char *number, *refusal;
    } cases[] = {
        {"X9", "代金券编号(X9)不存在！"},       {"U1", "代金券编号(U1)已使用！"},
        {"F1", "代金券编号(F1)尚未到使用期！"}, {"E1", "代金券编号(E1)已过期！"},
        {"T1", ""}, // valid on its first and last day
    };
    sales::TFormAssignJE2 &dialog = open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        enter(dialog, QLatin1String(c.number), QString::fromUtf8(c.refusal));
    }
    EXPECT_EQ(voucherRow(), QStringLiteral("5/T1/"));

    // Ten-character numbers: the third no longer fits the row's number column.
    batch(QStringLiteral("B5"), 1, QDate(2026, 1, 1), QDate(2027, 1, 1));
    for (const char *number : {"N000000001", "N000000002", "N000000003"})
        voucher(QStringLiteral("B5"), QLatin1String(number));
    dialog.btResetClick();
    enter(dialog, QStringLiteral("N000000001"));
    enter(dialog, QStringLiteral("N000000002"));
    enter(dialog, QStringLiteral("N000000003"), QStringLiteral("[票据号码]不能超过30个字符！"));
    EXPECT_EQ(voucherRow(), QStringLiteral("2/N000000001,N000000002/"));
}

TEST_P(VoucherStepTest, OneWeChatCouponGoesBesideThePaperVouchers)
{
    allow(100, 20);
    cards.insert("123456789012", R"({"retcode":"1","retmsg":"ok","privateInfo":{"reduce_cost":5}})");
    cards.insert("223456789012", R"({"retcode":"1","retmsg":"ok","privateInfo":{"reduce_cost":8}})");
    sales::TFormAssignJE2 &dialog = open();
    enter(dialog, QStringLiteral("A001"));
    enter(dialog, QStringLiteral("123456789012"));
    EXPECT_EQ(voucherRow(), QStringLiteral("15/A001/123456789012"));
    ASSERT_EQ(server.received.size(), 1);
    EXPECT_EQ(server.received.first().method, QByteArray("GET"));
    EXPECT_EQ(server.received.first().path, QByteArray("/api/WxCard/GetCardInfo?code=123456789012&type=cash&account_id=gh%2001"));
    enter(dialog, QStringLiteral("223456789012"), QStringLiteral("一次交易只能使用一张微信代金券！"));
    enter(dialog, QStringLiteral("A002"));
    EXPECT_EQ(voucherRow(), QStringLiteral("20/A001,A002/123456789012")) << "paper after the coupon keeps both";
    EXPECT_EQ(server.received.size(), 1);
}

TEST_P(VoucherStepTest, ACouponTheServiceDoesNotValueAppliesNothing)
{
    cards.insert("300000000001", R"({"retcode":"1","privateInfo":{"reduce_cost":0}})");
    cards.insert("300000000002", R"({"retcode":"1","retmsg":"ok"})");
    cards.insert("300000000003", "<html>busy</html>");
    cards.insert("300000000004", "");
    const struct
    {
        const char *code, *message;
        MatchMode mode;
    } cases[] = {
        {"300000000000", "代金券编号(300000000000)不存在或已经核销！", MatchMode::Exact},
        {"300000000001", "查询微信卡券失败，原因：微信卡券服务的应答中没有有效的[reduce_cost]", MatchMode::Exact},
        {"300000000002", "查询微信卡券失败，原因：微信卡券服务的应答中没有有效的[reduce_cost]", MatchMode::Exact},
        {"300000000003", "查询微信卡券失败，原因：微信卡券服务的应答无法识别", MatchMode::Exact},
        {"300000000004", "查询微信卡券失败，原因：请求超时", MatchMode::Exact},
    };
    sales::TFormAssignJE2 &dialog = open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        enter(dialog, QLatin1String(c.code), QString::fromUtf8(c.message), c.mode);
    }
    EXPECT_EQ(voucherRow(), QStringLiteral("//"));
    EXPECT_EQ(server.received.size(), 5);

    // Without a WeChat account nothing is asked of the service.
    core::Settings().WxAccountId.clear();
    enter(dialog, QStringLiteral("123456789012"), QStringLiteral("请先在帐套选项中填写微信帐号"));
    EXPECT_EQ(server.received.size(), 5);
}

TEST_P(VoucherStepTest, MembersOnlyVouchersWaitForACard)
{
    allow(100, 15, QStringLiteral("HY"));
    sales::TFormAssignJE2 &walkIn = open();
    EXPECT_FALSE(walkIn.btDJQ->isEnabled());
    EXPECT_DOUBLE_EQ(walkIn.VoucherAllowance(), 0);
    {
        ScriptedResponder responder; // a disabled F7 says nothing
        press(walkIn, Qt::Key_F7);
    }
    sales::TFormAssignJE2 &member = open(true);
    EXPECT_TRUE(member.btDJQ->isEnabled());
    enter(member, QStringLiteral("A001"));
    EXPECT_EQ(voucherRow(), QStringLiteral("10/A001/"));
}

LUMORA_INSTANTIATE_ENGINES(VoucherStepTest);

} // namespace
