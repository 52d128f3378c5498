#pragma once

#include "accounting/period.h"
#include "forms/lists/module_registry.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora::accounting {

// "月末结转损益": closes the current period's profit and loss into 本年利润 and takes the last
// closing back. Modal; the menu's ZW_JZ makes it.
class TFormZW_JZ : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZW_JZ(QWidget *owner = nullptr);

    void BitBtn1Click(); // 开始结转本期损益
    void BitBtn2Click(); // 取消上期损益结转

    QPlainTextEdit *Memo1 = nullptr;     // 操作说明
    QComboBox *ComboBox1 = nullptr;      // 凭证字
    QLineEdit *Edit1 = nullptr;          // 摘要
    QLineEdit *Edit2 = nullptr;          // 会计年度
    QLineEdit *Edit3 = nullptr;          // 会计期间
    QDateEdit *DateTimePicker1 = nullptr; // 结转日期
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void ShowMsg();
    void GetRQ(int flag);

    // The period row as read when the window opened or after its last action: the closing and
    // the cancel move exactly this row.
    PeriodRow m_period;
};

QDialog *MakeClosingDialog(QWidget *owner);
void RegisterClosing(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
