#pragma once

#include "gsp/frame/record_pages.h"
#include "gsp/frame/register.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

// The equipment and measuring-instrument books: one row per device, its use, repair and
// calibration records kept by the device's key and listed beside it and over a period.
namespace lumora::gsp {

RegisterDef EquipmentRegister();
RegisterDef InstrumentRegister();
RegisterDef UseRecordRegister();
RegisterDef RepairRecordRegister();
RegisterDef CalibrationRegister();

// What a record dialog knows of its device book.
struct DeviceRecordDef
{
    QString deviceTable;  // GSP_SBXX
    QString keyColumn;    // the record's column holding the device's ID
    QString numberColumn; // the device's number, chosen within a department
    QString deviceLabel;  // "设备"
    QList<QPair<QString, QString>> shown; // device columns shown read-only, with their labels
    QStringList employeeFields;           // editable combos offered the department's employees
    bool useTimes = false;                // start and stop pickers stored as KSSJ, TZSJ texts
};

DeviceRecordDef UseRecordDevice();
DeviceRecordDef RepairRecordDevice();
DeviceRecordDef CalibrationDevice();

// A record of one device: its department and device chosen in combos (the department is not
// stored, the device's ID is), the rest as the register's fields.
class DeviceRecordDialog : public RegisterDialog
{
    Q_OBJECT

public:
    // `deviceKey`: the device of a new record (empty: none chosen yet); `rows`: the records walked.
    DeviceRecordDialog(QWidget *owner, const RegisterDef &def, DeviceRecordDef device, const QString &deviceKey,
                       db::Dataset *rows);

    QComboBox *DepartmentBox() const { return m_department; }
    QComboBox *DeviceBox() const { return m_device; }
    QLineEdit *Shown(int index) const { return m_shown.value(index); }
    QDateEdit *StartDate() const { return m_startDate; }
    QTimeEdit *StartTime() const { return m_startTime; }
    QDateEdit *StopDate() const { return m_stopDate; }
    QTimeEdit *StopTime() const { return m_stopTime; }

    // What choosing in the combos does.
    void departmentChanged();
    void deviceChanged();

protected:
    bool checkRecord() override;

private:
    void loaded();
    void chooseDepartment(const QString &code);
    void storeTimes();
    QString deviceId() const;

    const DeviceRecordDef m_deviceDef;
    const QString m_givenKey;
    db::Dataset m_departments, m_devices, m_employees;
    QComboBox *m_department = nullptr, *m_device = nullptr;
    QLineEdit *m_departmentName = nullptr;
    QList<QLineEdit *> m_shown;
    QDateEdit *m_startDate = nullptr, *m_stopDate = nullptr;
    QTimeEdit *m_startTime = nullptr, *m_stopTime = nullptr;
};

// A device book with its records' pages.
class LedgerWindow : public RegisterWindow
{
    Q_OBJECT

public:
    struct Page
    {
        RecordPage page;
        RegisterDef records;
        DeviceRecordDef device;
    };
    LedgerWindow(QWidget *owner, RegisterDef def, QList<Page> pages);

    RecordPages *Pages() const { return m_pages; }

private:
    RecordPages *m_pages = nullptr;
};

// The records of a period over every device, opened in their device dialog.
class DeviceRecordWindow : public RegisterWindow
{
    Q_OBJECT

public:
    DeviceRecordWindow(QWidget *owner, RegisterDef def, DeviceRecordDef device)
        : RegisterWindow(owner, std::move(def)), m_device(std::move(device))
    {
    }

protected:
    void runEntry(db::Dataset *rows) override;

private:
    DeviceRecordDef m_device;
};

// "设备台账".
class TFormGSP_SBXX_List : public LedgerWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_SBXX_List(QWidget *owner = nullptr);
};

// "计量器具台账".
class TFormGSP_JLQJ_List : public LedgerWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JLQJ_List(QWidget *owner = nullptr);
};

// "设备使用记录".
class TFormGSP_SBSYJL_List : public DeviceRecordWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_SBSYJL_List(QWidget *owner = nullptr)
        : DeviceRecordWindow(owner, UseRecordRegister(), UseRecordDevice())
    {
    }
};

// "设备检修维护记录".
class TFormGSP_SBJXWHJL_List : public DeviceRecordWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_SBJXWHJL_List(QWidget *owner = nullptr)
        : DeviceRecordWindow(owner, RepairRecordRegister(), RepairRecordDevice())
    {
    }
};

// "计量器具检定记录".
class TFormGSP_JLQJJDJL_List : public DeviceRecordWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JLQJJDJL_List(QWidget *owner = nullptr)
        : DeviceRecordWindow(owner, CalibrationRegister(), CalibrationDevice())
    {
    }
};

} // namespace lumora::gsp
