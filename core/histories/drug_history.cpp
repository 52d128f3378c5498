/*
 * Lists one drug's purchase, sales and loan documents and its stock by department and warehouse,
 * and shows them in dialogs. Each history is filled in memory: prepareRows sets up the columns,
 * SQL built with bound parameters supplies the records, appendRow copies them, then updateTotalRow
 * and SortHistory finish the list. The total is a record of the same dataset, marked by
 * kHistoryTotalFlag = 1, and summing, filtering and sorting all depend on that mark. The stock
 * list runs its query straight through the dataset and leaves the total to the grid footer. The
 * dialogs own the datasets and call these functions again when the period, partner text,
 * department or drug changes.
 */
#include "core/histories/drug_history.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::core {

namespace {

// One column of an in-memory history. The name is read as Latin-1 and the label as UTF-8, so
// Chinese text belongs in the label alone.
struct RowField
{
    const char *name;
    db::FieldType type;
    const char *label; // empty: hidden
    int size = 0;
};

// Gives an unused dataset the history's columns, or empties one that has them, as a memory
// dataset with the total row sorted last.
void prepareRows(db::Dataset &rows, const QList<RowField> &fields, const QString &sort)
{
    // The old filter and sort go before the new rows come in, so a reload neither hides records
    // nor reorders them while they are being appended.
    rows.Close();
    rows.SetFiltered(false);
    rows.SetFilter(nullptr);
    rows.SetSort({});
    // Columns are built once and kept on later loads, so a dataset must stay with the kind of
    // history it was first opened for: a purchase list keeps its supplier heading, and a borrowing
    // list has no lending columns.
    if (rows.FieldCount() == 0) {
        for (const RowField &f : fields) {
            db::Field &field = rows.AddField(QLatin1String(f.name), f.type, f.size);
            if (*f.label)
                field.SetDisplayLabel(QString::fromUtf8(f.label));
            else
                field.SetVisible(false);
        }
        rows.AddField(kHistoryTotalFlag, db::FieldType::Integer).SetVisible(false);
    }
    rows.CreateDataSet();
    ApplyFieldDecimals(rows);
    // The order is merely remembered here. It is applied by SortHistory after the rows and the
    // total are in place, with defaultSort reading this property back.
    rows.setProperty("historySort", sort);
}

bool isTotalRow(const db::Dataset &rows)
{
    return rows.FieldByName(kHistoryTotalFlag).AsInteger() == 1;
}

// The sums of the rows the filter lets through into the total row; `difference` (when given)
// is the first sum less the second.
void updateTotalRow(db::Dataset &rows, const QStringList &sumColumns, const QString &difference = {})
{
    // One running sum per column, in the order of sumColumns. With no rows they stay 0, so an
    // empty history still gets a total row of zeros.
    QList<double> sums(sumColumns.size(), 0.0);
    bool found = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // The existing total must not be added to itself. Skipping it lets the function run again
        // after each filter change.
        if (isTotalRow(rows)) {
            found = true;
            continue;
        }
        for (int i = 0; i < sumColumns.size(); ++i)
            sums[i] += rows.FieldByName(sumColumns.at(i)).AsFloat();
    }
    // The first call after a load creates the total row, and later calls overwrite it. This works
    // only while the total row passes the active filter; if it were hidden, a second one would be
    // appended.
    if (!found) {
        rows.Append();
        rows.FieldByName(kHistoryTotalFlag).SetAsInteger(1);
        rows.FieldByName(QStringLiteral("ID")).SetAsString(kHistoryTotalText);
    } else {
        // The loop above left the cursor past the last row, so the total has to be found again
        // before it can be edited.
        rows.Locate(kHistoryTotalFlag, {1});
        rows.Edit();
    }
    // Rounding to four decimals removes floating-point residue: 0.1 + 0.2 adds up to slightly more
    // than 0.3 and is stored as 0.3.
    for (int i = 0; i < sumColumns.size(); ++i)
        rows.FieldByName(sumColumns.at(i)).SetAsFloat(roundHalfAway(sums.at(i), 4));
    // Taken from the unrounded sums, so the two roundings above do not add up. Sums of 70 and 30
    // put 40 in the difference column.
    if (!difference.isEmpty() && sums.size() >= 2)
        rows.FieldByName(difference).SetAsFloat(roundHalfAway(sums.at(0) - sums.at(1), 4));
    rows.Post();
}

// " and <column> like ?" for a department and its sections, or the operator's data scope for "%".
QString departmentClause(const QString &column, const QString &department, QVariantList &params)
{
    // "%" stands for all departments. It is replaced by the operator's data scope, and an empty
    // scope adds neither a clause nor a parameter.
    if (department == QLatin1String("%")) {
        const SqlCondition scope = DataScopeCondition(column);
        if (scope.isEmpty())
            return {};
        params << scope.params;
        return QStringLiteral(" and (%1)").arg(scope.sql);
    }
    // The value is appended at the moment its placeholder is added to the SQL. Parameters are
    // bound by position, so callers must add clauses and values in the same order.
    params << db::LikePrefix(department);
    return QStringLiteral(" and ") + MainDb().dialect().likeTest(column);
}

// The drug and its batch pattern; a missing batch counts as an empty one, so "%" lists every line.
QString lineSelection(const DrugHistoryScope &scope, QVariantList &params)
{
    // Drug first, then batch, matching the two placeholders in the returned text. The batch is
    // compared with the dialect's LIKE operator, so it may be a pattern.
    params << scope.drug << scope.batch;
    return QStringLiteral(" and M.YPBM=? and coalesce(M.SCPH,'') %1 ?").arg(MainDb().dialect().like());
}

// Copies the current query record by position: columns[i] receives q.value(i), so the list must
// follow the select order. An empty name skips that query column. The values in fixed are written
// afterwards and win over a query value for the same column.
void appendRow(db::Dataset &rows, const QStringList &columns, const QSqlQuery &q, const QVariantMap &fixed = {})
{
    rows.Append();
    for (int i = 0; i < columns.size(); ++i)
        if (!columns.at(i).isEmpty())
            rows.FieldByName(columns.at(i)).SetValue(q.value(i));
    for (auto it = fixed.cbegin(); it != fixed.cend(); ++it)
        rows.FieldByName(it.key()).SetValue(it.value());
    // Ordinary rows carry 0 and the total 1, so an ascending sort on the flag puts the total last.
    rows.FieldByName(kHistoryTotalFlag).SetAsInteger(0);
    rows.Post();
}

// The columns totalled in purchase and sales histories. The unit price DJ is left out because
// adding prices gives no useful figure.
const QStringList kDocumentSums{QStringLiteral("SL"), QStringLiteral("JE"), QStringLiteral("SE"), QStringLiteral("HJ")};

// A loan history's quantity columns: borrowed (lent), returned, still out.
QStringList loanColumns(LoanHistoryKind kind)
{
    // The order matters: OpenLoanHistory fills index 0 from opening stock and first movements,
    // index 1 from returns, and writes index 0 less index 1 into index 2.
    if (kind == LoanHistoryKind::BorrowedIn)
        return {QStringLiteral("JRSL"), QStringLiteral("GHSL"), QStringLiteral("WHSL")};
    return {QStringLiteral("JCSL"), QStringLiteral("SHSL"), QStringLiteral("WSSL")};
}

// The order a history opens in, behind its total flag.
QString defaultSort(db::Dataset &rows)
{
    return rows.property("historySort").toString();
}

} // namespace

QString DrugHistoryScope::CaptionSuffix() const
{
    // The codes are not shown, just the names and the batch pattern, so a scope over every batch
    // reads [批号:%].
    return QStringLiteral("[部门:") + departmentName + QStringLiteral("][仓库:") + warehouseName
           + QStringLiteral("][品名:") + drugName + QStringLiteral("][批号:") + batch + QLatin1Char(']');
}

// Fills rows with the purchase or sales lines of one drug in a period, newest first, and adds the
// total. Both kinds select the same eleven columns from different tables, so everything after the
// select is shared.
void OpenDocumentHistory(db::Dataset &rows, DocumentHistoryKind kind, const DrugHistoryScope &scope,
                         const QDate &from, const QDate &to)
{
    const bool purchase = kind == DocumentHistoryKind::Purchase;
    prepareRows(rows,
                {{"RQ", db::FieldType::DateTime, "单据日期"},
                 {"ID", db::FieldType::String, "单据号码", 30},
                 {"BMMC", db::FieldType::String, "部门", 50},
                 {"DWMC", db::FieldType::String, purchase ? "供货商" : "客户", 50},
                 {"SL", db::FieldType::Float, "数量"},
                 {"DJ", db::FieldType::Float, "单价"},
                 {"JE", db::FieldType::Float, "金额"},
                 {"SE", db::FieldType::Float, "税额"},
                 {"HJ", db::FieldType::Float, "价税合计"},
                 {"JBRMC", db::FieldType::String, "经办人", 20},
                 {"BZ", db::FieldType::String, "备注", 250}},
                QStringLiteral("RQ DESC;ID DESC"));

    QVariantList params;
    QString sql = purchase ? QStringLiteral("select Z.RQ,Z.ID,Z.BMMC,Z.DWMC,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ "
                                            "from RKD_ZB Z,RKD_MX M where Z.ID=M.ID")
                           : QStringLiteral("select Z.RQ,Z.ID,Z.BMMC,Z.DWMC,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ "
                                            "from XSD_ZB Z,XSD_MX M where Z.ID=M.ID");
    sql += departmentClause(QStringLiteral("Z.BMBM"), scope.department, params);
    // For "%" no test is added at all, which also keeps lines whose warehouse is null; an equality
    // test would drop them.
    if (scope.warehouse != QLatin1String("%")) {
        sql += QStringLiteral(" and M.CKBM=?");
        params << scope.warehouse;
    }
    sql += QStringLiteral(" and Z.SH=?");
    params << QStringLiteral("T");
    sql += lineSelection(scope, params);
    // The period runs to the end of its last day.
    sql += QStringLiteral(" and Z.RQ between ? and ? order by Z.RQ desc,Z.ID desc,M.XH");
    params << QDateTime(from, QTime(0, 0)) << QDateTime(to, QTime(23, 59, 59));

    QSqlQuery q = MainDb().query(sql, params);
    // Must stay in the same order as both select lists above, since appendRow matches them by
    // position.
    const QStringList columns{QStringLiteral("RQ"), QStringLiteral("ID"), QStringLiteral("BMMC"),
                              QStringLiteral("DWMC"), QStringLiteral("SL"), QStringLiteral("DJ"),
                              QStringLiteral("JE"), QStringLiteral("SE"), QStringLiteral("HJ"),
                              QStringLiteral("JBRMC"), QStringLiteral("BZ")};
    while (q.next())
        appendRow(rows, columns, q);
    // The total is added while the dataset is still unsorted. The sort that follows moves it to
    // the end and keeps it there.
    updateTotalRow(rows, kDocumentSums);
    SortHistory(rows, defaultSort(rows));
    rows.First();
}

// Merges three sources into one list for the drug: opening stock, the borrowing or lending
// documents, and the returns. No period applies, since the amount still out depends on every
// movement.
void OpenLoanHistory(db::Dataset &rows, LoanHistoryKind kind, const DrugHistoryScope &scope)
{
    const bool borrowed = kind == LoanHistoryKind::BorrowedIn;
    const QStringList quantities = loanColumns(kind);
    prepareRows(rows,
                {{"SORT", db::FieldType::Integer, ""},
                 {"RQ", db::FieldType::DateTime, "单据日期"},
                 {"LX", db::FieldType::String, "单据类型", 16},
                 {"ID", db::FieldType::String, "单据编号", 30},
                 {"DWMC", db::FieldType::String, "往来单位", 50},
                 {borrowed ? "JRSL" : "JCSL", db::FieldType::Float, borrowed ? "借入数量" : "借出数量"},
                 {borrowed ? "GHSL" : "SHSL", db::FieldType::Float, borrowed ? "归还数量" : "收回数量"},
                 {borrowed ? "WHSL" : "WSSL", db::FieldType::Float, borrowed ? "尚未归还" : "尚未收回"},
                 {"BMMC", db::FieldType::String, "部门", 50},
                 {"JBRMC", db::FieldType::String, "经办人", 20},
                 {"BZ", db::FieldType::String, "备注", 250}},
                QStringLiteral("RQ;SORT;ID"));

    // Every query below leaves out its warehouse test in this case. Opening stock holds the
    // warehouse on the line (M.CKBM), the movement documents on the header (Z.CKBM).
    const bool allWarehouses = scope.warehouse == QLatin1String("%");

    // The opening stock's borrowed (lent) quantity of each line.
    {
        // The placeholder for Z.SH is already in the select text, so its value starts the list;
        // drug, batch, department and warehouse follow in the order their clauses are added.
        QVariantList params{QStringLiteral("T")};
        QString sql = borrowed ? QStringLiteral("select Z.ID,Z.RQ,Z.BMMC,M.JRSL,Z.BZ from QCKCD_ZB Z,QCKCD_MX M "
                                                "where Z.ID=M.ID and Z.SH=?")
                               : QStringLiteral("select Z.ID,Z.RQ,Z.BMMC,M.JCSL,Z.BZ from QCKCD_ZB Z,QCKCD_MX M "
                                                "where Z.ID=M.ID and Z.SH=?");
        sql += lineSelection(scope, params);
        sql += departmentClause(QStringLiteral("Z.BMBM"), scope.department, params);
        if (!allWarehouses) {
            sql += QStringLiteral(" and M.CKBM=?");
            params << scope.warehouse;
        }
        QSqlQuery q = MainDb().query(sql + QStringLiteral(" order by Z.ID,M.XH"), params);
        // Opening rows leave the partner and handler blank because the query selects neither. SORT
        // 0 places them ahead of movements with the same RQ.
        while (q.next())
            appendRow(rows, {QStringLiteral("ID"), QStringLiteral("RQ"), QStringLiteral("BMMC"), quantities.at(0),
                             QStringLiteral("BZ")},
                      q, {{QStringLiteral("SORT"), 0}, {QStringLiteral("LX"), QStringLiteral("期初库存单")}});
    }

    // Borrowing in comes on goods-in of kind "0" and goes back on goods-out; lending mirrors it.
    // Any kind other than "0" is the return, as the posting counts it.
    struct Movement
    {
        const char *header, *lines, *caption;
        // True for the row matched by kind "0", false for the returns; it chooses between the two
        // LX tests below.
        bool first;
        // Breaks ties in the opening order RQ;SORT;ID: for equal RQ, opening stock (0) comes
        // before the loan (1) and the loan before its return (2).
        int sort;
        QString column;
    };
    // For borrowing, row one reads ORD into JRSL and row two reads OCD into GHSL. For lending the
    // tables change places and the columns become JCSL and SHSL.
    const Movement movements[] = {
        {borrowed ? "ORD_ZB" : "OCD_ZB", borrowed ? "ORD_MX" : "OCD_MX", borrowed ? "其它入库单" : "其它出库单",
         true, 1, quantities.at(0)},
        {borrowed ? "OCD_ZB" : "ORD_ZB", borrowed ? "OCD_MX" : "ORD_MX", borrowed ? "其它出库单" : "其它入库单",
         false, 2, quantities.at(1)},
    };
    for (const Movement &m : movements) {
        QVariantList params;
        QString sql = QStringLiteral("select Z.ID,Z.RQ,Z.DWMC,M.SL,Z.BMMC,Z.JBRMC,Z.BZ from %1 Z,%2 M where Z.ID=M.ID")
                          .arg(QLatin1String(m.header), QLatin1String(m.lines));
        sql += departmentClause(QStringLiteral("Z.BMBM"), scope.department, params);
        if (!allWarehouses) {
            sql += QStringLiteral(" and Z.CKBM=?");
            params << scope.warehouse;
        }
        // Both variants take the same two values in the same order. The coalesce makes a null LX
        // count as a return; a bare null <> '0' is unknown in SQL and would lose the row.
        sql += m.first ? QStringLiteral(" and Z.SH=? and Z.LX=?") : QStringLiteral(" and Z.SH=? and coalesce(Z.LX,'')<>?");
        params << QStringLiteral("T") << QStringLiteral("0");
        sql += lineSelection(scope, params);
        QSqlQuery q = MainDb().query(sql + QStringLiteral(" order by Z.ID,M.XH"), params);
        // M.SL is the fourth selected value and goes to m.column, so each row fills either the
        // loan quantity or the returned quantity and leaves the other unset.
        while (q.next())
            appendRow(rows,
                      {QStringLiteral("ID"), QStringLiteral("RQ"), QStringLiteral("DWMC"), m.column,
                       QStringLiteral("BMMC"), QStringLiteral("JBRMC"), QStringLiteral("BZ")},
                      q, {{QStringLiteral("SORT"), m.sort}, {QStringLiteral("LX"), QString::fromUtf8(m.caption)}});
    }

    // The outstanding column is filled on the total row alone. Opening stock of 20 plus 50
    // borrowed gives 70; with 30 returned, WHSL shows 40.
    updateTotalRow(rows, quantities.mid(0, 2), quantities.at(2));
    SortHistory(rows, defaultSort(rows));
    rows.First();
}

// Applies an order with the total flag in front, so the total stays last whichever column is
// sorted, in either direction. RQ DESC becomes the flag followed by RQ DESC; an empty sort leaves
// the flag alone.
void SortHistory(db::Dataset &rows, const QString &sort)
{
    QString rest = sort.trimmed();
    const QString prefix = kHistoryTotalFlag + QLatin1Char(';');
    // A sort read back from the dataset already begins with the flag. Stripping it first keeps the
    // prefix from piling up each time an order is saved and reapplied.
    if (rest.startsWith(prefix, Qt::CaseInsensitive))
        rest = rest.mid(prefix.size());
    rows.SetSort(rest.isEmpty() ? kHistoryTotalFlag : prefix + rest);
}

// Narrows a purchase or sales history to partners whose name contains the text, then recomputes
// the total over the rows left. It needs the DWMC and kDocumentSums columns, so loan histories
// cannot use it.
void FilterHistoryByPartner(db::Dataset &rows, const QString &text)
{
    if (!rows.Active())
        return;
    if (text.isEmpty()) {
        rows.SetFiltered(false);
    } else {
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        // The pattern is captured by value because the dataset keeps the filter after this
        // function returns. The total row is let through so that updateTotalRow finds it and edits
        // it instead of adding another.
        rows.SetFilter([pattern](db::Dataset &ds) {
            return isTotalRow(ds) || SqlLikeMatch(ds.FieldByName(QStringLiteral("DWMC")).AsString(), pattern);
        });
        rows.SetFiltered(true);
    }
    // Also needed when the filter has just been removed: the total still holds the narrowed sums
    // until it is recomputed over all rows.
    updateTotalRow(rows, kDocumentSums);
    rows.First();
}

// Loads one row per department and warehouse with the drug's summed quantity. A named department
// is matched exactly, without its sections, and scoped is consulted only when the department is
// "%".
void OpenStockDistribution(db::Dataset &rows, const QString &department, const QString &drug, bool scoped)
{
    QVariantList params;
    QString sql = QStringLiteral("select K.BMBM,B.MC as BMMC,K.CKBM,K.CKMC,sum(K.KYSL) as KCSL "
                                 "from KC_KCDTB K,BM_BM B where K.BMBM=B.BM");
    if (department != QLatin1String("%")) {
        sql += QStringLiteral(" and K.BMBM=?");
        params << department;
    } else if (scoped) {
        const SqlCondition scope = DataScopeCondition(QStringLiteral("K.BMBM"));
        if (!scope.isEmpty()) {
            sql += QStringLiteral(" and (%1)").arg(scope.sql);
            params << scope.params;
        }
    }
    // The drug's placeholder comes last in the text, so its value is appended after those of the
    // department or data scope.
    sql += QStringLiteral(" and K.YPBM=? group by K.BMBM,B.MC,K.CKBM,K.CKMC order by K.BMBM,K.CKBM");
    params << drug;
    rows.Close();
    rows.SetConnection(&MainDb());
    rows.SetSQL(sql);
    rows.SetParams(params);
    rows.Open();
}

// ---- the dialogs -------------------------------------------------------------------------------

DrugHistoryDialog::DrugHistoryDialog(QWidget *owner, const QString &formName, const QString &caption,
                                     const QString &title, const DrugHistoryScope &scope)
    : QDialog(owner), m_scope(scope), m_title(title.isEmpty() ? caption + scope.CaptionSuffix() : title)
{
    // The shared frame: an empty top panel over a read-only grid bound to m_rows. Subclasses add
    // their own controls to the panel, call addButtons, and load the rows themselves. An empty
    // title makes export and print use the window caption with its scope suffix.
    setObjectName(formName);
    setWindowTitle(caption + scope.CaptionSuffix());
    resize(900, 520);

    auto *layout = new QVBoxLayout(this);
    m_top = new QWidget(this);
    auto *top = new QHBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_top);

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setReadOnly(true);
    m_grid->setDataset(&m_rows);
    layout->addWidget(m_grid, 1);
    connect(m_grid, &ui::DataGrid::titleClicked, this, [this](int column) { RunGuarded(this, [=, this] { GridTitleClick(column); }); });
}

void DrugHistoryDialog::addButtons()
{
    // The cast relies on the constructor having given m_top a QHBoxLayout. Call this after a
    // subclass has added its own controls, because the stretch pushes whatever follows to the
    // right edge.
    auto *top = static_cast<QHBoxLayout *>(m_top->layout());
    top->addStretch(1);
    m_export = new QPushButton(QStringLiteral("导出[&O]"), m_top);
    m_print = new QPushButton(QStringLiteral("打印[&P]"), m_top);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), m_top);
    for (QPushButton *b : {m_export, m_print, m_exit}) {
        // In a QDialog push buttons are auto-default, so Enter in an edit field could otherwise
        // trigger one of them.
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    connect(m_export, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbDCClick(); }); });
    connect(m_print, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { tbExitClick(); });
}

void DrugHistoryDialog::tbDCClick()
{
    ExportToExcel(m_rows, m_title, QStringLiteral("黑体"), 18, this);
}

void DrugHistoryDialog::tbPrintClick()
{
    PrintDataSet(m_title, QString(), QStringLiteral("制表日期：") + Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")),
                 m_rows, 9, false, 0, 0, this);
}

void DrugHistoryDialog::tbExitClick()
{
    reject();
}

void DrugHistoryDialog::GridTitleClick(int column)
{
    // The order the grid leaves on the dataset goes back through SortHistory, which puts the total
    // flag in front again.
    if (m_grid->toggleSort(column))
        SortHistory(m_rows, m_rows.Sort());
}

DocumentHistoryDialog::DocumentHistoryDialog(QWidget *owner, DocumentHistoryKind kind, const DrugHistoryScope &scope)
    : DrugHistoryDialog(owner,
                        kind == DocumentHistoryKind::Purchase ? QStringLiteral("FormCX_RKJL") : QStringLiteral("FormCX_XSJL"),
                        kind == DocumentHistoryKind::Purchase ? QStringLiteral("药品采购入库记录") : QStringLiteral("药品销售出库记录"),
                        kind == DocumentHistoryKind::Purchase ? QStringLiteral("采购入库记录") : QStringLiteral("销售出库记录"),
                        scope),
      m_kind(kind)
{
    auto *top = static_cast<QHBoxLayout *>(TopPanel()->layout());
    m_period = new QComboBox(TopPanel());
    m_period->setObjectName(QStringLiteral("ComboBox_sd"));
    FillPeriodCombo(m_period);
    m_from = new QDateEdit(TopPanel());
    m_to = new QDateEdit(TopPanel());
    for (QDateEdit *d : {m_from, m_to}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    // Without a valid session date the computer's date is used. The period opens from January 1 of
    // that year to that day.
    const QDate today = Session().CurrentRQ.isValid() ? Session().CurrentRQ : QDate::currentDate();
    m_from->setDate(QDate(today.year(), 1, 1));
    m_to->setDate(today);
    auto *search = new QPushButton(QStringLiteral("汇总[&H]"), TopPanel());
    search->setAutoDefault(false);
    m_filter = new QLineEdit(TopPanel());
    m_filter->setObjectName(QStringLiteral("Edit_Filter"));

    top->addWidget(m_period);
    top->addWidget(new QLabel(QStringLiteral("从"), TopPanel()));
    top->addWidget(m_from);
    top->addWidget(new QLabel(QStringLiteral("到"), TopPanel()));
    top->addWidget(m_to);
    top->addWidget(search);
    top->addWidget(new QLabel(kind == DocumentHistoryKind::Purchase ? QStringLiteral("过滤[供货商]：")
                                                                    : QStringLiteral("过滤[客户]："),
                              TopPanel()));
    top->addWidget(m_filter);
    addButtons();

    // Signals are connected after the starting dates are set, so building the form causes no extra
    // loads; the call at the end does the first one.
    connect(m_period, &QComboBox::currentIndexChanged, this, [this] { ComboBox_sdChange(); });
    connect(search, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbHZClick(); }); });
    connect(m_filter, &QLineEdit::textChanged, this, [this] { RunGuarded(this, [this] { Edit_FilterChange(); }); });

    tbHZClick();
}

void DocumentHistoryDialog::tbHZClick()
{
    // Loading resets the order and removes the filter, so the user's order is saved beforehand and
    // the text is read again from the box afterwards. On the first load the dataset is inactive
    // and the default order stands.
    const QString sort = Rows().Active() ? Rows().Sort() : QString();
    OpenDocumentHistory(Rows(), m_kind, Scope(), m_from->date(), m_to->date());
    if (!sort.isEmpty())
        SortHistory(Rows(), sort);
    if (!m_filter->text().isEmpty())
        FilterHistoryByPartner(Rows(), m_filter->text());
    Rows().First();
}

void DocumentHistoryDialog::ComboBox_sdChange()
{
    // The period choice goes to the two date fields. Neither they nor this slot run the query; the
    // rows follow at the next tbHZClick.
    ApplyPeriod(m_period->currentText(), m_from, m_to);
}

void DocumentHistoryDialog::Edit_FilterChange()
{
    // Runs on each change of the text and works on the rows already loaded, without going back to
    // the database.
    FilterHistoryByPartner(Rows(), m_filter->text());
}

namespace {

DrugHistoryScope scopeOf(const QString &department, const QString &departmentName, const QString &warehouse,
                         const QString &warehouseName, const QString &drug, const QString &drugName,
                         const QString &batch)
{
    // Values are matched to DrugHistoryScope by position. All seven are strings, so a swapped pair
    // would still compile.
    return {department, departmentName, warehouse, warehouseName, drug, drugName, batch};
}

} // namespace

// Bundles the separate arguments into a scope and fixes the kind; the base class does all the
// work, including the first load.
TFormCX_RKJL::TFormCX_RKJL(QWidget *owner, const QString &department, const QString &departmentName,
                           const QString &warehouse, const QString &warehouseName, const QString &drug,
                           const QString &drugName, const QString &batch)
    : DocumentHistoryDialog(owner, DocumentHistoryKind::Purchase,
                            scopeOf(department, departmentName, warehouse, warehouseName, drug, drugName, batch))
{
}

TFormCX_XSJL::TFormCX_XSJL(QWidget *owner, const QString &department, const QString &departmentName,
                           const QString &warehouse, const QString &warehouseName, const QString &drug,
                           const QString &drugName, const QString &batch)
    : DocumentHistoryDialog(owner, DocumentHistoryKind::Sales,
                            scopeOf(department, departmentName, warehouse, warehouseName, drug, drugName, batch))
{
}

LoanHistoryDialog::LoanHistoryDialog(QWidget *owner, LoanHistoryKind kind, const DrugHistoryScope &scope)
    : DrugHistoryDialog(owner, kind == LoanHistoryKind::BorrowedIn ? QStringLiteral("FormKc103") : QStringLiteral("FormKc104"),
                        kind == LoanHistoryKind::BorrowedIn ? QStringLiteral("药品借入记录") : QStringLiteral("药品借出记录"),
                        QString(), scope)
{
    // There is no period or partner filter here, so the panel holds just the buttons and the rows
    // are loaded once, at construction.
    addButtons();
    OpenLoanHistory(Rows(), kind, scope);
}

TFormKc103::TFormKc103(QWidget *owner, const QString &department, const QString &departmentName,
                       const QString &warehouse, const QString &warehouseName, const QString &drug,
                       const QString &drugName, const QString &batch)
    : LoanHistoryDialog(owner, LoanHistoryKind::BorrowedIn,
                        scopeOf(department, departmentName, warehouse, warehouseName, drug, drugName, batch))
{
}

TFormKc104::TFormKc104(QWidget *owner, const QString &department, const QString &departmentName,
                       const QString &warehouse, const QString &warehouseName, const QString &drug,
                       const QString &drugName, const QString &batch)
    : LoanHistoryDialog(owner, LoanHistoryKind::LentOut,
                        scopeOf(department, departmentName, warehouse, warehouseName, drug, drugName, batch))
{
}

// ---- stock distribution ------------------------------------------------------------------------

TFormKc006::TFormKc006(QWidget *owner, const QString &department, const QString &drug) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormKc006"));
    setWindowTitle(QStringLiteral("药品库存分布"));
    resize(640, 460);

    auto *layout = new QVBoxLayout(this);
    auto *row1 = new QHBoxLayout;
    m_department = new QComboBox(this);
    m_department->setObjectName(QStringLiteral("ComboBox_BM"));
    m_drug = new QLineEdit(this);
    m_drug->setObjectName(QStringLiteral("Edit_YPBM"));
    m_drugButton = new QPushButton(QStringLiteral("..."), this);
    m_drugButton->setAutoDefault(false);
    // Without focus the button does not pull it from the drug field, so a click does not fire
    // editingFinished and look up half-typed text. Moving on with Enter also passes it by.
    m_drugButton->setFocusPolicy(Qt::NoFocus);
    row1->addWidget(new QLabel(QStringLiteral("部门："), this));
    row1->addWidget(m_department, 1);
    row1->addWidget(new QLabel(QStringLiteral("药品："), this));
    row1->addWidget(m_drug, 1);
    row1->addWidget(m_drugButton);
    layout->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    // Adds a caption and an empty value label; value is a reference to the member pointer, so the
    // call also sets m_name, m_spec and the others.
    auto label = [&](const QString &caption, QLabel *&value) {
        row2->addWidget(new QLabel(caption, this));
        value = new QLabel(this);
        row2->addWidget(value, 1);
    };
    label(QStringLiteral("品名："), m_name);
    label(QStringLiteral("规格："), m_spec);
    label(QStringLiteral("剂型："), m_form);
    label(QStringLiteral("厂家："), m_maker);
    label(QStringLiteral("单位："), m_unit);
    layout->addLayout(row2);

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setReadOnly(true);
    m_grid->setDataset(&m_rows);
    {
        ui::DataGrid::LayoutUpdate update(*m_grid);
        // Column names match the aliases selected by OpenStockDistribution. The two code columns
        // stay in the grid but hidden, and the names are shown.
        m_grid->addColumn(QStringLiteral("BMBM")).setVisible(false);
        m_grid->addColumn(QStringLiteral("BMMC"), QStringLiteral("部门")).setFooter(ui::FooterKind::Text, QStringLiteral("合 计"));
        m_grid->addColumn(QStringLiteral("CKBM")).setVisible(false);
        m_grid->addColumn(QStringLiteral("CKMC"), QStringLiteral("仓库"));
        m_grid->addColumn(QStringLiteral("KCSL"), QStringLiteral("数量")).setFooter(ui::FooterKind::Sum);
    }
    m_grid->setFooterVisible(true);
    layout->addWidget(m_grid, 1);

    // Operators without the right to see all stock stay within their data scope.
    m_scoped = CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_KC"));
    OpenDepartmentList(m_departments, true, m_scoped, QStringLiteral("ALL"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        m_department->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                              m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // findData returns -1 for a code that is not in the list; the first entry is chosen then. The
    // change signal is not connected yet, so this loads nothing.
    const int index = m_department->findData(department);
    m_department->setCurrentIndex(index >= 0 ? index : 0);

    connect(m_department, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { ComboBox_BMChange(); }); });
    connect(m_drug, &QLineEdit::textEdited, this, [this] { Edit_YPBMChange(); });
    connect(m_drug, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_YPBMExit(); }); });
    connect(m_drugButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btYPBMClick(); }); });

    // setText does not emit textEdited, so the code passed in does not count as typed and is
    // looked up exactly, without a message when nothing is found.
    m_drug->setText(drug);
    lookUpDrug(false);
}

TFormKc006::~TFormKc006() = default;

QString TFormKc006::departmentCode() const
{
    const QString code = m_department->currentData().toString();
    // An entry without a code, or an empty list, becomes "%", which OpenStockDistribution takes as
    // all departments.
    return code.isEmpty() ? QStringLiteral("%") : code;
}

void TFormKc006::Edit_YPBMChange()
{
    // Fires on user edits alone. The previous drug's details and stock disappear at once, so they
    // never stand beside text that no longer matches them.
    m_typed = true;
    clearDrug();
}

void TFormKc006::Edit_YPBMExit()
{
    // editingFinished can come twice for one entry, on Enter and again when focus leaves.
    // lookUpDrug resets m_typed, so the second signal does nothing.
    if (!m_typed)
        return;
    lookUpDrug(true);
}

void TFormKc006::btYPBMClick()
{
    QStringList list{QString(), QStringLiteral("0")};
    // If the picker returns false or leaves the list empty, the current drug and its stock stay as
    // they are.
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    // Just the first chosen entry is used, as an exact code.
    m_drug->setText(list.first());
    lookUpDrug(false);
}

void TFormKc006::ComboBox_BMChange()
{
    // m_drugCode is filled only while a drug is shown, so changing the department before one is
    // chosen runs no query.
    if (!m_drugCode.isEmpty())
        loadStock();
}

void TFormKc006::lookUpDrug(bool typed)
{
    // Reset before anything else, so later focus changes, including those around the message box,
    // do not start the same lookup again.
    m_typed = false;
    clearDrug();
    const QString text = m_drug->text().trimmed();
    if (text.isEmpty())
        return;
    db::Dataset drug(&MainDb());
    // Typed text may match by code, barcode, initials, name or approval number; text set by the
    // program is treated as an exact BM code.
    if (typed) {
        const SqlCondition q = TypedDrugQuery(MainDb().dialect(), text,
                                              TypedCode | TypedBarcode | TypedInitials | TypedName | TypedApproval,
                                              false);
        drug.SetSQL(q.sql);
        drug.SetParams(q.params);
    } else {
        drug.SetSQL(QStringLiteral("select * from BM_YP where BM=? order by LB,BM"));
        drug.SetParams({text});
    }
    drug.Open();
    if (drug.IsEmpty()) {
        if (typed)
            ShowMsgBox(this, QStringLiteral("无符合条件的药品！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    if (PickDrugRow(drug))
        return;
    showDrug(drug);
    loadStock();
}

void TFormKc006::showDrug(db::Dataset &drug)
{
    // Set before loadStock runs, which takes the drug from here and not from the edit field.
    m_drugCode = drug.FieldByName(QStringLiteral("BM")).AsString();
    {
        // The typed text, perhaps a barcode or name, is replaced by the drug's code without the
        // field sending out any signals.
        const QSignalBlocker block(m_drug);
        m_drug->setText(m_drugCode);
    }
    m_name->setText(drug.FieldByName(QStringLiteral("MC")).AsString());
    m_spec->setText(drug.FieldByName(QStringLiteral("GG")).AsString());
    m_form->setText(drug.FieldByName(QStringLiteral("JXMC")).AsString());
    m_maker->setText(drug.FieldByName(QStringLiteral("SCCJ")).AsString());
    m_unit->setText(drug.FieldByName(QStringLiteral("JLDW")).AsString());
}

void TFormKc006::clearDrug()
{
    // Code, labels and rows are cleared together, so an empty m_drugCode goes with an empty grid.
    m_drugCode.clear();
    for (QLabel *l : {m_name, m_spec, m_form, m_maker, m_unit})
        l->clear();
    m_rows.Close();
}

void TFormKc006::loadStock()
{
    OpenStockDistribution(m_rows, departmentCode(), m_drugCode, m_scoped);
}

void TFormKc006::keyPressEvent(QKeyEvent *event)
{
    // Enter, on the main keys or the keypad, moves to the next field instead of reaching QDialog,
    // which would press a default button. Leaving the drug field this way also completes its
    // entry.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace lumora::core
