#pragma once

#include "forms/lists/list_window.h"

#include <QList>
#include <QString>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace lumora::ui {
class DataGrid;
}

// The records of a list's current row on pages beside its grid (a device's use and repair
// records): each page reads its table by the row's key and adds, edits and deletes through a
// pop-up menu.
namespace lumora::gsp {

struct RecordPage
{
    QString caption;
    QString table;     // keyed by the integer identity ID
    QString keyColumn; // the column holding the list row's ID
    QList<forms::ListColumn> columns;
    // The page's dialog, modal: for a new record the row's key and no rows, to edit one no key
    // and the page's rows positioned on it.
    std::function<void(QWidget *owner, const QString &key, db::Dataset *rows)> entry;
};

class RecordPages : public QTabWidget
{
    Q_OBJECT

public:
    // Placed right of the list's grid with a splitter; follows the list's current row.
    RecordPages(forms::ListWindow &list, QList<RecordPage> pages);
    ~RecordPages() override;

    db::Dataset &Records(int page) const;
    ui::DataGrid *PageGrid(int page) const;

    // Every page read again for the list's current row, each on its last record; empty pages
    // while the list is empty or closed.
    void reload();
    // 增加(&A), 编辑(&M), 删除(&D) of a page's menu.
    void addClick(int page);
    void editClick(int page);
    void deleteClick(int page);

private:
    struct Page;
    forms::ListWindow &m_list;
    QList<RecordPage> m_defs;
    std::vector<std::unique_ptr<Page>> m_pages;
};

} // namespace lumora::gsp
