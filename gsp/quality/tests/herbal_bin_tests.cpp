/*
 * Checks the registers for filling and clearing herbal bins, from the list window down to the
 * saved row. The list tests insert fillings straight into the table and then change or omit the
 * drug behind them, to show what is read from the drug table at display time. The dialog tests
 * write to the record or the controls and then save, look up or reject. Signals that Qt raises for
 * a user's action alone are emitted by hand, and expected messages are queued before the action
 * that brings them up.
 */
#include "gsp/quality/herbal_bins.h"

#include "core/printing/export.h"
#include "platform/ui/data_grid.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class HerbalBinTest : public GspTest
{
protected:
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
        departments({"01", "02"});
        insert(QStringLiteral("BM_YP"), {{"BM", "H1"}, {"MC", u("当归")}, {"LB", "1"}, {"CCTJ", u("阴凉")}});
        insert(QStringLiteral("BM_YG"), {{"BM", "Y01"}, {"MC", u("甲")}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YG"), {{"BM", "Y02"}, {"MC", u("乙")}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    }

    // Stores the drug's code and name but no storage condition, so a CCTJ shown by the list has to
    // come from BM_YP.
    void filling(const char *code, const char *bmbm, const QDateTime &on)
    {
        insert(QStringLiteral("GSP_ZYYPZDFHJL"), {{"BMBM", bmbm}, {"YPBM", code}, {"YPMC", u("当归")}, {"ZDSL", 1},
                                                  {"ZDRQ", on}, {"ZDR", u("丙")}});
    }
};

TEST_P(HerbalBinTest, TheListShowsPiecesStillInTheDrugTableWithTheirPresentStorage)
{
    // One row of the three survives: 18:00 on the period's last day still counts, GONE has no row
    // in BM_YP, and the third belongs to department 02.
    filling("H1", "01", QDateTime(QDate(2026, 12, 21), QTime(18, 0)));
    filling("GONE", "01", QDateTime(QDate(2026, 12, 21), QTime(0, 0))); // its drug deleted since
    filling("H1", "02", QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    main().execute(QStringLiteral("update BM_YP set CCTJ=? where BM='H1'"), {u("冷藏")});
    TFormGSP_ZYYPZDFHJL_List window;
    window.DepartmentBox()->setCurrentIndex(window.DepartmentBox()->findData(QStringLiteral("01")));
    window.tbHZClick();
    // The check stops the test here, since the field read below needs a current row.
    ASSERT_EQ(window.Rows().RecordCount(), 1);
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("CCTJ")).AsString(), u("冷藏"));
    QStringList exported;
    for (const auto &c : SheetOfGrid(*window.Grid()).columns)
        exported << c.label;
    EXPECT_FALSE(exported.contains(u("饮片编码")));
    EXPECT_TRUE(exported.contains(u("存储条件")));
}

TEST_P(HerbalBinTest, AFillingNeedsItsPieceAndAQuantityAndOffersTheDepartmentsWorkers)
{
    Settings().LimitEmployeesByDept = true;
    ScriptedResponder responder;
    HerbalBinDialog dialog(nullptr, BinFillingRegister(), nullptr);
    auto *filler = static_cast<QComboBox *>(dialog.Control(QStringLiteral("ZDR")));
    EXPECT_EQ(items(filler), QStringList{u("甲")});
    // This name is not in BM_YG, so the box has to accept free text. Setting the text from code
    // does not raise editingFinished, hence the explicit signal.
    filler->setEditText(u("外来人"));
    emit filler->lineEdit()->editingFinished(); // typed and left
    // Another department offers its own workers; the name typed stays.
    auto *department = static_cast<QComboBox *>(dialog.Control(QStringLiteral("BMBM")));
    const int at = department->findData(QStringLiteral("02"));
    department->setCurrentIndex(at);
    // Qt raises activated for a user's choice and not for setCurrentIndex, so without this line
    // the worker boxes would not hear of the new department.
    emit department->activated(at);
    EXPECT_EQ(items(static_cast<QComboBox *>(dialog.Control(QStringLiteral("FHR")))), QStringList{u("乙")});
    EXPECT_EQ(filler->currentText(), u("外来人"));

    // The refusals come in order, the piece before the quantity, and the same dialog is saved
    // again after each correction.
    responder.expectMessage(u("请先填写[饮片编码]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // Code and name are both written directly; the look-up that fills the name from the code is
    // exercised through SetText in the next test.
    dialog.Record().FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("H1"));
    dialog.Record().FieldByName(QStringLiteral("YPMC")).SetAsString(u("当归"));
    responder.expectMessage(u("[装斗数量]不能为零！"), ui::Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(dialog.btSaveClick());
    dialog.Record().FieldByName(QStringLiteral("ZDSL")).SetAsFloat(2.5);
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select ZDR from GSP_ZYYPZDFHJL where BMBM='02'")).toString(), u("外来人"));
}

// The code box looks the typed text up, by approval number too, and a filling takes one as its
// quantity; a recall's look-up has no approval-number line.
TEST_P(HerbalBinTest, TheCodeBoxFindsThePieceAndAFillingStartsAtOne)
{
    main().execute(QStringLiteral("update BM_YP set TYMC=?,CDMC=?,SCCJ=?,PZWH=? where BM='H1'"),
                   {u("当归片"), u("甘肃"), u("某饮片厂"), u("国药准字Z9")});
    ScriptedResponder responder;
    HerbalBinDialog filling(nullptr, BinFillingRegister(), nullptr);
    // Starting from 5 makes the later 1 meaningful: the look-up overwrites a quantity that is
    // already there.
    filling.Record().FieldByName(QStringLiteral("ZDSL")).SetAsFloat(5);
    // Z9 is just the end of the approval number 国药准字Z9, and the typed text gives way to the code
    // H1.
    filling.Record().FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Z9"));
    db::Dataset &r = filling.Record();
    EXPECT_EQ(QStringList({r.FieldByName(QStringLiteral("YPBM")).AsString(), r.FieldByName(QStringLiteral("YPMC")).AsString(),
                           r.FieldByName(QStringLiteral("TYMC")).AsString(), r.FieldByName(QStringLiteral("CDMC")).AsString(),
                           r.FieldByName(QStringLiteral("SCCJ")).AsString()}),
              QStringList({QStringLiteral("H1"), u("当归"), u("当归片"), u("甘肃"), u("某饮片厂")}));
    EXPECT_DOUBLE_EQ(r.FieldByName(QStringLiteral("ZDSL")).AsFloat(), 1);

    // The clearing copies the piece but has no quantity to set.
    HerbalBinDialog clearing(nullptr, BinClearingRegister(), nullptr);
    clearing.Record().FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("H1"));
    EXPECT_EQ(clearing.Record().FieldByName(QStringLiteral("YPMC")).AsString(), u("当归"));
}

TEST_P(HerbalBinTest, LockedBillDatesKeepTheDateAndAClearingStartsThorough)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        // Set before the dialog is built, which is why each turn makes a new one.
        Settings().BillDateLocked = locked;
        HerbalBinDialog dialog(nullptr, BinClearingRegister(), nullptr);
        EXPECT_EQ(dialog.Control(QStringLiteral("QDRQ"))->isEnabled(), !locked);
        EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("QDRQ")).AsDateTime().date(), QDate(2026, 12, 21));
        EXPECT_EQ(static_cast<QComboBox *>(dialog.Control(QStringLiteral("SFCD")))->currentText(), u("是"));
    }
    // A stored record opened and closed asks nothing, although loading it set its department.
    filling("H1", "01", QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    TFormGSP_ZYYPZDFHJL_List window;
    window.tbHZClick();
    // Created after the list has been filled, so its prompts cover the stored dialog alone.
    // Rejecting without an edit must add none.
    ScriptedResponder responder;
    HerbalBinDialog stored(nullptr, BinFillingRegister(), &window.Rows());
    EXPECT_EQ(static_cast<QComboBox *>(stored.Control(QStringLiteral("ZDR")))->currentText(), u("丙"));
    stored.reject();
    EXPECT_EQ(stored.result(), QDialog::Rejected);
    EXPECT_TRUE(responder.prompts().isEmpty());
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(HerbalBinTest);

} // namespace lumora::gsp
