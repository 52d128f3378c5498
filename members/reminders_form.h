#pragma once

#include "platform/db/dataset.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace lumora::forms {
class ModuleRegistry;
} // namespace lumora::forms

namespace lumora::members {

// "提醒事项": five counts at a glance (expiring stock, partner and department certificates,
// birthdays, unpaid sales), each with a 查看详情 button that closes the window and runs the list's
// menu item. It reads only.
class TFormRemind : public QDialog
{
    Q_OBJECT

public:
    enum Line { Drugs, Partners, Departments, Birthdays, Unpaid, LineCount };

    explicit TFormRemind(QWidget *owner);
    ~TFormRemind() override;

    QComboBox *cbDepartment = nullptr;          // 部门：, "%" 全部 first
    QLineEdit *DayBoxes[LineCount] = {};        // 未来：/过去： n 天
    QLineEdit *CountBoxes[LineCount] = {};      // ... 有：n 个
    QLineEdit *edAmount = nullptr;              // 欠款合计：
    QCheckBox *cbNoRemind = nullptr;            // 下次进入软件时不再提醒
    QPushButton *DetailButtons[LineCount] = {}; // btXQ, btQY, btBM, btSR, btQZ
    QPushButton *btRefresh = nullptr;
    QPushButton *btExit = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    void btRefreshClick();
    // 查看详情 of a line: closes the window and runs its menu item, or tells that the list is not
    // there yet and stays open.
    void btDetailClick(Line line);
    void btExitClick();
    void FormClose();

protected:
    void done(int r) override;

private:
    int days(Line line) const;
    void status(const QString &text);

    db::Dataset m_departments;
    bool m_closed = false;
};

// FZ_Remind.
void RegisterReminders(forms::ModuleRegistry &modules);

} // namespace lumora::members
