/*
 * Checks how long learning lasts and how the analysis copes with samples it cannot use. Expected
 * lengths come from separate integer arithmetic, and the progress is followed through a suppressor
 * that is fed just up to that length and then to it. The other tests put one bad sample into
 * otherwise usable input. In the running mean square it leaves a lasting mark until a reset, while
 * in learning the affected frame is left out and the next one counts normally.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;

// 0.9 s of samples at an integer rate by exact integer arithmetic: sampleRate * 9 / 10 to the nearest
// integer, a tie going to the even neighbour, and never less than one 1024-sample frame.
int32_t nineTenthsTiesToEven(int64_t sampleRate)
{
    // Multiplying before dividing keeps the tenths exact, where 0.9 has no exact binary value and
    // could tip a tie either way.
    const int64_t tenths = sampleRate * 9;
    int64_t whole = tenths / 10;
    const int64_t remainder = tenths % 10;
    // 11025 * 9 = 99225 leaves 9922 and a remainder of 5, and being even it stays. 33075 * 9 =
    // 297675 leaves 29767, which is odd and goes up to 29768.
    if (remainder > 5 || (remainder == 5 && whole % 2 != 0))
        ++whole;
    // At 1000 Hz the 0.9 s are only 900 samples, so the result is 1024.
    return (int32_t)std::max<int64_t>(whole, 1024);
}
} // namespace

TEST(LearnLength, IsNineTenthsOfASecondToTheNearestSampleTiesToEven)
{
    // Rates whose 0.9 s end in half a sample (11025, 33075, 55125, 77175) round to even; the others are
    // whole or clearly nearer one neighbour.
    for (int64_t sampleRate : {1000, 8000, 11025, 16000, 22050, 32000, 33075, 44100, 48000, 55125, 77175,
                               88200, 96000, 176400, 192000, 384000, 8001, 8003, 44101})
    {
        SCOPED_TRACE(sampleRate);
        EXPECT_EQ(SpectrumAnalyser::learnLength((double)sampleRate), nineTenthsTiesToEven(sampleRate));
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
    // With no processor around it, the test has to take the request itself, and before processing,
    // so that this block's 512 samples already count.
    ns->takeLearnToggle();
    ns->process(noise, 0.0f);
    EXPECT_EQ(ns->profileExchange().learnProgress(), 512.0f / 9922.0f);

    // 9346 samples bring the total to 9858, exactly 64 short, so the progress must still be below
    // 1.
    auto rest = whiteNoise(1, 9922 - 512 - 64, 0.1f, 2);
    ns->process(rest, 0.0f);
    EXPECT_LT(ns->profileExchange().learnProgress(), 1.0f);
    auto last = whiteNoise(1, 64, 0.1f, 3);
    ns->process(last, 0.0f);
    EXPECT_EQ(ns->profileExchange().learnProgress(), 1.0f) << "full at 9922 learned samples";
}

TEST(SpectrumAnalyserBadSample, TheMeanSquareShowsASampleTheAnalysisCannotTakeUntilItRestarts)
{
    struct Case
    {
        const char* name;
        float value;
        bool sound;
    };
    // The bound itself is still accepted; the cases at half and at twice the bound fix the limit
    // from both sides.
    const float bound = SpectrumAnalyser::largestSample;
    for (const auto& c : {Case{"full scale", 1.0f, true}, Case{"half the bound", 0.5f * bound, true},
                          Case{"the bound", bound, true}, Case{"twice the bound", 2.0f * bound, false},
                          Case{"1e30", 1.0e30f, false}, Case{"-1e30", -1.0e30f, false},
                          Case{"+inf", std::numeric_limits<float>::infinity(), false},
                          Case{"NaN", std::numeric_limits<float>::quiet_NaN(), false}})
    {
        SCOPED_TRACE(c.name);
        auto analyser = std::make_unique<SpectrumAnalyser>();
        analyser->prepare(rate);
        float samples[64] = {};
        samples[10] = c.value;
        const float* channels[1] = {samples};
        float mono[64];
        analyser->mixAndMeasure(channels, 1, 64, mono);
        EXPECT_EQ(analyser->meanSquareIsSound(), c.sound);

        samples[10] = 0.0f;
        // A silent block does not clear the mark: infinity or NaN cannot be subtracted from a sum
        // again, so only a reset helps.
        analyser->mixAndMeasure(channels, 1, 64, mono);
        EXPECT_EQ(analyser->meanSquareIsSound(), c.sound) << "it stays in the running sum";
        analyser->resetMeanSquare();
        EXPECT_TRUE(analyser->meanSquareIsSound());
        // Exactly zero after the reset, so nothing of the bad sample is left in the sum.
        EXPECT_EQ(analyser->mixAndMeasure(channels, 1, 64, mono), 0.0f);
    }
}

TEST(SpectrumAnalyserBadSample, ALearningFrameWhosePowerIsNotFiniteIsNotSummed)
{
    struct Case
    {
        const char* name;
        float value;
    };
    // 1e20 is finite, but the power of a frame that holds it overflows single precision.
    for (const auto& c : {Case{"NaN", std::numeric_limits<float>::quiet_NaN()},
                          Case{"+inf", std::numeric_limits<float>::infinity()}, Case{"1e20", 1.0e20f}})
    {
        SCOPED_TRACE(c.name);
        auto analyser = std::make_unique<SpectrumAnalyser>();
        analyser->prepare(rate);
        analyser->restartLearning();

        auto noise = whiteNoise(1, 1024, 0.1f);
        // One bad sample is enough, since every bin of the transform draws on all the samples of
        // the frame.
        noise.setSample(0, 500, c.value);
        analyser->shiftIntoFifo(noise.getReadPointer(0), 1024);
        // The order matters: the frame is analysed from what the FIFO holds, and the sums take the
        // power of the frame analysed last.
        analyser->analyseFrame();
        analyser->addToLearningSums(1024);
        EXPECT_EQ(analyser->learnedFrames(), 0);
        EXPECT_FALSE(analyser->hasLearnedFrames());

        // The next frames are clean again and are summed; the mean holds them alone.
        auto clean = whiteNoise(1, 1024, 0.1f, 2);
        // A full 1024 new samples push the bad one out of the FIFO, so this frame is free of it.
        analyser->shiftIntoFifo(clean.getReadPointer(0), 1024);
        analyser->analyseFrame();
        const std::vector<float> power(std::begin(analyser->framePower()), std::end(analyser->framePower()));
        analyser->addToLearningSums(512);
        ASSERT_EQ(analyser->learnedFrames(), 1);
        std::vector<float> mean((size_t)stillmoor::numBins);
        analyser->learnedProfile(mean.data());
        // The mean of one frame is that frame, so the match is exact. Had the bad frame been
        // summed or merely counted, the values would be non-finite or halved.
        EXPECT_EQ(mean, power);
    }
}
