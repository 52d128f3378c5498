/*
 * Reports on one supplier's drugs by merging five queries into one row per drug: receipts,
 * purchase returns, sales, sales returns and current stock. The first four come from movement and
 * differ in tables, summed columns and signs; the stock query is written out separately because it
 * has neither a period nor audited documents. TFormXS104 adds a supplier list at the side, whose
 * current row decides the supplier of a run. Its tbHZClick runs the report through the base class,
 * with the arguments from collectArguments, and then applies the check box's row filter again.
 */
#include "reports/sales/supplier_analysis.h"

#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>

#include <algorithm>

namespace lumora::reports {

using forms::ListFilter;

namespace {

// kDrug is the select text and kDrugFields the names of the same columns. The queries below put
// their sums behind both, so the two have to keep the same columns in the same order.
const QString kDrug = kDrugSelect;
const QStringList kDrugFields = DrugFields();

// One movement statement over audited documents of the period: the drug and its sums.
ReportQuery movement(const QString &sums, const QString &tables, const QStringList &fields, bool byMethod)
{
    // The sums text starts with a comma, as it is glued to the drug columns, and fields names one
    // target per sum in the same order. A leading "+" adds the value to the drug's row and "-"
    // subtracts it: 100 received and 15 returned leave 85 in RKSL.
    ReportQuery q;
    q.merge = ReportQuery::Merge::Merge;
    // The tables text must call the document header Z and its lines M, since the join, the filters
    // and the period use these aliases.
    q.select = QStringLiteral("select ") + kDrug + sums + QStringLiteral(" from ") + tables + QStringLiteral(",BM_YP Y");
    q.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                 ListFilter::exact(QStringLiteral("Y.GHSBM"), kSupplierArgument), DrugVisibilityFilter()};
    // The method limits the sales and their returns only.
    if (byMethod)
        q.filters << ListFilter::equal(QStringLiteral("Z.JSFSBM"), kSettlementMethodArgument);
    q.period = QStringLiteral("Z.RQ");
    q.tail = QStringLiteral("group by ") + kDrug;
    q.fields = kDrugFields + fields;
    return q;
}

} // namespace

ReportDef SupplierAnalysisDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS104");
    d.caption = QStringLiteral("供货商销售分析表");
    d.code = QStringLiteral("XS104");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat
                | forms::ButtonExit;
    d.period = forms::ListPeriod::YearStart;
    d.print.periodHeader = QStringLiteral("销售日期:");
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    d.print.headerAlignment = 0;
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.costColumns = QStringLiteral("[RKSL][RKJE]");
    d.columns = {PlainColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), db::FieldType::String, 20),
                 PlainColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), db::FieldType::String, 10),
                 PlainColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), db::FieldType::String, 4),
                 AmountColumn(QStringLiteral("RKSL"), QStringLiteral("入库|数量")),
                 AmountColumn(QStringLiteral("RKJE"), QStringLiteral("入库|金额")),
                 AmountColumn(QStringLiteral("XSSL"), QStringLiteral("销售|数量")),
                 AmountColumn(QStringLiteral("XSJE"), QStringLiteral("销售|金额")),
                 AmountColumn(QStringLiteral("XSCB"), QStringLiteral("销售|成本")),
                 AmountColumn(QStringLiteral("XSML"), QStringLiteral("销售|毛利")),
                 AmountColumn(QStringLiteral("KCSL"), QStringLiteral("库存|数量")),
                 AmountColumn(QStringLiteral("KCJE"), QStringLiteral("库存|金额")),
                 RankColumn(),
                 SortColumn()};
    d.drugPicture = true;

    const QString purchase = QStringLiteral(",sum(M.SL),sum(M.JE)");
    const QString sale = QStringLiteral(",sum(M.SL),sum(M.JE),sum(M.XSCB),sum(M.XSML)");
    ReportQuery receipts = movement(purchase, QStringLiteral("RKD_ZB Z,RKD_MX M"),
                                    {QStringLiteral("+RKSL"), QStringLiteral("+RKJE")}, false);
    // Receipts come first in d.statements, with no earlier rows to match, so they are appended;
    // the statements after them merge into rows that may already hold the same drug.
    receipts.merge = ReportQuery::Merge::Append;
    const ReportQuery purchaseReturns = movement(purchase, QStringLiteral("THD_ZB Z,THD_MX M"),
                                                 {QStringLiteral("-RKSL"), QStringLiteral("-RKJE")}, false);
    const ReportQuery sales = movement(sale, QStringLiteral("XSD_ZB Z,XSD_MX M"),
                                       {QStringLiteral("+XSSL"), QStringLiteral("+XSJE"), QStringLiteral("+XSCB"),
                                        QStringLiteral("+XSML")},
                                       true);
    // The same four sums with the signs reversed: 10 sold and 2 returned give XSSL 8, and cost and
    // margin shrink along with the amount.
    const ReportQuery salesReturns = movement(sale, QStringLiteral("XTD_ZB Z,XTD_MX M"),
                                              {QStringLiteral("-XSSL"), QStringLiteral("-XSJE"), QStringLiteral("-XSCB"),
                                               QStringLiteral("-XSML")},
                                              true);
    // The current stock, whatever the period and the method; the department is the stock row's.
    ReportQuery stock;
    stock.merge = ReportQuery::Merge::Merge;
    stock.select = QStringLiteral("select ") + kDrug + QStringLiteral(",sum(Z.KCSL),sum(Z.KCJE) from KC_KCDTB Z,BM_YP Y");
    stock.joins = QStringLiteral("Z.YPBM=Y.BM");
    stock.filters = {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                     ListFilter::exact(QStringLiteral("Y.GHSBM"), kSupplierArgument), DrugVisibilityFilter()};
    // Leaves out drugs whose stock sums to exactly 0, while a negative sum stays visible. A drug
    // left out here can still have a row through its movements.
    stock.tail = QStringLiteral("group by ") + kDrug + QStringLiteral(" having sum(Z.KCSL)<>0");
    stock.fields = kDrugFields + QStringList{QStringLiteral("+KCSL"), QStringLiteral("+KCJE")};
    d.statements = {receipts, purchaseReturns, sales, salesReturns, stock};

    d.ranks = {{QStringLiteral("销售数量排行榜"), QStringLiteral("XSSL")},
               {QStringLiteral("销售金额排行榜"), QStringLiteral("XSJE")},
               {QStringLiteral("销售毛利排行榜"), QStringLiteral("XSML")},
               {QStringLiteral("库存数量排行榜"), QStringLiteral("KCSL")},
               {QStringLiteral("库存金额排行榜"), QStringLiteral("KCJE")},
               {QStringLiteral("不使用排行榜功能"), QString()}};
    d.rankColumns = 2;
    // An empty text lets the run go on. The supplier is empty when the side list has no rows (see
    // collectArguments), and the queries would then run with an empty supplier code.
    d.refusal = [](const forms::ListArguments &arguments) {
        return arguments.value(kSupplierArgument).isEmpty() ? QStringLiteral("请选择供货商！") : QString();
    };
    // The name is that of the last run, not of the row now selected in the side list, so a
    // printout stays true to the rows shown.
    d.print.variables = [](forms::ListWindow &window) {
        QVariantMap values;
        if (auto *form = qobject_cast<TFormXS104 *>(&window))
            values.insert(QStringLiteral("供货商"), form->SupplierName());
        return values;
    };
    return d;
}

void ShowSoldRowsOnly(db::Dataset &rows, bool on)
{
    if (!rows.Active())
        return;
    // The old filter is switched off before a new one is set; with on false, this alone brings the
    // hidden rows back.
    rows.SetFiltered(false);
    if (on) {
        rows.SetFilter([](db::Dataset &ds) {
            // NULL is tested apart from the amount, as a drug that is listed for its stock alone
            // may have no sales value. Net quantities below 0 are hidden too: 10 sold and 12
            // returned give -2, which does not show.
            const db::Field &sold = ds.FieldByName(QStringLiteral("XSSL"));
            return !sold.IsNull() && sold.AsFloat() > 0;
        });
        rows.SetFiltered(true);
    }
    // The former current row may be hidden now, so the cursor goes to the first visible one.
    rows.First();
}

TFormXS104::TFormXS104(QWidget *owner) : ReportWindow(owner, SupplierAnalysisDef())
{
    Grid()->setFrozenColumnCount(2);
    QHBoxLayout *row = ControlRow();
    // The add helper inserts at this position and moves it on, so the controls appear in call
    // order while the stretch stays last.
    int at = row->count() - 1; // before the stretch
    const auto add = [&](QWidget *w) { row->insertWidget(at++, w); };

    DBLookupComboBox_JSFS = new QComboBox(this);
    DBLookupComboBox_JSFS->setObjectName(QStringLiteral("DBLookupComboBox_JSFS"));
    // "全部" is the box's own row, never the table's; in code order it comes first.
    QList<std::pair<QString, QString>> methods{{QStringLiteral("%"), QStringLiteral("全部")}};
    {
        QSqlQuery q = core::MainDb().query(QStringLiteral("select BM,MC from BM_JSFS where QY_FLAG=? order by BM"),
                                           {QStringLiteral("T")});
        while (q.next())
            methods.append({q.value(0).toString(), q.value(1).toString()});
    }
    std::stable_sort(methods.begin(), methods.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[code, name] : methods)
        DBLookupComboBox_JSFS->addItem(name, code);
    // The row is found by its data rather than taken as index 0, as the sort decides where it
    // lands.
    DBLookupComboBox_JSFS->setCurrentIndex(DBLookupComboBox_JSFS->findData(QStringLiteral("%")));
    add(new QLabel(QStringLiteral("结算方式："), this));
    add(DBLookupComboBox_JSFS);

    ComboBox_FilterItems = new QComboBox(this);
    ComboBox_FilterItems->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    core::FillPartnerFilterColumns(ComboBox_FilterItems, 0);
    Edit_FilterContent = new QLineEdit(this);
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    add(new QLabel(QStringLiteral("过    滤："), this));
    add(ComboBox_FilterItems);
    add(Edit_FilterContent);

    CheckBox1 = new QCheckBox(QStringLiteral("不显示销售数量零的药品"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    add(CheckBox1);

    DBGridEh_Left = new ui::DataGrid(this);
    DBGridEh_Left->setObjectName(QStringLiteral("DBGridEh_Left"));
    DBGridEh_Left->setReadOnly(true);
    DBGridEh_Left->setToolTip(QStringLiteral("双击汇总"));
    DBGridEh_Left->setDataset(&m_suppliers);
    DBGridEh_Left->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    DBGridEh_Left->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    SetSideWidget(DBGridEh_Left, 220);
    // The signals are connected only below, so filling the boxes above triggers none of the
    // handlers and the supplier list has to be loaded once by hand.
    Edit_FilterContentChange();

    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this,
            [this] { core::RunGuarded(this, [this] { ComboBox_FilterItemsChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { core::RunGuarded(this, [this] { Edit_FilterContentChange(); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { core::RunGuarded(this, [this] { CheckBox1Click(); }); });
    connect(DBGridEh_Left, &QAbstractItemView::doubleClicked, this,
            [this] { core::RunGuarded(this, [this] { tbHZClick(); }); });
}

TFormXS104::~TFormXS104() = default;

void TFormXS104::collectArguments()
{
    ReportWindow::collectArguments();
    // The supplier is the current row of the side list. When its filter leaves no rows, code and
    // name are emptied, and the refusal in SupplierAnalysisDef then asks for a supplier.
    const bool chosen = m_suppliers.Active() && !m_suppliers.IsEmpty();
    m_supplierCode = chosen ? m_suppliers.FieldByName(QStringLiteral("BM")).AsString() : QString();
    m_supplierName = chosen ? m_suppliers.FieldByName(QStringLiteral("MC")).AsString() : QString();
    SetArgument(kSupplierArgument, m_supplierCode);
    const QString method = DBLookupComboBox_JSFS->currentData().toString();
    SetArgument(kSettlementMethodArgument, method.isEmpty() ? QStringLiteral("%") : method);
}

void TFormXS104::tbHZClick()
{
    ReportWindow::tbHZClick();
    // The run brings new rows, so the check box is applied again; without this it could be checked
    // while unsold drugs show.
    CheckBox1Click();
}

void TFormXS104::CheckBox1Click()
{
    ShowSoldRowsOnly(Rows(), CheckBox1->isChecked());
}

void TFormXS104::ComboBox_FilterItemsChange()
{
    // Text typed for one column is not carried over to another. Clearing a filled edit emits
    // textChanged, which reopens the list through Edit_FilterContentChange.
    Edit_FilterContent->clear();
}

void TFormXS104::Edit_FilterContentChange()
{
    // The list is reopened at each change of the text, so its current row, and with it the
    // supplier of the next run, can change.
    core::OpenPartnerList(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), m_suppliers, 1);
}

} // namespace lumora::reports
