/*
 * Shows the operation log in a list window and narrows it as the user types. logDef describes the
 * columns, query, sorting and printing for the base class, and the constructor adds a field list,
 * a text box and a clear button to its panel. The filter is a test run on the rows already loaded,
 * not a new query, so tbHZClick applies it again after the base class has run. Clearing deletes
 * the whole table, writes one new log line and then goes through tbHZClick to refresh the list.
 */
#include "shell/tools/log_viewer.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/lists/paging.h"
#include "core/session/messages.h"
#include "core/session/session.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::shell {

namespace {

forms::ListWindowDef logDef()
{
    using forms::ListColumn;
    using db::FieldType;
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormSystemLog");
    d.caption = QStringLiteral("系统日志");
    // The title is the caption, a dash and the session's own date as eight digits, not the clock
    // of the computer.
    d.title = d.caption + QLatin1Char('-') + core::Session().CurrentRQ.toString(QStringLiteral("yyyyMMdd"));
    d.modal = false;
    d.period = forms::ListPeriod::Today;
    d.searchAtOnce = false;
    d.columns = {
        ListColumn{QStringLiteral("ID")},
        ListColumn{QStringLiteral("BM"), QStringLiteral("员工编码"), FieldType::String, 20},
        ListColumn{QStringLiteral("MC"), QStringLiteral("员工名称"), FieldType::String, 50},
        ListColumn{QStringLiteral("SJ"), QStringLiteral("操作时间"), FieldType::DateTime, 0, 0, forms::ListTotal::None, {},
                   QStringLiteral("yyyy-MM-dd hh:mm:ss")},
        ListColumn{QStringLiteral("CONTENT"), QStringLiteral("操作内容"), FieldType::String, 250},
        ListColumn{QStringLiteral("COMPUTER_NAME"), QStringLiteral("计算机名称"), FieldType::String, 50},
        ListColumn{QStringLiteral("COMPUTER_IP"), QStringLiteral("计算机IP"), FieldType::String, 50},
    };
    forms::ListQuery q;
    // The select list repeats the column names given above; keep the two in step when a column is
    // added.
    q.select = QStringLiteral("select ID,BM,MC,SJ,CONTENT,COMPUTER_NAME,COMPUTER_IP from GG_LOG");
    q.period = QStringLiteral("SJ");
    q.tail = QStringLiteral("order by ID");
    d.queries = {q};
    d.sort = QStringLiteral("ID");
    d.sortByTitle = true;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.print.paper = 9;
    return d;
}

// The field list's entries and the columns they filter; "全部" is all of them.
const struct { const char *caption; const char *field; } kFilterFields[] = {
    {"全部", ""},
    {"员工编码", "BM"},
    {"员工名称", "MC"},
    {"操作内容", "CONTENT"},
    {"计算机名称", "COMPUTER_NAME"},
    {"计算机IP", "COMPUTER_IP"},
};

// With a field given only that column is tested; with an empty field one matching column is
// enough. Case is ignored throughout.
bool rowMatches(db::Dataset &ds, const QString &field, const QString &text)
{
    // For the text "01" the employee code "0102" passes and "1001" does not, while a computer name
    // "PC01" passes because 01 occurs somewhere in it.
    const auto has = [&](const char *column) {
        const QString value = ds.FieldByName(QLatin1String(column)).AsString();
        // The employee code is matched from its start, the others anywhere.
        return QLatin1String(column) == QLatin1String("BM") ? value.startsWith(text, Qt::CaseInsensitive)
                                                             : value.contains(text, Qt::CaseInsensitive);
    };
    if (!field.isEmpty())
        return has(field.toLatin1().constData());
    // The "全部" entry has an empty column name and is skipped, as it is no real column. ID and SJ
    // are not in the table, so typing a number or a time does not search them.
    for (const auto &f : kFilterFields)
        if (*f.field && has(f.field))
            return true;
    return false;
}

} // namespace

forms::ListWindowDef SystemLogWindow()
{
    return logDef();
}

TFormSystemLog::TFormSystemLog(QWidget *owner) : forms::ListWindow(owner, logDef())
{
    PanelRow()->addWidget(new QLabel(QStringLiteral("过滤："), Panel()));
    ComboBox_Field = new QComboBox(Panel());
    ComboBox_Field->setObjectName(QStringLiteral("ComboBox_Field"));
    // The column name travels as the item's data, and applyFilter reads it from there, so captions
    // can change without touching the filter.
    for (const auto &f : kFilterFields)
        ComboBox_Field->addItem(QString::fromUtf8(f.caption), QString::fromLatin1(f.field));
    PanelRow()->addWidget(ComboBox_Field);
    Edit_Filter = new QLineEdit(Panel());
    Edit_Filter->setObjectName(QStringLiteral("Edit_LogFilter"));
    PanelRow()->addWidget(Edit_Filter);
    btnClear = new QPushButton(QStringLiteral("清空[&C]"), Panel());
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->setVisible(core::Session().LoginName.toLower() == QLatin1String("admin"));
    PanelRow()->addWidget(btnClear);
    // Connected after the list is filled: the first addItem already changes the current index and
    // would otherwise start the filter during construction.
    connect(ComboBox_Field, &QComboBox::currentIndexChanged, this, [this] { ComboBox_FieldChange(); });
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { Edit_FilterChange(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
}

// Clearing a non-empty box emits textChanged, which reaches applyFilter through Edit_FilterChange.
// An empty box would emit nothing, so that case calls applyFilter itself.
void TFormSystemLog::ComboBox_FieldChange()
{
    if (Edit_Filter->text().isEmpty())
        applyFilter();
    else
        Edit_Filter->clear();
}

void TFormSystemLog::Edit_FilterChange()
{
    applyFilter();
}

void TFormSystemLog::applyFilter()
{
    db::Dataset &rows = Rows();
    // The filter controls can be used before any rows are loaded; the text then waits until
    // tbHZClick applies it.
    if (!rows.Active())
        return;
    const QString text = Edit_Filter->text();
    if (text.isEmpty()) {
        rows.SetFiltered(false);
    } else {
        const QString field = ComboBox_Field->currentData().toString();
        // Field and text are captured as copies, because the dataset keeps the test beyond the
        // life of these local variables.
        rows.SetFilter([field, text](db::Dataset &ds) { return rowMatches(ds, field, text); });
        rows.SetFiltered(true);
    }
    // The row that was current may have just been filtered out, so the list starts again from the
    // top.
    rows.First();
}

// The base class has to run first, since applyFilter does nothing on a dataset that is not active.
void TFormSystemLog::tbHZClick()
{
    ListWindow::tbHZClick();
    applyFilter();
}

void TFormSystemLog::btnClearClick()
{
    // The button is hidden for others; the test stands for a key press that reaches it anyway.
    if (core::Session().LoginName.toLower() != QLatin1String("admin"))
        return;
    // The second button, No, is the default, so pressing Enter by habit does not empty the log.
    if (core::ShowMsgBox(this, QStringLiteral("您确信要清空日志吗(日志被清空后将不能再恢复)?"), QStringLiteral("提示："),
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    try {
        db::Connection &db = core::MainDb();
        int removed = 0;
        {
            db::Transaction tx(db);
            // There is no where clause: rows outside the chosen period and rows hidden by the
            // filter go too.
            removed = db.execute(QStringLiteral("delete from GG_LOG"));
            tx.commit();
        }
        // Written after the deletion is committed; inside or before it, this line could be removed
        // with the others.
        core::WriteSystemLog(QStringLiteral("清空系统日志(%1条)").arg(removed));
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, e.driverText(), QStringLiteral("错误"), core::MB_OK | core::MB_ICONERROR);
        return;
    }
    tbHZClick();
}

} // namespace lumora::shell
