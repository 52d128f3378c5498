/*
 * Turns each dataset signal into the begin/end notifications that QAbstractTableModel demands, so
 * attached views follow the cursor-based dataset without polling it. Reads go by row index and
 * leave the cursor alone, while an edit first makes its row current and then enters text through
 * the field. m_columns holds raw pointers to fields the dataset owns, so it is rebuilt or cleared
 * inside a model reset. Both setData and setCurrentRow turn exceptions into a false result, with
 * fail() reporting those other than Abort.
 */
#include "platform/db/dataset_model.h"

namespace lumora::db {

DatasetModel::DatasetModel(Dataset *dataset, QObject *parent)
    : QAbstractTableModel(parent), m_dataset(dataset)
{
    if (!dataset)
        return;
    connect(dataset, &Dataset::rowsAboutToBeReset, this, [this] { beginResetModel(); });
    // Columns are collected before endResetModel because views ask for columnCount and headers as
    // soon as the reset ends.
    connect(dataset, &Dataset::rowsReset, this, [this] {
        rebuildColumns();
        endResetModel();
    });
    // Here one signal arrives after the change, so the handler opens and closes the reset itself.
    // A full reset is used because a field shown or hidden shifts the columns after it.
    connect(dataset, &Dataset::fieldsChanged, this, [this] {
        beginResetModel();
        rebuildColumns();
        endResetModel();
    });
    connect(dataset, &Dataset::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(dataset, &Dataset::rowInserted, this, [this](int) { endInsertRows(); });
    connect(dataset, &Dataset::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(dataset, &Dataset::rowRemoved, this, [this](int) { endRemoveRows(); });
    // The whole row is refreshed, not one cell. Without columns the right-hand index would be
    // column -1, hence the second test.
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        if (row >= 0 && !m_columns.empty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    connect(dataset, &Dataset::currentRowChanged, this, &DatasetModel::currentRowChanged);
    // By the time destroyed is emitted the QPointer is already null and the fields are gone, so
    // the pointers in m_columns must be dropped without being read.
    connect(dataset, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_columns.clear();
        endResetModel();
    });
    rebuildColumns();
}

void DatasetModel::rebuildColumns()
{
    m_columns.clear();
    if (!m_dataset)
        return;
    for (int i = 0; i < m_dataset->FieldCount(); ++i) {
        Field &f = m_dataset->Fields(i);
        if (f.Visible())
            m_columns.push_back(&f);
    }
}

Field *DatasetModel::fieldAt(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)] : nullptr;
}

int DatasetModel::columnOf(const QString &fieldName) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->Name().compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent gets no children, as the table is flat. A closed dataset keeps its columns
    // but shows no rows.
    if (parent.isValid() || !m_dataset || !m_dataset->Active())
        return 0;
    return m_dataset->RecordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    const Field *f = fieldAt(index.column());
    // The row test also covers a vanished dataset: rowCount() is then 0, so m_dataset is not
    // dereferenced below.
    if (!f || !index.isValid() || index.row() >= rowCount())
        return {};
    // A look-up over a missing field throws; a view must not see it.
    try {
        if (role == Qt::DisplayRole)
            return m_dataset->DisplayTextAt(index.row(), *f);
        if (role == Qt::EditRole)
            return m_dataset->ValueAt(index.row(), *f);
    } catch (const std::exception &) {
        return {};
    }
    if (role == Qt::TextAlignmentRole
        && (f->DataType() == FieldType::Integer || f->DataType() == FieldType::Float))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const Field *f = fieldAt(section);
    return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    const Field *f = fieldAt(index.column());
    if (!f || !index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (!m_dataset->ReadOnly() && !f->ReadOnly() && f->Kind() == FieldKind::Data
        && f->DataType() != FieldType::Blob)
        flags |= Qt::ItemIsEditable;
    return flags;
}

namespace {

// Gives SetText the layer's own text form. QVariant::toString would write a date-time in ISO form
// with a "T" between date and time. Null becomes empty text.
QString editText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return convert::toText(value);
    default:
        return value.toString();
    }
}

} // namespace

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Field *f = fieldAt(index.column());
    if (role != Qt::EditRole || !f || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        // The row must be current before SetText, which writes through the dataset's cursor.
        // Moving there may post the row being left, and a refusal means the new text is not
        // entered.
        if (!setCurrentRow(index.row()))
            return false;
        f->SetText(editText(value));
        return true;
    } catch (const Abort &) {
        return false;
    } catch (const std::exception &e) {
        fail(e);
        return false;
    }
}

bool DatasetModel::setCurrentRow(int row)
{
    if (!m_dataset || !m_dataset->Active() || row < 0 || row >= m_dataset->RecordCount())
        return false;
    try {
        m_dataset->SetRecNo(row + 1);
    } catch (const Abort &) {
        return false;
    } catch (const std::exception &e) {
        fail(e);
        return false;
    }
    // A post refused with Abort can leave the cursor in place without an exception, so success is
    // judged by where the cursor ended up.
    return m_dataset->RecNo() == row + 1;
}

int DatasetModel::currentRow() const
{
    // RecNo is 0 for an empty dataset, which gives -1 just as a closed one does.
    return m_dataset && m_dataset->Active() ? m_dataset->RecNo() - 1 : -1;
}

void DatasetModel::fail(const std::exception &e)
{
    m_lastError = QString::fromUtf8(e.what());
    emit errorOccurred(m_lastError);
}

} // namespace lumora::db
