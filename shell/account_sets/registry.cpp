/*
 * Opens the account-set registry and creates it on first use. openRegistry() connects at once when
 * the file exists; otherwise it makes the folder, lets buildRegistry() fill a ".part" file beside
 * the target, closes that connection and renames the file into place before opening it. When the
 * build or the rename fails, the partial file is removed and the error is thrown.
 */
#include "shell/account_sets/registry.h"

#include "platform/files/row_file.h"
#include "platform/sys/program_folder.h"
#include "schema/build.h"
#include "schema/catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumora::shell {

QString registryFile()
{
    return sys::programPath(QStringLiteral("data/zt.db"));
}

void buildRegistry(db::Connection &conn, const QString &rowFolder)
{
    const QDir dir(rowFolder);
    db::Transaction tx(conn);
    schema::buildRegistry(conn);
    for (const schema::Table *t : schema::catalog().tables(schema::Scope::Registry)) {
        const QString file = dir.filePath(t->name + QStringLiteral(".jsonl"));
        if (QFileInfo::exists(file))
            files::loadRowFile(conn, t->name, file);
    }
    tx.commit();
}

std::unique_ptr<db::Connection> openRegistry(const QString &file)
{
    db::ConnectionParams p;
    p.engine = db::Engine::SQLite;
    p.file = file;
    p.createIfMissing = false;
    if (QFileInfo::exists(file))
        return db::Connection::open(p);

    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        throw db::DbError(QStringLiteral("无法建立目录%1").arg(info.absolutePath()));
    const QString partial = file + QStringLiteral(".part");
    // buildRegistry() needs an empty database, which a file left by an interrupted build would not
    // be.
    QFile::remove(partial);
    {
        db::ConnectionParams build = p;
        build.file = partial;
        build.createIfMissing = true;
        auto conn = db::Connection::open(build);
        try {
            buildRegistry(*conn, info.absolutePath());
        } catch (...) {
            // The connection is closed before the removal, as Windows does not delete an open
            // database file.
            conn.reset();
            QFile::remove(partial);
            throw;
        }
    }
    if (!QFile::rename(partial, file)) {
        QFile::remove(partial);
        throw db::DbError(QStringLiteral("无法建立账套登记文件%1").arg(file));
    }
    return db::Connection::open(p);
}

} // namespace lumora::shell
