/*
 * Creates a database's tables and fills the two tables that describe them. Each declared table
 * becomes a list of name/value pairs, which present cuts to the columns the target really has;
 * names then feeds the SQL text and values the bindings. Both walk the same Row, so placeholders
 * and bound values stay in step. The build functions must create the tables first, because
 * writeCatalogRows reads the targets' columns and throws when it finds none.
 */
#include "schema/build.h"

#include "schema/catalog.h"
#include "schema/ddl.h"

#include <QSet>
#include <QSqlQuery>

#include <utility>

namespace lumora::schema {

namespace {

using Row = QList<std::pair<QString, QVariant>>;

QString flag(bool value)
{
    return value ? QStringLiteral("T") : QStringLiteral("F");
}

Row tableRow(const Table &t)
{
    return {
        {QStringLiteral("ID"), t.id},
        {QStringLiteral("TableName"), t.name},
        {QStringLiteral("DisplayName"), t.displayName},
        {QStringLiteral("IsType"), t.isType()},
        {QStringLiteral("IsUse"), flag(true)},
        {QStringLiteral("IsEnd"), flag(t.isEnd)},
        {QStringLiteral("UpDownFlag"), t.upDownFlag},
        {QStringLiteral("BillName"), t.billName},
    };
}

// KD and XSW are zero where the type has no such size: numeric(18,4) gives 18 and 4, varchar(50)
// gives 50 and 0, int gives 0 and 0. Key columns get AllowNull F, the others T.
Row columnRow(const Table &t, int position, const Column &c)
{
    const bool sized = c.type == ColumnType::Varchar || c.type == ColumnType::Numeric;
    return {
        {QStringLiteral("TableName"), t.name},
        {QStringLiteral("XH"), position},
        {QStringLiteral("MC"), c.name},
        {QStringLiteral("LX"), typeName(c.type)},
        {QStringLiteral("KD"), sized ? c.width : 0},
        {QStringLiteral("XSW"), c.type == ColumnType::Numeric ? c.scale : 0},
        {QStringLiteral("AllowNull"), flag(!c.key)},
        {QStringLiteral("MR"), c.defaultClause},
        {QStringLiteral("SM"), c.description},
    };
}

// Names are lowered because present looks them up in lower case. An empty result is taken as a
// missing table and thrown, so a wrong name cannot cut every row down to nothing.
QSet<QString> existingColumns(const db::Connection &conn, const QString &table)
{
    QSet<QString> names;
    QSqlQuery q = conn.query(conn.dialect().columnTypesQuery(), {table});
    while (q.next())
        names.insert(q.value(0).toString().toLower());
    if (names.isEmpty())
        throw db::DbError(QStringLiteral("数据表%1不存在").arg(table));
    return names;
}

// The row cut to the target's columns.
Row present(const Row &row, const QSet<QString> &columns)
{
    Row out;
    for (const auto &field : row)
        if (columns.contains(field.first.toLower()))
            out << field;
    return out;
}

QStringList names(const Row &row)
{
    QStringList out;
    for (const auto &field : row)
        out << field.first;
    return out;
}

QVariantList values(const Row &row)
{
    QVariantList out;
    for (const auto &field : row)
        out << field.second;
    return out;
}

QString insertSql(const QString &table, const QStringList &columns)
{
    QStringList quoted;
    QStringList marks;
    for (const QString &c : columns) {
        quoted << db::Dialect::quote(c);
        marks << QStringLiteral("?");
    }
    // The three-argument arg() substitutes in one pass, so a percent sign inside a name is not
    // taken for a placeholder. Two columns end in values(?,?).
    return QStringLiteral("insert into %1(%2) values(%3)")
        .arg(db::Dialect::quote(table), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

} // namespace

void writeCatalogRows(db::Connection &conn, const QString &zbTable, const QString &mxTable)
{
    const QString tableName = QStringLiteral("TableName");
    db::Transaction tx(conn);
    const QSet<QString> zbColumns = existingColumns(conn, zbTable);
    const QSet<QString> mxColumns = existingColumns(conn, mxTable);
    // Both targets need a TableName column: it is the upsert's key and this delete's filter.
    const QString deleteColumns = QStringLiteral("delete from %1 where %2=?")
                                      .arg(db::Dialect::quote(mxTable), tableName);
    for (const Table *t : catalog().tables(Scope::AccountSet)) {
        const Row zb = present(tableRow(*t), zbColumns);
        conn.execute(conn.dialect().upsert(zbTable, names(zb), {tableName}), values(zb));

        // Clearing the table's column rows first removes those of columns no longer declared and
        // lets the positions be numbered from 1 again.
        conn.execute(deleteColumns, {t->name});
        for (qsizetype i = 0; i < t->columns.size(); ++i) {
            const Row mx = present(columnRow(*t, int(i) + 1, t->columns.at(i)), mxColumns);
            conn.execute(insertSql(mxTable, names(mx)), values(mx));
        }
    }
    tx.commit();
}

void buildRegistry(db::Connection &conn)
{
    db::Transaction tx(conn);
    createTables(conn, Scope::Registry);
    writeCatalogRows(conn, QStringLiteral("TB_ZB"), QStringLiteral("TB_MX"));
    tx.commit();
}

void buildAccountSet(db::Connection &conn)
{
    // writeCatalogRows opens its own Transaction inside this one, so db::Transaction has to accept
    // nesting.
    db::Transaction tx(conn);
    createTables(conn, Scope::AccountSet);
    writeCatalogRows(conn, QStringLiteral("GG_TB_ZB"), QStringLiteral("GG_TB_MX"));
    tx.commit();
}

} // namespace lumora::schema
