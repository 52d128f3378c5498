// The sales slip's print by category and print variables, its references to a sales order or an
// earlier slip, the spreadsheet import and the purchase-history button.
#include "sales/slip/slip_form.h"

#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/texts.h"
#include "core/figures/rounding.h"
#include "forms/documents/allocation.h"
#include "forms/documents/fields.h"
#include "forms/documents/split_slip.h"
#include "forms/lists/settlement_history.h"
#include "masterdata/lists/import_data.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "sales/replenishment/replenishment_form.h"
#include "sales/slip/side_dialogs.h"
#include "sales/slip/slip_print.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>

namespace lumora::sales {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Null when the source has no such column. Order lines and slip lines do not share one set of
// columns, so callers test the pointer before they read a value.
const db::Field *sourceField(const db::Dataset &source, const char *column)
{
    return source.FindField(QLatin1String(column));
}

} // namespace

void TFormXS_XSD::buildActionControls()
{
    // ToolBar2 is the parent and so deletes the button.
    tbXF = new QToolButton(ToolBar2);
    tbXF->setObjectName(QStringLiteral("tbXF"));
    tbXF->setText(QStringLiteral("消费[&X]"));
    tbXF->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar2->addWidget(tbXF);
    connect(tbXF, &QToolButton::clicked, this, &TFormXS_XSD::tbXFClick);
}

void TFormXS_XSD::tbBHClick()
{
    OpenRememberedReplenishment(this);
}

// Does nothing when no split dialog is registered, the header is closed or the slip is audited.
// The dialog works on both datasets and returns the loose drug and its batch, which then go onto a
// line of this slip.
void TFormXS_XSD::tbCLClick()
{
    const SplitSlipDialog &slip = RegisteredSplitSlipDialog();
    if (!slip || !HeaderOpen() || Audited())
        return;
    // A header still being edited is posted first, so that the department check and the split
    // dialog work on the stored values.
    if (SQL_ZB.State() != db::DatasetState::Browse)
        SQL_ZB.Post();
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门")))
        return;
    const SplitSlipResult split = slip(this, SQL_ZB, SQL_MX);
    if (!split.split())
        return;
    // The current line when it held the whole drug or nothing, else a new one.
    if (!SetLineDrug(split.looseDrug, !SplitReusesLine(split, LineText(QStringLiteral("YPBM")))))
        return;
    // The batch goes in after the drug, and only when the line does not hold it already, so an
    // equal value causes no second write.
    if (LineText(QStringLiteral("SCPH")) != split.looseBatch)
        SQL_MX.FieldByName(QStringLiteral("SCPH")).SetText(split.looseBatch);
    // The cursor goes to the quantity cell only when the grid already has the focus. RecNo counts
    // from 1 and model rows from 0, so record 3 is row 2.
    if (DBGridEh1->hasFocus())
        for (int c = 0; c < DBGridEh1->columnCount(); ++c)
            if (DBGridEh1->column(c).fieldName().compare(QLatin1String("XS"), Qt::CaseInsensitive) == 0) {
                DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(SQL_MX.RecNo() - 1, c));
                break;
            }
}

void TFormXS_XSD::tbXFClick()
{
    const QString customer = HeaderText(QStringLiteral("DWBM"));
    if (customer.isEmpty()) {
        ShowMsgBox(this, FillInFirst(QStringLiteral("客户")), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    TFormCX_XFJL history(this, customer);
    ui::runModal(history);
}

// ---- print ----------------------------------------------------------------------------------------

std::optional<QString> TFormXS_XSD::PrintVariable(const QString &name)
{
    SlipPrintSources sources;
    sources.header = &SQL_ZB;
    sources.lines = &SQL_MX;
    // A closed settlement is passed as null, which tells the print code that there is none. The
    // sources only point at the form's datasets, so they serve for this one call.
    sources.settlement = SQL_JS.Active() ? &SQL_JS : nullptr;
    sources.insurance = SQL_YB_JSXX;
    sources.memberCard = m_memberCard;
    return SlipPrintVariable(Connection(), sources, name);
}

// Returns false at once when the box is not ticked. Otherwise it filters the slip's lines to one
// category after another, asks about each, and returns true, even if the user declined them all or
// cancelled.
bool TFormXS_XSD::PrintOwnWay()
{
    if (!CheckBox_Class->isChecked())
        return false;
    const QList<TopCategory> categories = TopDrugCategories(Connection());
    // A receipt template asks the questions but prints nothing by category.
    const bool receipt = ReceiptTemplate();
    // Filtering moves through the lines, which must not set off the line events. This object is
    // declared before the guard below and therefore destroyed after it, so the filter is also
    // removed while events are still paused.
    LineEventsPaused quiet(Engine());
    // Runs on every way out of the function, a cancelled loop included, so the form never keeps a
    // filtered set of lines. The cursor ends on the first line, not on the one that was current
    // before.
    const auto unfilter = qScopeGuard([this] {
        SQL_MX.SetFiltered(false);
        SQL_MX.SetFilter({});
        SQL_MX.First();
    });
    for (const TopCategory &category : categories) {
        const QString prefix = category.code;
        // A drug belongs to a category when its code starts with the category's code: "02" takes
        // "020015" but not "102001". The prefix is captured by value because the dataset keeps the
        // filter after this statement.
        SQL_MX.SetFilter([prefix](db::Dataset &line) {
            return line.FieldByName(QStringLiteral("YPBM")).AsString().startsWith(prefix, Qt::CaseInsensitive);
        });
        SQL_MX.SetFiltered(true);
        // A category with no line on this slip is passed over without a question.
        if (SQL_MX.IsEmpty())
            continue;
        const int answer = ShowMsgBox(this,
                                      QStringLiteral("您确认要打印【") + category.name + QStringLiteral("】类药品吗?")
                                          + QStringLiteral("\r\r") + QStringLiteral("是->打印 ; 否->打印下一类 ; 取消->退出打印"),
                                      QStringLiteral("提示："), MB_YESNOCANCEL | MB_ICONQUESTION);
        // Cancel ends the questions, but what was already printed stays printed and the function
        // still returns true.
        if (answer == IDCANCEL)
            break;
        if (answer != IDYES || receipt)
            continue;
        // The filter is still on here, so the lines dataset shows this category's lines only.
        PrintLaidOut(false);
    }
    return true;
}

// ---- references -----------------------------------------------------------------------------------

QList<ReferenceSource> TFormXS_XSD::ReferenceSources()
{
    return {{QStringLiteral("销售订货单(&D)"), QStringLiteral("PopupMenu1_DHD"),
             [this] { PopupMenu1_DHDClick(SlipReference::Order); }, {}},
            {QStringLiteral("销售出库单(&C)"), QStringLiteral("PopupMenu1_XSD"),
             [this] { PopupMenu1_DHDClick(SlipReference::Slip); }, {}}};
}

// Works in two passes: the first reads the chosen document and plans the target lines with their
// batches, the second writes them. The number of lines is therefore known before the first one is
// filled.
void TFormXS_XSD::PopupMenu1_DHDClick(SlipReference source)
{
    if (!HeaderOpen() || Audited())
        return;
    if (SQL_ZB.State() != db::DatasetState::Browse)
        SQL_ZB.Post();
    if (ReferenceRefused())
        return;
    const bool order = source == SlipReference::Order;
    const QString chosen = ChooseReferenceDocument(order ? QStringLiteral("XDD_ZB") : QStringLiteral("XSD_ZB"),
                                                   order ? QStringLiteral("销售订货单") : QStringLiteral("销售出库单"));
    // The slip delivers against the order chosen, and against none after a slip or no choice.
    SetFieldIfDifferent(SQL_ZB, "ID_DHD", order ? chosen : QString());
    if (chosen.isEmpty())
        return;

    // This dataset stays open for both passes, because the plan refers to its rows by record
    // number. The order by NB keeps the lines in the sequence of the source document.
    db::Dataset rows(&Connection());
    rows.SetSQL(order ? QStringLiteral("select * from XDD_MX where ID=? order by NB")
                      : QStringLiteral("select * from XSD_MX where ID=? order by NB"));
    rows.SetParams({chosen});
    rows.Open();
    const QString department = OwningDepartment();
    const QDate date = DateTimePicker_RQ->date();
    const int doses = Doses();

    // Every target line first: a source line becomes one line per batch it is spread over.
    struct Planned
    {
        int row;
        LineSplit split;
    };
    QList<Planned> plan;
    for (int row = 1; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        const QString drug = FieldText(rows, "YPBM");
        // A drug that is not in BM_YP does not stop the reference: its line goes on with purchase
        // price 0 and without the storage condition and location that the drug record would give.
        QSqlQuery d = Connection().query(QStringLiteral("select CCTJ,HWBH,JJ,CB_FLAG from BM_YP where BM=?"), {drug});
        const bool found = d.next();
        AllocationRequest request;
        request.quantity = FieldNumber(rows, order ? "WFSL" : "SL");
        // The source's own CB wins when the column exists, even if it is empty. The drug's CB_FLAG
        // is used only for a source without that column.
        request.costMethod = sourceField(rows, "CB") ? FieldText(rows, "CB") : (found ? d.value(3).toString() : QString());
        request.doses = doses;
        request.quantityDecimals = Settings().QtyDecimals;
        request.allowNegativeStock = Settings().AllowNegativeStock;
        request.purchasePrice = found ? db::convert::toFloat(d.value(2)) : 0;
        // Declared inside the loop, so each source line starts again from the form's default
        // warehouse. Only when there is none is a warehouse looked up from the department and the
        // drug's CCTJ.
        QString code = DefaultWarehouseCode(), name = DefaultWarehouseName();
        if (code.isEmpty())
            GetDefaultWarehouse(code, name, department, found ? d.value(0).toString() : QString());
        request.fallbackWarehouse = code;
        request.fallbackWarehouseName = name;
        // The fallback is not tied to a batch, so the batch argument stays empty here.
        request.fallbackLocation =
            GetGoodsLocation(department, code, drug, QString(), found ? d.value(1).toString() : QString(), 1);
        // Ends the select before the batches are read over the same connection. Its values can't
        // be read after this, which is why the request is filled completely above.
        d.finish();
        // One entry for each split, all with the same source row: if row 2 is spread over two
        // batches, the plan gets two entries with row 2, each with its own quantity and batch.
        for (const LineSplit &split : PlaceOnBatches(SaleableBatches(Connection(), department, drug, date), request))
            plan.append({row, split});
    }
    db::Dataset drug(&Connection());
    drug.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
    // Plan entries count from 0, while the row stored in them is a record number counting from 1.
    // The drug is opened again for each entry, since neighbouring entries can belong to different
    // drugs.
    FillLinesFrom(int(plan.size()), [&](int index) {
        rows.SetRecNo(plan[index].row);
        drug.Close();
        drug.SetParams({FieldText(rows, "YPBM")});
        drug.Open();
        fillReferenceLine(rows, plan[index].split, drug);
    });
}

// Fills the current line of SQL_MX from one planned split. The order matters: drug description,
// then the source's own values over it, then quantity, batch and warehouse, then prices, and the
// recalculation last.
void TFormXS_XSD::fillReferenceLine(const db::Dataset &source, const LineSplit &split, const db::Dataset &drug)
{
    const QString code = FieldText(source, "YPBM");
    // The drug's description first: a sales order's lines carry little more than the drug.
    if (!drug.IsEmpty())
        CopyDrugColumns(drug);
    // Where the source has the column, its value replaces the drug's, so a repeated slip keeps the
    // description it was sold under.
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "YXQX", "JLDW"})
        if (const db::Field *f = sourceField(source, column))
            SQL_MX.FieldByName(QLatin1String(column)).SetValue(f->Value());
    // Each pair names the line's column and the drug's column for the same flag. The source's
    // value comes first, and the drug's is used only if the source lacks the column and the drug
    // was found.
    const struct
    {
        const char *line, *drug;
    } flags[] = {{"JFGZ", "JFGZ"}, {"CB", "CB_FLAG"}, {"ZP", "ZP_FLAG"}, {"DZ", "DZ_FLAG"}, {"JF", "JF_FLAG"}};
    for (const auto &f : flags) {
        if (const db::Field *from = sourceField(source, f.line))
            SQL_MX.FieldByName(QLatin1String(f.line)).SetValue(from->Value());
        else if (const db::Field *own = drug.FindField(QLatin1String(f.drug)); own && !drug.IsEmpty())
            SQL_MX.FieldByName(QLatin1String(f.line)).SetValue(own->Value());
    }
    // A flag still empty counts as "F". JFGZ and CB are not given a default here.
    for (const char *flag : {"ZP", "DZ", "JF"})
        if (FieldText(SQL_MX, flag).isEmpty())
            SetFieldText(SQL_MX, flag, QStringLiteral("F"));

    const int doses = Doses();
    SQL_MX.FieldByName(QStringLiteral("XS")).SetAsFloat(split.quantity);
    // XS is the quantity for one dose and SL the quantity for all doses: 3 a dose with 7 doses
    // gives 21, rounded to the set number of quantity decimals.
    SQL_MX.FieldByName(QStringLiteral("SL"))
        .SetAsFloat(RoundValue(Settings().QtyDecimals, QStringLiteral("实际数量(数量×付数)"), split.quantity * doses));
    // A split that did not come from stock has no real batch, so the batch number is emptied.
    SetFieldText(SQL_MX, "SCPH", split.fromStock ? split.batch : QString());
    SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(split.made);
    SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(split.expires);
    SetLineWarehouse(split.warehouse, split.warehouseName);
    // The split's own location stands. Only a stock split without one is looked up, this time with
    // its batch; a fallback split keeps the location it was planned with.
    QString location = split.location;
    if (split.fromStock && location.isEmpty())
        location = GetGoodsLocation(OwningDepartment(), split.warehouse, code, split.batch, FieldText(drug, "HWBH"), 2);
    SetFieldText(SQL_MX, "HWBH", location);
    SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(split.cost);
    SQL_MX.FieldByName(QStringLiteral("MJSL")).SetValue(drug.IsEmpty() ? QVariant() : drug.FieldByName(QStringLiteral("MJSL")).Value());
    SQL_MX.FieldByName(QStringLiteral("JXQX")).SetValue(drug.IsEmpty() ? QVariant() : drug.FieldByName(QStringLiteral("JXQX")).Value());

    // The source's prices; a sales order's line has none of its own and is priced as a new line.
    if (sourceField(source, "DJ")) {
        // The test above is whether the source has a DJ column, not whether a price is in it, so a
        // slip line sold at 0 keeps its 0. Columns missing from the source are left as they are.
        for (const char *column : {"YJ", "YJ_HS", "ZK", "RT", "DJ", "DJ_HS", "DJ_LSJ", "DJ_ZDJ"})
            if (const db::Field *f = sourceField(source, column))
                SQL_MX.FieldByName(QLatin1String(column)).SetValue(f->Value());
        SQL_MX.FieldByName(QStringLiteral("DJ_ZGJ")).Clear();
    } else if (!drug.IsEmpty()) {
        // Both reference prices are set before priceNewLine, so that they are already on the line
        // when it is priced.
        SQL_MX.FieldByName(QStringLiteral("DJ_LSJ")).SetAsFloat(FieldNumber(drug, "LSJ"));
        SQL_MX.FieldByName(QStringLiteral("DJ_ZDJ")).SetAsFloat(FieldNumber(drug, "ZDJ"));
        priceNewLine();
    }
    // Needs the quantity and prices written above. XS is named as the leading field, so the pack
    // quantities follow from it and not the other way round.
    SyncDosePackQuantities(QStringLiteral("XS"), SQL_MX, doses);
    bool on = true;
    RecalcPrescriptionLine(QStringLiteral("XS"), SQL_MX, on, doses);
}

// ---- import ---------------------------------------------------------------------------------------

void TFormXS_XSD::ImportLines()
{
    if (!HeaderOpen() || Audited())
        return;
    // The discount is read once, before the import begins, while the lambda opens the import
    // dialog only when ImportDocumentLines calls it.
    ImportDocumentLines([this] { masterdata::TFormImportData::Execute(this, DBGridEh1, QStringLiteral("XSD")); },
                        CustomerDiscount());
}

// Completes the current line of SQL_MX after the sheet's values were put in. Prices come last
// because that part leaves the method early; any step added after it would be skipped for some
// lines.
void TFormXS_XSD::CompleteImportedLine(const db::Dataset &drug, bool packSizeTaken, double discount)
{
    // The drug may be closed or empty when the sheet's code is unknown. The line then takes
    // nothing from the drug record and no batch, and keeps what was imported.
    const bool found = drug.Active() && !drug.IsEmpty();
    const QString department = OwningDepartment();
    const QString code = FieldText(SQL_MX, "YPBM");
    const int doses = Doses();
    if (found) {
        const struct
        {
            const char *line, *drug;
        } copied[] = {{"JFGZ", "JFGZ"}, {"ZP", "ZP_FLAG"}, {"DZ", "DZ_FLAG"}, {"JF", "JF_FLAG"},
                      {"CB", "CB_FLAG"}, {"JG", "JG_FLAG"}};
        for (const auto &c : copied)
            SQL_MX.FieldByName(QLatin1String(c.line)).SetValue(drug.FieldByName(QLatin1String(c.drug)).Value());
        // A first value only: the cost of the batch found below replaces it.
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(FieldNumber(drug, "JJ"));
        SQL_MX.FieldByName(QStringLiteral("DJ_LSJ")).SetAsFloat(FieldNumber(drug, "LSJ"));
    }
    for (const char *flag : {"ZP", "DZ", "JF", "JG"})
        if (FieldText(SQL_MX, flag).isEmpty())
            SetFieldText(SQL_MX, flag, QStringLiteral("F"));

    // Packs from the quantity a dose, or the quantity from the packs.
    const double packs = FieldNumber(SQL_MX, "JS") + FieldNumber(SQL_MX, "SS");
    // With XS 12 and no packs, the packs come from XS; with XS 0 and 2 packs, XS comes from the
    // packs. When both came, they stand as given unless packSizeTaken, in which case XS leads.
    if (FieldNumber(SQL_MX, "XS") > 0 && (isZero(packs, 4) || packSizeTaken))
        SyncDosePackQuantities(QStringLiteral("XS"), SQL_MX, doses);
    else if (isZero(FieldNumber(SQL_MX, "XS"), 4) && packs > 0)
        SyncDosePackQuantities(QStringLiteral("SS"), SQL_MX, doses);
    // Comes after the step above, which may only just have set XS. With XS 12 and 3 doses SL
    // becomes 36, replacing any SL that was imported.
    SQL_MX.FieldByName(QStringLiteral("SL"))
        .SetAsFloat(RoundValue(Settings().QtyDecimals, QStringLiteral("实际数量(数量×付数)"), FieldNumber(SQL_MX, "XS") * doses));

    // The first saleable batch (of the batch the sheet names, when it names one).
    const QList<BatchRow> rows = found ? SaleableBatches(Connection(), department, code, DateTimePicker_RQ->date(),
                                                         FieldText(SQL_MX, "SCPH"))
                                       : QList<BatchRow>();
    // Without a saleable batch the line keeps the batch number and dates it came with.
    if (!rows.isEmpty()) {
        const BatchRow &b = rows.first();
        SetFieldText(SQL_MX, "SCPH", b.batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(b.made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(b.expires);
        SetFieldText(SQL_MX, "HWBH", b.location);
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(b.cost);
    }
    // A warehouse from the sheet stands. Otherwise the form's default is tried, then the one for
    // the department and the drug's storage condition, and last the warehouse of the batch just
    // chosen.
    if (FieldText(SQL_MX, "CKBM").isEmpty()) {
        QString wh = DefaultWarehouseCode(), name = DefaultWarehouseName();
        if (wh.isEmpty())
            GetDefaultWarehouse(wh, name, department, found ? FieldText(drug, "CCTJ") : QString());
        if (wh.isEmpty() && !rows.isEmpty()) {
            wh = rows.first().warehouse;
            name = rows.first().warehouseName;
        }
        SetLineWarehouse(wh, name);
    }
    // Looked up only now because the search takes both the warehouse and the batch, which the
    // steps above have settled. A location that came with the batch is kept.
    if (FieldText(SQL_MX, "HWBH").isEmpty())
        SetFieldText(SQL_MX, "HWBH",
                     GetGoodsLocation(department, FieldText(SQL_MX, "CKBM"), code, FieldText(SQL_MX, "SCPH"),
                                      found ? FieldText(drug, "HWBH") : QString(), 2));

    // Prices: an amount that came stands; a price that came gives the amounts at the customer's
    // discount; a line with neither is priced as a line typed in.
    if (!isZero(FieldNumber(SQL_MX, "JE"), 4)) {
        // A missing total is the amount plus the tax: JE 100 and SE 13 give HJ 113. A total that
        // came is not recalculated, and the return below leaves the prices untouched too.
        if (isZero(FieldNumber(SQL_MX, "HJ"), 4))
            SQL_MX.FieldByName(QStringLiteral("HJ"))
                .SetAsFloat(RoundMoney(QStringLiteral("价税合计"), FieldNumber(SQL_MX, "JE") + FieldNumber(SQL_MX, "SE")));
        return;
    }
    // The setting names the price column that is checked next; blank means DJ. It is trimmed and
    // put in capitals to match the column names.
    const QString track = Settings().SalePriceTrack.trimmed().isEmpty() ? QStringLiteral("DJ")
                                                                        : Settings().SalePriceTrack.trimmed().toUpper();
    // Only a known drug can be priced as a new line. A line with no price and an unknown drug goes
    // on to the recalculation below with its price still zero.
    if (isZero(SQL_MX.FieldByName(track).AsFloat(), 4) && found) {
        priceNewLine();
        return;
    }
    RecalcLinePrices(QStringLiteral("SJ"), SQL_MX, true, discount, Settings().DefaultTaxRate);
}

} // namespace lumora::sales
