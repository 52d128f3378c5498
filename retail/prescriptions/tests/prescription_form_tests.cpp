/*
 * Drives the prescription windows, the ordinary and the veterinary one, through their widgets and
 * checks the outcome in the window's record and in the tables. The fixture logs an operator in,
 * stores a prescription source and offers helpers that enter values the way a user would. Dialogs
 * and messages are modal, so a test queues its answers on a ScriptedResponder before the step that
 * raises them. Session, settings and ini files are shared objects outside the window, and a test
 * has to set them before the step that reads them.
 */
#include "retail/prescriptions/prescription_aids_form.h"
#include "retail/prescriptions/prescription_form.h"
#include "retail/prescriptions/prescription_picker_form.h"
#include "retail/review/prescription_review_form.h"

#include "core/dm.h"
#include "core/printing/print_format.h"
#include "core/pickers/choice_jb.h"
#include "core/pickers/choice_partner.h"
#include "core/pickers/choice_yp.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/sys/secrets.h"
#include "platform/ui/data_grid.h"
#include "testing/account_set.h"
#include "testing/core_fixture.h"
#include "testing/fake_card_readers.h"
#include "testing/fake_member_card.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QToolButton>

namespace {

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

// Chinese literals are UTF-8 in the source and have to be decoded as such; QLatin1String would
// garble them.
QString u(const char *text) { return QString::fromUtf8(text); }

// The static helpers work on a window they are given. The others need the fixture's connection,
// rows or program folder.
class PrescriptionFormTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), u("王芳"), QStringLiteral("wf"));
        // Department 01 is preselected in a new window, and the stock of the drug tests is stored
        // under it.
        core::Session().OperatorDept = QStringLiteral("01");
        // The source box of a new window lists this row, and the fill helpers choose it by name.
        insert(QStringLiteral("BM_CF"), {{"BM", "LY"}, {"MC", u("门诊")}, {"XH", 1}});
    }

    // An empty number starts a new prescription, any other opens the stored one. The final 0 opens
    // it for entry; the review test passes 1 instead. The window comes back as a raw pointer,
    // which the unique_ptr takes over.
    std::unique_ptr<TFormXS_CF_Add> open(const QString &number = {})
    {
        return std::unique_ptr<TFormXS_CF_Add>(TFormXS_CF_Add::CreateForPrescription(nullptr, nullptr, {}, number, 0));
    }

    // Imitates a user leaving the field. QLineEdit::setText clears the modified flag and does not
    // emit editingFinished, so both are done by hand, and the flag has to be set after the text.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        edit->setModified(true);
        emit edit->editingFinished();
    }

    // Enters enough for a save to pass, so a test of a refusal clears one field afterwards. The
    // window must be unlocked and have a current line, as a new prescription does from the start.
    static void fill(TFormXS_CF_Add &f)
    {
        typeInto(f.DBEdit_XM, u("张三"));
        typeInto(f.DBEdit_DH, QStringLiteral("139"));
        for (auto [box, text] : {std::pair{f.DBComboBox_CFLY, u("门诊")}, {f.DBComboBox_CFLX, u("西药")},
                                 {f.DBComboBox_CFYS, u("李医生")}, {f.DBComboBox_TPRY, u("赵调配")}}) {
            // The text is set on the combo box and then entered again through its line edit, which
            // is the widget that reports the end of editing.
            box->setEditText(text);
            typeInto(box->lineEdit(), text);
        }
        f.DBMemo_ZDJG->setPlainText(u("感冒"));
        db::Dataset &l = f.Record().lines();
        l.Edit();
        l.FieldByName(QStringLiteral("YPBM")).SetValue(QStringLiteral("Y1"));
        // ZL is left out on purpose, since the record works it out: 1 a dose, three times a day,
        // for 5 days is 15, divided by 2 per unit is 7.5, and the total becomes 8.
        for (const auto &[field, value] : {std::pair{"YL", QVariant(1)}, {"PL", QVariant("tid")}, {"TS", QVariant(5)},
                                            {"JL", QVariant(2)}})
            l.FieldByName(QLatin1String(field)).SetValue(value);
        l.Post();
    }

    // Asks the database and not the window's datasets, so an edit that was not saved does not
    // show.
    QVariant stored(const QString &sql) { return conn().scalar(sql); }

    // Builds a small picture in memory. The buffer writes into bytes, which is declared first and
    // so outlives it, and it has to be open before the image is saved to it.
    static QByteArray jpeg()
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }

    // The shipped template as the operator's own choice, previewed.
    void useShippedTemplate()
    {
        const QString shipped =
            QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/处方单/处方单.frf"));
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
        // The row carries the code 0001 that SetUp logs in with, so the format choice belongs to
        // the current operator.
        insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", u("王芳")}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
        // The shared ini object is replaced by one in the test's program folder; the two keys
        // written next are read from there.
        core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("CFD"), QStringLiteral("FileName"), shipped);
        // With the preview on, printing opens the PrintPreview dialog, which the responder can
        // answer.
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("CFD"), QStringLiteral("Preview"), QStringLiteral("T"));
    }

    // Counts the previews and closes them. The handler runs later, during the click, so the
    // counter behind the pointer has to be alive then.
    static void expectPreview(ScriptedResponder &responder, int *shown)
    {
        responder.expectDialog(QStringLiteral("PrintPreview"), [shown](QDialog &) {
            ++*shown;
            return int(QDialog::Rejected);
        });
    }

    // Compares the whole text, including the padding blanks and the full-width colon. It finds
    // labels at any depth, hidden ones too, so a false means that no such label exists in the
    // window.
    static bool labelled(const QWidget &form, const char *text)
    {
        for (const QLabel *label : form.findChildren<QLabel *>())
            if (label->text() == u(text))
                return true;
        return false;
    }

    // The veterinary header as the window takes it: owner, animal, source, type, doctor.
    static void fillVeterinary(TFormXS_CF_Add &f, bool withKind, bool withDispenser)
    {
        // The two flags leave one required field empty each. An empty text is entered like any
        // other, so a second call also clears what the first had put in. The drug lines are not
        // touched.
        typeInto(f.DBEdit_XM, u("张三"));
        typeInto(f.DBEdit_CB, withKind ? u("猪") : QString());
        typeInto(f.DBEdit_TZ, QStringLiteral("80kg"));
        for (auto [box, text] : {std::pair{f.DBComboBox_CFLY, u("门诊")}, {f.DBComboBox_CFLX, u("兽药")},
                                 {f.DBComboBox_CFYS, u("李兽医")}, {f.DBComboBox_TPRY, withDispenser ? u("赵调配") : QString()}}) {
            box->setEditText(text);
            typeInto(box->lineEdit(), text);
        }
    }
};

TEST_P(PrescriptionFormTest, ANewPrescriptionIsEnteredSavedAndSubmittedForRemoteReview)
{
    // Written before the window opens, because the caption of the submit button depends on it:
    // with 0 it reads 提交, while the next test leaves the key alone and gets 审方.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("SFLX"), QStringLiteral("0"));
    auto f = open();
    // The number is there before the first save and is used below to find the stored rows.
    const QString number = f->Edit_ID->text();
    ASSERT_FALSE(number.isEmpty());
    EXPECT_EQ(f->DBComboBox_CFLY->findText(u("门诊")), 0);
    // The window is not shown in this test, so isVisible would be false for every widget.
    // isVisibleTo tells whether the button would appear along with its window.
    EXPECT_TRUE(f->btSave1->isVisibleTo(f.get()));
    EXPECT_EQ(f->btSubmit->text(), u("提交[&S]"));
    fill(*f);
    EXPECT_DOUBLE_EQ(f->Record().lines().FieldByName(QStringLiteral("ZL")).AsFloat(), 8);
    typeInto(f->DBEdit_SR, QStringLiteral("1980-05-01"));
    // Nothing in this test sets the age; the window derives it from the birth date entered just
    // before.
    EXPECT_EQ(f->DBComboBox_NL->currentText(), QStringLiteral("46"));
    EXPECT_FALSE(f->DBCheckBox_YJ->isChecked());
    f->DBCheckBox_YJ->setChecked(true);

    {
        // Unsaved: closing asks, and No keeps the window.
        ScriptedResponder responder;
        responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), ui::Answer::No).withCaption(u("提示"));
        f->btExit->click();
    }
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        f->btSave1Click();
    }
    EXPECT_EQ(stored(QStringLiteral("select XM from CFD_ZB where ID='") + number + QLatin1Char('\'')).toString(), u("张三"));
    // The total was never typed, so the stored 8 shows that the calculated value is written with
    // the line.
    EXPECT_EQ(stored(QStringLiteral("select ZL from CFD_MX where ID='") + number + QLatin1Char('\'')).toDouble(), 8);
    EXPECT_EQ(stored(QStringLiteral("select YJ from CFD_ZB where ID='") + number + QLatin1Char('\'')).toString(),
              QStringLiteral("T"));
    {
        ScriptedResponder responder;
        // Submitting raises two messages, the question and then the confirmation. Answering Yes
        // moves SFZT to 2 and closes the window as accepted.
        responder.expectMessage(u("您确信要提交该处方吗?"), ui::Answer::Yes);
        responder.expectMessage(u("提交成功！"), ui::Answer::Ok);
        f->btSubmitClick();
    }
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB where ID='") + number + QLatin1Char('\'')).toString(),
              QStringLiteral("2"));

    // Opened again it is locked: no save, no submit, lines read-only, and no question on closing.
    auto again = open(number);
    // State 2 locks the whole entry. The record refuses a new line itself, so the lock does not
    // rest on the widgets alone.
    EXPECT_FALSE(again->btSave1->isVisibleTo(again.get()));
    EXPECT_FALSE(again->btSubmit->isVisibleTo(again.get()));
    EXPECT_TRUE(again->DBGridEh1->isReadOnly());
    EXPECT_TRUE(again->DBEdit_XM->isReadOnly());
    EXPECT_FALSE(again->Record().appendLine());
    EXPECT_FALSE(again->DBLookupComboboxEh_BM->isEnabled());
    EXPECT_FALSE(again->btChoiceJB->isEnabled());
    EXPECT_TRUE(again->DBCheckBox_YJ->isChecked());
    {
        // This responder has nothing queued, since closing a locked prescription must not ask
        // about unsaved data.
        ScriptedResponder none;
        again->btExit->click();
    }

    // Taken by a pharmacist and opened for review: the opinion is stored under the operator's name.
    conn().execute(QStringLiteral("update CFD_ZB set SFZT='3' where ID=?"), {number});
    // The last argument 1 opens the window for review. The same btSubmit button then takes the
    // opinion instead of submitting.
    std::unique_ptr<TFormXS_CF_Add> review(TFormXS_CF_Add::CreateForPrescription(nullptr, nullptr, {}, number, 1));
    EXPECT_EQ(review->btSubmit->text(), u("审批意见[&A]"));
    EXPECT_TRUE(review->btSubmit->isVisibleTo(review.get()));
    ScriptedResponder responder;
    // The handler works the dialog while the click below is still waiting. It returns the dialog's
    // own result, so the window sees what btSureClick decided.
    responder.expectDialog(QStringLiteral("TFormXS_CF_Audit0"), [](QDialog &d) {
        auto &opinion = static_cast<TFormXS_CF_Audit0 &>(d);
        opinion.RadioButton_TH->setChecked(true);
        opinion.Edit_PZ->setText(u("剂量过大"));
        opinion.btSureClick();
        return opinion.result();
    });
    review->btSubmitClick();
    EXPECT_EQ(review->result(), QDialog::Accepted);
    // The three columns are joined into one text: state 5 for a refusal, the name of the operator
    // logged in by SetUp, and the typed reason.
    EXPECT_EQ(conn().scalar(QStringLiteral("select SFZT from CFD_ZB where ID=?"), {number}).toString()
                  + conn().scalar(QStringLiteral("select SFYS from CFD_ZB where ID=?"), {number}).toString()
                  + conn().scalar(QStringLiteral("select PZ from CFD_ZB where ID=?"), {number}).toString(),
              u("5王芳剂量过大"));
}

TEST_P(PrescriptionFormTest, AMissingFieldIsRefusedWithTheFocusOnItAndOnSiteThePharmacistDecides)
{
    // The reviewer is in the operator's department 01, is enabled and holds the review post. MM
    // keeps the hash, while the dialog further down is given the plain text.
    insert(QStringLiteral("BM_YG"), {{"BM", "0102"}, {"ID", "0102"}, {"MC", u("钱药师")}, {"BMBM", "01"},
                                     {"GW", u("处方审核岗")}, {"MM", sys::hashPassword(QStringLiteral("2222"))},
                                     {"QY_FLAG", "T"}});
    auto f = open();
    EXPECT_EQ(f->btSubmit->text(), u("审方[&A]"));
    EXPECT_TRUE(f->btSubmit->isVisibleTo(f.get()));
    fill(*f);
    // Cleared after fill, so the phone is the one thing missing and the message has to name it.
    typeInto(f->DBEdit_DH, QString());
    // The window is shown so that the refusal can move the focus. focusWidget is the window's own
    // focus child, so the check does not depend on the desktop making the window active.
    f->show();
    {
        ScriptedResponder responder;
        responder.expectMessage(u("请先填写[联系电话]！"), ui::Answer::Ok);
        f->btSave1Click();
    }
    EXPECT_EQ(f->focusWidget(), f->DBEdit_DH);
    // The refusal comes before any write: not even a header is stored.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 0);

    // Saved before the pharmacist sees it; cancelling the dialog keeps the window and the state.
    typeInto(f->DBEdit_DH, QStringLiteral("139"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormXS_CF_Audit1"), [this](QDialog &) {
            // Checked from inside the dialog, which is the only moment that proves the save came
            // first.
            EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 1);
            return int(QDialog::Rejected);
        });
        f->btSubmitClick();
    }
    EXPECT_NE(f->result(), QDialog::Accepted);
    // State 1 is a prescription that is saved but not yet decided, and cancelling leaves it there.
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB")).toString(), QStringLiteral("1"));

    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormXS_CF_Audit1"), [](QDialog &d) {
            auto &review = static_cast<TFormXS_CF_Audit1 &>(d);
            // The reviewer is already selected when the dialog opens; the test never picks one.
            EXPECT_EQ(review.ComboBox_SFYS->currentData().toString(), QStringLiteral("0102"));
            review.Edit_Password->setText(QStringLiteral("2222"));
            review.RadioButton_TG->setChecked(true);
            review.Edit_PZ->setText(u("同意"));
            review.btSureClick();
            return review.result();
        });
        f->btSubmitClick();
    }
    EXPECT_EQ(f->result(), QDialog::Accepted);
    // Passing on site gives state 4 and SH T, with the reviewer's name from BM_YG and the remark.
    // The ordering within the joined text follows the four queries.
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB")).toString() + stored(QStringLiteral("select SH from CFD_ZB")).toString()
                  + stored(QStringLiteral("select SFYS from CFD_ZB")).toString() + stored(QStringLiteral("select PZ from CFD_ZB")).toString(),
              u("4T钱药师同意"));
}

TEST_P(PrescriptionFormTest, ThePickersAddOpensThisWindowOnceRegistered)
{
    // Has to run before btAdd is clicked, since registering is what lets the picker open this
    // window.
    RegisterPrescriptionWindow();
    insert(QStringLiteral("BM_WLDW"), {{"BM", "K1"}, {"MC", u("李四")}, {"XB", u("女")}});
    // K1 is the partner the picker works for, and the new prescription takes its patient name from
    // that row.
    TFormXS_CF_Choice picker(nullptr, QString(), QStringLiteral("K1"));
    ScriptedResponder responder;
    bool opened = false;
    responder.expectDialog(QStringLiteral("FormXS_CF_Add"), [&opened](QDialog &d) {
        auto *form = qobject_cast<TFormXS_CF_Add *>(&d);
        EXPECT_TRUE(form);
        // EXPECT_TRUE does not stop the handler, so the cast is tested again before it is used.
        if (form) {
            opened = form->Record().isNew() && !form->Edit_ID->text().isEmpty();
            EXPECT_EQ(form->DBEdit_XM->text(), u("李四"));
        }
        return int(QDialog::Rejected);
    });
    picker.btAdd->click();
    EXPECT_TRUE(opened);

    // Opened for a sale that checks incompatible drugs: a second drug pairing with the first warns.
    insert(QStringLiteral("GG_PWJJ"), {{"YPBM", "Y1"}, {"YPLB", "1"}, {"JPBM", "Y2"}, {"JPLB", "1"}, {"JJJB", u("禁用")}});
    // The second argument is the query for incompatible pairs. The first picker passed an empty
    // one.
    TFormXS_CF_Choice checking(nullptr, QStringLiteral("select * from GG_PWJJ"), QString());
    responder.expectDialog(QStringLiteral("FormXS_CF_Add"), [&responder](QDialog &d) {
        db::Dataset &l = static_cast<TFormXS_CF_Add &>(d).Record().lines();
        l.Edit();
        // The name is set by hand because the warning quotes it from the line: code, name and
        // degree.
        l.FieldByName(QStringLiteral("YPMC")).SetValue(u("阿莫西林"));
        l.FieldByName(QStringLiteral("YPBM")).SetValue(QStringLiteral("Y1"));
        // The appended line becomes the current one, so Y2 goes onto the second line and Y1 stays
        // on the first.
        static_cast<TFormXS_CF_Add &>(d).Record().appendLine();
        // Queued inside the handler, just before the assignment that raises it, because the
        // message appears while the outer dialog is still open.
        responder.expectMessage(u("该药品与以下药品有配伍禁忌，请注意！\nY1 | 阿莫西林 | 禁用"), ui::Answer::Ok);
        l.FieldByName(QStringLiteral("YPBM")).SetValue(QStringLiteral("Y2"));
        return int(QDialog::Rejected);
    });
    checking.btAdd->click();
}

TEST_P(PrescriptionFormTest, DrugsComeFromTheOwningDepartmentsStockByCodeOrChooser)
{
    insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", u("内科")}, {"FL", "01"}, {"CC", 2}, {"LX", u("科室")},
                                     {"QY_FLAG", "T"}});
    // The drugs share the initials AMXL, so these alone cannot tell them apart. The barcode is 69
    // followed by the code, as in 69Y1.
    auto drug = [this](const char *code, const char *name, const char *kept) {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"TM", QStringLiteral("69") + QLatin1String(code)}, {"MC", u(name)},
                                         {"JP", "AMXL"}, {"LB", "1"}, {"CB_FLAG", kept}, {"JLDW", u("盒")},
                                         {"QY_FLAG", "T"}, {"LSJ", 5}});
    };
    drug("Y1", "阿莫西林", "M");
    drug("Y2", "阿莫西林胶囊", "M");
    drug("Y3", "阿莫西林颗粒", "M"); // no stock: never offered
    // The stock is kept under department 01 with different quantities, 5 and 3, so the stock box
    // shows which drug was found.
    for (auto [code, quantity] : {std::pair{"Y1", 5}, {"Y2", 3}})
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", u("主仓库")}, {"YPBM", code},
                                            {"SCPH", "P1"}, {"KCSL", quantity}, {"KYSL", quantity}, {"YDSL", 0},
                                            {"CBJJ", 1}, {"ZT", 0}});
    core::Session().DeptRights = QStringLiteral("'01','0101'"); // the data scope: both
    auto f = open();
    ASSERT_EQ(f->DBLookupComboboxEh_BM->currentData().toString(), QStringLiteral("01"));
    EXPECT_EQ(f->OwningDepartment(), QStringLiteral("01"));
    // A clinic's stock is its parent's.
    f->DBLookupComboboxEh_BM->setCurrentIndex(f->DBLookupComboboxEh_BM->findData(QStringLiteral("0101")));
    f->DBLookupComboboxEh_BMChange();
    // The header takes the name of the clinic that was chosen, while the stock still comes from
    // the parent 01.
    EXPECT_EQ(f->Record().header().FieldByName(QStringLiteral("BMMC")).AsString(), u("内科"));
    EXPECT_EQ(f->OwningDepartment(), QStringLiteral("01"));

    db::Dataset &l = f->Record().lines();
    db::Field &code = l.FieldByName(QStringLiteral("YPBM"));
    ScriptedResponder responder;
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
    l.Edit();
    // SetText is the typed way in and looks the drug up; SetValue, as used in fill, stores a code
    // without that search. Y3 exists as a drug but has no stock, so the field is emptied again.
    code.SetText(QStringLiteral("Y3"));
    EXPECT_EQ(code.AsString(), QString());
    // A scanner run on, longer than any code.
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
    code.SetText(QString(100000, QLatin1Char('6')));
    EXPECT_EQ(code.AsString(), QString());
    // The barcode is replaced by the drug it belongs to: the line gets its name and the box its
    // stock of 5.
    code.SetText(QStringLiteral("69Y1"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("YPMC")).AsString(), u("阿莫西林"));
    EXPECT_EQ(f->Edit_KCSL->text(), QStringLiteral("5"));
    // Two in stock for the initials: picked; cancelling keeps the line as it was.
    responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
        static_cast<core::TFormShowYP &>(d).btExitClick();
        return d.result();
    });
    // Small letters match the stored AMXL. Y1 and Y2 qualify, Y3 does not for lack of stock, and
    // with two candidates the picker has to open.
    code.SetText(QStringLiteral("amxl"));
    EXPECT_EQ(code.AsString(), QStringLiteral("Y1"));
    responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormShowYP &>(d);
        // The last row of the list is Y2, which the next two checks confirm by its code and its
        // stock of 3.
        picker.List().Last();
        picker.btOKClick();
        return d.result();
    });
    code.SetText(QStringLiteral("amxl"));
    EXPECT_EQ(code.AsString(), QStringLiteral("Y2"));
    EXPECT_EQ(f->Edit_KCSL->text(), QStringLiteral("3"));

    // The chooser over the owning department: each chosen drug on a line of its own.
    responder.expectDialog(QStringLiteral("FormChoiceYP_KC"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceYP_KC &>(d);
        // The prescription is on clinic 0101, yet the chooser has to work on the stock of 01.
        EXPECT_EQ(picker.Choice().Department, QStringLiteral("01"));
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("Y1")}));
        picker.btOKClick();
        return d.result();
    });
    f->ChooseLineDrugs();
    // A single drug goes onto the current line: Y2 gives way to Y1 and no second line appears.
    EXPECT_EQ(l.RecordCount(), 1);
    EXPECT_EQ(code.AsString(), QStringLiteral("Y1"));
}

TEST_P(PrescriptionFormTest, TheDiseaseAndThePatientAreChosen)
{
    // The name of J02 contains that of J01, so typing 感冒 matches two diseases, while the initials
    // WY belong to J03 alone.
    for (auto [code, name, initials] : {std::tuple{"J01", "感冒", "GM"}, {"J02", "病毒性感冒", "BDXGM"}, {"J03", "胃炎", "WY"}})
        insert(QStringLiteral("BM_JB"), {{"BM", code}, {"MC", u(name)}, {"JP", initials}, {"LB", "01"}, {"QY_FLAG", "T"}});
    // The kind 4 is the one preset in the partner chooser. The two numbers in DH and SJ end up
    // together in the phone field as 8801 139.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "K1"}, {"MC", u("李四")}, {"XB", u("女")}, {"DH", "8801"}, {"SJ", "139"},
                                       {"DWLX", 4}, {"LB", "01"}, {"QY_FLAG", "T"}});
    auto f = open();
    auto typeDisease = [&f](const QString &text) {
        f->DBEdit_JBBM->setText(text);
        f->DBEdit_JBBM->setModified(true);
        emit f->DBEdit_JBBM->editingFinished();
    };
    // Code and diagnosis are read together, since a choice has to change both or neither.
    auto disease = [&f] {
        const db::Dataset &h = f->Record().header();
        return h.FieldByName(QStringLiteral("JBBM")).AsString() + QLatin1Char('|') + h.FieldByName(QStringLiteral("ZDJG")).AsString();
    };
    ScriptedResponder responder;
    typeDisease(QStringLiteral("wy")); // one match: taken without asking
    EXPECT_EQ(disease(), u("J03|胃炎"));
    EXPECT_EQ(f->DBMemo_ZDJG->toPlainText(), u("胃炎"));
    // Two match: the chooser; cancelling keeps the disease there was.
    responder.expectDialog(QStringLiteral("FormChoiceJB"), [](QDialog &d) {
        static_cast<core::TFormChoiceJB &>(d).btExitClick();
        return d.result();
    });
    typeDisease(u("感冒"));
    EXPECT_EQ(disease(), u("J03|胃炎"));
    // The typed text is thrown away too, so the edit shows the code that is still stored in the
    // header.
    EXPECT_EQ(f->DBEdit_JBBM->text(), QStringLiteral("J03"));
    responder.expectDialog(QStringLiteral("FormChoiceJB"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceJB &>(d);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("J02")}));
        picker.btOKClick();
        return d.result();
    });
    // The button opens the chooser without any typed text, and the pick overwrites the earlier
    // disease.
    f->btChoiceJBClick();
    EXPECT_EQ(disease(), u("J02|病毒性感冒"));

    responder.expectDialog(QStringLiteral("FormChoiceWldw"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceWldw &>(d);
        EXPECT_TRUE(picker.KindButton(4)->isChecked()); // customers; members need their right
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("K1")}));
        picker.btOKClick();
        return d.result();
    });
    f->btChoiceWLDWClick();
    EXPECT_EQ(f->DBEdit_XM->text(), u("李四"));
    EXPECT_EQ(f->DBComboBox_XB->currentText(), u("女"));
    EXPECT_EQ(f->DBEdit_DH->text(), QStringLiteral("8801 139"));
}

// Every opener makes the window the installation is set up for; the veterinary one fills only
// the owner from the partner.
TEST_P(PrescriptionFormTest, AVeterinaryInstallationOpensTheVeterinaryWindowEverywhere)
{
    for (const bool veterinary : {false, true}) {
        // The setting is read when the window is created, so it has to be set before the call. The
        // loop ends with true, and the picker below relies on that.
        core::Settings().VeterinaryMode = veterinary;
        std::unique_ptr<TFormXS_CF_Add> f(CreatePrescriptionWindow(nullptr, nullptr, {}, {}, 0));
        EXPECT_EQ(qobject_cast<TFormXS_CF_Add_SY *>(f.get()) != nullptr, veterinary);
        EXPECT_EQ(f->Record().veterinary(), veterinary);
    }
    RegisterPrescriptionWindow();
    insert(QStringLiteral("BM_WLDW"), {{"BM", "K1"}, {"MC", u("李四")}, {"XB", u("女")}, {"DH", "8801"}});
    TFormXS_CF_Choice picker(nullptr, QString(), QStringLiteral("K1"));
    ScriptedResponder responder;
    bool opened = false;
    responder.expectDialog(QStringLiteral("FormXS_CF_Add_SY"), [&opened](QDialog &d) {
        auto *form = qobject_cast<TFormXS_CF_Add_SY *>(&d);
        opened = form != nullptr;
        if (form) {
            const db::Dataset &h = form->Record().header();
            EXPECT_EQ(h.FieldByName(QStringLiteral("BM")).AsString() + h.FieldByName(QStringLiteral("XM")).AsString(),
                      u("K1李四"));
            // K1 has a sex and a phone in BM_WLDW. The ordinary window would take them as the
            // patient's; here they describe the owner, so the fields stay empty.
            for (const char *untouched : {"XB", "NL", "DH"})
                EXPECT_EQ(h.FieldByName(QLatin1String(untouched)).AsString(), QString()) << untouched;
        }
        return int(QDialog::Rejected);
    });
    picker.btAdd->click();
    EXPECT_TRUE(opened);
    // The settings are shared, so the mode is switched back for whatever runs after this test.
    core::Settings().VeterinaryMode = false;
}

TEST_P(PrescriptionFormTest, TheVeterinaryWindowRecordsTheAnimalAndItsTypedQuantities)
{
    // YFYL is the usage text of the drug itself, which the line is expected to take over below.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林粉")}, {"LB", "1"}, {"CB_FLAG", "M"}, {"JLDW", u("袋")},
                                     {"YFYL", u("每吨饲料200克")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", u("主仓库")}, {"YPBM", "Y1"},
                                        {"SCPH", "P1"}, {"KCSL", 5}, {"KYSL", 5}, {"YDSL", 0}, {"CBJJ", 1}, {"ZT", 0}});
    std::unique_ptr<TFormXS_CF_Add_SY> f(TFormXS_CF_Add_SY::CreateForPrescription(nullptr, nullptr, {}, {}, 0));
    const QString number = f->Edit_ID->text();
    EXPECT_EQ(f->windowTitle(), u("处方单"));
    for (const char *label : {"畜主姓名：", "畜    别：", "畜    龄：", "体    重：", "数    量：", "用药范围：", "联系电话：",
                              "诊断结果："})
        EXPECT_TRUE(labelled(*f, label)) << label;
    // The labels of a human patient must not exist at all, while the input fields that went with
    // them are still there and only hidden.
    for (const char *label : {"姓    名：", "性    别：", "出生日期：", "身份证号：", "家庭住址：", "疾病编码："})
        EXPECT_FALSE(labelled(*f, label)) << label;
    // The checks below use isVisible, which is true only in a window that is shown.
    f->show();
    for (QWidget *hidden : std::initializer_list<QWidget *>{f->DBComboBox_XB, f->DBEdit_SR, f->DBEdit_DZ, f->DBEdit_SFZH,
                                                            f->DBEdit_JBBM, f->DBMemo_ZDJG})
        EXPECT_FALSE(hidden->isVisible()) << hidden->metaObject()->className();
    // The diagnosis has two widgets: the memo of the ordinary window is hidden and this
    // single-line edit takes its place.
    EXPECT_TRUE(f->DBEdit_ZDJG->isVisible());
    // No templates, drug library or repeat visit for animals.
    const PrescriptionAids *aids = PrescriptionAidsOf(*f);
    ASSERT_TRUE(aids);
    EXPECT_FALSE(aids->btAgain->isVisible());
    EXPECT_FALSE(aids->DBLookupComboboxEh_MB->isVisible());
    for (int tab = 0; tab < aids->PageControl1->count(); ++tab)
        EXPECT_NE(aids->PageControl1->tabText(tab), u("自定义处方"));
    EXPECT_EQ(f->DBComboBox_NL->count(), 0);
    EXPECT_EQ(f->DBComboBox_YYFW->count(), 2);
    // ZL keeps its field but is titled as a quantity, because it is typed here and not worked out
    // from a dose. The dose columns are missing from the grid, so columnByField gives null for
    // them.
    EXPECT_EQ(f->DBGridEh1->columnByField(QStringLiteral("ZL"))->title(), u("数量"));
    EXPECT_EQ(f->DBGridEh1->columnByField(QStringLiteral("YFYL"))->title(), u("用法用量"));
    for (const char *dose : {"YL", "DW", "YF", "PL", "TS", "JL"})
        EXPECT_EQ(f->DBGridEh1->columnByField(QLatin1String(dose)), nullptr) << dose;

    // The drug by its code: a quantity of one and its usage text.
    db::Dataset &l = f->Record().lines();
    l.Edit();
    l.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    // With no dose to calculate from, the quantity starts at 1.
    EXPECT_EQ(l.FieldByName(QStringLiteral("ZL")).AsFloat(), 1);
    EXPECT_EQ(l.FieldByName(QStringLiteral("YFYL")).AsString(), u("每吨饲料200克"));

    // The animal kind, then the dispenser even for a plain save; then it is stored.
    struct Case
    {
        bool kind, dispenser;
        const char *refusal;
    };
    // In each case one required field is empty, and the message has to name that field. The second
    // call also fills in the animal kind that the first had left out.
    for (const Case &c : {Case{false, true, "请先填写[畜别]！"}, Case{true, false, "请先填写[调配人员]！"}}) {
        fillVeterinary(*f, c.kind, c.dispenser);
        ScriptedResponder responder;
        responder.expectMessage(u(c.refusal), ui::Answer::Ok);
        f->btSave->click();
    }
    // The focus rests on the dispenser, the field refused last, and neither attempt has stored a
    // header.
    EXPECT_EQ(f->focusWidget(), f->DBComboBox_TPRY);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 0);
    fillVeterinary(*f, true, true);
    typeInto(f->DBEdit_ZDJG, u("腹泻"));
    f->DBComboBox_YYFW->setEditText(u("群体给药"));
    typeInto(f->DBComboBox_YYFW->lineEdit(), u("群体给药"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        f->btSaveClick();
    }
    // The columns are joined in SQL, where a null would make the whole text null, so XB is read
    // through coalesce. The expected text therefore ends in a bar with nothing behind it.
    const QString header = QStringLiteral("select CB || '|' || TZ || '|' || YYFW || '|' || ZDJG || '|' || coalesce(XB,'') "
                                          "from CFD_ZB where ID=?");
    EXPECT_EQ(conn().scalar(header, {number}).toString(), u("猪|80kg|群体给药|腹泻|"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select YFYL from CFD_MX where ID=?"), {number}).toString(), u("每吨饲料200克"));
}

// 打印 saves first and shows the shipped template with the stored pictures; the veterinary window
// prints without them. 打印格式 resolves the template again.
TEST_P(PrescriptionFormTest, PrintingSavesThenShowsTheTemplateWithItsPictures)
{
    useShippedTemplate();
    auto f = open();
    const QString number = f->Edit_ID->text();
    EXPECT_EQ(QFileInfo(f->PrintFile()).fileName(), u("处方单.frf"));
    EXPECT_TRUE(f->PrintPreview());
    {
        // A save refused prints nothing.
        ScriptedResponder responder;
        // The prescription is still blank, so the save is refused at the name. No preview is
        // queued, as none may open.
        responder.expectMessage(u("请先填写[姓名]！"), ui::Answer::Ok);
        f->btPrintClick();
    }
    fill(*f);
    db::Dataset &h = f->Record().header();
    h.Edit();
    // Only the second picture is set, which lets the layout checks tell a filled place from an
    // empty one.
    h.FieldByName(QStringLiteral("PIC2")).SetValue(jpeg());
    {
        ScriptedResponder responder;
        int shown = 0;
        expectPreview(responder, &shown);
        f->btPrintClick();
        EXPECT_EQ(shown, 1);
    }
    // No save button was pressed, so the stored line comes from the save that printing makes
    // first.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CFD_MX where ID=?"), {number}).toInt(), 1);
    // Gives false for a missing page, a missing item and an item without an image alike, so it can
    // be used on a layout that has no such picture.
    const auto picture = [](const report::LaidOutReport &laidOut, const char *name) {
        const report::PlacedItem *item = laidOut.pages.empty() ? nullptr : laidOut.pages[0].find(QLatin1String(name));
        return item && !item->image.isNull();
    };
    const report::LaidOutReport laidOut = f->LayOutPrint();
    // An ASSERT, because the checks that follow read pages[0].
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_TRUE(picture(laidOut, "Picture2"));
    EXPECT_FALSE(picture(laidOut, "Picture1"));
    EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("Title"))->text.endsWith(u("处方单")));
    EXPECT_NE(laidOut.pages[0].find(QStringLiteral("YPMC")), nullptr);

    // This opens the same stored prescription, so the picture is left out because of the window
    // and not for lack of data.
    std::unique_ptr<TFormXS_CF_Add_SY> veterinary(TFormXS_CF_Add_SY::CreateForPrescription(nullptr, nullptr, {}, number, 0));
    EXPECT_FALSE(picture(veterinary->LayOutPrint(), "Picture2"));

    const QString mine = programFolder() + QStringLiteral("/mine.frf");
    // The copy has the same content under another name, so the path alone shows which template was
    // resolved.
    ASSERT_TRUE(QFile::copy(f->PrintFile(), mine));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("CFD"), QStringLiteral("FileName"), mine);
    ScriptedResponder responder;
    // The format dialog is dismissed without a choice. The window still has to read the setting
    // again, since the ini file was changed behind its back.
    responder.expectDialog(QStringLiteral("FormPrintFormat_ALL"), [](QDialog &) { return int(QDialog::Rejected); });
    f->btFormatClick();
    EXPECT_EQ(f->PrintFile(), mine);
}

// A new account set stores the shipped template as its global format, and the window finds it.
TEST_P(PrescriptionFormTest, TheShippedTemplateResolvesOnAFreshSet)
{
    const QString shipped =
        QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/处方单/处方单.frf"));
    const QString folder = core::PrintFamilyFolder(core::PrintFamily::DJ) + u("处方单");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file has to be in the program's format folder before StoreShippedPrintFormats runs, as
    // that call takes the templates from there.
    ASSERT_TRUE(QFile::copy(shipped, folder + u("/处方单.frf")));
    EXPECT_GE(core::StoreShippedPrintFormats(core::MainDb()), 1);
    loginAsAdmin();
    // Set after the login, as in SetUp, since the session now belongs to another operator.
    core::Session().OperatorDept = QStringLiteral("01");
    auto f = open();
    ASSERT_FALSE(f->PrintFile().isEmpty());
    // The path lies in the global folder, which shows that the stored format was used and not the
    // copy made above.
    EXPECT_TRUE(f->PrintFile().startsWith(core::PrintGlobalFolder(core::PrintFamily::DJ))) << f->PrintFile().toStdString();
    const report::LaidOutReport laidOut = f->LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("ID"))->text, u("处方编号：") + f->Edit_ID->text());
}

// The navigator moves, inserts and deletes without asking, but not on a locked prescription; Enter
// moves on, Esc closes.
TEST_P(PrescriptionFormTest, TheNavigatorKeysAndReaders)
{
    auto f = open();
    db::Dataset &l = f->Record().lines();
    ScriptedResponder responder;
    // A new prescription starts with one line, so two inserts make three.
    f->btInsert->click();
    f->btInsert->click();
    EXPECT_EQ(l.RecordCount(), 3);
    // The grid counts rows from 0, so 2 is the new third line, with the cursor on the drug code
    // ready for input. RecNo in the moves below counts from 1.
    EXPECT_EQ(f->DBGridEh1->currentIndex().row(), 2);
    EXPECT_EQ(f->DBGridEh1->column(f->DBGridEh1->currentIndex().column()).fieldName(), QStringLiteral("YPBM"));
    struct Move
    {
        QToolButton *button;
        int row;
    };
    // The order matters, as each move starts where the one before ended: first 1, next 2, last 3,
    // prior 2.
    for (const Move &m : {Move{f->btFirst, 1}, {f->btNext, 2}, {f->btLast, 3}, {f->btPrior, 2}}) {
        m.button->click();
        EXPECT_EQ(l.RecNo(), m.row) << m.button->objectName().toStdString();
    }
    // Nothing is queued on the responder, so a question before deleting would be unexpected.
    f->btDelete->click();
    EXPECT_EQ(l.RecordCount(), 2);

    f->show();
    f->DBEdit_XM->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Sent straight to the edit, so the test does not need the window to be active. Return has to
    // move the focus on and must not close the dialog.
    QApplication::sendEvent(f->DBEdit_XM, &enter);
    EXPECT_NE(f->focusWidget(), f->DBEdit_XM);
    EXPECT_TRUE(f->isVisible());

    // [&1] reads this window's own ID-card reader ([CFD] XH, DK) into the patient, whatever the
    // workstation's reader is; [&2] takes the patient from a member card's member.
    lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("DKQ-116D"),
                                           QStringLiteral("DKQ-116D/Syn_IDCardRead"));
    reader.holds(lumora::testing::FakeCardReader::idCard(u("王五"), u("女"), QStringLiteral("19900102"),
                                                         u("杭州市上城区一号"), QStringLiteral("330102199001020027")));
    // Written after the window was opened, so the reader settings have to be read at the click.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("XH"), QStringLiteral("DKQ-116D"));
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("DK"), QStringLiteral("USB"));
    // A different reader is set for the workstation. The check after reading shows that the
    // window's own choice did not overwrite it.
    core::Settings().CardReaderType = QStringLiteral("HCE300");
    f->btReadSFZ->click();
    EXPECT_EQ(f->DBEdit_XM->text(), u("王五"));
    EXPECT_EQ(f->DBEdit_SFZH->text(), QStringLiteral("330102199001020027"));
    EXPECT_EQ(f->DBEdit_DZ->text(), u("杭州市上城区一号"));
    EXPECT_EQ(core::Settings().CardReaderType, QStringLiteral("HCE300"));
    insert(QStringLiteral("BM_WLDW"), {{"BM", "M7"}, {"MC", u("赵六")}, {"DWLX", 3}, {"DZ", u("宁波")}});
    {
        // The fake entry ties the card C7 to member M7 for this block only; the dialog itself is
        // just accepted.
        const lumora::testing::FakeMemberCardEntry entry(QStringLiteral("M7"), QStringLiteral("C7"));
        responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Accepted); });
        f->btReadHYK->click();
    }
    EXPECT_EQ(f->DBEdit_XM->text(), u("赵六"));
    // The member's code goes into the header along with the name, so the prescription is linked to
    // M7.
    EXPECT_EQ(f->Record().header().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("M7"));

    // State 2 is a submitted prescription, which opens locked.
    insert(QStringLiteral("CFD_ZB"), {{"ID", "CF9"}, {"XM", u("张三")}, {"SFZT", "2"}, {"SH", "F"}, {"YY", "F"}});
    insert(QStringLiteral("CFD_MX"), {{"ID", "CF9"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"ZL", 2}});
    auto locked = open(QStringLiteral("CF9"));
    locked->btInsert->click();
    locked->btDelete->click();
    EXPECT_EQ(locked->Record().lines().RecordCount(), 1);
    locked->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc goes to the window itself. It has to close without a question, as nothing is queued for
    // one.
    QApplication::sendEvent(locked.get(), &escape);
    EXPECT_FALSE(locked->isVisible());
}

LUMORA_INSTANTIATE_ENGINES(PrescriptionFormTest);

} // namespace
