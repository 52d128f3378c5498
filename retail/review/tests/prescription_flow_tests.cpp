/*
 * Drives prescriptions through the real windows against a test database, once for each configured
 * engine. One test follows a prescription from its record through the remote queue to a posted
 * counter sale, the other links one to a wholesale slip. Steps depend on the ones before, so
 * ASSERT stops a test where going on would be pointless. Dialog answers are scripted before the
 * call that opens the dialog, because that call does not return until the dialog has closed.
 */
#include "retail/counter/counter_form.h"
#include "retail/prescriptions/prescription_form.h"
#include "retail/prescriptions/prescription_picker_form.h"
#include "retail/review/prescription_review_form.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "sales/lines/prescriptions.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/slip_form.h"
#include "retail/counter/tests/counter_form_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

// A prescription from its record to the sale that uses it, through the windows: recorded and
// submitted at the counter, taken and passed in the remote queue, linked by the counter sale's
// "处方[&I]" and posted. The admin reviews as a pharmacist of the department.
class PrescriptionFlowTest : public lumora::retail::testing::CounterFormTest
{
protected:
    // The base fixture can skip or fail, and a fatal failure there ends just its own SetUp, so
    // both are tested before the database is touched.
    void SetUp() override
    {
        CounterFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().PrescriptionRequired = true;
        core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("SFLX"), QStringLiteral("0"));
        core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("JGSJ"), QString());
        // The queue constructor reads the operator's title and posts once, so this row has to
        // exist before a queue is created. Both values are later used to judge whether the
        // operator may review.
        insert(QStringLiteral("BM_YG"), {{"BM", "0000"}, {"MC", "管理员"}, {"BMBM", "01"},
                                         {"GW", "销售岗,处方审核岗"}, {"ZC", "药师"}, {"QY_FLAG", "T"}});
        // Makes Y1 a prescription drug at a retail price of 20, the base of the price checked in
        // the wholesale test.
        main().execute(QStringLiteral("update BM_YP set YPLX='处方药',LSJ=20 where BM='Y1'"));
        RegisterPrescriptionWindow();
        RegisterPrescriptionLinks();
    }

    // The registered windows and the setting are global to the process and would otherwise carry
    // over into later tests.
    void TearDown() override
    {
        sales::SetPrescriptionWindows({});
        core::Settings().PrescriptionRequired = false;
        CounterFormTest::TearDown();
    }

    // Imitates a user's entry. setText clears the modified flag and does not emit editingFinished,
    // so the flag is set after the text and the signal sent by hand.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        edit->setModified(true);
        emit edit->editingFinished();
    }

    // Reads the database rather than a window's dataset, so it proves that a step was stored.
    // Table and column names cannot be bound as parameters and are put into the text; the id is
    // bound.
    QString storedIn(const char *table, const char *column, const QString &id)
    {
        return text(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(column), QLatin1String(table)), {id});
    }
};

// The stored state marks the progress: "2" after submitting, "3" after acceptance, "4" after the
// review. At the end YY is "T", which marks the prescription as used.
TEST_P(PrescriptionFlowTest, RecordedSubmittedPassedLinkedAndPostedMarksThePrescriptionUsed)
{
    // Recorded and submitted.
    std::unique_ptr<TFormXS_CF_Add> record(TFormXS_CF_Add::CreateForPrescription(nullptr, nullptr, {}, {}, 0));
    // Read while the window exists; it identifies the prescription in the later steps, after the
    // record has been destroyed.
    const QString number = record->Edit_ID->text();
    typeInto(record->DBEdit_XM, u("张三"));
    typeInto(record->DBEdit_DH, QStringLiteral("139"));
    for (auto [box, value] : {std::pair{record->DBComboBox_CFLY, u("门诊")}, {record->DBComboBox_CFLX, u("西药")},
                              {record->DBComboBox_CFYS, u("李医生")}, {record->DBComboBox_TPRY, u("赵调配")}}) {
        // Sets the box's text first and then repeats it through the line edit, so that
        // editingFinished is sent as well.
        box->setEditText(value);
        typeInto(box->lineEdit(), value);
    }
    record->DBMemo_ZDJG->setPlainText(u("咽炎"));
    db::Dataset &l = record->Record().lines();
    l.Edit();
    l.FieldByName(QStringLiteral("YPBM")).SetValue(QStringLiteral("Y1"));
    l.FieldByName(QStringLiteral("YPMC")).SetValue(u("阿莫西林胶囊"));
    // The quantity 2 entered here is expected again as SL on the counter sale.
    l.FieldByName(QStringLiteral("ZL")).SetValue(2);
    l.Post();
    {
        ScriptedResponder responder;
        responder.expectMessage(u("您确信要提交该处方吗?"), ui::Answer::Yes);
        responder.expectMessage(u("提交成功！"), ui::Answer::Ok);
        record->btSubmitClick();
    }
    record.reset();
    ASSERT_EQ(storedIn("CFD_ZB", "SFZT", number), QStringLiteral("2"));

    // Taken and passed in the queue; its review opens the record window in review mode.
    TFormXS_CF_Manager queue;
    // The queue queries in its constructor, so it had to be created after the submission for this
    // row to be in the list.
    ASSERT_TRUE(queue.SQL_List.Locate(QStringLiteral("ID"), {number}));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("【接收处方】成功！"), ui::Answer::Ok);
        queue.tbAcceptClick();
    }
    ASSERT_EQ(storedIn("CFD_ZB", "SFZT", number), QStringLiteral("3"));
    {
        ScriptedResponder responder;
        // The two dialogs are nested: btSubmitClick in the record window opens TFormXS_CF_Audit0,
        // so the second answer is used while this one is still running.
        responder.expectDialog(QStringLiteral("TFormXS_CF_Add"), [](QDialog &d) {
            static_cast<TFormXS_CF_Add &>(d).btSubmitClick();
            return d.result();
        });
        responder.expectDialog(QStringLiteral("TFormXS_CF_Audit0"), [](QDialog &d) {
            auto &opinion = static_cast<TFormXS_CF_Audit0 &>(d);
            opinion.RadioButton_TG->setChecked(true);
            opinion.btSureClick();
            return opinion.result();
        });
        queue.tbReviewClick();
    }
    // Joins two columns so that one assertion covers both: state "4" and the SH flag "T".
    ASSERT_EQ(storedIn("CFD_ZB", "SFZT", number) + storedIn("CFD_ZB", "SH", number), QStringLiteral("4T"));

    // Linked on the counter through the picker, and posted.
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString slip = form.Edit_ID->text();
    responder.expectDialog(QStringLiteral("TFormXS_CF_Choice"), [&number](QDialog &d) {
        auto &picker = static_cast<TFormXS_CF_Choice &>(d);
        EXPECT_TRUE(picker.SQL_CFD.Locate(QStringLiteral("ID"), {number}));
        picker.btChoiceClick();
        return d.result();
    });
    form.tbCF->click();
    db::Dataset &lines = form.Slip().lines();
    ASSERT_TRUE(lines.Locate(QStringLiteral("YPBM"), {QStringLiteral("Y1")}));
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("SL")).AsFloat(), 2);
    EXPECT_EQ(form.Slip().header().FieldByName(QStringLiteral("ID_CFD")).AsString(), number);
    EXPECT_EQ(form.Slip().header().FieldByName(QStringLiteral("DWMC")).AsString(), u("张三"));
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), payCash(form, 50));
    // A widget gets the keyboard focus in an active window, so the window is activated first and
    // the pending events are processed before the key is sent.
    form.activateWindow();
    form.Edit_Codebar->setFocus();
    QApplication::processEvents();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(form.Edit_Codebar, &end);
    // The End key leads through the payment dialog to posting. The checks then cover both sides:
    // the slip is audited and names the prescription, and the prescription is marked as used.
    EXPECT_EQ(storedIn("XSD_ZB", "SH", slip), QStringLiteral("T"));
    EXPECT_EQ(storedIn("XSD_ZB", "ID_CFD", slip), number);
    EXPECT_EQ(storedIn("CFD_ZB", "YY", number), QStringLiteral("T"));
    form.reject();
}

// The wholesale slip's button: an open slip links the chosen prescription, an audited one shows it.
TEST_P(PrescriptionFlowTest, TheSalesSlipLinksThroughThePickerAndShowsItOnceAudited)
{
    // Inserted directly as passed and unused, so this test needs no review. With BL 10 the price
    // of 20 becomes 20 + 2 = 22 on the slip, and the line's ZL 3 becomes its quantity.
    insert(QStringLiteral("CFD_ZB"), {{"ID", "CF9"}, {"SFZT", "4"}, {"SH", "T"}, {"YY", "F"}, {"BL", 10},
                                      {"XM", u("李四")}, {"DZ", u("西湖路1号")}, {"DH", "138"}});
    insert(QStringLiteral("CFD_MX"), {{"ID", "CF9"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"ZL", 3}});
    QStringList shown;
    sales::PrescriptionWindows windows;
    windows.choose = [](QWidget *, const QString &) { return QStringLiteral("CF9"); };
    windows.show = [&shown](QWidget *, const QString &n) { shown << n; };
    sales::SetPrescriptionWindows(windows);

    ScriptedResponder quiet;
    sales::TFormXS_XSD form;
    form.tbADDClick();
    form.tbCFClick();
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ID_CFD")).AsString(), QStringLiteral("CF9"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWMC")).AsString(), u("李四"));
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("YPBM"), {QStringLiteral("Y1")}));
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("XS")).AsFloat(), 3);
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 22);
    // Linked again, the surcharge is not added twice.
    form.tbCFClick();
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("YPBM"), {QStringLiteral("Y1")}));
    // A second surcharge on top of 22 would give 24.2, so an unchanged 22 shows that linking again
    // starts from the base price.
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 22);
    // On an open slip the button chooses and does not show, so the list is still empty here.
    EXPECT_TRUE(shown.isEmpty());

    // An audited slip only shows its prescription.
    const QString audited = saveSlip({sales::testing::SlipLine{}}, QStringLiteral("C01"), {}, {{"ID_CFD", "CF9"}});
    // Sets the audit flag straight in the database, because what matters here is how the button
    // treats a slip that is already audited.
    main().execute(QStringLiteral("update XSD_ZB set SH='T' where ID=?"), {audited});
    slip().close();
    sales::TFormXS_XSD view;
    // Loads the slip into a fresh window as a user would, by entering its number and leaving the
    // field.
    view.Edit_ID->setText(audited);
    view.Edit_IDExit();
    view.tbCFClick();
    // Comparing the whole list also proves that the window was shown exactly once.
    EXPECT_EQ(shown, QStringList{QStringLiteral("CF9")});
    EXPECT_EQ(storedIn("XSD_ZB", "ID_CFD", audited), QStringLiteral("CF9"));

    // Without the windows registered the button says so.
    sales::SetPrescriptionWindows({});
    quiet.expectMessage(u("[处方]功能尚未提供，请等待后续版本。"), ui::Answer::Ok);
    form.tbCFClick();
}

// TEST_P bodies do not run until the suite is instantiated with parameters.
LUMORA_INSTANTIATE_ENGINES(PrescriptionFlowTest);

} // namespace
