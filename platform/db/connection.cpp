/*
 * Runs SQL on SQLite or PostgreSQL through one named Qt connection per object and reports failures
 * as DbError. Calls with parameters mostly pass through runCached, which keeps prepared queries by
 * their text; large SQLite writes go to SQLite directly, and executeSingle uses libpq on
 * PostgreSQL. Transactions nest by counting: only the outermost begin and commit reach the
 * database, and an inner rollback dooms the whole. Schema changes, closing and a real rollback
 * empty the caches, and m_openCount tells queries of an earlier session from those of the present
 * one.
 */
#include "platform/db/connection.h"

#include "platform/db/native.h"

#include <QAtomicInt>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace lumora::db {

namespace {

// Qt looks connections up by name across the whole process. The atomic counter gives each object
// its own name, also when several threads create them.
QAtomicInt g_connectionCounter;

// Enough for every statement of a busy form; past it the cache starts over.
constexpr qsizetype kStatementCacheLimit = 512;

// Statements after which prepared ones may describe tables that changed.
bool changesSchema(const QString &sql)
{
    qsizetype i = 0;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    // Eight characters hold the longest word, "create", and the character after it. That character
    // decides: "set x" matches, "settle" does not, because a letter follows "set".
    const QStringView head = QStringView(sql).mid(i, 8);
    for (const QLatin1StringView word : {QLatin1StringView("create"), QLatin1StringView("alter"),
                                         QLatin1StringView("drop"), QLatin1StringView("set")}) {
        if (head.startsWith(word, Qt::CaseInsensitive)
            && (head.size() == word.size() || !head.at(word.size()).isLetterOrNumber()))
            return true;
    }
    return false;
}

QString errorText(const QSqlError &e)
{
    // Gives "driver: database" when both texts say something different, otherwise the one that
    // says more, and a fixed text when both are empty.
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text.isEmpty() ? QStringLiteral("未知的数据库错误") : text;
}

// File systems whose locking SQLite cannot rely on.
bool onNetworkFileSystem(const QString &path)
{
    struct statfs fs{};
    // The directory is probed because the file itself may not exist yet. If statfs fails the path
    // counts as local, and opening the database then reports the trouble.
    QString probe = QFileInfo(path).absolutePath();
    if (statfs(probe.toLocal8Bit().constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
    case 0x65735546UL: // FUSE (sshfs and the like)
    case 0x5346414FUL: // AFS
        return true;
    default:
        return false;
    }
}

void createPrivateFile(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    // SQLite takes an empty file as a new database, so creating it first with mode 0600 keeps
    // other users out from the start. O_EXCL leaves a file alone that appeared in the meantime. A
    // failure is not reported here; the open that follows will meet it.
    int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

std::unique_ptr<Connection> Connection::open(const ConnectionParams &params)
{
    // The pointer owns the object before openDatabase runs, so if that throws, the destructor
    // still removes the registered connection name.
    std::unique_ptr<Connection> c(new Connection(params));
    c->openDatabase();
    return c;
}

Connection::Connection(const ConnectionParams &params)
    : m_params(params), m_dialect(params.engine),
      m_name(QStringLiteral("lumora-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
}

Connection::~Connection()
{
    // Order matters: removeDatabase warns and breaks queries if a query or a QSqlDatabase copy
    // still uses the connection. So the cached queries go first, and the local copy dies with the
    // inner block.
    m_statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) {
            if (m_txDepth > 0)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void Connection::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    dropStatementCache();
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
    // An open transaction ends with the session. With the depth at 0, a Transaction still alive
    // does nothing on rollback, and its commit throws instead of appearing to succeed.
    m_txDepth = 0;
    m_rollbackOnly = false;
}

void Connection::reopen()
{
    close();
    openDatabase();
}

void Connection::openDatabase()
{
    QSqlDatabase db;
    // On a reopen the name is still registered; adding it again would replace the registration, so
    // the existing entry is reused with fresh settings.
    if (QSqlDatabase::contains(m_name)) {
        db = database();
    } else if (m_params.engine == Engine::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    }
    if (!db.isValid())
        throw DbError(QStringLiteral("数据库驱动不可用：%1").arg(db.driverName()));

    if (m_params.engine == Engine::SQLite) {
        const QString file = m_params.file;
        if (file.isEmpty())
            throw DbError(QStringLiteral("没有指定数据库文件"));
        const bool exists = QFileInfo::exists(file);
        if (!exists && (!m_params.createIfMissing || m_params.readOnly))
            throw DbError(QStringLiteral("数据库%1不存在！").arg(file));
        // Checked before the file is created, so a refused path is not left with an empty
        // database.
        if (onNetworkFileSystem(file))
            throw DbError(QStringLiteral("数据库文件%1位于网络驱动器上，不能安全地共享；"
                                         "多台电脑共用账套请使用 PostgreSQL 数据库。")
                              .arg(file));
        if (!exists)
            createPrivateFile(file);
        db.setDatabaseName(file);
        // The connect timeout also serves as the wait for a locked file, never below a second: 0
        // gives 1000 ms, 5 gives 5000 ms.
        const int busyMs = qMax(1, m_params.connectTimeoutSec) * 1000;
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs);
        if (m_params.readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
    } else {
        db.setHostName(m_params.host);
        db.setPort(m_params.port);
        db.setDatabaseName(m_params.database);
        db.setUserName(m_params.user);
        db.setPassword(m_params.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, m_params.connectTimeoutSec)));
    }
    if (!db.open())
        throw DbError(errorText(db.lastError()));
    // Marks a new session. runCached and PreparedStatement compare this count to recognise queries
    // prepared before a reopen.
    ++m_openCount;

    if (m_params.engine == Engine::SQLite) {
        // A failure here is tolerated and leaves the journal mode as it was. A read-only
        // connection cannot change it, so it does not try.
        if (!m_params.readOnly)
            tryExecute(QStringLiteral("pragma journal_mode=WAL"));
        execute(QStringLiteral("pragma foreign_keys=off"));
        execute(QStringLiteral("pragma synchronous=normal"));
        // SQLite reads a negative cache_size as KiB and a positive one as pages, hence the minus
        // sign.
        if (m_params.sqliteCacheKiB > 0)
            execute(QStringLiteral("pragma cache_size=-%1").arg(m_params.sqliteCacheKiB));
        if (m_params.readOnly)
            execute(QStringLiteral("pragma query_only=1"));
        if (m_params.confined) {
            sqlite3 *handle = sqliteHandle(db);
            if (!handle) {
                // The connection must not stay open without its limit, so it is closed before the
                // error goes out.
                db.close();
                throw DbError(QStringLiteral("无法限制数据库连接：驱动没有提供SQLite句柄"));
            }
            // With a limit of 0 every attach fails, which keeps the connection from attaching
            // another database file.
            sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
        }
        // A value of -1 asks for the limit without changing it.
        if (sqlite3 *handle = sqliteHandle(db))
            m_parameterLimit = sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    } else {
        execute(QStringLiteral("set client_min_messages to warning"));
        // Set for the session, so transactions begun later are read-only too.
        if (m_params.readOnly)
            execute(QStringLiteral("set session characteristics as transaction read only"));
    }
}

QVariant Connection::bindable(const QVariant &value)
{
    // Dates are bound as text in one fixed form, so a pure date compares and sorts with
    // date-times: 31 December 2024 becomes "2024-12-31 00:00:00". Milliseconds are dropped. Null
    // dates become a null string and so reach the database as NULL, and booleans become 1 or 0.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        if (value.isNull())
            return QVariant(QMetaType(QMetaType::QString));
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        if (value.isNull())
            return QVariant(QMetaType(QMetaType::QString));
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

static bool looksLost(const QSqlError &e, const QSqlDatabase &db)
{
    // A dropped server can surface as an ordinary statement error, so the error type alone is not
    // enough. The message is searched for known wordings, and a connection that is no longer open
    // counts as lost whatever the text says.
    if (e.type() == QSqlError::ConnectionError)
        return true;
    const QString t = e.databaseText() + QLatin1Char(' ') + e.driverText();
    static const char *const signs[] = {"server closed the connection", "no connection to the server",
                                        "terminating connection", "connection to server",
                                        "could not send data to server", "SSL connection has been closed"};
    for (const char *sign : signs)
        if (t.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return !db.isOpen();
}

void Connection::fail(const QSqlError &error, const QString &sql) const
{
    // Built before anything else touches the connection, because the rollback below can change
    // both its state and its last error.
    const DbError e(errorText(error), sql,
                    m_params.engine == Engine::PostgreSQL && looksLost(error, database()),
                    error.nativeErrorCode());
    // PostgreSQL can only roll back a transaction whose statement failed, and every prepared
    // statement released before that warns "Unable to free statement". So the server's
    // transaction is rolled back at once and a fresh one begun: the statements then go cleanly
    // as the scopes unwind, whatever runs until the owner's rollback stays inside a transaction,
    // and the transaction is doomed for its owner.
    if (m_params.engine == Engine::PostgreSQL && m_txDepth > 0) {
        // Set before the server is asked, so the owner's commit refuses even if the rollback
        // itself fails.
        const_cast<Connection *>(this)->m_rollbackOnly = true;
        QSqlDatabase db = database();
        if (db.isOpen()) {
            sent();
            if (db.rollback()) {
                sent();
                db.transaction();
            }
        }
    }
    // A statement that fails inside the handler comes back here and skips this block, so there is
    // no endless recursion. Whatever the handler throws is swallowed, and the caller gets the
    // first error.
    if (m_errorHandler && !m_inErrorHandler) {
        m_inErrorHandler = true;
        try {
            m_errorHandler(const_cast<Connection &>(*this), e);
        } catch (...) {
        }
        m_inErrorHandler = false;
    }
    throw e;
}

QSqlQuery Connection::prepare(const QString &sql) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"), sql);
    QSqlQuery q(database());
    q.setForwardOnly(false); // buffered: a nested statement on PostgreSQL would otherwise cut this result short
    if (!q.prepare(sql))
        fail(q.lastError(), sql);
    return q;
}

void Connection::run(QSqlQuery &q, const QString &sql) const
{
    sent();
    if (!q.exec())
        fail(q.lastError(), sql);
}

void Connection::dropStatementCache() const
{
    // Prepared statements and remembered column types both describe the tables as they were, so
    // they are dropped together.
    m_statements.clear();
    m_tableInfo.clear();
    ++m_schemaGeneration;
}

void Connection::noteSchemaChange(const QString &sql) const
{
    if (changesSchema(sql))
        dropStatementCache();
}

// Takes a prepared query for this text, binds, runs it, lets use read the result and stores the
// query again. If a step throws, the query is not stored, and the next call prepares a new one.
// use must copy out what it needs, because the result is finished before the return.
template <typename Bind, typename Use>
auto Connection::runCached(const QString &sql, Bind bind, Use use) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"), sql);
    if (changesSchema(sql)) {
        // Emptied before the statement runs, so no cached query survives the change. The statement
        // itself is not stored either.
        dropStatementCache();
        QSqlQuery q = prepare(sql);
        bind(q);
        run(q, sql);
        return use(q);
    }
    // Taken out while it runs: a nested call of the same text (an error handler, a reconnect)
    // prepares its own.
    auto take = [&] {
        const auto it = m_statements.find(sql);
        if (it == m_statements.end())
            return prepare(sql);
        QSqlQuery q = std::move(it.value());
        m_statements.erase(it);
        return q;
    };
    QSqlQuery q = take();
    // If the connection is reopened while the statement runs, the count moves on, say from 1 to 2.
    // The query then belongs to the old session and is discarded below instead of being cached.
    const int openedOn = m_openCount;
    bind(q);
    run(q, sql);
    auto result = use(q);
    // Releases the result but keeps the statement prepared; on SQLite an unfinished read would go
    // on holding its lock.
    q.finish();
    if (openedOn == m_openCount && isOpen()) {
        // The cache is emptied as a whole rather than entry by entry: with 512 stored, the next
        // one is left alone in it.
        if (m_statements.size() >= kStatementCacheLimit)
            m_statements.clear();
        m_statements.insert(sql, std::move(q));
    }
    return result;
}

// The returned query stays with the caller, who may still be reading it while other statements
// run, so it is made anew and never cached.
QSqlQuery Connection::query(const QString &sql, const QVariantList &params) const
{
    noteSchemaChange(sql);
    if (params.isEmpty()) {
        if (!isOpen())
            throw DbError(QStringLiteral("数据库连接未打开"), sql);
        QSqlQuery q(database());
        q.setForwardOnly(false); // buffered: a nested statement on PostgreSQL would otherwise cut this result short
        sent();
        if (!q.exec(sql))
            fail(q.lastError(), sql);
        return q;
    }
    QSqlQuery q = prepare(sql);
    for (qsizetype i = 0; i < params.size(); ++i)
        q.bindValue(int(i), bindable(params.at(i)));
    run(q, sql);
    return q;
}

QSqlQuery Connection::query(const QString &sql, const QVariantMap &params) const
{
    noteSchemaChange(sql);
    QSqlQuery q = prepare(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // Keys may be given as "year" or ":year"; Qt looks for the form with the colon.
        const QString key = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
        q.bindValue(key, bindable(it.value()));
    }
    run(q, sql);
    return q;
}

namespace {

auto bindList(const QVariantList &params)
{
    // Holds the list by reference, so the binder must be used up before the caller's list goes, as
    // it is within one runCached call. bindMap works the same way.
    return [&params](QSqlQuery &q) {
        for (qsizetype i = 0; i < params.size(); ++i)
            q.bindValue(int(i), Connection::bindable(params.at(i)));
    };
}

auto bindMap(const QVariantMap &params)
{
    return [&params](QSqlQuery &q) {
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            const QString key = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
            q.bindValue(key, Connection::bindable(it.value()));
        }
    };
}

int affected(QSqlQuery &q)
{
    return q.numRowsAffected();
}

QVariant firstValue(QSqlQuery &q)
{
    // No row gives an invalid value and a NULL column a null one; isNull is true for both, so
    // callers cannot tell them apart that way.
    return q.next() ? q.value(0) : QVariant();
}

} // namespace

int Connection::execute(const QString &sql, const QVariantList &params) const
{
    if (params.isEmpty()) {
        QSqlQuery q = query(sql, params);
        return q.numRowsAffected();
    }
    if (writesNatively(sql, params))
        return writeNatively(sql, params, false).affected;
    return runCached(sql, bindList(params), affected);
}

Connection::Written Connection::write(const QString &sql, const QVariantList &params, bool wantInsertId) const
{
    if (writesNatively(sql, params))
        return writeNatively(sql, params, wantInsertId);
    Written out;
    // The count and the insert id are taken inside the callback, while the query is still active;
    // afterwards it has been finished and may be back in the cache.
    read(sql, params, [&out, wantInsertId](QSqlQuery &q) {
        out.affected = q.numRowsAffected();
        if (wantInsertId)
            out.insertId = q.lastInsertId();
    });
    return out;
}

QVariantList Connection::firstColumn(const QString &sql, const QVariantList &params) const
{
    QVariantList out;
    if (writesNatively(sql, params)) {
        writeNatively(sql, params, false, &out);
        return out;
    }
    read(sql, params, [&out](QSqlQuery &q) {
        while (q.next())
            out << q.value(0);
    });
    return out;
}

// Qt's SQLite driver hands every "?" to SQLite as a named parameter, and SQLite looks each name
// up among those before it, so preparing a statement costs the square of its parameters: a
// 500-line multi-row insert of 30 columns took seconds to prepare. Such statements go to SQLite
// itself with anonymous parameters, bound as the driver binds them, on the driver's handle (so
// inside its transaction). They are few and large, so they are not cached.
constexpr qsizetype kNativeParameters = 500;

bool Connection::writesNatively(const QString &sql, const QVariantList &params) const
{
    // The bound is exclusive: 16 rows of 30 columns make 480 parameters and stay with Qt, 17 rows
    // make 510 and go to SQLite directly. Schema changes are left to the other path, which empties
    // the cache.
    return m_params.engine == Engine::SQLite && params.size() > kNativeParameters && !changesSchema(sql);
}

namespace {

bool nullValue(const QVariant &v)
{
    if (v.isNull())
        return true;
    // In Qt 6 a variant holding a null string or date is not itself null, so the contained value
    // is asked too. Without this a null string would be stored as empty text.
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(v.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(v.constData())->isNull();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt *st, int index, const QString &text)
{
    // The length is in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the
    // text, which is often a temporary that is gone before the statement runs.
    return sqlite3_bind_text16(st, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

// The driver's own conversions (QSQLiteResult::exec), after Connection::bindable.
int bindNative(sqlite3_stmt *st, int index, const QVariant &v)
{
    if (nullValue(v))
        return sqlite3_bind_null(st, index);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return sqlite3_bind_blob(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(st, index, v.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(st, index, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // Unsigned values take the 64-bit call because those above 2147483647 do not fit a signed
        // int.
        return sqlite3_bind_int64(st, index, v.toLongLong());
    case QMetaType::QDateTime:
        return bindText(st, index, v.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(st, index, v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    default:
        return bindText(st, index, v.toString());
    }
}

QVariant nativeValue(sqlite3_stmt *st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, column)), sqlite3_column_bytes(st, column));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    }
}

} // namespace

Connection::Written Connection::writeNatively(const QString &sql, const QVariantList &params, bool wantInsertId,
                                              QVariantList *firstColumn) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"), sql);
    sqlite3 *handle = sqliteHandle(database());
    if (!handle)
        throw DbError(QStringLiteral("数据库驱动没有提供SQLite句柄"), sql);
    // fail always throws, so nothing after a call of this helper runs. SQLite's message is read
    // here, before another call on the handle can replace it.
    auto failWith = [&](const QString &what, int code) {
        fail(QSqlError(what, QString::fromUtf8(sqlite3_errmsg(handle)), QSqlError::StatementError,
                       QString::number(code)),
             sql);
    };
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr);
    // Takes ownership before the check, so the statement is finalized on each way out. An empty
    // text prepares without error but yields no statement, hence the second test.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> st(raw, sqlite3_finalize);
    if (rc != SQLITE_OK || !st)
        failWith(QStringLiteral("Unable to execute statement"), rc);
    // SQLite treats an unbound parameter as NULL, so a short list would otherwise store nulls
    // without any error.
    if (sqlite3_bind_parameter_count(st.get()) != int(params.size()))
        failWith(QStringLiteral("Parameter count mismatch"), SQLITE_RANGE);
    for (qsizetype i = 0; i < params.size(); ++i) {
        // SQLite numbers its parameters from 1, the list from 0.
        rc = bindNative(st.get(), int(i + 1), bindable(params.at(i)));
        if (rc != SQLITE_OK)
            failWith(QStringLiteral("Unable to bind parameters"), rc);
    }
    sent();
    // Stepped to the end even if nobody wants the rows, since only SQLITE_DONE shows that the
    // statement completed.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        if (firstColumn)
            *firstColumn << nativeValue(st.get(), 0);
    }
    if (rc != SQLITE_DONE)
        failWith(QStringLiteral("Unable to fetch row"), rc);
    Written out;
    // Belongs to the last statement on this handle, so it is read before anything else runs there.
    out.affected = sqlite3_changes(handle);
    // A 0 means the id was not wanted or there has been no insert; insertId is then left unset.
    if (const qint64 id = wantInsertId ? sqlite3_last_insert_rowid(handle) : 0)
        out.insertId = id;
    return out;
}

int Connection::execute(const QString &sql, const QVariantMap &params) const
{
    return runCached(sql, bindMap(params), affected);
}

QVariant Connection::scalar(const QString &sql, const QVariantList &params) const
{
    if (params.isEmpty()) {
        QSqlQuery q = query(sql, params);
        return firstValue(q);
    }
    return runCached(sql, bindList(params), firstValue);
}

QVariant Connection::scalar(const QString &sql, const QVariantMap &params) const
{
    return runCached(sql, bindMap(params), firstValue);
}

void Connection::read(const QString &sql, const QVariantList &params,
                      const std::function<void(QSqlQuery &)> &read) const
{
    if (params.isEmpty()) {
        QSqlQuery q = query(sql, params);
        read(q);
        return;
    }
    // runCached stores what the callback returns, so the callback needs a value; the 0 has no
    // meaning.
    runCached(sql, bindList(params), [&read](QSqlQuery &q) {
        read(q);
        return 0;
    });
}

void Connection::read(const QString &sql, const QVariantMap &params,
                      const std::function<void(QSqlQuery &)> &read) const
{
    runCached(sql, bindMap(params), [&read](QSqlQuery &q) {
        read(q);
        return 0;
    });
}

int Connection::executeSingle(const QString &sql) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"), sql);
    noteSchemaChange(sql);
    if (m_params.engine == Engine::SQLite) {
        // The driver compiles the first statement and refuses a text with anything after it.
        QSqlQuery q(database());
        q.setForwardOnly(true);
        sent();
        if (!q.exec(sql))
            fail(q.lastError(), sql);
        return q.numRowsAffected();
    }
    // QPSQL's own prepare sends "prepare … as <text>" as a simple query, which runs every statement
    // of the text; libpq's extended protocol takes one.
    PGconn *pg = postgresHandle(database());
    if (!pg)
        throw DbError(QStringLiteral("数据库驱动没有提供PostgreSQL连接"), sql);
    sent();
    const std::unique_ptr<PGresult, void (*)(PGresult *)> result(
        PQexecParams(pg, sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0), PQclear);
    // A missing result counts as a fatal error in libpq and lands in the default branch, which is
    // why that branch tests result before asking for the SQLSTATE.
    switch (PQresultStatus(result.get())) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
        // libpq gives the count as text, "3" after an update of three rows and empty for commands
        // without one, which becomes 0.
        return QByteArray(PQcmdTuples(result.get())).toInt();
    case PGRES_COPY_OUT:
    case PGRES_COPY_IN: {
        // Ended at once, so the connection takes statements again.
        if (PQresultStatus(result.get()) == PGRES_COPY_IN) {
            // Ending the copy with a message makes the server fail it, so no rows are stored.
            PQputCopyEnd(pg, "refused");
        } else {
            char *buffer = nullptr;
            while (PQgetCopyData(pg, &buffer, 0) > 0)
                PQfreemem(buffer);
        }
        // libpq refuses a new statement until the results of the last one have been read to the
        // end, marked by a null.
        while (PGresult *rest = PQgetResult(pg))
            PQclear(rest);
        fail(QSqlError(QStringLiteral("COPY is not run here"), QString(), QSqlError::StatementError), sql);
    }
    default: {
        QString text = QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(PQerrorMessage(pg)).trimmed();
        const char *state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        // The error type follows the state of the connection, so that looksLost can recognise a
        // dropped server without relying on the wording.
        fail(QSqlError(QStringLiteral("Unable to execute statement"), text,
                       PQstatus(pg) == CONNECTION_OK ? QSqlError::StatementError : QSqlError::ConnectionError,
                       QString::fromLatin1(state ? state : "")),
             sql);
    }
    }
}

bool Connection::tryExecute(const QString &sql, const QVariantList &params) const
{
    if (!isOpen())
        return false;
    noteSchemaChange(sql);
    // A failed statement would abort an open PostgreSQL transaction, so it runs under a savepoint.
    const bool guarded = m_txDepth > 0 && m_params.engine == Engine::PostgreSQL;
    QSqlQuery q(database());
    if (guarded) {
        sent();
        q.exec(QStringLiteral("savepoint lumora_try"));
    }
    bool ok;
    if (params.isEmpty()) {
        sent();
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (qsizetype i = 0; ok && i < params.size(); ++i)
            q.bindValue(int(i), bindable(params.at(i)));
        if (ok)
            sent();
        ok = ok && q.exec();
    }
    if (guarded) {
        sent();
        q.exec(ok ? QStringLiteral("release savepoint lumora_try")
                  : QStringLiteral("rollback to savepoint lumora_try"));
    }
    return ok;
}

bool Connection::tableExists(const QString &table) const
{
    return scalar(m_dialect.tableExistsQuery(), {table}).toInt() > 0;
}

bool Connection::columnExists(const QString &table, const QString &column) const
{
    return scalar(m_dialect.columnExistsQuery(), {table, column}).toInt() > 0;
}

QStringList Connection::primaryKey(const QString &table) const
{
    QStringList keys;
    read(m_dialect.primaryKeyQuery(), {table}, [&keys](QSqlQuery &q) {
        while (q.next())
            keys << q.value(0).toString();
    });
    return keys;
}

Connection::TableInfo Connection::tableInfo(const QString &table) const
{
    // Names are kept in lower case, so different spellings of a table share one entry.
    const QString name = table.toLower();
    if (const auto it = m_tableInfo.constFind(name); it != m_tableInfo.cend())
        return it.value();
    TableInfo info;
    read(m_dialect.columnTypesQuery(), {table}, [&info](QSqlQuery &q) {
        while (q.next())
            info.columnTypes.insert(q.value(0).toString().toLower(), q.value(1).toString());
    });
    info.primaryKey = primaryKey(table);
    // An empty answer is not remembered, so a table created later, perhaps by another connection,
    // is found on the next call.
    if (!info.columnTypes.isEmpty())
        m_tableInfo.insert(name, info);
    return info;
}

void Connection::begin()
{
    // Inner begins only raise the depth; the database sees the first one alone.
    if (m_txDepth++ > 0)
        return;
    m_rollbackOnly = false;
    try {
        if (m_params.engine == Engine::SQLite) {
            // Takes the write lock at once, so waiting for another writer happens here, under the
            // busy timeout, and not halfway through when a read would have to turn into a write.
            execute(QStringLiteral("begin immediate"));
        } else {
            sent();
            if (!database().transaction())
                throw DbError(errorText(database().lastError()), QStringLiteral("begin"));
        }
    } catch (...) {
        // No transaction was started, so the depth must not claim one.
        m_txDepth = 0;
        throw;
    }
}

void Connection::commit()
{
    if (m_txDepth <= 0)
        throw DbError(QStringLiteral("没有打开的事务"));
    if (m_txDepth > 1) {
        --m_txDepth;
        return;
    }
    // For begin, begin, rollback, commit the depth goes 1, 2, 1, and the inner rollback sets the
    // flag. The outer commit then undoes everything and throws, so its owner cannot take the work
    // as saved.
    if (m_rollbackOnly) {
        rollback();
        throw DbError(QStringLiteral("事务已被内部操作撤销"));
    }
    if (m_params.engine == Engine::SQLite) {
        try {
            execute(QStringLiteral("commit"));
        } catch (...) {
            // A failed commit, for instance on a busy file, can leave SQLite's transaction open,
            // so it is ended here before the error goes on.
            rollback();
            throw;
        }
    } else {
        sent();
        if (!database().commit()) {
            // Read before the rollback, which could replace the driver's last error.
            const QString text = errorText(database().lastError());
            rollback();
            throw DbError(text, QStringLiteral("commit"));
        }
    }
    m_txDepth = 0;
}

void Connection::rollback()
{
    if (m_txDepth <= 0)
        return;
    if (m_txDepth > 1) {
        --m_txDepth;
        // The database has no inner transaction to undo, so the whole one is marked and undone
        // when the outermost owner ends it.
        m_rollbackOnly = true;
        return;
    }
    m_txDepth = 0;
    m_rollbackOnly = false;
    if (isOpen()) {
        if (m_params.engine == Engine::SQLite) {
            // The result is ignored: after some errors SQLite has already rolled back by itself,
            // and this statement then fails harmlessly.
            tryExecute(QStringLiteral("rollback"));
        } else {
            sent();
            database().rollback();
        }
    }
    // A schema change rolled back would leave statements prepared against it.
    dropStatementCache();
}

PreparedStatement::PreparedStatement(const Connection &connection, const QString &sql)
    : m_connection(connection), m_sql(sql)
{
    prepare();
}

void PreparedStatement::prepare()
{
    if (!m_connection.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"), m_sql);
    m_query = QSqlQuery(m_connection.database());
    m_query.setForwardOnly(false);
    if (!m_query.prepare(m_sql))
        m_connection.fail(m_query.lastError(), m_sql);
    // Remembers the session the query belongs to, so that exec can notice a reopen.
    m_preparedOn = m_connection.openCount();
}

int PreparedStatement::exec(const QVariantList &values)
{
    // This query lives outside the connection's cache, so closing does not clear it. After a
    // reopen it is prepared again here; on a closed connection prepare throws.
    if (m_preparedOn != m_connection.openCount() || !m_connection.isOpen())
        prepare();
    for (qsizetype i = 0; i < values.size(); ++i)
        m_query.bindValue(int(i), Connection::bindable(values.at(i)));
    m_connection.sent();
    if (!m_query.exec())
        m_connection.fail(m_query.lastError(), m_sql);
    return m_query.numRowsAffected();
}

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    // Read before begin raises the depth; afterwards it would never be 0.
    m_outer = connection.transactionDepth() == 0;
    m_connection.begin();
}

Transaction::~Transaction()
{
    // Leaving the scope by an early return or an exception undoes the work. For an inner
    // Transaction this dooms the outer one as well.
    if (!m_done)
        m_connection.rollback();
}

void Transaction::commit()
{
    if (m_done)
        return;
    // Set before the call because a commit that throws leaves nothing open on the connection, so
    // the destructor has nothing to roll back.
    m_done = true;
    m_connection.commit();
}

void Transaction::rollback()
{
    if (m_done)
        return;
    m_done = true;
    m_connection.rollback();
}

} // namespace lumora::db
