#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

// One JUCE lifetime for the whole run, so processor and editor tests share a process and a
// message loop. The run has a home folder of its own: what the instrument remembers for the user
// (the panel's scale, presets) never reaches the real one, nor another run's.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    char home[] = "/tmp/tessolark-test-home-XXXXXX";
    if (::mkdtemp (home) != nullptr)
        ::setenv ("HOME", home, 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
