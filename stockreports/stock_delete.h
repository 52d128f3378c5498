#pragma once

#include <functional>

namespace lumora::db {
class Connection;
}

namespace lumora::stockreports {

// "删除[&D]" of the stock lists, in its own transaction: the stock rows of the operator's
// department scope (every row for the administrator) that hold nothing at all — KCSL, KYSL,
// YDSL, JCSL, JRSL and KCJE all 0 — and are not stopped (ZT 1 is the only record of a stop-sale).
// The rows are locked as they are tested, so a posting into one waits and then creates it again.
// `whileLocked` runs between the locking read and the delete (a test holds the locks there).
// Returns the rows deleted.
int DeleteEmptyStockRows(db::Connection &connection, const std::function<void()> &whileLocked = {});

} // namespace lumora::stockreports
