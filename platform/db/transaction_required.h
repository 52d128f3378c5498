#pragma once

#include <stdexcept>

namespace lumora::db {

class Connection;

// Raised by a routine that changes rows only as part of its caller's transaction when the caller
// opened none: a fault in the calling code, never a condition an operator meets.
class TransactionRequired : public std::logic_error
{
public:
    explicit TransactionRequired(const char *what);
};

// Throws TransactionRequired naming `what` unless a transaction (a Transaction scope, however
// nested) is open on the connection.
void RequireTransaction(const Connection &connection, const char *what);

} // namespace lumora::db
