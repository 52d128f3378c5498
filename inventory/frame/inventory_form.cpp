/*
 * Carries a drug, a batch and a quantity from the operator's entry into the current line SQL_MX of
 * an inventory document. The department and warehouse of the header SQL_ZB come first, because the
 * stock reads are keyed on them and drug entry is refused while either is empty. Handlers
 * installed on the line's fields then receive typed batches and quantities, look up the stock and
 * write batch, dates, location and price. Writes that belong together run with the line events
 * paused. The amount and the totals follow either from a price written after the pause or from an
 * explicit recalculation.
 */
#include "inventory/frame/inventory_form.h"

#include "core/dm.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QSqlQuery>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Nulls sort last on PostgreSQL and first on SQLite: the case puts them last on both.
const QString kBatchOrder =
    QStringLiteral(" order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH,KCSL desc");

// Only cost method "A" counts, with surrounding blanks and letter case ignored, so " a " passes
// too. The batch picker, the typed batch and the spreading of a quantity all depend on this test.
bool batchManaged(const db::Dataset &lines)
{
    return FieldText(lines, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0;
}

} // namespace

InventoryDocumentForm::InventoryDocumentForm(const DocumentKind &kind, InventoryLineEntry entry, QWidget *parent)
    : TDocumentForm(kind, parent), m_entry(entry)
{
}

InventoryDocumentForm::InventoryDocumentForm(const DocumentKind &kind, const documents::DocumentWindowKind &window,
                                             InventoryLineEntry entry, QWidget *parent)
    : TDocumentForm(kind, window, parent), m_entry(entry)
{
}

InventoryDocumentForm::~InventoryDocumentForm() = default;

QString InventoryDocumentForm::HeaderWarehouse() const
{
    // A transfer's lines come out of its sending warehouse.
    return HeaderText(Kind().header == HeaderSection::Transfer ? QStringLiteral("DCCKBM") : QStringLiteral("CKBM"));
}

// ---- header -----------------------------------------------------------------------------------

void InventoryDocumentForm::InstallHeaderFieldHandlers()
{
    // The base goes first, because its handler on BMBM has to be in place before it can be
    // captured and wrapped below.
    TDocumentForm::InstallHeaderFieldHandlers();
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("BMBM"))) {
        // The base's handler is kept and called before the warehouse is chosen; assigning a new
        // one without it would lose the base's reaction to a change of department.
        auto frame = f->OnChange;
        f->OnChange = [this, frame](db::Field &field) {
            if (frame)
                frame(field);
            takeOnlyWarehouse();
        };
    }
}

void InventoryDocumentForm::takeOnlyWarehouse()
{
    // An audited or closed document must not change just because its department field fires, and
    // without a department there is no warehouse to choose.
    if (!HeaderOpen() || Audited() || HeaderText(QStringLiteral("BMBM")).isEmpty())
        return;
    // The warehouse is filled in only when the list holds exactly one row. With none, or with two
    // or more, the header keeps what it has and the operator chooses.
    if (SQL_BM_CK.Active() && SQL_BM_CK.RecordCount() == 1) {
        SQL_BM_CK.First();
        SetTextIfDifferent(SQL_ZB, QStringLiteral("CKBM"), FieldText(SQL_BM_CK, "BM"));
        RefreshHeaderControls();
    }
}

void InventoryDocumentForm::DocumentLoaded()
{
    // A stored document keeps its own department and person; the defaults below are for new ones
    // only.
    if (!IsNewDocument() || !Kind().partnerKind.isEmpty())
        return;
    // The department first: choosing it clears the person.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), Session().OperatorDept);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
    RefreshHeaderControls();
}

double InventoryDocumentForm::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZJE");
}

// Returns true when entry has to stop. The department is tested first, so the operator gets one
// message at a time. A window may lack either combo box, hence the null tests before the focus is
// set.
bool InventoryDocumentForm::DepartmentOrWarehouseMissing()
{
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门"))) {
        if (DBLookupComboboxEh_BM)
            DBLookupComboboxEh_BM->setFocus();
        return true;
    }
    if (CheckFilled(this, HeaderWarehouse(), QStringLiteral("仓库"))) {
        if (DBLookupComboboxEh_CK)
            DBLookupComboboxEh_CK->setFocus();
        return true;
    }
    return false;
}

bool InventoryDocumentForm::DrugPickerRefused()
{
    return DepartmentOrWarehouseMissing();
}

// ---- drugs ------------------------------------------------------------------------------------

SqlCondition InventoryDocumentForm::DrugLookupStatement(DrugLookup mode, const QString &text) const
{
    // Receiving kinds may take drugs that have no stock yet, so they keep the base's statement;
    // issuing kinds are limited by the stock of the owning department and the header's warehouse.
    if (!Issuing())
        return TDocumentForm::DrugLookupStatement(mode, text);
    return StockDrugCondition(Connection().dialect(), OwningDepartment(), mode, text, false, ScannedDrug(), false,
                              HeaderWarehouse());
}

void InventoryDocumentForm::FillLineFromDrug(const db::Dataset &drug)
{
    // The base fills the line first, then the stock's batch, dates and location are written over
    // it. In the other order the base could undo them.
    TDocumentForm::FillLineFromDrug(drug);
    const double purchasePrice = FieldNumber(drug, "JJ");
    double price = purchasePrice;
    {
        // The pause covers the batch and location fields only. It ends with this block, so the
        // price written afterwards meets live handlers and can carry JE and the totals along.
        LineEventsPaused quiet(Engine());
        if (Issuing()) {
            double cost = 0;
            db::Dataset batches(&Connection());
            // Rows without available stock are left out, and the ordering puts the batch that
            // expires first on top. That row is the one used when no picker is shown.
            batches.SetSQL(QStringLiteral("select * from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and KYSL>0")
                           + kBatchOrder);
            batches.SetParams({OwningDepartment(), HeaderWarehouse(), FieldText(drug, "BM")});
            batches.Open();
            // The picker is worth showing only with at least two batches. The columns below are
            // read from whichever row the dataset stands on afterwards.
            if (Settings().AutoBatchPicker && batches.RecordCount() > 1)
                ShowBatches(batches, Kind().kind, true, DateTimePicker_RQ->date());
            if (!batches.IsEmpty()) {
                for (const char *column : {"SCPH", "SCRQ", "YXQZ"})
                    SQL_MX.FieldByName(QLatin1String(column)).SetValue(batches.FieldByName(QLatin1String(column)).Value());
                if (SQL_MX.FindField(QStringLiteral("HWBH")) && !FieldText(batches, "HWBH").isEmpty())
                    SetFieldText(SQL_MX, "HWBH", FieldText(batches, "HWBH"));
                cost = FieldNumber(batches, "CBJJ");
            }
            // The batch's cost is the price, and it stays 0 when no batch was found. Where
            // negative stock is allowed, a zero cost falls back to the purchase price: with JJ
            // 12.5 and no batch the line gets 12.5, otherwise 0; with a batch costing 11.8 it gets
            // 11.8 either way.
            price = Settings().AllowNegativeStock && isZero(cost, 4) ? purchasePrice : cost;
        }
        // Runs only if the batch brought no location, and offers the drug's own HWBH as the
        // default.
        if (m_entry.locationMode > 0 && SQL_MX.FindField(QStringLiteral("HWBH")) && FieldText(SQL_MX, "HWBH").isEmpty())
            SetFieldText(SQL_MX, "HWBH", LookupShelfLocation(FieldText(drug, "HWBH")));
    }
    WriteLinePrice(QStringLiteral("DJ"), price);
}

// Reads drug and batch from the current line, so both must be written there before the call, as
// FillLineFromDrug does.
QString InventoryDocumentForm::LookupShelfLocation(const QString &defaultLocation) const
{
    return GetGoodsLocation(OwningDepartment(), HeaderWarehouse(), FieldText(SQL_MX, "YPBM"), FieldText(SQL_MX, "SCPH"),
                            defaultLocation, m_entry.locationMode);
}

// ---- batches ----------------------------------------------------------------------------------

void InventoryDocumentForm::TakeBatch(const BatchRow &row)
{
    // The batch and both dates are overwritten even with nulls, so the dates of an earlier batch
    // cannot linger beside a new number. An empty location is the exception and leaves the line's
    // own in place.
    LineEventsPaused quiet(Engine());
    SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(row.batch);
    SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(row.made);
    SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(row.expires);
    if (m_entry.locationMode > 0 && SQL_MX.FindField(QStringLiteral("HWBH")) && !row.location.isEmpty())
        SetFieldText(SQL_MX, "HWBH", row.location);
}

void InventoryDocumentForm::BatchButtonClick()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty() || !m_entry.batchPicker)
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    if (!batchManaged(SQL_MX))
        return;
    TChoiceSCPH choice;
    choice.CKBM = HeaderWarehouse();
    // A cancelled choice returns here, before anything has been written to the line.
    if (!ChooseBatch(choice, OwningDepartment(), FieldText(SQL_MX, "YPBM"), Kind().kind, DateTimePicker_RQ->date(), true))
        return;
    BatchRow row;
    row.batch = choice.SCPH;
    // An empty text becomes a null value, which clears the date column instead of storing an empty
    // string in it.
    row.made = choice.SCRQ.isEmpty() ? QVariant() : QVariant(choice.SCRQ);
    row.expires = choice.YXQZ.isEmpty() ? QVariant() : QVariant(choice.YXQZ);
    row.location = choice.HWBH;
    TakeBatch(row);
    double cost = choice.CBJJ;
    // A found batch without a cost enters at the purchase price.
    if (!Issuing() && isZero(cost, 4))
        cost = GetDrugColumn(QStringLiteral("JJ"), FieldText(SQL_MX, "YPBM"));
    // Written after TakeBatch has ended its pause, so the price handler runs and brings JE and the
    // totals up to date.
    SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(cost);
}

void InventoryDocumentForm::SQL_MXSCPHSetText(db::Field &field, const QString &typed)
{
    // This is the field's set-text handler, so a return without writing leaves the previous batch
    // in the cell.
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    // Only a batch-managed line keeps a batch number.
    if (!batchManaged(SQL_MX))
        return;
    const QString batch = LastUrlComponent(typed.trimmed());
    if (!m_entry.batchLookup) {
        field.SetAsString(batch);
        return;
    }
    // Yields one row or none. Available stock is not a condition here, unlike in FillLineFromDrug,
    // so a batch that is used up still supplies its dates, cost and location.
    const QList<BatchRow> rows = [&] {
        QList<BatchRow> found;
        Connection().read(QStringLiteral("select ") + BatchRowColumns()
                              + QStringLiteral(" from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                          {OwningDepartment(), HeaderWarehouse(), FieldText(SQL_MX, "YPBM"), batch},
                          [&](QSqlQuery &q) {
                              if (q.next())
                                  found << BatchRowAt(q);
                          });
        return found;
    }();
    // Starts from the typed number alone. If the stock does not know the batch, the line keeps
    // that number and TakeBatch writes the row's unset dates over the old ones.
    BatchRow row;
    row.batch = batch;
    double cost = 0;
    if (!rows.isEmpty()) {
        row = rows.first();
        cost = row.cost;
    }
    TakeBatch(row);
    // A receiving kind prices a new or costless batch at the purchase price; an issuing one only
    // where negative stock lets it take a batch without stock.
    if (isZero(cost, 4) && (!Issuing() || Settings().AllowNegativeStock))
        cost = GetDrugColumn(QStringLiteral("JJ"), FieldText(SQL_MX, "YPBM"));
    SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(cost);
}

// ---- quantities -------------------------------------------------------------------------------

void InventoryDocumentForm::SQL_MXSLSetText(db::Field &field, const QString &typed)
{
    if (CheckDecimalText(field, typed, QStringLiteral("数量")))
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    // On an issuing, batch-managed line a typed 30 is spread over batches, while 0 or -2 is either
    // stored below or dropped, depending on keepsNonPositive. Text that is not a number counts as
    // 0 here.
    if (Issuing() && batchManaged(SQL_MX)) {
        const QString text = typed.trimmed();
        const double quantity = IsNumber(text) ? text.toDouble() : 0;
        if (quantity > 0) {
            SpreadTypedQuantity(quantity);
            return;
        }
        if (!m_entry.keepsNonPositive)
            return;
    }
    SetDecimalFieldText(field, typed, QStringLiteral("数量"));
}

void InventoryDocumentForm::PlusQuantityEntered(const QString &quantity)
{
    // Without plusSpreads the quantity goes straight into SL and bypasses SQL_MXSLSetText, so it
    // stays on this one line.
    if (m_entry.plusSpreads) {
        TDocumentForm::PlusQuantityEntered(quantity);
        return;
    }
    SetDecimalFieldText(SQL_MX.FieldByName(QStringLiteral("SL")), quantity, QStringLiteral("数量"));
}

void InventoryDocumentForm::SpreadTypedQuantity(double quantity)
{
    // The drug, cost method and batch are read before any line is inserted, because inserting
    // moves the current line away from the one that was typed on.
    const QString drug = FieldText(SQL_MX, "YPBM");
    const QList<BatchRow> rows = InventoryBatches(Connection(), OwningDepartment(), HeaderWarehouse(), drug);
    SpreadRequest request;
    request.quantity = quantity;
    request.costMethod = FieldText(SQL_MX, "CB");
    request.currentBatch = FieldText(SQL_MX, "SCPH");
    request.purchasePrice = GetDrugColumn(QStringLiteral("JJ"), drug);
    request.quantityDecimals = Settings().QtyDecimals;
    request.allowNegativeStock = Settings().AllowNegativeStock;
    const QList<LineSplit> splits = SpreadQuantity(rows, request);
    {
        // With the events on, each write of SL or DJ would recompute the amount and the totals for
        // a half-filled line. takeSplit therefore sets JE itself, and the totals are computed once
        // after the pause.
        LineEventsPaused quiet(Engine());
        WriteSplitLines(SQL_MX, splits, [this] { return InsertLineAfterCurrent(); },
                        [this](const LineSplit &split) { takeSplit(split); });
    }
    RecalcTotals();
}

void InventoryDocumentForm::takeSplit(const LineSplit &split)
{
    // A split that stock does not cover has no batch data to copy. Where negative stock is
    // allowed, its line keeps the batch it already has.
    if (split.fromStock) {
        BatchRow row;
        row.batch = split.batch;
        row.made = split.made;
        row.expires = split.expires;
        row.location = split.location;
        TakeBatch(row);
    } else if (!Settings().AllowNegativeStock) {
        // Nothing left in stock: the save then asks for the batch.
        SQL_MX.FieldByName(QStringLiteral("SCPH")).Clear();
    }
    SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(split.quantity);
    SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(split.cost);
    // The line handlers are paused during the spread, so the amount is worked out here: 3 at a
    // cost of 2.5 gives 7.5.
    SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(RoundMoney(QStringLiteral("金额"), split.quantity * split.cost));
}

// ---- grid -------------------------------------------------------------------------------------

void InventoryDocumentForm::lineFigureChanged(bool amount)
{
    // Writes made under a pause end here; whoever paused the events has to see to the amount and
    // the totals.
    if (!LineEvents())
        return;
    // With SL 4 and DJ 2.5 the amount becomes 10. A typed amount of 9.9 skips this step and leaves
    // quantity and price alone. The pause stops the write to JE from calling this method again
    // through JE's own handler.
    if (!amount && SQL_MX.FindField(QStringLiteral("SL")) && SQL_MX.FindField(QStringLiteral("DJ"))) {
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("JE"))
            .SetAsFloat(RoundMoney(QStringLiteral("金额"), FieldNumber(SQL_MX, "DJ") * FieldNumber(SQL_MX, "SL")));
    }
    RecalcTotals();
}

void InventoryDocumentForm::InstallLineFieldHandlers()
{
    // The base has to run first: the assignments below replace its handlers on these fields,
    // whereas the department's handler is wrapped.
    TDocumentForm::InstallLineFieldHandlers();
    // The lines carry quantity, price and amount only: JE follows SL × DJ, and a typed JE stays
    // until they change again. A kind whose lines have no quantity or price (generated amounts)
    // keeps only what it has.
    if (db::Field *sl = SQL_MX.FindField(QStringLiteral("SL"))) {
        sl->OnChange = [this](db::Field &) { lineFigureChanged(false); };
        sl->OnSetText = [this](db::Field &f, const QString &t) { SQL_MXSLSetText(f, t); };
    }
    if (db::Field *dj = SQL_MX.FindField(QStringLiteral("DJ")))
        dj->OnChange = [this](db::Field &) { lineFigureChanged(false); };
    if (db::Field *je = SQL_MX.FindField(QStringLiteral("JE")))
        je->OnChange = [this](db::Field &) { lineFigureChanged(true); };
    if (db::Field *batch = SQL_MX.FindField(QStringLiteral("SCPH")))
        batch->OnSetText = [this](db::Field &f, const QString &t) { SQL_MXSCPHSetText(f, t); };
}

void InventoryDocumentForm::GridEditButtonClicked(const QString &field)
{
    if (field.compare(QLatin1String("SCPH"), Qt::CaseInsensitive) == 0)
        BatchButtonClick();
}

bool InventoryDocumentForm::HandleHotKey(int command)
{
    // False leaves the key unhandled. Once these tests pass, the key counts as handled even if
    // BatchButtonClick then finds nothing to do, as on a line that is not batch-managed.
    if (command != HotKey::PickBatch || !m_entry.batchPicker || !HeaderOpen() || Audited())
        return false;
    BatchButtonClick();
    return true;
}

} // namespace lumora::inventory
