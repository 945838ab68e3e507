#include "EngineTestSupport.h"
#include "Tuning/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// Scala tunings: the files read as the formats say, refused with their line and reason; the keys
// measured sounding at their tuned frequencies, bent on top; unmapped keys silent; the tuning kept
// by the state, undo and the renderer's options.
namespace
{
constexpr double middleC = 261.6255653005986; // key 60 in twelve-tone equal temperament

juce::String nineteenEqual()
{
    juce::String text = "! 19edo.scl\n!\n19 equal divisions of the octave\n 19\n!\n";
    for (int step = 1; step < 19; ++step)
        text << juce::String (1200.0 * step / 19.0, 6) << "\n";
    return text + "2/1\n";
}

const juce::String justScale = "Ptolemy's intense diatonic\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n";
const double justRatios[] = { 1.0, 9.0 / 8.0, 5.0 / 4.0, 4.0 / 3.0, 3.0 / 2.0, 5.0 / 3.0, 15.0 / 8.0 };

// The just scale on the white keys, C on key 60, its A (key 69) at 432 Hz; the black keys play
// nothing. Windows line ends.
const juce::String whiteKeysAt432 = juce::String ("! white keys\r\n12\r\n0\r\n127\r\n60\r\n69\r\n432.0\r\n7\r\n! mapping\r\n")
                                    + "0\r\nx\r\n1\r\nx\r\n2\r\n3\r\nx\r\n4\r\nx\r\n5\r\nx\r\n6\r\n";
const double whiteKeysC = 432.0 / (5.0 / 3.0);

Tuning tuningOf (const juce::String& scale, const juce::String& map = {})
{
    const auto made = Tuning::fromTexts (scale, map);
    EXPECT_TRUE (made.tuning.has_value()) << made.problem;
    return made.tuning.value_or (Tuning());
}

// A sine of period 100 samples (441 Hz at 44.1 kHz): the period divides the grain and every start,
// so a grain read at any speed is one unbroken sine.
Rig& sineRig (Rig& rig)
{
    std::vector<float> sine (20000);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (double) n / 100.0));

    EXPECT_TRUE (rig.processor.loadNewSample (readerFor (makeWav ({ sine })).get()));
    EXPECT_TRUE (rig.sample.setGrainStartPositions ({ 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000 }));
    rig.processor.setFixedVolume (true);
    rig.processor.setTempo (30);
    rig.processor.setSetting (Settings::interpolation, (float) Interpolation::linear);
    return rig;
}

// The frequency of a steady tone, from its rising zero crossings (each placed between its samples).
double measuredFrequency (const std::vector<float>& out, int from, int to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int n = from; n < to; ++n)
        if (out[(size_t) n - 1] < 0.0f && out[(size_t) n] >= 0.0f)
        {
            const auto at = n - 1 + out[(size_t) n - 1] / (out[(size_t) n - 1] - out[(size_t) n]);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }

    return crossings > 1 ? sampleRate * (crossings - 1) / (last - first) : 0.0;
}

double centsBetween (double frequency, double expected)
{
    return 1200.0 * std::log2 (frequency / expected);
}
} // namespace

// Every form of pitch line the format allows, as its description lists them.
TEST (Tuning, ReadsEveryFormOfPitchLine)
{
    const auto read =
        ScalaScale::read ("! forms.scl\n\n 9\n81/64\n408.0\n408.\n5\n-5.0\n10/20\n100.0 cents\n 100.0 C#\n 5/4   E\\\n");
    ASSERT_TRUE (std::holds_alternative<ScalaScale> (read)) << std::get<TuningFileLines::Problem> (read).describe();
    const auto& scale = std::get<ScalaScale> (read);

    EXPECT_EQ (scale.getDescription(), "");
    const double expected[] = {
        1200.0 * std::log2 (81.0 / 64.0), 408.0, 408.0, 1200.0 * std::log2 (5.0), -5.0, -1200.0, 100.0, 100.0,
        1200.0 * std::log2 (1.25)
    };
    for (int degree = 1; degree <= 9; ++degree)
        EXPECT_NEAR (scale.centsOf (degree), expected[degree - 1], 1.0e-9) << "degree " << degree;

    EXPECT_NEAR (scale.centsOf (10), 1200.0 * std::log2 (1.25) + 1200.0 * std::log2 (81.0 / 64.0), 1.0e-9) << "over the period";
    EXPECT_NEAR (scale.centsOf (-1), 100.0 - 1200.0 * std::log2 (1.25), 1.0e-9) << "under degree 0";
}

struct BrokenFile
{
    const char* name;
    Tuning::File kind;
    const char* text;
    int line;
    const char* reason;
};

void PrintTo (const BrokenFile& c, std::ostream* os)
{
    *os << c.name;
}

class TuningRefuses : public testing::TestWithParam<BrokenFile>
{
};

// Refused with the line and the reason, and the tuning in use stays.
TEST_P (TuningRefuses, ABrokenFileWithItsLineAndReason)
{
    const auto& c = GetParam();
    const auto current = tuningOf (nineteenEqual());
    const auto made = current.with (c.kind, c.text);

    EXPECT_FALSE (made.tuning.has_value());
    EXPECT_TRUE (made.problem.startsWith ("line " + juce::String (c.line) + ": ")) << made.problem;
    EXPECT_TRUE (made.problem.contains (c.reason)) << made.problem;
}

constexpr auto scale = Tuning::File::scale;
constexpr auto map = Tuning::File::keyboardMap;

INSTANTIATE_TEST_SUITE_P (
    Table, TuningRefuses,
    testing::Values (
        BrokenFile { "EmptyScale", scale, "", 1, "the file ends before the scale's description" },
        BrokenFile { "OnlyComments", scale, "! a\n! b\n", 3, "the file ends before the scale's description" },
        BrokenFile { "NoCount", scale, "a scale\n", 2, "the file ends before the number of notes" },
        BrokenFile { "CountInWords", scale, "a scale\ntwelve\n", 2, "\"twelve\" is not a number of notes" },
        BrokenFile { "NegativeCount", scale, "a scale\n-3\n", 2, "\"-3\" is not a number of notes" },
        BrokenFile { "TooManyNotes", scale, "a scale\n5000\n", 2, "more than 4096 notes" },
        BrokenFile { "FewerPitchesThanCounted", scale, "a scale\n3\n100.0\n! two\n200.0\n", 6, "the file ends at note 2 of 3" },
        BrokenFile { "PitchInWords", scale, "a scale\n2\n100.0\nfifth\n", 4, "\"fifth\" is neither cents nor a ratio" },
        BrokenFile { "PeriodAfterLetters", scale, "a scale\n1\n1e3.0\n", 3, "is neither cents nor a ratio" },
        BrokenFile { "NegativeRatio", scale, "a scale\n1\n-3/2\n", 3, "\"-3/2\" is no ratio above zero" },
        BrokenFile { "ZeroDenominator", scale, "a scale\n1\n3/0\n", 3, "is no ratio above zero" },
        BrokenFile { "SlashAlone", scale, "a scale\n1\n3/\n", 3, "a/b needs whole numbers" },
        BrokenFile { "RatioTooLarge", scale, "a scale\n1\n4294967296/1\n", 3, "its numbers go up to 2147483647" },
        BrokenFile { "MorePitchesThanCounted", scale, "a scale\n1\n2/1\n\n3/1\n", 5, "more notes than the 1 that line 2 gives" },
        BrokenFile { "EmptyMap", map, "", 1, "the file ends before the map's size" },
        BrokenFile { "SizeInWords", map, "twelve\n", 1, "\"twelve\" is not the map's size from 0 to 4096" },
        BrokenFile { "KeyPastTheKeyboard", map, "0\n0\n128\n", 3, "\"128\" is not the last key to retune from 0 to 127" },
        BrokenFile { "LastKeyBelowFirst", map, "0\n100\n20\n60\n69\n440\n0\n", 3, "the last key to retune is below the first" },
        BrokenFile { "ZeroFrequency", map, "0\n0\n127\n60\n69\n0\n0\n", 6, "\"0\" is not a frequency in hertz above 0" },
        BrokenFile { "FrequencyInWords", map, "0\n0\n127\n60\n69\nA\n0\n", 6, "is not a frequency in hertz" },
        BrokenFile { "NoFormalOctave", map, "0\n0\n127\n60\n69\n440\n", 7,
                     "the file ends before the degree of the formal octave" },
        BrokenFile { "EntryInWords", map, "2\n0\n127\n60\n60\n261.6\n12\n0\ny\n", 9, "\"y\" is neither a degree nor x" },
        BrokenFile { "MoreEntriesThanItsSize", map, "1\n0\n127\n60\n60\n261.6\n12\n0\n1\n", 9,
                     "more keys in the pattern than the map's size, 1" },
        BrokenFile { "ReferenceKeyUnmapped", map, "2\n0\n127\n60\n61\n277\n12\n0\nx\n", 5,
                     "the reference key 61 plays no degree" }),
    [] (const testing::TestParamInfo<BrokenFile>& caseInfo) { return std::string (caseInfo.param.name); });

// Measured on a sine: each key at its tuned frequency (the read speed its frequency over 440 Hz),
// bent on top in twelve-tone semitones, within half a cent.
TEST (Tuning, KeysSoundAtTheirTunedFrequencies)
{
    struct Case
    {
        const char* name;
        juce::String scale, map;
        int key;
        int bend14Bit;
        double expectedHertz;
    };
    const auto bentTwoSemitones = 8192 + juce::roundToInt (8191.0 * 2.0 / 12.0); // of the 12-semitone range
    const auto semitonesBent = juce::MPEValue::from14BitInt (bentTwoSemitones).asSignedFloat() * 12.0;
    const auto twoSemitonesBent = std::pow (2.0, semitonesBent / 12.0);
    const Case cases[] = {
        { "19-EDO, five steps up", nineteenEqual(), {}, 65, 8192, middleC * std::pow (2.0, 5.0 / 19.0) },
        { "19-EDO, a period down", nineteenEqual(), {}, 41, 8192, middleC / 2.0 },
        { "19-EDO, bent", nineteenEqual(), {}, 62, bentTwoSemitones, middleC * std::pow (2.0, 2.0 / 19.0) * twoSemitonesBent },
        { "just, its fifth", justScale, {}, 64, 8192, middleC * 1.5 },
        { "just, past its period", justScale, {}, 68, 8192, middleC * 2.0 * 9.0 / 8.0 },
        { "mapped, the reference key", justScale, whiteKeysAt432, 69, 8192, 432.0 },
        { "mapped, its third", justScale, whiteKeysAt432, 64, 8192, whiteKeysC * 5.0 / 4.0 },
        { "mapped, a formal octave up", justScale, whiteKeysAt432, 74, 8192, whiteKeysC * 2.0 * 9.0 / 8.0 },
        { "mapped, a formal octave down", justScale, whiteKeysAt432, 55, 8192, whiteKeysC / 2.0 * 3.0 / 2.0 },
        // Its pattern gives successive semitones to the white keys: B plays a semitone above A.
        { "a map over equal temperament",
          {},
          whiteKeysAt432.replace ("432.0", "440.0"),
          71,
          8192,
          440.0 * std::pow (2.0, 1.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        sineRig (rig).processor.useTuning (tuningOf (c.scale, c.map));
        const auto out = rig.render (40000, longNote (c.key, c.bend14Bit));
        const auto measured = measuredFrequency (out, 2000, 40000, 44100.0);
        EXPECT_NEAR (centsBetween (measured, c.expectedHertz * 441.0 / 440.0), 0.0, 0.5) << c.name << ": " << measured << " Hz";
    }
}

// Without a tuning every key reads exactly as ever; a scale of twelve equal steps gives the same
// pitches to far below a cent.
TEST (Tuning, TwelveEqualStepsAsAScalePlayTheKeysOfEqualTemperament)
{
    const auto equal = Tuning().frequencies();
    const auto asScale =
        tuningOf ("twelve\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n")
            .frequencies();

    for (size_t key = 0; key < equal.size(); ++key)
    {
        EXPECT_NEAR (equal[key], 440.0 * std::pow (2.0, ((double) key - 69.0) / 12.0), 1.0e-9 * equal[key]) << "key " << key;
        EXPECT_NEAR (asScale[key], equal[key], 1.0e-9 * equal[key]) << "key " << key;
    }
}

// A key the map leaves out is silent and takes no voice: with twelve of them held, a mapped key
// still sounds.
TEST (Tuning, UnmappedKeysAreSilentAndTakeNoVoice)
{
    Rig rig;
    sineRig (rig).processor.useTuning (tuningOf (justScale, whiteKeysAt432));

    juce::MidiBuffer blackKeys;
    for (const int key : { 49, 51, 54, 56, 58, 61, 63, 66, 68, 70, 73, 75 })
        blackKeys.addEvent (noteOn (1, key, 100), 0);
    const auto silent = rig.render (4096, blackKeys);
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float s) { return s == 0.0f; }));

    const auto out = rig.render (40000, longNote (69));
    EXPECT_NEAR (centsBetween (measuredFrequency (out, 2000, 40000, 44100.0), 432.0 * 441.0 / 440.0), 0.0, 0.5);
}

// The state carries the files' text: a session recalls its tuning without the files, sample for
// sample; a state without one plays equal temperament, and one whose tuning is no scale keeps the
// tuning in use. A new tuning is one step of the undo history; a refused file changes nothing.
TEST (Tuning, TheStateCarriesTheTuningAndUndoTakesItBack)
{
    TemporaryFolder folder;
    Rig saved;
    sineRig (saved);
    const auto scaleFile = folder.file ("just.scl"), mapFile = folder.file ("white.kbm");
    scaleFile.replaceWithText (justScale);
    mapFile.replaceWithText (whiteKeysAt432);
    ASSERT_TRUE (saved.processor.loadTuningFile (Tuning::File::scale, scaleFile).isEmpty());
    ASSERT_TRUE (saved.processor.loadTuningFile (Tuning::File::keyboardMap, mapFile).isEmpty());
    EXPECT_EQ (saved.processor.getTuning().getName(), "Ptolemy's intense diatonic, mapped");

    juce::MemoryBlock state;
    saved.processor.getStateInformation (state);
    folder.directory.deleteRecursively();

    Rig restored;
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.processor.getTuning() == saved.processor.getTuning());
    EXPECT_EQ (restored.processor.getTuning().getMapText(), whiteKeysAt432) << "its line ends kept";
    EXPECT_EQ (restored.render (8000, longNote (64)), saved.render (8000, longNote (64)));

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->setAttribute ("tuning", "a scale\nof words\n");
    juce::MemoryBlock broken;
    juce::AudioProcessor::copyXmlToBinary (*xml, broken);
    restored.processor.setStateInformation (broken.getData(), (int) broken.getSize());
    EXPECT_TRUE (restored.processor.getTuning() == saved.processor.getTuning()) << "a broken tuning is left out";

    juce::MemoryBlock untuned;
    QuorvexAudioProcessor().getStateInformation (untuned);
    EXPECT_FALSE (juce::String (static_cast<const char*> (untuned.getData()) + 8).contains ("tuning=")) << "nothing written";
    restored.processor.setStateInformation (untuned.getData(), (int) untuned.getSize());
    EXPECT_TRUE (restored.processor.getTuning().isEqualTemperament());

    auto& undo = saved.processor.getUndoManager();
    EXPECT_TRUE (
        saved.processor.loadTuningFile (Tuning::File::scale, folder.file ("gone.scl")).contains ("there is no tuning file"));
    EXPECT_EQ (saved.processor.getTuning().getName(), "Ptolemy's intense diatonic, mapped") << "a refused file changes nothing";

    saved.processor.useEqualTemperament();
    EXPECT_TRUE (saved.processor.getTuning().isEqualTemperament());
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (saved.processor.getTuning().getName(), "Ptolemy's intense diatonic, mapped");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (saved.processor.getTuning().getName(), "Ptolemy's intense diatonic");
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (saved.processor.getTuning().getName(), "Ptolemy's intense diatonic, mapped");
}
