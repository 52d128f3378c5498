/*
 * Checks the Excel export by driving it through a scripted save dialog and reading the written
 * workbook back. ExportTest works on an in-memory dataset and covers layout, cell types,
 * cancelling and failures; ExportDbTest repeats the path over real queries on the configured
 * database engines. A test queues its dialog answer first, then calls the export, then compares
 * cells as type and value together. Merged title cells are read straight from the sheet's XML.
 */
#include "core/printing/export.h"

#include "core/forms/hotkeys.h"
#include "core/session/session.h"
#include "testing/core_fixture.h"

#include "platform/db/dataset.h"
#include "platform/files/spreadsheet.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <quazip.h>
#include <quazipfile.h>

namespace lumora::core {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

// Answers the save dialog with `path` after checking what it offers.
void answerSaveDialog(ScriptedResponder &responder, const QString &path, const QString &expectedName = {})
{
    // The handler runs later, when the export opens its dialog, so it captures the strings by
    // value. It returns Accepted after choosing the path, as a user pressing Save would.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path, expectedName](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(fd.windowTitle(), QStringLiteral("另存为"));
        EXPECT_EQ(fd.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(fd.defaultSuffix(), QStringLiteral("xlsx"));
        EXPECT_EQ(fd.nameFilters(), QStringList{QStringLiteral("Excel files (*.xlsx)")});
        // Tests that do not care about the suggested name leave expectedName empty.
        if (!expectedName.isEmpty()) {
            EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).fileName(), expectedName);
        }
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
}

// The merged ranges of the workbook's first sheet, as "A1:C1".
QStringList mergedRanges(const QString &path)
{
    // An xlsx file is a zip archive, and the merges are listed in the sheet's XML part. A failure
    // yields a marker text instead of an empty list, which would look like a sheet without merges.
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(QStringLiteral("xl/worksheets/sheet1.xml")))
        return {QStringLiteral("<unreadable>")};
    // Reads whichever entry setCurrentFile selected above, so that call has to come first.
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    const QString xml = QString::fromUtf8(file.readAll());
    QStringList ranges;
    static const QRegularExpression merge(QStringLiteral("<mergeCell ref=\"([A-Z0-9:]+)\""));
    for (auto it = merge.globalMatch(xml); it.hasNext();)
        ranges << it.next().captured(1);
    return ranges;
}

QList<QVariantList> readBack(const QString &path)
{
    QString error;
    // A read error is recorded without stopping the test, because ASSERT macros cannot be used in
    // a function that returns a value. Callers therefore assert the row count before indexing.
    const QList<QVariantList> rows = files::readSheet(path, QString(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return rows;
}

// Cells as "type:value", so a number read back as text (or a date as a date-time) differs.
QStringList typed(const QVariantList &cells)
{
    QStringList out;
    // An invalid variant, meaning an empty cell, becomes an empty string. The number 12 read as a
    // 64-bit integer becomes "qlonglong:12", which is not equal to "int:12".
    for (const QVariant &v : cells)
        out << (v.isValid() ? QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString()) : QString());
    return out;
}

// Builds the expected side with the same formatting, so integers have to be passed as qlonglong to
// match what the reader returns.
QStringList row(std::initializer_list<QVariant> values) { return typed(QVariantList(values)); }

// Gives each test an empty seven-field dataset and a temporary folder. Six of the fields are
// visible, which is why full exports below are six columns wide.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_ds.AddField(QStringLiteral("YPBM"), db::FieldType::String, 10).SetDisplayLabel(QStringLiteral("编码"));
        m_ds.AddField(QStringLiteral("YPMC"), db::FieldType::String, 40).SetDisplayLabel(QStringLiteral("品名"));
        // Hidden, yet still at index 2: add() needs a value for it, and the export has to leave it
        // out.
        m_ds.AddField(QStringLiteral("NBBM"), db::FieldType::String, 10).SetVisible(false);
        m_ds.AddField(QStringLiteral("SL"), db::FieldType::Integer).SetDisplayLabel(QStringLiteral("数量"));
        m_ds.AddField(QStringLiteral("DJ"), db::FieldType::Float, 16, 4).SetDisplayLabel(QStringLiteral("单价"));
        m_ds.AddField(QStringLiteral("RQ"), db::FieldType::DateTime).SetDisplayLabel(QStringLiteral("日期"));
        db::Field &sj = m_ds.AddField(QStringLiteral("SJ"), db::FieldType::DateTime);
        sj.SetDisplayLabel(QStringLiteral("时间"));
        // The tag separates the two date-time fields: SJ keeps its time in the workbook, while the
        // untagged RQ is reduced to the day.
        sj.SetTag(1);
        m_ds.CreateDataSet();
    }

    // Values go in by position, in the order of the AddField calls and including the hidden field.
    // A shorter list leaves the remaining fields unset.
    void add(const QVariantList &values)
    {
        m_ds.Append();
        for (int i = 0; i < values.size(); ++i)
            m_ds.Fields(i).SetValue(values[i]);
        m_ds.Post();
    }

    // The rows hold the awkward values: codes with leading zeros, a negative quantity, a missing
    // name and date, and a time at the last second of a day.
    void addSampleRows()
    {
        add({QStringLiteral("0001"), QStringLiteral("阿莫西林胶囊"), QStringLiteral("X1"), 12, 3.5,
             QDateTime(QDate(2026, 3, 9), QTime(10, 30)), QDateTime(QDate(2026, 3, 9), QTime(10, 30, 15))});
        add({QStringLiteral("0020"), QVariant(), QStringLiteral("X2"), -3, 0.125, QVariant(),
             QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))});
    }

    QString path(const QString &name = QStringLiteral("out.xlsx")) const { return m_dir.filePath(name); }

    // Deletes its folder when the fixture is destroyed, so a workbook never leaks from one test
    // into the next.
    QTemporaryDir m_dir;
    db::Dataset m_ds;
};

// The labels of the visible fields in field order; the hidden NBBM has none here.
const QVariantList kLabels = {QStringLiteral("编码"), QStringLiteral("品名"), QStringLiteral("数量"),
                              QStringLiteral("单价"), QStringLiteral("日期"), QStringLiteral("时间")};

TEST_F(ExportTest, WritesTitleLabelsAndTypedCellsOfTheVisibleFields)
{
    addSampleRows();
    // Starting on the last record shows that the export begins at the first one by itself, and
    // makes the final check for record 1 meaningful.
    m_ds.SetRecNo(2);
    {
        ScriptedResponder responder;
        answerSaveDialog(responder, path(), QStringLiteral("药品清单.xlsx"));
        EXPECT_TRUE(ExportToExcel(m_ds, QStringLiteral("药品清单"), QStringLiteral("黑体"), 18));
    }

    const QList<QVariantList> rows = readBack(path());
    // Title, labels and two records. The assertion also guards the indexing below.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(typed(rows[0]), row({QStringLiteral("药品清单"), {}, {}, {}, {}, {}}));
    // Six visible fields make the title span columns A to F.
    EXPECT_EQ(mergedRanges(path()), QStringList{QStringLiteral("A1:F1")});
    EXPECT_EQ(typed(rows[1]), typed(kLabels));
    // Codes stay text with their zeros, a date-time field untagged keeps only its day.
    EXPECT_EQ(typed(rows[2]), row({QStringLiteral("0001"), QStringLiteral("阿莫西林胶囊"), qlonglong(12), 3.5,
                            QDate(2026, 3, 9), QDateTime(QDate(2026, 3, 9), QTime(10, 30, 15))}));
    EXPECT_EQ(typed(rows[3]), row({QStringLiteral("0020"), {}, qlonglong(-3), 0.125, {},
                            QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))}));
    // Back on the first record afterwards.
    EXPECT_EQ(m_ds.RecNo(), 1);
}

TEST_F(ExportTest, EmptyDatasetGivesTitleAndLabelsOnly)
{
    {
        ScriptedResponder responder;
        answerSaveDialog(responder, path());
        EXPECT_TRUE(ExportToExcel(m_ds, QStringLiteral("空表")));
    }
    const QList<QVariantList> rows = readBack(path());
    // With no records the sheet still has its title and label rows, and the merge keeps its full
    // width.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(typed(rows[0]), row({QStringLiteral("空表"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(typed(rows[1]), typed(kLabels));
    EXPECT_EQ(mergedRanges(path()), QStringList{QStringLiteral("A1:F1")});
}

TEST_F(ExportTest, CancellingTheDialogWritesNothingAndKeepsTheDataset)
{
    addSampleRows();
    m_ds.SetRecNo(2);
    // An edit is left open so that any post, cancel or cursor move made by a cancelled export
    // would show in the checks at the end.
    m_ds.Edit();
    m_ds.FieldByName(QStringLiteral("YPMC")).SetAsString(QStringLiteral("未保存"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("QFileDialog"), [this](QDialog &d) {
            // The path is selected and the dialog still rejected, so a filled-in name alone must
            // not lead to a file.
            dynamic_cast<QFileDialog &>(d).selectFile(path());
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(ExportToExcel(m_ds, QStringLiteral("药品清单")));
    }
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(m_ds.State(), db::DatasetState::Edit);
    EXPECT_EQ(m_ds.RecNo(), 2);
    EXPECT_EQ(m_ds.FieldByName(QStringLiteral("YPMC")).AsString(), QStringLiteral("未保存"));
}

TEST_F(ExportTest, WriteFailureIsShownWithTheProgramTitle)
{
    addSampleRows();
    Session().ProgramTitle = QStringLiteral("测试程序");
    // The subfolder is never created, so the file cannot be opened for writing and the error path
    // runs.
    const QString target = m_dir.filePath(QStringLiteral("missing/out.xlsx"));
    {
        ScriptedResponder responder;
        answerSaveDialog(responder, target);
        responder.expectMessage(QStringLiteral("不存在"), ui::Answer::Ok, MatchMode::Contains)
            .withCaption(QStringLiteral("测试程序"))
            .withIcon(ui::Icon::Critical);
        EXPECT_FALSE(ExportToExcel(m_ds, QStringLiteral("药品清单")));
    }
    // The session outlives this test, so the title is cleared for those that follow.
    Session().ProgramTitle.clear();
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ExportTest, FileWithoutExtensionGetsXlsx)
{
    {
        ScriptedResponder responder;
        // The chosen name has no extension; the file is expected as plain.xlsx.
        answerSaveDialog(responder, m_dir.filePath(QStringLiteral("plain")));
        EXPECT_TRUE(ExportToExcel(m_ds, QStringLiteral("a/b")));
    }
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("plain.xlsx"))));
}

TEST_F(ExportTest, TitleWithSeparatorsIsOfferedAsPlainName)
{
    ScriptedResponder responder;
    // Slash and backslash would split the name into folders, so both are offered as hyphens: a/b\c
    // becomes a-b-c.xlsx.
    answerSaveDialog(responder, path(), QStringLiteral("a-b-c.xlsx"));
    EXPECT_TRUE(ExportToExcel(m_ds, QStringLiteral("a/b\\c")));
}

TEST_F(ExportTest, GridExportsItsShownColumnsInDisplayOrderWithTheirTitles)
{
    addSampleRows();
    // A lookup list for the NBBM column. It knows X1 but not X2, so the two sample rows cover both
    // a translated code and an unknown one.
    db::Dataset units;
    units.AddField(QStringLiteral("BM"), db::FieldType::String, 4);
    units.AddField(QStringLiteral("MC"), db::FieldType::String, 10);
    units.CreateDataSet();
    for (const auto &[bm, mc] : {std::pair{"X1", "盒"}, std::pair{"Y9", "瓶"}}) {
        units.Append();
        units.FieldByName(QStringLiteral("BM")).SetAsString(QString::fromUtf8(bm));
        units.FieldByName(QStringLiteral("MC")).SetAsString(QString::fromUtf8(mc));
        units.Post();
    }

    ui::DataGrid grid;
    grid.setDataset(&m_ds);
    grid.addColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"));
    // Without a title of its own the column is exported under the field's display label.
    grid.addColumn(QStringLiteral("YPBM"));
    grid.addColumn(QStringLiteral("SL")).setVisible(false);
    grid.addColumn(QStringLiteral("NBBM"), QStringLiteral("内部码"));
    grid.addColumn(QStringLiteral("DJ"), QStringLiteral("价格"));
    grid.addColumn(QStringLiteral("SJ")); // hidden through its field
    // The field starts out hidden, and a hidden field takes its column out of the export, as SJ
    // shows below. NBBM therefore has to be made visible for its column to appear.
    m_ds.FieldByName(QStringLiteral("NBBM")).SetVisible(true);
    // Columns are numbered in the order they were added, so 3 is NBBM.
    grid.column(3).setPickList(&units, QStringLiteral("BM"), QStringLiteral("MC"));
    m_ds.FieldByName(QStringLiteral("SJ")).SetVisible(false);
    // The price dragged in front of the name.
    grid.horizontalHeader()->moveSection(4, 0);

    {
        ScriptedResponder responder;
        answerSaveDialog(responder, path());
        EXPECT_TRUE(ExportToExcel(grid, QStringLiteral("网格")));
    }
    const QList<QVariantList> rows = readBack(path());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(typed(rows[0]), row({QStringLiteral("网格"), {}, {}, {}}));
    EXPECT_EQ(mergedRanges(path()), QStringList{QStringLiteral("A1:D1")});
    EXPECT_EQ(typed(rows[1]), row({QStringLiteral("价格"), QStringLiteral("药品名称"), QStringLiteral("编码"),
                            QStringLiteral("内部码")}));
    EXPECT_EQ(typed(rows[2]), row({3.5, QStringLiteral("阿莫西林胶囊"), QStringLiteral("0001"), QStringLiteral("盒")}));
    // A code the list lacks is shown as it is.
    EXPECT_EQ(typed(rows[3]), row({0.125, {}, QStringLiteral("0020"), QStringLiteral("X2")}));
}

TEST_F(ExportTest, WorkbookWithoutDatasetOrGridWritesNothing)
{
    TCovExcel excel;
    excel.FileName = path();
    excel.Title = QStringLiteral("x");
    // No responder is set up, because WriteWorkbook writes straight to FileName without asking.
    excel.WriteWorkbook();
    EXPECT_FALSE(QFile::exists(path()));

    excel.DataSet = &m_ds;
    excel.TitleFont.setFamily(QStringLiteral("宋体"));
    excel.TitleFont.setPointSize(12);
    excel.WriteWorkbook();
    // The file was absent a moment ago, so these two rows, title and labels, come from the second
    // call.
    EXPECT_EQ(readBack(path()).size(), 2);
}

// On the account set: engine column types map to the right cell kinds, a closed query is opened.
class ExportDbTest : public lumora::coretest::CoreTest
{
protected:
    // Prepares an account with exactly two hot keys, so row counts in the tests are fixed.
    void SetUp() override
    {
        lumora::coretest::CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        loginAs(QStringLiteral("0007"), QStringLiteral("0007"), QStringLiteral("李四"), QStringLiteral("li"));
        main().execute(QStringLiteral("delete from GG_KEY_HOT"));
        main().execute(QStringLiteral("delete from GG_PZ"));
        for (const auto &[xh, item, key, list] : {std::tuple{1, "新增", 112, "F1"}, std::tuple{2, "保存", 113, "F2"}})
            main().execute(QStringLiteral("insert into GG_KEY_HOT(XH,ITEM,CTRL,ALT,SHIFT,KEY_VALUE,MOD_VALUE,KEY_LIST,RANGE) "
                                          "values(?,?,'F','F','T',?,4,?,'%,')"),
                           {xh, QString::fromUtf8(item), key, QString::fromUtf8(list)});
    }

    QString path() const { return m_dir.filePath(QStringLiteral("keys.xlsx")); }

    QTemporaryDir m_dir;
};

TEST_P(ExportDbTest, ClosedQueryIsOpenedAndExported)
{
    // Deliberately not opened: the export has to open the query itself, and it is expected to
    // leave it open.
    db::Dataset q(&main());
    q.SetSQL(QStringLiteral("select XH, ITEM, SHIFT, KEY_LIST from GG_KEY_HOT order by XH"));
    {
        ScriptedResponder responder;
        answerSaveDialog(responder, path());
        EXPECT_TRUE(ExportToExcel(q, QStringLiteral("热键")));
    }
    EXPECT_TRUE(q.Active());
    const QList<QVariantList> rows = readBack(path());
    // Title, labels and the two hot keys. The label row is not compared here, since the letter
    // case of unlabelled fields depends on the engine.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(typed(rows[0]), row({QStringLiteral("热键"), {}, {}, {}}));
    EXPECT_EQ(typed(rows[2]), row({qlonglong(1), QStringLiteral("新增"), QStringLiteral("T"), QStringLiteral("F1")}));
    EXPECT_EQ(typed(rows[3]), row({qlonglong(2), QStringLiteral("保存"), QStringLiteral("T"), QStringLiteral("F2")}));
}

TEST_P(ExportDbTest, SecretColumnsStayOutOfTheWorkbook)
{
    // Fills both columns that must not be exported, so a leak would show as extra cells and not
    // pass unnoticed as empty ones.
    main().execute(QStringLiteral("insert into BM_YG(BM,MC,MM,Fingerprint) values('Y01','张三','$argon2id$hash','minutiae')"));
    db::Dataset staff(&main());
    staff.SetSQL(QStringLiteral("select BM,MM,MC,Fingerprint from BM_YG where BM='Y01'"));
    staff.Open();
    // A join has no table of its own: the name alone marks the column.
    db::Dataset joined(&main());
    joined.SetSQL(QStringLiteral("select Y.BM,Y.MM,B.MC from BM_YG Y,BM_BM B where Y.BM='Y01' and B.BM='01'"));
    joined.Open();
    ui::DataGrid grid;
    grid.setDataset(&staff);
    // Even a column added to the grid on purpose, with its own title, is left out when its field
    // is secret.
    grid.addColumn(QStringLiteral("MM"), QStringLiteral("密码"));
    grid.addColumn(QStringLiteral("MC"), QStringLiteral("姓名"));

    const struct
    {
        const char *name;
        // The lambdas hold the datasets and grid by reference, so these have to be declared before
        // the table and live as long as it does.
        std::function<bool()> run;
        QVariantList labels, cells;
    } cases[] = {
        {"dataset", [&] { return ExportToExcel(staff, QStringLiteral("员工")); }, {"BM", "MC"}, {"Y01", "张三"}},
        {"join", [&] { return ExportToExcel(joined, QStringLiteral("员工")); }, {"BM", "MC"}, {"Y01", "总部"}},
        {"grid", [&] { return ExportToExcel(grid, QStringLiteral("员工")); }, {"姓名"}, {"张三"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScriptedResponder responder;
            answerSaveDialog(responder, path());
            EXPECT_TRUE(c.run());
        }
        const QList<QVariantList> rows = readBack(path());
        // Title, labels and the single record each query returns.
        ASSERT_EQ(rows.size(), 3);
        // PostgreSQL labels a field with its name in lower case.
        QStringList labels;
        for (const QVariant &label : rows[1])
            labels << label.toString().toUpper();
        EXPECT_EQ(labels, QVariant(c.labels).toStringList());
        EXPECT_EQ(typed(rows[2]), typed(c.cells));
        // Each case writes to the same path, so the file is removed to keep a case that writes
        // nothing from passing on its predecessor's workbook.
        QFile::remove(path());
    }
}

TEST_P(ExportDbTest, HotKeyDialogExportsItsListUnderItsCaption)
{
    TFormHotKeyDef dialog(QStringLiteral("%"));
    // click() does nothing on a disabled button, which would leave the scripted dialog unanswered
    // and hide the cause.
    ASSERT_TRUE(dialog.ExportButton()->isEnabled());
    {
        ScriptedResponder responder;
        answerSaveDialog(responder, path(), QStringLiteral("热键(快捷键)定义.xlsx"));
        dialog.ExportButton()->click();
    }
    const QList<QVariantList> rows = readBack(path());
    ASSERT_EQ(rows.size(), 4);
    // Only the first cell is compared, as the merge check covers the title's width. value()
    // returns an invalid variant for a missing cell instead of reading out of range.
    EXPECT_EQ(typed({rows[0].value(0)}), row({QStringLiteral("热键(快捷键)定义")}));
    // The seven columns of the key list span A to G.
    EXPECT_EQ(mergedRanges(path()), QStringList{QStringLiteral("A1:G1")});
    EXPECT_EQ(typed(rows[1]), row({QStringLiteral("序号"), QStringLiteral("命令"), QStringLiteral("Ctrl"), QStringLiteral("Alt"),
                            QStringLiteral("Shift"), QStringLiteral("按键"), QStringLiteral("热键")}));
    // The key's number stays a number, its flags and names text.
    EXPECT_EQ(typed({rows[2].value(0), rows[2].value(4), rows[3].value(6)}),
              row({qlonglong(1), QStringLiteral("T"), QStringLiteral("F2")}));
}

// Parameterised tests do not run until instantiated, so this line is what makes the ExportDbTest
// cases run for the engines.
LUMORA_INSTANTIATE_ENGINES(ExportDbTest);

} // namespace
} // namespace lumora::core
