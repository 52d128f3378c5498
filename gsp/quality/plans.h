#pragma once

#include "core/session/sql_condition.h"
#include "forms/documents/frame.h"
#include "gsp/frame/register.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

// The maintenance plan and the display-inspection plan: a department's stock batches to maintain
// or to inspect, generated from its stock by criteria or picked by hand, saved, audited and
// printed as documents of the document engine, listed by the register frame.
namespace lumora::gsp {

inline const QString kAuditedPlanRefusal = QStringLiteral("该记录已审核，不能删除！");
inline const QString kNotInStock = QStringLiteral("该药品在库存中不存在！");

// What differs between the two plans.
struct PlanKind
{
    QString kind;      // the engine's kind: its tables are kind + "_ZB" and kind + "_MX"
    QString numbering; // the document numbers' kind
    QString caption;
    QString listClass, formClass;
    QString printName, printTitle;
    QString generateCaption;
    QString editCaption;
    QString iniSection;
    bool origin = true;          // the lines keep CDMC
    bool keyOfDepartment = true; // key varieties of the plan's department, else of any department
    bool categoryCodes = true;   // the category combo shows code and name
};

const PlanKind &MaintenancePlan();
const PlanKind &InspectionPlan();
// Both plans' kinds with the document engine; later calls change nothing.
void RegisterPlanKinds();
const documents::DocumentKind &PlanDocumentKind(const PlanKind &plan);

// The generation panel's criteria, the day counts as typed.
struct PlanCriteria
{
    QString department;
    QString category; // its sub-categories too; empty or "%": every category
    bool keyVarieties = false;
    bool splitDrugs = false;
    bool expiring = false;
    QString expiringDays;
    bool longInStock = false;
    QString inStockDays;
};

// The department's stock rows with a positive quantity, in any warehouse, with their drugs (and
// the rows' supplier DWMC and quantity KCSL), in plan order; drugs hidden from restricted operators left out when `restricted`.
core::SqlCondition PlanStockStatement(const db::Dialect &dialect, const QString &department,
                                      const core::SqlCondition &extra, bool restricted);
// The conditions over Y (BM_YP) and K (KC_KCDTB) the ticked criteria give (empty: none ticked);
// none when a ticked criterion's day count is not an integer.
std::optional<core::SqlCondition> StockCriteria(const db::Dialect &dialect, bool keyOfDepartment,
                                                const PlanCriteria &criteria);
// The rows a generation plans; none when a ticked criterion's day count is not an integer.
std::optional<core::SqlCondition> PlanGenerationStatement(const db::Dialect &dialect, const PlanKind &plan,
                                                          const PlanCriteria &criteria);
// Copies the drug and batch fields of a row of PlanStockStatement onto the fields of the same
// meaning the line has (YPBM from BM, YPGG from GG ...); fields the row lacks are left alone.
void FillStockLine(db::Dataset &line, const db::Dataset &stock);
// Deletes a stored plan, its lines and then its header, in one transaction; an audited plan is
// kept and its refusal returned.
QString DeletePlan(db::Connection &connection, const PlanKind &plan, const QString &number);

RegisterDef PlanRegister(const PlanKind &plan);

// The plan's dialog: the department's header, the lines of stock batches, the audit and the
// generation panel of a new plan.
class PlanForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    PlanForm(const PlanKind &plan, QWidget *owner, db::Dataset *rows);
    ~PlanForm() override;

    const PlanKind &Plan() const { return m_plan; }

    QLineEdit *Edit_JHSM = nullptr;
    QPushButton *btUp = nullptr, *btDown = nullptr; // 上移(&U), 下移(&D)
    QPushButton *btFormat = nullptr;                   // 格式(&F)
    QPushButton *btRemind = nullptr;                   // 提醒设置(&R): the GSP reminder settings
    QWidget *Panel_Generate = nullptr;
    QComboBox *ComboBox_LB = nullptr;
    QCheckBox *CheckBox_ZDYH = nullptr, *CheckBox_CL = nullptr, *CheckBox_GQ = nullptr, *CheckBox_ZK = nullptr;
    QLineEdit *Edit_GQTS = nullptr, *Edit_ZKTS = nullptr;
    QPushButton *btGenerate = nullptr;

    // Shows the form modally until it closes.
    void ShowModal();
    // The generation button: the criteria's batches appended to the lines.
    void btGenerateClick();
    void btUpClick() { walk(-1); }
    void btDownClick() { walk(1); }
    void btFormatClick();
    PlanCriteria Criteria() const;

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void InstallHeaderFieldHandlers() override;
    void DocumentLoaded() override;
    // A saved plan is no longer new: its generation panel goes.
    void AfterSave(documents::SaveMode) override;
    void PrepareHeader(documents::SaveMode) override {}
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    bool LineEntryRefused() override { return departmentRefused(); }
    bool DrugPickerRefused() override { return departmentRefused(); }
    bool DrugRefused(const db::Dataset &drug) override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void WriteHeaderTotals(const documents::DocumentLineSums &) override {}
    double PrintAmount() const override { return 0; }
    QString PrintTitle() const override { return m_plan.printTitle; }
    QString ExtraCostColumns() const override { return {}; }
    void closeEvent(QCloseEvent *event) override;

private:
    bool departmentRefused();
    void fillLine(const db::Dataset &row);
    void departmentChosen();
    void walk(int step);
    void showPosition();

    const PlanKind &m_plan;
    db::Dataset *m_rows;
    db::Dataset m_stock, m_categories;
    bool m_restricted = false;
    QString m_department; // the header's department as last accepted
    bool m_revertingDepartment = false;
    QDialog *m_host = nullptr;
};

// "药品养护计划".
class TFormGSP_YHJH_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YHJH_List(QWidget *owner = nullptr) : RegisterWindow(owner, PlanRegister(MaintenancePlan())) {}
};

// "陈列药品检查计划".
class TFormGSP_JCJH_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JCJH_List(QWidget *owner = nullptr) : RegisterWindow(owner, PlanRegister(InspectionPlan())) {}
};

} // namespace lumora::gsp
