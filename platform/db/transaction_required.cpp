/*
 * Checks the connection's transaction state and throws a logic error whose text begins with the
 * name the calling routine passed in.
 */
#include "platform/db/transaction_required.h"

#include "platform/db/connection.h"

#include <string>

namespace lumora::db {

TransactionRequired::TransactionRequired(const char *what)
    : std::logic_error(std::string(what) + " needs an open transaction on its connection")
{
}

void RequireTransaction(const Connection &connection, const char *what)
{
    if (!connection.inTransaction())
        throw TransactionRequired(what);
}

} // namespace lumora::db
