#pragma once

#include "platform/db/dataset.h"

#include <QDialog>

class QToolBar;
class QToolButton;
class QCloseEvent;

namespace lumora::ui {
class DataGrid;
}

// "记账凭证模板管理": the voucher templates (BM_PZMB) and their lines (JZPZ_MB), which the entry
// form's template tree offers.
namespace lumora::accounting {

class TFormZW_JzpzMB : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZW_JzpzMB(QWidget *owner = nullptr);
    ~TFormZW_JzpzMB() override;

    QToolButton *tbSave = nullptr;   // 保存[&S]
    QToolButton *tbADD = nullptr;    // 增加[&A]
    QToolButton *tbDelete = nullptr; // 删除[&D]
    QToolButton *tbExit = nullptr;   // 退出[&E]
    ui::DataGrid *DBGridEh1 = nullptr; // the templates
    ui::DataGrid *DBGridEh2 = nullptr; // the current template's lines

    db::Dataset SQL_PZMB, SQL_MB, SQL_KM;

    // True when stored; refusals and failures have been shown.
    bool tbSaveClick();
    void tbADDClick();
    void tbDeleteClick();
    void tbExitClick();
    // The current template changed: its stored lines (unsaved line changes are dropped).
    void DBEdit_BMChange();
    // A double click on the lines: the account picker into the current line.
    bool ShowKM();
    // The close question; false keeps the dialog open.
    bool FormCloseQuery();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void installHandlers();
    void accountChosen();
    QString m_shownCode;
    bool m_closing = false;
};

} // namespace lumora::accounting
