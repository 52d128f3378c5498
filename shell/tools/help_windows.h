#pragma once

#include "core/forms/field_binder.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::shell {

// "公告信息": the notice text the counter's windows show, saved in one transaction.
class TFormMsg : public QDialog
{
    Q_OBJECT

public:
    explicit TFormMsg(QWidget *owner = nullptr);

    // "保存[&S]": true when written.
    bool btnSaveClick();
    // "清空[&C]": the text only; nothing is written until saved.
    void btnClearClick();

    QPlainTextEdit *Memo_MSG = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnClear = nullptr;
    QToolButton *btnExit = nullptr;
};

// "关于本软件"
class TFormAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TFormAbout(QWidget *owner = nullptr);

    QLabel *Label_Title = nullptr;
    QLabel *Label_Version = nullptr;
    QPushButton *btnOK = nullptr;
};

// "日积月累": the common questions and their answers, each row written as it is posted.
class TFormRjyl : public QWidget
{
    Q_OBJECT

public:
    explicit TFormRjyl(QWidget *owner = nullptr);
    ~TFormRjyl() override;

    db::Dataset SQL_RJYL;
    ui::DataGrid *DBGridEh1 = nullptr;
    QPlainTextEdit *Memo_Answer = nullptr;
    // First, prior, next, last, insert, delete, edit, post, cancel, refresh.
    QList<QToolButton *> Navigator;
    QToolButton *btnExit = nullptr;

    enum NavigatorButton { NavFirst, NavPrior, NavNext, NavLast, NavInsert, NavDelete, NavEdit, NavPost, NavCancel, NavRefresh };
    void NavigatorClick(NavigatorButton button);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<core::FieldBinder> m_binder;
};

// Default.ini [Public] ShowOperationGuide: true once the guide's box "下次进入软件时不再显示
// <<操作向导>>窗口" was ticked. Until then the guide opens at every start, the first one included.
bool OperationGuideSwitchedOff();

// "操作向导(操作流程)": ten steps, each with a page of instructions; the box keeps
// ShowOperationGuide.
class TFormOperationGuide : public QDialog
{
    Q_OBJECT

public:
    explicit TFormOperationGuide(QWidget *owner = nullptr);

    // A step button (0 to 9): its page alone, titled after it.
    void StepClick(int step);

    QList<QPushButton *> Steps;
    QTabWidget *PageControl1 = nullptr;
    QCheckBox *CheckBox_NoShow = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void done(int result) override;
};

// The caption of step `step` (0 to 9) and its instruction text.
QString OperationGuideStepCaption(int step);
QString OperationGuideStepText(int step);

} // namespace lumora::shell
