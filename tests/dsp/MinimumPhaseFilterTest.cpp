/*
 * Checks the minimum-phase filter design, its crossfaded filtering and the transforms under both,
 * mostly against slow plain forms of the same mathematics. The transforms are compared with a
 * direct DFT in double precision, and the design with referenceDesign. In the filter tests
 * design() turns a gain curve into new taps and keeps the ones in force as the previous set, and
 * each filter() call then fades from the previous set to the new one. The delay lines carry over
 * between calls, so the order of reset, design, push and filter matters.
 */
#include "dsp/MinimumPhaseFilter.h"
#include "TestHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>

using namespace testing_support;

// Taps that no design gives, for the crossfade.
struct MinimumPhaseFilterProbe
{
    static float* taps(MinimumPhaseFilter& f) { return f.synthesisFir; }
    static float* previousTaps(MinimumPhaseFilter& f)
    {
        // Taps written through the returned pointer need not be the unit impulse, so the flag is
        // cleared with each call. Asking for the pointer thus changes the filter's state even if
        // nothing is written.
        f.atIdentity = false;
        return f.previousFir;
    }
};

namespace
{
using Gains = std::array<float, stillmoor::numBins>;

constexpr double pi = juce::MathConstants<double>::pi;
using Complex = std::complex<float>;

// Sums each output directly, with sign -1 for the forward and 1 for the inverse direction, and
// scales neither. Reducing m * n modulo the size keeps the angle within one turn, where the
// exponential loses no precision to large arguments.
std::vector<std::complex<double>> plainDft(const std::vector<Complex>& x, int sign)
{
    const size_t size = x.size();
    std::vector<std::complex<double>> out(size);
    for (size_t m = 0; m < size; ++m)
        for (size_t n = 0; n < size; ++n)
            out[m] += std::complex<double>(x[n]) *
                      std::polar(1.0, sign * 2.0 * pi * (double)(m * n % size) / (double)size);
    return out;
}

// The same seed gives the same values on each run, from -0.5 up to 0.5 per part. With real set the
// imaginary part takes no draw, so the real parts differ from those of a complex sequence with the
// same seed.
std::vector<Complex> randomComplex(int size, juce::int64 seed, bool real = false)
{
    juce::Random random(seed);
    std::vector<Complex> x((size_t)size);
    for (auto& v : x)
        v = {random.nextFloat() - 0.5f, real ? 0.0f : random.nextFloat() - 0.5f};
    return x;
}

// A smooth gain curve from 1 down to about -26 dB, with a dip: what suppression of coloured noise gives.
void setSmoothGains(Gains& gains)
{
    for (int k = 0; k < stillmoor::numBins; ++k)
    {
        // Bin 512 is at x = 1. The dip centres on x = 0.6, near bin 307, where it lowers the gain
        // from about 0.112 to 0.082.
        const double x = k / 512.0;
        gains[(size_t)k] =
            (float)(0.05 + 0.95 / (1.0 + 40.0 * x * x) - 0.03 * std::exp(-std::pow((x - 0.6) / 0.05, 2.0)));
    }
}

// The design in its plain form: library logarithms and complex exponentials, one value at a time.
std::vector<float> referenceDesign(const Gains& gains, const MinimumPhaseFilter& filter)
{
    // 512 points, half the resolution of the gain curve, so only its even bins enter the design.
    const juce::dsp::FFT fft(9);
    std::vector<Complex> in(512), out(512);
    for (int m = 0; m < 512; ++m)
    {
        // Mirrors the upper half onto the lower, so that the log spectrum is even and its inverse
        // transform real. For example m = 300 reads j = 212, which is gain bin 424.
        const int j = m <= 256 ? m : 512 - m;
        // The limit of 1e-7, or -140 dB, keeps the logarithm of a zero gain finite.
        in[(size_t)m] = {std::log(std::max(gains[(size_t)(2 * j)], 1e-7f)), 0.0f};
    }
    // The inverse transform of the log magnitude is the cepstrum. JUCE divides by the size here,
    // so the forward transform below needs no scaling of its own.
    fft.perform(in.data(), out.data(), true);
    // Folds the cepstrum onto its first half: points 0 and 256 stay, 1 to 255 double and the rest
    // become 0. This leaves the log magnitude unchanged and makes the phase that appears in the
    // next transform the minimum phase.
    for (int m = 0; m < 512; ++m)
        in[(size_t)m] = {m == 0 || m == 256 ? out[(size_t)m].real()
                         : m < 256          ? 2.0f * out[(size_t)m].real()
                                            : 0.0f,
                         0.0f};
    fft.perform(in.data(), out.data(), false);
    // The transform now holds log magnitude as its real and phase as its imaginary part, so the
    // exponential gives the complex frequency response.
    for (int m = 0; m < 512; ++m)
        in[(size_t)m] = std::exp(out[(size_t)m]);
    fft.perform(in.data(), out.data(), true);
    std::vector<float> taps(128);
    // Only the first 128 of the 512 response samples are kept, and the window tapers the cut.
    for (int i = 0; i < 128; ++i)
        taps[(size_t)i] = out[(size_t)i].real() * filter.window()[i];
    return taps;
}

// Each test gets its own prepared filter and starts from unit gains. A test changes gains, calls
// design() and compares the copy that taps() returns.
struct Filter : ::testing::Test
{
    std::unique_ptr<MinimumPhaseFilter> filter = std::make_unique<MinimumPhaseFilter>();
    Gains gains = unitGains();

    static Gains unitGains()
    {
        Gains g;
        g.fill(1.0f);
        return g;
    }

    void SetUp() override { filter->prepare(); }

    void design()
    {
        // A copy goes in because design() takes a writable array. The curve in gains then stays as
        // the test set it, for a second design or for the reference.
        float in[stillmoor::numBins];
        std::copy(gains.begin(), gains.end(), in);
        filter->design(in);
    }

    // Returns a copy, so the result survives the next design().
    std::vector<float> taps() const { return {std::begin(filter->taps()), std::end(filter->taps())}; }
};
} // namespace

TEST(FftEngine, ForwardIsUnscaledInverseDividesBySizeAndMagnitudesFillTheLowerHalfOnly)
{
    for (int order : {9, 10})
    {
        SCOPED_TRACE(order);
        const juce::dsp::FFT fft(order);
        const int size = 1 << order;
        const auto x = randomComplex(size, order);
        std::vector<Complex> out((size_t)size);
        // Rounding errors grow with the size of the sums, so the bound does too: about 2.3e-4 for
        // 512 points and 3.2e-4 for 1024.
        const double tolerance = 1e-5 * std::sqrt((double)size);

        for (int sign : {-1, 1})
        {
            fft.perform(x.data(), out.data(), sign > 0);
            const auto expected = plainDft(x, sign);
            // The bound is scaled along with the expected value, or it would be far too loose for
            // the divided inverse.
            const double scale = sign > 0 ? 1.0 / size : 1.0;
            for (int m = 0; m < size; ++m)
                ASSERT_LT(std::abs(std::complex<double>(out[(size_t)m]) - expected[(size_t)m] * scale),
                          tolerance * scale)
                    << "sign " << sign << " bin " << m;
        }
    }

    // The frequency-only transform on a real 1024-point frame: |X[k]| for k 0 to 512, zeros above.
    const juce::dsp::FFT fft(10);
    const auto frame = randomComplex(1024, 3, true);
    // The fill value of 7 reveals any place above bin 512 that the transform leaves unwritten.
    // JUCE needs room for twice the frame length, hence 2048.
    std::vector<float> buffer(2048, 7.0f);
    for (size_t n = 0; n < 1024; ++n)
        buffer[n] = frame[n].real();
    fft.performFrequencyOnlyForwardTransform(buffer.data(), true);
    const auto expected = plainDft(frame, -1);
    for (size_t k = 0; k <= 512; ++k)
        ASSERT_NEAR(buffer[k], std::abs(expected[k]), 1e-4) << k;
    for (size_t k = 513; k < 2048; ++k)
        ASSERT_EQ(buffer[k], 0.0f) << k;
}

// The suppressor's own transforms against the plain DFT: the complex ones in both directions, unscaled, and
// the real ones from and to the lower half of the spectrum.
// On eight lanes where the processor has them (the default there) and on four.
std::vector<bool> laneChoices()
{
    std::vector<bool> choices{false};
    if (stillmoor::simd::eightLanesAvailable())
        choices.push_back(true);
    return choices;
}

template <int order> void checkComplexTransform(bool eightLanes)
{
    SCOPED_TRACE(juce::String(order) + (eightLanes ? ", eight lanes" : ", four lanes"));
    stillmoor::VectorFft<order> fft;
    // Overrides the default lane count, so both forms are tested on a processor that has eight
    // lanes.
    fft.eightLanes = eightLanes;
    constexpr int size = 1 << order;
    const auto x = randomComplex(size, 20 + order);
    std::vector<float> re(size), im(size), outRe(size), outIm(size);
    for (int n = 0; n < size; ++n)
    {
        re[(size_t)n] = x[(size_t)n].real();
        im[(size_t)n] = x[(size_t)n].imag();
    }
    const double tolerance = 1e-5 * std::sqrt((double)size);
    // Neither direction divides by the size, unlike the JUCE transform above, so the plain sums
    // are compared as they are. A forward and an inverse transform in a row would return the input
    // times the size.
    for (int sign : {-1, 1})
    {
        if (sign < 0)
            fft.forward(re.data(), im.data(), outRe.data(), outIm.data());
        else
            fft.inverse(re.data(), im.data(), outRe.data(), outIm.data());
        const auto expected = plainDft(x, sign);
        for (int m = 0; m < size; ++m)
            ASSERT_LT(
                std::abs(std::complex<double>(outRe[(size_t)m], outIm[(size_t)m]) - expected[(size_t)m]),
                tolerance)
                << "sign " << sign << " bin " << m;
    }
}

template <int order> void checkRealTransform(bool eightLanes)
{
    SCOPED_TRACE(juce::String(order) + (eightLanes ? ", eight lanes" : ", four lanes"));
    stillmoor::RealVectorFft<order> fft;
    fft.eightLanes = eightLanes;
    constexpr int size = 1 << order, numBins = size / 2 + 1;
    const auto x = randomComplex(size, 30 + order, true);
    std::vector<float> samples(size), binRe(numBins), binIm(numBins), back(size);
    for (int n = 0; n < size; ++n)
        samples[(size_t)n] = x[(size_t)n].real();
    const double tolerance = 1e-5 * std::sqrt((double)size);

    fft.forward(samples.data(), binRe.data(), binIm.data());
    const auto expected = plainDft(x, -1);
    for (int k = 0; k < numBins; ++k)
        ASSERT_LT(std::abs(std::complex<double>(binRe[(size_t)k], binIm[(size_t)k]) - expected[(size_t)k]),
                  tolerance)
            << "bin " << k;

    // Back from a spectrum of random bins (a real sequence's, with real bins 0 and size / 2), against the
    // plain inverse over all its bins.
    auto spectrum = randomComplex(size, 40 + order);
    // Bins 0 and size / 2 are their own mirror images, so a real sequence can have no imaginary
    // part there.
    spectrum[0].imag(0.0f);
    spectrum[(size_t)size / 2].imag(0.0f);
    // The plain inverse needs the upper half as well, and it follows from the lower: for 512
    // points bin 257 is the conjugate of bin 255. The transform under test gets only the lower
    // half.
    for (int k = size / 2 + 1; k < size; ++k)
        spectrum[(size_t)k] = std::conj(spectrum[(size_t)(size - k)]);
    for (int k = 0; k < numBins; ++k)
    {
        binRe[(size_t)k] = spectrum[(size_t)k].real();
        binIm[(size_t)k] = spectrum[(size_t)k].imag();
    }
    fft.inverse(binRe.data(), binIm.data(), back.data());
    const auto samplesBack = plainDft(spectrum, 1);
    for (int n = 0; n < size; ++n)
    {
        // Checks the test's own input first: a mistake in the mirroring would show up as an
        // imaginary part.
        ASSERT_NEAR(samplesBack[(size_t)n].imag(), 0.0, 1e-9) << "the test spectrum is a real sequence's";
        ASSERT_NEAR(back[(size_t)n], samplesBack[(size_t)n].real(), tolerance) << "sample " << n;
    }
}

TEST(VectorTransforms, MatchThePlainDftUnscaledInBothDirections)
{
    for (bool eightLanes : laneChoices())
    {
        checkComplexTransform<8>(eightLanes);
        checkComplexTransform<9>(eightLanes);
        checkRealTransform<9>(eightLanes);
        checkRealTransform<10>(eightLanes);
    }
}

TEST_F(Filter, UnitGainsDesignTheWindowsFirstValueAtTapZeroAndNothingElse)
{
    // The logarithm of 1 is 0, so the whole cepstrum is 0 and the response is a unit impulse, of
    // which the window scales the only sample that is not 0.
    design();
    const auto h = taps();
    EXPECT_NEAR(h[0], 0.99996f, 1e-5f);
    EXPECT_NEAR(h[0], filter->window()[0], 1e-6f);
    for (size_t i = 1; i < h.size(); ++i)
        ASSERT_NEAR(h[i], 0.0f, 1e-6f) << i;
    EXPECT_EQ(filter->previousTaps()[0], 1.0f) << "the filter in force until now: the unit impulse";
}

TEST_F(Filter, TheDesignIsMinimumPhaseAndFollowsTheGainCurve)
{
    setSmoothGains(gains);
    design();
    const auto h = taps();

    // Padding the 128 taps with zeros to 512 puts the response on the grid of the design, where
    // point j belongs to gain bin 2 * j.
    std::vector<Complex> padded(512);
    for (size_t i = 0; i < 128; ++i)
        padded[i] = h[i];
    const auto response = plainDft(padded, -1);
    for (int j = 0; j <= 256; j += 4)
        EXPECT_NEAR(20.0 * std::log10(std::abs(response[(size_t)j])),
                    20.0 * std::log10(gains[(size_t)(2 * j)]), 0.1)
            << "at " << j << " of 512";

    // Minimum phase: the energy comes as early as the magnitude allows, nearly all of it in the first taps.
    double energy = 0.0, early = 0.0;
    // The first 8 of 128 taps have to hold over 95 percent of the energy. A linear-phase filter of
    // the same length would have its centre near tap 64 and fail this.
    for (size_t i = 0; i < 128; ++i)
    {
        energy += (double)h[i] * h[i];
        if (i < 8)
            early += (double)h[i] * h[i];
    }
    EXPECT_GT(early / energy, 0.95);
}

TEST_F(Filter, MatchesThePlainFormOfTheDesignAndOfTheFilterSums)
{
    // The design on eight lanes (where the processor can) and on four.
    std::vector<bool> laneChoices{false};
    if (MinimumPhaseFilter::canFilterOnEightLanes())
        laneChoices.push_back(true);
    for (bool eightLanes : laneChoices)
    {
        SCOPED_TRACE(eightLanes ? "eight lanes" : "four lanes");
        filter->useEightLanes(eightLanes);
        // Set again for each lane count, because the steep gains further down overwrite the curve.
        setSmoothGains(gains);
        const auto reference = referenceDesign(gains, *filter);
        design();
        const auto h = taps();
        for (size_t i = 0; i < 128; ++i)
            ASSERT_NEAR(h[i], reference[i], 2e-6f * std::abs(reference[0])) << i;

        // Steep gains down at the -140 dB limit exercise large phases and tiny exponentials.
        for (int k = 0; k < stillmoor::numBins; ++k)
            gains[(size_t)k] = (k / 40) % 2 == 0 ? 1.0f : 0.0f;
        // Bins 0 to 39 pass, 40 to 79 are 0, and so on. A zero enters as ln(1e-7), about -16.1.
        const auto steepReference = referenceDesign(gains, *filter);
        design();
        for (size_t i = 0; i < 128; ++i)
            ASSERT_NEAR(filter->taps()[i], steepReference[i], 1e-5f) << i;
    }

    // The filtering against plain modulo-128 sums over a circular history, for both channel counts and
    // the sub-block lengths the stage produces, on eight lanes (where the processor can) and on four.
    juce::Random random(17);
    // The new taps are still those of the last steep design. Random previous taps make the two
    // outputs clearly differ, so a wrong weight or swapped sets cannot go unnoticed.
    float* previous = MinimumPhaseFilterProbe::previousTaps(*filter);
    for (int k = 0; k < stillmoor::firLength; ++k)
        previous[k] = random.nextFloat() - 0.5f;
    for (bool eightLanes : laneChoices)
        for (int numServed : {1, 2})
        {
            filter->useEightLanes(eightLanes);
            for (int n : {64, 37, 1})
            {
                SCOPED_TRACE(juce::String(eightLanes ? "eight" : "four") + " lanes, " +
                             juce::String(numServed) + " channels, " + juce::String(n) + " samples");
                // 200 samples are more than the 128 of the history, so nothing from the round
                // before remains in it.
                auto past = whiteNoise(2, 200, 0.5f, 100 + n);
                const float* pastChannels[2] = {past.getReadPointer(0), past.getReadPointer(1)};
                filter->push(pastChannels, 2, 200);
                float history[2][128];
                int32_t position[2];
                for (int ch = 0; ch < 2; ++ch)
                {
                    // Position and history are copied before filter() runs, as it advances both.
                    position[ch] = filter->writePosition(ch);
                    std::copy(filter->delayLine(ch), filter->delayLine(ch) + 128, history[ch]);
                }

                auto signal = whiteNoise(2, n, 0.5f, n);
                const auto input = signal;
                filter->filter(signal.getArrayOfWritePointers(), numServed, n);

                for (int ch = 0; ch < numServed; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        int32_t& p = position[ch];
                        // The position steps backwards and wraps from 0 to 127. The newest sample
                        // is then at p, and (p + k) % 128 is the sample k steps older, which
                        // belongs to tap k.
                        p = (p + 127) % 128;
                        history[ch][p] = input.getSample(ch, i);
                        float yOld = 0.0f, yNew = 0.0f;
                        for (int k = 0; k < 128; ++k)
                        {
                            // Both sets are read after filter() has run, so the sums rely on it
                            // leaving them in place.
                            yOld += filter->previousTaps()[k] * history[ch][(p + k) % 128];
                            yNew += filter->taps()[k] * history[ch][(p + k) % 128];
                        }
                        // A single sample would divide 0 by 0, so its weight is set to that of the
                        // last sample, which is the new filter alone.
                        const float a = n == 1 ? 1.0f : (float)i / (float)(n - 1);
                        // The weight is 0 at the first sample and 1 at the last. With 64 samples,
                        // i = 31 gives a = 0.492 and w = 0.488.
                        const float w = (3.0f - 2.0f * a) * a * a;
                        ASSERT_NEAR(signal.getSample(ch, i), yOld * (1.0f - w) + yNew * w, 1e-5f)
                            << ch << ":" << i;
                    }
            }
        }
}

TEST_F(Filter, AnImpulseThroughASteadyFilterGivesItsTapsFromTheImpulsesOwnSample)
{
    setSmoothGains(gains);
    // Together with the first design in the loop this drives the unit impulse of the prepared
    // filter out of the previous taps. With only one design the first sub-block would fade from
    // that impulse.
    design();
    const auto h = taps();

    juce::AudioBuffer<float> signal(2, 320);
    signal.clear();
    signal.setSample(0, 10, 1.0f);
    signal.setSample(1, 75, -0.5f); // in the second sub-block
    for (int start = 0; start < 320; start += 64)
    {
        design(); // the same gains, so the crossfade runs between equal filters
        float* channels[2] = {signal.getWritePointer(0, start), signal.getWritePointer(1, start)};
        filter->filter(channels, 2, 64);
    }

    for (int i = 0; i < 320; ++i)
    {
        // The impulse at sample 10 gives tap 0 at sample 10 and tap 127 at sample 137, so the
        // filter adds no delay. On the right the span is 75 to 202, across the edges of the
        // sub-blocks.
        const float left = i >= 10 && i < 138 ? h[(size_t)(i - 10)] : 0.0f;
        const float right = i >= 75 && i < 203 ? -0.5f * h[(size_t)(i - 75)] : 0.0f;
        ASSERT_NEAR(signal.getSample(0, i), left, 1e-7f) << i;
        ASSERT_NEAR(signal.getSample(1, i), right, 1e-7f) << i;
    }
}

TEST_F(Filter, TheCrossfadeFollowsASmoothstepAcrossEachSubBlock)
{
    // From the unit impulse to silence, so the output is the input times 1 - w.
    filter->reset();
    // Only the new taps are cleared; the previous ones keep the unit impulse that the reset put
    // there.
    float* next = MinimumPhaseFilterProbe::taps(*filter);
    std::fill(next, next + stillmoor::firLength, 0.0f);
    juce::AudioBuffer<float> ones(1, 64);
    ones.clear();
    juce::FloatVectorOperations::fill(ones.getWritePointer(0), 1.0f, 64);
    filter->filter(ones.getArrayOfWritePointers(), 1, 64);

    const auto weight = [&](int i) { return 1.0f - ones.getSample(0, i); };
    EXPECT_EQ(weight(0), 0.0f);
    // The curve is symmetric about its middle, so the weights of samples 31 and 32 add up to 1.
    EXPECT_NEAR(weight(31), 0.488f, 0.0005f);
    EXPECT_NEAR(weight(32), 0.512f, 0.0005f);
    EXPECT_EQ(weight(63), 1.0f);
    for (int i = 1; i < 64; ++i)
        ASSERT_GT(weight(i), weight(i - 1)) << i;

    float single = 1.0f;
    float* channel = &single;
    float* previous = MinimumPhaseFilterProbe::previousTaps(*filter);
    // The new taps are all 0, so this copy and the 1 after it rebuild the unit impulse as the old
    // filter. The old filter would return 1 and the new one returns 0, which tells them apart.
    std::copy(next, next + stillmoor::firLength, previous);
    previous[0] = 1.0f;
    filter->filter(&channel, 1, 1);
    EXPECT_EQ(single, 0.0f) << "a one-sample sub-block takes the new filter alone";
}

TEST_F(Filter, AfterAResetTheFirstSampleOfEachChannelLandsAtTheEndOfItsDelayLine)
{
    filter->reset();
    const float left = 0.25f, right = -0.75f;
    const float* channels[2] = {&left, &right};
    filter->push(channels, 2, 1);
    // The position steps back before a sample is written, so from 0 it wraps to 127.
    EXPECT_EQ(filter->writePosition(0), 127);
    EXPECT_EQ(filter->writePosition(1), 127);
    EXPECT_EQ(filter->delayLine(0)[127], left);
    EXPECT_EQ(filter->delayLine(1)[127], right);
}

// The lane count must never show in the sound: where the four-lane design runs its AVX2 copy (with the same
// fused multiply-adds), the eight-lane design gives the same taps bit for bit, for smooth and steep gains.
TEST_F(Filter, TheEightLaneDesignGivesTheFourLaneTapsBitForBit)
{
    // The comparison needs both forms with the same fused multiply-adds. Without them the
    // roundings may differ and equal bits cannot be expected.
    if (!MinimumPhaseFilter::canFilterOnEightLanes() || !stillmoor::simd::fourLanesHaveAvx2Copy)
        GTEST_SKIP() << "no eight-lane form, or no AVX2 copy of the four-lane one, in this build";
    for (int shape = 0; shape < 2; ++shape)
    {
        if (shape == 0)
            setSmoothGains(gains);
        else
            for (int k = 0; k < stillmoor::numBins; ++k)
                gains[(size_t)k] = (k / 40) % 2 == 0 ? 1.0f : 0.0f;
        std::vector<float> taps[2];
        for (int lanes = 0; lanes < 2; ++lanes)
        {
            filter->useEightLanes(lanes == 1);
            design();
            // The member function needs this-> because the local array has the same name.
            taps[lanes] = this->taps();
        }
        // Comparing bytes is stricter than comparing values, since 0 and -0 are equal as floats
        // but differ here.
        EXPECT_EQ(std::memcmp(taps[0].data(), taps[1].data(), taps[0].size() * sizeof(float)), 0) << shape;
    }
}
