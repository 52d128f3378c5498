#include "platform/db/dialect.h"

#include "platform/db/error.h"

#include <QRegularExpression>

namespace lumora::db {

// Local time in whole seconds on both engines. SQLite's 'now' is UTC, so the 'localtime' modifier
// is needed; PostgreSQL's localtimestamp stays at the transaction's start time however often it is
// read.
QString Dialect::now() const
{
    return isSQLite() ? QStringLiteral("datetime('now','localtime')")
                      : QStringLiteral("localtimestamp(0)");
}

QString Dialect::today() const
{
    // The outer datetime() adds 00:00:00 to the date, so on SQLite the result has the same text
    // layout as now() and compares correctly with it. The PostgreSQL cast likewise gives midnight.
    return isSQLite() ? QStringLiteral("datetime(date('now','localtime'))")
                      : QStringLiteral("cast(current_date as timestamp)");
}

QString Dialect::limit(int n) const
{
    // The leading space lets the clause be appended directly to a statement.
    return QStringLiteral(" limit %1").arg(n);
}

QString Dialect::limit(int n, int offset) const
{
    return QStringLiteral(" limit %1 offset %2").arg(n).arg(offset);
}

QString Dialect::like() const
{
    // PostgreSQL's like is case-sensitive, so ilike is used to match SQLite's like, which by
    // default ignores case for ASCII letters.
    return isSQLite() ? QStringLiteral("like") : QStringLiteral("ilike");
}

QString Dialect::likeTest(const QString &expr) const
{
    // The escape character must stay the one LikeEscaped puts in; changing either alone would turn
    // escaped signs back into wildcards. The pattern is bound as the single parameter.
    return expr + QLatin1Char(' ') + like() + QStringLiteral(" ? escape '!'");
}

QString LikeEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The escape character itself is escaped too: "5%_a!" becomes "5!%!_a!!".
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('!');
        out += c;
    }
    return out;
}

QString LikePrefix(const QString &prefix)
{
    // The wildcard is added after escaping so that it keeps its meaning: "a_1" gives "a!_1%". An
    // empty prefix gives "%", which matches any text that is not null.
    return LikeEscaped(prefix) + QLatin1Char('%');
}

QString Dialect::year(const QString &expr) const
{
    // strftime returns text, so the cast is what makes the result a number on SQLite; in month()
    // it also turns "03" into 3.
    return isSQLite() ? QStringLiteral("cast(strftime('%Y',%1) as integer)").arg(expr)
                      : QStringLiteral("cast(extract(year from %1) as integer)").arg(expr);
}

QString Dialect::month(const QString &expr) const
{
    return isSQLite() ? QStringLiteral("cast(strftime('%m',%1) as integer)").arg(expr)
                      : QStringLiteral("cast(extract(month from %1) as integer)").arg(expr);
}

QString Dialect::day(const QString &expr) const
{
    return isSQLite() ? QStringLiteral("cast(strftime('%d',%1) as integer)").arg(expr)
                      : QStringLiteral("cast(extract(day from %1) as integer)").arg(expr);
}

QString Dialect::dateText(const QString &expr) const
{
    // Both engines give the same zero-padded text, such as 2024-03-05, so it sorts in date order
    // and can be compared across them.
    return isSQLite() ? QStringLiteral("strftime('%Y-%m-%d',%1)").arg(expr)
                      : QStringLiteral("to_char(%1,'YYYY-MM-DD')").arg(expr);
}

QString Dialect::yearMonthText(const QString &expr) const
{
    return isSQLite() ? QStringLiteral("strftime('%Y-%m',%1)").arg(expr)
                      : QStringLiteral("to_char(%1,'YYYY-MM')").arg(expr);
}

QString Dialect::hour(const QString &expr) const
{
    return isSQLite() ? QStringLiteral("cast(strftime('%H',%1) as integer)").arg(expr)
                      : QStringLiteral("cast(extract(hour from %1) as integer)").arg(expr);
}

QString Dialect::addDays(const QString &expr, const QString &days) const
{
    // The parentheses around the day count matter on SQLite, where || binds tighter than
    // arithmetic: n-1 without them would be read as n-(1||' days'). The time of day is kept, and a
    // negative count goes back.
    return isSQLite()
               ? QStringLiteral("datetime(%1,(%2)||' days')").arg(expr, days)
               : QStringLiteral("(cast(%1 as timestamp) + cast(%2 as integer) * interval '1 day')")
                     .arg(expr, days);
}

QString Dialect::dayDiff(const QString &from, const QString &to) const
{
    // Counts calendar days, not spans of 24 hours, because the time is cut off first: from
    // 2024-01-31 23:00 to 2024-02-01 01:00 is 1. The result is negative when the second date is
    // the earlier one.
    return isSQLite()
               ? QStringLiteral("cast(julianday(date(%2)) - julianday(date(%1)) as integer)")
                     .arg(from, to)
               : QStringLiteral("(cast(%2 as date) - cast(%1 as date))").arg(from, to);
}

QString Dialect::concat(const QStringList &parts) const
{
    // With || a single null part makes the whole result null, so parts that may be null need a
    // coalesce from the caller. The parentheses let the result stand inside a larger expression.
    return QLatin1Char('(') + parts.join(QStringLiteral("||")) + QLatin1Char(')');
}

QString Dialect::left(const QString &expr, const QString &count) const
{
    return QStringLiteral("substr(%1,1,%2)").arg(expr, count);
}

QString Dialect::position(const QString &needle, const QString &haystack) const
{
    // Both engine functions take the text searched first, the reverse of this method's parameters.
    // The result is 1-based, and 0 means not found.
    return isSQLite() ? QStringLiteral("instr(%1,%2)").arg(haystack, needle)
                      : QStringLiteral("strpos(%1,%2)").arg(haystack, needle);
}

QString Dialect::toText(const QString &expr) const
{
    return QStringLiteral("cast(%1 as text)").arg(expr);
}

QString Dialect::toNumber(const QString &expr) const
{
    // The engines differ on text that is not a number: SQLite reads a leading number or gives 0,
    // while PostgreSQL fails the statement, for an empty text as well.
    return isSQLite() ? QStringLiteral("cast(%1 as real)").arg(expr)
                      : QStringLiteral("cast(%1 as numeric)").arg(expr);
}

QString Dialect::length(const QString &expr) const
{
    // The same text on both engines today; kept here so that a third engine changes one place.
    return QStringLiteral("length(rtrim(%1))").arg(expr);
}

QString Dialect::round(const QString &expr, int decimals) const
{
    // PostgreSQL has the two-argument round only for numeric, so a double precision expression
    // must be cast first.
    return isSQLite() ? QStringLiteral("round(%1,%2)").arg(expr).arg(decimals)
                      : QStringLiteral("round(cast(%1 as numeric),%2)").arg(expr).arg(decimals);
}

QString Dialect::forUpdate() const
{
    // SQLite has no row locks and rejects the clause; the empty text lets callers append the
    // result on either engine.
    return isSQLite() ? QString() : QStringLiteral(" for update");
}

QString Dialect::continueIdentity(const QString &table, const QString &column) const
{
    if (isSQLite())
        return {};
    return QStringLiteral("select setval(pg_get_serial_sequence(?,?),coalesce((select max(%1) from %2),0)+1,false)")
        .arg(quote(column), quote(table));
}

QString Dialect::tryAdvisoryLock() const
{
    return isSQLite() ? QString() : QStringLiteral("select pg_try_advisory_lock(cast(? as bigint))");
}

QString Dialect::advisoryUnlock() const
{
    return isSQLite() ? QString() : QStringLiteral("select pg_advisory_unlock(cast(? as bigint))");
}

static QString quotedList(const QStringList &names)
{
    QStringList out;
    out.reserve(names.size());
    // A name that quote() refuses throws DbError here, so the builders using this list return no
    // statement at all.
    for (const QString &n : names)
        out << Dialect::quote(n);
    return out.join(QLatin1Char(','));
}

// For table T and columns A, B this gives "insert into T(A,B) values(?,?)"; values are bound in
// column order.
static QString insertHead(const QString &table, const QStringList &columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("insert into %1(%2) values(%3)")
        .arg(Dialect::quote(table), quotedList(columns), marks.join(QLatin1Char(',')));
}

QString Dialect::insertOrIgnore(const QString &table, const QStringList &columns,
                                const QStringList &conflictColumns) const
{
    // Only a clash on the conflict columns is ignored; breaking another constraint still fails.
    // Both engines require a unique index or primary key over exactly these columns.
    return insertHead(table, columns)
           + QStringLiteral(" on conflict(%1) do nothing").arg(quotedList(conflictColumns));
}

static QString conflictUpdate(const QStringList &columns, const QStringList &conflictColumns)
{
    QStringList sets;
    // Conflict columns are left out of the assignments, since they already hold the same values.
    // "excluded" is the row that could not be inserted, so XM becomes XM=excluded.XM.
    for (const QString &c : columns) {
        if (conflictColumns.contains(c, Qt::CaseInsensitive))
            continue;
        sets << QStringLiteral("%1=excluded.%1").arg(Dialect::quote(c));
    }
    QString sql = QStringLiteral(" on conflict(%1) ").arg(quotedList(conflictColumns));
    // When every column is a conflict column there is nothing to assign, and an empty "do update
    // set" would be a syntax error.
    sql += sets.isEmpty() ? QStringLiteral("do nothing")
                          : QStringLiteral("do update set ") + sets.join(QLatin1Char(','));
    return sql;
}

QString Dialect::upsert(const QString &table, const QStringList &columns,
                        const QStringList &conflictColumns) const
{
    return insertHead(table, columns) + conflictUpdate(columns, conflictColumns);
}

// Binds rows × columns values, row after row. The rows of one call must differ in their conflict
// columns, because PostgreSQL refuses to update the same row twice in one such statement. At least
// one row is needed for valid SQL.
QString Dialect::upsertRows(const QString &table, const QStringList &columns,
                            const QStringList &conflictColumns, int rows) const
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList values;
    for (int r = 0; r < rows; ++r)
        values << row;
    return QStringLiteral("insert into %1(%2) values%3")
               .arg(quote(table), quotedList(columns), values.join(QLatin1Char(',')))
           + conflictUpdate(columns, conflictColumns);
}

// Rows of placeholders: "(a,b),(c,d)" for rows of the marks.
static QString valueRows(const QStringList &marks, int rows)
{
    const QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QString out;
    // Room for one comma per row, one more than used: three rows of "(?,?)" take 17 characters and
    // 18 are reserved.
    out.reserve((row.size() + 1) * rows);
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            out += QLatin1Char(',');
        out += row;
    }
    return out;
}

// The values list's columns: PostgreSQL names them in the alias, SQLite calls them column1….
static QString valuesColumn(bool sqlite, qsizetype i)
{
    // The index is 0-based and the column names 1-based, so index 0 is v.column1 or v.p1. The
    // PostgreSQL names must agree with those valuesAlias declares.
    return sqlite ? QStringLiteral("v.column%1").arg(i + 1) : QStringLiteral("v.p%1").arg(i + 1);
}

// For three columns PostgreSQL gets " as v(p1,p2,p3)"; the count must equal the number of marks in
// a row.
static QString valuesAlias(bool sqlite, qsizetype count)
{
    if (sqlite)
        return QStringLiteral(" as v");
    QStringList names;
    for (qsizetype i = 0; i < count; ++i)
        names << QStringLiteral("p%1").arg(i + 1);
    return QStringLiteral(" as v(%1)").arg(names.join(QLatin1Char(',')));
}

// Pairs key i with values column i, which is why key values come first in a bound row. Keys are
// compared with "=", so a null key value matches no row.
static QString keyJoin(const QString &table, const QStringList &keys, bool sqlite)
{
    QStringList parts;
    for (qsizetype i = 0; i < keys.size(); ++i)
        parts << QStringLiteral("%1.%2=%3").arg(table, Dialect::quote(keys.at(i)), valuesColumn(sqlite, i));
    return parts.join(QStringLiteral(" and "));
}

QString Dialect::insertRows(const QString &table, const QStringList &columns, int rows,
                            const QString &returning) const
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QString sql = QStringLiteral("insert into %1(%2) values").arg(quote(table), quotedList(columns))
                  + valueRows(marks, rows);
    // With a returning column the statement yields a result row for each inserted row; an empty
    // name leaves the clause off.
    if (!returning.isEmpty())
        sql += QStringLiteral(" returning ") + quote(returning);
    return sql;
}

// marks needs one entry per key followed by one per column. Key ID with columns A, B and two rows
// gives, on SQLite, "update T set A=v.column2,B=v.column3 from (values (?,?,?),(?,?,?)) as v where
// T.ID=v.column1".
QString Dialect::updateRows(const QString &table, const QStringList &keys, const QStringList &columns,
                            const QStringList &marks, int rows) const
{
    const QString t = quote(table);
    QStringList sets;
    // New values start after the keys, hence the offset. The assigned column has no table prefix,
    // because PostgreSQL does not accept one there.
    for (qsizetype i = 0; i < columns.size(); ++i)
        sets << QStringLiteral("%1=%2").arg(quote(columns.at(i)), valuesColumn(isSQLite(), keys.size() + i));
    return QStringLiteral("update %1 set %2 from (values %3)%4 where %5")
        .arg(t, sets.join(QLatin1Char(',')), valueRows(marks, rows), valuesAlias(isSQLite(), marks.size()),
             keyJoin(t, keys, isSQLite()));
}

QString Dialect::deleteRows(const QString &table, const QStringList &keys, const QStringList &marks,
                            int rows) const
{
    const QString t = quote(table);
    // With one key the marks are not used and one value is bound per row; otherwise a row binds
    // one value per key.
    if (keys.size() == 1) {
        // An in-list takes its type from the key on both engines.
        QStringList marksOfRows;
        for (int r = 0; r < rows; ++r)
            marksOfRows << QStringLiteral("?");
        return QStringLiteral("delete from %1 where %2 in (%3)")
            .arg(t, quote(keys.first()), marksOfRows.join(QLatin1Char(',')));
    }
    // The inner select finds the rows by joining on the key and hands their rowids to the delete,
    // so this form needs a table that has a rowid.
    if (isSQLite()) {
        // SQLite searches the key's index for a join, not for a row value in a values list.
        return QStringLiteral("delete from %1 where rowid in (select %1.rowid from (values %2) as v join %1 on %3)")
            .arg(t, valueRows(marks, rows), keyJoin(t, keys, true));
    }
    return QStringLiteral("delete from %1 using (values %2)%3 where %4")
        .arg(t, valueRows(marks, rows), valuesAlias(false, marks.size()), keyJoin(t, keys, false));
}

QString Dialect::typedParameter(const QString &declaredType) const
{
    // SQLite needs no cast. PostgreSQL treats an untyped parameter in a values list as text, which
    // then cannot be compared with or assigned to an integer column, for example.
    if (isSQLite())
        return QStringLiteral("?");
    // Names information_schema gives that are also valid in a cast and lose nothing there
    // ("character" is not: without its length it is one character wide).
    static const char *const known[] = {"integer", "bigint", "smallint", "numeric", "real", "double precision",
                                        "character varying", "text", "bytea", "boolean", "date",
                                        "timestamp without time zone", "timestamp with time zone",
                                        "time without time zone"};
    const QString type = declaredType.trimmed().toLower();
    for (const char *k : known)
        if (type == QLatin1String(k))
            return QStringLiteral("cast(? as %1)").arg(type);
    // Empty text tells the caller that no cast is known for this type; it is not a usable
    // placeholder.
    return {};
}

QString Dialect::tableExistsQuery() const
{
    // Binds the table name once. Lowering both sides finds the table whatever case it was created
    // or asked for in, and on PostgreSQL only the current schema is searched.
    return isSQLite()
               ? QStringLiteral("select count(*) from sqlite_master where type='table' and "
                                "lower(name)=lower(?)")
               : QStringLiteral("select count(*) from information_schema.tables where "
                                "table_schema=current_schema() and lower(table_name)=lower(?)");
}

// Binds the table name first, then the column name. On SQLite an unknown table simply has no
// columns, so the count is 0 and not an error.
QString Dialect::columnExistsQuery() const
{
    return isSQLite()
               ? QStringLiteral("select count(*) from pragma_table_info(lower(?)) where "
                                "lower(name)=lower(?)")
               : QStringLiteral("select count(*) from information_schema.columns where "
                                "table_schema=current_schema() and lower(table_name)=lower(?) "
                                "and lower(column_name)=lower(?)");
}

QString Dialect::primaryKeyQuery() const
{
    return isSQLite()
               ? QStringLiteral("select name from pragma_table_info(lower(?)) where pk>0 order by pk")
               : QStringLiteral(
                     "select k.column_name from information_schema.table_constraints c "
                     "join information_schema.key_column_usage k on "
                     "k.constraint_name=c.constraint_name and k.table_schema=c.table_schema "
                     "where c.constraint_type='PRIMARY KEY' and c.table_schema=current_schema() "
                     "and lower(c.table_name)=lower(?) order by k.ordinal_position");
}

QString Dialect::columnTypesQuery() const
{
    // Returns name and type pairs in table order. SQLite reports the type as written in the
    // table's definition, so it is lowered here.
    return isSQLite()
               ? QStringLiteral("select name, lower(type) from pragma_table_info(lower(?)) order by cid")
               : QStringLiteral("select column_name, data_type from information_schema.columns "
                                "where table_schema=current_schema() and lower(table_name)=lower(?) "
                                "order by ordinal_position");
}

QString Dialect::literal(const QString &text)
{
    QString out = text;
    // Doubling the quote keeps it inside the literal: it's becomes 'it''s'. Zero characters are
    // dropped because PostgreSQL text cannot hold them.
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    out.remove(QChar(0));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

bool Dialect::isValidIdentifier(const QString &identifier)
{
    // Allows 1 to 63 characters, PostgreSQL's usual limit for names. A dot does not match, so a
    // name with a schema prefix is refused.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(identifier).hasMatch();
}

bool Dialect::isReserved(const QString &identifier)
{
    // These are the same two names that quote() puts in quotation marks; a name added to one
    // method has to be added to the other.
    return identifier.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0
           || identifier.compare(QLatin1String("LIMIT"), Qt::CaseInsensitive) == 0;
}

QString Dialect::quote(const QString &identifier)
{
    if (!isValidIdentifier(identifier))
        throw DbError(QStringLiteral("无效的名称：%1").arg(identifier));
    // Quoted names are case-sensitive on PostgreSQL, so any spelling passed in is turned into this
    // one, which the table definition has to use as well.
    if (identifier.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("\"Default\"");
    if (identifier.compare(QLatin1String("LIMIT"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("\"LIMIT\"");
    // Other names stay unquoted, so PostgreSQL folds them to lower case and callers may write them
    // in any case.
    return identifier;
}

} // namespace lumora::db
