#pragma once

#include "platform/db/dataset.h"
#include "retail/counter/counter_frame.h"
#include "retail/counter/counter_posting.h"
#include "retail/counter/counter_slip.h"


#include <memory>
#include <optional>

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

class CounterDisplay;
class CounterReceipt;

// The posting's questions as message boxes over a counter window.
class BoxQuestions : public PostingQuestions
{
public:
    explicit BoxQuestions(QWidget *window) : m_window(window) {}
    bool ask(const QString &text) override;
    std::optional<QString> cardPassword(const QString &prompt) override;

private:
    QWidget *m_window;
};

// "前台销售": the retail till over a CounterSlip. The slip's rules are window-free; this dialog
// gives them boxes, the grid, the hot keys, the settlement dialog and the buttons that save,
// post, hold, retrieve and print.
class TFormXS_XSD_POS : public CounterFrame, private CounterWindows
{
    Q_OBJECT

public:
    explicit TFormXS_XSD_POS(QWidget *owner = nullptr);
    ~TFormXS_XSD_POS() override;
    // The form on a stored slip (or a new one of that number).
    static std::unique_ptr<TFormXS_XSD_POS> CreateForDocument(QWidget *owner, const QString &number);

    CounterSlip &Slip() { return *m_slip; }

    QLineEdit *Edit_ID = nullptr;      // slip number
    QLineEdit *Edit_RQ = nullptr;      // the business date, a stored slip's own date
    QLineEdit *DBEdit_DW = nullptr;    // customer
    QToolButton *btTS = nullptr;       // customer picker
    QComboBox *DBLookupComboboxEh_BM = nullptr;  // department
    QComboBox *DBLookupComboboxEh_JBR = nullptr; // salesperson
    QComboBox *DBComboBox_LX = nullptr;          // sale type
    QLineEdit *Edit_Codebar = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QLabel *stYPMC = nullptr;          // the current line's drug and price
    // The customer's prepaid, receivable and payable balances, points earned and left, each shown
    // only when not zero; the insured person's personal account after the insurance card.
    QLabel *Label_YUSYE = nullptr, *Label_YINSYE = nullptr, *Label_YINFYE = nullptr;
    QLabel *Label_LJJF = nullptr, *Label_SYJF = nullptr, *stGRZHYE = nullptr;
    QLineEdit *DBEdit_BZ = nullptr;    // remark
    QLineEdit *DBEdit_ZHJ = nullptr, *DBEdit_TJE = nullptr, *DBEdit_YJS = nullptr;
    QLineEdit *Edit_QDYS = nullptr, *Edit_QDSK = nullptr, *Edit_QDZL = nullptr; // the previous slip
    QCheckBox *CheckBox_Price = nullptr, *CheckBox_Sound = nullptr, *CheckBox_Fast = nullptr;
    QPushButton *btLD = nullptr, *btGD = nullptr, *btTD = nullptr, *btDY = nullptr, *btJS = nullptr, *btTC = nullptr;
    QToolButton *tbCF = nullptr, *tbCL = nullptr, *tbBH = nullptr, *tbXF = nullptr, *tbHotKey = nullptr;
    QToolButton *tbSZBL = nullptr; // 表栏

    // Handlers, as the keys and buttons run them.
    void Edit_IDExit();
    void Edit_CodebarKeyPress();
    void btTSClick();
    void btLDClick();
    void btGDClick();
    void btTDClick();
    void btDYClick();
    void btJSClick();
    void tbXFClick();
    // 表栏: the grid's layout for "XSD_POS"; the stock column stays hidden without POS_SEE_KCSL.
    void tbSZBLClick();
    // Leaving the salesperson box: with [POS] BX on, the focus goes to 落单.
    void DBLookupComboboxEh_JBRExit();
    // 处方[&I]: a posted slip shows its prescription; an open one links a passed prescription.
    void tbCFClick();
    // 补货: the replenishment slip last shown from a sales slip or the counter.
    void tbBHClick();
    // 拆零: the counter split slip on the current line (disabled while no program registered it);
    // an audited split puts its loose drug and batch onto a line.
    void tbCLClick();
    // Hot key 405 and the quantity column's button: the line's supervision codes.
    void EditLineCodes();
    // A grid cell's button: drug, batch, codes or warehouse picker by the column's field.
    void GridEditButtonClicked(const QString &field);
    // The settlement dialog: false unless it closed with OK.
    bool OpenSettlement();
    // A hot-key command (GG_KEY_HOT XH of "XSD_POS"); false when the number is not the form's.
    bool RunHotKey(int command) override;
    void StartNextSlip();
    void NewSlip();
    // 退出 and Esc: the unsaved-changes question, then the settings and the log.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TFormXS_XSD_POS(QWidget *owner, const QString &number);
    void buildControls();
    void readSettings();
    void writeSettings();
    void loadNumber(const QString &number);
    void refresh();
    // The total boxes, the current line's caption and the grid's footers; with the pole display
    // at once (refreshTotals) or once the change is over (scheduleDisplay).
    void refreshFigures();
    void refreshTotals();
    void showBalances();
    // The pole display shows the amount due once the change that moved it is over.
    void scheduleDisplay();
    // The held slip the cashier takes back; empty: none.
    QString ChooseHeldSlip();
    bool closeAllowed();

    // CounterWindows
    void warn(const QString &text) override;
    void inform(const QString &text) override;
    bool pickDrug(db::Dataset &drugs, const QString &priceColumn) override;
    bool pickCustomer(db::Dataset &customers) override;
    bool customerAccepted(const QString &code, const QString &name, int type, const QDate &date) override;
    sales::BuyerIdentity buyerIdentity(const QString &customer, const QString &drugName, const QString &limitText) override;
    std::optional<documents::BatchRow> chooseBatch(const QList<documents::BatchRow> &rows) override;
    QWidget *owner() override { return this; }
    void stepBack() override;

    std::unique_ptr<CounterSlip> m_slip;
    std::unique_ptr<CounterReceipt> m_receipt;
    std::unique_ptr<CounterDisplay> m_display;
    db::Dataset m_methods, m_departments;
    bool m_canSeeStock = false, m_canChangePrice = false, m_allowArrears = false, m_canLowPrice = false;
    bool m_canDeleteLine = false, m_autoNumber = true, m_openDrawer = false, m_printAfter = false;
    bool m_shownOnce = false, m_closing = false;
    double m_presetCash = 0; // hot key 600: the whole amount due received in cash
    QString m_loadedNumber;
    bool m_displayPending = false;
    std::optional<double> m_displayedDue;
};

} // namespace lumora::retail
