/*
 * Builds the definitions of the drug history lists and of the stock distribution list, and the
 * dialogs that show them. A definition is plain data: columns, queries whose filters refer to
 * named arguments, sort order and totals; a list window or RunList runs it with the arguments of a
 * scope. The purchase, sales and loan dialogs only pair a definition with a scope, while the stock
 * window adds its own drug entry, which sets the drug argument before the list is filled. The
 * factory installed at the end lets the drug pickers open these dialogs.
 */
#include "forms/lists/drug_history.h"

#include "core/dm.h"
#include "core/pickers/choice_yp.h"
#include "core/pickers/picker.h"
#include "core/session/texts.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::forms {

using namespace lumora::core;

namespace {

using db::FieldType;

// Needed where the text arrives as a char pointer, as in the label lambda of the stock window;
// QStringLiteral takes literals only.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A department and its sections, or the operator's data scope for "%"; the batch as a pattern,
// a line without one counting as an empty batch, so "%" lists every line.
QList<ListFilter> placeFilters(const QString &departmentColumn, const QString &warehouseColumn)
{
    // Department 01 also takes in 0101, whose code begins with it; the warehouse is not matched by
    // prefix.
    return {ListFilter::prefix(departmentColumn, QStringLiteral("department")),
            ListFilter::equal(warehouseColumn, QStringLiteral("warehouse"))};
}

// The drug uses exact because a list covers one drug, whereas department, warehouse and batch may
// arrive as "%" for all of them. The query must name its line table M.
QList<ListFilter> lineFilters()
{
    return {ListFilter::exact(QStringLiteral("M.YPBM"), QStringLiteral("drug")),
            ListFilter::pattern(QStringLiteral("M.SCPH"), QStringLiteral("batch"))};
}

// Documents count only once SH is "T". A query using this filter must give its header table the
// alias Z.
const ListFilter audited = ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")});

} // namespace

// Shows names rather than codes, except for the batch, which has no separate name: opened from the
// pickers, the caption ends in [批号:%].
QString DrugHistoryScope::CaptionSuffix() const
{
    return QStringLiteral("[部门:") + departmentName + QStringLiteral("][仓库:") + warehouseName
           + QStringLiteral("][品名:") + drugName + QStringLiteral("][批号:") + batch + QLatin1Char(']');
}

// The keys must stay equal to the argument names used in the filters above. The display names are
// left out because they serve the caption only.
ListArguments DrugHistoryScope::Arguments() const
{
    return {{QStringLiteral("department"), department},
            {QStringLiteral("warehouse"), warehouse},
            {QStringLiteral("drug"), drug},
            {QStringLiteral("batch"), batch}};
}

// Purchases and sales share one definition because the selected columns have the same names in
// both table pairs; the kind changes the tables, the form name, the wording and the partner's
// heading.
ListWindowDef DocumentHistoryWindow(DocumentHistoryKind kind, const DrugHistoryScope &scope)
{
    const bool purchase = kind == DocumentHistoryKind::Purchase;
    ListWindowDef w;
    w.formName = purchase ? QStringLiteral("FormCX_RKJL") : QStringLiteral("FormCX_XSJL");
    w.caption = (purchase ? u("药品采购入库记录") : u("药品销售出库记录")) + scope.CaptionSuffix();
    w.title = purchase ? u("采购入库记录") : u("销售出库记录");
    w.period = ListPeriod::YearStart;
    w.columns = {
        {.field = "RQ", .caption = u("单据日期"), .type = FieldType::DateTime},
        {.field = "ID", .caption = u("单据号码"), .size = 30, .total = ListTotal::Caption},
        {.field = "BMMC", .caption = u("部门"), .size = 50},
        {.field = "DWMC", .caption = purchase ? u("供货商") : u("客户"), .size = 50},
        {.field = "SL", .caption = u("数量"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = "DJ", .caption = u("单价"), .type = FieldType::Float},
        {.field = "JE", .caption = u("金额"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = "SE", .caption = u("税额"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = "HJ", .caption = u("价税合计"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = "JBRMC", .caption = u("经办人"), .size = 20},
        {.field = "BZ", .caption = u("备注"), .size = 250},
    };
    ListQuery q;
    // The values come back under the columns' own names and in their order, so no field list is
    // set, unlike in the loan queries.
    q.select = purchase ? QStringLiteral("select Z.RQ,Z.ID,Z.BMMC,Z.DWMC,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ "
                                         "from RKD_ZB Z,RKD_MX M")
                        : QStringLiteral("select Z.RQ,Z.ID,Z.BMMC,Z.DWMC,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ "
                                         "from XSD_ZB Z,XSD_MX M");
    q.joins = QStringLiteral("Z.ID=M.ID");
    // The warehouse is tested on the line (M.CKBM); the loan movements test it on the header
    // instead.
    q.filters = placeFilters(QStringLiteral("Z.BMBM"), QStringLiteral("M.CKBM")) << audited << lineFilters();
    q.period = QStringLiteral("Z.RQ");
    // XH is not among the columns, so the order of lines within a document can come only from this
    // clause.
    q.tail = QStringLiteral("order by Z.RQ desc,Z.ID desc,M.XH");
    w.queries = {q};
    w.sort = QStringLiteral("RQ DESC;ID DESC");
    w.totals = TotalRow::Last;
    w.filterLabel = purchase ? u("过滤[供货商]：") : u("过滤[客户]：");
    w.filterField = QStringLiteral("DWMC");
    return w;
}

// Runs the dialog's definition into the caller's dataset without a window; the dates are the
// caller's instead of the window's own period.
void OpenDocumentHistory(db::Dataset &rows, DocumentHistoryKind kind, const DrugHistoryScope &scope,
                         const QDate &from, const QDate &to)
{
    RunList(MainDb(), DocumentHistoryWindow(kind, scope), scope.Arguments(), {from, to, {}}, rows);
}

// Merges three queries into one list: opening stock, loans and returns. A row fills only one of
// the two quantity columns, and the outstanding column is their difference, so loans of 10 and
// returns of 4 leave 6.
ListWindowDef LoanHistoryWindow(LoanHistoryKind kind, const DrugHistoryScope &scope)
{
    const bool borrowed = kind == LoanHistoryKind::BorrowedIn;
    // This name must be a real column of QCKCD_MX too, since the opening query selects it; the
    // name for returns exists only in the list.
    const QString out = borrowed ? QStringLiteral("JRSL") : QStringLiteral("JCSL");
    const QString back = borrowed ? QStringLiteral("GHSL") : QStringLiteral("SHSL");
    ListWindowDef w;
    w.formName = borrowed ? QStringLiteral("FormKc103") : QStringLiteral("FormKc104");
    w.caption = (borrowed ? u("药品借入记录") : u("药品借出记录")) + scope.CaptionSuffix();
    w.columns = {
        {.field = "SORT", .type = FieldType::Integer},
        {.field = "RQ", .caption = u("单据日期"), .type = FieldType::DateTime},
        {.field = "LX", .caption = u("单据类型"), .size = 16},
        {.field = "ID", .caption = u("单据编号"), .size = 30, .total = ListTotal::Caption},
        {.field = "DWMC", .caption = u("往来单位"), .size = 50},
        {.field = out, .caption = borrowed ? u("借入数量") : u("借出数量"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = back, .caption = borrowed ? u("归还数量") : u("收回数量"), .type = FieldType::Float, .total = ListTotal::Sum},
        {.field = borrowed ? QStringLiteral("WHSL") : QStringLiteral("WSSL"),
         .caption = borrowed ? u("尚未归还") : u("尚未收回"),
         .type = FieldType::Float,
         .total = ListTotal::Difference,
         .of = {out, back}},
        {.field = "BMMC", .caption = u("部门"), .size = 50},
        {.field = "JBRMC", .caption = u("经办人"), .size = 20},
        {.field = "BZ", .caption = u("备注"), .size = 250},
    };

    // The opening stock's borrowed (lent) quantity of each line.
    ListQuery opening;
    opening.select = QStringLiteral("select Z.ID,Z.RQ,Z.BMMC,M.%1,Z.BZ from QCKCD_ZB Z,QCKCD_MX M").arg(out);
    opening.joins = QStringLiteral("Z.ID=M.ID");
    opening.filters = QList<ListFilter>{audited} << lineFilters() << placeFilters(QStringLiteral("Z.BMBM"), QStringLiteral("M.CKBM"));
    opening.tail = QStringLiteral("order by Z.ID,M.XH");
    // Names the list columns for the selected values, in the order of the select. Partner and
    // person are not selected here, so opening rows carry neither.
    opening.fields = {QStringLiteral("ID"), QStringLiteral("RQ"), QStringLiteral("BMMC"), out, QStringLiteral("BZ")};
    // Constants put on the rows of this query: SORT tells the three sources apart for sorting, and
    // LX shows the document type in words.
    opening.fixed = {{QStringLiteral("SORT"), 0}, {QStringLiteral("LX"), u("期初库存单")}};

    // Borrowing in comes on goods-in of kind "0" and goes back on goods-out; lending mirrors it.
    // Any kind other than "0" is the return, as the posting counts it.
    const auto movement = [&](const char *table, bool first) {
        ListQuery q;
        // A single arg call replaces both markers, so ORD gives "ORD_ZB Z,ORD_MX M".
        q.select = QStringLiteral("select Z.ID,Z.RQ,Z.DWMC,M.SL,Z.BMMC,Z.JBRMC,Z.BZ from %1_ZB Z,%1_MX M")
                       .arg(QLatin1String(table));
        q.joins = QStringLiteral("Z.ID=M.ID");
        // A null LX becomes an empty string, which differs from "0", so the document counts as a
        // return. Without coalesce the comparison with null would never be true and the document
        // would drop out of the list.
        q.filters = placeFilters(QStringLiteral("Z.BMBM"), QStringLiteral("Z.CKBM"))
                    << audited
                    << ListFilter::fixed(first ? QStringLiteral("Z.LX=?") : QStringLiteral("coalesce(Z.LX,'')<>?"),
                                         {QStringLiteral("0")})
                    << lineFilters();
        q.tail = QStringLiteral("order by Z.ID,M.XH");
        // The fourth value, M.SL, goes to the loan column or the return column depending on the
        // movement; this is what separates the two in the merged list.
        q.fields = {QStringLiteral("ID"),   QStringLiteral("RQ"),    QStringLiteral("DWMC"), first ? out : back,
                    QStringLiteral("BMMC"), QStringLiteral("JBRMC"), QStringLiteral("BZ")};
        // The wording follows the table and not the direction of the loan: an ORD document is
        // goods-in whether it brings a borrowed drug or one coming back.
        const bool goodsIn = QLatin1String(table) == QLatin1String("ORD");
        q.fixed = {{QStringLiteral("SORT"), first ? 1 : 2}, {QStringLiteral("LX"), goodsIn ? u("其它入库单") : u("其它出库单")}};
        return q;
    };
    // An ORD document of kind "0" is thus a loan in the borrowing list, while one of kind "1" is a
    // return in the lending list.
    w.queries = {opening, movement(borrowed ? "ORD" : "OCD", true), movement(borrowed ? "OCD" : "ORD", false)};
    // On the same date and time SORT puts opening stock (0) before loans (1) and loans before
    // returns (2).
    w.sort = QStringLiteral("RQ;SORT;ID");
    w.totals = TotalRow::Last;
    // Built at once, of every date.
    w.buttons = ButtonExport | ButtonPrint | ButtonExit;
    return w;
}

// Passes no period, as the queries name no period column: the outstanding quantity is right only
// when every earlier movement is counted.
void OpenLoanHistory(db::Dataset &rows, LoanHistoryKind kind, const DrugHistoryScope &scope)
{
    RunList(MainDb(), LoanHistoryWindow(kind, scope), scope.Arguments(), {}, rows);
}

// The description is called while the base class is still being built, so it must work from the
// scope alone. Caption and arguments come from the same scope and therefore agree.
DrugHistoryWindow::DrugHistoryWindow(QWidget *owner, Describe describe, const DrugHistoryScope &scope)
    : ListWindow(owner, describe(scope), scope.Arguments())
{
}

// The braces fill a DrugHistoryScope by position. All seven values are strings, so a swapped pair
// would still compile and would filter by the wrong thing; the three constructors below depend on
// the same order.
TFormCX_RKJL::TFormCX_RKJL(QWidget *owner, const QString &department, const QString &departmentName,
                           const QString &warehouse, const QString &warehouseName, const QString &drug,
                           const QString &drugName, const QString &batch)
    : DrugHistoryWindow(owner, [](const DrugHistoryScope &s) { return DocumentHistoryWindow(DocumentHistoryKind::Purchase, s); },
                        {department, departmentName, warehouse, warehouseName, drug, drugName, batch})
{
}

TFormCX_XSJL::TFormCX_XSJL(QWidget *owner, const QString &department, const QString &departmentName,
                           const QString &warehouse, const QString &warehouseName, const QString &drug,
                           const QString &drugName, const QString &batch)
    : DrugHistoryWindow(owner, [](const DrugHistoryScope &s) { return DocumentHistoryWindow(DocumentHistoryKind::Sales, s); },
                        {department, departmentName, warehouse, warehouseName, drug, drugName, batch})
{
}

TFormKc103::TFormKc103(QWidget *owner, const QString &department, const QString &departmentName,
                       const QString &warehouse, const QString &warehouseName, const QString &drug,
                       const QString &drugName, const QString &batch)
    : DrugHistoryWindow(owner, [](const DrugHistoryScope &s) { return LoanHistoryWindow(LoanHistoryKind::BorrowedIn, s); },
                        {department, departmentName, warehouse, warehouseName, drug, drugName, batch})
{
}

TFormKc104::TFormKc104(QWidget *owner, const QString &department, const QString &departmentName,
                       const QString &warehouse, const QString &warehouseName, const QString &drug,
                       const QString &drugName, const QString &batch)
    : DrugHistoryWindow(owner, [](const DrugHistoryScope &s) { return LoanHistoryWindow(LoanHistoryKind::LentOut, s); },
                        {department, departmentName, warehouse, warehouseName, drug, drugName, batch})
{
}

// ---- stock distribution ------------------------------------------------------------------------

ListWindowDef StockDistributionWindow(bool scoped)
{
    ListWindowDef w;
    w.formName = QStringLiteral("FormKc006");
    w.caption = u("药品库存分布");
    w.size = QSize(640, 460);
    // The same flag goes to the department box and to the K.BMBM filter below, so the departments
    // offered and the rows returned are limited alike.
    w.department = {.shown = true, .label = u("部门："), .noClinics = true, .scoped = scoped, .searchOnChange = true};
    w.query = true;
    // The department box can start a search by itself through searchOnChange, possibly while no
    // drug has been found yet.
    w.requiredArguments = {QStringLiteral("drug")};
    w.columns = {
        {.field = "BMBM"},
        {.field = "BMMC", .caption = u("部门"), .total = ListTotal::Caption},
        {.field = "CKBM"},
        {.field = "CKMC", .caption = u("仓库")},
        {.field = "KCSL", .caption = u("数量"), .type = FieldType::Float, .total = ListTotal::Sum},
    };
    ListQuery q;
    // The quantity shown is what is available.
    q.select = QStringLiteral("select K.BMBM,B.MC as BMMC,K.CKBM,K.CKMC,sum(K.KYSL) as KCSL from KC_KCDTB K,BM_BM B");
    // An inner join: stock under a department code that BM_BM lacks does not appear.
    q.joins = QStringLiteral("K.BMBM=B.BM");
    q.filters = {ListFilter::equal(QStringLiteral("K.BMBM"), QStringLiteral("department"), scoped),
                 ListFilter::exact(QStringLiteral("K.YPBM"), QStringLiteral("drug"))};
    // Gives one row per department and warehouse: two stock rows of 5 and 7 in the same warehouse
    // show as 12.
    q.tail = QStringLiteral("group by K.BMBM,B.MC,K.CKBM,K.CKMC order by K.BMBM,K.CKBM");
    w.queries = {q};
    w.totals = TotalRow::Footer;
    w.totalCaption = u("合 计");
    w.buttons = 0;
    // The window's constructor looks the drug up and fills the list itself once the drug is found.
    w.searchAtOnce = false;
    return w;
}

// Only the department goes to the base class. The drug is looked up at the very end, because the
// look-up writes to the edit and the labels, which must exist by then.
TFormKc006::TFormKc006(QWidget *owner, const QString &department, const QString &drug)
    // Operators without the right to see all stock stay within their data scope.
    : ListWindow(owner, StockDistributionWindow(CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_KC"))),
                 {{QStringLiteral("department"), department}})
{
    m_drug = new QLineEdit(Panel());
    m_drug->setObjectName(QStringLiteral("Edit_YPBM"));
    m_drugButton = new QPushButton(QStringLiteral("..."), Panel());
    // In a dialog, Enter in the drug box would otherwise press this button and open the picker.
    m_drugButton->setAutoDefault(false);
    // A click must not take the focus from the edit, or editingFinished would run the typed
    // look-up before the picker opens.
    m_drugButton->setFocusPolicy(Qt::NoFocus);
    // The count is read anew for each insertion, so label, edit and button land in this order,
    // just before the item that was last in the row.
    PanelRow()->insertWidget(PanelRow()->count() - 1, new QLabel(u("药品："), Panel()));
    PanelRow()->insertWidget(PanelRow()->count() - 1, m_drug, 1);
    PanelRow()->insertWidget(PanelRow()->count() - 1, m_drugButton);

    auto *labels = new QHBoxLayout;
    // The second parameter refers to the member pointer itself, so each call stores the new label
    // where showDrug and clearDrug find it.
    const auto label = [&](const char *caption, QLabel *&value) {
        labels->addWidget(new QLabel(u(caption), this));
        value = new QLabel(this);
        labels->addWidget(value, 1);
    };
    label("品名：", m_name);
    label("规格：", m_strength);
    label("剂型：", m_form);
    label("厂家：", m_maker);
    label("单位：", m_unit);
    TopRows()->addLayout(labels);

    // textEdited comes from the user's typing and not from setText, so filling the box from code
    // does not clear the drug.
    connect(m_drug, &QLineEdit::textEdited, this, [this] { Edit_YPBMChange(); });
    connect(m_drug, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_YPBMExit(); }); });
    connect(m_drugButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btYPBMClick(); }); });

    m_drug->setText(drug);
    lookUpDrug(false);
}

TFormKc006::~TFormKc006() = default;

// After the first keystroke the details and rows no longer belong to the text in the box, so they
// go at once instead of waiting for the look-up.
void TFormKc006::Edit_YPBMChange()
{
    m_typed = true;
    clearDrug();
}

void TFormKc006::Edit_YPBMExit()
{
    // Leaving the box untouched, or leaving it after Enter has already run the look-up, must not
    // search again.
    if (!m_typed)
        return;
    lookUpDrug(true);
}

void TFormKc006::btYPBMClick()
{
    QStringList list{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    // After the choice the list holds the chosen codes; only the first is used, and it is looked
    // up as a code, not as typed text.
    m_drug->setText(list.first());
    lookUpDrug(false);
}

// Typed text may be a code, barcode, initials, name or approval number, and a miss is reported.
// Text set by the program is compared with BM alone, and a miss silently leaves the window without
// a drug.
void TFormKc006::lookUpDrug(bool typed)
{
    // Reset before anything else: a message box or picker opened below takes the focus from the
    // edit, and the editingFinished this causes must not start a second look-up.
    m_typed = false;
    clearDrug();
    const QString text = m_drug->text().trimmed();
    if (text.isEmpty())
        return;
    db::Dataset drug(&MainDb());
    if (typed) {
        const SqlCondition q = TypedDrugQuery(MainDb().dialect(), text,
                                              TypedCode | TypedBarcode | TypedInitials | TypedName | TypedApproval,
                                              false);
        drug.SetSQL(q.sql);
        drug.SetParams(q.params);
    } else {
        drug.SetSQL(QStringLiteral("select * from BM_YP where BM=? order by LB,BM"));
        drug.SetParams({text});
    }
    drug.Open();
    if (drug.IsEmpty()) {
        if (typed)
            ShowMsgBox(this, NoneMatching(u("药品")), u("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    if (PickDrugRow(drug))
        return;
    // Sets the drug argument, so it has to come before the call that fills the list.
    showDrug(drug);
    tbHZClick();
}

// Reads the row the dataset stands on, so the caller must have settled on one drug first.
void TFormKc006::showDrug(db::Dataset &drug)
{
    SetArgument(QStringLiteral("drug"), drug.FieldByName(QStringLiteral("BM")).AsString());
    {
        // Typed initials or a barcode give way to the drug's own code here, with the edit's
        // signals held back meanwhile.
        const QSignalBlocker block(m_drug);
        m_drug->setText(DrugCode());
    }
    m_name->setText(drug.FieldByName(QStringLiteral("MC")).AsString());
    m_strength->setText(drug.FieldByName(QStringLiteral("GG")).AsString());
    m_form->setText(drug.FieldByName(QStringLiteral("JXMC")).AsString());
    m_maker->setText(drug.FieldByName(QStringLiteral("SCCJ")).AsString());
    m_unit->setText(drug.FieldByName(QStringLiteral("JLDW")).AsString());
}

// Empties the argument together with the labels and rows, so that changing the department in the
// meantime cannot list the previous drug. The edit keeps its text, which lookUpDrug reads right
// after this call.
void TFormKc006::clearDrug()
{
    SetArgument(QStringLiteral("drug"), QString());
    for (QLabel *l : {m_name, m_strength, m_form, m_maker, m_unit})
        l->clear();
    Rows().Close();
}

// ---- the pickers' context menu -------------------------------------------------------------------

void InstallDrugHistoryWindows()
{
    // The dialogs are created with the picker as owner and returned without being shown; that is
    // left to the caller.
    SetDrugHistoryWindowFactory([](DrugHistory which, const QString &drug, const QString &name) -> QDialog * {
        // Every department, warehouse and batch of the drug.
        const QString all = QStringLiteral("%");
        const QString allName = u("全部");
        QWidget *owner = PickerOwner();
        switch (which) {
        case DrugHistory::Purchases: return new TFormCX_RKJL(owner, all, allName, all, allName, drug, name, all);
        case DrugHistory::Sales: return new TFormCX_XSJL(owner, all, allName, all, allName, drug, name, all);
        case DrugHistory::LentOut: return new TFormKc104(owner, all, allName, all, allName, drug, name, all);
        case DrugHistory::BorrowedIn: return new TFormKc103(owner, all, allName, all, allName, drug, name, all);
        // Takes neither warehouse nor batch, and reads the drug's name from BM_YP itself, so only
        // the code is passed.
        case DrugHistory::StockDistribution: return new TFormKc006(owner, all, drug);
        }
        return nullptr;
    });
}

} // namespace lumora::forms
