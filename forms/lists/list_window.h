#pragma once

#include "core/lists/paging.h"
#include "platform/db/dataset.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace lumora::db {
class Connection;
class Dialect;
}
namespace lumora::ui {
class DataGrid;
}
namespace lumora::core {
class PagedList;
class PagingFooter;
class PeriodPanel;
}

// The list-window frame: every window that is a period, conditions and a result grid — the drug
// and settlement histories, the source-document picker, the reports and the GSP record lists —
// is one ListWindow described by data (a ListWindowDef): its controls, its statements with the
// conditions they bind, its columns with captions, formats and totals, and its drill-down.
namespace lumora::forms {

class ListWindow;

// What a window was opened with and what its controls chose, by name ("department", "drug",
// "batch"): the values its filters bind. "%" stands for all.
using ListArguments = QHash<QString, QString>;

// One of a statement's conditions, bound from an argument.
struct ListFilter
{
    enum class Kind {
        Equal,   // column = value; nothing for "%" or an empty value
        Exact,   // column = value, whatever the value
        Prefix,  // the value and every code that begins with it (its own "%" and "_" literal)
        Pattern, // the value is a LIKE pattern over the column, an empty column counting as ""
        Fixed,   // `column` is the SQL itself with `values`, while the argument (when named) is set
        Bound,   // `column` is the SQL itself with one "?" bound to the value; nothing for "%" or empty
    };
    Kind kind = Kind::Equal;
    QString column; // an expression of the statement, or the SQL of a fixed condition
    QString argument;
    QVariantList values;
    // Equal and Prefix with "%": the operator's data scope on the column instead of nothing.
    bool scopeForAll = false;

    static ListFilter equal(const QString &column, const QString &argument, bool scopeForAll = false);
    static ListFilter exact(const QString &column, const QString &argument);
    static ListFilter prefix(const QString &column, const QString &argument, bool scopeForAll = true);
    static ListFilter pattern(const QString &column, const QString &argument);
    static ListFilter fixed(const QString &sql, const QVariantList &values, const QString &whileArgument = {});
    static ListFilter bound(const QString &sql, const QString &argument);
};

// One statement of a window: "select <columns> from <tables>", then " where " with its joins,
// its filters, the period and the window's condition joined by "and", then the tail.
struct ListQuery
{
    QString select; // no outside value ever stands here
    QString joins;  // "Z.ID=M.ID"
    QList<ListFilter> filters;
    QString period; // the date column the window's period limits (its whole last day included)
    // Only the period's end limits `period`: everything up to the end of its last day (figures
    // "to date" beside the period's own).
    bool periodToDate = false;
    QString tail;   // "order by …", "group by …"
    // The result field each selected column fills ("" none); empty: fields of the same name.
    QStringList fields;
    // What every row of it gets besides (a kind, a sort key).
    QVariantMap fixed;
    // It runs only when the account set holds all of these.
    QStringList tables;
    // The window's condition ("条件[&T]") applies; false for a statement over other tables whose
    // columns the condition items do not name (a report's stock).
    bool withCondition = true;
    // It runs only while this argument is set (not empty): one of a window's alternative sources,
    // chosen by a switch of its own. Empty: always.
    QString whileArgument;
};

enum class ListTotal {
    None,
    Sum,        // summed in the total row or the footer
    Caption,    // holds the total caption
    Difference, // the total of `of[0]` less the total of `of[1]`, in the total row
};

struct ListColumn
{
    QString field;
    // Empty: a hidden column. "往来余额|预收账款" shows a band above the caption.
    QString caption;
    db::FieldType type = db::FieldType::String;
    int size = 0;
    int scale = 0; // totals are rounded to it (4 places when 0)
    ListTotal total = ListTotal::None;
    QStringList of;
    QString format; // the grid's display format; empty: the shared layout's
    // An amount of 0 (in any row, the total and computed rows included) is stored empty.
    bool blankZero = false;
    // Captioned but hidden at first: the operator may show it with "表栏[&B]".
    bool hidden = false;
    // False: shown in the grid, left out of the export and the plain table print.
    bool output = true;
};

// A column from literal texts (a UTF-8 caption) with its display format, nothing summed.
ListColumn LiteralColumn(const char *field, const char *caption, db::FieldType type = db::FieldType::String,
                         const QString &format = {});

enum class TotalRow {
    None,
    Last,   // a row of the result, kept last under every order and filter
    First,  // a row of the result, kept first under every order and filter
    Footer, // the grid's footer line
};

// The period and condition of one search.
struct ListRun
{
    QDate from, to;
    core::SqlCondition condition;
};

// A node of the side tree: what it shows, the value its choice gives the tree's argument, and the
// key its children are read by.
struct ListTreeNode
{
    QString text;
    QString value;
    QString key;
};

// A tree beside the grid whose choice sets an argument.
struct ListSideTree
{
    bool shown = false;
    QString argument;
    // One root above the top nodes (shown expanded and chosen), its value "%"; empty: none.
    QString rootCaption;
    QList<ListTreeNode> roots;
    // The children of a node, read when it is first expanded or clicked: a statement binding the
    // node's key that selects value, text and key; a child shows as value + "." + text.
    QString children;
    QString hint;
    int width = 200;
    // A choice runs the search.
    bool searchOnSelect = false;
    // After a choice set the argument (before a search it runs), and on a double click on a node.
    std::function<void(ListWindow &)> selected;
    std::function<void(ListWindow &)> activated;

    // The chart of accounts: the five classes, accounts below them by BM_KM.FL; the value is the
    // account's code, the class digit for a class.
    static ListSideTree accounts(const QString &argument, const QString &rootCaption = {});
};

// Rows the frame computes around the found ones, in their order (no sorting): an opening row
// first, a running balance on every row, and a row for the period's movements and one for the
// cumulative figures last.
struct ListRunningBalance
{
    bool shown = false;
    QString debit = QStringLiteral("JFJE");
    QString credit = QStringLiteral("DFJE");
    QString balance = QStringLiteral("YE");
    QString side = QStringLiteral("FX");   // the balance's side, or `even` at 0 (the balance then empty)
    QString caption = QStringLiteral("ZY"); // where the computed rows' captions go
    // The argument holding the account's side: "借" debit balances, anything else credit.
    QString sideArgument = QStringLiteral("side");
    QString even = QStringLiteral("平");
    QString openingCaption = QStringLiteral("期初余额");
    QString periodCaption = QStringLiteral("本期发生额及本期余额");
    QString cumulativeCaption = QStringLiteral("累计发生额及期未余额");
    // The opening row's debit and credit for a search.
    std::function<std::pair<double, double>(const ListArguments &, const ListRun &)> opening;
};

// Where a window's period starts: the business date, 1 January of its year, or the first of its
// month. Day: one date alone (the business date at first), a search covering that whole day; no
// end picker and no period box.
enum class ListPeriod { None, Today, YearStart, MonthStart, Day };

enum ListButton : unsigned {
    ButtonSearch = 0x1,    // 汇总[&H]
    ButtonCondition = 0x2, // 条件[&T]
    ButtonExport = 0x4,    // 导出[&O]
    ButtonPrint = 0x8,     // 打印[&P]
    ButtonExit = 0x10,     // 退出[&E]
    ButtonFormat = 0x20,   // 格式[&G], with a report template
};

struct ListWindowDef
{
    QString formName;
    QString caption;
    QString title; // of exports and prints; empty: the caption
    QSize size = QSize(900, 520);
    // Modal: shown by its caller; otherwise an MDI child filling the client area, with a tab.
    bool modal = true;

    ListPeriod period = ListPeriod::None;
    QString periodLabel = QStringLiteral("日期范围：");
    // A period across two years is refused ("日期范围不能跨年度！") and the rows stay as they were.
    bool periodWithinYear = false;

    // The department box ("全部" first) that sets the "department" argument.
    struct Department
    {
        bool shown = false;
        QString label = QStringLiteral("部    门：");
        bool noClinics = true;
        bool scoped = true;         // the box lists the operator's departments only
        bool searchOnChange = false;
    } department;

    // The items of "条件[&T]" (ButtonCondition).
    QString conditionCode;
    // A query window whose statements name their columns through aliases offers its captioned
    // columns instead (matched with the shared items; conditions kept under conditionCode), each
    // testing the expression given here by field ("DJID" "Z.ID"); a field given "" is not offered.
    QHash<QString, QString> conditionColumns;

    QList<ListColumn> columns; // empty (a query window): the statement's own
    QList<ListQuery> queries;
    // Rows a service reads for the search, after the statements' (a report computed outside SQL).
    std::function<QList<QVariantMap>(const ListArguments &, const ListRun &)> source;
    // Rows the opener adds to what the statements find.
    QList<QVariantMap> rows;
    // The rows are the caller's (or the window's) query itself, opened on the first statement,
    // instead of a list made of every statement's rows.
    bool query = false;
    // The search does nothing (and the list closes) while one of these arguments is empty.
    QStringList requiredArguments;

    QString sort; // the order a search shows, as Dataset::SetSort takes it
    bool sortByTitle = true;
    TotalRow totals = TotalRow::None;
    QString totalCaption = QStringLiteral("合  计");
    // Further values of the total row ("KMBM" "99999").
    QVariantMap totalValues;
    ListRunningBalance running;
    ListSideTree tree;

    // A text filter over the shown rows ("过滤[供货商]：" on DWMC).
    QString filterLabel;
    QString filterField;
    // Further fields the text may match anywhere; with filterPrefix filterField matches it only
    // at its start (a quick filter over several columns).
    QStringList filterAlso;
    bool filterPrefix = false;

    // Paged query windows: pages of `table` in `key` order; the size is the window's PageSize,
    // within `forcedSize` under ForcePaging.
    //
    // Long lists (a year of document lines): with `order` set, the statements of `queries` joined
    // by "union all" (ListPagedStatement) are paged in that order, which must be total over the
    // result. The footer's record count (a Caption column whose totalCaption holds "%1") and its
    // sums (the Sum columns) come from one aggregate over the whole result, never from the
    // page; print and export take every row. The size is PageSize, `defaultSize` until one is
    // stored.
    struct Paging
    {
        QString table;
        QString key = QStringLiteral("BM");
        int forcedSize = 0;
        QStringList order;
        int defaultSize = 0;
    } paging;

    unsigned buttons = ButtonSearch | ButtonExport | ButtonPrint | ButtonExit;
    bool searchAtOnce = true;

    struct Print
    {
        // "日期范围:" + begin + "至" + end above every page (+ the date alone for ListPeriod::Day);
        // empty: none
        QString periodHeader;
        int paper = 9;
        bool landscape = false;
        int titleAlignment = 0;
        int headerAlignment = 0;
        QString dateCaption = QStringLiteral("制表日期：");
        // The date after dateCaption is the computer's, not the business date.
        bool computerDate = false;
        // The period header shows the dates of the last search, not the pickers' of the moment.
        bool searchedPeriod = false;
        // The period header and the template's 起始日期 and 截止日期 carry the times the search
        // covers: " 00:00:00" after the begin date, " 23:59:59" after the end date.
        bool periodTimes = false;
        // A report template of family "BB" by this name: resolved on opening and after "格式[&G]"
        // (shown then); printing through it gives "起始日期", "截止日期" (not for ListPeriod::Day)
        // and `variables`.
        QString reportName;
        // The template family of reportName: "BB", or "GSP" for the GSP record lists.
        QString family = QStringLiteral("BB");
        std::function<QVariantMap(ListWindow &)> variables;
    } print;

    QString layoutName;  // the operator's stored column layout; empty: none
    QString costColumns; // "[DJ][JE]": hidden from operators without the cost right

    // A double click (or Enter) on a data row.
    std::function<void(ListWindow &)> drillDown;
    // After every search, for what a window adjusts on its result.
    std::function<void(ListWindow &)> afterSearch;
};

struct BoundStatement
{
    QString sql;
    QVariantList params;
};

// The hidden column of the total row (1) that keeps it last or first.
inline const QString kTotalRowFlag = QStringLiteral("HJBZ");

// The conditions of a statement — filters, period and the window's condition — with their values.
core::SqlCondition ListConditions(const db::Dialect &dialect, const ListQuery &query, const ListArguments &arguments,
                                  const ListRun &run);
BoundStatement ListStatement(const db::Dialect &dialect, const ListQuery &query, const ListArguments &arguments,
                             const ListRun &run);

// A long list's statement (ListWindowDef::Paging::order): every query's statement, bound, joined
// by "union all", in the window's order, summing its Sum columns.
core::PagedStatement ListPagedStatement(const db::Dialect &dialect, const ListWindowDef &def,
                                        const ListArguments &arguments, const ListRun &run);

// Empties `rows` for a new run (closed, unfiltered, unsorted) and opens it again: its fields
// declared once from the columns (a column without caption hidden), with the hidden total-row
// flag when `totalFlag`.
void DeclareColumnFields(const QList<ListColumn> &columns, db::Dataset &rows, bool totalFlag);

// Fills `rows` with what every statement finds and the opener's rows, and the total row, in the
// window's order: a memory dataset of the window's columns (made once), ending on its first row.
// Statements over tables the account set does not hold contribute nothing.
void RunList(db::Connection &connection, const ListWindowDef &def, const ListArguments &arguments,
             const ListRun &run, db::Dataset &rows);
// Orders the rows ("DWMC", "SL DESC"), the total row where `place` keeps it (Last or First).
void SortList(db::Dataset &rows, const QString &sort, TotalRow place = TotalRow::Last);
// Shows only the rows whose field contains the text (all for an empty text); the total row
// stays and adds up what is shown.
void FilterList(const ListWindowDef &def, db::Dataset &rows, const QString &field, const QString &text);
// The total row of the rows shown, appended when missing.
void UpdateTotalRow(const ListWindowDef &def, db::Dataset &rows);
bool IsTotalRow(const db::Dataset &rows);

// The frame. A window class built on it only gives its description and, where it has them, its
// own controls in the panel.
class ListWindow : public QDialog
{
    Q_OBJECT

public:
    // `result`: the caller's dataset to list in (a query window); nullptr: the window's own.
    ListWindow(QWidget *owner, ListWindowDef def, ListArguments arguments = {}, db::Dataset *result = nullptr);
    ~ListWindow() override;

    const ListWindowDef &Def() const { return m_def; }
    db::Dataset &Rows() { return *m_rows; }
    ui::DataGrid *Grid() const { return m_grid; }
    core::PeriodPanel *Period() const { return m_period; }
    QDateEdit *DateFrom() const;
    QDateEdit *DateTo() const;
    QComboBox *PeriodBox() const;
    QLabel *DepartmentLabel() const { return m_departmentLabel; }
    QComboBox *DepartmentBox() const { return m_department; }
    db::Dataset &Departments() { return m_departments; }
    QLineEdit *FilterEdit() const { return m_filter; }
    QPushButton *SearchButton() const { return m_search; }
    QPushButton *ConditionButton() const { return m_condition; }
    QPushButton *ExportButton() const { return m_export; }
    QPushButton *PrintButton() const { return m_print; }
    QPushButton *ExitButton() const { return m_exit; }
    QPushButton *FormatButton() const { return m_format; }
    // The report template resolved for the window's report name; empty: none.
    QString PrintTemplate() const { return m_printFile; }
    core::PagingFooter *Pager() const { return m_pagerFooter; }
    core::PagedList *PagedRows() const { return m_pager.get(); }
    // The panel above the grid: period, department, the window's own controls, buttons.
    QWidget *Panel() const { return m_panel; }
    QTreeWidget *Tree() const { return m_tree; }
    // A widget of the window's own just left of the grid (a list the search reads), the two in
    // a splitter; `width` its first width.
    void SetSideWidget(QWidget *widget, int width = 200);
    // Chooses the tree node of the value (loading the levels on the way as a click would);
    // false when there is none.
    bool SelectTreeValue(const QString &value);

    // The title of exports and prints from now on.
    void SetTitle(const QString &title) { m_def.title = title; }
    // Where the total row stays from now on (a report whose date groupings keep it last).
    void SetTotalPlace(TotalRow place) { m_def.totals = place; }
    QString Argument(const QString &name) const { return m_arguments.value(name); }
    void SetArgument(const QString &name, const QString &value) { m_arguments[name] = value; }
    const ListArguments &Arguments() const { return m_arguments; }
    // The condition of "条件[&T]", used from the next search on.
    const core::SqlCondition &Condition() const { return m_conditionValue; }
    void SetCondition(const core::SqlCondition &condition) { m_conditionValue = condition; }
    ListRun CurrentRun() const;

    // "汇总[&H]": the list for the period, the department, the arguments and the condition, in the
    // order and with the text filter shown before.
    virtual void tbHZClick();
    // "条件[&T]": the query-condition dialog of the window's code; cancelling keeps the condition.
    void tbTJClick();
    // "导出[&O]" and "打印[&P]" under the title; nothing before the first search.
    void tbDCClick();
    void tbPrintClick();
    // The page header of the plain table print (Print::periodHeader with its dates); empty: none.
    // A window whose rows are not a period's gives its own.
    virtual QString PrintHeader() const;
    void tbPrintFormatClick();
    void tbExitClick();
    void ComboBox_BMChange();
    void Edit_FilterChange();
    // The tree's choice and a click on a node without children yet (which reads them).
    void tv_Change();
    void tv_Click(QTreeWidgetItem *node);
    // A title click sorts by the column, ascending and then descending; the total row stays in place.
    void GridTitleClick(int column);
    // A double click on a data row: the window's drill-down.
    virtual void DBGridEh1DblClick();
    // Opens the query window's rows on a statement of the window's own (a search by number).
    void OpenStatement(const BoundStatement &statement);
    // A long list opens every row of its result for the action, then its page again; other
    // windows just run it.
    void WithEveryRow(const std::function<void()> &action);

    void reject() override;

protected:
    // A row of the window's own controls before the buttons; a second row below the panel.
    QHBoxLayout *PanelRow() const { return m_panelRow; }
    QVBoxLayout *TopRows() const { return m_topRows; }
    // After every search: the grid's layout, formats and the window's afterSearch.
    void searchFinished();

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildGrid();
    bool longList() const { return !m_def.paging.order.isEmpty(); }
    void runSearch();
    void openRows(const BoundStatement &statement);
    void printRows();
    QString title() const;
    QPushButton *addButton(unsigned button, const QString &caption);
    void buildTree();
    void resolvePrintTemplate();
    void loadChildren(QTreeWidgetItem *node);

    ListWindowDef m_def;
    ListArguments m_arguments;
    core::SqlCondition m_conditionValue;
    db::Dataset m_ownRows;
    db::Dataset *m_rows = nullptr;
    db::Dataset m_departments;
    QWidget *m_panel = nullptr;
    QHBoxLayout *m_panelRow = nullptr;
    QVBoxLayout *m_topRows = nullptr;
    core::PeriodPanel *m_period = nullptr;
    QDate m_searchedFrom, m_searchedTo;
    QLabel *m_departmentLabel = nullptr;
    QComboBox *m_department = nullptr;
    QLineEdit *m_filter = nullptr;
    QPushButton *m_search = nullptr, *m_condition = nullptr, *m_export = nullptr, *m_print = nullptr,
                *m_exit = nullptr, *m_format = nullptr;
    QString m_printFile;
    bool m_printPreview = false;
    ui::DataGrid *m_grid = nullptr;
    QTreeWidget *m_tree = nullptr;
    core::PagingFooter *m_pagerFooter = nullptr;
    std::unique_ptr<core::PagedList> m_pager;
    bool m_placed = false;
};

} // namespace lumora::forms
