#pragma once

#include "forms/documents/settlement_amounts.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::sales {

// "结算金额分配" of the sales slip and the counter sale: the amount due (YJS) paid with one or
// more methods, cash taking the change. It edits the caller's open header (SK, ZL, XJS, EJS, WJS;
// in counter mode also JSFSBM, JSFSMC) and settlement rows (SK, ZL, JSJE, DXJF, PH) in place and
// never saves. A settings row (GG_XTBL) puts it in counter mode.
class TFormAssignJE2 : public QDialog
{
    Q_OBJECT

public:
    using PaymentDisplay = std::function<void(int kind, double amount)>;

    // CreateForSettlement. `insurance` (YB_JSXX of the slip) and `settings` may be nullptr.
    TFormAssignJE2(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &rows,
                   db::Dataset *insurance, db::Dataset &methods, db::Dataset *settings,
                   PaymentDisplay onPaymentDisplay = {});
    ~TFormAssignJE2() override;

    // Set by the caller before the dialog shows.
    bool IsMember = false;
    double RemainingPoints = 0;
    double NonDiscountAmount = 0;

    ui::DataGrid *DBGridEh1 = nullptr;
    QLabel *Label_Msg = nullptr;                     // the message line
    QWidget *Panel_Big = nullptr;                    // 应收 / 收款 / 欠款 / 找零, counter mode
    QLabel *Label_SK = nullptr, *Label_ZL = nullptr; // footers under 收款 and 找零
    QLabel *Label_XJS = nullptr, *Label_WJS = nullptr; // 合计 and 欠款 under 实收
    QPushButton *btOK = nullptr;     // 确定(F1或+)
    QPushButton *btReset = nullptr;  // 重置(F2)
    QPushButton *btPoints = nullptr; // 积分支付(F3)
    QPushButton *btYB = nullptr;     // 医保支付(F4)
    QPushButton *btWX = nullptr;     // 微信支付(F5)
    QPushButton *btZFB = nullptr;    // 支付宝支付(F6)
    QPushButton *btDJQ = nullptr;    // 代金券支付(F7)

    bool Confirmed() const { return m_confirmed; }
    bool CounterMode() const { return m_counter; }

    // The rest of the opening, once the caller's values are set (also run when the dialog shows).
    void FormShow();
    void btOKClick();
    void btResetClick();
    void btPointsClick();
    // Insurance, WeChat Pay, Alipay and vouchers are not offered yet: the unavailable notice.
    void btYBClick();
    void btWXClick();
    void btZFBClick();
    void btDJQClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillRows();
    void findMultiAccountMethod();
    void removeAllRows();
    void locateHeaderMethod();
    bool putInsuranceAmount();
    void recalculate();
    void refreshFooters();
    void installHandlers();
    void removeHandlers();
    void setAmountText(db::Field &field, const QString &text);
    void setBillText(db::Field &field, const QString &text);
    bool vouchersTypedByHand() const;
    void warn(const QString &text);
    void unavailable(QPushButton *button);

    db::Dataset &m_header;
    db::Dataset &m_lines;
    db::Dataset &m_rows;
    db::Dataset *m_insurance;
    db::Dataset &m_methods;
    db::Dataset *m_settings;
    PaymentDisplay m_display;

    bool m_counter = false;
    double m_due = 0;
    QString m_number, m_headerMethod;
    bool m_audited = false;
    QString m_multiCode, m_multiName;
    double m_received = 0, m_change = 0, m_settled = 0, m_nonCash = 0, m_insuranceAmount = 0;
    bool m_vouchersOn = false, m_ignoreVoucherNumbers = false;
    bool m_confirmed = false, m_recalcEnabled = true, m_installed = false, m_finished = false;
    bool m_shown = false, m_enterOnLastRow = false;

    db::Dataset::Event m_previousBeforeInsert, m_previousBeforeDelete;
    std::function<void(db::Field &, const QString &)> m_previousAmountText, m_previousBillText;
    std::function<void(db::Field &)> m_previousChange;
};

} // namespace lumora::sales
