#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::forms {
class ModuleRegistry;
}

namespace lumora::opening {

// "帐套年终结转": back up, carry the year into next year's opening documents, clear the year,
// leave. Modal; the menu's XT_JZ makes it.
class TFormZT_JZ : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_JZ(QWidget *owner = nullptr);

    void btnBackupClick();
    void btnCarryClick();
    void btnClearClick();
    void rbALLClick();
    void rbSectionClick();
    // 库存结存, 科目余额结转, 应收应付结转, 往来余额结转, 重置会计期间: one step, then the carry.
    void btnSectionClick(int section);

    // "all" or the step the last section button chose.
    QString mode() const { return m_mode; }

    QLineEdit *edYear = nullptr; // 结转数据所属年度
    QRadioButton *rbALL = nullptr;
    QRadioButton *rbSection = nullptr;
    QPushButton *btnSection[5] = {};
    QPushButton *btnBackup = nullptr;
    QPushButton *btnCarry = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnExit = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The typed year, or 0 after telling the operator it is missing.
    int typedYear();

    QString m_mode;
};

// XT_JZ.
void RegisterYearEnd(forms::ModuleRegistry &modules);

} // namespace lumora::opening
