#pragma once

#include "core/pickers/picker.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The read-only pickers of employees, departments, warehouses and the distributor's drug table,
// and the auxiliary-accounting dialog.
namespace lumora::core {

// "<<" + caption word + ">>选择": enabled employees, filtered anywhere in code, name or login.
class TFormChoiceYG : public PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceYG(QWidget *owner, const QString &captionWord, const QString &departmentPrefix,
                  const QString &filter);
};

// "<<部门>>选择窗口": departments within the operator's data scope, names indented by level;
// the result name is the plain name.
class TFormChoiceBM : public PickerDialog
{
    Q_OBJECT

public:
    explicit TFormChoiceBM(QWidget *owner);
};

// "<<仓库>>选择窗口": the department's warehouses (its default warehouse when it has none).
class TFormChoiceCK : public PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceCK(QWidget *owner, const QString &department);
};

// "<<时空软件药品信息>>选择窗口": the distributor's drug table; the result code is spid. Edits in
// its grid are never written.
class TFormChoiceSkCode : public PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceSkCode(QWidget *owner, const QString &filter);
    QString spid() const { return ResultCode(); }
};

// "辅助核算": a department, employee or partner by code, typed or picked.
class TFormChoiceFzhs : public QDialog
{
    Q_OBJECT

public:
    // kind "BM", "YG" or "DW"; any other kind leaves item, table and label empty.
    TFormChoiceFzhs(QWidget *owner, const QString &kind, const QString &initialCode);

    QString Item() const { return m_item; }
    QString Table() const { return m_table; }
    QLabel *ItemLabel() const { return m_label; }
    QLineEdit *CodeEdit() const { return m_code; }
    QLineEdit *NameEdit() const { return m_name; }
    QString ResultCode() const;
    QString ResultName() const;

    // Leaving the code field: looks the typed code up; an unknown code is reported and cleared.
    void Edit_BMExit();
    // The button beside the code: the picker of the kind.
    void btChooseClick();
    // "确定(&O)": closes with OK when a code is shown.
    void btOKClick();
    void btExitClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void lookUp(bool silent);

    QString m_kind, m_item, m_table;
    QLabel *m_label = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_exit = nullptr;
};

} // namespace lumora::core
