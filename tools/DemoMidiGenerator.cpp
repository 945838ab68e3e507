// Writes examples/demo.mid, Tessolark's demo: three MPE notes on their own channels, each moving
// one of its expressions (pressure, pitch bend, timbre), then a plain chord; with a tempo change
// halfway, so the file's tempo map matters. The same file on every run.
//
// Usage: tessolark-make-demo-midi OUTPUT.mid

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>

namespace
{
constexpr int ticksPerBeat = 480;

double beats (double count)
{
    return count * ticksPerBeat;
}

void add (juce::MidiMessageSequence& track, juce::MidiMessage message, double atBeat)
{
    message.setTimeStamp (beats (atBeat));
    track.addEvent (message);
}

// Steps from one value to another across a span of beats, a message every sixteenth note.
template <typename MakeMessage>
void sweep (juce::MidiMessageSequence& track, double fromBeat, double toBeat, int from, int to, MakeMessage makeMessage)
{
    const int steps = (int) ((toBeat - fromBeat) * 4.0);

    for (int i = 0; i <= steps; ++i)
        add (track, makeMessage (from + (to - from) * i / steps), fromBeat + i * 0.25);
}

juce::MidiMessageSequence conductorTrack()
{
    juce::MidiMessageSequence track;
    add (track, juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    add (track, juce::MidiMessage::tempoMetaEvent (600000), 0.0); // 100 beats per minute
    add (track, juce::MidiMessage::tempoMetaEvent (500000), 8.0); // 120 from the third bar
    return track;
}

juce::MidiMessageSequence mpeTrack()
{
    juce::MidiMessageSequence track;

    // Channel 2: a middle-zone note that swells with pressure.
    add (track, juce::MidiMessage::channelPressureChange (2, 40), 0.0);
    add (track, juce::MidiMessage::noteOn (2, 57, (juce::uint8) 60), 0.0);
    sweep (track, 0.25, 2.0, 40, 120, [] (int v) { return juce::MidiMessage::channelPressureChange (2, v); });
    add (track, juce::MidiMessage::noteOff (2, 57), 4.0);

    // Channel 3: a hard strike, bent up a whole tone.
    add (track, juce::MidiMessage::channelPressureChange (3, 90), 1.0);
    add (track, juce::MidiMessage::noteOn (3, 69, (juce::uint8) 120), 1.0);
    sweep (track, 1.25, 3.0, 8192, 8192 + 8191 * 2 / 12, [] (int v) { return juce::MidiMessage::pitchWheel (3, v); });
    add (track, juce::MidiMessage::noteOff (3, 69), 5.0);

    // Channel 4: a soft strike whose grains open up as the timbre rises.
    add (track, juce::MidiMessage::channelPressureChange (4, 110), 2.0);
    add (track, juce::MidiMessage::controllerEvent (4, 74, 0), 2.0);
    add (track, juce::MidiMessage::noteOn (4, 64, (juce::uint8) 30), 2.0);
    sweep (track, 2.25, 5.0, 0, 127, [] (int v) { return juce::MidiMessage::controllerEvent (4, 74, v); });
    add (track, juce::MidiMessage::noteOff (4, 64), 6.0);

    return track;
}

// Channel 1: a plain C major chord from a keyboard with channel aftertouch.
juce::MidiMessageSequence chordTrack()
{
    juce::MidiMessageSequence track;
    add (track, juce::MidiMessage::channelPressureChange (1, 100), 8.0);

    for (int note : { 60, 64, 67 })
    {
        add (track, juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 8.0);
        add (track, juce::MidiMessage::noteOff (1, note), 12.0);
    }

    return track;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.mid\n", argv[0]);
        return 2;
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerBeat);

    for (auto& track : { conductorTrack(), mpeTrack(), chordTrack() })
    {
        auto sorted = track;
        sorted.sort();
        sorted.updateMatchedPairs();
        midi.addTrack (sorted);
    }

    juce::FileOutputStream out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk() || ! midi.writeTo (out, 1))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
