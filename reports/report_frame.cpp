/*
 * Runs reports from their descriptions and puts a window around them. ReportStatements turns the
 * description, the arguments and the chosen grouping into bound SQL. RunReport merges the result
 * sets in memory by key, then derives, rounds, totals and ranks before filling the dataset the
 * grid shows. ReportWindow builds its filter controls from the same description. Its search
 * collects the boxes into arguments, checks for a refusal and then runs the report, while a change
 * of rank reorders the rows already loaded. The arguments have to be collected before the refusal
 * check, because that check reads them.
 */
#include "reports/report_frame.h"

#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "reports/chart_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::reports {

using namespace lumora::core;
using forms::BoundStatement;
using forms::ListArguments;
using forms::ListColumn;
using forms::ListRun;
using forms::ListTotal;

namespace {

// Holds 1 on data rows and 0 on the total row. The chart uses it to tell them apart when the
// report has no row rule of its own.
const QString kSort = QStringLiteral("Sort");
// Filled by RankReport, which then sorts the rows by it.
const QString kRank = QStringLiteral("IsMC");

// Fills the placeholders of one SQL fragment. {join} becomes " and " plus the condition, so the
// template must already have a condition in front of it: a join of "A.X=B.Y" gives " and A.X=B.Y".
// With no grouping, or one without a join, it vanishes and the statement stays valid.
QString substitute(QString text, const QString &group, const ReportGrouping *grouping)
{
    text.replace(QStringLiteral("{group}"), group);
    text.replace(QStringLiteral("{tables}"), grouping ? grouping->tables : QString());
    const QString join = grouping && !grouping->join.isEmpty() ? QStringLiteral(" and ") + grouping->join : QString();
    text.replace(QStringLiteral("{join}"), join);
    return text;
}

// A missing value counts as 0, so a sum can start on a cell that was never written.
double numberOf(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? 0.0 : v.toDouble();
}

// A scale of 0 means "not set" and gives 4 decimals, so a column cannot ask for rounding to whole
// numbers here.
int scaleOf(const ListColumn &c)
{
    return c.scale > 0 ? c.scale : 4;
}

} // namespace

// ---- descriptions --------------------------------------------------------------------------

QString ReportGrouping::expression(const db::Dialect &dialect) const
{
    // Yields the text for {group}, usually a code and name pair: "A.BM" and "A.MC" become
    // "A.BM,A.MC". The number of columns returned matters, because RunReport matches a statement's
    // field list to its result by position.
    QString e;
    switch (date) {
    case Date::None: return name.isEmpty() ? code : code + QLatin1Char(',') + name;
    case Date::Day: e = dialect.dateText(dateColumn); break;
    case Date::Month: e = dialect.yearMonthText(dateColumn); break;
    // The hour is a single column, unlike the day and month below, so a statement grouped by hour
    // has one result column fewer.
    case Date::Hour: return dialect.hour(dateColumn);
    }
    // A day or month is both its code and its name. Repeating the expression keeps the two-column
    // shape of the code and name groupings.
    return e + QLatin1Char(',') + e;
}

// Leaves the date kind at its default and sets the text that expression() joins and substitute()
// inserts.
ReportGrouping ReportGrouping::columns(const QString &choice, const QString &code, const QString &name,
                                       const QString &tables, const QString &join)
{
    ReportGrouping g;
    g.choice = choice;
    g.code = code;
    g.name = name;
    g.tables = tables;
    g.join = join;
    return g;
}

// Sets no code, name, tables or join; expression() works from the date column alone.
ReportGrouping ReportGrouping::byDate(const QString &choice, Date date, const QString &column)
{
    ReportGrouping g;
    g.choice = choice;
    g.date = date;
    g.dateColumn = column;
    return g;
}

// An unknown field gives an invalid value, not an error. The index is shared by the rows of a run
// and held by pointer, so it must outlive them.
QVariant ReportRow::value(const QString &field) const
{
    const int i = m_index->value(field, -1);
    return i < 0 ? QVariant() : m_values[size_t(i)];
}

// Empty, invalid and unknown fields all read as 0, so derived columns and rates need no null
// checks.
double ReportRow::number(const QString &field) const
{
    return numberOf(value(field));
}

// Silently ignores a field the report does not declare. RunReport relies on this when it writes
// Sort, rates and captions without checking that the columns exist.
void ReportRow::set(const QString &field, const QVariant &value)
{
    const int i = m_index->value(field, -1);
    if (i >= 0)
        m_values[size_t(i)] = value;
}

// A summed amount: RunReport rounds it to 4 decimals, adds it to the total row and leaves the cell
// empty when the rounded value is 0.
ListColumn AmountColumn(const QString &field, const QString &caption, int)
{
    ListColumn c;
    c.field = field;
    c.caption = caption;
    c.type = db::FieldType::Float;
    c.scale = 4;
    c.total = ListTotal::Sum;
    c.blankZero = true;
    return c;
}

// Sets neither a total nor zero blanking, so a numeric column made here shows its zeros and stays
// out of the sums.
ListColumn PlainColumn(const QString &field, const QString &caption, db::FieldType type, int size)
{
    ListColumn c;
    c.field = field;
    c.caption = caption;
    c.type = type;
    c.size = size;
    if (type == db::FieldType::Float)
        c.scale = 4;
    return c;
}

QList<ListColumn> DrugColumns()
{
    return {PlainColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), db::FieldType::String, 20),
            PlainColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), db::FieldType::String, 50),
            PlainColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), db::FieldType::String, 50),
            PlainColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), db::FieldType::String, 10),
            PlainColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), db::FieldType::String, 50),
            PlainColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), db::FieldType::String, 10)};
}

// The same six fields as DrugColumns. Statement fields are matched to result columns by position,
// so a statement using this list has to select its drug columns in this order.
QStringList DrugFields()
{
    return {QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("YPGG"),
            QStringLiteral("JXMC"), QStringLiteral("SCCJ"), QStringLiteral("JLDW")};
}

// A report needs this column to be ranked; without it RankReport falls back to the plain sort
// order.
ListColumn RankColumn()
{
    return PlainColumn(kRank, QStringLiteral("名次"), db::FieldType::Integer);
}

// Has an empty caption because it carries the data or total mark, not something to read.
ListColumn SortColumn()
{
    return PlainColumn(kSort, QString(), db::FieldType::Integer);
}

// Supplies the value for the Z.SH filter that AuditedStatement puts on its statements.
void AuditedOnly(ListArguments &arguments)
{
    arguments.insert(kAuditedArgument, QStringLiteral("T"));
}

// Expects the document head under the alias Z, since both the audit filter and the period refer to
// it. The tables parameter is plain SQL text. It is not the list in ReportQuery::tables that
// ReportStatements checks for existence, so that list, the fields and the merge mode are left for
// the caller to set.
ReportQuery AuditedStatement(const QString &select, const QString &tables, const QString &joins, const QString &tail,
                             const QList<forms::ListFilter> &filters)
{
    ReportQuery q;
    q.select = select + QStringLiteral(" from ") + tables;
    q.joins = joins;
    q.filters = filters;
    q.filters.prepend(forms::ListFilter::exact(QStringLiteral("Z.SH"), kAuditedArgument));
    q.period = QStringLiteral("Z.RQ");
    q.tail = tail;
    return q;
}

// Derives the statement for returns from the one for slips, so the two cannot drift apart. This is
// a plain, case-sensitive text replacement: aliases are kept, "XSD_ZB Z" becomes "XTD_ZB Z", and a
// longer name containing one of the four is changed too.
QString ReturnTables(QString text)
{
    static const std::pair<QString, QString> twins[] = {
        {QStringLiteral("XSD_ZB"), QStringLiteral("XTD_ZB")}, {QStringLiteral("XSD_MX"), QStringLiteral("XTD_MX")},
        {QStringLiteral("RKD_ZB"), QStringLiteral("THD_ZB")}, {QStringLiteral("RKD_MX"), QStringLiteral("THD_MX")}};
    for (const auto &[slip, back] : twins)
        text.replace(slip, back);
    return text;
}

// The null test is needed because in SQL a comparison of null with <> is not true, so rows without
// a mark would be dropped. The filter is tied to kHideMarkedArgument, which ReportArguments fills
// in.
forms::ListFilter DrugVisibilityFilter(const QString &column)
{
    return forms::ListFilter::fixed(QStringLiteral("(%1 is null or %1<>?)").arg(column), {QStringLiteral("*")},
                                    kHideMarkedArgument);
}

// Works on a copy and looks up the right only when the caller has not set the argument, so a value
// passed in wins.
ListArguments ReportArguments(const ListArguments &arguments)
{
    ListArguments a = arguments;
    if (!a.contains(kHideMarkedArgument))
        a.insert(kHideMarkedArgument, CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")) ? QStringLiteral("1")
                                                                                                 : QString());
    return a;
}

// The pointer leads into def.groupings and holds only while def lives unchanged. If two groupings
// share a choice text, the first is found; null means no match.
const ReportGrouping *FindGrouping(const ReportDef &def, const QString &choice)
{
    for (const ReportGrouping &g : def.groupings)
        if (g.choice == choice)
            return &g;
    return nullptr;
}

// An empty result means the run may go ahead. The grouping is checked first, then its need for one
// department ("%" stands for all of them and does not count), and the report's own rule last. That
// rule sees the arguments as passed in, before ReportArguments and the report's hook add theirs.
QString ReportRefusal(const ReportDef &def, const ListArguments &arguments, const QString &grouping)
{
    if (!def.groupings.isEmpty()) {
        const ReportGrouping *g = FindGrouping(def, grouping);
        if (!g)
            return def.noGroupingMessage;
        const QString department = arguments.value(QStringLiteral("department"));
        if (g->needsDepartment && (department.isEmpty() || department == QLatin1String("%")))
            return QStringLiteral("请选择[部门]！");
    }
    return def.refusal ? def.refusal(arguments) : QString();
}

// Returns one entry for each statement of the report, in the same order, because RunReport pairs
// the two lists by index. The report's arguments hook runs once, after the defaults, so it can
// override them for every statement.
QList<BoundStatement> ReportStatements(db::Connection &connection, const ReportDef &def,
                                       const ListArguments &arguments, const ListRun &run, const QString &grouping)
{
    const ReportGrouping *g = FindGrouping(def, grouping);
    const QString group = g ? g->expression(connection.dialect()) : QString();
    ListArguments bound = ReportArguments(arguments);
    if (def.arguments)
        def.arguments(bound);
    QList<BoundStatement> out;
    for (const ReportQuery &statement : def.statements) {
        if (std::any_of(statement.tables.cbegin(), statement.tables.cend(),
                        [&](const QString &t) { return !connection.tableExists(t); })) {
            // A statement whose tables are not all present becomes an empty entry. Leaving it out
            // would shift the later ones onto the wrong field lists; RunReport skips it by its
            // empty SQL.
            out << BoundStatement{};
            continue;
        }
        forms::ListQuery q = statement;
        q.select = substitute(q.select, group, g);
        q.joins = substitute(q.joins, group, g);
        q.tail = substitute(q.tail, group, g);
        BoundStatement st = forms::ListStatement(connection.dialect(), q, bound, run);
        // A statement's own wrapper wins over the one from its grouping. {inner} is filled last,
        // after the wrapper's other placeholders, so the finished inner SQL is not substituted
        // again. The parameters stay as they were, so a wrapper has to use {inner} once and bring
        // no ? of its own.
        const QString outer = !statement.outer.isEmpty() ? statement.outer : g ? g->outer : QString();
        if (!outer.isEmpty())
            st.sql = substitute(outer, group, g).replace(QStringLiteral("{inner}"), st.sql);
        out << st;
    }
    return out;
}

// Finds rows by exact code, or also by part of JP when byInitials is set. The table name goes into
// the SQL as text while the typed value is bound. The dataset is left open for the caller to count
// and read.
void OpenCodeBoxLookup(db::Dataset &found, const QString &table, const QString &text, bool byInitials,
                       const QString &tail)
{
    QString sql = QStringLiteral("select * from %1 where BM=?").arg(table);
    QVariantList params{text};
    if (byInitials) {
        sql += QStringLiteral(" or JP ") + found.GetConnection()->dialect().like() + QStringLiteral(" ?");
        params << QLatin1Char('%') + text + QLatin1Char('%');
    }
    found.Close();
    found.SetSQL(sql + tail);
    found.SetParams(params);
    found.Open();
}

// With no match it shows the message and clears both boxes. Otherwise PickPartnerRow settles the
// row and the boxes are filled from it; a dataset that is closed afterwards counts as no choice
// and clears them too.
void TakePartnerRow(QWidget *window, db::Dataset &found, const QString &notFound, QLineEdit *code, QLabel *name)
{
    if (found.IsEmpty())
        ShowMsgBox(window, notFound, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    else
        PickPartnerRow(found);
    const bool none = !found.Active() || found.IsEmpty();
    code->setText(none ? QString() : found.FieldByName(QStringLiteral("BM")).AsString());
    name->setText(none ? QString() : found.FieldByName(QStringLiteral("MC")).AsString());
}

// A filled name label means the code is already resolved, so leaving the box again runs no query.
// When fromUser is false only an exact code matches; otherwise JP, DH and SJ are searched for the
// text as well.
void EnabledPartnerBoxExit(QWidget *window, QLineEdit *code, QLabel *name, bool fromUser)
{
    const QString text = code->text().trimmed();
    if (text.isEmpty() || !name->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    QString sql = QStringLiteral("select * from BM_WLDW where (BM=?");
    QVariantList params{text};
    if (fromUser) {
        const QString like = MainDb().dialect().like();
        sql += QStringLiteral(" or JP %1 ? or DH %1 ? or SJ %1 ?").arg(like);
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        params << pattern << pattern << pattern;
    }
    // The bracket opened earlier closes here so that QY_FLAG applies to each alternative; without
    // it, "and" would bind to the last "or" alone. Its value is added last to match the order of
    // the placeholders: one code, up to three patterns, then the flag.
    found.SetSQL(sql + QStringLiteral(") and QY_FLAG=? order by BM"));
    params << QStringLiteral("T");
    found.SetParams(params);
    found.Open();
    TakePartnerRow(window, found, QStringLiteral("无符合条件的往来单位！"), code, name);
}

// Keeps each code as item data, which collectArguments reads back. The "%" entry is preselected;
// if there is none, findData returns -1 and the first item is taken. The dataset needs its
// connection set beforehand.
void FillCategoryBox(QComboBox *box, db::Dataset &categories)
{
    categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG='T' order by BM"));
    IndentTreeList(categories, QStringLiteral("ALL"));
    for (categories.First(); !categories.Eof(); categories.Next())
        box->addItem(categories.FieldByName(QStringLiteral("MC")).AsString(),
                     categories.FieldByName(QStringLiteral("BM")).AsString());
    box->setCurrentIndex(std::max(0, box->findData(QStringLiteral("%"))));
}

// Builds an edit, a button and a name label in one row. The callbacks are tied to the window, so
// they end with it.
CodeBox AddCodeBox(QWidget *window, QHBoxLayout *row, const QString &caption, const QString &editName,
                   const QString &buttonName, const QString &labelName, std::function<void()> changed,
                   std::function<void()> left, std::function<void()> choose)
{
    CodeBox box;
    box.edit = new QLineEdit(window);
    box.edit->setObjectName(editName);
    box.button = new QPushButton(QStringLiteral("…"), window);
    box.button->setObjectName(buttonName);
    // Keeps Enter in the edit from pressing this button in a dialog.
    box.button->setAutoDefault(false);
    box.name = new QLabel(window);
    box.name->setObjectName(labelName);
    row->addWidget(new QLabel(caption, window));
    row->addWidget(box.edit);
    row->addWidget(box.button);
    row->addWidget(box.name);
    // textEdited fires on typing but not on setText. A lookup can therefore write the code into
    // the box without triggering the callback that clears the name.
    QObject::connect(box.edit, &QLineEdit::textEdited, window, std::move(changed));
    QObject::connect(box.edit, &QLineEdit::editingFinished, window, [window, left] { RunGuarded(window, left); });
    QObject::connect(box.button, &QPushButton::clicked, window, [window, choose] { RunGuarded(window, choose); });
    return box;
}

// ---- the runner ----------------------------------------------------------------------------

namespace {

// Says where one result column of a statement goes. It is decoded once from the field list, before
// any row is read; a pivot column can be resolved only row by row.
struct Target
{
    int column = -1;  // in the row
    int sign = 0;     // 0 written on new rows; +1 added; -1 subtracted
    bool pivot = false; // the column is named by the row's pivot value
};

// Has to run before RunReport looks up the dataset fields to write to.
void declareFields(const ReportDef &def, db::Dataset &rows)
{
    forms::DeclareColumnFields(def.columns, rows, true);
    // Shown and printed with the configured decimals (two where no kind names the column); the
    // runner computes on its own values.
    ApplyFieldDecimals(rows, 2);
}

} // namespace

// Returns the refusal text, with the dataset untouched, or an empty string after a run. Database
// errors are thrown on. The rows are collected in memory first, since later statements may still
// change rows of earlier ones, and reach the dataset once the figures are final.
QString RunReport(db::Connection &connection, const ReportDef &def, const ListArguments &arguments,
                  const ListRun &run, const ReportChoice &choice, db::Dataset &rows)
{
    const QString refusal = ReportRefusal(def, arguments, choice.grouping);
    if (!refusal.isEmpty())
        return refusal;
    declareFields(def, rows);
    const QList<BoundStatement> statements = ReportStatements(connection, def, arguments, run, choice.grouping);

    QHash<QString, int> index;
    for (int i = 0; i < def.columns.size(); ++i)
        index.insert(def.columns.at(i).field, i);
    const int width = int(def.columns.size());
    // Stays -1 when the report's key is not among its columns; then no key is remembered.
    const int keyColumn = index.value(def.key, -1);
    std::vector<ReportRow> result;
    QHash<QString, int> byKey; // the first row of each key

    try {
        for (int s = 0; s < statements.size(); ++s) {
            const BoundStatement &st = statements.at(s);
            if (st.sql.isEmpty())
                continue;
            const ReportQuery &statement = def.statements.at(s);
            QSqlQuery q = connection.query(st.sql, st.params);
            const int count = q.record().count();
            std::vector<Target> targets(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                // A result column beyond the end of the field list gets an empty name, finds no
                // target and is skipped. A statement can thus select a helper column, such as the
                // pivot value, without showing it.
                QString field = statement.fields.value(i);
                Target t;
                if (field.startsWith(QLatin1Char('+')) || field.startsWith(QLatin1Char('-'))) {
                    t.sign = field.startsWith(QLatin1Char('+')) ? 1 : -1;
                    field = field.mid(1);
                }
                // "+*" or "-*" sends the amount to a column named by the row itself. With prefix
                // "P" and pivot value "3" the target is "P3".
                t.pivot = t.sign != 0 && field == QLatin1String("*");
                t.column = t.pivot ? -1 : index.value(field, -1);
                targets[size_t(i)] = t;
            }
            int keyAt = -1;
            for (int i = 0; i < count; ++i)
                if (targets[size_t(i)].column == keyColumn && targets[size_t(i)].sign == 0)
                    keyAt = i;
            // Takes pivot values that have no column of their own. If this is -1 as well, such
            // amounts are dropped.
            const int otherColumn = index.value(statement.pivotOther, -1);
            while (q.next()) {
                ReportRow *row = nullptr;
                bool fresh = true;
                // Append adds a row for each result row without looking for its key. The other
                // modes reuse a known row, and FoundOnly skips result rows whose key is new. With
                // "+X" giving 10 and a later "-X" giving 3 for the same key, X ends at 7; if that
                // key is new, a row with -3 is added, unless the mode is FoundOnly.
                if (statement.merge != ReportQuery::Merge::Append && keyAt >= 0) {
                    const auto found = byKey.constFind(q.value(keyAt).toString());
                    if (found != byKey.cend()) {
                        row = &result[size_t(*found)];
                        fresh = false;
                    } else if (statement.merge == ReportQuery::Merge::FoundOnly) {
                        continue;
                    }
                }
                if (!row) {
                    // Growing the vector can move its rows, so the pointer is taken after the
                    // insertion and byKey stores indexes instead of pointers.
                    result.emplace_back(&index, width);
                    row = &result.back();
                }
                for (int i = 0; i < count; ++i) {
                    // A copy, because a pivot column gets a different target on each row.
                    Target t = targets[size_t(i)];
                    if (t.pivot)
                        t.column = index.value(statement.pivotPrefix + q.value(statement.pivotColumn).toString(), otherColumn);
                    if (t.column < 0)
                        continue;
                    if (t.sign == 0) {
                        // Unsigned columns such as names are written when the row is created; a
                        // later statement that finds the row does not overwrite them.
                        if (fresh)
                            row->at(t.column) = q.value(i);
                    } else {
                        row->at(t.column) = numberOf(row->at(t.column)) + t.sign * numberOf(q.value(i));
                    }
                }
                if (fresh)
                    for (auto f = statement.fixed.cbegin(); f != statement.fixed.cend(); ++f)
                        row->set(f.key(), f.value());
                // Read after the fixed values are set, so a fixed value can supply the key too.
                if (fresh && keyColumn >= 0) {
                    const QString key = row->at(keyColumn).toString();
                    // The first row keeps the key when Append produces several with the same one,
                    // and later merges go there.
                    if (!byKey.contains(key))
                        byKey.insert(key, int(result.size()) - 1);
                }
            }
        }
    } catch (...) {
        // Never sales without their returns: a failed run shows nothing.
        rows.EmptyDataSet();
        throw;
    }

    // Derived columns, totals, blanked zeros and rates, row by row.
    QHash<QString, double> totals;
    // No rate is given for a zero or negative denominator. Otherwise, with factor 100, 25 over 200
    // gives 12.5, rounded to 2 decimals. A rate of 0 stays empty if its column blanks zeros.
    const auto rate = [&](const ReportRate &r, const ReportRow &row) -> QVariant {
        const double denominator = row.number(r.denominator);
        if (denominator <= 0)
            return {};
        const double v = roundHalfAway(row.number(r.numerator) / denominator * r.factor, 2);
        const int at = index.value(r.field, -1);
        if (v == 0 && at >= 0 && def.columns.at(at).blankZero)
            return {};
        return v;
    };
    // The order matters: derived columns first, then the report's own compute step, both on
    // unrounded values, then rounding and sums, and the rates last, from the rounded figures.
    for (ReportRow &row : result) {
        // Worked through in the order listed, so a derived column may use one defined before it.
        for (const ReportDerived &d : def.derived) {
            double v = 0;
            for (const QString &f : d.add)
                v += row.number(f);
            for (const QString &f : d.subtract)
                v -= row.number(f);
            row.set(d.field, v);
        }
        if (def.compute)
            def.compute(row);
        for (int i = 0; i < width; ++i) {
            const ListColumn &c = def.columns.at(i);
            if (c.type != db::FieldType::Float && c.type != db::FieldType::Integer)
                continue;
            QVariant &v = row.at(i);
            if (v.isNull() || !v.isValid())
                continue;
            // The totals add the rounded values so that they agree with the rows: two cells of
            // 1.00004 count as 1.0000 each and give 2.0000, where the raw sum would round to
            // 2.0001.
            const double value = roundHalfAway(v.toDouble(), scaleOf(c));
            if (c.total == ListTotal::Sum)
                totals[c.field] += value;
            // Blanking comes after the sum and loses nothing, since an empty cell reads as 0 in
            // the rates below.
            if (c.blankZero && value == 0)
                v = QVariant();
            else if (c.type != db::FieldType::Integer)
                v = value;
        }
        for (const ReportRate &r : def.rates)
            row.set(r.field, rate(r, row));
        row.set(kSort, 1);
    }

    // The rows, then the total row.
    std::vector<db::Field *> fields;
    // In the order of the report's columns, so one position serves both a row and its field. A
    // null entry is a column without a dataset field and is skipped on writing.
    for (const ListColumn &c : def.columns)
        fields.push_back(rows.FindField(c.field));
    db::Field &flag = rows.FieldByName(forms::kTotalRowFlag);
    for (const ReportRow &row : result) {
        rows.Append();
        // Empty values are not written, so the appended record keeps them null.
        for (int i = 0; i < width; ++i)
            if (fields[size_t(i)] && !row.at(i).isNull() && row.at(i).isValid())
                fields[size_t(i)]->SetValue(row.at(i));
        flag.SetAsInteger(0);
        rows.Post();
    }
    // Added even when there are no data rows.
    if (def.totals != forms::TotalRow::None) {
        ReportRow total(&index, width);
        for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
            const double v = roundHalfAway(it.value(), 4);
            // A total of 0 is left empty.
            if (v != 0)
                total.set(it.key(), v);
        }
        // Rates are worked out again from the totals, not averaged: 10 of 100 and 90 of 300 are 10
        // and 30 percent, but the total is 100 of 400, or 25.
        for (const ReportRate &r : def.rates)
            total.set(r.field, rate(r, total));
        const ReportGrouping *g = FindGrouping(def, choice.grouping);
        // For a day or month the window hides the name column, so the total caption has to go into
        // the key column to be seen.
        const bool inKey = g && (g->date == ReportGrouping::Date::Day || g->date == ReportGrouping::Date::Month);
        total.set(inKey ? def.key : def.totalField, def.totalCaption);
        total.set(kSort, 0);
        // Set last, so a report's fixed total values win over sums, rates and the caption.
        for (auto v = def.totalValues.cbegin(); v != def.totalValues.cend(); ++v)
            total.set(v.key(), v.value());
        rows.Append();
        for (int i = 0; i < width; ++i)
            if (fields[size_t(i)] && !total.at(i).isNull() && total.at(i).isValid())
                fields[size_t(i)]->SetValue(total.at(i));
        flag.SetAsInteger(1);
        rows.Post();
    }
    // A rank field fixed by the report takes precedence over the user's choice. This call also
    // puts the rows in order when nothing is ranked.
    RankReport(rows, def, def.rankAlways.isEmpty() ? choice.rank : def.rankAlways, choice.grouping);
    return {};
}

// A report that asks for the total last gets it there under any grouping. Otherwise it goes last
// only for a dated grouping with totalLastWhenDated set, and first in the remaining cases.
forms::TotalRow TotalPlace(const ReportDef &def, const QString &grouping)
{
    const ReportGrouping *g = FindGrouping(def, grouping);
    if (def.totals == forms::TotalRow::Last)
        return forms::TotalRow::Last;
    return def.totalLastWhenDated && g && g->dated() ? forms::TotalRow::Last : forms::TotalRow::First;
}

// Numbers the data rows by one field, largest first, and sorts by that number. It works on the
// loaded rows alone, so it can be repeated without a query. Without a rank column or a value
// field, the rows are sorted by the report's order, or by its key if it has none.
void RankReport(db::Dataset &rows, const ReportDef &def, const QString &field, const QString &grouping)
{
    if (!rows.Active())
        return;
    const forms::TotalRow place = TotalPlace(def, grouping);
    db::Field *rank = rows.FindField(kRank);
    db::Field *value = field.isEmpty() ? nullptr : rows.FindField(field);
    if (!rank || !value) {
        forms::SortList(rows, def.order.isEmpty() ? def.key : def.order, place);
        rows.First();
        return;
    }
    // The data rows in the order they were added.
    rows.SetFiltered(false);
    // An earlier ranking left the rows sorted by the rank column. Writing new ranks under that
    // sort could move rows and make the record numbers collected below point to the wrong ones.
    rows.SetSort({});
    struct Entry
    {
        // The position with filter and sort off, used to return to the row when its rank is
        // written.
        int recNo;
        bool empty;
        double value;
    };
    std::vector<Entry> entries;
    for (rows.First(); !rows.Eof(); rows.Next())
        if (!forms::IsTotalRow(rows))
            entries.push_back({rows.RecNo(), value->IsNull(), value->IsNull() ? 0 : value->AsFloat()});
    // Ascending, empty values first, equal ones in the order added; walked from the last.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.empty != b.empty)
            return a.empty;
        return a.value < b.value;
    });
    int n = 0;
    // Values 5, empty, 9, 5 sort to empty, 5, 5, 9. Walked from the end, 9 gets rank 1, the later
    // 5 gets 2, the earlier 5 gets 3 and the empty one 4.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        rows.SetRecNo(it->recNo);
        rows.Edit();
        rank->SetAsInteger(++n);
        rows.Post();
    }
    forms::SortList(rows, kRank, place);
    rows.First();
}

// ---- the window ----------------------------------------------------------------------------

namespace {

QString trimmedDepartment(const forms::ListWindow &window)
{
    return window.DepartmentBox() ? window.DepartmentBox()->currentText().trimmed() : QString();
}

// Copies just the list window part of the report description and adapts it. The queries are
// cleared because the rows come from RunReport, not from the base window's own search.
forms::ListWindowDef frameDef(const ReportDef &report)
{
    forms::ListWindowDef def = report;
    def.queries.clear();
    def.modal = false;
    def.searchAtOnce = false;
    // The reports are run over a period, so one that names none starts with today.
    if (def.period == forms::ListPeriod::None)
        def.period = forms::ListPeriod::Today;
    def.department.shown = true;
    def.department.noClinics = false;
    if (def.print.reportName.isEmpty())
        def.print.reportName = report.code;
    if (!report.code.isEmpty())
        def.buttons |= forms::ButtonFormat;
    // Every template gets the department; a report with a grouping choice also its text.
    def.print.variables = [own = report.print.variables](forms::ListWindow &window) {
        QVariantMap values;
        values.insert(QStringLiteral("部门"), trimmedDepartment(window));
        if (auto *report = qobject_cast<ReportWindow *>(&window); report && report->ComboBox1)
            values.insert(QStringLiteral("名称"), report->Grouping());
        if (own)
            values.insert(own(window));
        return values;
    };
    return def;
}

} // namespace

// The base class is initialised first, so frameDef reads def before it is moved into m_report.
ReportWindow::ReportWindow(QWidget *owner, ReportDef def)
    : forms::ListWindow(owner, frameDef(def)), m_report(std::make_shared<ReportDef>(std::move(def)))
{
    // The connections must be set before buildControls, which opens these lists to fill the boxes.
    m_categories.SetConnection(&MainDb());
    m_levels.SetConnection(&MainDb());
    m_employees.SetConnection(&MainDb());
    buildControls();
    // The box got its first choice before its signal was connected, so the titles and the total's
    // place are set up by this direct call.
    if (ComboBox1)
        ComboBox1Change();
}

ReportWindow::~ReportWindow() = default;

// Creates just the controls the description asks for. The others stay null, and the methods that
// use them test for that. The order of the blocks is the order on screen.
void ReportWindow::buildControls()
{
    // "图表[&C]" right after "汇总[&H]".
    if (!m_report->chart.value.isEmpty()) {
        tbChart = new QPushButton(QStringLiteral("图表[&C]"), Panel());
        tbChart->setObjectName(QStringLiteral("tbChart"));
        tbChart->setAutoDefault(false);
        const int at = SearchButton() ? PanelRow()->indexOf(SearchButton()) + 1 : PanelRow()->count();
        PanelRow()->insertWidget(at, tbChart);
        connect(tbChart, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbChartClick(); }); });
    }
    m_controls = new QHBoxLayout;
    TopRows()->addLayout(m_controls);
    const auto labelled = [this](const QString &label, QWidget *w) {
        m_controls->addWidget(new QLabel(label, this));
        m_controls->addWidget(w);
    };
    // A single grouping needs no choice, and some reports bring their own controls. In both cases
    // Grouping() falls back to the first grouping.
    if (m_report->groupings.size() > 1 && !m_report->ownGroupingControls) {
        ComboBox1 = new QComboBox(this);
        ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
        for (const ReportGrouping &g : m_report->groupings)
            ComboBox1->addItem(g.choice);
        ComboBox1->setCurrentIndex(std::max(0, ComboBox1->findText(m_report->grouping)));
        labelled(QStringLiteral("汇总方式："), ComboBox1);
        // Connected after the initial choice, so that setting it does not run the handler while
        // the window is half built.
        connect(ComboBox1, &QComboBox::currentIndexChanged, this,
                [this] { RunGuarded(this, [this] { ComboBox1Change(); }); });
    }
    if (m_report->boxes.category) {
        DBLookupComboboxEh_LB = new QComboBox(this);
        DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
        FillCategoryBox(DBLookupComboboxEh_LB, m_categories);
        labelled(QStringLiteral("药品类别："), DBLookupComboboxEh_LB);
    }
    if (m_report->boxes.memberLevel) {
        DBLookupComboboxEh_HYJB = new QComboBox(this);
        DBLookupComboboxEh_HYJB->setObjectName(QStringLiteral("DBLookupComboboxEh_HYJB"));
        OpenMemberLevelList(m_levels, QStringLiteral("ALL"));
        for (m_levels.First(); !m_levels.Eof(); m_levels.Next())
            DBLookupComboboxEh_HYJB->addItem(m_levels.FieldByName(QStringLiteral("MC")).AsString(),
                                             m_levels.FieldByName(QStringLiteral("BM")).AsString());
        DBLookupComboboxEh_HYJB->setCurrentIndex(std::max(0, DBLookupComboboxEh_HYJB->findData(QStringLiteral("%"))));
        labelled(QStringLiteral("会员级别："), DBLookupComboboxEh_HYJB);
    }
    if (m_report->boxes.marketingClass) {
        ComboBox_YXFL = new QComboBox(this);
        ComboBox_YXFL->setObjectName(QStringLiteral("ComboBox_YXFL"));
        FillCategoryFilterCombo(ComboBox_YXFL, QStringLiteral("药品营销分类"));
        labelled(QStringLiteral("营销分类："), ComboBox_YXFL);
    }
    // The callbacks run on later user input, by which time the three members below have been
    // assigned.
    if (m_report->boxes.manufacturer) {
        const CodeBox box = AddCodeBox(
            this, m_controls, QStringLiteral("生产厂家："), QStringLiteral("Edit_SCCJ"), QStringLiteral("btChoiceSCCJ"),
            QStringLiteral("stSCCJ"), [this] { Edit_SCCJChange(); }, [this] { Edit_SCCJExit(true); },
            [this] { btChoiceSCCJClick(); });
        Edit_SCCJ = box.edit;
        btChoiceSCCJ = box.button;
        stSCCJ = box.name;
    }
    if (m_report->boxes.employees) {
        const auto box = [this](const char *name) {
            auto *b = new QComboBox(this);
            b->setObjectName(QLatin1String(name));
            b->setMaxVisibleItems(20);
            return b;
        };
        DBLookupComboBox_JBR = box("DBLookupComboBox_JBR");
        DBLookupComboBox_ZDR = box("DBLookupComboBox_ZDR");
        DBLookupComboBox_SHR = box("DBLookupComboBox_SHR");
        labelled(QStringLiteral("经办人："), DBLookupComboBox_JBR);
        labelled(QStringLiteral("制单人："), DBLookupComboBox_ZDR);
        labelled(QStringLiteral("审核人："), DBLookupComboBox_SHR);
        if (DepartmentBox())
            connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
                    [this] { RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });
        // Fills the boxes for the first time. They must exist by now, as the handler returns at
        // once without them.
        DBLookupComboboxEh_BMKeyValueChanged();
    }
    if (!m_report->ranks.isEmpty()) {
        RadioGroup1 = new QGroupBox(QStringLiteral("排行榜类型"), this);
        RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
        auto *grid = new QGridLayout(RadioGroup1);
        grid->setContentsMargins(4, 2, 4, 2);
        m_rankButtons = new QButtonGroup(RadioGroup1);
        const int columns = std::max(1, m_report->rankColumns);
        // Rounds up, and the buttons run down each column: 5 ranks in 2 columns give (5+2-1)/2 = 3
        // per column, so number 3 stands at row 0, column 1.
        const int perColumn = int((m_report->ranks.size() + columns - 1) / columns);
        for (int i = 0; i < m_report->ranks.size(); ++i) {
            auto *b = new QRadioButton(m_report->ranks.at(i).caption, RadioGroup1);
            // The button id is the position in ranks, which rankField uses to find the field.
            m_rankButtons->addButton(b, i);
            grid->addWidget(b, i % perColumn, i / perColumn);
        }
        // The last rank is the default. setChecked does not raise idClicked, so nothing is ranked
        // yet.
        m_rankButtons->button(int(m_report->ranks.size()) - 1)->setChecked(true);
        connect(m_rankButtons, &QButtonGroup::idClicked, this, [this] { RunGuarded(this, [this] { RadioGroup1Click(); }); });
        m_controls->addWidget(RadioGroup1);
    }
    m_controls->addStretch(1);
    if (ui::DataGridColumn *column = Grid()->columnByField(kRank))
        column->setTitleAlignment(Qt::AlignCenter);
    // The picture comes before the document, the same precedence as in DBGridEh1DblClick.
    if (m_report->drugPicture)
        Grid()->setToolTip(QStringLiteral("双击－显示药品图例(片)"));
    else if (m_report->drillDown)
        Grid()->setToolTip(QStringLiteral("双击－打开单据"));
}

// The text is what FindGrouping compares with. It is empty for a report without groupings.
QString ReportWindow::Grouping() const
{
    if (ComboBox1)
        return ComboBox1->currentText();
    return m_report->groupings.isEmpty() ? QString() : m_report->groupings.first().choice;
}

// Gives -1 without rank buttons, which rankField turns into "no ranking".
int ReportWindow::RankIndex() const
{
    return m_rankButtons ? m_rankButtons->checkedId() : -1;
}

// Ignores an index without a button. The rows are ranked by a direct call, since checking a button
// in code raises no click signal.
void ReportWindow::SetRankIndex(int index)
{
    if (!m_rankButtons || !m_rankButtons->button(index))
        return;
    m_rankButtons->button(index)->setChecked(true);
    RadioGroup1Click();
}

QString ReportWindow::rankField() const
{
    const int i = RankIndex();
    return i >= 0 ? m_report->ranks.at(i).field : QString();
}

// Adapts the grid to the new grouping and empties it, because the rows loaded belong to the
// previous one. Nothing is queried until the next search.
void ReportWindow::ComboBox1Change()
{
    const ReportGrouping *g = FindGrouping(*m_report, Grouping());
    if (Grouping() == QStringLiteral("年月") && PeriodBox()) {
        const int at = PeriodBox()->findText(QStringLiteral("上旬"));
        if (at >= 0) {
            PeriodBox()->setCurrentIndex(at);
            Period()->ComboBox_sdChange();
        }
    }
    if (Rows().Active())
        Rows().EmptyDataSet();
    ui::DataGridColumn *code = Grid()->columnByField(m_report->key);
    ui::DataGridColumn *name = Grid()->columnByField(m_report->totalField);
    // A day or a month is its own name; the name column shows for every other grouping. The
    // field follows too: the last run's layout may have hidden it.
    const bool named = g && (!g->dated() || g->date == ReportGrouping::Date::Hour);
    // A named grouping titles its columns with the choice plus "编码" and "名称"; a day or month puts
    // the bare choice over the code. The hour grouping leaves the titles alone.
    if (g && code && g->date != ReportGrouping::Date::Hour) {
        code->setTitle(named ? g->choice + QStringLiteral("编码") : g->choice);
        if (name && named)
            name->setTitle(g->choice + QStringLiteral("名称"));
    }
    if (g && name) {
        name->setVisible(named);
        if (db::Field *field = Rows().FindField(m_report->totalField))
            field->SetVisible(named);
    }
    SetTitle(m_report->groupingInTitle ? windowTitle() + QLatin1Char('-') + Grouping() : QString());
    // The total's place can depend on whether the grouping is dated, so it is worked out again on
    // each change.
    SetTotalPlace(TotalPlace(*m_report, Grouping()));
}

void ReportWindow::RadioGroup1Click()
{
    RankReport(Rows(), *m_report, rankField(), Grouping());
}

// Reloads the three employee boxes for the chosen department, or for all with "%". Earlier choices
// are dropped and each box returns to its "%" entry, or to the first item if there is none.
void ReportWindow::DBLookupComboboxEh_BMKeyValueChanged()
{
    if (!DBLookupComboBox_JBR)
        return;
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : QString();
    OpenEmployeeList(m_employees, department.isEmpty() ? QStringLiteral("%") : department, QString(),
                     QStringLiteral("ALL"));
    for (QComboBox *b : {DBLookupComboBox_JBR, DBLookupComboBox_ZDR, DBLookupComboBox_SHR}) {
        // Keeps clearing and refilling from sending a change signal for each step.
        const QSignalBlocker quiet(b);
        b->clear();
        for (m_employees.First(); !m_employees.Eof(); m_employees.Next())
            b->addItem(m_employees.FieldByName(QStringLiteral("MC")).AsString(),
                       m_employees.FieldByName(QStringLiteral("BM")).AsString());
        b->setCurrentIndex(std::max(0, b->findData(QStringLiteral("%"))));
    }
}

// Copies the boxes into the arguments. "%" stands for no restriction and replaces an empty choice.
// A box the report does not have leaves its argument as it was.
void ReportWindow::collectArguments()
{
    const auto boxValue = [](QComboBox *box) {
        const QString v = box ? box->currentData().toString() : QString();
        return v.isEmpty() ? QStringLiteral("%") : v;
    };
    if (DBLookupComboBox_JBR) {
        // Maker and auditor by the name their documents store.
        const auto name = [&](QComboBox *box) {
            return boxValue(box) == QLatin1String("%") ? QStringLiteral("%") : box->currentText();
        };
        SetArgument(kHandlerArgument, boxValue(DBLookupComboBox_JBR));
        SetArgument(kMakerArgument, name(DBLookupComboBox_ZDR));
        SetArgument(kAuditorArgument, name(DBLookupComboBox_SHR));
    }
    if (DepartmentBox())
        SetArgument(QStringLiteral("department"), boxValue(DepartmentBox()));
    if (DBLookupComboboxEh_LB)
        SetArgument(kCategoryArgument, boxValue(DBLookupComboboxEh_LB));
    if (DBLookupComboboxEh_HYJB)
        SetArgument(kMemberLevelArgument, boxValue(DBLookupComboboxEh_HYJB));
    if (ComboBox_YXFL)
        SetArgument(kMarketingClassArgument,
                    ComboBox_YXFL->currentText() == QStringLiteral("全部") ? QStringLiteral("%") : ComboBox_YXFL->currentText());
    // The filter uses the resolved name, not the typed code. While the label is empty the
    // manufacturer does not restrict the report.
    if (stSCCJ)
        SetArgument(kManufacturerArgument, stSCCJ->text().trimmed().isEmpty() ? QStringLiteral("%") : stSCCJ->text());
}

// A refusal is shown before anything is run, so the rows on screen stay.
void ReportWindow::tbHZClick()
{
    collectArguments();
    const QString refusal = ReportRefusal(*m_report, Arguments(), Grouping());
    if (!refusal.isEmpty()) {
        ShowMsgBox(this, refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    {
        BusyCursor busy;
        // The grid is not repainted row by row; a failure below leaves it empty.
        ui::DataGrid::LayoutUpdate update(*Grid());
        // The returned refusal can be ignored, as the same check has just passed with the same
        // arguments.
        RunReport(MainDb(), *m_report, Arguments(), CurrentRun(), {Grouping(), rankField()}, Rows());
    }
    // Called after the block so that the busy cursor and the grid's update hold have ended.
    searchFinished();
}

void ReportWindow::tbChartClick()
{
    if (!Rows().Active())
        return;
    // The data rows: the report's own rule, else Sort 1, else every row but the "合计" one.
    const RowFilter dataRows = m_report->chart.rows          ? RowFilter(m_report->chart.rows)
                               : Rows().FindField(kSort) ? SortIsOne()
                                                         : NotTotalByCodeAndName();
    TFormChart chart(this, m_report->chart.title, m_report->chart.label, m_report->chart.value, dataRows, Rows(),
                     m_report->costColumns);
    ui::runModal(chart);
}

// The total row has no drug or document behind it, so it is left out. For a picture the report's
// key has to be the drug code; the department is the one from the last collected arguments, not
// necessarily the one now in the box.
void ReportWindow::DBGridEh1DblClick()
{
    if (!Rows().Active() || Rows().IsEmpty() || forms::IsTotalRow(Rows()))
        return;
    if (m_report->drugPicture) {
        ShowDrugPicture(Rows().FieldByName(m_report->key).AsString(), Argument(QStringLiteral("department")));
        return;
    }
    forms::ListWindow::DBGridEh1DblClick();
}

// An empty name marks the code as unresolved, which makes the next exit from the box look it up
// again.
void ReportWindow::Edit_SCCJChange()
{
    if (stSCCJ)
        stSCCJ->clear();
}

void ReportWindow::Edit_SCCJExit(bool fromUser)
{
    if (Edit_SCCJ)
        ManufacturerBoxExit(this, Edit_SCCJ, stSCCJ, fromUser);
}

void ReportWindow::btChoiceSCCJClick()
{
    ChooseManufacturerBox(Edit_SCCJ, stSCCJ);
}

// Looks up the code only while the name is empty. One match is taken directly; several open the
// picker with the typed text. If nothing matches or the picker is cancelled, the text stays in the
// box and the name stays empty.
void ManufacturerBoxExit(QWidget *window, QLineEdit *code, QLabel *name, bool fromUser)
{
    if (code->text().isEmpty() || !name->text().isEmpty())
        return;
    const QString text = code->text();
    db::Dataset found(&MainDb());
    OpenCodeBoxLookup(found, QStringLiteral("BM_SCCJ"), text, fromUser);
    if (found.IsEmpty()) {
        ShowMsgBox(window, QStringLiteral("无符合条件的生产厂家！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    if (found.RecordCount() == 1) {
        code->setText(found.FieldByName(QStringLiteral("BM")).AsString());
        name->setText(found.FieldByName(QStringLiteral("MC")).AsString());
        return;
    }
    QString chosenCode, chosenName;
    if (ChooseManufacturer(chosenCode, chosenName, text)) {
        code->setText(chosenCode);
        name->setText(chosenName);
    }
}

// Opens the picker without a search text. If nothing is chosen, both boxes keep what they had.
void ChooseManufacturerBox(QLineEdit *code, QLabel *name)
{
    QString chosenCode, chosenName;
    if (ChooseManufacturer(chosenCode, chosenName, QString())) {
        code->setText(chosenCode);
        name->setText(chosenName);
    }
}

} // namespace lumora::reports
