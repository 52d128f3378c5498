#pragma once

#include "accounting/attendance.h"
#include "accounting/wage_windows.h"
#include "forms/lists/list_window.h"
#include "forms/lists/module_registry.h"

#include <QDialog>
#include <QTimer>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The attendance windows: the sign-in, the shift table, the record list and the summary. The
// judgement and the record are accounting/attendance.h.
namespace lumora::accounting {

// "基础资料－考勤班次".
class TFormKQ_BC : public TableDialog
{
    Q_OBJECT

public:
    explicit TFormKQ_BC(QWidget *owner = nullptr);
};

// "考勤管理", modal.
class TFormKQ_Main : public QDialog
{
    Q_OBJECT

public:
    explicit TFormKQ_Main(QWidget *owner = nullptr);
    ~TFormKQ_Main() override;

    QLineEdit *Edit_Time = nullptr;
    QRadioButton *RB_SB = nullptr, *RB_XB = nullptr;
    QComboBox *DBLookupComboboxEh_BC = nullptr; // the shift's code as item data
    QLineEdit *Edit_BM = nullptr, *Edit_MC = nullptr;
    QCheckBox *CB_KG = nullptr, *CB_QJ = nullptr;
    QComboBox *ComboBox_SY = nullptr;
    QLineEdit *Edit_BZ = nullptr;
    QPushButton *btSignIn = nullptr, *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr;
    QTimer Timer1;

    // The record date the window keeps (taken when it opens and when the kind changes).
    QDate RecordDate() const { return m_date; }
    const QList<Shift> &Shifts() const { return m_shifts; }

    void Timer1Timer();
    void RB_SBClick();
    // False when the typed employee is refused (unknown or disabled).
    bool Edit_BMExit();
    bool btSignInClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void CB_QJClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void readShifts();
    void clearEmployee();
    SignKind kind() const;

    QList<Shift> m_shifts;
    QDate m_date;
    std::optional<AttendanceEmployee> m_employee;
    QString m_loadedFor;
    bool m_ticking = false;
};

// "考勤记录".
class TFormKQ_MXB : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormKQ_MXB(QWidget *owner = nullptr);

    QComboBox *ComboBox_YG = nullptr; // 员工, "%" for 全部
    QButtonGroup *RG_ZT = nullptr;    // 签到状态: 0 全部, then the six statuses

    void ComboBox_BMClick();
    void tbHZClick() override;
};

// "考勤汇总表".
class TFormKQ_HZB : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormKQ_HZB(QWidget *owner = nullptr);
    void tbHZClick() override;
};

forms::ListWindowDef AttendanceRecordsDef();
forms::ListWindowDef AttendanceSummaryDef();

void RegisterAttendanceWindows(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
