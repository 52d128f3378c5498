/*
 * Checks the two dialogs in which a pharmacist passes or returns a prescription. In the on-site
 * one a pharmacist is picked from a list and proves who they are by password or fingerprint; in
 * the remote one the logged-in operator decides, and is checked just in fingerprint mode. The last
 * argument of the factories picks the mode, 1 for password and 0 for fingerprint. An accepted
 * dialog leaves its result in Decision and Opinion for the caller to read.
 */
#include "retail/prescription_review_form.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

class ReviewDialogTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Two employees share a name but differ in code, title and password, so a mix-up by name
        // would show. The third has another post and must stay off the list.
        employee("0101", "王芳", "处方审核岗", "执业药师", "1111");
        employee("0102", "王芳", "处方审核岗", "", "2222");
        employee("0103", "李强", "处方开据岗", "", "3333");
        // The operator is the second of the two namesakes, so the remote dialog has to ask for the
        // print of 0102.
        loginAs(QStringLiteral("0102"), QStringLiteral("2"), QStringLiteral("王芳"), QStringLiteral("wf2"));
    }

    void employee(const char *code, const char *name, const char *posts, const char *title, const char *password)
    {
        // The password is stored hashed, as the dialog expects it. The print is "FP" plus the
        // code, for example FP0102, which lets a test see whose print was asked for.
        insert(QStringLiteral("BM_YG"),
               {{"BM", code}, {"ID", code}, {"MC", QString::fromUtf8(name)}, {"BMBM", "01"},
                {"GW", QString::fromUtf8(posts)}, {"ZC", QString::fromUtf8(title)},
                {"MM", sys::hashPassword(QLatin1String(password))}, {"QY_FLAG", "T"},
                {"Fingerprint", QStringLiteral("FP") + QLatin1String(code)}});
    }

    static void choose(TFormXS_CF_Audit1 &d, const char *code)
    {
        // Selects by code, because the shown name is not unique. A code that is not listed gives
        // -1 and clears the choice.
        d.ComboBox_SFYS->setCurrentIndex(d.ComboBox_SFYS->findData(QLatin1String(code)));
    }
};

TEST_P(ReviewDialogTest, OnSiteTheChosenPharmacistsPasswordCountsAndRefusalsKeepTheDialogOpen)
{
    std::unique_ptr<TFormXS_CF_Audit1> d(
        TFormXS_CF_Audit1::CreateForDepartment(nullptr, QStringLiteral("01"), QStringLiteral("中药处方"), 1));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("药师审方"));
    ASSERT_EQ(d->ComboBox_SFYS->count(), 2); // the doctor is not listed
    // With two candidates nobody is chosen in advance.
    EXPECT_EQ(d->ComboBox_SFYS->currentIndex(), -1);
    EXPECT_EQ(d->Edit_Password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d->Edit_Password->isHidden());

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("请先填写[审方药师]！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    d->btSureClick();
    choose(*d, "0101");
    // This is the right password for 0101, so the refusal that follows can come only from the
    // title, which does not allow this kind of prescription.
    d->Edit_Password->setText(QStringLiteral("1111"));
    responder.expectMessage(QStringLiteral("您在[基础资料->员工资料]中的[职称]是[执业药师]，不能审核中药处方！"),
                            ui::Answer::Ok);
    d->btSureClick();
    choose(*d, "0102"); // the other 王芳: her own password, not the first one's
    responder.expectMessage(QStringLiteral("密码错,请重新填写！"), ui::Answer::Ok);
    d->btSureClick();
    // No new password was typed for 0102, and the dialog is still not accepted after three
    // refusals.
    EXPECT_EQ(d->result(), QDialog::Rejected);

    d->Edit_Password->setText(QStringLiteral("2222"));
    // Returning the prescription gives decision "5"; the passing choice gives "4".
    d->RadioButton_TH->setChecked(true);
    d->Edit_PZ->setText(QStringLiteral("剂量过大"));
    d->btSureClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Pharmacist, QStringLiteral("王芳"));
    EXPECT_EQ(d->Decision, QStringLiteral("5"));
    EXPECT_EQ(d->Opinion, QStringLiteral("剂量过大"));
}

TEST_P(ReviewDialogTest, InFingerprintModeNoPasswordIsAskedAndAFailedPrintSaysNothing)
{
    std::unique_ptr<TFormXS_CF_Audit1> d(
        TFormXS_CF_Audit1::CreateForDepartment(nullptr, QStringLiteral("01"), QStringLiteral("西药处方"), 0));
    EXPECT_TRUE(d->Edit_Password->isHidden());
    EXPECT_TRUE(d->Label_Password->isHidden());
    bool matches = false;
    QString asked;
    // Captures by reference, so changing matches later turns the same check from a refusal into a
    // pass, and asked keeps the print that was handed in.
    d->Verify = [&](const QString &stored) {
        asked = stored;
        return matches;
    };
    choose(*d, "0102");
    ScriptedResponder responder; // no prompt expected
    d->btSureClick();
    EXPECT_EQ(asked, QStringLiteral("FP0102"));
    EXPECT_EQ(d->result(), QDialog::Rejected);
    matches = true;
    d->btSureClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Decision, QStringLiteral("4"));

    // One pharmacist in the department: chosen already.
    main().execute(QStringLiteral("update BM_YG set GW='' where BM='0101'"));
    // With the post of 0101 cleared, 0102 is the single entry and is selected at once, unlike the
    // list of two above.
    std::unique_ptr<TFormXS_CF_Audit1> one(
        TFormXS_CF_Audit1::CreateForDepartment(nullptr, QStringLiteral("01"), QStringLiteral("西药处方"), 1));
    EXPECT_EQ(one->ComboBox_SFYS->currentData().toString(), QStringLiteral("0102"));
}

TEST_P(ReviewDialogTest, TheRemoteDecisionProvesTheOperatorOnlyByFingerprint)
{
    std::unique_ptr<TFormXS_CF_Audit0> d(TFormXS_CF_Audit0::CreateForCheck(nullptr, 1));
    // Password mode must not ask for a print here, so a call fails the test even if the dialog
    // would otherwise accept.
    d->Verify = [](const QString &) {
        ADD_FAILURE() << "no print in password mode";
        return false;
    };
    EXPECT_TRUE(d->RadioButton_TG->isChecked());
    EXPECT_EQ(d->Edit_PZ->maxLength(), 50);
    d->Edit_PZ->setText(QStringLiteral("同意"));
    d->btSureClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Decision, QStringLiteral("4"));
    EXPECT_EQ(d->Opinion, QStringLiteral("同意"));

    std::unique_ptr<TFormXS_CF_Audit0> f(TFormXS_CF_Audit0::CreateForCheck(nullptr, 0));
    QString asked;
    f->Verify = [&](const QString &stored) {
        asked = stored;
        return false;
    };
    f->RadioButton_TH->setChecked(true);
    f->btSureClick();
    EXPECT_EQ(asked, QStringLiteral("FP0102"));
    EXPECT_EQ(f->result(), QDialog::Rejected);
    // A refused print leaves Decision empty although a choice was made, so a caller cannot mistake
    // the choice for a result.
    EXPECT_TRUE(f->Decision.isEmpty());
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ReviewDialogTest);
