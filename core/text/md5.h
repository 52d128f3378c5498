#pragma once

#include <QString>

namespace lumora::core {

// MD5 of the text's GBK bytes as upper-case hex; flag "Q" encloses it in single quotes.
void GetMD5Hex(const QString &text, const QString &flag, QString &result);
QString md5Hex(const QString &text, bool quoted = false);

} // namespace lumora::core
