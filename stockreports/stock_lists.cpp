/*
 * Shows stock in two lists, summed per drug and row by row, and opens a drug's histories, batches,
 * card and adjustment from the chosen row. Conditions travel as named arguments: collectArguments
 * copies the controls into them, the definition's source turns them into SQL with bound
 * parameters, and the result fills the window's rows. The same step keeps the run's department and
 * warehouse in the m_run fields, which the summary needs later to say what its rows stand for.
 * CurrentChoice reduces the current row to codes and names, and the row actions start from it; an
 * empty drug stops them.
 */
#include "stockreports/stock_lists.h"

#include "core/figures/expiry.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/paging.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/lists/drug_history.h"
#include "forms/lists/reservations.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "reports/report_frame.h"
#include "sales/replenishment/replenishment_form.h"
#include "stockreports/stock_adjustment.h"
#include "stockreports/stock_card.h"
#include "stockreports/stock_delete.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::stockreports {

using namespace lumora::core;
using forms::BoundStatement;
using forms::ListArguments;
using forms::ListColumn;
using forms::ListFilter;
using forms::ListQuery;
using forms::ListTotal;

namespace {

// Argument name for the department: collectArguments sets it, and the statements' filters and the
// drug picture read it.
const QString kDepartment = QStringLiteral("department");
// Value of a condition that does not restrict. boxValue and allOr give it for an empty choice, and
// comparing with it tells whether a single department was picked.
const QString kAll = QStringLiteral("%");
const QString kIniSection = QStringLiteral("FormKc008");
const QString kIniKey = QStringLiteral("DJ");

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Turns the argument into a valid index of StockDisplayTypes, which the callers use without a
// further check. A missing, non-numeric or out-of-range value gives 1: with eight types "7" stays
// 7, while "8" and "-1" become 1.
int displayType(const ListArguments &arguments)
{
    bool ok = false;
    const int type = arguments.value(kDisplayTypeArgument).toInt(&ok);
    return ok && type >= 0 && type < StockDisplayTypes().size() ? type : 1;
}

// Department "%" is the operator's scope only without the right to see every department's stock.
bool departmentsScoped()
{
    // CheckSpecialRight answers true when the right is missing, which is why tbDeleteClick returns
    // on true.
    return CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_KC"));
}

ListColumn column(const char *field, const char *caption, db::FieldType type = db::FieldType::String,
                  ListTotal total = ListTotal::None, bool hidden = false)
{
    ListColumn c = forms::LiteralColumn(field, caption, type);
    c.total = total;
    c.hidden = hidden;
    return c;
}

// Reads the code stored with the item, not its visible text. No box, no current item and an empty
// code all give "%".
QString boxValue(QComboBox *box)
{
    const QString v = box ? box->currentData().toString() : QString();
    return v.isEmpty() ? kAll : v;
}

// For boxes whose visible text is itself the condition, such as storage and marketing class.
QString allOr(const QString &text)
{
    return text == u("全部") || text.isEmpty() ? kAll : text;
}

// The sums of the shown rows, for the print variables.
QVariantMap moneyTotals(forms::ListWindow &w)
{
    double kc = 0, pf = 0, ls = 0, hy = 0;
    db::Dataset &rows = w.Rows();
    if (rows.Active()) {
        // The loop moves the dataset's cursor, so the record number is kept and put back;
        // otherwise printing would leave the list on another row.
        const int at = rows.RecNo();
        for (rows.First(); !rows.Eof(); rows.Next()) {
            kc += rows.FieldByName(QStringLiteral("KCJE")).AsFloat();
            pf += rows.FieldByName(QStringLiteral("PFJE")).AsFloat();
            ls += rows.FieldByName(QStringLiteral("LSJE")).AsFloat();
            hy += rows.FieldByName(QStringLiteral("HYJE")).AsFloat();
        }
        rows.SetRecNo(at);
    }
    // Rounded once, after adding. The detail list's price amounts come from SQL unrounded, so
    // 1.004 and 1.004 give 2.01 here, where rounding each first would give 2.00.
    return {{u("库存合计"), roundHalfAway(kc, 2)},
            {u("批发合计"), roundHalfAway(pf, 2)},
            {u("零售合计"), roundHalfAway(ls, 2)},
            {u("会员合计"), roundHalfAway(hy, 2)}};
}

// Sets what both lists share; the caller adds its own form name, caption, columns and source. With
// searchAtOnce off, the rows wait for a run by the operator.
void commonDef(forms::ListWindowDef &d)
{
    d.size = QSize(1100, 600);
    d.modal = false;
    d.searchAtOnce = false;
    d.department.shown = true;
    d.department.label = u("部门：");
    d.department.noClinics = true;
    d.department.scoped = departmentsScoped();
    d.totals = forms::TotalRow::Footer;
    d.print.landscape = true;
    d.print.paper = 9;
    d.print.dateCaption = u("制表日期:");
    d.print.variables = [](forms::ListWindow &w) {
        QVariantMap v = moneyTotals(w);
        v.insert(u("部门"), w.DepartmentBox() ? w.DepartmentBox()->currentText().trimmed() : QString());
        // Found by object name because the callback receives the base window type. buildControls
        // must keep setting the same name, or the warehouse prints empty.
        const auto *warehouse = w.findChild<QComboBox *>(QStringLiteral("DBLookupComboboxEh_CK"));
        v.insert(u("仓库"), warehouse ? warehouse->currentText() : QString());
        v.insert(u("截止日期"), BusinessDate().toString(QStringLiteral("yyyy-MM-dd")));
        return v;
    };
    // Takes the department from the arguments, which are set at a run, so a later change of the
    // box does not affect the picture opened from the shown rows.
    d.drillDown = [](forms::ListWindow &w) {
        ShowDrugPicture(w.Rows().FieldByName(QStringLiteral("BM")).AsString(), w.Argument(kDepartment));
    };
}

} // namespace

// The position in this list is both the row of ComboBox1 and the value of kDisplayTypeArgument, so
// reordering entries changes what an index selects. The two SQL texts apply one idea at different
// levels: to a drug's sums in the summary, to a single stock row in the detail. A drug with KYSL 5
// in one batch and -5 in another sums to 0, so type 1 leaves it out of the summary but lists both
// rows in the detail.
const QList<StockDisplayType> &StockDisplayTypes()
{
    static const QList<StockDisplayType> types{
        {"显示全部药品", "", "", false},
        {"不显示可用数量为零药品", "having sum(KYSL)<>0", "K.KYSL<>0", false},
        {"不显示库存数量为零药品", "having sum(KCSL)<>0", "K.KCSL<>0", false},
        {"仅显示库存数量为零药品", "having sum(KCSL)=0", "K.KCSL=0", false},
        {"仅显示库存数量为负药品", "having sum(KCSL)<0", "K.KCSL<0", false},
        {"仅显示库存数量为零,金额不为零药品", "having sum(KCSL)=0 and sum(KCJE)<>0", "K.KCSL=0 and K.KCJE<>0", false},
        {"仅显示金额为零,库存数量不为零药品", "having sum(KCSL)<>0 and sum(KCJE)=0", "K.KCSL<>0 and K.KCJE=0", false},
        {"仅显示禁售药品", "", "K.ZT=1", true},
    };
    return types;
}

// ---- the summary -------------------------------------------------------------------------------

BoundStatement StockSummaryStatement(const db::Dialect &dialect, const ListArguments &given)
{
    const ListArguments arguments = reports::ReportArguments(given);
    const StockDisplayType &type = StockDisplayTypes()[displayType(arguments)];

    // Inner query C sums the stock rows per drug. Department, warehouse and the stop mark are
    // tested before grouping, so with the stopped type the sums cover only the stopped rows, not
    // the drug's whole stock.
    ListQuery stock;
    stock.select = QStringLiteral("select YPBM,sum(KCSL) as KCSL,sum(YDSL) as YDSL,sum(JCSL) as JCSL,sum(JRSL) as JRSL,"
                                  "sum(KYSL) as KYSL,sum(KCJE) as KCJE from KC_KCDTB");
    stock.filters = {ListFilter::prefix(QStringLiteral("BMBM"), kDepartment, departmentsScoped()),
                     ListFilter::equal(QStringLiteral("CKBM"), kWarehouseArgument)};
    if (type.stoppedOnly)
        stock.filters << ListFilter::fixed(QStringLiteral("ZT=?"), {1});
    stock.tail = QStringLiteral("group by YPBM ") + QString::fromLatin1(type.having);
    const BoundStatement summed = forms::ListStatement(dialect, stock, arguments, {});

    // Inner query Y picks the drugs. The supplier compared here is the one in the drug's own
    // record (GHSBM), while the detail list compares the stock row's DWBM, so one supplier code
    // can give different drugs in the two lists.
    ListQuery drugs;
    drugs.select = QStringLiteral("select BM,MC,GG,TYMC,JXMC,CDMC,SCCJ,PZWH,JLDW,PFJ,LSJ,HYJ,HWBH,TM,JP,CB_FLAG,LB "
                                  "from BM_YP");
    drugs.filters = {ListFilter::prefix(QStringLiteral("LB"), reports::kCategoryArgument, false),
                     ListFilter::equal(QStringLiteral("YXFL"), reports::kMarketingClassArgument),
                     ListFilter::equal(QStringLiteral("GHSBM"), reports::kSupplierArgument),
                     ListFilter::equal(QStringLiteral("CCTJ"), kStorageArgument),
                     reports::DrugVisibilityFilter(QStringLiteral("BJ"))};
    const BoundStatement listed = forms::ListStatement(dialect, drugs, arguments, {});

    BoundStatement st;
    // The join keeps only drugs found in both parts: a drug without stock rows, or whose sums fail
    // the having test, does not appear.
    st.sql = QStringLiteral("select Y.BM,Y.MC,Y.GG,Y.TYMC,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,Y.PFJ,Y.LSJ,Y.HYJ,Y.HWBH,"
                            "Y.TM,Y.JP,Y.CB_FLAG,Y.LB,C.KCSL,C.YDSL,C.JCSL,C.JRSL,C.KYSL,C.KCJE from (")
             + summed.sql + QStringLiteral(") C,(") + listed.sql + QStringLiteral(") Y where C.YPBM=Y.BM order by Y.LB,Y.BM");
    // Parameters bind by position, so they must follow the order of the text, where C stands
    // before Y.
    st.params = summed.params + listed.params;
    return st;
}

// Runs the summary statement and adds the derived columns in code. With KCSL 40, KCJE 100 and LSJ
// 4, LSJE is 160, CBJJ is 100/40 = 2.5 and MLL is (160-100)/160*100 = 37.5.
QList<QVariantMap> StockSummaryRows(db::Connection &connection, const ListArguments &arguments)
{
    const BoundStatement st = StockSummaryStatement(connection.dialect(), arguments);
    const int priceDecimals = Settings().PriceDecimals;
    QList<QVariantMap> rows;
    connection.read(st.sql, st.params, [&](QSqlQuery &q) {
        const QSqlRecord record = q.record();
        while (q.next()) {
            QVariantMap row;
            // Map keys are case-sensitive and drivers differ in the case of field names, so the
            // names are upper-cased before the lookups below.
            for (int i = 0; i < record.count(); ++i)
                row.insert(record.fieldName(i).toUpper(), q.value(i));
            // A null or absent field reads as 0, so the products below need no test of their own.
            const auto number = [&row](const char *field) { return row.value(QLatin1String(field)).toDouble(); };
            const double kcsl = number("KCSL"), kcje = number("KCJE");
            const double lsje = roundHalfAway(kcsl * number("LSJ"), 2);
            row.insert(QStringLiteral("PFJE"), roundHalfAway(kcsl * number("PFJ"), 2));
            row.insert(QStringLiteral("LSJE"), lsje);
            row.insert(QStringLiteral("HYJE"), roundHalfAway(kcsl * number("HYJ"), 2));
            // A zero or negative quantity leaves the average empty instead of dividing by it,
            // which also keeps it distinct from a real average of 0.
            row.insert(QStringLiteral("CBJJ"), kcsl > 0 ? QVariant(roundHalfAway(kcje / kcsl, priceDecimals)) : QVariant());
            // Margin as a share of the retail amount, empty unless that amount is positive. A cost
            // above it gives a negative figure: KCJE 200 against LSJE 160 is -25.
            row.insert(QStringLiteral("MLL"), lsje > 0 ? QVariant(roundHalfAway((lsje - kcje) / lsje * 100, 2)) : QVariant());
            row.remove(QStringLiteral("JP"));
            row.remove(QStringLiteral("LB"));
            rows << row;
        }
    });
    return rows;
}

// Describes the summary window. Its rows come from a callback and not from a plain query, because
// the amounts, the average and the margin are calculated after reading.
forms::ListWindowDef StockSummaryDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormKc001");
    d.caption = u("药品库存汇总表");
    commonDef(d);
    using T = db::FieldType;
    d.columns = {column("BM", "药品编码"),
                 column("TM", "药品条码", T::String, ListTotal::None, true),
                 column("MC", "药品名称", T::String, ListTotal::Caption),
                 column("TYMC", "通用名称", T::String, ListTotal::None, true),
                 column("GG", "规格"),
                 column("JXMC", "剂型"),
                 column("CDMC", "产地"),
                 column("SCCJ", "生产厂家"),
                 column("PZWH", "批准文号", T::String, ListTotal::None, true),
                 column("JLDW", "单位"),
                 column("KCSL", "库存数量", T::Float, ListTotal::Sum),
                 column("YDSL", "预订数量", T::Float, ListTotal::Sum, true),
                 column("JCSL", "借出数量", T::Float, ListTotal::Sum, true),
                 column("JRSL", "借入数量", T::Float, ListTotal::Sum, true),
                 column("KYSL", "可用数量", T::Float, ListTotal::Sum, true),
                 column("CBJJ", "成本均价", T::Float),
                 column("PFJ", "批发价", T::Float, ListTotal::None, true),
                 column("LSJ", "零售价", T::Float, ListTotal::None, true),
                 column("HYJ", "会员价", T::Float, ListTotal::None, true),
                 column("KCJE", "库存金额", T::Float, ListTotal::Sum),
                 column("PFJE", "批发金额", T::Float, ListTotal::Sum),
                 column("LSJE", "零售金额", T::Float, ListTotal::Sum),
                 column("HYJE", "会员金额", T::Float, ListTotal::Sum),
                 column("MLL", "毛利率(%)", T::Float),
                 column("HWBH", "货位编号"),
                 column("CB_FLAG", "")};
    // Columns are addressed by position from 0: 15 is CBJJ and 23 is MLL. Inserting a column
    // before them shifts both, and the formats would land on the wrong fields.
    d.columns[15].format = QStringLiteral("0.000");
    d.columns[23].format = QStringLiteral("0.000");
    d.totalCaption = u("共[%1]个品种");
    d.source = [](const ListArguments &arguments, const forms::ListRun &) {
        return StockSummaryRows(MainDb(), arguments);
    };
    d.layoutName = d.formName;
    // Handed to ApplyGridLayout and EditGridColumns as the cost columns. The margin belongs here
    // because cost follows from it: LSJE 160 with MLL 37.5 means a cost of 100.
    d.costColumns = QStringLiteral("[MLL]");
    d.print.reportName = QStringLiteral("KC001");
    return d;
}

// ---- the detail --------------------------------------------------------------------------------

BoundStatement StockDetailStatement(const db::Dialect &dialect, const ListArguments &given)
{
    const ListArguments arguments = reports::ReportArguments(given);
    // Only "T" selects the department prices of YP_PRICE; an absent or different value takes those
    // of the drug record. The alias chosen here replaces every %1 in the select, in the price
    // columns and in the amounts alike.
    const bool departmentPrices = arguments.value(kDepartmentPricesArgument) == QLatin1String("T");
    const QString price = departmentPrices ? QStringLiteral("P") : QStringLiteral("Y");
    ListQuery q;
    q.select = QStringLiteral("select Y.BM,Y.MC,Y.GG,Y.TYMC,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,%1.PFJ,%1.LSJ,%1.HYJ,"
                              "K.HWBH,Y.TM,Y.JP,K.SCPH,K.SCRQ,K.YXQX,K.YXQZ,K.KCSL,K.YDSL,K.JCSL,K.JRSL,K.KYSL,K.CBJJ,"
                              "K.KCJE,K.BMBM,B.MC as BMMC,K.CKBM,K.CKMC,K.DWMC,K.BZ,%1.PFJ*K.KCSL as PFJE,"
                              "%1.LSJ*K.KCSL as LSJE,%1.HYJ*K.KCSL as HYJE from KC_KCDTB K,BM_YP Y,BM_BM B")
                   .arg(price);
    q.joins = QStringLiteral("K.YPBM=Y.BM and K.BMBM=B.BM");
    // The select text ends with its table list, so another table can be appended with a comma. The
    // join needs both department and drug; on the drug alone a stock row would repeat for each
    // department that has a price.
    if (departmentPrices) {
        // A drug without a price row for the stock row's department is not listed.
        q.select += QStringLiteral(",YP_PRICE P");
        q.joins += QStringLiteral(" and K.BMBM=P.BMBM and K.YPBM=P.YPBM");
    }
    const StockDisplayType &type = StockDisplayTypes()[displayType(arguments)];
    // An empty row test, as in type 0, adds no filter. The stopped type is covered by its own text
    // K.ZT=1, so stoppedOnly is not needed here.
    if (*type.row)
        q.filters << ListFilter::fixed(QString::fromLatin1(type.row), {});
    q.filters << reports::DrugVisibilityFilter(QStringLiteral("Y.BJ"))
              << ListFilter::prefix(QStringLiteral("K.BMBM"), kDepartment, departmentsScoped())
              << ListFilter::equal(QStringLiteral("K.CKBM"), kWarehouseArgument)
              << ListFilter::equal(QStringLiteral("K.DWBM"), reports::kSupplierArgument)
              << ListFilter::equal(QStringLiteral("Y.YXFL"), reports::kMarketingClassArgument)
              << ListFilter::equal(QStringLiteral("Y.CCTJ"), kStorageArgument)
              << ListFilter::prefix(QStringLiteral("Y.LB"), reports::kCategoryArgument, false);
    q.tail = QStringLiteral("order by K.BMBM,Y.LB,Y.BM,K.SCPH");
    return forms::ListStatement(dialect, q, arguments, {});
}

// Describes the detail window. Its source only copies the fields read into maps, since the
// statement has already calculated the amounts. The columns without a caption include YXQX for the
// row colour and the codes that CurrentChoice reads.
forms::ListWindowDef StockDetailDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormKc008");
    d.caption = u("药品库存明细表");
    commonDef(d);
    using T = db::FieldType;
    d.columns = {column("BM", "药品编码", T::String, ListTotal::Caption),
                 column("TM", "药品条码", T::String, ListTotal::None, true),
                 column("MC", "药品名称"),
                 column("TYMC", "通用名称", T::String, ListTotal::None, true),
                 column("GG", "规格"),
                 column("JXMC", "剂型"),
                 column("CDMC", "产地"),
                 column("SCCJ", "生产厂家"),
                 column("PZWH", "批准文号", T::String, ListTotal::None, true),
                 column("JLDW", "单位"),
                 column("SCPH", "生产批号"),
                 column("SCRQ", "生产日期", T::DateTime, ListTotal::None, true),
                 column("YXQZ", "有效期至", T::DateTime),
                 column("KCSL", "库存数量", T::Float, ListTotal::Sum),
                 column("YDSL", "预订数量", T::Float, ListTotal::Sum, true),
                 column("JCSL", "借出数量", T::Float, ListTotal::Sum, true),
                 column("JRSL", "借入数量", T::Float, ListTotal::Sum, true),
                 column("KYSL", "可用数量", T::Float, ListTotal::Sum, true),
                 column("CBJJ", "成本均价", T::Float),
                 column("PFJ", "批发价", T::Float, ListTotal::None, true),
                 column("LSJ", "零售价", T::Float, ListTotal::None, true),
                 column("HYJ", "会员价", T::Float, ListTotal::None, true),
                 column("KCJE", "库存金额", T::Float, ListTotal::Sum),
                 column("PFJE", "批发金额", T::Float, ListTotal::Sum),
                 column("LSJE", "零售金额", T::Float, ListTotal::Sum),
                 column("HYJE", "会员金额", T::Float, ListTotal::Sum),
                 column("DWMC", "供货商"),
                 column("BMMC", "部门"),
                 column("CKMC", "仓库"),
                 column("HWBH", "货位编号"),
                 column("BZ", "备注"),
                 column("YXQX", "", T::Integer),
                 column("BMBM", ""),
                 column("CKBM", ""),
                 column("JP", "")};
    // Positions count from 0: 11 is SCRQ, 12 is YXQZ and 18 is CBJJ. They must be adjusted when a
    // column is inserted before them.
    d.columns[11].format = QStringLiteral("yyyy-MM-dd");
    d.columns[12].format = QStringLiteral("yyyy-MM-dd");
    d.columns[18].format = QStringLiteral("0.000");
    d.totalCaption = u("合  计");
    d.source = [](const ListArguments &arguments, const forms::ListRun &) {
        const BoundStatement st = StockDetailStatement(MainDb().dialect(), arguments);
        QList<QVariantMap> rows;
        MainDb().read(st.sql, st.params, [&](QSqlQuery &r) {
            const QSqlRecord record = r.record();
            while (r.next()) {
                QVariantMap row;
                for (int i = 0; i < record.count(); ++i)
                    row.insert(record.fieldName(i).toUpper(), r.value(i));
                rows << row;
            }
        });
        return rows;
    };
    d.layoutName = d.formName;
    d.print.reportName = QStringLiteral("KC008");
    return d;
}

// Picks a batch's text colour from its remaining days, where an invalid QColor means no special
// colour. An unexpired batch is lime at 59 days, dark green from 60 to 89, blue from 90 to 179 and
// uncoloured from 180 on.
QColor ExpiryColour(int shelfLife, const QVariant &expiry, const QDate &today)
{
    const QDate date = ExpiryDate(expiry);
    // Without a positive shelf life or a valid date there is nothing to judge, so the row stays
    // uncoloured.
    if (shelfLife <= 0 || !date.isValid())
        return {};
    // Tested before the day bands, so an expired batch turns red and cannot fall into the under-60
    // band.
    if (IsBatchExpired(shelfLife, date, today))
        return QColor(Qt::red);
    const int days = DaysToExpiry(date, today);
    if (days < 60)
        return QColor(0, 255, 0); // lime
    if (days < 90)
        return QColor(0, 128, 0);
    if (days < 180)
        return QColor(Qt::blue);
    return {};
}

// ---- the window both lists share -------------------------------------------------------------

StockListWindow::StockListWindow(QWidget *owner, forms::ListWindowDef def, const QString &reportTitle)
    : forms::ListWindow(owner, std::move(def)), m_reportTitle(reportTitle)
{
    // The dataset needs its connection before buildControls, which already opens it through
    // fillWarehouses.
    m_warehouses.SetConnection(&MainDb());
    buildControls();
    if (ui::DataGridColumn *first = Grid()->columnByField(QStringLiteral("BM")))
        first->setFooter(ui::FooterKind::Text, u("合  计"));
    for (const char *money : {"KCJE", "PFJE", "LSJE", "HYJE"})
        if (ui::DataGridColumn *c = Grid()->columnByField(QLatin1String(money)))
            c->setFooter(ui::FooterKind::MoneySum);
    // Def() is read here and not the parameter def, whose content has been moved into the base
    // class.
    ApplyGridLayout(*Grid(), Def().layoutName, Def().costColumns);
}

StockListWindow::~StockListWindow() = default;

// Creates the controls and connects them. The filter columns and the category tree are filled
// before their change signals are connected, so building the window starts no search or run.
void StockListWindow::buildControls()
{
    // The buttons of the lists between "汇总[&H]" and "导出[&O]", "表栏[&B]" before "退出[&E]".
    const auto button = [this](const QString &name, const QString &caption, QPushButton *before,
                               std::function<void()> action) {
        auto *b = new QPushButton(caption, Panel());
        b->setObjectName(name);
        // Each button goes directly before the given one and so to the right of those inserted
        // earlier; the calls below therefore stand in screen order.
        PanelRow()->insertWidget(PanelRow()->indexOf(before), b);
        connect(b, &QPushButton::clicked, this, [this, action] { RunGuarded(this, action); });
        return b;
    };
    tbTZ = button(QStringLiteral("tbTZ"), u("台帐[&T]"), ExportButton(), [this] { tbTZClick(); });
    tbBH = button(QStringLiteral("tbBH"), u("补货[&B]"), ExportButton(), [this] { tbBHClick(); });
    tbDelete = button(QStringLiteral("tbDelete"), u("删除[&D]"), ExportButton(), [this] { tbDeleteClick(); });
    tbBL = button(QStringLiteral("tbBL"), u("表栏[&B]"), ExitButton(), [this] { tbBLClick(); });

    auto *row = new QHBoxLayout;
    // Kept for TFormKc008, which inserts a button of its own into this row.
    m_conditionRow = row;
    TopRows()->addLayout(row);
    const auto labelled = [&](const QString &label, QWidget *w) {
        row->addWidget(new QLabel(label, this));
        row->addWidget(w);
    };
    DBLookupComboboxEh_CK = new QComboBox(this);
    DBLookupComboboxEh_CK->setObjectName(QStringLiteral("DBLookupComboboxEh_CK"));
    labelled(u("仓库："), DBLookupComboboxEh_CK);
    fillWarehouses();
    connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });

    ComboBox_CCTJ = new QComboBox(this);
    ComboBox_CCTJ->setObjectName(QStringLiteral("ComboBox_CCTJ"));
    // The visible texts double as filter values: collectArguments passes them on to the CCTJ
    // condition, so rewording an item changes what the query looks for.
    ComboBox_CCTJ->addItems({u("全部"), u("常温"), u("阴凉"), u("冷藏"), u("冷冻")});
    labelled(u("存储条件："), ComboBox_CCTJ);

    // The form name tells the two lists apart here; only captions depend on it.
    const bool detail = Def().formName == QLatin1String("FormKc008");
    // Three steps share this box: changing the code clears the name, leaving the box looks the
    // code up, and the button opens the choice of partners.
    const reports::CodeBox box = reports::AddCodeBox(
        this, row, detail ? u("供   货   商：") : u("供 货 商："), QStringLiteral("Edit_GHSBM"),
        QStringLiteral("btChoiceGHS"), QStringLiteral("stGHSMC"), [this] { Edit_GHSBMChange(); },
        [this] { Edit_GHSBMExit(true); }, [this] { btChoiceGHSClick(); });
    Edit_GHSBM = box.edit;
    btChoiceGHS = box.button;
    stGHSMC = box.name;

    ComboBox_YXFL = new QComboBox(this);
    ComboBox_YXFL->setObjectName(QStringLiteral("ComboBox_YXFL"));
    FillCategoryFilterCombo(ComboBox_YXFL, u("药品营销分类"));
    labelled(u("营销分类："), ComboBox_YXFL);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Filled in list order, so the index passed by collectArguments fits StockDisplayTypes. The
    // start value 1 is also the fallback in displayType.
    for (const StockDisplayType &t : StockDisplayTypes())
        ComboBox1->addItem(QString::fromUtf8(t.text));
    ComboBox1->setCurrentIndex(1);
    labelled(detail ? u("报表显示类型：") : u("显示类型："), ComboBox1);

    ComboBox_FilterItems = new QComboBox(this);
    ComboBox_FilterItems->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    FillDrugFilterColumns(ComboBox_FilterItems);
    labelled(u("过滤："), ComboBox_FilterItems);
    Edit_FilterContent = new QLineEdit(this);
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    row->addWidget(Edit_FilterContent);
    row->addStretch(1);
    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { ComboBox_FilterItemsChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentChange(); }); });

    tv_lb = new QTreeWidget(this);
    tv_lb->setObjectName(QStringLiteral("tv_lb"));
    tv_lb->setHeaderHidden(true);
    SetSideWidget(tv_lb, 180);
    BuildCodeTree(tv_lb, kAll, u("药品类别"), QStringLiteral("*"), true, false, QStringLiteral("BM_YPLB"));
    // collectArguments does not set the category; only tv_lbChange does. This start value lets a
    // run made before a node is selected cover all categories.
    SetArgument(reports::kCategoryArgument, kAll);
    connect(tv_lb, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) {
        RunGuarded(this, [this, node] { ExpandCodeTreeNode(tv_lb, tv_lb, TreeNodeCode(node), true, QStringLiteral("BM_YPLB")); });
    });
    connect(tv_lb, &QTreeWidget::currentItemChanged, this, [this] { RunGuarded(this, [this] { tv_lbChange(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](const char *name, const char *caption, std::function<void()> action) {
        QAction *a = PopupMenu1->addAction(u(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, action] { RunGuarded(this, action); });
        return a;
    };
    RKJL = item("RKJL", "采购记录(&J)", [this] { RKJLClick(); });
    YDJL = item("YDJL", "预订记录(&Y)", [this] { YDJLClick(); });
    XSJL = item("XSJL", "销售记录(&X)", [this] { XSJLClick(); });
    JCJL = item("JCJL", "借出记录(&C)", [this] { JCJLClick(); });
    JRJL = item("JRJL", "借入记录(&R)", [this] { JRJLClick(); });
    KCFB = item("KCFB", "库存分布(&F)", [this] { KCFBClick(); });
    // With this policy the grid only signals the request, in widget coordinates, so the point is
    // mapped to the screen before the menu opens.
    Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(Grid()->mapToGlobal(at)); });
}

// Reloads the warehouses for the chosen department. For all departments the lookup gets the text
// "null" in place of a code and the box is disabled; collectArguments then ignores what it shows.
void StockListWindow::fillWarehouses()
{
    const QString department = boxValue(DepartmentBox());
    const bool one = department != kAll;
    OpenWarehouseList(m_warehouses, one ? department : QStringLiteral("null"), QStringLiteral("ALL"));
    // Clearing and refilling changes the current item; the blocker keeps these steps from being
    // signalled.
    const QSignalBlocker quiet(DBLookupComboboxEh_CK);
    DBLookupComboboxEh_CK->clear();
    for (m_warehouses.First(); !m_warehouses.Eof(); m_warehouses.Next())
        DBLookupComboboxEh_CK->addItem(m_warehouses.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_warehouses.FieldByName(QStringLiteral("BM")).AsString());
    // Prefers the "%" entry. findData gives -1 when there is none, which max turns into the first
    // entry; an empty box keeps no current item, and boxValue reads that as "%".
    DBLookupComboboxEh_CK->setCurrentIndex(std::max(DBLookupComboboxEh_CK->findData(kAll), 0));
    DBLookupComboboxEh_CK->setEnabled(one);
}

void StockListWindow::DBLookupComboboxEh_BMKeyValueChanged()
{
    fillWarehouses();
}

// Copies the controls into the arguments and keeps department and warehouse in the m_run fields.
// The summary's CurrentChoice reads those fields and not the boxes, so changing a box after a run
// does not alter what the shown rows are taken to mean.
void StockListWindow::collectArguments()
{
    const QString department = boxValue(DepartmentBox());
    m_runDepartment = department;
    QString title = m_reportTitle;
    // For department A and warehouse B the summary's title becomes 【A】药品库存汇总表(B), without the
    // brackets at the end when no single warehouse is picked. For all departments the title stays
    // plain and the warehouse is "%", whatever the disabled box holds.
    if (department != kAll) {
        m_runDepartmentName = DepartmentBox()->currentText().trimmed();
        m_runWarehouse = boxValue(DBLookupComboboxEh_CK);
        m_runWarehouseName = DBLookupComboboxEh_CK->currentText();
        title = u("【") + m_runDepartmentName + u("】") + m_reportTitle;
        if (m_runWarehouse != kAll)
            title += QLatin1Char('(') + m_runWarehouseName + QLatin1Char(')');
    } else {
        m_runDepartmentName = u("全部");
        m_runWarehouse = kAll;
        m_runWarehouseName = u("全部");
    }
    SetTitle(title);
    SetArgument(kDepartment, department);
    SetArgument(kWarehouseArgument, m_runWarehouse);
    SetArgument(kStorageArgument, allOr(ComboBox_CCTJ->currentText()));
    SetArgument(reports::kMarketingClassArgument, allOr(ComboBox_YXFL->currentText()));
    SetArgument(reports::kSupplierArgument, Edit_GHSBM->text().trimmed());
    SetArgument(kDisplayTypeArgument, QString::number(ComboBox1->currentIndex()));
}

// The arguments must be collected before the base class runs the list with them. The run brings
// new rows, so a text still in the filter box is applied again, and the cursor then goes to the
// first row.
void StockListWindow::tbHZClick()
{
    collectArguments();
    forms::ListWindow::tbHZClick();
    if (!Edit_FilterContent->text().isEmpty())
        Edit_FilterContentChange();
    Rows().First();
}

void StockListWindow::tv_lbChange()
{
    // A change raised while the tree is being rebuilt, or one that leaves no current node, is not
    // a choice by the operator and must not start a run.
    if (TreeRebuilding(tv_lb) || !tv_lb->currentItem())
        return;
    const QString code = TreeNodeCode(tv_lb->currentItem());
    // "*" is the code given to BuildCodeTree for the top of the tree; like an empty code it stands
    // for all categories. The run that follows also takes up the other conditions as they are now.
    SetArgument(reports::kCategoryArgument, code == QLatin1String("*") || code.isEmpty() ? kAll : code);
    tbHZClick();
}

void StockListWindow::tbBHClick()
{
    sales::OpenRememberedReplenishment(this);
}

// Deletes within the operator's department scope, not by the conditions or rows of the list. The
// list is not run again here, so deleted rows stay visible until the next run.
void StockListWindow::tbDeleteClick()
{
    if (CheckSpecialRight(this, QStringLiteral("KCTZ")))
        return;
    // The second button, No, is the default, so a stray Enter does not delete; an answer other
    // than Yes ends the method.
    if (ShowMsgBox(this, u("您确信要删除库存数量为零的药品吗?"), u("提示："), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    DeleteEmptyStockRows(MainDb());
    ShowMsgBox(this, u("删除成功！"), u("提示："), MB_OK | MB_ICONINFORMATION);
}

void StockListWindow::tbBLClick()
{
    EditGridColumns(*Grid(), Def().layoutName, Def().costColumns);
}

// An empty name marks the code as not looked up yet; Edit_GHSBMExit relies on this.
void StockListWindow::Edit_GHSBMChange()
{
    stGHSMC->clear();
}

// Looks up a typed code when the box is left. An empty code needs no lookup, and a name already
// present means the code is resolved, for example by the picker.
void StockListWindow::Edit_GHSBMExit(bool fromUser)
{
    if (Edit_GHSBM->text().isEmpty() || !stGHSMC->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    reports::OpenCodeBoxLookup(found, QStringLiteral("BM_WLDW"), Edit_GHSBM->text(), fromUser,
                               QStringLiteral(" order by BM"));
    reports::TakePartnerRow(this, found, u("无符合条件的供货商！"), Edit_GHSBM, stGHSMC);
}

void StockListWindow::btChoiceGHSClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // Code first, then name: Edit_GHSBMChange clears the name when the code changes, so the
    // reverse order would lose it.
    Edit_GHSBM->setText(code);
    stGHSMC->setText(name);
}

// Clearing a non-empty text raises textChanged, which runs Edit_FilterContentChange for the new
// column with an empty text. If the box was already empty, no signal comes.
void StockListWindow::ComboBox_FilterItemsChange()
{
    Edit_FilterContent->clear();
}

void StockListWindow::Edit_FilterContentChange()
{
    SearchDrugs(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), Rows(), 1);
    Grid()->update();
}

// The base class has no row layout to read and returns an empty choice; TFormKc001 and TFormKc008
// supply their own. The row actions take an empty drug as nothing chosen.
StockRowChoice StockListWindow::CurrentChoice()
{
    return {};
}

namespace {

// Opens one history window modally for the chosen row. Window must accept exactly these eight
// constructor arguments; YDJLClick and KCFBClick pass other arguments and so do not use it.
template <typename Window>
void showHistory(QWidget *owner, const StockRowChoice &c)
{
    if (c.drug.isEmpty())
        return;
    Window w(owner, c.department, c.departmentName, c.warehouse, c.warehouseName, c.drug, c.drugName, c.batch);
    ui::runModal(w);
}

} // namespace

void StockListWindow::RKJLClick()
{
    // Ends without a message when costs are hidden, before the current row is looked at. The other
    // histories have no such test.
    if (Settings().CostHidden)
        return;
    showHistory<forms::TFormCX_RKJL>(this, CurrentChoice());
}

void StockListWindow::YDJLClick()
{
    const StockRowChoice c = CurrentChoice();
    if (c.drug.isEmpty())
        return;
    const auto w = forms::TFormCX_YDJL::CreateForStockRow(this, c.department, c.departmentName, c.drug, c.drugName,
                                                           c.batch);
    ui::runModal(*w);
}

void StockListWindow::XSJLClick()
{
    showHistory<forms::TFormCX_XSJL>(this, CurrentChoice());
}

void StockListWindow::JCJLClick()
{
    showHistory<forms::TFormKc104>(this, CurrentChoice());
}

void StockListWindow::JRJLClick()
{
    showHistory<forms::TFormKc103>(this, CurrentChoice());
}

// Passes only department and drug, so the warehouse and batch of the choice have no effect on this
// window.
void StockListWindow::KCFBClick()
{
    const StockRowChoice c = CurrentChoice();
    if (c.drug.isEmpty())
        return;
    forms::TFormKc006 w(this, c.department, c.drug);
    ui::runModal(w);
}

// ---- the summary's window ------------------------------------------------------------------------

TFormKc001::TFormKc001(QWidget *owner) : StockListWindow(owner, StockSummaryDef(), u("药品库存汇总表"))
{
    PHMX = PopupMenu1->addAction(u("批号明细(&P)"));
    PHMX->setObjectName(QStringLiteral("PHMX"));
    connect(PHMX, &QAction::triggered, this, [this] { RunGuarded(this, [this] { PHMXClick(); }); });
    if (ui::DataGridColumn *unit = Grid()->columnByField(QStringLiteral("JLDW")))
        unit->setTitleAlignment(Qt::AlignCenter);
}

// A summary row carries no department, warehouse or batch. The first two come from the last run,
// and the batch is "%" because the row adds up batches; after a run over all departments the
// department is "%" as well.
StockRowChoice TFormKc001::CurrentChoice()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return {};
    return {m_runDepartment,
            m_runDepartmentName,
            m_runWarehouse,
            m_runWarehouseName,
            Rows().FieldByName(QStringLiteral("BM")).AsString(),
            Rows().FieldByName(QStringLiteral("MC")).AsString(),
            kAll};
}

void StockListWindow::tbTZClick()
{
    const SessionVars &s = Session();
    // Refusal needs three facts together: not the built-in administrator, a rights list that is
    // not empty, and KC_TZ absent from it. An empty MenuRights therefore lets the operator
    // through.
    if (!IsBuiltInAdministrator() && !s.MenuRights.isEmpty() && !RightsContain(s.MenuRights, QStringLiteral("KC_TZ")))
        return;
    const StockRowChoice c = CurrentChoice();
    if (!c.drug.isEmpty())
        OpenStockCard(this, c.department, c.warehouse, c.drug, c.drugName, c.batch);
}

// Hands on the run's department and warehouse, so the batch window covers the same places as the
// summary row. The display type is not passed, so batches it left out of the sums can appear
// there.
void TFormKc001::PHMXClick()
{
    const StockRowChoice c = CurrentChoice();
    if (c.drug.isEmpty())
        return;
    TFormKc004 w(this, c.department, c.warehouse, c.drug, c.drugName);
    ui::runModal(w);
}

// ---- the detail's window ---------------------------------------------------------------------------

namespace {

// The stock row's adjustment, after the window's own right check (which warns).
void adjustStockRow(QWidget *window, const StockRowChoice &c)
{
    // The order matters: the right check shows a warning, so it comes last and is reached only
    // with a drug chosen and costs visible.
    if (c.drug.isEmpty() || Settings().CostHidden || CheckSpecialRight(window, QStringLiteral("KCTZ")))
        return;
    OpenStockAdjustment(window, c.department, c.departmentName, c.warehouse, c.warehouseName, c.drug, c.drugName,
                        c.batch);
}

} // namespace

TFormKc008::TFormKc008(QWidget *owner) : StockListWindow(owner, StockDetailDef(), u("药品库存明细表"))
{
    CheckBox_Price = new QCheckBox(u("分部门显示售价"), this);
    CheckBox_Price->setObjectName(QStringLiteral("CheckBox_Price"));
    // Takes up the choice that closeEvent saved under the same section and key; without an entry
    // the box starts unchecked.
    CheckBox_Price->setChecked(FormDM->DefaultIni->ReadBool(kIniSection, kIniKey, false));
    auto *legend = new QHBoxLayout;
    legend->addWidget(CheckBox_Price);
    legend->addWidget(new QLabel(u("近效期警示色："), this));
    // The swatches repeat the limits and colours of ExpiryColour by hand, so a change there must
    // be made here too.
    const auto swatch = [&](const char *text, const QColor &colour) {
        auto *l = new QLabel(u(text), this);
        l->setStyleSheet(QStringLiteral("color:%1").arg(colour.name()));
        legend->addWidget(l);
    };
    swatch("< 60天", QColor(0, 255, 0));
    swatch("< 90天", QColor(0, 128, 0));
    swatch("< 180天", QColor(Qt::blue));
    legend->addStretch(1);
    TopRows()->addLayout(legend);

    KCTZ = PopupMenu1->addAction(u("库存调整(&T)"));
    KCTZ->setObjectName(QStringLiteral("KCTZ"));
    connect(KCTZ, &QAction::triggered, this, [this] { RunGuarded(this, [this] { KCTZClick(); }); });

    // Works by row number through ValueAt and so does not move the current record, on which the
    // row actions depend. A missing field or a row outside the dataset gives no colour.
    Grid()->setRowTextColor([this](int row) {
        db::Dataset &rows = Rows();
        const db::Field *life = rows.Active() ? rows.FindField(QStringLiteral("YXQX")) : nullptr;
        const db::Field *expiry = rows.Active() ? rows.FindField(QStringLiteral("YXQZ")) : nullptr;
        if (!life || !expiry || row < 0 || row >= rows.RecordCount())
            return QColor();
        return ExpiryColour(rows.ValueAt(row, *life).toInt(), rows.ValueAt(row, *expiry), BusinessDate());
    });
    BitBtn1 = new QPushButton(QStringLiteral("..."), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    m_conditionRow->insertWidget(m_conditionRow->indexOf(stGHSMC) + 1, BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btChoiceGHSClick(); }); });
    hideSupplier();
    // Qt calls slots in the order of connection, so this runs after tbBLClick, whose column editor
    // could have made the supplier column visible again.
    connect(tbBL, &QPushButton::clicked, this, [this] { hideSupplier(); });
}

void TFormKc008::KCTZClick()
{
    adjustStockRow(this, CurrentChoice());
}

// Hides the supplier name from an operator without the right SEE_GHS. It only ever hides, so a
// column shown by the layout stays as it is for operators who have the right.
void TFormKc008::hideSupplier()
{
    if (CheckSpecialRight(nullptr, QStringLiteral("SEE_GHS")))
        if (ui::DataGridColumn *c = Grid()->columnByField(QStringLiteral("DWMC")))
            c->setVisible(false);
}

void TFormKc008::tbHZClick()
{
    StockListWindow::tbHZClick();
    hideSupplier();
}

TFormKc008::~TFormKc008() = default;

// Adds the price choice to the common arguments as "T" or empty, the form StockDetailStatement
// tests for.
void TFormKc008::collectArguments()
{
    StockListWindow::collectArguments();
    SetArgument(kDepartmentPricesArgument, CheckBox_Price->isChecked() ? QStringLiteral("T") : QString());
}

// Here the row itself names department, warehouse and batch, so the choice is exact even after a
// run over all departments.
StockRowChoice TFormKc008::CurrentChoice()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return {};
    const auto field = [this](const char *name) { return Rows().FieldByName(QLatin1String(name)).AsString(); };
    return {field("BMBM"), field("BMMC"), field("CKBM"), field("CKMC"), field("BM"), field("MC"), field("SCPH")};
}

void TFormKc008::closeEvent(QCloseEvent *event)
{
    FormDM->DefaultIni->WriteBool(kIniSection, kIniKey, CheckBox_Price->isChecked());
    StockListWindow::closeEvent(event);
}

// ---- the batches of a drug -------------------------------------------------------------------------


forms::ListWindowDef BatchDetailDef(const QString &drugName)
{
    forms::ListWindowDef d;
    // drugName is captured by value because the callback runs after this function has returned.
    // The drug's code comes from the window's argument, since the query does not select it.
    d.drillDown = [drugName](forms::ListWindow &w) {
        db::Dataset &rows = w.Rows();
        if (!rows.Active() || rows.IsEmpty())
            return;
        const auto text = [&rows](const char *field) { return rows.FieldByName(QLatin1String(field)).AsString(); };
        adjustStockRow(&w, {text("BMBM"), text("BMMC"), text("CKBM"), text("CKMC"), w.Argument(QStringLiteral("drug")),
                            drugName, text("SCPH")});
    };
    d.formName = QStringLiteral("FormKc004");
    d.caption = u("批号明细(品名:") + drugName + QLatin1Char(')');
    d.size = QSize(900, 420);
    d.modal = true;
    // The conditions arrive with the constructor, so the window can search as it opens and needs
    // only the exit button.
    d.searchAtOnce = true;
    d.buttons = forms::ButtonExit;
    using T = db::FieldType;
    d.columns = {column("BMMC", "部门"),
                 column("CKMC", "仓库"),
                 column("SCPH", "生产批号"),
                 column("SCRQ", "生产日期", T::DateTime),
                 column("YXQZ", "有效期至", T::DateTime),
                 column("KCSL", "库存数量", T::Float),
                 column("YDSL", "预订数量", T::Float),
                 column("JCSL", "借出数量", T::Float),
                 column("JRSL", "借入数量", T::Float),
                 column("KYSL", "可用数量", T::Float),
                 column("CBJJ", "成本均价", T::Float),
                 column("KCJE", "库存金额", T::Float),
                 column("BMBM", ""),
                 column("CKBM", "")};
    d.columns[3].format = QStringLiteral("yyyy-MM-dd");
    d.columns[4].format = QStringLiteral("yyyy-MM-dd");
    ListQuery q;
    q.select = QStringLiteral("select B.MC as BMMC,K.CKMC,K.SCPH,K.SCRQ,K.YXQZ,K.KCSL,K.YDSL,K.JCSL,K.JRSL,K.KYSL,"
                              "K.CBJJ,K.KCJE,K.BMBM,K.CKBM from KC_KCDTB K,BM_BM B");
    q.joins = QStringLiteral("K.BMBM=B.BM");
    // These argument names must match the ones TFormKc004 passes. The drug is matched exactly,
    // while department and warehouse can arrive as "%" from a summary run.
    q.filters = {ListFilter::exact(QStringLiteral("K.YPBM"), QStringLiteral("drug")),
                 ListFilter::equal(QStringLiteral("K.BMBM"), kDepartment, true),
                 ListFilter::equal(QStringLiteral("K.CKBM"), kWarehouseArgument)};
    q.tail = QStringLiteral("order by K.BMBM,K.CKBM,K.SCPH");
    d.queries = {q};
    return d;
}

// Supplies the three arguments the filters read. drugName is not a condition: it goes into the
// caption and on to the adjustment window.
TFormKc004::TFormKc004(QWidget *owner, const QString &department, const QString &warehouse, const QString &drug,
                       const QString &drugName)
    : forms::ListWindow(owner, BatchDetailDef(drugName),
                        {{kDepartment, department}, {kWarehouseArgument, warehouse}, {QStringLiteral("drug"), drug}})
{
    Grid()->setToolTip(u("双击－库存调整"));
}

} // namespace lumora::stockreports
