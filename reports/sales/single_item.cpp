/*
 * Builds two sales reports on single drugs and the windows that run them: an analysis per
 * department and drug, and a summary per drug with a stock and a sales column for each store. The
 * analysis binds its arguments into one grouped statement, computes the average price row by row
 * on the result, and filters the fetched rows by text without querying again. The summary reads
 * the store list first; its order fixes the grid columns, SQL aliases and bound values, so the
 * definition, the sort lookup and the statement must all get the same list. A title click stores
 * the sort and searches again, because that order is made in SQL.
 */
#include "reports/sales/single_item.h"

#include "core/figures/rounding.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>

namespace lumora::reports {

using namespace lumora::core;
using forms::BoundStatement;
using forms::ListArguments;
using forms::ListColumn;
using forms::ListFilter;
using forms::ListRun;

namespace {

const QString kAudited = QStringLiteral("audited");
const QString kDepartment = QStringLiteral("department");
const QString kAll = QStringLiteral("%");

ListColumn textColumn(const char *field, const char *caption, int size)
{
    return PlainColumn(QLatin1String(field), QString::fromUtf8(caption), db::FieldType::String, size);
}

// The analysis' figures show two decimals.
ListColumn priceColumn(const char *field, const char *caption)
{
    ListColumn c = PlainColumn(QLatin1String(field), QString::fromUtf8(caption), db::FieldType::Float);
    c.format = QStringLiteral("0.00");
    return c;
}

// The summary's figures: the shared decimals, 0 shown empty.
ListColumn figureColumn(const QString &field, const QString &caption)
{
    ListColumn c = PlainColumn(field, caption, db::FieldType::Float);
    c.blankZero = true;
    return c;
}

// For literals; the QString overload serves the store columns, whose field names and captions are
// put together at run time.
ListColumn figureColumn(const char *field, const char *caption)
{
    return figureColumn(QLatin1String(field), QString::fromUtf8(caption));
}

// ---- analysis ----

// The filter's columns by choice, in the order "全部" tests them.
const std::pair<const char *, const char *> kFilterColumns[] = {
    {"编码", "YPBM"}, {"条码", "YPTM"}, {"名称", "YPMC"}, {"简拼", "YPJP"},
    {"规格", "YPGG"}, {"剂型", "JXMC"}, {"生产厂家", "SCCJ"},
};

// The one analysis column that the statement does not select: it is calculated from XSJE and XSSL
// after the rows arrive.
const QString kAveragePrice = QStringLiteral("XSDJ");

// ---- summary ----

// Drug columns selected from BM_YP, each sorting by its own column.
const std::pair<const char *, const char *> kSummaryDrugColumns[] = {
    {"BM", "Y.BM"},     {"TM", "Y.TM"},     {"MC", "Y.MC"},   {"GG", "Y.GG"},     {"JXMC", "Y.JXMC"},
    {"CDMC", "Y.CDMC"}, {"SCCJ", "Y.SCCJ"}, {"LBMC", "L.MC"}, {"JLDW", "Y.JLDW"}, {"YXFL", "Y.YXFL"},
    {"PFJ", "Y.PFJ"},   {"LSJ", "Y.LSJ"},   {"HYJ", "Y.HYJ"}, {"JHJ", "Y.JJ"},
};

// Store i's columns in SQL: positional aliases, so that no store code is written into a statement.
QString stockAlias(int i)
{
    // The index counts from 0 and the alias from 1, so the first store gets KC_1. An alias has a
    // meaning only together with the store list it was numbered from.
    return QStringLiteral("KC_") + QString::number(i + 1);
}

QString salesAlias(int i)
{
    return QStringLiteral("XS_") + QString::number(i + 1);
}

QString stockField(const SingleItemStore &s)
{
    // The grid's name for the same figure carries the store's code instead of its position: code
    // 01 gives KC01, while its SQL alias is KC_1 if it comes first. summaryStatement keeps the map
    // between the two.
    return QStringLiteral("KC") + s.code;
}

QString salesField(const SingleItemStore &s)
{
    return QStringLiteral("XS") + s.code;
}

} // namespace

// ---- analysis ------------------------------------------------------------------------------

ReportDef SingleItemAnalysisDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS112");
    d.caption = QStringLiteral("单品销售分析表");
    d.query = true;
    d.totals = forms::TotalRow::None;
    d.sortByTitle = false;
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("开单日期:");
    d.key = QStringLiteral("YPBM");
    d.drugPicture = true;
    d.boxes.category = true;
    d.boxes.employees = true;
    d.boxes.marketingClass = true;
    d.columns = {textColumn("BMBM", "部门编码 ", 50), textColumn("BMMC", "部门名称", 50),
                 textColumn("YPBM", "药品编码", 20),  textColumn("YPTM", "药品条码", 20),
                 textColumn("YPMC", "药品名称", 50),  textColumn("YPGG", "规格", 50),
                 textColumn("JXMC", "剂型", 10),      textColumn("CDMC", "产地", 50),
                 textColumn("SCCJ", "生产厂家", 50),  textColumn("JLDW", "单位", 10),
                 priceColumn("XSSL", "销售数量"), priceColumn("XSDJ", "销售单价"),
                 priceColumn("XSJE", "销售金额"),    priceColumn("XSCB", "销售成本"),
                 priceColumn("XSML", "销售毛利"),    priceColumn("KCSL", "库存数量")};
    // The query's fields show the grid's captions in print; the pinyin initials only filter.
    d.afterSearch = [](forms::ListWindow &window) {
        db::Dataset &rows = window.Rows();
        if (!rows.Active())
            return;
        // Goes by the grid's columns and skips those the result has no field for, so a column may
        // be added to the definition before the query delivers it.
        for (const ListColumn &c : window.Def().columns)
            if (db::Field *f = rows.FindField(c.field))
                f->SetDisplayLabel(c.caption);
        if (db::Field *jp = rows.FindField(QStringLiteral("YPJP")))
            jp->SetVisible(false);
    };
    return d;
}

BoundStatement SingleItemAnalysisStatement(const db::Dialect &dialect, const ListArguments &arguments,
                                           const ListRun &run)
{
    // The stock subquery is grouped to one row per department and drug, so joining it cannot
    // multiply the sales lines and inflate their sums. It is a left join: a drug sold without any
    // stock row stays in the list with an empty KCSL. As KCSL is selected without an aggregate, it
    // must also stand in the group by.
    forms::ListQuery q;
    // The stock is the selling department's own, summed over its warehouses and batches.
    q.select = QStringLiteral(
        "select B.BM as BMBM,B.MC as BMMC,Y.BM as YPBM,Y.TM as YPTM,Y.MC as YPMC,Y.JP as YPJP,Y.GG as YPGG,"
        "Y.JXMC,Y.CDMC,Y.SCCJ,Y.JLDW,sum(M.SL) as XSSL,sum(M.JE) as XSJE,sum(M.XSCB) as XSCB,sum(M.XSML) as XSML,"
        "K.KCSL from XSD_ZB Z join XSD_MX M on Z.ID=M.ID join BM_BM B on Z.BMBM=B.BM join BM_YP Y on M.YPBM=Y.BM"
        " left join (select BMBM,YPBM,sum(KYSL) as KCSL from KC_KCDTB group by BMBM,YPBM) K"
        " on K.BMBM=B.BM and K.YPBM=Y.BM");
    q.filters = {ListFilter::exact(QStringLiteral("Z.SH"), kAudited),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), kDepartment),
                 ListFilter::equal(QStringLiteral("Z.JBRBM"), kHandlerArgument),
                 ListFilter::equal(QStringLiteral("Z.ZDR"), kMakerArgument),
                 ListFilter::equal(QStringLiteral("Z.SHR"), kAuditorArgument),
                 ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                 ListFilter::equal(QStringLiteral("Y.YXFL"), kMarketingClassArgument),
                 DrugVisibilityFilter()};
    q.period = QStringLiteral("Z.RQ");
    q.tail = QStringLiteral("group by B.BM,B.MC,Y.BM,Y.TM,Y.MC,Y.JP,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.JLDW,K.KCSL"
                            " order by B.BM,Y.BM");
    // The audited flag is inserted last and replaces any value a caller passed under that name.
    // The department gets "%" only when the argument is absent; one that is present is left as it
    // is, even if empty.
    ListArguments bound = ReportArguments(arguments);
    bound.insert(kAudited, QStringLiteral("T"));
    if (!bound.contains(kDepartment))
        bound.insert(kDepartment, kAll);
    return forms::ListStatement(dialect, q, bound, run);
}

void PrepareSingleItemAnalysisRows(db::Dataset &rows)
{
    // The test makes a second call harmless: the field is added once and the handler is merely set
    // again.
    if (!rows.FindField(kAveragePrice))
        rows.AddCalculatedField(kAveragePrice, db::FieldType::Float);
    rows.OnCalcFields = [](db::Dataset &ds) {
        const double quantity = ds.FieldByName(QStringLiteral("XSSL")).AsFloat();
        db::Field &price = ds.FieldByName(kAveragePrice);
        // The price is the amount over the quantity, rounded to the configured price decimals: 100
        // for 3 pieces gives 33.33 with two decimals. A zero quantity would divide by zero, so it
        // clears the price, as does a negative or empty one.
        if (quantity > 0)
            price.SetAsFloat(roundHalfAway(ds.FieldByName(QStringLiteral("XSJE")).AsFloat() / quantity,
                                           Settings().PriceDecimals));
        else
            price.Clear();
    };
}

const QStringList &SingleItemFilterItems()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The captions come from kFilterColumns, the table SingleItemFilter looks them up
    // in; both must keep using it, or a choice in the box would find no column.
    static const QStringList items = [] {
        QStringList out{QStringLiteral("全部")};
        for (const auto &[caption, field] : kFilterColumns)
            out << QString::fromUtf8(caption);
        out << QString();
        return out;
    }();
    return items;
}

std::function<bool(db::Dataset &)> SingleItemFilter(const QString &item, const QString &text)
{
    // An empty function means "no filter", which the caller tests before it switches filtering on.
    // The same comes back further down for an item that matches no caption.
    if (text.isEmpty() || item.isEmpty())
        return {};
    QStringList fields;
    for (const auto &[caption, field] : kFilterColumns)
        if (item == QStringLiteral("全部") || item == QString::fromUtf8(caption))
            fields << QLatin1String(field);
    if (fields.isEmpty())
        return {};
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    // The lists are captured by value because the dataset keeps the filter after this call has
    // returned. A row passes at the first column that matches, so "全部" is an OR over the columns:
    // the text "abc" is tested as "%abc%" against each until one fits.
    return [fields, pattern](db::Dataset &row) {
        for (const QString &f : fields)
            if (SqlLikeMatch(row.FieldByName(f).AsString(), pattern))
                return true;
        return false;
    };
}

TFormXS112::TFormXS112(QWidget *owner) : ReportWindow(owner, SingleItemAnalysisDef())
{
    // Done in the constructor, while the query is still closed, because the calculated field has
    // to exist before the first search opens the rows.
    PrepareSingleItemAnalysisRows(Rows());
    const auto labelled = [this](const QString &label, QWidget *w) {
        // Inserting at count() - 1 puts a widget before the row's last item. The count grows with
        // each insertion, so the widgets end up in the order of the calls: label, box, then the
        // text field.
        ControlRow()->insertWidget(ControlRow()->count() - 1, new QLabel(label, this));
        ControlRow()->insertWidget(ControlRow()->count() - 1, w);
    };
    const auto box = [this](const char *name) {
        auto *b = new QComboBox(this);
        b->setObjectName(QLatin1String(name));
        b->setMaxVisibleItems(20);
        return b;
    };
    ComboBox_FilterItems = box("ComboBox_FilterItems");
    ComboBox_FilterItems->addItems(SingleItemFilterItems());
    Edit_FilterContent = new QLineEdit(this);
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    labelled(QStringLiteral("过    滤："), ComboBox_FilterItems);
    ControlRow()->insertWidget(ControlRow()->count() - 1, Edit_FilterContent);
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentChange(); }); });
    ApplyGridLayout(*Grid(), QString());
}

TFormXS112::~TFormXS112()
{
    // The base class parts are destroyed after this body; with the handler taken off first,
    // nothing calculates prices through it during that time.
    Rows().OnCalcFields = nullptr;
}

void TFormXS112::tbHZClick()
{
    // The arguments are collected before Arguments() is read for the statement, so the search uses
    // what the controls show now.
    collectArguments();
    OpenStatement(SingleItemAnalysisStatement(MainDb().dialect(), Arguments(), CurrentRun()));
}

void TFormXS112::Edit_FilterContentChange()
{
    db::Dataset &rows = Rows();
    if (!rows.Active())
        return;
    // The old filter is switched off first. If the text was emptied or the empty item chosen, no
    // new one follows and all fetched rows show again.
    rows.SetFiltered(false);
    if (auto filter = SingleItemFilter(ComboBox_FilterItems->currentText(), Edit_FilterContent->text())) {
        rows.SetFilter(std::move(filter));
        rows.SetFiltered(true);
    }
}

// ---- summary -------------------------------------------------------------------------------

QList<SingleItemStore> SingleItemStores(db::Connection &connection)
{
    QList<SingleItemStore> stores;
    // Store i is the i-th row in code order, and this position numbers its aliases in the
    // statement. Without the order by, the store columns could change places from one opening of
    // the window to the next.
    connection.read(QStringLiteral("select BM,MC from BM_BM where FL=? and QY_FLAG=? order by BM"),
                    {QStringLiteral("*"), QStringLiteral("T")}, [&](QSqlQuery &q) {
                        while (q.next())
                            stores.append({q.value(0).toString(), q.value(1).toString()});
                    });
    return stores;
}

forms::ListWindowDef SingleItemSummaryDef(const QList<SingleItemStore> &stores)
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormXS114");
    d.caption = QStringLiteral("单品销售汇总表");
    d.modal = false;
    d.period = forms::ListPeriod::Today;
    d.searchAtOnce = false;
    d.sortByTitle = false; // the window's own, in SQL
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("开单日期:");
    d.costColumns = QStringLiteral("[JHJ]");
    d.columns = {textColumn("BM", "药品编码", 20),   textColumn("TM", "药品条码", 30),
                 textColumn("MC", "药品名称", 50),   textColumn("GG", "规格", 50),
                 textColumn("JXMC", "剂型", 10),     textColumn("CDMC", "产地", 50),
                 textColumn("SCCJ", "生产厂家", 50), textColumn("LBMC", "商品分类", 50),
                 textColumn("JLDW", "单位", 10),     textColumn("YXFL", "营销分类", 10),
                 figureColumn("PFJ", "批发价"), figureColumn("LSJ", "零售价"),
                 figureColumn("HYJ", "会员价"), figureColumn("JHJ", "进货价"),
                 figureColumn("KCHJ", "库存合计"), figureColumn("XSHJ", "销售合计")};
    // Two columns per store follow the sixteen fixed ones, so three stores make 22 columns. The
    // field names must come from stockField and salesField, as the statement's result is mapped to
    // the same names.
    for (const SingleItemStore &s : stores)
        d.columns << figureColumn(stockField(s), s.name + QStringLiteral("|库存"))
                  << figureColumn(salesField(s), s.name + QStringLiteral("|销售"));
    return d;
}

QString SingleItemSortExpression(const QList<SingleItemStore> &stores, const QString &field)
{
    // The field name is only compared, never copied into the result: what comes back is a constant
    // or an alias made from a store's position, so no caller text enters the order by. Case does
    // not matter. With stores 01 and 02, "KC02" gives H.KC_2, and "JHJ" gives Y.JJ.
    for (const auto &[name, expression] : kSummaryDrugColumns)
        if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QLatin1String(expression);
    if (field.compare(QLatin1String("KCHJ"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("H.KCHJ");
    if (field.compare(QLatin1String("XSHJ"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("H.XSHJ");
    for (int i = 0; i < stores.size(); ++i) {
        if (field.compare(stockField(stores.at(i)), Qt::CaseInsensitive) == 0)
            return QStringLiteral("H.") + stockAlias(i);
        if (field.compare(salesField(stores.at(i)), Qt::CaseInsensitive) == 0)
            return QStringLiteral("H.") + salesAlias(i);
    }
    return {};
}

namespace {

// The statement and the map are filled in one pass, because an alias missing from the map would
// lose its column when the rows are read.
struct SummaryStatement
{
    BoundStatement statement;
    // Result column (lower case, as either engine names it) → field.
    QHash<QString, QString> fields;
};

SummaryStatement summaryStatement(const db::Dialect &dialect, const QList<SingleItemStore> &stores,
                                  const ListArguments &arguments, const ListRun &run, const SingleItemSort &sort)
{
    SummaryStatement out;
    QVariantList params;
    // One pass over the sales lines and one over the stock rows, each summing per store over the
    // departments whose code begins with the store's.
    QStringList sales{QStringLiteral("M.YPBM as BM")}, stock{QStringLiteral("K.YPBM as BM")};
    // Kept apart because the placeholders are positional and the period's values fall between the
    // two halves in the finished text.
    QVariantList salesParams, stockParams;
    QStringList perDrug, stockTotal, salesTotal;
    for (int i = 0; i < stores.size(); ++i) {
        const QString code = stores.at(i).code;
        const QString kc = stockAlias(i), xs = salesAlias(i);
        // The comparison holds two placeholders, the length and the code, so each store adds a
        // pair of values in that order. Code 01 binds 2 and "01", and a sale in department 0103
        // then counts for store 01.
        const QString sold = dialect.left(QStringLiteral("Z.BMBM"), QStringLiteral("?"));
        const QString held = dialect.left(QStringLiteral("K.BMBM"), QStringLiteral("?"));
        // Both halves of the union must have the same columns in the same places: BM, KC_1, XS_1,
        // KC_2, XS_2 and so on. Each half therefore writes 0 for the figure it does not know. A
        // change to one list needs the same change in the other.
        sales << QStringLiteral("0 as ") + kc
              << QStringLiteral("sum(case when %1=? then M.SL else 0 end) as %2").arg(sold, xs);
        salesParams << int(code.size()) << code;
        stock << QStringLiteral("sum(case when %1=? then K.KCSL else 0 end) as %2").arg(held, kc)
              << QStringLiteral("0 as ") + xs;
        stockParams << int(code.size()) << code;
        // Merges the two halves, which give up to two rows per drug: a sales row (0, 5) and a
        // stock row (12, 0) become stock 12, sales 5.
        perDrug << QStringLiteral("sum(U.%1) as %1").arg(kc) << QStringLiteral("sum(U.%1) as %1").arg(xs);
        // The totals add up the store columns, so a quantity in a department under none of the
        // listed stores is not in them, though its drug still gets a row.
        stockTotal << QStringLiteral("sum(U.%1)").arg(kc);
        salesTotal << QStringLiteral("sum(U.%1)").arg(xs);
    }
    // With no store the joined totals would be empty text and the select list invalid; a constant
    // 0 keeps the statement well formed.
    if (stores.isEmpty()) {
        stockTotal << QStringLiteral("0");
        salesTotal << QStringLiteral("0");
    }

    forms::ListQuery period;
    period.filters = {ListFilter::exact(QStringLiteral("Z.SH"), kAudited)};
    period.period = QStringLiteral("Z.RQ");
    ListArguments audited{{kAudited, QStringLiteral("T")}};
    // Only the two dates are taken over from the run. The condition goes into the sales half
    // alone, so the stock columns show the present stock whatever period is chosen.
    ListRun dates;
    dates.from = run.from;
    dates.to = run.to;
    // This condition is later appended after "and" without a test for emptiness. That relies on
    // the audited filter, whose argument is set right here, so it must not be dropped.
    const SqlCondition periodCondition = forms::ListConditions(dialect, period, audited, dates);

    // The drug boxes, each a text the column contains, and the drug visibility.
    forms::ListQuery drugs;
    const std::pair<const QString *, const char *> boxes[] = {
        {&kDrugCodeArgument, "Y.BM"},     {&kDrugBarcodeArgument, "Y.TM"}, {&kDrugNameArgument, "Y.MC"},
        {&kDrugInitialsArgument, "Y.JP"}, {&kDrugMakerArgument, "Y.SCCJ"},
    };
    ListArguments bound = ReportArguments(arguments);
    for (const auto &[argument, column] : boxes) {
        const QString text = arguments.value(*argument);
        // An empty box adds no filter at all, rather than a pattern that matches everything.
        if (text.isEmpty())
            continue;
        // The pattern gets a name of its own, so the plain text under the argument's name in the
        // same map is not overwritten.
        const QString name = QStringLiteral("pattern:") + *argument;
        bound.insert(name, QLatin1Char('%') + text + QLatin1Char('%'));
        drugs.filters << ListFilter::pattern(QLatin1String(column), name);
    }
    drugs.filters << DrugVisibilityFilter();
    const SqlCondition drugCondition = forms::ListConditions(dialect, drugs, bound, {});

    QStringList select;
    for (const auto &[name, expression] : kSummaryDrugColumns) {
        const QString alias = QStringLiteral("c_") + QString::fromLatin1(name);
        select << QLatin1String(expression) + QStringLiteral(" as ") + alias;
        // The key is in lower case because engines differ in the case of the names they return,
        // and the reader lowers them before looking them up: c_JHJ is found as c_jhj and gives the
        // field JHJ.
        out.fields.insert(alias.toLower(), QLatin1String(name));
    }
    select << QStringLiteral("H.KCHJ as KCHJ") << QStringLiteral("H.XSHJ as XSHJ");
    out.fields.insert(QStringLiteral("kchj"), QStringLiteral("KCHJ"));
    out.fields.insert(QStringLiteral("xshj"), QStringLiteral("XSHJ"));
    for (int i = 0; i < stores.size(); ++i) {
        select << QStringLiteral("H.%1 as %1").arg(stockAlias(i)) << QStringLiteral("H.%1 as %1").arg(salesAlias(i));
        out.fields.insert(stockAlias(i).toLower(), stockField(stores.at(i)));
        out.fields.insert(salesAlias(i).toLower(), salesField(stores.at(i)));
    }

    // From the inside out: U is the union of the sales and stock halves, H has one row per drug
    // with totals and store sums, and the outer select adds the drug's own data. The joins to
    // BM_YP and BM_YPLB are inner ones, so a drug lacking either row drops out.
    QString sql = QStringLiteral("select ") + select.join(QLatin1Char(','))
                  + QStringLiteral(" from (select U.BM,") + stockTotal.join(QLatin1Char('+')) + QStringLiteral(" as KCHJ,")
                  + salesTotal.join(QLatin1Char('+')) + QStringLiteral(" as XSHJ");
    if (!perDrug.isEmpty())
        sql += QLatin1Char(',') + perDrug.join(QLatin1Char(','));
    sql += QStringLiteral(" from (select ") + sales.join(QLatin1Char(','))
           + QStringLiteral(" from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and ") + periodCondition.sql
           + QStringLiteral(" group by M.YPBM union all select ") + stock.join(QLatin1Char(','))
           + QStringLiteral(" from KC_KCDTB K group by K.YPBM) U group by U.BM) H,BM_YP Y,BM_YPLB L"
                            " where H.BM=Y.BM and Y.LB=L.BM");
    // The order follows the placeholders in the text: store sums of the sales half, its where,
    // store sums of the stock half, then the drug condition. For one store 01 that is 2, "01", the
    // period's values, 2, "01", the drug values. Moving a part of the SQL means moving its values
    // too.
    params << salesParams << periodCondition.params << stockParams;
    if (!drugCondition.isEmpty()) {
        sql += QStringLiteral(" and ") + drugCondition.sql;
        params << drugCondition.params;
    }
    // The drug code always ends the order, so rows with equal values keep a fixed sequence: a
    // descending sort on PFJ gives "Y.PFJ desc,Y.BM". An empty or unknown field leaves the code
    // alone.
    const QString order = SingleItemSortExpression(stores, sort.field);
    sql += QStringLiteral(" order by ");
    if (!order.isEmpty())
        sql += order + (sort.descending ? QStringLiteral(" desc,") : QStringLiteral(" asc,"));
    sql += QStringLiteral("Y.BM");
    out.statement = {sql, params};
    return out;
}

} // namespace

BoundStatement SingleItemSummaryStatement(const db::Dialect &dialect, const QList<SingleItemStore> &stores,
                                          const ListArguments &arguments, const ListRun &run, const SingleItemSort &sort)
{
    // Shares the builder with RunSingleItemSummary, so both get the same text and values for the
    // same input; only the name map is dropped.
    return summaryStatement(dialect, stores, arguments, run, sort).statement;
}

void RunSingleItemSummary(db::Connection &connection, const forms::ListWindowDef &def,
                          const QList<SingleItemStore> &stores, const ListArguments &arguments, const ListRun &run,
                          const SingleItemSort &sort, db::Dataset &rows)
{
    const SummaryStatement st = summaryStatement(connection.dialect(), stores, arguments, run, sort);
    // Works on a copy, so the window's definition stays untouched. Its queries, fixed rows and
    // sort are cleared, leaving the source below to supply the rows in the order SQL gave them.
    forms::ListWindowDef d = def;
    d.queries.clear();
    d.rows.clear();
    d.sort.clear();
    d.totals = forms::TotalRow::None;
    // The rows by the names of their columns, in the statement's order.
    d.source = [&](const ListArguments &, const ListRun &) {
        QList<QVariantMap> out;
        connection.read(st.statement.sql, st.statement.params, [&](QSqlQuery &q) {
            const QSqlRecord record = q.record();
            QStringList fields;
            // The names are resolved once, before the first row. A result column not in the map
            // yields an empty name and is skipped below, and a null value is left out of its row.
            for (int i = 0; i < record.count(); ++i)
                fields << st.fields.value(record.fieldName(i).toLower());
            while (q.next()) {
                QVariantMap row;
                for (int i = 0; i < fields.size(); ++i)
                    if (!fields.at(i).isEmpty() && !q.value(i).isNull())
                        row.insert(fields.at(i), q.value(i));
                out << row;
            }
        });
        return out;
    };
    forms::RunList(connection, d, arguments, run, rows);
}

// Delegates so that the store list is read a single time and serves both the definition and
// m_stores.
TFormXS114::TFormXS114(QWidget *owner) : TFormXS114(owner, SingleItemStores(MainDb())) {}

// The base class is initialised before the members, so the definition is built from the list
// before it is moved into m_stores.
TFormXS114::TFormXS114(QWidget *owner, QList<SingleItemStore> stores)
    : forms::ListWindow(owner, SingleItemSummaryDef(stores)), m_stores(std::move(stores))
{
    const auto edit = [this](const char *name, const char *label) {
        auto *e = new QLineEdit(Panel());
        e->setObjectName(QLatin1String(name));
        // The position is looked up anew for each box, because every insertion pushes the search
        // button two places on. With the button at 3, the label takes 3, the box 4 and the button
        // 5, so the boxes stand before it in the order of the calls.
        const int at = PanelRow()->indexOf(SearchButton());
        PanelRow()->insertWidget(at, new QLabel(QString::fromUtf8(label), Panel()));
        PanelRow()->insertWidget(at + 1, e);
        return e;
    };
    Edit_YPBM = edit("Edit_YPBM", "药品编码：");
    Edit_YPTM = edit("Edit_YPTM", "药品条码：");
    Edit_YPMC = edit("Edit_YPMC", "药品名称：");
    Edit_YPJP = edit("Edit_YPJP", "药品简拼：");
    Edit_SCCJ = edit("Edit_SCCJ", "生产厂家：");
    Grid()->setToolTip(QStringLiteral("双击－显示药品图例(片)"));
    connect(Grid(), &ui::DataGrid::titleClicked, this,
            [this](int column) { RunGuarded(this, [=, this] { DBGridEh1TitleClick(column); }); });
    // The empty rows of the columns the window has.
    forms::RunList(MainDb(), Def(), {}, {}, Rows());
    ApplyGridLayout(*Grid(), QString(), Def().costColumns);
}

TFormXS114::~TFormXS114() = default;

void TFormXS114::tbHZClick()
{
    // Each argument is set on every search, also when its box is empty; otherwise a text the user
    // has deleted would go on limiting the rows.
    SetArgument(kDrugCodeArgument, Edit_YPBM->text().trimmed());
    SetArgument(kDrugBarcodeArgument, Edit_YPTM->text().trimmed());
    SetArgument(kDrugNameArgument, Edit_YPMC->text().trimmed());
    SetArgument(kDrugInitialsArgument, Edit_YPJP->text().trimmed());
    SetArgument(kDrugMakerArgument, Edit_SCCJ->text().trimmed());
    {
        // The inner block ends both guards before searchFinished runs.
        BusyCursor busy;
        ui::DataGrid::LayoutUpdate update(*Grid());
        RunSingleItemSummary(MainDb(), Def(), m_stores, Arguments(), CurrentRun(), m_sort, Rows());
    }
    searchFinished();
}

void TFormXS114::DBGridEh1TitleClick(int column)
{
    if (column < 0 || column >= Grid()->columnCount())
        return;
    ui::DataGridColumn &c = Grid()->column(column);
    // A column without a sort expression ignores the click: marker, stored sort and rows stay as
    // they are.
    if (SingleItemSortExpression(m_stores, c.fieldName()).isEmpty())
        return;
    // Only an ascending marker turns to descending; any other state gives ascending. Repeated
    // clicks thus alternate, starting upwards.
    const bool descending = c.sortMarker() == ui::SortMarker::Ascending;
    c.setSortMarker(descending ? ui::SortMarker::Descending : ui::SortMarker::Ascending);
    // Must be set before the search, which reads m_sort to build the order by.
    m_sort = {c.fieldName(), descending};
    tbHZClick();
}

void TFormXS114::DBGridEh1DblClick()
{
    // Without an open result that has rows there is no current row to take the drug code from.
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    ShowDrugPicture(Rows().FieldByName(QStringLiteral("BM")).AsString(), QString());
}

} // namespace lumora::reports
