#include "reports/sales/replenishment.h"

namespace lumora::reports {

using forms::ListFilter;

ReportDef ReplenishmentDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS111");
    d.caption = QStringLiteral("销售补货明细表");
    d.code = QStringLiteral("XS111");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat
                | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("开单日期:");
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    // Drugs in code order, the total after them.
    d.totals = forms::TotalRow::Last;
    d.drugPicture = true;
    d.columns = {PlainColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), db::FieldType::String, 20),
                 PlainColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), db::FieldType::String, 10),
                 PlainColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), db::FieldType::String, 10),
                 AmountColumn(QStringLiteral("BHSL"), QStringLiteral("补货数量")),
                 AmountColumn(QStringLiteral("BHJE"), QStringLiteral("补货金额"))};

    const QString drug = QStringLiteral("Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW");
    ReportQuery q;
    q.select = QStringLiteral("select ") + drug + QStringLiteral(",sum(M.SL),sum(M.JE) from BHD_ZB Z,BHD_MX M,BM_YP Y");
    q.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")), DrugVisibilityFilter()};
    q.period = QStringLiteral("Z.RQ");
    q.tail = QStringLiteral("group by ") + drug;
    q.fields = {QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("YPGG"), QStringLiteral("JXMC"),
                QStringLiteral("SCCJ"), QStringLiteral("JLDW"), QStringLiteral("+BHSL"), QStringLiteral("+BHJE")};
    d.statements = {q};
    return d;
}

TFormXS111::TFormXS111(QWidget *owner) : ReportWindow(owner, ReplenishmentDef()) {}
TFormXS111::~TFormXS111() = default;

} // namespace lumora::reports
