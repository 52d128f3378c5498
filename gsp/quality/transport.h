#pragma once

#include "forms/documents/modal_header_form.h"
#include "gsp/frame/register.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;

namespace lumora::db {
class Connection;
}

// The transport records: carriers with their drivers and vehicles, and the numbered, audited
// transport slips naming who carried a shipment.
namespace lumora::gsp {

inline const QString kTransportKind = QStringLiteral("YPYSD");
inline const QString kCarrierKeptMessage = QStringLiteral("该承运单位还有司机或车辆信息，不能删除！");
inline const QString kAuditedSlipRefusal = QStringLiteral("该记录已审核，不能删除！");

RegisterDef CarrierRegister();
RegisterDef DriverRegister();
RegisterDef VehicleRegister();
RegisterDef TransportRegister();

// The slip's kind with the document engine and the opener; later calls change nothing.
void RegisterTransportKind();
const documents::DocumentKind &TransportDocumentKind();
// Deletes an unaudited slip with its GSP_YSZT rows in one transaction; otherwise its refusal.
QString DeleteTransportSlip(db::Connection &connection, const QString &number);

// A register of the transport books: the quick filter "过滤(F1)：" over its loaded rows and,
// given `carrierColumn`, the carrier combo "承运单位：" read at 汇总.
class TransportListWindow : public RegisterWindow
{
    Q_OBJECT

public:
    TransportListWindow(QWidget *owner, RegisterDef def, bool carrierFilter);

    QComboBox *CarrierBox() const { return m_carrier; }
    void tbHZClick() override;

private:
    QComboBox *m_carrier = nullptr;
    db::Dataset m_carriers;
};

// "承运单位管理".
class TFormGSP_CYDW_List : public TransportListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_CYDW_List(QWidget *owner = nullptr) : TransportListWindow(owner, CarrierRegister(), false) {}
};

// "司机信息管理".
class TFormGSP_SJXX_List : public TransportListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_SJXX_List(QWidget *owner = nullptr) : TransportListWindow(owner, DriverRegister(), true) {}
};

// "车辆信息管理".
class TFormGSP_CLXX_List : public TransportListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_CLXX_List(QWidget *owner = nullptr) : TransportListWindow(owner, VehicleRegister(), true) {}
};

// "药品运输记录".
class TFormGSP_YSD_List : public TransportListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YSD_List(QWidget *owner = nullptr) : TransportListWindow(owner, TransportRegister(), true) {}
};

// "药品运输单": the slip's header alone — shipping and receiving, the receiver (a department or an
// outside partner), the carrier with its driver and plate.
class TransportSlipForm : public documents::ModalHeaderForm
{
    Q_OBJECT

public:
    // On the stored (or new) `number`, else on the current row of the list's `rows`, else on a new
    // slip under a number drawn now. With the rows 上移/下移 walk them.
    explicit TransportSlipForm(QWidget *owner, db::Dataset *rows = nullptr, const QString &number = {});
    ~TransportSlipForm() override;

    QLineEdit *DBEdit_YSSX = nullptr, *DBEdit_YPJS = nullptr, *DBEdit_YSFS = nullptr, *DBEdit_FHDZ = nullptr,
              *DBEdit_SHDW = nullptr, *DBEdit_SHDZ = nullptr, *DBEdit_JBR = nullptr, *DBEdit_CZY = nullptr,
              *DBEdit_SHR = nullptr;
    QLineEdit *Edit_SHDWBM = nullptr; // the receiving partner's code, typed or picked
    QToolButton *btSHDW = nullptr;
    QDateEdit *DateTimePicker_FHRQ = nullptr, *DateTimePicker_SHRQ = nullptr;
    QTimeEdit *TimePicker_FHRQ = nullptr, *TimePicker_SHRQ = nullptr;
    QComboBox *DBLookupComboboxEh_CYDW = nullptr, *ComboBox_JSY = nullptr, *ComboBox_CPH = nullptr;
    QPushButton *btUp = nullptr, *btDown = nullptr, *btFormat = nullptr;

    // A code typed into the receiver's box: the partner it names (code, initials, telephone or
    // mobile); false when none was taken.
    bool PartnerTyped(const QString &text);
    void btSHDWClick();
    // The carrier chosen: its name, and its drivers and plates offered.
    void CarrierChanged();
    void btFormatClick();
    void btUpClick() { walk(-1); }
    void btDownClick() { walk(1); }

protected:
    void InstallHeaderFieldHandlers() override;
    void HeaderLoaded() override;
    void PrepareHeader(documents::SaveMode) override;
    void AfterAudit(documents::AuditDirection, bool) override { showState(); }
    double PrintAmount() const override { return 0; }
    QString PrintTitle() const override { return QStringLiteral("药品运输单"); }

private:
    void applyPartner(const db::Dataset &partner);
    void fillCarrierChoices();
    void storeTimes();
    void showTimes();
    void showState();
    void walk(int step);

    db::Dataset *m_rows;
    db::Dataset m_carriers;
    bool m_showing = false;
};

} // namespace lumora::gsp
