#pragma once

#include "core/lists/list_editing.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumora::db {
class Connection;
}
namespace lumora::ui {
class DataGrid;
}

// The settings of one drug that vary by department or warehouse or list other drugs: selling
// prices per department (YP_PRICE), shelf locations per warehouse (YP_HWBH), stock limits per
// department (YP_KCYJ), bundle items (YP_KB), further barcodes (YP_YPDM) and kit parts (YP_ASS).
// Each dialog edits the rows of one drug and holds them until "保存[&S]", which writes them in
// one transaction. The caller shows the dialog modally (ui::runModal) and frees it.
namespace lumora::masterdata {

// What the dialogs share: the rows of one drug in an editable grid, the row checks of a
// ListEditor, the save with its messages and the question when closing with unsaved rows.
class DrugRowsDialog : public QDialog
{
    Q_OBJECT

public:
    ~DrugRowsDialog() override;

    db::Dataset &Rows() const { return *m_rows; }
    core::ListEditor &Editor() const { return *m_editor; }
    ui::DataGrid *Grid() const { return m_grid; }
    const QString &DrugCode() const { return m_drugCode; }
    const QString &DrugName() const { return m_drugName; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *ExitButton() const { return m_exit; }

    // Posts, checks every row from the first, writes in one transaction, "保存成功！"; a failing
    // row or write shows its message and nothing is written. True when saved.
    bool tbSaveClick();
    void tbExitClick();
    // Closing: with unsaved rows the editor's question; true when the dialog may close.
    virtual bool FormCloseQuery();

protected:
    DrugRowsDialog(const QString &formName, const QString &caption, const QString &drugCode,
                   const QString &drugName, QWidget *parent);
    void setDrugName(const QString &name) { m_drugName = name; }

    QHBoxLayout *ButtonBar() const { return m_buttons; }
    // Rows above and below the grid.
    QVBoxLayout *TopArea() const { return m_top; }
    QVBoxLayout *BottomArea() const { return m_bottom; }
    // A button placed before "退出[&E]".
    QPushButton *addButton(const QString &caption, const std::function<void()> &handler);
    // (Re)opens the rows on the main connection; decimal fields take SetDecimalFieldText.
    void openRows(const QString &sql, const QVariantList &params);
    // Deletes every listed row (the deletes are written by the next save).
    void deleteAllRows();
    // The drug columns of a row naming another drug: its code ("<what>|编码", whose button runs
    // `choose`), then name, strength, form, origin, maker and unit, read-only. Call it while the
    // grid's layout is being updated.
    void addDrugColumns(const QString &codeField, const QString &what, const std::function<void()> &choose);
    // Handlers connected to widgets: errors are shown, never unwound through Qt.
    void guarded(const std::function<void()> &action);

    // ---- save steps ----
    // Before the checks (rows may still be changed); false stops the save.
    virtual bool prepareSave() { return true; }
    // Inside the transaction, before and after the rows are written.
    virtual void beforeApply(db::Connection &) {}
    virtual void afterApply(db::Connection &) {}
    // After the commit, before "保存成功！".
    virtual void afterCommit() {}
    // The checks or the write failed.
    virtual void saveFailed() {}
    // More pending changes than the rows (a kit's fee).
    virtual bool hasOtherChanges() { return false; }
    virtual void dropOtherChanges() {}

    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QString m_drugCode, m_drugName;
    std::unique_ptr<db::Dataset> m_rows;
    std::unique_ptr<core::ListEditor> m_editor;
    ui::DataGrid *m_grid = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QVBoxLayout *m_top = nullptr;
    QVBoxLayout *m_bottom = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
};

// A dialog opened on the current row of the caller's drug list: code, name and the values new
// rows take (prices, limits, location, unit) are read from it.
class DrugListRowsDialog : public DrugRowsDialog
{
    Q_OBJECT

protected:
    DrugListRowsDialog(const QString &formName, const QString &caption, db::Dataset &drug, QWidget *parent,
                       const QString &nameSeparator = QStringLiteral(" - 品名:"));
    // The drug's value of a column (null when its list has no such column).
    QVariant drugValue(const QString &column) const;

    // The side list of a code column: a memory list BM, MC, XS ("code name", what the drop-down
    // shows), filled from a department or warehouse list.
    void fillChoices(db::Dataset &choices, db::Dataset &source, const QString &nameField);
    // "添加全部…": a row for every choice that has none yet, keyed on `codeColumn`.
    void addMissingRows(db::Dataset &choices, const QString &codeColumn);
    // Puts the name of the chosen code into `nameColumn` whenever `codeColumn` changes.
    void followChoice(db::Dataset &choices, const QString &codeColumn, const QString &nameColumn);

private:
    QVariantMap m_drug;
};

// The rows per department of the prices and stock-limit dialogs: a department column chosen from
// the operator's departments (clinics left out) and "添加全部部门(&A)" / "删除全部部门(&D)".
class DepartmentRowsDialog : public DrugListRowsDialog
{
    Q_OBJECT

public:
    // The departments offered (BM, MC, XS).
    db::Dataset &Departments() { return m_choices; }
    // A row for every offered department without one, with the drug's values; then every row.
    void btAddAllClick();
    void btDeleteAllClick();

protected:
    // Opens the drug's rows of `table` within the operator's department scope; new rows take
    // the drug's values of `drugColumns`.
    DepartmentRowsDialog(const QString &formName, const QString &caption, db::Dataset &drug, QWidget *parent,
                         const QString &table, const QStringList &drugColumns);
    // The department columns "部门" over "编码" and "名称".
    void addDepartmentColumns();

private:
    db::Dataset m_departments;
    db::Dataset m_choices;
};

// "分部门药品售价设置": the drug's prices per department.
class TFormZL_InputPrice : public DepartmentRowsDialog
{
    Q_OBJECT

public:
    TFormZL_InputPrice(QWidget *parent, db::Dataset &drug);

    // "表栏[&B]": the operator's layout of the grid under the dialog's name.
    void tbBLClick();
};

// "分部门库存预警设置": the drug's stock limits per department.
class TFormZL_InputKCYJ : public DepartmentRowsDialog
{
    Q_OBJECT

public:
    TFormZL_InputKCYJ(QWidget *parent, db::Dataset &drug);
};

// "分仓库货位编号设置": the drug's shelf locations per warehouse of one department, optionally
// copied into every stock row of the drug in that warehouse when saved.
class TFormZL_InputHWBH : public DrugListRowsDialog
{
    Q_OBJECT

public:
    TFormZL_InputHWBH(QWidget *parent, db::Dataset &drug);

    QComboBox *DepartmentCombo() const { return m_departmentCombo; }
    QCheckBox *UpdateStockBox() const { return m_updateStock; }
    const QString &Department() const { return m_department; }
    db::Dataset &Warehouses() { return m_choices; }
    // A department chosen: pending rows are offered for saving, then its warehouses and rows
    // are loaded. False when the offer's save failed (the department stays).
    bool SelectDepartment(const QString &code);
    void btAddAllClick();
    void btDeleteAllClick();

protected:
    void beforeApply(db::Connection &conn) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QComboBox *m_departmentCombo = nullptr;
    QCheckBox *m_updateStock = nullptr;
    QString m_department;
    db::Dataset m_departments;
    db::Dataset m_warehouses;
    db::Dataset m_choices;
};

// "捆绑销售设置": the drugs sold together with the drug.
class TFormZL_InputKbxs : public DrugListRowsDialog
{
    Q_OBJECT

public:
    TFormZL_InputKbxs(QWidget *parent, db::Dataset &drug);

    QLabel *HintLabel() const { return m_hint; }
    // "删除[&D]": after the question every row goes (written by the next save).
    void btDeleteClick();
    // The column button of KBBM: the drug picker, single choice.
    bool btChooseClick();

protected:
    bool prepareSave() override;
    void afterApply(db::Connection &conn) override;

private:
    void takeDrug(const db::Dataset &found);

    QLabel *m_hint = nullptr;
    db::Dataset m_found;
};

// "一品多码设置": the drug's further barcodes. A barcode that another drug holds moves to this
// drug when the rows are saved.
class TFormZL_InputYPDM : public DrugListRowsDialog
{
    Q_OBJECT

public:
    TFormZL_InputYPDM(QWidget *parent, db::Dataset &drug);

    // The barcode of the row marked main (the last such row) as the last save found it; empty
    // when none or when the save failed.
    const QString &MainBarcode() const { return m_mainBarcode; }
    // The save also writes the main barcode into the drug's TM (for callers that do not).
    void setStoreMainBarcode(bool store) { m_storeMain = store; }

protected:
    bool prepareSave() override;
    void beforeApply(db::Connection &conn) override;
    void afterApply(db::Connection &conn) override;
    void saveFailed() override;

private:
    void mainChanged(db::Field &field);

    QString m_mainBarcode;
    bool m_storeMain = false;
    bool m_unticking = false;
    bool m_newRow = false;
};

// "药品组装定义": the parts of a kit and its assembly fee.
class TFormYPAssemble : public DrugRowsDialog
{
    Q_OBJECT

public:
    TFormYPAssemble(QWidget *parent, const QString &drugCode);

    QLineEdit *FeeEdit() const { return m_fee; }
    db::Dataset &Kit() { return m_kit; }
    // The column button (or Ctrl+Enter) of ASS_YPBM: the drug picker, single choice.
    bool btChooseClick();
    // Leaving the fee edit.
    void FeeEditExit();

protected:
    void afterApply(db::Connection &conn) override;
    void afterCommit() override;
    bool hasOtherChanges() override;
    void dropOtherChanges() override;

private:
    void takeDrug(const db::Dataset &found);
    void showFee();

    db::Dataset m_kit;
    db::Dataset m_found;
    QLineEdit *m_fee = nullptr;
};

// The attribute captions of the per-drug dialogs, as the bulk window and the drug editor name them.
inline const QString kAttributePrices = QStringLiteral("药品售价设置");
inline const QString kAttributeLocations = QStringLiteral("货位编号设置");
inline const QString kAttributeStockLimits = QStringLiteral("库存预警设置");
inline const QString kAttributeBundle = QStringLiteral("捆绑销售设置");
inline const QString kAttributeBarcodes = QStringLiteral("一品多码设置");

// Creates the dialog of an attribute for the current drug of `drug`, shows it modally and frees
// it; nothing for another caption. The barcode dialog's MainBarcode comes back in mainBarcode
// (when given); storeMainBarcode makes its save write TM of the drug as well.
bool RunDrugSettingDialog(const QString &attribute, db::Dataset &drug, QString *mainBarcode = nullptr,
                          bool storeMainBarcode = false);

} // namespace lumora::masterdata
