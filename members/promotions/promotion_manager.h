#pragma once

#include "forms/lists/module_registry.h"
#include "platform/db/dataset.h"

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::members {

// "赠品促销管理", MDI child (FZ_ZpcxManager): the drugs of a scheme per department key, added and
// taken out by a double click or all at once; the scheme and whole-store dialogs open from it.
class TFormZpcxManager : public QWidget
{
    Q_OBJECT

public:
    explicit TFormZpcxManager(QWidget *parent = nullptr);
    ~TFormZpcxManager() override;

    db::Dataset &List() { return SQL_YP; }
    ui::DataGrid *Grid() const { return DBGridEh1; }
    QTreeWidget *Tree() const { return TreeView1; }
    QTabBar *Tabs() const { return TabControl1; }
    QComboBox *Department() const { return DBLookupComboboxEh_BM; }
    QComboBox *Scheme() const { return DBLookupComboboxEh_ZPCX; }
    QComboBox *ConditionPrice(int row) const { return m_conditionPrice.at(row); }
    QLineEdit *ConditionValue(int row) const { return m_conditionValue.at(row); }
    QLineEdit *FilterText() const { return Edit_Filter; }
    QPushButton *AllButton() const { return bt_All; }
    QLabel *Hint() const { return Label_Hint; }

    // "ALL" for the department "%".
    QString DepartmentKey() const;
    void SelectDepartment(const QString &code);
    void SelectScheme(const QString &code);
    // The schemes of the department key again, none chosen.
    void ReloadSchemes();

    // "汇总[&H]": false without a department key, a scheme and a category node (the list closed).
    bool tbHZClick();
    // A double click on the grid's current drug: added on tab 2, taken out on tab 1, after the
    // question. False when not asked, declined or failed (the list as it was).
    bool GridDblClick();
    // "全部添加[&T]" / "全部移出[&Y]" over every listed drug.
    bool btAllClick();
    void btSchemesClick();
    void btWholeStoreClick();
    void tbExitClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void defineColumns();
    void tabChanged();
    void applyFilter();
    bool onFirstTab() const;
    bool apply(const QStringList &drugs);

    db::Dataset SQL_YP;
    db::Dataset m_departments;
    ui::DataGrid *DBGridEh1 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QTabBar *TabControl1 = nullptr;
    QComboBox *DBLookupComboboxEh_BM = nullptr;
    QComboBox *DBLookupComboboxEh_ZPCX = nullptr;
    QList<QComboBox *> m_conditionPrice;
    QList<QLineEdit *> m_conditionValue;
    QComboBox *ComboBox_Filter = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    QPushButton *bt_All = nullptr;
    QLabel *Label_Hint = nullptr;
};

void RegisterPromotionWindows(forms::ModuleRegistry &modules);

} // namespace lumora::members
