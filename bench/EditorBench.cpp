#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
// The editor at its opening size with lit meters and a learning run, so every piece of the picture draws.
struct OpenEditor
{
    OpenEditor()
    {
        processor.inputPeak.store(0.5f, std::memory_order_relaxed);
        processor.outputPeak.store(0.25f, std::memory_order_relaxed);
        processor.gateBActive.store(true, std::memory_order_relaxed);
        processor.noiseSuppressor.learning.store(true, std::memory_order_relaxed);
        processor.noiseSuppressor.learnProgress.store(0.5f, std::memory_order_relaxed);
        editor.reset(static_cast<StillmoorAudioProcessorEditor*>(processor.createEditor()));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    StillmoorAudioProcessor processor;
    std::unique_ptr<StillmoorAudioProcessorEditor> editor;
    juce::Image image{juce::Image::ARGB, 1000, 750, true};
};

// The editor's own picture, as each 33 ms timer tick repaints it.
void BM_EditorPaint(benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
    {
        juce::Graphics g(open.image);
        open.editor->paint(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorPaint)->Unit(benchmark::kMillisecond);

// The whole window: the editor's picture with the knobs and buttons drawn over it.
void BM_EditorWindowPaint(benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
    {
        juce::Graphics g(open.image);
        open.editor->paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorWindowPaint)->Unit(benchmark::kMillisecond);
} // namespace
