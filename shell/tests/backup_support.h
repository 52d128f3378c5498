#pragma once

#include "platform/db/connection.h"
#include "shell/backup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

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

// The files of a folder, without SQLite's journal companions.
inline QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString &n) { return n.endsWith(QLatin1String("-wal")) || n.endsWith(QLatin1String("-shm")); });
    return names;
}

} // namespace lumora::shell::testing
