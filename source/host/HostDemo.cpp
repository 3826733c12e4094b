/*
 * Builds a stereo test signal of tone bursts over noise, renders it through the processor and
 * writes both versions as WAV files. The events make the processor learn from the first second,
 * which holds noise alone, and then raise one parameter. The level of the gaps between bursts is
 * measured before and after with the same time mask, so the two printed figures are comparable.
 * Failures to set up the folder or write the files print a message and return 2.
 */
#include "host/HostFiles.h"
#include "host/HostRender.h"

#include <cmath>
#include <iostream>

namespace stillmoor::host
{
namespace
{
constexpr double demoRate = 48000.0;
constexpr double demoSeconds = 6.0;
constexpr double learnSeconds = 1.0;

// A tone burst of 0.4 s every second from 1.5 s on, over a steady noise bed.
bool inBurst(double t)
{
    // The first test is needed because fmod keeps the sign of its input: at t = 1.0 it gives -0.5,
    // which would count as below 0.4.
    return t >= 1.5 && std::fmod(t - 1.5, 1.0) < 0.4;
}

// Between bursts, away from their edges and after the learning second.
bool betweenBursts(double t)
{
    // The shifted tests drop 0.15 s after each burst and 0.1 s before the next: the burst from 1.5
    // to 1.9 s rules out 1.4 to 2.05 s, leaving 2.05 to 2.4 s as the next gap measured.
    return t >= 1.0 && t < 5.9 && !inBurst(t) && !inBurst(t - 0.15) && !inBurst(t + 0.1);
}

juce::AudioBuffer<float> makeDemoSignal()
{
    const int length = (int)(demoRate * demoSeconds);
    juce::AudioBuffer<float> signal(2, length);
    // The fixed seed gives the same noise on each run.
    juce::Random random(20260101);
    const float noiseAmplitude = 0.02f; // uniform noise about -39 dBFS RMS

    for (int i = 0; i < length; ++i)
    {
        const double t = i / demoRate;
        // 440 Hz makes whole cycles in 1.5 s (660) and in 0.4 s (176), so the bursts start and end
        // near a zero crossing, without a click.
        const float tone =
            inBurst(t) ? 0.25f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t) : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample(ch, i, tone + noiseAmplitude * (2.0f * random.nextFloat() - 1.0f));
    }
    return signal;
}

double levelBetweenBurstsDb(const juce::AudioBuffer<float>& signal)
{
    double sum = 0.0;
    juce::int64 count = 0;
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        if (!betweenBursts(i / demoRate))
            continue;
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            sum += (double)signal.getSample(ch, i) * signal.getSample(ch, i);
        count += signal.getNumChannels();
    }
    const double meanSquare = count > 0 ? sum / (double)count : 0.0;
    // The floor keeps log10 away from zero, for digital silence or a signal too short to reach a
    // gap.
    return meanSquare > 1e-30 ? 10.0 * std::log10(meanSquare) : -300.0;
}
} // namespace

int runDemoCommand(const juce::StringArray& args)
{
    if (args.size() != 2 || args[0] != "--output-dir")
    {
        std::cerr << "stillmoor-host: demo needs --output-dir DIR" << std::endl;
        return 2;
    }

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]);
    if (!dir.createDirectory())
    {
        std::cerr << "stillmoor-host: cannot create '" << dir.getFullPathName() << "'" << std::endl;
        return 2;
    }

    auto signal = makeDemoSignal();
    // The copy keeps the dry signal for the first file and the "before" figure, since signal holds
    // the result after render.
    const auto input = signal;

    RenderOptions options;
    // Learning starts with the first block and ends after one second of noise; then full suppression.
    Event learn;
    learn.kind = Event::Kind::learnRequest;
    options.events.push_back(learn);
    learn.seconds = learnSeconds;
    options.events.push_back(learn);
    Event hiss;
    hiss.parameterId = "hiss";
    hiss.value = 1.0f;
    hiss.seconds = learnSeconds;
    options.events.push_back(hiss);

    StillmoorAudioProcessor processor;
    render(processor, signal, demoRate, options);

    const auto inFile = dir.getChildFile("demo-in.wav");
    const auto outFile = dir.getChildFile("demo-out.wav");
    if (!writeWavAtomically(inFile, input, demoRate) || !writeWavAtomically(outFile, signal, demoRate))
    {
        std::cerr << "stillmoor-host: cannot write the demo files into '" << dir.getFullPathName() << "'"
                  << std::endl;
        return 2;
    }

    std::cout << "Wrote " << inFile.getFullPathName() << " and " << outFile.getFullPathName() << "\n"
              << "Noise between the bursts: " << juce::String(levelBetweenBurstsDb(input), 1)
              << " dBFS before, " << juce::String(levelBetweenBurstsDb(signal), 1) << " dBFS after"
              << std::endl;
    return 0;
}
} // namespace stillmoor::host
