#pragma once

#include "forms/lists/module_registry.h"
#include "platform/db/dataset.h"

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::members {

// "定价管理", MDI child (FZ_PriceManager): the drugs of a category with their prices, raised or
// lowered by percentages over a base price, saved into the catalogue or one department's rows.
class TFormPriceManager : public QWidget
{
    Q_OBJECT

public:
    explicit TFormPriceManager(QWidget *parent = nullptr);
    ~TFormPriceManager() override;

    db::Dataset &List() { return SQL_YP; }
    ui::DataGrid *Grid() const { return DBGridEh1; }
    QTreeWidget *Tree() const { return TreeView1; }
    QComboBox *BasePrice() const { return ComboBox_JZ; }
    QLineEdit *Percentage(const QString &column) const;
    QComboBox *Department() const { return DBLookupComboboxEh_BM; }
    // Row 0 "等于", 1 "大于", 2 "小于".
    QComboBox *ConditionPrice(int row) const { return m_conditionPrice.at(row); }
    QLineEdit *ConditionValue(int row) const { return m_conditionValue.at(row); }
    QComboBox *FilterColumn() const { return ComboBox_Filter; }
    QLineEdit *FilterText() const { return Edit_Filter; }
    QComboBox *MarketingClass() const { return ComboBox_YXFL; }
    // The chosen department's code, "%" for all.
    QString DepartmentCode() const;
    void SelectDepartment(const QString &code);

    // "汇总[&H]": false without a chosen category node.
    bool tbHZClick();
    // "调价[&T]": false when a percentage is not a number.
    bool tbTJClick();
    // "保存[&S]": false when the save failed.
    bool tbSaveClick();
    void btClearClick();
    void tbBLClick();
    void tbExitClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void defineColumns();
    void applyFilter();
    void nodeChanged();
    void writeSettings();

    db::Dataset SQL_YP;
    db::Dataset m_departments;
    ui::DataGrid *DBGridEh1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QComboBox *ComboBox_JZ = nullptr;
    QList<QLineEdit *> m_percentages; // AdjustablePriceColumns order
    QComboBox *DBLookupComboboxEh_BM = nullptr;
    QList<QComboBox *> m_conditionPrice;
    QList<QLineEdit *> m_conditionValue;
    QComboBox *ComboBox_Filter = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    QComboBox *ComboBox_YXFL = nullptr;
    bool m_closed = false;
};

void RegisterPriceManager(forms::ModuleRegistry &modules);

} // namespace lumora::members
