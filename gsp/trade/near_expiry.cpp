/*
 * Keeps the tracking records of stock batches close to their expiry: a register that lists them
 * and a dialog that enters or edits them. Rows reach the dialog's cached dataset through a
 * proposal built from stock, through two pickers, or through text typed into the drug and batch
 * columns, and they stay in memory until the save. The department chosen at the top steers the
 * stock queries and must be set before a drug is taken or the rows are saved. The save then stamps
 * date, department and operator on the rows and writes them in one transaction.
 */
#include "gsp/trade/near_expiry.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/checks.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

const QString kDay = QStringLiteral("YYYY-MM-DD");
const QString kPushSales = QStringLiteral("催销");
const QString kDrugLabel = QStringLiteral("药品编码");

// Trims, so that a field holding blanks counts as empty and a padded code matches the same code
// held by a combo box.
QString text(const db::Dataset &rows, const char *field)
{
    return rows.FieldByName(QLatin1String(field)).AsString().trimmed();
}

// Writes on a real difference alone. The save relies on this: setting a value is what takes a row
// out of Browse there, so a row that already holds the right date, department and operator is not
// posted again.
void setIfDifferent(db::Dataset &rows, const QString &field, const QVariant &value)
{
    db::Field &f = rows.FieldByName(field);
    if (f.Value() != value)
        f.SetValue(value);
}

// Record column, BM_YP column: what a chosen drug gives the row.
const QList<std::pair<QString, QString>> &drugCopies()
{
    // The typed lookup, the stock proposal and the drug picker share these pairs. The second name
    // must be a column of BM_YP and also appear in the select of NearExpiryProposal, because
    // FillNearExpiryRow reads the stock row by these names.
    static const QList<std::pair<QString, QString>> copies{
        {QStringLiteral("YPBM"), QStringLiteral("BM")},     {QStringLiteral("YPMC"), QStringLiteral("MC")},
        {QStringLiteral("TYMC"), QStringLiteral("TYMC")},   {QStringLiteral("YPGG"), QStringLiteral("GG")},
        {QStringLiteral("JXMC"), QStringLiteral("JXMC")},   {QStringLiteral("SCCJ"), QStringLiteral("SCCJ")},
        {QStringLiteral("PZWH"), QStringLiteral("PZWH")},   {QStringLiteral("JLDW"), QStringLiteral("JLDW")}};
    return copies;
}

// Handing over the copies lets TakeTypedDrug fill the drug fields of the row, so that TypeDrug has
// just the default measure left to set.
DrugLookup typedLookup()
{
    DrugLookup l;
    l.columns = TypedCode | TypedBarcode | TypedInitials;
    l.enabledOnly = true;
    l.copies = drugCopies();
    return l;
}

// A batch's expiry as the picker gives it (text) or as the stock row holds it.
QVariant expiryValue(const QString &text)
{
    // Ten characters are the length of the date part, so a time after it is cut off before
    // parsing. Text that is no such date, an empty one included, gives an empty variant, and the
    // field then holds no value instead of an invalid date.
    const QDateTime t = QDateTime::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    return t.isValid() ? QVariant(t) : QVariant();
}

} // namespace

// Builds the select piece by piece and adds each parameter together with its condition, so that
// the values follow the order of the marks: department, category, hidden-drug mark. The window is
// set per drug: with a JXQX of 30, a batch expiring today (0) or in 30 days is listed, while one
// at 31 days or one that expired yesterday (-1) is not.
SqlCondition NearExpiryProposal(const db::Dialect &dialect, const QString &department, const QString &category,
                                bool restricted)
{
    SqlCondition q(QStringLiteral("select Y.BM,Y.MC,Y.TYMC,Y.GG,Y.JXMC,Y.SCCJ,Y.PZWH,Y.JLDW,K.DWMC,K.SCPH,K.YXQZ,K.KCSL "
                                  "from BM_YP Y,KC_KCDTB K where Y.BM=K.YPBM and K.BMBM=? and K.KCSL>0"),
                   {department});
    // The category becomes a starts-with pattern, which brings in the sub-categories whose codes
    // begin with it: 01 also finds 0102. For "%" or an empty category the condition is left out
    // altogether.
    if (!category.isEmpty() && category != QLatin1String("%")) {
        q.sql += QStringLiteral(" and ") + dialect.likeTest(QStringLiteral("Y.LB"));
        q.params << db::LikePrefix(category);
    }
    // Calendar days from today to the expiry, both ends of the window counted.
    q.sql += QStringLiteral(" and Y.YXQX>0 and ") + dialect.dayDiff(dialect.today(), QStringLiteral("K.YXQZ"))
             + QStringLiteral(" between 0 and Y.JXQX");
    // The null test is needed because a comparison of null with "*" is not true in SQL; without
    // it, drugs that carry no mark at all would vanish for a restricted operator.
    if (restricted) {
        q.sql += QStringLiteral(" and (Y.BJ is null or Y.BJ<>?)");
        q.params << QStringLiteral("*");
    }
    // Has to be appended last, after the optional conditions.
    q.sql += QStringLiteral(" order by Y.LB,Y.BM,K.YXQZ,K.SCPH");
    return q;
}

// Copies the values, so the record shows the quantity that was in stock when the proposal was
// made. The column names differ between the two sides: the supplier goes from DWMC to GHQY and the
// quantity from KCSL to SL.
void FillNearExpiryRow(db::Dataset &record, const db::Dataset &stock)
{
    for (const auto &[target, source] : drugCopies())
        record.FieldByName(target).SetValue(stock.FieldByName(source).Value());
    record.FieldByName(QStringLiteral("GHQY")).SetValue(stock.FieldByName(QStringLiteral("DWMC")).Value());
    record.FieldByName(QStringLiteral("SCPH")).SetValue(stock.FieldByName(QStringLiteral("SCPH")).Value());
    record.FieldByName(QStringLiteral("YXQZ")).SetValue(stock.FieldByName(QStringLiteral("YXQZ")).Value());
    record.FieldByName(QStringLiteral("SL")).SetValue(stock.FieldByName(QStringLiteral("KCSL")).Value());
    // A starting value: the grid leaves this column open, so the operator can replace it.
    record.FieldByName(QStringLiteral("CS")).SetAsString(kPushSales);
}

// Drops the rows without a drug, stamps the remaining ones and then writes. The first two steps
// work on the cached rows, and the database is not written before ApplyUpdates.
void SaveNearExpiryRows(db::Connection &connection, db::Dataset &rows, const NearExpirySigning &s)
{
    // Posts the row still being edited, so that the values just typed are part of what is saved.
    if (rows.State() != db::DatasetState::Browse)
        rows.Post();
    // A row without a drug is no record: it would never be listed (the list joins the drugs).
    for (bool dropped = true; dropped;) {
        // A deletion moves the cursor, so the scan starts again from the first row after each one
        // and ends with a pass that deletes nothing. With the rows drug, blank, drug, blank, the
        // first pass removes the second row, the next pass the last one, and the third finds
        // nothing.
        dropped = false;
        for (rows.First(); !rows.Eof(); rows.Next())
            if (text(rows, "YPBM").isEmpty()) {
                rows.Delete();
                dropped = true;
                break;
            }
    }
    db::Transaction t(connection);
    for (rows.Last(); !rows.Bof(); rows.Prior()) {
        // The signing data is the same for the whole set, so rows entered together cannot end up
        // with different dates or departments.
        setIfDifferent(rows, QStringLiteral("RQ"), s.date);
        setIfDifferent(rows, QStringLiteral("BMBM"), s.department);
        setIfDifferent(rows, QStringLiteral("BMMC"), s.departmentName);
        setIfDifferent(rows, QStringLiteral("CZY"), s.operatorName);
        if (rows.State() != db::DatasetState::Browse)
            rows.Post();
    }
    // The order matters: ApplyUpdates sends the cached changes, the commit makes them permanent,
    // and CommitUpdates then forgets them. If the cache were cleared before the commit, a failed
    // commit would leave rows that look saved but are not in the table.
    rows.ApplyUpdates(false);
    t.commit();
    rows.CommitUpdates();
}

// Describes the list as data for RegisterWindow. The column names are read from the query by name,
// so a field renamed in the table must be changed here as well as in drugCopies and the dialog's
// grid.
RegisterDef NearExpiryRegister()
{
    const auto kDate = db::FieldType::DateTime;
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_JXQYPGZJL_List");
    r.caption = QStringLiteral("近效期药品跟踪记录");
    r.table = QStringLiteral("GSP_JXQYPGZJL");
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = QStringLiteral("登记日期：");
    r.departmentColumn = QStringLiteral("BMBM");
    // A row whose drug left the drug master is never listed.
    r.joined.table = QStringLiteral("BM_YP");
    // Z stands for the register's own table and Y for the joined drug master; the sort below uses
    // the same Z.
    r.joined.on = QStringLiteral("Z.YPBM=Y.BM");
    r.conditionCode = QStringLiteral("GSP_BM_YP");
    r.printName = QStringLiteral("JXQYPGZJL");
    r.sort = QStringLiteral("order by Z.ID");
    r.columns = {Column("RQ", "登记日期", kDate, kDay), Column("BMMC", "部门"), Column("YPBM", ""),
                 Column("YPMC", "药品名称"), Column("TYMC", "通用名称"), Column("YPGG", "规格"), Column("JXMC", "剂型"),
                 Column("SCCJ", "生产厂家"), Column("PZWH", "批准文号"), Column("GHQY", "供货企业"),
                 Column("SCPH", "产品批号"), Column("YXQZ", "有效期", kDate, kDay), Column("JLDW", "单位"),
                 Column("SL", "数量", db::FieldType::Float), Column("CS", "采取措施"), Column("CZY", "操作员"),
                 Column("BZ", "备注")};
    // Null rows open the dialog for a new record, otherwise the current one is edited. The form
    // lives on the stack, so it has to run modally: a plain show would return and destroy it at
    // once.
    r.openEntry = [](QWidget *owner, db::Dataset *rows) {
        TFormGSP_JXQYPGZJL_Add form(owner, rows);
        ui::runModal(form);
    };
    return r;
}

// ---- the dialog ------------------------------------------------------------------------------

TFormGSP_JXQYPGZJL_Add::TFormGSP_JXQYPGZJL_Add(QWidget *owner, db::Dataset *list)
    : QDialog(owner), m_list(list), m_rows(&MainDb()), m_departments(&MainDb()), m_categories(&MainDb())
{
    // The order in this constructor counts. The load at the end sets the department box and the
    // date, so those controls and the department list must exist and be filled by then.
    setObjectName(QStringLiteral("TFormGSP_JXQYPGZJL_Add"));
    setWindowTitle(QStringLiteral("近效期药品跟踪记录") + (list ? QStringLiteral("－编辑") : QStringLiteral("－新增")));
    resize(1000, 560);
    // True: the operator may not see hidden drugs.
    m_restricted = CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    DBLookupComboBox_BM = new QComboBox(this);
    DBLookupComboBox_BM->setObjectName(QStringLiteral("DBLookupComboBox_BM"));
    OpenDepartmentList(m_departments, true, true, QString());
    // The box shows MC and carries the trimmed BM as item data. Department() and the searches in
    // load() work on that data, not on the shown text.
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboBox_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(), text(m_departments, "BM"));
    DateTimePicker_RQ = new QDateEdit(this);
    DateTimePicker_RQ->setObjectName(QStringLiteral("DateTimePicker_RQ"));
    DateTimePicker_RQ->setCalendarPopup(true);
    DateTimePicker_RQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    top->addWidget(new QLabel(QStringLiteral("部门："), this));
    top->addWidget(DBLookupComboBox_BM);
    top->addWidget(new QLabel(QStringLiteral("登记日期："), this));
    top->addWidget(DateTimePicker_RQ);
    // Adds the button at the current end of the top row, so the order of the calls is the order on
    // screen. Auto-default is switched off because Enter in a QDialog could otherwise press one of
    // these buttons while a value is being typed.
    const auto button = [this, top](const char *name, const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setToolTip(hint);
        top->addWidget(b);
        return b;
    };
    QPushButton *first = button("btFirst", QStringLiteral("|<"), QStringLiteral("首行"));
    QPushButton *prior = button("btPrior", QStringLiteral("<"), QStringLiteral("上行"));
    QPushButton *next = button("btNext", QStringLiteral(">"), QStringLiteral("下行"));
    QPushButton *last = button("btLast", QStringLiteral(">|"), QStringLiteral("尾行"));
    btInsert = button("btInsert", QStringLiteral("+"), QStringLiteral("增加"));
    btDelete = button("btDelete", QStringLiteral("-"), QStringLiteral("删除"));
    top->addStretch();
    btSave = button("btSave", QStringLiteral("保存(&S)"), {});
    btExit = button("btExit", QStringLiteral("退出(&E)"), {});
    connect(first, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { m_rows.First(); }); });
    connect(prior, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { m_rows.Prior(); }); });
    connect(next, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { m_rows.Next(); }); });
    connect(last, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { m_rows.Last(); }); });
    connect(btInsert, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { m_rows.Insert(); }); });
    // The navigator's delete asks nothing.
    connect(btDelete, &QPushButton::clicked, this, [this] {
        RunGuarded(this, [this] {
            if (!m_rows.IsEmpty())
                m_rows.Delete();
        });
    });
    connect(btSave, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    layout->addWidget(DBGrid1, 1);
    const QColor blue(Qt::blue);
    // In the calls below the blue title goes with the columns that are not read-only, so the
    // operator sees what to fill in. The column is returned so that a caller can add one more
    // setting to it.
    const auto gridColumn = [this, blue](const char *field, const char *title, bool readOnly, bool entered) {
        ui::DataGridColumn &c = DBGrid1->addColumn(QLatin1String(field), QString::fromUtf8(title));
        c.setReadOnly(readOnly);
        if (entered)
            c.setTitleColor(blue);
        return &c;
    };
    // This column and SCPH can be filled in two ways: the edit button opens a picker, while typed
    // text goes through the handlers installed in load().
    gridColumn("YPBM", "药品编码", false, true)->setAlwaysShowEditButton(true);
    gridColumn("YPMC", "药品名称", true, false);
    gridColumn("YPGG", "规格", true, false);
    gridColumn("JXMC", "剂型", true, false);
    gridColumn("SCCJ", "生产厂家", true, false);
    gridColumn("JLDW", "单位", true, false);
    gridColumn("SCPH", "生产批号", false, true)->setAlwaysShowEditButton(true);
    gridColumn("YXQZ", "有效期至", false, true)->setDisplayFormat(kDay);
    gridColumn("SL", "数量", false, true);
    gridColumn("CS", "采取措施", false, true);
    gridColumn("PZWH", "批准文号", false, true);
    gridColumn("GHQY", "供货企业", true, false);
    gridColumn("BZ", "备注", false, true);
    DBGrid1->setDataset(&m_rows);
    // Goes by the field name instead of the column number, so the pickers stay with their columns
    // when the grid is rearranged.
    connect(DBGrid1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        const QString field = DBGrid1->column(column).fieldName();
        RunGuarded(this, [this, field] {
            if (field == QLatin1String("YPBM"))
                PickDrugs();
            else if (field == QLatin1String("SCPH"))
                PickBatch();
        });
    });

    Panel_Limit = new QWidget(this);
    Panel_Limit->setObjectName(QStringLiteral("Panel_Limit"));
    auto *limits = new QHBoxLayout(Panel_Limit);
    limits->setContentsMargins(0, 0, 0, 0);
    DBLookupComboboxEh_LB = new QComboBox(Panel_Limit);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    btGetData = new QPushButton(QStringLiteral("根据条件自动生成跟踪记录(&T)"), Panel_Limit);
    btGetData->setObjectName(QStringLiteral("btGetData"));
    btGetData->setAutoDefault(false);
    limits->addWidget(new QLabel(QStringLiteral("药品类别："), Panel_Limit));
    limits->addWidget(DBLookupComboboxEh_LB, 1);
    limits->addWidget(btGetData);
    layout->addWidget(Panel_Limit);
    connect(btGetData, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGetDataClick(); }); });

    // Categories whose QY_FLAG is not "T" are left out of the choice.
    m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    m_categories.SetParams({QStringLiteral("T")});
    IndentTreeList(m_categories, QStringLiteral("ALL"));
    for (m_categories.First(); !m_categories.Eof(); m_categories.Next())
        DBLookupComboboxEh_LB->addItem(m_categories.FieldByName(QStringLiteral("MC")).AsString(), text(m_categories, "BM"));
    // findData gives -1 when no entry carries "%"; the maximum turns that into 0, so the first
    // category is selected instead of none.
    DBLookupComboboxEh_LB->setCurrentIndex(std::max(0, DBLookupComboboxEh_LB->findData(QStringLiteral("%"))));

    // Editing shows one record: no proposal then.
    Panel_Limit->setVisible(!list);
    // An id of 0 stands for a new record: when the query finds no row, load() starts an empty one.
    load(list ? list->FieldByName(QStringLiteral("ID")).AsLargeInt() : 0);
}

TFormGSP_JXQYPGZJL_Add::~TFormGSP_JXQYPGZJL_Add() = default;

QString TFormGSP_JXQYPGZJL_Add::Department() const
{
    // Without a selection the result is empty. btGetDataClick, PickDrugs and btSaveClick rule that
    // out first through departmentRefused().
    return DBLookupComboBox_BM->currentIndex() < 0 ? QString() : DBLookupComboBox_BM->currentData().toString();
}

// Opens the one record with the given id, or an empty row when there is none, and sets the two
// controls above the grid to match.
void TFormGSP_JXQYPGZJL_Add::load(qint64 id)
{
    m_rows.Close();
    m_rows.SetSQL(QStringLiteral("select * from GSP_JXQYPGZJL where ID=?"));
    m_rows.SetParams({id});
    // Posted rows stay in memory until the save applies them. This is what lets many rows be
    // entered and still be given up together.
    m_rows.SetCachedUpdates(true);
    m_rows.Open();
    ApplyFieldDecimals(m_rows);
    // The text typed is a search key or a batch, never stored as typed.
    m_rows.FieldByName(QStringLiteral("YPBM")).OnSetText = [this](db::Field &, const QString &typed) {
        TypeDrug(typed);
    };
    m_rows.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &, const QString &typed) {
        TypeBatch(typed);
    };
    if (m_rows.IsEmpty()) {
        // The department and date are the dialog's: the save writes them on every row.
        m_rows.Append();
        // Both values are proposals. If the operator's department is not in the list, findData
        // gives -1, the box stays without a choice, and departmentRefused() holds up the save
        // until one is made.
        DateTimePicker_RQ->setDate(Session().CurrentRQ);
        DBLookupComboBox_BM->setCurrentIndex(DBLookupComboBox_BM->findData(Session().OperatorDept));
    } else {
        // Takes the stored date and department, because the save writes whatever stands in these
        // controls: with today's date here, saving an old record would move it to today.
        DateTimePicker_RQ->setDate(m_rows.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
        DBLookupComboBox_BM->setCurrentIndex(DBLookupComboBox_BM->findData(text(m_rows, "BMBM")));
    }
}

// True means that the caller must stop: no department was chosen, and the cursor has been put into
// the box.
bool TFormGSP_JXQYPGZJL_Add::departmentRefused()
{
    if (!CheckSelected(this, DBLookupComboBox_BM->currentText().trimmed(), QStringLiteral("部门")))
        return false;
    DBLookupComboBox_BM->setFocus();
    return true;
}

// Brings the current row into a state in which fields can be set. An empty dataset gets a row and
// a browsed row is opened, while a row already being edited or inserted is left alone, so its
// unposted values survive.
void TFormGSP_JXQYPGZJL_Add::editRow()
{
    if (m_rows.IsEmpty())
        m_rows.Append();
    else if (m_rows.State() == db::DatasetState::Browse)
        m_rows.Edit();
}

// Adds the proposed batches to the rows already entered and replaces none that holds a drug.
void TFormGSP_JXQYPGZJL_Add::btGetDataClick()
{
    if (!m_rows.Active())
        return;
    // Typed values are posted before the loop starts to append. An untouched blank row is left as
    // it is, to take the first batch.
    if (m_rows.State() != db::DatasetState::Browse && m_rows.Modified())
        m_rows.Post();
    if (departmentRefused())
        return;
    const SqlCondition q = NearExpiryProposal(MainDb().dialect(), Department(),
                                              DBLookupComboboxEh_LB->currentData().toString(), m_restricted);
    BusyCursor wait;
    db::Dataset stock(&MainDb());
    stock.SetSQL(q.sql);
    stock.SetParams(q.params);
    stock.Open();
    const ui::DataGrid::LayoutUpdate frozen(*DBGrid1);
    // In a new dialog with its one blank row, three batches give three rows: the first fills the
    // blank one and two are appended. If the current row already holds a drug, all three are
    // appended.
    for (stock.First(); !stock.Eof(); stock.Next()) {
        // The current empty row is filled first, then rows are appended.
        if (m_rows.IsEmpty() || !text(m_rows, "YPBM").isEmpty())
            m_rows.Append();
        else
            editRow();
        FillNearExpiryRow(m_rows, stock);
        // Posting here makes the next round find a finished row with a drug in it, which sends it
        // to Append.
        m_rows.Post();
    }
    m_rows.First();
}

// The caller must have opened the row through editRow() or Append; this neither opens nor posts
// it.
void TFormGSP_JXQYPGZJL_Add::takeDrug(const db::Dataset &drug)
{
    for (const auto &[target, source] : drugCopies())
        m_rows.FieldByName(target).SetValue(drug.FieldByName(source).Value());
    m_rows.FieldByName(QStringLiteral("CS")).SetAsString(kPushSales);
}

// Runs as the text handler of YPBM. Blank text is ignored, so erasing the cell does not clear the
// drug. The row is opened before the lookup because TakeTypedDrug writes straight into it.
void TFormGSP_JXQYPGZJL_Add::TypeDrug(const QString &typed)
{
    if (typed.trimmed().isEmpty() || departmentRefused())
        return;
    editRow();
    if (TakeTypedDrug(this, typedLookup(), typed, m_rows))
        m_rows.FieldByName(QStringLiteral("CS")).SetAsString(kPushSales);
    else
        DBGrid1->setFocus();
}

void TFormGSP_JXQYPGZJL_Add::PickDrugs()
{
    if (departmentRefused())
        return;
    TChoiceYP_KC choice;
    choice.Department = Department();
    QStringList codes;
    if (!ChooseStockDrugs(choice, codes))
        return;
    bool first = true;
    for (const QString &code : codes) {
        db::Dataset drug(&MainDb());
        drug.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
        drug.SetParams({code});
        drug.Open();
        // A code that is not in BM_YP is passed over and leaves the flag set, so the next one
        // found takes the current row: of A, B and C with A missing, B overwrites and C is
        // appended.
        if (drug.IsEmpty())
            continue;
        // The first code overwrites the row the cursor is on; each further one gets a row.
        if (first) {
            editRow();
        } else {
            if (m_rows.State() != db::DatasetState::Browse)
                m_rows.Post();
            m_rows.Append();
        }
        first = false;
        takeDrug(drug);
    }
    // The loop posts a row when the next drug arrives, so the last one is still open here.
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
}

// Runs as the text handler of SCPH. A batch number has meaning just together with its drug, so a
// row without a drug is refused, and stock is searched by department, drug and batch.
void TFormGSP_JXQYPGZJL_Add::TypeBatch(const QString &typed)
{
    const QString drug = m_rows.IsEmpty() ? QString() : text(m_rows, "YPBM");
    if (CheckSelected(this, drug, kDrugLabel))
        return;
    db::Dataset stock(&MainDb());
    stock.SetSQL(QStringLiteral("select YXQZ,KCSL,DWMC from KC_KCDTB where BMBM=? and YPBM=? and SCPH=?"));
    stock.SetParams({Department(), drug, typed});
    stock.Open();
    // The typed batch is kept even when stock does not know it. Expiry and supplier are then
    // emptied and the quantity set to 0, so nothing of the former batch remains beside the new
    // number.
    editRow();
    m_rows.FieldByName(QStringLiteral("SCPH")).SetAsString(typed);
    // A batch not in stock leaves the row without expiry, quantity and supplier.
    const bool found = !stock.IsEmpty();
    m_rows.FieldByName(QStringLiteral("YXQZ")).SetValue(found ? stock.FieldByName(QStringLiteral("YXQZ")).Value() : QVariant());
    m_rows.FieldByName(QStringLiteral("SL")).SetAsFloat(found ? stock.FieldByName(QStringLiteral("KCSL")).AsFloat() : 0);
    m_rows.FieldByName(QStringLiteral("GHQY")).SetValue(found ? stock.FieldByName(QStringLiteral("DWMC")).Value() : QVariant());
}

// Fills the same four fields as TypeBatch, but from what the picker returns, without reading stock
// again.
void TFormGSP_JXQYPGZJL_Add::PickBatch()
{
    const QString drug = m_rows.IsEmpty() ? QString() : text(m_rows, "YPBM");
    if (CheckSelected(this, drug, kDrugLabel))
        return;
    TChoiceSCPH batch;
    // The row is opened after this point, so leaving the picker without a choice changes nothing.
    if (!ChooseBatch(batch, Department(), drug, QString(), Session().CurrentRQ, true))
        return;
    editRow();
    m_rows.FieldByName(QStringLiteral("SCPH")).SetAsString(batch.SCPH);
    m_rows.FieldByName(QStringLiteral("YXQZ")).SetValue(expiryValue(batch.YXQZ));
    m_rows.FieldByName(QStringLiteral("SL")).SetAsFloat(batch.KYSL);
    m_rows.FieldByName(QStringLiteral("GHQY")).SetAsString(batch.DWMC);
    m_rows.Post();
}

bool TFormGSP_JXQYPGZJL_Add::btSaveClick()
{
    if (departmentRefused())
        return false;
    NearExpirySigning s;
    // Midnight makes RQ a plain day, which compares equal to the same day already stored; such a
    // row then needs no new write for its date.
    s.date = QDateTime(DateTimePicker_RQ->date(), QTime(0, 0));
    s.department = Department();
    s.departmentName =
        m_departments.Lookup(QStringLiteral("BM"), {s.department}, QStringLiteral("MZ")).toString().trimmed();
    s.operatorName = Session().OperatorName;
    return SaveWithPrompts(this, [&] { SaveNearExpiryRows(MainDb(), m_rows, s); });
}

// More than a question: it cancels an edit that was opened but not touched. Otherwise opening a
// new record and leaving at once would ask about discarding a row in which nothing was entered.
bool TFormGSP_JXQYPGZJL_Add::pending()
{
    if (!m_rows.Active())
        return false;
    if (m_rows.State() != db::DatasetState::Browse && !m_rows.Modified())
        m_rows.Cancel(); // the empty row a new record starts with
    return m_rows.UpdatesPending();
}

// The exit button, Esc and the window's close button all arrive here, so unsaved rows are asked
// about on each of these ways out. If the operator declines, the dialog and its rows stay as they
// are.
void TFormGSP_JXQYPGZJL_Add::reject()
{
    if (pending() && !ConfirmDiscard(this, true))
        return;
    QDialog::reject();
}

} // namespace lumora::gsp
