#pragma once

#include "platform/files/spreadsheet.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QVariantList>

class QWidget;

namespace lumora::db {
class Dataset;
} // namespace lumora::db

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::core {

// Columns and rows ready for the workbook writer.
struct ExportSheet
{
    QList<files::SheetColumn> columns;
    QList<QVariantList> rows;
};

// The visible fields of the dataset in field order, labelled with their display labels, and
// every record of its current view. Integer fields are whole numbers, float fields numbers with
// two places, date-time fields dates (with the time when the field's Tag is non-zero); anything
// else is text. The cursor does not move. Secret columns (schema::isSecretColumn) are left out
// here and in SheetOfGrid, even when shown.
ExportSheet SheetOfDataset(const db::Dataset &dataset);
// What the grid shows: its shown columns in display order with their titles; a pick-list
// column gives the list's text, as the cell does.
ExportSheet SheetOfGrid(const ui::DataGrid &grid);

// Writes one titled workbook of a dataset or a grid (the grid wins when both are set). Without
// either nothing is written. Used directly by exports that choose their own file names.
class TCovExcel
{
public:
    TCovExcel();

    QString FileName;
    db::Dataset *DataSet = nullptr; // not owned
    ui::DataGrid *Grid = nullptr;   // not owned
    QString Title;
    QFont TitleFont;

    // Throws files::SpreadsheetError.
    void WriteWorkbook();
};

// "另存为" for a workbook named after the title. Empty when the user cancels. The dialog's
// object name is "SaveDialog1".
QString ChooseExportFile(const QString &title, QWidget *parent = nullptr);

// Asks for the file and writes the dataset's visible fields (the grid's shown columns) under the
// title; a closed dataset is opened first and is left on its first record. Errors are shown with
// the program's title as caption. True when the workbook was written.
bool ExportToExcel(db::Dataset &dataset, const QString &title,
                   const QString &titleFontName = QStringLiteral("黑体"), int titleFontSize = 18,
                   QWidget *parent = nullptr);
bool ExportToExcel(ui::DataGrid &grid, const QString &title,
                   const QString &titleFontName = QStringLiteral("黑体"), int titleFontSize = 18,
                   QWidget *parent = nullptr);

} // namespace lumora::core
