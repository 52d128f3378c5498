#pragma once

#include "platform/db/connection.h"

#include <QString>

#include <memory>

// The account-set registry data/zt.db. It is never shipped as a binary: the first start builds it
// from the schema (its own tables and the catalogue TB_ZB/TB_MX) and the row files of the program
// folder's data/ (one <TABLE>.jsonl per registry table that has initial rows).
namespace lumora::shell {

// The program folder's data/zt.db.
QString registryFile();

// Builds the registry's tables and catalogue on an empty database and loads the row files of
// rowFolder, all in one transaction.
void buildRegistry(db::Connection &conn, const QString &rowFolder);

// Opens the registry, building it first when the file is missing. The file is built under a
// temporary name and moved into place only when complete, so a failed first start leaves no
// half-built registry. Throws DbError.
std::unique_ptr<db::Connection> openRegistry(const QString &file = registryFile());

} // namespace lumora::shell
