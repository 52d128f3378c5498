#include "forms/lists/list_window.h"

#include "core/dm.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/session/date_format.h"
#include "platform/db/dialect.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSplitter>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace lumora::forms {

using namespace lumora::core;

// ---- filters -------------------------------------------------------------------------------

ListFilter ListFilter::equal(const QString &column, const QString &argument, bool scopeForAll)
{
    // The braces fill ListFilter by position: kind, SQL text, argument name, fixed values, scope
    // flag. Reordering the struct's members would break these factories.
    return {Kind::Equal, column, argument, {}, scopeForAll};
}

// Unlike equal, this condition is added whatever the argument holds: an empty value is compared as
// an empty string and "%" as a literal percent sign.
ListFilter ListFilter::exact(const QString &column, const QString &argument)
{
    return {Kind::Exact, column, argument, {}, false};
}

ListFilter ListFilter::prefix(const QString &column, const QString &argument, bool scopeForAll)
{
    return {Kind::Prefix, column, argument, {}, scopeForAll};
}

ListFilter ListFilter::pattern(const QString &column, const QString &argument)
{
    return {Kind::Pattern, column, argument, {}, false};
}

// The column slot carries a whole SQL fragment here, and values must match its placeholders in
// number and order. With an empty whileArgument the fragment applies unconditionally, otherwise
// only while that argument is not empty.
ListFilter ListFilter::fixed(const QString &sql, const QVariantList &values, const QString &whileArgument)
{
    return {Kind::Fixed, sql, whileArgument, values, false};
}

// The fragment needs exactly one placeholder, because ListConditions adds one value for it.
ListFilter ListFilter::bound(const QString &sql, const QString &argument)
{
    return {Kind::Bound, sql, argument, {}, false};
}

namespace {

// An argument absent from the map reads as an empty string, so it restricts nothing, just like
// "%".
bool allValues(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("%");
}

// Text and values are appended together so that placeholders and parameters stay in step. The
// parentheses keep an "or" inside the scope from reaching the conditions joined around it.
void addScope(const QString &column, QStringList &parts, QVariantList &params)
{
    const SqlCondition scope = DataScopeCondition(column);
    if (scope.isEmpty())
        return;
    parts << QLatin1Char('(') + scope.sql + QLatin1Char(')');
    params << scope.params;
}

// A column without a positive scale is rounded to 4 decimals: 1.23456 becomes 1.2346.
double rounded(const ListColumn &column, double value)
{
    return roundHalfAway(value, column.scale > 0 ? column.scale : 4);
}

// The pointer leads into def.columns, so it is valid only while def lives and its columns are not
// changed. An unknown field gives null, which callers must test.
const ListColumn *columnOf(const ListWindowDef &def, const QString &field)
{
    for (const ListColumn &c : def.columns)
        if (c.field == field)
            return &c;
    return nullptr;
}

// An amount of a blank-zero column: 0 stored as empty.
void setAmount(const ListWindowDef &def, db::Dataset &rows, const QString &field, double value)
{
    const ListColumn *c = columnOf(def, field);
    // Rounding precedes the test for zero, so 0.004 in a blank-zero column of scale 2 is stored as
    // empty and not as 0.00.
    const double v = c ? rounded(*c, value) : roundHalfAway(value, 4);
    if (v == 0 && c && c->blankZero)
        rows.FieldByName(field).Clear();
    else
        rows.FieldByName(field).SetAsFloat(v);
}

// The running balance of the rows in their order, after an opening row, and the period and
// cumulative rows.
void addRunningBalance(const ListWindowDef &def, const ListArguments &arguments, db::Dataset &rows)
{
    const ListRunningBalance &r = def.running;
    const QString side = arguments.value(r.sideArgument);
    // The side decides the sign: debits of 500 and credits of 200 give 300 when the side is "借"
    // and -300 for any other value.
    const bool debitSide = side == QStringLiteral("借");
    const ListColumn *balanceColumn = columnOf(def, r.balance);
    const int scale = balanceColumn && balanceColumn->scale > 0 ? balanceColumn->scale : 2;
    auto net = [&](double debit, double credit) { return roundHalfAway(debitSide ? debit - credit : credit - debit, scale); };
    auto showBalance = [&](double balance) {
        // A negative balance keeps the name of its side and shows the minus sign; only an exact
        // zero after rounding gets the "even" text and an empty amount.
        rows.FieldByName(r.side).SetAsString(balance == 0 ? r.even : side);
        if (balance == 0)
            rows.FieldByName(r.balance).Clear();
        else
            rows.FieldByName(r.balance).SetAsFloat(balance);
    };
    double cumulativeDebit = 0, cumulativeCredit = 0, periodDebit = 0, periodCredit = 0;
    bool first = true;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const double debit = rows.FieldByName(r.debit).AsFloat();
        const double credit = rows.FieldByName(r.credit).AsFloat();
        cumulativeDebit += debit;
        cumulativeCredit += credit;
        // The opening row counts towards the cumulative figures but not the period's. An opening
        // debit of 100 followed by a debit of 50 gives 50 for the period and 150 cumulative. This
        // relies on RunList having appended the opening row first.
        if (!(first && r.opening)) {
            periodDebit += debit;
            periodCredit += credit;
        }
        first = false;
        rows.Edit();
        // The balance is worked out anew from the unrounded running sums, so rounding differences
        // do not pile up from row to row.
        showBalance(net(cumulativeDebit, cumulativeCredit));
        rows.Post();
    }
    const auto addRow = [&](const QString &caption, double debit, double credit, double balance) {
        rows.Append();
        rows.FieldByName(r.caption).SetAsString(caption);
        setAmount(def, rows, r.debit, debit);
        setAmount(def, rows, r.credit, credit);
        showBalance(balance);
        if (db::Field *flag = rows.FindField(kTotalRowFlag))
            flag->SetAsInteger(0);
        rows.Post();
    };
    // Both caption rows are added after the loop has ended, so their amounts never enter the sums
    // they show.
    addRow(r.periodCaption, periodDebit, periodCredit, net(periodDebit, periodCredit));
    addRow(r.cumulativeCaption, cumulativeDebit, cumulativeCredit, net(cumulativeDebit, cumulativeCredit));
}

// The total row is one of the rows (kept last or first), not the footer.
bool totalInRows(const ListWindowDef &def)
{
    return def.totals == TotalRow::Last || def.totals == TotalRow::First;
}

void blankZeros(const ListWindowDef &def, db::Dataset &rows)
{
    // The fields are looked up once before the walk, and a list without blank-zero columns is not
    // walked at all.
    QList<db::Field *> fields;
    for (const ListColumn &c : def.columns)
        if (c.blankZero)
            if (db::Field *f = rows.FindField(c.field))
                fields << f;
    if (fields.isEmpty())
        return;
    for (rows.First(); !rows.Eof(); rows.Next())
        for (db::Field *f : fields)
            if (!f->IsNull() && f->AsFloat() == 0) {
                rows.Edit();
                f->Clear();
                rows.Post();
            }
}

} // namespace

// Joins filters, period and the user's condition with "and", in that order. Wherever text with
// placeholders is added, its values are added in the same step; the parameters must keep that
// order because they are bound by position.
SqlCondition ListConditions(const db::Dialect &dialect, const ListQuery &query, const ListArguments &arguments,
                            const ListRun &run)
{
    QStringList parts;
    QVariantList params;
    for (const ListFilter &f : query.filters) {
        const QString value = arguments.value(f.argument);
        switch (f.kind) {
        case ListFilter::Kind::Equal:
            // A real code is compared, "%" becomes the operator's data scope if the filter asks
            // for it, and an empty argument adds nothing, not even the scope.
            if (!allValues(value)) {
                parts << f.column + QStringLiteral("=?");
                params << value;
            } else if (f.scopeForAll && value == QLatin1String("%")) {
                addScope(f.column, parts, params);
            }
            break;
        case ListFilter::Kind::Exact:
            parts << f.column + QStringLiteral("=?");
            params << value;
            break;
        case ListFilter::Kind::Prefix:
            if (!allValues(value)) {
                // A typed prefix longer than the column begins nothing.
                const SqlCondition prefix = TypedPrefixCondition(dialect, f.column, value);
                parts << prefix.sql;
                params << prefix.params;
            } else if (f.scopeForAll && value == QLatin1String("%")) {
                addScope(f.column, parts, params);
            }
            break;
        case ListFilter::Kind::Pattern:
            // The coalesce lets the pattern "%" match rows whose column is NULL, which a bare
            // comparison would drop. The value is bound even when empty, and then only empty
            // columns match.
            parts << QStringLiteral("coalesce(%1,'') %2 ?").arg(f.column, dialect.like());
            params << value;
            break;
        case ListFilter::Kind::Fixed:
            // The argument merely switches the fragment on; its value is not bound, and here "%"
            // counts as a value like any other.
            if (f.argument.isEmpty() || !value.isEmpty()) {
                parts << f.column;
                params << f.values;
            }
            break;
        case ListFilter::Kind::Bound:
            // With an empty argument or "%" both the fragment and its value are left out, so no
            // placeholder remains unbound.
            if (!allValues(value)) {
                parts << f.column;
                params << value;
            }
            break;
        }
    }
    // The period runs to the end of its last day.
    if (!query.period.isEmpty() && query.periodToDate && run.to.isValid()) {
        // A period-to-date query takes everything up to the end date and ignores the start date,
        // as balances carried from earlier need.
        parts << QStringLiteral("%1<?").arg(query.period);
        params << QDateTime(run.to.addDays(1), QTime(0, 0));
    } else if (!query.period.isEmpty() && run.from.isValid() && run.to.isValid()) {
        // The upper bound is midnight after the last day: for 1 to 31 March it is "before 1 April
        // 00:00", so a document stamped 23:59 on 31 March is included. If either date is invalid,
        // no period condition is added.
        parts << QStringLiteral("%1>=? and %1<?").arg(query.period);
        params << QDateTime(run.from, QTime(0, 0)) << QDateTime(run.to.addDays(1), QTime(0, 0));
    }
    if (query.withCondition && !run.condition.isEmpty()) {
        // The parentheses hold an "or" in the chosen condition together; without them it could
        // bypass the filters before it.
        parts << QLatin1Char('(') + run.condition.sql + QLatin1Char(')');
        params << run.condition.params;
    }
    return SqlCondition(parts.join(QStringLiteral(" and ")), params);
}

// Builds select, where and tail. Only the conditions contribute bound values, so select, joins and
// tail must contain no placeholders, and select must stop before its "where". Joins "A.ID=B.ID"
// with one equal filter on A.BM end in "where A.ID=B.ID and A.BM=?".
BoundStatement ListStatement(const db::Dialect &dialect, const ListQuery &query, const ListArguments &arguments,
                             const ListRun &run)
{
    const SqlCondition conditions = ListConditions(dialect, query, arguments, run);
    QStringList where;
    if (!query.joins.isEmpty())
        where << query.joins;
    if (!conditions.isEmpty())
        where << conditions.sql;
    BoundStatement st{query.select, conditions.params};
    if (!where.isEmpty())
        st.sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    if (!query.tail.isEmpty())
        st.sql += QLatin1Char(' ') + query.tail;
    return st;
}

PagedStatement ListPagedStatement(const db::Dialect &dialect, const ListWindowDef &def, const ListArguments &arguments,
                                  const ListRun &run)
{
    PagedStatement st;
    QStringList parts;
    for (const ListQuery &query : def.queries) {
        if (!query.whileArgument.isEmpty() && arguments.value(query.whileArgument).isEmpty())
            continue;
        const BoundStatement one = ListStatement(dialect, query, arguments, run);
        parts << one.sql;
        st.params << one.params;
    }
    st.sql = parts.join(QStringLiteral(" union all "));
    if (parts.size() > 1)
        st.unionParts = parts;
    st.order = def.paging.order;
    for (const ListColumn &c : def.columns)
        if (c.total == ListTotal::Sum)
            st.sums << c.field;
    return st;
}

bool IsTotalRow(const db::Dataset &rows)
{
    // A dataset without the flag field has no total row, so its rows all count as ordinary ones.
    const db::Field *flag = rows.FindField(kTotalRowFlag);
    return flag && flag->AsInteger() == 1;
}

// Recomputes the total from the ordinary rows and writes it into the existing total row, or
// appends one the first time, so it can be called again after the rows or the filter have changed.
// The cursor is moved, and callers reposition it.
void UpdateTotalRow(const ListWindowDef &def, db::Dataset &rows)
{
    QHash<QString, double> sums;
    bool found = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (IsTotalRow(rows)) {
            found = true;
            continue;
        }
        for (const ListColumn &c : def.columns)
            if (c.total == ListTotal::Sum)
                sums[c.field] += rows.FieldByName(c.field).AsFloat();
    }
    if (found) {
        // The walk has ended past the last row, so the cursor must return to the total row before
        // it can be edited.
        rows.Locate(kTotalRowFlag, {1});
        rows.Edit();
    } else {
        rows.Append();
        rows.FieldByName(kTotalRowFlag).SetAsInteger(1);
    }
    for (const ListColumn &c : def.columns) {
        switch (c.total) {
        case ListTotal::Sum: setAmount(def, rows, c.field, sums.value(c.field)); break;
        case ListTotal::Caption: rows.FieldByName(c.field).SetAsString(def.totalCaption); break;
        // Takes the first named column's sum minus the second's: sums of 120 and 45 give 75. Both
        // must themselves be Sum columns, because a column that was not summed counts as 0.
        // Without exactly two names the field is left alone.
        case ListTotal::Difference:
            if (c.of.size() == 2)
                setAmount(def, rows, c.field, sums.value(c.of.at(0)) - sums.value(c.of.at(1)));
            break;
        case ListTotal::None: break;
        }
    }
    // Written last, so a fixed value replaces a computed one in the same field.
    for (auto it = def.totalValues.cbegin(); it != def.totalValues.cend(); ++it)
        rows.FieldByName(it.key()).SetValue(it.value());
    rows.Post();
}

// Puts the total flag in front of the wanted order, so the total row stays at its end whichever
// column the user sorts by.
void SortList(db::Dataset &rows, const QString &sort, TotalRow place)
{
    if (!rows.FindField(kTotalRowFlag)) {
        rows.SetSort(sort);
        return;
    }
    // A sort read back from the rows carries the flag already, either way round.
    QString rest = sort.trimmed() + QLatin1Char(';');
    // Removing a leading flag first keeps it from being doubled and lets the place change. With a
    // flag named F, "F DESC;RQ" becomes "RQ". The semicolon added above lets a sort made of the
    // bare flag match too.
    for (const QString &given : {kTotalRowFlag + QStringLiteral(" DESC;"), kTotalRowFlag + QLatin1Char(';')})
        if (rest.startsWith(given, Qt::CaseInsensitive)) {
            rest = rest.mid(given.size());
            break;
        }
    rest.chop(1);
    // The total row carries 1 and the others 0, so ascending order puts it last and descending
    // order first.
    const QString flag = place == TotalRow::First ? kTotalRowFlag + QStringLiteral(" DESC") : kTotalRowFlag;
    rows.SetSort(rest.isEmpty() ? flag : flag + QLatin1Char(';') + rest);
}

void FilterList(const ListWindowDef &def, db::Dataset &rows, const QString &field, const QString &text)
{
    if (!rows.Active())
        return;
    if (text.isEmpty()) {
        rows.SetFiltered(false);
    } else {
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        const QString first = def.filterPrefix ? text + QLatin1Char('%') : pattern;
        const QStringList also = def.filterAlso;
        rows.SetFilter([pattern, first, field, also](db::Dataset &ds) {
            if (IsTotalRow(ds) || SqlLikeMatch(ds.FieldByName(field).AsString(), first))
                return true;
            return std::any_of(also.cbegin(), also.cend(), [&](const QString &other) {
                return SqlLikeMatch(ds.FieldByName(other).AsString(), pattern);
            });
        });
        rows.SetFiltered(true);
    }
    if (totalInRows(def))
        UpdateTotalRow(def, rows);
    rows.First();
}

// The field name must be plain Latin-1, while the caption is read as UTF-8 and may hold Chinese
// text.
ListColumn LiteralColumn(const char *field, const char *caption, db::FieldType type, const QString &format)
{
    ListColumn c;
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.type = type;
    c.format = format;
    return c;
}

void DeclareColumnFields(const QList<ListColumn> &columns, db::Dataset &rows, bool totalFlag)
{
    // Filter and sort of an earlier search are dropped before new rows arrive; otherwise these
    // could be hidden or rearranged while they are being appended and balanced.
    rows.Close();
    rows.SetFiltered(false);
    rows.SetFilter(nullptr);
    rows.SetSort({});
    // Fields are created only when the dataset has none. A repeated search reuses them, and a
    // dataset supplied with its own fields keeps those and gets no flag field here.
    if (rows.FieldCount() == 0) {
        for (const ListColumn &c : columns) {
            db::Field &f = rows.AddField(c.field, c.type, c.size, c.scale);
            // A column without a caption still carries data, for example a key for drilling down,
            // but is not shown.
            if (c.caption.isEmpty())
                f.SetVisible(false);
            else
                f.SetDisplayLabel(c.caption);
            f.SetOutput(c.output);
        }
        if (totalFlag)
            rows.AddField(kTotalRowFlag, db::FieldType::Integer).SetVisible(false);
    }
    rows.CreateDataSet();
}

void RunList(db::Connection &connection, const ListWindowDef &def, const ListArguments &arguments,
             const ListRun &run, db::Dataset &rows)
{
    DeclareColumnFields(def.columns, rows, totalInRows(def));
    ApplyFieldDecimals(rows);

    const auto finish = [&rows] {
        if (db::Field *flag = rows.FindField(kTotalRowFlag))
            flag->SetAsInteger(0);
        rows.Post();
    };
    if (def.running.shown && def.running.opening) {
        const auto [debit, credit] = def.running.opening(arguments, run);
        rows.Append();
        rows.FieldByName(def.running.caption).SetAsString(def.running.openingCaption);
        rows.FieldByName(def.running.debit).SetAsFloat(debit);
        rows.FieldByName(def.running.credit).SetAsFloat(credit);
        finish();
    }
    for (const ListQuery &query : def.queries) {
        if (!query.whileArgument.isEmpty() && arguments.value(query.whileArgument).isEmpty())
            continue;
        if (std::any_of(query.tables.cbegin(), query.tables.cend(),
                        [&](const QString &t) { return !connection.tableExists(t); }))
            continue;
        const BoundStatement st = ListStatement(connection.dialect(), query, arguments, run);
        QSqlQuery q = connection.query(st.sql, st.params);
        const QSqlRecord record = q.record();
        std::vector<db::Field *> targets;
        for (int i = 0; i < record.count(); ++i)
            targets.push_back(rows.FindField(query.fields.isEmpty() ? record.fieldName(i) : query.fields.value(i)));
        while (q.next()) {
            rows.Append();
            for (int i = 0; i < int(targets.size()); ++i)
                if (targets[size_t(i)])
                    targets[size_t(i)]->SetValue(q.value(i));
            for (auto it = query.fixed.cbegin(); it != query.fixed.cend(); ++it)
                rows.FieldByName(it.key()).SetValue(it.value());
            finish();
        }
    }
    QList<QVariantMap> given = def.source ? def.source(arguments, run) : QList<QVariantMap>();
    given << def.rows;
    for (const QVariantMap &row : std::as_const(given)) {
        rows.Append();
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            rows.FieldByName(it.key()).SetValue(it.value());
        finish();
    }
    if (def.running.shown)
        addRunningBalance(def, arguments, rows);
    blankZeros(def, rows);
    if (totalInRows(def))
        UpdateTotalRow(def, rows);
    SortList(rows, def.sort, def.totals);
    rows.First();
}

// Builds the tree of account classes; the accounts below a class are read from the database when
// its node is opened.
ListSideTree ListSideTree::accounts(const QString &argument, const QString &rootCaption)
{
    ListSideTree t;
    t.shown = true;
    t.argument = argument;
    t.rootCaption = rootCaption;
    const char *const classes[] = {"资产类", "负债类", "权益类", "成本类", "损益类"};
    for (int i = 0; i < 5; ++i) {
        // For the first class the digit "1" gives the text "1.资产类科目" and serves both as the value
        // searched for and as the key for its children.
        const QString digit = QString::number(i + 1);
        t.roots << ListTreeNode{digit + QLatin1Char('.') + QString::fromUtf8(classes[i]) + QStringLiteral("科目"), digit,
                                digit};
    }
    // loadChildren reads the three columns by position as value, name and key, so their order
    // matters. The placeholder takes the parent's key: the digit for a class, the ID for an
    // account below it.
    t.children = QStringLiteral("select BM,MC,ID from BM_KM where FL=? order by BM");
    return t;
}

// ---- the window ----------------------------------------------------------------------------

ListWindow::ListWindow(QWidget *owner, ListWindowDef def, ListArguments arguments, db::Dataset *result)
    : QDialog(owner), m_def(std::move(def)), m_arguments(std::move(arguments)), m_rows(result ? result : &m_ownRows)
{
    // The window works on the caller's dataset when one was given and on its own otherwise; a
    // dataset passed in must outlive the window.
    setObjectName(m_def.formName);
    setWindowTitle(m_def.caption);
    resize(m_def.size);
    // A paged list is a query over its table or its statements.
    if (!m_def.paging.table.isEmpty() || longList())
        m_def.query = true;
    // A connection already set on the caller's dataset is respected; the main database is only the
    // fallback.
    if (m_def.query && !m_rows->GetConnection())
        m_rows->SetConnection(&MainDb());
    m_departments.SetConnection(&MainDb());

    auto *layout = new QVBoxLayout(this);
    m_topRows = new QVBoxLayout;
    m_panel = new QWidget(this);
    m_panelRow = new QHBoxLayout(m_panel);
    m_panelRow->setContentsMargins(0, 0, 0, 0);
    m_topRows->addWidget(m_panel);
    layout->addLayout(m_topRows);

    if (m_def.period != ListPeriod::None) {
        const bool day = m_def.period == ListPeriod::Day;
        m_period = new PeriodPanel(m_panel, m_def.periodLabel, day ? QString() : QStringLiteral("至"));
        if (day) {
            // A single-day list keeps the full panel and hides its second date and period box, so
            // DateTo and PeriodBox still return widgets.
            m_period->DateTo()->hide();
            m_period->PeriodBox()->hide();
        }
        const QDate today = BusinessDate();
        // With a business date of 17 May 2024 the period starts on 1 January 2024 for YearStart,
        // on 1 May for MonthStart and on 17 May itself otherwise.
        const QDate from = m_def.period == ListPeriod::YearStart    ? QDate(today.year(), 1, 1)
                           : m_def.period == ListPeriod::MonthStart ? QDate(today.year(), today.month(), 1)
                                                                    : today;
        m_period->setPeriod(from, today);
        m_panelRow->addWidget(m_period);
    }
    if (m_def.department.shown) {
        m_departmentLabel = new QLabel(m_def.department.label, m_panel);
        m_department = new QComboBox(m_panel);
        m_department->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
        m_panelRow->addWidget(m_departmentLabel);
        m_panelRow->addWidget(m_department);
        OpenDepartmentList(m_departments, m_def.department.noClinics, m_def.department.scoped, QStringLiteral("ALL"));
        for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
            m_department->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                  m_departments.FieldByName(QStringLiteral("BM")).AsString());
        const QString given = Argument(QStringLiteral("department"));
        // An empty department counts as "%". A code that is not in the list falls back to "%" as
        // well, and failing that to the first entry.
        int index = m_department->findData(given.isEmpty() ? QStringLiteral("%") : given);
        if (index < 0)
            index = m_department->findData(QStringLiteral("%"));
        m_department->setCurrentIndex(std::max(index, 0));
        // The argument is written back because the selected entry may differ from the one given;
        // searches read the argument, not the box.
        SetArgument(QStringLiteral("department"), m_department->currentData().toString());
        // Connected only after the box is filled and set, so that this set-up does not trigger a
        // search.
        connect(m_department, &QComboBox::currentIndexChanged, this,
                [this] { RunGuarded(this, [this] { ComboBox_BMChange(); }); });
    }
    if (!m_def.filterField.isEmpty()) {
        m_panelRow->addWidget(new QLabel(m_def.filterLabel, m_panel));
        m_filter = new QLineEdit(m_panel);
        m_filter->setObjectName(QStringLiteral("Edit_Filter"));
        m_panelRow->addWidget(m_filter);
        connect(m_filter, &QLineEdit::textChanged, this, [this] { RunGuarded(this, [this] { Edit_FilterChange(); }); });
    }
    m_panelRow->addStretch(1);
    m_search = addButton(ButtonSearch, QStringLiteral("汇总[&H]"));
    m_condition = addButton(ButtonCondition, QStringLiteral("条件[&T]"));
    m_export = addButton(ButtonExport, QStringLiteral("导出[&O]"));
    m_print = addButton(ButtonPrint, QStringLiteral("打印[&P]"));
    // The format button needs a report name as well as its bit in the button mask.
    if (!m_def.print.reportName.isEmpty())
        m_format = addButton(ButtonFormat, QStringLiteral("格式[&G]"));
    m_exit = addButton(ButtonExit, QStringLiteral("退出[&E]"));
    if (m_search)
        connect(m_search, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbHZClick(); }); });
    if (m_condition)
        connect(m_condition, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbTJClick(); }); });
    if (m_export)
        connect(m_export, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbDCClick(); }); });
    if (m_print)
        connect(m_print, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintClick(); }); });
    if (m_exit)
        connect(m_exit, &QPushButton::clicked, this, [this] { tbExitClick(); });
    if (m_format)
        connect(m_format, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintFormatClick(); }); });
    resolvePrintTemplate();

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setReadOnly(true);
    m_grid->setDataset(m_rows);
    if (m_def.tree.shown) {
        auto *split = new QSplitter(Qt::Horizontal, this);
        m_tree = new QTreeWidget(split);
        m_tree->setObjectName(QStringLiteral("tv_km"));
        m_tree->setHeaderHidden(true);
        m_tree->setToolTip(m_def.tree.hint);
        split->addWidget(m_tree);
        split->addWidget(m_grid);
        split->setStretchFactor(1, 1);
        // The grid takes the width the tree leaves, but at least 100: a window 800 wide with a
        // tree of 200 gives it 600.
        split->setSizes({m_def.tree.width, std::max(m_def.size.width() - m_def.tree.width, 100)});
        layout->addWidget(split, 1);
        buildTree();
    } else {
        layout->addWidget(m_grid, 1);
    }
    buildGrid();
    connect(m_grid, &ui::DataGrid::titleClicked, this,
            [this](int column) { RunGuarded(this, [=, this] { GridTitleClick(column); }); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { DBGridEh1DblClick(); }); });

    // A long list pages over its own statements, whereas the other branch pages over a table by
    // its key and supplies only conditions.
    if (longList()) {
        m_pagerFooter = new PagingFooter(this);
        layout->addWidget(m_pagerFooter);
        m_pager = std::make_unique<PagedList>(*m_rows, QString());
        m_pager->attachFooter(m_pagerFooter);
        m_pager->setPageSize(ReadListPageSize(m_def.formName, m_def.paging.forcedSize, m_def.paging.defaultSize));
        // The statement is built at each load from the arguments, dates and condition of that
        // moment, so the pager keeps no copy that could grow stale.
        m_pager->BuildStatement = [this] {
            return ListPagedStatement(m_rows->GetConnection()->dialect(), m_def, m_arguments, CurrentRun());
        };
        // The grid is read-only, so there are no edits to ask about before another page replaces
        // the rows.
        m_pager->HasPendingChanges = [] { return false; };
        // The footer takes its count and sums from the pager's totals, because adding up the grid
        // would cover just the loaded page.
        m_pager->AfterReload = [this] {
            ui::DataGrid::FooterFigures figures;
            figures.count = m_pager->totals().count;
            figures.sums = m_pager->totals().sums;
            m_grid->setFooterFigures(figures);
            searchFinished();
        };
    } else if (!m_def.paging.table.isEmpty()) {
        m_pagerFooter = new PagingFooter(this);
        layout->addWidget(m_pagerFooter);
        m_pager = std::make_unique<PagedList>(*m_rows, m_def.paging.table);
        m_pager->setKey(m_def.paging.key);
        m_pager->attachFooter(m_pagerFooter);
        m_pager->setPageSize(ReadListPageSize(m_def.formName, m_def.paging.forcedSize));
        // Only the filters, period and condition of the first query are used here; its select,
        // joins and tail play no part in table paging.
        m_pager->BuildCondition = [this] {
            const ListQuery query = m_def.queries.value(0);
            return ListConditions(m_rows->GetConnection()->dialect(), query, m_arguments, CurrentRun());
        };
        m_pager->HasPendingChanges = [] { return false; };
        m_pager->AfterReload = [this] { searchFinished(); };
    }

    // The first search stands last because it needs the grid, the pager and its callbacks in
    // place.
    if (m_def.searchAtOnce)
        tbHZClick();
}

ListWindow::~ListWindow() = default;

namespace {

// TreeValue is what a selected node puts into the argument, TreeKey is bound when its children are
// read, and TreeLoaded marks a node whose children need no reading.
enum TreeRole { TreeValue = Qt::UserRole, TreeKey, TreeLoaded };

QTreeWidgetItem *treeItem(const ListTreeNode &node)
{
    auto *item = new QTreeWidgetItem(QStringList{node.text});
    item->setData(0, TreeValue, node.value);
    item->setData(0, TreeKey, node.key);
    // The expander is shown before it is known whether there are children, since expanding the
    // node is what loads them.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

} // namespace

void ListWindow::buildTree()
{
    QTreeWidgetItem *top = nullptr;
    if (!m_def.tree.rootCaption.isEmpty()) {
        top = new QTreeWidgetItem(QStringList{m_def.tree.rootCaption});
        top->setData(0, TreeValue, QStringLiteral("%"));
        // The root's children are the fixed nodes added below, so it is marked as loaded and the
        // child query never runs for it.
        top->setData(0, TreeLoaded, true);
        m_tree->addTopLevelItem(top);
    }
    for (const ListTreeNode &node : m_def.tree.roots) {
        if (top)
            top->addChild(treeItem(node));
        else
            m_tree->addTopLevelItem(treeItem(node));
    }
    if (top) {
        top->setExpanded(true);
        // The selection precedes the connections, so tv_Change does not run for it, and the
        // argument has to be set by hand. Without a root caption no node is selected here and the
        // argument keeps the value it was given.
        m_tree->setCurrentItem(top);
        SetArgument(m_def.tree.argument, QStringLiteral("%"));
    }
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { RunGuarded(this, [this] { tv_Change(); }); });
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { RunGuarded(this, [=, this] { tv_Click(item); }); });
    connect(m_tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *item) { RunGuarded(this, [=, this] { loadChildren(item); }); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        RunGuarded(this, [this] {
            if (m_def.tree.activated)
                m_def.tree.activated(*this);
        });
    });
}

// Fills a node the first time it is needed and returns at once for null or an already loaded node,
// so expanding, clicking and searching the tree can all call it.
void ListWindow::loadChildren(QTreeWidgetItem *node)
{
    if (!node || node->data(0, TreeLoaded).toBool())
        return;
    // Marked before children are added, so that a repeated call does not add them twice.
    node->setData(0, TreeLoaded, true);
    if (!m_def.tree.children.isEmpty()) {
        MainDb().read(m_def.tree.children, {node->data(0, TreeKey)}, [node](QSqlQuery &q) {
            while (q.next()) {
                const QString value = q.value(0).toString();
                node->addChild(treeItem({value + QLatin1Char('.') + q.value(1).toString(), value, q.value(2).toString()}));
            }
        });
    }
    // Once the children are known, a node that turned out to have none loses its expander.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// The first click on a node loads and opens it; later clicks leave its state alone, so a node the
// user has collapsed does not spring open again.
void ListWindow::tv_Click(QTreeWidgetItem *node)
{
    if (!node || node->data(0, TreeLoaded).toBool())
        return;
    loadChildren(node);
    node->setExpanded(true);
}

void ListWindow::tv_Change()
{
    QTreeWidgetItem *node = m_tree ? m_tree->currentItem() : nullptr;
    if (!node)
        return;
    SetArgument(m_def.tree.argument, node->data(0, TreeValue).toString());
    // The callback runs after the argument is set and before the search, so what it changes in the
    // window still counts for that search.
    if (m_def.tree.selected)
        m_def.tree.selected(*this);
    if (m_def.tree.searchOnSelect)
        tbHZClick();
}

void ListWindow::SetSideWidget(QWidget *widget, int width)
{
    // With a side tree, or after an earlier call, the grid already sits in a splitter, and the new
    // widget joins that one.
    auto *split = qobject_cast<QSplitter *>(m_grid->parentWidget());
    if (!split) {
        split = new QSplitter(Qt::Horizontal, this);
        // replaceWidget hands back the layout item that held the grid, and the caller must delete
        // it. The grid itself lives on and moves into the splitter.
        delete layout()->replaceWidget(m_grid, split);
        split->addWidget(m_grid);
    }
    // Inserting at the grid's position pushes the grid one place to the right, which is why it is
    // addressed as at + 1 from here on.
    const int at = split->indexOf(m_grid);
    split->insertWidget(at, widget);
    split->setStretchFactor(at + 1, 1);
    QList<int> sizes = split->sizes();
    sizes[at] = width;
    int others = 0;
    for (int i = 0; i < sizes.size(); ++i)
        if (i != at + 1)
            others += sizes.at(i);
    // In a window 900 wide with a tree of 200 and a new widget of 150, the grid is given 550, and
    // never less than 100.
    sizes[at + 1] = std::max(m_def.size.width() - others, 100);
    split->setSizes(sizes);
}

// Searches level by level, so among equal values the one nearest the top is found. Children are
// loaded on the way, which means that a value that does not exist causes the entire tree to be
// read.
bool ListWindow::SelectTreeValue(const QString &value)
{
    if (!m_tree)
        return false;
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        pending << m_tree->topLevelItem(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *node = pending.takeFirst();
        if (node->data(0, TreeValue).toString() == value) {
            for (QTreeWidgetItem *up = node->parent(); up; up = up->parent())
                up->setExpanded(true);
            // Changing the current node triggers tv_Change, so the argument follows and a search
            // may start.
            m_tree->setCurrentItem(node);
            return true;
        }
        loadChildren(node);
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }
    return false;
}

// Returns null for a button missing from the mask, so callers test the result before connecting
// it.
QPushButton *ListWindow::addButton(unsigned button, const QString &caption)
{
    if (!(m_def.buttons & button))
        return nullptr;
    auto *b = new QPushButton(caption, m_panel);
    // Without this a dialog could press one of these buttons when Enter is typed in an edit.
    b->setAutoDefault(false);
    m_panelRow->addWidget(b);
    return b;
}

void ListWindow::buildGrid()
{
    ui::DataGrid::LayoutUpdate update(*m_grid);
    for (const ListColumn &c : m_def.columns) {
        ui::DataGridColumn &column = m_grid->addColumn(c.field, c.caption);
        column.setVisible(!c.caption.isEmpty() && !c.hidden);
        if (m_def.totals == TotalRow::Footer) {
            // A caption containing "%1" becomes a record-count footer, any other a plain text.
            // Difference columns get no footer.
            if (c.total == ListTotal::Sum)
                column.setFooter(ui::FooterKind::Sum);
            else if (c.total == ListTotal::Caption)
                column.setFooter(m_def.totalCaption.contains(QStringLiteral("%1")) ? ui::FooterKind::RecordCount
                                                                                    : ui::FooterKind::Text,
                                 m_def.totalCaption);
        }
    }
    m_grid->setFooterVisible(m_def.totals == TotalRow::Footer);
}

QDateEdit *ListWindow::DateFrom() const
{
    return m_period ? m_period->DateFrom() : nullptr;
}

QDateEdit *ListWindow::DateTo() const
{
    return m_period ? m_period->DateTo() : nullptr;
}

QComboBox *ListWindow::PeriodBox() const
{
    return m_period ? m_period->PeriodBox() : nullptr;
}

// Reads the dates from the controls now, while the condition is the one last accepted in the
// dialog.
ListRun ListWindow::CurrentRun() const
{
    ListRun run;
    if (m_period) {
        run.from = m_period->from();
        // One date: the hidden end picker never counts.
        run.to = m_def.period == ListPeriod::Day ? run.from : m_period->to();
    }
    run.condition = m_conditionValue;
    return run;
}

QString ListWindow::title() const
{
    return m_def.title.isEmpty() ? windowTitle() : m_def.title;
}

void ListWindow::tbHZClick()
{
    // If a required argument is empty the list is closed, so that rows of an earlier choice do not
    // remain on show.
    for (const QString &name : m_def.requiredArguments)
        if (Argument(name).isEmpty()) {
            m_rows->Close();
            return;
        }
    // This test precedes the storing of the dates, so a refused search leaves the old rows and
    // their recorded period together.
    if (m_def.periodWithinYear && m_period && m_period->from().year() != m_period->to().year()) {
        ShowMsgBox(this, QStringLiteral("日期范围不能跨年度！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // The dates are remembered for PrintHeader, since the user may change the controls after the
    // search.
    if (m_period) {
        m_searchedFrom = m_period->from();
        m_searchedTo = m_period->to();
    }
    BusyCursor busy;
    // The pager calls searchFinished through AfterReload, so it must not be called a second time
    // here.
    if (m_pager) {
        m_pager->reloadFirstPage();
        return;
    }
    runSearch();
    searchFinished();
}

void ListWindow::runSearch()
{
    // A query window opens the first query directly on the database; fixed values, supplied rows
    // and running balances belong to RunList alone.
    if (m_def.query) {
        openRows(ListStatement(m_rows->GetConnection()->dialect(), m_def.queries.value(0), m_arguments, CurrentRun()));
        return;
    }
    // A new search keeps the order and the text filter chosen before.
    const QString sort = m_rows->Active() ? m_rows->Sort() : QString();
    RunList(MainDb(), m_def, m_arguments, CurrentRun(), *m_rows);
    // RunList has put back the definition's own order, so the remembered one is applied again,
    // with the total row in its place.
    if (!sort.isEmpty())
        SortList(*m_rows, sort, m_def.totals);
    if (m_filter && !m_filter->text().isEmpty())
        FilterList(m_def, *m_rows, m_def.filterField, m_filter->text());
    m_rows->First();
}

void ListWindow::openRows(const BoundStatement &statement)
{
    m_rows->Close();
    m_rows->SetSQL(statement.sql);
    m_rows->SetParams(statement.params);
    m_rows->Open();
}

// Shows a statement built by the caller in place of the window's own; the arguments, period and
// condition are not consulted.
void ListWindow::OpenStatement(const BoundStatement &statement)
{
    BusyCursor busy;
    openRows(statement);
    searchFinished();
}

void ListWindow::searchFinished()
{
    // The layout is applied first and the formats afterwards, so the formats of the definition
    // prevail. Columns without a format keep what the layout gave them.
    ApplyGridLayout(*m_grid, m_def.layoutName, m_def.costColumns);
    for (const ListColumn &c : m_def.columns) {
        if (c.format.isEmpty())
            continue;
        // Dates keep the program's one format; one that names the hour shows the time as well.
        QString format = c.format;
        if (c.type == db::FieldType::DateTime)
            format = format.contains(QLatin1Char('h'), Qt::CaseInsensitive) ? DateTimeFormat() : DateFormat();
        if (ui::DataGridColumn *column = m_grid->columnByField(c.field))
            column->setDisplayFormat(format);
    }
    if (m_def.afterSearch)
        m_def.afterSearch(*this);
}

void ListWindow::tbTJClick()
{
    if (!m_def.conditionColumns.isEmpty()) {
        // The window's columns as the dialog's fields, whether or not a search has run.
        db::Dataset fields;
        // Columns without a caption are internal and are not offered as conditions.
        for (const ListColumn &c : m_def.columns)
            if (!c.caption.isEmpty())
                fields.AddField(c.field, c.type, c.size, c.scale).SetDisplayLabel(c.caption);
        fields.CreateDataSet();
        TFormCX_TJ dialog(this, &fields, m_def.conditionCode, m_def.conditionColumns);
        // Accepting only stores the condition, which takes effect at the next search; cancelling
        // keeps the previous one.
        if (ui::runModal(dialog) == QDialog::Accepted)
            m_conditionValue = dialog.Condition();
        return;
    }
    // A query window without a code of its own offers its fields, matched with the shared items.
    TFormCX_TJ dialog(this, m_def.query && m_def.conditionCode.isEmpty() ? m_rows : nullptr, m_def.conditionCode);
    if (ui::runModal(dialog) == QDialog::Accepted)
        m_conditionValue = dialog.Condition();
}

// Runs an action such as export or printing over the complete list. A long list shown in pages is
// first loaded whole and brought back to its page afterwards; other lists run the action on the
// rows they hold.
void ListWindow::WithEveryRow(const std::function<void()> &action)
{
    if (!longList() || !m_pager || m_pager->pageSize() == 0 || !m_rows->Active()) {
        action();
        return;
    }
    int pageCount = 0, recordCount = 0;
    {
        BusyCursor busy;
        // The page size of 0 asks for all rows at once; the counts returned are not needed.
        OpenPagedStatement(*m_rows, m_pager->BuildStatement(), 0, 1, pageCount, recordCount, nullptr);
    }
    try {
        action();
    } catch (...) {
        // The paged view is restored before the error goes on to the caller, so a failed action
        // does not leave the whole list loaded.
        m_pager->reload();
        throw;
    }
    m_pager->reload();
}

void ListWindow::tbDCClick()
{
    if (!m_rows->Active())
        return;
    WithEveryRow([this] { ExportToExcel(*m_grid, title(), QStringLiteral("黑体"), 18, this); });
}

void ListWindow::resolvePrintTemplate()
{
    // An empty file name is the sign for printRows to use the plain table, so a name from an
    // earlier call must go first.
    m_printFile.clear();
    if (m_def.print.reportName.isEmpty())
        return;
    try {
        if (m_def.print.family == QLatin1String("GSP"))
            ResolveGspPrintFormat(m_printFile, m_printPreview, m_def.print.reportName, nullptr);
        else
            ResolveReportPrintFormat(m_printFile, m_printPreview, m_def.print.reportName, nullptr);
    } catch (const std::exception &) {
        // An unreadable template prints as the plain table.
        m_printFile.clear();
    }
}

void ListWindow::tbPrintFormatClick()
{
    if (m_def.print.reportName.isEmpty())
        return;
    OpenPrintFormatSetup(m_def.print.family, m_def.print.reportName, this);
    // The setup may have changed the template or the preview choice, so both are read again for
    // the next print.
    resolvePrintTemplate();
}

void ListWindow::tbPrintClick()
{
    if (!m_rows->Active())
        return;
    WithEveryRow([this] { printRows(); });
}

QString ListWindow::PrintHeader() const
{
    if (!m_period || m_def.print.periodHeader.isEmpty())
        return {};
    const bool searched = m_def.print.searchedPeriod;
    const QDate from = searched ? m_searchedFrom : m_period->from(), to = searched ? m_searchedTo : m_period->to();
    const QString begin = m_def.print.periodTimes ? QStringLiteral(" 00:00:00") : QString();
    const QString end = m_def.print.periodTimes ? QStringLiteral(" 23:59:59") : QString();
    QString header = m_def.print.periodHeader + from.toString(QStringLiteral("yyyy-MM-dd")) + begin;
    if (m_def.period != ListPeriod::Day)
        header += QStringLiteral("至") + to.toString(QStringLiteral("yyyy-MM-dd")) + end;
    return header;
}

void ListWindow::printRows()
{
    if (!m_printFile.isEmpty()) {
        QVariantMap values;
        if (m_period && m_def.period != ListPeriod::Day) {
            const bool times = m_def.print.periodTimes;
            values.insert(QStringLiteral("起始日期"), m_period->from().toString(QStringLiteral("yyyy-MM-dd"))
                                                      + (times ? QStringLiteral(" 00:00:00") : QString()));
            values.insert(QStringLiteral("截止日期"), m_period->to().toString(QStringLiteral("yyyy-MM-dd"))
                                                      + (times ? QStringLiteral(" 23:59:59") : QString()));
        }
        if (m_def.print.variables)
            values.insert(m_def.print.variables(*this));
        report::ReportEngine engine(report::ReportTemplate::fromFile(m_printFile));
        engine.registerDataset(QStringLiteral("SQL_1"), m_rows);
        engine.setVariableResolver([values](const QString &name) -> std::optional<QString> {
            if (!values.contains(name))
                return std::nullopt;
            return values.value(name).toString();
        });
        const int at = m_rows->RecNo();
        m_rows->First();
        const ReportOutput out = ShowOrPrintReport(engine.layout(), m_printPreview, this);
        m_rows->SetRecNo(at);
        if (out == ReportOutput::Printed)
            ShowMsgBox(this, QStringLiteral("打印完成！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
        return;
    }
    const QString header = PrintHeader();
    const QDate printed = m_def.print.computerDate ? QDate::currentDate() : BusinessDate();
    PrintDataSet(title(), header,
                 m_def.print.dateCaption.isEmpty() ? QString() : m_def.print.dateCaption + printed.toString(QStringLiteral("yyyy-MM-dd")),
                 *m_rows, m_def.print.paper, m_def.print.landscape, m_def.print.titleAlignment,
                 m_def.print.headerAlignment, this);
}

void ListWindow::tbExitClick()
{
    reject();
}

void ListWindow::reject()
{
    // An MDI child closes as a window; a modal one ends its dialog.
    if (m_def.modal)
        QDialog::reject();
    else
        close();
}

void ListWindow::ComboBox_BMChange()
{
    if (!m_department)
        return;
    // The argument changes even when no search follows, so the next search uses the new
    // department.
    SetArgument(QStringLiteral("department"), m_department->currentData().toString());
    if (m_def.department.searchOnChange)
        tbHZClick();
}

void ListWindow::Edit_FilterChange()
{
    FilterList(m_def, *m_rows, m_def.filterField, m_filter ? m_filter->text() : QString());
}

void ListWindow::GridTitleClick(int column)
{
    if (!m_def.sortByTitle)
        return;
    // The grid's own sort knows nothing of the total row, so for in-memory lists SortList puts the
    // flag back in front. Query windows keep the grid's order as it is.
    if (m_grid->toggleSort(column) && !m_def.query)
        SortList(*m_rows, m_rows->Sort(), m_def.totals);
}

void ListWindow::DBGridEh1DblClick()
{
    // The total row stands for no single record, so there is nothing to open from it; the same
    // holds for a closed or empty list.
    if (!m_def.drillDown || !m_rows->Active() || m_rows->IsEmpty() || IsTotalRow(*m_rows))
        return;
    m_def.drillDown(*this);
}

void ListWindow::closeEvent(QCloseEvent *event)
{
    // Stored under the form name, the same key the constructor reads the page size with.
    if (m_pager)
        WriteListPageSize(m_def.formName, m_pager->pageSize());
    if (m_def.modal) {
        QDialog::closeEvent(event);
        return;
    }
    // An MDI child closes as a window; its dialog result means nothing.
    RemoveFormTab(this);
    setResult(QDialog::Rejected);
    event->accept();
}

void ListWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window is placed once, so showing it again does not undo a position the user chose; modal
    // windows are left where the dialog puts them.
    if (m_placed || m_def.modal)
        return;
    m_placed = true;
    PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
}

void ListWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys the shared list handling does not take go on to QDialog, which among others turns
    // Escape into reject.
    if (!ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

} // namespace lumora::forms
