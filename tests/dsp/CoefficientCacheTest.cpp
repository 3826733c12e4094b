#include "dsp/CoefficientCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Coefficients formed from a block's values are formed again exactly when a value differs by its bits, or
// after the stage forgot them for a new preparation.
TEST(CoefficientCache, FormsAgainOnlyWhenAValueChangesOrAfterForgetting)
{
    stillmoor::CoefficientCache<float, float, int> cache;
    int formed = 0;
    const auto form = [&formed](float x, int n)
    {
        ++formed;
        return x * (float)n;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Step
    {
        float x;
        int n;
        bool formsAgain;
    };
    const Step steps[] = {{0.5f, 2, true}, {0.5f, 2, false}, {0.25f, 2, true},  {0.25f, 1, true},
                          {0.0f, 1, true}, {-0.0f, 1, true}, {-0.0f, 1, false}, {nan, 1, true},
                          {nan, 1, false}, {0.5f, 2, true}};
    for (const auto& step : steps)
    {
        const int before = formed;
        const float value = cache.get(form, step.x, step.n);
        EXPECT_EQ(formed - before, step.formsAgain ? 1 : 0) << step.x << ", " << step.n;
        EXPECT_EQ(std::isnan(value), std::isnan(step.x * (float)step.n));
        if (!std::isnan(value))
            EXPECT_EQ(value, step.x * (float)step.n);
    }

    cache.forget();
    cache.get(form, 0.5f, 2);
    EXPECT_EQ(formed, 8) << "forgotten, the same values are formed again";
}
