#pragma once

#include "platform/db/connection.h"
#include "shell/backup.h"

#include <QString>

// Bringing a backup back over the account set that is logged in, without widgets. Nothing is
// deleted or overwritten before the new data are complete and checked, and what is replaced is
// kept:
//  - SQLite: the chosen file is copied beside the set and checked (a sound SQLite file with a
//    GG_XTBL row, made by this program or an older one); the set is written to a safety backup;
//    then the checked copy comes in through SQLite's online backup API, one write under the
//    database's own lock, so other programs that hold the set open simply see the new data.
//    The three run side by side, but the write commits only after the check and the safety
//    backup are done.
//  - PostgreSQL: the dump is restored in one transaction into a fresh database with the set's
//    owner and checked; then one transaction gives the set's database a dated safety name and
//    the fresh one the set's name. Other sessions on the set make that swap fail.
// Any failure leaves the set's data as they were and removes what the restore made.
namespace lumora::shell {

struct RestoreRequest
{
    QString backupFile;
    QString setName;      // AccountSetName: the SQLite safety backup's name
    QString safetyFolder; // where the SQLite safety backup goes
    QString computer;     // its GG_LOG_BF row in the restored set
    QString operatorCode;
    // PostgreSQL: a superuser login on the set's server.
    db::ConnectionParams serverLogin;
};

struct RestoreOutcome
{
    // SQLite: the safety backup file; PostgreSQL: the name the replaced database now has.
    QString safetyCopy;
};

// "恢复[&H]" once the guard has passed. `set` is the set's open connection (no transaction); it
// is opened again on the restored data. Throws core::BusinessError or db::DbError with the
// reason; the set is then unchanged and open.
RestoreOutcome RestoreAccountSet(db::Connection &set, const RestoreRequest &request, const ServerTools &tools = {});

// Whether a backup's SoftVersion stamp was written by a newer program than this one.
bool BackupIsNewer(const QString &softVersion);

} // namespace lumora::shell
