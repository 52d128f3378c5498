#include "testing/grid_entry.h"

#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QTest>

namespace lumora::testing {

const char *cellEntryName(CellEntry entry)
{
    switch (entry) {
    case CellEntry::Click: return "a click on the cell";
    case CellEntry::ClickIntoOpenEditor: return "a click into its open editor";
    }
    return "?";
}

void typeIntoCell(ui::DataGrid &grid, int row, int column, CellEntry entry, const QString &text)
{
    QWidget *window = grid.window();
    window->activateWindow();
    QTest::qWaitForWindowActive(window);
    const QModelIndex index = grid.model()->index(row, column);
    grid.scrollTo(index);
    QAbstractItemView *view = grid.isFrozen(column) ? grid.frozenView() : &grid;
    const QRect cell = view->visualRect(index);
    const QPoint at(cell.left() + cell.width() / 4, cell.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    if (entry == CellEntry::ClickIntoOpenEditor) {
        // Opened directly: the keys and the double click that open it are hot keys or the drug's
        // picture in some windows.
        grid.edit(index);
        QWidget *editor = QApplication::focusWidget();
        if (editor && editor->parentWidget() == view->viewport())
            QTest::mouseClick(editor, Qt::LeftButton, {}, editor->mapFrom(view->viewport(), at));
    }
    // The first key opens the editor, and the focus moves into it.
    for (const QChar c : text)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

} // namespace lumora::testing
