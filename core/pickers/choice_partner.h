#pragma once

#include "core/lists/list_editing.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"

#include <QString>

class QComboBox;
class QRadioButton;
class QTreeWidgetItem;

// The business-partner picker, which also edits the partners, and the list dialog over a
// caller's partner query.
namespace lumora::core {

// "<<往来单位>>选择": partners of one kind (DWLX 1 supplier, 2 distributor, 3 member, 4 ordinary
// customer) by category and department, paged, editable under the partner rights.
class TFormChoiceWldw : public PickerDialog
{
    Q_OBJECT

public:
    // kind "GHS" opens on suppliers, "KH" on customers, as far as the rights allow.
    TFormChoiceWldw(QWidget *owner, const QString &kind);
    ~TFormChoiceWldw() override;

    // The radio button of a partner kind 1..4.
    QRadioButton *KindButton(int kind) const;
    QComboBox *DepartmentCombo() const { return m_department; }
    int Kind() const { return m_kind; }
    QString Category() const { return m_category; }

    // Checking a kind's button: page 1 and the kind's category tree, whose root loads the list.
    void KindClick(int kind);
    // Selecting a category: page 1 of its partners (after the save offer).
    void TreeViewChange(QTreeWidgetItem *node);
    void TreeViewClick(QTreeWidgetItem *node);
    void DepartmentChange();

protected:
    bool prepareChoice() override;
    void afterLayoutEdited() override;

private:
    SqlCondition listCondition() const;
    ListNode currentNode() const;
    void newRowDefaults(db::Dataset &row);
    bool refuseDelete(db::Dataset &row);
    bool editingNeedsMemberRight() const;
    void showPersonColumns();

    QRadioButton *m_kinds[4] = {};
    QComboBox *m_department = nullptr;
    db::Dataset m_departments;
    db::Dataset m_sexes;
    int m_kind = 0;
    // The kind whose rows are listed (and pending): a kind change takes effect with the reload.
    int m_listKind = 0;
    QString m_category = QStringLiteral("%");
    // The default member level, read once for new members.
    QString m_levelCode, m_levelPriceKind, m_levelDoublePoints, m_levelAutoUpgrade;
    double m_levelDiscount = 100;
    ListEditor m_editor;
};

// "<<往来单位>>选择" over the caller's partner query: code, name, address, telephone and mobile;
// Enter, "+", double click or "选中(&O)" choose the current row.
class TFormShowWLDW : public PickerDialog
{
    Q_OBJECT

public:
    TFormShowWLDW(QWidget *owner, db::Dataset &partners);
};

} // namespace lumora::core
