/*
 * Drives the rejection report editor through its input widgets, its dataset and its click
 * handlers, then reads GSP_YPJSBGD back to compare the editor with the table. The tests start from
 * the departments, employees and drugs that the fixture seeds, with 张三 signed in. Messages and
 * dialogs are announced to a ScriptedResponder before the action that raises them, so an
 * expectation has to stand ahead of its click. Who is signed in is shared session state: the
 * editor locks or opens signing steps by it, and operatorIs changes it in mid-test.
 */
#include "purchasing/arrival/rejection_report.h"

#include "core/signoff/sign_off.h"
#include "platform/sys/secrets.h"
#include "testing/core_fixture.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::purchasing;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

class RejectionReportTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so this one
        // has to stop itself before it inserts anything.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Department 03 is left out of the rights that operatorIs grants ('01','02'). Without such
        // a row, a department list that ignored the rights would look correct.
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "03"}, {"MC", "三店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        // The three hold different posts, so the sign-off for a step can be checked to offer one
        // name. The last argument is the plain password a test types later.
        employee("101", "张三", "验收岗", "a");
        employee("102", "李四", "销售岗", "b");
        employee("103", "王五", "质管岗", "c");
        // The codes are picked for the lookups: "amxl" begins both AMXLJN and AMXLKL and so finds
        // two drugs, while a literal "%" occurs in Y% alone. Taken as a wildcard, "%" would match
        // all three.
        drug("Y1", "阿莫西林胶囊", "AMXLJN");
        drug("Y2", "阿莫西林颗粒", "AMXLKL");
        drug("Y%", "百分之药", "BF%ZY");
        operatorIs("101", "张三");
    }

    // The password is stored hashed, while the tests type the plain text into the sign-off dialog.
    // Names and posts are Chinese and go through fromUtf8.
    void employee(const char *bm, const char *mc, const char *post, const char *password)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", bm}, {"MC", QString::fromUtf8(mc)}, {"BMBM", "01"},
                                         {"GW", QString::fromUtf8(post)}, {"MM", sys::hashPassword(password)},
                                         {"QY_FLAG", "T"}, {"DLMC", bm}});
    }

    // Drugs are stored with QY_FLAG "F", unlike the departments and employees, so each successful
    // lookup also shows that this flag does not hide a drug. The specification and supplier are
    // the same for all of them, which lets a test expect "0.25g*24" and 康宁医药 whichever drug it
    // picks.
    void drug(const char *bm, const char *mc, const char *jp)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", bm}, {"MC", QString::fromUtf8(mc)}, {"JP", jp}, {"LB", "1"},
                                         {"GG", "0.25g*24"}, {"SCCJ", "华北制药"}, {"JLDW", "盒"},
                                         {"TYMC", QString::fromUtf8(mc)}, {"PZWH", "国药准字H1"},
                                         {"GHSMC", "康宁医药"}, {"QY_FLAG", "F"}});
    }

    // Both operators used here get the same department and rights, so a difference in what the
    // editor allows them comes from who they are. An editor opened before the call belongs to the
    // previous operator's part of the test.
    void operatorIs(const char *code, const char *name)
    {
        loginAs(QString::fromLatin1(code), QString(), QString::fromUtf8(name), QString::fromLatin1(code));
        core::Session().OperatorDept = QStringLiteral("01");
        core::Session().DeptRights = QStringLiteral("'01','02'");
    }

    // Writes the row directly, past the editor's own checks, so values needs just the columns a
    // test cares about. The new ID is read as the highest one, which holds while IDs rise and
    // nothing else inserts in between.
    int storedReport(const QVariantMap &values)
    {
        insert(QStringLiteral("GSP_YPJSBGD"), values);
        return conn().scalar(QStringLiteral("select max(ID) from GSP_YPJSBGD")).toInt();
    }

    // Reads the table, not the editor, so it shows what was really saved. A column name cannot be
    // bound as a parameter and is put into the SQL text; pass literals here.
    QVariant stored(int id, const char *column)
    {
        return conn().scalar(QStringLiteral("select %1 from GSP_YPJSBGD where ID=?").arg(QLatin1String(column)), {id});
    }

    // QLineEdit::setText clears the modified flag and does not emit editingFinished. Both are
    // supplied by hand, the flag after the text, so that the editor sees what keyboard entry would
    // leave behind.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        edit->setModified(true);
        emit edit->editingFinished();
    }

    // QPlainTextEdit has no editingFinished signal; setPlainText itself emits textChanged.
    static void typeInto(QPlainTextEdit *memo, const QString &text) { memo->setPlainText(text); }

    // The sign-off dialog as the employee fills it.
    static void expectSignature(ScriptedResponder &responder, const QString &name, const QString &password)
    {
        // Name and password are captured by value because the lambda runs when the dialog opens,
        // after this function has returned.
        responder.expectDialog(QStringLiteral("FormSign"), [name, password](QDialog &d) {
            auto &sign = static_cast<core::TFormSign &>(d);
            // findText gives -1 for a name that is not offered, which leaves the box without a
            // selection, so a signer missing from the list cannot pass as chosen.
            sign.ComboBox_Name->setCurrentIndex(sign.ComboBox_Name->findText(name));
            sign.Edit_Password->setText(password);
            sign.BitBtn1Click();
            return sign.result();
        });
    }

    // Reads the editor's dataset, unsaved changes included; stored() is the counterpart for the
    // table.
    static QString field(TFormGSP_YPJSBGD_Add &form, const char *name)
    {
        return form.Report().FieldByName(QLatin1String(name)).AsString();
    }
};

// Follows one report from blank to its second save, and the steps build on each other: Y%, found
// first, must survive each failed or cancelled lookup until Y2 replaces it.
TEST_P(RejectionReportTest, NewReportTakesTheTypedOrPickedDrug)
{
    // With no list there are no neighbouring reports to step to, hence the hidden buttons below.
    TFormGSP_YPJSBGD_Add form(nullptr, nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("药品拒收报告单－新增"));
    EXPECT_TRUE(form.PriorButton()->isHidden() && form.NextButton()->isHidden());
    EXPECT_EQ(field(form, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(field(form, "BMMC"), QStringLiteral("总部"));
    // The expected day is a constant, so the test depends on a clock that stands at that date and
    // not on the machine's own.
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("RQ1")).AsDateTime().date(), QDate(2026, 12, 21));
    QStringList departments;
    for (db::Dataset &d = form.Departments(); !d.Eof(); d.Next())
        departments << d.FieldByName(QStringLiteral("BM")).AsString();
    EXPECT_EQ(departments, (QStringList{"01", "02"})) << "only the operator's data scope";

    ScriptedResponder responder;
    // "%" is a character of the typed text, not a wildcard; a disabled drug is still found.
    typeInto(form.DrugCodeEdit(), QStringLiteral("%"));
    EXPECT_EQ(field(form, "YPBM"), QStringLiteral("Y%"));
    EXPECT_EQ(field(form, "YPMC"), QStringLiteral("百分之药"));

    responder.expectMessage(QStringLiteral("无符合条件的药品！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    typeInto(form.DrugCodeEdit(), QStringLiteral("无此药"));
    EXPECT_EQ(field(form, "YPBM"), QStringLiteral("Y%"));
    // Nor is a scanner run on (as much as the box holds), rather than the driver refusing so long
    // a pattern.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'药')}) {
        responder.expectMessage(QStringLiteral("无符合条件的药品！"), Answer::Ok);
        // QLineEdit cuts the text at its maxLength, 32767 unless set otherwise, so the lookup may
        // get fewer than 100000 characters. The three runs differ in kind: a plain digit, a
        // wildcard, and a character that takes three bytes in UTF-8.
        typeInto(form.DrugCodeEdit(), QString(100000, c));
        EXPECT_EQ(field(form, "YPBM"), QStringLiteral("Y%"));
    }

    // Two match: the picker's choice is taken, its cancel takes nothing.
    responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &) { return int(QDialog::Rejected); });
    // Lower case on purpose: the stored short codes are upper case, so this also shows that the
    // lookup ignores case.
    typeInto(form.DrugCodeEdit(), QStringLiteral("amxl"));
    EXPECT_EQ(field(form, "YPBM"), QStringLiteral("Y%"));

    // Set to 5 first so that the 1.0 checked below proves that choosing a drug resets the
    // quantity. Without it, a value that had been 1 all along would pass too.
    form.Report().FieldByName(QStringLiteral("SL")).SetAsFloat(5);
    typeInto(form.DrugCodeEdit(), QStringLiteral("Y2"));
    EXPECT_EQ(field(form, "YPBM"), QStringLiteral("Y2"));
    EXPECT_EQ(field(form, "YPMC"), QStringLiteral("阿莫西林颗粒"));
    EXPECT_EQ(field(form, "YPGG"), QStringLiteral("0.25g*24"));
    EXPECT_EQ(field(form, "GJQY"), QStringLiteral("康宁医药"));
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("SL")).AsFloat(), 1.0);

    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("02")));
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    emit form.DepartmentBox()->activated(form.DepartmentBox()->currentIndex());
    EXPECT_EQ(field(form, "BMBM"), QStringLiteral("02"));
    EXPECT_EQ(field(form, "BMMC"), QStringLiteral("二店"));

    form.ExpiryEdit()->setDate(QDate(2028, 3, 31));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    ASSERT_TRUE(form.btSaveClick());
    const int id = conn().scalar(QStringLiteral("select max(ID) from GSP_YPJSBGD")).toInt();
    EXPECT_GT(id, 0);
    // The editor has taken over the new row's ID, and the second save further down must still
    // leave a single row in the table.
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("ID")).AsInteger(), id);
    EXPECT_EQ(stored(id, "CZY").toString(), QStringLiteral("张三"));
    EXPECT_EQ(stored(id, "BMMC").toString(), QStringLiteral("二店"));
    // Whether the value comes back as a date with a time or as text, its first ten characters hold
    // the yyyy-MM-dd part, so one check fits both forms.
    EXPECT_EQ(QDateTime::fromString(stored(id, "YXQZ").toString().left(10), QStringLiteral("yyyy-MM-dd")).date(),
              QDate(2028, 3, 31));
    EXPECT_FALSE(form.Editing());

    // Saving again writes the same report.
    typeInto(form.QuantityEdit(), QStringLiteral("3"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.btSaveClick());
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GSP_YPJSBGD")).toInt(), 1);
    EXPECT_DOUBLE_EQ(stored(id, "SL").toDouble(), 3.0);
}

// Each refusal is answered by mending that one fault, so the messages also pin down the order of
// the checks: department, drug code, drug name, quantity. The second half turns to a save that
// passes these checks and is refused by the database.
TEST_P(RejectionReportTest, SaveChecksAndAFailedSaveLeavesTheStoredReport)
{
    TFormGSP_YPJSBGD_Add form(nullptr, nullptr);
    ScriptedResponder responder;
    form.Report().FieldByName(QStringLiteral("BMBM")).Clear();
    responder.expectMessage(QStringLiteral("请先选择[部门]！"), Answer::Ok);
    EXPECT_FALSE(form.btSaveClick());
    form.Report().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    responder.expectMessage(QStringLiteral("请先填写[药品编码]！"), Answer::Ok);
    EXPECT_FALSE(form.btSaveClick());
    typeInto(form.DrugCodeEdit(), QStringLiteral("Y1"));
    // Typing Y1 fills the name in as well, so it has to be cleared afterwards to reach the check
    // on the name.
    form.Report().FieldByName(QStringLiteral("YPMC")).Clear();
    responder.expectMessage(QStringLiteral("请先填写[药品名称]！"), Answer::Ok);
    EXPECT_FALSE(form.btSaveClick());
    form.Report().FieldByName(QStringLiteral("YPMC")).SetAsString(QStringLiteral("阿莫西林胶囊"));
    // Entered after the drug, because choosing a drug sets the quantity to 1.
    typeInto(form.QuantityEdit(), QStringLiteral("0"));
    responder.expectMessage(QStringLiteral("[数量]不能为零！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    EXPECT_FALSE(form.btSaveClick());
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GSP_YPJSBGD")).toInt(), 0);

    // A stored report whose write is refused keeps what it held, and the editor what was typed.
    const int id = storedReport({{"BMBM", "01"}, {"BMMC", "总部"}, {"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"},
                                 {"SL", 2}, {"JSYY", "破损"}});
    // Tied to the value 受潮 in JSYY, which the edit below enters. The row itself was inserted with
    // 破损.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("GSP_YPJSBGD"), QStringLiteral("JSYY"), QStringLiteral("受潮"));
    form.LoadRecord(id);
    form.Report().FieldByName(QStringLiteral("JSYY")).SetAsString(QStringLiteral("受潮"));
    form.Report().FieldByName(QStringLiteral("SL")).SetAsFloat(4);
    // Matched in part, so the rest of the message is free to differ between database engines.
    responder.expectMessage(QStringLiteral("保存失败！"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.btSaveClick());
    EXPECT_EQ(stored(id, "JSYY").toString(), QStringLiteral("破损"));
    EXPECT_DOUBLE_EQ(stored(id, "SL").toDouble(), 2.0);
    // A successful save fills CZY with the operator, so an empty value shows that no part of the
    // refused write stayed behind.
    EXPECT_TRUE(stored(id, "CZY").toString().isEmpty());
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(field(form, "JSYY"), QStringLiteral("受潮"));
    EXPECT_FALSE(main().inTransaction());

    // Closing an edited report asks; No keeps the editor open.
    form.setResult(42);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::No).withCaption(QStringLiteral("提示"));
    form.btExitClick();
    // 42 is neither Rejected (0) nor Accepted (1). Finding it unchanged shows that answering No
    // did not finish the dialog.
    EXPECT_EQ(form.result(), 42);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    form.btExitClick();
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
}

// A step can be signed once the step before it is signed, its opinion is filled in and the
// signer's password matches. The test breaks these conditions one at a time, then signs two steps,
// saves, and checks who may still touch them.
TEST_P(RejectionReportTest, StepsAreSignedInOrderWithTheSignersPassword)
{
    const int id = storedReport({{"BMBM", "01"}, {"BMMC", "总部"}, {"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"}, {"SL", 2}});
    // Declared before the form, which is given its address, so the list is destroyed after the
    // form.
    db::Dataset list(&main());
    list.SetSQL(QStringLiteral("select ID from GSP_YPJSBGD order by ID"));
    list.Open();
    TFormGSP_YPJSBGD_Add form(nullptr, &list);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("药品拒收报告单－编辑"));
    ScriptedResponder responder;

    // Nothing is signed yet. Step 3 is refused for the missing step 2, its direct predecessor, and
    // step 1, which has none, gets as far as the check on its opinion.
    struct Refusal
    {
        int step;
        const char *message;
    } const refusals[] = {
        {2, "[验收人]还没有签字！"},
        {3, "[业务部门负责人]还没有签字！"},
        {1, "请先填写[验收人处理意见]！"},
    };
    for (const Refusal &r : refusals) {
        responder.expectMessage(QString::fromUtf8(r.message), Answer::Ok).withCaption(QStringLiteral("提示："));
        form.btQZ1Click(r.step);
    }

    typeInto(form.OpinionEdit(1), QStringLiteral("外包装破损，拒收"));
    responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &d) {
        auto &sign = static_cast<core::TFormSign &>(d);
        sign.Edit_Password->setText(QStringLiteral("wrong"));
        sign.BitBtn1Click();
        // A result of 0 shows that the click did not accept the wrong password; the dialog is then
        // cancelled by returning Rejected.
        EXPECT_EQ(sign.result(), 0);
        return int(QDialog::Rejected);
    });
    // Raised while the dialog's lambda is running, so it is announced after the dialog but before
    // the click that opens it.
    responder.expectMessage(QStringLiteral("密码错,请重新填写！"), Answer::Ok);
    form.btQZ1Click(1);
    EXPECT_TRUE(field(form, "QZ1").isEmpty());

    expectSignature(responder, QStringLiteral("张三"), QStringLiteral("a"));
    form.btQZ1Click(1);
    EXPECT_EQ(field(form, "QZ1"), QStringLiteral("张三"));
    // The row was inserted without RQ1, so this date comes from the signing.
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("RQ1")).AsDateTime().date(), QDate(2026, 12, 21));

    // Only holders of the step's post are offered: 李四 signs the business department.
    typeInto(form.OpinionEdit(2), QStringLiteral("同意"));
    // 张三 is still signed in but holds another post, so he is missing from the box. 李四 signs within
    // 张三's session using his own password.
    responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &d) {
        auto &sign = static_cast<core::TFormSign &>(d);
        EXPECT_EQ(sign.ComboBox_Name->count(), 1);
        EXPECT_EQ(sign.ComboBox_Name->itemText(0), QStringLiteral("李四"));
        sign.Edit_Password->setText(QStringLiteral("b"));
        sign.BitBtn1Click();
        return sign.result();
    });
    form.btQZ1Click(2);
    EXPECT_EQ(field(form, "QZ2"), QStringLiteral("李四"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.btSaveClick());
    EXPECT_EQ(stored(id, "QZ1").toString(), QStringLiteral("张三"));
    EXPECT_EQ(stored(id, "QZ2").toString(), QStringLiteral("李四"));
    EXPECT_EQ(stored(id, "YJ1").toString(), QStringLiteral("外包装破损，拒收"));

    // Loaded again, 李四's step is locked for 张三; his own he may withdraw (No first keeps it).
    form.LoadRecord(id);
    // Three cases after loading: step 1 bears the operator's own signature and stays open to
    // withdrawal, step 2 bears someone else's and is locked along with its opinion, and step 3 is
    // unsigned and open.
    EXPECT_TRUE(form.SignButton(1)->isEnabled());
    EXPECT_FALSE(form.SignButton(2)->isEnabled());
    EXPECT_TRUE(form.OpinionEdit(2)->isReadOnly());
    EXPECT_TRUE(form.SignButton(3)->isEnabled());
    responder.expectMessage(QStringLiteral("您已签过字了。您是要打算取消签字吗?"), Answer::No)
        .withButtons(ui::Buttons::YesNo);
    form.btQZ1Click(1);
    EXPECT_EQ(field(form, "QZ1"), QStringLiteral("张三"));
    responder.expectMessage(QStringLiteral("您已签过字了。您是要打算取消签字吗?"), Answer::Yes);
    form.btQZ1Click(1);
    // Withdrawal clears the date along with the name, and goes by the question alone, with no
    // password dialog.
    EXPECT_TRUE(field(form, "QZ1").isEmpty());
    EXPECT_TRUE(form.Report().FieldByName(QStringLiteral("RQ1")).IsNull());

    // 李四 himself finds his step open.
    operatorIs("102", "李四");
    // The withdrawal was not saved, so leaving asks, and Yes discards it. The table therefore
    // still holds 张三's signature, which is why step 1 is locked for 李四 below.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    form.btExitClick();
    TFormGSP_YPJSBGD_Add his(nullptr, &list);
    EXPECT_TRUE(his.SignButton(2)->isEnabled());
    EXPECT_FALSE(his.OpinionEdit(2)->isReadOnly());
    EXPECT_FALSE(his.SignButton(1)->isEnabled()) << "张三's stored signature";
}

TEST_P(RejectionReportTest, PriorAndNextLoadTheListsReports)
{
    // Left without an expiry date, unlike the second report, so the date seen after moving on must
    // come from the second row.
    const int first = storedReport({{"BMBM", "01"}, {"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"}, {"SL", 1}});
    const int second = storedReport({{"BMBM", "02"}, {"YPBM", "Y2"}, {"YPMC", "阿莫西林颗粒"}, {"SL", 2},
                                     {"YXQZ", QDateTime(QDate(2027, 6, 30), QTime(0, 0))}});
    db::Dataset list(&main());
    list.SetSQL(QStringLiteral("select ID from GSP_YPJSBGD order by ID"));
    list.Open();
    TFormGSP_YPJSBGD_Add form(nullptr, &list);
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("ID")).AsInteger(), first);
    EXPECT_FALSE(form.PriorButton()->isEnabled());
    EXPECT_TRUE(form.NextButton()->isEnabled());

    // Moving on drops what was typed, without asking.
    form.Report().FieldByName(QStringLiteral("JSYY")).SetAsString(QStringLiteral("不保存"));
    form.btNextClick();
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("ID")).AsInteger(), second);
    EXPECT_EQ(form.ExpiryEdit()->date(), QDate(2027, 6, 30));
    EXPECT_TRUE(form.PriorButton()->isEnabled());
    EXPECT_FALSE(form.NextButton()->isEnabled());
    form.btPriorClick();
    EXPECT_EQ(form.Report().FieldByName(QStringLiteral("ID")).AsInteger(), first);
    // The typed text reached neither the table nor, as the next check shows, the editor's idea of
    // a pending change.
    EXPECT_TRUE(stored(first, "JSYY").toString().isEmpty());
    EXPECT_FALSE(form.Editing());
}

// TEST_P only defines the tests; they run once they are instantiated with parameters, which this
// line does.
LUMORA_INSTANTIATE_ENGINES(RejectionReportTest);

} // namespace
