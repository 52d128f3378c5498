/*
 * Turns the table catalogue kept in the registry (TB_ZB for tables, TB_MX for columns) into a
 * working database, and guards the replacement of an existing one. CreateCatalogTables must run
 * before LoadSampleRows, which fills the tables from row files and finally copies the catalogue
 * itself into the new set. Failures of a single table or file go to a ContinueQuestion callback
 * that decides whether the build goes on; other database errors reach the caller as DbError. The
 * remaining functions check names, create the PostgreSQL database with its owner role, and compare
 * the administrator password before anything is overwritten.
 */
#include "shell/account_sets/account_set_builder.h"

#include "platform/files/row_file.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "schema/catalog.h"
#include "schema/ddl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace lumora::shell {

namespace {

const QString kTableCatalog = QStringLiteral("GG_TB_ZB");
const QString kColumnCatalog = QStringLiteral("GG_TB_MX");

// Maps the catalogue's type word to a column type, ignoring case and surrounding blanks. An
// unknown word gives nullopt, which makes catalogTables drop all columns of that table instead of
// building it with one missing.
std::optional<schema::ColumnType> typeFromCatalog(const QString &lx)
{
    const QString t = lx.trimmed().toLower();
    using schema::ColumnType;
    if (t == QLatin1String("identity"))
        return ColumnType::Identity;
    if (t == QLatin1String("varchar"))
        return ColumnType::Varchar;
    if (t == QLatin1String("numeric"))
        return ColumnType::Numeric;
    if (t == QLatin1String("int") || t == QLatin1String("integer"))
        return ColumnType::Int;
    if (t == QLatin1String("datetime"))
        return ColumnType::DateTime;
    if (t == QLatin1String("image"))
        return ColumnType::Image;
    if (t == QLatin1String("text"))
        return ColumnType::Text;
    if (t == QLatin1String("float"))
        return ColumnType::Float;
    return std::nullopt;
}

// toInt gives 0 for text that is not a number, so an empty value, a letter or 12 all become
// System, while 3 becomes TableKind(3).
schema::TableKind kindFromCatalog(const QString &isType)
{
    const int digit = isType.toInt();
    return digit >= 1 && digit <= 9 ? schema::TableKind(digit) : schema::TableKind::System;
}

// Returns the column names in lower case, so that callers can match names whatever case the engine
// reports. A table without columns is taken as missing and throws; copyRows relies on this to stop
// before it opens a transaction.
QSet<QString> targetColumns(const db::Connection &conn, const QString &table)
{
    QSet<QString> names;
    QSqlQuery q = conn.query(conn.dialect().columnTypesQuery(), {table});
    while (q.next())
        names.insert(q.value(0).toString().toLower());
    if (names.isEmpty())
        throw db::DbError(QStringLiteral("数据表%1不存在").arg(table));
    return names;
}

// Copies every row of the registry query into the target table, column by same-named column;
// nulls are left to the target's defaults. One transaction.
void copyRows(const db::Connection &registry, db::Connection &target, const QString &select,
              const QString &table)
{
    const QSet<QString> columns = targetColumns(target, table);
    db::Transaction tx(target);
    QSqlQuery q = registry.query(select);
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QStringList names, marks;
        QVariantList values;
        for (int i = 0; i < rec.count(); ++i) {
            // A registry column the target lacks is passed over, which lets the two tables differ.
            // Leaving nulls out of the statement is what allows a default to apply, since an
            // explicit null would override it. A row with ID 7 and an empty MC gives one name, one
            // mark and the value 7.
            if (!columns.contains(rec.fieldName(i).toLower()) || q.isNull(i))
                continue;
            names << db::Dialect::quote(rec.fieldName(i));
            marks << QStringLiteral("?");
            values << q.value(i);
        }
        // The statement is built anew for each row because the set of non-null columns can change
        // from row to row. Names, marks and values are appended together, so their positions
        // agree.
        target.execute(QStringLiteral("insert into %1(%2) values(%3)")
                           .arg(db::Dialect::quote(table), names.join(QLatin1Char(',')),
                                marks.join(QLatin1Char(','))),
                       values);
    }
    tx.commit();
}

// An index that is created besides those in the table declarations, each over a single column.
struct FixedIndex
{
    const char *name;
    const char *table;
    const char *column;
};

constexpr FixedIndex kFixedIndexes[] = {
    {"INDEX_BM_YP_JP", "BM_YP", "JP"},     {"INDEX_BM_SP_JP", "BM_SP", "JP"},
    {"INDEX_BM_SP_HH", "BM_SP", "HH"},     {"INDEX_BM_YP_TM", "BM_YP", "TM"},
    {"INDEX_BM_YP_ID", "BM_YP", "ID"},     {"INDEX_BM_SP_TM", "BM_SP", "TM"},
    {"INDEX_BM_CP_TM", "BM_CP", "TM"},     {"INDEX_XSD_ZB_ZDR", "XSD_ZB", "ZDR"},
    {"INDEX_XTD_ZB_ZDR", "XTD_ZB", "ZDR"}, {"INDEX_GG_QX_ZJF", "GG_QX", "ZJF"},
    {"INDEX_XSD_ZB_DWBM", "XSD_ZB", "DWBM"},
};

} // namespace

// Tables whose shared rows are left out of a formal set; a demonstration set loads them.
// LoadSampleRows compares the names without regard to case.
const QStringList &formalSkippedTables()
{
    static const QStringList tables = QStringLiteral(
        "BM_SP,BM_CP,BM_YP,BM_SCCJ,BM_WLDW,BM_GHS,BM_DWLB,BM_GHSLB,BM_SPLB,BM_CPLB,BM_YPLB")
                                          .split(QLatin1Char(','));
    return tables;
}

// Tables that receive the CMFB and C1, C2, ... columns when cmMax is above 0.
const QStringList &extraLineColumnTables()
{
    static const QStringList tables{
        "DHD_MX", "RKD_MX", "THD_MX", "XDD_MX", "XSD_MX", "XTD_MX",   "BHD_MX",   "SFD_MX",
        "BSD_MX", "BYD_MX", "DBD_MX", "PDD_MX", "PDD_FB", "QCKCD_MX", "KC_KCDTB",
    };
    return tables;
}

// Reads the tables marked as in use, then the columns of each in XH order. A table with an unknown
// column type, or with no column rows, stays in the result with an empty column list, so that
// CreateCatalogTables can report it by name instead of silently leaving it out.
QList<schema::Table> catalogTables(const db::Connection &registry)
{
    QList<schema::Table> tables;
    QSqlQuery zb = registry.query(
        QStringLiteral("select ID, TableName, DisplayName, IsType, IsEnd, UpDownFlag, BillName "
                       "from TB_ZB where IsUse=? order by ID"),
        {QStringLiteral("T")});
    while (zb.next()) {
        schema::Table t;
        t.id = zb.value(0).toInt();
        t.name = zb.value(1).toString();
        t.displayName = zb.value(2).toString();
        t.kind = kindFromCatalog(zb.value(3).toString());
        // Only the first letter counts here, in either case; an empty value means false.
        t.isEnd = zb.value(4).toString().startsWith(QLatin1Char('T'), Qt::CaseInsensitive);
        t.upDownFlag = zb.value(5).toString();
        t.billName = zb.value(6).toString();
        tables << t;
    }

    for (schema::Table &t : tables) {
        QSqlQuery mx = registry.query(
            QStringLiteral("select MC, LX, KD, XSW, AllowNull, MR, SM from TB_MX "
                           "where TableName=? order by XH"),
            {t.name});
        bool known = true;
        while (mx.next()) {
            const auto type = typeFromCatalog(mx.value(1).toString());
            if (!type) {
                // The loop goes on to the end of the rows, but a single unknown type is enough to
                // discard the columns below. A table built from just the known ones would lack a
                // field without anyone being told.
                known = false;
                continue;
            }
            schema::Column c{mx.value(0).toString(), *type, mx.value(2).toInt(), mx.value(3).toInt()};
            // A column that does not allow nulls (AllowNull is F) is taken as part of the key. An
            // empty value or T leaves it an ordinary column.
            c.key = mx.value(4).toString().trimmed().compare(QLatin1String("F"), Qt::CaseInsensitive) == 0;
            c.defaultClause = mx.value(5).toString().trimmed();
            c.description = mx.value(6).toString();
            t.columns << c;
        }
        if (!known) {
            t.columns.clear();
            continue;
        }
        // The catalogue has no index rows; the declaration's own indexes come along when the
        // declared table still has their columns.
        if (const schema::Table *declared = schema::catalog().find(t.name)) {
            for (const schema::Index &ix : declared->indexes) {
                bool present = true;
                for (const QString &col : ix.columns)
                    present = present && t.column(col);
                if (present)
                    t.indexes << ix;
            }
        }
    }
    return tables;
}

// Drops and recreates each catalogue table, then adds the fixed indexes and the extra line
// columns. Existing rows in these tables are lost. Each table has its own transaction, so a
// failure undoes that table alone and the earlier ones remain. Returns false only when the build
// is stopped after such a failure.
bool CreateCatalogTables(const db::Connection &registry, db::Connection &target, int cmMax,
                         const ContinueQuestion &ask, const QString &ownerRole)
{
    // Quoted before the loop, so an invalid role name throws before the first table is dropped.
    const QString owner = ownerRole.isEmpty() ? QString() : quotedDatabaseName(ownerRole);
    for (const schema::Table &t : catalogTables(registry)) {
        const QString name = db::Dialect::quote(t.name);
        // In a new database there is nothing to drop, so the outcome is not looked at. The
        // statement stays outside the transaction below because in PostgreSQL one failed statement
        // makes the rest of its transaction unusable.
        target.tryExecute(QStringLiteral("drop table %1").arg(name));
        try {
            // Thrown inside the try block so that a table without usable columns raises the same
            // question as a failed statement, and the user can go on without it.
            if (t.columns.isEmpty())
                throw db::DbError(QStringLiteral("数据表%1没有可识别的字段").arg(t.name));
            db::Transaction tx(target);
            for (const QString &sql : schema::createTableStatements(t, target.dialect()))
                target.execute(sql);
            // The tables are created under the login's own role; this hands them to the role that
            // owns the database. An empty owner, as with SQLite, skips it.
            if (!owner.isEmpty() && target.dialect().isPostgres())
                target.execute(QStringLiteral("alter table %1 owner to %2").arg(name, owner));
            tx.commit();
        } catch (const db::DbError &e) {
            const QString question = QStringLiteral("创建系统表") + t.name + QStringLiteral("失败！原因：")
                                     + e.driverText() + QStringLiteral("继续吗？");
            // Without a callback a failure counts as the answer no and ends the build.
            if (!ask || !ask(question))
                return false;
        }
    }

    // These run after all tables because an index may belong to any of them. The results are
    // ignored: the catalogue need not contain each of these tables, and a missing index does not
    // stop the build.
    for (const FixedIndex &ix : kFixedIndexes)
        target.tryExecute(QStringLiteral("create index %1 on %2(%3)")
                              .arg(QLatin1String(ix.name), QLatin1String(ix.table), QLatin1String(ix.column)));

    if (cmMax > 0) {
        for (const QString &table : extraLineColumnTables()) {
            // With cmMax 3 each listed table gets CMFB, C1, C2 and C3. They are separate
            // statements, so a table that is absent or already has one of the columns does not
            // hold up the others.
            target.tryExecute(QStringLiteral("alter table %1 add CMFB varchar(200) null").arg(table));
            for (int k = 1; k <= cmMax; ++k)
                target.tryExecute(QStringLiteral("alter table %1 add C%2 integer null").arg(table).arg(k));
        }
    }
    return true;
}

namespace {

// Loads <TABLE>.jsonl of the folder into each of the tables that has one, each file in one
// transaction. False when `ask` ends the command after a file failed.
bool loadRowFolder(db::Connection &target, const QStringList &tables, const QString &folder,
                   const ContinueQuestion &ask)
{
    const QDir dir(folder);
    for (const QString &table : tables) {
        // A table BM_BM is looked for as BM_BM.jsonl, with the spelling of the catalogue, which
        // matters where file names are case-sensitive.
        const QString file = dir.filePath(table + QStringLiteral(".jsonl"));
        if (!QFileInfo::exists(file))
            continue;
        try {
            files::loadRowFile(target, table, file);
        } catch (const db::DbError &e) {
            const QString question = QStringLiteral("导入") + table + QStringLiteral("失败！原因：")
                                     + e.driverText() + QStringLiteral("。继续吗？");
            if (!ask || !ask(question))
                return false;
        }
    }
    return true;
}

} // namespace

// Loads the shared files, then for a demonstration the files of demoDataFolder if one is given,
// and last the catalogue rows. False means the user stopped after a failed file; the files already
// loaded stay, and the catalogue is then not copied.
bool LoadSampleRows(const db::Connection &registry, db::Connection &target, bool demonstration,
                    const QString &shareDataFolder, const ContinueQuestion &ask, const QString &demoDataFolder)
{
    QSqlQuery zb = registry.query(
        QStringLiteral("select TableName from TB_ZB where IsUse=? order by ID"), {QStringLiteral("T")});
    QStringList tables;
    while (zb.next()) {
        const QString table = zb.value(0).toString();
        // The two catalogue tables are filled from the registry at the end. Loading a file for
        // them as well would give them rows from two sources.
        if (table.compare(kTableCatalog, Qt::CaseInsensitive) == 0
            || table.compare(kColumnCatalog, Qt::CaseInsensitive) == 0)
            continue;
        tables << table;
    }
    QStringList shared = tables;
    if (!demonstration)
        shared.removeIf([](const QString &t) { return formalSkippedTables().contains(t, Qt::CaseInsensitive); });

    if (!loadRowFolder(target, shared, shareDataFolder, ask))
        return false;
    // This pass uses the full list, not the shortened one, and adds to whatever the shared files
    // have already put into the same tables.
    if (demonstration && !demoDataFolder.isEmpty() && !loadRowFolder(target, tables, demoDataFolder, ask))
        return false;

    // No question is asked for these two copies: an error leaves as DbError and fails the whole
    // command. Both target tables must have been created from the catalogue, or targetColumns
    // throws.
    copyRows(registry, target, QStringLiteral("select * from TB_ZB order by ID"), kTableCatalog);
    copyRows(registry, target, QStringLiteral("select * from TB_MX order by TableName, XH"), kColumnCatalog);
    return true;
}

// Turns the registry's file entry into a full path, or returns an empty string and puts the reason
// into *error when error is not null. A plain name goes to the program's DATA folder: demo becomes
// DATA/demo.db there. A path must be absolute, so sets/demo is refused.
QString accountSetFile(const QString &dbName1, QString *error)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    QString file = dbName1.trimmed();
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (file.isEmpty())
        return refuse(QStringLiteral("[数据库文件]没有填写！"));
    // Each part may hold letters and digits of any script, underscore, hyphen, dot and blank. The
    // Unicode option is what lets Chinese file names through, as \w would otherwise match ASCII
    // only.
    static const QRegularExpression plainPart(QStringLiteral("^[\\w\\-. ]+$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // A part of one or two dots would pass the pattern, so it is refused separately; otherwise
        // a path could climb out of the folder it seems to name.
        if (part == QLatin1String("..") || part == QLatin1String(".") || !plainPart.match(part).hasMatch())
            return refuse(QStringLiteral("数据库文件名[%1]不合法！").arg(dbName1.trimmed()));
    }
    // An entry made of slashes alone leaves no parts, so the loop above has nothing to refuse.
    if (parts.isEmpty())
        return refuse(QStringLiteral("数据库文件名[%1]不合法！").arg(dbName1.trimmed()));
    if (!file.contains(QLatin1Char('/')))
        file = sys::programPath(QStringLiteral("DATA/") + file);
    else if (!QDir::isAbsolutePath(file))
        return refuse(QStringLiteral("数据库文件名[%1]不合法！").arg(dbName1.trimmed()));
    const QString base = file.section(QLatin1Char('/'), -1);
    // The suffix is judged on the last part only, so a dot in a folder name does not count. A name
    // without a dot gets .db, old.mdb becomes old.db by cutting four characters, and any other
    // suffix stays as entered.
    if (!base.contains(QLatin1Char('.')))
        file += QStringLiteral(".db");
    else if (file.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        file = file.left(file.size() - 4) + QStringLiteral(".db");
    return file;
}

// Allows an ASCII letter followed by up to 49 letters, digits or underscores, 50 characters in
// all. With the six of _owner the role name reaches 56, within PostgreSQL's limit of 63 for
// identifiers.
bool isValidDatabaseName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,49}$"));
    return pattern.match(name).hasMatch();
}

QString ownerRoleName(const QString &database)
{
    return database + QStringLiteral("_owner");
}

// Quotes a database or role name for use in a statement and throws on one that does not fit. The
// limit is 63 here because derived role names pass through as well. The pattern admits no
// quotation mark, so nothing needs escaping, and the quotes keep capitals that PostgreSQL would
// otherwise fold to lower case.
QString quotedDatabaseName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,62}$"));
    if (!pattern.match(name).hasMatch())
        throw db::DbError(QStringLiteral("数据库名称[%1]不合法！").arg(name));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool isPostgresSuperuser(const db::Connection &conn)
{
    // pg_roles exists only in PostgreSQL, so another engine is answered before the query.
    if (!conn.dialect().isPostgres())
        return false;
    return conn.scalar(QStringLiteral("select rolsuper from pg_roles where rolname = current_user")).toBool();
}

// The comparison is case-sensitive, which fits the quoted names used for creating: Sales and sales
// are two databases.
bool databaseExists(const db::Connection &server, const QString &database)
{
    return server.scalar(QStringLiteral("select count(*) from pg_database where datname = ?"), {database})
               .toInt() > 0;
}

// Must be called on a connection to another database and outside a transaction, since PostgreSQL
// refuses create and drop database otherwise. It repeats the checks on name, rights and existence
// itself, so it does not depend on what the caller asked. With replace false an existing database
// raises an error and is left alone.
void createPostgresDatabase(const db::Connection &server, const QString &database, bool replace)
{
    if (!isValidDatabaseName(database))
        throw db::DbError(QStringLiteral("数据库名称[%1]不合法！").arg(database));
    if (!isPostgresSuperuser(server))
        throw db::DbError(QStringLiteral("创建数据库需要PostgreSQL超级用户登录！"));
    const QString name = quotedDatabaseName(database);
    const QString owner = quotedDatabaseName(ownerRoleName(database));
    if (databaseExists(server, database)) {
        if (!replace)
            throw db::DbError(QStringLiteral("数据库%1已存在！").arg(database));
        server.execute(QStringLiteral("drop database %1").arg(name));
    }
    // Roles belong to the whole server and outlive a dropped database, so the role may remain from
    // an earlier set, and creating it again would fail.
    const bool ownerExists =
        server.scalar(QStringLiteral("select count(*) from pg_roles where rolname = ?"), {ownerRoleName(database)})
            .toInt() > 0;
    if (!ownerExists)
        server.execute(QStringLiteral("create role %1 nologin").arg(owner));
    // template0 is needed because PostgreSQL does not let a copy of template1 take a different
    // encoding or locale. The C locale sorts by byte value, so the order does not depend on the
    // server's language settings.
    server.execute(QStringLiteral("create database %1 owner %2 template template0 encoding 'UTF8' "
                                  "lc_collate 'C' lc_ctype 'C'")
                       .arg(name, owner));
}

namespace {

// The first bytes of every SQLite 3 database file.
const QByteArray kSqliteHeader("SQLite format 3\0", 16);

// An empty entry is refused before the comparison, so it cannot match even when both the stored
// value and the fallback are empty. The fallback counts only while no password is stored.
bool adminPasswordMatches(const QString &stored, const QString &typed, const QString &fallback)
{
    if (typed.isEmpty())
        return false;
    return sys::verifyPassword(typed, stored.isEmpty() ? fallback : stored);
}

// Opens an existing database for the guard and says what it is; the connection only when it is an
// account set.
std::unique_ptr<db::Connection> openExisting(const db::ConnectionParams &existing, ExistingSet &what)
{
    db::ConnectionParams p = existing;
    // Looking at a database must not create one, so a missing file is an error here even if the
    // caller's parameters allow creation.
    p.createIfMissing = false;
    const bool sqlite = p.engine == db::Engine::SQLite;
    if (sqlite) {
        QFile file(p.file);
        if (!file.exists()) {
            what = {ExistingSet::Unreachable, QStringLiteral("数据库%1不存在！").arg(p.file)};
            return {};
        }
        if (!file.open(QIODevice::ReadOnly)) {
            what = {ExistingSet::Unreachable, QStringLiteral("无法读取数据库文件%1").arg(p.file)};
            return {};
        }
        // An empty file is an empty database to SQLite; anything else must carry its header.
        const QByteArray header = file.read(kSqliteHeader.size());
        // A file shorter than 16 bytes but not empty fails the comparison too. The QFile closes at
        // the end of this block, before SQLite opens the same path.
        if (!header.isEmpty() && header != kSqliteHeader) {
            what = {ExistingSet::NotAnAccountSet, QStringLiteral("文件不是SQLite数据库")};
            return {};
        }
    }
    std::unique_ptr<db::Connection> set;
    try {
        set = db::Connection::open(p);
    } catch (const db::DbError &e) {
        // A refusal (a network drive, the server's) names no statement; a file that opened and then
        // failed the first statement run on it is damaged.
        const bool damaged = sqlite && !e.sql().isEmpty();
        what = {damaged ? ExistingSet::NotAnAccountSet : ExistingSet::Unreachable, e.driverText()};
        return {};
    }
    try {
        // GG_XTBL is what marks a database as an account set. A readable database without it is
        // reported as NotAnAccountSet, for which the guard compares the fallback password.
        if (!set->tableExists(QStringLiteral("GG_XTBL"))) {
            what = {ExistingSet::NotAnAccountSet, QStringLiteral("其中没有账套设置表GG_XTBL")};
            return {};
        }
        // Reads every row, so a damaged file fails here rather than at the password.
        set->scalar(QStringLiteral("select count(AdminPassword) from GG_XTBL"));
    } catch (const db::DbError &e) {
        // A server database that cannot be read is a matter of rights, not of damage.
        what = {sqlite ? ExistingSet::NotAnAccountSet : ExistingSet::Unreachable, e.driverText()};
        return {};
    }
    what = {ExistingSet::AccountSet, {}};
    return set;
}

} // namespace

// Reads the password of the row with the lowest ID; a null or empty one leads to the fallback.
// Database errors are passed on to the caller.
bool administratorPasswordOpens(const db::Connection &set, const QString &typed, const QString &fallback)
{
    const QString stored = set.scalar(QStringLiteral("select AdminPassword from GG_XTBL order by ID")).toString();
    return adminPasswordMatches(stored, typed, fallback);
}

// Only the verdict is kept. The connection that comes back for an account set is a temporary and
// closes at the end of the statement.
ExistingSet inspectExistingSet(const db::ConnectionParams &existing)
{
    ExistingSet what;
    openExisting(existing, what);
    return what;
}

// Decides whether an existing database may be overwritten. A PostgreSQL superuser login is enough
// by itself, as it could drop the database anyway. Otherwise an account set asks for its own
// password, a database that is not one asks for the fallback password, and one that cannot be
// reached is refused, because nothing can be verified about it.
bool mayReplaceAccountSet(const db::ConnectionParams &existingSet, const QString &typedAdminPassword,
                          const QString &fallbackAdminPassword, const db::Connection *serverLogin)
{
    if (existingSet.engine == db::Engine::PostgreSQL && serverLogin && isPostgresSuperuser(*serverLogin))
        return true;
    ExistingSet what;
    const std::unique_ptr<db::Connection> set = openExisting(existingSet, what);
    switch (what.kind) {
    case ExistingSet::AccountSet:
        try {
            return administratorPasswordOpens(*set, typedAdminPassword, fallbackAdminPassword);
        } catch (const db::DbError &) {
            // A read error while checking the password counts as a refusal, so a doubtful case
            // never leads to a replacement.
            return false;
        }
    case ExistingSet::NotAnAccountSet:
        return adminPasswordMatches(QString(), typedAdminPassword, fallbackAdminPassword);
    case ExistingSet::Unreachable:
        break;
    }
    return false;
}

// Both engines know this statement and refuse it inside a transaction, so the connection passed in
// must not have one open.
void compactAccountSet(const db::Connection &set)
{
    set.execute(QStringLiteral("vacuum"));
}

} // namespace lumora::shell
