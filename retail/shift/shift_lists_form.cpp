/*
 * Builds the shift's four list windows on the shared list frame and registers the single-handover
 * window with the document opener. Each window gives the frame a ListWindowDef, and its tbHZClick
 * fills Rows() and then lays out the grid. The handover list queries in its constructor and opens
 * the lines window for the current row; the document and drug lists stay empty until tbHZClick is
 * called. In the document list the selected kind decides the table, the columns and the window a
 * row opens, so changing it closes the rows. The drug list copies computed rows into the dataset
 * one by one.
 */
#include "retail/shift/shift_lists_form.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/window_kinds.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "retail/counter/counter_form.h"
#include "retail/counter/counter_return_form.h"
#include "retail/shift/shift_handover.h"
#include "schema/catalog.h"
#include "shell/main/commands.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace lumora::retail {

using namespace lumora::core;
using forms::ListColumn;
using forms::ListWindowDef;

namespace {

// Indexed by TFormXS202::Kind(), so the order must match the rbKind buttons and the kind numbers
// OpenShiftDocuments takes: 0 sales, 1 returns, 2 recharges.
const char *const kHeaderTables[3] = {"XSD_ZB", "XTD_ZB", "CZD_ZB"};

// Captions go through fromUtf8 because they hold Chinese text, while field names are plain ASCII.
// A caption such as "销售|数量" carries its group before the bar, and neighbouring columns repeat that
// part exactly.
ListColumn column(const char *field, const char *caption, db::FieldType type = db::FieldType::String, int size = 0,
                  int scale = 0)
{
    ListColumn c;
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.type = type;
    c.size = size;
    c.scale = scale;
    return c;
}

// Reads the session when the window is built, so a title such as "单据明细表-王芳" keeps that name for as
// long as the window lives.
QString operatorCaption(const char *caption)
{
    return QString::fromUtf8(caption) + QLatin1Char('-') + Session().OperatorName;
}

// A titled group of exclusive radio buttons, the first checked.
QGroupBox *radioGroup(QWidget *parent, const QString &title, const QStringList &captions, QRadioButton **buttons)
{
    // `buttons` must have room for one pointer per caption, and `captions` must not be empty
    // because entry 0 is checked at the end. The button group is a child of the box and is deleted
    // with it.
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QHBoxLayout(box);
    auto *group = new QButtonGroup(box);
    for (int i = 0; i < captions.size(); ++i) {
        buttons[i] = new QRadioButton(captions.at(i), box);
        group->addButton(buttons[i], i);
        layout->addWidget(buttons[i]);
    }
    // Checked before the caller can connect to the buttons, so this first choice triggers none of
    // the caller's handlers.
    buttons[0]->setChecked(true);
    return box;
}

// The rows' columns not `shown` yet, captioned as the catalogue names them.
void addCatalogueColumns(ui::DataGrid &grid, db::Dataset &rows, const QString &table, const QStringList &shown = {})
{
    // Names are compared in upper case, so `shown` has to hold upper-case names or a column would
    // appear twice. Columns the catalogue marks as secret for this table are left out whether or
    // not the caller listed them.
    for (int i = 0; i < rows.FieldCount(); ++i) {
        const QString name = rows.Fields(i).Name().toUpper();
        if (shown.contains(name) || schema::isSecretColumn(table, name))
            continue;
        grid.addColumn(name, schema::columnInfo(table, name).caption);
    }
}

ListWindowDef handoverListDef()
{
    ListWindowDef d;
    d.formName = QStringLiteral("TFormXS201");
    d.caption = QStringLiteral("交接班记录");
    d.size = QSize(1000, 560);
    d.period = forms::ListPeriod::Today;
    d.department.shown = true;
    d.department.noClinics = false;
    d.query = true;
    // The window's constructor runs the first query itself, once its button and frozen columns are
    // in place.
    d.searchAtOnce = false;
    d.print.landscape = true;
    d.print.periodHeader = QStringLiteral("日期:");
    using T = db::FieldType;
    // The handover's time of day matters: two shifts of one day tell apart by it.
    ListColumn time = column("SJ", "交班时间", T::DateTime);
    time.format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    d.columns = {column("ID", "单据编号"),          time,
                 column("JBR", "交班人"),           column("GBR", "接班人"),
                 column("SL1", "销售出库单|数量"),  column("XJ1", "销售出库单|收现金", T::Float),
                 column("SL2", "销售退货单|数量"),  column("XJ2", "销售退货单|退现金", T::Float),
                 column("SL3", "会员充值单|数量"),  column("XJ3", ""),
                 column("CSJE", "初始现金", T::Float), column("YYJE", "营业现金", T::Float),
                 column("QXJE", "现金合计", T::Float), column("BBYE", "留存现金", T::Float),
                 column("BZ", "备注")};
    return d;
}

// What the sales slip's list shows first, in this order; the rest of the header follows.
const std::pair<const char *, const char *> kDocumentCaptions[] = {
    {"RQ", "单据日期"},    {"ID", "单据编号"},   {"ZY", "摘要"},       {"BMMC", "部门"},   {"DWMC", "客户"},
    {"ZSL", "总数量"},     {"ZJE", "总金额"},    {"ZSE", "总税额"},    {"ZHJ", "总合计"},  {"TJE", "调减额"},
    {"YJS", "应结算"},     {"XJS", "本次现付"},  {"EJS", "已结算"},    {"WJS", "未结算"},  {"ZZK", "总折扣"},
    {"JSFSMC", "结算方式"}, {"JBRMC", "营业员"}, {"ZDR", "制单人"},    {"SHR", "审核人"},
};

} // namespace

// ---- 交接班记录 ------------------------------------------------------------------------------

ListWindowDef HandoverListWindow()
{
    return handoverListDef();
}

TFormXS201::TFormXS201(QWidget *owner) : ListWindow(owner, HandoverListWindow())
{
    tbOpen = new QPushButton(QStringLiteral("打开[&D]"), Panel());
    // A push button in a dialog is auto-default in Qt, so without this the Enter key could open a
    // handover while the user is in another field.
    tbOpen->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), tbOpen);
    // The button takes the same path as a double click, so the check for an empty list in
    // DBGridEh1DblClick covers both.
    connect(tbOpen, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { DBGridEh1DblClick(); }); });
    Grid()->setToolTip(QStringLiteral("双击 －-查询结算情况"));
    // The four fixed columns are the first four of the definition: number, time, outgoing and
    // incoming cashier. Reordering the definition changes what stays in view.
    Grid()->setFrozenColumnCount(4);
    // A virtual call inside a constructor runs this class's own version, so an override in a
    // derived class would not take part in the first query.
    tbHZClick();
}

void TFormXS201::tbHZClick()
{
    BusyCursor busy;
    OpenHandoverList(Rows(), Period()->from(), Period()->to(), Argument(QStringLiteral("department")));
    ApplyGridLayout(*Grid(), QString());
    SetupGridFooter(*Grid(), QStringLiteral("ID"), QStringLiteral("XJ1,XJ2,XJ3,YYJE"));
}

void TFormXS201::DBGridEh1DblClick()
{
    // Before a query, or after one that found nothing, there is no current row to take a number
    // from.
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    // The number is read from the current row here, and the lines window keeps its own copy of it.
    // That window is destroyed when the modal run ends.
    std::unique_ptr<TFormXS204> lines =
        TFormXS204::CreateForDocument(this, Rows().FieldByName(QStringLiteral("ID")).AsString());
    ui::runModal(*lines);
}

// ---- 交(接)班单结算情况 --------------------------------------------------------------------------

std::unique_ptr<TFormXS204> TFormXS204::CreateForDocument(QWidget *owner, const QString &number)
{
    // The constructor is private, so std::make_unique could not call it; the plain new is wrapped
    // at once and the caller owns the window.
    return std::unique_ptr<TFormXS204>(new TFormXS204(owner, number));
}

ListWindowDef HandoverLinesWindow(const QString &number)
{
    ListWindowDef d;
    d.formName = QStringLiteral("TFormXS204");
    d.caption = QStringLiteral("交(接)班单结算情况") + QStringLiteral("  单号：") + number;
    d.size = QSize(640, 360);
    d.query = true;
    d.searchAtOnce = false;
    d.buttons = 0;
    return d;
}

// The base class is built before m_number, so the caption is made from the parameter. The query
// has to wait for the constructor's body, where m_number is set.
TFormXS204::TFormXS204(QWidget *owner, const QString &number)
    : ListWindow(owner, HandoverLinesWindow(number)), m_number(number)
{
    Panel()->hide();
    tbHZClick();
}

void TFormXS204::tbHZClick()
{
    OpenHandoverLines(Rows(), m_number);
    {
        // The inner block ends the layout update before ApplyGridLayout runs, so the layout is
        // applied to the finished set of columns. They are rebuilt on each query because they come
        // from the rows' own fields.
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->clearColumns();
        addCatalogueColumns(*Grid(), Rows(), QStringLiteral("JBD_MX"));
    }
    ApplyGridLayout(*Grid(), QString());
}

// ---- 单据明细表 ------------------------------------------------------------------------------

ListWindowDef ShiftDocumentsWindow()
{
    ListWindowDef d;
    d.formName = QStringLiteral("TFormXS202");
    d.caption = operatorCaption("单据明细表");
    d.size = QSize(1000, 560);
    d.query = true;
    d.searchAtOnce = false;
    return d;
}

TFormXS202::TFormXS202(QWidget *owner) : ListWindow(owner, ShiftDocumentsWindow())
{
    int at = 0;
    PanelRow()->insertWidget(at++, radioGroup(Panel(), QStringLiteral("单据类型"),
                                              {QStringLiteral("销售出库单"), QStringLiteral("销售退货单"),
                                               QStringLiteral("会员充值单")},
                                              rbKind));
    PanelRow()->insertWidget(at++, radioGroup(Panel(), QStringLiteral("汇总类型"),
                                              {QStringLiteral("未交班单据"), QStringLiteral("今日单据")}, rbScope));
    cbOwing = new QCheckBox(QStringLiteral("未结算大于零(即欠帐)"), Panel());
    PanelRow()->insertWidget(at, cbOwing);
    // One switch makes two buttons toggle, the old one off and the new one on. Reacting only to
    // `on` runs KindClick once per switch.
    for (QRadioButton *b : rbKind)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                KindClick();
        });
    Grid()->setToolTip(QStringLiteral("双击 － 打开单据"));
}

int TFormXS202::Kind() const
{
    // The buttons are exclusive and the first starts checked, so the loop normally finds one; the
    // 0 after it is only a fallback that keeps the table index valid.
    for (int i = 0; i < 3; ++i)
        if (rbKind[i]->isChecked())
            return i;
    return 0;
}

ShiftScope TFormXS202::Scope() const
{
    return rbScope[1]->isChecked() ? ShiftScope::Today : ShiftScope::NotHandedOver;
}

void TFormXS202::KindClick()
{
    // The rows belong to the kind they were queried for. Left open, a double click would look up a
    // sales slip's number among the returns, because DBGridEh1DblClick goes by the current kind.
    Rows().Close();
    cbOwing->setVisible(Kind() != ShiftRecharges);
}

void TFormXS202::tbHZClick()
{
    BusyCursor busy;
    const int kind = Kind();
    // The box keeps its tick while it is hidden for recharges, so its visibility counts too.
    // isHidden() is used because isVisible() would also be false while the window itself is not on
    // screen yet.
    OpenShiftDocuments(Rows(), kind, Scope(), !cbOwing->isHidden() && cbOwing->isChecked());
    // The list's own columns first, then the rest of the header as the catalogue names it.
    const QString table = QLatin1String(kHeaderTables[kind]);
    db::Dataset &rows = Rows();
    ui::DataGrid &grid = *Grid();
    {
        ui::DataGrid::LayoutUpdate update(grid);
        grid.clearColumns();
        QStringList shown;
        // The three header tables need not share every column, so a caption is used only when the
        // rows have its field. Each one used goes into `shown`, which keeps addCatalogueColumns
        // from adding it a second time.
        for (const auto &[field, caption] : kDocumentCaptions)
            if (rows.FindField(QLatin1String(field))) {
                grid.addColumn(QLatin1String(field), QString::fromUtf8(caption));
                shown << QLatin1String(field);
            }
        addCatalogueColumns(grid, rows, table, shown);
    }
    ApplyGridLayout(grid, QString());
    SetupGridFooter(grid, QStringLiteral("ID"), QStringLiteral("ZSL,ZJE,ZSE,ZHJ,TJE,YJS,EJS,WJS,ZZK,ZS"));
}

void TFormXS202::DBGridEh1DblClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    // Copied before the modal window runs, so the number does not depend on what happens to the
    // rows meanwhile.
    const QString number = rows.FieldByName(QStringLiteral("ID")).AsString();
    switch (Kind()) {
    case ShiftSales: {
        std::unique_ptr<TFormXS_XSD_POS> slip = TFormXS_XSD_POS::CreateForDocument(this, number);
        ui::runModal(*slip);
        break;
    }
    case ShiftReturns: {
        std::unique_ptr<TFormXS_THD_POS> slip = TFormXS_THD_POS::CreateForDocument(this, number);
        ui::runModal(*slip);
        break;
    }
    default:
        // The recharge's window belongs to the member module, which gives its kind a modal opener.
        if (const documents::DocumentWindowKind *recharge = documents::FindDocumentWindowKind(QStringLiteral("CZD"));
            recharge && recharge->openModal)
            recharge->openModal(this, number);
        else
            ShowMsgBox(this, shell::UnavailableCommandText(QStringLiteral("会员充值单")), QStringLiteral("提示"),
                       MB_OK | MB_ICONINFORMATION);
        break;
    }
}

// ---- 药品明细表 ------------------------------------------------------------------------------

namespace {

// The figures from XSSL to XSML, shown empty where 0.
const char *const kDrugFigures[8] = {"XSSL", "XSJE", "THSL", "THJE", "SXSL", "SXJE", "XSCB", "XSML"};

ListWindowDef drugListDef()
{
    ListWindowDef d;
    d.formName = QStringLiteral("TFormXS203");
    d.caption = operatorCaption("药品明细表");
    d.size = QSize(1100, 560);
    d.searchAtOnce = false;
    d.print.landscape = true;
    using T = db::FieldType;
    // These columns also define the fields of the in-memory dataset, so each name written in
    // tbHZClick, including those in kDrugFigures, must appear here.
    d.columns = {column("YPBM", "药品编码", T::String, 20),  column("YPMC", "药品名称", T::String, 50),
                 column("YPGG", "规格", T::String, 20),      column("JXMC", "剂型", T::String, 10),
                 column("SCCJ", "生产厂家", T::String, 50),  column("JLDW", "单位", T::String, 4),
                 column("XSSL", "销售|数量", T::Float),      column("XSJE", "销售|金额", T::Float, 0, 2),
                 column("THSL", "退货|数量", T::Float),      column("THJE", "退货|金额", T::Float, 0, 2),
                 column("SXSL", "实际销售|数量", T::Float),  column("SXJE", "实际销售|金额", T::Float, 0, 2),
                 column("XSCB", "实际销售|成本", T::Float, 0, 2), column("XSML", "实际销售|毛利", T::Float, 0, 2),
                 column("XSMLL", "实际销售|毛利率(%)", T::Float, 0, 2), column("KCSL", "库存数量", T::Float)};
    return d;
}

QVariant shownFigure(double value)
{
    return std::abs(value) < 0.0000001 ? QVariant() : QVariant(value);
}

} // namespace

ListWindowDef ShiftDrugsWindow()
{
    return drugListDef();
}

TFormXS203::TFormXS203(QWidget *owner) : ListWindow(owner, ShiftDrugsWindow())
{
    int at = 0;
    PanelRow()->insertWidget(at++, radioGroup(Panel(), QStringLiteral("汇总类型"),
                                              {QStringLiteral("未交班单据"), QStringLiteral("今日单据")}, rbScope));
    PanelRow()->insertWidget(at++, new QLabel(QStringLiteral("药品类别："), Panel()));
    DBLookupComboboxEh_LB = new QComboBox(Panel());
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    PanelRow()->insertWidget(at, DBLookupComboboxEh_LB);
    m_categories.SetConnection(&MainDb());
    m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    m_categories.SetParams({QStringLiteral("T")});
    // Runs before the names are copied, so the combo box shows them as this call leaves them.
    IndentTreeList(m_categories, QStringLiteral("ALL"));
    for (m_categories.First(); !m_categories.Eof(); m_categories.Next())
        DBLookupComboboxEh_LB->addItem(m_categories.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_categories.FieldByName(QStringLiteral("BM")).AsString());
    // findData gives -1 when there is no "%" entry, and the first category is taken instead. With
    // no categories the combo box has no current item, its data reads as an empty string, and
    // ShiftDrugs takes that as all categories.
    DBLookupComboboxEh_LB->setCurrentIndex(std::max(DBLookupComboboxEh_LB->findData(QStringLiteral("%")), 0));
    if (ui::DataGridColumn *stock = Grid()->columnByField(QStringLiteral("KCSL")))
        stock->setVisible(!CheckSpecialRight(nullptr, QStringLiteral("POS_SEE_KCSL")));
}

void TFormXS203::tbHZClick()
{
    BusyCursor busy;
    // The figures are computed before the dataset is touched, so if ShiftDrugs throws, the
    // previous list stays as it was.
    const QList<ShiftDrugRow> drugs =
        ShiftDrugs(MainDb(), rbScope[1]->isChecked() ? ShiftScope::Today : ShiftScope::NotHandedOver,
                   DBLookupComboboxEh_LB->currentData().toString());
    db::Dataset &rows = Rows();
    // The frame makes the empty dataset of the columns; the rows are the drugs'.
    forms::RunList(MainDb(), Def(), Arguments(), CurrentRun(), rows);
    for (const ShiftDrugRow &d : drugs) {
        rows.Append();
        const std::pair<const char *, QString> texts[] = {{"YPBM", d.ypbm}, {"YPMC", d.ypmc}, {"YPGG", d.ypgg},
                                                         {"JXMC", d.jxmc}, {"SCCJ", d.sccj}, {"JLDW", d.jldw}};
        for (const auto &[field, text] : texts)
            rows.FieldByName(QLatin1String(field)).SetAsString(text);
        // The order must match kDrugFigures, since the two arrays are paired by index. With 10
        // sold and 3 taken back, index 4 holds sxsl() = 7 and goes to SXSL.
        const double figures[8] = {d.xssl, d.xsje, d.thsl, d.thje, d.sxsl(), d.sxje(), d.xscb, d.xsml};
        for (int i = 0; i < 8; ++i)
            rows.FieldByName(QLatin1String(kDrugFigures[i])).SetValue(shownFigure(figures[i]));
        // A drug sold for 50 and taken back for 50 has SXJE 0, so its rate stays empty instead of
        // being divided by zero. With SXJE 80 and XSML 20 the rate is 25.
        rows.FieldByName(QStringLiteral("XSMLL")).SetValue(d.hasMarginRate() ? QVariant(d.marginRate()) : QVariant());
        rows.FieldByName(QStringLiteral("KCSL")).SetValue(shownFigure(d.kcsl));
        rows.Post();
    }
    // Appending leaves the cursor on the last row, which is the totals, so the list is moved back
    // to its first drug.
    rows.First();
    ApplyGridLayout(*Grid(), QString());
    if (ui::DataGridColumn *stock = Grid()->columnByField(QStringLiteral("KCSL")))
        stock->setVisible(!CheckSpecialRight(nullptr, QStringLiteral("POS_SEE_KCSL")));
}

// ---- the counter menu's pop-up and the opener ------------------------------------------------

std::unique_ptr<QMenu> ShiftListMenu(QWidget *owner)
{
    auto menu = std::make_unique<QMenu>(owner);
    menu->setObjectName(QStringLiteral("PopupMenu_XSMX"));
    // The numbers stored with the entries are what ChooseShiftList decides by, so the captions can
    // change freely but the numbers cannot.
    menu->addAction(QStringLiteral("单据明细表(&D)"))->setData(202);
    menu->addAction(QStringLiteral("药品明细表(&S)"))->setData(203);
    return menu;
}

QDialog *ChooseShiftList(QWidget *owner)
{
    const std::unique_ptr<QMenu> menu = ShiftListMenu(owner);
    // The action belongs to the menu, so the menu has to live until the action's data has been
    // read below.
    const QAction *chosen = menu->exec(QCursor::pos());
    if (!chosen)
        return nullptr;
    // Whatever is not 202 opens the drug list, so a third menu entry would need its own test here.
    // The window is returned without being run; with a null owner it has no parent and the caller
    // must delete it.
    if (chosen->data().toInt() == 202)
        return new TFormXS202(owner);
    return new TFormXS203(owner);
}

void RegisterShiftListForms()
{
    // A function-local static is initialised once, so repeated calls register the kind a single
    // time.
    static const bool registered = [] {
        documents::DocumentKind kind;
        kind.kind = QStringLiteral("JBD");
        kind.formClass = QStringLiteral("TFormXS204");
        kind.caption = QStringLiteral("交接班单");
        documents::DocumentWindowKind window;
        window.modal = true;
        // Captures nothing, so it stays valid after this function returns. It blocks until the
        // window is closed and then destroys it.
        window.openModal = [](QWidget *owner, const QString &number) {
            std::unique_ptr<TFormXS204> form = TFormXS204::CreateForDocument(owner, number);
            ui::runModal(*form);
        };
        documents::RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::retail
