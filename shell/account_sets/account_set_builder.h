#pragma once

#include "platform/db/connection.h"
#include "schema/table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Building an account-set database from the registry's catalogue (TB_ZB/TB_MX): the tables, the
// initial rows from ShareDATA/ (and DemoDATA/ for a demonstration) and the set's own copy of the
// catalogue. No widgets here: the setup dialog and the test fixture both build their sets through
// these functions.
namespace lumora::shell {

// Asked when one table cannot be created or loaded; true goes on with the next table.
using ContinueQuestion = std::function<bool(const QString &question)>;

// Master tables a formal set starts without.
const QStringList &formalSkippedTables();
// The line tables that get CMFB and C1..Cn when CM_MAX is above 0.
const QStringList &extraLineColumnTables();

// The tables of the registry's catalogue marked IsUse "T", in ID order, as declarations built
// from their TB_MX rows. A column type the catalogue does not know leaves the table without
// columns, so it fails to build and the caller is asked.
QList<schema::Table> catalogTables(const db::Connection &registry);

// Builds every catalogued table on the target (dropping one that exists), then the fixed
// indexes and, for cmMax > 0, the extra line columns. Each table is created in its own
// transaction; a table that fails asks `ask` (No ends with false, the tables built so far stay).
// ownerRole (PostgreSQL) is given every table.
bool CreateCatalogTables(const db::Connection &registry, db::Connection &target, int cmMax,
                         const ContinueQuestion &ask, const QString &ownerRole = {});

// Loads ShareDATA/<TABLE>.jsonl of the folder into each catalogued table that has one (a formal
// set skips the master tables), then, for a demonstration set, DemoDATA/<TABLE>.jsonl of
// `demoDataFolder` (empty: none) the same way; each file in one transaction. Then copies TB_ZB
// into GG_TB_ZB and TB_MX into GG_TB_MX, each copy in one transaction. False when `ask` ends the
// command; a failing catalogue copy throws DbError.
bool LoadSampleRows(const db::Connection &registry, db::Connection &target, bool demonstration,
                    const QString &shareDataFolder, const ContinueQuestion &ask,
                    const QString &demoDataFolder = {});

// The SQLite file of an account set from its DBName1: a bare name goes under the program folder's
// DATA/ and gets ".db" (".mdb" becomes ".db"). Empty, with the reason in *error, for a name that
// could reach outside a plain file path (".." parts, control or shell characters).
QString accountSetFile(const QString &dbName1, QString *error = nullptr);

// A PostgreSQL database name we create: letters, digits and "_", starting with a letter, at most
// 50 characters (room for the owner role's suffix).
bool isValidDatabaseName(const QString &name);
// The role that owns the set's database and tables.
QString ownerRoleName(const QString &database);
// A validated PostgreSQL name as a quoted identifier, so its letter case is kept. Throws DbError
// for a name that fails isValidDatabaseName.
QString quotedDatabaseName(const QString &name);

// True when the login of the connection is a PostgreSQL superuser.
bool isPostgresSuperuser(const db::Connection &conn);
bool databaseExists(const db::Connection &server, const QString &database);

// Creates (or, with `replace`, drops and creates) the database from template0 with C collation,
// owned by its owner role, which is made when missing. `server` is a superuser login on any
// database of the server. Throws DbError naming the refusal or the server's failure.
void createPostgresDatabase(const db::Connection &server, const QString &database, bool replace);

// The administrator's password rule of the login, shared by every guard that asks for it: the
// set's GG_XTBL.AdminPassword (the first row) when it holds one, else the installation's fallback
// administrator password; an empty typed password never opens. Throws DbError when GG_XTBL cannot
// be read.
bool administratorPasswordOpens(const db::Connection &set, const QString &typed, const QString &fallback);

// What an existing database is to the replacement guard.
struct ExistingSet
{
    enum Kind {
        AccountSet,      // opens and holds GG_XTBL
        NotAnAccountSet, // a damaged file, or some other program's database
        Unreachable,     // cannot be opened at all (refused, missing, a network drive)
    };
    Kind kind = Unreachable;
    // For the last two, what was found, to be shown.
    QString reason;
};
ExistingSet inspectExistingSet(const db::ConnectionParams &existing);

// The guard of destructive actions on an existing set: true when the typed password opens the
// set's administrator as at login (administratorPasswordOpens), or the set is a PostgreSQL one and
// `serverLogin` is a superuser login. A database that is no account set has no administrator of
// its own, so, as at the login of a set without a password, only the fallback opens it. One that
// cannot be reached is refused.
bool mayReplaceAccountSet(const db::ConnectionParams &existingSet, const QString &typedAdminPassword,
                          const QString &fallbackAdminPassword, const db::Connection *serverLogin = nullptr);

// Compaction: SQLite's VACUUM on the set (in place, under the database's lock), VACUUM on
// PostgreSQL. Throws DbError (a set in use reports busy and stays as it was).
void compactAccountSet(const db::Connection &set);

} // namespace lumora::shell
