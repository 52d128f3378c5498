#pragma once

#include "platform/db/dataset.h"
#include "platform/files/spreadsheet.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::masterdata {

// Called for every row the import appends, in Insert state, after the target's own insert
// handlers ran and before the sheet's values are set (so a sheet column wins over what the hook
// sets). Throwing stops the import like any other error of that row.
using ImportRowHook = std::function<void(db::Dataset &target)>;

// "导入外部数据": appends the rows of a workbook's "Sheet1" (.xls or .xlsx) to the dataset behind
// a caller's grid, mapping sheet columns to fields by the definition kept in GG_IMPORT under the
// caller's definition name. The rows become pending rows of the target; nothing but the
// definition is ever written to the database here.
//
// While rows are appended the target's Tag is ImportingTag (restored afterwards), so insert
// handlers can tell imported rows from typed ones. Values are set directly: field change
// handlers run, set-text handlers do not.
class TFormImportData : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ImportingTag = 1;

    // The target is grid->dataset(); it must be open and accept appends (throws
    // std::invalid_argument otherwise). Reads the definition (throws DbError).
    TFormImportData(QWidget *owner, ui::DataGrid *grid, const QString &definitionName,
                    ImportRowHook onRowAppended = {});
    ~TFormImportData() override;

    // What callers do: create the dialog over the grid, show it modally, free it.
    static int Execute(QWidget *owner, ui::DataGrid *grid, const QString &definitionName,
                       ImportRowHook onRowAppended = {});

    // "浏览...": the open dialog, then OpenSource on the chosen file.
    void BrowseClick();
    // Puts the path into the path box and opens its sheet, telling the user when the file is
    // missing, unreadable or empty. True when a sheet with columns is open.
    bool OpenSource(const QString &path);
    // "导入[&I]": the rows appended (0 when the import did not run or stopped on its first row).
    int ImportClick();
    // "保存定义[&S]": true when the definition was written.
    bool SaveDefinitionClick();
    // "清空定义[&D]": deletes every row of the definition (written by the next save).
    void ClearDefinitionClick();
    // "全选" / "全撤".
    void SelectAllClick();
    void UnselectAllClick();

    db::Dataset &Definition() { return m_definition; }
    db::Dataset &Target() const { return *m_target; }
    ui::DataGrid *DefinitionGrid() const { return m_definitionGrid; }
    QLineEdit *FileEdit() const { return m_fileEdit; }
    bool SourceOpen() const { return m_sourceOpen; }
    QStringList SourceColumns() const { return m_source.columns; }
    // The next sheet row an import starts from (0-based among the data rows).
    int SourceRow() const { return m_sourceRow; }

private:
    void buildDefaultDefinition();
    void closeSource();
    void fillColumnChoices(const QStringList &columns);

    ui::DataGrid *m_grid = nullptr;
    db::Dataset *m_target = nullptr;
    QString m_definitionName;
    ImportRowHook m_onRowAppended;
    db::Dataset m_definition;
    db::Dataset m_columnChoices;
    bool m_buildingDefault = false;

    files::SheetTable m_source;
    bool m_sourceOpen = false;
    int m_sourceRow = 0;

    QLineEdit *m_fileEdit = nullptr;
    ui::DataGrid *m_definitionGrid = nullptr;
    QPushButton *m_browse = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_exit = nullptr;
    QPushButton *m_saveDefinition = nullptr;
    QPushButton *m_clearDefinition = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_unselectAll = nullptr;
};

} // namespace lumora::masterdata
