/*
 * Drives the Wonders module from the card reader to the person query over HTTP, and an insured
 * counter sale through the NeuSoft contract under the same vendor. A fake reader library, a fake
 * NeuSoft control and a loopback server stand at the far ends and record what they receive.
 * Message boxes are expected through a ScriptedResponder before the call that shows them. The
 * fixture writes the settings and registers the vendor before it creates the module, and the tests
 * then vary the reply, the settings or the card script.
 */
#include "insurance/wonders/wonders.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "insurance/neusoft/tests/fake_neusoft_control.h"
#include "insurance/trade_journal.h"
#include "platform/db/connection.h"
#include "platform/sys/secrets.h"
#include "retail/counter/counter_posting.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

using namespace lumora;
using namespace lumora::insurance;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::insurance::testing::FakeNeuSoft;
using lumora::insurance::testing::ScriptedFake;

namespace {

const QString kVendor = QStringLiteral("万达");
// Holds non-ASCII characters, so finding it intact in the request body also checks the UTF-8
// encoding.
const QString kPassword = QStringLiteral("密码-1");

// Our card reader's controls.
class FakeCard : public ScriptedFake
{
public:
    // The script and the recorded calls are globals of the library and can outlast one fixture, so
    // each new control starts by clearing them.
    FakeCard() : ScriptedFake(QStringLiteral(LUMORA_FAKE_WONDERS_CARD), "fakeCard") { reset(); }
    void script(int result, const QString &answer)
    {
        // The converted text lives only until the end of this statement; that is enough, because
        // the library copies it into its own string.
        control<void (*)(int, const char *)>("Script")(result, ToFrontEnd(answer).constData());
    }
    // The inputs the reader got, decoded from GBK.
    QStringList inputs()
    {
        QStringList all;
        for (const QByteArray &in : recordedCalls("Input"))
            all << FromFrontEnd(in.constData(), int(in.size()));
        return all;
    }
    // Gives -1 when the reader had no call of that index.
    int kind(int i) { return control<int (*)(int)>("Kind")(i); }
};

// A card with every field told apart: area, …, terminal device 10, PSAM 11, certificate 12,
// encryption factor 13, version 14; a sixteenth field is not kept.
const QString kCard = QStringLiteral("320500|SB01|C01|320500D156|李四|3B6F|3.00|20200101|20300101|T01|DEV9|PSAM7|YLZ42|ENC5|V2|extra");
// The number here, K88, differs from the card's YLZ42, so a test can tell whether a value came
// from the service or from the card. The balance is a JSON number, not a string.
const QByteArray kPerson = QStringLiteral(R"({"transReturnCode":"00000000","transReturnMessage":"成功",)"
                                          R"("transBody":{"aaz500":"K88","aac002":"320500199001010022","aac003":"李四","aae240":123.45}})")
                               .toUtf8();

class WondersTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base set-up does not stop this function by itself, and
        // the lines below need what the base prepares.
        if (IsSkipped() || HasFatalFailure())
            return;
        useHooks(retail::MakeCounterHooks());
        ini(QStringLiteral("WondersCardLibrary"), QStringLiteral(LUMORA_FAKE_WONDERS_CARD));
        ini(QStringLiteral("WondersLibrary"), QStringLiteral(LUMORA_FAKE_NEUSOFT));
        ini(QStringLiteral("WondersUrl"), server.url({}));
        // Stored sealed, so the module has to open it before sending.
        ini(QStringLiteral("Password"), sys::encryptSecret(kPassword));
        // Reads `reply` at each request, so a test changes the answer by assigning the member,
        // without a new answerer.
        server.answerer = [this](const HttpReceived &) -> std::optional<QByteArray> {
            return LoopbackHttpServer::answer("200 OK", reply, {}, "application/json;charset=UTF-8");
        };
        core::Settings().YbUserId = QStringLiteral("H0001");
        core::Settings().YbInterfaceType = kVendor;
        RegisterWonders();
        // Comes after the vendor is registered and chosen in the settings, since both decide which
        // module can be made.
        core::CreateInsuranceModule();
        core::InsuredPerson() = {};
    }

    // Settings and the insured person are shared by the whole process; left as they are, they
    // would leak into the next test.
    void TearDown() override
    {
        core::Settings().YbInterfaceType = QStringLiteral("无");
        core::Settings().YbUserId.clear();
        core::InsuredPerson() = {};
        SlipTest::TearDown();
    }

    void ini(const QString &key, const QString &value) { core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), key, value); }
    TFormYB_Wonders &module() { return *qobject_cast<TFormYB_Wonders *>(core::InsuranceModuleOf(kVendor)); }
    // A request that never arrived gives an empty body here, not an access out of range.
    QString bodySent(int i = 0) { return QString::fromUtf8(server.received.value(i).body); }

    FakeCard card;
    FakeNeuSoft neu;
    LoopbackHttpServer server;
    QByteArray reply = kPerson;
};

// H1 takes 2 places, date and time 14, the milliseconds 042 three and the digit 7 one: exactly 20.
// With H0001 the first two parts already fill 19, so only the 0 of 042 fits, and the digit 7 is
// cut off.
TEST_P(WondersTest, TheSerialIsTheInstitutionTimeAndADigitCutToTwenty)
{
    const QDateTime at(QDate(2026, 12, 21), QTime(9, 5, 7, 42));
    EXPECT_EQ(TFormYB_Wonders::SerialNumber(QStringLiteral("H1"), at, 7), QStringLiteral("H1202612210905070427"));
    EXPECT_EQ(TFormYB_Wonders::SerialNumber(QStringLiteral("H0001"), at, 7), QStringLiteral("H0001202612210905070"));
}

// Follows one successful read through each stage: the reader's input, the HTTP request, the boxes
// shown, and the person and member handed back.
TEST_P(WondersTest, TheCardReadQueriesThePersonInMemberOrderAndShowsTheRequestMasked)
{
    // Links the number the service returns, K88, to member M02, which ReadCard must give back as
    // the partner.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K88"}, {"KHBM", "M02"}});
    // Left over from an earlier person; the checks at the end want both gone.
    core::InsuredPerson().YbPersonUnit = QStringLiteral("旧单位");
    core::InsuredPerson().YbAreaCode = QStringLiteral("999");
    card.script(0, kCard);
    QString partner, cardNo;
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("入参："), ui::Answer::Ok, MatchMode::Contains).withCaption(QStringLiteral("提示"));
    responder.expectMessage(QStringLiteral("出参：") + QString::fromUtf8(kPerson), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    responder.expectMessage(QStringLiteral("持卡人姓名：李四\r账户余额123.45"), ui::Answer::Ok);
    ASSERT_TRUE(module().ReadCard(nullptr, partner, cardNo, 1));

    // Asked from the module because it contains the time. The reader's input and the request must
    // both carry this same value.
    const QString serial = module().serialNumber();
    EXPECT_EQ(serial.size(), 20);
    EXPECT_TRUE(serial.startsWith(QStringLiteral("H0001"))) << serial.toStdString();
    EXPECT_EQ(card.inputs(), QStringList{QStringLiteral("XX001|") + serial + QStringLiteral("|H0001|")});
    // The last argument of ReadCard reaches the reader as its kind.
    EXPECT_EQ(card.kind(0), 1);

    ASSERT_EQ(server.received.size(), 1);
    const HttpReceived &r = server.received.first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/szsi-portal/transData"));
    EXPECT_EQ(r.headers.value("content-type"), QByteArray("application/json;charset=UTF-8"));
    const QString sent = bodySent();
    // The order is read from the raw text, since a parsed QJsonObject sorts its keys. The pattern
    // needs the blank after the colon that the indented form writes; the members of transBody
    // appear in line after it.
    QStringList order;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("\"(\\w+)\": ")).globalMatch(sent))
        order << m.captured(1);
    EXPECT_EQ(order, (QStringList{"transTime", "transType", "transVersion", "serialNumber", "cardArea", "hospitalCode",
                                  "operatorCode", "operatorName", "operatorPass", "transBody", "aaz500", "bzz269",
                                  "alc005", "transChannel", "verifyCode", "extendDeviceId"}));
    EXPECT_TRUE(sent.contains(QStringLiteral("\n    \"transBody\": {\n        \"aaz500\""))) << "indented";
    EXPECT_TRUE(sent.contains(QStringLiteral("\"operatorName\": \"") + core::Session().OperatorName + QLatin1Char('"')))
        << "non-ASCII as it is";
    const QJsonObject m = QJsonDocument::fromJson(r.body).object();
    // Fourteen digits, a colon and three more, such as 20261221090507:042.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}:\\d{3}$")).match(m.value("transTime").toString()).hasMatch());
    // Several values are card fields, counted from 0: the area is field 0, extendDeviceId field
    // 10, transVersion field 14, and verifyCode joins fields 11 and 13 with a bar.
    const std::pair<const char *, QString> members[] = {
        {"transType", "XX001"},       {"transVersion", "V2"},           {"serialNumber", serial},
        {"cardArea", "320500"},       {"hospitalCode", "H0001"},        {"operatorCode", core::Session().OperatorCode},
        {"operatorPass", ""},         {"transChannel", "10"},           {"verifyCode", "PSAM7|ENC5"},
        {"extendDeviceId", "DEV9"},
    };
    for (const auto &[name, value] : members)
        EXPECT_EQ(m.value(QLatin1String(name)).toString(), value) << name;
    const QJsonObject body = m.value("transBody").toObject();
    // The request sends the card's field 12 under the name that carries K88 in the reply.
    EXPECT_EQ(body.value("aaz500").toString(), QStringLiteral("YLZ42"));
    EXPECT_EQ(body.value("bzz269").toString(), kPassword) << "the body keeps the opened password";
    EXPECT_EQ(body.value("alc005").toString(), QString());

    // The expected box is made from the body really sent, with the password alone replaced, so any
    // other difference between shown and sent text fails. The copy is needed because replace
    // changes its string in place.
    const QString shown = responder.prompts().first().text;
    EXPECT_EQ(shown, QStringLiteral("入参：") + QString(sent).replace(QStringLiteral("\"bzz269\": \"") + kPassword,
                                                                  QStringLiteral("\"bzz269\": \"******")));
    // Catches the password at any other place in the text, which the replacement above would leave
    // standing on both sides.
    EXPECT_FALSE(shown.contains(kPassword));

    const core::InsuredPersonVars &p = core::InsuredPerson();
    EXPECT_EQ(p.YbPersonNumber, QStringLiteral("K88"));
    EXPECT_EQ(p.YbPersonCode, QStringLiteral("320500199001010022"));
    EXPECT_EQ(p.YbPersonName, QStringLiteral("李四"));
    // The reply has no unit, and the card's area 320500 is not taken over either: a successful
    // read clears both old values.
    EXPECT_TRUE(p.YbPersonUnit.isEmpty());
    EXPECT_TRUE(p.YbAreaCode.isEmpty());
    EXPECT_DOUBLE_EQ(p.YbBalance, 123.45);
    EXPECT_EQ(partner, QStringLiteral("M02"));
    EXPECT_EQ(cardNo, QStringLiteral("K88"));
}

// The plain text replaces the sealed value from the set-up. It must reach the body unchanged and
// still be masked in the first box.
TEST_P(WondersTest, APasswordWrittenBeforeSealingIsSentAsItIs)
{
    ini(QStringLiteral("Password"), QStringLiteral("plain-9"));
    card.script(0, kCard);
    QString partner, cardNo;
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("入参："), ui::Answer::Ok, MatchMode::Contains);
    responder.expectMessage(QStringLiteral("出参："), ui::Answer::Ok, MatchMode::Contains);
    ASSERT_TRUE(module().ReadCard(nullptr, partner, cardNo, 2));
    EXPECT_EQ(QJsonDocument::fromJson(server.received.value(0).body).object().value("transBody").toObject().value("bzz269"),
              QStringLiteral("plain-9"));
    EXPECT_FALSE(responder.prompts().first().text.contains(QStringLiteral("plain-9")));
}

TEST_P(WondersTest, AFailedReadShowsItsReasonAndLeavesThePersonAsItWas)
{
    // Listening finds a free port, and closing it leaves an address where nothing answers, so the
    // connection fails without leaving the machine.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    struct Case
    {
        const char *what;
        int cardResult;
        QByteArray reply; // empty: an HTTP 500
        QString url;      // empty: the server
        bool boxes;       // the request and reply were shown
        QString message;
        MatchMode mode;
    };
    // The boxes appear only when the reply could be parsed, so a refusal by the service shows them
    // and "<html>" does not. That last message is matched in part, because more text follows the
    // fixed words.
    const Case cases[] = {
        {"card refused", -3, kPerson, {}, false, QStringLiteral("读卡失败!"), MatchMode::Exact},
        {"refused by the service", 0,
         QStringLiteral(R"({"transReturnCode":"10000001","transReturnMessage":"卡已挂失","transBody":{}})").toUtf8(), {},
         true, QStringLiteral("读取个人基本信息失败！卡已挂失"), MatchMode::Exact},
        {"unreachable", 0, kPerson, unreachable, false, QStringLiteral("读取个人基本信息失败！网络不通"), MatchMode::Exact},
        {"server error", 0, {}, {}, false, QStringLiteral("读取个人基本信息失败！网络不通"), MatchMode::Exact},
        {"not JSON", 0, "<html>", {}, false, QStringLiteral("读取个人基本信息失败！JSON 格式错误"), MatchMode::Contains},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a known person, 王五 with area 999, so that a partial overwrite by a
        // failed read would show.
        core::InsuredPerson() = {};
        core::InsuredPerson().YbPersonName = QStringLiteral("王五");
        core::InsuredPerson().YbAreaCode = QStringLiteral("999");
        card.script(c.cardResult, kCard);
        reply = c.reply;
        server.answerer = [this](const HttpReceived &) -> std::optional<QByteArray> {
            return reply.isEmpty() ? LoopbackHttpServer::answer("500 Internal Server Error", "oops")
                                   : LoopbackHttpServer::answer("200 OK", reply);
        };
        // Set again in every round; otherwise the address of the unreachable case would stay in
        // force for the cases after it.
        ini(QStringLiteral("WondersUrl"), c.url.isEmpty() ? server.url({}) : c.url);
        // The server keeps its requests across the cases, so only the growth counts.
        const qsizetype before = server.received.size();
        QString partner, cardNo;
        {
            ScriptedResponder responder;
            if (c.boxes) {
                responder.expectMessage(QStringLiteral("入参："), ui::Answer::Ok, MatchMode::Contains);
                responder.expectMessage(QStringLiteral("出参：") + QString::fromUtf8(c.reply), ui::Answer::Ok);
            }
            // The caption tells the two sources apart: without a colon when the reader fails, with
            // one when the query does.
            responder.expectMessage(c.message, ui::Answer::Ok, c.mode)
                .withCaption(c.cardResult ? QStringLiteral("提示") : QStringLiteral("提示："))
                .withIcon(ui::Icon::Warning);
            EXPECT_FALSE(module().ReadCard(nullptr, partner, cardNo, 1));
        }
        // A refused card (-3) and the unreachable address give 0 new requests; the HTTP 500 and
        // the bad JSON give 1, since the request did arrive.
        EXPECT_EQ(server.received.size() - before, c.cardResult || !c.url.isEmpty() ? 0 : 1);
        EXPECT_EQ(core::InsuredPerson().YbPersonName, QStringLiteral("王五"));
        EXPECT_EQ(core::InsuredPerson().YbAreaCode, QStringLiteral("999"));
        EXPECT_TRUE(partner.isEmpty());
    }
}

TEST_P(WondersTest, NoInstitutionOrNoReaderLibraryStopsBeforeTheCard)
{
    core::Settings().YbUserId.clear();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先在[账套选项-医保]中输入[机构编号]"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"))
            .withIcon(ui::Icon::Warning);
        QString partner, cardNo;
        EXPECT_FALSE(module().ReadCard(nullptr, partner, cardNo, 1));
    }
    core::Settings().YbUserId = QStringLiteral("H0001");
    ini(QStringLiteral("WondersCardLibrary"), QStringLiteral("/nonexistent/SSCardDriver_SZ.dll"));
    // A second module, built after the path was changed; the fixture's own was created while the
    // path still led to the fake reader.
    TFormYB_Wonders missing;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("打开医保读卡接口(SSCardDriver_SZ.dll)失败！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"))
            .withIcon(ui::Icon::Warning);
        QString partner, cardNo;
        EXPECT_FALSE(missing.ReadCard(nullptr, partner, cardNo, 1));
    }
    // Covers both stops above: neither got as far as the reader or the server.
    EXPECT_TRUE(card.inputs().isEmpty());
    EXPECT_TRUE(server.received.isEmpty());
}

// Posts a slip that has an insurance row and follows the settlement into the slip, YB_JSXX and the
// journal.
TEST_P(WondersTest, AnInsuredCounterSaleSettlesThroughItsOwnLibraryOnTheNeuSoftContract)
{
    // The vendor's registration must also provide a NeuSoft module that bears this vendor's name,
    // because the journal key below uses it.
    ASSERT_NE(NeuSoftModuleOf(kVendor), nullptr);
    EXPECT_EQ(NeuSoftModuleOf(kVendor)->vendor(), kVendor);
    const QString id = saveSlip({sales::testing::SlipLine{}});
    // The visit number V1 is what the settlement request must carry after its step code.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"VisitNumber", "V1"}, {"HJ", 15}, {"Status", ""}});
    // The second field, S1, is the one expected later as the slip's settlement number.
    neu.script("05", "ok", QStringLiteral("1|S1|60|30|10|5|20|0|270|3"));
    // Says yes to every question and gives no card password, so the posting runs without a prompt.
    struct Cashier : retail::PostingQuestions
    {
        bool ask(const QString &) override { return true; }
        std::optional<QString> cardPassword(const QString &) override { return std::nullopt; }
    } cashier;
    const documents::Outcome out =
        retail::PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true}, cashier);
    EXPECT_EQ(out.text, QString());
    // The flag T here and S1 in YB_JSXX are the two things DocumentHoldsTrade looks for.
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SettlementNumber from YB_JSXX where DJLX='XSD' and DJID=?"), {id}),
              QStringLiteral("S1"));
    ASSERT_EQ(neu.requests().size(), 1);
    EXPECT_TRUE(neu.requests().at(0).startsWith("05|V1|"));
    // Found by the full key, so a row written under another vendor name would be missed. Being
    // live and done, it keeps step 05 of this slip from being sent again.
    const std::optional<Trade> trade = LiveTrade(main(), {QStringLiteral("XSD"), id, kVendor, QStringLiteral("05")});
    ASSERT_TRUE(trade.has_value()) << "journalled under 万达";
    EXPECT_EQ(trade->state, TradeState::Done);
}

} // namespace

// TEST_P only defines the tests; without an instantiation none of them would run.
LUMORA_INSTANTIATE_ENGINES(WondersTest);
