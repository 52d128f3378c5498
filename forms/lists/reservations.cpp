/*
 * Describes the open reservation lines of one drug as data: columns, one query with named filters,
 * and a total row. The window class and the windowless OpenReservations build on the same
 * definition and the same arguments, so both select rows by the same conditions. Display names and
 * the batch go into the definition, department and drug codes into the arguments. The argument
 * names have to match those in the filters.
 */
#include "forms/lists/reservations.h"

#include "core/dm.h"

namespace lumora::forms {

using db::FieldType;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

ListWindowDef ReservationWindow(const QString &departmentName, const QString &drugName, const QString &batch)
{
    ListWindowDef w;
    w.formName = QStringLiteral("FormCX_YDJL");
    // For department 药库, drug 阿莫西林 and batch "%", the caption reads 药品预订记录[部门:药库][品名:阿莫西林][批号:%].
    w.caption = u("药品预订记录") + QStringLiteral("[部门:") + departmentName + QStringLiteral("][品名:") + drugName
                + QStringLiteral("][批号:") + batch + QLatin1Char(']');
    w.title = u("预订记录");
    w.period = ListPeriod::YearStart;
    w.columns = {
        {.field = "RQ", .caption = u("单据日期"), .type = FieldType::DateTime},
        {.field = "ID", .caption = u("订单号码"), .size = 16, .total = ListTotal::Caption},
        {.field = "BMMC", .caption = u("部门"), .size = 50},
        {.field = "DWMC", .caption = u("客户"), .size = 50},
        {.field = "SL", .caption = u("预订数量"), .type = FieldType::Float},
        {.field = "YFSL", .caption = u("已发货数量"), .type = FieldType::Float},
        {.field = "WFSL", .caption = u("未发货数量"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = "JBRMC", .caption = u("经办人"), .size = 20},
        {.field = "BZ", .caption = u("备注"), .size = 100},
    };
    ListQuery q;
    // The result has one row per order line, so an order with two open lines of the drug shows
    // twice with the same header columns.
    q.select = QStringLiteral("select Z.RQ,Z.ID,Z.BMMC,Z.DWMC,M.SL,M.YFSL,M.WFSL,Z.JBRMC,Z.BZ from XDD_ZB Z,XDD_MX M");
    q.joins = QStringLiteral("Z.ID=M.ID");
    // The fixed conditions hold for every search. The other two take their values from
    // ReservationArguments by the names "department" and "drug", so renaming one side means
    // renaming the other.
    q.filters = {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                 ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::exact(QStringLiteral("M.YPBM"), QStringLiteral("drug")),
                 ListFilter::fixed(QStringLiteral("M.WFSL>0"), {})};
    q.period = QStringLiteral("Z.RQ");
    // The line number is not selected, but it keeps several lines of one order in a definite
    // sequence.
    q.tail = QStringLiteral("order by Z.RQ,Z.ID,M.XH");
    w.queries = {q};
    w.totals = TotalRow::Last;
    w.totalCaption = u("合  计");
    w.filterLabel = u("过滤[客户]：");
    w.filterField = QStringLiteral("DWMC");
    return w;
}

ListArguments ReservationArguments(const QString &department, const QString &drug)
{
    return {{QStringLiteral("department"), department}, {QStringLiteral("drug"), drug}};
}

// Fills the dataset without a window. The names stay empty because they only feed the caption, and
// the caller's from and to are passed as the period.
void OpenReservations(db::Dataset &rows, const QString &department, const QString &drug, const QDate &from,
                      const QDate &to)
{
    // The batch shows in the caption only; it plays no part in the rows.
    RunList(core::MainDb(), ReservationWindow({}, {}, {}), ReservationArguments(department, drug), {from, to, {}},
            rows);
}

std::unique_ptr<TFormCX_YDJL> TFormCX_YDJL::CreateForStockRow(QWidget *owner, const QString &department,
                                                             const QString &departmentName, const QString &drug,
                                                             const QString &drugName, const QString &batch)
{
    return std::make_unique<TFormCX_YDJL>(owner, department, departmentName, drug, drugName, batch);
}

TFormCX_YDJL::TFormCX_YDJL(QWidget *owner, const QString &department, const QString &departmentName,
                           const QString &drug, const QString &drugName, const QString &batch)
    : ListWindow(owner, ReservationWindow(departmentName, drugName, batch), ReservationArguments(department, drug))
{
}

} // namespace lumora::forms
