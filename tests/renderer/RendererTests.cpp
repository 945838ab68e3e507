/*
 * Runs the renderer as a separate process and judges it only by what a caller would see: exit
 * status, the two output streams, the samples of the WAV file and the names left in the folder.
 * Most tests write their inputs into a temporary folder, call `render` or drive a `ProgramRunner`
 * by hand, and then read the result back. The sound tests feed a ramp in which each value occurs
 * once, so an output sample shows which input sample was read and expected values can be worked
 * out from arithmetic. They also pass explicit grain starts, since otherwise a run uses starts of
 * its own. Tables of bad inputs and of signals run through parameterised tests that also check
 * that nothing stray is left in the folder.
 */
#include "EngineTestSupport.h"
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace TestSupport;

// tessolark-render run as a program, as a script would run it.
namespace
{
// The program's path, the source folder and hence the demo are fixed when the tests are built, so
// the tests do not depend on the directory they are started from.
const std::string renderer = TESSOLARK_RENDER_PROGRAM;
const auto demoMidi = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("examples/demo.mid");

using Folder = TemporaryFolder;

// `options` is taken by value because the program's own path is inserted in front. Callers pass
// the rest in command-line order: options first, then the MIDI file, then the output file.
ProgramRunner::Result render (std::vector<std::string> options)
{
    options.insert (options.begin(), renderer);
    return ProgramRunner::run (options);
}

std::string path (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// The reader takes over the stream that is released to it, and `true` has the stream deleted if
// the content turns out not to be a WAV. The result is null in that case, so callers check it
// before use.
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
}

// One note of pitch 69 from the start of the file, released at `seconds`, at 120 beats per
// minute (the file has no tempo event).
void writeSingleNoteMidi (const juce::File& file, int velocity, double seconds, int note = 69)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0.0);
    // Ticks are seconds times 2 beats per second times 960 ticks per beat: a note of 0.1 seconds
    // ends at tick 192 and one of 1 second at tick 1920.
    track.addEvent (juce::MidiMessage::noteOff (1, note), seconds * 2.0 * 960.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    // A JUCE file output stream opens an existing file at its end, so a caller that reuses a name
    // has to delete the old file first, as `renderOneNote` does.
    juce::FileOutputStream out (file);
    midi.writeTo (out);
}

// A sound whose sample k holds (k + 1) / 32768, written as a float WAV file: an output value names
// the sample read.
std::vector<float> writeRamp (const juce::File& file)
{
    // Counting from k + 1 keeps zero out of the ramp, so a zero in the output can only mean
    // silence; `onsetsOf` depends on this. The largest value is 20000 / 32768, about 0.61, which
    // stays below full scale. Dividing by a power of two is exact in a float, so tests can compare
    // with equality.
    std::vector<float> ramp;
    for (int k = 0; k < 20000; ++k)
        ramp.push_back ((float) (k + 1) / 32768.0f);

    const auto wav = makeWav ({ ramp });
    file.replaceWithData (wav.getData(), wav.getSize());
    return ramp;
}

// Reads the file from its start into a buffer sized by the file's own channel count and length. A
// file that cannot be read as a WAV gives a buffer with no channels and no samples.
juce::AudioBuffer<float> readWholeWav (const juce::File& file)
{
    const auto reader = readWav (file);
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// One note of `note` at velocity 10, held for `seconds`, rendered from `sample` at fixed pressure
// into floats with no tail, and these options; the output's audio.
juce::AudioBuffer<float> renderOneNote (const Folder& folder, const juce::File& sample, double seconds,
                                        const std::vector<std::string>& options, int note = 69)
{
    const auto midi = folder.file ("note.mid"), output = folder.file ("note.wav");
    // Both files may be left from an earlier call in the same folder. An old MIDI file would be
    // appended to, and an old output would make the renderer refuse, since `--force` is not given.
    midi.deleteFile();
    output.deleteFile();
    writeSingleNoteMidi (midi, 10, seconds, note);

    // The caller's options follow the fixed ones, and the two files must come last. Velocity 10
    // does not quieten the result, because `--fix-pressure` is among the fixed options; tests can
    // compare with the ramp times the volume.
    std::vector<std::string> all { "--sample", path (sample), "--fix-pressure", "--format", "float", "--tail", "0" };
    all.insert (all.end(), options.begin(), options.end());
    all.insert (all.end(), { path (midi), path (output) });
    const auto result = render (all);
    // This is an EXPECT because a GoogleTest ASSERT returns without a value and cannot be used in
    // a function that returns one. The test goes on after a failure here, with whatever audio
    // could be read.
    EXPECT_EQ (result.exitStatus, 0) << result.err;
    return readWholeWav (output);
}

// Takes the text between `--grain-starts ` and the next closing bracket of the renderer's message,
// in the form the option itself accepts. The result is empty if the message does not mention the
// option.
juce::String grainStartsFrom (const std::string& err)
{
    return juce::String (err).fromFirstOccurrenceOf ("--grain-starts ", false, false).upToFirstOccurrenceOf (")", false, false);
}
} // namespace

TEST (Renderer, RendersTheDemoWithTheBuiltInSoundHeadless)
{
    Folder folder;
    const auto output = folder.file ("demo.wav");
    const auto result = render ({ path (demoMidi), path (output) });

    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // The output must be the only name in the folder, which also shows that the temporary file
    // used during the render is gone once it succeeds.
    EXPECT_EQ (folder.names(), juce::StringArray ("demo.wav"));

    const auto reader = readWav (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // 8 beats at 100 per minute, 4 at 120, then the one-second tail.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::ceil ((4.8 + 2.0 + 1.0) * 44100.0));

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f) << "the demo is heard";

    EXPECT_NE (result.out.find ("Cloud created"), std::string::npos) << "the instrument's lines go to standard output";
    EXPECT_EQ (result.err.find ("Cloud created"), std::string::npos);
    EXPECT_TRUE (grainStartsFrom (result.err).isNotEmpty()) << "the grain starts used are printed: " << result.err;
}

TEST (Renderer, SameOptionsAndGrainStartsGiveIdenticalFiles)
{
    Folder folder;
    // The first run is given no grain starts, so the program uses its own and prints them. The
    // later runs are given those printed starts: a equal to b shows that the message is enough to
    // repeat a render, and b equal to c that the same command line gives the same bytes.
    const auto first = render (
        { "--tempo", "97", "--pattern", "10110111", "--dividers", "2,3,5", path (demoMidi), path (folder.file ("a.wav")) });
    ASSERT_EQ (first.exitStatus, 0) << first.err;

    const auto starts = grainStartsFrom (first.err).toStdString();
    for (const auto* name : { "b.wav", "c.wav" })
    {
        const auto again = render ({ "--tempo", "97", "--pattern", "10110111", "--dividers", "2,3,5", "--grain-starts", starts,
                                     path (demoMidi), path (folder.file (name)) });
        ASSERT_EQ (again.exitStatus, 0) << again.err;
    }

    // Whole files are compared, header included, so a header field that changed from run to run
    // would fail the test as surely as a changed sample.
    juce::MemoryBlock a, b, c;
    folder.file ("a.wav").loadFileAsData (a);
    folder.file ("b.wav").loadFileAsData (b);
    folder.file ("c.wav").loadFileAsData (c);
    EXPECT_TRUE (a == b);
    EXPECT_TRUE (b == c);
}

// A saved state plays as it was saved (its sound, grains and settings); an option given beside it
// changes what it holds.
TEST (Renderer, PlaysFromASavedStateWithTheOptionsGivenOverIt)
{
    Folder folder;
    const auto sound = folder.file ("ramp.wav");
    writeRamp (sound);

    // The state is made in this process by the instrument itself and then read by the separate
    // program, so the test covers both the saving and the loading side.
    QuorvexAudioProcessor saved;
    // `loadSampleFile` returns an error text, so an empty one means success.
    ASSERT_TRUE (saved.loadSampleFile (sound).isEmpty());
    ASSERT_TRUE (saved.getMainCloudSample().setGrainStartPositions ({ 100, 2100, 4100, 6100, 8100, 10100, 12100, 14100 }));
    // Tempo 97 is saved only to be overridden by `--tempo 120` below. If the option lost to the
    // state, the first file would be rendered at 97 and differ from the second.
    saved.setTempo (97);
    saved.setDividerForZone (1, 3);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    const auto stateFile = folder.write ("song.state", state);

    const auto fromState =
        render ({ "--state", path (stateFile), "--tempo", "120", path (demoMidi), path (folder.file ("a.wav")) });
    ASSERT_EQ (fromState.exitStatus, 0) << fromState.err;
    // The same settings without a state. Only the divider at index 1 was changed before saving, so
    // `1,3,4` also pins the untouched dividers at 1 and 4.
    const auto spelledOut = render ({ "--sample", path (sound), "--grain-starts", "100,2100,4100,6100,8100,10100,12100,14100",
                                      "--tempo", "120", "--dividers", "1,3,4", path (demoMidi), path (folder.file ("b.wav")) });
    ASSERT_EQ (spelledOut.exitStatus, 0) << spelledOut.err;

    juce::MemoryBlock a, b;
    folder.file ("a.wav").loadFileAsData (a);
    folder.file ("b.wav").loadFileAsData (b);
    EXPECT_TRUE (a == b);
}

// Exactly what the instrument's rules predict: note 69 reads grains at recorded speed; at
// 150 beats per minute and divider 1 a step is 17640 samples, of which 8821 sound.
TEST (Renderer, NoteSixtyNineAtFixedPressurePlaysThePredictedSamples)
{
    Folder folder;
    const auto sample = folder.file ("ramp.wav");
    const auto ramp = writeRamp (sample);
    const auto midi = folder.file ("note.mid");
    writeSingleNoteMidi (midi, 10, 1.0);

    const auto output = folder.file ("note.wav");
    // No tempo or divider is given, so the test also depends on the instrument's defaults of 150
    // beats per minute and divider 1 for this velocity.
    const auto result =
        render ({ "--sample", path (sample), "--fix-pressure", "--volume", "0.5", "--format", "float", "--grain-starts",
                  "0,1000,2000,3000,4000,5000,6000,7000", "--tail", "0", path (midi), path (output) });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto reader = readWav (output);
    ASSERT_NE (reader, nullptr);
    // A one-second note and a tail of 0 give exactly 44100 samples. The length is asserted first
    // because the positions checked below reach 35280.
    ASSERT_EQ (reader->lengthInSamples, 44100);
    juce::AudioBuffer<float> out (2, 44100);
    reader->read (&out, 0, 44100, 0, true, true);

    // Pairs an output position with the index in the ramp that should be heard there, before the
    // volume of 0.5 is applied.
    struct Expected
    {
        int position;
        int soundIndex; // -1: silent
    };

    // A grain loops every 1000 samples, and its read position runs on from the start of the note,
    // not from the start of the step. Output 8820 is the last sounding sample of step 0 and reads
    // 8820 mod 1000 = 820. Output 17640 opens step 1, whose grain starts at 1000, and reads 1000 +
    // 640 = 1640. Output 35280 opens step 2 and reads 2000 + 280 = 2280.
    for (const auto& e :
         { Expected { 0, 0 }, Expected { 777, 777 }, Expected { 8820, 820 }, Expected { 8821, -1 }, Expected { 17639, -1 },
           Expected { 17640, 1640 }, Expected { 17640 + 8820, 1000 + 460 }, Expected { 35280, 2280 } })
    {
        // Halving a float is exact here, so the comparison below needs no tolerance.
        const float expected = e.soundIndex < 0 ? 0.0f : ramp[(size_t) e.soundIndex] * 0.5f;
        EXPECT_EQ (out.getSample (0, e.position), expected) << "sample " << e.position;
        EXPECT_EQ (out.getSample (1, e.position), expected) << "sample " << e.position;
    }
}

// Soft grain edges fade the same note in at its start and out at the end of each step's sounding
// part, over 2 ms (88 samples at 44.1 kHz), and leave everything between as it was.
TEST (Renderer, SoftGrainEdgesFadeOnlyNearTheEdges)
{
    Folder folder;
    const auto sample = folder.file ("ramp.wav");
    const auto ramp = writeRamp (sample);
    const auto out =
        renderOneNote (folder, sample, 1.0,
                       { "--volume", "0.5", "--grain-edges", "soft", "--grain-starts", "0,1000,2000,3000,4000,5000,6000,7000" });
    ASSERT_EQ (out.getNumChannels(), 2);

    // The gain n samples into the fade is (n + 1) / 88, so the first sample is already heard at
    // 1/88 and sample 44 at 45/88. The fade out mirrors this, leaving 1/88 for sample 8820, the
    // last one that sounds. A gain of 1/88 is not exact in a float, hence the small tolerance.
    EXPECT_NEAR (out.getSample (0, 0), ramp[0] * 0.5f / 88.0f, 1.0e-9f) << "the note fades in";
    EXPECT_NEAR (out.getSample (0, 44), ramp[44] * 0.5f * 45.0f / 88.0f, 1.0e-9f);
    // Sample 777 lies beyond the first 88 samples and far before the last 88, so it must match the
    // hard-edged result exactly.
    EXPECT_EQ (out.getSample (0, 777), ramp[777] * 0.5f) << "away from the edges, as with hard edges";
    EXPECT_NEAR (out.getSample (0, 8820), ramp[820] * 0.5f / 88.0f, 1.0e-9f) << "the sounding part fades out";
    EXPECT_EQ (out.getSample (0, 8821), 0.0f);
}

// A note an octave down reads every sample twice as far apart as the ramp's: the plain read holds
// each sample for two, the linear read finds the value halfway between.
TEST (Renderer, InterpolationChoosesTheRead)
{
    Folder folder;
    const auto sample = folder.file ("ramp.wav");
    const auto ramp = writeRamp (sample);

    for (const char* mode : { "none", "linear" })
    {
        // Note 57 is twelve semitones below 69, which halves the read speed: output n reads the
        // sound at n / 2.
        const auto out = renderOneNote (
            folder, sample, 0.1,
            { "--volume", "1", "--interpolation", mode, "--grain-starts", "0,1000,2000,3000,4000,5000,6000,7000" }, 57);
        // Only the odd outputs are checked, because they fall halfway between two samples, where
        // the two modes differ; output 2k + 1 reads position k + 0.5. With 400 steps the read
        // stays inside the first 1000-sample grain and the output inside the first step's sounding
        // part.
        for (int k = 0; k < 400; ++k)
        {
            const float between =
                juce::String (mode) == "none" ? ramp[(size_t) k] : 0.5f * (ramp[(size_t) k] + ramp[(size_t) k + 1]);
            ASSERT_NEAR (out.getSample (0, 2 * k + 1), between, 1.0e-7f) << mode << ", sample " << 2 * k + 1;
        }
    }
}

// At its own rate, a 48 kHz sound rendered at 96 kHz is read half a sample of it an output sample.
TEST (Renderer, OwnRatePlaysTheSoundAtTheRateItWasRecordedAt)
{
    Folder folder;
    // The ramp is built here and not by `writeRamp`, because this file has to state a rate of
    // 48000.
    std::vector<float> ramp;
    for (int k = 0; k < 20000; ++k)
        ramp.push_back ((float) (k + 1) / 32768.0f);
    const auto sample = folder.write ("ramp48k.wav", makeWav ({ ramp }, 32, 48000.0));
    const auto out = renderOneNote (folder, sample, 0.1,
                                    { "--volume", "1", "--interpolation", "linear", "--own-rate", "--sample-rate", "96000",
                                      "--grain-starts", "0,1000,2000,3000,4000,5000,6000,7000" });
    // Note 69 adds no speed change of its own, so the read speed is 48000 / 96000 = 0.5. Even
    // outputs land on a sample of the sound, and odd ones on the mean of two neighbours, as linear
    // interpolation gives.
    for (int k = 0; k < 400; ++k)
    {
        ASSERT_NEAR (out.getSample (0, 2 * k), ramp[(size_t) k], 1.0e-7f) << "sample " << 2 * k;
        ASSERT_NEAR (out.getSample (0, 2 * k + 1), 0.5f * (ramp[(size_t) k] + ramp[(size_t) k + 1]), 1.0e-7f)
            << "sample " << 2 * k + 1;
    }
}

// In stereo, the left output reads the sound's first channel and the right its second; without
// the flag both read the first.
TEST (Renderer, StereoPlaysTheSecondChannelOnTheRight)
{
    Folder folder;
    std::vector<float> left, right;
    for (int k = 0; k < 20000; ++k)
    {
        left.push_back ((float) (k + 1) / 32768.0f);
        // The right channel has the opposite sign and half the size of the left, so swapped,
        // copied or mixed channels would each give a different value. Dividing by 65536 keeps it
        // exact.
        right.push_back (-(float) (k + 1) / 65536.0f);
    }
    const auto sample = folder.write ("both.wav", makeWav ({ left, right }));

    // The run without the flag comes first and expects the left channel on both sides. It guards
    // against stereo reading being switched on for every two-channel sound.
    for (const bool stereo : { false, true })
    {
        std::vector<std::string> options { "--volume", "1", "--grain-starts", "0,1000,2000,3000,4000,5000,6000,7000" };
        if (stereo)
            options.push_back ("--stereo");
        const auto out = renderOneNote (folder, sample, 0.1, options);

        for (int k = 0; k < 400; ++k)
        {
            ASSERT_EQ (out.getSample (0, k), left[(size_t) k]) << "stereo " << stereo << ", sample " << k;
            ASSERT_EQ (out.getSample (1, k), (stereo ? right : left)[(size_t) k]) << "stereo " << stereo << ", sample " << k;
        }
    }
}

// A grain of 3,000 samples reads that far before it starts again; with a start that leaves no room
// for it, the render is refused.
TEST (Renderer, GrainLengthSetsHowFarAGrainReads)
{
    Folder folder;
    const auto sample = folder.file ("ramp.wav");
    const auto ramp = writeRamp (sample);
    // The last start, 16999, is the highest that is accepted for 20000 samples and a grain of
    // 3000. The refused render below differs by a single sample, so the two together pin the limit
    // from both sides.
    const auto out = renderOneNote (
        folder, sample, 0.25,
        { "--volume", "1", "--grain-length", "3000", "--grain-starts", "0,2000,4000,6000,8000,10000,12000,16999" });
    // Positions 999 and 1000 would show a grain still looping at 1000 samples, and 2999 and 3000
    // straddle the new loop point. Position 8820 is in the third pass and reads 8820 mod 3000 =
    // 2820.
    for (const int position : { 0, 999, 1000, 2999, 3000, 8820 })
        EXPECT_EQ (out.getSample (0, position), ramp[(size_t) (position % 3000)]) << "sample " << position;

    // `note.mid` is still in the folder from `renderOneNote` above, so the grain start is the only
    // thing wrong with this command line.
    const auto refused = render ({ "--sample", path (sample), "--grain-length", "3000", "--grain-starts", "0,0,0,0,0,0,0,17000",
                                   path (folder.file ("note.mid")), path (folder.file ("no.wav")) });
    EXPECT_NE (refused.exitStatus, 0);
    EXPECT_NE (refused.err.find ("starts go from 0 to 16999"), std::string::npos) << refused.err;
}

// A note in a tuning reads the sound at its tuned frequency over 440 Hz: key 65, five steps of
// 19-EDO above 261.6256 Hz, and in a map whose reference key 69 sounds at 432 Hz; a file that is no
// scale is refused with its line.
TEST (Renderer, TuningFilesSetEachKeysReadSpeed)
{
    Folder folder;
    const auto sample = folder.file ("ramp.wav");
    const auto ramp = writeRamp (sample);
    // The scale file holds a description, the number of notes and then one pitch a line in cents,
    // from 63.157895 for the first step to 1200.000000 for the octave. The decimal point matters:
    // the format takes a number without one as a ratio.
    juce::String nineteen = "19-EDO\n19\n";
    for (int step = 1; step <= 19; ++step)
        nineteen << juce::String (1200.0 * step / 19.0, 6) << "\n";
    const auto scale = folder.file ("19edo.scl"), map = folder.file ("a432.kbm");
    scale.replaceWithText (nineteen);
    // A map of size 0 gives each key the next step of the scale. Middle key 60 comes before
    // reference key 69, which sounds at 432 Hz.
    map.replaceWithText ("0\n0\n127\n60\n69\n432\n0\n");

    // The frequency of key 60 in ordinary tuning, nine semitones below 440 Hz: about 261.6256 Hz.
    const auto c = 440.0 * std::pow (2.0, -9.0 / 12.0);
    // Key 65 is five steps above key 60, giving a speed of about 0.714 without a map. With the map
    // it is four steps below key 69, giving about 0.849.
    const std::pair<std::vector<std::string>, double> cases[] = {
        { { "--tuning", path (scale) }, c * std::pow (2.0, 5.0 / 19.0) / 440.0 },
        { { "--tuning", path (scale), "--keyboard-map", path (map) }, 432.0 * std::pow (2.0, -4.0 / 19.0) / 440.0 },
    };

    for (const auto& [tuning, speed] : cases)
    {
        std::vector<std::string> options { "--volume",        "1",
                                           "--interpolation", "linear",
                                           "--grain-starts",  "0,1000,2000,3000,4000,5000,6000,7000" };
        options.insert (options.end(), tuning.begin(), tuning.end());
        const auto out = renderOneNote (folder, sample, 0.1, options, 65);
        // At the faster speed of about 0.849 the thousandth output reads near position 848, so
        // neither case reaches the end of the 1000-sample grain, and `ramp[k + 1]` is always the
        // neighbour to interpolate towards.
        for (int n = 0; n < 1000; ++n)
        {
            const auto position = n * speed;
            const auto k = (size_t) position;
            const auto expected = ramp[k] + (position - (double) k) * (ramp[k + 1] - ramp[k]);
            ASSERT_NEAR (out.getSample (0, n), expected, 2.0e-6) << tuning.size() << " options, sample " << n;
        }
    }

    // The ramp's WAV file stands in for a scale here. The message has to name the file and the
    // line at fault, and the status is 2, as for the other refused command lines.
    const auto refused = render ({ "--tuning", path (sample), path (folder.file ("note.mid")), path (folder.file ("no.wav")) });
    EXPECT_EQ (refused.exitStatus, 2);
    EXPECT_NE (refused.err.find ("\"ramp.wav\", line 2: "), std::string::npos) << refused.err;
}

namespace
{
// A song's MIDI at 480 ticks per quarter note: 120 BPM, then three tempo changes, each given in
// microseconds per quarter note as the file holds it.
struct TempoChange
{
    int tick;
    int microsecondsPerQuarterNote;
};

using TempoChanges = std::vector<TempoChange>;
// The changes fall on bar lines, at the start of bars 3, 5 and 7, and set about 90, 133 and 75
// beats per minute. They must be in rising order of tick, because `secondsAtTick` walks through
// them once and stops at the first one too late to matter.
const TempoChanges songTempos = { { 8 * 480, 666667 }, { 16 * 480, 451128 }, { 24 * 480, 800000 } };

// The seconds at a tick of a song, worked out from the tempo map alone.
double secondsAtTick (double tick, const TempoChanges& tempos = songTempos)
{
    // Adds up whole stretches of constant tempo, then the part of the last stretch up to `tick`.
    // For tick 5760 of the song, 3840 ticks at half a second a beat make 4 seconds, and the
    // remaining 1920 ticks at 0.666667 seconds a beat make about 2.667, so the result is about
    // 6.667 seconds. A change exactly at `tick` has no effect on it.
    double seconds = 0.0, fromTick = 0.0, secondsPerTick = 0.5 / 480.0;

    for (const auto& change : tempos)
    {
        if (change.tick >= tick)
            break;
        seconds += (change.tick - fromTick) * secondsPerTick;
        fromTick = change.tick;
        secondsPerTick = change.microsecondsPerQuarterNote / 1.0e6 / 480.0;
    }

    return seconds + (tick - fromTick) * secondsPerTick;
}

// Writes the tempo changes and the notes into one track; every note is key 69 at velocity 100.
// `tempos` has to be the same list that is later given to `secondsAtTick`, or the expected times
// belong to another song.
void writeSongMidi (const juce::File& file, const std::vector<std::pair<int, int>>& notes, // from tick, to tick
                    const TempoChanges& tempos = songTempos)
{
    juce::MidiMessageSequence track;
    for (const auto& change : tempos)
        track.addEvent (juce::MidiMessage::tempoMetaEvent (change.microsecondsPerQuarterNote), change.tick);
    for (const auto& [from, to] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (2, 69, (juce::uint8) 100), from);
        track.addEvent (juce::MidiMessage::noteOff (2, 69), to);
    }
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    // The stream below would append to an existing file, so an old one is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
}

// Where a grain starts sounding after silence.
std::vector<int> onsetsOf (const juce::AudioBuffer<float>& audio)
{
    // Looks at the left channel only. An onset is a non-zero sample with a zero, or the start of
    // the file, before it. Steps that follow each other are told apart because the second part of
    // each step is silent.
    std::vector<int> onsets;
    const auto* samples = audio.getReadPointer (0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (samples[i] != 0.0f && (i == 0 || samples[i - 1] == 0.0f))
            onsets.push_back (i);
    return onsets;
}

// Expects `ramp.wav` and `song.mid` to be in the folder already and writes `song.wav` beside them.
// `--force` is not passed, so a second call in the same folder would be refused. The default gives
// all three dividers the same value, so the velocity of the notes does not influence the length of
// a step.
ProgramRunner::Result renderSong (const Folder& folder, const juce::String& pattern, std::vector<std::string> syncOptions,
                                  const std::string& dividers = "2,2,2")
{
    const std::vector<std::string> options = { "--sample",
                                               path (folder.file ("ramp.wav")),
                                               "--fix-pressure",
                                               "--volume",
                                               "1",
                                               "--format",
                                               "float",
                                               "--sample-rate",
                                               "48000",
                                               "--dividers",
                                               dividers,
                                               "--pattern",
                                               pattern.toStdString(),
                                               "--tail",
                                               "0",
                                               "--grain-starts",
                                               "0,1000,2000,3000,4000,5000,6000,7000" };
    // The common options go in front and the two files at the end, with the caller's options
    // between them.
    syncOptions.insert (syncOptions.begin(), options.begin(), options.end());
    syncOptions.push_back (path (folder.file ("song.mid")));
    syncOptions.push_back (path (folder.file ("song.wav")));
    return render (syncOptions);
}
} // namespace

// Following the file's tempo map and locked to its beats, one held note (divider 2, pattern
// 10000000) starts grain 0 on every bar line of the song, through three tempo changes, within one
// sample of where the tempo map puts it.
TEST (Renderer, LockedToTheMidiFilesBeatsEveryBarLineIsOnTime)
{
    Folder folder;
    writeRamp (folder.file ("ramp.wav"));
    // Ten bars reach tick 19200, beyond the last tempo change at tick 11520, so the held note
    // passes through all three.
    const int bars = 10;
    writeSongMidi (folder.file ("song.mid"), { { 0, bars * 4 * 480 } });

    const auto result = renderSong (folder, "10000000", { "--follow-midi-tempo", "--lock-to-beat" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto onsets = onsetsOf (readWholeWav (folder.file ("song.wav")));

    // At divider 2 a step is half a beat and the eight steps of the pattern fill one bar of four
    // beats. Only the first step is on, so there is one onset a bar. The count is asserted before
    // the loop uses the bars as indices.
    ASSERT_EQ (onsets.size(), (size_t) bars);
    for (int bar = 0; bar < bars; ++bar)
    {
        // The expected position is the first whole sample at or after the bar line. The small
        // subtraction keeps a rounding error just above a whole number from moving it on by one:
        // bar 2 falls at 2 seconds and has to give 96000, not 96001.
        const auto expected = std::ceil (secondsAtTick (bar * 4 * 480) * 48000.0 - 1.0e-9);
        EXPECT_LE (std::abs (onsets[(size_t) bar] - expected), 1.0) << "bar " << bar + 1;
    }
}

// Forty tempo changes between 90 and 160 BPM at odd ticks, off the bar lines and inside the
// renderer's blocks of 512: locked to the beat with divider 8 and every step on, a held note starts
// each step within one sample of the tempo map's eighth of a beat, and none is missing.
TEST (Renderer, TempoChangesInsideBlocksKeepEveryStepOnTheGrid)
{
    TempoChanges tempos;
    for (int change = 0, tick = 0; change < 40; ++change)
    {
        // Successive changes are 457 to 756 ticks apart: the first is at tick 457 and the second
        // at 457 + 588 = 1045. The formula is fixed, so a failure can be repeated.
        tick += 457 + (change * 131) % 300;
        tempos.push_back ({ tick, change % 2 == 0 ? 666667 : 375000 });
    }
    // The note is held for one more beat after the last change, so that tempo is tested too.
    const auto lastTick = tempos.back().tick + 480;
    Folder folder;
    writeRamp (folder.file ("ramp.wav"));
    writeSongMidi (folder.file ("song.mid"), { { 0, lastTick } }, tempos);

    const auto result = renderSong (folder, "11111111", { "--follow-midi-tempo", "--lock-to-beat" }, "8,8,8");
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto onsets = onsetsOf (readWholeWav (folder.file ("song.wav")));

    std::vector<double> grid; // an eighth of a beat is 60 ticks
    // A step on the very tick of the release would not sound, so the grid stops before `lastTick`.
    // The grid is built from the same tempo list as the file, without any help from the renderer.
    for (int tick = 0; tick < lastTick; tick += 60)
        grid.push_back (std::ceil (secondsAtTick (tick, tempos) * 48000.0 - 1.0e-9));

    // Equal counts come first: one missing or extra onset would shift all later pairs and hide
    // where the fault began.
    ASSERT_EQ (onsets.size(), grid.size());
    for (size_t step = 0; step < grid.size(); ++step)
        EXPECT_LE (std::abs (onsets[step] - grid[step]), 1.0) << "step " << step << " (grain " << step % 8 << ")";
}

// Following the tempo map alone, a note started after each tempo change steps at that tempo: its
// steps last 60 / bpm x 48000 samples, truncated, over the divider 2, as the tempo rule has it.
TEST (Renderer, FollowingTheMidiTempoNotesStepAtTheTempoOfTheirStart)
{
    Folder folder;
    writeRamp (folder.file ("ramp.wav"));
    // Each note starts one beat after a tempo change and lasts two beats, so it lies wholly within
    // one tempo and is followed by silence before the next note. The first note does the same for
    // the opening 120 beats per minute.
    std::vector<std::pair<int, int>> notes = { { 480, 3 * 480 } };
    std::vector<double> tempos = { 120.0 };
    for (const auto& change : songTempos)
    {
        notes.emplace_back (change.tick + 480, change.tick + 3 * 480);
        tempos.push_back (60.0e6 / change.microsecondsPerQuarterNote);
    }
    writeSongMidi (folder.file ("song.mid"), notes);

    const auto result = renderSong (folder, "11111111", { "--follow-midi-tempo" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto onsets = onsetsOf (readWholeWav (folder.file ("song.wav")));

    for (size_t note = 0; note < notes.size(); ++note)
    {
        const auto from = secondsAtTick (notes[note].first) * 48000.0, to = secondsAtTick (notes[note].second) * 48000.0;
        // Collects the onsets that belong to this note. The one at the start of the note is left
        // out by the margin of one sample, which leaves the later steps; four half-beat steps fit
        // into the two beats, so at least two remain to measure between.
        std::vector<int> steps;
        for (const auto onset : onsets)
            if (onset > from + 1.0 && onset < to)
                steps.push_back (onset);

        // The beat is truncated to whole samples before it is divided. For 451128 microseconds a
        // beat, 21654.144 becomes 21654 and the step is 10827 samples.
        const auto expectedStep = (int) (60.0 / tempos[note] * 48000.0) / 2;
        ASSERT_GE (steps.size(), 2u) << "note " << note;
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_EQ (steps[i] - steps[i - 1], expectedStep) << "note " << note << " at " << tempos[note] << " BPM";
    }
}

// One row of the table below. The word FOLDER in an option stands for the test's own temporary
// folder, which does not exist yet when the table is built.
struct BadInput
{
    const char* name;
    std::vector<std::string> options; // before the two files
    const char* midiContent;          // nullptr: the demo; "": no file at all
    const char* expectedMessage;
};

// GoogleTest finds this function through the type of its argument and prints the name of the case
// in its messages, where it would otherwise print the bytes of the struct.
static void PrintTo (const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

class RendererRefuses : public testing::TestWithParam<BadInput>
{
};

// One clear line on standard error, a non-zero status, and nothing written.
TEST_P (RendererRefuses, BadInputWithAMessageAndNoFile)
{
    Folder folder;
    const auto& c = GetParam();

    // Starts from the demo, so that a row about an option has a good MIDI file and fails only for
    // the option. An empty `midiContent` leaves `midi` pointing at a file that is never created.
    auto midi = demoMidi;
    if (c.midiContent != nullptr)
    {
        midi = folder.file ("input.mid");
        if (*c.midiContent != 0)
            midi.replaceWithText (c.midiContent);
    }

    // These two files are written for every row, whether it uses them or not. 900 samples are
    // fewer than one grain of 1000, which makes the first too short to play.
    folder.file ("short.wav").replaceWithData (makeWav ({ indexRamp (900) }).getData(), makeWav ({ indexRamp (900) }).getSize());
    folder.file ("text.wav").replaceWithText ("these words are not a sound");

    auto options = c.options;
    for (auto& option : options)
        option = juce::String (option).replace ("FOLDER", folder.directory.getFullPathName()).toStdString();
    options.push_back (path (midi));
    options.push_back (path (folder.file ("out.wav")));

    // Taken after the inputs are written, so any difference afterwards is the work of the
    // renderer.
    const auto before = folder.names();
    const auto result = render (options);

    EXPECT_NE (result.exitStatus, 0);
    EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
    // Counting line ends holds the message to one complete line, so neither a usage text nor a
    // second complaint may follow it.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (folder.names(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Table, RendererRefuses,
    testing::Values (
        BadInput { "MissingMidiFile", {}, "", "there is no MIDI file" },
        BadInput { "NotAMidiFile", {}, "just some words", "is not a Standard MIDI File" },
        BadInput { "SampleTooShort", { "--sample", "FOLDER/short.wav" }, nullptr, "cannot be played" },
        BadInput {
            "SampleNotAWav", { "--sample", "FOLDER/text.wav" }, nullptr, "it is not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        BadInput { "MissingSample", { "--sample", "FOLDER/none.wav" }, nullptr, "there is no file" },
        BadInput { "GrainStartPastTheSound",
                   { "--grain-starts", "0,0,0,0,0,0,0,131300" },
                   nullptr,
                   "leaves no room for a whole 1000-sample grain" },
        BadInput { "GrainStartPastTheLongerGrain",
                   { "--grain-length", "65536", "--grain-starts", "0,0,0,0,0,0,0,70000" },
                   nullptr,
                   "leaves no room for a whole 65536-sample grain" },
        BadInput { "GrainLengthTooShort",
                   { "--grain-length", "15" },
                   nullptr,
                   "the grain length must be a whole number of samples from 16 to 65536" },
        BadInput { "SevenGrainStarts", { "--grain-starts", "0,0,0,0,0,0,0" }, nullptr, "give eight grain starts" },
        BadInput { "ShortPattern", { "--pattern", "1011" }, nullptr, "the pattern must be eight digits" },
        BadInput { "PatternWithTwos", { "--pattern", "10210111" }, nullptr, "the pattern must be eight digits" },
        BadInput { "TwoDividers", { "--dividers", "1,2" }, nullptr, "give three dividers" },
        BadInput { "DividerNotANumber", { "--dividers", "1,x,4" }, nullptr, "each divider must be a whole number" },
        BadInput { "DividerTooLarge", { "--dividers", "1,100,4" }, nullptr, "each divider must be a whole number" },
        BadInput { "TempoTooFast", { "--tempo", "501" }, nullptr, "the tempo must be" },
        BadInput { "TempoNotANumber", { "--tempo", "fast" }, nullptr, "the tempo must be" },
        BadInput { "VolumeAboveOne", { "--volume", "1.5" }, nullptr, "the master volume must be" },
        BadInput { "UnknownFormat", { "--format", "8" }, nullptr, "the format must be" },
        BadInput { "UnknownOption", { "--loudness", "11" }, nullptr, "unknown option --loudness" },
        BadInput { "UnknownGrainEdges", { "--grain-edges", "round" }, nullptr, "the grain edges are hard" },
        BadInput { "UnknownInterpolation", { "--interpolation", "cubic" }, nullptr, "the interpolation is none, linear or sinc" },
        BadInput { "UnknownPressureCurve",
                   { "--pressure-curve", "log" },
                   nullptr,
                   "the pressure curve is classic, linear, square or cube" },
        BadInput { "OptionTakesTheNextArgument", { "--tempo" }, nullptr, "the tempo must be" },
        BadInput { "ScaleThatIsNotOne",
                   { "--tuning", "FOLDER/text.wav" },
                   nullptr,
                   "\"text.wav\", line 2: the file ends before the number of notes" },
        BadInput { "MapThatIsNotOne",
                   { "--keyboard-map", "FOLDER/text.wav" },
                   nullptr,
                   "\"text.wav\", line 1: \"these words are not a sound\" is not the map's size" },
        BadInput { "MissingScale", { "--tuning", "FOLDER/none.scl" }, nullptr, "there is no tuning file" },
        BadInput { "StateThatIsNotOne", { "--state", "FOLDER/text.wav" }, nullptr, "is not a saved Tessolark state" },
        BadInput { "StateThatIsAFolder", { "--state", "FOLDER" }, nullptr, "is a folder" }),
    [] (const testing::TestParamInfo<BadInput>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (Renderer, ReplacesAnExistingFileOnlyWithForce)
{
    Folder folder;
    const auto output = folder.file ("out.wav");
    output.replaceWithText ("keep me");

    // Without `--force` the old content has to survive unchanged, so it is read back as text as
    // well as the status being checked.
    const auto refused = render ({ path (demoMidi), path (output) });
    EXPECT_EQ (refused.exitStatus, 2);
    EXPECT_NE (refused.err.find ("already exists; add --force"), std::string::npos) << refused.err;
    EXPECT_EQ (output.loadFileAsString(), "keep me");

    const auto forced = render ({ "--force", path (demoMidi), path (output) });
    EXPECT_EQ (forced.exitStatus, 0) << forced.err;
    EXPECT_NE (readWav (output), nullptr);
    // The replaced file is the only name left, so the forced render did not leave its temporary
    // file beside it.
    EXPECT_EQ (folder.names(), juce::StringArray ("out.wav"));
}

TEST (Renderer, InterruptedRenderLeavesNoFile)
{
    Folder folder;
    // An hour of tail at 8000 samples per second makes 28.8 million samples a channel, so the
    // render is still busy when the signal arrives.
    ProgramRunner running ({ renderer, "--tail", "3600", "--sample-rate", "8000", "--format", "16", path (demoMidi),
                             path (folder.file ("long.wav")) });
    running.start();

    // Wait until the render is under way, then interrupt it as Ctrl+C would.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // The folder starts empty, so the first name to appear shows that the render has begun
    // writing. The deadline ends the wait if the program fails before that.
    while (folder.names().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_FALSE (folder.names().isEmpty()) << "the render never started writing";

    running.sendSignal (SIGINT);
    const auto result = running.finish();

    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ (result.exitStatus, 130) << result.err;
    EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
    EXPECT_TRUE (folder.names().isEmpty()) << folder.names().joinIntoString (", ");
}

TEST (Renderer, HelpExplainsEveryOptionWithAnExample)
{
    const auto result = render ({ "--help" });
    EXPECT_EQ (result.exitStatus, 0);

    for (const auto* option : { "--sample", "--tempo", "--pattern", "--dividers", "--volume", "--fix-pressure", "--grain-edges",
                                "--follow-midi-tempo", "--lock-to-beat", "--grain-starts", "--state", "--bend-range",
                                "--sample-rate", "--block-size", "--format", "--tail", "--force", "Example" })
        EXPECT_NE (result.out.find (option), std::string::npos) << option;

    // What the program really does: the sound formats it opens, the status a signal leaves.
    const auto text = juce::StringArray::fromTokens (juce::String (result.out), true).joinIntoString (" ").toStdString();
    // The help text was split at white space and joined again with single spaces, so these phrases
    // are found even where the help wraps a line in the middle of one.
    for (const auto* fact : { "a WAV, AIFF, FLAC or Ogg Vorbis file", "128 plus the signal's number" })
        EXPECT_NE (text.find (fact), std::string::npos) << fact;
}

// Inputs and ways of running it that a script, a pipe or a closing terminal produce.
namespace
{
// A Standard MIDI File byte by byte: header (of headerLength bytes, 6 being standard) and one
// track of events given as delta-time-prefixed bytes.
juce::MemoryBlock midiBytes (int division, const std::vector<std::vector<int>>& events, int headerLength = 6)
{
    // The track is built first because its length in bytes has to be written ahead of it.
    juce::MemoryOutputStream track;
    for (const auto& event : events)
        for (auto byte : event)
            track.writeByte ((char) byte);
    // The length is given explicitly because the bytes begin and end with zero, which would end an
    // ordinary C string.
    track.write ("\x00\xff\x2f\x00", 4); // end of track

    juce::MemoryOutputStream file;
    file.write ("MThd", 4);
    file.writeIntBigEndian (headerLength);
    file.writeShortBigEndian (0);
    file.writeShortBigEndian (1);
    file.writeShortBigEndian ((short) division);
    // Fills a header that is longer than usual: a `headerLength` of 10 adds four bytes. A reader
    // that ignored the stated length would look for the track chunk among them.
    for (int extra = 6; extra < headerLength; ++extra)
        file.writeByte (0x55);
    file.write ("MTrk", 4);
    file.writeIntBigEndian ((int) track.getDataSize());
    file << track.getMemoryBlock();
    return file.getMemoryBlock();
}

// Each event begins with its delay in ticks since the event before, then the status byte for
// channel 1, the key and the velocity.
const std::vector<int> noteOnNow { 0x00, 0x90, 69, 100 };
const std::vector<int> noteOffAfterOneTick { 0x01, 0x80, 69, 0 };
// At one tick per quarter note and the slowest tempo a tick lasts 16.777215 seconds.
const std::vector<int> slowestTempo { 0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff };

std::vector<int> deltaTime (int ticks)
{
    // MIDI stores a delay in groups of seven bits, highest group first, with the top bit set on
    // every byte but the last. The lowest group is therefore made first and the others are put in
    // front of it: 96 gives the single byte 0x60, and 21000 gives 0x81 0xa4 0x08. Zero gives one
    // zero byte.
    std::vector<int> bytes { ticks & 0x7f };
    for (ticks >>= 7; ticks > 0; ticks >>= 7)
        bytes.insert (bytes.begin(), 0x80 | (ticks & 0x7f));
    return bytes;
}

std::vector<int> noteOffAfter (int ticks)
{
    auto bytes = deltaTime (ticks);
    bytes.insert (bytes.end(), { 0x80, 69, 0 });
    return bytes;
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

// A named pipe has a name in the folder like a file, but opening one to read normally waits for a
// writer. The renderer has to recognise it beforehand, or it would hang.
bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// Waits until the render has begun writing its hidden temporary file.
bool waitForTemporaryFile (const Folder& folder)
{
    // Relies on the folder holding nothing else: an input file in it would end the wait at once.
    // The result is false if nothing appeared within 60 seconds.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (folder.names().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return ! folder.names().isEmpty();
}
} // namespace

// One row of the signal table; the name serves both as the test's name and in its messages.
struct StoppingSignal
{
    int signal;
    const char* name;
};

static void PrintTo (const StoppingSignal& c, std::ostream* os)
{
    *os << c.name;
}

class RendererStopped : public testing::TestWithParam<StoppingSignal>
{
};

// A closed terminal, a broken pipe, a kill or a crash: only SIGKILL may leave the hidden
// temporary output behind. The output folder is separate, so only the render's own files show.
TEST_P (RendererStopped, BySignalLeavesNoTemporaryFile)
{
    Folder folder;
    // The demo is read from the source folder and the long tail keeps the render running, so the
    // signal meets it while its temporary file exists.
    ProgramRunner running ({ renderer, "--tail", "3600", "--sample-rate", "8000", "--format", "16", path (demoMidi),
                             path (folder.file ("long.wav")) });
    running.start();
    ASSERT_TRUE (waitForTemporaryFile (folder)) << "the render never started writing";

    running.sendSignal (GetParam().signal);
    const auto result = running.finish();

    // The status follows the shell's convention, so SIGTERM, number 15, has to give 143.
    EXPECT_EQ (result.exitStatus, 128 + GetParam().signal) << result.err;
    EXPECT_TRUE (folder.names().isEmpty()) << folder.names().joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (Table, RendererStopped,
                          testing::Values (StoppingSignal { SIGTERM, "SIGTERM" }, StoppingSignal { SIGHUP, "SIGHUP" },
                                           StoppingSignal { SIGPIPE, "SIGPIPE" }, StoppingSignal { SIGQUIT, "SIGQUIT" },
                                           StoppingSignal { SIGUSR1, "SIGUSR1" }, StoppingSignal { SIGSEGV, "SIGSEGV" },
                                           StoppingSignal { SIGALRM, "SIGALRM" }),
                          [] (const testing::TestParamInfo<StoppingSignal>& caseInfo)
                          { return std::string (caseInfo.param.name); });

// Thousands of notes, each with its two lines, into a pipe that nobody reads: the render ends,
// complete, within a short bound, and says on standard error that lines were dropped.
TEST (Renderer, FinishesAndExitsWhenStandardOutputIsNeverRead)
{
    Folder folder;
    std::vector<std::vector<int>> notes;
    // Each note starts on the tick where the one before it ends and lasts one tick. The keys run
    // from 40 to 79 and then repeat.
    for (int i = 0; i < 3000; ++i)
    {
        notes.push_back ({ 0x00, 0x90, 40 + i % 40, 100 });
        notes.push_back ({ 0x01, 0x80, 40 + i % 40, 0 });
    }
    const auto midi = folder.file ("many.mid");
    writeBytes (midi, midiBytes (96, notes)); // 3000 notes of a 96th of a beat
    const auto output = folder.file ("many.wav");

    ProgramRunner running ({ renderer, "--sample-rate", "8000", "--tail", "0", path (midi), path (output) });
    // This has to be set before `start`. A pipe holds only a limited amount, so once it is full, a
    // renderer that insisted on writing each line would wait for ever.
    running.setStandardOutput (ProgramRunner::StandardOutput::neverRead);
    running.start();
    const auto result = running.finish();

    EXPECT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_NE (result.err.find ("lines for standard output could not be written in time and were dropped"), std::string::npos)
        << result.err;
    // Dropping lines may cost only text: the status is 0 and the output still opens as a WAV file.
    EXPECT_NE (readWav (output), nullptr);
}

// Offline nothing is real-time: twenty thousand short notes, far more lines than the instrument's
// ring holds, all reach a standard output that keeps reading, and none is dropped.
TEST (Renderer, WritesEveryLineToAStandardOutputThatKeepsReading)
{
    Folder folder;
    constexpr int numNotes = 20000;
    std::vector<std::vector<int>> notes;
    // The same pattern of notes as in the test above, in greater number. The difference that
    // matters is the reader: `render` collects the output, so here no line may be lost.
    for (int i = 0; i < numNotes; ++i)
    {
        notes.push_back ({ 0x00, 0x90, 40 + i % 40, 100 });
        notes.push_back ({ 0x01, 0x80, 40 + i % 40, 0 });
    }
    const auto midi = folder.file ("many.mid");
    writeBytes (midi, midiBytes (96, notes));

    const auto result = render ({ "--sample-rate", "8000", "--tail", "0", path (midi), path (folder.file ("many.wav")) });

    EXPECT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (result.err.find ("dropped"), std::string::npos) << result.err;
    const auto lines = juce::StringArray::fromLines (juce::String (result.out));
    int started = 0, stopped = 0;
    for (const auto& line : lines)
    {
        // The prefixes are matched as the instrument prints them, including the spelling `stoped`;
        // changing that text in the instrument would bring these counts to zero.
        started += line.startsWith ("noteStarted:") ? 1 : 0;
        stopped += line.startsWith ("note stoped.") ? 1 : 0;
    }
    EXPECT_EQ (started, numNotes);
    EXPECT_EQ (stopped, numNotes + 12) << "each note's stop, and the twelve voices' when the rate is set";
}

// Standard output piped into a reader that has gone (as `| head` does): the render is not lost.
TEST (Renderer, CompletesWhenStandardOutputIsClosed)
{
    Folder folder;
    const auto output = folder.file ("demo.wav");
    ProgramRunner running ({ renderer, path (demoMidi), path (output) });
    // Writing to a pipe without a reader raises SIGPIPE, which ends a program by default. A
    // SIGPIPE sent from outside does stop the render, as `RendererStopped` checks, but a failed
    // write of log lines must not.
    running.setStandardOutput (ProgramRunner::StandardOutput::closed);
    running.start();
    const auto result = running.finish();

    EXPECT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (folder.names(), juce::StringArray ("demo.wav"));
}

// A full disk, here a file size limit: the system's reason, a failure status and nothing left.
TEST (Renderer, WriteFailureGivesTheSystemsReasonAndLeavesNothing)
{
    Folder folder;
    ProgramRunner running ({ renderer, path (demoMidi), path (folder.file ("demo.wav")) });
    // The demo takes about 7.8 seconds of 24-bit stereo, roughly 2 million bytes, so the limit of
    // 100000 is met in the middle of writing.
    running.setFileSizeLimit (100000);
    running.start();
    const auto result = running.finish();

    // A render that fails on the system's side gives status 1, where a refused command line gives
    // 2.
    EXPECT_EQ (result.exitStatus, 1);
    EXPECT_NE (result.err.find ("File too large; nothing was written"), std::string::npos) << result.err;
    EXPECT_TRUE (folder.names().isEmpty()) << folder.names().joinIntoString (", ");
}

TEST (Renderer, MidiHeaderLongerThanSixBytesIsRead)
{
    Folder folder;
    const auto midi = folder.file ("long-header.mid");
    // The header claims ten bytes in place of six. The note lasts 96 ticks at 96 ticks per beat,
    // which is half a second and so 22050 samples with no tail.
    writeBytes (midi, midiBytes (96, { noteOnNow, noteOffAfter (96) }, 10));
    const auto result = render ({ "--tail", "0", path (midi), path (folder.file ("out.wav")) });

    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto reader = readWav (folder.file ("out.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 22050) << "one beat at 120 beats per minute";
}

// The arguments come from a function because they contain paths in a folder that exists only once
// the test runs. The function may also create the files its case needs.
struct Refusal
{
    const char* name;
    std::function<std::vector<std::string> (const Folder&)> arguments; // options and the two files
    const char* expectedMessage;
    int exitStatus;
};

static void PrintTo (const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class RendererRefusesOutright : public testing::TestWithParam<Refusal>
{
};

// Refused at once, with the real cause on one line, and nothing in the folder is touched.
TEST_P (RendererRefusesOutright, WithTheRealCause)
{
    Folder folder;
    // Calling this first lets the case set up its files; only then is the folder listed, so those
    // files count as already there.
    const auto arguments = GetParam().arguments (folder);
    const auto before = folder.names();
    std::vector<std::string> commandLine { renderer };
    commandLine.insert (commandLine.end(), arguments.begin(), arguments.end());
    const auto result = ProgramRunner::run (commandLine, 10000);

    EXPECT_EQ (result.exitStatus, GetParam().exitStatus) << result.err;
    EXPECT_NE (result.err.find (GetParam().expectedMessage), std::string::npos) << result.err;
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (folder.names(), before);
}

namespace
{
// Stores the bytes as `in.mid` and returns the whole argument list, with the options ahead of the
// two files. `out.wav` is only named, not created.
std::vector<std::string> withMidi (const Folder& folder, const juce::MemoryBlock& bytes, std::vector<std::string> options = {})
{
    writeBytes (folder.file ("in.mid"), bytes);
    options.push_back (path (folder.file ("in.mid")));
    options.push_back (path (folder.file ("out.wav")));
    return options;
}

std::vector<std::string> ontoExisting (const Folder& folder, const juce::File& output, std::vector<std::string> options = {})
{
    // `--force` is always passed, so these cases show refusals that the option does not lift, and
    // not the ordinary one for a file that already exists.
    options.insert (options.end(), { "--force", path (demoMidi), path (output) });
    juce::ignoreUnused (folder);
    return options;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Table, RendererRefusesOutright,
    testing::Values (
        Refusal { "SampleIsAFifo",
                  [] (const Folder& f)
                  {
                      makeFifo (f.file ("pipe.wav"));
                      return std::vector<std::string> { "--sample", path (f.file ("pipe.wav")), path (demoMidi),
                                                        path (f.file ("o.wav")) };
                  },
                  "is a FIFO (named pipe), not a file that can be read", 2 },
        Refusal { "MidiFileIsAFifo",
                  [] (const Folder& f)
                  {
                      makeFifo (f.file ("pipe.mid"));
                      return std::vector<std::string> { path (f.file ("pipe.mid")), path (f.file ("o.wav")) };
                  },
                  "is a FIFO (named pipe), not a MIDI file that can be read", 2 },
        Refusal {
            "SampleIsAFolder",
            [] (const Folder& f) {
                return std::vector<std::string> { "--sample", path (f.directory), path (demoMidi), path (f.file ("o.wav")) };
            },
            "is a folder, not a file that can be read", 2 },
        Refusal { "SmpteWithNoTicksPerFrame",
                  [] (const Folder& f) {
                      // The top bit of the division selects SMPTE time. The high byte 0xe7 is -25
                      // as a signed byte, for 25 frames a second, and the low byte gives 0 ticks
                      // per frame, so no tick would have a length.
                      return withMidi (f, midiBytes (0xe700, { noteOnNow, noteOffAfterOneTick }));
                  },
                  "its SMPTE time division has 0 ticks per frame", 2 },
        Refusal { "NoTicksPerQuarterNote",
                  [] (const Folder& f) {
                      return withMidi (f, midiBytes (0, { noteOnNow, noteOffAfterOneTick }));
                  },
                  "its time division is 0 ticks per quarter note", 2 },
        Refusal { "LastEventBillionsOfSecondsAway",
                  [] (const Folder& f) {
                      // The longest delay that four bytes can hold, 268435455 ticks of 16.777215
                      // seconds, comes to about 4.5 billion seconds.
                      return withMidi (f, midiBytes (1, { slowestTempo, noteOnNow, noteOffAfter (0x0fffffff) }));
                  },
                  "a render can last at most 100 hours", 2 },
        Refusal { "MoreThanTheDiskHolds",
                  [] (const Folder& f)
                  {
                      // 21000 ticks last about 352322 seconds, or 97.9 hours, just under the limit
                      // of 100, so the case gets past that check and meets the one for disk space.
                      // At 384000 samples per second and 8 bytes for each stereo float pair, the
                      // file would need about 1.08 million million bytes. The command line itself
                      // is in order, so the status is 1.
                      return withMidi (f, midiBytes (1, { slowestTempo, noteOnNow, noteOffAfter (21000) }),
                                       { "--sample-rate", "384000", "--format", "float" });
                  },
                  "bytes), but", 1 },
        Refusal { "OutputEndsInASlash",
                  [] (const Folder& f) {
                      // The folder `new` does not exist, so it is the slash alone that marks the
                      // path as a folder's.
                      return std::vector<std::string> { path (demoMidi), path (f.directory) + "/new/" };
                  },
                  "ends in \"/\", so it names a folder", 2 },
        Refusal { "ForceOntoAFifo",
                  [] (const Folder& f)
                  {
                      makeFifo (f.file ("out.wav"));
                      return ontoExisting (f, f.file ("out.wav"));
                  },
                  "is a special file (a FIFO, a device or a socket), which is never replaced", 2 },
        Refusal { "OutputIsTheMidiFile",
                  [] (const Folder& f)
                  {
                      writeBytes (f.file ("song.mid"), midiBytes (96, { noteOnNow, noteOffAfter (96) }));
                      // The same path is given as input and output; with `--force` the song would
                      // otherwise be overwritten by its own render.
                      return std::vector<std::string> { "--force", path (f.file ("song.mid")), path (f.file ("song.mid")) };
                  },
                  "is the MIDI file being rendered", 2 },
        Refusal { "OutputIsTheSampleThroughALink",
                  [] (const Folder& f)
                  {
                      writeBytes (f.file ("sound.wav"), makeWav ({ indexRamp (3000) }));
                      // `link.wav` points at `sound.wav`, so the two paths differ while the file
                      // is the same. Comparing the names alone would not find this; the link has
                      // to be followed. The sound has 3000 samples, long enough for a grain, so
                      // its length is no reason to refuse it.
                      f.file ("sound.wav").createSymbolicLink (f.file ("link.wav"), true);
                      return ontoExisting (f, f.file ("link.wav"), { "--sample", path (f.file ("sound.wav")) });
                  },
                  "is the sample being played", 2 }),
    [] (const testing::TestParamInfo<Refusal>& caseInfo) { return std::string (caseInfo.param.name); });
