/*
 * Drives the voucher list, the batch dialog and the options dialog as a user would, then compares
 * widgets, messages and table rows with what each step should leave. The fixture logs in and seeds
 * batches through IssueVoucherBatch, so the forms read rows written by the real issuing code.
 * Message boxes and modal dialogs are answered by a ScriptedResponder, whose expectation has to be
 * queued before the click or typing that raises it. The expected dates rest on a session day of
 * 2026-12-21.
 */
#include "members/vouchers/voucher_forms.h"
#include "members/vouchers/vouchers.h"

#include "core/lists/period_panel.h"
#include "testing/core_fixture.h"
#include "testing/document_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace lumora::members {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// Imitates a user who types and leaves the field. QLineEdit::setText clears the modified flag and
// does not emit editingFinished, so the flag has to be set after the text and the signal sent by
// hand; otherwise the typing would not look like a user's.
void typeText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    edit->setModified(true);
    emit edit->editingFinished();
}

// The combo must be editable, since lineEdit() is null for one that is not.
void typeInto(QComboBox *combo, const QString &text)
{
    combo->setEditText(text);
    emit combo->lineEdit()->editingFinished();
}

class VoucherFormTest : public coretest::CoreTest
{
protected:
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it is
    // tested here before logging in to a database that may not be there.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // Seeds one batch valid for two months from its issue day: 2026-12-01 gives 2027-02-01. The
    // ASSERT leaves this helper but not the calling test, which carries on with the failure
    // recorded.
    void issue(const char *ph, const char *name, const QDate &issued, const char *first, int count, double face = 10)
    {
        VoucherBatch b;
        b.ph = QLatin1String(ph);
        b.mc = u(name);
        b.mz = face;
        b.sl = count;
        b.qh = QLatin1String(first);
        b.rq = b.qq = issued;
        b.zq = issued.addMonths(2);
        b.czy = u("管理员");
        const VoucherOutcome out = IssueVoucherBatch(main(), b);
        ASSERT_TRUE(out.done()) << out.text.toStdString();
    }

    int count(const QString &sql) { return conn().scalar(sql).toInt(); }
};

// B02 is from 2025 and must stay out of the list, whose period opens at 1 January of the current
// year. B03 is issued on the period's last day and has to be in it.
TEST_P(VoucherFormTest, TheListShowsThePeriodsBatchesAndTheVouchersOfTheChosenType)
{
    issue("B01", "满百送十", QDate(2026, 12, 1), "1", 10);
    issue("B02", "去年的券", QDate(2025, 6, 1), "101", 5);
    issue("B03", "今天的券", QDate(2026, 12, 21), "201", 2, 5);
    // Ten vouchers from 1 end at 10, so they are stored with two digits, 01 to 10. The numbers
    // named here therefore belong to B01 alone; B02 and B03 hold three-digit ones.
    main().execute(QStringLiteral("update DJQ_MX set ZT=1,ID=? where HM in ('02','05','09')"), {QStringLiteral("XSD1")});

    TFormDJQ_Main form;
    EXPECT_EQ(form.windowTitle(), u("代金券管理"));
    EXPECT_EQ(form.Panel_Period->from(), QDate(2026, 1, 1));
    EXPECT_EQ(form.Panel_Period->to(), QDate(2026, 12, 21));
    // Nothing is queried until the summary button is pressed, so there is no total yet.
    EXPECT_TRUE(form.Label_Total->text().isEmpty());

    form.tbHZClick();
    // The period's last day counts whole.
    EXPECT_TRUE(RowsMatch(form.SQL_ZB, u("PH  | MC       | SL | MZ\n"
                                         "B01 | 满百送十 | 10 | 10\n"
                                         "B03 | 今天的券 | 2  | 5")));
    // The list is ordered by batch number and opens on B01, whose ten vouchers of face 10 make
    // 100.
    EXPECT_EQ(form.SQL_MX.RecordCount(), 10);
    EXPECT_EQ(form.Label_Total->text(), u("( 共10 张 ; 面值 100 )"));

    // The total follows the vouchers listed, not the count in the batch header: three of ten are
    // redeemed, so 7 x 10 = 70 here and 3 x 10 = 30 for the used ones.
    form.RadioButton_Free->click();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 7);
    EXPECT_EQ(form.Label_Total->text(), u("( 共7 张 ; 面值 70 )"));
    form.RadioButton_Used->click();
    EXPECT_TRUE(RowsMatch(form.SQL_MX, QStringLiteral("HM | ID\n"
                                                      "02 | XSD1\n"
                                                      "05 | XSD1\n"
                                                      "09 | XSD1")));
    EXPECT_EQ(form.Label_Total->text(), u("( 共3 张 ; 面值 30 )"));
    // Another batch shows its own under the same type.
    form.SQL_ZB.Next();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 0);
    // A batch with no matching voucher still shows a total of zero; the label is blank only when
    // there is no current batch.
    EXPECT_EQ(form.Label_Total->text(), u("( 共0 张 ; 面值 0 )"));
}

// Covers the three ways through a delete: refused without a question, declined, and confirmed.
TEST_P(VoucherFormTest, DeleteRefusesARedeemedBatchAndAsksBeforeTheRest)
{
    issue("B01", "满百送十", QDate(2026, 12, 1), "1", 10);
    issue("B03", "今天的券", QDate(2026, 12, 21), "201", 2);
    main().execute(QStringLiteral("update DJQ_MX set ZT=1,ID='XSD1' where HM='05'"));
    TFormDJQ_Main form;
    form.tbHZClick();

    ScriptedResponder responder;
    // Only the refusal is queued, as a batch with a redeemed voucher must be turned down before
    // the user is asked to confirm.
    responder.expectMessage(kVoucherBatchRedeemed, Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbDeleteClick());
    form.SQL_ZB.Locate(QStringLiteral("PH"), {QStringLiteral("B03")});
    responder.expectMessage(u("您确信要删除当前行吗?"), Answer::No);
    EXPECT_FALSE(form.tbDeleteClick());
    // Answering No leaves all 10 + 2 vouchers; after Yes the two of B03 are gone and B01 keeps its
    // ten.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX")), 12);
    responder.expectMessage(u("您确信要删除当前行吗?"), Answer::Yes);
    EXPECT_TRUE(form.tbDeleteClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX")), 10);
    EXPECT_TRUE(RowsMatch(form.SQL_ZB, QStringLiteral("PH\nB01")));
}

// Walks through the entry rules in the order a user meets them, then saves. Each refused entry
// must leave its field empty rather than holding the bad text.
TEST_P(VoucherFormTest, ANewBatchIsTypedCheckedAndSaved)
{
    issue("OLD", "旧券", QDate(2026, 12, 1), "901", 10);
    ScriptedResponder responder;
    TFormDJQ_Add dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), u("代金券信息－新增"));
    EXPECT_FALSE(dialog.Label_Hint->isHidden());
    EXPECT_TRUE(dialog.btPrior->isHidden());
    EXPECT_EQ(dialog.DateTimePicker_RQ->date(), QDate(2026, 12, 21));
    EXPECT_EQ(dialog.DateTimePicker_ZQ->date(), QDate(2026, 12, 21));

    // The last number depends on the count, so a first number typed before the count is turned
    // down.
    responder.expectMessage(u("[发行数量]不能为零！"), Answer::Ok);
    typeText(dialog.DBEdit_QH, QStringLiteral("1"));
    EXPECT_TRUE(dialog.DBEdit_QH->text().isEmpty());
    typeText(dialog.DBEdit_SL, QStringLiteral("100"));
    typeText(dialog.DBEdit_QH, QStringLiteral("0001"));
    // 1 + 100 - 1 = 100. The first number keeps the zeros as typed while the last is shown without
    // any.
    EXPECT_EQ(dialog.DBEdit_ZH->text(), QStringLiteral("100"));
    // A new count clears the numbers.
    typeText(dialog.DBEdit_SL, QStringLiteral("50"));
    EXPECT_TRUE(dialog.DBEdit_QH->text().isEmpty());
    EXPECT_TRUE(dialog.DBEdit_ZH->text().isEmpty());
    responder.expectMessage(kVoucherNumberNotDigits, Answer::Ok);
    typeText(dialog.DBEdit_QH, QStringLiteral("12a"));
    responder.expectMessage(kVoucherNumberTooLong, Answer::Ok);
    // Fifty numbers from 9999999990 would end at 10000000039, eleven digits where ten are allowed.
    typeText(dialog.DBEdit_QH, QStringLiteral("9999999990"));
    EXPECT_TRUE(dialog.DBEdit_QH->text().isEmpty());
    typeText(dialog.DBEdit_QH, QStringLiteral("0001"));
    EXPECT_EQ(dialog.DBEdit_ZH->text(), QStringLiteral("50"));
    responder.expectMessage(kVoucherBatchUsedText, Answer::Ok);
    typeText(dialog.DBEdit_PH, QStringLiteral("OLD"));
    EXPECT_TRUE(dialog.DBEdit_PH->text().isEmpty());

    responder.expectMessage(u("请先填写[代金券名称]！"), Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    typeText(dialog.DBEdit_MC, u("新年券"));
    typeInto(dialog.DBComboBox_MZ, QStringLiteral("15"));
    // Count and first number are already filled, so once name and face value are typed the batch
    // number is the next one missing.
    responder.expectMessage(u("请先填写[批号]！"), Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    dialog.DateTimePicker_ZQ->setDate(QDate(2027, 2, 28));
    // Saved by its hot key with the caret still in the batch number.
    dialog.DBEdit_PH->setText(QStringLiteral("B09"));
    dialog.DBEdit_PH->setModified(true);
    responder.expectMessage(u("保存成功！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_TRUE(RowsMatch(conn(), QStringLiteral("select PH,MC,MZ,SL,QH,ZH,RQ,QQ,ZQ,CZY from DJQ_ZB where PH='B09'"), {},
                          u("PH  | MC     | MZ | SL | QH   | ZH | RQ         | QQ         | ZQ         | CZY\n"
                            "B09 | 新年券 | 15 | 50 | 0001 | 50 | 2026-12-21 | 2026-12-21 | 2027-02-28 | 管理员")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B09' and ZT=0")), 50);
    // Fifty vouchers end at 50, so they are stored with two digits from 01, although the header
    // keeps the typed 0001.
    EXPECT_EQ(conn().scalar(QStringLiteral("select min(HM) from DJQ_MX where PH='B09'")).toString(), QStringLiteral("01"));
}

// OLD holds 001 to 100. Ten vouchers from 95 end at 104, which pads them to 095 to 104, so 095 is
// the first number both batches want.
TEST_P(VoucherFormTest, AClashIsRefusedOnSaveAndLeavingUnsavedAsks)
{
    issue("OLD", "旧券", QDate(2026, 12, 1), "1", 100);
    ScriptedResponder responder;
    TFormDJQ_Add dialog(nullptr, nullptr);
    // The dialog is shown because the later checks on leaving look at isVisible().
    dialog.show();
    EXPECT_FALSE(dialog.HasUnsavedChanges());
    typeText(dialog.DBEdit_MC, u("重号券"));
    typeInto(dialog.DBComboBox_MZ, QStringLiteral("10"));
    typeText(dialog.DBEdit_SL, QStringLiteral("10"));
    typeText(dialog.DBEdit_QH, QStringLiteral("95"));
    typeText(dialog.DBEdit_PH, QStringLiteral("NEW"));
    responder.expectMessage(VoucherNumberIssuedText(QStringLiteral("095"), QStringLiteral("OLD")), Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // The refusal must leave neither vouchers nor a header of the new batch behind.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX")), 100);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB")), 1);

    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::No).withCaption(u("提示"));
    // Answering No has to keep the dialog open, with the typed data still unsaved for the second
    // attempt.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

// The dialog is given the list's own dataset, so its buttons step through the same batches in the
// same order. The count, batch number and first number are locked for a batch that has been
// issued.
TEST_P(VoucherFormTest, EditingMovesThroughTheListAndKeepsTheNumbers)
{
    issue("B01", "满百送十", QDate(2026, 12, 1), "1", 10);
    issue("B03", "今天的券", QDate(2026, 12, 21), "201", 2);
    TFormDJQ_Main form;
    form.tbHZClick();
    ScriptedResponder responder;
    TFormDJQ_Add dialog(&form, &form.SQL_ZB);
    EXPECT_EQ(dialog.windowTitle(), u("代金券信息－编辑"));
    EXPECT_TRUE(dialog.Label_Hint->isHidden());
    for (QLineEdit *fixed : {dialog.DBEdit_SL, dialog.DBEdit_PH, dialog.DBEdit_QH})
        EXPECT_TRUE(fixed->isReadOnly()) << fixed->objectName().toStdString();
    EXPECT_FALSE(dialog.btPrior->isEnabled());
    EXPECT_TRUE(dialog.btNext->isEnabled());
    EXPECT_EQ(dialog.DateTimePicker_ZQ->date(), QDate(2027, 2, 1));

    // Moving drops what was not saved, without a question.
    typeText(dialog.DBEdit_MC, u("改了没存"));
    dialog.btNextClick();
    EXPECT_EQ(dialog.DBEdit_MC->text(), u("今天的券"));
    EXPECT_FALSE(dialog.btNext->isEnabled());
    dialog.btPriorClick();
    EXPECT_EQ(dialog.DBEdit_MC->text(), u("满百送十"));

    typeText(dialog.DBEdit_MC, u("改名"));
    // setText gets past read-only, which stops only the user. Even with 99 forced into the box,
    // the stored count must stay 10 and the batch must keep its ten vouchers.
    typeText(dialog.DBEdit_SL, QStringLiteral("99"));
    dialog.DateTimePicker_ZQ->setDate(QDate(2027, 3, 31));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_TRUE(RowsMatch(conn(), QStringLiteral("select PH,MC,SL,ZQ from DJQ_ZB order by PH"), {},
                          u("PH  | MC       | SL | ZQ\n"
                            "B01 | 改名     | 10 | 2027-03-31\n"
                            "B03 | 今天的券 | 2  | 2027-02-21")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B01'")), 10);
}

// After adding, the list goes to its last batch; after editing, it goes back to the batch the edit
// began on.
TEST_P(VoucherFormTest, AddAndEditFromTheListReturnToTheirBatch)
{
    issue("B01", "满百送十", QDate(2026, 12, 1), "1", 10);
    issue("B05", "今天的券", QDate(2026, 12, 21), "201", 2);
    TFormDJQ_Main form;
    form.tbHZClick();
    ScriptedResponder responder;
    // The callback stands in for the user while the dialog is open. Its result becomes the
    // dialog's, and the success message queued below is raised from within it.
    responder.expectDialog(QStringLiteral("TFormDJQ_Add"), [](QDialog &d) {
        auto &add = dynamic_cast<TFormDJQ_Add &>(d);
        typeText(add.DBEdit_MC, u("中间的券"));
        typeInto(add.DBComboBox_MZ, QStringLiteral("5"));
        typeText(add.DBEdit_SL, QStringLiteral("3"));
        typeText(add.DBEdit_QH, QStringLiteral("301"));
        typeText(add.DBEdit_PH, QStringLiteral("B03"));
        return add.btSaveClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    form.tbAddClick();
    // The list again, on its last batch.
    EXPECT_EQ(form.SQL_ZB.RecordCount(), 3);
    // The new B03 sorts between the others, so the last row is B05 and not the batch just added.
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("PH")).AsString(), QStringLiteral("B05"));

    form.SQL_ZB.Locate(QStringLiteral("PH"), {QStringLiteral("B03")});
    responder.expectDialog(QStringLiteral("TFormDJQ_Add"), [](QDialog &d) {
        auto &add = dynamic_cast<TFormDJQ_Add &>(d);
        // Stepping on inside the dialog moves the list's cursor to B05. The list must still end on
        // B03, the batch it was on when the edit was started.
        add.btNextClick();
        return int(QDialog::Rejected);
    });
    form.tbEditClick();
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("PH")).AsString(), QStringLiteral("B03"));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
}

TEST_P(VoucherFormTest, TheListExportsAndPrints)
{
    issue("B01", "满百送十", QDate(2026, 12, 1), "1", 10);
    TFormDJQ_Main form;
    form.tbHZClick();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vouchers.xlsx"));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("SaveDialog1"), [&](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        // The suggested file name is the window title; the callback then replaces it with a path
        // in the temporary directory, which is removed when the test ends.
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("代金券管理"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(path));
    // Set from within the callback, so the check at the end proves that the preview really opened.
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);
}

// The first save writes flags and tiers together. The second changes a flag and a tier in one row
// and is refused because of the flag, so the tier must not be stored either.
TEST_P(VoucherFormTest, TheRulesAreSavedWholeOrNotAtAll)
{
    ScriptedResponder responder;
    {
        TFormDJQ_Option dialog;
        EXPECT_EQ(dialog.windowTitle(), u("代金券选项"));
        dialog.DBCheckBox_QY->click();
        dialog.DBCheckBox_JF->click();
        typeText(dialog.DBEdit_MZJE[0], QStringLiteral("100"));
        typeText(dialog.DBEdit_DKJE[0], QStringLiteral("10"));
        typeText(dialog.DBEdit_MZJE[1], QStringLiteral("200"));
        typeText(dialog.DBEdit_DKJE[1], QStringLiteral("25"));
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());
    }
    EXPECT_TRUE(RowsMatch(conn(), QStringLiteral("select DJQ_QY,DJQ_DZ,DJQ_HY,DJQ_JF,DJQ_BH,DJQ_MZJE1,DJQ_DKJE1,DJQ_MZJE2,"
                                                 "DJQ_DKJE2,DJQ_MZJE3 from GG_XTBL"),
                          {},
                          QStringLiteral("DJQ_QY | DJQ_DZ | DJQ_HY | DJQ_JF | DJQ_BH | DJQ_MZJE1 | DJQ_DKJE1 | DJQ_MZJE2 | DJQ_DKJE2 | DJQ_MZJE3\n"
                                         "T      | F      | F      | T      | F      | 100       | 10        | 200       | 25        | 0")));

    lumora::testing::RefuseUpdates(main(), QStringLiteral("GG_XTBL"), QStringLiteral("DJQ_HY"), QStringLiteral("T"));
    TFormDJQ_Option dialog;
    EXPECT_TRUE(dialog.DBCheckBox_QY->isChecked());
    dialog.DBCheckBox_HY->click();
    typeText(dialog.DBEdit_MZJE[2], QStringLiteral("300"));
    // Matched by part of the text because the database's reason is added to the message.
    responder.expectMessage(u("保存失败！"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(dialog.btSaveClick());
    EXPECT_EQ(conn().scalar(QStringLiteral("select DJQ_HY from GG_XTBL")).toString(), QStringLiteral("F"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select DJQ_MZJE3 from GG_XTBL")).toDouble(), 0);
}

// Supplies the engine parameter that the TEST_P cases of the fixture run with; without an
// instantiation they would not run.
LUMORA_INSTANTIATE_ENGINES(VoucherFormTest);

} // namespace
} // namespace lumora::members
