#pragma once

#include <QString>

namespace lumora::db {
class Connection;
}

namespace lumora::core {

// Member-card passwords (HY_CARD.MM). What a change stores is an argon2id hash; older rows may
// still hold the upper-case MD5 digest of the password or the password itself. An empty stored
// value means the card has none. The typed text is never shown or logged.

// Whether `typed` opens a card whose MM is `stored`: an argon2id hash is checked by libsodium, a
// 32-character upper-case hex value as the MD5 digest of the typed text, anything else as the
// clear password; an empty stored value matches only an empty text.
bool CardPasswordMatches(const QString &typed, const QString &stored);
// What MM holds after the password is changed to `typed`: its hash, or empty for no password.
QString CardPasswordToStore(const QString &typed);

// MM of the card; empty for a card without a password or an unknown number.
QString StoredCardPassword(const db::Connection &connection, const QString &card);
// Sets (empty `typed`: clears) the card's password; false when no card has that number. One
// statement, no transaction of its own.
bool SetCardPassword(db::Connection &connection, const QString &card, const QString &typed);

} // namespace lumora::core
