#pragma once

#include "platform/db/dataset.h"

#include <QColor>

#include <functional>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableView>

class QAbstractButton;
class QHeaderView;

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumora::db {
class DatasetModel;
} // namespace lumora::db

namespace lumora::ui {

class DataGrid;

enum class SortMarker { None, Ascending, Descending };

// What a column's cell in the footer line shows.
enum class FooterKind {
    None,
    Sum,         // the sum of the column over the visible rows
    RecordCount, // the footer text with "%1" replaced by the number of visible rows
    Text,        // the footer text as it is
    MoneySum,    // the sum with two decimals, empty when it comes to zero (a document's amounts)
};

// One column of a DataGrid, bound to a dataset field by name. The grid owns its columns; a
// column's index is its place in the grid, whatever is hidden.
class DataGridColumn
{
public:
    DataGridColumn(const DataGridColumn &) = delete;
    DataGridColumn &operator=(const DataGridColumn &) = delete;

    DataGrid &grid() const { return *m_grid; }
    int index() const;
    const QString &fieldName() const { return m_fieldName; }
    // The dataset's field of that name; nullptr while the dataset has none.
    db::Field *field() const;

    // The column's own title, else the field's display label, else the field name.
    QString title() const;
    void setTitle(const QString &title);
    // A title "往来余额|预收账款" is banded: the band "往来余额" is shown above the caption
    // "预收账款" (see DataGrid::titleBandColumns). Without "|" the band is empty and the caption
    // is the whole title. Exports and layouts keep the whole title.
    QString band() const;
    QString caption() const;
    // The column's width in pixels: its own width when it has one (a user's layout, a dragged
    // title), else the grid's default for it, which follows the grid's font: room for the title
    // and for the column's width in characters — given by setCharacters, else the field's width
    // — or for its design width; a name column holds at least twelve characters.
    int width() const;
    bool hasOwnWidth() const { return m_width > 0; }
    // 0 or less: back to the default.
    void setWidth(int width);
    // The width in characters of the grid's font, one digit's width each (a Chinese character
    // takes two). 0: the field's width decides.
    int characters() const { return m_characters; }
    void setCharacters(int characters);
    // The width given to addColumn: pixels at 96 dpi, the way forms lay out their grids; scaled
    // to the screen. -1: none.
    int designWidth() const { return m_designWidth; }
    // The column's own flag. The column is shown when it is visible and its field (if the
    // dataset has it) is visible too.
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool isShown() const;
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // Invalid: the header's normal colour.
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);
    Qt::Alignment titleAlignment() const { return m_titleAlignment; }
    void setTitleAlignment(Qt::Alignment alignment);
    // The cells' alignment; none set: numbers to the right, everything else to the left.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    // Numbers: "0", "0.00", "#,##0.00" (fixed decimals, optional grouping); dates: a QDateTime
    // format such as "yyyy-MM-dd", or the same in Delphi's letters ("YYYY/MM/DD", "hh:nn"): Y and
    // D in either case, "n" or an "m" after an hour for minutes, any other "m" for the month.
    // Empty: the field's own text. Editing starts from the same text without grouping; a date
    // column is also edited in its format and the typed text is read back through it.
    QString displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format);
    // The cell editor's input mask in Delphi's edit-mask notation, "mask;keepLiterals;blank"
    // ("9999/99/99;1;_": 0 a digit that must be typed, 9 one that may be, L/l a letter, A/a a
    // letter or digit, C/c any character, \ quotes the next one). The literals are always part
    // of the entered text. Empty: no mask.
    QString editMask() const { return m_editMask; }
    void setEditMask(const QString &mask);
    // A fixed list of texts offered by a combo box when the cell is edited; the chosen text is
    // entered. Other text may be typed unless `limitToList`. A dataset pick list takes precedence.
    void setPickItems(const QStringList &items, bool limitToList = false);
    const QStringList &pickItems() const { return m_pickItems; }
    bool pickItemsOnly() const { return m_pickItemsOnly; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // A "…" button at the right of every cell; pressing it (or Ctrl+Enter) emits
    // DataGrid::editButtonClicked.
    bool alwaysShowEditButton() const { return m_editButton; }
    void setAlwaysShowEditButton(bool show);
    SortMarker sortMarker() const { return m_sortMarker; }
    void setSortMarker(SortMarker marker);

    FooterKind footerKind() const { return m_footerKind; }
    QString footerText() const { return m_footerText; }
    void setFooter(FooterKind kind, const QString &text = {});
    QFont footerFont() const;
    void setFooterFont(const QFont &font);

    // The cell shows the list's `listField` for the row whose `keyField` equals the field's
    // value and is edited with a combo box of the list's rows. A look-up field gets the same
    // behaviour from its own definition (editing writes its key field).
    void setPickList(db::Dataset *list, const QString &keyField, const QString &listField);
    db::Dataset *pickList() const { return m_pickList.data(); }
    // A check box instead of text: checked when the value equals `checkedValue` (letter case
    // ignored); toggling enters one of the two values as text.
    void setCheckValues(const QString &checkedValue, const QString &uncheckedValue);
    bool isCheckColumn() const { return !m_checkedValue.isEmpty(); }

private:
    friend class DataGrid;
    friend class GridModel;
    DataGridColumn(DataGrid *grid, const QString &fieldName);
    void changed();

    DataGrid *m_grid;
    QString m_fieldName;
    QString m_title;
    int m_width = -1;
    int m_characters = 0;
    int m_designWidth = -1;
    bool m_visible = true;
    bool m_readOnly = false;
    QColor m_titleColor;
    Qt::Alignment m_titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment m_alignment = {};
    QString m_displayFormat;
    QString m_editMask;
    QStringList m_pickItems;
    bool m_pickItemsOnly = false;
    int m_tag = 0;
    bool m_editButton = false;
    SortMarker m_sortMarker = SortMarker::None;
    FooterKind m_footerKind = FooterKind::None;
    QString m_footerText;
    QFont m_footerFont;
    bool m_footerFontSet = false;
    QPointer<db::Dataset> m_pickList;
    QString m_pickKeyField, m_pickListField;
    QString m_checkedValue, m_uncheckedValue;
};

class GridModel;
class GridFooter;
class BandedHeader;
class GridDelegate;
class FrozenView;

// A grid over a Dataset, as data-entry forms use it: columns bound to fields, a footer line of
// sums, frozen columns on the left, in-place editing through the fields' set-text handlers,
// pick-list columns, sorting by a title, and the keys a clerk expects — Enter (and Tab) moves to
// the next editable cell and on to the next row, Esc cancels the row being edited, Insert and
// Delete are left to the form (signals).
//
// The grid's current row is the dataset's current row in both directions; leaving an edited row
// posts it. Errors of editing and posting are emitted and, unless turned off, shown as a warning.
// Set the data through setDataset, never setModel.
class DataGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    void setDataset(db::Dataset *dataset);
    db::Dataset *dataset() const { return m_dataset.data(); }
    db::DatasetModel *datasetModel() const;

    // Columns. Until one is added the grid shows one column per field of the dataset, rebuilt
    // when the fields change; added columns stay as they are. width is the column's design width
    // (pixels at 96 dpi); -1 sizes the column to its field and title.
    DataGridColumn &addColumn(const QString &fieldName, const QString &title = {}, int width = -1);
    // Back to one column per field.
    void clearColumns();
    int columnCount() const { return int(m_columns.size()); }
    DataGridColumn &column(int index) const;
    // The first column of the field (letter case ignored); nullptr when there is none.
    DataGridColumn *columnByField(const QString &fieldName) const;

    // Changes to columns between begin and end are applied once, at the end (they nest).
    void beginLayoutUpdate();
    void endLayoutUpdate();
    class LayoutUpdate
    {
    public:
        explicit LayoutUpdate(DataGrid &grid) : m_grid(grid) { m_grid.beginLayoutUpdate(); }
        ~LayoutUpdate() { m_grid.endLayoutUpdate(); }
        LayoutUpdate(const LayoutUpdate &) = delete;
        LayoutUpdate &operator=(const LayoutUpdate &) = delete;

    private:
        DataGrid &m_grid;
    };

    // The first `count` shown columns stay in place when the grid scrolls sideways (0..columnCount()).
    void setFrozenColumnCount(int count);
    int frozenColumnCount() const { return m_frozenCount; }
    bool isFrozen(int column) const;
    // The view drawn over the frozen columns.
    QTableView *frozenView() const;

    void setFooterVisible(bool visible);
    bool footerVisible() const { return m_footerVisible; }
    // Invalid: the palette's button colour.
    void setFooterColor(const QColor &color);
    QColor footerColor() const;
    QString footerText(int column) const;
    QWidget *footer() const;
    // Figures over a whole result of which the grid holds only a part (a page of a long list):
    // RecordCount shows `count` and a Sum or MoneySum column the sum given for its field (none
    // given: 0) instead of figures of the loaded rows. nullopt: the loaded rows' figures again.
    struct FooterFigures
    {
        qlonglong count = 0;
        QHash<QString, double> sums; // by field name, any letter case
    };
    void setFooterFigures(std::optional<FooterFigures> figures);

    // The font colour of every cell of a row (0-based), asked as the cells are drawn; an invalid
    // colour keeps the normal one. Forms mark rows by their values this way.
    void setRowTextColor(std::function<QColor(int row)> color);
    QColor rowTextColor(int row) const;
    // The same for single cells (row, column index); a valid colour here wins over the row's.
    void setCellTextColor(std::function<QColor(int row, int column)> color);
    QColor cellTextColor(int row, int column) const;

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    void setShowErrors(bool show) { m_showErrors = show; }
    // Whether the cell can be changed from the grid (an editable or check-box column).
    bool isCellEditable(int row, int column) const;

    // Banded titles: while a shown column's title has a band, the header has two rows; shown
    // neighbours (both frozen or both scrolling) with the same band share one band cell above
    // their captions, and a column without a band takes both rows.
    bool hasBandedTitles() const;
    // The first and last column of the band cell over the column; {-1, -1} without a band.
    std::pair<int, int> titleBandColumns(int column) const;
    // That band cell in the coordinates of the header that shows the column; empty without a band.
    QRect titleBandRect(int column) const;
    // The caption cell of the column (the whole header height when it has no band).
    QRect titleCaptionRect(int column) const;

    // A title click sorts by that column when set (off by default: forms decide).
    void setSortOnTitleClick(bool sort) { m_sortOnTitleClick = sort; }
    // Sorts `query` (default: the grid's dataset) by the column's field: ascending, or
    // descending when the column is marked ascending; marks the column. Only while the query is
    // open and browsing and the column shows a data field; false otherwise.
    bool toggleSort(int column, db::Dataset *query = nullptr);

    // Enter's move: the next editable cell of the row, else the first of the next row. At the
    // last row enterPastLastRow is emitted first, so the form may append one. A grid without
    // editable cells emits activated instead. Returns whether the current cell moved.
    bool moveToNextEditableCell();
    bool moveToPreviousEditableCell();

    // A cell editor is open (in the grid or in the frozen view).
    bool isEditing() const;

    // Keeps a cell of the scrolling columns clear of the frozen ones; a frozen cell scrolls
    // only vertically.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    using QTableView::edit;

signals:
    void titleClicked(int column);
    void editButtonClicked(int row, int column);
    void insertKeyPressed();
    void deleteKeyPressed();
    void enterPastLastRow();
    void errorOccurred(const QString &message);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void updateGeometries() override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class DataGridColumn;
    friend class GridModel;
    friend class GridFooter;
    friend class FrozenView;
    friend class GridDelegate;
    friend class BandedHeader;

    void columnChanged();
    void syncAutoColumns();
    void afterReset();
    void applyColumns();
    void updateFrozen();
    void updateFrozenGeometry();
    int frozenWidth() const;
    void updateSortIndicator();
    void invalidateFooter();
    void computeFooter() const;
    void followDatasetRow(int row);
    void restoreCurrent();
    void reportError(const QString &message);
    void onSectionResized(int logical, int newSize, bool fromFrozen);
    void onTitleClicked(int logical);
    bool handleEditButtonPress(QTableView *view, QMouseEvent *event);
    QRect editButtonRect(const QRect &cell) const;
    int defaultWidth(const DataGridColumn &column) const;
    int footerHeight() const;
    QHeaderView *headerOf(int column) const;
    bool moveToEditable(bool forward);

    QPointer<db::Dataset> m_dataset;
    GridModel *m_model = nullptr;
    FrozenView *m_frozen = nullptr;
    GridFooter *m_footer = nullptr;
    std::vector<std::unique_ptr<DataGridColumn>> m_columns;
    bool m_autoColumns = true;
    int m_frozenCount = 0;
    bool m_footerVisible = false;
    QColor m_footerColor;
    mutable std::vector<QString> m_footerCache;
    std::optional<FooterFigures> m_footerFigures;
    mutable bool m_footerDirty = true;
    bool m_readOnly = false;
    std::function<QColor(int)> m_rowTextColor;
    std::function<QColor(int, int)> m_cellTextColor;
    bool m_showErrors = true;
    bool m_sortOnTitleClick = false;
    int m_sortColumn = -1;
    int m_layoutUpdates = 0;
    bool m_layoutPending = false;
    bool m_applying = false;
    bool m_syncing = false;
    bool m_inGeometries = false;
    // QTableView's corner button, placed by the grid's own layout pass.
    QPointer<QAbstractButton> m_corner;
    int m_keepColumn = 0;
};

} // namespace lumora::ui
