#pragma once

#include "core/pickers/drug_entry_aids.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"

#include "platform/db/dataset.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

namespace lumora::core {

class ListEditor;

// The history windows a drug picker's context menu opens for the current drug: all departments,
// warehouses and batches, shown modally. The windows belong to the list-window frame above core,
// which installs their factory here; until then the menu says they are not available.
enum class DrugHistory { Purchases, Sales, LentOut, BorrowedIn, StockDistribution };
using DrugHistoryWindowFactory = std::function<QDialog *(DrugHistory which, const QString &drug, const QString &name)>;
void SetDrugHistoryWindowFactory(DrugHistoryWindowFactory factory);
void OpenDrugHistory(DrugHistory which, const QString &drug, const QString &name);

// A column of a drug picker's grid: field, title, hidden when the dialog opens, check box.
struct DrugGridColumn
{
    const char *field;
    const char *title;
    bool hidden = false;
    bool check = false;
};

// What both drug pickers share: the category tree ("药品类别", enabled categories), the
// marketing-class combo, the paged list over BM_YP with the drug filter, ticks that live in the
// caller's list (so they survive paging and reloading, in the order they were ticked), choosing,
// the history context menu and the hot-key help.
class DrugPickerBase : public PickerDialog
{
    Q_OBJECT

public:
    // The caller's list: the chosen codes, in the order they were added.
    QStringList &Codes() const { return m_codes; }
    bool SingleChoice() const { return m_single; }
    QComboBox *MarketingClassCombo() const { return m_class; }
    QPushButton *SelectAllButton() const { return m_selectAll; }
    QPushButton *ClearAllButton() const { return m_clearAll; }
    // The selected node's category code ("%" at the root).
    QString CurrentCategory() const;

    // A click on the check cell: ticks or unticks the current row.
    void ToggleCurrentRow();
    // "全选(&C)": every code of the loaded page not yet in the list; "全撤(&R)": removes them.
    void btSelectAllClick();
    void btClearAllClick();
    // The context menu's windows for the current drug; nothing when its code is empty (and the
    // purchases nothing while costs are hidden).
    void ShowHistory(DrugHistory which);
    // Reloads page 1 (a new node, marketing class or filter).
    bool ReloadList();

protected:
    DrugPickerBase(QWidget *owner, QStringList &codes, bool singleChoice);
    ~DrugPickerBase() override;

    // After the object name is set: tree, marketing classes, paging, filter, ticks, buttons.
    void buildCommon();
    void addColumns(const DrugGridColumn *columns, int count);
    // Loads the tree; selecting its root loads the list.
    void loadTree();

    virtual SqlCondition listCondition() = 0;
    virtual void afterReload() {}
    bool takeChoice(db::Dataset &list) override;
    void afterLayoutEdited() override;
    void hideCheckColumnWhenSingle();
    bool isTicked(const QString &code) const;

private:
    void tick(const QString &code);
    void untick(const QString &code);
    void repaintGrid();
    void forEachListedCode(const std::function<void(const QString &)> &action);
    void treeNodeChanged(QTreeWidgetItem *node, QTreeWidgetItem *previous);
    void showContextMenu(const QPoint &pos);

    QStringList &m_codes;
    bool m_single;
    db::Dataset m_ticks;
    QComboBox *m_class = nullptr;
    int m_classIndex = 0;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_clearAll = nullptr;
};

// "药品选择": drugs with their available stock in one department (and warehouse) and the
// caller's price column; read-only.
class TFormChoiceYP_KC : public DrugPickerBase
{
    Q_OBJECT

public:
    TFormChoiceYP_KC(QWidget *owner, const TChoiceYP_KC &choice, QStringList &codes);

    const TChoiceYP_KC &Choice() const { return m_choice; }

protected:
    SqlCondition listCondition() override;
    void afterReload() override;

private:
    TChoiceYP_KC m_choice;
    db::Dataset m_sums;
};

// "<<药品资料>>选择": the whole drug list by category, marketing class and filter, with single
// or multiple choice; also an editor of the drug rows (ListEditor through the picker base), and in
// add-a-drug mode a template row for a new drug of the selected category.
class TFormChoiceYP : public DrugPickerBase
{
    Q_OBJECT

public:
    TFormChoiceYP(QWidget *owner, QStringList &codes);
    ~TFormChoiceYP() override;

    const DrugChoiceItems &Items() const { return m_items; }

    // "简拼[&J]": JP of every loaded row from MC and TYMC, saved in one transaction.
    bool btRegeneratePinyinClick();
    // "整行复制(&F)" and "整行粘贴(&N)".
    void btCopyRowClick();
    void btPasteRowClick();
    QPushButton *PasteButton() const { return m_paste; }
    // The ellipsis buttons of JXMC, CDMC, SCCJ, JLDW and SKBM.
    void ColumnButtonClick(const QString &column);

protected:
    SqlCondition listCondition() override;
    void afterReload() override;

private:
    void buildEditor();
    void installFieldHandlers();
    void rememberRow(int row);
    void newRowDefaults(db::Dataset &list);
    void supervisionCodeTyped(db::Field &field, const QString &text);
    void deleteSideRows(db::Connection &conn);

    DrugChoiceItems m_items;
    std::unique_ptr<ListEditor> m_editor;
    db::Dataset m_classes;
    db::Dataset m_costMethods;
    // The costing method and shelf lives of the row last scrolled to, for a new drug.
    QString m_lastCostMethod;
    QVariant m_lastShelfLife, m_lastNearExpiry;
    DrugRowBuffer m_rowBuffer;
    // Drugs deleted since the last save, whose side rows go with the save.
    QStringList m_deleted;
    QPushButton *m_paste = nullptr;
};

// "<<药品资料>>选择" over a drug query the caller ran.
class TFormShowYP : public PickerDialog
{
    Q_OBJECT

public:
    TFormShowYP(QWidget *owner, db::Dataset &query);
};

// "搜索药品": finds a drug among a document's lines; in stocktaking (mode 1) and scan check
// (mode 2) the counted quantity is typed straight into the found line.
class TFormSearchYP : public QDialog
{
    Q_OBJECT

public:
    TFormSearchYP(QWidget *owner, db::Dataset &lines, int mode);

    QLineEdit *DrugEdit() const { return m_drug; }
    QLabel *DrugName() const { return m_name; }
    QLineEdit *BatchEdit() const { return m_batch; }
    QLineEdit *QuantityEdit() const { return m_quantity; }
    QPushButton *SearchButton() const { return m_search; }
    // The line field the quantity is bound to; empty while unbound.
    const QString &BoundField() const { return m_bound; }

    // Leaving the drug entry: looks the text up (the code only when the code button filled it).
    void Edit_YPExit(bool codeOnly = false);
    // The button beside the entry: the drug picker, single choice.
    void btChooseClick();
    // "从开始处搜索[&S]" / "搜索下一处[&N]"; true when a line was found.
    bool btSearchClick();
    // Leaving the quantity field writes it into the line and returns to the drug entry.
    void Edit_SLExit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int findLine(int from) const;
    void bind(bool bound);

    db::Dataset &m_lines;
    int m_mode;
    bool m_fromStart = true;
    QString m_bound;
    db::Dataset m_found;
    QLineEdit *m_drug = nullptr;
    QLabel *m_name = nullptr;
    QLineEdit *m_batch = nullptr;
    QLineEdit *m_quantity = nullptr;
    QPushButton *m_search = nullptr;
};

} // namespace lumora::core
