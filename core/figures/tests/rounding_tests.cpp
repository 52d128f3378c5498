#include "core/figures/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora::core {
namespace {

TEST(RoundHalfEven, TiesGoToTheEvenNeighbourAndOtherValuesToTheNearest)
{
    const struct
    {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        // Ties at two places, up and down.
        {0.125, 2, 0.12},
        {0.135, 2, 0.14},
        {3.5175, 2, 3.52}, // not a tie at two places
        // Decimal ties stored inexactly in binary still count as ties.
        {2.345, 2, 2.34},
        {2.355, 2, 2.36},
        {1.005, 2, 1.0},
        {1.015, 2, 1.02},
        {45.025, 2, 45.02},
        {45.035, 2, 45.04},
        // Ties at no places.
        {0.5, 0, 0},
        {1.5, 0, 2},
        {2.5, 0, 2},
        {3.5, 0, 4},
        // Negatives mirror the positives, and never give -0.
        {-2.5, 0, -2},
        {-3.5, 0, -4},
        {-2.345, 2, -2.34},
        {-0.005, 2, 0},
        // Away from a tie it is ordinary rounding.
        {2.344, 2, 2.34},
        {2.346, 2, 2.35},
        {-2.6, 0, -3},
        {1234567.125, 2, 1234567.12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.decimals);
        const double r = roundHalfEven(c.value, c.decimals);
        EXPECT_DOUBLE_EQ(r, c.expected);
        EXPECT_FALSE(std::signbit(r) && r == 0);
    }
    // The same edges as roundHalfAway.
    EXPECT_DOUBLE_EQ(roundHalfEven(2.7, -1), 2);
    EXPECT_DOUBLE_EQ(roundHalfEven(2.75, -2), 2.75);
}

} // namespace
} // namespace lumora::core
