#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// 0.9 s of samples at an integer rate by exact integer arithmetic: rate * 9 / 10 to the nearest integer,
// a tie going to the even neighbour, and never less than one 1024-sample frame.
int32_t nineTenthsTiesToEven(int64_t rate)
{
    const int64_t tenths = rate * 9;
    int64_t whole = tenths / 10;
    const int64_t remainder = tenths % 10;
    if (remainder > 5 || (remainder == 5 && whole % 2 != 0))
        ++whole;
    return (int32_t)std::max<int64_t>(whole, 1024);
}
} // namespace

TEST(LearnLength, IsNineTenthsOfASecondToTheNearestSampleTiesToEven)
{
    // Rates whose 0.9 s end in half a sample (11025, 33075, 55125, 77175) round to even; the others are
    // whole or clearly nearer one neighbour.
    for (int64_t rate : {1000, 8000, 11025, 16000, 22050, 32000, 33075, 44100, 48000, 55125, 77175, 88200,
                         96000, 176400, 192000, 384000, 8001, 8003, 44101})
    {
        SCOPED_TRACE(rate);
        EXPECT_EQ(SpectrumAnalyser::learnLength((double)rate), nineTenthsTiesToEven(rate));
    }
    EXPECT_EQ(SpectrumAnalyser::learnLength(11025.0), 9922) << "9922.5 goes to the even neighbour";
    EXPECT_EQ(SpectrumAnalyser::learnLength(33075.0), 29768) << "29767.5 goes to the even neighbour";
}

TEST(LearnLength, TheProgressAt11025HzCountsTowards9922Samples)
{
    auto ns = std::make_unique<NoiseSuppressor>();
    ns->prepare(11025.0, 1);
    ns->profileExchange().requestLearnToggle();
    auto noise = whiteNoise(1, 512, 0.1f);
    ns->takeLearnToggle();
    ns->process(noise, 0.0f);
    EXPECT_EQ(ns->profileExchange().learnProgress(), 512.0f / 9922.0f);

    auto rest = whiteNoise(1, 9922 - 512 - 64, 0.1f, 2);
    ns->process(rest, 0.0f);
    EXPECT_LT(ns->profileExchange().learnProgress(), 1.0f);
    auto last = whiteNoise(1, 64, 0.1f, 3);
    ns->process(last, 0.0f);
    EXPECT_EQ(ns->profileExchange().learnProgress(), 1.0f) << "full at 9922 learned samples";
}
