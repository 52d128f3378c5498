#pragma once

#include "reports/report_frame.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The audited transfers out of and into departments, per drug (summary) and per line (detail).
// The two directions read the same documents; they differ only in the side the operator's
// department scope and its department list restrict.
namespace lumora::stockreports {

enum class TransferSide { Out, In };

// Arguments of a transfer run ("%" for all): each side's department (with its sections) and
// warehouse; the detail's document number, drug code and manufacturer name.
inline const QString kSendingDepartment = QStringLiteral("sendingDepartment");
inline const QString kSendingWarehouse = QStringLiteral("sendingWarehouse");
inline const QString kReceivingDepartment = QStringLiteral("receivingDepartment");
inline const QString kReceivingWarehouse = QStringLiteral("receivingWarehouse");
inline const QString kTransferDocument = QStringLiteral("document");
inline const QString kTransferDrug = QStringLiteral("drug");

// "调出药品汇总表" / "调入药品汇总表"; DBCE is captioned only with "SEE_CE".
reports::ReportDef TransferSummaryDef(TransferSide side);
// "调出药品明细表" / "调入药品明细表": the lines in document and line order, counted and summed
// in the footer.
forms::ListWindowDef TransferDetailDef(TransferSide side);

// The four department and warehouse boxes; the scoped side's department box is the frame's own.
struct TransferBoxes
{
    QComboBox *DBLookupComboboxEh_DCBM = nullptr;
    QComboBox *DBLookupComboboxEh_DCCK = nullptr;
    QComboBox *DBLookupComboboxEh_DRBM = nullptr;
    QComboBox *DBLookupComboboxEh_DRCK = nullptr;
};

class TransferSummaryWindow : public reports::ReportWindow
{
    Q_OBJECT

public:
    ~TransferSummaryWindow() override;

    TransferBoxes Boxes;
    // Each side's warehouse box follows its department: its warehouses and "全部", disabled under
    // the department "全部".
    void DBLookupComboboxEh_DCBMKeyValueChanged();
    void DBLookupComboboxEh_DRBMKeyValueChanged();

protected:
    TransferSummaryWindow(QWidget *owner, TransferSide side);
    void collectArguments() override;

private:
    db::Dataset m_others, m_sendingWarehouses, m_receivingWarehouses;
};

class TransferDetailWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ~TransferDetailWindow() override;

    TransferBoxes Boxes;
    QComboBox *DBLookupComboboxEh_LB = nullptr;
    QLineEdit *Edit_YPBM = nullptr;
    QPushButton *btYPBM = nullptr;
    QLabel *stYPMC = nullptr;
    QLineEdit *Edit_SCCJ = nullptr;
    QPushButton *btChoiceSCCJ = nullptr;
    QLabel *stSCCJ = nullptr;
    QLineEdit *Edit_ID = nullptr;
    QPushButton *tbBL = nullptr;

    void tbHZClick() override;
    void tbBLClick();
    void DBLookupComboboxEh_DCBMKeyValueChanged();
    void DBLookupComboboxEh_DRBMKeyValueChanged();
    // Typing clears the drug's name; leaving the box looks the text up (typed by the operator
    // also as barcode, pinyin initials or name), offering the rows when several match.
    void Edit_YPBMChange();
    void Edit_YPBMExit(bool fromUser = true);
    void btYPBMClick();
    void Edit_SCCJChange();
    void Edit_SCCJExit(bool fromUser = true);
    void btChoiceSCCJClick();

protected:
    TransferDetailWindow(QWidget *owner, TransferSide side);

private:
    void collectArguments();

    db::Dataset m_others, m_sendingWarehouses, m_receivingWarehouses, m_categories;
};

// "调出药品汇总表".
class TFormKc106 : public TransferSummaryWindow
{
    Q_OBJECT

public:
    explicit TFormKc106(QWidget *owner = nullptr) : TransferSummaryWindow(owner, TransferSide::Out) {}
};

// "调出药品明细表".
class TFormKc107 : public TransferDetailWindow
{
    Q_OBJECT

public:
    explicit TFormKc107(QWidget *owner = nullptr) : TransferDetailWindow(owner, TransferSide::Out) {}
};

// "调入药品汇总表".
class TFormKc108 : public TransferSummaryWindow
{
    Q_OBJECT

public:
    explicit TFormKc108(QWidget *owner = nullptr) : TransferSummaryWindow(owner, TransferSide::In) {}
};

// "调入药品明细表".
class TFormKc109 : public TransferDetailWindow
{
    Q_OBJECT

public:
    explicit TFormKc109(QWidget *owner = nullptr) : TransferDetailWindow(owner, TransferSide::In) {}
};

} // namespace lumora::stockreports
