#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace lumora::members {

// "全场打折方案", modal: the whole-store discount of the settings row, its departments among those
// the operator may see, its weekdays and days of the month.
class TFormZpcx_All : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZpcx_All(QWidget *parent = nullptr);

    QCheckBox *Enabled() const { return DBCheckBox_QY; }
    QLineEdit *Rate() const { return DBEdit_BL; }
    QCheckBox *MembersOnly() const { return DBCheckBox_VIP; }
    QLineEdit *PointsPercent() const { return DBEdit_JFBS; }
    QLineEdit *MonthDays() const { return DBEdit_SYRQ2; }
    // Monday (0) … Sunday (6).
    QCheckBox *Weekday(int mondayToSunday) const { return m_weekdays.at(mondayToSunday); }
    QListWidget *Departments() const { return CheckListBox1; }
    // The departments listed, in their order.
    const QStringList &DepartmentCodes() const { return m_codes; }
    void TickDepartment(const QString &code, bool ticked);

    void btAllClick();
    void btNoneClick();
    // "保存": false when a figure is refused or the save failed.
    bool btSaveClick();

private:
    bool figure(QLineEdit *edit, const QString &label, double &value);

    QCheckBox *DBCheckBox_QY = nullptr;
    QLineEdit *DBEdit_BL = nullptr;
    QCheckBox *DBCheckBox_VIP = nullptr;
    QLineEdit *DBEdit_JFBS = nullptr;
    QLineEdit *DBEdit_SYRQ2 = nullptr;
    QList<QCheckBox *> m_weekdays;
    QListWidget *CheckListBox1 = nullptr;
    QStringList m_codes;
};

} // namespace lumora::members
