/*
 * Searches business documents of many kinds through one window. The side list SQL_DJ holds the
 * kinds; moving in it runs SQL_DJAfterScroll, which sets m_table, m_kind, m_columns and
 * m_lineTable and enables the controls that fit. tbHZClick then has FinderStatement turn those
 * controls into one bound query, and openResult shows it in the main grid. Printing, export,
 * opening a document and the administrator's batch all work on that result. Whatever reads the
 * header's columns relies on m_table being set first.
 */
#include "reports/finder/document_finder.h"

#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/lists/query_conditions.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "reports/finder/document_batch.h"
#include "reports/report_frame.h"
#include "schema/catalog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumora::reports {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kAll = QStringLiteral("%");
const QString kUnavailable = QStringLiteral("（未提供）");

forms::ListWindowDef FinderDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormCX_FindDJ");
    d.caption = QStringLiteral("业务单据查找");
    d.size = QSize(1100, 600);
    d.modal = false;
    d.query = true;
    d.period = forms::ListPeriod::Today;
    d.searchAtOnce = false;
    d.sortByTitle = false;
    // The finder's own toolbar: each action checks the kind's right first.
    d.buttons = 0;
    d.print.landscape = true;
    return d;
}

// A header table the catalogue declares as a document's.
const schema::Table *documentHeader(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    // A table counts as a document header only if it has a bill name; others, line tables
    // included, give null even when the catalogue knows them.
    return t && !t->billName.isEmpty() ? t : nullptr;
}

// The registered kind's line table, when the catalogue holds it with its drug column.
QString registeredLineTable(const QString &table)
{
    // Every failed step gives an empty name, which the window takes as "no search by drug lines".
    const admin::OpenerKey *key = admin::FindOpenerKey(table);
    const documents::DocumentKind *kind = key ? documents::FindDocumentKind(key->kind) : nullptr;
    // The key may lead to a kind stored under another header. Its lines would then be matched by
    // ID against the wrong documents, so the headers must agree.
    if (!kind || kind->headerTable().compare(table, Qt::CaseInsensitive) != 0)
        return {};
    const schema::Table *lines = schema::catalog().find(kind->lineTable());
    return lines && lines->column(QStringLiteral("YPBM")) && lines->column(QStringLiteral("ID")) ? lines->name
                                                                                                 : QString();
}

// The word's text as SQL: its values and texts are the finder's own constants.
QString wordExpression(const FinderWord &word)
{
    // For a source S with the values 1 = a and 2 = b and the remainder c this gives: case Z.S when
    // '1' then 'a' when '2' then 'b' else 'c' end. Nothing is escaped, so the constants must not
    // contain a quote.
    QString sql = QStringLiteral("case Z.%1").arg(word.source);
    for (const auto &[value, text] : word.values)
        sql += QStringLiteral(" when '%1' then '%2'").arg(value, text);
    return sql + QStringLiteral(" else '%1' end").arg(word.other);
}

} // namespace

TFormCX_FindDJ::TFormCX_FindDJ(QWidget *owner)
    : forms::ListWindow(owner, FinderDef()), SQL_DJ(&MainDb()), m_departments(&MainDb()), m_categories(&MainDb())
{
    Grid()->setObjectName(QStringLiteral("DBGridEh2"));
    Grid()->setToolTip(QStringLiteral("双击 － 打开单据"));
    // True means the right is missing; shownColumns then hides the difference column. It is asked
    // once, so a change of rights shows only in a new window.
    m_differenceHidden = CheckSpecialRight(nullptr, QStringLiteral("SEE_CE"));
    // The controls must exist before loadKinds, which fills the side grid and ends by setting up
    // the controls for the first kind.
    buildControls();
    loadKinds();
}

TFormCX_FindDJ::~TFormCX_FindDJ() = default;

void TFormCX_FindDJ::buildControls()
{
    // The click handler is captured by value because the local std::function is gone when the
    // button is pressed. RunGuarded wraps each click, so the handlers need no wrapping of their
    // own.
    auto button = [this](const char *name, const char *caption, std::function<void()> click) {
        auto *b = new QPushButton(QString::fromUtf8(caption), Panel());
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        PanelRow()->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, click] { RunGuarded(this, click); });
        return b;
    };
    PanelRow()->addStretch(1);
    tbHZ = button("tbHZ", "汇总[&H]", [this] { tbHZClick(); });
    tbTJ = button("tbTJ", "条件[&T]", [this] { tbTJClick(); });
    tbPrint = button("tbPrint", "打印[&P]", [this] { tbPrintClick(); });
    tbDC = button("tbDC", "导出[&O]", [this] { tbDCClick(); });
    tbExit = button("tbExit", "退出[&E]", [this] { tbExitClick(); });
    btAuditALL = button("btAuditALL", "全部审核通过", [this] { btAuditALLClick(); });
    btCancelALL = button("btCancelALL", "全部取消审核", [this] { btCancelALLClick(); });
    // The buttons are only greyed out here; runBatch checks for the administrator again before it
    // does anything.
    btAuditALL->setEnabled(IsBuiltInAdministrator());
    btCancelALL->setEnabled(IsBuiltInAdministrator());

    auto *row = new QHBoxLayout;
    TopRows()->addLayout(row);
    // Leaving the box passes true, meaning typed text, and gets the wide search in Edit_YPBMExit.
    // The pick button's path passes false, as it already has an exact code.
    const CodeBox drug = AddCodeBox(this, row, QStringLiteral("药品名称："), QStringLiteral("Edit_YPBM"),
                                    QStringLiteral("btYPBM"), QStringLiteral("stYPMC"), [this] { Edit_YPBMChange(); },
                                    [this] { Edit_YPBMExit(true); }, [this] { btYPBMClick(); });
    Edit_YPBM = drug.edit;
    btYPBM = drug.button;
    stYPMC = drug.name;
    const CodeBox partner = AddCodeBox(this, row, QStringLiteral("往来单位："), QStringLiteral("Edit_WLDW"),
                                       QStringLiteral("btWLDW"), QStringLiteral("stWLDW"), [this] { Edit_WLDWChange(); },
                                       [this] { Edit_WLDWExit(true); }, [this] { btWLDWClick(); });
    Edit_WLDW = partner.edit;
    btWLDW = partner.button;
    stWLDW = partner.name;
    row->addStretch(1);

    auto *second = new QHBoxLayout;
    TopRows()->addLayout(second);
    lbBM1 = new QLabel(QStringLiteral("部    门："), this);
    lbBM1->setObjectName(QStringLiteral("lbBM1"));
    DBLookupComboboxEh_BM1 = new QComboBox(this);
    DBLookupComboboxEh_BM1->setObjectName(QStringLiteral("DBLookupComboboxEh_BM1"));
    lbBM2 = new QLabel(QStringLiteral("调入部门："), this);
    lbBM2->setObjectName(QStringLiteral("lbBM2"));
    DBLookupComboboxEh_BM2 = new QComboBox(this);
    DBLookupComboboxEh_BM2->setObjectName(QStringLiteral("DBLookupComboboxEh_BM2"));
    // Clinics included, within the operator's departments.
    OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    // Both boxes are filled from the same dataset, with the name as text and the code as data.
    for (QComboBox *box : {DBLookupComboboxEh_BM1, DBLookupComboboxEh_BM2}) {
        for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
            box->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                         m_departments.FieldByName(QStringLiteral("BM")).AsString());
        // findData gives -1 when there is no "%" entry; max turns that into the first item.
        box->setCurrentIndex(std::max(0, box->findData(kAll)));
    }
    second->addWidget(lbBM1);
    second->addWidget(DBLookupComboboxEh_BM1);
    second->addWidget(lbBM2);
    second->addWidget(DBLookupComboboxEh_BM2);
    second->addWidget(new QLabel(QStringLiteral("药品类别："), this));
    DBLookupComboboxEh_LB = new QComboBox(this);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    FillCategoryBox(DBLookupComboboxEh_LB, m_categories);
    second->addWidget(DBLookupComboboxEh_LB);

    RadioGroup1 = new QGroupBox(QStringLiteral("单据状态"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *states = new QHBoxLayout(RadioGroup1);
    m_states = new QButtonGroup(this);
    // The ids 0, 1 and 2 follow the order of the texts, and FinderStatement tests them by number.
    // Reordering the texts would change what each button filters.
    int id = 0;
    for (const QString &text : {QStringLiteral("全部"), QStringLiteral("已审核"), QStringLiteral("待审核")}) {
        auto *b = new QRadioButton(text, RadioGroup1);
        m_states->addButton(b, id++);
        states->addWidget(b);
    }
    m_states->button(0)->setChecked(true);
    second->addWidget(RadioGroup1);
    second->addStretch(1);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setToolTip(QStringLiteral("双击 － 汇总"));
    SetSideWidget(DBGridEh1, 180);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { tbHZClick(); }); });
}

void TFormCX_FindDJ::loadKinds()
{
    // A memory list: a kind whose form nobody registered is named so.
    SQL_DJ.AddField(QStringLiteral("TableName"), db::FieldType::String, 30);
    SQL_DJ.AddField(QStringLiteral("BillName"), db::FieldType::String, 60).SetDisplayLabel(QStringLiteral("单据类型"));
    SQL_DJ.CreateDataSet();
    MainDb().read(QStringLiteral("select TableName,BillName from GG_TB_ZB where BillName<>? and TableName<>? order by ID"),
                  QVariantList{QStringLiteral(""), QStringLiteral("CFD_ZB")}, [this](QSqlQuery &q) {
                      while (q.next()) {
                          // The trimmed name is used for the catalogue check and the form check
                          // and is stored in the list, so padding from the database cannot make
                          // them disagree.
                          const QString table = q.value(0).toString().trimmed();
                          // Only what the catalogue declares a document header is ever named in SQL.
                          if (!documentHeader(table))
                              continue;
                          SQL_DJ.Append();
                          SQL_DJ.FieldByName(QStringLiteral("TableName")).SetAsString(table);
                          SQL_DJ.FieldByName(QStringLiteral("BillName"))
                              .SetAsString(q.value(1).toString()
                                           + (DocumentFormRegistered(table) ? QString() : kUnavailable));
                          SQL_DJ.Post();
                      }
                  });
    DBGridEh1->setDataset(&SQL_DJ);
    DBGridEh1->addColumn(QStringLiteral("BillName"), QStringLiteral("单据类型"));
    // Attached after the list is filled, so that filling it does not run the handler for rows
    // still being built.
    SQL_DJ.AfterScroll = [this](db::Dataset &) { RunGuarded(this, [this] { SQL_DJAfterScroll(); }); };
    SQL_DJ.First();
    // Called outright so that the window is set up for the first kind in any case. It also covers
    // an empty list, where the search boxes end up disabled.
    SQL_DJAfterScroll();
}

// Moves only the cursor of the kind list; fitting the window to the kind is the work of
// SQL_DJAfterScroll. False means the table is not listed.
bool TFormCX_FindDJ::SelectKind(const QString &table)
{
    return SQL_DJ.Locate(QStringLiteral("TableName"), {table}, db::LocateOption::CaseInsensitive);
}

int TFormCX_FindDJ::StateIndex() const
{
    return m_states->checkedId();
}

void TFormCX_FindDJ::SetStateIndex(int index)
{
    // An unknown index leaves the state as it is. No search is run; the new state counts from the
    // next one.
    if (QAbstractButton *b = m_states->button(index))
        b->setChecked(true);
}

// Answers for the current m_table, so it is meaningful only after SQL_DJAfterScroll has set that.
// Without a document header the answer is false.
bool TFormCX_FindDJ::hasColumn(const QString &column) const
{
    const schema::Table *t = documentHeader(m_table);
    return t && t->column(column);
}

// Resets everything that belonged to the previous kind before reading the new one. The order
// matters: the table decides the columns, those decide which controls are enabled, and
// FinderStatement reads both.
void TFormCX_FindDJ::SQL_DJAfterScroll()
{
    // A condition set for the previous kind may name columns the new header does not have.
    SetCondition({});
    Rows().Close();
    m_table.clear();
    m_columns.clear();
    m_lineTable.clear();
    if (SQL_DJ.Active() && !SQL_DJ.IsEmpty()) {
        const QString table = SQL_DJ.FieldByName(QStringLiteral("TableName")).AsString();
        // Takes the catalogue's spelling of the name, since this is what goes into the SQL.
        if (const schema::Table *t = documentHeader(table))
            m_table = t->name;
    }
    if (const FinderKind *known = FindFinderKind(m_table)) {
        m_kind = *known;
    } else {
        // A kind the finder has no entry for still works: it gets the common columns, its table
        // name serves as opener key, and drugs can be searched if the header itself has YPBM.
        m_kind = FinderKind{};
        m_kind.table = m_table;
        m_kind.openerKey = m_table;
        m_kind.columns = CommonFinderColumns();
        m_kind.drugOnHeader = hasColumn(QStringLiteral("YPBM"));
    }
    for (const FinderColumn &c : std::as_const(m_kind.columns)) {
        // A word column exists only as an alias in the query, so the header is checked for the
        // column the word is computed from.
        const FinderWord *word = FindFinderWord(m_table, c.field);
        if (hasColumn(word ? word->source : c.field))
            m_columns << c;
    }
    // The line table is needed only when the drug code is not on the header; it stays empty if no
    // usable one is registered.
    if (m_kind.drugLines && !m_kind.drugOnHeader)
        m_lineTable = registeredLineTable(m_table);

    auto listed = [this](const char *field) {
        return std::any_of(m_columns.cbegin(), m_columns.cend(),
                           [field](const FinderColumn &c) { return c.field == QLatin1String(field); });
    };
    if (m_kind.twoDepartments) {
        DBLookupComboboxEh_BM1->setEnabled(true);
        lbBM1->setText(QStringLiteral("调出部门："));
        lbBM2->show();
        DBLookupComboboxEh_BM2->show();
    } else {
        lbBM1->setText(QStringLiteral("部    门："));
        lbBM2->hide();
        DBLookupComboboxEh_BM2->hide();
        // Two columns are needed: BMMC is the name shown and BMBM the code the filter compares.
        // With only one of them the box is disabled and set back to all.
        const bool department = listed("BMMC") && hasColumn(QStringLiteral("BMBM"));
        if (!department)
            DBLookupComboboxEh_BM1->setCurrentIndex(std::max(0, DBLookupComboboxEh_BM1->findData(kAll)));
        DBLookupComboboxEh_BM1->setEnabled(department);
    }
    const bool drugs = m_kind.drugOnHeader || !m_lineTable.isEmpty();
    Edit_YPBM->setEnabled(drugs);
    btYPBM->setEnabled(drugs);
    DBLookupComboboxEh_LB->setEnabled(drugs);
    // Disabled boxes are emptied too; otherwise an old drug would come back into force when a kind
    // with drugs is chosen again.
    if (!drugs) {
        Edit_YPBM->clear();
        stYPMC->clear();
        DBLookupComboboxEh_LB->setCurrentIndex(std::max(0, DBLookupComboboxEh_LB->findData(kAll)));
    }
    const bool partners = listed("DWMC") && hasColumn(QStringLiteral("DWBM"));
    Edit_WLDW->setEnabled(partners);
    btWLDW->setEnabled(partners);
    if (!partners) {
        Edit_WLDW->clear();
        stWLDW->clear();
    }
    if (m_table.isEmpty())
        return;
    // The kind's fields, no row: the condition dialog offers them.
    forms::BoundStatement empty = FinderStatement();
    // The first " where " is the statement's own, since subqueries come only after it; the word
    // texts in the select list must not contain it. The cut also takes away the old placeholders
    // and the order by, so the parameters are replaced by the one that is left.
    const qsizetype where = empty.sql.indexOf(QStringLiteral(" where "));
    empty.sql = empty.sql.left(where) + QStringLiteral(" where Z.ID=?");
    empty.params = {QString()};
    openResult(empty, shownColumns());
}

// The single place that decides which columns may be seen; both the select list and the grid use
// it. A hidden column is therefore not even fetched.
QList<FinderColumn> TFormCX_FindDJ::shownColumns() const
{
    const bool costHidden = Settings().CostHidden;
    QList<FinderColumn> shown;
    for (const FinderColumn &c : m_columns) {
        if (costHidden && m_kind.costColumns.contains(c.field))
            continue;
        if (m_kind.differenceNeedsRight && c.field == QLatin1String("ZCE") && m_differenceHidden)
            continue;
        shown << c;
    }
    return shown;
}

// Builds the query from the controls as they stand now. Table and column names are put into the
// text, while what the user typed or chose is bound, and each condition brings its own parameters
// so that their order matches the placeholders.
forms::BoundStatement TFormCX_FindDJ::FinderStatement() const
{
    const db::Dialect &dialect = MainDb().dialect();
    QStringList select;
    for (const FinderColumn &c : shownColumns()) {
        const FinderWord *word = FindFinderWord(m_table, c.field);
        select << (word ? wordExpression(*word) + QStringLiteral(" as ") + c.field : QStringLiteral("Z.") + c.field);
    }
    const bool stated = hasColumn(QStringLiteral("SH"));
    // The state the batch reads, never shown.
    if (stated)
        select << QStringLiteral("Z.SH");

    const forms::ListRun run = CurrentRun();
    // The end is exclusive and one day later, so times on the last day are included: day 3 to day
    // 5 becomes from day 3 at 00:00 up to, but not including, day 6 at 00:00.
    SqlCondition where(QStringLiteral("Z.RQ>=? and Z.RQ<?"),
                       QVariantList{QDateTime(run.from, QTime(0, 0)), QDateTime(run.to.addDays(1), QTime(0, 0))});
    // A chosen department is matched as a prefix. With "all" chosen, a scoped column is limited to
    // the operator's data scope instead, and an unscoped one gets no condition.
    auto department = [&](const QString &column, QComboBox *box, bool scoped) {
        const QString key = box->currentData().toString();
        if (!key.isEmpty() && key != kAll)
            where.andAlso(dialect.likeTest(column), {db::LikePrefix(key)});
        else if (scoped)
            where.andAlso(DataScopeCondition(column));
    };
    if (m_kind.twoDepartments) {
        department(QStringLiteral("Z.DCBMBM"), DBLookupComboboxEh_BM1, true);
        // Only the sending department is scoped, so an operator also finds transfers to
        // departments outside the scope.
        department(QStringLiteral("Z.DRBMBM"), DBLookupComboboxEh_BM2, false);
    } else if (DBLookupComboboxEh_BM1->isEnabled()) {
        department(QStringLiteral("Z.BMBM"), DBLookupComboboxEh_BM1, true);
    }
    const QString drug = Edit_YPBM->text().trimmed();
    if (Edit_YPBM->isEnabled() && !drug.isEmpty()) {
        // When the drug is on the lines, exists is used rather than a join, so a document with
        // three lines of the same drug is listed once.
        if (m_kind.drugOnHeader)
            where.andAlso(QStringLiteral("Z.YPBM=?"), {drug});
        else
            where.andAlso(QStringLiteral("exists(select 1 from %1 M where M.YPBM=? and M.ID=Z.ID)").arg(m_lineTable),
                          {drug});
    }
    const QString category = DBLookupComboboxEh_LB->currentData().toString();
    // The category is a prefix test on the drug master BM_YP, reached through the header's drug
    // code or through the lines. A disabled box is ignored.
    if (DBLookupComboboxEh_LB->isEnabled() && !category.isEmpty() && category != kAll) {
        const QString test = dialect.likeTest(QStringLiteral("Y.LB"));
        if (m_kind.drugOnHeader)
            where.andAlso(QStringLiteral("exists(select 1 from BM_YP Y where %1 and Y.BM=Z.YPBM)").arg(test),
                          {db::LikePrefix(category)});
        else
            where.andAlso(QStringLiteral("exists(select 1 from %1 M,BM_YP Y where M.YPBM=Y.BM and %2 and M.ID=Z.ID)")
                              .arg(m_lineTable, test),
                          {db::LikePrefix(category)});
    }
    const QString partner = Edit_WLDW->text().trimmed();
    if (Edit_WLDW->isEnabled() && !partner.isEmpty())
        where.andAlso(QStringLiteral("Z.DWBM=?"), {partner});
    // State 0 adds no condition, and neither does any state for a header without SH.
    if (stated && StateIndex() == 1)
        where.andAlso(QStringLiteral("Z.SH=?"), {QStringLiteral("T")});
    else if (stated && StateIndex() == 2)
        where.andAlso(QStringLiteral("Z.SH=?"), {QStringLiteral("F")});
    if (!run.condition.isEmpty())
        where.andAlso(run.condition);
    // The date order is also what the batch relies on when it walks the rows from the end; ID
    // settles equal dates.
    return {QStringLiteral("select %1 from %2 Z where %3 order by Z.RQ,Z.ID")
                .arg(select.join(QLatin1Char(',')), m_table, where.sql),
            where.params};
}

// Shows a statement's result in the grid: columns first, then the data, then labels, formats and
// footer, which need the opened fields. It serves both the empty preview of a kind and the real
// search.
void TFormCX_FindDJ::openResult(const forms::BoundStatement &statement, const QList<FinderColumn> &columns)
{
    ui::DataGrid *grid = Grid();
    {
        ui::DataGrid::LayoutUpdate update(*grid);
        grid->setFooterVisible(false);
        grid->clearColumns();
        for (const FinderColumn &c : columns)
            grid->addColumn(c.field, c.caption);
    }
    db::Dataset &rows = Rows();
    rows.Close();
    rows.SetSQL(statement.sql);
    rows.SetParams(statement.params);
    rows.Open();
    // Printing takes the dataset's visible fields under their labels.
    for (int i = 0; i < rows.FieldCount(); ++i) {
        db::Field &f = rows.Fields(i);
        const auto c = std::find_if(columns.cbegin(), columns.cend(), [&f](const FinderColumn &col) {
            return col.field.compare(f.Name(), Qt::CaseInsensitive) == 0;
        });
        // A field without a grid column, such as SH, is made invisible so that it does not appear
        // in print. Names are compared without case because a database may return them in its own.
        f.SetVisible(c != columns.cend());
        if (c != columns.cend())
            f.SetDisplayLabel(c->caption);
    }
    ApplyColumnFormats(*grid);
    // Comes after the general formats, so that a column's own format has the last word.
    for (const FinderColumn &c : columns)
        if (!c.format.isEmpty())
            if (ui::DataGridColumn *column = grid->columnByField(c.field))
                column->setDisplayFormat(c.format);
    SetupGridFooter(*grid, QStringLiteral("ID"), FinderSumColumns(m_table).join(QLatin1Char(',')));
}

void TFormCX_FindDJ::tbHZClick()
{
    // The right check returns true when the right is refused. This holds for printing and export
    // below as well.
    if (m_table.isEmpty() || CheckDocumentRight(m_table, QStringLiteral("See")))
        return;
    BusyCursor busy;
    openResult(FinderStatement(), shownColumns());
}

void TFormCX_FindDJ::tbTJClick()
{
    // The dialog takes its fields from the open result; the empty query run when a kind is chosen
    // makes it usable before the first search.
    if (m_table.isEmpty() || !Rows().Active())
        return;
    // The words are not columns of the header: they are not offered.
    QHash<QString, QString> columns;
    // Other fields are mapped to their column with the alias Z, so the condition fits into the
    // where clause of FinderStatement.
    for (const FinderColumn &c : std::as_const(m_columns))
        columns.insert(c.field, FindFinderWord(m_table, c.field) ? QString() : QStringLiteral("Z.") + c.field);
    TFormCX_TJ dialog(this, &Rows(), QString(), columns);
    if (ui::runModal(dialog) == QDialog::Accepted)
        SetCondition(dialog.Condition());
}

void TFormCX_FindDJ::tbPrintClick()
{
    if (m_table.isEmpty() || CheckDocumentRight(m_table, QStringLiteral("Print")))
        return;
    forms::ListWindow::tbPrintClick();
}

void TFormCX_FindDJ::tbDCClick()
{
    if (m_table.isEmpty() || CheckDocumentRight(m_table, QStringLiteral("Export")))
        return;
    forms::ListWindow::tbDCClick();
}

void TFormCX_FindDJ::Edit_YPBMChange()
{
    // An empty name marks the code as not looked up yet; Edit_YPBMExit searches only in that
    // state.
    stYPMC->clear();
}

// Resolves the text to one drug and fills in code and name. If nothing is found or the choice is
// cancelled, the text stays and the name remains empty, so the next exit searches again.
void TFormCX_FindDJ::Edit_YPBMExit(bool fromUser)
{
    const QString text = Edit_YPBM->text().trimmed();
    if (text.isEmpty() || !stYPMC->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    // The code exactly; typed, also the barcode exactly and the initials, name or approval number partly.
    QString sql = QStringLiteral("select * from BM_YP where BM=?");
    QVariantList params{text};
    if (fromUser) {
        const QString like = MainDb().dialect().like();
        sql += QStringLiteral(" or TM=? or JP %1 ? or MC %1 ? or PZWH %1 ?").arg(like);
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        // The values follow the placeholders BM, TM, JP, MC and PZWH. Typing abc binds abc twice
        // and then %abc% three times; a picked code binds just the first.
        params << text << pattern << pattern << pattern;
    }
    found.SetSQL(sql + QStringLiteral(" order by LB,BM"));
    found.SetParams(params);
    found.Open();
    if (found.IsEmpty()) {
        ShowMsgBox(this, QStringLiteral("无符合条件的药品！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (PickDrugRow(found))
        return;
    // The code goes in before the name, because a change of the code clears the name.
    Edit_YPBM->setText(found.FieldByName(QStringLiteral("BM")).AsString());
    stYPMC->setText(found.FieldByName(QStringLiteral("MC")).AsString());
}

void TFormCX_FindDJ::btYPBMClick()
{
    // No supplier, a single choice.
    QStringList list{QString(), QStringLiteral("0")};
    // The list carries the picker's arguments in and the chosen codes out, so it can be read only
    // after a successful return.
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    Edit_YPBM->setText(list.first());
    stYPMC->clear();
    Edit_YPBMExit(false);
}

void TFormCX_FindDJ::Edit_WLDWChange()
{
    stWLDW->clear();
}

void TFormCX_FindDJ::Edit_WLDWExit(bool fromUser)
{
    EnabledPartnerBoxExit(this, Edit_WLDW, stWLDW, fromUser);
}

void TFormCX_FindDJ::btWLDWClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // The picker gives both code and name, so no lookup is needed; the name comes second because
    // changing the code clears it.
    Edit_WLDW->setText(code);
    stWLDW->setText(name);
}

void TFormCX_FindDJ::DBGridEh1DblClick()
{
    DBGridEh2DblClick();
}

void TFormCX_FindDJ::DBGridEh2DblClick()
{
    if (m_table.isEmpty() || !Rows().Active() || Rows().IsEmpty())
        return;
    // Opens by the kind's opener key, which need not equal the table name.
    admin::OpenDocumentForm(this, m_kind.openerKey, Rows().FieldByName(QStringLiteral("ID")).AsString(),
                            admin::OpenMode::Show);
}

void TFormCX_FindDJ::btAuditALLClick()
{
    runBatch(admin::OpenMode::Audit, QStringLiteral("您确信要执行全部审核通过吗?"));
}

void TFormCX_FindDJ::btCancelALLClick()
{
    runBatch(admin::OpenMode::Cancel, QStringLiteral("您确信要执行全部取消审核吗?"));
}

// Takes the rows from the list shown, not from a new query, so the batch covers exactly what the
// last search found. Rows already in the wanted state are sorted out by RunDocumentBatch.
void TFormCX_FindDJ::runBatch(admin::OpenMode mode, const QString &question)
{
    if (!IsBuiltInAdministrator() || m_table.isEmpty())
        return;
    // The second button, No, is the default, so a stray Enter does not start the batch.
    if (ShowMsgBox(this, question, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The numbers and states are copied first, because the batch processes events and opens forms
    // while it runs. Without a SH column the list stays empty and nothing is handed over.
    QList<BatchRow> rows;
    db::Dataset &found = Rows();
    if (found.Active() && found.FindField(QStringLiteral("SH")))
        for (int i = 0; i < found.RecordCount(); ++i)
            rows << BatchRow{found.ValueAt(i, found.FieldByName(QStringLiteral("ID"))).toString(),
                             found.ValueAt(i, found.FieldByName(QStringLiteral("SH"))).toString()};
    // Whatever the documents' forms did, the list shows their states afterwards.
    auto refresh = [this] {
        // Must run on success and on failure alike; otherwise the grid would stay frozen. The
        // search is repeated with the current controls, so changed documents may drop out of a
        // state filter.
        Grid()->setUpdatesEnabled(true);
        ShowOpenForm(this);
        tbHZClick();
        ActivateFormTab(this);
    };
    Grid()->setUpdatesEnabled(false);
    try {
        RunDocumentBatch(this, m_table, rows, mode);
    } catch (...) {
        refresh();
        // Passed on after the refresh, so that the guard around the button's click still gets the
        // error.
        throw;
    }
    refresh();
}

} // namespace lumora::reports
