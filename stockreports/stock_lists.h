#pragma once

#include "stockreports/stock_arguments.h"

#include "forms/lists/list_window.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QAction;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

// The current stock: per drug (the summary), per stock row (the detail), and a drug's batches.
namespace lumora::stockreports {

// Arguments of a run besides "department" and those of the report frame (category, marketing
// class, supplier, drug visibility).
inline const QString kStorageArgument = QStringLiteral("storage");         // CCTJ; "%" all
inline const QString kDisplayTypeArgument = QStringLiteral("displayType"); // 0..7, 1 when not given
inline const QString kDepartmentPricesArgument = QStringLiteral("departmentPrices"); // "T": YP_PRICE

// "显示类型": what each choice keeps, on the summed drug (a having test) and on each stock row.
struct StockDisplayType
{
    const char *text;
    const char *having;  // over the summed rows; empty: none
    const char *row;     // over K.; empty: none
    bool stoppedOnly;    // the stock rows themselves: ZT 1 only
};
const QList<StockDisplayType> &StockDisplayTypes();

// The summary's rows: one per drug with the sums of its stock rows in the department (and every
// department below it), the warehouse and the scope — the scope for department "%" only when the
// operator lacks "SEE_ALL_KC" — and the drug's prices and values: PFJE, LSJE, HYJE (2 places),
// CBJJ (KCJE / KCSL at the price decimals, only above 0 stock), MLL (only above 0 retail value),
// in category and code order.
forms::BoundStatement StockSummaryStatement(const db::Dialect &dialect, const forms::ListArguments &arguments);
QList<QVariantMap> StockSummaryRows(db::Connection &connection, const forms::ListArguments &arguments);
forms::ListWindowDef StockSummaryDef();

// The detail's rows: one per stock row, with the drug's prices, or the department's (YP_PRICE)
// under kDepartmentPricesArgument, a row without one then left out; values not rounded. In
// department, category, drug and batch order.
forms::BoundStatement StockDetailStatement(const db::Dialect &dialect, const forms::ListArguments &arguments);
forms::ListWindowDef StockDetailDef();

// A detail row's colour from the days left to its expiry, counted from `today`: none without a
// shelf life (YXQX 0) or an expiry date; red once expired, lime below 60 days, green below 90,
// blue below 180.
QColor ExpiryColour(int shelfLife, const QVariant &expiry, const QDate &today);

// What a popup item or button works on: the last run's department and warehouse (the summary)
// or the current row's (the detail), the drug and the batch ("%" in the summary).
struct StockRowChoice
{
    QString department, departmentName, warehouse, warehouseName, drug, drugName, batch;
};

// The two stock lists: category tree, condition boxes, filter box, the popup, "补货[&B]",
// "删除[&D]" and "表栏[&B]".
class StockListWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ~StockListWindow() override;

    QTreeWidget *tv_lb = nullptr;
    QComboBox *DBLookupComboboxEh_CK = nullptr;
    QComboBox *ComboBox_CCTJ = nullptr;
    QLineEdit *Edit_GHSBM = nullptr;
    QPushButton *btChoiceGHS = nullptr;
    QLabel *stGHSMC = nullptr;
    QComboBox *ComboBox_YXFL = nullptr;
    QComboBox *ComboBox1 = nullptr; // display type
    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    QPushButton *tbTZ = nullptr;
    QPushButton *tbBH = nullptr;
    QPushButton *tbDelete = nullptr;
    QPushButton *tbBL = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *RKJL = nullptr, *YDJL = nullptr, *XSJL = nullptr, *JCJL = nullptr, *JRJL = nullptr, *KCFB = nullptr,
            *PHMX = nullptr, *KCTZ = nullptr;

    void tbHZClick() override;
    // The stock card of the current choice.
    void tbTZClick();
    void tbBHClick();
    void tbDeleteClick();
    void tbBLClick();
    void DBLookupComboboxEh_BMKeyValueChanged();
    void tv_lbChange();
    void Edit_GHSBMChange();
    void Edit_GHSBMExit(bool fromUser = true);
    void btChoiceGHSClick();
    void ComboBox_FilterItemsChange();
    void Edit_FilterContentChange();

    void RKJLClick();
    void YDJLClick();
    void XSJLClick();
    void JCJLClick();
    void JRJLClick();
    void KCFBClick();

    // The current row's choice; empty drug when there is none.
    virtual StockRowChoice CurrentChoice();
    // The last run's department and warehouse, codes and shown texts.
    QString RunDepartment() const { return m_runDepartment; }
    QString RunWarehouse() const { return m_runWarehouse; }

protected:
    StockListWindow(QWidget *owner, forms::ListWindowDef def, const QString &reportTitle);
    // Sets the arguments and the title from the boxes; then the window's own.
    virtual void collectArguments();

    // The row of condition boxes.
    QHBoxLayout *m_conditionRow = nullptr;
    QString m_runDepartment = QStringLiteral("%"), m_runDepartmentName = QStringLiteral("全部");
    QString m_runWarehouse = QStringLiteral("%"), m_runWarehouseName = QStringLiteral("全部");

private:
    void buildControls();
    void fillWarehouses();

    QString m_reportTitle;
    db::Dataset m_warehouses;
};

// "药品库存汇总表"
class TFormKc001 : public StockListWindow
{
    Q_OBJECT

public:
    explicit TFormKc001(QWidget *owner = nullptr);

    void PHMXClick();
    StockRowChoice CurrentChoice() override;
};

// "药品库存明细表"
class TFormKc008 : public StockListWindow
{
    Q_OBJECT

public:
    explicit TFormKc008(QWidget *owner = nullptr);
    ~TFormKc008() override;

    QCheckBox *CheckBox_Price = nullptr; // 分部门显示售价
    QPushButton *BitBtn1 = nullptr;      // the supplier picker again

    void tbHZClick() override;
    StockRowChoice CurrentChoice() override;
    // The current stock row's adjustment dialog.
    void KCTZClick();

protected:
    void collectArguments() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The supplier column stays hidden from operators without "SEE_GHS", whatever the layout says.
    void hideSupplier();
};

// "批号明细": every stock row of one drug (zero rows too) in the department ("%": the scope) and
// warehouse, modal, read at once.
forms::ListWindowDef BatchDetailDef(const QString &drugName);
class TFormKc004 : public forms::ListWindow
{
    Q_OBJECT

public:
    TFormKc004(QWidget *owner, const QString &department, const QString &warehouse, const QString &drug,
               const QString &drugName);
};

} // namespace lumora::stockreports
