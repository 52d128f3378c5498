/*
 * Drives the dialogs that hold a drug's prices, stock limits, locations, bundles, barcodes and kit
 * parts, and the bulk relation window, then compares the database with what the screen promised. A
 * test opens a one-row drug list, builds a dialog on it (the kit dialog takes the drug code
 * instead), edits the dialog's Rows() dataset and saves with tbSaveClick. Message boxes are
 * answered by a ScriptedResponder, so an expected message has to be queued before the call that
 * raises it. Stored values are read back through conn() with the fixture's count and value, not
 * from the dialog.
 */
#include "masterdata/drugs/drug_relation.h"
#include "masterdata/drugs/drug_settings.h"

#include "masterdata/drugs/tests/drug_side_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using testing::u;
using ui::Answer;

class DrugSettingsTest : public testing::DrugSideTest
{
protected:
    // Reads the row the dataset's cursor is on, so a check after Append or First speaks of that
    // row and not of the list.
    QString field(db::Dataset &ds, const char *name) { return ds.FieldByName(QString::fromLatin1(name)).AsString(); }
};

// The prices and the stock limits share their department rows.
TEST_P(DrugSettingsTest, AddAllDepartmentsAddsOnlyMissingRowsWithTheDrugsValues)
{
    // Department 01 already has a price of 9 while the drug itself says 12; the difference tells a
    // kept row from a refilled one at the end.
    insert(QStringLiteral("YP_PRICE"), {{QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("BMMC"), u("总店")},
                                        {QStringLiteral("YPBM"), QStringLiteral("0001")}, {QStringLiteral("LSJ"), 9}});
    // Both dialogs are run through their common base class. The expected values are the drug's own
    // from the fixture, LSJ 12 and MAX_KC 50. YP_PRICE starts with one department row, so one is
    // missing; no row is inserted for YP_KCYJ.
    const struct
    {
        const char *table;
        const char *column;
        double drugValue;
        std::function<std::unique_ptr<DepartmentRowsDialog>(db::Dataset &)> make;
    } cases[] = {
        {"YP_PRICE", "LSJ", 12, [](db::Dataset &d) { return std::make_unique<TFormZL_InputPrice>(nullptr, d); }},
        {"YP_KCYJ", "MAX_KC", 50, [](db::Dataset &d) { return std::make_unique<TFormZL_InputKCYJ>(nullptr, d); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        auto drug = drugList(QStringLiteral("0001"));
        auto dialog = c.make(*drug);
        // Clinics are not offered.
        EXPECT_EQ(dialog->Departments().RecordCount(), 2);
        // The second click finds a row for both departments already and must add nothing. Without
        // that check the list would grow to four rows instead of two.
        dialog->btAddAllClick();
        dialog->btAddAllClick();
        db::Dataset &rows = dialog->Rows();
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), Answer::Ok).withCaption(u("提示："));
        ASSERT_TRUE(dialog->tbSaveClick());

        const QString table = QString::fromLatin1(c.table);
        const QString column = QString::fromLatin1(c.column);
        EXPECT_EQ(rows.RecordCount(), 2);
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where YPBM='0001'").arg(table)), 2);
        // Department 02 had no row in either table, so its name and value can come from nowhere
        // but the button.
        EXPECT_EQ(value(QStringLiteral("select BMMC from %1 where BMBM='02'").arg(table)), u("一店"));
        EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select %1 from %2 where BMBM='02'").arg(column, table)).toDouble(),
                         c.drugValue);
    }
    // The stored row kept its own price.
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select LSJ from YP_PRICE where BMBM='01'")).toDouble(), 9);
}

// The first row is complete and the second has a price but no department. The refusal has to cover
// the whole list, so the good row must not reach the table either.
TEST_P(DrugSettingsTest, DepartmentRowWithoutDepartmentStopsTheSaveAndNothingIsWritten)
{
    auto drug = drugList(QStringLiteral("0001"));
    TFormZL_InputPrice dialog(nullptr, *drug);
    db::Dataset &rows = dialog.Rows();
    ASSERT_TRUE(rows.Append());
    // Setting the department code fills in the rest of the row: the department's name, and the
    // drug's own prices, here PFJ 10.5.
    rows.FieldByName(QStringLiteral("BMBM")).SetText(QStringLiteral("02"));
    EXPECT_EQ(field(rows, "BMMC"), u("一店"));
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("PFJ")).AsFloat(), 10.5);
    ASSERT_TRUE(rows.Append());
    rows.FieldByName(QStringLiteral("LSJ")).SetText(QStringLiteral("8"));

    ScriptedResponder responder;
    // The responder keeps its queue for the whole test; the close question is added to it further
    // down, once this message has been used up.
    responder.expectMessage(u("当前行[部门]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(dialog.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PRICE")), 0);

    // Closing with the rows pending asks; No keeps the dialog.
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::No);
    EXPECT_FALSE(dialog.FormCloseQuery());
}

// Saves the same location change twice, with the stock box clear and then ticked. YP_HWBH must
// take the new location both times, the stock rows just in the second pass.
TEST_P(DrugSettingsTest, LocationsUpdateStockRowsOnlyWhenTicked)
{
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked);
        // Both tables are emptied so that the second pass starts like the first; otherwise the
        // B-02 saved before would replace the drug's own A-01 in the prepared row.
        main().execute(QStringLiteral("delete from YP_HWBH"));
        main().execute(QStringLiteral("delete from KC_KCDTB"));
        // Two batches of the drug lie in the same warehouse, because the update has to reach every
        // batch and not just one. That is where the 2 in the count below comes from.
        for (const char *batch : {"B1", "B2"})
            insert(QStringLiteral("KC_KCDTB"), {{QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("CKBM"), QStringLiteral("0101")},
                                                {QStringLiteral("YPBM"), QStringLiteral("0001")}, {QStringLiteral("SCPH"), QString::fromLatin1(batch)},
                                                {QStringLiteral("HWBH"), QStringLiteral("OLD")}});
        // Another drug in the same department, warehouse and batch number. It shows that the
        // update is limited by the drug code as well.
        insert(QStringLiteral("KC_KCDTB"), {{QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("CKBM"), QStringLiteral("0101")},
                                            {QStringLiteral("YPBM"), QStringLiteral("0002")}, {QStringLiteral("SCPH"), QStringLiteral("B1")},
                                            {QStringLiteral("HWBH"), QStringLiteral("OLD")}});

        auto drug = drugList(QStringLiteral("0001"));
        TFormZL_InputHWBH dialog(nullptr, *drug);
        // The dialog starts on the operator's department, which the fixture set to 01.
        EXPECT_EQ(dialog.Department(), QStringLiteral("01"));
        // The department's only warehouse has its row ready, with the drug's own location.
        db::Dataset &rows = dialog.Rows();
        ASSERT_EQ(rows.RecordCount(), 1);
        EXPECT_EQ(field(rows, "CKBM"), QStringLiteral("0101"));
        EXPECT_EQ(field(rows, "CKMC"), u("总店仓"));
        EXPECT_EQ(field(rows, "HWBH"), QStringLiteral("A-01"));
        rows.FieldByName(QStringLiteral("HWBH")).SetText(QStringLiteral("B-02"));
        // The box is set in both passes, so a choice remembered from the pass before cannot decide
        // the result.
        dialog.UpdateStockBox()->setChecked(ticked);

        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        ASSERT_TRUE(dialog.tbSaveClick());
        EXPECT_EQ(value(QStringLiteral("select HWBH from YP_HWBH where BMBM='01' and CKBM='0101' and YPBM='0001'")),
                  QStringLiteral("B-02"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB where YPBM='0001' and HWBH='B-02'")), ticked ? 2 : 0);
        EXPECT_EQ(value(QStringLiteral("select HWBH from KC_KCDTB where YPBM='0002'")), QStringLiteral("OLD"));
        // The tick is looked up in the settings after the dialog has been closed, under the form's
        // own section name, and has to match in both directions.
        dialog.close();
        EXPECT_EQ(core::FormDM->DefaultIni->ReadBool(QStringLiteral("FormZL_InputHWBH"), QStringLiteral("UpdateKCDTB")), ticked);
    }
}

// The stock update and the location rows have to succeed or fail together. The box is ticked here,
// so a stock row changed ahead of the failure would show up as something other than OLD.
TEST_P(DrugSettingsTest, FailedLocationSaveLeavesTheStockRowsAlone)
{
    insert(QStringLiteral("KC_KCDTB"), {{QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("CKBM"), QStringLiteral("0101")},
                                        {QStringLiteral("YPBM"), QStringLiteral("0001")}, {QStringLiteral("SCPH"), QStringLiteral("B1")},
                                        {QStringLiteral("HWBH"), QStringLiteral("OLD")}});
    auto drug = drugList(QStringLiteral("0001"));
    TFormZL_InputHWBH dialog(nullptr, *drug);
    dialog.UpdateStockBox()->setChecked(true);
    // A second row for the same warehouse breaks the key when the rows are written.
    db::Dataset &rows = dialog.Rows();
    // The dialog has already prepared a row for warehouse 0101, so this appended one makes two
    // rows with the same department, warehouse and drug.
    ASSERT_TRUE(rows.Append());
    rows.FieldByName(QStringLiteral("CKBM")).SetText(QStringLiteral("0101"));
    rows.FieldByName(QStringLiteral("HWBH")).SetText(QStringLiteral("C-03"));

    ScriptedResponder responder;
    // The reason follows the colon and depends on the error, so the fixed part of the text is all
    // that is matched.
    responder.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(dialog.tbSaveClick());
    EXPECT_EQ(value(QStringLiteral("select HWBH from KC_KCDTB where YPBM='0001'")), QStringLiteral("OLD"));
    // Zero rows, not one: the prepared row was valid by itself but must go with the failed one.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_HWBH")), 0);
}

TEST_P(DrugSettingsTest, LocationRowNeedsADepartment)
{
    // No department has the code 99, so the dialog opens without one. This has to be set before
    // the dialog is built, as the department is checked straight after construction.
    core::Session().OperatorDept = QStringLiteral("99");
    auto drug = drugList(QStringLiteral("0001"));
    TFormZL_InputHWBH dialog(nullptr, *drug);
    EXPECT_TRUE(dialog.Department().isEmpty());
    ScriptedResponder responder;
    responder.expectMessage(u("请先选择[部门]！"), Answer::Ok).withCaption(u("提示："));
    // Append reports the refusal through its result, and the message comes up inside the call.
    EXPECT_FALSE(dialog.Rows().Append());
    // The department without warehouses of its own offers the default one.
    ASSERT_TRUE(dialog.SelectDepartment(QStringLiteral("02")));
    // The fixture gives a warehouse to department 01 and none to 02. The one offered here has the
    // code 0201, the department's 02 followed by 01, and a location row is ready for it.
    ASSERT_EQ(dialog.Warehouses().RecordCount(), 1);
    EXPECT_EQ(dialog.Warehouses().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0201"));
    EXPECT_EQ(dialog.Rows().RecordCount(), 1);
}

// KB_FLAG in BM_YP has to follow the bundle rows: T once a row is saved, F once the last one is
// gone. The first dialog adds a row, and a second one, opened on the same drug list, removes it.
TEST_P(DrugSettingsTest, BundleSetsTheDrugsFlagFromTheRowsLeft)
{
    auto drug = drugList(QStringLiteral("0001"));
    {
        TFormZL_InputKbxs dialog(nullptr, *drug);
        // The unit and the name in the hint are the drug's JLDW and MC.
        EXPECT_EQ(dialog.HintLabel()->text(), u(" 提示：捆绑销售是指每销售[1]盒[阿莫西林胶囊]的同时附带销售上表所列药品。"));
        db::Dataset &rows = dialog.Rows();
        ASSERT_TRUE(rows.Append()); // stays empty: dropped by the save
        ASSERT_TRUE(rows.Append());
        ScriptedResponder responder;
        // The lookup runs inside SetText, so its message is queued before the text is set. Text
        // that finds no drug leaves the code empty instead of keeping what was typed.
        responder.expectMessage(u("无符合条件的药品！"), Answer::Ok).withCaption(u("提示："));
        rows.FieldByName(QStringLiteral("KBBM")).SetText(QStringLiteral("nothing"));
        EXPECT_TRUE(field(rows, "KBBM").isEmpty());
        // Typed initials find the one drug.
        rows.FieldByName(QStringLiteral("KBBM")).SetText(QStringLiteral("blg"));
        EXPECT_EQ(field(rows, "KBBM"), QStringLiteral("0003"));
        EXPECT_EQ(field(rows, "KBMC"), u("板蓝根颗粒"));
        EXPECT_EQ(field(rows, "JLDW"), u("盒"));
        EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("KBSL")).AsFloat(), 1);
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        ASSERT_TRUE(dialog.tbSaveClick());
    }
    // Two rows were appended but one is stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_KB where YPBM='0001'")), 1);
    // The helper turns whatever the query selects into a number, so this reads XH itself. It is 1
    // although the row was appended second, so the dropped empty row uses up no number.
    EXPECT_EQ(count(QStringLiteral("select XH from YP_KB where KBBM='0003'")), 1);
    EXPECT_EQ(value(QStringLiteral("select KB_FLAG from BM_YP where BM='0001'")), QStringLiteral("T"));

    TFormZL_InputKbxs dialog(nullptr, *drug);
    ScriptedResponder responder;
    responder.expectMessage(u("您确信要删除捆绑销售设置吗?"), Answer::Yes).withCaption(u("提示："));
    // Deleting changes the list in the dialog; the table and the flag are checked after the save
    // that follows.
    dialog.btDeleteClick();
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(dialog.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_KB")), 0);
    EXPECT_EQ(value(QStringLiteral("select KB_FLAG from BM_YP where BM='0001'")), QStringLiteral("F"));
}

// At most one row may be marked in the dialog, and MainBarcode reports the marked one after a
// save. The second half starts from stored rows that break this rule.
TEST_P(DrugSettingsTest, OneMainBarcodeAndTheLastMarkedRowGivesIt)
{
    auto drug = drugList(QStringLiteral("0001"));
    TFormZL_InputYPDM dialog(nullptr, *drug);
    db::Dataset &rows = dialog.Rows();
    // An empty list starts with one row, the main one.
    ASSERT_EQ(rows.RecordCount(), 1);
    EXPECT_EQ(field(rows, "MAIN"), QStringLiteral("T"));
    rows.FieldByName(QStringLiteral("YPTM")).SetText(QStringLiteral("6901"));
    ASSERT_TRUE(rows.Append());
    EXPECT_EQ(field(rows, "MAIN"), QStringLiteral("F"));
    rows.FieldByName(QStringLiteral("YPTM")).SetText(QStringLiteral("6902"));
    // Marking the second row clears the mark on the first. The cursor must still be on row 2
    // afterwards, as the user goes on editing there, and this is why RecNo is checked before First
    // moves it.
    rows.FieldByName(QStringLiteral("MAIN")).SetText(QStringLiteral("T"));
    EXPECT_EQ(rows.RecNo(), 2);
    rows.First();
    EXPECT_EQ(field(rows, "MAIN"), QStringLiteral("F"));

    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(dialog.tbSaveClick());
    EXPECT_EQ(dialog.MainBarcode(), QStringLiteral("6902"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_YPDM where YPBM='0001' and MAIN='T'")), 1);

    // Rows stored as main twice: the last one in the list is the main barcode.
    main().execute(QStringLiteral("update YP_YPDM set MAIN='T'"));
    TFormZL_InputYPDM again(nullptr, *drug);
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(again.tbSaveClick());
    EXPECT_EQ(again.MainBarcode(), QStringLiteral("6902"));
}

// Barcode 6903 belongs to drug 0002 and is typed in for 0001. The test walks through an abandoned
// dialog, a failed save and a good save; the owner may change in the last of these alone.
TEST_P(DrugSettingsTest, TakenOverBarcodeLeavesTheOtherDrugOnlyWhenSaved)
{
    insert(QStringLiteral("YP_YPDM"), {{QStringLiteral("YPTM"), QStringLiteral("6903")}, {QStringLiteral("YPBM"), QStringLiteral("0002")},
                                       {QStringLiteral("MAIN"), QStringLiteral("T")}});
    auto drug = drugList(QStringLiteral("0001"));
    ScriptedResponder responder;
    {
        TFormZL_InputYPDM dialog(nullptr, *drug);
        // No Append is needed, because a drug without barcodes gets an empty first row to type
        // into.
        dialog.Rows().FieldByName(QStringLiteral("YPTM")).SetText(QStringLiteral("6903"));
        responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
        EXPECT_TRUE(dialog.FormCloseQuery());
    }
    EXPECT_EQ(value(QStringLiteral("select YPBM from YP_YPDM where YPTM='6903'")), QStringLiteral("0002"));

    {
        // A failing save (the same barcode twice) keeps the other drug's row as well.
        TFormZL_InputYPDM dialog(nullptr, *drug);
        db::Dataset &rows = dialog.Rows();
        rows.FieldByName(QStringLiteral("YPTM")).SetText(QStringLiteral("6903"));
        // 6903 in the first row is acceptable, so the two rows with 6904 are what makes the save
        // fail. The takeover of 6903 has to be undone with them.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(rows.Append());
            rows.FieldByName(QStringLiteral("YPTM")).SetText(QStringLiteral("6904"));
        }
        responder.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(dialog.tbSaveClick());
        // A failed save must not hand a main barcode to the caller, although the first row has
        // been filled in.
        EXPECT_TRUE(dialog.MainBarcode().isEmpty());
        EXPECT_EQ(value(QStringLiteral("select YPBM from YP_YPDM where YPTM='6903'")), QStringLiteral("0002"));

        // Dropping the second 6904 is enough to save: the dialog keeps its edits after the
        // failure, so 6903 and the other 6904 need not be typed again.
        rows.Last();
        rows.Delete();
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        ASSERT_TRUE(dialog.tbSaveClick());
    }
    EXPECT_EQ(value(QStringLiteral("select YPBM from YP_YPDM where YPTM='6903'")), QStringLiteral("0001"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_YPDM where YPBM='0002'")), 0);

    // Closing an untouched dialog asks nothing.
    auto other = drugList(QStringLiteral("0003"));
    // Drug 0003 has no barcodes, so the list holds the ready-made first row. That row must not
    // count as a change, and no answer is queued for a question.
    TFormZL_InputYPDM untouched(nullptr, *other);
    EXPECT_TRUE(untouched.FormCloseQuery());
}

// The parts go to YP_ASS and the assembly fee to FY of the drug itself, both with one save. Each
// refused save is followed by a correction in the same row, so the checks are met one after the
// other.
TEST_P(DrugSettingsTest, KitPartsNeedACodeAndAQuantityAndSaveWithTheFee)
{
    TFormYPAssemble dialog(nullptr, QStringLiteral("0001"));
    EXPECT_EQ(dialog.windowTitle(), u("药品组装定义 － 品名：阿莫西林胶囊 单位：盒"));
    db::Dataset &rows = dialog.Rows();
    ASSERT_TRUE(rows.Append());
    // The row lacks a code and has a quantity of 0, so both checks would fail. The message about
    // the code shows that it is tested first.
    rows.FieldByName(QStringLiteral("ASS_NUM")).SetText(QStringLiteral("0"));

    ScriptedResponder responder;
    responder.expectMessage(u("当前行的[药品编码]还没有填写呢！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(dialog.tbSaveClick());
    // Typed code: enabled drugs only.
    main().execute(QStringLiteral("update BM_YP set QY_FLAG='F' where BM='0003'"));
    responder.expectMessage(u("无符合条件的药品！"), Answer::Ok);
    rows.FieldByName(QStringLiteral("ASS_YPBM")).SetText(QStringLiteral("0003"));
    rows.FieldByName(QStringLiteral("ASS_YPBM")).SetText(QStringLiteral("0002"));
    EXPECT_EQ(field(rows, "YPMC"), u("布洛芬缓释胶囊"));
    // The quantity is set to 0 again after the drug was chosen, so the save meets a 0 whatever the
    // lookup put there.
    rows.FieldByName(QStringLiteral("ASS_NUM")).SetText(QStringLiteral("0"));
    responder.expectMessage(u("当前行的[数量]还没有填写呢！"), Answer::Ok);
    EXPECT_FALSE(dialog.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_ASS")), 0);

    rows.FieldByName(QStringLiteral("ASS_NUM")).SetText(QStringLiteral("2"));
    dialog.FeeEdit()->setText(QStringLiteral("1.5"));
    // Setting the text from code moves no focus, so the handler for leaving the field is called by
    // hand to take the fee over.
    dialog.FeeEditExit();
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(dialog.tbSaveClick());
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select ASS_NUM from YP_ASS where YPBM='0001' and ASS_YPBM='0002'")).toDouble(), 2);
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select FY from BM_YP where BM='0001'")).toDouble(), 1.5);

    // A changed fee alone is a pending change.
    dialog.FeeEdit()->setText(QStringLiteral("3"));
    dialog.FeeEditExit();
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    EXPECT_TRUE(dialog.FormCloseQuery());
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select FY from BM_YP where BM='0001'")).toDouble(), 1.5);
}

// The attribute passed to the window decides its shape. Price margins are edited in place, with
// one attribute page and a save button; barcodes have no page, and the button opens the settings
// instead.
TEST_P(DrugSettingsTest, BulkWindowListsTheCategoryAndSavesMargins)
{
    main().execute(QStringLiteral("update BM_YP set BJ='*' where BM='0002'"));
    // Replaces the administrator logged in by the fixture. It has to come before the window is
    // built, because the list is filtered by the rights of the operator.
    loginAs(QStringLiteral("0101"), QStringLiteral("A1"), u("张三"), QStringLiteral("zs"));
    TFormYP_Relation form(nullptr, kAttributePriceMargins);
    ASSERT_NE(form.AttributePages(), nullptr);
    EXPECT_EQ(form.AttributePages()->count(), 1);
    EXPECT_EQ(form.ToolButton(TB_SAVE)->text(), u("保存[&S]"));
    // A hidden drug needs SEE_ALL_YP.
    EXPECT_EQ(testing::codesOf(form.List()), (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));
    // Category 01 holds 0001 and 0002; with 0002 marked hidden, one drug is left.
    ASSERT_TRUE(form.SelectNode(testing::findNode(form.Tree(), QStringLiteral("01"))));
    EXPECT_EQ(testing::codesOf(form.List()), QStringList{QStringLiteral("0001")});

    // The edit is found by its object name. It is compared with the dataset after the save, which
    // shows that the two are still tied to the same row.
    auto *edit = form.findChild<QLineEdit *>(QStringLiteral("DBEdit_FD_LSJ"));
    ASSERT_NE(edit, nullptr);
    form.List().First();
    form.List().FieldByName(QStringLiteral("FD_LSJ")).SetText(QStringLiteral("25"));
    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select FD_LSJ from BM_YP where BM='0001'")).toDouble(), 25);
    EXPECT_EQ(edit->text(), form.List().FieldByName(QStringLiteral("FD_LSJ")).AsString());

    TFormYP_Relation settings(nullptr, kAttributeBarcodes);
    EXPECT_EQ(settings.AttributePages(), nullptr);
    EXPECT_EQ(settings.SettingButton()->text(), u("设置[&S]"));
}

// Parameterised tests need an instantiation to run; this supplies the parameters for all the
// TEST_P bodies above.
LUMORA_INSTANTIATE_ENGINES(DrugSettingsTest);

} // namespace
} // namespace lumora::masterdata
