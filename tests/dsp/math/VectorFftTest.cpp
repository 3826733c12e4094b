#include "dsp/math/VectorFft.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::vector<float> randomValues(int size, juce::int64 seed)
{
    juce::Random random(seed);
    std::vector<float> values((size_t)size);
    for (auto& v : values)
        v = random.nextFloat() - 0.5f;
    return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The lane count must never show in the sound: where the four-lane forms run their AVX2 copy (with the
// same fused multiply-adds), the eight-lane forms give the same bits.
bool eightLanesComparable()
{
    return stillmoor::simd::eightLanesAvailable() && stillmoor::simd::fourLanesHaveAvx2Copy;
}

// Four lanes, and eight where the processor has them.
std::vector<bool> laneChoices()
{
    std::vector<bool> choices{false};
    if (stillmoor::simd::eightLanesAvailable())
        choices.push_back(true);
    return choices;
}

template <int order> void checkComplexLanesAgree()
{
    SCOPED_TRACE(order);
    constexpr int size = 1 << order;
    stillmoor::VectorFft<order> fft;
    const auto re = randomValues(size, order), im = randomValues(size, 100 + order);
    for (bool inverse : {false, true})
    {
        std::vector<float> outRe[2], outIm[2];
        for (int lanes = 0; lanes < 2; ++lanes)
        {
            fft.eightLanes = lanes == 1;
            outRe[lanes].resize(size);
            outIm[lanes].resize(size);
            if (inverse)
                fft.inverse(re.data(), im.data(), outRe[lanes].data(), outIm[lanes].data());
            else
                fft.forward(re.data(), im.data(), outRe[lanes].data(), outIm[lanes].data());
        }
        EXPECT_TRUE(sameBits(outRe[0], outRe[1]) && sameBits(outIm[0], outIm[1]))
            << (inverse ? "inverse" : "forward");
    }
}

template <int order> void checkRealLanesAgree()
{
    SCOPED_TRACE(order);
    constexpr int size = 1 << order, numBins = size / 2 + 1;
    stillmoor::RealVectorFft<order> fft;
    const auto x = randomValues(size, 200 + order);
    auto binRe = randomValues(numBins, 300 + order), binIm = randomValues(numBins, 400 + order);
    std::vector<float> forwardRe[2], forwardIm[2], back[2];
    for (int lanes = 0; lanes < 2; ++lanes)
    {
        fft.eightLanes = lanes == 1;
        forwardRe[lanes].resize(numBins);
        forwardIm[lanes].resize(numBins);
        back[lanes].resize(size);
        fft.forward(x.data(), forwardRe[lanes].data(), forwardIm[lanes].data());
        fft.inverse(binRe.data(), binIm.data(), back[lanes].data());
    }
    EXPECT_TRUE(sameBits(forwardRe[0], forwardRe[1]) && sameBits(forwardIm[0], forwardIm[1])) << "forward";
    EXPECT_TRUE(sameBits(back[0], back[1])) << "inverse";
}
} // namespace

TEST(VectorTransforms, EightLanesGiveTheFourLaneResultsBitForBit)
{
    if (!eightLanesComparable())
        GTEST_SKIP() << "no eight-lane form, or no AVX2 copy of the four-lane one, in this build";
    checkComplexLanesAgree<8>();
    checkComplexLanesAgree<9>();
    checkRealLanesAgree<9>();
    checkRealLanesAgree<10>();
}

// The pruned forms leave out work whose results the design never reads; what they do compute must be the
// full transforms' values bit for bit, on either lane count.
TEST(VectorTransforms, PrunedFormsGiveTheFullTransformsValuesBitForBit)
{
    for (bool eightLanes : laneChoices())
    {
        SCOPED_TRACE(eightLanes ? "eight lanes" : "four lanes");

        // The first outputs of the complex transform: a quarter (radix-4 last stage) and a half (radix-2).
        stillmoor::VectorFft<8> complex8;
        stillmoor::VectorFft<9> complex9;
        complex8.eightLanes = complex9.eightLanes = eightLanes;
        const auto re = randomValues(512, 1), im = randomValues(512, 2);
        std::vector<float> fullRe(512), fullIm(512), firstRe(512, -7.0f), firstIm(512, -7.0f);
        complex8.forward(re.data(), im.data(), fullRe.data(), fullIm.data());
        complex8.forwardFirst(re.data(), im.data(), firstRe.data(), firstIm.data(), 64);
        EXPECT_EQ(std::memcmp(fullRe.data(), firstRe.data(), 64 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(fullIm.data(), firstIm.data(), 64 * sizeof(float)), 0);
        complex9.forward(re.data(), im.data(), fullRe.data(), fullIm.data());
        complex9.forwardFirst(re.data(), im.data(), firstRe.data(), firstIm.data(), 256);
        EXPECT_EQ(std::memcmp(fullRe.data(), firstRe.data(), 256 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(fullIm.data(), firstIm.data(), 256 * sizeof(float)), 0);

        // An even sequence from its lower half, against the full sequence through forward.
        stillmoor::RealVectorFft<9> real;
        real.eightLanes = eightLanes;
        const auto lowerHalf = randomValues(257, 3);
        std::vector<float> sequence(512);
        for (int m = 0; m < 512; ++m)
            sequence[(size_t)m] = lowerHalf[(size_t)(m <= 256 ? m : 512 - m)];
        std::vector<float> binRe(257), binIm(257), evenRe(257, -7.0f);
        real.forward(sequence.data(), binRe.data(), binIm.data());
        real.forwardOfEven(lowerHalf.data(), evenRe.data());
        EXPECT_TRUE(sameBits(binRe, evenRe));

        // A sequence whose upper half is zero, from its lower half alone, which is all it reads (the upper
        // half given here is NaN). Signed zeros among the values, the middle one too, give the full
        // transform's bins.
        auto lowerOnly = randomValues(512, 4);
        std::fill(lowerOnly.begin() + 257, lowerOnly.end(), 0.0f);
        for (int m : {0, 1, 2, 64, 65, 128, 129, 200, 255, 256})
            lowerOnly[(size_t)m] = -0.0f;
        auto unread = lowerOnly;
        std::fill(unread.begin() + 257, unread.end(), std::numeric_limits<float>::quiet_NaN());
        std::vector<float> lowerRe(257), lowerIm(257), fromHalfRe(257, -7.0f), fromHalfIm(257, -7.0f);
        real.forward(lowerOnly.data(), lowerRe.data(), lowerIm.data());
        real.forwardOfLowerHalf(unread.data(), fromHalfRe.data(), fromHalfIm.data());
        EXPECT_TRUE(sameBits(lowerRe, fromHalfRe) && sameBits(lowerIm, fromHalfIm));
        std::vector<float> imaginaryOnly(257, -7.0f);
        real.forwardOfLowerHalf(unread.data(), nullptr, imaginaryOnly.data());
        EXPECT_TRUE(sameBits(lowerIm, imaginaryOnly)) << "the imaginary parts alone";

        // The first 128 samples back from a spectrum.
        std::vector<float> back(512), firstBack(512, -7.0f);
        real.inverse(binRe.data(), binIm.data(), back.data());
        real.inverseFirst(binRe.data(), binIm.data(), firstBack.data(), 128);
        EXPECT_EQ(std::memcmp(back.data(), firstBack.data(), 128 * sizeof(float)), 0);
    }
}

// The window taken as the samples are split must give the transform of the windowed samples themselves.
TEST(VectorTransforms, WindowedFormGivesTheTransformOfTheWindowedSamplesBitForBit)
{
    const auto x = randomValues(1024, 5), window = randomValues(1024, 6);
    std::vector<float> windowed(1024);
    for (size_t n = 0; n < windowed.size(); ++n)
        windowed[n] = x[n] * window[n];
    for (bool eightLanes : laneChoices())
    {
        SCOPED_TRACE(eightLanes ? "eight lanes" : "four lanes");
        stillmoor::RealVectorFft<10> fft;
        fft.eightLanes = eightLanes;
        std::vector<float> binRe(513), binIm(513), fusedRe(513, -7.0f), fusedIm(513, -7.0f);
        fft.forward(windowed.data(), binRe.data(), binIm.data());
        fft.forwardWindowed(x.data(), window.data(), fusedRe.data(), fusedIm.data());
        EXPECT_TRUE(sameBits(binRe, fusedRe) && sameBits(binIm, fusedIm));
    }
}
