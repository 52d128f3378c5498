#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

class QCheckBox;
class QGroupBox;
class QTableWidget;

namespace lumora::shell {

// One row of a list of account-set tables to tick.
struct TickTable
{
    QString name, displayName, kind;
    // Shown but never tickable.
    bool locked = false;
};

// The kind boxes of the table lists: 基础数据 1 … 期初数据 8, and with `system` 系统数据 9.
QList<std::pair<QString, QString>> TableKinds(bool system);

// The tables of the account set with a tick each ("选中", "表名", "表说明") and a group of kind
// boxes that tick or clear every row of their kind at once. Every tick starts cleared.
class TableTickList : public QWidget
{
public:
    // kinds: (IsType, caption) in the order the boxes are shown.
    TableTickList(const QString &kindsTitle, const QList<std::pair<QString, QString>> &kinds, QWidget *parent = nullptr);

    void setTables(const QList<TickTable> &tables);
    const QList<TickTable> &tables() const { return m_tables; }

    // A kind box: ticks or clears its kind's rows (locked rows stay clear).
    void kindToggled(const QString &kind, bool checked);
    // Ticks or clears one row; a locked row cannot be ticked.
    void setTicked(int row, bool ticked);
    bool isTicked(int row) const;
    // The ticked tables in list order.
    QStringList tickedTables() const;
    // The row of a table, or -1.
    int rowOf(const QString &table) const;

    // Heard before a kind box ticks its rows.
    std::function<void(const QString &kind, bool checked)> beforeKindToggled;

    QGroupBox *KindGroup = nullptr;
    QTableWidget *Grid = nullptr;
    QList<QCheckBox *> KindBoxes;

private:
    QList<TickTable> m_tables;
};

} // namespace lumora::shell
