#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::core {
class PeriodPanel;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

// "提单": the held slips of a period from which the counter picks the one to take back. Shown
// modally; accepted with ChosenNumber() the slip to load, which is empty when nothing was chosen.
class TFormXS_TD : public QDialog
{
    Q_OBJECT

public:
    explicit TFormXS_TD(QWidget *owner = nullptr);
    ~TFormXS_TD() override;

    QString ChosenNumber() const { return m_chosen; }

    db::Dataset SQL_List;
    core::PeriodPanel *Period = nullptr;
    QCheckBox *CheckBox_CZY = nullptr; // 仅提取当前操作员的挂单
    QCheckBox *CheckBox_BM = nullptr;  // 仅提取当前操作员所在部门的挂单
    QComboBox *ComboBox_Field = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *tbHZ = nullptr;     // 汇总[&H]
    QPushButton *tbChoice = nullptr; // 选中[&O]
    QPushButton *tbSZBL = nullptr;   // 表栏[&B]
    QPushButton *tbExit = nullptr;   // 退出[&E]

    void tbHZClick();
    void tbChoiceClick();
    void Edit_FilterContentChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    QString m_chosen;
};

} // namespace lumora::retail
