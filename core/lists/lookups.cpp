/*
 * Serves look-up data from the main database to combo boxes, pick lists and code checks, and holds
 * two small dialogs, a file copy and the date arithmetic of named periods. Table and column names
 * received as arguments are checked against the schema catalogue and quoted, while values are
 * bound as parameters. Most list routines load through openOnMain, then indent names or add rows
 * through editForDisplay, which keeps those changes in memory. The order counts: tests on the
 * loaded rows come before the "全部" row is added. Shared state is the main connection, the
 * session's department and business date, and one replaceable window factory.
 */
#include "core/lists/lookups.h"

#include "core/dm.h"
#include "core/photos/photo_capture.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace lumora::core {

namespace {

// Throws instead of handing out a null connection, so callers can use the reference without a test
// of their own.
db::Connection &mainConnection()
{
    if (!FormDM || !FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库没有连接"));
    return *FormDM->MainConnection;
}

// A table name as written in SQL, refused unless the catalogue declares it.
QString tableName(const QString &table)
{
    if (!schema::catalog().find(table))
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    // Quoting comes after the catalogue check, so a name that is not declared never becomes part
    // of a statement.
    return db::Dialect::quote(table);
}

// A column of a declared table as written in SQL.
QString columnName(const QString &table, const QString &column)
{
    // Repeats the table check because C++ does not fix the order in which arguments are evaluated:
    // in a call such as fillDistinct's this may run before tableName, and an unknown table gives
    // the same message either way.
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    if (!t->column(column))
        throw db::DbError(QStringLiteral("字段[%1.%2]不存在").arg(table, column));
    return db::Dialect::quote(column);
}

// Loads a list with new SQL. The main connection is only the default: a dataset that already has a
// connection stays on it.
void openOnMain(db::Dataset &query, const QString &sql, const QVariantList &params = {})
{
    if (!query.GetConnection())
        query.SetConnection(&mainConnection());
    query.Close();
    // A sort left by an earlier list would override the query's own order.
    query.SetSort({});
    query.SetSQL(sql);
    // The same dataset may be reopened with another query; parameters of the previous one must not
    // stay behind when the new one has none.
    query.ClearParams();
    if (!params.isEmpty())
        query.SetParams(params);
    query.Open();
}

// Runs `edit` on the opened list so that nothing it changes can reach the database: the
// changes are held in the cache and then marked as the rows' own values.
template <typename Edit>
void editForDisplay(db::Dataset &list, Edit edit)
{
    // The caller's own mode is remembered and put back on both ways out, so its later edits behave
    // as it had arranged. The cancel and commit below name no row, so use this on a freshly opened
    // list, without pending edits of the user in it.
    const bool cached = list.CachedUpdates();
    list.SetCachedUpdates(true);
    try {
        edit();
        // Posts a row the edit may have left open, so that the commit below includes it.
        list.Post();
    } catch (...) {
        // The half-done changes are dropped while updates are still cached; only then is the old
        // mode restored and the error passed on.
        list.CancelUpdates();
        list.SetCachedUpdates(cached);
        throw;
    }
    list.CommitUpdates();
    list.SetCachedUpdates(cached);
}

// Call it inside editForDisplay: the Post here would otherwise follow the dataset's own update
// mode and could write the row to the table.
void appendRow(db::Dataset &list, const QList<QPair<QString, QString>> &values)
{
    list.Append();
    for (const auto &[field, value] : values)
        list.FieldByName(field).SetAsString(value);
    list.Post();
}

// Puts 4 blanks per level before each name: CC = 2 gives 8 blanks. The blanks are added to the
// text already there, so a second run on the same loaded rows would indent twice; run it once
// after each open.
void indentNames(db::Dataset &list)
{
    editForDisplay(list, [&] {
        // The callers cleared the sort before opening, so changing MC cannot move rows about
        // during the walk.
        for (list.First(); !list.Eof(); list.Next()) {
            const int level = list.FieldByName(QStringLiteral("CC")).AsInteger();
            if (level <= 0)
                continue;
            db::Field &name = list.FieldByName(QStringLiteral("MC"));
            name.SetAsString(QString(4 * level, QLatin1Char(' ')) + name.AsString());
            list.Post();
        }
    });
}

// The comparison is exact and case-sensitive: "all" or an empty text adds no row.
bool wantsAllRow(const QString &all)
{
    return all == QLatin1String("ALL");
}

void addAllRow(db::Dataset &list, const QString &sortField = QStringLiteral("BM"),
               QList<QPair<QString, QString>> extra = {})
{
    // Prepending the name first and the code second gives the order BM, MC, then the extra fields.
    extra.prepend({QStringLiteral("MC"), QStringLiteral("全部")});
    extra.prepend({QStringLiteral("BM"), QStringLiteral("%")});
    editForDisplay(list, [&] { appendRow(list, extra); });
    // The row was appended at the end; in character order "%" comes before digits and letters, so
    // sorting by code brings it to the top. The sort also replaces the query's own order, such as
    // employees by department.
    list.SetSort(sortField);
}

// Shared body of the three combo fillers. The names are checked and the connection is fetched
// before the combo is touched, so a refusal there leaves its old items in place.
void fillDistinct(const QString &table, const QString &column, QComboBox *combo, bool withAll,
                  const SqlCondition &condition = {})
{
    const QString sql = QStringLiteral("select distinct %1 from %2")
                            .arg(columnName(table, column), tableName(table))
                        + PrependWhere(condition.sql);
    QSqlQuery q = mainConnection().query(sql, condition.params);
    // Clearing and refilling an editable combo changes its edit text, so the text is saved here
    // and put back at the end. With the "全部" item it is not put back.
    const QString shown = combo->isEditable() ? combo->currentText() : QString();
    combo->clear();
    if (withAll)
        combo->addItem(QStringLiteral("全部"));
    while (q.next()) {
        const QString value = db::convert::toText(q.value(0));
        if (!value.isEmpty())
            combo->addItem(value);
    }
    if (combo->isEditable() && !withAll)
        combo->setEditText(shown);
}

// Holds the one factory for the whole program. It is created on first use, so it does not depend
// on the initialization order of globals, and it is returned by reference so that the setter can
// replace it. It starts as NewDrugPictureWindow.
DrugPictureWindowFactory &drugPictureFactory()
{
    static DrugPictureWindowFactory factory = NewDrugPictureWindow;
    return factory;
}

} // namespace

// --- Dialogs -------------------------------------------------------------------------------

TFormInputQuery::TFormInputQuery(const QString &caption, const QString &prompt, const QString &value,
                                 int mode, QWidget *parent)
    : QDialog(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("TFormInputQuery"));
    setWindowTitle(caption);
    m_prompt = new QLabel(prompt, this);
    m_edit = new QLineEdit(value, this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_ok = new QPushButton(QStringLiteral("确定[&O]"), this);
    m_ok->setObjectName(QStringLiteral("btOK"));
    m_cancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    m_ok->setDefault(true);
    if (mode == 1)
        m_edit->setEchoMode(QLineEdit::Password);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // The cancel button is only hidden in this mode, not left out, so CancelButton() returns a
    // real button in every mode and the connection below needs no test.
    if (mode == 2) {
        // OK takes the cancel button's place at the right and comes first after the edit.
        m_cancel->hide();
        buttons->addWidget(m_ok);
    } else {
        buttons->addWidget(m_ok);
        buttons->addWidget(m_cancel);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    setTabOrder(m_edit, m_ok);
    if (mode != 2)
        setTabOrder(m_ok, m_cancel);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The filter sees Enter before the edit and the dialog's default button do, which is what lets
    // eventFilter hold it back.
    m_edit->installEventFilter(this);
    m_edit->setFocus();
}

QString TFormInputQuery::Text() const
{
    return m_edit->text();
}

bool TFormInputQuery::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // An empty edit swallows Enter instead of letting the default button take it.
            if (!m_edit->text().isEmpty())
                m_ok->click();
            // Consumed in both cases. Passed on after the click, the same key could reach the
            // default button a second time. The text is not trimmed, so blanks alone count as
            // input.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormInputQuery::keyPressEvent(QKeyEvent *event)
{
    // QDialog answers Escape with reject(), so in mode 2 the key is stopped before the base class
    // sees it.
    if (m_mode == 2 && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TFormShowMessage::TFormShowMessage(const QString &caption, const QString &prompt, const QString &body,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormShowMessage"));
    setWindowTitle(caption);
    m_prompt = new QLabel(prompt.isEmpty() ? QStringLiteral("提示：") : prompt, this);
    m_body = new QTextEdit(this);
    m_body->setObjectName(QStringLiteral("RichEdit1"));
    m_body->setReadOnly(true);
    // Long lines scroll sideways instead of wrapping, which keeps the line layout of the text.
    m_body->setLineWrapMode(QTextEdit::NoWrap);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Messages carry error texts that may contain "<"; they are shown as written.
    m_body->setPlainText(body);
    auto *ok = new QPushButton(QStringLiteral("确定[&O]"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_body, 1);
    layout->addLayout(buttons);
    resize(520, 360);
}

bool InputText(const QString &caption, const QString &prompt, int mode, QString &value)
{
    bool confirmed = false;
    {
        // The inner block destroys the dialog before the events below are processed. On cancel,
        // `value` is left as it was.
        TFormInputQuery dialog(caption, prompt, value, mode, QApplication::activeWindow());
        if (ui::runModal(dialog) == QDialog::Accepted) {
            value = dialog.Text();
            confirmed = true;
        }
    }
    // Lets the windows behind the closed dialog repaint before the caller goes on. Other queued
    // events run here too, so a caller must allow for its own handlers being entered.
    QCoreApplication::processEvents();
    return confirmed;
}

// --- Combo boxes ---------------------------------------------------------------------------

void FillDistinctDBCombo(const QString &table, const QString &column, QComboBox *combo)
{
    fillDistinct(table, column, combo, false);
}

void FillDistinctCombo(const QString &table, const QString &column, QComboBox *combo, const QString &all)
{
    fillDistinct(table, column, combo, wantsAllRow(all));
}

void FillDistinctCombo(const QString &table, const QString &column, QComboBox *combo, const QString &all,
                       const SqlCondition &condition)
{
    fillDistinct(table, column, combo, wantsAllRow(all), condition);
}

// --- Single-row look-ups -------------------------------------------------------------------

QString CodeToName(const QString &table, const QVariant &code)
{
    if (code.isNull() || !code.isValid())
        return {};
    try {
        // The table check sits inside the try, so an undeclared table gives an empty name, just
        // like a code that has no row.
        const QString sql = QStringLiteral("select MC from %1 where BM=?").arg(tableName(table));
        return db::convert::toText(mainConnection().scalar(sql, {code}));
    } catch (const std::exception &) {
        return {};
    }
}

// No order is given, so when several rows share the key the database decides which comes first;
// use a unique key where that matters. A null value matches nothing, since "=" is never true for
// null in SQL.
QVariant LookupValue(const QString &table, const QString &column, const QString &keyColumn,
                     const QVariant &value)
{
    const QString sql = QStringLiteral("select %1 from %2 where %3=?")
                            .arg(columnName(table, column), tableName(table), columnName(table, keyColumn));
    return mainConnection().scalar(sql, {value});
}

bool RowExists(const QString &table, const QString &keyColumn, const QVariant &value)
{
    // Selects the constant 1 rather than a column, so a null stored in the row cannot be mistaken
    // for a missing row.
    const QString sql = QStringLiteral("select 1 from %1 where %2=?")
                            .arg(tableName(table), columnName(table, keyColumn));
    db::Connection &conn = mainConnection();
    // The row limit is written differently by each database, so its text comes from the dialect;
    // it lets the search stop at the first match.
    return conn.scalar(sql + conn.dialect().limit(1), {value}).isValid();
}

// Shows the message itself, so a caller only has to stop on true. The key column is fixed: the
// table must have a BM column.
bool CodeExists(QWidget *window, const QString &table, const QString &code)
{
    db::Connection &conn = mainConnection();
    const QString sql = QStringLiteral("select 1 from %1 where BM=?").arg(tableName(table)) + conn.dialect().limit(1);
    if (!conn.scalar(sql, {code}).isValid())
        return false;
    ShowMsgBox(window, QStringLiteral("该编码已存在!"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return true;
}

bool CopyFileIfMissing(const QString &source, const QString &target)
{
    // Tested before the source is opened, so a missing source is no error when the target is
    // already there.
    if (QFileInfo::exists(target))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("无法打开文件“%1”：%2").arg(source, in.errorString()).toStdString());
    QFile out(target);
    // NewOnly: a target that appeared in the meantime is still never overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(QStringLiteral("无法创建文件“%1”：%2").arg(target, out.errorString()).toStdString());
    // The whole file is held in memory, which suits small files such as pictures.
    const QByteArray data = in.readAll();
    // Writes are buffered, so a full disk may show up only at the flush; both results are checked.
    if (out.write(data) != data.size() || !out.flush()) {
        // The reason is read before close and remove, which can reset the file's error.
        const QString reason = out.errorString();
        out.close();
        // A partial target must not stay: the next call would find it, return false and leave the
        // cut-off file in use.
        out.remove();
        throw std::runtime_error(QStringLiteral("写入文件“%1”失败：%2").arg(target, reason).toStdString());
    }
    return true;
}

void ShowDrugPicture(const QString &drug, const QString &department)
{
    if (drug.isEmpty())
        return;
    const DrugPictureWindowFactory &factory = drugPictureFactory();
    // Reached when an empty factory has been installed.
    if (!factory) {
        ShowMsgBox(nullptr, QStringLiteral("药品图片窗口暂未提供！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The factory hands over ownership and may return null. The dialog is deleted here, so it must
    // not also delete itself on closing.
    std::unique_ptr<QDialog> window(factory(drug, department));
    if (window)
        ui::runModal(*window);
}

void SetDrugPictureWindowFactory(DrugPictureWindowFactory factory)
{
    drugPictureFactory() = std::move(factory);
}

// --- Lists ---------------------------------------------------------------------------------

void OpenEmployeeList(db::Dataset &query, const QString &department, const QString &posts, const QString &all)
{
    // Picks the same connection openOnMain will use, so that the LIKE tests are written in the
    // dialect of the database that runs them.
    db::Connection &conn = query.GetConnection() ? *query.GetConnection() : mainConnection();
    QStringList lines{QStringLiteral("select BM,MC from BM_YG where QY_FLAG=?")};
    // Parameters are bound by position: each test added to `lines` must add its values to `params`
    // at the same point.
    QVariantList params{QStringLiteral("T")};
    if (Settings().LimitEmployeesByDept && !department.isEmpty() && department != QLatin1String("%")) {
        lines << QStringLiteral("and ") + conn.dialect().likeTest(QStringLiteral("BMBM"));
        params << db::LikePrefix(department);
    }
    const SqlCondition holdsPost = EmployeePostsTest(conn.dialect(), posts);
    if (Settings().LimitEmployeesByPost && !holdsPost.isEmpty()) {
        lines << QStringLiteral("and ") + holdsPost.sql;
        params << holdsPost.params;
    }
    lines << QStringLiteral("order by BMBM,BM");
    openOnMain(query, lines.join(QLatin1Char('\n')), params);
    if (wantsAllRow(all))
        addAllRow(query);
}

SqlCondition EmployeePostsTest(const db::Dialect &dialect, const QString &posts)
{
    QStringList tests;
    QVariantList params;
    // Posts "A,B" become two tests joined by "or", with the values "%A%" and "%B%". Empty parts
    // are skipped, so "A,,B" gives the same and "," gives no test.
    for (const QString &post : posts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        tests << dialect.likeTest(QStringLiteral("GW"));
        params << QLatin1Char('%') + db::LikeEscaped(post) + QLatin1Char('%');
    }
    if (tests.isEmpty())
        return {};
    // The parentheses keep the "or" together when a caller joins this to other conditions with
    // "and".
    return {QLatin1Char('(') + tests.join(QStringLiteral(" or ")) + QLatin1Char(')'), params};
}

void OpenDepartmentList(db::Dataset &query, bool noClinics, bool scope, const QString &all)
{
    QStringList lines{QStringLiteral("select BM,MC,CC,FL,LX,XZ,MC as MZ,DBJ from BM_BM where QY_FLAG=?")};
    QVariantList params{QStringLiteral("T")};
    // In SQL a null LX does not pass "<>" either, so departments without a type are left out as
    // well.
    if (noClinics) {
        lines << QStringLiteral("and LX<>?");
        params << QStringLiteral("科室");
    }
    if (scope) {
        const SqlCondition inScope = DataScopeCondition(QStringLiteral("BM"));
        if (!inScope.isEmpty()) {
            lines << QStringLiteral("and ") + inScope.sql;
            params << inScope.params;
        }
    }
    lines << QStringLiteral("order by BM");
    openOnMain(query, lines.join(QLatin1Char('\n')), params);

    // Opening this list can set the session's department, which other code then reads. It must
    // happen before the "全部" row is added, or "%" could be taken as the operator's department.
    if (Session().OperatorDept.isEmpty() && !query.IsEmpty()) {
        query.First();
        Session().OperatorDept = query.FieldByName(QStringLiteral("BM")).AsString();
    }
    // Only MC is indented; MZ was selected as a second copy of the name and stays plain.
    indentNames(query);
    // The extra field gives the added row a plain name too, as every row here has its name in both
    // MC and MZ.
    if (wantsAllRow(all))
        addAllRow(query, QStringLiteral("BM"), {{QStringLiteral("MZ"), QStringLiteral("全部")}});
    // Indenting leaves the cursor past the last row, so it is brought back.
    query.First();
}

void OpenWarehouseList(db::Dataset &query, const QString &department, const QString &all)
{
    openOnMain(query,
               QStringLiteral("select BM,MC from BM_CK where\nBMBM=? and QY_FLAG=? order by BM"),
               {department, QStringLiteral("T")});
    // Tested before the "全部" row is added, since that row would make the list look filled.
    // Department "03" gets the warehouse code "0301", in this dataset only.
    if (query.IsEmpty())
        editForDisplay(query, [&] {
            appendRow(query, {{QStringLiteral("BM"), department + QStringLiteral("01")},
                              {QStringLiteral("MC"), QStringLiteral("默认仓库")}});
        });
    if (wantsAllRow(all))
        addAllRow(query);
    query.First();
}

void IndentTreeList(db::Dataset &query, const QString &all)
{
    if (!query.GetConnection())
        query.SetConnection(&mainConnection());
    // Closed and opened again even if already open, so that the names are fetched without the
    // blanks of an earlier call. The SQL and parameters remain the caller's, which is why
    // openOnMain is not used.
    query.Close();
    query.SetSort({});
    query.Open();
    indentNames(query);
    if (wantsAllRow(all))
        addAllRow(query);
}

void OpenCarrierList(db::Dataset &query, const QString &all)
{
    openOnMain(query, QStringLiteral("select ID,DH as BM,DWMC as MC from GSP_CYDW order by ID"));
    // DH only provides a column called BM; each of its values is replaced by the row's ID.
    editForDisplay(query, [&] {
        for (query.First(); !query.Eof(); query.Next()) {
            query.FieldByName(QStringLiteral("BM")).SetAsString(query.FieldByName(QStringLiteral("ID")).AsString());
            query.Post();
        }
    });
    // Sorted by ID because BM now holds it as text, where "10" would come before "2".
    if (wantsAllRow(all))
        addAllRow(query, QStringLiteral("ID"));
    query.First();
}

void OpenMemberLevelList(db::Dataset &query, const QString &all)
{
    openOnMain(query, QStringLiteral("select BM,MC from BM_HYJB order by BM"));
    if (wantsAllRow(all))
        addAllRow(query);
}

// --- Periods -------------------------------------------------------------------------------

namespace {

// The names must match the texts compared in PeriodRange exactly. One added only here would appear
// in the combo but set no dates.
const char *const kPeriodNames[] = {"今天", "昨天", "前天", "本周", "上周", "本月", "上月",
                                    "上旬", "中旬", "下旬", "近七天", "近一个月", "今年", "去年"};

QDate monthEnd(const QDate &day)
{
    return QDate(day.year(), day.month(), day.daysInMonth());
}

} // namespace

// The heading and the fourteen names make 15 entries, so the limit of 20 shows them without
// scrolling. The heading is no period, so selecting it sets no dates.
void FillPeriodCombo(QComboBox *combo)
{
    combo->clear();
    combo->addItem(QStringLiteral("时段选择"));
    for (const char *name : kPeriodNames)
        combo->addItem(QString::fromUtf8(name));
    combo->setCurrentIndex(0);
    combo->setMaxVisibleItems(20);
}

bool PeriodRange(const QString &name, const QDate &today, QDate &from, QDate &to)
{
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 2 days, a Sunday
    // 6, so Sunday closes its week.
    const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
    const QDate firstOfMonth(today.year(), today.month(), 1);
    // Worked out in local dates and copied at the end, so an unknown name leaves the caller's
    // dates alone.
    QDate f, t;
    if (name == QStringLiteral("今天")) {
        f = t = today;
    } else if (name == QStringLiteral("昨天")) {
        f = t = today.addDays(-1);
    } else if (name == QStringLiteral("前天")) {
        f = t = today.addDays(-2);
    } else if (name == QStringLiteral("本周")) {
        f = monday;
        // The current week, month and year end today, not at the end of the period.
        t = today;
    } else if (name == QStringLiteral("上周")) {
        // If today is Wednesday the 15th, this Monday is the 13th and last week runs from the 6th
        // to the 12th.
        f = monday.addDays(-7);
        t = monday.addDays(-1);
    } else if (name == QStringLiteral("本月")) {
        f = firstOfMonth;
        t = today;
    } else if (name == QStringLiteral("上月")) {
        // Counting from the first of the month avoids the shortening of day 31 in a shorter month,
        // and in January it leads to December of the year before. The day before this month's
        // first is the end at any month length.
        f = firstOfMonth.addMonths(-1);
        t = firstOfMonth.addDays(-1);
    } else if (name == QStringLiteral("上旬")) {
        // The three parts are the 1st to 10th, the 11th to 20th and the 21st to the month's end.
        // They are fixed parts of the current month, so they may reach past today.
        f = firstOfMonth;
        t = firstOfMonth.addDays(9);
    } else if (name == QStringLiteral("中旬")) {
        f = firstOfMonth.addDays(10);
        t = firstOfMonth.addDays(19);
    } else if (name == QStringLiteral("下旬")) {
        f = firstOfMonth.addDays(20);
        t = monthEnd(today);
    } else if (name == QStringLiteral("近七天")) {
        f = today.addDays(-7);
        t = today;
    } else if (name == QStringLiteral("近一个月")) {
        f = today.addDays(-30);
        t = today;
    } else if (name == QStringLiteral("今年")) {
        f = QDate(today.year(), 1, 1);
        t = today;
    } else if (name == QStringLiteral("去年")) {
        f = QDate(today.year() - 1, 1, 1);
        t = QDate(today.year() - 1, 12, 31);
    } else {
        return false;
    }
    from = f;
    to = t;
    return true;
}

// Counts from the session's business date, not the computer's clock. Either picker may be null.
// Only the date part is set; each picker keeps its time of day.
void ApplyPeriod(const QString &name, QDateTimeEdit *from, QDateTimeEdit *to)
{
    QDate f, t;
    if (!PeriodRange(name, Session().CurrentRQ, f, t))
        return;
    if (from)
        from->setDate(f);
    if (to)
        to->setDate(t);
}

} // namespace lumora::core
