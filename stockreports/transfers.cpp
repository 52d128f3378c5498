/*
 * Describes and builds the windows that report stock transfers between departments: a summary by
 * drug and a detail by document line, each for the sending or the receiving side. The descriptions
 * hold columns, SQL and named filters; the windows supply the values of those names from their
 * boxes whenever arguments are collected. "%" means no restriction throughout. Both windows share
 * the free functions here for boxes and arguments, and their datasets must be connected before the
 * boxes are built.
 */
#include "stockreports/transfers.h"

#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumora::stockreports {

using namespace lumora::core;
using forms::ListColumn;
using forms::ListFilter;
using forms::ListTotal;

namespace {

// The aliases Z, M and Y are used by the joins, filters and select lists below, so they can only
// be changed together.
const QString kTables = QStringLiteral("DBD_ZB Z,DBD_MX M,BM_YP Y");
// An inner join: a transfer line whose drug is not in BM_YP appears in neither report.
const QString kJoins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");

bool out(TransferSide side)
{
    return side == TransferSide::Out;
}

// Each side's department with its sections and its warehouse; the operator's scope stands in for
// "全部" on the side the report is about only.
QList<ListFilter> sideFilters(TransferSide side)
{
    // Both departments and both warehouses are filtered on either side; the side only decides
    // which department gets the scope flag.
    return {ListFilter::prefix(QStringLiteral("Z.DCBMBM"), kSendingDepartment, out(side)),
            ListFilter::equal(QStringLiteral("Z.DCCKBM"), kSendingWarehouse),
            ListFilter::prefix(QStringLiteral("Z.DRBMBM"), kReceivingDepartment, !out(side)),
            ListFilter::equal(QStringLiteral("Z.DRCKBM"), kReceivingWarehouse),
            ListFilter::prefix(QStringLiteral("Y.LB"), reports::kCategoryArgument, false),
            reports::DrugVisibilityFilter()};
}

QVariantMap printVariables(forms::ListWindow &window)
{
    // Boxes are found by object name, so the names given in buildBoxes must stay equal to those
    // used here. A box that is not found prints as empty text.
    const auto text = [&](const char *name) {
        auto *box = window.findChild<QComboBox *>(QLatin1String(name));
        return box ? box->currentText().trimmed() : QString();
    };
    return {{QStringLiteral("调出部门"), text("DBLookupComboboxEh_DCBM")},
            {QStringLiteral("调入部门"), text("DBLookupComboboxEh_DRBM")},
            {QStringLiteral("调出仓库"), text("DBLookupComboboxEh_DCCK")},
            {QStringLiteral("调入仓库"), text("DBLookupComboboxEh_DRCK")}};
}

QComboBox *comboBox(QWidget *window, const char *name)
{
    auto *box = new QComboBox(window);
    box->setObjectName(QLatin1String(name));
    return box;
}

void fill(QComboBox *box, db::Dataset &list)
{
    // Without the blocker, clearing and adding would fire currentIndexChanged and run the
    // department handlers on a half-filled box.
    const QSignalBlocker quiet(box);
    box->clear();
    for (list.First(); !list.Eof(); list.Next())
        box->addItem(list.FieldByName(QStringLiteral("MC")).AsString(), list.FieldByName(QStringLiteral("BM")).AsString());
    // Selects "%" where the list has it. findData gives -1 otherwise, and max turns that into the
    // first entry.
    box->setCurrentIndex(std::max(0, box->findData(QStringLiteral("%"))));
}

QString boxValue(const QComboBox *box)
{
    // A disabled, absent or empty box counts as "%", so callers need not treat a warehouse box
    // without a department separately.
    const QString v = box && box->isEnabled() ? box->currentData().toString() : QString();
    return v.isEmpty() ? QStringLiteral("%") : v;
}

// The warehouses of the chosen department and "全部"; under "全部" the box is disabled.
void followDepartment(const QComboBox *department, QComboBox *warehouse, db::Dataset &list)
{
    const QString code = boxValue(department);
    // fill() sets a blocker of its own on the same box. QSignalBlocker restores the earlier state,
    // so signals remain blocked until this one ends too.
    const QSignalBlocker quiet(warehouse);
    // Cleared before the test for "%", so that no warehouse of the previous department is left in
    // the disabled box.
    warehouse->clear();
    if (code == QLatin1String("%")) {
        warehouse->setEnabled(false);
        return;
    }
    OpenWarehouseList(list, code, QStringLiteral("ALL"));
    fill(warehouse, list);
    warehouse->setEnabled(true);
}

// The frame's department box becomes the scoped side's; the other boxes go into `row` from
// `at` on, the scoped side's warehouse first.
template <class Window>
void buildBoxes(Window &window, TransferSide side, QHBoxLayout *row, int at, TransferBoxes &b, db::Dataset &others)
{
    // The scoped box is named after the side it serves, because the print variables look boxes up
    // by name.
    QComboBox *scoped = window.DepartmentBox();
    scoped->setObjectName(out(side) ? QStringLiteral("DBLookupComboboxEh_DCBM") : QStringLiteral("DBLookupComboboxEh_DRBM"));
    window.DepartmentLabel()->setText(out(side) ? QStringLiteral("调出部门：") : QStringLiteral("调入部门："));
    QComboBox *other = comboBox(&window, out(side) ? "DBLookupComboboxEh_DRBM" : "DBLookupComboboxEh_DCBM");
    OpenDepartmentList(others, false, false, QStringLiteral("ALL"));
    fill(other, others);
    // From here on DCBM is the sending and DRBM the receiving department whatever the side, so
    // handlers and argument collection need no case for it.
    b.DBLookupComboboxEh_DCBM = out(side) ? scoped : other;
    b.DBLookupComboboxEh_DRBM = out(side) ? other : scoped;
    b.DBLookupComboboxEh_DCCK = comboBox(&window, "DBLookupComboboxEh_DCCK");
    b.DBLookupComboboxEh_DRCK = comboBox(&window, "DBLookupComboboxEh_DRCK");
    // Advances the position with every widget, so captions and boxes end up in the order of the
    // calls.
    const auto add = [&](const QString &caption, QWidget *w) {
        row->insertWidget(at++, new QLabel(caption, &window));
        row->insertWidget(at++, w);
    };
    if (out(side)) {
        add(QStringLiteral("调出仓库："), b.DBLookupComboboxEh_DCCK);
        add(QStringLiteral("调入部门："), b.DBLookupComboboxEh_DRBM);
        add(QStringLiteral("调入仓库："), b.DBLookupComboboxEh_DRCK);
    } else {
        add(QStringLiteral("调入仓库："), b.DBLookupComboboxEh_DRCK);
        add(QStringLiteral("调出部门："), b.DBLookupComboboxEh_DCBM);
        add(QStringLiteral("调出仓库："), b.DBLookupComboboxEh_DCCK);
    }
    // A local pointer is captured by value; the lambdas outlive this call. Passing it as context
    // also ends the connections with the window.
    Window *w = &window;
    QObject::connect(b.DBLookupComboboxEh_DCBM, &QComboBox::currentIndexChanged, w,
                     [w] { RunGuarded(w, [w] { w->DBLookupComboboxEh_DCBMKeyValueChanged(); }); });
    QObject::connect(b.DBLookupComboboxEh_DRBM, &QComboBox::currentIndexChanged, w,
                     [w] { RunGuarded(w, [w] { w->DBLookupComboboxEh_DRBMKeyValueChanged(); }); });
    // Filling the boxes raised no signals, so the warehouse boxes get their first state here. This
    // has to come after both exist: under "%" they start disabled.
    window.DBLookupComboboxEh_DCBMKeyValueChanged();
    window.DBLookupComboboxEh_DRBMKeyValueChanged();
}

void collectBoxes(forms::ListWindow &window, const TransferBoxes &b)
{
    // Uses the names that sideFilters gave its filters. Every name is set on each call, so no
    // value of an earlier search remains.
    window.SetArgument(kSendingDepartment, boxValue(b.DBLookupComboboxEh_DCBM));
    window.SetArgument(kSendingWarehouse, boxValue(b.DBLookupComboboxEh_DCCK));
    window.SetArgument(kReceivingDepartment, boxValue(b.DBLookupComboboxEh_DRBM));
    window.SetArgument(kReceivingWarehouse, boxValue(b.DBLookupComboboxEh_DRCK));
}

// Captions are Chinese and decoded as UTF-8, whereas field names and formats are plain Latin-1.
// Without a format the column keeps its default.
ListColumn column(const char *field, const char *caption, db::FieldType type = db::FieldType::String, int size = 0,
                  ListTotal total = ListTotal::None, const char *format = nullptr)
{
    ListColumn c;
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.type = type;
    c.size = size;
    c.total = total;
    if (format)
        c.format = QLatin1String(format);
    return c;
}

} // namespace

// ---- descriptions --------------------------------------------------------------------------

reports::ReportDef TransferSummaryDef(TransferSide side)
{
    reports::ReportDef d;
    d.formName = out(side) ? QStringLiteral("FormKc106") : QStringLiteral("FormKc108");
    d.caption = out(side) ? QStringLiteral("调出药品汇总表") : QStringLiteral("调入药品汇总表");
    d.code = out(side) ? QStringLiteral("KC106") : QStringLiteral("KC108");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.print.variables = printVariables;
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.totals = forms::TotalRow::Last;
    d.columns = reports::DrugColumns();
    d.columns << reports::AmountColumn(QStringLiteral("DBSL"), QStringLiteral("调拨数量"))
              << reports::AmountColumn(QStringLiteral("DBJE"), QStringLiteral("调拨金额"))
              << reports::AmountColumn(QStringLiteral("DBCB"), QStringLiteral("调拨成本"))
              << reports::AmountColumn(QStringLiteral("DBCE"), QStringLiteral("调拨差额"));
    // The difference is the margin between the transfer price and the cost: "SEE_CE" shows it.
    if (CheckSpecialRight(nullptr, QStringLiteral("SEE_CE")))
        d.columns.last().caption.clear();
    // The bracketed names must match the column fields above; a renamed field would no longer be
    // treated as a cost column.
    d.costColumns = QStringLiteral("[DBJE][DBCB][DBCE]");
    d.boxes.category = true;
    d.drugPicture = true;
    // The same drug columns are selected and grouped, leaving only the four sums as aggregates.
    // One row therefore stands for one drug over all its transfer lines.
    reports::ReportQuery q = reports::AuditedStatement(
        QStringLiteral("select ") + reports::kDrugSelect + QStringLiteral(",sum(M.SL),sum(M.JE),sum(M.DBCB),sum(M.DBCE)"),
        kTables, kJoins, QStringLiteral("group by ") + reports::kDrugSelect, sideFilters(side));
    // The fields name the selected values by position: the drug's columns first, then the sums of
    // SL, JE, DBCB and DBCE. A change in one list needs the same change in the other.
    q.fields = reports::DrugFields() << QStringLiteral("+DBSL") << QStringLiteral("+DBJE") << QStringLiteral("+DBCB")
                                     << QStringLiteral("+DBCE");
    d.statements = {q};
    d.arguments = reports::AuditedOnly;
    return d;
}

forms::ListWindowDef TransferDetailDef(TransferSide side)
{
    forms::ListWindowDef d;
    d.formName = out(side) ? QStringLiteral("FormKc107") : QStringLiteral("FormKc109");
    d.caption = out(side) ? QStringLiteral("调出药品明细表") : QStringLiteral("调入药品明细表");
    d.modal = false;
    d.period = forms::ListPeriod::Today;
    d.department.shown = true;
    d.department.noClinics = false;
    // The window opens empty and runs only on a search, so the boxes can be set before a large
    // query starts.
    d.searchAtOnce = false;
    d.sortByTitle = false;
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.totals = forms::TotalRow::Footer;
    // The text appears under the document number, the column marked ListTotal::Caption, with %1 as
    // the number of records.
    d.totalCaption = QStringLiteral("合计(记录:%1)");
    using T = db::FieldType;
    d.columns = {column("RQ", "单据日期", T::DateTime, 0, ListTotal::None, "yyyy-mm-dd hh:nn:ss"),
                 column("ID", "单据编号", T::String, 30, ListTotal::Caption),
                 column("YPBM", "药品编码", T::String, 20),
                 column("YPMC", "药品名称", T::String, 50),
                 column("YPGG", "规格", T::String, 50),
                 column("JXMC", "剂型", T::String, 10),
                 column("SCCJ", "生产厂家", T::String, 50),
                 column("SCPH", "生产批号", T::String, 20),
                 column("YXQZ", "有效期至", T::DateTime, 0, ListTotal::None, "YYYY/MM/DD"),
                 column("JLDW", "单位", T::String, 10),
                 column("SL", "数量", T::Float, 0, ListTotal::Sum),
                 column("DJ", "单价", T::Float),
                 column("JE", "金额", T::Float, 0, ListTotal::Sum),
                 column("DCBMMC", "调出部门", T::String, 50),
                 column("DRBMMC", "调入部门", T::String, 50),
                 column("JBRMC", "经办人", T::String, 20),
                 column("ZDR", "制单人", T::String, 20),
                 column("SHR", "审核人", T::String, 20)};
    forms::ListQuery q;
    // Selects its fields in the same order as the columns above.
    q.select = QStringLiteral("select Z.RQ,Z.ID,M.YPBM,M.YPMC,M.YPGG,M.JXMC,M.SCCJ,M.SCPH,M.YXQZ,M.JLDW,M.SL,M.DJ,M.JE,"
                              "Z.DCBMMC,Z.DRBMMC,Z.JBRMC,Z.ZDR,Z.SHR from ")
               + kTables;
    q.joins = kJoins;
    q.filters = sideFilters(side);
    // A fixed condition that no box can lift: only documents with SH = 'T' are listed.
    q.filters.prepend(ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}));
    // Only the detail can be narrowed to one document, drug or manufacturer. The values come from
    // its own text boxes.
    q.filters << ListFilter::equal(QStringLiteral("Z.ID"), kTransferDocument)
              << ListFilter::equal(QStringLiteral("M.YPBM"), kTransferDrug)
              << ListFilter::equal(QStringLiteral("M.SCCJ"), reports::kManufacturerArgument);
    q.period = QStringLiteral("Z.RQ");
    // Sorting by document first keeps the lines of one transfer together.
    q.tail = QStringLiteral("order by Z.ID,M.NB");
    d.queries = {q};
    // The layout is applied and edited under this name, so the sending and receiving windows keep
    // separate column settings.
    d.layoutName = d.formName;
    d.costColumns = QStringLiteral("[DJ][JE]");
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.print.reportName = out(side) ? QStringLiteral("KC107") : QStringLiteral("KC109");
    d.print.variables = printVariables;
    d.drillDown = [](forms::ListWindow &w) {
        ShowDrugPicture(w.Rows().FieldByName(QStringLiteral("YPBM")).AsString(), w.Argument(QStringLiteral("department")));
    };
    return d;
}

// ---- the summary -----------------------------------------------------------------------------

TransferSummaryWindow::TransferSummaryWindow(QWidget *owner, TransferSide side)
    : reports::ReportWindow(owner, TransferSummaryDef(side))
{
    // The connections must be set first: building the boxes already opens the department list and
    // can open the warehouse lists.
    for (db::Dataset *d : {&m_others, &m_sendingWarehouses, &m_receivingWarehouses})
        d->SetConnection(&MainDb());
    buildBoxes(*this, side, ControlRow(), 0, Boxes, m_others);
}

TransferSummaryWindow::~TransferSummaryWindow() = default;

void TransferSummaryWindow::DBLookupComboboxEh_DCBMKeyValueChanged()
{
    followDepartment(Boxes.DBLookupComboboxEh_DCBM, Boxes.DBLookupComboboxEh_DCCK, m_sendingWarehouses);
}

void TransferSummaryWindow::DBLookupComboboxEh_DRBMKeyValueChanged()
{
    followDepartment(Boxes.DBLookupComboboxEh_DRBM, Boxes.DBLookupComboboxEh_DRCK, m_receivingWarehouses);
}

void TransferSummaryWindow::collectArguments()
{
    // The base collects its own arguments first, so the values of the four transfer boxes are set
    // last and stand.
    reports::ReportWindow::collectArguments();
    collectBoxes(*this, Boxes);
}

// ---- the detail ------------------------------------------------------------------------------

TransferDetailWindow::TransferDetailWindow(QWidget *owner, TransferSide side)
    : forms::ListWindow(owner, TransferDetailDef(side))
{
    for (db::Dataset *d : {&m_others, &m_sendingWarehouses, &m_receivingWarehouses, &m_categories})
        d->SetConnection(&MainDb());
    // Unlike the summary, which uses the control row, the detail puts its boxes into rows of their
    // own.
    auto *row = new QHBoxLayout;
    TopRows()->addLayout(row);
    buildBoxes(*this, side, row, 0, Boxes, m_others);
    DBLookupComboboxEh_LB = comboBox(this, "DBLookupComboboxEh_LB");
    reports::FillCategoryBox(DBLookupComboboxEh_LB, m_categories);
    row->addWidget(new QLabel(QStringLiteral("药品类别："), this));
    row->addWidget(DBLookupComboboxEh_LB);
    row->addStretch(1);

    auto *codes = new QHBoxLayout;
    TopRows()->addLayout(codes);
    // Typing clears the name, leaving the box looks the text up, and the button opens the picker.
    // The handlers reach the widgets through members assigned just below, which works because they
    // run only on later events.
    const reports::CodeBox drug = reports::AddCodeBox(
        this, codes, QStringLiteral("药品名称："), QStringLiteral("Edit_YPBM"), QStringLiteral("btYPBM"),
        QStringLiteral("stYPMC"), [this] { Edit_YPBMChange(); }, [this] { Edit_YPBMExit(true); },
        [this] { btYPBMClick(); });
    Edit_YPBM = drug.edit;
    btYPBM = drug.button;
    stYPMC = drug.name;
    const reports::CodeBox maker = reports::AddCodeBox(
        this, codes, QStringLiteral("生产厂家："), QStringLiteral("Edit_SCCJ"), QStringLiteral("btChoiceSCCJ"),
        QStringLiteral("stSCCJ"), [this] { Edit_SCCJChange(); }, [this] { Edit_SCCJExit(true); },
        [this] { btChoiceSCCJClick(); });
    Edit_SCCJ = maker.edit;
    btChoiceSCCJ = maker.button;
    stSCCJ = maker.name;
    Edit_ID = new QLineEdit(this);
    Edit_ID->setObjectName(QStringLiteral("Edit_ID"));
    codes->addWidget(new QLabel(QStringLiteral("单据号码："), this));
    codes->addWidget(Edit_ID);
    codes->addStretch(1);

    tbBL = new QPushButton(QStringLiteral("表栏[&B]"), Panel());
    tbBL->setObjectName(QStringLiteral("tbBL"));
    // Otherwise Enter in one of the text boxes could press this button, as dialogs do with
    // auto-default buttons.
    tbBL->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), tbBL);
    connect(tbBL, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbBLClick(); }); });
    Grid()->setToolTip(QStringLiteral("双击－显示药品图例(片) "));
    // Applied with the cost columns named in the description, so that saved widths and hidden cost
    // data affect the same grid.
    ApplyGridLayout(*Grid(), Def().layoutName, Def().costColumns);
}

TransferDetailWindow::~TransferDetailWindow() = default;

void TransferDetailWindow::DBLookupComboboxEh_DCBMKeyValueChanged()
{
    followDepartment(Boxes.DBLookupComboboxEh_DCBM, Boxes.DBLookupComboboxEh_DCCK, m_sendingWarehouses);
}

void TransferDetailWindow::DBLookupComboboxEh_DRBMKeyValueChanged()
{
    followDepartment(Boxes.DBLookupComboboxEh_DRBM, Boxes.DBLookupComboboxEh_DRCK, m_receivingWarehouses);
}

void TransferDetailWindow::collectArguments()
{
    collectBoxes(*this, Boxes);
    SetArgument(reports::kCategoryArgument, boxValue(DBLookupComboboxEh_LB));
    // The text itself is the condition, whether or not a name was found for it; an empty box
    // becomes "%".
    const QString drug = Edit_YPBM->text().trimmed();
    SetArgument(kTransferDrug, drug.isEmpty() ? QStringLiteral("%") : drug);
    // Here the looked-up name is used and not the typed text, because this value is compared with
    // M.SCCJ. Text that was not resolved to a name does not restrict the list.
    const QString maker = stSCCJ->text();
    SetArgument(reports::kManufacturerArgument, maker.trimmed().isEmpty() ? QStringLiteral("%") : maker);
    const QString document = Edit_ID->text().trimmed();
    SetArgument(kTransferDocument, document.isEmpty() ? QStringLiteral("%") : document);
    // This window is not a ReportWindow, so the value that the reports' arguments carry for marked
    // drugs is fetched by hand.
    SetArgument(reports::kHideMarkedArgument, reports::ReportArguments({}).value(reports::kHideMarkedArgument));
}

void TransferDetailWindow::tbHZClick()
{
    // Must come before the base's search, which would otherwise run with the arguments of the
    // previous one.
    collectArguments();
    forms::ListWindow::tbHZClick();
}

void TransferDetailWindow::tbBLClick()
{
    EditGridColumns(*Grid(), Def().layoutName);
}

void TransferDetailWindow::Edit_YPBMChange()
{
    // An empty name marks the text as not looked up yet; Edit_YPBMExit relies on this.
    stYPMC->clear();
}

void TransferDetailWindow::Edit_YPBMExit(bool fromUser)
{
    const QString text = Edit_YPBM->text().trimmed();
    // Nothing to look up when the box is empty, and a name still shown means that the text was
    // resolved and not changed since.
    if (text.isEmpty() || !stYPMC->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    // Typed text may be a code, barcode, initials or name and can match several drugs. After the
    // picker it is a known code, so an exact match is enough.
    if (fromUser) {
        const SqlCondition q = TypedDrugQuery(MainDb().dialect(), text,
                                              TypedCode | TypedBarcode | TypedInitials | TypedName, false);
        found.SetSQL(q.sql);
        found.SetParams(q.params);
    } else {
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=? order by LB,BM"));
        found.SetParams({text});
    }
    found.Open();
    if (found.IsEmpty()) {
        // The text stays and still names the drug of the run (which then finds nothing).
        ShowMsgBox(this, QStringLiteral("无符合条件的药品！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // When this returns true the lookup ends and both text and name stay as they are; otherwise
    // the current row of the result is used.
    if (PickDrugRow(found))
        return;
    {
        // Replacing initials or a barcode with the code is not typing, so the change handler must
        // not run for it.
        const QSignalBlocker quiet(Edit_YPBM);
        Edit_YPBM->setText(found.FieldByName(QStringLiteral("BM")).AsString());
    }
    stYPMC->setText(found.FieldByName(QStringLiteral("MC")).AsString());
}

void TransferDetailWindow::btYPBMClick()
{
    QStringList list{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    Edit_YPBM->setText(list.first());
    // Setting the same code again raises no change signal. The name is therefore cleared
    // explicitly, or Edit_YPBMExit would return early and keep the old one.
    stYPMC->clear();
    Edit_YPBMExit(false);
}

void TransferDetailWindow::Edit_SCCJChange()
{
    stSCCJ->clear();
}

void TransferDetailWindow::Edit_SCCJExit(bool fromUser)
{
    // The lookup is shared with the reports and fills the name label, which collectArguments reads
    // as the manufacturer.
    reports::ManufacturerBoxExit(this, Edit_SCCJ, stSCCJ, fromUser);
}

void TransferDetailWindow::btChoiceSCCJClick()
{
    reports::ChooseManufacturerBox(Edit_SCCJ, stSCCJ);
}

} // namespace lumora::stockreports
