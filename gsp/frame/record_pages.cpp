/*
 * Shows the detail records of a list's current row on tabs that share a splitter with the list's
 * grid. The constructor builds one grid and dataset per definition, and m_defs and m_pages keep
 * the same order, so one index serves both. The list's row signals lead to reload, which queries
 * every page again by the row's ID. The menu handlers go through the page's entry dialog or delete
 * directly, and work on whatever record the page's dataset stands on.
 */
#include "gsp/frame/record_pages.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/session/errors.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QLayout>
#include <QMenu>
#include <QSplitter>

namespace lumora::gsp {

using namespace core;

// Held by unique_ptr so that the address of records, which the grid keeps, stays the same while
// m_pages grows. The grid itself belongs to its Qt parent.
struct RecordPages::Page
{
    db::Dataset records{&MainDb()};
    ui::DataGrid *grid = nullptr;
};

RecordPages::RecordPages(forms::ListWindow &list, QList<RecordPage> pages)
    : QTabWidget(&list), m_list(list), m_defs(std::move(pages))
{
    setObjectName(QStringLiteral("RecordPages"));
    setTabPosition(QTabWidget::South);
    for (int i = 0; i < m_defs.size(); ++i) {
        const RecordPage &def = m_defs[i];
        auto page = std::make_unique<Page>();
        page->grid = new ui::DataGrid(this);
        page->grid->setObjectName(QStringLiteral("DBGridEh%1").arg(i + 2));
        page->grid->setReadOnly(true);
        page->grid->setDataset(&page->records);
        {
            ui::DataGrid::LayoutUpdate update(*page->grid);
            for (const forms::ListColumn &c : def.columns) {
                ui::DataGridColumn &column = page->grid->addColumn(c.field, c.caption);
                // A column without a caption is still added to the grid, only hidden.
                column.setVisible(!c.caption.isEmpty() && !c.hidden);
                if (!c.format.isEmpty())
                    column.setDisplayFormat(c.format);
            }
        }
        page->grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(page->grid, &QWidget::customContextMenuRequested, this, [this, i](const QPoint &at) {
            QMenu menu(this);
            QAction *add = menu.addAction(QStringLiteral("增加(&A)"));
            QAction *edit = menu.addAction(QStringLiteral("编辑(&M)"));
            QAction *remove = menu.addAction(QStringLiteral("删除(&D)"));
            // exec returns null when the menu is dismissed, and then none of the branches below
            // matches.
            QAction *chosen = menu.exec(m_pages[i]->grid->viewport()->mapToGlobal(at));
            RunGuarded(this, [&] {
                if (chosen == add)
                    addClick(i);
                else if (chosen == edit)
                    editClick(i);
                else if (chosen == remove)
                    deleteClick(i);
            });
        });
        connect(page->grid, &ui::DataGrid::titleClicked, this, [this, i](int column) {
            RunGuarded(this, [&] { SortGridByColumn(m_pages[i]->records, *m_pages[i]->grid, column); });
        });
        addTab(page->grid, def.caption);
        m_pages.push_back(std::move(page));
    }

    // The list's grid and the pages share its place.
    ui::DataGrid *grid = list.Grid();
    if (QLayout *layout = grid->parentWidget()->layout()) {
        auto *split = new QSplitter(Qt::Horizontal, &list);
        split->setObjectName(QStringLiteral("RecordSplitter"));
        // The splitter must take the grid's place while the grid is still in the layout, since
        // adding the grid to the splitter takes it out. replaceWidget hands back the old layout
        // item, which the caller has to delete.
        delete layout->replaceWidget(grid, split);
        split->addWidget(grid);
        split->addWidget(this);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 2);
    }
    connect(&list.Rows(), &db::Dataset::currentRowChanged, this, [this] { RunGuarded(this, [this] { reload(); }); });
    connect(&list.Rows(), &db::Dataset::rowsReset, this, [this] { RunGuarded(this, [this] { reload(); }); });
}

// Defined here because the unique_ptr members need the complete Page, which the header only
// declares.
RecordPages::~RecordPages() = default;

db::Dataset &RecordPages::Records(int page) const
{
    return m_pages.at(page)->records;
}

ui::DataGrid *RecordPages::PageGrid(int page) const
{
    return m_pages.at(page)->grid;
}

void RecordPages::reload()
{
    db::Dataset &rows = m_list.Rows();
    const bool any = rows.Active() && !rows.IsEmpty() && !rows.Eof();
    const QVariant key = any ? rows.FieldByName(QStringLiteral("ID")).Value() : QVariant();
    for (int i = 0; i < int(m_pages.size()); ++i) {
        db::Dataset &records = m_pages[i]->records;
        // Closed before the test, so that a list without a current row leaves the pages empty
        // rather than showing the previous row's records.
        records.Close();
        if (!any)
            continue;
        // Table and column names can't be bound, so they come from the definition as text; only
        // the key is a parameter.
        records.SetSQL(QStringLiteral("select * from %1 where %2=? order by ID").arg(m_defs[i].table, m_defs[i].keyColumn));
        records.SetParams({key});
        records.Open();
        records.Last();
    }
}

void RecordPages::addClick(int page)
{
    db::Dataset &rows = m_list.Rows();
    if (!rows.Active() || rows.IsEmpty() || !m_defs[page].entry)
        return;
    m_defs[page].entry(this, rows.FieldByName(QStringLiteral("ID")).AsString(), nullptr);
    reload();
}

void RecordPages::editClick(int page)
{
    db::Dataset &records = Records(page);
    if (!records.Active() || records.IsEmpty() || !m_defs[page].entry)
        return;
    // Read before the dialog runs, because reload closes and reopens the dataset and leaves it on
    // the last record; Locate then returns to the edited one.
    const QVariant id = records.FieldByName(QStringLiteral("ID")).Value();
    m_defs[page].entry(this, QString(), &records);
    reload();
    records.Locate(QStringLiteral("ID"), {id}, db::LocateOption::CaseInsensitive);
}

void RecordPages::deleteClick(int page)
{
    db::Dataset &records = Records(page);
    if (!records.Active() || records.IsEmpty())
        return;
    if (ui::question(QStringLiteral("您确信要删除当前行吗?"), QStringLiteral("提示："), ui::Buttons::YesNo, ui::Answer::No, this)
        != ui::Answer::Yes)
        return;
    // The ID has to be taken while the row is still current; after Delete the dataset no longer
    // stands on it.
    const QVariant id = records.FieldByName(QStringLiteral("ID")).Value();
    records.Delete();
    MainDb().execute(QStringLiteral("delete from ") + m_defs[page].table + QStringLiteral(" where ID=?"), {id});
}

} // namespace lumora::gsp
