/*
 * Drives the recharge, redemption and points history windows as an operator would, by calling
 * their click handlers and setting their fields, and checks both the window and the stored rows.
 * Messages and modal dialogs are answered by a ScriptedResponder, so an expectation is registered
 * before the call that brings the message up. The documents come from the windows themselves,
 * except in the last test, which makes them through the fixture's engine and opens them from
 * outside.
 */
#include "members/tests/member_fixture.h"

#include "admin/opener.h"
#include "core/session/session.h"
#include "forms/documents/voucher_viewer.h"
#include "forms/documents/window_kinds.h"
#include "members/money_forms.h"
#include "members/recharge_form.h"
#include "members/redemption_form.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "retail/shift/shift_lists_form.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace lumora;
using namespace lumora::members;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

class MoneyFormsTest : public members::testing::MemberTest
{
protected:
    void SetUp() override
    {
        MemberTest::SetUp();
        // The base may have stopped early, with nothing set up to register against.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterMoneyForms();
        // The tests script the success messages of save and audit, so the prompt is switched on
        // for them.
        core::Settings().ShowSuccessPrompt = true;
    }
    void TearDown() override
    {
        // A test installs a viewer that refers to its own local list; it must not stay installed
        // after that test.
        SetVoucherViewer(nullptr);
        MemberTest::TearDown();
    }
    QVariant recharge(const QString &number, const char *column)
    {
        // Reads the table, not the window's open copy, so it shows what was really stored.
        return stored(QStringLiteral("CZD_ZB"), number, column);
    }
};

// For a member the recharge starts on the first type: its 500 locked, its 50 on top; the save and
// the audit credit 550; 调阅凭证 opens the viewer on the voucher made since, whose cancel is
// refused.
TEST_P(MoneyFormsTest, TheRechargeForAMemberTakesItsTypeAuditsAndShowsItsVoucher)
{
    // Declared before the window, so it is destroyed after it and can still answer while the
    // window goes.
    ScriptedResponder responder;
    std::unique_ptr<TFormJS_CZD> form = TFormJS_CZD::CreateForMember(nullptr, QStringLiteral("H001"));
    ASSERT_TRUE(form->HeaderOpen());
    const QString id = form->Edit_ID->text();
    // Refers into the window: not to be used after the form.reset() further down.
    db::Dataset &h = form->SQL_ZB;
    EXPECT_EQ(h.FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("张三"));
    EXPECT_EQ(h.FieldByName(QStringLiteral("LXBM")).AsString(), QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("JE")).AsFloat(), 500);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZS")).AsFloat(), 50);
    // The type carries fixed amounts, 500 and 50, so neither can be typed over; a type with 0
    // leaves the amount open, as the next test shows.
    EXPECT_TRUE(form->DBEdit_JE->isReadOnly());
    EXPECT_TRUE(form->DBEdit_ZS->isReadOnly());
    // Cash and bank only.
    EXPECT_EQ(form->SQL_BM_JSFS.RecordCount(), 2);
    // Moves the payment off cash, so that the settlement row checked below must follow the choice.
    h.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("2"));

    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    // There is no separate save before this: the click both stores the new document and audits it.
    form->btOKClick();
    EXPECT_EQ(recharge(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(recharge(id, "HJ").toDouble(), 550);
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from CZD_JS where ID=?"), {id}).toString(), QStringLiteral("银行存款"));
    EXPECT_DOUBLE_EQ(member("CARD_YE"), 550);
    // An audited document can't be audited again from the window.
    EXPECT_FALSE(form->btOK->isEnabled());
    // No voucher is made from it yet.
    EXPECT_FALSE(form->btDYPZ->isEnabled());
    // The shipped template prints the header alone, the amount paid in words.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/充值单/充值单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    const report::LaidOutReport printed = form->LayOutPrint(report::ReportTemplate::fromFile(shipped));
    // Fatal, because the lambda below indexes the first page.
    ASSERT_EQ(printed.pages.size(), 1u);
    // A missing item gives a text that fails the comparison readably, instead of indexing an empty
    // list.
    const auto printedText = [&](const char *name) {
        const auto items = printed.pages[0].findAll(QLatin1String(name));
        return items.empty() ? QStringLiteral("<missing>") : items[0]->text;
    };
    EXPECT_TRUE(printedText("Title").endsWith(QStringLiteral("充值单"))) << printedText("Title").toStdString();
    EXPECT_EQ(printedText("HY"), QStringLiteral("会员：H001 张三"));
    // The paid amount and the credited one differ by the bonus: 500.00 here and in words, 550.00
    // for HJ.
    EXPECT_EQ(printedText("JE"), QStringLiteral("充值金额：500.00"));
    EXPECT_TRUE(printedText("DXJE").contains(QStringLiteral("伍佰元整"))) << printedText("DXJE").toStdString();
    EXPECT_EQ(printedText("HJ"), QStringLiteral("到账金额：550.00"));


    // Stands in for the voucher being made elsewhere. The window already open has the old header,
    // so it is closed and the document opened again by its number.
    main().execute(QStringLiteral("update CZD_ZB set PZH=? where ID=?"), {QStringLiteral("记-0007"), id});
    form.reset();
    form = TFormJS_CZD::CreateForDocument(nullptr, id);
    ASSERT_TRUE(form->btDYPZ->isEnabled());
    QStringList shown;
    // Records the number in place of opening a viewer.
    SetVoucherViewer([&](QWidget *, const QString &number) { shown << number; });
    form->btDYPZClick();
    EXPECT_EQ(shown, QStringList{QStringLiteral("记-0007")});
    responder.expectMessage(QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"), ui::Answer::Ok, MatchMode::Contains);
    form->btNotOKClick();
    // The refusal must leave both sides as they were: the document audited and the 550 still
    // credited.
    EXPECT_EQ(recharge(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(member("CARD_YE"), 550);
    form->FormClose();
}

// Typed amounts of a type without a bonus, the refusals of the save, and another operator's
// recharge kept from an operator without SEE_ALL_DJ.
TEST_P(MoneyFormsTest, TheRechargeRefusesAZeroAmountAndOtherOperatorsDocuments)
{
    // Code 00 comes before the fixture's 01, so the window starts on this type, and its zero
    // amount leaves JE editable.
    insert(QStringLiteral("BM_CZLX"), {{"BM", "00"}, {"MC", "自由充值"}, {"CZJE", 0}, {"ZSJE", 0}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    std::unique_ptr<TFormJS_CZD> form = TFormJS_CZD::CreateForMember(nullptr, QStringLiteral("H001"));
    db::Dataset &h = form->SQL_ZB;
    EXPECT_EQ(h.FieldByName(QStringLiteral("LXBM")).AsString(), QStringLiteral("00"));
    EXPECT_FALSE(form->DBEdit_JE->isReadOnly());
    // Nothing has been typed yet, so the amount is still zero.
    responder.expectMessage(QStringLiteral("[充值金额]不能为零！"), ui::Answer::Ok);
    form->tbSaveClick();
    h.FieldByName(QStringLiteral("JE")).SetText(QStringLiteral("120"));
    // With the amount now valid, the save gets as far as the next check, the payment method.
    h.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QString());
    responder.expectMessage(QStringLiteral("请先填写[结算方式]！"), ui::Answer::Ok);
    form->tbSaveClick();
    h.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("1"));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    const QString id = form->Edit_ID->text();
    // Without a bonus the total equals the amount paid: 120 + 0.
    EXPECT_DOUBLE_EQ(recharge(id, "HJ").toDouble(), 120);
    form->FormClose();
    form.reset();

    // The document was saved before this login, under another operator. The new one has rights to
    // recharges but lacks SEE_ALL_DJ.
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("王芳"), QStringLiteral("wf"));
    core::Session().DocRights = QStringLiteral("'CZD1','CZD2'");
    responder.expectMessage(QStringLiteral("查看其他操作员单据权"), ui::Answer::Ok, MatchMode::Contains);
    form = TFormJS_CZD::CreateForDocument(nullptr, id);
    // The window object still exists after the refusal but holds no document, and its number is
    // blank.
    EXPECT_FALSE(form->HeaderOpen());
    EXPECT_TRUE(form->Edit_ID->text().isEmpty());
    form->FormClose();
    form.reset();
    // Without HY_SG the member comes from the picker or the caller only.
    form = TFormJS_CZD::CreateForMember(nullptr, QStringLiteral("H001"));
    EXPECT_TRUE(form->Edit_DWBM->isReadOnly());
    EXPECT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("H001"));
    // Granted after `form` was made, so a second window is opened to pick the right up; with no
    // member given, its code can be typed.
    core::Session().OtherRights = QStringLiteral("'HY_SG'");
    std::unique_ptr<TFormJS_CZD> typing = TFormJS_CZD::CreateForMember(nullptr, QString());
    EXPECT_FALSE(typing->Edit_DWBM->isReadOnly());
    typing->FormClose();
    form->FormClose();
}

// The redemption refuses at entry what the member does not have, audits 150 of 200 and lists
// the history with its total.
TEST_P(MoneyFormsTest, TheRedemptionChecksTheRemainingPointsAndShowsTheHistory)
{
    ScriptedResponder responder;
    // The caller's text is looked up as more than a code: ZS is the member's JP value, and the
    // header gets H001.
    std::unique_ptr<TFormHY_DFD> form = TFormHY_DFD::CreateForMember(nullptr, QStringLiteral("ZS"));
    ASSERT_TRUE(form->HeaderOpen());
    const QString id = form->Edit_ID->text();
    db::Dataset &h = form->SQL_ZB;
    EXPECT_EQ(h.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("H001")) << "found by its initials";
    EXPECT_EQ(form->Edit_SYJF->text(), QStringLiteral("200.00"));
    // Setting the field raises the message at once, without a save. 250 is above the remaining
    // 200, so the entry is dropped and the field is null again; 150 then passes.
    responder.expectMessage(kPointsAboveRemaining, ui::Answer::Ok);
    h.FieldByName(QStringLiteral("DXJF")).SetText(QStringLiteral("250"));
    EXPECT_TRUE(h.FieldByName(QStringLiteral("DXJF")).IsNull());
    h.FieldByName(QStringLiteral("DXJF")).SetText(QStringLiteral("150"));
    h.FieldByName(QStringLiteral("DXNR")).SetAsString(QStringLiteral("保温杯"));
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    form->btOKClick();
    EXPECT_EQ(stored(QStringLiteral("DFD_ZB"), id, "SH").toString(), QStringLiteral("T"));
    // The window refreshes its remaining points after the audit: 200 - 150 = 50, while the
    // redeemed total grows from 100 to 250.
    EXPECT_EQ(form->Edit_SYJF->text(), QStringLiteral("50.00"));
    EXPECT_DOUBLE_EQ(member("DXJF"), 250);

    // A sale and a return written directly as audited documents, so the history has all three
    // sources. The return is stored as a positive 5 and listed as -5.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "S1"}, {"RQ", QDateTime(QDate(2026, 12, 3), QTime(9, 0))},
                                      {"DWBM", "H001"}, {"DXJF", 20}, {"SH", "T"}});
    insert(QStringLiteral("XTD_ZB"), {{"ID", "T1"}, {"RQ", QDateTime(QDate(2026, 12, 4), QTime(9, 0))},
                                      {"DWBM", "H001"}, {"DXJF", 5}, {"SH", "T"}});
    // The name goes into the title; the code selects the rows.
    std::unique_ptr<TFormHY_Dxjf> history = TFormHY_Dxjf::CreateForMember(nullptr, QStringLiteral("张三"), QStringLiteral("H001"));
    EXPECT_EQ(history->windowTitle(), QStringLiteral("兑现积分历程 - 张三"));
    db::Dataset &rows = history->Rows();
    QStringList listed;
    // Record numbers start at 1, so the count itself is the last row.
    for (int row = 1; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        listed << rows.FieldByName(QStringLiteral("LX")).AsString() + QLatin1Char('|')
                      + QString::number(rows.FieldByName(QStringLiteral("DXJF")).AsFloat());
    }
    // The total nets the return: 20 - 5 + 150 = 165.
    EXPECT_EQ(listed, (QStringList{"销售出库单|20", "销售退货单|-5", "兑现积分单|150", "合  计|165"}));

    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok);
    form->btNotOKClick();
    // The cancel gives the 150 back: 50 + 150 = 200.
    EXPECT_EQ(form->Edit_SYJF->text(), QStringLiteral("200.00"));
    form->FormClose();

    // No member: nothing remains to redeem.
    form = TFormHY_DFD::CreateForMember(nullptr, QString());
    // With no member the remaining points count as zero, so even 1 is too many.
    responder.expectMessage(kPointsAboveRemaining, ui::Answer::Ok);
    form->SQL_ZB.FieldByName(QStringLiteral("DXJF")).SetText(QStringLiteral("1"));
    form->FormClose();
}

// Shown modally for a member, each window closed as it was made ends at once and keeps nothing; a
// remark still being typed counts as entered, so closing asks, No keeps the window, Yes ends it.
TEST_P(MoneyFormsTest, TheMemberWindowsCloseUntouchedAtOnceAndAskWhileARemarkIsTyped)
{
    const QString question = QStringLiteral("数据还没有保存，您确信要退出吗？");
    const struct
    {
        const char *window, *table;
        // A factory and not a window, because each case needs two fresh ones.
        std::function<std::unique_ptr<ModalHeaderForm>()> make;
    } cases[] = {
        {"TFormJS_CZD", "CZD_ZB", [] { return std::unique_ptr<ModalHeaderForm>(TFormJS_CZD::CreateForMember(nullptr, QStringLiteral("H001"))); }},
        {"TFormHY_DFD", "DFD_ZB", [] { return std::unique_ptr<ModalHeaderForm>(TFormHY_DFD::CreateForMember(nullptr, QStringLiteral("H001"))); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        const QString window = QLatin1String(c.window);
        ScriptedResponder responder;
        std::unique_ptr<ModalHeaderForm> form = c.make();
        // The member was filled in by the caller, which must not count as a change by the operator
        // in the close that follows.
        ASSERT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("H001"));
        // Runs while ShowModal() is blocking. No question is scripted for this close, so the
        // dialog has to hide on the first reject().
        responder.expectDialog(window, [](QDialog &dialog) {
            dialog.reject();
            EXPECT_FALSE(dialog.isVisible());
            return int(QDialog::Rejected);
        });
        form->ShowModal();
        EXPECT_FALSE(form->HeaderOpen());

        // A second window for the typed remark; the first is destroyed by the assignment.
        form = c.make();
        const QString id = form->Edit_ID->text();
        responder.expectDialog(window, [&](QDialog &dialog) {
            // The edit needs the focus, as it would have under an operator's hands;
            // processEvents() lets the focus change arrive before the key.
            dialog.activateWindow();
            form->Edit_BZ->setFocus();
            QApplication::processEvents();
            // A real key press changes the edit's text alone. Setting the field would skip the
            // state under test, where the text has not reached the dataset yet.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(form->Edit_BZ, &down);
            EXPECT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("BZ")).AsString(), QString()) << "not entered yet";
            // This close first moves the remark into the field, then asks. The answer is No, so
            // the dialog stays and keeps the x; the second reject() gets Yes and ends it.
            dialog.reject();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("BZ")).AsString(), QStringLiteral("x"));
            dialog.reject();
            EXPECT_FALSE(dialog.isVisible());
            return int(QDialog::Rejected);
        });
        // Used in this order, one for each reject() above.
        responder.expectMessage(question, ui::Answer::No);
        responder.expectMessage(question, ui::Answer::Yes);
        form->ShowModal();
        // Leaving with Yes discards the document: no row was written under its number.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(c.table)), {id}).toInt(), 0);
    }
}

// The opener's two keys and the shift list reach the windows through the kinds' modal opener.
TEST_P(MoneyFormsTest, TheOpenerAndTheShiftListShowTheDocumentsOnTheirNumbers)
{
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("王芳"), QStringLiteral("wf"));
    core::Session().OtherRights = QStringLiteral("'SEE_ALL_DJ'");
    core::Session().DocRights = QStringLiteral("'CZD1','DFD1'");
    const QString id = newRecharge(100);
    // The audit stores the new document too. It has to finish before newRedemption() below, which
    // replaces the engine behind doc().
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    const QString points = newRedemption(10);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    ScriptedResponder responder;
    QStringList opened;
    // One key is a table name, the other a document name; both must lead to the window of the
    // right kind.
    for (const auto &[key, number, window] : {std::tuple{"CZD_ZB", id, "TFormJS_CZD"}, {"兑现积分单", points, "TFormHY_DFD"}}) {
        responder.expectDialog(QLatin1String(window), [&opened](QDialog &dialog) {
            const auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("Edit_ID"));
            // A missing edit adds an empty text, so the comparison after the loop fails instead of
            // a null pointer being read.
            opened << (edit ? edit->text() : QString());
            return int(QDialog::Rejected);
        });
        admin::OpenDocumentForm(nullptr, QString::fromUtf8(key), number, admin::OpenMode::Show);
    }
    EXPECT_EQ(opened, (QStringList{id, points}));

    retail::TFormXS202 list;
    // This choice lists the recharge and not the redemption, hence the single row expected.
    list.rbKind[2]->setChecked(true);
    list.tbHZClick();
    // Fatal, since the double click below opens the document of the current row.
    ASSERT_EQ(list.Rows().RecordCount(), 1);
    responder.expectDialog(QStringLiteral("TFormJS_CZD"), [&opened](QDialog &dialog) {
        opened << dialog.findChild<QLineEdit *>(QStringLiteral("Edit_ID"))->text();
        return int(QDialog::Rejected);
    });
    list.DBGridEh1DblClick();
    EXPECT_EQ(opened.last(), id);
}

} // namespace

// TEST_P bodies run only through an instantiation of their suite; this one supplies their
// parameters.
LUMORA_INSTANTIATE_ENGINES(MoneyFormsTest);
