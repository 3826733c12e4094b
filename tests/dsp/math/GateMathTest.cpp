#include "dsp/math/GateMath.h"

#include <gtest/gtest.h>

#include <cmath>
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
