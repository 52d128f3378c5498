/*
 * Lists the audited sales lines of one drug, picked from a searchable drug list beside the result
 * grid. Typing in the filter refills the drug list; a double click there, or the window's search,
 * runs tbHZClick. That method turns the current drug and the batch box into arguments, lets
 * ListWindow run the query of SalesFlowDef, and then refills the batch box for the drug. Filters
 * and arguments meet through the shared names kDrug and kBatch.
 */
#include "reports/sales/sales_flow.h"

#include "admin/opener.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lumora::reports {

using namespace lumora::core;
using forms::ListArguments;
using forms::ListColumn;
using forms::LiteralColumn;
using forms::ListFilter;

namespace {

// These names tie the filters of SalesFlowDef to the values of SalesFlowArguments; both sides must
// use the same ones.
const QString kDrug = QStringLiteral("drug");
const QString kBatch = QStringLiteral("batch");

} // namespace

forms::ListWindowDef SalesFlowDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormXS106");
    d.caption = QStringLiteral("药品销售流向表");
    d.size = QSize(1100, 560);
    d.modal = false;
    d.query = true;
    // The window opens with an empty drug argument, so there is nothing to look for until the user
    // picks one.
    d.searchAtOnce = false;
    d.period = forms::ListPeriod::YearStart;
    using T = db::FieldType;
    const QString date = QStringLiteral("YYYY/MM/DD");
    d.columns = {LiteralColumn("RQ", "单据日期", T::DateTime, date),
                 LiteralColumn("ID", "单据号码"),
                 LiteralColumn("DWBM", "客户编码"),
                 LiteralColumn("DWMC", "客户名称"),
                 LiteralColumn("DZ", "地址"),
                 LiteralColumn("DH", "电话"),
                 LiteralColumn("SJ", "手机"),
                 LiteralColumn("SCPH", "生产批号"),
                 LiteralColumn("YXQZ", "有效期至", T::DateTime, date),
                 LiteralColumn("SL", "数量", T::Float),
                 LiteralColumn("DJ", "单价", T::Float),
                 LiteralColumn("JE", "金额", T::Float),
                 LiteralColumn("XSCB", "销售成本", T::Float),
                 LiteralColumn("XSML", "销售毛利", T::Float),
                 LiteralColumn("BMMC", "部门")};
    forms::ListQuery q;
    q.select = QStringLiteral("select Z.ID as ID,Z.RQ,Z.DWBM,Z.DWMC,W.DZ,W.DH,W.SJ,M.SCPH,M.YXQZ,M.SL,M.DJ,M.JE,"
                              "M.XSCB,M.XSML,Z.BMMC from XSD_ZB Z,XSD_MX M,BM_WLDW W");
    // An inner join on the partner list: a slip whose customer code is not in BM_WLDW does not
    // appear.
    q.joins = QStringLiteral("Z.ID=M.ID and Z.DWBM=W.BM");
    // An empty batch argument lifts the last condition, which is how "every batch" is asked for.
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                 ListFilter::exact(QStringLiteral("M.YPBM"), kDrug),
                 ListFilter::equal(QStringLiteral("M.SCPH"), kBatch)};
    q.period = QStringLiteral("Z.RQ");
    // The ID settles the order of slips with the same date and keeps the lines of one slip
    // together.
    q.tail = QStringLiteral("order by Z.RQ desc,Z.ID desc");
    d.queries = {q};
    d.print.periodHeader.clear();
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    // Opens the sales slip of the current row by its number, so ID has to stay in the select list.
    d.drillDown = [](forms::ListWindow &w) {
        admin::OpenDocumentForm(&w, QStringLiteral("XSD_ZB"), w.Rows().FieldByName(QStringLiteral("ID")).AsString());
    };
    return d;
}

// Returns the full set of arguments each time, so a batch left from an earlier search is
// overwritten: "全部" becomes an empty text, any other batch is passed as it is.
ListArguments SalesFlowArguments(const QString &drug, const QString &batch)
{
    // "%" is the operator's data scope: the window has no department box.
    return {{QStringLiteral("department"), QStringLiteral("%")},
            {kDrug, drug},
            {kBatch, batch == QStringLiteral("全部") ? QString() : batch}};
}

TFormXS106::TFormXS106(QWidget *owner)
    : forms::ListWindow(owner, SalesFlowDef(), SalesFlowArguments(QString(), QString()))
{
    // The controls come first, because the next call reads the filter box and the edit; with the
    // edit still empty it gives the drug list its first contents.
    buildControls();
    Edit_FilterContentChange();
    ApplyGridLayout(*Grid(), QString());
}

TFormXS106::~TFormXS106() = default;

void TFormXS106::buildControls()
{
    // The controls go in right after the period panel, or at the start of the row without one.
    // Each add moves the index on, so they stand in the order of the calls.
    int at = Period() ? PanelRow()->indexOf(Period()) + 1 : 0;
    const auto add = [&](QWidget *w) { PanelRow()->insertWidget(at++, w); };
    add(new QLabel(QStringLiteral("过滤："), Panel()));
    ComboBox_FilterItems = new QComboBox(Panel());
    ComboBox_FilterItems->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    FillDrugFilterColumns(ComboBox_FilterItems);
    add(ComboBox_FilterItems);
    Edit_FilterContent = new QLineEdit(Panel());
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    add(Edit_FilterContent);
    add(new QLabel(QStringLiteral("生产批号："), Panel()));
    ComboBox2 = new QComboBox(Panel());
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // Editable, so a batch can be typed before any search has filled the list.
    ComboBox2->setEditable(true);
    ComboBox2->setMinimumContentsLength(12);
    add(ComboBox2);
    // Connected only after the box is filled and the edit exists; an index change during the
    // filling would otherwise reach a handler that clears an edit not yet made.
    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { ComboBox_FilterItemsChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentChange(); }); });

    // The drug search run at the end of the constructor needs the dataset to have its connection
    // by then.
    SQL_BM_YP.SetConnection(&MainDb());
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setToolTip(QStringLiteral("双击查询"));
    DBGridEh1->setDataset(&SQL_BM_YP);
    {
        // The guard lives for this block only, so the layout update spans exactly the adding of
        // the six columns.
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        DBGridEh1->addColumn(QStringLiteral("BM"), QStringLiteral("药品编码"));
        DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("药品名称"));
        DBGridEh1->addColumn(QStringLiteral("GG"), QStringLiteral("规格"));
        DBGridEh1->addColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"));
        DBGridEh1->addColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家(产地)"));
        DBGridEh1->addColumn(QStringLiteral("JLDW"), QStringLiteral("单位"));
    }
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { tbHZClick(); }); });

    // The drug list beside the frame's grid, which shows the flow.
    Grid()->setObjectName(QStringLiteral("DBGridEh2"));
    SetSideWidget(DBGridEh1, 360);
}

void TFormXS106::ComboBox_FilterItemsChange()
{
    // Clearing the text fires textChanged, which searches again under the new column. If the edit
    // is already empty no signal comes, and the list stays as it is.
    Edit_FilterContent->clear();
}

void TFormXS106::Edit_FilterContentChange()
{
    // Runs at each change of the text, so the drug list follows the typing.
    SearchDrugs(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), SQL_BM_YP, 0);
}

void TFormXS106::tbHZClick()
{
    // The dataset is tested for being open and for having rows before its field is read; otherwise
    // the drug is empty.
    const QString drug =
        SQL_BM_YP.Active() && !SQL_BM_YP.IsEmpty() ? SQL_BM_YP.FieldByName(QStringLiteral("BM")).AsString() : QString();
    const ListArguments arguments = SalesFlowArguments(drug, ComboBox2->currentText());
    // The arguments must be in place before the base method below, which runs the query with them.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        SetArgument(it.key(), it.value());
    forms::ListWindow::tbHZClick();
    // Comes after the search, which has already taken its batch from the text of the box.
    fillBatches(drug);
}

// Neither the audit mark nor the period limits this list, so it can offer a batch for which the
// search finds no rows.
void TFormXS106::fillBatches(const QString &drug)
{
    // Every batch the drug was ever sold in; what the box shows stays.
    FillDistinctCombo(QStringLiteral("XSD_MX"), QStringLiteral("SCPH"), ComboBox2, QString(),
                      SqlCondition(QStringLiteral("YPBM=?"), {drug}));
}

} // namespace lumora::reports
