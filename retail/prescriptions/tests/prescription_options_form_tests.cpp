/*
 * Drives the options window, the prescription header editor and the queue that opens both, with
 * real widgets on a seeded database and the shared ini file. OptionsFormTest logs in and seeds the
 * option lists; HeaderEditTest extends it with departments, staff, a passed prescription and a
 * partner. Tests trigger the windows' own handlers, while a ScriptedResponder answers the messages
 * and dialogs these raise, so an expectation has to be registered before the click that needs it.
 * Outcomes are checked on the widgets and again by separate reads of the ini file and the tables.
 */
#include "retail/prescriptions/prescription_options_form.h"
#include "retail/prescriptions/prescription_form.h"
#include "retail/review/prescription_review_form.h"

#include "core/dm.h"
#include "core/pickers/choice_partner.h"
#include "core/voice/announcer.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/media/sound_player.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

QString u(const char *text) { return QString::fromUtf8(text); }

class OptionsFormTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested for here before anything touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), u("王芳"), QStringLiteral("wf"));
        option("LY", 1, "门诊");
        option("BZ", 1, "饭后");
        option("BZ", 2, "睡前");
    }

    // The row is stored without JP, the initials, so a test can tell whether a later save filled
    // them in.
    void option(const char *list, int xh, const char *name)
    {
        insert(QStringLiteral("BM_CF"), {{"BM", list}, {"XH", xh}, {"MC", u(name)}});
    }

    static QString ini(const char *section, const char *key)
    {
        return core::FormDM->DefaultIni->ReadString(QLatin1String(section), QLatin1String(key));
    }

    // Imitates a user's edit: setText() clears the modified flag and does not emit
    // editingFinished, so handlers that depend on either would not react to the text alone. The
    // flag has to be set after the text.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        edit->setModified(true);
        emit edit->editingFinished();
    }

    // Works only on an editable box, since lineEdit() is null on the others.
    static void typeInto(QComboBox *box, const QString &text)
    {
        box->setEditText(text);
        typeInto(box->lineEdit(), text);
    }

    // Whether done() let the window go.
    static bool closes(QDialog &d)
    {
        bool finished = false;
        QObject guard; // the connection ends with the call
        QObject::connect(&d, &QDialog::finished, &guard, [&finished] { finished = true; });
        // QDialog emits finished from done(), which reject() calls. A window that refuses to close
        // does not get that far, and the flag stays false.
        d.reject();
        return finished;
    }

    // Reads the table rather than the form's dataset, so edits that are only pending do not show.
    // A row without initials ends in a blank, as in "1 饭后 ".
    QStringList rows(const char *list)
    {
        QStringList out;
        QSqlQuery q = conn().query(QStringLiteral("select XH,MC,JP from BM_CF where BM=? order by XH"), {list});
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ')
                       + q.value(2).toString();
        return out;
    }
};

// Settings and list rows are saved by one button but succeed separately: a refused list must not
// hold back the settings, and refused rows must stay pending in the window.
TEST_P(OptionsFormTest, TheSettingsAreShownAndWrittenEvenWhenAnUnnamedRowRefusesTheList)
{
    // Written before the window is created, because the window loads its settings as it is built.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("DK"), QStringLiteral("COM3"));
    auto f = std::make_unique<TFormZL_CF>();
    // Defaults and unset texts; the first list is shown.
    EXPECT_EQ(f->ComboBox_CaptureDevice->currentText(), u("普通摄像头"));
    // With nothing stored the box has no selection, unlike the capture device, which falls back to
    // a default entry.
    EXPECT_EQ(f->ComboBox_Fingerprint->currentIndex(), -1);
    EXPECT_EQ(f->ComboBox_DK->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(f->RadioGroup_SFLX->checkedId(), 1);
    EXPECT_EQ(f->RadioGroup_YZLX->checkedId(), 1);
    EXPECT_TRUE(f->Edit_JGSJ->text().isEmpty());
    EXPECT_EQ(f->ListCode(), QStringLiteral("LY"));
    EXPECT_EQ(f->SQL_List.RecordCount(), 1);

    f->RadioGroup_BM->button(7)->click(); // "备    注"
    EXPECT_EQ(f->ListCode(), QStringLiteral("BZ"));
    ASSERT_EQ(f->SQL_List.RecordCount(), 2);
    f->btLast->click();
    // The list holds rows 1 and 2, so the inserted row comes up with XH 3 and with the code of the
    // list shown, BZ.
    f->btInsert->click();
    EXPECT_EQ(f->SQL_List.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("BZ"));
    EXPECT_EQ(f->SQL_List.FieldByName(QStringLiteral("XH")).AsInteger(), 3);
    f->SQL_List.FieldByName(QStringLiteral("MC")).SetText(u("每日三次"));
    // Setting the name fills JP at once with the pinyin initials: 每日三次 gives MRSC.
    EXPECT_EQ(f->SQL_List.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("MRSC"));
    f->SQL_List.Post();
    // Leaves a second new row without a name, which is what makes the coming save refuse the list.
    f->SQL_List.Append();

    f->ComboBox_CaptureDevice->setCurrentIndex(3);
    f->ComboBox_Fingerprint->setCurrentIndex(1);
    f->ComboBox_DK->setCurrentText(QStringLiteral("USB"));
    f->ComboBox_XH->setCurrentText(QStringLiteral("DKQ-A16D"));
    f->RadioGroup_SFLX->button(0)->click();
    f->RadioGroup_YZLX->button(0)->click();
    f->Edit_JGSJ->setText(QStringLiteral("30"));
    f->Edit_Sound->setText(QStringLiteral("ding.wav"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("当前行[名称]还没有填呢！"), ui::Answer::Ok).withIcon(ui::Icon::Warning);
        // The warning concerns the list only; the table below shows that the eight settings
        // reached the ini file all the same.
        f->tbSaveClick();
    }
    // The two device boxes are stored by their text, entry 3 as "远程审方专用高拍仪(3)", while the radio
    // groups are stored by button id, here 0.
    const struct
    {
        const char *section, *key, *value;
    } written[] = {{"Public", "CaptureDevice", "远程审方专用高拍仪(3)"},
                   {"Public", "Fingerprint", "设备(2)"},
                   {"CFD", "DK", "USB"},
                   {"CFD", "XH", "DKQ-A16D"},
                   {"CFD", "SFLX", "0"},
                   {"CFD", "YZLX", "0"},
                   {"CFD", "JGSJ", "30"},
                   {"CFD", "Sound", "ding.wav"}};
    for (const auto &w : written)
        EXPECT_EQ(ini(w.section, w.key), u(w.value)) << w.key;
    // The named third row was held back along with the unnamed one, and the stored rows still have
    // no initials.
    EXPECT_EQ(rows("BZ"), (QStringList{u("1 饭后 "), u("2 睡前 ")}));

    {
        // Unsaved rows: No keeps the window.
        ScriptedResponder responder;
        responder.expectMessage(u("数据没有保存，您确信要退出吗"), ui::Answer::No)
            .withCaption(u("提示"))
            .withButtons(ui::Buttons::YesNo);
        EXPECT_FALSE(closes(*f));
    }
    // The cursor is still on the unnamed row, so deleting removes just that one and the list can
    // be saved.
    f->btDelete->click();
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        f->tbSaveClick();
    }
    // Saving also gave initials to the two rows seeded without them, FH and SQ, besides adding row
    // 3.
    EXPECT_EQ(rows("BZ"), (QStringList{u("1 饭后 FH"), u("2 睡前 SQ"), u("3 每日三次 MRSC")}));
    {
        ScriptedResponder none;
        // No question is scripted, as nothing is pending after the save and the window should
        // close straight away.
        EXPECT_TRUE(closes(*f));
    }

    // Opened again, the window shows what was stored.
    TFormZL_CF again;
    EXPECT_EQ(again.ComboBox_CaptureDevice->currentText(), u("远程审方专用高拍仪(3)"));
    EXPECT_EQ(again.ComboBox_XH->currentText(), QStringLiteral("DKQ-A16D"));
    EXPECT_EQ(again.RadioGroup_SFLX->checkedId(), 0);
    EXPECT_EQ(again.Edit_JGSJ->text(), QStringLiteral("30"));
    again.RadioGroup_BMClick(7);
    EXPECT_EQ(again.SQL_List.RecordCount(), 3);
    // The reader used outside this window returns the names alone, in XH order.
    EXPECT_EQ(PrescriptionOptions(main(), QStringLiteral("BZ")), (QStringList{u("饭后"), u("睡前"), u("每日三次")}));
}

// The list is written as a unit: when one row fails, the good row before it is undone too, and the
// window keeps its edits for another try.
TEST_P(OptionsFormTest, AFailedListWriteStoresNothingAndKeepsTheChanges)
{
    TFormZL_CF f;
    f.RadioGroup_BMClick(7);
    // 午后 could be stored by itself; 饭后 repeats a seeded name and makes the write fail.
    for (const char *name : {"午后", "饭后"}) { // the second is already on the list
        f.SQL_List.Append();
        f.SQL_List.FieldByName(QStringLiteral("MC")).SetText(u(name));
        f.SQL_List.Post();
    }
    ScriptedResponder responder;
    // Only the start of the message is matched, since the reason that follows it can differ
    // between database engines.
    responder.expectMessage(u("保存失败！原因："), ui::Answer::Ok, ::lumora::testing::MatchMode::Contains)
        .withIcon(ui::Icon::Critical);
    f.tbSaveClick();
    // The initials given to the stored rows went back with the rows added.
    EXPECT_EQ(rows("BZ"), (QStringList{u("1 饭后 "), u("2 睡前 ")}));
    // A failed save has to end its transaction, or later work on the same connection would run
    // inside it.
    EXPECT_FALSE(main().inTransaction());
    // Two seeded rows plus the two added are still in the dataset, though the table holds only the
    // first two.
    EXPECT_EQ(f.SQL_List.RecordCount(), 4);
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), ui::Answer::Yes);
    EXPECT_TRUE(closes(f));
}

TEST_P(OptionsFormTest, BrowseExportAndPrint)
{
    // The browse dialog is expected to start in this folder, which has to exist for the directory
    // comparison to hold.
    ASSERT_TRUE(QDir().mkpath(core::SoundFolder()));
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("alert.wav"));
    // An empty file is enough, as the dialog only needs something to select.
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TFormZL_CF f;
    f.Edit_Sound->setText(QStringLiteral("old.wav"));
    ScriptedResponder responder;
    // Cancelling must leave the earlier file name in the box.
    responder.expectDialog(QStringLiteral("OpenDialog1"), [](QDialog &) { return int(QDialog::Rejected); });
    f.spBrowseClick();
    EXPECT_EQ(f.Edit_Sound->text(), QStringLiteral("old.wav"));
    responder.expectDialog(QStringLiteral("OpenDialog1"), [&sound](QDialog &d) {
        auto &files = static_cast<QFileDialog &>(d);
        EXPECT_EQ(files.windowTitle(), u("选择提示音"));
        // Compared as QFileInfo, not as text, so different spellings of one path count as equal.
        EXPECT_EQ(QFileInfo(files.directory().absolutePath()), QFileInfo(core::SoundFolder()));
        EXPECT_EQ(files.nameFilters(), QStringList{u("声音文件 (*.wav)")});
        EXPECT_EQ(files.defaultSuffix(), QStringLiteral("wav"));
        files.selectFile(sound);
        return int(QDialog::Accepted);
    });
    f.spBrowseClick();
    EXPECT_EQ(QFileInfo(f.Edit_Sound->text()), QFileInfo(sound));

    const QString exported = dir.filePath(QStringLiteral("list.xls"));
    responder.expectDialog(QStringLiteral("SaveDialog1"), [&exported](QDialog &d) {
        static_cast<QFileDialog &>(d).selectFile(exported);
        return int(QDialog::Accepted);
    });
    f.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(exported));
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&previewed](QDialog &) {
        previewed = true;
        // Closing the preview as rejected ends the test without printing; the flag proves that it
        // was opened.
        return int(QDialog::Rejected);
    });
    f.tbPrintClick();
    EXPECT_TRUE(previewed);
}

// Adds the data for editing a header. The prescription belongs to clinic 0301, whose parent is
// store 03, so the tests can tell which department's staff the window offers.
class HeaderEditTest : public OptionsFormTest
{
protected:
    void SetUp() override
    {
        OptionsFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A clinic keeps its staff in the department it belongs to.
        insert(QStringLiteral("BM_BM"), {{"BM", "03"}, {"MC", u("三店")}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_BM"),
               {{"BM", "0301"}, {"MC", u("诊所")}, {"FL", "03"}, {"LX", u("科室")}, {"QY_FLAG", "T"}});
        employee("0301", "孙医生", "03", "处方开据岗");
        employee("0302", "赵调配", "03", "销售岗,处方调配岗");
        employee("0303", "郑药师", "03", "处方审核岗");
        employee("0304", "钱药师", "02", "处方审核岗");
        // Works in the clinic itself and must not appear among the doctors, because the staff is
        // taken from the parent department 03.
        employee("0305", "周医生", "0301", "处方开据岗");
        option("CF", 1, "外院医生");
        // Already passed, with a pharmacist and a review time one day before RQ. It has no TPRY,
        // so that box has nothing stored to keep.
        insert(QStringLiteral("CFD_ZB"),
               {{"ID", "CF1"}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(8, 0))}, {"SFZT", "4"}, {"SH", "T"}, {"BMBM", "0301"}, {"XM", u("李四")}, {"XB", u("男")},
                {"DH", "1"}, {"CFLY", u("门诊")}, {"CFLX", u("西药")}, {"CFYS", u("外院医生")}, {"PZ", u("同意")},
                {"SFYS", u("钱药师")}, {"SFRQ", QDateTime(QDate(2026, 12, 20), QTime(9, 0))}});
        insert(QStringLiteral("CFD_MX"), {{"ID", "CF1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"ZL", 2}});
        // Has two phone numbers but no sex, to show how numbers are joined and what happens to a
        // value the partner lacks.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "K1"}, {"MC", u("张三")}, {"DZ", u("湖滨路2号")}, {"DH", "8801"},
                                           {"SJ", "139"}, {"SFZ", "330102198005010021"}, {"DWLX", 4}, {"LB", "01"},
                                           {"QY_FLAG", "T"}});
    }

    // The code serves as both BM and ID. Posts are one comma-separated text, so one person can
    // hold several, as 赵调配 does.
    void employee(const char *code, const char *name, const char *department, const char *posts)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"ID", code}, {"MC", u(name)}, {"BMBM", department},
                                         {"GW", u(posts)}, {"QY_FLAG", "T"}});
    }

    static QStringList items(QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
};

// Editing the header of a passed prescription must change neither its state, its review time nor
// its lines.
TEST_P(HeaderEditTest, APassedPrescriptionsHeaderIsEditedAndStaysPassedWithItsLines)
{
    std::unique_ptr<TFormXS_CF_Edit> f(TFormXS_CF_Edit::CreateForPrescription(nullptr, QStringLiteral("CF1")));
    EXPECT_EQ(f->Edit_ID->text(), QStringLiteral("CF1"));
    EXPECT_EQ(items(f->DBComboBox_CFYS), (QStringList{u("外院医生"), u("孙医生")}));
    // 钱药师 is offered although he works in department 02; he is the pharmacist stored on this
    // prescription.
    EXPECT_EQ(items(f->DBComboBox_SFYS), (QStringList{u("郑药师"), u("钱药师")}));
    // Boxes of one entry fill their field; the others keep what was stored.
    EXPECT_EQ(f->DBComboBox_TPRY->currentText(), u("赵调配"));
    EXPECT_EQ(f->DBComboBox_CFYS->currentText(), u("外院医生"));
    EXPECT_EQ(f->DBComboBox_SFYS->currentText(), u("钱药师"));

    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceWldw"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceWldw &>(d);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("K1")}));
        picker.btOKClick();
        return d.result();
    });
    f->btChoiceWLDWClick();
    EXPECT_EQ(f->DBEdit_XM->text(), u("张三"));
    // Phone and mobile, 8801 and 139, are joined with a blank into the one field.
    EXPECT_EQ(f->DBEdit_DH->text(), QStringLiteral("8801 139"));
    EXPECT_EQ(f->DBComboBox_XB->currentText(), u("男")); // the partner has none
    typeInto(f->DBEdit_SR, QStringLiteral("1980-05-01"));
    // Leaving the birth date field works out the age: 1980-05-01 to the prescription's date
    // 2026-12-21 is 46 full years.
    EXPECT_EQ(f->DBComboBox_NL->currentText(), QStringLiteral("46"));
    // Empties a required field, so the save is refused and the window still has unsaved changes to
    // ask about.
    typeInto(f->DBComboBox_SFYS, QString());

    responder.expectMessage(u("请先填写[审方药师]！"), ui::Answer::Ok).withIcon(ui::Icon::Warning);
    f->btSaveClick();
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), ui::Answer::No).withCaption(u("提示"));
    EXPECT_FALSE(closes(*f));
    typeInto(f->DBComboBox_SFYS, u("郑药师"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    f->btSaveClick();
    EXPECT_TRUE(closes(*f));

    QSqlQuery q = conn().query(QStringLiteral("select XM,DH,SFZH,NL,SFYS,TPRY,SFZT,SH,PZ,SFRQ from CFD_ZB where ID='CF1'"));
    ASSERT_TRUE(q.next());
    QStringList stored;
    // Covers the nine text columns. SFRQ, at index 9, is compared as a date and time below,
    // because its text form may vary with the engine.
    for (int i = 0; i < 9; ++i)
        stored << q.value(i).toString();
    EXPECT_EQ(stored, (QStringList{u("张三"), "8801 139", "330102198005010021", "46", u("郑药师"), u("赵调配"), "4", "T",
                                   u("同意")}));
    EXPECT_EQ(q.value(9).toDateTime(), QDateTime(QDate(2026, 12, 20), QTime(9, 0)));
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CFD_MX where ID='CF1' and YPBM='Y1'")).toInt(), 1);
}

// Reports each sound as played without playing it, so the queue can run where there is no audio
// device.
class NoSound : public media::SoundPlayer
{
public:
    bool playToEnd(const QString &) override { return true; }
};

// Follows both windows from the queue: saved options must apply without reopening the queue, and
// an edited header must show in its list.
TEST_P(HeaderEditTest, TheQueueOpensBothWindowsAndTakesTheReviewModeAsSoonAsTheOptionsClose)
{
    loginAsAdmin();
    // Gives the queue its openers for the two windows; it has to run before the clicks that use
    // them.
    RegisterPrescriptionOptionWindows();
    // Declared before the queue, which holds a pointer to it, so that it is destroyed after it.
    NoSound sound;
    TFormXS_CF_Manager queue(nullptr, &sound);
    ASSERT_TRUE(queue.tbConfig->isEnabled());
    EXPECT_FALSE(queue.QueueSettings().remote);
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormZL_CF"), [](QDialog &d) {
            auto &options = static_cast<TFormZL_CF &>(d);
            // Button 0 stores SFLX as 0, which the queue reads as remote review once the dialog
            // has closed.
            options.RadioGroup_SFLX->button(0)->click();
            options.tbSaveClick();
            options.accept();
            return d.result();
        });
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        queue.tbConfigClick();
    }
    EXPECT_TRUE(queue.QueueSettings().remote);
    // A record window created afterwards picks up the same stored mode, 0.
    std::unique_ptr<TFormXS_CF_Add> record(TFormXS_CF_Add::CreateForPrescription(nullptr, nullptr, {}, {}, 0));
    EXPECT_EQ(record->ReviewMode(), 0);

    queue.tbQueryClick(QStringLiteral("CF1"));
    ASSERT_EQ(queue.SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("CF1"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormXS_CF_Edit"), [](QDialog &d) {
            auto &edit = static_cast<TFormXS_CF_Edit &>(d);
            typeInto(edit.DBEdit_XM, u("王五"));
            edit.btSaveClick();
            edit.accept();
            return d.result();
        });
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        queue.DBGridEh1DblClick();
    }
    // Back on the row, with what was stored.
    EXPECT_EQ(queue.SQL_List.FieldByName(QStringLiteral("XM")).AsString(), u("王五"));
    EXPECT_EQ(queue.SQL_List.FieldByName(QStringLiteral("SFZT")).AsString(), QStringLiteral("4"));
    // The openers are static and would outlast this test, so both are emptied again.
    TFormXS_CF_Manager::SetHeaderEditOpener({});
    TFormXS_CF_Manager::SetOptionsOpener({});
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(OptionsFormTest);
// Parameterized tests run only for a fixture that is instantiated by name; the line for the base
// class does not cover this one.
LUMORA_INSTANTIATE_ENGINES(HeaderEditTest);
