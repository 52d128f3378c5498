#pragma once

#include "platform/db/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace lumora::db {

// A table model over a Dataset for grids: one column per visible field, one row per visible row,
// kept in step with every change of the dataset. Editing works like a Delphi grid: setData moves
// the dataset to the row, enters the text through Field::SetText and leaves the row in Edit
// state; it is posted when another row becomes current. Errors never leave setData: they are
// reported through errorOccurred (an Abort stays silent).
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DatasetModel(Dataset *dataset, QObject *parent = nullptr);

    Dataset *dataset() const { return m_dataset; }
    Field *fieldAt(int column) const;
    // The column of a visible field, -1 when it has none.
    int columnOf(const QString &fieldName) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Follows a view's current index (posting the row being left); -1 when there is none.
    bool setCurrentRow(int row);
    int currentRow() const;
    QString lastError() const { return m_lastError; }

signals:
    void currentRowChanged(int row);
    void errorOccurred(const QString &message);

private:
    void rebuildColumns();
    void fail(const std::exception &e);

    QPointer<Dataset> m_dataset;
    std::vector<Field *> m_columns;
    QString m_lastError;
};

} // namespace lumora::db
