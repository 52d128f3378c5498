#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/list_window.h"
#include "inventory/transfer/transfer_hooks.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::ui {
class DataGrid;
}

// The receiving side's windows of an audited transfer, on the list-window frame: the receipt
// "调入收货" records the arrival (and where the goods go), the acceptance "调入验收" checks them and
// puts them into the receiving stock. Both list the transfers to the operator's departments of
// the period, pending or done, with the lines of the current one; the actions run through
// inventory/transfer/transfer_hooks.h.
namespace lumora::inventory {

// What the two windows share: the view switch, the lines of the current transfer and the command.
class TransferSideWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ~TransferSideWindow() override;

    QRadioButton *rb1 = nullptr; // pending
    QRadioButton *rb2 = nullptr; // done
    QPushButton *tbGetHWBH = nullptr;
    QPushButton *sbCmd = nullptr;
    ui::DataGrid *DBGridEh2 = nullptr;
    QLabel *Label_ZT = nullptr; // 在途数量 of the transfers listed

    db::Dataset &Lines() { return m_lines; }
    bool PendingView() const;

    void rb1Click();
    void rb2Click();
    // The current transfer's lines, opened again: unconfirmed entries are gone.
    void SQL_ZBAfterScroll();
    void tbGetHWBHClick();
    void sbCmdClick();
    void DBGridEh1DblClick() override;

protected:
    TransferSideWindow(QWidget *owner, forms::ListWindowDef def, bool acceptance);
    // Builds the view switch, the lines and the command, then lists.
    void finishSetup();
    void tbHZClick() override;
    // The current transfer's state flag of this window ("QR" or "YS") is "T".
    bool CurrentDone() const;
    virtual void LinesOpened() {}
    virtual void ViewChanged() {}
    // The shelf-location mode of GetGoodsLocation for the lines.
    virtual void AddLineColumns() = 0;
    virtual documents::Outcome Confirm(db::Dataset &header) = 0;
    virtual documents::Outcome Cancel(db::Dataset &header) = 0;
    virtual QString DoneRefusal() const { return {}; }

private:
    void switchView(bool pending);
    void showInTransit();

    bool m_acceptance;
    db::Dataset m_lines;
};

// "收货确认": the transport of a receipt.
class TFormKC_DRSH_QR : public QDialog
{
    Q_OBJECT

public:
    explicit TFormKC_DRSH_QR(QWidget *owner);

    QComboBox *ComboBox_YSGJ = nullptr;
    QLineEdit *Edit_QYSJ = nullptr;
    QLineEdit *Edit_DHSJ = nullptr;
    QPushButton *btSave = nullptr;
    QPushButton *btCancel = nullptr;

    TransportEntry Entry() const;
    // "确定(&O)": the two times must be dates, when given.
    void btSaveClick();
};

class TFormKC_DRSH : public TransferSideWindow
{
    Q_OBJECT

public:
    explicit TFormKC_DRSH(QWidget *owner = nullptr);

    QLineEdit *Edit_WD1 = nullptr; // 起运温度
    QLineEdit *Edit_WD2 = nullptr; // 到货温度

    void Edit_WD1Exit();
    void Edit_WD2Exit();

protected:
    void ViewChanged() override;
    void AddLineColumns() override;
    documents::Outcome Confirm(db::Dataset &header) override;
    documents::Outcome Cancel(db::Dataset &header) override;
    QString DoneRefusal() const override;

private:
    void temperatureEntered(QLineEdit *box, const char *column, const QString &caption);
};

class TFormKC_DRYS : public TransferSideWindow
{
    Q_OBJECT

public:
    explicit TFormKC_DRYS(QWidget *owner = nullptr);

    QGroupBox *Panel_YS = nullptr;
    QPushButton *btSign = nullptr;
    QPushButton *btPicture = nullptr;
    // The acceptance columns of the current line, by column.
    QWidget *Editor(const QString &column) const;

    void btSignClick();
    void btPictureClick();

protected:
    void LinesOpened() override;
    void AddLineColumns() override;
    documents::Outcome Confirm(db::Dataset &header) override;
    documents::Outcome Cancel(db::Dataset &header) override;

private:
    void showLine();
    void editorChanged(const QString &column, const QString &text);

    QList<QPair<QString, QWidget *>> m_editors;
    bool m_loading = false;
};

// The menu's factories of the two windows.
core::FormCommands TransferSideCommands();
// Their descriptions: the receipt's (false) or the acceptance's (true) transfers, by the
// arguments "department" and "view" ("F" pending, "T" done).
forms::ListWindowDef TransferSideDef(bool acceptance);

} // namespace lumora::inventory
