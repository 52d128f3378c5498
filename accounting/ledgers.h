#pragma once

#include "accounting/account_figures.h"
#include "forms/lists/list_window.h"
#include "forms/lists/module_registry.h"

class QLabel;
class QPushButton;

// The account reports: the general and detail ledgers of one account (and item), the account
// balance table and the trial balance, over the account figures.
namespace lumora::accounting {

forms::ListWindowDef GeneralLedgerDef();
forms::ListWindowDef DetailLedgerDef();
forms::ListWindowDef BalanceTableDef();
forms::ListWindowDef TrialBalanceDef();

// The two ledgers' one design: the account tree, an item of the chosen account, the opening row,
// the running balance and the two total rows.
class LedgerWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    LedgerWindow(QWidget *owner, forms::ListWindowDef def, const QString &titleSuffix);
    ~LedgerWindow() override;

    QLabel *Label_KM = nullptr;        // 会计科目：
    QPushButton *tbFzhs = nullptr;     // 辅助核算[&F]

    // "汇总[&H]": nothing without an account, "请选择科目！" for a class, then the report.
    void tbHZClick() override;
    // "辅助核算[&F]" and a double click on the tree: an item of the chosen account.
    void tbFzhsClick();
    QString AccountText() const { return m_accountText; }

private:
    QString m_titleSuffix;
    QString m_accountText;
};

// "总账": one row per voucher date.
class TFormZW_ZZ : public LedgerWindow
{
    Q_OBJECT

public:
    explicit TFormZW_ZZ(QWidget *owner = nullptr);
    ~TFormZW_ZZ() override;
};

// "明细账": one row per voucher line; the source document and the voucher open from it.
class TFormZW_MXZ : public LedgerWindow
{
    Q_OBJECT

public:
    explicit TFormZW_MXZ(QWidget *owner = nullptr);
    ~TFormZW_MXZ() override;

    // The voucher number's ellipsis: the voucher in the entry form.
    void OpenVoucher();
};

// "科目余额表": every enabled account, filtered by level and by the tree's class or account.
class TFormZW_KMYEB : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormZW_KMYEB(QWidget *owner = nullptr);
    ~TFormZW_KMYEB() override;

    QComboBox *ComboBox1 = nullptr; // 科目级别：
    void ComboBox1Change();
    // The shown rows by the level and the tree's choice.
    void ApplyFilter();
};

// "科目试算平衡表": the level-1 accounts with opening, movements and closing, and a total row.
class TFormZW_KMSSPHB : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormZW_KMSSPHB(QWidget *owner = nullptr);
    ~TFormZW_KMSSPHB() override;
};

void RegisterLedgers(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
