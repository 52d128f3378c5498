#pragma once
// The count preparation sheet of a warehouse and the two missed-item lists, as the stocktaking
// document opens them (each modal).
#include "forms/lists/list_window.h"
#include "inventory/stocktaking/count_sheet.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::inventory {

// "登记盘点准备表" of the warehouse; department is the stock-owning department.
void ShowCountSheet(QWidget *parent, const QString &department, const QString &departmentName,
                    const QString &warehouse, const QString &warehouseName);
// "漏盘药品明细表": the warehouse's stock batches that the stored count does not contain.
void ShowMissedBatches(QWidget *parent, const QString &number, const QString &department, const QString &warehouse);

class TFormKC_Pdzbb : public QDialog
{
    Q_OBJECT

public:
    TFormKC_Pdzbb(QWidget *owner, const QString &department, const QString &departmentName,
                  const QString &warehouse, const QString &warehouseName);
    ~TFormKC_Pdzbb() override;

    // Created for the warehouse; the caller shows it modally and frees it.
    static TFormKC_Pdzbb *CreateForWarehouse(QWidget *owner, const QString &department,
                                             const QString &departmentName, const QString &warehouse,
                                             const QString &warehouseName);

    CountSheet &Sheet() { return m_sheet; }
    db::Dataset &SQL_ZB() { return m_sheet.Rows(); }

    QPushButton *tbSave = nullptr, *tbImport = nullptr, *tbDC = nullptr, *tbPrint = nullptr, *tbHotKey = nullptr,
                *tbExit = nullptr;
    QPushButton *BitBtn1 = nullptr; // 清空盘点准备表(&C)
    QPushButton *BitBtn2 = nullptr; // 导入盘点机数据(&I)
    QPushButton *BitBtn3 = nullptr; // 查看漏盘药品(&L)
    QLineEdit *Edit_Codebar = nullptr;
    QLineEdit *Edit_SL = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;

    // True when the sheet was written.
    bool tbSaveClick();
    void tbImportClick();
    void tbDCClick();
    void tbPrintClick();
    void tbHotKeyClick();
    void tbExitClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    // Enter in the barcode box: the scan.
    void Edit_CodebarKeyPress();
    void Edit_SLEnter();
    // False when the number was refused (the box then holds the remembered number again).
    bool Edit_SLExit();
    void DBGridEh1Columns1EditButtonClick();
    void SQL_ZBYPBMSetText(const QString &text);
    void DBGridEh1DblClick();
    // F1–F4 and Ctrl+Enter; true when the key was taken.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool FormCloseQuery();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void focusDrugColumn();
    void notFound(bool backToCell);

    CountSheet m_sheet;
    QString m_department, m_departmentName, m_warehouse, m_warehouseName;
    double m_remembered = 0;
    bool m_closing = false;
};

// "漏盘药品明细表" on the list-window frame, with 药品类别 and 货位编号.
class MissedItemsWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    QComboBox *DBLookupComboboxEh_LB = nullptr;
    QLineEdit *LabeledEdit1 = nullptr;

    void tbHZClick() override;

protected:
    MissedItemsWindow(QWidget *owner, forms::ListWindowDef def, const QString &department, const QString &warehouse);

private:
    db::Dataset m_categories;
};

// The drugs of the warehouse missing from its stored preparation sheet.
class TFormKC_LPMX1 : public MissedItemsWindow
{
    Q_OBJECT

public:
    TFormKC_LPMX1(QWidget *owner, const QString &department, const QString &warehouse);
    static TFormKC_LPMX1 *CreateForWarehouse(QWidget *owner, const QString &department, const QString &warehouse);
};

// The stock batches of the warehouse missing from the stored count.
class TFormKC_LPMX2 : public MissedItemsWindow
{
    Q_OBJECT

public:
    TFormKC_LPMX2(QWidget *owner, const QString &number, const QString &department, const QString &warehouse);
    static TFormKC_LPMX2 *CreateForDocument(QWidget *owner, const QString &number, const QString &department,
                                            const QString &warehouse);
};

} // namespace lumora::inventory
