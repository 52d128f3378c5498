#pragma once

#include <QString>

namespace lumora::ui {
class DataGrid;
}

// Typing into a grid cell the way a clerk does it, with the mouse and the keyboard.
namespace lumora::testing {

enum class CellEntry {
    Click,               // a click on the cell
    ClickIntoOpenEditor, // a click into the cell's editor, open but not typed into yet
};

inline constexpr CellEntry kCellEntries[] = {CellEntry::Click, CellEntry::ClickIntoOpenEditor};

const char *cellEntryName(CellEntry entry);

// Scrolls the cell into view, enters it with the mouse as `entry` says, types `text` where the
// keyboard's focus is, one key at a time, and presses Enter there. The clicks land left of the
// middle of the cell: left of a figure, which sits at the right, and clear of an edit button.
void typeIntoCell(ui::DataGrid &grid, int row, int column, CellEntry entry, const QString &text);

} // namespace lumora::testing
