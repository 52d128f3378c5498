/*
 * Drives the import dialog from a workbook on disk to rows in a caller's dataset, and checks what
 * it refuses, reports and leaves unsaved. The fixture supplies a dataset with cached updates and a
 * grid over it; the dialog derives its column definition from that grid. A typical test writes a
 * workbook, opens it in the dialog, maps sheet labels to fields and then calls ImportClick.
 * Message boxes are answered by a ScriptedResponder, whose expectations have to be set before the
 * click that raises them. Counts read through main() show what is stored, as opposed to what is
 * still pending in a dataset.
 */
#include "masterdata/lists/import_data.h"

#include "core/session/errors.h"
#include "core/lists/list_editing.h"
#include "testing/core_fixture.h"
#include "platform/files/spreadsheet.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"
#include "testing/xls_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <quazip.h>
#include <quazipfile.h>

namespace lumora::coretest {
namespace {

using ::lumora::masterdata::TFormImportData;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

const QString kCaption = QStringLiteral("提示：");

// Our writer puts a title above the labels; an import sheet starts with the labels. Drops the
// first row of every worksheet and moves the rows below it up by one.
void dropFirstRow(const QString &path)
{
    // The archive is read into memory in full, because the same path is created anew further down.
    // The inner block closes the reading QuaZip before that happens.
    QList<QPair<QString, QByteArray>> entries;
    {
        QuaZip zip(path);
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFile file(&zip);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            entries.append({zip.getCurrentFileName(), file.readAll()});
        }
    }
    // The quote after the 1 keeps rows 10 or 100 from matching, and the lazy .*? stops at the
    // first closing tag, so one row goes and not the whole sheet. Dots must match line breaks in
    // case the row spans several lines.
    const QRegularExpression firstRow(QStringLiteral("<row r=\"1\"[ >].*?</row>"),
                                      QRegularExpression::DotMatchesEverythingOption);
    // Group 1 is the text up to the row number and group 2 the number itself, for row tags and
    // cell tags alike. In <c r="B3" they are <c r="B and 3.
    const QRegularExpression reference(QStringLiteral("(<row r=\"|<c r=\"[A-Z]+)(\\d+)\""));
    for (auto &entry : entries) {
        if (!entry.first.startsWith(QLatin1String("xl/worksheets/")) || !entry.first.endsWith(QLatin1String(".xml")))
            continue;
        QString xml = QString::fromUtf8(entry.second);
        xml.remove(firstRow);
        // Merged ranges and the sheet's dimension also hold cell references, but the pattern above
        // does not reach them. They are removed, since they would still describe the layout with
        // the title row.
        xml.remove(QRegularExpression(QStringLiteral("<mergeCells.*?</mergeCells>|<dimension[^>]*/>")));
        QString shifted;
        qsizetype at = 0;
        // Copies the text between matches unchanged and writes each reference with its row lowered
        // by one: <c r="B3" becomes <c r="B2". The closing quote belongs to the match, so it has
        // to be added back. The variable at marks the end of the last match.
        for (auto it = reference.globalMatch(xml); it.hasNext();) {
            const auto m = it.next();
            shifted += xml.mid(at, m.capturedStart() - at) + m.captured(1)
                       + QString::number(m.captured(2).toInt() - 1) + QLatin1Char('"');
            at = m.capturedEnd();
        }
        // Adds what follows the last reference. With no match at all, at is still 0 and the whole
        // text is kept.
        entry.second = (shifted + xml.mid(at)).toUtf8();
    }
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)));
        file.write(entry.second);
    }
}

// Writes rows under the given labels so that the labels end up in sheet row 1, as the dialog
// expects. A failed assertion in dropFirstRow ends only that helper, so tests check
// HasFatalFailure after building a workbook.
void writeImportXlsx(const QString &path, const QStringList &header, const QList<QVariantList> &rows)
{
    QList<files::SheetColumn> columns;
    for (const QString &label : header)
        columns.append({label, files::SheetColumn::Text});
    // Kinds by the sample rows: what the cell holds decides how the writer stores it.
    for (qsizetype c = 0; c < header.size() && !rows.isEmpty(); ++c) {
        // Only the first row decides a column's kind. A null value there, or a first row shorter
        // than the header, leaves the column as Text, so sample data should begin with a fully
        // filled row.
        const QVariant &sample = rows.first().value(c);
        if (sample.typeId() == QMetaType::QDate)
            columns[c].kind = files::SheetColumn::Date;
        else if (sample.typeId() == QMetaType::Int || sample.typeId() == QMetaType::Double)
            columns[c] = {header.at(c), files::SheetColumn::Number, -1};
    }
    files::writeXlsx(path, QStringLiteral("导入"), columns, rows);
    dropFirstRow(path);
}

enum class Workbook { Xlsx, Xls };

// Stands in for a list form that calls the dialog. Its event handlers record how rows arrive: the
// dataset's tag at insert, the derived JP value and the number of typed-text calls. That lets a
// test tell an import from hand entry.
class ImportDataTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may skip or fail, and its return does not stop this override, so the
        // connection must not be used then. GoogleTest still calls TearDown in that case, where
        // resetting the empty pointers does nothing.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_target = std::make_unique<db::Dataset>(&main());
        m_target->SetCachedUpdates(true);
        m_target->SetSQL(QStringLiteral("select * from BM_WLDW order by BM"));
        // Gives hand-entered rows a default of 360 but leaves imported ones alone. A null XYTS
        // after an import therefore shows that the tag was already set when the row was inserted.
        m_target->OnNewRecord = [this](db::Dataset &ds) {
            m_tagsAtInsert << ds.Tag();
            if (ds.Tag() != TFormImportData::ImportingTag)
                ds.FieldByName(QStringLiteral("XYTS")).SetAsInteger(360);
        };
        m_target->Open();
        // Derives JP from MC, so a filled JP proves that imported values still fire change events.
        m_target->FieldByName(QStringLiteral("MC")).OnChange = [](db::Field &mc) {
            mc.DataSet().FieldByName(QStringLiteral("JP")).SetAsString(QStringLiteral("JP:") + mc.AsString());
        };
        // Counts the route that typed text takes. An import has to bypass it, and the counter is
        // expected to stay 0.
        m_target->FieldByName(QStringLiteral("MC")).OnSetText = [this](db::Field &mc, const QString &text) {
            ++m_setTextCalls;
            mc.SetAsString(text);
        };
        m_grid = std::make_unique<ui::DataGrid>();
        m_grid->setDataset(m_target.get());
        // Hidden on purpose: six columns are added, but a definition built from this grid has five
        // rows. Their order here is also the numbering the first test expects in XH.
        m_grid->addColumn(QStringLiteral("BM"), QStringLiteral("编码")).setVisible(false);
        m_grid->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
        m_grid->addColumn(QStringLiteral("DJRQ"), QStringLiteral("登记日期"));
        m_grid->addColumn(QStringLiteral("XYTS"), QStringLiteral("信用天数"));
        m_grid->addColumn(QStringLiteral("XYJE"), QStringLiteral("信用金额"));
        m_grid->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"));
    }

    void TearDown() override
    {
        // The grid refers to the dataset and the dataset to the connection, so they are released
        // in that order, ahead of the base fixture.
        m_grid.reset();
        m_target.reset();
        CoreTest::TearDown();
    }

    std::unique_ptr<TFormImportData> dialog(masterdata::ImportRowHook hook = {})
    {
        // Every call makes a new form over the same grid and dataset, so a definition that was not
        // saved is lost with the old form, while imported rows stay in m_target. WLDW is the
        // BBName under which the definition is stored.
        return std::make_unique<TFormImportData>(nullptr, m_grid.get(), QStringLiteral("WLDW"), std::move(hook));
    }

    QString file(const QString &name) const { return programFolder() + QLatin1Char('/') + name; }

    QString workbook(Workbook kind, const QStringList &header, const QList<QVariantList> &rows)
    {
        const QString path = file(kind == Workbook::Xlsx ? QStringLiteral("source.xlsx") : QStringLiteral("source.xls"));
        // Tests may build the same kind of workbook more than once, and the name is fixed per
        // kind, so an earlier file is removed first.
        QFile::remove(path);
        if (kind == Workbook::Xlsx)
            writeImportXlsx(path, header, rows);
        else
            lumora::testing::WriteXlsSheet(path, header, rows);
        return path;
    }

    // Sets the sheet column of the definition row of `field`.
    static void mapColumn(TFormImportData &form, const QString &field, const QString &column)
    {
        // Leaves the definition's cursor on the located row. Callers rely on this when they change
        // another field of the same row straight afterwards.
        db::Dataset &def = form.Definition();
        ASSERT_TRUE(def.Locate(QStringLiteral("ZD"), {field})) << field.toStdString();
        def.FieldByName(QStringLiteral("BL")).SetAsString(column);
        def.Post();
    }

    int storedPartners() { return main().scalar(QStringLiteral("select count(*) from BM_WLDW")).toInt(); }
    int storedDefinitionRows()
    {
        return main().scalar(QStringLiteral("select count(*) from GG_IMPORT where BBName=?"), {QStringLiteral("WLDW")}).toInt();
    }

    std::unique_ptr<db::Dataset> m_target;
    std::unique_ptr<ui::DataGrid> m_grid;
    QList<int> m_tagsAtInsert;
    int m_setTextCalls = 0;
};

const QStringList kHeader{QStringLiteral("名称"), QStringLiteral("登记日期"), QStringLiteral("信用天数"),
                          QStringLiteral("信用金额"), QStringLiteral("备注")};
// The first row fills every column because the xlsx column kinds are taken from it. The third
// leaves the date and both numbers empty, to show how empty cells arrive.
const QList<QVariantList> kRows{
    {QStringLiteral("甲公司"), QDate(2026, 3, 1), 30, 1234.5, QStringLiteral("甲")},
    {QStringLiteral("乙公司"), QDate(2026, 4, 2), 45, 0.25, QStringLiteral("乙")},
    {QStringLiteral("丙公司"), QVariant(), QVariant(), QVariant(), QStringLiteral("丙")},
};

// Follows a definition through its life: built from the grid, edited, saved, read back, cleared
// and built again. The forms are separate, so what the second one sees can only have come from the
// database.
TEST_P(ImportDataTest, FirstUseBuildsTheDefinitionFromTheShownColumnsAndSavesIt)
{
    {
        auto form = dialog();
        db::Dataset &def = form->Definition();
        ASSERT_EQ(def.RecordCount(), 5) << "the hidden code column is left out";
        const QStringList fields{"MC", "DJRQ", "XYTS", "XYJE", "QY_FLAG"};
        def.First();
        for (int i = 0; i < fields.size(); ++i, def.Next()) {
            EXPECT_EQ(def.FieldByName(QStringLiteral("XH")).AsInteger(), i + 1);
            EXPECT_EQ(def.FieldByName(QStringLiteral("ZD")).AsString(), fields.at(i));
            EXPECT_EQ(def.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("F"));
        }
        def.First();
        EXPECT_EQ(def.FieldByName(QStringLiteral("ZDMC")).AsString(), QStringLiteral("名称"));
        EXPECT_FALSE(def.Append()) << "rows come from the grid only";
        EXPECT_EQ(def.RecordCount(), 5);
        EXPECT_EQ(storedDefinitionRows(), 0) << "the default stays pending until it is saved";

        mapColumn(*form, QStringLiteral("MC"), QStringLiteral("名称"));
        EXPECT_EQ(def.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("T"));
        form->UnselectAllClick();
        EXPECT_EQ(def.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("F"));
        form->SelectAllClick();
        mapColumn(*form, QStringLiteral("XYTS"), QStringLiteral("天数"));
        // The cursor is still on the XYTS row that mapColumn located, so this empties that row's
        // column.
        def.FieldByName(QStringLiteral("BL")).SetAsString(QString());
        def.Post();
        EXPECT_EQ(def.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("F")) << "an emptied column unselects";

        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(kCaption);
        EXPECT_TRUE(form->SaveDefinitionClick());
    }
    EXPECT_EQ(storedDefinitionRows(), 5);
    EXPECT_EQ(main().scalar(QStringLiteral("select BL from GG_IMPORT where BBName=? and ZD=?"), {"WLDW", "MC"}).toString(),
              QStringLiteral("名称"));
    // Selecting all marked five rows and emptying the XYTS column took one off again, which leaves
    // four.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_IMPORT where XZ='T'")).toInt(), 4);

    {
        auto form = dialog();
        EXPECT_EQ(form->Definition().RecordCount(), 5);
        EXPECT_FALSE(form->Definition().UpdatesPending()) << "a stored definition is read, not rebuilt";
        form->ClearDefinitionClick();
        EXPECT_TRUE(form->Definition().IsEmpty());
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(form->SaveDefinitionClick());
    }
    EXPECT_EQ(storedDefinitionRows(), 0);
    // The save above stored an empty definition, which counts as none: the next dialog falls back
    // to the five grid columns.
    EXPECT_EQ(dialog()->Definition().RecordCount(), 5) << "a cleared definition is built again";
}

TEST_P(ImportDataTest, ASaveThatFailsWritesNoDefinitionRow)
{
    auto form = dialog();
    db::Dataset &def = form->Definition();
    def.Last();
    // The last row has XH 5; changing it to 1 makes two rows collide when they are written. The
    // stored count of 0 below then shows that the rows which could have been written were not kept
    // either.
    def.FieldByName(QStringLiteral("XH")).SetAsInteger(1); // the key of the first row
    def.Post();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, MatchMode::Contains)
            .withCaption(kCaption)
            .withIcon(ui::Icon::Warning);
        EXPECT_FALSE(form->SaveDefinitionClick());
    }
    EXPECT_EQ(storedDefinitionRows(), 0);
    EXPECT_TRUE(def.UpdatesPending()) << "the changes stay for another try";
}

TEST_P(ImportDataTest, AppendsMappedColumnsTypedIntoTheCallersPendingRows)
{
    for (const Workbook kind : {Workbook::Xlsx, Workbook::Xls}) {
        SCOPED_TRACE(kind == Workbook::Xlsx ? "xlsx" : "xls");
        // Drops the rows left pending by the previous workbook kind, so the same counts hold on
        // each pass. The typed-text counter is not reset, since it must stay 0 across both.
        m_target->CancelUpdates();
        m_tagsAtInsert.clear();
        const QString path = workbook(kind, kHeader, kRows);
        ASSERT_FALSE(HasFatalFailure());

        QList<int> tagsInHook;
        // DWLX is not in the grid, so only the hook can supply it. MC is also mapped from the
        // sheet: finding the sheet's name there later proves that the hook runs before the cell
        // values are set.
        auto form = dialog([&](db::Dataset &ds) {
            tagsInHook << ds.Tag();
            ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(1);
            ds.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
            ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("由钩子填写"));
        });
        ASSERT_TRUE(form->OpenSource(path));
        EXPECT_EQ(form->SourceColumns(), kHeader);
        EXPECT_EQ(form->FileEdit()->text(), path);
        mapColumn(*form, QStringLiteral("MC"), QStringLiteral("名称"));
        mapColumn(*form, QStringLiteral("DJRQ"), QStringLiteral("登记日期"));
        mapColumn(*form, QStringLiteral("XYTS"), QStringLiteral("信用天数"));
        // The blanks around the label are deliberate: it still has to match the header 信用金额.
        mapColumn(*form, QStringLiteral("XYJE"), QStringLiteral(" 信用金额 "));
        // Selected off after its column was chosen: the flag decides, not the column.
        mapColumn(*form, QStringLiteral("QY_FLAG"), QStringLiteral("备注"));
        form->Definition().FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("F"));
        form->Definition().Post();

        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), Answer::Yes)
                .withCaption(kCaption)
                .withButtons(ui::Buttons::YesNo);
            responder.expectMessage(QStringLiteral("导入成功！"), Answer::Ok).withCaption(kCaption);
            EXPECT_EQ(form->ImportClick(), 3);
        }
        ASSERT_EQ(m_target->RecordCount(), 3);
        // The tag already reads 1 when the dataset announces a new row, not just by the time the
        // hook runs. The default in OnNewRecord depends on that.
        EXPECT_EQ(m_tagsAtInsert, (QList<int>{1, 1, 1}));
        EXPECT_EQ(tagsInHook, (QList<int>{1, 1, 1}));
        EXPECT_EQ(m_target->Tag(), 0) << "the mark is taken off afterwards";
        EXPECT_EQ(m_setTextCalls, 0) << "values are set, not typed";

        m_target->First();
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("甲公司")) << "the sheet wins";
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("JP:甲公司"));
        // The sheet holds a bare date, which arrives as a date and time at midnight; the whole
        // number 30 arrives as a 64-bit integer.
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("DJRQ")).Value(), QVariant(QDateTime(QDate(2026, 3, 1), QTime(0, 0))));
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("XYTS")).Value(), QVariant(qlonglong(30)));
        EXPECT_DOUBLE_EQ(m_target->FieldByName(QStringLiteral("XYJE")).AsFloat(), 1234.5);
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("DWLX")).AsInteger(), 1);
        // This is the hook's value. The QY_FLAG row was mapped to 备注 but unselected, so the
        // sheet's 甲 did not replace it.
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
        m_target->Next();
        EXPECT_DOUBLE_EQ(m_target->FieldByName(QStringLiteral("XYJE")).AsFloat(), 0.25);
        m_target->Next();
        EXPECT_EQ(m_target->FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("丙公司"));
        EXPECT_TRUE(m_target->FieldByName(QStringLiteral("DJRQ")).IsNull()) << "an empty cell gives an empty value";
        EXPECT_TRUE(m_target->FieldByName(QStringLiteral("XYTS")).IsNull()) << "not the typed default";

        EXPECT_TRUE(m_target->UpdatesPending());
        EXPECT_EQ(storedPartners(), 0);
        EXPECT_EQ(storedDefinitionRows(), 0) << "importing does not save the definition";

        // The sheet was read to its end: importing again appends nothing.
        {
            // The question still comes first; the lack of data is found only after it is answered
            // yes.
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), Answer::Yes);
            responder.expectMessage(QStringLiteral("[数据源文件]无数据！"), Answer::Ok).withCaption(kCaption);
            EXPECT_EQ(form->ImportClick(), 0);
        }
        EXPECT_EQ(m_target->RecordCount(), 3);
    }
}

TEST_P(ImportDataTest, RefusalsAppendNothing)
{
    const QString path = workbook(Workbook::Xlsx, kHeader, kRows);
    ASSERT_FALSE(HasFatalFailure());
    // One refusal: prepare brings the dialog into the state, asked tells whether the confirmation
    // comes up before the refusal, and messages lists the warnings that follow it.
    struct Case
    {
        const char *name;
        std::function<void(TFormImportData &)> prepare;
        QStringList messages; // after the question, when it is asked
        bool asked;
        Answer answer;
    };
    const QList<Case> cases{
        {"no sheet chosen", [](TFormImportData &) {}, {QStringLiteral("请先选择[数据源文件]！")}, false, Answer::Yes},
        {"answered no",
         [&](TFormImportData &f) { f.OpenSource(path); mapColumn(f, QStringLiteral("MC"), QStringLiteral("名称")); },
         {}, true, Answer::No},
        {"mapped column missing",
         [&](TFormImportData &f) {
             f.OpenSource(path);
             mapColumn(f, QStringLiteral("MC"), QStringLiteral("名称"));
             // 金额 is only part of the header 信用金额, and a partial label must not count as a match.
             mapColumn(f, QStringLiteral("XYJE"), QStringLiteral("金额"));
         },
         {QStringLiteral("当前行的[数据源文件表栏]在[数据源文件]中不存在！")}, true, Answer::Yes},
        {"selected without a column",
         [&](TFormImportData &f) {
             f.OpenSource(path);
             // Selects rows that have no sheet column yet, the reverse of a mapped row that was
             // switched off.
             f.SelectAllClick();
         },
         {QStringLiteral("请先设置[数据源文件表栏]，然后再导入！")}, true, Answer::Yes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto form = dialog();
        c.prepare(*form);
        ScriptedResponder responder;
        if (c.asked)
            responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), c.answer);
        for (const QString &message : c.messages)
            responder.expectMessage(message, Answer::Ok).withCaption(kCaption).withIcon(ui::Icon::Warning);
        EXPECT_EQ(form->ImportClick(), 0);
        EXPECT_EQ(m_target->RecordCount(), 0);
        // No sheet row has been consumed, so the refusal came before reading began and not after a
        // partial import.
        EXPECT_EQ(form->SourceRow(), 0);
    }
}

TEST_P(ImportDataTest, UnusableSourcesAreToldAndLeaveNoSheetOpen)
{
    const QString empty = file(QStringLiteral("empty.xls"));
    lumora::testing::WriteXlsSheet(empty, {}, {});
    const QString text = file(QStringLiteral("text.xls"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    // 500 rows with the middle third of the file overwritten.
    const QString damaged = file(QStringLiteral("damaged.xlsx"));
    {
        QList<QVariantList> rows;
        for (int i = 0; i < 500; ++i)
            rows << kRows.at(i % kRows.size());
        writeImportXlsx(damaged, kHeader, rows);
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Overwrites the middle with the same number of bytes, so the size and the offsets after
        // it do not move: a file of 9000 bytes loses 3000 to 5999. A zip keeps its directory at
        // the end, so the damage is meant to show in the contents rather than in the listing.
        bytes.replace(bytes.size() / 3, bytes.size() / 3, QByteArray(bytes.size() / 3, '\xFF'));
        // Reading moved the position to the end of the file; without going back, the bytes would
        // be appended instead of replacing the old ones.
        f.seek(0);
        f.write(bytes);
    }
    const QString good = workbook(Workbook::Xls, kHeader, kRows);
    ASSERT_FALSE(HasFatalFailure());

    struct Case
    {
        QString path;
        QString message;
        MatchMode mode;
    };
    // The text file appears twice because its message holds a reason that varies: one case checks
    // the opening and the other the closing advice with the path.
    const QList<Case> cases{
        {file(QStringLiteral("missing.xls")), QStringLiteral("[数据源文件]不存在！"), MatchMode::Exact},
        {empty, QStringLiteral("[数据源文件]无数据！"), MatchMode::Exact},
        {text, QStringLiteral("打开数据源文件失败！\n\n失败原因："), MatchMode::Contains},
        {text, QStringLiteral("\n\n解决方法：请先关闭[") + text + QStringLiteral("]，然后再尝试导入!"), MatchMode::Contains},
        {damaged, QStringLiteral("打开数据源文件失败！\n\n失败原因：读取Excel文件") + damaged + QStringLiteral("失败：文件已损坏"),
         MatchMode::Contains},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto form = dialog();
        // A valid sheet is opened first, so that the checks below show a failed open also closing
        // the previous one rather than merely opening nothing.
        ASSERT_TRUE(form->OpenSource(good));
        ScriptedResponder responder;
        responder.expectMessage(c.message, Answer::Ok, c.mode).withCaption(kCaption).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(form->OpenSource(c.path));
        EXPECT_FALSE(form->SourceOpen()) << "the sheet chosen before is closed too";
        EXPECT_TRUE(form->SourceColumns().isEmpty());
    }
}

TEST_P(ImportDataTest, ARowErrorStopsTheImportAndKeepsTheRowsBefore)
{
    QList<QVariantList> rows = kRows;
    // Puts text into 信用天数 of the second row, which the integer field XYTS cannot take. The list is
    // a copy, so kRows stays intact for other tests.
    rows[1][2] = QStringLiteral("很多天");
    const QString path = workbook(Workbook::Xls, kHeader, rows);
    ASSERT_FALSE(HasFatalFailure());
    auto form = dialog();
    ASSERT_TRUE(form->OpenSource(path));
    mapColumn(*form, QStringLiteral("MC"), QStringLiteral("名称"));
    mapColumn(*form, QStringLiteral("XYTS"), QStringLiteral("信用天数"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("导入失败！原因："), Answer::Ok, MatchMode::Contains)
            .withCaption(kCaption)
            .withIcon(ui::Icon::Warning);
        // The result counts the rows completed before the error, here just the first, even though
        // the import is reported as failed.
        EXPECT_EQ(form->ImportClick(), 1);
    }
    ASSERT_EQ(m_target->RecordCount(), 1) << "the failing row is dropped, the one before stays";
    EXPECT_EQ(m_target->State(), db::DatasetState::Browse);
    m_target->First();
    EXPECT_EQ(m_target->FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("甲公司"));
    EXPECT_EQ(m_target->Tag(), 0);
    EXPECT_EQ(storedPartners(), 0);

    // A hook that refuses a row stops the import the same way.
    auto refusing = dialog([](db::Dataset &) { throw BusinessError(QStringLiteral("类别不能为空")); });
    ASSERT_TRUE(refusing->OpenSource(path));
    mapColumn(*refusing, QStringLiteral("MC"), QStringLiteral("名称"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), Answer::Yes);
    responder.expectMessage(QStringLiteral("导入失败！原因：类别不能为空"), Answer::Ok);
    EXPECT_EQ(refusing->ImportClick(), 0);
    // The one row left over from the first half is still there, so an unchanged count means that
    // the refused row was dropped.
    EXPECT_EQ(m_target->RecordCount(), 1);
}

TEST_P(ImportDataTest, CallersRunTheDialogModally)
{
    const QString path = workbook(Workbook::Xlsx, kHeader, kRows);
    ASSERT_FALSE(HasFatalFailure());
    ScriptedResponder responder;
    // The callback runs while Execute has the dialog open, and its return value ends the dialog.
    // The two messages expected below are therefore raised from inside this callback, although
    // they are registered after it.
    responder.expectDialog(QStringLiteral("FormImportData"), [&](QDialog &d) {
        auto &form = dynamic_cast<TFormImportData &>(d);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("导入外部数据"));
        form.OpenSource(path);
        mapColumn(form, QStringLiteral("MC"), QStringLiteral("名称"));
        form.ImportClick();
        return int(QDialog::Accepted);
    });
    responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), Answer::Yes);
    responder.expectMessage(QStringLiteral("导入成功！"), Answer::Ok);
    // LB is neither a grid column nor mapped, so finding it on the last row shows that Execute
    // passes the hook on to the dialog.
    TFormImportData::Execute(nullptr, m_grid.get(), QStringLiteral("WLDW"),
                             [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("LB")).SetAsString(QStringLiteral("0101")); });
    EXPECT_EQ(m_target->RecordCount(), 3);
    m_target->Last();
    EXPECT_EQ(m_target->FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("0101"));
    EXPECT_EQ(storedPartners(), 0);
    EXPECT_EQ(storedDefinitionRows(), 0) << "an unsaved definition is dropped on closing";
}

TEST_P(ImportDataTest, AListEditorsImportScopeGivesImportedRowsOnlyTheirImportDefaults)
{
    m_target->Close();
    // Removes the fixture's own default for new rows, so that values found later can only come
    // from the editor or the sheet.
    m_target->OnNewRecord = nullptr;
    ListEditor editor(*m_target);
    editor.Table = QStringLiteral("BM_WLDW");
    editor.CodePattern = QStringLiteral("0001");
    editor.CodeFilterKind = QStringLiteral("lb");
    editor.ParentColumn = QStringLiteral("LB");
    editor.CurrentNode = [] { return ListNode{QStringLiteral("01"), QStringLiteral("第一类")}; };
    // The two defaults fill different fields, which shows which of them ran: an imported row
    // should have DWLX 4 and an empty XYTS. XYTS is left unmapped below so that the sheet cannot
    // fill it.
    editor.NewRowDefaults = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("XYTS")).SetAsInteger(360); };
    editor.ImportRowDefaults = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(4); };
    m_target->Open();

    const QString path = workbook(Workbook::Xlsx, kHeader, kRows);
    ASSERT_FALSE(HasFatalFailure());
    auto form = dialog();
    ASSERT_TRUE(form->OpenSource(path));
    mapColumn(*form, QStringLiteral("MC"), QStringLiteral("名称"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("您确信要导入数据吗?"), Answer::Yes);
    responder.expectMessage(QStringLiteral("导入成功！"), Answer::Ok);
    {
        // The scope lasts until the end of this block, so the import has to run inside it for the
        // editor to treat the new rows as imported.
        ListEditor::ImportScope scope(editor);
        EXPECT_EQ(form->ImportClick(), 3);
    }
    m_target->First();
    EXPECT_EQ(m_target->FieldByName(QStringLiteral("DWLX")).AsInteger(), 4);
    EXPECT_TRUE(m_target->FieldByName(QStringLiteral("BM")).IsNull()) << "no code for imported rows";
    EXPECT_TRUE(m_target->FieldByName(QStringLiteral("XYTS")).IsNull());
    EXPECT_TRUE(m_target->UpdatesPending());
    EXPECT_EQ(storedPartners(), 0);
}

// TEST_P bodies run only for the parameters an instantiation supplies. This one line covers every
// test of the suite, including ones added later.
LUMORA_INSTANTIATE_ENGINES(ImportDataTest);

} // namespace
} // namespace lumora::coretest
