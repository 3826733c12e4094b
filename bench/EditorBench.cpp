#include "PluginEditor.h"

#include <benchmark/benchmark.h>

// The window repaints in full every 33 ms timer tick; these measure one such repaint at the design size,
// with every gate flag, both meters and the learn bar lit so that nothing is skipped.
namespace
{
struct LitWindow
{
    juce::ScopedJuceInitialiser_GUI gui;
    StillmoorAudioProcessor processor;
    StillmoorAudioProcessorEditor editor{processor};
    juce::Image image{juce::Image::ARGB, 1000, 750, true};

    explicit LitWindow(bool light)
    {
        processor.gateAActive = processor.gateBActive = processor.gateCActive = true;
        processor.noiseSuppressor.learning = true;
        processor.noiseSuppressor.learnProgress = 0.6f;
        processor.inputPeak = 0.8f;
        processor.outputPeak = 0.5f;
        for (const char* id : {"tail", "hiss", "decimator", "gate", "tight"})
            if (auto* parameter = processor.parameters.getParameter(id))
                parameter->setValueNotifyingHost(0.6f);

        // The theme button names the theme it switches to.
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                light && button != nullptr && button->getButtonText() == "LIGHT")
                button->onClick();
    }
};

// The editor's own painting: everything but the controls.
void BM_EditorPaint(benchmark::State& state)
{
    LitWindow window(state.range(0) != 0);
    for (auto _ : state)
    {
        juce::Graphics g(window.image);
        window.editor.paint(g);
        benchmark::DoNotOptimize(window.image.getPixelData());
    }
    state.SetLabel(state.range(0) != 0 ? "light" : "dark");
}
BENCHMARK(BM_EditorPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole window as a timer tick repaints it: the painting and every knob and button over it.
void BM_EditorWindowRepaint(benchmark::State& state)
{
    LitWindow window(state.range(0) != 0);
    for (auto _ : state)
    {
        juce::Graphics g(window.image);
        window.editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(window.image.getPixelData());
    }
    state.SetLabel(state.range(0) != 0 ? "light" : "dark");
}
BENCHMARK(BM_EditorWindowRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
