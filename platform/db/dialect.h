#pragma once

#include <QString>
#include <QStringList>

namespace lumora::db {

enum class Engine { SQLite, PostgreSQL };

// Every place where SQLite and PostgreSQL differ. Each function returns an SQL fragment;
// the arguments are SQL expressions (column names or placeholders), never values.
class Dialect
{
public:
    explicit Dialect(Engine engine) : m_engine(engine) {}

    Engine engine() const { return m_engine; }
    bool isSQLite() const { return m_engine == Engine::SQLite; }
    bool isPostgres() const { return m_engine == Engine::PostgreSQL; }

    // Current local date-time (seconds) and date (at midnight).
    QString now() const;
    QString today() const;

    // " limit n" to append to a select; n is a fixed count.
    QString limit(int n) const;
    // " limit n offset m": n rows after the first m of the select's order.
    QString limit(int n, int offset) const;

    // Case-insensitive LIKE operator: "like" on SQLite, "ilike" on PostgreSQL.
    QString like() const;
    // expr + " like ? escape '!'" with the case-insensitive operator. Bind a pattern made with
    // LikeEscaped or LikePrefix, so that a code's "%" and "_" stay literal.
    QString likeTest(const QString &expr) const;

    // Date parts as integers.
    QString year(const QString &expr) const;
    QString month(const QString &expr) const;
    QString day(const QString &expr) const;
    // expr formatted as "yyyy-mm-dd" text.
    QString dateText(const QString &expr) const;
    // expr formatted as "yyyy-mm" text.
    QString yearMonthText(const QString &expr) const;
    // The hour (0-23) of date-time expr as an integer; a bare date counts as midnight.
    QString hour(const QString &expr) const;

    // Date-time expr moved by a number of days (days is an SQL integer expression).
    QString addDays(const QString &expr, const QString &days) const;
    // Whole days from `from` to `to` (calendar days, times ignored).
    QString dayDiff(const QString &from, const QString &to) const;

    // String functions.
    QString concat(const QStringList &parts) const;
    QString left(const QString &expr, const QString &count) const;
    QString position(const QString &needle, const QString &haystack) const;
    QString toText(const QString &expr) const;
    QString toNumber(const QString &expr) const;
    QString round(const QString &expr, int decimals) const;
    // A text's length in characters, trailing blanks not counted (a code of blanks is empty).
    QString length(const QString &expr) const;

    // Row lock suffix for a select inside a write transaction (SQLite's IMMEDIATE transaction
    // already serialises writers).
    QString forUpdate() const;
    // A lock of the session over all of the database's connections, named by one bound integer:
    // a select giving true when taken (false while another session holds it), and its release.
    // Empty on SQLite, which has none: callers lock a file beside the database instead.
    QString tryAdvisoryLock() const;
    QString advisoryUnlock() const;

    // Moves the identity `column` of `table` past the highest value it holds, after rows were
    // written with their own values: a select binding the table's and the column's names.
    // Empty on SQLite, whose autoincrement follows given values by itself.
    QString continueIdentity(const QString &table, const QString &column) const;

    // "insert ... on conflict do nothing" and "insert ... on conflict (keys) do update".
    QString insertOrIgnore(const QString &table, const QStringList &columns,
                           const QStringList &conflictColumns) const;
    QString upsert(const QString &table, const QStringList &columns,
                   const QStringList &conflictColumns) const;
    // The same upsert for `rows` rows in one statement, bound row after row; no two rows may
    // share a conflict key.
    QString upsertRows(const QString &table, const QStringList &columns,
                       const QStringList &conflictColumns, int rows) const;

    // Several rows written by one statement (cached updates). Names are identifiers, the
    // parameters are bound row after row: an insert's columns; an update's keys, then its
    // columns; a delete's keys. `marks` holds one placeholder per key, then per column, made by
    // typedParameter. The update and delete find each row by its keys, which must be the
    // table's primary key, so that the rows they affect can be counted against the rows sent.
    QString insertRows(const QString &table, const QStringList &columns, int rows,
                       const QString &returning = {}) const;
    QString updateRows(const QString &table, const QStringList &keys, const QStringList &columns,
                       const QStringList &marks, int rows) const;
    QString deleteRows(const QString &table, const QStringList &keys, const QStringList &marks,
                       int rows) const;
    // The placeholder of a value of the declared type (as columnTypesQuery lists it) inside a
    // values list: "?" on SQLite; on PostgreSQL, where such a list takes no type from the
    // columns it meets, the placeholder cast to the type. Empty for a type not in the dialect's
    // list, which cannot be written that way.
    QString typedParameter(const QString &declaredType) const;

    // Catalogue queries, one bound parameter each (table; table and column): count of matches.
    QString tableExistsQuery() const;
    QString columnExistsQuery() const;
    // Lists the primary-key columns of the table bound as the one parameter, in key order.
    QString primaryKeyQuery() const;
    // Lists (column name, declared type) of the table bound as the one parameter.
    QString columnTypesQuery() const;

    // An identifier as it is written in SQL: the reserved columns "Default" and "LIMIT" quoted
    // in that spelling, other valid identifiers unchanged. Throws DbError on anything that is
    // not a plain identifier, so run-time names can never carry SQL.
    static QString quote(const QString &identifier);
    // A text as an SQL string literal (single quotes doubled), for the few places where a
    // stored list must be written into a clause; values otherwise are always bound.
    static QString literal(const QString &text);
    static bool isValidIdentifier(const QString &identifier);
    static bool isReserved(const QString &identifier);

private:
    Engine m_engine;
};

// Text for a LIKE pattern written with escape '!' (Dialect::likeTest): "!", "%" and "_" match
// themselves.
QString LikeEscaped(const QString &text);
// The pattern of a code and every code that begins with it: category "1_" reaches "1_01", never
// "10".
QString LikePrefix(const QString &prefix);

} // namespace lumora::db
