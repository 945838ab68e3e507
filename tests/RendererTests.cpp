/*
 * Runs the command-line renderer as a child process and judges it by exit status, the two captured
 * streams and the files it leaves. Each test that writes files works in its own Folder, whose
 * listing exposes unexpected output. Most tests go through render, which blocks until the program
 * ends; the interruption test drives ProgramRunner step by step instead. The grain starts that the
 * program prints can be parsed and passed back to repeat a render.
 */
#include "EngineTestSupport.h"
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace TestSupport;

// tessolark-render run as a program, as a script would run it.
namespace
{
const std::string renderer = TESSOLARK_RENDER_PROGRAM;
const auto demoMidi = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("examples/demo.mid");

// A scratch directory that lives as long as the test's local variable. Its destructor also runs
// when an ASSERT returns early, so a failed test cleans up too.
struct Folder
{
    Folder() { directory.createDirectory(); }
    ~Folder() { directory.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }

    // Everything in the folder, hidden files included, so a left-over temporary file shows.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories))
            result.add (entry.getFile().getFileName());
        // Sorted so that two listings can be compared directly, whatever order the directory
        // yields its entries in.
        result.sort (false);
        return result;
    }

    // Initialised before the constructor body runs, so the unused name is chosen first and the
    // directory then created under it.
    juce::File directory =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tessolark-render-test", {});
};

ProgramRunner::Result render (std::vector<std::string> options)
{
    // The program itself must come first in the command line, ahead of its options and the two
    // files.
    options.insert (options.begin(), renderer);
    return ProgramRunner::run (options);
}

std::string path (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// The caller owns the reader, and the reader owns the stream released to it. The result is null
// when the content is not a WAV file, so callers check it before use.
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
}

// One note of pitch 69 from the start of the file, released at `seconds`, at 120 beats per
// minute (the file has no tempo event).
void writeSingleNoteMidi (const juce::File& file, int velocity, double seconds)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) velocity), 0.0);
    // 120 beats per minute is two quarter notes a second, each 960 ticks long: a release at 1.0
    // second falls on tick 1920.
    track.addEvent (juce::MidiMessage::noteOff (1, 69), seconds * 2.0 * 960.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    // This stream appends to an existing file, so the target must be new. Its destructor flushes
    // the data, which makes the file complete by the time the function returns.
    juce::FileOutputStream out (file);
    midi.writeTo (out);
}

juce::String grainStartsFrom (const std::string& err)
{
    // Takes what stands between the option's name and the next closing bracket. Without the option
    // in the text the result is empty, which the demo test relies on to detect a missing line.
    return juce::String (err).fromFirstOccurrenceOf ("--grain-starts ", false, false).upToFirstOccurrenceOf (")", false, false);
}
} // namespace

TEST (Renderer, RendersTheDemoWithTheBuiltInSoundHeadless)
{
    Folder folder;
    const auto output = folder.file ("demo.wav");
    const auto result = render ({ path (demoMidi), path (output) });

    ASSERT_EQ (result.exitStatus, 0) << result.err;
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
    // No grain starts are given here, so the program picks its own and prints them; the repeats
    // below depend on that printed text.
    const auto first = render (
        { "--tempo", "97", "--pattern", "10110111", "--dividers", "2,3,5", path (demoMidi), path (folder.file ("a.wav")) });
    ASSERT_EQ (first.exitStatus, 0) << first.err;

    const auto starts = grainStartsFrom (first.err).toStdString();
    // The first repeat shows that the printed starts are precise enough to reproduce the original
    // render, the second that a fully specified command repeats itself.
    for (const auto* name : { "b.wav", "c.wav" })
    {
        const auto again = render ({ "--tempo", "97", "--pattern", "10110111", "--dividers", "2,3,5", "--grain-starts", starts,
                                     path (demoMidi), path (folder.file (name)) });
        ASSERT_EQ (again.exitStatus, 0) << again.err;
    }

    juce::MemoryBlock a, b, c;
    folder.file ("a.wav").loadFileAsData (a);
    folder.file ("b.wav").loadFileAsData (b);
    folder.file ("c.wav").loadFileAsData (c);
    // Whole files are compared, headers included, so even a differing header field would fail.
    EXPECT_TRUE (a == b);
    EXPECT_TRUE (b == c);
}

// Exactly what the instrument's rules predict: note 69 reads grains at recorded speed; at
// 150 beats per minute and divider 1 a step is 17640 samples, of which 8821 sound.
TEST (Renderer, NoteSixtyNineAtFixedPressurePlaysThePredictedSamples)
{
    Folder folder;
    std::vector<float> ramp;
    // Each value is a distinct, non-zero multiple of 1/32768 that a float holds exactly. An output
    // sample therefore identifies the index it was read from and cannot be mistaken for silence.
    for (int k = 0; k < 20000; ++k)
        ramp.push_back ((float) (k + 1) / 32768.0f);

    const auto sample = folder.file ("ramp.wav");
    const auto wav = makeWav ({ ramp });
    sample.replaceWithData (wav.getData(), wav.getSize());
    const auto midi = folder.file ("note.mid");
    // The note has velocity 10, yet the expected values below contain no velocity factor: with the
    // pressure fixed, only the volume of 0.5 scales them.
    writeSingleNoteMidi (midi, 10, 1.0);

    const auto output = folder.file ("note.wav");
    // Float output keeps the samples exact enough for equality checks. With no tail, the
    // one-second note gives exactly 44100 frames.
    const auto result =
        render ({ "--sample", path (sample), "--fix-pressure", "--volume", "0.5", "--format", "float", "--grain-starts",
                  "0,1000,2000,3000,4000,5000,6000,7000", "--tail", "0", path (midi), path (output) });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto reader = readWav (output);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 44100);
    juce::AudioBuffer<float> out (2, 44100);
    reader->read (&out, 0, 44100, 0, true, true);

    struct Expected
    {
        int position;
        int soundIndex; // -1: silent
    };

    // The index is the step's grain start plus the position modulo the 1000-sample grain. Position
    // 8820 is in step 0 and gives 0 + 820; position 17640 opens step 1 and gives 1000 + 640, not
    // 1000, because the phase runs on across steps. Likewise 26460 gives 1000 + 460 and 35280
    // gives 2000 + 280. The pair 8820 and 8821 marks the last sounding sample of a step and the
    // first silent one.
    for (const auto& e :
         { Expected { 0, 0 }, Expected { 777, 777 }, Expected { 8820, 820 }, Expected { 8821, -1 }, Expected { 17639, -1 },
           Expected { 17640, 1640 }, Expected { 17640 + 8820, 1000 + 460 }, Expected { 35280, 2280 } })
    {
        const float expected = e.soundIndex < 0 ? 0.0f : ramp[(size_t) e.soundIndex] * 0.5f;
        EXPECT_EQ (out.getSample (0, e.position), expected) << "sample " << e.position;
        EXPECT_EQ (out.getSample (1, e.position), expected) << "sample " << e.position;
    }
}

struct BadInput
{
    // Also becomes the test case's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::vector<std::string> options; // before the two files
    const char* midiContent;          // nullptr: the demo; "": no file at all
    const char* expectedMessage;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput; without it, failures would show the struct's raw bytes.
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

    auto midi = demoMidi;
    if (c.midiContent != nullptr)
    {
        midi = folder.file ("input.mid");
        // An empty string leaves the path without a file behind it, which is how the missing-file
        // case is made.
        if (*c.midiContent != 0)
            midi.replaceWithText (c.midiContent);
    }

    // At 900 samples this is shorter than one 1000-sample grain. Both sound fixtures are written
    // for every row, whether its options mention them or not.
    folder.file ("short.wav").replaceWithData (makeWav ({ indexRamp (900) }).getData(), makeWav ({ indexRamp (900) }).getSize());
    folder.file ("text.wav").replaceWithText ("these words are not a sound");

    auto options = c.options;
    // The table is built before any scratch folder exists, so its rows carry a placeholder that is
    // replaced with the real path here.
    for (auto& option : options)
        option = juce::String (option).replace ("FOLDER", folder.directory.getFullPathName()).toStdString();
    // The files follow the options, so a trailing option without a value swallows the MIDI path:
    // "--tempo" then gets a path where a number belongs.
    options.push_back (path (midi));
    options.push_back (path (folder.file ("out.wav")));

    // Taken after the fixtures are written and before the program runs, so any difference later is
    // the program's doing, be it the output or a temporary file.
    const auto before = folder.names();
    const auto result = render (options);

    EXPECT_NE (result.exitStatus, 0);
    EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
    // Counting line breaks holds the program to a single message, with no usage text or second
    // error after it.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (folder.names(), before);
}

// The grain start of 131300 is a boundary case: with a 1000-sample grain it ends at 132300,
// exactly the length of the built-in sound, and is already refused.
INSTANTIATE_TEST_SUITE_P (
    Table, RendererRefuses,
    testing::Values (BadInput { "MissingMidiFile", {}, "", "there is no MIDI file" },
                     BadInput { "NotAMidiFile", {}, "just some words", "is not a Standard MIDI File" },
                     BadInput { "SampleTooShort", { "--sample", "FOLDER/short.wav" }, nullptr, "cannot be played" },
                     BadInput { "SampleNotAWav", { "--sample", "FOLDER/text.wav" }, nullptr, "it is not a WAV, AIFF, FLAC or Ogg Vorbis file" },
                     BadInput { "MissingSample", { "--sample", "FOLDER/none.wav" }, nullptr, "there is no file" },
                     BadInput { "GrainStartPastTheSound",
                                { "--grain-starts", "0,0,0,0,0,0,0,131300" },
                                nullptr,
                                "leaves no room for a whole 1000-sample grain" },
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
                     BadInput { "OptionTakesTheNextArgument", { "--tempo" }, nullptr, "the tempo must be" }),
    [] (const testing::TestParamInfo<BadInput>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (Renderer, ReplacesAnExistingFileOnlyWithForce)
{
    Folder folder;
    const auto output = folder.file ("out.wav");
    output.replaceWithText ("keep me");

    const auto refused = render ({ path (demoMidi), path (output) });
    EXPECT_EQ (refused.exitStatus, 2);
    EXPECT_NE (refused.err.find ("already exists; add --force"), std::string::npos) << refused.err;
    // The refusal must come before the output is touched, so the old text has to survive
    // unchanged.
    EXPECT_EQ (output.loadFileAsString(), "keep me");

    const auto forced = render ({ "--force", path (demoMidi), path (output) });
    EXPECT_EQ (forced.exitStatus, 0) << forced.err;
    // The old content was plain text, so a readable WAV proves that it was replaced.
    EXPECT_NE (readWav (output), nullptr);
    EXPECT_EQ (folder.names(), juce::StringArray ("out.wav"));
}

TEST (Renderer, InterruptedRenderLeavesNoFile)
{
    Folder folder;
    // An hour of tail at 8000 Hz is 28,800,000 frames, which keeps the program busy long enough to
    // be interrupted midway.
    ProgramRunner running ({ renderer, "--tail", "3600", "--sample-rate", "8000", "--format", "16", path (demoMidi),
                             path (folder.file ("long.wav")) });
    running.start();

    // Wait until the render is under way, then interrupt it as Ctrl+C would.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The first entry in the folder, hidden or not, is the sign that writing has begun. The
    // deadline keeps a program that never writes from hanging the suite.
    while (folder.names().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_FALSE (folder.names().isEmpty()) << "the render never started writing";

    running.sendSignal (SIGINT);
    const auto result = running.finish();

    // 130 is 128 plus SIGINT's number 2. ProgramRunner reports the same value for a process simply
    // killed by the signal, so the message and the empty folder are what show that the program
    // handled the interruption itself.
    EXPECT_EQ (result.exitStatus, 130) << result.err;
    EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
    EXPECT_TRUE (folder.names().isEmpty()) << folder.names().joinIntoString (", ");
}

TEST (Renderer, HelpExplainsEveryOptionWithAnExample)
{
    const auto result = render ({ "--help" });
    EXPECT_EQ (result.exitStatus, 0);

    // The last entry is a word from the usage text rather than an option. Streaming the entry into
    // the failure names the one that is absent.
    for (const auto* option : { "--sample", "--tempo", "--pattern", "--dividers", "--volume", "--fix-pressure", "--grain-starts",
                                "--sample-rate", "--block-size", "--format", "--tail", "--force", "Example" })
        EXPECT_NE (result.out.find (option), std::string::npos) << option;
}
