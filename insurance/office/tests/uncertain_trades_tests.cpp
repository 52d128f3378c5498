/*
 * Exercises the uncertain-trade dialog against scripted vendor fakes. Counter postings, direct
 * journal claims or a reverser leave trades unfinished; tbHZClick then lists them and tbCLClick
 * handles them, after which the tests compare the calls sent, the rows left and the state in the
 * trade journal. Each vendor has a fixture that registers its resolution before the dialog is used
 * and resets the interface setting afterwards. Answers have to be scripted before the action that
 * consumes them, and in the order in which the calls will be made.
 */
#include "insurance/office/uncertain_trades.h"

#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "insurance/chinasoft/chinasoft_module.h"
#include "insurance/chinasoft/chinasoft_resolution.h"
#include "insurance/chinasoft/tests/fake_bargain_control.h"
#include "insurance/insoft/insoft_module.h"
#include "insurance/insoft/insoft_resolution.h"
#include "insurance/insoft/tests/fake_insoft_control.h"
#include "insurance/neusoft/neusoft.h"
#include "insurance/payment_step.h"
#include "insurance/neusoft/neusoft_resolution.h"
#include "insurance/neusoft/tests/fake_neusoft_control.h"
#include "insurance/tests/insurance_fixture.h"
#include "insurance/trade_resolution.h"
#include "insurance/yinhai/yinhai.h"
#include "insurance/yinhai/tests/fake_yinhai_control.h"
#include "insurance/yinhai/yinhai_resolution.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/text/gbk.h"
#include "retail/counter/counter_posting.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/responder.h"

using namespace lumora;
using namespace lumora::insurance;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::insurance::testing::FakeBargain;
using lumora::insurance::testing::FakeInSoft;
using lumora::insurance::testing::FakeNeuSoft;
using lumora::insurance::testing::FakeYinhai;
using lumora::insurance::testing::FakeYinhaiSettings;
using lumora::insurance::testing::VendorSlipTest;
using lumora::insurance::testing::ReleaseHanging;
using lumora::insurance::testing::UseFakeBargain;
using lumora::insurance::testing::UseFakeInSoft;
using lumora::insurance::testing::UseFakeNeuSoft;
using lumora::insurance::testing::WaitFor;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in Qt's own
// namespace, whether or not Qt was built with one. A failed row comparison then prints as one
// line.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &list, std::ostream *os) { *os << list.join(QStringLiteral(" ; ")).toStdString(); }
QT_END_NAMESPACE

namespace {

const QString kQuestion = QStringLiteral("您确信要处理列表中的不确定交易吗?\r请务必在营业结束时执行该操作，否则可能造成数据混乱！");
const QString kFinished = QStringLiteral("不确定交易处理完成！");

// The dialog's rows as "serial|kind|number|step|state".
QStringList rowsOf(TFormYB_Yinhai_Confirm &dlg)
{
    QStringList rows;
    db::Dataset &r = dlg.Rows;
    // The walk moves the dialog's own cursor and leaves it past the last row, so a test that acts
    // on a single row afterwards must position the dataset again.
    for (r.First(); !r.Eof(); r.Next()) {
        QStringList row;
        // Blank fields keep their place, so a row that has only a serial reads "B5||||".
        for (const char *f : {"BusinessSequence", "DJLX", "DJID", "Step", "ZT"})
            row << r.FieldByName(QLatin1String(f)).AsString();
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

// Runs "处理" answering its question Yes; `between` adds what the walk shows.
void process(TFormYB_Yinhai_Confirm &dlg, const std::function<void(ScriptedResponder &)> &between = {})
{
    // All expectations are queued before the click, because the dialogs open while tbCLClick runs
    // and are answered in this order: the question, whatever `between` adds, then the closing
    // message.
    ScriptedResponder responder;
    responder.expectMessage(kQuestion, ui::Answer::Yes).withCaption(QStringLiteral("提示："));
    if (between)
        between(responder);
    // The closing message comes even when a row was refused or stays open, so it says that the
    // walk ended, not that each trade was resolved.
    responder.expectMessage(kFinished, ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    dlg.tbCLClick();
}

// ---- 东软: trades left by the real counter posting -------------------------------------------------

class NeuSoftUncertainTest : public VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        cashier.password = std::nullopt;
        // The real counter hooks make post() run the vendor charge, so the journal entries under
        // test are written by the posting itself and not by hand.
        useHooks(retail::MakeCounterHooks());
        UseFakeNeuSoft();
        // A short time-out keeps the wait for each hung charge in hungSlip brief.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
        RegisterNeuSoftResolution(kVendor);
        core::CreateInsuranceModule();
        QString answer;
        ASSERT_TRUE(NeuSoftModuleOf(kVendor)->CallBusiness(QStringLiteral("31"), &answer));
    }
    void TearDown() override
    {
        // A call that is still hanging is released before the base fixture takes down what it may
        // be using.
        ReleaseHanging(fake);
        core::Settings().YbInterfaceType = QStringLiteral("无");
        VendorSlipTest::TearDown();
    }

    // A slip whose charge hung past the time-out, then answered `late` (readable or not).
    QString hungSlip(const QString &visit, const QString &late)
    {
        const QString id = saveSlip({sales::testing::SlipLine{}});
        // The visit number is what the reconciliation is later searched for. The amount 15 recurs
        // there too, as in the record "S2|15|V2".
        insert(QStringLiteral("YB_JSXX"),
               {{"DJLX", "XSD"}, {"DJID", id}, {"VisitNumber", visit}, {"HJ", 15}, {"Status", ""}});
        // The charge "05" blocks until release() and only then delivers `late`, so the posting
        // runs into its time-out first.
        fake.script("05", "hang", late);
        const documents::Outcome out = post();
        EXPECT_EQ(out.text, kNoAnswerUncertain);
        fake.release();
        // The late answer is recorded some time after release(), so the journal is polled until
        // the trade is marked late. Listing earlier could show a state that is still about to
        // change.
        EXPECT_TRUE(WaitFor([&] {
            const std::optional<Trade> t = LiveTrade(main(), {QStringLiteral("XSD"), id, kVendor, QStringLiteral("05")});
            return t && t->late;
        }));
        return id;
    }
    std::optional<Trade> charge(const QString &id)
    {
        // Searches all trades of the slip, because LiveTrade no longer finds a trade once it is
        // Undone and the tests need to read exactly those.
        const QList<Trade> all = DocumentTrades(main(), QStringLiteral("XSD"), id);
        for (const Trade &t : all)
            if (t.key.step == QLatin1String("05"))
                return t;
        return std::nullopt;
    }

    const QString kVendor = QStringLiteral("东软");
    FakeNeuSoft fake;
};

// Four hung charges cover the ways a trade can end: reversed by the serial in its late answer,
// reversed by a serial found in the reconciliation, closed without a reversal, or left for the
// operator.
TEST_P(NeuSoftUncertainTest, HungChargesAreListedAndResolvedByAnswerOrReconciliationAndTheUnknownIsChecked)
{
    struct Case
    {
        const char *visit, *late;
        const char *listed;   // the state shown before the handling
        const char *reversed; // the "99" sent, "" for none
        TradeState after;
    };
    const Case cases[] = {
        // The late answer is readable: money moved for a slip never posted.
        {"V1", "1|S1|60|30|10|5|20|0|270|3", "已完成，单据未落单", "99|S1|1||0|1", TradeState::Undone},
        // Unreadable: the day's reconciliation finds the visit's serial.
        {"V2", "1|", "无应答(迟到应答不可识别)", "99|S2|1||0|1", TradeState::Undone},
        // Unreadable and not reconciled: nothing moved.
        {"V3", "1|", "无应答(迟到应答不可识别)", "", TradeState::Undone},
        // No visit to seek: the operator checks at the front end.
        {"", "1|", "无应答(迟到应答不可识别)", "", TradeState::Open},
    };
    // ids stays parallel to cases: the same index gives the slip, its expected row and its
    // expected end state. The slips are also created in this order, which fixes the order of the
    // list and of the reversals.
    QStringList ids;
    for (const Case &c : cases)
        ids << hungSlip(QString::fromUtf8(c.visit), QString::fromUtf8(c.late));
    // Another slip, settled and posted as usual, is not uncertain.
    {
        // This charge is answered in time and its slip is posted, so S9 must be missing from the
        // list below even though the reconciliation reports it.
        const QString id = saveSlip({sales::testing::SlipLine{}});
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"VisitNumber", "V9"}, {"HJ", 15}, {"Status", ""}});
        fake.script("05", "ok", QStringLiteral("1|S9|60|30|10|5|20|0|270|3"));
        ASSERT_TRUE(post().done());
    }

    TFormYB_Yinhai_Confirm dlg;
    dlg.tbHZClick();
    QStringList listed;
    // Only the first late answer could be read, so only that row carries a serial:
    // "S1|XSD|<id>|05|..." against "|XSD|<id>|05|..." for the others.
    for (int i = 0; i < ids.size(); ++i)
        listed << QStringLiteral("%1|XSD|%2|05|%3")
                      .arg(i == 0 ? QStringLiteral("S1") : QString(), ids.at(i), QString::fromUtf8(cases[i].listed));
    EXPECT_EQ(rowsOf(dlg), listed);

    // The first check kind's reconciliation holds V2 (and the posted V9); the others are empty.
    fake.script("15", "ok", QStringLiteral("1|2|1|S2|15|V2$S9|15|V9"));
    process(dlg);
    // Three trades have unreadable answers on the same day, yet the downloads are not repeated for
    // each of them; the count stays at 7.
    EXPECT_EQ(fake.of("15").size(), 7) << "every check kind once, the day downloaded once";
    // The date is taken from the trade's claim time, so the check does not depend on the day the
    // test runs.
    EXPECT_EQ(fake.of("15").first(),
              QStringLiteral("15|1|2|%1||").arg(charge(ids.at(1))->claimTime.date().toString(Qt::ISODate)))
        << "the day of the trade";
    // Prepending turns the order of the cases into the order of the walk, which starts at the
    // newest trade: the "99" for S2 comes before the one for S1. Cases with no reversal add
    // nothing.
    QStringList reversed;
    for (const Case &c : cases)
        if (*c.reversed)
            reversed.prepend(QString::fromUtf8(c.reversed));
    EXPECT_EQ(fake.of("99"), reversed) << "newest first: S2's slip before S1's";
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].visit);
        const std::optional<Trade> t = charge(ids.at(i));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->state, cases[i].after);
        // A closed trade records who resolved it, including V3, which was closed without any "99"
        // being sent.
        if (cases[i].after == TradeState::Undone)
            EXPECT_FALSE(t->resolver.isEmpty());
    }
    // The slip without a visit number cannot be matched to a reconciliation record, so its row
    // survives the handling and its state text now sends the operator to the front end.
    EXPECT_EQ(rowsOf(dlg), QStringList{QStringLiteral("|XSD|%1|05|%2").arg(ids.last(), kCheckAtFrontEnd)});

    // Checked at the front end: it leaves the list, resolved by the operator; the step is free.
    dlg.Rows.First();
    // The row was selected first because rowsOf leaves the cursor past the end.
    dlg.tbCheckClick();
    EXPECT_TRUE(rowsOf(dlg).isEmpty());
    // Read through charge(), since the trade has just dropped out of what LiveTrade returns.
    const std::optional<Trade> checked = charge(ids.last());
    EXPECT_EQ(checked->state, TradeState::Undone);
    // A manual check is signed with the operator's code and name, separated by one space.
    EXPECT_EQ(checked->resolver, core::Session().OperatorCode + QLatin1Char(' ') + core::Session().OperatorName);
    EXPECT_FALSE(LiveTrade(main(), {QStringLiteral("XSD"), ids.last(), kVendor, QStringLiteral("05")}));
}

// A TEST_P body runs only for instantiated parameters, so the suite needs this line to run at all.
LUMORA_INSTANTIATE_ENGINES(NeuSoftUncertainTest);

// ---- 浙大网新: unanswered confirmations of the real counter posting ----------------------------------

QString items(const QHash<int, QString> &at, int count)
{
    // Fills the positions that are not given with a placeholder naming their index, so a value
    // read from the wrong place shows up in a failure. For example, {0: "K77"} with a count of 3
    // gives "K77%%i1%%i2".
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << at.value(i, QStringLiteral("i%1").arg(i));
    return all.join(QStringLiteral("%%"));
}

// Drives pre-settlement, settlement and the confirmation call 49 through the real posting. Step
// "49:0" confirms a settlement and "49:-1" takes it back; both can be left without an answer.
class InSoftUncertainTest : public VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseFakeInSoft();
        RegisterInSoftResolution();
        core::CreateInsuranceModule();
        useHooks(retail::MakeCounterHooks());
        main().execute(QStringLiteral("update BM_YP set YBBM='YB001' where BM='Y1'"));
        insert(QStringLiteral("YB_YPXX"), {{"ID", 1}, {"YbCode", "YB001"}, {"YbName", "阿莫西林(医保)"}});
        // K77 at position 0 is the number that comes back in the 49 requests and in the insurance
        // row's PersonNumber.
        const QString person = items({{0, "K77"}, {1, "P001"}, {15, "0"}, {17, "88.5"}}, 32);
        fake.script("ok", QStringLiteral("0~~w~b~ic~") + person + QStringLiteral("~v1~v2~v3~r"));
        QString partner, card;
        ScriptedResponder quiet;
        // The card has to be read before a slip can be settled. This uses up the answer scripted
        // just above, so the queue is empty again when a test begins.
        ASSERT_TRUE(TFormYB_InSoft::Current()->ReadCard(nullptr, partner, card, 2));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The pointer is fetched while the module is still current, and the module is deleted
            // only after ClearInsuranceModule, so the session is not left holding a deleted
            // module.
            TFormYB_InSoft *module = TFormYB_InSoft::Current();
            core::ClearInsuranceModule(kVendor);
            delete module;
            core::Settings().YbInterfaceType = QStringLiteral("无");
            core::Settings().YbTradeType.clear();
            core::InsuredPerson() = {};
        }
        VendorSlipTest::TearDown();
    }

    // A slip pre-settled and posted with settlement `serial`, its 49 left without an answer.
    // A posted slip's unconfirmed settlement is shown; a failed posting's take-back is not.
    QString postUnconfirmed(const QString &serial, bool posts)
    {
        const QString id = saveSlip({sales::testing::SlipLine{}});
        // The first of three answers, used by the pre-settlement. The settlement and its 49 are
        // scripted further down, just before post().
        fake.script("ok", QStringLiteral("0~~w~b~ic~0~0~20261221101010~")
                              + items({{3, "10"}, {8, "5"}, {12, "50"}, {13, "4"}, {14, "3"}, {15, "2"}, {23, "70"}}, 33)
                              + QStringLiteral("~fund~detail"));
        // The figures are not looked at; the pre-settlement only has to succeed so that the
        // posting can settle.
        SettlementFigures f;
        {
            ScriptedResponder quiet;
            EXPECT_TRUE(MakePaymentVendor(kVendor)->settle(nullptr, header(), lines(), f));
        }
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"PersonNumber", "K77"}, {"Status", "0"}});
        fake.script("ok", QStringLiteral("0~~w~b~ic~0~0~20261221101010~") + serial + QStringLiteral("~c~f~d"));
        // Answers the 49 that follows the settlement. Whether that is the confirmation or the
        // take-back depends on whether the posting's commit succeeds.
        fake.script("unterminated");
        ScriptedResponder responder;
        // Expected only for a slip that posts. The take-back of a failed posting goes unanswered
        // without this message, so expecting it there would fail the test.
        if (posts)
            responder.expectMessage(kNoAnswerUncertain, ui::Answer::Ok, MatchMode::Contains);
        // The outcome is not checked here; the caller reads SH to see whether the slip was posted.
        post();
        return id;
    }
    QString insurance(const QString &id)
    {
        QSqlQuery q = conn().query(
            QStringLiteral("select Status,SettlementNumber from YB_JSXX where DJLX='XSD' and DJID=?"), {id});
        // An existing row with both columns blank gives "/", while a missing row gives an empty
        // string, so a comparison with "/" also proves that the row is still there.
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() : QString();
    }

    const QString kVendor = QStringLiteral("浙大网新");
    FakeInSoft fake;
};

// Two unanswered 49 calls need opposite handling: the one for the posted slip is repeated as a
// confirmation, the one for the unposted slip as a take-back.
TEST_P(InSoftUncertainTest, AnUnansweredConfirmationIsSentAgainAndAnUnansweredTakeBackTakesItBack)
{
    // The commit fails after the settlement and its take-back gets no answer: the slip is not posted.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=0"));
    // With the stock at 0 the settlement succeeds but the commit does not, so SN1 is left with
    // money moved and no posted slip.
    const QString failed = postUnconfirmed(QStringLiteral("SN1"), false);
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=10"));
    // Posted; its confirmation gets no answer.
    const QString posted = postUnconfirmed(QStringLiteral("SN2"), true);
    ASSERT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {posted}), QStringLiteral("T"));
    ASSERT_NE(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {failed}), QStringLiteral("T"));

    TFormYB_Yinhai_Confirm dlg;
    dlg.tbHZClick();
    // The failed slip has two rows, its settlement and the unanswered take-back, while the posted
    // slip shows only its confirmation.
    EXPECT_EQ(rowsOf(dlg), (QStringList{QStringLiteral("SN1|XSD|%1|30|已完成，单据未落单").arg(failed),
                                        QStringLiteral("|XSD|%1|49:-1|无应答").arg(failed),
                                        QStringLiteral("|XSD|%1|49:0|无应答").arg(posted)}));
    // Remembers how many requests the postings sent, so that mid(sent) below holds only those made
    // by the handling.
    const int sent = int(fake.applies().size());
    process(dlg);
    // Three rows lead to two requests. The fourth from last item is the serial and the one after
    // the serial's "~" is 0 to confirm or -1 to take back.
    EXPECT_EQ(fake.applies().mid(sent), (QStringList{QStringLiteral("49\t$$1~K77~1~1~30~SN2~0~$$"),
                                                     QStringLiteral("49\t$$1~K77~1~1~30~SN1~-1~$$")}))
        << "newest first; the settlement went with its take-back";
    EXPECT_TRUE(rowsOf(dlg).isEmpty());
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("XSD"), failed, kVendor, QStringLiteral("30")}), std::nullopt)
        << "the slip may settle anew";
    // Taking the settlement back also blanks the status and the settlement number, whereas the
    // posted slip keeps SN2.
    EXPECT_EQ(insurance(failed), QStringLiteral("/"));
    EXPECT_EQ(insurance(posted), QStringLiteral("1/SN2"));
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("XSD"), posted, kVendor, QStringLiteral("49:0")})->state,
              TradeState::Done);
}

LUMORA_INSTANTIATE_ENGINES(InSoftUncertainTest);

// ---- 中软: a charge whose undo the centre refused after a failed posting ---------------------------

class ChinaSoftUncertainTest : public VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseFakeBargain();
        RegisterChinaSoftResolution();
        core::CreateInsuranceModule();
        useHooks(retail::MakeCounterHooks());
        main().execute(QStringLiteral("update BM_YP set YBBM='YB001' where BM='Y1'"));
        // The two records are parted by a semicolon. B001, the name, K77 and 330100 return later
        // in the undo request, so the insurance row in the test repeats the same values.
        lib.script("ok", QStringLiteral("B001|张三|K77|330100|杭州|19800101|46|20000101|在职;"
                                    "甲公司|男|职工|正常|123.5|0|0|0|330102198001010011"));
        QString partner, card;
        ScriptedResponder quiet;
        ASSERT_TRUE(TFormYB_ChinaSoft::Current()->ReadCard(nullptr, partner, card, 2));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Same order as for the other module: fetch, clear, then delete.
            TFormYB_ChinaSoft *module = TFormYB_ChinaSoft::Current();
            core::ClearInsuranceModule(kVendor);
            delete module;
            core::Settings().YbInterfaceType = QStringLiteral("无");
            core::InsuredPerson() = {};
        }
        VendorSlipTest::TearDown();
    }
    // A charge answer (46 fields in two records) with serial `serial`.
    static QString chargeAnswer(const QString &serial)
    {
        // The fields are filled with "1" so that each parses as a number, then two are
        // overwritten. The cut after 20 fields puts the serial, at index 15, in the first record
        // and leaves 26 fields for the second.
        QStringList f;
        for (int i = 0; i < 46; ++i)
            f << QStringLiteral("1");
        f[14] = QStringLiteral("MZ9");
        f[15] = serial;
        return f.mid(0, 20).join(QLatin1Char('|')) + QLatin1Char(';') + f.mid(20).join(QLatin1Char('|'));
    }

    const QString kVendor = QStringLiteral("中软");
    FakeBargain lib;
};

// The posting fails after the charge and its undo is refused, so the charge is known to have
// succeeded and waits with its serial to be reversed by the dialog.
TEST_P(ChinaSoftUncertainTest, AChargeTheSlipDidNotKeepIsReversedAndTheSlipMaySettleAgain)
{
    // Clears what the card reading in SetUp left in the fake before this test scripts its own
    // answers.
    lib.reset();
    const QString id = saveSlip({sales::testing::SlipLine{}});
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"PersonCode", "B001"}, {"PersonName", "张三"},
                                       {"PersonNumber", "K77"}, {"AreaCode", "330100"}, {"Status", "0"}});
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=0"));
    lib.script("ok", chargeAnswer(QStringLiteral("S1")));
    // Answers the undo that the failed posting sends itself; the scripts are used in order, the
    // charge first.
    lib.script("refuse", QStringLiteral("已对账"));
    {
        ScriptedResponder quiet;
        EXPECT_FALSE(post().done());
    }
    TFormYB_Yinhai_Confirm dlg;
    dlg.tbHZClick();
    // Only the charge is listed. The refused undo moved nothing and so has no row of its own.
    EXPECT_EQ(rowsOf(dlg), QStringList{QStringLiteral("S1|XSD|%1|YDSF|已完成，单据未落单").arg(id)});

    lib.script("ok");
    process(dlg);
    // The undo is built from the person fields of the insurance row followed by the serial of the
    // charge.
    EXPECT_EQ(lib.applies().last(), QStringLiteral("YDSFCX\tB001|张三|K77|330100|S1\t(no answer buffer)"));
    EXPECT_TRUE(rowsOf(dlg).isEmpty());
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("XSD"), id, kVendor, QStringLiteral("YDSF")}), std::nullopt);
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("XSD"), id, kVendor, QStringLiteral("YDSFCX")}), std::nullopt)
        << "the undo was spent on this charge";
    EXPECT_EQ(text(QStringLiteral("select SettlementNumber from YB_JSXX where DJLX='XSD' and DJID=?"), {id}), QString())
        << "a retry settles anew rather than posting with the undone charge";
}

LUMORA_INSTANTIATE_ENGINES(ChinaSoftUncertainTest);

// ---- 银海: the front end's list, and the journal's -------------------------------------------------

QString uncertainList(const QStringList &serials)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\" ?><output>");
    // arg() replaces both places of %1, so "B5" yields the serial B5 and the validation code CB5.
    for (const QString &s : serials)
        xml += QStringLiteral("<row><yke014>%1</yke014><yke015>C%1</yke015></row>").arg(s);
    return xml + QStringLiteral("</output>");
}

// Works without counter postings: returns and journal claims are set up directly, and the dialog
// merges the front end's list with the journal's open trades.
class YinhaiUncertainTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        ASSERT_TRUE(settings.install(QStringLiteral("420100 本级")));
        // Closes any front end still open, so that its initialisation call falls inside the test,
        // where its answer is scripted.
        yinhai::TFormYB_Yinhai::Close();
        yinhai::RegisterYinhai();
        yinhai::RegisterYinhaiResolution();
        core::Settings().YbInterfaceType = yinhai::kVendor;
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            ReleaseHanging(fake);
            yinhai::TFormYB_Yinhai::Close();
            core::Settings().YbInterfaceType = QStringLiteral("无");
        }
        CoreTest::TearDown();
    }

    // An audited (or not) return whose insurance row holds business serial `serial`.
    void insuredReturn(const char *id, const char *audited, const char *serial)
    {
        insert(QStringLiteral("XTD_ZB"), {{"ID", id}, {"SH", audited}, {"RQ", QDateTime(QDate(2026, 12, 21), {})}});
        // The validation code is "C" plus the serial, the same pairing as in uncertainList, so B7
        // is confirmed with CB7. An empty serial leaves the code empty too.
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", id}, {"BusinessSequence", serial},
                                           {"BusinessValidate", QString::fromUtf8(serial).isEmpty() ? QString() : QStringLiteral("C") + QString::fromUtf8(serial)}});
    }

    FakeYinhaiSettings settings;
    FakeYinhai fake;
};

// Covers one row of each kind: confirmed for an audited return, cancelled for an unaudited one,
// cancelled for a serial with no document, and a journal trade that the list itself settles.
TEST_P(YinhaiUncertainTest, TheListIsWalkedBottomUpConfirmingAuditedReturnsAndARefusalDoesNotStopIt)
{
    insuredReturn("XT1", "T", "B7"); // audited: B7 is confirmed
    insuredReturn("XT2", "F", "B5"); // not audited: B5 is cancelled
    // A settlement with no answer: its serial, had it reached the centre, was in the list.
    ASSERT_EQ(ClaimTrade(main(), {QStringLiteral("XSD"), QStringLiteral("XS1"), yinhai::kVendor, QStringLiteral("48")},
                         QStringLiteral("<input/>"))
                  .kind,
              Claim::Kind::Claimed);
    fake.script("ok"); // the front end's initialisation
    fake.script("ok", uncertainList({"B5", "B7", "B9"}));
    TFormYB_Yinhai_Confirm dlg;
    dlg.tbHZClick();
    // Front-end rows come first and know only their serial; the journal's row follows with its
    // document and step but no serial.
    EXPECT_EQ(rowsOf(dlg), (QStringList{"B5||||", "B7||||", "B9||||", "|XSD|XS1|48|无应答"}));

    // The walk starts at the bottom, so the refusal meets B9 and the two answers after it serve B7
    // and B5. The last script is the list fetched again at the end.
    fake.script("refuse", {}, QStringLiteral("流水号不存在"));
    fake.script("ok");
    fake.script("ok");
    fake.script("ok", uncertainList({}));
    process(dlg, [](ScriptedResponder &r) { r.expectMessage(QStringLiteral("流水号不存在"), ui::Answer::Ok); });
    // There is no call for XS1: its serial was not in the front end's list, which is enough to
    // close it.
    EXPECT_EQ(fake.callsAfterInit(), (QStringList{"uncertain||", "cancel|B9|", "confirm|B7|CB7", "cancel|B5|", "uncertain||"}));
    EXPECT_TRUE(rowsOf(dlg).isEmpty());
    const std::optional<Trade> settle =
        DocumentTrades(main(), QStringLiteral("XSD"), QStringLiteral("XS1")).value(0);
    ASSERT_TRUE(settle);
    EXPECT_EQ(settle->state, TradeState::Undone) << "closed by the list";
    EXPECT_FALSE(settle->resolver.isEmpty());
    // The list's own calls are journaled.
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("YB"), QStringLiteral("B7"), yinhai::kVendor, yinhai::kConfirmStep})->state,
              TradeState::Done);
    // A refused cancellation leaves no live trade behind, so the same step can be claimed again.
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("YB"), QStringLiteral("B9"), yinhai::kVendor, yinhai::kCancelStep}),
              std::nullopt);
}

// The cancellation succeeds but its confirmation times out. The front end's list is empty, so the
// dialog has to find the trade through the journal.
TEST_P(YinhaiUncertainTest, AnAuditedReturnsCancellationWhoseConfirmationFailedIsConfirmedHere)
{
    insuredReturn("XT1", "T", "");
    yinhai::YinhaiReverser reverser;
    QString reason;
    fake.script("ok"); // "42": serial B<n>
    ASSERT_TRUE(reverser.reverse(QStringLiteral("XTD"), QStringLiteral("XT1"), &reason)) << reason.toStdString();
    // The serial is read back from the insurance row, where the reversal stored it, as the fake
    // assigns it during the call.
    const QString serial =
        db::convert::toText(main().scalar(QStringLiteral("select BusinessSequence from YB_JSXX where DJID='XT1'")));
    ASSERT_FALSE(serial.isEmpty());
    fake.script("timeout", {}, QStringLiteral("超时"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("超时"), ui::Answer::Ok, MatchMode::Contains);
        reverser.confirm(QStringLiteral("XTD"), QStringLiteral("XT1"));
    }
    // The front end no longer lists it: the journal does.
    fake.script("ok", uncertainList({}));
    TFormYB_Yinhai_Confirm dlg;
    dlg.tbHZClick();
    // The row names step 42, the cancellation, and not the confirmation that failed: the
    // cancellation is done and waiting to be confirmed.
    EXPECT_EQ(rowsOf(dlg), QStringList{serial + QStringLiteral("|XTD|XT1|42|已完成，待确认")});

    fake.script("ok"); // the confirmation
    fake.script("ok", uncertainList({}));
    process(dlg);
    // Only the last two calls belong to the handling. The fake's code is "V" plus the digits of
    // the serial, so B3 would be confirmed with V3.
    EXPECT_EQ(fake.callsAfterInit().mid(fake.callsAfterInit().size() - 2),
              (QStringList{QStringLiteral("confirm|%1|V%2").arg(serial, serial.mid(1)), "uncertain||"}));
    EXPECT_TRUE(rowsOf(dlg).isEmpty());
    EXPECT_EQ(LiveTrade(main(), {QStringLiteral("XTD"), QStringLiteral("XT1"), yinhai::kVendor, yinhai::kConfirmStep})->state,
              TradeState::Done);
}

LUMORA_INSTANTIATE_ENGINES(YinhaiUncertainTest);

} // namespace
