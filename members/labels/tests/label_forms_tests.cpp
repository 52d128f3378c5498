/*
 * Drives the label, price-tag and receiving-note windows end to end against a database seeded by
 * the fixture. Each test calls the windows' own handlers by hand and queues the answers to message
 * boxes and dialogs beforehand in a ScriptedResponder. It then checks three places: the rows in
 * the window's queue, what the tables hold, and the pages laid out from the shipped templates.
 * Both print tests also turn the layout into a PDF and read its text back.
 */
#include "members/labels/label_forms.h"

#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/report/render.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "testing/account_set.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumora::members {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

// Two drugs serve all tests: 5678 has two pieces in stock and a shelf location in department 01,
// while A001 has neither, so each test sees both the department's value and the fallback.
class LabelFormsTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked again here before the first insert.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before a window is constructed: the label window is expected to come up with this
        // department selected.
        core::Session().OperatorDept = QStringLiteral("01");
        for (const char *code : {"5678", "A001"})
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + QLatin1String(code)},
                                             {"GG", "10片"}, {"JLDW", "盒"}, {"LB", "01"}, {"QY_FLAG", "T"},
                                             {"LSJ", 12.5}, {"HYJ", 11}, {"PFJ", 10}, {"HWBH", "Z-1"}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "5678"}, {"SCPH", "B1"},
                                            {"KCSL", 2}, {"KYSL", 2}});
        // A-01 is for 5678 alone; A001 is left with the Z-1 that both drugs carry in BM_YP.
        insert(QStringLiteral("YP_HWBH"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "5678"}, {"HWBH", "A-01"}});
    }

    // QFileInfo::dir() drops the last part of the path, so PrintFormatDJ is looked for beside the
    // share data folder. arg() replaces both %1, giving for example PrintFormatDJ/药品条码/药品条码.frf.
    static QString shipped(const char *name)
    {
        return QFileInfo(lumora::testing::shareDataFolder())
            .dir()
            .filePath(QStringLiteral("PrintFormatDJ/%1/%1.frf").arg(QString::fromUtf8(name)));
    }

    // Writes the layout to a PDF and lets pdftotext print it to standard output, which is what the
    // argument "-" asks for. On failure a marker text comes back, so the caller's contains check
    // fails and shows the reason. The temporary folder goes with the function's return.
    static QString pdfText(const report::LaidOutReport &laid)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.pdf"));
        report::writePdf(laid, path);
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        // waitForFinished is also false when the program could not be started, so a machine
        // without pdftotext ends here as well.
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return QStringLiteral("<pdftotext failed>");
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // A NULL column comes back as an empty string, which is how a drug without a barcode is
    // recognised below.
    QString stored(const QString &sql)
    {
        return main().scalar(sql).toString();
    }
};

// The label window: a typed code takes the drug with its stock as the count, a typed barcode goes
// to the catalogue at once, the generation asks first and reports a clash, and the print lays out
// one label per copy with the shipped template, an EAN-13 as such and the store's own code as
// Code 128.
TEST_P(LabelFormsTest, TheLabelWindowQueuesGeneratesAndPrintsTheShippedLabels)
{
    insert(QStringLiteral("BM_YP"), {{"BM", "OTHER"}, {"MC", "其它"}, {"QY_FLAG", "T"}});
    // The internal barcode of A001 is A001 itself, as it is not all digits. Giving that code to
    // OTHER makes the later generation clash.
    insert(QStringLiteral("YP_YPDM"), {{"YPTM", "A001"}, {"YPBM", "OTHER"}});
    ScriptedResponder responder;
    auto form = std::make_unique<TFormPrintTM>();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("药品条码打印"));
    EXPECT_TRUE(form->CheckBox_Limit->isChecked());
    EXPECT_EQ(form->DBLookupComboboxEh_BM->currentData().toString(), QStringLiteral("01"));

    db::Dataset &rows = form->SQL_MX();
    rows.Append();
    // The expectation has to be queued before the SetText that raises the message.
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    rows.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("nothing"));
    // The failed lookup leaves the row open for typing, so the second code goes into the same row.
    rows.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("5678"));
    rows.Post();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SL")).AsInteger(), 2);
    rows.Append();
    // A001 is also a barcode of OTHER, yet the row takes the drug whose code it is; the clash
    // reported below names [A001] as the queued drug.
    rows.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("A001"));
    rows.FieldByName(QStringLiteral("YPTM")).SetText(QStringLiteral("6901234567892"));
    rows.Post();
    EXPECT_EQ(stored(QStringLiteral("select TM from BM_YP where BM='A001'")), QStringLiteral("6901234567892"))
        << "written before any save";
    // The typed barcode is already in BM_YP while the queue itself has not been stored.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from YP_TMDY")), QStringLiteral("0"));

    // Answering No must leave the catalogue untouched, so 5678 still has no barcode after the
    // first click.
    responder.expectMessage(QStringLiteral("您确信要依据该规则生成条码吗?"), ui::Answer::No, MatchMode::Contains);
    form->tbGenerateClick();
    EXPECT_EQ(stored(QStringLiteral("select TM from BM_YP where BM='5678'")), QString());
    responder.expectMessage(QStringLiteral("条码生成规则："), ui::Answer::Yes, MatchMode::Contains);
    // Comes after the question, in the order the window shows them. The clash concerns A001 only;
    // 5678 is still written.
    responder.expectMessage(QStringLiteral("[A001] A001 (已被药品[OTHER]使用)"), ui::Answer::Ok, MatchMode::Contains);
    form->tbGenerateClick();
    EXPECT_EQ(stored(QStringLiteral("select TM from BM_YP where BM='5678'")), QStringLiteral("2056780000004"));
    EXPECT_EQ(stored(QStringLiteral("select TM from BM_YP where BM='A001'")), QStringLiteral("6901234567892"));
    // The generation stores the queue too: both rows now stand under the operator's ID.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from YP_TMDY where ID='0000'")), QStringLiteral("2"));

    // The store's own code under the EAN-13 object prints as bars all the same.
    rows.Last();
    rows.Edit();
    rows.FieldByName(QStringLiteral("YPTM")).SetAsString(QStringLiteral("A001"));
    // With the two labels of 5678 this makes three pages, the index 2 below being the label of
    // A001.
    rows.FieldByName(QStringLiteral("SL")).SetAsInteger(1);
    rows.Post();
    ASSERT_TRUE(QFileInfo::exists(shipped("药品条码")));
    const report::LaidOutReport laid = form->LayOutPrint(report::ReportTemplate::fromFile(shipped("药品条码")));
    ASSERT_EQ(laid.pages.size(), 3u) << "two labels of 5678, one of A001";
    const report::PlacedItem *ean = laid.pages[0].find(QStringLiteral("YPTM"));
    ASSERT_NE(ean, nullptr);
    // An EAN-13 has 30 dark bars: two for each of the twelve digits drawn as bars, and two in each
    // of the three guard patterns.
    EXPECT_EQ(ean->modules.size(), 30u);
    EXPECT_EQ(ean->text, QStringLiteral("2056780000004"));
    const report::PlacedItem *own = laid.pages[2].find(QStringLiteral("YPTM"));
    // A001 is no valid EAN-13, so an error here would mean the layout had tried to draw it as one.
    EXPECT_TRUE(own->error.isEmpty()) << own->error.toStdString();
    EXPECT_FALSE(own->modules.empty());
    const QString text = pdfText(laid);
    EXPECT_TRUE(text.contains(QStringLiteral("药品5678"))) << text.toStdString();
    // The stored 12.5 has to be printed with two decimals.
    EXPECT_TRUE(text.contains(QStringLiteral("零售价：12.50"))) << text.toStdString();

    // The tick box is kept for the next time.
    form->CheckBox_Limit->setChecked(false);
    form->close();
    form.reset();
    // A second window shows that the setting and the queue are read back and not merely held by
    // the first one.
    form = std::make_unique<TFormPrintTM>();
    EXPECT_FALSE(form->CheckBox_Limit->isChecked());
    EXPECT_EQ(form->SQL_MX().RecordCount(), 2) << "the queue saved by the generation";
}

// The price-tag window: a scan into the empty queue fills the first row, the same scan again adds
// one; the shipped tag prints the department's shelf location, else the drug's own.
TEST_P(LabelFormsTest, ThePriceTagWindowScansAndPrintsTheShelfLocation)
{
    ScriptedResponder responder;
    TFormPrintJQ form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("药品价签打印"));
    EXPECT_TRUE(form.CheckBox_KC->isChecked());
    // Leaves one posted row without a drug. The first scan has to fill it, otherwise the three
    // scans would end in four rows.
    form.SQL_MX().Append();
    form.SQL_MX().Post();
    for (const char *scan : {"5678", "5678", "A001"}) {
        form.Edit_Codebar->setText(QString::fromLatin1(scan));
        form.Edit_CodebarKeyPress();
        // The box is emptied after each hit, ready for the next scan.
        EXPECT_TRUE(form.Edit_Codebar->text().isEmpty());
    }
    EXPECT_EQ(form.SQL_MX().RecordCount(), 3);
    EXPECT_EQ(form.Label_YPMC->text(), QStringLiteral("药品A001"));
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    form.Edit_Codebar->setText(QStringLiteral("6999999999999"));
    form.Edit_CodebarKeyPress();

    const report::LaidOutReport laid = form.LayOutPrint(report::ReportTemplate::fromFile(shipped("药品价签")));
    ASSERT_EQ(laid.pages.size(), 3u);
    // Page 0 is the tag of 5678, which has a location in department 01; page 2 is A001, which
    // falls back to the catalogue.
    EXPECT_EQ(laid.pages[0].find(QStringLiteral("HWBH"))->text, QStringLiteral("货位：A-01"));
    EXPECT_EQ(laid.pages[2].find(QStringLiteral("HWBH"))->text, QStringLiteral("货位：Z-1"));
    EXPECT_EQ(laid.pages[0].find(QStringLiteral("LSJ"))->text, QStringLiteral("¥12.50"));
    EXPECT_EQ(laid.pages[2].find(QStringLiteral("YPBM"))->text, QStringLiteral("编码：A001"));
    EXPECT_TRUE(pdfText(laid).contains(QStringLiteral("¥12.50")));

    // The question comes first and the success message second; the queue is emptied only after
    // Yes.
    responder.expectMessage(QStringLiteral("您确信要删除全部药品吗?"), ui::Answer::Yes)
        .withButtons(ui::Buttons::YesNo);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_TRUE(form.SQL_MX().IsEmpty());
}

// The receiving-note picker: ticks survive leaving the number unchanged, a new number loads its
// lines, OK stores every tick in one transaction and the window appends the ticked lines; a
// refused write keeps the picker open and stores nothing.
TEST_P(LabelFormsTest, TheReceivingNotePickerStoresItsTicksForTheWindow)
{
    for (int i = 0; i < 3; ++i)
        insert(QStringLiteral("RKD_MX"), {{"ID", "RK001"}, {"XH", 700 + i}, {"NB", i + 1},
                                          {"YPBM", i == 1 ? "A001" : "5678"}, {"SL", 4 + i}});
    ScriptedResponder responder;
    TFormPrintTM form;
    // The lambda runs when the window opens the dialog of this name, and its return value stands
    // for the dialog's result. The cast relies on that name belonging to TFormCX_RKD.
    responder.expectDialog(QStringLiteral("FormCX_RKD"), [](QDialog &dialog) {
        auto &picker = static_cast<TFormCX_RKD &>(dialog);
        picker.Edit_ID->setText(QStringLiteral("RK001"));
        // Setting the text from code is followed by the change and exit handlers in the order a
        // user would cause them; the lines are there after the exit.
        picker.Edit_IDChange();
        picker.Edit_IDExit();
        EXPECT_EQ(picker.SQL_MX.RecordCount(), 3);
        picker.btAllClick();
        picker.SQL_MX.SetRecNo(3);
        picker.SQL_MX.FieldByName(QStringLiteral("FLAG")).SetAsString(QStringLiteral("F"));
        picker.SQL_MX.Post();
        picker.Edit_IDExit(); // left without a change: the ticks stay
        EXPECT_EQ(picker.SQL_MX.FieldByName(QStringLiteral("FLAG")).AsString(), QStringLiteral("F"));
        picker.btOKClick();
        return picker.result();
    });
    form.btReceivingNoteClick();
    EXPECT_EQ(form.SQL_MX().RecordCount(), 2);
    EXPECT_EQ(form.SQL_MX().FieldByName(QStringLiteral("SL")).AsInteger(), 5);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from RKD_MX where FLAG='T'")), QStringLiteral("2"));

    // From here on the database refuses to set FLAG to F, which is just what clearing the ticks
    // has to write.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("RKD_MX"), QStringLiteral("FLAG"), QStringLiteral("F"));
    responder.expectDialog(QStringLiteral("FormCX_RKD"), [&](QDialog &dialog) {
        auto &picker = static_cast<TFormCX_RKD &>(dialog);
        picker.LoadNote(QStringLiteral("RK001"));
        picker.Edit_ID->setText(QStringLiteral("RK001"));
        picker.btNoneClick();
        responder.expectMessage(QStringLiteral("保存失败！"), ui::Answer::Ok, MatchMode::Contains);
        picker.btOKClick();
        // An empty number after the failed save keeps the window from taking the note as chosen.
        EXPECT_TRUE(picker.ChosenNumber().isEmpty());
        return int(QDialog::Rejected);
    });
    form.btReceivingNoteClick();
    // Still the two ticks of the first round, and the window has gained no rows from the second.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from RKD_MX where FLAG='T'")), QStringLiteral("2"));
    EXPECT_EQ(form.SQL_MX().RecordCount(), 2);
}

// TEST_P bodies run only once they are instantiated; this runs them for the database engines the
// macro supplies.
LUMORA_INSTANTIATE_ENGINES(LabelFormsTest);

} // namespace
} // namespace lumora::members
