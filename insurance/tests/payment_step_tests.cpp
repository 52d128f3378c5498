/*
 * Drives the insurance payment of the settlement dialog with a scripted vendor and card reader,
 * then checks what lands in the settlement rows, the sale header and the YB_JSXX record. SetUp
 * prepares a sale with 100 due, registers the fakes and opens the datasets that the dialog works
 * on; these belong to the fixture, so results can still be read once a dialog is gone. A case
 * picks a vendor with useVendor, sets the fake's figures, opens the dialog and calls btYBClick.
 * The fakes keep their state in static members, which SetUp clears, and TearDown empties the
 * registries again.
 */
#include "insurance/payment_step.h"

#include "core/session/insurance.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/responder.h"

#include <QPushButton>

using namespace lumora;
using namespace lumora::insurance;
using lumora::testing::ScriptedResponder;

namespace {

// A vendor's payment operations that answer as told and log what was asked.
struct FakePayment : PaymentVendor
{
    // Static because the registered factory builds a new object when asked: a case sets the
    // answers and reads the log without ever holding that object.
    static inline QStringList log;
    static inline SettlementFigures figures;
    static inline QString failAt; // "visit", "upload" or "settle"
    bool registerVisit(QWidget *, db::Dataset &header) override
    {
        // The call is logged before its result is decided, so a failing step is itself the last
        // entry of the log.
        log << QStringLiteral("visit ") + header.FieldByName(QStringLiteral("ID")).AsString();
        return failAt != QLatin1String("visit");
    }
    bool uploadPrescription(QWidget *, db::Dataset &, db::Dataset &lines) override
    {
        log << QStringLiteral("upload %1").arg(lines.RecordCount());
        return failAt != QLatin1String("upload");
    }
    bool settle(QWidget *, db::Dataset &, db::Dataset &, SettlementFigures &out) override
    {
        log << QStringLiteral("settle");
        // A failing settlement returns before out is written, so the caller gets no figures from
        // it.
        if (failAt == QLatin1String("settle"))
            return false;
        out = figures;
        return true;
    }
};

// A vendor with only the settlement, as "银海" has.
struct SettleOnly : PaymentVendor
{
    // Runs a temporary FakePayment, whose static log, figures and failAt are the ones the cases
    // use. Visit and upload are not overridden, so the base's versions run and leave nothing in
    // the log.
    bool settle(QWidget *w, db::Dataset &h, db::Dataset &l, SettlementFigures &out) override
    {
        return FakePayment().settle(w, h, l, out);
    }
};

// The card read of a vendor module.
class FakeCardModule : public core::InsuranceModule
{
public:
    using InsuranceModule::InsuranceModule;
    // Counts over all instances, so a case can tell a payment that asked for the card from one
    // that used the person already held in InsuredPerson().
    static inline int reads = 0;
    bool ReadCard(QWidget *window, QString &partner, QString &card, int showInfo) override
    {
        ++reads;
        // The person is filled in before FinishCardRead is called. The code, name and insurance
        // type come back in the record as PersonCode, PersonName and InsuranceType.
        core::InsuredPersonVars &p = core::InsuredPerson();
        p.YbPersonCode = QStringLiteral("P0042");
        p.YbPersonName = QStringLiteral("张三");
        p.YbPersonNumber = QStringLiteral("K77");
        p.YbInsuranceType = QStringLiteral("1");
        FinishCardRead(window, partner, card, showInfo);
        return true;
    }
};

class PaymentStepTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // The base SetUp can skip or fail without stopping this one, so the rest is left out by
        // hand.
        if (IsSkipped() || HasFatalFailure())
            return;
        // C3 has to exist before openMethods runs its query, otherwise the dialog would be given
        // no insurance card method.
        method("C3", "医保卡", sales::kInsuranceCard);
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        openMethods();
        number = core::NewDocumentNumber(sales::kSalesSlipKind);
        slip().open(number);
        slip().create(number);
        header().FieldByName(QStringLiteral("YJS")).SetAsFloat(100);
        header().FieldByName(QStringLiteral("WJS")).SetAsFloat(100);
        header().Post();
        record = &slip().addDocumentDataset(QStringLiteral("YB_JSXX"), QStringLiteral("DJID"), QStringLiteral("DJLX"));
        // Selected by type and a new document number, so it opens empty; the cases count on that
        // when they check that nothing was booked.
        record->SetSQL(QStringLiteral("select * from YB_JSXX where DJLX=? and DJID=?"));
        record->SetParams({QStringLiteral("XSD"), number});
        record->Open();
        settings.AddField(QStringLiteral("DJQ_QY"), db::FieldType::String, 1);
        settings.AddField(QStringLiteral("DJQ_BH"), db::FieldType::String, 1);
        settings.CreateDataSet();
        settings.Append();
        settings.FieldByName(QStringLiteral("DJQ_QY")).SetAsString(QStringLiteral("F"));
        settings.Post();
        core::InsuredPerson() = {};
        FakePayment::log.clear();
        FakePayment::failAt.clear();
        FakePayment::figures = {};
        FakeCardModule::reads = 0;
        RegisterInsurancePaymentStep();
        for (const QString &vendor : core::InsuranceVendors()) {
            core::RegisterInsuranceVendor(vendor, [](QObject *owner) { return new FakeCardModule(owner); });
            RegisterPaymentVendor(vendor, [] { return std::make_unique<FakePayment>(); });
        }
        // Registered after the loop, because the loop would otherwise put the full FakePayment in
        // its place.
        RegisterPaymentVendor(QStringLiteral("银海"), [] { return std::make_unique<SettleOnly>(); });
    }

    // The registries outlive a test, so the fakes are taken out again. GoogleTest calls TearDown
    // even after a skipped or failed SetUp, so this may run with nothing registered.
    void TearDown() override
    {
        for (const QString &vendor : core::InsuranceVendors()) {
            core::RegisterInsuranceVendor(vendor, {});
            core::ClearInsuranceModule(vendor);
            RegisterPaymentVendor(vendor, {});
        }
        core::RegisterPaymentStep(QStringLiteral("F4"), {});
        core::InsuredPerson() = {};
        // methods is bound to main(), so it is closed while the base fixture still stands.
        methods.Close();
        SlipTest::TearDown();
    }

    void useVendor(const QString &vendor)
    {
        // The type is set first: CreateInsuranceModule takes no argument and has only the settings
        // to choose by.
        core::Settings().YbInterfaceType = vendor;
        core::CreateInsuranceModule();
    }

    // Can be called again in the middle of a case: it closes the dataset and repeats the query, so
    // a method whose QY_FLAG has changed since then appears or drops out.
    void openMethods()
    {
        methods.Close();
        methods.SetConnection(&main());
        methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
        methods.SetParams({QStringLiteral("T")});
        methods.Open();
    }

    // Calls FormShow directly, so the dialog loads its rows without being shown or running its own
    // event loop. The dialog works on the fixture's datasets, which is why a second open() finds
    // what the first one left.
    std::unique_ptr<sales::TFormAssignJE2> open()
    {
        auto dialog = std::make_unique<sales::TFormAssignJE2>(nullptr, header(), lines(), settlement(), record, methods,
                                                              &settings);
        dialog->FormShow();
        return dialog;
    }

    // Gives -1 when there is no row for the method, so an expected 0 also proves that the row
    // exists. Locate moves the cursor of settlement().
    double row(const char *method)
    {
        if (!settlement().Locate(QStringLiteral("BM"), {QLatin1String(method)}))
            return -1;
        return settlement().FieldByName(QStringLiteral("SK")).AsFloat();
    }
    QString recordText(const char *column) { return record->FieldByName(QLatin1String(column)).AsString(); }
    double recordFigure(const char *column) { return record->FieldByName(QLatin1String(column)).AsFloat(); }
    double figure(const char *column) { return header().FieldByName(QLatin1String(column)).AsFloat(); }

    // Sets JBTC and TCZF to the same amount on purpose: with 60, 30 and 10 the card row must show
    // 60 + 30 = 90, and 150 would mean that the fund was counted twice.
    static SettlementFigures figuresOf(double tczf, double grzf, double zfzf)
    {
        SettlementFigures f;
        f.JBTC = tczf;
        f.TCZF = tczf;
        f.GRZF = grzf;
        f.ZFZF = zfzf;
        f.GRZHYE = 270;
        f.VisitNumber = QStringLiteral("V1");
        f.SettlementNumber = QStringLiteral("S1");
        return f;
    }

    QString number;
    // Refers to the dataset that the slip handed out in SetUp; the fixture does not delete it.
    db::Dataset *record = nullptr;
    db::Dataset methods;
    db::Dataset settings;
};

// Traces 100 due through one payment: fund 60 and account 30 go on C3, the remaining 10 on C0, and
// WJS drops from 100 to 0. The record must carry the person from the card read as well as the
// vendor's figures.
TEST_P(PaymentStepTest, TheInsuredPartGoesOnTheCardRowTheRestOnCashAndTheSaleGetsItsRecord)
{
    useVendor(QStringLiteral("银海"));
    FakePayment::figures = figuresOf(60, 30, 10);
    auto dialog = open();
    {
        ScriptedResponder responder; // payment dialog reads without the holder's box
        dialog->btYBClick();
    }
    EXPECT_EQ(FakeCardModule::reads, 1);
    EXPECT_EQ(FakePayment::log, QStringList{"settle"}) << "银海 has no visit or upload";
    EXPECT_DOUBLE_EQ(row("C3"), 90);
    EXPECT_DOUBLE_EQ(row("C0"), 10);
    EXPECT_DOUBLE_EQ(figure("WJS"), 0);
    ASSERT_EQ(record->RecordCount(), 1);
    EXPECT_EQ(recordText("DJLX"), QStringLiteral("XSD"));
    EXPECT_EQ(recordText("DJID"), number);
    EXPECT_EQ(recordText("Status"), QStringLiteral("0"));
    EXPECT_EQ(recordText("PayType"), QStringLiteral("10"));
    EXPECT_EQ(recordText("PersonCode"), QStringLiteral("P0042"));
    EXPECT_EQ(recordText("PersonName"), QStringLiteral("张三"));
    EXPECT_EQ(recordText("InsuranceType"), QStringLiteral("1"));
    EXPECT_EQ(recordText("VisitNumber"), QStringLiteral("V1"));
    EXPECT_EQ(recordText("SettlementNumber"), QStringLiteral("S1"));
    EXPECT_DOUBLE_EQ(recordFigure("JBTC"), 60);
    EXPECT_DOUBLE_EQ(recordFigure("TCZF"), 60);
    EXPECT_DOUBLE_EQ(recordFigure("GRZF"), 30);
    EXPECT_DOUBLE_EQ(recordFigure("ZFZF"), 10);
    EXPECT_DOUBLE_EQ(recordFigure("GRZHYE"), 270);
    EXPECT_DOUBLE_EQ(recordFigure("HJ"), 100);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YB_JSXX")).toInt(), 0) << "saved with the sale";

    // The person is known now: the second payment reads no card.
    FakePayment::figures = figuresOf(50, 20, 30);
    // The second result replaces the first: C3 becomes 50 + 20 = 70 and C0 30, and the one record
    // row is rewritten, so HJ stays at 100.
    dialog->btYBClick();
    EXPECT_EQ(FakeCardModule::reads, 1);
    EXPECT_DOUBLE_EQ(row("C3"), 70);
    EXPECT_DOUBLE_EQ(row("C0"), 30);
    EXPECT_EQ(record->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(recordFigure("HJ"), 100);
    dialog->reject();
}

// Runs the same figures through two groups of vendors. For the first the insured part is 40 + 20 +
// 10 + 5 + 15 = 90; for the second only fund and account count, 40 + 15 = 55.
TEST_P(PaymentStepTest, TheLargeAmountSubsidyAndAdvanceCountAsInsuredUnderTheirVendors)
{
    // One record: fund 40, large amount 20, subsidy 10, advance 5, account 15, cash 10.
    struct Case
    {
        const char *vendor;
        double insured; // on the card row: at F4, on reopening and on reset
    };
    // "浙大网新" keeps its fund parts as "中软" does, so a reopening restores more than GRZF.
    const Case cases[] = {{"东软", 90}, {"万达", 90}, {"中软", 55}, {"浙大网新", 55}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vendor);
        useVendor(QString::fromUtf8(c.vendor));
        // With the person already known, the payment needs no card read, and the log holds just
        // visit, upload and settle.
        core::InsuredPerson().YbPersonCode = QStringLiteral("P1");
        FakePayment::log.clear();
        FakePayment::figures = figuresOf(40, 15, 10);
        FakePayment::figures.DETC = 20;
        FakePayment::figures.GWYBZ = 10;
        FakePayment::figures.JGDZ = 5;
        {
            auto dialog = open();
            dialog->btYBClick();
            ASSERT_EQ(FakePayment::log.size(), 3);
            EXPECT_EQ(FakePayment::log.first(), QStringLiteral("visit ") + number);
            EXPECT_EQ(FakePayment::log.last(), QStringLiteral("settle"));
            EXPECT_DOUBLE_EQ(row("C3"), c.insured);
            EXPECT_DOUBLE_EQ(row("C0"), 10);
            dialog->reject();
        }
        // The expected record follows the group: HJ is 90 + 10 = 100 or 55 + 10 = 65. The 90 group
        // stores the subsidy and leaves JBTC at 0; the 55 group stores JBTC and leaves the subsidy
        // at 0.
        const bool large = c.insured == 90;
        EXPECT_DOUBLE_EQ(recordFigure("HJ"), c.insured + 10);
        EXPECT_DOUBLE_EQ(recordFigure("GWYBZ"), large ? 10 : 0);
        EXPECT_DOUBLE_EQ(recordFigure("JBTC"), large ? 0 : 40);
        {
            // The first dialog was rejected, but its record is still in the dataset. A new dialog
            // has to rebuild the card row from those stored figures alone, with no vendor call.
            auto reopened = open();
            EXPECT_DOUBLE_EQ(row("C3"), c.insured) << "reopened";
            reopened->btResetClick();
            EXPECT_DOUBLE_EQ(row("C3"), c.insured) << "reset";
            reopened->reject();
        }
        // The same record serves all four vendors, so its amounts are zeroed; otherwise the next
        // vendor's dialog would open with this one's figures.
        record->Edit();
        for (const char *column : {"JBTC", "DETC", "TCZF", "GWYBZ", "JGDZ", "GRZF", "ZFZF", "HJ"})
            record->FieldByName(QLatin1String(column)).SetAsFloat(0);
        record->Post();
    }
}

TEST_P(PaymentStepTest, AFailedStepOrAMissingMethodBooksNothing)
{
    useVendor(QStringLiteral("东软"));
    FakePayment::figures = figuresOf(60, 30, 10);
    for (const char *step : {"visit", "upload", "settle"}) {
        SCOPED_TRACE(step);
        FakePayment::log.clear();
        FakePayment::failAt = QString::fromUtf8(step);
        auto dialog = open();
        dialog->btYBClick();
        // An entry may carry a detail after a space, as in "visit" plus the number, so only its
        // first word is compared with the step.
        EXPECT_EQ(FakePayment::log.last().section(QLatin1Char(' '), 0, 0), QLatin1String(step))
            << "nothing after the failed step";
        // The row is there but holds 0, and the record has not even been created.
        EXPECT_DOUBLE_EQ(row("C3"), 0);
        EXPECT_TRUE(record->IsEmpty());
        dialog->reject();
    }

    // Without a 医保卡 method: the message, and no call at all.
    FakePayment::log.clear();
    FakePayment::failAt.clear();
    FakeCardModule::reads = 0;
    // The person is forgotten again, since a known person would keep the read count at 0 whatever
    // the order of the checks.
    core::InsuredPerson() = {};
    main().execute(QStringLiteral("update BM_JSFS set QY_FLAG='F' where BM='C3'"));
    openMethods();
    auto dialog = open();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("没有找到与[医保卡]相对应的结算方式！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        dialog->btYBClick();
    }
    EXPECT_TRUE(FakePayment::log.isEmpty());
    EXPECT_EQ(FakeCardModule::reads, 0);
    dialog->reject();
}

// Covers two ways past the vendor's three steps: the QR code dialog, which books the full 100 on
// C3 once accepted, and a vendor with no payment factory, which ends in a message.
TEST_P(PaymentStepTest, TheQrCodeInterfaceBooksTheWholeDueAndAVendorWithoutPaymentGivesTheNotice)
{
    useVendor(QStringLiteral("东软二维码"));
    // Without this id the dialog first shows the message expected below, and still goes on to the
    // QR code dialog.
    core::Settings().YbUserId.clear();
    {
        auto dialog = open();
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先在[账套选项-医保]中输入[机构编号]"), ui::Answer::Ok);
        responder.expectDialog(QStringLiteral("TFormYB_Qrcode"), [](QDialog &) { return int(QDialog::Accepted); });
        dialog->btYBClick();
        EXPECT_DOUBLE_EQ(row("C3"), 100);
        EXPECT_DOUBLE_EQ(row("C0"), 0);
        EXPECT_DOUBLE_EQ(figure("WJS"), 0);
        dialog->reject();
    }
    EXPECT_EQ(FakePayment::log, QStringList{});
    EXPECT_EQ(FakeCardModule::reads, 0);
    EXPECT_EQ(recordText("PayType"), QStringLiteral("10"));
    EXPECT_EQ(recordText("Status"), QStringLiteral("0"));
    // The QR code payment brings no split, so the amounts stay 0 although the card row holds 100.
    for (const char *column : {"JBTC", "DETC", "TCZF", "GWYBZ", "JGDZ", "GRZF", "ZFZF", "HJ"})
        EXPECT_DOUBLE_EQ(recordFigure(column), 0) << column;

    useVendor(QStringLiteral("中软"));
    // Takes out only the payment factory; the card module stays registered. The person is still
    // unknown here, so the read count of 0 below shows that the notice comes before any card read.
    RegisterPaymentVendor(QStringLiteral("中软"), {});
    auto dialog = open();
    {
        ScriptedResponder responder;
        responder.expectMessage(core::UnavailableFeatureText(QStringLiteral("医保支付(F4)")), ui::Answer::Ok);
        dialog->btYBClick();
    }
    EXPECT_EQ(FakeCardModule::reads, 0);
    dialog->reject();
}

// TEST_P cases run only through an instantiation, so without this line none of the cases above
// would execute.
LUMORA_INSTANTIATE_ENGINES(PaymentStepTest);

} // namespace
