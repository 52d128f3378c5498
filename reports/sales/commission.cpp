/*
 * Builds the commission report per handler and the list of document lines behind one of its rows,
 * both over audited sales less returns. The mode setting decides where the commission rates come
 * from, and both definitions take their joins, line conditions and formulas from the same helpers,
 * so a row and its lines rest on the same rules. A run of the report window remembers its
 * department. A double click or the extra button then passes that department, the row's employee
 * and the panel's period to the modal list, which runs its queries once while it is being
 * constructed.
 */
#include "reports/sales/commission.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace lumora::reports {

using forms::ListColumn;
using forms::ListFilter;
using forms::ListTotal;

namespace {

const QString kEmployee = QStringLiteral("employee");
const QString kDepartment = QStringLiteral("department");
// The compute step adds up these fields into TC_HJ, so they have to match the report's column
// names and the "+" and "-" targets of its statements.
const QStringList kCommissions{QStringLiteral("TC_SL"), QStringLiteral("TC_JE"), QStringLiteral("TC_LR")};

// What the mode fixes: the rates' table, how it joins the lines, and which lines earn.
struct Pieces
{
    // Spliced in behind "from XSD_ZB Z,XSD_MX M,". The alias has to be Y, because the commission
    // formulas read their rates as Y.TCL_SL, Y.TCL_JE and Y.TCL_LR.
    QString table;
    // Follows "Z.ID=M.ID and ", so an empty join would leave a dangling "and".
    QString join;
    ListFilter salesLines;
    ListFilter returnLines;
};

// Mode 0 reads the rates from the handler's own row, and any other value reads them from the
// drug's row. The drug join also demands at least one rate above 0, so lines of drugs without a
// rate drop out of the quantity, amount and margin sums as well. Mode 0 has no such condition: a
// handler without rates still shows sales figures.
Pieces pieces(int mode)
{
    const ListFilter notGift = ListFilter::fixed(QStringLiteral("M.ZP=?"), {QStringLiteral("F")});
    if (mode == 0)
        return {QStringLiteral("BM_YG Y"), QStringLiteral("Z.JBRBM=Y.BM"), notGift, notGift};
    // A gift line of no quantity still earns on sales (its amount is what was charged).
    return {QStringLiteral("BM_YP Y"), QStringLiteral("M.YPBM=Y.BM and (Y.TCL_SL>0 or Y.TCL_JE>0 or Y.TCL_LR>0)"),
            ListFilter::fixed(QStringLiteral("(M.ZP=? or (M.ZP=? and M.SL=0))"), {QStringLiteral("F"), QStringLiteral("T")}),
            notGift};
}

// "100.0": SQLite keeps whole amounts as integers and would divide them as integers.
const QString kQuantityCommission = QStringLiteral("M.SL*Y.TCL_SL");
// Amount and margin rates are percentages, while the quantity rate is money per unit. An amount of
// 250 at rate 1 earns 250*1/100.0 = 2.5; a quantity of 5 at rate 0.5 earns 2.5 with no division.
const QString kAmountCommission = QStringLiteral("M.JE*Y.TCL_JE/100.0");
const QString kMarginCommission = QStringLiteral("M.XSML*Y.TCL_LR/100.0");

ListColumn textColumn(const QString &field, const QString &caption, int size)
{
    return PlainColumn(field, caption, db::FieldType::String, size);
}

// A figure of a line: empty when 0, summed in the total row when `summed`.
ListColumn lineFigure(const QString &field, const QString &caption, bool summed = false)
{
    // AmountColumn comes with a total, so a figure that should not be summed, such as a unit price
    // or a rate, has its total taken away again.
    ListColumn c = AmountColumn(field, caption);
    if (!summed)
        c.total = ListTotal::None;
    return c;
}

// The document opens in the main window, which this modal list would hide and block: the list
// closes once the document is open.
void openLine(forms::ListWindow &list)
{
    // LX holds the fixed text each query writes into its rows, and that text tells the opener
    // which kind of document the ID belongs to. When the document does not open, the list stays
    // up.
    if (admin::OpenDocumentForm(&list, list.Rows().FieldByName(QStringLiteral("LX")).AsString(),
                                list.Rows().FieldByName(QStringLiteral("ID")).AsString()))
        list.accept();
}

} // namespace

int CommissionMode()
{
    // Without the data module or its ini file the rates fall back to the employee's, the same as
    // when the setting is absent.
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return 0;
    return core::FormDM->DefaultIni->ReadInteger(QStringLiteral("Public"), QStringLiteral("TC"), 0);
}

// The sales statement creates the rows, and the returns statement is merged into them by employee
// code. Sales of 100 and returns of 30 leave 70; an employee with returns alone gets a new row
// showing -30.
ReportDef CommissionDef(int mode)
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS107");
    d.caption = QStringLiteral("员工提成明细表");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.print.dateCaption = QStringLiteral("制表日期:");
    d.key = QStringLiteral("BM");
    d.totalField = QStringLiteral("MC");
    d.totalCaption = QStringLiteral("合  计");
    // Code and name as wide as the headers' handler columns.
    d.columns = {textColumn(QStringLiteral("BM"), QStringLiteral("员工|编码"), 10),
                 textColumn(QStringLiteral("MC"), QStringLiteral("员工|名称"), 20),
                 PlainColumn(QStringLiteral("SL"), QStringLiteral("销售|数量"), db::FieldType::Float),
                 PlainColumn(QStringLiteral("JE"), QStringLiteral("销售|金额"), db::FieldType::Float),
                 PlainColumn(QStringLiteral("LR"), QStringLiteral("销售|毛利"), db::FieldType::Float),
                 AmountColumn(QStringLiteral("TC_SL"), QStringLiteral("数量提成")),
                 AmountColumn(QStringLiteral("TC_JE"), QStringLiteral("金额提成")),
                 AmountColumn(QStringLiteral("TC_LR"), QStringLiteral("毛利提成")),
                 AmountColumn(QStringLiteral("TC_HJ"), QStringLiteral("提成合计")),
                 RankColumn()};
    d.costColumns = QStringLiteral("[LR][TC_LR]");

    const Pieces p = pieces(mode);
    // Shared by both statements. The gift condition is appended to each one separately, because in
    // drug mode sales and returns treat gift lines differently.
    QList<ListFilter> filters{ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                              ListFilter::prefix(QStringLiteral("Z.BMBM"), kDepartment)};
    // When this check returns true, both statements are narrowed to documents handled by the
    // operator. The operator code is taken when the definition is built, not at each run.
    if (core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_TC")))
        filters << ListFilter::fixed(QStringLiteral("Z.JBRBM=?"), {core::Session().OperatorCode});
    // Commission is worked out per line before summing, since in drug mode each line can have its
    // own rate: 2 units at 1 and 3 units at 2 earn 8. The columns are matched to `fields` by
    // position, so this list and both field lists must change together.
    const QString select = QStringLiteral("select Z.JBRBM,Z.JBRMC,sum(M.SL),sum(M.JE),sum(M.XSML),sum(%1),sum(%2),sum(%3)")
                               .arg(kQuantityCommission, kAmountCommission, kMarginCommission);
    ReportQuery sales;
    sales.select = select + QStringLiteral(" from XSD_ZB Z,XSD_MX M,") + p.table;
    sales.joins = QStringLiteral("Z.ID=M.ID and ") + p.join;
    sales.filters = filters;
    sales.filters << p.salesLines;
    sales.period = QStringLiteral("Z.RQ");
    sales.tail = QStringLiteral("group by Z.JBRBM,Z.JBRMC");
    sales.fields = {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("+SL"), QStringLiteral("+JE"),
                    QStringLiteral("+LR"), QStringLiteral("+TC_SL"), QStringLiteral("+TC_JE"), QStringLiteral("+TC_LR")};
    // Copied once the sales statement is complete, so the returns share its joins, period and
    // grouping. ReturnTables changes the table names but not the aliases Z and M, which is why the
    // copied conditions still fit.
    ReportQuery back = sales;
    back.merge = ReportQuery::Merge::Merge;
    back.select = ReturnTables(sales.select);
    // Starts again from the shared filters; appending to the copied ones would keep the sales gift
    // condition too.
    back.filters = filters;
    back.filters << p.returnLines;
    // Same column order as the sales, with the figures subtracted. The plain BM and MC are written
    // only when the employee has no row yet.
    back.fields = {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("-SL"), QStringLiteral("-JE"),
                   QStringLiteral("-LR"), QStringLiteral("-TC_SL"), QStringLiteral("-TC_JE"), QStringLiteral("-TC_LR")};
    d.statements = {sales, back};
    // The sum of the commissions shown, empty when none is.
    d.compute = [](ReportRow &row) {
        // Stays a null value until a commission that is not zero turns up, and a null counts as 0
        // in the first addition.
        QVariant total;
        for (const QString &field : kCommissions) {
            // Each part is rounded to the 4 decimals its column shows, so the total agrees with
            // the visible figures. Three parts of 0.00004 each round to 0 and leave the total
            // empty, where their raw sum would have shown 0.0001.
            const double v = core::roundHalfAway(row.number(field), 4);
            if (v != 0)
                total = total.toDouble() + v;
        }
        row.set(QStringLiteral("TC_HJ"), total);
    };
    // The report offers no ranking choice, so each run ranks by total commission, the highest
    // first. The field is already filled by then, because compute runs before the ranking.
    d.rankAlways = QStringLiteral("TC_HJ");
    return d;
}

// Lists single document lines where CommissionDef sums them. A change to which lines earn, or at
// which rate, belongs in pieces() or the shared formulas, so that the list still explains the
// report's figures.
forms::ListWindowDef CommissionAnalysisDef(int mode)
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormCX_TCFX");
    d.caption = QStringLiteral("提成分析");
    d.modal = true;
    d.buttons = forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.columns = {PlainColumn(QStringLiteral("SORT"), QString(), db::FieldType::Integer),
                 PlainColumn(QStringLiteral("RQ"), QStringLiteral("单据日期"), db::FieldType::DateTime),
                 textColumn(QStringLiteral("LX"), QStringLiteral("单据类型"), 10),
                 textColumn(QStringLiteral("ID"), QStringLiteral("单据编号"), 16),
                 textColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), 20),
                 textColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), 50),
                 textColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), 50),
                 textColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), 10),
                 textColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), 50),
                 textColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), 10),
                 lineFigure(QStringLiteral("SL"), QStringLiteral("销售情况|数量")),
                 lineFigure(QStringLiteral("DJ"), QStringLiteral("销售情况|单价")),
                 lineFigure(QStringLiteral("JE"), QStringLiteral("销售情况|金额")),
                 lineFigure(QStringLiteral("LR"), QStringLiteral("销售情况|毛利")),
                 lineFigure(QStringLiteral("TCL_SL"), QStringLiteral("提成率|数量")),
                 lineFigure(QStringLiteral("TCL_JE"), QStringLiteral("提成率|金额(%)")),
                 lineFigure(QStringLiteral("TCL_LR"), QStringLiteral("提成率|毛利(%)")),
                 lineFigure(QStringLiteral("TCE_SL"), QStringLiteral("数量提成"), true),
                 lineFigure(QStringLiteral("TCE_JE"), QStringLiteral("金额提成"), true),
                 lineFigure(QStringLiteral("TCE_LR"), QStringLiteral("毛利提成"), true),
                 lineFigure(QStringLiteral("TCE_HJ"), QStringLiteral("提成合计"), true)};
    // Columns are addressed by position here: 1 is RQ, 2 is LX and the last is TCE_HJ. Inserting
    // or moving a column means adjusting these lines.
    d.columns[1].format = QStringLiteral("yyyy-MM-dd");
    d.columns[2].total = ListTotal::Caption;
    // The line's sum is written even when 0.
    d.columns.last().blankZero = false;
    d.costColumns = QStringLiteral("[LR][TCE_LR]");
    d.totals = forms::TotalRow::First;
    d.totalCaption = QStringLiteral("合计");
    // SORT is 1 for sales and 2 for returns, so among rows with the same RQ the sales come first,
    // then the document number decides.
    d.sort = QStringLiteral("RQ;SORT;ID");

    const Pieces p = pieces(mode);
    // In SQL a single null term makes the whole sum null. With coalesce, a line whose quantity
    // rate is missing but whose other parts are 5 and 2 still totals 7.
    const QString sum = QStringLiteral("coalesce(%1,0)+coalesce(%2,0)+coalesce(%3,0)")
                            .arg(kQuantityCommission, kAmountCommission, kMarginCommission);
    const QString drug = QStringLiteral("select Z.ID,Z.RQ,M.YPBM,M.YPMC,M.YPGG,M.JXMC,M.SCCJ,M.JLDW,");
    const QString tables = QStringLiteral(" from XSD_ZB Z,XSD_MX M,") + p.table;
    const QList<ListFilter> filters{ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                                    ListFilter::prefix(QStringLiteral("Z.BMBM"), kDepartment),
                                    ListFilter::exact(QStringLiteral("Z.JBRBM"), kEmployee)};
    forms::ListQuery sales;
    sales.select = drug
                   + QStringLiteral("M.SL,M.DJ,M.JE,M.XSML,Y.TCL_SL,Y.TCL_JE,Y.TCL_LR,%1,%2,%3,%4")
                         .arg(kQuantityCommission, kAmountCommission, kMarginCommission, sum)
                   + tables;
    sales.joins = QStringLiteral("Z.ID=M.ID and ") + p.join;
    sales.filters = filters;
    sales.filters << p.salesLines;
    sales.period = QStringLiteral("Z.RQ");
    // Matched by position to the 8 document and drug columns followed by the 11 figures of the
    // select; M.XSML lands in LR.
    sales.fields = {QStringLiteral("ID"),     QStringLiteral("RQ"),     QStringLiteral("YPBM"),   QStringLiteral("YPMC"),
                    QStringLiteral("YPGG"),   QStringLiteral("JXMC"),   QStringLiteral("SCCJ"),   QStringLiteral("JLDW"),
                    QStringLiteral("SL"),     QStringLiteral("DJ"),     QStringLiteral("JE"),     QStringLiteral("LR"),
                    QStringLiteral("TCL_SL"), QStringLiteral("TCL_JE"), QStringLiteral("TCL_LR"), QStringLiteral("TCE_SL"),
                    QStringLiteral("TCE_JE"), QStringLiteral("TCE_LR"), QStringLiteral("TCE_HJ")};
    sales.fixed = {{QStringLiteral("SORT"), 1}, {QStringLiteral("LX"), QStringLiteral("销售出库单")}};
    // Returns count against the handler: figures negated, price and rates as they are. "0-" keeps
    // a cancelled sum from showing as -0.
    forms::ListQuery back = sales;
    // The brackets matter for the sum: without them only its first term would be negated. A
    // returned line of quantity 2, amount 20 and amount rate 5 shows -2, -20 and a commission of
    // -1.
    back.select = drug
                  + QStringLiteral("0-M.SL,M.DJ,0-M.JE,0-M.XSML,Y.TCL_SL,Y.TCL_JE,Y.TCL_LR,0-(%1),0-(%2),0-(%3),0-(%4)")
                        .arg(kQuantityCommission, kAmountCommission, kMarginCommission, sum)
                  + ReturnTables(tables);
    back.filters = filters;
    back.filters << p.returnLines;
    // Replaces the whole set copied from the sales, so both SORT and LX have to be given again.
    back.fixed = {{QStringLiteral("SORT"), 2}, {QStringLiteral("LX"), QStringLiteral("销售退货单")}};
    d.queries = {sales, back};
    d.drillDown = openLine;
    return d;
}

forms::ListArguments CommissionAnalysisArguments(const QString &employee, const QString &department)
{
    // An empty department is turned into "%", so that the prefix filter on Z.BMBM does not
    // restrict the list to one department.
    return {{kEmployee, employee}, {kDepartment, department.isEmpty() ? QStringLiteral("%") : department}};
}

// ---- the windows ---------------------------------------------------------------------------

TFormXS107::TFormXS107(QWidget *owner) : ReportWindow(owner, CommissionDef(CommissionMode()))
{
    BitBtn_FX = new QPushButton(QStringLiteral("提成分析[&F]"), Panel());
    BitBtn_FX->setObjectName(QStringLiteral("BitBtn_FX"));
    // Keeps Enter pressed elsewhere in the window from triggering this button.
    BitBtn_FX->setAutoDefault(false);
    // Directly after the department box, or at the end of the row when the panel has none.
    const int at = DepartmentBox() ? PanelRow()->indexOf(DepartmentBox()) + 1 : PanelRow()->count();
    PanelRow()->insertWidget(at, BitBtn_FX);
    connect(BitBtn_FX, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { BitBtn_FXClick(); }); });
}

TFormXS107::~TFormXS107() = default;

void TFormXS107::collectArguments()
{
    // The base class has to run first: it collects the department from the boxes, and reading the
    // argument earlier would miss this run's choice.
    ReportWindow::collectArguments();
    // The drill-down keeps the department of the run it was opened from.
    m_lastDepartment = Argument(kDepartment);
}

void TFormXS107::BitBtn_FXClick()
{
    // Nothing to analyse before the first run or after one that found no rows.
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    // The total row has its caption in MC and no employee code, so a double click on it ends at
    // the check below.
    const QString employee = Rows().FieldByName(QStringLiteral("BM")).AsString();
    if (employee.isEmpty())
        return;
    TFormCX_TCFX form(this, employee, Period()->from(), Period()->to(), m_lastDepartment);
    ui::runModal(form);
}

// Replaces the base window's double click, as the key of these rows is an employee code and not a
// drug.
void TFormXS107::DBGridEh1DblClick()
{
    BitBtn_FXClick();
}

TFormCX_TCFX::TFormCX_TCFX(QWidget *owner, const QString &employee, const QDate &from, const QDate &to,
                           const QString &department)
    : forms::ListWindow(owner,
                        [] {
                            forms::ListWindowDef d = CommissionAnalysisDef(CommissionMode());
                            // The period is the caller's: held by the panel, not offered.
                            d.period = forms::ListPeriod::Today;
                            // The base constructor must not run the queries yet, since the
                            // caller's period is set only afterwards in the body.
                            d.searchAtOnce = false;
                            return d;
                        }(),
                        CommissionAnalysisArguments(employee, department))
{
    // Has to come before tbHZClick, because both queries are limited by this period.
    Period()->setPeriod(from, to);
    Period()->hide();
    setWindowState(windowState() | Qt::WindowMaximized);
    tbHZClick();
}

TFormCX_TCFX::~TFormCX_TCFX() = default;

} // namespace lumora::reports
