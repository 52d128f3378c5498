#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The programs' one date format, set once for both programs: every date a window shows as text
// (boxes, grids, lists, messages) reads this way, and typed dates in this form are read back.
namespace lumora::core {

inline QString DateFormat()
{
    return QStringLiteral("yyyy-MM-dd");
}

inline QString DateTimeFormat()
{
    return QStringLiteral("yyyy-MM-dd hh:mm:ss");
}

// A grid cell's edit mask for a date in that format.
inline QString DateEditMask()
{
    return QStringLiteral("9999-99-99;1;_");
}

inline QString DateText(const QDate &date)
{
    return date.toString(DateFormat());
}

} // namespace lumora::core
