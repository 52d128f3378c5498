/*
 * Takes the engine's own pointer out of the variant Qt's driver returns, giving null for a closed
 * connection or an unexpected type name.
 */
#include "platform/db/native.h"

#include <QSqlDriver>
#include <QVariant>

namespace lumora::db {

namespace {

template <typename Handle>
Handle *handleOf(const QSqlDatabase &db, std::initializer_list<const char *> typeNames)
{
    if (!db.isValid() || !db.isOpen())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid())
        return nullptr;
    // The name must match before the cast, which checks nothing: constData() points at the stored
    // pointer, not at the handle.
    for (const char *name : typeNames)
        if (qstrcmp(v.typeName(), name) == 0)
            return *static_cast<Handle *const *>(v.constData());
    return nullptr;
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    return handleOf<sqlite3>(db, {"sqlite3*"});
}

pg_conn *postgresHandle(const QSqlDatabase &db)
{
    // The driver's meta-type is named after the struct behind libpq's typedef.
    return handleOf<pg_conn>(db, {"PGconn*", "pg_conn*"});
}

} // namespace lumora::db
