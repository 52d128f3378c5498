/*
 * Shows one drug rejection report in a dialog and writes it back to GSP_YPJSBGD through a cached
 * dataset. The constructor builds the controls over a field binder, then LoadRecord fills them,
 * either from the list's current report or with a new one. Typed drug codes and the drug picker
 * both end in takeDrug, and the three signature buttons all run btQZ1Click, which insists that the
 * step before is signed. Nothing reaches the database before btSaveClick, which checks the record
 * and applies it in one transaction. Each way of closing the dialog passes through done, where
 * unsaved changes raise a question.
 */
#include "purchasing/arrival/rejection_report.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/texts.h"
#include "core/signoff/sign_off.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::purchasing {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kTable = QStringLiteral("GSP_YPJSBGD");

// One signing step; steps are numbered from 1 in the columns and in the handlers, so step n is
// found at index n - 1.
struct Step
{
    const char *group;
    const char *title; // named in the messages
    const char *post;  // the post asked for the signature
};
// The order of the rows is the order of signing, since btQZ1Click asks for the signature of the
// row before.
const Step kStepInfo[TFormGSP_YPJSBGD_Add::kSteps] = {
    {"验收部门", "验收人", "验收岗"},
    {"业务部门", "业务部门负责人", "销售岗"},
    {"质管部门", "质管部门负责人", "质管岗"},
};

// Builds the name that belongs to a step: "QZ" and 2 give QZ2. The signer, date and opinion
// columns and the object names of the sign buttons all depend on this numbering from 1 to 3.
QString stepField(const char *prefix, int step)
{
    return QLatin1String(prefix) + QString::number(step);
}

// Each pair holds the report's column first and the drug's column second, so the report's GJQY is
// filled from the drug's GHSMC.
const masterdata::DrugColumnCopy kDrugColumns[] = {
    {"YPBM", "BM"},   {"YPMC", "MC"},   {"YPGG", "GG"},     {"JXMC", "JXMC"}, {"SCCJ", "SCCJ"},
    {"TYMC", "TYMC"}, {"PZWH", "PZWH"}, {"JLDW", "JLDW"}, {"GJQY", "GHSMC"},
};

// The session's working date at midnight, not the clock of the computer. Signature dates therefore
// carry no time of day.
QDateTime businessDate()
{
    return QDateTime(Session().CurrentRQ, QTime(0, 0));
}

} // namespace

// m_binder is given m_report, which works because m_report is declared before it in the class and
// is therefore constructed first. Keep that order of declaration.
TFormGSP_YPJSBGD_Add::TFormGSP_YPJSBGD_Add(QWidget *owner, db::Dataset *list)
    : QDialog(owner), m_list(list), m_report(&MainDb()), m_departments(&MainDb()), m_found(&MainDb()),
      m_binder(m_report, this)
{
    setObjectName(QStringLiteral("FormGSP_YPJSBGD_Add"));
    setWindowTitle(QStringLiteral("药品拒收报告单") + (list ? QStringLiteral("－编辑") : QStringLiteral("－新增")));
    // With cached updates, edits and signatures stay in memory until btSaveClick applies them.
    // Editing relies on this when it asks for pending updates.
    m_report.SetCachedUpdates(true);
    m_report.SetUpdateTable(kTable);
    m_report.SetKeyFields(QStringLiteral("ID"));
    OpenDepartmentList(m_departments, true, true, QString());

    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this, &m_binder);
    m_department = fields.lookup(0, 0, QStringLiteral("部门："), QStringLiteral("BMBM"), m_departments,
                                 QStringLiteral("BM"), QStringLiteral("MC"));
    m_department->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    m_drugCode = fields.edit(1, 0, QStringLiteral("药品编码："), QStringLiteral("YPBM"));
    m_choice = new QPushButton(QStringLiteral("..."), this);
    m_choice->setObjectName(QStringLiteral("btChoice"));
    m_choice->setFixedWidth(28);
    grid->addWidget(m_choice, 1, 2);
    fields.edit(1, 3, QStringLiteral("药品名称："), QStringLiteral("YPMC"));
    fields.edit(2, 0, QStringLiteral("通用名称："), QStringLiteral("TYMC"));
    fields.edit(2, 3, QStringLiteral("规格："), QStringLiteral("YPGG"));
    fields.edit(3, 0, QStringLiteral("剂型："), QStringLiteral("JXMC"));
    fields.edit(3, 3, QStringLiteral("单位："), QStringLiteral("JLDW"));
    fields.edit(4, 0, QStringLiteral("生产厂家："), QStringLiteral("SCCJ"));
    fields.edit(4, 3, QStringLiteral("批准文号："), QStringLiteral("PZWH"));
    fields.edit(5, 0, QStringLiteral("购进企业："), QStringLiteral("GJQY"), 4);
    fields.edit(6, 0, QStringLiteral("批号："), QStringLiteral("SCPH"));
    // The expiry picker is placed without a column, unlike the edits around it. LoadRecord sets it
    // from YXQZ and btSaveClick writes it back, so code that changes YXQZ in between must also set
    // the picker.
    m_expiry = fields.place(6, 3, QStringLiteral("有效期至："), new QDateEdit(this));
    m_expiry->setObjectName(QStringLiteral("DateTimePicker_YXQZ"));
    m_expiry->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_expiry->setCalendarPopup(true);
    m_quantity = fields.edit(7, 0, QStringLiteral("拒收数量："), QStringLiteral("SL"));
    fields.memo(8, 0, QStringLiteral("拒收原因："), QStringLiteral("JSYY"), 4);
    root->addLayout(grid);

    for (int n = 1; n <= kSteps; ++n) {
        auto *box = new QGroupBox(QString::fromUtf8(kStepInfo[n - 1].group), this);
        auto *stepGrid = new QGridLayout(box);
        LabelledFields stepFields(stepGrid, box, &m_binder);
        m_opinion[n - 1] = stepFields.memo(0, 0, QStringLiteral("处理意见："), stepField("YJ", n), 5);
        QLineEdit *signer = stepFields.edit(1, 0, QString::fromUtf8(kStepInfo[n - 1].title) + QStringLiteral("："),
                                            stepField("QZ", n));
        QLineEdit *date = stepFields.edit(1, 2, QStringLiteral("日期："), stepField("RQ", n));
        // Signer and date can only be filled by the signature button; typing here would get round
        // the password.
        signer->setReadOnly(true);
        date->setReadOnly(true);
        m_sign[n - 1] = new QPushButton(QStringLiteral("签字"), box);
        m_sign[n - 1]->setObjectName(stepField("btQZ", n));
        m_sign[n - 1]->setProperty("Tag", n);
        stepGrid->addWidget(m_sign[n - 1], 1, 5);
        // The step number is captured by value, as n changes with every turn of the loop and is
        // gone when a button is clicked.
        connect(m_sign[n - 1], &QPushButton::clicked, this, [this, n] { RunGuarded(this, [this, n] { btQZ1Click(n); }); });
        root->addWidget(box);
    }

    auto *bar = new QHBoxLayout;
    m_prior = new QPushButton(QStringLiteral("上移(&U)"), this);
    m_prior->setObjectName(QStringLiteral("btPrior"));
    m_next = new QPushButton(QStringLiteral("下移(&D)"), this);
    m_next->setObjectName(QStringLiteral("btNext"));
    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    m_save->setObjectName(QStringLiteral("btSave"));
    m_exit = new QPushButton(QStringLiteral("退出(&E)"), this);
    m_exit->setObjectName(QStringLiteral("btExit"));
    bar->addWidget(m_prior);
    bar->addWidget(m_next);
    bar->addStretch(1);
    bar->addWidget(m_save);
    bar->addWidget(m_exit);
    root->addLayout(bar);
    connect(m_choice, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btChoiceClick(); }); });
    connect(m_prior, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btPriorClick(); }); });
    connect(m_next, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btNextClick(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { btExitClick(); });

    // This has to follow the creation of all controls: findChildren sees only the widgets that
    // exist now, and one added later would not get the Enter handling of eventFilter.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    NavigateRecord(m_prior, m_next, m_list, QString());
    // Without a list, or with one that is closed or empty, there is no ID to read, and 0 asks for
    // a new report.
    LoadRecord(m_list && m_list->Active() && !m_list->IsEmpty()
                   ? m_list->FieldByName(QStringLiteral("ID")).AsInteger()
                   : 0);
}

TFormGSP_YPJSBGD_Add::~TFormGSP_YPJSBGD_Add() = default;

// One query serves both cases: an ID that finds no row, such as 0, leads to a new record, any
// other shows the stored one. The field handlers and signing locks are set up again on each load.
void TFormGSP_YPJSBGD_Add::LoadRecord(int id)
{
    m_report.Close();
    m_report.SetSQL(QStringLiteral("select * from GSP_YPJSBGD where ID=?"));
    m_report.SetParams({id});
    m_report.Open();
    // Attached before a new record gets its default department, so that this assignment also
    // passes through departmentChanged and fills BMMC along with BMBM.
    m_report.FieldByName(QStringLiteral("BMBM")).OnChange = [this](db::Field &) { departmentChanged(); };
    if (m_report.IsEmpty()) {
        m_report.Append();
        m_report.FieldByName(QStringLiteral("BMBM")).SetAsString(Session().OperatorDept);
        m_report.FieldByName(QStringLiteral("RQ1")).SetAsDateTime(businessDate());
        m_expiry->setDate(Session().CurrentRQ);
    } else {
        const QDateTime expiry = m_report.FieldByName(QStringLiteral("YXQZ")).AsDateTime();
        // A report without a valid expiry shows the working date. The next save stores whatever
        // the picker shows, so that date then becomes the report's expiry.
        m_expiry->setDate(expiry.isValid() ? expiry.date() : Session().CurrentRQ);
    }
    attachDrugLookup();
    // A step is open while nobody has signed it or when the signer is the operator, who may
    // withdraw his signature. If QZ2 holds another name, the button and the opinion of step 2 are
    // locked while steps 1 and 3 are judged by their own signers. Names are compared, not employee
    // codes.
    for (int n = 1; n <= kSteps; ++n) {
        const QString signer = m_report.FieldByName(stepField("QZ", n)).AsString();
        const bool open = signer.isEmpty() || signer == Session().OperatorName;
        m_sign[n - 1]->setEnabled(open);
        SetDBEditEditable(m_opinion[n - 1], open);
    }
    m_binder.refresh();
}

// Keeps the department's name in BMMC in step with the code in BMBM, so the report carries both.
void TFormGSP_YPJSBGD_Add::departmentChanged()
{
    const QString code = m_report.FieldByName(QStringLiteral("BMBM")).AsString();
    const QVariant name = m_departments.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MZ"));
    m_report.FieldByName(QStringLiteral("BMMC")).SetAsString(name.toString());
}

// The common end of a typed code and of the picker. A new record is already in insert state, so
// only a record being browsed has to be switched to editing first. The quantity goes back to 1
// with each drug taken, even if another figure had been entered.
void TFormGSP_YPJSBGD_Add::takeDrug(db::Dataset &drug)
{
    if (m_report.State() == db::DatasetState::Browse)
        m_report.Edit();
    masterdata::CopyDrugColumns(m_report, drug, kDrugColumns);
    m_report.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
}

// Ties the YPBM field to a search by code, barcode, initials or name. The first lambda supplies
// the SQL and its parameters for the typed text, the second takes over the drug found. The result
// lands in m_found, which btChoiceClick uses as well, so its contents last only until the next
// search.
void TFormGSP_YPJSBGD_Add::attachDrugLookup()
{
    masterdata::SetDrugLookup(
        this, m_report.FieldByName(QStringLiteral("YPBM")), m_found,
        [](const QString &text, QVariantList &params) {
            // Disabled drugs are found too: a refused delivery may be of a drug no longer sold.
            const SqlCondition q =
                TypedDrugQuery(MainDb().dialect(), text, TypedCode | TypedBarcode | TypedInitials | TypedName, false);
            params = q.params;
            return q.sql;
        },
        [this] { takeDrug(m_found); });
}

void TFormGSP_YPJSBGD_Add::btChoiceClick()
{
    if (masterdata::ChooseOneDrug(m_found))
        takeDrug(m_found);
}

// Signs a step, or withdraws the operator's own signature. The Check functions return true when
// they have refused, hence the returns. For step 2 the order is: department chosen, step 1 signed
// (kStepInfo[0] names its signer in the message), opinion YJ2 filled, and only then the password.
// The change stays in the cache until the report is saved.
void TFormGSP_YPJSBGD_Add::btQZ1Click(int step)
{
    if (step < 1 || step > kSteps || !m_sign[step - 1]->isEnabled())
        return;
    const QString department = m_report.FieldByName(QStringLiteral("BMBM")).AsString();
    if (CheckSelected(this, department, QStringLiteral("部门"))) {
        m_department->setFocus();
        return;
    }
    if (step > 1
        && CheckSigned(this, m_report.FieldByName(stepField("QZ", step - 1)).AsString(),
                       QString::fromUtf8(kStepInfo[step - 2].title)))
        return;
    const QString title = QString::fromUtf8(kStepInfo[step - 1].title);
    if (CheckFilled(this, m_report.FieldByName(stepField("YJ", step)).AsString(), title + QStringLiteral("处理意见"))) {
        m_opinion[step - 1]->setFocus();
        return;
    }
    db::Field &signer = m_report.FieldByName(stepField("QZ", step));
    db::Field &date = m_report.FieldByName(stepField("RQ", step));
    // Only a signature under the operator's own name is offered for withdrawal. The second button,
    // No, is the default, so a hasty Enter keeps the signature.
    if (!signer.AsString().isEmpty() && signer.AsString() == Session().OperatorName) {
        if (ShowMsgBox(this, QStringLiteral("您已签过字了。您是要打算取消签字吗?"), kCaption,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return;
        signer.Clear();
        date.Clear();
    } else {
        QString code, name;
        // A true result means that no signature was given, and both fields stay as they are. The
        // name comes from the dialog, so the signer need not be the operator who is logged in.
        if (SignWithPassword(code, name, department, QString::fromUtf8(kStepInfo[step - 1].post), this))
            return;
        signer.SetAsString(name);
        date.SetAsDateTime(businessDate());
    }
    m_binder.refresh();
}

// Validates, stamps and writes the report. The checks run from the department to the quantity and
// stop at the first refusal with the cursor in the control concerned; the database is not touched
// until all have passed.
bool TFormGSP_YPJSBGD_Add::btSaveClick()
{
    if (CheckSelected(this, m_report.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("部门"))) {
        m_department->setFocus();
        return false;
    }
    if (CheckFilled(this, m_report.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("药品编码"))) {
        m_drugCode->setFocus();
        return false;
    }
    if (CheckFilled(this, m_report.FieldByName(QStringLiteral("YPMC")).AsString(), QStringLiteral("药品名称"))) {
        // A missing name also sends the cursor to the code, because looking up a drug by its code
        // is what brings the name.
        m_drugCode->setFocus();
        return false;
    }
    if (CheckNotZero(this, QStringLiteral("数量"), m_report.FieldByName(QStringLiteral("SL")).AsFloat())) {
        m_quantity->setFocus();
        return false;
    }
    // The operator and the expiry are written on every save, so a record that is merely browsed
    // must be switched to editing first.
    if (m_report.State() == db::DatasetState::Browse)
        m_report.Edit();
    m_report.FieldByName(QStringLiteral("CZY")).SetAsString(Session().OperatorName);
    m_report.FieldByName(QStringLiteral("YXQZ")).SetAsDateTime(QDateTime(m_expiry->date(), QTime(0, 0)));
    QString failure;
    try {
        db::Connection &conn = MainDb();
        db::Transaction tx(conn);
        // A refused update is turned into an exception so that it shares one path with database
        // errors and never reaches the commit.
        if (!m_report.ApplyUpdates(false))
            throw db::DbError(QStringLiteral("当前记录不能保存"));
        tx.commit();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Deferred messages and the failure box wait until the transaction object has gone out of
    // scope, so no open transaction hangs on a user who has not answered.
    FlushDeferredMessages();
    if (!failure.isEmpty()) {
        ShowMsgBoxWithReason(this, kSaveFailed, failure, kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Reached only after the commit. After a failure the function has already returned, and the
    // cached changes have not been marked as done.
    m_report.CommitUpdates();
    m_binder.refresh();
    ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormGSP_YPJSBGD_Add::btPriorClick()
{
    if (!m_list)
        return;
    // The list moves first, because LoadRecord takes the ID from the row it then stands on.
    // btNextClick works the same way in the other direction.
    NavigateRecord(m_prior, m_next, m_list, QStringLiteral("P"));
    LoadRecord(m_list->FieldByName(QStringLiteral("ID")).AsInteger());
}

void TFormGSP_YPJSBGD_Add::btNextClick()
{
    if (!m_list)
        return;
    NavigateRecord(m_prior, m_next, m_list, QStringLiteral("N"));
    LoadRecord(m_list->FieldByName(QStringLiteral("ID")).AsInteger());
}

void TFormGSP_YPJSBGD_Add::btExitClick()
{
    reject();
}

// Unsaved work can be a record still in edit or insert state, or changes already posted to the
// cache but not applied. A new report counts from the moment it is loaded, since Append leaves it
// in insert state.
bool TFormGSP_YPJSBGD_Add::Editing() const
{
    return m_report.Active()
           && (m_report.State() == db::DatasetState::Edit || m_report.State() == db::DatasetState::Insert
               || m_report.UpdatesPending());
}

bool TFormGSP_YPJSBGD_Add::FormCloseQuery()
{
    if (!Editing())
        return true;
    return ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
           == IDYES;
}

// Qt leads accept, reject, the Escape key and the window's close button here, so one question
// covers them all, btExitClick included. Returning without the base call keeps the dialog open.
void TFormGSP_YPJSBGD_Add::done(int result)
{
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

// Makes Enter move to the next control. Buttons keep the key for themselves and memos need it for
// line breaks. Returning true swallows the key, which would otherwise travel on to the dialog and
// could click its default button.
bool TFormGSP_YPJSBGD_Add::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !qobject_cast<QPushButton *>(watched)
        && !qobject_cast<QPlainTextEdit *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && EnterToNextControl(this, *key, 0))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumora::purchasing
