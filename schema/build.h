#pragma once

#include "platform/db/connection.h"

#include <QString>

namespace lumora::schema {

// Writes the catalogue rows of every account-set table: one row per table into zbTable (TB_ZB or
// GG_TB_ZB) and one per column into mxTable (TB_MX or GG_TB_MX), in one transaction. Only the
// columns the target tables have are written (GG_TB_ZB has no IsUse). Rewriting replaces a
// table's rows but keeps what the catalogue does not declare (IsExecute).
void writeCatalogRows(db::Connection &conn, const QString &zbTable, const QString &mxTable);

// The registry (data/zt.db): its own tables, and TB_ZB/TB_MX describing the account-set tables.
void buildRegistry(db::Connection &conn);

// An empty account set: every account-set table, and GG_TB_ZB/GG_TB_MX describing them.
void buildAccountSet(db::Connection &conn);

} // namespace lumora::schema
