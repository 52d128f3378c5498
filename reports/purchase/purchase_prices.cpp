/*
 * Lists receipt lines for the drug picked in a side list and shows that drug's current stock in
 * the footer. SearchDrugs fills SQL_BM_YP, whose cursor decides the drug; tbHZClick turns its code
 * and name into arguments, opens the statement and then sets the footer. Moving the cursor
 * refreshes only the retail price, so the lines stay those of the last run until the next search
 * or double click.
 */
#include "reports/purchase/purchase_prices.h"

#include "core/figures/numeric.h"
#include "core/lists/grid_layout.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

namespace lumora::reports {

using namespace lumora::core;
using forms::ListColumn;
using forms::LiteralColumn;
using forms::ListFilter;

namespace {

// Argument names shared by the filters in PurchasePriceQuery and the values in
// PurchasePriceArguments; the two sides meet only through these names.
const QString kAudited = QStringLiteral("audited");
const QString kScope = QStringLiteral("scope");

// Field and caption of each column in the drug list. The constructor hides PZWH and LSJ; the price
// box below the list takes LSJ from the dataset.
const std::pair<const char *, const char *> kDrugColumns[] = {
    {"BM", "药品编码"}, {"MC", "药品名称"}, {"GG", "规格"},         {"JXMC", "剂型"}, {"CDMC", "产地"},
    {"SCCJ", "生产厂家"}, {"PZWH", "批准文号"}, {"JLDW", "单位"}, {"LSJ", "零售价"},
};

} // namespace

forms::ListQuery PurchasePriceQuery(bool byName)
{
    forms::ListQuery q;
    q.select = QStringLiteral("select Z.ID as ID,Z.RQ,Z.BMMC,Z.DWMC,M.SCPH,M.YXQZ,M.SL,M.DJ,M.JE from RKD_ZB Z,RKD_MX M");
    q.joins = QStringLiteral("Z.ID=M.ID");
    // Only one of the two drug filters goes into the query, while the arguments carry both the
    // code and the name pattern.
    q.filters = {ListFilter::exact(QStringLiteral("Z.SH"), kAudited),
                 byName ? ListFilter::pattern(QStringLiteral("M.YPMC"), kPriceDrugNameArgument)
                        : ListFilter::exact(QStringLiteral("M.YPBM"), kPriceDrugArgument),
                 // No department choice: the operator's scope always applies.
                 ListFilter::equal(QStringLiteral("Z.BMBM"), kScope, true)};
    q.period = QStringLiteral("Z.RQ");
    // Of two lines at 3.20, dated 1 May and 4 May, the one of 1 May comes first; a line at 3.10
    // precedes both whatever its date.
    q.tail = QStringLiteral("order by M.DJ,Z.RQ,Z.ID");
    return q;
}

// The name is wrapped for a contains match: ABC becomes %ABC%. An empty name becomes %%, which
// would match any stored name, so tbHZClick uses the code query when no drug is selected.
forms::ListArguments PurchasePriceArguments(const QString &code, const QString &name)
{
    return {{kAudited, QStringLiteral("T")},
            {kScope, QStringLiteral("%")},
            {kPriceDrugArgument, code},
            {kPriceDrugNameArgument, QLatin1Char('%') + name + QLatin1Char('%')}};
}

QString PurchasePriceStock(db::Connection &connection, const QString &drug)
{
    double stock = 0;
    connection.read(QStringLiteral("select sum(KYSL) from KC_KCDTB where YPBM=?"), {drug}, [&](QSqlQuery &q) {
        if (q.next())
            stock = q.value(0).toDouble();
    });
    return FormatNumber(12, Settings().QtyDecimals, false, stock);
}

forms::ListWindowDef PurchasePriceDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormCG103");
    d.caption = QStringLiteral("药品进价分析表");
    d.modal = false;
    d.period = forms::ListPeriod::YearStart;
    d.query = true;
    // A run needs a drug from the side list, so opening the window does not start one.
    d.searchAtOnce = false;
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.totals = forms::TotalRow::Footer;
    // Labels the stock figure that tbHZClick writes under SL. That footer is not a sum of the
    // listed quantities, which is why SL has no total of its own here.
    d.totalCaption = QStringLiteral("当前库存数量");
    using T = db::FieldType;
    d.columns = {LiteralColumn("ID", "单据号码"),
                 LiteralColumn("RQ", "单据日期", T::DateTime),
                 LiteralColumn("BMMC", "部门"),
                 LiteralColumn("DWMC", "供货商"),
                 LiteralColumn("SCPH", "生产批号"),
                 LiteralColumn("YXQZ", "有效期至", T::DateTime),
                 LiteralColumn("SL", "数量", T::Float),
                 LiteralColumn("DJ", "单价", T::Float),
                 LiteralColumn("JE", "金额", T::Float)};
    // Index 0 is the ID column; the caption moves if another column is put first.
    d.columns[0].total = forms::ListTotal::Caption;
    // The code variant is the definition's query; tbHZClick builds its own for each run, as the
    // name box may call for the other variant.
    d.queries = {PurchasePriceQuery(false)};
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    return d;
}

TFormCG103::TFormCG103(QWidget *owner) : forms::ListWindow(owner, PurchasePriceDef(), {{kScope, QStringLiteral("%")}})
{
    SQL_BM_YP.SetConnection(&MainDb());
    Grid()->setObjectName(QStringLiteral("DBGridEh2"));

    ComboBox_FilterItems = new QComboBox(Panel());
    ComboBox_FilterItems->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    // Filled before the signal is connected: the first item added to an empty combo box changes
    // its index, and the handler would use Edit_FilterContent, which is still null here.
    FillDrugFilterColumns(ComboBox_FilterItems);
    Edit_FilterContent = new QLineEdit(Panel());
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    CheckBox1 = new QCheckBox(QStringLiteral("按[药品名称]分析"), Panel());
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // The widgets go in ahead of the search button in the order listed. With the button at 4, the
    // label takes 4, the combo box 5, the edit 6 and the check box 7, leaving the button at 8.
    int at = PanelRow()->indexOf(SearchButton());
    for (QWidget *w : std::initializer_list<QWidget *>{new QLabel(QStringLiteral("过    滤："), Panel()), ComboBox_FilterItems,
                                                      Edit_FilterContent, CheckBox1})
        PanelRow()->insertWidget(at++, w);
    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { ComboBox_FilterItemsChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::returnPressed, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentKeyDown(Qt::Key_Return); }); });

    // The drug list left of the lines, its retail price below it.
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setToolTip(QStringLiteral("双击查询"));
    for (const auto &[field, caption] : kDrugColumns) {
        ui::DataGridColumn &c = DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(caption));
        c.setVisible(qstrcmp(field, "PZWH") != 0 && qstrcmp(field, "LSJ") != 0);
    }
    DBGridEh1->setDataset(&SQL_BM_YP);
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setReadOnly(true);
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(DBGridEh1, 1);
    auto *price = new QHBoxLayout;
    price->addWidget(new QLabel(QStringLiteral("零售价："), left));
    price->addWidget(DBEdit1, 1);
    leftLayout->addLayout(price);
    SetSideWidget(left, 360);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { tbHZClick(); }); });
    // Set after DBEdit1 exists, because drugChanged writes to it.
    SQL_BM_YP.AfterScroll = [this](db::Dataset &) { drugChanged(); };

    ApplyGridLayout(*Grid(), QString());
    SearchDrugs(ComboBox_FilterItems->currentText(), QString(), SQL_BM_YP, 2);
    drugChanged();
}

TFormCG103::~TFormCG103()
{
    // Detached first, so that no scroll raised while the members are being destroyed can call back
    // into a half-destroyed window.
    SQL_BM_YP.AfterScroll = nullptr;
}

// Shows the retail price of the drug under the cursor. The box goes blank when the list is closed
// or empty, when it has no LSJ field, or when the price is null.
void TFormCG103::drugChanged()
{
    const db::Field *lsj = SQL_BM_YP.Active() && !SQL_BM_YP.IsEmpty() ? SQL_BM_YP.FindField(QStringLiteral("LSJ")) : nullptr;
    DBEdit1->setText(lsj && !lsj->IsNull() ? FormatNumber(0, Settings().PriceDecimals, true, lsj->AsFloat()) : QString());
}

void TFormCG103::tbHZClick()
{
    const bool drug = SQL_BM_YP.Active() && !SQL_BM_YP.IsEmpty();
    const QString code = drug ? SQL_BM_YP.FieldByName(QStringLiteral("BM")).AsString() : QString();
    const QString name = drug ? SQL_BM_YP.FieldByName(QStringLiteral("MC")).AsString() : QString();
    // Without a drug the run is by its empty code, whatever the box says: nothing, not every line.
    const forms::ListQuery query = PurchasePriceQuery(drug && CheckBox1->isChecked());
    const forms::ListArguments arguments = PurchasePriceArguments(code, name);
    // The arguments must be stored before Arguments() is read for the statement below; otherwise
    // the run would use the previous drug.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        SetArgument(it.key(), it.value());
    OpenStatement(forms::ListStatement(MainDb().dialect(), query, Arguments(), CurrentRun()));
    // The stock is for the selected code alone, even when the lines are matched by name and may
    // belong to several codes. It does not depend on the period.
    if (ui::DataGridColumn *sl = Grid()->columnByField(QStringLiteral("SL")))
        sl->setFooter(ui::FooterKind::Text, PurchasePriceStock(MainDb(), code));
}

void TFormCG103::ComboBox_FilterItemsChange()
{
    // Clearing a filled box fires textChanged and so searches again with no text under the new
    // column. If the box was already empty, nothing fires and the list stays.
    Edit_FilterContent->clear();
}

void TFormCG103::Edit_FilterContentChange()
{
    // With ForcePaging the list is not reloaded at each keystroke; it waits for Enter in
    // Edit_FilterContentKeyDown.
    if (Settings().ForcePaging)
        return;
    SearchDrugs(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), SQL_BM_YP, 2);
    drugChanged();
}

void TFormCG103::Edit_FilterContentKeyDown(int key)
{
    // The reverse of the test in Edit_FilterContentChange: without ForcePaging typing has already
    // searched, so Enter has nothing to do.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !Settings().ForcePaging)
        return;
    SearchDrugs(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), SQL_BM_YP, 0);
    drugChanged();
}

} // namespace lumora::reports
