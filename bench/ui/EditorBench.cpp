#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
// The editor at its opening size with every gate flag set, lit meters and a learning run, so every piece
// of the picture draws; the argument picks the theme (0 dark, 1 light).
struct OpenEditor
{
    explicit OpenEditor(bool light)
    {
        processor.inputPeak.store(0.5f, std::memory_order_relaxed);
        processor.outputPeak.store(0.25f, std::memory_order_relaxed);
        processor.gateAActive.store(true, std::memory_order_relaxed);
        processor.gateBActive.store(true, std::memory_order_relaxed);
        processor.gateCActive.store(true, std::memory_order_relaxed);
        processor.noiseSuppressor.profileExchange().beginLearning();
        processor.noiseSuppressor.profileExchange().showLearnProgress(0.5f);
        editor.reset(static_cast<StillmoorAudioProcessorEditor*>(processor.createEditor()));

        // The theme button names the theme it switches to.
        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                light && button != nullptr && button->getButtonText() == "LIGHT")
                button->onClick();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    StillmoorAudioProcessor processor;
    std::unique_ptr<StillmoorAudioProcessorEditor> editor;
    juce::Image image{juce::Image::ARGB, 1000, 750, true};
};

const char* themeName(const benchmark::State& state)
{
    return state.range(0) != 0 ? "light" : "dark";
}

// The editor's own picture, as each 33 ms timer tick repaints it.
void BM_EditorPaint(benchmark::State& state)
{
    OpenEditor open(state.range(0) != 0);
    for (auto _ : state)
    {
        juce::Graphics g(open.image);
        open.editor->paint(g);
        benchmark::ClobberMemory();
    }
    state.SetLabel(themeName(state));
}
BENCHMARK(BM_EditorPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole window: the editor's picture with the knobs and buttons drawn over it.
void BM_EditorWindowPaint(benchmark::State& state)
{
    OpenEditor open(state.range(0) != 0);
    for (auto _ : state)
    {
        juce::Graphics g(open.image);
        open.editor->paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
    state.SetLabel(themeName(state));
}
BENCHMARK(BM_EditorWindowPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The window's repaint as each timer tick asks for it when nothing has changed: the frame composed
// once, then only copied into the window's buffer. Quote it as a ratio to BM_EditorWindowPaint.
void BM_EditorIdleRepaint(benchmark::State& state)
{
    OpenEditor open(state.range(0) != 0);
    open.editor->setVisible(true);
    auto& frame = *open.editor->getCachedComponentImage();
    for (auto _ : state)
    {
        juce::Graphics g(open.image);
        frame.paint(g);
        benchmark::ClobberMemory();
    }
    state.SetLabel(themeName(state));
}
BENCHMARK(BM_EditorIdleRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
