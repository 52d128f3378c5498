/*
 * Drives the handover window against a stored account set while a scripted responder answers its
 * message boxes and dialogs. A test stores documents through the shift fixture, opens the window
 * as the logged-in cashier, calls the button handlers and then checks the window, the tables and
 * the session. Confirming stores the handover, but the operator changes only when the window
 * closes, so checks stand on both sides of reject(). Printing tests set the operator's flag, the
 * ini and the template before they open the window. The slip's variables are tested apart, on
 * in-memory datasets.
 */
#include "retail/shift/shift_handover_form.h"
#include "retail/shift/tests/shift_fixture.h"

#include "core/dm.h"
#include "core/printing/print_format.h"
#include "core/printing/print_format_managers.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "retail/counter/counter_output.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

using lumora::retail::testing::ShiftTest;
// Each TEST_P runs once for every engine the closing macro instantiates. The helpers cover
// opening, choosing and confirming, so a test scripts only the messages it is about.
class ShiftHandoverFormTest : public ShiftTest
{
protected:
    // The window is made without an owner, so the unique_ptr alone deletes it.
    std::unique_ptr<TFormXS_JBD> open() { return std::unique_ptr<TFormXS_JBD>(TFormXS_JBD::CreateForProgram(nullptr, QStringLiteral("前台"))); }

    // A code that is not offered gives index -1, which clears the selection instead of failing, so
    // a wrong code shows up later as the missing-cashier message.
    static void choose(TFormXS_JBD &form, const char *code)
    {
        form.DBLookupComboboxEh_GBR->setCurrentIndex(form.DBLookupComboboxEh_GBR->findData(QLatin1String(code)));
    }

    // Counts the whole table, so 0 after a refusal means no header was written, and 1 means the
    // confirmation wrote exactly one.
    int handovers() { return stored(QStringLiteral("select count(*) from JBD_ZB")).toInt(); }

    // The shipped slip template, chosen by the operator as a local format shown in the preview:
    // offscreen it then "prints" through the preview dialog whatever printers are installed.
    void useShippedTemplate()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, and it can be used
        // here because the helper returns void.
        const QString shipped =
            QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/交接班单/交接班单.frf"));
        ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
        // The account set's own entry for the kind has to name the same file that ships, or the
        // test would print a different slip from the one installed.
        EXPECT_EQ(stored(QStringLiteral("select FileName from GG_PZ where ShortName='JBD'")).toString(),
                  QFileInfo(shipped).fileName());
        // The flag is set for 0001 only, so a test using this template has to stay logged in as
        // that cashier.
        main().execute(QStringLiteral("update BM_YG set PrintFormatDJ='1' where BM='0001'"));
        core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("JBD"), QStringLiteral("FileName"), shipped);
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("JBD"), QStringLiteral("Preview"), QStringLiteral("T"));
    }

    // Confirms the handover to 李强 with 80 left in the drawer; `printed` counts the previews.
    void confirm(ScriptedResponder &responder, TFormXS_JBD &form, int *printed = nullptr)
    {
        // The code and password are those the fixture stored for 李强. The 80 left in the drawer is
        // taken off the cash total in the printed slip, for example 125.10 - 80 = 45.10.
        choose(form, "0003");
        form.Edit_MM->setText(QStringLiteral("3333"));
        form.DBEdit_BBYE->setText(QStringLiteral("80"));
        responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::Yes);
        // The preview is scripted between the question and the success message. Without a counter
        // none is scripted, which suits a window whose print box is not ticked.
        if (printed)
            expectPreview(responder, printed);
        responder.expectMessage(QStringLiteral("交(接)班成功！"), ui::Answer::Ok);
        form.btJBClick();
    }

    static void expectPreview(ScriptedResponder &responder, int *printed)
    {
        // The handler keeps the pointer, so the counter must still exist when the preview opens.
        // Rejected closes the preview, and the print is counted by its having opened.
        responder.expectDialog(QStringLiteral("PrintPreview"), [printed](QDialog &) {
            ++*printed;
            return int(QDialog::Rejected);
        });
    }
};

// The slip's variables against a stored header and two method lines, names in any case.
TEST(HandoverPrintVariable, NamesMatchByTheFirstKeyTheyContain)
{
    db::Dataset header, lines;
    for (const char *name : {"JBR", "GBR"})
        header.AddField(QLatin1String(name), db::FieldType::String, 10);
    for (const char *name : {"SL1", "SL2"})
        header.AddField(QLatin1String(name), db::FieldType::Integer);
    for (const char *name : {"XJ1", "QXJE", "BBYE", "YJS1", "ZZK1"})
        header.AddField(QLatin1String(name), db::FieldType::Float, 0, 2);
    header.CreateDataSet();
    header.Append();
    // SL2 and ZZK1 get no value and stay null, which is what TDSL and ZZK_JB print as empty below.
    const std::pair<const char *, QVariant> values[] = {{"JBR", QStringLiteral("王芳")}, {"GBR", QStringLiteral("李强")},
                                                        {"SL1", 3},   {"XJ1", 30.1},  {"QXJE", 125.1},
                                                        {"BBYE", 80}, {"YJS1", 42.5}};
    for (const auto &[name, value] : values)
        header.FieldByName(QLatin1String(name)).SetValue(value);
    header.Post();
    lines.AddField(QStringLiteral("MC"), db::FieldType::String, 30);
    lines.AddField(QStringLiteral("YE"), db::FieldType::Float, 0, 2);
    lines.CreateDataSet();
    for (const auto &[mc, ye] : {std::pair{"现金", 25.1}, std::pair{"代金券", 0.2}}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("MC")).SetAsString(QString::fromUtf8(mc));
        lines.FieldByName(QStringLiteral("YE")).SetAsFloat(ye);
        lines.Post();
    }
    // The cursor is put on the second line so that two things show: JSFS_JB and JSJE_JB read the
    // current line, and SKHJ, which adds 25.10 and 0.20 over both lines, puts the cursor back.
    lines.SetRecNo(2);

    const struct
    {
        const char *name;
        // An empty string means the name is known but its value prints as nothing; nullopt means
        // the name is not one of the slip's variables. YJS gives nullopt because it does not
        // contain the longer key YJS_JB.
        std::optional<QString> printed;
    } cases[] = {
        {"JBR", QStringLiteral("王芳")},
        {"gbr", QStringLiteral("李强")},
        {"JBR_GBR", QStringLiteral("王芳")}, // JBR is tried first
        {"KDSL", QStringLiteral("3")},
        {"TDSL", QString()},                // a count of 0 is stored empty and prints so
        {"BBSK", QStringLiteral("30.10")},
        {"SJJE", QStringLiteral("45.10")},  // QXJE − BBYE
        {"QXJE_BBYE", QStringLiteral("125.10")},
        {"SJJE_BBYE", QStringLiteral("80.00")}, // BBYE before SJJE
        {"SKHJ", QStringLiteral("25.30")},
        {"YJS_JB", QStringLiteral("42.50")},
        {"ZZK_JB", QString()},
        {"JSFS_JB", QStringLiteral("代金券")}, // the current line
        {"JSJE_JB", QStringLiteral("0.20")},
        {"TITLE", std::nullopt},
        {"YJS", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HandoverPrintVariable(header, lines, QLatin1String(c.name)), c.printed) << c.name;
        EXPECT_EQ(lines.RecNo(), 2) << c.name;
    }
    // An empty BBYE counts as 0, so the cash handed in is the full 125.10.
    header.FieldByName(QStringLiteral("BBYE")).SetValue(QVariant());
    header.Post();
    EXPECT_EQ(HandoverPrintVariable(header, lines, QStringLiteral("SJJE")), QStringLiteral("125.10"));
}

// The summary and the cash on opening; the refusals change nothing; a confirmed handover stores
// the slip, and closing makes the incoming cashier the operator with Accepted.
TEST_P(ShiftHandoverFormTest, RefusalsThenAConfirmedHandoverSwitchesTheOperatorOnClose)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10, 0);
    document(ShiftReturns, "R1", "0001", {{"C0", 0, 5.00}}, 5.00, 5.00, 0);
    // This cashier has a menu right, but not the counter's sale right, and an empty password.
    employee("0005", "赵敏", "zm", "", 0, "'QT_JB'");
    ScriptedResponder responder;
    auto form = open();
    form->show();
    // The outgoing cashier is not offered as the incoming one.
    EXPECT_EQ(form->DBLookupComboboxEh_GBR->findData(QStringLiteral("0001")), -1);
    EXPECT_NE(form->DBLookupComboboxEh_GBR->findData(QStringLiteral("0003")), -1);
    // The first summary row is the sales, one slip with 30.10 in cash. The second is the returns,
    // which fill TXJ and leave SXJ null instead of 0.
    form->SQL_Summary.First();
    EXPECT_EQ(form->SQL_Summary.FieldByName(QStringLiteral("SL")).AsInteger(), 1);
    EXPECT_DOUBLE_EQ(form->SQL_Summary.FieldByName(QStringLiteral("SXJ")).AsFloat(), 30.10);
    form->SQL_Summary.Next();
    EXPECT_DOUBLE_EQ(form->SQL_Summary.FieldByName(QStringLiteral("TXJ")).AsFloat(), 5.00);
    EXPECT_TRUE(form->SQL_Summary.FieldByName(QStringLiteral("SXJ")).IsNull());
    // Cash taken less cash paid back: 30.10 - 5.00 = 25.10.
    EXPECT_DOUBLE_EQ(form->SQL_Methods.FieldByName(QStringLiteral("YE")).AsFloat(), 25.10);
    EXPECT_EQ(form->Label_YYJE->text(), QStringLiteral("25.10"));
    // No initial cash is stored, so it can be typed and the total follows at once.
    ASSERT_TRUE(form->DBEdit_CSJE->isEnabled());
    // Setting the text is enough, with no need to leave the field: 100 + 25.10 = 125.10.
    form->DBEdit_CSJE->setText(QStringLiteral("100"));
    EXPECT_EQ(form->Label_QXJE->text(), QStringLiteral("125.10"));

    // The refusals come in the order the window checks: no incoming cashier, then the missing
    // right, then the password. Only after all three does it ask for confirmation.
    responder.expectMessage(QStringLiteral("请先填写[接班人]！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    form->btJBClick();
    // Without the counter's sale right nobody takes over the till, password or not.
    choose(*form, "0005");
    responder.expectMessage(QStringLiteral("接班人[赵敏]没有[前台销售]权，不能接班！"), ui::Answer::Ok)
        .withCaption(QStringLiteral("提示"));
    form->btJBClick();
    EXPECT_EQ(handovers(), 0);
    EXPECT_TRUE(form->btJB->isEnabled());
    choose(*form, "0003");
    // This is the outgoing cashier's password, so the refusal shows that the entry is compared
    // with the incoming cashier's.
    form->Edit_MM->setText(QStringLiteral("1111"));
    responder.expectMessage(QStringLiteral("[密码]错,请重新填写!"), ui::Answer::Ok);
    form->btJBClick();
    form->Edit_MM->setText(QStringLiteral("3333"));
    // Answering No leaves the window usable: nothing is stored and the button stays enabled for
    // another try.
    responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::No);
    form->btJBClick();
    EXPECT_EQ(handovers(), 0);
    EXPECT_TRUE(form->btJB->isEnabled());

    form->DBEdit_BBYE->setText(QStringLiteral("80"));
    responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("交(接)班成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form->btJBClick();
    EXPECT_EQ(handovers(), 1);
    // The number is made when the handover is stored, so it is taken from the window and used to
    // find the row.
    const QString number = form->Handover().number;
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("select QXJE from JBD_ZB where ID=?"), {number}).toDouble(), 125.10);
    EXPECT_EQ(stored(QStringLiteral("select GBR from JBD_ZB where ID=?"), {number}).toString(), QStringLiteral("李强"));
    // The return now carries the handover's number. The 80 left in the drawer has become the
    // incoming cashier's stored cash, which will be fixed as the initial cash of the next shift.
    EXPECT_EQ(stored(QStringLiteral("select ID_JBD from XTD_ZB where ID='R1'")).toString(), number);
    EXPECT_DOUBLE_EQ(cashOf("0003"), 80);
    // After the handover is stored, its button and the cashier choice are locked so the same shift
    // cannot be handed over twice from this window, and printing becomes possible.
    EXPECT_FALSE(form->btJB->isEnabled());
    EXPECT_FALSE(form->DBLookupComboboxEh_GBR->isEnabled());
    EXPECT_TRUE(form->btPrint->isEnabled());
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0001")) << "the switch waits for the close";

    // Closing goes through reject(), yet after a confirmed handover the result is Accepted; a
    // caller can tell from it that the operator has changed.
    form->reject();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0003"));
    EXPECT_EQ(core::Session().OperatorName, QStringLiteral("李强"));
}

// In the back office the incoming cashier needs the back office's counter sale (FZ_XS).
TEST_P(ShiftHandoverFormTest, TheBackOfficeHandoverAsksForItsOwnCounterRight)
{
    // Replaces the whole menu right, so 0002 now has the back office's right and no longer the
    // counter's, the reverse of 0003.
    main().execute(QStringLiteral("update BM_YG set QX_CD=? where BM='0002'"), {QStringLiteral("'FZ_XS'")});
    ScriptedResponder responder;
    std::unique_ptr<TFormXS_JBD> form(TFormXS_JBD::CreateForProgram(nullptr, QStringLiteral("后台")));
    choose(*form, "0003");
    form->Edit_MM->setText(QStringLiteral("3333"));
    // 0003 holds only QT_XS and is refused although the password is right. The message has the
    // same wording as at the counter.
    responder.expectMessage(QStringLiteral("接班人[李强]没有[前台销售]权，不能接班！"), ui::Answer::Ok);
    form->btJBClick();
    choose(*form, "0002");
    form->Edit_MM->setText(QStringLiteral("2222"));
    responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("交(接)班成功！"), ui::Answer::Ok);
    form->btJBClick();
    EXPECT_EQ(handovers(), 1);
    form->reject();
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0002"));
}

// A stored initial cash is fixed; closing without a confirmation stores and switches nothing.
TEST_P(ShiftHandoverFormTest, AStoredInitialCashIsFixedAndAnUnconfirmedCloseChangesNothing)
{
    // 0003 is the fixture's only cashier with cash stored, so this login gives the window an
    // initial amount of 150.
    loginAs(QStringLiteral("0003"), QStringLiteral("0003"), QStringLiteral("李强"), QStringLiteral("lq"));
    ScriptedResponder responder;
    auto form = open();
    EXPECT_FALSE(form->DBEdit_CSJE->isEnabled());
    EXPECT_EQ(form->DBEdit_CSJE->text(), QStringLiteral("150.00"));
    // No documents are stored, so the takings are 0.00 and the total is just the initial 150.00.
    EXPECT_EQ(form->Label_YYJE->text(), QStringLiteral("0.00"));
    EXPECT_EQ(form->Label_QXJE->text(), QStringLiteral("150.00"));
    // A kind with no documents shows an empty count, not 0.
    EXPECT_TRUE(form->SQL_Summary.FieldByName(QStringLiteral("SL")).IsNull());
    form->reject();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(handovers(), 0);
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0003"));
    EXPECT_DOUBLE_EQ(cashOf("0003"), 150);
}

// 删除挂单 needs the sales slip's delete right and a Yes; then every counter slip the operator holds goes.
TEST_P(ShiftHandoverFormTest, DeletingHeldSlipsNeedsTheRightAndAYes)
{
    // A held slip is one not audited, marked as made at the counter, with this cashier's code as
    // its maker.
    insert(QStringLiteral("XSD_ZB"),
           {{"ID", "H1"}, {"SH", "F"}, {"QT_FLAG", "T"}, {"ZDR", QStringLiteral("王芳")}, {"ZDRBM", "0001"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "H1"}, {"XH", 1}, {"YPBM", "Y1"}});
    // Queries the table on every call, so the same lambda gives the state before and after a
    // deletion.
    auto held = [this] { return stored(QStringLiteral("select count(*) from XSD_ZB where ID='H1'")).toInt(); };
    ScriptedResponder responder;
    auto form = open();
    // With no document rights the refusal comes before the question, so only one message is
    // scripted.
    core::Session().DocRights.clear();
    responder.expectMessage(QStringLiteral("删除权"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form->btSCGDClick();
    core::Session().DocRights = QStringLiteral("'XSD3'");
    responder.expectMessage(QStringLiteral("您确信要删除所有被挂起的单据？"), ui::Answer::No);
    form->btSCGDClick();
    EXPECT_EQ(held(), 1);
    responder.expectMessage(QStringLiteral("您确信要删除所有被挂起的单据？"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form->btSCGDClick();
    EXPECT_EQ(held(), 0);
    // The slip's lines must go with its header, or they would stay behind without a document.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from XSD_MX where ID='H1'")).toInt(), 0);
}

// A method only taken or only paid back: the side that is 0 shows empty and prints empty.
TEST_P(ShiftHandoverFormTest, AMethodsZeroSumsShowAndPrintEmpty)
{
    // Method C0 is only taken and C4 only paid back, so each line has one side that adds up to 0.
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10, 0);
    document(ShiftReturns, "R1", "0001", {{"C4", 3, 2.00}}, 2.00, 2.00, 0);
    const QString format = programFolder() + QStringLiteral("/sides.frf");
    QFile file(format);
    // The template is reduced to one text per method line, with the taken and paid sums on either
    // side of a slash so that an empty side is easy to see.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="交接班单">
<Page />
<Band kind="MasterData" dataset="SQL_MX" height="6">
  <Text name="M" width="60" height="6">[SQL_MX."BM"]:[SQL_MX."SK"]/[SQL_MX."TK"]</Text>
</Band>
</LumoraReport>
)");
    file.close();
    main().execute(QStringLiteral("update BM_YG set PrintFormatDJ='1' where BM='0001'"));
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("JBD"), QStringLiteral("FileName"), format);
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("JBD"), QStringLiteral("Preview"), QStringLiteral("T"));

    ScriptedResponder responder;
    auto form = open();
    form->SQL_Methods.First();
    EXPECT_FALSE(form->SQL_Methods.FieldByName(QStringLiteral("SK")).IsNull());
    EXPECT_TRUE(form->SQL_Methods.FieldByName(QStringLiteral("TK")).IsNull());
    form->SQL_Methods.Next();
    EXPECT_TRUE(form->SQL_Methods.FieldByName(QStringLiteral("SK")).IsNull());
    EXPECT_FALSE(form->SQL_Methods.FieldByName(QStringLiteral("TK")).IsNull());
    // The print box is not ticked, so confirming opens no preview; the one expected afterwards
    // belongs to btPrintClick.
    confirm(responder, *form);
    int printed = 0;
    expectPreview(responder, &printed);
    ASSERT_TRUE(form->btPrintClick());
    // Lays the stored slip out again from the window's own datasets, so the text can be compared
    // without reading the preview dialog.
    const report::LaidOutReport laidOut = form->Receipt().layOut(form->SQL_ZB, form->SQL_MX, {});
    ASSERT_EQ(laidOut.pages.size(), 1u);
    QStringList lines;
    for (const auto *item : laidOut.pages[0].findAll(QLatin1String("M")))
        if (!item->text.isEmpty())
            lines << item->text;
    // An empty side leaves nothing next to the slash. The sums have four decimals because the
    // template prints the raw field, with no format of its own.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("C0:30.1000/"), QStringLiteral("C4:/2.0000")}));
    form->reject();
}

// With the box ticked the confirmation prints the stored slip through the shipped template; the
// print button prints it again; the box is written back on closing and read by the next window.
TEST_P(ShiftHandoverFormTest, TheConfirmedSlipPrintsAndTheBoxIsKept)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10, 0);
    document(ShiftReturns, "R1", "0001", {{"C0", 0, 5.00}}, 5.00, 5.00, 0);
    useShippedTemplate();
    ScriptedResponder responder;
    auto form = open();
    // Without an entry in the ini the box starts unticked.
    EXPECT_FALSE(form->CheckBox_Print->isChecked());
    EXPECT_FALSE(form->btPrintClick()) << "nothing is stored before the handover";
    form->CheckBox_Print->setChecked(true);
    form->DBEdit_CSJE->setText(QStringLiteral("100"));
    int printed = 0;
    confirm(responder, *form, &printed);
    EXPECT_EQ(printed, 1);
    ASSERT_EQ(handovers(), 1);

    const report::LaidOutReport laidOut = form->Receipt().layOut(form->SQL_ZB, form->SQL_MX, {});
    ASSERT_EQ(laidOut.pages.size(), 1u);
    // The master band is padded to the kind's rows with blank rows.
    const auto texts = [&](const char *name) {
        QStringList found;
        for (const auto *item : laidOut.pages[0].findAll(QLatin1String(name)))
            if (!item->text.isEmpty())
                found << item->text;
        return found.join(QLatin1Char('|'));
    };
    // The labels come from the template and stay even where the value is empty: no recharge was
    // stored, so CZSL ends after its colon. SJJE is 125.10 - 80.00 = 45.10.
    const std::pair<const char *, const char *> expected[] = {
        {"JBR", "交班人：王芳"},        {"GBR", "接班人：李强"},
        {"KDSL", "销售单数：1"},        {"TDSL", "退货单数：1"},      {"CZSL", "充值单数："},
        {"BBSK", "销售收现：30.10"},    {"BBTK", "退货退现：5.00"},   {"CSJE", "初始现金：100.00"},
        {"YYJE", "营业现金：25.10"},    {"QXJE", "现金合计：125.10"}, {"BBYE", "留存现金：80.00"},
        {"SJJE", "实交现金：45.10"},    {"SKHJ", "收款合计：25.10"},  {"JSFS", "现金"},
        {"JSJE", "25.10"}};
    for (const auto &[name, text] : expected)
        EXPECT_EQ(texts(name), QString::fromUtf8(text)) << name;
    EXPECT_EQ(texts("ID"), QStringLiteral("单号：") + form->Handover().number);
    EXPECT_TRUE(texts("Title").endsWith(QStringLiteral("交(接)班单"))) << texts("Title").toStdString();

    // Clicks the real button this time, so its connection is covered as well as the handler.
    expectPreview(responder, &printed);
    form->btPrint->click();
    EXPECT_EQ(printed, 2);
    form->reject();
    // The default passed is false, so true can only come from what closing the window wrote.
    EXPECT_TRUE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("JBD"), QStringLiteral("print"), false));
    EXPECT_TRUE(open()->CheckBox_Print->isChecked());
}

// Unticked, the confirmation prints nothing; 格式 opens the kind's format dialog and the slip then
// prints by what was chosen there.
TEST_P(ShiftHandoverFormTest, TheFormatButtonResolvesTheTemplateAgain)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10, 0);
    useShippedTemplate();
    // Saved in the custom folder for this kind, so the dialog below can name it by file name
    // alone.
    const QString mine = core::PrintCustomFolder(core::PrintFamily::DJ) + QStringLiteral("交接班单/mine.frf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mine).path()));
    QFile file(mine);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="交接班单">
<Page />
<Band kind="MasterData" dataset="SQL_MX" height="6">
  <Text name="M" width="60" height="6">[JSFS_JB]=[SQL_MX."BM"]/[SJJE]</Text>
</Band>
</LumoraReport>
)")
                   .toUtf8());
    file.close();
    ScriptedResponder responder;
    auto form = open();
    ASSERT_TRUE(form->Receipt().hasFormat());
    EXPECT_TRUE(form->Receipt().preview());
    form->DBEdit_CSJE->setText(QStringLiteral("100"));
    // No counter is passed: the box is unticked, and an unexpected preview would have no scripted
    // answer.
    confirm(responder, *form);
    EXPECT_EQ(handovers(), 1);
    // The dialog is left with Rejected, yet the file typed into it is in use afterwards, as the
    // path check below shows.
    responder.expectDialog(QStringLiteral("FormPrintFormat_ALL"), [](QDialog &d) {
        auto &dialog = static_cast<core::TFormPrintFormat_ALL &>(d);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("<<交接班单>>打印格式设置 ( 自定义打印格式 )"));
        dialog.fileNameEdit()->setText(QStringLiteral("mine.frf"));
        return int(QDialog::Rejected);
    });
    form->btGS->click();
    // Canonical paths are compared because the same file may be reached through a link or a
    // differently written path.
    EXPECT_EQ(QFileInfo(form->Receipt().path()).canonicalFilePath(), QFileInfo(mine).canonicalFilePath());
    int printed = 0;
    expectPreview(responder, &printed);
    EXPECT_TRUE(form->btPrintClick());
    EXPECT_EQ(printed, 1);
    const report::LaidOutReport laidOut = form->Receipt().layOut(form->SQL_ZB, form->SQL_MX, {});
    ASSERT_EQ(laidOut.pages.size(), 1u);
    const auto items = laidOut.pages[0].findAll(QLatin1String("M"));
    ASSERT_FALSE(items.empty());
    // JSFS_JB gives the line's method name, and SJJE is 100 + 30.10 - 80 = 50.10.
    EXPECT_EQ(items[0]->text, QStringLiteral("现金=C0/50.10"));
    // A set without the kind's format says so and prints nothing.
    main().execute(QStringLiteral("delete from GG_PZ where ShortName='JBD'"));
    // The template was found earlier and is still held, so the receipt has to load again before it
    // can notice that the entry is gone.
    form->Receipt().load();
    responder.expectMessage(QStringLiteral("没有找到[交接班单]的打印格式文件！"), ui::Answer::Ok);
    EXPECT_FALSE(form->btPrintClick());
    form->reject();
    // The default passed here is true, so false shows that the unticked box was really written
    // back.
    EXPECT_FALSE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("JBD"), QStringLiteral("print"), true));
}

} // namespace

// Without this the TEST_P cases above would have no engine to run on.
LUMORA_INSTANTIATE_ENGINES(ShiftHandoverFormTest);
