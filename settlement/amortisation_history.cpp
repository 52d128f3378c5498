/*
 * Describes a list window as data: its columns, one query with fixed filters, the sort order and
 * the footer totals. The form hands that description to its ListWindow base and then only picks up
 * the grid and the exit button from it. The filter values are read from the current row of the
 * item while the description is built, so the item must already stand on the wanted row when the
 * form is created.
 */
#include "settlement/amortisation_history.h"

#include "forms/documents/fields.h"
#include "platform/db/dataset.h"

namespace lumora::settlement {

namespace {

// The item's value, bound as '' rather than NULL, which would match nothing.
QString itemText(const db::Dataset &item, const char *column)
{
    const QString text = documents::FieldText(item, column);
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

forms::ListWindowDef AmortisationHistoryWindow(const db::Dataset &item)
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormCX_TXLC");
    w.caption = QStringLiteral("摊销历程");
    w.size = QSize(560, 320);
    w.columns = {
        {.field = "RQ", .caption = QStringLiteral("开单日期"), .type = db::FieldType::DateTime, .format = "YYYY/MM/DD"},
        {.field = "ID", .caption = QStringLiteral("单据编号"), .size = 16, .total = forms::ListTotal::Caption},
        {.field = "XTX", .caption = QStringLiteral("本次摊销"), .type = db::FieldType::Float, .size = 12, .scale = 2,
         .total = forms::ListTotal::Sum},
        {.field = "JBRMC", .caption = QStringLiteral("经办人"), .size = 20},
        {.field = "BZ", .caption = QStringLiteral("备注"), .size = 250},
    };
    // The join yields one row per line, so a document that charges the item on two lines appears
    // twice and both amounts enter the sum. The coalesce in the account filters pairs with
    // itemText: a level code stored as NULL and an empty one both become '' and match each other.
    forms::ListQuery q;
    q.select = QStringLiteral("select Z.ID,Z.RQ,M.XTX,Z.JBRMC,Z.BZ from TXD_ZB Z,TXD_MX M");
    q.joins = QStringLiteral("Z.ID=M.ID");
    // The item's account exactly: a level-1 item is not its sub-accounts' items.
    q.filters = {forms::ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 forms::ListFilter::fixed(QStringLiteral("M.DJID=?"), {itemText(item, "ID")}),
                 forms::ListFilter::fixed(QStringLiteral("coalesce(M.KM1BM,'')=?"), {itemText(item, "KM1BM")}),
                 forms::ListFilter::fixed(QStringLiteral("coalesce(M.KM2BM,'')=?"), {itemText(item, "KM2BM")}),
                 forms::ListFilter::fixed(QStringLiteral("coalesce(M.KM3BM,'')=?"), {itemText(item, "KM3BM")})};
    q.tables = {QStringLiteral("TXD_ZB"), QStringLiteral("TXD_MX")};
    w.queries << q;
    w.sort = QStringLiteral("RQ;ID");
    w.sortByTitle = false;
    w.totals = forms::TotalRow::Footer;
    w.buttons = forms::ButtonExit;
    return w;
}

TFormCX_TXLC::TFormCX_TXLC(QWidget *owner, const db::Dataset &item)
    : ListWindow(owner, AmortisationHistoryWindow(item))
{
    DBGrid1 = Grid();
    btExit = ExitButton();
}

TFormCX_TXLC::~TFormCX_TXLC() = default;

std::unique_ptr<TFormCX_TXLC> TFormCX_TXLC::CreateForItem(QWidget *owner, const db::Dataset &item)
{
    return std::make_unique<TFormCX_TXLC>(owner, item);
}

} // namespace lumora::settlement
