/*
 * Carries the head office's base and stock tables and its recent promotions to a store by way of
 * an exchange file. Export writes the file, receiving applies one, and a download does both
 * through a temporary file, so both routes into the store end in receiveBase. Ticked names first
 * pass baseTables, which turns them into declared tables. The tables' rows are read from the file
 * before the store's transaction opens; inside it come the checks on the store's own rows, then
 * the replacements, then the promotions. Partners and cards are replaced code by code, other
 * tables whole.
 */
#include "exchange/actions.h"

#include "core/session/errors.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "exchange/rows.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "schema/catalog.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariantMap>

namespace lumora::exchange {

namespace {

const QString kPromotions = QStringLiteral("CXD_ZB");
const QString kPromotionLines = QStringLiteral("CXD_MX");
const QString kPartners = QStringLiteral("BM_WLDW");
const QString kCards = QStringLiteral("HY_CARD");
const QString kStock = QStringLiteral("KC_KCDTB");

struct BaseTable
{
    const schema::Table *table;
    QString displayName;
};

// The ticked names that are base or stock tables of the compiled catalogue; anything else a
// catalogue row may name never reaches SQL.
QList<BaseTable> baseTables(const QList<TickedTable> &ticked)
{
    QList<BaseTable> out;
    QSet<QString> seen;
    for (const TickedTable &t : ticked) {
        const schema::Table *declared = schema::catalog().find(t.table.trimmed());
        if (!declared || declared->scope != schema::Scope::AccountSet)
            continue;
        if (declared->kind != schema::TableKind::MasterData && declared->kind != schema::TableKind::Stock)
            continue;
        // A table ticked twice is taken once, under its first display name. Replacing partners or
        // cards twice would insert the codes new to the store a second time, because the codes to
        // delete are collected before any row changes.
        if (seen.contains(declared->name))
            continue;
        seen.insert(declared->name);
        out << BaseTable{declared, t.displayName.isEmpty() ? declared->displayName : t.displayName};
    }
    return out;
}

QString countLine(const QString &name, qint64 n)
{
    return name + QStringLiteral(": ") + QString::number(n) + QStringLiteral(" 条");
}

QString promotionsLine(qint64 n)
{
    return countLine(QStringLiteral("促销单"), n);
}

// Audited promotions of the business date's last 7 days, the last day whole. Half-open on the
// next midnight, so a time with fractions of a second on the last day is still inside.
QString promotionCondition() { return QStringLiteral("SH='T' and RQ>=? and RQ<?"); }
// For a business date of 10 May the bounds are 3 May 00:00 and 11 May 00:00: the date itself and
// the seven days before it. The two values match the two placeholders of promotionCondition in
// order.
QVariantList promotionParams(const QDate &businessDate)
{
    return {QDateTime(businessDate.addDays(-7), QTime(0, 0)), QDateTime(businessDate.addDays(1), QTime(0, 0))};
}

// Writes the base tables (each under `scope` when the source's table has BMBM) and the
// promotions into the writer. Returns the log lines; tables the source lacks are passed over.
QStringList writeBase(ExchangeFileWriter &writer, const db::Connection &source, const QList<BaseTable> &tables,
                      const BaseTransfer &request, const core::SqlCondition *scope)
{
    QStringList log;
    for (const BaseTable &t : tables) {
        QString where;
        QVariantList params;
        // A null or empty scope, or a table without BMBM, leaves the condition empty and the whole
        // table is copied. The table is looked for before its column, since the source may lack
        // it.
        if (scope && !scope->isEmpty() && source.tableExists(t.table->name)
            && source.columnExists(t.table->name, QStringLiteral("BMBM"))) {
            where = scope->sql;
            params = scope->params;
        }
        const qint64 n = writer.copyRows(*t.table, source, where, params);
        // Only a negative count means the table was passed over; a table that was copied without
        // rows still gets its line with 0.
        if (n >= 0)
            log << countLine(t.displayName, n);
    }
    if (request.promotions) {
        const schema::Table *header = schema::catalog().find(kPromotions);
        const schema::Table *lines = schema::catalog().find(kPromotionLines);
        const QVariantList params = promotionParams(request.businessDate);
        const qint64 n = writer.copyRows(*header, source, promotionCondition(), params);
        if (n >= 0) {
            // The lines are picked through the same header condition with the same two dates, so
            // no line travels without its header. This runs only when the headers could be copied,
            // as the subquery reads that table.
            writer.copyRows(*lines, source,
                            QStringLiteral("ID in (select ID from CXD_ZB where %1)").arg(promotionCondition()), params);
            log << promotionsLine(n);
        }
    }
    return log;
}

QString text(const QVariant &v) { return db::convert::toText(v).trimmed(); }

// Two empty dates are equal and an empty one differs from a filled one. Filled dates are compared
// as points in time, so the same moment stored in different forms by the two databases still
// matches.
bool sameDate(const QVariant &a, const QVariant &b)
{
    if (text(a).isEmpty() || text(b).isEmpty())
        return text(a).isEmpty() == text(b).isEmpty();
    return db::convert::toDateTime(a) == db::convert::toDateTime(b);
}

// What receiveBase plans for one table: filled from the file first, adjusted against the store by
// checkOwnRows or keepStockState, and only then carried out by replace.
struct Replacement
{
    BaseTable base;
    QStringList columns;
    QList<Row> rows;         // the file's rows
    QStringList replacedCodes; // partners and cards: the store's codes the file holds too; the rest stay
};

// An empty answer means the table is replaced whole; a column name selects the code-by-code way,
// both for the checks in receiveBase and for the deletes in replace.
QString codeColumn(const QString &table)
{
    if (table == kPartners)
        return QStringLiteral("BM");
    if (table == kCards)
        return QStringLiteral("CARD");
    return {};
}

// The store's partners and cards the file lacks stay; a code the file holds for another
// registration is the upload's clash and refuses the receipt.
void checkOwnRows(const db::Connection &store, Replacement &r)
{
    const QString name = r.base.table->name;
    const QString code = codeColumn(name);
    QHash<QString, Row> offered;
    for (const Row &row : std::as_const(r.rows))
        offered.insert(text(row.value(code)), row);
    const QStringList compared = name == kPartners ? QStringList{QStringLiteral("BM"), QStringLiteral("LLBM"),
                                                                 QStringLiteral("DJRQ")}
                                                   : QStringList{QStringLiteral("CARD"), QStringLiteral("KHBM")};
    const QList<Row> held = ReadRows(store, QStringLiteral("select %1 from %2").arg(SelectList(compared), name), {},
                                     compared);
    for (const Row &mine : held) {
        const QString key = text(mine.value(code));
        const auto it = offered.constFind(key);
        if (it == offered.cend())
            continue;
        if (name == kPartners) {
            if (text(mine.value(QStringLiteral("LLBM"))) != text(it->value(QStringLiteral("LLBM")))
                || !sameDate(mine.value(QStringLiteral("DJRQ")), it->value(QStringLiteral("DJRQ"))))
                throw core::BusinessError(PartnerCollisionMessage(key));
        } else if (text(mine.value(QStringLiteral("KHBM"))) != text(it->value(QStringLiteral("KHBM")))) {
            throw core::BusinessError(CardCollisionMessage(key));
        }
        // The code is kept as stored, not trimmed as in the comparison key, because the delete has
        // to match the stored value.
        r.replacedCodes << mine.value(code).toString();
    }
}

// The unit separator keeps neighbouring parts apart: without it, codes "1" and "23" would give the
// same key as "12" and "3".
QString stockKey(const Row &row)
{
    return text(row.value(QStringLiteral("BMBM"))) + QChar(0x1f) + text(row.value(QStringLiteral("CKBM")))
        + QChar(0x1f) + text(row.value(QStringLiteral("YPBM"))) + QChar(0x1f) + text(row.value(QStringLiteral("SCPH")));
}

// A stock row keeps the store's stop-sale state: the head office's would free a stopped batch.
void keepStockState(const db::Connection &store, Replacement &r)
{
    // When ZT is not among the columns to be written there is nothing to carry over.
    if (!r.columns.contains(QStringLiteral("ZT")))
        return;
    const QStringList keyed{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                            QStringLiteral("SCPH"), QStringLiteral("ZT")};
    QHash<QString, QVariant> state;
    for (const Row &mine : ReadRows(store, QStringLiteral("select %1 from KC_KCDTB").arg(SelectList(keyed)), {}, keyed))
        state.insert(stockKey(mine), mine.value(QStringLiteral("ZT")));
    // Changes only the rows in memory, so it has to run before replace deletes the store's stock,
    // the one place the old state is held. A batch the store does not have yet keeps the ZT of the
    // file.
    for (Row &row : r.rows) {
        const auto it = state.constFind(stockKey(row));
        if (it != state.cend())
            row.insert(QStringLiteral("ZT"), *it);
    }
}

void replace(db::Connection &store, const Replacement &r)
{
    const QString name = r.base.table->name;
    const QString code = codeColumn(name);
    // Deletes come before inserts so that the incoming rows do not meet the old ones under the
    // same key. For partners and cards, codes new to the store have nothing to delete and are
    // simply inserted.
    if (code.isEmpty()) {
        store.execute(QStringLiteral("delete from %1").arg(db::Dialect::quote(name)));
    } else {
        db::PreparedStatement remove(store, QStringLiteral("delete from %1 where %2=?")
                                                .arg(db::Dialect::quote(name), db::Dialect::quote(code)));
        for (const QString &c : r.replacedCodes)
            remove.exec({c});
    }
    // Comes after the delete: a table that the file holds without rows ends up empty at the store,
    // while partners and cards then keep all their rows, as no code was matched.
    if (r.rows.isEmpty() || r.columns.isEmpty())
        return;
    db::PreparedStatement insert(store, store.dialect().insertRows(name, r.columns, 1));
    for (const Row &row : r.rows)
        insert.exec(ValuesOf(row, r.columns));
    // The rows bring their own identity values, so the numbering is adjusted after the last
    // insert. A dialect that answers with empty text needs no statement here.
    if (const schema::Column *id = r.base.table->identityColumn(); id && r.columns.contains(id->name)) {
        const QString sql = store.dialect().continueIdentity(name, id->name);
        if (!sql.isEmpty())
            store.scalar(sql, {name.toLower(), id->name.toLower()});
    }
}

// Promotion headers the store lacks, with their lines; returns how many came in.
int addPromotions(db::Connection &store, ReceivedFile &file)
{
    const schema::Table &header = *schema::catalog().find(kPromotions);
    const schema::Table &lines = *schema::catalog().find(kPromotionLines);
    db::Connection &source = file.connection();
    const QStringList headerColumns = SharedColumns(source, store, header);
    const bool withLines = file.hasTable(kPromotionLines) && store.tableExists(kPromotionLines);
    const QStringList lineColumns = withLines ? SharedColumns(source, store, lines) : QStringList();
    const QList<Row> headers =
        ReadRows(source, QStringLiteral("select %1 from CXD_ZB order by ID").arg(SelectList(headerColumns)), {},
                 headerColumns);
    // Serves as the existence test and the insert in one: a result of 1 means the header was new.
    // Any other result leaves the store's promotion and its lines as they are.
    db::PreparedStatement claim(store, store.dialect().insertOrIgnore(header.name, headerColumns, header.keyColumns()));
    std::unique_ptr<db::PreparedStatement> insertLine;
    if (withLines && !lineColumns.isEmpty())
        insertLine = std::make_unique<db::PreparedStatement>(store, store.dialect().insertRows(lines.name, lineColumns, 1));
    int added = 0;
    for (const Row &h : headers) {
        if (claim.exec(ValuesOf(h, headerColumns)) != 1)
            continue;
        ++added;
        if (!insertLine)
            continue;
        // Lines are read one promotion at a time and only for a header just inserted, so lines the
        // store already holds are not written again.
        for (const Row &line : ReadRows(source, QStringLiteral("select %1 from CXD_MX where ID=?").arg(SelectList(lineColumns)),
                                        {h.value(QStringLiteral("ID"))}, lineColumns))
            insertLine->exec(ValuesOf(line, lineColumns));
    }
    return added;
}

QString reasonOf(const db::DbError &e)
{
    return e.driverText();
}

// One transaction on the store: every ticked table the file has, then the promotions. `verb`
// names the action in a failure's text.
QStringList receiveBase(db::Connection &store, ReceivedFile &file, const BaseTransfer &request, const QString &verb)
{
    std::vector<Replacement> replacements;
    for (const BaseTable &t : baseTables(request.tables)) {
        // A table missing on either side is skipped, so a ticked table the file does not carry
        // keeps its rows at the store.
        if (!file.hasTable(t.table->name) || !store.tableExists(t.table->name))
            continue;
        Replacement r{t, {}, {}, {}};
        try {
            r.columns = SharedColumns(file.connection(), store, *t.table, true);
            r.rows = ReadRows(file.connection(),
                              QStringLiteral("select %1 from %2").arg(SelectList(r.columns), db::Dialect::quote(t.table->name)),
                              {}, r.columns);
        } catch (const db::DbError &e) {
            throw ActionFailure(verb + t.displayName + QStringLiteral("失败！"), reasonOf(e));
        }
        replacements.push_back(std::move(r));
    }

    QStringList log;
    // Points at the table being worked on, so that the handler below can name it; null stands for
    // the promotions.
    const Replacement *current = nullptr;
    try {
        db::Transaction tx(store);
        // Every clash is found before the first row changes.
        for (Replacement &r : replacements) {
            current = &r;
            if (!codeColumn(r.base.table->name).isEmpty())
                checkOwnRows(store, r);
            else if (r.base.table->name == kStock)
                keepStockState(store, r);
        }
        for (const Replacement &r : replacements) {
            current = &r;
            replace(store, r);
            if (!r.rows.isEmpty())
                log << countLine(r.base.displayName, r.rows.size());
        }
        current = nullptr;
        if (request.promotions && file.hasTable(kPromotions) && store.tableExists(kPromotions)) {
            const int added = addPromotions(store, file);
            log << promotionsLine(added);
        }
        tx.commit();
    } catch (const db::DbError &e) {
        if (!current)
            throw ActionFailure(QStringLiteral("下载促销单失败！"), reasonOf(e));
        throw ActionFailure(verb + current->base.displayName + QStringLiteral("失败！"), reasonOf(e));
    }
    return log;
}

// Resets the link however the download leaves.
struct LinkCloser
{
    std::unique_ptr<db::Connection> &link;
    ~LinkCloser() { link.reset(); }
};

} // namespace

QStringList ExportBaseData(db::Connection &headOffice, const QString &path, const BaseTransfer &request,
                           const QByteArray &key)
{
    CheckExportTarget(path, key);
    ExchangeFileWriter writer(path, SenderManifest(FileKind::BaseData), key);
    // The null scope exports departmental tables with the rows of all departments; only a download
    // narrows them.
    const QStringList log = writeBase(writer, headOffice, baseTables(request.tables), request, nullptr);
    writer.finish();
    return log;
}

QStringList ReceiveBaseData(db::Connection &store, ReceivedFile &file, const BaseTransfer &request)
{
    return receiveBase(store, file, request, QStringLiteral("接收"));
}

QStringList DownloadBaseData(db::Connection &store, std::unique_ptr<db::Connection> &link,
                             const BaseTransfer &request)
{
    LinkCloser closer{link};
    const QList<BaseTable> tables = baseTables(request.tables);
    // Tables the head office lacks are dropped here, so the department check, the copying and the
    // receipt all work on the same list.
    QList<BaseTable> present;
    for (const BaseTable &t : tables)
        if (link->tableExists(t.table->name))
            present << t;

    // Without departments the scope would empty every departmental table: refused first.
    const bool noDepartments =
        !core::IsBuiltInAdministrator() && core::ParseRightsKeys(core::Session().DeptRights).isEmpty();
    // Only a ticked table with BMBM causes the refusal; an operator without departments can still
    // download tables that are not departmental.
    if (noDepartments)
        for (const BaseTable &t : std::as_const(present))
            if (link->columnExists(t.table->name, QStringLiteral("BMBM")))
                throw ExchangeError(NoDepartmentDownloadMessage(t.displayName));

    // Declared ahead of the received file so that the folder outlives it; a QTemporaryDir by
    // default deletes its folder when destroyed.
    const std::unique_ptr<QTemporaryDir> folder = TemporaryExchangeFolder(QStringLiteral("lumora-download"));
    if (!folder)
        throw ActionFailure(QStringLiteral("下载失败！"), QStringLiteral("无法建立临时数据文件"));
    const QString path = folder->filePath(QStringLiteral("BaseData.db"));
    const QByteArray key = TemporaryExchangeKey();
    const core::SqlCondition scope = core::DataScopeCondition(QStringLiteral("BMBM"));
    {
        const BaseTable *reading = nullptr;
        try {
            // The writer lives inside the try block, so it is gone before the same path is opened
            // for reading below.
            ExchangeFileWriter writer(path, SenderManifest(FileKind::BaseData), key);
            for (const BaseTable &t : std::as_const(present)) {
                reading = &t;
                // One table per call and without promotions, so that a database error can be
                // traced to the table in reading. The returned log lines are dropped, since the
                // caller gets those of the receipt.
                writeBase(writer, *link, {t}, BaseTransfer{{}, false, request.businessDate}, &scope);
            }
            reading = nullptr;
            // An empty table list leaves only the promotions to write, and they are not narrowed
            // by department.
            if (request.promotions)
                writeBase(writer, *link, {}, request, nullptr);
            writer.finish();
        } catch (const db::DbError &e) {
            if (!reading)
                throw ActionFailure(QStringLiteral("下载促销单失败！"), reasonOf(e));
            throw ActionFailure(QStringLiteral("下载") + reading->displayName + QStringLiteral("失败！"), reasonOf(e));
        }
    }
    // Nothing of the head office is held while the store is written.
    link.reset();

    QString error;
    std::unique_ptr<ReceivedFile> file = ReceivedFile::open(path, FileKind::BaseData, key, error);
    if (!file)
        throw ExchangeError(error);
    // The copy keeps the promotions choice and the business date; the tables are put back under
    // their resolved display names, so an empty caption from the catalogue row does not reach the
    // log or a failure text.
    BaseTransfer received = request;
    received.tables.clear();
    for (const BaseTable &t : std::as_const(present))
        received.tables << TickedTable{t.table->name, t.displayName};
    QStringList log = receiveBase(store, *file, received, QStringLiteral("下载"));
    file.reset();
    return log;
}

} // namespace lumora::exchange
