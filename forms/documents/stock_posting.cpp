/*
 * Moves the figures of one stock table, KC_KCDTB, for document postings inside the caller's
 * transaction. lock() or lockReservations() reads a document's rows under lock into a shared map
 * of held rows, and the posting methods compute from that copy and update it; a stock or loan
 * posting on a row not held locks it singly. Each posting writes its row at once, unless writes
 * were deferred and the row is held, when the values wait for flush(). Rows whose available
 * quantity moved are remembered, and negativeRows() reads them back from the table, so deferred
 * writes have to be flushed before it is asked. Cost warnings collect until showWarnings()
 * displays them.
 */
#include "forms/documents/stock_posting.h"

#include "forms/documents/locks.h"

#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/transaction_required.h"
#include "schema/catalog.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <vector>
#include <stdexcept>
#include <utility>

namespace lumora::documents {

namespace {

// How often a row deleted under a posting is created again before the posting gives up.
constexpr int kRelockRounds = 3;

const QString kTable = QStringLiteral("KC_KCDTB");
// The four placeholders stand in the order keyValues() returns. The clause ends each statement it
// is part of, so the key's values are bound after the column values.
const QString kWhereKey = QStringLiteral(" where BMBM=? and CKBM=? and YPBM=? and SCPH=?");

// Decimals the stock table stores; a value is rounded to its column before it is written.
struct StockScales
{
    int quantity = 4;
    int amount = 4;
    int price = 4;
};

// The scales come from the catalogue once, at the first call, and are kept for the life of the
// program. A table or column the catalogue does not know leaves the default of 4 decimals.
const StockScales &scales()
{
    static const StockScales s = [] {
        StockScales out;
        if (const schema::Table *t = schema::catalog().find(kTable)) {
            auto scaleOf = [t](const char *column, int fallback) {
                const schema::Column *c = t->column(QLatin1String(column));
                return c ? c->scale : fallback;
            };
            out.quantity = scaleOf("KCSL", out.quantity);
            out.amount = scaleOf("KCJE", out.amount);
            out.price = scaleOf("CBJJ", out.price);
        }
        return out;
    }();
    return s;
}

// Key columns are not null: a missing batch is the empty text, not null.
QString keyText(const QString &value)
{
    // A null QString can reach the database as SQL NULL, and SCPH=NULL is true for no row, so a
    // key bound that way would miss its own row.
    return value.isNull() ? QString::fromLatin1("") : value;
}

// Strictly positive once the column's decimals are taken into account: what core::isZero() counts
// as zero is neither above nor below, so floating-point residue does not decide a posting.
bool above(double value, int decimals)
{
    return value > 0 && !core::isZero(value, decimals);
}

bool below(double value, int decimals)
{
    return value < 0 && !core::isZero(value, decimals);
}

// Column names are put into the text of the update statements, so only names from the fixed list
// get through. It also keeps a caller from setting a figure such as KCSL by way of the
// descriptions. Letter case does not matter here, which is why the held copies store their
// descriptions under upper-case names.
void checkColumns(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!StockDescriptiveColumns().contains(it.key(), Qt::CaseInsensitive))
            throw std::invalid_argument("not a descriptive column of KC_KCDTB: " + it.key().toStdString());
}

// A description the posting has nothing for: the row keeps its own.
bool blankValue(const QVariant &value)
{
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
}

// The order is that of keyColumns() and kWhereKey: department, warehouse, drug, batch. Callers
// index the list by position, so key[2] is the drug.
QVariantList keyValues(const StockKey &key)
{
    return {keyText(key.department), keyText(key.warehouse), keyText(key.drug), keyText(key.batch)};
}

// The identity of a row in the held, absent and moved sets. The separator keeps the parts apart:
// "A" with "BC" and "AB" with "C" would otherwise give the same text. Ids are built both from a
// caller's key and from columns read back, and the two must agree for a held row to be found.
QString keyId(const QVariantList &key)
{
    QStringList parts;
    for (const QVariant &v : key)
        parts << db::convert::toText(v);
    return parts.join(QChar(0x1f));
}

// The order is tied to the value lists in lock() and lockOne(): five bound values, seven zeros for
// KCSL to CBJJ, then the expression for ZT. A column added here needs its value at the same place
// in both.
const QStringList &insertedColumns()
{
    static const QStringList columns{
        QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("CKMC"), QStringLiteral("YPBM"),
        QStringLiteral("SCPH"), QStringLiteral("KCSL"), QStringLiteral("YDSL"), QStringLiteral("JCSL"),
        QStringLiteral("JRSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ"),
        QStringLiteral("ZT")};
    return columns;
}

// Used as the conflict target of the inserts as well as for finding rows, so it must name the
// columns of a unique key of the table.
const QStringList &keyColumns()
{
    static const QStringList columns{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                                     QStringLiteral("SCPH")};
    return columns;
}

// The ZT of a row the poster creates: a batch stopped in another warehouse of the department
// starts stopped here too, or a stop-sale notice would not hold for the rows made after it.
// Bound with the department, drug and batch.
const QString kInheritedStop = QStringLiteral(
    "(case when exists(select 1 from KC_KCDTB S where S.BMBM=? and S.YPBM=? and S.SCPH=? and S.ZT=1) then 1 else 0 end)");

// Rows per batched statement at most, within the engine's parameter limit too: a document of up
// to this many lines locks and checks its rows in one statement each.
constexpr int kRowsPerStatement = 500;

// With a limit of 999 parameters and 8 per row this gives 124 rows; with 65535 it would be 8191
// and is cut to 500. The lower bound of 1 keeps the callers' loops advancing.
int rowsPerStatement(const db::Connection &connection, int paramsPerRow)
{
    return std::clamp(connection.parameterLimit() / paramsPerRow, 1, kRowsPerStatement);
}

// A text column's value that counts as not written: whenEmpty columns are filled only there.
bool emptyStored(const QVariant &value)
{
    // Spaces count as written here, unlike in blankValue(), because this has to agree with the "is
    // null or =''" test in updateStatement().
    return value.isNull() || db::convert::toText(value).isEmpty();
}

} // namespace

// Both the list of columns a posting may describe and the order in which readHeld() selects and
// stores them.
const QStringList &StockDescriptiveColumns()
{
    static const QStringList columns{
        QStringLiteral("SCRQ"), QStringLiteral("YXQX"), QStringLiteral("YXQZ"), QStringLiteral("DWBM"),
        QStringLiteral("DWMC"), QStringLiteral("RKRQ"), QStringLiteral("YHRQ"), QStringLiteral("HWBH"),
        QStringLiteral("BZ"),   QStringLiteral("CKMC"),
    };
    return columns;
}

QString BookChangedMessage(double quantity)
{
    return QStringLiteral("当前行药品的[帐面数量]发生变化，其值(即当前库存数量)为") + db::convert::floatText(quantity)
           + QStringLiteral("。\r\r建议在该盘点单中取消选择该药品或重新生成盘点单。");
}

// The two settings a poster obeys: how many decimals the average cost keeps, and whether the
// available quantity may fall below zero.
StockRules StockRules::fromSettings()
{
    const core::SettingsVars &s = core::Settings();
    return StockRules{.priceDecimals = s.PriceDecimals, .allowNegativeStock = s.AllowNegativeStock};
}

// RowUpdates looks the table up in the catalogue and throws std::invalid_argument when it is not
// declared, so a poster cannot be made without that declaration, although scales() has defaults.
StockPoster::StockPoster(db::Connection &connection, StockRules rules)
    : m_connection(connection), m_rules(rules), m_writes(kTable)
{
}

StockPoster::~StockPoster() = default;

// One prepared statement is kept for each combination of columns, so the lines of a document that
// describe the same columns share it. The semicolon tells the two lists apart: BZ set outright
// gives "BZ;", BZ filled only when empty gives ";BZ". Parameters follow the text: four figures,
// the described values, the fill-in values, then the key.
db::PreparedStatement &StockPoster::updateStatement(const QStringList &described, const QStringList &whenEmpty)
{
    const QString id = described.join(QLatin1Char(',')) + QLatin1Char(';') + whenEmpty.join(QLatin1Char(','));
    std::unique_ptr<db::PreparedStatement> &statement = m_updates[id];
    if (!statement) {
        QString sql = QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?");
        for (const QString &column : described)
            sql += QLatin1Char(',') + db::Dialect::quote(column) + QStringLiteral("=?");
        // The database decides whether the column is empty at the moment of the update; a value
        // already there is written back unchanged.
        for (const QString &column : whenEmpty) {
            const QString c = db::Dialect::quote(column);
            sql += QStringLiteral(",%1=case when %1 is null or %1='' then ? else %1 end").arg(c);
        }
        statement = std::make_unique<db::PreparedStatement>(m_connection, sql + kWhereKey);
    }
    return *statement;
}

namespace {

// The rows in key order, each key once. Each key's UTF-8 form is made once: a document of many
// lines sorts its keys without building them again for every comparison. The zero byte between
// the parts sorts as the tuple does.
QList<StockLock> inKeyOrder(const QList<StockLock> &rows)
{
    // Each sort text is paired with the index of its row, so only the short pairs move while
    // sorting and the rows are copied once, at the end.
    std::vector<std::pair<QByteArray, qsizetype>> order;
    order.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const StockKey &k = rows[i].key;
        QByteArray text = keyText(k.department).toUtf8();
        for (const QString *part : {&k.warehouse, &k.drug, &k.batch})
            text += '\0' + keyText(*part).toUtf8();
        order.emplace_back(std::move(text), i);
    }
    // The sort is stable, so of several rows with the same key the first one given comes first and
    // is the one kept, together with its warehouse name.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<StockLock> sorted;
    sorted.reserve(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || order[i].first != order[i - 1].first)
            sorted.push_back(rows[order[i].second]);
    return sorted;
}

} // namespace

// Reads the given rows into m_held and returns the number of statements run. A key the table does
// not hold gets no entry, and the callers find the missing rows by that. `created` carries the ids
// inserted by the same lock() call, so that the first posting knows it may write the descriptions
// meant for new rows.
int StockPoster::readHeld(const QList<StockLock> &sorted, const QSet<QString> &created)
{
    // Everything the postings read of a row comes with its lock: figures, loans, reservation,
    // state and the descriptions a posting fills only while empty.
    const QStringList figures{QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"),
                              QStringLiteral("CBJJ"), QStringLiteral("ZT"),   QStringLiteral("YDSL"),
                              QStringLiteral("JRSL"), QStringLiteral("JCSL")};
    // Position of the first descriptive column in the result: 4 key columns and 8 figures put SCRQ
    // at 12 and CKMC, the last of the ten, at 21. The indexes 4 to 11 below follow the order of
    // `figures`, so both change together.
    const int described = int(keyColumns().size() + figures.size());
    const int chunk = rowsPerStatement(m_connection, 4);
    int statements = 0;
    for (int from = 0; from < sorted.size(); from += chunk) {
        const int count = std::min<int>(chunk, sorted.size() - from);
        QVariantList params;
        for (int i = from; i < from + count; ++i)
            params << keyValues(sorted[i].key);
        m_connection.read(
            KeyedRowsQuery(m_connection.dialect(), kTable, keyColumns(),
                           keyColumns() + figures + StockDescriptiveColumns(), keyColumns(), count),
            params, [&](QSqlQuery &held) {
                while (held.next()) {
                    // The rows are matched by the key they carry, not by their position, since a
                    // key without a row leaves no gap in the result.
                    const QString id = keyId({held.value(0), held.value(1), held.value(2), held.value(3)});
                    Held h{db::convert::toFloat(held.value(4)), db::convert::toFloat(held.value(5)),
                           db::convert::toFloat(held.value(6)), db::convert::toFloat(held.value(7)),
                           created.contains(id), int(db::convert::toInteger(held.value(8))),
                           db::convert::toFloat(held.value(9))};
                    h.jrsl = db::convert::toFloat(held.value(10));
                    h.jcsl = db::convert::toFloat(held.value(11));
                    for (int c = 0; c < StockDescriptiveColumns().size(); ++c)
                        h.described.insert(StockDescriptiveColumns()[c], held.value(described + c));
                    // Replaces an entry already held with what the table stores. Writes still
                    // waiting for such a row should therefore be flushed before it is locked
                    // again, or the next posting would start from the older figures.
                    m_held.insert(id, h);
                }
            });
        ++statements;
    }
    return statements;
}

// Takes all the rows of a document at once, creating those that do not exist, and returns the
// number of statements run. Sorting first removes duplicate keys and gives each caller the same
// order of locking, so that two documents sharing rows wait for one another instead of each
// holding what the other needs.
int StockPoster::lock(const QList<StockLock> &rows)
{
    db::RequireTransaction(m_connection, "StockPoster::lock");
    const QList<StockLock> sorted = inKeyOrder(rows);
    int statements = 0;
    QSet<QString> created;
    const QString columns = insertedColumns().join(QLatin1Char(','));
    const QString keys = keyColumns().join(QLatin1Char(','));
    // Eight parameters per row: the four key parts and the warehouse name, then department, drug
    // and batch once more for the inherited stop.
    const int insertChunk = rowsPerStatement(m_connection, 8);
    const auto insertMissing = [&](const QList<StockLock> &keyed) {
        for (int from = 0; from < keyed.size(); from += insertChunk) {
            const int count = std::min<int>(insertChunk, keyed.size() - from);
            QStringList groups;
            QVariantList params;
            for (int i = from; i < from + count; ++i) {
                const QVariantList key = keyValues(keyed[i].key);
                groups << QStringLiteral("(?,?,?,?,?,0,0,0,0,0,0,0,") + kInheritedStop + QLatin1Char(')');
                params << key[0] << key[1] << keyed[i].warehouseName << key[2] << key[3] << key[0] << key[2] << key[3];
            }
            // Read through the connection's statement cache: a document locks the same number of
            // rows on every audit, and a long statement costs more to prepare than to run.
            m_connection.read(
                QStringLiteral("insert into KC_KCDTB (%1) values %2 on conflict(%3) do nothing returning %3")
                    .arg(columns, groups.join(QLatin1Char(',')), keys),
                params, [&](QSqlQuery &inserted) {
                    // RETURNING yields a row only for a key this statement inserted; a key skipped
                    // by the conflict clause yields none. `created` therefore holds just the rows
                    // that are new.
                    while (inserted.next())
                        created.insert(
                            keyId({inserted.value(0), inserted.value(1), inserted.value(2), inserted.value(3)}));
                });
            ++statements;
        }
    };
    // Missing rows first, in key order, so that two documents creating the same rows meet in the
    // same order; then every row is locked in that order.
    insertMissing(sorted);
    statements += readHeld(sorted, created);
    // An empty row deleted after the insert found it and before the locked read is gone: insert
    // it again, or the posting would find no row to write.
    for (int round = 0; round < kRelockRounds; ++round) {
        // Usually nothing is gone and the first round ends the loop. A key still missing after the
        // last round stays out of m_held, and post() then takes it through lockOne().
        QList<StockLock> gone;
        for (const StockLock &r : sorted)
            if (!m_held.contains(keyId(keyValues(r.key))))
                gone << r;
        if (gone.isEmpty())
            break;
        insertMissing(gone);
        statements += readHeld(gone, created);
    }
    return statements;
}

// Unlike lock(), it creates nothing, since a reservation has nothing to move on a row that does
// not exist. Keys already held are skipped, which also keeps their postings in memory from being
// replaced by a fresh read.
int StockPoster::lockReservations(const QList<StockKey> &keys)
{
    db::RequireTransaction(m_connection, "StockPoster::lockReservations");
    QList<StockLock> rows;
    for (const StockKey &k : keys)
        if (!m_held.contains(keyId(keyValues(k))))
            rows << StockLock{k, {}};
    const QList<StockLock> sorted = inKeyOrder(rows);
    const int statements = readHeld(sorted, {});
    for (const StockLock &r : sorted) {
        const QString id = keyId(keyValues(r.key));
        // Remembering the miss lets postReservation() answer false without another query for the
        // same key.
        if (!m_held.contains(id))
            m_absent.insert(id);
    }
    return statements;
}

// Moves quantity, value and average cost of one row. Returns false, with nothing read or written
// and `figures` untouched, for cost method N; a refusal is thrown as core::BusinessError. A row
// that is not held is locked for this call alone and does not enter m_held, so the next posting on
// it reads it again.
bool StockPoster::post(const StockPosting &posting, StockFigures *figures)
{
    db::RequireTransaction(m_connection, "StockPoster::post");
    if (posting.costMethod.trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        return false;
    checkColumns(posting.copied);
    checkColumns(posting.created);
    checkColumns(posting.whenEmpty);

    const StockScales &sc = scales();
    const QVariantList key = keyValues(posting.key);
    const QString id = keyId(key);

    db::Transaction tx(m_connection);

    Held now;
    const auto held = m_held.constFind(id);
    if (held != m_held.cend())
        now = *held;
    else
        now = lockOne(key, posting.warehouseName);

    if (posting.refuseStopped && now.state == 1)
        throw core::BusinessError(kStoppedRowMessage);

    // The expected quantity is rounded to the column's decimals first: at 4 decimals an expected
    // 12.00004 still agrees with a stored 12.
    if (posting.expectedQuantity
        && !core::isZero(now.kcsl - core::roundHalfAway(*posting.expectedQuantity, sc.quantity), sc.quantity))
        throw core::BusinessError(BookChangedMessage(now.kcsl));

    const double oldKysl = now.kysl;
    const double sign = posting.direction == StockDirection::In ? 1.0 : -1.0;
    StockFigures after;
    after.created = now.created;
    // A posting of value alone leaves both quantities as they are and moves only KCJE and, through
    // it, the average: 10 units worth 50 that gain 5 stay 10 units, and the average goes from 5 to
    // 5.5.
    const double quantity = posting.valueOnly ? 0.0 : posting.quantity;
    after.kcsl = core::roundHalfAway(now.kcsl + sign * quantity, sc.quantity);
    after.kysl = core::roundHalfAway(oldKysl + sign * quantity, sc.quantity);
    after.kcje = core::roundHalfAway(now.kcje + sign * posting.value, sc.amount);
    after.cbjj = now.cbjj;

    // The check is made on KYSL, not KCSL: with 10 in stock of which 8 are available, taking out 9
    // is refused although KCSL would stay at 1. The message names the quantity available before
    // the posting.
    if (!posting.valueOnly && !m_rules.allowNegativeStock && below(after.kysl, sc.quantity))
        throw core::BusinessError(posting.action + QStringLiteral("后，") + posting.subject + QStringLiteral("的可用库存数量(")
                                  + db::convert::floatText(oldKysl) + QStringLiteral(")将为负数！"));

    QString warning;
    // At zero or below the last average stays, whatever value is left.
    if (above(after.kcsl, sc.quantity)) {
        // The finer of the two limits would be lost in storage: 6 price decimals against a column
        // of 4 give 4.
        const int decimals = std::min(m_rules.priceDecimals, sc.price);
        // Taken from the new totals: 10 units worth 50 that receive 5 more worth 40 become 15
        // units worth 90, an average of 6.
        const double average = after.kcje / after.kcsl;
        after.cbjj = core::RoundValue(decimals, QString(), average);
        const double rounded = core::roundHalfAway(average, decimals);
        // A zero from RoundValue() where plain rounding gives something else is taken as a value
        // out of range. The posting still goes through; only a warning is queued.
        if (after.cbjj == 0 && rounded != 0)
            warning = QStringLiteral("[成本均价]的值[%1]超出允许范围！").arg(db::convert::floatText(rounded));
    }

    // The copied values go in after the created ones and replace them where both name a column.
    // Blank values are left out so that they cannot wipe what the row has.
    QVariantMap described;
    if (after.created)
        for (auto it = posting.created.cbegin(); it != posting.created.cend(); ++it)
            if (!blankValue(it.value()))
                described.insert(it.key(), it.value());
    for (auto it = posting.copied.cbegin(); it != posting.copied.cend(); ++it)
        if (!blankValue(it.value()))
            described.insert(it.key(), it.value());
    QVariantMap ifEmpty;
    // A column already written outright is skipped, since an update may not assign the same column
    // twice.
    for (auto it = posting.whenEmpty.cbegin(); it != posting.whenEmpty.cend(); ++it)
        if (!blankValue(it.value()) && !described.contains(it.key()))
            ifEmpty.insert(it.key(), it.value());

    // All refusals lie above this point, so a refused posting leaves nothing waiting in m_writes.
    // A row that is not held is written at once even when writes are deferred, because no copy
    // would carry its figures to the next posting.
    if (held != m_held.cend() && m_deferred) {
        // The row is held with what it stores: the write waits for flush().
        Held kept{after.kcsl, after.kysl, after.kcje, after.cbjj, false, now.state, now.ydsl};
        kept.jrsl = now.jrsl;
        kept.jcsl = now.jcsl;
        kept.described = now.described;
        m_writes.set(key, QStringLiteral("KCSL"), after.kcsl);
        m_writes.set(key, QStringLiteral("KYSL"), after.kysl);
        m_writes.set(key, QStringLiteral("KCJE"), after.kcje);
        m_writes.set(key, QStringLiteral("CBJJ"), after.cbjj);
        for (auto it = described.cbegin(); it != described.cend(); ++it) {
            m_writes.set(key, it.key(), it.value());
            kept.described.insert(it.key().toUpper(), it.value());
        }
        // Emptiness is decided here from the held copy, as a batched write can only set values.
        // The copy includes what earlier postings queued, so of two lines offering a batch's YXQX
        // the first one fills it and the second leaves it.
        for (auto it = ifEmpty.cbegin(); it != ifEmpty.cend(); ++it)
            if (emptyStored(kept.described.value(it.key().toUpper()))) {
                m_writes.set(key, it.key(), it.value());
                kept.described.insert(it.key().toUpper(), it.value());
            }
        tx.commit();
        if (!posting.valueOnly)
            noteMoved(posting.key, id);
        // The next line on the same row starts from these figures: 10 less 4 keeps 6, then less 3
        // keeps 3, and as a later value replaces the earlier one, flush() writes the row once with
        // 3.
        m_held[id] = kept;
        if (!warning.isEmpty())
            m_warnings << warning;
        if (figures)
            *figures = after;
        return true;
    }

    // The order must match updateStatement(): figures, described, fill-in, key. QVariantMap
    // iterates in the order of its keys(), which keeps the values in step with the column names.
    QVariantList params{after.kcsl, after.kysl, after.kcje, after.cbjj};
    for (auto it = described.cbegin(); it != described.cend(); ++it)
        params << it.value();
    for (auto it = ifEmpty.cbegin(); it != ifEmpty.cend(); ++it)
        params << it.value();
    params += key;
    // The key names a single row, so any other count means that the row was not written, and the
    // posting fails instead of going on with figures the table lacks.
    if (updateStatement(described.keys(), ifEmpty.keys()).exec(params) != 1)
        throw db::DbError(QStringLiteral("库存记录[%1/%2/%3/%4]写入失败").arg(key[0].toString(), key[1].toString(),
                                                                            key[2].toString(), key[3].toString()));
    tx.commit();

    if (!posting.valueOnly)
        noteMoved(posting.key, id);
    // The held copy follows the write so that later postings do not start from the figures read at
    // lock time.
    if (held != m_held.cend()) {
        Held &kept = m_held[id];
        kept.kcsl = after.kcsl;
        kept.kysl = after.kysl;
        kept.kcje = after.kcje;
        kept.cbjj = after.cbjj;
        kept.created = false;
        for (auto it = described.cbegin(); it != described.cend(); ++it)
            kept.described.insert(it.key().toUpper(), it.value());
        // The statement fills these only where the row had nothing, as the held copy does.
        for (auto it = ifEmpty.cbegin(); it != ifEmpty.cend(); ++it)
            if (emptyStored(kept.described.value(it.key().toUpper())))
                kept.described.insert(it.key().toUpper(), it.value());
    }
    if (!warning.isEmpty())
        m_warnings << warning;
    if (figures)
        *figures = after;
    return true;
}

// The single-row form of lock(), for a posting whose row was not taken beforehand. It creates the
// row if needed, reads it under lock and returns it without entering it in m_held. YDSL is not
// read, since neither of its callers uses it.
StockPoster::Held StockPoster::lockOne(const QVariantList &key, const QString &warehouseName)
{
    if (!m_insert) {
        const db::Dialect &dialect = m_connection.dialect();
        m_insert = std::make_unique<db::PreparedStatement>(
            m_connection, QStringLiteral("insert into KC_KCDTB (%1) values (?,?,?,?,?,0,0,0,0,0,0,0,%2) on conflict(%3) do nothing")
                              .arg(insertedColumns().join(QLatin1Char(',')), kInheritedStop,
                                   keyColumns().join(QLatin1Char(','))));
        m_lock = std::make_unique<db::PreparedStatement>(
            m_connection, QStringLiteral("select KCSL,KYSL,KCJE,CBJJ,ZT,JRSL,JCSL from KC_KCDTB") + kWhereKey + dialect.forUpdate());
    }

    // Creating the row first gives every posting a row to lock; of two postings racing for a new
    // key one inserts, the other waits for it and then finds the row.
    int inserted = m_insert->exec({key[0], key[1], warehouseName, key[2], key[3], key[0], key[2], key[3]});

    m_lock->exec(key);
    QSqlQuery &row = m_lock->result();
    // The row may have been deleted (an empty row's delete) between the insert and the locked
    // read: create it again.
    for (int round = 0; !row.next() && round < kRelockRounds; ++round) {
        // Ends the empty result before the same prepared statement runs again. row.next() is
        // tested before the round count, so the read after the last retry is still looked at.
        row.finish();
        inserted += m_insert->exec({key[0], key[1], warehouseName, key[2], key[3], key[0], key[2], key[3]});
        m_lock->exec(key);
    }
    if (!row.isValid())
        throw db::DbError(QStringLiteral("库存记录[%1/%2/%3/%4]不存在").arg(key[0].toString(), key[1].toString(),
                                                                          key[2].toString(), key[3].toString()));
    // The inserts of all rounds are added up, so a row counts as created whichever of them made
    // it.
    Held now{db::convert::toFloat(row.value(0)), db::convert::toFloat(row.value(1)), db::convert::toFloat(row.value(2)),
             db::convert::toFloat(row.value(3)), inserted > 0, int(db::convert::toInteger(row.value(4)))};
    now.jrsl = db::convert::toFloat(row.value(5));
    now.jcsl = db::convert::toFloat(row.value(6));
    row.finish();
    return now;
}

// Moves the available quantity and one loan column; KCSL, KCJE and CBJJ stay as they are. Both
// amounts carry their own sign: with KYSL 10 and JCSL 0, an `available` of -3 and a `loan` of 3
// give KYSL 7 and JCSL 3. Cost method N is passed over as in post().
bool StockPoster::postAvailable(const AvailablePosting &posting, StockFigures *figures)
{
    db::RequireTransaction(m_connection, "StockPoster::postAvailable");
    if (posting.costMethod.trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        return false;
    // JRSL and JCSL are the only columns accepted; another name is an error of the calling code
    // and throws std::invalid_argument before the row is touched.
    const bool borrowed = posting.loanColumn.compare(QLatin1String("JRSL"), Qt::CaseInsensitive) == 0;
    if (!borrowed && posting.loanColumn.compare(QLatin1String("JCSL"), Qt::CaseInsensitive) != 0)
        throw std::invalid_argument("not a loan column of KC_KCDTB: " + posting.loanColumn.toStdString());
    checkColumns(posting.copied);
    checkColumns(posting.created);

    const StockScales &sc = scales();
    const QVariantList key = keyValues(posting.key);
    const QString id = keyId(key);

    db::Transaction tx(m_connection);

    const auto held = m_held.constFind(id);
    const Held now = held != m_held.cend() ? *held : lockOne(key, posting.warehouseName);

    // The loan columns came with the row's lock.
    double jrsl = now.jrsl, jcsl = now.jcsl;

    const double oldKysl = now.kysl;
    const double kysl = core::roundHalfAway(oldKysl + posting.available, sc.quantity);
    if (!m_rules.allowNegativeStock && below(kysl, sc.quantity))
        throw core::BusinessError(posting.action + QStringLiteral("后，当前行药品的可用库存数量(")
                                  + db::convert::floatText(oldKysl) + QStringLiteral(")将为负数！"));
    if (borrowed)
        jrsl = core::roundHalfAway(jrsl + posting.loan, sc.quantity);
    else
        jcsl = core::roundHalfAway(jcsl + posting.loan, sc.quantity);

    QVariantMap described;
    if (now.created)
        for (auto it = posting.created.cbegin(); it != posting.created.cend(); ++it)
            if (!blankValue(it.value()))
                described.insert(it.key(), it.value());
    for (auto it = posting.copied.cbegin(); it != posting.copied.cend(); ++it)
        if (!blankValue(it.value()))
            described.insert(it.key(), it.value());
    // Both loan columns are written although only one has moved, so a single statement shape
    // serves either kind; the other one gets back the value read under the lock.
    if (held != m_held.cend() && m_deferred) {
        m_writes.set(key, QStringLiteral("KYSL"), kysl);
        m_writes.set(key, QStringLiteral("JRSL"), jrsl);
        m_writes.set(key, QStringLiteral("JCSL"), jcsl);
        for (auto it = described.cbegin(); it != described.cend(); ++it)
            m_writes.set(key, it.key(), it.value());
    } else {
        const QString statementId = described.keys().join(QLatin1Char(','));
        std::unique_ptr<db::PreparedStatement> &update = m_availableUpdates[statementId];
        if (!update) {
            QString sql = QStringLiteral("update KC_KCDTB set KYSL=?,JRSL=?,JCSL=?");
            for (const QString &column : described.keys())
                sql += QLatin1Char(',') + db::Dialect::quote(column) + QStringLiteral("=?");
            update = std::make_unique<db::PreparedStatement>(m_connection, sql + kWhereKey);
        }
        QVariantList params{kysl, jrsl, jcsl};
        for (auto it = described.cbegin(); it != described.cend(); ++it)
            params << it.value();
        params += key;
        if (update->exec(params) != 1)
            throw db::DbError(QStringLiteral("库存记录[%1/%2/%3/%4]写入失败").arg(key[0].toString(), key[1].toString(),
                                                                                key[2].toString(), key[3].toString()));
    }
    tx.commit();

    noteMoved(posting.key, id);
    if (held != m_held.cend()) {
        Held &kept = m_held[id];
        kept.kysl = kysl;
        kept.jrsl = jrsl;
        kept.jcsl = jcsl;
        kept.created = false;
        for (auto it = described.cbegin(); it != described.cend(); ++it)
            kept.described.insert(it.key().toUpper(), it.value());
    }
    // The quantity, value and average reported are those read from the row, since this posting
    // does not change them.
    if (figures)
        *figures = StockFigures{now.kcsl, kysl, now.kcje, now.cbjj, now.created};
    return true;
}

// From here on, postings on held rows only collect their values, and the caller has to call
// flush() before committing or they never reach the table.
void StockPoster::deferWrites()
{
    m_deferred = true;
}

// Runs in the caller's transaction and returns the number of statements. RowUpdates raises
// db::DbError when a row to be written no longer exists.
int StockPoster::flush()
{
    return m_writes.flush(m_connection);
}

// Keeps each key once, in the order of first movement, however many lines of a document touch it,
// so negativeRows() asks for it only once.
void StockPoster::noteMoved(const StockKey &key, const QString &id)
{
    if (!m_movedIds.contains(id)) {
        m_movedIds.insert(id);
        m_moved << key;
    }
}

// Reads KYSL of the moved rows from the table, not from m_held, so it shows what was really
// written. Gives an empty list without any query when negative stock is allowed.
QList<StockPoster::NegativeRow> StockPoster::negativeRows() const
{
    db::RequireTransaction(m_connection, "StockPoster::negativeRows");
    QList<NegativeRow> negative;
    if (m_rules.allowNegativeStock)
        return negative;
    const int decimals = scales().quantity;
    const int chunk = rowsPerStatement(m_connection, 4);
    for (int from = 0; from < m_moved.size(); from += chunk) {
        const int count = std::min<int>(chunk, m_moved.size() - from);
        QVariantList params;
        for (int i = from; i < from + count; ++i)
            params << keyValues(m_moved[i]);
        m_connection.read(KeyedRowsQuery(m_connection.dialect(), kTable, keyColumns(),
                                         keyColumns() + QStringList{QStringLiteral("KYSL")}, keyColumns(), count),
                          params, [&](QSqlQuery &rows) {
                              while (rows.next()) {
                                  const double available = db::convert::toFloat(rows.value(4));
                                  if (below(available, decimals))
                                      negative << NegativeRow{{db::convert::toText(rows.value(0)),
                                                               db::convert::toText(rows.value(1)),
                                                               db::convert::toText(rows.value(2)),
                                                               db::convert::toText(rows.value(3))},
                                                              available};
                              }
                          });
    }
    return negative;
}

// Answers from the held copy without a query, and so also sees a setStopped() still waiting for
// flush(). A row that is not held gives false, which does not mean that it is on sale.
bool StockPoster::lockedRowStopped(const StockKey &key) const
{
    const auto held = m_held.constFind(keyId(keyValues(key)));
    return held != m_held.cend() && held->state == 1;
}

// The row has to be held already: the stop is not written without the lock, and std::logic_error
// marks a caller that skipped it.
void StockPoster::setStopped(const StockKey &key, bool stopped)
{
    db::RequireTransaction(m_connection, "StockPoster::setStopped");
    const QVariantList k = keyValues(key);
    const auto held = m_held.find(keyId(k));
    if (held == m_held.end())
        throw std::logic_error("StockPoster::setStopped: a row lock() did not take");
    const int state = stopped ? 1 : 0;
    if (m_deferred) {
        m_writes.set(k, QStringLiteral("ZT"), state);
    } else if (m_connection.execute(QStringLiteral("update KC_KCDTB set ZT=?") + kWhereKey,
                                    {state, k[0], k[1], k[2], k[3]})
               != 1) {
        throw db::DbError(QStringLiteral("库存记录[%1/%2/%3/%4]写入失败")
                              .arg(k[0].toString(), k[1].toString(), k[2].toString(), k[3].toString()));
    }
    // Kept in step so that a later post() with refuseStopped, or lockedRowStopped(), sees the new
    // state.
    held->state = state;
}

// Shifts a quantity between available (KYSL) and reserved (YDSL) while KCSL stays the same. With
// KYSL 10 and YDSL 0, reserving 4 gives 6 and 4, and releasing those 4 gives 10 and 0. Returns
// false when the row does not exist; none is created for it.
bool StockPoster::postReservation(const StockKey &key, double quantity, ReservationMove move)
{
    db::RequireTransaction(m_connection, "StockPoster::postReservation");
    const QVariantList k = keyValues(key);
    // A row lockReservations() found missing is not there to move.
    if (m_absent.contains(keyId(k)))
        return false;
    db::Transaction tx(m_connection);
    double kysl = 0, ydsl = 0;
    const auto held = m_held.find(keyId(k));
    if (held != m_held.end()) {
        kysl = held->kysl;
        ydsl = held->ydsl;
    } else {
        // Reached for a key that neither lock() nor lockReservations() has taken; the row is then
        // locked by this read.
        if (!m_reservationLock)
            m_reservationLock = std::make_unique<db::PreparedStatement>(
                m_connection,
                QStringLiteral("select KYSL,YDSL from KC_KCDTB") + kWhereKey + m_connection.dialect().forUpdate());
        m_reservationLock->exec(k);
        QSqlQuery &row = m_reservationLock->result();
        if (!row.next()) {
            // Nothing to move is no failure of the caller's transaction.
            row.finish();
            tx.commit();
            return false;
        }
        kysl = db::convert::toFloat(row.value(0));
        ydsl = db::convert::toFloat(row.value(1));
        row.finish();
    }
    const int decimals = scales().quantity;
    if (move == ReservationMove::Release) {
        ydsl = core::roundHalfAway(ydsl - quantity, decimals);
        kysl = below(ydsl, decimals) ? 0 : core::roundHalfAway(kysl + quantity, decimals);
    } else {
        ydsl = core::roundHalfAway(ydsl + quantity, decimals);
        kysl = core::roundHalfAway(kysl - quantity, decimals);
    }
    // Deferral applies only to a held row, as in post(): its copy below carries the new figures to
    // the next move.
    if (held != m_held.end() && m_deferred) {
        m_writes.set(k, QStringLiteral("KYSL"), kysl);
        m_writes.set(k, QStringLiteral("YDSL"), ydsl);
    } else {
        if (!m_reservationUpdate)
            m_reservationUpdate = std::make_unique<db::PreparedStatement>(
                m_connection, QStringLiteral("update KC_KCDTB set KYSL=?,YDSL=?") + kWhereKey);
        if (m_reservationUpdate->exec({kysl, ydsl, k[0], k[1], k[2], k[3]}) != 1)
            throw db::DbError(QStringLiteral("库存记录[%1/%2/%3/%4]写入失败")
                                  .arg(k[0].toString(), k[1].toString(), k[2].toString(), k[3].toString()));
    }
    tx.commit();
    if (held != m_held.end()) {
        held->kysl = kysl;
        held->ydsl = ydsl;
    }
    return true;
}

void StockPoster::showWarnings(QWidget *window)
{
    // The list is emptied before the first box appears, so each text is shown once even if this is
    // called again while a box is open.
    const QStringList pending = std::exchange(m_warnings, {});
    for (const QString &text : pending)
        core::ShowMsgBox(window, text, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
}

} // namespace lumora::documents
