/*
 * Runs cash and bank transfer slips against a database account set, first through the bare
 * document engine and then through the dialog. The fixture seeds bank accounts, and newTransfer
 * leaves a filled slip that has not been saved yet, so a test decides itself whether to save,
 * approve, cancel or remove it. Results are read back from ZZD_ZB by slip number, beside the
 * outcome's text, status and field to focus. The dialog tests call the form's handlers or send key
 * events, and script an expected message box before the step that raises it.
 */
#include "settlement/fund_transfer.h"
#include "settlement/transfer_form.h"

#include "core/figures/numbering.h"
#include "forms/documents/window_kinds.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::documents;

namespace {

class FundTransferTest : public lumora::testing::DocumentTest
{
protected:
    // A skip or fatal failure raised in the base set-up only leaves that function, so it has to be
    // looked for here before rows are inserted.
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The commas in ID spell the account's path: "1002,01" lies under 1002, while "10021"
        // merely begins with the same characters. All three rows carry FL "1002", so that column
        // cannot tell them apart. The disabled "1002,02" is there to be left out.
        for (const auto &[id, code, name, full, level, enabled] :
             {std::tuple{"1002,01", "100201", "工行", "银行存款 - 工行", 1, "T"},
              {"1002,02", "100202", "建行", "银行存款 - 建行", 1, "F"},
              {"10021", "10021", "其它存款", "其它存款", 0, "T"}})
            insert(QStringLiteral("BM_KM"), {{"ID", id}, {"BM", code}, {"MC", name}, {"QC", full}, {"CC", level},
                                             {"FL", "1002"}, {"QY_FLAG", enabled}});
    }
    void TearDown() override
    {
        // The engine was built on main(), so it is destroyed before the base tears its part down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    // Points a named entry of GG_KM at an account code. It only updates, so a name without a row
    // changes nothing. MoneyAccounts stays empty until such an entry is mapped, so tests call this
    // before they list accounts or open the dialog.
    void map(const QString &item, const QString &code)
    {
        main().execute(QStringLiteral("update GG_KM set KMBM=? where KMMC=?"), {code, item});
    }

    // Dereferences m_doc, so newTransfer has to run first.
    DocumentEngine &doc() { return *m_doc; }

    // A new transfer from cash to the first bank account, with `header` over the defaults.
    QString newTransfer(const QVariantMap &header = {})
    {
        // Replaces the engine of an earlier call, which lets a loop build one slip after another
        // without state carried over.
        m_doc = std::make_unique<DocumentEngine>(FundTransferKind(), main());
        const QString number = core::NewDocumentNumber(kTransferKind);
        // The number has just been drawn, so there is no stored slip to load, and create then
        // starts one under the same number.
        doc().open(number);
        doc().create(number);
        QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"},
                           {"ZC_KM1BM", "1001"}, {"ZC_KMBM", "1001"}, {"ZC_KMQC", "现金"},
                           {"ZR_KM1BM", "1002"}, {"ZR_KM2BM", "01"}, {"ZR_KMBM", "100201"},
                           {"ZR_KMQC", "银行存款 - 工行"}, {"JE", 500}};
        // QVariantMap::insert overwrites an existing key: {"JE", 0} replaces the default 500, and
        // an empty string blanks a column that is otherwise filled.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        // The map iterates in key order, so the fields are set alphabetically and not in the order
        // written above.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc().header().FieldByName(it.key()).SetValue(it.value());
        // Ends the edit of the header in memory. ZZD_ZB gets its row from save, which is why a
        // refused slip still counts 0 there.
        doc().header().Post();
        return number;
    }

    // A column name cannot be bound as a parameter, so it is spliced into the statement; the
    // number is bound.
    QVariant stored(const QString &number, const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from ZZD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }
    int count(const QString &number)
    {
        return main().scalar(QStringLiteral("select count(*) from ZZD_ZB where ID=?"), {number}).toInt();
    }

    std::unique_ptr<DocumentEngine> m_doc;
};

// Pins the order of the checks: paying account, receiving account, the two being different,
// amount, department, handler. All cases but the last also break a later rule, so the text that
// comes back shows which check ran first.
TEST_P(FundTransferTest, TheSaveRefusesInOrderWithTheControlToFocus)
{
    // 0.004 stands for an amount that is not zero as typed but is 0.00 at two decimals, and it
    // gets the zero refusal.
    const struct
    {
        QVariantMap header;
        const char *text;
        // Column whose control should get the focus; the outcome must name it along with the text.
        const char *field;
    } cases[] = {
        {{{"ZC_KMBM", ""}, {"ZR_KMBM", ""}}, "请先填写[付款帐户]！", "ZC_KMBM"},
        {{{"ZR_KMBM", ""}, {"JE", 0}}, "请先填写[收款帐户]！", "ZR_KMBM"},
        {{{"ZR_KM1BM", "1001"}, {"ZR_KM2BM", ""}, {"ZR_KMBM", "1001"}, {"JE", 0}}, "[付款帐户]与[收款款帐户]不能相同！",
         "ZR_KMBM"},
        {{{"JE", 0.004}, {"BMBM", ""}}, "[金额]不能为零！", "JE"},
        {{{"BMBM", ""}, {"JBRBM", ""}}, "请先填写[部门]！", "BMBM"},
        {{{"JBRBM", ""}}, "请先填写[经办人]！", "JBRBM"},
    };
    for (const auto &c : cases) {
        const QString id = newTransfer(c.header);
        const Outcome o = doc().save(SaveMode::Button);
        EXPECT_EQ(o.status, Outcome::Status::Refused) << c.text;
        EXPECT_EQ(o.text, QString::fromUtf8(c.text));
        EXPECT_EQ(o.field, QLatin1String(c.field)) << c.text;
        EXPECT_EQ(count(id), 0) << c.text;
        // The approval saves first and stops at the same refusal.
        EXPECT_EQ(doc().audit(PostingInput::fromSession()).text, QString::fromUtf8(c.text));
        EXPECT_EQ(count(id), 0);
    }
}

// Follows one slip through save, approval, voucher, cancel and removal. Approval may change the
// slip's own row but no partner balance, and a voucher number in PZH blocks the cancel until it is
// cleared.
TEST_P(FundTransferTest, ApprovalMarksTheRowAloneAndTheVoucherHoldsIt)
{
    // Summed over all partners before the slip exists, to be compared after the approval.
    const double before = main().scalar(QStringLiteral("select sum(WLYE) from BM_WLDW")).toDouble();
    // A negative amount moves money back and is allowed.
    const QString id = newTransfer({{"JE", -120.456}, {"ZPH", "ZP-01"}});
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    // -120.456 is stored as -120.46: the save rounds to two decimals and keeps the sign.
    EXPECT_DOUBLE_EQ(stored(id, "JE").toDouble(), -120.46);
    EXPECT_EQ(stored(id, "ZY").toString(), QStringLiteral("转账[现金=>银行存款 - 工行]"));
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_FALSE(doc().isNew());

    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_EQ(stored(id, "SHR").toString(), core::Session().OperatorName);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select sum(WLYE) from BM_WLDW")).toDouble(), before);
    EXPECT_EQ(doc().checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));

    // A second window on the same number finds it approved already.
    DocumentEngine other(FundTransferKind(), main());
    // This engine reads the approved state here and is not opened again, so by the end of the test
    // its copy is out of date.
    ASSERT_TRUE(other.open(id));
    // Written straight to the table, past the engine, so the slip is opened again before the
    // cancel to bring the number into its copy.
    main().execute(QStringLiteral("update ZZD_ZB set PZH='2612280001900001' where ID=?"), {id});
    ASSERT_TRUE(doc().open(id));
    EXPECT_EQ(doc().cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    main().execute(QStringLiteral("update ZZD_ZB set PZH=null where ID=?"), {id});
    ASSERT_TRUE(doc().open(id));
    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    // The stored row is back at "F" while this copy still believes "T". The second cancel has to
    // report the changed state instead of taking the approval back twice.
    EXPECT_EQ(other.cancel(PostingInput::fromSession()).status, Outcome::Status::StateChanged) << "cancelled once";

    // Possible again since the cancel; while the slip was approved, checkDelete refused it.
    ASSERT_TRUE(doc().remove().done());
    EXPECT_EQ(count(id), 0);
}

// Covers which accounts are offered, their order and indentation, and how a chosen one is written
// into the slip.
TEST_P(FundTransferTest, MoneyAccountsComeFromTheCashAndBankSubtrees)
{
    EXPECT_TRUE(MoneyAccounts(main()).isEmpty()) << "nothing mapped, nothing offered";

    map(QStringLiteral("银行存款"), QStringLiteral("1002"));
    QStringList ids;
    for (const LedgerAccount &a : MoneyAccounts(main()))
        ids << a.id;
    // The disabled account and the bare prefix "10021" stay out.
    EXPECT_EQ(ids, (QStringList{"1002", "1002,01"}));

    map(QStringLiteral("现金"), QStringLiteral("1001"));
    // Cash was mapped after the bank entry and still comes first, so the order does not follow the
    // updates. The list is 1001, 1002 and "1002,01".
    const QList<LedgerAccount> both = MoneyAccounts(main());
    ASSERT_EQ(both.size(), 3);
    EXPECT_EQ(both[0].id, QStringLiteral("1001")) << "cash first";
    // Level 1 gives two leading spaces in name; fullName carries no indentation.
    EXPECT_EQ(both[2].name, QStringLiteral("  工行")) << "indented by level";
    EXPECT_EQ(both[2].fullName, QStringLiteral("银行存款 - 工行"));

    // The chosen account fills the side's codes and full name.
    newTransfer();
    doc().header().Edit();
    // The prefix picks the paying side. The path "1002,01" is split at the comma into KM1BM "1002"
    // and KM2BM "01", which leaves KM3BM empty.
    SetAccountColumns(doc(), both[2], true, QStringLiteral("ZC_"));
    doc().header().Post();
    EXPECT_EQ(doc().header().FieldByName(QStringLiteral("ZC_KM1BM")).AsString(), QStringLiteral("1002"));
    EXPECT_EQ(doc().header().FieldByName(QStringLiteral("ZC_KM2BM")).AsString(), QStringLiteral("01"));
    EXPECT_TRUE(doc().header().FieldByName(QStringLiteral("ZC_KM3BM")).AsString().isEmpty());
    // newTransfer had already put 100201 on the receiving side, so both sides now name the same
    // account.
    EXPECT_EQ(doc().save(SaveMode::Button).text, QStringLiteral("[付款帐户]与[收款款帐户]不能相同！"));
}

// The dialog as the opener shows it, through its handlers.
TEST_P(FundTransferTest, TheDialogTakesTheAccountsSavesApprovesAndCancels)
{
    using lumora::testing::ScriptedResponder;
    map(QStringLiteral("现金"), QStringLiteral("1001"));
    map(QStringLiteral("银行存款"), QStringLiteral("1002"));
    RegisterTransferForms();
    // The lookup result is dereferenced at once, which relies on the registration in the line
    // before.
    ASSERT_TRUE(FindDocumentWindowKind(kTransferKind)->openModal);
    ScriptedResponder responder;

    // An empty number asks for a new slip. The mappings have to be in place by now, because the
    // three accounts in SQL_KM come from them.
    std::unique_ptr<TFormJS_ZZD> form = TFormJS_ZZD::CreateForDocument(nullptr, QString());
    ASSERT_TRUE(form->HeaderOpen());
    EXPECT_TRUE(form->IsNewDocument());
    EXPECT_EQ(form->SQL_KM.RecordCount(), 3);
    const QString id = form->Edit_ID->text();
    // Refers to a dataset inside the form, so it must not be used after the form is reset further
    // down.
    db::Dataset &h = form->SQL_ZB;
    EXPECT_EQ(h.FieldByName(QStringLiteral("BMBM")).AsString(), core::Session().OperatorDept);
    // Unlike in newTransfer only the code is set; the form adds the full name and the split codes
    // from its account list.
    h.FieldByName(QStringLiteral("ZC_KMBM")).SetAsString(QStringLiteral("1001"));
    h.FieldByName(QStringLiteral("ZR_KMBM")).SetAsString(QStringLiteral("1001"));
    EXPECT_EQ(h.FieldByName(QStringLiteral("ZC_KMQC")).AsString(), QStringLiteral("现金"));
    responder.expectMessage(kTransferSameAccountRefusal, ui::Answer::Ok);
    form->tbSaveClick();

    h.FieldByName(QStringLiteral("ZR_KMBM")).SetAsString(QStringLiteral("100201"));
    EXPECT_EQ(h.FieldByName(QStringLiteral("ZR_KM1BM")).AsString(), QStringLiteral("1002"));
    EXPECT_EQ(h.FieldByName(QStringLiteral("ZR_KM2BM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(h.FieldByName(QStringLiteral("ZR_KMQC")).AsString(), QStringLiteral("银行存款 - 工行"));
    // The accounts differ now, so the save gets as far as the amount, which nobody has entered
    // yet.
    responder.expectMessage(kTransferZeroRefusal, ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(count(id), 0);

    // The amount goes in as text, the way an edit box hands it over. The handler is needed as
    // well, being checked after the amount; the department was already filled from the session.
    h.FieldByName(QStringLiteral("JE")).SetText(QStringLiteral("300"));
    h.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_DOUBLE_EQ(stored(id, "JE").toDouble(), 300);
    EXPECT_EQ(stored(id, "ZR_KMBM").toString(), QStringLiteral("100201"));
    EXPECT_FALSE(form->IsNewDocument());

    // The shipped template prints the header alone.
    // The shipped template, as the global format names it.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/转账单/转帐单.frf"));
    // dir() of the share data path is the folder that holds it, so the templates are looked for
    // beside that folder. Checking the file first makes a missing template show its path.
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    const report::LaidOutReport printed = form->LayOutPrint(report::ReportTemplate::fromFile(shipped));
    ASSERT_EQ(printed.pages.size(), 1u);
    // Returns a marker for an absent item, so the comparison fails with a readable text instead of
    // indexing an empty result.
    const auto printedText = [&](const char *name) {
        const auto items = printed.pages[0].findAll(QLatin1String(name));
        return items.empty() ? QStringLiteral("<missing>") : items[0]->text;
    };
    EXPECT_TRUE(printedText("Title").endsWith(QStringLiteral("取现.存款.转帐单"))) << printedText("Title").toStdString();
    EXPECT_EQ(printedText("JE"), QStringLiteral("金额：300.00"));
    EXPECT_EQ(printedText("ZR"), QStringLiteral("收款帐户：100201 银行存款 - 工行"));

    form->btOKClick();
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    // Approval swaps the two buttons and shuts the account box; the cancel below has to open the
    // box again.
    EXPECT_FALSE(form->btOK->isEnabled());
    EXPECT_TRUE(form->btNotOK->isEnabled());
    EXPECT_FALSE(form->DBLookupComboboxEh_ZC->isEnabled());
    responder.expectMessage(QStringLiteral("该单已审核通过，不能删除！"), ui::Answer::Ok);
    form->tbDeleteClick();
    form->btNotOKClick();
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_TRUE(form->DBLookupComboboxEh_ZC->isEnabled());
    // Nothing is unsaved at this point, so closing is allowed and no question is scripted.
    EXPECT_TRUE(form->FormCloseQuery());
    form->FormClose();
    form.reset();

    // The opener's number shows the stored transfer; a locked bill date keeps the date box shut.
    core::Settings().BillDateLocked = true;
    form = TFormJS_ZZD::CreateForDocument(nullptr, id);
    EXPECT_FALSE(form->IsNewDocument());
    EXPECT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("ZY")).AsString(), QStringLiteral("转账[现金=>银行存款 - 工行]"));
    EXPECT_FALSE(form->DateTimePicker_RQ->isEnabled());
    EXPECT_TRUE(form->HotKey(142));
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes, lumora::testing::MatchMode::Contains);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form->tbDeleteClick();
    EXPECT_EQ(count(id), 0);
    // The settings outlive the form, so the lock is taken off again for whatever runs next.
    core::Settings().BillDateLocked = false;
    form->FormClose();
}

TEST_P(FundTransferTest, EscapeClosesTheDialogAndAsksOnlyAfterSomethingWasEntered)
{
    using lumora::testing::ScriptedResponder;
    map(QStringLiteral("现金"), QStringLiteral("1001"));
    map(QStringLiteral("银行存款"), QStringLiteral("1002"));
    RegisterTransferForms();
    const QString question = QStringLiteral("数据还没有保存，您确信要退出吗？");
    // Sends the press and the release straight to the widget, then handles queued events so that
    // their effects are visible to the next check.
    auto press = [](QWidget *target, int key, const QString &text = QString()) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &up);
        QApplication::processEvents();
    };
    // Esc goes to the focused widget if it sits inside the dialog, as a real key would; without
    // such a focus it goes to the dialog itself.
    auto escape = [&press](QDialog &dialog) {
        QWidget *focus = QApplication::focusWidget();
        press(focus && dialog.isAncestorOf(focus) ? focus : &dialog, Qt::Key_Escape);
    };
    auto open = [] {
        std::unique_ptr<QDialog> dialog(MakeTransferDialog(nullptr));
        dialog->show();
        dialog->activateWindow();
        dialog->findChild<TFormJS_ZZD *>()->DBLookupComboboxEh_ZC->setFocus();
        QApplication::processEvents();
        return dialog;
    };
    {
        // Nothing entered: Esc closes at once.
        std::unique_ptr<QDialog> dialog = open();
        // Has no message scripted, since closing an untouched slip must not ask anything.
        ScriptedResponder responder;
        escape(*dialog);
        EXPECT_FALSE(dialog->isVisible());
    }
    std::unique_ptr<QDialog> dialog = open();
    auto *form = dialog->findChild<TFormJS_ZZD *>();
    ASSERT_NE(form, nullptr);
    const QString id = form->Edit_ID->text();
    // Typed, and still in the box when Esc comes.
    form->DBEdit_JE->setFocus();
    // Qt's digit keys are consecutive, so '3' gives Key_0 + 3. The three presses leave "300" in
    // the box, with the focus still there.
    for (const char digit : {'3', '0', '0'})
        press(form->DBEdit_JE, Qt::Key_0 + (digit - '0'), QString(QLatin1Char(digit)));
    ASSERT_EQ(form->DBEdit_JE->text(), QStringLiteral("300"));
    {
        ScriptedResponder responder;
        // After No the dialog and its entry stay, so the next Esc asks the same question again.
        responder.expectMessage(question, ui::Answer::No);
        escape(*dialog);
        EXPECT_TRUE(dialog->isVisible());
    }
    {
        ScriptedResponder responder;
        responder.expectMessage(question, ui::Answer::Yes);
        escape(*dialog);
        EXPECT_FALSE(dialog->isVisible());
    }
    // Yes throws the entry away; no row may have been stored on the way out.
    EXPECT_EQ(count(id), 0);
}

// The TEST_P bodies above run through this instantiation, with the engine as parameter.
LUMORA_INSTANTIATE_ENGINES(FundTransferTest);

} // namespace
