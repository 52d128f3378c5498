/*
 * Builds the windows that queue drugs and print barcode labels or price tags for them, plus a
 * dialog that ticks lines of a purchase receiving note. QueueWindow holds the shared toolbar,
 * navigator, grid, hot keys, saving and printing, and two subclasses add their columns and
 * extraction controls. Construction has two stages: the base constructor builds the frame, then
 * the subclass calls start(), which creates the combo boxes and opens the queue, and only then
 * lays out its own controls. Drugs arrive by typing, picker, stock, note or scan, and all of these
 * go through m_queue. Printing saves the queue first and then lays the report out from m_copies.
 */
#include "members/labels/label_forms.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/lists/module_registry.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

const QString kHint = QStringLiteral("提示：");

// In a dialog an auto-default button reacts to Enter pressed in a field, so that is switched off
// and Enter is left to the event filters. An ampersand in the caption sets the Alt shortcut:
// "确定[&O]" answers to Alt+O.
QPushButton *button(QWidget *owner, QBoxLayout *row, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), owner);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kHint, core::MB_OK | core::MB_ICONWARNING);
}

void inform(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kHint, core::MB_OK | core::MB_ICONINFORMATION);
}

// A database error is shown with the driver's own text, and other exceptions with what(), read as
// UTF-8.
QString reasonOf(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const db::DbError *>(&e))
        return db->driverText();
    return QString::fromUtf8(e.what());
}

// The rule the generation shows before it asks.
const char *const kBarcodeRule[] = {
    "条码生成规则：",
    "    1.条码由“20+药品编码+校验码”构成，共13位。",
    "    2.“药品编码”不足10位时，从右侧以“0”补齐；超过10位时，从左侧截取10位。",
    "    3.“药品编码”必须由数字构成，中间不能有除0-9以外的字符，否则自动以该[药品编码]作为条码。",
    "    4.“校验码”共1位，是由软件依据相关算法生成。",
    "您确信要依据该规则生成条码吗?",
};

} // namespace

// ---- TFormCX_RKD ---------------------------------------------------------------------------------

TFormCX_RKD::TFormCX_RKD(QWidget *owner, const QString &department)
    : QDialog(owner), SQL_MX(&core::MainDb()), m_department(department)
{
    setObjectName(QStringLiteral("FormCX_RKD"));
    setWindowTitle(QStringLiteral("从[采购入库单]中选取药品"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("采购入库单编号："), this));
    Edit_ID = new QLineEdit(this);
    Edit_ID->setObjectName(QStringLiteral("Edit_ID"));
    top->addWidget(Edit_ID);
    btChoice = new QToolButton(this);
    btChoice->setObjectName(QStringLiteral("btChoice"));
    btChoice->setText(QStringLiteral("..."));
    top->addWidget(btChoice);
    btAll = button(this, top, "btAll", "全选");
    btNone = button(this, top, "btNone", "全撤");
    top->addStretch();
    btOK = button(this, top, "btOK", "确定[&O]");
    btExit = button(this, top, "btExit", "退出[&E]");
    layout->addLayout(top);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    layout->addWidget(DBGridEh1, 1);
    resize(1000, 520);

    // textEdited fires for the operator's typing but not for setText, so a number filled in by
    // btChoiceClick does not go through Edit_IDChange.
    connect(Edit_ID, &QLineEdit::textEdited, this, [this] { Edit_IDChange(); });
    // The filter supplies what the signals above do not: loading the note when the field loses
    // focus or Enter is pressed.
    Edit_ID->installEventFilter(this);
    connect(btChoice, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { btChoiceClick(); }); });
    connect(btAll, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btAllClick(); }); });
    connect(btNone, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btNoneClick(); }); });
    connect(btOK, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btOKClick(); }); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
}

// SQL_MX is a member and is destroyed before the QDialog base deletes its child widgets, so the
// grid has to let go of the dataset first.
TFormCX_RKD::~TFormCX_RKD()
{
    DBGridEh1->setDataset(nullptr);
}

// Runs the dialog modally and returns the note number, or an empty string when it was left without
// OK. Since btOKClick accepts only after its commit, a returned number means that the ticks are
// already stored.
QString TFormCX_RKD::Choose(QWidget *owner, const QString &department)
{
    TFormCX_RKD picker(owner, department);
    if (ui::runModal(picker) != QDialog::Accepted)
        return {};
    return picker.ChosenNumber();
}

// Reloads the dialog for one note. The grid is detached while the dataset is closed, reopened and
// walked, and attached again once the flags are filled in. The columns are then built anew for the
// fresh rows. A number without lines leaves an open but empty dataset.
void TFormCX_RKD::LoadNote(const QString &number)
{
    DBGridEh1->setDataset(nullptr);
    SQL_MX.Close();
    // The query joins two tables and serves only for display and ticking. Edits stay in the cache,
    // and btOKClick writes the flags with its own statement.
    SQL_MX.SetCachedUpdates(true);
    SQL_MX.SetSQL(QStringLiteral("select M.ID,M.XH,M.NB,M.FLAG,M.YPBM,Y.TM,M.YPMC,M.YPGG,M.JXMC,M.SCCJ,M.SCPH,M.YXQZ,"
                                 "M.JLDW,M.SL from RKD_MX M inner join BM_YP Y on M.YPBM=Y.BM where M.ID=?"
                                 " order by M.NB,M.XH"));
    SQL_MX.SetParams({number});
    SQL_MX.Open();
    db::Field &flag = SQL_MX.FieldByName(QStringLiteral("FLAG"));
    // The check column knows only T and F, so a blank flag becomes F here, in memory. It reaches
    // the table when the operator confirms.
    for (SQL_MX.First(); !SQL_MX.Eof(); SQL_MX.Next())
        if (flag.AsString().trimmed().isEmpty()) {
            SQL_MX.Edit();
            flag.SetAsString(QStringLiteral("F"));
            SQL_MX.Post();
        }
    if (!SQL_MX.IsEmpty())
        SQL_MX.First();
    m_loaded = number;
    // Cleared so that leaving the number field does not load the same note again and lose ticks
    // set in the meantime.
    m_changed = false;
    DBGridEh1->setDataset(&SQL_MX);
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    const struct
    {
        const char *field, *caption;
        int width;
    } columns[] = {{"NB", "序号", 40},   {"FLAG", "选择", 40},     {"YPBM", "药品编码", 90}, {"TM", "药品条码", 110},
                   {"YPMC", "药品名称", 140}, {"YPGG", "规格", 90}, {"JXMC", "剂型", 50},     {"SCCJ", "生产厂家", 140},
                   {"SCPH", "生产批号", 90}, {"YXQZ", "有效期至", 90}, {"JLDW", "单位", 40},  {"SL", "数量", 70}};
    for (const auto &c : columns) {
        ui::DataGridColumn &column = DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.caption), c.width);
        // FLAG is the only column the operator may change.
        column.setReadOnly(QLatin1String(c.field) != QLatin1String("FLAG"));
    }
    DBGridEh1->columnByField(QStringLiteral("FLAG"))->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    DBGridEh1->columnByField(QStringLiteral("YXQZ"))->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
}

// The lines on display belong to the old number as soon as a character changes, so they are
// dropped at once. Otherwise OK could write their ticks under the new number. The load itself
// waits for Edit_IDExit, which spares a query for each keystroke.
void TFormCX_RKD::Edit_IDChange()
{
    m_changed = true;
    DBGridEh1->setDataset(nullptr);
    SQL_MX.Close();
}

// Reached on loss of focus, on Enter and from btOKClick. It loads only after typing, so merely
// passing through the field keeps the current ticks.
void TFormCX_RKD::Edit_IDExit()
{
    if (m_changed)
        LoadNote(Edit_ID->text().trimmed());
}

void TFormCX_RKD::btChoiceClick()
{
    db::Dataset list(&core::MainDb());
    forms::TFormCX_CKDJ picker(this, m_department, QString(), QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"),
                               list, 0);
    ui::runModal(picker);
    const QString number = picker.ChosenNumber();
    // An empty number means nothing was chosen, and the note already loaded stays as it is.
    if (number.isEmpty())
        return;
    Edit_ID->setText(number);
    LoadNote(number);
}

// Walks the dataset to set FLAG on each line, then returns to the line the operator was on. The
// changes stay in the cache like single ticks. Without a loaded note there is nothing to do, and
// an empty one has no line to return to.
void TFormCX_RKD::tickAll(const QString &value)
{
    if (!SQL_MX.Active())
        return;
    const int at = SQL_MX.RecNo();
    db::Field &flag = SQL_MX.FieldByName(QStringLiteral("FLAG"));
    for (SQL_MX.First(); !SQL_MX.Eof(); SQL_MX.Next()) {
        SQL_MX.Edit();
        flag.SetAsString(value);
        SQL_MX.Post();
    }
    if (!SQL_MX.IsEmpty())
        SQL_MX.SetRecNo(at);
}

void TFormCX_RKD::btAllClick()
{
    tickAll(QStringLiteral("T"));
}

void TFormCX_RKD::btNoneClick()
{
    tickAll(QStringLiteral("F"));
}

void TFormCX_RKD::btOKClick()
{
    // OK can be triggered by its shortcut while the cursor is still in the number field. Loading
    // here makes sure that the lines match the number read next.
    Edit_IDExit();
    const QString number = Edit_ID->text().trimmed();
    if (number.isEmpty() || !SQL_MX.Active())
        return;
    // Finishes an edit still open in the grid so that the last tick is included in the rows read
    // below.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    db::Connection &connection = core::MainDb();
    try {
        // One transaction covers the whole note. The commit is reached only after each line's
        // update has gone through, so a failure halfway does not leave a mixture of old and new
        // ticks.
        db::Transaction tx(connection);
        db::PreparedStatement tick(connection, QStringLiteral("update RKD_MX set FLAG=? where ID=? and XH=?"));
        const db::Field &flag = SQL_MX.FieldByName(QStringLiteral("FLAG"));
        const db::Field &line = SQL_MX.FieldByName(QStringLiteral("XH"));
        // Reads by row index and writes each line, not just the changed ones, which also stores
        // the F that LoadNote put in place of blanks.
        for (int row = 0; row < SQL_MX.RecordCount(); ++row)
            tick.exec({db::convert::toText(SQL_MX.ValueAt(row, flag)), number, SQL_MX.ValueAt(row, line)});
        tx.commit();
    } catch (const std::exception &e) {
        // The lines appended afterwards follow the stored ticks, so a failed write stops here.
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, reasonOf(e), kHint, core::MB_OK | core::MB_ICONERROR);
        return;
    }
    // Set only after the commit, because Choose hands this number on as a note whose ticks are
    // stored.
    m_chosen = number;
    accept();
}

// Loss of focus loads the note but is passed on, so the field still handles it normally. Enter is
// consumed after the load.
bool TFormCX_RKD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_ID && event->type() == QEvent::FocusOut)
        core::RunGuarded(this, [this] { Edit_IDExit(); });
    else if (watched == Edit_ID && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            core::RunGuarded(this, [this] { Edit_IDExit(); });
            // Moving the focus sends a FocusOut to the number field, which calls Edit_IDExit a
            // second time. By then a successful load has cleared m_changed, so no second query
            // runs.
            DBGridEh1->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- QueueWindow ---------------------------------------------------------------------------------

QueueWindow::QueueWindow(QWidget *owner, QueueKind kind, const QString &objectName, const QString &caption,
                         const QString &shortName)
    : QWidget(owner), SQL_BM(&core::MainDb()), SQL_LB(&core::MainDb()), SQL_KEY_HOT(&core::MainDb()),
      m_queue(core::MainDb(), kind, core::Session().OperatorCode), m_shortName(shortName)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    m_toolBar = new QHBoxLayout;
    tbSave = button(this, m_toolBar, "tbSave", "保存[&S]");
    tbDelete = button(this, m_toolBar, "tbDelete", "删除[&D]");
    tbPrint = button(this, m_toolBar, "tbPrint", "打印[&P]");
    tbFormat = button(this, m_toolBar, "tbFormat", "格式[&G]");
    tbLayout = button(this, m_toolBar, "tbLayout", "表栏[&B]");
    tbHotKey = button(this, m_toolBar, "tbHotKey", "热键[&H]");
    tbExit = button(this, m_toolBar, "tbExit", "退出[&E]");
    m_toolBar->addStretch();
    layout->addLayout(m_toolBar);
    // Stays empty here. The subclasses fill it through BottomArea() once start() has created the
    // combo boxes they place in it.
    m_bottom = new QVBoxLayout;

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setToolTip(QStringLiteral("双击－显示药品图片"));
    layout->addWidget(DBGridEh1, 1);

    auto *navigator = new QHBoxLayout;
    // The handlers keep a reference to the queue's dataset, which lives as long as the window. It
    // is not open yet at this point, hence the Active() check at the time of the click.
    db::Dataset &rows = m_queue.Rows();
    const struct
    {
        const char *name, *caption;
        std::function<void()> act;
    } moves[] = {{"nbFirst", "|<", [&rows] { rows.First(); }},  {"nbPrior", "<", [&rows] { rows.Prior(); }},
                 {"nbNext", ">", [&rows] { rows.Next(); }},     {"nbLast", ">|", [&rows] { rows.Last(); }},
                 {"nbInsert", "+", [&rows] { rows.Append(); }}, {"nbDelete", "-", [&rows] {
                      if (!rows.IsEmpty())
                          rows.Delete();
                  }}};
    for (const auto &m : moves) {
        QPushButton *b = button(this, navigator, m.name, m.caption);
        b->setMaximumWidth(36);
        // The handler is copied into the lambda because the moves array ends with the constructor.
        connect(b, &QPushButton::clicked, this, [this, act = m.act] {
            core::RunGuarded(this, [&] {
                if (m_queue.Rows().Active())
                    act();
            });
        });
    }
    navigator->addStretch();
    layout->addLayout(navigator);
    layout->addLayout(m_bottom);

    const struct
    {
        QPushButton *b;
        void (QueueWindow::*handler)();
    } clicks[] = {{tbDelete, &QueueWindow::tbDeleteClick}, {tbPrint, &QueueWindow::tbPrintClick},
                  {tbFormat, &QueueWindow::tbFormatClick}, {tbLayout, &QueueWindow::tbLayoutClick},
                  {tbHotKey, &QueueWindow::tbHotKeyClick}, {tbExit, &QueueWindow::tbExitClick}};
    for (const auto &c : clicks)
        connect(c.b, &QPushButton::clicked, this,
                [this, h = c.handler] { core::RunGuarded(this, [this, h] { (this->*h)(); }); });
    // Connected apart from the table above because tbSaveClick returns bool and does not fit its
    // void handler type.
    connect(tbSave, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbSaveClick(); }); });
}

// The queue's dataset goes with the members, before QWidget deletes the grid, so the link is cut
// here.
QueueWindow::~QueueWindow()
{
    DBGridEh1->setDataset(nullptr);
}

// Second stage of construction, called by each subclass with its column list. It creates the
// department and category boxes without placing them, so a subclass can add them to a layout only
// after this call. The same holds for handlers on the queue's fields, which are looked up once the
// queue is open.
void QueueWindow::start(const QList<GridColumn> &columns)
{
    // The departments that keep stock (no clinics) within the operator's scope, his own first.
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    core::OpenDepartmentList(SQL_BM, true, true, QString());
    for (SQL_BM.First(); !SQL_BM.Eof(); SQL_BM.Next())
        DBLookupComboboxEh_BM->addItem(SQL_BM.FieldByName(QStringLiteral("MC")).AsString(),
                                       SQL_BM.FieldByName(QStringLiteral("BM")).AsString());
    // findData returns -1 when the operator's department is not in the list, and qMax turns that
    // into the first entry.
    DBLookupComboboxEh_BM->setCurrentIndex(qMax(0, DBLookupComboboxEh_BM->findData(core::Session().OperatorDept)));
    DBLookupComboboxEh_LB = new QComboBox(this);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    SQL_LB.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    SQL_LB.SetParams({QStringLiteral("T")});
    core::IndentTreeList(SQL_LB, QStringLiteral("ALL"));
    for (SQL_LB.First(); !SQL_LB.Eof(); SQL_LB.Next()) {
        const QString code = SQL_LB.FieldByName(QStringLiteral("BM")).AsString();
        const QString name = SQL_LB.FieldByName(QStringLiteral("MC")).AsString();
        // The row coded "%" shows its name alone, while another row shows code and name: code 01
        // with name X reads "01 X". The bare code is kept as item data for CurrentCategory.
        DBLookupComboboxEh_LB->addItem(code == QLatin1String("%") ? name : code + QLatin1Char(' ') + name, code);
    }
    DBLookupComboboxEh_LB->setCurrentIndex(qMax(0, DBLookupComboboxEh_LB->findData(QStringLiteral("%"))));
    // Connected after the box is filled, so building the list does not fire the handler. The
    // explicit call then gives the queue its starting department before it is opened.
    connect(DBLookupComboboxEh_BM, &QComboBox::currentIndexChanged, this, [this] { DepartmentChanged(); });
    DepartmentChanged();

    m_queue.Open();
    db::Dataset &rows = m_queue.Rows();
    // Text typed into the drug code cell is treated as something to look up, not as the value
    // itself. Only blank input is stored directly, which lets the operator clear the cell without
    // a "not found" warning.
    rows.FieldByName(QStringLiteral("YPBM")).OnSetText = [this](db::Field &field, const QString &typed) {
        if (typed.trimmed().isEmpty())
            field.SetAsString(typed);
        else
            YPBMSetText(typed.trimmed());
    };
    for (const char *hidden : {"ID"})
        rows.FieldByName(QLatin1String(hidden)).SetVisible(false);
    DBGridEh1->setDataset(&rows);
    {
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        for (const GridColumn &c : columns) {
            ui::DataGridColumn &column = DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.caption));
            column.setReadOnly(!c.editable);
            // A blue title marks the columns that can be typed in.
            if (c.editable)
                column.setTitleColor(Qt::blue);
        }
        DBGridEh1->columnByField(QStringLiteral("YPBM"))->setAlwaysShowEditButton(true);
        for (const char *price : {"PFJ", "LSJ", "HYJ"})
            DBGridEh1->columnByField(QLatin1String(price))->setDisplayFormat(QStringLiteral("0.00"));
    }
    core::SetupGridFooter(*DBGridEh1, QStringLiteral("YPBM"), QStringLiteral("SL"));
    // Works on existing columns, so it has to follow the addColumn loop. It uses the same key as
    // tbLayoutClick, which edits the layout.
    core::ApplyGridLayout(*DBGridEh1, m_shortName);
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this,
            [this] { core::RunGuarded(this, [this] { DBGridEh1EditButtonClick(); }); });
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this,
            [this] { core::RunGuarded(this, [this] { DBGridEh1DblClick(); }); });

    resolvePrintFormat();
    core::LoadHotKeys(m_shortName, SQL_KEY_HOT);
    // Installed on the application so that hot keys work whichever child widget has the focus.
    // closeEvent takes it off again.
    qApp->installEventFilter(this);
    core::PlaceForm(this, QStringLiteral("F"), QString());
}

// Falls back to "%", the entry start() preselects, when the box has no current item, so the stock
// extraction never receives an empty category.
QString QueueWindow::CurrentCategory() const
{
    const QString code = DBLookupComboboxEh_LB->currentData().toString();
    return code.isEmpty() ? QStringLiteral("%") : code;
}

void QueueWindow::DepartmentChanged()
{
    m_queue.SetDepartment(DBLookupComboboxEh_BM->currentData().toString());
}

// Runs at start and after the format setup. A failure must not keep the window from opening, so it
// only leaves m_printFile empty, which tbPrintClick checks. The name is cleared again in the
// handler because the call may have set it before throwing.
void QueueWindow::resolvePrintFormat()
{
    m_printFile.clear();
    m_printPreview = false;
    try {
        core::ResolveDocPrintFormat(m_printFile, m_printPreview, m_shortName);
    } catch (const std::exception &) {
        // Told when the operator prints.
        m_printFile.clear();
    }
}

void QueueWindow::focusDrugColumn()
{
    DBGridEh1->setFocus();
    const ui::DataGridColumn *c = DBGridEh1->columnByField(QStringLiteral("YPBM"));
    if (!c || !DBGridEh1->model() || DBGridEh1->model()->rowCount() == 0)
        return;
    // RecNo counts from 1 and model rows from 0, so record 3 is row 2. The qMax keeps row 0 when
    // there is no current record number.
    const int row = qMax(0, SQL_MX().RecNo() - 1);
    DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(row, c->index()));
}

void QueueWindow::notFound(bool backToCell)
{
    warn(this, QStringLiteral("无符合条件的药品！"));
    if (backToCell)
        focusDrugColumn();
}

// Turns the queue's answer into feedback: a miss is reported, a cancelled choice is silent, and
// other results need nothing more. backToCell is true for typing in the grid, where the cursor
// should return to the drug column, and false for the picker and the scan field.
void QueueWindow::addFound(QueueFound found, bool backToCell)
{
    if (found == QueueFound::NotFound)
        notFound(backToCell);
    else if (found == QueueFound::Cancelled && backToCell)
        focusDrugColumn();
}

// Quiet only on success; a failure is shown with its reason. Printing uses it to save without the
// extra success message, and stops when it returns false.
bool QueueWindow::saveQuietly()
{
    try {
        m_queue.Save();
    } catch (const std::exception &e) {
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, reasonOf(e), kHint, core::MB_OK | core::MB_ICONERROR);
        return false;
    }
    return true;
}

bool QueueWindow::tbSaveClick()
{
    if (!saveQuietly())
        return false;
    inform(this, QStringLiteral("保存成功！"));
    return true;
}

void QueueWindow::tbDeleteClick()
{
    // The second button, No, is the default, so a stray Enter does not empty the queue.
    if (core::ShowMsgBox(this, QStringLiteral("您确信要删除全部药品吗?"), kHint,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    try {
        m_queue.DeleteAll();
    } catch (const std::exception &e) {
        core::ShowMsgBoxWithReason(this, core::kDeleteFailed, reasonOf(e), kHint, core::MB_OK | core::MB_ICONERROR);
        return;
    }
    inform(this, QStringLiteral("删除成功！"));
}

// An empty optional means the name is not known here and leaves it to the next resolver in the
// chain. TFormPrintJQ overrides this for one name.
std::optional<QString> QueueWindow::OwnVariable(const QString &)
{
    return std::nullopt;
}

// Fills m_copies from the queue and lays the template out over it. Templates address that dataset
// as SQL_MX, which is therefore not the window's own SQL_MX(). m_copies is left open on return,
// and the caller closes it.
report::LaidOutReport QueueWindow::LayOutPrint(const report::ReportTemplate &tpl)
{
    m_queue.FillCopies(m_copies);
    report::ReportEngine engine(tpl);
    engine.registerDataset(QStringLiteral("SQL_MX"), &m_copies);
    // The store's own codes (a drug code with letters) are no EAN-13.
    engine.setBarcodeFallback(QStringLiteral("CODE128"));
    // The window's own variables are listed ahead of the general print variables.
    engine.setVariableResolver(report::chainResolvers(
        {[this](const QString &name) { return OwnVariable(name); },
         core::PrintVariableResolver(nullptr, &m_copies, windowTitle(), 0)}));
    return engine.layout();
}

// Saves first, so rows on screen are stored before they are printed, and a failed save prints
// nothing. Then come the check for a format file, the layout and the output.
void QueueWindow::tbPrintClick()
{
    if (!saveQuietly())
        return;
    if (m_printFile.isEmpty()) {
        warn(this, QStringLiteral("没有找到[%1]的打印格式文件！")
                       .arg(m_queue.Kind() == QueueKind::Labels ? QStringLiteral("药品条码") : QStringLiteral("药品价签")));
        return;
    }
    report::LaidOutReport laid;
    try {
        laid = LayOutPrint(report::ReportTemplate::fromFile(m_printFile));
    } catch (const std::exception &e) {
        warn(this, QString::fromUtf8(e.what()));
        // The layout may fail after m_copies was filled, so it is closed on this path as well.
        m_copies.Close();
        return;
    }
    const core::ReportOutput output = core::ShowOrPrintReport(laid, m_printPreview, this);
    m_copies.Close();
    // The message appears only when the output reports Printed, so closing a preview without
    // printing stays silent.
    if (output == core::ReportOutput::Printed)
        inform(this, QStringLiteral("打印完成！"));
}

void QueueWindow::tbFormatClick()
{
    core::OpenPrintFormatSetup(QStringLiteral("DJ"), m_shortName, this);
    // The setup may have changed which file applies or whether a preview is shown, so both are
    // worked out again.
    resolvePrintFormat();
}

void QueueWindow::tbLayoutClick()
{
    core::EditGridColumns(*DBGridEh1, m_shortName);
}

void QueueWindow::tbHotKeyClick()
{
    core::EditHotKeys(m_shortName, &SQL_KEY_HOT);
}

// Inside an MDI area the surrounding frame is closed, and it passes the close on to this window,
// so closeEvent runs either way.
void QueueWindow::tbExitClick()
{
    if (QWidget *frame = parentWidget(); frame && qobject_cast<QMdiSubWindow *>(frame))
        frame->close();
    else
        close();
}

// A number comes back only after the dialog has committed its ticks, which is why the queue can be
// given the number alone.
void QueueWindow::btReceivingNoteClick()
{
    const QString number = TFormCX_RKD::Choose(this, m_queue.Department());
    if (!number.isEmpty())
        m_queue.AddFromReceivingNote(number);
}

void QueueWindow::DBGridEh1EditButtonClick()
{
    // The list goes in with two settings and comes back holding the chosen drug codes.
    QStringList list{QString(), QStringLiteral("1")};
    if (!core::ChooseDrugs(list) || list.isEmpty())
        return;
    db::Dataset &rows = SQL_MX();
    bool first = true;
    for (const QString &code : std::as_const(list)) {
        if (code.isEmpty())
            continue;
        // The first code fills the current row and each later one gets a new row, so three picks
        // change one row and append two. An open edit is posted before appending. Blank codes are
        // skipped above without using up the first place.
        if (!first) {
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
            rows.Append();
        }
        first = false;
        addFound(m_queue.FillPicked(code), false);
    }
}

void QueueWindow::DBGridEh1DblClick()
{
    const QString drug = SQL_MX().Active() && !SQL_MX().IsEmpty()
                             ? SQL_MX().FieldByName(QStringLiteral("YPBM")).AsString().trimmed()
                             : QString();
    if (!drug.isEmpty())
        core::ShowDrugPicture(drug, m_queue.Department());
}

void QueueWindow::YPBMSetText(const QString &text)
{
    addFound(m_queue.FillTyped(text), true);
}

// The return value tells eventFilter whether to swallow the key. A known command returns true even
// when the queue is empty and nothing happens, so the key does not also reach the focused widget.
// An unknown command returns false and the key goes on.
bool QueueWindow::HotKey(int command)
{
    switch (command) {
    case core::HotKey::PickDrug:
        focusDrugColumn();
        DBGridEh1EditButtonClick();
        return true;
    case core::HotKey::DrugPicture:
        DBGridEh1DblClick();
        return true;
    case core::HotKey::FindDrug:
        if (SQL_MX().Active() && !SQL_MX().IsEmpty())
            core::ShowDrugSearch(SQL_MX(), 0);
        return true;
    case core::HotKey::DeleteLine:
        if (SQL_MX().Active() && !SQL_MX().IsEmpty())
            SQL_MX().Delete();
        return true;
    default:
        return false;
    }
}

bool QueueWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QKeyEvent *key = core::PreviewedKey(*this, watched, event);
    if (key && SQL_KEY_HOT.Active()) {
        const int command = core::FindHotKey(*key, SQL_KEY_HOT);
        // Set only when HotKey returns, so a command that ends in an exception leaves it false.
        bool handled = false;
        if (command > 0)
            core::RunGuarded(this, [&] { handled = HotKey(command); });
        if (handled)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool QueueWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        core::ActivateFormTab(this);
    return QWidget::event(event);
}

// FormClose comes first, while the controls still hold their values, and runs guarded. Removing
// the application filter afterwards keeps a closed window from answering hot keys.
void QueueWindow::closeEvent(QCloseEvent *event)
{
    // Unsaved rows go without a question.
    core::RunGuarded(this, [this] { FormClose(); });
    qApp->removeEventFilter(this);
    QWidget::closeEvent(event);
}

// ---- TFormPrintTM --------------------------------------------------------------------------------

TFormPrintTM::TFormPrintTM(QWidget *owner)
    : QueueWindow(owner, QueueKind::Labels, QStringLiteral("FormPrintTM"), QStringLiteral("药品条码打印"),
                  QStringLiteral("YPTM"))
{
    // Created by hand because button() appends at the end of a row, while this one belongs in
    // front of the layout button.
    tbGenerate = new QPushButton(QStringLiteral("生成[&G]"), this);
    tbGenerate->setObjectName(QStringLiteral("tbGenerate"));
    tbGenerate->setAutoDefault(false);
    ToolBar()->insertWidget(ToolBar()->indexOf(tbLayout), tbGenerate);
    connect(tbGenerate, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbGenerateClick(); }); });

    // Must come before the rest of the constructor, which uses the boxes and the open dataset it
    // provides. Each entry gives field, caption and whether the column can be edited.
    start({{"XH", "序号", false},      {"YPBM", "药品编码", true}, {"YPTM", "药品条码", true},
           {"YPMC", "药品名称", false}, {"YPGG", "规格", false},    {"JXMC", "剂型", false},
           {"SCCJ", "生产厂家", false}, {"JLDW", "单位", false},    {"SL", "打印数量", true},
           {"PFJ", "批发价", false},    {"LSJ", "零售价", false},   {"HYJ", "会员价", false}});

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("部门："), this));
    row->addWidget(DBLookupComboboxEh_BM);
    row->addWidget(new QLabel(QStringLiteral("药品类别："), this));
    row->addWidget(DBLookupComboboxEh_LB);
    CheckBox_Limit = new QCheckBox(QStringLiteral("仅提取没有条码(即值为空)或条码是以20开头的药品"), this);
    CheckBox_Limit->setObjectName(QStringLiteral("CheckBox_Limit"));
    row->addWidget(CheckBox_Limit);
    btStock = button(this, row, "btStock", "根据条件从库存中提取药品[&T]");
    btNote = button(this, row, "btNote", "从[采购入库单]中提取药品[&K]");
    row->addStretch();
    BottomArea()->addLayout(row);
    connect(btStock, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btStockClick(); }); });
    connect(btNote, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btReceivingNoteClick(); }); });

    // The tick is remembered between sessions. Without settings, or without a stored value, it
    // starts as on.
    const bool limit = core::FormDM && core::FormDM->DefaultIni
                           ? core::FormDM->DefaultIni->ReadBool(QStringLiteral("YPTM"), QStringLiteral("Limit"), true)
                           : true;
    CheckBox_Limit->setChecked(limit);
    // The trimmed barcode goes into the row first and is then handed to the queue with the row's
    // drug code. Unlike the drug code handler, this one passes blank input on too.
    SQL_MX().FieldByName(QStringLiteral("YPTM")).OnSetText = [this](db::Field &field, const QString &typed) {
        field.SetAsString(typed.trimmed());
        YPTMSetText(typed.trimmed());
    };
}

void TFormPrintTM::YPTMSetText(const QString &text)
{
    Queue().WriteTypedBarcode(SQL_MX().FieldByName(QStringLiteral("YPBM")).AsString().trimmed(), text);
}

void TFormPrintTM::btStockClick()
{
    // The flag's meaning depends on the window: here it limits the extraction to drugs without a
    // barcode or with one starting with 20, while the tag window passes its stock-above-zero tick
    // in the same place.
    Queue().AddFromStock(CurrentCategory(), CheckBox_Limit->isChecked());
}

void TFormPrintTM::tbGenerateClick()
{
    QStringList rule;
    // By the text shown, drug code 12345 gives 20, then 1234500000 after padding, then one check
    // digit: 2 + 10 + 1 = 13 places.
    for (const char *line : kBarcodeRule)
        rule << QString::fromUtf8(line);
    if (core::ShowMsgBox(this, rule.join(QStringLiteral("\n\n")), kHint,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    QList<BarcodeClash> clashes;
    try {
        // Clashes are returned rather than thrown, so one barcode already held by another drug is
        // reported in a list at the end, together with its holder. Only a real failure ends in the
        // handler below.
        clashes = Queue().GenerateBarcodes();
    } catch (const std::exception &e) {
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, reasonOf(e), kHint, core::MB_OK | core::MB_ICONERROR);
        return;
    }
    if (clashes.isEmpty())
        return;
    QStringList lines{QStringLiteral("以下药品生成的条码已被其它药品使用，没有写入：")};
    for (const BarcodeClash &c : std::as_const(clashes))
        lines << QStringLiteral("[%1] %2 (已被药品[%3]使用)").arg(c.drug, c.barcode, c.holder);
    warn(this, lines.join(QLatin1Char('\n')));
}

// Stores the tick under the section and key that the constructor reads at the next opening.
void TFormPrintTM::FormClose()
{
    if (core::FormDM && core::FormDM->DefaultIni)
        core::FormDM->DefaultIni->WriteBool(QStringLiteral("YPTM"), QStringLiteral("Limit"), CheckBox_Limit->isChecked());
}

// ---- TFormPrintJQ --------------------------------------------------------------------------------

TFormPrintJQ::TFormPrintJQ(QWidget *owner)
    : QueueWindow(owner, QueueKind::Tags, QStringLiteral("FormPrintJQ"), QStringLiteral("药品价签打印"),
                  QStringLiteral("YPJQ"))
{
    start({{"XH", "序号", false},      {"YPBM", "药品编码", true}, {"YPMC", "药品名称", false},
           {"YPGG", "规格", false},    {"JXMC", "剂型", false},    {"SCCJ", "生产厂家", false},
           {"JLDW", "单位", false},    {"SL", "打印数量", true},   {"PFJ", "批发价", false},
           {"LSJ", "零售价", false},   {"HYJ", "会员价", false}});

    auto *scan = new QHBoxLayout;
    scan->addWidget(new QLabel(QStringLiteral("药品条码："), this));
    Edit_Codebar = new QLineEdit(this);
    Edit_Codebar->setObjectName(QStringLiteral("Edit_Codebar"));
    core::SetControlTag(Edit_Codebar, 8);
    scan->addWidget(Edit_Codebar);
    Label_YPMC = new QLabel(this);
    Label_YPMC->setObjectName(QStringLiteral("Label_YPMC"));
    Label_YPMC->setMinimumWidth(240);
    scan->addWidget(Label_YPMC);
    btNote = button(this, scan, "btNote", "从[采购入库单]中提取药品[&T]");
    scan->addStretch();
    auto *stock = new QHBoxLayout;
    stock->addWidget(new QLabel(QStringLiteral("部    门："), this));
    stock->addWidget(DBLookupComboboxEh_BM);
    stock->addWidget(new QLabel(QStringLiteral("药品类别："), this));
    stock->addWidget(DBLookupComboboxEh_LB);
    CheckBox_KC = new QCheckBox(QStringLiteral("库存数量大于零"), this);
    CheckBox_KC->setObjectName(QStringLiteral("CheckBox_KC"));
    CheckBox_KC->setChecked(true);
    stock->addWidget(CheckBox_KC);
    btStock = button(this, stock, "btStock", "根据条件从库存中提取药品[&K]");
    stock->addStretch();
    BottomArea()->addLayout(scan);
    BottomArea()->addLayout(stock);
    connect(btStock, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btStockClick(); }); });
    connect(btNote, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btReceivingNoteClick(); }); });
    Edit_Codebar->installEventFilter(this);
    // The label must follow both a move to another row and a change to the current one, hence two
    // hooks. They are set after start() has opened the queue, so the direct call below supplies
    // the first text.
    SQL_MX().AfterScroll = [this](db::Dataset &) { showCurrentName(); };
    SQL_MX().AfterPost = [this](db::Dataset &) { showCurrentName(); };
    showCurrentName();
}

void TFormPrintJQ::showCurrentName()
{
    const db::Dataset &rows = Queue().Rows();
    Label_YPMC->setText(rows.Active() && !rows.IsEmpty() ? rows.FieldByName(QStringLiteral("YPMC")).AsString()
                                                         : QString());
}

// Enter in an empty field moves on to the next control. Otherwise the code is looked up, and the
// field is cleared and focused again, found or not, so the next scan can follow at once.
void TFormPrintJQ::Edit_CodebarKeyPress()
{
    const QString code = Edit_Codebar->text().trimmed();
    if (code.isEmpty()) {
        focusNextChild();
        return;
    }
    addFound(Queue().Scan(code), false);
    Edit_Codebar->clear();
    Edit_Codebar->setFocus();
}

void TFormPrintJQ::btStockClick()
{
    // Override cursors stack up, so this one has to be taken back on both paths. The exception is
    // rethrown after that, so the guard around the click still receives it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Queue().AddFromStock(CurrentCategory(), CheckBox_KC->isChecked());
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Answers HWBH, in either letter case, with the shelf location for the drug in the current row of
// m_copies, so the value depends on the row being laid out. Other names, or a closed or empty
// dataset, are left to the general resolver.
std::optional<QString> TFormPrintJQ::OwnVariable(const QString &name)
{
    if (name.compare(QLatin1String("HWBH"), Qt::CaseInsensitive) != 0 || !m_copies.Active() || m_copies.IsEmpty())
        return std::nullopt;
    return Queue().ShelfLocation(m_copies.FieldByName(QStringLiteral("YPBM")).AsString().trimmed());
}

// Plain Enter in the scan field is handled before the base class looks for hot keys. Ctrl+Enter is
// let through, so it can still serve as one.
bool TFormPrintJQ::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_Codebar && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ControlModifier)) {
            core::RunGuarded(this, [this] { Edit_CodebarKeyPress(); });
            return true;
        }
    }
    return QueueWindow::eventFilter(watched, event);
}

// ---- Registration --------------------------------------------------------------------------------

void RegisterLabelWindows(forms::ModuleRegistry &modules)
{
    // Outside the back office neither command is added. The lambdas delay creating a window until
    // its command is run.
    if (!modules.backOffice())
        return;
    modules.addCommand({QStringLiteral("FZ_PrintTM"), [](QWidget *o) { return core::MenuForm<TFormPrintTM>(o); }, {}});
    modules.addCommand({QStringLiteral("FZ_PrintJQ"), [](QWidget *o) { return core::MenuForm<TFormPrintJQ>(o); }, {}});
}

} // namespace lumora::members
