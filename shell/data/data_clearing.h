#pragma once

#include <QDialog>

#include <functional>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QProgressBar;
class QTableWidget;

namespace lumora::shell {
class TableTickList;
}

namespace lumora::db {
class Connection;
}

// Emptying chosen tables of the account set so that a company can rebuild it, and deleting the
// drugs that are disabled and never used.
namespace lumora::shell {

// One row of the clearing list: the account set's table catalogue without the GSP records.
struct ClearableTable
{
    QString name, displayName, kind;
    // Rows the program needs to start and print; never emptied.
    bool protectedTable = false;
};

// GG_TB_ZB without kind "5", in kind and id order. Tables the system does not declare are left
// out, since nothing could empty them.
QList<ClearableTable> ClearableTables(const db::Connection &set);
bool IsProtectedTable(const QString &table);
qint64 TableRowCount(const db::Connection &set, const QString &table);

// Empties the tables in one transaction; the rows removed. A protected, undeclared or GSP table
// is refused before anything is deleted. Throws DbError, with nothing cleared.
// `emptied` hears the index of each table once its delete has run.
qint64 ClearTables(db::Connection &set, const QStringList &tables, const std::function<void(int)> &emptied = {});

// The tables whose rows keep a drug: the catalogue's tables with a YPBM column that are line
// tables ("_MX") or the stock table, as declared.
QStringList DrugUseTables(const db::Connection &set);
// Disabled drugs found in none of DrugUseTables.
int UnusedDisabledDrugCount(const db::Connection &set);
// Deletes those drugs with their side rows in one transaction; the drugs deleted. A drug that
// comes into use before its delete runs is kept. Throws DbError, with nothing deleted.
int PurgeUnusedDisabledDrugs(db::Connection &set);

// "账套数据清理"
class TFormZT_Clear : public QDialog
{
public:
    explicit TFormZT_Clear(QWidget *owner = nullptr);

    // "开始[&K]". True when the tables were emptied.
    bool btnStartClick();
    // "删除未启用且未在业务单据中使用的药品资料". True when the drugs went.
    bool btnDeleteDrugsClick();
    // A kind box: ticks or clears its kind's rows (protected rows stay clear).
    void kindToggled(const QString &kind, bool checked);
    // Ticks or clears one row; a protected row cannot be ticked.
    void setTicked(int row, bool ticked);
    bool isTicked(int row) const;
    QStringList tickedTables() const;

    TableTickList *Tables = nullptr;
    QTableWidget *Grid = nullptr;
    // Follows the list position of the table being emptied.
    QProgressBar *ProgressBar1 = nullptr;
    QList<QCheckBox *> KindBoxes;
};

} // namespace lumora::shell
