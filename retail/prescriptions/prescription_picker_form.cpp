/*
 * Shows the prescriptions of a period in a modal window and hands the chosen one back to the
 * slips. The constructor builds the controls, ties the dataset's events to the buttons and runs
 * the first query; from then on btRetrieveClick re-reads the list after anything that may have
 * changed it. The rules about rows come from the picker functions, and this code turns their
 * answers into enabled buttons and captions. Editing is done by a window registered through
 * SetPrescriptionWindowOpener, which openWindow and the slips' link share.
 */
#include "retail/prescriptions/prescription_picker_form.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "retail/prescriptions/online_prescriptions.h"
#include "sales/lines/prescriptions.h"

#include <QButtonGroup>
#include <QComboBox>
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

const QString kHint = QStringLiteral("提示");

// The one place the registered opener is kept. It is created on first use, so registration does
// not depend on the order of static initialisation, and it stays empty until
// SetPrescriptionWindowOpener is called.
PrescriptionWindowOpener &windowOpener()
{
    static PrescriptionWindowOpener opener;
    return opener;
}

struct GridColumn
{
    const char *field;
    const char *title;
};

// The grid's columns from left to right. ZTMC is not read from the table: the constructor adds it
// as a calculated field, and it must exist under that name for its column to show anything.
const GridColumn kColumns[] = {
    {"YY", "引用"},       {"ID", "处方单号"},   {"RQ", "开方日期"}, {"SFRQ", "审方日期"}, {"ZTMC", "审方状态"},
    {"PZ", "药师批注"},   {"XM", "姓名"},       {"XB", "性别"},     {"NL", "年龄"},       {"DZ", "地址"},
    {"DH", "电话"},       {"CFLY", "处方来源"}, {"CFLX", "处方类型"}, {"BMMC", "部门"},   {"CFYS", "处方医师"},
    {"SFYS", "审方药师"}, {"ZDR", "制单人"},    {"YJ", "永久处方"}, {"BL", "上浮比例"},   {"BZ", "备注"},
};

} // namespace

void SetPrescriptionWindowOpener(PrescriptionWindowOpener opener)
{
    windowOpener() = std::move(opener);
}

void RegisterPrescriptionLinks()
{
    // The slips check incompatible drugs in the prescriptions they open.
    static const QString pairs = QStringLiteral("GG_PWJJ");
    sales::PrescriptionWindows windows;
    // The number is copied out while the picker still exists; an empty string tells the slip that
    // nothing was chosen. pairs is static, so both lambdas can use it without capturing it.
    windows.choose = [](QWidget *owner, const QString &customer) {
        TFormXS_CF_Choice picker(owner, pairs, customer);
        return ui::runModal(picker) == QDialog::Accepted ? picker.Chosen().number : QString();
    };
    // The opener is looked up at the moment of the call, and without one nothing happens. No
    // partner is passed, since the number already names the prescription.
    windows.show = [](QWidget *owner, const QString &number) {
        if (windowOpener())
            windowOpener()(owner, number, QString(), pairs);
    };
    sales::SetPrescriptionWindows(std::move(windows));
}

// The order of construction matters: updateButtons uses the buttons and btRetrieveClick reads the
// period, department, state and filter controls, so all of these must exist before the query at
// the end.
TFormXS_CF_Choice::TFormXS_CF_Choice(QWidget *owner, const QString &incompatibilityQuery, const QString &partnerCode)
    : QDialog(owner), SQL_CFD(&MainDb()), m_incompatibility(incompatibilityQuery), m_partner(partnerCode),
      m_departments(&MainDb())
{
    setObjectName(QStringLiteral("TFormXS_CF_Choice"));
    setWindowTitle(QStringLiteral("处方选择"));
    resize(1000, 560);

    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    // One row per button: the member that receives it, its object name, its caption and its click
    // handler. btExit has no handler here because it is connected to QDialog::reject after the
    // loop.
    const struct
    {
        QPushButton *TFormXS_CF_Choice::*button;
        const char *name, *caption;
        void (TFormXS_CF_Choice::*handler)();
    } buttons[] = {
        {&TFormXS_CF_Choice::btRetrieve, "btRetrieve", "查询[&R]", &TFormXS_CF_Choice::btRetrieveClick},
        {&TFormXS_CF_Choice::btChoice, "btChoice", "选择[&C]", &TFormXS_CF_Choice::btChoiceClick},
        {&TFormXS_CF_Choice::btAdd, "btAdd", "新增[&N]", &TFormXS_CF_Choice::btAddClick},
        {&TFormXS_CF_Choice::btModify, "btModify", "编辑[&M]", &TFormXS_CF_Choice::btModifyClick},
        {&TFormXS_CF_Choice::btDelete, "btDelete", "删除[&D]", &TFormXS_CF_Choice::btDeleteClick},
        {&TFormXS_CF_Choice::btLoad, "btLoad", "提取", &TFormXS_CF_Choice::btLoadClick},
        {&TFormXS_CF_Choice::btExit, "btExit", "退出[&E]", nullptr},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QLatin1String(b.name));
        // Without this, Enter on a focused button would click it; now the key reaches
        // keyPressEvent, which moves the focus on.
        button->setAutoDefault(false);
        this->*b.button = button;
        tools->addWidget(button);
        if (b.handler)
            connect(button, &QPushButton::clicked, this, b.handler);
    }
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    // Fetching needs the online service's application id, so without one the button is hidden.
    btLoad->setVisible(!Settings().ServiceAppId.isEmpty());
    tools->addStretch();
    layout->addLayout(tools);

    auto *conditions = new QHBoxLayout;
    Period = new PeriodPanel(this, QStringLiteral("开方日期："));
    // Both ends start on the session's date, so the first query covers a single day.
    Period->setPeriod(Session().CurrentRQ, Session().CurrentRQ);
    conditions->addWidget(Period);
    conditions->addWidget(new QLabel(QStringLiteral("部门："), this));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    // The box shows MC but carries BM as its data, and it is the data that btRetrieveClick passes
    // to the query.
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboboxEh_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // findData gives -1 when the operator's department is not in the list; the first entry is then
    // selected.
    const int preset = DBLookupComboboxEh_BM->findData(Session().OperatorDept);
    DBLookupComboboxEh_BM->setCurrentIndex(preset >= 0 ? preset : 0);
    conditions->addWidget(DBLookupComboboxEh_BM);
    conditions->addStretch();
    layout->addLayout(conditions);

    auto *states = new QHBoxLayout;
    auto *group = new QButtonGroup(this);
    const char *const stateNames[] = {"全部", "处方登记", "处方提交", "审方接收", "审方通过", "审方退回"};
    // i serves as group id, position in RadioStates and state in the query, so the captions must
    // stay in the order of the state numbers: the button at 4, 审方通过, lists rows whose SFZT is "4".
    for (int i = 0; i < 6; ++i) {
        auto *radio = new QRadioButton(QString::fromUtf8(stateNames[i]), this);
        radio->setObjectName(QStringLiteral("RadioState%1").arg(i));
        group->addButton(radio, i);
        RadioStates << radio;
        states->addWidget(radio);
    }
    RadioStates.first()->setChecked(true);
    states->addSpacing(20);
    states->addWidget(new QLabel(QStringLiteral("过滤(F1)："), this));
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    // Lets eventFilter take the arrow keys from the box while it has the focus.
    Edit_Filter->installEventFilter(this);
    // The buttons are set again after filtering because the current row may have changed or no row
    // may be left.
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        FilterPrescriptionList(SQL_CFD, text);
        updateButtons();
    });
    states->addWidget(Edit_Filter);
    states->addStretch();
    layout->addLayout(states);

    SQL_CFD.AddCalculatedField(QStringLiteral("ZTMC"), db::FieldType::String, 10);
    // The state's name is derived from SFZT for display, so the number stays the one source of the
    // state.
    SQL_CFD.OnCalcFields = [](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("ZTMC")).SetAsString(ListedStateName(ds.FieldByName(QStringLiteral("SFZT")).AsString()));
    };
    // Keeps the buttons in step with the current row, however it was reached.
    SQL_CFD.AfterScroll = [this](db::Dataset &) { updateButtons(); };

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setDataset(&SQL_CFD);
    for (const GridColumn &c : kColumns)
        DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title));
    if (Settings().VeterinaryMode) {
        for (const char *f : {"XB", "NL", "DZ"})
            DBGridEh1->columnByField(QLatin1String(f))->setVisible(false);
        DBGridEh1->columnByField(QStringLiteral("XM"))->setTitle(QStringLiteral("畜主姓名"));
    }
    // YY holds "T" once a sale has used the prescription, the same value ChoosePrescription tests.
    DBGridEh1->columnByField(QStringLiteral("YY"))->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    DBGridEh1->columnByField(QStringLiteral("RQ"))->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Returned prescriptions stand out.
    DBGridEh1->setRowTextColor([this](int row) {
        // The bounds are checked because the row number comes from the grid and ValueAt reads that
        // row without moving the dataset's current one. Rows other than returned ones get an
        // invalid QColor.
        const db::Field *f = SQL_CFD.FindField(QStringLiteral("SFZT"));
        if (!f || row < 0 || row >= SQL_CFD.RecordCount())
            return QColor();
        return SQL_CFD.ValueAt(row, *f).toString() == QLatin1String("5") ? QColor(Qt::red) : QColor();
    });
    // A double click obeys the same rule as the button, so a row that is not passed does nothing.
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] {
        if (btChoice->isEnabled())
            btChoiceClick();
    });
    layout->addWidget(DBGridEh1, 1);

    btRetrieveClick();
}

TFormXS_CF_Choice::~TFormXS_CF_Choice() = default;

void TFormXS_CF_Choice::updateButtons()
{
    const PickerButtons b = PickerButtonsFor(SQL_CFD);
    btChoice->setEnabled(b.choose);
    // One button serves two purposes: in states "1" and "5" it edits, in "2", "3" and "4" it
    // shows, and the caption tells which. Both lead to btModifyClick.
    btModify->setEnabled(b.modify || b.view);
    btModify->setText(b.view ? QStringLiteral("调阅[&L]") : QStringLiteral("编辑[&M]"));
    btDelete->setEnabled(b.remove);
}

void TFormXS_CF_Choice::btRetrieveClick()
{
    int state = 0;
    for (int i = 0; i < RadioStates.size(); ++i)
        if (RadioStates[i]->isChecked())
            state = i;
    // Clearing with signals on would run the filter over the list about to be replaced;
    // OpenPrescriptionList drops the filter itself.
    Edit_Filter->blockSignals(true);
    Edit_Filter->clear();
    Edit_Filter->blockSignals(false);
    OpenPrescriptionList(SQL_CFD, {Period->from(), Period->to(), DBLookupComboboxEh_BM->currentData().toString(), state});
    // Called directly so that an empty result also switches the buttons off, whether or not a
    // scroll event came.
    updateButtons();
}

void TFormXS_CF_Choice::btChoiceClick()
{
    // m_chosen is filled before accept(), so a caller that sees Accepted can read Chosen(); a
    // refusal keeps the picker open.
    if (ChoosePrescription(this, SQL_CFD, m_chosen))
        accept();
}

// Common path of adding and editing. The button is passed for its caption, which names the feature
// in the message when no window is registered.
void TFormXS_CF_Choice::openWindow(const QString &number, QPushButton *button)
{
    if (!windowOpener()) {
        ShowMsgBox(this, UnavailableFeatureText(button->text()), kHint, MB_OK | MB_ICONINFORMATION);
        return;
    }
    windowOpener()(this, number, m_partner, m_incompatibility);
    // The window may have changed the record, so the list is read again. That leaves the last row
    // current, and Locate goes back to the one just opened. A record submitted there no longer
    // matches a query for 处方登记, so it can be absent from the new list.
    btRetrieveClick();
    if (!number.isEmpty())
        SQL_CFD.Locate(QStringLiteral("ID"), {number});
    updateButtons();
}

void TFormXS_CF_Choice::btAddClick()
{
    // An empty number asks the window for a new prescription, made out for m_partner.
    openWindow(QString(), btAdd);
}

void TFormXS_CF_Choice::btModifyClick()
{
    if (SQL_CFD.IsEmpty())
        return;
    openWindow(SQL_CFD.FieldByName(QStringLiteral("ID")).AsString(), btModify);
}

void TFormXS_CF_Choice::btDeleteClick()
{
    if (SQL_CFD.IsEmpty())
        return;
    // Also after a refusal: the list then shows the state that stopped it.
    DeletePrescription(this, MainDb(), SQL_CFD);
    btRetrieveClick();
}

void TFormXS_CF_Choice::btLoadClick()
{
    QString number;
    if (!InputText(QStringLiteral("提取处方"), QStringLiteral("请输入[Tovique]处方编号："), 0, number))
        return;
    // The list is read again only after an import; other outcomes leave the rows and the current
    // position alone.
    if (FetchOnlinePrescription(this, MainDb(), number) == OnlineFetch::Imported)
        btRetrieveClick();
}

bool TFormXS_CF_Choice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_Filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The arrows move the list's current row while typing stays in the filter box. The key is
        // consumed on an empty list too.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            if (!SQL_CFD.IsEmpty())
                key == Qt::Key_Up ? SQL_CFD.Prior() : SQL_CFD.Next();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormXS_CF_Choice::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        Edit_Filter->setFocus();
        Edit_Filter->selectAll();
        return;
    // Enter moves to the next control instead of triggering QDialog's default handling; keys not
    // named here, Escape among them, keep that handling.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace lumora::retail
