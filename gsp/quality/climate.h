#pragma once

#include "forms/lists/list_window.h"
#include "gsp/frame/register.h"

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

// The storage climate: single readings of a department's monitored areas, and the monthly log
// of a morning and an afternoon reading per day, edited in its grid like the paper form.
namespace lumora::gsp {

RegisterDef ClimateReadingRegister();

// "温湿度采集记录": one reading, its sampling date and time of day in two pickers.
class TFormGSP_WSDCJB_Add : public RegisterDialog
{
    Q_OBJECT

public:
    TFormGSP_WSDCJB_Add(QWidget *owner, db::Dataset *rows);

    QComboBox *DepartmentBox() const { return m_department; }
    QComboBox *AreaBox() const { return m_area; }
    QDateEdit *DatePicker() const { return m_date; }
    QTimeEdit *TimePicker() const { return m_time; }

    // The operator chose a department: its name, areas and storekeepers.
    void departmentChanged();

protected:
    bool checkRecord() override;

private:
    void loaded();
    void offerFor(const QString &department);

    db::Dataset m_departments, m_employees;
    QComboBox *m_department = nullptr, *m_area = nullptr;
    QLineEdit *m_departmentName = nullptr;
    QDateEdit *m_date = nullptr;
    QTimeEdit *m_time = nullptr;
};

// "温湿度采集表".
class TFormGSP_WSDCJB_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_WSDCJB_List(QWidget *owner = nullptr) : RegisterWindow(owner, ClimateReadingRegister()) {}

protected:
    void runEntry(db::Dataset *rows) override;
};

// "温湿度记录表": one month of one department, its days generated until the first save.
class TFormGSP_WSDJLB_List : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_WSDJLB_List(QWidget *owner = nullptr);

    QComboBox *DepartmentCombo() const { return m_department; }
    QComboBox *YearBox() const { return m_year; }
    QButtonGroup *MonthGroup() const { return m_months; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *DeleteButton() const { return m_delete; }
    // The month the grid shows (0 before the first 汇总).
    int ShownYear() const { return m_shownYear; }
    int ShownMonth() const { return m_shownMonth; }
    QString ShownDepartment() const { return m_shownDepartment; }

    void tbHZClick() override;
    void tbSaveClick();
    void tbDeleteClick();
    QString PrintHeader() const override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void watchRecorders();

    db::Dataset m_departmentList;
    QComboBox *m_department = nullptr, *m_year = nullptr;
    QButtonGroup *m_months = nullptr;
    QPushButton *m_save = nullptr, *m_delete = nullptr, *m_columns = nullptr;
    int m_shownYear = 0, m_shownMonth = 0;
    QString m_shownDepartment;
    bool m_generating = false;
};

} // namespace lumora::gsp
