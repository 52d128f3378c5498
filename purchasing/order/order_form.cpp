/*
 * Runs the purchase order window on top of TDocumentForm, adding its own header and footer
 * controls, a side panel about the current drug, and buttons that talk to a distributor service.
 * Lines come from the drug look-up, from copied slips or from the order generators, and end as
 * rows of SQL_MX. That dataset's signals drive the side panel through DBEdit_YPBMChange, which
 * uses m_panelDrug to skip repeated queries and m_linesFrozen to stay still during bulk changes.
 * Bulk work also pauses the engine's line events, so a generator's totals are computed once, after
 * its rows are in.
 */
#include "purchasing/order/order_form.h"

#include "forms/documents/settlement_amounts.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "core/session/date_format.h"
#include "forms/documents/fields.h"
#include "forms/lists/settlement_history.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/distributor/distributor_service.h"
#include "purchasing/kinds.h"
#include "purchasing/order/order_generator_dialogs.h"
#include "purchasing/order/order_hooks.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kSection = QStringLiteral("DHD");

// Going through PurchasingKind makes sure the kind is registered before the base constructor
// receives it, even if this form is the first purchasing code to run.
const DocumentKind &orderKind()
{
    return PurchasingKind(kOrderKind);
}

// A length of 0 leaves QLineEdit's own limit in place, as for the prepayment box and the two
// read-only figures of the side panel.
QLineEdit *edit(QWidget *parent, const char *name, int length)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (length > 0)
        e->setMaxLength(length);
    return e;
}

} // namespace

TFormCG_DHD::TFormCG_DHD(QWidget *parent) : TFormCG_DHD(parent, QString()) {}

// An empty reviewNumber means ordinary entry; otherwise BeginReview has to run before FormCreate
// and PrepareReview after it. Controls and columns are made first because this class's own steps,
// such as ReadSettings, write to them without testing for null.
TFormCG_DHD::TFormCG_DHD(QWidget *parent, const QString &reviewNumber)
    : TDocumentForm(orderKind(), parent), SQL_CGJL(FormDM->MainConnection.get())
{
    setWindowTitle(Kind().caption);
    buildControls();
    addLineColumns();
    if (!reviewNumber.isEmpty())
        BeginReview();
    FormCreate();
    if (!reviewNumber.isEmpty())
        PrepareReview(reviewNumber);
}

TFormCG_DHD::~TFormCG_DHD() = default;

// The caller owns the returned form. The number must not be empty, since the constructor would
// then build an ordinary entry form.
std::unique_ptr<TFormCG_DHD> TFormCG_DHD::CreateForReview(QWidget *owner, const QString &number)
{
    return std::unique_ptr<TFormCG_DHD>(new TFormCG_DHD(owner, number));
}

// Lays out the controls, then tags, binds and connects them. The connections come last because
// their handlers read widgets from the header, the side panel and the line grid alike.
void TFormCG_DHD::buildControls()
{
    QGridLayout *header = HeaderLayout();
    DBEdit_DHDD = edit(Panel_Header, "DBEdit_DHDD", 50);
    DateTimePicker_JHRQ = new QDateEdit(Panel_Header);
    DateTimePicker_JHRQ->setObjectName(QStringLiteral("DateTimePicker_JHRQ"));
    DateTimePicker_JHRQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker_JHRQ->setCalendarPopup(true);
    DBEdit_LXR = edit(Panel_Header, "DBEdit_LXR", 10);
    DBEdit_LXDH = edit(Panel_Header, "DBEdit_LXDH", 20);
    DBEdit_HTH = edit(Panel_Header, "DBEdit_HTH", 20);
    CheckBox_ZZ = new QCheckBox(QStringLiteral("整单终止"), Panel_Header);
    CheckBox_ZZ->setObjectName(QStringLiteral("CheckBox_ZZ"));
    CheckBox_Price = new QCheckBox(QStringLiteral("使用当前供货商最近一次供货价格"), Panel_Header);
    CheckBox_Price->setObjectName(QStringLiteral("CheckBox_Price"));
    Label_YUFYE = new QLabel(Panel_Header);
    Label_YINSYE = new QLabel(Panel_Header);
    Label_YINFYE = new QLabel(Panel_Header);
    header->addWidget(new QLabel(QStringLiteral("到货地点："), Panel_Header), 1, 0);
    header->addWidget(DBEdit_DHDD, 1, 1);
    header->addWidget(new QLabel(QStringLiteral("交货日期："), Panel_Header), 1, 2);
    header->addWidget(DateTimePicker_JHRQ, 1, 3);
    header->addWidget(new QLabel(QStringLiteral("合同编号："), Panel_Header), 1, 4);
    header->addWidget(DBEdit_HTH, 1, 5);
    header->addWidget(CheckBox_ZZ, 1, 6);
    header->addWidget(new QLabel(QStringLiteral("联系人："), Panel_Header), 2, 0);
    header->addWidget(DBEdit_LXR, 2, 1);
    header->addWidget(new QLabel(QStringLiteral("联系电话："), Panel_Header), 2, 2);
    header->addWidget(DBEdit_LXDH, 2, 3);
    header->addWidget(CheckBox_Price, 2, 4, 1, 3);
    header->addWidget(Label_YUFYE, 3, 1);
    header->addWidget(Label_YINSYE, 3, 3);
    header->addWidget(Label_YINFYE, 3, 5);

    QGridLayout *footer = FooterLayout();
    DBEdit_YJS = edit(Panel_Footer, "DBEdit_YJS", 0);
    DBEdit_YJS->setMaximumWidth(120);
    footer->addWidget(new QLabel(QStringLiteral("预付："), Panel_Footer), 1, 2);
    footer->addWidget(DBEdit_YJS, 1, 3);
    btRemark = new QPushButton(QStringLiteral("标注上游企业库存信息"), Panel_Footer);
    btRemark->setObjectName(QStringLiteral("btRemark"));
    btCommit = new QPushButton(QStringLiteral("向上游企业提交订货信息"), Panel_Footer);
    btCommit->setObjectName(QStringLiteral("btCommit"));
    footer->addWidget(btRemark, 1, 4);
    footer->addWidget(btCommit, 1, 5);

    // The side panel of the current drug.
    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("Panel_Side"));
    auto *sideLayout = new QGridLayout(side);
    Edit_KCSL = edit(side, "Edit_KCSL", 0);
    Edit_XSSL = edit(side, "Edit_XSSL", 0);
    // At most four characters, but not limited to digits, so DBEdit_YPBMChange tests the text
    // before using it.
    Edit_Days = edit(side, "Edit_Days", 4);
    for (QLineEdit *e : {Edit_KCSL, Edit_XSSL}) {
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
    }
    CheckBox_BM = new QCheckBox(QStringLiteral("分部门显示库存数量与销售数量"), side);
    CheckBox_BM->setObjectName(QStringLiteral("CheckBox_BM"));
    CheckBox_CGJL = new QCheckBox(QStringLiteral("显示历史采购记录"), side);
    CheckBox_CGJL->setObjectName(QStringLiteral("CheckBox_CGJL"));
    sideLayout->setContentsMargins(4, 0, 0, 0);
    sideLayout->addWidget(new QLabel(QStringLiteral("当前库存数量："), side), 0, 0, 1, 2);
    sideLayout->addWidget(Edit_KCSL, 0, 2, 1, 2);
    sideLayout->addWidget(new QLabel(QStringLiteral("近"), side), 1, 0);
    sideLayout->addWidget(Edit_Days, 1, 1);
    sideLayout->addWidget(new QLabel(QStringLiteral("天销售数量："), side), 1, 2);
    sideLayout->addWidget(Edit_XSSL, 1, 3);
    Edit_Days->setMaximumWidth(48);
    sideLayout->addWidget(CheckBox_BM, 2, 0, 1, 4);
    sideLayout->addWidget(CheckBox_CGJL, 3, 0, 1, 4);
    DBGridEh2 = new ui::DataGrid(side);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setReadOnly(true);
    // The grid stays attached to this one dataset; DBEdit_YPBMChange closes and reopens it for
    // each drug.
    DBGridEh2->setDataset(&SQL_CGJL);
    const struct
    {
        const char *field, *title;
    } history[] = {{"RQ", "日期"}, {"SL", "数量"}, {"DJ", "单价"}, {"JE", "金额"},
                   {"DWMC", "供货商"}, {"JBRMC", "经办人"}, {"ID", "单号"}, {"BZ", "备注"}};
    for (const auto &h : history)
        DBGridEh2->addColumn(QLatin1String(h.field), QString::fromUtf8(h.title));
    DBGridEh2->columnByField(QStringLiteral("RQ"))->setDisplayFormat(core::DateFormat());
    sideLayout->addWidget(DBGridEh2, 4, 0, 1, 4);
    sideLayout->setRowStretch(4, 1);
    // Beside the line grid, which keeps the height.
    side->setFixedWidth(380);
    auto *form = qobject_cast<QBoxLayout *>(layout());
    // Puts a horizontal box in the place of the line grid. The index has to be read before
    // removeWidget, after which the grid can no longer be found; a grid at index 3 is replaced by
    // a box at index 3, and the items behind it keep their order. The form's layout must be a box
    // layout for the cast above to succeed.
    const int at = form->indexOf(DBGridEh1);
    auto *beside = new QHBoxLayout;
    beside->setContentsMargins(0, 0, 0, 0);
    form->removeWidget(DBGridEh1);
    // The stretch of 1 gives the grid whatever width the fixed side panel leaves.
    beside->addWidget(DBGridEh1, 1);
    beside->addWidget(side);
    form->insertLayout(at, beside, 1);

    tbZNDH = new QToolButton(ToolBar2);
    tbZNDH->setObjectName(QStringLiteral("tbZNDH"));
    tbZNDH->setText(QStringLiteral("智能订货"));
    tbZNDH->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(tbZNDH);
    const struct
    {
        const char *name, *caption;
        void (TFormCG_DHD::*handler)();
    } generators[] = {
        {"MenuItem_BHSL", "根据补货数量生成订单(&C)", &TFormCG_DHD::MenuItem_BHSLClick},
        {"MenuItem_Model", "根据数学模型生成订单(&A)", &TFormCG_DHD::MenuItem_ModelClick},
        {"MenuItem_Sales", "根据期间销售数量生成订单(&B)", &TFormCG_DHD::MenuItem_SalesClick},
        {"MenuItem_Stocks", "根据最高与最低库存设置生成订单(&C)", &TFormCG_DHD::MenuItem_StocksClick},
    };
    for (const auto &g : generators) {
        QAction *a = menu->addAction(QString::fromUtf8(g.caption));
        a->setObjectName(QLatin1String(g.name));
        // The handler is copied into the lambda because g refers to a local table that is gone
        // once this function returns.
        connect(a, &QAction::triggered, this, [this, h = g.handler] { RunGuarded(this, [&] { (this->*h)(); }); });
    }
    tbZNDH->setMenu(menu);
    // Inserts the button before the fifth action. With fewer actions value(4) gives null, and the
    // toolbar then appends the button at its end.
    ToolBar2->insertWidget(ToolBar2->actions().value(4), tbZNDH);

    // Header controls follow the audit lock (tag 9); 整单终止 stays usable on an audited order.
    for (QWidget *w : {static_cast<QWidget *>(DBEdit_DHDD), static_cast<QWidget *>(DateTimePicker_JHRQ),
                       static_cast<QWidget *>(DBEdit_LXR), static_cast<QWidget *>(DBEdit_LXDH),
                       static_cast<QWidget *>(DBEdit_HTH), static_cast<QWidget *>(DBEdit_YJS)})
        SetControlTag(w, 9);
    // The delivery date has no such binding: DocumentLoaded fills the picker and PrepareHeader
    // writes it back to JHRQ on saving. CheckBox_ZZ writes its field from its own click handler.
    BindHeaderEdit(DBEdit_DHDD, QStringLiteral("DHDD"));
    BindHeaderEdit(DBEdit_LXR, QStringLiteral("LXR"));
    BindHeaderEdit(DBEdit_LXDH, QStringLiteral("LXDH"));
    BindHeaderEdit(DBEdit_HTH, QStringLiteral("HTH"));
    BindHeaderEdit(DBEdit_YJS, QStringLiteral("YJS"));
    if (Settings().CostHidden)
        Label_ZHJ->setVisible(false);

    // These use clicked, which Qt emits for the user's action but not for setChecked, so
    // ReadSettings can set the boxes without starting the handlers.
    connect(CheckBox_ZZ, &QCheckBox::clicked, this, &TFormCG_DHD::CheckBox_ZZClick);
    connect(CheckBox_Price, &QCheckBox::clicked, this, &TFormCG_DHD::CheckBox_PriceClick);
    // Clearing m_panelDrug forces a reload; the drug has not changed, and DBEdit_YPBMChange would
    // otherwise return early. The next two connections do the same.
    connect(CheckBox_BM, &QCheckBox::clicked, this, [this] { m_panelDrug.clear(), DBEdit_YPBMChange(); });
    connect(CheckBox_CGJL, &QCheckBox::clicked, this, [this] { m_panelDrug.clear(), DBEdit_YPBMChange(); });
    connect(Edit_Days, &QLineEdit::editingFinished, this, [this] { m_panelDrug.clear(), DBEdit_YPBMChange(); });
    // The panel follows a move of the cursor, an edit of the row and a reset of the rows. One user
    // action may raise several of these signals, and the m_panelDrug test drops the repeats.
    connect(&SQL_MX, &db::Dataset::currentRowChanged, this, [this](int) { DBEdit_YPBMChange(); });
    connect(&SQL_MX, &db::Dataset::rowChanged, this, [this](int) { DBEdit_YPBMChange(); });
    connect(&SQL_MX, &db::Dataset::rowsReset, this, [this] { DBEdit_YPBMChange(); });
    connect(btRemark, &QPushButton::clicked, this, &TFormCG_DHD::btRemarkClick);
    connect(btCommit, &QPushButton::clicked, this, &TFormCG_DHD::btCommitClick);
    DBGridEh1->setRowTextColor([this](int row) { return LineColor(row); });

    // Gives the FocusPrepayment command, which the order's hot key list adds in kinds.cpp, its
    // target.
    RegisterHotKeyControl(HotKey::FocusPrepayment, DBEdit_YJS);
}

void TFormCG_DHD::addLineColumns()
{
    // Describes the grid only: line fields such as DWBM, MJSL and CB are filled in SQL_MX without
    // having a column here.
    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},   {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},        {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},        {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false},  {"JLDW", "单位", 40, false, true},
        {"SL", "数量", 70, true, true},           {"YJ", "原价", 70, true, false},
        {"YJ_HS", "含税原价", 70, true, false},   {"ZK", "折扣(%)", 60, true, false},
        {"DJ", "单价", 70, true, true},           {"DJ_HS", "含税单价", 70, true, false},
        {"JE", "金额", 80, true, true},           {"RT", "税率(%)", 60, true, false},
        {"SE", "税额", 70, true, false},          {"HJ", "价税合计", 80, true, false},
        {"JS", "整件数", 60, true, true},         {"SS", "散装数", 60, true, true},
        {"PFJ", "批发价", 70, false, true},       {"LSJ", "零售价", 70, false, true},
        {"HYJ", "会员价", 70, false, true},       {"YDSL", "已到货数量", 70, false, false},
        {"WDSL", "未到货数量", 70, false, false}, {"KCSL", "上游企业库存数量", 80, false, false},
        {"DWMC", "进价最低供货商", 120, false, false}, {"BZ", "备注", 120, true, true},
    });
}

// ---- settings -------------------------------------------------------------------------------

void TFormCG_DHD::ReadSettings()
{
    // Key names must match those in WriteSettings. A missing key gives 30 days, last purchase
    // price off, and history and department split on.
    const ini::IniFile &ini = *FormDM->DefaultIni;
    m_deliveryPlace = ini.ReadString(kSection, QStringLiteral("DHDD"), QString());
    Edit_Days->setText(ini.ReadString(kSection, QStringLiteral("Days1"), QStringLiteral("30")));
    CheckBox_Price->setChecked(ini.ReadBool(kSection, QStringLiteral("DJ"), false));
    CheckBox_CGJL->setChecked(ini.ReadBool(kSection, QStringLiteral("CGJL"), true));
    // Its own key: KCSL is the sales generator's stock ceiling.
    CheckBox_BM->setChecked(ini.ReadBool(kSection, QStringLiteral("KCSL_BM"), true));
    // The same default that DocumentLoaded gives a new order: the session's date plus 30 days.
    DateTimePicker_JHRQ->setDate(Session().CurrentRQ.addDays(30));
    // Besides the two buttons, m_linkOn decides whether the drug look-up shows the SKBM column.
    m_linkOn = LoadSKServerURL();
    btRemark->setEnabled(m_linkOn);
    btCommit->setEnabled(m_linkOn);
}

void TFormCG_DHD::WriteSettings()
{
    // Without a data module or settings file there is nothing to write to, and the choices are
    // dropped quietly.
    if (!FormDM || !FormDM->DefaultIni)
        return;
    ini::IniFile &ini = *FormDM->DefaultIni;
    try {
        // This is the place from the last saved order, kept by AfterSave, and not whatever the box
        // holds now.
        ini.WriteString(kSection, QStringLiteral("DHDD"), m_deliveryPlace);
        ini.WriteString(kSection, QStringLiteral("Days1"), Edit_Days->text().trimmed());
        ini.WriteBool(kSection, QStringLiteral("DJ"), CheckBox_Price->isChecked());
        ini.WriteBool(kSection, QStringLiteral("CGJL"), CheckBox_CGJL->isChecked());
        ini.WriteBool(kSection, QStringLiteral("KCSL_BM"), CheckBox_BM->isChecked());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

QString TFormCG_DHD::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

// ---- header -----------------------------------------------------------------------------------

void TFormCG_DHD::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
}

void TFormCG_DHD::SQL_ZBDWBMSetText(const QString &typed)
{
    PartnerEntered(typed.trimmed(), true);
}

void TFormCG_DHD::PartnerApplied()
{
    // Reads the supplier's row from SQL_BM_WLDW, so that dataset must already stand on the chosen
    // supplier. Contact and phone on the order are overwritten; the phone text is DH and SJ joined
    // by a space.
    SetFieldText(SQL_ZB, "LXR", FieldText(SQL_BM_WLDW, "LXR"));
    SetFieldText(SQL_ZB, "LXDH", FieldText(SQL_BM_WLDW, "DH") + QLatin1Char(' ') + FieldText(SQL_BM_WLDW, "SJ"));
    // Existing lines are repriced only when the last-price box is ticked and there are lines to
    // reprice.
    if (CheckBox_Price->isChecked() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        RepriceByLastPurchase(100, true);
}

void TFormCG_DHD::ShowPartnerBalances()
{
    const struct
    {
        QLabel *label;
        const char *column;
        const char *caption;
    } balances[] = {{Label_YUFYE, "YUFYE", "预付余额："}, {Label_YINSYE, "YINSYE", "应收余额："},
                    {Label_YINFYE, "YINFYE", "应付余额："}};
    // A label is left blank when its balance is zero to two decimals, or when the operator may not
    // see costs.
    for (const auto &b : balances) {
        const double value = FieldNumber(SQL_BM_WLDW, b.column);
        b.label->setText(!Settings().CostHidden && !isZero(value, 2)
                             ? QString::fromUtf8(b.caption) + FormatNumber(12, 2, false, value)
                             : QString());
    }
}

void TFormCG_DHD::CheckBox_PriceClick()
{
    // Passes the supplier already in the header through PartnerEntered again instead of repricing
    // here. An audited order keeps its prices.
    if (HeaderOpen() && !Audited())
        PartnerEntered(FieldText(SQL_ZB, "DWBM"), false);
}

void TFormCG_DHD::CheckBox_ZZClick()
{
    // Also on an audited order: its save stores the termination.
    if (HeaderOpen())
        SetFieldText(SQL_ZB, "ZZ", CheckBox_ZZ->isChecked() ? QStringLiteral("T") : QStringLiteral("F"));
}

// ---- document state ---------------------------------------------------------------------------

void TFormCG_DHD::DocumentClosed()
{
    // The supplier's balances keep their text until another supplier comes.
    SQL_CGJL.Close();
    // Forgets the drug as well as the figures. Otherwise a next document starting with the same
    // drug would match m_panelDrug and leave the panel empty.
    m_panelDrug.clear();
    Edit_KCSL->clear();
    Edit_XSSL->clear();
}

void TFormCG_DHD::DocumentLoaded()
{
    if (!HeaderOpen())
        return;
    if (IsNewDocument()) {
        // The opening values are written with line events paused. The delivery place is carried
        // over from the last saved order, or from the settings file if none was saved yet in this
        // window.
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_ZB, "DHDD", m_deliveryPlace);
        SetFieldText(SQL_ZB, "ZZ", QStringLiteral("F"));
        SetFieldText(SQL_ZB, "ZY", QString());
        SetFieldText(SQL_ZB, "BZ", QString());
        DateTimePicker_JHRQ->setDate(Session().CurrentRQ.addDays(30));
        documents::ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS);
    } else {
        // A stored order without a valid delivery date shows the document date in the picker, and
        // PrepareHeader will store that date on the next save.
        const QDate delivery = SQL_ZB.FieldByName(QStringLiteral("JHRQ")).AsDateTime().date();
        DateTimePicker_JHRQ->setDate(delivery.isValid() ? delivery : DateTimePicker_RQ->date());
    }
    refreshOrderControls();
    // Clearing first makes the panel reload even if this document's current drug is the one shown
    // before.
    m_panelDrug.clear();
    DBEdit_YPBMChange();
}

void TFormCG_DHD::refreshOrderControls()
{
    // Signals stay blocked until the function ends, so showing the stored ZZ cannot be taken for a
    // change by the user. The box is enabled whenever a header is open, audited or not.
    const QSignalBlocker blocker(CheckBox_ZZ);
    CheckBox_ZZ->setChecked(HeaderOpen() && FieldText(SQL_ZB, "ZZ") == QLatin1String("T"));
    CheckBox_ZZ->setEnabled(HeaderOpen());
}

void TFormCG_DHD::PrepareHeader(SaveMode)
{
    // The picker's day is compared as midnight, and the field is written only when it is null or
    // different. An unchanged delivery date thus leaves the header untouched.
    const QDateTime delivery(DateTimePicker_JHRQ->date(), QTime(0, 0));
    db::Field &jhrq = SQL_ZB.FieldByName(QStringLiteral("JHRQ"));
    if (jhrq.IsNull() || jhrq.AsDateTime() != delivery)
        jhrq.SetAsDateTime(delivery);
}

void TFormCG_DHD::AfterSave(SaveMode)
{
    // DocumentLoaded offers this place on the next new order, and WriteSettings stores it for
    // later sessions.
    m_deliveryPlace = FieldText(SQL_ZB, "DHDD");
}

QString TFormCG_DHD::PrintTitle() const
{
    return Kind().caption;
}

double TFormCG_DHD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZHJ");
}

// ---- line entry -------------------------------------------------------------------------------

SqlCondition TFormCG_DHD::DrugLookupStatement(DrugLookup mode, const QString &typed) const
{
    // Supervision codes keep the base class's statement. The other modes use the order's own
    // query, where Chosen and AlternativeBarcode share one flag.
    if (mode == DrugLookup::SupervisionCode)
        return TDocumentForm::DrugLookupStatement(mode, typed);
    const bool chosen = mode == DrugLookup::Chosen || mode == DrugLookup::AlternativeBarcode;
    return OrderDrugLookup(Connection().dialect(), typed, chosen, OwningDepartment(), Settings().LimitDrugsBySupplier,
                           HeaderText(QStringLiteral("DWBM")));
}

void TFormCG_DHD::DrugLookupOpened(db::Dataset &drug)
{
    // Hides the whole result first, then shows the listed columns again, so a column added to the
    // query stays hidden until it is listed. FindField lets the list name a column that a
    // particular statement does not return.
    for (int i = 0; i < drug.FieldCount(); ++i)
        drug.Fields(i).SetVisible(false);
    const struct
    {
        const char *field, *label;
    } shown[] = {{"BM", "药品编码"}, {"MC", "药品名称"}, {"GG", "规格"}, {"JXMC", "剂型"}, {"CDMC", "产地"},
                 {"SCCJ", "生产厂家"}, {"JLDW", "单位"}, {"SL", "数量"}, {"JJ", "进价"}, {"SKBM", "时空编码"}};
    for (const auto &s : shown)
        if (db::Field *f = drug.FindField(QLatin1String(s.field))) {
            f->SetDisplayLabel(QString::fromUtf8(s.label));
            // The distributor's code only while the link is on.
            f->SetVisible(qstrcmp(s.field, "SKBM") != 0 || m_linkOn);
        }
}

void TFormCG_DHD::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    {
        // The pause ends with this block, so the field writes inside it start no recalculation,
        // while PriceNewLine below runs after the pause is over.
        LineEventsPaused quiet(Engine());
        // This is the supplier noted on the drug's own record, kept per line and separate from the
        // DWBM of the order's header.
        SQL_MX.FieldByName(QStringLiteral("DWBM")).SetValue(drug.FieldByName(QStringLiteral("GHSBM")).Value());
        SQL_MX.FieldByName(QStringLiteral("DWMC")).SetValue(drug.FieldByName(QStringLiteral("GHSMC")).Value());
        for (const char *price : {"PFJ", "LSJ", "HYJ"})
            SQL_MX.FieldByName(QLatin1String(price)).SetValue(drug.FieldByName(QLatin1String(price)).Value());
        // A new line starts with one loose unit, and that unit counts as not yet arrived; the
        // arrived quantity is left empty, not zero.
        SQL_MX.FieldByName(QStringLiteral("SS")).SetAsFloat(1);
        SQL_MX.FieldByName(QStringLiteral("WDSL")).SetAsFloat(1);
        for (const char *cleared : {"YDSL", "YJ", "YJ_HS"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
    }
    PriceNewLine(drug, CheckBox_Price->isChecked(), 100);
}

void TFormCG_DHD::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    // The open quantity follows the quantity.
    SQL_MX.FieldByName(QStringLiteral("SL")).OnChange = [this](db::Field &) { quantityChanged(); };
}

void TFormCG_DHD::quantityChanged()
{
    // Recalculates under the key SL_DH, not plain SL, and passes the engine's event flag along.
    // Pack counts are brought into line afterwards, from the new quantity.
    RecalcEditedLine(QStringLiteral("SL_DH"), SQL_MX, Engine().lineEventsFlag());
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    // While line events are paused the totals are skipped; runGenerator computes them itself once
    // its rows are in.
    if (LineEvents())
        RecalcTotals();
}

// ---- side panel -------------------------------------------------------------------------------

void TFormCG_DHD::DBEdit_YPBMChange()
{
    // During a bulk change the cursor passes over many rows, each of which would cost several
    // queries. withLinesFrozen calls this method again when the change is done.
    if (m_linesFrozen)
        return;
    const QString drug = SQL_MX.Active() && !SQL_MX.IsEmpty() ? FieldText(SQL_MX, "YPBM") : QString();
    // An empty code never counts as unchanged, so leaving the last line or standing on a blank one
    // always clears the panel.
    if (drug == m_panelDrug && !drug.isEmpty())
        return;
    m_panelDrug = drug;
    SQL_CGJL.Close();
    Edit_KCSL->clear();
    Edit_XSSL->clear();
    if (drug.isEmpty())
        return;
    const db::Dialect &d = Connection().dialect();
    if (CheckBox_CGJL->isChecked()) {
        // Takes the ten newest receiving lines of the drug from whichever supplier, with the note
        // number deciding between equal dates. A note that lists the drug twice uses two of the
        // ten. The dialect supplies the limit clause, which has to stay at the end of the
        // statement.
        SQL_CGJL.SetSQL(QStringLiteral("select Z.RQ,Z.ID,Z.DWMC,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ "
                                       "from RKD_ZB Z,RKD_MX M where Z.ID=M.ID and M.YPBM=? order by Z.RQ desc,Z.ID desc")
                        + d.limit(10));
        SQL_CGJL.SetParams({drug});
        SQL_CGJL.Open();
        // Decimals and the cost columns hidden from an operator without the cost right.
        ApplyGridLayout(*DBGridEh2, QString(), QStringLiteral("[DJ][JE]"));
    }
    const bool byDepartment = CheckBox_BM->isChecked();
    const int decimals = Settings().QtyDecimals;
    {
        QVariantList params;
        QString sql = QStringLiteral("select sum(KYSL) from KC_KCDTB where ");
        // Each condition is added together with its parameter, because the values are matched to
        // the question marks by position. The sales query below is built the same way.
        if (byDepartment) {
            sql += QStringLiteral("BMBM=? and ");
            params << OwningDepartment();
        }
        sql += QStringLiteral("YPBM=?");
        params << drug;
        Edit_KCSL->setText(FormatNumber(12, decimals, false, Connection().scalar(sql, params).toDouble()).trimmed());
    }
    const QString days = Edit_Days->text().trimmed();
    // Text that is not a number, or a plain 0, leaves the sales figure blank; the stock figure is
    // already filled by then.
    if (!IsNumber(days) || days == QLatin1String("0"))
        return;
    QVariantList params;
    QString sql = QStringLiteral("select sum(M.SL) from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and ");
    if (byDepartment) {
        sql += QStringLiteral("Z.BMBM=? and ");
        params << OwningDepartment();
    }
    sql += QStringLiteral("M.YPBM=? and ") + d.dayDiff(QStringLiteral("Z.RQ"), d.now()) + QStringLiteral(" between 0 and ?");
    // The cast cuts off a fraction. The range includes both ends, so 30 accepts day differences
    // from 0 to 30, which is 31 calendar days.
    params << drug << int(days.toDouble());
    Edit_XSSL->setText(FormatNumber(12, decimals, false, Connection().scalar(sql, params).toDouble()).trimmed());
}

// ---- generators -------------------------------------------------------------------------------

bool TFormCG_DHD::generatorRefused()
{
    // True means the generator must not start: there is no open order, it is audited, or its
    // department is missing.
    if (!HeaderOpen() || Audited())
        return true;
    // CheckFilled answers true when the value is missing, so this branch is the refusal. The focus
    // then goes to the department field.
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门"))) {
        FocusHeaderField(QStringLiteral("BMBM"));
        return true;
    }
    return false;
}

void TFormCG_DHD::MenuItem_StocksClick()
{
    if (generatorRefused())
        return;
    // The four generator handlers differ only in the dialog class. Each hands over the header's
    // supplier and the owning department and leaves the rest to runGenerator.
    TFormCG_DHD_ReferKC dialog(this, HeaderText(QStringLiteral("DWBM")), OwningDepartment());
    runGenerator(dialog);
}

void TFormCG_DHD::MenuItem_ModelClick()
{
    if (generatorRefused())
        return;
    TFormCG_DHD_ReferMX dialog(this, HeaderText(QStringLiteral("DWBM")), OwningDepartment());
    runGenerator(dialog);
}

void TFormCG_DHD::MenuItem_SalesClick()
{
    if (generatorRefused())
        return;
    TFormCG_DHD_ReferXS dialog(this, HeaderText(QStringLiteral("DWBM")), OwningDepartment());
    runGenerator(dialog);
}

void TFormCG_DHD::MenuItem_BHSLClick()
{
    if (generatorRefused())
        return;
    TFormCG_DHD_ReferBH dialog(this, HeaderText(QStringLiteral("DWBM")), OwningDepartment());
    runGenerator(dialog);
}

void TFormCG_DHD::withLinesFrozen(const std::function<void()> &change)
{
    {
        // Remembers whether painting was on and restores that state instead of switching it on, so
        // a call made while painting is already off leaves it off. The flag and the painting come
        // back through scope objects, also when the change throws.
        const bool painted = DBGridEh1->updatesEnabled();
        const QScopedValueRollback<bool> frozen(m_linesFrozen, true);
        DBGridEh1->setUpdatesEnabled(false);
        const auto release = qScopeGuard([&] { DBGridEh1->setUpdatesEnabled(painted); });
        change();
    }
    // Has to follow the block above: while m_linesFrozen is still set, DBEdit_YPBMChange would
    // return at once.
    m_panelDrug.clear();
    DBEdit_YPBMChange();
}

void TFormCG_DHD::runGenerator(OrderGeneratorDialog &dialog)
{
    withLinesFrozen([&] {
        // Line events stay paused while the dialog is open and while its rows are added; the pause
        // ends with the lambda, ahead of RecalcTotals.
        LineEventsPaused quiet(Engine());
        ui::runModal(dialog);
        // The result of the modal run is not looked at: chosenRows alone decides what is taken. An
        // empty list leaves the lines and the cursor alone.
        const QList<ProposedRow> rows = dialog.chosenRows();
        for (const ProposedRow &row : rows)
            takeProposedRow(row);
        if (!rows.isEmpty())
            SQL_MX.First();
    });
    RecalcTotals();
}

void TFormCG_DHD::takeProposedRow(const ProposedRow &row)
{
    // The first proposal fills the current line if that has no drug yet; otherwise, or with no
    // line at all, a row is appended. Once filled, the line has a drug code, so the next proposal
    // appends.
    if (!FieldText(SQL_MX, "YPBM").isEmpty() || SQL_MX.IsEmpty())
        SQL_MX.Append();
    // The proposed quantity goes into both SL and WDSL: for a DHSL of 20 the line orders 20 and
    // has 20 still to arrive. A ZK of 100 percent means no discount.
    const QList<QPair<const char *, QVariant>> values = {
        {"YPBM", row.YPBM}, {"YPTM", row.YPTM}, {"YPMC", row.YPMC}, {"YPGG", row.YPGG}, {"JXMC", row.JXMC},
        {"CDMC", row.CDMC}, {"SCCJ", row.SCCJ}, {"PZWH", row.PZWH}, {"DWBM", row.DWBM}, {"DWMC", row.DWMC},
        {"YXQX", row.YXQX}, {"JLDW", row.JLDW}, {"MJSL", row.MJSL}, {"CB", row.CB},     {"PFJ", row.PFJ},
        {"LSJ", row.LSJ},   {"HYJ", row.HYJ},   {"SL", row.DHSL},   {"WDSL", row.DHSL}, {"RT", row.RT},
        {"ZK", 100},
    };
    for (const auto &[field, value] : values)
        SQL_MX.FieldByName(QLatin1String(field)).SetValue(value);
    // The price goes into whichever column TrackedPriceColumn names, and RecalcLinePrices works
    // out the rest of the line from there. It runs last, when quantity, tax rate and discount are
    // already in place.
    SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(row.DHDJ);
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
}

// ---- distributor ------------------------------------------------------------------------------

void TFormCG_DHD::btRemarkClick()
{
    // From this click on LineColor paints the rows. The flag is set before the test for lines, so
    // it also holds for lines entered later.
    m_marking = true;
    if (!SQL_MX.Active() || SQL_MX.IsEmpty()) {
        DBGridEh1->viewport()->update();
        return;
    }
    // The loop moves the dataset's cursor through every row, so the user's position is kept and
    // restored at the end.
    const int current = SQL_MX.RecNo();
    withLinesFrozen([&] {
        LineEventsPaused quiet(Engine());
        bool unreachable = false;
        for (int row = SQL_MX.RecordCount(); row >= 1; --row) {
            SQL_MX.SetRecNo(row);
            // KCSL ends as a number that LineColor reads: below zero is painted blue, zero red,
            // and a positive stock stays plain. Once the service has failed, a drug without an
            // SKBM in BM_YP is still told apart by the local query and gets -1, while the others
            // keep 0.
            double stock = 0;
            // A service that did not answer is not asked again: the other lines get 0.
            if (!unreachable)
                stock = SKGetUpstreamStock(FieldText(SQL_MX, "YPBM"), &unreachable);
            else if (Connection()
                         .scalar(QStringLiteral("select SKBM from BM_YP where BM=?"), {FieldText(SQL_MX, "YPBM")})
                         .toString()
                         .trimmed()
                         .isEmpty())
                stock = -1;
            SQL_MX.FieldByName(QStringLiteral("KCSL")).SetAsFloat(stock);
            SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    });
    DBGridEh1->viewport()->update();
}

void TFormCG_DHD::PickDrugHotKey()
{
    DBGridEh1->setFocus();
    // The column has to be current before the picker opens, just as if its button had been clicked
    // in the grid.
    FocusLineColumn(QStringLiteral("YPMC"));
    DBGridEh1Columns1EditButtonClick();
}

QColor TFormCG_DHD::LineColor(int row) const
{
    // The row counts from 0 here, unlike RecNo, which counts from 1. An invalid colour means that
    // the grid keeps its normal text colour.
    if (!m_marking || !SQL_MX.Active() || row < 0 || row >= SQL_MX.RecordCount())
        return {};
    const db::Field *f = SQL_MX.FindField(QStringLiteral("KCSL"));
    if (!f)
        return {};
    // Reads the value by row without moving the cursor; moving it while painting would set off the
    // side panel's queries.
    const QVariant value = SQL_MX.ValueAt(row, *f);
    // Null means that the line was never marked, which must not be confused with a stock of 0.
    if (value.isNull())
        return {};
    const double stock = value.toDouble();
    // Zero is tested before the sign, so a value that vanishes at four decimals is red even if it
    // is slightly negative.
    if (isZero(stock, 4))
        return QColor(Qt::red);
    return stock < 0 ? QColor(Qt::blue) : QColor();
}

void TFormCG_DHD::btCommitClick()
{
    // Only an audited order is submitted; on any other the click does nothing and shows no
    // message.
    if (!HeaderOpen() || !Audited())
        return;
    SKSubmitOrder(SQL_ZB, SQL_MX);
}

} // namespace lumora::purchasing

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

// ---- references -------------------------------------------------------------------------------

QList<ReferenceSource> TFormCG_DHD::ReferenceSources()
{
    // Each entry's action captures this form, so the list must not be used after the form is gone.
    return {
        {QStringLiteral("采购订货单(&D)"), QStringLiteral("PopupMenu1_DHD"),
         [this] { PopupMenu1_DHDClick(CopySource::Order); }, {}},
        {QStringLiteral("销售补货单(&B)"), QStringLiteral("PopupMenu1_BHD"),
         [this] { PopupMenu1_DHDClick(CopySource::Replenishment); }, {}},
        {QStringLiteral("调拨单(&D)"), QStringLiteral("PopupMenu1_DBD"),
         [this] { PopupMenu1_DHDClick(CopySource::Transfer); }, {}},
    };
}

void TFormCG_DHD::PopupMenu1_DHDClick(CopySource source)
{
    if (ReferenceRefused())
        return;
    struct Table
    {
        const char *caption, *header, *lines;
    };
    static const Table tables[] = {
        {"采购订货单", "DHD_ZB", "DHD_MX"},
        {"销售补货单", "BHD_ZB", "BHD_MX"},
        {"调拨单", "DBD_ZB", "DBD_MX"},
    };
    // The enum value is the index into the table, so the rows must stay in the order Order,
    // Replenishment, Transfer. A new copy source needs a row at its matching place.
    const Table &t = tables[int(source)];
    // Only another order is limited to the header's supplier.
    const QString chosen = ChooseReferenceDocument(QLatin1String(t.header), QString::fromUtf8(t.caption), 0,
                                                   source != CopySource::Order);
    if (chosen.isEmpty())
        return;
    db::Dataset rows(&Connection());
    // A table name cannot be a bound parameter, so it is quoted and put into the text; it comes
    // from the fixed table above. The document number is bound.
    const QString lines = db::Dialect::quote(QLatin1String(t.lines));
    if (source == CopySource::Order) {
        // Sorting by NB makes the copied lines follow the source order's own sequence.
        rows.SetSQL(QStringLiteral("select * from %1 where ID=? order by NB").arg(lines));
        rows.SetParams({chosen});
        rows.Open();
        FillLinesFrom(rows, [this](const db::Dataset &row) { copyOrderLine(row); });
    } else {
        // One line per drug with the slip's quantities summed.
        rows.SetSQL(QStringLiteral("select Y.*,B.HZSL from BM_YP Y inner join "
                                   "(select YPBM,sum(SL) as HZSL from %1 where ID=? group by YPBM) B "
                                   "on Y.BM=B.YPBM order by Y.LB,Y.BM")
                        .arg(lines));
        rows.SetParams({chosen});
        rows.Open();
        FillLinesFrom(rows, [this](const db::Dataset &drug) { copySummedLine(drug); });
    }
}

void TFormCG_DHD::copyOrderLine(const db::Dataset &row)
{
    // Prices, tax and amounts are taken over as they stand in the source order and are not
    // recalculated, so the copy repeats the old terms even if the drug's prices have changed
    // since.
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "YXQX", "JLDW", "MJSL",
                               "SL", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "JE", "RT", "SE", "HJ", "CB"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    // Arrivals on the source order do not count for the copy. If 4 of 10 had arrived there, the
    // new line still has 10 open and an empty YDSL.
    SQL_MX.FieldByName(QStringLiteral("WDSL")).SetValue(row.FieldByName(QStringLiteral("SL")).Value());
    SQL_MX.FieldByName(QStringLiteral("YDSL")).Clear();
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    QSqlQuery drug = Connection().query(QStringLiteral("select PFJ,LSJ,HYJ,GHSBM,GHSMC from BM_YP where BM=?"),
                                        {FieldText(row, "YPBM")});
    // Selling prices and the line's supplier come from the drug's present record instead of the
    // source order. If the drug is no longer found, these fields are not written. The columns
    // below must keep the order of the select.
    if (drug.next()) {
        const char *columns[] = {"PFJ", "LSJ", "HYJ", "DWBM", "DWMC"};
        for (int i = 0; i < 5; ++i)
            SQL_MX.FieldByName(QLatin1String(columns[i])).SetValue(drug.value(i));
    }
}

void TFormCG_DHD::copySummedLine(const db::Dataset &drug)
{
    CopyDrugColumns(drug);
    SQL_MX.FieldByName(QStringLiteral("DWBM")).SetValue(drug.FieldByName(QStringLiteral("GHSBM")).Value());
    SQL_MX.FieldByName(QStringLiteral("DWMC")).SetValue(drug.FieldByName(QStringLiteral("GHSMC")).Value());
    for (const char *price : {"PFJ", "LSJ", "HYJ"})
        SQL_MX.FieldByName(QLatin1String(price)).SetValue(drug.FieldByName(QLatin1String(price)).Value());
    double rate = FieldNumber(drug, "RT");
    // A drug without a tax rate takes the configured default, provided that is above zero: a rate
    // of 0 with a default of 5 gives 5, and with a default of 0 it stays 0.
    if (isZero(rate, 4) && Settings().DefaultTaxRate > 0)
        rate = Settings().DefaultTaxRate;
    SQL_MX.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
    // HZSL is the slip's total for this drug: two lines of 3 and 5 arrive here as one row of 8,
    // and all 8 are still open.
    const double quantity = FieldNumber(drug, "HZSL");
    SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(quantity);
    SQL_MX.FieldByName(QStringLiteral("WDSL")).SetAsFloat(quantity);
    SQL_MX.FieldByName(QStringLiteral("YDSL")).Clear();
    double price = FieldNumber(drug, "GZJ");
    // GZJ is used when it is above zero, otherwise JJ: with GZJ 0 and JJ 12.5 the line gets 12.5.
    if (!(price > 0))
        price = FieldNumber(drug, "JJ");
    SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(100);
    // The same closing steps as for a generator's row: discount and price are set first, then pack
    // counts and the remaining prices follow from them.
    SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(price);
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
}

} // namespace lumora::purchasing
