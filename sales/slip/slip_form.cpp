/*
 * Runs the sales slip window on top of the shared sales document form: it adds controls, hooks
 * field handlers and hot keys, and passes the real pricing, promotion and settlement work to
 * outside routines. The header (SQL_ZB), lines (SQL_MX) and settlement rows (SQL_JS) are the
 * shared state that these routines read and write. Customer, sales kind and department changes
 * meet in customerTermsChanged, which sets the price column and discount that later line entry
 * uses. Bulk writes to lines run inside a LineEventsPaused block, and totals are worked out after
 * that block ends. Header change handlers then carry a new total on to the amount due, and a new
 * received amount on to the settlement rows.
 */
#include "sales/slip/slip_form.h"

#include "core/trade/member_notices.h"
#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/figures/balances.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/members/member_card.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "core/trade/incompatibility.h"
#include "core/trade/supervision.h"
#include "forms/documents/allocation.h"
#include "forms/documents/fields.h"
#include "forms/documents/settlement_amounts.h"
#include "forms/documents/split_slip.h"
#include "forms/lists/drug_history.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "sales/kinds.h"
#include "sales/lines/line_entry.h"
#include "sales/slip/payment.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/prescriptions.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/side_dialogs.h"
#include "sales/slip/slip_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>

namespace lumora::sales {

using namespace lumora::core;
using namespace lumora::documents;

namespace {


// Only a T counts as set, in either case and with spaces around it allowed. Empty text, "1" or "Y"
// all read as false.
bool isFlag(const QString &value)
{
    return value.trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

} // namespace

TFormXS_XSD::TFormXS_XSD(QWidget *parent) : TFormXS_XSD(parent, QString()) {}

// An empty reviewNumber opens the ordinary window, which is how the one-argument constructor gets
// here. The controls must exist before applyRights runs, because that step unlocks DBEdit_YJS for
// operators who may adjust the amount due.
TFormXS_XSD::TFormXS_XSD(QWidget *parent, const QString &reviewNumber)
    : SalesDocumentForm(SalesKind(kSalesSlipKind), parent),
      SQL_YB_JSXX(&RegisterDocumentDataset(QStringLiteral("YB_JSXX"), QStringLiteral("DJID"), QStringLiteral("DJLX")))
{
    buildControls();
    buildActionControls();
    addLineColumns();
    applyRights();
    OpenIncompatibilityList(SQL_PWJJ);
    // A review is announced before FormCreate, but its number is handed over only after FormCreate
    // has finished. Keep the two halves on their own sides of that call.
    if (!reviewNumber.isEmpty())
        BeginReview();
    FormCreate();
    if (!reviewNumber.isEmpty())
        PrepareReview(reviewNumber);
}

TFormXS_XSD::~TFormXS_XSD() = default;

// The caller owns the window through the returned pointer. The owner widget is also passed on as
// parent, so let the pointer go before the owner is destroyed.
std::unique_ptr<TFormXS_XSD> TFormXS_XSD::CreateForReview(QWidget *owner, const QString &number)
{
    return std::unique_ptr<TFormXS_XSD>(new TFormXS_XSD(owner, number));
}

// ---- controls ---------------------------------------------------------------------------------

void TFormXS_XSD::buildControls()
{
    buildSalesControls();
    CheckBox_Class = new QCheckBox(QStringLiteral("分类打印"), Panel_Header);
    CheckBox_Class->setObjectName(QStringLiteral("CheckBox_Class"));
    HeaderLayout()->addWidget(CheckBox_Class, 2, 8);
    connect(CheckBox_Class, &QCheckBox::clicked, this, &TFormXS_XSD::CheckBox_PriceClick);

    DBEdit_SK = new QLineEdit(Panel_Footer);
    DBEdit_SK->setObjectName(QStringLiteral("DBEdit_SK"));
    DBEdit_ZL = new QLineEdit(Panel_Footer);
    DBEdit_ZL->setObjectName(QStringLiteral("DBEdit_ZL"));
    // Display only: the edit is locked against typing, and NoFocus keeps both Tab and the mouse
    // from landing on it.
    SetDBEditEditable(DBEdit_ZL, false);
    DBEdit_ZL->setFocusPolicy(Qt::NoFocus);
    FooterLayout()->addWidget(new QLabel(QStringLiteral("收款："), Panel_Footer), 1, 9);
    FooterLayout()->addWidget(DBEdit_SK, 1, 10);
    FooterLayout()->addWidget(new QLabel(QStringLiteral("找零："), Panel_Footer), 1, 11);
    FooterLayout()->addWidget(DBEdit_ZL, 1, 12);
    BindHeaderEdit(DBEdit_SK, QStringLiteral("SK"));
    BindHeaderEdit(DBEdit_ZL, QStringLiteral("ZL"));
    // What is received now follows the amount received.
    SetDBEditEditable(DBEdit_XJS, false);
    DBEdit_XJS->setFocusPolicy(Qt::NoFocus);
    // Locked with the rest of the header while the slip is audited.
    for (QWidget *w : {static_cast<QWidget *>(DBEdit_SK), static_cast<QWidget *>(DBEdit_YJS)})
        SetControlTag(w, 9);
    RegisterHotKeyControl(HotKey::FocusReceived, DBEdit_SK);

    // Waiting for the prescriptions.
    const struct
    {
        // Address of the member that will hold the button. The loop stores the new button through
        // it and also compares it to tell tbCF and tbCL from the rest, so the feature text matters
        // only for the remaining entries.
        QToolButton **button;
        const char *name, *caption, *feature;
    } later[] = {{&tbCF, "tbCF", "处方[&I]", "处方"}, {&tbBH, "tbBH", "补货[&H]", ""},
                 {&tbCL, "tbCL", "拆零[&C]", ""}};
    for (const auto &l : later) {
        auto *button = new QToolButton(ToolBar2);
        button->setObjectName(QLatin1String(l.name));
        // The captions are Chinese text in plain char literals, so they have to be decoded as
        // UTF-8. The object names are ASCII and can go through QLatin1String.
        button->setText(QString::fromUtf8(l.caption));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar2->addWidget(button);
        const QString feature = QString::fromUtf8(l.feature);
        if (l.button == &tbCF)
            connect(button, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbCFClick(); }); });
        else if (l.button == &tbCL)
            connect(button, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbCLClick(); }); });
        else if (feature.isEmpty())
            connect(button, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbBHClick(); }); });
        else
            connect(button, &QToolButton::clicked, this, [this, feature] { showUnavailable(feature); });
        *l.button = button;
    }
    // The split slip belongs to the inventory documents: available once a program registered it.
    tbCL->setEnabled(bool(RegisteredSplitSlipDialog()));
}

// Works in two ways. An audited slip only shows the prescription it is already linked to, and does
// nothing without one. An open slip lets the operator choose a prescription and links it to the
// slip through LinkPrescription.
void TFormXS_XSD::tbCFClick()
{
    const PrescriptionWindows &windows = RegisteredPrescriptionWindows();
    // The windows are callbacks registered from elsewhere. Both must be present, since either may
    // be needed depending on whether the slip is audited.
    if (!windows.choose || !windows.show) {
        showUnavailable(QStringLiteral("处方"));
        return;
    }
    if (!HeaderOpen())
        return;
    if (Audited()) {
        const QString number = HeaderText(QStringLiteral("ID_CFD"));
        if (!number.isEmpty())
            windows.show(this, number);
        return;
    }
    // Pending edits are posted before the department and customer are read and before linking
    // starts, so no half-typed row is left in edit mode while lines are being written.
    detail::postIfEditing(SQL_ZB);
    detail::postIfEditing(SQL_MX);
    // CheckFilled answers true when the value is missing, so true ends the step. The other
    // handlers here use it the same way.
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门")))
        return;
    const QString number = windows.choose(this, HeaderText(QStringLiteral("DWBM"))).trimmed();
    if (number.isEmpty())
        return;

    PrescriptionLink link;
    link.number = number;
    link.owningDepartment = OwningDepartment();
    // Price column and discount are the ones customerTermsChanged last worked out, the same that
    // promotionSlip gives to lines entered by hand.
    link.priceColumn = m_priceColumn;
    link.customerDiscount = m_customerDiscount;
    link.doses = Doses();
    link.businessDate = DateTimePicker_RQ->date();
    link.warehouse = DefaultWarehouseCode();
    link.warehouseName = DefaultWarehouseName();
    const QString customer = HeaderText(QStringLiteral("DWBM"));
    // Captures the local customer by reference, so the callback may only be used while this method
    // is running, as the LinkPrescription call below does. A dismissed dialog returns the
    // untouched BuyerIdentity, and accepted is set only after a confirmed one.
    link.askBuyer = [this, &customer](const QString &drug, const QString &limitText) {
        TFormXS_InputSFZH dialog(this, customer, drug, limitText);
        BuyerIdentity buyer;
        if (ui::runModal(dialog) != QDialog::Accepted)
            return buyer;
        buyer.accepted = true;
        buyer.name = dialog.BuyerName;
        buyer.idNumber = dialog.BuyerIdNumber;
        buyer.phone = dialog.BuyerPhone;
        buyer.address = dialog.BuyerAddress;
        return buyer;
    };
    const LinkOutcome outcome = LinkPrescription(Engine(), link, m_lineSurcharges);
    if (!outcome.linked) {
        // An outcome can be unlinked without a text, and then the step ends quietly. Either way
        // m_surcharge and the totals stay as they were.
        if (!outcome.refusal.isEmpty())
            WarnUser(this, outcome.refusal);
        return;
    }
    // Lines entered later take the prescription's surcharge with their first price.
    m_surcharge = outcome.surcharge;
    RecalcTotals();
}

void TFormXS_XSD::addLineColumns()
{
    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, false},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},        {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, false},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false},  {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, false, false},   {"YXQZ", "有效期至", 80, false, true},
        {"JLDW", "单位", 40, false, true},        {"XS", "数量", 70, true, true},
        {"SL", "实际数量", 70, false, false},     {"YJ", "原价", 70, true, false},
        {"YJ_HS", "含税原价", 70, true, false},   {"ZK", "折扣(%)", 60, true, true},
        {"DJ", "单价", 70, true, true},           {"DJ_HS", "含税单价", 70, true, false},
        {"JE", "金额", 80, true, true},           {"RT", "税率(%)", 60, true, false},
        {"SE", "税额", 70, true, false},          {"HJ", "价税合计", 80, true, false},
        {"ZKJE", "折扣额", 70, false, false},     {"JS", "整件数", 60, true, false},
        {"SS", "散装数", 60, true, false},        {"DJ_LSJ", "零售价", 70, false, false},
        {"CBJJ", "成本均价", 70, false, false},   {"XSCB", "销售成本", 80, false, false},
        {"XSML", "销售毛利", 80, false, false},   {"CKBM", "仓库编码", 70, false, false},
        {"CKMC", "仓库名称", 90, false, true},    {"HWBH", "货位编号", 70, false, false},
        {"ZP", "赠品", 40, true, false},          {"Notes", "备注", 120, true, false},
    });
    // GridEditButtonClicked answers the buttons of these two columns: SCPH leads to the batch
    // choice and CKBM to the warehouse choice.
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    DBGridEh1->columnByField(QStringLiteral("CKBM"))->setAlwaysShowEditButton(true);
    // Drugs of the marketing class "H" stand out in red.
    DBGridEh1->setRowTextColor([this](int row) {
        // Rows count from 0 here, so with 3 records the valid rows are 0 to 2. Outside that range,
        // or when the dataset is closed or has no YXFL, an invalid QColor is returned, which
        // stands for no special colour.
        const db::Field *yxfl = SQL_MX.Active() ? SQL_MX.FindField(QStringLiteral("YXFL")) : nullptr;
        if (!yxfl || row < 0 || row >= SQL_MX.RecordCount())
            return QColor();
        return SQL_MX.ValueAt(row, *yxfl).toString().trimmed() == QLatin1String("H") ? QColor(Qt::red) : QColor();
    });
    // With negative stock a line may name a batch's dates and warehouse that no stock row gives.
    if (Settings().AllowNegativeStock)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("SCRQ,YXQZ,CKBM"), false, Qt::blue);
}

void TFormXS_XSD::applyRights()
{
    // Each right asked silently: a refusal locks or hides its controls.
    applySalesRights();
    // CheckSpecialRight answers true for a refusal, hence the negation. The results are kept in
    // members because the amount due handler, the audit checks and the posting input need them
    // later.
    m_canLowPrice = !CheckSpecialRight(nullptr, QStringLiteral("CanLowPrice"));
    m_canAdjustDue = !CheckSpecialRight(nullptr, QStringLiteral("JETJ"));
    // The right alone does not open the edit: it also stays shut when costs are hidden. The
    // set-text handler of YJS tests m_canAdjustDue again before it takes a typed amount.
    if (m_canAdjustDue && !Settings().CostHidden) {
        SetDBEditEditable(DBEdit_YJS, true);
        DBEdit_YJS->setFocusPolicy(Qt::StrongFocus);
    }
}

// ---- settings -----------------------------------------------------------------------------------

void TFormXS_XSD::ReadSettings()
{
    // Unticked as long as the settings hold no FL entry in the XSD section.
    CheckBox_Class->setChecked(FormDM->DefaultIni->ReadBool(QStringLiteral("XSD"), QStringLiteral("FL"), false));
    readSalesSettings();
}

void TFormXS_XSD::WriteSettings()
{
    writeSalesSettings();
    try {
        FormDM->DefaultIni->WriteBool(QStringLiteral("XSD"), QStringLiteral("FL"), CheckBox_Class->isChecked());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

// ---- field handlers -----------------------------------------------------------------------------

void TFormXS_XSD::InstallHeaderFieldHandlers()
{
    // The shared handlers go in first so that the assignments below can replace them for this
    // slip. Called afterwards, it could put its own handlers back over these.
    TDocumentForm::InstallHeaderFieldHandlers();
    // The amount due follows the total and the reduction; what is received drives the rest.
    auto due = [this](db::Field &) {
        // Changes made while line events are paused are passed over, so whoever writes the total
        // or the reduction must do it outside the pause if the amount due is to follow.
        if (LineEvents() && !Audited())
            ApplyAmountDue(SQL_ZB, SQL_JS);
    };
    SQL_ZB.FieldByName(QStringLiteral("ZHJ")).OnChange = due;
    SQL_ZB.FieldByName(QStringLiteral("TJE")).OnChange = due;
    SQL_ZB.FieldByName(QStringLiteral("XJS")).OnChange = nullptr;
    SQL_ZB.FieldByName(QStringLiteral("SK")).OnSetText = [this](db::Field &f, const QString &t) { SQL_ZBSKSetText(f, t); };
    SQL_ZB.FieldByName(QStringLiteral("SK")).OnChange = [this](db::Field &) {
        // The split dialog writes the rows itself while it is open.
        if (!Audited() && !SettlementRowsLocked(SQL_JS))
            ApplyReceived(SQL_ZB, SQL_JS);
    };
    // A typed amount due is turned into a reduction. With a total of 105.30 and 100 typed, TJE
    // becomes 5.30, and the change handler of TJE then runs ApplyAmountDue. Typing is dropped
    // without a message on an audited slip or without the right to adjust.
    SQL_ZB.FieldByName(QStringLiteral("YJS")).OnSetText = [this](db::Field &f, const QString &t) {
        if (!m_canAdjustDue || Audited())
            return;
        SetDecimalFieldText(f, t, QStringLiteral("应收"));
        const double reduction =
            RoundMoney(QStringLiteral("调减"), FieldNumber(SQL_ZB, "ZHJ") - FieldNumber(SQL_ZB, "YJS"));
        SQL_ZB.FieldByName(QStringLiteral("TJE")).SetAsFloat(reduction);
    };
    SQL_ZB.FieldByName(QStringLiteral("FS")).OnChange = [this](db::Field &) { dosesChanged(); };
    // The price column depends on the sales kind as well as on the customer, so a new kind
    // re-prices the lines already entered.
    SQL_ZB.FieldByName(QStringLiteral("LX")).OnChange = [this](db::Field &) {
        if (HeaderOpen() && !Audited())
            customerTermsChanged(true);
    };
    // The storewide discount must be read before customerTermsChanged, which combines it with the
    // customer's own terms. The false argument means the new terms apply to lines entered from now
    // on, without re-pricing the present ones.
    SQL_ZB.FieldByName(QStringLiteral("BMBM")).OnChange = [this](db::Field &) {
        DepartmentChanged(true);
        readStorewide();
        readSchemes();
        customerTermsChanged(false);
    };
}

void TFormXS_XSD::InstallLineFieldHandlers()
{
    SalesDocumentForm::InstallLineFieldHandlers();
    SQL_MX.FieldByName(QStringLiteral("XS")).OnSetText = [this](db::Field &f, const QString &t) { SQL_MXXSSetText(f, t); };
}

// Works out promotions, then the purchase limit, then the totals. The order matters: each step
// changes figures that the next one reads. Closed, audited or empty slips skip the promotions but
// still reach RecalcTotals.
void TFormXS_XSD::FullTotals()
{
    if (HeaderOpen() && !Audited() && SQL_MX.Active() && !SQL_MX.IsEmpty()) {
        // Written to TJE only when it differs at two decimals or when TJE is null. A reduction of
        // 5 against a stored 5 is skipped, while 0 against a null is stored as 0.
        double reduction = 0;
        {
            LineEventsPaused quiet(Engine());
            PromotionSlip slip = promotionSlip();
            ApplySingleItemPromotion(slip);
            // Sits between the two other promotions on purpose: it sees the lines as the
            // single-item promotion left them and before the bundle step touches them.
            reduction = CombinationReduction(m_schemes, SQL_MX, m_member);
            ApplyBundle(slip);
        }
        // Also replaces a reduction typed by the operator; the amount due follows through the
        // field's change handler, whether the total moves or not.
        if (!isZero(reduction - FieldNumber(SQL_ZB, "TJE"), 2) || SQL_ZB.FieldByName(QStringLiteral("TJE")).IsNull())
            SQL_ZB.FieldByName(QStringLiteral("TJE")).SetAsFloat(reduction);
    }
    checkPurchaseLimit();
    RecalcTotals();
}

// Called from FullTotals ahead of RecalcTotals, so whatever the limit takes off a line is already
// gone when the totals are summed. An empty refusal means the slip is within the limit.
void TFormXS_XSD::checkPurchaseLimit()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    QString refusal;
    {
        LineEventsPaused quiet(Engine());
        refusal = ApplyPurchaseLimit(Connection(), SQL_ZB, SQL_MX, Doses());
    }
    // Shown once the line is settled, so the message finds it without quantity.
    if (!refusal.isEmpty())
        WarnUser(this, refusal);
}

// Bundles the slip's current state for the promotion and pricing routines. The connection and
// datasets go in as pointers to the form's own objects, so a bundle must not outlive the form.
// Build a new one for each operation, because the terms are those of the moment of the call. The
// surcharge is not filled in here; priceNewLine adds it itself.
PromotionSlip TFormXS_XSD::promotionSlip()
{
    PromotionSlip s;
    s.connection = &Connection();
    s.header = &SQL_ZB;
    s.lines = &SQL_MX;
    s.appendLine = [this] { return SQL_MX.Append(); };
    s.schemes = m_schemes;
    s.department = OwningDepartment();
    s.date = DateTimePicker_RQ->date();
    s.member = m_member;
    s.priceColumn = m_priceColumn;
    s.customerDiscount = m_customerDiscount;
    s.doses = Doses();
    s.lastPrice = CheckBox_Price->isChecked();
    s.defaultWarehouse = DefaultWarehouseCode();
    s.defaultWarehouseName = DefaultWarehouseName();
    s.lastWarehouse = LastWarehouseCode();
    s.lastWarehouseName = LastWarehouseName();
    s.allowNegativeStock = Settings().AllowNegativeStock;
    return s;
}

// Gift lines are taken away with line events paused, so their removal does not set off the line
// handlers one by one. The totals are not recalculated here.
void TFormXS_XSD::LineDeleting()
{
    if (!HeaderOpen() || Audited())
        return;
    LineEventsPaused quiet(Engine());
    PromotionSlip slip = promotionSlip();
    RemoveGiftLines(slip);
}

// The sums passed in are not used. RecalcSlipTotals derives the header figures from the lines
// itself, and AssignSettlement calls the same routine, so both work from equal totals.
void TFormXS_XSD::WriteHeaderTotals(const DocumentLineSums &)
{
    RecalcSlipTotals(SQL_ZB, SQL_MX);
}

// ---- load, new, close -------------------------------------------------------------------------

void TFormXS_XSD::DocumentClosed()
{
    // Nothing of the last customer may carry over to the next slip. A card number left behind
    // would reach the audit checks and the member notice of somebody else's sale.
    m_member = m_insured = false;
    m_memberCard.clear();
    // A percentage of the price, so 100 means no discount.
    m_customerDiscount = 100;
}

// Brings the form's own state in line with the slip just loaded. Storewide discount and schemes
// come first, then the defaults of a new slip, the surcharges and the customer flags. The terms
// come near the end because they depend on the storewide discount and on the sales kind.
void TFormXS_XSD::DocumentLoaded()
{
    if (!HeaderOpen())
        return;
    readStorewide();
    readSchemes();
    // The slip's insurance record, written by the settlement split and saved with the slip.
    SQL_YB_JSXX->Close();
    SQL_YB_JSXX->SetSQL(QStringLiteral("select * from YB_JSXX where DJLX=? and DJID=?"));
    // The values follow the order of the question marks: document kind first, then number.
    SQL_YB_JSXX->SetParams({Kind().kind, HeaderText(QStringLiteral("ID"))});
    SQL_YB_JSXX->Open();
    if (IsNewDocument()) {
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_ZB, "JQH", Session().ComputerName);
        // A new slip takes over the sales kind the box still shows, and becomes a retail sale only
        // when the box is empty.
        SetFieldText(SQL_ZB, "LX", DBComboBox_LX->currentText().isEmpty() ? kRetailSale : DBComboBox_LX->currentText());
        SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(1);
        SQL_ZB.FieldByName(QStringLiteral("ZDZK")).SetAsFloat(100);
        // Posted at once, so the defaults do not stay behind as an unfinished edit of the header.
        SQL_ZB.Post();
    }
    // A stored slip's lines carry its prescription's surcharge.
    m_surcharge = 0;
    m_lineSurcharges.clear();
    if (!IsNewDocument() && !HeaderText(QStringLiteral("ID_CFD")).isEmpty()) {
        m_surcharge = db::convert::toFloat(Connection().scalar(QStringLiteral("select BL from CFD_ZB where ID=?"),
                                                               {HeaderText(QStringLiteral("ID_CFD"))}));
        if (m_surcharge > 0)
            for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
                // SetRecNo counts from 1, while ValueAt elsewhere counts from 0. It also moves the
                // current line, which is why the walk ends by going back to the first one. The
                // surcharge is kept under the line's XH, not under its position.
                SQL_MX.SetRecNo(row);
                m_lineSurcharges.insert(SQL_MX.FieldByName(QStringLiteral("XH")).AsInteger(), m_surcharge);
            }
        if (SQL_MX.RecordCount() > 0)
            SQL_MX.SetRecNo(1);
    }
    // The partner row is the header's; its terms follow the sales kind just set.
    m_member = FieldNumber(SQL_BM_WLDW, "DWLX") == 3;
    m_insured = isFlag(FieldText(SQL_BM_WLDW, "SB_FLAG"));
    // No re-pricing on load: a stored slip keeps the prices it was saved with, and the terms serve
    // only lines entered later.
    customerTermsChanged(false);
    // A stored slip can have a settlement method but no settlement rows. They are rebuilt while
    // the slip is still open, so that amounts have rows to go to; an audited slip is shown as it
    // was stored.
    if (!IsNewDocument() && !Audited() && SQL_JS.Active() && SQL_JS.IsEmpty() && !HeaderText(QStringLiteral("JSFSBM")).isEmpty())
        RebuildSettlementRows(SQL_JS, HeaderText(QStringLiteral("ID")), SQL_BM_JSFS, HeaderText(QStringLiteral("JSFSBM")));
    refreshQuantityCaption();
}

void TFormXS_XSD::readStorewide()
{
    // Goes by the session's business date, whereas readSchemes below goes by the server's date and
    // time. The two can differ when the operator works on another business date.
    m_storewide = ReadStorewide(Connection(), OwningDepartment(), Session().CurrentRQ);
}

void TFormXS_XSD::readSchemes()
{
    // The server's clock, read without moving the business date as GetServerDate would.
    const QDateTime now = Connection().scalar(QStringLiteral("select ") + Connection().dialect().now()).toDateTime();
    // If the server's answer is not a valid time, the workstation's clock stands in for it.
    m_schemes = SchemesInForce(Connection(), OwningDepartment(), now.isValid() ? now : QDateTime::currentDateTime());
}

// ---- customer ---------------------------------------------------------------------------------

void TFormXS_XSD::SQL_ZBDWBMSetText(const QString &text)
{
    PartnerEntered(text.trimmed(), true);
}

// Turns a typed text into a customer, runs the approval and overdue checks, and then applies the
// row. The lookup moves SQL_BM_WLDW away from the header's customer, so the refusals further down
// call ReopenHeaderPartner to bring it back. When nothing matches, byUser decides: a typed code is
// reported and clears the customer, while a member card falls back to the walk-in customer.
void TFormXS_XSD::PartnerEntered(const QString &typed, bool byUser)
{
    const QString code = typed.trimmed();
    if (code.isEmpty() || !HeaderOpen() || Audited())
        return;
    // A card belongs to the customer it was read for.
    m_memberCard.clear();
    // A command word, not a customer code: it keeps the customer, reads the terms again and
    // re-prices the lines.
    if (code == QLatin1String("Recalculate")) {
        customerTermsChanged(true);
        return;
    }
    db::Dataset &p = SQL_BM_WLDW;
    OpenCustomerEntry(p, code, byUser);
    if (p.IsEmpty()) {
        if (byUser) {
            WarnUser(this, NoneMatching(QStringLiteral("客户")));
            Edit_DWBM->setFocus();
            ClearPartner();
            SetFieldIfDifferent(SQL_ZB, "LXDH", QString());
            SetFieldIfDifferent(SQL_ZB, "SKQX", 0);
            m_member = m_insured = false;
            customerTermsChanged(true);
            return;
        }
        // The walk-in customer, made once per account set.
        if (!OpenFallbackPartner(4, QStringLiteral("40001"), QStringLiteral("零散客户"), QStringLiteral("LSKH"))) {
            ReopenHeaderPartner();
            return;
        }
    } else if (PickPartnerRow(p)) {
        // A cancelled list still takes the customer it stood on.
        Edit_DWBM->setFocus();
        if (p.IsEmpty()) {
            ReopenHeaderPartner();
            return;
        }
    }
    // Read only now, because picking from the list or opening the walk-in customer may have
    // changed the current row.
    const QString found = FieldText(p, "BM");
    const int type = int(FieldNumber(p, "DWLX"));
    // A true answer is a refusal. Approval is judged by the date of the slip, not by today, and
    // only for types below 4, so a member (type 3) is checked.
    if (type < 4 && CheckCustomerApproval(found, type, SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date())) {
        ReopenHeaderPartner();
        return;
    }
    {
        // The window is built first just to find out whether anything is overdue, and shown only
        // if so. Anything but an accepted dialog drops the new customer. The block closes the
        // window before the row is applied.
        TFormCX_CQWFKJL overdue(this, found, FieldText(p, "MC"));
        if (overdue.HasOverdueItems() && ui::runModal(overdue) != QDialog::Accepted) {
            ReopenHeaderPartner();
            return;
        }
    }
    ApplyPartnerRow();
}

void TFormXS_XSD::PartnerApplied()
{
    const db::Dataset &p = SQL_BM_WLDW;
    SetFieldIfDifferent(SQL_ZB, "LXDH", FieldText(p, "DH"));
    SetFieldIfDifferent(SQL_ZB, "SKQX", int(FieldNumber(p, "XYTS")));
    m_member = FieldNumber(p, "DWLX") == 3;
    m_insured = isFlag(FieldText(p, "SB_FLAG"));
    // A member with money on the card pays from it unless told otherwise.
    if (m_member && FieldNumber(p, "YUSYE") > 0 && !Audited() && SQL_BM_JSFS.Active()) {
        // The first method of the stored-value kind wins. Records are counted from 1 here and
        // ValueAt from 0, hence row - 1.
        for (int row = 1; row <= SQL_BM_JSFS.RecordCount(); ++row) {
            if (SQL_BM_JSFS.ValueAt(row - 1, SQL_BM_JSFS.FieldByName(QStringLiteral("LX"))).toInt() == kStoredValue) {
                const QString method = SQL_BM_JSFS.ValueAt(row - 1, SQL_BM_JSFS.FieldByName(QStringLiteral("BM"))).toString();
                SetFieldIfDifferent(SQL_ZB, "JSFSBM", method);
                break;
            }
        }
    }
    // Comes last because re-pricing hands m_member to the pricing routines through promotionSlip;
    // run earlier, the lines would be priced by the previous customer's status.
    customerTermsChanged(true);
}

// The state of CheckBox_Price goes to the pricing routines as lastPrice, so the lines have to be
// priced again for a click to show on them.
void TFormXS_XSD::CheckBox_PriceClick()
{
    if (HeaderOpen() && !Audited())
        customerTermsChanged(true);
}

// Reads the customer's terms and derives from them the price column, which also depends on the
// sales kind, and the discount, which also depends on m_storewide. Both must therefore be current
// before the call. Pass reprice as false where lines must keep their prices, as on loading a slip.
// Audited and empty slips are not re-priced in either case.
void TFormXS_XSD::customerTermsChanged(bool reprice)
{
    if (!HeaderOpen())
        return;
    const CustomerTerms terms = ReadCustomerTerms(Connection(), HeaderText(QStringLiteral("DWBM")));
    m_priceColumn = CustomerPriceColumn(terms, HeaderText(QStringLiteral("LX")));
    m_customerDiscount = sales::CustomerDiscount(terms, m_storewide);
    if (reprice && !Audited() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        repriceLines();
}

// The new price column and discount reach the routine through promotionSlip, so
// customerTermsChanged sets them before calling this.
void TFormXS_XSD::repriceLines()
{
    {
        LineEventsPaused quiet(Engine());
        PromotionSlip slip = promotionSlip();
        // A re-priced line carries no surcharge until a link raises it again.
        RepriceSaleLines(slip, [this](int xh) { m_lineSurcharges.remove(xh); });
    }
    RecalcTotals();
}

// ---- drug entry -------------------------------------------------------------------------------

SqlCondition TFormXS_XSD::DrugLookupStatement(DrugLookup mode, const QString &typed) const
{
    // Reserved rows belong to their sales orders.
    return StockDrugStatement(mode, typed, true);
}

// True means the drug must not go onto the slip. The checks run in order: the customer's scope,
// the prescription rules, then the buyer's identity. A drug may therefore show a notice first and
// still be refused by a later check.
bool TFormXS_XSD::DrugRefused(const db::Dataset &drug)
{
    const QString category = ColumnText(drug, "JYFL");
    // An empty category on the drug or an empty scope on the customer counts as no restriction.
    if (!category.isEmpty() && !PartnerScope().isEmpty() && !PartnerScope().contains(category)) {
        WarnUser(this, kOutsideCustomerScope);
        return true;
    }
    const QString prescriptionClass = ColumnText(drug, "YPLX");
    if (prescriptionClass == QStringLiteral("单轨制处方药"))
        ShowMsgBox(this, QStringLiteral("此药为单轨制处方药，必须凭处方销售！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONINFORMATION);
    else if (prescriptionClass == QStringLiteral("双轨制处方药"))
        ShowMsgBox(this, QStringLiteral("此药为双轨制处方药，请凭处方或在执业药师指导下使用！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONINFORMATION);
    // An exact match: the two classes above are announced but do not equal this text, so they are
    // not stopped here. A slip already linked to a prescription passes.
    if (Settings().PrescriptionRequired && prescriptionClass == QStringLiteral("处方药")
        && HeaderText(QStringLiteral("ID_CFD")).isEmpty()) {
        WarnUser(this, QStringLiteral("[") + ColumnText(drug, "MC") + QStringLiteral("]为处方药,必须凭处方才可调配、购买和使用！"));
        return true;
    }
    // Asked once per slip: as soon as SFZH is filled, further drugs of this class go through
    // without the dialog.
    if (ColumnText(drug, "TSFL") == kEphedrineClass && HeaderText(QStringLiteral("SFZH")).isEmpty()) {
        // The limit the buyer is held to: a drug without its own has the daily one.
        const double limit = ColumnNumber(drug, "XGSL") > 0 ? ColumnNumber(drug, "XGSL") : kEphedrineDailyLimit;
        TFormXS_InputSFZH buyer(this, HeaderText(QStringLiteral("DWBM")), ColumnText(drug, "MC"),
                                db::convert::floatText(limit) + ColumnText(drug, "JLDW"));
        // Confirming the dialog is not enough; without a buyer's name the drug is refused and the
        // header stays unchanged.
        if (ui::runModal(buyer) != QDialog::Accepted || buyer.BuyerName.trimmed().isEmpty())
            return true;
        // The buyer's name takes the place of the customer's name on the slip, while the customer
        // code is left alone.
        SetFieldText(SQL_ZB, "DWMC", buyer.BuyerName);
        SetFieldText(SQL_ZB, "SFZH", buyer.BuyerIdNumber);
        SetFieldText(SQL_ZB, "LXDH", buyer.BuyerPhone);
        SetFieldText(SQL_ZB, "LXDZ", buyer.BuyerAddress);
    }
    return false;
}

// The shared form fills the plain drug fields first. Stock, batch and warehouse follow with events
// paused, and the price comes last because priceNewLine needs the filled line and ends in the full
// totals. The incompatibility warning waits until the line is complete.
void TFormXS_XSD::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    const QString code = FieldText(drug, "BM");
    const QString department = OwningDepartment();
    const QDate date = DateTimePicker_RQ->date();
    {
        LineEventsPaused quiet(Engine());
        PromotionSlip slip = promotionSlip();
        // The automatic batch list lets the operator move to another row.
        FillSaleLineFromDrug(slip, drug, ScannedBatch(), [&](const QList<BatchRow> &rows) -> std::optional<BatchRow> {
            db::Dataset list(&Connection());
            // Offers only rows with available stock and nothing reserved; 0 and null in YDSL both
            // mean nothing reserved.
            QString sql = QStringLiteral("select * from KC_KCDTB where BMBM=? and YPBM=? and KYSL>0 and (YDSL=0 or YDSL is null)");
            QVariantList params{department, code};
            if (!ScannedBatch().isEmpty()) {
                sql += QStringLiteral(" and SCPH=?");
                params << ScannedBatch();
            }
            // Batches that expire first come first, and those without an expiry date come last:
            // March, none, January is listed as January, March, none. The case expression is
            // needed because databases differ in where they sort nulls. Within one batch, the
            // larger stock leads.
            list.SetSQL(sql + QStringLiteral(" order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH,KCSL desc,CKBM"));
            list.SetParams(params);
            list.Open();
            ShowBatches(list, Kind().kind, true, date);
            // The record the list was left on is matched to the offered rows by batch and
            // warehouse together, since one batch can lie in several warehouses. If it is not
            // among them, nullopt reports that no row was chosen.
            for (const BatchRow &r : rows)
                if (r.batch == FieldText(list, "SCPH") && r.warehouse == FieldText(list, "CKBM"))
                    return r;
            return std::nullopt;
        });
    }
    priceNewLine();
    WarnIncompatibleDrug(this, SQL_PWJJ, SQL_MX, code, SQL_MX.RecNo() - 1);
}

// Prices the line just filled, using the surcharge of a linked prescription if there is one.
void TFormXS_XSD::priceNewLine()
{
    {
        LineEventsPaused quiet(Engine());
        PromotionSlip slip = promotionSlip();
        slip.surcharge = m_surcharge;
        // On true the surcharge is remembered under the line's XH, the same key repriceLines uses
        // to drop it again.
        if (PriceNewSaleLine(slip))
            m_lineSurcharges.insert(SQL_MX.FieldByName(QStringLiteral("XH")).AsInteger(), m_surcharge);
    }
    // Outside the pause: the new line's amount reaches the full totals and, through them, the
    // amount due, as a price typed into the line would.
    FullTotals();
}

void TFormXS_XSD::SupervisionCodeEntered(const QString &code)
{
    EnterStockCode(code, QStringLiteral("SalesWareHouseOut"));
}

// ---- quantities and batches ---------------------------------------------------------------------

void TFormXS_XSD::SQL_MXXSSetText(db::Field &field, const QString &typed)
{
    // CheckDecimalText answers true when the typed text is refused, so nothing is stored.
    if (CheckDecimalText(field, typed, QStringLiteral("数量")))
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    // Text that is not a number, such as an emptied cell, counts as a quantity of 0 for the
    // spreading.
    const double quantity = IsNumber(typed.trimmed()) ? typed.trimmed().toDouble() : 0;
    bool spread = false;
    {
        LineEventsPaused quiet(Engine());
        PromotionSlip slip = promotionSlip();
        spread = SpreadSaleLineQuantity(slip, quantity, [this] { return InsertLineAfterCurrent(); });
    }
    // Not spread means the whole quantity stays on this line. It is then stored with events
    // active, so the line's own handlers do the follow-up. A spread quantity was written during
    // the pause, which is why only that path calls FullTotals itself.
    if (!spread) {
        SetDecimalFieldText(field, typed, QStringLiteral("数量"));
        return;
    }
    FullTotals();
}

// The field is not written here. The typed batch goes to TakeTypedBatch, which works on the line
// and returns a refusal text, empty on success.
void TFormXS_XSD::SQL_MXSCPHSetText(db::Field &, const QString &typed)
{
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    // A batch can be typed only on lines whose CB is A; on others the typing is dropped without a
    // message.
    if (FieldText(SQL_MX, "CB") != QLatin1String("A"))
        return;
    QString refusal;
    {
        LineEventsPaused quiet(Engine());
        PromotionSlip slip = promotionSlip();
        refusal = TakeTypedBatch(slip, typed, Session().CurrentRQ);
    }
    if (!refusal.isEmpty()) {
        WarnUser(this, refusal);
        return;
    }
    RecalcTotals();
}

// The warehouse is remembered even while events are paused, because the next new line is offered
// it through promotionSlip. The rest is skipped during a pause, so a routine that fills the line
// itself does not start this handler's work in the middle of its own.
void TFormXS_XSD::warehouseNameChanged()
{
    SetLastWarehouse(FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "CKMC"));
    if (!LineEvents())
        return;
    {
        LineEventsPaused quiet(Engine());
        PromotionSlip slip = promotionSlip();
        TakeLineWarehouse(slip);
    }
    RecalcTotals();
}

void TFormXS_XSD::GridEditButtonClicked(const QString &field)
{
    if (!HeaderOpen())
        return;
    // The conditions differ by column: batch and quantity buttons are passed on for an audited
    // slip too, while the warehouse choice needs an open slip and a line that already has a drug.
    if (field == QLatin1String("SCPH")) {
        DBGridEh1Columns9EditButtonClick();
    } else if (field == QLatin1String("XS")) {
        EditLineCodes();
    } else if (field == QLatin1String("CKBM") && !Audited() && !FieldText(SQL_MX, "YPBM").isEmpty()) {
        QString code, name;
        if (ChooseWarehouse(code, name, OwningDepartment()))
            SetLineWarehouse(code, name);
    }
}

// ---- payment ------------------------------------------------------------------------------------

void TFormXS_XSD::SettlementMethodChanged()
{
    const QString code = HeaderText(QStringLiteral("JSFSBM"));
    const QVariant name =
        SQL_BM_JSFS.Active() ? SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC")) : QVariant();
    SetFieldIfDifferent(SQL_ZB, "JSFSMC", name.toString());
    if (!HeaderOpen() || Audited() || !SQL_JS.Active())
        return;
    // The rows are rebuilt for the new method before any amount is handed out, since ApplyReceived
    // distributes over the rows it finds.
    RebuildSettlementRows(SQL_JS, HeaderText(QStringLiteral("ID")), SQL_BM_JSFS, code);
    btAssignJE->setFocusPolicy(MultiAccountMethod() ? Qt::StrongFocus : Qt::NoFocus);
    const int kind = SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("LX")).toInt();
    // Only cash may exceed the amount due, because only cash gives change. With 80 due and 100
    // received, cash keeps 100, while another method is cut to 80. An amount below the due, such
    // as 50, stays as it is.
    double received = FieldNumber(SQL_ZB, "SK");
    if (kind != kCash && received > FieldNumber(SQL_ZB, "YJS"))
        received = FieldNumber(SQL_ZB, "YJS");
    // Written again in any case: the new rows take the amount received.
    SQL_ZB.FieldByName(QStringLiteral("SK")).SetAsFloat(received);
    // Called here directly, so the new rows are filled whether or not the write to SK already led
    // there through its change handler.
    ApplyReceived(SQL_ZB, SQL_JS);
    RefreshHeaderControls();
}

// Checks a typed received amount before it is stored. Methods spread over several accounts are
// sent to the assignment dialog instead, since a single figure cannot say how the amount is
// divided. A stored value raises the change handler of SK, which updates the settlement rows.
void TFormXS_XSD::SQL_ZBSKSetText(db::Field &field, const QString &typed)
{
    if (Audited())
        return;
    if (MultiAccountMethod()) {
        WarnUser(this, QStringLiteral("使用当前结算方式时,不能直接输入[收款金额],应在[结算金额分配]中操作！"));
        return;
    }
    double value = 0;
    if (ParseDecimalText(field, typed, QStringLiteral("收款"), value))
        return;
    // Without an open list of methods the payment is treated as cash.
    const int kind = SQL_BM_JSFS.Active()
        ? SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {HeaderText(QStringLiteral("JSFSBM"))}, QStringLiteral("LX")).toInt()
        : kCash;
    const QString refusal = ReceivedRefusal(kind, value, FieldNumber(SQL_ZB, "YJS"));
    if (!refusal.isEmpty()) {
        WarnUser(this, refusal);
        DBEdit_SK->setFocus();
        return;
    }
    SetDecimalFieldText(field, typed, QStringLiteral("收款"));
}

// Opens the dialog that divides the amount over several accounts; with other methods it does
// nothing. The dialog works on the form's own datasets, so the header controls are refreshed
// however it was closed.
void TFormXS_XSD::AssignSettlement()
{
    if (!HeaderOpen() || !MultiAccountMethod())
        return;
    TFormAssignJE2 dialog(this, SQL_ZB, SQL_MX, SQL_JS, SQL_YB_JSXX, SQL_BM_JSFS, nullptr);
    dialog.IsMember = m_member;
    dialog.RemainingPoints = m_member ? FieldNumber(SQL_BM_WLDW, "SYJF") : 0;
    // Recalculated right before the dialog opens, which brings the header up to date and yields
    // the part of the total that may not be discounted.
    const SlipTotals totals = RecalcSlipTotals(SQL_ZB, SQL_MX);
    dialog.NonDiscountAmount = totals.nonDiscountable;
    ui::runModal(dialog);
    RefreshHeaderControls();
}

// ---- audit ----------------------------------------------------------------------------------------

void TFormXS_XSD::FillPostingInput(PostingInput &input, AuditDirection)
{
    input.part<SlipPostingInput>().canLowPrice = m_canLowPrice;
}

// False stops the audit. Reversing an audit passes without checks. PreAuditChecks only returns a
// list of steps, and this method does the talking to the operator, in list order, ending at the
// first refusal, No or failed password.
bool TFormXS_XSD::BeforeAudit(AuditDirection direction)
{
    if (direction != AuditDirection::Audit)
        return true;
    PreAuditInput input;
    input.memberCard = m_memberCard;
    input.canLowPrice = m_canLowPrice;
    input.warnBelowCost = Settings().WarnBelowCost;
    input.businessDate = Session().CurrentRQ;
    const QList<PreAuditStep> steps = PreAuditChecks(Connection(), SQL_ZB, SQL_MX, OwningDepartment(), input);
    for (const PreAuditStep &step : steps) {
        switch (step.kind) {
        case PreAuditStep::Kind::Refusal:
            ShowMsgBox(this, step.text, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
            return false;
        case PreAuditStep::Kind::Question:
            // No is the default button, so pressing Enter out of habit does not wave the question
            // through.
            if (ShowMsgBox(this, step.text, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                return false;
            break;
        case PreAuditStep::Kind::CardPassword: {
            QString typed;
            // Cancelling the password prompt stops the audit just as a wrong password does.
            if (!InputText(QStringLiteral("密码验证"), QStringLiteral("请输入会员卡密码："), 1, typed))
                return false;
            if (!CardPasswordMatches(Connection(), step.card, typed)) {
                ShowMsgBox(this, kWrongCardPassword, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
                return false;
            }
            break;
        }
        }
    }
    return true;
}

// The notice goes out only once an audit has succeeded, never for a reversal or a failed attempt.
// It uses m_memberCard, so the card must not be cleared before this runs.
void TFormXS_XSD::AfterAudit(AuditDirection direction, bool done)
{
    if (done && direction == AuditDirection::Audit)
        core::SendMemberNotice(core::SaleNotice(SQL_ZB, m_memberCard));
}

// ---- hot keys -------------------------------------------------------------------------------------

void TFormXS_XSD::applySlipDiscount(double discount)
{
    // Has to be written first: ApplyWholeDiscount gets no figure of its own and works from the
    // header. Its result replaces m_customerDiscount, so lines entered afterwards follow it until
    // customerTermsChanged works the discount out again.
    SQL_ZB.FieldByName(QStringLiteral("ZDZK")).SetAsFloat(discount);
    {
        LineEventsPaused quiet(Engine());
        m_customerDiscount = sales::ApplyWholeDiscount(SQL_ZB, SQL_MX);
    }
    RecalcTotals();
}

// True means the key has been dealt with, even if the operator cancelled or the value was refused.
// False leaves it to others: for unknown commands, and for every command while no slip is open or
// the slip is audited.
bool TFormXS_XSD::HandleHotKey(int command)
{
    if (!HeaderOpen() || Audited())
        return false;
    switch (command) {
    case HotKey::WholeDiscount: {
        // Only with the right to change prices; silently nothing otherwise.
        if (!m_canChangePrice)
            return true;
        QString value = QString::number(FieldNumber(SQL_ZB, "ZDZK"));
        if (!InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
            return true;
        // The limits come from the ZDZK field itself, so a value the field could not hold is
        // refused with a message before anything is written.
        const TypedFigure discount =
            ReadWholeDiscount(value, FieldFigureRange(SQL_ZB.FieldByName(QStringLiteral("ZDZK"))));
        if (!discount.value) {
            WarnUser(this, discount.refusal);
            return true;
        }
        applySlipDiscount(*discount.value);
        return true;
    }
    case HotKey::PickBatch:
        DBGridEh1Columns9EditButtonClick();
        return true;
    case HotKey::Doses: {
        QString value = QString::number(Doses());
        if (!InputText(QStringLiteral("付(副)数"), QStringLiteral("请输入付(副)数："), 0, value))
            return true;
        const TypedFigure typed = ReadDoses(value);
        if (!typed.value) {
            WarnUser(this, typed.refusal);
            return true;
        }
        const double doses = *typed.value;
        // Stored as a whole number of at least 1: 3.7 becomes 3, and 0.5 becomes 1 instead of 0.
        // The change handler of FS then takes care of the lines.
        SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(doses < 1 ? 1 : int(doses));
        return true;
    }
    case HotKey::MemberCard: {
        if (!HeaderOpen() || Audited())
            return true;
        QString member, card;
        if (InputMemberCard(member, card, this)) {
            // PartnerEntered clears m_memberCard, so the card is stored after it. The other way
            // round, the audit checks and the member notice would get no card.
            PartnerEntered(member, false);
            m_memberCard = card;
        }
        return true;
    }
    case HotKey::StockDistribution: {
        if (FieldText(SQL_MX, "YPBM").isEmpty())
            return true;
        forms::TFormKc006 stock(this, QStringLiteral("%"), FieldText(SQL_MX, "YPBM"));
        ui::runModal(stock);
        return true;
    }
    case HotKey::ManagerDiscount: {
        // The slip is saved first because the dialog is given only its number and department, not
        // the datasets open here. If saving fails, the dialog does not open.
        if (!Save(SaveMode::BeforeAudit))
            return true;
        {
            TFormXS_QDYH sign(this, HeaderText(QStringLiteral("ID")), OwningDepartment());
            ui::runModal(sign);
        }
        // The number is copied out before the reload replaces the header. Going through the number
        // box loads the slip again, so changes the dialog made to the stored slip show up here.
        const QString number = HeaderText(QStringLiteral("ID"));
        Edit_ID->setText(number);
        Edit_IDExit();
        RecalcTotals();
        return true;
    }
    case HotKey::PriceAnalysis: {
        TFormXS113 history(this, HeaderText(QStringLiteral("DWBM")), FieldText(SQL_MX, "YPBM"));
        ui::runModal(history);
        return true;
    }
    default:
        return false;
    }
}

} // namespace lumora::sales
