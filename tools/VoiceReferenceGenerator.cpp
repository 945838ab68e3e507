// Writes the reference output of the random performances that the voice tests replay:
//   tessolark-make-voice-reference tests/engine/reference/voice-performances.txt
// Made once with the engine whose sound is the reference; remade only for a change that is meant
// to alter the sound.

#include "Diagnostics/DiagnosticLog.h"
#include "ReferencePerformances.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUT.txt\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::String text ("# Digests of the random performances in tests/support/ReferencePerformances.cpp, made by\n"
                       "# tessolark-make-voice-reference: per performance its name and length, then one FNV-1a\n"
                       "# digest of both output channels' bits for every 8192 samples.\n");

    for (const auto& performance : ReferencePerformances::all())
    {
        const auto rendered = ReferencePerformances::render (performance);
        text << ReferencePerformances::format (performance, rendered);
        std::fprintf (stderr, "%s: %d of %d samples sound\n", performance.name, rendered.numSoundingSamples,
                      performance.numSamples);
    }

    DiagnosticLog::getInstance().flush();
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    return out.replaceWithText (text) ? 0 : 1;
}
