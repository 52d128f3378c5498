#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::core {

// "密码签字": an employee of a department and post picks his name and types his own password
// to confirm an action. Listed are the enabled employees whose department code begins with the
// prefix (empty: every department) and whose posts name the post, by code; a name two employees
// share is shown with the code, so each signs as himself. The operator's own name is preselected,
// else the only one listed.
class TFormSign : public QDialog
{
    Q_OBJECT

public:
    TFormSign(QWidget *owner, const QString &deptPrefix, const QString &post);

    // "确定(&O)" and "取消(&C)".
    void BitBtn1Click();
    void BitBtn2Click();

    // Who signed, once accepted.
    QString EmployeeCode;
    QString EmployeeName;

    QComboBox *ComboBox_Name = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill(const QString &deptPrefix, const QString &post);
};

// The sign-off dialog, modal: false when an employee signed (his code and name are set), true
// when it was cancelled (both left as they were). Database errors are thrown (DbError).
bool SignWithPassword(QString &employeeCode, QString &employeeName, const QString &deptPrefix, const QString &post,
                      QWidget *owner = nullptr);

} // namespace lumora::core
