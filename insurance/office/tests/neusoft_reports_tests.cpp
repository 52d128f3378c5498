/*
 * Tests the settlement list and the reconciliation window against a fake control that plays the
 * insurance centre. Tests put sales and returns into YB_JSXX, script the centre's replies by trade
 * code ("15" downloads a day's items, "99" reverses a settlement) and call the windows' click
 * handlers. They then check three sides: the rows shown, the requests the fake recorded and the
 * Status stored locally. The insurance module has to be created for the chosen vendor before a
 * handler is called.
 */
#include "insurance/office/neusoft_reports.h"

#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "insurance/neusoft/neusoft.h"
#include "insurance/neusoft/tests/fake_neusoft_control.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "insurance/front_end.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::insurance {
namespace {

using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;
using ::lumora::insurance::testing::FakeNeuSoft;

// The vendor names serve as values of the interface setting, and 万达 also as the name its factory
// is registered under, so the spelling must be the same in both places.
const QString kNeuSoft = QStringLiteral("东软");
const QString kWonders = QStringLiteral("万达");

class NeuSoftReportsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        ::lumora::insurance::testing::UseFakeNeuSoft();
        // Points the 万达 library setting at the fake as well. It is written before a module for
        // that vendor is created, under the key that the factory below passes on.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("TestWondersLibrary"),
                                              QStringLiteral(LUMORA_FAKE_NEUSOFT));
        // 万达 on the same contract, as its own module registers it.
        core::RegisterInsuranceVendor(kWonders, [](QObject *owner) {
            return new NeuSoftModule(kWonders, QStringLiteral("TestWondersLibrary"), QStringLiteral("none.dll"), owner);
        });
        useVendor(kNeuSoft);
    }
    void TearDown() override
    {
        // The settings do not belong to the fixture, so the vendor is taken back here; otherwise a
        // later test could start with an interface it never chose.
        core::Settings().YbInterfaceType = QStringLiteral("无");
        CoreTest::TearDown();
    }
    // CreateInsuranceModule takes no vendor, so the setting has to be changed first. A test may
    // call this again to replace the vendor chosen in SetUp.
    void useVendor(const QString &vendor)
    {
        core::Settings().YbInterfaceType = vendor;
        core::CreateInsuranceModule();
    }

    // A settlement row; `type` "XSD" a sale, "XTD" a return.
    void settlement(const char *type, const char *id, const QVariant &visit, const char *status, QVariantMap more = {})
    {
        more.insert(QStringLiteral("DJLX"), QString::fromLatin1(type));
        more.insert(QStringLiteral("DJID"), QString::fromLatin1(id));
        more.insert(QStringLiteral("VisitNumber"), visit);
        more.insert(QStringLiteral("Status"), QString::fromLatin1(status));
        // The default lies on the day the windows start with, so a row is in the period unless the
        // test gives another date.
        if (!more.contains(QStringLiteral("SettlementDate")))
            more.insert(QStringLiteral("SettlementDate"), QDateTime(QDate(2026, 12, 21), QTime(9, 30)));
        insert(QStringLiteral("YB_JSXX"), more);
    }
    // Asks for the sale with this number, never a return. A missing row gives an empty string,
    // which equals none of the expected states.
    QString status(const char *id)
    {
        return main().scalar(QStringLiteral("select Status from YB_JSXX where DJLX='XSD' and DJID=?"), {QString::fromLatin1(id)})
            .toString();
    }
    static bool choose(QComboBox *box, const QString &item)
    {
        // An unknown item gives index -1, which clears the selection, so the comparison below
        // returns false instead of leaving the previous choice in use.
        box->setCurrentIndex(box->findText(item));
        return box->currentText() == item;
    }

    FakeNeuSoft fake;
};

// Of seven sales three remain. X3 is hidden by the settled return of its visit V3, X5 has Status
// "2", and X6 and X7 lie a day outside the period. X4 stays because its return has Status "0".
TEST_P(NeuSoftReportsTest, TheDetailListsSettledSalesWithoutSettledReturnAndItsFilters)
{
    const QDateTime day(QDate(2026, 12, 21), QTime(8, 0));
    settlement("XSD", "X1", "V1", "1",
               {{"PersonNumber", "K1"}, {"PersonName", "张三"}, {"InsuranceType", "1"}, {"HJ", 100}, {"TCZF", 60},
                {"GRZF", 30}, {"GWYBZ", 4}, {"DETC", 3}, {"JGDZ", 2}, {"ZFZF", 1}, {"SettlementNumber", "S1"}});
    settlement("XSD", "X2", "V2", "1", {{"PersonNumber", "K2"}, {"InsuranceType", "2"}, {"HJ", 50}, {"TCZF", 20}});
    settlement("XSD", "X3", "V3", "1", {{"PersonNumber", "K1"}, {"InsuranceType", "1"}, {"HJ", 8}});
    settlement("XTD", "T3", "V3", "1"); // returned at the counter
    // In SQL a null inside a NOT IN list makes the comparison unknown and would empty the whole
    // result, so a return without visit is a case of its own.
    settlement("XTD", "T0", QVariant(), "1"); // a return without visit hides nothing
    settlement("XSD", "X4", "V4", "1", {{"InsuranceType", "1"}, {"HJ", 7}});
    settlement("XTD", "T4", "V4", "0"); // a return not settled hides nothing
    settlement("XSD", "X5", "V5", "2", {{"HJ", 9}}); // reversed
    settlement("XSD", "X6", "V6", "1", {{"HJ", 9}, {"SettlementDate", day.addDays(1)}});
    settlement("XSD", "X7", "V7", "1", {{"HJ", 9}, {"SettlementDate", day.addDays(-1)}});

    TFormYB_NeuSoft_Detail w;
    w.tbHZClick();
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        VisitNumber | PersonNumber | PersonName | InsuranceType | HJ  | TCZF | GRZF | ZFZF | SettlementNumber | DJID
        V1          | K1           | 张三       | 1             | 100 | 60   | 30   | 1    | S1               | X1
        V2          | K2           |            | 2             | 50  | 20   |      |      |                  | X2
        V4          |              |            | 1             | 7   |      |      |      |                  | X4
    )")));
    ui::DataGrid &grid = *w.Grid();
    // Returns "?" for a column that does not exist, so that a missing column cannot pass for one
    // with an empty footer, as expected of PersonName.
    auto footer = [&](const char *column) {
        for (int i = 0; i < grid.columnCount(); ++i)
            if (grid.column(i).fieldName() == QLatin1String(column))
                return grid.footerText(i);
        return QStringLiteral("?");
    };
    EXPECT_EQ(footer("VisitNumber"), QStringLiteral("合计(记录:3)"));
    // The sum of the three listed sales, 100 + 50 + 7; the hidden ones must not count.
    EXPECT_EQ(footer("HJ"), QStringLiteral("157.00"));
    EXPECT_EQ(footer("GWYBZ"), QStringLiteral("4.00"));
    EXPECT_EQ(footer("PersonName"), QString());
    EXPECT_EQ(grid.columnByField(QStringLiteral("InsuranceType"))->caption(), QStringLiteral("参保类别"));

    struct Case
    {
        const char *card, *kind;
        QStringList visits;
    };
    const Case cases[] = {
        {"K1", "0.全部", {"V1"}},
        {" K2 ", "0.全部", {"V2"}},
        {"", "1.职工医保", {"V1", "V4"}},
        {"K1", "2.居民医保", {}},
        {"", "3.离休干部", {}},
    };
    // The digit before the dot is what is compared with InsuranceType: "1.职工医保" gives V1 and V4.
    // The card is trimmed, so " K2 " finds V2. K1 gives V1 alone, since the returned V3 stays
    // hidden under a filter too.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.card) + c.kind);
        w.Edit_Card->setText(QString::fromUtf8(c.card));
        ASSERT_TRUE(choose(w.ComboBox_Kind, QString::fromUtf8(c.kind)));
        w.tbHZClick();
        QStringList visits;
        for (w.Rows().First(); !w.Rows().Eof(); w.Rows().Next())
            visits << w.Rows().FieldByName(QStringLiteral("VisitNumber")).AsString();
        EXPECT_EQ(visits, c.visits);
    }
}

TEST_P(NeuSoftReportsTest, CancellingReversesAtTheCentreAndMarksTheSaleReversed)
{
    settlement("XSD", "X1", "V1", "1", {{"SettlementNumber", "S1"}, {"HJ", 10}});
    settlement("XSD", "X2", "V2", "1", {{"SettlementNumber", "S2"}, {"HJ", 20}});
    TFormYB_NeuSoft_Detail w;
    // The query leaves the first row current, which is why the clicks below act on X1 without
    // locating it.
    w.tbHZClick();
    ASSERT_EQ(w.Rows().RecordCount(), 2);
    const QString question = QStringLiteral("您确信要取消交易吗?");
    {
        ScriptedResponder responder;
        // No: nothing sent. A refusal: its reason, the row stays settled.
        responder.expectMessage(question, Answer::No).withCaption(QStringLiteral("提示：")).withButtons(ui::Buttons::YesNo);
        w.tbCancelClick();
        // The question must have No as its default, so that a hasty Enter does not reverse a
        // settlement.
        EXPECT_EQ(responder.prompts().value(0).defaultButton, Answer::No);
        // Scripts one reply. The second click uses it up, and the third gets the fake's unscripted
        // answer, which counts as success.
        fake.script("99", "ok", QStringLiteral("0|已对账"));
        responder.expectMessage(question, Answer::Yes);
        responder.expectMessage(QStringLiteral("冲正交易失败，原因：已对账"), Answer::Ok).withCaption(QStringLiteral("提示："));
        w.tbCancelClick();
        EXPECT_EQ(status("X1"), QStringLiteral("1"));
        responder.expectMessage(question, Answer::Yes);
        w.tbCancelClick();
    }
    // Three clicks but two requests: the answer No must not reach the centre. The field after the
    // third bar is empty, as 东软 gets no visit number.
    EXPECT_EQ(fake.of("99"), (QStringList{"99|S1|1||0|1", "99|S1|1||0|1"}));
    EXPECT_EQ(status("X1"), QStringLiteral("2"));
    EXPECT_EQ(status("X2"), QStringLiteral("1"));
    EXPECT_EQ(w.Rows().RecordCount(), 2) << "not refreshed";
    // X1 was still listed with its old data until now; the new query drops it because its Status
    // is "2".
    w.tbHZClick();
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral("DJID\nX2")));
}

TEST_P(NeuSoftReportsTest, TheReconciliationGoesBatchByBatchAndCompletesItemsFromLocalSales)
{
    // The sale is already reversed, with Status "2", and must still be matched: the completion
    // goes by serial, not by state.
    settlement("XSD", "X1", "LV1", "2",
               {{"SettlementNumber", "S1"}, {"PersonNumber", "K1"}, {"PersonName", "张三"}, {"PersonSex", "男"},
                {"PersonAge", "40"}, {"HJ", 12.5}});
    settlement("XTD", "T2", "LV2", "1", {{"SettlementNumber", "S2"}, {"HJ", 20}}); // a return's serial is no sale's
    settlement("XSD", "X3", "LV3", "1", {{"SettlementNumber", "S3"}, {"HJ", 30}});
    // In these replies the second field is the number of items and the third tells whether the day
    // is finished, 0 for more and 1 for the last batch. Items are separated by "$" and hold
    // serial, amount and the centre's visit. The final reply starts with 0, a refusal with its
    // reason.
    fake.script("15", "ok", QStringLiteral("1|2|0|S1|10|CV1$S2|20|CV2"));
    fake.script("15", "ok", QStringLiteral("1|1|0|S3|30|CV3"));
    fake.script("15", "ok", QStringLiteral("1|1|1|S4|40|CV4"));
    fake.script("15", "ok", QStringLiteral("0|中心忙"));

    TFormYB_NeuSoft_Check w;
    EXPECT_EQ(w.SearchButton()->text(), QStringLiteral("开始查询[&H]"));
    EXPECT_EQ(w.ComboBox_Check->currentText(), QStringLiteral("1.职工对账"));
    EXPECT_EQ(w.ComboBox_Download->currentText(), QStringLiteral("2.全量下载"));
    ASSERT_TRUE(choose(w.ComboBox_Check, QStringLiteral("6.异地职工对账")));
    w.tbHZClick();
    // The two amounts stand side by side and may differ, here 10 from the centre and 12.5 from the
    // sale. VisitNumber is the local LV1, not the centre's CV1. S2 keeps its local columns empty,
    // since that serial belongs to a return.
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        SettlementNumber | YBFYHJ | BDFYHJ | VisitNumber | PersonNumber | PersonName | PersonSex | PersonAge | DJID
        S1               | 10     | 12.5   | LV1         | K1           | 张三       | 男        | 40        | X1
        S2               | 20     |        |             |              |            |           |           |
    )")));
    // The last serial of the batch is where the next request continues.
    EXPECT_EQ(w.Edit_LastSerial->text(), QStringLiteral("S2"));
    EXPECT_EQ(w.SearchButton()->text(), QStringLiteral("继续查询[&H]"));

    w.tbHZClick();
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral("SettlementNumber|BDFYHJ|DJID\nS3|30|X3")));
    EXPECT_EQ(w.Edit_LastSerial->text(), QStringLiteral("S3"));
    EXPECT_EQ(w.SearchButton()->text(), QStringLiteral("继续查询[&H]"));

    w.tbHZClick();
    // S4 has no local sale, yet the item stays in the list with the centre's amount, so the gap
    // can be seen.
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral("SettlementNumber|YBFYHJ|BDFYHJ|DJID\nS4|40||")));
    // The finished batch clears the serial, so the next click starts the day again instead of
    // asking for what follows S4.
    EXPECT_EQ(w.Edit_LastSerial->text(), QString());
    EXPECT_EQ(w.SearchButton()->text(), QStringLiteral("开始查询[&H]"));
    // The last field shows the chain: empty at first, then S2, then S3. The 6 and the 2 are the
    // leading digits of the two chosen items.
    EXPECT_EQ(fake.of("15"), (QStringList{"15|6|2|2026-12-21||", "15|6|2|2026-12-21||S2", "15|6|2|2026-12-21||S3"}));

    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("下载对账明细失败，原因：中心忙"), Answer::Ok);
        w.tbHZClick();
    }
    EXPECT_EQ(w.Rows().RecordCount(), 0) << "a refused download leaves the grid empty";
}

// Also covers cancelling from the reconciliation window. The download has to come first, because
// the row to cancel and its sale X1 come from the matched item.
TEST_P(NeuSoftReportsTest, WondersSendsTheVisitAsSecondValue)
{
    useVendor(kWonders);
    settlement("XSD", "X1", "LV1", "1", {{"SettlementNumber", "S1"}, {"HJ", 10}});
    fake.script("15", "ok", QStringLiteral("1|1|1|S1|10|CV1"));
    TFormYB_NeuSoft_Check w;
    w.tbHZClick();
    ASSERT_EQ(w.Rows().RecordCount(), 1);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要取消交易吗?"), Answer::Yes);
        w.tbCancelClick();
    }
    // The visit sent is LV1 of the local sale, not CV1 from the centre's reply.
    EXPECT_EQ(fake.of("99"), QStringList{"99|S1|1|LV1|0|1"});
    EXPECT_EQ(status("X1"), QStringLiteral("2"));
}

TEST_P(NeuSoftReportsTest, WithoutInterfaceNeitherWindowQueriesNorDownloads)
{
    useVendor(QStringLiteral("无"));
    // A settled sale is present, so a query that ran in spite of the missing interface would have
    // a row to find.
    settlement("XSD", "X1", "V1", "1", {{"SettlementNumber", "S1"}});
    TFormYB_NeuSoft_Detail detail;
    TFormYB_NeuSoft_Check check;
    {
        ScriptedResponder responder;
        const QString ready = QStringLiteral("请在[系统维护-账套选项-医保]中设置[接口类型]！");
        responder.expectMessage(ready, Answer::Ok);
        responder.expectMessage(ready, Answer::Ok);
        detail.tbHZClick();
        check.tbHZClick();
    }
    // The datasets must never have been opened; an opened but empty list would not be enough.
    EXPECT_FALSE(detail.Rows().Active());
    EXPECT_FALSE(check.Rows().Active());
    EXPECT_TRUE(fake.of("15").isEmpty());
}

LUMORA_INSTANTIATE_ENGINES(NeuSoftReportsTest);

} // namespace
} // namespace lumora::insurance
