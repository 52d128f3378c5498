/*
 * Shows the audited transfers bound for a receiving department in two list windows, one for the
 * receipt and one for the acceptance, and lets the user confirm or cancel that step. A shared base
 * window loads the headers of the period. It opens the lines of the current header and keeps edits
 * to them pending. The command button hands the header row and those pending lines to the posting
 * functions, then reloads the list. The derived windows supply line columns, extra editors and the
 * posting calls. Their constructors must call finishSetup themselves, because it relies on their
 * overrides.
 */
#include "inventory/transfer/transfer_lists.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/signoff/sign_off.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/arrival/check_pictures.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::inventory {

using namespace lumora::documents;
using forms::ListColumn;

namespace {

const QString kPrompt = QStringLiteral("提示：");

// Field names and formats are plain Latin-1, but captions are Chinese source text and need the
// UTF-8 conversion. Float columns also get a scale of 2, whatever their display format shows.
ListColumn column(const char *field, const char *caption, db::FieldType type = db::FieldType::String,
                  const char *format = "")
{
    ListColumn c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.type = type;
    c.size = 100;
    if (type == db::FieldType::Float)
        c.scale = 2;
    c.format = QString::fromLatin1(format);
    return c;
}

// One definition serves both windows, so the flags, hidden columns and filters must stay in step
// with what CurrentDone, DoneRefusal and the posting functions read from the row.
forms::ListWindowDef sideDef(bool acceptance)
{
    forms::ListWindowDef w;
    w.formName = acceptance ? QStringLiteral("FormKC_DRYS") : QStringLiteral("FormKC_DRSH");
    w.caption = acceptance ? QStringLiteral("调入验收") : QStringLiteral("调入收货");
    w.modal = false;
    w.period = forms::ListPeriod::Today;
    w.department = {.shown = true, .label = QStringLiteral("部门："), .noClinics = false, .scoped = true};
    const auto date = db::FieldType::DateTime;
    const auto number = db::FieldType::Float;
    w.columns = {column("RQ", "开单日期", date, "yyyy-MM-dd"), column("ID", "单据编号"),
                 column("DCBMMC", "调出部门"), column("DCCKMC", "调出仓库"), column("DRBMMC", "调入部门"),
                 column("DRCKMC", "调入仓库"), column("ZSL", "总数量", number, "0.##"),
                 column("ZJE", "总金额", number, "0.00")};
    if (!acceptance)
        w.columns << column("YSGJ", "运输工具") << column("QYSJ", "起运时间", date, "yyyy-MM-dd hh:mm")
                  << column("DHSJ", "到货时间", date, "yyyy-MM-dd hh:mm") << column("QR", "已收货")
                  << column("QRR", "收货人") << column("QRRQ", "收货日期", date, "yyyy-MM-dd");
    // YS is a column of both windows: the receipt needs it too, because DoneRefusal reads it
    // before a receipt is cancelled.
    w.columns << column("YS", "已验收") << column("YSR", "验收人") << column("YSRQ", "验收日期", date, "yyyy-MM-dd")
              << column("BZ", "备注");
    // The flags the actions compare with the stored row, and what the lines need of the header.
    for (const char *hidden : {"SH", "PZH", "DRBMBM", "DRCKBM"})
        w.columns << column(hidden, "");
    // The receipt window already has QR among its visible columns. The acceptance adds it hidden,
    // because its row must also carry the flag as the list read it.
    if (acceptance)
        w.columns << column("QR", "");
    forms::ListQuery q;
    q.select = QStringLiteral("select * from DBD_ZB");
    q.filters << forms::ListFilter::fixed(QStringLiteral("SH=?"), {QStringLiteral("T")});
    // A transfer reaches the acceptance list only after its receipt is confirmed, and leaves it
    // again when the receipt is cancelled.
    if (acceptance)
        q.filters << forms::ListFilter::fixed(QStringLiteral("QR=?"), {QStringLiteral("T")});
    // The names "department" and "view" must match the arguments the base constructor and
    // switchView set. The coalesce makes a flag that was never written count as 'F', so a transfer
    // with a null YS appears in the pending view instead of in neither.
    q.filters << forms::ListFilter::prefix(QStringLiteral("DRBMBM"), QStringLiteral("department"))
              << forms::ListFilter::exact(acceptance ? QStringLiteral("coalesce(YS,'F')") : QStringLiteral("coalesce(QR,'F')"),
                                          QStringLiteral("view"));
    q.period = QStringLiteral("RQ");
    q.tail = QStringLiteral("order by RQ,ID");
    w.queries = {q};
    w.sortByTitle = false;
    w.searchAtOnce = false;
    w.buttons = forms::ButtonSearch | forms::ButtonExit;
    w.costColumns = QStringLiteral("[ZJE]");
    return w;
}

// Columns are read-only unless asked otherwise, and a blue title tells the user which ones accept
// typing.
void addLineColumn(ui::DataGrid &grid, const char *field, const char *caption, bool editable = false)
{
    ui::DataGridColumn &c = grid.addColumn(QString::fromLatin1(field), QString::fromUtf8(caption));
    c.setReadOnly(!editable);
    if (editable)
        c.setTitleColor(Qt::blue);
}

// The columns both windows share. Footers are set through columnByField without a null check, so
// YPBM, SL and JE must be added before their footer is requested.
void addDrugColumns(ui::DataGrid &grid)
{
    addLineColumn(grid, "XH", "序号");
    addLineColumn(grid, "YPBM", "药品编码");
    grid.columnByField(QStringLiteral("YPBM"))->setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
    addLineColumn(grid, "YPMC", "药品名称");
    addLineColumn(grid, "YPGG", "规格");
    addLineColumn(grid, "JXMC", "剂型");
    addLineColumn(grid, "CDMC", "产地");
    addLineColumn(grid, "SCCJ", "生产厂家");
    addLineColumn(grid, "PZWH", "批准文号");
    addLineColumn(grid, "SCPH", "批号");
    addLineColumn(grid, "SCRQ", "生产日期");
    addLineColumn(grid, "YXQZ", "有效期至");
    addLineColumn(grid, "JLDW", "单位");
    addLineColumn(grid, "SL", "数量");
    addLineColumn(grid, "DJ", "单价");
    addLineColumn(grid, "JE", "金额");
    addLineColumn(grid, "JS", "整件数");
    addLineColumn(grid, "SS", "散装数");
    for (const char *sum : {"SL", "JE"})
        grid.columnByField(QLatin1String(sum))->setFooter(ui::FooterKind::Sum);
}

// Every line, last to first, gets the value in the column.
void setEveryLine(db::Dataset &lines, const char *column, const QVariant &value)
{
    if (!lines.Active())
        return;
    // Record numbers start at 1, so three lines are visited as 3, 2, 1 and the cursor ends on the
    // first line, not where the user left it.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        SetFieldIfDifferent(lines, column, value);
        // A row still in Browse took no change, so there is nothing to post.
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
    }
}

} // namespace

// ---- shared ---------------------------------------------------------------------------------------

forms::ListWindowDef TransferSideDef(bool acceptance)
{
    // Makes the definition available outside this source, where sideDef itself is not visible.
    return sideDef(acceptance);
}

// The starting arguments are any department ("%") and the pending view ("F"). The grids and
// buttons are not built here: a base constructor cannot reach the overrides of a derived class, so
// that waits for finishSetup.
TransferSideWindow::TransferSideWindow(QWidget *owner, forms::ListWindowDef def, bool acceptance)
    : ListWindow(owner, std::move(def), {{QStringLiteral("department"), QStringLiteral("%")},
                                         {QStringLiteral("view"), QStringLiteral("F")}}),
      m_acceptance(acceptance), m_lines(&core::MainDb())
{
    setObjectName(acceptance ? QStringLiteral("TFormKC_DRYS") : QStringLiteral("TFormKC_DRSH"));
    const QDate today = core::BusinessDate();
    // Replaces the definition's Today with the span from the first of the business month to the
    // business date, before finishSetup runs the first query.
    Period()->setPeriod(QDate(today.year(), today.month(), 1), today);
    // Temperatures, locations and inspection results stay pending in this dataset. They are stored
    // when Confirm or Cancel passes it on, in the same transaction as the flag; nothing else in
    // these windows writes them.
    m_lines.SetCachedUpdates(true);
    m_lines.SetSQL(QStringLiteral("select * from DBD_MX where ID=? order by NB"));
    m_lines.SetUpdateTable(QStringLiteral("DBD_MX"));
    // Lines are never added or removed here.
    m_lines.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    m_lines.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
}

TransferSideWindow::~TransferSideWindow() = default;

// Call once from the derived constructor's body, where AddLineColumns and ViewChanged already
// resolve to the derived class. It ends with the first query, so whatever those overrides touch
// must exist before the call.
void TransferSideWindow::finishSetup()
{
    auto *views = new QHBoxLayout;
    rb1 = new QRadioButton(m_acceptance ? QStringLiteral("待验收调拨单") : QStringLiteral("待收货调拨单"), Panel());
    rb1->setObjectName(QStringLiteral("rb1"));
    rb2 = new QRadioButton(m_acceptance ? QStringLiteral("已验收调拨单") : QStringLiteral("已收货调拨单"), Panel());
    rb2->setObjectName(QStringLiteral("rb2"));
    rb1->setChecked(true);
    views->addWidget(rb1);
    views->addWidget(rb2);
    // Positions are counted from the end of the row, so its last item stays last. In a row of five
    // items the radio buttons go to index 3, then the two buttons to 5 and 6. Widgets that a
    // derived constructor inserted earlier shift these places.
    PanelRow()->insertLayout(PanelRow()->count() - 2, views);
    tbGetHWBH = new QPushButton(QStringLiteral("提取货位编号[&G]"), Panel());
    tbGetHWBH->setObjectName(QStringLiteral("tbGetHWBH"));
    sbCmd = new QPushButton(Panel());
    sbCmd->setObjectName(QStringLiteral("sbCmd"));
    PanelRow()->insertWidget(PanelRow()->count() - 1, tbGetHWBH);
    PanelRow()->insertWidget(PanelRow()->count() - 1, sbCmd);
    // The clicked signal comes from the user, not from setChecked, so switchView can set both
    // radio buttons without starting these handlers again.
    connect(rb1, &QRadioButton::clicked, this, [this] { core::RunGuarded(this, [this] { rb1Click(); }); });
    connect(rb2, &QRadioButton::clicked, this, [this] { core::RunGuarded(this, [this] { rb2Click(); }); });
    connect(tbGetHWBH, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbGetHWBHClick(); }); });
    connect(sbCmd, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { sbCmdClick(); }); });

    DBGridEh2 = new ui::DataGrid(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setDataset(&m_lines);
    AddLineColumns();
    DBGridEh2->setFooterVisible(true);
    core::ApplyGridLayout(*DBGridEh2, {}, QStringLiteral("[DJ][JE]"));
    Label_ZT = new QLabel(this);
    Label_ZT->setObjectName(QStringLiteral("Label_ZT"));
    auto *below = new QHBoxLayout;
    below->addWidget(DBGridEh2, 1);
    if (auto *box = qobject_cast<QVBoxLayout *>(layout())) {
        box->addWidget(Label_ZT);
        // This row has to remain the last item of the window's layout: the acceptance window finds
        // it there and puts its panel to the right of the line grid.
        box->addLayout(below, 1);
    }
    connect(DBGridEh2, &QAbstractItemView::doubleClicked, this, [this] { core::RunGuarded(this, [this] { sbCmdClick(); }); });
    connect(&Rows(), &db::Dataset::currentRowChanged, this, [this] { core::RunGuarded(this, [this] { SQL_ZBAfterScroll(); }); });
    // Comes last because it sets the button text, calls ViewChanged, runs the query and fills the
    // transit label, all of which need the controls made above.
    switchView(true);
}

// Before finishSetup has created the radio buttons the window counts as pending.
bool TransferSideWindow::PendingView() const
{
    return !rb2 || !rb2->isChecked();
}

void TransferSideWindow::rb1Click()
{
    switchView(true);
}

void TransferSideWindow::rb2Click()
{
    switchView(false);
}

// The argument is set before tbHZClick, which runs the query with it. The caption follows the
// view, while sbCmdClick picks its action from the row's own flag; the two agree because the list
// filters on that same flag.
void TransferSideWindow::switchView(bool pending)
{
    rb1->setChecked(pending);
    rb2->setChecked(!pending);
    SetArgument(QStringLiteral("view"), pending ? QStringLiteral("F") : QStringLiteral("T"));
    if (m_acceptance)
        sbCmd->setText(pending ? QStringLiteral("确认验收[Q]") : QStringLiteral("取消验收[Q]"));
    else
        sbCmd->setText(pending ? QStringLiteral("确认收货[Q]") : QStringLiteral("取消收货[Q]"));
    ViewChanged();
    tbHZClick();
}

// The lines are closed first so that those of the old row are not left showing during the reload.
// The last call opens the lines of whichever row is then current, without depending on the reload
// to signal a row change.
void TransferSideWindow::tbHZClick()
{
    m_lines.Close();
    ListWindow::tbHZClick();
    showInTransit();
    SQL_ZBAfterScroll();
}

// The total covers the listed transfers, not everything on its way. A transfer missing from the
// hash adds 0: with 5 on the way for one listed number and no entry for another, the label shows
// 5. ValueAt counts rows from 0, unlike the SetRecNo loops, which count from 1.
void TransferSideWindow::showInTransit()
{
    const QHash<QString, double> onTheWay = InTransitByTransfer(core::MainDb());
    double total = 0;
    db::Dataset &rows = Rows();
    if (rows.Active()) {
        const db::Field &id = rows.FieldByName(QStringLiteral("ID"));
        for (int row = 0; row < rows.RecordCount(); ++row)
            total += onTheWay.value(db::convert::toText(rows.ValueAt(row, id)));
    }
    Label_ZT->setText(QStringLiteral("在途数量：")
                      + db::convert::floatText(core::RoundValue(core::Settings().QtyDecimals, QString(), total)));
}

// Tells whether this window's own step is done for the current row, by the flag as the list read
// it. Another user may have changed the stored flag since; the posting functions check that again.
// Anything but "T" counts as not done.
bool TransferSideWindow::CurrentDone() const
{
    auto &rows = const_cast<TransferSideWindow *>(this)->Rows();
    return rows.Active() && !rows.IsEmpty() && FieldText(rows, m_acceptance ? "YS" : "QR") == QLatin1String("T");
}

// Closing comes before the checks, so an empty list leaves no lines of an earlier transfer on
// screen. LinesOpened then lets the derived window react to the new lines.
void TransferSideWindow::SQL_ZBAfterScroll()
{
    m_lines.Close();
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    m_lines.SetParams({FieldText(rows, "ID")});
    m_lines.Open();
    LinesOpened();
}

void TransferSideWindow::tbGetHWBHClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty() || !m_lines.Active() || CurrentDone())
        return;
    // Locations are looked up for the receiving department and warehouse, since HWBM is the place
    // the goods will take there. The results are pending line edits like typed ones, and a
    // transfer whose step is done is left alone.
    const QString department = FieldText(rows, "DRBMBM"), warehouse = FieldText(rows, "DRCKBM");
    for (int row = m_lines.RecordCount(); row >= 1; --row) {
        m_lines.SetRecNo(row);
        SetFieldIfDifferent(m_lines, "HWBM",
                            core::GetGoodsLocation(department, warehouse, FieldText(m_lines, "YPBM"),
                                                   FieldText(m_lines, "SCPH"), QString(), 3));
        if (m_lines.State() != db::DatasetState::Browse)
            m_lines.Post();
    }
}

void TransferSideWindow::DBGridEh1DblClick()
{
    sbCmdClick();
}

void TransferSideWindow::sbCmdClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    // The row's flag decides between confirm and cancel. The whole method works on the row the
    // user sees, and the posting functions then compare its flags with the stored ones.
    const bool cancel = CurrentDone();
    if (cancel) {
        // Asked before the rights and the question, so the user learns at once that a later step
        // must be undone first.
        const QString refusal = DoneRefusal();
        if (!refusal.isEmpty()) {
            core::ShowMsgBox(this, refusal, kPrompt, core::MB_OK | core::MB_ICONWARNING);
            return;
        }
    }
    const QString action = m_acceptance ? (cancel ? QStringLiteral("取消验收") : QStringLiteral("确认验收"))
                                        : (cancel ? QStringLiteral("取消收货") : QStringLiteral("确认收货"));
    // This check and the next return true when the action must stop. Cancelling needs the right
    // DRQX and confirming DRQR, in both windows.
    if (core::CheckSpecialRight(this, cancel ? QStringLiteral("DRQX") : QStringLiteral("DRQR")))
        return;
    if (core::CheckDocumentState(rows, kTransferKind))
        return;
    // The receipt's own question is its transport dialog.
    if ((m_acceptance || cancel)
        && core::ShowMsgBox(this, QStringLiteral("您确信要执行[") + action + QStringLiteral("]吗?"), kPrompt,
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
               != core::IDYES)
        return;
    Outcome out;
    {
        core::BusyCursor busy;
        out = cancel ? Cancel(rows) : Confirm(rows);
    }
    // An aborted action ends without a message and without a reload, so the lines and their
    // pending edits stay as they are.
    if (out.status == Outcome::Status::Aborted)
        return;
    if (out.done())
        core::ShowMsgBox(this, action + QStringLiteral("成功！"), kPrompt, core::MB_OK | core::MB_ICONINFORMATION);
    else if (out.status == Outcome::Status::Failed)
        core::ShowMsgBoxWithReason(this, action + QStringLiteral("失败！"), out.text, kPrompt,
                                   core::MB_OK | core::MB_ICONERROR);
    else
        core::ShowMsgBox(this, out.text, kPrompt, core::MB_OK | core::MB_ICONWARNING);
    // Refusals and failures reload too: after a state change by another user the listed flags are
    // out of date, and a second click on them would be refused again. After a success the transfer
    // drops out of this view, because its flag no longer matches.
    tbHZClick();
}

// ---- the receipt's dialog ---------------------------------------------------------------------------

TFormKC_DRSH_QR::TFormKC_DRSH_QR(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormKC_DRSH_QR"));
    setWindowTitle(QStringLiteral("收货确认"));
    auto *form = new QFormLayout;
    ComboBox_YSGJ = new QComboBox(this);
    ComboBox_YSGJ->setObjectName(QStringLiteral("ComboBox_YSGJ"));
    ComboBox_YSGJ->setEditable(true);
    ComboBox_YSGJ->addItems({QStringLiteral("厢式货车"), QStringLiteral("保温箱"), QStringLiteral("冷藏箱"),
                             QStringLiteral("冷藏车")});
    // Adding items selects the first one. Clearing the selection leaves the box empty, so no
    // vehicle is recorded unless the user picks or types one.
    ComboBox_YSGJ->setCurrentIndex(-1);
    Edit_QYSJ = new QLineEdit(this);
    Edit_QYSJ->setObjectName(QStringLiteral("Edit_QYSJ"));
    Edit_DHSJ = new QLineEdit(this);
    Edit_DHSJ->setObjectName(QStringLiteral("Edit_DHSJ"));
    form->addRow(QStringLiteral("运输工具："), ComboBox_YSGJ);
    form->addRow(QStringLiteral("起运时间："), Edit_QYSJ);
    form->addRow(QStringLiteral("到货时间："), Edit_DHSJ);
    btSave = new QPushButton(QStringLiteral("确定(&O)"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btSave);
    buttons->addWidget(btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(btSave, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btSaveClick(); }); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TransportEntry TFormKC_DRSH_QR::Entry() const
{
    return {ComboBox_YSGJ->currentText().trimmed(), Edit_QYSJ->text().trimmed(), Edit_DHSJ->text().trimmed()};
}

// Both times may stay empty; only text that was entered is checked. A bad value keeps the dialog
// open with the focus on its box, so Entry is not used with a time that failed the check.
void TFormKC_DRSH_QR::btSaveClick()
{
    const TransportEntry entry = Entry();
    if (!entry.departure.isEmpty() && !core::IsValidDate(this, entry.departure, QStringLiteral("起运时间"))) {
        Edit_QYSJ->setFocus();
        return;
    }
    if (!entry.arrival.isEmpty() && !core::IsValidDate(this, entry.arrival, QStringLiteral("到货时间"))) {
        Edit_DHSJ->setFocus();
        return;
    }
    accept();
}

// ---- the receipt --------------------------------------------------------------------------------------

TFormKC_DRSH::TFormKC_DRSH(QWidget *owner) : TransferSideWindow(owner, sideDef(false), false)
{
    // The temperature boxes are made before finishSetup, because its switchView call reaches
    // ViewChanged, which shows or hides them.
    Edit_WD1 = new QLineEdit(Panel());
    Edit_WD1->setObjectName(QStringLiteral("Edit_WD1"));
    Edit_WD1->setPlaceholderText(QStringLiteral("起运温度"));
    Edit_WD1->setToolTip(QStringLiteral("起运温度"));
    Edit_WD2 = new QLineEdit(Panel());
    Edit_WD2->setObjectName(QStringLiteral("Edit_WD2"));
    Edit_WD2->setPlaceholderText(QStringLiteral("到货温度"));
    Edit_WD2->setToolTip(QStringLiteral("到货温度"));
    PanelRow()->insertWidget(PanelRow()->count() - 1, Edit_WD1);
    PanelRow()->insertWidget(PanelRow()->count() - 1, Edit_WD2);
    // The signal comes when Enter is pressed or the box loses focus, so leaving the box is enough
    // to fill the column.
    connect(Edit_WD1, &QLineEdit::editingFinished, this, [this] { core::RunGuarded(this, [this] { Edit_WD1Exit(); }); });
    connect(Edit_WD2, &QLineEdit::editingFinished, this, [this] { core::RunGuarded(this, [this] { Edit_WD2Exit(); }); });
    finishSetup();
}

void TFormKC_DRSH::AddLineColumns()
{
    addDrugColumns(*DBGridEh2);
    addLineColumn(*DBGridEh2, "QYWD", "起运温度", true);
    addLineColumn(*DBGridEh2, "DHWD", "到货温度", true);
    // Read-only here, where locations come from the 提取货位编号 button; the acceptance window also lets
    // them be typed.
    addLineColumn(*DBGridEh2, "HWBM", "货位编号");
}

// Temperatures can be entered only while the receipt is pending. The boxes, the column locks and
// the title colours change together, so a received transfer shows its temperatures without
// offering to edit them.
void TFormKC_DRSH::ViewChanged()
{
    const bool pending = PendingView();
    Edit_WD1->setVisible(pending);
    Edit_WD2->setVisible(pending);
    for (const char *field : {"QYWD", "DHWD"})
        if (ui::DataGridColumn *c = DBGridEh2->columnByField(QLatin1String(field))) {
            c->setReadOnly(!pending);
            c->setTitleColor(pending ? QColor(Qt::blue) : QColor(Qt::black));
        }
}

void TFormKC_DRSH::temperatureEntered(QLineEdit *box, const char *column, const QString &caption)
{
    const QString text = box->text().trimmed();
    if (text.isEmpty())
        return;
    double value = 0;
    if (!core::TryParseDecimal(this, text, caption, value)) {
        box->setFocus();
        return;
    }
    setEveryLine(Lines(), column, value);
}

void TFormKC_DRSH::Edit_WD1Exit()
{
    temperatureEntered(Edit_WD1, "QYWD", QStringLiteral("起运温度"));
}

void TFormKC_DRSH::Edit_WD2Exit()
{
    temperatureEntered(Edit_WD2, "DHWD", QStringLiteral("到货温度"));
}

// Stock was posted by the acceptance, so that has to be cancelled before the receipt.
// CancelTransferReceipt holds to the same rule; the check here answers from the listed row without
// starting a transaction.
QString TFormKC_DRSH::DoneRefusal() const
{
    auto &rows = const_cast<TFormKC_DRSH *>(this)->Rows();
    return FieldText(rows, "YS") == QLatin1String("T") ? QStringLiteral("该单已确认验收，取消收货前，请先取消验收！") : QString();
}

Outcome TFormKC_DRSH::Confirm(db::Dataset &header)
{
    TFormKC_DRSH_QR dialog(this);
    // Unset means the dialog was cancelled. Accepting it with empty boxes still gives an entry,
    // made of empty texts.
    std::optional<TransportEntry> transport;
    // Cancelled, the receipt is still confirmed; the transport stays as it was.
    if (ui::runModal(dialog) == QDialog::Accepted)
        transport = dialog.Entry();
    return ConfirmTransferReceipt(core::MainDb(), documents::PostingInput::fromSession(), header, &Lines(), transport);
}

Outcome TFormKC_DRSH::Cancel(db::Dataset &header)
{
    return CancelTransferReceipt(core::MainDb(), documents::PostingInput::fromSession(), header, &Lines());
}

// ---- the acceptance -----------------------------------------------------------------------------------

namespace {

// The number in values decides both the editor and the way its text is stored: 0 is a line edit
// parsed as a number, 1 and 2 are combo boxes stored as text, and 3 is a box filled by the
// signature alone.
struct AcceptanceField
{
    const char *column, *caption;
    int values; // 0 a number, 1 合格/不合格, 2 有/无, 3 read-only text
};

// The panel is built from this table in its order. A new entry gets its editor, loading and
// storing without further code, but its column must exist in DBD_MX and any default has to be
// added to ApplyAcceptanceDefaults.
const AcceptanceField kAcceptanceFields[] = {
    {"CY_SL", "抽样数量：", 0},  {"CY_HG", "抽样合格数量：", 0}, {"CY_WG", "抽样外观：", 1},
    {"CY_BZ", "抽样包装：", 1},  {"CY_BQ", "抽样标签：", 1},     {"CY_SMS", "抽样说明书：", 2},
    {"CY_HGZ", "合格证：", 2},   {"HGSL", "验收合格数量：", 0},  {"JYBGS", "检验报告书：", 2},
    {"YSJL", "验收结论：", 1},   {"YSR2", "验收人二：", 3},
};

} // namespace

TFormKC_DRYS::TFormKC_DRYS(QWidget *owner) : TransferSideWindow(owner, sideDef(true), true)
{
    // Runs the first query before the panel exists, so the LinesOpened call it causes returns
    // early on the missing btSign.
    finishSetup();
    Panel_YS = new QGroupBox(QStringLiteral("当前行药品验收情况："), this);
    Panel_YS->setObjectName(QStringLiteral("Panel_YS"));
    auto *form = new QFormLayout(Panel_YS);
    for (const AcceptanceField &f : kAcceptanceFields) {
        const QString name = QString::fromLatin1(f.column);
        QWidget *editor = nullptr;
        if (f.values == 1 || f.values == 2) {
            auto *box = new QComboBox(Panel_YS);
            box->addItems(f.values == 1 ? QStringList{QStringLiteral("合格"), QStringLiteral("不合格")}
                                        : QStringList{QStringLiteral("有"), QStringLiteral("无")});
            // Cleared before the signal is connected, so building the box does not reach
            // editorChanged.
            box->setCurrentIndex(-1);
            connect(box, &QComboBox::currentTextChanged, this,
                    [this, name](const QString &text) { core::RunGuarded(this, [=, this] { editorChanged(name, text); }); });
            editor = box;
        } else {
            auto *edit = new QLineEdit(Panel_YS);
            edit->setReadOnly(f.values == 3);
            if (f.values == 0)
                connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] {
                    core::RunGuarded(this, [=, this] { editorChanged(name, edit->text()); });
                });
            editor = edit;
        }
        editor->setObjectName(QStringLiteral("DBEdit_") + name);
        form->addRow(QString::fromUtf8(f.caption), editor);
        m_editors.append({name, editor});
    }
    btSign = new QPushButton(QStringLiteral("签字"), Panel_YS);
    btSign->setObjectName(QStringLiteral("btSign"));
    btPicture = new QPushButton(QStringLiteral("图片"), Panel_YS);
    btPicture->setObjectName(QStringLiteral("btPicture"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btSign);
    buttons->addWidget(btPicture);
    form->addRow(buttons);
    connect(btSign, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btSignClick(); }); });
    connect(btPicture, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btPictureClick(); }); });
    if (QLayoutItem *item = layout()->itemAt(layout()->count() - 1))
        if (auto *below = qobject_cast<QHBoxLayout *>(item->layout()))
            below->addWidget(Panel_YS);
    // Connected once the editors exist, so that each move to another line refills the panel.
    connect(&Lines(), &db::Dataset::currentRowChanged, this, [this] { core::RunGuarded(this, [this] { showLine(); }); });
    // Makes up for the call skipped during finishSetup: it sets the defaults and fills the panel
    // for the transfer already open.
    LinesOpened();
}

QWidget *TFormKC_DRYS::Editor(const QString &column) const
{
    for (const auto &[name, editor] : m_editors)
        if (name == column)
            return editor;
    return nullptr;
}

void TFormKC_DRYS::AddLineColumns()
{
    addDrugColumns(*DBGridEh2);
    addLineColumn(*DBGridEh2, "HWBM", "货位编号", true);
}

void TFormKC_DRYS::LinesOpened()
{
    // The button is created after the other editors, so its presence shows that the panel can be
    // used.
    if (!btSign)
        return;
    const bool accepted = CurrentDone();
    btSign->setEnabled(Lines().Active() && !accepted);
    Panel_YS->setEnabled(Lines().Active() && !accepted);
    // Defaults go only into lines not yet accepted, as pending edits that are stored with the
    // confirmation. They are set before showLine so the panel shows them at once.
    if (Lines().Active() && !accepted)
        ApplyAcceptanceDefaults(Lines());
    showLine();
}

void TFormKC_DRYS::showLine()
{
    // Filling a combo box emits the same signal as a choice by the user. While this flag is set
    // editorChanged ignores it; otherwise moving between lines would write values back into them.
    m_loading = true;
    db::Dataset &lines = Lines();
    const bool any = lines.Active() && !lines.IsEmpty();
    for (const auto &[name, editor] : m_editors) {
        const QString value = any ? FieldText(lines, name) : QString();
        // findText gives -1 for an empty value or one outside the two choices, which leaves the
        // box blank while the field keeps its value.
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(box->findText(value));
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(value);
    }
    m_loading = false;
}

void TFormKC_DRYS::editorChanged(const QString &column, const QString &text)
{
    db::Dataset &lines = Lines();
    // Leaves the line alone while the panel is being filled, when there is no line, and when the
    // transfer is accepted already.
    if (m_loading || !lines.Active() || lines.IsEmpty() || CurrentDone())
        return;
    QVariant value = text;
    const AcceptanceField *field = nullptr;
    for (const AcceptanceField &f : kAcceptanceFields)
        if (column == QLatin1String(f.column))
            field = &f;
    if (field && field->values == 0) {
        // The warning names the box as the operator sees it: "[抽样数量]不是合法的小数！".
        const QString label = QString::fromUtf8(field->caption).remove(QStringLiteral("："));
        double number = 0;
        if (!text.trimmed().isEmpty() && !core::TryParseDecimal(this, text, label, number))
            return;
        // An emptied number box stores null rather than 0, so "not entered" stays distinct from a
        // count of zero. "12" is stored as the number 12, and text that fails to parse has already
        // returned above with the field unchanged.
        value = text.trimmed().isEmpty() ? QVariant() : QVariant(number);
    }
    SetFieldIfDifferent(lines, column.toLatin1().constData(), value);
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
}

void TFormKC_DRYS::btSignClick()
{
    db::Dataset &lines = Lines();
    if (!lines.Active() || lines.IsEmpty() || CurrentDone())
        return;
    QString code, name;
    // True means no signature was given, and the line stays as it was. The signer is asked for
    // under the receiving department.
    if (core::SignWithPassword(code, name, FieldText(Rows(), "DRBMBM"), QStringLiteral("验收岗"), this))
        return;
    // The signature covers the current line only and stores the signer's name, not the code. Like
    // the other results it stays pending until the acceptance is confirmed.
    SetFieldText(lines, "YSR2", name);
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    // Writing a field does not move the cursor, so the panel has to be refilled here to show the
    // name.
    showLine();
}

void TFormKC_DRYS::btPictureClick()
{
    db::Dataset &lines = Lines();
    if (!lines.Active() || lines.IsEmpty())
        return;
    purchasing::ShowBatchAcceptancePictures(this, FieldText(lines, "YPBM"), FieldText(lines, "SCPH"));
}

Outcome TFormKC_DRYS::Confirm(db::Dataset &header)
{
    // The pending lines go along because the acceptance stores their results and locations before
    // it posts stock, and a line's HWBM becomes the location of its receiving stock row.
    return ConfirmTransferAcceptance(core::MainDb(), documents::PostingInput::fromSession(), header, &Lines());
}

Outcome TFormKC_DRYS::Cancel(db::Dataset &header)
{
    return CancelTransferAcceptance(core::MainDb(), documents::PostingInput::fromSession(), header, &Lines());
}

// ---- commands -----------------------------------------------------------------------------------------

core::FormCommands TransferSideCommands()
{
    // Ties each menu command to its window; the receipt and the acceptance are opened separately,
    // and the flags on the transfer link the two steps.
    return {{QStringLiteral("KC_DRSH"), core::MenuForm<TFormKC_DRSH>, {}},
            {QStringLiteral("KC_DRYS"), core::MenuForm<TFormKC_DRYS>, {}}};
}

} // namespace lumora::inventory
