/*
 * Runs the sales return document, with its header in SQL_ZB and its lines in SQL_MX. Lines come
 * from drug entry, from supervision codes or as a copy of a sales slip. customerTerms turns the
 * current customer into a price column and a discount; line pricing reads those two fields, so the
 * terms have to be refreshed before lines are priced. Changes that run over many lines pause the
 * line events, write row by row and recalculate the totals once at the end. The card kept in
 * m_memberCard feeds the checks made before an audit and the printout.
 */
#include "sales/return/return_form.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/members/member_card.h"
#include "core/pickers/pickers.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"
#include "forms/documents/settlement_amounts.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "sales/kinds.h"
#include "sales/return/return_hooks.h"
#include "sales/slip/side_dialogs.h"
#include "sales/slip/slip_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>

namespace lumora::sales {

using namespace lumora::core;
using namespace lumora::documents;

namespace {


// Blanks around the value and letter case are ignored, so "t " counts as set. An empty value or
// any other text counts as not set.
bool isFlag(const QString &value)
{
    return value.trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

// Names the line column into which a looked-up price is written. A blank setting means DJ; " dj_hs
// " becomes DJ_HS. The result goes straight to FieldByName on SQL_MX, so the setting has to name
// one of its columns.
QString anchorColumn()
{
    const QString track = Settings().SalePriceTrack.trimmed().toUpper();
    return track.isEmpty() ? QStringLiteral("DJ") : track;
}

} // namespace

TFormXS_THD::TFormXS_THD(QWidget *parent) : TFormXS_THD(parent, QString()) {}

// An empty number opens the form for ordinary work, any other for review. BeginReview runs before
// FormCreate and PrepareReview after it, so keep the two on their own sides. Controls and columns
// are built before the rights are applied to them.
TFormXS_THD::TFormXS_THD(QWidget *parent, const QString &reviewNumber)
    : SalesDocumentForm(SalesKind(kSalesReturnKind), parent), SQL_YB_JSXX(&Connection())
{
    buildControls();
    addLineColumns();
    applyRights();
    if (!reviewNumber.isEmpty())
        BeginReview();
    FormCreate();
    if (!reviewNumber.isEmpty())
        PrepareReview(reviewNumber);
}

TFormXS_THD::~TFormXS_THD() = default;

// The caller owns the form through the returned pointer, while owner is also passed on as its
// parent. Release the pointer before the owner is destroyed, as a Qt parent deletes its children.
std::unique_ptr<TFormXS_THD> TFormXS_THD::CreateForReview(QWidget *owner, const QString &number)
{
    return std::unique_ptr<TFormXS_THD>(new TFormXS_THD(owner, number));
}

// ---- controls ---------------------------------------------------------------------------------

void TFormXS_THD::buildControls()
{
    // Must come first: the button below is created on ToolBar2, which has to exist by then.
    buildSalesControls();

    tbXF = new QToolButton(ToolBar2);
    tbXF->setObjectName(QStringLiteral("tbXF"));
    tbXF->setText(QStringLiteral("消费[&X]"));
    tbXF->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar2->addWidget(tbXF);
    connect(tbXF, &QToolButton::clicked, this, &TFormXS_THD::tbXFClick);
}

void TFormXS_THD::addLineColumns()
{
    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, false},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},        {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, false},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false},  {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, true, false},    {"YXQZ", "有效期至", 80, true, true},
        {"JLDW", "单位", 40, false, true},        {"XS", "数量", 70, true, true},
        {"SL", "实际数量", 70, false, false},     {"YJ", "原价", 70, true, false},
        {"YJ_HS", "含税原价", 70, true, false},   {"DJ", "单价", 70, true, true},
        {"ZK", "折扣(%)", 60, true, true},        {"DJ_HS", "含税单价", 70, true, false},
        {"JE", "金额", 80, true, true},           {"RT", "税率(%)", 60, true, false},
        {"SE", "税额", 70, true, false},          {"HJ", "价税合计", 80, true, false},
        {"ZKJE", "折扣额", 70, false, false},     {"JS", "整件数", 60, true, false},
        {"SS", "散装数", 60, true, false},        {"CBJJ", "成本均价", 70, false, false},
        {"XSCB", "销售成本", 80, false, false},   {"XSML", "销售毛利", 80, false, false},
        {"CKBM", "仓库编码", 70, true, false},    {"CKMC", "仓库名称", 90, false, true},
        {"HWBH", "货位编号", 70, false, false},   {"ZP", "赠品", 40, true, false},
    });
    // Both columns are found by field name, so reordering the table above does not move their
    // buttons. GridEditButtonClicked decides what a click on them opens.
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    DBGridEh1->columnByField(QStringLiteral("CKBM"))->setAlwaysShowEditButton(true);
}

void TFormXS_THD::applyRights()
{
    applySalesRights();
    // A true answer locks the total instead of unlocking it. Taking the focus away as well keeps
    // the cursor from stopping in a box that cannot be edited.
    if (CheckSpecialRight(nullptr, QStringLiteral("JETJ"))) {
        SetDBEditEditable(DBEdit_TJE, false);
        DBEdit_TJE->setFocusPolicy(Qt::NoFocus);
    }
}

// ---- settings -----------------------------------------------------------------------------------

void TFormXS_THD::ReadSettings()
{
    readSalesSettings();
}

void TFormXS_THD::WriteSettings()
{
    writeSalesSettings();
}

// ---- field handlers -----------------------------------------------------------------------------

void TFormXS_THD::InstallHeaderFieldHandlers()
{
    // The base handlers go in first, so the assignments below have the last word on FS, ZDZK and
    // LX.
    TDocumentForm::InstallHeaderFieldHandlers();
    SQL_ZB.FieldByName(QStringLiteral("FS")).OnChange = [this](db::Field &) { dosesChanged(); };
    SQL_ZB.FieldByName(QStringLiteral("ZDZK")).OnChange = [this](db::Field &) { wholeDiscountChanged(); };
    // For a non-member the sale type chooses the price column, so the terms are read again before
    // the lines are repriced. While line events are paused nothing happens here; code that fills
    // LX that way, such as DocumentLoaded, calls customerTerms itself.
    SQL_ZB.FieldByName(QStringLiteral("LX")).OnChange = [this](db::Field &) {
        if (!HeaderOpen() || Audited() || !LineEvents())
            return;
        customerTerms();
        if (SQL_MX.Active() && !SQL_MX.IsEmpty())
            repriceLines();
    };
}

void TFormXS_THD::InstallLineFieldHandlers()
{
    SalesDocumentForm::InstallLineFieldHandlers();
    // Taking over the text entry means that nothing is stored unless this handler stores it.
    // Without a pack size, or when CheckDecimalText returns true, the field keeps its old value.
    SQL_MX.FieldByName(QStringLiteral("JS")).OnSetText = [this](db::Field &f, const QString &t) {
        // Whole packs only for a drug that has a pack size.
        if (FieldNumber(SQL_MX, "MJSL") <= 0 || CheckDecimalText(f, t, QStringLiteral("整件数")))
            return;
        SetDecimalFieldText(f, t, QStringLiteral("整件数"));
    };
}

void TFormXS_THD::RecalcReturnTotals()
{
    RecalcTotals();
}

void TFormXS_THD::WriteHeaderTotals(const DocumentLineSums &)
{
    // The sums passed in are not used; the totals are worked out from the two datasets. The
    // namespace is needed because the plain name would find the member function above, which takes
    // no arguments.
    sales::RecalcReturnTotals(SQL_ZB, SQL_MX);
}

void TFormXS_THD::wholeDiscountChanged()
{
    if (!HeaderOpen() || Audited() || !LineEvents())
        return;
    // Replaces the discount taken from the customer. It also applies to lines entered later, until
    // customerTerms sets the field again.
    m_discount = FieldNumber(SQL_ZB, "ZDZK");
    if (!SQL_MX.Active())
        return;
    {
        // Without the pause, each ZK written below could set off the line handlers in the middle
        // of the loop. The pause ends with this block, before the totals are recalculated.
        LineEventsPaused quiet(Engine());
        // The loop moves the dataset's current row, so the user's place is remembered and restored
        // afterwards. Rows count from 1, and a value of 0 or less means there is no row to return
        // to.
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (FieldText(SQL_MX, "YPBM").isEmpty())
                continue;
            // Only lines marked in DZ take the new discount; the others keep their ZK. Prices are
            // recalculated for both kinds.
            if (isFlag(FieldText(SQL_MX, "DZ")))
                SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(m_discount);
            RecalcLinePrices(QStringLiteral("ZK_XS"), SQL_MX, false, 0, 0);
            SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

// ---- load, new, close -------------------------------------------------------------------------

void TFormXS_THD::DocumentClosed()
{
    // Clears what belongs to the customer of the closed document, so that the next one does not
    // start with a foreign card or discount. A discount of 100 means the full price.
    m_member = false;
    m_memberCard.clear();
    m_discount = 100;
    SQL_YB_JSXX.Close();
}

void TFormXS_THD::DocumentLoaded()
{
    if (!HeaderOpen())
        return;
    // The dataset is closed before it gets its new statement and parameters. Its row belongs to
    // this kind and number of document, and PrintVariable reads the YB# values from it.
    SQL_YB_JSXX.Close();
    SQL_YB_JSXX.SetSQL(QStringLiteral("select * from YB_JSXX where DJLX=? and DJID=?"));
    SQL_YB_JSXX.SetParams({Kind().kind, HeaderText(QStringLiteral("ID"))});
    SQL_YB_JSXX.Open();
    if (IsNewDocument()) {
        // The defaults are written with line events paused, so the LX and ZDZK handlers return
        // early and do not act on a half-filled header. customerTerms runs once after the block,
        // when LX has its final value.
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_ZB, "JQH", Session().ComputerName);
        SetFieldText(SQL_ZB, "LX", DBComboBox_LX->currentText().isEmpty() ? kRetailSale : DBComboBox_LX->currentText());
        SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(1);
        SQL_ZB.FieldByName(QStringLiteral("ZDZK")).SetAsFloat(100);
        SQL_ZB.FieldByName(QStringLiteral("FKQX")).SetAsInteger(30);
        SQL_ZB.Post();
    }
    customerTerms();
    // Only a stored document that is still unaudited gets fresh totals. An audited one keeps the
    // figures it was audited with.
    if (!IsNewDocument() && !Audited() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        RecalcTotals();
    // A stored document that names a settlement method but has no settlement rows gets them
    // rebuilt from its header. Existing rows are left alone.
    if (!IsNewDocument() && !Audited() && SQL_JS.Active() && SQL_JS.IsEmpty() && !HeaderText(QStringLiteral("JSFSBM")).isEmpty())
        RebuildSettlementRows(SQL_JS, HeaderText(QStringLiteral("ID")), SQL_BM_JSFS, HeaderText(QStringLiteral("JSFSBM")));
    refreshQuantityCaption();
}

// ---- customer ---------------------------------------------------------------------------------

void TFormXS_THD::SQL_ZBDWBMSetText(const QString &text)
{
    PartnerEntered(text.trimmed(), true);
}

// A blank code leaves the card as it is. The clearing comes before the base class takes the
// customer over, so a caller that brings a new card has to store it after this call.
void TFormXS_THD::PartnerEntered(const QString &code, bool typed)
{
    // A card belongs to the customer it was read for.
    if (!code.trimmed().isEmpty())
        m_memberCard.clear();
    SalesDocumentForm::PartnerEntered(code, typed);
}

// SQL_BM_WLDW has to stand on the new customer by now, because customerTerms compares its code
// with the header's. The terms come first, as repriceLines reads them.
void TFormXS_THD::PartnerApplied()
{
    customerTerms();
    if (!Audited() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        repriceLines();
}

// Enters the same customer again after the box was changed. The box itself is read by repriceLines
// and priceNewLine when they choose a price.
void TFormXS_THD::CheckBox_PriceClick()
{
    if (HeaderOpen() && !Audited())
        PartnerEntered(HeaderText(QStringLiteral("DWBM")), false);
}

// The price setup of the customer row SQL_BM_WLDW stands on: a member buys at its own price kind
// and discount, anyone else at 100 % from PFJ (wholesale) or LSJ.
void TFormXS_THD::customerTerms()
{
    // The customer dataset may be closed, empty or on another row than the header's customer. In
    // each of these cases the document is priced as for a non-member.
    const bool found = SQL_BM_WLDW.Active() && !SQL_BM_WLDW.IsEmpty()
        && FieldText(SQL_BM_WLDW, "BM") == HeaderText(QStringLiteral("DWBM"));
    m_member = found && FieldNumber(SQL_BM_WLDW, "DWLX") == 3;
    if (m_member) {
        const double own = FieldNumber(SQL_BM_WLDW, "SYZK");
        // A discount of zero, compared to four decimals, means that none was agreed and must not
        // make the goods free: 0 becomes 100, while 85 stays 85.
        m_discount = isZero(own, 4) ? 100 : own;
        m_priceColumn = GetPriceKindColumn(FieldText(SQL_BM_WLDW, "SYJG"), QStringLiteral("LSJ"));
    } else {
        m_discount = 100;
        m_priceColumn = HeaderText(QStringLiteral("LX")) == kWholesaleSale ? QStringLiteral("PFJ") : QStringLiteral("LSJ");
    }
}

// Prices every line again under the current terms. The first source that answers wins: the last
// sale price if the box is ticked, then a promotion price, then the department's price.
void TFormXS_THD::repriceLines()
{
    const QString department = OwningDepartment();
    const QDate date = SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    const bool lastPrice = CheckBox_Price->isChecked();
    {
        LineEventsPaused quiet(Engine());
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            const QString drug = FieldText(SQL_MX, "YPBM");
            if (drug.isEmpty())
                continue;
            bool on = true;
            // The returned price only decides whether this branch is taken. The line is then
            // recalculated from its quantity and skips the rest of the loop, so the customer's
            // discount is not put on a last sale price.
            if (lastPrice && GetLastSalePrice(SQL_ZB, SQL_MX) > 0) {
                RecalcPrescriptionLine(QStringLiteral("XS"), SQL_MX, on, Doses());
                SQL_MX.Post();
                continue;
            }
            double price = GetPromotionPrice(department, drug, m_priceColumn, date);
            // A promotion price is not discounted a second time. Clearing DZ here makes the ZK
            // line below choose 100, even for a customer whose discount is 85, so the flags have
            // to be set before ZK.
            if (price > 0) {
                SetFieldText(SQL_MX, "DZ", QStringLiteral("F"));
                SetFieldText(SQL_MX, "JF", QStringLiteral("F"));
            } else {
                price = GetDepartmentPrice(department, drug, m_priceColumn, 0);
            }
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(isFlag(FieldText(SQL_MX, "DZ")) ? m_discount : 100);
            // The list price follows the new price, not the one the line had.
            SQL_MX.FieldByName(QStringLiteral("YJ")).Clear();
            SQL_MX.FieldByName(QStringLiteral("YJ_HS")).Clear();
            // Line events are paused, so writing the price does not update the rest of the line.
            // The explicit recalculation that follows does that before the row is posted.
            SQL_MX.FieldByName(anchorColumn()).SetAsFloat(price);
            RecalcLinePrices(QStringLiteral("SJ"), SQL_MX, false, 0, 0);
            SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

void TFormXS_THD::tbXFClick()
{
    // Audited documents are not refused here, since the history is only looked at. A customer is
    // required because the dialog is opened for its code.
    if (!HeaderOpen() || HeaderText(QStringLiteral("DWBM")).isEmpty())
        return;
    TFormCX_XFJL history(this, HeaderText(QStringLiteral("DWBM")));
    ui::runModal(history);
}

// ---- drug entry -------------------------------------------------------------------------------

bool TFormXS_THD::AddReturnLine(const QString &text, int mode)
{
    // Modes 1 to 4 are passed on as DrugLookup values, so they have to match that enumeration.
    // Mode 5 is a supervision code and takes its own path.
    if (!HeaderOpen() || Audited() || mode < 1 || mode > 5)
        return false;
    if (mode == 5) {
        // Entering a supervision code returns nothing, so success is read from its effect: either
        // the number of lines changed or the current line now holds another drug.
        const int before = SQL_MX.RecordCount();
        const QString drug = FieldText(SQL_MX, "YPBM");
        SupervisionCodeEntered(text);
        return SQL_MX.RecordCount() != before || FieldText(SQL_MX, "YPBM") != drug;
    }
    return AddDrugLine(text, static_cast<DrugLookup>(mode));
}

// The base class fills the common columns first; the return then adds its flags, quantities,
// warehouse and location. Pricing comes last, because it reads the drug code and the DZ flag set
// here.
void TFormXS_THD::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    const QString code = FieldText(drug, "BM");
    const QString department = OwningDepartment();
    {
        LineEventsPaused quiet(Engine());
        const struct
        {
            const char *line, *drug;
        } copied[] = {{"JFGZ", "JFGZ"}, {"JF", "JF_FLAG"}, {"ZP", "ZP_FLAG"}, {"DZ", "DZ_FLAG"},
                      {"CB", "CB_FLAG"}, {"JG", "JG_FLAG"}};
        // A flag column that the drug dataset lacks is skipped. The next loop gives JF, DZ, ZP and
        // JG an F when they are still empty, while CB and JFGZ keep whatever was copied.
        for (const auto &c : copied)
            if (const db::Field *from = drug.FindField(QLatin1String(c.drug)))
                SQL_MX.FieldByName(QLatin1String(c.line)).SetValue(from->Value());
        for (const char *flag : {"JF", "DZ", "ZP", "JG"})
            if (FieldText(SQL_MX, flag).isEmpty())
                SetFieldText(SQL_MX, flag, QStringLiteral("F"));
        // No batch is known yet, so the batch and its dates must not carry over from the drug row.
        // The list prices are emptied so that they follow the price set later.
        for (const char *cleared : {"SCPH", "SCRQ", "YXQZ", "YJ", "YJ_HS", "JS"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
        // Has to follow the clearing loop, which would wipe the scanned batch again.
        if (!ScannedBatch().isEmpty())
            SetFieldText(SQL_MX, "SCPH", ScannedBatch());
        // XS counts per dose and SL is the whole quantity. With 7 doses a new line starts at XS 1,
        // SL 7 and SS 7.
        SQL_MX.FieldByName(QStringLiteral("XS")).SetAsFloat(1);
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(Doses());
        SQL_MX.FieldByName(QStringLiteral("SS")).SetAsFloat(Doses());
        // A provisional cost until a batch gives the stock's.
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(ColumnNumber(drug, "JJ"));
        // The warehouse is tried in three steps: the form's default, then the department's default
        // for the drug's CCTJ, then the warehouse used last.
        QString warehouse = DefaultWarehouseCode(), name = DefaultWarehouseName();
        if (warehouse.isEmpty())
            GetDefaultWarehouse(warehouse, name, department, ColumnText(drug, "CCTJ"));
        if (warehouse.isEmpty()) {
            warehouse = LastWarehouseCode();
            name = LastWarehouseName();
        }
        SetLineWarehouse(warehouse, name);
        // The location is looked up after the warehouse and batch are settled, because both go
        // into the lookup.
        SetFieldText(SQL_MX, "HWBH",
                     GetGoodsLocation(department, warehouse, code, FieldText(SQL_MX, "SCPH"), ColumnText(drug, "HWBH"), 1));
        SyncDosePackQuantities(QStringLiteral("XS"), SQL_MX, Doses());
    }
    priceNewLine();
}

void TFormXS_THD::priceNewLine()
{
    // Follows the same order of price sources as repriceLines, for the current line only. This
    // branch ends with its own recalculation of the totals.
    if (CheckBox_Price->isChecked() && GetLastSalePrice(SQL_ZB, SQL_MX) > 0) {
        bool on = true;
        RecalcPrescriptionLine(QStringLiteral("XS"), SQL_MX, on, Doses());
        RecalcTotals();
        return;
    }
    const QString drug = FieldText(SQL_MX, "YPBM");
    double price = GetPromotionPrice(OwningDepartment(), drug, m_priceColumn,
                                     SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
    {
        LineEventsPaused quiet(Engine());
        if (price > 0) {
            SetFieldText(SQL_MX, "DZ", QStringLiteral("F"));
            SetFieldText(SQL_MX, "JF", QStringLiteral("F"));
        } else {
            // Also hands over the drug's own price from the same column, where repriceLines passes
            // 0.
            price = GetDepartmentPrice(OwningDepartment(), drug, m_priceColumn, GetDrugColumn(m_priceColumn, drug));
        }
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(isFlag(FieldText(SQL_MX, "DZ")) ? m_discount : 100);
    }
    // Called after the pause has ended and with no RecalcTotals behind it, so the totals depend on
    // what this write sets off. Keep it outside the block above.
    WriteLinePrice(anchorColumn(), price);
}

void TFormXS_THD::SupervisionCodeEntered(const QString &code)
{
    // The regulator knows a returned code as a purchase's when typed, as a return's when scanned.
    EnterInboundCode(code, CodeFromBarcodeBox() ? QStringLiteral("ReturnWareHouseIn") : QStringLiteral("PurchaseWareHouseIn"));
}

// ---- batches, discounts, warehouses -------------------------------------------------------------

void TFormXS_THD::SQL_MXSCPHSetText(db::Field &field, const QString &typed)
{
    // CheckFilled returns true when the value is missing. Without a drug there is no stock row to
    // search for, so the typed batch is not stored.
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    // Only batch-managed lines carry a batch.
    if (FieldText(SQL_MX, "CB") != QLatin1String("A"))
        return;
    const QString drug = FieldText(SQL_MX, "YPBM");
    const QString batch = LastUrlComponent(typed.trimmed());
    // Its own statement: the shared scratch query may be in use by the caller.
    QSqlQuery q = Connection().query(QStringLiteral("select CBJJ,SCRQ,YXQZ,CKBM,CKMC,HWBH from KC_KCDTB"
                                                    " where BMBM=? and YPBM=? and SCPH=? order by KCSL desc,CKBM"),
                                     {OwningDepartment(), drug, batch});
    // Only the first row is used, and the query puts the largest stock first. If a batch lies in
    // two warehouses with 4 and 9 pieces, the line takes cost, dates and warehouse from the one
    // with 9.
    const bool found = q.next();
    {
        LineEventsPaused quiet(Engine());
        // The batch is stored even when the department has no stock row for it. Cost, dates and
        // warehouse then stay as they were.
        field.SetAsString(batch);
        if (found) {
            // A stock row without a cost falls back to the drug's JJ, the same source that gives a
            // new line its provisional cost.
            double cost = db::convert::toFloat(q.value(0));
            if (isZero(cost, 4))
                cost = GetDrugColumn(QStringLiteral("JJ"), drug);
            SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
            SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(q.value(1));
            SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(q.value(2));
            SetLineWarehouse(db::convert::toText(q.value(3)), db::convert::toText(q.value(4)));
            if (!db::convert::toText(q.value(5)).isEmpty())
                SetFieldText(SQL_MX, "HWBH", db::convert::toText(q.value(5)));
        }
    }
    // Releases the statement before RecalcTotals, which may run queries of its own on the
    // connection.
    q.finish();
    if (found)
        RecalcTotals();
}

void TFormXS_THD::warehouseNameChanged()
{
    // Remembered before the check for paused events, so a warehouse set by code counts as well.
    // FillLineFromDrug falls back to it when no default is found.
    SetLastWarehouse(FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "CKMC"));
    if (!LineEvents())
        return;
    LineEventsPaused quiet(Engine());
    SetFieldText(SQL_MX, "HWBH",
                 GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"),
                                  FieldText(SQL_MX, "SCPH"), QString(), 3));
}

// Only the warehouse choice is refused here for an audited document. Clicks on the batch and the
// quantity are passed on to their own routines.
void TFormXS_THD::GridEditButtonClicked(const QString &field)
{
    if (!HeaderOpen())
        return;
    if (field == QLatin1String("SCPH")) {
        DBGridEh1Columns9EditButtonClick();
    } else if (field == QLatin1String("XS")) {
        EditLineCodes();
    } else if (field == QLatin1String("CKBM") && !Audited()) {
        if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
            return;
        QString code, name;
        // Leaving the dialog without a choice keeps the line's warehouse.
        if (ChooseWarehouse(code, name, OwningDepartment()))
            SetLineWarehouse(code, name);
    }
}

// ---- the copy of a sales slip -------------------------------------------------------------------

QList<ReferenceSource> TFormXS_THD::ReferenceSources()
{
    return {{QStringLiteral("销售出库单(&X)"), QStringLiteral("PopupMenu1_XSD"), [this] { tbCKClick(); }, {}}};
}

// Copies the header first, then the customer and its terms, and the lines last, since each line's
// warehouse and location depend on the department. Leaving the choice empty, or a slip that cannot
// be read, ends the copy before anything is written.
void TFormXS_THD::tbCKClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = ChooseReferenceDocument(QStringLiteral("XSD_ZB"), QStringLiteral("销售出库单"));
    if (chosen.isEmpty())
        return;
    QString customer, customerName, department, person, saleType;
    {
        QSqlQuery q =
            Connection().query(QStringLiteral("select DWBM,DWMC,BMBM,JBRBM,LX from XSD_ZB where ID=?"), {chosen});
        if (!q.next())
            return;
        customer = db::convert::toText(q.value(0));
        customerName = db::convert::toText(q.value(1));
        department = db::convert::toText(q.value(2));
        person = db::convert::toText(q.value(3));
        saleType = db::convert::toText(q.value(4)).trimmed();
    }
    SetFieldText(SQL_ZB, "BMBM", department);
    SetFieldText(SQL_ZB, "JBRBM", person);
    // Goods come back on the terms they were sold on; a retail-only operator keeps retail.
    if ((saleType == kRetailSale || saleType == kWholesaleSale) && (m_canUseWholesale || saleType == kRetailSale))
        SetTextIfDifferent(SQL_ZB, QStringLiteral("LX"), saleType);
    SetPartnerAsIs(customer, customerName);
    // Without a customer row there are no terms to work with, so the copy stops before any line is
    // added. Department, handler and sale type have been written by then and stay.
    if (!SQL_BM_WLDW.Active() || SQL_BM_WLDW.IsEmpty()) {
        WarnUser(this, QStringLiteral("参考单据中的客户不存在！"));
        return;
    }
    ShowPartnerBalances();
    customerTerms();
    // Tells fillSlipLine whether the slip was made in another department, in which case this
    // department's own default warehouse is tried before the slip's.
    const bool otherDepartment = GetOwningDepartment(department) != OwningDepartment();
    // Its own statement, not the shared scratch query.
    db::Dataset rows(&Connection());
    // The join adds the drug's storage columns and leaves out lines whose drug is no longer in
    // BM_YP. The alias keeps the drug's location apart from the columns that come with M.*.
    rows.SetSQL(QStringLiteral("select M.*,Y.CCTJ,Y.HWBH as PositionNumbers from XSD_MX M,BM_YP Y"
                               " where M.ID=? and M.YPBM=Y.BM order by M.XH"));
    rows.SetParams({chosen});
    rows.Open();
    // The return keeps no link to the slip, and its quantities are not held to what was sold.
    FillLinesFrom(rows, [&](const db::Dataset &row) { fillSlipLine(row, otherDepartment); });
}

void TFormXS_THD::fillSlipLine(const db::Dataset &row, bool otherDepartment)
{
    // Prices, discount, tax and cost are taken over as they were sold, with no new price lookup.
    // Each name in the list has to exist both in the slip's rows and in SQL_MX. Warehouse and
    // location are left out because they are decided below.
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "SCPH", "SCRQ", "YXQX",
                               "YXQZ", "JLDW", "MJSL", "JFGZ", "XS", "SL", "JS", "SS", "YJ", "YJ_HS", "ZK", "DJ",
                               "DJ_HS", "JE", "RT", "SE", "HJ", "CBJJ", "ZP", "DZ", "JF", "CB", "JG"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    // Records the slip's quantity separately, so it stays known when SL is edited on the return.
    SQL_MX.FieldByName(QStringLiteral("XSSL")).SetValue(row.FieldByName(QStringLiteral("SL")).Value());
    QString code = DefaultWarehouseCode(), name = DefaultWarehouseName();
    // The form's default warehouse wins. The department's default is tried only for a slip from
    // another department, and the slip's own warehouse is used if the code is still empty.
    if (code.isEmpty() && otherDepartment)
        GetDefaultWarehouse(code, name, OwningDepartment(), FieldText(row, "CCTJ"));
    if (code.isEmpty()) {
        code = FieldText(row, "CKBM");
        name = FieldText(row, "CKMC");
    }
    SetLineWarehouse(code, name);
    SetFieldText(SQL_MX, "HWBH",
                 GetGoodsLocation(OwningDepartment(), code, FieldText(row, "YPBM"), QString(),
                                  FieldText(row, "PositionNumbers"), 1));
}

// ---- printing -----------------------------------------------------------------------------------

std::optional<QString> TFormXS_THD::PrintVariable(const QString &name)
{
    // An empty result means the name is known but has no value; nullopt at the end means it is not
    // handled here. For HYKH the card read for this document comes first, then the customer's
    // first card in CARD order.
    if (name.compare(QLatin1String("HYKH"), Qt::CaseInsensitive) == 0) {
        if (!m_memberCard.isEmpty())
            return m_memberCard;
        QSqlQuery q = Connection().query(QStringLiteral("select CARD from HY_CARD where KHBM=? order by CARD"),
                                         {HeaderText(QStringLiteral("DWBM"))});
        return q.next() ? db::convert::toText(q.value(0)).trimmed() : QString();
    }
    if (name.startsWith(QLatin1String("YB#"), Qt::CaseInsensitive)) {
        if (!SQL_YB_JSXX.Active() || SQL_YB_JSXX.IsEmpty())
            return QString();
        // The three characters of the prefix are cut off and the rest is taken as a column name:
        // "YB#DJID" prints DJID. An unknown column prints as blank.
        const db::Field *f = SQL_YB_JSXX.FindField(name.mid(3));
        return f ? f->AsString() : QString();
    }
    return std::nullopt;
}

// ---- audit and hot keys -------------------------------------------------------------------------

bool TFormXS_THD::BeforeAudit(AuditDirection direction)
{
    // Only an audit is checked; the other direction passes straight through.
    if (direction != AuditDirection::Audit)
        return true;
    // The steps are worked through in order, and the first refusal, cancelled prompt or wrong
    // password ends the audit. The audit goes on only if none of them stops it.
    for (const PreAuditStep &step : MemberCardChecks(Connection(), SQL_ZB, m_memberCard, Session().CurrentRQ)) {
        if (step.kind == PreAuditStep::Kind::Refusal) {
            ShowMsgBox(this, step.text, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
            return false;
        }
        if (step.kind == PreAuditStep::Kind::CardPassword) {
            QString typed;
            if (!InputText(QStringLiteral("密码验证"), QStringLiteral("请输入会员卡密码："), 1, typed))
                return false;
            if (!CardPasswordMatches(Connection(), step.card, typed)) {
                ShowMsgBox(this, kWrongCardPassword, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
                return false;
            }
        }
    }
    return true;
}

// True means the key was dealt with, even if the user cancelled or the entry was refused. On a
// closed or audited document the result is false and nothing changes.
bool TFormXS_THD::HandleHotKey(int command)
{
    if (!HeaderOpen() || Audited())
        return false;
    switch (command) {
    case HotKey::WholeDiscount: {
        // Without the right to change prices the key is used up without a prompt.
        if (!m_canChangePrice)
            return true;
        QString value = QString::number(FieldNumber(SQL_ZB, "ZDZK"));
        if (!InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
            return true;
        db::Field &discount = SQL_ZB.FieldByName(QStringLiteral("ZDZK"));
        // The permitted range is taken from the field itself. When the text gives no usable value,
        // the refusal it carries is shown and the old discount stays.
        const TypedFigure typed = ReadWholeDiscount(value, FieldFigureRange(discount));
        if (!typed.value) {
            WarnUser(this, typed.refusal);
            return true;
        }
        // Writing the field sets off wholeDiscountChanged, which carries the discount to the lines
        // and the totals.
        discount.SetAsFloat(*typed.value);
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
        // Doses are whole and at least 1: 0.5 becomes 1 and 2.9 is cut to 2. Writing FS sets off
        // dosesChanged.
        SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(doses < 1 ? 1 : int(doses));
        return true;
    }
    case HotKey::MemberCard: {
        QString member, card;
        if (InputMemberCard(member, card, this)) {
            // The customer goes in first because PartnerEntered clears the stored card. In the
            // reverse order the card just read would be lost.
            PartnerEntered(member, false);
            m_memberCard = card;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace lumora::sales
