/*
 * Defines the purchase and the sales journal, listings by document line in which audited documents
 * and their returns run together by date. One column table drives both: JournalDef() makes grid
 * columns, sums and condition fields from it, and directionQuery() the select lists of the forward
 * and the return query, so the two carry the same fields in the same order. The windows add boxes
 * for partner, settlement state and, for sales, settlement method; a search first copies these
 * into the arguments the filters name, then lets the frame run. Each row carries its document's
 * type and number, which the double click uses to open it.
 */
#include "reports/journals/journals.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "reports/report_frame.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::reports {

using namespace lumora::core;
using forms::ListColumn;
using forms::ListFilter;
using forms::ListTotal;

namespace {

// One column of the journal: its expression in each direction (empty: the same), its field and
// caption, and the column the query-condition dialog tests (empty: not offered).
struct JournalColumn
{
    const char *forward;
    const char *backward; // nullptr: as forward
    const char *field;
    const char *caption;  // nullptr: no caption (ordering only)
    db::FieldType type;
    bool hidden;
    bool summed;
    const char *tested;
    // With both flags false the column belongs to both journals.
    bool sales = false;    // the sales journal only
    bool purchase = false; // the purchase journal only
};

using T = db::FieldType;

// In grid order. Returns carry no telephone and no note.
const JournalColumn kColumns[] = {
    {"Z.RQ", nullptr, "RQ", "单据日期", T::DateTime, false, false, "Z.RQ"},
    {"", "", "DJLX", "单据类型", T::String, false, false, ""},
    {"Z.ID", nullptr, "DJID", "单据编号", T::String, false, false, "Z.ID"},
    {"L.MC", nullptr, "YPLB", "药品类别", T::String, true, false, "L.MC"},
    {"M.YPBM", nullptr, "YPBM", "药品编码", T::String, false, false, "M.YPBM"},
    {"M.YPMC", nullptr, "YPMC", "药品名称", T::String, false, false, "M.YPMC"},
    {"Y.TYMC", nullptr, "TYMC", "通用名称", T::String, false, false, "Y.TYMC"},
    {"M.YPGG", nullptr, "YPGG", "规格", T::String, false, false, "M.YPGG"},
    {"M.JXMC", nullptr, "JXMC", "剂型", T::String, false, false, "M.JXMC"},
    {"M.CDMC", nullptr, "CDMC", "产地", T::String, false, false, "M.CDMC"},
    {"M.SCCJ", nullptr, "SCCJ", "生产厂家", T::String, false, false, "M.SCCJ"},
    {"M.SCPH", nullptr, "SCPH", "生产批号", T::String, false, false, "M.SCPH"},
    {"M.YXQZ", nullptr, "YXQZ", "有效期至", T::DateTime, false, false, "M.YXQZ"},
    {"M.JLDW", nullptr, "JLDW", "单位", T::String, false, false, "M.JLDW"},
    {"M.SL", "-M.SL", "SL", "数量", T::Float, false, true, "M.SL"},
    {"M.YJ", nullptr, "YJ", "原价", T::Float, false, false, "M.YJ", true},
    {"M.YJ", nullptr, "YJ", "原价", T::Float, true, false, "M.YJ", false, true},
    {"M.ZK", nullptr, "ZK", "折扣(%)", T::Float, false, false, "M.ZK", true},
    {"M.ZK", nullptr, "ZK", "折扣(%)", T::Float, true, false, "M.ZK", false, true},
    {"M.DJ", nullptr, "DJ", "单价", T::Float, false, false, "M.DJ"},
    {"M.JE", "-M.JE", "JE", "金额", T::Float, false, true, "M.JE"},
    {"M.RT", nullptr, "RT", "税率(%)", T::Float, true, false, "M.RT"},
    {"M.SE", "-M.SE", "SE", "税额", T::Float, true, true, "M.SE"},
    {"M.HJ", "-M.HJ", "HJ", "价税合计", T::Float, true, true, "M.HJ"},
    {"M.ZKJE", "-M.ZKJE", "ZKJE", "折扣额", T::Float, true, true, "M.ZKJE"},
    {"M.CBJJ", nullptr, "CBJJ", "成本均价", T::Float, true, false, "M.CBJJ", true},
    {"M.XSCB", "-M.XSCB", "XSCB", "销售成本", T::Float, true, true, "M.XSCB", true},
    {"M.XSML", "-M.XSML", "XSML", "销售毛利", T::Float, true, true, "M.XSML", true},
    {"Y.YXFL", nullptr, "YXFL", "营销分类", T::String, true, false, "Y.YXFL", true},
    {"Z.DWBM", nullptr, "DWBM", "客户编码", T::String, false, false, "Z.DWBM", true},
    {"Z.DWMC", nullptr, "DWMC", "客户名称", T::String, false, false, "Z.DWMC", true},
    {"Z.DWMC", nullptr, "DWMC", "供货商", T::String, false, false, "Z.DWMC", false, true},
    // The return header has no telephone: a condition on it could not run on both halves.
    {"Z.LXDH", "''", "LXDH", "联系电话", T::String, false, false, "", true},
    {"Z.BMMC", nullptr, "BMMC", "部门", T::String, false, false, "Z.BMMC"},
    {"M.CKMC", nullptr, "CKMC", "仓库", T::String, false, false, "M.CKMC"},
    {"Z.JBRMC", nullptr, "JBRMC", "经办人", T::String, true, false, "Z.JBRMC"},
    {"Z.ZDR", nullptr, "ZDR", "制单人", T::String, true, false, "Z.ZDR"},
    {"Z.SHR", nullptr, "SHR", "审核人", T::String, true, false, "Z.SHR"},
    {"Z.PJHM", nullptr, "PJHM", "票据号码", T::String, false, false, "Z.PJHM"},
    {"M.Notes", "''", "Notes", "备注", T::String, true, false, "", true},
    {"", "", "Sort", nullptr, T::Integer, true, false, ""},
    {"M.NB", nullptr, "NB", nullptr, T::Integer, true, false, ""},
    {"M.XH", nullptr, "XH", nullptr, T::Integer, true, false, ""},
};

// A field whose settings differ between the journals stands twice in kColumns, once marked for
// each. This test lets one of the two through, so a select never names a field twice: DWMC is 客户名称
// in sales and 供货商 in purchases.
bool inJournal(const JournalColumn &c, JournalKind kind)
{
    return kind == JournalKind::Sales ? !c.purchase : !c.sales;
}

struct Direction
{
    // Places a day's forward documents (1) before its returns (2) when RQ is equal.
    int sort;
    // Shown as DJLX and also handed to the document opener on a double click, so it is a key as
    // much as a caption.
    const char *kindName;
    const char *header;
    const char *lines;
    // Null where the journal offers no settlement method; the filter on it is then not added.
    const char *settlement;
};

// Indexed by two bools: the first is true for sales, the second for returns. The order of rows and
// entries must therefore stay purchase before sales and forward before return.
const Direction kDirections[2][2] = {
    {{1, "采购入库单", "RKD_ZB", "RKD_MX", nullptr}, {2, "采购退货单", "THD_ZB", "THD_MX", nullptr}},
    {{1, "销售出库单", "XSD_ZB", "XSD_MX", "XSD_JS"}, {2, "销售退货单", "XTD_ZB", "XTD_MX", "XTD_JS"}},
};

// Builds one half of a journal. In the SQL, Z is the document header, M its lines, Y the drug and
// L the drug's category; the expressions in kColumns rely on these four aliases.
forms::ListQuery directionQuery(JournalKind kind, bool returns)
{
    const Direction &d = kDirections[kind == JournalKind::Sales][returns];
    QStringList select;
    for (const JournalColumn &c : kColumns) {
        if (!inJournal(c, kind))
            continue;
        const QString field = QLatin1String(c.field);
        // Returns take the backward expression, which negates quantities and amounts so that sums
        // come out net: 10 sold and 3 returned give 10 and -3, a total of 7. Prices and rates have
        // no backward form and keep their sign.
        QString expression = QLatin1String(returns && c.backward ? c.backward : c.forward);
        // Sort and DJLX have empty expressions in the table because their value depends on the
        // direction; without this replacement the select would be malformed.
        if (field == QLatin1String("Sort"))
            expression = QString::number(d.sort);
        else if (field == QLatin1String("DJLX"))
            expression = db::Dialect::literal(QString::fromUtf8(d.kindName));
        select << expression + QStringLiteral(" as ") + field;
    }
    forms::ListQuery q;
    // arg() applies to the "from" text alone, so nothing in the select list is scanned for place
    // markers.
    q.select = QStringLiteral("select ") + select.join(QLatin1Char(','))
               + QStringLiteral(" from %1 Z,%2 M,BM_YP Y,BM_YPLB L").arg(QLatin1String(d.header), QLatin1String(d.lines));
    // The category is joined: a drug without a category row is never listed.
    q.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM and Y.LB=L.BM");
    // Only audited documents are listed. A null WJS counts as settled and needs its own test,
    // because in SQL neither WJS=0 nor WJS>0 holds for null.
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"), true),
                 ListFilter::equal(QStringLiteral("Z.DWBM"), kJournalPartner),
                 ListFilter::fixed(QStringLiteral("Z.WJS>0"), {}, kJournalUnsettled),
                 ListFilter::fixed(QStringLiteral("(Z.WJS=0 or Z.WJS is null)"), {}, kJournalSettled),
                 DrugVisibilityFilter(QStringLiteral("Y.BJ"))};
    // exists() instead of a join: a document settled by several methods would otherwise return
    // each of its lines several times and inflate the sums.
    if (d.settlement)
        q.filters << ListFilter::bound(
            QStringLiteral("exists(select 1 from %1 J where J.ID=Z.ID and J.BM=?)").arg(QLatin1String(d.settlement)),
            kJournalMethod);
    q.period = QStringLiteral("Z.RQ");
    return q;
}

} // namespace

// Turns the column table into the window's definition. Both journals share the layout of columns,
// paging and totals, and differ in names, date format, cost columns and the queries chosen by
// kind.
forms::ListWindowDef JournalDef(JournalKind kind)
{
    const bool sales = kind == JournalKind::Sales;
    forms::ListWindowDef d;
    d.formName = sales ? QStringLiteral("FormCX_LSZ_XS") : QStringLiteral("FormCX_LSZ_CG");
    d.caption = sales ? QStringLiteral("药品销售流水帐") : QStringLiteral("药品采购流水帐");
    d.modal = false;
    d.period = forms::ListPeriod::Today;
    d.department.shown = true;
    d.conditionCode = sales ? QStringLiteral("LSZ_XS") : QStringLiteral("LSZ_CG");
    d.searchAtOnce = false;
    d.sortByTitle = false; // a page sorted by itself would not be the journal's order
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                | forms::ButtonExit | forms::ButtonFormat;
    d.totals = forms::TotalRow::Footer;
    d.totalCaption = QStringLiteral("合计(记录:%1)");
    for (const JournalColumn &c : kColumns) {
        if (!inJournal(c, kind))
            continue;
        ListColumn column;
        column.field = QLatin1String(c.field);
        column.type = c.type;
        // The ordering fields Sort, NB and XH have no caption; they get neither the hidden flag
        // nor, further down, a condition entry.
        if (c.caption) {
            column.caption = QString::fromUtf8(c.caption);
            column.hidden = c.hidden;
        }
        if (c.summed)
            column.total = ListTotal::Sum;
        // DJLX holds text, so its footer cell is free for the caption with the record count.
        if (column.field == QLatin1String("DJLX"))
            column.total = ListTotal::Caption;
        // Sales show the time with the date, purchases the date alone. YXQZ is a plain date in
        // both journals.
        if (column.field == QLatin1String("RQ") && sales) {
            column.size = 20;
            column.format = QStringLiteral("yyyy-mm-dd hh:nn:ss");
        } else if (column.field == QLatin1String("RQ") || column.field == QLatin1String("YXQZ")) {
            column.format = QStringLiteral("YYYY/MM/DD");
        }
        d.columns << column;
        // An empty tested column still makes an entry, which marks the field as not offered. That
        // covers DJLX, a constant of each query, as well as LXDH and Notes, which returns lack.
        if (c.caption)
            d.conditionColumns.insert(column.field, QLatin1String(c.tested));
    }
    // Both queries come from the same kColumns loop, so their fields agree in name, number and
    // order. A column added to the table reaches both halves at once.
    d.queries = {directionQuery(kind, false), directionQuery(kind, true)};
    // The line number last makes the order total, so that pages neither skip nor repeat a line.
    d.paging.order = {QStringLiteral("RQ"), QStringLiteral("Sort"), QStringLiteral("DJID"), QStringLiteral("NB"),
                      QStringLiteral("XH")};
    d.paging.defaultSize = 1000;
    d.paging.forcedSize = 1000;
    d.layoutName = d.formName;
    // In purchases the prices and amounts are themselves cost. The window passes this list on with
    // the layout name, both when applying the layout and when editing it.
    if (!sales)
        d.costColumns = QStringLiteral("[YJ][DJ][SE][JE][HJ]");
    d.print.reportName = d.conditionCode;
    d.print.paper = 8;
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    d.print.computerDate = true;
    // Reads the current row, so receipts and returns each open in their own form. DJLX must stay
    // in the select list even if the column is hidden in the grid.
    d.drillDown = [](forms::ListWindow &w) {
        admin::OpenDocumentForm(&w, w.Rows().FieldByName(QStringLiteral("DJLX")).AsString(),
                                w.Rows().FieldByName(QStringLiteral("DJID")).AsString());
    };
    return d;
}

// ---- the windows -----------------------------------------------------------------------------

JournalWindow::JournalWindow(QWidget *owner, JournalKind kind)
    : forms::ListWindow(owner, JournalDef(kind)), m_kind(kind)
{
    // The code box holds what the query filters by, and the label beside it the partner's name. A
    // filled label also means that the code has been resolved, which Edit_WLDWExit() relies on.
    Edit_WLDW = new QLineEdit(Panel());
    Edit_WLDW->setObjectName(QStringLiteral("Edit_WLDW"));
    btWLDW = new QPushButton(QStringLiteral("..."), Panel());
    btWLDW->setObjectName(QStringLiteral("btWLDW"));
    btWLDW->setAutoDefault(false);
    // Without a focus policy, a click on the button leaves the focus in the code box, so
    // editingFinished does not fire and start a lookup just before the chooser opens.
    btWLDW->setFocusPolicy(Qt::NoFocus);
    stWLDW = new QLabel(Panel());
    stWLDW->setObjectName(QStringLiteral("stWLDW"));
    stWLDW->setMinimumWidth(120);
    CheckBox1 = new QCheckBox(QStringLiteral("未结清(未结算>0)"), Panel());
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("已结清(未结算=0)"), Panel());
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    insertControls({new QLabel(QStringLiteral("往来单位："), Panel()), Edit_WLDW, btWLDW, stWLDW, CheckBox1, CheckBox2});

    // 汇总, 条件, 打印, 导出, 格式, 表栏, 退出.
    if (PrintButton() && ExportButton())
        PanelRow()->insertWidget(PanelRow()->indexOf(ExportButton()), PrintButton());
    tbBL = new QPushButton(QStringLiteral("表栏[&B]"), Panel());
    tbBL->setObjectName(QStringLiteral("tbBL"));
    tbBL->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), tbBL);
    Grid()->setToolTip(QStringLiteral("双击－打开单据"));

    // textEdited fires for typing but not for setText(), so a code filled in by the chooser does
    // not clear the name that goes with it.
    connect(Edit_WLDW, &QLineEdit::textEdited, this, [this] { Edit_WLDWChange(); });
    // editingFinished comes on Enter and again on leaving the box; the checks in Edit_WLDWExit()
    // keep the second from repeating a finished lookup.
    connect(Edit_WLDW, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_WLDWExit(true); }); });
    connect(btWLDW, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btWLDWClick(); }); });
    connect(tbBL, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbBLClick(); }); });

    // Uses the same layout name and cost columns as tbBLClick(), so that both work on one layout.
    ApplyGridLayout(*Grid(), Def().layoutName, Def().costColumns);
}

JournalWindow::~JournalWindow() = default;

// Appends controls to the extra row, which the first call creates. A derived window can call it
// again from its constructor, and its controls then follow those already there.
void JournalWindow::insertControls(const QList<QWidget *> &widgets)
{
    // A row of their own below the period and the buttons: one row holds them all only on a
    // wide screen.
    if (!m_controlRow) {
        m_controlRow = new QHBoxLayout;
        TopRows()->addLayout(m_controlRow);
        m_controlRow->addStretch(1);
    }
    // The last item is the stretch, and new widgets go in front of it to stay left-aligned. After
    // the base window's six controls the count is 7, so the sales window's first control goes in
    // at 6.
    int at = m_controlRow->count() - 1;
    for (QWidget *w : widgets)
        m_controlRow->insertWidget(at++, w);
}

// Copies the boxes into the arguments under the names that directionQuery() gave its filters.
// Every argument is written on each run, so a cleared box replaces the value of the previous
// search.
void JournalWindow::collectArguments()
{
    SetArgument(kJournalPartner, Edit_WLDW->text().trimmed());
    SetArgument(kJournalUnsettled, CheckBox1->isChecked() ? QStringLiteral("1") : QString());
    SetArgument(kJournalSettled, CheckBox2->isChecked() ? QStringLiteral("1") : QString());
    // Only the entry for marked drugs is taken from the result; whatever else ReportArguments()
    // returns is left aside.
    const forms::ListArguments given = ReportArguments(Arguments());
    SetArgument(kHideMarkedArgument, given.value(kHideMarkedArgument));
}

void JournalWindow::tbHZClick()
{
    // Must come before the frame's search, which would otherwise run with the arguments of the
    // previous one.
    collectArguments();
    // The footer (count under DJLX, sums under the summed columns) is the frame's, over the
    // whole result.
    forms::ListWindow::tbHZClick();
}

void JournalWindow::tbBLClick()
{
    EditGridColumns(*Grid(), Def().layoutName, Def().costColumns);
}

// A name belongs to the code it was found for, so any typing drops it and makes the next exit look
// the code up again.
void JournalWindow::Edit_WLDWChange()
{
    stWLDW->clear();
}

void JournalWindow::Edit_WLDWExit(bool fromUser)
{
    const QString text = Edit_WLDW->text().trimmed();
    // An empty box means no partner filter, and a filled label means the code is already resolved;
    // neither needs a query.
    if (text.isEmpty() || !stWLDW->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    OpenCodeBoxLookup(found, QStringLiteral("BM_WLDW"), text, fromUser);
    TakePartnerRow(this, found, QStringLiteral("无符合条件的往来单位！"), Edit_WLDW, stWLDW);
}

void JournalWindow::btWLDWClick()
{
    QString code, name;
    // Cancelling leaves the code and name as they were. Sales ask the chooser for KH, purchases
    // for GHS.
    if (!ChoosePartner(code, name, m_kind == JournalKind::Sales ? QStringLiteral("KH") : QStringLiteral("GHS")))
        return;
    Edit_WLDW->setText(code);
    stWLDW->setText(name);
}

TFormCX_LSZ_CG::TFormCX_LSZ_CG(QWidget *owner) : JournalWindow(owner, JournalKind::Purchase) {}

TFormCX_LSZ_XS::TFormCX_LSZ_XS(QWidget *owner) : JournalWindow(owner, JournalKind::Sales)
{
    SQL_BM_JSFS.SetConnection(&MainDb());
    // The list is read once, when the window is built, so methods changed later appear only in a
    // newly opened window.
    SQL_BM_JSFS.SetSQL(QStringLiteral("select BM,MC from BM_JSFS where QY_FLAG=? and LX<9 order by BM"));
    SQL_BM_JSFS.SetParams({QStringLiteral("T")});
    SQL_BM_JSFS.Open();
    DBLookupComboBox_JSFS = new QComboBox(Panel());
    DBLookupComboBox_JSFS->setObjectName(QStringLiteral("DBLookupComboBox_JSFS"));
    // "%" sorts before every code, so 全部 comes first.
    DBLookupComboBox_JSFS->addItem(QStringLiteral("全部"), QStringLiteral("%"));
    // The box shows the name and keeps the code as item data; the code is what collectArguments()
    // passes on.
    for (SQL_BM_JSFS.First(); !SQL_BM_JSFS.Eof(); SQL_BM_JSFS.Next())
        DBLookupComboBox_JSFS->addItem(SQL_BM_JSFS.FieldByName(QStringLiteral("MC")).AsString(),
                                       SQL_BM_JSFS.FieldByName(QStringLiteral("BM")).AsString());
    insertControls({new QLabel(QStringLiteral("结算方式："), Panel()), DBLookupComboBox_JSFS});
    // clicked is emitted for the user's clicks and not for setChecked(), so clearing the other box
    // does not call back into its handler.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
}

// Settled and unsettled exclude each other, so ticking one clears the other. Unticking changes
// nothing else, which leaves both off as the way to list all documents.
void TFormCX_LSZ_XS::CheckBox1Click()
{
    if (CheckBox1->isChecked())
        CheckBox2->setChecked(false);
}

void TFormCX_LSZ_XS::CheckBox2Click()
{
    if (CheckBox2->isChecked())
        CheckBox1->setChecked(false);
}

void TFormCX_LSZ_XS::collectArguments()
{
    // The base fills the partner, settlement state and visibility arguments; without this call
    // they would keep the values of the previous run.
    JournalWindow::collectArguments();
    SetArgument(kJournalMethod, DBLookupComboBox_JSFS->currentData().toString());
}

} // namespace lumora::reports
