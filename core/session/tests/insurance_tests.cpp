/*
 * Drives the choice, creation and use of insurance card modules through a fake vendor module, so
 * no card reader is needed. A test registers a factory for a vendor name, sets YbInterfaceType,
 * calls CreateInsuranceModule and then reads a card through ReadInsuranceCard. The setting, the
 * factories, the created modules and the InsuredPerson record live outside the fixture, so SetUp
 * resets them. The last test goes on to the database, where the number from the card is looked up
 * in HY_CARD.
 */
#include "core/session/insurance.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QCoreApplication>
#include <QPointer>

#include <stdexcept>

namespace lumora::core {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

const char kNotConfigured[] = "请在[系统维护-账套选项-医保]中设置[接口类型]！";

// A vendor module that reads a fixed card and ends like every real module does.
class FakeModule : public InsuranceModule
{
public:
    using InsuranceModule::InsuranceModule;
    // Counted per instance, so a test can tell which of two modules of one vendor did the reading.
    int reads = 0;
    bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) override
    {
        ++reads;
        // FinishCardRead gets no person data as an argument, so the shared record has to be
        // complete before the call.
        InsuredPerson().YbPersonName = QStringLiteral("王芳");
        InsuredPerson().YbPersonNumber = QStringLiteral("YB001");
        InsuredPerson().YbBalance = 12.5;
        FinishCardRead(window, partnerCode, cardNo, showInfo);
        return true;
    }
};

class InsuranceTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp does not end this function by itself; the rest
        // must not run on a half-built fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const QString &v : InsuranceVendors()) {
            RegisterInsuranceVendor(v, {});
            ClearInsuranceModule(v);
        }
        InsuredPerson() = {};
        // The customer a card read falls back on when no member has the card's number.
        Settings().DefaultCustomer = QStringLiteral("KH0000");
    }
    void TearDown() override
    {
        for (const QString &v : InsuranceVendors()) {
            RegisterInsuranceVendor(v, {});
            ClearInsuranceModule(v);
        }
        CoreTest::TearDown();
    }
    static void registerFake(const QString &vendor)
    {
        RegisterInsuranceVendor(vendor, [](QObject *owner) { return new FakeModule(owner); });
    }
    static int modulesCreated()
    {
        // Counts vendors with a current module, not objects ever made: two creations for one
        // vendor still give 1.
        int n = 0;
        for (const QString &v : InsuranceVendors())
            n += InsuranceModuleOf(v) != nullptr;
        return n;
    }
};

TEST_P(InsuranceTest, ValuesWithoutAModuleCreateNothing)
{
    // Every vendor has a module here, so only the configured value decides.
    for (const QString &v : InsuranceVendors())
        registerFake(v);
    // Only 无 is refused as not configured. An unknown name passes the readiness check yet creates
    // nothing, and so does 银海 with a trailing space, because names are not trimmed before they are
    // compared.
    struct Case
    {
        const char *type;
        bool ready;
    } cases[] = {{"无", false}, {"东软二维码", true}, {"", true}, {"某某医保", true}, {"银海 ", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Settings().YbInterfaceType = QString::fromUtf8(c.type);
        CreateInsuranceModule();
        EXPECT_EQ(modulesCreated(), 0);

        ScriptedResponder responder;
        if (!c.ready)
            responder.expectMessage(QString::fromUtf8(kNotConfigured), Answer::Ok)
                .withCaption("提示：")
                .withIcon(ui::Icon::Warning);
        EXPECT_EQ(CheckInsuranceReady(), c.ready);
        // The preset text shows that a read without a module leaves both output arguments alone
        // instead of clearing them.
        QString partner = "unchanged", card = "unchanged";
        EXPECT_FALSE(ReadInsuranceCard(nullptr, partner, card, 2));
        EXPECT_EQ(partner, "unchanged");
        EXPECT_EQ(card, "unchanged");
    }
}

TEST_P(InsuranceTest, ConfiguredVendorWithoutRegisteredModuleReadsNothing)
{
    // The only factory belongs to another vendor, so creation must not fall back on whichever one
    // is registered.
    registerFake(QStringLiteral("银海"));
    Settings().YbInterfaceType = QStringLiteral("中软");
    CreateInsuranceModule();
    EXPECT_EQ(modulesCreated(), 0);
    QString partner, card;
    EXPECT_FALSE(ReadInsuranceCard(nullptr, partner, card, 2));
}

TEST_P(InsuranceTest, EachCreationReplacesTheVendorsModuleAndTheNewestReads)
{
    registerFake(QStringLiteral("银海"));
    Settings().YbInterfaceType = QStringLiteral("银海");
    CreateInsuranceModule();
    // A QPointer turns null when its object is deleted, which is how the check below notices
    // whether the replacement deleted the first module.
    QPointer<InsuranceModule> first = InsuranceModuleOf(QStringLiteral("银海"));
    ASSERT_TRUE(first);
    CreateInsuranceModule();
    auto *second = static_cast<FakeModule *>(InsuranceModuleOf(QStringLiteral("银海")));
    ASSERT_NE(second, first.data());
    // The earlier module stays with the application until the program ends.
    EXPECT_TRUE(first);
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
    EXPECT_EQ(modulesCreated(), 1);

    QString partner, card;
    EXPECT_TRUE(ReadInsuranceCard(nullptr, partner, card, 2));
    EXPECT_EQ(second->reads, 1);
    EXPECT_EQ(static_cast<FakeModule *>(first.data())->reads, 0);

    ClearInsuranceModule(QStringLiteral("银海"));
    EXPECT_FALSE(ReadInsuranceCard(nullptr, partner, card, 2));
}

TEST_P(InsuranceTest, FailingCreationLeavesTheVendorWithoutModule)
{
    registerFake(QStringLiteral("东软"));
    Settings().YbInterfaceType = QStringLiteral("东软");
    CreateInsuranceModule();
    ASSERT_TRUE(InsuranceModuleOf(QStringLiteral("东软")));
    // The vendor still has a working module when its factory starts to throw. The failed creation
    // must leave null, not the older module.
    RegisterInsuranceVendor(QStringLiteral("东软"),
                            [](QObject *) -> InsuranceModule * { throw std::runtime_error("no front end"); });
    EXPECT_NO_THROW(CreateInsuranceModule());
    EXPECT_EQ(InsuranceModuleOf(QStringLiteral("东软")), nullptr);
}

TEST_P(InsuranceTest, CardReadFindsTheMemberByInsuranceCardNumber)
{
    registerFake(QStringLiteral("万达"));
    Settings().YbInterfaceType = QStringLiteral("万达");
    CreateInsuranceModule();

    // Starts as "old" to show that a read without a matching member empties the card number,
    // unlike a read without a module.
    QString partner, card = "old";
    {
        ScriptedResponder responder;
        EXPECT_TRUE(ReadInsuranceCard(nullptr, partner, card, 2));
    }
    EXPECT_EQ(partner, "KH0000");
    EXPECT_EQ(card, "");

    // YB0011 begins with the number read, so a prefix match could give HY9; only an exact match
    // gives HY7.
    insert("HY_CARD", {{"CARD", "YB0011"}, {"KHBM", "HY9"}});
    insert("HY_CARD", {{"CARD", "YB001"}, {"KHBM", "HY7"}});
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("持卡人姓名：王芳\r账户余额12.5"), Answer::Ok)
            .withCaption("提示")
            .withIcon(ui::Icon::Warning);
        EXPECT_TRUE(ReadInsuranceCard(nullptr, partner, card, 1));
    }
    EXPECT_EQ(partner, "HY7");
    EXPECT_EQ(card, "YB001");
}

LUMORA_INSTANTIATE_ENGINES(InsuranceTest);

} // namespace
} // namespace lumora::core
