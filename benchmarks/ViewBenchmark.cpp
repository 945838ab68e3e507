// What the grains' view costs: the audio thread's feed, and drawing the view.

#include "BenchmarkRatios.h"
#include "Diagnostics/DiagnosticLog.h"
#include "HeldBlocks.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Views/GrainView.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Twelve notes held on their own channels at full level, each at its own pitch and zone.
void startTwelveNotes (QuorvexAudioProcessor& processor)
{
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setFixedVolume (true);
    juce::MidiBuffer notes;
    for (int i = 0; i < QuorvexAudioProcessor::numVoices; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (i + 1, 48 + 2 * i, (juce::uint8) (20 + 9 * i)), 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    processor.processBlock (buffer, notes);
    DiagnosticLog::getInstance().flush();
}

void renderBlocks (benchmark::State& state, bool watched)
{
    QuorvexAudioProcessor processor;
    startTwelveNotes (processor);
    if (watched)
        processor.getMainCloudSample().voiceFeed.startWatching();

    renderHeldBlocks (state, processor, blockSize);
}

// The same twelve notes as BM_RenderTwelveHeldNotes, with and without a view watching the voices.
void BM_TwelveNotesUnwatched (benchmark::State& state)
{
    renderBlocks (state, false);
}
BENCHMARK (BM_TwelveNotesUnwatched)->MinTime (1.0);

void BM_TwelveNotesWatchedByTheView (benchmark::State& state)
{
    renderBlocks (state, true);
}
BENCHMARK (BM_TwelveNotesWatchedByTheView)->MinTime (1.0);

// The panel's view with twelve voices sounding, drawn into an image as its window would be at the
// panel's scale (in percent), a new frame each time (the voices moved on by a block), in the
// thread's CPU time.
void BM_DrawTheViewWithTwelveVoices (benchmark::State& state)
{
    QuorvexAudioProcessor processor;
    auto editor = std::make_unique<QuorvexAudioProcessorEditor> (processor);
    GrainView* view = nullptr;
    for (auto* child : editor->getPanel().getChildren())
        if (auto* grainView = dynamic_cast<GrainView*> (child))
            view = grainView;

    startTwelveNotes (processor);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    const auto scale = (float) state.range (0) / 100.0f;
    juce::Image frame (juce::Image::RGB, juce::roundToInt ((float) view->getWidth() * scale),
                       juce::roundToInt ((float) view->getHeight() * scale), true);

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.clear();
        processor.processBlock (buffer, none);
        state.ResumeTiming();

        view->refresh();
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        view->paintEntireComponent (g, false);
    }

    DiagnosticLog::getInstance().flush();
}
BENCHMARK (BM_DrawTheViewWithTwelveVoices)->Arg (100)->Arg (300)->Unit (benchmark::kMicrosecond);

// The floor: filling the view's area once, at the panel's scale.
void BM_FillTheViewsArea (benchmark::State& state)
{
    const auto scale = (int) state.range (0) / 100;
    juce::Image frame (juce::Image::RGB, 400 * scale, 120 * scale, true);

    for (auto _ : state)
    {
        juce::Graphics g (frame);
        g.fillAll (juce::Colours::black);
    }
}
BENCHMARK (BM_FillTheViewsArea)->Arg (100)->Arg (300)->Unit (benchmark::kMicrosecond);

// The time a frame may take at thirty frames a second: a thirtieth of a second, as a row.
void BM_AThirtiethOfASecond (benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime (1.0 / 30.0);
}
BENCHMARK (BM_AThirtiethOfASecond)->UseManualTime()->Iterations (1)->Unit (benchmark::kMicrosecond);

const BenchmarkRatios::Time viewRatios[] = {
    { "BM_TwelveNotesWatchedByTheView/min_time:1.000", "BM_TwelveNotesUnwatched/min_time:1.000",
      "With the grains' view watching, twelve held notes in 512-frame blocks take %.3f times as long as unwatched" },
    { "BM_DrawTheViewWithTwelveVoices/100", "BM_FillTheViewsArea/100",
      "Drawing the grains' view with twelve voices takes %.2f times filling its area" },
    { "BM_DrawTheViewWithTwelveVoices/100", "BM_AThirtiethOfASecond",
      "Drawing the grains' view thirty times a second with twelve voices takes %.4f of one core" },
    { "BM_DrawTheViewWithTwelveVoices/300", "BM_FillTheViewsArea/300",
      "At 300 %, drawing the grains' view with twelve voices takes %.2f times filling its area" },
    { "BM_DrawTheViewWithTwelveVoices/300", "BM_AThirtiethOfASecond",
      "At 300 %, drawing the grains' view thirty times a second with twelve voices takes %.4f of one core" },
};
const BenchmarkRatios::Registration registration (viewRatios);
} // namespace
