#pragma once

#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"

#include <functional>

class QCheckBox;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

// Its description: the sales' columns; the rows come from OpenRegistrationSales.
forms::ListWindowDef PrescriptionRegistrationWindow();

// "处方登记": the audited sales of a period with prescription drugs and no prescription, each
// sale's lines below, and a passed prescription registered for the current sale afterwards.
class TFormXS_CF_BDCF : public forms::ListWindow
{
    Q_OBJECT

public:
    // The prescription picker over the window with the sale's customer: the chosen number,
    // empty when cancelled.
    using Chooser = std::function<QString(QWidget *owner, const QString &customer)>;
    explicit TFormXS_CF_BDCF(QWidget *owner, Chooser choose);

    QCheckBox *CheckBox_WDJ = nullptr; // 仅显示未登记单据
    QPushButton *btnCmd = nullptr;     // 登记处方[&B] / 登记处方[D] / 重选处方[C]
    ui::DataGrid *DBGridEh_MX = nullptr;
    db::Dataset &Lines() { return m_lines; }

    // "汇总[&H]".
    void tbHZClick() override;
    // "登记处方" / "重选处方" on the current sale.
    void btnCmdClick();
    void DBGridEh1DblClick() override;

private:
    void saleChanged();

    Chooser m_choose;
    db::Dataset m_lines;
};

} // namespace lumora::retail
