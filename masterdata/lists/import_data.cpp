/*
 * Appends rows from an Excel sheet to the dataset behind a caller's grid. A definition kept in
 * GG_IMPORT ties each grid field (ZD) to a sheet column (BL) and marks with XZ whether it takes
 * part; if none is stored, one is built from the grid. OpenSource reads the sheet into memory and
 * must succeed before ImportClick, which turns the definition into a map from sheet column to
 * field and posts row by row. Applying the new target rows to the database is left to the caller,
 * while changes to the definition are stored by SaveDefinitionClick.
 */
#include "masterdata/lists/import_data.h"

#include "core/session/texts.h"
#include "masterdata/lists/list_helpers.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace lumora::masterdata {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");

const char kSourceHelp[] =
    "[数据源文件]必须是Excel文件，它的第1个工作表的表名是[Sheet1]；该工作表中第1行是表栏，"
    "第2行开始是数据，数据行中不能有空行。在点击[导入]前，务必先关闭[数据源文件]，否则不能成功导入。";

void warn(QWidget *window, const QString &text)
{
    ShowMsgBox(window, text, kCaption, MB_OK | MB_ICONWARNING);
}

// Padding and case are ignored, so "t " counts as chosen; other text, such as "F", does not.
bool selected(const QVariant &xz)
{
    return db::convert::toText(xz).trimmed().compare(QStringLiteral("T"), Qt::CaseInsensitive) == 0;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    // Enter in the path box must not press a button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Keeps plain pointers to the grid and its dataset, so both must outlive the dialog. A missing
// grid, or one without an open dataset, throws before any widget is built.
TFormImportData::TFormImportData(QWidget *owner, ui::DataGrid *grid, const QString &definitionName,
                                 ImportRowHook onRowAppended)
    : QDialog(owner), m_grid(grid), m_definitionName(definitionName), m_onRowAppended(std::move(onRowAppended)),
      m_definition(&MainDb())
{
    if (!grid || !grid->dataset() || !grid->dataset()->Active())
        throw std::invalid_argument("TFormImportData needs a grid over an open dataset");
    m_target = grid->dataset();
    setObjectName(QStringLiteral("FormImportData"));
    setWindowTitle(QStringLiteral("导入外部数据"));

    // Edits to the definition stay in memory until SaveDefinitionClick applies them, so leaving
    // the dialog without saving drops them.
    m_definition.SetCachedUpdates(true);
    m_definition.SetSQL(QStringLiteral("select * from GG_IMPORT where BBName=:bbname order by XH"));
    m_definition.SetParam(QStringLiteral("bbname"), definitionName);
    // Rows come from the caller's grid only.
    m_definition.BeforeInsert = [this](db::Dataset &) {
        if (!m_buildingDefault)
            throw db::Abort();
    };
    m_definition.Open();
    // Picking a sheet column ticks the row and picking the blank choice unticks it, so the user
    // seldom has to touch XZ.
    m_definition.FieldByName(QStringLiteral("BL")).OnChange = [](db::Field &bl) {
        bl.DataSet().FieldByName(QStringLiteral("XZ"))
            .SetAsString(bl.AsString().trimmed().isEmpty() ? QStringLiteral("F") : QStringLiteral("T"));
    };
    if (m_definition.IsEmpty())
        buildDefaultDefinition();

    m_columnChoices.AddField(QStringLiteral("BL"), db::FieldType::String, 50);
    m_columnChoices.AddField(QStringLiteral("MC"), db::FieldType::String, 50);
    m_columnChoices.CreateDataSet();
    // Until a sheet is opened, the blank choice is the only one.
    fillColumnChoices({});

    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setObjectName(QStringLiteral("Edit_File"));
    m_fileEdit->setMaxLength(255);
    m_browse = button(QStringLiteral("浏览..."), this);
    m_import = button(QStringLiteral("导入[&I]"), this);
    m_exit = button(QStringLiteral("退出[&E]"), this);
    m_saveDefinition = button(QStringLiteral("保存定义[&S]"), this);
    m_clearDefinition = button(QStringLiteral("清空定义[&D]"), this);
    m_selectAll = button(QStringLiteral("全选"), this);
    m_unselectAll = button(QStringLiteral("全撤"), this);
    connect(m_browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(m_import, &QPushButton::clicked, this, [this] { ImportClick(); });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveDefinition, &QPushButton::clicked, this, [this] { SaveDefinitionClick(); });
    connect(m_clearDefinition, &QPushButton::clicked, this, [this] { ClearDefinitionClick(); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { SelectAllClick(); });
    connect(m_unselectAll, &QPushButton::clicked, this, [this] { UnselectAllClick(); });

    m_definitionGrid = new ui::DataGrid(this);
    m_definitionGrid->setObjectName(QStringLiteral("DBGridEh1"));
    m_definitionGrid->setDataset(&m_definition);
    {
        ui::DataGrid::LayoutUpdate update(*m_definitionGrid);
        // The number and the field title are fixed by the definition; the user edits just the
        // sheet column and the tick.
        m_definitionGrid->addColumn(QStringLiteral("XH"), QStringLiteral("序号"), 50).setReadOnly(true);
        m_definitionGrid->addColumn(QStringLiteral("ZDMC"), QStringLiteral("导入项目"), 160).setReadOnly(true);
        m_definitionGrid->addColumn(QStringLiteral("BL"), QStringLiteral("数据源文件表栏"), 180)
            .setPickList(&m_columnChoices, QStringLiteral("BL"), QStringLiteral("MC"));
        m_definitionGrid->addColumn(QStringLiteral("XZ"), QStringLiteral("选择"), 50)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }

    auto *source = new QHBoxLayout;
    source->addWidget(new QLabel(QStringLiteral("数据源文件(Excel)："), this));
    source->addWidget(m_fileEdit, 1);
    source->addWidget(m_browse);
    auto *help = new QLabel(QString::fromUtf8(kSourceHelp), this);
    help->setWordWrap(true);

    auto *definitionButtons = new QHBoxLayout;
    definitionButtons->addWidget(m_selectAll);
    definitionButtons->addWidget(m_unselectAll);
    definitionButtons->addStretch();
    definitionButtons->addWidget(m_saveDefinition);
    definitionButtons->addWidget(m_clearDefinition);
    auto *group = new QGroupBox(QStringLiteral("定义导入项目"), this);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_definitionGrid);
    groupLayout->addLayout(definitionButtons);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_import);
    buttons->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(source);
    layout->addWidget(help);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    resize(560, 480);
}

TFormImportData::~TFormImportData() = default;

// Returns the dialog's result code, not a row count. Importing does not close the dialog, so the
// code does not tell whether rows were added.
int TFormImportData::Execute(QWidget *owner, ui::DataGrid *grid, const QString &definitionName,
                             ImportRowHook onRowAppended)
{
    TFormImportData dialog(owner, grid, definitionName, std::move(onRowAppended));
    return ui::runModal(dialog);
}

// Writes one unticked row for each shown column of the grid, with no sheet column chosen yet. The
// flag lifts the BeforeInsert guard for these inserts and is lowered again on failure too.
void TFormImportData::buildDefaultDefinition()
{
    m_buildingDefault = true;
    try {
        int xh = 0;
        for (int i = 0; i < m_grid->columnCount(); ++i) {
            const ui::DataGridColumn &column = m_grid->column(i);
            if (!column.isShown())
                continue;
            m_definition.Append();
            m_definition.FieldByName(QStringLiteral("BBName")).SetAsString(m_definitionName);
            // Counts shown columns only: if the second of three is hidden, the first and third get
            // 1 and 2.
            m_definition.FieldByName(QStringLiteral("XH")).SetAsInteger(++xh);
            m_definition.FieldByName(QStringLiteral("ZD")).SetAsString(column.fieldName());
            m_definition.FieldByName(QStringLiteral("ZDMC")).SetAsString(column.title());
            m_definition.FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("F"));
            m_definition.Post();
        }
        m_definition.First();
    } catch (...) {
        m_buildingDefault = false;
        throw;
    }
    m_buildingDefault = false;
}

// Rebuilds the pick list for the sheet column. BL is the stored key and MC the text shown.
void TFormImportData::fillColumnChoices(const QStringList &columns)
{
    m_columnChoices.EmptyDataSet();
    // The first choice leaves a field out of the import.
    m_columnChoices.Append();
    // BL is left unset here, and that is what makes this choice mean "no column".
    m_columnChoices.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("空"));
    m_columnChoices.Post();
    for (const QString &name : columns) {
        // A column without a heading could not be told from the blank choice, so it is not
        // offered.
        if (name.isEmpty())
            continue;
        m_columnChoices.Append();
        m_columnChoices.FieldByName(QStringLiteral("BL")).SetAsString(name);
        m_columnChoices.FieldByName(QStringLiteral("MC")).SetAsString(name);
        m_columnChoices.Post();
    }
    m_columnChoices.First();
}

// The table, the open flag and the resume position belong together; a position kept from an old
// sheet would skip rows of the next one.
void TFormImportData::closeSource()
{
    m_source = {};
    m_sourceOpen = false;
    m_sourceRow = 0;
}

void TFormImportData::BrowseClick()
{
    QFileDialog dialog(this, QStringLiteral("选择数据源"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    dialog.setNameFilter(QStringLiteral("Excel files (*.xls *.xlsx)"));
    // Cancelling leaves the sheet opened before in use.
    if (ui::runModal(dialog) != QDialog::Accepted)
        return;
    const QString path = dialog.selectedFiles().value(0);
    if (!path.isEmpty())
        OpenSource(path);
}

// Returns true once the sheet is in memory with at least one column. After a failure the source
// stays closed, so ImportClick refuses to run.
bool TFormImportData::OpenSource(const QString &path)
{
    m_fileEdit->setText(path);
    // A new choice replaces the sheet read before, whatever becomes of it.
    closeSource();
    fillColumnChoices({});
    if (!QFileInfo(path).isFile()) {
        warn(this, QStringLiteral("[数据源文件]不存在！"));
        return false;
    }
    QString error;
    files::SheetTable table;
    {
        // The inner block ends the busy cursor before a message box can appear.
        core::BusyCursor wait;
        table = files::readSheetTable(path, QStringLiteral("Sheet1"), &error);
    }
    if (!error.isEmpty()) {
        warn(this, QStringLiteral("打开数据源文件失败！\n\n失败原因：") + error
                       + QStringLiteral("\n\n解决方法：请先关闭[") + path + QStringLiteral("]，然后再尝试导入!"));
        return false;
    }
    // A sheet with headings but no rows passes this test; ImportClick then reports that there is
    // no data.
    if (table.columns.isEmpty()) {
        warn(this, QStringLiteral("[数据源文件]无数据！"));
        return false;
    }
    m_source = std::move(table);
    m_sourceOpen = true;
    fillColumnChoices(m_source.columns);
    return true;
}

// Returns the number of rows appended by this call, 0 if it was refused or declined. The position
// in the sheet outlives the call: if the fifth row fails, four rows stay in the target and the
// next click starts at the fifth, so none is added twice. After a full run the position is at the
// end, and a further click adds nothing until the source is opened again.
int TFormImportData::ImportClick()
{
    if (!m_sourceOpen) {
        warn(this, QStringLiteral("请先选择[数据源文件]！"));
        return 0;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要导入数据吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return 0;

    // An edit still open in the grid has to be posted first so that it counts; if the post is
    // refused, nothing is imported.
    if (m_definition.State() != db::DatasetState::Browse && !m_definition.Post())
        return 0;

    // The field each sheet column fills; empty for the columns left out.
    struct DefinitionRow
    {
        int xh;
        QString field;
        QString column;
        bool chosen;
    };
    std::vector<DefinitionRow> rows;
    const db::Field &xh = m_definition.FieldByName(QStringLiteral("XH"));
    const db::Field &zd = m_definition.FieldByName(QStringLiteral("ZD"));
    const db::Field &bl = m_definition.FieldByName(QStringLiteral("BL"));
    const db::Field &xz = m_definition.FieldByName(QStringLiteral("XZ"));
    // Copies the rows by index instead of stepping the cursor through the dataset the grid shows.
    for (int r = 0; r < m_definition.RecordCount(); ++r)
        rows.push_back({int(db::convert::toInteger(m_definition.ValueAt(r, xh))),
                        db::convert::toText(m_definition.ValueAt(r, zd)).trimmed(),
                        db::convert::toText(m_definition.ValueAt(r, bl)).trimmed(),
                        selected(m_definition.ValueAt(r, xz))});
    // Order matters when two chosen rows name the same sheet column, since the later one
    // overwrites the earlier in the map. With numbers 2 and 5, the field of row 5 gets the column.
    // Stable sorting keeps rows with equal numbers in dataset order.
    std::stable_sort(rows.begin(), rows.end(), [](const DefinitionRow &a, const DefinitionRow &b) { return a.xh < b.xh; });

    // One entry for each sheet column, at the same index as its cells in a row.
    QStringList map(m_source.columns.size());
    for (const DefinitionRow &row : rows) {
        if (!row.chosen || row.column.isEmpty())
            continue;
        // A saved definition may name headings that the present sheet lacks. The whole import
        // stops here, before the target is touched.
        const int index = m_source.indexOf(row.column);
        if (index < 0) {
            warn(this, QStringLiteral("当前行的[数据源文件表栏]在[数据源文件]中不存在！"));
            return 0;
        }
        map[index] = row.field;
    }
    if (std::all_of(map.cbegin(), map.cend(), [](const QString &field) { return field.isEmpty(); })) {
        warn(this, QStringLiteral("请先设置[数据源文件表栏]，然后再导入！"));
        return 0;
    }

    db::Dataset &target = *m_target;
    // Kept so that the caller's own tag can be put back after the import.
    const int previousTag = target.Tag();
    int appended = 0;
    QString failure;
    {
        core::BusyCursor wait;
        m_grid->setUpdatesEnabled(false);
        // Marks the target for the length of the loop, so code run by its events can read from the
        // tag that an import is under way.
        target.SetTag(ImportingTag);
        try {
            // Starts where the last call stopped. The position moves on only after a row is
            // posted, so on failure it still points at the failing row.
            for (; m_sourceRow < m_source.rows.size(); ++m_sourceRow) {
                const QVariantList &cells = m_source.rows.at(m_sourceRow);
                // The index starts at 0 and the headings take sheet row 1, so index 0 is reported
                // as row 2.
                const QString refused = QStringLiteral("数据源文件第%1行未被接受").arg(m_sourceRow + 2);
                // Outside the inner try, because a refused append leaves no new row to cancel.
                if (!target.Append())
                    throw std::runtime_error(refused.toStdString());
                try {
                    // Runs before the cells are copied, so values from the sheet win over defaults
                    // set by the hook.
                    if (m_onRowAppended)
                        m_onRowAppended(target);
                    for (qsizetype c = 0; c < map.size(); ++c) {
                        if (map.at(c).isEmpty())
                            continue;
                        db::Field &field = target.FieldByName(map.at(c));
                        // A row shorter than the headings yields an invalid value here instead of
                        // an index error. Like an empty cell, it clears the field, even one the
                        // hook has filled.
                        const QVariant cell = cells.value(c);
                        if (cell.isNull() || !cell.isValid())
                            field.Clear();
                        else
                            field.SetValue(cell);
                    }
                    if (!target.Post())
                        throw std::runtime_error(refused.toStdString());
                } catch (...) {
                    // The failing row goes; those before it stay pending in the target.
                    target.Cancel();
                    // Passed on to the handlers below, which turn it into the failure text and let
                    // the tag and grid updates be restored.
                    throw;
                }
                ++appended;
            }
        } catch (const db::Abort &) {
            // The exception's own text is not used here; the user is told which sheet row was
            // refused.
            failure = QStringLiteral("数据源文件第%1行未被接受").arg(m_sourceRow + 2);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        target.SetTag(previousTag);
        m_grid->setUpdatesEnabled(true);
    }
    // Tests for null, not empty, so an exception with an empty message still counts as a failure.
    if (!failure.isNull()) {
        ShowMsgBoxWithReason(this, QStringLiteral("导入失败！"), failure, kCaption, MB_OK | MB_ICONWARNING);
        // The rows before the failing one were posted and stay, so they are reported to the
        // caller.
        return appended;
    }
    // Reached with 0 when the sheet has no data rows or when an earlier click has already taken
    // them all.
    if (appended == 0)
        warn(this, QStringLiteral("[数据源文件]无数据！"));
    else
        ShowMsgBox(this, QStringLiteral("导入成功！"), kCaption, MB_OK);
    return appended;
}

// Posts an open edit, then writes the cached changes in one transaction. Returns false when the
// post is refused or an exception is reported to the user.
bool TFormImportData::SaveDefinitionClick()
{
    try {
        if (m_definition.State() != db::DatasetState::Browse && !m_definition.Post())
            return false;
        db::Transaction tx(MainDb());
        m_definition.ApplyUpdates(false);
        tx.commit();
        // Runs only after the database commit. If an earlier step throws, it is skipped and the
        // edits are not marked as saved.
        m_definition.CommitUpdates();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, kSaveFailed, QString::fromUtf8(e.what()), kCaption,
                             MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK);
    return true;
}

// Deletes in memory only: without a save, the stored definition is back at the next opening. Once
// the empty state is saved, the next opening finds no rows and builds the default from the grid.
void TFormImportData::ClearDefinitionClick()
{
    // Drops an edit in progress, so the deletions start from a settled row.
    m_definition.Cancel();
    while (!m_definition.IsEmpty()) {
        m_definition.Last();
        // A refused delete leaves the dataset non-empty, so without this exit the loop would not
        // end.
        if (!m_definition.Delete())
            break;
    }
}

namespace {

// Sets XZ on each row from the last to the first, which leaves the cursor on the first row. The
// test on RecNo comes before Prior, so the first row is also written and then ends the loop. An
// empty definition has no row to post and returns at once.
void markAll(db::Dataset &definition, const QString &value)
{
    if (definition.IsEmpty())
        return;
    definition.Last();
    while (true) {
        definition.FieldByName(QStringLiteral("XZ")).SetAsString(value);
        definition.Post();
        if (definition.RecNo() <= 1)
            break;
        definition.Prior();
    }
}

} // namespace

// Also ticks rows without a sheet column; ImportClick passes over those, so ticking everything
// does not by itself import more fields.
void TFormImportData::SelectAllClick()
{
    markAll(m_definition, QStringLiteral("T"));
}

// Keeps the chosen sheet columns, so a row can be ticked again without picking its column anew.
void TFormImportData::UnselectAllClick()
{
    markAll(m_definition, QStringLiteral("F"));
}

} // namespace lumora::masterdata
