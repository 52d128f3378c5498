/*
 * Drives the first-medicine approval dialog and its list against a seeded database, through the
 * same handlers a user's clicks reach, and then reads the tables back with plain SQL. arrange()
 * seeds three drugs, and complete() adds a stored approval where a test needs one. Edits go into
 * the dialog's two datasets, Master() for the drug and Approval() for the approval, and reach the
 * tables on a save, an audit or a print. Messages and nested dialogs are answered by a
 * ScriptedResponder, so an expectation has to be queued before the call that triggers it.
 */
#include "gsp/trade/drug_approval.h"

#include "core/pickers/choice_yp.h"
#include "core/session/session.h"
#include "core/signoff/sign_off.h"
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

namespace lumora::gsp {
namespace {

using tradetest::TradeTest;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// The literals hold Chinese text in UTF-8. QLatin1String would read each byte as a character, so
// it is kept for plain ASCII codes and column names.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Seeds the drugs and carries the helpers that the tests share. TradeTest supplies the connection,
// insert() and the category rows.
class DrugApprovalTest : public TradeTest
{
protected:
    void arrange() override
    {
        // The categories give the approval its category text: the tests expect 抗生素 for a drug in
        // 0101 and 中成药 for one in 02.
        drugCategories();
        insert(QStringLiteral("BM_JYFW"), {{"BM", "01"}, {"MC", u("化学药制剂")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_TSFL"), {{"BM", "01"}, {"MC", u("麻醉药品")}, {"QY_FLAG", "T"}});
        drug("Y1", u("阿莫西林胶囊"), "AMXLJN", "0101", "6901", u("国药准字H001"));
        drug("Y2", u("阿奇霉素片"), "AQMSP", "0101", "6902", u("国药准字H002"));
        drug("Y3", u("板蓝根颗粒"), "BLGKL", "02", "6903", u("国药准字Z003"));
        // Y1 alone gets a side record. The tests rely on Y3 having none, to see whether opening or
        // saving an approval creates one.
        insert(QStringLiteral("YP_FB"), {{"YPBM", "Y1"}, {"YT", u("细菌感染")}});
        // The signing test looks up 张三 by name in the sign dialog's box, so this employee row has
        // to exist.
        insert(QStringLiteral("BM_YG"), {{"BM", "E1"}, {"MC", u("张三")}, {"BMBM", "01"}, {"GW", u("采购岗")}, {"MM", ""},
                                         {"QY_FLAG", "T"}});
    }

    // Codes, initials, barcodes and approval numbers differ per drug, so a search text can be
    // traced to one drug; the remaining columns are shared. The 2028 expiry date lies beyond the
    // dates the audit cases try, so an untouched drug passes that check.
    void drug(const char *code, const QString &name, const char *initials, const char *category, const char *barcode,
              const QString &approval)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", name}, {"TYMC", name}, {"GG", "10g"}, {"JXMC", u("片剂")},
                                         {"SCCJ", u("华北制药")}, {"JP", initials}, {"LB", category}, {"TM", barcode},
                                         {"PZWH", approval}, {"ZCZH", "Z1"}, {"CCTJ", u("阴凉")}, {"PWXQ", "2028-01-01"},
                                         {"JYFL", u("化学药制剂")}, {"QY_FLAG", "T"}});
    }

    // A stored approval that passes the audit.
    void complete(const char *code, const QString &auditor = {})
    {
        // Each value here satisfies one of the audit's checks, and the case table breaks them one
        // at a time. Without an auditor the approval counts as pending, which the list shows as
        // 待审核; with one it shows as 已审核.
        insert(QStringLiteral("GSP_FirstMedicine"),
               {{"YPBM", code}, {"ZD1", "GMP1"}, {"ZD8", u("良好")}, {"ZD9", u("中国药典")}, {"YJ1", u("同意")},
                {"YJ2", u("同意")}, {"YJ3", u("同意")}, {"QZ1", u("张三")}, {"QZ2", u("李四")}, {"QZ3", u("王五")},
                {"RQ1", "2026-12-20"}, {"RQ2", "2026-12-20"}, {"RQ3", "2026-12-20"}, {"SHR", auditor}});
    }

    QString value(const QString &sql, const QVariantList &params = {})
    {
        // A database null and an empty string both come back as an empty QString, so a comparison
        // with QString() accepts either.
        return main().scalar(sql, params).toString();
    }

    // Stands in for a user typing a code and leaving the box. QLineEdit::setText() emits neither
    // textEdited nor editingFinished, so both are emitted by hand, in the order real typing would
    // give.
    static void typeCode(TFormGSP_Approval &dialog, const QString &text)
    {
        QLineEdit *box = dialog.CodeEdit();
        box->setText(text);
        emit box->textEdited(text);
        emit box->editingFinished();
    }
};

// Covers the two ways in. A code passed to the constructor has to match exactly, while text typed
// into the box is also tried as a barcode and as a fragment of the initials, name or approval
// number.
TEST_P(DrugApprovalTest, ADrugIsFoundByCodeBarcodeOrFragmentAndANewApprovalTakesItsIndicationAndCategory)
{
    ScriptedResponder responder;
    {
        TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y1"));
        EXPECT_EQ(dialog.Approval().FieldByName(QStringLiteral("ZD2")).AsString(), u("细菌感染"));
        // The same text is read from the dataset and then from the box, which shows that the
        // control is bound to the field and was filled on opening.
        EXPECT_EQ(static_cast<QPlainTextEdit *>(dialog.Control(QStringLiteral("ZD2")))->toPlainText(), u("细菌感染"));
        EXPECT_EQ(static_cast<QLineEdit *>(dialog.Control(QStringLiteral("ZD3")))->text(), u("抗生素"));
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(dialog.Approval().FieldByName(QStringLiteral("YJ%1").arg(n)).AsString(),
                      u("经审核符合规定，可以列为合格经营品种"));
        auto *scope = static_cast<QComboBox *>(dialog.Control(QStringLiteral("JYFL")));
        // The scope can only be picked from the list, which starts with 待定, whereas the storage
        // condition further down accepts free text.
        EXPECT_FALSE(scope->isEditable());
        EXPECT_EQ(scope->itemText(0), u("待定"));
        EXPECT_EQ(scope->currentText(), u("化学药制剂"));
        EXPECT_EQ(static_cast<QComboBox *>(dialog.Control(QStringLiteral("TSFL")))->count(), 2);
        EXPECT_TRUE(static_cast<QComboBox *>(dialog.Control(QStringLiteral("CCTJ")))->isEditable());
        // The indication, category and opinions filled in above are defaults and not edits. If
        // they counted as pending, merely opening and closing a new approval would ask about
        // unsaved data.
        EXPECT_FALSE(dialog.Pending());
        // A drug without a side record has none made until an indication is saved.
        TFormGSP_FirstMedicine bare(nullptr, QStringLiteral("Y3"));
        EXPECT_TRUE(bare.Approval().FieldByName(QStringLiteral("ZD2")).AsString().isEmpty());
        EXPECT_EQ(bare.Approval().FieldByName(QStringLiteral("ZD3")).AsString(), u("中成药"));
        // Given by the list: the exact code only.
        TFormGSP_FirstMedicine byBarcode(nullptr, QStringLiteral("6901"));
        // 6901 is Y1's barcode and would find it if typed. Passed to the constructor it matches no
        // code, so no approval is opened.
        EXPECT_FALSE(byBarcode.Approval().Active());
    }

    // One row per typed text. picker means that several drugs match and the selection dialog
    // opens: 阿 begins the names of both Y1 and Y2, while the other texts match one drug or none.
    const struct
    {
        const char *typed;
        const char *loaded; // nullptr: nothing
        bool picker = false;
        bool cancel = false;
    } cases[] = {
        {"Y2", "Y2"},
        {"6903", "Y3"},   // the barcode
        {"lgk", "Y3"},    // inside the initials, any case
        {"蓝根", "Y3"},   // inside the name
        {"H002", "Y2"},   // inside the approval number
        {"阿", "Y2", true},
        {"阿", nullptr, true, true},
        {"NOPE", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // A new dialog for each case, so a drug loaded by one search cannot satisfy the checks of
        // the next.
        TFormGSP_FirstMedicine dialog;
        if (c.picker)
            responder.expectDialog(QStringLiteral("FormShowYP"), [cancel = c.cancel](QDialog &d) {
                // The handler runs while typeCode() is still inside the emitted signal, and what
                // it returns is the result the caller gets from the picker.
                auto &picker = static_cast<core::TFormShowYP &>(d);
                if (cancel) {
                    picker.btExitClick();
                } else {
                    // The picker holds Y1 and Y2, so the last row is Y2. Taking the first would
                    // not show that the chosen row is the one loaded.
                    picker.List().Last();
                    picker.btOKClick();
                }
                return d.result();
            });
        // Cancelling the picker produces no message; the text about no matching drug belongs to a
        // search that finds nothing.
        if (!c.loaded && !c.picker)
            responder.expectMessage(u("无符合条件的药品！"), Answer::Ok);
        typeCode(dialog, u(c.typed));
        if (c.loaded) {
            // The box ends up with the drug's code in place of the typed text: 6903 or lgk both
            // become Y3.
            EXPECT_EQ(dialog.CodeEdit()->text(), QLatin1String(c.loaded));
            EXPECT_EQ(dialog.Master().FieldByName(QStringLiteral("BM")).AsString(), QLatin1String(c.loaded));
            EXPECT_EQ(dialog.Approval().FieldByName(QStringLiteral("YPBM")).AsString(), QLatin1String(c.loaded));
            continue;
        }
        // A cancelled picker leaves the typed text for another try, so 阿 stays. A search without a
        // match clears the box, so NOPE disappears.
        EXPECT_EQ(dialog.CodeEdit()->text(), c.cancel ? u(c.typed) : QString());
        EXPECT_FALSE(dialog.Approval().Active());
        // Nothing to save: nothing said, nothing written.
        EXPECT_FALSE(dialog.SaveApproval(0));
    }

    // The chooser loads the one chosen drug.
    TFormGSP_FirstMedicine chosen;
    responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceYP &>(d);
        // Locate moves the chooser's cursor to Y3, and OK then takes the current row.
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("Y3")}));
        picker.btOKClick();
        return d.result();
    });
    chosen.btTSClick();
    EXPECT_EQ(chosen.Master().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("Y3"));
    // Approvals were prepared for several drugs above, yet none was saved, so the table is still
    // empty.
    EXPECT_EQ(value(QStringLiteral("select count(*) from GSP_FirstMedicine")), QStringLiteral("0"));
}

TEST_P(DrugApprovalTest, TheAuditAndTheSignaturesNeedTheDrugsRequiredFieldsAndAValidApproval)
{
    // Each row changes one column of an otherwise valid approval. master tells whether the column
    // belongs to the drug or to the approval, and stored is the text expected in BM_YP after the
    // audit. Traced: 2027/5/1 is accepted and written as 2027-05-01. 长期 passes in place of a date,
    // and 待定 passes as a scope where an empty one is refused.
    const struct
    {
        const char *column;
        const char *value;
        const char *refusal; // nullptr: audited
        bool master = true;
        const char *stored = nullptr;
    } cases[] = {
        {"PWXQ", "长期", nullptr},
        {"PWXQ", "2026-12-20", "[批文效期]已过期！"},
        {"PWXQ", "2026-12-21", nullptr},
        {"PWXQ", "2027/5/1", nullptr, true, "2027-05-01"},
        {"PWXQ", "abc", "[批文效期]格式不正确！"},
        {"JYFL", "待定", nullptr},
        {"JYFL", "", "请先填写[经营范围]！"},
        {"GG", "", "请先填写[规格    ]！"},
        {"CCTJ", "", "请先填写[储存条件]！"},
        {"ZCZH", "", "请先填写[注册证号]！"},
        {"ZD1", "", "请先填写[GMP证书号]！", false},
        {"ZD8", "", "请先填写[质量情况]！", false},
        {"QZ2", "", "[质管员]还没有签字！", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        // Removes the row that the previous case may have audited, since an audited approval opens
        // locked. The drug itself is not reset: 待定 passes right after abc, so a refused date did
        // not reach BM_YP.
        main().execute(QStringLiteral("delete from GSP_FirstMedicine"));
        complete("Y1");
        ScriptedResponder responder;
        TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y1"));
        (c.master ? dialog.Master() : dialog.Approval()).FieldByName(QLatin1String(c.column)).SetAsString(u(c.value));
        responder.expectMessage(c.refusal ? u(c.refusal) : u("审核成功！"), Answer::Ok);
        dialog.btOKClick();
        // A refusal leaves the auditor empty. A successful audit stores the name of the logged-in
        // operator.
        EXPECT_EQ(value(QStringLiteral("select SHR from GSP_FirstMedicine where YPBM='Y1'")),
                  c.refusal ? QString() : u("管理员"));
        if (!c.refusal) {
            EXPECT_EQ(dialog.StateLabel()->text(), u("已审核"));
            // Every field locks, the storage condition's box too.
            for (const char *column : {"CCTJ", "JYFL", "MC", "ZD1", "ZD2"})
                EXPECT_FALSE(dialog.Control(QLatin1String(column))->isEnabled()) << column;
            EXPECT_FALSE(dialog.SignButton(1)->isEnabled());
            EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
        }
        // Checked where the stored text differs from the typed one. It reads the drug's table, so
        // it also shows that the audit saves the drug along with the approval.
        if (c.stored)
            EXPECT_EQ(value(QStringLiteral("select %1 from BM_YP where BM='Y1'").arg(QLatin1String(c.column))),
                      QLatin1String(c.stored));
    }

    // Signing: in order, and only with the fields valid.
    main().execute(QStringLiteral("delete from GSP_FirstMedicine"));
    complete("Y1");
    // Clears the signatures but keeps the opinions and required fields, so a refusal below comes
    // from the signing order or from the date.
    main().execute(QStringLiteral("update GSP_FirstMedicine set QZ1='',RQ1='',QZ2='',RQ2='',QZ3='',RQ3=''"));
    ScriptedResponder responder;
    TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y1"));
    responder.expectMessage(u("[采购员]还没有签字！"), Answer::Ok);
    dialog.SignOpinion(2);
    // The first signature has no predecessor to wait for, so the expired date is what stops it.
    dialog.Master().FieldByName(QStringLiteral("PWXQ")).SetAsString(QStringLiteral("2026-01-01"));
    responder.expectMessage(u("[批文效期]已过期！"), Answer::Ok);
    dialog.SignOpinion(1);
    dialog.Master().FieldByName(QStringLiteral("PWXQ")).SetAsString(u("长期"));
    responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &d) {
        auto &sign = static_cast<core::TFormSign &>(d);
        sign.ComboBox_Name->setCurrentIndex(sign.ComboBox_Name->findText(u("张三")));
        sign.BitBtn1Click();
        return sign.result();
    });
    dialog.SignOpinion(1);
    EXPECT_EQ(dialog.Approval().FieldByName(QStringLiteral("QZ1")).AsString(), u("张三"));
    // With the first signature in place, the message now names the second signer, the first one
    // still missing.
    responder.expectMessage(u("[质管员]还没有签字！"), Answer::Ok);
    dialog.SignOpinion(3);
    // The signature and the drug's new date sit unsaved in the datasets, so closing asks first.
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
    dialog.reject();
}

TEST_P(DrugApprovalTest, TheIndicationGoesBackToTheDrugOnlyWhenGivenAndTheSaveIsOneTransaction)
{
    ScriptedResponder responder;
    auto use = [this](const char *code) { return value(QStringLiteral("select YT from YP_FB where YPBM=?"), {code}); };
    // Counts the rows because use() returns an empty text both for a missing side record and for
    // one without an indication.
    auto sideRows = [this](const char *code) {
        return value(QStringLiteral("select count(*) from YP_FB where YPBM=?"), {code});
    };
    {
        // No indication: the drug's side record is left alone, and none is made.
        TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y3"));
        // Changing a drug column gives the save something to write, and its arrival in BM_YP shows
        // that the drug was saved although the side record was skipped.
        dialog.Master().FieldByName(QStringLiteral("GG")).SetAsString(QStringLiteral("20g"));
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.SaveApproval(0));
        EXPECT_EQ(sideRows("Y3"), QStringLiteral("0"));
        EXPECT_EQ(value(QStringLiteral("select GG from BM_YP where BM='Y3'")), QStringLiteral("20g"));
        // Given later: the side record is made with it.
        dialog.Approval().FieldByName(QStringLiteral("ZD2")).SetAsString(u("清热解毒"));
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.SaveApproval(0));
        EXPECT_EQ(use("Y3"), u("清热解毒"));
        // The second change has to update the row that the first one created; the count of 1 rules
        // out another insert.
        dialog.Approval().FieldByName(QStringLiteral("ZD2")).SetAsString(u("清热"));
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.SaveApproval(0));
        EXPECT_EQ(use("Y3"), u("清热"));
        EXPECT_EQ(sideRows("Y3"), QStringLiteral("1"));
    }
    {
        TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y1"));
        // An emptied indication is not copied back, so Y1 keeps 细菌感染. This save also creates the
        // approval row that the stale-record step below depends on.
        dialog.Approval().FieldByName(QStringLiteral("ZD2")).SetAsString(QString());
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.SaveApproval(0));
        EXPECT_EQ(use("Y1"), u("细菌感染"));
    }
    // The approval row is refused (another changed it meanwhile): the drug and its side record
    // stay as they were.
    TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y1"));
    // Edits the drug, the indication and the approval together, so a partial save would show up in
    // at least one of the tables checked afterwards.
    dialog.Master().FieldByName(QStringLiteral("MC")).SetAsString(u("阿莫西林胶囊（新）"));
    dialog.Approval().FieldByName(QStringLiteral("ZD2")).SetAsString(u("呼吸道感染"));
    // The other connection has to write after the dialog has loaded the row. The dialog's update
    // then no longer finds the values it read, and the whole save is undone.
    accountSet().openAnother()->execute(QStringLiteral("update GSP_FirstMedicine set ZD2='X' where YPBM='Y1'"));
    responder.expectMessage(u("保存失败！原因：") + db::kStaleRecordText, Answer::Ok);
    EXPECT_FALSE(dialog.SaveApproval(0));
    EXPECT_EQ(value(QStringLiteral("select MC from BM_YP where BM='Y1'")), u("阿莫西林胶囊"));
    EXPECT_EQ(use("Y1"), u("细菌感染"));
    // The edits survive the failed save, so the user does not lose what was typed.
    EXPECT_TRUE(dialog.Pending());
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
    dialog.reject();

    // Delete takes the approval with its pictures; the drug and its side record stay.
    TFormGSP_FirstMedicine again(nullptr, QStringLiteral("Y3"));
    responder.expectDialog(QStringLiteral("FormGSP_OfficialPic"), [&again](QDialog &) {
        // Writes the picture straight into the field, as if the picture dialog had loaded one, and
        // reports it as accepted.
        again.Approval().FieldByName(QStringLiteral("PIC4")).SetValue(QByteArray("jpeg"));
        return int(QDialog::Accepted);
    });
    again.btOfficialPicClick();
    EXPECT_TRUE(again.Pending()) << "a picture is an edit";
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(again.SaveApproval(0));
    EXPECT_EQ(main().scalar(QStringLiteral("select PIC4 from GSP_FirstMedicine where YPBM='Y3'")).toByteArray(),
              QByteArray("jpeg"));
    // Two messages in this order: the question has to be answered with Yes before the deletion can
    // report success.
    responder.expectMessage(u("您确信要删除该表吗?"), Answer::Yes);
    responder.expectMessage(u("删除成功！"), Answer::Ok);
    again.btDeleteClick();
    EXPECT_EQ(value(QStringLiteral("select count(*) from GSP_FirstMedicine where YPBM='Y3'")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("select count(*) from BM_YP where BM='Y3'")), QStringLiteral("1"));
    EXPECT_EQ(use("Y3"), u("清热"));
    // The new approval after the delete starts from the drug again.
    EXPECT_EQ(again.Approval().FieldByName(QStringLiteral("ZD2")).AsString(), u("清热"));
}

TEST_P(DrugApprovalTest, ThePrintUsesTheTemplateResolvedAtOpeningAndShowsTheDrug)
{
    complete("Y1", u("管理员"));
    // complete() stores the auditor but no audit date, and the printed line needs both.
    main().execute(QStringLiteral("update GSP_FirstMedicine set SHRQ='2026-12-21' where YPBM='Y1'"));
    ScriptedResponder responder;
    // dir() of the share folder's path is the folder that contains it, and the print formats lie
    // beside the share folder.
    const QDir shipped = QFileInfo(::lumora::testing::shareDataFolder()).dir();
    TFormGSP_FirstMedicine dialog(nullptr, QStringLiteral("Y1"));
    const report::LaidOutReport printed = dialog.LayOutPrint(
        report::ReportTemplate::fromFile(shipped.filePath(u("PrintFormatGSP/首营品种审批表/SYPZSPB.frf"))));
    // Stops the test here when there is no page, since pages[0] below would be out of range.
    ASSERT_FALSE(printed.pages.empty());
    const QStringList texts = printed.pages[0].texts();
    // Each expected text joins a label with one or two fields, such as the approval number and its
    // expiry date. QStringList::contains compares whole entries, so spacing counts.
    for (const QString &expected : {u("阿莫西林胶囊"), u("国药准字H001  批文效期：2028-01-01"), u("签字：张三  日期：2026-12-20"),
                                    u("审核人：管理员  审核日期：2026-12-21")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();

    // Without a template at opening the print stops after its silent save, even when one is named later.
    main().execute(QStringLiteral("update GSP_BB set FileName='' where ShortName='SYPZSPB'"));
    TFormGSP_FirstMedicine none(nullptr, QStringLiteral("Y2"));
    // Restored only after the dialog is open. The name was read as empty at opening, so this later
    // value has no effect on the dialog.
    main().execute(QStringLiteral("update GSP_BB set FileName='SYPZSPB.frf' where ShortName='SYPZSPB'"));
    // An edit for the silent save to write. No message is queued for it, and the row read back
    // shows that the save took place before the print stopped.
    none.Approval().FieldByName(QStringLiteral("ZD4")).SetAsString(u("小李"));
    none.btPrintClick(0);
    EXPECT_EQ(value(QStringLiteral("select ZD4 from GSP_FirstMedicine where YPBM='Y2'")), u("小李"));
    EXPECT_FALSE(none.Pending());
}

TEST_P(DrugApprovalTest, TheListFollowsTheCategoryTreeTheStateButtonsAndTheQuickFilter)
{
    complete("Y1", u("管理员"));
    complete("Y2");
    complete("Y3");
    TFormGSP_FirstMedicine_List list;
    // Turns each row into "code:state", so one comparison checks which drugs are listed, their
    // order and their audit state.
    auto codes = [&list] { return tradetest::ApprovalRows(list.Rows(), QStringLiteral("YPBM")); };
    // The tree selects its root while the window is made: the list opens filled.
    EXPECT_EQ(codes(), (QStringList{u("Y1:已审核"), u("Y2:待审核"), u("Y3:待审核")}));
    list.SetState(1);
    EXPECT_EQ(codes(), (QStringList{u("Y1:已审核")}));
    list.SetState(2);
    EXPECT_EQ(codes(), (QStringList{u("Y2:待审核"), u("Y3:待审核")}));
    // Back to all states before the tree is tried; with state 2 still set, category 01 would list
    // Y2 without Y1.
    list.SetState(0);
    // Both drugs sit in 0101, so finding them under 01 shows that a node includes its
    // sub-categories. The value % stands for the root.
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("01")));
    EXPECT_EQ(codes(), (QStringList{u("Y1:已审核"), u("Y2:待审核")}));
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("02")));
    EXPECT_EQ(codes(), (QStringList{u("Y3:待审核")}));
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("%")));
    EXPECT_EQ(codes().size(), 3);

    // Traced: y2 is the code in another case, blg the start of the initials, and 霉素 occurs in Y2's
    // name but not in Y1's. The digit 2 finds Y2 alone although every drug's expiry date contains
    // one, so the filter does not search that date. An empty filter restores all rows.
    tradetest::ExpectQuickFilters(
        list, QStringLiteral("YPBM"),
        {{"y2", {u("Y2:待审核")}}, {"blg", {u("Y3:待审核")}}, {"霉素", {u("Y2:待审核")}}, {"Z003", {u("Y3:待审核")}},
         {"2", {u("Y2:待审核")}}, {"", {u("Y1:已审核"), u("Y2:待审核"), u("Y3:待审核")}}});

    tradetest::ExpectEditOpens<TFormGSP_Approval>(list, QStringLiteral("YPBM"), QStringLiteral("Y2"),
                                                  QStringLiteral("FormGSP_FirstMedicine"));
}

// TEST_P only declares the test bodies; this instantiation supplies the engines they run on.
LUMORA_INSTANTIATE_ENGINES(DrugApprovalTest);

} // namespace
} // namespace lumora::gsp
