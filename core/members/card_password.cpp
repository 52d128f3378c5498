/*
 * Checks a typed card password against the stored text, and reads or replaces that text in
 * HY_CARD. CardPasswordMatches does not touch the database and takes the stored value from its
 * caller, which StoredCardPassword can supply; SetCardPassword passes the new password through
 * CardPasswordToStore before writing it.
 */
#include "core/members/card_password.h"

#include "core/text/md5.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/sys/secrets.h"

namespace lumora::core {

namespace {

// Only 0-9 and A-F count, so lower-case hex is not taken for a digest.
bool isDigest(const QString &stored)
{
    if (stored.size() != 32)
        return false;
    for (const QChar ch : stored)
        if (!((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'))))
            return false;
    return true;
}

} // namespace

bool CardPasswordMatches(const QString &typed, const QString &stored)
{
    if (isDigest(stored))
        // verifyPassword compares the clear value in constant time; the digest is that value here.
        return sys::verifyPassword(md5Hex(typed), stored);
    return sys::verifyPassword(typed, stored);
}

QString CardPasswordToStore(const QString &typed)
{
    // An empty text is stored as empty and not hashed, which is how a password is cleared.
    return typed.isEmpty() ? QString() : sys::hashPassword(typed);
}

QString StoredCardPassword(const db::Connection &connection, const QString &card)
{
    return db::convert::toText(connection.scalar(QStringLiteral("select MM from HY_CARD where CARD=?"), {card}));
}

bool SetCardPassword(db::Connection &connection, const QString &card, const QString &typed)
{
    return connection.execute(QStringLiteral("update HY_CARD set MM=? where CARD=?"), {CardPasswordToStore(typed), card})
           > 0;
}

} // namespace lumora::core
