/*
 * Gives the schema tests two views of a table to compare: what the catalogue says and what the
 * engine really holds. expectedRows() derives from a declaration the same list that readRows()
 * loads from a catalogue table, and expectCreatedAsDescribed() holds such a list against the
 * columns and keys found by created() and the key queries. SQLite and PostgreSQL report these
 * differently, so the readers branch by dialect and bring names to lower case.
 */
#include "schema/tests/readback.h"

#include "schema/catalog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace lumora::schema::test {

// GoogleTest uses this to print a Described when a comparison fails; otherwise it would show raw
// bytes.
std::ostream &operator<<(std::ostream &os, const Described &d)
{
    return os << d.name.toStdString() << ' ' << d.lx.toStdString() << '(' << d.kd << ',' << d.xsw
              << ") null=" << d.allowNull.toStdString()
              << " mr=" << d.mr.toStdString();
}

QStringList lower(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << n.toLower();
    return out;
}

QList<QVariantList> fetchAll(const db::Connection &conn, const QString &sql, const QVariantList &params)
{
    QList<QVariantList> rows;
    QSqlQuery q = conn.query(sql, params);
    while (q.next()) {
        QVariantList row;
        // The column count comes from the result itself, so any select list works.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows << row;
    }
    return rows;
}

// Builds the rows the catalogue should hold, in declaration order. A key column gets AllowNull 'F'
// and the rest 'T'. numeric("JE", 12, 2) gives KD 12 and XSW 2, while an integer keeps 0 and 0.
QList<Described> expectedRows(const Table &table)
{
    QList<Described> rows;
    for (const Column &c : table.columns) {
        Described d{c.name, typeName(c.type), 0, 0, c.key ? QStringLiteral("F") : QStringLiteral("T"),
                    c.defaultClause};
        if (c.type == ColumnType::Varchar || c.type == ColumnType::Numeric)
            d.kd = c.width;
        if (c.type == ColumnType::Numeric)
            d.xsw = c.scale;
        rows << d;
    }
    return rows;
}

QList<Described> readRows(const db::Connection &conn, const QString &mxTable, const QString &table)
{
    QList<Described> rows;
    // The table name is part of the SQL text because an identifier cannot be bound as a parameter.
    // Ordering by XH restores the declaration order, which the callers compare by position.
    QSqlQuery q = conn.query(QStringLiteral("select MC, LX, KD, XSW, AllowNull, MR from %1 "
                                            "where TableName=? order by XH")
                                 .arg(db::Dialect::quote(mxTable)),
                             {table});
    // A null KD or XSW reads as 0 and a null MR as an empty string, so null and unset compare as
    // equal.
    while (q.next())
        rows << Described{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                          q.value(3).toInt(), q.value(4).toString(), q.value(5).toString()};
    return rows;
}

QStringList tablesIn(const db::Connection &conn)
{
    // SQLite lists its internal tables, such as sqlite_sequence, beside the others; the name
    // filter drops them.
    const QString sql = conn.dialect().isSQLite()
                            ? QStringLiteral("select name from sqlite_master where type='table' "
                                             "and name not like 'sqlite%'")
                            : QStringLiteral("select table_name from information_schema.tables "
                                             "where table_schema=current_schema()");
    QStringList names;
    QSqlQuery q = conn.query(sql);
    while (q.next())
        names << q.value(0).toString().toLower();
    // Sorted here and not in the SQL, so the order follows QString and not the database's
    // collation; callers sort their expected names the same way.
    names.sort();
    return names;
}

// Returns the columns of each unique index, in index order and lower case. Unique constraints
// appear here too, since SQLite backs them with indexes.
QList<QStringList> sqliteUniqueKeys(const db::Connection &conn, const QString &table)
{
    QList<QStringList> keys;
    QStringList indexes;
    QSqlQuery q = conn.query(QStringLiteral("select name from pragma_index_list(lower(?)) "
                                            "where \"unique\"=1"),
                             {table});
    while (q.next())
        indexes << q.value(0).toString();
    for (const QString &ix : indexes) {
        QStringList cols;
        QSqlQuery c = conn.query(QStringLiteral("select name from pragma_index_info(?) order by seqno"), {ix});
        while (c.next())
            cols << c.value(0).toString().toLower();
        keys << cols;
    }
    return keys;
}

namespace {

// A column as the engine reports it, the counterpart of Described. Width and scale stay 0 for
// types without a size, as in the catalogue.
struct Created
{
    QString name;
    QString type;
    int width = 0;
    int scale = 0;
    bool nullable = true;
};

// Works in two passes: the dialect's query fixes the columns, their order and types, then a second
// query adds nullability, and on PostgreSQL the sizes, matched by lower-case name.
QList<Created> created(const db::Connection &conn, const QString &table)
{
    QList<Created> cols;
    QSqlQuery types = conn.query(conn.dialect().columnTypesQuery(), {table});
    while (types.next())
        cols << Created{types.value(0).toString().toLower(), types.value(1).toString().toLower()};

    if (conn.dialect().isSQLite()) {
        // SQLite keeps the declared type as text, so the size is cut out of it: "numeric(12,2)"
        // becomes numeric, 12 and 2, and "varchar(50)" becomes varchar, 50 and 0, the missing
        // group reading as 0. "integer" does not match and stays as it is.
        static const QRegularExpression sized(QStringLiteral("^(\\w+)\\((\\d+)(?:,(\\d+))?\\)$"));
        for (Created &c : cols) {
            const auto m = sized.match(c.type);
            if (m.hasMatch()) {
                c.type = m.captured(1);
                c.width = m.captured(2).toInt();
                c.scale = m.captured(3).toInt();
            }
        }
        QSqlQuery n = conn.query(QStringLiteral("select name, \"notnull\" from pragma_table_info(lower(?))"),
                                 {table});
        while (n.next())
            for (Created &c : cols)
                if (c.name == n.value(0).toString().toLower())
                    c.nullable = n.value(1).toInt() == 0;
    } else {
        QSqlQuery n = conn.query(
            QStringLiteral("select column_name, is_nullable, character_maximum_length, "
                           "numeric_precision, numeric_scale from information_schema.columns "
                           "where table_schema=current_schema() and lower(table_name)=lower(?)"),
            {table});
        while (n.next()) {
            for (Created &c : cols) {
                if (c.name != n.value(0).toString().toLower())
                    continue;
                c.nullable = n.value(1).toString() == QLatin1String("YES");
                // Sizes are taken for these two types alone. PostgreSQL also reports a numeric
                // precision for integers and floats, which would not equal the 0 in the catalogue.
                if (c.type == QLatin1String("character varying"))
                    c.width = n.value(2).toInt();
                else if (c.type == QLatin1String("numeric")) {
                    c.width = n.value(3).toInt();
                    c.scale = n.value(4).toInt();
                }
            }
        }
    }
    return cols;
}

// The engine's name for a catalogue type, and whether the width is part of it.
QString engineType(const QString &lx, bool sqlite)
{
    // Both map to the same type; what sets an identity apart is tested through the primary key
    // below.
    if (lx == QLatin1String("identity") || lx == QLatin1String("int"))
        return QStringLiteral("integer");
    if (lx == QLatin1String("varchar"))
        return sqlite ? QStringLiteral("varchar") : QStringLiteral("character varying");
    if (lx == QLatin1String("numeric") || lx == QLatin1String("text"))
        return lx;
    if (lx == QLatin1String("datetime"))
        return sqlite ? lx : QStringLiteral("timestamp without time zone");
    if (lx == QLatin1String("image"))
        return sqlite ? QStringLiteral("blob") : QStringLiteral("bytea");
    if (lx == QLatin1String("float"))
        return sqlite ? QStringLiteral("real") : QStringLiteral("double precision");
    // No engine type has this name, so an unknown LX fails the comparison with a readable text.
    return QStringLiteral("unknown type ") + lx;
}

} // namespace

// The ASSERT lines leave this function but not the calling test, which goes on with its next
// table.
void expectCreatedAsDescribed(const db::Connection &conn, const QString &table,
                              const QList<Described> &rows)
{
    SCOPED_TRACE(table.toStdString());
    const bool sqlite = conn.dialect().isSQLite();
    const QList<Created> cols = created(conn, table);
    ASSERT_FALSE(rows.isEmpty()) << "no catalogue rows";
    // The loop indexes both lists with the same i, so their lengths must agree first.
    ASSERT_EQ(cols.size(), rows.size()) << "column count";

    QStringList keys;
    QString identity;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Described &r = rows.at(i);
        const Created &c = cols.at(i);
        SCOPED_TRACE(r.name.toStdString());
        EXPECT_EQ(c.name, r.name.toLower());
        EXPECT_EQ(c.type, engineType(r.lx, sqlite));
        EXPECT_EQ(c.width, r.kd);
        EXPECT_EQ(c.scale, r.xsw);
        EXPECT_EQ(c.nullable, r.allowNull == QLatin1String("T"));
        // A column that is not null belongs to the primary key by the catalogue's rule, so
        // AllowNull 'F' is enough to collect the key, in column order.
        if (r.allowNull == QLatin1String("F"))
            keys << r.name.toLower();
        if (r.lx == QLatin1String("identity"))
            identity = r.name.toLower();
    }

    const QStringList primary = lower(conn.primaryKey(table));
    if (sqlite && !identity.isEmpty()) {
        // SQLite's identity is the rowid alias; a wider declared key is a unique constraint.
        EXPECT_EQ(primary, QStringList{identity});
        // With key columns bm and id, id being the identity, the primary key is id alone and a
        // unique key over bm, id must exist. A key of one column is already covered by the check
        // above.
        if (keys.size() > 1) {
            EXPECT_TRUE(sqliteUniqueKeys(conn, table).contains(keys)) << keys.join(',').toStdString();
        }
    } else {
        // In the remaining cases the primary key holds the whole declared key, in the same order.
        EXPECT_EQ(primary, keys);
    }
}

} // namespace lumora::schema::test
