#include "dsp/math/GateMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

// The gates' logarithms and exponentials must agree with the library's to within float rounding, or the
// gates' thresholds and timings would drift.
TEST(GateMath, LogarithmAndExponentialAgreeWithTheLibraryToAboutOneUnitInTheLastPlace)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> exponent(-30.0f, 2.0f), argument(-20.0f, 20.0f);

    for (int i = 0; i < 200000; ++i)
    {
        const float x = std::pow(10.0f, exponent(random));
        const double expected = std::log10((double)x);
        ASSERT_NEAR(stillmoor::fastLog10(x), expected, 1.2e-7 + 2.4e-7 * std::abs(expected)) << x;

        const float y = argument(random);
        const double e = std::exp((double)y);
        ASSERT_NEAR(stillmoor::fastExp(y), e, 2.4e-7 * e) << y;
    }

    EXPECT_EQ(stillmoor::fastExp(0.0f), 1.0f) << "unity gains stay exact";
    EXPECT_EQ(stillmoor::fastLog10(1.0f), 0.0f);
}

namespace
{
uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
} // namespace

// The recurrences choose and clamp with these helpers where the plain form reads std::max, std::min and a
// ternary, so they must give the same bits for every pair: signed zeros and NaNs included, whichever side.
TEST(GateMath, ChoicesGiveTheStandardResultsBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {1.0f, 2.0f, -0.0f, 0.0f, nan, -nan, -inf, inf, -120.0f, 1e-30f, -3.5f};
    for (const float a : values)
        for (const float b : values)
        {
            EXPECT_EQ(bitsOf(stillmoor::largerOf(a, b)), bitsOf(std::max(a, b))) << a << " " << b;
            EXPECT_EQ(bitsOf(stillmoor::smallerOf(a, b)), bitsOf(std::min(a, b))) << a << " " << b;
            EXPECT_EQ(bitsOf(stillmoor::chooseWhere(std::less<>{}, a, b, 5.0f, -7.0f)),
                      bitsOf(a < b ? 5.0f : -7.0f))
                << a << " " << b;
            for (const float x : values)
                EXPECT_EQ(bitsOf(stillmoor::clampBetween(x, a, b)), bitsOf(std::min(std::max(x, a), b)))
                    << x << " in " << a << " " << b;
        }
}
