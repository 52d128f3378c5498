/*
 * Opens paged lists and builds the search filters, category trees and code numbers that go with
 * them. In a PagedList, a button or search event passes through guarded() and goTo() to reload(),
 * which gathers the condition, opens the dataset with OpenPagedQuery or OpenPagedStatement and
 * shows the counts through ShowPageInfo; m_state carries page size, page number and counts between
 * these calls. Filter builders turn a picked caption and a typed text into a SqlCondition with
 * bound values. Trees load one level at a time, and a loader tied to the tree, or an Expand call,
 * adds the deeper ones.
 */
#include "core/lists/paging.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

namespace lumora::core {

namespace {

// A typed search text keeps "%" and "_" as wildcards, as the filters always have; the escape
// character of Dialect::likeTest matches itself. PostgreSQL would otherwise treat a typed
// backslash as an escape (and fail on a trailing one), SQLite would not.
QString searchPattern(const QString &text)
{
    QString t = text;
    // A typed "!" is doubled so that the like test reads it as itself: "50!" becomes "%50!!%".
    // Patterns for likeRegex must not pass through here, since it knows no escape character and
    // would look for both marks.
    t.replace(QLatin1Char('!'), QStringLiteral("!!"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

// Whole code points: a surrogate pair escaped one half at a time is no pattern at all, so emoji
// and the rarer CJK characters (Ext-B and beyond) would never match.
QRegularExpression likeRegex(const QString &pattern)
{
    QString re;
    QString literal;
    // The text between two wildcards is collected in literal and escaped in one go. A wildcard
    // flushes what came before it, so "a.b_c%" turns into "a\.b.c.*".
    const auto flush = [&] {
        re += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (const QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            flush();
            re += c == QLatin1Char('%') ? QStringLiteral(".*") : QStringLiteral(".");
        } else {
            literal += c;
        }
    }
    // Text after the last wildcard is still waiting in literal here; without this flush "%abc"
    // would match everything.
    flush();
    // Anchored, because a like pattern covers the whole text: "abc" must not match "xabc". The dot
    // also has to match line breaks, or "%" would stop at the first one in a multi-line value.
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption);
}

// "*", or columns (optionally "alias.column" or "alias.*") separated by commas.
QString fieldList(const QString &fields)
{
    QStringList out;
    for (const QString &raw : fields.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        if (item == QLatin1String("*")) {
            out << item;
            continue;
        }
        // The two sides of the dot are quoted separately, since "a.BM" quoted as one name would
        // mean a column with a dot in it. A "*" after the alias stays bare, because quoted it
        // would name a column too.
        const qsizetype dot = item.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            out << db::Dialect::quote(item);
            continue;
        }
        const QString column = item.mid(dot + 1);
        out << db::Dialect::quote(item.left(dot)) + QLatin1Char('.')
                   + (column == QLatin1String("*") ? column : db::Dialect::quote(column));
    }
    return out.join(QLatin1Char(','));
}

// Pairs the caption picked in a filter combo with the column it searches. Captions are read with
// fromUtf8 because they are not ASCII; the column names are, so fromLatin1 does for them.
struct FilterColumn
{
    const char *caption;
    const char *column;
};

// Serves the lookup of a single picked caption. The columns behind "全部" are listed separately in
// partnerColumns and the combo entries in FillPartnerFilterColumns, so a new column has to be
// added in each place.
const FilterColumn kPartnerColumns[] = {
    {"编码", "BM"}, {"名称", "MC"}, {"地址", "DZ"}, {"电话", "DH"},   {"手机", "SJ"},
    {"传真", "CZ"}, {"简拼", "JP"}, {"生日", "SR"}, {"卡号", "CARD"}, {"状态", "STATE"},
};

// Feeds the caption lookup, the columns behind "全部" and the combo entries alike, in this order, so
// one new line here carries a column through all three.
const FilterColumn kDrugColumns[] = {
    {"编码", "BM"},       {"条码", "TM"},     {"名称", "MC"},       {"简拼", "JP"},
    {"规格", "GG"},       {"剂型", "JXMC"},   {"通用名称", "TYMC"}, {"生产厂家", "SCCJ"},
    {"批准文号", "PZWH"}, {"货位编号", "HWBH"},
};

const char *const kAllColumns = "全部";

// Taking the array by reference lets the compiler deduce its length, so tables of different sizes
// share the lookup. An unknown caption gives an empty name, which the callers turn into no columns
// and so into no filter.
template <std::size_t N>
QString columnOf(const FilterColumn (&columns)[N], const QString &caption)
{
    for (const FilterColumn &c : columns)
        if (caption == QString::fromUtf8(c.caption))
            return QString::fromLatin1(c.column);
    return {};
}

QStringList partnerColumns(const QString &caption, int kind)
{
    if (caption == QString::fromUtf8(kAllColumns)) {
        QStringList all{QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("DZ"), QStringLiteral("DH"),
                        QStringLiteral("SJ"), QStringLiteral("CZ"), QStringLiteral("JP")};
        // The kind widens only the "全部" search: kind 1 adds CARD and STATE, kind 2 adds SR. A
        // caption picked by itself is looked up without regard to the kind.
        if (kind == 1)
            all << QStringLiteral("CARD") << QStringLiteral("STATE");
        else if (kind == 2)
            all << QStringLiteral("SR");
        return all;
    }
    const QString column = columnOf(kPartnerColumns, caption);
    return column.isEmpty() ? QStringList() : QStringList{column};
}

QStringList drugColumns(const QString &caption)
{
    if (caption == QString::fromUtf8(kAllColumns)) {
        QStringList all;
        for (const FilterColumn &c : kDrugColumns)
            all << QString::fromLatin1(c.column);
        return all;
    }
    const QString column = columnOf(kDrugColumns, caption);
    return column.isEmpty() ? QStringList() : QStringList{column};
}

// Tests the text against each column, joined with "or", and binds the pattern once per column: two
// columns and the text "ab" give two tests and "%ab%" twice. The result has no parentheses of its
// own, so code that pastes it next to other tests must add them. An empty text or an empty column
// list gives an empty condition, which restricts nothing.
SqlCondition likeClause(const QStringList &columns, const QString &text, const QString &alias)
{
    if (text.isEmpty() || columns.isEmpty())
        return {};
    CheckFilterText(text);
    const QString prefix = alias.isEmpty() ? QString() : db::Dialect::quote(alias) + QLatin1Char('.');
    const db::Dialect &dialect = MainDb().dialect();
    const QString pattern = searchPattern(text);
    SqlCondition clause;
    QStringList tests;
    for (const QString &column : columns) {
        tests << dialect.likeTest(prefix + column);
        clause.params << pattern;
    }
    clause.sql = tests.join(QStringLiteral(" or "));
    return clause;
}

// Clearing and refilling emits currentIndexChanged, so a combo already wired by
// PagedList::attachFilter also empties its search box.
void fillCombo(QComboBox *combo, const QStringList &items)
{
    if (!combo)
        return;
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(0);
}

// ---- trees ----

constexpr int kCategoryImage = 3;
constexpr int kCategorySelectedImage = 4;

// Code and image numbers are kept as data roles on column 0, where TreeNodeCode reads the code
// back; the caption is for display only. The node comes back without an owner, so the caller must
// add it to a tree or a parent node, which then deletes it.
QTreeWidgetItem *makeNode(const QString &text, const QString &code, int image = -1, int selectedImage = -1)
{
    auto *node = new QTreeWidgetItem(QStringList{text});
    node->setData(0, kNodeCodeRole, code);
    node->setData(0, kNodeImageRole, image);
    node->setData(0, kNodeSelectedImageRole, selectedImage);
    node->setToolTip(0, text); // hints on: a cut-off caption shows whole
    return node;
}

// Category "0102" named "X" shows as "0102.X", while the stored code stays "0102" for queries.
QTreeWidgetItem *makeCategoryNode(const QString &code, const QString &name)
{
    return makeNode(code + QLatin1Char('.') + name, code, kCategoryImage, kCategorySelectedImage);
}

void prepareTree(QTreeWidget *tree)
{
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
}

// Tag 1 and no painting while the nodes are replaced, also when a query fails half-way.
class TreeRebuild
{
public:
    explicit TreeRebuild(QTreeWidget *tree) : m_tree(tree), m_updates(tree->updatesEnabled())
    {
        // Tag is set before clear(), so a handler that asks TreeRebuilding() while the old nodes
        // go already sees a rebuild. Pointers to the tree's former nodes are dangling from here
        // on.
        m_tree->setProperty("Tag", 1);
        m_tree->setUpdatesEnabled(false);
        m_tree->clear();
    }
    ~TreeRebuild()
    {
        // Puts back the painting state found at the start instead of switching it on, so a caller
        // that had already turned updates off keeps them off.
        m_tree->setUpdatesEnabled(m_updates);
        m_tree->setProperty("Tag", 0);
    }
    // A copy would end the rebuild twice, the first time while nodes may still be coming in.
    TreeRebuild(const TreeRebuild &) = delete;
    TreeRebuild &operator=(const TreeRebuild &) = delete;

private:
    QTreeWidget *m_tree;
    bool m_updates;
};

// The codes that stand as FL of a row a click would add, so those nodes show their expander
// before their children are loaded.
QSet<QString> parentCodes(QSqlQuery query)
{
    QSet<QString> codes;
    while (query.next())
        codes.insert(query.value(0).toString());
    return codes;
}

// Adds a node for each row of code and name, in the order of the query. The parent set is read
// once for the whole level, so deciding on expanders costs no query per node. It must follow the
// same restriction as the rows a later click loads, or an expander would open onto nothing.
void addCategoryRows(QTreeWidgetItem *parent, QSqlQuery query, const QSet<QString> &parents)
{
    while (query.next()) {
        const QString code = query.value(0).toString();
        QTreeWidgetItem *node = makeCategoryNode(code, query.value(1).toString());
        if (parents.contains(code))
            node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        parent->addChild(node);
    }
    // A node whose children are gone since it was shown loses its expander.
    if (parent->childCount() == 0)
        parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

const QString kChildLoaderName = QStringLiteral("CodeTreeChildLoader");

// Opening a node by its expander, before it was ever selected, loads its children the way the
// tree was built. One loader per tree: a rebuild replaces it.
void setChildLoader(QTreeWidget *tree, std::function<void(QTreeWidgetItem *)> load)
{
    // Deleting the old context object drops its connection. Otherwise a rebuilt tree would run the
    // old loader beside the new one, with the old kind or condition.
    delete tree->findChild<QObject *>(kChildLoaderName, Qt::FindDirectChildrenOnly);
    // The tree owns the context, so the connection and the copied load function go when the tree
    // does.
    auto *context = new QObject(tree);
    context->setObjectName(kChildLoaderName);
    QObject::connect(tree, &QTreeWidget::itemExpanded, context, [tree, load = std::move(load)](QTreeWidgetItem *node) {
        // A node is loaded once: children already present, or an indicator other than
        // ShowIndicator, end it here. A node found childless loses ShowIndicator in
        // addCategoryRows and is not queried again, while one whose query threw keeps it, so
        // opening it again retries.
        if (!node || TreeRebuilding(tree) || node->childCount() > 0
            || node->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
            return;
        // Errors must not unwind through Qt's signal delivery.
        try {
            load(node);
        } catch (const std::exception &e) {
            ShowMsgBox(tree->window(), QString::fromUtf8(e.what()), Session().ProgramTitle, MB_OK | MB_ICONERROR);
        }
    });
}

// Covers the whole kind and not one level, because the nodes being added may sit at any depth and
// each needs to know whether some row names it as FL.
QSet<QString> partnerCategoryParents(db::Connection &conn, int kind, bool enabledOnly)
{
    QString sql = QStringLiteral("select distinct FL from BM_DWLB where LX=?");
    QVariantList params{kind};
    if (enabledOnly) {
        sql += QStringLiteral(" and QY_FLAG=?");
        params << QStringLiteral("T");
    }
    return parentCodes(conn.query(sql, params));
}

// The sub-categories of a partner category kind under parentCode.
void addPartnerCategoryChildren(QTreeWidgetItem *node, int kind, const QString &parentCode, bool enabledOnly)
{
    db::Connection &conn = MainDb();
    QString sql = QStringLiteral("select BM,MC from BM_DWLB where LX=? and FL=?");
    QVariantList params{kind, parentCode};
    // The restriction is applied to the children and to the parent set alike, so a category with
    // nothing but disabled sub-categories shows no expander.
    if (enabledOnly) {
        sql += QStringLiteral("\nand QY_FLAG=?");
        params << QStringLiteral("T");
    }
    sql += QStringLiteral("\norder by BM");
    addCategoryRows(node, conn.query(sql, params), partnerCategoryParents(conn, kind, enabledOnly));
}

// The rows of a coded table a tree shows.
SqlCondition codeTreeCondition(const SqlCondition &condition, bool enabledOnly)
{
    SqlCondition where = condition;
    if (enabledOnly)
        where.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    return where;
}

QSet<QString> codeTreeParents(db::Connection &conn, const QString &table, const SqlCondition &where)
{
    return parentCodes(conn.query(QStringLiteral("select distinct FL from ") + db::Dialect::quote(table)
                                      + QLatin1Char('\n') + PrependWhere(where.sql),
                                  where.params));
}

// The shown rows of a coded table under parentCode.
void addCodeTreeChildren(QTreeWidgetItem *node, const QString &parentCode, bool enabledOnly, const QString &table,
                         const SqlCondition &condition)
{
    db::Connection &conn = MainDb();
    // Two conditions are kept apart: where picks the children of parentCode, while shown, without
    // the FL test, feeds the expander lookup. With the FL test that lookup could return nothing
    // but parentCode itself, and the children would lose their expanders.
    const SqlCondition shown = codeTreeCondition(condition, enabledOnly);
    SqlCondition where = shown;
    where.andAlso(QStringLiteral("FL=?"), {parentCode});
    addCategoryRows(node,
                    conn.query(QStringLiteral("select BM,MC from ") + db::Dialect::quote(table) + QLatin1Char('\n')
                                   + PrependWhere(where.sql) + QStringLiteral(" order by BM"),
                               where.params),
                    codeTreeParents(conn, table, shown));
}

// One node per category value without a category row: empty ones under "??", the value "%"
// under "@@", each captioned with the value and ".请归类".
void addUnclassifiedNodes(QTreeWidget *tree, QSqlQuery query)
{
    // A null and an empty category both read as an empty string, so the two rows a distinct query
    // may return for them become one entry.
    QStringList values;
    while (query.next()) {
        const QString value = query.value(0).toString();
        if (!values.contains(value))
            values << value;
    }
    std::sort(values.begin(), values.end());
    QSet<QString> codes;
    for (const QString &value : values) {
        const QString code = value.isEmpty()                     ? kNodeNoCategory
                             : value == QLatin1String("%")        ? kNodePercentCategory
                                                                  : value;
        if (codes.contains(code))
            continue;
        codes.insert(code);
        const QString shown = value.isEmpty() ? kNodeNoCategory : value;
        tree->addTopLevelItem(makeNode(shown + QStringLiteral(".请归类"), code));
    }
}

// These codes stand for commands and not for categories, and CategoryCondition has no case for
// them, so a selection handler has to sort them out before it asks for a condition.
void addCommandNodes(QTreeWidget *tree)
{
    tree->addTopLevelItem(makeNode(QStringLiteral("新增类别"), kNodeAddCategory));
    tree->addTopLevelItem(makeNode(QStringLiteral("刷新列表"), kNodeRefreshTree));
}

// Called once TreeRebuild has ended, so the selection signal reaches its handlers with Tag back at
// 0 and the first level complete.
void selectRoot(QTreeWidget *tree, QTreeWidgetItem *root)
{
    root->setExpanded(true);
    tree->setCurrentItem(root);
}

// The selected node, ready for its children; null when there is nothing to do.
QTreeWidgetItem *nodeToExpand(QObject *sender, QTreeWidget *tree)
{
    QTreeWidgetItem *node = tree ? tree->currentItem() : nullptr;
    if (!node)
        return nullptr;
    // With a sender, a node that already has children is left alone; without one the children are
    // thrown away and the caller loads them afresh. takeChildren() hands over ownership, so the
    // nodes have to be deleted here.
    if (sender) {
        if (node->childCount() > 0)
            return nullptr;
    } else {
        qDeleteAll(node->takeChildren());
    }
    return node;
}

// ---- codes ----

bool allDigits(const QString &text)
{
    // An empty text is refused because incremented() would make "1" of it. Only ASCII digits pass,
    // as incremented() steps the character code and knows just "0" to "9".
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The digit string plus one, zero-padded to its width, one wider when it no longer fits.
QString incremented(const QString &digits)
{
    // "0109" becomes "0110": the trailing 9 turns to 0 and the carry ends at the next digit. "99"
    // runs out of digits and becomes "100". The input must hold digits only, which allDigits()
    // checks beforehand.
    QString out = digits;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out[i] != QLatin1Char('9')) {
            out[i] = QChar(out[i].unicode() + 1);
            return out;
        }
        out[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + out;
}

// Ties a filter name accepted by NextCode to a column and to a way of comparing the parent with
// it: as a whole number, as equal text, or as the prefix in a like test.
struct CodeFilter
{
    const char *kind;
    const char *column;
    enum Test { Number, Equal, Prefix } test;
};

// The names are in lower case because NextCode lowers its argument before the lookup. The columns
// go into the SQL unquoted, so they have to stay plain identifiers.
const CodeFilter kCodeFilters[] = {
    {"lx", "LX", CodeFilter::Number},      {"dwlx", "DWLX", CodeFilter::Number},
    {"fl", "FL", CodeFilter::Equal},       {"ck", "CK", CodeFilter::Equal},
    {"dq", "DQ", CodeFilter::Equal},       {"smz", "SMZ", CodeFilter::Equal},
    {"cmz", "CMZ", CodeFilter::Equal},     {"ssks", "SSKS", CodeFilter::Equal},
    {"ssbm", "SSBM", CodeFilter::Prefix},  {"bmbm", "BMBM", CodeFilter::Prefix},
    {"ckbm", "CKBM", CodeFilter::Prefix},  {"lb", "LB", CodeFilter::Prefix},
};

} // namespace

// ---- conditions ------------------------------------------------------------------------------

// ---- paged lists -----------------------------------------------------------------------------

namespace {

// One page over `t` (a quoted table or join) in `k` order; see OpenPagedQuery.
void openPage(db::Dataset &query, const QString &t, const QString &k, const QString &f, const SqlCondition &condition,
              int pageSize, int pageNo, int &pageCount, int &recordCount)
{
    db::Connection *conn = query.GetConnection();
    if (!conn)
        throw db::DbError(QStringLiteral("数据集没有数据库连接"));
    const db::Dialect &dialect = conn->dialect();
    // Parenthesised, so an "or" in the condition cannot swallow the key-set test.
    const QString where = condition.isEmpty() ? QString()
                                              : QStringLiteral("where (") + condition.sql.trimmed() + QLatin1Char(')');
    // Page numbers below 1 count as page 1, which needs no key-set test.
    pageNo = qMax(1, pageNo);

    QStringList lines;
    QVariantList params;
    lines << QStringLiteral("select ") + f + QStringLiteral(" from ") + t;
    if (!where.isEmpty()) {
        lines << where;
        params += condition.params;
    }
    // Key-set paging: the inner select takes the keys of the earlier pages, and this page starts
    // above the largest of them. At 20 rows a page, page 3 reads the first 40 keys, takes the 40th
    // and shows the next 20. The key must be a single column with unique values, since rows
    // sharing the boundary key would be left out.
    if (pageSize > 0 && pageNo > 1) {
        lines << (where.isEmpty() ? QStringLiteral("where") : QStringLiteral("and"));
        lines << QLatin1Char('(') + k + QStringLiteral(">(select max(ID) from");
        lines << QStringLiteral("(select ") + k + QStringLiteral(" as ID from ") + t;
        if (!where.isEmpty()) {
            // The condition now stands in the statement twice, so its values are bound a second
            // time, in the order of the placeholders.
            lines << where;
            params += condition.params;
        }
        lines << QStringLiteral("order by ") + k + dialect.limit(pageSize * (pageNo - 1)) + QStringLiteral(") as T))");
    }
    lines << QStringLiteral("order by ") + k + (pageSize > 0 ? dialect.limit(pageSize) : QString());

    query.Close();
    query.SetSQL(lines.join(QLatin1Char('\n')));
    query.ClearParams();
    query.SetParams(params);
    try {
        query.Open();
        // An empty page, whether nothing matches or the page lies past the end, reports 0 pages
        // and 0 rows without a count query.
        if (query.IsEmpty()) {
            pageCount = 0;
            recordCount = 0;
            return;
        }
        // Rows are counted only for a paged list; with page size 0 both counts keep the values the
        // caller passed in.
        if (pageSize > 0) {
            QString countSql = QStringLiteral("select count(*) from ") + t;
            if (!where.isEmpty())
                countSql += QLatin1Char('\n') + where;
            const qlonglong count = conn->scalar(countSql, condition.params).toLongLong();
            recordCount = int(count);
            // Rounds up: 45 rows at 20 a page give (20 + 45 - 1) / 20 = 3 pages.
            pageCount = int((pageSize + count - 1) / pageSize);
        }
    } catch (...) {
        // A failing count closes the dataset too, so the caller is not left with an open page
        // beside counts that belong to an earlier one.
        query.Close();
        throw;
    }
}

} // namespace

void OpenPagedQuery(db::Dataset &query, const QString &table, const QString &key, const QString &fields,
                    const SqlCondition &condition, int pageSize, int pageNo, int &pageCount,
                    int &recordCount)
{
    // openPage pastes names into the SQL as they are, so table, key and fields have to be quoted
    // before the call.
    openPage(query, db::Dialect::quote(table), db::Dialect::quote(key), fieldList(fields), condition, pageSize,
             pageNo, pageCount, recordCount);
}

void OpenPagedQuery(db::Dataset &query, const PagedJoin &join, const QString &fields, const SqlCondition &condition,
                    int pageSize, int pageNo, int &pageCount, int &recordCount)
{
    QStringList from;
    for (const auto &[table, alias] : join.tables)
        from << db::Dialect::quote(table) + QLatin1Char(' ') + db::Dialect::quote(alias);
    // The tables are listed with commas, so this test is what ties their rows together; without it
    // each row would pair with each row of the other tables. It heads the condition even when the
    // caller's own is empty, and so reaches the page, key-set and count queries alike.
    SqlCondition where(join.joinTest);
    if (!condition.isEmpty())
        where.andAlso(condition);
    // The key goes through fieldList because it may carry an alias, such as "a.ID", whose two
    // parts need separate quotes.
    openPage(query, from.join(QLatin1Char(',')), fieldList(join.key), fieldList(fields), where, pageSize, pageNo,
             pageCount, recordCount);
}

namespace {

QString pagedSource(const PagedStatement &statement)
{
    // Wrapping the statement lets sums and sort columns refer to its output names, whatever joins
    // or expressions produced them.
    return QStringLiteral("(") + statement.sql + QStringLiteral(") T");
}

} // namespace

QString PagedTotalsQuery(const PagedStatement &statement)
{
    QStringList figures{QStringLiteral("count(*)")};
    for (const QString &column : statement.sums)
        figures << QStringLiteral("sum(%1)").arg(db::Dialect::quote(column));
    // Parts count only from two on; below that the whole statement is summed. Both forms run with
    // statement.params unchanged, so the parts, joined in order, must hold the same placeholders
    // in the same order as statement.sql.
    if (statement.unionParts.size() < 2)
        return QStringLiteral("select ") + figures.join(QLatin1Char(',')) + QStringLiteral(" from ")
               + pagedSource(statement);
    // Each part summed over itself reads only the summed columns of its rows (SQLite does not
    // leave out the unused columns of a union); then the parts' figures are added up.
    QStringList named, added;
    // With one summed column, each part yields its row count as F0 and its sum as F1, and the
    // outer select adds up F0 and F1. Parts of 30 and 12 rows thus give a count of 42, in the
    // first column, where ReadPagedTotals expects it.
    for (int i = 0; i < figures.size(); ++i) {
        named << figures.at(i) + QStringLiteral(" as F%1").arg(i);
        added << QStringLiteral("sum(F%1)").arg(i);
    }
    QStringList parts;
    for (qsizetype i = 0; i < statement.unionParts.size(); ++i)
        parts << QStringLiteral("select %1 from (%2) P%3").arg(named.join(QLatin1Char(',')), statement.unionParts.at(i)).arg(i);
    return QStringLiteral("select ") + added.join(QLatin1Char(',')) + QStringLiteral(" from (")
           + parts.join(QStringLiteral(" union all ")) + QStringLiteral(") T");
}

QString PagedPageQuery(const db::Dialect &dialect, const PagedStatement &statement, int pageSize, int pageNo)
{
    QStringList order;
    for (const QString &column : statement.order) {
        // A column may stand alone or be followed by "desc" in upper or lower case; "MC asc" or a
        // third word throws. simplified() folds repeated blanks, so "MC  DESC" still splits into
        // two words. Only the name is quoted, as a quoted "MC desc" would be one odd column.
        const QStringList words = column.simplified().split(QLatin1Char(' '));
        const bool descending = words.size() == 2 && words.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
        if (words.size() > 2 || (words.size() == 2 && !descending))
            throw db::DbError(QStringLiteral("无效的排序列：") + column);
        order << db::Dialect::quote(words.at(0)) + (descending ? QStringLiteral(" desc") : QString());
    }
    pageSize = qMax(0, pageSize);
    pageNo = qMax(1, pageNo);
    const QString orderBy = order.isEmpty() ? QString() : QStringLiteral(" order by ") + order.join(QLatin1Char(','));
    QString source = pagedSource(statement);
    // Page 3 at 20 rows lies within the first 60 rows of the sorted union, and none of those can
    // stand beyond row 60 of its own part. Each part is therefore sorted and cut to 60 rows, and
    // the outer query sorts the remainder again. Without an order column such a cut would pick
    // arbitrary rows, so the plain source is kept.
    if (pageSize > 0 && !order.isEmpty() && statement.unionParts.size() > 1) {
        // The page lies within the first pageNo pages of each part.
        QStringList parts;
        for (qsizetype i = 0; i < statement.unionParts.size(); ++i)
            parts << QStringLiteral("select * from (%1%2%3) P%4")
                         .arg(statement.unionParts.at(i), orderBy, dialect.limit(pageSize * pageNo))
                         .arg(i);
        source = QStringLiteral("(") + parts.join(QStringLiteral(" union all ")) + QStringLiteral(") T");
    }
    QString sql = QStringLiteral("select * from ") + source + orderBy;
    // The second argument skips the earlier pages, 40 rows for page 3 at 20 a page. Order columns
    // that leave ties let the tied rows move between pages, so a unique column at the end keeps
    // pages steady.
    if (pageSize > 0)
        sql += dialect.limit(pageSize, pageSize * (pageNo - 1));
    return sql;
}

PagedTotals ReadPagedTotals(db::Connection &connection, const PagedStatement &statement)
{
    PagedTotals totals;
    connection.read(PagedTotalsQuery(statement), statement.params, [&](QSqlQuery &q) {
        if (!q.next())
            return;
        totals.count = q.value(0).toLongLong();
        // The figures arrive as PagedTotalsQuery wrote them: the count in column 0, sum i in
        // column i + 1. A sum over no rows is null and reads as 0.
        for (int i = 0; i < statement.sums.size(); ++i)
            totals.sums.insert(statement.sums.at(i), q.value(i + 1).toDouble());
    });
    return totals;
}

void OpenPagedStatement(db::Dataset &query, const PagedStatement &statement, int pageSize, int pageNo,
                        int &pageCount, int &recordCount, PagedTotals *totals)
{
    db::Connection *conn = query.GetConnection();
    if (!conn)
        throw db::DbError(QStringLiteral("数据集没有数据库连接"));
    // A bad order column fails before anything runs.
    PagedPageQuery(conn->dialect(), statement, pageSize, pageNo);
    query.Close();
    pageSize = qMax(0, pageSize);
    pageNo = qMax(1, pageNo);
    // The totals come first because they settle which page exists: asking for page 9 when 45 rows
    // at 20 make 3 pages opens page 3. Resetting them beforehand keeps old figures from surviving
    // a failed read. Without totals the page number is taken as given and both counts are left
    // untouched.
    if (totals) {
        *totals = PagedTotals();
        *totals = ReadPagedTotals(*conn, statement);
        recordCount = int(totals->count);
        // No rows make 0 pages, and an unpaged list with rows makes 1. The page number still stays
        // at 1 for an empty list, since the skip in the page query is computed from pageNo - 1.
        pageCount = totals->count == 0 ? 0 : pageSize > 0 ? int((totals->count + pageSize - 1) / pageSize) : 1;
        pageNo = qMin(pageNo, qMax(1, pageCount));
    }
    query.SetSQL(PagedPageQuery(conn->dialect(), statement, pageSize, pageNo));
    query.ClearParams();
    query.SetParams(statement.params);
    try {
        query.Open();
    } catch (...) {
        query.Close();
        throw;
    }
}

QString PageInfoText(int pageNo, int pageCount, int recordCount)
{
    return QStringLiteral("第%1页 共%2页 记录总数：%3").arg(pageNo).arg(pageCount).arg(recordCount);
}

// Null widgets are skipped, so a form may have just some of them. With page size 0 the buttons are
// disabled and the label is hidden. Otherwise page 1 of 3 allows forward moves, page 3 backward
// ones and page 2 both, while a single or empty page allows neither.
void ShowPageInfo(QWidget *first, QWidget *prior, QWidget *next, QWidget *last, QLabel *label,
                  int pageSize, int pageNo, int pageCount, int recordCount)
{
    const auto enable = [&](bool backward, bool forward) {
        for (QWidget *w : {first, prior})
            if (w)
                w->setEnabled(backward);
        for (QWidget *w : {next, last})
            if (w)
                w->setEnabled(forward);
    };
    if (pageSize == 0) {
        enable(false, false);
        if (label)
            label->setVisible(false);
        return;
    }
    if (label) {
        label->setText(PageInfoText(pageNo, pageCount, recordCount));
        label->setVisible(true);
    }
    if (pageCount <= 1)
        enable(false, false);
    else if (pageNo == 1)
        enable(false, true);
    else if (pageNo == pageCount)
        enable(true, false);
    else
        enable(true, true);
}

// The default gives way to the size in the ini file, and forced paging then caps the result. With
// a forced size of 50, a stored 0 (no paging) and a stored 200 both become 50, while 20 stays.
// Negative values count as 0 at each step.
int ReadListPageSize(const QString &formName, int forcedSize, int defaultSize)
{
    int stored = qMax(0, defaultSize);
    if (FormDM && FormDM->DefaultIni)
        stored = qMax(0, FormDM->DefaultIni->ReadInteger(formName, QStringLiteral("PageSize"), stored));
    if (Settings().ForcePaging && (stored == 0 || stored > forcedSize))
        stored = qMax(0, forcedSize);
    return stored;
}

// Quietly keeps nothing while FormDM or its ini file is absent; ReadListPageSize then falls back
// to its default in the same situation.
void WriteListPageSize(const QString &formName, int pageSize)
{
    if (FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteInteger(formName, QStringLiteral("PageSize"), pageSize);
}

// Empty, negative or non-numeric text gives 0, which stands for no paging, so the caller gets no
// sign that the text was unusable. Blanks around a number are ignored.
int PageSizeFromText(const QString &text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    return ok && size >= 0 ? size : 0;
}

PagingFooter::PagingFooter(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(new QLabel(QStringLiteral("每页显示行数："), this));
    m_pageSize = new QLineEdit(this);
    m_pageSize->setObjectName(QStringLiteral("Edit_PageSize"));
    m_pageSize->setToolTip(QStringLiteral("值为[0]时不分页"));
    m_pageSize->setMaximumWidth(60);
    layout->addWidget(m_pageSize);
    const auto button = [this, layout](const QString &caption) {
        auto *b = new QPushButton(caption, this);
        // In a dialog an auto-default button can react to Enter, so confirming the page size with
        // Enter could press a page button as well.
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    };
    m_first = button(QStringLiteral("首页"));
    m_prior = button(QStringLiteral("上页"));
    m_next = button(QStringLiteral("下页"));
    m_last = button(QStringLiteral("尾页"));
    m_label = new QLabel(this);
    layout->addWidget(m_label);
    layout->addStretch();
}

PagedList::PagedList(db::Dataset &query, const QString &table, QObject *parent)
    : QObject(parent), m_query(query), m_table(table)
{
}

void PagedList::attachFooter(PagingFooter *footer)
{
    attachPager(footer->firstButton(), footer->priorButton(), footer->nextButton(), footer->lastButton(),
                footer->pageLabel(), footer->pageSizeEdit());
}

// Buttons, label and size box may be null. The connections use this object as context and end with
// it. Attaching the same widgets a second time would connect them twice and reload twice per
// click.
void PagedList::attachPager(QAbstractButton *first, QAbstractButton *prior, QAbstractButton *next,
                            QAbstractButton *last, QLabel *label, QLineEdit *pageSizeEdit)
{
    m_first = first;
    m_prior = prior;
    m_next = next;
    m_last = last;
    m_label = label;
    m_pageSizeEdit = pageSizeEdit;
    // Each move runs inside guarded(), because reload() throws when a query fails and the click
    // arrives through a Qt signal.
    const auto wire = [this](QAbstractButton *button, bool (PagedList::*move)()) {
        if (button)
            connect(button, &QAbstractButton::clicked, this, [this, move] { guarded([this, move] { (this->*move)(); }); });
    };
    wire(first, &PagedList::firstPage);
    wire(prior, &PagedList::priorPage);
    wire(next, &PagedList::nextPage);
    wire(last, &PagedList::lastPage);
    if (m_pageSizeEdit) {
        m_pageSizeEdit->setText(QString::number(m_state.pageSize));
        // editingFinished comes on Enter or on loss of focus. setPageSize() writes the cleaned
        // number back with setText(), which does not emit this signal, so there is no loop. The
        // list restarts at page 1, as the old page number means other rows under a new size.
        connect(m_pageSizeEdit, &QLineEdit::editingFinished, this, [this] {
            guarded([this] {
                setPageSize(PageSizeFromText(m_pageSizeEdit->text()));
                reloadFirstPage();
            });
        });
    }
    showInfo();
}

void PagedList::attachFilter(QComboBox *columns, QLineEdit *searchText)
{
    m_columns = columns;
    m_searchText = searchText;
    // Emptying the box emits textChanged if it held anything, which reloads an unpaged list at
    // once; a paged list keeps its rows until Enter.
    if (m_columns)
        connect(m_columns, &QComboBox::currentIndexChanged, this, [this] {
            if (m_searchText)
                m_searchText->clear();
        });
    if (m_searchText) {
        // A paged list searches on Enter. An unpaged one has already reloaded with each change of
        // the text, so Enter is left for EnterAction, which may be unset.
        connect(m_searchText, &QLineEdit::returnPressed, this, [this] {
            guarded([this] {
                if (m_state.pageSize > 0)
                    reloadFirstPage();
                else if (EnterAction)
                    EnterAction();
            });
        });
        connect(m_searchText, &QLineEdit::textChanged, this, [this] {
            if (m_state.pageSize == 0)
                guarded([this] { reloadFirstPage(); });
        });
    }
}

// Only stores and shows the size. Page number and dataset stay as they were until the next reload,
// so follow it with reloadFirstPage(), as the size box in attachPager does.
void PagedList::setPageSize(int size)
{
    m_state.pageSize = qMax(0, size);
    if (m_pageSizeEdit)
        m_pageSizeEdit->setText(QString::number(m_state.pageSize));
}

// Opens the dataset for the page held in m_state. False comes back only when the user chose to
// save and Save failed; answering no goes on with the reload. A failing query throws, and goTo()
// then puts the page number back.
bool PagedList::reload()
{
    if (Save) {
        // HasPendingChanges, when set, replaces the dataset's own test, for instance for a form
        // whose edits live elsewhere.
        const bool pending = HasPendingChanges ? HasPendingChanges()
                                               : m_query.Active() && m_query.UpdatesPending();
        if (pending
            && ShowMsgBox(window(), QStringLiteral("数据没有保存，现在保存吗？"), QStringLiteral("提示"),
                          MB_YESNO | MB_ICONQUESTION) == IDYES
            && !Save())
            return false;
    }

    // Created after the question, so the message box does not come up under a busy cursor.
    BusyCursor wait;

    SqlCondition condition = BuildCondition ? BuildCondition() : SqlCondition();
    // The typed filter joins in only when both the column combo and the search box are attached.
    if (BuildFilter && m_columns && m_searchText)
        condition.andAlso(BuildFilter(m_columns->currentText(), m_searchText->text()));
    // A built statement takes precedence over a join, and a join over the plain table. The
    // statement path makes no use of condition, so BuildStatement has to work its own tests into
    // the SQL.
    if (BuildStatement) {
        OpenPagedStatement(m_query, BuildStatement(), m_state.pageSize, m_state.pageNo, m_state.pageCount,
                           m_state.recordCount, &m_totals);
        // OpenPagedStatement lowers only its own copy of the page number to the last page. The
        // same step here keeps m_state, and with it the page label, on the page that was really
        // opened.
        m_state.pageNo = qMin(m_state.pageNo, qMax(1, m_state.pageCount));
    } else if (m_join)
        OpenPagedQuery(m_query, *m_join, m_fields, condition, m_state.pageSize, m_state.pageNo, m_state.pageCount,
                       m_state.recordCount);
    else
        OpenPagedQuery(m_query, m_table, m_key, QStringLiteral("*"), condition, m_state.pageSize, m_state.pageNo,
                       m_state.pageCount, m_state.recordCount);
    showInfo();
    if (AfterReload)
        AfterReload();
    return true;
}

// reload() reads the page from m_state, so the number is set first and put back when the save
// failed or a query threw. After a throw the label and buttons are refreshed before the error
// travels on. Numbers below 1 become 1, which covers lastPage() on an empty list, where the page
// count is 0.
bool PagedList::goTo(int pageNo)
{
    const int before = m_state.pageNo;
    m_state.pageNo = qMax(1, pageNo);
    bool done = false;
    try {
        done = reload();
    } catch (...) {
        m_state.pageNo = before;
        showInfo();
        throw;
    }
    if (!done)
        m_state.pageNo = before;
    return done;
}

bool PagedList::reloadFirstPage() { return goTo(1); }
bool PagedList::firstPage() { return goTo(1); }
bool PagedList::priorPage() { return goTo(m_state.pageNo - 1); }
// Not capped here: ShowPageInfo disables the button on the last page, so code that calls this
// directly has to check the page count itself.
bool PagedList::nextPage() { return goTo(m_state.pageNo + 1); }
bool PagedList::lastPage() { return goTo(m_state.pageCount); }

void PagedList::guarded(const std::function<void()> &action)
{
    // Errors must not unwind through Qt's signal delivery; they end as the message a form's
    // unhandled error would show.
    try {
        action();
    } catch (const std::exception &e) {
        ShowMsgBox(window(), QString::fromUtf8(e.what()), Session().ProgramTitle, MB_OK | MB_ICONERROR);
    }
}

void PagedList::showInfo()
{
    ShowPageInfo(m_first, m_prior, m_next, m_last, m_label, m_state.pageSize, m_state.pageNo, m_state.pageCount,
                 m_state.recordCount);
}

// Finds the form through the first attached widget, to give message boxes a parent; null while
// none is attached.
QWidget *PagedList::window() const
{
    for (QWidget *w : {static_cast<QWidget *>(m_searchText), static_cast<QWidget *>(m_label),
                       static_cast<QWidget *>(m_first), static_cast<QWidget *>(m_pageSizeEdit)})
        if (w)
            return w->window();
    return nullptr;
}

// ---- filters ---------------------------------------------------------------------------------

void CheckFilterText(const QString &text)
{
    // size() counts UTF-16 units, so an emoji uses up two of the allowed characters.
    if (text.size() > kMaxFilterText)
        throw db::DbError(QStringLiteral("查找的内容不能超过%1个字符！").arg(kMaxFilterText));
}

// Compiles the pattern on each call; for many texts against one pattern, SqlLikeMatcher does that
// work once.
bool SqlLikeMatch(const QString &text, const QString &pattern)
{
    return likeRegex(pattern).match(text).hasMatch();
}

// Sorts the pattern once so that matches() can often do with a plain string search: "%abc%"
// becomes Contains with "abc", "abc%" becomes Prefix with "abc", while "abc" and "a_c%" need the
// regular expression. A lone "%" is too short for the first test and ends as an empty prefix,
// which fits any text.
SqlLikeMatcher::SqlLikeMatcher(const QString &pattern)
{
    const auto wild = [](const QString &part) {
        return part.contains(QLatin1Char('%')) || part.contains(QLatin1Char('_'));
    };
    if (pattern.size() >= 2 && pattern.startsWith(QLatin1Char('%')) && pattern.endsWith(QLatin1Char('%'))
        && !wild(pattern.mid(1, pattern.size() - 2))) {
        m_shape = Shape::Contains;
        m_literal = pattern.mid(1, pattern.size() - 2);
    } else if (pattern.endsWith(QLatin1Char('%')) && !wild(pattern.chopped(1))) {
        m_shape = Shape::Prefix;
        m_literal = pattern.chopped(1);
    } else {
        m_regex = likeRegex(pattern);
    }
}

bool SqlLikeMatcher::matches(const QString &text) const
{
    switch (m_shape) {
    case Shape::Contains:
        return text.contains(m_literal, Qt::CaseInsensitive);
    case Shape::Prefix:
        return text.startsWith(m_literal, Qt::CaseInsensitive);
    case Shape::Pattern:
        break;
    }
    return m_regex.match(text).hasMatch();
}

void FillPartnerFilterColumns(QComboBox *combo, int kind)
{
    // The captions have to match kAllColumns and kPartnerColumns to the letter, since the picked
    // text is looked up there; one without an entry would filter nothing. The extra captions per
    // kind mirror the extra columns in partnerColumns.
    QStringList items{QStringLiteral("全部"), QStringLiteral("编码"), QStringLiteral("名称"),
                      QStringLiteral("地址"), QStringLiteral("电话"), QStringLiteral("手机"),
                      QStringLiteral("传真"), QStringLiteral("简拼")};
    if (kind == 1)
        items << QStringLiteral("卡号") << QStringLiteral("状态");
    else if (kind == 2)
        items << QStringLiteral("生日");
    fillCombo(combo, items);
}

// Replaces whatever clause held before; nothing is appended to it.
void BuildPartnerFilter(const QString &caption, const QString &text, const QString &alias, int kind,
                        SqlCondition &clause)
{
    clause = likeClause(partnerColumns(caption, kind), text, alias);
}

SqlCondition BuildPartnerFilter(const QString &caption, const QString &text, const QString &alias, int kind)
{
    SqlCondition clause;
    BuildPartnerFilter(caption, text, alias, kind, clause);
    return clause;
}

void OpenPartnerList(const QString &caption, const QString &text, db::Dataset &query, int partnerKind)
{
    // Built for kind 0 whatever partnerKind is, so "全部" searches the seven common columns.
    // partnerKind acts only through the DWLX test.
    const SqlCondition clause = BuildPartnerFilter(caption, text, {}, 0);
    QString sql = QStringLiteral("select * from BM_WLDW where DWLX=?");
    QVariantList params{partnerKind};
    // The filter may hold several tests joined with "or". Without the parentheses, a match in a
    // later column would bring in partners with another DWLX.
    if (!clause.isEmpty()) {
        sql += QStringLiteral("\nand (") + clause.sql + QLatin1Char(')');
        params += clause.params;
    }
    sql += QStringLiteral("\norder by BM");
    query.Close();
    query.SetConnection(&MainDb());
    query.SetSQL(sql);
    query.ClearParams();
    query.SetParams(params);
    query.Open();
}

void FillDrugFilterColumns(QComboBox *combo)
{
    QStringList items{QStringLiteral("全部")};
    for (const FilterColumn &c : kDrugColumns)
        items << QString::fromUtf8(c.caption);
    fillCombo(combo, items);
}

void BuildDrugFilter(const QString &caption, const QString &text, const QString &alias, SqlCondition &clause)
{
    clause = likeClause(drugColumns(caption), text, alias);
}

SqlCondition BuildDrugFilter(const QString &caption, const QString &text, const QString &alias)
{
    SqlCondition clause;
    BuildDrugFilter(caption, text, alias, clause);
    return clause;
}

void SearchDrugs(const QString &caption, const QString &text, db::Dataset &query, int mode)
{
    // Mode 1 narrows the rows already loaded, without a query, and does nothing on a closed
    // dataset. The other modes read BM_YP again.
    if (mode == 1) {
        if (!query.Active())
            return;
        // Switched off before the early return, so an empty text or an unknown caption leaves the
        // full list showing.
        query.SetFiltered(false);
        const QStringList columns = text.isEmpty() ? QStringList() : drugColumns(caption);
        if (columns.isEmpty())
            return;
        CheckFilterText(text);
        // Put together without searchPattern(), because likeRegex has no escape character and a
        // doubled "!" would have to occur twice in the value.
        const QRegularExpression re = likeRegex(QLatin1Char('%') + text + QLatin1Char('%'));
        // The filter runs after this call has returned, so columns and expression are captured by
        // value. A column the dataset lacks is passed over.
        query.SetFilter([columns, re](db::Dataset &ds) {
            for (const QString &column : columns) {
                const db::Field *field = ds.FindField(column);
                if (field && re.match(field->AsString()).hasMatch())
                    return true;
            }
            return false;
        });
        query.SetFiltered(true);
        return;
    }

    SqlCondition condition = BuildDrugFilter(caption, text);
    if (CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")))
        condition.andAlso(QStringLiteral("BJ is null or BJ<>?"), {QStringLiteral("*")});
    if (mode == 2)
        condition.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    db::Connection &conn = MainDb();
    query.Close();
    query.SetConnection(&conn);
    // At most 50 rows come back, the first in BM order, so a short search text may not show all
    // its matches.
    query.SetSQL(QStringLiteral("select * from BM_YP") + PrependWhere(condition.sql) + QStringLiteral(" order by BM")
                 + conn.dialect().limit(50));
    query.ClearParams();
    query.SetParams(condition.params);
    query.Open();
}

// ---- category trees --------------------------------------------------------------------------

QString TreeNodeCode(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kNodeCodeRole).toString() : QString();
}

// Lets handlers ignore the signals sent while TreeRebuild swaps the nodes. A null tree counts as
// not rebuilding.
bool TreeRebuilding(const QTreeWidget *tree)
{
    return tree && tree->property("Tag").toInt() == 1;
}

// The reserved node codes are sorted out first, as the last line would take them for the start of
// a category code. The stored value "%" needs an equality test of its own, because in a like test
// it is a wildcard.
SqlCondition CategoryCondition(const QString &nodeCode, const QString &column)
{
    const QString c = db::Dialect::quote(column);
    if (nodeCode == kNodeAllRows)
        return {};
    // An empty text counts as no category, as it does for the "??" node itself.
    if (nodeCode == kNodeNoCategory)
        return {c + QStringLiteral(" is null or ") + c + QStringLiteral("=?"), {QStringLiteral("")}};
    if (nodeCode == kNodePercentCategory)
        return {c + QStringLiteral("=?"), {QStringLiteral("%")}};
    return {MainDb().dialect().likeTest(c), {db::LikePrefix(nodeCode)}};
}

// A mode above 0 keeps to rows with QY_FLAG "T" and gives the root the code kNodeAllRows;
// otherwise disabled rows show too and the root carries kNodeTopLevel. Mode 1 alone adds the
// unclassified and command nodes. Only the first level is read here, deeper ones when a node is
// opened.
void BuildPartnerCategoryTree(QTreeWidget *tree, const QString &rootCaption, int kind, int mode)
{
    if (!tree)
        return;
    db::Connection &conn = MainDb();
    prepareTree(tree);
    QTreeWidgetItem *root = nullptr;
    {
        TreeRebuild rebuild(tree);
        root = makeNode(rootCaption, mode > 0 ? kNodeAllRows : kNodeTopLevel);
        tree->addTopLevelItem(root);

        QString sql = QStringLiteral("select BM,MC,LX,FL,QY_FLAG from BM_DWLB where LX=? and FL=?");
        QVariantList params{kind, kNodeTopLevel};
        if (mode > 0) {
            sql += QStringLiteral("\nand QY_FLAG=?");
            params << QStringLiteral("T");
        }
        sql += QStringLiteral("\norder by BM");
        // This run only probes for a first row. The nodes come from a second run of the same
        // query, which also picks up the starter category when one was inserted.
        QSqlQuery rows = conn.query(sql, params);
        if (!rows.next()) {
            // A code taken by a category elsewhere leaves the tree empty; so does any other failure.
            try {
                db::Transaction tx(conn);
                // Kind 2, for instance, gets a top-level category with the code "201".
                conn.execute(conn.dialect().insertOrIgnore(QStringLiteral("BM_DWLB"),
                                                           {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("LX"),
                                                            QStringLiteral("FL"), QStringLiteral("QY_FLAG")},
                                                           {QStringLiteral("BM")}),
                             {QString::number(kind) + QStringLiteral("01"), QStringLiteral("第一类"), kind,
                              kNodeTopLevel, QStringLiteral("T")});
                tx.commit();
            } catch (const db::DbError &) {
            }
        }
        addCategoryRows(root, conn.query(sql, params), partnerCategoryParents(conn, kind, mode > 0));

        if (mode == 1) {
            // The "or" stays inside the parentheses, so partners of other kinds without a
            // category do not show up here.
            addUnclassifiedNodes(
                tree, conn.query(QStringLiteral("select distinct LB from BM_WLDW where DWLX=? and (not exists("
                                                "select BM from BM_DWLB where LX=? and BM=BM_WLDW.LB) or LB is null)"),
                                 {kind, kind}));
            addCommandNodes(tree);
        }
    }
    // The function runs long after this call has returned, so kind and restriction are copied into
    // it.
    setChildLoader(tree, [kind, enabledOnly = mode > 0](QTreeWidgetItem *node) {
        addPartnerCategoryChildren(node, kind, TreeNodeCode(node), enabledOnly);
    });
    selectRoot(tree, root);
}

void ExpandPartnerCategoryNode(QObject *sender, QTreeWidget *tree, int kind, const QString &parentCode, int mode)
{
    QTreeWidgetItem *node = nodeToExpand(sender, tree);
    if (!node)
        return;
    addPartnerCategoryChildren(node, kind, parentCode, mode > 0);
    // Expanded after loading: itemExpanded then finds children, or an indicator that
    // addCategoryRows has reset, and the child loader does not query a second time.
    node->setExpanded(true);
}

void BuildCodeTree(QTreeWidget *tree, const QString &rootCode, const QString &rootCaption,
                   const QString &parentCode, bool enabledOnly, bool withUnclassified, const QString &table,
                   const SqlCondition &condition)
{
    if (!tree)
        return;
    db::Connection &conn = MainDb();
    const QString t = db::Dialect::quote(table);
    prepareTree(tree);
    tree->setIndentation(19);
    QTreeWidgetItem *root = nullptr;
    {
        TreeRebuild rebuild(tree);
        root = makeNode(rootCaption, rootCode);
        tree->addTopLevelItem(root);

        // An empty parentCode drops the FL test, so the rows that meet the condition all hang
        // directly under the root. The expander lookup below goes without the FL test in any case,
        // for the reason given in addCodeTreeChildren.
        SqlCondition where = condition;
        if (!parentCode.isEmpty())
            where.andAlso(QStringLiteral("FL=?"), {parentCode});
        if (enabledOnly)
            where.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
        addCategoryRows(root,
                        conn.query(QStringLiteral("select BM,MC from ") + t + QLatin1Char('\n')
                                       + PrependWhere(where.sql) + QStringLiteral(" order by BM"),
                                   where.params),
                        codeTreeParents(conn, table, codeTreeCondition(condition, enabledOnly)));
        // The query is tied to BM_YP and BM_YPLB whatever table says, so withUnclassified fits
        // only a tree over BM_YPLB.
        if (withUnclassified) {
            addUnclassifiedNodes(tree, conn.query(QStringLiteral(
                "select distinct LB from BM_YP where not exists(select 1 from BM_YPLB where BM=BM_YP.LB) "
                "or LB is null")));
            addCommandNodes(tree);
        }
    }
    // Holds copies of table and condition, so deeper levels follow the same rules as the first
    // one.
    setChildLoader(tree, [enabledOnly, table, condition](QTreeWidgetItem *node) {
        addCodeTreeChildren(node, TreeNodeCode(node), enabledOnly, table, condition);
    });
    selectRoot(tree, root);
}

void ExpandCodeTreeNode(QObject *sender, QTreeWidget *tree, const QString &parentCode, bool enabledOnly,
                        const QString &table, const SqlCondition &condition)
{
    QTreeWidgetItem *node = nodeToExpand(sender, tree);
    if (!node)
        return;
    // Pass the same table, condition and enabledOnly as to BuildCodeTree; otherwise this level
    // would follow other rules than those the child loader opens.
    addCodeTreeChildren(node, parentCode, enabledOnly, table, condition);
    node->setExpanded(true);
}

// ---- codes -----------------------------------------------------------------------------------

QString NextCode(const QString &lastCode, const QString &parent, const QString &pattern, const QString &table,
                 const QString &filterKind)
{
    db::Connection &conn = MainDb();
    const QString t = db::Dialect::quote(table);

    QString sql = QStringLiteral("select max(BM) from ") + t;
    QVariantList params;
    const QString kind = filterKind.trimmed().toLower();
    if (!kind.isEmpty()) {
        const CodeFilter *filter = nullptr;
        for (const CodeFilter &f : kCodeFilters)
            if (kind == QLatin1String(f.kind))
                filter = &f;
        if (!filter)
            throw db::DbError(QStringLiteral("无效的编码过滤方式：%1").arg(filterKind));
        const QString column = QString::fromLatin1(filter->column);
        switch (filter->test) {
        case CodeFilter::Number: {
            bool ok = false;
            // A parent that is not a number cannot be compared with a numeric column, so the
            // result is empty instead of an error.
            const qlonglong number = parent.trimmed().toLongLong(&ok);
            if (!ok)
                return {};
            sql += QStringLiteral(" where ") + column + QStringLiteral("=?");
            params << number;
            break;
        }
        case CodeFilter::Equal:
            sql += QStringLiteral(" where ") + column + QStringLiteral("=?");
            params << parent;
            break;
        case CodeFilter::Prefix:
            sql += QStringLiteral(" where ") + conn.dialect().likeTest(column);
            params << db::LikePrefix(parent);
            break;
        }
    }

    // A longer lastCode wins even when it sorts lower: "100" stands before "99" in byte order yet
    // is the later number. With "99" in the table and "100" passed in, counting goes on to "101".
    QString maximum = conn.scalar(sql, params).toString();
    // Codes compare in byte order, as the database orders them.
    if (!lastCode.isEmpty() && (lastCode.toUtf8() > maximum.toUtf8() || lastCode.size() > maximum.size()))
        maximum = lastCode;
    // The first code of a group: parent "02" with pattern "01" gives "0201", while the top level
    // takes the pattern alone.
    if (maximum.isEmpty())
        return parent == kNodeTopLevel ? pattern : parent + pattern;

    QString next;
    // Only the part behind the parent counts up: "0207" under "02" gives "0208", and "0299" widens
    // to "02100" instead of spilling into "0300". A highest code that does not start with the
    // parent is counted up as a whole. Anything but digits in the counted part gives an empty
    // result.
    if (!parent.isEmpty() && maximum.startsWith(parent)) {
        const QString rest = maximum.mid(parent.size());
        if (!allDigits(rest))
            return {};
        next = parent + incremented(rest);
    } else {
        if (!allDigits(maximum))
            return {};
        next = incremented(maximum);
    }
    if (next == maximum)
        return {};
    // Asked without the filter, as the code has to be free in the whole table. One already used in
    // another group gives an empty result; no further numbers are tried.
    if (conn.scalar(QStringLiteral("select 1 from ") + t + QStringLiteral(" where BM=?") + conn.dialect().limit(1),
                    {next})
            .isValid())
        return {};
    return next;
}

void NextCode(QString &code, const QString &parent, const QString &pattern, const QString &table,
              const QString &filterKind)
{
    // The const reference makes the call pick the overload that returns a QString; passing code
    // itself would select this one again. The result is complete before the assignment, so reading
    // and replacing code do not clash.
    const QString &last = code;
    code = NextCode(last, parent, pattern, table, filterKind);
}

// Takes from GG_TB_MX the tables that have the column, looks for the code in each in name order
// and stops at the first hit. An empty text means no use was found, which says nothing about
// tables left out by skipTables or absent from that catalogue.
QString CodeInUseText(db::Connection &conn, const QString &column, const QString &code, const QString &caption,
                      const QStringList &skipTables)
{
    const QString c = db::Dialect::quote(column);
    QStringList tables;
    QSqlQuery catalogue = conn.query(
        QStringLiteral("select distinct TableName from GG_TB_MX where upper(MC)=? order by TableName"),
        {column.toUpper()});
    while (catalogue.next()) {
        const QString table = catalogue.value(0).toString();
        if (!skipTables.contains(table, Qt::CaseInsensitive))
            tables << table;
    }

    for (const QString &table : tables) {
        const QVariant found = conn.scalar(QStringLiteral("select 1 from ") + db::Dialect::quote(table)
                                               + QStringLiteral(" where ") + c + QStringLiteral("=?")
                                               + conn.dialect().limit(1),
                                           {code});
        if (!found.isValid())
            continue;
        const QString displayName =
            conn.scalar(QStringLiteral("select DisplayName from GG_TB_ZB where TableName=?"), {table}).toString();
        return QStringLiteral("该[") + caption + QStringLiteral("]在[") + displayName + QStringLiteral("]中已使用，不能删除！");
    }
    return {};
}

// True means the code is in use and the user has already been told, so the caller has only to
// stop.
bool CheckCodeInUse(const QString &column, const QString &code, const QString &caption,
                    const QStringList &skipTables)
{
    const QString text = CodeInUseText(MainDb(), column, code, caption, skipTables);
    if (text.isEmpty())
        return false;
    ShowMsgBox(nullptr, text, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return true;
}

} // namespace lumora::core
