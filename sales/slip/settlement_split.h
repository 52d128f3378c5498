#pragma once

#include "forms/documents/settlement_split.h"

#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace lumora::sales {

// What cash vouchers may pay on a counter sale, worked out from the voucher settings of the
// settings row (DJQ_*) when the settlement dialog opens.
struct VoucherOffer
{
    double allowance = 0;  // the deductible amount
    bool buttonOn = false; // "代金券支付(F7)" enabled
    QString hint;          // appended to the message line
};
// `amount` is the header's ZJE, `nonDiscount` what its special-price lines come to; `member`: a
// member card is on the sale. Settings columns the row lacks count as empty.
VoucherOffer WorkOutVoucherOffer(const db::Dataset &settings, double amount, double nonDiscount, bool member);

// "结算金额分配" of the sales slip and the counter sale: the amount due (YJS) paid with one or
// more methods, cash taking the change. It edits the caller's open header (SK, ZL, XJS, EJS, WJS;
// in counter mode also JSFSBM, JSFSMC) and settlement rows (SK, ZL, JSJE, DXJF, PH) in place and
// never saves. A settings row (GG_XTBL) puts it in counter mode.
class TFormAssignJE2 : public documents::SettlementSplitDialog
{
    Q_OBJECT

public:
    using PaymentDisplay = std::function<void(int kind, double amount)>;

    // CreateForSettlement. `insurance` (YB_JSXX of the slip) and `settings` may be nullptr.
    TFormAssignJE2(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &rows,
                   db::Dataset *insurance, db::Dataset &methods, db::Dataset *settings,
                   PaymentDisplay onPaymentDisplay = {});

    // Set by the caller before the dialog shows.
    bool IsMember = false;
    double RemainingPoints = 0;
    double NonDiscountAmount = 0;
    // Received in cash before the dialog shows (the counter's whole amount in cash): it stands
    // on the slip's method row alone, as a typed amount would.
    double PresetCash = 0;

    QLabel *Label_Msg = nullptr;                     // the message line
    QWidget *Panel_Big = nullptr;                    // 应收 / 收款 / 欠款 / 找零, counter mode
    QLabel *Label_SK = nullptr, *Label_ZL = nullptr; // footers under 收款 and 找零
    QLabel *Label_XJS = nullptr, *Label_WJS = nullptr; // 合计 and 欠款 under 实收
    QPushButton *btPoints = nullptr; // 积分支付(F3)
    QPushButton *btYB = nullptr;     // 医保支付(F4)
    QPushButton *btWX = nullptr;     // 微信支付(F5)
    QPushButton *btZFB = nullptr;    // 支付宝支付(F6)
    QPushButton *btDJQ = nullptr;    // 代金券支付(F7)

    bool CounterMode() const { return m_counter; }
    // What vouchers may pay (counter mode with vouchers on), fixed when the dialog opened.
    double VoucherAllowance() const { return m_voucherAllowance; }

    // The rest of the opening, once the caller's values are set (also run when the dialog shows).
    void FormShow();
    void btPointsClick();
    // Insurance (F4), WeChat Pay (F5), Alipay (F6) and vouchers (F7) run the payment step
    // registered for their key; a key without one gives the unavailable notice.
    void btYBClick();
    void btWXClick();
    void btZFBClick();
    void btDJQClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void recalculate() override;
    // The insurance step's amount onto the insurance-card row.
    bool putPresetAmount() override;
    bool confirmAllowed() override;
    void finishConfirm() override;
    bool enterGoesToConfirm() const override;

private:
    void refreshFooters();
    void setAmountText(db::Field &field, const QString &text);
    void setBillText(db::Field &field, const QString &text);
    bool vouchersTypedByHand() const;
    void warn(const QString &text);
    void runPaymentStep(const QString &key, QPushButton *button);

    db::Dataset &m_lines;
    db::Dataset *m_insurance;
    db::Dataset *m_settings;
    PaymentDisplay m_display;
    QWidget *m_footer = nullptr; // the footer row, hidden in counter mode

    bool m_counter = false;
    double m_received = 0, m_change = 0, m_settled = 0, m_nonCash = 0, m_insuranceAmount = 0;
    bool m_vouchersOn = false, m_ignoreVoucherNumbers = false;
    double m_voucherAllowance = 0;
    bool m_shown = false;
};

} // namespace lumora::sales
