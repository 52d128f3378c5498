#pragma once

#include "forms/lists/module_registry.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace lumora::core {
class FieldBinder;
class PeriodPanel;
}
namespace lumora::ui {
class DataGrid;
}

// The cash-voucher windows: the batch list with each batch's vouchers, the batch dialog and the
// shop's voucher rules. What they write goes through members/vouchers/vouchers.h.
namespace lumora::members {

// "代金券管理", MDI child with one instance (FZ_DJQ).
class TFormDJQ_Main : public QWidget
{
    Q_OBJECT

public:
    explicit TFormDJQ_Main(QWidget *owner = nullptr);
    ~TFormDJQ_Main() override;

    db::Dataset SQL_ZB; // the batches of the period
    db::Dataset SQL_MX; // the current batch's vouchers of the display type

    core::PeriodPanel *Panel_Period = nullptr;
    QRadioButton *RadioButton_All = nullptr, *RadioButton_Free = nullptr, *RadioButton_Used = nullptr;
    QLabel *Label_Total = nullptr;
    QToolButton *tbHZ = nullptr, *tbAdd = nullptr, *tbEdit = nullptr, *tbDelete = nullptr, *tbOption = nullptr,
                *tbDC = nullptr, *tbPrint = nullptr, *tbExit = nullptr;
    ui::DataGrid *DBGrid_ZB = nullptr, *DBGrid_MX = nullptr;

    // "汇总[&H]": the batches issued in the period, by batch number.
    void tbHZClick();
    void tbAddClick();
    void tbEditClick();
    // True when the batch was deleted.
    bool tbDeleteClick();
    void tbOptionClick();
    void tbDCClick();
    void tbPrintClick();
    // The current batch's vouchers of the chosen type, and the total label.
    void ShowVouchers();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString currentBatch() const;
};

// "代金券信息": a new batch (no list), or the list's current batch, which 上移/下移 move through.
class TFormDJQ_Add : public QDialog
{
    Q_OBJECT

public:
    TFormDJQ_Add(QWidget *owner, db::Dataset *batches);
    ~TFormDJQ_Add() override;

    db::Dataset SQL_ZB; // the batch being entered or edited, never written back itself

    QLineEdit *DBEdit_MC = nullptr, *DBEdit_SL = nullptr, *DBEdit_QH = nullptr, *DBEdit_ZH = nullptr,
              *DBEdit_BZ = nullptr, *DBEdit_CZY = nullptr, *DBEdit_PH = nullptr;
    QComboBox *DBComboBox_MZ = nullptr;
    QDateEdit *DateTimePicker_QQ = nullptr, *DateTimePicker_ZQ = nullptr, *DateTimePicker_RQ = nullptr;
    QLabel *Label_Hint = nullptr;
    QPushButton *btPrior = nullptr, *btNext = nullptr, *btSave = nullptr, *btExit = nullptr;

    bool IsNewBatch() const { return m_new; }
    // Shows the batch (a new one for an empty or unknown number); what was not saved is dropped.
    void LoadBatch(const QString &number);
    // "保存(&S)": true when the batch was written (the dialog then closes).
    bool btSaveClick();
    void btPriorClick();
    void btNextClick();
    bool HasUnsavedChanges() const;

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void installFieldRules();
    void setNumbersEditable(bool editable);

    db::Dataset *m_batches = nullptr;
    std::unique_ptr<core::FieldBinder> m_binder;
    bool m_new = true;
    bool m_saved = false;
};

// "代金券选项": the voucher columns of the settings row, saved in one transaction.
class TFormDJQ_Option : public QDialog
{
    Q_OBJECT

public:
    explicit TFormDJQ_Option(QWidget *owner = nullptr);
    ~TFormDJQ_Option() override;

    db::Dataset SQL_XTBL;
    QCheckBox *DBCheckBox_QY = nullptr, *DBCheckBox_DZ = nullptr, *DBCheckBox_HY = nullptr, *DBCheckBox_JF = nullptr,
              *DBCheckBox_BH = nullptr;
    QLineEdit *DBEdit_MZJE[5] = {}, *DBEdit_DKJE[5] = {};
    QPushButton *btSave = nullptr, *btExit = nullptr;

    // "保存": true when the row was written.
    bool btSaveClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<core::FieldBinder> m_binder;
};

void RegisterVoucherWindows(forms::ModuleRegistry &modules);

} // namespace lumora::members
