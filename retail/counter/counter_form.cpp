/*
 * Runs the counter sale window. The widgets are built in code and pass what the cashier enters to
 * a CounterSlip, which holds the header, lines and customer datasets; refresh() then copies these
 * back into the widgets and sends the due amount to the customer display. A slip is opened by
 * loadNumber(), edited, settled in OpenSettlement(), posted by btLDClick() and followed by
 * StartNextSlip(). Holding saves it unposted, for btTDClick() to take up later. The window is also
 * the slip's CounterWindows, so the slip calls back into it for warnings, pickers and questions.
 */
#include "retail/counter/counter_form.h"

#include "core/devices/cash_drawer.h"
#include "core/dm.h"
#include "core/figures/balances.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/members/member_card.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/split_slip.h"
#include "forms/documents/supervision_code_dialogs.h"
#include "forms/lists/drug_history.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/media/sound_player.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "core/voice/announcer.h"
#include "retail/counter/counter_output.h"
#include "retail/counter/counter_posting.h"
#include "retail/counter/held_slip_list.h"
#include "retail/counter/held_slips.h"
#include "core/session/insurance.h"
#include "sales/lines/prescriptions.h"
#include "sales/replenishment/replenishment_form.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/side_dialogs.h"
#include "sales/slip/slip_hooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// One key serves the frame, the document rights, the hot keys, the column layout and the print
// format, so changing it affects them all. The section in the ini file is spelled out separately
// in readSettings() and writeSettings().
const QString kKind = QStringLiteral("XSD_POS");
const QString kHint = QStringLiteral("提示：");

// Two decimals, with the blanks at either end taken off so that the text fits a box or label.
QString money(double value)
{
    return FormatNumber(12, 2, true, value).trimmed();
}


} // namespace

// No is the default button, so an Enter pressed by habit declines. Closing the box any other way
// counts as no too.
bool BoxQuestions::ask(const QString &text)
{
    return ShowMsgBox(m_window, text, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// No value means that the cashier cancelled, which differs from an empty password entered with OK.
std::optional<QString> BoxQuestions::cardPassword(const QString &prompt)
{
    QString value;
    if (!InputText(QStringLiteral("密码验证"), prompt, 1, value))
        return std::nullopt;
    return value;
}

// Without a number nothing is loaded here; showEvent() starts the first slip.
TFormXS_XSD_POS::TFormXS_XSD_POS(QWidget *owner) : TFormXS_XSD_POS(owner, QString()) {}

// The order of the steps matters. The slip comes first because the grid and the signals attach to
// its datasets, then the rights that buildControls() reads, then the controls that readSettings()
// fills. A given number is loaded last, when all of this stands.
TFormXS_XSD_POS::TFormXS_XSD_POS(QWidget *owner, const QString &number)
    : CounterFrame(owner, kKind),
      m_methods(FormDM->MainConnection.get()),
      m_departments(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("TFormXS_XSD_POS"));
    setWindowTitle(QStringLiteral("前台销售"));
    WriteSystemLog(QStringLiteral("进入[前台销售]"));
    m_slip = std::make_unique<CounterSlip>(*FormDM->MainConnection, MakeCounterHooks(), static_cast<CounterWindows &>(*this));
    m_receipt = std::make_unique<CounterReceipt>();
    m_display = std::make_unique<CounterDisplay>(this);
    // Rights: a denied right is true.
    m_canSeeStock = !CheckSpecialRight(nullptr, QStringLiteral("POS_SEE_KCSL"));
    m_canChangePrice = !CheckSpecialRight(nullptr, QStringLiteral("SJTZ"));
    m_allowArrears = !CheckSpecialRight(nullptr, QStringLiteral("POS_AllowArrears"));
    m_canLowPrice = !CheckSpecialRight(nullptr, QStringLiteral("CanLowPrice"));
    m_canDeleteLine = !CheckSpecialRight(nullptr, QStringLiteral("POS_DeleteYP"));
    buildControls();
    readSettings();
    ApplyGridLayout(*DBGridEh1, kKind);
    // Comes after the stored layout has been applied, which could otherwise show the stock column
    // to an operator without the right.
    if (!m_canSeeStock)
        DBGridEh1->columnByField(QStringLiteral("KCSL"))->setVisible(false);
    m_display->open();
    m_receipt->load();
    // The enabled payment methods are read once and handed to each settlement, so a method enabled
    // later shows only in a new window.
    m_methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
    m_methods.SetParams({QStringLiteral("T")});
    m_methods.Open();
    OpenFrame();
    if (!number.isEmpty()) {
        // Besides naming the slip to load, the text keeps showEvent() from starting a new one.
        Edit_ID->setText(number);
        Edit_IDExit();
    }
}

TFormXS_XSD_POS::~TFormXS_XSD_POS()
{
    // The slip's datasets go before the window's widgets: no change of theirs may reach them.
    disconnect(&m_slip->header(), nullptr, this, nullptr);
    disconnect(&m_slip->lines(), nullptr, this, nullptr);
}

// The caller owns the window. The document is loaded during construction, so the slip can be read
// before the window is shown.
std::unique_ptr<TFormXS_XSD_POS> TFormXS_XSD_POS::CreateForDocument(QWidget *owner, const QString &number)
{
    return std::unique_ptr<TFormXS_XSD_POS>(new TFormXS_XSD_POS(owner, number));
}

// Builds the window from top to bottom, then connects the signals and fills the department list.
// It reads m_slip and the rights members, so both must be set before. Handlers connected late miss
// the changes made while building, which is intended for the sale type below.
void TFormXS_XSD_POS::buildControls()
{
    QVBoxLayout *root = Body();
    tbCF = AddTool("tbCF", "处方[&I]");
    tbCL = AddTool("tbCL", "拆零");
    tbBH = AddTool("tbBH", "补货");
    tbXF = AddTool("tbXF", "消费");
    tbHotKey = AddTool("tbHotKey", "热键");
    tbSZBL = AddTool("tbSZBL", "表栏");
    connect(tbSZBL, &QToolButton::clicked, this, &TFormXS_XSD_POS::tbSZBLClick);
    connect(tbCF, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbCFClick(); }); });
    // The split slip belongs to the inventory documents: available once a program registered it.
    tbCL->setEnabled(bool(documents::RegisteredSplitSlipDialog()));
    connect(tbCL, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbCLClick(); }); });
    connect(tbBH, &QToolButton::clicked, this, &TFormXS_XSD_POS::tbBHClick);
    connect(tbXF, &QToolButton::clicked, this, &TFormXS_XSD_POS::tbXFClick);
    connect(tbHotKey, &QToolButton::clicked, this, [this] { EditHotKeys(kKind, &HotKeys()); });

    auto *head = new QGridLayout;
    const auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    Edit_ID = edit("Edit_ID");
    DBEdit_DW = edit("DBEdit_DW");
    btTS = new QToolButton(this);
    btTS->setObjectName(QStringLiteral("btTS"));
    btTS->setText(QStringLiteral("..."));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    DBLookupComboboxEh_JBR = new QComboBox(this);
    DBLookupComboboxEh_JBR->setObjectName(QStringLiteral("DBLookupComboboxEh_JBR"));
    DBComboBox_LX = new QComboBox(this);
    DBComboBox_LX->setObjectName(QStringLiteral("DBComboBox_LX"));
    // Adding the items already changes the current text, but the handler is connected further
    // down, so the slip does not hear of it.
    DBComboBox_LX->addItems({kRetailSaleType, kWholesaleSaleType});
    Edit_Codebar = edit("Edit_Codebar");
    // Enter in these boxes is their own: it scans, or takes the typed customer.
    SetControlTag(Edit_Codebar, 8);
    SetControlTag(DBEdit_DW, 8);
    int column = 0;
    // Each call takes two grid columns, one for the label and one for the box. The number takes 0
    // and 1, the date 2 and 3, the customer 4 and 5; the picker button then takes only column 6
    // and the department starts at 7.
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
    auto *figures = new QHBoxLayout;
    // These labels start hidden. showBalances() fills the first five, and stGRZHYE is filled when
    // an insurance card has been read.
    const auto figure = [&](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setVisible(false);
        figures->addWidget(l);
        return l;
    };
    Label_YUSYE = figure("Label_YUSYE");
    Label_YINSYE = figure("Label_YINSYE");
    Label_YINFYE = figure("Label_YINFYE");
    Label_LJJF = figure("Label_LJJF");
    Label_SYJF = figure("Label_SYJF");
    stGRZHYE = figure("stGRZHYE");
    figures->addStretch(1);
    DBEdit_BZ = edit("DBEdit_BZ");
    DBEdit_BZ->setMaxLength(250);
    figures->addWidget(new QLabel(QStringLiteral("备注"), this));
    figures->addWidget(DBEdit_BZ, 1);
    root->addLayout(figures);
    auto *scan = new QHBoxLayout;
    scan->addWidget(new QLabel(QStringLiteral("条码"), this));
    scan->addWidget(Edit_Codebar, 1);
    stYPMC = new QLabel(this);
    stYPMC->setObjectName(QStringLiteral("stYPMC"));
    scan->addWidget(stYPMC, 1);
    CheckBox_Price = new QCheckBox(QStringLiteral("使用当前客户最近一次购买价格"), this);
    CheckBox_Sound = new QCheckBox(QStringLiteral("语音报价"), this);
    CheckBox_Fast = new QCheckBox(QStringLiteral("检索加速"), this);
    for (QCheckBox *c : {CheckBox_Price, CheckBox_Sound, CheckBox_Fast})
        scan->addWidget(c);
    root->addLayout(scan);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&m_slip->lines());
    // The blue columns are the cashier's; the rest the slip's own.
    AddLineColumns(*DBGridEh1, {
        {"YPBM", "药品编码", 90, true}, {"YPMC", "药品名称", 160},  {"YPGG", "规格", 80},
        {"JLDW", "单位", 40},          {"SCPH", "生产批号", 90, true}, {"YXQZ", "有效期至", 80},
        {"XS", "数量", 80, true},      {"DJ", "单价", 70, true},    {"DJ_HS", "含税价", 70, true},
        {"ZK", "折扣", 70, true},      {"JE", "金额", 80, true},    {"SE", "税额", 60},
        {"HJ", "价税合计", 80, true},  {"ZKJE", "折扣额", 70},      {"ZP", "赠品", 40, true},
        {"JS", "整件数", 50},          {"SS", "零散数", 50},        {"SCRQ", "生产日期", 80},
        {"CKBM", "仓库编码", 70},      {"CKMC", "仓库", 80},        {"XSCB", "销售成本", 70},
        {"XSML", "销售毛利", 70},      {"KCSL", "库存", 60}});
    for (const char *f : {"YPBM", "SCPH", "XS", "CKBM"})
        DBGridEh1->columnByField(QLatin1String(f))->setAlwaysShowEditButton(true);
    // Lines of marketing class "H" stand out.
    DBGridEh1->setRowTextColor([this](int row) {
        // Reads the painted row through ValueAt(), so painting does not move the current line. The
        // row is checked against the record count because the grid may ask while the lines are
        // changing. QColor() is an invalid colour and marks a line without one of its own.
        db::Dataset &l = m_slip->lines();
        const db::Field *f = l.FindField(QStringLiteral("YXFL"));
        if (!f || row < 0 || row >= l.RecordCount())
            return QColor();
        return l.ValueAt(row, *f).toString().trimmed() == QLatin1String("H") ? QColor(Qt::red) : QColor();
    });
    // GridEditButtonClicked() compares upper-case names, hence the conversion.
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        GridEditButtonClicked(DBGridEh1->column(column).fieldName().toUpper());
    });
    // A batch's dates and warehouse no stock row gives only while stock may go negative; prices
    // without SJTZ and the gift and points flags without YPTZ are not the cashier's.
    if (Settings().AllowNegativeStock)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("SCRQ,YXQZ,CKBM"), false, Qt::blue);
    if (!m_canChangePrice)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("YJ,YJ_HS,ZK,DJ,DJ_HS,JE,RT,SE,HJ,DZ"), true, QColor());
    if (CheckSpecialRight(nullptr, QStringLiteral("YPTZ")))
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("ZP,JF"), true, QColor());
    WatchLinesGrid(DBGridEh1);
    root->addWidget(DBGridEh1, 1);

    QWidget *totals = FootTotals();
    auto *foot = new QGridLayout(totals);
    foot->setContentsMargins(4, 4, 4, 4);
    DBEdit_ZHJ = edit("DBEdit_ZHJ");
    DBEdit_ZHJ->setReadOnly(true);
    DBEdit_TJE = edit("DBEdit_TJE");
    DBEdit_YJS = edit("DBEdit_YJS");
    Edit_QDYS = edit("Edit_QDYS");
    Edit_QDSK = edit("Edit_QDSK");
    Edit_QDZL = edit("Edit_QDZL");
    // A denied right is true here too, so the reduction and the due amount can be typed only when
    // the check gives false.
    const bool adjust = !CheckSpecialRight(nullptr, QStringLiteral("JETJ"));
    for (QLineEdit *e : {DBEdit_TJE, DBEdit_YJS})
        if (!adjust) {
            // Read-only, grey and passed over by Tab.
            SetDBEditEditable(e, false);
            e->setFocusPolicy(Qt::NoFocus);
        }
    for (QLineEdit *e : {DBEdit_ZHJ, DBEdit_TJE, DBEdit_YJS, Edit_QDYS, Edit_QDSK, Edit_QDZL})
        e->setAlignment(Qt::AlignRight);
    for (QLineEdit *e : {Edit_QDYS, Edit_QDSK, Edit_QDZL})
        e->setReadOnly(true);
    const struct
    {
        const char *label;
        QLineEdit *box;
    } boxes[] = {{"合计", DBEdit_ZHJ}, {"调减", DBEdit_TJE},   {"应收", DBEdit_YJS},
                 {"前单应收", Edit_QDYS}, {"前单收款", Edit_QDSK}, {"前单找零", Edit_QDZL}};
    int at = 0;
    // Three boxes to a row, each taking two columns. The fifth box, with `at` 4, lands in row 4 /
    // 3 = 1 and in columns 2 and 3.
    for (const auto &b : boxes) {
        foot->addWidget(new QLabel(QString::fromUtf8(b.label), totals), at / 3, (at % 3) * 2);
        foot->addWidget(b.box, at / 3, (at % 3) * 2 + 1);
        ++at;
    }
    btLD = AddFootButton("btLD", "落单");
    btGD = AddFootButton("btGD", "挂单");
    btTD = AddFootButton("btTD", "提单");
    btDY = AddFootButton("btDY", "打印");
    btJS = AddFootButton("btJS", "结算");
    btTC = AddFootButton("btTC", "退出");
    SetFootColumns(3);

    connect(btLD, &QPushButton::clicked, this, &TFormXS_XSD_POS::btLDClick);
    connect(btGD, &QPushButton::clicked, this, &TFormXS_XSD_POS::btGDClick);
    connect(btTD, &QPushButton::clicked, this, &TFormXS_XSD_POS::btTDClick);
    connect(btDY, &QPushButton::clicked, this, &TFormXS_XSD_POS::btDYClick);
    connect(btJS, &QPushButton::clicked, this, &TFormXS_XSD_POS::btJSClick);
    connect(btTC, &QPushButton::clicked, this, &TFormXS_XSD_POS::reject);
    connect(btTS, &QToolButton::clicked, this, &TFormXS_XSD_POS::btTSClick);
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TFormXS_XSD_POS::Edit_IDExit);
    connect(Edit_Codebar, &QLineEdit::returnPressed, this, &TFormXS_XSD_POS::Edit_CodebarKeyPress);
    // True marks text typed by hand. The callers that already hold a customer's code, such as the
    // picker and the member card, pass false.
    connect(DBEdit_DW, &QLineEdit::returnPressed, this, [this] {
        m_slip->enterCustomer(DBEdit_DW->text(), true);
        refresh();
    });
    // This signal also fires when code sets the text, so readSettings() and refresh() block it
    // while they fill the box. Without that, refresh() would call itself through this handler.
    connect(DBComboBox_LX, &QComboBox::currentTextChanged, this, [this](const QString &type) {
        m_slip->setSaleType(type);
        refresh();
    });
    // activated() comes only from a choice by the user, so the index that refresh() sets is not
    // written back to the slip.
    connect(DBLookupComboboxEh_BM, &QComboBox::activated, this, [this] {
        m_slip->setDepartment(DBLookupComboboxEh_BM->currentData().toString());
        refresh();
    });
    connect(DBLookupComboboxEh_JBR, &QComboBox::activated, this, [this] {
        db::Dataset &h = m_slip->header();
        documents::SetTextIfDifferent(h, QStringLiteral("JBRBM"), DBLookupComboboxEh_JBR->currentData().toString());
        documents::SetTextIfDifferent(h, QStringLiteral("JBRMC"), DBLookupComboboxEh_JBR->currentText());
        // The state differs from Browse only while an edit is pending, so an unchanged salesperson
        // causes no Post().
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    });
    // Each box shows the stored figure again before a refusal's box takes the focus, so the focus
    // leaving it then does not type the refused text a second time.
    for (QLineEdit *box : {DBEdit_TJE, DBEdit_YJS})
        connect(box, &QLineEdit::editingFinished, this, [this, box] {
            // The text has to be taken first, since refreshTotals() puts the stored figure back
            // into the box. The second refresh after the entry shows what the slip made of it.
            const QString typed = box->text();
            refreshTotals();
            if (box == DBEdit_TJE)
                m_slip->typeReduction(typed);
            else
                m_slip->typeDue(typed);
            refreshTotals();
        });
    // clicked() is not raised by setChecked(), so reading the settings does not come through here.
    // The option is set before the present customer is entered again, so that the slip works with
    // the new choice.
    connect(CheckBox_Price, &QCheckBox::clicked, this, [this] {
        m_slip->options().lastPrice = CheckBox_Price->isChecked();
        if (m_slip->isOpen() && !m_slip->posted())
            m_slip->enterCustomer(m_slip->header().FieldByName(QStringLiteral("DWBM")).AsString(), false);
        refresh();
    });
    // toggled() also follows setChecked(); that does no harm, since only a flag is copied.
    connect(CheckBox_Fast, &QCheckBox::toggled, this, [this](bool on) { m_slip->options().searchFast = on; });
    connect(DBEdit_BZ, &QLineEdit::editingFinished, this, [this] {
        db::Dataset &h = m_slip->header();
        if (!m_slip->isOpen() || m_slip->posted())
            return;
        documents::SetTextIfDifferent(h, QStringLiteral("BZ"), DBEdit_BZ->text());
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    });
    // Totals follow every change of the slip, a cell typed in the grid as much as a box.
    connect(&m_slip->header(), &db::Dataset::rowChanged, this, [this] {
        refreshFigures();
        scheduleDisplay();
    });
    // Moving to another line changes no amount, but the drug name and price beside the scan box
    // belong to the current line.
    connect(&m_slip->lines(), &db::Dataset::currentRowChanged, this, [this] { refreshFigures(); });

    // Departments the operator may sell from; the list gives an operator without one (the
    // administrator) the first, which new slips then preset.
    OpenDepartmentList(m_departments, false, true, QString());
    // The name is shown and the code kept as item data, which is what findData() in refresh()
    // looks for.
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboboxEh_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_departments.FieldByName(QStringLiteral("BM")).AsString());
}

// Brings the remembered choices into the controls and from there into the slip's options. It runs
// before the first slip is loaded, so that slip already follows them.
void TFormXS_XSD_POS::readSettings()
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    CounterOptions &o = m_slip->options();
    // With CanUsePFJ denied the remembered type is not read: the option keeps its initial value
    // and the box is locked on it.
    if (!CheckSpecialRight(nullptr, QStringLiteral("CanUsePFJ")))
        o.saleType = ini.ReadString(QStringLiteral("XSD_POS"), QStringLiteral("LX"), kRetailSaleType);
    else
        DBComboBox_LX->setEnabled(false);
    {
        // The box only mirrors the option here; unblocked, the change would go to setSaleType()
        // before any slip is open.
        const QSignalBlocker quiet(DBComboBox_LX);
        DBComboBox_LX->setCurrentText(o.saleType);
    }
    CheckBox_Price->setChecked(ini.ReadBool(QStringLiteral("XSD_POS"), QStringLiteral("DJ"), false));
    CheckBox_Price->setVisible(m_canChangePrice);
    CheckBox_Sound->setChecked(ini.ReadBool(QStringLiteral("XSD_POS"), QStringLiteral("Sound"), true));
    CheckBox_Fast->setChecked(ini.ReadBool(QStringLiteral("XSD_POS"), QStringLiteral("SearchFast"), false));
    // The price box reports clicks only, so its remembered state has to be copied by hand.
    o.lastPrice = CheckBox_Price->isChecked();
    o.searchFast = CheckBox_Fast->isChecked();
    // The settings of section POS are read but not written back by this window. When absent, slips
    // are numbered automatically, and neither the drawer opens nor a receipt prints by itself.
    o.accumulate = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("LJ"), false);
    o.noSalesperson = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("BX"), false);
    m_autoNumber = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("DH"), true);
    m_openDrawer = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("QX"), false);
    m_printAfter = ini.ReadBool(QStringLiteral("POS"), QStringLiteral("DY"), false);
    // Stops only the typing of a customer; the button btTS and the PickPartner key can still
    // choose one.
    if (CheckSpecialRight(nullptr, QStringLiteral("HY_SG"))) {
        SetDBEditEditable(DBEdit_DW, false);
        DBEdit_DW->setFocusPolicy(Qt::NoFocus);
    }
    DBLookupComboboxEh_JBR->setEnabled(!CheckSpecialRight(nullptr, QStringLiteral("POS_ChangeYYY")));
}

// Called from reject(), so the choices are kept once the window really closes and not when closing
// is refused. What is written is what readSettings() reads from the same section.
void TFormXS_XSD_POS::writeSettings()
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    ini.WriteString(QStringLiteral("XSD_POS"), QStringLiteral("LX"), DBComboBox_LX->currentText());
    ini.WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("DJ"), CheckBox_Price->isChecked());
    ini.WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("Sound"), CheckBox_Sound->isChecked());
    ini.WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("SearchFast"), CheckBox_Fast->isChecked());
}

// ---- loading ------------------------------------------------------------------------------------

void TFormXS_XSD_POS::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing starts a slip, so hiding the window and showing it again does not
    // replace the one in work. A number given to the constructor is left alone, unless its load
    // was refused, which empties the box.
    if (!m_shownOnce && Edit_ID->text().trimmed().isEmpty())
        StartNextSlip();
    m_shownOnce = true;
}

// editingFinished() comes for Enter and again when the box loses the focus. The second time finds
// the same number open and does nothing, so entries made meanwhile are not lost to a reload.
void TFormXS_XSD_POS::Edit_IDExit()
{
    const QString number = Edit_ID->text().trimmed();
    if (number == m_loadedNumber && m_slip->isOpen())
        return;
    loadNumber(number);
}

// Makes `number` the slip of the window. An empty number, or an operator without the right to see
// slips, leaves the window with no slip open. Otherwise the rights are gathered first and the slip
// decides with them whether to open, create or refuse.
void TFormXS_XSD_POS::loadNumber(const QString &number)
{
    m_loadedNumber = number;
    // The insured person's account was the last slip's.
    ShowPartnerFigure(stGRZHYE, QString(), 0);
    if (number.isEmpty() || CheckDocumentRight(kKind, QStringLiteral("See"))) {
        m_slip->load(QString(), false, false);
        refresh();
        return;
    }
    // A stored slip needs no right to add: asking would show its refusal for nothing.
    const bool canAdd = core::RowExists(QStringLiteral("XSD_ZB"), QStringLiteral("ID"), number)
        || !CheckDocumentRight(kKind, QStringLiteral("Add"));
    // The right to see every maker's slip is asked only when the slip is another's.
    const QString maker = db::convert::toText(
        FormDM->MainConnection->scalar(QStringLiteral("select ZDR from XSD_ZB where ID=?"), {number}));
    // Makers are compared by name. An empty maker or the operator's own name ends the test early,
    // so the right is not asked for.
    const bool seeAll = maker.isEmpty() || maker == Session().OperatorName
        || !CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"));
    // A refused number is taken out of the box and forgotten, so typing it again makes a new
    // attempt.
    if (m_slip->load(number, canAdd, seeAll) == CounterSlip::Load::Refused) {
        Edit_ID->clear();
        m_loadedNumber.clear();
    }
    refresh();
}

// The number comes from the kind XSD and not from kKind. The keys for the prior and next document
// step through the same kind.
void TFormXS_XSD_POS::NewSlip()
{
    Edit_ID->setText(NewDocumentNumber(QStringLiteral("XSD")));
    loadNumber(Edit_ID->text());
}

// Readies the window for the next customer. With automatic numbers a new slip opens and the scan
// box gets the focus. Without them the slip is closed and the cashier types a number, which
// Edit_IDExit() then loads.
void TFormXS_XSD_POS::StartNextSlip()
{
    if (m_autoNumber) {
        NewSlip();
        // The box is disabled when no slip could be opened, as after a refusal, and then must not
        // be given the focus.
        if (Edit_Codebar->isEnabled())
            Edit_Codebar->setFocus();
        return;
    }
    Edit_ID->clear();
    Edit_ID->setReadOnly(false);
    m_slip->load(QString(), false, false);
    m_loadedNumber.clear();
    refresh();
    Edit_ID->setFocus();
}

// Copies the whole slip into the widgets and sets what may be used. It is called after nearly
// every action and queries the employee list each time, so it is not meant for single cell
// changes; these go through refreshFigures().
void TFormXS_XSD_POS::refresh()
{
    const bool open = m_slip->isOpen();
    const bool posted = m_slip->posted();
    db::Dataset &h = m_slip->header();
    DBEdit_DW->setText(open ? h.FieldByName(QStringLiteral("DWMC")).AsString() : QString());
    // A new slip shows the session's business date, a stored one the date it carries, and without
    // a slip the box is empty.
    const QDate date = !open ? QDate()
        : m_slip->engine().isNew() ? Session().CurrentRQ
                                   : h.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    Edit_RQ->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
    DBEdit_BZ->setText(open ? h.FieldByName(QStringLiteral("BZ")).AsString() : QString());
    if (open) {
        const QSignalBlocker quiet(DBComboBox_LX);
        DBComboBox_LX->setCurrentText(h.FieldByName(QStringLiteral("LX")).AsString());
        // A slip without a department shows none, so the cashier sees it must be chosen.
        DBLookupComboboxEh_BM->setCurrentIndex(
            DBLookupComboboxEh_BM->findData(h.FieldByName(QStringLiteral("BMBM")).AsString()));
        // The department's salespeople, as the return lists them.
        DBLookupComboboxEh_JBR->clear();
        // The list depends on the slip's department, so it is read again at each refresh;
        // otherwise a change of department would leave the former one's people in the box.
        db::Dataset people(FormDM->MainConnection.get());
        OpenEmployeeList(people, m_slip->department(), QStringLiteral("销售岗"), QString());
        const db::Field &code = people.FieldByName(QStringLiteral("BM")), &name = people.FieldByName(QStringLiteral("MC"));
        for (int row = 0; row < people.RecordCount(); ++row)
            DBLookupComboboxEh_JBR->addItem(people.ValueAt(row, name).toString(), people.ValueAt(row, code).toString());
        // findData() gives -1 for a salesperson who is not in this list, and the box then shows
        // nobody. The header keeps its value, since setting the index does not raise activated().
        const int salesperson = DBLookupComboboxEh_JBR->findData(h.FieldByName(QStringLiteral("JBRBM")).AsString());
        DBLookupComboboxEh_JBR->setCurrentIndex(salesperson);
    }
    for (QWidget *w :
         std::initializer_list<QWidget *>{DBEdit_DW, btTS, DBLookupComboboxEh_BM, Edit_Codebar, btGD, btLD, DBEdit_BZ})
        w->setEnabled(open && !posted);
    // The reverse of the controls above: the settlement can be opened from here only for a posted
    // slip. An unposted one reaches it through btLD.
    btJS->setEnabled(posted);
    DBGridEh1->setReadOnly(!open || posted);
    // The heading follows the slip, which gives the label for its present state.
    DBGridEh1->columnByField(QStringLiteral("XS"))->setTitle(m_slip->quantityLabel());
    showBalances();
    refreshTotals();
}

// Shows the balances and points of the slip's customer. Without a slip or a customer row, or when
// the query lacks a column, the figure passed on is 0, so nothing of the former customer stays
// behind.
void TFormXS_XSD_POS::showBalances()
{
    db::Dataset &c = m_slip->customer();
    const bool found = m_slip->isOpen() && c.Active() && !c.IsEmpty();
    const int points = Settings().PointsDecimals;
    // Money has two decimals, points as many as the settings give.
    const struct
    {
        QLabel *label;
        const char *column, *caption;
        int decimals;
    } rows[] = {{Label_YUSYE, "YUSYE", "预收", 2},   {Label_YINSYE, "YINSYE", "应收", 2},
                {Label_YINFYE, "YINFYE", "应付", 2}, {Label_LJJF, "LJJF", "累计积分", points},
                {Label_SYJF, "SYJF", "剩余积分", points}};
    for (const auto &r : rows) {
        const db::Field *f = found ? c.FindField(QLatin1String(r.column)) : nullptr;
        ShowPartnerFigure(r.label, QString::fromUtf8(r.caption), f ? f->AsFloat() : 0, r.decimals);
    }
}

namespace {

// A box shows a figure again only when it changed, so a box being typed into keeps its caret.
void showText(QLineEdit *box, const QString &text)
{
    if (box->text() != text)
        box->setText(text);
}

} // namespace

// The light part of a refresh, run at each row change: totals, the current drug and the line
// totals. It neither queries the database nor rebuilds lists, and sends nothing to the display.
void TFormXS_XSD_POS::refreshFigures()
{
    db::Dataset &h = m_slip->header();
    const bool open = m_slip->isOpen();
    const auto figure = [&](const char *f) { return open ? money(h.FieldByName(QLatin1String(f)).AsFloat()) : QString(); };
    showText(DBEdit_ZHJ, figure("ZHJ"));
    showText(DBEdit_TJE, figure("TJE"));
    showText(DBEdit_YJS, figure("YJS"));
    db::Dataset &l = m_slip->lines();
    // The lines may be closed or empty, or the current one may have no drug yet; then the label is
    // blank. The tests stand in this order so that no field is read from a closed dataset.
    stYPMC->setText(open && l.Active() && !l.IsEmpty() && !l.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty()
                        ? l.FieldByName(QStringLiteral("YPMC")).AsString() + QStringLiteral("  ￥")
                              + FormatNumber(0, Settings().PriceDecimals, true, l.FieldByName(QStringLiteral("DJ")).AsFloat()).trimmed()
                        : QString());
    ShowLineTotals(h);
}

// Sends the due amount at once, even if it is unchanged, and remembers it so that a pending
// scheduleDisplay() does not send the same amount again. A posted slip sends nothing.
void TFormXS_XSD_POS::refreshTotals()
{
    refreshFigures();
    if (m_slip->isOpen() && !m_slip->posted()) {
        const double due = m_slip->header().FieldByName(QStringLiteral("YJS")).AsFloat();
        m_display->send(2, due);
        m_displayedDue = due;
    }
}

// Gathers many row changes into one message to the display. The timer of 0 fires when control is
// back in the event loop, so a scan that changes the header five times sends only the last amount.
void TFormXS_XSD_POS::scheduleDisplay()
{
    if (m_displayPending)
        return;
    m_displayPending = true;
    QTimer::singleShot(0, this, [this] {
        m_displayPending = false;
        // Tested again because the slip may have been closed or posted between the change and the
        // timer.
        if (!m_slip->isOpen() || m_slip->posted())
            return;
        const double due = m_slip->header().FieldByName(QStringLiteral("YJS")).AsFloat();
        // Amounts that agree to two decimals look the same on the display: after 12.50 was sent,
        // 12.501 is not.
        if (m_displayedDue && sameValue(*m_displayedDue, due, 2))
            return;
        m_display->send(2, due);
        m_displayedDue = due;
    });
}

// ---- customer and lines -------------------------------------------------------------------------

void TFormXS_XSD_POS::btTSClick()
{
    if (!m_slip->isOpen() || m_slip->posted())
        return;
    QString code, name;
    if (ChoosePartner(code, name, QStringLiteral("KH")))
        m_slip->enterCustomer(code, false);
    refresh();
}

// Takes a scanned or typed code. Enter in the empty box means that the lines are complete and
// moves the focus on: to the salesperson when that option is set, whose box then leads to btLD,
// else straight to btLD.
void TFormXS_XSD_POS::Edit_CodebarKeyPress()
{
    if (!m_slip->isOpen())
        return;
    const QString text = Edit_Codebar->text().trimmed();
    if (text.isEmpty()) {
        if (m_slip->options().noSalesperson)
            DBLookupComboboxEh_JBR->setFocus();
        else
            btLD->setFocus();
        return;
    }
    // Whether the price may be entered depends on the right and on the column as it stands in the
    // grid, since the column can be read-only for other reasons.
    const auto *price = DBGridEh1->columnByField(QStringLiteral("DJ"));
    m_slip->scan(text, m_canChangePrice && price && !price->isReadOnly());
    Edit_Codebar->clear();
    refresh();
}

// ---- settle, post, hold, retrieve, print --------------------------------------------------------

bool TFormXS_XSD_POS::OpenSettlement()
{
    // Shows the settlement dialog and is true when it was accepted. The dialog works on the header
    // itself, so the amounts received and the change are read from there afterwards. Nothing is
    // posted here; btLDClick() does that next.
    db::Dataset &h = m_slip->header();
    // The announcer refers to the player, so the player is declared first and destroyed last. Both
    // stay null when the sound is off.
    std::unique_ptr<media::QtSoundPlayer> player;
    std::unique_ptr<VoiceAnnouncer> voice;
    if (CheckBox_Sound->isChecked()) {
        player = std::make_unique<media::QtSoundPlayer>();
        voice = std::make_unique<VoiceAnnouncer>(*player);
        voice->announce(Announcement::Total, h.FieldByName(QStringLiteral("YJS")).AsFloat());
    }
    documents::DocumentEngine &e = m_slip->engine();
    db::Dataset *insurance = nullptr;
    // documentDataset() throws when the document has no such table. That is an ordinary case, and
    // the dialog then gets a null pointer.
    try {
        insurance = &e.documentDataset(QStringLiteral("YB_JSXX"));
    } catch (const std::out_of_range &) {
    }
    sales::TFormAssignJE2 dialog(this, h, e.lines(), e.settlement(), insurance, m_methods, &SettingsRow(),
                                 [this](int mode, double amount) { m_display->send(mode, amount); });
    dialog.IsMember = m_slip->member();
    dialog.NonDiscountAmount = m_slip->totals().nonDiscountable;
    // Zero, except while the FullCashPayment key is at work.
    dialog.PresetCash = m_presetCash;
    // Points are passed on only for a member whose customer row is loaded; reading the field of an
    // empty dataset would mean nothing.
    if (m_slip->member() && m_slip->customer().Active() && !m_slip->customer().IsEmpty())
        dialog.RemainingPoints = m_slip->customer().FieldByName(QStringLiteral("SYJF")).AsFloat();
    if (ui::runModal(dialog) != QDialog::Accepted)
        return false;
    // The display gets the change here, after the due amount that refreshTotals() sends with mode
    // 2.
    m_display->send(4, h.FieldByName(QStringLiteral("ZL")).AsFloat());
    if (voice) {
        voice->announce(Announcement::Received, h.FieldByName(QStringLiteral("SK")).AsFloat());
        voice->announce(Announcement::Change, h.FieldByName(QStringLiteral("ZL")).AsFloat());
        // The player and the announcer end with this method, so the speech has to finish first or
        // it would be cut off.
        voice->waitUntilIdle();
    }
    return true;
}

// Completes the sale in fixed steps: check the slip, settle, post, then drawer, receipt and
// display, and last the next slip. A failure in the first three returns with the slip still open,
// so the cashier can correct it and try again.
void TFormXS_XSD_POS::btLDClick()
{
    if (!m_slip->isOpen() || m_slip->posted() || CheckDocumentRight(kKind, QStringLiteral("OK")))
        return;
    // The check comes before the settlement, so no money is taken for a slip that cannot be posted
    // as it stands. A refusal without text shows no box.
    const documents::Outcome checked = CheckCounterSlip(m_slip->engine());
    if (!checked.done()) {
        if (!checked.text.isEmpty())
            ShowMsgBox(this, checked.text, kHint, MB_OK | MB_ICONWARNING);
        refresh();
        return;
    }
    if (!OpenSettlement()) {
        refreshTotals();
        return;
    }
    // The rights were read when the window opened; a change made to them since then takes effect
    // only in a new window.
    CounterPostingInput input;
    input.memberCard = m_slip->memberCard();
    input.allowArrears = m_allowArrears;
    input.canLowPrice = m_canLowPrice;
    input.saleTypeRetail = DBComboBox_LX->currentText() == kRetailSaleType;
    BoxQuestions questions(this);
    const documents::Outcome posted =
        PostCounterSlip(m_slip->engine(), documents::PostingInput::fromSession(), input, questions);
    if (!posted.done()) {
        if (!posted.text.isEmpty())
            ShowMsgBox(this, posted.text, kHint, MB_OK | MB_ICONWARNING);
        refresh();
        return;
    }
    // Warnings belong to a posting that has succeeded. They are shown, but stop nothing.
    for (const QString &w : posted.warnings)
        ShowMsgBox(this, w, kHint, MB_OK | MB_ICONWARNING);
    // The slip is posted, so a second press must not reach it while the drawer and the printer are
    // busy. refresh() enables the button again for the next slip.
    btLD->setEnabled(false);
    db::Dataset &h = m_slip->header();
    if (m_openDrawer)
        OpenCashDrawer(this);
    if (m_printAfter && m_receipt->hasFormat())
        m_receipt->print(this, h, m_slip->lines(), {m_slip->totals().nonDiscountable, m_slip->memberCard()});
    // The boxes for the previous slip are filled from this header, which StartNextSlip() replaces
    // below; the drawer and the receipt precede that call for the same reason.
    Edit_QDYS->setText(money(h.FieldByName(QStringLiteral("YJS")).AsFloat()));
    Edit_QDSK->setText(money(h.FieldByName(QStringLiteral("SK")).AsFloat()));
    Edit_QDZL->setText(money(h.FieldByName(QStringLiteral("ZL")).AsFloat()));
    m_display->send(5, 0);
    m_display->reportStopped();
    StartNextSlip();
}

// Puts the slip aside by saving it without posting. When the save is refused the slip stays in the
// window, otherwise the next one starts and btTDClick() can fetch this one again.
void TFormXS_XSD_POS::btGDClick()
{
    if (!m_slip->isOpen() || m_slip->posted())
        return;
    const documents::Outcome saved = SaveCounterSlip(m_slip->engine(), true);
    if (!saved.done()) {
        if (!saved.text.isEmpty())
            ShowMsgBox(this, saved.text, kHint, MB_OK | MB_ICONWARNING);
        return;
    }
    StartNextSlip();
}

void TFormXS_XSD_POS::btTDClick()
{
    if (!m_slip->isOpen())
        return;
    const QString chosen = ChooseHeldSlip();
    if (chosen.isEmpty())
        return;
    Edit_ID->setText(chosen);
    loadNumber(chosen);
    // Only a slip that did open and is not posted is taken over. The load may have been refused,
    // or another counter may have posted the slip since the list was read.
    if (m_slip->isOpen() && !m_slip->posted())
        TakeOverHeldSlip(m_slip->header());
}

// Gives an empty text when the list is cancelled, which btTDClick() takes as no choice.
QString TFormXS_XSD_POS::ChooseHeldSlip()
{
    TFormXS_TD list(this);
    if (ui::runModal(list) != QDialog::Accepted)
        return {};
    return list.ChosenNumber();
}

void TFormXS_XSD_POS::btDYClick()
{
    if (!m_slip->isOpen() || CheckDocumentRight(kKind, QStringLiteral("Print")))
        return;
    // Printing before posting needs a right of its own besides the one to print.
    if (!m_slip->posted()) {
        if (CheckSpecialRight(this, QStringLiteral("POS_PrePrint")))
            return;
        // Saved first, so that the paper shows what is stored under the slip's number. When the
        // save fails nothing is printed.
        const documents::Outcome saved = SaveCounterSlip(m_slip->engine(), true);
        if (!saved.done()) {
            if (!saved.text.isEmpty())
                ShowMsgBox(this, saved.text, kHint, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    m_receipt->print(this, m_slip->header(), m_slip->lines(), {m_slip->totals().nonDiscountable, m_slip->memberCard()});
    ShowMsgBox(this, QStringLiteral("打印完成！"), kHint, MB_OK | MB_ICONINFORMATION);
}

// Opens the settlement of a posted slip again. The answer is ignored, as there is nothing left to
// post.
void TFormXS_XSD_POS::btJSClick()
{
    if (m_slip->posted())
        OpenSettlement();
}

// The purchases are listed by customer code, so a slip without a customer has no history to show.
void TFormXS_XSD_POS::tbXFClick()
{
    if (CheckSpecialRight(this, QStringLiteral("POS_SEE_XFJL")) || !m_slip->isOpen())
        return;
    const QString customer = m_slip->header().FieldByName(QStringLiteral("DWBM")).AsString();
    if (customer.isEmpty())
        return;
    sales::TFormCX_XFJL history(this, customer);
    ui::runModal(history);
}

void TFormXS_XSD_POS::tbSZBLClick()
{
    EditGridColumns(*DBGridEh1, kKind);
    // The column editor can switch the stock column on, so it is hidden again as in the
    // constructor.
    if (!m_canSeeStock)
        DBGridEh1->columnByField(QStringLiteral("KCSL"))->setVisible(false);
}

// With the noSalesperson option the focus runs from the empty scan box through the salesperson to
// btLD. The button is disabled on a posted slip, and then the focus is left alone.
void TFormXS_XSD_POS::DBLookupComboboxEh_JBRExit()
{
    if (m_slip->options().noSalesperson && btLD->isEnabled())
        btLD->setFocus();
}

bool TFormXS_XSD_POS::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the box, not opening its list or another window.
    if (watched == DBLookupComboboxEh_JBR && event->type() == QEvent::FocusOut) {
        // Opening the box's own list and switching to another window also take the focus away.
        // Neither means that the cashier is done with the box, so the focus is not moved on.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            DBLookupComboboxEh_JBRExit();
    }
    // The event is only watched, not consumed: the frame still gets it and decides the result.
    return CounterFrame::eventFilter(watched, event);
}

void TFormXS_XSD_POS::stepBack()
{
    SendKeyChord(0x10, 0x09); // Shift+Tab: back to the code cell
}

void TFormXS_XSD_POS::tbBHClick()
{
    sales::OpenRememberedReplenishment(this);
}

// Lets the cashier split a drug and puts the loose one on the slip. The registered dialog does the
// splitting; this method checks that the slip can take a line, picks the line and enters the drug
// and batch.
void TFormXS_XSD_POS::tbCLClick()
{
    const documents::SplitSlipDialog &dialog = documents::RegisteredSplitSlipDialog();
    if (!dialog || !m_slip->isOpen() || m_slip->posted())
        return;
    db::Dataset &header = m_slip->header();
    db::Dataset &lines = m_slip->lines();
    // An edit still pending in the header is posted first, so that the department check and the
    // dialog work on stored values.
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    // CheckFilled() is true when the value is missing, so a slip without a department ends here.
    if (CheckFilled(this, documents::FieldText(header, "BMBM"), QStringLiteral("部门")))
        return;
    const documents::SplitSlipResult split = dialog(this, header, lines);
    if (!split.split())
        return;
    // The current line when it held the whole drug or nothing, else a new one.
    if (!documents::SplitReusesLine(split, documents::FieldText(lines, "YPBM")) && !m_slip->appendLine())
        return;
    // Entering the drug may already have set the right batch; setBatch() is called only when it
    // differs from the one just split.
    if (m_slip->enterLine(split.looseDrug, EntryMode::Chosen) && documents::FieldText(lines, "SCPH") != split.looseBatch)
        m_slip->setBatch(split.looseBatch);
    refresh();
}

// Opens the supervision codes of the current line. The slip judges whether the line takes any: it
// may need none, lack its batch first, or be ready for entry.
void TFormXS_XSD_POS::EditLineCodes()
{
    switch (m_slip->codeEntry()) {
    case CounterSlip::CodeEntry::Not:
        return;
    case CounterSlip::CodeEntry::NeedsBatch:
        warn(QStringLiteral("请先输入[生产批号]！"));
        DBGridEh1->setFocus();
        // The column is found by its field, as its place depends on the layout. Record numbers
        // start at 1 and grid rows at 0, so record 3 is row 2; the lower bound keeps an empty set
        // at row 0.
        for (int c = 0; c < DBGridEh1->columnCount(); ++c)
            if (DBGridEh1->column(c).fieldName() == QLatin1String("SCPH"))
                DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(std::max(0, m_slip->lines().RecNo() - 1), c));
        return;
    case CounterSlip::CodeEntry::Open:
        break;
    }
    documents::TFormInputJGBM2 dialog(this, m_slip->header(), m_slip->lines(), m_slip->engine().codes(),
                                      sales::kSalesSlipKind);
    ui::runModal(dialog);
    // Totals are worked out again however the dialog was closed, since it edits the slip's own
    // lines and codes.
    m_slip->recalcTotals();
    refresh();
}

// Expects the field name in upper case. Drug and batch go through the same branches as their hot
// keys, so a button and its key follow one set of checks.
void TFormXS_XSD_POS::GridEditButtonClicked(const QString &field)
{
    if (!m_slip->isOpen() || m_slip->posted())
        return;
    if (field == QLatin1String("YPBM"))
        RunHotKey(HotKey::PickDrug);
    else if (field == QLatin1String("SCPH"))
        RunHotKey(HotKey::PickBatch);
    else if (field == QLatin1String("XS"))
        EditLineCodes();
    else if (field == QLatin1String("CKBM"))
        m_slip->pickWarehouse();
    refresh();
}

// ---- keys and closing ---------------------------------------------------------------------------

bool TFormXS_XSD_POS::RunHotKey(int command)
{
    // A known command gives true even when the slip cannot be edited and nothing happened; only an
    // unknown one gives false. Commands that change the slip test `editable` first, while the
    // others, such as the drawer or the screen lock, work without a slip.
    const bool editable = m_slip->isOpen() && !m_slip->posted();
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
            // Falls back to the first column when the grid has no drug column.
            const ui::DataGridColumn *drug = DBGridEh1->columnByField(QStringLiteral("YPBM"));
            DBGridEh1->setCurrentIndex(
                DBGridEh1->model()->index(std::max(0, m_slip->lines().RecNo() - 1), drug ? drug->index() : 0));
        }
        return true;
    case HotKey::PickDrug:
        // The department decides whose stock is offered, so it must be filled in before the picker
        // opens.
        if (editable && !CheckFilled(this, m_slip->department(), QStringLiteral("部门"))) {
            QStringList codes;
            if (ChooseStockDrugs({m_slip->owningDepartment(), {}, m_slip->priceColumn(), QStringLiteral("XSD"), {}}, codes))
                m_slip->enterChosenDrugs(codes);
            refresh();
        }
        return true;
    case HotKey::PickBatch:
        // Batches are offered only for a line whose CB is "A" and which already has a drug, since
        // the picker searches by drug.
        if (editable && m_slip->lines().FieldByName(QStringLiteral("CB")).AsString() == QLatin1String("A")
            && !m_slip->lines().FieldByName(QStringLiteral("YPBM")).AsString().isEmpty()) {
            TChoiceSCPH choice;
            if (ChooseBatch(choice, m_slip->owningDepartment(), m_slip->lines().FieldByName(QStringLiteral("YPBM")).AsString(),
                            kKind, Session().CurrentRQ, m_canSeeStock))
                m_slip->setBatch(choice.SCPH);
            refresh();
        }
        return true;
    case HotKey::SupervisionCode:
        EditLineCodes();
        return true;
    case HotKey::PrintFormatSetup:
        OpenPrintFormatSetup(QStringLiteral("DJ"), kKind, this);
        // The format may have been changed in the setup, so the receipt reads it again at once.
        m_receipt->load();
        return true;
    case HotKey::ManagerDiscount:
        if (editable) {
            // The sign-off window gets only the slip's number, so the slip has to be stored before
            // it opens.
            const documents::Outcome saved = SaveCounterSlip(m_slip->engine(), true);
            if (!saved.done()) {
                if (!saved.text.isEmpty())
                    ShowMsgBox(this, saved.text, kHint, MB_OK | MB_ICONWARNING);
                return true;
            }
            sales::TFormXS_QDYH signOff(this, m_slip->engine().number(), m_slip->owningDepartment());
            ui::runModal(signOff);
            // Reads the slip again to show what the sign-off stored. Edit_IDExit() would not do
            // here: the number is the same and it would skip the load.
            loadNumber(m_slip->engine().number());
        }
        return true;
    case HotKey::PriceAnalysis:
        if (editable) {
            sales::TFormXS113 history(this, m_slip->header().FieldByName(QStringLiteral("DWBM")).AsString(),
                                      m_slip->lines().FieldByName(QStringLiteral("YPBM")).AsString());
            ui::runModal(history);
        }
        return true;
    case HotKey::PriorDocument:
    case HotKey::NextDocument: {
        const QString number =
            AdjacentDocumentId(QStringLiteral("XSD"), Edit_ID->text().trimmed(),
                               command == HotKey::PriorDocument ? QStringLiteral("prior") : QStringLiteral("next"));
        // An empty number means there is no neighbour in that direction, and the present slip
        // stays.
        if (!number.isEmpty()) {
            Edit_ID->setText(number);
            loadNumber(number);
        }
        return true;
    }
    case HotKey::PickPartner:
        if (editable) {
            // A read-only customer box is passed over, but the picker still opens.
            if (!DBEdit_DW->isReadOnly())
                DBEdit_DW->setFocus();
            btTSClick();
        }
        return true;
    case HotKey::WholeDiscount:
        if (editable && m_canChangePrice) {
            // The present discount is offered as the starting text. The reply goes to the slip as
            // typed, so checking it is left to typeWholeDiscount().
            QString value = QString::number(m_slip->header().FieldByName(QStringLiteral("ZDZK")).AsFloat());
            if (InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
                m_slip->typeWholeDiscount(value);
            refresh();
        }
        return true;
    case HotKey::Doses:
        if (editable) {
            QString value = QString::number(m_slip->doses());
            if (InputText(QStringLiteral("付(副)数"), QStringLiteral("请输入付(副)数："), 0, value))
                m_slip->typeDoses(value);
            refresh();
        }
        return true;
    case HotKey::MemberCard:
        if (editable) {
            QString member, card;
            // The card is set after the customer it belongs to, in the same order as for an
            // insurance card. Cancelling leaves both as they were.
            if (InputMemberCard(member, card, this)) {
                m_slip->enterCustomer(member, false);
                m_slip->setMemberCard(card);
            }
            refresh();
        }
        return true;
    case HotKey::LockScreen:
        // False means the lock could not be run, and the cashier is told so.
        if (!RunScreenLock(this))
            ShowMsgBox(this, UnavailableFeatureText(QStringLiteral("屏幕锁定")), kHint, MB_OK | MB_ICONINFORMATION);
        return true;
    case HotKey::OpenDrawer:
        OpenCashDrawer(this);
        return true;
    case HotKey::DrugPicture:
        if (m_slip->isOpen() && !m_slip->lines().IsEmpty())
            ShowDrugPicture(m_slip->lines().FieldByName(QStringLiteral("YPBM")).AsString(), m_slip->owningDepartment());
        return true;
    case HotKey::FindDrug:
        if (m_slip->isOpen())
            ShowDrugSearch(m_slip->lines(), 0);
        return true;
    case HotKey::StockDistribution:
        // Shows stock figures, so it obeys the same right as the stock column.
        if (editable && m_canSeeStock) {
            const QString drug = m_slip->lines().Active() && !m_slip->lines().IsEmpty()
                                     ? m_slip->lines().FieldByName(QStringLiteral("YPBM")).AsString()
                                     : QString();
            if (!drug.isEmpty()) {
                forms::TFormKc006 stock(this, QStringLiteral("%"), drug);
                ui::runModal(stock);
            }
        }
        return true;
    case HotKey::InsuranceCard:
        if (editable && CheckInsuranceReady()) {
            QString customer, card;
            if (ReadInsuranceCard(this, customer, card, 1)) {
                m_slip->enterCustomer(customer, false);
                m_slip->setMemberCard(card);
                refresh();
                // showBalances() leaves this label alone, so the balance stays visible through
                // later refreshes until loadNumber() clears it.
                ShowPartnerFigure(stGRZHYE, QStringLiteral("个人账户余额"), InsuredPerson().YbBalance);
            }
        }
        return true;
    case HotKey::FullCashPayment:
        if (editable) {
            // The whole amount due in cash: the settlement opens with it received.
            m_presetCash = m_slip->header().FieldByName(QStringLiteral("YJS")).AsFloat();
            btLDClick();
            // Cleared whatever btLDClick() did, so the next ordinary settlement does not open with
            // this amount. A slip of 58.30 is preset with 58.30 only for the one call.
            m_presetCash = 0;
        }
        return true;
    case HotKey::PostSlip:
        if (editable)
            btLDClick();
        return true;
    case HotKey::HoldSlip:
        if (editable)
            btGDClick();
        return true;
    case HotKey::RetrieveSlip:
        if (editable)
            btTDClick();
        return true;
    case HotKey::PrintReceipt:
        if (editable)
            btDYClick();
        return true;
    case HotKey::DeleteLine:
        if (editable) {
            // The right is handed over and not tested here, so the slip decides what happens to a
            // line without it.
            m_slip->deleteLine(m_canDeleteLine);
            refresh();
        }
        return true;
    default:
        return false;
    }
}

// Without a slip, or with a posted one, there is nothing to lose and the window may close.
// Otherwise LeaveUnsaved() decides from the header and lines.
bool TFormXS_XSD_POS::closeAllowed()
{
    if (!m_slip->isOpen() || m_slip->posted())
        return true;
    return LeaveUnsaved(m_slip->header(), m_slip->lines());
}

// The one way out, for the exit button, the Escape key and, through closeEvent(), the title bar.
// The settings are written and pending changes dropped before the slip is unloaded. The flag keeps
// a second call from repeating this.
void TFormXS_XSD_POS::reject()
{
    if (m_closing || !closeAllowed())
        return;
    m_closing = true;
    writeSettings();
    WriteSystemLog(QStringLiteral("退出[前台销售]"));
    m_slip->engine().cancelChanges();
    m_slip->load(QString(), false, false);
    QDialog::reject();
}

// A close from outside is first ignored and sent through reject(), so that a refusal there keeps
// the window open. With m_closing set the event passes.
void TFormXS_XSD_POS::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- the slip's windows -------------------------------------------------------------------------

void TFormXS_XSD_POS::warn(const QString &text)
{
    ShowMsgBox(this, text, kHint, MB_OK | MB_ICONWARNING);
}

void TFormXS_XSD_POS::inform(const QString &text)
{
    ShowMsgBox(this, text, kHint, MB_OK | MB_ICONINFORMATION);
}

bool TFormXS_XSD_POS::pickDrug(db::Dataset &drugs, const QString &priceColumn)
{
    return PickDrugRow(drugs, priceColumn);
}

bool TFormXS_XSD_POS::pickCustomer(db::Dataset &customers)
{
    // PickPartnerRow is true when the list was cancelled; the row it stood on is still taken.
    PickPartnerRow(customers);
    // So false means only that the list had no rows, and cancelling it does not stop the slip from
    // taking a customer.
    return !customers.IsEmpty();
}

// Two hurdles before a customer is accepted. CheckCustomerApproval() is true for a refusal, which
// ends the matter. After that, overdue items are shown if there are any, and the cashier must
// accept that window to go on; without items it is not opened.
bool TFormXS_XSD_POS::customerAccepted(const QString &code, const QString &name, int type, const QDate &date)
{
    if (CheckCustomerApproval(code, type, date))
        return false;
    sales::TFormCX_CQWFKJL overdue(this, code, name);
    return !overdue.HasOverdueItems() || ui::runModal(overdue) == QDialog::Accepted;
}

// On a posted slip the button only shows the prescription already linked, if there is one. On any
// other slip it lets the cashier choose one and link it.
void TFormXS_XSD_POS::tbCFClick()
{
    const sales::PrescriptionWindows &windows = sales::RegisteredPrescriptionWindows();
    // Both windows are registered from outside this form, so either may be missing; the button
    // then only reports that the feature is unavailable.
    if (!windows.choose || !windows.show) {
        ShowMsgBox(this, UnavailableFeatureText(tbCF->text()), kHint, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (m_slip->posted()) {
        const QString number = m_slip->header().FieldByName(QStringLiteral("ID_CFD")).AsString().trimmed();
        if (!number.isEmpty())
            windows.show(this, number);
        return;
    }
    // The slip calls this back with its customer when it wants a choice, which keeps the windows
    // out of the slip itself.
    m_slip->linkPrescription([this, &windows](const QString &customer) { return windows.choose(this, customer); });
    refresh();
}

// Asks for the buyer's particulars. A cancelled dialog returns the record untouched, without
// `accepted` being set, so callers must test that before using the other fields.
sales::BuyerIdentity TFormXS_XSD_POS::buyerIdentity(const QString &customer, const QString &drugName,
                                                    const QString &limitText)
{
    sales::TFormXS_InputSFZH dialog(this, customer, drugName, limitText);
    sales::BuyerIdentity buyer;
    if (ui::runModal(dialog) != QDialog::Accepted)
        return buyer;
    buyer.accepted = true;
    buyer.name = dialog.BuyerName;
    buyer.idNumber = dialog.BuyerIdNumber;
    buyer.phone = dialog.BuyerPhone;
    buyer.address = dialog.BuyerAddress;
    return buyer;
}

// Shows the drug's stock in the slip's department and returns the entry of `rows` that matches the
// row chosen. No value comes back when none matches.
std::optional<documents::BatchRow> TFormXS_XSD_POS::chooseBatch(const QList<documents::BatchRow> &rows)
{
    db::Dataset list(FormDM->MainConnection.get());
    // Lists stock with a quantity available and nothing in YDSL, the earliest expiry first.
    // Databases differ on where nulls sort, so the case expression puts batches without a date
    // last on each of them.
    list.SetSQL(QStringLiteral("select * from KC_KCDTB where BMBM=? and YPBM=? and KYSL>0 and (YDSL=0 or YDSL is null)"
                               " order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH,KCSL desc,CKBM"));
    list.SetParams({m_slip->owningDepartment(), m_slip->lines().FieldByName(QStringLiteral("YPBM")).AsString()});
    list.Open();
    ShowBatches(list, kKind, m_canSeeStock, Session().CurrentRQ);
    // ShowBatches() leaves the list on the row to take. Batch and warehouse are compared together,
    // as one batch may lie in two warehouses.
    for (const documents::BatchRow &r : rows)
        if (r.batch == list.FieldByName(QStringLiteral("SCPH")).AsString()
            && r.warehouse == list.FieldByName(QStringLiteral("CKBM")).AsString())
            return r;
    return std::nullopt;
}

} // namespace lumora::retail
