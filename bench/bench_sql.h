#pragma once
// SQL fragments the benchmarks fill their large tables with, on either engine, the engines'
// names they print and the median of a path's runs.
#include "platform/db/connection.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace lumora::bench {

// The middle of the runs' times (ms); 0 without runs.
inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline const char *EngineName(db::Engine e)
{
    return e == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// The engine's name in lower case, as the benchmarks' summary lines print it.
inline std::string LowerEngineName(const std::string &name)
{
    std::string s = name;
    for (char &ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// `select` over n = 1..count.
inline QString series(db::Engine engine, int count, const QString &select)
{
    if (engine == db::Engine::SQLite)
        return QStringLiteral("with recursive s(n) as (select 1 union all select n+1 from s where n<%1) %2 from s")
            .arg(count)
            .arg(select);
    return QStringLiteral("%2 from generate_series(1,%1) as s(n)").arg(count).arg(select);
}

// `expr` as text, zero-padded to `width` digits.
inline QString padded(db::Engine engine, const QString &expr, int width)
{
    if (engine == db::Engine::SQLite)
        return QStringLiteral("printf('%0") + QString::number(width) + QStringLiteral("d',") + expr + QLatin1Char(')');
    return QStringLiteral("lpad(cast(%1 as text),%2,'0')").arg(expr).arg(width);
}

} // namespace lumora::bench
