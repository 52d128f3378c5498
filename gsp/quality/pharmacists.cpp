/*
 * Defines the pharmacist list and the on-duty record as registers and gives each an entry dialog
 * of its own. A list window passes its rows to runEntry, which runs the dialog modally; the
 * RegisterDef supplies the columns, fields and required values, and the dialog adds the behaviour.
 * The on-duty dialog takes its names and personal data from GSP_YSXX, the table the pharmacist
 * register edits. The moment of service is shown in a date and a time picker when a record loads
 * and put together again in checkRecord.
 */
#include "gsp/quality/pharmacists.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/data_module.h"
#include "core/session/session.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QTimeEdit>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kDay = QStringLiteral("YYYY-MM-DD");
// Here mm is the month and nn the minutes, unlike the Qt format of the time picker below, where mm
// is the minutes.
const QString kMoment = QStringLiteral("yyyy-mm-dd hh:nn:ss");
constexpr auto kDate = db::FieldType::DateTime;

// A moment to the minute, as the time picker holds it.
QDateTime toMinute(const QDateTime &at)
{
    // 14:37:52 becomes 14:37:00, so a new record already equals what checkRecord rebuilds from
    // hour and minute.
    return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()));
}

} // namespace

RegisterDef PharmacistRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YSXX_List");
    r.caption = QStringLiteral("药师信息表");
    r.table = QStringLiteral("GSP_YSXX");
    r.conditionCode = QStringLiteral("GSP_YSXX");
    r.printName = QStringLiteral("YSXX");
    r.editCaption = QStringLiteral("编辑[&M]");
    r.columns = {Column("BMMC", "部门"),     Column("XM", "姓名", db::FieldType::String, {}, false),
                 Column("XB", "性别"),       Column("NL", "年龄"),     Column("SFZH", "身份证号"),
                 Column("ZYZG", "职业资格"), Column("ZSBH", "证书编号"), Column("YXQ", "有效期", kDate, kDay),
                 Column("SFGP", "是否挂牌"), Column("CZY", "操作员")};
    // An editable combo only suggests its items; other text can be typed.
    EntryField qualification = Field("ZYZG", "职业资格：", EntryControl::EditableCombo);
    qualification.items = {QStringLiteral("执业药师"), QStringLiteral("临床执业、助理医师"), QStringLiteral("口腔执业药师"),
                           QStringLiteral("中医师")};
    EntryField plate = Field("SFGP", "是否挂牌：", EntryControl::EditableCombo);
    plate.items = {QStringLiteral("是"), QStringLiteral("否")};
    plate.defaultValue = QStringLiteral("是");
    // The department is listed by its name BMMC but required by its code BMBM. CZY is listed and
    // has no entry field.
    r.entry = {.className = QStringLiteral("TFormGSP_YSXX_Add"),
               .caption = QStringLiteral("药师信息"),
               .fields = {DepartmentField(), Field("XM", "姓    名："), SexField(), Field("NL", "年    龄："),
                          Field("SFZH", "身份证号："), qualification, Field("ZSBH", "证书编号："),
                          Field("YXQ", "有 效 期：", EntryControl::Date), plate},
               .required = {QStringLiteral("BMBM"), QStringLiteral("XM"), QStringLiteral("SFZH"), QStringLiteral("ZYZG")}};
    return r;
}

RegisterDef OnDutyRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YSZGFWJL_List");
    r.caption = QStringLiteral("药师在岗服务记录");
    r.table = QStringLiteral("GSP_YSZGFWJL");
    // FWSJ is both the column the period filters on and the entry's date: it is missing from the
    // fields below, and OnDutyDialog finds its control under this name.
    r.dateColumn = QStringLiteral("FWSJ");
    r.dateLabel = QStringLiteral("日期范围：");
    r.conditionCode = QStringLiteral("GSP_YSZGFWJL");
    r.printName = QStringLiteral("YSZGFWJL");
    r.editCaption = QStringLiteral("编辑[&M]");
    r.columns = {Column("BMMC", "部门"), Column("XM", "姓名", db::FieldType::String, {}, false),
                 Column("XB", "性别"),   Column("NL", "年龄"),
                 Column("SFZH", "身份证号"), Column("FWSJ", "服务时间", kDate, kMoment),
                 Column("FWLX", "服务类型"), Column("CZY", "操作员")};
    // The whole days of the period; the header and the template show the times.
    r.adjust = [](forms::ListWindowDef &d) { d.print.periodTimes = true; };
    // No items are given here, as the names come from the database when OnDutyDialog is built.
    EntryField name = Field("XM", "药师姓名：", EntryControl::EditableCombo);
    EntryField sex = Field("XB", "性    别：", EntryControl::Combo);
    sex.items = {QStringLiteral("男"), QStringLiteral("女")};
    EntryField kind = Field("FWLX", "服务类型：", EntryControl::EditableCombo);
    kind.items = {QStringLiteral("到岗"), QStringLiteral("离岗")};
    kind.defaultValue = QStringLiteral("到岗");
    r.entry = {.className = QStringLiteral("TFormGSP_YSZGFWJL_Add"),
               .caption = QStringLiteral("药师在岗服务记录"),
               .dateLabel = QStringLiteral("服务时间："),
               .fields = {DepartmentField(), name, sex, Field("NL", "年    龄："), Field("SFZH", "身份证号："), kind},
               .required = {QStringLiteral("BMBM"), QStringLiteral("XM"), QStringLiteral("FWLX")}};
    return r;
}

// A new certificate is set to expire 365 days on, not on the same calendar day: 2024-03-01 gives
// 2025-03-01, but 2023-03-01 gives 2024-02-29. The null time makes it midnight.
PharmacistDialog::PharmacistDialog(QWidget *owner, db::Dataset *rows) : RegisterDialog(owner, PharmacistRegister(), rows)
{
    // Only a new record is ever filled, and only at construction: the walk moves over stored ones.
    if (Record().State() == db::DatasetState::Insert)
        Record().FieldByName(QStringLiteral("YXQ")).SetAsDateTime(QDateTime(BusinessDate().addDays(365), QTime()));
}

OnDutyDialog::OnDutyDialog(QWidget *owner, db::Dataset *rows) : RegisterDialog(owner, OnDutyRegister(), rows)
{
    // Every pharmacist's name, of every department, whatever the certificate.
    if (auto *names = qobject_cast<QComboBox *>(Control(QStringLiteral("XM")))) {
        // The record's name is already in the edit text when the list is filled, so it is kept and
        // put back in case filling changes it.
        const QString typed = names->currentText();
        FillDistinctDBCombo(QStringLiteral("GSP_YSXX"), QStringLiteral("XM"), names);
        names->setEditText(typed);
    }
    // The time picker goes into the row of the date control, in the first column after its span: a
    // date at column 1 spanning 2 puts it at column 3.
    QWidget *date = Control(QStringLiteral("FWSJ"));
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    FieldsGrid()->getItemPosition(FieldsGrid()->indexOf(date), &row, &column, &rowSpan, &columnSpan);
    m_time = new QTimeEdit(this);
    m_time->setObjectName(QStringLiteral("DateTimePicker_Time"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    FieldsGrid()->addWidget(m_time, row, column + columnSpan);
    // The base read the first record before this connection existed.
    connect(this, &RegisterDialog::recordLoaded, this, [this] { loaded(); });
    loaded();
}

// Runs once from the constructor and again at each recordLoaded, so the time picker follows the
// record being shown. A new record first gets the server's time, not the workstation's.
void OnDutyDialog::loaded()
{
    db::Dataset &record = Record();
    db::Field &moment = record.FieldByName(QStringLiteral("FWSJ"));
    if (record.State() == db::DatasetState::Insert)
        moment.SetAsDateTime(toMinute(GetServerDate()));
    {
        // Showing the stored time is no edit, so the picker's signals are held back while it is
        // set.
        const QSignalBlocker block(m_time);
        m_time->setTime(moment.AsDateTime().time());
    }
    // Hooked at each load, after the record is read, so that a change of name made from then on
    // copies the pharmacist's data.
    record.FieldByName(QStringLiteral("XM")).OnChange = [this](db::Field &) { copyPharmacist(); };
}

// Matches by name alone. Of two pharmacists with the same name the one with the lower ID is taken;
// a name that is not in GSP_YSXX empties sex, age and ID number, so no data of the previous choice
// stays behind.
void OnDutyDialog::copyPharmacist()
{
    db::Dataset &record = Record();
    const QString name = record.FieldByName(QStringLiteral("XM")).AsString();
    db::Dataset pharmacist(&MainDb());
    pharmacist.SetSQL(QStringLiteral("select XB,NL,SFZH from GSP_YSXX where XM=? order by ID"));
    pharmacist.SetParams({name});
    pharmacist.Open();
    pharmacist.First();
    for (const char *column : {"XB", "NL", "SFZH"}) {
        const QString value = pharmacist.IsEmpty() ? QString() : pharmacist.FieldByName(QLatin1String(column)).AsString();
        db::Field &target = record.FieldByName(QLatin1String(column));
        // A field is written only when its text differs, so choosing the same data again changes
        // nothing.
        if (target.AsString() != value)
            target.SetAsString(value);
    }
}

// Joins the two pickers just before the record is accepted and never refuses it. With the day
// 2024-05-06 and the picker at 08:30 the field becomes 2024-05-06 08:30:00. Without a valid day
// the field is left as it is.
bool OnDutyDialog::checkRecord()
{
    // The date picker holds the day only; the moment is the day at the picker's time.
    db::Field &moment = Record().FieldByName(QStringLiteral("FWSJ"));
    const QDate day = moment.AsDateTime().date();
    const QTime time(m_time->time().hour(), m_time->time().minute());
    // The comparison keeps an unchanged moment from being written again and marking the record as
    // modified.
    if (day.isValid() && moment.AsDateTime() != QDateTime(day, time))
        moment.SetAsDateTime(QDateTime(day, time));
    return true;
}

void TFormGSP_YSXX_List::runEntry(db::Dataset *rows)
{
    PharmacistDialog dialog(this, rows);
    ui::runModal(dialog);
}

void TFormGSP_YSZGFWJL_List::runEntry(db::Dataset *rows)
{
    OnDutyDialog dialog(this, rows);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
