/*
 * Empties chosen tables of an account set and deletes disabled drugs that no use table refers to,
 * both from one dialog. The dialog fills its tick list from ClearableTables, and the free
 * functions do the database work, so they can run without the window. Table names are resolved
 * through the schema catalogue or the listing built from it before they enter a statement. Each of
 * the two deletions runs in a single transaction, and a DbError it throws ends up as a warning in
 * the button handler.
 */
#include "shell/data/data_clearing.h"

#include "core/session/texts.h"
#include "shell/admin/admin_guard.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/login.h"
#include "shell/data/table_tick_list.h"

#include <algorithm>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
// The IsType value that ClearableTables leaves out of its listing.
const QString kGspKind = QStringLiteral("5");
const QString kDrugColumn = QStringLiteral("YPBM");

// The drug's side tables, deleted with it where the system declares them.
const char *const kDrugSideTables[] = {"YP_PRICE", "YP_TMDY", "YP_JQDY", "YP_HWBH", "YP_PIC", "YP_BZ", "YP_FB"};

// Gives null both for a name the catalogue lacks and for a table whose scope is not AccountSet, so
// callers need one test. They then use t->name, the catalogue's spelling, instead of the text they
// were given.
const schema::Table *declaredSetTable(const QString &name)
{
    const schema::Table *t = schema::catalog().find(name);
    return t && t->scope == schema::Scope::AccountSet ? t : nullptr;
}

bool hasColumn(const schema::Table &t, const QString &column)
{
    for (const schema::Column &c : t.columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The unused test, written into every statement that deletes, so a drug that came into use
// after the count stays. Binds one value (the disabled flag).
QString unusedDrugCondition(const QStringList &useTables)
{
    QString condition = QStringLiteral("BM_YP.QY_FLAG=?");
    // Each use table adds one clause; with an empty list only the flag test remains. Not exists
    // also keeps its meaning when a use table holds rows with a null YPBM, where a not in test
    // would match no drug at all.
    for (const QString &t : useTables)
        condition += QStringLiteral(" and not exists (select 1 from %1 where %1.YPBM=BM_YP.BM)").arg(db::Dialect::quote(t));
    return condition;
}

void warn(QWidget *window, const QString &text)
{
    ShowMsgBox(window, text, kCaption, MB_OK | MB_ICONWARNING);
}

} // namespace

// Compares without regard to case, and protects whatever begins with GG_KEY_ besides the fixed
// names. Two of those names feed this code itself: ClearableTables reads GG_TB_ZB and
// DrugUseTables reads GG_TB_MX.
bool IsProtectedTable(const QString &table)
{
    static const QStringList kNeeded = {
        QStringLiteral("GG_XTBL"), QStringLiteral("GG_TB_ZB"), QStringLiteral("GG_TB_MX"),
        QStringLiteral("GG_TB_XS"), QStringLiteral("GG_KM"), QStringLiteral("GG_QX"),
        QStringLiteral("GG_JGGZFS"), QStringLiteral("GG_PZ"), QStringLiteral("GG_BB"),
        QStringLiteral("GSP_BB"),
    };
    return kNeeded.contains(table, Qt::CaseInsensitive) || table.startsWith(QStringLiteral("GG_KEY_"), Qt::CaseInsensitive);
}

QList<ClearableTable> ClearableTables(const db::Connection &set)
{
    QList<ClearableTable> tables;
    // A row with a null IsType is left out too, because a comparison with null is not true in SQL.
    // The order by decides the order of the rows in the window.
    QSqlQuery q = set.query(
        QStringLiteral("select TableName,DisplayName,IsType from GG_TB_ZB where IsType<>? order by IsType,ID"), {kGspKind});
    while (q.next()) {
        const schema::Table *t = declaredSetTable(q.value(0).toString().trimmed());
        if (!t)
            continue;
        tables << ClearableTable{t->name, q.value(1).toString(), q.value(2).toString(), IsProtectedTable(t->name)};
    }
    return tables;
}

// Throws for a name that is not a declared account set table, so the text joined into the count is
// the catalogue's own name.
qint64 TableRowCount(const db::Connection &set, const QString &table)
{
    const schema::Table *t = declaredSetTable(table);
    if (!t)
        throw db::DbError(QStringLiteral("未知的数据表：") + table);
    return set.scalar(QStringLiteral("select count(*) from ") + db::Dialect::quote(t->name)).toLongLong();
}

qint64 ClearTables(db::Connection &set, const QStringList &tables, const std::function<void(int)> &emptied)
{
    const QList<ClearableTable> listed = ClearableTables(set);
    QStringList names;
    // All names are checked before the transaction opens, so one unknown or protected table stops
    // the run with nothing deleted. The list is read afresh here, which also catches a table that
    // has dropped out of it since the window was filled.
    for (const QString &wanted : tables) {
        const auto it = std::find_if(listed.cbegin(), listed.cend(), [&](const ClearableTable &t) {
            return t.name.compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (it == listed.cend())
            throw db::DbError(QStringLiteral("数据表[") + wanted + QStringLiteral("]不能清理"));
        if (it->protectedTable)
            throw db::DbError(QStringLiteral("数据表[") + it->name + QStringLiteral("]是系统运行所需的数据，不能清理"));
        // One name is added per wanted table, in the same order, so index i passed to emptied also
        // fits the caller's own list. A name given twice is simply deleted from twice, the second
        // time adding nothing to the total.
        names << it->name;
    }
    qint64 removed = 0;
    db::Transaction tx(set);
    for (int i = 0; i < names.size(); ++i) {
        removed += set.execute(QStringLiteral("delete from ") + db::Dialect::quote(names.at(i)));
        // Called after each delete but before the commit, so it reports progress and not a lasting
        // result.
        if (emptied)
            emptied(i);
    }
    tx.commit();
    return removed;
}

QStringList DrugUseTables(const db::Connection &set)
{
    QStringList tables;
    QSqlQuery q = set.query(QStringLiteral("select distinct TableName from GG_TB_MX where MC=?"), {kDrugColumn});
    while (q.next()) {
        const schema::Table *t = declaredSetTable(q.value(0).toString().trimmed());
        // The set's own column list may name a table whose declared schema has no YPBM; using it
        // would put a missing column into the unused test.
        if (!t || !hasColumn(*t, kDrugColumn))
            continue;
        // Only names containing _MX, and KC_KCDTB, count as use. The drug's side tables must stay
        // out, or a drug with a price row would count as used.
        if (t->name.contains(QStringLiteral("_MX"), Qt::CaseInsensitive)
            || t->name.compare(QStringLiteral("KC_KCDTB"), Qt::CaseInsensitive) == 0)
            tables << t->name;
    }
    tables.sort();
    // The select is already distinct, but names that differ only in case or in outer blanks can
    // resolve to the same catalogue table.
    tables.removeDuplicates();
    return tables;
}

int UnusedDisabledDrugCount(const db::Connection &set)
{
    return set
        .scalar(QStringLiteral("select count(*) from BM_YP where ") + unusedDrugCondition(DrugUseTables(set)),
                {QStringLiteral("F")})
        .toInt();
}

// Returns the number of drugs deleted, without the side rows. The side tables are settled first,
// then the codes are collected, and each drug is deleted by its own statement that repeats the
// unused test.
int PurgeUnusedDisabledDrugs(db::Connection &set)
{
    QStringList sideTables;
    for (const char *name : kDrugSideTables) {
        const schema::Table *t = declaredSetTable(QLatin1String(name));
        if (t && hasColumn(*t, kDrugColumn))
            sideTables << t->name;
    }
    db::Transaction tx(set);
    const QString condition = unusedDrugCondition(DrugUseTables(set));
    // The codes are read into a list and the query goes out of scope with the block, so no result
    // set is open while rows of BM_YP are being deleted.
    QStringList codes;
    {
        QSqlQuery q = set.query(QStringLiteral("select BM from BM_YP where ") + condition + QStringLiteral(" order by BM"),
                                {QStringLiteral("F")});
        while (q.next())
            codes << q.value(0).toString();
    }
    // The code's placeholder stands before the condition, so the values must be bound as code,
    // then flag.
    const QString deleteDrug = QStringLiteral("delete from BM_YP where BM=? and ") + condition;
    int deleted = 0;
    for (const QString &code : std::as_const(codes)) {
        // Zero rows means the drug no longer meets the condition. Skipping it here keeps its side
        // rows, which is why the drug is deleted before them.
        if (set.execute(deleteDrug, {code, QStringLiteral("F")}) == 0)
            continue;
        ++deleted;
        for (const QString &side : std::as_const(sideTables))
            set.execute(QStringLiteral("delete from %1 where YPBM=?").arg(db::Dialect::quote(side)), {code});
    }
    tx.commit();
    return deleted;
}

// ---- the window ------------------------------------------------------------------------------

TFormZT_Clear::TFormZT_Clear(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_Clear"));
    setWindowTitle(QStringLiteral("账套数据清理"));
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("    该操作用于清理账套中现有数据，以便用户重建自己的账套。为确保数据安全，"
                                           "在清理前您应对现有账套进行备份，以防万一！！！"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    Tables = new TableTickList(QStringLiteral("被清理数据类型"), TableKinds(false), this);
    Grid = Tables->Grid;
    KindBoxes = Tables->KindBoxes;
    // This only shows advice when kind 1 is being ticked; it returns nothing, so it cannot refuse
    // the tick.
    Tables->beforeKindToggled = [this](const QString &kind, bool checked) {
        if (checked && kind == QLatin1String("1"))
            ShowMsgBox(this, QStringLiteral("建议非特殊情况不要选择[基础数据]项,否则会大大增加您建账的工作量！"), kCaption, MB_OK);
    };
    QList<TickTable> rows;
    for (const ClearableTable &t : ClearableTables(MainDb()))
        rows << TickTable{t.name, t.displayName, t.kind, t.protectedTable};
    Tables->setTables(rows);
    layout->addWidget(Tables, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar counts rows of the list from 1. The max keeps the range valid when the list is
    // empty: no rows gives 1 to 1, twelve rows give 1 to 12.
    ProgressBar1->setRange(1, std::max<int>(1, int(rows.size())));
    ProgressBar1->setValue(1);
    layout->addWidget(ProgressBar1);

    auto *buttons = new QHBoxLayout;
    auto *drugs = new QPushButton(QStringLiteral("删除未启用且未在业务单据中使用的药品资料"), this);
    drugs->setObjectName(QStringLiteral("btnDeleteDrugs"));
    auto *start = new QPushButton(QStringLiteral("开始[&K]"), this);
    start->setObjectName(QStringLiteral("btnStart"));
    auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(drugs);
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    // The handlers' bool results are dropped here; they matter only to code that calls the
    // handlers directly.
    connect(drugs, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnDeleteDrugsClick(); }); });
    connect(start, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnStartClick(); }); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 480);
}

// The window holds no tick state of its own; this method and the next three hand over to Tables.
void TFormZT_Clear::setTicked(int row, bool ticked)
{
    Tables->setTicked(row, ticked);
}

bool TFormZT_Clear::isTicked(int row) const
{
    return Tables->isTicked(row);
}

QStringList TFormZT_Clear::tickedTables() const
{
    return Tables->tickedTables();
}

void TFormZT_Clear::kindToggled(const QString &kind, bool checked)
{
    Tables->kindToggled(kind, checked);
}

// Returns true only after the tables were cleared; a refusal, an empty choice, a No or a database
// error gives false. The checks run before the row counts, so nothing is counted for a user who is
// turned away.
bool TFormZT_Clear::btnStartClick()
{
    if (Settings().AccountSetEnabled) {
        warn(this, QStringLiteral("该账套已启用，不能再执行数据清理操作！"));
        return false;
    }
    if (CheckSpecialRight(this, QStringLiteral("SJQL")))
        return false;
    const QStringList tables = tickedTables();
    if (tables.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("请选择要清理的数据表！"), kCaption, MB_OK);
        return false;
    }
    if (!AskAdministratorPassword(this, QStringLiteral("清理账套数据")))
        return false;
    QString question = QStringLiteral("将清理以下数据表：\r");
    qint64 total = 0;
    for (const QString &t : tables) {
        // Counted outside the try below, so a DbError from here leaves the handler instead of
        // becoming its warning.
        const qint64 rows = TableRowCount(MainDb(), t);
        total += rows;
        question += QStringLiteral("%1(%2条)\r").arg(t).arg(rows);
    }
    question += QStringLiteral("共%1条记录。\r\r您确信要清理吗?").arg(total);
    // No is the default button, so pressing Enter at once does not clear anything.
    if (ShowMsgBox(this, question, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    qint64 removed = 0;
    try {
        // The cursor object ends with the try block, before either message box opens.
        BusyCursor wait;
        removed = ClearTables(MainDb(), tables, [this, &tables](int i) {
            // The bar follows the table's place in the list, not the number done: ticked rows 3
            // and 7, counted from 0, set it to 4 and then 8.
            ProgressBar1->setValue(Tables->rowOf(tables.at(i)) + 1);
        });
    } catch (const db::DbError &e) {
        warn(this, QStringLiteral("账套数据清理失败！原因：") + e.driverText());
        return false;
    }
    // Shows the rows really deleted, which can differ from the total in the question if the data
    // changed while it was open.
    ShowMsgBox(this, QStringLiteral("账套数据清理成功！共清理%1条记录。").arg(removed), kCaption, MB_OK);
    return true;
}

bool TFormZT_Clear::btnDeleteDrugsClick()
{
    if (CheckSpecialRight(this, QStringLiteral("SJQL")))
        return false;
    // This count only serves the question and the early exit at zero; the purge selects its drugs
    // again, so the final message uses its own number.
    const int count = UnusedDisabledDrugCount(MainDb());
    if (count == 0) {
        ShowMsgBox(this, QStringLiteral("没有未启用且未在业务单据中使用的药品资料！"), kCaption, MB_OK);
        return false;
    }
    if (ShowMsgBox(this, QStringLiteral("将删除%1种未启用且未在业务单据中使用的药品资料。\r\r您确信要删除吗?").arg(count),
                   kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    int deleted = 0;
    try {
        BusyCursor wait;
        deleted = PurgeUnusedDisabledDrugs(MainDb());
    } catch (const db::DbError &e) {
        warn(this, kDeleteFailed + QStringLiteral("原因：") + e.driverText());
        return false;
    }
    ShowMsgBox(this, QStringLiteral("删除成功！共删除%1种药品资料。").arg(deleted), kCaption, MB_OK);
    return true;
}

} // namespace lumora::shell
