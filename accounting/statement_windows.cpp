/*
 * Shows two financial statements, income and balance sheet, whose lines come from editable layout
 * tables, and lets the user change those layouts. A statement window loads its layout rows, passes
 * their codes, signs or formulas to the compute functions together with account figures read for
 * the chosen dates, and writes the results back into the same rows by position. Grid, table print
 * and template print therefore all work from one dataset. Loading the layout again discards the
 * computed figures. The editors work on a dataset of their own, so a saved layout reaches an open
 * statement only when that window next loads its rows.
 */
#include "accounting/statement_windows.h"

#include "accounting/account_figures.h"
#include "accounting/statements.h"
#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::accounting {

using namespace lumora::core;
using documents::FieldText;

namespace {

const QString kCaption = QStringLiteral("提示：");
// The two table names serve as SQL source, as the dataset name the print templates refer to, and
// as the update table of the editors, so changing one also affects the stored templates.
const QString kIncomeTable = QStringLiteral("GG_LRB");
const QString kSheetTable = QStringLiteral("GG_ZCFZB");

// An invalid date gives an empty string, as QDate::toString does.
QString dateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Keeps "no amount" apart from zero: a missing value clears the field to null, so the cell is
// empty, while a value of 0.0 is written as a number. The row must already be in edit state.
void setAmount(db::Dataset &rows, const QString &field, const std::optional<double> &value)
{
    db::Field &f = rows.FieldByName(field);
    if (value)
        f.SetAsFloat(*value);
    else
        f.Clear();
}

// Stores empty text as null, matching what setAmount does for a missing amount.
void setText(db::Dataset &rows, const QString &field, const QString &text)
{
    db::Field &f = rows.FieldByName(field);
    if (text.isEmpty())
        f.Clear();
    else
        f.SetAsString(text);
}

// Reads a line number that may be missing. Null, blank and 0 all mean that the line has no number,
// so "12" gives 12 while "0" gives nothing. Null is tested first, before the field is read as text
// or number.
std::optional<int> lineNumber(const db::Dataset &rows, const QString &field)
{
    const db::Field &f = rows.FieldByName(field);
    if (f.IsNull() || f.AsString().trimmed().isEmpty() || f.AsInteger() == 0)
        return std::nullopt;
    return int(f.AsInteger());
}

// With this format 1234567.5 appears as 1,234,567.50. The field name is taken as Latin-1, so it
// has to be a plain ASCII column name.
forms::ListColumn amountColumn(const char *field, const QString &caption)
{
    return {.field = QLatin1String(field), .caption = caption, .type = db::FieldType::Float, .scale = 2,
            .format = QStringLiteral("#,##0.00")};
}

// The part both statements have in common. The select uses the same table and the same ID order as
// StatementWindow::LoadLayout, which puts its own SQL into the rows when the window is
// constructed.
forms::ListWindowDef statementDef(const QString &formName, const QString &caption, const QString &table)
{
    forms::ListWindowDef w;
    w.formName = formName;
    w.caption = caption;
    w.modal = false;
    w.query = true;
    forms::ListQuery q;
    q.select = QStringLiteral("select * from ") + table;
    q.tail = QStringLiteral("order by ID");
    w.queries = {q};
    w.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonExit;
    // The window constructors fill the rows themselves through LoadLayout, and figures come only
    // from tbHZClick.
    w.searchAtOnce = false;
    return w;
}

// Only the displayed columns are listed. The query selects all columns, and tbHZClick also needs
// KMBM and YSF from the rows although the grid has no column for them.
forms::ListWindowDef incomeDef()
{
    forms::ListWindowDef w = statementDef(QStringLiteral("FormZW_LRB"), QStringLiteral("利润表"), kIncomeTable);
    // Only a starting value: the TFormZW_LRB constructor replaces it with the range from the first
    // of the month to today.
    w.period = forms::ListPeriod::Today;
    w.columns = {
        {.field = "XM", .caption = QStringLiteral("项目"), .size = 50},
        {.field = "HC", .caption = QStringLiteral("行次"), .type = db::FieldType::Integer},
        amountColumn("BQ", QStringLiteral("本期数")),
        amountColumn("LJ", QStringLiteral("本年累计数")),
    };
    return w;
}

// The suffix 1 or 2 on a field name tells the left half of the sheet from the right half, and
// tbHZClick builds its field names from the same suffixes. The debit and credit columns have no
// caption here and are not in m_shown, so they are filled but left out of prints.
forms::ListWindowDef sheetDef()
{
    forms::ListWindowDef w = statementDef(QStringLiteral("FormZW_ZCFZB"), QStringLiteral("资产负债表"), kSheetTable);
    // The key under which the column arrangement is kept: the constructor applies it with
    // ApplyGridLayout and tbSZBLClick edits it, so both must use this same name.
    w.layoutName = QStringLiteral("FormZW_ZCFZB");
    w.columns = {
        {.field = "KMMC1", .caption = QStringLiteral("资产"), .size = 50},
        {.field = "HC1", .caption = QStringLiteral("行次"), .type = db::FieldType::Integer},
        amountColumn("NC1", QStringLiteral("年初数")),
        {.field = "JF1", .type = db::FieldType::Float},
        {.field = "DF1", .type = db::FieldType::Float},
        amountColumn("YE1", QStringLiteral("期末数")),
        {.field = "KMMC2", .caption = QStringLiteral("负债及所有者权益"), .size = 50},
        {.field = "HC2", .caption = QStringLiteral("行次"), .type = db::FieldType::Integer},
        amountColumn("NC2", QStringLiteral("年初数")),
        {.field = "JF2", .type = db::FieldType::Float},
        {.field = "DF2", .type = db::FieldType::Float},
        amountColumn("YE2", QStringLiteral("期末数")),
    };
    return w;
}

QPushButton *panelButton(QWidget *panel, const QString &text, const QString &name)
{
    auto *b = new QPushButton(text, panel);
    b->setObjectName(name);
    return b;
}

// Only the captions and figures of the given fields are printed and exported, under their titles.
void showOnly(db::Dataset &rows, const QList<QPair<QString, QString>> &shown)
{
    // Everything is hidden first, so a column added to the table later stays out of prints and
    // exports until it is listed in m_shown.
    for (int i = 0; i < rows.FieldCount(); ++i)
        rows.Fields(i).SetVisible(false);
    for (const auto &[field, label] : shown) {
        db::Field &f = rows.FieldByName(field);
        f.SetVisible(true);
        f.SetDisplayLabel(label);
    }
}

} // namespace

// ---- StatementWindow

StatementWindow::StatementWindow(QWidget *owner, forms::ListWindowDef def, QString table, QString reportName)
    : ListWindow(owner, std::move(def)), m_table(std::move(table)), m_reportName(std::move(reportName))
{
}

// Called from the derived constructors, not from the base one. The balance sheet relies on
// tbDefine being in the row afterwards, because it places its own button next to it.
void StatementWindow::addButtons()
{
    tbPrint = panelButton(Panel(), QStringLiteral("打印[&P]"), QStringLiteral("tbPrint"));
    tbPrintFormat = panelButton(Panel(), QStringLiteral("格式[&G]"), QStringLiteral("tbPrintFormat"));
    tbDefine = panelButton(Panel(), QStringLiteral("定义[&D]"), QStringLiteral("tbDefine"));
    // Before "退出", which stays last.
    const int exitAt = PanelRow()->indexOf(ExitButton());
    // Without an exit button in the row, indexOf gives -1 and the buttons go to the end.
    // Otherwise, with the exit button at 3, they take 3, 4 and 5 and push it to 6.
    int at = exitAt < 0 ? PanelRow()->count() : exitAt;
    for (QPushButton *b : {tbPrint, tbPrintFormat, tbDefine})
        PanelRow()->insertWidget(at++, b);
    // The handlers run inside RunGuarded because printing, template setup and the editor can all
    // throw, and an exception must not travel out through Qt's signal delivery.
    connect(tbPrint, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintClick(); }); });
    connect(tbPrintFormat, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintFormatClick(); }); });
    connect(tbDefine, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbDefineClick(); }); });
    if (SearchButton())
        SearchButton()->setObjectName(QStringLiteral("tbHZ"));
    if (ExportButton())
        ExportButton()->setObjectName(QStringLiteral("tbDC"));
    if (ExitButton())
        ExitButton()->setObjectName(QStringLiteral("tbExit"));
}

// Fills m_printFile and m_preview from the print setup stored for m_reportName. A failure is not
// reported: the file name is cleared, and tbPrintClick takes an empty name as the signal to print
// the rows as a plain table.
void StatementWindow::resolveTemplate()
{
    try {
        ResolveReportPrintFormat(m_printFile, m_preview, m_reportName, nullptr);
    } catch (const std::exception &) {
        m_printFile.clear();
    }
}

// Closes and reopens the rows, so figures from an earlier computation are gone and the stored
// layout is back. The dataset must be closed before its SQL changes. m_shown has to be filled
// before the first call, since showOnly at the end hides every field not listed there.
void StatementWindow::LoadLayout()
{
    db::Dataset &rows = Rows();
    rows.Close();
    rows.SetSQL(QStringLiteral("select * from ") + m_table + QStringLiteral(" order by ID"));
    rows.SetParams({});
    // The computed figures stay in these rows; nothing of them is ever written.
    rows.SetCachedUpdates(true);
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        bool edited = false;
        for (int i = 0; i < rows.FieldCount(); ++i) {
            db::Field &f = rows.Fields(i);
            // The comparison is on the whole trimmed text, so "0" is cleared but "10" stays. It
            // runs over all fields of the row, not just the amounts.
            if (f.IsNull() || f.AsString().trimmed() != QLatin1String("0"))
                continue;
            // The row enters edit state once, at its first "0", and is posted once after the field
            // loop. Rows without a "0" are never opened for editing.
            if (!edited)
                rows.Edit();
            edited = true;
            f.Clear();
        }
        if (edited)
            rows.Post();
    }
    rows.First();
    showOnly(rows, m_shown);
}

void StatementWindow::tbPrintClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active())
        return;
    if (m_printFile.isEmpty()) {
        printTable();
        return;
    }
    // The completion message appears only when something was really printed, not after any other
    // outcome, such as a preview.
    if (ShowOrPrintReport(LayOutTemplate(), m_preview, this) == ReportOutput::Printed)
        ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

// Needs a non-empty m_printFile, which tbPrintClick checks before calling. The window's own
// resolver returns nullopt for names it does not know, which leaves them to the shared resolver
// chained after it.
report::LaidOutReport StatementWindow::LayOutTemplate()
{
    report::ReportEngine engine(report::ReportTemplate::fromFile(m_printFile));
    engine.registerDataset(m_table, &Rows());
    engine.setVariableResolver(
        report::chainResolvers({printVariables(), PrintVariableResolver(nullptr, nullptr, windowTitle(), 0)}));
    return engine.layout();
}

void StatementWindow::tbPrintFormatClick()
{
    OpenPrintFormatSetup(QStringLiteral("BB"), m_reportName, this);
    // The setup dialog may have changed the chosen template or the preview choice, so both are
    // read again, ready for the next print.
    resolveTemplate();
}

void StatementWindow::tbDefineClick()
{
    // The editor has this window as its parent, yet the unique_ptr deletes it as soon as the modal
    // run ends. Otherwise each use would leave one more hidden dialog alive until the window
    // closes.
    std::unique_ptr<QDialog> editor(makeEditor());
    ui::runModal(*editor);
}

// ---- TFormZW_LRB

TFormZW_LRB::TFormZW_LRB(QWidget *owner) : StatementWindow(owner, incomeDef(), kIncomeTable, QStringLiteral("ZW301"))
{
    setObjectName(QStringLiteral("FormZW_LRB"));
    const QDate today = BusinessDate();
    // On 2024-03-15, for example, the range starts out as 2024-03-01 to 2024-03-15.
    Period()->setPeriod(QDate(today.year(), today.month(), 1), today);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    TopRows()->addWidget(ProgressBar1);
    addButtons();
    resolveTemplate();
    // Must be set before LoadLayout below, which hides the fields that are missing from this list.
    m_shown = {{"XM", QStringLiteral("项目")}, {"HC", QStringLiteral("行次")}, {"BQ", QStringLiteral("本期数")},
               {"LJ", QStringLiteral("本年累计数")}};
    LoadLayout();
}

// Computes the statement for the chosen range. The range must lie within one year because the
// second amount column accumulates over that year. Account figures are read before the layout is
// reloaded, so if that read throws, the rows on screen stay as they were.
void TFormZW_LRB::tbHZClick()
{
    const QDate from = Period()->from(), to = Period()->to();
    if (RangeCrossesYears(from, to)) {
        ShowMsgBox(this, QStringLiteral("日期范围不能跨年度！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    BusyCursor busy;
    const QList<AccountFigures> figures = ReadAccountFigures(MainDb(), from, to, IncomeFigureOptions());
    LoadLayout();
    db::Dataset &rows = Rows();
    // Collected in row order with one entry per row. The results are matched back by index alone,
    // so nothing may reorder or filter the rows between this loop and the one that writes.
    QList<IncomeLayoutLine> layout;
    for (rows.First(); !rows.Eof(); rows.Next())
        layout << IncomeLayoutLine{FieldText(rows, "KMBM").trimmed(), FieldText(rows, "YSF").trimmed()};
    const QList<IncomeLineAmounts> amounts = ComputeIncomeStatement(layout, figures);
    // The upper bound is at least 1, so an empty layout still gives a valid range. With 30 lines
    // the range is 1 to 30, and the value at + 1 reaches 30 on the last row.
    ProgressBar1->setRange(1, std::max<int>(1, amounts.size()));
    int at = 0;
    for (rows.First(); !rows.Eof() && at < amounts.size(); rows.Next(), ++at) {
        ProgressBar1->setValue(at + 1);
        rows.Edit();
        setAmount(rows, QStringLiteral("BQ"), amounts[at].range);
        setAmount(rows, QStringLiteral("LJ"), amounts[at].year);
        rows.Post();
    }
    rows.First();
}

void TFormZW_LRB::printTable()
{
    PrintDataSet(windowTitle(),
                 QStringLiteral("日期范围:") + dateText(Period()->from()) + QStringLiteral("至") + dateText(Period()->to()),
                 QStringLiteral("打印日期：") + dateText(BusinessDate()), Rows(), 9, false, 0, 0, this);
}

// The two dates are fixed as text when the resolver is created, while the company name is read
// from the settings at each lookup.
report::VariableResolver TFormZW_LRB::printVariables()
{
    const QString from = dateText(Period()->from()), to = dateText(Period()->to());
    return [from, to](const QString &name) -> std::optional<QString> {
        if (name == QStringLiteral("起始日期"))
            return from;
        if (name == QStringLiteral("截止日期"))
            return to;
        if (name == QStringLiteral("编制单位"))
            return Settings().CompanyName;
        return std::nullopt;
    };
}

// Ownership passes to tbDefineClick, which deletes the dialog after it closes.
QDialog *TFormZW_LRB::makeEditor()
{
    return new TFormZW_LRB_DY(this);
}

// ---- TFormZW_ZCFZB

TFormZW_ZCFZB::TFormZW_ZCFZB(QWidget *owner) : StatementWindow(owner, sheetDef(), kSheetTable, QStringLiteral("ZW302"))
{
    setObjectName(QStringLiteral("FormZW_ZCFZB"));
    DateTimePicker1 = new QDateEdit(BusinessDate(), Panel());
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker1->setCalendarPopup(true);
    // The label and the date field go to positions 0 and 1, ahead of the buttons already in the
    // row.
    PanelRow()->insertWidget(0, new QLabel(QStringLiteral("截止日期："), Panel()));
    PanelRow()->insertWidget(1, DateTimePicker1);
    addButtons();
    tbSZBL = panelButton(Panel(), QStringLiteral("表栏[&B]"), QStringLiteral("tbSZBL"));
    // Placed by looking up tbDefine, so this has to come after addButtons.
    PanelRow()->insertWidget(PanelRow()->indexOf(tbDefine) + 1, tbSZBL);
    connect(tbSZBL, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbSZBLClick(); }); });
    ApplyGridLayout(*Grid(), Def().layoutName);
    resolveTemplate();
    m_shown = {{"KMMC1", QStringLiteral("资产")}, {"HC1", QStringLiteral("行次")}, {"NC1", QStringLiteral("年初数")},
               {"YE1", QStringLiteral("期末数")}, {"KMMC2", QStringLiteral("负债及所有者权益")},
               {"HC2", QStringLiteral("行次")}, {"NC2", QStringLiteral("年初数")}, {"YE2", QStringLiteral("期末数")}};
    LoadLayout();
}

// Extends the base load with the trailing commas: "1001,1002" becomes "1001,1002,", and an empty
// field becomes ",". The base call rereads the table each time, so commas do not pile up over
// repeated loads. They exist only in these rows and not in the stored layout.
void TFormZW_ZCFZB::LoadLayout()
{
    StatementWindow::LoadLayout();
    db::Dataset &rows = Rows();
    // Every listed code is followed by a comma, as the editor's users type lists.
    for (rows.First(); !rows.Eof(); rows.Next()) {
        rows.Edit();
        for (const QString field : {QStringLiteral("KMBM1"), QStringLiteral("KMBM2")}) {
            db::Field &f = rows.FieldByName(field);
            f.SetAsString(f.AsString() + QLatin1Char(','));
        }
        rows.Post();
    }
    rows.First();
}

// Computes both halves of the sheet as of the chosen date. The layout is loaded first because the
// formulas to check come from it, and loading also removes the figures of the previous run.
void TFormZW_ZCFZB::tbHZClick()
{
    const QDate asOf = DateTimePicker1->date();
    BusyCursor busy;
    LoadLayout();
    db::Dataset &rows = Rows();
    QList<SheetLayoutRow> layout;
    // Each row carries two independent lines, left and right, each with its codes, optional line
    // number and formula. They are computed together and return as values[at].left and
    // values[at].right.
    for (rows.First(); !rows.Eof(); rows.Next())
        layout << SheetLayoutRow{{FieldText(rows, "KMBM1"), lineNumber(rows, QStringLiteral("HC1")), FieldText(rows, "GS1")},
                                 {FieldText(rows, "KMBM2"), lineNumber(rows, QStringLiteral("HC2")), FieldText(rows, "GS2")}};
    QList<SheetRowValues> values;
    try {
        // The formulas are checked before the figures are read.
        ComputeBalanceSheet(layout, {});
        // Figures are read from 1 January of the as-of year, so 2024-03-15 reads 2024-01-01 to
        // 2024-03-15, which gives both the start-of-year and the closing balances. A
        // StatementRefused from either computation ends in the same message, before any figure is
        // written.
        values = ComputeBalanceSheet(layout, ReadAccountFigures(MainDb(), QDate(asOf.year(), 1, 1), asOf));
    } catch (const StatementRefused &e) {
        rows.First();
        ShowMsgBox(this, e.message(), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    int at = 0;
    for (rows.First(); !rows.Eof() && at < values.size(); rows.Next(), ++at) {
        rows.Edit();
        // The suffix selects the half: "1" writes the left line into FX1, NC1, JF1, DF1 and YE1,
        // and "2" writes the right line into the matching fields ending in 2.
        for (const auto &[suffix, line] : {std::pair{QStringLiteral("1"), values[at].left},
                                           std::pair{QStringLiteral("2"), values[at].right}}) {
            setText(rows, QStringLiteral("FX") + suffix, line.side);
            setAmount(rows, QStringLiteral("NC") + suffix, line.opening);
            setAmount(rows, QStringLiteral("JF") + suffix, line.debit);
            setAmount(rows, QStringLiteral("DF") + suffix, line.credit);
            setAmount(rows, QStringLiteral("YE") + suffix, line.balance);
        }
        rows.Post();
    }
    rows.First();
    // Set only after all rows are filled, so the date always belongs to a completed computation.
    m_computed = asOf;
    Grid()->viewport()->update();
}

void TFormZW_ZCFZB::tbSZBLClick()
{
    EditGridColumns(*Grid(), Def().layoutName);
}

void TFormZW_ZCFZB::printTable()
{
    PrintDataSet(windowTitle(), QStringLiteral("截止日期：") + dateText(DateTimePicker1->date()), QString(), Rows(), 9,
                 true, 0, 0, this);
}

report::VariableResolver TFormZW_ZCFZB::printVariables()
{
    // Prefers the date of the last computation over the date field, which may have moved since.
    // With a sheet computed for 2024-03-31 and the field now at 2024-04-30, the template shows
    // 2024-03-31. Before the first computation the date field is used.
    const QString asOf = dateText(m_computed.isValid() ? m_computed : DateTimePicker1->date());
    return [asOf](const QString &name) -> std::optional<QString> {
        if (name == QStringLiteral("截止日期"))
            return asOf;
        if (name == QStringLiteral("编制单位"))
            return Settings().CompanyName;
        return std::nullopt;
    };
}

QDialog *TFormZW_ZCFZB::makeEditor()
{
    return new TFormZW_ZCFZB_DY(this);
}

// ---- StatementLayoutEditor

StatementLayoutEditor::StatementLayoutEditor(QWidget *owner, const QString &formName, const QString &caption,
                                             const QString &table)
    : QDialog(owner), SQL_Layout(FormDM->MainConnection.get())
{
    // The dataset is opened here, before the derived constructors run, because they look up its
    // fields. They add their columns and attach the grid to the dataset last.
    setObjectName(formName);
    setWindowTitle(caption);
    resize(820, 520);
    auto *bar = new QToolBar(this);
    tbSave = new QToolButton(bar);
    tbSave->setText(QStringLiteral("保存[&S]"));
    tbSave->setObjectName(QStringLiteral("tbSave"));
    tbExit = new QToolButton(bar);
    tbExit->setText(QStringLiteral("退出[&E]"));
    tbExit->setObjectName(QStringLiteral("tbExit"));
    bar->addWidget(tbSave);
    bar->addWidget(tbExit);

    SQL_Layout.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" order by ID"));
    SQL_Layout.SetUpdateTable(table);
    // Edits stay in memory until tbSaveClick applies them, so closing the dialog without saving
    // leaves the table unchanged.
    SQL_Layout.SetCachedUpdates(true);
    SQL_Layout.Open();
    // The layout's lines are fixed: an insert or a delete is dropped without a word.
    SQL_Layout.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    SQL_Layout.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(DBGridEh1, 1);

    connect(tbSave, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbSaveClick(); }); });
    connect(tbExit, &QToolButton::clicked, this, [this] { tbExitClick(); });
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        RunGuarded(this, [this, column] {
            // The index is checked before use, since DataGrid::column is about to be called with
            // it. The clicked column's own field name decides which field receives the code, so
            // the same handler serves one code column or two.
            if (column >= 0 && column < DBGridEh1->columnCount())
                ChooseAccountCode(DBGridEh1->column(column).fieldName());
        });
    });
}

StatementLayoutEditor::~StatementLayoutEditor()
{
    // The grid is a child widget and is destroyed by the QWidget base, after the member SQL_Layout
    // is already gone. Detaching it here keeps it from holding a pointer to a destroyed dataset.
    DBGridEh1->setDataset(nullptr);
    SQL_Layout.BeforeInsert = nullptr;
    SQL_Layout.BeforeDelete = nullptr;
}

// Returns false with nothing changed when there is no row, when the picker is cancelled or when it
// gives an empty code.
bool StatementLayoutEditor::ChooseAccountCode(const QString &field)
{
    if (!SQL_Layout.Active() || SQL_Layout.IsEmpty())
        return false;
    QString code, fullName;
    if (!ChooseAccount(QStringLiteral("1"), QString(), code, fullName) || code.isEmpty())
        return false;
    // A row that is already being edited keeps its state and its other unsaved changes. The row is
    // not posted here; tbSaveClick or leaving the row does that.
    if (SQL_Layout.State() == db::DatasetState::Browse)
        SQL_Layout.Edit();
    SQL_Layout.FieldByName(field).SetAsString(code);
    return true;
}

// Saves in a fixed order: post the row being edited, check all rows, apply the changes in a
// transaction, then commit. The check has to follow the post, or it would miss what was just
// typed.
bool StatementLayoutEditor::tbSaveClick()
{
    if (SQL_Layout.State() != db::DatasetState::Browse && !SQL_Layout.Post())
        return false;
    if (const QString why = refusal(); !why.isEmpty()) {
        ShowMsgBox(this, why, kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    try {
        db::Transaction tx(*FormDM->MainConnection);
        // A false result is turned into Abort so that the block is left before the commit. The
        // Abort handler returns false without a message, while other exceptions are shown with
        // their reason.
        if (!SQL_Layout.ApplyUpdates(false))
            throw db::Abort();
        tx.commit();
        // Comes after the database commit on purpose: if applying or committing throws, the
        // changes are not marked as stored and a later save can try them again.
        SQL_Layout.CommitUpdates();
    } catch (const db::Abort &) {
        return false;
    } catch (const std::exception &e) {
        ShowMsgBox(this, QStringLiteral("保存失败！原因：") + documents::ReasonOf(e), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void StatementLayoutEditor::tbExitClick()
{
    close();
}

// Escape closes the editor before anything else sees the key. Next EnterToNextControl may use it
// to move the focus, and only a key it did not take reaches QDialog.
void StatementLayoutEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

TFormZW_LRB_DY::TFormZW_LRB_DY(QWidget *owner)
    : StatementLayoutEditor(owner, QStringLiteral("FormZW_LRB_DY"), QStringLiteral("利润表定义"), kIncomeTable)
{
    DBGridEh1->addColumn(QStringLiteral("KMBM"), QStringLiteral("科目编码"), 100).setAlwaysShowEditButton(true);
    DBGridEh1->addColumn(QStringLiteral("XM"), QStringLiteral("项目"), 240);
    DBGridEh1->addColumn(QStringLiteral("HC"), QStringLiteral("行次"), 50);
    // The sign offered here is the YSF value that tbHZClick hands to ComputeIncomeStatement for
    // the line.
    DBGridEh1->addColumn(QStringLiteral("YSF"), QStringLiteral("运算符"), 60)
        .setPickItems({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("=")});
    DBGridEh1->setDataset(&SQL_Layout);
}

TFormZW_ZCFZB_DY::TFormZW_ZCFZB_DY(QWidget *owner)
    : StatementLayoutEditor(owner, QStringLiteral("FormZW_ZCFZB_DY"), QStringLiteral("资产负债表定义"), kSheetTable)
{
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1000, 560);
    // One pass per half of the sheet. The text before the "|" is the same for all four columns of
    // a half.
    for (const auto &[suffix, band] : {std::pair{QStringLiteral("1"), QStringLiteral("资产类|")},
                                       std::pair{QStringLiteral("2"), QStringLiteral("负债及所有者权益类|")}}) {
        DBGridEh1->addColumn(QStringLiteral("KMBM") + suffix, band + QStringLiteral("科目编码"), 120)
            .setAlwaysShowEditButton(true);
        DBGridEh1->addColumn(QStringLiteral("KMMC") + suffix, band + QStringLiteral("科目名称"), 160);
        DBGridEh1->addColumn(QStringLiteral("HC") + suffix, band + QStringLiteral("行次"), 50);
        DBGridEh1->addColumn(QStringLiteral("GS") + suffix, band + QStringLiteral("计算公式"), 160);
        // The handler below copies this name, because it runs long after this loop variable has
        // gone.
        const QString lineField = QStringLiteral("HC") + suffix;
        SQL_Layout.FieldByName(QStringLiteral("GS") + suffix).OnSetText = [this, lineField](db::Field &f,
                                                                                           const QString &text) {
            // When the formula does not parse, the handler returns without assigning, so the field
            // keeps its previous value. The message names the line by its line number from the
            // same half of the same row.
            if (!ParseLineFormula(text)) {
                ShowMsgBox(this, BadFormulaMessage(SQL_Layout.FieldByName(lineField).AsString(), text.trimmed()),
                           kCaption, MB_OK | MB_ICONWARNING);
                return;
            }
            f.SetAsString(text.trimmed());
        };
    }
    DBGridEh1->setDataset(&SQL_Layout);
}

// Reads the values by row index, so the cursor stays where it is while everything is in order.
// Rows are checked from top to bottom, left half before right, and the first bad formula ends the
// search. Blank formulas are accepted.
QString TFormZW_ZCFZB_DY::refusal()
{
    // A formula stored before (or set other than by typing) is checked as the sheet reads it.
    const int rows = SQL_Layout.RecordCount();
    for (int row = 0; row < rows; ++row) {
        for (const QString suffix : {QStringLiteral("1"), QStringLiteral("2")}) {
            const QString formula = SQL_Layout.ValueAt(row, SQL_Layout.FieldByName(QStringLiteral("GS") + suffix)).toString();
            if (formula.trimmed().isEmpty() || ParseLineFormula(formula))
                continue;
            // Moves the cursor to the faulty row so that the user sees it behind the message. Row
            // indexes start at 0 and record numbers at 1, so index 4 is record 5.
            SQL_Layout.SetRecNo(row + 1);
            return BadFormulaMessage(SQL_Layout.ValueAt(row, SQL_Layout.FieldByName(QStringLiteral("HC") + suffix)).toString(),
                                     formula.trimmed());
        }
    }
    return {};
}

// Ties each menu command name to the window it opens. The names must match those the menu uses,
// and the one for the balance sheet differs from its form name.
void RegisterStatements(forms::ModuleRegistry &modules)
{
    modules.addCommand({QStringLiteral("ZW_LRB"), [](QWidget *o) { return core::MenuForm<TFormZW_LRB>(o); }, {}});
    modules.addCommand({QStringLiteral("ZW_ZCFZBCX"), [](QWidget *o) { return core::MenuForm<TFormZW_ZCFZB>(o); }, {}});
}

} // namespace lumora::accounting
