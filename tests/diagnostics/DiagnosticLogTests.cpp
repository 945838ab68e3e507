#include "Diagnostics/DiagnosticLog.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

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
    ASSERT_TRUE (DiagnosticLog::getInstance().flush());
    testing::internal::CaptureStdout();

    {
        QuorvexAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 20000);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (1, 60, 10), 0);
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
    DiagnosticLog::Entry entry { DiagnosticLog::Kind::noteStarted, 4, 0.25f, 1.0f };
    EXPECT_EQ (DiagnosticLog::format (entry), "noteStarted:  pressure: 0.25 pressureZone: 4 timbre: 1");
}

// Standard output as a pipe that nobody reads: the writer thread blocks in its write, but blocks
// keep rendering, and the lines that no longer fit are dropped rather than waited for.
TEST (DiagnosticLines, AStalledStandardOutputNeverStopsRendering)
{
    auto& log = DiagnosticLog::getInstance();
    ASSERT_TRUE (log.flush());
    std::fflush (stdout);

    int unreadPipe[2];
    ASSERT_EQ (pipe (unreadPipe), 0);
    const int realStdout = dup (STDOUT_FILENO);
    dup2 (unreadPipe[1], STDOUT_FILENO);

    QuorvexAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto droppedBefore = log.getNumDroppedLines();
    std::atomic<bool> finished { false };

    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer notes; // 24 lines a block
            for (int channel = 1; channel <= 12; ++channel)
            {
                notes.addEvent (noteOn (channel, 60, 100), 0);
                notes.addEvent (noteOff (channel, 60), 256);
            }

            for (int block = 0; block < 2000; ++block)
            {
                buffer.clear();
                processor.processBlock (buffer, notes);
            }

            finished.store (true);
        });

    for (int waited = 0; waited < 60000 && ! finished.load(); waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const bool renderedThrough = finished.load();

    // Now read the pipe until every queued line is out, then give standard output back.
    fcntl (unreadPipe[0], F_SETFL, O_NONBLOCK);
    std::atomic<bool> draining { true };
    std::thread drain (
        [&]
        {
            char discard[4096];
            pollfd fd { unreadPipe[0], POLLIN, 0 };
            while (draining.load())
                if (poll (&fd, 1, 10) > 0)
                    while (read (unreadPipe[0], discard, sizeof (discard)) > 0)
                    {
                    }
        });

    EXPECT_TRUE (log.flush (30000));
    dup2 (realStdout, STDOUT_FILENO);
    draining.store (false);
    drain.join();
    audioThread.join();
    close (realStdout);
    close (unreadPipe[0]);
    close (unreadPipe[1]);

    EXPECT_TRUE (renderedThrough) << "rendering waited for standard output";
    EXPECT_GT (log.getNumDroppedLines(), droppedBefore) << "the lines did fill the ring, so the writer was stalled";
}
