#include "forms/lists/list_window.h"

#include "core/dm.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/session/date_format.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace lumora::forms {

using namespace lumora::core;

// ---- filters -------------------------------------------------------------------------------

ListFilter ListFilter::equal(const QString &column, const QString &argument, bool scopeForAll)
{
    return {Kind::Equal, column, argument, {}, scopeForAll};
}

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

ListFilter ListFilter::fixed(const QString &sql, const QVariantList &values, const QString &whileArgument)
{
    return {Kind::Fixed, sql, whileArgument, values, false};
}

namespace {

bool allValues(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("%");
}

void addScope(const QString &column, QStringList &parts, QVariantList &params)
{
    const SqlCondition scope = DataScopeCondition(column);
    if (scope.isEmpty())
        return;
    parts << QLatin1Char('(') + scope.sql + QLatin1Char(')');
    params << scope.params;
}

double rounded(const ListColumn &column, double value)
{
    return roundHalfAway(value, column.scale > 0 ? column.scale : 4);
}

} // namespace

SqlCondition ListConditions(const db::Dialect &dialect, const ListQuery &query, const ListArguments &arguments,
                            const ListRun &run)
{
    QStringList parts;
    QVariantList params;
    for (const ListFilter &f : query.filters) {
        const QString value = arguments.value(f.argument);
        switch (f.kind) {
        case ListFilter::Kind::Equal:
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
            parts << QStringLiteral("coalesce(%1,'') %2 ?").arg(f.column, dialect.like());
            params << value;
            break;
        case ListFilter::Kind::Fixed:
            if (f.argument.isEmpty() || !value.isEmpty()) {
                parts << f.column;
                params << f.values;
            }
            break;
        }
    }
    // The period runs to the end of its last day.
    if (!query.period.isEmpty() && run.from.isValid() && run.to.isValid()) {
        parts << QStringLiteral("%1>=? and %1<?").arg(query.period);
        params << QDateTime(run.from, QTime(0, 0)) << QDateTime(run.to.addDays(1), QTime(0, 0));
    }
    if (!run.condition.isEmpty()) {
        parts << QLatin1Char('(') + run.condition.sql + QLatin1Char(')');
        params << run.condition.params;
    }
    return SqlCondition(parts.join(QStringLiteral(" and ")), params);
}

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

bool IsTotalRow(const db::Dataset &rows)
{
    const db::Field *flag = rows.FindField(kTotalRowFlag);
    return flag && flag->AsInteger() == 1;
}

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
        rows.Locate(kTotalRowFlag, {1});
        rows.Edit();
    } else {
        rows.Append();
        rows.FieldByName(kTotalRowFlag).SetAsInteger(1);
    }
    for (const ListColumn &c : def.columns) {
        switch (c.total) {
        case ListTotal::Sum: rows.FieldByName(c.field).SetAsFloat(rounded(c, sums.value(c.field))); break;
        case ListTotal::Caption: rows.FieldByName(c.field).SetAsString(def.totalCaption); break;
        case ListTotal::Difference:
            if (c.of.size() == 2)
                rows.FieldByName(c.field).SetAsFloat(rounded(c, sums.value(c.of.at(0)) - sums.value(c.of.at(1))));
            break;
        case ListTotal::None: break;
        }
    }
    rows.Post();
}

void SortList(db::Dataset &rows, const QString &sort)
{
    if (!rows.FindField(kTotalRowFlag)) {
        rows.SetSort(sort);
        return;
    }
    QString rest = sort.trimmed();
    const QString prefix = kTotalRowFlag + QLatin1Char(';');
    if (rest.startsWith(prefix, Qt::CaseInsensitive))
        rest = rest.mid(prefix.size());
    rows.SetSort(rest.isEmpty() ? kTotalRowFlag : prefix + rest);
}

void FilterList(const ListWindowDef &def, db::Dataset &rows, const QString &field, const QString &text)
{
    if (!rows.Active())
        return;
    if (text.isEmpty()) {
        rows.SetFiltered(false);
    } else {
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        rows.SetFilter([pattern, field](db::Dataset &ds) {
            return IsTotalRow(ds) || SqlLikeMatch(ds.FieldByName(field).AsString(), pattern);
        });
        rows.SetFiltered(true);
    }
    if (def.totals == TotalRow::Last)
        UpdateTotalRow(def, rows);
    rows.First();
}

void RunList(db::Connection &connection, const ListWindowDef &def, const ListArguments &arguments,
             const ListRun &run, db::Dataset &rows)
{
    rows.Close();
    rows.SetFiltered(false);
    rows.SetFilter(nullptr);
    rows.SetSort({});
    if (rows.FieldCount() == 0) {
        for (const ListColumn &c : def.columns) {
            db::Field &f = rows.AddField(c.field, c.type, c.size, c.scale);
            if (c.caption.isEmpty())
                f.SetVisible(false);
            else
                f.SetDisplayLabel(c.caption);
        }
        if (def.totals == TotalRow::Last)
            rows.AddField(kTotalRowFlag, db::FieldType::Integer).SetVisible(false);
    }
    rows.CreateDataSet();
    ApplyFieldDecimals(rows);

    const auto finish = [&rows] {
        if (db::Field *flag = rows.FindField(kTotalRowFlag))
            flag->SetAsInteger(0);
        rows.Post();
    };
    for (const ListQuery &query : def.queries) {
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
    for (const QVariantMap &given : def.rows) {
        rows.Append();
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            rows.FieldByName(it.key()).SetValue(it.value());
        finish();
    }
    if (def.totals == TotalRow::Last)
        UpdateTotalRow(def, rows);
    SortList(rows, def.sort);
    rows.First();
}

// ---- the window ----------------------------------------------------------------------------

ListWindow::ListWindow(QWidget *owner, ListWindowDef def, ListArguments arguments, db::Dataset *result)
    : QDialog(owner), m_def(std::move(def)), m_arguments(std::move(arguments)), m_rows(result ? result : &m_ownRows)
{
    setObjectName(m_def.formName);
    setWindowTitle(m_def.caption);
    resize(m_def.size);
    // A paged list is a query over its table.
    if (!m_def.paging.table.isEmpty())
        m_def.query = true;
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
        m_period = new PeriodPanel(m_panel, m_def.periodLabel);
        const QDate today = BusinessDate();
        m_period->setPeriod(m_def.period == ListPeriod::YearStart ? QDate(today.year(), 1, 1) : today, today);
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
        int index = m_department->findData(given.isEmpty() ? QStringLiteral("%") : given);
        if (index < 0)
            index = m_department->findData(QStringLiteral("%"));
        m_department->setCurrentIndex(std::max(index, 0));
        SetArgument(QStringLiteral("department"), m_department->currentData().toString());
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

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setReadOnly(true);
    m_grid->setDataset(m_rows);
    layout->addWidget(m_grid, 1);
    buildGrid();
    connect(m_grid, &ui::DataGrid::titleClicked, this,
            [this](int column) { RunGuarded(this, [=, this] { GridTitleClick(column); }); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { DBGridEh1DblClick(); }); });

    if (!m_def.paging.table.isEmpty()) {
        m_pagerFooter = new PagingFooter(this);
        layout->addWidget(m_pagerFooter);
        m_pager = std::make_unique<PagedList>(*m_rows, m_def.paging.table);
        m_pager->setKey(m_def.paging.key);
        m_pager->attachFooter(m_pagerFooter);
        m_pager->setPageSize(ReadListPageSize(m_def.formName, m_def.paging.forcedSize));
        m_pager->BuildCondition = [this] {
            const ListQuery query = m_def.queries.value(0);
            return ListConditions(m_rows->GetConnection()->dialect(), query, m_arguments, CurrentRun());
        };
        m_pager->HasPendingChanges = [] { return false; };
        m_pager->AfterReload = [this] { searchFinished(); };
    }

    if (m_def.searchAtOnce)
        tbHZClick();
}

ListWindow::~ListWindow() = default;

QPushButton *ListWindow::addButton(unsigned button, const QString &caption)
{
    if (!(m_def.buttons & button))
        return nullptr;
    auto *b = new QPushButton(caption, m_panel);
    b->setAutoDefault(false);
    m_panelRow->addWidget(b);
    return b;
}

void ListWindow::buildGrid()
{
    ui::DataGrid::LayoutUpdate update(*m_grid);
    for (const ListColumn &c : m_def.columns) {
        ui::DataGridColumn &column = m_grid->addColumn(c.field, c.caption);
        column.setVisible(!c.caption.isEmpty());
        if (m_def.totals == TotalRow::Footer) {
            if (c.total == ListTotal::Sum)
                column.setFooter(ui::FooterKind::Sum);
            else if (c.total == ListTotal::Caption)
                column.setFooter(ui::FooterKind::Text, m_def.totalCaption);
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

ListRun ListWindow::CurrentRun() const
{
    ListRun run;
    if (m_period) {
        run.from = m_period->from();
        run.to = m_period->to();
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
    for (const QString &name : m_def.requiredArguments)
        if (Argument(name).isEmpty()) {
            m_rows->Close();
            return;
        }
    BusyCursor busy;
    if (m_pager) {
        m_pager->reloadFirstPage();
        return;
    }
    runSearch();
    searchFinished();
}

void ListWindow::runSearch()
{
    if (m_def.query) {
        openRows(ListStatement(m_rows->GetConnection()->dialect(), m_def.queries.value(0), m_arguments, CurrentRun()));
        return;
    }
    // A new search keeps the order and the text filter chosen before.
    const QString sort = m_rows->Active() ? m_rows->Sort() : QString();
    RunList(MainDb(), m_def, m_arguments, CurrentRun(), *m_rows);
    if (!sort.isEmpty())
        SortList(*m_rows, sort);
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

void ListWindow::OpenStatement(const BoundStatement &statement)
{
    BusyCursor busy;
    openRows(statement);
    searchFinished();
}

void ListWindow::searchFinished()
{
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
    // A query window without a code of its own offers its fields, matched with the shared items.
    TFormCX_TJ dialog(this, m_def.query && m_def.conditionCode.isEmpty() ? m_rows : nullptr, m_def.conditionCode);
    if (ui::runModal(dialog) == QDialog::Accepted)
        m_conditionValue = dialog.Condition();
}

void ListWindow::tbDCClick()
{
    if (!m_rows->Active())
        return;
    ExportToExcel(*m_grid, title(), QStringLiteral("黑体"), 18, this);
}

void ListWindow::tbPrintClick()
{
    if (!m_rows->Active())
        return;
    QString header;
    if (m_period && !m_def.print.periodHeader.isEmpty())
        header = m_def.print.periodHeader + m_period->from().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("至")
                 + m_period->to().toString(QStringLiteral("yyyy-MM-dd"));
    PrintDataSet(title(), header, QStringLiteral("制表日期：") + BusinessDate().toString(QStringLiteral("yyyy-MM-dd")),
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
    if (m_grid->toggleSort(column) && !m_def.query)
        SortList(*m_rows, m_rows->Sort());
}

void ListWindow::DBGridEh1DblClick()
{
    if (!m_def.drillDown || !m_rows->Active() || m_rows->IsEmpty() || IsTotalRow(*m_rows))
        return;
    m_def.drillDown(*this);
}

void ListWindow::closeEvent(QCloseEvent *event)
{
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
    if (m_placed || m_def.modal)
        return;
    m_placed = true;
    PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
}

void ListWindow::keyPressEvent(QKeyEvent *event)
{
    if (!ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

} // namespace lumora::forms
