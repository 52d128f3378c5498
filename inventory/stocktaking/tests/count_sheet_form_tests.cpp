/*
 * Drives the preparation-sheet dialog and the two missed-drug lists through their own handlers,
 * then compares the dialog's pending rows with what PDD_FB holds. The tests insert drugs and stock
 * first, because filling a sheet row reads the drug and its book quantity at that moment. Message
 * boxes and child dialogs are answered by a scripted responder, so an expectation has to be
 * registered before the call that opens the box. Edits stay in the dialog's dataset until the
 * save, which is why stored rows are checked before and after it.
 */
#include "inventory/stocktaking/count_sheet_form.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "masterdata/lists/import_data.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"
#include "testing/xls_file.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace lumora;
using namespace lumora::inventory;
using lumora::testing::ScriptedResponder;

namespace {

class CountSheetFormTest : public inventory::testing::InventoryTest
{
protected:
    // The drug's own location is H- plus its code, while the tests give stock rows K1 or K2; a
    // list that shows K2 must therefore have read the stock row.
    void sheetDrug(const QString &code, const QString &barcode, const QString &category = QStringLiteral("01"))
    {
        insert(QStringLiteral("BM_YP"),
               {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"TM", barcode}, {"JP", code}, {"LB", category},
                {"CB_FLAG", "M"}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"JJ", 1}, {"MJSL", 1}, {"HWBH", "H-" + code}});
    }

    void stockAt(const QString &drug, const QString &batch, double quantity, const QString &location)
    {
        insert(QStringLiteral("KC_KCDTB"),
               {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", drug}, {"SCPH", batch}, {"KCSL", quantity},
                {"KYSL", quantity}, {"KCJE", quantity}, {"CBJJ", 1}, {"HWBH", location}, {"YDSL", 0}, {"JCSL", 0},
                {"JRSL", 0}, {"ZT", 0}});
    }

    // Reads the table rather than the dialog, so it shows saved rows alone, as drug, count and
    // book: "A 8/6" is 8 counted against 6 on the books.
    QStringList stored()
    {
        QStringList out;
        QSqlQuery q = main().query(QStringLiteral("select YPBM,SPSL,ZMSL from PDD_FB where CKBM='0101' order by NB"));
        while (q.next())
            out << QStringLiteral("%1 %2/%3").arg(q.value(0).toString()).arg(db::convert::toFloat(q.value(1))).arg(
                db::convert::toFloat(q.value(2)));
        return out;
    }

    // The path and title are captured by value because the lambda runs later, when the dialog
    // opens and this function has returned.
    static void chooseFile(ScriptedResponder &responder, const QString &path, const QString &title)
    {
        responder.expectDialog(QStringLiteral("OpenDialog1"), [path, title](QDialog &d) {
            auto &files = static_cast<QFileDialog &>(d);
            EXPECT_EQ(files.windowTitle(), title);
            files.selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    // A list that has not been searched has an inactive dataset and gives an empty result here.
    // The loop leaves the dataset at its end.
    static QStringList listed(forms::ListWindow &w)
    {
        QStringList out;
        db::Dataset &rows = w.Rows();
        if (!rows.Active())
            return out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char(' ')
                       + rows.FieldByName(QStringLiteral("HWBH")).AsString();
        return out;
    }
};

TEST_P(CountSheetFormTest, ScansTypedCountsTheDeviceFileAndTheSaveGoThroughTheDialog)
{
    sheetDrug("A", "69A");
    sheetDrug("B", "69B");
    stockAt("A", "P1", 6, "K1");
    QTemporaryDir dir;
    const QString device = dir.filePath("device.xls");
    // The unknown code comes last, so both known drugs are already read when the import stops.
    lumora::testing::WriteXlsSheet(device, {"条码", "数量"}, {{"69B", 4}, {"69A", 2}, {"zz", 1}});

    ScriptedResponder responder;
    TFormKC_Pdzbb form(nullptr, "01", "总部", "0101", "主仓库");
    EXPECT_EQ(form.windowTitle(), "登记盘点准备表  [ 部门：总部 ] [ 仓库：主仓库 ]");
    form.show();

    // Two scans, then 7 typed into the quantity box: the last scan's row counts 7.
    for (int i = 0; i < 2; ++i) {
        form.Edit_Codebar->setText("69A");
        form.Edit_CodebarKeyPress();
    }
    // A scan puts the quantity box back to 1 and empties the barcode box, ready for the next scan.
    EXPECT_EQ(form.Edit_SL->text(), "1");
    EXPECT_TRUE(form.Edit_Codebar->text().isEmpty());
    // Entering, typing and leaving are called directly in the order that moving the focus would
    // cause. The last scan had counted 1, so the row goes from 2 to 2 - 1 + 7 = 8.
    form.Edit_SLEnter();
    form.Edit_SL->setText("7");
    EXPECT_TRUE(form.Edit_SLExit());
    EXPECT_EQ(form.SQL_ZB().FieldByName("SPSL").AsFloat(), 8) << "two scans, the last one corrected to 7";
    responder.expectMessage("无符合条件的药品！", ui::Answer::Ok);
    form.Edit_Codebar->setText("nothing");
    form.Edit_CodebarKeyPress();
    // Enter in the box scans.
    form.Edit_Codebar->setText("69B");
    // sendEvent delivers the key before it returns, so the scanned row can be checked at once.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.Edit_Codebar, &enter);
    EXPECT_EQ(form.SQL_ZB().FieldByName("YPBM").AsString(), "B");
    // Removes the scanned B, so that the B saved below is the one typed into the grid.
    form.SQL_ZB().Delete();

    // A drug code typed into the grid's drug cell.
    form.SQL_ZB().Append();
    // SetText takes the path of typed input, which looks the drug up and fills its name. The
    // unknown code further down leaves B in the row, as the save shows.
    form.SQL_ZB().FieldByName("YPBM").SetText("B");
    EXPECT_EQ(form.SQL_ZB().FieldByName("YPMC").AsString(), "药品B");
    responder.expectMessage("无符合条件的药品！", ui::Answer::Ok);
    form.SQL_ZB().FieldByName("YPBM").SetText("unknown");

    responder.expectMessage("保存成功！", ui::Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    // B has no stock and was typed rather than scanned, so it is stored with count 0 and book 0.
    EXPECT_EQ(stored(), (QStringList{"A 8/6", "B 0/0"}));

    const QString exported = dir.filePath("sheet.xlsx");
    responder.expectDialog("SaveDialog1", [&exported](QDialog &d) {
        static_cast<QFileDialog &>(d).selectFile(exported);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(exported));
    // The flag proves that the preview really opened, since closing it with Rejected leaves no
    // other trace.
    bool previewed = false;
    responder.expectDialog("PrintDataSetPreview", [&previewed](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);

    // The device file replaces the rows, stopping at the unknown code.
    chooseFile(responder, device, "选择盘点机文件");
    // B and A are read before zz stops the import. The two rows are pending, so the table still
    // holds the sheet saved earlier.
    responder.expectMessage("该条码(zz)无符合条件的药品与之对应！", ui::Answer::Ok);
    form.BitBtn2Click();
    EXPECT_EQ(form.SQL_ZB().RecordCount(), 2);
    EXPECT_EQ(stored(), (QStringList{"A 8/6", "B 0/0"}));

    // Unsaved: closing asks, No keeps the dialog.
    responder.expectMessage("数据还没有保存，您确信要退出吗？", ui::Answer::No).withCaption("提示");
    form.tbExitClick();
    EXPECT_TRUE(form.isVisible());
    // Clearing asks first and empties the pending rows; the save that follows is what empties the
    // table. With nothing pending after it, closing asks no question.
    responder.expectMessage("您确信要清空盘点准备表吗?", ui::Answer::Yes);
    form.BitBtn1Click();
    EXPECT_TRUE(form.SQL_ZB().IsEmpty());
    responder.expectMessage("保存成功！", ui::Answer::Ok);
    form.tbSaveClick();
    EXPECT_TRUE(stored().isEmpty());
    form.tbExitClick();
    EXPECT_FALSE(form.isVisible());
}

TEST_P(CountSheetFormTest, TheGenericImportIsCompletedAndTheMissedListComparesTheStoredSheet)
{
    // 0102 is a child of 01. Drug A's category 02 has no row here, so the list's combo box offers
    // 全部 and two categories, yet A is still found under 全部.
    for (const auto &[code, parent, level] : {std::tuple{"01", "*", 0}, std::tuple{"0102", "01", 1}})
        insert("BM_YPLB", {{"BM", code}, {"MC", QStringLiteral("类") + code}, {"FL", parent}, {"CC", level}, {"QY_FLAG", "T"}});
    sheetDrug("A", "69A", "02");
    sheetDrug("B", "69B", "0102");
    stockAt("A", "P1", 3, "K1");
    stockAt("B", "P1", 5, "K2");
    QTemporaryDir dir;
    const QString source = dir.filePath("source.xls");
    lumora::testing::WriteXlsSheet(source, {"条码", "实盘"}, {{"69A", 9}});

    ScriptedResponder responder;
    TFormKC_Pdzbb form(nullptr, "01", "总部", "0101", "主仓库");
    // This callback runs inside tbImportClick, and the boxes raised by the import itself are
    // scripted from within it, just before ImportClick.
    responder.expectDialog("TFormImportData", [&source, &responder](QDialog &d) {
        auto &import = static_cast<masterdata::TFormImportData &>(d);
        EXPECT_TRUE(import.OpenSource(source));
        // The definition has a row for each target field in ZD; BL names the source column that
        // feeds it.
        for (const auto &[field, column] : {std::pair{"YPTM", "条码"}, std::pair{"SPSL", "实盘"}}) {
            EXPECT_TRUE(import.Definition().Locate("ZD", {field}));
            import.Definition().FieldByName("BL").SetAsString(column);
            import.Definition().Post();
        }
        responder.expectMessage("您确信要导入数据吗?", ui::Answer::Yes);
        responder.expectMessage("导入成功！", ui::Answer::Ok);
        EXPECT_EQ(import.ImportClick(), 1);
        return int(QDialog::Rejected);
    });
    form.tbImportClick();
    ASSERT_EQ(form.SQL_ZB().RecordCount(), 1);
    // The source file carries a barcode and a count alone. The drug code and the book of 3 are
    // filled in by the form after the import dialog closes.
    EXPECT_EQ(form.SQL_ZB().FieldByName("YPBM").AsString(), "A");
    EXPECT_EQ(form.SQL_ZB().FieldByName("ZMSL").AsFloat(), 3);

    // Before the save the imported drug is still missed.
    responder.expectDialog("FormKC_LPMX1", [](QDialog &d) {
        auto &list = static_cast<TFormKC_LPMX1 &>(d);
        EXPECT_EQ(list.windowTitle(), "漏盘药品明细表");
        EXPECT_FALSE(list.Rows().Active()) << "empty until 汇总";
        list.SearchButton()->click();
        // B comes first because its category 0102 sorts before A's 02.
        EXPECT_EQ(listed(list), (QStringList{"B K2", "A K1"})) << "by category";
        EXPECT_EQ(list.DBLookupComboboxEh_LB->count(), 3) << "全部 and the two categories";
        // Choosing 01 takes in its child 0102 and so B, but not 02. The choice goes back to "%"
        // before the location is tried, so that the location alone narrows the list.
        list.DBLookupComboboxEh_LB->setCurrentIndex(list.DBLookupComboboxEh_LB->findData("01"));
        list.SearchButton()->click();
        EXPECT_EQ(listed(list), QStringList{"B K2"});
        list.DBLookupComboboxEh_LB->setCurrentIndex(list.DBLookupComboboxEh_LB->findData("%"));
        list.LabeledEdit1->setText("K1");
        list.SearchButton()->click();
        EXPECT_EQ(listed(list), QStringList{"A K1"});
        return int(QDialog::Rejected);
    });
    form.BitBtn3Click();
    responder.expectMessage("保存成功！", ui::Answer::Ok);
    form.tbSaveClick();

    // The count's batch list, as the stocktaking opens it.
    insert("PDD_MX", {{"ID", "PD1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "A"}, {"SCPH", "P1"}});
    responder.expectDialog("FormKC_LPMX2", [](QDialog &d) {
        auto &list = static_cast<TFormKC_LPMX2 &>(d);
        list.SearchButton()->click();
        EXPECT_EQ(listed(list), QStringList{"B K2"});
        return int(QDialog::Rejected);
    });
    ShowMissedBatches(nullptr, "PD1", "01", "0101");
}

LUMORA_INSTANTIATE_ENGINES(CountSheetFormTest);

} // namespace
