/*
 * Runs the attendance screens on top of the queries and rules in accounting/attendance.h. The
 * sign-in dialog holds the shift list, the employee last looked up and the date of its last shift
 * choice; a sign-in goes from field checks through employee lookup and, for ordinary attendance,
 * the fingerprint to RecordSignIn. The two list windows turn their panel into an AttendanceFilter,
 * open the statement built from it, rebuild the grid's columns and only then bind the rows. Times
 * come from the server, not from the local clock. Editing the shifts from the sign-in dialog is
 * followed by a fresh read of them.
 */
#include "accounting/attendance_windows.h"

#include "core/dm.h"
#include "core/lists/list_editing.h"
#include "core/lists/lookups.h"
#include "core/pickers/picker.h"
#include "core/session/checks.h"
#include "core/session/messages.h"
#include "core/signoff/fingerprint.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumora::accounting {

using namespace lumora::core;

namespace {

const QString kTip = QStringLiteral("提示：");
// The order is tied to the radio buttons of TFormKQ_MXB: entry i gets button id i + 1, and
// tbHZClick turns the id back into this text to filter on. The texts must equal the stored status.
const char *const kStatuses[] = {"正常", "迟到", "早退", "加班", "旷工", "请假"};

} // namespace

// ---- Shifts

TFormKQ_BC::TFormKQ_BC(QWidget *owner)
    : TableDialog(owner, QStringLiteral("FormKQ_BC"), QStringLiteral("基础资料－考勤班次"), QStringLiteral("KQ_BC"),
                  QStringLiteral("BM"))
{
    ListEditor &e = Editor();
    e.CodePattern = QStringLiteral("1");
    e.RefuseExistingCode = true;
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), kRowNotFilledShort);
    // A new row starts with QY_FLAG null rather than with a value; a dataset without that field is
    // left alone.
    e.NewRowDefaults = [](db::Dataset &d) {
        if (db::Field *enabled = d.FindField(QStringLiteral("QY_FLAG")))
            enabled->SetValue(QVariant());
    };
    {
        // The inner block ends the layout update before the table is opened, so the columns are
        // complete when the dataset is attached.
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        DBGridEh1->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 50);
        DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 120);
        DBGridEh1->addColumn(QStringLiteral("SBSJ"), QStringLiteral("上班时间"), 70).setEditMask(QStringLiteral("!90:00;1;_"));
        DBGridEh1->addColumn(QStringLiteral("XBSJ"), QStringLiteral("下班时间"), 70).setEditMask(QStringLiteral("!90:00;1;_"));
    }
    SQL_ZB.Open();
    DBGridEh1->setDataset(&SQL_ZB);
}

// ---- Sign-in

TFormKQ_Main::TFormKQ_Main(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormKQ_Main"));
    setWindowTitle(QStringLiteral("考勤管理"));
    auto *group = new QGroupBox(QStringLiteral("员工签到"), this);
    auto *form = new QFormLayout(group);
    Edit_Time = new QLineEdit(group);
    Edit_Time->setObjectName(QStringLiteral("Edit_Time"));
    Edit_Time->setReadOnly(true);
    form->addRow(QStringLiteral("签到时间"), Edit_Time);
    RB_SB = new QRadioButton(QStringLiteral("上班签到"), group);
    RB_SB->setObjectName(QStringLiteral("RB_SB"));
    RB_SB->setChecked(true);
    RB_XB = new QRadioButton(QStringLiteral("下班签到"), group);
    RB_XB->setObjectName(QStringLiteral("RB_XB"));
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(RB_SB);
    kinds->addWidget(RB_XB);
    form->addRow(QStringLiteral("签到类型"), kinds);
    DBLookupComboboxEh_BC = new QComboBox(group);
    DBLookupComboboxEh_BC->setObjectName(QStringLiteral("DBLookupComboboxEh_BC"));
    form->addRow(QStringLiteral("签到班次"), DBLookupComboboxEh_BC);
    Edit_BM = new QLineEdit(group);
    Edit_BM->setObjectName(QStringLiteral("Edit_BM"));
    Edit_BM->setMaxLength(10);
    Edit_MC = new QLineEdit(group);
    Edit_MC->setObjectName(QStringLiteral("Edit_MC"));
    Edit_MC->setReadOnly(true);
    form->addRow(QStringLiteral("工号"), Edit_BM);
    form->addRow(QStringLiteral("姓名"), Edit_MC);
    CB_KG = new QCheckBox(QStringLiteral("旷工(F4)"), group);
    CB_KG->setObjectName(QStringLiteral("CB_KG"));
    CB_QJ = new QCheckBox(QStringLiteral("请假(F5)"), group);
    CB_QJ->setObjectName(QStringLiteral("CB_QJ"));
    auto *marks = new QHBoxLayout;
    marks->addWidget(CB_KG);
    marks->addWidget(CB_QJ);
    form->addRow(QString(), marks);
    ComboBox_SY = new QComboBox(group);
    ComboBox_SY->setObjectName(QStringLiteral("ComboBox_SY"));
    ComboBox_SY->setEditable(true);
    ComboBox_SY->addItems({QStringLiteral("看病"), QStringLiteral("住院"), QStringLiteral("送礼"),
                           QStringLiteral("家里来客人"), QStringLiteral("小孩过生日")});
    // Adding items to an empty combo box selects the first one. Without this reset a leave would
    // start with a reason nobody chose, and the check for an empty reason in btSignInClick would
    // pass.
    ComboBox_SY->setCurrentIndex(-1);
    ComboBox_SY->setEnabled(false);
    form->addRow(QStringLiteral("请假事由"), ComboBox_SY);
    Edit_BZ = new QLineEdit(group);
    Edit_BZ->setObjectName(QStringLiteral("Edit_BZ"));
    Edit_BZ->setMaxLength(250);
    form->addRow(QStringLiteral("备注"), Edit_BZ);

    btSignIn = new QPushButton(QStringLiteral("签到(&Q)"), this);
    btSignIn->setObjectName(QStringLiteral("btSignIn"));
    BitBtn1 = new QPushButton(QStringLiteral("考勤记录"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("考勤汇总"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("班次设置"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn4 = new QPushButton(QStringLiteral("退    出"), this);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btSignIn, BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // clicked comes from the user only, not from setChecked, so code that switches the kind
    // itself, such as F1, has to call RB_SBClick afterwards.
    connect(RB_SB, &QRadioButton::clicked, this, [this] { RunGuarded(this, [this] { RB_SBClick(); }); });
    connect(RB_XB, &QRadioButton::clicked, this, [this] { RunGuarded(this, [this] { RB_SBClick(); }); });
    // Absent and leave exclude each other, yet both boxes may be off, which a radio group would
    // not allow. Both handlers end in CB_QJClick because ticking absence can untick leave, and the
    // reason box must follow.
    connect(CB_KG, &QCheckBox::clicked, this, [this] {
        if (CB_KG->isChecked())
            CB_QJ->setChecked(false);
        CB_QJClick();
    });
    connect(CB_QJ, &QCheckBox::clicked, this, [this] {
        if (CB_QJ->isChecked())
            CB_KG->setChecked(false);
        CB_QJClick();
    });
    connect(Edit_BM, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_BMExit(); }); });
    // textEdited fires for typing but not for setText. Any keystroke drops the loaded employee,
    // while the code that Edit_BMExit writes back into the field keeps it.
    connect(Edit_BM, &QLineEdit::textEdited, this, [this] { clearEmployee(); });
    connect(btSignIn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSignInClick(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { BitBtn3Click(); }); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { Timer1Timer(); }); });

    // The shifts must be read before RB_SBClick, which picks the nearest one from m_shifts. The
    // timer starts last, when the fields it writes to are filled.
    readShifts();
    Timer1Timer();
    RB_SBClick();
    Timer1.start();
}

TFormKQ_Main::~TFormKQ_Main() = default;

SignKind TFormKQ_Main::kind() const { return RB_XB->isChecked() ? SignKind::Out : SignKind::In; }

// Keeps m_shifts and the combo box in the same order, which btSignInClick relies on when it uses
// the combo index to look up the shift. The selection is carried over by code, not by position; if
// that shift is gone, findData gives -1 and nothing is selected.
void TFormKQ_Main::readShifts()
{
    const QString keep = DBLookupComboboxEh_BC->currentData().toString();
    m_shifts = ReadShifts(MainDb());
    DBLookupComboboxEh_BC->clear();
    for (const Shift &s : m_shifts)
        DBLookupComboboxEh_BC->addItem(s.name, s.code);
    DBLookupComboboxEh_BC->setCurrentIndex(DBLookupComboboxEh_BC->findData(keep));
}

void TFormKQ_Main::Timer1Timer()
{
    // A slow server: the next tick waits for this one.
    if (m_ticking)
        return;
    m_ticking = true;
    // Clears the flag on every way out, including an exception from GetServerDate. If it stayed
    // set, each later tick would return at once and the clock would stand still.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_ticking};
    Edit_Time->setText(GetServerDate().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

// Takes a new server time, so the record date and the proposed shift belong to the same moment.
// With starts at 08:00 and 14:00, signing in at 11:30 is 210 and 150 minutes away, so the second
// is proposed. A shift picked by hand is replaced when this runs; without shifts the index becomes
// -1.
void TFormKQ_Main::RB_SBClick()
{
    const QDateTime now = GetServerDate();
    m_date = now.date();
    const int at = DBLookupComboboxEh_BC->findData(NearestShift(m_shifts, kind(), now));
    DBLookupComboboxEh_BC->setCurrentIndex(at);
}

// Unticking leave also empties the reason, so an old one is not waiting when leave is ticked
// again.
void TFormKQ_Main::CB_QJClick()
{
    ComboBox_SY->setEnabled(CB_QJ->isChecked());
    if (!CB_QJ->isChecked())
        ComboBox_SY->setCurrentText(QString());
}

// Leaves Edit_BM alone, because this also runs while the user is typing in it.
void TFormKQ_Main::clearEmployee()
{
    m_employee.reset();
    m_loadedFor.clear();
    Edit_MC->clear();
}

// Runs both when the field is left and again from btSignInClick, so an employee already loaded for
// the same text is not looked up twice. Blank text returns true without loading anybody: leaving
// an empty field is no refusal, and a caller that needs an employee must test m_employee as well.
bool TFormKQ_Main::Edit_BMExit()
{
    const QString typed = Edit_BM->text().trimmed();
    if (typed.isEmpty() || (m_employee && typed == m_loadedFor))
        return true;
    // Dropped before the lookup, so that neither a refusal nor a database error leaves the
    // previous employee's name beside a new code.
    clearEmployee();
    const std::optional<AttendanceEmployee> e = FindAttendanceEmployee(MainDb(), typed);
    if (!e) {
        ShowMsgBox(this, QStringLiteral("[工号]不存在,请重新填写!"), QStringLiteral("提示"), MB_OK | MB_ICONWARNING);
        Edit_BM->clear();
        Edit_BM->setFocus();
        return false;
    }
    if (!e->enabled) {
        ShowMsgBox(this, QStringLiteral("员工[") + e->name + QStringLiteral("]已停止使用!"), QStringLiteral("提示"),
                   MB_OK | MB_ICONWARNING);
        Edit_BM->clear();
        Edit_BM->setFocus();
        return false;
    }
    m_employee = e;
    // The typed text may be a login name; the field then changes to the code, and m_loadedFor has
    // to hold the code too. Typing "li" for employee 0012 leaves 0012 in both, so the next call
    // finds them equal and skips the query.
    Edit_BM->setText(e->code);
    m_loadedFor = e->code;
    Edit_MC->setText(e->name);
    return true;
}

// Returns true only when a record was written. The checks run from the cheapest to the one that
// waits on a person, and nothing is written until all have passed.
bool TFormKQ_Main::btSignInClick()
{
    // Without a selection an empty text is passed on purpose, so that the check reports the shift
    // as not filled in.
    const int shiftAt = DBLookupComboboxEh_BC->currentIndex();
    if (CheckFilled(this, shiftAt < 0 ? QString() : DBLookupComboboxEh_BC->currentText(), QStringLiteral("班次")))
        return false;
    if (CheckFilled(this, Edit_BM->text(), QStringLiteral("工号")))
        return false;
    if (CB_QJ->isChecked() && ComboBox_SY->currentText().trimmed().isEmpty()) {
        ShowMsgBox(this, QStringLiteral("还没有填写[事由]呢！"), kTip, MB_OK | MB_ICONWARNING);
        ComboBox_SY->setFocus();
        return false;
    }
    // The second test is needed because Edit_BMExit also accepts blank text, and m_employee is
    // dereferenced just below.
    if (!Edit_BMExit() || !m_employee)
        return false;
    SignRequest r;
    r.employee = *m_employee;
    // The combo index is valid here because readShifts fills both lists together.
    r.shift = m_shifts.value(shiftAt);
    r.kind = kind();
    // Absence and leave skip the fingerprint below, since the employee is not there to give one.
    r.absence = CB_KG->isChecked() ? Absence::Absent : CB_QJ->isChecked() ? Absence::Leave : Absence::None;
    r.reason = CB_QJ->isChecked() ? ComboBox_SY->currentText().trimmed() : QString();
    r.remark = Edit_BZ->text();
    r.operatorName = Session().OperatorName;
    // The reader is asked before anything is written: it waits on a person.
    if (r.absence == Absence::None && !VerifyFingerprint(m_employee->fingerprint, this))
        return false;
    // Read after the fingerprint, so time spent at the reader counts and the sign-in is judged at
    // the moment it is confirmed. The same value goes to the field and to the record, which
    // therefore agree.
    const QDateTime now = GetServerDate();
    Edit_Time->setText(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    bool signedIn = false;
    try {
        const SignJudgement j = RecordSignIn(MainDb(), r, now);
        ShowMsgBox(this, j.message, kTip, MB_OK | MB_ICONINFORMATION);
        signedIn = true;
    } catch (const BusinessError &e) {
        // A refusal by the rules, such as a repeated sign-in, falls through to the clearing below:
        // this employee is finished and the next can type.
        ShowMsgBox(this, e.message(), kTip, MB_OK | MB_ICONWARNING);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("签到失败！"), QString::fromStdString(e.what()), kTip,
                             MB_OK | MB_ICONERROR);
        // After a database error the entries stay as they are, so the operator can press the
        // button again without retyping.
        return false;
    }
    Edit_BM->clear();
    // clear() on the field does not emit textEdited, so the employee has to be dropped explicitly.
    clearEmployee();
    Edit_BM->setFocus();
    return signedIn;
}

void TFormKQ_Main::BitBtn1Click()
{
    TFormKQ_MXB w(this);
    ui::runModal(w);
}

void TFormKQ_Main::BitBtn2Click()
{
    TFormKQ_HZB w(this);
    ui::runModal(w);
}

void TFormKQ_Main::BitBtn3Click()
{
    {
        // The block destroys the shift window before the shifts are read again; they may have been
        // added, renamed or removed in it.
        TFormKQ_BC w(this);
        ui::runModal(w);
    }
    readShifts();
}

void TFormKQ_Main::BitBtn4Click() { close(); }

void TFormKQ_Main::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        (RB_SB->isChecked() ? RB_XB : RB_SB)->setChecked(true);
        // setChecked emits no clicked signal, so the shift and date are refreshed here by hand.
        RunGuarded(this, [this] { RB_SBClick(); });
        return;
    case Qt::Key_F2:
        DBLookupComboboxEh_BC->setFocus();
        return;
    case Qt::Key_F3:
        Edit_BM->setFocus();
        return;
    case Qt::Key_F4:
        // Sets the mark rather than toggling it: pressing F4 again keeps the absence, and F5
        // changes it to leave.
        CB_KG->setChecked(true);
        CB_QJ->setChecked(false);
        CB_QJClick();
        btSignIn->setFocus();
        return;
    case Qt::Key_F5:
        CB_QJ->setChecked(true);
        CB_KG->setChecked(false);
        CB_QJClick();
        ComboBox_SY->setFocus();
        return;
    case Qt::Key_F6:
        Edit_BZ->setFocus();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter walks through the fields. Passed on to QDialog, it could press the default button
        // and sign somebody in halfway through the entry.
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// ---- Records and summary

namespace {

// The settings shared by the record list and the summary, which differ in name and caption only.
// The grid columns are not part of it: each window builds them in its own tbHZClick.
forms::ListWindowDef attendanceDef(const QString &formName, const QString &caption)
{
    forms::ListWindowDef def;
    def.formName = formName;
    def.caption = caption;
    def.period = forms::ListPeriod::Today;
    def.department.shown = true;
    def.department.scoped = true;
    def.query = true;
    def.searchAtOnce = false;
    def.print.periodHeader = QStringLiteral("日期:");
    return def;
}

// The part of the filter both windows share. An empty department becomes "%", the mark for all
// departments in the operator's scope; employee and status are left at all, and the record list
// narrows them afterwards.
AttendanceFilter filterOf(forms::ListWindow &w)
{
    const forms::ListRun run = w.CurrentRun();
    AttendanceFilter f;
    f.from = run.from;
    f.to = run.to;
    const QString department = w.Argument(QStringLiteral("department"));
    f.department = department.isEmpty() ? QStringLiteral("%") : department;
    f.employee = QStringLiteral("%");
    return f;
}

} // namespace

forms::ListWindowDef AttendanceRecordsDef() { return attendanceDef(QStringLiteral("FormKQ_MXB"), QStringLiteral("考勤记录")); }

forms::ListWindowDef AttendanceSummaryDef()
{
    return attendanceDef(QStringLiteral("FormKQ_HZB"), QStringLiteral("考勤汇总表"));
}

TFormKQ_MXB::TFormKQ_MXB(QWidget *owner) : forms::ListWindow(owner, AttendanceRecordsDef())
{
    ComboBox_YG = new QComboBox(this);
    ComboBox_YG->setObjectName(QStringLiteral("ComboBox_YG"));
    PanelRow()->addWidget(new QLabel(QStringLiteral("员工："), this));
    PanelRow()->addWidget(ComboBox_YG);
    RG_ZT = new QButtonGroup(this);
    auto *box = new QGroupBox(QStringLiteral("签到状态"), this);
    auto *row = new QHBoxLayout(box);
    auto *all = new QRadioButton(QStringLiteral("全部"), box);
    all->setChecked(true);
    // Id 0 stands for all, which leaves 1 to 6 for the entries of kStatuses.
    RG_ZT->addButton(all, 0);
    row->addWidget(all);
    int id = 1;
    for (const char *status : kStatuses) {
        auto *b = new QRadioButton(QString::fromUtf8(status), box);
        RG_ZT->addButton(b, id++);
        row->addWidget(b);
    }
    TopRows()->addWidget(box);
    connect(DepartmentBox(), &QComboBox::activated, this, [this] { RunGuarded(this, [this] { ComboBox_BMClick(); }); });
    // activated fires only on a user's choice, so the employee list for the initial department is
    // loaded here.
    ComboBox_BMClick();
}

// Refills the employees for the chosen department, which also resets an employee picked earlier.
// The names and codes are copied into the combo box, so the dataset can be local.
void TFormKQ_MXB::ComboBox_BMClick()
{
    db::Dataset employees(&MainDb());
    const QString department = Argument(QStringLiteral("department"));
    OpenEmployeeList(employees, department.isEmpty() ? QStringLiteral("%") : department, QString(),
                     QStringLiteral("ALL"));
    ComboBox_YG->clear();
    for (employees.First(); !employees.Eof(); employees.Next())
        ComboBox_YG->addItem(employees.FieldByName(QStringLiteral("MC")).AsString(),
                             employees.FieldByName(QStringLiteral("BM")).AsString());
    const int all = ComboBox_YG->findData(QStringLiteral("%"));
    // Prefers the entry for all employees, else the first. In an empty list nothing is selected,
    // and tbHZClick then reads an empty code and filters on "%".
    ComboBox_YG->setCurrentIndex(all < 0 ? 0 : all);
}

void TFormKQ_MXB::tbHZClick()
{
    AttendanceFilter f = filterOf(*this);
    const QString employee = ComboBox_YG->currentData().toString();
    f.employee = employee.isEmpty() ? QStringLiteral("%") : employee;
    const int status = RG_ZT->checkedId();
    // Id 2 gives kStatuses[1], "迟到". Id 0, and -1 when no button is checked, give an empty text,
    // which means all; the test also keeps the index from going below zero.
    f.status = status > 0 ? QString::fromUtf8(kStatuses[status - 1]) : QString();
    const SqlCondition q = AttendanceRecordsQuery(MainDb().dialect(), f);
    // The grid is detached while the rows and columns are exchanged, and attached again at the
    // end, so it does not show new rows through old columns.
    Grid()->setDataset(nullptr);
    OpenStatement({q.sql, q.params});
    ui::DataGrid *g = Grid();
    {
        ui::DataGrid::LayoutUpdate update(*g);
        g->clearColumns();
        // The field names must match the columns the record query returns. The hour and minute
        // columns of a pair share the title part before the bar.
        const struct
        {
            const char *field, *title;
            int width;
        } columns[] = {{"RQ", "日期", 80},          {"BMMC", "部门", 90},       {"YGMC", "员工", 70},
                       {"BCMC", "班次", 60},        {"QDLX", "签到类型", 60},   {"QDSJ", "签到时间", 60},
                       {"QDZT", "签到状态", 60},    {"ZD_H", "早到|小时", 40},  {"ZD_M", "早到|分钟", 40},
                       {"CD_H", "迟到|小时", 40},   {"CD_M", "迟到|分钟", 40},  {"ZT_H", "早退|小时", 40},
                       {"ZT_M", "早退|分钟", 40},   {"JB_H", "加班|小时", 40},  {"JB_M", "加班|分钟", 40},
                       {"QJSY", "请假事由", 80},    {"BZ", "备注", 100},        {"CZYMC", "操作员", 60}};
        for (const auto &c : columns)
            g->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
        // These lookups need the columns added above, so they come after the loop.
        g->columnByField(QStringLiteral("RQ"))->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        g->columnByField(QStringLiteral("QDSJ"))->setDisplayFormat(QStringLiteral("HH:mm"));
    }
    g->setDataset(&Rows());
}

TFormKQ_HZB::TFormKQ_HZB(QWidget *owner) : forms::ListWindow(owner, AttendanceSummaryDef()) {}

// Covers all employees and statuses of the chosen period and department, since filterOf is used
// unchanged.
void TFormKQ_HZB::tbHZClick()
{
    const SqlCondition q = AttendanceSummaryQuery(MainDb().dialect(), filterOf(*this));
    Grid()->setDataset(nullptr);
    OpenStatement({q.sql, q.params});
    ui::DataGrid *g = Grid();
    {
        ui::DataGrid::LayoutUpdate update(*g);
        g->clearColumns();
        g->addColumn(QStringLiteral("BMMC"), QStringLiteral("部门"), 100);
        g->addColumn(QStringLiteral("YGBM"), QStringLiteral("员工编码"), 70);
        g->addColumn(QStringLiteral("YGMC"), QStringLiteral("员工姓名"), 80);
        // The status columns come from the shared table, so their order and titles are changed
        // there and not here. Each column name must be one the summary query returns.
        for (const AttendanceCount &c : kAttendanceCounts)
            g->addColumn(QLatin1String(c.column), QString::fromUtf8(c.title), 60).setDisplayFormat(QStringLiteral("0"));
    }
    g->setDataset(&Rows());
}

void RegisterAttendanceWindows(forms::ModuleRegistry &modules)
{
    // Only the sign-in dialog is registered here; the records, the summary and the shift table are
    // opened from its buttons. The factory makes a new dialog on each call and hands it the owner
    // as parent.
    modules.addCommand({QStringLiteral("FZ_KQ"), {}, [](QWidget *o) -> QDialog * { return new TFormKQ_Main(o); }});
}

} // namespace lumora::accounting
