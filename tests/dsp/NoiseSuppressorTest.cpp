/*
 * Runs a noise suppressor through its whole cycle: learn a noise profile from audio, publish it,
 * apply it, then turn the gains of the bins down towards a floor that depends on the hiss amount.
 * Most cases drive the suppressor directly through a fixture that takes the learn toggle, applies
 * a pending profile and processes, in that order for each block. The expected values come from
 * outside the suppressor: a plain DFT, closed-form smoothing curves, or an untouched copy of the
 * input, which is needed because processing overwrites its buffer. The last two tests check the
 * same behaviour through the full processor and through the demo command's WAV files.
 */
#include "TestHelpers.h"
#include "dsp/SuppressorProbes.h"
#include "host/HostRender.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// The suppressor on its own, driven the way the processor drives it at every block start.
struct Suppressor : ::testing::Test
{
    // Some tests replace this object to start from nothing. SetUp runs once per test, so a
    // replacement must be prepared by hand before its first block.
    std::unique_ptr<NoiseSuppressor> ns = std::make_unique<NoiseSuppressor>();

    void SetUp() override { ns->prepare(rate, 2); }

    // The order matters: the toggle and a published profile are taken up before the audio, so both
    // count from the block's first sample. A test that publishes a profile therefore sees the
    // gains move within the very next block.
    void block(juce::AudioBuffer<float>& buffer, float hiss)
    {
        ns->takeLearnToggle();
        ns->applyPendingProfile();
        ns->process(buffer, hiss);
    }

    // The signal in place, in blocks of blockSize.
    void run(juce::AudioBuffer<float>& signal, float hiss, int blockSize = 512)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter: 3000 samples in blocks of 1100 run as 1100, 1100 and
            // 800. The view points into the signal's own memory, so the result lands in the
            // caller's buffer.
            const int n = std::min(blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                          n);
            block(view, hiss);
        }
    }

    // A request is only taken up at a block start, so a block of no samples follows it at once.
    // That switches learning without moving the history or the smoothing on by a sample. The same
    // call starts and ends learning, so a test must keep its calls paired.
    void toggleLearning()
    {
        ns->profileExchange().requestLearnToggle();
        juce::AudioBuffer<float> empty(2, 0);
        block(empty, 0.0f);
    }

    // Learns the signal's noise and ends learning, as two clicks on the profile button would.
    void learn(juce::AudioBuffer<float> signal, int blockSize = 512)
    {
        // The signal comes in by value, so the caller's buffer stays as it was. Learning must be
        // off on entry, or the first toggle would end it instead of starting it.
        toggleLearning();
        run(signal, 0.0f, blockSize);
        toggleLearning();
    }
};

// Returns a copy, so a test can hold it against what the suppressor has after more learning,
// publishing or preparing.
std::vector<float> profileOf(const NoiseSuppressor& ns)
{
    return {std::begin(ns.profileExchange().activeProfile()), std::end(ns.profileExchange().activeProfile())};
}

std::vector<float> pendingOf(const NoiseSuppressor& ns)
{
    std::vector<float> values((size_t)stillmoor::numBins);
    ns.profileExchange().readPending(values.data());
    return values;
}

// |X[k]|^2 of 1024 samples under the symmetric Hann window, by the plain DFT in double.
double windowedPower(const std::vector<double>& mono, int end, int k)
{
    double re = 0.0, im = 0.0;
    for (int n = 0; n < 1024; ++n)
    {
        // The end index is one past the frame and must be at least 1024: an end of 1536 reads
        // samples 512 to 1535. The window divides by 1023 so that it reaches 0 at both ends, while
        // the DFT's period stays 1024.
        const double v = (0.5 - 0.5 * std::cos(2.0 * pi * n / 1023.0)) * mono[(size_t)(end - 1024 + n)];
        re += v * std::cos(2.0 * pi * k * n / 1024.0);
        im -= v * std::sin(2.0 * pi * k * n / 1024.0);
    }
    return re * re + im * im;
}
} // namespace

TEST_F(Suppressor, LearningSumsAFrameAt1024LearnedSamplesThenEvery512AndTheProfileIsTheirMeanPower)
{
    // Something loud before learning starts must not reach the profile.
    auto before = sine(2, 1984, 1000.0, 0.9f);
    // 1984 samples are three hops of 512 and 448 more, so a hop count carried over from before the
    // toggle would put the learned frames in other places than the ones checked below.
    run(before, 0.0f);

    // Different channels, so the profile shows that the two are averaged.
    auto noise = whiteNoise(2, 43200, 0.1f, 5);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample(1, i, 0.5f * noise.getSample(1, i) + 0.01f * (float)std::sin(0.3 * i));
    const auto input = noise;

    toggleLearning();
    std::vector<float> progress;
    // Blocks of 960 do not line up with the frames: the first frame is complete 64 samples into
    // the second block. Frames therefore have to be formed in the middle of blocks too.
    for (int start = 0; start < noise.getNumSamples(); start += 960)
    {
        juce::AudioBuffer<float> view(noise.getArrayOfWritePointers(), 2, start, 960);
        block(view, 0.0f);
        progress.push_back(ns->profileExchange().learnProgress());
    }

    EXPECT_TRUE(bitIdentical(noise, input)) << "learning alone never changes the audio";
    // The first frame needs 1024 samples and each further one 512: (43200 - 1024) / 512 = 82.4, so
    // 82 more frames follow the first, the last of them ending at sample 43008.
    EXPECT_EQ(ns->analyser().learnedFrames(), 83);
    for (size_t j = 0; j < progress.size(); ++j)
        EXPECT_NEAR(progress[j], (double)(j + 1) * 960.0 / 43200.0, 1e-6) << "0.9 s of audio fills the bar";
    EXPECT_EQ(progress.back(), 1.0f);

    toggleLearning();
    ASSERT_TRUE(ns->profileExchange().isProfileActive());
    EXPECT_TRUE(ns->profileExchange().isProfileReady());
    EXPECT_FALSE(ns->profileExchange().isLearning());
    EXPECT_EQ(ns->profileExchange().learnProgress(), 1.0f);

    // The reference is built from the kept input and averages the channels before the transform.
    // Averaging the two channels' powers instead would give other values, as the channels differ.
    std::vector<double> mono((size_t)input.getNumSamples());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5 * ((double)input.getSample(0, (int)i) + input.getSample(1, (int)i));

    // Each bin costs 83 frames of 1024 steps in the plain DFT, so only every sixteenth is checked.
    // The tolerance is relative, as the powers differ from bin to bin.
    for (int k = 0; k < stillmoor::numBins; k += 16)
    {
        double mean = 0.0;
        for (int frame = 0; frame < 83; ++frame)
            mean += windowedPower(mono, 1024 + 512 * frame, k);
        mean /= 83.0;
        EXPECT_NEAR(ns->profileExchange().activeProfile()[k], mean, 1e-4 * mean) << "bin " << k;
    }
    EXPECT_EQ(pendingOf(*ns), profileOf(*ns));

    toggleLearning();
    auto longer = whiteNoise(2, 48000, 0.1f, 6);
    run(longer, 0.0f);
    // 48000 samples are more than the 43200 that fill the bar, so the progress has to stop at 1
    // here instead of running on to 1.11.
    EXPECT_EQ(ns->profileExchange().learnProgress(), 1.0f);
    EXPECT_TRUE(ns->profileExchange().isLearning()) << "learning goes on at full progress until it is ended";
}

TEST_F(Suppressor, LearningShorterThanOneFrameFormsNoProfileAndKeepsAnOlderOne)
{
    struct Case
    {
        int learnedSamples;
        int expectedFrames;
    };
    // The lengths sit on both sides of the frame limits: 960 is one sub-block of 64 short of the
    // first frame at 1024, and 1472 one short of the second at 1536.
    for (auto [learned, frames] : {Case{960, 0}, Case{1024, 1}, Case{1472, 1}, Case{1536, 2}})
    {
        for (const bool olderProfile : {false, true})
        {
            SCOPED_TRACE(juce::String(learned) + (olderProfile ? " over an older profile" : ""));
            ns = std::make_unique<NoiseSuppressor>();
            ns->prepare(rate, 2);
            std::vector<float> older((size_t)stillmoor::numBins, 0.25f);
            if (olderProfile)
                ns->profileExchange().publish(older.data(), true, 1.0f);

            toggleLearning();
            auto noise = whiteNoise(2, learned, 0.1f);
            run(noise, 0.0f, 64);
            EXPECT_EQ(ns->analyser().learnedFrames(), frames);
            // The older profile was already published and applied by the toggle that began
            // learning, so any rise from here on comes from ending it.
            const int generation = ns->profileExchange().generation();
            toggleLearning();

            EXPECT_FALSE(ns->profileExchange().isLearning());
            if (frames == 0)
            {
                EXPECT_EQ(ns->profileExchange().isProfileActive(), olderProfile);
                // With nothing learned the bar falls back to what is in force: full over an older
                // profile, empty without one.
                EXPECT_EQ(ns->profileExchange().learnProgress(), olderProfile ? 1.0f : 0.0f);
                EXPECT_EQ(ns->profileExchange().generation(), generation) << "nothing is published";
                EXPECT_EQ(profileOf(*ns), olderProfile ? older : std::vector<float>(older.size(), 0.0f));
            }
            else
            {
                EXPECT_TRUE(ns->profileExchange().isProfileActive());
                EXPECT_EQ(ns->profileExchange().generation(), generation + 1);
                // The suppressor has already marked its own new profile as applied when the
                // toggle's block returns.
                EXPECT_EQ(ns->profileExchange().lastAppliedGeneration(), generation + 1)
                    << "no second copy at the next block";
                EXPECT_NE(profileOf(*ns), older);
            }
        }
    }
}

TEST_F(Suppressor, LearningForMoreThanTwelveHoursStaysAtFullProgressAndKeepsSummingFrames)
{
    toggleLearning();
    auto noise = whiteNoise(2, 2048, 0.1f);
    run(noise, 0.0f);
    // About 12.4 hours at 48 kHz.
    SpectrumAnalyserProbe::learnedSamples(NoiseSuppressorProbe::analyser(*ns)) =
        std::numeric_limits<int32_t>::max() - 100;
    // The 2048 samples gave three frames. The counter now stands 100 short of its limit, and the
    // next 1024 samples would carry it 924 past it, so it has to stop at the limit instead of
    // wrapping to a negative count. The two further hops must still give two frames, which they
    // could not if the frames hung on the stopped counter.
    const int frames = ns->analyser().learnedFrames();
    auto more = whiteNoise(2, 1024, 0.1f, 2);
    run(more, 0.0f);
    EXPECT_EQ(ns->analyser().learnedSamples(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ns->profileExchange().learnProgress(), 1.0f);
    EXPECT_EQ(ns->analyser().learnedFrames(), frames + 2);
}

TEST_F(Suppressor, NotANumberInTheLearnedSumsBecomesZeroInThatBinAndANaNSampleIsLearnedAsSilence)
{
    toggleLearning();
    auto noise = whiteNoise(2, 4096, 0.1f);
    run(noise, 0.0f);
    // The value is planted straight in the running sum, past the handling of input samples, so
    // only the step that turns sums into a profile can deal with it. Bins 6 and 8 show that the
    // neighbours keep their values.
    SpectrumAnalyserProbe::learnAccumulator(NoiseSuppressorProbe::analyser(*ns))[7] =
        std::numeric_limits<double>::quiet_NaN();
    toggleLearning();
    EXPECT_EQ(ns->profileExchange().activeProfile()[7], 0.0f);
    EXPECT_EQ(pendingOf(*ns)[7], 0.0f);
    EXPECT_GT(ns->profileExchange().activeProfile()[6], 0.0f);
    EXPECT_GT(ns->profileExchange().activeProfile()[8], 0.0f);

    // A NaN sample is learned as silence: the profile is the one learned with a 0 in its place.
    toggleLearning();
    // Sample 2000 lies in the frames that end at 2048 and 2560, two of the seven learned from 4096
    // samples. The clean counterpart below is made with the same arguments, so the two signals
    // differ at that sample alone.
    auto broken = whiteNoise(2, 4096, 0.1f);
    broken.setSample(0, 2000, std::numeric_limits<float>::quiet_NaN());
    run(broken, 0.0f);
    toggleLearning();
    EXPECT_TRUE(ns->profileExchange().isProfileActive());
    const auto learnedOverNaN = profileOf(*ns);

    toggleLearning();
    auto zeroed = whiteNoise(2, 4096, 0.1f);
    zeroed.setSample(0, 2000, 0.0f);
    run(zeroed, 0.0f);
    toggleLearning();
    EXPECT_EQ(learnedOverNaN, profileOf(*ns));
    EXPECT_EQ(pendingOf(*ns), learnedOverNaN);
    // No bin may be 0 here. Had the NaN reached the sums, their bins would have been zeroed, and
    // this tells that apart from a sample replaced before the transform.
    EXPECT_GT(*std::min_element(learnedOverNaN.begin(), learnedOverNaN.end()), 0.0f);
}

TEST_F(Suppressor, WithoutSuppressionTheAudioPassesBitIdenticalWhileTheHistoryKeepsRunning)
{
    learn(whiteNoise(2, 9600, 0.1f, 3));
    ASSERT_TRUE(ns->profileExchange().isProfileActive());
    std::vector<float> lastProfile = profileOf(*ns);

    struct Case
    {
        const char* name;
        bool profile, learning;
        float hiss;
        int blockSize;
    };
    for (const auto& c :
         {Case{"hiss 0", true, false, 0.0f, 100}, Case{"hiss 0 while learning", true, true, 0.0f, 100},
          Case{"hiss 0.0001 (off)", true, false, 0.0001f, 3000},
          Case{"no profile at hiss 1", false, false, 1.0f, 1100},
          Case{"no profile at hiss 1 while learning", false, true, 1.0f, 64}})
    {
        SCOPED_TRACE(c.name);
        // Preparing again restarts the history between cases, so the FIFO and delay line checks
        // below can only be met by samples of the case at hand.
        ns->prepare(rate, 2);
        // Publishing a null pointer with the flag false takes the profile away, which the last two
        // cases need after the learning above.
        ns->profileExchange().publish(c.profile ? lastProfile.data() : nullptr, c.profile, 1.0f);
        if (c.learning)
            toggleLearning();

        auto signal = whiteNoise(2, 3000, 0.3f, 9);
        const auto input = signal;
        run(signal, c.hiss, c.blockSize);
        EXPECT_TRUE(bitIdentical(signal, input));

        // The FIFO holds the last 1024 mono samples and the delay lines the last 128 of each channel.
        EXPECT_FLOAT_EQ(ns->analyser().fifo()[1023],
                        0.5f * (input.getSample(0, 2999) + input.getSample(1, 2999)));
        // The newest sample sits at index 1023 and the oldest at 0, so the oldest is input sample
        // 2999 - 1023 = 1976.
        EXPECT_FLOAT_EQ(ns->analyser().fifo()[0],
                        0.5f * (input.getSample(0, 1976) + input.getSample(1, 1976)));
        // The write position points at the newest sample, and older ones follow at rising indices,
        // wrapping at 128. The oldest is thus 127 places on, which is the place just before p:
        // with p at 0 it is index 127, holding input sample 2872.
        const int p = ns->filter().writePosition(1);
        EXPECT_EQ(ns->filter().delayLine(1)[p], input.getSample(1, 2999));
        EXPECT_EQ(ns->filter().delayLine(1)[(p + 127) % 128], input.getSample(1, 2999 - 127));
        EXPECT_GT(ns->analyser().meanSquareCount(), 0);
        EXPECT_TRUE(ns->gainRule().hasLevelReference());
        if (c.learning)
            toggleLearning();
    }
}

TEST_F(Suppressor, AfterTheAmountReturnsToZeroSuppressionFadesOutWithinAQuarterSecond)
{
    learn(whiteNoise(2, 48000, 0.2f, 11));
    auto settle = whiteNoise(2, 24000, 0.05f, 12);
    // Half a second is 20 time constants of 25 ms, so the amount is practically 1 when the fade
    // begins.
    run(settle, 1.0f, 64);

    // The 25 ms smoothing falls from 1 to 0.0001 in 0.025 ln 10^4 = 0.230 s: the sub-block that starts at
    // sample 11008 is the first one past it, and from there on the input passes untouched.
    auto after = whiteNoise(2, 24000, 0.05f, 13);
    const auto input = after;
    run(after, 0.0f, 64);
    // Compares bytes in both channels, so even a change in the last bit of one sample counts as
    // filtered.
    const auto same = [&](int from, int to)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp(after.getReadPointer(ch, from), input.getReadPointer(ch, from),
                            sizeof(float) * (size_t)(to - from)) != 0)
                return false;
        return true;
    };
    // The amount moves before each sub-block is handled. For the one at 10944 it reaches
    // e^(-11008/1200) = 0.000104, still over the limit of 0.0001; for the next it reaches
    // e^(-11072/1200) = 0.000098, and the filter is left out.
    EXPECT_FALSE(same(10944, 11008)) << "still filtered just before 0.23 s";
    EXPECT_TRUE(same(11008, 24000));
}

TEST_F(Suppressor, ALoudOnsetPassesUnsuppressed)
{
    // Gains sit on the floor over noise 12 dB under the learned one. An onset that jumps the mean square by
    // more than 9 dB while the frame is more than 12 dB over the profile sends every bin a quarter of the
    // way to 1; a jump of 16 dB that leaves the frame under the profile does not.
    struct Case
    {
        float onsetAmplitude;
        // True when the onset should lift the gains, false when they should stay where they were.
        bool passes;
    };
    // The mean square runs over 432 samples. At amplitude 0.004 the 64 new ones carry 256 times
    // the old power, so it rises by 64/432 * 256 + 368/432 = 38.8 times, or 15.9 dB. In the frame
    // they lie at the window's falling end and weigh little, so the quieter onset stays under the
    // profile and fails the second condition.
    for (auto [amplitude, passes] : {Case{0.9f, true}, Case{0.004f, false}})
    {
        SCOPED_TRACE(amplitude);
        ns = std::make_unique<NoiseSuppressor>();
        ns->prepare(rate, 2);
        learn(whiteNoise(2, 48000, 0.001f, 21));
        auto settle = whiteNoise(2, 48000, 0.00025f, 22);
        run(settle, 1.0f, 64);
        // Copied because the onset block overwrites the gains, and the expected step starts from
        // the old ones.
        const std::vector<float> before(std::begin(ns->gainRule().smoothedGains()),
                                        std::end(ns->gainRule().smoothedGains()));
        for (float g : before)
            ASSERT_NEAR(g, 0.0316228f, 1e-7f);

        auto onset = whiteNoise(2, 64, amplitude, 23);
        block(onset, 1.0f);
        for (int k = 0; k < stillmoor::numBins; ++k)
        {
            // From the floor this is 0.0316 + 0.25 * 0.9684 = 0.2737. The onset is exactly one
            // sub-block long, so the step is taken once.
            const float quarterUp = before[(size_t)k] + 0.25f * (1.0f - before[(size_t)k]);
            ASSERT_NEAR(ns->gainRule().smoothedGains()[k], passes ? quarterUp : before[(size_t)k], 1e-6f)
                << "bin " << k;
        }
    }
}

TEST_F(Suppressor, GainsFallAQuarterOfTheWayPerSubBlockButOnlyEightPercentUpToAbout150Hz)
{
    // Noise far under a flat profile: every bin's target is the floor, and the first sub-block moves each
    // gain from 1 towards it by its bin's coefficient.
    struct Case
    {
        double rate;
        // The highest bin that still falls slowly, which is the first one at or above 150 Hz. At
        // 48 kHz the bins lie 46.875 Hz apart: bin 3 is at 140.6 Hz and bin 4 at 187.5 Hz, so 4 is
        // the last. At 8 kHz the same rule gives bin 20, at 156.25 Hz.
        int lastSlowBin;
    };
    const std::vector<float> profile((size_t)stillmoor::numBins, 1.0f);
    for (auto [fs, lastSlow] :
         {Case{48000.0, 4}, Case{44100.0, 4}, Case{96000.0, 2}, Case{8000.0, 20}, Case{192000.0, 1}})
    {
        SCOPED_TRACE(fs);
        ns->prepare(fs, 2);
        ns->profileExchange().publish(profile.data(), true, 1.0f);
        auto quiet = whiteNoise(2, 64, 0.01f);
        block(quiet, 1.0f);

        // After one sub-block the amount has only begun to rise, and how far depends on the rate,
        // so the floor differs from case to case. Dividing each drop by that of a fast bin cancels
        // the floor and leaves the ratio of the coefficients, 0.08 / 0.25 = 0.32. The check that
        // follows keeps the divisor large enough for the tolerance.
        const float fastDrop = 1.0f - ns->gainRule().smoothedGains()[lastSlow + 1];
        ASSERT_GT(fastDrop, 0.01f);
        for (int k = 0; k < stillmoor::numBins; ++k)
            ASSERT_NEAR((1.0f - ns->gainRule().smoothedGains()[k]) / fastDrop, k <= lastSlow ? 0.32f : 1.0f,
                        1e-3f)
                << "bin " << k;
    }
}

TEST_F(Suppressor, ABlockOf100SamplesRunsAsSubBlocksOf64And36)
{
    learn(whiteNoise(2, 9600, 0.1f, 3));
    const auto profile = profileOf(*ns);
    const auto signal = whiteNoise(2, 100, 0.2f, 4);

    // Each call starts from the same state: preparing restarts the smoothing, and the profile is
    // published anew. Only the block sizes differ, so any difference in the output comes from
    // them.
    const auto render = [&](std::initializer_list<int> blockSizes)
    {
        ns->prepare(rate, 2);
        ns->profileExchange().publish(profile.data(), true, 1.0f);
        auto buffer = signal;
        int start = 0;
        for (int n : blockSizes)
        {
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, start, n);
            block(view, 1.0f);
            start += n;
        }
        return std::make_pair(buffer, ns->getSmoothedAmount());
    };

    const auto [whole, amountWhole] = render({100});
    const auto [split, amountSplit] = render({64, 36});
    const auto [halves, amountHalves] = render({50, 50});
    EXPECT_TRUE(bitIdentical(whole, split));
    // Sub-blocks start afresh with each block, so 50 and 50 move the gains after other samples
    // than 64 and 36 do, and the audio differs.
    EXPECT_FALSE(bitIdentical(whole, halves));
    EXPECT_EQ(amountWhole, amountSplit);
    // 25 ms at 48 kHz: 1 - e^(-64/1200) after the first sub-block, 1 - e^(-100/1200) after both.
    EXPECT_NEAR(amountWhole, 1.0 - std::exp(-100.0 / 1200.0), 1e-6);
    // The 25 ms are 1200 samples, and the steps multiply: e^(-64/1200) * e^(-36/1200) =
    // e^(-100/1200). The amount is therefore 0.052 after the first sub-block and 0.080 after both.
    render({64});
    EXPECT_NEAR(ns->getSmoothedAmount(), 1.0 - std::exp(-64.0 / 1200.0), 1e-6);
}

TEST_F(Suppressor, AMonoSuppressorLeavesTheSecondChannelOfAStereoBufferUntouched)
{
    ns->prepare(rate, 1);
    auto noise = whiteNoise(2, 9600, 0.1f, 3);
    learn(noise);
    auto signal = whiteNoise(2, 4800, 0.1f, 8);
    const auto input = signal;
    run(signal, 1.0f);

    EXPECT_EQ(std::memcmp(signal.getReadPointer(1), input.getReadPointer(1), 4800 * sizeof(float)), 0);
    // Only the second half is measured, once the amount has had 50 ms, two time constants, to
    // rise. The signal is as loud as the learned noise, not 12 dB under it, so the limit asks for
    // 10 dB and not for the full floor.
    EXPECT_LT(rmsDb(signal, 0, 2400, 2400), rmsDb(input, 0, 2400, 2400) - 10.0);
}

TEST_F(Suppressor, AnEmptyBufferOrOneWithoutChannelsChangesNothing)
{
    learn(whiteNoise(2, 9600, 0.1f, 3));
    const float amount = ns->getSmoothedAmount();
    const int32_t count = ns->analyser().meanSquareCount();
    // One buffer has a length but no channels, the other has channels but no length, so a check of
    // only one of the two would let the other through.
    for (auto [channels, samples] : {std::pair{0, 64}, std::pair{2, 0}})
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        ns->process(buffer, 1.0f);
        EXPECT_EQ(ns->getSmoothedAmount(), amount);
        EXPECT_EQ(ns->analyser().meanSquareCount(), count);
    }
}

TEST(SuppressorPreparation, FollowsTheSampleRate)
{
    struct Case
    {
        double rate;
        int meanSquareWindow;
    };
    auto ns = std::make_unique<NoiseSuppressor>();
    // The window is 9 ms rounded to whole samples and held between 128 and 2048: 44100 * 0.009 =
    // 396.9 gives 397, 8000 gives 72 and is raised to 128, and 384000 gives 3456 and is cut to
    // 2048. One object takes all the rates in turn, so each call must replace the last length.
    for (auto [fs, window] : {Case{48000.0, 432}, Case{44100.0, 397}, Case{8000.0, 128}, Case{96000.0, 864},
                              Case{384000.0, 2048}})
    {
        SCOPED_TRACE(fs);
        ns->prepare(fs, 2);
        EXPECT_EQ(ns->getSampleRate(), fs);
        EXPECT_EQ(ns->analyser().meanSquareLength(), window);
    }

    // A symmetric Hann over 1024 points, 0 at both ends; the filter's falling half window.
    EXPECT_EQ(ns->analyser().window()[0], 0.0f);
    EXPECT_NEAR(ns->analyser().window()[1023], 0.0f, 1e-7f);
    EXPECT_NEAR(ns->analyser().window()[100], 0.5 - 0.5 * std::cos(2.0 * pi * 100 / 1023.0), 1e-6);
    // Points 100 and 923 mirror each other, since their indices add up to 1023.
    EXPECT_NEAR(ns->analyser().window()[100], ns->analyser().window()[923], 1e-6f);
    // Tap i takes point 128 + i of a 256-point Hann window, so the taps start just past the peak
    // and end on point 255, which is 0.
    EXPECT_NEAR(ns->filter().window()[0], 0.5 - 0.5 * std::cos(2.0 * pi * 128 / 255.0), 1e-7);
    EXPECT_NEAR(ns->filter().window()[0], 0.99996f, 1e-5f);
    EXPECT_EQ(ns->filter().window()[127], 0.0f);
}

TEST(SuppressorPreparation, ANewRateKeepsTheProfileAndRestartsTheSmoothing)
{
    auto ns = std::make_unique<NoiseSuppressor>();
    ns->prepare(48000.0, 2);
    std::vector<float> profile((size_t)stillmoor::numBins, 0.5f);
    ns->profileExchange().publish(profile.data(), true, 1.0f);
    ns->applyPendingProfile();
    auto signal = whiteNoise(2, 4800, 0.1f);
    ns->process(signal, 1.0f);
    ASSERT_GT(ns->getSmoothedAmount(), 0.0f);

    ns->prepare(44100.0, 2);
    // Preparing puts the amount, the applied generation and the write position back to 0 but
    // leaves the profile alone, so a change of rate needs no new learning.
    EXPECT_EQ(ns->getSmoothedAmount(), 0.0f);
    EXPECT_EQ(ns->profileExchange().lastAppliedGeneration(), 0);
    EXPECT_EQ(ns->filter().writePosition(0), 0);
    EXPECT_TRUE(ns->profileExchange().isProfileActive());
    EXPECT_EQ(profileOf(*ns), profile);
}

TEST(SuppressorInTheProcessor, LearnedNoiseIsHeardThirtyDecibelsDownAtFullAmountAndSixteenAtHalf)
{
    StillmoorAudioProcessor processor;
    // With the gate at 0, the level differences measured below are the suppressor's own.
    setParameter(processor, "gate", 0.0f);
    prepare(processor);
    const NoiseSuppressor& ns = processor.noiseSuppressor;

    // Noise 12 dB under the learned level: every bin of every frame lies under the over-subtracted
    // profile, so every gain rests on the floor.
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    auto noise = whiteNoise(2, 48000, 0.2f, 31);
    processInBlocks(processor, noise, 512);
    // No empty block follows here, unlike in the fixture. The request waits for the processor's
    // next block start, so learning ends before the first quieter noise is handled.
    processor.noiseSuppressor.profileExchange().requestLearnToggle();

    struct Case
    {
        float hiss, floorDb;
    };
    for (auto [hiss, floorDb] : {Case{1.0f, -30.0f}, Case{0.5f, -16.0f}})
    {
        SCOPED_TRACE(hiss);
        prepare(processor);
        setParameter(processor, "hiss", hiss);
        auto quieter = whiteNoise(2, 72000, 0.05f, 32);
        const auto input = quieter;
        processInBlocks(processor, quieter, 512);
        // The first second is left out so that the amount and the gains have settled. With every
        // gain on the same floor the filter only scales the signal, which is why the level can be
        // held to 0.05 dB.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(rmsDb(quieter, ch, 48000, 24000) - rmsDb(input, ch, 48000, 24000), floorDb, 0.05)
                << ch;
    }

    // At full amount the floor is the float nearest 10^-1.5; the smoothing's float steps stop a few units
    // in the last place above it, where a twelfth of the distance no longer changes the value.
    setParameter(processor, "hiss", 1.0f);
    // The last case left the gains on the floor of -16 dB, so this second of noise gives them time
    // to fall to the one of -30 dB.
    auto more = whiteNoise(2, 48000, 0.05f, 33);
    processInBlocks(processor, more, 512);
    for (float g : ns.gainRule().smoothedGains())
        ASSERT_NEAR(g, 0.0316227749f, 2.5e-8f);
}

TEST(HostDemo, LearnsTheNoiseBedAndTakesItWellDownBetweenTheBursts)
{
    // The temporary file only lends an unused path. The demo puts a folder with files there, which
    // has to be removed with its contents further down.
    juce::TemporaryFile folder;
    const auto dir = folder.getFile();
    ASSERT_EQ(stillmoor::host::runDemoCommand({"--output-dir", dir.getFullPathName()}), 0);

    const auto read = [&](const char* name)
    {
        juce::WavAudioFormat format;
        // The format takes over the stream, hence the release, and the true makes it delete the
        // stream if no reader can be made. The buffer then has no samples, and the length checks
        // below fail.
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(dir.getChildFile(name).createInputStream().release(), true));
        juce::AudioBuffer<float> buffer(2, reader != nullptr ? (int)reader->lengthInSamples : 0);
        if (reader != nullptr)
            reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    };
    const auto in = read("demo-in.wav");
    const auto out = read("demo-out.wav");
    // Both files are in memory by now. Deleting before the checks means that a failing one, which
    // leaves the test at once, does not leave the folder behind.
    dir.deleteRecursively();
    ASSERT_EQ(in.getNumSamples(), 6 * 48000);
    ASSERT_EQ(out.getNumSamples(), in.getNumSamples());

    // Between the bursts that end at 2.9 s and start at 3.5 s, well after learning ended at 1 s.
    const int from = (int)(3.1 * 48000), length = (int)(0.3 * 48000);
    // The stretch runs from 3.1 to 3.4 s, so it starts 0.2 s after one burst and stops 0.1 s
    // before the next. The limit is half of the full 30 dB, as this noise need not lie under the
    // learned level in every bin.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(rmsDb(out, ch, from, length), rmsDb(in, ch, from, length) - 15.0) << ch;
}
