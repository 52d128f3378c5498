/*
 * Keeps temperature and humidity records in two forms: single timed readings in GSP_WSDCJB and a
 * month of days per department in GSP_WSDJLB. The readings register describes its list and entry
 * fields, while the entry dialog adds its own department, area and time controls and moves their
 * values into the open record through handlers and checkRecord. The month window loads one year,
 * month and department in tbHZClick, builds the days itself when none are stored, and holds edits
 * in the cached dataset until tbSaveClick applies them. That load also notes which month is shown,
 * and deletion and the print header work from this note.
 */
#include "gsp/quality/climate.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/session/data_module.h"
#include "core/session/date_format.h"
#include "core/session/document_data.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kReadings = QStringLiteral("GSP_WSDCJB");
const QString kLog = QStringLiteral("GSP_WSDJLB");

// The department combos show a name and carry the code as item data. With nothing selected this
// gives an empty string, which the callers' checks turn into a prompt for the department.
QString comboCode(const QComboBox *box)
{
    return box->currentIndex() < 0 ? QString() : box->currentData().toString();
}

// The readings dialog keeps its own date and time pickers: the frame's date picker is left out.
RegisterDef withoutDatePicker(RegisterDef def)
{
    // The definition is taken by value, so only the dialog's copy loses the column and the
    // register keeps RecordTime.
    def.dateColumn.clear();
    return def;
}

// The ten action flags of a day, morning and afternoon.
QStringList actionFlags()
{
    // Yields SW_CS_TF to SW_CS_SW, then the same five with XW_. The window looks each name up as a
    // grid column and the month generator as a field, so these names must agree with logColumns
    // and with the table.
    QStringList flags;
    for (const char *half : {"SW_", "XW_"})
        for (const char *action : {"CS_TF", "CS_PQ", "CS_XS", "CS_JW", "CS_SW"})
            flags << QLatin1String(half) + QLatin1String(action);
    return flags;
}

// Gives 31 columns: the day number, then the same 15 for the morning and again for the afternoon.
QList<forms::ListColumn> logColumns()
{
    QList<forms::ListColumn> columns{Column("R", "日期", db::FieldType::Integer)};
    const std::pair<const char *, const char *> halves[] = {{"SW_", "上午|"}, {"XW_", "下午|"}};
    const std::pair<const char *, const char *> block[] = {
        {"JLSJ", "记录时间"},          {"TQZK", "天气状况"},          {"KN_WD", "库内|温度℃"},
        {"KN_SD", "库内|相对湿度%"},   {"KW_WD", "库外|温度℃"},       {"KW_SD", "库外|相对湿度%"},
        {"CS_TF", "采取措施(库内)|通风"}, {"CS_PQ", "采取措施(库内)|排气"}, {"CS_XS", "采取措施(库内)|吸湿"},
        {"CS_JW", "采取措施(库内)|降温"}, {"CS_SW", "采取措施(库内)|升温"}, {"XG_JLSJ", "采取措施后|记录时间"},
        {"XG_WD", "采取措施后|温度℃"}, {"XG_SD", "采取措施后|相对湿度%"}, {"JLR", "记录人"}};
    for (const auto &[prefix, part] : halves)
        for (const auto &[name, caption] : block) {
            // SW_ with KN_WD, for instance, becomes the field SW_KN_WD captioned 上午|库内|温度℃.
            forms::ListColumn c;
            c.field = QLatin1String(prefix) + QLatin1String(name);
            c.caption = QString::fromUtf8(part) + QString::fromUtf8(caption);
            columns << c;
        }
    return columns;
}

} // namespace

// The entry dialog builds itself from this definition too. Its code finds Temperature, Humid,
// Measure and Recorder by name, so renaming an entry field here needs the same change in
// checkRecord and offerFor.
RegisterDef ClimateReadingRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_WSDCJB_List");
    r.caption = QStringLiteral("温湿度采集表");
    r.table = kReadings;
    r.dateColumn = QStringLiteral("RecordTime");
    r.dateLabel = QStringLiteral("采样日期：");
    r.departmentColumn = QStringLiteral("HouseCode");
    // The dialog stores whole minutes, so readings can share a RecordTime; ID then decides their
    // order.
    r.sort = QStringLiteral("order by RecordTime,ID");
    r.printName = QStringLiteral("WSDCJB");
    r.columns = {Column("HouseName", "部门"),
                 Column("DeviceName", "监控区域"),
                 Column("RecordTime", "采样时间", db::FieldType::DateTime, QStringLiteral("yyyy-mm-dd hh:nn:ss")),
                 Column("Temperature", "温度", db::FieldType::Float, QStringLiteral("0.00")),
                 Column("Humid", "湿度", db::FieldType::Float, QStringLiteral("0.00")),
                 Column("Measure", "处理措施"),
                 Column("Recorder", "记录员"),
                 Column("Operator", "操作员")};
    EntryField measure = Field("Measure", "处理措施：", EntryControl::EditableCombo);
    measure.items = {QStringLiteral("无"), QStringLiteral("通风"), QStringLiteral("排气"),
                     QStringLiteral("吸湿"), QStringLiteral("降温"), QStringLiteral("升温")};
    r.entry = {.className = QStringLiteral("TFormGSP_WSDCJB_Add"),
               .caption = QStringLiteral("温湿度采集记录"),
               .fields = {Field("Temperature", "温    度："), Field("Humid", "湿    度："), measure,
                          Field("Recorder", "记 录 员：", EntryControl::EditableCombo)}};
    // The period covers whole days and the print says so.
    r.adjust = [](forms::ListWindowDef &d) { d.print.periodTimes = true; };
    return r;
}

// ---- the readings dialog ---------------------------------------------------------------------

TFormGSP_WSDCJB_Add::TFormGSP_WSDCJB_Add(QWidget *owner, db::Dataset *rows)
    : RegisterDialog(owner, withoutDatePicker(ClimateReadingRegister()), rows), m_departments(&MainDb()),
      m_employees(&MainDb())
{
    auto *grid = new QGridLayout;
    // The cast relies on the base dialog's layout being a QVBoxLayout. Index 0 puts these rows
    // above the fields the base class has laid out.
    static_cast<QVBoxLayout *>(layout())->insertLayout(0, grid);
    OpenDepartmentList(m_departments, true, true, QString());
    m_department = new QComboBox(this);
    m_department->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        m_department->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                              m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // Qt selects the first item added to an empty combo. Clearing that keeps a department nobody
    // chose from appearing before loaded() picks the record's own.
    m_department->setCurrentIndex(-1);
    m_departmentName = new QLineEdit(this);
    m_departmentName->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("部    门："), this), 0, 0);
    grid->addWidget(m_department, 0, 1);
    grid->addWidget(m_departmentName, 0, 2);

    m_area = new QComboBox(this);
    m_area->setObjectName(QStringLiteral("DBComboBox_DeviceName"));
    m_area->setEditable(true);
    grid->addWidget(new QLabel(QStringLiteral("监控区域："), this), 1, 0);
    grid->addWidget(m_area, 1, 1, 1, 2);

    m_date = new QDateEdit(this);
    m_date->setDisplayFormat(DateFormat());
    m_date->setCalendarPopup(true);
    m_time = new QTimeEdit(this);
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    grid->addWidget(new QLabel(QStringLiteral("采样时间："), this), 2, 0);
    grid->addWidget(m_date, 2, 1);
    grid->addWidget(m_time, 2, 2);
    // Locked pickers still supply the time that checkRecord stores, so a new reading then keeps
    // the server time set when it was loaded.
    m_date->setEnabled(!Settings().BillDateLocked);
    m_time->setEnabled(!Settings().BillDateLocked);

    // The activated signal comes only from the operator's choice, so selecting the record's
    // department in loaded() does not run departmentChanged and overwrite the record.
    connect(m_department, &QComboBox::activated, this, [this] { RunGuarded(this, [this] { departmentChanged(); }); });
    // Typing and picking both arrive here as a text change. The comparison leaves the record alone
    // when the text is already what it holds.
    connect(m_area, &QComboBox::editTextChanged, this, [this](const QString &text) {
        db::Field &area = Record().FieldByName(QStringLiteral("DeviceName"));
        if (Record().Active() && area.AsString() != text)
            area.SetAsString(text);
    });
    connect(this, &RegisterDialog::recordLoaded, this, [this] { loaded(); });
    // The connection above catches only later loads, so the record already open is shown by a
    // direct call.
    loaded();
}

// Brings the controls in line with the current record, at construction and after each
// recordLoaded. A new record starts from the operator's department and the server time, an
// existing one from its stored values.
void TFormGSP_WSDCJB_Add::loaded()
{
    db::Dataset &record = Record();
    const bool fresh = record.State() == db::DatasetState::Insert;
    if (fresh)
        record.FieldByName(QStringLiteral("HouseCode")).SetAsString(Session().OperatorDept);
    const QString code = record.FieldByName(QStringLiteral("HouseCode")).AsString();
    // A code that is not in the list gives index -1. For a new reading departmentChanged then
    // empties HouseCode as well, so the operator has to choose a department before checkRecord
    // passes.
    m_department->setCurrentIndex(m_department->findData(code));
    offerFor(code);
    // A new reading is named by its department as a choice of it would.
    if (fresh)
        departmentChanged();
    m_departmentName->setText(record.FieldByName(QStringLiteral("HouseName")).AsString());
    {
        // This must follow offerFor, which puts back the combo's previous text, possibly that of
        // another record. The blocker keeps showing the value from counting as an edit.
        const QSignalBlocker block(m_area);
        m_area->setEditText(record.FieldByName(QStringLiteral("DeviceName")).AsString());
    }
    const QDateTime at = fresh ? GetServerDate() : record.FieldByName(QStringLiteral("RecordTime")).AsDateTime();
    m_date->setDate(at.date());
    // Seconds are dropped because the picker shows only hours and minutes: 14:35:47 becomes 14:35.
    m_time->setTime(QTime(at.time().hour(), at.time().minute()));
}

// Refills the choices that depend on the department: areas already used in its readings and its
// employees for the post 库管岗. Text standing in either combo survives the refill, even if the new
// lists do not contain it.
void TFormGSP_WSDCJB_Add::offerFor(const QString &department)
{
    {
        // Without the blocker, clear() would send an empty text to the editTextChanged handler and
        // wipe DeviceName in the record.
        const QSignalBlocker block(m_area);
        const QString typed = m_area->currentText();
        m_area->clear();
        FillDistinctCombo(kReadings, QStringLiteral("DeviceName"), m_area, QString(),
                          SqlCondition(QStringLiteral("HouseCode=?"), {department}));
        m_area->setEditText(typed);
    }
    OpenEmployeeList(m_employees, department, QStringLiteral("库管岗"), QString());
    auto *recorder = qobject_cast<QComboBox *>(Control(QStringLiteral("Recorder")));
    // The recorder's signals are held back in the same way until its text is restored.
    const QSignalBlocker block(recorder);
    const QString typed = recorder->currentText();
    FillComboFromQuery(m_employees, recorder);
    recorder->setEditText(typed);
}

// Carries the chosen department into the record as code and name, then renews the dependent
// choices. Having no selection empties both fields.
void TFormGSP_WSDCJB_Add::departmentChanged()
{
    const QString code = comboCode(m_department);
    db::Dataset &record = Record();
    // The stored name comes from the list's MZ column, while the combo displays MC; both belong to
    // the same BM.
    const QString name = code.isEmpty() ? QString()
                                        : m_departments.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MZ")).toString();
    if (record.FieldByName(QStringLiteral("HouseCode")).AsString() != code)
        record.FieldByName(QStringLiteral("HouseCode")).SetAsString(code);
    if (record.FieldByName(QStringLiteral("HouseName")).AsString() != name)
        record.FieldByName(QStringLiteral("HouseName")).SetAsString(name);
    m_departmentName->setText(name);
    offerFor(code);
}

// Checks stop at the first missing value, put the focus on its control and return false. The
// record receives its operator and times only after everything has passed.
bool TFormGSP_WSDCJB_Add::checkRecord()
{
    db::Dataset &record = Record();
    if (CheckSelected(this, comboCode(m_department), QStringLiteral("部门"))) {
        m_department->setFocus();
        return false;
    }
    if (CheckFilled(this, record.FieldByName(QStringLiteral("DeviceName")).AsString(), QStringLiteral("监控区域"))) {
        m_area->setFocus();
        return false;
    }
    const std::pair<const char *, const char *> required[] = {
        {"Temperature", "温度"}, {"Humid", "湿度"}, {"Measure", "处理措施"}, {"Recorder", "记录员"}};
    for (const auto &[field, label] : required)
        if (CheckFilled(this, record.FieldByName(QLatin1String(field)).AsString(), QString::fromUtf8(label))) {
            Control(QLatin1String(field))->setFocus();
            return false;
        }
    // There is no distinction between new and existing readings here, so saving an edited one also
    // replaces its Operator and AddTime with the current ones.
    record.FieldByName(QStringLiteral("Operator")).SetAsString(Session().OperatorName);
    record.FieldByName(QStringLiteral("AddTime")).SetAsDateTime(GetServerDate());
    // The sampling time is rebuilt from both pickers with zero seconds; a reading stored at
    // 14:35:47 becomes 14:35:00 when it is saved again.
    const QTime time(m_time->time().hour(), m_time->time().minute());
    record.FieldByName(QStringLiteral("RecordTime")).SetAsDateTime(QDateTime(m_date->date(), time));
    return true;
}

void TFormGSP_WSDCJB_List::runEntry(db::Dataset *rows)
{
    TFormGSP_WSDCJB_Add dialog(this, rows);
    ui::runModal(dialog);
}

// ---- the monthly log -------------------------------------------------------------------------

namespace {

forms::ListWindowDef logDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("TFormGSP_WSDJLB_List");
    d.caption = QStringLiteral("温湿度记录表");
    d.modal = false;
    // The grid stays empty until the operator asks for a month, since department, year and month
    // have to be settled first.
    d.searchAtOnce = false;
    d.query = true;
    d.layoutName = d.formName;
    d.columns = logColumns();
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit | forms::ButtonFormat;
    d.print.reportName = QStringLiteral("WSDJLB");
    d.print.family = QStringLiteral("GSP");
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    d.print.variables = [](forms::ListWindow &w) {
        // The cast holds because this definition is handed only to TFormGSP_WSDJLB_List, in its
        // constructor.
        auto &log = static_cast<TFormGSP_WSDJLB_List &>(w);
        return QVariantMap{{QStringLiteral("年度"), QString::number(log.ShownYear())},
                           {QStringLiteral("月份"), QString::number(log.ShownMonth())},
                           {QStringLiteral("部门"), log.DepartmentCombo()->currentText().trimmed()}};
    };
    return d;
}

} // namespace

TFormGSP_WSDJLB_List::TFormGSP_WSDJLB_List(QWidget *owner) : forms::ListWindow(owner, logDef()), m_departmentList(&MainDb())
{
    const int at = PanelRow()->indexOf(SearchButton()) - 1; // before the stretch
    OpenDepartmentList(m_departmentList, true, true, QString());
    m_department = new QComboBox(Panel());
    m_department->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    for (m_departmentList.First(); !m_departmentList.Eof(); m_departmentList.Next())
        m_department->addItem(m_departmentList.FieldByName(QStringLiteral("MC")).AsString(),
                              m_departmentList.FieldByName(QStringLiteral("BM")).AsString());
    // If the operator's department is not in the list, nothing is selected and tbHZClick asks for
    // one.
    m_department->setCurrentIndex(m_department->findData(Session().OperatorDept));
    m_year = new QComboBox(Panel());
    m_year->setObjectName(QStringLiteral("ComboBox_ND"));
    m_year->setEditable(true);
    const QDate today = BusinessDate();
    // Offers this year and the five before it, so 2024 gives 2024 down to 2019. Other years can be
    // typed because the combo is editable.
    for (int year = today.year(); year > today.year() - 6; --year)
        m_year->addItem(QString::number(year));
    m_year->setCurrentIndex(0);
    PanelRow()->insertWidget(at, new QLabel(QStringLiteral("部门："), Panel()));
    PanelRow()->insertWidget(at + 1, m_department);
    PanelRow()->insertWidget(at + 2, new QLabel(QStringLiteral("年度："), Panel()));
    PanelRow()->insertWidget(at + 3, m_year);

    auto *months = new QGroupBox(QStringLiteral("月份"), this);
    auto *monthRow = new QHBoxLayout(months);
    m_months = new QButtonGroup(this);
    for (int month = 1; month <= 12; ++month) {
        auto *button = new QRadioButton(QString::number(month), months);
        // Button ids run from 0 to 11, so March has id 2; tbHZClick adds the 1 back.
        m_months->addButton(button, month - 1);
        monthRow->addWidget(button);
    }
    m_months->button(today.month() - 1)->setChecked(true);
    TopRows()->addWidget(months);

    // Each new button goes directly before the given one, so two calls with the export button
    // leave 保存 and 删除 in the order they were made.
    const auto button = [this](QPushButton *before, const QString &caption) {
        auto *b = new QPushButton(caption, Panel());
        b->setAutoDefault(false);
        PanelRow()->insertWidget(PanelRow()->indexOf(before), b);
        return b;
    };
    m_save = button(ExportButton(), QStringLiteral("保存[&S]"));
    m_delete = button(ExportButton(), QStringLiteral("删除[&D]"));
    m_columns = button(ExitButton(), QStringLiteral("表栏[&B]"));
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbSaveClick(); }); });
    connect(m_delete, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbDeleteClick(); }); });
    connect(m_columns, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { EditGridColumns(*Grid(), Def().formName); }); });

    // Edited in place like the paper form: days are neither added nor removed by hand.
    Grid()->setReadOnly(false);
    Grid()->columnByField(QStringLiteral("R"))->setReadOnly(true);
    // The flags are stored as the letters T and F, and the grid needs both values to show them as
    // check boxes.
    for (const QString &flag : actionFlags())
        Grid()->columnByField(flag)->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    const QStringList weather{QStringLiteral("阴"), QStringLiteral("晴"), QStringLiteral("雨"), QStringLiteral("雪")};
    Grid()->columnByField(QStringLiteral("SW_TQZK"))->setPickItems(weather);
    Grid()->columnByField(QStringLiteral("XW_TQZK"))->setPickItems(weather);
    // Edits and generated days stay in memory until ApplyUpdates, which is what lets a month be
    // filled in and then dropped without touching the table.
    Rows().SetCachedUpdates(true);
    // Aborting the insert stops a row from being added in the grid; only the generator in
    // tbHZClick gets past, by raising m_generating.
    Rows().BeforeInsert = [this](db::Dataset &) {
        if (!m_generating)
            throw db::Abort();
    };
    // Single days cannot be deleted at all. tbDeleteClick removes a whole month by a statement of
    // its own, which does not pass through this handler.
    Rows().BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
}

// Loads the chosen month, or lays out its days when the table has none. The selectors are checked
// first, so a refused call leaves the shown month and its rows as they were.
void TFormGSP_WSDJLB_List::tbHZClick()
{
    const QString department = comboCode(m_department);
    if (CheckFilled(this, department, QStringLiteral("部门"))) {
        m_department->setFocus();
        return;
    }
    bool whole = false;
    const int year = m_year->currentText().trimmed().toInt(&whole);
    // Only a whole year counts as given.
    if (CheckFilled(this, whole ? m_year->currentText().trimmed() : QString(), QStringLiteral("年度"))) {
        m_year->setFocus();
        return;
    }
    const int month = m_months->checkedId() + 1;
    // Noted apart from the selectors, which the operator may move afterwards without loading
    // anything.
    m_shownYear = year;
    m_shownMonth = month;
    m_shownDepartment = department;

    db::Dataset &log = Rows();
    log.Close();
    log.SetSQL(QStringLiteral("select * from GSP_WSDJLB where N=? and Y=? and BMBM=? order by R"));
    log.SetParams({year, month, department});
    // Year, month, day and department together identify a row when the cached edits are written
    // back.
    log.SetKeyFields(QStringLiteral("N;Y;R;BMBM"));
    log.Open();
    if (log.IsEmpty()) {
        // A month not saved yet: its days, written only by 保存.
        m_generating = true;
        const QStringList flags = actionFlags();
        try {
            // One row per calendar day, so February 2024 gets 29. Each starts with its key and all
            // ten flags at F, leaving the readings and recorders blank.
            for (int day = 1; day <= QDate(year, month, 1).daysInMonth(); ++day) {
                log.Append();
                log.FieldByName(QStringLiteral("N")).SetAsInteger(year);
                log.FieldByName(QStringLiteral("Y")).SetAsInteger(month);
                log.FieldByName(QStringLiteral("R")).SetAsInteger(day);
                log.FieldByName(QStringLiteral("BMBM")).SetAsString(department);
                for (const QString &flag : flags)
                    log.FieldByName(flag).SetAsString(QStringLiteral("F"));
                log.Post();
            }
        } catch (...) {
            // The flag must fall on failure too, otherwise rows could be inserted by hand and
            // recorders would no longer be filled in.
            m_generating = false;
            throw;
        }
        m_generating = false;
        // Appending leaves the cursor on the last day; this returns it to the first.
        log.First();
    }
    watchRecorders();
    searchFinished();
}

// Attaches a change handler to the fields of both half days, after the dataset is open because it
// walks the fields actually there. Entering XW_KN_WD while XW_JLR is empty, for example, writes
// the operator's name into XW_JLR; a later change by someone else leaves that name.
void TFormGSP_WSDJLB_List::watchRecorders()
{
    // Whoever fills a half day first is its recorder; its own record time alone does not name
    // anyone in the morning, the afternoon's does.
    for (const char *half : {"SW_", "XW_"}) {
        const QString prefix = QLatin1String(half);
        const QString recorder = prefix + QStringLiteral("JLR");
        for (int i = 0; i < Rows().FieldCount(); ++i) {
            db::Field &field = Rows().Fields(i);
            // Upper case makes the comparison independent of how the database spells its column
            // names.
            const QString name = field.Name().toUpper();
            // The recorder field has to be left out: with a handler of its own, clearing the name
            // would fill it in again at once.
            if (!name.startsWith(prefix) || name == recorder || name == QStringLiteral("SW_JLSJ"))
                continue;
            field.OnChange = [this, recorder](db::Field &) {
                // Setting the flags of generated days is not an entry and must not name a recorder
                // for the whole month.
                if (m_generating)
                    return;
                db::Field &who = Rows().FieldByName(recorder);
                if (who.AsString().isEmpty())
                    who.SetAsString(Session().OperatorName);
            };
        }
    }
}

void TFormGSP_WSDJLB_List::tbSaveClick()
{
    // Before the first load there is no open dataset to apply.
    if (!Rows().Active())
        return;
    SaveWithPrompts(this, [this] { Rows().ApplyUpdates(); });
}

// Deletes the stored rows of the shown month after a confirmation that defaults to No.
void TFormGSP_WSDJLB_List::tbDeleteClick()
{
    if (CheckFilled(this, comboCode(m_department), QStringLiteral("部门"))) {
        m_department->setFocus();
        return;
    }
    if (CheckFilled(this, m_year->currentText().trimmed(), QStringLiteral("年度"))) {
        m_year->setFocus();
        return;
    }
    // The month shown is the one deleted; before any 汇总 there is none.
    if (m_shownYear == 0)
        return;
    if (ui::question(QStringLiteral("您确信要删除本月温湿度记录记录吗?"), QStringLiteral("提示："), ui::Buttons::YesNo,
                     ui::Answer::No, this)
        != ui::Answer::Yes)
        return;
    // A failure in the statement or the commit leaves by the catch block, which reports the reason
    // and returns, so the grid keeps its rows and no success message appears.
    try {
        db::Transaction transaction(MainDb());
        MainDb().execute(QStringLiteral("delete from GSP_WSDJLB where N=? and Y=? and BMBM=?"),
                         {m_shownYear, m_shownMonth, m_shownDepartment});
        transaction.commit();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), FailureReason(e), QStringLiteral("提示："),
                             MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMsgBox(this, QStringLiteral("删除成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
    // The reload follows the selectors. If they still name the deleted month, no rows are found
    // and it comes back as freshly generated days.
    tbHZClick();
}

// Uses the loaded month, not the selectors: March 2024 gives 年度:2024月份:3.
QString TFormGSP_WSDJLB_List::PrintHeader() const
{
    return QStringLiteral("年度:") + QString::number(m_shownYear) + QStringLiteral("月份:") + QString::number(m_shownMonth);
}

void TFormGSP_WSDJLB_List::closeEvent(QCloseEvent *event)
{
    // The question is asked only when an open month has unsaved changes. Declining it ignores the
    // event, which keeps the window and its edits.
    if (Rows().Active() && HasPendingChanges(Rows()) && !ConfirmDiscard(this, true)) {
        event->ignore();
        return;
    }
    forms::ListWindow::closeEvent(event);
}

} // namespace lumora::gsp
