#pragma once

#include "forms/documents/frame.h"
#include "settlement/open_items.h"

class QCheckBox;
class QLineEdit;
class QToolButton;

// The receipt (收款单, SKD) and the payment (付款单, FKD): one window on the document frame that
// lists a partner's open items, allocates what is received or paid over them and posts the
// settlement, or records an advance. The two differ only in the side of the partner's account.
namespace lumora::settlement {

// Registers SKD and FKD with the document engine, with their windows for the opener; later calls
// change nothing.
void RegisterReceiptKinds();

class TSettlingMoneyForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    TSettlingMoneyForm(SettlingKind kind, QWidget *parent);
    ~TSettlingMoneyForm() override;

    SettlingKind Settling() const { return m_settling; }

    // The partner's balances: 预收余额, 预付余额, 应收余额, 应付余额.
    QLineEdit *Edit_YUSYE = nullptr, *Edit_YUFYE = nullptr, *Edit_YINSYE = nullptr, *Edit_YINFYE = nullptr;
    QLabel *Label_Total = nullptr; // 收款合计 (付款合计)
    QLineEdit *DBEdit_TJE = nullptr; // 调减
    QLineEdit *DBEdit_ZJE = nullptr; // 实收金额 (实付金额)
    QCheckBox *CheckBox1 = nullptr;  // 本款是预收款 (预付款)
    QCheckBox *CheckBox2 = nullptr;  // 本款是代收款 (代付款)
    QToolButton *tbAuto = nullptr;    // 自动分配[&K]
    QToolButton *tbRefresh = nullptr; // 刷新[&R]

    void tbAutoClick();
    void tbRefreshClick();
    // "本款是预收款" clicked by the operator; "本款是代收款" clicked.
    void CheckBox1Click();
    void CheckBox2Click();
    // Only an advance has a settlement history.
    void btJSLCClick();
    // The partner's open items listed again (the typed amounts are dropped).
    void BuildOpenItems();

    // The unrounded group totals and the document total of the lines as last recalculated.
    const GroupTotals &Totals() const { return m_totals; }
    bool Advance() const;
    // The operator holds "JETJ": the reduction may be typed and ZJE stay below the total.
    bool MayReduce() const { return m_mayReduce; }

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    QString SettlementMethodSql() const override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void PartnerApplied() override;
    void PartnerCleared() override;
    void EnterDefaultPartner() override {}
    void ShowPartnerBalances() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    void SettlementMethodChanged() override;
    void LineDeleting() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    documents::Outcome SaveDocument(documents::SaveMode mode) override;
    void FillPostingInput(documents::PostingInput &input, documents::AuditDirection direction) override;
    documents::Outcome PostDocument(documents::AuditDirection direction, const documents::PostingInput &input) override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    bool HandleHotKey(int command) override;
    double PrintAmount() const override;
    QString PrintTitle() const override;

private:
    void amountChanged();
    void reductionChanged();
    void fillSettlementRow();
    void showTotals();
    void refreshStates();

    SettlingKind m_settling;
    GroupTotals m_totals;
    bool m_mayReduce = false;
    // Holds the amount handlers off while the form writes the amounts itself.
    bool m_suspended = false;
    // An XJS was typed or a line deleted: the next totals make ZJE the allocated total.
    bool m_allocationEdited = false;
};

// "收款单": MDI child, one instance.
class TFormJS_SKD : public TSettlingMoneyForm
{
    Q_OBJECT

public:
    explicit TFormJS_SKD(QWidget *parent = nullptr);
};

// "付款单": the receipt's window on the paying side.
class TFormJS_FKD : public TSettlingMoneyForm
{
    Q_OBJECT

public:
    explicit TFormJS_FKD(QWidget *parent = nullptr);
};

} // namespace lumora::settlement
