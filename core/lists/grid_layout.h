#pragma once

#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QColor>
#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>

class QPushButton;
class QSpinBox;

namespace lumora::core {

// Grid and field presentation: per-operator column layouts (GG_TB_GS, GG_TB_LS), decimals per
// value kind (GG_TB_XS), cost and price columns, locked document columns and the total line.
//
// Lists of column names ("PFJ,LSJ", the sum list, a read-only list) are matched the way the
// forms write them: a field belongs to a list when its name occurs in the list's text, letter
// case ignored.

// The cost columns, hidden from operators without the cost right. Forms pass more in the same
// bracketed form.
inline const QString kCostColumns = QStringLiteral("[JJ][GZJ][CBJJ][KCJE][XSCB][XSML][XSMLL]");
// Whether a column is one of the cost columns, or of the caller's own ("[A][B]"), by whole name in any case.
bool IsCostColumn(const QString &name, const QString &extra = {});
// Sale price columns and the purchase price.
inline const QString kPriceColumns = QStringLiteral("PFJ,LSJ,HYJ,P1,P2,P3,P4,P5,JJ");
inline const QString kWarehouseColumns = QStringLiteral("CKBM,CKMC");
// Grids whose quantity column (SL or XS) carries the button that opens supervision-code entry.
inline const QString kSupervisionCodeGrids = QStringLiteral("RKD,THD,XSD_POS,XTD_POS,DBD,QCKCD");

// The decimal places of every decimal field that belongs to a value kind of GG_TB_XS. A grid
// shows the others with two decimals (ApplyGridLayout).
// Decimal fields no kind names keep their own scale, or take `unlistedDecimals` when it is given.
void ApplyFieldDecimals(db::Dataset &dataset, int unlistedDecimals = -1);

// The operator's stored layout of the grid (width, caption, visibility per column index, frozen
// columns), the decimals and date format of its columns, and the cost columns hidden under
// Settings().CostHidden whatever the layout says. An empty grid name applies no stored columns.
void ApplyGridLayout(ui::DataGrid &grid, const QString &gridName, const QString &extraCostColumns = {});
// Only the decimals and date formats of the columns, for a grid whose dataset opened after its
// layout was applied.
void ApplyColumnFormats(ui::DataGrid &grid);

// Opens TFormSetDisplayStyle for the grid ("表栏设置").
void EditGridColumns(ui::DataGrid &grid, const QString &gridName, const QString &extraCostColumns = {});

// Locks or unlocks the listed columns and colours their titles; the warehouse code column also
// gets its picker button.
void SetGridColumnsReadOnly(ui::DataGrid &grid, const QString &columns, bool readOnly, const QColor &titleColor);
// Locks or unlocks every column with a blue title (the editable columns of a document).
void SetBlueColumnsReadOnly(ui::DataGrid &grid, bool readOnly);
void ShowWarehouseColumns(ui::DataGrid &grid, bool visible);
// JJ is hidden under CostHidden (and left alone otherwise); each other price column is shown
// exactly when the allowed list names it. An empty list leaves them as they are.
void ShowPriceColumns(ui::DataGrid &grid, const QString &allowed);
void ShowPriceFields(db::Dataset &dataset, const QString &allowed);

using SetTextHandler = std::function<void(db::Field &, const QString &)>;
// Installs the handler as the set-text event of every decimal field tagged below 2 (fields
// tagged 2 or more keep their own). With an owner, the handler is used only while the owner
// lives; afterwards the fields fall back to SetDecimalFieldText.
void AttachBcdSetText(db::Dataset &dataset, SetTextHandler handler, QObject *owner);
// The same with SetDecimalFieldText as the handler.
void AttachBcdSetText(db::Dataset &dataset);

// A title click: ascending, or descending when the column is marked ascending (DataGrid::toggleSort).
void SortGridByColumn(db::Dataset &query, ui::DataGrid &grid, int column);

// The total line: "宋体" 9 in every footer cell, sums under the decimal columns of the sum list,
// "合计(记录:" + the record count + ")" under the count column.
void SetupGridFooter(ui::DataGrid &grid, const QString &countColumn, const QString &sumColumns);

// "表栏设置": the operator's layout of one grid, one row per column. Rows are built from the grid
// when none are stored; saving writes GG_TB_GS and GG_TB_LS in one transaction. Closing applies
// the rows to the grid.
class TFormSetDisplayStyle : public QDialog
{
    Q_OBJECT

public:
    TFormSetDisplayStyle(const QString &extraCostColumns, const QString &gridName, ui::DataGrid &grid,
                         QWidget *parent = nullptr);
    ~TFormSetDisplayStyle() override;

    // GG_TB_GS rows of the operator and grid, and the GG_TB_LS row.
    db::Dataset &RowsData() { return m_rows; }
    db::Dataset &FrozenData() { return m_frozen; }
    ui::DataGrid &RowsGrid() { return *m_rowsGrid; }
    QSpinBox &FrozenCountEdit() { return *m_frozenEdit; }

    void tbSaveClick();
    void tbClearClick();
    void tbExitClick();
    // The closing check; false (after the message) keeps the dialog open.
    bool FormCloseQuery();
    // Applies the rows to the grid.
    void FormClose();

    void done(int result) override;

private:
    bool rightRefused();
    bool isCostRow(int row) const;
    void buildRows();

    QString m_extraCost;
    QString m_gridName;
    ui::DataGrid &m_grid;
    db::Dataset m_rows;
    db::Dataset m_frozen;
    ui::DataGrid *m_rowsGrid = nullptr;
    QSpinBox *m_frozenEdit = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_exit = nullptr;
    bool m_rightChecked = false;
};

} // namespace lumora::core
