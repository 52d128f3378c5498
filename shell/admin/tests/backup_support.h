#pragma once

#include "platform/db/connection.h"
#include "testing/database.h"
#include "shell/admin/backup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <memory>

// What the backup and restore tests compare: every table's rows, and the files a step leaves.
namespace lumora::shell::testing {

inline QString fakeProgram(const char *name)
{
    return QStringLiteral(LUMORA_FAKES_DIR "/") + QLatin1String(name);
}

// A digest of each table's rows, in an order of their own, so two sets compare table by table.
inline QMap<QString, QByteArray> tableChecksums(const db::Connection &c, const QStringList &skipped = {})
{
    QMap<QString, QByteArray> sums;
    for (const QString &table : SetTableNames(c)) {
        if (skipped.contains(table, Qt::CaseInsensitive))
            continue;
        QStringList rows;
        QSqlQuery q = c.query(QStringLiteral("select * from %1").arg(table));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << row.join(QChar(0x1f));
        }
        rows.sort();
        sums.insert(table, QCryptographicHash::hash(rows.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Sha256));
    }
    return sums;
}

// The tables whose rows differ between two tableChecksums, or that only one of them has: a
// comparison whose failure reads.
inline QStringList differingTables(const QMap<QString, QByteArray> &a, const QMap<QString, QByteArray> &b)
{
    QStringList names;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (b.value(it.key()) != it.value())
            names << it.key();
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key()))
            names << it.key();
    return names;
}

// The files of a folder, without SQLite's journal companions.
inline QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString &n) { return n.endsWith(QLatin1String("-wal")) || n.endsWith(QLatin1String("-shm")); });
    return names;
}

// The set's database and those a restore makes beside it (its name, "_" and a tag), on the test
// server; other test programs make and drop their own there meanwhile. What a test made is
// dropped at its end.
class SetDatabases
{
public:
    void start(const QString &set)
    {
        m_set = set;
        m_server = db::Connection::open(lumora::testing::TestDatabase::postgresServer());
        before = now();
    }
    QStringList now() const
    {
        QStringList names;
        if (!m_server)
            return names;
        QSqlQuery q = m_server->query(QStringLiteral("select datname from pg_database order by datname"));
        while (q.next())
            if (const QString name = q.value(0).toString(); name == m_set || name.startsWith(m_set + QLatin1Char('_')))
                names << name;
        return names;
    }
    void dropMade()
    {
        for (const QString &name : now())
            if (!before.contains(name))
                m_server->tryExecute(QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
        m_server.reset();
    }

    QStringList before;

private:
    QString m_set;
    std::unique_ptr<db::Connection> m_server;
};

} // namespace lumora::shell::testing
