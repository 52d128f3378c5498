/*
 * Gives grids their number and date formats, the operator's stored layout, cost hiding, read-only
 * marks and footers, and lets the operator edit that layout. Decimals come from GG_TB_XS; widths,
 * captions and visibility from GG_TB_GS and the frozen count from GG_TB_LS, both keyed by operator
 * and grid name. Applying a layout starts from the grid's present state, puts the stored values
 * over it and the cost right over those. The dialog edits the same rows as cached updates, writes
 * them in one transaction and changes the grid when it closes. The queries are shared ones of
 * FormDM, which must exist first.
 */
#include "core/lists/grid_layout.h"

#include "core/dm.h"
#include "core/session/date_format.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/ui/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <map>
#include <optional>
#include <vector>

namespace lumora::core {

namespace {

// A plain substring test that ignores case: "SL" is also found in "ZSL". Callers that need whole
// names put delimiters around them. The empty name is excluded because every text contains it.
bool occursIn(const QString &name, const QString &text)
{
    return !name.isEmpty() && text.contains(name, Qt::CaseInsensitive);
}

// Only Float fields count as decimal; integer fields get neither a scale, a decimal format nor a
// sum.
bool isDecimal(const db::Field &f)
{
    return f.DataType() == db::FieldType::Float;
}

// One row of GG_TB_XS: a group of field names and the decimals they share.
struct DecimalKind
{
    // Needs a comma at both ends too, or kindDecimals misses the first or the last name.
    QString fields; // ",SL,JS,"
    int decimals = 0;
};

// Reads the kinds in XH order, which is also their priority, since kindDecimals takes the first
// match. The rows are copied and the shared query is closed before returning, so it is free for
// other use. Nothing is kept between calls, so a change to the table shows at the next layout.
std::vector<DecimalKind> loadDecimalKinds()
{
    db::Dataset &q = FormDM->SQL_DM_1;
    q.Close();
    q.SetSQL(QStringLiteral("select * from GG_TB_XS order by XH"));
    q.Open();
    std::vector<DecimalKind> kinds;
    // The references stay bound to the fields and give the values of whichever row the loop stands
    // on, so they are looked up once.
    const db::Field &fw = q.FieldByName(QStringLiteral("FW"));
    const db::Field &xsw = q.FieldByName(QStringLiteral("XSW"));
    for (q.First(); !q.Eof(); q.Next())
        kinds.push_back({fw.AsString(), xsw.AsInteger()});
    q.Close();
    return kinds;
}

// The decimals of the first kind whose list holds the field; -1 when none does.
int kindDecimals(const std::vector<DecimalKind> &kinds, const QString &fieldName)
{
    // The commas make this a whole-name match: ",SL," is not found in ",ZSL,JS,".
    const QString needle = QLatin1Char(',') + fieldName + QLatin1Char(',');
    for (const DecimalKind &k : kinds)
        if (k.fields.contains(needle, Qt::CaseInsensitive))
            return k.decimals;
    return -1;
}

// Turns a number of decimals into a display format: 3 gives "0.000", and -1, for a field that no
// kind lists, gives "0.00".
QString decimalFormat(int decimals)
{
    return decimals < 0 ? QStringLiteral("0.00") : QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
}

// The text stored in AllowDisplay; it must agree with the check values of the dialog's column.
QString allowText(bool visible)
{
    return visible ? QStringLiteral("T") : QStringLiteral("F");
}

} // namespace

// The brackets make the match whole: "JE" is looked for as "[JE]" and not found in "[ZJE]". Names
// in the extra list must therefore be bracketed too.
bool IsCostColumn(const QString &name, const QString &extra)
{
    return occursIn(QLatin1Char('[') + name + QLatin1Char(']'), kCostColumns + extra);
}

// ---------------------------------------------------------------------------------------------

void ApplyFieldDecimals(db::Dataset &dataset, int unlistedDecimals)
{
    const std::vector<DecimalKind> kinds = loadDecimalKinds();
    for (int i = 0; i < dataset.FieldCount(); ++i) {
        db::Field &f = dataset.Fields(i);
        if (!isDecimal(f))
            continue;
        // A listed kind wins over unlistedDecimals. With 4 from the kind and 2 passed in, the
        // field gets 4; an unlisted field gets 2, or keeps its own scale when a negative number is
        // passed.
        const int decimals = kindDecimals(kinds, f.Name());
        if (decimals >= 0)
            f.SetScale(decimals);
        else if (unlistedDecimals >= 0)
            f.SetScale(unlistedDecimals);
    }
}

namespace {

// The decimals of a decimal column (two where no kind names it) and the date format.
void formatColumn(ui::DataGridColumn &col, const std::vector<DecimalKind> &kinds, bool memory)
{
    db::Field *f = col.field();
    if (f && isDecimal(*f)) {
        const int decimals = kindDecimals(kinds, col.fieldName());
        col.setDisplayFormat(decimalFormat(decimals));
        // The scale of the field itself changes only when a kind names it and the dataset comes
        // from a query; in the other cases just the display is formatted.
        if (decimals >= 0 && !memory)
            f->SetScale(decimals);
        col.setTitleAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else if (f && f->DataType() == db::FieldType::DateTime) {
        col.setDisplayFormat(DateFormat());
    }
}

} // namespace

// Sets formats only: widths, captions, visibility and the cost right are left to ApplyGridLayout.
// A dataset without SQL text is taken to be a memory dataset.
void ApplyColumnFormats(ui::DataGrid &grid)
{
    const std::vector<DecimalKind> kinds = loadDecimalKinds();
    const db::Dataset *ds = grid.dataset();
    const bool memory = ds && ds->SQL().isEmpty();
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i)
        formatColumn(grid.column(i), kinds, memory);
}

// Stored rows are matched to columns by position, XH being the column index. Inserting or moving a
// column in a form's design therefore shifts the settings operators have stored onto other
// columns. A column without a stored row keeps its present width, title and visibility.
void ApplyGridLayout(ui::DataGrid &grid, const QString &gridName, const QString &extraCostColumns)
{
    const std::vector<DecimalKind> kinds = loadDecimalKinds();
    const QString op = Session().OperatorCode;

    // A different shared query from the one loadDecimalKinds uses, so the two do not disturb each
    // other.
    db::Dataset &q = FormDM->SQL_DM_2;
    q.Close();
    q.SetSQL(QStringLiteral("select LS from GG_TB_LS where CZYBM=? and BBName=?"));
    q.SetParams({op, gridName});
    q.Open();
    if (!q.IsEmpty()) {
        const int frozen = q.FieldByName(QStringLiteral("LS")).AsInteger();
        // Zero, or a count that would freeze every column, is ignored: with 5 columns a stored 4
        // is applied, while a stored 5 leaves the grid's own count.
        if (frozen > 0 && frozen < grid.columnCount())
            grid.setFrozenColumnCount(frozen);
    }

    struct Stored
    {
        int width = 0;
        bool visible = true;
        QString caption;
    };
    // Keyed by XH, so gaps in the numbering do no harm; if a number occurs twice, the row read
    // last wins.
    std::map<int, Stored> stored;
    if (!gridName.isEmpty()) {
        q.Close();
        q.SetSQL(QStringLiteral("select * from GG_TB_GS where CZYBM=? and BBName=? order by XH"));
        q.SetParams({op, gridName});
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            stored[q.FieldByName(QStringLiteral("XH")).AsInteger()] = {
                q.FieldByName(QStringLiteral("DisplayWidth")).AsInteger(),
                q.FieldByName(QStringLiteral("AllowDisplay")).AsBoolean(),
                q.FieldByName(QStringLiteral("DisplayName_New")).AsString(),
            };
    }
    q.Close();

    const db::Dataset *ds = grid.dataset();
    // Memory datasets keep the decimals they were defined with.
    const bool memory = ds && ds->SQL().isEmpty();
    const bool costHidden = Settings().CostHidden;
    // The test runs the other way round here: the grid's name is looked for in the list. An
    // unnamed grid gets no button.
    const bool codeButton = occursIn(gridName, kSupervisionCodeGrids);
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i) {
        ui::DataGridColumn &col = grid.column(i);
        db::Field *f = col.field();
        const QString &name = col.fieldName();
        formatColumn(col, kinds, memory);
        bool visible = col.isShown();
        if (!gridName.isEmpty()) {
            const auto it = stored.find(i);
            if (it != stored.end()) {
                col.setWidth(it->second.width);
                // The stored choice replaces the present visibility in both directions, so it can
                // also show a column that the design hides.
                visible = it->second.visible;
                if (!it->second.caption.isEmpty())
                    col.setTitle(it->second.caption);
            }
        }
        // Must follow the stored layout, so that a stored "T" cannot bring a cost column back.
        if (costHidden && IsCostColumn(name, extraCostColumns))
            visible = false;
        col.setVisible(visible);
        // The field takes the same visibility as its column, so code that goes by the dataset's
        // fields agrees with the grid.
        if (f)
            f->SetVisible(visible);
        if (codeButton && (name.compare(QLatin1String("SL"), Qt::CaseInsensitive) == 0
                           || name.compare(QLatin1String("XS"), Qt::CaseInsensitive) == 0))
            col.setAlwaysShowEditButton(true);
    }
}

// Works on the live grid: when this returns, the dialog has already applied its changes, so the
// caller need not load the layout again.
void EditGridColumns(ui::DataGrid &grid, const QString &gridName, const QString &extraCostColumns)
{
    TFormSetDisplayStyle dialog(extraCostColumns, gridName, grid);
    ui::runModal(dialog);
}

// A column is affected when its field name occurs anywhere in the columns text, so "SL" is also
// hit by a text that holds only "ZSL". The title colour is set whether the columns are locked or
// released, and the caller has to pass the one that fits.
void SetGridColumnsReadOnly(ui::DataGrid &grid, const QString &columns, bool readOnly, const QColor &titleColor)
{
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i) {
        ui::DataGridColumn &col = grid.column(i);
        if (!occursIn(col.fieldName(), columns))
            continue;
        col.setReadOnly(readOnly);
        col.setTitleColor(titleColor);
        if (col.fieldName().compare(QLatin1String("CKBM"), Qt::CaseInsensitive) == 0)
            col.setAlwaysShowEditButton(true);
    }
}

// The title colour serves as the marker: only columns whose title is exactly Qt::blue are
// switched. Recolouring a title, for instance through SetGridColumnsReadOnly, takes its column in
// or out of this group.
void SetBlueColumnsReadOnly(ui::DataGrid &grid, bool readOnly)
{
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i) {
        ui::DataGridColumn &col = grid.column(i);
        if (col.titleColor() == QColor(Qt::blue))
            col.setReadOnly(readOnly);
    }
}

// Changes only the grid's columns; the dataset's fields keep their visibility, unlike in
// ApplyGridLayout.
void ShowWarehouseColumns(ui::DataGrid &grid, bool visible)
{
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i)
        if (occursIn(grid.column(i).fieldName(), kWarehouseColumns))
            grid.column(i).setVisible(visible);
}

namespace {

// Whether a price column is shown: true/false, or empty to leave it alone.
std::optional<bool> priceVisibility(const QString &name, const QString &allowed)
{
    if (!occursIn(name, kPriceColumns))
        return std::nullopt;
    // JJ is decided by the cost right alone, before the allowed list is looked at, so that list
    // cannot show it. With the right present it is left as it is, not forced visible.
    if (name.compare(QLatin1String("JJ"), Qt::CaseInsensitive) == 0)
        return Settings().CostHidden ? std::optional<bool>(false) : std::nullopt;
    // An empty list means no restriction was given, not that every price is to be hidden.
    if (allowed.isEmpty())
        return std::nullopt;
    return occursIn(name, allowed);
}

} // namespace

// Call it after ApplyGridLayout, which sets the visibility of each column and would undo this.
void ShowPriceColumns(ui::DataGrid &grid, const QString &allowed)
{
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i)
        if (const std::optional<bool> v = priceVisibility(grid.column(i).fieldName(), allowed))
            grid.column(i).setVisible(*v);
}

// The same rule as ShowPriceColumns, applied to the fields for datasets used without a grid.
void ShowPriceFields(db::Dataset &dataset, const QString &allowed)
{
    for (int i = 0; i < dataset.FieldCount(); ++i)
        if (const std::optional<bool> v = priceVisibility(dataset.Fields(i).Name(), allowed))
            dataset.Fields(i).SetVisible(*v);
}

// Installs the handler on the decimal fields that hold stored data; fields of other kinds, and
// those tagged 2 or higher, keep their own. With an owner given, the handler runs only while that
// object lives. Afterwards the fields fall back to SetDecimalFieldText, so a dataset that outlives
// its form does not call into a destroyed object.
void AttachBcdSetText(db::Dataset &dataset, SetTextHandler handler, QObject *owner)
{
    const QPointer<QObject> guard(owner);
    // Kept apart from the guard, because a null guard cannot tell "no owner was given" from "the
    // owner is gone".
    const bool owned = owner != nullptr;
    for (int i = 0; i < dataset.FieldCount(); ++i) {
        db::Field &f = dataset.Fields(i);
        if (!isDecimal(f) || f.Kind() != db::FieldKind::Data || f.Tag() >= 2)
            continue;
        if (!owned) {
            f.OnSetText = handler;
            continue;
        }
        f.OnSetText = [guard, handler](db::Field &field, const QString &text) {
            if (guard)
                handler(field, text);
            else
                SetDecimalFieldText(field, text);
        };
    }
}

// The default handler captures nothing, so it needs no owner to watch.
void AttachBcdSetText(db::Dataset &dataset)
{
    AttachBcdSetText(dataset, [](db::Field &f, const QString &text) { SetDecimalFieldText(f, text); }, nullptr);
}

void SortGridByColumn(db::Dataset &query, ui::DataGrid &grid, int column)
{
    grid.toggleSort(column, &query);
}

// Sets a footer for every column, None included, so calling it again replaces the earlier
// arrangement completely.
void SetupGridFooter(ui::DataGrid &grid, const QString &countColumn, const QString &sumColumns)
{
    const QFont font(QStringLiteral("宋体"), 9);
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < grid.columnCount(); ++i) {
        ui::DataGridColumn &col = grid.column(i);
        col.setFooterFont(font);
        const db::Field *f = col.field();
        // Tested first, so a column named both for counting and for summing shows the count.
        if (!countColumn.isEmpty() && col.fieldName().compare(countColumn, Qt::CaseInsensitive) == 0)
            col.setFooter(ui::FooterKind::RecordCount, QStringLiteral("合计(记录:%1)"));
        else if (f && isDecimal(*f) && occursIn(col.fieldName(), sumColumns))
            col.setFooter(ui::FooterKind::Sum);
        else
            col.setFooter(ui::FooterKind::None);
    }
    // No colour of its own: the footer follows the skin's button face.
    grid.setFooterColor(QColor());
    grid.setFooterVisible(true);
}

// ---------------------------------------------------------------------------------------------
// TFormSetDisplayStyle

TFormSetDisplayStyle::TFormSetDisplayStyle(const QString &extraCostColumns, const QString &gridName,
                                           ui::DataGrid &grid, QWidget *parent)
    : QDialog(parent), m_extraCost(extraCostColumns), m_gridName(gridName), m_grid(grid),
      m_rows(FormDM->MainConnection.get()), m_frozen(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("TFormSetDisplayStyle"));
    setWindowTitle(QStringLiteral("表栏设置"));

    m_save = new QPushButton(QStringLiteral("保存[&S]"), this);
    m_clear = new QPushButton(QStringLiteral("清空[&D]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // In a dialog an auto-default button reacts to Enter; with this off, Enter while editing a
    // cell does not save or clear the layout.
    for (QPushButton *b : {m_save, m_clear, m_exit})
        b->setAutoDefault(false);
    m_frozenEdit = new QSpinBox(this);
    m_frozenEdit->setRange(0, qMax(0, grid.columnCount()));
    m_rowsGrid = new ui::DataGrid(this);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_save);
    bar->addWidget(m_clear);
    bar->addWidget(m_exit);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("锁定栏数："), this));
    bar->addWidget(m_frozenEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_rowsGrid);

    m_rows.SetSQL(QStringLiteral("select * from GG_TB_GS where CZYBM=:czybm and BBName=:bn order by XH"));
    m_frozen.SetSQL(QStringLiteral("select * from GG_TB_LS where CZYBM=:czybm and BBName=:bn"));
    for (db::Dataset *d : {&m_rows, &m_frozen}) {
        d->SetParam(QStringLiteral("czybm"), Session().OperatorCode);
        d->SetParam(QStringLiteral("bn"), gridName);
        // Edits stay in memory until tbSaveClick applies them, so leaving without saving keeps the
        // tables unchanged.
        d->SetCachedUpdates(true);
        d->Open();
    }
    // Needs both datasets open, and must run before the frozen count is read below, since it makes
    // sure that row exists.
    buildRows();

    // The refused text is dropped without a message and the cell keeps its value. RecNo counts
    // from 1 and isCostRow from 0, hence the subtraction.
    m_rows.FieldByName(QStringLiteral("AllowDisplay")).OnSetText = [this](db::Field &f, const QString &text) {
        // An operator without the cost right cannot show a cost column.
        if (Settings().CostHidden && isCostRow(m_rows.RecNo() - 1))
            return;
        f.SetAsString(text);
    };

    m_rowsGrid->addColumn(QStringLiteral("DisplayName_Old"), QStringLiteral("栏名|默认"), 140).setReadOnly(true);
    m_rowsGrid->addColumn(QStringLiteral("DisplayName_New"), QStringLiteral("栏名|自定义"), 140);
    m_rowsGrid->addColumn(QStringLiteral("DisplayWidth"), QStringLiteral("栏宽"), 60);
    m_rowsGrid->addColumn(QStringLiteral("AllowDisplay"), QStringLiteral("显示"), 50)
        .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    m_rowsGrid->setDataset(&m_rows);
    m_rowsGrid->setFrozenColumnCount(1);

    m_frozenEdit->setValue(m_frozen.FieldByName(QStringLiteral("LS")).AsInteger());
    // Connected after the stored value has been set, so showing it does not count as an edit.
    connect(m_frozenEdit, &QSpinBox::valueChanged, this, [this](int value) {
        m_frozen.First();
        m_frozen.FieldByName(QStringLiteral("LS")).SetAsInteger(value);
    });
    connect(m_save, &QPushButton::clicked, this, &TFormSetDisplayStyle::tbSaveClick);
    connect(m_clear, &QPushButton::clicked, this, &TFormSetDisplayStyle::tbClearClick);
    connect(m_exit, &QPushButton::clicked, this, &TFormSetDisplayStyle::tbExitClick);
    resize(460, 420);
}

// The dataset is a member and is destroyed before the base class deletes the child widgets, so the
// grid must let go of it first.
TFormSetDisplayStyle::~TFormSetDisplayStyle()
{
    m_rowsGrid->setDataset(nullptr);
}

// Prepares the rows to edit. The first time, one row per column is made from the grid as it
// stands; later only the widths are refreshed, so columns the operator has dragged show their
// present size. XH keeps the real column index: with columns 0 to 2 and column 1 tagged 1, the
// rows get XH 0 and 2.
void TFormSetDisplayStyle::buildRows()
{
    const QString op = Session().OperatorCode;
    // Columns tagged 1 belong to the form, not to the operator's layout.
    std::vector<int> columns;
    for (int i = 0; i < m_grid.columnCount(); ++i)
        if (m_grid.column(i).tag() != 1)
            columns.push_back(i);
    // A column width of 0 or less is not a usable size, so the width the grid really gives the
    // column is taken.
    const auto widthOf = [this](int i) {
        const int w = m_grid.column(i).width();
        return w > 0 ? w : m_grid.columnWidth(i);
    };

    if (m_rows.IsEmpty()) {
        for (int i : columns) {
            const ui::DataGridColumn &col = m_grid.column(i);
            m_rows.Append();
            m_rows.FieldByName(QStringLiteral("CZYBM")).SetAsString(op);
            m_rows.FieldByName(QStringLiteral("BBName")).SetAsString(m_gridName);
            m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(i);
            m_rows.FieldByName(QStringLiteral("DisplayName_Old")).SetAsString(col.title());
            m_rows.FieldByName(QStringLiteral("DisplayWidth")).SetAsInteger(widthOf(i));
            m_rows.FieldByName(QStringLiteral("AllowDisplay")).SetAsString(allowText(col.isShown()));
            m_rows.Post();
        }
    } else {
        size_t k = 0;
        // Stored rows and untagged columns are paired in order, and the loop stops at the shorter
        // of the two.
        for (m_rows.First(); !m_rows.Eof() && k < columns.size(); m_rows.Next(), ++k) {
            db::Field &width = m_rows.FieldByName(QStringLiteral("DisplayWidth"));
            // Only a differing width is written, so untouched rows do not become pending updates.
            if (width.AsInteger() != widthOf(columns[k])) {
                width.SetAsInteger(widthOf(columns[k]));
                m_rows.Post();
            }
        }
    }
    m_rows.First();

    // The spin box writes into this one row, so it must exist even before anything was saved.
    if (m_frozen.IsEmpty()) {
        m_frozen.Append();
        m_frozen.FieldByName(QStringLiteral("CZYBM")).SetAsString(op);
        m_frozen.FieldByName(QStringLiteral("BBName")).SetAsString(m_gridName);
        m_frozen.FieldByName(QStringLiteral("LS")).SetAsInteger(m_grid.frozenColumnCount());
        m_frozen.Post();
    }
}

// Finds the column through the row's XH instead of its row number. The bounds are tested because a
// stored XH may lie beyond the columns the grid has now.
bool TFormSetDisplayStyle::isCostRow(int row) const
{
    const db::Field *xh = m_rows.FindField(QStringLiteral("XH"));
    if (!xh || row < 0)
        return false;
    const int column = int(db::convert::toInteger(m_rows.ValueAt(row, *xh)));
    return column >= 0 && column < m_grid.columnCount()
           && IsCostColumn(m_grid.column(column).fieldName(), m_extraCost);
}

// Returns true when the operator may not go on. A granted right is remembered while the dialog
// lives, but a refusal is not, so the next click asks again.
bool TFormSetDisplayStyle::rightRefused()
{
    if (m_rightChecked)
        return false;
    if (CheckSpecialRight(this, QStringLiteral("SetupBL")))
        return true;
    m_rightChecked = true;
    return false;
}

// Writes the column rows and the frozen count in one transaction, which is committed only when
// both were applied, so the two tables cannot end up holding halves of different layouts.
void TFormSetDisplayStyle::tbSaveClick()
{
    if (rightRefused())
        return;
    QString error;
    bool saved = false;
    try {
        db::Transaction tx(*FormDM->MainConnection);
        if (m_rows.ApplyUpdates(false) && m_frozen.ApplyUpdates(false)) {
            tx.commit();
            // The cached changes are dropped only after the commit, so after a failure they are
            // still there for another try.
            m_rows.CommitUpdates();
            m_frozen.CommitUpdates();
            saved = true;
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Shown outside the try block, so the transaction has ended and is not held open while the
    // user reads the message.
    if (!error.isEmpty())
        ShowMsgBoxWithReason(this, kSaveFailed, error, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    else if (saved)
        ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), MB_OK);
}

void TFormSetDisplayStyle::tbClearClick()
{
    if (rightRefused())
        return;
    // Deleted with the next save; the grid then returns to its design layout.
    m_rows.First();
    // Stops when a deletion is refused; the row would stay and the loop would not end.
    while (!m_rows.IsEmpty())
        if (!m_rows.Delete())
            break;
}

// Rejecting also leads to done, so this button goes through the same checks as any other way of
// closing.
void TFormSetDisplayStyle::tbExitClick()
{
    reject();
}

// Decides whether the dialog may close. The frozen columns must be fewer than the visible ones:
// with 3 frozen, 4 visible pass, while 3 visible bring up the message asking for at least 4. A
// cleared layout has no rows to count and passes. Custom titles are set before this test, but the
// frozen count only once it has passed.
bool TFormSetDisplayStyle::FormCloseQuery()
{
    // An edit still open in a cell is posted first, or the rows read below would lack it; if that
    // fails, the dialog stays open.
    if (m_rows.State() != db::DatasetState::Browse && !m_rows.Post())
        return false;
    const db::Field &allow = m_rows.FieldByName(QStringLiteral("AllowDisplay"));
    const db::Field &caption = m_rows.FieldByName(QStringLiteral("DisplayName_New"));
    int visible = 0;
    {
        ui::DataGrid::LayoutUpdate update(m_grid);
        for (int r = 0; r < m_rows.RecordCount(); ++r) {
            if (db::convert::toBoolean(m_rows.ValueAt(r, allow)))
                ++visible;
            const QString text = db::convert::toText(m_rows.ValueAt(r, caption));
            if (!text.isEmpty() && r < m_grid.columnCount())
                m_grid.column(r).setTitle(text);
        }
    }
    const int frozen = m_frozen.IsEmpty() ? 0 : m_frozen.FieldByName(QStringLiteral("LS")).AsInteger();
    if (frozen < visible || m_rows.IsEmpty()) {
        m_grid.setFrozenColumnCount(frozen);
        return true;
    }
    ShowMsgBox(this, QStringLiteral("显示列不能少于") + QString::number(frozen + 1) + QStringLiteral("！"),
               QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return false;
}

// Puts widths and visibility on the grid from the rows as they stand in memory, saved or not. For
// an operator without the right to set layouts it leaves the grid untouched.
void TFormSetDisplayStyle::FormClose()
{
    if (CheckSpecialRight(nullptr, QStringLiteral("SetupBL")))
        return;
    const db::Field &width = m_rows.FieldByName(QStringLiteral("DisplayWidth"));
    const db::Field &allow = m_rows.FieldByName(QStringLiteral("AllowDisplay"));
    const bool costHidden = Settings().CostHidden;
    ui::DataGrid::LayoutUpdate update(m_grid);
    for (int r = 0; r < m_rows.RecordCount() && r < m_grid.columnCount(); ++r) {
        ui::DataGridColumn &col = m_grid.column(r);
        col.setWidth(int(db::convert::toInteger(m_rows.ValueAt(r, width))));
        // A stored "T" from before the cost right was taken away does not show the column.
        const bool visible = db::convert::toBoolean(m_rows.ValueAt(r, allow))
                             && !(costHidden && IsCostColumn(col.fieldName(), m_extraCost));
        col.setVisible(visible);
        if (db::Field *f = col.field())
            f->SetVisible(visible);
    }
}

// Both accepting and rejecting arrive here, so no way of closing skips the check. Returning
// without calling the base class keeps the dialog open. FormCloseQuery must run first, as it posts
// the pending edit that FormClose then reads.
void TFormSetDisplayStyle::done(int result)
{
    if (!FormCloseQuery())
        return;
    FormClose();
    QDialog::done(result);
}

} // namespace lumora::core
