#pragma once

#include <QString>

namespace lumora::sys {

// Passwords that are only ever compared (operators, the administrator, member cards) are kept as
// libsodium argon2id hashes in their encoded text form ("$argon2id$v=19$...").

// The encoded hash of `password`. Throws std::runtime_error when libsodium cannot allocate.
QString hashPassword(const QString &password);
// Whether `password` matches what is stored: an empty stored value means "no password" and
// matches only the empty password; a hash is checked by libsodium; any other stored text is an
// unconverted clear password and is compared exactly (letter case and length) in constant time.
bool verifyPassword(const QString &password, const QString &stored);
// Whether the stored text is an argon2id hash made by hashPassword.
bool isPasswordHash(const QString &stored);

// Secrets that must be read back (database logins, remembered passwords, service keys) are
// sealed with libsodium secretbox under a per-installation key: a file in the program folder,
// created with mode 0600 on first use. The sealed text is "S1:" + base64(nonce + box).

// The key file of this installation.
QString secretKeyPath();
// The sealed text of `plain`; an empty secret stays empty. Throws std::runtime_error when the
// key file cannot be read or created (its what() is a message to show, in UTF-8).
QString encryptSecret(const QString &plain);
// Opens a sealed text into `plain`. False when the text was not sealed with this installation's
// key, was changed, or the key is missing; `plain` is emptied then. An empty text is the empty
// secret.
bool decryptSecret(const QString &sealed, QString &plain);

} // namespace lumora::sys
