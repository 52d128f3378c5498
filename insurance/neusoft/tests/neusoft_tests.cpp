/*
 * Runs the vendor module, its payment steps, settler and reverser against a scripted front end,
 * and checks both the requests that went out and what stayed in the database. A test queues
 * answers by two-digit business code, performs a step or posts a slip, then compares request
 * texts, call counts, dialogs and the YB_JSXX record. Answers begin with "1|" when accepted and
 * "0|" when refused, while a call below 0 is a failure of its own. Counting the "05" and "99"
 * requests is how the tests show that a slip is not charged or reversed more often than intended.
 */
#include "insurance/neusoft/neusoft.h"

#include "insurance/neusoft/tests/fake_neusoft_control.h"
#include "insurance/tests/insurance_fixture.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/text/gbk.h"
#include "testing/responder.h"


using namespace lumora;
using namespace lumora::insurance;
using lumora::sales::testing::SlipLine;
using lumora::testing::ScriptedResponder;
using lumora::insurance::testing::ReleaseHanging;
using lumora::insurance::testing::FakeNeuSoft;

namespace {

const QString kVendor = QStringLiteral("东软");
const QString kKey = QStringLiteral("NeuSoftLibrary");

class NeuSoftTest : public lumora::insurance::testing::VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the rest uses what the base prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        cashier.password = std::nullopt;
        useHooks(retail::MakeCounterHooks());
        // Comes before the insurance module is created and before module() is used, as it writes
        // the library path, registers the vendor and selects it.
        lumora::insurance::testing::UseFakeNeuSoft();
        core::CreateInsuranceModule();
        core::InsuredPerson() = {};
        // Leaves Y1 mapped to an insurance item and Y2 unmapped, the difference the upload tests
        // rest on.
        mapY1AddY2(QStringLiteral("维生素C"));
    }

    void TearDown() override
    {
        // A test that stopped early may leave a "hang" call waiting in the fake; it is let go
        // before the base takes its own things down.
        ReleaseHanging(fake);
        // The settings and the insured person are reached through global accessors and outlive the
        // fixture, so they are put back for the tests that follow.
        core::Settings().YbInterfaceType = QStringLiteral("无");
        core::InsuredPerson() = {};
        VendorSlipTest::TearDown();
    }

    // Dereferences the lookup unchecked, so it may be called only after SetUp has registered the
    // vendor.
    NeuSoftModule &module() { return *NeuSoftModuleOf(kVendor); }

    // A slip of the counter with the record the payment dialog left.
    QString insuredSlip(const QList<SlipLine> &lines = {SlipLine{}})
    {
        // The row carries visit "V1" and an empty Status, so the slip is registered but not yet
        // settled, and a posting has to send the charge itself.
        const QString id = saveSlip(lines);
        insert(QStringLiteral("YB_JSXX"),
               {{"DJLX", "XSD"}, {"DJID", id}, {"VisitNumber", "V1"}, {"HJ", 15}, {"Status", ""}});
        return id;
    }
    QString record(const QString &id)
    {
        // Gives Status and serial joined by a slash: "1/S1" once settled, "/" when the row exists
        // with both empty, and a null string when there is no row.
        QSqlQuery q = conn().query(QStringLiteral("select Status,SettlementNumber from YB_JSXX where DJLX='XSD' and DJID=?"),
                                   {id});
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() : QString();
    }
    QString head(const char *column) { return header().FieldByName(QLatin1String(column)).AsString(); }

    // Built anew with the fixture for each test, and its constructor resets the script, so request
    // counts and INIT counts start from 0.
    FakeNeuSoft fake;
};

// An accepted charge: the leading 1, the serial S1, then eight amounts. A pre-settlement answer
// has the same amounts without the serial.
const QString kSettled = QStringLiteral("1|S1|60|30|10|5|20|0|270|3");

TEST_P(NeuSoftTest, APaymentRegistersUploadsOnlyTheMappedLineAndPreSettlesInGbk)
{
    // Two lines, of which only the first is mapped, so three requests are expected in all: one
    // "02", one "04" and one "06".
    const QString id = saveSlip({SlipLine{}, SlipLine{.drug = QStringLiteral("Y2"), .quantity = 2}});
    core::InsuredPerson().YbPersonNumber = QStringLiteral("K77");
    fake.script("06", "ok", QStringLiteral("1|60|30|10|5|20|0|270|3"));
    NeuSoftPayment payment(module());
    // The cursor is set on the last line on purpose: the upload walks the lines, and a walk that
    // did not restore the position would show in the check below.
    lines().Last();
    const int last = lines().RecNo();
    SettlementFigures f;
    {
        ScriptedResponder responder;
        ASSERT_TRUE(payment.registerVisit(nullptr, header()));
        ASSERT_TRUE(payment.uploadPrescription(nullptr, header(), lines()));
        EXPECT_EQ(lines().RecNo(), last) << "the current line is put back";
        // The visit number is made by the module during registration, so the expected texts can
        // only be put together after registerVisit.
        const QString visit = module().visitNumber();
        responder
            .expectMessage(QStringLiteral("输入参数：06|") + visit + QStringLiteral("||1|") + head("ZHJ")
                               + QStringLiteral("||2|1|||||\r输出参数：60|30|10|5|20|0|270|3"),
                           ui::Answer::Ok)
            .withCaption(QStringLiteral("预结算成功"));
        ASSERT_TRUE(payment.settle(nullptr, header(), lines(), f));
    }
    const QString visit = module().visitNumber();
    EXPECT_FALSE(visit.isEmpty());
    // The lambda below reads the current record, so the cursor must first go to the mapped line,
    // the one that was uploaded.
    lines().First();
    auto line = [&](const char *c) { return lines().FieldByName(QLatin1String(c)).AsString(); };
    // The slip's date as its save stamped it.
    const QDateTime rq = header().FieldByName(QStringLiteral("RQ")).AsDateTime();
    const QStringList expected{
        QStringLiteral("02|") + visit + QStringLiteral("|10|K77|1|1|") + rq.toString(QStringLiteral("yyyy-MM-dd"))
            + QStringLiteral("||1||||||10|1||"),
        QStringLiteral("04|") + visit + QLatin1Char('|') + id + QLatin1Char('|')
            + rq.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("|YB001|Y1|阿莫西林(医保)|")
            + line("DJ_HS") + QLatin1Char('|') + line("SL") + QStringLiteral("|0|1|管理员|") + line("JLDW")
            + QLatin1Char('|') + line("YPGG") + QLatin1Char('|') + line("JXMC") + QStringLiteral("||") + line("HJ")
            + QStringLiteral("|1|1|1|1|1|1|1|0|1|1|1|1|1|1|1|0"),
        QStringLiteral("06|") + visit + QStringLiteral("||1|") + head("ZHJ") + QStringLiteral("||2|1|||||"),
    };
    const QList<QByteArray> sent = fake.requests();
    // A fatal check, because the loop reads both lists by index and at() must not run past the
    // shorter one.
    ASSERT_EQ(sent.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent.at(i), lumora::text::toGbk(expected.at(i)))
            << fake.texts().at(i).toStdString() << "\n" << expected.at(i).toStdString();
    EXPECT_NE(sent.at(1), expected.at(1).toUtf8()) << "GBK, not UTF-8";
    EXPECT_EQ(fake.inits(), 1) << "initialised once for the three calls";
    EXPECT_EQ(fake.dirty(), 0) << "every answer buffer zero-filled";

    // 统筹支付, 帐户支付, 公务员补助, 现金支付, 大额理赔金额, (返还), 账户余额, 医疗机构垫支.
    EXPECT_DOUBLE_EQ(f.TCZF, 60);
    EXPECT_DOUBLE_EQ(f.GRZF, 30);
    EXPECT_DOUBLE_EQ(f.GWYBZ, 10);
    EXPECT_DOUBLE_EQ(f.ZFZF, 5);
    EXPECT_DOUBLE_EQ(f.DETC, 20);
    EXPECT_DOUBLE_EQ(f.GRZHYE, 270);
    EXPECT_DOUBLE_EQ(f.JGDZ, 3);
    EXPECT_DOUBLE_EQ(f.JBTC, 0);
    EXPECT_EQ(f.VisitNumber, visit);
    // Pre-settling only calculates. The serial comes with the "05" charge, which this test never
    // sends.
    EXPECT_TRUE(f.SettlementNumber.isEmpty());
    EXPECT_DOUBLE_EQ(core::InsuredPerson().YbBalance, 270);
}

TEST_P(NeuSoftTest, TheUploadSkipsUnmappedLinesAndStopsAtARefusal)
{
    NeuSoftPayment payment(module());
    // Nothing mapped: the message, no line sent.
    saveSlip({SlipLine{.drug = QStringLiteral("Y2")}});
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("添加处方明细失败，原因：没有医保药品或医保药品未对码！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"));
        EXPECT_FALSE(payment.uploadPrescription(nullptr, header(), lines()));
    }
    // The refusal comes from the module itself: with no mapped line it stops before calling the
    // front end.
    EXPECT_EQ(fake.count("04"), 0);

    // The second of three mapped lines refused: the third is not sent, the pre-settlement neither.
    saveSlip({SlipLine{}, SlipLine{.quantity = 1}, SlipLine{.quantity = 2}});
    // Answers of one code are used up in the order queued: the first line gets the default "1|",
    // the second the refusal.
    fake.script("04", "ok");
    fake.script("04", "ok", QStringLiteral("0|药品超出限量"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("添加处方明细失败，原因：药品超出限量"), ui::Answer::Ok);
        EXPECT_FALSE(payment.uploadPrescription(nullptr, header(), lines()));
    }
    // The slip before sent none, so these 2 are the accepted line and the refused one; a 3 would
    // mean the upload went on after the refusal.
    EXPECT_EQ(fake.count("04"), 2);

    // A refused pre-settlement shows request and reason and fails; an unreadable amount fails too.
    fake.script("06", "ok", QStringLiteral("0|超出限额"));
    fake.script("06", "ok", QStringLiteral("1|六十|30|10|5|20|0|270|3"));
    SettlementFigures f;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("输出参数：超出限额"), ui::Answer::Ok, lumora::testing::MatchMode::Contains)
            .withCaption(QStringLiteral("预结算失败"));
        EXPECT_FALSE(payment.settle(nullptr, header(), lines(), f));
        // The leading 1 counts as acceptance, so the success box comes first, and only then does
        // reading 六十 as an amount fail with a second message.
        responder.expectMessage(QStringLiteral("输出参数：六十"), ui::Answer::Ok, lumora::testing::MatchMode::Contains)
            .withCaption(QStringLiteral("预结算成功"));
        responder.expectMessage(QStringLiteral("医保接口返回的金额[六十]不是有效的数值！"), ui::Answer::Ok);
        EXPECT_FALSE(payment.settle(nullptr, header(), lines(), f));
    }
    // The answer holds a readable 30 for this field, yet it stays 0: an answer with one bad amount
    // does not fill the others.
    EXPECT_DOUBLE_EQ(f.GRZF, 0);
}

TEST_P(NeuSoftTest, TheCardReadAsksForTheCardThenReadsPersonAndAccount)
{
    // Links card K77 to member M01, which is where the partner returned by ReadCard comes from;
    // the front end never sends it.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K77"}, {"KHBM", "M01"}});
    fake.script("31", "ok", QStringLiteral("1|K77"));
    // The $ parts two records, but fields are counted straight through it: 南京 ends the first
    // record and 在职 is simply the next field.
    fake.script("01", "ok",
                QStringLiteral("1|张三|男|45|320100197901010011|汉|南京$在职|0|某公司|320100|0||||||||1|13800000000"));
    fake.script("13", "ok", QStringLiteral("1|270.5|x"));
    QString partner, card;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请插入医保卡，然后点击【确定】"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        responder.expectMessage(QStringLiteral("持卡人姓名：张三\r账户余额270.5"), ui::Answer::Ok);
        ASSERT_TRUE(module().ReadCard(nullptr, partner, card, 1));
    }
    const core::InsuredPersonVars &p = core::InsuredPerson();
    // The order matters: "31" yields the card number, which "01" and "13" then send on.
    EXPECT_EQ(fake.texts(), (QStringList{"31", "01|K77|1", "13|K77|1"}));
    EXPECT_EQ(p.YbPersonNumber, QStringLiteral("K77"));
    EXPECT_EQ(p.YbPersonName, QStringLiteral("张三"));
    EXPECT_EQ(p.YbPersonSex, QStringLiteral("男"));
    EXPECT_EQ(p.YbPersonAge, QStringLiteral("45"));
    EXPECT_EQ(p.YbPersonType, QStringLiteral("在职")) << "fields numbered across the records";
    EXPECT_EQ(p.YbPersonUnit, QStringLiteral("某公司"));
    EXPECT_EQ(p.YbAreaCode, QStringLiteral("320100"));
    EXPECT_EQ(p.YbInsuranceType, QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(p.YbBalance, 270.5);
    EXPECT_TRUE(p.YbPersonCode.isEmpty()) << "so each payment reads the card again";
    EXPECT_EQ(partner, QStringLiteral("M01"));
    EXPECT_EQ(card, QStringLiteral("K77"));
}

TEST_P(NeuSoftTest, EachFailingCallShowsItsMessageAndTheFrontEndIsInitialisedOnce)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeNeuSoft &)> script;
        const char *message;
    };
    // Each case breaks one step of the card read, and the steps before it pass on the fake's
    // default answer. The message tells which step failed.
    const Case cases[] = {
        {"init refused", [](FakeNeuSoft &f) { f.initResult(-1); }, "医保刷卡出错，原因：初始化医保接口时出错!"},
        {"card refused", [](FakeNeuSoft &f) { f.script("31", "ok", QStringLiteral("0|读卡失败")); },
         "医保刷卡出错，原因：读卡失败"},
        {"call below 0", [](FakeNeuSoft &f) { f.script("31", "fail", {}); }, "医保刷卡出错，原因：医保接口调用失败"},
        {"person refused", [](FakeNeuSoft &f) { f.script("01", "ok", QStringLiteral("0|无此人")); },
         "获取人员基本信息失败，原因：无此人"},
        {"account refused", [](FakeNeuSoft &f) { f.script("13", "ok", QStringLiteral("0|账户冻结")); },
         "获取人员基账户基础信息失败，原因：账户冻结"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.script(fake);
        QString partner, card;
        ScriptedResponder responder;
        // The request to insert the card is expected in every case, even the one whose INIT is
        // refused.
        responder.expectMessage(QStringLiteral("请插入医保卡，然后点击【确定】"), ui::Answer::Ok);
        responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"))
            .withIcon(ui::Icon::Warning);
        EXPECT_FALSE(module().ReadCard(nullptr, partner, card, 2));
        // Only the first case makes INIT fail; without this reset the later cases would stop there
        // as well and never reach their own step.
        fake.initResult(0);
    }
    // The first case makes one refused INIT, the second a good one, and the other three run on
    // that: 2 in all.
    EXPECT_EQ(fake.inits(), 2) << "a refused INIT is tried again, a good one never";

    // Another library path that does not load.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("MissingLibrary"),
                                          QStringLiteral("/nonexistent/SiInterface.dll"));
    // A module of its own with another ini key, so the broken path does not touch the registered
    // one. The message names the library file without its directory.
    NeuSoftModule missing(kVendor, QStringLiteral("MissingLibrary"), QStringLiteral("SiInterface.dll"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("请插入医保卡，然后点击【确定】"), ui::Answer::Ok);
    responder.expectMessage(QStringLiteral("医保刷卡出错，原因：打开医保接口(SiInterface.dll)失败！"), ui::Answer::Ok);
    QString partner, card;
    EXPECT_FALSE(missing.ReadCard(nullptr, partner, card, 2));
}

TEST_P(NeuSoftTest, ThePostingSettlesOnceAndARefusalOrTheVendorsTimeOutBooksNothing)
{
    struct Case
    {
        const char *mode;
        const char *answer;
        const char *refusal; // empty: posted
        const char *record;
        const char *retry; // the same slip posted again
        int charges;       // "05" reaching the fake in all
    };
    // An answer that says no, or a call below 0, leaves the slip free to be charged again, hence 2
    // charges. The unreadable one blocks the retry, hence 1. That case has to stay last: its retry
    // never reaches the fake, so the answer queued for it would be left over for a following case.
    const Case cases[] = {
        {"ok", "1|S1|60|30|10|5|20|0|270|3", "", "1/S1", "", 1},
        {"ok", "0|余额不足", "结算失败，原因：余额不足", "/", "", 2},
        {"fail", "", "结算失败，原因：医保接口调用失败", "/", "", 2},
        // Done at the centre perhaps, but unreadable: never sent again until handled.
        {"ok", "1|S1|六十|30|10|5|20|0|270|3", "医保接口无响应，交易结果不确定，请在[不确定交易处理]中处理！", "/",
         "该单据有结果不确定的医保交易，请先在[不确定交易处理]中处理！", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.answer);
        fake.initResult(0);
        const QString id = insuredSlip();
        fake.script("05", c.mode, QString::fromUtf8(c.answer));
        // The fake keeps the requests of all cases; this count is where the present case begins,
        // and the charges are counted from there.
        const QList<QByteArray> before = fake.requests();
        const documents::Outcome first = post();
        EXPECT_EQ(first.text, QString::fromUtf8(c.refusal));
        EXPECT_EQ(record(id), QString::fromUtf8(c.record));
        // Looks at the slip after the first attempt only, before the retry below can post it.
        EXPECT_EQ(posted(id), *c.refusal ? QStringLiteral("F") : QStringLiteral("T"));
        ASSERT_GT(fake.requests().size(), before.size());
        EXPECT_EQ(fake.requests().last(), QByteArray("05|V1|0|1|1|||") + text(QStringLiteral("select ZHJ from XSD_ZB where ID=?"), {id}).toLatin1() + "|1|1|00120||||1|1")
            << "on the recorded visit";
        if (*c.refusal) {
            fake.script("05", "ok", kSettled);
            EXPECT_EQ(post().text, QString::fromUtf8(c.retry));
        }
        int charges = 0;
        for (const QByteArray &r : fake.requests().mid(before.size()))
            charges += r.startsWith("05");
        EXPECT_EQ(charges, c.charges);
    }
}

TEST_P(NeuSoftTest, ACommitFailingAfterTheChargeSendsOneUndoEachTime)
{
    const QString id = insuredSlip();
    // With the stock at 1 the posting fails after the charge has gone through, which is what calls
    // for the undo.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=1"));
    fake.script("05", "ok", kSettled);
    // The second attempt gets a serial of its own, so the undo texts show which charge each "99"
    // belongs to: S1 first, then S2.
    fake.script("05", "ok", QStringLiteral("1|S2|60|30|10|5|20|0|270|3"));
    EXPECT_FALSE(post().done());
    EXPECT_FALSE(post().done());
    EXPECT_EQ(fake.texts(), (QStringList{"05|V1|0|1|1|||" + text(QStringLiteral("select ZHJ from XSD_ZB where ID=?"), {id}) + "|1|1|00120||||1|1",
                                         "99|S1|1||0|1", fake.texts().value(2), "99|S2|1||0|1"}))
        << "each new charge gets its own undo";
    // An accepted undo leaves neither status nor serial on the record, so the next posting charges
    // afresh.
    EXPECT_EQ(record(id), QStringLiteral("/"));

    // The undo refused: the charge stays on the slip and the retry posts on it without a charge.
    fake.script("05", "ok", QStringLiteral("1|S3|60|30|10|5|20|0|270|3"));
    fake.script("99", "ok", QStringLiteral("0|不允许冲正"));
    EXPECT_FALSE(post().done());
    EXPECT_EQ(record(id), QStringLiteral("1/S3"));
    // Enough stock again, so the posting can complete on the S3 charge that could not be undone.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=10"));
    const documents::Outcome out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // Charges S1, S2 and S3, and one undo tried for each. The last posting adds to neither count.
    EXPECT_EQ(fake.count("05"), 3);
    EXPECT_EQ(fake.count("99"), 3);
    EXPECT_EQ(posted(id), QStringLiteral("T"));
    EXPECT_EQ(record(id), QStringLiteral("1/S3"));
}

TEST_P(NeuSoftTest, AHungChargeIsNoAnswerTheFrontEndBusyAndTheLateAnswerIsTheResult)
{
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
    const QString id = insuredSlip();
    QString answer;
    // INIT happens on the first call. Made here, it leaves the later hang to the charge alone.
    ASSERT_TRUE(module().CallBusiness(QStringLiteral("31"), &answer)) << "initialised before the time-out applies";
    fake.script("05", "hang", QStringLiteral("1|LATE1|60|30|10|5|20|0|270|3"));
    EXPECT_EQ(post().text, kNoAnswerUncertain);
    EXPECT_EQ(post().text, kFrontEndBusy) << "nothing else goes out while it is in flight";
    EXPECT_EQ(fake.count("05"), 1);
    EXPECT_EQ(record(id), QStringLiteral("/"));

    fake.release();
    QElapsedTimer t;
    t.start();
    // The late answer is taken up while events are processed, so the loop keeps them running. It
    // waits at most 5000 ms; if the trade is not Done by then, the posting below fails the test.
    while (LiveTrade(main(), {QStringLiteral("XSD"), id, kVendor, QStringLiteral("05")})->state != TradeState::Done
           && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // This posting finds the finished trade and books its serial LATE1, so the count of "05" stays
    // at 1.
    const documents::Outcome out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    EXPECT_EQ(record(id), QStringLiteral("1/LATE1")) << "the late charge is the slip's";
    EXPECT_EQ(fake.count("05"), 1);
}

TEST_P(NeuSoftTest, TwoTillsSettlingOneSlipChargeOnce)
{
    const QString id = insuredSlip();
    // The second till is a separate module with its own connection. What the two share is the
    // database, and through it the second learns of the charge.
    NeuSoftModule there(kVendor, kKey, QStringLiteral("SiInterface.dll"));
    NeuSoftSettler here(module(), main());
    NeuSoftSettler other(there, conn());
    fake.script("05", "ok", kSettled);
    // A bait: if the second till did charge, it would come back with S2 instead of S1. The two
    // settle one after the other, not at the same time.
    fake.script("05", "ok", QStringLiteral("1|S2|60|30|10|5|20|0|270|3"));
    QString reason;
    EXPECT_EQ(here.settle(QStringLiteral("XSD"), id, &reason), std::optional<QString>(QStringLiteral("S1")));
    EXPECT_EQ(other.settle(QStringLiteral("XSD"), id, &reason), std::optional<QString>(QStringLiteral("S1")));
    EXPECT_EQ(fake.count("05"), 1);
}

TEST_P(NeuSoftTest, TheReturnReversesTheSaleSerialOnceAndAReportPassesASecondValue)
{
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", "XT1"}, {"SettlementNumber", "S1"}, {"Status", "0"}});
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", "XT2"}, {"SettlementNumber", "S2"}, {"Status", "0"}});
    std::unique_ptr<core::InsuranceReverser> reverser = core::MakeInsuranceReverser(kVendor);
    ASSERT_TRUE(reverser);
    QString reason;
    // Only the first reversal is refused. The second meets the default "1|" and is recorded, so
    // the third succeeds without a request and "99|S1" appears twice.
    fake.script("99", "ok", QStringLiteral("0|已对账"));
    EXPECT_FALSE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("XT1"), &reason));
    EXPECT_EQ(reason, QStringLiteral("冲正交易失败，原因：已对账"));
    EXPECT_TRUE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("XT1"), &reason));
    EXPECT_TRUE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("XT1"), &reason)) << "recorded, not sent";
    // Called directly to pass a second value: V9 fills the field that the reverser leaves empty.
    EXPECT_TRUE(module().ReverseTransaction(main(), QStringLiteral("XTD"), QStringLiteral("XT2"), QStringLiteral("S2"),
                                            QStringLiteral("V9"))
                    .done());
    EXPECT_EQ(fake.texts(), (QStringList{"99|S1|1||0|1", "99|S1|1||0|1", "99|S2|1|V9|0|1"}));
}

TEST_P(NeuSoftTest, AReconciliationBatchAddsItsItemsAndSaysWhereToGoOn)
{
    struct Case
    {
        const char *mode;
        const char *answer;
        QStringList rows; // serial:total:visit
        const char *status;
    };
    // The third field decides the status: 1 gives "finish", 0 gives the serial of the last item,
    // here S3, from which the next batch is asked. A refusal gives "error" and adds no rows.
    const Case cases[] = {
        {"ok", "1|2|1", {}, "finish"},
        {"ok", "1|3|0|S1|10.5|V1$S2|20|V2$S3|30|V3", {"S1:10.5:V1", "S2:20:V2", "S3:30:V3"}, "S3"},
        {"ok", "1|1|1|S9|8|V9", {"S9:8:V9"}, "finish"},
        {"ok", "0|中心忙", {}, "error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        db::Dataset target;
        target.AddField(QStringLiteral("SettlementNumber"), db::FieldType::String, 30);
        target.AddField(QStringLiteral("YBFYHJ"), db::FieldType::Float, 0);
        target.AddField(QStringLiteral("VisitNumber"), db::FieldType::String, 30);
        target.CreateDataSet();
        fake.script("15", c.mode, QString::fromUtf8(c.answer));
        QString status;
        ScriptedResponder responder;
        if (QLatin1String(c.status) == QLatin1String("error"))
            responder.expectMessage(QStringLiteral("下载对账明细失败，原因：中心忙"), ui::Answer::Ok);
        module().DownloadReconciliation(nullptr, QStringLiteral("1"), QStringLiteral("2"), QDate(2026, 12, 21),
                                        QStringLiteral("S0"), target, status);
        EXPECT_EQ(status, QString::fromUtf8(c.status));
        QStringList rows;
        for (target.First(); !target.Eof(); target.Next())
            rows << target.FieldByName(QStringLiteral("SettlementNumber")).AsString() + QLatin1Char(':')
                        + QString::number(target.FieldByName(QStringLiteral("YBFYHJ")).AsFloat()) + QLatin1Char(':')
                        + target.FieldByName(QStringLiteral("VisitNumber")).AsString();
        EXPECT_EQ(rows, c.rows);
        // The position handed in, S0, goes out as the last field, which is how a following batch
        // says where to continue.
        EXPECT_EQ(fake.texts().last(), QStringLiteral("15|1|2|2026-12-21||S0"));
    }
}

// TEST_P only defines the tests; they run once instantiated with parameters, so without this line
// none of them would.
LUMORA_INSTANTIATE_ENGINES(NeuSoftTest);

} // namespace
