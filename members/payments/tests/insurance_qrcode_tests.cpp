/*
 * Checks the text sent to the insurance QR code service and the dialog that shows the picture it
 * returns. The fixture builds a slip of three lines in memory, the matching drugs in the database
 * and a loopback server whose answerer each test sets. The dialog sends its request while it is
 * being constructed, so the tests set the answer first and look at the picture or the failure text
 * straight afterwards. Time-out and settings lie outside the fixture and are set anew for each
 * test.
 */
#include "members/payments/insurance_qrcode.h"

#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>

using namespace lumora;
using namespace lumora::members;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::ScriptedResponder;

namespace {

// A sale of three lines, the second drug without an insurance code, and the QR service on a
// loopback port.
class QrcodeTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        core::Settings().YbUserId = QStringLiteral("ORG01");
        // The blank and the Chinese characters are there for the request address, where they must
        // arrive percent-encoded.
        core::Settings().YbDistrict = QStringLiteral("330100 西湖");
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("QrcodeUrl"), server.url(QStringLiteral("/")));
        // Keeps the case without an answer short, as it has to wait until the time-out has run
        // out.
        SetInsuranceQrcodeTimeout(400);
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", "阿莫西林胶囊"}, {"YBBM", "YB001"}, {"QY_FLAG", "T"}});
        // No YBBM here: the second field of this drug's line in the body must come out empty, with
        // its separator kept.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "维生素C"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("YB_YPXX"), {{"ID", "1"}, {"YbCode", "YB001"}, {"YbName", "阿莫西林"}});

        header.AddField(QStringLiteral("ID"), db::FieldType::String, 30);
        header.AddField(QStringLiteral("ZJE"), db::FieldType::Float);
        header.CreateDataSet();
        header.Append();
        header.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("XSD2026122100001"));
        // The sum of the three lines below: 25 + 3 + 5.
        header.FieldByName(QStringLiteral("ZJE")).SetAsFloat(33);
        header.Post();
        for (const char *name : {"NB", "YPBM", "YPTM", "SCPH"})
            lines.AddField(QLatin1String(name), db::FieldType::String, 30);
        for (const char *name : {"SL", "DJ", "JE"})
            lines.AddField(QLatin1String(name), db::FieldType::Float);
        lines.CreateDataSet();
        line("1", "Y1", 2, 12.5, 25, "6901", "P1");
        line("2", "Y2", 1, 3, 3, "", "P2");
        line("3", "Y1", 0.5, 10, 5, "6901", "P3");
        // Stands on the middle record, so that a body builder that leaves the cursor at the first
        // or last line is noticed.
        lines.SetRecNo(2);
    }

    void TearDown() override
    {
        // The time-out is not a member of the fixture, so the 400 would otherwise still hold after
        // this test.
        SetInsuranceQrcodeTimeout(0);
        CoreTest::TearDown();
    }

    // Appends one sale line; the amount je is given by the caller and not worked out, so it has to
    // match sl times dj, as 2 × 12.5 = 25.
    void line(const char *nb, const char *drug, double sl, double dj, double je, const char *barcode, const char *batch)
    {
        lines.Append();
        lines.FieldByName(QStringLiteral("NB")).SetAsString(QLatin1String(nb));
        lines.FieldByName(QStringLiteral("YPBM")).SetAsString(QLatin1String(drug));
        lines.FieldByName(QStringLiteral("SL")).SetAsFloat(sl);
        lines.FieldByName(QStringLiteral("DJ")).SetAsFloat(dj);
        lines.FieldByName(QStringLiteral("JE")).SetAsFloat(je);
        lines.FieldByName(QStringLiteral("YPTM")).SetAsString(QLatin1String(barcode));
        lines.FieldByName(QStringLiteral("SCPH")).SetAsString(QLatin1String(batch));
        lines.Post();
    }

    // Encodes a real picture in memory, since the dialog must be able to decode what the server
    // sends.
    static QByteArray jpeg()
    {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::black);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    // Sends the key straight to the widget, without the need for focus or an active window; it has
    // been handled when this returns.
    static void press(QWidget &widget, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    LoopbackHttpServer server;
    db::Dataset header, lines;
};

TEST_P(QrcodeTest, TheBodyCarriesEveryLineAndTheSlipsLastTenCharacters)
{
    // The 16 characters of XSD2026122100001 are cut to the last ten, 6122100001, in the head and
    // again in each line. A line ends in "|$", and the field between barcode and batch is empty.
    EXPECT_EQ(InsuranceQrcodeBody(header, lines),
              QStringLiteral("02^ORG01^6122100001^33^"
                             "1|YB001|Y1|6122100001|2|12.5|25|6901||P1|$"
                             "2||Y2|6122100001|1|3|3|||P2|$"
                             "3|YB001|Y1|6122100001|0.5|10|5|6901||P3|$^"));
    EXPECT_EQ(lines.RecNo(), 2) << "the current line is kept";

    header.Edit();
    // With six characters the number is shorter than ten and goes in whole.
    header.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("XS0042"));
    header.Post();
    EXPECT_TRUE(InsuranceQrcodeBody(header, lines).startsWith(QStringLiteral("02^ORG01^XS0042^33^1|YB001|Y1|XS0042|")));
}

TEST_P(QrcodeTest, TheSaleIsPostedAndThePictureShownOrTheFailureSaid)
{
    server.answerer = [](const HttpReceived &) -> std::optional<QByteArray> {
        return LoopbackHttpServer::answer("200 OK", jpeg(), {}, "image/jpeg");
    };
    {
        TFormYB_Qrcode dialog(nullptr, header, lines);
        EXPECT_TRUE(dialog.HasPicture());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("医保支付二维码"));
        press(dialog, Qt::Key_F1);
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
    ASSERT_EQ(server.received.size(), 1);
    // Refers into the server's list, so it is used up before the dialogs below send further
    // requests and make the list grow.
    const HttpReceived &r = server.received.first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/api/erp/GetInsuranceQrcode?district=330100%20%E8%A5%BF%E6%B9%96&user_id=ORG01"));
    EXPECT_EQ(r.body, InsuranceQrcodeBody(header, lines).toUtf8());

    // Each case gives the server's answer and the start of the text shown in place of the picture;
    // std::nullopt means that the server does not answer and the time-out ends the request.
    const struct
    {
        const char *name;
        std::optional<QByteArray> answer;
        const char *shown;
    } failures[] = {
        {"not found", LoopbackHttpServer::answer("404 Not Found", "gone"), "获取医保支付二维码失败，原因：服务器返回 HTTP 404"},
        {"not a picture", LoopbackHttpServer::answer("200 OK", "<html>busy</html>", {}, "text/html"),
         "获取医保支付二维码失败，原因：应答不是JPEG图片"},
        {"no answer", std::nullopt, "获取医保支付二维码失败，原因：请求超时"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        // A copy of its own for the lambda, which the server keeps after this statement.
        const std::optional<QByteArray> answer = f.answer;
        server.answerer = [answer](const HttpReceived &) { return answer; };
        TFormYB_Qrcode dialog(nullptr, header, lines);
        EXPECT_FALSE(dialog.HasPicture());
        // Compares the beginning only, so the dialog may add more text after the reason.
        EXPECT_TRUE(dialog.Image1->text().startsWith(QString::fromUtf8(f.shown))) << dialog.Image1->text().toStdString();
        press(dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    }
}

// Leaves out one setting at a time. The message comes up during construction, so it is expected
// before the dialog is made, and the dialog can still be accepted without a picture.
TEST_P(QrcodeTest, WithoutTheInstitutionOrTheDistrictItOpensEmptyAndAsksNothingOfTheService)
{
    const struct
    {
        const char *user, *district, *message;
    } cases[] = {
        {"", "330100", "请先在[账套选项-医保]中输入[机构编号]"},
        {"ORG01", "", "请先在[账套选项-医保]中输入[所在地区]"},
    };
    for (const auto &c : cases) {
        core::Settings().YbUserId = QLatin1String(c.user);
        core::Settings().YbDistrict = QLatin1String(c.district);
        ScriptedResponder responder;
        responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
        TFormYB_Qrcode dialog(nullptr, header, lines);
        EXPECT_FALSE(dialog.HasPicture());
        press(dialog, Qt::Key_Plus);
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
    // Asked once after both cases: neither may have reached the server.
    EXPECT_TRUE(server.received.isEmpty());
}

LUMORA_INSTANTIATE_ENGINES(QrcodeTest);

} // namespace
