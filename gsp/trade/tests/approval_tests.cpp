/*
 * Tests the supplier and buyer approval dialogs and their lists against the fixture's database. A
 * test stores partners, employees and approvals, drives a dialog through its public methods, and
 * then compares fields, buttons and table rows. A ScriptedResponder plays the operator: the
 * expected message or dialog is announced before the action that opens it, so the order of these
 * calls matters. A second connection plays another workstation where a stored row has to change
 * behind an open dialog. The macros at the end supply the parameters that the TEST_P bodies run
 * with.
 */
#include "gsp/trade/buyer_approval.h"
#include "gsp/trade/supplier_approval.h"

#include "core/session/session.h"
#include "core/signoff/sign_off.h"
#include "forms/documents/engine.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <memory>

namespace lumora::gsp {
namespace {

using coretest::CoreTest;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The dialog of each kind on a code, as its list opens it.
using Opener = std::function<std::unique_ptr<TFormGSP_Approval>(const QString &)>;

std::unique_ptr<TFormGSP_Approval> supplier(const QString &code)
{
    // No Qt parent is given, so the returned unique_ptr alone owns the dialog.
    return std::make_unique<TFormGSP_FirstEnterPrise>(nullptr, code);
}

std::unique_ptr<TFormGSP_Approval> buyer(const QString &code)
{
    return std::make_unique<TFormGSP_Customer>(nullptr, code);
}

class ApprovalTest : public tradetest::TradeTest
{
protected:
    void arrange() override
    {
        // The initials are chosen for the search cases: HBY is part of those of S2 and S3 and
        // calls for a choice, while NYY occurs only in those of S1. C1 is the partner for the
        // buyer approval.
        partner("S1", "康宁医药", "KNYY", 1);
        partner("S2", "华北医药", "HBYY", 1);
        partner("S3", "华北药业", "HBYE", 1);
        partner("C1", "仁和药店", "RHYD", 2);
        // Two posts, because the same employee gives the first signature on both the supplier and
        // the buyer approval.
        employee("E1", "张三", "采购岗,销售岗");
        employee("E2", "李四", "质管岗");
        employee("E3", "王五", "负责人");
    }

    void partner(const char *code, const char *name, const char *initials, int type)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", u(name)}, {"JP", initials}, {"DWLX", type},
                                           {"DZ", u("杭州")}, {"JYFW", u("中成药")}, {"LLBM", "01"}, {"QY_FLAG", "T"}});
    }

    void employee(const char *code, const char *name, const char *posts)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"MC", u(name)}, {"BMBM", "01"}, {"GW", u(posts)}, {"MM", ""},
                                         {"QY_FLAG", "T"}});
    }

    // A stored approval that passes the audit: its required fields, validities and signatures.
    void complete(const char *table, const char *code, const QString &auditor = {})
    {
        // The row passes the audit as it stands, so a test that spoils one value knows which check
        // has answered. An empty auditor leaves it pending. The signing dates lie one day before
        // 2026-12-21, the day the tests expect as the audit date.
        insert(QLatin1String(table),
               {{"DWBM", code}, {"QYLX", 2}, {"ZD7", u("良好")}, {"ZD9", "GSP"}, {"ZD10", u("中成药")},
                {"XQ1", u("长期")}, {"XQ3", "2027-12-31"}, {"XQ6", "-"}, {"XQ7", u("长期")},
                {"YJ1", u("同意")}, {"YJ2", u("同意")}, {"YJ3", u("同意")}, {"QZ1", u("张三")}, {"QZ2", u("李四")},
                {"QZ3", u("王五")}, {"RQ1", "2026-12-20"}, {"RQ2", "2026-12-20"}, {"RQ3", "2026-12-20"},
                {"SHR", auditor}});
    }

    // A stored NULL and an empty text both come back as an empty string, so checks made through
    // this helper do not tell them apart.
    QString value(const QString &sql, const QVariantList &params = {})
    {
        return main().scalar(sql, params).toString();
    }

    static void signAs(ScriptedResponder &responder, const QString &name)
    {
        tradetest::ExpectSignature(responder, name);
    }

    // Typed into the code box and left, as the operator does.
    static void typeCode(TFormGSP_Approval &dialog, const QString &text)
    {
        // setText emits no textEdited, and editingFinished needs a real key press or loss of
        // focus, so both signals are sent by hand in the order typing and leaving would cause
        // them.
        QLineEdit *box = dialog.CodeEdit();
        box->setText(text);
        emit box->textEdited(text);
        emit box->editingFinished();
    }
};

TEST_P(ApprovalTest, APartnerIsFoundByCodeInitialsOrThePickerAndANewApprovalStartsFromTheDefaults)
{
    ScriptedResponder responder;
    {
        // Given by the list: the exact code only.
        TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("S1"));
        EXPECT_EQ(dialog.CodeEdit()->text(), QStringLiteral("S1"));
        EXPECT_EQ(dialog.TypeBox()->currentText(), u("零售企业"));
        // All five opinions start with the default text, also those that no one has to sign in
        // these tests.
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(dialog.Approval().FieldByName(QStringLiteral("YJ%1").arg(n)).AsString(),
                      u("经审核符合规定，可以列为合格供货方"));
        // The control is checked apart from the field, since the default has to reach the screen
        // as well as the dataset.
        EXPECT_EQ(static_cast<QPlainTextEdit *>(dialog.Control(QStringLiteral("YJ1")))->toPlainText(),
                  u("经审核符合规定，可以列为合格供货方"));
        EXPECT_EQ(dialog.StateLabel()->text(), u("未审核"));
        EXPECT_FALSE(dialog.Pending()) << "a new approval nobody touched asks nothing";
        // Typed into the box, these initials would find S1; passed to the constructor they load
        // nothing.
        TFormGSP_FirstEnterPrise initials(nullptr, QStringLiteral("KNYY"));
        EXPECT_TRUE(initials.CodeEdit()->text().isEmpty());
    }
    TFormGSP_Customer customer(nullptr, QStringLiteral("C1"));
    // The buyer approval has a default wording of its own.
    EXPECT_EQ(customer.Approval().FieldByName(QStringLiteral("YJ3")).AsString(), u("经审核符合规定，可以列为合格购货单位"));

    // The two HBY cases differ only in how the picker ends. Accepted as it opens, it yields S2;
    // cancelled, it loads nothing.
    const struct
    {
        const char *typed;
        const char *loaded; // nullptr: nothing
        bool picker = false;
        bool cancel = false;
    } cases[] = {
        {"S2", "S2"},
        {"nyy", "S1"}, // a fragment of one partner's initials, any case
        {"HBY", "S2", true},
        {"HBY", nullptr, true, true},
        {"NOPE", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        TFormGSP_FirstEnterPrise dialog;
        if (c.picker)
            responder.expectDialog(QStringLiteral("FormShowWLDW"),
                                   [cancel = c.cancel](QDialog &) { return int(cancel ? QDialog::Rejected : QDialog::Accepted); });
        // A miss is reported by a message, whereas a cancelled picker ends quietly, so the message
        // is announced only when neither a result nor a picker is expected.
        if (!c.loaded && !c.picker)
            responder.expectMessage(u("无符合条件的往来单位！"), Answer::Ok);
        typeCode(dialog, QLatin1String(c.typed));
        if (c.loaded) {
            EXPECT_EQ(dialog.CodeEdit()->text(), QLatin1String(c.loaded));
            EXPECT_EQ(dialog.Master().FieldByName(QStringLiteral("BM")).AsString(), QLatin1String(c.loaded));
            EXPECT_EQ(dialog.Approval().FieldByName(QStringLiteral("DWBM")).AsString(), QLatin1String(c.loaded));
            continue;
        }
        // After a cancelled picker the typed text stays in the box; after a miss the box is
        // emptied.
        EXPECT_EQ(dialog.CodeEdit()->text(), c.cancel ? QLatin1String(c.typed) : QString());
        EXPECT_FALSE(dialog.Approval().Active());
        // With no partner loaded there is nothing to save, and SaveApproval must ask for a code
        // instead of writing a row.
        if (!c.cancel) {
            responder.expectMessage(u("请先选择企业编码！"), Answer::Ok);
            EXPECT_FALSE(dialog.SaveApproval(0));
        }
    }
    // None of the dialogs above saved anything, so the default texts they showed must not have
    // left a row behind.
    EXPECT_EQ(value(QStringLiteral("select count(*) from GSP_FirstEnterprise")), QStringLiteral("0"));
}

TEST_P(ApprovalTest, TheAuditChecksTheFieldsValiditiesAndSignaturesInOrder)
{
    // Each case changes one value of a row that would pass. The audit day is 2026-12-21: a
    // validity of 2026-12-20 has expired, while 2026-12-21 itself still holds. XQ0, XQ2, XQ4, XQ5
    // and XQ8 to XQ10 accept a past date or plain text, so the audit does not judge them. stored
    // is given where the text must be rewritten, as from 2027/5/1 to 2027-05-01.
    const struct
    {
        const char *column;
        const char *value;
        const char *refusal; // nullptr: audited
        const char *stored = nullptr;
    } cases[] = {
        {"XQ1", "长期", nullptr},
        {"XQ1", "2026-12-20", "[药品经营许可证效期]已过期！"},
        {"XQ1", "2026-12-21", nullptr},
        {"XQ1", "2027/5/1", nullptr, "2027-05-01"},
        {"XQ1", "abc", "[药品经营许可证效期]格式不正确！"},
        {"XQ3", "", "请先填写[工商营业执照效期]！"},
        {"XQ6", "2020-01-01", "[质量保证协议书效期]已过期！"},
        {"XQ7", "2026/12/1", "[法人授权委托书效期]已过期！"},
        {"XQ0", "2020-01-01", nullptr},
        {"XQ2", "abc", nullptr},
        {"XQ4", "2020-01-01", nullptr},
        {"XQ5", "x", nullptr},
        {"XQ8", "2020-01-01", nullptr},
        {"XQ9", "2020-01-01", nullptr},
        {"XQ10", "2020-01-01", nullptr},
        {"MC", "", "请先填写[企业名称]！"},
        {"JYFW", "", "请先填写[经营范围]！"},
        {"ZD10", "", "请先填写[拟供产品]！"},
        {"YJ2", "", "请先填写[质管员意见]！"},
        {"QZ3", "", "[质量负责人]还没有签字！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        // A case that passes leaves S1 audited and locked, so each case begins with a new row.
        main().execute(QStringLiteral("delete from GSP_FirstEnterprise"));
        complete("GSP_FirstEnterprise", "S1");
        ScriptedResponder responder;
        TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("S1"));
        // MC and JYFW belong to the partner record, the other columns to the approval row.
        db::Dataset &rows = QLatin1String(c.column) == QLatin1String("MC") || QLatin1String(c.column) == QLatin1String("JYFW")
            ? dialog.Master()
            : dialog.Approval();
        rows.FieldByName(QLatin1String(c.column)).SetAsString(u(c.value));
        // One message per case: the spoiled value must be named, and no further complaint is
        // expected after it.
        responder.expectMessage(c.refusal ? u(c.refusal) : u("审核成功！"), Answer::Ok);
        dialog.btOKClick();
        // Read from the table and not from the dialog, because a refused audit must not leave an
        // auditor stored.
        const QString auditor = value(QStringLiteral("select SHR from GSP_FirstEnterprise where DWBM='S1'"));
        EXPECT_EQ(auditor, c.refusal ? QString() : u("管理员"));
        EXPECT_EQ(dialog.StateLabel()->text(), c.refusal ? u("未审核") : u("已审核"));
        if (!c.refusal) {
            EXPECT_EQ(value(QStringLiteral("select SHRQ from GSP_FirstEnterprise where DWBM='S1'")), QStringLiteral("2026-12-21"));
            // Once audited, the approval is closed to changes: auditing again, deleting, signing,
            // the fields and the type box are all switched off.
            EXPECT_FALSE(dialog.AuditButton()->isEnabled());
            EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
            EXPECT_FALSE(dialog.SignButton(1)->isEnabled());
            EXPECT_FALSE(dialog.Control(QStringLiteral("ZD7"))->isEnabled());
            EXPECT_FALSE(dialog.TypeBox()->isEnabled());
        }
        if (c.stored) {
            EXPECT_EQ(value(QStringLiteral("select %1 from GSP_FirstEnterprise where DWBM='S1'").arg(QLatin1String(c.column))),
                      QLatin1String(c.stored));
        }
    }

    // A plain save stores any validity that reads as a date in the one form; the rest as typed.
    ScriptedResponder responder;
    TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("S2"));
    // This date lies in the past and is still stored. Whether a validity has expired is a question
    // for the audit, not for a plain save.
    dialog.Approval().FieldByName(QStringLiteral("XQ2")).SetAsString(QStringLiteral("2024/5/1"));
    dialog.Approval().FieldByName(QStringLiteral("XQ4")).SetAsString(QStringLiteral("-"));
    dialog.Approval().FieldByName(QStringLiteral("XQ5")).SetAsString(QStringLiteral("abc"));
    // The first entry of the box is stored as 1, not 0, as the check of QYLX below expects.
    dialog.TypeBox()->setCurrentIndex(0);
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(dialog.SaveApproval(0));
    EXPECT_EQ(value(QStringLiteral("select XQ2 from GSP_FirstEnterprise where DWBM='S2'")), QStringLiteral("2024-05-01"));
    EXPECT_EQ(value(QStringLiteral("select XQ4 from GSP_FirstEnterprise where DWBM='S2'")), QStringLiteral("-"));
    EXPECT_EQ(value(QStringLiteral("select XQ5 from GSP_FirstEnterprise where DWBM='S2'")), QStringLiteral("abc"));
    EXPECT_EQ(value(QStringLiteral("select QYLX from GSP_FirstEnterprise where DWBM='S2'")), QStringLiteral("1"));

    // Cancelling the audit keeps the opinions and signatures.
    main().execute(QStringLiteral("update GSP_FirstEnterprise set SHR=?, SHRQ=? where DWBM='S1'"),
                   {u("管理员"), QStringLiteral("2026-12-21")});
    // Opened after the table was given an auditor, so the dialog loads S1 as audited and can
    // cancel it.
    TFormGSP_FirstEnterPrise audited(nullptr, QStringLiteral("S1"));
    EXPECT_EQ(audited.StateLabel()->text(), u("已审核"));
    responder.expectMessage(u("取消审核成功！"), Answer::Ok);
    audited.btNotOKClick();
    EXPECT_TRUE(value(QStringLiteral("select SHR from GSP_FirstEnterprise where DWBM='S1'")).isEmpty());
    EXPECT_TRUE(value(QStringLiteral("select SHRQ from GSP_FirstEnterprise where DWBM='S1'")).isEmpty());
    // The last case of the table emptied QZ3 only in its dialog. The refused audit wrote nothing,
    // so the signature stored by complete() is still there, and the cancel must keep it.
    EXPECT_EQ(value(QStringLiteral("select QZ3 from GSP_FirstEnterprise where DWBM='S1'")), u("王五"));
    EXPECT_TRUE(audited.AuditButton()->isEnabled());
}

TEST_P(ApprovalTest, OpinionsAreSignedInOrderByPasswordAndOnlyTheSignerRemovesHisSignature)
{
    // Both kinds go through the same steps; they differ in table, partner and the title of the
    // first signer.
    const struct
    {
        const char *table;
        const char *code;
        Opener open;
        const char *first;
    } kinds[] = {
        {"GSP_FirstEnterprise", "S1", supplier, "采购员"},
        {"GSP_Customer", "C1", buyer, "销售员"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.table);
        complete(k.table, k.code);
        // Takes out the signatures and their dates but keeps the opinions, so the first refusals
        // below can only come from the missing signatures.
        main().execute(QStringLiteral("update %1 set QZ1='',RQ1='',QZ2='',RQ2='',QZ3='',RQ3=''").arg(QLatin1String(k.table)));
        ScriptedResponder responder;
        std::unique_ptr<TFormGSP_Approval> dialog = k.open(QLatin1String(k.code));
        db::Dataset &row = dialog->Approval();

        responder.expectMessage(QLatin1Char('[') + u(k.first) + u("]还没有签字！"), Answer::Ok);
        dialog->SignOpinion(2);
        // Signatures 1 and 2 are both missing here, and the message names the one directly before
        // the third.
        responder.expectMessage(u("[质管员]还没有签字！"), Answer::Ok);
        dialog->SignOpinion(3);

        // A cancelled sign-off changes nothing.
        responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &) { return int(QDialog::Rejected); });
        dialog->SignOpinion(1);
        EXPECT_TRUE(row.FieldByName(QStringLiteral("QZ1")).AsString().isEmpty());

        signAs(responder, u("张三"));
        dialog->SignOpinion(1);
        EXPECT_EQ(row.FieldByName(QStringLiteral("QZ1")).AsString(), u("张三"));
        // Signing fills the date beside the name, in the same text form as the validities.
        EXPECT_EQ(row.FieldByName(QStringLiteral("RQ1")).AsString(), QStringLiteral("2026-12-21"));
        // Somebody else's signature is locked for the operator.
        EXPECT_FALSE(dialog->SignButton(1)->isEnabled());
        EXPECT_TRUE(static_cast<QPlainTextEdit *>(dialog->Control(QStringLiteral("YJ1")))->isReadOnly());
        // No question is announced for this call: a signature given by somebody else is neither
        // replaced nor offered for removal.
        dialog->SignOpinion(1);
        EXPECT_EQ(row.FieldByName(QStringLiteral("QZ1")).AsString(), u("张三"));

        // The first signature is in place now, so an empty opinion is the only thing that can stop
        // the second one.
        row.FieldByName(QStringLiteral("YJ2")).SetAsString(QString());
        responder.expectMessage(u("请先填写[质管员意见]！"), Answer::Ok);
        dialog->SignOpinion(2);
        row.FieldByName(QStringLiteral("YJ2")).SetAsString(u("同意"));
        signAs(responder, u("李四"));
        dialog->SignOpinion(2);
        EXPECT_EQ(row.FieldByName(QStringLiteral("QZ2")).AsString(), u("李四"));

        // The signer himself is asked and may take it back.
        loginAs(QStringLiteral("E2"), QString(), u("李四"), QStringLiteral("E2"));
        // The operator has changed while the dialog stayed open, so the buttons have to be worked
        // out again. The second signature now belongs to the person logged in.
        dialog->ShowApprovalState();
        EXPECT_TRUE(dialog->SignButton(2)->isEnabled());
        // Answering No must leave the signature, which the next check confirms before the same
        // question is answered with Yes.
        responder.expectMessage(u("您已签过字了。您打算取消签字吗?"), Answer::No);
        dialog->SignOpinion(2);
        EXPECT_EQ(row.FieldByName(QStringLiteral("QZ2")).AsString(), u("李四"));
        responder.expectMessage(u("您已签过字了。您打算取消签字吗?"), Answer::Yes);
        dialog->SignOpinion(2);
        EXPECT_TRUE(row.FieldByName(QStringLiteral("QZ2")).AsString().isEmpty());
        // The date goes with the name; a date left alone would look like a signing without a
        // signer.
        EXPECT_TRUE(row.FieldByName(QStringLiteral("RQ2")).AsString().isEmpty());
        // Restores the operator the steps above began with, so the next pass of the loop starts
        // from the same state.
        loginAsAdmin();
        // Nothing is written until a save.
        EXPECT_TRUE(value(QStringLiteral("select QZ1 from %1 where DWBM=?").arg(QLatin1String(k.table)), {QLatin1String(k.code)})
                        .isEmpty());
        // The first signature exists only in the dialog, so closing has to ask before it is
        // dropped.
        responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
        dialog->reject();
    }
}

TEST_P(ApprovalTest, OneTransactionWritesThePartnerTheApprovalAndThePicturesOrNothing)
{
    complete("GSP_FirstEnterprise", "S1");
    // Pictures are stored under the partner's code. This one lets the test see whether a failed
    // save has replaced it.
    insert(QStringLiteral("GSP_FirstEnterprisePic"), {{"ID", "S1"}, {"PIC11", QByteArray("old")}});
    ScriptedResponder responder;
    auto stored = [this](const char *sql) { return value(QLatin1String(sql)); };
    {
        TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("S1"));
        dialog.Master().FieldByName(QStringLiteral("MC")).SetAsString(u("康宁医药公司"));
        dialog.Approval().FieldByName(QStringLiteral("ZD7")).SetAsString(u("新的"));
        // The certificate dialog is not operated: the callback puts the picture straight into the
        // approval dialog's dataset and accepts.
        responder.expectDialog(QStringLiteral("FormGSP_CertificatesPic"), [&dialog](QDialog &) {
            dialog.Pictures().FieldByName(QStringLiteral("PIC11")).SetValue(QByteArray("new"));
            return int(QDialog::Accepted);
        });
        dialog.btCaptureClick(1);
        // Meanwhile another workstation changed the same column: the approval row is refused.
        accountSet().openAnother()->execute(QStringLiteral("update GSP_FirstEnterprise set ZD7='X' where DWBM='S1'"));
        responder.expectMessage(u("保存失败！原因：") + db::kStaleRecordText, Answer::Ok);
        EXPECT_FALSE(dialog.SaveApproval(0));
        // The new name and the new picture were fit to be written on their own. Finding the old
        // ones shows that the refusal of the approval row took both back.
        EXPECT_EQ(stored("select MC from BM_WLDW where BM='S1'"), u("康宁医药"));
        EXPECT_EQ(main().scalar(QStringLiteral("select PIC11 from GSP_FirstEnterprisePic where ID='S1'")).toByteArray(),
                  QByteArray("old"));
        EXPECT_TRUE(dialog.Pending()) << "the edits stay for another try";
        responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
        dialog.reject();
    }
    {
        // A picture-only change is saved with the row and counts as unsaved before.
        TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("S2"));
        responder.expectDialog(QStringLiteral("FormGSP_CertificatesPic"), [&dialog](QDialog &) {
            dialog.Pictures().FieldByName(QStringLiteral("PIC101")).SetValue(QByteArray("jpeg"));
            return int(QDialog::Accepted);
        });
        dialog.btCaptureClick(10);
        // Answering No keeps the dialog open with its picture, which the save below then writes.
        responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::No);
        dialog.reject();
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.SaveApproval(0));
        EXPECT_EQ(main().scalar(QStringLiteral("select PIC101 from GSP_FirstEnterprisePic where ID='S2'")).toByteArray(),
                  QByteArray("jpeg"));
        // S2 had no approval before, so saving the picture must also have created its row.
        EXPECT_EQ(stored("select count(*) from GSP_FirstEnterprise where DWBM='S2'"), QStringLiteral("1"));
        EXPECT_FALSE(dialog.Pending());

        // Delete takes the approval and its pictures; the partner stays.
        responder.expectMessage(u("您确信要删除该表吗?"), Answer::No);
        // Declined first, to show that the question alone deletes nothing; the accepted try
        // follows.
        dialog.btDeleteClick();
        EXPECT_EQ(stored("select count(*) from GSP_FirstEnterprise where DWBM='S2'"), QStringLiteral("1"));
        responder.expectMessage(u("您确信要删除该表吗?"), Answer::Yes);
        responder.expectMessage(u("删除成功！"), Answer::Ok);
        dialog.btDeleteClick();
        EXPECT_EQ(stored("select count(*) from GSP_FirstEnterprise where DWBM='S2'"), QStringLiteral("0"));
        EXPECT_EQ(stored("select count(*) from GSP_FirstEnterprisePic where ID='S2'"), QStringLiteral("0"));
        EXPECT_EQ(stored("select count(*) from BM_WLDW where BM='S2'"), QStringLiteral("1"));
        // The picture of S1 is still there, so the delete was limited to the code of its own
        // dialog.
        EXPECT_EQ(stored("select count(*) from GSP_FirstEnterprisePic where ID='S1'"), QStringLiteral("1"));
    }
    // The buyer's pictures go with its approval too.
    complete("GSP_Customer", "C1");
    insert(QStringLiteral("GSP_CustomerPic"), {{"ID", "C1"}, {"PIC01", QByteArray("x")}});
    TFormGSP_Customer customer(nullptr, QStringLiteral("C1"));
    // The buyer dialog has no fourth certificate, and asking for its button gives a null pointer.
    EXPECT_EQ(customer.CaptureButton(4), nullptr);
    responder.expectMessage(u("您确信要删除该表吗?"), Answer::Yes);
    responder.expectMessage(u("删除成功！"), Answer::Ok);
    customer.btDeleteClick();
    // This table is keyed by ID while the approval uses DWBM; both hold the partner's code.
    EXPECT_EQ(stored("select count(*) from GSP_CustomerPic where ID='C1'"), QStringLiteral("0"));
}

TEST_P(ApprovalTest, AStoredStateChangedByAnotherRefusesTheActionAndWritesNothing)
{
    complete("GSP_FirstEnterprise", "S1");
    ScriptedResponder responder;
    // A connection of its own, so its changes reach the table without the open dialogs learning of
    // them.
    auto other = accountSet().openAnother();
    const QString changed = documents::kStateChangedMessage;
    auto auditor = [this] { return value(QStringLiteral("select SHR from GSP_FirstEnterprise where DWBM='S1'")); };

    // B's pending window saves an edit after A audited.
    {
        // Loaded before the audit on the next line, so this window still takes the approval for
        // pending and lets it be edited.
        TFormGSP_FirstEnterPrise pending(nullptr, QStringLiteral("S1"));
        other->execute(QStringLiteral("update GSP_FirstEnterprise set SHR=?, SHRQ=? where DWBM='S1'"),
                       {u("甲"), QStringLiteral("2026-12-21")});
        pending.Approval().FieldByName(QStringLiteral("ZD15")).SetAsString(u("改"));
        pending.Master().FieldByName(QStringLiteral("MC")).SetAsString(u("改名"));
        responder.expectMessage(changed, Answer::Ok);
        EXPECT_FALSE(pending.SaveApproval(0));
        // The save covers the approval and the partner, so both tables are checked for traces of
        // the refused edits.
        EXPECT_TRUE(value(QStringLiteral("select ZD15 from GSP_FirstEnterprise where DWBM='S1'")).isEmpty());
        EXPECT_EQ(value(QStringLiteral("select MC from BM_WLDW where BM='S1'")), u("康宁医药"));
        // A delete racing the audit is refused too.
        responder.expectMessage(u("您确信要删除该表吗?"), Answer::Yes);
        // The refusal follows the confirmation: the operator has agreed to delete, and only then
        // does the stored state turn out to have changed.
        responder.expectMessage(changed, Answer::Ok);
        pending.btDeleteClick();
        // An auditor can be read only from a row that still exists, so this also shows that
        // nothing was deleted.
        EXPECT_EQ(auditor(), u("甲"));
        responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
        pending.reject();
    }
    // Two audits land once; a cancel by a window that showed it pending never clears another's.
    other->execute(QStringLiteral("update GSP_FirstEnterprise set SHR='', SHRQ='' where DWBM='S1'"));
    // Both windows load the pending row before either audits, so each of them takes itself for the
    // first.
    TFormGSP_FirstEnterPrise first(nullptr, QStringLiteral("S1"));
    TFormGSP_FirstEnterPrise second(nullptr, QStringLiteral("S1"));
    responder.expectMessage(u("审核成功！"), Answer::Ok);
    first.btOKClick();
    responder.expectMessage(changed, Answer::Ok);
    second.btOKClick();
    // The auditor comes from the first window; the second audit must not have been written over
    // it.
    EXPECT_EQ(auditor(), u("管理员"));
    EXPECT_EQ(second.StateLabel()->text(), u("未审核")) << "the refused audit is not shown as done";
    EXPECT_TRUE(second.Approval().FieldByName(QStringLiteral("SHR")).AsString().isEmpty());

    // The first window shows its own auditor while the table now names another. The cancel has to
    // compare the two; finding just any auditor would clear somebody else's audit.
    other->execute(QStringLiteral("update GSP_FirstEnterprise set SHR=? where DWBM='S1'"), {u("乙")});
    responder.expectMessage(changed, Answer::Ok);
    first.btNotOKClick();
    EXPECT_EQ(auditor(), u("乙"));
}

TEST_P(ApprovalTest, TypingAnotherCodeAsksBeforeUnsavedEditsGo)
{
    ScriptedResponder responder;
    TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("S1"));
    // Untouched: typing moves on without a question.
    typeCode(dialog, QStringLiteral("S2"));
    EXPECT_EQ(dialog.Master().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("S2"));

    // One edit for each place where unsaved work can sit: the partner record, the approval row,
    // the type box and the pictures. If one of them were not counted, its changes would be lost
    // without a question.
    const struct
    {
        const char *what;
        std::function<void(TFormGSP_Approval &)> edit;
    } edits[] = {
        {"partner", [](TFormGSP_Approval &d) { d.Master().FieldByName(QStringLiteral("DZ")).SetAsString(u("北京")); }},
        {"approval", [](TFormGSP_Approval &d) { d.Approval().FieldByName(QStringLiteral("ZD1")).SetAsString("310000"); }},
        {"type", [](TFormGSP_Approval &d) { d.TypeBox()->setCurrentIndex(0); }},
        {"pictures",
         [&responder](TFormGSP_Approval &d) {
             // The picture edit opens a dialog of its own, which has to be announced from inside
             // the edit; that is why this lambda captures the responder.
             responder.expectDialog(QStringLiteral("FormGSP_CertificatesPic"), [&d](QDialog &) {
                 d.Pictures().FieldByName(QStringLiteral("PIC31")).SetValue(QByteArray("jpeg"));
                 return int(QDialog::Accepted);
             });
             d.btCaptureClick(3);
         }},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.what);
        // A new window for each edit, so that the one change is all that can make it pending.
        TFormGSP_FirstEnterPrise d(nullptr, QStringLiteral("S2"));
        e.edit(d);
        // After No the box must return to S2; otherwise the typed S1 would stand beside the data
        // of S2.
        responder.expectMessage(u("数据还没有保存，您确信要放弃修改吗？"), Answer::No);
        typeCode(d, QStringLiteral("S1"));
        EXPECT_EQ(d.CodeEdit()->text(), QStringLiteral("S2"));
        EXPECT_EQ(d.Master().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("S2"));
        EXPECT_TRUE(d.Pending());
        // After Yes the edits are dropped, S1 is loaded, and the dialog counts as untouched again.
        responder.expectMessage(u("数据还没有保存，您确信要放弃修改吗？"), Answer::Yes);
        typeCode(d, QStringLiteral("S1"));
        EXPECT_EQ(d.Master().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("S1"));
        EXPECT_FALSE(d.Pending());
    }
    // The address edit was given up, so the stored one must be unchanged.
    EXPECT_EQ(value(QStringLiteral("select DZ from BM_WLDW where BM='S2'")), u("杭州"));
}

TEST_P(ApprovalTest, PrintingSavesSilentlyAndTheShippedTemplatesShowTheApproval)
{
    // S1 is stored with an auditor and C1 without, so the prints below cover both state texts.
    complete("GSP_FirstEnterprise", "S1", u("管理员"));
    main().execute(QStringLiteral("update GSP_FirstEnterprise set SHRQ='2026-12-21' where DWBM='S1'"));
    complete("GSP_Customer", "C1");
    // Empty file names leave these two forms without a template, so btPrintClick has nothing to
    // lay out; the layouts below are read from the shipped files instead.
    main().execute(QStringLiteral("update GSP_BB set FileName='' where ShortName in ('SYQYSPB','GHFZZSPB')"));
    ScriptedResponder responder;
    // dir() of a path gives the folder that contains it, so the template paths in the table are
    // relative to the parent of the shared data folder.
    const QDir shipped = QFileInfo(::lumora::testing::shareDataFolder()).dir();
    // S1 appears twice, as one supplier approval is laid out with two different templates.
    const struct
    {
        Opener open;
        const char *code;
        const char *file;
        const char *state;
        const char *type;
    } kinds[] = {
        {supplier, "S1", "PrintFormatGSP/首营企业审批表/SYQYSPB.frf", "已审核", "批发企业"},
        {supplier, "S1", "PrintFormatGSP/合格供货方审批表/HGGHFSPB.frf", "已审核", "批发企业"},
        {buyer, "C1", "PrintFormatGSP/购货方资质审批表/GHFZZSPB.frf", "未审核", "医疗机构"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.file);
        std::unique_ptr<TFormGSP_Approval> dialog = k.open(QLatin1String(k.code));
        // Only C1 is edited, since S1 is audited and locked. The type set here is the one expected
        // in the print, while S1 keeps the type stored by complete().
        if (QLatin1String(k.code) == QLatin1String("C1")) {
            dialog->TypeBox()->setCurrentIndex(3);
            dialog->Approval().FieldByName(QStringLiteral("ZD2")).SetAsString(u("赵法人"));
            // Without a template the print stops after its silent save.
            dialog->btPrintClick(0);
            // No message was announced, so the edit has to reach the table without one before the
            // print stops.
            EXPECT_EQ(value(QStringLiteral("select ZD2 from GSP_Customer where DWBM='C1'")), u("赵法人"));
            EXPECT_FALSE(dialog->Pending());
        }
        const report::LaidOutReport printed =
            dialog->LayOutPrint(report::ReportTemplate::fromFile(shipped.filePath(u(k.file))));
        // A fatal check, because the next line reads the first page.
        ASSERT_FALSE(printed.pages.empty());
        const QStringList texts = printed.pages[0].texts();
        // State, type, partner name and first signature are looked up as whole texts, so the
        // signature line must match with its name, date and spacing.
        for (const QString &expected : {u(k.state), u(k.type), dialog->Master().FieldByName(QStringLiteral("MC")).AsString(),
                                        u("签字：张三  日期：2026-12-20")})
            EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
    }
}

// Adds nothing to ApprovalTest but a suite name of its own for the list tests; partners and
// employees are the same.
class ApprovalListTest : public ApprovalTest
{
};

TEST_P(ApprovalListTest, TheListFollowsTheTreeTheStateButtonsAndTheQuickFilter)
{
    insert(QStringLiteral("BM_DWLB"), {{"BM", "101"}, {"MC", u("批发")}, {"LX", 1}, {"FL", "*"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_DWLB"), {{"BM", "102"}, {"MC", u("生产")}, {"LX", 1}, {"FL", "*"}, {"QY_FLAG", "T"}});
    // S1 and S2 go into class 101 and S3 alone into 102, so choosing a class in the tree gives a
    // result that can be told from the full list.
    main().execute(QStringLiteral("update BM_WLDW set LB='101' where BM in ('S1','S2')"));
    main().execute(QStringLiteral("update BM_WLDW set LB='102', LLBM='02' where BM='S3'"));
    complete("GSP_FirstEnterprise", "S1", u("管理员"));
    complete("GSP_FirstEnterprise", "S2");
    complete("GSP_FirstEnterprise", "S3");
    // Gives S3 a text that stands only in its approval row, for the quick filter below.
    main().execute(QStringLiteral("update GSP_FirstEnterprise set ZD11=? where DWBM='S3'"), {u("小王")});

    TFormGSP_FirstEnterPrise_List list;
    // Gives each row as code and state in one text, such as S1:已审核, so one comparison covers
    // selection, order and state.
    auto codes = [&list] { return tradetest::ApprovalRows(list.Rows(), QStringLiteral("DWBM")); };
    list.tbHZClick();
    EXPECT_EQ(codes(), (QStringList{u("S1:已审核"), u("S2:待审核"), u("S3:待审核")}));
    // State 1 keeps the audited rows, 2 the pending ones and 0 both. The search is not started
    // again after these calls, so the list has to refresh by itself.
    list.SetState(1);
    EXPECT_EQ(codes(), (QStringList{u("S1:已审核")}));
    list.SetState(2);
    EXPECT_EQ(codes(), (QStringList{u("S2:待审核"), u("S3:待审核")}));
    // Set back to both states first, so that the tree alone narrows the rows.
    list.SetState(0);
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("102")));
    EXPECT_EQ(codes(), (QStringList{u("S3:待审核")}));
    // The value % stands for the whole tree and brings all three rows back.
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("%")));
    EXPECT_EQ(codes().size(), 3);

    // The filter finds a code in any case, initials, part of a name, and the text in ZD11. A lone
    // 1 finds nothing although S1 contains it, so a fragment of a code is not enough. Empty text
    // shows all rows again.
    tradetest::ExpectQuickFilters(list, QStringLiteral("DWBM"),
                                  {{"s1", {u("S1:已审核")}},
                                   {"hby", {u("S2:待审核"), u("S3:待审核")}},
                                   {"药业", {u("S3:待审核")}},
                                   {"小王", {u("S3:待审核")}},
                                   {"1", {}},
                                   {"", {u("S1:已审核"), u("S2:待审核"), u("S3:待审核")}}});

    // 编辑 opens the current supplier's dialog and comes back to it.
    tradetest::ExpectEditOpens<TFormGSP_Approval>(list, QStringLiteral("DWBM"), QStringLiteral("S2"),
                                                  QStringLiteral("FormGSP_FirstEnterPrise"));

    // 新增 needs the kind's right.
    ScriptedResponder responder;
    // The operator changes while the list is open, and the rights are replaced afterwards, so the
    // refusal of tbAddClick comes from the rights set here.
    loginAs(QStringLiteral("E1"), QString(), u("张三"), QStringLiteral("E1"));
    core::Session().DocRights = QStringLiteral("SYQYSPB1");
    // Only the part 新增权 has to occur in the message; the rest of its wording is left open.
    responder.expectMessage(u("新增权"), Answer::Ok, MatchMode::Contains);
    list.tbAddClick();

    TFormGSP_Customer_List customers;
    complete("GSP_Customer", "C1");
    customers.tbHZClick();
    // The three supplier approvals are still stored, so a single row shows that the buyer list
    // reads its own table.
    ASSERT_EQ(customers.Rows().RecordCount(), 1);
    EXPECT_EQ(customers.Rows().FieldByName(QStringLiteral("DWMC")).AsString(), u("仁和药店"));
}

LUMORA_INSTANTIATE_ENGINES(ApprovalTest);
// A derived suite does not take over the instantiation of its base; without this line the list
// tests would have no parameters to run with.
LUMORA_INSTANTIATE_ENGINES(ApprovalListTest);

} // namespace
} // namespace lumora::gsp
