/*
 * Adds to TDocumentForm what arrival documents need when lines are entered: checks before a line
 * is allowed, the price of a new line, and filling from a reference document or an import. A
 * reference handler asks ReferenceRefused first, lets the user pick a bill, and then hands its
 * rows or codes to a fill method; cancelling the picker changes nothing. Code that writes several
 * line fields does so under LineEventsPaused and brings prices or totals up to date afterwards, so
 * that change handlers do not work on a half-filled line. The column named by TrackedColumn
 * receives the drug's price.
 */
#include "purchasing/arrival_form.h"

#include "core/dm.h"
#include "core/trade/supervision.h"
#include "forms/lists/settlement_history.h"
#include "masterdata/import_data.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/distributor_service.h"
#include "purchasing/upstream_bill_pickers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSqlQuery>

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kCaption = QStringLiteral("提示：");

void warn(QWidget *window, const QString &text)
{
    ShowMsgBox(window, text, kCaption, MB_OK | MB_ICONWARNING);
}

// A closed or empty dataset and an absent column all give an empty string, so callers need not
// check for them first.
QString text(const db::Dataset &ds, const char *field)
{
    const db::Field *f = ds.Active() && !ds.IsEmpty() ? ds.FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString() : QString();
}

// Gives 0 under the same conditions, so a missing price looks like a zero price. The fallback from
// GZJ to JJ relies on that.
double number(const db::Dataset &ds, const char *field)
{
    const db::Field *f = ds.Active() && !ds.IsEmpty() ? ds.FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsFloat() : 0.0;
}

} // namespace

// flowMessage is kept for LineEntryRefused, which shows it when a line is started without the
// reference that strict flow demands.
ArrivalForm::ArrivalForm(const DocumentKind &kind, const QString &flowMessage, QWidget *parent)
    : TDocumentForm(kind, parent), m_flowMessage(flowMessage)
{
    LoadSKServerURL();
}

ArrivalForm::~ArrivalForm() = default;

// Columns with shown set to false are added too and merely hidden, so they keep their place in the
// order of the list.
void ArrivalForm::AddLineColumns(std::initializer_list<LineColumn> columns)
{
    for (const LineColumn &c : columns)
        AddLineColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width, c.editable).setVisible(c.shown);
}

// A setting that is empty or holds just spaces falls back to DJ. Anything else is used as a field
// name on SQL_MX, so it must name a column of the lines.
QString ArrivalForm::TrackedColumn()
{
    const QString column = Settings().PurchasePriceTrack.trimmed();
    return column.isEmpty() ? QStringLiteral("DJ") : column;
}

double ArrivalForm::PrintAmount() const
{
    return number(SQL_ZB, "ZJE");
}

void ArrivalForm::SQL_ZBDWBMSetText(const QString &typed)
{
    PartnerEntered(typed.trimmed(), true);
}

// ---- line entry -------------------------------------------------------------------------------

bool ArrivalForm::LineEntryRefused()
{
    // Checked ahead of the supplier, so the user gets one message at a time. Without strict flow
    // the supplier alone decides.
    if (Settings().StrictGspFlow && !ReferenceUsed()) {
        warn(this, m_flowMessage);
        return true;
    }
    return supplierMissing();
}

// Asks for the supplier but, unlike LineEntryRefused, not for a reference.
bool ArrivalForm::DrugPickerRefused()
{
    return supplierMissing();
}

// True means refused. The focus goes to the empty field so that the user can fill it in at once.
bool ArrivalForm::supplierMissing()
{
    // The department is not needed for a line, the supplier is: its scope is checked.
    if (CheckFilled(this, HeaderText(QStringLiteral("DWBM")), Kind().partnerLabel)) {
        FocusHeaderField(QStringLiteral("DWBM"));
        return true;
    }
    return false;
}

void ArrivalForm::InstallLineFieldHandlers()
{
    // Runs first, so the SCPH handler set below is the one that stays in place.
    TDocumentForm::InstallLineFieldHandlers();
    // Only batch-tracked drugs take a typed batch.
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &typed) {
        // Typed text reaches the field through this handler, so for a drug whose CB is not "A" the
        // entry is dropped and the old value stays.
        if (text(SQL_MX, "CB") == QLatin1String("A"))
            f.SetAsString(typed.trimmed());
    };
}

// Works in two phases: columns are copied while line events are paused, then the price is set with
// events on, so that the calculation sees a complete line.
void ArrivalForm::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    {
        LineEventsPaused quiet(Engine());
        for (const char *cleared : {"YJ", "YJ_HS"})
            SQL_MX.FieldByName(QLatin1String(cleared)).Clear();
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(100);
        for (const char *price : {"PFJ", "LSJ", "HYJ"})
            SQL_MX.FieldByName(QLatin1String(price)).SetValue(drug.FieldByName(QLatin1String(price)).Value());
        if (StampsArrivalDate())
            SQL_MX.FieldByName(QStringLiteral("DHRQ")).SetValue(SQL_ZB.FieldByName(QStringLiteral("RQ")).Value());
    }
    // GZJ comes first and JJ stands in when GZJ is zero to four decimals: GZJ 0 with JJ 12.5 gives
    // 12.5. If both are zero, the price is 0.
    double price = number(drug, "GZJ");
    if (isZero(price, 4))
        price = number(drug, "JJ");
    // The tracked price's change handler prices the line and the totals.
    SetLineEvents(true);
    db::Field &tracked = SQL_MX.FieldByName(TrackedColumn());
    // A null column is written even when the price is 0, so that it does not stay null. If it
    // already holds the price, say 12.5 against 12.5, no change handler is triggered, and the
    // totals are recalculated directly.
    if (tracked.IsNull() || !sameValue(tracked.AsFloat(), price, 4))
        tracked.SetAsFloat(price);
    else
        RecalcTotals();
}

void ArrivalForm::SupervisionCodeEntered(const QString &code)
{
    // The code only finds the drug and its batch: these documents keep no codes.
    if (!AddDrugLine(code, DrugLookup::SupervisionCode))
        return;
    QString batch, made, expires;
    bool answered = false;
    try {
        answered = QuerySupervisionBatch(code, QStringLiteral("PurchaseWareHouseIn"), batch, made, expires);
    } catch (const HttpError &e) {
        // A failed query costs just the batch data. The drug line stays, and answered remains
        // false, so the batch fields are left as they are.
        warn(this, e.message());
    }
    if (answered) {
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsString(made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsString(expires);
    }
    // Reached with or without an answer, so the new line is posted either way. In Browse state
    // there is no pending edit to post.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    RecalcTotals();
}

// ---- references ---------------------------------------------------------------------------------

QList<ReferenceSource> ArrivalForm::ReferenceSources()
{
    // The last member of an entry, where given, tells whether the source can be offered: the
    // second one needs a service address. The actions capture this, so the list must not be used
    // after the form is gone.
    return {
        {QStringLiteral("采购订货单(&D)"), QStringLiteral("PopupMenu1_DHD"), [this] { PopupMenu1_DHDClick(); }, {}},
        {QStringLiteral("时空软件上游企业出库单(&S)"), QStringLiteral("PopupMenu1_SK_CKD"),
         [this] { PopupMenu1_SK_CKDClick(); }, [] { return !DistributorServiceUrl().isEmpty(); }},
        {QStringLiteral("电子监管网上游企业出库单(&U)"), QStringLiteral("PopupMenu1_UP_CKD"),
         [this] { PopupMenu1_UP_CKDClick(); }, {}},
    };
}

// An empty result means that nothing was chosen; the callers go by that and not by the dialog's
// result. The dataset is declared before the picker that uses it, and so outlives it.
QString ArrivalForm::PickReference(const QString &headerTable, const QString &caption)
{
    db::Dataset list;
    forms::TFormCX_CKDJ picker(this, OwningDepartment(), HeaderText(QStringLiteral("DWBM")), headerTable, caption,
                               list, 4);
    ui::runModal(picker);
    return picker.ChosenNumber();
}

void ArrivalForm::PopupMenu1_DHDClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = PickReference(QStringLiteral("DHD_ZB"), QStringLiteral("采购订货单"));
    if (chosen.isEmpty())
        return;
    // Set once an order is really chosen, so a cancelled picker does not lift the strict flow
    // check.
    SetReferenceUsed(true);
    // The citation goes with the save, which takes the order's mark.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("ID_DHD"), chosen);
    QSqlQuery order = Connection().query(QStringLiteral("select DWBM,DWMC,RQ from DHD_ZB where ID=?"), {chosen});
    // Stays null if the order's header is not found. The supplier is then left alone, while the
    // lines are still read and filled.
    QVariant orderDate;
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
    // The address is tested here as well as in the menu entry, so a direct call without one does
    // nothing.
    if (DistributorServiceUrl().isEmpty() || ReferenceRefused())
        return;
    QString bill;
    {
        TFormCX_SK_CKD picker(this, OwningDepartment());
        ui::runModal(picker);
        bill = picker.ChosenBill();
    }
    if (bill.isEmpty())
        return;
    // The picker is already destroyed by the end of its block. Pending events are handled now so
    // that the window can repaint before the request is made.
    QCoreApplication::processEvents();
    QString reply;
    SKGetOutboundLines(bill, reply);
    if (reply.trimmed().isEmpty())
        return;
    // Nothing in the document has changed up to here, so a blank reply leaves it as it was.
    FillDistributorBill(reply, {.keepCodes = false, .price = UpstreamPrice::DrugPrice, .arrivalDate = false});
}

void ArrivalForm::PopupMenu1_UP_CKDClick()
{
    if (ReferenceRefused())
        return;
    const QString enterprise = db::convert::toText(
        Connection().scalar(QStringLiteral("select DWBH from BM_WLDW where BM=?"), {HeaderText(QStringLiteral("DWBM"))}));
    QString type, bill, sender;
    {
        TFormCX_UperBill picker(this, enterprise);
        ui::runModal(picker);
        // The choice is copied out while the picker still exists, since it is destroyed at the end
        // of this block.
        type = picker.ChosenType();
        bill = picker.ChosenBill();
        sender = picker.ChosenEnterprise();
    }
    if (bill.isEmpty())
        return;
    QCoreApplication::processEvents();
    QString codes;
    try {
        // False ends quietly and an exception ends with a warning; in both cases no line has been
        // touched.
        if (!QueryOutboundCodes(type, bill, sender, codes))
            return;
    } catch (const HttpError &e) {
        warn(this, e.message());
        return;
    }
    FillUpstreamCodes(codes, sender,
                      {.keepCodes = false, .price = UpstreamPrice::DrugPrice, .arrivalDate = StampsArrivalDate(),
                       .drugTaxRate = true});
}

// ---- import -------------------------------------------------------------------------------------

void ArrivalForm::ImportLines()
{
    if (!HeaderOpen() || Audited())
        return;
    // Compared with the count after the import to see whether rows arrived. An import that fails
    // halfway still has the rows it added completed below.
    const int before = SQL_MX.RecordCount();
    {
        // Covers both the import and the completion of the rows, so the totals are calculated
        // once, after this block ends.
        LineEventsPaused quiet(Engine());
        try {
            masterdata::TFormImportData::Execute(this, DBGridEh1, Kind().kind);
        } catch (const std::exception &e) {
            warn(this, QString::fromUtf8(e.what()));
        }
        if (SQL_MX.RecordCount() == before)
            return;
        BusyCursor wait;
        const int current = SQL_MX.RecNo();
        // Record numbers start at 1. The loop goes over the lines that were there before as well:
        // with 3 before and 5 after, rows 1 to 5 are visited, except those without a drug code.
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (!text(SQL_MX, "YPBM").isEmpty())
                completeImportedLine();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

// Works on the current row of SQL_MX and expects the caller to have paused line events. The steps
// run in order: drug columns, quantities, price, amounts, and then the post.
void ArrivalForm::completeImportedLine()
{
    db::Dataset drug(&Connection());
    drug.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
    drug.SetParams({text(SQL_MX, "YPBM")});
    drug.Open();
    // An unknown code leaves these columns as imported, and the price lookup further down then
    // reads 0 from the empty dataset.
    if (!drug.IsEmpty()) {
        const struct
        {
            const char *line;
            const char *column;
        } copied[] = {{"YPMC", "MC"},     {"YPGG", "GG"},     {"JXMC", "JXMC"}, {"CDMC", "CDMC"},
                      {"SCCJ", "SCCJ"},   {"PZWH", "PZWH"},   {"YXQX", "YXQX"}, {"JLDW", "JLDW"},
                      {"MJSL", "MJSL"},   {"CB", "CB_FLAG"}};
        for (const auto &c : copied) {
            db::Field &target = SQL_MX.FieldByName(QLatin1String(c.line));
            // An imported value wins over the drug's own, which is used where the line has null or
            // an empty string. CB comes from CB_FLAG and later decides whether a batch can be
            // typed.
            if (target.IsNull() || target.AsString().isEmpty())
                target.SetValue(drug.FieldByName(QLatin1String(c.column)).Value());
        }
    }
    // The sum just tells whether either of the two is present. SL 30 with no JS or SS takes the
    // first branch, JS 2 with SL 0 the second; if both sides are filled, neither is changed.
    const double packs = number(SQL_MX, "JS") + number(SQL_MX, "SS");
    if (number(SQL_MX, "SL") > 0 && isZero(packs, 4))
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    else if (isZero(number(SQL_MX, "SL"), 4) && packs > 0)
        SyncPackQuantities(QStringLiteral("SS"), SQL_MX);
    auto reprice = [this] {
        RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, true, 100, Settings().DefaultTaxRate);
    };
    // An imported price is kept. Otherwise the rule of FillLineFromDrug applies, GZJ before JJ,
    // and the line is priced from it.
    if (isZero(SQL_MX.FieldByName(TrackedColumn()).AsFloat(), 4)) {
        double price = number(drug, "GZJ");
        if (isZero(price, 4))
            price = number(drug, "JJ");
        SQL_MX.FieldByName(TrackedColumn()).SetAsFloat(price);
        reprice();
    }
    // An amount without a total gets one: JE 100 and SE 13 give HJ 113, then rounded by
    // RoundMoney. With no amount the line is priced again, and a line that has both keeps them.
    if (!isZero(number(SQL_MX, "JE"), 4) && isZero(number(SQL_MX, "HJ"), 4))
        SQL_MX.FieldByName(QStringLiteral("HJ"))
            .SetAsFloat(RoundMoney(QStringLiteral("价税合计"), number(SQL_MX, "JE") + number(SQL_MX, "SE")));
    else if (isZero(number(SQL_MX, "JE"), 4))
        reprice();
    // Posted here so that ImportLines moves to the next row with no edit pending.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
}

} // namespace lumora::purchasing
