/*
 * Runs the counter's return window: it builds the boxes, line grid and totals in code and leaves
 * the work on the return to a CounterReturn, whose header and line datasets it shows. A number
 * typed, passed in or drawn goes through loadNumber(). Scans, a cited sale or an adjustment change
 * those datasets, after which recalcTotals() and then a refresh bring the screen in line. The
 * audit button keeps a fixed order: save, refund dialog, audit, print, next return. The rights
 * checks answer true when the right is missing, so a true result stops the action.
 */
#include "retail/counter_return_form.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/settlement_split.h"
#include "retail/counter_form.h"
#include "retail/counter_output.h"
#include "sales/return_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kHint = QStringLiteral("提示：");
// The section that keeps the print tick: the constructor reads PrintDJ from it and reject() writes
// it back, while LJ and DH come from the POS section.
const QString kSection = QStringLiteral("XTD_POS");

QString money(double value)
{
    return FormatNumber(12, 2, true, value).trimmed();
}

// One grid column. The title is UTF-8 text and must be decoded as such; the field is a plain ASCII
// column name, for which Latin-1 is enough.
struct LineColumnSpec
{
    const char *field, *title;
    int width;
};

} // namespace

TFormXS_THD_POS::TFormXS_THD_POS(QWidget *owner) : TFormXS_THD_POS(owner, QString()) {}

// The order matters: buildControls() binds the grid to the lines of m_return, so m_return is made
// first; the controls must exist before the print tick is set and before a load calls refresh();
// and m_autoNumber must be read before StartNextReturn() looks at it.
TFormXS_THD_POS::TFormXS_THD_POS(QWidget *owner, const QString &number)
    : CounterFrame(owner, kCounterReturnKind), m_methods(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("TFormXS_THD_POS"));
    setWindowTitle(ProgramCaption());
    WriteSystemLog(QStringLiteral("进入[前台退货]"));
    m_return = std::make_unique<CounterReturn>(*FormDM->MainConnection);
    // The return prints under the sales return's title, its refunds from XTD_JS.
    m_receipt = std::make_unique<CounterReceipt>(
        ReceiptKind{kCounterReturnKind, QStringLiteral("销售退货单"), sales::kSalesReturnKind});
    buildControls();
    ini::IniFile &ini = *FormDM->DefaultIni;
    CheckBox_Print->setChecked(ini.ReadBool(kSection, QStringLiteral("PrintDJ"), false));
    m_return->accumulate = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("LJ"), false);
    m_autoNumber = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("DH"), true);
    m_receipt->load();
    m_methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
    m_methods.SetParams({QStringLiteral("T")});
    m_methods.Open();
    OpenFrame();
    if (!number.isEmpty()) {
        // setText() does not emit editingFinished, so the load has to be called by hand.
        Edit_ID->setText(number);
        Edit_IDExit();
    } else {
        StartNextReturn();
    }
}

TFormXS_THD_POS::~TFormXS_THD_POS() = default;

// The caller owns the form. The number is loaded during construction, so the form comes back
// already filled, or with its number box cleared when CounterReturn::load() refused it; an empty
// number starts a new return instead.
std::unique_ptr<TFormXS_THD_POS> TFormXS_THD_POS::CreateForDocument(QWidget *owner, const QString &number)
{
    return std::unique_ptr<TFormXS_THD_POS>(new TFormXS_THD_POS(owner, number));
}

void TFormXS_THD_POS::buildControls()
{
    QVBoxLayout *root = Body();
    QToolBar *tools = ToolBar;
    const auto tool = [&](const char *name, const char *text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(text));
        tools->addWidget(b);
        return b;
    };
    tbCK = tool("tbCK", "参考[&K]");
    tbHotKey = tool("tbHotKey", "热键");
    connect(tbCK, &QToolButton::clicked, this, &TFormXS_THD_POS::tbCKClick);
    connect(tbHotKey, &QToolButton::clicked, this, [this] { EditHotKeys(kCounterReturnKind, &HotKeys()); });

    const auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto *head = new QGridLayout;
    Edit_ID = edit("Edit_ID");
    DBEdit_DW = edit("DBEdit_DW");
    DBEdit_DW->setReadOnly(true);
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    DBLookupComboboxEh_JBR = new QComboBox(this);
    DBLookupComboboxEh_JBR->setObjectName(QStringLiteral("DBLookupComboboxEh_JBR"));
    int column = 0;
    // Label and box take the next two columns in turn: the number 0 and 1, the customer 2 and 3,
    // the department 4 and 5, the salesperson 6 and 7.
    const auto place = [&](const char *label, QWidget *w) {
        head->addWidget(new QLabel(QString::fromUtf8(label), this), 0, column++);
        head->addWidget(w, 0, column++);
    };
    place("单号", Edit_ID);
    place("客户", DBEdit_DW);
    place("部门", DBLookupComboboxEh_BM);
    place("营业员", DBLookupComboboxEh_JBR);
    root->addLayout(head);
    auto *scan = new QHBoxLayout;
    Edit_Codebar = edit("Edit_Codebar");
    // Enter in the barcode box scans.
    SetControlTag(Edit_Codebar, 8);
    scan->addWidget(new QLabel(QStringLiteral("条码"), this));
    scan->addWidget(Edit_Codebar, 1);
    root->addLayout(scan);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    // The grid is bound once and not again after a load, so lines() must keep returning the same
    // dataset for as long as the form lives.
    DBGridEh1->setDataset(&m_return->lines());
    static const LineColumnSpec columns[] = {
        {"YPBM", "药品编码", 90}, {"YPMC", "药品名称", 160}, {"YPGG", "规格", 80},  {"JLDW", "单位", 40},
        {"SCPH", "生产批号", 90}, {"YXQZ", "有效期至", 80},  {"XS", "数量", 60},    {"XSSL", "销售数量", 60},
        {"DJ", "单价", 70},      {"ZK", "折扣", 50},        {"JE", "金额", 80},    {"CKMC", "仓库", 80}};
    for (const LineColumnSpec &c : columns)
        DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
    // XSSL is what the cited sale has left to return and caps the quantity, so typing over it
    // would lift the cap. With 10 sold and 3 taken back earlier, the line comes in with 7 in both
    // XS and XSSL; XS may then be lowered but not raised above 7.
    DBGridEh1->columnByField(QStringLiteral("XSSL"))->setReadOnly(true);
    root->addWidget(DBGridEh1, 1);

    QWidget *totals = FootTotals();
    auto *foot = new QGridLayout(totals);
    foot->setContentsMargins(4, 4, 4, 4);
    DBEdit_ZHJ = edit("DBEdit_ZHJ");
    DBEdit_TJE = edit("DBEdit_TJE");
    DBEdit_YJS = edit("DBEdit_YJS");
    DBEdit_XJS = edit("DBEdit_XJS");
    // All four start read-only; refresh() opens DBEdit_TJE alone, for an unaudited return and a
    // user who may adjust.
    for (QLineEdit *e : {DBEdit_ZHJ, DBEdit_TJE, DBEdit_YJS, DBEdit_XJS}) {
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
    }
    // The adjustment is typed only with the right to adjust amounts.
    m_canAdjust = !CheckSpecialRight(nullptr, QStringLiteral("JETJ"));
    const struct
    {
        const char *label;
        QLineEdit *box;
    } boxes[] = {{"合计", DBEdit_ZHJ}, {"调减", DBEdit_TJE}, {"应付", DBEdit_YJS}, {"本次现付", DBEdit_XJS}};
    // The four pairs fill columns 0 to 7 of the first row, so on the second row the points label
    // spans 0 to 3 and the print box 4 to 7.
    int at = 0;
    for (const auto &b : boxes) {
        foot->addWidget(new QLabel(QString::fromUtf8(b.label), totals), 0, at++);
        foot->addWidget(b.box, 0, at++);
    }
    Label_BCJF = new QLabel(totals);
    Label_BCJF->setObjectName(QStringLiteral("Label_BCJF"));
    foot->addWidget(Label_BCJF, 1, 0, 1, 4);
    CheckBox_Print = new QCheckBox(QStringLiteral("审核通过后打印单据"), totals);
    foot->addWidget(CheckBox_Print, 1, 4, 1, 4);
    btAssignJE = AddFootButton("btAssignJE", "退款");
    btOK = AddFootButton("btOK", "审核通过(&T)");
    btPrint = AddFootButton("btPrint", "打印");
    btExit = AddFootButton("btExit", "退出");
    SetFootColumns(2);

    connect(btAssignJE, &QPushButton::clicked, this, [this] { btAssignJEClick(); });
    connect(btOK, &QPushButton::clicked, this, &TFormXS_THD_POS::btOKClick);
    connect(btPrint, &QPushButton::clicked, this, &TFormXS_THD_POS::btPrintClick);
    connect(btExit, &QPushButton::clicked, this, &TFormXS_THD_POS::reject);
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TFormXS_THD_POS::Edit_IDExit);
    connect(DBEdit_TJE, &QLineEdit::editingFinished, this, &TFormXS_THD_POS::DBEdit_TJEExit);
    connect(Edit_Codebar, &QLineEdit::returnPressed, this, &TFormXS_THD_POS::Edit_CodebarKeyPress);
    // activated comes from the user's pick, not from setCurrentIndex(), so refresh() can move the
    // selection without landing here. The header is posted only if the pick left it in an edit
    // state, and refresh() follows because the list of salespeople depends on the department.
    connect(DBLookupComboboxEh_BM, &QComboBox::activated, this, [this] {
        db::Dataset &h = m_return->header();
        documents::SetTextIfDifferent(h, QStringLiteral("BMBM"), DBLookupComboboxEh_BM->currentData().toString());
        documents::SetTextIfDifferent(h, QStringLiteral("BMMC"), DBLookupComboboxEh_BM->currentText());
        if (h.State() != db::DatasetState::Browse)
            h.Post();
        refresh();
    });
    connect(DBLookupComboboxEh_JBR, &QComboBox::activated, this, [this] {
        db::Dataset &h = m_return->header();
        documents::SetTextIfDifferent(h, QStringLiteral("JBRBM"), DBLookupComboboxEh_JBR->currentData().toString());
        documents::SetTextIfDifferent(h, QStringLiteral("JBRMC"), DBLookupComboboxEh_JBR->currentText());
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    });

    // The name is the visible text and the code the item's data, which is what findData() in
    // refresh() searches. Departments are read once, unlike the salespeople.
    QSqlQuery q = FormDM->MainConnection->query(QStringLiteral("select BM,MC from BM_BM where QY_FLAG=? order by BM"),
                                                {QStringLiteral("T")});
    while (q.next())
        DBLookupComboboxEh_BM->addItem(q.value(1).toString(), q.value(0).toString());
}

// ---- loading ------------------------------------------------------------------------------------

void TFormXS_THD_POS::Edit_IDExit()
{
    const QString number = Edit_ID->text().trimmed();
    // editingFinished comes on Enter and can come again when the box loses the focus; without this
    // test the same return would be loaded a second time over whatever was changed in it since.
    if (number == m_loadedNumber && m_return->header().Active())
        return;
    loadNumber(number);
}

void TFormXS_THD_POS::loadNumber(const QString &number)
{
    m_loadedNumber = number;
    // Without a number, or without the right to see returns, an empty number is loaded so that the
    // previous return does not stay on screen.
    if (number.isEmpty() || CheckDocumentRight(kCounterReturnKind, QStringLiteral("See"))) {
        m_return->load(QString(), false, false);
        refresh();
        return;
    }
    const bool canAdd = !CheckDocumentRight(kCounterReturnKind, QStringLiteral("Add"));
    // The right to see every maker's return is asked only when the return is another's.
    const QString maker = db::convert::toText(
        FormDM->MainConnection->scalar(QStringLiteral("select ZDR from XTD_ZB where ID=?"), {number}));
    // A number not yet stored has no maker and passes just as the operator's own does; whether it
    // may be opened as a new return is then up to canAdd.
    const bool seeAll = maker.isEmpty() || maker == Session().OperatorName
        || !CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"));
    const CounterReturn::Load loaded = m_return->load(number, canAdd, seeAll);
    if (loaded == CounterReturn::Load::Refused || loaded == CounterReturn::Load::Nothing) {
        // The box and the remembered number are cleared together, so the screen shows no number
        // that is not loaded and typing the refused one again counts as a fresh attempt.
        Edit_ID->clear();
        m_loadedNumber.clear();
    }
    refresh();
}

void TFormXS_THD_POS::StartNextReturn()
{
    if (m_autoNumber) {
        // The number is drawn for the sales return's kind, while the rights are checked under
        // kCounterReturnKind. The load can leave the barcode box disabled, hence the test before
        // the focus moves.
        Edit_ID->setText(NewDocumentNumber(sales::kSalesReturnKind));
        loadNumber(Edit_ID->text());
        if (Edit_Codebar->isEnabled())
            Edit_Codebar->setFocus();
        return;
    }
    // With manual numbers the previous return is unloaded and the cursor waits in the number box;
    // finishing the entry there runs Edit_IDExit().
    Edit_ID->clear();
    m_return->load(QString(), false, false);
    m_loadedNumber.clear();
    refresh();
    Edit_ID->setFocus();
}

void TFormXS_THD_POS::refresh()
{
    db::Dataset &h = m_return->header();
    const bool open = h.Active() && !h.IsEmpty();
    // The audit state is asked only of an open header that has a row.
    const bool audited = open && m_return->engine().audited();
    DBEdit_DW->setText(open ? h.FieldByName(QStringLiteral("DWMC")).AsString() : QString());
    if (open) {
        // A code that is not in the list gives index -1, which leaves the box blank.
        DBLookupComboboxEh_BM->setCurrentIndex(
            DBLookupComboboxEh_BM->findData(h.FieldByName(QStringLiteral("BMBM")).AsString()));
        // The list holds the people of the header's department, so it is rebuilt before the stored
        // one is looked up; without the clear, names would pile up with each refresh.
        DBLookupComboboxEh_JBR->clear();
        QSqlQuery q = FormDM->MainConnection->query(QStringLiteral("select BM,MC from BM_YG where BMBM=? order by BM"),
                                                    {h.FieldByName(QStringLiteral("BMBM")).AsString()});
        while (q.next())
            DBLookupComboboxEh_JBR->addItem(q.value(1).toString(), q.value(0).toString());
        DBLookupComboboxEh_JBR->setCurrentIndex(
            DBLookupComboboxEh_JBR->findData(h.FieldByName(QStringLiteral("JBRBM")).AsString()));
    }
    // These controls change the return and are shut once it is audited; printing just needs an
    // open return.
    for (QWidget *w : std::initializer_list<QWidget *>{DBLookupComboboxEh_BM, DBLookupComboboxEh_JBR, Edit_Codebar,
                                                       tbCK, btAssignJE, btOK})
        w->setEnabled(open && !audited);
    btPrint->setEnabled(open);
    DBEdit_TJE->setReadOnly(!m_canAdjust || !open || audited);
    DBGridEh1->setReadOnly(!open || audited);
    refreshTotals();
}

void TFormXS_THD_POS::refreshTotals()
{
    db::Dataset &h = m_return->header();
    const bool open = h.Active() && !h.IsEmpty();
    const auto value = [&](const char *field) {
        return open ? money(h.FieldByName(QLatin1String(field)).AsFloat()) : QString();
    };
    DBEdit_ZHJ->setText(value("ZHJ"));
    DBEdit_TJE->setText(value("TJE"));
    DBEdit_YJS->setText(value("YJS"));
    DBEdit_XJS->setText(value("XJS"));
    const double points = open ? h.FieldByName(QStringLiteral("BCJF")).AsFloat() : 0;
    Label_BCJF->setText(points > 0 ? QStringLiteral("本次积分：%1").arg(FormatNumber(12, 2, true, points).trimmed())
                                   : QString());
}

void TFormXS_THD_POS::warn(const QString &text)
{
    ShowMsgBox(this, text, kHint, MB_OK | MB_ICONWARNING);
}

// Turns an outcome into messages and tells the caller whether to go on: true for Done alone, even
// when it carries warnings. Aborted stays silent because the user has just said no, Failed shows
// `failure` with the outcome's text as the reason, and the remaining states show their text as a
// warning.
bool TFormXS_THD_POS::report(const documents::Outcome &outcome, const QString &failure)
{
    switch (outcome.status) {
    case documents::Outcome::Status::Done:
        for (const QString &w : outcome.warnings)
            warn(w);
        return true;
    case documents::Outcome::Status::Aborted:
        return false;
    case documents::Outcome::Status::Failed:
        ShowMsgBoxWithReason(this, failure, outcome.text, kHint, MB_OK | MB_ICONERROR);
        return false;
    default:
        warn(outcome.text);
        return false;
    }
}

// ---- lines --------------------------------------------------------------------------------------

void TFormXS_THD_POS::Edit_CodebarKeyPress()
{
    const QString text = Edit_Codebar->text().trimmed();
    // The box is emptied before the scan is handled, so a refused code does not stay in front of
    // the next one.
    Edit_Codebar->clear();
    if (!m_return->header().Active() || m_return->engine().audited())
        return;
    // Enter in an empty box ends the scanning: the focus moves to the audit button, which still
    // has to be pressed.
    if (text.isEmpty()) {
        btOK->setFocus();
        return;
    }
    QString refusal;
    // A false result with no text is a silent refusal and shows nothing. Totals and screen are
    // brought up to date on either path.
    if (!m_return->scan(text, &refusal) && !refusal.isEmpty())
        warn(refusal);
    m_return->recalcTotals();
    refresh();
}

void TFormXS_THD_POS::DBEdit_TJEExit()
{
    db::Dataset &h = m_return->header();
    const QString text = DBEdit_TJE->text().trimmed();
    // When the box is not open for typing or the text is not a number, the stored figures are put
    // back over what was typed.
    if (DBEdit_TJE->isReadOnly() || !h.Active() || h.IsEmpty() || !IsNumber(text)) {
        refreshTotals();
        return;
    }
    // The dataset must be in an edit state before a field is set. The adjustment is posted before
    // recalcTotals(), which works out the due amount, and the boxes are refilled last.
    if (h.State() == db::DatasetState::Browse)
        h.Edit();
    h.FieldByName(QStringLiteral("TJE")).SetAsFloat(text.toDouble());
    h.Post();
    m_return->recalcTotals();
    refreshTotals();
}

void TFormXS_THD_POS::tbCKClick()
{
    db::Dataset &h = m_return->header();
    if (!h.Active() || m_return->engine().audited())
        return;
    // The picker is given the department and customer of the header, so the department must be
    // filled before a sale can be looked for.
    const QString department = h.FieldByName(QStringLiteral("BMBM")).AsString();
    if (department.isEmpty()) {
        warn(QStringLiteral("[部门]不能为空！"));
        return;
    }
    // Declared before the picker that uses it, so that it is destroyed after it.
    db::Dataset list(FormDM->MainConnection.get());
    forms::TFormCX_CKDJ picker(this, department, h.FieldByName(QStringLiteral("DWBM")).AsString(),
                               QStringLiteral("XSD_ZB"), QStringLiteral("销售出库单"), list, 2);
    ui::runModal(picker);
    const QString sale = picker.ChosenNumber();
    if (sale.isEmpty())
        return;
    // citeSale() brings the customer, department and salesperson along with the lines, so the
    // whole window is refreshed and not just the totals.
    if (const QString refusal = m_return->citeSale(sale); !refusal.isEmpty())
        warn(refusal);
    m_return->recalcTotals();
    refresh();
}

// ---- refund, audit, print -----------------------------------------------------------------------

bool TFormXS_THD_POS::btAssignJEClick()
{
    documents::DocumentEngine &e = m_return->engine();
    if (!e.header().Active())
        return false;
    // The dialog works on the header's amounts, so they are brought up to date first. It gets the
    // header itself and not a copy, which is why the totals are shown again even after a cancel.
    m_return->recalcTotals();
    purchasing::TFormAssignJE1 dialog(this, e.header(), e.settlement(), m_methods, kCounterReturnKind,
                                      &e.documentDataset(QStringLiteral("YB_JSXX")), m_return->citedSale());
    const bool confirmed = ui::runModal(dialog) == QDialog::Accepted;
    refreshTotals();
    return confirmed;
}

void TFormXS_THD_POS::btOKClick()
{
    if (!m_return->header().Active() || m_return->engine().audited())
        return;
    if (CheckDocumentRight(kCounterReturnKind, QStringLiteral("OK")))
        return;
    // The lines must pass before the customer is asked about the refund.
    if (!report(m_return->save(false), QStringLiteral("保存失败！")))
        return;
    // A cancelled refund stops here; the return has been saved by then and stays unaudited.
    if (!btAssignJEClick())
        return;
    BoxQuestions questions(this);
    // audit() begins with a save of its own, which also stores what the refund dialog changed.
    const documents::Outcome audited = m_return->audit(questions);
    // Done before the result is reported, so the controls already show the state the audit left,
    // whether it passed or not.
    refresh();
    if (!report(audited, QStringLiteral("审核失败！")))
        return;
    ShowMsgBox(this, QStringLiteral("审核成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    // Printing has to come before StartNextReturn(), which loads another return into the same
    // datasets. Its result is not looked at: a failed print does not undo the audit or hold up the
    // next return.
    if (CheckBox_Print->isChecked())
        PrintReturn();
    StartNextReturn();
}

bool TFormXS_THD_POS::PrintReturn()
{
    if (CheckDocumentRight(kCounterReturnKind, QStringLiteral("Print")))
        return false;
    // An unaudited return is saved with its full checks first, so the paper matches what is
    // stored; an audited one is printed as it stands.
    if (!m_return->engine().audited() && !report(m_return->save(false), QStringLiteral("保存失败！")))
        return false;
    if (!m_receipt->print(this, m_return->header(), m_return->lines(), ReceiptValues{}))
        return false;
    ShowMsgBox(this, QStringLiteral("打印完成！"), kHint, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormXS_THD_POS::btPrintClick()
{
    if (m_return->header().Active())
        PrintReturn();
}

bool TFormXS_THD_POS::RunHotKey(int)
{
    return false;
}

void TFormXS_THD_POS::reject()
{
    // The tick is stored on the way out, under the key the constructor reads, so the next window
    // opens with the same choice. Escape comes through here as well as the exit button.
    FormDM->DefaultIni->WriteBool(kSection, QStringLiteral("PrintDJ"), CheckBox_Print->isChecked());
    WriteSystemLog(QStringLiteral("退出[前台退货]"));
    QDialog::reject();
}

} // namespace lumora::retail
