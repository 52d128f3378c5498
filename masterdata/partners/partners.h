#pragma once

#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTabWidget;

// Business partners (BM_WLDW) of the four kinds and their categories (BM_DWLB).
namespace lumora::masterdata {

// Partner kinds (DWLX) 1 to 4: "供货商", "经销商", "VIP会员", "普通客户".
QString PartnerKindName(int kind);

// "往来单位", MDI child: the partners of one kind under its category tree, paged.
class TFormZL_WLDW : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_WLDW(QWidget *parent = nullptr);
    ~TFormZL_WLDW() override;

    int Kind() const { return m_kind; }
    QRadioButton *KindButton(int kind) const;
    QComboBox *DepartmentFilter() const { return DBLookupComboboxEh_BM; }
    QCheckBox *ShowSumBox() const { return m_showSum; }
    QCheckBox *MorePropertyBox() const { return m_moreProperty; }
    QTabWidget *DetailPages() const { return m_pages; }
    QComboBox *ContactCombo() const { return m_contact; }
    QPushButton *SupervisionCodeButton() const { return m_dwbhButton; }
    QPushButton *ScopeButton() const { return m_scopeButton; }

    // Checking a kind button: the kind's pages and tree, page 1. False when pending changes
    // could not be saved (the kind stays).
    bool RBClick(int kind);
    // The department filter took another entry: page 1.
    void DepartmentFilterChange();
    // "从中国药品电子监管网中提取单位编号".
    void btDWBHClick();
    // The business-scope button beside JYFW.
    void btJYFWClick();
    void cbShowSumClick();
    void cbMorePropertyClick();

protected:
    core::SqlCondition ListCondition() const override;
    void BuildTree() override;
    void ExpandNode(QObject *sender) override;
    QString ExportTitle() const override;
    void ImportRows() override;
    void ShowCategoryWindow() override;
    void FormClose() override;
    void AfterLoad() override;

private:
    void buildKindButtons();
    void buildDetailPages();
    void defineColumns();
    void newRowDefaults(db::Dataset &ds);
    bool refuseDelete(db::Dataset &ds);
    // Distributors and members are kept under HY_BJ.
    bool membersKind() const { return m_kind == 2 || m_kind == 3; }
    void showKindPages();
    void reopenContacts();

    int m_kind = 0;
    QRadioButton *m_kinds[4] = {};
    QComboBox *DBLookupComboboxEh_BM = nullptr;
    db::Dataset m_filterDepartments;
    db::Dataset m_departments;
    db::Dataset m_employees;
    QString m_contactDepartment;
    bool m_contactsOpen = false;
    QCheckBox *m_showSum = nullptr;
    QCheckBox *m_moreProperty = nullptr;
    QTabWidget *m_pages = nullptr;
    int m_companyPage = -1, m_memberPage = -1;
    QComboBox *m_contact = nullptr;
    QList<QComboBox *> m_departmentCombos;
    QCheckBox *m_autoUpgrade = nullptr;
    QCheckBox *m_doublePoints = nullptr;
    QPushButton *m_dwbhButton = nullptr;
    QPushButton *m_scopeButton = nullptr;
    bool m_bcdAttached = false;

    // The preset member level, read once.
    QString m_levelCode, m_levelPrice, m_levelDouble, m_levelUpgrade;
    double m_levelDiscount = 100;
};

// "往来单位类别", MDI child: the category trees of the four kinds, one tab each.
class TFormZL_DWLB : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_DWLB(QWidget *parent = nullptr);

    int Kind() const { return m_kind; }
    QTabBar *KindTabs() const { return m_tabs; }
    // A tab was chosen: its position + 1 is the kind. False when pending changes stopped it.
    bool TabChange(int index);

protected:
    core::SqlCondition ListCondition() const override;
    void BuildTree() override;
    void ExpandNode(QObject *sender) override;
    QString ExportTitle() const override;

private:
    int m_kind = 1;
    QTabBar *m_tabs = nullptr;
};

} // namespace lumora::masterdata
