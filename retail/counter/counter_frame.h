#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QList>
#include <QSize>

#include <initializer_list>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

// One column of a counter window's lines grid: an editable one has the blue title the rights and
// the posted state lock; every other column is read-only.
struct LineColumnSpec
{
    const char *field, *title;
    int width;
    bool editable = false;
};

// The frame both counter windows share: toolbar, title panel (logo, advertising words, message),
// a body for the form's own controls, and a foot whose buttons share its width right of the
// form's totals. It previews every key: a hot key of the form's range works whichever control has
// the focus, and Enter moves to the next control.
class CounterFrame : public QDialog
{
    Q_OBJECT

public:
    // `hotKeyRange`: the GG_KEY_HOT range of the form ("XSD_POS", "XTD_POS").
    CounterFrame(QWidget *owner, const QString &hotKeyRange);
    ~CounterFrame() override;

    QToolBar *ToolBar = nullptr;
    QWidget *Panel_Title = nullptr, *Panel_Foot = nullptr;
    QLabel *Image_Logo = nullptr;
    QLabel *Label_Title = nullptr; // " - " and the advertising words
    QLabel *Label_Info = nullptr;  // "信息："
    QPlainTextEdit *Memo_MSG = nullptr;

    // A hot-key command (GG_KEY_HOT XH of the form's range); false when the number is not the form's.
    virtual bool RunHotKey(int command) = 0;
    // The title label and message memo from the settings row; any error empties the label.
    void LoadTitlePanel();
    // Below 1024 pixels the message and its label go; a wider screen scales the form by its
    // width / 1024 from the designed size, never beyond the screen's width.
    void ApplyScreenWidth(int width);
    // The foot's buttons share its width right of the totals, `columns` to a row.
    void LayoutButtons();
    // The program's title, version and company, as the counter's caption reads.
    static QString ProgramCaption();

    const QString &HotKeyRange() const { return m_range; }
    db::Dataset &HotKeys() { return m_hotKeys; }
    db::Dataset &SettingsRow() { return m_settings; }

protected:
    // Where the form puts its boxes and grid, between the title panel and the foot.
    QVBoxLayout *Body() const { return m_body; }
    // The foot's left part (the form's totals), created empty by the frame.
    QWidget *FootTotals() const { return m_totals; }
    // A button on the toolbar.
    QToolButton *AddTool(const char *name, const char *text);
    // The lines grid's columns, in order.
    static void AddLineColumns(ui::DataGrid &grid, std::initializer_list<LineColumnSpec> columns);
    // The form's lines grid: its footer line, a double click shows the line's drug picture (hot
    // key 404), Delete outside a cell's editor deletes the line (hot key 801), while Insert and
    // Ctrl+Delete do nothing: lines are added and removed by the form's own rules.
    void WatchLinesGrid(ui::DataGrid *grid);
    // The footers under the quantity, amount, tax, amount with tax, discount, cost, margin, packs
    // and loose units columns from the header's totals; empty while no header is open.
    void ShowLineTotals(const db::Dataset &header);
    // A customer's figure in its label, "caption：value", shown only when it is not zero.
    static void ShowPartnerFigure(QLabel *label, const QString &caption, double value, int decimals = 2);
    // Leaving a window whose lines hold a drug with header or line changes not saved asks first;
    // true: leave.
    bool LeaveUnsaved(db::Dataset &header, db::Dataset &lines);
    // A button of the designed size in the foot, laid out in the order added.
    QPushButton *AddFootButton(const char *name, const char *text);
    void SetFootColumns(int columns);
    // Called last by the form's constructor: the hot keys, the key preview, the title panel and
    // the screen's width, once the form's controls give the designed size.
    void OpenFrame();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_range;
    db::Dataset m_hotKeys, m_settings;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_totals = nullptr;
    QList<QPushButton *> m_footButtons;
    ui::DataGrid *m_linesGrid = nullptr;
    int m_columns = 3;
    QSize m_designedSize;
};

} // namespace lumora::retail
