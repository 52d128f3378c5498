#pragma once

#include "core/session/sql_condition.h"
#include "gsp/frame/register.h"
#include "gsp/quality/plans.h"
#include "platform/db/dataset.h"

#include <QDateTime>
#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

// The maintenance record and the display-inspection record: one row per stock batch examined,
// many rows entered at once — generated from the department's stock by criteria, taken from an
// audited plan, or picked — and listed by the register frame. Saving a maintenance record stamps
// the batches' last maintenance date (KC_KCDTB.YHRQ).
namespace lumora::gsp {

struct RecordExamination
{
    QString field;
    QString title;
    QStringList choices;
    QString defaultValue;
};

// What differs between the two records.
struct RecordKind
{
    QString table;
    QString caption;
    QString listClass, formClass;
    QString printName;
    QString dateLabel;  // "养护日期："
    QString dateTitle;  // of the grid
    QString signer;     // YHR, JCR
    QString iniSection;
    QString editCaption;
    QString generateCaption, planCaption;
    QString planSuffix; // the plan picker's caption
    const PlanKind *plan = nullptr;
    bool maintenance = true; // stamps YHRQ, has the last-maintenance criteria and 养护类型
    QList<RecordExamination> examination;
};

const RecordKind &MaintenanceRecord();
const RecordKind &InspectionRecord();

struct RecordCriteria
{
    PlanCriteria stock;
    // Maintenance record only; batches never maintained meet neither.
    bool dueOrdinary = false; // last maintained 30 days ago or more, not a key variety
    bool dueKey = false;      // 15 days ago or more, a key variety of the department
};

// The stock rows a generation by criteria takes; none when a ticked day count is not an integer.
// Hidden drugs are left out for a `restricted` operator only.
std::optional<core::SqlCondition> RecordGenerationStatement(const db::Dialect &dialect, const RecordKind &kind,
                                                            const RecordCriteria &criteria, bool restricted);
// The lines of the plan joined with the department's stock rows of the same drug and batch, in
// any warehouse and whatever their quantity, with the field names of PlanStockStatement.
core::SqlCondition RecordPlanStatement(const RecordKind &kind, const QString &number, const QString &department);
// The record's current row (in an edit state) from a stock or plan row: drug, batch, supplier,
// quantity and the examination defaults — except 环境卫生 of an inspection taken from a plan.
void FillRecordRow(db::Dataset &record, const RecordKind &kind, const db::Dataset &source, bool fromPlan);

struct RecordSigning
{
    QDateTime date;
    QString department, departmentName;
    QString signer;
};

// Writes the record's rows (cached updates) with the date, department and signer, rows without
// a drug dropped, and for a maintenance record stamps each batch's stock rows of the department
// (any warehouse) whose YHRQ is empty or earlier — all in one transaction. A failure rolls
// everything back, leaves the rows pending and throws.
void SaveRecordRows(db::Connection &connection, const RecordKind &kind, db::Dataset &rows,
                    const RecordSigning &signing);
RegisterDef RecordRegister(const RecordKind &kind);

// The entry dialog: the department, the date, the rows; for a new record the generation panel.
class RecordForm : public QDialog
{
    Q_OBJECT

public:
    RecordForm(const RecordKind &kind, QWidget *owner, db::Dataset *list);
    ~RecordForm() override;

    const RecordKind &Kind() const { return m_kind; }
    db::Dataset &Rows() { return m_rows; }
    QString Department() const;

    QComboBox *ComboBox_BM = nullptr;
    QDateEdit *DateEdit_RQ = nullptr;
    ui::DataGrid *DBGrid1 = nullptr;
    QPushButton *btInsert = nullptr, *btDelete = nullptr; // the navigator's
    QPushButton *btUp = nullptr, *btDown = nullptr, *btSave = nullptr, *btExit = nullptr;
    QWidget *Panel_Generate = nullptr;
    QComboBox *ComboBox_LB = nullptr;
    QCheckBox *CheckBox_ZDYH = nullptr, *CheckBox_CL = nullptr, *CheckBox_GQ = nullptr, *CheckBox_ZK = nullptr;
    QCheckBox *CheckBox_YH30 = nullptr, *CheckBox_YH15 = nullptr;
    QLineEdit *Edit_GQTS = nullptr, *Edit_ZKTS = nullptr;
    QPushButton *btGenerate = nullptr, *btFromPlan = nullptr;
    QPushButton *btRemind = nullptr; // 提醒设置(&R): the GSP reminder settings

    RecordCriteria Criteria() const;
    void btGenerateClick();
    // The plan chosen from the audited plans of the department; `number` given: that plan.
    void btFromPlanClick();
    void TakePlan(const QString &number);
    // The ellipsis of 药品编码: the department's stock drugs, each with its batches.
    void PickDrugs();
    void AddDrug(const QString &code);
    bool btSaveClick();
    void btUpClick() { walk(-1); }
    void btDownClick() { walk(1); }
    void reject() override;

private:
    bool departmentRefused();
    // Changes not saved yet; the untouched empty row of a new record is none.
    bool pending();
    void load(qint64 id);
    void walk(int step);
    void addRows(db::Dataset &source, bool fromPlan);
    void writeSettings();

    const RecordKind &m_kind;
    db::Dataset *m_list;
    db::Dataset m_rows, m_departments, m_categories;
    bool m_restricted = false;
    bool m_filling = false; // rows filled from stock: no look-up of the codes written
};

// "药品养护记录" with its 养护类型 filter.
class TFormGSP_YHJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YHJL_List(QWidget *owner = nullptr);

    QComboBox *ComboBox_YHLX = nullptr;
    void tbHZClick() override;
};

// "陈列药品检查记录".
class TFormGSP_JCJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JCJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, RecordRegister(InspectionRecord())) {}
};

} // namespace lumora::gsp
