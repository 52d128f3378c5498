/*
 * Runs the pharmacist review of prescriptions: a queue window lists them by period, department and
 * state, and two small dialogs take the pass or return decision. Toolbar handlers read the current
 * row of SQL_List, hand its number and shown state to the review functions, then query again so
 * that the list shows what is stored. In remote mode the decision goes through the registered
 * record window, otherwise through TFormXS_CF_Audit1. The openers for other windows are shared by
 * the queue windows and start empty, so they must be registered before the actions that depend on
 * them can run.
 */
#include "retail/review/prescription_review_form.h"
#include "retail/prescriptions/prescription_picker.h"
#include "retail/prescriptions/prescription_record.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/field.h"
#include "platform/media/sound_player.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QSqlQuery>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// Title of the message boxes that the counter dialog and the queue show.
const QString kHint = QStringLiteral("提示：");

// The decision radios, the remark and the two buttons every review dialog shares.
struct DecisionControls
{
    // Plain pointers: the dialog is the Qt parent of these widgets and deletes them, so the struct
    // can be copied and dropped freely.
    QRadioButton *pass, *ret;
    QLineEdit *remark;
    QPushButton *sure, *cancel;
};

// Builds the shared lower part of a review dialog and returns its widgets for the caller to store
// in its own members. Rows the caller put into `form` beforehand stay above the decision. `form`
// joins `outer` here, so it must not already belong to another layout. The creation order also
// gives the default tab order, which Enter follows through focusNextChild.
DecisionControls addDecisionControls(QDialog *dialog, QFormLayout *form, QVBoxLayout *outer)
{
    DecisionControls c;
    c.pass = new QRadioButton(QStringLiteral("通过"), dialog);
    c.pass->setObjectName(QStringLiteral("RadioButton_TG"));
    // The radios share a parent and are therefore exclusive. With one checked from the start, a
    // handler can read "not passed" as "returned" without a third case.
    c.pass->setChecked(true);
    c.ret = new QRadioButton(QStringLiteral("退回"), dialog);
    c.ret->setObjectName(QStringLiteral("RadioButton_TH"));
    auto *radios = new QHBoxLayout;
    radios->addWidget(c.pass);
    radios->addWidget(c.ret);
    radios->addStretch();
    form->addRow(radios);
    c.remark = new QLineEdit(dialog);
    c.remark->setObjectName(QStringLiteral("Edit_PZ"));
    // Counted in characters, and it also cuts text set by code, so an opinion read from this box
    // has at most 50.
    c.remark->setMaxLength(50);
    form->addRow(QStringLiteral("审批意见："), c.remark);
    outer->addLayout(form);
    c.sure = new QPushButton(QStringLiteral("确定(&O)"), dialog);
    c.sure->setObjectName(QStringLiteral("btSure"));
    c.cancel = new QPushButton(QStringLiteral("取消(&C)"), dialog);
    c.cancel->setObjectName(QStringLiteral("btCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(c.sure);
    buttons->addWidget(c.cancel);
    outer->addLayout(buttons);
    // Enter moves between the fields; only a click or Alt+O confirms.
    c.sure->setAutoDefault(false);
    c.cancel->setAutoDefault(false);
    QObject::connect(c.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return c;
}

// Enter on a field moves to the next one; on a button it presses it.
bool enterMoves(QDialog *dialog, QKeyEvent *event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad, so both have to be tested.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Radio buttons are not QPushButtons, so Enter moves on from them too. With no focused widget
    // the cast gives null and the result is true, which sends the focus to the first field it can
    // reach.
    return !qobject_cast<QPushButton *>(dialog->focusWidget());
}

} // namespace

// The caller owns the returned dialog, though `owner` would also delete it as its Qt parent if it
// went first.
TFormXS_CF_Audit0 *TFormXS_CF_Audit0::CreateForCheck(QWidget *owner, int verification)
{
    return new TFormXS_CF_Audit0(owner, verification);
}

// Mode 0 selects the fingerprint, and any other value the password. Verify is set here but not
// called until btSureClick, so a replacement assigned in between takes effect.
TFormXS_CF_Audit0::TFormXS_CF_Audit0(QWidget *owner, int verification)
    : QDialog(owner), m_fingerprint(verification == 0)
{
    setObjectName(QStringLiteral("TFormXS_CF_Audit0"));
    setWindowTitle(QStringLiteral("药师审方"));
    Verify = DeviceFingerprintCheck(this);
    auto *outer = new QVBoxLayout(this);
    const DecisionControls c = addDecisionControls(this, new QFormLayout, outer);
    RadioButton_TG = c.pass;
    RadioButton_TH = c.ret;
    Edit_PZ = c.remark;
    btSure = c.sure;
    btCancel = c.cancel;
    connect(btSure, &QPushButton::clicked, this, &TFormXS_CF_Audit0::btSureClick);
}

// Proof of identity comes first. When it fails the dialog stays open with the radios and remark as
// they were, and Decision and Opinion are still unset. They are filled just before accept(), so a
// cancelled dialog leaves both empty.
void TFormXS_CF_Audit0::btSureClick()
{
    if (!ProveOperator(MainDb(), m_fingerprint, Verify))
        return;
    Decision = RadioButton_TG->isChecked() ? QStringLiteral("4") : QStringLiteral("5");
    Opinion = Edit_PZ->text();
    accept();
}

void TFormXS_CF_Audit0::keyPressEvent(QKeyEvent *event)
{
    if (enterMoves(this, event))
        focusNextChild();
    else
        QDialog::keyPressEvent(event);
}

TFormXS_CF_Audit1 *TFormXS_CF_Audit1::CreateForDepartment(QWidget *owner, const QString &department,
                                                          const QString &prescriptionType, int verification)
{
    return new TFormXS_CF_Audit1(owner, department, prescriptionType, verification);
}

// The pharmacist and password rows are created before the shared controls, so both the layout and
// the tab order run from name to password to decision. The prescription type is kept for
// CheckOnSiteReviewer, which needs it at confirmation.
TFormXS_CF_Audit1::TFormXS_CF_Audit1(QWidget *owner, const QString &department, const QString &prescriptionType,
                                     int verification)
    : QDialog(owner), m_type(prescriptionType), m_fingerprint(verification == 0)
{
    setObjectName(QStringLiteral("TFormXS_CF_Audit1"));
    setWindowTitle(QStringLiteral("药师审方"));
    Verify = DeviceFingerprintCheck(this);
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    ComboBox_SFYS = new QComboBox(this);
    ComboBox_SFYS->setObjectName(QStringLiteral("ComboBox_SFYS"));
    // The name is shown and the code travels as item data: btSureClick checks the code but hands
    // the name back in Pharmacist.
    for (const lumora::retail::Pharmacist &p : DepartmentPharmacists(MainDb(), department))
        ComboBox_SFYS->addItem(p.name, p.code);
    // QComboBox selects the first item by itself once one is added, so -1 has to be set
    // explicitly. One pharmacist is preselected; with none or with two or more the box starts
    // empty and the operator must choose.
    ComboBox_SFYS->setCurrentIndex(ComboBox_SFYS->count() == 1 ? 0 : -1);
    form->addRow(QStringLiteral("审方药师："), ComboBox_SFYS);
    Label_Password = new QLabel(QStringLiteral("密码："), this);
    Edit_Password = new QLineEdit(this);
    Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
    Edit_Password->setEchoMode(QLineEdit::Password);
    form->addRow(Label_Password, Edit_Password);
    // Label and box are hidden together in fingerprint mode. The box still exists, so btSureClick
    // can read its empty text without a separate branch.
    Label_Password->setVisible(!m_fingerprint);
    Edit_Password->setVisible(!m_fingerprint);
    const DecisionControls c = addDecisionControls(this, form, outer);
    RadioButton_TG = c.pass;
    RadioButton_TH = c.ret;
    Edit_PZ = c.remark;
    btSure = c.sure;
    btCancel = c.cancel;
    connect(btSure, &QPushButton::clicked, this, &TFormXS_CF_Audit1::btSureClick);
}

// Checks the chosen pharmacist before any result is written. A failed check keeps the dialog open
// for another try; a passed one copies the fields that the opener reads after accept().
void TFormXS_CF_Audit1::btSureClick()
{
    // No selection goes on as an empty code, leaving the refusal and its message to
    // CheckOnSiteReviewer.
    const QString code = ComboBox_SFYS->currentIndex() < 0 ? QString() : ComboBox_SFYS->currentData().toString();
    const OnSiteCheck check =
        CheckOnSiteReviewer(MainDb(), code, Edit_Password->text(), m_type, m_fingerprint, Verify);
    // A refusal may come without a message, in which case no box is shown. The focus is set after
    // the box closes, so that the operator lands on the field to correct.
    if (!check.passed) {
        if (!check.message.isEmpty())
            ShowMsgBox(this, check.message, kHint, MB_OK | MB_ICONWARNING);
        if (check.focus == OnSiteCheck::Focus::Pharmacist)
            ComboBox_SFYS->setFocus();
        else if (check.focus == OnSiteCheck::Focus::Password)
            Edit_Password->setFocus();
        return;
    }
    Pharmacist = ComboBox_SFYS->currentText();
    Decision = RadioButton_TG->isChecked() ? QStringLiteral("4") : QStringLiteral("5");
    Opinion = Edit_PZ->text();
    accept();
}

void TFormXS_CF_Audit1::keyPressEvent(QKeyEvent *event)
{
    if (enterMoves(this, event))
        focusNextChild();
    else
        QDialog::keyPressEvent(event);
}

} // namespace lumora::retail

namespace lumora::retail {

namespace {

const QString kQueueName = QStringLiteral("TFormXS_CF_Manager");

// A function-local static is built at first use, so an opener can be registered however early in
// program start. It is empty until then, and callers test it before calling.
TFormXS_CF_Manager::RecordOpener &recordOpener()
{
    static TFormXS_CF_Manager::RecordOpener opener;
    return opener;
}
TFormXS_CF_Manager::Opener &headerEditOpener()
{
    static TFormXS_CF_Manager::Opener opener;
    return opener;
}
TFormXS_CF_Manager::Opener &optionsOpener()
{
    static TFormXS_CF_Manager::Opener opener;
    return opener;
}

// Both strings are literals and need no ownership. Titles hold Chinese text and are decoded as
// UTF-8, while field names are plain ASCII.
struct QueueColumn
{
    const char *field;
    const char *title;
};

// The order here is the column order in the grid. The constructor fetches the SFZT column by name,
// and in veterinary mode XB, NL, DZ and XM as well, and uses the results directly, so these
// entries must stay in the table.
const QueueColumn kQueueColumns[] = {
    {"ID", "单号"},       {"RQ", "开方日期"},   {"SFZT", "审方状态"}, {"XM", "姓名"},       {"XB", "性别"},
    {"NL", "年龄"},       {"DZ", "地址"},       {"DH", "电话"},       {"CFLY", "处方来源"}, {"CFLX", "处方类型"},
    {"CFYS", "处方医师"}, {"SFYS", "审方药师"}, {"SFRQ", "审方日期"}, {"BMMC", "部门"},     {"ZDR", "制单人"},
    {"PZ", "审批意见"},   {"BZ", "备注"},
};

QLineEdit *searchBox(QWidget *owner, const char *name)
{
    auto *e = new QLineEdit(owner);
    e->setObjectName(QLatin1String(name));
    return e;
}

} // namespace

// The setters replace the opener for the whole program, and an empty one takes the action away. A
// queue that is already open adjusts its buttons at its next UpdateButtons.
void TFormXS_CF_Manager::SetRecordOpener(RecordOpener opener)
{
    recordOpener() = std::move(opener);
}
void TFormXS_CF_Manager::SetHeaderEditOpener(Opener opener)
{
    headerEditOpener() = std::move(opener);
}
void TFormXS_CF_Manager::SetOptionsOpener(Opener opener)
{
    optionsOpener() = std::move(opener);
}

// The order matters: tool buttons exist before SQL_List can scroll, because AfterScroll calls
// UpdateButtons, which touches them. The poller is created before LoadQueueSettings and
// tbQueryClick, which both use it. The period and department are set before the closing
// tbQueryClick, which reads them for the first list.
TFormXS_CF_Manager::TFormXS_CF_Manager(QWidget *owner, media::SoundPlayer *player)
    : QWidget(owner), SQL_List(&MainDb()), SQL_BM(&MainDb())
{
    setObjectName(kQueueName);
    setWindowTitle(QStringLiteral("远程审方"));
    // A player passed in stays the caller's. One made here is kept in m_ownPlayer, which the class
    // declares before m_poller, so it is destroyed after the poller that was given a reference to
    // it.
    if (!player) {
        m_ownPlayer = std::make_unique<media::QtSoundPlayer>();
        player = m_ownPlayer.get();
    }
    m_poller = std::make_unique<ReviewPoller>(MainDb(), *player, this);

    const auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    tbAdd = button("tbAdd", "新增[&N]");
    tbSubmit = button("tbSubmit", "提交[&S]");
    tbAccept = button("tbAccept", "接收[&J]");
    tbReview = button("tbReview", "审方[&A]");
    tbEdit = button("tbEdit", "编辑[&M]");
    tbDelete = button("tbDelete", "删除[&D]");
    tbExit = button("tbExit", "退出[&E]");
    tbQuery = button("tbQuery", "查询[&R]");
    tbConfig = button("tbConfig", "配置[&O]");

    Period = new PeriodPanel(this);
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    auto *states = new QGroupBox(QStringLiteral("审方状态"), this);
    auto *stateRow = new QHBoxLayout(states);
    RadioGroup_SFZT = new QButtonGroup(this);
    const QStringList stateNames{QStringLiteral("全部状态"), QStringLiteral("处方登记"), QStringLiteral("处方提交"),
                                 QStringLiteral("审方接收"), QStringLiteral("审方通过"), QStringLiteral("审方退回")};
    // The index becomes the button id and, in tbQueryClick, the state code: 审方接收 is at index 3 and
    // so queries state "3". Reordering the names would change what each button finds.
    for (int i = 0; i < stateNames.size(); ++i) {
        auto *r = new QRadioButton(stateNames.at(i), states);
        RadioGroup_SFZT->addButton(r, i);
        stateRow->addWidget(r);
    }
    RadioGroup_SFZT->button(0)->setChecked(true);
    Edit_ID = searchBox(this, "Edit_ID");
    Edit_XM = searchBox(this, "Edit_XM");
    Edit_DZ = searchBox(this, "Edit_DZ");
    Edit_DH = searchBox(this, "Edit_DH");
    Edit_Filter = searchBox(this, "Edit_Filter");

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setDataset(&SQL_List);
    for (const QueueColumn &c : kQueueColumns) {
        ui::DataGridColumn &col = DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title));
        if (QLatin1String(c.field) == QLatin1String("RQ") || QLatin1String(c.field) == QLatin1String("SFRQ"))
            col.setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    // A small in-memory table that turns the stored codes into names for the SFZT column. The
    // fields must be defined before CreateDataSet. Rows run from 1 to 5, since 0 exists as a
    // choice in the filter but not as a state.
    SQL_States.AddField(QStringLiteral("BM"), db::FieldType::String, 1);
    SQL_States.AddField(QStringLiteral("MC"), db::FieldType::String, 10);
    SQL_States.CreateDataSet();
    for (int state = 1; state <= 5; ++state) {
        SQL_States.Append();
        SQL_States.FieldByName(QStringLiteral("BM")).SetAsString(QString::number(state));
        SQL_States.FieldByName(QStringLiteral("MC")).SetAsString(PrescriptionStateName(QString::number(state)));
        SQL_States.Post();
    }
    DBGridEh1->columnByField(QStringLiteral("SFZT"))->setPickList(&SQL_States, QStringLiteral("BM"), QStringLiteral("MC"));
    if (Settings().VeterinaryMode) {
        for (const char *hidden : {"XB", "NL", "DZ"})
            DBGridEh1->columnByField(QLatin1String(hidden))->setVisible(false);
        DBGridEh1->columnByField(QStringLiteral("XM"))->setTitle(QStringLiteral("畜主姓名"));
    }
    // Paints returned prescriptions, state "5", in red. The value is taken from the row being
    // drawn, not from the current record. An invalid QColor stands for no special colour, also
    // while the list is closed.
    DBGridEh1->setRowTextColor([this](int row) {
        const db::Field *state = SQL_List.Active() ? SQL_List.FindField(QStringLiteral("SFZT")) : nullptr;
        return state && db::convert::toText(SQL_List.ValueAt(row, *state)) == QLatin1String("5") ? QColor(Qt::red)
                                                                                                 : QColor();
    });

    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {tbAdd, tbSubmit, tbAccept, tbReview, tbEdit, tbDelete, tbQuery, tbConfig, tbExit})
        tools->addWidget(b);
    tools->addStretch();
    auto *filters = new QHBoxLayout;
    filters->addWidget(Period);
    filters->addWidget(new QLabel(QStringLiteral("部门："), this));
    filters->addWidget(DBLookupComboboxEh_BM);
    filters->addWidget(states);
    filters->addStretch();
    auto *search = new QHBoxLayout;
    const std::pair<const char *, QLineEdit *> boxes[] = {
        {"单号：", Edit_ID}, {"姓名：", Edit_XM}, {"地址：", Edit_DZ}, {"电话：", Edit_DH}, {"过滤(F3)：", Edit_Filter}};
    for (const auto &[label, box] : boxes) {
        search->addWidget(new QLabel(QString::fromUtf8(label), this));
        search->addWidget(box);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(filters);
    layout->addLayout(search);
    layout->addWidget(DBGridEh1, 1);

    connect(tbAdd, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbAddClick);
    connect(tbSubmit, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbSubmitClick);
    connect(tbAccept, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbAcceptClick);
    connect(tbReview, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbReviewClick);
    connect(tbEdit, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbEditClick);
    connect(tbDelete, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbDeleteClick);
    // The signal carries a bool, which does not fit the QString parameter. The lambda drops it and
    // lets the number default to empty.
    connect(tbQuery, &QPushButton::clicked, this, [this] { tbQueryClick(); });
    connect(tbConfig, &QPushButton::clicked, this, &TFormXS_CF_Manager::tbConfigClick);
    // Inside an MDI area the surrounding frame is closed instead of the widget within it. Testing
    // the class by name spares the include of its header.
    connect(tbExit, &QPushButton::clicked, this, [this] {
        if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { DBGridEh1DblClick(); });
    // Moving to another row can change the state, and with it the actions allowed, so the buttons
    // follow the cursor.
    SQL_List.AfterScroll = [this](db::Dataset &) { UpdateButtons(); };
    // Filters the loaded rows without a new query; clearing the box shows them all again. The
    // visible row may change or vanish, so the buttons are refreshed here too.
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        SQL_List.SetFilter(ReviewQueueFilter(text));
        SQL_List.SetFiltered(!text.isEmpty());
        UpdateButtons();
    });

    PlaceForm(this, QStringLiteral("F"), QString());
    Period->setPeriod(Session().CurrentRQ, Session().CurrentRQ);
    m_headerEdit = !CheckSpecialRight(this, QStringLiteral("CFTZ"));
    if (m_headerEdit)
        DBGridEh1->setToolTip(QStringLiteral("双击－编辑处方标题信息"));
    OpenDepartmentList(SQL_BM, false, true, QStringLiteral("ALL"));
    for (SQL_BM.First(); !SQL_BM.Eof(); SQL_BM.Next())
        DBLookupComboboxEh_BM->addItem(SQL_BM.FieldByName(QStringLiteral("MC")).AsString(),
                                       SQL_BM.FieldByName(QStringLiteral("BM")).AsString());
    // findData gives -1 when there is no "%" entry, and max then turns that into 0, the first
    // department.
    DBLookupComboboxEh_BM->setCurrentIndex(std::max(0, DBLookupComboboxEh_BM->findData(QStringLiteral("%"))));
    // The operator's title and posts are read once per window, so a change to the employee's
    // record counts from the next window opened. Without a matching row both stay empty and go to
    // ReviewerRefusal like that.
    QSqlQuery own = MainDb().query(QStringLiteral("select ZC,GW from BM_YG where BM=?"), {Session().OperatorCode});
    if (own.next()) {
        m_title = db::convert::toText(own.value(0));
        m_posts = db::convert::toText(own.value(1));
    }
    // The mark starts at midnight of the session date. It has to be set before the first query,
    // which passes the poller's current mark on to NewestSeen.
    m_poller->setSeen(QDateTime(Session().CurrentRQ, QTime(0, 0)));
    LoadQueueSettings();
    tbQueryClick();
}

TFormXS_CF_Manager::~TFormXS_CF_Manager() = default;

// One load serves the poller, the buttons and tbReviewClick, so they work from the same settings.
// It runs at construction and again after the options window.
void TFormXS_CF_Manager::LoadQueueSettings()
{
    m_settings = LoadReviewSettings();
    m_poller->apply(m_settings);
    UpdateButtons();
}

// An empty result means that there is no open list or no row, and the action handlers use it as
// their signal to do nothing.
QString TFormXS_CF_Manager::currentNumber() const
{
    return SQL_List.Active() && !SQL_List.IsEmpty() ? SQL_List.FieldByName(QStringLiteral("ID")).AsString() : QString();
}

QString TFormXS_CF_Manager::currentState() const
{
    return SQL_List.Active() && !SQL_List.IsEmpty() ? SQL_List.FieldByName(QStringLiteral("SFZT")).AsString() : QString();
}

// Collects the filter controls into a QueueQuery, reopens SQL_List and then restores the text
// filter and the position. Reopening loses the current row, so handlers save the number first and
// pass it in here.
void TFormXS_CF_Manager::tbQueryClick(const QString &number)
{
    QueueQuery q;
    q.from = Period->from();
    q.to = Period->to();
    q.department = DBLookupComboboxEh_BM->currentData().toString();
    // Id 0 is 全部状态 and leaves q.state unset, while 1 to 5 are passed on as text.
    const int state = RadioGroup_SFZT->checkedId();
    if (state > 0)
        q.state = QString::number(state);
    q.number = Edit_ID->text().trimmed();
    q.name = Edit_XM->text().trimmed();
    q.address = Edit_DZ->text().trimmed();
    q.phone = Edit_DH->text().trimmed();
    // The newest date seen is taken over every row, not only those the filter box shows.
    SQL_List.SetFiltered(false);
    OpenReviewQueue(SQL_List, q);
    m_poller->setSeen(NewestSeen(SQL_List, m_poller->seen()));
    // The filter was switched off above and the text has not changed, so textChanged will not
    // bring it back. It must be restored before Locate, so that the search runs on the rows that
    // are shown.
    if (!Edit_Filter->text().isEmpty()) {
        SQL_List.SetFilter(ReviewQueueFilter(Edit_Filter->text()));
        SQL_List.SetFiltered(true);
    }
    if (!number.isEmpty())
        SQL_List.Locate(QStringLiteral("ID"), {number});
    UpdateButtons();
}

// Combines what the row's state permits with what the program has registered. Without a row the
// default QueueButtons apply, yet adding and the options do not depend on a row and remain
// available on an empty list.
void TFormXS_CF_Manager::UpdateButtons()
{
    const bool any = SQL_List.Active() && !SQL_List.IsEmpty();
    const QString state = currentState();
    // The login name is lowered before the comparison, so "Admin" and "ADMIN" count as well.
    const QueueButtons b = any ? QueueButtonsFor(state, m_settings.remote, Session().LoginName.toLower() == QLatin1String("admin"))
                               : QueueButtons{};
    const bool records = bool(recordOpener());
    tbAdd->setEnabled(records);
    // One button serves both purposes: the caption changes with the row, while a click ends in
    // tbEditClick either way.
    tbEdit->setText(b.view ? QStringLiteral("调阅[&L]") : QStringLiteral("编辑[&M]"));
    tbEdit->setEnabled(records && (b.edit || b.view));
    tbSubmit->setEnabled(b.submit);
    tbAccept->setEnabled(b.accept);
    // The remote decision is taken in the prescription window.
    tbReview->setEnabled(b.review && (!m_settings.remote || records));
    tbDelete->setEnabled(b.remove);
    tbConfig->setEnabled(bool(optionsOpener()));
}

// An empty number asks for a new prescription. The list is queried again whether or not one was
// saved, since the opener returns nothing.
void TFormXS_CF_Manager::tbAddClick()
{
    if (!recordOpener())
        return;
    recordOpener()(this, QString(), 0);
    tbQueryClick();
}

// The number is copied out first because the query afterwards replaces the rows it came from.
void TFormXS_CF_Manager::tbEditClick()
{
    const QString number = currentNumber();
    if (number.isEmpty() || !recordOpener())
        return;
    recordOpener()(this, number, 0);
    tbQueryClick(number);
}

// Passes the state as the list last loaded it together with the number. Both outcomes end in a new
// query, so after a refusal the operator sees the stored state.
void TFormXS_CF_Manager::tbSubmitClick()
{
    const QString number = currentNumber();
    if (number.isEmpty())
        return;
    if (SubmitForReview(MainDb(), number, currentState()))
        ShowMsgBox(this, QStringLiteral("【提交处方】成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    else
        ShowMsgBox(this, QString::fromUtf8(SubmitChangedText), kHint, MB_OK | MB_ICONWARNING);
    tbQueryClick(number);
}

// Works like tbSubmitClick, but also passes the operator's name for the acceptance.
void TFormXS_CF_Manager::tbAcceptClick()
{
    const QString number = currentNumber();
    if (number.isEmpty())
        return;
    if (AcceptForReview(MainDb(), number, currentState(), Session().OperatorName))
        ShowMsgBox(this, QStringLiteral("【接收处方】成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    else
        ShowMsgBox(this, QString::fromUtf8(AcceptChangedText), kHint, MB_OK | MB_ICONWARNING);
    tbQueryClick(number);
}

// Takes one of two routes. In remote mode the operator's posts and title are checked against the
// prescription type, and the record window then opens in mode 1 for the decision. At the counter
// the dialog returns the decision and this method stores it.
void TFormXS_CF_Manager::tbReviewClick()
{
    const QString number = currentNumber();
    if (number.isEmpty())
        return;
    const QString type = SQL_List.FieldByName(QStringLiteral("CFLX")).AsString();
    if (m_settings.remote) {
        const QString refusal = ReviewerRefusal(m_posts, m_title, type);
        if (!refusal.isEmpty()) {
            ShowMsgBox(this, refusal, kHint, MB_OK | MB_ICONWARNING);
            return;
        }
        if (recordOpener())
            recordOpener()(this, number, 1);
        tbQueryClick(number);
        return;
    }
    // Taken before the modal dialog, whose event loop lets other events run. StoreReviewDecision
    // thus gets the state the decision was based on, whatever the list holds by then.
    const QString seen = currentState();
    // The department is the prescription's own BMBM, not the one chosen in the filter, so the
    // query has to deliver that field although no column shows it. The fingerprint setting is
    // turned into the mode the dialog expects: true gives 0, false gives 1.
    std::unique_ptr<TFormXS_CF_Audit1> dialog(TFormXS_CF_Audit1::CreateForDepartment(
        this, SQL_List.FieldByName(QStringLiteral("BMBM")).AsString(), type, m_settings.fingerprint ? 0 : 1));
    if (ui::runModal(*dialog) != QDialog::Accepted)
        return;
    // The values are given by position, so they must keep the member order of ReviewDecision.
    const ReviewDecision decision{dialog->Decision, dialog->Opinion, dialog->Pharmacist};
    if (!StoreReviewDecision(MainDb(), number, seen, decision))
        ShowMsgBox(this, QString::fromUtf8(ReviewChangedText), kHint, MB_OK | MB_ICONWARNING);
    tbQueryClick(number);
}

// This method can also be called without the button, so it repeats the button's own condition.
// DeletePrescription works on SQL_List directly, and the query that follows names no number
// because the row may be gone.
void TFormXS_CF_Manager::tbDeleteClick()
{
    // One in review or passed goes only by the administrator's hand.
    if (currentNumber().isEmpty() || !tbDelete->isEnabled())
        return;
    DeletePrescription(this, MainDb(), SQL_List);
    tbQueryClick();
}

// The options may have changed the review mode or polling, so the settings are reloaded. The rows
// stay as they are.
void TFormXS_CF_Manager::tbConfigClick()
{
    if (!optionsOpener())
        return;
    optionsOpener()(this, QString());
    LoadQueueSettings();
}

// Needs the header edit to be allowed for this operator, a current row and a registered window; if
// one is missing, the double click does nothing.
void TFormXS_CF_Manager::DBGridEh1DblClick()
{
    const QString number = currentNumber();
    if (!m_headerEdit || number.isEmpty() || !headerEditOpener())
        return;
    headerEditOpener()(this, number);
    tbQueryClick(number);
}

// Handled keys return without reaching the base class, which would ignore them and let them travel
// on to the parent.
void TFormXS_CF_Manager::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        Period->DateFrom()->setFocus();
        return;
    case Qt::Key_F2:
        DBLookupComboboxEh_BM->setFocus();
        return;
    case Qt::Key_F3:
        Edit_Filter->setFocus();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace lumora::retail
