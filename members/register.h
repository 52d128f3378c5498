#pragma once

#include "core/session/sql_condition.h"
#include "forms/lists/module_registry.h"
#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The member register: the partners of kind 3 by category, department, filter, birthday and the
// condition dialog, paged; the card, recharge and redemption windows start from its row.
namespace lumora::members {

// What the register's 发卡, 充值, 兑分 and 清单 open. Each of those windows sets its link when it
// is registered; one not set says the feature is not available yet.
struct MemberRegisterLinks
{
    std::function<void(QWidget *owner, const QString &memberCode)> issueCard;
    std::function<void(QWidget *owner, const QString &memberCode)> recharge;
    std::function<void(QWidget *owner, const QString &memberCode)> redeem;
    std::function<void(QWidget *owner, const core::SqlCondition &condition)> cardList;
};
MemberRegisterLinks &RegisterLinks();

// The balance columns only the built-in administrator may type.
extern const QStringList kMemberFigureColumns;

// "VIP会员管理", MDI child of the back office (FZ_HY).
class TFormHY : public masterdata::MasterListForm
{
    Q_OBJECT

public:
    explicit TFormHY(QWidget *parent = nullptr);
    ~TFormHY() override;

    QComboBox *DepartmentFilter() const { return DBLookupComboboxEh_BM; }
    QCheckBox *BirthdayBox() const { return CheckBox1; }
    QLineEdit *BirthdayDays() const { return Edit_Birthdy_Alert_Dates; }
    QCheckBox *ShowSumBox() const { return CheckBox2; }
    const core::SqlCondition &Condition() const { return m_condition; }
    void SetCondition(const core::SqlCondition &condition) { m_condition = condition; }

    // "汇总[&H]" and the two check boxes: the current page again. False when refused.
    bool tbHZClick();
    // "条件[&T]": the condition dialog of "HYGL"; OK replaces the condition (no reload).
    void tbTJClick();
    bool tbExcelClick();
    void tbPrintHYClick();
    void tbCardSaleClick();
    void tbCZClick();
    void tbDFClick();
    void tbCardListClick();
    // A double click on the grid: the purchase history of the current member.
    void GridDblClick();

protected:
    TFormHY(bool pointOfSale, QWidget *parent);

    core::SqlCondition ListCondition() const override;
    void BuildTree() override;
    void ExpandNode(QObject *sender) override;
    void ImportRows() override;
    void ShowCategoryWindow() override;
    void FormClose() override;
    void AfterLoad() override;

private:
    void build();
    void defineColumns();
    void newRowDefaults(db::Dataset &ds);
    bool refuseDelete(db::Dataset &ds);
    void installFieldRules();
    void levelChanged(db::Field &level);
    // In the save's transaction: the deletes' checks again, and the administrator's balance
    // corrections only over the values they were made on.
    void checkInTransaction(db::Connection &conn);
    QString currentCode() const;
    void openLink(const std::function<void(QWidget *, const QString &)> &link, const QString &caption);

    bool m_pointOfSale = false;
    bool m_fieldRules = false;
    QComboBox *DBLookupComboboxEh_BM = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLineEdit *Edit_Birthdy_Alert_Dates = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    db::Dataset m_filterDepartments;
    db::Dataset m_departments;
    db::Dataset m_levels;
    core::SqlCondition m_condition;
    // Defaults of the next new member: the sex and level of the row last scrolled to.
    QString m_lastSex, m_lastLevel;
    QString m_defaultLevel;
    // The administrator's corrections: the figures of each listed member as loaded, by code.
    QHash<QString, QVariantList> m_loadedFigures;
    QString m_editingCode;
    // Members deleted since the last load or save, checked again when the save writes.
    QStringList m_deletedCodes;
};

// The point of sale's register (key 5, QT_HYGL): a window of its own, enabled categories only.
class TFormHY_POS : public TFormHY
{
    Q_OBJECT

public:
    explicit TFormHY_POS(QWidget *parent = nullptr);
};

void RegisterMemberRegister(forms::ModuleRegistry &modules);

} // namespace lumora::members
