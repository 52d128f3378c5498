/*
 * Drives the "银海" module against the scripted fake front end and checks the requests it sends, the
 * figures and messages it gives back and the trade rows it leaves in the database. YinhaiTest
 * covers settlement, card read and reports; YinhaiReturnTest builds on it for the audit of a
 * counter return. Script entries are used up in order, one per call, so the first one in a test
 * answers the initialisation. The front end's open state, the insured person and the settings are
 * global, which is why the fixtures reset them around each test.
 */
#include "insurance/yinhai/yinhai.h"

#include "insurance/front_end.h"
#include "insurance/tests/insurance_fixture.h"
#include "insurance/yinhai/tests/fake_yinhai_control.h"
#include "platform/ini/ini_file.h"
#include "platform/text/gbk.h"
#include "retail/counter/counter_return.h"
#include "sales/return/return_hooks.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/responder.h"

using namespace lumora;
using namespace lumora::insurance;
using namespace lumora::insurance::yinhai;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::sales::testing::SlipLine;
using lumora::insurance::testing::FakeYinhai;
using lumora::insurance::testing::FakeYinhaiSettings;
using lumora::insurance::testing::WaitFor;

namespace {

// Opens the requests compared here; as they are compared as whole texts, a changed blank or quote
// in it fails the tests.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"yes\" ?>");

// A "48" answer; `skip` leaves one element out, `over` replaces values.
QString settlementAnswer(const QString &skip = {}, const QHash<QString, QString> &over = {})
{
    // Different values make a mixed-up mapping visible. Some belong together: ykb302, ykb305 and
    // ykb308 add up to 60 (10 + 20 + 30), and ykb102 to ykb111 add up to 10 (1 + 2 + 3 + 4).
    const QList<std::pair<QString, QString>> values{
        {"akc190", "V77"},  {"yka103", "S9"},   {"ykb302", "10"},  {"ykb305", "20"}, {"ykb308", "30"},
        {"ykb102", "1"},    {"ykb105", "2"},    {"ykb108", "3"},   {"ykb111", "4"},  {"ykb001", "60"},
        {"ykb904", "30"},   {"ykb902", "10"},   {"akc087", "70.5"}};
    QString xml = kDecl + QStringLiteral("<output>");
    for (const auto &[name, value] : values)
        if (name != skip)
            xml += QStringLiteral("<%1>%2</%1>").arg(name, over.value(name, value));
    return xml + QStringLiteral("</output>");
}

// Gives each test a closed front end, an empty script, the insured person P001 and two drugs, one
// with an insurance code and one without.
class YinhaiTest : public lumora::insurance::testing::VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        // The base SetUp may skip or fail the test, and a return from it does not stop this one;
        // going on would use a database that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(settings.install(QStringLiteral("420100 武汉市本级")));
        // Long enough that a slow machine does not turn an answered call into a missing one. The
        // tests of hung calls lower it to 1.
        ini().WriteInteger(QStringLiteral("YB"), QStringLiteral("CallTimeout"), 60);
        // Closing comes before the reset, so a call recorded by the closing is wiped with the
        // rest. The test then starts with an initialisation as call 1, and the serials "B<n>" can
        // be foretold.
        TFormYB_Yinhai::Close();
        fake.reset();
        core::InsuredPerson() = {};
        core::InsuredPerson().YbPersonCode = QStringLiteral("P001");
        // A mapped drug beside the unmapped Y1.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "甘草片"}, {"CB_FLAG", "A"}, {"QY_FLAG", "T"},
                                         {"JJ", 1}, {"LSJ", 6}, {"YBBM", "X0001"}});
        // The request must carry the name from this table, "甘草片(医保)", not the drug's own name
        // "甘草片".
        insert(QStringLiteral("YB_YPXX"), {{"ID", "1"}, {"YbCode", "X0001"}, {"YbName", "甘草片(医保)"}});
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            // A call may still hang when a test ends early. It is released and waited for before
            // the front end is closed, so that it does not run on into the next test.
            fake.release();
            WaitFor([&] { return fake.hanging() == 0; });
            TFormYB_Yinhai::Close();
            core::InsuredPerson() = {};
        }
        VendorSlipTest::TearDown();
    }

    static ini::IniFile &ini() { return *core::FormDM->DefaultIni; }

    // A sale of 3 × Y1 at 5 and 2 × Y2 at 2.5.
    QString sale()
    {
        // The total is 3 × 5 + 2 × 2.5 = 20, the <hisfyze> of the requests below.
        return saveSlip({SlipLine{.quantity = 3, .price = 5}, SlipLine{.drug = QStringLiteral("Y2"), .quantity = 2, .price = 2.5}});
    }
    bool settle(SettlementFigures &f) { return TFormYB_Yinhai::Settle(nullptr, header(), lines(), f); }
    std::optional<Trade> live(const QString &kind, const QString &number, const QString &step)
    {
        // Empty when the document has no live trade of that step, as after a refusal.
        return LiveTrade(main(), {kind, number, kVendor, step});
    }

    FakeYinhai fake;
    FakeYinhaiSettings settings;
};

TEST_P(YinhaiTest, TheSettlementGoesOutInGbkAndItsAnswerIsMapped)
{
    const QString number = sale();
    fake.script("ok"); // init
    fake.script("ok", settlementAnswer());
    SettlementFigures f;
    ASSERT_TRUE(settle(f));

    // A constant, so the test depends on the fixture holding the session's clock at this moment.
    const QString time = QStringLiteral("2026-12-21 10:30:00");
    QStringList xh;
    // The line numbers are given when the slip is saved, so they are read back and not assumed.
    // The order by XH matches the order of the rows in the request.
    conn().read(QStringLiteral("select XH from XSD_MX where ID=? order by XH"), {number}, [&](QSqlQuery &q) {
        while (q.next())
            xh << q.value(0).toString();
    });
    ASSERT_EQ(xh.size(), 2);
    // Builds one <row> as the module must write it, with elements in fixed order and the empty
    // ones present. Quantities and prices carry no trailing zeros: 2.5 stays "2.5" and 5 is "5".
    auto row = [&](const QString &xh, const char *drug, const QString &code, const QString &name, const char *sl,
                   const char *price, const char *total) {
        QString r = QStringLiteral("<row><yka105>%1</yka105><ykd125>%2</ykd125><ykd126>阿莫西林胶囊</ykd126>"
                                   "<yka266>%2</yka266><yka268>阿莫西林胶囊</yka268><yka002>%3</yka002>"
                                   "<yka003>%4</yka003><aka074></aka074><akc226>%5</akc226><akc225>%6</akc225>"
                                   "<yka315>%7</yka315>")
                        .arg(xh, QLatin1String(drug), code, name, QLatin1String(sl),
                             QLatin1String(price), QLatin1String(total));
        for (const char *empty : {"yka097", "yka098", "ykd102", "yka099", "yka100", "yka101", "ykd106", "yka102"})
            r += QStringLiteral("<%1></%1>").arg(QLatin1String(empty));
        return r + QStringLiteral("<yke123>%1</yke123><ykc141>管理员</ykc141><aae036>%1</aae036><aae013></aae013>"
                                  "<ykd007></ykd007></row>")
                       .arg(time);
    };
    // Y1 has no insurance code and goes out under the self-paid code and name, Y2 under its mapped
    // ones. The row totals 15 and 5 add up to <hisfyze> 20.
    const QString expected =
        kDecl
        + QStringLiteral("<input><akc190></akc190><aac001>P001</aac001><ykc173></ykc173><yka026></yka026>"
                         "<hisfyze>20</hisfyze><aka130>10</aka130><yka110></yka110><aae013></aae013>"
                         "<aae011>0000</aae011><ykc141>管理员</ykc141><aae036>%1</aae036><yab003>420100</yab003>"
                         "<dataset>")
              .arg(time)
        + row(xh[0], "Y1", kSelfPaidCode, kSelfPaidName, "3", "5", "15")
        + row(xh[1], "Y2", QStringLiteral("X0001"), QStringLiteral("甘草片(医保)"), "2", "2.5", "5")
        + QStringLiteral("</dataset></input>");
    // Two calls in all: the initialisation and the "48". The bytes are compared undecoded, because
    // decoding first would hide a request sent in another encoding than GBK.
    ASSERT_EQ(fake.count(), 2);
    EXPECT_EQ(fake.rawCall(0), QByteArray("init||"));
    EXPECT_EQ(fake.rawCall(1), QByteArray("call|48|") + text::toGbk(expected))
        << text::fromGbk(fake.rawCall(1)).toStdString() << "\n" << expected.toStdString();

    // Traced from the answer: 10 + 20 + 30 gives 60, 1 + 2 + 3 + 4 gives 10, ykb904 is the 30 and
    // akc087 the 70.5, which also replaces the balance of the global insured person.
    EXPECT_DOUBLE_EQ(f.JBTC, 60);
    EXPECT_DOUBLE_EQ(f.DETC, 10);
    EXPECT_DOUBLE_EQ(f.TCZF, 60);
    EXPECT_DOUBLE_EQ(f.GRZF, 30);
    EXPECT_DOUBLE_EQ(f.ZFZF, 10);
    EXPECT_DOUBLE_EQ(f.GRZHYE, 70.5);
    EXPECT_DOUBLE_EQ(core::InsuredPerson().YbBalance, 70.5);
    EXPECT_EQ(f.VisitNumber, QStringLiteral("V77"));
    EXPECT_EQ(f.SettlementNumber, QStringLiteral("S9"));

    // The front end stays initialised: the card read calls no second init.
    fake.script("ok", kDecl + QStringLiteral("<output><aac001>P002</aac001><aac003>李四</aac003><yac005>K1</yac005>"
                                             "<ykc194>12.5</ykc194></output>"));
    QString partner, card;
    // A new object, while the settlement ran through a static method: the initialised state must
    // belong to the class and not to one instance.
    TFormYB_Yinhai module;
    ASSERT_TRUE(module.ReadCard(nullptr, partner, card, 2));
    EXPECT_EQ(fake.of(QStringLiteral("init")).size(), 1);
    EXPECT_EQ(fake.calls().last(), QStringLiteral("call|03|") + kDecl + QStringLiteral("<input></input>"));
    EXPECT_EQ(core::InsuredPerson().YbPersonName, QStringLiteral("李四"));
    EXPECT_DOUBLE_EQ(core::InsuredPerson().YbBalance, 12.5);
}

TEST_P(YinhaiTest, AnAmountMissingEmptyOrNotANumberIsNoAnswer)
{
    // One answer per way of being unreadable. A missing amount must not pass as 0, since the
    // figures would then look settled with money lacking.
    struct Case
    {
        const char *name;
        QString xml;
        bool readable;
    } cases[] = {
        {"whole", settlementAnswer(), true},
        {"ykb111 absent", settlementAnswer(QStringLiteral("ykb111")), false},
        {"ykb308 empty", settlementAnswer({}, {{"ykb308", ""}}), false},
        {"akc087 text", settlementAnswer({}, {{"akc087", "abc"}}), false},
        {"bad xml", QStringLiteral("<output><ykb001>1</output>"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadSettlementAnswer(c.xml).has_value(), c.readable) << c.name;

    // Through the settlement: the row stays open, and a retry sends nothing.
    const QString number = sale();
    // The front end reports success here, but ykb904 is absent. The settlement may have taken
    // place, so the module can neither use the answer nor treat it as a refusal.
    fake.script("ok");
    fake.script("ok", settlementAnswer(QStringLiteral("ykb904")));
    ScriptedResponder responder;
    // The messages are expected in this order: the first attempt reports the unusable answer, the
    // second finds the open row and stops before any call.
    responder.expectMessage(kNoAnswerUncertain, ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    responder.expectMessage(kUncertainTrade, ui::Answer::Ok);
    SettlementFigures f;
    EXPECT_FALSE(settle(f));
    EXPECT_FALSE(settle(f));
    EXPECT_EQ(fake.of(QStringLiteral("call|48")).size(), 1);
    // An open row is what blocks the retry; if it were dropped, the same sale could be settled
    // twice.
    const std::optional<Trade> open = live(QStringLiteral("XSD"), number, QStringLiteral("48"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->state, TradeState::Open);
}

TEST_P(YinhaiTest, EachFailureOfTheFrontEndShowsItsMessage)
{
    // `arrange` brings about one failure on top of a working setup, and `message` is what the user
    // must then see. The missing library is matched in part, because the loader's reason follows
    // the fixed text. The vendor's own time-out is an answer with code -2 and is shown like a
    // refusal, unlike a call that hangs.
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString message;
        MatchMode mode = MatchMode::Exact;
    } cases[] = {
        {"centre without a blank", [&] { settings.setCentre(QStringLiteral("420100")); }, QStringLiteral("读取医保分中心失败!")},
        {"no library",
         [&] { ini().WriteString(QStringLiteral("YB"), kLibraryKey, settings.filePath(QStringLiteral("none.so"))); },
         QStringLiteral("打开医保接口失败！原因："), MatchMode::Contains},
        {"init refused", [&] { fake.script("refuse", {}, QStringLiteral("未插卡")); },
         QStringLiteral("医保接口初始化失败!未插卡")},
        {"trade refused",
         [&] {
             fake.script("ok");
             fake.script("refuse", {}, QStringLiteral("卡已挂失"));
         },
         QStringLiteral("业务方法调用失败!卡已挂失")},
        {"vendor's time-out",
         [&] {
             fake.script("ok");
             fake.script("timeout", {}, QStringLiteral("中心超时"));
         },
         QStringLiteral("业务方法调用失败!中心超时")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases change the centre, the library and the script, so each starts from a closed front
        // end with all three restored. Without the closing, "init refused" would find the front
        // end already open and its entry would answer the trade instead.
        TFormYB_Yinhai::Close();
        fake.reset();
        settings.setCentre(QStringLiteral("420100 武汉市本级"));
        installLibrary(kLibraryKey, QStringLiteral(LUMORA_FAKE_YINHAI));
        c.arrange();
        core::InsuredPerson() = {};
        {
            // The inner block ends the responder with its case, so a message left over cannot be
            // matched by the next one.
            ScriptedResponder responder;
            responder.expectMessage(c.message, ui::Answer::Ok, c.mode);
            QString partner, card;
            EXPECT_FALSE(TFormYB_Yinhai().ReadCard(nullptr, partner, card, 2));
        }
        // The person was emptied before the read, so a code found here could only come from the
        // failed read.
        EXPECT_TRUE(core::InsuredPerson().YbPersonCode.isEmpty());
    }
}

TEST_P(YinhaiTest, ARefusalFreesTheSettlementAndAHungOneIsNoAnswerUntilItsLateAnswer)
{
    const QString number = sale();
    fake.script("ok");
    // A refusal is a definite answer: nothing was settled, so no live row remains and the sale can
    // be sent again.
    fake.script("refuse", {}, QStringLiteral("余额不足"));
    SettlementFigures f;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("业务方法调用失败!余额不足"), ui::Answer::Ok);
        EXPECT_FALSE(settle(f));
    }
    EXPECT_FALSE(live(QStringLiteral("XSD"), number, QStringLiteral("48")));

    // One second, so that the test waits only briefly for the hung call to be given up.
    ini().WriteInteger(QStringLiteral("YB"), QStringLiteral("CallTimeout"), 1);
    fake.script("hang", settlementAnswer());
    {
        ScriptedResponder responder;
        responder.expectMessage(kNoAnswerUncertain, ui::Answer::Ok);
        // The second attempt comes while the first call is still inside the front end. It is
        // turned away as busy and sends nothing, so the count below stays at 2: the refused call
        // and the hung one.
        responder.expectMessage(kFrontEndBusy, ui::Answer::Ok);
        EXPECT_FALSE(settle(f));
        EXPECT_FALSE(settle(f));
    }
    EXPECT_EQ(fake.of(QStringLiteral("call|48")).size(), 2);
    fake.release();
    // The late answer goes to its row only; the retry then takes the recorded result.
    ASSERT_TRUE(WaitFor([&] {
        // The late answer is recorded in the background, so the row is polled until it turns from
        // open to done.
        const auto t = live(QStringLiteral("XSD"), number, QStringLiteral("48"));
        return t && t->state == TradeState::Done;
    }));
    EXPECT_TRUE(live(QStringLiteral("XSD"), number, QStringLiteral("48"))->late);
    // No script entry is left for this settlement: its 60 comes from the recorded row, and the
    // number of "48" calls does not grow.
    ASSERT_TRUE(settle(f));
    EXPECT_DOUBLE_EQ(f.TCZF, 60);
    EXPECT_EQ(fake.of(QStringLiteral("call|48")).size(), 2);
}

TEST_P(YinhaiTest, ASettledSaleIsNotSettledTwiceAndAChangedTotalIsCancelledFirst)
{
    const QString number = sale();
    fake.script("ok");
    fake.script("ok", settlementAnswer());
    SettlementFigures f;
    ASSERT_TRUE(settle(f));
    // With the total unchanged, the second settlement returns the stored figures without a call.
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(fake.of(QStringLiteral("call|48")).size(), 1);
    EXPECT_DOUBLE_EQ(f.GRZF, 30);

    header().Edit();
    // The total goes from 20 to 25, so the recorded settlement no longer fits the slip. The user
    // is asked before it is cancelled, and "No" leaves it as it is with nothing sent.
    header().FieldByName(QStringLiteral("ZHJ")).SetAsFloat(25);
    header().Post();
    {
        ScriptedResponder responder;
        responder.expectMessage(kTotalChanged, ui::Answer::No).withCaption(QStringLiteral("提示"));
        EXPECT_FALSE(settle(f));
    }
    EXPECT_EQ(fake.count(), 2);

    fake.script("ok"); // 42
    fake.script("ok"); // its confirmation
    // The new answer differs from the first in ykb001 and yka103, so figures taken from the old
    // row would show up as 60 and S9.
    fake.script("ok", settlementAnswer({}, {{"ykb001", "65"}, {"yka103", "S10"}}));
    {
        ScriptedResponder responder;
        responder.expectMessage(kTotalChanged, ui::Answer::Yes);
        ASSERT_TRUE(settle(f));
    }
    // The first two calls, the initialisation and the original "48", are left out; what remains is
    // cancel, confirm and settle in that order.
    const QStringList calls = fake.calls().mid(2);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("call|42|")));
    // The cancellation must name the old settlement by the numbers its answer gave, V77 and S9.
    for (const char *part : {"<akc190>V77</akc190>", "<aka130>31</aka130>", "<aac001>P001</aac001>",
                             "<yka103>S9</yka103>", "<aae013>用户取消结算</aae013>", "<update_flag>update</update_flag>"})
        EXPECT_TRUE(calls[0].contains(QString::fromUtf8(part))) << part;
    // The fake numbers its serials by call: the initialisation is 1, the first "48" is 2, so the
    // "42" is 3 and its confirmation carries B3 and V3.
    EXPECT_EQ(calls[1], QStringLiteral("confirm|B3|V3"));
    EXPECT_TRUE(calls[2].startsWith(QStringLiteral("call|48|")));
    EXPECT_TRUE(calls[2].contains(QStringLiteral("<hisfyze>25</hisfyze>")));
    EXPECT_DOUBLE_EQ(f.TCZF, 65);
    EXPECT_EQ(f.SettlementNumber, QStringLiteral("S10"));
    const QList<Trade> trades = DocumentTrades(main(), QStringLiteral("XSD"), number);
    // Four rows: the undone "48", the "42", its confirmation and the new "48". Only the last may
    // be live, or a later settlement could take up a cancelled one.
    ASSERT_EQ(trades.size(), 4);
    EXPECT_EQ(trades[0].state, TradeState::Undone);
    EXPECT_FALSE(trades[1].live); // the 42 and its confirmation belong to the old settlement
    EXPECT_FALSE(trades[2].live);
    EXPECT_TRUE(trades[3].live);
}

TEST_P(YinhaiTest, TheReportTradesNameTheirFilesAndTheUncertainListJoinsSerials)
{
    // Only the initialisation is scripted; the report calls get the fake's default "ok". `file` is
    // filled by the module, and the request must name the same path.
    fake.script("ok");
    QString file;
    ASSERT_TRUE(TFormYB_Yinhai::DownloadSettlementDetail(nullptr, QStringLiteral("2026-12-01"),
                                                         QStringLiteral("2026-12-21"), {}, file));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/46.txt")));
    EXPECT_EQ(fake.calls().last(), QStringLiteral("call|46|") + kDecl
                                       + QStringLiteral("<input><begindate>2026-12-01</begindate><enddate>2026-12-21"
                                                        "</enddate><yab003>420100</yab003><aac001></aac001><outputfile>")
                                       + file + QStringLiteral("</outputfile></input>"));
    ASSERT_TRUE(TFormYB_Yinhai::DownloadSettlementSummary(nullptr, QStringLiteral("2026-12-01"),
                                                          QStringLiteral("2026-12-21"), file));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Q99A.txt")));
    EXPECT_TRUE(fake.calls().last().endsWith(QStringLiteral("<yab003>420100</yab003><ykd140></ykd140><outputfile>")
                                             + file + QStringLiteral("</outputfile></input>")));

    // The second row has its two elements swapped, so the pairs must be read by element name. The
    // result joins serial and validation with "|" and the rows with a comma.
    fake.script("ok", QStringLiteral("<output><row><yke014>B1</yke014><yke015>V1</yke015></row>"
                                     "<row><yke015>V2</yke015><yke014>B2</yke014></row></output>"));
    QString list = QStringLiteral("unchanged");
    TFormYB_Yinhai::GetUncertainTrades(nullptr, {}, list);
    EXPECT_EQ(list, QStringLiteral("B1|V1,B2|V2"));
    fake.script("refuse", {}, QStringLiteral("网络故障"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("查询不确定交易失败!网络故障"), ui::Answer::Ok);
        TFormYB_Yinhai::GetUncertainTrades(nullptr, {}, list);
    }
    // A refused query leaves the caller's list as it was; an emptied one would read as if no trade
    // were uncertain.
    EXPECT_EQ(list, QStringLiteral("B1|V1,B2|V2"));
}

// The TEST_P bodies run only through an instantiation, so each fixture class needs its own line
// like this.
LUMORA_INSTANTIATE_ENGINES(YinhaiTest);

// ---- The counter return --------------------------------------------------------------------------

// The module's reverser with another till's audit slipped in after the "42", and the audit's
// state seen when the confirmation starts.
struct WatchedReverser : core::InsuranceReverser
{
    // Static because the registered factory makes the reverser itself, so a test has no object on
    // which to set its hooks.
    static inline std::function<void()> meanwhile, onConfirm;
    YinhaiReverser real;
    bool reverse(const QString &kind, const QString &number, QString *reason) override
    {
        // The "42" is finished before the hook runs, so what the hook changes falls between the
        // cancellation and the commit of the audit.
        const bool done = real.reverse(kind, number, reason);
        if (meanwhile)
            meanwhile();
        return done;
    }
    void confirm(const QString &kind, const QString &number) override
    {
        if (onConfirm)
            onConfirm();
        real.confirm(kind, number);
    }
};

// Adds an audited sale of 3 × 5 = 15 with its insurance row and puts WatchedReverser in place of
// the module's own reverser.
class YinhaiReturnTest : public YinhaiTest
{
protected:
    void SetUp() override
    {
        YinhaiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The settings are global and changed below; this copy is what TearDown puts back.
        m_settings = core::Settings();
        core::Settings().YbInterfaceType = kVendor;
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        core::Session().OperatorDept = QStringLiteral("01");
        insert(QStringLiteral("BM_YG"), {{"BM", "0101"}, {"MC", "王营业"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='F'"));
        m_sale = saveSlip({SlipLine{.quantity = 3, .price = 5}});
        // The sale is audited before the tests cite it in a return.
        ASSERT_TRUE(audit().done());
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", m_sale}, {"PersonCode", "P001"},
                                           {"VisitNumber", "V77"}, {"SettlementNumber", "S9"}, {"Status", "1"},
                                           {"TCZF", 10}});
        core::RegisterInsuranceReverser(kVendor, [] { return std::make_unique<WatchedReverser>(); });
        // The hooks outlive a test, and those set below capture its local variables by reference.
        // Left in place, they would reach into variables that are gone.
        WatchedReverser::meanwhile = {};
        WatchedReverser::onConfirm = {};
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            core::Settings() = m_settings;
            // An empty factory takes the place of the watched one, so later tests do not get it.
            core::RegisterInsuranceReverser(kVendor, {});
        }
        YinhaiTest::TearDown();
    }

    // A return of the whole sale, refunded in cash, with the insurance row the refund copies.
    std::unique_ptr<retail::CounterReturn> returnOfSale()
    {
        auto r = std::make_unique<retail::CounterReturn>(main());
        // EXPECT and not ASSERT: an ASSERT returns without a value, which a function with a result
        // does not allow.
        EXPECT_EQ(r->load(core::NewDocumentNumber(sales::kSalesReturnKind), true, true),
                  retail::CounterReturn::Load::New);
        EXPECT_TRUE(r->citeSale(m_sale).isEmpty());
        db::Dataset &yb = r->engine().documentDataset(QStringLiteral("YB_JSXX"));
        yb.Append();
        for (const auto &[column, value] : {std::pair{"DJLX", "XTD"}, {"PersonCode", "P001"}, {"VisitNumber", "V77"},
                                            {"SettlementNumber", "S9"}, {"Status", "0"}})
            yb.FieldByName(QLatin1String(column)).SetAsString(QLatin1String(value));
        // Ties the insurance row to the return by its number; without it the row would not belong
        // to this document.
        yb.FieldByName(QStringLiteral("DJID")).SetAsString(r->engine().number());
        yb.Post();
        db::Dataset &js = r->engine().settlement();
        // The cash line and XJS both carry 15, the whole sale, so that refund and returned goods
        // balance. The totals are worked out again after both are posted.
        js.Append();
        const QVariantMap row{{"ID", r->engine().number()}, {"XH", 1}, {"BM", "C0"}, {"MC", "现金"}, {"LX", 0},
                              {"JSJE", 15}};
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            js.FieldByName(it.key()).SetValue(it.value());
        js.Post();
        r->header().FieldByName(QStringLiteral("XJS")).SetAsFloat(15);
        r->header().Post();
        r->recalcTotals();
        return r;
    }
    documents::Outcome auditReturn(retail::CounterReturn &r)
    {
        cashier.password = std::nullopt;
        return r.audit(documents::PostingInput::fromSession(), cashier);
    }
    QString audited(const QString &number) { return text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number}); }

    QString m_sale;
    core::SettingsVars m_settings;
};

TEST_P(YinhaiReturnTest, TheCancellationCarriesTheSaleAndIsConfirmedOnlyAfterTheCommit)
{
    auto r = returnOfSale();
    const QString number = r->engine().number();
    // Refused: the return stays saved and unaudited.
    fake.script("ok");
    // The refusal's text must come back as the outcome of the audit, with SH and Status still as
    // they were before it.
    fake.script("refuse", {}, QStringLiteral("结算不存在"));
    const documents::Outcome refused = auditReturn(*r);
    EXPECT_EQ(refused.text, QStringLiteral("业务方法调用失败!结算不存在"));
    EXPECT_EQ(audited(number), QStringLiteral("F"));
    EXPECT_EQ(text(QStringLiteral("select Status from YB_JSXX where DJLX='XTD' and DJID=?"), {number}),
              QStringLiteral("0"));

    // Done, but another till audits meanwhile: the commit fails and nothing is confirmed.
    WatchedReverser::meanwhile = [&] { conn().execute(QStringLiteral("update XTD_ZB set SH='T' where ID=?"), {number}); };
    // The "42" has succeeded by now, but the row is already audited when the commit comes. The
    // cancellation is therefore done and recorded while its confirmation must wait.
    EXPECT_FALSE(auditReturn(*r).done());
    WatchedReverser::meanwhile = {};
    QStringList calls = fake.calls();
    // The initialisation, the refused "42" and the one done. The last is call 3, hence the serial
    // B3, which has to survive the failed audit for the retry to use.
    ASSERT_EQ(calls.size(), 3);
    const QString request = calls[2];
    const QString operatorCode = text(QStringLiteral("select JBRBM from XTD_ZB where ID=?"), {number});
    EXPECT_FALSE(operatorCode.isEmpty());
    for (const QString &part :
         {QStringLiteral("call|42|") + kDecl + QStringLiteral("<input><akc190>V77</akc190><yab003>420100</yab003>"
                                                              "<aka130>31</aka130><aac001>P001</aac001><yka103>S9</yka103>"),
          QStringLiteral("<aae011>%1</aae011>").arg(operatorCode),
          QStringLiteral("<aae013>用户取消结算</aae013><ykb065>1</ykb065><update_flag>update</update_flag></input>")})
        EXPECT_TRUE(request.contains(part)) << part.toStdString() << "\n" << request.toStdString();
    EXPECT_TRUE(fake.of(QStringLiteral("confirm")).isEmpty());
    EXPECT_EQ(text(QStringLiteral("select BusinessSequence from YB_JSXX where DJLX='XTD' and DJID=?"), {number}),
              QStringLiteral("B3"));

    // The retry sends no second "42"; the confirmation comes once the audit is committed.
    conn().execute(QStringLiteral("update XTD_ZB set SH='F' where ID=?"), {number});
    // The audit flag was changed behind the loaded document, so the return is loaded anew before
    // the retry.
    ASSERT_EQ(r->load(number, true, true), retail::CounterReturn::Load::Stored);
    QString auditedAtConfirm;
    // Reads the flag at the moment the confirmation starts; "T" shows that the audit was stored
    // first. Confirming earlier would make a cancellation final for a return that might still
    // fail.
    WatchedReverser::onConfirm = [&] { auditedAtConfirm = audited(number); };
    const documents::Outcome done = auditReturn(*r);
    ASSERT_TRUE(done.done()) << done.text.toStdString();
    EXPECT_EQ(auditedAtConfirm, QStringLiteral("T"));
    calls = fake.calls();
    EXPECT_EQ(fake.of(QStringLiteral("call|42")).size(), 2); // the refused one and the one done
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[3], QStringLiteral("confirm|B3|V3"));
}

TEST_P(YinhaiReturnTest, AnUnansweredCancellationRefusesTheAuditAndIsNeverSentAgain)
{
    ini().WriteInteger(QStringLiteral("YB"), QStringLiteral("CallTimeout"), 1);
    auto r = returnOfSale();
    const QString number = r->engine().number();
    fake.script("ok");
    fake.script("hang");
    // The outcome of the "42" is unknown, so the return must not be audited: the insurance may or
    // may not have given the money back.
    EXPECT_EQ(auditReturn(*r).text, kNoAnswerUncertain);
    EXPECT_EQ(audited(number), QStringLiteral("F"));
    // Still unknown: refused without a call.
    EXPECT_EQ(auditReturn(*r).text, kFrontEndBusy);
    fake.release();
    // The release lets the hung call end with "ok", and its row turns done without the till doing
    // anything.
    ASSERT_TRUE(WaitFor([&] { return live(QStringLiteral("XTD"), number, QStringLiteral("42"))->state == TradeState::Done; }));
    // Its late answer done: the retry takes it, then confirms after the commit.
    ASSERT_TRUE(auditReturn(*r).done());
    // One "42" over three audits. It was call 2, right after the initialisation, so the
    // confirmation carries B2 and V2.
    EXPECT_EQ(fake.of(QStringLiteral("call|42")).size(), 1);
    EXPECT_EQ(fake.of(QStringLiteral("confirm")), QStringList{QStringLiteral("confirm|B2|V2")});
}

LUMORA_INSTANTIATE_ENGINES(YinhaiReturnTest);

} // namespace
