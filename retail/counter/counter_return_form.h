#pragma once

#include "platform/db/dataset.h"
#include "retail/counter/counter_frame.h"
#include "retail/counter/counter_return.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

class CounterReceipt;

// "前台退货": the counter return over a CounterReturn. The return's rules are window-free; this
// dialog gives them boxes, the grid, the citation of a sale, the refund dialog and the audit.
class TFormXS_THD_POS : public CounterFrame
{
    Q_OBJECT

public:
    explicit TFormXS_THD_POS(QWidget *owner = nullptr);
    ~TFormXS_THD_POS() override;
    // The form on a stored return (or a new one of that number).
    static std::unique_ptr<TFormXS_THD_POS> CreateForDocument(QWidget *owner, const QString &number);

    CounterReturn &Return() { return *m_return; }

    QLineEdit *Edit_ID = nullptr;                // return number
    QLineEdit *Edit_RQ = nullptr;                // the business date, a stored return's own date
    QLineEdit *DBEdit_DW = nullptr;              // customer: shown, typed with HY_SG
    QToolButton *btTS = nullptr;                 // customer picker
    QLabel *Label_YUSYE = nullptr, *Label_YINSYE = nullptr, *Label_YINFYE = nullptr; // balances
    QComboBox *DBLookupComboboxEh_BM = nullptr;  // department
    QComboBox *DBLookupComboboxEh_JBR = nullptr; // salesperson
    QComboBox *DBComboBox_LX = nullptr;          // sale type
    QCheckBox *CheckBox_Price = nullptr;         // 使用当前客户最近一次购买价格
    QLineEdit *DBEdit_BZ = nullptr;              // remark
    QLineEdit *Edit_Codebar = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QLineEdit *DBEdit_ZHJ = nullptr, *DBEdit_TJE = nullptr, *DBEdit_YJS = nullptr, *DBEdit_XJS = nullptr;
    QLabel *Label_BCJF = nullptr;                // points of this return
    QCheckBox *CheckBox_Print = nullptr;         // 审核通过后打印单据
    QToolButton *tbCK = nullptr, *tbXF = nullptr, *tbHotKey = nullptr, *tbSZBL = nullptr;
    QPushButton *btAssignJE = nullptr, *btOK = nullptr, *btPrint = nullptr, *btExit = nullptr;

    // Handlers, as the keys and buttons run them.
    void Edit_IDExit();
    // The customer box left or Enter: the customer typed.
    void DBEdit_DWExit();
    void btTSClick();
    void SQL_ZBLXChange();
    void CheckBox_PriceClick();
    void DBLookupComboboxEh_BMKeyValueChanged();
    void DBLookupComboboxEh_JBRKeyValueChanged();
    void DBLookupComboboxEh_JBRExit();
    // A grid column's button: drug picker, batch picker, supervision codes, warehouse picker.
    void GridEditButtonClicked(const QString &field);
    void DBGridEh1DblClick();
    // 消费: the customer's purchase history.
    void tbXFClick();
    void Edit_CodebarKeyPress();
    // 调减 typed: the amount due follows.
    void DBEdit_TJEExit();
    // 参考: an audited sale of the return's customer and department, its lines what is left.
    void tbCKClick();
    // The refund dialog: false unless it closed with OK.
    bool btAssignJEClick();
    // 审核通过: the refund, then the audit; after success the print when ticked and the next return.
    void btOKClick();
    void btPrintClick();
    // Saves an unaudited return, then prints it; true when printed.
    bool PrintReturn();
    void StartNextReturn();
    // A hot-key command (GG_KEY_HOT XH of "XTD_POS"); false when the number is not the form's.
    bool RunHotKey(int command) override;
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TFormXS_THD_POS(QWidget *owner, const QString &number);
    void buildControls();
    void readSettings();
    void writeSettings();
    bool closeAllowed();
    void showBalances();
    void editLineCodes();
    // The current line holds a drug; else the drug column is asked for.
    bool lineWithDrug();
    void loadNumber(const QString &number);
    void refresh();
    void refreshTotals();
    void warn(const QString &text);
    // Shows a save's or audit's outcome other than done; true when done.
    bool report(const documents::Outcome &outcome, const QString &failure);

    std::unique_ptr<CounterReturn> m_return;
    std::unique_ptr<CounterReceipt> m_receipt;
    db::Dataset m_methods;
    QString m_loadedNumber;
    bool m_autoNumber = true;
    bool m_canAdjust = false;
    bool m_canChangePrice = false, m_canSeeStock = false, m_canDeleteLine = false, m_canWholesale = false;
    bool m_closing = false;
};

} // namespace lumora::retail
