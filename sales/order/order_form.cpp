/*
 * Runs the entry form of a customer's order: it fills lines from a looked-up drug, another
 * document or a spreadsheet, and keeps prices and a sales-history grid in step with the header.
 * The header's customer and sales kind decide m_priceColumn, which SalePrice uses for each line
 * that is priced anew, so chooseCustomerTerms has to run before repriceLines. A change to a
 * calculated line field goes to lineArithmetic; code that rewrites many fields pauses the line
 * events first and recalculates the totals afterwards. m_historyKey remembers which customer and
 * drug the history was last read for, and clearing it forces a fresh read.
 */
#include "sales/order/order_form.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/session/date_format.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "masterdata/lists/import_data.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "purchasing/order/order_hooks.h"
#include "sales/kinds.h"
#include "sales/lines/pricing.h"
#include "sales/replenishment/replenishment_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::sales {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kSection = QStringLiteral("XDD");

// Blanks around the value and letter case are ignored, so " t " counts as set; empty text counts
// as not set.
bool isFlag(const QString &value)
{
    return value.trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

// A column missing on either side is skipped silently, so one list can serve tables whose columns
// differ.
void copyColumns(db::Dataset &to, const db::Dataset &from, std::initializer_list<const char *> columns)
{
    for (const char *column : columns)
        if (const db::Field *source = from.FindField(QLatin1String(column)))
            if (db::Field *target = to.FindField(QLatin1String(column)))
                target->SetValue(source->Value());
}

} // namespace

// An empty review number makes the private constructor build the ordinary entry form.
TFormXS_DHD::TFormXS_DHD(QWidget *parent) : TFormXS_DHD(parent, QString()) {}

// A non-empty number selects the review form: BeginReview runs before FormCreate and PrepareReview
// after it. The controls are built first because overrides such as ReadSettings and DocumentClosed
// use CheckBox_XSJL and btGenerate without a null test.
TFormXS_DHD::TFormXS_DHD(QWidget *parent, const QString &reviewNumber)
    : SalesKindForm(SalesKind(QStringLiteral("XDD")), parent), SQL_XSJL(FormDM->MainConnection.get())
{
    setWindowTitle(Kind().caption);
    buildControls();
    addLineColumns();
    applyWholesaleRight();
    if (!reviewNumber.isEmpty())
        BeginReview();
    // Called from this class's own constructor body, so virtual calls made inside it already reach
    // the overrides below; from a base constructor they would not.
    FormCreate();
    if (!reviewNumber.isEmpty()) {
        PrepareReview(reviewNumber);
        // A viewer: no slip is raised from it and the history has no line being entered.
        btGenerate->setVisible(false);
        // The grid's parent is the side panel, so the tick box above the history disappears
        // together with it.
        DBGridEh2->parentWidget()->setVisible(false);
    }
}

TFormXS_DHD::~TFormXS_DHD() = default;

std::unique_ptr<TFormXS_DHD> TFormXS_DHD::CreateForReview(QWidget *owner, const QString &number)
{
    // The constructor is private, which std::make_unique cannot call, hence the plain new.
    return std::unique_ptr<TFormXS_DHD>(new TFormXS_DHD(owner, number));
}

void TFormXS_DHD::buildControls()
{
    buildSalesKindControl();
    QGridLayout *header = HeaderLayout();
    // Each row holds the address of a member pointer, so the loop fills in the members themselves.
    const struct
    {
        QLabel **label;
        const char *name, *hint;
    } balances[] = {{&Label_YUSYE, "Label_YUSYE", "预收余额"},
                    {&Label_YINSYE, "Label_YINSYE", "应收余额"},
                    {&Label_YINFYE, "Label_YINFYE", "应付余额"}};
    // The three labels land in columns 1, 3 and 5 of row 2, leaving the even columns between them
    // free.
    int column = 1;
    for (const auto &b : balances) {
        *b.label = new QLabel(Panel_Header);
        (*b.label)->setObjectName(QLatin1String(b.name));
        (*b.label)->setToolTip(QString::fromUtf8(b.hint));
        header->addWidget(*b.label, 2, column);
        column += 2;
    }

    QGridLayout *footer = FooterLayout();
    DBEdit_YJS = new QLineEdit(Panel_Footer);
    DBEdit_YJS->setObjectName(QStringLiteral("DBEdit_YJS"));
    DBEdit_YJS->setMaximumWidth(120);
    footer->addWidget(new QLabel(QStringLiteral("预收："), Panel_Footer), 1, 2);
    footer->addWidget(DBEdit_YJS, 1, 3);
    btGenerate = new QPushButton(QStringLiteral("生成补货单(&B)"), Panel_Footer);
    btGenerate->setObjectName(QStringLiteral("btGenerate"));
    // Only an audited order raises a replenishment slip; none is open yet.
    btGenerate->setEnabled(false);
    footer->addWidget(btGenerate, 1, 4);
    SetControlTag(DBEdit_YJS, 9);
    BindHeaderEdit(DBEdit_YJS, QStringLiteral("YJS"));
    RegisterHotKeyControl(HotKey::FocusAdvance, DBEdit_YJS);
    connect(btGenerate, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGenerateClick(); }); });

    // The customer's last sales of the current drug, beside the lines.
    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("Panel_XSJL"));
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(4, 0, 0, 0);
    CheckBox_XSJL = new QCheckBox(QStringLiteral("显示历史销售记录"), side);
    CheckBox_XSJL->setObjectName(QStringLiteral("CheckBox_XSJL"));
    sideLayout->addWidget(CheckBox_XSJL);
    DBGridEh2 = new ui::DataGrid(side);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setToolTip(QStringLiteral("销售记录"));
    DBGridEh2->setReadOnly(true);
    DBGridEh2->setDataset(&SQL_XSJL);
    const struct
    {
        const char *field, *title;
    } history[] = {{"RQ", "日期"},     {"SL", "数量"}, {"DJ", "单价"}, {"JE", "金额"},
                   {"JBRMC", "经办人"}, {"ID", "单号"}, {"BZ", "备注"}};
    for (const auto &h : history)
        DBGridEh2->addColumn(QLatin1String(h.field), QString::fromUtf8(h.title));
    // Has to follow the loop above, because the RQ column does not exist before it.
    DBGridEh2->columnByField(QStringLiteral("RQ"))->setDisplayFormat(core::DateFormat());
    sideLayout->addWidget(DBGridEh2, 1);
    side->setFixedWidth(360);
    // The line grid is lifted out of the form's box layout and put back in a horizontal row with
    // the history panel. The index is read before removeWidget, since afterwards indexOf would no
    // longer find the grid; inserting at that index keeps the neighbours above and below in place.
    // Only the line grid stretches, as the panel has a fixed width.
    auto *form = qobject_cast<QBoxLayout *>(layout());
    const int at = form->indexOf(DBGridEh1);
    auto *beside = new QHBoxLayout;
    beside->setContentsMargins(0, 0, 0, 0);
    form->removeWidget(DBGridEh1);
    beside->addWidget(DBGridEh1, 1);
    beside->addWidget(side);
    form->insertLayout(at, beside, 1);
    // Without clearing the key, unticking the box would change nothing: customer and drug are the
    // same and the history is open, so the handler would return early. The clicked signal comes
    // from the user only, so setChecked in ReadSettings does not trigger this.
    connect(CheckBox_XSJL, &QCheckBox::clicked, this, [this] { m_historyKey.clear(), DBEdit_YPBMChange(); });
    // Moving to another line, editing one and reloading them all can each change the current drug.
    // All three signals may fire freely, because the key test spares a new query while an open
    // history already shows that customer and drug.
    connect(&SQL_MX, &db::Dataset::currentRowChanged, this, [this](int) { DBEdit_YPBMChange(); });
    connect(&SQL_MX, &db::Dataset::rowChanged, this, [this](int) { DBEdit_YPBMChange(); });
    connect(&SQL_MX, &db::Dataset::rowsReset, this, [this] { DBEdit_YPBMChange(); });
}

void TFormXS_DHD::addLineColumns()
{
    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},   {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},        {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},        {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false},  {"JLDW", "单位", 40, false, true},
        {"SL", "数量", 70, true, true},           {"YJ", "原价", 70, false, true},
        {"YJ_HS", "含税原价", 70, true, false},   {"ZK", "折扣(%)", 60, true, true},
        {"DJ", "单价", 70, true, true},           {"DJ_HS", "含税单价", 70, true, false},
        {"JE", "金额", 80, true, true},           {"RT", "税率(%)", 60, false, true},
        {"SE", "税额", 70, false, true},          {"HJ", "价税合计", 80, true, false},
        {"ZP", "赠品", 40, false, false},         {"DZ", "打折", 40, false, false},
        {"JF", "积分", 40, false, false},         {"JS", "整件数", 60, true, true},
        {"SS", "散装数", 60, true, true},         {"YFSL", "已发货数量", 70, false, true},
        {"WFSL", "未发货数量", 70, false, true},  {"KYSL", "库存数量", 70, false, true},
    });
}

// ---- settings -------------------------------------------------------------------------------

void TFormXS_DHD::ReadSettings()
{
    const ini::IniFile &ini = *FormDM->DefaultIni;
    // The history is shown unless a stored setting says otherwise.
    CheckBox_XSJL->setChecked(ini.ReadBool(kSection, QStringLiteral("XSJL"), true));
    m_salesKind = readSalesKind();
}

void TFormXS_DHD::WriteSettings()
{
    // Without the data module or its settings file there is nowhere to write, so the choices are
    // dropped quietly.
    if (!FormDM || !FormDM->DefaultIni)
        return;
    writeSalesKind(m_salesKind);
    try {
        FormDM->DefaultIni->WriteBool(kSection, QStringLiteral("XSJL"), CheckBox_XSJL->isChecked());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

QString TFormXS_DHD::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

// ---- header -----------------------------------------------------------------------------------

void TFormXS_DHD::InstallHeaderFieldHandlers()
{
    SalesKindForm::InstallHeaderFieldHandlers();
    // Assigned after the base has installed its handlers, so this one stands even if the base
    // gives LX a handler too.
    SQL_ZB.FieldByName(QStringLiteral("LX")).OnChange = [this](db::Field &) { SQL_ZBLXChange(); };
}

void TFormXS_DHD::SQL_ZBDWBMSetText(const QString &typed)
{
    PartnerEntered(typed.trimmed(), true);
}

void TFormXS_DHD::OpenPartnerRows(db::Dataset &p, const QString &code, bool typed)
{
    OpenCustomerEntry(p, code, typed);
}

// Does nothing for an empty code, a closed header or an audited order. Otherwise the steps build
// on each other: the base takes the customer, the terms are read from the header's DWBM, and the
// lines are priced with the column those terms give.
void TFormXS_DHD::PartnerEntered(const QString &code, bool typed)
{
    if (code.isEmpty() || !HeaderOpen() || Audited())
        return;
    // chooseCustomerTerms sets a discount for members only. Without this reset, going from a
    // member at 90 to a customer who is no member would leave 90 in force.
    SetWholeDiscount(100);
    SalesKindForm::PartnerEntered(code, typed);
    m_historyKey.clear();
    DBEdit_YPBMChange();
    chooseCustomerTerms();
    repriceLines();
}

void TFormXS_DHD::SQL_ZBLXChange()
{
    if (!HeaderOpen() || Audited())
        return;
    // Remembered for the next new order and saved by WriteSettings; an emptied kind leaves the
    // last choice standing.
    if (!HeaderText(QStringLiteral("LX")).isEmpty())
        m_salesKind = HeaderText(QStringLiteral("LX"));
    chooseCustomerTerms();
    // Before a customer is entered only the price column is updated; the lines are priced once
    // PartnerEntered runs.
    if (!HeaderText(QStringLiteral("DWBM")).isEmpty())
        repriceLines();
}

// Sets the price column for every customer but touches the whole-order discount only for a member.
// A member's own discount of 95 gives 95, while one of 0 means none is agreed and gives 100, the
// full price.
void TFormXS_DHD::chooseCustomerTerms()
{
    const CustomerTerms terms = ReadCustomerTerms(Connection(), HeaderText(QStringLiteral("DWBM")));
    m_priceColumn = CustomerPriceColumn(terms, HeaderText(QStringLiteral("LX")));
    if (terms.member)
        SetWholeDiscount(terms.ownDiscount > 0 ? terms.ownDiscount : 100);
}

void TFormXS_DHD::ShowPartnerBalances()
{
    showCustomerBalances(Label_YUSYE, Label_YINSYE, Label_YINFYE);
}

// ---- document state ---------------------------------------------------------------------------

void TFormXS_DHD::DocumentClosed()
{
    SQL_XSJL.Close();
    m_historyKey.clear();
    refreshOrderControls();
}

void TFormXS_DHD::DocumentLoaded()
{
    // A new order's kind is the form's; its change handler prices for the customer.
    if (IsNewDocument() && HeaderText(QStringLiteral("LX")).isEmpty())
        SetFieldText(SQL_ZB, "LX", m_salesKind);
    // A stored order skips the LX write above, so its price column has to be chosen here.
    // repriceLines is not called for it.
    chooseCustomerTerms();
    ShowPartnerBalances();
    m_historyKey.clear();
    DBEdit_YPBMChange();
    refreshOrderControls();
}

// Both arguments are ignored because the button state is read afresh from the document, which
// serves an audit and its reversal alike.
void TFormXS_DHD::AfterAudit(AuditDirection, bool)
{
    refreshOrderControls();
}

void TFormXS_DHD::refreshOrderControls()
{
    btGenerate->setEnabled(HeaderOpen() && Audited());
}

QString TFormXS_DHD::PrintTitle() const
{
    return Kind().caption;
}

double TFormXS_DHD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZHJ");
}

// ---- the sales history --------------------------------------------------------------------------

void TFormXS_DHD::DBEdit_YPBMChange()
{
    const QString customer = HeaderText(QStringLiteral("DWBM"));
    const QString drug = SQL_MX.Active() && !SQL_MX.IsEmpty() ? FieldText(SQL_MX, "YPBM") : QString();
    // The line break keeps the two codes apart: customer "1" with drug "23" would otherwise give
    // the same key as customer "12" with drug "3".
    const QString key = customer + QLatin1Char('\n') + drug;
    // A closed history always goes on to the steps below, even when the key is unchanged.
    if (key == m_historyKey && SQL_XSJL.Active())
        return;
    m_historyKey = key;
    SQL_XSJL.Close();
    // The dataset has just been closed, so an unticked box, a missing customer or a line without a
    // drug leaves the grid empty instead of showing another drug's sales.
    if (!CheckBox_XSJL->isChecked() || customer.isEmpty() || drug.isEmpty())
        return;
    // Newest first, with the higher number first among slips of one date, so the limit of ten
    // keeps the latest sales. The limit clause comes from the dialect because databases write it
    // differently.
    SQL_XSJL.SetSQL(QStringLiteral("select Z.RQ,Z.ID,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ from XSD_ZB Z,XSD_MX M "
                                   "where Z.ID=M.ID and Z.DWBM=? and M.YPBM=? order by Z.RQ desc,Z.ID desc")
                    + Connection().dialect().limit(10));
    SQL_XSJL.SetParams({customer, drug});
    SQL_XSJL.Open();
    ApplyGridLayout(*DBGridEh2, QString(), QString());
}

// ---- line entry -------------------------------------------------------------------------------

double TFormXS_DHD::SalePrice(const QString &drug, double fallback) const
{
    // A promotion price wins whenever it is not zero to six decimals: 12.5 is returned as it is,
    // while 0 leads to the department's price. The date is the one in the form's date field, not
    // the system clock, so changing it can change the price found.
    const double promoted = GetPromotionPrice(OwningDepartment(), drug, m_priceColumn, DateTimePicker_RQ->date());
    if (!isZero(promoted, 6))
        return promoted;
    return GetDepartmentPrice(OwningDepartment(), drug, m_priceColumn, fallback);
}

SqlCondition TFormXS_DHD::DrugLookupStatement(DrugLookup mode, const QString &typed) const
{
    // Supervision codes are left to the base statement; the purchasing lookup below serves all
    // other modes.
    if (mode == DrugLookup::SupervisionCode || mode == DrugLookup::SupervisionCodeInStock)
        return SalesKindForm::DrugLookupStatement(mode, typed);
    // Every enabled drug, with the department's stock net of the orders' reservations.
    const bool chosen = mode == DrugLookup::Chosen || mode == DrugLookup::AlternativeBarcode;
    return purchasing::OrderDrugLookup(Connection().dialect(), typed, chosen, OwningDepartment(), false, QString());
}

bool TFormXS_DHD::DrugRefused(const db::Dataset &drug)
{
    const QString category = FieldText(drug, "JYFL").trimmed();
    const QString scope = PartnerScope().trimmed();
    // Only a category the scope does not contain is refused: with scope "123", category "2" passes
    // and "4" does not. A drug without a category, or a customer without a scope, is not
    // restricted.
    if (!category.isEmpty() && !scope.isEmpty() && !scope.contains(category)) {
        WarnUser(this, kOutsideCustomerScope);
        return true;
    }
    return false;
}

// Writes to the current line without pausing events itself, so the caller decides whether the
// change handlers may answer. FillLineFromDrug wraps the call in a pause.
void TFormXS_DHD::takeDrugTerms(const db::Dataset &drug)
{
    // The left name is the line's column, the right one the drug's. A drug row lacking a column
    // leaves the line's value as it was.
    const struct
    {
        const char *line, *drug;
    } copied[] = {{"MJSL", "MJSL"}, {"JFGZ", "JFGZ"}, {"JF", "JF_FLAG"}, {"ZP", "ZP_FLAG"},
                  {"DZ", "DZ_FLAG"}, {"CB", "CB_FLAG"}, {"DJ_LSJ", "LSJ"}, {"DJ_ZDJ", "ZDJ"}};
    for (const auto &c : copied)
        if (const db::Field *f = drug.FindField(QLatin1String(c.drug)))
            SQL_MX.FieldByName(QLatin1String(c.line)).SetValue(f->Value());
    double rate = FieldNumber(drug, "RT");
    // A zero rate is taken as not filled in: with a default of 13 the line gets 13, and with a
    // default of 0 it stays at 0.
    if (isZero(rate, 4) && Settings().DefaultTaxRate > 0)
        rate = Settings().DefaultTaxRate;
    SQL_MX.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
    // Only a drug flagged for discount follows the order: at a whole discount of 90 it gets 90,
    // any other drug 100.
    SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(isFlag(FieldText(drug, "DZ_FLAG")) ? WholeDiscount() : 100);
}

// The base fills the line first and this form then overwrites the order's own fields. The pause
// covers that block, so half-filled values are not calculated with.
void TFormXS_DHD::FillLineFromDrug(const db::Dataset &drug)
{
    SalesKindForm::FillLineFromDrug(drug);
    {
        LineEventsPaused quiet(Engine());
        takeDrugTerms(drug);
        // The lookup's SL is the stock figure and goes to KYSL; the line's own SL is the ordered
        // quantity set next.
        SQL_MX.FieldByName(QStringLiteral("KYSL")).SetAsFloat(FieldNumber(drug, "SL"));
        // A new line starts as one loose unit, wholly undelivered: SL, SS and WFSL are 1 and the
        // whole packs in JS are 0.
        for (const char *one : {"SL", "SS", "WFSL"})
            SQL_MX.FieldByName(QLatin1String(one)).SetAsFloat(1);
        SQL_MX.FieldByName(QStringLiteral("JS")).SetAsFloat(0);
        for (const char *cleared : {"YJ", "YJ_HS", "YFSL"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
    }
    // The price is written after the pause has ended, with the quantity, discount and tax rate
    // already in the line. A lookup row without the price column passes 0 as the fallback.
    const db::Field *own = drug.FindField(m_priceColumn);
    WriteLinePrice(TrackedSalePriceColumn(), SalePrice(FieldText(drug, "BM"), own ? own->AsFloat() : 0));
}

void TFormXS_DHD::InstallLineFieldHandlers()
{
    SalesKindForm::InstallLineFieldHandlers();
    for (const char *name : {"SL", "ZP", "JS", "SS", "DJ", "DJ_HS", "YJ", "YJ_HS", "ZK", "RT", "JE", "SE", "HJ"}) {
        // The handler captures this copy by value, as it runs long after the loop has ended.
        const QString field = QLatin1String(name);
        SQL_MX.FieldByName(field).OnChange = [this, field](db::Field &) { lineArithmetic(field); };
    }
    SQL_MX.FieldByName(QStringLiteral("ZK")).OnSetText = [this](db::Field &f, const QString &t) { SQL_MXZKSetText(f, t); };
}

// The calculations write the very fields whose handlers lead here. The pause makes those nested
// calls return at the first test, so one edit is worked through once and the totals follow after
// it.
void TFormXS_DHD::lineArithmetic(const QString &field)
{
    if (!LineEvents())
        return;
    {
        LineEventsPaused quiet(Engine());
        bool on = true;
        // The order of the two calls depends on what was edited. An edited quantity is the source,
        // so the packs are derived from it last; edited packs have to be turned into a quantity
        // first, or the amounts would be worked out from the old SL.
        if (field == QLatin1String("SL") || field == QLatin1String("ZP")) {
            RecalcPrescriptionLine(QStringLiteral("SL_XD"), SQL_MX, on, 0);
            SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
        } else if (field == QLatin1String("JS") || field == QLatin1String("SS")) {
            SyncPackQuantities(field, SQL_MX);
            RecalcPrescriptionLine(QStringLiteral("SL_XD"), SQL_MX, on, 0);
        } else {
            RecalcPrescriptionLine(field, SQL_MX, on, 0);
        }
    }
    RecalcTotals();
}

void TFormXS_DHD::ApplyWholeDiscount(double discount)
{
    if (!SQL_MX.Active())
        return;
    {
        // Paused so that a discount applied to many lines does not run lineArithmetic and the
        // totals for each of them; the totals are taken once below.
        LineEventsPaused quiet(Engine());
        ApplyDiscountToLines(SQL_MX, discount);
    }
    RecalcTotals();
}

void TFormXS_DHD::repriceLines()
{
    if (Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    {
        LineEventsPaused quiet(Engine());
        const QString track = TrackedSalePriceColumn();
        // The loop moves the dataset's cursor, so the user's line is noted here and restored at
        // the end.
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            const QString drug = FieldText(SQL_MX, "YPBM");
            // A line still waiting for its drug has nothing to price.
            if (drug.isEmpty())
                continue;
            // There is no lookup row here to take a price from, so the fallback is 0.
            SQL_MX.FieldByName(track).SetAsFloat(SalePrice(drug, 0));
            RecalcLinePrices(QStringLiteral("SJ"), SQL_MX, false, 0, 0);
            // Pending edits are posted before the cursor moves on; a row already in browse state
            // has nothing to post.
            if (SQL_MX.State() != db::DatasetState::Browse)
                SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

// ---- import -----------------------------------------------------------------------------------

void TFormXS_DHD::ImportLines()
{
    if (!HeaderOpen() || Audited())
        return;
    ImportDocumentLines([this] { masterdata::TFormImportData::Execute(this, DBGridEh1, kSection); }, WholeDiscount());
}

// Fills in what the imported row left blank and keeps the figures it brought. Quantities are
// settled before amounts, because the price calculation at the end needs them. Without a drug row
// the flags are left alone.
void TFormXS_DHD::CompleteImportedLine(const db::Dataset &drug, bool, double discount)
{
    if (drug.Active() && !drug.IsEmpty()) {
        const struct
        {
            const char *line, *drug;
        } copied[] = {{"JFGZ", "JFGZ"}, {"ZP", "ZP_FLAG"}, {"DZ", "DZ_FLAG"}, {"JF", "JF_FLAG"}, {"CB", "CB_FLAG"}};
        for (const auto &c : copied)
            SQL_MX.FieldByName(QLatin1String(c.line)).SetValue(drug.FieldByName(QLatin1String(c.drug)).Value());
    }
    // The sum only tells whether either pack field is filled. SL 24 with no packs derives the
    // packs from SL; SL 0 with JS 2 and SS 4 derives SL from the packs; when both are given,
    // neither is touched.
    const double packs = FieldNumber(SQL_MX, "JS") + FieldNumber(SQL_MX, "SS");
    if (FieldNumber(SQL_MX, "SL") > 0 && isZero(packs, 4))
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    else if (isZero(FieldNumber(SQL_MX, "SL"), 4) && packs > 0)
        SyncPackQuantities(QStringLiteral("SS"), SQL_MX);
    // Comes after the quantity is settled, since all of it is still to be delivered.
    SQL_MX.FieldByName(QStringLiteral("WFSL")).SetAsFloat(FieldNumber(SQL_MX, "SL"));
    // An imported amount is kept and only a missing HJ is added: JE 100 and SE 13 give 113.
    // Without an amount the line is priced from its other fields.
    if (!isZero(FieldNumber(SQL_MX, "JE"), 4)) {
        if (isZero(FieldNumber(SQL_MX, "HJ"), 4))
            SQL_MX.FieldByName(QStringLiteral("HJ"))
                .SetAsFloat(RoundMoney(QStringLiteral("价税合计"), FieldNumber(SQL_MX, "JE") + FieldNumber(SQL_MX, "SE")));
    } else {
        RecalcLinePrices(QStringLiteral("SJ"), SQL_MX, true, discount, Settings().DefaultTaxRate);
    }
}

// ---- references -------------------------------------------------------------------------------

QList<ReferenceSource> TFormXS_DHD::ReferenceSources()
{
    return {
        {QStringLiteral("采购订货单(&C)"), QStringLiteral("PopupMenu1_DHD"), [this] { PopupMenu1_DHDClick(); }, {}},
        {QStringLiteral("销售订货单(&D)"), QStringLiteral("PopupMenu1_XDD"), [this] { PopupMenu1_XDDClick(); }, {}},
    };
}

void TFormXS_DHD::PopupMenu1_DHDClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = ChooseReferenceDocument(QStringLiteral("DHD_ZB"), QStringLiteral("采购订货单"), 0, true);
    if (chosen.isEmpty())
        return;
    db::Dataset rows(&Connection());
    rows.SetSQL(QStringLiteral("select * from DHD_MX where ID=? order by NB"));
    rows.SetParams({chosen});
    rows.Open();
    const QString track = TrackedSalePriceColumn();
    FillLinesFrom(rows, [this, &track](const db::Dataset &row) {
        // Takes the goods and quantities only; the purchase order's prices are left out on
        // purpose.
        copyColumns(SQL_MX, row, {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "YXQX", "JLDW",
                                  "SL", "JS", "SS"});
        SQL_MX.FieldByName(QStringLiteral("WFSL")).SetAsFloat(FieldNumber(row, "SL"));
        const QString code = FieldText(row, "YPBM");
        db::Dataset drug(&Connection());
        drug.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
        drug.SetParams({code});
        drug.Open();
        // A drug no longer in BM_YP brings no flags, tax rate or discount, but its line is still
        // added and priced by its code.
        if (!drug.IsEmpty())
            takeDrugTerms(drug);
        // Priced for this customer today, not at the purchase price.
        SQL_MX.FieldByName(track).SetAsFloat(SalePrice(code, 0));
        // Runs last, when the quantity, discount, tax rate and price are all in the line.
        RecalcLinePrices(QStringLiteral("SJ"), SQL_MX, false, 0, 0);
    });
}

void TFormXS_DHD::PopupMenu1_XDDClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = ChooseReferenceDocument(QStringLiteral("XDD_ZB"), QStringLiteral("销售订货单"), 0, false);
    if (chosen.isEmpty())
        return;
    db::Dataset rows(&Connection());
    rows.SetSQL(QStringLiteral("select * from XDD_MX where ID=? order by NB"));
    rows.SetParams({chosen});
    rows.Open();
    FillLinesFrom(rows, [this](const db::Dataset &row) {
        // As they were ordered, prices and amounts included.
        copyColumns(SQL_MX, row, {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "YXQX", "JLDW",
                                  "MJSL", "JFGZ", "SL", "JS", "SS", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "DJ_LSJ",
                                  "DJ_ZDJ", "JE", "RT", "SE", "HJ", "JF", "ZP", "DZ", "CB"});
        // The source order may be partly delivered, so its own WFSL is not copied. With 10 ordered
        // and 6 delivered there, the new line still starts at 10 undelivered.
        SQL_MX.FieldByName(QStringLiteral("WFSL")).SetAsFloat(FieldNumber(row, "SL"));
    });
}

// ---- replenishment ------------------------------------------------------------------------------

void TFormXS_DHD::btGenerateClick()
{
    // The same condition that enables the button, tested again because this method is public and
    // can be called without it.
    if (!HeaderOpen() || !Audited())
        return;
    OpenReplenishmentForOrder(this, HeaderText(QStringLiteral("ID")));
}

} // namespace lumora::sales
