#pragma once

#include "platform/db/dialect.h"
#include "platform/db/error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QHash>

#include <functional>
#include <memory>

namespace lumora::db {

struct ConnectionParams
{
    Engine engine = Engine::SQLite;
    QString file;               // SQLite: the database file
    QString host;               // PostgreSQL
    int port = 5432;
    QString database;
    QString user;
    QString password;
    int connectTimeoutSec = 15; // PostgreSQL connect time-out; SQLite busy time-out
    bool createIfMissing = true; // SQLite: create the file (mode 0600) when absent
    // Reads only. SQLite opens the file read-only and keeps query_only on; PostgreSQL makes the
    // session's transactions read-only unless one asks otherwise, so it is a default there, not a lock.
    bool readOnly = false;
    // SQLite: attach (and vacuum into, which attaches) is refused, so the connection reaches no file
    // but its own.
    bool confined = false;
    // SQLite: the page cache of the connection, in KiB. SQLite's own 2 MB makes a report over a
    // year of lines read its pages from the operating system again and again; the cache grows only
    // as pages are read, so a small set costs no more than before.
    int sqliteCacheKiB = 64 * 1024;
};

// One open database connection. Not copyable; owned by whoever opened it. Used on the thread
// that opened it. Every failing statement throws DbError with the driver's text.
class Connection
{
public:
    static std::unique_ptr<Connection> open(const ConnectionParams &params);
    ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Engine engine() const { return m_params.engine; }
    const Dialect &dialect() const { return m_dialect; }
    const ConnectionParams &params() const { return m_params; }
    QSqlDatabase database() const;
    bool isOpen() const;
    void close();
    void reopen();

    // Runs a statement with positional (?) or named (:name) parameters and returns the
    // positioned-before-first query. Dates and date-times are bound as "yyyy-MM-dd hh:mm:ss".
    QSqlQuery query(const QString &sql, const QVariantList &params = {}) const;
    QSqlQuery query(const QString &sql, const QVariantMap &params) const;
    // Runs a statement and returns the rows it affected.
    int execute(const QString &sql, const QVariantList &params = {}) const;
    // Runs a statement returning no rows the caller reads; the rows affected and, when asked
    // (it costs a statement on PostgreSQL), the engine's last insert id (null when none).
    struct Written
    {
        int affected = 0;
        QVariant insertId;
    };
    Written write(const QString &sql, const QVariantList &params, bool wantInsertId = false) const;
    // Runs a statement and returns the first column of every row it gives, in order (an insert's
    // "returning" keys).
    QVariantList firstColumn(const QString &sql, const QVariantList &params) const;
    int execute(const QString &sql, const QVariantMap &params) const;
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &params = {}) const;
    QVariant scalar(const QString &sql, const QVariantMap &params) const;
    // Runs a statement and hands its result to read before the connection takes the statement back
    // (see cachedStatementCount); read must not keep the query.
    void read(const QString &sql, const QVariantList &params, const std::function<void(QSqlQuery &)> &read) const;
    void read(const QString &sql, const QVariantMap &params, const std::function<void(QSqlQuery &)> &read) const;
    // Runs exactly one statement, as the engine itself counts them: a text holding a second one is
    // refused before anything runs (PostgreSQL's extended protocol, SQLite's prepare). No
    // parameters; returns the rows affected. On PostgreSQL no other query of the connection may be
    // reading at the time, and a COPY is refused.
    int executeSingle(const QString &sql) const;
    // Runs a statement and ignores its failure (maintenance steps that may already be done).
    bool tryExecute(const QString &sql, const QVariantList &params = {}) const;

    bool tableExists(const QString &table) const;
    bool columnExists(const QString &table, const QString &column) const;
    QStringList primaryKey(const QString &table) const;
    // The declared type of each column (by lower-case name, as columnTypesQuery lists them) and
    // the primary key of a table, read from the catalogue once and kept with the statement cache
    // (see cachedStatementCount), so that datasets opened again and again on the same tables pay
    // no catalogue queries. A table the catalogue does not know is not kept.
    struct TableInfo
    {
        QHash<QString, QString> columnTypes;
        QStringList primaryKey;
    };
    TableInfo tableInfo(const QString &table) const;

    // Transaction depth (see Transaction); 0 when none is open.
    int transactionDepth() const { return m_txDepth; }
    bool inTransaction() const { return m_txDepth > 0; }

    // The value as it is bound for this engine (dates as text, others unchanged).
    static QVariant bindable(const QVariant &value);

    // Throws the DbError for a failed statement of this connection, after the error handler has
    // seen it. Code that runs its own QSqlQuery on database() reports failures through it.
    [[noreturn]] void fail(const QSqlError &error, const QString &sql) const;

    // Called with every statement failure before it is thrown (the data module's reconnect rule).
    using ErrorHandler = std::function<void(Connection &, const DbError &)>;
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    // Counts the opens of this connection; statements prepared before a reopen are stale.
    int openCount() const { return m_openCount; }

    // scalar() and execute() keep the statements they prepare, keyed by their text, so a statement
    // run again pays no parse (SQLite) or prepare and release round trips (PostgreSQL). The cache
    // goes with a close, a reopen and any schema change run through this connection.
    int cachedStatementCount() const { return int(m_statements.size()); }
    void dropStatementCache() const;
    // Moves on whenever the cache is dropped: what was read of the tables before may be stale.
    int schemaGeneration() const { return m_schemaGeneration; }

    // Statements this connection has sent to the engine: every execution, of this class's calls
    // and of PreparedStatement, transaction control and savepoints included (a prepare is not
    // one). Round trips are what a posting costs on a server, so benchmarks and tests read it.
    qint64 statementCount() const { return m_statementCount; }
    void resetStatementCount() { m_statementCount = 0; }
    // The most parameters one statement may bind on this engine.
    int parameterLimit() const { return m_parameterLimit; }

private:
    explicit Connection(const ConnectionParams &params);
    void openDatabase();
    QSqlQuery prepare(const QString &sql) const;
    void run(QSqlQuery &q, const QString &sql) const;
    // Runs sql with bind() from the cache and hands the finished statement back to it; use reads
    // the result in between.
    template <typename Bind, typename Use>
    auto runCached(const QString &sql, Bind bind, Use use) const;
    void noteSchemaChange(const QString &sql) const;
    void sent() const { ++m_statementCount; }
    // SQLite statements binding many parameters skip the driver (see connection.cpp).
    bool writesNatively(const QString &sql, const QVariantList &params) const;
    Written writeNatively(const QString &sql, const QVariantList &params, bool wantInsertId,
                          QVariantList *firstColumn = nullptr) const;

    friend class Transaction;
    friend class PreparedStatement;
    void begin();
    void commit();
    void rollback();

    ConnectionParams m_params;
    Dialect m_dialect;
    QString m_name;
    int m_txDepth = 0;
    bool m_rollbackOnly = false;
    ErrorHandler m_errorHandler;
    mutable bool m_inErrorHandler = false;
    int m_openCount = 0;
    mutable QHash<QString, QSqlQuery> m_statements;
    mutable QHash<QString, TableInfo> m_tableInfo;
    mutable int m_schemaGeneration = 0;
    mutable qint64 m_statementCount = 0;
    int m_parameterLimit = 65535;
};

// The statements a connection sends while it lives (see Connection::statementCount), without
// resetting the connection's own count.
class StatementCounter
{
public:
    explicit StatementCounter(const Connection &connection)
        : m_connection(connection), m_start(connection.statementCount())
    {
    }
    qint64 count() const { return m_connection.statementCount() - m_start; }

private:
    const Connection &m_connection;
    qint64 m_start;
};

// A statement run many times with new values: prepared once on the connection (on PostgreSQL a
// server-side prepared statement, so a loop pays no parsing and planning per row) and executed
// with positional (?) values bound as Connection::query binds them. It is prepared again on first
// use after the connection was reopened. Used on the connection's thread; the connection must
// outlive it. Failures throw DbError through the connection's error handler.
class PreparedStatement
{
public:
    PreparedStatement(const Connection &connection, const QString &sql);

    // Runs with the values bound in order; returns the rows affected.
    int exec(const QVariantList &values = {});
    // The result of the last exec, positioned before its first row (buffered, so other
    // statements may run while it is read).
    QSqlQuery &result() { return m_query; }
    const QString &sql() const { return m_sql; }

private:
    void prepare();

    const Connection &m_connection;
    QString m_sql;
    QSqlQuery m_query;
    int m_preparedOn = -1;
};

// RAII transaction scope: rolls back unless committed, also when an exception unwinds.
// Scopes nest by joining the outer transaction: an inner commit does nothing, an inner scope
// that ends uncommitted dooms the whole transaction, whose commit then throws.
// SQLite write transactions begin IMMEDIATE, so concurrent writers queue on the busy time-out
// instead of failing on upgrade.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool isOuter() const { return m_outer; }

private:
    Connection &m_connection;
    bool m_done = false;
    bool m_outer = false;
};

} // namespace lumora::db
