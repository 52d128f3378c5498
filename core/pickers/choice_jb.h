#pragma once

#include "core/lists/list_editing.h"
#include "core/pickers/picker.h"

#include <QString>

class QTreeWidgetItem;

// The disease picker, which also edits the diseases, and its launcher.
namespace lumora::core {

// "<<疾病>>选择": diseases (BM_JB) by disease category (BM_JBLB), editable; new codes are the
// category's code + "0001"...
class TFormChoiceJB : public PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceJB(QWidget *owner, const QString &filter);
    ~TFormChoiceJB() override;

    // Selecting a category: the save offer, then its diseases and those of its sub-categories.
    void TreeViewChange(QTreeWidgetItem *node);
    // A click on a category adds its sub-categories.
    void TreeViewClick(QTreeWidgetItem *node);
    // The selected category ("%" at the root).
    QString Category() const { return m_category; }

private:
    ListNode currentNode() const;
    void load();

    QString m_category = QStringLiteral("%");
    ListEditor m_editor;
};

// TFormChoiceJB with the filter text put into its filter: BM and MC of the chosen disease.
bool ChooseDisease(QString &code, QString &name, const QString &filter);

} // namespace lumora::core
