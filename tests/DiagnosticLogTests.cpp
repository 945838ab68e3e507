/*
 * Compares the log's text with what is expected, by two routes: the first test captures standard
 * output while a processor plays a note, the second formats a hand-made entry without any
 * processor. The log is reached through a shared instance, so the first test flushes it on both
 * sides of the capture.
 */
#include "DiagnosticLog.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
juce::StringArray linesOf (const std::string& text)
{
    juce::StringArray lines;
    lines.addLines (juce::String (text));
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

// The engine's lines, their exact text and their order: voices made, voices stopped when the
// rate is set, a note started and stopped, a tempo change.
TEST (DiagnosticLines, AreWrittenExactlyAndInOrder)
{
    // Lines still waiting from earlier tests must go out before the capture starts, or they would
    // count as this test's.
    ASSERT_TRUE (DiagnosticLog::getInstance().flush());
    testing::internal::CaptureStdout();

    {
        QuorvexAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 20000);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (1, 60, 10), 0);
        // Sample 19000 still falls inside the single block of 20000, so one call both starts and
        // stops the note.
        midi.addEvent (noteOff (1, 60), 19000); // on step 1 by then
        processor.processBlock (buffer, midi);
        processor.setTempo (120);
    }

    ASSERT_TRUE (DiagnosticLog::getInstance().flush());
    const auto lines = linesOf (testing::internal::GetCapturedStdout());

    juce::StringArray expected;
    for (int i = 0; i < 12; ++i)
        expected.add ("Cloud created");
    for (int i = 0; i < 12; ++i)
        expected.add ("note stoped. Current Grain: 0");
    expected.add ("noteStarted:  pressure: 0 pressureZone: 1 timbre: 0.500031");
    expected.add ("note stoped. Current Grain: 0");
    expected.add ("new tempo is: 120");

    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST (DiagnosticLines, NoteStartShowsTheZoneDividerNotTheZone)
{
    // The 4 is printed as stored, and a whole float loses its decimals: 1.0f appears as "1".
    DiagnosticLog::Entry entry { DiagnosticLog::Kind::noteStarted, 4, 0.25f, 1.0f };
    EXPECT_EQ (DiagnosticLog::format (entry), "noteStarted:  pressure: 0.25 pressureZone: 4 timbre: 1");
}
