/*
 * Defines the replenishment report, in which a single statement sums quantity and money of audited
 * document lines per drug. The window only hands this definition to ReportWindow.
 */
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
    d.columns = DrugColumns();
    d.columns += {AmountColumn(QStringLiteral("BHSL"), QStringLiteral("补货数量")),
                  AmountColumn(QStringLiteral("BHJE"), QStringLiteral("补货金额"))};

    // The same drug columns go into the select list and the group by, so no selected column is
    // left ungrouped.
    const QString drug = kDrugSelect;
    ReportQuery q;
    q.select = QStringLiteral("select ") + drug + QStringLiteral(",sum(M.SL),sum(M.JE) from BHD_ZB Z,BHD_MX M,BM_YP Y");
    // An inner join: a line whose drug code is not in BM_YP does not count.
    q.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")), DrugVisibilityFilter()};
    q.period = QStringLiteral("Z.RQ");
    q.tail = QStringLiteral("group by ") + drug;
    // Fields are matched to the select list by position, so the drug fields come first, then
    // sum(M.SL) for BHSL and sum(M.JE) for BHJE.
    q.fields = DrugFields() + QStringList{QStringLiteral("+BHSL"), QStringLiteral("+BHJE")};
    d.statements = {q};
    return d;
}

TFormXS111::TFormXS111(QWidget *owner) : ReportWindow(owner, ReplenishmentDef()) {}
TFormXS111::~TFormXS111() = default;

} // namespace lumora::reports
