#pragma once

#include "core/session/errors.h"
#include "platform/db/connection.h"
#include "shell/admin/backup.h"

#include <QString>
#include <QStringList>

// Bringing a backup back over the account set that is logged in, without widgets. The set is
// touched only once the new data are complete and checked, and what is replaced is kept:
//  - SQLite: the chosen file is copied into a private file beside the set and checked whole
//    (integrity, every table of the catalogue and of the set, the GG_XTBL row), while the set is
//    written to a safety backup. Only then does the checked copy come in through SQLite's online
//    backup API, all pages in one write transaction under the set's own lock, so other programs
//    that hold the set open simply see the new data, and a failure or a crash leaves the old.
//    The safety backup stays on every path.
//  - PostgreSQL: the dump's table list is checked, the dump restored in one transaction into a
//    fresh database with the set's owner and checked the same way; then one transaction gives
//    the set's database a dated name and the fresh one the set's name. Other sessions on the set
//    make that swap fail. The renamed database is kept until the restore dialog drops it.
// Any failure leaves the set's data as they were and removes the scratch copies.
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

// A restore that was refused or failed; the set is as it was. safetyCopy() names the backup of
// the set made before (empty when none was made).
class RestoreError : public core::BusinessError
{
public:
    RestoreError(const QString &reason, const QString &safetyCopy)
        : core::BusinessError(reason), m_safetyCopy(safetyCopy)
    {
    }
    QString safetyCopy() const { return m_safetyCopy; }

private:
    QString m_safetyCopy;
};

// "恢复[&H]" once the guard has passed. `set` is the set's open connection (no transaction); it
// is opened again on the restored data. Throws RestoreError with the reason; the set is then
// unchanged and open.
RestoreOutcome RestoreAccountSet(db::Connection &set, const RestoreRequest &request, const ServerTools &tools = {});

// PostgreSQL: the databases that restores of the set have kept (the set's database renamed with
// the restore's time, owned by the set's owner role), by name. Empty for a SQLite set.
QStringList KeptDatabases(const db::Connection &set);
// Drops one of KeptDatabases(set) through `login` (a superuser, or a login that may act as the
// set's owner role; its database is ignored). Throws core::BusinessError naming the reason; any
// other name is refused.
void DropKeptDatabase(const db::Connection &set, const db::ConnectionParams &login, const QString &name);

// Whether a backup's SoftVersion stamp was written by a newer program than this one.
bool BackupIsNewer(const QString &softVersion);

} // namespace lumora::shell
