/*
 * Describes the device and instrument books and their record lists as RegisterDef values, and runs
 * the dialog that ties a record to one device. A definition says which table, query, columns and
 * entry fields a window uses; a DeviceRecordDef says how the dialog finds the device. The windows
 * at the end pair the two, so the column names in both must agree. In the dialog, choosing a
 * department loads its devices, choosing a device fills the read-only boxes and puts the device's
 * ID in the record, and the check before saving writes key and times once more.
 */
#include "gsp/quality/equipment.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/session/data_module.h"
#include "core/session/date_format.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kDay = QStringLiteral("YYYY/MM/DD");
constexpr auto kDate = db::FieldType::DateTime;

// The books have no period and print only the department.
RegisterDef ledger()
{
    RegisterDef r;
    // The bare ID is enough here because the books set no joined select; the record lists must
    // qualify it, since both of their tables have an ID.
    r.sort = QStringLiteral("order by ID");
    return r;
}

// A record list over a period, joined with its device's current values.
RegisterDef recordList(const char *select, const char *joins, const char *departmentColumn)
{
    RegisterDef r;
    r.period = forms::ListPeriod::MonthStart;
    r.printPeriod = false;
    // These pieces are read as Latin-1, so the SQL passed in must stay plain ASCII. Chinese text
    // in it would be garbled; captions and labels go through QStringLiteral or text() instead.
    r.select = QLatin1String(select);
    r.joins = QLatin1String(joins);
    r.departmentColumn = QLatin1String(departmentColumn);
    return r;
}

// Decodes UTF-8 literals for the labels of DeviceRecordDef::shown.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// The device book. Its table is the one UseRecordDevice() and RepairRecordDevice() look devices up
// in, and its ID is what their records hold as SBID.
RegisterDef EquipmentRegister()
{
    RegisterDef r = ledger();
    r.formName = QStringLiteral("TFormGSP_SBXX_List");
    r.caption = QStringLiteral("设备台账");
    r.table = QStringLiteral("GSP_SBXX");
    r.printName = QStringLiteral("SBTZ");
    r.textFilters = {FilterBox("设备编号：", "SBBH"), FilterBox("设备名称：", "SBMC"),
                     {QStringLiteral("使用状态："), QStringLiteral("SYZT"),
                      {QStringLiteral("全部"), QStringLiteral("使用中"), QStringLiteral("未使用"), QStringLiteral("不需用")}}};
    r.columns = {Column("BMMC", "部门"),     Column("SBBH", "设备编号"), Column("SBMC", "设备名称"),
                 Column("XHGG", "型号规格"), Column("SCCJ", "生产厂家"), Column("GZJG", "购置价格"),
                 Column("GZRQ", "购置日期"), Column("QYRQ", "启用日期"), Column("PZDD", "配置地点"),
                 Column("SBYT", "设备用途"), Column("SYZT", "使用状态"), Column("FZR", "负责人"),
                 Column("CZY", "操作员"),    Column("BZ", "备注")};
    // Its records are evidence: a device that has any stays.
    r.keptBy = {QStringLiteral("select count(*) from GSP_SBSYJL where SBID=?"),
                QStringLiteral("select count(*) from GSP_SBJXWHJL where SBID=?")};
    // One message serves both counts above, so it names use and repair records together. A further
    // record table keyed by SBID would need its own count in keptBy and a mention here.
    r.keptMessage = QStringLiteral("该设备还有使用或检修维护记录，不能删除！");
    EntryField state = Field("SYZT", "使用状态：", EntryControl::Combo);
    // The same texts as in the 使用状态 filter above, less its leading 全部. A state added only here
    // could be stored but not picked in the filter.
    state.items = {QStringLiteral("使用中"), QStringLiteral("未使用"), QStringLiteral("不需用")};
    state.defaultValue = QStringLiteral("使用中");
    r.entry = {.className = QStringLiteral("TFormGSP_SBXX_Add"),
               .caption = QStringLiteral("设备信息"),
               .fields = {DepartmentField(), Field("SBBH", "设备编号："),
                          Field("SBMC", "设备名称："), Field("XHGG", "型号规格："), Field("SCCJ", "生产厂家："),
                          Field("GZJG", "购置价格："), Field("GZRQ", "购置日期："), Field("QYRQ", "启用日期："),
                          Field("PZDD", "配置地点："), Field("SBYT", "设备用途："), Field("FZR", "负 责 人："), state,
                          Field("BZ", "备    注：")},
               .required = {QStringLiteral("BMBM"), QStringLiteral("SBBH"), QStringLiteral("SBMC")}};
    return r;
}

// The instrument book, built like the device book but with a single kind of record, the
// calibrations that hold its ID as QJID.
RegisterDef InstrumentRegister()
{
    RegisterDef r = ledger();
    r.formName = QStringLiteral("TFormGSP_JLQJ_List");
    r.caption = QStringLiteral("计量器具台账");
    r.table = QStringLiteral("GSP_JLQJ");
    r.printName = QStringLiteral("JLQJTZ");
    r.textFilters = {FilterBox("器具编号：", "QJBH"), FilterBox("器具名称：", "QJMC")};
    r.columns = {Column("BMMC", "部门"),     Column("QJBH", "器具编号"),   Column("QJMC", "器具名称"),
                 Column("XHGG", "型号规格"), Column("SCCJ", "生产厂家"),   Column("CLFW", "测量范围"),
                 Column("FDZ", "分度值"),    Column("ZQDDJ", "准确度等级"), Column("JDZQ", "检定周期"),
                 Column("JDDW", "检定单位"), Column("CZY", "操作员")};
    // Only calibration records keep an instrument from being deleted; it has no use or repair
    // records.
    r.keptBy = {QStringLiteral("select count(*) from GSP_JLQJJDJL where QJID=?")};
    r.keptMessage = QStringLiteral("该计量器具还有检定记录，不能删除！");
    // Built by hand rather than with DepartmentField() so that the box can be labelled 使用部门 while
    // checkLabel gives the shorter 部门.
    EntryField department = Field("BMBM", "使用部门：", EntryControl::Department);
    department.checkLabel = QStringLiteral("部门");
    r.entry = {.className = QStringLiteral("TFormGSP_JLQJ_Add"),
               .caption = QStringLiteral("计量器具"),
               .fields = {department, Field("QJBH", "器具编号："), Field("QJMC", "器具名称："),
                          Field("XHGG", "型号规格："), Field("SCCJ", "生产厂家："), Field("CLFW", "测量范围："),
                          Field("ZQDDJ", "准确度等级："), Field("FDZ", "分 度 值："), Field("JDZQ", "检定周期："),
                          Field("JDDW", "检定单位：")},
               .required = {QStringLiteral("BMBM"), QStringLiteral("QJBH"), QStringLiteral("QJMC")}};
    return r;
}

// Use records joined with their devices: S is the record, T the device. The record stores only
// SBID, so department, number, name and model are read from T, and a renamed device shows its new
// name on old records too.
RegisterDef UseRecordRegister()
{
    // The ID selected is S.ID, the record's, not the device's. Each column named in r.columns
    // below has to appear in this list.
    RegisterDef r = recordList("select S.ID,T.BMBM,T.BMMC,T.SBBH,T.SBMC,T.XHGG,T.SCCJ,T.PZDD,S.JLRQ,S.KSSJ,S.TZSJ,S.SYYY,"
                               "S.YZQK,S.CZR,S.CZY,S.BZ from GSP_SBXX T,GSP_SBSYJL S",
                               "T.ID=S.SBID", "T.BMBM");
    r.formName = QStringLiteral("TFormGSP_SBSYJL_List");
    r.caption = QStringLiteral("设备使用记录");
    r.table = QStringLiteral("GSP_SBSYJL");
    // The date is named twice: bare as a column of the record's own table, and with its alias for
    // the joined query.
    r.dateColumn = QStringLiteral("JLRQ");
    r.periodColumn = QStringLiteral("S.JLRQ");
    r.dateLabel = QStringLiteral("记录日期：");
    r.printName = QStringLiteral("SBSYJL");
    r.sort = QStringLiteral("order by S.ID");
    // The filters are on the device's columns, so they carry the alias T.
    r.textFilters = {FilterBox("设备编号：", "T.SBBH"), FilterBox("设备名称：", "T.SBMC")};
    r.columns = {Column("JLRQ", "记录日期", kDate, kDay), Column("BMMC", "部门"), Column("SBBH", "设备编号"),
                 Column("SBMC", "设备名称"), Column("KSSJ", "开始时间"), Column("TZSJ", "停止时间"),
                 Column("SYYY", "使用原因"), Column("YZQK", "运转情况"), Column("CZR", "操作人"),
                 Column("XHGG", "型号规格"), Column("SCCJ", "生产厂家"), Column("PZDD", "配置地点"),
                 Column("CZY", "操作员"), Column("BZ", "备注")};
    // SBID, KSSJ and TZSJ are missing from these fields on purpose of the split:
    // DeviceRecordDialog has its own device combo and time pickers and writes those three columns
    // itself.
    r.entry = {.className = QStringLiteral("TFormGSP_SBSYJL_Add"),
               .caption = QStringLiteral("设备使用记录"),
               .dateLabel = QStringLiteral("记录日期："),
               .fields = {Field("SYYY", "使用原因："), Field("YZQK", "运转情况："),
                          Field("CZR", "操 作 人：", EntryControl::EditableCombo), Field("BZ", "备    注：")}};
    return r;
}

// Repair records, joined with their devices in the same way as the use records, but dated by WXRQ
// and without start and stop times.
RegisterDef RepairRecordRegister()
{
    RegisterDef r = recordList("select S.ID,T.BMBM,T.BMMC,T.SBBH,T.SBMC,T.XHGG,T.SCCJ,T.PZDD,S.WXRQ,S.WXYY,S.WXNR,"
                               "S.WXJG,S.WXR,S.FCR,S.CZY,S.BZ from GSP_SBXX T,GSP_SBJXWHJL S",
                               "T.ID=S.SBID", "T.BMBM");
    r.formName = QStringLiteral("TFormGSP_SBJXWHJL_List");
    r.caption = QStringLiteral("设备检修维护记录");
    r.table = QStringLiteral("GSP_SBJXWHJL");
    r.dateColumn = QStringLiteral("WXRQ");
    r.periodColumn = QStringLiteral("S.WXRQ");
    r.dateLabel = QStringLiteral("维修日期：");
    r.printName = QStringLiteral("SBJXWHJL");
    r.sort = QStringLiteral("order by S.ID");
    r.textFilters = {FilterBox("设备编号：", "T.SBBH"), FilterBox("设备名称：", "T.SBMC")};
    r.columns = {Column("WXRQ", "维修日期", kDate, kDay), Column("BMMC", "部门"), Column("SBBH", "设备编号"),
                 Column("SBMC", "设备名称"), Column("WXYY", "维修原因"), Column("WXNR", "维修内容"),
                 Column("WXJG", "维修结果"), Column("WXR", "维修人"), Column("FCR", "复查人"),
                 Column("XHGG", "型号规格"), Column("SCCJ", "生产厂家"), Column("PZDD", "配置地点"),
                 Column("CZY", "操作员"), Column("BZ", "备注")};
    // WXR and FCR must keep these names and stay editable combos: RepairRecordDevice() lists them,
    // and the dialog finds the boxes by name to offer the department's employees.
    r.entry = {.className = QStringLiteral("TFormGSP_SBJXWHJL_Add"),
               .caption = QStringLiteral("设备检修维护记录"),
               .dateLabel = QStringLiteral("维修日期："),
               .fields = {Field("WXYY", "维修原因："), Field("WXNR", "维修内容："), Field("WXJG", "维修结果："),
                          Field("WXR", "维 修 人：", EntryControl::EditableCombo),
                          Field("FCR", "复 查 人：", EntryControl::EditableCombo), Field("BZ", "备    注：")}};
    return r;
}

// Calibration records: M is the record, Z the instrument, joined by QJID. Department, number and
// name come from the instrument book, so the department restriction is on Z.BMBM.
RegisterDef CalibrationRegister()
{
    RegisterDef r = recordList("select M.ID,Z.BMBM,Z.BMMC,Z.QJBH,Z.QJMC,Z.XHGG,Z.SCCJ,M.JDRQ,M.YSJLH,M.JXJJ,M.JXJL,"
                               "M.JYY,M.CZY from GSP_JLQJ Z,GSP_JLQJJDJL M",
                               "Z.ID=M.QJID", "Z.BMBM");
    r.formName = QStringLiteral("TFormGSP_JLQJJDJL_List");
    r.caption = QStringLiteral("计量器具检定记录");
    r.table = QStringLiteral("GSP_JLQJJDJL");
    r.dateColumn = QStringLiteral("JDRQ");
    r.periodColumn = QStringLiteral("M.JDRQ");
    r.dateLabel = QStringLiteral("检定日期：");
    r.printName = QStringLiteral("JLQJJDJL");
    r.sort = QStringLiteral("order by M.ID");
    r.textFilters = {FilterBox("器具编号：", "Z.QJBH"), FilterBox("器具名称：", "Z.QJMC")};
    r.columns = {Column("JDRQ", "检定日期", kDate, kDay), Column("BMMC", "部门"), Column("QJBH", "器具编号"),
                 Column("QJMC", "器具名称"), Column("XHGG", "型号规格"), Column("SCCJ", "生产厂家"),
                 Column("YSJLH", "原始记录编号"), Column("JXJJ", "检修简介"), Column("JXJL", "检修结论"),
                 Column("JYY", "检验员"), Column("CZY", "操作员")};
    r.entry = {.className = QStringLiteral("TFormGSP_JLQJJDJL_Add"),
               .caption = QStringLiteral("计量器具检定记录"),
               .dateLabel = QStringLiteral("检定日期："),
               .fields = {Field("YSJLH", "原始记录编号："), Field("JXJJ", "检修简介："), Field("JXJL", "检修结论："),
                          Field("JYY", "检 验 员：", EntryControl::EditableCombo)}};
    return r;
}

// Ties a use record to the device book. The order of `shown` is the order of the read-only boxes,
// and each column named there must exist in GSP_SBXX, because the dialog looks it up in the
// device's row.
DeviceRecordDef UseRecordDevice()
{
    return {.deviceTable = QStringLiteral("GSP_SBXX"),
            .keyColumn = QStringLiteral("SBID"),
            .numberColumn = QStringLiteral("SBBH"),
            .deviceLabel = QStringLiteral("设备"),
            .shown = {{QStringLiteral("SBMC"), text("设备名称：")}, {QStringLiteral("XHGG"), text("型号规格：")},
                      {QStringLiteral("SCCJ"), text("生产厂家：")}, {QStringLiteral("PZDD"), text("配置地点：")}},
            .employeeFields = {QStringLiteral("CZR")},
            .useTimes = true};
}

DeviceRecordDef RepairRecordDevice()
{
    // A repair record points at the same book through the same SBID, so only the employee boxes
    // and the time pickers differ. A change to the table, key or shown columns of the use record's
    // definition reaches repairs as well.
    DeviceRecordDef d = UseRecordDevice();
    d.employeeFields = {QStringLiteral("WXR"), QStringLiteral("FCR")};
    d.useTimes = false;
    return d;
}

// Ties a calibration to the instrument book. It shows no 配置地点, which that book has no column for
// in its register, and leaves useTimes at false.
DeviceRecordDef CalibrationDevice()
{
    return {.deviceTable = QStringLiteral("GSP_JLQJ"),
            .keyColumn = QStringLiteral("QJID"),
            .numberColumn = QStringLiteral("QJBH"),
            .deviceLabel = QStringLiteral("器具"),
            .shown = {{QStringLiteral("QJMC"), text("器具名称：")}, {QStringLiteral("XHGG"), text("型号规格：")},
                      {QStringLiteral("SCCJ"), text("生产厂家：")}},
            .employeeFields = {QStringLiteral("JYY")}};
}

// ---- the record dialog -----------------------------------------------------------------------

DeviceRecordDialog::DeviceRecordDialog(QWidget *owner, const RegisterDef &def, DeviceRecordDef device,
                                       const QString &deviceKey, db::Dataset *rows)
    : RegisterDialog(owner, def, rows), m_deviceDef(std::move(device)), m_givenKey(deviceKey), m_departments(&MainDb()),
      m_devices(&MainDb()), m_employees(&MainDb())
{
    auto *grid = new QGridLayout;
    // The device block goes above what the base dialog has already laid out. The cast relies on
    // the base's layout being a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertLayout(0, grid);
    int row = 0;
    OpenDepartmentList(m_departments, true, true, QString());
    m_department = new QComboBox(this);
    m_department->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        m_department->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                              m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // A combo selects its first item by itself when filled, so the choice is cleared here;
    // loaded() then sets the real department.
    m_department->setCurrentIndex(-1);
    m_departmentName = new QLineEdit(this);
    m_departmentName->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("部    门："), this), row, 0);
    grid->addWidget(m_department, row, 1);
    grid->addWidget(m_departmentName, row++, 2);

    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("DBLookupComboboxEh_") + m_deviceDef.numberColumn);
    grid->addWidget(new QLabel(m_deviceDef.deviceLabel == QStringLiteral("设备") ? QStringLiteral("设备编号：")
                                                                                : QStringLiteral("器具编号："),
                               this),
                    row, 0);
    grid->addWidget(m_device, row++, 1);
    // Boxes are appended in the order of m_deviceDef.shown, and deviceChanged() pairs the two
    // lists by index.
    for (const auto &[column, label] : m_deviceDef.shown) {
        auto *box = new QLineEdit(this);
        box->setReadOnly(true);
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(box, row++, 1, 1, 2);
        m_shown << box;
    }
    if (m_deviceDef.useTimes) {
        // Takes the member pointers by reference and fills them in. `row` is shared too: it moves
        // on only with the last widget of a line, so label, date and time stay side by side.
        const auto pickers = [&](const QString &label, QDateEdit *&date, QTimeEdit *&time) {
            date = new QDateEdit(this);
            date->setDisplayFormat(DateFormat());
            date->setCalendarPopup(true);
            time = new QTimeEdit(this);
            time->setDisplayFormat(QStringLiteral("HH:mm"));
            grid->addWidget(new QLabel(label, this), row, 0);
            grid->addWidget(date, row, 1);
            grid->addWidget(time, row++, 2);
            connect(date, &QDateEdit::dateChanged, this, [this] { storeTimes(); });
            connect(time, &QTimeEdit::timeChanged, this, [this] { storeTimes(); });
        };
        pickers(QStringLiteral("开始时间："), m_startDate, m_startTime);
        pickers(QStringLiteral("停止时间："), m_stopDate, m_stopTime);
    }
    // `activated` fires only when the user chooses, not on setCurrentIndex(). Code that sets a
    // combo must therefore call chooseDepartment() or deviceChanged() itself, as loaded() does.
    connect(m_department, &QComboBox::activated, this, [this] { RunGuarded(this, [this] { departmentChanged(); }); });
    connect(m_device, &QComboBox::activated, this, [this] { RunGuarded(this, [this] { deviceChanged(); }); });
    // The base read the first record before this connection existed.
    connect(this, &RegisterDialog::recordLoaded, this, [this] { loaded(); });
    loaded();
}

// The chosen device's ID as text, or an empty string when nothing is chosen. The callers treat
// empty as no device.
QString DeviceRecordDialog::deviceId() const
{
    return m_device->currentIndex() < 0 ? QString() : m_device->currentData().toString();
}

// Brings the dialog's own controls in line with the current record; runs once from the constructor
// and again on each recordLoaded. The order matters: the department comes from the device, and its
// device list must be filled before the device can be found in it.
void DeviceRecordDialog::loaded()
{
    db::Dataset &record = Record();
    const bool fresh = record.State() == db::DatasetState::Insert;
    if (m_deviceDef.useTimes) {
        const auto show = [](const QDateTime &at, QDateEdit *date, QTimeEdit *time) {
            // Without the blockers, setting the date would fire storeTimes() while the other
            // pickers still show old values, and those would be written into the record just
            // loaded.
            const QSignalBlocker a(date), b(time);
            date->setDate(at.date());
            time->setTime(at.time());
        };
        const QDateTime now = GetServerDate();
        // The times are stored as text. One that does not parse, an empty one included, is shown
        // as the server's current time; showing it writes nothing to the record.
        const auto stored = [&](const char *column) {
            const QDateTime at = QDateTime::fromString(record.FieldByName(QLatin1String(column)).AsString(), DateTimeFormat());
            return at.isValid() ? at : now;
        };
        show(fresh ? now : stored("KSSJ"), m_startDate, m_startTime);
        show(fresh ? now : stored("TZSJ"), m_stopDate, m_stopTime);
    }
    // A new record has no key of its own yet, so it starts from the device the dialog was opened
    // for, if there was one.
    const QString key = fresh ? m_givenKey : record.FieldByName(m_deviceDef.keyColumn).AsString();
    QString department = Session().OperatorDept;
    if (!key.isEmpty()) {
        // The record does not hold a department, so it is read from the device's row. With no
        // device, no such row or a null department, the operator's own department stays.
        const QVariant owner =
            MainDb().scalar(QStringLiteral("select BMBM from %1 where ID=?").arg(m_deviceDef.deviceTable), {key.toLongLong()});
        if (owner.isValid() && !owner.isNull())
            department = owner.toString();
    }
    chooseDepartment(department);
    // findData() gives -1 for a device not in the list, which leaves the combo without a choice.
    m_device->setCurrentIndex(key.isEmpty() ? -1 : m_device->findData(key));
    deviceChanged();
    // A device given for a new record is the record's from the start.
    if (fresh && !key.isEmpty() && m_device->currentIndex() >= 0)
        record.FieldByName(m_deviceDef.keyColumn).SetAsString(key);
}

// Selects a department and reloads what depends on it: its name, its devices and the employees
// offered. The device combo ends up with no choice, so each caller selects a device afterwards and
// then calls deviceChanged().
void DeviceRecordDialog::chooseDepartment(const QString &code)
{
    m_department->setCurrentIndex(m_department->findData(code));
    m_departmentName->setText(code.isEmpty() ? QString()
                                             : m_departments.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MZ")).toString());
    // The dataset is closed before its SQL changes and then stays open, because deviceChanged()
    // looks up the shown columns in its rows.
    m_devices.Close();
    m_devices.SetSQL(QStringLiteral("select * from %1 where BMBM=? order by %2").arg(m_deviceDef.deviceTable, m_deviceDef.numberColumn));
    m_devices.SetParams({code});
    m_devices.Open();
    {
        const QSignalBlocker block(m_device);
        m_device->clear();
        for (m_devices.First(); !m_devices.Eof(); m_devices.Next())
            m_device->addItem(m_devices.FieldByName(m_deviceDef.numberColumn).AsString(),
                              m_devices.FieldByName(QStringLiteral("ID")).AsString());
        // The first addItem() on an empty combo selects that item; without this line the
        // department's first device would look chosen.
        m_device->setCurrentIndex(-1);
    }
    OpenEmployeeList(m_employees, code, QStringLiteral("库管岗"), QString());
    for (const QString &name : m_deviceDef.employeeFields) {
        // A name that has no combo in this dialog is skipped.
        auto *combo = qobject_cast<QComboBox *>(Control(name));
        if (!combo)
            continue;
        // Only the offered names change: what the record holds stays in the box.
        const QSignalBlocker block(combo);
        // Refilling can replace the text in the box, so it is kept and put back, even when the
        // name is not among the new department's employees.
        const QString typed = combo->currentText();
        FillComboFromQuery(m_employees, combo);
        combo->setEditText(typed);
    }
}

// Keeps the chosen device if the newly chosen department also lists it. Say device 12 belongs to
// department A: picking A again keeps 12, while picking B finds no 12 and clears the choice, and
// going back to A then needs the device chosen anew.
void DeviceRecordDialog::departmentChanged()
{
    // Read first, since chooseDepartment() empties the device combo.
    const QString key = deviceId();
    chooseDepartment(m_department->currentIndex() < 0 ? QString() : m_department->currentData().toString());
    m_device->setCurrentIndex(key.isEmpty() ? -1 : m_device->findData(key));
    deviceChanged();
}

// Shows the chosen device's columns and stores its ID in the record. With no choice the boxes go
// blank but the record keeps its earlier key; checkRecord() refuses to go on until a device is
// chosen.
void DeviceRecordDialog::deviceChanged()
{
    const QString key = deviceId();
    for (int i = 0; i < m_shown.size(); ++i)
        m_shown[i]->setText(key.isEmpty() ? QString()
                                          : m_devices.Lookup(QStringLiteral("ID"), {key.toLongLong()}, m_deviceDef.shown[i].first)
                                                .toString());
    db::Field &stored = Record().FieldByName(m_deviceDef.keyColumn);
    // Only a different key is written, so loading a record or checking it again does not set the
    // field without need.
    if (!key.isEmpty() && stored.AsString() != key)
        stored.SetAsString(key);
}

// Writes both pickers' times into the record as text, whichever of the two changed. It returns
// early without useTimes, when the pickers are null, and when the record's dataset is not open.
void DeviceRecordDialog::storeTimes()
{
    if (!m_deviceDef.useTimes || !Record().Active())
        return;
    const auto write = [this](const char *column, QDateEdit *date, QTimeEdit *time) {
        // The pickers show hours and minutes but can hold seconds from the server's time, so these
        // are dropped: 09:30:45 is stored as 09:30:00.
        const QTime t(time->time().hour(), time->time().minute());
        const QString value = QDateTime(date->date(), t).toString(DateTimeFormat());
        db::Field &f = Record().FieldByName(QLatin1String(column));
        if (f.AsString() != value)
            f.SetAsString(value);
    };
    write("KSSJ", m_startDate, m_startTime);
    write("TZSJ", m_stopDate, m_stopTime);
}

// Requires a department and a device, in that order, and puts the focus on the missing one.
// CheckSelected() returns true when the choice is missing, hence the `return false` under it.
bool DeviceRecordDialog::checkRecord()
{
    const QString department = m_department->currentIndex() < 0 ? QString() : m_department->currentData().toString();
    if (CheckSelected(this, department, QStringLiteral("部门"))) {
        m_department->setFocus();
        return false;
    }
    if (CheckSelected(this, deviceId(), m_deviceDef.deviceLabel)) {
        m_device->setFocus();
        return false;
    }
    deviceChanged();
    // Needed for a new record whose pickers were never touched: loaded() set them with signals
    // blocked, so the times shown have not reached the record until now.
    storeTimes();
    return true;
}

// ---- the windows -----------------------------------------------------------------------------

LedgerWindow::LedgerWindow(QWidget *owner, RegisterDef def, QList<Page> pages) : RegisterWindow(owner, std::move(def))
{
    // Gives each page an `entry` callback that opens the dialog for that page's records, then
    // hands the finished list to RecordPages.
    QList<RecordPage> shown;
    for (const Page &p : pages) {
        RecordPage page = p.page;
        const RegisterDef records = p.records;
        const DeviceRecordDef device = p.device;
        // The definitions are captured by value because the callback runs after the constructor's
        // `pages` is gone. `key` becomes the dialog's given device, so a record added from a page
        // starts with that device chosen.
        page.entry = [records, device](QWidget *parent, const QString &key, db::Dataset *rows) {
            DeviceRecordDialog dialog(parent, records, device, key, rows);
            ui::runModal(dialog);
        };
        shown << page;
    }
    m_pages = new RecordPages(*this, shown);
}

// This list runs over many devices, so no key is given: a new record opens on the operator's
// department with no device chosen, while an existing one finds its device through its stored key.
void DeviceRecordWindow::runEntry(db::Dataset *rows)
{
    DeviceRecordDialog dialog(this, Register(), m_device, QString(), rows);
    ui::runModal(dialog);
}

// The device book with its use and repair pages. A page's columns leave out number, name and
// model, which belong to the device; its table and keyColumn must match the record register and
// DeviceRecordDef given with it.
TFormGSP_SBXX_List::TFormGSP_SBXX_List(QWidget *owner)
    : LedgerWindow(owner, EquipmentRegister(),
                   {{{.caption = QStringLiteral("设备使用记录"),
                      .table = QStringLiteral("GSP_SBSYJL"),
                      .keyColumn = QStringLiteral("SBID"),
                      .columns = {Column("JLRQ", "记录日期", kDate, kDay), Column("KSSJ", "开始时间"),
                                  Column("TZSJ", "停止时间"), Column("SYYY", "使用原因"), Column("YZQK", "运转情况"),
                                  Column("CZR", "操作人"), Column("BZ", "备注")}},
                     UseRecordRegister(),
                     UseRecordDevice()},
                    {{.caption = QStringLiteral("设备检修维护记录"),
                      .table = QStringLiteral("GSP_SBJXWHJL"),
                      .keyColumn = QStringLiteral("SBID"),
                      .columns = {Column("WXRQ", "维修日期", kDate, kDay), Column("WXYY", "维修原因"),
                                  Column("WXNR", "维修内容"), Column("WXJG", "维修结果"), Column("WXR", "维修人"),
                                  Column("FCR", "复查人"), Column("CZY", "操作员"), Column("BZ", "备注")}},
                     RepairRecordRegister(),
                     RepairRecordDevice()}})
{
}

// The instrument book with its one page of calibrations, linked by QJID. The extra braces are the
// list of pages, here holding a single Page.
TFormGSP_JLQJ_List::TFormGSP_JLQJ_List(QWidget *owner)
    : LedgerWindow(owner, InstrumentRegister(),
                   {{{.caption = QStringLiteral("计量器具检定记录"),
                      .table = QStringLiteral("GSP_JLQJJDJL"),
                      .keyColumn = QStringLiteral("QJID"),
                      .columns = {Column("JDRQ", "检定日期", kDate, kDay), Column("YSJLH", "原始记录编号"),
                                  Column("JXJJ", "检修简介"), Column("JXJL", "检修结论"), Column("JYY", "检验员"),
                                  Column("CZY", "操作员")}},
                     CalibrationRegister(),
                     CalibrationDevice()}})
{
}

} // namespace lumora::gsp
