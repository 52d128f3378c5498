/*
 * Lists drugs that are in stock in the chosen departments but sold little or nothing in a period.
 * SlowMoversDef supplies the columns, print settings and drill-down, and TFormXS105 adds its own
 * filter controls. On a search tbHZClick writes the controls into the window's arguments,
 * SlowMoversStatement nests the stock, drug and sales queries into one bound statement, and
 * OpenStatement gets the result. The supplier's code and displayed name are kept in step by three
 * handlers: an empty name beside a filled code means the code has not been looked up.
 */
#include "reports/sales/slow_movers.h"

#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "reports/report_frame.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumora::reports {

using namespace lumora::core;
using forms::BoundStatement;
using forms::ListArguments;
using forms::ListColumn;
using forms::LiteralColumn;
using forms::ListFilter;
using forms::ListQuery;
using forms::ListRun;

namespace {

// Turns the configured decimals into a display mask: 2 gives "0.00", 0 or less gives "0". It is
// read when SlowMoversDef runs, so an open window keeps its mask.
QString quantityFormat()
{
    const int decimals = Settings().QtyDecimals;
    return decimals > 0 ? QStringLiteral("0.") + QString(decimals, QLatin1Char('0')) : QStringLiteral("0");
}

} // namespace

forms::ListWindowDef SlowMoversDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormXS105");
    d.caption = QStringLiteral("滞销药品明细表");
    d.size = QSize(1000, 560);
    d.modal = false;
    d.query = true;
    d.searchAtOnce = false;
    d.period = forms::ListPeriod::Today;
    d.department.shown = true;
    d.department.label = QStringLiteral("部门：");
    d.department.noClinics = false;
    using T = db::FieldType;
    d.columns = {LiteralColumn("BM", "药品编码"),
                 LiteralColumn("MC", "药品名称"),
                 LiteralColumn("GG", "规格"),
                 LiteralColumn("JXMC", "剂型"),
                 LiteralColumn("SCCJ", "生产厂家"),
                 LiteralColumn("JLDW", "单位"),
                 LiteralColumn("XS_SL", "销售数量", T::Float, quantityFormat()),
                 LiteralColumn("KC_SL", "库存数量", T::Float, quantityFormat()),
                 LiteralColumn("KC_JE", "库存金额", T::Float, QStringLiteral("0.00"))};
    // Stock value is at cost.
    d.costColumns = QStringLiteral("[KC_JE]");
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    // Takes the department from the window's argument, which tbHZClick sets, rather than from the
    // box, so the call matches the rows on screen.
    d.drillDown = [](forms::ListWindow &w) {
        ShowDrugPicture(w.Rows().FieldByName(QStringLiteral("BM")).AsString(), w.Argument(QStringLiteral("department")));
    };
    return d;
}

BoundStatement SlowMoversStatement(const db::Dialect &dialect, const ListArguments &given, const ListRun &run)
{
    const ListArguments arguments = ReportArguments(given);
    // An empty run carries no dates: the stock and drug queries are not limited by the period,
    // only the sales query below is.
    const ListRun undated;

    ListQuery stock;
    stock.select = QStringLiteral("select YPBM,sum(KCSL) as KC_SL,sum(KCJE) as KC_JE from KC_KCDTB");
    // With a single table there is nothing to join, so this slot carries a plain row condition. It
    // works before the sum: stock rows of 5, -5 and 3 for one drug give 8, not 3.
    stock.joins = QStringLiteral("KCSL>0");
    stock.filters = {ListFilter::prefix(QStringLiteral("BMBM"), QStringLiteral("department"))};
    stock.tail = QStringLiteral("group by YPBM having sum(KCSL)>0");
    const BoundStatement inStock = forms::ListStatement(dialect, stock, arguments, undated);

    ListQuery drugs;
    // The inner join drops drugs without stock. The stock query sits inside the select text, so
    // its placeholders come before those of the filters added next. Y.LB is selected for the final
    // ordering and is not shown.
    drugs.select = QStringLiteral("select Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,Y.LB,K.KC_SL,K.KC_JE from BM_YP Y "
                                  "inner join (")
                   + inStock.sql + QStringLiteral(") K on Y.BM=K.YPBM");
    drugs.filters = {ListFilter::fixed(QStringLiteral("Y.QY_FLAG=?"), {QStringLiteral("T")}),
                     ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                     ListFilter::equal(QStringLiteral("Y.YXFL"), kMarketingClassArgument),
                     ListFilter::equal(QStringLiteral("Y.GHSBM"), kSupplierArgument),
                     DrugVisibilityFilter(QStringLiteral("Y.BJ"))};
    const BoundStatement listed = forms::ListStatement(dialect, drugs, arguments, undated);

    ListQuery sales;
    sales.select = QStringLiteral("select M.YPBM,sum(M.SL) as XS_SL from XSD_ZB Z,XSD_MX M");
    sales.joins = QStringLiteral("Z.ID=M.ID");
    sales.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                     ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))};
    sales.period = QStringLiteral("Z.RQ");
    sales.tail = QStringLiteral("group by M.YPBM");
    const BoundStatement sold = forms::ListStatement(dialect, sales, arguments, ListRun{run.from, run.to, {}});

    // A drug never sold in the period counts as having sold 0.
    const QString test = arguments.value(kQuantityTestArgument);
    // An operator cannot be bound and becomes part of the SQL text, so only three fixed spellings
    // can get through here. The quantity itself is bound.
    const QString op = test == QLatin1String("=") || test == QLatin1String("<") ? test : QStringLiteral("<=");
    bool number = false;
    double quantity = arguments.value(kQuantityArgument).trimmed().toDouble(&number);
    if (!number)
        quantity = 0;

    BoundStatement st;
    // The left join keeps drugs without a sales row. Their X.XS_SL is NULL and a plain comparison
    // would drop them, hence coalesce: with "<=" and 0 an unsold drug passes as 0<=0, one that
    // sold 4 fails. The selected column stays NULL for unsold drugs.
    st.sql = QStringLiteral("select L.BM,L.MC,L.GG,L.JXMC,L.SCCJ,L.JLDW,X.XS_SL,L.KC_SL,L.KC_JE from (") + listed.sql
             + QStringLiteral(") L left join (") + sold.sql + QStringLiteral(") X on L.BM=X.YPBM where coalesce(X.XS_SL,0)")
             + op + QStringLiteral("? order by L.LB,L.BM");
    // Placeholders are positional, so the values follow the question marks in the text: stock,
    // drug filters, sales, then the quantity. Moving a subquery means moving its values too.
    st.params = inStock.params + listed.params + sold.params;
    st.params << quantity;
    return st;
}

TFormXS105::TFormXS105(QWidget *owner) : forms::ListWindow(owner, SlowMoversDef())
{
    // The connection has to be set before buildControls, where FillCategoryBox uses the dataset.
    m_categories.SetConnection(&MainDb());
    buildControls();
    ApplyGridLayout(*Grid(), QString(), Def().costColumns);
}

TFormXS105::~TFormXS105() = default;

void TFormXS105::buildControls()
{
    auto *row = new QHBoxLayout;
    TopRows()->addLayout(row);
    const auto labelled = [&](const QString &label, QWidget *w) {
        row->addWidget(new QLabel(label, this));
        row->addWidget(w);
    };

    DBLookupComboboxEh_LB = new QComboBox(this);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    FillCategoryBox(DBLookupComboboxEh_LB, m_categories);
    labelled(QStringLiteral("药品类别："), DBLookupComboboxEh_LB);

    ComboBox_YXFL = new QComboBox(this);
    ComboBox_YXFL->setObjectName(QStringLiteral("ComboBox_YXFL"));
    FillCategoryFilterCombo(ComboBox_YXFL, QStringLiteral("药品营销分类"));
    labelled(QStringLiteral("营销分类："), ComboBox_YXFL);

    const CodeBox box = AddCodeBox(this, row, QStringLiteral("供 货 商："), QStringLiteral("Edit_WLDW"),
                                   QStringLiteral("btWLDW"), QStringLiteral("stWLDW"), [this] { Edit_WLDWChange(); },
                                   [this] { Edit_WLDWExit(true); }, [this] { btWLDWClick(); });
    Edit_WLDW = box.edit;
    btWLDW = box.button;
    stWLDW = box.name;

    row->addWidget(new QLabel(QStringLiteral("销量："), this));
    auto *tests = new QButtonGroup(this);
    rb1 = new QRadioButton(QStringLiteral("="), this);
    rb2 = new QRadioButton(QStringLiteral("<"), this);
    rb3 = new QRadioButton(QStringLiteral("<="), this);
    for (QRadioButton *b : {rb1, rb2, rb3}) {
        tests->addButton(b);
        row->addWidget(b);
    }
    rb3->setChecked(true);
    Edit_XL = new QLineEdit(QStringLiteral("0"), this);
    Edit_XL->setObjectName(QStringLiteral("Edit_XL"));
    row->addWidget(Edit_XL);
    row->addStretch(1);

    if (ui::DataGridColumn *unit = Grid()->columnByField(QStringLiteral("JLDW")))
        unit->setTitleAlignment(Qt::AlignCenter);
}

void TFormXS105::tbHZClick()
{
    // Writes the fallback back into the edit, so the user sees the quantity the search uses.
    if (!IsNumber(Edit_XL->text()))
        Edit_XL->setText(QStringLiteral("0"));
    const auto boxValue = [](QComboBox *box) {
        const QString v = box->currentData().toString();
        return v.isEmpty() ? QStringLiteral("%") : v;
    };
    if (DepartmentBox())
        SetArgument(QStringLiteral("department"), boxValue(DepartmentBox()));
    SetArgument(kCategoryArgument, boxValue(DBLookupComboboxEh_LB));
    SetArgument(kMarketingClassArgument,
                ComboBox_YXFL->currentText() == QStringLiteral("全部") ? QStringLiteral("%") : ComboBox_YXFL->currentText());
    // The name label plays no part here: a code that was not looked up is used as typed, without
    // outer spaces.
    SetArgument(kSupplierArgument, Edit_WLDW->text().trimmed());
    SetArgument(kQuantityTestArgument, rb1->isChecked() ? QStringLiteral("=") : rb2->isChecked() ? QStringLiteral("<")
                                                                                                  : QStringLiteral("<="));
    SetArgument(kQuantityArgument, Edit_XL->text());
    OpenStatement(SlowMoversStatement(MainDb().dialect(), Arguments(), CurrentRun()));
}

void TFormXS105::Edit_WLDWChange()
{
    // An edit makes the shown name stale; clearing it also tells Edit_WLDWExit to look the code up
    // again.
    stWLDW->clear();
}

void TFormXS105::Edit_WLDWExit(bool fromUser)
{
    // An empty code means no supplier filter, and a filled name means the code is already
    // resolved; neither needs a query.
    if (Edit_WLDW->text().isEmpty() || !stWLDW->text().isEmpty())
        return;
    const QString text = Edit_WLDW->text();
    db::Dataset found(&MainDb());
    OpenCodeBoxLookup(found, QStringLiteral("BM_WLDW"), text, fromUser, QStringLiteral(" order by BM"));
    TakePartnerRow(this, found, QStringLiteral("无符合条件的供货商！"), Edit_WLDW, stWLDW);
}

void TFormXS105::btWLDWClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // The code goes first: changing the edit runs Edit_WLDWChange, which would wipe a name set
    // before it. A cancelled choice has returned above and leaves both as they were.
    Edit_WLDW->setText(code);
    stWLDW->setText(name);
}

} // namespace lumora::reports
