/*
 * Exercises the window that lists a day's prescriptions and hands a passed one back to its caller.
 * The fixture seeds three prescriptions in different states, and the tests move the list's cursor
 * and check which buttons, texts and colours follow. Editing goes through a replaceable opener
 * function, and fetching goes to a loopback HTTP server with a canned reply. Opener and settings
 * are process-wide, so the fixture puts both back after each test.
 */
#include "retail/prescriptions/prescription_picker_form.h"

#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Sends the key straight to the widget and returns once it is handled, so the target does not need
// the focus.
void press(QWidget *target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

class PickerFormTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Copied before a test changes anything, for TearDown to restore.
        m_settings = core::Settings();
        loginAsAdmin();
        core::Session().OperatorDept = QStringLiteral("01");
        // Replaces whatever row 01 the base data may hold, so that the insert cannot clash and the
        // name is known.
        main().execute(QStringLiteral("delete from BM_BM where BM='01'"));
        insert(QStringLiteral("BM_BM"), {{"BM", "01"}, {"MC", u("总部")}, {"FL", "*"}, {"QY_FLAG", "T"}});
        const QDateTime day(QDate(2026, 12, 21), QTime(9, 0));
        const char *const rows[][3] = {{"C1", "1", "F"}, {"C2", "5", "F"}, {"C3", "4", "F"}};
        int minute = 0;
        // The rows are one minute apart, 9:01 to 9:03, which gives them a fixed order. Their
        // states are 1, 5 and 4, and only 4 counts as passed.
        for (const auto &r : rows)
            insert(QStringLiteral("CFD_ZB"), {{"ID", r[0]}, {"RQ", day.addSecs(60 * ++minute)}, {"BMBM", "01"},
                                              {"SFZT", r[1]}, {"YY", r[2]}, {"XM", u("李四")}, {"BL", 5},
                                              {"ZDR", u("管理员")}});
    }
    void TearDown() override
    {
        SetPrescriptionWindowOpener({});
        // After a skip the copy may never have been taken, and restoring it would overwrite the
        // settings with defaults.
        if (!IsSkipped())
            core::Settings() = m_settings;
        CoreTest::TearDown();
    }
    // Record numbers start at 1. The walk leaves the cursor on the last row, which later checks in
    // the tests rely on.
    QStringList ids(db::Dataset &list)
    {
        QStringList out;
        for (int row = 1; row <= list.RecordCount(); ++row) {
            list.SetRecNo(row);
            out << list.FieldByName(QStringLiteral("ID")).AsString();
        }
        return out;
    }

    core::SettingsVars m_settings;
};

TEST_P(PickerFormTest, ThePickerListsTheDayFollowsTheRowAndHandsBackAPassedOne)
{
    TFormXS_CF_Choice form(nullptr, QString(), QStringLiteral("M01"));
    // Shown first, because isVisible() is false for every child of a window that is not.
    form.show();
    EXPECT_FALSE(form.btLoad->isVisible()) << "no service account";
    EXPECT_EQ(form.DBLookupComboboxEh_BM->currentData().toString(), QStringLiteral("01"));
    EXPECT_EQ(ids(form.SQL_CFD), (QStringList{"C1", "C2", "C3"}));
    // Reads C3, where ids() left the cursor; its state 4 is named 审方通过.
    EXPECT_EQ(form.SQL_CFD.FieldByName(QStringLiteral("ZTMC")).AsString(), u("审方通过"));
    // Grid rows count from 0, so row 1 is C2 with state 5. Row 0 has no colour of its own, hence
    // the invalid QColor.
    EXPECT_EQ(form.DBGridEh1->rowTextColor(1), QColor(Qt::red));
    EXPECT_FALSE(form.DBGridEh1->rowTextColor(0).isValid());
    EXPECT_TRUE(form.DBGridEh1->columnByField(QStringLiteral("NL"))->isVisible());

    form.SQL_CFD.Locate(QStringLiteral("ID"), {QStringLiteral("C2")});
    // C2 has not passed, so it can be edited and deleted but not chosen. For C3, which has passed,
    // all three are reversed.
    EXPECT_FALSE(form.btChoice->isEnabled());
    EXPECT_TRUE(form.btDelete->isEnabled());
    EXPECT_EQ(form.btModify->text(), u("编辑[&M]"));
    form.SQL_CFD.Locate(QStringLiteral("ID"), {QStringLiteral("C3")});
    EXPECT_TRUE(form.btChoice->isEnabled());
    EXPECT_FALSE(form.btDelete->isEnabled());
    EXPECT_EQ(form.btModify->text(), u("调阅[&L]"));

    // F1 goes to the filter, whose Up key moves the list.
    QApplication::setActiveWindow(&form);
    press(&form, Qt::Key_F1);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit_Filter);
    press(form.Edit_Filter, Qt::Key_Up);
    // The cursor moves up one row, from C3 to C2, while the focus stays in the filter.
    EXPECT_EQ(form.SQL_CFD.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("C2"));
    // Lower case on purpose: the filter finds C1 regardless of case.
    form.Edit_Filter->setText(QStringLiteral("c1"));
    EXPECT_EQ(ids(form.SQL_CFD), QStringList{"C1"});
    form.btRetrieveClick();
    EXPECT_TRUE(form.Edit_Filter->text().isEmpty());
    EXPECT_EQ(ids(form.SQL_CFD), (QStringList{"C1", "C2", "C3"}));

    // The cursor is on C3 again after ids(), so the passed row is handed back, with its BL of 5 as
    // the markup.
    form.btChoiceClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Chosen().number, QStringLiteral("C3"));
    EXPECT_DOUBLE_EQ(form.Chosen().markup, 5);
}

TEST_P(PickerFormTest, NewAndEditGoThroughTheWindowAndAFetchShowsTheNewRow)
{
    {
        TFormXS_CF_Choice form(nullptr, QStringLiteral("Q"), QStringLiteral("M01"));
        ScriptedResponder responder;
        // With no opener set, the button explains that the feature is unavailable instead of doing
        // nothing.
        responder.expectMessage(core::UnavailableFeatureText(u("新增[&N]")), Answer::Ok);
        form.btAddClick();
    }
    QStringList opened;
    // Records its arguments and alters C1 in the table, so the test can see that the list is read
    // again afterwards.
    SetPrescriptionWindowOpener([&](QWidget *, const QString &number, const QString &partner, const QString &query) {
        opened << number + QLatin1Char('|') + partner + QLatin1Char('|') + query;
        main().execute(QStringLiteral("update CFD_ZB set XM='X' where ID='C1'"));
    });
    LoopbackHttpServer server;
    // Account and address are set before the window is built, as they decide whether the fetch
    // button is offered.
    core::Settings().ServiceAppId = QStringLiteral("C01");
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("ToviqueUrl"), server.url(QString()));
    server.answerer = [](const HttpReceived &) -> std::optional<QByteArray> {
        return LoopbackHttpServer::answer(
            "200 OK", R"({"retcode":1,"retitem":{"custName":"王五","startTime":"2026-12-21 10:00:00","drugList":[]}})", {},
            "application/json; charset=utf-8");
    };

    TFormXS_CF_Choice form(nullptr, QStringLiteral("Q"), QStringLiteral("M01"));
    // The window is not shown here, so isHidden() is asked: it tells whether the button itself was
    // hidden.
    EXPECT_FALSE(form.btLoad->isHidden());
    form.SQL_CFD.Locate(QStringLiteral("ID"), {QStringLiteral("C1")});
    form.btModifyClick();
    EXPECT_EQ(opened, QStringList{QStringLiteral("C1|M01|Q")});
    EXPECT_EQ(form.SQL_CFD.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("C1"));
    EXPECT_EQ(form.SQL_CFD.FieldByName(QStringLiteral("XM")).AsString(), QStringLiteral("X"));

    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        // The blanks around the 9 must be trimmed, or they would end up in the new row's number.
        static_cast<core::TFormInputQuery &>(d).Edit()->setText(QStringLiteral(" 9 "));
        return int(QDialog::Accepted);
    });
    responder.expectMessage(u("提取成功！"), Answer::Ok);
    form.btLoadClick();
    EXPECT_EQ(ids(form.SQL_CFD), (QStringList{"C1", "C2", "C3", "tovique9"}));
}

TEST_P(PickerFormTest, AVeterinaryListNamesTheOwnerAndHidesThePatient)
{
    // Set before the window is built, since the columns are arranged then; TearDown resets it.
    core::Settings().VeterinaryMode = true;
    TFormXS_CF_Choice form(nullptr, QString(), QString());
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("XM"))->title(), u("畜主姓名"));
    for (const char *f : {"XB", "NL", "DZ"})
        EXPECT_FALSE(form.DBGridEh1->columnByField(QLatin1String(f))->isVisible()) << f;
}

LUMORA_INSTANTIATE_ENGINES(PickerFormTest);

} // namespace
