/*
 * Runs the two stock alarm lists: batches that are near expiry or past it, and drugs whose stock
 * has left its limits. A search first copies the controls into the window's arguments, builds the
 * title from those arguments, and then lets the base window call the definition's source, which
 * turns them into SQL and returns rows keyed by field name. "%" stands for no restriction
 * throughout, in the boxes' data as in the arguments. The stock level window also keeps the
 * arguments of its last search, so that the batch detail under the list covers the same stock as
 * the row above it.
 */
#include "stockreports/stock_alarms.h"

#include "core/dm.h"
#include "core/figures/expiry.h"
#include "core/figures/rounding.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/paging.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "reports/report_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace lumora::stockreports {

using namespace lumora::core;
using forms::ListArguments;
using forms::ListColumn;
using forms::ListFilter;
using forms::ListTotal;
using T = db::FieldType;

namespace {

// Compared as a marker before SQL is built: stockScope and StockLevelRows leave the condition out
// instead of binding this value.
const QString kAll = QStringLiteral("%");

// A missing argument and an empty one both read as "%", so callers have a single value to test for
// "no restriction".
QString argumentOr(const ListArguments &arguments, const QString &name)
{
    const QString value = arguments.value(name);
    return value.isEmpty() ? kAll : value;
}

// Every row of a statement, keyed by the given field names in select order (the engines spell
// the result's own names differently). The `dates` fields, selected as text, are read as dates
// through a cache: a driver's own conversion builds each row's local date anew, and stock rows
// share few distinct dates.
QList<QVariantMap> readRows(db::Connection &connection, const forms::BoundStatement &statement,
                            const QStringList &fields, const QStringList &dates = {})
{
    // The cache of each field read as a date, -1 for the others.
    std::vector<int> cacheOf(size_t(fields.size()), -1);
    // Each name in `dates` must also be in `fields`, since indexOf gives -1 for a stranger and
    // that is no valid index. For the near expiry list SCRQ is field 6 and gets cache 0, YXQZ is
    // field 8 and gets cache 1.
    for (qsizetype d = 0; d < dates.size(); ++d)
        cacheOf[size_t(fields.indexOf(dates.at(d)))] = int(d);
    std::vector<db::convert::DateTimeCache> caches(size_t(dates.size()));
    QList<QVariantMap> rows;
    connection.read(statement.sql, statement.params, [&](QSqlQuery &q) {
        while (q.next()) {
            QVariantMap row;
            // Values are taken by position, so `fields` must follow the select list exactly; a
            // name out of place would label another column's value without any error.
            for (int i = 0; i < fields.size(); ++i) {
                QVariant v = q.value(i);
                // A null date skips the cache and stays null in the row, so the reader can still
                // tell "no date" from a date.
                if (const int c = cacheOf[size_t(i)]; c >= 0 && !v.isNull())
                    v = caches[size_t(c)].get(v);
                row.insert(fields.at(i), v);
            }
            rows << std::move(row);
        }
    });
    return rows;
}

// One column of a list definition. Field names are plain Latin-1 while captions are UTF-8.
ListColumn column(const char *field, const char *caption, T type = T::String, int scale = 0,
                  ListTotal total = ListTotal::None)
{
    ListColumn c;
    c.field = QLatin1String(field);
    // A null caption leaves the default one in place; the near expiry list uses this for fields
    // that code reads from the row.
    if (caption)
        c.caption = QString::fromUtf8(caption);
    c.type = type;
    c.scale = scale;
    c.total = total;
    return c;
}

// The stock rows of the alarms' scope: a chosen department's own rows (and warehouse), otherwise
// the operator's departments.
SqlCondition stockScope(const ListArguments &arguments, const QString &column, const QString &warehouseColumn)
{
    const QString department = argumentOr(arguments, QStringLiteral("department"));
    // The warehouse argument is ignored here: it narrows a chosen department's rows and is not
    // applied across departments.
    if (department == kAll)
        return DataScopeCondition(column);
    SqlCondition scope(column + QStringLiteral("=?"), {department});
    const QString warehouse = argumentOr(arguments, kWarehouseArgument);
    if (warehouse != kAll)
        scope.andAlso(warehouseColumn + QStringLiteral("=?"), {warehouse});
    return scope;
}

// Parses a whole number with blanks around it allowed: " 30 " gives 30, while "", "7.5" and "30d"
// fail. On failure *value becomes 0, so the result must be tested before the value is used.
// Negative numbers pass.
bool wholeNumber(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    return ok;
}

// Fills the category tree from BM_YPLB; the code of its current node later becomes the category
// argument.
void openTree(QTreeWidget *tree)
{
    BuildCodeTree(tree, kNodeAllRows, QStringLiteral("药品类别"), kNodeTopLevel, true, false,
                  QStringLiteral("BM_YPLB"));
}

} // namespace

// ---- near expiry -------------------------------------------------------------------------------

namespace {

// The names for the select list of NearExpiryRows, in the same order, because readRows pairs them
// by position. A column added to the statement needs its name at the same place here; BMMC, for
// one, labels B.MC.
const char *const kNearExpiryFields[] = {"BM",   "MC",   "GG",   "JXMC", "SCCJ", "SCPH", "SCRQ", "YXQX", "YXQZ",
                                         "JLDW", "KCSL", "CBJJ", "KCJE", "BMBM", "BMMC", "CKBM", "CKMC", "HWBH"};

} // namespace

// Reads the batches in stock that are expired, or that fall due within the days asked for. The
// caller supplies `today`, so one date decides both what counts as expired and where the near
// range starts.
QList<QVariantMap> NearExpiryRows(db::Connection &connection, const ListArguments &given, const QDate &today)
{
    const db::Dialect &dialect = connection.dialect();
    ListArguments arguments = reports::ReportArguments(given);
    forms::ListQuery q;
    // Both dates are selected as text through the dialect; readRows turns them back into dates by
    // way of its caches.
    q.select = QStringLiteral("select Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,K.SCPH,%1,Y.YXQX,%2,Y.JLDW,K.KCSL,K.CBJJ,"
                              "K.KCJE,K.BMBM,B.MC as BMMC,K.CKBM,K.CKMC,Y.HWBH from KC_KCDTB K,BM_YP Y,BM_BM B")
                   .arg(dialect.toText(QStringLiteral("K.SCRQ")), dialect.toText(QStringLiteral("K.YXQZ")));
    // Limits the list to batches with stock left, of drugs that track expiry (YXQX above 0). These
    // are inner joins, so a stock row without its drug or its department drops out.
    q.joins = QStringLiteral("K.YPBM=Y.BM and K.BMBM=B.BM and K.KCSL>0 and Y.YXQX>0");
    const SqlCondition scope = stockScope(arguments, QStringLiteral("K.BMBM"), QStringLiteral("K.CKBM"));
    // An empty scope means no restriction, and then no filter is added.
    if (!scope.isEmpty())
        q.filters << ListFilter::fixed(scope.sql, scope.params);
    q.filters << reports::DrugVisibilityFilter(QStringLiteral("Y.BJ"))
              << ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false);
    // Any non-empty text selects the expired list, in which the days argument plays no part.
    if (!arguments.value(kExpiredArgument).isEmpty()) {
        const SqlCondition expired = ExpiredBatchCondition(dialect, today, QStringLiteral("K"));
        q.filters << ListFilter::fixed(expired.sql, expired.params);
    } else {
        // Not expired by the one rule (an expiry today is near, not past), and due within the
        // days: as ranges on YXQZ so that its index serves them.
        const QDateTime from(today, QTime(0, 0));
        q.filters << ListFilter::fixed(QStringLiteral("K.YXQZ>=?"), {from});
        int days = 0;
        // The bound is midnight after the last day wanted, so a time of day in YXQZ does not
        // matter. With 30 days the bound is the start of day 31 and a batch due on day 30 is still
        // listed; with 0 only batches due today remain.
        if (wholeNumber(arguments.value(kDaysArgument), &days))
            q.filters << ListFilter::fixed(QStringLiteral("K.YXQZ<?"), {from.addDays(qint64(days) + 1)});
        else {
            // Without a usable number each drug's own JXQX decides, with the same extra day: a
            // drug with JXQX 30 is listed up to and including day 30.
            q.filters << ListFilter::fixed(
                QStringLiteral("K.YXQZ<") + dialect.addDays(QStringLiteral("?"), QStringLiteral("Y.JXQX+1")), {from});
            // The longest of the drugs' days as a plain bound too: a bound depending on each row's
            // drug cannot limit the range read from the YXQZ index.
            const QVariant longest = connection.scalar(QStringLiteral("select max(JXQX) from BM_YP"));
            // With a null maximum there is nothing to bound by, and the condition per drug stands
            // alone. Otherwise this bound must be at least as wide as each drug's own, so as not
            // to cut rows: with a longest JXQX of 90 it lies at the start of day 91, while a drug
            // with 30 is still cut at day 31 by the condition above. A negative maximum is raised
            // to 0, which only widens the range.
            if (!longest.isNull())
                q.filters << ListFilter::fixed(QStringLiteral("K.YXQZ<?"),
                                               {from.addDays(qMax<qint64>(0, longest.toLongLong()) + 1)});
        }
    }
    q.tail = QStringLiteral("order by K.BMBM,K.CKBM,Y.LB,Y.BM,K.SCPH");
    QStringList fields;
    for (const char *f : kNearExpiryFields)
        fields << QLatin1String(f);
    // The two names given last are the columns selected as text above.
    return readRows(connection, forms::ListStatement(dialect, q, arguments, {}), fields,
                    {QStringLiteral("SCRQ"), QStringLiteral("YXQZ")});
}

forms::ListWindowDef NearExpiryDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormKc002");
    d.caption = QStringLiteral("药品近效期报警表");
    d.modal = false;
    d.department.shown = true;
    d.department.label = QStringLiteral("部门：");
    d.searchAtOnce = false;
    d.totals = forms::TotalRow::Footer;
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat
                | forms::ButtonExit;
    // The last three columns have no caption and serve code: RowColor reads YXQX, and the
    // drill-down passes BMBM on to the picture.
    d.columns = {
        column("BM", "药品编码", T::String, 0, ListTotal::Caption),
        column("MC", "药品名称"),
        column("GG", "规格"),
        column("JXMC", "剂型"),
        column("SCCJ", "生产厂家"),
        column("SCPH", "生产批号"),
        column("SCRQ", "生产日期", T::DateTime),
        column("YXQZ", "有效期至", T::DateTime),
        column("JLDW", "单位"),
        column("KCSL", "数量", T::Float, 0, ListTotal::Sum),
        column("CBJJ", "成本均价", T::Float, 3),
        column("KCJE", "库存金额", T::Float, 2, ListTotal::Sum),
        column("BMMC", "部门"),
        column("CKMC", "仓库"),
        column("HWBH", "货位编号"),
        column("YXQX", nullptr, T::Integer),
        column("BMBM", nullptr),
        column("CKBM", nullptr),
    };
    // These settings address columns by position: 6 is SCRQ, 7 is YXQZ and 10 is CBJJ. Inserting
    // or moving a column above them means changing the numbers here as well.
    d.columns[6].hidden = true;
    d.columns[6].format = d.columns[7].format = QStringLiteral("YYYY-MM-DD");
    d.columns[10].format = QStringLiteral("0.000");
    // The date is asked of the server at each run, so a window left open past midnight searches by
    // the new day.
    d.source = [](const ListArguments &arguments, const forms::ListRun &) {
        return NearExpiryRows(MainDb(), arguments, GetServerDate().date());
    };
    // The same name must reach ApplyGridLayout and EditGridColumns, which take it from here
    // through Def().
    d.layoutName = d.formName;
    d.print.reportName = QStringLiteral("KC002");
    d.print.paper = 8;
    d.print.landscape = true;
    // The cast holds only when this definition is given to a StockAlarmWindow or a class derived
    // from it. A missing box prints as empty text.
    d.print.variables = [](forms::ListWindow &w) {
        auto &window = static_cast<StockAlarmWindow &>(w);
        return QVariantMap{
            {QStringLiteral("部门"), window.DepartmentBox() ? window.DepartmentBox()->currentText().trimmed() : QString()},
            {QStringLiteral("仓库"), window.DBLookupComboboxEh_CK ? window.DBLookupComboboxEh_CK->currentText() : QString()},
            {QStringLiteral("截止日期"), Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd"))},
        };
    };
    d.drillDown = [](forms::ListWindow &w) {
        ShowDrugPicture(w.Rows().FieldByName(QStringLiteral("BM")).AsString(),
                        w.Rows().FieldByName(QStringLiteral("BMBM")).AsString());
    };
    return d;
}

// ---- stock levels ------------------------------------------------------------------------------

QList<QVariantMap> StockLevelRows(db::Connection &connection, const ListArguments &arguments)
{
    // Sums the stock per drug inside the scope, joins it to the limits and keeps the drugs beyond
    // the limit asked for. The statement is built in pieces with "?" marks, so the values must be
    // appended to `params` in the order their marks appear in the text: scope, department, flag,
    // category, supplier.
    const db::Dialect &dialect = connection.dialect();
    const QString department = argumentOr(arguments, QStringLiteral("department"));
    // Only a chosen department can have limits of its own; its two extra columns, read as 9 and 10
    // below, exist only in that case.
    const bool ownLimits = department != kAll;
    const SqlCondition scope = stockScope(arguments, QStringLiteral("K.BMBM"), QStringLiteral("K.CKBM"));
    // The loop below reads these by position: 6 and 7 are the drug's general limits, 8 is the
    // summed stock.
    QString sql = QStringLiteral("select Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,Y.MIN_KC,Y.MAX_KC,J.SL");
    if (ownLimits)
        sql += QStringLiteral(",D.MIN_KC,D.MAX_KC");
    // The sum is made in a subselect, so a drug with many batches still gives one row. The alias K
    // is repeated inside because the scope's condition is written against it. The left join keeps
    // drugs without stock rows, which are the plainest case for the lower alarm.
    sql += QStringLiteral(" from BM_YP Y left join (select YPBM,sum(KCSL) as SL from KC_KCDTB K");
    QVariantList params;
    if (!scope.isEmpty()) {
        sql += QStringLiteral(" where ") + scope.sql;
        params << scope.params;
    }
    sql += QStringLiteral(" group by YPBM) J on Y.BM=J.YPBM");
    if (ownLimits) {
        // The department is tested in the join and not in the where clause; there it would remove
        // drugs that have no YP_KCYJ row and should fall back on the general limits.
        sql += QStringLiteral(" left join YP_KCYJ D on D.YPBM=Y.BM and D.BMBM=?");
        params << department;
    }
    // A drug whose general MAX_KC is not above 0 is left out of both alarms, whatever the
    // department's own limits say.
    sql += QStringLiteral(" where Y.MAX_KC>0 and Y.QY_FLAG=?");
    params << QStringLiteral("T");
    const QString category = argumentOr(arguments, kCategoryArgument);
    // The category matches as a prefix, so choosing a node also takes in the longer codes
    // beginning with its code.
    if (category != kAll) {
        const SqlCondition c = TypedPrefixCondition(dialect, QStringLiteral("Y.LB"), category);
        sql += QStringLiteral(" and ") + c.sql;
        params << c.params;
    }
    const QString supplier = arguments.value(kSupplierArgument).trimmed();
    if (!supplier.isEmpty()) {
        sql += QStringLiteral(" and Y.GHSBM=?");
        params << supplier;
    }
    sql += QStringLiteral(" order by Y.LB,Y.BM");

    const bool upper = !arguments.value(kUpperArgument).isEmpty();
    QList<QVariantMap> rows;
    connection.read(sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            // A drug without stock rows has a null sum, which reads as 0. Rounding to 4 places
            // removes the residue of adding floating point numbers: 0.1+0.2 becomes 0.3 and does
            // not count as above a limit of 0.3.
            const double stock = roundHalfAway(q.value(8).toDouble(), 4);
            double low = q.value(6).toDouble(), high = q.value(7).toDouble();
            // The department's limits replace the general ones one by one, and only when above 0.
            // General limits of 10 and 100 with 20 and 0 for the department give 20 and 100.
            if (ownLimits) {
                if (q.value(9).toDouble() > 0)
                    low = q.value(9).toDouble();
                if (q.value(10).toDouble() > 0)
                    high = q.value(10).toDouble();
            }
            // Stays 0 unless the chosen alarm applies, and 0 is what drops the row below. A limit
            // of 0 is no limit, and stock equal to its limit raises no alarm. With a lower limit
            // of 20 and a stock of 12.5 the difference is 7.5.
            double difference = 0;
            if (!upper && low > 0 && stock < low)
                difference = low - stock;
            if (upper && high > 0 && stock > high)
                difference = stock - high;
            // Rounded once more, because the subtraction can leave a residue of its own; a gap
            // that rounds to 0 counts as none.
            difference = roundHalfAway(difference, 4);
            if (difference <= 0)
                continue;
            // The keys are the field names of StockLevelDef, not those of the statement. MAXSL and
            // MINSL carry the limits actually applied, after the department's replacements.
            rows << QVariantMap{{QStringLiteral("YPBM"), q.value(0)}, {QStringLiteral("YPMC"), q.value(1)},
                                {QStringLiteral("YPGG"), q.value(2)}, {QStringLiteral("JXMC"), q.value(3)},
                                {QStringLiteral("SCCJ"), q.value(4)}, {QStringLiteral("JLDW"), q.value(5)},
                                {QStringLiteral("MAXSL"), high},      {QStringLiteral("MINSL"), low},
                                {QStringLiteral("KCSL"), stock},      {QStringLiteral("CYSL"), difference}};
        }
    });
    return rows;
}

forms::ListWindowDef StockLevelDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormKc003");
    d.caption = QStringLiteral("药品库存报警表");
    d.modal = false;
    d.department.shown = true;
    d.department.label = QStringLiteral("部门：");
    d.searchAtOnce = false;
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.columns = {
        column("YPBM", "药品编码"), column("YPMC", "药品名称"), column("YPGG", "规格"),
        column("JXMC", "剂型"),     column("SCCJ", "生产厂家"), column("JLDW", "单位"),
        column("MAXSL", "最高库存", T::Float), column("MINSL", "最低库存", T::Float),
        column("KCSL", "当前库存", T::Float),  column("CYSL", "差异数量", T::Float),
    };
    // Sizes for the six text columns, which must remain the first six of the list above.
    const int sizes[] = {20, 50, 50, 10, 50, 10};
    for (int i = 0; i < 6; ++i)
        d.columns[i].size = sizes[i];
    d.source = [](const ListArguments &arguments, const forms::ListRun &) {
        return StockLevelRows(MainDb(), arguments);
    };
    d.print.paper = 9;
    d.print.landscape = true;
    // These rows are summed per drug and carry no department, so it comes from the window's
    // argument, which is "%" when none is chosen.
    d.drillDown = [](forms::ListWindow &w) {
        ShowDrugPicture(w.Rows().FieldByName(QStringLiteral("YPBM")).AsString(), w.Argument(QStringLiteral("department")));
    };
    return d;
}

// The batches behind one row of the stock level list. It uses the same scope as StockLevelRows
// and, like the sum there, no condition on KCSL, so the quantities listed add up to the row's
// stock. The left join keeps batches that have no matching BM_WLDW row.
forms::BoundStatement StockLevelDetailStatement(const db::Dialect &, const ListArguments &arguments,
                                                const QString &drug)
{
    SqlCondition where = stockScope(arguments, QStringLiteral("K.BMBM"), QStringLiteral("K.CKBM"));
    where.andAlso(QStringLiteral("K.YPBM=?"), {drug});
    return {QStringLiteral("select K.SCPH,K.SCRQ,K.YXQZ,K.KCSL,W.BM,W.MC,W.DZ,W.DH,W.SJ from KC_KCDTB K"
                           " left join BM_WLDW W on K.DWBM=W.BM where ")
                + where.sql + QStringLiteral(" order by K.SCPH"),
            where.params};
}

// ---- the windows -------------------------------------------------------------------------------

StockAlarmWindow::StockAlarmWindow(QWidget *owner, forms::ListWindowDef def) : forms::ListWindow(owner, std::move(def))
{
    // Must precede the first filling of the warehouse box at the end of this constructor, which
    // may open this dataset.
    SQL_BM_CK.SetConnection(&MainDb());
    m_controls = new QHBoxLayout;
    TopRows()->addLayout(m_controls);
    m_controls->addWidget(new QLabel(QStringLiteral("仓库："), Panel()));
    DBLookupComboboxEh_CK = new QComboBox(Panel());
    DBLookupComboboxEh_CK->setObjectName(QStringLiteral("DBLookupComboboxEh_CK"));
    DBLookupComboboxEh_CK->setMinimumWidth(120);
    m_controls->addWidget(DBLookupComboboxEh_CK);
    // The stretch stays last in the row: the derived windows insert their controls just before it,
    // at count() - 1.
    m_controls->addStretch(1);

    tv_lb = new QTreeWidget(this);
    tv_lb->setObjectName(QStringLiteral("tv_lb"));
    tv_lb->setHeaderHidden(true);
    SetSideWidget(tv_lb, 180);
    openTree(tv_lb);
    // Gives both arguments a value before the first search has collected them from the controls.
    SetArgument(kCategoryArgument, kAll);
    SetArgument(kWarehouseArgument, kAll);

    if (DepartmentBox())
        connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
                [this] { RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });
    // Connected after the tree is filled, so that a node becoming current while it is built starts
    // no search. A change of node searches; a click opens the node's children.
    connect(tv_lb, &QTreeWidget::currentItemChanged, this, [this] { RunGuarded(this, [this] { tv_lbChange(); }); });
    connect(tv_lb, &QTreeWidget::itemClicked, this, [this] { RunGuarded(this, [this] { tv_lbClick(); }); });
    // The signal reports later changes only, so the warehouses of the department preselected by
    // the base window are loaded here.
    DBLookupComboboxEh_BMKeyValueChanged();
}

StockAlarmWindow::~StockAlarmWindow() = default;

// Refills the warehouse box for the department. Each item shows MC and holds BM as its data, which
// collectArguments reads back; without a department the box holds the single "%" entry and is
// disabled.
void StockAlarmWindow::DBLookupComboboxEh_BMKeyValueChanged()
{
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : kAll;
    const bool chosen = !department.isEmpty() && department != kAll;
    DBLookupComboboxEh_CK->clear();
    if (chosen) {
        OpenWarehouseList(SQL_BM_CK, department, QStringLiteral("ALL"));
        for (SQL_BM_CK.First(); !SQL_BM_CK.Eof(); SQL_BM_CK.Next())
            DBLookupComboboxEh_CK->addItem(SQL_BM_CK.FieldByName(QStringLiteral("MC")).AsString(),
                                           SQL_BM_CK.FieldByName(QStringLiteral("BM")).AsString());
    } else {
        DBLookupComboboxEh_CK->addItem(QStringLiteral("全部"), kAll);
    }
    const int all = DBLookupComboboxEh_CK->findData(kAll);
    // Prefers the "%" entry and otherwise takes the first. If the list came back empty, nothing
    // becomes current and collectArguments turns the empty data into "%".
    DBLookupComboboxEh_CK->setCurrentIndex(all >= 0 ? all : 0);
    DBLookupComboboxEh_CK->setEnabled(chosen);
}

void StockAlarmWindow::tv_lbChange()
{
    // Rebuilding or clearing the tree also changes its current item; neither is a choice by the
    // user and neither may start a search.
    if (TreeRebuilding(tv_lb) || !tv_lb->currentItem())
        return;
    tbHZClick();
}

// Works on itemClicked, which also arrives for the node that is already current, where
// currentItemChanged stays silent.
void StockAlarmWindow::tv_lbClick()
{
    QTreeWidgetItem *node = tv_lb->currentItem();
    if (!node || TreeRebuilding(tv_lb))
        return;
    ExpandCodeTreeNode(tv_lb, tv_lb, TreeNodeCode(node), true, QStringLiteral("BM_YPLB"));
}

// Copies the shared controls into the arguments, with each empty choice written as "%". The
// derived windows call this first and then add their own arguments.
void StockAlarmWindow::collectArguments()
{
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : kAll;
    SetArgument(QStringLiteral("department"), department.isEmpty() ? kAll : department);
    const QString warehouse = DBLookupComboboxEh_CK->currentData().toString();
    // A warehouse counts only together with a department. For an empty department code the box
    // holds just "%", so the result is the same.
    SetArgument(kWarehouseArgument, warehouse.isEmpty() || department == kAll ? kAll : warehouse);
    QTreeWidgetItem *node = tv_lb->currentItem();
    const QString category = node ? TreeNodeCode(node) : QString();
    SetArgument(kCategoryArgument, category.isEmpty() ? kAll : category);
}

// Reads the arguments and not the boxes, so collectArguments must have run. A department other
// than "%" can only have come from the box, which is why the box is used here without a test. With
// the separators "(" and ")" the title reads 【department】title(warehouse).
QString StockAlarmWindow::departmentTitle(const QString &title, const QString &warehouseBefore,
                                          const QString &warehouseAfter) const
{
    if (Argument(QStringLiteral("department")) == kAll)
        return title;
    QString text = QStringLiteral("【") + DepartmentBox()->currentText().trimmed() + QStringLiteral("】") + title;
    if (Argument(kWarehouseArgument) != kAll)
        text += warehouseBefore + DBLookupComboboxEh_CK->currentText() + warehouseAfter;
    return text;
}

TFormKc002::TFormKc002(QWidget *owner) : StockAlarmWindow(owner, NearExpiryDef())
{
    rb1 = new QRadioButton(QStringLiteral("近效期药品"), Panel());
    rb1->setObjectName(QStringLiteral("rb1"));
    // The two buttons exclude each other because they share the parent Panel(); one of them is
    // checked from the start, so the list has a definite kind.
    rb1->setChecked(true);
    rb2 = new QRadioButton(QStringLiteral("已过期药品"), Panel());
    rb2->setObjectName(QStringLiteral("rb2"));
    Edit_Day = new QLineEdit(Panel());
    Edit_Day->setObjectName(QStringLiteral("Edit_Day"));
    Edit_Day->setMaximumWidth(60);
    // The index of the stretch; counting up from it keeps the controls in the order listed and the
    // stretch behind them.
    int at = ControlRow()->count() - 1;
    for (QWidget *w : QList<QWidget *>{rb1, rb2, new QLabel(QStringLiteral("指定[近效期]："), Panel()), Edit_Day})
        ControlRow()->insertWidget(at++, w);
    ControlRow()->insertWidget(at++, new QLabel(QStringLiteral("近效期警示色："), Panel()));
    // The legend takes its colours from ExpiryBandColor, as RowColor does, so both change
    // together.
    const struct
    {
        ExpiryBand band;
        const char *text;
    } bands[] = {{ExpiryBand::Under60, "< 60天"}, {ExpiryBand::Under90, "< 90天"}, {ExpiryBand::Under180, "< 180天"}};
    for (const auto &b : bands) {
        auto *label = new QLabel(QString::fromUtf8(b.text), Panel());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ExpiryBandColor(b.band));
        label->setPalette(palette);
        ControlRow()->insertWidget(at++, label);
    }

    // 汇总, 导出, 打印, 格式, 表栏, 退出.
    tbBL = new QPushButton(QStringLiteral("表栏[&B]"), Panel());
    tbBL->setObjectName(QStringLiteral("tbBL"));
    tbBL->setAutoDefault(false);
    // Inserting at the exit button's index puts this one directly before it.
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), tbBL);
    connect(tbBL, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbBLClick(); }); });

    Grid()->setToolTip(QStringLiteral("双击－显示药品图例(片)"));
    Grid()->setFrozenColumnCount(2);
    Grid()->setRowTextColor([this](int row) { return RowColor(row); });
    ApplyGridLayout(*Grid(), Def().layoutName);
}

// The days are passed on as typed. NearExpiryRows parses them, and text that is no whole number
// falls back on each drug's JXQX.
void TFormKc002::collectArguments()
{
    StockAlarmWindow::collectArguments();
    SetArgument(kExpiredArgument, rb2->isChecked() ? QStringLiteral("1") : QString());
    SetArgument(kDaysArgument, Edit_Day->text().trimmed());
}

void TFormKc002::tbHZClick()
{
    // Has to come before the title, which departmentTitle builds from the arguments, and before
    // the base search, which uses them.
    collectArguments();
    SetTitle(departmentTitle(Def().caption, QStringLiteral("－"), QString())
             + (rb2->isChecked() ? QStringLiteral("－已过期药品") : QStringLiteral("－近效期药品")));
    forms::ListWindow::tbHZClick();
}

void TFormKc002::tbBLClick()
{
    EditGridColumns(*Grid(), Def().layoutName);
}

// The text colour of a near expiry row; an invalid QColor means that no band applies. The expired
// list stays uncoloured.
QColor TFormKc002::RowColor(int row) const
{
    if (rb2->isChecked())
        return {};
    // Rows() is not const, though the dataset is only read here. The row is checked against the
    // count because the grid supplies the number.
    db::Dataset &rows = const_cast<TFormKc002 *>(this)->Rows();
    if (!rows.Active() || row < 0 || row >= rows.RecordCount())
        return {};
    if (rows.ValueAt(row, rows.FieldByName(QStringLiteral("YXQX"))).toInt() <= 0)
        return {};
    const QDate expiry = ExpiryDate(rows.ValueAt(row, rows.FieldByName(QStringLiteral("YXQZ"))));
    if (!expiry.isValid())
        return {};
    // Tested from the shortest band up, so the first hit is the narrowest: 59 days gives Under60,
    // 60 gives Under90, 179 gives Under180 and 180 gives no colour.
    const int days = DaysToExpiry(expiry, Session().CurrentRQ);
    if (days < 60)
        return ExpiryBandColor(ExpiryBand::Under60);
    if (days < 90)
        return ExpiryBandColor(ExpiryBand::Under90);
    if (days < 180)
        return ExpiryBandColor(ExpiryBand::Under180);
    return {};
}

TFormKc003::TFormKc003(QWidget *owner) : StockAlarmWindow(owner, StockLevelDef())
{
    int at = ControlRow()->count() - 1;
    Edit_GHSBM = new QLineEdit(Panel());
    Edit_GHSBM->setObjectName(QStringLiteral("Edit_GHSBM"));
    btChoiceGHS = new QPushButton(QStringLiteral("..."), Panel());
    btChoiceGHS->setObjectName(QStringLiteral("btChoiceGHS"));
    btChoiceGHS->setAutoDefault(false);
    // Without focus of its own the button does not take it from the edit, so a click does not fire
    // editingFinished and start a lookup of half-typed text before the chooser opens.
    btChoiceGHS->setFocusPolicy(Qt::NoFocus);
    stGHSMC = new QLabel(Panel());
    stGHSMC->setObjectName(QStringLiteral("stGHSMC"));
    stGHSMC->setMinimumWidth(120);
    RB1 = new QRadioButton(QStringLiteral("下限报警"), Panel());
    RB1->setObjectName(QStringLiteral("RB1"));
    RB1->setChecked(true);
    RB2 = new QRadioButton(QStringLiteral("上限报警"), Panel());
    RB2->setObjectName(QStringLiteral("RB2"));
    for (QWidget *w : QList<QWidget *>{new QLabel(QStringLiteral("供货商："), Panel()), Edit_GHSBM, btChoiceGHS, stGHSMC,
                                       RB1, RB2})
        ControlRow()->insertWidget(at++, w);
    // The name label doubles as the sign that the code is resolved. textEdited comes from typing
    // and not from setText, so a code put in by the chooser keeps its name.
    connect(Edit_GHSBM, &QLineEdit::textEdited, this, [this] { stGHSMC->clear(); });
    connect(Edit_GHSBM, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_GHSBMExit(true); }); });
    connect(btChoiceGHS, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btChoiceGHSClick(); }); });

    Grid()->setToolTip(QStringLiteral("双击－显示商品图例(片) "));
    SQL_MX.SetConnection(&MainDb());
    auto *caption = new QLabel(QStringLiteral(" 当前行药品库存明细"), this);
    DBGridEh2 = new ui::DataGrid(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setReadOnly(true);
    DBGridEh2->setDataset(&SQL_MX);
    const char *const detail[][2] = {{"SCPH", "生产批号"}, {"SCRQ", "生产日期"}, {"YXQZ", "有效期至"},
                                     {"KCSL", "库存数量"}, {"BM", "供货商编码"}, {"MC", "供货商名称"},
                                     {"DZ", "地址"},       {"DH", "电话"},       {"SJ", "手机"}};
    for (const auto &c : detail)
        DBGridEh2->addColumn(QLatin1String(c[0]), QString::fromUtf8(c[1]));
    if (auto *box = qobject_cast<QVBoxLayout *>(layout())) {
        box->addWidget(caption);
        box->addWidget(DBGridEh2);
    }
    DBGridEh2->setMaximumHeight(180);
    connect(DBGridEh2, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { DBGridEh1DblClick(); }); });
    // Moving through the list reloads the detail. During a search the current row can change while
    // rows are being filled, so m_filling holds the queries back and tbHZClick loads the detail
    // once at the end.
    connect(&Rows(), &db::Dataset::currentRowChanged, this, [this] {
        if (!m_filling)
            RunGuarded(this, [this] { ClientDataSet1AfterScroll(); });
    });
}

TFormKc003::~TFormKc003() = default;

void TFormKc003::collectArguments()
{
    StockAlarmWindow::collectArguments();
    SetArgument(kUpperArgument, RB2->isChecked() ? QStringLiteral("1") : QString());
    SetArgument(kSupplierArgument, Edit_GHSBM->text().trimmed());
}

void TFormKc003::tbHZClick()
{
    collectArguments();
    SetTitle(departmentTitle(RB2->isChecked() ? QStringLiteral("药品库存上限报警表") : QStringLiteral("药品库存下限报警表"),
                             QStringLiteral("("), QStringLiteral(")")));
    // The detail query uses this copy, so it keeps the scope of the rows on show even if the
    // window's arguments are changed afterwards.
    m_lastRun = Arguments();
    m_filling = true;
    try {
        forms::ListWindow::tbHZClick();
    } catch (...) {
        // Without this reset a failed search would leave the flag set, and moving through the list
        // would no longer load any detail.
        m_filling = false;
        throw;
    }
    m_filling = false;
    ClientDataSet1AfterScroll();
}

void TFormKc003::ClientDataSet1AfterScroll()
{
    // Closed before the test, so that an empty result does not leave the batches of an earlier
    // drug on show.
    SQL_MX.Close();
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    const forms::BoundStatement s = StockLevelDetailStatement(
        MainDb().dialect(), m_lastRun, Rows().FieldByName(QStringLiteral("YPBM")).AsString());
    SQL_MX.SetSQL(s.sql);
    SQL_MX.SetParams(s.params);
    SQL_MX.Open();
    ApplyColumnFormats(*DBGridEh2);
}

// Looks up the typed supplier. Nothing is done for an empty code or while a name is shown, so
// leaving the edit a second time without typing runs no second query.
void TFormKc003::Edit_GHSBMExit(bool fromUser)
{
    const QString text = Edit_GHSBM->text().trimmed();
    if (text.isEmpty() || !stGHSMC->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    reports::OpenCodeBoxLookup(found, QStringLiteral("BM_WLDW"), text, fromUser);
    reports::TakePartnerRow(this, found, QStringLiteral("无符合条件的供货商！"), Edit_GHSBM, stGHSMC);
}

void TFormKc003::btChoiceGHSClick()
{
    QString code, name;
    // When nothing is chosen, code and name stay as they were.
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    Edit_GHSBM->setText(code);
    stGHSMC->setText(name);
}

} // namespace lumora::stockreports
