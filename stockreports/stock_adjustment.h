#pragma once

#include "forms/documents/stock_posting.h"
#include "platform/db/dataset.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <memory>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::core {
class FieldBinder;
}

// The hand correction of stock rows (KC_KCDTB): figures, location and expiry of one key, or of
// every batch of a drug, edited in a cached dataset and written in one transaction of its own.
namespace lumora::stockreports {

inline const QString kAdjustmentFormula = QStringLiteral("可用数量=库存数量-预订数量-借出数量+借入数量");
inline const QString kStockChangedReason = QStringLiteral("库存已被其他操作修改，请重新打开后再调整！");

// What "共N条记录,有异常,…" says for N rows; the formula below 2.
QString AdjustmentMessage(int rows);

// The rows of one key and their edits. Widget-free: the dialog and the tests drive it alike.
class StockAdjustment
{
public:
    explicit StockAdjustment(db::Connection &connection);
    ~StockAdjustment();

    // Loads the rows of the department, warehouse and drug; of that batch only when one is
    // given. Edits recompute KYSL and KCJE as they are made.
    void open(const QString &department, const QString &warehouse, const QString &drug, const QString &batch);
    db::Dataset &rows() { return m_rows; }

    QString message() const { return AdjustmentMessage(m_rows.RecordCount()); }
    // The current row tracks its expiry (YXQX above 0).
    bool tracksExpiry() const;

    // One transaction: the current row takes `expiry` when it tracks one, the loaded keys are
    // locked in key order and must hold what was loaded (else core::BusinessError with
    // kStockChangedReason), then every edit and deletion is written. On any failure nothing is
    // written and the edits stay pending. No rows: nothing to do.
    void save(const QDate &expiry);

private:
    void remember();

    db::Connection &m_connection;
    db::Dataset m_rows;
    QString m_department, m_warehouse, m_drug, m_batch;
    // The figures of each loaded row by its batch, as read or last saved.
    QHash<QString, QVariantMap> m_loaded;
    QHash<QString, QString> m_warehouseNames;
};

// "库存调整": a modal dialog over StockAdjustment, created and shown by its caller.
class TFormKC_KCTZ : public QDialog
{
    Q_OBJECT

public:
    TFormKC_KCTZ(QWidget *owner, const QString &department, const QString &departmentName,
                 const QString &warehouse, const QString &warehouseName, const QString &drug,
                 const QString &drugName, const QString &batch);
    ~TFormKC_KCTZ() override;

    StockAdjustment &Adjustment() { return m_adjustment; }
    db::Dataset &SQL_ZB() { return m_adjustment.rows(); }

    QLabel *lbMessage = nullptr;
    QLineEdit *DBEdit_SCPH = nullptr;
    QLineEdit *DBEdit_KCSL = nullptr;
    QLineEdit *DBEdit_YDSL = nullptr;
    QLineEdit *DBEdit_JCSL = nullptr;
    QLineEdit *DBEdit_JRSL = nullptr;
    QLineEdit *DBEdit_KYSL = nullptr;
    QLineEdit *DBEdit_CBJJ = nullptr;
    QLineEdit *DBEdit_KCJE = nullptr;
    QLineEdit *DBEdit_HWBH = nullptr;
    QLabel *Label_YXQZ = nullptr;
    QDateEdit *DateTimePicker_RQ = nullptr;
    // The navigator: first, prior, next, last, delete.
    QToolButton *nbFirst = nullptr, *nbPrior = nullptr, *nbNext = nullptr, *nbLast = nullptr, *nbDelete = nullptr;
    QPushButton *BitBtn1 = nullptr; // 保存(&S)
    QPushButton *BitBtn2 = nullptr; // 退出(&E)

    void SQL_ZBAfterDelete();
    void BitBtn1Click();
    void BitBtn2Click();
    void nbDeleteClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    StockAdjustment m_adjustment;
    std::unique_ptr<core::FieldBinder> m_binder;
};

// Opens the dialog on the stock row for the stock detail's popup. Refuses in silence, showing
// nothing, under CostHidden or without "KCTZ". False when it was not shown.
bool OpenStockAdjustment(QWidget *owner, const QString &department, const QString &departmentName,
                         const QString &warehouse, const QString &warehouseName, const QString &drug,
                         const QString &drugName, const QString &batch);

} // namespace lumora::stockreports
