/*
 * Drives the replenishment form and its generator through the handlers behind their buttons and
 * boxes, then compares header, lines and stored rows with worked figures. Each case writes its own
 * drugs and, where needed, stock, orders or sales through the fixture. Expected dialogs and
 * messages are queued on a ScriptedResponder before the call that brings them up, because a modal
 * call returns only after its callback has answered. Inside such a callback the test acts on the
 * open form, and what must outlast the form is copied into captured variables.
 */
#include "sales/replenishment/replenishment_form.h"
#include "sales/replenishment/replenishment_generator_form.h"
#include "sales/slip/slip_form.h"
#include "sales/replenishment/tests/replenishment_fixture.h"

#include "core/dm.h"
#include "core/pickers/choice_yp.h"
#include "core/figures/numeric.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QDir>
#include <QFileInfo>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::testing::ScriptedResponder;

namespace {

// Adds short readers for datasets and stored slips, so that a case can state a whole slip as a few
// strings.
class ReplenishmentFormTest : public sales::testing::ReplenishmentTest
{
protected:
    static QString field(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsString(); }
    static double figure(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsFloat(); }

    // The lines as drug:SL/JS/SS@DJ=JE in grid order.
    static QStringList linesOf(db::Dataset &lines)
    {
        QStringList out;
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            // Records are counted from 1 here. The walk leaves the last line current, which
            // matters to a step that acts on the current line afterwards.
            lines.SetRecNo(row);
            out << QStringLiteral("%1:%2/%3/%4@%5=%6")
                       .arg(field(lines, "YPBM"))
                       .arg(figure(lines, "SL"))
                       .arg(figure(lines, "JS"))
                       .arg(figure(lines, "SS"))
                       .arg(figure(lines, "DJ"))
                       .arg(figure(lines, "JE"));
        }
        return out;
    }

    // Calls the edit box's handler directly, without a key event, so focus plays no part.
    static void scan(TFormXS_BHD &form, const QString &text)
    {
        form.Edit_Codebar->setText(text);
        form.Edit_CodebarKeyPress();
    }

    // The responder is handed the modal host, not the form; the form is looked up among its
    // descendants.
    static TFormXS_BHD *formIn(QDialog &d)
    {
        auto *form = d.findChild<TFormXS_BHD *>();
        EXPECT_TRUE(form);
        return form;
    }

    // A column name cannot be bound as a parameter, so it is put into the text; the number is
    // bound.
    QString stored(const QString &id, const char *column)
    {
        return text(QStringLiteral("select %1 from BHD_ZB where ID=?").arg(QLatin1String(column)), {id});
    }
};

// The fixture's order also writes reservation rows, which bring available stock to 10 - 4 = 6 for
// A and 0 - 8 = -8 for B. A is therefore covered and comes without a quantity, while B asks for 8.
// At B's order price of 9 the slip totals 72.
TEST_P(ReplenishmentFormTest, ASlipForAnOrderAsksForItsShortfallSavesAuditsAndCancels)
{
    drug(QStringLiteral("A"));
    drug(QStringLiteral("B"));
    stock(QStringLiteral("02"), QStringLiteral("A"), 10);
    order(QStringLiteral("O1"), QStringLiteral("02"), {{QStringLiteral("A"), 4}, {QStringLiteral("B"), 8, 9}});
    ScriptedResponder responder;
    std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(nullptr, QString(), QStringLiteral("O1"));
    ASSERT_TRUE(form->HeaderOpen());
    EXPECT_TRUE(form->IsNewDocument());
    // The fixture logs the operator into department 01, so 02 can only have come from the order.
    // The handler is still the operator.
    EXPECT_EQ(field(form->SQL_ZB, "BMBM"), QStringLiteral("02"));
    EXPECT_EQ(field(form->SQL_ZB, "BMMC"), QStringLiteral("二店"));
    EXPECT_EQ(field(form->SQL_ZB, "JBRBM"), QStringLiteral("0000"));
    EXPECT_EQ(field(form->SQL_ZB, "ID_XDD"), QStringLiteral("O1"));
    EXPECT_EQ(form->StockDepartment(), QStringLiteral("02"));
    EXPECT_EQ(linesOf(form->SQL_MX), (QStringList{"A:0/0/0@8=0", "B:8/0/8@9=72"}));
    EXPECT_EQ(figure(form->SQL_ZB, "ZSL"), 8);
    EXPECT_EQ(figure(form->SQL_ZB, "ZJE"), 72);

    // The covered line must get a quantity or go.
    responder.expectMessage(QStringLiteral("当前行的[数量(必须大于零)]还没有填写呢！"), ui::Answer::Ok);
    form->tbSaveClick();
    // The refused save must leave nothing behind, not even the header.
    EXPECT_EQ(number(QStringLiteral("select count(*) from BHD_ZB")), 0);
    // DeleteLine takes the current line, and linesOf had gone on to B. A, the covered one, is the
    // first.
    form->SQL_MX.First();
    form->DeleteLine();
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    const QString id = form->CurrentNumber();
    EXPECT_EQ(stored(id, "ID_XDD"), QStringLiteral("O1"));
    EXPECT_EQ(number(QStringLiteral("select sum(SL) from BHD_MX where ID=?"), {id}), 8);

    form->btOKClick(form->btOK);
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_FALSE(form->btOK->isEnabled());
    EXPECT_TRUE(form->btNotOK->isEnabled());
    EXPECT_FALSE(form->Edit_Codebar->isEnabled());
    // btGenerate belongs to this form and not to the frame; its lock comes from the tag set in
    // buildControls.
    EXPECT_FALSE(form->btGenerate->isEnabled());
    responder.expectMessage(QStringLiteral("该单已审核通过，不能删除！"), ui::Answer::Ok);
    form->tbDeleteClick();
    // Cancelling the audit can only work on a slip that still exists, so this also shows that the
    // refused delete removed nothing.
    form->btOKClick(form->btNotOK);
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_TRUE(form->btOK->isEnabled());
    // No question is queued here: after saving, auditing and cancelling, nothing unsaved may
    // remain.
    EXPECT_TRUE(form->FormCloseQuery());
}

TEST_P(ReplenishmentFormTest, TheSameOrderOpensTheSameSlipTheSecondTime)
{
    drug(QStringLiteral("B"));
    order(QStringLiteral("O2"), QStringLiteral("01"), {{QStringLiteral("B"), 3}});
    ScriptedResponder responder;
    // Filled inside the first dialog and compared in the second, since the first form is gone by
    // then.
    QString first;
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&](QDialog &d) {
        TFormXS_BHD *form = formIn(d);
        EXPECT_TRUE(form->IsNewDocument());
        form->tbSaveClick();
        first = form->CurrentNumber();
        return int(QDialog::Accepted);
    });
    // The message appears while the dialog's callback is saving, so it too has to be queued before
    // the form is opened.
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    OpenReplenishmentForOrder(nullptr, QStringLiteral("O2"));
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&](QDialog &d) {
        TFormXS_BHD *form = formIn(d);
        // The order is passed in again this time, but the slip found for it takes precedence and
        // its one line is not filled a second time.
        EXPECT_FALSE(form->IsNewDocument());
        EXPECT_EQ(form->CurrentNumber(), first);
        EXPECT_EQ(form->SQL_MX.RecordCount(), 1);
        // A new slip from here is not the order's.
        form->tbADDClick();
        // Loading the stored slip has already dropped the order, so the new header takes neither
        // its number nor its lines.
        EXPECT_TRUE(field(form->SQL_ZB, "ID_XDD").isEmpty());
        EXPECT_EQ(linesOf(form->SQL_MX), QStringList{":0/0/0@0=0"});
        return int(QDialog::Accepted);
    });
    OpenReplenishmentForOrder(nullptr, QStringLiteral("O2"));
    // The slip added in the second dialog was not saved, so the order still has exactly one.
    EXPECT_EQ(number(QStringLiteral("select count(*) from BHD_ZB where ID_XDD=?"), {QStringLiteral("O2")}), 1);
}

TEST_P(ReplenishmentFormTest, TheScannerRefusesADrugAlreadyOnTheSlipThePickerDoesNot)
{
    drug(QStringLiteral("A"));
    drug(QStringLiteral("B"), 12);
    // A second barcode for B, kept outside the drug table, to reach the look-up by alternative
    // barcode.
    insert(QStringLiteral("YP_YPDM"), {{"YPBM", "B"}, {"YPTM", "ALT-B"}});
    ScriptedResponder responder;
    std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(nullptr, QString(), QString());
    EXPECT_FALSE(form->HeaderOpen()) << "an empty form";
    // Without a number or an order the form opens no slip; one has to be added before anything can
    // be scanned.
    form->tbADDClick();
    ASSERT_TRUE(form->HeaderOpen());
    EXPECT_EQ(field(form->SQL_ZB, "BMBM"), QStringLiteral("01"));
    scan(*form, QStringLiteral("69A"));
    // A scanned drug starts with quantity 1 at its retail price: no full pack, one loose, amount
    // 8.
    EXPECT_EQ(linesOf(form->SQL_MX), QStringList{"A:1/0/1@8=8"});
    responder.expectMessage(QStringLiteral("该药品已经存在！"), ui::Answer::Ok);
    scan(*form, QStringLiteral("69A"));
    // "+n" is the quantity and a decimal the price of the current line; neither adds one.
    scan(*form, QStringLiteral("+25"));
    scan(*form, QStringLiteral("1.5"));
    // With ten to a pack, 25 splits into 2 packs and 5 loose, and 25 at 1.5 makes 37.5. The
    // refused scan before it added no line and left the quantity to be set by the next entry.
    EXPECT_EQ(linesOf(form->SQL_MX), QStringList{"A:25/2/5@1.5=37.5"});
    EXPECT_EQ(figure(form->SQL_ZB, "ZSL"), 25);
    EXPECT_EQ(figure(form->SQL_ZB, "ZJE"), 37.5);
    // A barcode of the extra-barcode table finds its drug.
    scan(*form, QStringLiteral("ALT-B"));
    EXPECT_EQ(form->SQL_MX.RecordCount(), 2);
    EXPECT_EQ(field(form->SQL_MX, "YPBM"), QStringLiteral("B"));
    responder.expectMessage(QStringLiteral("该药品已经存在！"), ui::Answer::Ok);
    // The alternative barcode leads to B's code, and the check compares codes, so B is refused
    // although this barcode is not on the line.
    scan(*form, QStringLiteral("ALT-B"));

    responder.expectDialog(QStringLiteral("FormChoiceYP_KC"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceYP_KC &>(d);
        EXPECT_EQ(picker.Choice().DocumentKind, QStringLiteral("BHD"));
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("A")}));
        picker.btOKClick();
        return d.result();
    });
    // The picker fills the line it is opened on: a new one.
    form->SQL_MX.Append();
    // A is already on the first line. The picker's mode is not checked for repeats, so no message
    // is queued and A ends up on the slip twice, with B between.
    form->DBGridEh1Columns1EditButtonClick();
    EXPECT_EQ(form->SQL_MX.RecordCount(), 3);
    EXPECT_EQ(field(form->SQL_MX, "YPBM"), QStringLiteral("A"));
}

TEST_P(ReplenishmentFormTest, HeadOfficeStockIsShownWhileTheRequestingDepartmentStays)
{
    drug(QStringLiteral("A"));
    // The two departments hold different quantities, so the figure in the picker tells which of
    // them was asked.
    stock(QStringLiteral("01"), QStringLiteral("A"), 7);
    stock(QStringLiteral("02"), QStringLiteral("A"), 2);
    // Set before the form is made, because a new slip takes its department from the session.
    core::Session().OperatorDept = QStringLiteral("02");
    ScriptedResponder responder;
    {
        std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(nullptr, QString(), QString());
        EXPECT_FALSE(form->CheckBox_KCSL->isChecked());
        form->tbADDClick();
        EXPECT_EQ(form->StockSource(), QStringLiteral("02"));
        form->CheckBox_KCSL->setChecked(true);
        EXPECT_EQ(form->StockSource(), QStringLiteral("01"));
        responder.expectDialog(QStringLiteral("FormChoiceYP_KC"), [](QDialog &d) {
            auto &picker = static_cast<core::TFormChoiceYP_KC &>(d);
            EXPECT_EQ(picker.Choice().Department, QStringLiteral("01"));
            EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("A")}));
            // 7 is the stock of department 01; 2 would mean that the box had no effect on the
            // picker.
            EXPECT_EQ(picker.List().FieldByName(QStringLiteral("SL")).AsFloat(), 7);
            return int(QDialog::Rejected);
        });
        form->DBGridEh1Columns1EditButtonClick();
        // The box changes whose stock is shown, not who is asking for the goods.
        EXPECT_EQ(field(form->SQL_ZB, "BMBM"), QStringLiteral("02"));
        // Closing the form writes the box's state to the ini file, which the second form reads
        // when it is created.
        form->FormClose();
    }
    EXPECT_TRUE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("BHD"), QStringLiteral("KCSL"), false));
    std::unique_ptr<TFormXS_BHD> again = TFormXS_BHD::CreateForDocument(nullptr, QString(), QString());
    EXPECT_TRUE(again->CheckBox_KCSL->isChecked());
}

// Both drugs have limits of 10 and 30. G1 has 9, below its minimum, and is proposed with 30 - 9 =
// 21; G2 has 12 and is left out.
TEST_P(ReplenishmentFormTest, TheGeneratorsProposalsBecomeLines)
{
    drug(QStringLiteral("G1"), 8, 10, 30);
    drug(QStringLiteral("G2"), 8, 10, 30);
    stock(QStringLiteral("01"), QStringLiteral("G1"), 9);
    stock(QStringLiteral("01"), QStringLiteral("G2"), 12);
    // Proposals need sales within the period, so each drug is sold once on 5 December, inside the
    // preset range. G2 is thus left out for its stock and not for want of a sale.
    for (const char *code : {"G1", "G2"})
        sale(QStringLiteral("S") + QLatin1String(code), QStringLiteral("01"), QLatin1String(code), 1,
             QDateTime(QDate(2026, 12, 5), QTime(8, 0)));
    ScriptedResponder responder;
    std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(nullptr, QString(), QString());
    form->tbADDClick();
    responder.expectDialog(QStringLiteral("TFormXS_BHDGenerate"), [](QDialog &d) {
        auto &generator = static_cast<TFormXS_BHDGenerate &>(d);
        EXPECT_EQ(generator.Period->from(), QDate(2026, 12, 1));
        EXPECT_EQ(generator.Period->to(), QDate(2026, 12, 21));
        generator.tbGenerateClick();
        EXPECT_EQ(generator.ClientDataSet1.RecordCount(), 1);
        generator.tbOKClick();
        return d.result();
    });
    form->btGenerateClick();
    // 21 with ten to a pack gives 2 packs and 1 loose; at 8 each the amount is 168.
    EXPECT_EQ(linesOf(form->SQL_MX), QStringList{"G1:21/2/1@8=168"});
    EXPECT_EQ(figure(form->SQL_ZB, "ZSL"), 21);
    EXPECT_EQ(figure(form->SQL_ZB, "ZJE"), 168);
    // 退出 adds nothing.
    responder.expectDialog(QStringLiteral("TFormXS_BHDGenerate"), [](QDialog &d) {
        auto &generator = static_cast<TFormXS_BHDGenerate &>(d);
        generator.tbGenerateClick();
        generator.tbExitClick();
        return d.result();
    });
    form->btGenerateClick();
    // The proposals were generated again, but the rejected result makes the form return before it
    // reads them.
    EXPECT_EQ(form->SQL_MX.RecordCount(), 1);
}

// Goes through the sales slip's own button twice: first with nothing remembered, then with the
// number left by the first run.
TEST_P(ReplenishmentFormTest, TheSalesSlipsButtonReopensTheRememberedSlipAndWritesItsNumberBack)
{
    drug(QStringLiteral("A"));
    ScriptedResponder responder;
    TFormXS_XSD slip;
    QString made;
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&](QDialog &d) {
        TFormXS_BHD *form = formIn(d);
        EXPECT_FALSE(form->HeaderOpen());
        form->tbADDClick();
        scan(*form, QStringLiteral("69A"));
        form->tbSaveClick();
        // Noted while the form is open; it must match what the ini file holds after the form has
        // closed.
        made = form->CurrentNumber();
        return int(QDialog::Accepted);
    });
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    slip.tbBHClick();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("XSD"), QStringLiteral("ID_BHD")), made);
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&](QDialog &d) {
        TFormXS_BHD *form = formIn(d);
        EXPECT_TRUE(form->HeaderOpen());
        EXPECT_FALSE(form->IsNewDocument());
        EXPECT_EQ(form->CurrentNumber(), made);
        return int(QDialog::Accepted);
    });
    slip.tbBHClick();
    // Looking at the slip without changing it writes the same number back, so the memory survives
    // a plain visit.
    EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("XSD"), QStringLiteral("ID_BHD")), made);
}

// The drug costs 2.5 and the quantity becomes 12, so the printed amount must be 30.
TEST_P(ReplenishmentFormTest, ItPrintsWithTheSlipsTemplateTitleAndAmount)
{
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/销售补货单/销售补货单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    // An operator whose documents print with the document templates.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'BHD1','BHD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("BHD"), QStringLiteral("FileName"), shipped);
    drug(QStringLiteral("A"), 2.5);
    ScriptedResponder responder;
    std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(nullptr, QString(), QString());
    form->tbADDClick();
    scan(*form, QStringLiteral("69A"));
    scan(*form, QStringLiteral("+12"));
    // Returns the laid-out pages, so the texts can be checked by object name without a printer.
    const report::LaidOutReport laidOut = form->LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("销售补货单"));
    // Only the end of the text is compared, so wording placed before the figure does not matter.
    EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("ZHJ"))->text.endsWith(core::FormatNumber(12, 2, false, 30)));
}

TEST_P(ReplenishmentFormTest, EnterInTheModalWindowPressesNoButtonAndEscapeAsksBeforeClosing)
{
    drug(QStringLiteral("B"));
    order(QStringLiteral("O3"), QStringLiteral("01"), {{QStringLiteral("B"), 2}});
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&](QDialog &d) {
        // Shown explicitly, because the visibility check below means nothing for a window that was
        // never shown.
        d.show();
        // Qt makes push buttons inside a dialog auto-default, and Enter would then press one of
        // them. Every button in the host must have this switched off, those of the embedded form
        // included.
        for (QPushButton *button : d.findChildren<QPushButton *>())
            EXPECT_FALSE(button->autoDefault() || button->isDefault()) << button->objectName().toStdString();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so the effect of each key is
        // complete before the next step.
        QApplication::sendEvent(&d, &enter);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &escape);
        EXPECT_TRUE(d.isVisible()) << "kept open by the answer";
        return int(QDialog::Rejected);
    });
    // The slip made from the order is new and unsaved, so Escape brings up this question;
    // answering No must keep the window open.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::No);
    OpenReplenishmentForOrder(nullptr, QStringLiteral("O3"));
    // Filling a slip from an order stores nothing by itself, and neither does leaving it unsaved.
    EXPECT_EQ(number(QStringLiteral("select count(*) from BHD_ZB")), 0);
}

// Cases written with TEST_P run only once they are instantiated with parameters, so new ones in
// this class need no registration of their own.
LUMORA_INSTANTIATE_ENGINES(ReplenishmentFormTest);

} // namespace
