/*
 * Runs the window side of the purchase receiving note: grid columns, entry of a line by hand, by
 * code or by import, filling from earlier documents, and the options handed to the audit. A line
 * takes its descriptive data and its sale prices, warehouse and storage location from the drug
 * row, a department price row or the cited document, and the shared document form is left to price
 * and recalculate it. Typed sale prices, a chosen reference document and a bill taken from an
 * upstream supplier all set one flag, m_salePricesMarked, which FillPostingInput passes to posting
 * and DocumentClosed resets. Booking itself is not done here.
 */
#include "purchasing/receiving/receiving_note.h"

#include "core/dm.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"
#include "forms/lists/settlement_history.h"
#include "masterdata/lists/import_data.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/distributor/distributor_service.h"
#include "purchasing/kinds.h"
#include "purchasing/receiving/settlement_split.h"
#include "purchasing/distributor/upstream_bill_pickers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>


namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kCaption = QStringLiteral("提示：");
constexpr int kShift = 0x10;
constexpr int kTab = 0x09;

const DocumentKind &receivingKind()
{
    return PurchasingKind(QStringLiteral("RKD"));
}

} // namespace

// The check boxes and grid columns are created before FormCreate because ReadSettings, the price
// fills and the reference code use them without a null check.
TFormCG_RKD::TFormCG_RKD(QWidget *parent)
    : TDocumentForm(receivingKind(), parent)
{
    LoadSKServerURL();
    buildControls();
    addLineColumns();
    FormCreate();
}

TFormCG_RKD::~TFormCG_RKD() = default;

void TFormCG_RKD::buildControls()
{
    QGridLayout *header = HeaderLayout();
    CheckBox_Price1 = new QCheckBox(QStringLiteral("使用当前供货商最近一次供货价格"), Panel_Header);
    CheckBox_Price1->setObjectName(QStringLiteral("CheckBox_Price1"));
    CheckBox_Price2 = new QCheckBox(QStringLiteral("分部门填写售价"), Panel_Header);
    CheckBox_Price2->setObjectName(QStringLiteral("CheckBox_Price2"));
    header->addWidget(CheckBox_Price1, 1, 6, 1, 2);
    header->addWidget(CheckBox_Price2, 2, 6, 1, 2);
    // The remark stays editable on an audited note, whose save stores it.
    SetControlTag(Edit_BZ, 0);
    // Both boxes share one handler, which enters the supplier again. Qt emits clicked for user
    // clicks but not for setChecked, so restoring the saved choices in ReadSettings does not set
    // it off.
    connect(CheckBox_Price1, &QCheckBox::clicked, this, &TFormCG_RKD::CheckBox_Price1Click);
    connect(CheckBox_Price2, &QCheckBox::clicked, this, &TFormCG_RKD::CheckBox_Price1Click);
}

void TFormCG_RKD::addLineColumns()
{
    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},   {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},        {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},        {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false},  {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, true, true},     {"YXQZ", "有效期至", 80, true, true},
        {"JLDW", "单位", 40, false, true},        {"SL", "数量", 70, true, true},
        {"YJ", "原价", 70, true, false},          {"YJ_HS", "含税原价", 70, true, false},
        {"ZK", "折扣(%)", 60, true, false},       {"DJ", "单价", 70, true, true},
        {"DJ_HS", "含税单价", 70, true, false},   {"JE", "金额", 80, true, true},
        {"RT", "税率(%)", 60, true, false},       {"SE", "税额", 70, true, false},
        {"HJ", "价税合计", 80, true, false},      {"ZKJE", "折扣额", 70, false, false},
        {"PFJ", "批发价", 70, true, false},       {"LSJ", "零售价", 70, true, false},
        {"HYJ", "会员价", 70, true, false},       {"JS", "整件数", 60, true, true},
        {"SS", "散装数", 60, true, true},         {"CKBM", "仓库编码", 70, true, true},
        {"CKMC", "仓库名称", 90, false, true},    {"HWBH", "货位编号", 70, true, true},
        {"YXFL", "营销分类", 80, true, false},    {"BZ", "备注", 120, true, true},
    });
    // The codes of the line open from the quantity, the warehouse picker from the warehouse.
    DBGridEh1->columnByField(QStringLiteral("SL"))->setAlwaysShowEditButton(true);
    DBGridEh1->columnByField(QStringLiteral("CKBM"))->setAlwaysShowEditButton(true);
}

// ---- settings -------------------------------------------------------------------------------

void TFormCG_RKD::ReadSettings()
{
    const ini::IniFile &ini = *FormDM->DefaultIni;
    CheckBox_Price1->setChecked(ini.ReadBool(QStringLiteral("RKD"), QStringLiteral("DJ1"), false));
    CheckBox_Price2->setChecked(ini.ReadBool(QStringLiteral("RKD"), QStringLiteral("DJ2"), false));
    // With automatic sale prices the box is hidden but keeps its saved check mark, which is why
    // fillSalePrices tests its visibility as well as its state.
    CheckBox_Price2->setVisible(!Settings().AutoSalePrice);

    QStringList classes;
    // The pick list holds only the classes flagged T, in code order. It is read here, so a class
    // enabled later appears once the settings are read again.
    QSqlQuery q = Connection().query(QStringLiteral("select MC from BM_YXFL where QY_FLAG=? order by BM"),
                                     {QStringLiteral("T")});
    while (q.next())
        classes << q.value(0).toString();
    DBGridEh1->columnByField(QStringLiteral("YXFL"))->setPickItems(classes);
}

void TFormCG_RKD::WriteSettings()
{
    // With no data module or settings file the choices are dropped quietly.
    if (!FormDM || !FormDM->DefaultIni)
        return;
    ini::IniFile &ini = *FormDM->DefaultIni;
    try {
        ini.WriteBool(QStringLiteral("RKD"), QStringLiteral("DJ1"), CheckBox_Price1->isChecked());
        ini.WriteBool(QStringLiteral("RKD"), QStringLiteral("DJ2"), CheckBox_Price2->isChecked());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

// ---- field handlers ---------------------------------------------------------------------------

void TFormCG_RKD::InstallLineFieldHandlers()
{
    // The base handlers go in first, so that the assignments below win for the fields they share.
    TDocumentForm::InstallLineFieldHandlers();
    // A price typed into one line marks the whole note, not just that line. The audit is then told
    // to write the sale prices of the note's lines.
    for (const char *price : {"PFJ", "LSJ", "HYJ"})
        SQL_MX.FieldByName(QLatin1String(price)).OnSetText = [this](db::Field &f, const QString &t) {
            SetDecimalFieldText(f, t);
            m_salePricesMarked = true;
        };
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &t) { batchTyped(f, t); };
    SQL_MX.FieldByName(QStringLiteral("CKBM")).OnSetText = [this](db::Field &, const QString &t) { LineWarehouseTyped(t); };
    // The handler hangs on the name but reads the code too, so CKBM has to be set before CKMC;
    // otherwise the old code would be remembered with the new name and used to find the location.
    // The last warehouse is remembered even while line events are paused, the location lookup is
    // not done then.
    SQL_MX.FieldByName(QStringLiteral("CKMC")).OnChange = [this](db::Field &) {
        SetLastWarehouse(FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "CKMC"));
        if (LineEvents())
            SetFieldText(SQL_MX, "HWBH",
                    GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"),
                                     FieldText(SQL_MX, "SCPH"), FieldText(SQL_MX, "HWBH"), 3));
    };
    SQL_MX.FieldByName(QStringLiteral("YXFL")).OnSetText = [this](db::Field &f, const QString &t) {
        marketingClassTyped(f, t);
    };
}

void TFormCG_RKD::batchTyped(db::Field &field, const QString &typed)
{
    // Only batch-tracked drugs carry a batch; a scanned address keeps the part after its end.
    if (FieldText(SQL_MX, "CB") != QLatin1String("A"))
        return;
    // Stored before the lookup below, which reads SCPH back from the line. For a drug whose CB is
    // not A the method has already returned, so the typed text is discarded and the field keeps
    // its value.
    field.SetAsString(LastUrlComponent(typed.trimmed()));
    SetFieldText(SQL_MX, "HWBH",
            GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"), FieldText(SQL_MX, "SCPH"),
                             FieldText(SQL_MX, "HWBH"), 3));
}

void TFormCG_RKD::marketingClassTyped(db::Field &field, const QString &typed)
{
    // CheckFilled returns true when the value is missing. The drug code is required first because
    // the update below finds its row by it.
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    field.SetAsString(typed.trimmed());
    // The drug learns its class at once, outside the note; a failure leaves it as it was.
    Connection().tryExecute(QStringLiteral("update BM_YP set YXFL=? where BM=?"),
                            {field.AsString(), FieldText(SQL_MX, "YPBM")});
}

// The quantity button has no audit check, so the codes of a line can be opened on an audited note
// too, provided the drug's JG flag is set. The warehouse button needs an unaudited note and a line
// with a drug, and a cancelled picker leaves the warehouse as it was.
void TFormCG_RKD::GridEditButtonClicked(const QString &field)
{
    if (!HeaderOpen())
        return;
    if (field == QLatin1String("SL")) {
        if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
            return;
        if (SQL_MX.FieldByName(QStringLiteral("JG")).AsBoolean())
            EditLineCodes();
    } else if (field == QLatin1String("CKBM") && !Audited() && !FieldText(SQL_MX, "YPBM").isEmpty()) {
        QString code, name;
        if (ChooseWarehouse(code, name, OwningDepartment()))
            SetLineWarehouse(code, name);
    }
}

// ---- supplier ---------------------------------------------------------------------------------

void TFormCG_RKD::SQL_ZBDWBMSetText(const QString &typed)
{
    PartnerEntered(typed.trimmed(), true);
}

void TFormCG_RKD::PartnerApplied()
{
    // A change of supplier makes the last purchase prices of the existing lines out of date, so
    // they are priced again, but only when the user asked for such prices and there are lines to
    // price.
    if (CheckBox_Price1->isChecked() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        RepriceByLastPurchase(WholeDiscount(), false);
}

void TFormCG_RKD::CheckBox_Price1Click()
{
    // Enters the supplier already on the note again, so that the new choice takes effect without
    // retyping it. An audited note keeps its prices.
    if (HeaderOpen() && !Audited())
        PartnerEntered(FieldText(SQL_ZB, "DWBM"), false);
}

// ---- document state ---------------------------------------------------------------------------

void TFormCG_RKD::DocumentClosed()
{
    // The mark belongs to one note. If it survived the close, the next note's audit would be told
    // to write sale prices nobody had entered.
    m_salePricesMarked = false;
}

// ---- audit -----------------------------------------------------------------------------------

void TFormCG_RKD::FillPostingInput(PostingInput &input, AuditDirection)
{
    // The part is filled in place through the reference. The direction is ignored, so an audit and
    // a cancel receive the same input.
    ReceivingPostingInput &note = input.part<ReceivingPostingInput>();
    note.salePricesMarked = m_salePricesMarked;
    note.pricesByDepartment = CheckBox_Price2->isChecked();
    note.generated = ReadGeneratedGspDocuments(this);
}

// ---- line entry -------------------------------------------------------------------------------

bool TFormCG_RKD::LineEntryRefused()
{
    // Under strict GSP operation lines are typed only once an acceptance was referenced.
    if (Settings().StrictGspFlow && !ReferenceUsed()) {
        WarnUser(this, QStringLiteral("根据GSP要求，必须先验收才能入库！\r正确的操作方法是：点击[参考]，选择相应的[采购验收单]。"));
        return true;
    }
    return PartnerOrDepartmentMissing();
}

void TFormCG_RKD::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    {
        // Line events stay paused up to the end of this block, while the old price fields are
        // cleared and the sale prices and location are filled. The purchase price is set after it,
        // with the events back as they were.
        LineEventsPaused quiet(Engine());
        for (const char *cleared : {"YJ", "YJ_HS"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
        fillSalePrices(drug);
        // The batch is passed empty because a new line has none yet; batchTyped repeats the lookup
        // once one is entered.
        SetFieldText(SQL_MX, "HWBH",
                GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(drug, "BM"), QString(),
                                 FieldText(drug, "HWBH"), 1));
    }
    fillPurchasePrice(drug);
}

// Starts from the drug's own prices and replaces them with the department's row when that option
// is on. The row replaces all three, even where one is null: a drug at 10, 12 and 11 with a row of
// 9, null and 10 gives 9, no retail price and 10. Without a row the drug's prices stand.
void TFormCG_RKD::fillSalePrices(const db::Dataset &drug)
{
    const char *prices[] = {"PFJ", "LSJ", "HYJ"};
    QVariant values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = drug.FieldByName(QLatin1String(prices[i])).Value();
    // isVisibleTo asks whether the box was hidden within the form, so the test also holds while
    // the form itself is not on screen.
    if (CheckBox_Price2->isChecked() && CheckBox_Price2->isVisibleTo(this)) {
        QSqlQuery q = Connection().query(QStringLiteral("select PFJ,LSJ,HYJ from YP_PRICE where BMBM=? and YPBM=?"),
                                         {OwningDepartment(), FieldText(drug, "BM")});
        if (q.next())
            for (int i = 0; i < 3; ++i)
                values[i] = q.value(i);
    }
    for (int i = 0; i < 3; ++i)
        SQL_MX.FieldByName(QLatin1String(prices[i])).SetValue(values[i]);
}

void TFormCG_RKD::fillPurchasePrice(const db::Dataset &drug)
{
    PriceNewLine(drug, CheckBox_Price1->isChecked(), WholeDiscount());
}

void TFormCG_RKD::SupervisionCodeEntered(const QString &code)
{
    EnterInboundCode(code, QStringLiteral("PurchaseWareHouseIn"));
}

void TFormCG_RKD::ImportLines()
{
    if (!HeaderOpen() || Audited())
        return;
    // The department is checked before the import dialog opens, and the focus moves to the field
    // that has to be filled.
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门"))) {
        DBLookupComboboxEh_BM->setFocus();
        return;
    }
    ImportDocumentLines([this] { masterdata::TFormImportData::Execute(this, DBGridEh1, QStringLiteral("RKD")); },
                        WholeDiscount());
}

} // namespace lumora::purchasing

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

// ---- references -------------------------------------------------------------------------------

QList<ReferenceSource> TFormCG_RKD::ReferenceSources()
{
    // The first three entries share one handler and differ only in the source they pass. The last
    // member is an optional condition: the distributor entry depends on a configured service
    // address, the others leave it empty.
    return {
        {QStringLiteral("采购订货单(&D)"), QStringLiteral("PopupMenu1_DHD"),
         [this] { PopupMenu1_DHDClick(DocumentSource::Order); }, {}},
        {QStringLiteral("采购验收单(&D)"), QStringLiteral("PopupMenu1_YSD"),
         [this] { PopupMenu1_DHDClick(DocumentSource::Acceptance); }, {}},
        {QStringLiteral("采购入库单(&R)"), QStringLiteral("PopupMenu1_RKD"),
         [this] { PopupMenu1_DHDClick(DocumentSource::ReceivingNote); }, {}},
        {QStringLiteral("时空软件上游企业出库单(&S)"), QStringLiteral("PopupMenu1_SK_CKD"),
         [this] { PopupMenu1_SK_CKDClick(); }, [] { return !DistributorServiceUrl().isEmpty(); }},
        {QStringLiteral("电子监管网上游企业出库单(&U)"), QStringLiteral("PopupMenu1_UP_CKD"),
         [this] { PopupMenu1_UP_CKDClick(); }, {}},
    };
}

// Lets the user pick an order, an acceptance or another receiving note, records the citation in
// the header, then takes over the supplier and the lines. Closing the picker without a choice
// still updates the citation but leaves supplier and lines alone.
void TFormCG_RKD::PopupMenu1_DHDClick(DocumentSource source)
{
    if (ReferenceRefused())
        return;
    struct Table
    {
        const char *caption, *header, *lines, *quantity;
        int mode; // the picker's mode 4 lists only documents nobody cites yet
    };
    // Indexed by the DocumentSource value, so the rows must stay in the order of that enumeration:
    // order, acceptance, receiving note.
    static const Table tables[] = {
        {"采购订货单", "DHD_ZB", "DHD_MX", "WDSL", 4},
        {"采购验收单", "YSD_ZB", "YSD_MX", "HGSL", 4},
        {"采购入库单", "RKD_ZB", "RKD_MX", "SL", 0},
    };
    const Table &t = tables[int(source)];
    const QString chosen = ChooseReferenceDocument(QLatin1String(t.header), QString::fromUtf8(t.caption), t.mode);
    // The citation goes with the save, which takes the cited document's mark.
    switch (source) {
    case DocumentSource::Order:
        // Written even when nothing was chosen, so an empty choice removes an earlier citation.
        SetFieldText(SQL_ZB, "ID_DHD", chosen);
        break;
    case DocumentSource::Acceptance:
        SetFieldText(SQL_ZB, "ID_YSD", chosen);
        // LineEntryRefused reads this mark under strict GSP operation: choosing an acceptance
        // opens line entry, and an empty choice closes it again.
        SetReferenceUsed(!chosen.isEmpty());
        break;
    case DocumentSource::ReceivingNote:
        // Copying a receiving note drops any order cited before, whether or not a note was chosen.
        SetFieldText(SQL_ZB, "ID_DHD", QString());
        break;
    }
    // This test has to follow the switch, which also handles the empty choice.
    if (chosen.isEmpty())
        return;
    QSqlQuery partner = Connection().query(QStringLiteral("select DWBM,DWMC from %1 where ID=?")
                                               .arg(db::Dialect::quote(QLatin1String(t.header))),
                                           {chosen});
    const bool found = partner.next();
    const QString code = found ? partner.value(0).toString() : QString();
    const QString name = found ? partner.value(1).toString() : QString();
    db::Dataset rows(&Connection());
    // Only the table name is put into the text, quoted and taken from the fixed table above; the
    // document number is bound. Sorting by NB keeps the lines in the order of the cited document.
    rows.SetSQL(QStringLiteral("select * from %1 where ID=? order by NB").arg(db::Dialect::quote(QLatin1String(t.lines))));
    rows.SetParams({chosen});
    rows.Open();
    // The header's partner first, so that the lines' warehouses and prices are the note's.
    if (found) {
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), code);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), name);
    }
    FillLinesFrom(rows, [&](const db::Dataset &row) { fillReferencedLine(source, row); });
    // The copied lines carry sale prices from the reference or the drug, which count as filled in
    // just like typed ones.
    m_salePricesMarked = true;
    SetPartnerAsIs(HeaderText(QStringLiteral("DWBM")), HeaderText(QStringLiteral("DWMC")));
}

// Builds one note line from a cited line: descriptive columns first, then quantity and prices,
// then the recalculation, and last what depends on the drug row, namely the code flag, sale
// prices, warehouse and location.
void TFormCG_RKD::fillReferencedLine(DocumentSource source, const db::Dataset &row)
{
    // An order line gives no batch, production date or expiry, so these remain to be entered on
    // the note.
    const bool batches = source != DocumentSource::Order;
    QStringList copied{QStringLiteral("YPBM"), QStringLiteral("YPTM"), QStringLiteral("YPMC"), QStringLiteral("YPGG"),
                       QStringLiteral("JXMC"), QStringLiteral("CDMC"), QStringLiteral("SCCJ"), QStringLiteral("PZWH"),
                       QStringLiteral("YXQX")};
    if (batches)
        copied << QStringLiteral("SCPH") << QStringLiteral("SCRQ") << QStringLiteral("YXQZ");
    copied << QStringLiteral("JLDW") << QStringLiteral("MJSL");
    for (const QString &column : std::as_const(copied))
        SQL_MX.FieldByName(column).SetValue(row.FieldByName(column).Value());
    // The quantity column depends on the source: WDSL for an order, HGSL for an acceptance, SL for
    // another note. An order line with SL 100 and WDSL 40 therefore comes in with 40.
    const char *quantity = source == DocumentSource::Order        ? "WDSL"
                           : source == DocumentSource::Acceptance ? "HGSL"
                                                                  : "SL";
    SQL_MX.FieldByName(QStringLiteral("SL")).SetValue(row.FieldByName(QLatin1String(quantity)).Value());
    for (const char *column : {"RT", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "CB"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    {
        bool on = true;
        // JE, SE and HJ are not copied, since the cited line's amounts may belong to a different
        // quantity. The line is recalculated as if SL had just been edited, which is why the tax
        // rate, prices and discount are set before this.
        RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    }
    db::Dataset drug(&Connection());
    drug.SetSQL(QStringLiteral("select BM,PFJ,LSJ,HYJ,CCTJ,HWBH,JG_FLAG from BM_YP where BM=?"));
    drug.SetParams({FieldText(row, "YPBM")});
    drug.Open();
    SetFieldText(SQL_MX, "JG", FieldText(drug, "JG_FLAG"));
    // An acceptance line brings its own sale prices. For the other sources they come from the drug
    // or the department's row, and if the drug no longer exists they are not filled.
    if (source == DocumentSource::Acceptance) {
        for (const char *price : {"PFJ", "LSJ", "HYJ"})
            SQL_MX.FieldByName(QLatin1String(price)).SetValue(row.FieldByName(QLatin1String(price)).Value());
    } else if (!drug.IsEmpty()) {
        fillSalePrices(drug);
    }
    if (source == DocumentSource::ReceivingNote)
        fillReferenceWarehouse(drug, FieldText(row, "CKBM"), FieldText(row, "CKMC"));
    else
        fillReferenceWarehouse(drug, QString(), QString());
}

// Takes the first warehouse code found: the form's default, then the one for the owning department
// and the drug's CCTJ, then the cited line's. With no default and nothing from the lookup, a
// source code of 02 is used; callers without a source pass empty strings, and the line's warehouse
// is then set to empty.
void TFormCG_RKD::fillReferenceWarehouse(const db::Dataset &drug, const QString &sourceCode, const QString &sourceName)
{
    QString code = DefaultWarehouseCode(), name = DefaultWarehouseName();
    if (code.isEmpty())
        GetDefaultWarehouse(code, name, OwningDepartment(), FieldText(drug, "CCTJ"));
    if (code.isEmpty()) {
        code = sourceCode;
        name = sourceName;
    }
    SetLineWarehouse(code, name);
    SetFieldText(SQL_MX, "HWBH",
            GetGoodsLocation(OwningDepartment(), code, FieldText(SQL_MX, "YPBM"), QString(), FieldText(drug, "HWBH"), 1));
}

// The drug row must contain PFJ, LSJ, HYJ, BM, CCTJ and HWBH, as the two fills below read them by
// name.
void TFormCG_RKD::CompleteUpstreamLine(const db::Dataset &drug)
{
    fillSalePrices(drug);
    fillReferenceWarehouse(drug, QString(), QString());
}

void TFormCG_RKD::PopupMenu1_SK_CKDClick()
{
    // The address is checked here as well as in the menu condition, so a direct call without a
    // configured service does nothing.
    if (DistributorServiceUrl().isEmpty() || ReferenceRefused())
        return;
    // The sale prices are marked only when a bill was really taken; a cancelled or failed pick
    // leaves the flag as it was.
    if (TakeDistributorBill(*this, {.keepCodes = false, .price = UpstreamPrice::DrugPrice, .arrivalDate = false}))
        m_salePricesMarked = true;
}

void TFormCG_RKD::PopupMenu1_UP_CKDClick()
{
    if (ReferenceRefused())
        return;
    // Unlike the distributor's bill, this one keeps its supervision codes and is priced by the
    // last purchase instead of the drug's price.
    if (TakeUpstreamBill(*this, Connection(),
                         {.keepCodes = true, .price = UpstreamPrice::LastPurchase, .arrivalDate = false}))
        m_salePricesMarked = true;
}

} // namespace lumora::purchasing
