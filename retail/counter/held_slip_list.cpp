/*
 * Shows the held slips of a period in a modal list and hands back the number of the picked one.
 * The period and the two boxes become a HeldSlipQuery, OpenHeldSlips loads SQL_List with it, and
 * the search box then narrows the loaded rows through a row predicate instead of new SQL. A choice
 * by button, double click or Enter stores the current row's ID in m_chosen and accepts. Closing
 * runs through done(), which saves the two boxes and drops the number unless the dialog was
 * accepted.
 */
#include "retail/counter/held_slip_list.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/period_panel.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "retail/counter/held_slips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::retail {

namespace {

// Both EditGridColumns and ApplyGridLayout get this name, so the two calls must keep sharing one
// value.
const QString kFormName = QStringLiteral("TFormXS_TD");

struct GridColumn
{
    const char *field;
    const char *title;
};

const GridColumn kColumns[] = {
    {"RQ", "日期"},     {"ID", "单号"},     {"ZY", "摘要"},     {"DWMC", "客户"},     {"ZSL", "总数量"},
    {"ZJE", "总金额"},  {"ZSE", "总税额"},  {"ZHJ", "总合计"},  {"ZZK", "总折扣额"},  {"BMMC", "部门"},
    {"JBRMC", "经办人"}, {"ZDR", "制单人"}, {"BZ", "备注"},
};

// Null while FormDM does not exist; the constructor then ticks both boxes and done() saves
// nothing.
ini::IniFile *defaultIni()
{
    return core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
}

} // namespace

TFormXS_TD::TFormXS_TD(QWidget *owner) : QDialog(owner), SQL_List(&core::MainDb())
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("提单") + QStringLiteral("(操作员：") + core::Session().OperatorName + QStringLiteral(")"));
    resize(900, 520);

    tbHZ = new QPushButton(QStringLiteral("汇总[&H]"), this);
    tbChoice = new QPushButton(QStringLiteral("选中[&O]"), this);
    tbSZBL = new QPushButton(QStringLiteral("表栏[&B]"), this);
    tbExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // A push button inside a QDialog is auto-default unless told otherwise, and Enter pressed in
    // another control could then click one of these.
    for (QPushButton *b : {tbHZ, tbChoice, tbSZBL, tbExit})
        b->setAutoDefault(false);
    Period = new core::PeriodPanel(this);
    CheckBox_CZY = new QCheckBox(QStringLiteral("仅提取当前操作员的挂单"), this);
    CheckBox_BM = new QCheckBox(QStringLiteral("仅提取当前操作员所在部门的挂单"), this);
    ComboBox_Field = new QComboBox(this);
    ComboBox_Field->addItems(HeldSlipFilterFields());
    Edit_FilterContent = new QLineEdit(this);
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setDataset(&SQL_List);
    // The titles are Chinese and must be decoded as UTF-8; the field names are plain ASCII, for
    // which Latin-1 is enough.
    for (const GridColumn &c : kColumns)
        DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title));

    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {tbHZ, tbChoice, tbSZBL, tbExit})
        tools->addWidget(b);
    tools->addStretch();
    auto *filters = new QHBoxLayout;
    filters->addWidget(Period);
    filters->addWidget(CheckBox_CZY);
    filters->addWidget(CheckBox_BM);
    filters->addStretch();
    auto *typed = new QHBoxLayout;
    typed->addWidget(new QLabel(QStringLiteral("查找："), this));
    typed->addWidget(ComboBox_Field);
    typed->addWidget(Edit_FilterContent, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(filters);
    layout->addLayout(typed);
    layout->addWidget(DBGridEh1, 1);

    connect(tbHZ, &QPushButton::clicked, this, &TFormXS_TD::tbHZClick);
    connect(tbChoice, &QPushButton::clicked, this, &TFormXS_TD::tbChoiceClick);
    connect(tbSZBL, &QPushButton::clicked, this, [this] { core::EditGridColumns(*DBGridEh1, kFormName); });
    connect(tbExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { tbChoiceClick(); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this, [this] { Edit_FilterContentChange(); });
    // Connected after addItems() has run, so filling the combo does not start the filter.
    connect(ComboBox_Field, &QComboBox::currentIndexChanged, this, [this] {
        // A new field starts from an empty text.
        Edit_FilterContent->clear();
        // clear() emits textChanged only if there was text to remove, so this call covers a box
        // that was already empty.
        Edit_FilterContentChange();
    });
    Edit_FilterContent->installEventFilter(this);

    core::ApplyGridLayout(*DBGridEh1, kFormName);
    if (ini::IniFile *ini = defaultIni()) {
        CheckBox_CZY->setChecked(ini->ReadBool(QStringLiteral("Public"), QStringLiteral("LIMIT_CZY"), true));
        CheckBox_BM->setChecked(ini->ReadBool(QStringLiteral("Public"), QStringLiteral("LIMIT_BM"), true));
    } else {
        CheckBox_CZY->setChecked(true);
        CheckBox_BM->setChecked(true);
    }
    // Both ends are the session's date, so the first list covers that single day. The period and
    // the boxes have to be set before tbHZClick() reads them.
    Period->setPeriod(core::Session().CurrentRQ, core::Session().CurrentRQ);
    tbHZClick();
}

TFormXS_TD::~TFormXS_TD() = default;

void TFormXS_TD::tbHZClick()
{
    HeldSlipQuery query;
    query.from = Period->from();
    query.to = Period->to();
    // An unticked box leaves its member of the query empty, and OpenHeldSlips then leaves out that
    // condition. Ticking a box has no handler here, so it counts from the next tbHZClick().
    if (CheckBox_CZY->isChecked())
        query.makerCode = core::Session().OperatorCode;
    if (CheckBox_BM->isChecked())
        query.department = core::Session().OperatorDept;
    OpenHeldSlips(SQL_List, query);
    // The search text stays in its box across a reload, so it is applied again to the new rows.
    Edit_FilterContentChange();
}

void TFormXS_TD::tbChoiceClick()
{
    // With no open list or no row the number is empty, yet the dialog still accepts; a caller must
    // test ChosenNumber() as well as the result.
    m_chosen = SQL_List.Active() && !SQL_List.IsEmpty() ? SQL_List.FieldByName(QStringLiteral("ID")).AsString() : QString();
    accept();
}

void TFormXS_TD::Edit_FilterContentChange()
{
    if (SQL_List.Active())
        ApplyHeldSlipFilter(SQL_List, ComboBox_Field->currentText(), Edit_FilterContent->text());
}

bool TFormXS_TD::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses of the search box are taken over. Returning true ends the event there, so
    // neither the line edit nor the dialog sees these keys; other keys fall through to normal
    // typing.
    if (watched == Edit_FilterContent && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // The selection moves in the grid while the typing goes on in the box.
            QKeyEvent passed(QEvent::KeyPress, key->key(), key->modifiers());
            QCoreApplication::sendEvent(DBGridEh1, &passed);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            tbChoiceClick();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormXS_TD::done(int result)
{
    // QDialog's accept() and reject() both end in done(), so the boxes are remembered however the
    // dialog is closed, cancelled or not.
    if (ini::IniFile *ini = defaultIni()) {
        try {
            ini->WriteBool(QStringLiteral("Public"), QStringLiteral("LIMIT_CZY"), CheckBox_CZY->isChecked());
            ini->WriteBool(QStringLiteral("Public"), QStringLiteral("LIMIT_BM"), CheckBox_BM->isChecked());
        } catch (const std::exception &) {
            // A read-only settings file keeps the boxes as they were; the choice still counts.
        }
    }
    // Clears a number left from an earlier accepted showing of the same object, so a cancelled
    // dialog cannot return it.
    if (result != Accepted)
        m_chosen.clear();
    QDialog::done(result);
}

} // namespace lumora::retail
