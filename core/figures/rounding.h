#pragma once

namespace lumora::core {

// Half away from zero at `decimals` places, after a correction of a few ulps scaled to the
// value, so that decimal ties stored inexactly in binary round as written (1.005 -> 1.01,
// -2.5 -> -3). Negative decimals other than -1 leave the value unchanged; -1 cuts to an integer.
double roundHalfAway(double value, int decimals);
// The same arguments and tie correction, a tie going to the even neighbour (2.345 -> 2.34,
// 2.355 -> 2.36, -0.5 -> 0). The one half-even rounding of the system (income tax, traces).
double roundHalfEven(double value, int decimals);

// Equality and zero tests at a number of decimals (half a unit of the last place).
bool sameValue(double a, double b, int decimals = 6);
bool isZero(double value, int decimals = 6);

} // namespace lumora::core
