#pragma once

#include "forms/lists/list_window.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::shell {

// Its description: GG_LOG's rows of the period (SJ), in ID order.
forms::ListWindowDef SystemLogWindow();

// "系统日志": the operation log for a period on the list-window frame, filtered on the rows
// loaded, emptied by the administrator alone.
class TFormSystemLog : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormSystemLog(QWidget *owner = nullptr);

    // The filter field list and its text: the filter applies on every change of the text; a new
    // field empties the text.
    QComboBox *ComboBox_Field = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    QPushButton *btnClear = nullptr; // "清空[&C]", only for "admin"

    void ComboBox_FieldChange();
    void Edit_FilterChange();
    // "清空[&C]": after the question every row goes, one line saying how many stays.
    void btnClearClick();
    void tbHZClick() override;

private:
    void applyFilter();
};

} // namespace lumora::shell
