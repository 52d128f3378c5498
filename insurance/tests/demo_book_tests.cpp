// The fakes' demonstration answer book, and each vendor's answer file read by its real module.
#include "insurance/chinasoft/chinasoft_module.h"
#include "insurance/insoft/insoft_module.h"
#include "insurance/neusoft/neusoft.h"
#include "insurance/yinhai/yinhai.h"

#include "insurance/tests/insurance_fixture.h"
#include "platform/sys/program_folder.h"
#include "platform/text/gbk.h"
#include "platform/ini/ini_file.h"
#include "testing/responder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::insurance;
using lumora::sales::testing::SlipLine;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

const char *const kVariable = "LUMORA_FAKE_INSURANCE_DEMO";

QByteArray answers(const QString &file)
{
    QFile f(QStringLiteral(LUMORA_DEMO_ANSWERS "/") + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll();
}

// The book's variable for one test.
class BookFile
{
public:
    explicit BookFile(const QString &path) { qputenv(kVariable, path.toUtf8()); }
    ~BookFile() { qunsetenv(kVariable); }
};

QString writeBook(const QTemporaryDir &dir, const QByteArray &utf8)
{
    const QString path = dir.filePath(QStringLiteral("book.tsv"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(utf8);
    return path;
}

// The shared fake: a call's key is its request up to the first '|'.
struct Call
{
    int code;
    QString answer;
    qint64 ms;
};

TEST(DemoBook, UnscriptedCallsAnswerFromTheBookByKeyInTurnAndLate)
{
    QLibrary lib(QStringLiteral(LUMORA_FAKE_FRONT_END));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    using TradeFn = int (*)(const char *, char *, int);
    const auto trade = reinterpret_cast<TradeFn>(lib.resolve("FakeTrade"));
    const auto reset = reinterpret_cast<void (*)()>(lib.resolve("fakeFrontEndReset"));
    const auto script = reinterpret_cast<void (*)(const char *, const char *)>(lib.resolve("fakeFrontEndScript"));
    ASSERT_TRUE(trade && reset && script);
    reset();
    auto call = [&](const char *request) {
        QByteArray answer(256, '\0');
        QElapsedTimer t;
        t.start();
        const int code = trade(request, answer.data(), int(answer.size()));
        return Call{code, text::fromGbk(answer.constData()), t.elapsed()};
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const BookFile book(writeBook(dir, "# comment line\n"
                                       "48@1\tok\tfirst {n}\n"
                                       "48\trefuse\t\n"
                                       "03\tok\t姓名\\t张三\\n余额\t\n"
                                       "07\ttimeout\t超时\n"
                                       "09\tlate:300\tlate {n}\n"));
    // "@1" serves one call, then the next line for the key; "{n}" is the call's number.
    EXPECT_EQ(call("48|a").answer, QStringLiteral("first 1"));
    EXPECT_EQ(call("48|b").code, -1);
    EXPECT_EQ(call("48").code, -1);
    // Text in GBK, escapes read.
    EXPECT_EQ(call("03|x").answer, QStringLiteral("姓名\t张三\n余额"));
    EXPECT_EQ(call("07").code, -2);
    // No line for the key: the old default.
    const Call none = call("11|x");
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.answer.isEmpty());
    // A late answer comes after its delay, as "ok".
    const Call late = call("09|x");
    EXPECT_EQ(late.code, 0);
    EXPECT_EQ(late.answer, QStringLiteral("late 7"));
    EXPECT_GE(late.ms, 290);
    // A scripted answer comes first.
    script("ok", "scripted");
    EXPECT_EQ(call("03").answer, QStringLiteral("scripted"));

    // Another file is read afresh, its "@N" counts anew; without the variable nothing is read.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    {
        const BookFile second(writeBook(other, "48@1\tok\tagain\n"));
        EXPECT_EQ(call("48").answer, QStringLiteral("again"));
        EXPECT_TRUE(call("48").answer.isEmpty());
    }
    EXPECT_EQ(call("03").code, 0);
    EXPECT_TRUE(call("03").answer.isEmpty());
    reset();
}

// Each vendor's answer file, read by its real module: the card, the payment's settlement, for the
// vendors settling at the counter the posting's settlement, and the return's reversal.
struct Vendor
{
    const char *name;
    const char *file; // scripts/insurance_demo/<file>.tsv and <file>-hang.tsv
    const char *libraryKey;
    const char *library;
    const char *controls; // the fake's control prefix
    void (*registerModule)();
};

const Vendor kVendors[] = {
    {"银海", "yinhai", "YinhaiLibrary", LUMORA_FAKE_YINHAI, "fakeYinhai", yinhai::RegisterYinhai},
    {"中软", "chinasoft", "ChinaSoftLibrary", LUMORA_FAKE_CHINASOFT, "fakeBargain", RegisterChinaSoft},
    {"浙大网新", "insoft", "InSoftLibrary", LUMORA_FAKE_INSOFT, "fakeInSoft", RegisterInSoft},
    {"东软", "neusoft", "NeuSoftLibrary", LUMORA_FAKE_NEUSOFT, "fakeNeu", RegisterNeuSoft},
};

class DemoFileTest : public lumora::insurance::testing::VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        useHooks(retail::MakeCounterHooks());
        mapY1AddY2(QStringLiteral("维C银翘片"));
        core::Settings().YbUserId = QStringLiteral("H001");
        core::Settings().YbTradeType = QStringLiteral("11");
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("5"));
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("Password"), QStringLiteral("pw"));
        const QString front = m_dir.filePath(QStringLiteral("yhinterface.ini"));
        ini::IniFile(front).WriteString(QStringLiteral("readcard"), QStringLiteral("ls_yab003_cb"),
                                        QStringLiteral("420100 武汉市本级"));
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), yinhai::kIniKey, front);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            for (const Vendor &v : kVendors) {
                // The module goes as the program's end takes it: its front end is closed.
                delete core::InsuranceModuleOf(QString::fromUtf8(v.name));
                core::ClearInsuranceModule(QString::fromUtf8(v.name));
                unregisterVendor(QString::fromUtf8(v.name));
            }
            yinhai::TFormYB_Yinhai::Close();
            core::Settings().YbInterfaceType = QStringLiteral("无");
            core::InsuredPerson() = {};
        }
        VendorSlipTest::TearDown();
    }

    // Card, payment and (at the counter) the posting's settlement; the figures of the payment.
    // `hung`: 银海's payment is the settlement and shows that it has no answer.
    bool pay(const QString &name, SettlementFigures &f, QString *reason, bool hung = false)
    {
        QString partner, card;
        {
            ScriptedResponder responder;
            if (name == QStringLiteral("东软"))
                responder.expectMessage(QStringLiteral("请插入医保卡，然后点击【确定】"), ui::Answer::Ok);
            if (!core::ReadInsuranceCard(nullptr, partner, card, 2)) {
                *reason = QStringLiteral("card");
                return false;
            }
        }
        const QString id = saveSlip({SlipLine{}, SlipLine{.drug = QStringLiteral("Y2"), .quantity = 2, .price = 6}});
        m_slip = id;
        std::unique_ptr<PaymentVendor> payment = MakePaymentVendor(name);
        if (!payment)
            return false;
        {
            ScriptedResponder responder;
            if (name == QStringLiteral("东软"))
                responder.expectMessage(QStringLiteral("输出参数："), ui::Answer::Ok, MatchMode::Contains);
            if (hung && name == QStringLiteral("银海"))
                responder.expectMessage(QStringLiteral("医保接口无响应"), ui::Answer::Ok, MatchMode::Contains);
            if (!payment->registerVisit(nullptr, header()) || !payment->uploadPrescription(nullptr, header(), lines())
                || !payment->settle(nullptr, header(), lines(), f)) {
                *reason = QStringLiteral("payment");
                return false;
            }
        }
        m_serial = f.SettlementNumber;
        if (!core::VendorSettlesAtCounter(name))
            return true;
        insert(QStringLiteral("YB_JSXX"),
               {{"DJLX", "XSD"}, {"DJID", id}, {"PersonCode", "P0001"}, {"PersonName", "张三"},
                {"PersonNumber", "K0001"}, {"AreaCode", "330100"}, {"VisitNumber", f.VisitNumber},
                {"SettlementNumber", f.SettlementNumber}, {"TCZF", 6}, {"GRZF", 3}, {"HJ", 27}, {"Status", "0"}});
        const std::optional<QString> serial = core::MakeInsuranceSettler(name)->settle(QStringLiteral("XSD"), id, reason);
        m_serial = serial.value_or(QString());
        return serial && !serial->isEmpty();
    }

    void use(const Vendor &v)
    {
        const QString name = QString::fromUtf8(v.name);
        installLibrary(QString::fromLatin1(v.libraryKey), QString::fromUtf8(v.library));
        v.registerModule();
        core::Settings().YbInterfaceType = name;
        core::InsuredPerson() = {};
        core::CreateInsuranceModule();
    }

    QTemporaryDir m_dir;
    QString m_slip; // the last slip pay() made
    QString m_serial; // its settlement's serial
};

TEST_P(DemoFileTest, EachVendorsFileReadsACardAndSettlesSixFromTheFundAndThreeFromTheAccount)
{
    for (const Vendor &v : kVendors) {
        const QString name = QString::fromUtf8(v.name);
        SCOPED_TRACE(v.name);
        const BookFile book(QStringLiteral(LUMORA_DEMO_ANSWERS "/") + QLatin1String(v.file) + QStringLiteral(".tsv"));
        use(v);
        SettlementFigures f;
        QString reason;
        ASSERT_TRUE(pay(name, f, &reason)) << reason.toStdString();
        EXPECT_EQ(core::InsuredPerson().YbPersonName, QStringLiteral("张三"));
        EXPECT_DOUBLE_EQ(f.TCZF, 6);
        EXPECT_DOUBLE_EQ(f.GRZF, 3);
        EXPECT_DOUBLE_EQ(f.GRZHYE, 197);

        // A return of the sale reverses it, and the reversal is confirmed after the audit.
        const QString back = QStringLiteral("R") + m_slip;
        insert(QStringLiteral("YB_JSXX"),
               {{"DJLX", "XTD"}, {"DJID", back}, {"PersonCode", "P0001"}, {"PersonName", "张三"},
                {"PersonNumber", "K0001"}, {"AreaCode", "330100"}, {"VisitNumber", f.VisitNumber},
                {"SettlementNumber", m_serial}, {"TCZF", 6}, {"GRZF", 3}, {"HJ", 27}, {"Status", "0"}});
        std::unique_ptr<core::InsuranceReverser> reverser = core::MakeInsuranceReverser(name);
        ASSERT_TRUE(reverser);
        ScriptedResponder responder;
        ASSERT_TRUE(reverser->reverse(QStringLiteral("XTD"), back, &reason)) << reason.toStdString();
        reverser->confirm(QStringLiteral("XTD"), back);
    }
}

// The hung variant, first in the book as the switch writes it: the first settlement outlives the
// call time-out and has no answer; the next one settles.
TEST_P(DemoFileTest, EachVendorsHungVariantLeavesTheFirstSettlementUnanswered)
{
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
    for (const Vendor &v : kVendors) {
        const QString name = QString::fromUtf8(v.name);
        SCOPED_TRACE(v.name);
        const QString file = QLatin1String(v.file);
        const BookFile book(writeBook(m_dir, answers(file + QStringLiteral("-hang.tsv")) + answers(file + QStringLiteral(".tsv"))));
        use(v);
        lumora::insurance::testing::ScriptedFake fake(QString::fromUtf8(v.library), v.controls);
        fake.reset();
        SettlementFigures f;
        QString reason;
        EXPECT_FALSE(pay(name, f, &reason, true));
        if (name != QStringLiteral("银海")) {
            EXPECT_EQ(reason, QStringLiteral("医保接口无响应，交易结果不确定，请在[不确定交易处理]中处理！"));
        }
        EXPECT_EQ(fake.hanging(), 1) << "the late answer is still to come";
        // Released early, the late answer comes at once and goes to its journal row.
        lumora::insurance::testing::ReleaseHanging(fake);
        EXPECT_TRUE(lumora::insurance::testing::WaitFor([&] {
            for (const Trade &t : DocumentTrades(main(), QStringLiteral("XSD"), m_slip))
                if (t.late && t.state == TradeState::Done)
                    return true;
            return false;
        }));
        core::InsuredPerson() = {};
        ASSERT_TRUE(pay(name, f, &reason)) << reason.toStdString();
        EXPECT_DOUBLE_EQ(f.TCZF, 6);
    }
}

TEST_P(DemoFileTest, YinhaisReportTradesWriteTheirFiles)
{
    const BookFile book(QStringLiteral(LUMORA_DEMO_ANSWERS "/yinhai.tsv"));
    use(kVendors[0]);
    QString detail, summary;
    ASSERT_TRUE(yinhai::TFormYB_Yinhai::DownloadSettlementDetail(nullptr, QStringLiteral("2026-12-01"),
                                                                 QStringLiteral("2026-12-31"), {}, detail));
    ASSERT_TRUE(yinhai::TFormYB_Yinhai::DownloadSettlementSummary(nullptr, QStringLiteral("2026-12-01"),
                                                                  QStringLiteral("2026-12-31"), summary));
    auto lines = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return text::fromGbk(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList d = lines(detail);
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d.at(0).split(QLatin1Char('\t')).size(), 12);
    // The totals line carries the visit count second; the window writes "合计" and "人次:" itself.
    EXPECT_EQ(d.last().split(QLatin1Char('\t')).value(1), QStringLiteral("2"));
    const QStringList s = lines(summary);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s.at(0).split(QLatin1Char('\t')).size(), 8);
    QFile::remove(detail);
    QFile::remove(summary);
}

LUMORA_INSTANTIATE_ENGINES(DemoFileTest);

} // namespace
