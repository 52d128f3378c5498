/*
 * Lets a user enter the lines of a purchase return from a drug look-up, a typed or picked batch, a
 * typed quantity or a copied receiving note. Batch details come from the stock rows in KC_KCDTB
 * for the owning department. When one line is filled, the batch fields are written with line
 * events paused and the price after the pause; the split over batches and the repricing of the
 * whole document stay paused throughout, recalculate each line themselves and refresh the totals
 * once at the end. Supplier changes arrive through PartnerApplied.
 */
#include "purchasing/return/purchase_return.h"

#include "core/dm.h"
#include "core/trade/supervision.h"
#include "forms/documents/allocation.h"
#include "forms/documents/fields.h"
#include "forms/lists/settlement_history.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/kinds.h"
#include "purchasing/return/return_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QSqlQuery>

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// First expiring first, batches without an expiry last on both engines, then the batch number and
// the larger stock row.
const QString kBatchOrder =
    QStringLiteral(" order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH,KCSL desc");

// The line columns a split line copies from the line it was split from: all but the number, the
// line key and order, and the link to supervision codes, which stay with the first line.
} // namespace

// The empty number makes the private constructor skip both review steps, which gives the ordinary
// entry form.
TFormCG_THD::TFormCG_THD(QWidget *parent) : TFormCG_THD(parent, QString()) {}

// The order matters: the controls and columns exist before FormCreate runs, BeginReview comes
// before it, and PrepareReview, which needs the number, comes after it.
TFormCG_THD::TFormCG_THD(QWidget *parent, const QString &reviewNumber)
    : TDocumentForm(PurchasingKind(kReturnKind), parent)
{
    buildControls();
    addLineColumns();
    if (!reviewNumber.isEmpty())
        BeginReview();
    FormCreate();
    if (!reviewNumber.isEmpty())
        PrepareReview(reviewNumber);
}

TFormCG_THD::~TFormCG_THD() = default;

std::unique_ptr<TFormCG_THD> TFormCG_THD::CreateForReview(QWidget *owner, const QString &number)
{
    // std::make_unique cannot reach the private constructor, hence the plain new, whose result is
    // owned at once.
    return std::unique_ptr<TFormCG_THD>(new TFormCG_THD(owner, number));
}

void TFormCG_THD::buildControls()
{
    CheckBox_Price = new QCheckBox(QStringLiteral("使用当前供货商最近一次供货价格"), Panel_Header);
    CheckBox_Price->setObjectName(QStringLiteral("CheckBox_Price"));
    HeaderLayout()->addWidget(CheckBox_Price, 1, 6, 1, 2);
    // clicked fires for the user's action and not for setChecked, so code that sets the box does
    // not start a repricing.
    connect(CheckBox_Price, &QCheckBox::clicked, this, &TFormCG_THD::CheckBox_PriceClick);
}

void TFormCG_THD::addLineColumns()
{
    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},   {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},        {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},        {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false},  {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, false, true},    {"YXQZ", "有效期至", 80, false, true},
        {"JLDW", "单位", 40, false, true},        {"SL", "数量", 70, true, true},
        {"YJ", "原价", 70, true, false},          {"YJ_HS", "含税原价", 70, true, false},
        {"ZK", "折扣(%)", 60, true, false},       {"DJ", "单价", 70, true, true},
        {"DJ_HS", "含税单价", 70, true, false},   {"JE", "金额", 80, true, true},
        {"RT", "税率(%)", 60, true, false},       {"SE", "税额", 70, true, false},
        {"HJ", "价税合计", 80, true, false},      {"ZKJE", "折扣额", 70, false, false},
        {"JS", "整件数", 60, true, true},         {"SS", "散装数", 60, true, true},
        {"CKBM", "仓库编码", 70, false, false},   {"CKMC", "仓库名称", 90, false, false},
        {"HWBH", "货位编号", 70, false, true},
    });
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    // With negative stock a line may name a batch's dates and warehouse that no stock row gives.
    if (Settings().AllowNegativeStock)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("SCRQ,YXQZ,CKBM"), false, Qt::blue);
}

// ---- field handlers ---------------------------------------------------------------------------

void TFormCG_THD::InstallLineFieldHandlers()
{
    // The base handlers go in first, so that the assignments below win for a field that both of
    // them set.
    TDocumentForm::InstallLineFieldHandlers();
    SQL_MX.FieldByName(QStringLiteral("SL")).OnSetText = [this](db::Field &f, const QString &t) { SQL_MXSLSetText(f, t); };
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &t) {
        SQL_MXSCPHSetText(f, t);
    };
    SQL_MX.FieldByName(QStringLiteral("CKBM")).OnSetText = [this](db::Field &, const QString &t) { SQL_MXCKBMSetText(t); };
    // This handler reads CKBM as well, so code that writes both fields must write CKBM before
    // CKMC; otherwise the old code would be remembered with the new name. The warehouse is
    // remembered even while line events are paused, but the location is looked up only when they
    // are on.
    SQL_MX.FieldByName(QStringLiteral("CKMC")).OnChange = [this](db::Field &) {
        SetLastWarehouse(FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "CKMC"));
        if (LineEvents())
            SetFieldText(SQL_MX, "HWBH",
                    GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"),
                                     FieldText(SQL_MX, "SCPH"), FieldText(SQL_MX, "HWBH"), 3));
    };
}

// ---- supplier ---------------------------------------------------------------------------------

void TFormCG_THD::SQL_ZBDWBMSetText(const QString &typed)
{
    PartnerEntered(typed.trimmed(), true);
}

// Without a supplier row there is nothing to copy, so the header's term and the line prices stay
// as they were. XYTS becomes the term SKQX, from which the save works out the due date SKQZ. Lines
// are repriced only while the price box is ticked.
void TFormCG_THD::PartnerApplied()
{
    if (!SQL_BM_WLDW.Active() || SQL_BM_WLDW.IsEmpty())
        return;
    SQL_ZB.FieldByName(QStringLiteral("SKQX")).SetValue(SQL_BM_WLDW.FieldByName(QStringLiteral("XYTS")).Value());
    if (CheckBox_Price->isChecked() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        repriceLines();
}

// Enters the header's present supplier again instead of repricing here; the repricing itself sits
// in PartnerApplied. Since that runs it only for a ticked box, clearing the box does not bring
// earlier prices back.
void TFormCG_THD::CheckBox_PriceClick()
{
    if (HeaderOpen() && !Audited())
        PartnerEntered(FieldText(SQL_ZB, "DWBM"), false);
}

// Visits the rows by record number, which starts at 1, and gives each line with a drug a new price
// and the whole-document discount. Lines without a drug code are passed over unchanged.
void TFormCG_THD::repriceLines()
{
    // The loop moves the dataset's cursor, so the user's row is noted here and restored
    // afterwards, still inside the pause.
    const int current = SQL_MX.RecNo();
    {
        LineEventsPaused quiet(Engine());
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            const QString drug = FieldText(SQL_MX, "YPBM");
            if (drug.isEmpty())
                continue;
            // A last price of zero or less counts as none, and the drug's JJ is used instead: with
            // a last price of 0 and a JJ of 8.5 the line gets 8.5.
            double price = GetLastPurchasePrice(SQL_ZB, SQL_MX);
            if (price <= 0)
                price = GetDrugColumn(QStringLiteral("JJ"), drug);
            // Discount and price must both be on the line before RecalcLinePrices, which works out
            // the dependent amounts from the line.
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(WholeDiscount());
            SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(price);
            RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
            SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    // Once for the whole document, after the last line, instead of once per line.
    RecalcTotals();
}

// ---- drug look-up -----------------------------------------------------------------------------

SqlCondition TFormCG_THD::DrugLookupStatement(DrugLookup mode, const QString &typed) const
{
    return StockDrugStatement(mode, typed, false);
}

// Adds batch, warehouse, location and price to what the base class fills in. With no available
// stock row the batch step is skipped and batchCost stays 0, so the price can then come only from
// the drug or the last purchase.
void TFormCG_THD::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    double batchCost = 0;
    {
        LineEventsPaused quiet(Engine());
        for (const char *cleared : {"YJ", "YJ_HS"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
        db::Dataset batches(&Connection());
        QString sql = QStringLiteral("select * from KC_KCDTB where BMBM=? and YPBM=? and KYSL>0");
        QVariantList params{OwningDepartment(), FieldText(drug, "BM")};
        // A batch read from a scanned code limits the choice to that batch; otherwise every batch
        // with available stock is a candidate.
        if (!ScannedBatch().isEmpty()) {
            sql += QStringLiteral(" and SCPH=?");
            params << ScannedBatch();
        }
        batches.SetSQL(sql + kBatchOrder);
        batches.SetParams(params);
        batches.Open();
        if (Settings().AutoBatchPicker && batches.RecordCount() > 1)
            ShowBatches(batches, Kind().kind, true, DateTimePicker_RQ->date());
        // takeBatch and the cost read whichever row is current. When the picker is not shown this
        // is the first in kBatchOrder: of batches expiring in March, in June and without an
        // expiry, the March one.
        if (!batches.IsEmpty()) {
            takeBatch(batches);
            batchCost = FieldNumber(batches, "CBJJ");
        }
        // Only a fallback: a location that is already on the line, such as the one takeBatch
        // copied from the stock row, is kept.
        if (FieldText(SQL_MX, "HWBH").isEmpty())
            SetFieldText(SQL_MX, "HWBH",
                    GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(drug, "BM"), QString(),
                                     FieldText(drug, "HWBH"), 2));
        SQL_MX.FieldByName(QStringLiteral("SS")).SetAsFloat(1);
    }
    // Called after the pause has ended, so the price is written with line events on again.
    fillLinePrice(drug, batchCost);
}

// Copies the batch's identity, dates and warehouse from the row's current record. CKBM stands
// before CKMC in the list because the CKMC handler reads both. An empty location in stock does not
// wipe the one on the line.
void TFormCG_THD::takeBatch(const db::Dataset &row)
{
    for (const char *column : {"SCPH", "SCRQ", "YXQZ", "CKBM", "CKMC"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    if (!FieldText(row, "HWBH").isEmpty())
        SetFieldText(SQL_MX, "HWBH", FieldText(row, "HWBH"));
}

// Tries the sources in turn: the last purchase price if the box is ticked and one is found, then
// the drug's own price, then the batch's cost. A drug price of 15 goes to the tracked price column
// whatever the batch cost; a price of 0 with a batch cost of 12.5 puts 12.5 in DJ.
void TFormCG_THD::fillLinePrice(const db::Dataset &drug, double batchCost)
{
    if (CheckBox_Price->isChecked() && TakeLastPurchasePrice())
        return;
    const double price = PurchasePriceOf(drug);
    {
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(WholeDiscount());
    }
    // A drug without a purchase price is returned at its batch's cost.
    if (isZero(price, 4))
        WriteLinePrice(QStringLiteral("DJ"), batchCost);
    else
        WriteLinePrice(TrackedPriceColumn(), price);
}

void TFormCG_THD::SupervisionCodeEntered(const QString &code)
{
    EnterStockCode(code, CodeFromBarcodeBox() ? QStringLiteral("SalesWareHouseOut") : QStringLiteral("AllocateWareHouseOut"));
}

// ---- batches, quantities, warehouses -----------------------------------------------------------

void TFormCG_THD::DBGridEh1Columns9EditButtonClick()
{
    // The conditions are tested here because both the grid button and the hot key end up in this
    // method. Only lines whose CB is A carry a batch to choose.
    if (!HeaderOpen() || Audited() || SQL_MX.IsEmpty() || FieldText(SQL_MX, "CB") != QLatin1String("A"))
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    TChoiceSCPH choice;
    if (!ChooseBatch(choice, OwningDepartment(), FieldText(SQL_MX, "YPBM"), Kind().kind, DateTimePicker_RQ->date(), true))
        return;
    {
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_MX, "SCPH", choice.SCPH);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsString(choice.SCRQ);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsString(choice.YXQZ);
        SetFieldText(SQL_MX, "CKBM", choice.CKBM);
        SetFieldText(SQL_MX, "CKMC", choice.CKMC);
        if (!choice.HWBH.isEmpty())
            SetFieldText(SQL_MX, "HWBH", choice.HWBH);
    }
    // Written after the pause, unlike the fields above, so that the change of price is handled
    // with line events on.
    SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(choice.CBJJ);
}

// For lines whose CB is not A the typed text is dropped and the field keeps its value. The look-up
// does not ask for available stock, so a batch that is used up still supplies its dates, warehouse
// and cost.
void TFormCG_THD::SQL_MXSCPHSetText(db::Field &field, const QString &typed)
{
    if (FieldText(SQL_MX, "CB") != QLatin1String("A"))
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    const QString batch = LastUrlComponent(typed.trimmed());
    db::Dataset row(&Connection());
    row.SetSQL(QStringLiteral("select * from KC_KCDTB where BMBM=? and YPBM=? and SCPH=?"));
    row.SetParams({OwningDepartment(), FieldText(SQL_MX, "YPBM"), batch});
    row.Open();
    double cost = 0;
    {
        LineEventsPaused quiet(Engine());
        field.SetAsString(batch);
        // An unknown batch number is still accepted, but the dates of the previous batch must go,
        // since they would otherwise be stored with the wrong batch. The warehouse stays.
        if (row.IsEmpty()) {
            SQL_MX.FieldByName(QStringLiteral("SCRQ")).Clear();
            SQL_MX.FieldByName(QStringLiteral("YXQZ")).Clear();
        } else {
            takeBatch(row);
            cost = FieldNumber(row, "CBJJ");
        }
    }
    // Covers both an unknown batch and a stock row without a cost: the drug's JJ is taken instead.
    if (isZero(cost, 4))
        cost = GetDrugColumn(QStringLiteral("JJ"), FieldText(SQL_MX, "YPBM"));
    SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(cost);
}

// Stores the quantity as typed or hands it to the split. When a check refuses the input, the
// method returns without writing, so the old quantity stays.
void TFormCG_THD::SQL_MXSLSetText(db::Field &field, const QString &typed)
{
    if (CheckDecimalText(field, typed, QStringLiteral("数量")))
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    const double quantity = typed.trimmed().toDouble();
    // Lines without batch tracking have nothing to split over, and a zero or negative amount
    // cannot be shared out, so these go straight into the field. splitOverBatches therefore only
    // gets quantities above zero.
    if (FieldText(SQL_MX, "CB") != QLatin1String("A") || quantity <= 0) {
        SetDecimalFieldText(field, typed, QStringLiteral("数量"));
        return;
    }
    splitOverBatches(quantity);
}

// Reads the available batches, lets AllocateBatches share the quantity among them and writes one
// line per share. If 10 comes back as shares of 6 and 4, SL becomes 6 on one line and 4 on the
// other, each with its own batch, warehouse and price.
void TFormCG_THD::splitOverBatches(double quantity)
{
    const QString drug = FieldText(SQL_MX, "YPBM");
    {
        LineEventsPaused quiet(Engine());
        // A return takes back any row with available stock: reservation, stop and expiry do not
        // hold it back as they hold back a sale.
        QList<BatchRow> rows;
        {
            // The rows are copied into a list and the query ends with this block, so it is no
            // longer open when the line writing below runs queries of its own.
            QSqlQuery q = Connection().query(QStringLiteral("select ") + BatchRowColumns()
                                                 + QStringLiteral(" from KC_KCDTB where BMBM=? and YPBM=? and KYSL>0")
                                                 + kBatchOrder,
                                             {OwningDepartment(), drug});
            while (q.next())
                rows << BatchRowAt(q);
        }
        // The rest beyond the stock is priced and placed below, as only a return does; a zero
        // purchase price keeps each batch at its own cost.
        const int decimals = Settings().QtyDecimals;
        const QList<LineSplit> splits =
            AllocateBatches(rows, AllocationRequest{.quantity = quantity,
                                                    .costMethod = FieldText(SQL_MX, "CB"),
                                                    .currentBatch = FieldText(SQL_MX, "SCPH"),
                                                    .quantityDecimals = decimals,
                                                    .allowNegativeStock = Settings().AllowNegativeStock});
        // The second callback fills the line that is current in SQL_MX. Line events are paused, so
        // it has to set every dependent field itself: batch, warehouse, location, quantity, price
        // and packs.
        WriteSplitLines(SQL_MX, splits, [this] { return InsertLineAfterCurrent(); }, [&](const LineSplit &split) {
            double price = 0;
            if (split.fromStock) {
                SQL_MX.FieldByName(QStringLiteral("SCPH")).SetValue(split.batch);
                SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(split.made);
                SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(split.expires);
                SQL_MX.FieldByName(QStringLiteral("CKBM")).SetValue(split.warehouse);
                SQL_MX.FieldByName(QStringLiteral("CKMC")).SetValue(split.warehouseName);
                // The stock row's own location comes first; the look-up uses the warehouse and
                // batch just written, so it must follow them.
                if (!split.location.isEmpty())
                    SetFieldText(SQL_MX, "HWBH", split.location);
                else
                    SetFieldText(SQL_MX, "HWBH",
                            GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), drug, FieldText(SQL_MX, "SCPH"),
                                             FieldText(SQL_MX, "HWBH"), 3));
                price = split.cost;
            } else {
                // Nothing left in stock: without negative stock the save refuses the batchless line.
                if (!Settings().AllowNegativeStock)
                    SQL_MX.FieldByName(QStringLiteral("SCPH")).Clear();
                // One read gives the price, the text used to find a default warehouse and the
                // usual location. If the drug is not found, the price is 0 and the two texts are
                // empty.
                QSqlQuery d = Connection().query(QStringLiteral("select JJ,CCTJ,HWBH from BM_YP where BM=?"), {drug});
                const bool found = d.next();
                price = found ? db::convert::toFloat(d.value(0)) : 0;
                QString code = DefaultWarehouseCode(), name = DefaultWarehouseName();
                // The form's default warehouse wins; the department's is looked up only when there
                // is none.
                if (code.isEmpty())
                    GetDefaultWarehouse(code, name, OwningDepartment(), found ? d.value(1).toString() : QString());
                SetLineWarehouse(code, name);
                SetFieldText(SQL_MX, "HWBH",
                        GetGoodsLocation(OwningDepartment(), code, drug, QString(),
                                         found ? d.value(2).toString() : QString(), 1));
            }
            // Quantity and price go in before RecalcLinePrices, which needs both, and the packs
            // are then derived from SL.
            SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(split.quantity);
            SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(price);
            RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, true, FieldNumber(SQL_MX, "ZK"), FieldNumber(SQL_MX, "RT"));
            SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
        });
    }
    RecalcTotals();
}

void TFormCG_THD::SQL_MXCKBMSetText(const QString &typed)
{
    LineWarehouseTyped(typed);
}

// The batch branch leaves the audited test to the picker method; the warehouse branch has to make
// it here and also needs a drug on the line.
void TFormCG_THD::GridEditButtonClicked(const QString &field)
{
    if (!HeaderOpen())
        return;
    if (field == QLatin1String("SCPH")) {
        DBGridEh1Columns9EditButtonClick();
    } else if (field == QLatin1String("CKBM") && !Audited() && !FieldText(SQL_MX, "YPBM").isEmpty()) {
        QString code, name;
        if (ChooseWarehouse(code, name, OwningDepartment()))
            SetLineWarehouse(code, name);
    }
}

// Returns true once the picker method has been called, even if that method then declines the line,
// for example because its CB is not A.
bool TFormCG_THD::HandleHotKey(int command)
{
    if (command != HotKey::PickBatch || !HeaderOpen() || Audited())
        return false;
    DBGridEh1Columns9EditButtonClick();
    return true;
}

// ---- the copy of a receiving note ---------------------------------------------------------------

QList<ReferenceSource> TFormCG_THD::ReferenceSources()
{
    return {{QStringLiteral("采购入库单(&R)"), QStringLiteral("PopupMenu1_RKD"), [this] { tbCKClick(); }, {}}};
}

// Copies the lines of a chosen receiving note into this return. Cancelling the choice leaves the
// document unchanged.
void TFormCG_THD::tbCKClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = ChooseReferenceDocument(QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"));
    if (chosen.isEmpty())
        return;
    const QString noteDepartment =
        db::convert::toText(Connection().scalar(QStringLiteral("select BMBM from RKD_ZB where ID=?"), {chosen}));
    // Owning departments are compared, not the departments themselves, so a note from another
    // department with the same owner does not count as foreign.
    const bool otherDepartment = GetOwningDepartment(noteDepartment) != OwningDepartment();
    db::Dataset rows(&Connection());
    // The drug's location gets its own alias so that it cannot be confused with a column of M.*.
    // Sorting by NB keeps the order of the note.
    rows.SetSQL(QStringLiteral("select M.*,Y.CCTJ,Y.HWBH as PositionNumbers from RKD_MX M,BM_YP Y"
                               " where M.ID=? and M.YPBM=Y.BM order by M.NB"));
    rows.SetParams({chosen});
    rows.Open();
    // The return keeps no link to the note: only the audit checks the stock.
    FillLinesFrom(rows, [&](const db::Dataset &row) { fillReceivingLine(row, otherDepartment); });
}

void TFormCG_THD::fillReceivingLine(const db::Dataset &row, bool otherDepartment)
{
    // The packs before the quantity, whose change derives them again.
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "SCPH", "SCRQ", "YXQX",
                               "YXQZ", "JLDW", "MJSL", "JS", "SS", "SL", "YJ", "YJ_HS", "DJ_HS", "ZK", "DJ", "JE", "RT",
                               "SE", "HJ", "CB", "JG"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    // The warehouse is chosen in three steps: the form's default, then, for a note of another
    // owning department, that department's default for the drug, and last the warehouse on the
    // note. With no form default and the same owner, a line received in warehouse 01 is therefore
    // returned from 01.
    QString code = DefaultWarehouseCode(), name = DefaultWarehouseName();
    if (code.isEmpty() && otherDepartment)
        GetDefaultWarehouse(code, name, OwningDepartment(), FieldText(row, "CCTJ"));
    if (code.isEmpty()) {
        code = FieldText(row, "CKBM");
        name = FieldText(row, "CKMC");
    }
    SetLineWarehouse(code, name);
    SetFieldText(SQL_MX, "HWBH",
            GetGoodsLocation(OwningDepartment(), code, FieldText(row, "YPBM"), QString(), FieldText(row, "PositionNumbers"), 1));
}

} // namespace lumora::purchasing
