#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::core {
class PeriodPanel;
} // namespace lumora::core

namespace lumora::sales {

// "根据库存设置生成补货单(在销售日期范围内必须有销售记录)": the replenishment slip's proposals for a
// department from its stock limits and a period's sales (ProposeReplenishment), listed on 生成;
// the caller reads ClientDataSet1 after 确定. Nothing is written.
class TFormXS_BHDGenerate : public QDialog
{
    Q_OBJECT

public:
    // The period from the first of the business month to the business date, the department
    // `department` (or "%"), every category.
    static std::unique_ptr<TFormXS_BHDGenerate> CreateForDepartment(QWidget *owner, const QString &department);
    ~TFormXS_BHDGenerate() override;

    QComboBox *DBLookupComboboxEh_BM = nullptr; // 部门, with "全部"
    QComboBox *DBLookupComboboxEh_LB = nullptr; // 类别, with "全部"
    core::PeriodPanel *Period = nullptr;         // the two dates and ComboBox_sd
    ui::DataGrid *DBGridEh1 = nullptr;
    // The proposals: one row per drug, by category and code.
    db::Dataset ClientDataSet1;

    // 生成[&G]
    void tbGenerateClick();
    // 确定[&O] and 退出[&E]
    void tbOKClick();
    void tbExitClick();
    void ComboBox_sdChange();
    void FormClose();

protected:
    void done(int r) override;

private:
    TFormXS_BHDGenerate(QWidget *owner, const QString &department);

    db::Dataset m_departments, m_categories;
    bool m_closed = false;
};

} // namespace lumora::sales
