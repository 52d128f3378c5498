/*
 * Rounds and compares doubles as decimal figures. Both roundings scale the absolute value, allow
 * for binary error in proportion to it, settle on an integer, scale back and restore the sign, so
 * negatives mirror positives.
 */
#include "core/figures/rounding.h"

#include <cfloat>
#include <cmath>

namespace lumora::core {

double roundHalfAway(double value, int decimals)
{
    if (decimals == -1)
        return std::trunc(value);
    if (decimals < 0 || !std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, decimals);
    double v = std::fabs(value) * scale;
    v += v * 2 * DBL_EPSILON;
    const double r = std::floor(v + 0.5) / scale;
    if (r == 0)
        return 0; // never -0
    return value < 0 ? -r : r;
}

double roundHalfEven(double value, int decimals)
{
    if (decimals == -1)
        return std::trunc(value);
    if (decimals < 0 || !std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, decimals);
    const double v = std::fabs(value) * scale;
    // A value within the correction of a half counts as the half it was written as.
    const double slack = v * 2 * DBL_EPSILON;
    const double whole = std::floor(v + slack);
    const double fraction = v - whole;
    double n;
    // For 2.345 at two decimals whole is 234, even, so n stays 234; for 2.355 it is 235, odd, so n
    // becomes 236.
    if (std::fabs(fraction - 0.5) <= slack)
        n = std::fmod(whole, 2.0) == 0 ? whole : whole + 1;
    else
        n = std::floor(v + 0.5);
    const double r = n / scale;
    if (r == 0)
        return 0;
    return value < 0 ? -r : r;
}

bool sameValue(double a, double b, int decimals)
{
    // Strict comparison: a difference of exactly half a unit already counts as different.
    return std::fabs(a - b) < 0.5 * std::pow(10.0, -decimals);
}

bool isZero(double value, int decimals)
{
    return sameValue(value, 0, decimals);
}

} // namespace lumora::core
