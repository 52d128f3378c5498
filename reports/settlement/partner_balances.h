#pragma once

#include "forms/lists/list_window.h"

#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::db {
class Connection;
class Dialect;
}

// The partners' four balances as their records keep them (JS103, a paged list of BM_WLDW), and
// the audited open items behind one balance of one partner (JS301-JS304).
namespace lumora::reports {

// ---- the balance list ----------------------------------------------------------------------

// What the list is run for. kind: 0 every kind the operator may see, 1 supplier, 2 distributor,
// 3 member, 4 ordinary customer; debt: 0 all, 1 the company owes, 2 the partner owes, 3 neither.
struct PartnerBalanceChoice
{
    int kind = 0;
    int debt = 0;
    QString department = QStringLiteral("%"); // LLBM prefix, only for one kind
    QString filterColumn;                     // a caption of FillPartnerFilterColumns (kind 0)
    QString filterText;
    bool seeSuppliers = false;   // SEE_GHS
    bool seeMembers = false;     // HY_SEE: distributors and members
    bool membersRestricted = false;
};

// The condition over BM_WLDW, values bound. Kind 0 is the union of what each kind alone would
// show with every department; a kind the operator may not see lists nothing.
core::SqlCondition PartnerBalanceCondition(const db::Dialect &dialect, const PartnerBalanceChoice &choice);

// YUSYE, YUFYE, YINSYE, YINFYE and WLYE summed.
struct PartnerBalanceTotals
{
    double received = 0, paid = 0, receivable = 0, payable = 0, net = 0;
};
// One aggregate over every row of the condition.
PartnerBalanceTotals ReadPartnerBalanceTotals(db::Connection &connection, const core::SqlCondition &condition);

// HJYE of a row: the net balance as the debt kind shows it ("(150.00)" for a negative one under
// "全部", the amount owed under the two debt kinds, nothing under "互不欠款"); 0 shows empty.
QString PartnerNetText(int debt, double net);

forms::ListWindowDef PartnerBalancesDef();

// "应收应付账款明细表".
class TFormJS103 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormJS103(QWidget *owner = nullptr);
    ~TFormJS103() override;

    QGroupBox *GroupBox1 = nullptr; // 单位类型
    QRadioButton *RB10 = nullptr, *RB11 = nullptr, *RB12 = nullptr, *RB13 = nullptr, *RB14 = nullptr;
    QGroupBox *GroupBox2 = nullptr; // 欠款类型
    QRadioButton *RB20 = nullptr, *RB21 = nullptr, *RB22 = nullptr, *RB23 = nullptr;
    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr;

    PartnerBalanceChoice Choice() const;
    // The footer's figures as shown last: of the shown page, or of the whole list.
    const PartnerBalanceTotals &FooterTotals() const { return m_totals; }
    bool WholeTotals() const { return m_wholeTotals; }

    // Every radio button, the department, the filter text: page 1 with the page's totals.
    void RB10Click();
    void DBLookupComboboxEh_BMKeyValueChanged();
    // Empties the filter text, which runs the list when there was one.
    void ComboBox_FilterItemsChange();
    void Edit_FilterContentChange();
    // Paging and the page size: the whole list's totals.
    void Edit_PageSizeExit();
    void spFirstClick();
    void spPriorClick();
    void spNextClick();
    void spLastClick();
    // The analysis of one balance of the current partner, shown modally.
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();

private:
    void buildControls();
    void runFirstPage();
    void showTotals();
    void openAnalysis(int balance);

    QButtonGroup *m_kinds = nullptr;
    QButtonGroup *m_debts = nullptr;
    bool m_seeSuppliers = false;
    bool m_seeMembers = false;
    // The next reload shows the page's totals; every other reload the whole list's.
    bool m_pageTotalsNext = false;
    bool m_wholeTotals = false;
    PartnerBalanceTotals m_totals;
};

// ---- the open-item analyses ----------------------------------------------------------------

// 0 应收账款, 1 应付账款, 2 预收账款 (with the stored-value rows), 3 预付账款.
inline const QString kAnalysisBalanceArgument = QStringLiteral("balance");
inline const QString kAnalysisPartnerArgument = QStringLiteral("partner");

// The partner's audited open items of the balance dated from `from`, unsorted, without the total
// row: SORT, RQ, LX, ID, YJS, EJS, WJS, (CZE, XFE, JYE for 预收账款), JBRMC, BZ.
QList<QVariantMap> PartnerOpenItems(db::Connection &connection, int balance, const QString &partner,
                                    const QDate &from);
// The window of one balance: caption + "-" + the partner's name, total row last.
forms::ListWindowDef PartnerAnalysisDef(int balance, const QString &partnerName);

class PartnerAnalysisWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    PartnerAnalysisWindow(QWidget *owner, int balance, const QString &partner, const QString &partnerName);
    ~PartnerAnalysisWindow() override;
};

// "应收账款分析", "应付账款分析", "预收账款分析", "预付账款分析": built at once for the partner; the
// caller shows the window modally and frees it.
class TFormJS301 : public PartnerAnalysisWindow
{
    Q_OBJECT

public:
    TFormJS301(QWidget *owner, const QString &partner, const QString &partnerName);
    static std::unique_ptr<TFormJS301> CreateForPartner(QWidget *owner, const QString &partner,
                                                        const QString &partnerName);
};

class TFormJS302 : public PartnerAnalysisWindow
{
    Q_OBJECT

public:
    TFormJS302(QWidget *owner, const QString &partner, const QString &partnerName);
    static std::unique_ptr<TFormJS302> CreateForPartner(QWidget *owner, const QString &partner,
                                                        const QString &partnerName);
};

class TFormJS303 : public PartnerAnalysisWindow
{
    Q_OBJECT

public:
    TFormJS303(QWidget *owner, const QString &partner, const QString &partnerName);
    static std::unique_ptr<TFormJS303> CreateForPartner(QWidget *owner, const QString &partner,
                                                        const QString &partnerName);
};

class TFormJS304 : public PartnerAnalysisWindow
{
    Q_OBJECT

public:
    TFormJS304(QWidget *owner, const QString &partner, const QString &partnerName);
    static std::unique_ptr<TFormJS304> CreateForPartner(QWidget *owner, const QString &partner,
                                                        const QString &partnerName);
};

} // namespace lumora::reports
