/*
 * Lets the user split the amount due over the settlement rows and mirrors the result into the open
 * header. The constructor builds the window and installs the text handlers; FormShow completes the
 * opening once the caller's values are set. Typed amounts pass through setAmountText, points and
 * the F4 to F7 payment steps fill rows directly, and recalculate turns the rows into received,
 * change, settled and owed. Those totals then feed confirmAllowed and enterGoesToConfirm, and in
 * counter mode finishConfirm names the header's method from the remaining rows.
 */
#include "sales/slip/settlement_split.h"

#include "core/dm.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "platform/ui/data_grid.h"
#include "sales/slip/payment.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace lumora::sales {

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kSK = QStringLiteral("SK");
const QString kPH = QStringLiteral("PH");

// Fifteen significant digits without trailing zeros, so messages show 12.5 rather than 12.50 and
// hide binary noise such as 30.900000000000002.
QString shortest(double value)
{
    return QString::number(value, 'g', 15);
}

// A zero amount is stored as an empty field, so the row does not carry a 0.00 for change or
// settled money it does not have.
void setOrClear(db::Field &field, double value)
{
    if (core::isZero(value, 4))
        field.Clear();
    else
        field.SetAsFloat(value);
}

// Reads the current record, so the caller must have moved to the right row first.
int kindOf(db::Dataset &rows)
{
    return rows.FieldByName(QStringLiteral("LX")).AsInteger();
}

// A settings row without the column reads as 0, which WorkOutVoucherOffer takes as a tier that is
// not set.
double settingFigure(const db::Dataset &settings, const QString &column)
{
    const db::Field *field = settings.FindField(column);
    return field ? field->AsFloat() : 0;
}

bool settingFlag(const db::Dataset &settings, const QString &column)
{
    const db::Field *field = settings.FindField(column);
    return field && field->AsBoolean();
}

// How many whole thresholds the base holds; a quotient a hair below a whole number (10.3 into
// 30.9) counts that number.
int wholeTimes(double base, double threshold)
{
    // The threshold must not be 0; WorkOutVoucherOffer tests that before it calls.
    int times = int(std::trunc(base / threshold));
    if (core::sameValue((times + 1) * threshold, base, 2))
        ++times;
    return times;
}

} // namespace

// Finds the tier the purchase has reached, what vouchers may pay for it, and the message with the
// next step up. With tiers 100 → 10 and 300 → 40 and a base of 250, tier 1 fits twice, so the
// allowance is 20; the hint says that 50 more reaches 300 and allows 40.
VoucherOffer WorkOutVoucherOffer(const db::Dataset &settings, double amount, double nonDiscount, bool member)
{
    VoucherOffer offer;
    const double base =
        core::RoundMoney(QString(), settingFlag(settings, QStringLiteral("DJQ_DZ")) ? amount - nonDiscount : amount);
    // Six places, so that the index equals the number in the column name; place 0 stays unused
    // because tier 0 means that no tier was reached.
    double thresholds[6] = {0, 0, 0, 0, 0, 0};
    double deductions[6] = {0, 0, 0, 0, 0, 0};
    for (int n = 1; n <= 5; ++n) {
        thresholds[n] = settingFigure(settings, QStringLiteral("DJQ_MZJE%1").arg(n));
        deductions[n] = settingFigure(settings, QStringLiteral("DJQ_DKJE%1").arg(n));
    }
    int tier = 0;
    bool anyThreshold = false;
    // Runs from 5 down without stopping: the first hit is the highest-numbered tier reached, while
    // anyThreshold still has to learn about the lower ones.
    for (int n = 5; n >= 1; --n) {
        if (thresholds[n] > 0)
            anyThreshold = true;
        if (tier == 0 && thresholds[n] > 0 && thresholds[n] <= base)
            tier = n;
    }
    const double threshold = tier ? thresholds[tier] : 0;
    const double deduction = tier ? deductions[tier] : 0;
    if (settingFlag(settings, QStringLiteral("DJQ_HY")) && !member)
        return offer;
    // A chosen tier is never above the base, so this stops only a negative base, for which the
    // threshold is 0.
    if (base < threshold)
        return offer;
    // With DJQ_BH set, setAmountText accepts a typed voucher amount up to the allowance instead,
    // so the button stays off.
    offer.buttonOn = !settingFlag(settings, QStringLiteral("DJQ_BH"));
    if (!core::isZero(threshold, 4) && !core::isZero(deduction, 4)) {
        const int times = wholeTimes(base, threshold);
        offer.allowance = core::RoundMoney(QString(), times * deduction);
        offer.hint = QStringLiteral(" 消费已满") + shortest(base) + QStringLiteral("元，可抵扣代金券")
                     + shortest(offer.allowance) + QStringLiteral("元。");
        double extra = 0, then = 0;
        // The next tier is offered when it comes no later than one more round of the current one.
        // If tier 2 began at 500 instead of 300, a base of 250 would be told to spend 50 more for
        // 3 × 10 = 30.
        if (tier <= 4 && thresholds[tier + 1] > 0 && thresholds[tier + 1] <= (times + 1) * threshold) {
            extra = core::RoundMoney(QString(), thresholds[tier + 1] - base);
            then = deductions[tier + 1];
        } else {
            extra = core::RoundValue(2, QString(), (times + 1) * threshold - base);
            then = core::RoundValue(2, QString(), (times + 1) * deduction);
        }
        // A purchase exactly on a multiple would need a full threshold more (base 200, threshold
        // 100, extra 100), and then the suggestion is left out.
        if (extra < threshold && !core::sameValue(extra, threshold, 2))
            offer.hint += QStringLiteral("若再消费") + shortest(extra) + QStringLiteral("元，即可抵扣代金券")
                          + shortest(then) + QStringLiteral("元。");
    } else if (!anyThreshold) {
        // With no threshold set at all, vouchers may pay the whole base. Where thresholds exist
        // but none is reached, neither branch runs: there is no hint and the allowance is not set.
        offer.allowance = base;
        offer.hint = QStringLiteral(" 消费已满") + shortest(base) + QStringLiteral("元，可抵扣代金券") + shortest(base)
                     + QStringLiteral("元。");
    }
    return offer;
}

// A settings row, even a closed or empty one, selects counter mode. IsMember, RemainingPoints and
// the other caller values are not known yet, so whatever depends on them waits for FormShow.
TFormAssignJE2::TFormAssignJE2(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &rows,
                               db::Dataset *insurance, db::Dataset &methods, db::Dataset *settings,
                               PaymentDisplay onPaymentDisplay)
    : SettlementSplitDialog(owner, header, rows, methods,
                            {.objectName = QStringLiteral("TFormAssignJE2"),
                             .amountColumn = kSK,
                             .zeroDecimals = 4,
                             .copyKind = true}),
      m_lines(lines), m_insurance(insurance), m_settings(settings), m_display(std::move(onPaymentDisplay))
{
    resize(622, 250);
    m_counter = m_settings != nullptr;

    Label_Msg = new QLabel(this);
    Label_SK = new QLabel(this);
    Label_ZL = new QLabel(this);
    Label_XJS = new QLabel(this);
    Label_WJS = new QLabel(this);
    btPoints = new QPushButton(QStringLiteral("积分支付(F3)"), this);
    btYB = new QPushButton(QStringLiteral("医保支付(F4)"), this);
    btWX = new QPushButton(QStringLiteral("微信支付(F5)"), this);
    btZFB = new QPushButton(QStringLiteral("支付宝支付(F6)"), this);
    btDJQ = new QPushButton(QStringLiteral("代金券支付(F7)"), this);
    // Buttons in a QDialog are auto-default, so Enter could press one of these while the user is
    // typing amounts. Hiding them also blocks F4 to F7, because runPaymentStep ignores a hidden
    // button; FormShow reveals them in counter mode.
    for (QPushButton *b : {btPoints, btYB, btWX, btZFB, btDJQ}) {
        b->setAutoDefault(false);
        b->setVisible(false);
    }
    // These two depend on the customer's points and the voucher offer, so they stay off until
    // FormShow has worked those out.
    btPoints->setEnabled(false);
    btDJQ->setEnabled(false);

    Panel_Big = new QWidget(this);
    auto *big = new QGridLayout(Panel_Big);
    const QList<QPair<QString, QString>> figures{{QStringLiteral("应收："), QStringLiteral("YJS")},
                                                 {QStringLiteral("收款："), QStringLiteral("SK")},
                                                 {QStringLiteral("欠款："), QStringLiteral("WJS")},
                                                 {QStringLiteral("找零："), QStringLiteral("ZL")}};
    for (int i = 0; i < figures.size(); ++i) {
        big->addWidget(new QLabel(figures[i].first, Panel_Big), i, 0);
        auto *value = new QLabel(Panel_Big);
        // refreshFooters finds the label by this name, so the prefix and the column name must
        // match the ones it builds.
        value->setObjectName(QStringLiteral("Big_") + figures[i].second);
        QFont font = value->font();
        font.setPointSize(font.pointSize() * 2);
        value->setFont(font);
        big->addWidget(value, i, 1);
    }
    Panel_Big->setVisible(false);

    // The totals sit in a widget of their own so that counter mode can hide captions and figures
    // with one call.
    m_footer = new QWidget(this);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addWidget(new QLabel(QStringLiteral("合计"), this));
    footer->addWidget(Label_SK);
    footer->addWidget(Label_ZL);
    footer->addWidget(Label_XJS);
    footer->addWidget(new QLabel(QStringLiteral("欠款"), this));
    footer->addWidget(Label_WJS);
    auto *strip = new QHBoxLayout;
    for (QPushButton *b : {btPoints, btYB, btWX, btZFB, btDJQ})
        strip->addWidget(b);
    strip->addStretch();
    strip->addWidget(btReset);
    strip->addWidget(btOK);
    auto *centre = new QHBoxLayout;
    centre->addWidget(Panel_Big);
    auto *gridColumn = new QVBoxLayout;
    gridColumn->addWidget(DBGridEh1, 1);
    gridColumn->addWidget(m_footer);
    centre->addLayout(gridColumn, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_Msg);
    layout->addLayout(centre, 1);
    layout->addLayout(strip);

    connect(btPoints, &QPushButton::clicked, this, &TFormAssignJE2::btPointsClick);
    connect(btYB, &QPushButton::clicked, this, &TFormAssignJE2::btYBClick);
    connect(btWX, &QPushButton::clicked, this, &TFormAssignJE2::btWXClick);
    connect(btZFB, &QPushButton::clicked, this, &TFormAssignJE2::btZFBClick);
    connect(btDJQ, &QPushButton::clicked, this, &TFormAssignJE2::btDJQClick);

    DBGridEh1->addColumn(QStringLiteral("XH"), QStringLiteral("序号"), 40).setReadOnly(true);
    DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("结算方式"), 140).setReadOnly(true);
    // Has to stay the third column: enterGoesToConfirm recognises the amount column by index 2.
    ui::DataGridColumn &amount = DBGridEh1->addColumn(kSK, QStringLiteral("收款(*)"), 100);
    amount.setTitleColor(Qt::blue);
    amount.setDisplayFormat(QStringLiteral("0.00"));
    ui::DataGridColumn &change = DBGridEh1->addColumn(QStringLiteral("ZL"), QStringLiteral("找零"), 90);
    change.setReadOnly(true);
    change.setDisplayFormat(QStringLiteral("0.00"));
    ui::DataGridColumn &settled = DBGridEh1->addColumn(QStringLiteral("JSJE"), QStringLiteral("实收"), 90);
    settled.setReadOnly(true);
    settled.setDisplayFormat(QStringLiteral("0.00"));
    DBGridEh1->addColumn(kPH, QStringLiteral("票据号码"), 140).setTitleColor(Qt::blue);

    // An audited document is only displayed: the figures come straight from the header, and
    // neither the text handlers nor openRows() are reached.
    if (m_audited) {
        refreshFooters();
        DBGridEh1->setReadOnly(true);
        Label_Msg->setVisible(false);
        return;
    }
    // When the settings are closed or empty both flags stay false, and voucher rows are then typed
    // like other non-cash rows.
    if (m_counter && m_settings->Active() && !m_settings->IsEmpty()) {
        m_vouchersOn = m_settings->FieldByName(QStringLiteral("DJQ_QY")).AsBoolean();
        m_ignoreVoucherNumbers = m_settings->FieldByName(QStringLiteral("DJQ_BH")).AsBoolean();
    }
    setTextHandler(kSK, [this](db::Field &field, const QString &text) { setAmountText(field, text); });
    setTextHandler(kPH, [this](db::Field &field, const QString &text) { setBillText(field, text); });
    openRows();
}

void TFormAssignJE2::FormShow()
{
    // showEvent calls this at each showing and the caller may have run it before; the flag keeps a
    // second run from putting PresetCash over amounts entered since.
    if (m_shown)
        return;
    m_shown = true;
    if (m_audited)
        return;
    if (PresetCash > 0 && !m_rows.IsEmpty()) {
        // Whatever was split before, the whole amount now stands on the slip's method.
        const bool keep = m_recalcEnabled;
        // Recalculation is held off while rows are rewritten, so half-changed rows do not reach
        // the header; recalculate() runs once at the end. Rows of 30 and 20 with PresetCash 50
        // both go to 0, then the slip's method takes 50.
        m_recalcEnabled = false;
        for (int row = 1; row <= m_rows.RecordCount(); ++row) {
            m_rows.SetRecNo(row);
            if (!core::isZero(m_rows.FieldByName(kSK).AsFloat(), 4)) {
                m_rows.Edit();
                m_rows.FieldByName(kSK).SetAsFloat(0);
                m_rows.Post();
            }
        }
        locateHeaderMethod();
        m_rows.Edit();
        m_rows.FieldByName(kSK).SetAsFloat(PresetCash);
        m_rows.Post();
        m_recalcEnabled = keep;
        recalculate();
    }
    const double perYuan = core::Settings().PointsPerYuan;
    QString message;
    if (RemainingPoints > 0) {
        // btPointsClick divides by this rate, so the button is enabled only when the rate is above
        // 0.
        if (perYuan > 0 && m_due > 0) {
            btPoints->setEnabled(true);
            btPoints->setVisible(true);
        }
        message = QStringLiteral("剩余积分：") + shortest(RemainingPoints);
    } else if (!m_counter) {
        // Without points the slip has nothing to say here, so the line is hidden; the counter
        // keeps it for the voucher hint.
        Label_Msg->setVisible(false);
    }
    if (m_counter) {
        m_footer->setVisible(false);
        Panel_Big->setVisible(true);
        for (QPushButton *b : {btPoints, btYB, btZFB, btWX, btDJQ})
            b->setVisible(true);
        // The large panel shows the change in counter mode, so the per-row change and settled
        // columns make way.
        DBGridEh1->columnByField(QStringLiteral("ZL"))->setVisible(false);
        DBGridEh1->columnByField(QStringLiteral("JSJE"))->setVisible(false);
        if (m_vouchersOn) {
            // The offer is worked out from ZJE, not from the amount due. Its allowance later caps
            // typed voucher amounts and is handed to the payment steps.
            const VoucherOffer offer = WorkOutVoucherOffer(*m_settings, m_header.FieldByName(QStringLiteral("ZJE")).AsFloat(),
                                                           NonDiscountAmount, IsMember);
            m_voucherAllowance = offer.allowance;
            btDJQ->setEnabled(offer.buttonOn);
            message += offer.hint;
        }
        if (QGuiApplication::primaryScreen()) {
            const int width = QGuiApplication::primaryScreen()->geometry().width();
            // Both sides grow by the screen's width ratio, which keeps the proportions: at 1920 a
            // window of 622 × 250 becomes 1166 × 468. Multiplying before dividing keeps the
            // integer ratio from being cut to 1.
            if (width > 1024)
                resize(this->width() * width / 1024, height() * width / 1024);
        }
    }
    btReset->setVisible(true);
    Label_Msg->setText(message.isEmpty() ? QStringLiteral("无提示信息") : message);
    selectAmountColumn();
}

void TFormAssignJE2::showEvent(QShowEvent *event)
{
    // Runs before the base handler, so size and visible controls are settled when the window
    // appears.
    FormShow();
    QDialog::showEvent(event);
}

bool TFormAssignJE2::putPresetAmount()
{
    // Read at each opening and reset: an insurance payment in this dialog changed the record.
    m_insuranceAmount = m_insurance && m_insurance->Active() && !m_insurance->IsEmpty()
                            ? core::InsurancePart(core::Settings().YbInterfaceType, *m_insurance)
                            : 0;
    // m_insuranceAmount is already refreshed at this point, so a closed or empty record has reset
    // it to 0 even when no row is filled. False tells the caller that no row took an insurance
    // amount.
    if (core::isZero(m_insuranceAmount, 4) || !m_rows.Locate(QStringLiteral("LX"), {int(kInsuranceCard)}))
        return false;
    const bool keep = m_recalcEnabled;
    // With recalculation off the header does not follow this write; it catches up at the next
    // recalculate().
    m_recalcEnabled = false;
    m_rows.FieldByName(kSK).SetAsFloat(m_insuranceAmount);
    m_rows.Post();
    m_recalcEnabled = keep;
    return true;
}

// Two passes are needed, since the change depends on the total received. Due 100 with card 60 and
// cash 50: received 110, change 10, cash settled 40, card settled 60, so the settled total is 100
// and WJS 0.
void TFormAssignJE2::recalculate()
{
    const int keep = m_rows.RecNo();
    const bool editing = m_rows.State() != db::DatasetState::Browse;
    // A row still being edited is posted first, because the loops move the current record and its
    // new amount must count.
    if (editing)
        m_rows.Post();
    m_received = 0;
    for (int row = 1; row <= m_rows.RecordCount(); ++row) {
        m_rows.SetRecNo(row);
        m_received += m_rows.FieldByName(kSK).AsFloat();
    }
    m_received = core::RoundMoney(QString(), m_received);
    m_change = 0;
    m_settled = 0;
    m_nonCash = 0;
    double topCashChange = 0;
    bool cashSeen = false;
    // Last to first, so the cash row nearest the top decides the header's change.
    for (int row = m_rows.RecordCount(); row >= 1; --row) {
        m_rows.SetRecNo(row);
        const double received = m_rows.FieldByName(kSK).AsFloat();
        double settled = received;
        if (kindOf(m_rows) != kCash) {
            m_nonCash += received;
        } else {
            double change = 0;
            if (m_received > m_due)
                change = qMin(core::RoundMoney(QString(), m_received - m_due), received);
            setOrClear(m_rows.FieldByName(QStringLiteral("ZL")), change);
            settled = received - change;
            topCashChange = change;
            cashSeen = true;
        }
        setOrClear(m_rows.FieldByName(QStringLiteral("JSJE")), settled);
        if (m_rows.State() != db::DatasetState::Browse)
            m_rows.Post();
        m_settled += settled;
    }
    m_change = cashSeen ? topCashChange : 0;
    m_settled = core::RoundMoney(QString(), m_settled);
    // Puts the user back on the row being edited; the range test covers a dataset with no current
    // record.
    if (keep >= 1 && keep <= m_rows.RecordCount())
        m_rows.SetRecNo(keep);
    m_header.FieldByName(QStringLiteral("SK")).SetAsFloat(m_received);
    m_header.FieldByName(QStringLiteral("ZL")).SetAsFloat(m_change);
    m_header.FieldByName(QStringLiteral("XJS")).SetAsFloat(m_settled);
    m_header.FieldByName(QStringLiteral("EJS")).SetAsFloat(m_settled);
    m_header.FieldByName(QStringLiteral("WJS")).SetAsFloat(core::RoundMoney(QString(), m_due - m_settled));
    refreshFooters();
    // The display callback is optional, and calling an empty std::function throws.
    if (m_display)
        m_display(3, m_received);
}

// Reads the header rather than the member totals, so it also serves an audited document, where
// recalculate() has not run.
void TFormAssignJE2::refreshFooters()
{
    auto figure = [this](const char *column) {
        return m_header.FieldByName(QLatin1String(column)).AsFloat();
    };
    Label_SK->setText(core::FormatNumber(12, 2, false, figure("SK")));
    Label_ZL->setText(core::FormatNumber(12, 2, false, figure("ZL")));
    Label_XJS->setText(core::FormatNumber(12, 2, false, figure("XJS")));
    Label_WJS->setText(core::FormatNumber(12, 2, false, figure("WJS")));
    for (const char *column : {"YJS", "SK", "WJS", "ZL"}) {
        if (auto *label = Panel_Big->findChild<QLabel *>(QStringLiteral("Big_") + QLatin1String(column)))
            label->setText(QString::number(figure(column), 'f', 2));
    }
}

bool TFormAssignJE2::vouchersTypedByHand() const
{
    return !(m_counter && m_vouchersOn);
}

void TFormAssignJE2::warn(const QString &text)
{
    core::ShowMsgBox(this, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

// Each refusal returns before a field is written, so the row keeps its former amount. Cash may
// exceed the due because recalculate() turns the excess into change.
void TFormAssignJE2::setAmountText(db::Field &field, const QString &text)
{
    double value = 0;
    if (core::ParseDecimalText(field, text, QStringLiteral("收款"), value))
        return;
    const int kind = kindOf(m_rows);
    if (kind != kCash && value > m_due) {
        warn(QStringLiteral("当前结算方式的[收款]不能大于[应收金额]！"));
        return;
    }
    // Paper vouchers come through the voucher step, which reads their numbers; without numbers
    // the amount is typed, up to what vouchers may pay.
    if (kind == kVoucher && !vouchersTypedByHand()) {
        if (!m_ignoreVoucherNumbers) {
            warn(QStringLiteral("当前结算方式不能直接输入[收款]！"));
            return;
        }
        // The comparison at two decimals lets the full allowance be typed even when the stored
        // double lies a hair below it.
        if (value > m_voucherAllowance && !core::sameValue(value, m_voucherAllowance, 2)) {
            warn(QStringLiteral("当前结算方式的[收款]不能大于可抵扣代金券金额(") + shortest(m_voucherAllowance)
                 + QStringLiteral(")！"));
            return;
        }
    }
    // At the counter these amounts come from the F5 and F6 payment steps, not from the keyboard.
    if (m_counter && (kind == kAlipay || kind == kWeChatPay)) {
        warn(QStringLiteral("当前结算方式不能直接输入[收款]！"));
        return;
    }
    // The points count belonged to the old amount. Once it is empty, CheckSettlement derives it
    // again from the new one.
    m_rows.FieldByName(QStringLiteral("DXJF")).Clear();
    db::Field &settled = m_rows.FieldByName(QStringLiteral("JSJE"));
    if (text.trimmed().isEmpty()) {
        settled.Clear();
        field.Clear();
    } else {
        // Provisional for cash: recalculate() later takes the change off this figure.
        settled.SetAsFloat(value);
        field.SetAsFloat(value);
    }
}

void TFormAssignJE2::setBillText(db::Field &field, const QString &text)
{
    // The numbers must come from the voucher step when the counter uses vouchers and does not
    // ignore their numbers.
    if (kindOf(m_rows) == kVoucher && !vouchersTypedByHand() && !m_ignoreVoucherNumbers) {
        warn(QStringLiteral("不能在[票据号码]中直接填写代金券的号码！"));
        return;
    }
    field.SetAsString(text);
}

void TFormAssignJE2::btPointsClick()
{
    // F3 arrives here without going through the button, so its enabled state is tested again.
    if (m_audited || !btPoints->isEnabled())
        return;
    if (!m_rows.Locate(QStringLiteral("LX"), {int(kPointsToCash)})) {
        warn(QStringLiteral("没有找到与[积分兑现金]相对应的结算方式！"));
        return;
    }
    const double perYuan = core::Settings().PointsPerYuan;
    const double pointsValue = core::RoundValue(2, QString(), RemainingPoints / perYuan);
    double spent = 0;
    double amount = 0;
    // At 100 points per yuan, 5000 points are worth 50. A due of 80 takes all 5000 points and pays
    // 50; a due of 30 takes 3000 and pays 30. Other rows keep their amounts, so confirmAllowed may
    // still refuse the total.
    if (m_due > pointsValue) {
        spent = RemainingPoints;
        amount = pointsValue;
    } else {
        // The small addition keeps binary error from costing a point: 0.29 × 100 lies just below
        // 29 and would be cut to 28.
        spent = std::trunc(m_due * perYuan + 1e-9);
        amount = m_due;
    }
    m_rows.FieldByName(QStringLiteral("DXJF")).SetAsFloat(spent);
    m_rows.FieldByName(kSK).SetAsFloat(amount);
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    core::ShowMsgBox(this,
                     QStringLiteral("本次共消耗") + shortest(spent) + QStringLiteral("点积分，剩余")
                         + shortest(RemainingPoints - spent) + QStringLiteral("点积分。"),
                     kCaption, core::MB_OK | core::MB_ICONINFORMATION);
    DBGridEh1->setFocus();
}

void TFormAssignJE2::runPaymentStep(const QString &key, QPushButton *button)
{
    // The function keys bypass the button, so a hidden or disabled one has to be refused here too.
    if (m_audited || button->isHidden() || !button->isEnabled())
        return;
    const core::PaymentStep step = core::FindPaymentStep(key);
    if (!step) {
        core::ShowMsgBox(this, core::UnavailableFeatureText(button->text()), kCaption,
                         core::MB_OK | core::MB_ICONINFORMATION);
        return;
    }
    // Posts a pending edit so that the step finds complete rows when it works on the same dataset.
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    core::PaymentStepContext context{.window = this,
                                     .header = m_header,
                                     .lines = m_lines,
                                     .rows = m_rows,
                                     .insurance = m_insurance,
                                     .settings = m_settings,
                                     .member = IsMember,
                                     .voucherAllowance = m_voucherAllowance};
    step(context);
    // Read after the step has run, so a step can send the user straight to the confirm button.
    if (context.confirmNext)
        btOK->setFocus();
    else
        DBGridEh1->setFocus();
}

// The text is the lookup key of the payment step and matches the function key that keyPressEvent
// routes here.
void TFormAssignJE2::btYBClick() { runPaymentStep(QStringLiteral("F4"), btYB); }
void TFormAssignJE2::btWXClick() { runPaymentStep(QStringLiteral("F5"), btWX); }
void TFormAssignJE2::btZFBClick() { runPaymentStep(QStringLiteral("F6"), btZFB); }
void TFormAssignJE2::btDJQClick() { runPaymentStep(QStringLiteral("F7"), btDJQ); }

bool TFormAssignJE2::confirmAllowed()
{
    // m_nonCash stems from the last recalculate(). Rounding the difference lets a stray fraction
    // of a cent pass, and a due of 0 or below is not tested.
    if (m_due > 0 && core::RoundMoney(QString(), m_nonCash - m_due) > 0) {
        warn(QStringLiteral("所有非现金的[结算方式]，其[实收]合计不能大于[应收金额]！"));
        DBGridEh1->setFocus();
        return false;
    }
    return true;
}

// The counter's header method follows the rows that kept an amount.
void TFormAssignJE2::finishConfirm()
{
    // The slip keeps the method already in its header.
    if (!m_counter)
        return;
    QString code, name;
    // Two or more rows stand for the multi-account method, a single row for itself. The count is
    // meaningful only once rows without an amount are gone.
    if (m_rows.RecordCount() >= 2) {
        code = m_multiCode;
        name = m_multiName;
    } else if (m_rows.RecordCount() == 1) {
        m_rows.First();
        code = m_rows.FieldByName(QStringLiteral("BM")).AsString();
        name = m_rows.FieldByName(QStringLiteral("MC")).AsString();
    } else {
        // With no row left the default method is used, provided the method list knows it;
        // otherwise code and name are both written empty.
        const QString fallback = core::Settings().DefaultSettlement;
        const QVariant found = m_methods.Active() && !fallback.isEmpty()
                                   ? m_methods.Lookup(QStringLiteral("BM"), {fallback}, QStringLiteral("MC"))
                                   : QVariant();
        if (!found.isNull()) {
            code = fallback;
            name = db::convert::toText(found);
        }
    }
    m_header.FieldByName(QStringLiteral("JSFSBM")).SetAsString(code);
    m_header.FieldByName(QStringLiteral("JSFSMC")).SetAsString(name);
}

void TFormAssignJE2::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F3:
        btPointsClick();
        return;
    case Qt::Key_F4:
        btYBClick();
        return;
    case Qt::Key_F5:
        btWXClick();
        return;
    case Qt::Key_F6:
        btZFBClick();
        return;
    case Qt::Key_F7:
        btDJQClick();
        return;
    case Qt::Key_Asterisk:
        // Only the keypad's asterisk jumps to the amount column; the one on the main keyboard goes
        // on to the base dialog.
        if (event->modifiers() & Qt::KeypadModifier) {
            DBGridEh1->setFocus();
            selectAmountColumn();
            return;
        }
        break;
    default:
        break;
    }
    SettlementSplitDialog::keyPressEvent(event);
}

// The split is paid in full: Enter in the amount column goes on to "确定(F1或+)".
bool TFormAssignJE2::enterGoesToConfirm() const
{
    // Compares the settled total, not the received one, so cash of 110 for a due of 100 also
    // counts as paid in full.
    return core::isZero(m_settled - m_due, 2) && DBGridEh1->currentIndex().column() == 2;
}

} // namespace lumora::sales
