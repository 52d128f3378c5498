/*
 * Drives the F5 and F6 steps through the real settlement dialog, with a fake payment program in
 * the exchange folder. A test lays down the reply the program is to give, presses the key with the
 * code input and the message scripted, and then checks the booked row, the request file and the
 * log of runs. The reply laid down stays in force until the next call of reply(), and the
 * remembered unknown trades outlast a dialog, so the order of steps within a test matters.
 */
#include "members/payments/tests/payment_fixture.h"

#include <QTextStream>

using namespace lumora;
using namespace lumora::members;
using lumora::members::testing::PaymentTest;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Adds the handling of the fake program's files to the payment fixture: the reply to give, the
// request received and the log of runs.
class OnlinePaymentTest : public PaymentTest
{
protected:
    // What the fake program answers next; std::nullopt: it writes no reply.
    void reply(const std::optional<QByteArray> &xml)
    {
        const QString path = folder() + QStringLiteral("/next_reply.xml");
        // Removed first, so that std::nullopt really leaves the program without a reply from an
        // earlier call.
        QFile::remove(path);
        if (!xml)
            return;
        QFile file(path);
        // ASSERT_TRUE returns from the function on failure, which is why reply() is void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*xml);
    }
    // A complete reply; an empty code or message still writes its element, which is not the same
    // as leaving the element out.
    static QByteArray answer(const char *code, const char *message = "ok")
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PayOut>\n  <retCode>") + code
            + "</retCode>\n  <retMessage>" + message + "</retMessage>\n</PayOut>\n";
    }
    // The marker stands in for a file that cannot be opened, so a comparison fails with a readable
    // text and runs() counts 0 before the first run.
    QString file(const char *name) const
    {
        QFile f(folder() + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    // The log takes in the request of each run, so its out_trade_no tags count the runs.
    int runs() const { return file("runs.log").count(QStringLiteral("<out_trade_no>")); }

    // F5 or F6 with a payment code, answered by `message`.
    void pay(sales::TFormAssignJE2 &dialog, int key, const QString &message)
    {
        ScriptedResponder responder;
        expectInput(responder, QStringLiteral("281234567890123456"));
        responder.expectMessage(message, ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        press(dialog, key);
    }
};

TEST_P(OnlinePaymentTest, AlipayPaysWhatCashLeftOpenAndWeChatSendsYuan)
{
    sales::TFormAssignJE2 &dialog = open();
    // The sale is 100; with 30 in cash, 70 is left for Alipay and must be booked, bringing WJS to
    // 0.
    type("C0", QStringLiteral("30"));
    reply(answer("0"));
    pay(dialog, Qt::Key_F6, QStringLiteral("[支付宝支付]成功！"));
    EXPECT_EQ(row("C5", "SK"), QStringLiteral("70"));
    EXPECT_DOUBLE_EQ(figure("WJS"), 0);
    EXPECT_EQ(file("AliPayIn.xml"), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                   "<AliPayIn>\n"
                                                   "    <out_trade_no>%1</out_trade_no>\n"
                                                   "    <auth_code>281234567890123456</auth_code>\n"
                                                   "    <total_amount>70</total_amount>\n"
                                                   "    <subject>条码支付</subject>\n"
                                                   "    <body>门店零售</body>\n"
                                                   "    <operator_id>0007</operator_id>\n"
                                                   "    <store_id>01</store_id>\n"
                                                   "</AliPayIn>\n")
                                        .arg(number));
    EXPECT_TRUE(file("runs.log").startsWith(QStringLiteral("Ali\n")));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("已支付成功，不能重复支付！"), ui::Answer::Ok);
        // Neither a code input nor a run may follow, only the message; runs() below is still 1.
        press(dialog, Qt::Key_F6);
    }
    EXPECT_EQ(runs(), 1);

    // Reset offers the rows again; WeChat Pay carries yuan too.
    dialog.btResetClick();
    // Leaves 12.5 open, an amount that shows the trailing zero is cut. No new reply is laid down:
    // the code 0 from above serves this run too.
    type("C0", QStringLiteral("87.5"));
    pay(dialog, Qt::Key_F5, QStringLiteral("[微信支付]成功！"));
    EXPECT_EQ(row("C6", "SK"), QStringLiteral("12.5"));
    EXPECT_EQ(file("WxPayIn.xml"), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<WxPayIn>\n"
                                                  "    <out_trade_no>%1</out_trade_no>\n"
                                                  "    <auth_code>281234567890123456</auth_code>\n"
                                                  "    <total_fee>12.5</total_fee>\n"
                                                  "    <body>门店零售</body>\n"
                                                  "</WxPayIn>\n")
                                       .arg(number));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/WxPayOut.xml"))) << "the files stay";
    EXPECT_EQ(QFile::permissions(folder() + QStringLiteral("/WxPayIn.xml")) & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_P(OnlinePaymentTest, OnlyAReadableReplyOfThisRunWithACodeOtherThanOnePays)
{
    // Per case: the reply, whether an earlier reply lies in the folder, the message and how it is
    // matched, and the text of SK afterwards. Empty means nothing was booked. "SUCCESS" with an
    // empty retMessage pays, since the element only has to be present; the unreadable reply is
    // matched by Contains because the XML reader's own error text follows.
    const struct
    {
        const char *name;
        std::optional<QByteArray> reply;
        bool staleReply;
        const char *message;
        MatchMode mode;
        const char *booked;
    } cases[] = {
        {"code 0", answer("0"), false, "[支付宝支付]成功！", MatchMode::Exact, "100"},
        {"any word", answer("SUCCESS", ""), false, "[支付宝支付]成功！", MatchMode::Exact, "100"},
        {"declined", answer("1", "余额不足"), false, "余额不足", MatchMode::Exact, ""},
        {"empty code", answer(""), false, "支付结果未知！应答文件中没有[retCode]", MatchMode::Exact, ""},
        {"no code", QByteArray("<r><retMessage>ok</retMessage></r>"), false, "支付结果未知！应答文件中没有[retCode]",
         MatchMode::Exact, ""},
        {"no message", QByteArray("<r><retCode>0</retCode></r>"), false, "支付结果未知！应答文件中没有[retMessage]",
         MatchMode::Exact, ""},
        {"unreadable", QByteArray("<r><retCode>0</retCode><retMessage>ok"), false, "支付结果未知！应答文件不是有效的XML：",
         MatchMode::Contains, ""},
        {"no reply", std::nullopt, false, "支付结果未知！支付程序没有写出应答文件", MatchMode::Exact, ""},
        {"only an earlier run's reply", std::nullopt, true, "支付结果未知！支付程序没有写出应答文件", MatchMode::Exact,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one trade number, so the mark left by an unknown outcome would put an
        // extra question before the next case's code input.
        ForgetUnknownPayments();
        reply(c.reply);
        // A paying reply from before the run: the step has to delete it, or this case would book
        // 100.
        if (c.staleReply) {
            QFile stale(folder() + QStringLiteral("/AliPayOut.xml"));
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write(answer("0"));
        }
        sales::TFormAssignJE2 &dialog = open();
        {
            ScriptedResponder responder;
            expectInput(responder, QStringLiteral("28000001"));
            responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok, c.mode);
            press(dialog, Qt::Key_F6);
        }
        EXPECT_EQ(row("C5", "SK"), QString::fromUtf8(c.booked));
        dialog.reject();
    }
}

// Goes through the life of an unknown mark: set by a run without a reply, kept when the cashier
// answers No and when the dialog is closed, and removed by a paid run.
TEST_P(OnlinePaymentTest, ARetryAfterAnUnknownOutcomeAsksFirstAndNamesTheSameTrade)
{
    sales::TFormAssignJE2 &dialog = open();
    reply(std::nullopt);
    pay(dialog, Qt::Key_F5, QStringLiteral("支付结果未知！支付程序没有写出应答文件"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("上次支付结果未知，顾客可能已付款，是否继续？"), ui::Answer::No);
        press(dialog, Qt::Key_F5);
        ASSERT_FALSE(responder.prompts().isEmpty());
        // No is the default button, so a hasty Enter does not start a second payment.
        EXPECT_EQ(responder.prompts().first().defaultButton, ui::Answer::No);
    }
    EXPECT_EQ(runs(), 1) << "No runs nothing";

    // Closing the dialog does not forget it: the next opening asks too.
    dialog.reject();
    sales::TFormAssignJE2 &again = open();
    // From here on the program answers with code 0, for this run and for the last one below.
    reply(answer("0"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("上次支付结果未知，顾客可能已付款，是否继续？"), ui::Answer::Yes);
        expectInput(responder, QStringLiteral("134567"));
        responder.expectMessage(QStringLiteral("[微信支付]成功！"), ui::Answer::Ok);
        press(again, Qt::Key_F5);
    }
    EXPECT_EQ(row("C6", "SK"), QStringLiteral("100"));
    // Both runs carry the same number: the one with the unknown outcome and the one that was paid.
    EXPECT_EQ(file("runs.log").count(QStringLiteral("<out_trade_no>") + number + QStringLiteral("</out_trade_no>")), 2);

    // A paid trade is forgotten: the next sale's payment asks nothing.
    again.btResetClick();
    // The trade number is still the same, so it is the removed mark that keeps the question away;
    // pay() expects only the code input and the final message.
    pay(again, Qt::Key_F5, QStringLiteral("[微信支付]成功！"));
}

// The blocks take away more and more, and their order counts. The step looks for the row first,
// then the folder, then asks for the code, writes the request and only then looks for the program.
// Each block fails at an earlier point than the one before it, so what was removed before does not
// hide the message under test.
TEST_P(OnlinePaymentTest, WithoutItsRowFolderOrProgramAStepStopsBeforeRunning)
{
    {
        // Cancelling the code ends the step.
        sales::TFormAssignJE2 &dialog = open();
        ScriptedResponder responder;
        // Rejecting the input is the only thing scripted: the step must end without a message of
        // its own.
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &) { return int(QDialog::Rejected); });
        press(dialog, Qt::Key_F6);
        dialog.reject();
    }
    QFile::remove(folder() + QStringLiteral("/Ali_Wx_Pay.exe"));
    {
        sales::TFormAssignJE2 &dialog = open();
        ScriptedResponder responder;
        expectInput(responder, QStringLiteral("28000001"));
        responder.expectMessage(QLatin1Char('[') + folder() + QStringLiteral("/Ali_Wx_Pay.exe]文件不存在！"),
                                ui::Answer::Ok);
        press(dialog, Qt::Key_F6);
        EXPECT_TRUE(file("AliPayIn.xml").contains(QStringLiteral("<total_amount>100</total_amount>")))
            << "the request is written first";
        dialog.reject();
    }
    // Takes the request files along with the folder; the step now stops before the code input, so
    // none is expected.
    QDir(folder()).removeRecursively();
    {
        sales::TFormAssignJE2 &dialog = open();
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先配置[微信支付]的相关参数！"), ui::Answer::Ok);
        press(dialog, Qt::Key_F5);
        dialog.reject();
    }
    main().execute(QStringLiteral("delete from BM_JSFS where BM='C5'"));
    // Comes after the delete, so that the dialog opened next has no row for Alipay.
    openMethods();
    {
        sales::TFormAssignJE2 &dialog = open();
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("没有找到与[支付宝支付]相对应的结算方式！"), ui::Answer::Ok);
        press(dialog, Qt::Key_F6);
        dialog.reject();
    }
    EXPECT_EQ(runs(), 0);
}

LUMORA_INSTANTIATE_ENGINES(OnlinePaymentTest);

} // namespace
