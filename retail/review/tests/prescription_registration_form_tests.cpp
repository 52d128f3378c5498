/*
 * Drives the registration window by its own buttons against a test database and checks what it
 * lists, asks and stores. A lambda stands in for the prescription picker: it notes the customer
 * code it is given and returns a preset number, which the command button then registers on the
 * current sale. The period has to be set before tbHZClick fills the list. Prompts are answered by
 * a ScriptedResponder that must exist before the click that raises them.
 */
#include "retail/review/prescription_registration_form.h"

#include "core/lists/period_panel.h"
#include "platform/ui/data_grid.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QPushButton>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Two audited sales of 2026-12-21 with prescription drug R1; prescription CF1 passed.
class RegistrationFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // tested again before the inserts below.
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The setting lives outside the fixture and one test turns it on, so it is put back before
        // each test.
        core::Settings().StrictGspFlow = false;
        insert(QStringLiteral("BM_YP"), {{"BM", "R1"}, {"MC", "头孢克肟片"}, {"YPLX", "单轨制处方药"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("CFD_ZB"), {{"ID", "CF1"}, {"SH", "T"}, {"SFZT", "4"}, {"YY", "F"}});
        for (const char *id : {"S1", "S2"}) {
            insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 0))},
                                              {"SH", "T"}, {"BMBM", "01"}, {"DWBM", "C01"}, {"ZJE", 12}});
            for (int xh : {1, 2})
                insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", xh}, {"YPBM", xh == 1 ? "R1" : "Y1"},
                                                  {"YPMC", xh == 1 ? "头孢克肟片" : "阿莫西林胶囊"}, {"SL", 1},
                                                  {"JLDW", "盒"}, {"SCPH", "B1"}, {"DJ", 6}, {"JE", 6}});
        }
    }

    std::unique_ptr<TFormXS_CF_BDCF> window(const QString &chosen, QStringList *customers)
    {
        auto w = std::make_unique<TFormXS_CF_BDCF>(nullptr, [chosen, customers](QWidget *, const QString &customer) {
            *customers << customer;
            return chosen;
        });
        w->Period()->setPeriod(QDate(2026, 12, 21), QDate(2026, 12, 21));
        return w;
    }
};

TEST_P(RegistrationFormTest, ASaleShownWithItsLinesIsRegisteredAndLeavesTheUnregisteredList)
{
    QStringList customers;
    std::unique_ptr<TFormXS_CF_BDCF> w = window(QStringLiteral("CF1"), &customers);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("处方登记"));
    EXPECT_TRUE(w->CheckBox_WDJ->isChecked());
    w->tbHZClick();
    ASSERT_EQ(w->Rows().RecordCount(), 2);
    EXPECT_EQ(w->Lines().RecordCount(), 2);
    EXPECT_EQ(w->btnCmd->text(), QStringLiteral("登记处方[D]"));
    // Moving the sale cursor must bring the lines along, and the command below then acts on S2
    // rather than on the first sale.
    w->Rows().SetRecNo(2);
    EXPECT_EQ(w->Lines().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("S2"));

    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("操作成功！"), ui::Answer::Ok);
        w->btnCmd->click();
    }
    EXPECT_EQ(customers, QStringList{"C01"});
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID='S2'")), QStringLiteral("CF1"));
    // The lines carry no YXQZ, so nothing follows the batch and its trailing blank stays: "B1 ;".
    EXPECT_EQ(text(QStringLiteral("select NR from XSD_ZB where ID='S2'")),
              QStringLiteral("头孢克肟片 1盒 B1 ;阿莫西林胶囊 1盒 B1 "));
    // The list was refreshed by the registration itself, without another tbHZClick.
    ASSERT_EQ(w->Rows().RecordCount(), 1);
    EXPECT_EQ(w->Rows().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("S1"));

    // Registered sales listed too: the registered one offers a new choice.
    w->CheckBox_WDJ->setChecked(false);
    w->tbHZClick();
    ASSERT_TRUE(w->Rows().Locate(QStringLiteral("ID"), {QStringLiteral("S2")}));
    EXPECT_EQ(w->btnCmd->text(), QStringLiteral("重选处方[C]"));
}

TEST_P(RegistrationFormTest, AFailureIsShownWithItsReasonAndACancelSaysNothing)
{
    core::Settings().StrictGspFlow = true;
    main().execute(QStringLiteral("update CFD_ZB set YY='T'"));
    QStringList customers;
    std::unique_ptr<TFormXS_CF_BDCF> w = window(QStringLiteral("CF1"), &customers);
    w->tbHZClick();
    {
        ScriptedResponder responder;
        // The reason follows the fixed text, hence the partial match.
        responder.expectMessage(QStringLiteral("操作失败！"), ui::Answer::Ok, MatchMode::Contains);
        w->btnCmd->click();
        ASSERT_EQ(responder.prompts().size(), 1);
    }
    // An empty number from the picker means cancelled.
    std::unique_ptr<TFormXS_CF_BDCF> cancelled = window(QString(), &customers);
    cancelled->tbHZClick();
    {
        ScriptedResponder responder;
        cancelled->btnCmd->click();
        EXPECT_TRUE(responder.prompts().isEmpty());
    }
    // Both windows reached the picker, so the failure came after a choice was made.
    EXPECT_EQ(customers.size(), 2);
    // Null and empty links both count as unregistered.
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_ZB where ID_CFD is not null and ID_CFD<>''")), 0);
    core::Settings().StrictGspFlow = false;
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(RegistrationFormTest);
