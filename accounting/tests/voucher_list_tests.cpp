/*
 * Checks the path from stored vouchers to the windows that show them: the viewer opened by voucher
 * number, the query list with its filters, export and printing, and the entry form opened from the
 * list. Vouchers are written straight into JZPZ_ZB and JZPZ_MX, so no generation run is involved.
 * The windows are then driven through their handlers, and their row sets are compared with small
 * text tables. Dialogs and messages are scripted on a ScriptedResponder ahead of the call that
 * raises them.
 */
#include "accounting/voucher_form.h"
#include "accounting/voucher_list.h"
#include "accounting/voucher_windows.h"

#include "core/dm.h"
#include "platform/ini/ini_file.h"
#include "core/forms/form_commands.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/voucher_viewer.h"
#include "inventory/transfer/transfer_form.h"
#include "purchasing/kinds.h"
#include "purchasing/receiving/receiving_note.h"
#include "settlement/receipt_form.h"
#include "testing/document_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>

using namespace lumora;
using namespace lumora::accounting;
using lumora::testing::RowsMatch;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// Adds the voucher windows and a direct way to store vouchers to the document fixture. What a test
// leaves outside the fixture object is undone in TearDown.
class VoucherListTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before building on a half-prepared fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterVoucherWindows(m_modules);
    }

    void TearDown() override
    {
        // The viewer hook and the shared entry form live outside the fixture and would carry over
        // into the next test. Both go before the base teardown, while the environment the form was
        // made in is still there. Deleting a null pointer does nothing, so tests that never opened
        // the form are fine.
        documents::SetVoucherViewer({});
        delete core::FormInstance<TFormZW_Jzpz>().data();
        DocumentTest::TearDown();
    }

    // Stores one voucher as a JZPZ_ZB header and one JZPZ_MX row per line, tied together by ID.
    // Each line is account, debit, credit, and the account code doubles as KMQC. An empty pzh
    // makes the header type SG, any other value RKD. Nothing checks that debit equals credit, so a
    // single one-sided line is accepted.
    void voucher(const QString &id, const QString &word, const QString &audited, const QDate &date, const QString &pzh,
                 const QList<std::tuple<const char *, double, double>> &lines, const QString &kindName = {},
                 const QString &source = {})
    {
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", QDateTime(date, QTime(0, 0))}, {"PZZ", word}, {"FJS", 1},
                                           {"ZDR", "管理员"}, {"SH", audited}, {"DJLX", pzh.isEmpty() ? "SG" : "RKD"},
                                           {"DJMC", kindName}, {"DJID", source}, {"PZH", pzh}});
        // Incremented before use, so the lines get XH 1, 2, 3 in the order given.
        int xh = 0;
        for (const auto &[account, debit, credit] : lines)
            insert(QStringLiteral("JZPZ_MX"), {{"ID", id}, {"XH", ++xh}, {"ZY", "进货"}, {"KMBM", account},
                                               {"KMQC", account}, {"JFJE", debit}, {"DFJE", credit}});
    }

    forms::ModuleRegistry m_modules;
};

TEST_P(VoucherListTest, TheViewerShowsEachVoucherMadeUnderTheNumber)
{
    // Stored in the order "-2", "-1": the list follows the database, the lines their XH.
    voucher(QStringLiteral("2612210000900001-2"), QStringLiteral("记帐"), QStringLiteral("T"), QDate(2026, 12, 21),
            QStringLiteral("2612210000900001"), {{"5401", 30, 0}, {"1243", 0, 30}});
    voucher(QStringLiteral("2612210000900001-1"), QStringLiteral("记帐"), QStringLiteral("T"), QDate(2026, 12, 21),
            QStringLiteral("2612210000900001"), {{"1131", 117, 0}, {"5101", 0, 100}, {"2171", 0, 17}});
    // Looks up by PZH, not by ID: both vouchers carry 2612210000900001 and differ only in the
    // suffix of their IDs.
    std::unique_ptr<TFormCX_JZPZ> viewer = TFormCX_JZPZ::CreateForVoucherNumber(nullptr, QStringLiteral("2612210000900001"));
    QStringList numbers;
    for (int i = 0; i < viewer->ComboBox_ID->count(); ++i)
        numbers << viewer->ComboBox_ID->itemText(i);
    // Sorted so that the comparison does not depend on the order in which the database returned
    // the vouchers.
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("2612210000900001-1"), QStringLiteral("2612210000900001-2")}));
    // Picked by text rather than by index for the same reason. Changing the box reloads Rows()
    // with the lines of that voucher.
    viewer->ComboBox_ID->setCurrentText(QStringLiteral("2612210000900001-1"));
    // Only the columns named in the table's first line are compared, so a table lists just what
    // the case is about.
    EXPECT_TRUE(RowsMatch(viewer->Rows(), QStringLiteral(R"(
        KMBM | JFJE | DFJE
        1131 | 117  | 0
        5101 | 0    | 100
        2171 | 0    | 17
    )")));
    viewer->ComboBox_ID->setCurrentText(QStringLiteral("2612210000900001-2"));
    EXPECT_TRUE(RowsMatch(viewer->Rows(), QStringLiteral(R"(
        KMBM | JFJE | DFJE
        5401 | 30   | 0
        1243 | 0    | 30
    )")));

    // A document without a voucher shows nothing.
    viewer = TFormCX_JZPZ::CreateForVoucherNumber(nullptr, QStringLiteral("2612210000900009"));
    EXPECT_EQ(viewer->ComboBox_ID->count(), 0);
    // With no voucher to pick, the row set may be left closed or opened without rows; either
    // counts as showing nothing.
    EXPECT_TRUE(!viewer->Rows().Active() || viewer->Rows().IsEmpty());
}

TEST_P(VoucherListTest, TheListFindsVouchersByDateExactWordAndState)
{
    // V1's word begins with V2's, which tells an exact match from a partial one. V4 shares V2's
    // word but lies a day past the first range, and V2 is the one unaudited voucher.
    voucher(QStringLiteral("V1"), QStringLiteral("记帐"), QStringLiteral("T"), QDate(2026, 12, 20), {}, {{"1001", 1, 0}});
    voucher(QStringLiteral("V2"), QStringLiteral("记"), QStringLiteral("F"), QDate(2026, 12, 21), {}, {{"1001", 1, 0}});
    voucher(QStringLiteral("V3"), QStringLiteral("收"), QStringLiteral("T"), QDate(2026, 12, 21), {}, {{"1001", 1, 0}});
    voucher(QStringLiteral("V4"), QStringLiteral("记"), QStringLiteral("T"), QDate(2026, 12, 22), {}, {{"1001", 1, 0}});
    ScriptedResponder responder;
    TFormZW_JzpzQuery list;
    list.DateFrom()->setDate(QDate(2026, 12, 20));
    // Both ends of the range count: V1 falls on the first day, V2 and V3 on the last.
    list.DateTo()->setDate(QDate(2026, 12, 21));
    list.tbHZClick();
    EXPECT_TRUE(RowsMatch(list.Rows(), QStringLiteral(R"(
        ID | PZZ  | SH
        V1 | 记帐 | T
        V2 | 记   | F
        V3 | 收   | T
    )")));
    // V1 is in range but its word is longer, and V4 has the word but is out of range, so V2 alone
    // remains.
    list.ComboBox_PZZ->setCurrentText(QStringLiteral("记"));
    list.tbHZClick();
    EXPECT_TRUE(RowsMatch(list.Rows(), QStringLiteral(R"(
        ID | PZZ
        V2 | 记
    )")));
    // An empty word lifts that filter. With the end moved to the 22nd, V4 comes in, and the
    // audited state drops V2.
    list.ComboBox_PZZ->setCurrentText(QString());
    list.rbAudited->setChecked(true);
    list.DateTo()->setDate(QDate(2026, 12, 22));
    list.tbHZClick();
    EXPECT_TRUE(RowsMatch(list.Rows(), QStringLiteral(R"(
        ID
        V1
        V3
        V4
    )")));
    list.rbUnaudited->setChecked(true);
    // The start now lies after the end, the 23rd against the 22nd, so no date fits and even the
    // unaudited V2 is left out. A table with just a heading stands for no rows.
    list.DateFrom()->setDate(QDate(2026, 12, 23));
    list.tbHZClick();
    EXPECT_TRUE(RowsMatch(list.Rows(), QStringLiteral("ID")));

    // Exporting the list needs the right.
    loginAs(QStringLiteral("0002"), QStringLiteral("li"), QStringLiteral("李四"), QStringLiteral("li"));
    // Set after the login, so that this list of rights is the one in force when the export is
    // tried.
    core::Session().DocRights = QStringLiteral("'JZPZ1'");
    responder.expectMessage(QStringLiteral("对不起，您没有该单据的[导出权]！"), Answer::Ok, lumora::testing::MatchMode::Contains);
    list.tbExportClick();
}

TEST_P(VoucherListTest, PrintingGoesOnFromTheCurrentVoucherAndNoStopsOnTheLastPrinted)
{
    for (const char *id : {"P1", "P2", "P3"})
        voucher(QLatin1String(id), QStringLiteral("记帐"), QStringLiteral("T"), QDate(2026, 12, 21), {},
                {{"1001", 5, 0}, {"5101", 0, 5}});
    // An operator with a local format: the shipped template.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/记账凭证/记账凭证.frf"));
    // Stops here if the template is absent, rather than letting the printing steps fail for a less
    // obvious reason.
    ASSERT_TRUE(QFileInfo::exists(shipped));
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'JZPZ1','JZPZ5'");
    // The operator, the login and this ini entry are all in place before the list is built, and
    // the check on PrintTemplate() below confirms that the path was picked up.
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("JZPZ"), QStringLiteral("FileName"), shipped);
    ScriptedResponder responder;
    TFormZW_JzpzQuery list;
    ASSERT_FALSE(list.PrintTemplate().isEmpty());
    list.DateFrom()->setDate(QDate(2026, 12, 21));
    list.DateTo()->setDate(QDate(2026, 12, 21));
    list.tbHZClick();
    QStringList printed;
    // Queues one expected preview. Its handler runs while the dialog is open and notes the ID of
    // the list's current row, so printed ends up holding the vouchers in the order they were
    // previewed. It works on list and printed by reference, so both have to outlive the click.
    const auto preview = [&] {
        responder.expectDialog(QStringLiteral("PrintPreview"), [&](QDialog &) {
            printed << documents::FieldText(list.Rows(), "ID");
            return int(QDialog::Accepted);
        });
    };
    // Starting on P2 shows that P1 is not printed. P2 is previewed, Yes moves on to P3, and as no
    // row follows, the closing message comes instead of another question.
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {QStringLiteral("P2")}));
    preview();
    responder.expectMessage(QStringLiteral("继续打印下一张凭证吗?"), Answer::Yes);
    preview();
    responder.expectMessage(QStringLiteral("打印完成！"), Answer::Ok);
    list.tbPrintClick();
    EXPECT_EQ(printed, (QStringList{QStringLiteral("P2"), QStringLiteral("P3")}));

    // The last one alone: no question, no closing message.
    printed.clear();
    // The run above left the list on P3, so this click starts on the last row without another
    // Locate.
    preview();
    list.tbPrintClick();
    EXPECT_EQ(printed, QStringList{QStringLiteral("P3")});

    // Back on P1, the answer No ends the run before the list moves, so the current row is still
    // the voucher just printed.
    list.Rows().First();
    preview();
    responder.expectMessage(QStringLiteral("继续打印下一张凭证吗?"), Answer::No);
    list.tbPrintClick();
    EXPECT_EQ(documents::FieldText(list.Rows(), "ID"), QStringLiteral("P1"));
}

TEST_P(VoucherListTest, TheVoucherWordBoxesShowAGeneratedWordWhole)
{
    ScriptedResponder responder;
    TFormZW_JzpzQuery list;
    TFormZW_Jzpz form;
    // The windows have to be shown at a real size and their events processed, since the layout
    // settles the box widths only then.
    for (QWidget *window : {static_cast<QWidget *>(&list), static_cast<QWidget *>(&form)}) {
        window->resize(1200, 700);
        window->show();
    }
    QCoreApplication::processEvents();
    for (QComboBox *box : {list.ComboBox_PZZ, form.DBComboBox_PZZ}) {
        box->setEditText(QStringLiteral("记帐"));
        ASSERT_TRUE(box->lineEdit());
        // Measures the inner line edit, not the whole box, because the drop-down arrow takes part
        // of the box's width. The text is measured in the box's own font, and the object name
        // tells which of the two failed.
        EXPECT_GE(box->lineEdit()->width(), box->fontMetrics().horizontalAdvance(QStringLiteral("记帐")))
            << box->objectName().toStdString();
    }
}

TEST_P(VoucherListTest, TheNumbersEllipsisOpensTheEntryFormOnTheVoucher)
{
    voucher(QStringLiteral("E1"), QStringLiteral("记帐"), QStringLiteral("F"), QDate(2026, 12, 21), {},
            {{"1001", 5, 0}, {"5101", 0, 5}});
    ScriptedResponder responder;
    TFormZW_JzpzQuery list;
    list.DateFrom()->setDate(QDate(2026, 12, 21));
    list.tbHZClick();
    list.OpenVoucher();
    // The form is fetched from the same shared instance that TearDown deletes, so this test must
    // not delete it.
    TFormZW_Jzpz *form = core::FormInstance<TFormZW_Jzpz>().data();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Engine().number(), QStringLiteral("E1"));
}

TEST_P(VoucherListTest, TheVoucherButtonOfAnAuditedDocumentOpensTheViewerOnItsNumber)
{
    // The document kinds are registered before the receiving and receipt forms are made.
    purchasing::RegisterPurchasingKinds();
    settlement::RegisterReceiptKinds();
    voucher(QStringLiteral("2612210000900007"), QStringLiteral("收"), QStringLiteral("T"), QDate(2026, 12, 21),
            QStringLiteral("2612210000900007"), {{"1001", 5, 0}, {"1131", 0, 5}});
    const QDateTime day(QDate(2026, 12, 21), QTime(0, 0));
    const QString pzh = QStringLiteral("2612210000900007");
    // Three audited documents of different types share one PZH, so a single stored voucher serves
    // all three forms.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R1"}, {"RQ", day}, {"SH", "T"}, {"PZH", pzh}, {"ZDR", "管理员"},
                                      {"DWBM", "G01"}, {"BMBM", "01"}});
    insert(QStringLiteral("DBD_ZB"), {{"ID", "T1"}, {"RQ", day}, {"SH", "T"}, {"QR", "T"}, {"PZH", pzh}, {"ZDR", "管理员"},
                                      {"DCBMBM", "01"}, {"DRBMBM", "02"}});
    insert(QStringLiteral("SKD_ZB"), {{"ID", "K1"}, {"RQ", day}, {"SH", "T"}, {"PZH", pzh}, {"ZDR", "管理员"},
                                      {"DWBM", "G01"}, {"BMBM", "01"}});
    // Pairs a document number with a factory, so that each form is created inside the loop and
    // destroyed before the next one.
    const struct
    {
        const char *number;
        std::function<std::unique_ptr<documents::TDocumentForm>()> make;
    } forms[] = {
        {"R1", [] { return std::make_unique<purchasing::TFormCG_RKD>(); }},
        {"T1", [] { return std::make_unique<inventory::TFormKC_DBD>(); }},
        {"K1", [] { return std::make_unique<settlement::TFormJS_SKD>(); }},
    };
    for (const auto &f : forms) {
        ScriptedResponder responder;
        std::unique_ptr<documents::TDocumentForm> form = f.make();
        form->Edit_ID->setText(QLatin1String(f.number));
        form->Edit_ID->setProperty("tag", 1);
        // Stands in for the user leaving the number field. The number and the tag have to be set
        // first, because the handler loads the document from that state.
        form->Edit_IDExit();
        ASSERT_TRUE(form->Audited()) << f.number;
        // Fatal, because click() on a disabled button does nothing and the viewer would never
        // open.
        ASSERT_TRUE(form->btDYPZ->isEnabled()) << f.number;
        // The cast is unchecked and relies on the dialog name to single out the viewer. Two
        // records are expected because the voucher was stored with two lines, 1001 and 1131.
        responder.expectDialog(QStringLiteral("FormCX_JZPZ"), [&](QDialog &d) {
            auto &viewer = static_cast<TFormCX_JZPZ &>(d);
            EXPECT_EQ(viewer.ComboBox_ID->currentText(), pzh) << f.number;
            EXPECT_EQ(viewer.Rows().RecordCount(), 2) << f.number;
            return int(QDialog::Accepted);
        });
        form->btDYPZ->click();
    }
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(VoucherListTest);
