#pragma once

#include "core/lists/list_editing.h"
#include "core/pickers/picker.h"

#include <QString>

class QTreeWidgetItem;

// The pickers that also edit their table: the small code tables and the manufacturers.
namespace lumora::core {

// "<<" + caption word + ">>选择": one of the small code tables (BM_JX, BM_CD, BM_JLDW, BM_BSYY,
// BM_ZY), of which it is the only editor. New codes "01", "02", ...
class TFormChoiceCode : public PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceCode(QWidget *owner, const QString &captionWord, const QString &table, const QString &filter);
    ~TFormChoiceCode() override;

    const QString &TableName() const { return m_table; }

private:
    QString m_table;
    ListEditor m_editor;
};

// The manufacturers' filter columns (全部, 编码, 名称, 地址, 电话, 简拼), in the picker and the list.
const QList<PickerFilterColumn> &ManufacturerFilterColumns();

// "<<生产厂家>>选择": manufacturers by region, editable; new codes are the region's code + "001"...
class TFormChoiceSCCJ : public PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceSCCJ(QWidget *owner, const QString &filter);
    ~TFormChoiceSCCJ() override;

    // Selecting a region: the save offer, then its manufacturers (and those of its sub-regions).
    void TreeViewChange(QTreeWidgetItem *node);
    // A click on a region adds its sub-regions.
    void TreeViewClick(QTreeWidgetItem *node);
    // The selected region ("%" at the root).
    QString Region() const { return m_region; }

private:
    ListNode currentNode() const;
    void load();

    QString m_region = QStringLiteral("%");
    ListEditor m_editor;
};

} // namespace lumora::core
