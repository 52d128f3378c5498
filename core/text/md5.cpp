/*
 * Hashes a text's GBK bytes, so the digest does not depend on Qt's UTF-16 storage; GetMD5Hex maps
 * its flag to quoted, and other flags give bare hex.
 */
#include "core/text/md5.h"

#include "platform/text/gbk.h"

#include <QCryptographicHash>

namespace lumora::core {

QString md5Hex(const QString &text, bool quoted)
{
    const QByteArray digest = QCryptographicHash::hash(text::toGbk(text), QCryptographicHash::Md5);
    const QString hex = QString::fromLatin1(digest.toHex()).toUpper();
    return quoted ? QLatin1Char('\'') + hex + QLatin1Char('\'') : hex;
}

void GetMD5Hex(const QString &text, const QString &flag, QString &result)
{
    result = md5Hex(text, flag == QLatin1String("Q"));
}

} // namespace lumora::core
