/*
 * Drives the entry window for opening partner balances the way an operator does, and checks both
 * the fields on the form and the rows it leaves in the database. A number goes into the combo box,
 * values are typed into the line dataset SQL_MX, and the save, approve, cancel and delete handlers
 * are called directly. A ScriptedResponder holds the answers to message boxes, so an expected
 * message has to be queued before the click that raises it. Balances are read back from BM_WLDW
 * and the approval state from SH in QCWLD_ZB.
 */
#include "opening/partner_balances.h"
#include "opening/partner_balances_form.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/pickers/choice_partner.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

using namespace lumora;
using namespace lumora::opening;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Adds to the document fixture what the window needs: a supplier the picker can list, an employee
// of department 01 and a customer whose contact is that employee. The helpers enter data through
// the form but read results by SQL, so a value shown and never stored is noticed.
class OpeningPartnerFormTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so this one has to
        // stop by itself before it writes rows.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterOpeningPartnerForm();
        core::Settings().ShowSuccessPrompt = true;
        // The partner picker lists the partners of a category.
        main().execute(QStringLiteral("update BM_WLDW set LB=? where BM=?"), {QStringLiteral("101"), QStringLiteral("G01")});
        // The employee belongs to department 01. A handler is looked up within a department, which
        // is why the lines type 01 before Y01.
        insert(QStringLiteral("BM_YG"), {{"BM", "Y01"}, {"MC", "张会计"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        // A customer with its contact employee beside the fixture's supplier G01.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "K01"}, {"MC", "东湖诊所"}, {"JP", "DHZS"}, {"DWLX", 2}, {"LLR", "Y01"},
                                           {"QY_FLAG", "T"}, {"YINFYE", 0}, {"YINSYE", 0}, {"YUSYE", 0},
                                           {"YUFYE", 0}, {"WLYE", 0}});
    }

    // Types the number into the combo box and leaves it.
    static void openNumber(TFormQC_WLD &form, const QString &number)
    {
        // Changing the text only closes an open document. The exit handler is what opens the
        // number, or starts a document when none is stored under it.
        form.ComboBox1->setEditText(number);
        form.ComboBox1Exit();
    }

    // A complete line: partner typed, kind, due and settled amounts, department and handler typed.
    void enterLine(TFormQC_WLD &form, const QString &partner, const char *kind, double due)
    {
        // The order matters: the partner brings a kind of its own, so the kind is typed after it,
        // and a handler is refused while the department is empty. The values go into the current
        // line, so the caller needs an open document. Post ends the edit of the line; the table
        // changes only with the save.
        type(form.SQL_MX, "DWBM", partner);
        type(form.SQL_MX, "KXLX", QString::fromUtf8(kind));
        type(form.SQL_MX, "YJS", QString::number(due));
        type(form.SQL_MX, "BMBM", QStringLiteral("01"));
        type(form.SQL_MX, "JBRMC", QStringLiteral("Y01"));
        form.SQL_MX.Post();
    }

    double balance(const char *partner, const char *column)
    {
        // A column name cannot be a bound value, so it is put into the text, while the partner
        // code is bound.
        return main()
            .scalar(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {QLatin1String(partner)})
            .toDouble();
    }
    QString state(const QString &number)
    {
        return main().scalar(QStringLiteral("select SH from QCWLD_ZB where ID=?"), {number}).toString();
    }
};

// Follows one document from the typed number to its deletion. G01 gets an advance of 300 and K01 a
// receivable of 500. Each block starts from the state the one before it left, so the blocks cannot
// change places.
TEST_P(OpeningPartnerFormTest, ANumberTypedStartsADocumentWhoseLinesAreSavedApprovedAndCancelled)
{
    ScriptedResponder responder;
    TFormQC_WLD form;
    EXPECT_FALSE(form.HeaderOpen()) << "no stored number to open";
    openNumber(form, QStringLiteral("QC0001"));
    ASSERT_TRUE(form.HeaderOpen());
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1) << "one empty line";
    EXPECT_EQ(FieldText(form.SQL_MX, "DJLX"), kOwnLineKind);
    EXPECT_EQ(FieldText(form.SQL_MX, "DJID"), QStringLiteral("QC0001"));

    // A supplier is payable by the business date; an advance has no such date.
    type(form.SQL_MX, "DWBM", QStringLiteral("G01"));
    EXPECT_EQ(FieldText(form.SQL_MX, "DWMC"), QStringLiteral("康宁医药"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KXLX"), QStringLiteral("应付账款"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("JSQZ")).AsDateTime().date(), core::Session().CurrentRQ);
    type(form.SQL_MX, "KXLX", QStringLiteral("预付账款"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("JSQZ")).IsNull());
    type(form.SQL_MX, "YJS", QStringLiteral("300"));
    // Nothing is settled yet, so the open amount follows the due amount: 300 - 0 = 300.
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("WJS")).AsFloat(), 300);
    // The handler needs the department first.
    responder.expectMessage(QStringLiteral("请先填写[部门]！"), ui::Answer::Ok);
    // The refused handler is emptied, not kept, so the code has to be typed again once the
    // department is there. The second time Y01 is replaced by the employee's name.
    type(form.SQL_MX, "JBRMC", QStringLiteral("Y01"));
    EXPECT_EQ(FieldText(form.SQL_MX, "JBRMC"), QString());
    type(form.SQL_MX, "BMBM", QStringLiteral("01"));
    type(form.SQL_MX, "JBRMC", QStringLiteral("Y01"));
    EXPECT_EQ(FieldText(form.SQL_MX, "JBRMC"), QStringLiteral("张会计"));
    form.SQL_MX.Post();

    // The customer by its initials, with its contact employee as handler.
    form.SQL_MX.Append();
    // DHZ is only the beginning of the initials DHZS; the line still takes the full code K01.
    type(form.SQL_MX, "DWBM", QStringLiteral("DHZ"));
    EXPECT_EQ(FieldText(form.SQL_MX, "DWBM"), QStringLiteral("K01"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KXLX"), QStringLiteral("应收账款"));
    EXPECT_EQ(FieldText(form.SQL_MX, "JBRMC"), QStringLiteral("张会计"));
    type(form.SQL_MX, "YJS", QStringLiteral("500"));
    type(form.SQL_MX, "BMBM", QStringLiteral("01"));
    form.SQL_MX.Post();
    // A line without partner is dropped by the save.
    form.SQL_MX.Append();
    form.SQL_MX.Post();

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    // The summary names the partner of the first line, not the customer of the second.
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from QCWLD_ZB where ID=?"), {QStringLiteral("QC0001")}).toString(),
              QStringLiteral("期初往来余额[康宁医药]"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {QStringLiteral("QC0001")}).toInt(), 2);
    EXPECT_EQ(form.ComboBox1->findText(QStringLiteral("QC0001")), 0) << "the saved number joins the list";

    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    form.btOKClick();
    EXPECT_EQ(state(QStringLiteral("QC0001")), QStringLiteral("T"));
    // Both kinds used here raise WLYE: the advance of 300 beside YUFYE, the receivable of 500
    // beside YINSYE.
    EXPECT_DOUBLE_EQ(balance("G01", "YUFYE"), 300);
    EXPECT_DOUBLE_EQ(balance("G01", "WLYE"), 300);
    EXPECT_DOUBLE_EQ(balance("K01", "YINSYE"), 500);
    EXPECT_DOUBLE_EQ(balance("K01", "WLYE"), 500);
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_TRUE(form.btNotOK->isEnabled());

    // An audited receipt settling the customer's line holds the approval.
    insert(QStringLiteral("SKD_ZB"), {{"ID", "SK01"}, {"DWBM", "K01"}, {"SH", "T"}});
    // The receipt is tied to the opening line by the document number here and by the partner in
    // its header.
    insert(QStringLiteral("SKD_MX"), {{"ID", "SK01"}, {"XH", 1}, {"DJLX", "QCWLD-YS"}, {"DJID", "QC0001"}, {"XJS", 100}});
    responder.expectMessage(QStringLiteral("该单已有其它相关结算记录，不能取消审核！"), ui::Answer::Ok);
    form.btNotOKClick();
    EXPECT_EQ(state(QStringLiteral("QC0001")), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(balance("K01", "YINSYE"), 500);

    // Removing the receipt's line is enough, since its header alone does not name this document.
    main().execute(QStringLiteral("delete from SKD_MX"));
    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok);
    form.btNotOKClick();
    EXPECT_EQ(state(QStringLiteral("QC0001")), QStringLiteral("F"));
    for (const char *partner : {"G01", "K01"})
        for (const char *column : {"YINSYE", "YUFYE", "WLYE"})
            EXPECT_DOUBLE_EQ(balance(partner, column), 0) << partner << " " << column;

    // Changing the text closes the document; leaving the box opens the stored one again.
    form.ComboBox1->setEditText(QStringLiteral("QC000"));
    EXPECT_FALSE(form.HeaderOpen());
    form.ComboBox1->setEditText(QStringLiteral("QC0001"));
    form.ComboBox1Exit();
    ASSERT_TRUE(form.HeaderOpen());
    // The cancel set SH back to F, so the reopened document may be approved again.
    EXPECT_FALSE(form.IsNewDocument());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_TRUE(form.btOK->isEnabled());

    // Both boxes come up within one click, the question first, so both are queued beforehand in
    // that order.
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {QStringLiteral("QC0001")}).toInt(), 0);
    EXPECT_EQ(form.ComboBox1->findText(QStringLiteral("QC0001")), -1);
    EXPECT_EQ(form.ComboBox1->currentText(), QString());
}

// Starts from two stored documents of one line each and lets a new window choose which to open.
// The rest works on QC0002: it is printed, gets a second line, is refused by the approval and then
// by the save.
TEST_P(OpeningPartnerFormTest, TheFormOpensTheLastNumberAndRefusesWhatTheLinesLack)
{
    ScriptedResponder responder;
    {
        TFormQC_WLD form;
        // Saved with QC0002 first, so a list in the order of saving would differ from the one
        // expected below.
        for (const char *number : {"QC0002", "QC0001"}) {
            openNumber(form, QLatin1String(number));
            enterLine(form, QStringLiteral("G01"), "应付账款", 10);
            responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
            form.tbSaveClick();
        }
    }
    // One day earlier, QC0001 comes first in the list; QC0002 keeps the business date, is last and
    // so is the one opened.
    main().execute(QStringLiteral("update QCWLD_ZB set RQ=? where ID=?"),
                   {QDateTime(core::Session().CurrentRQ.addDays(-1), QTime(0, 0)), QStringLiteral("QC0001")});
    TFormQC_WLD form;
    EXPECT_EQ(form.ComboBox1->count(), 2);
    EXPECT_EQ(form.ComboBox1->itemText(0), QStringLiteral("QC0001")) << "by date, then number";
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(form.Edit_ID->text(), QStringLiteral("QC0002"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("QC0002"));

    // The shipped template prints the lines and their unsettled total.
    EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName=?"), {kOpeningPartnerKind}).toString(),
              QStringLiteral("期初往来余额单.frf"));
    // The path is built from the test data folder, not from the GG_PZ row checked above.
    const QString file = QFileInfo(lumora::testing::shareDataFolder())
                             .dir()
                             .filePath(QStringLiteral("PrintFormatDJ/期初往来余额单/期初往来余额单.frf"));
    const report::LaidOutReport laidOut = form.LayOutPrint(report::ReportTemplate::fromFile(file));
    // The checks below read page 0, so the test has to stop here if there is none.
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("Title"))->text.endsWith(QStringLiteral("期初往来余额单")));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("DWMC"))->text, QStringLiteral("康宁医药"));
    // One line of 10 with nothing settled: 10 - 0 = 10.00.
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("WJS_SUM"))->text, QStringLiteral("合计：10.00"));

    // A partner nobody has clears the line after the warning.
    form.SQL_MX.Append();
    // G01 goes in first so that the failed search has a code, a name and the kind 应付账款 to replace.
    type(form.SQL_MX, "DWBM", QStringLiteral("G01"));
    responder.expectMessage(QStringLiteral("无符合条件的往来单位！"), ui::Answer::Ok);
    type(form.SQL_MX, "DWBM", QStringLiteral("NOBODY"));
    EXPECT_EQ(FieldText(form.SQL_MX, "DWBM"), QString());
    EXPECT_EQ(FieldText(form.SQL_MX, "DWMC"), QString());
    EXPECT_EQ(FieldText(form.SQL_MX, "KXLX"), QStringLiteral("应收账款"));

    // A second line of the same partner and kind is stored by the approval's save, then the
    // approval is refused. A line without handler is refused by any save, and nothing is written.
    enterLine(form, QStringLiteral("G01"), "应付账款", 20);
    // The message continues after this sentence, hence Contains instead of the full text.
    responder.expectMessage(QStringLiteral("[康宁医药]的[应付账款]在本单中有[2]条记录!"), ui::Answer::Ok,
                            MatchMode::Contains);
    form.btOKClick();
    EXPECT_EQ(state(QStringLiteral("QC0002")), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(balance("G01", "YINFYE"), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {QStringLiteral("QC0002")}).toInt(), 2);

    // The new kind ends the duplicate, so the missing handler is the only thing left to refuse.
    type(form.SQL_MX, "KXLX", QStringLiteral("预收账款"));
    type(form.SQL_MX, "JBRMC", QString());
    form.SQL_MX.Post();
    responder.expectMessage(QStringLiteral("当前行的[经办人]还没有填写呢！"), ui::Answer::Ok);
    form.tbSaveClick();
    // The scalar takes the first row, and the descending order makes that the line with the
    // highest NB. Its stored kind is still the old one.
    EXPECT_EQ(main().scalar(QStringLiteral("select KXLX from QCWLD_MX where ID=? order by NB desc"), {QStringLiteral("QC0002")}).toString(),
              QStringLiteral("应付账款"));
}

TEST_P(OpeningPartnerFormTest, TheHotKeysWorkOnTheLinesPartner)
{
    ScriptedResponder responder;
    TFormQC_WLD form;
    openNumber(form, QStringLiteral("QC0001"));
    // 401: the partner picker on the current line.
    responder.expectDialog(QStringLiteral("FormChoiceWldw"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceWldw &>(d);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("G01")}));
        picker.btOKClick();
        return d.result();
    });
    // F3, the shipped key of the partner picker, pressed in the grid.
    form.show();
    // The key has to reach a grid that really has the focus; the assertion below stops the test if
    // the window could not be activated.
    QApplication::setActiveWindow(&form);
    form.DBGridEh1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form.DBGridEh1);
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    // sendEvent returns only after the event is handled, so the picker has already closed when the
    // next line runs and the event may live on the stack.
    QApplication::sendEvent(form.DBGridEh1, &f3);
    EXPECT_EQ(core::LastHotKey, int(core::HotKey::PickPartner));
    EXPECT_EQ(FieldText(form.SQL_MX, "DWMC"), QStringLiteral("康宁医药"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KXLX"), QStringLiteral("应付账款"));
    // In this window the key named for the drug column leads to the partner code.
    EXPECT_TRUE(form.RunHotKey(core::HotKey::FocusDrugColumn));
    EXPECT_EQ(form.DBGridEh1->column(form.DBGridEh1->currentIndex().column()).fieldName(), QStringLiteral("DWBM"));
    // Enter past a line with its partner opens the next line.
    emit form.DBGridEh1->enterPastLastRow();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_EQ(FieldText(form.SQL_MX, "DJLX"), kOwnLineKind);
    // Drops the line just opened, so that the fields typed next belong to the line of G01.
    form.SQL_MX.Cancel();
    form.SQL_MX.First();

    // An approved document runs only the keys that change nothing.
    type(form.SQL_MX, "YJS", QStringLiteral("50"));
    type(form.SQL_MX, "BMBM", QStringLiteral("01"));
    type(form.SQL_MX, "JBRMC", QStringLiteral("Y01"));
    form.SQL_MX.Post();
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    // The document was never saved by the button; the approval stores it itself and shows only its
    // own message.
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    // False means the key was not carried out. Moving to the number is still allowed.
    EXPECT_FALSE(form.RunHotKey(core::HotKey::PickPartner));
    EXPECT_FALSE(form.RunHotKey(core::HotKey::FocusDrugColumn));
    EXPECT_TRUE(form.RunHotKey(core::HotKey::FocusNumber));
}

// A TEST_P body runs only for the parameters of an instantiation, which here supplies the database
// engines.
LUMORA_INSTANTIATE_ENGINES(OpeningPartnerFormTest);

} // namespace
