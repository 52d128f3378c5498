#pragma once

#include "gsp/frame/register.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

// The key maintenance varieties of each department and the GSP reminder settings.
namespace lumora::gsp {

RegisterDef KeyVarietyRegister();

// The drugs whose maintenance type is "重点养护" that no department under `department` declares
// yet, declared for it now in one transaction; the number of rows written.
int GenerateKeyVarieties(const QString &department, const QString &departmentName);

// "重点养护品种".
class TFormGSP_ZDYHPZ_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZDYHPZ_List(QWidget *owner = nullptr);

    QPushButton *GenerateButton() const { return m_generate; }
    // "自动生成重点养护品种": for the chosen department, asked first, then the list again.
    void btGenerateClick();

private:
    QPushButton *m_generate = nullptr;
};

// "GSP提醒设置": the monthly reminders and the daily maintenance checks of Default.ini [GSP].
class TFormGSP_Conifg : public QDialog
{
    Q_OBJECT

public:
    explicit TFormGSP_Conifg(QWidget *owner = nullptr);

    QCheckBox *Flag(const QString &key) const;
    QLineEdit *Day(const QString &key) const;

    // 确定: every day field an integer, else its message and nothing written.
    bool btOKClick();

private:
    QHash<QString, QCheckBox *> m_flags;
    QHash<QString, QLineEdit *> m_days;
    QStringList m_dayOrder;
    QHash<QString, QString> m_dayNames;
};

} // namespace lumora::gsp
