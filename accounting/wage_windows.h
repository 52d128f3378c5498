#pragma once

#include "accounting/payroll.h"
#include "forms/lists/list_window.h"
#include "forms/lists/module_registry.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QWidget;

namespace lumora::core {
class ListEditor;
}
namespace lumora::ui {
class DataGrid;
}

// The payroll windows: the items and brackets dialogs, the monthly wage sheet and the yearly
// summary. The arithmetic, the month's steps and the vouchers are accounting/payroll.h.
namespace lumora::accounting {

// What the small table dialogs (wage items, tax brackets, shifts) share: the whole table in a
// grid held until 保存[&S], 导出[&O], 打印[&P], 退出[&E] and the question when closing with
// unsaved rows.
class TableDialog : public QDialog
{
    Q_OBJECT

public:
    ~TableDialog() override;

    db::Dataset SQL_ZB;
    ui::DataGrid *DBGridEh1 = nullptr;
    core::ListEditor &Editor() const { return *m_editor; }

    bool tbSaveClick();
    void tbDCClick();
    void tbPrintClick();
    void tbExitClick();
    bool FormCloseQuery();

protected:
    TableDialog(QWidget *owner, const QString &formName, const QString &caption, const QString &table,
                    const QString &order);
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    std::unique_ptr<core::ListEditor> m_editor;
    bool m_closing = false;
};

// "工资项目": 序号, 项目名称, 扣除项目, 显示.
class TFormGZ_XM : public TableDialog
{
    Q_OBJECT

public:
    explicit TFormGZ_XM(QWidget *owner = nullptr);
};

// "个人所得税税率": 级数, 下限, 上限, 税率, 速算扣除数.
class TFormGZ_SL : public TableDialog
{
    Q_OBJECT

public:
    explicit TFormGZ_SL(QWidget *owner = nullptr);
};

// "工资管理", MDI child with one instance.
class TFormGZ_Main : public QWidget
{
    Q_OBJECT

public:
    explicit TFormGZ_Main(QWidget *owner = nullptr);
    ~TFormGZ_Main() override;

    QToolButton *tbSave = nullptr, *tbJS = nullptr, *tbDC = nullptr, *tbPrint = nullptr, *tbPrintFormat = nullptr,
                *tbReport = nullptr, *tbXM = nullptr, *tbSL = nullptr, *tbExit = nullptr;
    QLineEdit *Edit_ND = nullptr;
    QSpinBox *SpinEdit_YF = nullptr;
    QCheckBox *CheckBox_More = nullptr; // 显示增强功能
    QCheckBox *CheckBox_SDS = nullptr;  // 计提个人所得税
    QWidget *Panel_More = nullptr;
    QPushButton *btOK = nullptr, *btNotOK = nullptr;                        // 审核通过, 取消审核
    QPushButton *btJT = nullptr, *btNotJT = nullptr, *btDYJT = nullptr;     // accrual
    QComboBox *ComboBox_ZH = nullptr;                                       // 支付帐户
    QPushButton *btZF = nullptr, *btNotZF = nullptr, *btDYZF = nullptr;     // payment
    QLineEdit *Edit_ZBR = nullptr, *Edit_SHR = nullptr, *Edit_PZH_JT = nullptr, *Edit_PZH_ZF = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QAction *miCopy = nullptr, *miPaste = nullptr, *miQC1 = nullptr, *miQC2 = nullptr, *miQC3 = nullptr,
            *miTQ = nullptr;

    db::Dataset SQL_MX;

    int Year() const;
    int Month() const;
    const WageMonth &MonthState() const { return m_month; }
    QList<WageItem> Items() const { return m_items; }

    void ShowDBGrid();
    // False after "请输入年度！"/"请输入月份！".
    bool ShowGZ();
    void SetState();
    bool Save(bool silent);
    bool tbSaveClick() { return Save(false); }
    void tbJSClick();
    void tbDCClick();
    void tbPrintClick();
    void tbPrintFormatClick();
    void tbReportClick();
    void tbXMClick();
    void tbSLClick();
    bool btOKClick(bool audit);
    bool btJTClick();
    bool btNotJTClick();
    bool btDYJTClick();
    bool btZFClick();
    bool btNotZFClick();
    bool btDYZFClick();
    void miCopyClick();
    bool miPasteClick();
    bool miQC1Click();
    bool miQC2Click();
    bool miQC3Click();
    void miTQClick();
    bool FormCloseQuery();
    QString PrintTemplate() const { return m_printFile; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs a step of the month, showing its refusal or failure; true when it ran.
    bool runStep(const std::function<void()> &step, const QString &failure = {});
    void resolveTemplate();
    void fillPaymentAccounts();
    WageVoucherMaker maker() const;

    QList<WageItem> m_items;
    WageMonth m_month;
    QList<PaymentAccount> m_accounts;
    int m_copiedYear = 0, m_copiedMonth = 0;
    QString m_printFile;
    bool m_preview = false;
    bool m_closing = false;
};

// "工资汇总表": per employee with a column per month, or per month; audited months only.
class TFormGZ_HZB : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGZ_HZB(QWidget *owner = nullptr);

    QLineEdit *Edit_ND = nullptr;
    QRadioButton *RB_Person = nullptr; // 分人汇总表
    QRadioButton *RB_Month = nullptr;  // 分月汇总表

    void tbHZClick() override;
};

forms::ListWindowDef WageSummaryDef(bool perMonth);

void RegisterWageWindows(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
