/*
 * Builds the wage windows: two small table dialogs (wage items and tax brackets), the monthly wage
 * sheet and a yearly summary. The sheet loads one month into m_month and SQL_MX, and SetState
 * turns the month's audited, accrued and paid flags into the buttons that may be pressed. Each
 * step that changes the stored month goes through runStep, which shows a refusal or database
 * error, and then through ShowGZ, which reads the month again so that rows, flags and buttons
 * agree. The item list in m_items shapes both the grid's columns and the query for the lines, so
 * it has to be read before the month is opened. Wage rules, voucher making and SQL are called from
 * here, not written here.
 */
#include "accounting/wage_windows.h"

#include "accounting/vouchers.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/lists/list_editing.h"
#include "core/pickers/picker.h"
#include "core/printing/export.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "forms/documents/voucher_viewer.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::accounting {

using namespace lumora::core;

namespace {

const QString kTip = QStringLiteral("提示：");
const QString kExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
const QColor kBlue(Qt::blue);

// The bar owns the button. The object name is set apart from the caption, so a lookup by name does
// not depend on the text; the "&" in the caption marks the shortcut letter.
QToolButton *toolButton(QToolBar *bar, const QString &text, const QString &name)
{
    auto *b = new QToolButton(bar);
    b->setText(text);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

QPushButton *pushButton(QWidget *parent, const QString &text, const QString &name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// A read-only field that the program fills; the operator can still select and copy its text.
QLineEdit *shownEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

int warn(QWidget *owner, const QString &text) { return ShowMsgBox(owner, text, kTip, MB_OK | MB_ICONWARNING); }

// "No" is the default button, so pressing Enter by habit declines. Any answer other than Yes
// counts as no.
bool confirm(QWidget *owner, const QString &text)
{
    return ShowMsgBox(owner, text, kTip, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Sends typed text in each floating-point field through SetDecimalFieldText. It walks the fields
// the dataset has at this moment, so it is called after Open, and the wage sheet calls it again
// each time it opens a month.
void decimalsOf(db::Dataset &d)
{
    for (const QString &name : d.FieldNames()) {
        db::Field &f = d.FieldByName(name);
        if (f.DataType() == db::FieldType::Float)
            f.OnSetText = [](db::Field &field, const QString &text) { SetDecimalFieldText(field, text); };
    }
}

} // namespace

// ---- Items and brackets

TableDialog::TableDialog(QWidget *owner, const QString &formName, const QString &caption,
                                 const QString &table, const QString &order)
    : QDialog(owner), SQL_ZB(FormDM->MainConnection.get())
{
    // This constructor leaves SQL_ZB closed. The derived constructors add the editor's rules and
    // the columns, then open the dataset and give it to the grid.
    setObjectName(formName);
    setWindowTitle(caption);
    resize(560, 380);
    auto *bar = new QToolBar(this);
    QToolButton *save = toolButton(bar, QStringLiteral("保存[&S]"), QStringLiteral("tbSave"));
    QToolButton *dc = toolButton(bar, QStringLiteral("导出[&O]"), QStringLiteral("tbDC"));
    QToolButton *print = toolButton(bar, QStringLiteral("打印[&P]"), QStringLiteral("tbPrint"));
    QToolButton *exit = toolButton(bar, QStringLiteral("退出[&E]"), QStringLiteral("tbExit"));
    bar->addSeparator();
    const struct
    {
        const char *text, *name;
        void (db::Dataset::*move)();
    } moves[] = {{"|<", "btFirst", &db::Dataset::First},
                 {"<", "btPrior", &db::Dataset::Prior},
                 {">", "btNext", &db::Dataset::Next},
                 {">|", "btLast", &db::Dataset::Last}};
    for (const auto &m : moves) {
        // The member pointer is copied because the lambda outlives the constructor, while the
        // moves array and the reference m do not.
        auto move = m.move;
        connect(toolButton(bar, QString::fromLatin1(m.text), QLatin1String(m.name)), &QToolButton::clicked, this,
                [this, move] { RunGuarded(this, [&] { (SQL_ZB.*move)(); }); });
    }
    connect(toolButton(bar, QStringLiteral("+"), QStringLiteral("btInsert")), &QToolButton::clicked, this,
            [this] { RunGuarded(this, [&] { SQL_ZB.Append(); }); });
    connect(toolButton(bar, QStringLiteral("-"), QStringLiteral("btDelete")), &QToolButton::clicked, this, [this] {
        RunGuarded(this, [&] {
            if (!SQL_ZB.IsEmpty())
                SQL_ZB.Delete();
        });
    });

    // The table and its order come from the two dialogs' fixed names.
    SQL_ZB.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" order by ") + order);
    SQL_ZB.SetUpdateTable(table);
    // Edits, added rows and deletions are held back until tbSaveClick has the editor save them,
    // which is why closing may have to ask first.
    SQL_ZB.SetCachedUpdates(true);
    m_editor = std::make_unique<ListEditor>(SQL_ZB, this);
    m_editor->Table = table;
    // The sort column doubles as the editor's code column: XH for the wage items, JS for the tax
    // brackets.
    m_editor->CodeColumn = order;
    m_editor->RefuseExistingCode = false;
    m_editor->ExitQuestion = kExitQuestion;

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(DBGridEh1, 1);
    connect(save, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbSaveClick(); }); });
    connect(dc, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbDCClick(); }); });
    connect(print, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintClick(); }); });
    connect(exit, &QToolButton::clicked, this, [this] { tbExitClick(); });
}

TableDialog::~TableDialog()
{
    // SQL_ZB is a member and is destroyed before the QDialog base deletes its child widgets. The
    // grid must let go of the dataset here, or it would outlive the rows it points to.
    DBGridEh1->setDataset(nullptr);
}

// The result is the editor's own: false when the save did not go through, for instance when a rule
// such as RefuseSave stopped it.
bool TableDialog::tbSaveClick() { return m_editor->save(); }

void TableDialog::tbDCClick() { ExportToExcel(SQL_ZB, windowTitle(), QStringLiteral("黑体"), 18, this); }

void TableDialog::tbPrintClick() { PrintDataSet(windowTitle(), QString(), QString(), SQL_ZB, 9, true, 1, 0, this); }

void TableDialog::tbExitClick() { close(); }

bool TableDialog::FormCloseQuery() { return m_editor->confirmClose(); }

void TableDialog::closeEvent(QCloseEvent *event)
{
    // m_closing keeps the question from coming twice. QDialog::closeEvent calls reject() on a
    // visible dialog, and the override below would ask again if the flag were not set first.
    if (!m_closing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closing = true;
    QDialog::closeEvent(event);
}

void TableDialog::reject()
{
    // Esc asks as closing does.
    if (m_closing || FormCloseQuery()) {
        // Set before the base call for the same reason as in closeEvent: hiding the dialog may
        // lead back into the close handling.
        m_closing = true;
        QDialog::reject();
    }
}

TFormGZ_XM::TFormGZ_XM(QWidget *owner)
    : TableDialog(owner, QStringLiteral("FormGZ_XM"), QStringLiteral("工资项目"), QStringLiteral("GZ_XM"),
                      QStringLiteral("XH"))
{
    ListEditor &e = Editor();
    // A row missing both reports the number.
    e.addRequired(QStringLiteral("XM"), QStringLiteral("项目名称"), kRowNotFilledShort);
    e.addRequired(QStringLiteral("XH"), QStringLiteral("序号"), kRowNotFilledShort);
    // A new item starts as an addition (KCXM "F") that is shown on the sheet. QY_FLAG is looked up
    // with FindField because the table may lack that column; where it exists it is left null.
    e.NewRowDefaults = [](db::Dataset &d) {
        d.FieldByName(QStringLiteral("KCXM")).SetAsString(QStringLiteral("F"));
        d.FieldByName(QStringLiteral("SHOW")).SetAsString(QStringLiteral("T"));
        if (db::Field *enabled = d.FindField(QStringLiteral("QY_FLAG")))
            enabled->SetValue(QVariant());
    };
    // The sheet has a column for 30 add and 20 deduction items.
    e.RefuseSave = [this] {
        int adds = 0, deductions = 0;
        // Counting moves the dataset's cursor, so the current row number is kept and put back
        // afterwards. The range check below skips the restore when there is no valid row to return
        // to, as in an empty table.
        const int keep = SQL_ZB.RecNo();
        // Only "T" counts as a deduction; an empty or other KCXM falls to the additions. With 31
        // rows of "F" and 4 of "T", WageItemLimitRefusal gets (31, 4) and the 30 additions are
        // exceeded.
        for (SQL_ZB.First(); !SQL_ZB.Eof(); SQL_ZB.Next())
            ++(SQL_ZB.FieldByName(QStringLiteral("KCXM")).AsString() == QLatin1String("T") ? deductions : adds);
        if (keep >= 1 && keep <= SQL_ZB.RecordCount())
            SQL_ZB.SetRecNo(keep);
        const QString refusal = WageItemLimitRefusal(adds, deductions);
        if (!refusal.isEmpty())
            warn(this, refusal);
        // True stops the save. The operator has already seen the reason, so the editor needs no
        // message of its own.
        return !refusal.isEmpty();
    };
    {
        // The braces end the LayoutUpdate once the columns are in place, before the dataset is
        // opened and bound.
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        DBGridEh1->addColumn(QStringLiteral("XH"), QStringLiteral("序号"), 50);
        DBGridEh1->addColumn(QStringLiteral("XM"), QStringLiteral("项目名称"), 160);
        DBGridEh1->addColumn(QStringLiteral("KCXM"), QStringLiteral("扣除项目"), 70)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        DBGridEh1->addColumn(QStringLiteral("SHOW"), QStringLiteral("显示"), 50)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    SQL_ZB.Open();
    DBGridEh1->setDataset(&SQL_ZB);
}

TFormGZ_SL::TFormGZ_SL(QWidget *owner)
    : TableDialog(owner, QStringLiteral("FormGZ_SL"), QStringLiteral("个人所得税税率"), QStringLiteral("GZ_SL"),
                      QStringLiteral("JS"))
{
    // The bracket's level is proposed from the row count at the moment the defaults are filled in,
    // so the operator normally types only the limits, the rate and the quick deduction.
    Editor().NewRowDefaults = [this](db::Dataset &d) {
        d.FieldByName(QStringLiteral("JS")).SetAsInteger(SQL_ZB.RecordCount());
        if (db::Field *enabled = d.FindField(QStringLiteral("QY_FLAG")))
            enabled->SetValue(QVariant());
    };
    {
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        DBGridEh1->addColumn(QStringLiteral("JS"), QStringLiteral("级数"), 50);
        DBGridEh1->addColumn(QStringLiteral("SX"), QStringLiteral("下限"), 90).setDisplayFormat(QStringLiteral("0.00"));
        DBGridEh1->addColumn(QStringLiteral("XX"), QStringLiteral("上限"), 90).setDisplayFormat(QStringLiteral("0.00"));
        DBGridEh1->addColumn(QStringLiteral("SL"), QStringLiteral("税率"), 70).setDisplayFormat(QStringLiteral("0.00"));
        DBGridEh1->addColumn(QStringLiteral("SSKCS"), QStringLiteral("速算扣除数"), 90)
            .setDisplayFormat(QStringLiteral("0.00"));
    }
    SQL_ZB.Open();
    // Needs the open dataset, since the handlers are attached to the fields that exist after Open.
    decimalsOf(SQL_ZB);
    DBGridEh1->setDataset(&SQL_ZB);
}

// ---- The wage sheet

TFormGZ_Main::TFormGZ_Main(QWidget *owner) : QWidget(owner), SQL_MX(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormGZ_Main"));
    setWindowTitle(QStringLiteral("工资管理"));
    // The window deletes itself once a close is accepted, so it must be created with new and no
    // pointer to it may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *bar = new QToolBar(this);
    tbSave = toolButton(bar, QStringLiteral("保存[&S]"), QStringLiteral("tbSave"));
    tbJS = toolButton(bar, QStringLiteral("计算[&J]"), QStringLiteral("tbJS"));
    tbDC = toolButton(bar, QStringLiteral("导出[&O]"), QStringLiteral("tbDC"));
    tbPrint = toolButton(bar, QStringLiteral("打印[&P]"), QStringLiteral("tbPrint"));
    tbPrintFormat = toolButton(bar, QStringLiteral("格式[&G]"), QStringLiteral("tbPrintFormat"));
    tbReport = toolButton(bar, QStringLiteral("报表[&B]"), QStringLiteral("tbReport"));
    tbXM = toolButton(bar, QStringLiteral("项目[&X]"), QStringLiteral("tbXM"));
    tbSL = toolButton(bar, QStringLiteral("税率[&L]"), QStringLiteral("tbSL"));
    tbExit = toolButton(bar, QStringLiteral("退出[&E]"), QStringLiteral("tbExit"));

    auto *top = new QHBoxLayout;
    Edit_ND = new QLineEdit(this);
    Edit_ND->setObjectName(QStringLiteral("Edit_ND"));
    Edit_ND->setMaxLength(4);
    Edit_ND->setText(QString::number(Session().CurrentRQ.year()));
    SpinEdit_YF = new QSpinBox(this);
    SpinEdit_YF->setObjectName(QStringLiteral("SpinEdit_YF"));
    SpinEdit_YF->setRange(1, 12);
    SpinEdit_YF->setWrapping(false);
    SpinEdit_YF->setValue(Session().CurrentRQ.month());
    CheckBox_More = new QCheckBox(QStringLiteral("显示增强功能"), this);
    CheckBox_More->setObjectName(QStringLiteral("CheckBox_More"));
    top->addWidget(new QLabel(QStringLiteral("年度："), this));
    top->addWidget(Edit_ND);
    top->addWidget(new QLabel(QStringLiteral("月份："), this));
    top->addWidget(SpinEdit_YF);
    top->addWidget(CheckBox_More);
    top->addStretch(1);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    // The actions added to the grid below become its right-click menu, in the order they are
    // added.
    DBGridEh1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto action = [this](const QString &text, const QString &name) {
        auto *a = new QAction(text, DBGridEh1);
        a->setObjectName(name);
        DBGridEh1->addAction(a);
        return a;
    };
    miCopy = action(QStringLiteral("复制数据(&C)"), QStringLiteral("miCopy"));
    miPaste = action(QStringLiteral("粘贴数据(&P)"), QStringLiteral("miPaste"));
    // Stays off until miCopyClick has remembered a month to paste from.
    miPaste->setEnabled(false);
    miQC1 = action(QStringLiteral("清除本月数据(&B)"), QStringLiteral("miQC1"));
    miQC2 = action(QStringLiteral("清除本月所有数据(&S)"), QStringLiteral("miQC2"));
    miQC3 = action(QStringLiteral("清除所有未审核数据(&A)"), QStringLiteral("miQC3"));
    miTQ = action(QStringLiteral("从[基础资料->员工资料]中提取员工(&T)"), QStringLiteral("miTQ"));

    Panel_More = new QWidget(this);
    Panel_More->setObjectName(QStringLiteral("Panel_More"));
    auto *more = new QHBoxLayout(Panel_More);
    auto *audit = new QGroupBox(QStringLiteral("审核工资"), Panel_More);
    auto *auditRow = new QVBoxLayout(audit);
    btOK = pushButton(audit, QStringLiteral("审核通过(&T)"), QStringLiteral("btOK"));
    btNotOK = pushButton(audit, QStringLiteral("取消审核(&Q)"), QStringLiteral("btNotOK"));
    auditRow->addWidget(btOK);
    auditRow->addWidget(btNotOK);
    auto *accrual = new QGroupBox(QStringLiteral("计提工资"), Panel_More);
    auto *accrualRow = new QVBoxLayout(accrual);
    btJT = pushButton(accrual, QStringLiteral("生成计提工资凭证"), QStringLiteral("btJT"));
    btNotJT = pushButton(accrual, QStringLiteral("删除计提工资凭证"), QStringLiteral("btNotJT"));
    btDYJT = pushButton(accrual, QStringLiteral("调阅计提工资凭证"), QStringLiteral("btDYJT"));
    for (QPushButton *b : {btJT, btNotJT, btDYJT})
        accrualRow->addWidget(b);
    auto *payment = new QGroupBox(QStringLiteral("支付工资"), Panel_More);
    auto *paymentRow = new QVBoxLayout(payment);
    ComboBox_ZH = new QComboBox(payment);
    ComboBox_ZH->setObjectName(QStringLiteral("ComboBox_ZH"));
    btZF = pushButton(payment, QStringLiteral("生成支付工资凭证"), QStringLiteral("btZF"));
    btNotZF = pushButton(payment, QStringLiteral("删除支付工资凭证"), QStringLiteral("btNotZF"));
    btDYZF = pushButton(payment, QStringLiteral("调阅支付工资凭证"), QStringLiteral("btDYZF"));
    paymentRow->addWidget(new QLabel(QStringLiteral("支付帐户"), payment));
    for (QWidget *w : std::initializer_list<QWidget *>{ComboBox_ZH, btZF, btNotZF, btDYZF})
        paymentRow->addWidget(w);
    auto *other = new QGroupBox(QStringLiteral("其它"), Panel_More);
    auto *otherGrid = new QGridLayout(other);
    Edit_ZBR = shownEdit(other, QStringLiteral("Edit_ZBR"));
    Edit_SHR = shownEdit(other, QStringLiteral("Edit_SHR"));
    Edit_PZH_JT = shownEdit(other, QStringLiteral("Edit_PZH_JT"));
    Edit_PZH_ZF = shownEdit(other, QStringLiteral("Edit_PZH_ZF"));
    const std::pair<const char *, QLineEdit *> shown[] = {
        {"制表人", Edit_ZBR}, {"审核人", Edit_SHR}, {"计提工资凭证号", Edit_PZH_JT}, {"支付工资凭证号", Edit_PZH_ZF}};
    // The label and its field share one row, and the counter moves on with the second call. Four
    // pairs take rows 0 to 3, so the check box below lands in row 4 across both columns.
    int row = 0;
    for (const auto &[label, edit] : shown) {
        otherGrid->addWidget(new QLabel(QString::fromUtf8(label), other), row, 0);
        otherGrid->addWidget(edit, row++, 1);
    }
    CheckBox_SDS = new QCheckBox(QStringLiteral("计提个人所得税"), other);
    CheckBox_SDS->setObjectName(QStringLiteral("CheckBox_SDS"));
    otherGrid->addWidget(CheckBox_SDS, row, 0, 1, 2);
    for (QWidget *g : std::initializer_list<QWidget *>{audit, accrual, payment, other})
        more->addWidget(g);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(top);
    layout->addWidget(DBGridEh1, 1);
    layout->addWidget(Panel_More);

    // Restores the two check boxes from the operator's settings; without an ini file both stay
    // unchecked.
    if (FormDM->DefaultIni) {
        CheckBox_More->setChecked(FormDM->DefaultIni->ReadBool(QStringLiteral("GZ"), QStringLiteral("More"), false));
        CheckBox_SDS->setChecked(FormDM->DefaultIni->ReadBool(QStringLiteral("GZ"), QStringLiteral("SDS"), false));
    }
    // The toggled signal is connected only further down, so the restored state has to be applied
    // to the panel by hand here.
    Panel_More->setVisible(CheckBox_More->isChecked());

    // Wraps a member function without arguments for connect and drops its return value, so the
    // bool that many handlers return serves only direct callers. btOKClick takes an argument and
    // therefore gets its own lambdas.
    auto guard = [this](auto handler) { return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); }; };
    connect(tbSave, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbSaveClick));
    connect(tbJS, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbJSClick));
    connect(tbDC, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbDCClick));
    connect(tbPrint, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbPrintClick));
    connect(tbPrintFormat, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbPrintFormatClick));
    connect(tbReport, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbReportClick));
    connect(tbXM, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbXMClick));
    connect(tbSL, &QToolButton::clicked, this, guard(&TFormGZ_Main::tbSLClick));
    connect(tbExit, &QToolButton::clicked, this, &QWidget::close);
    connect(btOK, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(true); }); });
    connect(btNotOK, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(false); }); });
    connect(btJT, &QPushButton::clicked, this, guard(&TFormGZ_Main::btJTClick));
    connect(btNotJT, &QPushButton::clicked, this, guard(&TFormGZ_Main::btNotJTClick));
    connect(btDYJT, &QPushButton::clicked, this, guard(&TFormGZ_Main::btDYJTClick));
    connect(btZF, &QPushButton::clicked, this, guard(&TFormGZ_Main::btZFClick));
    connect(btNotZF, &QPushButton::clicked, this, guard(&TFormGZ_Main::btNotZFClick));
    connect(btDYZF, &QPushButton::clicked, this, guard(&TFormGZ_Main::btDYZFClick));
    connect(miCopy, &QAction::triggered, this, guard(&TFormGZ_Main::miCopyClick));
    connect(miPaste, &QAction::triggered, this, guard(&TFormGZ_Main::miPasteClick));
    connect(miQC1, &QAction::triggered, this, guard(&TFormGZ_Main::miQC1Click));
    connect(miQC2, &QAction::triggered, this, guard(&TFormGZ_Main::miQC2Click));
    connect(miQC3, &QAction::triggered, this, guard(&TFormGZ_Main::miQC3Click));
    connect(miTQ, &QAction::triggered, this, guard(&TFormGZ_Main::miTQClick));
    connect(CheckBox_More, &QCheckBox::toggled, Panel_More, &QWidget::setVisible);
    // Connected after the month was given its starting value, so filling the spin box in the
    // constructor does not load a month before the columns exist.
    connect(SpinEdit_YF, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [this] { ShowGZ(); }); });
    connect(Edit_ND, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when the field merely loses focus. The modified flag limits
        // the reload to a year the operator really typed, and clearing it first keeps a later loss
        // of focus from loading the same month again.
        if (Edit_ND->isModified()) {
            Edit_ND->setModified(false);
            RunGuarded(this, [this] { ShowGZ(); });
        }
    });

    // The order matters: SetState, called at the end of ShowGZ, searches the account list, and
    // ShowGZ hands OpenWageLines the items that ShowDBGrid reads.
    fillPaymentAccounts();
    resolveTemplate();
    ShowDBGrid();
    ShowGZ();
    PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
}

TFormGZ_Main::~TFormGZ_Main()
{
    // As in the table dialogs, the grid would otherwise outlive the member SQL_MX, because child
    // widgets are deleted by the base class after the members are gone.
    DBGridEh1->setDataset(nullptr);
}

// Text that is not a number gives 0. ShowGZ refuses only an empty year field.
int TFormGZ_Main::Year() const { return Edit_ND->text().trimmed().toInt(); }
int TFormGZ_Main::Month() const { return SpinEdit_YF->value(); }

WageVoucherMaker TFormGZ_Main::maker() const
{
    // Read from the session at each call, so a voucher carries the operator and the working date
    // that hold when the button is pressed.
    return {Session().OperatorCode, Session().OperatorName, Session().CurrentRQ};
}

void TFormGZ_Main::fillPaymentAccounts()
{
    m_accounts = WagePaymentAccounts(MainDb());
    ComboBox_ZH->clear();
    // The blank first entry stands for "no account chosen": SetState returns to it for any month
    // not yet paid, and btZFClick refuses its empty code.
    ComboBox_ZH->addItem(QString(), QString());
    for (const PaymentAccount &a : m_accounts)
        ComboBox_ZH->addItem(a.name + QStringLiteral("  ") + a.code, a.code);
}

void TFormGZ_Main::resolveTemplate()
{
    try {
        ResolveReportPrintFormat(m_printFile, m_preview, QStringLiteral("GZ001"), nullptr);
    } catch (const std::exception &) {
        // A format that cannot be resolved leaves the path empty instead of failing. The window
        // still opens, and tbPrintClick returns without printing.
        m_printFile.clear();
    }
}

void TFormGZ_Main::ShowDBGrid()
{
    // Read anew on each call, so changes made in the item dialog show up in the columns. The list
    // keeps hidden items too, and OpenWageLines receives it whole.
    m_items = ReadWageItems(MainDb());
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    DBGridEh1->clearColumns();
    DBGridEh1->addColumn(QStringLiteral("BM"), QStringLiteral("员工编码"), 60).setTitleColor(kBlue);
    DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("员工姓名"), 90).setTitleColor(kBlue);
    // Columns count from 0, so this is the name column, whose footer shows the number of
    // employees.
    DBGridEh1->column(1).setFooter(ui::FooterKind::RecordCount, QStringLiteral("%1"));
    auto items = [this](bool deduction, const QString &band) {
        for (const WageItem &i : m_items) {
            // Skips items of the other kind, items without a sheet field and items switched off
            // for display. A hidden item loses only its column here; the list itself is unchanged.
            if (i.deduction != deduction || i.field.isEmpty() || !i.shown)
                continue;
            // The part before "|" is the heading shared by neighbouring columns. An item named 奖金
            // among the additions gets "应发项目|奖金", under the same band as its total "应发项目|合计".
            ui::DataGridColumn &c = DBGridEh1->addColumn(i.field, band + QStringLiteral("|") + i.name, 60);
            c.setTitleColor(kBlue);
            c.setDisplayFormat(QStringLiteral("0.00"));
            c.setFooter(ui::FooterKind::MoneySum);
        }
    };
    auto total = [this](const QString &field, const QString &title) {
        ui::DataGridColumn &c = DBGridEh1->addColumn(field, title, 70);
        c.setDisplayFormat(QStringLiteral("0.00"));
        c.setFooter(ui::FooterKind::MoneySum);
    };
    // Additions come before their total, then deductions, tax and their total, then net pay.
    // Columns with the same band text have to stay next to each other to share one heading.
    items(false, QStringLiteral("应发项目"));
    total(QStringLiteral("YFXMHJ"), QStringLiteral("应发项目|合计"));
    items(true, QStringLiteral("扣除项目"));
    total(QStringLiteral("SDS"), QStringLiteral("扣除项目|个所税"));
    total(QStringLiteral("KCXMHJ"), QStringLiteral("扣除项目|合计"));
    total(QStringLiteral("SFGZ"), QStringLiteral("实发工资"));
    DBGridEh1->addColumn(QStringLiteral("FYLX"), QStringLiteral("费用类型"), 70)
        .setPickItems({kWageManagementExpense, kWageSalesExpense});
    DBGridEh1->columnByField(QStringLiteral("FYLX"))->setAlwaysShowEditButton(true);
    // Code and name, the first two columns, stay in view while the item columns scroll.
    DBGridEh1->setFrozenColumnCount(2);
    DBGridEh1->setFooterVisible(true);
}

bool TFormGZ_Main::ShowGZ()
{
    // Returns before anything is touched, so the month shown until now stays loaded.
    if (Edit_ND->text().trimmed().isEmpty()) {
        ShowMsgBox(this, QStringLiteral("请输入年度！"), kTip, MB_OK | MB_ICONWARNING);
        return false;
    }
    // The grid is detached while the rows and fields are replaced, and bound again once the
    // handlers are in place.
    DBGridEh1->setDataset(nullptr);
    m_month = ReadWageMonth(MainDb(), Year(), Month(), Session().OperatorName);
    OpenWageLines(MainDb(), SQL_MX, m_items, Year(), Month());
    decimalsOf(SQL_MX);
    // Runs for each added row and reads the year and month from the controls at that moment. The
    // cost type starts as management expense.
    SQL_MX.OnNewRecord = [this](db::Dataset &d) {
        d.FieldByName(QStringLiteral("ND")).SetValue(QString::number(Year()));
        d.FieldByName(QStringLiteral("YF")).SetValue(QString::number(Month()));
        d.FieldByName(QStringLiteral("FYLX")).SetValue(kWageManagementExpense);
    };
    // Guards an audited month below the grid: even if a row were added or removed by code and not
    // by the operator, Abort stops it. The flag is read at the time of the call, so the next
    // reload is enough to lift or set the block.
    SQL_MX.BeforeInsert = [this](db::Dataset &) {
        if (m_month.audited)
            throw db::Abort();
    };
    SQL_MX.BeforeDelete = [this](db::Dataset &) {
        if (m_month.audited)
            throw db::Abort();
    };
    DBGridEh1->setDataset(&SQL_MX);
    SetState();
    return true;
}

// Everything starts disabled and each branch enables only the next step and the way back. The
// stages are unaudited, audited, accrued and paid, tested in that order. A month that is accrued
// but not paid, for example, lets the operator view or delete the accrual voucher or make the
// payment, while the audit can be undone only after the accrual voucher is gone. Rows can be
// edited only in the unaudited stage.
void TFormGZ_Main::SetState()
{
    ComboBox_ZH->setCurrentIndex(0);
    ComboBox_ZH->setEnabled(true);
    for (QPushButton *b : {btOK, btNotOK, btJT, btNotJT, btDYJT, btZF, btNotZF, btDYZF})
        b->setEnabled(false);
    DBGridEh1->setReadOnly(true);
    const WageMonth &m = m_month;
    if (!m.audited) {
        btOK->setEnabled(true);
        DBGridEh1->setReadOnly(false);
    } else if (!m.accrued) {
        btNotOK->setEnabled(true);
        btJT->setEnabled(true);
    } else if (!m.paid) {
        btDYJT->setEnabled(true);
        btNotJT->setEnabled(true);
        btZF->setEnabled(true);
    } else {
        btDYJT->setEnabled(true);
        btNotZF->setEnabled(true);
        btDYZF->setEnabled(true);
        // The account of a paid month is taken from its voucher. findData gives -1 for an account
        // no longer in the list, and the blank entry is shown instead. The box is locked because
        // the payment is already made.
        const int at = ComboBox_ZH->findData(WagePaymentAccount(MainDb(), m.paymentVoucher));
        ComboBox_ZH->setCurrentIndex(at < 0 ? 0 : at);
        ComboBox_ZH->setEnabled(false);
    }
    Edit_ZBR->setText(m.maker);
    Edit_SHR->setText(m.auditor);
    Edit_PZH_JT->setText(m.accrualVoucher);
    Edit_PZH_ZF->setText(m.paymentVoucher);
}

// Returns true only when the step ran to its end, so callers can write "if (!runStep(...)) return
// false". Refusals by a business or voucher rule are warnings in their own words. A database error
// is shown under the caller's failure text when there is one, otherwise alone. Other exceptions
// pass on to the caller.
bool TFormGZ_Main::runStep(const std::function<void()> &step, const QString &failure)
{
    try {
        step();
        return true;
    } catch (const BusinessError &e) {
        warn(this, e.message());
    } catch (const VoucherRefused &e) {
        warn(this, e.message());
    } catch (const db::DbError &e) {
        if (failure.isEmpty())
            ShowMsgBox(this, QString::fromStdString(e.what()), kTip, MB_OK | MB_ICONERROR);
        else
            ShowMsgBoxWithReason(this, failure, QString::fromStdString(e.what()), kTip, MB_OK | MB_ICONERROR);
    }
    return false;
}

bool TFormGZ_Main::Save(bool silent)
{
    // Takes the row still being edited into the dataset; otherwise the check and the save would
    // miss what was typed last.
    SQL_MX.Post();
    const QString refusal = WageLineRefusal(SQL_MX);
    if (!refusal.isEmpty()) {
        warn(this, refusal);
        return false;
    }
    if (!runStep([this] { SaveWageMonth(MainDb(), Year(), Month(), m_month.maker, SQL_MX); },
                 QStringLiteral("保存失败！")))
        return false;
    // Reads the month back from the database, so the header flags and the lines on screen are the
    // stored ones.
    ShowGZ();
    // btOKClick saves silently because it reports the audit's own result; two messages in a row
    // would say the same thing.
    if (!silent)
        ShowMsgBox(this, QStringLiteral("保存成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormGZ_Main::tbJSClick()
{
    if (m_month.audited)
        return;
    // The brackets are read at each click, so a rate changed in the bracket dialog counts from the
    // next calculation. The results go into the open rows; SaveWageMonth is not called here.
    CalculateWageLines(SQL_MX, ReadTaxBrackets(MainDb()), CheckBox_SDS->isChecked());
}

void TFormGZ_Main::tbDCClick()
{
    ExportToExcel(*DBGridEh1,
                  Settings().CompanyName + QStringLiteral("工资花名册(%1年%2月)").arg(Year()).arg(Month()),
                  QStringLiteral("黑体"), 18, this);
}

void TFormGZ_Main::tbPrintClick()
{
    // Resolved again before each print, since the chosen format may have changed since the window
    // was opened.
    resolveTemplate();
    if (m_printFile.isEmpty())
        return;
    report::ReportEngine engine(report::ReportTemplate::fromFile(m_printFile));
    // The template finds the rows under this name, so it must match the dataset name used in the
    // template.
    engine.registerDataset(QStringLiteral("SQL_MX"), &SQL_MX);
    const QString year = QString::number(Year()), month = QString::number(Month());
    const QString title = Settings().CompanyName + QStringLiteral("《工资花名册》");
    // Answers the variables the template asks for: "title" in any letter case, the two Chinese
    // names only as written. nullopt tells the engine that the name is not known here.
    engine.setVariableResolver([title, year, month](const QString &name) -> std::optional<QString> {
        if (name.compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
            return title;
        if (name == QStringLiteral("年度"))
            return year;
        if (name == QStringLiteral("月份"))
            return month;
        return std::nullopt;
    });
    SQL_MX.First();
    if (ShowOrPrintReport(engine.layout(), m_preview, this) != ReportOutput::Failed)
        ShowMsgBox(this, QStringLiteral("打印完成！"), kTip, MB_OK | MB_ICONINFORMATION);
}

void TFormGZ_Main::tbPrintFormatClick()
{
    OpenPrintFormatSetup(QStringLiteral("BB"), QStringLiteral("GZ001"), this);
    resolveTemplate();
}

void TFormGZ_Main::tbReportClick()
{
    ShowForm<TFormGZ_HZB>();
}

void TFormGZ_Main::tbXMClick()
{
    TFormGZ_XM dialog(this);
    ui::runModal(dialog);
    // Columns first, then rows: ShowDBGrid refreshes m_items, and ShowGZ opens the lines with that
    // list.
    ShowDBGrid();
    ShowGZ();
}

void TFormGZ_Main::tbSLClick()
{
    // Nothing is reloaded afterwards, because the sheet keeps no copy of the brackets.
    TFormGZ_SL dialog(this);
    ui::runModal(dialog);
}

bool TFormGZ_Main::btOKClick(bool audit)
{
    // Auditing saves first, so what is audited is what the operator sees. A refused or failed save
    // has shown its message and ends the step. Undoing an audit skips the save, as the rows of an
    // audited month cannot be edited.
    if (audit && !Save(true))
        return false;
    if (!runStep([&] { AuditWageMonth(MainDb(), Year(), Month(), Session().OperatorName, audit); }))
        return false;
    ShowGZ();
    ShowMsgBox(this, (audit ? QStringLiteral("审核通过") : QStringLiteral("取消审核")) + QStringLiteral("成功！"), kTip,
               MB_OK | MB_ICONINFORMATION);
    return true;
}

bool TFormGZ_Main::btJTClick()
{
    if (!runStep([this] { MakeWageAccrualVoucher(MainDb(), Year(), Month(), maker()); }))
        return false;
    ShowGZ();
    ShowMsgBox(this, QStringLiteral("生成计提工资凭证成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    return true;
}

bool TFormGZ_Main::btNotJTClick()
{
    // The vouchers are taken back in the reverse of the order they were made: payment first, then
    // accrual. This and the check below use the month as last loaded and come before the question,
    // so nobody confirms a deletion that cannot happen.
    if (!m_month.paymentVoucher.isEmpty()) {
        warn(this, QStringLiteral("本月工资数据已生成支付工资凭证，删除前，请先删除支付工资凭证！"));
        return false;
    }
    if (!WageVoucherExists(MainDb(), m_month.accrualVoucher)) {
        warn(this, QStringLiteral("该凭证不存在，删除失败！"));
        return false;
    }
    if (!confirm(this, QStringLiteral("您确信要删除该计提工资凭证吗?")))
        return false;
    if (!runStep([this] { DeleteWageAccrualVoucher(MainDb(), Year(), Month()); }))
        return false;
    ShowGZ();
    ShowMsgBox(this, QStringLiteral("删除计提工资凭证成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    return true;
}

bool TFormGZ_Main::btDYJTClick() { return documents::ShowVoucher(this, m_month.accrualVoucher); }

bool TFormGZ_Main::btZFClick()
{
    // The item's data holds the bare account code; its visible text also contains the name.
    const QString account = ComboBox_ZH->currentData().toString();
    if (account.isEmpty()) {
        warn(this, QStringLiteral("还没有选择[支付帐户]呢！"));
        ComboBox_ZH->setFocus();
        return false;
    }
    if (!runStep([&] { MakeWagePaymentVoucher(MainDb(), Year(), Month(), account, maker()); }))
        return false;
    ShowGZ();
    ShowMsgBox(this, QStringLiteral("生成支付工资凭证成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    return true;
}

bool TFormGZ_Main::btNotZFClick()
{
    // Once the payment voucher is deleted, ShowGZ brings the month back to the accrued stage,
    // where its accrual voucher can be deleted as well.
    if (!WageVoucherExists(MainDb(), m_month.paymentVoucher)) {
        warn(this, QStringLiteral("该凭证不存在，删除失败！"));
        return false;
    }
    if (!confirm(this, QStringLiteral("您确信要删除该支付工资凭证吗?")))
        return false;
    if (!runStep([this] { DeleteWagePaymentVoucher(MainDb(), Year(), Month()); }))
        return false;
    ShowGZ();
    ShowMsgBox(this, QStringLiteral("删除支付工资凭证成功！"), kTip, MB_OK | MB_ICONINFORMATION);
    return true;
}

bool TFormGZ_Main::btDYZFClick() { return documents::ShowVoucher(this, m_month.paymentVoucher); }

void TFormGZ_Main::miCopyClick()
{
    // Only the year and month are remembered, not the rows; PasteWageLines fetches them when the
    // operator pastes. The values survive a change of month, which is what makes copying from one
    // month to another possible.
    m_copiedYear = Year();
    m_copiedMonth = Month();
    miPaste->setEnabled(true);
}

bool TFormGZ_Main::miPasteClick()
{
    // Year 0 means that nothing has been copied. An audited month is left alone without a message.
    if (m_copiedYear == 0 || m_month.audited)
        return false;
    if (!SQL_MX.IsEmpty() && !confirm(this, QStringLiteral("本月数据已存在，您确信要粘贴吗?")))
        return false;
    PasteWageLines(MainDb(), SQL_MX, m_copiedYear, m_copiedMonth, Year(), Month());
    return true;
}

bool TFormGZ_Main::miQC1Click()
{
    if (m_month.audited) {
        warn(this, QStringLiteral("本月工资数据已审核，不能清除！"));
        return false;
    }
    if (!confirm(this, QStringLiteral("您确信要清除本月工资数据吗?")))
        return false;
    ClearWageAmounts(SQL_MX);
    return true;
}

bool TFormGZ_Main::miQC2Click()
{
    if (m_month.audited) {
        warn(this, QStringLiteral("本月工资数据已审核，不能清除！"));
        return false;
    }
    if (!confirm(this, QStringLiteral("您确信要清除本月所有数据吗?")))
        return false;
    // Ends the edit in progress before the rows are removed.
    SQL_MX.Post();
    // Each pass removes the first row, so the loop ends when none is left. The audited check above
    // matters here too: in an audited month BeforeDelete would abort the first deletion.
    while (!SQL_MX.IsEmpty()) {
        SQL_MX.First();
        SQL_MX.Delete();
    }
    return true;
}

bool TFormGZ_Main::miQC3Click()
{
    // There is no check of the shown month, because this reaches beyond it and leaves audited
    // months out. It works on the database directly and not on the open rows, hence the stronger
    // warning and the reload afterwards.
    if (!confirm(this, QStringLiteral("清除所有未审核数据后将不能再恢复，您确信要继续吗?")))
        return false;
    if (!runStep([] { ClearUnauditedWages(MainDb()); }))
        return false;
    ShowGZ();
    return true;
}

void TFormGZ_Main::miTQClick()
{
    if (m_month.audited)
        return;
    FetchWageEmployees(MainDb(), SQL_MX, Year(), Month());
}

bool TFormGZ_Main::FormCloseQuery()
{
    SQL_MX.Post();
    // A month without a stored header but with rows counts as unsaved even when no row has a
    // pending change, so leaving it asks as well.
    const bool headerNew = !m_month.stored && !SQL_MX.IsEmpty();
    if ((SQL_MX.UpdatesPending() || headerNew) && !confirm(this, kExitQuestion))
        return false;
    return true;
}

void TFormGZ_Main::closeEvent(QCloseEvent *event)
{
    if (!m_closing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closing = true;
    // The settings are written only once the close is certain; a cancelled close leaves the ini
    // file as it was.
    if (FormDM->DefaultIni) {
        FormDM->DefaultIni->WriteBool(QStringLiteral("GZ"), QStringLiteral("More"), CheckBox_More->isChecked());
        FormDM->DefaultIni->WriteBool(QStringLiteral("GZ"), QStringLiteral("SDS"), CheckBox_SDS->isChecked());
    }
    RemoveFormTab(this);
    event->accept();
}

// ---- The yearly summary

forms::ListWindowDef WageSummaryDef(bool perMonth)
{
    forms::ListWindowDef def;
    def.formName = QStringLiteral("FormGZ_HZB");
    def.caption = QStringLiteral("工资汇总表");
    // The grouping changes only the title; the form name and caption stay the same for both kinds.
    def.title = Settings().CompanyName + (perMonth ? QStringLiteral("分月汇总表") : QStringLiteral("分人汇总表"));
    def.modal = false;
    def.query = true;
    // The window opens empty; the operator sets the year and the grouping first and then runs the
    // query through tbHZClick.
    def.searchAtOnce = false;
    def.print.paper = 9;
    def.print.landscape = false;
    return def;
}

// The definition is built for the per-person summary, which matches the radio button checked
// below.
TFormGZ_HZB::TFormGZ_HZB(QWidget *owner) : forms::ListWindow(owner, WageSummaryDef(false))
{
    Edit_ND = new QLineEdit(QString::number(Session().CurrentRQ.year()), this);
    Edit_ND->setObjectName(QStringLiteral("Edit_ND"));
    Edit_ND->setMaxLength(4);
    RB_Person = new QRadioButton(QStringLiteral("分人汇总表"), this);
    RB_Person->setObjectName(QStringLiteral("RB_Person"));
    RB_Person->setChecked(true);
    RB_Month = new QRadioButton(QStringLiteral("分月汇总表"), this);
    RB_Month->setObjectName(QStringLiteral("RB_Month"));
    PanelRow()->addWidget(new QLabel(QStringLiteral("年度："), this));
    PanelRow()->addWidget(Edit_ND);
    PanelRow()->addWidget(RB_Person);
    PanelRow()->addWidget(RB_Month);
}

void TFormGZ_HZB::tbHZClick()
{
    const bool perMonth = RB_Month->isChecked();
    // A year that is not a number becomes 0 and is queried as such.
    const SqlCondition q = WageSummaryQuery(MainDb().dialect(), Edit_ND->text().trimmed().toInt(), perMonth);
    // Detached while the statement and the columns change: the two summaries return different
    // fields, and the grid must not look for the old ones in the new rows.
    Grid()->setDataset(nullptr);
    OpenStatement({q.sql, q.params});
    ui::DataGrid *g = Grid();
    ui::DataGrid::LayoutUpdate update(*g);
    g->clearColumns();
    if (perMonth) {
        g->addColumn(QStringLiteral("YF"), QStringLiteral("月份"), 60);
        g->addColumn(QStringLiteral("ZJE"), QStringLiteral("实发工资"), 100).setDisplayFormat(QStringLiteral("0.00"));
    } else {
        g->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 70);
        g->addColumn(QStringLiteral("MC"), QStringLiteral("姓名"), 80);
        // One column per month, L1 to L12: m = 3 shows field L3 under "3月". The field names have
        // to match those the per-person query returns.
        for (int m = 1; m <= 12; ++m)
            g->addColumn(QStringLiteral("L%1").arg(m), QStringLiteral("%1月").arg(m), 70)
                .setDisplayFormat(QStringLiteral("0.00"));
        g->addColumn(QStringLiteral("HJ"), QStringLiteral("合计"), 80).setDisplayFormat(QStringLiteral("0.00"));
    }
    g->setDataset(&Rows());
}

void RegisterWageWindows(forms::ModuleRegistry &modules)
{
    // Only the wage sheet gets a menu command; the summary is opened from the sheet's report
    // button and the two dialogs from its item and rate buttons.
    modules.addCommand({QStringLiteral("FZ_GZ"), [](QWidget *o) { return MenuForm<TFormGZ_Main>(o); }, {}});
}

} // namespace lumora::accounting
