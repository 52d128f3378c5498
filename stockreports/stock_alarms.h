#pragma once

#include "stockreports/stock_arguments.h"

#include "forms/lists/list_window.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace lumora::ui {
class DataGrid;
}

// The two stock alarms: batches near or past their expiry, and drugs outside their stock limits.
namespace lumora::stockreports {

// Arguments of the alarms besides "department" (a department's own rows; "%" the operator's
// scope) and the drug visibility.
inline const QString kCategoryArgument = QStringLiteral("category");   // a code prefix; "%" all
inline const QString kExpiredArgument = QStringLiteral("expired");     // any text: expired batches
// Near expiry within this many days; empty or not a whole number: each drug's own JXQX.
inline const QString kDaysArgument = QStringLiteral("days");
inline const QString kUpperArgument = QStringLiteral("upper");       // any text: the upper limit alarm
inline const QString kSupplierArgument = QStringLiteral("supplier"); // the drug's default supplier

// The stock rows with stock on hand of drugs that track expiry, near their expiry (from
// `today` on, within the days) or expired (before `today`), in department, warehouse,
// category and drug order.
QList<QVariantMap> NearExpiryRows(db::Connection &connection, const forms::ListArguments &arguments,
                                  const QDate &today);
// Rows of the result in the report's columns; the reference date is the server's.
forms::ListWindowDef NearExpiryDef();

// The enabled drugs with an upper limit of their own, whose stock in the scope is below their
// lower limit (or above the upper one): a department's YP_KCYJ limits above 0 replace the drug's.
QList<QVariantMap> StockLevelRows(db::Connection &connection, const forms::ListArguments &arguments);
forms::ListWindowDef StockLevelDef();
// The stock rows of the drug in the scope of the arguments, with the supplier of each batch.
forms::BoundStatement StockLevelDetailStatement(const db::Dialect &dialect, const forms::ListArguments &arguments,
                                                const QString &drug);

// Department, warehouse and category tree of both alarms.
class StockAlarmWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ~StockAlarmWindow() override;

    QComboBox *DBLookupComboboxEh_CK = nullptr;
    QTreeWidget *tv_lb = nullptr;
    db::Dataset SQL_BM_CK;

    // The warehouse box lists the chosen department's warehouses, or is off under 全部.
    void DBLookupComboboxEh_BMKeyValueChanged();
    void tv_lbChange();
    void tv_lbClick();

protected:
    StockAlarmWindow(QWidget *owner, forms::ListWindowDef def);
    // The arguments of the boxes and the title of the run.
    virtual void collectArguments();
    QHBoxLayout *ControlRow() const { return m_controls; }
    // "【部门】" before the caption and the warehouse after it, as the report words it.
    QString departmentTitle(const QString &title, const QString &warehouseBefore, const QString &warehouseAfter) const;

private:
    QHBoxLayout *m_controls = nullptr;
};

// "药品近效期报警表".
class TFormKc002 : public StockAlarmWindow
{
    Q_OBJECT

public:
    explicit TFormKc002(QWidget *owner = nullptr);

    QRadioButton *rb1 = nullptr; // 近效期药品
    QRadioButton *rb2 = nullptr; // 已过期药品
    QLineEdit *Edit_Day = nullptr;
    QPushButton *tbBL = nullptr;

    void tbHZClick() override;
    void tbBLClick();
    // The row's colour by its days to expiry from the business date; none for expired batches.
    QColor RowColor(int row) const;

protected:
    void collectArguments() override;
};

// "药品库存报警表" with the batches of the current drug below.
class TFormKc003 : public StockAlarmWindow
{
    Q_OBJECT

public:
    explicit TFormKc003(QWidget *owner = nullptr);
    ~TFormKc003() override;

    QLineEdit *Edit_GHSBM = nullptr;
    QPushButton *btChoiceGHS = nullptr;
    QLabel *stGHSMC = nullptr;
    QRadioButton *RB1 = nullptr; // 下限报警
    QRadioButton *RB2 = nullptr; // 上限报警
    db::Dataset SQL_MX;
    ui::DataGrid *DBGridEh2 = nullptr;

    void tbHZClick() override;
    // The batches of the current row's drug, in the scope of the last run.
    void ClientDataSet1AfterScroll();
    void Edit_GHSBMExit(bool fromUser = true);
    void btChoiceGHSClick();

protected:
    void collectArguments() override;

private:
    forms::ListArguments m_lastRun;
    bool m_filling = false;
};

} // namespace lumora::stockreports
