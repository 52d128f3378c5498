/*
 * Builds a widget that lists tables with a tick each, under a row of kind boxes that tick many
 * rows at once. Grid rows and m_tables share one index, so setTables fills both together and the
 * other methods look a row up in m_tables and read or set its tick in the grid. The ticks live in
 * the grid's first column alone. A click on a kind box goes through kindToggled to setTicked,
 * which is where locked rows are held back.
 */
#include "shell/data/table_tick_list.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumora::shell {

QList<std::pair<QString, QString>> TableKinds(bool system)
{
    // No box carries kind "5", so rows of that kind can be ticked one at a time but not as a
    // group.
    QList<std::pair<QString, QString>> kinds{{QStringLiteral("1"), QStringLiteral("基础数据")},
                                             {QStringLiteral("2"), QStringLiteral("业务数据")},
                                             {QStringLiteral("3"), QStringLiteral("库存数据")},
                                             {QStringLiteral("4"), QStringLiteral("帐务数据")},
                                             {QStringLiteral("6"), QStringLiteral("资产数据")},
                                             {QStringLiteral("7"), QStringLiteral("工资数据")},
                                             {QStringLiteral("8"), QStringLiteral("期初数据")}};
    if (system)
        kinds.append({QStringLiteral("9"), QStringLiteral("系统数据")});
    return kinds;
}

TableTickList::TableTickList(const QString &kindsTitle, const QList<std::pair<QString, QString>> &kinds, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    KindGroup = new QGroupBox(kindsTitle, this);
    auto *kindRow = new QHBoxLayout(KindGroup);
    for (const auto &[kind, caption] : kinds) {
        auto *box = new QCheckBox(caption, KindGroup);
        box->setObjectName(QStringLiteral("Kind") + kind);
        box->setProperty("kind", kind);
        kindRow->addWidget(box);
        KindBoxes << box;
        // The lambda keeps its own copy of the kind, because `kinds` belongs to the caller and a
        // click can come long after the constructor has returned.
        const QString k = kind;
        // clicked fires for the user's clicks but not for setChecked, so code may change a box
        // without ticking any rows.
        connect(box, &QCheckBox::clicked, this, [this, k](bool checked) { kindToggled(k, checked); });
    }
    layout->addWidget(KindGroup);

    Grid = new QTableWidget(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(3);
    Grid->setHorizontalHeaderLabels({QStringLiteral("选中"), QStringLiteral("表名"), QStringLiteral("表说明")});
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(Grid, 1);
}

void TableTickList::setTables(const QList<TickTable> &tables)
{
    m_tables = tables;
    Grid->setRowCount(int(m_tables.size()));
    for (int row = 0; row < m_tables.size(); ++row) {
        const TickTable &t = m_tables.at(row);
        auto *tick = new QTableWidgetItem;
        // A locked row's tick is neither enabled nor checkable, so the user cannot change it in
        // the grid; setTicked refuses the same row from code.
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        if (!t.locked)
            flags |= Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        tick->setFlags(flags);
        tick->setCheckState(Qt::Unchecked);
        // The grid owns the items and deletes the ones they replace, so setTables can be called
        // again; all earlier ticks are then lost.
        Grid->setItem(row, 0, tick);
        Grid->setItem(row, 1, new QTableWidgetItem(t.name));
        Grid->setItem(row, 2, new QTableWidgetItem(t.displayName));
        for (int c = 1; c < 3; ++c)
            Grid->item(row, c)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
}

void TableTickList::setTicked(int row, bool ticked)
{
    // A row out of range is ignored quietly, as a locked one is.
    if (row < 0 || row >= m_tables.size() || m_tables.at(row).locked)
        return;
    Grid->item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// The row must be in the list: there is no range check here, and the grid has no item to read
// outside it.
bool TableTickList::isTicked(int row) const
{
    return Grid->item(row, 0)->checkState() == Qt::Checked;
}

int TableTickList::rowOf(const QString &table) const
{
    for (int row = 0; row < m_tables.size(); ++row)
        if (m_tables.at(row).name.compare(table, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

QStringList TableTickList::tickedTables() const
{
    QStringList names;
    for (int row = 0; row < m_tables.size(); ++row)
        if (isTicked(row))
            names << m_tables.at(row).name;
    return names;
}

// The hook runs before any tick changes, so it still sees the old ticks. Kinds are compared
// exactly, so a kind with stray spaces in TickTable matches no box.
void TableTickList::kindToggled(const QString &kind, bool checked)
{
    if (beforeKindToggled)
        beforeKindToggled(kind, checked);
    for (int row = 0; row < m_tables.size(); ++row)
        if (m_tables.at(row).kind == kind)
            setTicked(row, checked);
}

} // namespace lumora::shell
