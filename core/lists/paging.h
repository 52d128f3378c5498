#pragma once

// Paged lists, list filters and category trees shared by the master-data lists, the pickers and
// the member lists; the next free code of a coded table and the in-use check before a delete.

#include "core/session/sql_condition.h"

#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumora::db {
class Connection;
class Dataset;
class Dialect;
}

namespace lumora::core {

// ---- Paged lists ---------------------------------------------------------------------------

// Opens `query` on one page of `table` in `key` order. A page after the first starts behind the
// largest key of all earlier pages (key-set paging: the key must be unique). fields is "*" or a
// list of columns. With pageSize 0 the whole filtered table is listed. An empty result sets both
// counts to 0; otherwise, with paging, recordCount is the filtered row count and pageCount the
// number of pages; without paging they are left as they were. A failing statement throws DbError
// and leaves the query closed.
void OpenPagedQuery(db::Dataset &query, const QString &table, const QString &key,
                    const QString &fields, const SqlCondition &condition, int pageSize, int pageNo,
                    int &pageCount, int &recordCount);

// The same over a join of catalogued tables: `tables` are "TABLE alias" pairs, `joinTest` the
// caller's fixed join condition, `key` an "alias.column" unique over the join (its order is the
// list's). The join test goes with every statement, the page's, the key-set test's and the count's.
struct PagedJoin
{
    QList<std::pair<QString, QString>> tables;
    QString joinTest;
    QString key;
};
void OpenPagedQuery(db::Dataset &query, const PagedJoin &join, const QString &fields,
                    const SqlCondition &condition, int pageSize, int pageNo, int &pageCount, int &recordCount);
// A long list over a statement of any shape (a union of a document kind and its returns, a
// join): pages in a total order of the result's columns, and the footer's count and sums from one
// aggregate over the whole result, never from the loaded page. Windows whose result can run to a
// year of lines list this way (ListWindowDef::Paging::order), and print and export every row.
struct PagedStatement
{
    QString sql; // a select without order; no outside value ever stands in it
    QVariantList params;
    // Result columns whose order is total ("RQ", "Sort", "DJID", "NB", "XH"); a column may be
    // followed by " desc".
    QStringList order;
    // Result columns the aggregate sums.
    QStringList sums;
    // The statements `sql` joins by "union all", binding `params` in turn (empty: one). A page
    // then takes each one's first rows in the order before merging them, so that an early page
    // reads an index in order instead of sorting the whole result; the aggregate adds up each
    // one's own figures.
    QStringList unionParts;
};

struct PagedTotals
{
    qlonglong count = 0;
    QHash<QString, double> sums; // by the names in PagedStatement::sums
};

// Opens page pageNo (from 1; beyond the last: the last) of pageSize rows of the statement in its
// order; pageSize 0 opens every row. With `totals` one aggregate over the whole result gives the
// count and sums first, and pageCount (0 for an empty result) and recordCount with them; without
// it they are left as they were. A failing statement throws DbError and leaves the query closed.
void OpenPagedStatement(db::Dataset &query, const PagedStatement &statement, int pageSize, int pageNo,
                        int &pageCount, int &recordCount, PagedTotals *totals);
// The two statements OpenPagedStatement runs, for callers that time or run them apart: the
// aggregate (count, then the sums in order) and page pageNo (from 1) of pageSize rows (0: all).
QString PagedTotalsQuery(const PagedStatement &statement);
QString PagedPageQuery(const db::Dialect &dialect, const PagedStatement &statement, int pageSize, int pageNo);
// The count and sums of the whole result, by the aggregate alone.
PagedTotals ReadPagedTotals(db::Connection &connection, const PagedStatement &statement);

// "第1页 共3页 记录总数：45"
QString PageInfoText(int pageNo, int pageCount, int recordCount);
// The label and the states of the first, prior, next and last buttons; with pageSize 0 the
// buttons are disabled and the label hidden. Any pointer may be null.
void ShowPageInfo(QWidget *first, QWidget *prior, QWidget *next, QWidget *last, QLabel *label,
                  int pageSize, int pageNo, int pageCount, int recordCount);

// PageSize of the form's own Default.ini section (default defaultSize). With ForcePaging on, a
// stored 0 or a stored size above forcedSize (the form's ListPageSizeN setting) becomes forcedSize.
int ReadListPageSize(const QString &formName, int forcedSize, int defaultSize = 0);
void WriteListPageSize(const QString &formName, int pageSize);
// The page-size edit's text as a size: anything that is not a whole number >= 0 gives 0.
int PageSizeFromText(const QString &text);

struct PagingState
{
    int pageSize = 0; // 0 = no paging
    int pageNo = 1;
    int pageCount = 0;
    int recordCount = 0;
};

// The footer of a paged list: "每页显示行数：" with the page-size edit, the buttons "首页",
// "上页", "下页", "尾页" and the page label.
class PagingFooter : public QWidget
{
    Q_OBJECT

public:
    explicit PagingFooter(QWidget *parent = nullptr);

    QLineEdit *pageSizeEdit() const { return m_pageSize; }
    QPushButton *firstButton() const { return m_first; }
    QPushButton *priorButton() const { return m_prior; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *lastButton() const { return m_last; }
    QLabel *pageLabel() const { return m_label; }

private:
    QLineEdit *m_pageSize;
    QPushButton *m_first, *m_prior, *m_next, *m_last;
    QLabel *m_label;
};

// The paging protocol of a list form. The page buttons move the page and reload; leaving the
// page-size edit takes its value and reloads page 1; changing the filter column clears the
// search text; with paging on, Enter in the search text reloads page 1, with paging off Enter
// runs EnterAction and every change of the text reloads page 1.
//
// A reload offers to save pending changes first ("数据没有保存，现在保存吗？"), then, under the
// hourglass, opens the page with BuildCondition() and " and (" + filter clause + ")", field list
// "*", and updates the footer. Called directly, reload() and the page functions throw DbError;
// driven by a widget, the error text is shown instead.
class PagedList : public QObject
{
    Q_OBJECT

public:
    PagedList(db::Dataset &query, const QString &table, QObject *parent = nullptr);

    void attachFooter(PagingFooter *footer);
    void attachPager(QAbstractButton *first, QAbstractButton *prior, QAbstractButton *next,
                     QAbstractButton *last, QLabel *label, QLineEdit *pageSizeEdit);
    void attachFilter(QComboBox *columns, QLineEdit *searchText);

    // Tree node and the form's own fields; empty when unset.
    std::function<SqlCondition()> BuildCondition;
    // The LIKE clause of a filter column caption and a search text (BuildPartnerFilter,
    // BuildDrugFilter); no filter when unset.
    std::function<SqlCondition(const QString &caption, const QString &text)> BuildFilter;
    // Pending changes are offered for saving when Save is set and this says so (default: the
    // query's pending cached updates). Save returns false when the save failed; the reload is
    // then abandoned so nothing is lost.
    std::function<bool()> HasPendingChanges;
    std::function<bool()> Save;
    // Enter in the search text while paging is off.
    std::function<void()> EnterAction;
    std::function<void()> AfterReload;

    const PagingState &state() const { return m_state; }
    int pageSize() const { return m_state.pageSize; }
    // Also shows the size in the page-size edit; does not reload.
    void setPageSize(int size);
    void setKey(const QString &key) { m_key = key; }
    // Lists `fields` of a join instead of the table's rows.
    void setJoin(const PagedJoin &join, const QString &fields)
    {
        m_join = join;
        m_fields = fields;
    }

    // Lists pages of this statement instead of the table's rows, with its aggregate (totals()).
    std::function<PagedStatement()> BuildStatement;
    // The count and sums of the whole result of the last reload over BuildStatement.
    const PagedTotals &totals() const { return m_totals; }

    // Reloads the current page; false when the save offer stopped it.
    bool reload();
    bool reloadFirstPage();
    bool firstPage();
    bool priorPage();
    bool nextPage();
    bool lastPage();

private:
    bool goTo(int pageNo);
    void guarded(const std::function<void()> &action);
    void showInfo();
    QWidget *window() const;

    db::Dataset &m_query;
    QString m_table;
    QString m_key = QStringLiteral("BM");
    std::optional<PagedJoin> m_join;
    QString m_fields;
    PagingState m_state;
    PagedTotals m_totals;
    QAbstractButton *m_first = nullptr, *m_prior = nullptr, *m_next = nullptr, *m_last = nullptr;
    QLabel *m_label = nullptr;
    QLineEdit *m_pageSizeEdit = nullptr;
    QComboBox *m_columns = nullptr;
    QLineEdit *m_searchText = nullptr;
};

// ---- Filters ---------------------------------------------------------------------------------

// A typed filter text is at most this long: far more than anyone types, and well inside SQLite's
// limit on a LIKE pattern (50 000 bytes), whose raw driver error would otherwise reach the user.
inline constexpr int kMaxFilterText = 1000;
// Throws DbError "查找的内容不能超过1000个字符！" for a longer text. The filter builders below check it.
void CheckFilterText(const QString &text);

// LIKE with "%" and "_" as wildcards, case-insensitive, over the whole text (a dataset filter
// that tests what the SQL filter tests).
bool SqlLikeMatch(const QString &text, const QString &pattern);
// The same test with the pattern read once, for a filter that tests many rows: "%text%" and
// "text%" compare directly, other patterns go through one compiled expression.
class SqlLikeMatcher
{
public:
    explicit SqlLikeMatcher(const QString &pattern);
    bool matches(const QString &text) const;

private:
    enum class Shape { Contains, Prefix, Pattern };
    Shape m_shape = Shape::Pattern;
    QString m_literal;
    QRegularExpression m_regex;
};

// Partner filter captions; kind 1 (member cards) adds "卡号", "状态", kind 2 "生日".
void FillPartnerFilterColumns(QComboBox *combo, int kind);
// The search text as "%text%" against the caption's column, or against all of the kind's
// columns for "全部"; empty for an empty text or an unknown caption. A non-empty alias
// qualifies every column.
void BuildPartnerFilter(const QString &caption, const QString &text, const QString &alias, int kind,
                        SqlCondition &clause);
SqlCondition BuildPartnerFilter(const QString &caption, const QString &text,
                                const QString &alias = {}, int kind = 0);
// Opens the partners of a kind (DWLX) filtered by caption and text, in code order.
void OpenPartnerList(const QString &caption, const QString &text, db::Dataset &query, int partnerKind);

void FillDrugFilterColumns(QComboBox *combo);
void BuildDrugFilter(const QString &caption, const QString &text, const QString &alias,
                     SqlCondition &clause);
SqlCondition BuildDrugFilter(const QString &caption, const QString &text, const QString &alias = {});
// Mode 1 filters an open query's loaded rows (a closed one is left alone). Modes 0 and 2 open at
// most 50 drugs in code order: hidden drugs only for operators with SEE_ALL_YP, mode 2 enabled
// drugs only.
void SearchDrugs(const QString &caption, const QString &text, db::Dataset &query, int mode);

// ---- Category trees --------------------------------------------------------------------------

// Codes carried by tree nodes.
inline const QString kNodeAllRows = QStringLiteral("%");            // root: rows filtered by prefix
inline const QString kNodeTopLevel = QStringLiteral("*");           // root: the categories themselves
inline const QString kNodeNoCategory = QStringLiteral("??");        // rows whose category is empty
inline const QString kNodePercentCategory = QStringLiteral("@@");   // rows whose category is "%"
inline const QString kNodeAddCategory = QStringLiteral("AddNewCode");
inline const QString kNodeRefreshTree = QStringLiteral("RefreshTreeView");

// Item data roles: the node's code, and the image and selected-image numbers of category nodes
// (3 and 4; -1 for other nodes).
inline constexpr int kNodeCodeRole = Qt::UserRole;
inline constexpr int kNodeImageRole = Qt::UserRole + 1;
inline constexpr int kNodeSelectedImageRole = Qt::UserRole + 2;

QString TreeNodeCode(const QTreeWidgetItem *node);
// True while BuildCodeTree or BuildPartnerCategoryTree rebuilds the tree (its Tag is 1), so a
// node-change handler can ignore the rebuild. The root is selected after the rebuild.
bool TreeRebuilding(const QTreeWidget *tree);

// The condition a list form derives from the selected node's code on its category column:
// "??" empty category, "@@" the category "%", "%" nothing, any other code a prefix match.
SqlCondition CategoryCondition(const QString &nodeCode, const QString &column = QStringLiteral("LB"));

// The partner categories (BM_DWLB) of a category kind under a root: mode 0 root "*" and every
// top-level category; mode 1 root "%", enabled ones, one "请归类" node per category value of the
// kind's partners without a category row, and the nodes "新增类别" and "刷新列表"; mode 2 as
// mode 1 without those nodes. A kind without a top-level category gets "第一类" first.
void BuildPartnerCategoryTree(QTreeWidget *tree, const QString &rootCaption, int kind, int mode);
// Adds the sub-categories of parentCode under the selected node and expands it. With a sender
// (a click) a node that has children already is left alone; without one (a refresh) its
// children are loaded again. Mode above 0: enabled categories only.
void ExpandPartnerCategoryNode(QObject *sender, QTreeWidget *tree, int kind, const QString &parentCode,
                               int mode);

// The categories of a coded table (BM, MC, FL, QY_FLAG) under a root node, those under
// parentCode (when given) and matching the condition. withUnclassified adds, for the drug list,
// one "请归类" node per category value of BM_YP that has no BM_YPLB row, and the nodes
// "新增类别" and "刷新列表".
void BuildCodeTree(QTreeWidget *tree, const QString &rootCode, const QString &rootCaption,
                   const QString &parentCode, bool enabledOnly, bool withUnclassified,
                   const QString &table, const SqlCondition &condition = {});
void ExpandCodeTreeNode(QObject *sender, QTreeWidget *tree, const QString &parentCode, bool enabledOnly,
                        const QString &table, const SqlCondition &condition = {});

// ---- Codes -----------------------------------------------------------------------------------

// The next free BM of a coded table among the rows the filter kind selects by parent ("" none;
// "lx", "dwlx" a number; "fl", "ck", "dq", "smz", "cmz", "ssks" equal; "ssbm", "bmbm", "ckbm",
// "lb" a prefix). lastCode, when above the stored maximum, stands for it, so a caller that passes
// the code it handed out last gets consecutive codes for unsaved rows. With nothing stored the
// result is the pattern (parent "*") or parent + pattern. Empty (left to the user) when the
// maximum is not a number or the next code is taken. Throws DbError only for a failing statement
// or an unknown filter kind.
QString NextCode(const QString &lastCode, const QString &parent, const QString &pattern,
                 const QString &table, const QString &filterKind);
// code in: the caller's last code; out: the next code or empty.
void NextCode(QString &code, const QString &parent, const QString &pattern, const QString &table,
              const QString &filterKind);

// True, after the warning "该[caption]在[table display name]中已使用，不能删除！", when a table of
// the account set's catalogue having `column` holds the code; false otherwise. Tables named in
// skipTables (case-insensitive) are not looked at, e.g. a record's own side table that goes with it.
bool CheckCodeInUse(const QString &column, const QString &code, const QString &caption,
                    const QStringList &skipTables = {});
// The same test on a connection without a message, for a check inside a transaction: that
// warning's text, empty when no table holds the code.
QString CodeInUseText(db::Connection &conn, const QString &column, const QString &code, const QString &caption,
                      const QStringList &skipTables = {});

} // namespace lumora::core
