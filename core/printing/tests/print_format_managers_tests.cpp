/*
 * Exercises the print-format screens from the button or setup call down to what ends up in the
 * database and in PrintFormat.ini. The fixture empties the format tables and logs in as
 * administrator; tests then add rows and files, queue the expected prompts on a ScriptedResponder
 * and trigger the action. Administrators change the shared table rows, while an operator's choices
 * go to the ini file. Rows have to be inserted before a form is created, because the form works on
 * the rows it loaded.
 */
#include "core/printing/print_format_managers.h"
#include "core/printing/template_design.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace lumora::coretest {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;

class PrintFormatManagers : public CoreTest
{
protected:
    // Leaves the tests with empty format tables and an ini object in the test's program folder.
    // Tests about operators log in again as someone else.
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may have skipped or failed, and that does not stop this function by
        // itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(path(QStringLiteral("PrintFormat.ini")));
        for (const char *table : {"GG_PZ", "GG_BB", "GSP_BB"})
            main().execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        loginAsAdmin();
    }

    QString path(const QString &relative) const { return programFolder() + QLatin1Char('/') + relative; }

    // Creates the parent folders first, since opening a file for writing does not. The file is
    // closed when the function returns, so its bytes are on disk before the form looks for them.
    void writeFile(const QString &relative, const QByteArray &bytes)
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Inserts a document format with no preview and zero rows and copies. The isPrint default
    // makes it appear in the form; "F" keeps it out.
    void docRow(int id, const QString &shortName, const QString &fullName, const QString &fileName,
                const QString &isPrint = QStringLiteral("T"))
    {
        insert(QStringLiteral("GG_PZ"), {{"ID", id}, {"ShortName", shortName}, {"FullName", fullName},
                                         {"Attribute", ""}, {"FileName", fileName}, {"Preview", "F"},
                                         {"AllRows", 0}, {"AllCopies", 0}, {"IsPrint", isPrint}});
    }

    // Reads the database directly, so it shows what was saved and not what a form still holds. The
    // column name is put into the statement because a parameter can only stand for a value.
    QVariant stored(const QString &column, const QString &shortName)
    {
        return main().scalar(QStringLiteral("select %1 from GG_PZ where ShortName=?").arg(column), {shortName});
    }
};

TEST_P(PrintFormatManagers, ListsPrintableRowsAndRefusesInsertAndDelete)
{
    // The rows are inserted with ID 2 before ID 1, so finding XSD first below shows that the list
    // does not follow insertion order.
    docRow(2, QStringLiteral("RKD"), QStringLiteral("采购入库单"), {});
    docRow(1, QStringLiteral("XSD"), QStringLiteral("销售出库单"), {});
    docRow(3, QStringLiteral("JZPZ"), QStringLiteral("记账凭证"), {}, QStringLiteral("F"));
    main().execute(QStringLiteral("update GG_PZ set Attribute=? where ShortName=?"), {QStringLiteral("(批发)"), QStringLiteral("XSD")});

    TFormPrintFormat_DJ form;
    db::Dataset &rows = form.rows();
    ASSERT_EQ(rows.RecordCount(), 2);
    rows.First();
    // The display name joins FullName and Attribute: 销售出库单 and (批发) give 销售出库单(批发).
    EXPECT_EQ(rows.FieldByName(QStringLiteral("DJMC")).AsString(), QStringLiteral("销售出库单(批发)"));
    EXPECT_FALSE(rows.Append());
    EXPECT_FALSE(rows.Insert());
    EXPECT_FALSE(rows.Delete());
    EXPECT_EQ(rows.RecordCount(), 2);
    // The refused calls must leave no trace, neither an extra row nor a pending change.
    EXPECT_FALSE(rows.UpdatesPending());
}

// "设计[&D]" by extension: documents' .frf/.rmf the designer, anything else the receipt editor;
// reports the designer whatever the name; an empty name nothing, a missing file the message.
TEST_P(PrintFormatManagers, DesignOpensTheEditorOfTheFileAndNamesAMissingFile)
{
    // A small template that loads without error: one band over SQL_MX with one field reference.
    const QByteArray tpl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LumoraReport version=\"1\" title=\"t\">"
                           "<Page size=\"A4\"/><Band kind=\"MasterData\" height=\"6\" dataset=\"SQL_MX\">"
                           "<Text x=\"0\" y=\"0\" width=\"20\" height=\"6\">[SQL_MX.\"YPBM\"]</Text></Band></LumoraReport>";
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/采购入库单/a.frf"), tpl);
    // The upper-case extension covers the comparison without letter case.
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/采购入库单/a.RMF"), tpl);
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/采购入库单/a.qtf"), "[Setup]\nPort=LPT1\n");
    // The extension selects the designer, and only then does loading fail, so the expected result
    // is the engine's message and no dialog.
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/采购入库单/bad.frf"), "not a template");
    docRow(1, QStringLiteral("RKD"), QStringLiteral("采购入库单"), {});

    struct Case
    {
        const char *file;
        const char *dialog; // empty: a message instead
        const char *message;
    };
    const Case cases[] = {
        {"a.frf", "TemplateDesigner", ""},
        {"a.RMF", "TemplateDesigner", ""},
        {"a.qtf", "TFormSetupXPFormat", ""},
        {"missing.frf", "", "采购入库单格式文件(%1)不存在！"},
        {"bad.frf", "", "不是本系统的报表模板"},
    };
    TFormPrintFormat_DJ form;
    for (const Case &c : cases) {
        ScriptedResponder responder;
        // One form serves each case: its single row gets the next file name, which is posted
        // before the button is pressed.
        form.rows().First();
        form.rows().FieldByName(QStringLiteral("FileName")).SetAsString(QString::fromUtf8(c.file));
        form.rows().Post();
        // Taken after the post, so it is the full path of the new name, as the missing-file
        // message prints it.
        const QString file = form.RowFile();
        bool opened = false;
        if (*c.dialog) {
            // The flag records that this dialog was really shown; Rejected closes it again at
            // once.
            responder.expectDialog(QString::fromUtf8(c.dialog), [&](QDialog &) {
                opened = true;
                return int(QDialog::Rejected);
            });
        } else {
            const QString message = QString::fromUtf8(c.message);
            // Only the missing-file text has a placeholder for the path; calling arg() on text
            // without one would just log a warning.
            responder.expectMessage(message.contains(QLatin1String("%1")) ? message.arg(file) : message, ui::Answer::Ok,
                                    MatchMode::Contains);
        }
        form.designButton()->click();
        // An editor has to open exactly in the cases that name one.
        EXPECT_EQ(opened, *c.dialog != 0) << c.file;
    }
    {
        // No file name: nothing opens and nothing is said.
        ScriptedResponder responder;
        form.rows().FieldByName(QStringLiteral("FileName")).SetAsString(QString());
        form.rows().Post();
        form.designButton()->click();
        // Without this check a stray prompt could pass, since no expectation was queued.
        EXPECT_TRUE(responder.prompts().empty());
    }
    // These files do not exist: the choice rests on family and extension alone. The .qtf file that
    // goes to the receipt editor as a document goes to the designer as a report.
    EXPECT_EQ(TemplateEditorFor(PrintFamily::BB, QStringLiteral("x.qtf")), TemplateEditor::Designer);
    EXPECT_EQ(TemplateEditorFor(PrintFamily::DJ, QStringLiteral("x.txt")), TemplateEditor::Receipt);
}

// The default context offers what the template names, each once, and the shared variables.
TEST_P(PrintFormatManagers, TheTemplateOwnContextListsItsReferences)
{
    report::ReportTemplate tpl;
    report::Band band;
    band.kind = report::BandKind::MasterData;
    band.dataset = QStringLiteral("DATA");
    report::ReportObject text;
    // Covers a plain reference, the same dataset in lower case, a repeat inside SUM, a new dataset
    // inside COUNT, and two names without a dot, which are not fields.
    text.text = QStringLiteral("[DATA.\"A\"] [data.B] [SUM(DATA.\"A\")] [COUNT(OTHER.\"C\")] [PAGE#] [TITLE]");
    band.objects.push_back(text);
    report::ReportObject image;
    image.kind = report::ObjectKind::Image;
    image.imageField = QStringLiteral("PIC.\"ZP\"");
    band.objects.push_back(image);
    tpl.bands.push_back(band);
    const report::designer::DesignContext context = TemplateOwnContext(tpl);
    // DATA comes from the band itself, OTHER from the text and PIC from the image field, in that
    // order.
    ASSERT_EQ(context.datasets.size(), 3u);
    EXPECT_EQ(context.datasets[0].name, QStringLiteral("DATA"));
    // The SUM adds nothing, because A is already known, and data.B joins DATA instead of starting
    // a dataset of its own.
    ASSERT_EQ(context.datasets[0].fields.size(), 2u);
    EXPECT_EQ(context.datasets[0].fields[0].name, QStringLiteral("A"));
    EXPECT_EQ(context.datasets[0].fields[1].name, QStringLiteral("B"));
    EXPECT_EQ(context.datasets[1].name, QStringLiteral("OTHER"));
    EXPECT_EQ(context.datasets[2].name, QStringLiteral("PIC"));
    EXPECT_TRUE(context.variables.contains(QStringLiteral("DXJE")));
    EXPECT_FALSE(context.preview);
}

TEST_P(PrintFormatManagers, SaveStoresFilesOfRowsWhoseFileExistsInOneTransaction)
{
    // Three situations in one save: a plain file name found in the format's own folder, a full
    // path elsewhere, and a name with no file behind it.
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/销售出库单/xsd.frf"), "XSD-BYTES");
    writeFile(QStringLiteral("elsewhere/rkd.rmf"), "RKD-BYTES");
    docRow(1, QStringLiteral("XSD"), QStringLiteral("销售出库单"), QStringLiteral("xsd.frf"));
    docRow(2, QStringLiteral("RKD"), QStringLiteral("采购入库单"), {});
    docRow(3, QStringLiteral("THD"), QStringLiteral("采购退货单"), QStringLiteral("missing.frf"));

    TFormPrintFormat_DJ form;
    db::Dataset &rows = form.rows();
    // A full path chosen for the row in focus, which is not the first.
    rows.Locate(QStringLiteral("ShortName"), {QStringLiteral("RKD")});
    // Left unposted on purpose, so Save has to take in the edit still open on the row.
    rows.FieldByName(QStringLiteral("FileName")).SetAsString(path(QStringLiteral("elsewhere/rkd.rmf")));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        ASSERT_TRUE(form.Save());
    }
    EXPECT_EQ(stored(QStringLiteral("FileData"), QStringLiteral("XSD")).toByteArray(), QByteArray("XSD-BYTES"));
    EXPECT_EQ(stored(QStringLiteral("FileData"), QStringLiteral("RKD")).toByteArray(), QByteArray("RKD-BYTES"));
    EXPECT_FALSE(stored(QStringLiteral("AddDate"), QStringLiteral("XSD")).isNull());
    // A missing file does not fail the save; its row just gets neither data nor date.
    EXPECT_TRUE(stored(QStringLiteral("AddDate"), QStringLiteral("THD")).isNull());
    EXPECT_TRUE(stored(QStringLiteral("FileData"), QStringLiteral("THD")).isNull());
    // The cursor was on RKD, the second row, and ends on the first after saving.
    EXPECT_EQ(rows.RecNo(), 1);
    EXPECT_FALSE(rows.UpdatesPending());
}

TEST_P(PrintFormatManagers, SaveFailureRollsBackEveryRow)
{
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/销售出库单/xsd.frf"), "XSD-BYTES");
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/采购入库单/rkd.frf"), "RKD-BYTES");
    // Both files exist, so both rows are due to be updated and the failure can only come from the
    // deleted row.
    docRow(1, QStringLiteral("XSD"), QStringLiteral("销售出库单"), QStringLiteral("xsd.frf"));
    docRow(2, QStringLiteral("RKD"), QStringLiteral("采购入库单"), QStringLiteral("rkd.frf"));

    TFormPrintFormat_DJ form;
    // Another computer removes the second row: its update finds nothing and the batch fails.
    conn().execute(QStringLiteral("delete from GG_PZ where ShortName=?"), {QStringLiteral("RKD")});
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存失败！"), ui::Answer::Ok, MatchMode::Contains)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        EXPECT_FALSE(form.Save());
    }
    // XSD still exists and could have been stored by itself; its empty columns show that the whole
    // batch was undone.
    EXPECT_TRUE(stored(QStringLiteral("AddDate"), QStringLiteral("XSD")).isNull());
    EXPECT_TRUE(stored(QStringLiteral("FileData"), QStringLiteral("XSD")).isNull());
    // The changes stay pending in the form after the failure, so they are not lost to the user.
    EXPECT_TRUE(form.rows().UpdatesPending());
}

TEST_P(PrintFormatManagers, ClosingWithUnsavedEditsAsks)
{
    docRow(1, QStringLiteral("XSD"), QStringLiteral("销售出库单"), {});
    // Allocated on the heap because a successful close deletes the form; the QPointer turns null
    // when that happens.
    QPointer<TFormPrintFormat_DJ> form = new TFormPrintFormat_DJ;
    form->show();
    // Not posted, so the question has to appear for an edit that is still open as well.
    form->rows().FieldByName(QStringLiteral("FileName")).SetAsString(QStringLiteral("x.frf"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::No)
        .withButtons(ui::Buttons::YesNo);
    EXPECT_FALSE(form->close());
    // After No the form must survive, and the second half of the test needs it.
    ASSERT_TRUE(form);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    EXPECT_TRUE(form->close());
    // Deferred deletion waits for an event loop, which the test does not run, so the pending
    // deletes are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
    // Answering Yes leaves without saving, so the stored name is still empty.
    EXPECT_TRUE(stored(QStringLiteral("FileName"), QStringLiteral("XSD")).toString().isEmpty());
}

TEST_P(PrintFormatManagers, OperatorBoundToGlobalFormatsIsRefused)
{
    // The value "2" binds the operator to the global formats for reports; the next test uses "1"
    // for an operator who may set his own.
    insert(QStringLiteral("BM_YG"), {{"BM", "1001"}, {"ID", "01"}, {"MC", "张三"}, {"PrintFormatBB", "2"}});
    loginAs(QStringLiteral("1001"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zhangsan"));
    ScriptedResponder responder;
    responder
        .expectMessage(QStringLiteral("您在[基础资料->员工资料->业务报表打印格式]中设置的是使用[全局打印格式]。\n\n"
                                      "您无权进行[打印格式设置(即自定义格式)]操作！"),
                       ui::Answer::Ok)
        .withCaption(QStringLiteral("提示"));
    // GG_BB is empty here, so the refusal does not depend on the row existing. No dialog is
    // queued, as only the message should appear.
    OpenPrintFormatSetup(QStringLiteral("BB"), QStringLiteral("KC108"));
}

TEST_P(PrintFormatManagers, OperatorDialogWritesOnlyPrintFormatIni)
{
    insert(QStringLiteral("BM_YG"), {{"BM", "1001"}, {"ID", "01"}, {"MC", "张三"}, {"PrintFormatDJ", "1"},
                                     {"PrintFormatBB", "1"}});
    loginAs(QStringLiteral("1001"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zhangsan"));
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/销售出库单/mine.frf"), "MINE");
    docRow(1, QStringLiteral("XSD"), QStringLiteral("销售出库单"), QStringLiteral("row.frf"));
    insert(QStringLiteral("GG_BB"), {{"ID", 1}, {"ShortName", "KC108"}, {"FullName", "效期报表"}, {"FileName", "kc.frf"}});

    ScriptedResponder responder;
    // Two expectations carry the same dialog name and are used in order: this one for the document
    // call, the next for the report call.
    responder.expectDialog(QStringLiteral("FormPrintFormat_ALL"), [](QDialog &d) {
        auto &dialog = static_cast<TFormPrintFormat_ALL &>(d);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("<<销售出库单>>打印格式设置 ( 自定义打印格式 )"));
        EXPECT_TRUE(dialog.RowsShown());
        EXPECT_TRUE(dialog.CopiesShown());
        // The ini file has no entry yet, so the dialog starts from the name in the shared row.
        EXPECT_EQ(dialog.fileNameEdit()->text(), QStringLiteral("row.frf"));
        EXPECT_EQ(dialog.copiesEdit()->text(), QStringLiteral("0"));
        dialog.fileNameEdit()->setText(QStringLiteral("mine.frf"));
        dialog.previewBox()->setChecked(true);
        dialog.rowsEdit()->setText(QStringLiteral("12"));
        dialog.copiesEdit()->setText(QStringLiteral("2"));
        // The dialog is closed as rejected, and the checks below still find the values stored: the
        // settings do not depend on an accepting button.
        return int(QDialog::Rejected);
    });
    responder.expectDialog(QStringLiteral("FormPrintFormat_ALL"), [](QDialog &d) {
        auto &dialog = static_cast<TFormPrintFormat_ALL &>(d);
        // Row and copy counts are offered for documents but not for reports.
        EXPECT_FALSE(dialog.RowsShown());
        EXPECT_FALSE(dialog.CopiesShown());
        dialog.fileNameEdit()->setText(QStringLiteral("kc2.frf"));
        return int(QDialog::Rejected);
    });
    OpenPrintFormatSetup(QStringLiteral("DJ"), QStringLiteral("XSD"));
    OpenPrintFormatSetup(QStringLiteral("BB"), QStringLiteral("KC108"));

    ini::IniFile &ini = *FormDM->PrintFormatIni;
    EXPECT_EQ(ini.ReadString(QStringLiteral("XSD"), QStringLiteral("FileName")), QStringLiteral("mine.frf"));
    // The ini file keeps the flag as "1", while the table uses "T" and "F".
    EXPECT_EQ(ini.ReadString(QStringLiteral("XSD"), QStringLiteral("Preview")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("XSD"), QStringLiteral("AllRows")), QStringLiteral("12"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("XSD"), QStringLiteral("AllCopies")), QStringLiteral("2"));
    // The report section holds just these two keys, so the hidden row and copy fields are not
    // written either.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("KC108")), (QStringList{QStringLiteral("FileName"), QStringLiteral("Preview")}));
    // The shared rows must be unchanged, as other users print with them.
    EXPECT_EQ(stored(QStringLiteral("FileName"), QStringLiteral("XSD")).toString(), QStringLiteral("row.frf"));
    EXPECT_TRUE(stored(QStringLiteral("AddDate"), QStringLiteral("XSD")).isNull());
    EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_BB")).toString(), QStringLiteral("kc.frf"));

    // The resolution then follows the operator's choice.
    QString chosen;
    bool preview = false;
    ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));
    // The bare name chosen in the dialog is resolved to the folder named after the document's full
    // name.
    EXPECT_EQ(chosen, path(QStringLiteral("PrintFormatDJ/自定义打印格式/销售出库单/mine.frf")));
    EXPECT_TRUE(preview);
    EXPECT_EQ(DocPrintRows(), 12);
}

TEST_P(PrintFormatManagers, AdministratorDialogStoresTheGlobalRow)
{
    writeFile(QStringLiteral("PrintFormatDJ/自定义打印格式/销售出库单/g.frf"), "GLOBAL");
    docRow(1, QStringLiteral("XSD"), QStringLiteral("销售出库单"), {});
    // The table row holds zero for both counts, so the 10 and 3 the dialog shows can only come
    // from these ini entries.
    FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("AllRows"), QStringLiteral("10"));
    FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("AllCopies"), QStringLiteral("3"));

    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormPrintFormat_ALL"), [](QDialog &d) {
        auto &dialog = static_cast<TFormPrintFormat_ALL &>(d);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("<<销售出库单>>打印格式设置 ( 全局打印格式 )"));
        EXPECT_EQ(dialog.rowsEdit()->text(), QStringLiteral("10"));
        EXPECT_EQ(dialog.copiesEdit()->text(), QStringLiteral("3"));
        dialog.fileNameEdit()->setText(QStringLiteral("g.frf"));
        dialog.previewBox()->setChecked(true);
        // Rows and copies are left as shown, which lets the checks below prove that displayed
        // values are stored without being edited.
        return int(QDialog::Rejected);
    });
    OpenPrintFormatSetup(QStringLiteral("DJ"), QStringLiteral("XSD"));

    EXPECT_EQ(stored(QStringLiteral("FileName"), QStringLiteral("XSD")).toString(), QStringLiteral("g.frf"));
    EXPECT_EQ(stored(QStringLiteral("Preview"), QStringLiteral("XSD")).toString(), QStringLiteral("T"));
    // The ini values have moved into the shared row, replacing the zeros it was inserted with.
    EXPECT_EQ(stored(QStringLiteral("AllRows"), QStringLiteral("XSD")).toInt(), 10);
    EXPECT_EQ(stored(QStringLiteral("AllCopies"), QStringLiteral("XSD")).toInt(), 3);
    // Storing the global row also loads the chosen file's bytes into the table, together with the
    // date.
    EXPECT_EQ(stored(QStringLiteral("FileData"), QStringLiteral("XSD")).toByteArray(), QByteArray("GLOBAL"));
    EXPECT_FALSE(stored(QStringLiteral("AddDate"), QStringLiteral("XSD")).isNull());
}

} // namespace

// Runs the tests above for the configured database engines; without it they would not be executed.
LUMORA_INSTANTIATE_ENGINES(PrintFormatManagers);

} // namespace lumora::coretest
