/*
 * Turns a dataset or a data grid into a titled xlsx workbook. Both ExportToExcel overloads lead to
 * exportWith, which asks for a file name, opens a closed dataset, fills a TCovExcel and turns
 * failures into a message box. WriteWorkbook can also be called directly; it builds an ExportSheet
 * from the grid or the dataset and hands it to files::writeXlsx. The two sheet builders share the
 * same secrecy filter and the same column and cell conversion, and both must give each row exactly
 * one cell per column.
 */
#include "core/printing/export.h"

#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/session.h"

#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStringDecoder>

#include <algorithm>
#include <exception>
#include <vector>

namespace lumora::core {

namespace {

// Password hashes and the like stay out of every workbook, shown or not; so do the fields a list
// keeps for its grid alone.
bool secret(const db::Field &field)
{
    return !field.Output() || schema::isSecretColumn(field.DataSet().UpdateTable(), field.Name());
}

// The label comes from the caller because a dataset column uses the field's display label and a
// grid column its own title. The kind chosen here has to agree with what cellFor returns for the
// same type.
files::SheetColumn columnFor(const db::Field &field, const QString &label)
{
    files::SheetColumn column;
    column.label = label;
    switch (field.DataType()) {
    case db::FieldType::Integer:
        column.kind = files::SheetColumn::Number;
        column.decimals = 0;
        break;
    case db::FieldType::Float:
        column.kind = files::SheetColumn::Number;
        column.decimals = 2;
        break;
    case db::FieldType::DateTime:
        // Date-time columns usually hold days; a field tagged non-zero asks for the time too.
        column.kind = field.Tag() != 0 ? files::SheetColumn::DateTime : files::SheetColumn::Date;
        break;
    case db::FieldType::String:
    case db::FieldType::Blob:
        column.kind = files::SheetColumn::Text;
        break;
    }
    return column;
}

QVariant cellFor(const QVariant &value, db::FieldType type)
{
    // A null value becomes an empty cell, not a 0 or an empty text.
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case db::FieldType::Integer:
    case db::FieldType::Float:
    case db::FieldType::DateTime:
        return value;
    case db::FieldType::String:
        return db::convert::toText(value);
    case db::FieldType::Blob: {
        // Memo text is worth a cell; pictures and other binary data are not.
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The error flag is known only after decoding, so the order matters. Bytes such as FF D8
        // are not valid UTF-8 and give an empty cell.
        const QString text = decoder(value.toByteArray());
        return decoder.hasError() ? QVariant() : QVariant(text);
    }
    }
    return {};
}

QString plainFileName(QString title)
{
    // A separator in the title would otherwise be read as a folder: "In/Out" is offered as
    // "In-Out".
    for (QChar &c : title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('-');
    }
    return title.trimmed();
}

bool exportWith(db::Dataset *dataset, ui::DataGrid *grid, const QString &title,
                const QString &titleFontName, int titleFontSize, QWidget *parent)
{
    // The name is asked for before the dataset is opened, so cancelling costs no query. The caller
    // gets false for a cancel as well as for a failure.
    const QString fileName = ChooseExportFile(title, parent);
    if (fileName.isEmpty())
        return false;

    QCoreApplication::processEvents();
    QString failure;
    {
        BusyCursor wait;
        try {
            // The dataset is null for a grid that has none. Opening happens inside the try so that
            // a failing query is reported like a failing write.
            if (dataset && !dataset->Active())
                dataset->Open();

            TCovExcel excel;
            excel.FileName = fileName;
            excel.DataSet = dataset;
            excel.Grid = grid;
            excel.Title = title;
            excel.TitleFont.setFamily(titleFontName);
            excel.TitleFont.setPointSize(titleFontSize);
            excel.WriteWorkbook();

            if (dataset) {
                // By now the file is written. Without this inner try, an Abort from First() would
                // reach the outer handler and the export would return false.
                try {
                    dataset->First();
                } catch (const db::Abort &) {
                    // A refused post keeps the cursor where the user left it.
                }
            }
            return true;
        } catch (const files::SpreadsheetError &e) {
            failure = e.message();
        } catch (const BusinessError &e) {
            failure = e.message();
        } catch (const db::Abort &) {
            // An Abort ends the export quietly, with no message box.
            return false;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // The cursor is back before the box asks for a click.
    ShowMsgBox(parent, failure, Session().ProgramTitle, MB_OK | MB_ICONERROR);
    return false;
}

} // namespace

ExportSheet SheetOfDataset(const db::Dataset &dataset)
{
    std::vector<const db::Field *> fields;
    ExportSheet sheet;
    for (int i = 0; i < dataset.FieldCount(); ++i) {
        // Fields and columns grow in the same pass, so position n means the same field in both.
        // With the second of three fields hidden, each row gets two cells, from the first and
        // third.
        const db::Field &f = dataset.Fields(i);
        if (!f.Visible() || secret(f))
            continue;
        fields.push_back(&f);
        sheet.columns << columnFor(f, f.DisplayLabel());
    }
    const int count = dataset.RecordCount();
    sheet.rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVariantList row;
        row.reserve(qsizetype(fields.size()));
        for (const db::Field *f : fields)
            row << cellFor(dataset.ValueAt(r, *f), f->DataType());
        sheet.rows << row;
    }
    return sheet;
}

ExportSheet SheetOfGrid(const ui::DataGrid &grid)
{
    std::vector<const ui::DataGridColumn *> shown;
    for (int c = 0; c < grid.columnCount(); ++c) {
        const ui::DataGridColumn &column = grid.column(c);
        // A column without a field can't be secret and is kept; its cells stay blank.
        if (column.isShown() && !(column.field() && secret(*column.field())))
            shown.push_back(&column);
    }
    // Titles may have been dragged into another order.
    const QHeaderView *header = grid.horizontalHeader();
    // With columns A, B, C and C dragged to the front, the visual indexes are 1, 2, 0 and the
    // sheet runs C, A, B.
    std::stable_sort(shown.begin(), shown.end(), [header](const ui::DataGridColumn *a, const ui::DataGridColumn *b) {
        return header->visualIndex(a->index()) < header->visualIndex(b->index());
    });

    ExportSheet sheet;
    for (const ui::DataGridColumn *c : shown) {
        const db::Field *f = c->field();
        files::SheetColumn column;
        // A pick-list column holds text even over an integer field, so it must not take the
        // field's number kind.
        if (f && !c->pickList())
            column = columnFor(*f, c->title());
        else
            column.label = c->title();
        sheet.columns << column;
    }

    const db::Dataset *dataset = grid.dataset();
    // A grid without a dataset still gives its column titles, with no rows.
    const int count = dataset ? dataset->RecordCount() : 0;
    sheet.rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVariantList row;
        row.reserve(qsizetype(shown.size()));
        for (const ui::DataGridColumn *c : shown) {
            const db::Field *f = c->field();
            if (!f) {
                // The blank holds the place; without it the later values would slip one column to
                // the left.
                row << QVariant();
                continue;
            }
            QVariant value;
            try {
                value = dataset->ValueAt(r, *f);
            } catch (const std::exception &) {
                // A look-up over a missing field shows nothing in the grid either.
            }
            // The model is asked by the column's own index, not its place in the sorted list, and
            // row r has to be the same record in the model and the dataset.
            if (c->pickList()) {
                // The list's text for the code, exactly as the cell shows it.
                row << (value.isValid() && !value.isNull()
                            ? grid.model()->index(r, c->index()).data(Qt::DisplayRole)
                            : QVariant());
            } else {
                row << cellFor(value, f->DataType());
            }
        }
        sheet.rows << row;
    }
    return sheet;
}

TCovExcel::TCovExcel() = default;

// Opens nothing itself; exportWith has done that before calling.
void TCovExcel::WriteWorkbook()
{
    ExportSheet sheet;
    if (Grid)
        sheet = SheetOfGrid(*Grid);
    else if (DataSet)
        sheet = SheetOfDataset(*DataSet);
    else
        return;

    files::XlsxOptions options;
    options.titleFontName = TitleFont.family();
    // Qt returns -1 here when the font's size was set in pixels, so 18 points stands in.
    options.titleFontSize = TitleFont.pointSizeF() > 0 ? TitleFont.pointSizeF() : 18;
    files::writeXlsx(FileName, Title, sheet.columns, sheet.rows, options);
}

QString ChooseExportFile(const QString &title, QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("另存为"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setNameFilter(QStringLiteral("Excel files (*.xlsx)"));
    dialog.selectFile(plainFileName(title));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return {};
    // Gives an empty string when the list is empty, which the next check treats like a cancel.
    QString fileName = dialog.selectedFiles().value(0);
    if (fileName.isEmpty())
        return {};
    // Only a name without a suffix is extended: "stock" becomes "stock.xlsx".
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xlsx");
    return fileName;
}

bool ExportToExcel(db::Dataset &dataset, const QString &title, const QString &titleFontName,
                   int titleFontSize, QWidget *parent)
{
    // The null grid makes WriteWorkbook take the dataset's fields.
    return exportWith(&dataset, nullptr, title, titleFontName, titleFontSize, parent);
}

bool ExportToExcel(ui::DataGrid &grid, const QString &title, const QString &titleFontName,
                   int titleFontSize, QWidget *parent)
{
    // The grid's dataset goes along so that it can be opened first and rewound afterwards. Without
    // a parent, the dialogs belong to the grid's window.
    return exportWith(grid.dataset(), &grid, title, titleFontName, titleFontSize,
                      parent ? parent : grid.window());
}

} // namespace lumora::core
