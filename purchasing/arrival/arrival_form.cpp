/*
 * Turns a picked drug, a supervision code, a cited purchase order, an upstream bill or a
 * spreadsheet into lines of SQL_MX under the header SQL_ZB. Hand entry is held back by
 * LineEntryRefused and DrugPickerRefused, while the reference handlers ask ReferenceRefused before
 * they open a picker. Taking an order sets the reference flag that LineEntryRefused tests, so a
 * citation also opens hand entry under the strict flow. Derived forms decide how an order line is
 * copied and whether the arrival date is stamped.
 */
#include "purchasing/arrival/arrival_form.h"

#include "core/dm.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"
#include "forms/lists/settlement_history.h"
#include "masterdata/lists/import_data.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/distributor/distributor_service.h"
#include "purchasing/distributor/upstream_bill_pickers.h"

#include <QGuiApplication>
#include <QSqlQuery>

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

ArrivalForm::ArrivalForm(const DocumentKind &kind, const QString &flowMessage, QWidget *parent)
    : TDocumentForm(kind, parent), m_flowMessage(flowMessage)
{
    LoadSKServerURL();
}

ArrivalForm::~ArrivalForm() = default;

double ArrivalForm::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZJE");
}

void ArrivalForm::SQL_ZBDWBMSetText(const QString &typed)
{
    PartnerEntered(typed.trimmed(), true);
}

// ---- line entry -------------------------------------------------------------------------------

bool ArrivalForm::LineEntryRefused()
{
    // The flow lock comes before the supplier check: under StrictGspFlow without a reference the
    // user sees only the flow message. With the setting off, or once a reference was taken, the
    // supplier alone decides.
    if (Settings().StrictGspFlow && !ReferenceUsed()) {
        WarnUser(this, m_flowMessage);
        return true;
    }
    return supplierMissing();
}

bool ArrivalForm::DrugPickerRefused()
{
    return supplierMissing();
}

bool ArrivalForm::supplierMissing()
{
    // The department is not needed for a line, the supplier is: its scope is checked.
    if (CheckFilled(this, HeaderText(QStringLiteral("DWBM")), Kind().partnerLabel)) {
        // CheckFilled answers true when the text is missing, so true means "refuse" all the way up
        // to the callers.
        FocusHeaderField(QStringLiteral("DWBM"));
        return true;
    }
    return false;
}

void ArrivalForm::InstallLineFieldHandlers()
{
    // The base handlers go in first, because the assignment below must be the one that stays on
    // SCPH.
    TDocumentForm::InstallLineFieldHandlers();
    // Only batch-tracked drugs take a typed batch.
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &typed) {
        // For any other cost method the typed text is dropped and the cell keeps its value.
        if (FieldText(SQL_MX, "CB") == QLatin1String("A"))
            f.SetAsString(typed.trimmed());
    };
}

void ArrivalForm::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    {
        // The pause covers only this inner block. WriteLinePrice comes after it, so the price is
        // written with the line events running again.
        LineEventsPaused quiet(Engine());
        for (const char *cleared : {"YJ", "YJ_HS"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
        // ZK is a percentage of the original price, so 100 means no discount.
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(100);
        for (const char *price : {"PFJ", "LSJ", "HYJ"})
            SQL_MX.FieldByName(QLatin1String(price)).SetValue(drug.FieldByName(QLatin1String(price)).Value());
        if (StampsArrivalDate())
            SQL_MX.FieldByName(QStringLiteral("DHRQ")).SetValue(SQL_ZB.FieldByName(QStringLiteral("RQ")).Value());
    }
    WriteLinePrice(TrackedPriceColumn(), PurchasePriceOf(drug));
}

void ArrivalForm::SupervisionCodeEntered(const QString &code)
{
    // The code only finds the drug and its batch: these documents keep no codes.
    if (!AddDrugLine(code, DrugLookup::SupervisionCode))
        return;
    QString batch, made, expires;
    bool answered = false;
    try {
        // If the query throws, answered stays false: the user is warned and the drug line remains,
        // with its batch and dates still to be typed.
        answered = QuerySupervisionBatch(code, QStringLiteral("PurchaseWareHouseIn"), batch, made, expires);
    } catch (const HttpError &e) {
        WarnUser(this, e.message());
    }
    if (answered) {
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsString(made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsString(expires);
    }
    // The line is posted before the totals are recalculated; in Browse state there is nothing
    // pending to post.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    RecalcTotals();
}

// ---- references ---------------------------------------------------------------------------------

QList<ReferenceSource> ArrivalForm::ReferenceSources()
{
    // The last member of an entry is its availability test. Only the distributor's bill has one,
    // as it needs a service URL, and its handler repeats the test.
    return {
        {QStringLiteral("采购订货单(&D)"), QStringLiteral("PopupMenu1_DHD"), [this] { PopupMenu1_DHDClick(); }, {}},
        {QStringLiteral("时空软件上游企业出库单(&S)"), QStringLiteral("PopupMenu1_SK_CKD"),
         [this] { PopupMenu1_SK_CKDClick(); }, [] { return !DistributorServiceUrl().isEmpty(); }},
        {QStringLiteral("电子监管网上游企业出库单(&U)"), QStringLiteral("PopupMenu1_UP_CKD"),
         [this] { PopupMenu1_UP_CKDClick(); }, {}},
    };
}

QString ArrivalForm::PickReference(const QString &headerTable, const QString &caption)
{
    return ChooseReferenceDocument(headerTable, caption, 4);
}

void ArrivalForm::PopupMenu1_DHDClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = PickReference(QStringLiteral("DHD_ZB"), QStringLiteral("采购订货单"));
    // Cancelling the picker leaves the reference flag, the supplier and the lines untouched.
    if (chosen.isEmpty())
        return;
    SetReferenceUsed(true);
    // The citation goes with the save, which takes the order's mark.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("ID_DHD"), chosen);
    QSqlQuery order = Connection().query(QStringLiteral("select DWBM,DWMC,RQ from DHD_ZB where ID=?"), {chosen});
    QVariant orderDate;
    // When the header row is not found, the supplier stays as it was and FillOrderLine receives an
    // invalid date.
    if (order.next()) {
        orderDate = order.value(2);
        SetPartnerAsIs(order.value(0).toString(), order.value(1).toString());
    }
    db::Dataset rows(&Connection());
    rows.SetSQL(QStringLiteral("select * from DHD_MX where ID=? order by NB"));
    rows.SetParams({chosen});
    rows.Open();
    FillLinesFrom(rows, [&](const db::Dataset &row) { FillOrderLine(row, orderDate); });
}

void ArrivalForm::PopupMenu1_SK_CKDClick()
{
    if (DistributorServiceUrl().isEmpty() || ReferenceRefused())
        return;
    // Unlike the regulator's bill below, this one passes a fixed false for the arrival date,
    // whatever StampsArrivalDate answers.
    TakeDistributorBill(*this, {.keepCodes = false, .price = UpstreamPrice::DrugPrice, .arrivalDate = false});
}

void ArrivalForm::PopupMenu1_UP_CKDClick()
{
    if (ReferenceRefused())
        return;
    TakeUpstreamBill(*this, Connection(),
                     {.keepCodes = false, .price = UpstreamPrice::DrugPrice, .arrivalDate = StampsArrivalDate(),
                      .drugTaxRate = true});
}

// ---- import -------------------------------------------------------------------------------------

void ArrivalForm::ImportLines()
{
    ImportDocumentLines([this] { masterdata::TFormImportData::Execute(this, DBGridEh1, Kind().kind); }, 100);
}

} // namespace lumora::purchasing
