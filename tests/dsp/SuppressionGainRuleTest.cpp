#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST(SuppressionGainRuleBadFrame, ABinWhosePowerIsNotANumberLeavesTheSmoothedGainsFinite)
{
    auto rule = std::make_unique<SuppressionGainRule>();
    rule->prepare(rate);
    float power[stillmoor::numBins], profile[stillmoor::numBins];
    std::fill(std::begin(power), std::end(power), 1.0f);
    std::fill(std::begin(profile), std::end(profile), 0.1f);
    power[100] = std::numeric_limits<float>::quiet_NaN();

    rule->update(power, profile, 1.0f, 0.01f);
    for (int k = 0; k < stillmoor::numBins; ++k)
        ASSERT_TRUE(std::isfinite(rule->smoothedGains()[k])) << k;
    // The bins around it take the floor, -30 dB at full amount, a quarter of the way from 1.
    EXPECT_NEAR(rule->smoothedGains()[100], 1.0f - 0.25f * (1.0f - 0.031622777f), 1e-6f);
    EXPECT_GT(rule->smoothedGains()[110], rule->smoothedGains()[100]);
}
