#pragma once

#include "reports/report_frame.h"

class QComboBox;

// What audited slips tied to a prescription record sold, per drug, filtered by the people and
// kinds the prescription records. Returns are not counted.
namespace lumora::reports {

// Argument names of the five prescription boxes (a value is matched exactly).
inline const QString kPrescriberArgument = QStringLiteral("prescriber");
inline const QString kReviewerArgument = QStringLiteral("reviewer");
inline const QString kDispenserArgument = QStringLiteral("dispenser");
inline const QString kPrescriptionKindArgument = QStringLiteral("prescriptionKind");
inline const QString kPrescriptionSourceArgument = QStringLiteral("prescriptionSource");

ReportDef PrescriptionSalesDef();

// The names of the employees holding the post ("处方开据岗"), of exactly that department unless
// it is "%" or empty, by department and code.
QStringList PrescriptionStaff(const QString &post, const QString &department);

// "处方销售明细表".
class TFormXS103 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS103(QWidget *owner = nullptr);
    ~TFormXS103() override;

    QComboBox *ComboBox_CFYS = nullptr; // 处方医师：
    QComboBox *ComboBox_SFYS = nullptr; // 审方药师：
    QComboBox *ComboBox_TPRY = nullptr; // 调配人员：
    QComboBox *ComboBox_CFLY = nullptr; // 处方来源：
    QComboBox *ComboBox_CFLX = nullptr; // 处方类型：

    // The prescriber and dispenser lists of the department now chosen.
    void DBLookupComboboxEh_BMKeyValueChanged();

protected:
    void collectArguments() override;
};

} // namespace lumora::reports
