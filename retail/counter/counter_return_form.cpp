/*
 * The window of the counter return: it builds the controls, hands what the operator enters to the
 * CounterReturn in m_return, and redraws itself from that object's datasets. Handlers follow one
 * path: check that the return is open and, where they change it, not audited, call m_return, show
 * a refusal if there is one, then call refresh(). A number becomes a return through loadNumber(),
 * and m_loadedNumber keeps the number box from loading the same one twice. The audit button saves,
 * asks for the refund, audits, prints if wanted and starts the next return, each step depending on
 * the success of the one before except that printing cannot hold up the next return. The toolbar,
 * grid buttons and hot keys share the same handlers, so a check placed in a handler holds for each
 * way in.
 */
#include "retail/counter/counter_return_form.h"

#include "core/devices/cash_drawer.h"
#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/members/member_card.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/supervision_code_dialogs.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/receiving/settlement_split.h"
#include "retail/counter/counter_form.h"
#include "retail/counter/counter_output.h"
#include "sales/return/return_hooks.h"
#include "sales/slip/side_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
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
// The ini section of the settings kept for this window alone. readSettings() takes the settings
// shared with the counter from [POS] instead, and writeSettings() writes to this section only.
const QString kSection = QStringLiteral("XTD_POS");

// The one text form of an amount in the total boxes. refreshTotals() compares a box's text with
// this result, so formatting an amount in another way there would make an unchanged figure look
// changed.
QString money(double value)
{
    return FormatNumber(12, 2, true, value).trimmed();
}


} // namespace

// An empty number makes the main constructor start a new return instead of loading a stored one.
TFormXS_THD_POS::TFormXS_THD_POS(QWidget *owner) : TFormXS_THD_POS(owner, QString()) {}

// The order of the steps matters: the return must exist before buildControls() attaches the grid
// to its lines, the rights must be known before readSettings() locks columns by them, and the grid
// layout can only be applied to columns already added. The first load comes last, because it ends
// in refresh(), which touches nearly every control.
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
    // Rights: a denied right is true.
    m_canChangePrice = !CheckSpecialRight(nullptr, QStringLiteral("SJTZ"));
    // Only the batch picker uses this: it is passed to ChooseBatch and hides or blocks nothing in
    // the window itself.
    m_canSeeStock = !CheckSpecialRight(nullptr, QStringLiteral("POS_SEE_KCSL"));
    // Passed on to deleteLine(), which still removes a line without a drug when the right is
    // missing.
    m_canDeleteLine = !CheckSpecialRight(nullptr, QStringLiteral("POS_DeleteYP"));
    m_return->warn = [this](const QString &text) { warn(text); };
    // PickDrugRow reports a cancelled list as true, while pickDrug must answer true for a chosen
    // row, hence the negation. The price column is read at the moment of the call, since the
    // customer and the sale type can change it.
    m_return->pickDrug = [this](db::Dataset &drugs) { return !PickDrugRow(drugs, m_return->priceColumn()); };
    m_return->pickCustomer = [](db::Dataset &customers) {
        // PickPartnerRow is true when the list was cancelled.
        return !PickPartnerRow(customers) && !customers.IsEmpty();
    };
    // ChooseWarehouse already answers true for a choice, so it is not negated like the two pickers
    // above. Its arguments come in another order: code and name first, the department last.
    m_return->chooseWarehouse = [](const QString &department, QString &code, QString &name) {
        return ChooseWarehouse(code, name, department);
    };
    m_return->stepBack = [] { SendKeyChord(0x10, 0x09); }; // Shift+Tab: back to the code cell
    buildControls();
    readSettings();
    ApplyGridLayout(*DBGridEh1, kCounterReturnKind);
    m_receipt->load();
    // The payment methods in use, ordered by code. They are opened here once, and
    // btAssignJEClick() hands this dataset to the refund dialog.
    m_methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
    m_methods.SetParams({QStringLiteral("T")});
    m_methods.Open();
    OpenFrame();
    // The return takes the whole screen, whatever the frame scaled it to.
    setWindowState(windowState() | Qt::WindowMaximized);
    // setText() does not emit editingFinished, so the handler is called by hand to load the number
    // just written into the box.
    if (!number.isEmpty()) {
        Edit_ID->setText(number);
        Edit_IDExit();
    } else {
        StartNextReturn();
    }
}

// Members are destroyed after this body but before QWidget deletes the child controls. The
// connection made in buildControls() calls refreshTotals(), which reads m_return, so it must be
// cut while both sides still stand.
TFormXS_THD_POS::~TFormXS_THD_POS()
{
    // The return's datasets go before the window's widgets: no change of theirs may reach them.
    disconnect(&m_return->header(), nullptr, this, nullptr);
}

// The caller owns the window through the returned pointer. An empty number is allowed and starts a
// new return, as the plain constructor does.
std::unique_ptr<TFormXS_THD_POS> TFormXS_THD_POS::CreateForDocument(QWidget *owner, const QString &number)
{
    return std::unique_ptr<TFormXS_THD_POS>(new TFormXS_THD_POS(owner, number));
}

// Builds the window from top to bottom: tools, header row, customer balances, barcode row, lines
// grid and totals. m_return must already exist, because the grid takes its lines and the totals
// listen to its header. What is enabled or read-only here is only the starting state; refresh()
// sets most of it again for each return.
void TFormXS_THD_POS::buildControls()
{
    QVBoxLayout *root = Body();
    tbCK = AddTool("tbCK", "参考[&K]");
    tbXF = AddTool("tbXF", "消费[&X]");
    tbHotKey = AddTool("tbHotKey", "热键[&H]");
    tbSZBL = AddTool("tbSZBL", "设置栏目");
    connect(tbCK, &QToolButton::clicked, this, &TFormXS_THD_POS::tbCKClick);
    connect(tbXF, &QToolButton::clicked, this, &TFormXS_THD_POS::tbXFClick);
    connect(tbHotKey, &QToolButton::clicked, this, [this] { EditHotKeys(kCounterReturnKind, &HotKeys()); });
    connect(tbSZBL, &QToolButton::clicked, this, [this] { EditGridColumns(*DBGridEh1, kCounterReturnKind); });

    const auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto *head = new QGridLayout;
    Edit_ID = edit("Edit_ID");
    DBEdit_DW = edit("DBEdit_DW");
    btTS = new QToolButton(this);
    btTS->setObjectName(QStringLiteral("btTS"));
    btTS->setText(QStringLiteral("..."));
    DBComboBox_LX = new QComboBox(this);
    DBComboBox_LX->setObjectName(QStringLiteral("DBComboBox_LX"));
    DBComboBox_LX->addItems({kRetailSaleType, kWholesaleSaleType});
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    DBLookupComboboxEh_JBR = new QComboBox(this);
    DBLookupComboboxEh_JBR->setObjectName(QStringLiteral("DBLookupComboboxEh_JBR"));
    int column = 0;
    // Puts a label and its control side by side in row 0 and moves on two columns. The number
    // takes columns 0 and 1, the date 2 and 3, the customer 4 and 5; the picker button added by
    // hand takes 6, so the department starts at 7.
    const auto place = [&](const char *label, QWidget *w) {
        head->addWidget(new QLabel(QString::fromUtf8(label), this), 0, column++);
        head->addWidget(w, 0, column++);
    };
    place("单号", Edit_ID);
    Edit_RQ = edit("Edit_RQ");
    Edit_RQ->setReadOnly(true);
    Edit_RQ->setFocusPolicy(Qt::NoFocus);
    Edit_RQ->setMaximumWidth(100);
    place("日期", Edit_RQ);
    place("客户", DBEdit_DW);
    head->addWidget(btTS, 0, column++);
    place("部门", DBLookupComboboxEh_BM);
    place("营业员", DBLookupComboboxEh_JBR);
    place("类型", DBComboBox_LX);
    root->addLayout(head);
    auto *balances = new QHBoxLayout;
    const auto balance = [&](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        balances->addWidget(l);
        return l;
    };
    Label_YUSYE = balance("Label_YUSYE");
    Label_YINSYE = balance("Label_YINSYE");
    Label_YINFYE = balance("Label_YINFYE");
    balances->addStretch(1);
    root->addLayout(balances);
    auto *scan = new QHBoxLayout;
    Edit_Codebar = edit("Edit_Codebar");
    // Enter in the barcode box scans.
    SetControlTag(Edit_Codebar, 8);
    scan->addWidget(new QLabel(QStringLiteral("条码"), this));
    scan->addWidget(Edit_Codebar, 1);
    CheckBox_Price = new QCheckBox(QStringLiteral("使用当前客户最近一次购买价格"), this);
    CheckBox_Price->setObjectName(QStringLiteral("CheckBox_Price"));
    scan->addWidget(CheckBox_Price);
    DBEdit_BZ = edit("DBEdit_BZ");
    DBEdit_BZ->setMaxLength(250);
    scan->addWidget(new QLabel(QStringLiteral("备注"), this));
    scan->addWidget(DBEdit_BZ, 1);
    root->addLayout(scan);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&m_return->lines());
    // The column set that the rest of the window relies on. YPBM, SCPH, XS and CKBM are looked up
    // without a null check, so removing one of them would crash; the loops that lock price columns
    // also name fields not listed here, such as YJ or RT, and therefore test the result.
    AddLineColumns(*DBGridEh1, {
        {"YPBM", "药品编码", 90, true}, {"YPMC", "药品名称", 160},      {"YPGG", "规格", 80},
        {"JLDW", "单位", 40},          {"SCPH", "生产批号", 90, true}, {"YXQZ", "有效期至", 80, true},
        {"XS", "数量", 80, true},      {"XSSL", "销售数量", 70},      {"DJ", "单价", 70, true},
        {"ZK", "折扣", 70, true},      {"JE", "金额", 80, true},      {"SE", "税额", 60},
        {"HJ", "价税合计", 80, true},  {"ZKJE", "折扣额", 70},        {"JS", "整件数", 50},
        {"SS", "零散数", 50},          {"CKBM", "仓库编码", 70, true}, {"CKMC", "仓库", 80},
        {"XSCB", "销售成本", 70},      {"XSML", "销售毛利", 70}});
    for (const char *f : {"YPBM", "SCPH", "XS", "CKBM"})
        DBGridEh1->columnByField(QLatin1String(f))->setAlwaysShowEditButton(true);
    // The signal gives a column index, which is turned into a field name so that moving columns
    // does not change what a button does. The name is upper-cased because GridEditButtonClicked()
    // compares with upper-case names.
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        GridEditButtonClicked(DBGridEh1->column(column).fieldName().toUpper());
    });
    WatchLinesGrid(DBGridEh1);
    // Totals follow every change of the return, a cell typed in the grid as much as a box.
    connect(&m_return->header(), &db::Dataset::rowChanged, this, [this] { refreshTotals(); });
    root->addWidget(DBGridEh1, 1);

    QWidget *totals = FootTotals();
    auto *foot = new QGridLayout(totals);
    foot->setContentsMargins(4, 4, 4, 4);
    DBEdit_ZHJ = edit("DBEdit_ZHJ");
    DBEdit_TJE = edit("DBEdit_TJE");
    DBEdit_YJS = edit("DBEdit_YJS");
    DBEdit_XJS = edit("DBEdit_XJS");
    // All four boxes start read-only. Only the adjustment box is opened later, by refresh(), when
    // the right is there and the return can still be changed.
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
    int at = 0;
    for (const auto &b : boxes) {
        foot->addWidget(new QLabel(QString::fromUtf8(b.label), totals), 0, at++);
        foot->addWidget(b.box, 0, at++);
    }
    Label_BCJF = new QLabel(totals);
    Label_BCJF->setObjectName(QStringLiteral("Label_BCJF"));
    // The four label and box pairs fill columns 0 to 7 of row 0, so row 1 is halved: the points
    // text spans 0 to 3 and the print check box 4 to 7.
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
    // Only Enter scans. Leaving the barcode box with text in it does nothing, unlike the number
    // and adjustment boxes, whose editingFinished also fires on losing the focus.
    connect(Edit_Codebar, &QLineEdit::returnPressed, this, &TFormXS_THD_POS::Edit_CodebarKeyPress);
    // activated fires only for a choice by the user, so filling the lists and setting the current
    // item in refresh() does not write back to the return.
    connect(DBLookupComboboxEh_BM, &QComboBox::activated, this, &TFormXS_THD_POS::DBLookupComboboxEh_BMKeyValueChanged);
    connect(DBLookupComboboxEh_JBR, &QComboBox::activated, this, &TFormXS_THD_POS::DBLookupComboboxEh_JBRKeyValueChanged);
    connect(DBEdit_DW, &QLineEdit::returnPressed, this, &TFormXS_THD_POS::DBEdit_DWExit);
    connect(btTS, &QToolButton::clicked, this, &TFormXS_THD_POS::btTSClick);
    connect(DBComboBox_LX, &QComboBox::activated, this, &TFormXS_THD_POS::SQL_ZBLXChange);
    connect(CheckBox_Price, &QCheckBox::clicked, this, &TFormXS_THD_POS::CheckBox_PriceClick);
    connect(DBEdit_BZ, &QLineEdit::editingFinished, this, [this] {
        db::Dataset &h = m_return->header();
        if (!h.Active() || h.IsEmpty() || m_return->engine().audited())
            return;
        // The header leaves Browse only when the remark really differs, and only then is there
        // something to post. Passing through the box without typing leaves the return unchanged.
        documents::SetTextIfDifferent(h, QStringLiteral("BZ"), DBEdit_BZ->text());
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    });

    // Clinics included, within the operator's data scope.
    db::Dataset departments(FormDM->MainConnection.get());
    OpenDepartmentList(departments, false, true, QString());
    // Each entry shows the name and carries the code as its data. refresh() finds the department
    // by that code, and the change handler passes it to setDepartment().
    for (int row = 0; row < departments.RecordCount(); ++row)
        DBLookupComboboxEh_BM->addItem(departments.ValueAt(row, departments.FieldByName(QStringLiteral("MC"))).toString(),
                                       departments.ValueAt(row, departments.FieldByName(QStringLiteral("BM"))).toString());
}

// Copies the ini settings and the operator's rights into the controls and into m_return. A missing
// right wins over a stored setting. It must run before the first load, because m_return uses
// saleType and noSalesperson when it sets up a new return.
void TFormXS_THD_POS::readSettings()
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    CheckBox_Print->setChecked(ini.ReadBool(kSection, QStringLiteral("PrintDJ"), false));
    m_return->accumulate = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("LJ"), false);
    m_return->noSalesperson = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("BX"), false);
    // Decides in StartNextReturn() whether the next return gets its number at once or waits for
    // one to be typed.
    m_autoNumber = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("DH"), true);
    m_canWholesale = !CheckSpecialRight(nullptr, QStringLiteral("CanUsePFJ"));
    // Without the right to wholesale prices, the stored LX is not even read and new returns are
    // retail. Disabling the list here would not last on its own, so refresh() tests m_canWholesale
    // again each time.
    if (!m_canWholesale) {
        m_return->saleType = kRetailSaleType;
        DBComboBox_LX->setEnabled(false);
    } else {
        m_return->saleType = ini.ReadString(kSection, QStringLiteral("LX"), kRetailSaleType);
    }
    DBComboBox_LX->setCurrentText(m_return->saleType);
    // A stored DJ setting counts only together with the right to change prices. lastPrice is then
    // taken from the box, so it cannot be on while the box is hidden.
    CheckBox_Price->setChecked(m_canChangePrice && ini.ReadBool(kSection, QStringLiteral("DJ"), false));
    CheckBox_Price->setVisible(m_canChangePrice);
    m_return->lastPrice = CheckBox_Price->isChecked();
    // CheckSpecialRight is true for a denied right, so its result goes in unnegated. The customer
    // then cannot be typed, but can still be chosen with the picker button or entered by member
    // card.
    DBEdit_DW->setReadOnly(CheckSpecialRight(nullptr, QStringLiteral("HY_SG")));
    if (DBEdit_DW->isReadOnly())
        DBEdit_DW->setStyleSheet(QStringLiteral("background-color: #d4d0c8;"));
    if (!m_canChangePrice)
        for (const char *f : {"YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "JE", "RT", "SE", "HJ", "DZ"})
            if (auto *c = DBGridEh1->columnByField(QLatin1String(f)))
                c->setReadOnly(true);
}

// Called on closing only. LX is saved from the list's current text, which refresh() sets from the
// return on show, so the saved default follows the last return displayed as well as the operator's
// own choice.
void TFormXS_THD_POS::writeSettings()
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    ini.WriteString(kSection, QStringLiteral("LX"), DBComboBox_LX->currentText());
    ini.WriteBool(kSection, QStringLiteral("DJ"), CheckBox_Price->isChecked());
    ini.WriteBool(kSection, QStringLiteral("PrintDJ"), CheckBox_Print->isChecked());
}

// ---- loading ------------------------------------------------------------------------------------

void TFormXS_THD_POS::Edit_IDExit()
{
    const QString number = Edit_ID->text().trimmed();
    // editingFinished fires on Enter and again when the focus leaves, so the same number arrives
    // twice. Loading it again would replace the return being worked on. When no header is open the
    // number is tried again even if it is the same.
    if (number == m_loadedNumber && m_return->header().Active())
        return;
    loadNumber(number);
}

// Loads a stored return or opens a new one under this number, after working out which rights
// apply. With no number, or without the right to see returns, m_return is loaded with an empty
// number, which leaves the window without a document.
void TFormXS_THD_POS::loadNumber(const QString &number)
{
    m_loadedNumber = number;
    if (number.isEmpty() || CheckDocumentRight(kCounterReturnKind, QStringLiteral("See"))) {
        m_return->load(QString(), false, false);
        refresh();
        return;
    }
    // A stored return needs no right to add: asking would show its refusal for nothing.
    const bool canAdd = core::RowExists(QStringLiteral("XTD_ZB"), QStringLiteral("ID"), number)
        || !CheckDocumentRight(kCounterReturnKind, QStringLiteral("Add"));
    // The right to see every maker's return is asked only when the return is another's.
    const QString maker = db::convert::toText(
        FormDM->MainConnection->scalar(QStringLiteral("select ZDR from XTD_ZB where ID=?"), {number}));
    // The tests run from left to right and stop at the first that holds, so the right is asked for
    // only when a stored maker is someone else. A number not stored yet has no maker, which counts
    // as allowed; whether it may be added is decided by canAdd.
    const bool seeAll = maker.isEmpty() || maker == Session().OperatorName
        || !CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"));
    const CounterReturn::Load loaded = m_return->load(number, canAdd, seeAll);
    // Both results leave no return open. The number is forgotten so that typing it again counts as
    // a new request.
    if (loaded == CounterReturn::Load::Refused || loaded == CounterReturn::Load::Nothing) {
        Edit_ID->clear();
        m_loadedNumber.clear();
    }
    refresh();
}

// Opens the window for the next customer. With automatic numbers it takes the next sales return
// number, a sequence counter returns share with ordinary sales returns, and loads it as a new
// return. Otherwise it empties the window and waits in the number box.
void TFormXS_THD_POS::StartNextReturn()
{
    if (m_autoNumber) {
        Edit_ID->setText(NewDocumentNumber(sales::kSalesReturnKind));
        loadNumber(Edit_ID->text());
        // When the load was refused, refresh() has disabled the barcode box, and a disabled
        // control cannot take the focus.
        if (Edit_Codebar->isEnabled())
            Edit_Codebar->setFocus();
        return;
    }
    Edit_ID->clear();
    m_return->load(QString(), false, false);
    m_loadedNumber.clear();
    refresh();
    Edit_ID->setFocus();
}

// Brings every control in line with the return: texts, lists, and what may be edited. Handlers
// call it after any change, also after a refusal or a cancelled dialog, so that a box never keeps
// text the return did not take. It only reads the return, so calling it once too often does no
// harm beyond the queries.
void TFormXS_THD_POS::refresh()
{
    db::Dataset &h = m_return->header();
    const bool open = h.Active() && !h.IsEmpty();
    const bool audited = open && m_return->engine().audited();
    DBEdit_DW->setText(open ? h.FieldByName(QStringLiteral("DWMC")).AsString() : QString());
    // A new return shows the session's working date, since it is not stored yet; a stored one
    // shows its own RQ. With no return open the date is invalid, and its text is empty.
    const QDate date = !open ? QDate()
        : m_return->engine().isNew() ? core::Session().CurrentRQ
                                     : h.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    Edit_RQ->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
    DBEdit_BZ->setText(open ? h.FieldByName(QStringLiteral("BZ")).AsString() : QString());
    if (open) {
        const QSignalBlocker quiet(DBComboBox_LX);
        DBComboBox_LX->setCurrentText(h.FieldByName(QStringLiteral("LX")).AsString());
        // findData gives -1 for a department outside the operator's list. The box then shows
        // nothing, while the header keeps its code.
        DBLookupComboboxEh_BM->setCurrentIndex(
            DBLookupComboboxEh_BM->findData(h.FieldByName(QStringLiteral("BMBM")).AsString()));
        // The salespeople depend on the department, which may have changed since the last call, so
        // the list is rebuilt each time. Without the clear, each refresh would append the names
        // again.
        DBLookupComboboxEh_JBR->clear();
        db::Dataset people(FormDM->MainConnection.get());
        OpenEmployeeList(people, h.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("销售岗"), QString());
        for (int row = 0; row < people.RecordCount(); ++row)
            DBLookupComboboxEh_JBR->addItem(people.ValueAt(row, people.FieldByName(QStringLiteral("MC"))).toString(),
                                            people.ValueAt(row, people.FieldByName(QStringLiteral("BM"))).toString());
        DBLookupComboboxEh_JBR->setCurrentIndex(
            DBLookupComboboxEh_JBR->findData(h.FieldByName(QStringLiteral("JBRBM")).AsString()));
    }
    // The number box is left out on purpose of this loop's effect: it stays usable, so another
    // return can be called up from an audited or an empty window.
    for (QWidget *w : std::initializer_list<QWidget *>{DBLookupComboboxEh_BM, DBLookupComboboxEh_JBR, Edit_Codebar,
                                                       tbCK, btOK, btTS, CheckBox_Price, DBEdit_BZ})
        w->setEnabled(open && !audited);
    DBComboBox_LX->setEnabled(open && !audited && m_canWholesale);
    DBEdit_DW->setEnabled(open && !audited);
    // The refund button of an audited return just shows its rows.
    btAssignJE->setEnabled(audited);
    // Printing needs only an open return: PrintReturn() saves an unaudited one first.
    btPrint->setEnabled(open);
    DBEdit_TJE->setReadOnly(!m_canAdjust || !open || audited);
    DBGridEh1->setReadOnly(!open || audited);
    // Lines only from a cited sale: drug, batch and prices as the sale had them.
    const bool cited = m_return->needsSaleSlip();
    for (const char *f : {"YPBM", "SCPH"})
        DBGridEh1->columnByField(QLatin1String(f))->setAlwaysShowEditButton(!cited);
    // Locks are only added here and never lifted, so this does not undo the price columns that
    // readSettings() locked for a missing right.
    if (cited)
        for (const char *f : {"YPBM", "SCPH", "YXQZ", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "JE", "RT", "SE", "HJ", "DZ"})
            if (auto *c = DBGridEh1->columnByField(QLatin1String(f)))
                c->setReadOnly(true);
    DBGridEh1->columnByField(QStringLiteral("XS"))->setTitle(m_return->quantityLabel());
    showBalances();
    refreshTotals();
}

// Shows the amounts, line totals and points of the header. It runs from refresh() and also on each
// rowChanged of the header, so it can be called in the middle of another handler's work and must
// not write to the return. With no return open the boxes are emptied.
void TFormXS_THD_POS::refreshTotals()
{
    db::Dataset &h = m_return->header();
    const bool open = h.Active() && !h.IsEmpty();
    const auto value = [&](const char *field) {
        return open ? money(h.FieldByName(QLatin1String(field)).AsFloat()) : QString();
    };
    // A box shows a figure again only when it changed, so a box being typed into keeps its caret.
    const auto show = [](QLineEdit *box, const QString &text) {
        if (box->text() != text)
            box->setText(text);
    };
    show(DBEdit_ZHJ, value("ZHJ"));
    show(DBEdit_TJE, value("TJE"));
    show(DBEdit_YJS, value("YJS"));
    show(DBEdit_XJS, value("XJS"));
    ShowLineTotals(h);
    const double points = open ? h.FieldByName(QStringLiteral("BCJF")).AsFloat() : 0;
    Label_BCJF->setText(points > 0 ? QStringLiteral("本次积分：%1").arg(FormatNumber(12, 2, true, points).trimmed())
                                   : QString());
}

// Shows the customer's three balances, or zero when there is no customer. The header is tested
// too, so that a customer still held by m_return is not shown in a window without a return.
void TFormXS_THD_POS::showBalances()
{
    db::Dataset &c = m_return->customer();
    const bool found = m_return->header().Active() && c.Active() && !c.IsEmpty();
    const struct
    {
        QLabel *label;
        const char *column, *caption;
    } rows[] = {{Label_YUSYE, "YUSYE", "预收"}, {Label_YINSYE, "YINSYE", "应收"}, {Label_YINFYE, "YINFYE", "应付"}};
    for (const auto &r : rows)
        ShowPartnerFigure(r.label, QString::fromUtf8(r.caption), found ? c.FieldByName(QLatin1String(r.column)).AsFloat() : 0);
}

void TFormXS_THD_POS::warn(const QString &text)
{
    ShowMsgBox(this, text, kHint, MB_OK | MB_ICONWARNING);
}

// Shows how a save or an audit ended and answers whether to go on. Only Done is true, even when it
// brought warnings. Aborted stays silent, because the operator cancelled it himself. The failure
// text is used only for Failed, where the reason is added to it; other refusals speak through
// their own text.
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

// ---- customer, department, sale type -----------------------------------------------------------

void TFormXS_THD_POS::DBEdit_DWExit()
{
    // Reached by Enter and, through eventFilter(), by leaving the box. A read-only box can still
    // take Enter, so it is tested here as well.
    if (DBEdit_DW->isReadOnly() || !m_return->header().Active() || m_return->engine().audited())
        return;
    // The box shows the customer's name: left untouched it is no entry.
    if (DBEdit_DW->text().trimmed() == m_return->header().FieldByName(QStringLiteral("DWMC")).AsString().trimmed())
        return;
    QString refusal;
    m_return->enterCustomer(DBEdit_DW->text(), true, &refusal);
    if (!refusal.isEmpty())
        warn(refusal);
    // Puts the header's DWMC back into the box in place of what was typed. The focus returns only
    // after that, so a refused entry is followed by the box showing what the return really holds.
    refresh();
    if (!refusal.isEmpty())
        DBEdit_DW->setFocus();
}

// The chosen code goes in as given by the program, not as typed, so it is looked up as a code and
// not searched for by initials or telephone.
void TFormXS_THD_POS::btTSClick()
{
    if (!m_return->header().Active() || m_return->engine().audited())
        return;
    QString code, name;
    if (ChoosePartner(code, name, QStringLiteral("KH")))
        m_return->enterCustomer(code, false);
    refresh();
}

// Needs no check of its own: refresh() enables the list only for an open, unaudited return and an
// operator with the wholesale right.
void TFormXS_THD_POS::SQL_ZBLXChange()
{
    m_return->setSaleType(DBComboBox_LX->currentText());
    refresh();
}

// The lines are priced again by entering the same customer once more. lastPrice has to be set
// first, since that pricing already reads it.
void TFormXS_THD_POS::CheckBox_PriceClick()
{
    m_return->lastPrice = CheckBox_Price->isChecked();
    if (m_return->header().Active() && !m_return->engine().audited())
        m_return->enterCustomer(m_return->header().FieldByName(QStringLiteral("DWBM")).AsString(), false);
    refresh();
}

void TFormXS_THD_POS::DBLookupComboboxEh_BMKeyValueChanged()
{
    m_return->setDepartment(DBLookupComboboxEh_BM->currentData().toString());
    refresh();
}

// Stores the salesperson's code and name together, and posts only if one of them really changed,
// so choosing the same person again does not touch the header.
void TFormXS_THD_POS::DBLookupComboboxEh_JBRKeyValueChanged()
{
    db::Dataset &h = m_return->header();
    if (!h.Active() || h.IsEmpty() || m_return->engine().audited())
        return;
    documents::SetTextIfDifferent(h, QStringLiteral("JBRBM"), DBLookupComboboxEh_JBR->currentData().toString());
    documents::SetTextIfDifferent(h, QStringLiteral("JBRMC"), DBLookupComboboxEh_JBR->currentText());
    if (h.State() != db::DatasetState::Browse)
        h.Post();
}

void TFormXS_THD_POS::DBLookupComboboxEh_JBRExit()
{
    // With the salesperson to be chosen, choosing one leads to the audit.
    if (m_return->noSalesperson && btOK->isEnabled())
        btOK->setFocus();
}

// Looking at the purchase history changes nothing, so it is also allowed on an audited return.
// Without a customer there is no history to open.
void TFormXS_THD_POS::tbXFClick()
{
    if (!m_return->header().Active() || CheckSpecialRight(this, QStringLiteral("POS_SEE_XFJL")))
        return;
    const QString customer = m_return->header().FieldByName(QStringLiteral("DWBM")).AsString();
    if (customer.isEmpty())
        return;
    sales::TFormCX_XFJL history(this, customer);
    ui::runModal(history);
}

// ---- lines --------------------------------------------------------------------------------------

bool TFormXS_THD_POS::lineWithDrug()
{
    // True when the current line holds a drug. On an empty line it tells the operator what is
    // missing and moves him to the drug code cell, so callers should test it last, after the
    // conditions that make the command possible at all.
    db::Dataset &l = m_return->lines();
    if (!l.Active() || l.IsEmpty())
        return false;
    if (!l.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty())
        return true;
    // Called for its message only: the empty text always fails the check, and the result is not
    // needed.
    CheckFilled(this, QString(), QStringLiteral("药品编码"));
    // The cell is found by field name because the columns can be rearranged. RecNo counts from 1
    // and grid rows from 0, so record 3 is row 2; max keeps a record number of 0 on the first row.
    for (int c = 0; c < DBGridEh1->columnCount(); ++c)
        if (DBGridEh1->column(c).fieldName() == QLatin1String("YPBM"))
            DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(std::max(0, l.RecNo() - 1), c));
    return false;
}

// Opens the code dialog for a line whose JG is "T"; other lines are passed over silently. The
// dialog works directly on the lines and codes, so the totals are computed again however it was
// closed.
void TFormXS_THD_POS::editLineCodes()
{
    db::Dataset &l = m_return->lines();
    if (!lineWithDrug() || l.FieldByName(QStringLiteral("JG")).AsString() != QLatin1String("T"))
        return;
    documents::TFormInputJGBM1 dialog(this, m_return->header(), l, m_return->engine().codes(), sales::kSalesReturnKind,
                                      QStringLiteral("ReturnWareHouseIn"));
    ui::runModal(dialog);
    m_return->recalcTotals();
    refresh();
}

// Three of the buttons run the matching hot key, so the button and the key obey the same
// conditions. The warehouse has no key here; its empty text makes setWarehouse() open the picker
// at once.
void TFormXS_THD_POS::GridEditButtonClicked(const QString &field)
{
    if (!m_return->header().Active() || m_return->engine().audited())
        return;
    if (field == QLatin1String("YPBM"))
        RunHotKey(HotKey::PickDrug);
    else if (field == QLatin1String("SCPH"))
        RunHotKey(HotKey::PickBatch);
    else if (field == QLatin1String("XS"))
        RunHotKey(HotKey::SupervisionCode);
    else if (field == QLatin1String("CKBM") && lineWithDrug())
        m_return->setWarehouse(QString());
    refresh();
}

void TFormXS_THD_POS::DBGridEh1DblClick()
{
    db::Dataset &l = m_return->lines();
    if (l.Active() && !l.IsEmpty() && !l.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty())
        ShowDrugPicture(l.FieldByName(QStringLiteral("YPBM")).AsString(), m_return->owningDepartment());
}

// The box is emptied before anything else happens, so the next scan does not append to this one,
// even if this one is refused. Enter in an empty box means the lines are finished and moves to the
// audit button.
void TFormXS_THD_POS::Edit_CodebarKeyPress()
{
    const QString text = Edit_Codebar->text().trimmed();
    Edit_Codebar->clear();
    if (!m_return->header().Active() || m_return->engine().audited())
        return;
    if (text.isEmpty()) {
        btOK->setFocus();
        return;
    }
    QString refusal;
    // scan() can fail without a text, when a line may not be added here; only a refusal that has
    // something to say is shown.
    if (!m_return->scan(text, &refusal) && !refusal.isEmpty())
        warn(refusal);
    m_return->recalcTotals();
    refresh();
}

void TFormXS_THD_POS::DBEdit_TJEExit()
{
    db::Dataset &h = m_return->header();
    // Must be read before refreshTotals(), which overwrites the box with the stored figure.
    const QString text = DBEdit_TJE->text();
    // The box shows the stored adjustment again before a refusal's box takes the focus, so the
    // focus leaving it then does not type the refused text a second time.
    refreshTotals();
    if (DBEdit_TJE->isReadOnly() || !h.Active() || h.IsEmpty())
        return;
    if (const QString refusal = m_return->typeReduction(text); !refusal.isEmpty())
        warn(refusal);
    refreshTotals();
}

void TFormXS_THD_POS::tbCKClick()
{
    db::Dataset &h = m_return->header();
    if (!h.Active() || m_return->engine().audited())
        return;
    // The picker is opened for one department, so the return must have one before a sale can be
    // looked for.
    const QString department = h.FieldByName(QStringLiteral("BMBM")).AsString();
    if (department.isEmpty()) {
        warn(QStringLiteral("[部门]不能为空！"));
        return;
    }
    db::Dataset list(FormDM->MainConnection.get());
    forms::TFormCX_CKDJ picker(this, department, h.FieldByName(QStringLiteral("DWBM")).AsString(),
                               QStringLiteral("XSD_ZB"), QStringLiteral("销售出库单"), list, 2);
    ui::runModal(picker);
    // An empty number means the picker was left without a choice; the return stays as it was.
    const QString sale = picker.ChosenNumber();
    if (sale.isEmpty())
        return;
    if (const QString refusal = m_return->citeSale(sale); !refusal.isEmpty())
        warn(refusal);
    m_return->recalcTotals();
    refresh();
}

// ---- refund, audit, print -----------------------------------------------------------------------

bool TFormXS_THD_POS::btAssignJEClick()
{
    // Shows the refund dialog over fresh totals and answers whether it was confirmed. btOKClick()
    // needs that answer before it audits; the button, enabled only on an audited return, ignores
    // it.
    documents::DocumentEngine &e = m_return->engine();
    if (!e.header().Active())
        return false;
    m_return->recalcTotals();
    purchasing::TFormAssignJE1 dialog(this, e.header(), e.settlement(), m_methods, kCounterReturnKind,
                                      &e.documentDataset(QStringLiteral("YB_JSXX")), m_return->citedSale());
    const bool confirmed = ui::runModal(dialog) == QDialog::Accepted;
    refreshTotals();
    return confirmed;
}

// The whole way from a finished return to the next one. Each step that is refused or cancelled
// ends it and leaves the same return on screen, already saved if it got past the first step, so
// the operator can correct it and press the button again.
void TFormXS_THD_POS::btOKClick()
{
    if (!m_return->header().Active() || m_return->engine().audited())
        return;
    if (CheckDocumentRight(kCounterReturnKind, QStringLiteral("OK")))
        return;
    // The lines must pass before the customer is asked about the refund.
    if (!report(m_return->save(false), kSaveFailed))
        return;
    if (!btAssignJEClick())
        return;
    BoxQuestions questions(this);
    const documents::Outcome audited = m_return->audit(documents::PostingInput::fromSession(), questions,
                                                             m_return->memberCard());
    // Redrawn before the result is shown, so the window behind the message already has the state
    // the audit left, whether it passed or not.
    refresh();
    if (!report(audited, QStringLiteral("审核失败！")))
        return;
    ShowMsgBox(this, QStringLiteral("审核成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    // The result of printing is ignored: the return is audited by now, and a print that fails must
    // not keep the next one from starting.
    if (CheckBox_Print->isChecked())
        PrintReturn();
    StartNextReturn();
}

// Prints the return on show and is true only when the receipt was really printed. An unaudited
// return is saved with its checks first, so paper is not issued for lines that were refused; an
// audited one is printed as it stands.
bool TFormXS_THD_POS::PrintReturn()
{
    if (CheckDocumentRight(kCounterReturnKind, QStringLiteral("Print")))
        return false;
    if (!m_return->engine().audited() && !report(m_return->save(false), kSaveFailed))
        return false;
    if (!m_receipt->print(this, m_return->header(), m_return->lines(),
                          ReceiptValues{.memberCard = m_return->memberCard()}))
        return false;
    ShowMsgBox(this, QStringLiteral("打印完成！"), kHint, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormXS_THD_POS::btPrintClick()
{
    if (m_return->header().Active())
        PrintReturn();
}

// ---- keys and closing ---------------------------------------------------------------------------

bool TFormXS_THD_POS::RunHotKey(int command)
{
    // Answers whether the command is one of this window's, not whether it did something: a known
    // key on an audited return still gives true. Commands that only look need an open return,
    // those that change it need it unaudited as well.
    db::Dataset &h = m_return->header();
    db::Dataset &l = m_return->lines();
    const bool open = h.Active() && !h.IsEmpty();
    const bool editable = open && !m_return->engine().audited();
    const auto focus = [editable](QWidget *w) {
        // As by Tab: a box's text is selected, so what is typed replaces it.
        if (editable && w->isEnabled())
            w->setFocus(Qt::ShortcutFocusReason);
        return true;
    };
    switch (command) {
    case HotKey::FocusNumber:
        Edit_ID->setFocus();
        return true;
    case HotKey::PrintFormatSetup:
        OpenPrintFormatSetup(QStringLiteral("DJ"), kCounterReturnKind, this);
        // The receipt holds the format loaded earlier, so it is loaded again for the next print to
        // follow the changes just made.
        m_receipt->load();
        return true;
    case HotKey::OpenDrawer:
        OpenCashDrawer(this);
        return true;
    case HotKey::PriorDocument:
    case HotKey::NextDocument: {
        // The search starts from the number in the box and runs over the sales returns. An empty
        // answer means there is no neighbour, and the present return stays.
        const QString number = AdjacentDocumentId(sales::kSalesReturnKind, Edit_ID->text().trimmed(),
                                                  command == HotKey::PriorDocument ? QStringLiteral("prior") : QStringLiteral("next"));
        if (!number.isEmpty()) {
            Edit_ID->setText(number);
            loadNumber(number);
        }
        return true;
    }
    case HotKey::DrugPicture:
        if (open)
            DBGridEh1DblClick();
        return true;
    case HotKey::FindDrug:
        if (open)
            ShowDrugSearch(l, 0);
        return true;
    case HotKey::FocusDepartment:
        return focus(DBLookupComboboxEh_BM);
    case HotKey::FocusPartner:
        return focus(DBEdit_DW);
    case HotKey::FocusSalesperson:
        return focus(DBLookupComboboxEh_JBR);
    case HotKey::FocusSalesKind:
        return focus(DBComboBox_LX);
    case HotKey::FocusBarcode:
        return focus(Edit_Codebar);
    case HotKey::FocusReduction:
        return focus(DBEdit_TJE);
    case HotKey::FocusRemark:
        return focus(DBEdit_BZ);
    case HotKey::FocusDrugColumn:
        if (editable) {
            DBGridEh1->setFocus();
            DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(std::max(0, l.RecNo() - 1), 0));
        }
        return true;
    case HotKey::PickPartner:
        if (editable) {
            // A customer box locked for a missing right does not get the focus, but the picker
            // opens all the same.
            if (!DBEdit_DW->isReadOnly())
                DBEdit_DW->setFocus();
            btTSClick();
        }
        return true;
    case HotKey::PickDrug:
        // CheckFilled is true when the department is missing and shows its message itself. It
        // comes last, so no message appears where drugs could not be picked anyway.
        if (editable && !m_return->needsSaleSlip()
            && !CheckFilled(this, h.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("部门"))) {
            QStringList codes;
            if (ChooseDrugs(codes)) {
                QString refusal;
                m_return->enterChosenDrugs(codes, &refusal);
                if (!refusal.isEmpty())
                    warn(refusal);
            }
            refresh();
        }
        return true;
    case HotKey::PickBatch:
        // lineWithDrug() can show a message and move the cursor, so it is asked only once the
        // return allows a batch to be picked. A line whose CB is not "A" gets no picker and no
        // message.
        if (editable && !m_return->needsSaleSlip() && lineWithDrug()
            && l.FieldByName(QStringLiteral("CB")).AsString() == QLatin1String("A")) {
            TChoiceSCPH choice;
            if (ChooseBatch(choice, m_return->owningDepartment(), l.FieldByName(QStringLiteral("YPBM")).AsString(),
                            kCounterReturnKind, Session().CurrentRQ, m_canSeeStock))
                m_return->takeBatch(choice);
            refresh();
        }
        return true;
    case HotKey::SupervisionCode:
        if (editable)
            editLineCodes();
        return true;
    case HotKey::WholeDiscount:
        if (editable && m_canChangePrice) {
            // The dialog starts from the current figure, so confirming it untouched enters the
            // same discount again.
            QString value = QString::number(h.FieldByName(QStringLiteral("ZDZK")).AsFloat());
            if (InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
                if (const QString refusal = m_return->typeWholeDiscount(value); !refusal.isEmpty())
                    warn(refusal);
            refresh();
        }
        return true;
    case HotKey::Doses:
        if (editable) {
            QString value = QString::number(m_return->doses());
            if (InputText(QStringLiteral("付(副)数"), QStringLiteral("请输入付(副)数："), 0, value))
                if (const QString refusal = m_return->typeDoses(value); !refusal.isEmpty())
                    warn(refusal);
            refresh();
        }
        return true;
    case HotKey::MemberCard:
        if (editable) {
            QString member, card;
            if (InputMemberCard(member, card, this)) {
                // The customer goes in before the card, because entering a customer forgets the
                // card held so far. The other way round, the audit and the receipt would get no
                // card number.
                m_return->enterCustomer(member, false);
                m_return->setMemberCard(card);
            }
            refresh();
        }
        return true;
    case HotKey::DeleteLine:
        if (editable) {
            m_return->deleteLine(m_canDeleteLine);
            refresh();
        }
        return true;
    default:
        return false;
    }
}

// Catches the focus leaving the salesperson and customer controls. Each event is still passed on
// to the frame, whose own handling must not be lost.
bool TFormXS_THD_POS::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBLookupComboboxEh_JBR && event->type() == QEvent::FocusOut)
        DBLookupComboboxEh_JBRExit();
    // isModified is true only after typing, since setText() resets it. The flag is cleared before
    // the entry is handled, because a refusal's message box takes the focus and could otherwise
    // bring the same text in a second time.
    if (watched == DBEdit_DW && event->type() == QEvent::FocusOut && DBEdit_DW->isModified()) {
        DBEdit_DW->setModified(false);
        DBEdit_DWExit();
    }
    return CounterFrame::eventFilter(watched, event);
}

// Nothing can be lost when no return is open or when it is audited; otherwise LeaveUnsaved decides
// from the header and the lines.
bool TFormXS_THD_POS::closeAllowed()
{
    if (!m_return->header().Active() || m_return->engine().audited())
        return true;
    return LeaveUnsaved(m_return->header(), m_return->lines());
}

// Closes the window. m_closing is set only after closing was allowed, so a refused close can be
// tried again, while a second call during the closing itself does nothing. Pending changes are
// cancelled before the empty load, so the return is let go without being stored.
void TFormXS_THD_POS::reject()
{
    if (m_closing || !closeAllowed())
        return;
    m_closing = true;
    writeSettings();
    WriteSystemLog(QStringLiteral("退出[前台退货]"));
    m_return->engine().cancelChanges();
    m_return->load(QString(), false, false);
    QDialog::reject();
}

} // namespace lumora::retail
