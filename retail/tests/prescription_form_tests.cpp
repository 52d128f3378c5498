/*
 * Drives the prescription entry window as a user would: helpers type into its fields, its buttons
 * are clicked and a scripted responder answers the questions. The tests then compare the controls
 * with the rows in CFD_ZB and CFD_MX. One follows a prescription from entry through saving and
 * remote submission to reopening it locked; the other covers a refused save and the on-site
 * review, which the window reaches through the OnSiteReview callback.
 */
#include "retail/prescription_form.h"

#include "core/dm.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

QString u(const char *text) { return QString::fromUtf8(text); }

class PrescriptionFormTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), u("王芳"), QStringLiteral("wf"));
        core::Session().OperatorDept = QStringLiteral("01");
        insert(QStringLiteral("BM_CF"), {{"BM", "LY"}, {"MC", u("门诊")}, {"XH", 1}});
    }

    // Without a number the window starts a new prescription; with one it opens the stored record.
    // The caller owns the window.
    std::unique_ptr<TFormXS_CF_Add> open(const QString &number = {})
    {
        return std::unique_ptr<TFormXS_CF_Add>(TFormXS_CF_Add::CreateForPrescription(nullptr, nullptr, {}, number, 0));
    }

    static void typeInto(QLineEdit *edit, const QString &text)
    {
        // setText clears the modified flag and does not emit editingFinished, so both are supplied
        // by hand, the flag after the text. Otherwise handlers waiting for a user's edit would not
        // see one.
        edit->setText(text);
        edit->setModified(true);
        emit edit->editingFinished();
    }

    static void fill(TFormXS_CF_Add &f)
    {
        typeInto(f.DBEdit_XM, u("张三"));
        typeInto(f.DBEdit_DH, QStringLiteral("139"));
        for (auto [box, text] : {std::pair{f.DBComboBox_CFLY, u("门诊")}, {f.DBComboBox_CFLX, u("西药")},
                                 {f.DBComboBox_CFYS, u("李医生")}, {f.DBComboBox_TPRY, u("赵调配")}}) {
            // Setting the text of the box alone does not finish an edit, so its line edit gets the
            // full typing sequence too.
            box->setEditText(text);
            typeInto(box->lineEdit(), text);
        }
        f.DBMemo_ZDJG->setPlainText(u("感冒"));
        db::Dataset &l = f.Record().lines();
        // Edits the current line instead of appending one, so it relies on a new prescription
        // opening with a line in place.
        l.Edit();
        l.FieldByName(QStringLiteral("YPBM")).SetValue(QStringLiteral("Y1"));
        for (const auto &[field, value] : {std::pair{"YL", QVariant(1)}, {"PL", QVariant("tid")}, {"TS", QVariant(5)},
                                            {"JL", QVariant(2)}})
            l.FieldByName(QLatin1String(field)).SetValue(value);
        l.Post();
    }

    QVariant stored(const QString &sql) { return conn().scalar(sql); }
};

TEST_P(PrescriptionFormTest, ANewPrescriptionIsEnteredSavedAndSubmittedForRemoteReview)
{
    // Written before the window opens, as it decides between remote submission and on-site review;
    // the other test leaves it out and gets the on-site button.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("SFLX"), QStringLiteral("0"));
    auto f = open();
    const QString number = f->Edit_ID->text();
    ASSERT_FALSE(number.isEmpty());
    EXPECT_EQ(f->DBComboBox_CFLY->findText(u("门诊")), 0);
    // The window has not been shown, so isVisible would be false for any child; isVisibleTo asks
    // whether the button would appear with its window.
    EXPECT_TRUE(f->btSave1->isVisibleTo(f.get()));
    EXPECT_EQ(f->btSubmit->text(), u("提交[&S]"));
    fill(*f);
    // fill() does not set ZL, so the 8 is worked out from the other values of the line.
    EXPECT_DOUBLE_EQ(f->Record().lines().FieldByName(QStringLiteral("ZL")).AsFloat(), 8);
    typeInto(f->DBEdit_SR, QStringLiteral("1980-05-01"));
    EXPECT_EQ(f->DBComboBox_NL->currentText(), QStringLiteral("46"));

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
    EXPECT_EQ(stored(QStringLiteral("select ZL from CFD_MX where ID='") + number + QLatin1Char('\'')).toDouble(), 8);
    {
        ScriptedResponder responder;
        // Submitting asks first, then reports success and closes the window as accepted; the
        // stored state becomes "2".
        responder.expectMessage(u("您确信要提交该处方吗?"), ui::Answer::Yes);
        responder.expectMessage(u("提交成功！"), ui::Answer::Ok);
        f->btSubmitClick();
    }
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB where ID='") + number + QLatin1Char('\'')).toString(),
              QStringLiteral("2"));

    // Opened again it is locked: no save, no submit, lines read-only, and no question on closing.
    auto again = open(number);
    EXPECT_FALSE(again->btSave1->isVisibleTo(again.get()));
    EXPECT_FALSE(again->btSubmit->isVisibleTo(again.get()));
    EXPECT_TRUE(again->DBGridEh1->isReadOnly());
    EXPECT_TRUE(again->DBEdit_XM->isReadOnly());
    // The lock holds in the record as well as in the controls, so code that goes past the grid
    // cannot add a line either.
    EXPECT_FALSE(again->Record().appendLine());
    // No message is scripted, as closing a locked prescription must not ask about unsaved data.
    ScriptedResponder none;
    again->btExit->click();
}

TEST_P(PrescriptionFormTest, AMissingFieldIsRefusedWithTheFocusOnItAndOnSiteReviewWaitsForItsDialog)
{
    auto f = open();
    EXPECT_EQ(f->btSubmit->text(), u("审方[&A]"));
    EXPECT_FALSE(f->btSubmit->isVisibleTo(f.get())); // no on-site dialog handed in
    fill(*f);
    // Cleared after everything else is filled, so the phone is the one field left to complain
    // about.
    typeInto(f->DBEdit_DH, QString());
    f->show();
    {
        ScriptedResponder responder;
        responder.expectMessage(u("请先填写[联系电话]！"), ui::Answer::Ok);
        f->btSave1Click();
    }
    EXPECT_EQ(f->focusWidget(), f->DBEdit_DH);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 0);

    // With the dialog given: saved first, then the pharmacist's pass stored, and the window closes.
    typeInto(f->DBEdit_DH, QStringLiteral("139"));
    // Runs inside btSubmitClick. The checks in it prove that the record is already stored and no
    // longer new when the pharmacist is asked, and the "4" it returns is what ends up in SFZT.
    f->OnSiteReview = [this](TFormXS_CF_Add &form) -> std::optional<TFormXS_CF_Add::ReviewDecision> {
        EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 1);
        EXPECT_FALSE(form.Record().isNew());
        return TFormXS_CF_Add::ReviewDecision{QStringLiteral("4"), u("同意"), u("钱药师")};
    };
    // The callback is assigned after the window was built, so the button's visibility has to be
    // worked out again.
    f->ApplyPrescriptionState();
    EXPECT_TRUE(f->btSubmit->isVisibleTo(f.get()));
    f->btSubmitClick();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    // Joins state and review flag into one text, so "4T" checks both at once.
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB")).toString() + stored(QStringLiteral("select SH from CFD_ZB")).toString(),
              QStringLiteral("4T"));
}

LUMORA_INSTANTIATE_ENGINES(PrescriptionFormTest);

} // namespace
