/*
 * Shows a dataset as an editable table with banded titles, frozen columns and a footer of totals.
 * GridModel takes its rows from a DatasetModel and its values straight from the dataset; an edit
 * goes back from the delegate's editor through setData, which moves the dataset to the row and
 * writes the field. The frozen columns are a second view on the same model and selection. Column
 * setters other than setFooter end in columnChanged, which lays everything out again. m_applying
 * and m_syncing keep the two views, and the grid and the dataset, from answering their own
 * changes.
 */
#include "platform/ui/data_grid.h"

#include "platform/db/dataset.h"
#include "platform/db/dataset_model.h"
#include "platform/db/field.h"
#include "platform/ui/messages.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumora::ui {

namespace {

namespace convert = db::convert;

// What a numeric display format asks for. While `valid` is false the text is no number format, and
// for a date column it is then taken as a date format.
struct NumberFormat
{
    bool valid = false;
    int decimals = 0;
    bool grouped = false;
};

// Takes "#" and "," first, then zeros, then optionally a point with zeros. "#,##0.00" gives 2
// decimals with grouping and "0" gives none without; "0.##" and an empty format do not match and
// stay invalid.
NumberFormat numberFormat(const QString &format)
{
    static const QRegularExpression re(QStringLiteral("^[#,]*0+(\\.(0*))?$"));
    const QRegularExpressionMatch m = re.match(format);
    NumberFormat f;
    if (!m.hasMatch())
        return f;
    f.valid = true;
    f.decimals = int(m.capturedLength(2));
    f.grouped = format.contains(QLatin1Char(','));
    return f;
}

bool isNumeric(db::FieldType type)
{
    return type == db::FieldType::Float || type == db::FieldType::Integer;
}

QString numberText(double value, int decimals, bool grouped)
{
    // A value that rounds to zero would otherwise show as "-0.00".
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    // Qt's C locale keeps the point and comma the same on every computer, but it omits group
    // separators by default, so grouping has to be switched on: 1234.5 with 2 decimals becomes
    // "1,234.50" or "1234.50".
    QLocale locale = QLocale::c();
    locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// A date format in Qt's letters, from either Qt's or Delphi's.
QString qtDateFormat(const QString &format)
{
    // Letters are read in runs and without regard to case. An "n" is a minute, and so is an "m"
    // once an hour has been seen; a year or day ends that. "yyyy-mm-dd hh:nn" becomes "yyyy-MM-dd
    // hh:mm", and in "hh:mm dd/mm" the first "mm" stays minutes while the second becomes the month
    // "MM".
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Both kinds of quote become Qt's single quote. A quote that is never closed takes the
            // rest of the format as literal text, and `stop` + 1 then ends the loop.
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += QLatin1Char('\'') + format.mid(i + 1, stop - i - 1) + QLatin1Char('\'');
            i = stop + 1;
            continue;
        }
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == lower)
            ++run;
        QChar letter;
        switch (lower.unicode()) {
        case 'y':
        case 'd':
            letter = lower;
            afterHour = false;
            break;
        case 'h':
            letter = lower;
            afterHour = true;
            break;
        case 'n': letter = QLatin1Char('m'); break;
        case 'm': letter = afterHour ? QLatin1Char('m') : QLatin1Char('M'); break;
        case 's':
        case 'z': letter = lower; break;
        default: out += format.mid(i, run); i += run; continue;
        }
        out += QString(run, letter);
        i += run;
    }
    return out;
}

// A date column may carry a format such as "0", which reads as a number format; it is then not
// used for dates and the value is shown in the default way.
bool isDateFormat(db::FieldType type, const QString &format)
{
    return type == db::FieldType::DateTime && !format.isEmpty() && !numberFormat(format).valid;
}

// Typed text of a date cell in the stored form: read through the column's format (so that a
// masked or custom-format cell reads back what it shows), else as a clerk types dates. Text
// without a digit or letter (an untouched mask) is empty: it clears the value. Nothing: not a
// date.
std::optional<QString> dateEntry(const QString &text, const QString &format)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return QString();
    // The column's own format gets the first try. Text that does not fit it gets a second reading
    // by parseDateEntry, so a clerk may type a date in another form than the one shown.
    QDateTime dt;
    if (isDateFormat(db::FieldType::DateTime, format))
        dt = QDateTime::fromString(text.trimmed(), qtDateFormat(format));
    if (!dt.isValid())
        dt = convert::parseDateEntry(text);
    if (!dt.isValid())
        return std::nullopt;
    return convert::dateTimeText(dt);
}

// Delphi's edit mask ("mask;keepLiterals;blank") as a QLineEdit input mask. Qt always keeps the
// literals in the text, so the middle field has no counterpart.
QString qtInputMask(const QString &editMask)
{
    // First pass: cut the mask at each ";" that has no backslash before it. The backslash is kept
    // with its character, because the second pass must still see which characters are literal.
    QStringList fields{QString()};
    for (qsizetype i = 0; i < editMask.size(); ++i) {
        const QChar c = editMask.at(i);
        if (c == QLatin1Char('\\') && i + 1 < editMask.size()) {
            fields.last() += c;
            fields.last() += editMask.at(++i);
        } else if (c == QLatin1Char(';')) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    const QString &body = fields.first();
    const QChar blank = fields.size() >= 3 && !fields.at(2).isEmpty() ? fields.at(2).at(0) : QLatin1Char('_');
    static const QString qtSpecial = QStringLiteral("AaNnXx90Dd#HhBb<>![]{}");
    // Second pass: translate character by character. The meanings of "0" (digit required) and "9"
    // (digit optional) are swapped between the two mask languages, so "!0000-00-00;1;_" becomes
    // "9999-99-99;_".
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < body.size()) {
                out += c;
                out += body.at(++i);
            }
            break;
        case '!': break; // Delphi's trimming of leading blanks; Qt has none
        // "<>" ends case conversion in a Delphi mask, which is "!" in Qt. It must be recognised as
        // a pair before a single "<", which starts lower case in both.
        case '<':
            if (i + 1 < body.size() && body.at(i + 1) == QLatin1Char('>')) {
                out += QLatin1Char('!');
                ++i;
            } else {
                out += c;
            }
            break;
        case '>': out += c; break;
        case 'L': out += QLatin1Char('A'); break;
        case 'l': out += QLatin1Char('a'); break;
        case 'A': out += QLatin1Char('N'); break;
        case 'a': out += QLatin1Char('n'); break;
        case 'C': out += QLatin1Char('X'); break;
        case 'c': out += QLatin1Char('x'); break;
        case '0': out += QLatin1Char('9'); break;
        case '9': out += QLatin1Char('0'); break;
        case '#': out += c; break;
        case '_': out += QLatin1Char(' '); break;
        default:
            // A plain letter in the Delphi mask can be a command to Qt, for example "D" or "H"; a
            // backslash keeps it a literal.
            if (qtSpecial.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    // An empty body gives an empty mask, which means none to QLineEdit; with the blank appended it
    // would no longer be empty.
    return out.isEmpty() ? QString() : out + QLatin1Char(';') + blank;
}

// Names — of drugs, partners, makers, places — and a drug's strength are read whole, so their
// columns hold at least this many Chinese characters by default.
constexpr int kNameCharacters = 12;

// The catalogue gives such columns 50 characters or more; columns of a query carry no width, so
// the usual names are listed as well.
bool holdsName(const DataGridColumn &column)
{
    static const QStringList names{
        QStringLiteral("MC"),   QStringLiteral("TYMC"), QStringLiteral("YPMC"),  QStringLiteral("DWMC"),
        QStringLiteral("SCCJ"), QStringLiteral("SCCJMC"), QStringLiteral("CDMC"), QStringLiteral("GG"),
        QStringLiteral("YPGG"), QStringLiteral("GHSMC"), QStringLiteral("KBMC"), QStringLiteral("KBGG"),
    };
    // A field that is not text rules the column out even when its name is listed. Without a field
    // the listed name alone decides.
    const db::Field *f = column.field();
    if (f && f->DataType() != db::FieldType::String)
        return false;
    if (column.isCheckColumn())
        return false;
    return names.contains(column.fieldName(), Qt::CaseInsensitive) || (f && f->Size() >= 50);
}

// Gives both the text shown and the text put into an editor. A number format wins, then a date
// format, then the general conversions. With "#,##0.00" the value 1234.5 shows as "1,234.50" but
// is edited as "1234.50", so no separators have to be read back. Null and invalid values give an
// empty text.
QString formatValue(const QVariant &value, db::FieldType type, int scale, const QString &format, bool editing)
{
    if (!value.isValid() || value.isNull())
        return {};
    const NumberFormat nf = numberFormat(format);
    if (isNumeric(type) && nf.valid)
        return numberText(convert::toFloat(value), nf.decimals, nf.grouped && !editing);
    if (isDateFormat(type, format)) {
        const QDateTime dt = convert::toDateTime(value);
        return dt.isValid() ? dt.toString(qtDateFormat(format)) : QString();
    }
    if (editing) {
        if (type == db::FieldType::Float)
            return convert::floatText(convert::toFloat(value));
        if (type == db::FieldType::DateTime)
            return convert::dateTimeText(convert::toDateTime(value), true);
        return convert::toText(value);
    }
    return convert::displayText(value, type, scale);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The grid's model: one column per grid column, rows from the dataset model.

class GridModel : public QAbstractTableModel
{
public:
    // Where a cell's choices come from: the list dataset, the field whose value is stored, and the
    // field or fields shown. The dataset is only referred to, not owned.
    struct Pick
    {
        db::Dataset *list = nullptr;
        QString keyField, listField;
    };

    explicit GridModel(DataGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    db::DatasetModel *source() const { return m_source; }

    // The whole exchange happens inside one model reset, because both rows and columns may change.
    // The grid's dataset must be set before syncAutoColumns() reads its field names, and
    // afterReset() must follow endResetModel(), since it sets a current index in the finished
    // model.
    void setDataset(db::Dataset *dataset)
    {
        beginResetModel();
        if (m_source) {
            // Cut off before deletion, so that the old source cannot start a reset or row change
            // of its own inside this reset.
            m_source->disconnect(this);
            delete m_source;
            m_source = nullptr;
        }
        m_grid->m_dataset = dataset;
        if (dataset) {
            m_source = new db::DatasetModel(dataset, this);
            connectSource();
        }
        m_grid->syncAutoColumns();
        endResetModel();
        m_grid->afterReset();
    }

    // Callers change the grid's column list between beginColumns() and endColumns(). The reset
    // tells both views that the column count they knew no longer holds.
    void beginColumns() { beginResetModel(); }
    void endColumns()
    {
        endResetModel();
        m_grid->afterReset();
    }

    // Announces changed titles and cells without a reset, so the current cell and the scroll
    // position stay. With no columns or no rows there is no valid index to name, hence the two
    // checks.
    void refreshAll()
    {
        const int columns = columnCount();
        if (columns == 0)
            return;
        emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_source ? 0 : m_source->rowCount();
    }

    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_grid->columnCount();
    }

    // The field a cell writes: the column's field, or the key field of a look-up field.
    db::Field *targetField(const DataGridColumn &c) const
    {
        db::Field *f = c.field();
        if (!f)
            return nullptr;
        switch (f->Kind()) {
        case db::FieldKind::Data: return f;
        case db::FieldKind::Lookup:
            // One cell text cannot fill a key made of several fields ("A;B"), so such a look-up
            // has no target, and flags() then leaves its cells read-only.
            return f->KeyFields().contains(QLatin1Char(';')) ? nullptr : f->DataSet().FindField(f->KeyFields());
        case db::FieldKind::Calculated: break;
        }
        return nullptr;
    }

    // Finds the list a cell chooses from: the column's own pick list first, else the list of a
    // look-up field with a single key. `pick` is filled in only when the result is true.
    bool pickOf(const DataGridColumn &c, Pick &pick) const
    {
        if (c.m_pickList) {
            pick = {c.m_pickList.data(), c.m_pickKeyField, c.m_pickListField};
            return true;
        }
        const db::Field *f = c.field();
        if (f && f->Kind() == db::FieldKind::Lookup && f->LookupDataSet()
            && !f->LookupKeyFields().contains(QLatin1Char(';'))) {
            pick = {f->LookupDataSet(), f->LookupKeyFields(), f->LookupResultField()};
            return true;
        }
        return false;
    }

    QString cellText(int row, const DataGridColumn &c, bool editing) const
    {
        const db::Field *f = c.field();
        const db::Dataset *ds = m_grid->dataset();
        if (!f || !ds)
            return {};
        const QVariant value = ds->ValueAt(row, *f);
        Pick pick;
        if (pickOf(c, pick)) {
            // A look-up field already holds the text to show. Its editor gets the value of the key
            // field instead, because the combo box finds its item by key and the key is what
            // setData writes.
            if (f->Kind() == db::FieldKind::Lookup) {
                if (editing) {
                    const db::Field *key = targetField(c);
                    return key ? convert::toText(ds->ValueAt(row, *key)) : QString();
                }
                return formatValue(value, f->DataType(), f->Scale(), c.displayFormat(), false);
            }
            // The editor needs the stored code itself. A null code or a closed list cannot be
            // translated, so the stored value is shown without a search.
            if (editing || value.isNull() || !value.isValid() || !pick.list || !pick.list->Active())
                return convert::toText(value);
            // "BM;MC": the cell shows the first field, the drop-down all of them.
            const QVariant shown = pick.list->Lookup(pick.keyField, {value}, pick.listField.section(QLatin1Char(';'), 0, 0));
            // A code missing from the list is shown as it is.
            return shown.isValid() && !shown.isNull() ? convert::toText(shown) : convert::toText(value);
        }
        return formatValue(value, f->DataType(), f->Scale(), c.displayFormat(), editing);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Views may ask with an index from before a change, so it is checked against the present
        // counts before a column is fetched.
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        const DataGridColumn &c = m_grid->column(index.column());
        const db::Field *f = c.field();
        const db::Dataset *ds = m_grid->dataset();
        if (!f || !ds)
            return {};
        // A look-up over a missing field throws; a view must not see it.
        try {
            switch (role) {
            case Qt::DisplayRole:
                // A check column gives no text, only a check state; otherwise the stored code
                // would stand beside the box.
                return c.isCheckColumn() ? QVariant() : QVariant(cellText(index.row(), c, false));
            case Qt::EditRole:
                return cellText(index.row(), c, true);
            case Qt::CheckStateRole:
                if (!c.isCheckColumn())
                    return {};
                // Compared as text and without regard to case. Any value other than the checked
                // one, null included, shows as unchecked; the unchecked value matters only for
                // writing.
                return convert::toText(ds->ValueAt(index.row(), *f)).compare(c.m_checkedValue, Qt::CaseInsensitive) == 0
                           ? int(Qt::Checked)
                           : int(Qt::Unchecked);
            case Qt::ForegroundRole: {
                const QColor color = m_grid->cellTextColor(index.row(), index.column());
                return color.isValid() ? QVariant(QBrush(color)) : QVariant();
            }
            case Qt::TextAlignmentRole: {
                if (c.alignment())
                    return int(c.alignment());
                Pick pick;
                // A numeric code with a pick list shows the text it stands for, so it is aligned
                // like text and not like a figure.
                if (isNumeric(f->DataType()) && !pickOf(c, pick))
                    return int(Qt::AlignRight | Qt::AlignVCenter);
                return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
            default:
                return {};
            }
        } catch (const std::exception &) {
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical)
            return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
        if (section < 0 || section >= columnCount())
            return {};
        const DataGridColumn &c = m_grid->column(section);
        switch (role) {
        case Qt::DisplayRole: return c.title();
        case Qt::TextAlignmentRole: return int(c.titleAlignment());
        case Qt::ForegroundRole: return c.titleColor().isValid() ? QVariant(QBrush(c.titleColor())) : QVariant();
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.column() >= columnCount())
            return Qt::NoItemFlags;
        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        const DataGridColumn &c = m_grid->column(index.column());
        const db::Dataset *ds = m_grid->dataset();
        if (m_grid->m_readOnly || c.isReadOnly() || !ds || ds->ReadOnly())
            return base;
        // Whether a cell can be edited depends on the field that is written, not on the one shown:
        // a look-up column is editable when its key field is.
        const db::Field *target = targetField(c);
        if (!target || target->ReadOnly() || target->DataType() == db::FieldType::Blob)
            return base;
        // A check column is never editable as well, so no text editor opens over its box.
        return base | (c.isCheckColumn() ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
    }

    // Writes one cell: choose the text by role, turn a typed date into stored form, bring the
    // dataset to the row, then set the field. False means that nothing was accepted; the delegate
    // uses this to keep the clerk on the cell.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || index.column() >= columnCount() || !m_source)
            return false;
        const DataGridColumn &c = m_grid->column(index.column());
        // Asked again here because setData can be called without the view having checked the
        // flags. The flags also guarantee that targetField() below is not null.
        const Qt::ItemFlags f = flags(index);
        QString text;
        if (role == Qt::CheckStateRole && (f & Qt::ItemIsUserCheckable))
            text = value.toInt() == int(Qt::Checked) ? c.m_checkedValue : c.m_uncheckedValue;
        else if (role == Qt::EditRole && (f & Qt::ItemIsEditable))
            text = convert::toText(value);
        else
            return false;
        db::Field *target = targetField(c);
        // The date reading applies when the cell writes its own field. For a look-up the text is a
        // key taken from the list and goes on unchanged.
        if (target == c.field() && target->DataType() == db::FieldType::DateTime) {
            const std::optional<QString> entered = dateEntry(text, c.displayFormat());
            if (!entered) {
                m_grid->reportError(convert::invalidDateMessage(c.title()));
                return false;
            }
            text = *entered;
        }
        try {
            // SetText names no row, so the dataset has to stand on the edited row first. If it
            // refuses to move there, nothing is written.
            if (!m_source->setCurrentRow(index.row()))
                return false;
            target->SetText(text);
            // An Abort is a refusal without a message; other exceptions are shown through the
            // grid, and none gets out into the view.
            return true;
        } catch (const db::Abort &) {
            return false;
        } catch (const std::exception &e) {
            m_grid->reportError(QString::fromUtf8(e.what()));
            return false;
        }
    }

private:
    void connectSource()
    {
        // Repeats the source's changes as changes of this model. Each "about to" signal is paired
        // with its completion, and the pair must stay matched, because Qt's begin and end calls
        // work only together.
        db::DatasetModel *s = m_source;
        connect(s, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(s, &QAbstractItemModel::modelReset, this, [this] {
            // The dataset may have come back with other fields, so automatic columns are rebuilt
            // while the reset is still open.
            m_grid->syncAutoColumns();
            endResetModel();
            m_grid->afterReset();
        });
        connect(s, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
        connect(s, &QAbstractItemModel::rowsInserted, this, [this] {
            endInsertRows();
            m_grid->invalidateFooter();
        });
        connect(s, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
        connect(s, &QAbstractItemModel::rowsRemoved, this, [this] {
            endRemoveRows();
            m_grid->invalidateFooter();
        });
        // The source's column numbers are not the grid's, so the whole width of the changed rows
        // is announced.
        connect(s, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &tl, const QModelIndex &br) {
            if (columnCount() > 0 && tl.isValid() && br.isValid())
                emit dataChanged(index(tl.row(), 0), index(br.row(), columnCount() - 1));
            m_grid->invalidateFooter();
        });
        // These two have the grid as receiver, so disconnect(this) in setDataset does not reach
        // them; they end when the source is deleted.
        connect(s, &db::DatasetModel::currentRowChanged, m_grid, [this](int row) { m_grid->followDatasetRow(row); });
        connect(s, &db::DatasetModel::errorOccurred, m_grid, [this](const QString &m) { m_grid->reportError(m); });
    }

    DataGrid *m_grid;
    db::DatasetModel *m_source = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Cell editors: a line edit, or a combo box for pick lists. Enter and Tab in an editor commit
// and move on the way the grid's own Enter does.

class GridDelegate : public QStyledItemDelegate
{
public:
    GridDelegate(DataGrid *grid, QObject *parent) : QStyledItemDelegate(parent), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const DataGridColumn &c = m_grid->column(index.column());
        GridModel::Pick pick;
        // The combo box shows the texts of all list fields, joined by spaces, and carries the key
        // as item data. With "BM;MC" an item reads like "01 片剂" while the data is the key, which
        // setEditorData searches for and setModelData writes.
        if (m_grid->m_model->pickOf(c, pick)) {
            auto *combo = new QComboBox(parent);
            combo->setFrame(false);
            const db::Field *key = pick.list ? pick.list->FindField(pick.keyField) : nullptr;
            QList<const db::Field *> texts;
            for (const QString &name : pick.listField.split(QLatin1Char(';')))
                if (const db::Field *text = pick.list ? pick.list->FindField(name) : nullptr)
                    texts << text;
            // If the key or every text field is missing, the box stays empty; its index is then -1
            // and setModelData writes nothing.
            if (key && !texts.isEmpty()) {
                for (int r = 0; r < pick.list->RecordCount(); ++r) {
                    QStringList item;
                    for (const db::Field *text : texts)
                        item << convert::toText(pick.list->ValueAt(r, *text));
                    combo->addItem(item.join(QLatin1Char(' ')), convert::toText(pick.list->ValueAt(r, *key)));
                }
            }
            return combo;
        }
        // Fixed items are their own data. Unless the column limits entry to the list, the box can
        // be typed in, and then its text counts instead of the item.
        if (!c.pickItems().isEmpty()) {
            auto *combo = new QComboBox(parent);
            combo->setFrame(false);
            combo->setEditable(!c.pickItemsOnly());
            for (const QString &item : c.pickItems())
                combo->addItem(item, item);
            return combo;
        }
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (const db::Field *f = c.field(); f && isNumeric(f->DataType()))
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!c.editMask().isEmpty())
            edit->setInputMask(qtInputMask(c.editMask()));
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        QString original = text;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Searches by stored value, not by shown text. A code missing from a fixed list gives
            // -1: the box appears blank and, left that way, the stored code is not overwritten.
            const int item = combo->findData(text);
            if (item < 0 && combo->isEditable())
                combo->setEditText(text);
            else
                combo->setCurrentIndex(item);
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(text);
            // A mask changes how the text reads back (blanks, literals).
            original = edit->text();
        }
        // Kept on the editor itself for setModelData, which compares against it when the editor
        // closes.
        editor->setProperty("lumoraOriginalText", original);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (combo->isEditable()) {
                text = combo->currentText();
            } else {
                // Nothing was chosen, so there is no value to write; an empty text would clear the
                // field.
                if (combo->currentIndex() < 0)
                    return;
                text = combo->currentData().toString();
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            text = edit->text();
        } else {
            return;
        }
        // Opening and leaving a cell must not put an unchanged row into Edit state.
        if (text == editor->property("lumoraOriginalText").toString())
            return;
        // The result has no way back through Qt's commitData signal, so it is left here for
        // eventFilter; the member is mutable because this method is const.
        m_lastCommitOk = model->setData(index, text, Qt::EditRole);
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The editor ends one pixel before the edit button, which stays visible and can still be
        // clicked while the cell is edited.
        QRect r = option.rect;
        if (m_grid->column(index.column()).alwaysShowEditButton())
            r.setRight(m_grid->editButtonRect(option.rect).left() - 1);
        editor->setGeometry(r);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!m_grid->column(index.column()).alwaysShowEditButton()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The cell is painted into a narrowed rectangle, so its text ends before the button; the
        // button is then drawn in the strip left over, at the place handleEditButtonPress tests.
        const QRect button = m_grid->editButtonRect(option.rect);
        QStyleOptionViewItem textOption(option);
        textOption.rect.setRight(button.left() - 1);
        QStyledItemDelegate::paint(painter, textOption, index);
        QStyleOptionButton b;
        b.rect = button;
        b.text = QStringLiteral("…");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        b.palette = option.palette;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &b, painter, widget);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (auto *edit = qobject_cast<QLineEdit *>(object); edit && enteredByClick(*edit, *event))
            return true;
        if (editor && event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const int key = ke->key();
            const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
            const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
            if ((enter || tab) && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                const bool backwards = key == Qt::Key_Backtab || (tab && (ke->modifiers() & Qt::ShiftModifier));
                // commitData runs setModelData before it returns. That method leaves the flag
                // alone when the text is unchanged, so the flag must start as true for the cursor
                // to move on from an untouched cell.
                m_lastCommitOk = true;
                emit commitData(editor);
                const bool ok = m_lastCommitOk;
                // NoHint keeps the view from choosing a next cell itself; the grid's own moves
                // below decide that.
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                // A refused entry keeps the cell, so the clerk can correct it.
                if (ok) {
                    if (backwards)
                        m_grid->moveToPreviousEditableCell();
                    else
                        m_grid->moveToNextEditableCell();
                }
                // Swallowing the key stops the standard delegate from handling Enter or Tab a
                // second time.
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // A click into a cell's editor before anything was typed over its text enters the cell as
    // a whole: the text is selected, so typing replaces it as it does after Enter or an arrow
    // key. (Left to the line edit, the click puts the caret where it lands: before a figure,
    // which sits at the right, and "100" typed into "1.00" became "1001.00".) The press, the
    // drag and the release of that click are the grid's.
    static bool enteredByClick(QLineEdit &edit, const QEvent &event)
    {
        static const char *const kClick = "lumoraClickEntered";
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Once something has been typed, a click places the caret as usual, so a clerk can
            // correct the middle of an entry.
            if (edit.isModified() || static_cast<const QMouseEvent &>(event).button() != Qt::LeftButton)
                return false;
            // The press does not reach the line edit, so the focus it would have brought is set
            // here.
            edit.setFocus(Qt::MouseFocusReason);
            edit.selectAll();
            // Marks the click as taken until its release. Otherwise the line edit would get the
            // drag without its press and could change the selection.
            edit.setProperty(kClick, true);
            return true;
        case QEvent::MouseMove:
            return edit.property(kClick).toBool();
        case QEvent::MouseButtonRelease:
            if (!edit.property(kClick).toBool())
                return false;
            edit.setProperty(kClick, false);
            return true;
        default:
            return false;
        }
    }

    DataGrid *m_grid;
    mutable bool m_lastCommitOk = true;
};

// ---------------------------------------------------------------------------------------------
// The view laid over the frozen columns (the frozen-column technique of the Qt examples): it
// shares the grid's model and selection, shows only the frozen columns and scrolls vertically
// with the grid.

class FrozenView : public QTableView
{
public:
    explicit FrozenView(DataGrid *grid) : QTableView(grid), m_grid(grid) {}

    // Makes QTableView's protected edit() callable for the grid, which sends edits of frozen cells
    // here.
    bool editCell(const QModelIndex &index, EditTrigger trigger, QEvent *event)
    {
        return QTableView::edit(index, trigger, event);
    }
    bool isEditing() const { return state() == EditingState; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Tested in this view's own coordinates; the grid does the rest, so a button in a frozen
        // column acts like one in the grid.
        if (!m_grid->handleEditButtonPress(this, event))
            QTableView::mousePressEvent(event);
    }

    // The frozen columns are always in view; only the row needs scrolling.
    void scrollTo(const QModelIndex &index, ScrollHint hint) override
    {
        // QTableView would move this view sideways to centre or reveal the cell, and its columns
        // would no longer lie over the grid's.
        const int h = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(h);
    }

private:
    DataGrid *m_grid;
};

// ---------------------------------------------------------------------------------------------
// The footer line, painted under the columns and kept aligned with their widths and scrolling.

class GridFooter : public QWidget
{
public:
    explicit GridFooter(DataGrid *grid) : QWidget(grid), m_grid(grid) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_grid->footerColor());
        const QColor lines = palette().color(QPalette::Mid);
        p.setPen(lines);
        p.drawLine(0, 0, width(), 0);
        // The footer spans the row titles as well as the cells, so each column starts this much
        // further right than in the viewport.
        const int left = m_grid->verticalHeader()->isHidden() ? 0 : m_grid->verticalHeader()->width();
        const int viewWidth = m_grid->viewport()->width();
        const int frozen = m_grid->frozenWidth();
        // Paints one column's cell at `x`. The dividing line is drawn before the text is looked
        // at, so columns without a footer keep the grid's lines going.
        const auto cell = [&](int c, int x) {
            const DataGridColumn &col = m_grid->column(c);
            const QRect r(x, 0, m_grid->columnWidth(c), height());
            p.setPen(lines);
            p.drawLine(r.right(), 1, r.right(), r.bottom());
            const QString text = m_grid->footerText(c);
            if (text.isEmpty())
                return;
            p.setFont(col.footerFont());
            p.setPen(palette().color(QPalette::ButtonText));
            const Qt::Alignment align = col.footerKind() == FooterKind::Sum || col.footerKind() == FooterKind::MoneySum
                                              ? Qt::AlignRight
                                              : Qt::AlignLeft;
            p.drawText(r.adjusted(3, 1, -3, 0), int(align | Qt::AlignVCenter), text);
        };
        p.save();
        // Scrolled columns are clipped at the frozen edge, or they would paint over the frozen
        // totals, which follow in a second pass with a clip of their own.
        p.setClipRect(left + frozen, 0, qMax(0, viewWidth - frozen), height());
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            if (m_grid->column(c).isShown() && !m_grid->isFrozen(c))
                cell(c, left + m_grid->horizontalHeader()->sectionViewportPosition(c));
        }
        p.restore();
        if (frozen > 0) {
            p.setClipRect(left, 0, frozen, height());
            // The frozen view does not scroll sideways, so plain section positions are right here,
            // while the loop above needs positions that include the scroll offset.
            const QHeaderView *fh = m_grid->m_frozen->horizontalHeader();
            for (int c = 0; c < m_grid->columnCount(); ++c) {
                if (m_grid->isFrozen(c))
                    cell(c, left + fh->sectionPosition(c));
            }
        }
    }

private:
    DataGrid *m_grid;
};

// ---------------------------------------------------------------------------------------------
// The column titles. A banded title is drawn in two rows: each column paints its slice of the
// band cell it shares with its neighbours (clipped to its own section, so the slices join into
// one cell), and its caption below.

class BandedHeader : public QHeaderView
{
public:
    BandedHeader(DataGrid *grid, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), m_grid(grid) {}

    QSize sizeHint() const override
    {
        // A single shown banded column doubles the height of the whole line of titles; columns
        // without a band then use both rows for their caption.
        QSize size = QHeaderView::sizeHint();
        if (m_grid->hasBandedTitles())
            size.setHeight(2 * size.height());
        return size;
    }

    // The row height of one line of titles.
    int rowHeight() const { return m_grid->hasBandedTitles() ? height() / 2 : height(); }

    QRect sectionRect(int logical) const
    {
        return QRect(sectionViewportPosition(logical), 0, sectionSize(logical), height());
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        if (!m_grid->hasBandedTitles() || logical < 0 || logical >= m_grid->columnCount()) {
            QHeaderView::paintSection(painter, rect, logical);
            return;
        }
        const DataGridColumn &column = m_grid->column(logical);
        const QRect band = m_grid->titleBandRect(logical);
        // An empty rectangle means that this column has no band, so its caption takes the full
        // height.
        if (band.isEmpty()) {
            paintCell(painter, rect, rect, logical, column.caption(), column.titleAlignment(), true);
            return;
        }
        // With an odd height the spare pixel goes to the caption: 41 gives 20 for the band and 21
        // below it.
        const int half = rowHeight();
        const QRect top(rect.left(), rect.top(), rect.width(), half);
        // The cell passed is the whole band, but the clip is this section's part of it. The band's
        // text is thus centred over all its columns, and each section paints its own slice.
        paintCell(painter, band, top, logical, column.band(), Qt::AlignCenter, false);
        const QRect bottom(rect.left(), rect.top() + half, rect.width(), rect.height() - half);
        paintCell(painter, bottom, bottom, logical, column.caption(), column.titleAlignment(), true);
    }

private:
    // Draws `cell` as an ordinary header section of the style, restricted to `clip`. `sortable` is
    // false for a band, since the sort arrow belongs to a single column's caption.
    void paintCell(QPainter *painter, const QRect &cell, const QRect &clip, int logical, const QString &text,
                   Qt::Alignment alignment, bool sortable) const
    {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logical);
        opt.rect = cell;
        // The option arrives with the whole title, band and caption together, so rectangle, text
        // and alignment are set after the initialisation.
        opt.text = text;
        opt.textAlignment = alignment;
        if (!sortable)
            opt.sortIndicator = QStyleOptionHeader::None;
        painter->save();
        painter->setClipRect(clip, Qt::IntersectClip);
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
    }

    DataGrid *m_grid;
};

// ---------------------------------------------------------------------------------------------
// DataGridColumn

DataGridColumn::DataGridColumn(DataGrid *grid, const QString &fieldName) : m_grid(grid), m_fieldName(fieldName) {}

// Found by identity, as a column does not store its number; -1 when the grid does not hold it.
int DataGridColumn::index() const
{
    for (int i = 0; i < m_grid->columnCount(); ++i)
        if (&m_grid->column(i) == this)
            return i;
    return -1;
}

// Looked up by name on each call and not kept, so no pointer is left over when the dataset is
// exchanged or opens with other fields. Null without a dataset or a matching field, which callers
// must expect.
db::Field *DataGridColumn::field() const
{
    db::Dataset *ds = m_grid->dataset();
    return ds ? ds->FindField(m_fieldName) : nullptr;
}

QString DataGridColumn::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    if (const db::Field *f = field())
        return f->DisplayLabel();
    return m_fieldName;
}

void DataGridColumn::setTitle(const QString &title)
{
    m_title = title;
    changed();
}

// The part of the title before the first "|", empty when there is none. "进货|数量" has band "进货" and
// caption "数量"; in "a|b|c" the caption is "b|c".
QString DataGridColumn::band() const
{
    const QString t = title();
    const qsizetype bar = t.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : t.left(bar);
}

QString DataGridColumn::caption() const
{
    const QString t = title();
    const qsizetype bar = t.indexOf(QLatin1Char('|'));
    return bar < 0 ? t : t.mid(bar + 1);
}

// A width set by code or by dragging wins; zero or less falls back to the computed default, so
// setWidth(0) undoes a drag.
int DataGridColumn::width() const
{
    return m_width > 0 ? m_width : m_grid->defaultWidth(*this);
}

void DataGridColumn::setWidth(int width)
{
    m_width = width;
    changed();
}

void DataGridColumn::setCharacters(int characters)
{
    m_characters = characters;
    changed();
}

void DataGridColumn::setVisible(bool visible)
{
    m_visible = visible;
    changed();
}

// The column and its field must both be visible. A column without a field counts as shown, so the
// layout holds while no dataset is set.
bool DataGridColumn::isShown() const
{
    if (!m_visible)
        return false;
    const db::Field *f = field();
    return !f || f->Visible();
}

void DataGridColumn::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    changed();
}

void DataGridColumn::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    changed();
}

void DataGridColumn::setTitleAlignment(Qt::Alignment alignment)
{
    m_titleAlignment = alignment;
    changed();
}

void DataGridColumn::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    changed();
}

void DataGridColumn::setDisplayFormat(const QString &format)
{
    m_displayFormat = format;
    changed();
}

void DataGridColumn::setEditMask(const QString &mask)
{
    m_editMask = mask;
    changed();
}

void DataGridColumn::setPickItems(const QStringList &items, bool limitToList)
{
    m_pickItems = items;
    m_pickItemsOnly = limitToList;
    changed();
}

void DataGridColumn::setAlwaysShowEditButton(bool show)
{
    m_editButton = show;
    changed();
}

void DataGridColumn::setSortMarker(SortMarker marker)
{
    m_sortMarker = marker;
    // Only the marker of m_sortColumn is drawn. Setting None keeps the number, and
    // updateSortIndicator then finds the empty marker and hides the arrow.
    if (marker != SortMarker::None)
        m_grid->m_sortColumn = index();
    changed();
}

void DataGridColumn::setFooter(FooterKind kind, const QString &text)
{
    m_footerKind = kind;
    m_footerText = text;
    // Only the footer line shows it: forms set their totals after every edit, and that must
    // not lay the grid out again.
    m_grid->invalidateFooter();
}

// Follows the grid's font until setFooterFont has been called once.
QFont DataGridColumn::footerFont() const
{
    return m_footerFontSet ? m_footerFont : m_grid->font();
}

void DataGridColumn::setFooterFont(const QFont &font)
{
    m_footerFont = font;
    m_footerFontSet = true;
    changed();
}

// `listField` may name several fields ("BM;MC"): the cell shows the first, each drop-down item
// all of them.
void DataGridColumn::setPickList(db::Dataset *list, const QString &keyField, const QString &listField)
{
    m_pickList = list;
    m_pickKeyField = keyField;
    m_pickListField = listField;
    changed();
}

void DataGridColumn::setCheckValues(const QString &checkedValue, const QString &uncheckedValue)
{
    m_checkedValue = checkedValue;
    m_uncheckedValue = uncheckedValue;
    changed();
}

// Each call can lay out the whole grid, so several settings in a row belong between
// beginLayoutUpdate() and endLayoutUpdate().
void DataGridColumn::changed()
{
    m_grid->columnChanged();
}

// ---------------------------------------------------------------------------------------------
// DataGrid

DataGrid::DataGrid(QWidget *parent) : QTableView(parent)
{
    // The only button QTableView makes is its corner button.
    m_corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    // titleBandRect and titleCaptionRect cast the headers of both views to BandedHeader without a
    // check, so neither view may be given another kind of header.
    setHorizontalHeader(new BandedHeader(this, this));
    m_model = new GridModel(this);
    QTableView::setModel(m_model);
    setItemDelegate(new GridDelegate(this, this));
    setSelectionBehavior(SelectItems);
    setSelectionMode(SingleSelection);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    // Pixel scrolling lets the frozen view and the footer follow the grid exactly.
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    m_frozen = new FrozenView(this);
    m_frozen->setHorizontalHeader(new BandedHeader(this, m_frozen));
    m_frozen->setModel(m_model);
    // setModel gave the frozen view a selection model of its own. It is replaced by the grid's, so
    // both views share one current cell, and deleted here because the view does not do that. The
    // model must be set first: a selection model is accepted only for the view's own model.
    QItemSelectionModel *own = m_frozen->selectionModel();
    m_frozen->setSelectionModel(selectionModel());
    delete own;
    m_frozen->setItemDelegate(new GridDelegate(this, m_frozen));
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setFrameStyle(QFrame::NoFrame);
    m_frozen->verticalHeader()->hide();
    m_frozen->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    m_frozen->horizontalHeader()->setSectionsClickable(true);
    m_frozen->horizontalHeader()->setHighlightSections(false);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(ScrollPerPixel);
    m_frozen->setHorizontalScrollMode(ScrollPerPixel);
    m_frozen->setSelectionBehavior(SelectItems);
    m_frozen->setSelectionMode(SingleSelection);
    m_frozen->setEditTriggers(editTriggers());
    // Puts the frozen view above the scrolling cells, which pass beneath it.
    viewport()->stackUnder(m_frozen);
    m_frozen->hide();

    m_footer = new GridFooter(this);
    m_footer->hide();

    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { onSectionResized(logical, size, false); });
    connect(m_frozen->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { onSectionResized(logical, size, true); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { m_frozen->setRowHeight(logical, size); });
    // The two scroll bars drive each other. This settles at once, because a slider does not signal
    // when it is set to the value it already has.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, m_footer, [this] { m_footer->update(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::onTitleClicked);
    connect(m_frozen->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::onTitleClicked);
    // A frozen cell is the grid's cell: its clicks and its context menu reach the grid's users.
    connect(m_frozen, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked);
    connect(m_frozen, &QAbstractItemView::clicked, this, &QAbstractItemView::clicked);
    connect(m_frozen, &QAbstractItemView::activated, this, &QAbstractItemView::activated);
    m_frozen->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_frozen, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The position is translated into the grid's viewport, since whoever handles the signal
        // expects coordinates of the grid.
        if (contextMenuPolicy() == Qt::CustomContextMenu)
            emit customContextMenuRequested(viewport()->mapFromGlobal(m_frozen->viewport()->mapToGlobal(at)));
    });
}

DataGrid::~DataGrid()
{
    // The views must let go of the model before the columns it reads go.
    m_frozen->setModel(nullptr);
    QTableView::setModel(nullptr);
    // Deleted by hand: as child objects they would go only in the base class destructors, after
    // the members they read are gone.
    delete m_frozen;
    delete m_model;
    m_columns.clear();
}

void DataGrid::setDataset(db::Dataset *dataset)
{
    m_model->setDataset(dataset);
}

db::DatasetModel *DataGrid::datasetModel() const
{
    return m_model->source();
}

// Adds a column inside one model reset. The reference stays good while more columns are added,
// because the list holds pointers to the columns; it ends when the columns are cleared.
DataGridColumn &DataGrid::addColumn(const QString &fieldName, const QString &title, int width)
{
    m_model->beginColumns();
    // The first column added by hand replaces those made from the dataset's fields, and from then
    // on the fields no longer create columns.
    if (m_autoColumns) {
        m_columns.clear();
        m_autoColumns = false;
        m_sortColumn = -1;
    }
    auto column = std::unique_ptr<DataGridColumn>(new DataGridColumn(this, fieldName));
    // Set directly, not through setters, which would lay out a column that is not yet in the list;
    // endColumns() does the layout once.
    column->m_title = title;
    column->m_designWidth = width;
    m_columns.push_back(std::move(column));
    m_model->endColumns();
    return *m_columns.back();
}

// Goes back to automatic columns: when a dataset is set, one column per field appears at once.
// References to the former columns are dead after this.
void DataGrid::clearColumns()
{
    m_model->beginColumns();
    m_columns.clear();
    m_autoColumns = true;
    m_sortColumn = -1;
    syncAutoColumns();
    m_model->endColumns();
}

DataGridColumn &DataGrid::column(int index) const
{
    Q_ASSERT(index >= 0 && index < columnCount());
    return *m_columns.at(size_t(index));
}

DataGridColumn *DataGrid::columnByField(const QString &fieldName) const
{
    for (const auto &c : m_columns)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

// Makes one column per dataset field while no column was added by hand. Must run inside a model
// reset, since the column count can change.
void DataGrid::syncAutoColumns()
{
    if (!m_autoColumns)
        return;
    const QStringList names = m_dataset ? m_dataset->FieldNames() : QStringList();
    // With the same names in the same order the column objects are kept, and with them dragged
    // widths and other settings, for example when a query is run again.
    bool same = int(names.size()) == columnCount();
    for (int i = 0; same && i < columnCount(); ++i)
        same = names.at(i).compare(m_columns[size_t(i)]->fieldName(), Qt::CaseInsensitive) == 0;
    if (same)
        return;
    m_columns.clear();
    m_sortColumn = -1;
    for (const QString &name : names)
        m_columns.push_back(std::unique_ptr<DataGridColumn>(new DataGridColumn(this, name)));
}

// Calls may be nested. Until the outermost endLayoutUpdate(), columnChanged() only notes that
// something changed; the layout then runs once, or not at all if nothing did.
void DataGrid::beginLayoutUpdate()
{
    ++m_layoutUpdates;
}

void DataGrid::endLayoutUpdate()
{
    if (m_layoutUpdates > 0 && --m_layoutUpdates == 0 && m_layoutPending) {
        m_layoutPending = false;
        columnChanged();
    }
}

void DataGrid::columnChanged()
{
    if (m_layoutUpdates > 0) {
        m_layoutPending = true;
        return;
    }
    applyColumns();
    m_model->refreshAll();
}

// A reset takes the current cell from the views and may bring other columns, so widths and the
// current row are applied anew. Columns come first, because restoreCurrent looks for a shown one.
void DataGrid::afterReset()
{
    applyColumns();
    restoreCurrent();
}

// The first rule that applies gives the width: a number of characters, a design width, a date
// format, then the field's type and size. With digits 7 pixels wide and no button, a text of size
// 6 gets 6 * 7 + 8 = 50, and one of size 50 is held to 20 characters, 148. Names and the caption
// can only widen the result.
int DataGrid::defaultWidth(const DataGridColumn &column) const
{
    const QFontMetrics fm(font());
    const int digit = fm.horizontalAdvance(QLatin1Char('0'));
    const int margins = 8;
    const int button = column.alwaysShowEditButton()
                           ? editButtonRect(QRect(0, 0, 100, verticalHeader()->defaultSectionSize())).width()
                           : 0;
    const db::Field *f = column.field();
    int data = 0;
    if (column.characters() > 0) {
        data = column.characters() * digit + margins + button;
    } else if (column.designWidth() > 0) {
        // Design widths are meant for 96 dpi: 100 becomes 125 on a screen with 120 dpi.
        data = qRound(column.designWidth() * logicalDpiX() / 96.0);
    } else if (f && isDateFormat(f->DataType(), column.displayFormat())) {
        // Month, day and hour all have two digits here, so a format such as "m-d" is measured at
        // its longest.
        const QDateTime widest(QDate(2026, 12, 28), QTime(23, 59, 59));
        data = fm.horizontalAdvance(widest.toString(qtDateFormat(column.displayFormat()))) + margins + button;
    } else {
        int chars = 10;
        if (f) {
            switch (f->DataType()) {
            case db::FieldType::String: chars = qBound(4, f->Size() > 0 ? f->Size() : 10, 20); break;
            case db::FieldType::Integer: chars = 8; break;
            case db::FieldType::Float: chars = 12; break;
            case db::FieldType::DateTime: chars = 11; break;
            case db::FieldType::Blob: chars = 8; break;
            }
        }
        data = chars * digit + margins + button;
    }
    if (holdsName(column))
        data = qMax(data, fm.horizontalAdvance(QString(kNameCharacters, QChar(0x4E2D))) + margins + button);
    // A banded column needs room for its caption; the band spreads over its neighbours.
    const QFontMetrics title(horizontalHeader()->font());
    return qMax(data, title.horizontalAdvance(column.caption()) + 16);
}

void DataGrid::applyColumns()
{
    // Setting a width makes the header signal a resize. Without the flag onSectionResized would
    // take it for the user's drag and store the default as a fixed width.
    m_applying = true;
    for (int c = 0; c < columnCount(); ++c) {
        DataGridColumn &col = column(c);
        const bool shown = col.isShown();
        if (shown) {
            setColumnHidden(c, false);
            setColumnWidth(c, col.width());
        } else {
            setColumnHidden(c, true);
        }
    }
    m_applying = false;
    // Runs after the loop because the frozen view copies the grid's finished widths.
    updateFrozen();
    updateSortIndicator();
    invalidateFooter();
    // Shown banded titles may have come or gone, which changes the header's height and not just
    // the widths.
    updateGeometries();
    viewport()->update();
}

// Handles a drag in either header: the width is stored in the column and copied to the other view.
// `fromFrozen` tells which header was dragged.
void DataGrid::onSectionResized(int logical, int newSize, bool fromFrozen)
{
    // Hiding a section also arrives here, with size 0, and must not be stored as a width.
    if (m_applying || logical < 0 || logical >= columnCount() || newSize <= 0)
        return;
    const QTableView *from = fromFrozen ? static_cast<QTableView *>(m_frozen) : this;
    if (from->isColumnHidden(logical))
        return;
    column(logical).m_width = newSize;
    // The other view's header answers with a resize signal of its own, which the flag turns away.
    m_applying = true;
    if (fromFrozen)
        setColumnWidth(logical, newSize);
    else if (isFrozen(logical))
        m_frozen->setColumnWidth(logical, newSize);
    m_applying = false;
    updateFrozenGeometry();
    m_footer->update();
}

// ---- frozen columns ------------------------------------------------------------------------

void DataGrid::setFrozenColumnCount(int count)
{
    m_frozenCount = qMax(0, count);
    updateFrozen();
    m_footer->update();
}

// The frozen count refers to shown columns. With a count of 2 and column 0 hidden, columns 1 and 2
// are frozen, while for column 3 the tally reaches 3. A hidden column is never frozen.
bool DataGrid::isFrozen(int c) const
{
    if (m_frozenCount <= 0 || c < 0 || c >= columnCount() || !column(c).isShown())
        return false;
    int shownUpTo = 0;
    for (int i = 0; i <= c; ++i)
        if (column(i).isShown())
            ++shownUpTo;
    return shownUpTo <= m_frozenCount;
}

QTableView *DataGrid::frozenView() const
{
    return m_frozen;
}

int DataGrid::frozenWidth() const
{
    int width = 0;
    for (int c = 0; c < columnCount(); ++c)
        if (isFrozen(c))
            width += columnWidth(c);
    return width;
}

void DataGrid::updateFrozen()
{
    // The former value is put back at the end, so a call made while a layout is being applied does
    // not end the guard early.
    const bool wasApplying = std::exchange(m_applying, true);
    for (int c = 0; c < columnCount(); ++c) {
        const bool frozen = isFrozen(c);
        m_frozen->setColumnHidden(c, !frozen);
        if (frozen)
            m_frozen->setColumnWidth(c, columnWidth(c));
    }
    m_applying = wasApplying;
    updateFrozenGeometry();
}

void DataGrid::updateFrozenGeometry()
{
    if (!m_frozen)
        return;
    const int width = frozenWidth();
    if (width <= 0) {
        m_frozen->hide();
        return;
    }
    const QRect vg = viewport()->geometry();
    const int headerHeight = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    if (horizontalHeader()->isHidden())
        m_frozen->horizontalHeader()->hide();
    else {
        m_frozen->horizontalHeader()->show();
        // Fixed to the grid's header height, so that the titles and the first rows of both views
        // lie on the same lines.
        m_frozen->horizontalHeader()->setFixedHeight(headerHeight);
    }
    // Starts above the viewport by the header's height, because the frozen view brings its own
    // header and has to cover the grid's.
    m_frozen->setGeometry(vg.left(), vg.top() - headerHeight, width, vg.height() + headerHeight);
    m_frozen->show();
}

void DataGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int frozen = index.isValid() ? frozenWidth() : 0;
    if (frozen > 0 && isFrozen(index.column())) {
        // A frozen cell is visible at any horizontal position, so only the vertical move is kept.
        const int h = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(h);
        return;
    }
    QTableView::scrollTo(index, hint);
    if (frozen > 0) {
        // Keep the cell out from under the frozen columns.
        const QRect r = visualRect(index);
        // With 100 pixels frozen and the cell starting at 60, the scroll value drops by 40 and the
        // cell moves to the frozen edge.
        if (r.left() < frozen)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (frozen - r.left()));
    }
}

bool DataGrid::isEditing() const
{
    return state() == EditingState || m_frozen->isEditing();
}

bool DataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A frozen cell is edited in the frozen view; the grid's own editor would sit under it.
    if (index.isValid() && frozenWidth() > 0 && isFrozen(index.column()))
        return m_frozen->editCell(index, trigger, event);
    return QTableView::edit(index, trigger, event);
}

// ---- geometry ------------------------------------------------------------------------------

int DataGrid::footerHeight() const
{
    // The tallest footer font among the columns decides, plus 6 pixels. Without a visible footer
    // the height is 0, which updateGeometries also uses as the sign to hide it.
    if (!m_footerVisible)
        return 0;
    int height = fontMetrics().height();
    for (const auto &c : m_columns)
        height = qMax(height, QFontMetrics(c->footerFont()).height());
    return height + 6;
}

namespace {

// How many of the header's last shown sections fit into `extent`; at least one.
int sectionsInView(const QHeaderView &header, int extent)
{
    // Counts from the end. With three sections of 40 and an extent of 100, two fit; the scroll
    // step then becomes 100 / (2 + 1) = 33. The minimum of 1 covers an empty header and a section
    // wider than the view.
    int count = 0;
    for (int used = 0, visual = header.count() - 1; visual >= 0; --visual) {
        const int logical = header.logicalIndex(visual);
        if (header.isSectionHidden(logical))
            continue;
        used += header.sectionSize(logical);
        if (used > extent)
            break;
        ++count;
    }
    return qMax(count, 1);
}

} // namespace

void DataGrid::updateGeometries()
{
    if (!m_footer || !m_frozen) { // still being built
        QTableView::updateGeometries();
        return;
    }
    // A viewport resize from inside the pass comes back here; the pass reads the geometry after
    // it anyway.
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    // The grid lays out its own headers, footer and scroll ranges (QTableView's pass, with the
    // footer's row). QTableView's own pass would put the margins back without the footer and
    // size the scroll bars for a viewport a footer taller: with rows that fit only without the
    // footer, each pass then showed the vertical scroll bar and the next hid it, for ever. Here
    // the margins are set once, with the footer, so a pass that changes nothing moves nothing.
    QHeaderView *rows = verticalHeader();
    QHeaderView *titles = horizontalHeader();
    int left = 0;
    if (!rows->isHidden())
        left = qMin(qMax(rows->minimumWidth(), rows->sizeHint().width()), rows->maximumWidth());
    int top = 0;
    if (!titles->isHidden())
        top = qMin(qMax(titles->minimumHeight(), titles->sizeHint().height()), titles->maximumHeight());
    const int bottom = footerHeight();
    const bool reverse = isRightToLeft();
    setViewportMargins(reverse ? 0 : left, top, reverse ? left : 0, bottom);

    // Read only now, because the new margins have just resized the viewport; everything below is
    // placed around it.
    const QRect vg = viewport()->geometry();
    const int rowsLeft = reverse ? vg.right() + 1 : vg.left() - left;
    rows->setGeometry(rowsLeft, vg.top(), left, vg.height());
    titles->setGeometry(vg.left(), vg.top() - top, vg.width(), top);
    // A hidden header still places its sections.
    for (QHeaderView *h : {rows, titles})
        if (h->isHidden())
            QMetaObject::invokeMethod(h, "updateGeometries");
    if (m_corner) {
        m_corner->setHidden(rows->isHidden() || titles->isHidden());
        m_corner->setGeometry(rowsLeft, vg.top() - top, left, top);
    }

    // The ranges are those of the viewport as laid out; a scroll bar they show or hide resizes
    // the viewport later, and that resize brings the next pass.
    QSize extent = viewport()->size();
    // The size the viewport would have without scroll bars. If everything fits into it, the ranges
    // become empty and both bars go; measured with the bars present, each could be needed only
    // because of the other.
    const QSize whole = maximumViewportSize();
    const int width = titles->length();
    const int height = rows->length();
    if (whole.width() >= width && whole.height() >= height)
        extent = whole;
    QScrollBar *hs = horizontalScrollBar();
    hs->setPageStep(extent.width());
    // When the columns are narrower than the view the maximum is negative here; the scroll bar
    // raises it to the minimum, 0.
    hs->setRange(0, width - extent.width());
    hs->setSingleStep(qMax(extent.width() / (sectionsInView(*titles, extent.width()) + 1), 2));
    QScrollBar *vs = verticalScrollBar();
    vs->setPageStep(extent.height());
    vs->setRange(0, height - extent.height());
    vs->setSingleStep(qMax(extent.height() / (sectionsInView(*rows, extent.height()) + 1), 2));
    // The new range may have pulled the scroll value back, so the row titles are moved to match.
    rows->setOffset(vs->value());

    if (bottom > 0) {
        // Lies in the bottom margin reserved above and also reaches under the row titles, which is
        // the offset GridFooter adds when it paints.
        m_footer->setGeometry(reverse ? vg.left() : rowsLeft, vg.bottom() + 1, vg.width() + left, bottom);
        m_footer->show();
        m_footer->raise();
    } else {
        m_footer->hide();
    }
    updateFrozenGeometry();
    m_inGeometries = false;
    // The base class of QTableView is called on purpose, skipping QTableView's own pass, which
    // would set the margins again without the footer.
    QAbstractItemView::updateGeometries();
}

// ---- banded titles -------------------------------------------------------------------------

bool DataGrid::hasBandedTitles() const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(),
                       [](const auto &c) { return c->isShown() && !c->band().isEmpty(); });
}

// The first and last column of the band that `c` belongs to, or {-1, -1} without one. Hidden
// columns are stepped over: with A, A (hidden), A, B the band of column 0 is {0, 2}. The frozen
// edge ends a band, because its two parts are drawn by different headers.
std::pair<int, int> DataGrid::titleBandColumns(int c) const
{
    if (c < 0 || c >= columnCount() || !column(c).isShown() || column(c).band().isEmpty())
        return {-1, -1};
    const QString band = column(c).band();
    const bool frozen = isFrozen(c);
    // Neighbours are the next shown columns on either side, on the same side of the frozen edge.
    const auto sameBand = [&](int i) {
        return column(i).band() == band && isFrozen(i) == frozen;
    };
    int first = c, last = c;
    for (int i = c - 1; i >= 0; --i) {
        if (!column(i).isShown())
            continue;
        if (!sameBand(i))
            break;
        first = i;
    }
    for (int i = c + 1; i < columnCount(); ++i) {
        if (!column(i).isShown())
            continue;
        if (!sameBand(i))
            break;
        last = i;
    }
    return {first, last};
}

QHeaderView *DataGrid::headerOf(int c) const
{
    return isFrozen(c) ? m_frozen->horizontalHeader() : horizontalHeader();
}

// In the coordinates of the header that draws the column. It can begin left of the visible part
// when the band is partly scrolled out, which keeps the band's text in place over its columns.
QRect DataGrid::titleBandRect(int c) const
{
    const auto [first, last] = titleBandColumns(c);
    if (first < 0)
        return {};
    const auto *header = static_cast<const BandedHeader *>(headerOf(c));
    const QRect left = header->sectionRect(first), right = header->sectionRect(last);
    return QRect(QPoint(left.left(), 0), QPoint(right.right(), header->rowHeight() - 1));
}

QRect DataGrid::titleCaptionRect(int c) const
{
    if (c < 0 || c >= columnCount() || !column(c).isShown())
        return {};
    const auto *header = static_cast<const BandedHeader *>(headerOf(c));
    const QRect section = header->sectionRect(c);
    if (column(c).band().isEmpty())
        return section;
    return QRect(section.left(), header->rowHeight(), section.width(), section.height() - header->rowHeight());
}

// ---- footer --------------------------------------------------------------------------------

void DataGrid::setFooterVisible(bool visible)
{
    // The footer takes its height from the viewport, so showing or hiding it needs a geometry pass
    // besides the repaint.
    m_footerVisible = visible;
    invalidateFooter();
    updateGeometries();
}

void DataGrid::setFooterColor(const QColor &color)
{
    m_footerColor = color;
    m_footer->update();
}

QColor DataGrid::footerColor() const
{
    return m_footerColor.isValid() ? m_footerColor : palette().color(QPalette::Button);
}

QWidget *DataGrid::footer() const
{
    return m_footer;
}

// Only marks the totals as old; they are added up again when the footer next asks for a text. Many
// changes in a row thus cost one pass over the rows.
void DataGrid::invalidateFooter()
{
    m_footerDirty = true;
    if (m_footer)
        m_footer->update();
}

// Sets ready-made totals that replace the ones added up from the rows; std::nullopt goes back to
// the rows. Names are put into upper case because computeFooter looks them up that way.
void DataGrid::setFooterFigures(std::optional<FooterFigures> figures)
{
    if (figures) {
        QHash<QString, double> sums;
        for (auto it = figures->sums.cbegin(); it != figures->sums.cend(); ++it)
            sums.insert(it.key().toUpper(), it.value());
        figures->sums = sums;
    }
    m_footerFigures = std::move(figures);
    invalidateFooter();
}

// Recomputes all columns when a change was noted, then answers from the cache. Calls from painting
// are therefore cheap; a number outside the cache gives an empty text.
QString DataGrid::footerText(int column) const
{
    if (m_footerDirty)
        computeFooter();
    return column >= 0 && column < int(m_footerCache.size()) ? m_footerCache[size_t(column)] : QString();
}

void DataGrid::computeFooter() const
{
    m_footerCache.assign(size_t(columnCount()), QString());
    const db::Dataset *ds = dataset();
    const int rows = m_model->rowCount();
    for (int c = 0; c < columnCount(); ++c) {
        const DataGridColumn &col = column(c);
        QString &text = m_footerCache[size_t(c)];
        switch (col.footerKind()) {
        case FooterKind::None: break;
        case FooterKind::Text: text = col.footerText(); break;
        case FooterKind::RecordCount:
            text = col.footerText();
            // "共%1条" over 12 rows reads "共12条". The given figures' count takes precedence over the
            // number of rows.
            text.replace(QStringLiteral("%1"), QString::number(m_footerFigures ? m_footerFigures->count : rows));
            break;
        case FooterKind::Sum:
        case FooterKind::MoneySum: {
            const db::Field *f = col.field();
            if (!f || !ds)
                break;
            double sum = 0;
            if (m_footerFigures) {
                // A column missing from the given figures counts as 0; the rows are not used to
                // fill the gap.
                sum = m_footerFigures->sums.value(col.fieldName().toUpper());
            } else {
                try {
                    for (int r = 0; r < rows; ++r)
                        sum += convert::toFloat(ds->ValueAt(r, *f));
                } catch (const std::exception &) {
                    // One value that cannot be read leaves the whole cell empty, so a partial sum
                    // is never shown.
                    break;
                }
            }
            if (col.footerKind() == FooterKind::MoneySum) {
                // A money total that rounds to zero cents stays blank: 0.004 * 100 rounds to 0. An
                // ordinary Sum does show its zero.
                if (std::llround(sum * 100) != 0)
                    text = numberText(sum, 2, false);
                break;
            }
            // Decimals come from the column's number format if it has one, then from the scale of
            // a Float field, else as many as the value needs in convert::floatText.
            const NumberFormat nf = numberFormat(col.displayFormat());
            if (nf.valid)
                text = numberText(sum, nf.decimals, nf.grouped);
            else if (f->DataType() == db::FieldType::Float && f->Scale() > 0)
                text = numberText(sum, f->Scale(), false);
            else
                text = convert::floatText(sum);
            break;
        }
        }
    }
    m_footerDirty = false;
}

// ---- editing and the current row -----------------------------------------------------------

void DataGrid::setRowTextColor(std::function<QColor(int row)> color)
{
    m_rowTextColor = std::move(color);
    viewport()->update();
}

QColor DataGrid::rowTextColor(int row) const
{
    return m_rowTextColor ? m_rowTextColor(row) : QColor();
}

void DataGrid::setCellTextColor(std::function<QColor(int row, int column)> color)
{
    m_cellTextColor = std::move(color);
    viewport()->update();
}

// A valid colour for the cell wins; an invalid one means "no opinion" and leaves it to the row's
// colour.
QColor DataGrid::cellTextColor(int row, int column) const
{
    const QColor own = m_cellTextColor ? m_cellTextColor(row, column) : QColor();
    return own.isValid() ? own : rowTextColor(row);
}

void DataGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    viewport()->update();
}

// Check boxes count as editable, so moving by Enter stops on them too.
bool DataGrid::isCellEditable(int row, int column) const
{
    const QModelIndex index = m_model->index(row, column);
    return index.isValid() && (m_model->flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

// The signal goes out in any case; the message box can be switched off, so a form may show errors
// in its own way.
void DataGrid::reportError(const QString &message)
{
    emit errorOccurred(message);
    if (m_showErrors)
        warning(message, QStringLiteral("提示"), this);
}

// Brings the dataset along when the user moves to another row. Moves within a row end at the
// comparison below and do not touch the dataset.
void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Remembered because a reset loses the current cell; restoreCurrent then returns to the same
    // column.
    if (current.isValid())
        m_keepColumn = current.column();
    if (m_footer)
        m_footer->update();
    db::DatasetModel *source = datasetModel();
    if (m_syncing || !current.isValid() || !source || source->currentRow() == current.row())
        return;
    // The dataset's move signals back through followDatasetRow, which must not set the current
    // cell while this change is still being handled.
    m_syncing = true;
    const bool moved = source->setCurrentRow(current.row());
    m_syncing = false;
    // A row that cannot be left (its post was refused) keeps the grid on it.
    if (!moved)
        restoreCurrent();
}

namespace {

// The shown column at or right of `column`, else the next one to its left, else -1. With columns 0
// to 3 and column 2 hidden, asking for 2 gives 3; if 3 is hidden as well it gives 1.
int shownColumnNear(const DataGrid &grid, int column)
{
    const int count = grid.columnCount();
    for (int c = qMax(0, column); c < count; ++c)
        if (grid.column(c).isShown())
            return c;
    for (int c = qMin(column, count) - 1; c >= 0; --c)
        if (grid.column(c).isShown())
            return c;
    return -1;
}

} // namespace

// The opposite direction to currentChanged: the dataset moved, so the current cell follows in the
// same column. The flag keeps currentChanged from sending the row back.
void DataGrid::followDatasetRow(int row)
{
    if (m_syncing || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const int column = shownColumnNear(*this, current.isValid() ? current.column() : m_keepColumn);
    if (column < 0)
        return;
    m_syncing = true;
    selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

// Puts the current cell on the dataset's row after a reset or a refused move. Without a current
// row, or with no shown column, the views are left as they are.
void DataGrid::restoreCurrent()
{
    const db::DatasetModel *source = datasetModel();
    const int row = source ? source->currentRow() : -1;
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int column = shownColumnNear(*this, m_keepColumn);
    if (column < 0)
        return;
    const QModelIndex index = m_model->index(row, column);
    if (currentIndex() == index)
        return;
    m_syncing = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

bool DataGrid::moveToNextEditableCell()
{
    return moveToEditable(true);
}

bool DataGrid::moveToPreviousEditableCell()
{
    return moveToEditable(false);
}

// Finds the next cell that takes input, in the row first and then in the neighbouring row. Returns
// whether the current cell really arrived there.
bool DataGrid::moveToEditable(bool forward)
{
    const int rows = m_model->rowCount();
    const int count = columnCount();
    if (rows == 0 || count == 0)
        return false;
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    // Without a current cell the search starts just outside the row, so that the first or last
    // column is tried too.
    const int col = current.isValid() ? current.column() : (forward ? -1 : count);
    const auto editable = [&](int r, int c) { return column(c).isShown() && isCellEditable(r, c); };
    const auto go = [&](int r, int c) {
        const QModelIndex target = m_model->index(r, c);
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        // Moving to another row can be refused by the dataset, and currentChanged then goes back;
        // only a comparison afterwards tells.
        return currentIndex() == target;
    };
    const auto first = [&](int r) {
        for (int c = 0; c < count; ++c)
            if (editable(r, c))
                return c;
        return -1;
    };
    const auto last = [&](int r) {
        for (int c = count - 1; c >= 0; --c)
            if (editable(r, c))
                return c;
        return -1;
    };
    if (first(row) < 0) {
        // Nothing to enter here: Enter picks the row (lists and pickers).
        if (forward && current.isValid())
            emit activated(current);
        return false;
    }
    if (forward) {
        for (int c = col + 1; c < count; ++c)
            if (editable(row, c))
                return go(row, c);
        int next = row + 1;
        if (next >= rows) {
            // Past the last row the form gets its chance to add one. What it did is read
            // afterwards from the model, since `rows` was taken before the signal.
            emit enterPastLastRow();
            const db::DatasetModel *source = datasetModel();
            // The form may have appended (or inserted) a row and made it current.
            next = source && source->currentRow() != row ? source->currentRow() : row + 1;
            if (next < 0 || next >= m_model->rowCount())
                return false;
        }
        // If the next row has nothing to enter, the cursor still goes there, to the nearest shown
        // column.
        const int c = first(next);
        return go(next, c >= 0 ? c : shownColumnNear(*this, col));
    }
    for (int c = col - 1; c >= 0; --c)
        if (editable(row, c))
            return go(row, c);
    if (row == 0)
        return false;
    const int c = last(row - 1);
    return go(row - 1, c >= 0 ? c : shownColumnNear(*this, col));
}

// ---- keys, mouse, titles -------------------------------------------------------------------

QRect DataGrid::editButtonRect(const QRect &cell) const
{
    // As wide as the cell is high, but at most 18 pixels: a cell 24 high gets a button of 18, one
    // 16 high a button of 16. Painting, the editor's size and the click test all rely on this one
    // rectangle.
    const int w = qMin(cell.height(), 18);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

// Called by both views with themselves as `view`, because the click and the cell rectangle are in
// that view's coordinates. True means the press was used up and must not start a selection or an
// editor.
bool DataGrid::handleEditButtonPress(QTableView *view, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid() || !column(index.column()).alwaysShowEditButton()
        || !editButtonRect(view->visualRect(index)).contains(pos))
        return false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    event->accept();
    // If the dataset refused to leave its row, the current cell is another one, and the button
    // must not act on a row that is not current.
    if (currentIndex() == index)
        emit editButtonClicked(index.row(), index.column());
    return true;
}

void DataGrid::mousePressEvent(QMouseEvent *event)
{
    if (!handleEditButtonPress(this, event))
        QTableView::mousePressEvent(event);
}

void DataGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // Default widths follow the font.
    if (event->type() == QEvent::FontChange && m_frozen) {
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        applyColumns();
    }
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    // While an editor is open its keys belong to the delegate's event filter.
    if (!isEditing()) {
        const QModelIndex current = currentIndex();
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl+Enter is the keyboard's way to press the edit button; plain Enter moves on to
            // the next cell for input.
            if (event->modifiers() & Qt::ControlModifier) {
                if (current.isValid() && column(current.column()).alwaysShowEditButton())
                    emit editButtonClicked(current.row(), current.column());
            } else {
                moveToNextEditableCell();
            }
            event->accept();
            return;
        case Qt::Key_Insert:
            emit insertKeyPressed();
            event->accept();
            return;
        case Qt::Key_Delete:
            emit deleteKeyPressed();
            event->accept();
            return;
        case Qt::Key_Escape:
            // Escape drops the pending changes of the row. With nothing pending the key goes on to
            // QTableView, so a surrounding dialog can still react to it.
            if (m_dataset && (m_dataset->State() == db::DatasetState::Edit
                              || m_dataset->State() == db::DatasetState::Insert)) {
                try {
                    m_dataset->Cancel();
                } catch (const db::Abort &) {
                } catch (const std::exception &e) {
                    reportError(QString::fromUtf8(e.what()));
                }
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::onTitleClicked(int logical)
{
    emit titleClicked(logical);
    if (m_sortOnTitleClick)
        toggleSort(logical);
    // The header flips its indicator by itself; the columns' marks decide.
    updateSortIndicator();
}

// Sorts by the column's field, ascending at first and descending when it is already marked
// ascending. `query` allows another dataset than the grid's to be sorted, while the field name
// still comes from the grid's column.
bool DataGrid::toggleSort(int c, db::Dataset *query)
{
    db::Dataset *q = query ? query : dataset();
    // Sorting is refused while a row is being edited or inserted.
    if (!q || !q->Active() || q->State() != db::DatasetState::Browse || c < 0 || c >= columnCount())
        return false;
    DataGridColumn &col = column(c);
    const db::Field *f = col.field();
    if (!f || f->Kind() != db::FieldKind::Data)
        return false;
    const bool descending = col.sortMarker() == SortMarker::Ascending;
    try {
        q->SetSort(descending ? f->Name() + QStringLiteral(" DESC") : f->Name());
    } catch (const db::Abort &) {
        return false;
    } catch (const std::exception &e) {
        reportError(QString::fromUtf8(e.what()));
        return false;
    }
    // Marked only after the sort succeeded, so a refused one leaves the arrow as it was. Written
    // directly, because the setter would lay out the grid again.
    col.m_sortMarker = descending ? SortMarker::Descending : SortMarker::Ascending;
    m_sortColumn = c;
    updateSortIndicator();
    return true;
}

// Draws the arrow of m_sortColumn in both headers, since the column may be frozen. The number is
// checked against the present columns because they may have been exchanged since.
void DataGrid::updateSortIndicator()
{
    const bool shown = m_sortColumn >= 0 && m_sortColumn < columnCount()
                       && column(m_sortColumn).sortMarker() != SortMarker::None;
    for (QHeaderView *h : {horizontalHeader(), m_frozen->horizontalHeader()}) {
        // Setting the arrow makes the header signal a change of sort order; nobody should take
        // that for a request to sort.
        const QSignalBlocker block(h);
        h->setSortIndicatorShown(shown);
        if (shown)
            h->setSortIndicator(m_sortColumn, column(m_sortColumn).sortMarker() == SortMarker::Ascending
                                                  ? Qt::AscendingOrder
                                                  : Qt::DescendingOrder);
    }
}

} // namespace lumora::ui
