/*
 * Checks the pharmacist's decision dialogs and the queue window that leads to them. The dialogs
 * are clicked without being shown, and give back Decision, Opinion and a dialog result, with a
 * replaceable Verify function in place of a fingerprint reader. The queue tests build on the same
 * employees, add prescriptions in several SFZT states, and compare the window's list with the
 * table, since another user may change a state in between. INI values, session rights and prompt
 * expectations must be set before the window or click that uses them.
 */
#include "retail/review/prescription_review_form.h"

#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/media/sound_player.h"
#include "platform/ui/data_grid.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
        // Two pharmacists share the name 王芳 and differ in code, title and password, so a lookup by
        // name would pick the wrong one. 李强 has another post and serves as the person who may not
        // review.
        employee("0101", "王芳", "处方审核岗", "执业药师", "1111");
        employee("0102", "王芳", "处方审核岗", "", "2222");
        employee("0103", "李强", "处方开据岗", "", "3333");
        // The operator is the second 王芳; the remote dialog proves the operator and not a chosen
        // name.
        loginAs(QStringLiteral("0102"), QStringLiteral("2"), QStringLiteral("王芳"), QStringLiteral("wf2"));
    }

    void employee(const char *code, const char *name, const char *posts, const char *title, const char *password)
    {
        // The password is stored hashed, and the fingerprint is "FP" plus the code, so a test can
        // tell from the text whose print was asked for.
        insert(QStringLiteral("BM_YG"),
               {{"BM", code}, {"ID", code}, {"MC", QString::fromUtf8(name)}, {"BMBM", "01"},
                {"GW", QString::fromUtf8(posts)}, {"ZC", QString::fromUtf8(title)},
                {"MM", sys::hashPassword(QLatin1String(password))}, {"QY_FLAG", "T"},
                {"Fingerprint", QStringLiteral("FP") + QLatin1String(code)}});
    }

    static void choose(TFormXS_CF_Audit1 &d, const char *code)
    {
        // Selects by employee code because the names are not unique. An unknown code gives index
        // -1, which leaves nothing selected.
        d.ComboBox_SFYS->setCurrentIndex(d.ComboBox_SFYS->findData(QLatin1String(code)));
    }
};

TEST_P(ReviewDialogTest, OnSiteTheChosenPharmacistsPasswordCountsAndRefusalsKeepTheDialogOpen)
{
    // The last argument picks the proof: 1 asks for a password, 0 for a fingerprint.
    std::unique_ptr<TFormXS_CF_Audit1> d(
        TFormXS_CF_Audit1::CreateForDepartment(nullptr, QStringLiteral("01"), QStringLiteral("中药处方"), 1));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("药师审方"));
    ASSERT_EQ(d->ComboBox_SFYS->count(), 2); // the doctor is not listed
    // With more than one candidate nobody is preselected, so the first click below is refused for
    // want of a pharmacist.
    EXPECT_EQ(d->ComboBox_SFYS->currentIndex(), -1);
    EXPECT_EQ(d->Edit_Password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d->Edit_Password->isHidden());

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("请先填写[审方药师]！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    d->btSureClick();
    choose(*d, "0101");
    // The password is right for 0101, so the refusal can only come from the title, which does not
    // allow a 中药处方.
    d->Edit_Password->setText(QStringLiteral("1111"));
    responder.expectMessage(QStringLiteral("您在[基础资料->员工资料]中的[职称]是[执业药师]，不能审核中药处方！"),
                            ui::Answer::Ok);
    d->btSureClick();
    choose(*d, "0102"); // the other 王芳: her own password, not the first one's
    // The field still holds 1111, which belongs to 0101.
    responder.expectMessage(QStringLiteral("密码错,请重新填写！"), ui::Answer::Ok);
    d->btSureClick();
    // Rejected is also the initial result of a QDialog, so this shows that none of the refusals
    // accepted it.
    EXPECT_EQ(d->result(), QDialog::Rejected);

    d->Edit_Password->setText(QStringLiteral("2222"));
    d->RadioButton_TH->setChecked(true);
    d->Edit_PZ->setText(QStringLiteral("剂量过大"));
    d->btSureClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Pharmacist, QStringLiteral("王芳"));
    // Returning the prescription gives "5"; approving it gives "4" in the next test.
    EXPECT_EQ(d->Decision, QStringLiteral("5"));
    EXPECT_EQ(d->Opinion, QStringLiteral("剂量过大"));
}

TEST_P(ReviewDialogTest, InFingerprintModeNoPasswordIsAskedAndAFailedPrintSaysNothing)
{
    std::unique_ptr<TFormXS_CF_Audit1> d(
        TFormXS_CF_Audit1::CreateForDepartment(nullptr, QStringLiteral("01"), QStringLiteral("西药处方"), 0));
    // Asks isHidden because the dialog is never shown: isVisible would be false for every child,
    // hidden on purpose or not.
    EXPECT_TRUE(d->Edit_Password->isHidden());
    EXPECT_TRUE(d->Label_Password->isHidden());
    bool matches = false;
    QString asked;
    // Captures matches by reference, so changing the variable later changes the answer without a
    // new function.
    d->Verify = [&](const QString &stored) {
        asked = stored;
        return matches;
    };
    choose(*d, "0102");
    ScriptedResponder responder; // no prompt expected
    d->btSureClick();
    // The print compared is that of the pharmacist chosen in the list.
    EXPECT_EQ(asked, QStringLiteral("FP0102"));
    EXPECT_EQ(d->result(), QDialog::Rejected);
    matches = true;
    d->btSureClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Decision, QStringLiteral("4"));

    // One pharmacist in the department: chosen already.
    main().execute(QStringLiteral("update BM_YG set GW='' where BM='0101'"));
    std::unique_ptr<TFormXS_CF_Audit1> one(
        TFormXS_CF_Audit1::CreateForDepartment(nullptr, QStringLiteral("01"), QStringLiteral("西药处方"), 1));
    EXPECT_EQ(one->ComboBox_SFYS->currentData().toString(), QStringLiteral("0102"));
}

TEST_P(ReviewDialogTest, TheRemoteDecisionProvesTheOperatorOnlyByFingerprint)
{
    std::unique_ptr<TFormXS_CF_Audit0> d(TFormXS_CF_Audit0::CreateForCheck(nullptr, 1));
    // Mode 1 must accept the decision without calling Verify, so any call fails the test.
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
    // There is no pharmacist to choose here, so the stored print is that of the logged-in
    // operator.
    EXPECT_EQ(asked, QStringLiteral("FP0102"));
    EXPECT_EQ(f->result(), QDialog::Rejected);
    // The decision is handed out only after the proof: 退回 was selected, yet nothing is set when
    // the print fails.
    EXPECT_TRUE(f->Decision.isEmpty());
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ReviewDialogTest);

namespace {

// Takes the place of the real player: notes the path and reports success at once, so a test
// neither waits nor makes a noise.
class NoSound : public media::SoundPlayer
{
public:
    bool playToEnd(const QString &path) override
    {
        played << path;
        return true;
    }
    QStringList played;
};

// Inherits the employees of the dialog tests, since the queue opens the same dialog and checks the
// same posts and titles.
class ReviewQueueTest : public ReviewDialogTest
{
protected:
    void SetUp() override
    {
        ReviewDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Replaces the pharmacist's login from the base SetUp; tests that need limited rights log
        // in again themselves.
        loginAsAdmin();
        // IDs and hours rise together, so CF3 is both the last row and the newest one. The states
        // 1, 2 and 5 are not submitted, submitted and returned.
        prescription("CF1", "1", 8);
        prescription("CF2", "2", 9);
        prescription("CF3", "5", 10);
    }

    void prescription(const char *id, const char *state, int hour, const char *type = "西药处方")
    {
        // ZDR is the administrator's name, which matters when another operator tries to delete the
        // prescription.
        insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(hour, 0))},
                                          {"SFZT", state}, {"BMBM", "01"}, {"ZDR", "管理员"}, {"XM", "张三"},
                                          {"CFLX", QString::fromUtf8(type)}, {"SH", "F"}});
        insert(QStringLiteral("CFD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"ZL", 2}});
    }

    // The window keeps a pointer to m_sound, so it must be gone before the fixture is. The tests
    // hold it in a local variable, which ensures that.
    std::unique_ptr<TFormXS_CF_Manager> open() { return std::make_unique<TFormXS_CF_Manager>(nullptr, &m_sound); }

    static void go(TFormXS_CF_Manager &q, const char *id)
    {
        // The buttons depend on the state of the current row, so they are refreshed by hand after
        // the move.
        ASSERT_TRUE(q.SQL_List.Locate(QStringLiteral("ID"), {QLatin1String(id)})) << id;
        q.UpdateButtons();
    }

    QString stored(const char *column, const char *id)
    {
        // Reads the table and not the window's list, so a stale list can be told from a wrong
        // write. A deleted row reads as empty text.
        return db::convert::toText(
            conn().scalar(QStringLiteral("select %1 from CFD_ZB where ID=?").arg(QLatin1String(column)), {id}));
    }

    NoSound m_sound;
};

TEST_P(ReviewQueueTest, RemotelyTheQueueSubmitsAndAcceptsOnTheStateItShowed)
{
    // Written before open because the window reads its settings as it is created. The value 0
    // means remote; with no entry the queue works on site.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("SFLX"), QStringLiteral("0"));
    auto q = open();
    EXPECT_EQ(q->windowTitle(), QStringLiteral("远程审方"));
    EXPECT_EQ(q->SQL_List.RecordCount(), 3);
    EXPECT_EQ(q->SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("CF3")); // the last row
    // The current row is the returned CF3: remotely it can be submitted again but not reviewed. On
    // site the same row offers the opposite.
    EXPECT_TRUE(q->tbSubmit->isEnabled());
    EXPECT_FALSE(q->tbReview->isEnabled());
    EXPECT_FALSE(q->tbAdd->isEnabled()); // the prescription window is not given
    // Grid rows count from 0, so row 2 is CF3, and its red colour marks the returned state.
    EXPECT_EQ(q->DBGridEh1->rowTextColor(2), QColor(Qt::red));
    const int stateColumn = q->DBGridEh1->columnByField(QStringLiteral("SFZT"))->index();
    EXPECT_EQ(q->DBGridEh1->model()->index(2, stateColumn).data().toString(), QStringLiteral("审方退回"));
    EXPECT_FALSE(q->DBGridEh1->rowTextColor(0).isValid());

    ScriptedResponder responder;
    go(*q, "CF1");
    responder.expectMessage(QStringLiteral("【提交处方】成功！"), ui::Answer::Ok);
    q->tbSubmitClick();
    EXPECT_EQ(stored("SFZT", "CF1"), QStringLiteral("2"));
    // The list was read again after the submission, and the cursor came back to the same
    // prescription.
    EXPECT_EQ(q->SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("CF1"));
    // Once submitted, the prescription can be viewed but no longer edited, and the button text
    // says so.
    EXPECT_EQ(q->tbEdit->text(), QStringLiteral("调阅[&L]"));
    EXPECT_TRUE(q->tbAccept->isEnabled());

    // Another pharmacist takes it first: this one is told and the list shows the new state.
    ASSERT_TRUE(AcceptForReview(conn(), QStringLiteral("CF1"), QStringLiteral("2"), QStringLiteral("赵敏")));
    responder.expectMessage(QStringLiteral("【接收处方】失败，原因：审方状态已改变！"), ui::Answer::Ok);
    // The list still shows state 2 while the table has 3. Accepting is tied to the state shown, so
    // it fails instead of replacing 赵敏.
    q->tbAcceptClick();
    EXPECT_EQ(stored("SFYS", "CF1"), QStringLiteral("赵敏"));
    EXPECT_EQ(q->SQL_List.FieldByName(QStringLiteral("SFZT")).AsString(), QStringLiteral("3"));

    go(*q, "CF2");
    responder.expectMessage(QStringLiteral("【接收处方】成功！"), ui::Answer::Ok);
    q->tbAcceptClick();
    // The accepting operator's name is stored as the pharmacist.
    EXPECT_EQ(stored("SFYS", "CF2"), QStringLiteral("管理员"));

    // The operator without the review post is refused before any window.
    // Without the header-edit right the window says so once and the grid offers no double-click.
    loginAs(QStringLiteral("0103"), QStringLiteral("3"), QStringLiteral("李强"), QStringLiteral("lq"));
    core::Session().DeptRights = QStringLiteral("'01'");
    // Expected before open because the message appears while the window is being created.
    responder.expectMessage(QStringLiteral("对不起，您没有["), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    auto other = open();
    EXPECT_TRUE(other->DBGridEh1->toolTip().isEmpty());
    go(*other, "CF2");
    responder.expectMessage(QStringLiteral("您在[基础资料->员工资料]中的[岗位]不是[处方审核岗]，不能审方！"), ui::Answer::Ok);
    other->tbReviewClick();

    // A licensed pharmacist takes no Chinese-medicine prescription either.
    prescription("CF4", "3", 11, "中药处方");
    loginAs(QStringLiteral("0101"), QStringLiteral("1"), QStringLiteral("王芳"), QStringLiteral("wf1"));
    // This right keeps the window from complaining on opening, so the prompt expected next is the
    // one about the title.
    core::Session().OtherRights = QStringLiteral("'CFTZ'");
    auto licensed = open();
    go(*licensed, "CF4");
    // Remotely the title checked is that of the operator, before any prescription window opens,
    // and the state stays at 3.
    responder.expectMessage(QStringLiteral("您在[基础资料->员工资料]中的[职称]是[执业药师]，不能审核中药处方！"), ui::Answer::Ok);
    licensed->tbReviewClick();
    EXPECT_EQ(stored("SFZT", "CF4"), QStringLiteral("3"));
}

TEST_P(ReviewQueueTest, OnSiteTheQueueReviewsThroughTheDialogAndOnlyAdminDeletesSubmittedOnes)
{
    auto q = open();
    go(*q, "CF3");
    // On site there is no submitting and accepting between two people, so even a returned
    // prescription can be reviewed directly.
    EXPECT_TRUE(q->tbReview->isEnabled());
    EXPECT_FALSE(q->tbSubmit->isEnabled());
    ScriptedResponder responder;
    // The handler has to be in place before tbReviewClick, which returns only after the dialog is
    // done. The class name given here is what makes the cast valid.
    responder.expectDialog(QStringLiteral("TFormXS_CF_Audit1"), [](QDialog &d) {
        auto &audit = static_cast<TFormXS_CF_Audit1 &>(d);
        audit.ComboBox_SFYS->setCurrentIndex(audit.ComboBox_SFYS->findData(QStringLiteral("0102")));
        audit.Edit_Password->setText(QStringLiteral("2222"));
        audit.Edit_PZ->setText(QStringLiteral("合理"));
        audit.btSureClick();
        return audit.result();
    });
    q->tbReviewClick();
    EXPECT_EQ(stored("SFZT", "CF3"), QStringLiteral("4"));
    // Approval sets the audit flag along with state 4.
    EXPECT_EQ(stored("SH", "CF3"), QStringLiteral("T"));
    // The administrator is logged in, but the name stored is that of the pharmacist who proved
    // herself in the dialog.
    EXPECT_EQ(stored("SFYS", "CF3"), QStringLiteral("王芳"));
    EXPECT_EQ(stored("PZ", "CF3"), QStringLiteral("合理"));
    EXPECT_EQ(q->SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("CF3"));

    // A cancelled dialog changes nothing.
    go(*q, "CF1");
    responder.expectDialog(QStringLiteral("TFormXS_CF_Audit1"), [](QDialog &) { return int(QDialog::Rejected); });
    q->tbReviewClick();
    EXPECT_EQ(stored("SFZT", "CF1"), QStringLiteral("1"));

    go(*q, "CF2");
    EXPECT_TRUE(q->tbDelete->isEnabled());
    // Taken on another computer since the list was read: nothing goes.
    ASSERT_TRUE(AcceptForReview(conn(), QStringLiteral("CF2"), QStringLiteral("2"), QStringLiteral("赵敏")));
    responder.expectMessage(QStringLiteral("您确信要删除当前行吗?"), ui::Answer::Yes);
    // The confirmation comes first and the state check second, so both messages are scripted in
    // this order. The list shows 2 and the table already has 3.
    responder.expectMessage(QStringLiteral("删除失败！原因：审方状态已改变！"), ui::Answer::Ok);
    q->tbDeleteClick();
    EXPECT_EQ(stored("ID", "CF2"), QStringLiteral("CF2"));
    // The failed attempt refreshed the list, so the state shown and stored now agree and the
    // administrator's second attempt goes through.
    go(*q, "CF2");
    responder.expectMessage(QStringLiteral("您确信要删除当前行吗?"), ui::Answer::Yes);
    q->tbDeleteClick();
    // The detail lines must go with the header, or they would be left without an owner.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CFD_MX where ID='CF2'")).toInt(), 0);
    EXPECT_TRUE(stored("ID", "CF2").isEmpty());

    prescription("CF4", "2", 11);
    loginAs(QStringLiteral("0102"), QStringLiteral("2"), QStringLiteral("王芳"), QStringLiteral("wf2"));
    core::Session().DeptRights = QStringLiteral("'01'");
    core::Session().OtherRights = QStringLiteral("'CFTZ'");
    auto pharmacist = open();
    EXPECT_EQ(pharmacist->DBGridEh1->toolTip(), QStringLiteral("双击－编辑处方标题信息"));
    go(*pharmacist, "CF4");
    // State 2 shuts out an ordinary operator, while the administrator could delete CF2 in the same
    // state.
    EXPECT_FALSE(pharmacist->tbDelete->isEnabled());
    go(*pharmacist, "CF1"); // made by 管理员
    // The button looks at the state alone, and CF1 is still at 1. Who made it is checked on the
    // click, before any question is asked.
    EXPECT_TRUE(pharmacist->tbDelete->isEnabled());
    responder.expectMessage(QStringLiteral("该处方非您本人录入，不能删除！"), ui::Answer::Ok);
    pharmacist->tbDeleteClick();
    EXPECT_EQ(stored("ID", "CF1"), QStringLiteral("CF1"));
}

TEST_P(ReviewQueueTest, ThePollFollowsTheSettingAndTheVeterinaryListNamesTheOwner)
{
    auto q = open();
    EXPECT_EQ(q->DBLookupComboboxEh_BM->currentText(), QStringLiteral("全部"));
    // Without an interval in the settings no polling takes place.
    EXPECT_FALSE(q->Poller().isPolling());
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("JGSJ"), QStringLiteral("30"));
    // Reads the settings again in the open window. The interval is given in seconds, so 30 becomes
    // 30000 ms.
    q->LoadQueueSettings();
    EXPECT_TRUE(q->Poller().isPolling());
    EXPECT_EQ(q->Poller().intervalMs(), 30000);
    // The list has been seen up to CF3; a newer submitted one is found until the list is queried.
    EXPECT_EQ(q->Poller().seen(), QDateTime(QDate(2026, 12, 21), QTime(10, 0)));
    EXPECT_FALSE(q->Poller().poll());
    // CF5 is submitted at 12:00, later than the 10:00 seen so far, so the poll reports it.
    prescription("CF5", "2", 12);
    EXPECT_TRUE(q->Poller().poll());
    // Querying moves the seen time up to CF5, and the poll has nothing new to report.
    q->tbQueryClick();
    EXPECT_FALSE(q->Poller().poll());

    // The mode is set before open so that the new window builds its columns by it.
    core::Settings().VeterinaryMode = true;
    auto vet = open();
    EXPECT_EQ(vet->DBGridEh1->columnByField(QStringLiteral("XM"))->title(), QStringLiteral("畜主姓名"));
    for (const char *hidden : {"XB", "NL", "DZ"})
        EXPECT_FALSE(vet->DBGridEh1->columnByField(QLatin1String(hidden))->isVisible()) << hidden;
}

TEST_P(ReviewQueueTest, TheWindowsItOpensAreTheProgramsAndTheListComesBackToTheRow)
{
    // Collects what the windows ask to open, in order, as number/mode.
    QStringList opened;
    // The openers are static and shared by all queue windows. They hold a reference to the local
    // list, so they are cleared at the end of this test.
    TFormXS_CF_Manager::SetRecordOpener([&](QWidget *, const QString &number, int mode) {
        opened << number + QLatin1Char('/') + QString::number(mode);
    });
    TFormXS_CF_Manager::SetHeaderEditOpener([&](QWidget *, const QString &number) { opened << QStringLiteral("edit ") + number; });
    TFormXS_CF_Manager::SetOptionsOpener([&](QWidget *, const QString &) {
        opened << QStringLiteral("options");
        // Changes the mode as the options window would; the queue must read its settings again
        // once the opener returns.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("SFLX"), QStringLiteral("0"));
    });
    auto q = open();
    // The button is enabled because an opener is set; without one it stays disabled.
    EXPECT_TRUE(q->tbAdd->isEnabled());
    go(*q, "CF1");
    q->tbEditClick();
    EXPECT_EQ(q->SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("CF1"));
    q->DBGridEh1DblClick();
    q->tbAddClick();
    EXPECT_FALSE(q->QueueSettings().remote);
    q->tbConfigClick();
    EXPECT_TRUE(q->QueueSettings().remote);
    // Remotely the decision is taken in the prescription window, opened for review.
    main().execute(QStringLiteral("update BM_YG set GW='处方审核岗' where BM='0103'"));
    main().execute(QStringLiteral("update CFD_ZB set SFZT='3' where ID='CF2'"));
    loginAs(QStringLiteral("0103"), QStringLiteral("3"), QStringLiteral("李强"), QStringLiteral("lq"));
    core::Session().DeptRights = QStringLiteral("'01'");
    core::Session().OtherRights = QStringLiteral("'CFTZ'");
    auto remote = open();
    go(*remote, "CF2");
    remote->tbReviewClick();
    // Mode 0 opens for editing and 1 for review. A new prescription has no number yet, hence "/0".
    EXPECT_EQ(opened, (QStringList{"CF1/0", "edit CF1", "/0", "options", "CF2/1"}));
    TFormXS_CF_Manager::SetRecordOpener({});
    TFormXS_CF_Manager::SetHeaderEditOpener({});
    TFormXS_CF_Manager::SetOptionsOpener({});
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ReviewQueueTest);
