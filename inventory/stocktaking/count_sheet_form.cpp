/*
 * Builds the modal window where a warehouse's count preparation sheet is typed, scanned, imported,
 * saved and printed, and the two list windows of items that a count has missed. The grid shows the
 * dataset behind m_sheet, and the handlers for buttons, keys and grid signals pass the real work
 * to m_sheet, then show messages and move the focus. A scan goes from the barcode box to Scan; a
 * correction in the quantity box pairs the number remembered on entering with the text found on
 * leaving. Closing by button, Escape or title bar passes one question about unsaved data, and
 * m_closing keeps it from being asked twice. The list windows add two filter fields to the list
 * frame and hand their values over before each run.
 */
#include "inventory/stocktaking/count_sheet_form.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/printing/export.h"
#include "core/printing/print_variables.h"
#include "core/session/texts.h"
#include "masterdata/lists/import_data.h"
#include "platform/db/error.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace lumora::inventory {

namespace {

// Title of the message boxes here; only the hot key list carries its own.
const QString kCaption = QStringLiteral("提示");

// The new button belongs to the owner widget, so nobody has to delete it; the row only places it.
// Captions are Chinese text in UTF-8, object names plain Latin-1.
QPushButton *button(QWidget *owner, QBoxLayout *row, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), owner);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default, so Enter in a line edit could click one of them.
    // Enter is needed here for the scan and for moving between controls.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

// The cursor of a long import is an hourglass until the import ends, however it ends.
struct WaitCursor
{
    // Qt keeps override cursors on a stack, so every set needs exactly one restore; the
    // constructor and destructor keep the two in step.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---- 登记盘点准备表 ----------------------------------------------------------------------------

TFormKC_Pdzbb::TFormKC_Pdzbb(QWidget *owner, const QString &department, const QString &departmentName,
                             const QString &warehouse, const QString &warehouseName)
    : QDialog(owner), m_sheet(core::MainDb(), department, warehouse), m_department(department),
      m_departmentName(departmentName), m_warehouse(warehouse), m_warehouseName(warehouseName)
{
    setObjectName(QStringLiteral("FormKC_Pdzbb"));
    setWindowTitle(QStringLiteral("登记盘点准备表") + QStringLiteral("  [ 部门：") + departmentName
                   + QStringLiteral(" ] [ 仓库：") + warehouseName + QStringLiteral(" ]"));
    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    tbSave = button(this, tools, "tbSave", "保存[&S]");
    tbImport = button(this, tools, "tbImport", "导入[&I]");
    tbDC = button(this, tools, "tbDC", "导出[&O]");
    tbPrint = button(this, tools, "tbPrint", "打印[&P]");
    tbHotKey = button(this, tools, "tbHotKey", "热键[&H]");
    tbExit = button(this, tools, "tbExit", "退出[&E]");
    tools->addStretch();
    layout->addLayout(tools);

    auto *entry = new QHBoxLayout;
    entry->addWidget(new QLabel(QStringLiteral("药品条码："), this));
    Edit_Codebar = new QLineEdit(this);
    Edit_Codebar->setObjectName(QStringLiteral("Edit_Codebar"));
    core::SetControlTag(Edit_Codebar, 8);
    entry->addWidget(Edit_Codebar);
    entry->addWidget(new QLabel(QStringLiteral("数量："), this));
    Edit_SL = new QLineEdit(this);
    Edit_SL->setObjectName(QStringLiteral("Edit_SL"));
    Edit_SL->setMaximumWidth(90);
    entry->addWidget(Edit_SL);
    BitBtn1 = button(this, entry, "BitBtn1", "清空盘点准备表(&C)");
    BitBtn2 = button(this, entry, "BitBtn2", "导入盘点机数据(&I)");
    BitBtn3 = button(this, entry, "BitBtn3", "查看漏盘药品(&L)");
    entry->addStretch();
    layout->addLayout(entry);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setToolTip(QStringLiteral("Ctrl+Enter 选择药品 ； 双击－显示图例、库存"));
    layout->addWidget(DBGridEh1, 1);

    auto *navigator = new QHBoxLayout;
    // The navigator lambdas capture the dataset itself, not this local name. It is reached through
    // m_sheet, a member, and so is still there when the buttons are clicked later.
    db::Dataset &rows = m_sheet.Rows();
    const struct
    {
        const char *name, *caption;
        std::function<void()> act;
    } moves[] = {{"nbFirst", "|<", [&rows] { rows.First(); }},  {"nbPrior", "<", [&rows] { rows.Prior(); }},
                 {"nbNext", ">", [&rows] { rows.Next(); }},     {"nbLast", ">|", [&rows] { rows.Last(); }},
                 {"nbInsert", "+", [&rows] { rows.Append(); }}, {"nbDelete", "-", [&rows] {
                      // There is no row to delete on an empty sheet, so the button then does
                      // nothing.
                      if (!rows.IsEmpty())
                          rows.Delete();
                  }}};
    for (const auto &m : moves) {
        QPushButton *b = button(this, navigator, m.name, m.caption);
        b->setMaximumWidth(36);
        // act is copied into the slot, because moves is a local array that is gone once the
        // constructor returns.
        connect(b, &QPushButton::clicked, this, [this, act = m.act] { core::RunGuarded(this, act); });
    }
    navigator->addStretch();
    layout->addLayout(navigator);

    // The sheet is opened before its fields are looked up, as the text hook and the hidden marks
    // below are set on those fields.
    m_sheet.Open();
    db::Field &drug = rows.FieldByName(QStringLiteral("YPBM"));
    // Text set on the drug code comes here first. Blank text is stored as it is and so clears the
    // code; other text is trimmed and looked up, and the lookup fills the row.
    drug.OnSetText = [this](db::Field &field, const QString &text) {
        if (text.trimmed().isEmpty())
            field.SetAsString(text);
        else
            SQL_ZBYPBMSetText(text.trimmed());
    };
    // What the grid does not show is not exported or printed either.
    for (const char *hidden : {"CKBM", "XH", "YXQX", "ZMSL", "CB"})
        rows.FieldByName(QLatin1String(hidden)).SetVisible(false);
    DBGridEh1->setDataset(&rows);
    {
        // The update object lives only for this block, so the layout change is over before any
        // signal is connected.
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        const struct
        {
            const char *field, *caption;
            int width;
            bool editable;
        } columns[] = {{"NB", "序号", 40, false},         {"YPBM", "药品编码", 90, true}, {"YPTM", "药品条码", 110, false},
                       {"YPMC", "药品名称", 140, false},  {"YPGG", "规格", 90, false},    {"JXMC", "剂型", 50, false},
                       {"CDMC", "产地", 80, false},       {"SCCJ", "生产厂家", 140, false}, {"JLDW", "单位", 40, false},
                       {"SPSL", "实盘数量", 80, true},    {"HWBH", "货位编号", 80, false}};
        for (const auto &c : columns) {
            ui::DataGridColumn &column =
                DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.caption), c.width);
            // Only YPBM and SPSL can be typed into, and the blue title marks them for the user.
            column.setReadOnly(!c.editable);
            if (c.editable)
                column.setTitleColor(Qt::blue);
        }
        DBGridEh1->columnByField(QStringLiteral("YPBM"))->setAlwaysShowEditButton(true);
        DBGridEh1->columnByField(QStringLiteral("SPSL"))->setDisplayFormat(QStringLiteral("0.00"));
    }
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this,
            [this] { core::RunGuarded(this, [this] { DBGridEh1Columns1EditButtonClick(); }); });
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this,
            [this] { core::RunGuarded(this, [this] { DBGridEh1DblClick(); }); });

    const struct
    {
        QPushButton *b;
        void (TFormKC_Pdzbb::*handler)();
    } clicks[] = {{tbImport, &TFormKC_Pdzbb::tbImportClick}, {tbDC, &TFormKC_Pdzbb::tbDCClick},
                  {tbPrint, &TFormKC_Pdzbb::tbPrintClick},   {tbHotKey, &TFormKC_Pdzbb::tbHotKeyClick},
                  {tbExit, &TFormKC_Pdzbb::tbExitClick},     {BitBtn1, &TFormKC_Pdzbb::BitBtn1Click},
                  {BitBtn2, &TFormKC_Pdzbb::BitBtn2Click},   {BitBtn3, &TFormKC_Pdzbb::BitBtn3Click}};
    for (const auto &c : clicks)
        connect(c.b, &QPushButton::clicked, this, [this, h = c.handler] { core::RunGuarded(this, [this, h] { (this->*h)(); }); });
    // Connected on its own because tbSaveClick returns bool, which the handler type of the table
    // above cannot hold.
    connect(tbSave, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbSaveClick(); }); });
    // eventFilter needs to see Enter in the barcode box, and the focus entering and leaving the
    // quantity box.
    Edit_Codebar->installEventFilter(this);
    Edit_SL->installEventFilter(this);
    resize(1200, 640);
    focusDrugColumn();
}

TFormKC_Pdzbb::~TFormKC_Pdzbb()
{
    // The grid is a child widget and is deleted by the QWidget destructor, after the members of
    // this class. Without this line it would still point at the dataset of a destroyed m_sheet.
    DBGridEh1->setDataset(nullptr);
}

TFormKC_Pdzbb *TFormKC_Pdzbb::CreateForWarehouse(QWidget *owner, const QString &department,
                                                 const QString &departmentName, const QString &warehouse,
                                                 const QString &warehouseName)
{
    return new TFormKC_Pdzbb(owner, department, departmentName, warehouse, warehouseName);
}

void TFormKC_Pdzbb::focusDrugColumn()
{
    // Puts the cursor on the YPBM cell of the current row. The position of the column is found by
    // comparing addresses, since columnByField returns the column and not its index.
    DBGridEh1->setFocus();
    if (const ui::DataGridColumn *c = DBGridEh1->columnByField(QStringLiteral("YPBM")); c && DBGridEh1->model()) {
        // Record numbers count from 1 and model rows from 0, so record 5 is model row 4. qMax
        // turns a record number of 0 into row 0, and the rowCount test leaves an empty grid
        // without a current cell.
        const int row = qMax(0, SQL_ZB().RecNo() - 1);
        for (int i = 0; i < DBGridEh1->columnCount(); ++i)
            if (&DBGridEh1->column(i) == c && DBGridEh1->model()->rowCount() > 0)
                DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(row, i));
    }
}

void TFormKC_Pdzbb::notFound(bool backToCell)
{
    // A typed code passes true, so the user lands in the cell again to correct it; a scan or a
    // picked list passes false and carries on where it was.
    ui::warning(core::NoneMatching(QStringLiteral("药品")), kCaption, this);
    if (backToCell)
        focusDrugColumn();
}

bool TFormKC_Pdzbb::tbSaveClick()
{
    // Only a database error becomes a message and a false result here, with the driver's own text
    // on the second line. Other exceptions leave the method.
    try {
        m_sheet.Save();
    } catch (const db::DbError &e) {
        ui::error(core::kSaveFailed + QLatin1Char('\n') + e.driverText(), kCaption, this);
        return false;
    }
    ui::information(QStringLiteral("保存成功！"), kCaption, this);
    return true;
}

void TFormKC_Pdzbb::tbImportClick()
{
    db::Dataset &rows = SQL_ZB();
    // A row still in edit is posted first, so that it is part of the count taken next and is not
    // mistaken for an imported one.
    if (rows.State() != db::DatasetState::Browse)
        rows.Post();
    const int before = rows.RecordCount();
    masterdata::TFormImportData::Execute(this, DBGridEh1, QStringLiteral("KC_Pdzbb"));
    // The row count shows whether the import changed anything. With 12 rows before and 15 after,
    // CompleteImportedRows gets 12, the number of rows that were there already.
    if (rows.RecordCount() != before)
        m_sheet.CompleteImportedRows(before);
}

void TFormKC_Pdzbb::tbDCClick()
{
    core::ExportToExcel(*DBGridEh1, QStringLiteral("盘点准备表"), QStringLiteral("黑体"), 18, this);
}

void TFormKC_Pdzbb::tbPrintClick()
{
    // Printing works from the dataset, while the export above works from the grid; that is why the
    // constructor also marks the fields without a column as not visible.
    core::PrintDataSet(QStringLiteral("盘点准备表"), QString(),
                       QStringLiteral("制表日期：") + core::BusinessDate().toString(QStringLiteral("yyyy-MM-dd")),
                       SQL_ZB(), 9, true, 1, 0, this);
}

void TFormKC_Pdzbb::tbHotKeyClick()
{
    ui::information(QStringLiteral("F1-输入焦点定位[药品编码] F2-输入焦点定位[药品条码] F3-选择药品 F4-搜索药品"),
                    QStringLiteral("[热键]提示："), this);
}

void TFormKC_Pdzbb::tbExitClick()
{
    // close() leads to closeEvent, which asks about unsaved data, so nothing is asked here.
    close();
}

void TFormKC_Pdzbb::BitBtn1Click()
{
    // No is passed as the default answer, and anything except Yes leaves the sheet as it is.
    if (ui::question(QStringLiteral("您确信要清空盘点准备表吗?"), kCaption, ui::Buttons::YesNo, ui::Answer::No, this)
        != ui::Answer::Yes)
        return;
    m_sheet.Clear();
}

void TFormKC_Pdzbb::BitBtn2Click()
{
    QFileDialog dialog(this, QStringLiteral("选择盘点机文件"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Excel files (*.xls)"));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return;
    // value(0) gives an empty string for an empty list, where indexing would go out of range.
    const QString path = dialog.selectedFiles().value(0);
    if (path.isEmpty())
        return;
    DeviceImportResult result;
    {
        // The block ends before a result message opens, so the hourglass and the frozen grid are
        // gone while the user reads it.
        const WaitCursor wait;
        DBGridEh1->setUpdatesEnabled(false);
        try {
            result = m_sheet.ImportDeviceFile(path);
        } catch (...) {
            // A failed import must switch the painting on again too, or the grid would stay frozen
            // for the rest of the window's life. The exception then continues on its way.
            DBGridEh1->setUpdatesEnabled(true);
            throw;
        }
        DBGridEh1->setUpdatesEnabled(true);
    }
    // An error takes precedence over a stop message. When both are empty the import ends without a
    // message.
    if (!result.error.isEmpty())
        ui::error(result.error, kCaption, this);
    else if (!result.stop.isEmpty())
        ui::warning(result.stop, kCaption, this);
}

void TFormKC_Pdzbb::BitBtn3Click()
{
    // The pointer deletes the list when the modal run is over; otherwise each click would leave
    // one more hidden child on this dialog until it closes.
    std::unique_ptr<TFormKC_LPMX1> list(TFormKC_LPMX1::CreateForWarehouse(this, m_department, m_warehouse));
    ui::runModal(*list);
}

void TFormKC_Pdzbb::Edit_CodebarKeyPress()
{
    const QString code = Edit_Codebar->text().trimmed();
    // Enter in an empty box is no scan and no error, it only moves the focus on.
    if (code.isEmpty()) {
        focusNextChild();
        return;
    }
    if (m_sheet.Scan(code) == SheetFound::NotFound)
        notFound(false);
    // The quantity box starts again at 1. If the user goes there and types 5, Edit_SLEnter has
    // remembered 1 and CorrectCount gets 1 and the text 5.
    Edit_SL->setText(QStringLiteral("1"));
    // The box is emptied and focused for a code that was not found as well, so the next scan never
    // runs into the old text.
    Edit_Codebar->clear();
    Edit_Codebar->setFocus();
}

void TFormKC_Pdzbb::Edit_SLEnter()
{
    // Keeps the number that stood in the box before the edit. Edit_SLExit needs it as the old
    // count and as the text to put back after a refusal; text that is not a number is remembered
    // as 0.
    bool ok = false;
    const double n = Edit_SL->text().trimmed().toDouble(&ok);
    m_remembered = ok ? n : 0;
}

bool TFormKC_Pdzbb::Edit_SLExit()
{
    // The new text goes over unconverted, so CorrectCount alone decides what is an acceptable
    // number.
    if (!m_sheet.CorrectCount(m_remembered, Edit_SL->text())) {
        Edit_SL->setText(db::convert::floatText(m_remembered));
        Edit_SL->setFocus();
        return false;
    }
    Edit_Codebar->setFocus();
    return true;
}

void TFormKC_Pdzbb::DBGridEh1Columns1EditButtonClick()
{
    QStringList list{QString(), QStringLiteral("1")};
    // The list carries the request in and the chosen codes out, so its starting entries are gone
    // when the loop below runs over it.
    if (!core::ChooseDrugs(list) || list.isEmpty())
        return;
    db::Dataset &rows = SQL_ZB();
    bool first = true;
    for (const QString &code : std::as_const(list)) {
        // Blank entries are skipped before first is cleared, so they do not use up the current
        // row.
        if (code.isEmpty())
            continue;
        // The first drug goes into the current row and each further one into a row of its own:
        // choosing three on row 4 fills row 4 and appends two. An empty sheet has no current row,
        // so there the first drug needs an appended one too.
        if (!first || rows.IsEmpty()) {
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
            rows.Append();
        }
        first = false;
        if (m_sheet.FindAndFillDrug(code, SheetFind::Picked) == SheetFound::NotFound)
            notFound(false);
    }
}

void TFormKC_Pdzbb::SQL_ZBYPBMSetText(const QString &text)
{
    // Runs from the text hook of YPBM with trimmed text that is not blank. FindAndFillDrug writes
    // the row itself, so success needs nothing more; an unknown code warns and returns to the
    // cell, a cancelled choice returns there silently.
    const SheetFound found = m_sheet.FindAndFillDrug(text, SheetFind::Typed);
    if (found == SheetFound::NotFound)
        notFound(true);
    else if (found == SheetFound::Cancelled)
        focusDrugColumn();
}

void TFormKC_Pdzbb::DBGridEh1DblClick()
{
    // Active is asked before the field is read. A row without a drug code shows nothing.
    const QString drug = SQL_ZB().Active() ? SQL_ZB().FieldByName(QStringLiteral("YPBM")).AsString() : QString();
    if (!drug.isEmpty())
        core::ShowDrugPicture(drug, m_department);
}

bool TFormKC_Pdzbb::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Checked ahead of the switch because it depends on Ctrl; F1 to F4 are taken whatever modifier
    // is held.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::ControlModifier)) {
        DBGridEh1Columns1EditButtonClick();
        return true;
    }
    switch (key) {
    case Qt::Key_F1:
        focusDrugColumn();
        return true;
    case Qt::Key_F2:
        Edit_Codebar->setFocus();
        return true;
    case Qt::Key_F3:
        // Unlike Ctrl+Enter, F3 also moves the focus to the drug cell, where it is after the
        // choice.
        focusDrugColumn();
        DBGridEh1Columns1EditButtonClick();
        return true;
    case Qt::Key_F4:
        // The key counts as taken on an empty sheet too, although no search opens.
        if (!SQL_ZB().IsEmpty())
            core::ShowDrugSearch(SQL_ZB(), 0);
        return true;
    default:
        return false;
    }
}

bool TFormKC_Pdzbb::FormCloseQuery()
{
    // True when the window may go: at once if nothing is pending, otherwise only after Yes.
    // closeEvent and reject both ask through this method.
    if (!core::HasPendingChanges(SQL_ZB()))
        return true;
    return ui::question(QStringLiteral("数据还没有保存，您确信要退出吗？"), kCaption, ui::Buttons::YesNo,
                        ui::Answer::No, this)
           == ui::Answer::Yes;
}

void TFormKC_Pdzbb::keyPressEvent(QKeyEvent *event)
{
    // The order is the form's own keys, then Escape, then Enter as a step to the next control;
    // whatever is left goes to QDialog.
    bool taken = false;
    core::RunGuarded(this, [&] { taken = FormKeyDown(event->key(), event->modifiers()); });
    if (taken)
        return;
    // QDialog would answer Escape with reject(); close() sends it the same way as the exit button.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Enter inside the grid or one of its cell editors belongs to the grid, so the step to the
    // next control applies only to focus outside it.
    if (QWidget *focus = focusWidget(); focus && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                                         && !DBGridEh1->isAncestorOf(focus) && focus != DBGridEh1) {
        if (core::EnterToNextControl(this, *event, core::LastHotKey))
            return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormKC_Pdzbb::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_Codebar && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Plain Enter is the scan and is consumed, or keyPressEvent would also move the focus on.
        // With Ctrl held it passes, for FormKeyDown to open the drug choice.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ControlModifier)) {
            core::RunGuarded(this, [this] { Edit_CodebarKeyPress(); });
            return true;
        }
    } else if (watched == Edit_SL && event->type() == QEvent::FocusIn) {
        Edit_SLEnter();
    } else if (watched == Edit_SL && event->type() == QEvent::FocusOut && !m_closing) {
        // Once the window is closing the number is no longer checked, as a refusal would pull the
        // focus back into a window that is going away.
        core::RunGuarded(this, [this] { Edit_SLExit(); });
    }
    // The focus events are only watched; the line edit must still get them to show its cursor.
    return QDialog::eventFilter(watched, event);
}

void TFormKC_Pdzbb::closeEvent(QCloseEvent *event)
{
    bool close = true;
    core::RunGuarded(this, [&] { close = FormCloseQuery(); });
    if (!close) {
        event->ignore();
        return;
    }
    // Set before the base call, because QDialog::closeEvent calls reject() on a visible dialog.
    // With the flag set reject() goes straight through and the user is not asked again.
    m_closing = true;
    QDialog::closeEvent(event);
}

void TFormKC_Pdzbb::reject()
{
    if (m_closing) {
        QDialog::reject();
        return;
    }
    // A reject() that does not come from closeEvent has to ask for itself.
    bool leave = true;
    core::RunGuarded(this, [&] { leave = FormCloseQuery(); });
    if (!leave)
        return;
    m_closing = true;
    QDialog::reject();
}

// ---- 漏盘药品明细表 ----------------------------------------------------------------------------

MissedItemsWindow::MissedItemsWindow(QWidget *owner, forms::ListWindowDef def, const QString &department,
                                     const QString &warehouse)
    : ListWindow(owner, std::move(def),
                 {{QStringLiteral("department"), department},
                  {QStringLiteral("warehouse"), warehouse},
                  {QStringLiteral("category"), QStringLiteral("%")},
                  {QStringLiteral("location"), QString()}}),
      m_categories(&core::MainDb())
{
    // The arguments given to the base class match what the fields show at first: category % and no
    // location.
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("药品类别："), Panel()));
    DBLookupComboboxEh_LB = new QComboBox(Panel());
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    m_categories.SetParams({QStringLiteral("T")});
    core::IndentTreeList(m_categories, QStringLiteral("ALL"));
    for (m_categories.First(); !m_categories.Eof(); m_categories.Next()) {
        const QString code = m_categories.FieldByName(QStringLiteral("BM")).AsString();
        const QString name = m_categories.FieldByName(QStringLiteral("MC")).AsString();
        // An entry with the code % shows its name alone, the others code and name. The code
        // travels as item data, which tbHZClick reads back.
        DBLookupComboboxEh_LB->addItem(code == QLatin1String("%") ? name : code + QLatin1Char(' ') + name, code);
    }
    // findData returns -1 when no entry has the code %, and index -1 would leave the box blank;
    // qMax then takes the first entry.
    DBLookupComboboxEh_LB->setCurrentIndex(qMax(0, DBLookupComboboxEh_LB->findData(QStringLiteral("%"))));
    row->addWidget(DBLookupComboboxEh_LB);
    row->addWidget(new QLabel(QStringLiteral("货位编号："), Panel()));
    LabeledEdit1 = new QLineEdit(Panel());
    LabeledEdit1->setObjectName(QStringLiteral("LabeledEdit1"));
    row->addWidget(LabeledEdit1);
    PanelRow()->insertLayout(0, row);
}

void MissedItemsWindow::tbHZClick()
{
    // Both arguments are set before the base handler runs, or it would work with those of the run
    // before. A box without a current entry gives an empty category, which becomes %.
    const QString category = DBLookupComboboxEh_LB->currentData().toString();
    SetArgument(QStringLiteral("category"), category.isEmpty() ? QStringLiteral("%") : category);
    SetArgument(QStringLiteral("location"), LabeledEdit1->text().trimmed());
    ListWindow::tbHZClick();
}

TFormKC_LPMX1::TFormKC_LPMX1(QWidget *owner, const QString &department, const QString &warehouse)
    : MissedItemsWindow(owner, MissedDrugsList(warehouse), department, warehouse)
{
    setObjectName(QStringLiteral("FormKC_LPMX1"));
}

TFormKC_LPMX1 *TFormKC_LPMX1::CreateForWarehouse(QWidget *owner, const QString &department, const QString &warehouse)
{
    return new TFormKC_LPMX1(owner, department, warehouse);
}

TFormKC_LPMX2::TFormKC_LPMX2(QWidget *owner, const QString &number, const QString &department,
                             const QString &warehouse)
    : MissedItemsWindow(owner, MissedBatchesList(number), department, warehouse)
{
    // Differs from TFormKC_LPMX1 only in its list definition, which is made from the document
    // number instead of the warehouse.
    setObjectName(QStringLiteral("FormKC_LPMX2"));
}

TFormKC_LPMX2 *TFormKC_LPMX2::CreateForDocument(QWidget *owner, const QString &number, const QString &department,
                                                const QString &warehouse)
{
    return new TFormKC_LPMX2(owner, number, department, warehouse);
}

// ---- What the stocktaking document opens --------------------------------------------------------

void ShowCountSheet(QWidget *parent, const QString &department, const QString &departmentName,
                    const QString &warehouse, const QString &warehouseName)
{
    // runModal returns after the dialog has closed, and the pointer then deletes it. A deleted
    // child leaves its parent's list, so the parent does not delete it again.
    std::unique_ptr<TFormKC_Pdzbb> dialog(
        TFormKC_Pdzbb::CreateForWarehouse(parent, department, departmentName, warehouse, warehouseName));
    ui::runModal(*dialog);
}

void ShowMissedBatches(QWidget *parent, const QString &number, const QString &department, const QString &warehouse)
{
    std::unique_ptr<TFormKC_LPMX2> list(TFormKC_LPMX2::CreateForDocument(parent, number, department, warehouse));
    ui::runModal(*list);
}

} // namespace lumora::inventory
