/*
 * Shows voucher batches with their vouchers, adds and edits batches, and edits the voucher rules.
 * TFormDJQ_Main holds two datasets: the batches of a period, and the vouchers of the batch the
 * cursor is on, queried again as the cursor moves. It lends the batch dataset to TFormDJQ_Add,
 * which edits a buffered copy of one row and hands the values to IssueVoucherBatch or
 * UpdateVoucherBatch; the list is then queried afresh. TFormDJQ_Option instead writes its row
 * itself, through cached updates in one transaction. Field checks run as text enters the dataset,
 * and saving checks again.
 */
#include "members/vouchers/voucher_forms.h"

#include "members/vouchers/vouchers.h"

#include "core/dm.h"
#include "core/forms/field_binder.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/printing/export.h"
#include "core/printing/print_variables.h"
#include "core/session/checks.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::members {

using namespace lumora::core;

namespace {

const QString kTip = QStringLiteral("提示：");
const QString kMainCaption = QStringLiteral("代金券管理");
const QString kAddCaption = QStringLiteral("代金券信息");

// The batch list's columns with their captions, in the grid's order.
const char *const kBatchColumns[][2] = {{"MC", "代金券名称"}, {"RQ", "发行日期"}, {"SL", "发行数量"},
                                        {"MZ", "面值"},       {"PH", "批号"},     {"QH", "起始号码"},
                                        {"ZH", "截止号码"},   {"QQ", "起始效期"}, {"ZQ", "截止效期"},
                                        {"CZY", "操作员"},    {"BZ", "备注"}};

QToolButton *toolButton(QToolBar *bar, const char *name, const char *caption)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

QPushButton *pushButton(QWidget *owner, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), owner);
    b->setObjectName(QLatin1String(name));
    // In a dialog a push button is auto-default, so Enter could press it. Switched off, Enter is
    // left to the dialog's own key handling.
    b->setAutoDefault(false);
    return b;
}

QDateEdit *datePicker(QWidget *owner, const char *name)
{
    auto *d = new QDateEdit(owner);
    d->setObjectName(QLatin1String(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

// Midnight at the start of the day, which the period query and the stored batch dates both use.
QDateTime day(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

void warn(QWidget *window, const QString &text) { ShowMsgBox(window, text, kTip, MB_OK | MB_ICONWARNING); }

} // namespace

// ---- TFormDJQ_Main ------------------------------------------------------------------------------

TFormDJQ_Main::TFormDJQ_Main(QWidget *owner) : QWidget(owner), SQL_ZB(&MainDb()), SQL_MX(&MainDb())
{
    setObjectName(QStringLiteral("FormDJQ_Main"));
    setWindowTitle(kMainCaption);
    // Closing the form also deletes it, so nothing may use it after close().
    setAttribute(Qt::WA_DeleteOnClose);

    auto *bar = new QToolBar(this);
    tbHZ = toolButton(bar, "tbHZ", "汇总[&H]");
    tbAdd = toolButton(bar, "tbAdd", "新增[&A]");
    tbEdit = toolButton(bar, "tbEdit", "编辑[&E]");
    tbDelete = toolButton(bar, "tbDelete", "删除[&D]");
    tbOption = toolButton(bar, "tbOption", "选项[X]");
    tbDC = toolButton(bar, "tbDC", "导出[&O]");
    tbPrint = toolButton(bar, "tbPrint", "打印[&P]");
    tbExit = toolButton(bar, "tbExit", "退出[&E]");

    Panel_Period = new PeriodPanel(this, QStringLiteral("发行日期："), QStringLiteral("至"));
    Panel_Period->setObjectName(QStringLiteral("Panel_Period"));
    // Falls back to the business date when the session has no valid date; the period then runs
    // from 1 January of that year up to this day.
    const QDate today = Session().CurrentRQ.isValid() ? Session().CurrentRQ : BusinessDate();
    Panel_Period->setPeriod(QDate(today.year(), 1, 1), today);
    auto *types = new QGroupBox(this);
    auto *typeRow = new QHBoxLayout(types);
    typeRow->addWidget(new QLabel(QStringLiteral("显示类型："), types));
    const auto radio = [&](const char *name, const char *caption) {
        auto *r = new QRadioButton(QString::fromUtf8(caption), types);
        r->setObjectName(QLatin1String(name));
        typeRow->addWidget(r);
        // Uses clicked and not toggled: setChecked below sends toggled, which would query before
        // Label_Total exists, and each change of choice would also run the query twice, once per
        // button switched.
        connect(r, &QRadioButton::clicked, this, [this] { RunGuarded(this, [this] { ShowVouchers(); }); });
        return r;
    };
    RadioButton_All = radio("RadioButton_All", "全部");
    RadioButton_Free = radio("RadioButton_Free", "未使用");
    RadioButton_Used = radio("RadioButton_Used", "已使用");
    RadioButton_All->setChecked(true);
    Label_Total = new QLabel(this);
    Label_Total->setObjectName(QStringLiteral("Label_Total"));
    typeRow->addWidget(Label_Total);
    auto *conditions = new QHBoxLayout;
    conditions->addWidget(Panel_Period);
    conditions->addWidget(types);
    conditions->addStretch(1);

    // The upper bound is exclusive so that batches with a time on the last day are found too;
    // tbHZClick passes the day after the period's end.
    SQL_ZB.SetSQL(QStringLiteral("select MC,RQ,SL,MZ,PH,QH,ZH,QQ,ZQ,CZY,BZ from DJQ_ZB where RQ>=? and RQ<? order by PH"));
    SQL_ZB.SetReadOnly(true);
    // Ties the two grids together: every move of the batch cursor, including one made by the edit
    // dialog through the same dataset, reloads the vouchers.
    SQL_ZB.AfterScroll = [this](db::Dataset &) { ShowVouchers(); };
    SQL_MX.SetReadOnly(true);

    DBGrid_ZB = new ui::DataGrid(this);
    DBGrid_ZB->setObjectName(QStringLiteral("DBGrid_ZB"));
    DBGrid_ZB->setReadOnly(true);
    DBGrid_ZB->setDataset(&SQL_ZB);
    {
        ui::DataGrid::LayoutUpdate update(*DBGrid_ZB);
        for (const auto &column : kBatchColumns)
            DBGrid_ZB->addColumn(QLatin1String(column[0]), QString::fromUtf8(column[1]));
    }
    DBGrid_MX = new ui::DataGrid(this);
    DBGrid_MX->setObjectName(QStringLiteral("DBGrid_MX"));
    DBGrid_MX->setReadOnly(true);
    DBGrid_MX->setDataset(&SQL_MX);
    {
        ui::DataGrid::LayoutUpdate update(*DBGrid_MX);
        DBGrid_MX->addColumn(QStringLiteral("HM"), QStringLiteral("代金券编号"), 110);
        DBGrid_MX->addColumn(QStringLiteral("ID"), QStringLiteral("销售单编号"), 140);
    }
    auto *grids = new QSplitter(Qt::Horizontal, this);
    grids->addWidget(DBGrid_ZB);
    grids->addWidget(DBGrid_MX);
    grids->setStretchFactor(0, 3);
    grids->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(conditions);
    layout->addWidget(grids, 1);

    // Turns a handler method into a slot that runs it through RunGuarded. It is generic because
    // some handlers return bool and others void; the result is dropped here and matters only to
    // direct callers.
    const auto guard = [this](auto handler) { return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); }; };
    connect(tbHZ, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbHZClick));
    connect(tbAdd, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbAddClick));
    connect(tbEdit, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbEditClick));
    connect(tbDelete, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbDeleteClick));
    connect(tbOption, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbOptionClick));
    connect(tbDC, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbDCClick));
    connect(tbPrint, &QToolButton::clicked, this, guard(&TFormDJQ_Main::tbPrintClick));
    connect(tbExit, &QToolButton::clicked, this, &QWidget::close);

    PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
}

// The datasets are members and are destroyed before the QWidget base deletes the grids. Without
// detaching them first, the grids would be left pointing at datasets that no longer exist.
TFormDJQ_Main::~TFormDJQ_Main()
{
    DBGrid_ZB->setDataset(nullptr);
    DBGrid_MX->setDataset(nullptr);
}

// Gives an empty string when the list was never queried or has no rows; callers take that as
// nothing chosen.
QString TFormDJQ_Main::currentBatch() const
{
    if (!SQL_ZB.Active() || SQL_ZB.IsEmpty())
        return {};
    return SQL_ZB.FieldByName(QStringLiteral("PH")).AsString();
}

void TFormDJQ_Main::tbHZClick()
{
    SQL_ZB.Close();
    // The last day of the period counts whole.
    SQL_ZB.SetParams({day(Panel_Period->from()), day(Panel_Period->to().addDays(1))});
    SQL_ZB.Open();
    // Labels belong to the dataset's fields, so they are set once it is open. Printing is handed
    // this dataset rather than the grid with its own captions.
    for (const auto &column : kBatchColumns)
        SQL_ZB.FieldByName(QLatin1String(column[0])).SetDisplayLabel(QString::fromUtf8(column[1]));
    // Called directly so the voucher side is brought up to date even when the new list is empty.
    ShowVouchers();
}

// Reloads the vouchers of the current batch under the chosen type. The old rows are closed first,
// so with no current batch both the grid and the total end up blank.
void TFormDJQ_Main::ShowVouchers()
{
    SQL_MX.Close();
    const QString batch = currentBatch();
    if (batch.isEmpty()) {
        Label_Total->clear();
        return;
    }
    QString sql = QStringLiteral("select HM,ID from DJQ_MX where PH=?");
    // A voucher without a state counts as unused. The null test is needed because in SQL a
    // comparison of null with 1 is never true, so such rows would show under neither type.
    if (RadioButton_Free->isChecked())
        sql += QStringLiteral(" and (ZT is null or ZT<>1)");
    else if (RadioButton_Used->isChecked())
        sql += QStringLiteral(" and ZT=1");
    // Vouchers of one batch are padded to the same width, so sorting them as text is also sorting
    // by number: 02 comes before 10.
    SQL_MX.SetSQL(sql + QStringLiteral(" order by HM"));
    SQL_MX.SetParams({batch});
    SQL_MX.Open();
    // Counts the rows listed under the chosen type, so seven unused vouchers of face 10 show 70
    // even if the batch was issued with ten.
    const int listed = SQL_MX.RecordCount();
    const double face = SQL_ZB.FieldByName(QStringLiteral("MZ")).AsFloat();
    Label_Total->setText(QStringLiteral("( 共") + QString::number(listed) + QStringLiteral(" 张 ; 面值 ")
                         + db::convert::floatText(face * listed) + QStringLiteral(" )"));
}

// The list is queried again whether the dialog saved or was left, and the cursor goes to the last
// batch in batch-number order, which need not be the one just added.
void TFormDJQ_Main::tbAddClick()
{
    {
        TFormDJQ_Add dialog(this, nullptr);
        ui::runModal(dialog);
    }
    tbHZClick();
    SQL_ZB.Last();
}

void TFormDJQ_Main::tbEditClick()
{
    // Remembered before the dialog opens, because its up and down buttons move the cursor of this
    // same dataset.
    const QString batch = currentBatch();
    if (batch.isEmpty())
        return;
    {
        TFormDJQ_Add dialog(this, &SQL_ZB);
        ui::runModal(dialog);
    }
    tbHZClick();
    SQL_ZB.Locate(QStringLiteral("PH"), {batch});
}

// Returns true only if the batch was deleted; a refusal, a No or a failure gives false.
bool TFormDJQ_Main::tbDeleteClick()
{
    const QString batch = currentBatch();
    if (batch.isEmpty())
        return false;
    // Asked before the confirmation, so the user is not made to confirm something that cannot be
    // done. It does not replace the check in DeleteVoucherBatch, as a voucher may be redeemed
    // while the question is on screen.
    if (UsedVoucherCount(MainDb(), batch) > 0) {
        warn(this, kVoucherBatchRedeemed);
        return false;
    }
    // The second button is the default, so pressing Enter by habit answers No.
    if (ShowMsgBox(this, QStringLiteral("您确信要删除当前行吗?"), kTip, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    const VoucherOutcome outcome = DeleteVoucherBatch(MainDb(), batch);
    if (outcome.status == VoucherOutcome::Status::Refused)
        warn(this, outcome.text);
    else if (outcome.status == VoucherOutcome::Status::Failed)
        ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), outcome.text, kTip, MB_OK | MB_ICONERROR);
    // What is left of the list is shown either way: a refusal may come from a voucher just redeemed.
    tbHZClick();
    return outcome.done();
}

void TFormDJQ_Main::tbOptionClick()
{
    TFormDJQ_Option dialog(this);
    ui::runModal(dialog);
}

void TFormDJQ_Main::tbDCClick()
{
    // Does nothing until the list has been queried at least once, as there would be no rows to
    // export.
    if (SQL_ZB.Active())
        ExportToExcel(*DBGrid_ZB, windowTitle(), QStringLiteral("黑体"), 18, this);
}

void TFormDJQ_Main::tbPrintClick()
{
    if (!SQL_ZB.Active())
        return;
    PrintDataSet(windowTitle(), QString(),
                 QStringLiteral("制表日期：") + Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")), SQL_ZB, 9,
                 true, 1, 0, this);
}

void TFormDJQ_Main::keyPressEvent(QKeyEvent *event)
{
    // A key that moved the focus is finished with; the others go on to the widget's usual
    // handling.
    if (!EnterToNextControl(this, *event, 0))
        QWidget::keyPressEvent(event);
}

// ---- TFormDJQ_Add -------------------------------------------------------------------------------

TFormDJQ_Add::TFormDJQ_Add(QWidget *owner, db::Dataset *batches)
    : QDialog(owner), SQL_ZB(&MainDb()), m_batches(batches)
{
    setObjectName(QStringLiteral("TFormDJQ_Add"));
    setWindowTitle(kAddCaption + (batches ? QStringLiteral("－编辑") : QStringLiteral("－新增")));

    SQL_ZB.SetSQL(QStringLiteral("select * from DJQ_ZB where PH=?"));
    // Only a buffer: the batch is written by IssueVoucherBatch or UpdateVoucherBatch.
    SQL_ZB.SetCachedUpdates(true);
    m_binder = std::make_unique<FieldBinder>(SQL_ZB, this);

    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this, m_binder.get());
    DBEdit_MC = fields.edit(0, 0, QStringLiteral("名    称："), QStringLiteral("MC"), 3);
    DBComboBox_MZ = fields.combo(1, 0, QStringLiteral("面    值："), QStringLiteral("MZ"),
                                 {QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                                  QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")},
                                 true);
    // The date pickers are not bound to fields like the other inputs: LoadBatch fills them and
    // btSaveClick reads them back.
    DateTimePicker_QQ = datePicker(this, "DateTimePicker_QQ");
    DateTimePicker_ZQ = datePicker(this, "DateTimePicker_ZQ");
    auto *validity = new QHBoxLayout;
    validity->addWidget(DateTimePicker_QQ);
    validity->addWidget(new QLabel(QStringLiteral("至"), this));
    validity->addWidget(DateTimePicker_ZQ);
    auto *validityLabel = new QLabel(QStringLiteral("效    期："), this);
    grid->addWidget(validityLabel, 2, 0);
    grid->addLayout(validity, 2, 1, 1, 3);
    DBEdit_SL = fields.edit(3, 0, QStringLiteral("发行数量："), QStringLiteral("SL"));
    DBEdit_QH = fields.edit(4, 0, QStringLiteral("起止号码："), QStringLiteral("QH"));
    DBEdit_ZH = fields.edit(4, 2, QStringLiteral("-"), QStringLiteral("ZH"));
    DBEdit_BZ = fields.edit(5, 0, QStringLiteral("备    注："), QStringLiteral("BZ"), 3);
    DBEdit_CZY = fields.edit(6, 0, QStringLiteral("操 作 员："), QStringLiteral("CZY"));
    DateTimePicker_RQ = datePicker(this, "DateTimePicker_RQ");
    fields.place(6, 2, QStringLiteral("发行日期："), DateTimePicker_RQ);
    DBEdit_PH = fields.edit(7, 0, QStringLiteral("批    号："), QStringLiteral("PH"));
    // Neither is typed: the last number is worked out from the first number and the count, and the
    // operator is filled in on saving. They are kept out of the tab order as well.
    for (QLineEdit *shown : {DBEdit_ZH, DBEdit_CZY}) {
        SetDBEditEditable(shown, false);
        shown->setFocusPolicy(Qt::NoFocus);
    }
    // Limits what can be typed as the first number. The last number may still run past the width,
    // which the rule on QH checks.
    DBEdit_QH->setMaxLength(kVoucherNumberWidth);
    Label_Hint = new QLabel(QStringLiteral("为了避免不同批次的\n代金券编号重复，建\n议起止号码以批号开\n头。"), this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));
    Label_Hint->setStyleSheet(QStringLiteral("color: red;"));
    grid->addWidget(Label_Hint, 0, 4, 5, 1, Qt::AlignTop);

    btPrior = pushButton(this, "btPrior", "上移(&U)");
    btNext = pushButton(this, "btNext", "下移(&D)");
    btSave = pushButton(this, "btSave", "保存(&S)");
    btExit = pushButton(this, "btExit", "退出(&E)");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btPrior);
    buttons->addWidget(btNext);
    buttons->addStretch(1);
    buttons->addWidget(btSave);
    buttons->addWidget(btExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(btPrior, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btPriorClick(); }); });
    connect(btNext, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btNextClick(); }); });
    connect(btSave, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    // Goes through done(), so leaving by this button also asks about unsaved data.
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    // With an empty direction nothing is moved; the buttons are just brought in line with the
    // cursor's place, and they are hidden when there is no list.
    NavigateRecord(btPrior, btNext, m_batches, QString());
    LoadBatch(m_batches && m_batches->Active() && !m_batches->IsEmpty()
                  ? m_batches->FieldByName(QStringLiteral("PH")).AsString()
                  : QString());
}

TFormDJQ_Add::~TFormDJQ_Add() = default;

// Loads one batch into the buffer, or begins a new one if no row has that number. Closing the
// dataset drops whatever was typed and not saved, so moving to another batch discards edits
// without a question.
void TFormDJQ_Add::LoadBatch(const QString &number)
{
    SQL_ZB.Close();
    SQL_ZB.SetParams({number});
    SQL_ZB.Open();
    // Attached once the dataset is open and before any typing can reach the fields.
    installFieldRules();
    const QDate today = Session().CurrentRQ.isValid() ? Session().CurrentRQ : BusinessDate();
    // Decided by whether a row was found; btSaveClick later uses this to choose between issuing
    // and updating.
    m_new = SQL_ZB.IsEmpty();
    if (m_new) {
        SQL_ZB.Append();
        for (QDateEdit *d : {DateTimePicker_RQ, DateTimePicker_QQ, DateTimePicker_ZQ})
            d->setDate(today);
    } else {
        // A missing date is shown as today, and is stored as such if the batch is then saved.
        const auto show = [this, today](QDateEdit *d, const char *field) {
            const QDate at = SQL_ZB.FieldByName(QLatin1String(field)).AsDateTime().date();
            d->setDate(at.isValid() ? at : today);
        };
        show(DateTimePicker_RQ, "RQ");
        show(DateTimePicker_QQ, "QQ");
        show(DateTimePicker_ZQ, "ZQ");
    }
    Label_Hint->setVisible(m_new);
    setNumbersEditable(m_new);
    // Comes last so that the bound inputs show the row just loaded or appended.
    m_binder->refresh();
}

// Once a batch is issued its vouchers exist under this count, batch number and first number, so
// all three are locked then and skipped by the Tab key.
void TFormDJQ_Add::setNumbersEditable(bool editable)
{
    for (QLineEdit *e : {DBEdit_SL, DBEdit_PH, DBEdit_QH}) {
        SetDBEditEditable(e, editable);
        e->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    }
}

// The rules run when typed text is passed to a field. A rule that returns without storing leaves
// the field as it was, and the input goes back to showing that value, so bad text never enters the
// buffer.
void TFormDJQ_Add::installFieldRules()
{
    db::Field &sl = SQL_ZB.FieldByName(QStringLiteral("SL"));
    sl.OnSetText = [](db::Field &f, const QString &text) {
        db::Dataset &d = f.DataSet();
        // Both numbers depend on the count: from 0001, a hundred vouchers end at 100 but fifty at
        // 50. Clearing them makes the user enter the first number again, which works out the last
        // one anew.
        d.FieldByName(QStringLiteral("QH")).Clear();
        d.FieldByName(QStringLiteral("ZH")).Clear();
        f.SetAsString(text.trimmed());
    };
    SQL_ZB.FieldByName(QStringLiteral("PH")).OnSetText = [this](db::Field &f, const QString &text) {
        const QString number = text.trimmed();
        // An early warning while typing. Another user may still take the number before the save,
        // so IssueVoucherBatch checks it again and its refusal has to be handled too.
        if (!number.isEmpty()
            && MainDb().scalar(QStringLiteral("select count(*) from DJQ_ZB where PH=?"), {number}).toInt() > 0) {
            warn(this, kVoucherBatchUsedText);
            return;
        }
        f.SetAsString(number);
    };
    SQL_ZB.FieldByName(QStringLiteral("QH")).OnSetText = [this](db::Field &f, const QString &text) {
        const QString first = text.trimmed();
        db::Dataset &d = f.DataSet();
        if (first.isEmpty()) {
            f.Clear();
            d.FieldByName(QStringLiteral("ZH")).Clear();
            return;
        }
        const qint64 count = d.FieldByName(QStringLiteral("SL")).AsLargeInt();
        // True means the count was zero and the user has been told; the focus then goes to the
        // count, which has to be entered first.
        if (CheckNotZero(this, QStringLiteral("发行数量"), double(count))) {
            DBEdit_SL->setFocus();
            return;
        }
        // Comes before the length check, because VoucherNumbers also returns an empty list for
        // text such as 12a, which would then be reported as too long.
        if (!IsVoucherNumberText(first)) {
            warn(this, kVoucherNumberNotDigits);
            return;
        }
        if (VoucherNumbers(first, count).isEmpty()) {
            warn(this, kVoucherNumberTooLong);
            return;
        }
        // The first number is stored as typed and the last one as worked out: 0001 with a count of
        // 50 gives 0001 and 50.
        f.SetAsString(first);
        d.FieldByName(QStringLiteral("ZH")).SetAsString(LastVoucherNumber(first, count));
    };
}

// Checks the buffer, gathers the batch, writes it and closes the dialog. On a missing value, a
// refusal or a failure it returns false and the dialog stays open with everything typed still in
// place.
bool TFormDJQ_Add::btSaveClick()
{
    if (!SQL_ZB.Active())
        return false;
    // Saving by a hot key leaves the caret in a field whose text has not reached the dataset yet.
    // It is passed on first, through the same field rules, so that the checks below see it.
    m_binder->commitTyping();
    const auto text = [this](const char *field) { return SQL_ZB.FieldByName(QLatin1String(field)).AsString(); };
    // The order here is the order in which missing values are reported, one per attempt.
    const std::pair<const char *, const char *> required[] = {
        {"MC", "代金券名称"}, {"MZ", "代金券面值"}, {"SL", "发行数量"}, {"QH", "起止号码"}, {"PH", "批号"}};
    for (const auto &[field, label] : required)
        if (CheckFilled(this, text(field), QString::fromUtf8(label))) {
            // The edits are named after their field, so the name leads to the widget. The face
            // value sits in a combo box under another name and needs its own branch.
            if (QWidget *w = findChild<QWidget *>(QStringLiteral("DBEdit_") + QLatin1String(field)))
                w->setFocus();
            else if (qstrcmp(field, "MZ") == 0)
                DBComboBox_MZ->setFocus();
            return false;
        }
    // A count of 0 is filled in and so passes the loop above, yet it would issue no vouchers.
    if (CheckNotZero(this, QStringLiteral("发行数量"), SQL_ZB.FieldByName(QStringLiteral("SL")).AsFloat())) {
        DBEdit_SL->setFocus();
        return false;
    }
    // Turns down a first number made up of zeros, such as 0 or 000, which also passes the test for
    // being filled in.
    if (CheckNotZero(this, QStringLiteral("起止号码"), text("QH").toDouble())) {
        DBEdit_QH->setFocus();
        return false;
    }
    SQL_ZB.FieldByName(QStringLiteral("CZY")).SetAsString(Session().OperatorName);
    SQL_ZB.FieldByName(QStringLiteral("RQ")).SetAsDateTime(day(DateTimePicker_RQ->date()));
    SQL_ZB.FieldByName(QStringLiteral("QQ")).SetAsDateTime(day(DateTimePicker_QQ->date()));
    SQL_ZB.FieldByName(QStringLiteral("ZQ")).SetAsDateTime(day(DateTimePicker_ZQ->date()));

    VoucherBatch batch;
    batch.ph = text("PH");
    batch.mc = text("MC");
    batch.mz = SQL_ZB.FieldByName(QStringLiteral("MZ")).AsFloat();
    batch.sl = SQL_ZB.FieldByName(QStringLiteral("SL")).AsLargeInt();
    batch.qh = text("QH");
    batch.zh = text("ZH");
    batch.rq = DateTimePicker_RQ->date();
    batch.qq = DateTimePicker_QQ->date();
    batch.zq = DateTimePicker_ZQ->date();
    batch.czy = Session().OperatorName;
    batch.bz = text("BZ");
    // Both calls write to the database directly. The buffer is never applied, so putting a value
    // in SQL_ZB alone does not save it; it has to be copied into the batch above.
    const VoucherOutcome outcome = m_new ? IssueVoucherBatch(MainDb(), batch) : UpdateVoucherBatch(MainDb(), batch);
    // Refused means a rule was broken and the text can be shown as it is; Failed carries a
    // technical reason, shown along with the general message.
    if (outcome.status == VoucherOutcome::Status::Refused) {
        warn(this, outcome.text);
        return false;
    }
    if (outcome.status == VoucherOutcome::Status::Failed) {
        ShowMsgBoxWithReason(this, QStringLiteral("保存失败！"), outcome.text, kTip, MB_OK | MB_ICONERROR);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    // Must be set before accept(), which ends in done(). The buffer still holds its edits at that
    // point, so done() would otherwise ask about unsaved data right after a successful save.
    m_saved = true;
    accept();
    return true;
}

void TFormDJQ_Add::btPriorClick()
{
    if (!m_batches)
        return;
    // Moves the list's own cursor, so the list behind the dialog follows and reloads its vouchers.
    // The batch is then loaded from the new position.
    NavigateRecord(btPrior, btNext, m_batches, QStringLiteral("P"));
    LoadBatch(m_batches->FieldByName(QStringLiteral("PH")).AsString());
}

void TFormDJQ_Add::btNextClick()
{
    if (!m_batches)
        return;
    NavigateRecord(btPrior, btNext, m_batches, QStringLiteral("N"));
    LoadBatch(m_batches->FieldByName(QStringLiteral("PH")).AsString());
}

// Two places can hold edits: the row being edited, seen by Modified(), and a row already posted to
// the cache, seen as a pending update while browsing.
bool TFormDJQ_Add::HasUnsavedChanges() const
{
    // A new row nobody typed into is no change.
    return !m_saved && SQL_ZB.Active()
           && (SQL_ZB.Modified() || (SQL_ZB.State() == db::DatasetState::Browse && SQL_ZB.UpdatesPending()));
}

// Accepting, rejecting, Escape and the window's close button all end here, so the question is
// asked in one place. Returning without calling the base keeps the dialog open.
void TFormDJQ_Add::done(int result)
{
    if (HasUnsavedChanges()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    QDialog::done(result);
}

void TFormDJQ_Add::keyPressEvent(QKeyEvent *event)
{
    if (!ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

// ---- TFormDJQ_Option ----------------------------------------------------------------------------

TFormDJQ_Option::TFormDJQ_Option(QWidget *owner) : QDialog(owner), SQL_XTBL(&MainDb())
{
    setObjectName(QStringLiteral("TFormDJQ_Option"));
    setWindowTitle(QStringLiteral("代金券选项"));

    QStringList columns{QStringLiteral("ID"), QStringLiteral("DJQ_QY"), QStringLiteral("DJQ_DZ"), QStringLiteral("DJQ_HY"),
                        QStringLiteral("DJQ_JF"), QStringLiteral("DJQ_BH")};
    // Adds DJQ_MZJE1 and DJQ_DKJE1 up to DJQ_MZJE5 and DJQ_DKJE5. The arrays of inputs below count
    // from 0, so input 0 belongs to column 1.
    for (int i = 1; i <= 5; ++i)
        columns << QStringLiteral("DJQ_MZJE%1").arg(i) << QStringLiteral("DJQ_DKJE%1").arg(i);
    SQL_XTBL.SetSQL(QStringLiteral("select ") + columns.join(QLatin1Char(',')) + QStringLiteral(" from GG_XTBL"));
    SQL_XTBL.SetUpdateTable(QStringLiteral("GG_XTBL"));
    SQL_XTBL.SetCachedUpdates(true);
    SQL_XTBL.Open();
    AttachBcdSetText(SQL_XTBL);
    m_binder = std::make_unique<FieldBinder>(SQL_XTBL, this);

    auto *boxes = new QVBoxLayout;
    // Takes the member pointer by reference so that one call creates the box, stores it in the
    // member and binds it to its column.
    const auto check = [&](QCheckBox *&box, const char *name, const char *caption, const char *field) {
        box = new QCheckBox(QString::fromUtf8(caption), this);
        box->setObjectName(QLatin1String(name));
        m_binder->bind(box, QLatin1String(field));
        boxes->addWidget(box);
    };
    check(DBCheckBox_QY, "DBCheckBox_QY", "启用代金券促销", "DJQ_QY");
    check(DBCheckBox_DZ, "DBCheckBox_DZ", "特价(不打折)药品除外", "DJQ_DZ");
    check(DBCheckBox_HY, "DBCheckBox_HY", "仅适用于会员", "DJQ_HY");
    check(DBCheckBox_JF, "DBCheckBox_JF", "允许积分", "DJQ_JF");
    check(DBCheckBox_BH, "DBCheckBox_BH", "忽略代金券编号", "DJQ_BH");

    auto *tiers = new QGroupBox(this);
    auto *tierGrid = new QGridLayout(tiers);
    LabelledFields fields(tierGrid, this, m_binder.get());
    for (int i = 0; i < 5; ++i) {
        DBEdit_MZJE[i] = fields.edit(i, 0, QStringLiteral("消费金额满："), QStringLiteral("DJQ_MZJE%1").arg(i + 1));
        DBEdit_DKJE[i] = fields.edit(i, 2, QStringLiteral("抵扣金额："), QStringLiteral("DJQ_DKJE%1").arg(i + 1));
    }
    auto *order = new QLabel(QStringLiteral("消费金额从上至下应由小到大填写"), this);
    order->setObjectName(QStringLiteral("Label_Order"));
    order->setStyleSheet(QStringLiteral("color: red;"));
    tierGrid->addWidget(order, 5, 0, 1, 4);

    btSave = pushButton(this, "btSave", "保存");
    btExit = pushButton(this, "btExit", "退出");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btSave);
    buttons->addWidget(btExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(tiers);
    layout->addLayout(buttons);
    connect(btSave, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    // Run after all inputs are bound, as it fills them from the row.
    m_binder->refresh();
}

TFormDJQ_Option::~TFormDJQ_Option() = default;

// Writes all changed settings in one transaction, so that a refused column takes the others back
// with it. After a success the dialog stays open.
bool TFormDJQ_Option::btSaveClick()
{
    if (!SQL_XTBL.Active() || SQL_XTBL.IsEmpty())
        return false;
    m_binder->commitTyping();
    db::Connection &c = MainDb();
    try {
        // Opened before the updates are applied; if an exception leaves this block before the
        // commit, nothing is kept in the database.
        db::Transaction tx(c);
        if (!SQL_XTBL.ApplyUpdates(false))
            return false;
        tx.commit();
        // Follows the database commit. If writing throws, this is skipped and the edits stay in
        // the cache, so the user can correct them and save again.
        SQL_XTBL.CommitUpdates();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("保存失败！"), QString::fromUtf8(e.what()), kTip, MB_OK | MB_ICONERROR);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormDJQ_Option::keyPressEvent(QKeyEvent *event)
{
    if (!ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

void RegisterVoucherWindows(forms::ModuleRegistry &modules)
{
    // The voucher window is offered in the back office only; elsewhere the command is not
    // registered at all.
    if (!modules.backOffice())
        return;
    modules.addCommand({QStringLiteral("FZ_DJQ"), [](QWidget *o) { return MenuForm<TFormDJQ_Main>(o); }, {}});
}

} // namespace lumora::members
