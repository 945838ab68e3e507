// The built VST3 and LV2 plug-ins in JUCE's own hosts, in this process: they play what the
// instrument plays, keep their state, survive their editor and leave nothing behind.

#include "Performance.h"
#include "PictureDifference.h"
#include "PluginAllocations.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::String lv2Uri = TESSOLARK_LV2_URI;

enum class Format
{
    vst3,
    lv2
};

const char* nameOf (Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

[[maybe_unused]] void PrintTo (Format format, std::ostream* os)
{
    *os << nameOf (format);
}

// One host for the whole run, as a DAW has: the formats and the plug-ins they found.
struct Host
{
    Host()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile (found, TESSOLARK_VST3_BUNDLE);
        if (found.size() == 1)
            vst3Description = *found[0];

        found.clear();
        lv2.searchPathsForPlugins (
            juce::FileSearchPath (juce::File (TESSOLARK_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
        lv2.findAllTypesForFile (found, lv2Uri);
        if (found.size() == 1)
            lv2Description = *found[0];
    }

    juce::AudioPluginFormat& format (Format f) { return f == Format::vst3 ? (juce::AudioPluginFormat&) vst3 : lv2; }
    const juce::PluginDescription& description (Format f) const { return f == Format::vst3 ? vst3Description : lv2Description; }

    std::unique_ptr<juce::AudioPluginInstance> create (Format f, double sampleRate = 44100.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format (f).createInstanceFromDescription (description (f), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static Host& get()
    {
        static Host host;
        return host;
    }

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::PluginDescription vst3Description, lv2Description;
};

// The instrument's own state block, framed as the framework frames XML.
juce::MemoryBlock instrumentState (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// Each host keeps a plug-in's state in its own wrapping: JUCE's VST3 host as an XML element with
// the component's state in base64, its LV2 host as Turtle with the plug-in's state string.
juce::MemoryBlock hostState (juce::AudioPluginInstance& instance, Format format, const juce::MemoryBlock& state)
{
    if (format == Format::vst3)
    {
        juce::XmlElement wrapper ("VST3PluginState");
        wrapper.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (wrapper, block);
        return block;
    }

    juce::MemoryBlock current;
    instance.getStateInformation (current);
    const auto turtle = current.toString();
    const auto key = turtle.indexOf (":StateString>");
    const auto open = turtle.indexOfChar (key, '"');
    const auto close = turtle.indexOfChar (open + 1, '"');
    EXPECT_TRUE (key >= 0 && open > key && close > open) << turtle;
    const auto replaced = turtle.substring (0, open + 1) + state.toBase64Encoding() + turtle.substring (close);
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
}

// The instrument's own state block inside a host's state.
juce::MemoryBlock instrumentStateIn (juce::AudioPluginInstance& instance, Format format)
{
    juce::MemoryBlock host, inner;
    instance.getStateInformation (host);

    if (format == Format::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int) host.getSize());
        if (xml != nullptr)
            if (const auto* component = xml->getChildByName ("IComponent"))
                inner.fromBase64Encoding (component->getAllSubText());
        return inner;
    }

    const auto turtle = host.toString();
    const auto open = turtle.indexOfChar (turtle.indexOf (":StateString>"), '"');
    inner.fromBase64Encoding (turtle.substring (open + 1, turtle.indexOfChar (open + 1, '"')));
    return inner;
}

juce::String stateXml (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String();
}

const juce::String everyValueSet =
    R"(<TessolarkState version="2" sampleFile="" grainStarts="0,13000,27000,41000,55000,69000,83000,97000"
    tempo="172" volume="0.8" fixedVolume="1" pattern="11011110" dividers="1,3,4" grainEdges="soft"
    followHostTempo="1" lockToBeat="1" bendRange="24"/>)";

// Notes only: a VST3 host sends pressure, bend and timbre as parameters, not at their positions.
juce::MidiBuffer notes (double sampleRate, int numSamples)
{
    juce::MidiBuffer midi;
    const int step = (int) (sampleRate * 0.05);
    for (int i = 0, position = 7; position < numSamples - step; ++i, position += step)
    {
        const int channel = 1 + i % 16;
        midi.addEvent (juce::MidiMessage::noteOn (channel, 45 + (i * 7) % 40, (juce::uint8) (20 + (i * 37) % 107)), position);
        midi.addEvent (juce::MidiMessage::noteOff (channel, 45 + (i * 7) % 40), position + step * 3);
    }
    return midi;
}

// Notes with moving pressure, bend and timbre on their own channels, at any sample.
juce::MidiBuffer expressiveNotes (double sampleRate, int numSamples)
{
    juce::MidiBuffer midi;
    juce::Random random (5);
    const int step = (int) (sampleRate * 0.04);

    for (int i = 0, position = 3; position < numSamples - step; ++i, position += step)
    {
        const int channel = 2 + i % 15, note = 40 + random.nextInt (50);
        midi.addEvent (juce::MidiMessage::channelPressureChange (channel, 40 + random.nextInt (88)), position);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, random.nextInt (128)), position);
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))), position + 1);

        for (int change = 1; change < 8; ++change)
        {
            const int at = position + 1 + change * step / 3 + random.nextInt (17);
            midi.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), at);
            midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), at + 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, random.nextInt (128)), at + 2);
        }

        midi.addEvent (juce::MidiMessage::noteOff (channel, note), position + step * 3);
    }
    return midi;
}

// The performance as the instrument itself plays it, in a process of its own.
std::vector<float> playDirectly (const Performance& performance)
{
    const auto folder = juce::File::createTempFile ("tessolark-direct");
    folder.createDirectory();
    const auto input = folder.getChildFile ("performance.bin"), output = folder.getChildFile ("output.raw");
    const auto bytes = performance.toBytes();
    input.replaceWithData (bytes.getData(), bytes.getSize());

    juce::ChildProcess render;
    std::vector<float> samples;
    if (render.start (juce::StringArray { TESSOLARK_DIRECT_RENDER, input.getFullPathName(), output.getFullPathName() },
                      juce::ChildProcess::wantStdErr))
    {
        render.readAllProcessOutput();
        juce::MemoryBlock raw;
        if (render.getExitCode() == 0 && output.loadFileAsData (raw))
            samples.assign (static_cast<const float*> (raw.getData()),
                            static_cast<const float*> (raw.getData()) + raw.getSize() / sizeof (float));
    }

    folder.deleteRecursively();
    return samples;
}

// The performance through the hosted plug-in; the host handles a change of rate its own way.
std::vector<float> playHosted (Format format, Performance performance)
{
    if (performance.rateChange != Performance::RateChange::none)
        performance.rateChange = Performance::RateChange::prepareAgain;

    return performance.play<juce::AudioPluginInstance> (
        [&] (const juce::MemoryBlock& state)
        {
            auto instance = Host::get().create (format, performance.sampleRate, performance.blockSize);
            const auto wrapped = hostState (*instance, format, state);
            instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
            return instance;
        });
}

struct Comparison
{
    size_t firstDifference = std::string::npos;
    float peak = 0.0f;
};

Comparison compare (const std::vector<float>& hosted, const std::vector<float>& direct)
{
    Comparison result;
    for (size_t i = 0; i < std::min (hosted.size(), direct.size()); ++i)
    {
        result.peak = std::max (result.peak, std::abs (direct[i]));
        if (hosted[i] != direct[i] && result.firstDifference == std::string::npos)
            result.firstDifference = i;
    }
    return result;
}

int numThreads()
{
    int count = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        count += entry.isDirectory() ? 1 : 0;
    return count;
}
} // namespace

TEST (PluginHosts, FindTheBuiltPlugins)
{
    EXPECT_EQ (Host::get().vst3Description.name, "Tessolark");
    EXPECT_TRUE (Host::get().vst3Description.isInstrument);
    EXPECT_EQ (Host::get().lv2Description.fileOrIdentifier, lv2Uri);
    EXPECT_TRUE (Host::get().lv2Description.isInstrument);
}

struct GridCase
{
    Format format;
    double sampleRate;
    int blockSize;
};

static void PrintTo (const GridCase& c, std::ostream* os)
{
    *os << nameOf (c.format) << " " << c.sampleRate << " Hz, blocks of " << c.blockSize;
}

class HostGrid : public testing::TestWithParam<GridCase>
{
};

// Sample for sample what the processor itself plays, at every rate and block size a host may use:
// LV2 with its MIDI raw and in place, VST3 with notes only.
TEST_P (HostGrid, PlaysExactlyWhatTheInstrumentPlays)
{
    const auto& c = GetParam();
    Performance performance;
    performance.sampleRate = c.sampleRate;
    performance.blockSize = c.blockSize;
    performance.numSamples = (int) (c.sampleRate * 0.6);
    performance.state = instrumentState (everyValueSet);
    performance.midi = c.format == Format::lv2 ? expressiveNotes (c.sampleRate, performance.numSamples)
                                               : notes (c.sampleRate, performance.numSamples);

    const auto direct = playDirectly (performance);
    const auto hosted = playHosted (c.format, performance);
    ASSERT_EQ (direct.size(), (size_t) performance.numSamples * 2);
    ASSERT_EQ (hosted.size(), direct.size());

    const auto comparison = compare (hosted, direct);
    EXPECT_GT (comparison.peak, 0.01f) << "the performance sounds";
    EXPECT_EQ (comparison.firstDifference, std::string::npos) << "first difference at sample " << comparison.firstDifference;
    for (auto sample : hosted)
        ASSERT_TRUE (std::isfinite (sample) && (sample == 0.0f || std::abs (sample) >= std::numeric_limits<float>::min()));
}

static std::vector<GridCase> grid()
{
    std::vector<GridCase> cases;
    for (auto format : { Format::lv2, Format::vst3 })
        for (auto rate : { 44100.0, 48000.0, 96000.0 })
            for (auto block : { 1, 32, 441, 512, 4096 })
                cases.push_back ({ format, rate, block });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Grid, HostGrid, testing::ValuesIn (grid()),
                          [] (const testing::TestParamInfo<GridCase>& info)
                          {
                              return std::string (nameOf (info.param.format)) + "_" + std::to_string ((int) info.param.sampleRate)
                                     + "Hz_" + std::to_string (info.param.blockSize);
                          });

class HostFormat : public testing::TestWithParam<Format>
{
};

// A change of rate while notes are held: the notes stop, later ones play at the new rate. JUCE's
// LV2 host makes a new instance from the saved state; its VST3 host prepares the same one again.
TEST_P (HostFormat, RateChangeWhileNotesAreHeld)
{
    const auto format = GetParam();
    Performance performance;
    performance.sampleRate = 44100.0;
    performance.blockSize = 256;
    performance.numSamples = 44100;
    performance.rateChange = format == Format::lv2 ? Performance::RateChange::newInstance : Performance::RateChange::prepareAgain;
    performance.rateChangeAt = 20000;
    performance.secondSampleRate = 96000.0;
    performance.state = instrumentState (everyValueSet);
    performance.midi = format == Format::lv2 ? expressiveNotes (44100.0, 44100) : notes (44100.0, 44100);

    const auto direct = playDirectly (performance);
    const auto hosted = playHosted (format, performance);
    ASSERT_EQ (hosted.size(), direct.size());
    const auto comparison = compare (hosted, direct);
    EXPECT_GT (comparison.peak, 0.01f);
    EXPECT_EQ (comparison.firstDifference, std::string::npos) << "first difference at sample " << comparison.firstDifference;
}

// Save, a new instance, restore: the same state back, and the same sound for the same notes.
TEST_P (HostFormat, StateRoundTrip)
{
    const auto format = GetParam();
    auto& host = Host::get();
    auto first = host.create (format);
    const auto wrapped = hostState (*first, format, instrumentState (everyValueSet));
    first->setStateInformation (wrapped.getData(), (int) wrapped.getSize());

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    auto second = host.create (format);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (stateXml (instrumentStateIn (*second, format)), stateXml (instrumentStateIn (*first, format)));
    EXPECT_EQ (stateXml (instrumentStateIn (*second, format)), stateXml (instrumentState (everyValueSet)));

    Performance performance;
    performance.numSamples = 30000;
    performance.midi = notes (44100.0, 30000);
    const auto play = [&] (std::unique_ptr<juce::AudioPluginInstance>& instance)
    { return performance.play<juce::AudioPluginInstance> ([&] (const juce::MemoryBlock&) { return std::move (instance); }); };

    const auto fromFirst = play (first), fromSecond = play (second);
    EXPECT_EQ (compare (fromSecond, fromFirst).firstDifference, std::string::npos);
    EXPECT_GT (compare (fromSecond, fromFirst).peak, 0.01f);
}

// A host closes and reopens editors all the time; the engine keeps the player's values.
TEST_P (HostFormat, EditorOpenedAndClosedRepeatedlyKeepsTheEngineValues)
{
    const auto format = GetParam();
    auto instance = Host::get().create (format);
    const auto wrapped = hostState (*instance, format, instrumentState (everyValueSet));
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    const auto before = stateXml (instrumentStateIn (*instance, format));

    for (int opening = 0; opening < 4; ++opening)
    {
        juce::DocumentWindow window ("host", juce::Colours::black, 0);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        window.clearContentComponent();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    EXPECT_EQ (stateXml (instrumentStateIn (*instance, format)), before);
}

// Load, play and unload twenty times in one process: no crash, and no thread of the plug-in's
// left running (the writer of the instrument's lines included). JUCE's LV2 host unloads the
// library with its last instance, so it must have stopped everything it started by then; its
// VST3 host keeps the module loaded once it has read it.
TEST_P (HostFormat, TwentyLoadPlayUnloadCyclesLeaveNoThreadBehind)
{
    const auto format = GetParam();
    Performance performance;
    performance.numSamples = 4096;
    performance.midi = notes (44100.0, 4096);
    performance.state = instrumentState (everyValueSet);

    playHosted (format, performance); // the host starts what it keeps for itself, its timer thread
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const auto threadsBefore = numThreads();

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        const auto output = playHosted (format, performance);
        ASSERT_EQ (output.size(), 8192u);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Threads that end on their own may take a moment on a loaded machine; one left running never does.
    for (int waited = 0; waited < 10000 && numThreads() != threadsBefore; waited += 50)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (numThreads(), threadsBefore);

    if (format == Format::lv2)
        EXPECT_FALSE (juce::File ("/proc/self/maps").loadFileAsString().contains ("libTessolark.so"))
            << "the library was unloaded";
}

namespace
{
// A song playing at 90 BPM, held at one position: with the follow and lock switches off it changes
// nothing; with either on, the steps change.
struct StillSong : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm (90.0);
        position.setPpqPosition (1.3);
        position.setIsPlaying (true);
        return position;
    }
};

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

struct ParameterCase
{
    const char* name;
    float value; // as the host sets it, 0 to 1
    const char* attribute;
    const char* shown; // the attribute in the instrument's state afterwards
};
} // namespace

// Each setting the host changes reaches the engine before the next block: the state says so, and
// the notes sound different from the same notes without the change.
TEST_P (HostFormat, EveryParameterReachesTheEngine)
{
    const auto format = GetParam();
    StillSong song;
    Performance performance;
    performance.numSamples = 50000;
    for (const auto& [channel, velocity] : { std::pair { 2, 10 }, { 3, 64 }, { 4, 120 } }) // a note in each zone
    {
        performance.midi.addEvent (juce::MidiMessage::noteOn (channel, 50 + channel, (juce::uint8) velocity), 100 * channel);
        performance.midi.addEvent (juce::MidiMessage::noteOff (channel, 50 + channel), 44100);
    }
    // The grain starts pinned: drawn anew, they would differ between the instances compared.
    performance.state = instrumentState (
        R"(<TessolarkState fixedVolume="1" dividers="8,8,8" grainStarts="0,13000,27000,41000,55000,69000,83000,97000"/>)");

    const auto playWith = [&] (const char* name, float value)
    {
        return performance.play<juce::AudioPluginInstance> (
            [&] (const juce::MemoryBlock& state)
            {
                auto instance = Host::get().create (format);
                const auto wrapped = hostState (*instance, format, state);
                instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
                instance->setPlayHead (&song);
                if (name != nullptr)
                {
                    auto* parameter = parameterNamed (*instance, name);
                    EXPECT_NE (parameter, nullptr) << name;
                    if (parameter != nullptr)
                        parameter->setValue (value);
                }
                return instance;
            });
    };
    const auto unchanged = playWith (nullptr, 0.0f);
    ASSERT_GT (compare (unchanged, unchanged).peak, 0.01f);

    std::vector<ParameterCase> cases {
        { "Tempo", 97.0f / 500.0f, "tempo", "97" },         { "Volume", 1.0f, "volume", "1" },
        { "Fix pressure", 0.0f, "fixedVolume", "0" },       { "Divider of zone 0", 5.0f / 99.0f, "dividers", "5,8,8" },
        { "Divider of zone 1", 0.0f, "dividers", "8,0,8" }, { "Divider of zone 2", 3.0f / 99.0f, "dividers", "8,8,3" },
        { "Follow tempo", 1.0f, "followHostTempo", "1" },   { "Lock to beat", 1.0f, "lockToBeat", "1" },
        { "Grain edges", 1.0f, "grainEdges", "soft" },      { "Interpolation", 0.5f, "interpolation", "linear" },
        { "Grain length", 1.0f, "grainLength", "65536" },
    };
    std::vector<std::pair<juce::String, juce::String>> stepNamesAndPatterns;
    for (int step = 0; step < 8; ++step)
        stepNamesAndPatterns.emplace_back ("Step " + juce::String (step + 1),
                                           juce::String ("11111111").replaceSection (step, 1, "0"));
    for (const auto& [name, pattern] : stepNamesAndPatterns)
        cases.push_back ({ name.toRawUTF8(), 0.0f, "pattern", pattern.toRawUTF8() });

    for (const auto& c : cases)
    {
        EXPECT_NE (compare (playWith (c.name, c.value), unchanged).firstDifference, std::string::npos) << c.name;

        auto instance = Host::get().create (format);
        auto* parameter = parameterNamed (*instance, c.name);
        ASSERT_NE (parameter, nullptr) << c.name;
        const auto wrapped = hostState (*instance, format, performance.state);
        instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        instance->prepareToPlay (44100.0, 512);
        parameter->setValue (c.value);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer none;
        instance->processBlock (buffer, none);
        const auto xml = juce::parseXML (stateXml (instrumentStateIn (*instance, format)));
        ASSERT_NE (xml, nullptr) << c.name;
        EXPECT_EQ (xml->getStringAttribute (c.attribute), c.shown) << c.name;
    }
}

// The host shows what the engine plays: a restored state moves the parameters with it (an LV2
// plug-in tells its host of them as it runs, so one block is played).
// Once it has played a performance, the plug-in's own code allocates nothing on the audio thread
// while it plays it again, as a host calls it through the format: zones announced and changed,
// more notes than voices held with pressure, timbre and bend, notes released, the parameters
// moved, and blocks of every size up to the one prepared. Only the framework's code compiled into
// it allocates, in three places its own code fixes: the VST3 wrapper copies its input bus's
// channel map (a vector) in every block; the LV2 client grows its audio buffer, allocating,
// whenever a block is longer than the one before; and the MPE instrument's list of notes grows
// with a note and shrinks, reallocating, as notes end.
TEST_P (HostFormat, TheAudioThreadAllocatesNothingThroughTheWrapper)
{
    const auto format = GetParam();
    auto instance = Host::get().create (format, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // The instrument's own parameters: the host's bypass would stop the instrument being played.
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter())
            parameters.add (parameter);

    const auto play = [&]
    {
        juce::Random random (8);
        int counted = 0, longerThanTheOneBefore = 0, sizeBefore = 512;
        for (int block = 0; block < 160; ++block)
        {
            juce::MidiBuffer midi;
            const auto size = block % 7 == 0 ? 1 + random.nextInt (511) : 512;
            if (block % 40 == 0)
                midi.addEvents (juce::MPEMessages::setLowerZone (block % 80 == 0 ? 15 : 7), 0, -1, 0);
            if (block % 40 < 16)
            {
                const auto channel = 2 + block % 40 % 14;
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + 300 * (block % 5)), 0);
                midi.addEvent (juce::MidiMessage::channelPressureChange (channel, 90), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 64), 0);
                midi.addEvent (juce::MidiMessage::noteOn (channel, 48 + block % 40, (juce::uint8) 100), 0);
            }
            else if (block % 40 < 32)
                midi.addEvent (juce::MidiMessage::noteOff (2 + (block % 40 - 16) % 14, 48 + block % 40 - 16), 0);
            if (block % 4 == 0)
                parameters[block / 4 % parameters.size()]->setValueNotifyingHost (random.nextFloat());

            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, size);
            view.clear();
            PluginAllocations::begin();
            instance->processBlock (view, midi);
            counted += PluginAllocations::end();
            longerThanTheOneBefore += size > sizeBefore ? 1 : 0;
            sizeBefore = size;
        }
        return std::pair (counted, format == Format::vst3 ? 160 : longerThanTheOneBefore);
    };

    PluginAllocations::findPluginCode();
    play(); // what grows to the performance's size grows now
    PluginAllocations::findPluginCode();
    const auto [counted, framework] = play();

    const std::string wrapper = format == Format::vst3
                                    ? "void juce::JuceVST3Component::processAudio<float>(Steinberg::Vst::ProcessData&)"
                                    : "juce::lv2_client::LV2PluginInstance::run(unsigned int)";
    const std::set<std::string> noteList { "juce::MPEInstrument::noteOn(int, int, juce::MPEValue)",
                                           "juce::MPEInstrument::noteOff(int, int, juce::MPEValue)" };
    std::map<std::string, int> byFunction;
    for (const auto& function : PluginAllocations::allocatingFunctions())
        ++byFunction[function];
    std::string where;
    int inTheNoteList = 0;
    for (const auto& [function, count] : byFunction)
    {
        where += "\n  " + std::to_string (count) + " in " + function;
        inTheNoteList += noteList.count (function) > 0 ? count : 0;
        EXPECT_TRUE (function == wrapper || noteList.count (function) > 0) << "an allocation of ours, in " << function;
    }

    EXPECT_EQ (byFunction[wrapper], framework) << where;
    EXPECT_EQ (counted, framework + inTheNoteList) << where;
    EXPECT_LE (inTheNoteList, 40) << "no more than once for each note begun or ended" << where;
}

// A restored state holds through the blocks after it: the instrument's parameters moved at random
// through the host and played, a state taken, moved and played again, the state restored and
// played on: the plug-in still holds the state.
//
// Moves made just before the restore, still waiting for the host's next block, are the host's to
// send or drop: JUCE's VST3 host drops them, its LV2 host sends them with the next block, after
// the restore, and the plug-in takes them there as it takes any move. That part is the LV2 host's
// doing, shown at the end.
TEST_P (HostFormat, ARestoredStateHoldsThroughTheBlocksAfterIt)
{
    const auto format = GetParam();
    auto instance = Host::get().create (format);
    instance->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer none;
    juce::Random random (5);
    const auto moveEveryParameter = [&]
    {
        for (auto* parameter : instance->getParameters())
            if (parameter != instance->getBypassParameter() && parameter->getName (64) != "Program")
                parameter->setValueNotifyingHost (random.nextFloat());
    };
    const auto play = [&] (int blocks)
    {
        for (int block = 0; block < blocks; ++block)
            instance->processBlock (buffer, none);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };
    const auto stateNow = [&] { return stateXml (instrumentStateIn (*instance, format)); };

    moveEveryParameter();
    play (2);
    juce::MemoryBlock taken;
    instance->getStateInformation (taken);
    const auto state = stateNow();
    moveEveryParameter();
    play (2);
    ASSERT_NE (stateNow(), state);

    instance->setStateInformation (taken.getData(), (int) taken.getSize());
    EXPECT_EQ (stateNow(), state) << "right after the restore";
    play (3);
    EXPECT_EQ (stateNow(), state) << "after the blocks that follow it";

    moveEveryParameter();
    instance->setStateInformation (taken.getData(), (int) taken.getSize());
    EXPECT_EQ (stateNow(), state) << "right after a restore with moves waiting";
    play (3);
    if (format == Format::vst3)
        EXPECT_EQ (stateNow(), state) << "the VST3 host dropped the moves waiting";
    else
        EXPECT_NE (stateNow(), state) << "JUCE's LV2 host now drops the moves that wait at a restore: "
                                         "the note on this test can go";
}

TEST_P (HostFormat, ParametersShowARestoredState)
{
    const auto format = GetParam();
    auto instance = Host::get().create (format);
    const auto wrapped = hostState (*instance, format, instrumentState (everyValueSet));
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    instance->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer none;
    instance->processBlock (buffer, none);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const std::pair<const char*, juce::String> shown[] = {
        { "Tempo", "172" },       { "Fix pressure", "On" }, { "Divider of zone 1", "3" }, { "Step 3", "Off" },
        { "Follow tempo", "On" }, { "Lock to beat", "On" }, { "Grain edges", "soft" },
    };
    for (const auto& [name, text] : shown)
    {
        auto* parameter = parameterNamed (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_EQ (parameter->getText (parameter->getValue(), 64), text) << name;
    }
}

namespace
{
// Handles this process's events until the condition holds, within a generous time.
bool handlingEventsUntil (const std::function<bool()>& condition)
{
    for (int waited = 0; waited < 10000 && ! condition(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

// Runs a program while this process keeps handling its window's events; its exit code.
int runWhileHandlingEvents (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command, 0))
        return -1;

    while (child.isRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return (int) child.getExitCode();
}

// What the screen shows of an area, as the X server has it.
juce::Image screenshot (juce::Rectangle<int> area)
{
    const auto file = juce::File::createTempFile (".png");
    runWhileHandlingEvents ({ "import", "-window", "root", "-crop",
                              juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                                  + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                              "+repage", file.getFullPathName() });
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

// xdotool's commands, each word an argument.
void pointer (const juce::String& xdotoolCommands)
{
    auto command = juce::StringArray ("xdotool");
    command.addTokens (xdotoolCommands, " ", {});
    EXPECT_EQ (runWhileHandlingEvents (command), 0) << command.joinIntoString (" ");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

std::vector<int> grainStartsIn (juce::AudioPluginInstance& instance, Format format)
{
    std::vector<int> starts;
    if (const auto xml = juce::parseXML (stateXml (instrumentStateIn (instance, format))))
        for (const auto& item : juce::StringArray::fromTokens (xml->getStringAttribute ("grainStarts"), ",", {}))
            starts.push_back (item.getIntValue());
    return starts;
}

// Where the pop-up menu on the screen stands, or nothing when none shows, once it shows.
juce::Rectangle<int> menuWindowArea()
{
    for (int look = 0; look < 50; ++look)
    {
        juce::ChildProcess search;
        if (search.start ({ "xdotool", "search", "--onlyvisible", "--name", "^menu$", "getwindowgeometry", "--shell" }))
        {
            while (search.isRunning())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            juce::StringPairArray values;
            for (const auto& line : juce::StringArray::fromLines (search.readAllProcessOutput()))
                values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

            if (values["WIDTH"].getIntValue() > 0)
                return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
                         values["HEIGHT"].getIntValue() };
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    return {};
}

int brightness (juce::Colour colour)
{
    return colour.getRed() + colour.getGreen() + colour.getBlue();
}
} // namespace

// The panel's view of the grains in a plug-in editor hosted in a real window, driven with a real
// pointer: a sound of 16000 samples is 40 samples a pixel, so each grain is a band 25 pixels wide,
// its start at x = start / 40 below the 440 pixels of rows.
// The panel opens at the scale the user chose last (kept in the plug-ins' settings file in the user's
// config folder), and the host's window takes its size; a host's own scale factor comes on top.
TEST_P (HostFormat, PanelOpensAtTheUsersScaleAndTheHostsWindowFollows)
{
    const auto settings = juce::File ("~/.config/Tessolark/Panel.settings");
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"panelScale\" val=\"1.5\"/>\n</PROPERTIES>\n"));

    auto instance = Host::get().create (GetParam());
    {
        juce::DocumentWindow window ("scaled", juce::Colours::black, 0);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);

        const auto waitForWidth = [&] (int width)
        {
            for (int look = 0; look < 100 && editor->getWidth() != width; ++look)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            return editor->getWidth();
        };
        EXPECT_EQ (waitForWidth (600), 600);
        EXPECT_EQ (editor->getHeight(), 1245);
        EXPECT_EQ (window.getContentComponent()->getWidth(), 600);

        // With a real pointer: a right click on the panel's background (row 4 stays empty) opens its
        // scale menu, and its items resize the panel; at 200 % its picture is the one at 100 %,
        // twice the size. In the VST3 only: in JUCE's LV2 host, whose plug-in window is embedded,
        // every other right click sent this way opens no menu (the first after the window opens,
        // the third...), whether or not the panel takes the keyboard first; left clicks and drags
        // reach it every time. Not yet understood.
        window.setTopLeftPosition (40, 40);
        const auto chooseSize = [&] (int item, int expectedWidth)
        {
            const auto scale = (float) editor->getWidth() / 400.0f;
            const auto at =
                editor->getScreenPosition() + juce::Point<int> (juce::roundToInt (20 * scale), juce::roundToInt (180 * scale));
            pointer ("mousemove " + juce::String (at.x) + " " + juce::String (at.y) + " click 3");
            const auto menu = menuWindowArea();
            ASSERT_FALSE (menu.isEmpty()) << "no scale menu";
            const auto itemCentre = menu.getY() + menu.getHeight() * (2 * item + 1) / 12;
            pointer ("mousemove " + juce::String (menu.getCentreX()) + " " + juce::String (itemCentre) + " sleep 0.3 click 1");
            EXPECT_EQ (waitForWidth (expectedWidth), expectedWidth) << "item " << item;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000); // the plug-in's own window follows
        };
        if (GetParam() == Format::vst3)
        {
            chooseSize (0, 400);
            const auto atOne = screenshot ({ editor->getScreenX(), editor->getScreenY(), 400, 400 });
            chooseSize (3, 800);
            const auto atTwo = screenshot ({ editor->getScreenX(), editor->getScreenY(), 800, 800 });
            ASSERT_TRUE (atOne.isValid() && atTwo.isValid());
            EXPECT_LT (meanPictureDifference (atTwo.rescaled (400, 400, juce::Graphics::highResamplingQuality), atOne), 6.0);
            chooseSize (2, 600);
        }

        editor->setScaleFactor (2.0f);
        EXPECT_EQ (waitForWidth (1200), 1200) << "the host's factor on top of the user's";
        editor->setScaleFactor (1.0f);
        EXPECT_EQ (waitForWidth (600), 600);
    }
    settings.deleteFile();
}

TEST_P (HostFormat, GrainViewInARealWindowShowsAndShapesTheGrains)
{
    const auto format = GetParam();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("grain-view", "");
    folder.createDirectory();
    const auto sound = folder.getChildFile ("ramp.wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (sound.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> ramp (1, 16000);
        for (int k = 0; k < 16000; ++k)
            ramp.setSample (0, k, 0.2f + 0.7f * (float) k / 16000.0f);
        ASSERT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (ramp, 0, 16000));
    }

    auto instance = Host::get().create (format);
    const auto state = instrumentState ("<TessolarkState sampleFile=\"" + sound.getFullPathName()
                                        + "\" grainStarts=\"0,2000,4000,6000,8000,10000,12000,14000\" tempo=\"150\" "
                                          "fixedVolume=\"1\" pattern=\"11111111\" dividers=\"1,1,1\"/>");
    const auto wrapped = hostState (*instance, format, state);
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    instance->prepareToPlay (44100.0, 512);
    ASSERT_EQ (grainStartsIn (*instance, format), (std::vector<int> { 0, 2000, 4000, 6000, 8000, 10000, 12000, 14000 }));

    juce::DocumentWindow window ("grains", juce::Colours::black, 0);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
    ASSERT_NE (editor, nullptr);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    const auto view = juce::Rectangle<int> (0, 440, 400, 120) + editor->getScreenPosition();
    const auto atView = [&] (int x, int y) { return juce::String (view.getX() + x) + " " + juce::String (view.getY() + y); };

    // Nothing covers the panel from its first paint (the framework's splash badge used to darken its
    // bottom right corner for seconds): there the view shows its own background, below the sound
    // and right of the bands, in the first picture of the window painted. Until then the window is
    // black: the loop waits for that first paint (up to 20 s), and judges only the picture after it.
    const juce::Colour viewBackground (0xff1b2327);
    auto shot = screenshot (view);
    for (int look = 0; look < 100 && shot.isValid() && shot.getPixelAt (399, 119) == juce::Colours::black; ++look)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        shot = screenshot (view);
    }
    ASSERT_TRUE (shot.isValid());
    ASSERT_EQ (shot.getPixelAt (399, 119), viewBackground) << "the view's corner is covered";

    // Each band's edges, in the grains' colour, where its start puts them (within a pixel).
    const juce::Colour grainColour (0xffe8a33d);
    for (int grain = 0; grain < 8; ++grain)
    {
        const auto x = grain * 50;
        bool edgeFound = false;
        for (int dx = -1; dx <= 1; ++dx)
            edgeFound = edgeFound || (x + dx >= 0 && shot.getPixelAt (x + dx, 100) == grainColour);
        EXPECT_TRUE (edgeFound) << "grain " << grain << " at x " << x;
    }

    // A drag of 40 pixels moves the grain under it by 1600 samples, and nothing else.
    pointer ("mousemove " + atView (60, 70) + " mousedown 1 mousemove " + atView (100, 70) + " mouseup 1");
    EXPECT_EQ (grainStartsIn (*instance, format), (std::vector<int> { 0, 3600, 4000, 6000, 8000, 10000, 12000, 14000 }));

    // A click on grain 5's number locks it: a shuffle leaves it and draws the others anew.
    pointer ("mousemove " + atView (262, 7) + " click 1");
    pointer ("mousemove " + juce::String (editor->getScreenX() + 300) + " " + juce::String (editor->getScreenY() + 20)
             + " click 1");
    const auto shuffled = grainStartsIn (*instance, format);
    ASSERT_EQ (shuffled.size(), 8u);
    EXPECT_EQ (shuffled[5], 10000);
    const std::vector<int> before { 0, 3600, 4000, 6000, 8000, 10000, 12000, 14000 };
    int moved = 0;
    for (size_t grain = 0; grain < 8; ++grain)
        moved += grain != 5 && shuffled[grain] != before[grain] ? 1 : 0;
    EXPECT_GE (moved, 6) << "seven grains drawn anew (one may land where it was)";

    // A held note of pitch 69 reads a sample a sample: after 7 blocks of 512 it plays grain 0 at
    // read position 3584 % 1000 = 584, a line at x = (start + 584) / 40 in the lit band.
    const auto start = shuffled[0];
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 7; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        buffer.clear();
        instance->processBlock (buffer, midi);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    shot = screenshot (view);
    const auto lineX = (start + 584) / 40;
    bool lineFound = false;
    for (int dx = -1; dx <= 1; ++dx)
        lineFound = lineFound || shot.getPixelAt (lineX + dx, 100) == juce::Colours::white;
    EXPECT_TRUE (lineFound) << "the read position's line at x " << lineX;
    const auto litX = start / 40 + (lineX - start / 40 > 12 ? 3 : 20);

    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
    instance->processBlock (buffer, release);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto afterRelease = screenshot (view);
    EXPECT_GT (brightness (shot.getPixelAt (litX, 100)), brightness (afterRelease.getPixelAt (litX, 100)) + 60)
        << "the band is lit while the note sounds";

    window.clearContentComponent();
    editor.reset();
    folder.deleteRecursively();
}

// Init, chosen through the host, brings back the instrument as Init has it, whatever was loaded
// before: on a fresh instrument (which draws grains of its own) and after a restored state.
TEST_P (HostFormat, ChoosingInitThroughTheHostAlwaysLoadsIt)
{
    const auto format = GetParam();
    juce::MemoryBlock init;
    juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("resources/presets").getChildFile ("00-init.tessolark").loadFileAsData (init);
    ASSERT_GT (init.getSize(), 0u);
    const auto isInit = [&] (juce::AudioPluginInstance& instance)
    { return stateXml (instrumentStateIn (instance, format)) == stateXml (init); };

    auto instance = Host::get().create (format);
    int initProgram = -1; // a host lists the programs in an order of its own
    for (int program = 0; program < instance->getNumPrograms(); ++program)
        if (instance->getProgramName (program) == "Init")
            initProgram = program;
    ASSERT_GE (initProgram, 0);

    instance->setCurrentProgram (initProgram);
    EXPECT_TRUE (isInit (*instance)) << "a fresh instrument";

    const auto wrapped = hostState (*instance, format, instrumentState (everyValueSet));
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    ASSERT_FALSE (isInit (*instance));
    instance->setCurrentProgram (initProgram);
    EXPECT_TRUE (isInit (*instance)) << "after a restored state";
}

// A controller's pitch-bend range (RPN 0, ±48) holds through a program chosen in the host, whose
// state holds the setting's ±12: a note bent after the program sounds as it does where the range
// came after the program, not as at ±12. (JUCE's VST3 host turns a controller's CCs into parameter
// changes and passes no RPN on, so only the LV2 can be told a range this way; the processor's own
// tests cover the rest.)
TEST_P (HostFormat, AControllersBendRangeHoldsThroughAProgramChange)
{
    const auto format = GetParam();
    if (format == Format::vst3)
        GTEST_SKIP() << "JUCE's VST3 host passes no RPN on to the plug-in";

    const auto programNamed = [] (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (int program = 0; program < instance.getNumPrograms(); ++program)
            if (instance.getProgramName (program) == name)
                return program;
        return -1;
    };
    const auto rangeOf48 = [] { return juce::MidiRPNGenerator::generate (2, 0, 48 << 7, false, true); };
    const auto bentNote = []
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (2, 16383), 0);
        midi.addEvent (juce::MidiMessage::channelPressureChange (2, 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
        return midi;
    };
    const auto play = [] (juce::AudioPluginInstance& instance, juce::MidiBuffer first)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        std::vector<float> heard;
        for (int block = 0; block < 16; ++block)
        {
            buffer.clear();
            instance.processBlock (buffer, first);
            first.clear();
            heard.insert (heard.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return heard;
    };

    auto changed = Host::get().create (format), direct = Host::get().create (format);
    // Each instance's own list: JUCE's LV2 host may list the same programs in another order.
    const auto glass = programNamed (*changed, "Glass Bells"), init = programNamed (*changed, "Init"),
               directInit = programNamed (*direct, "Init");
    ASSERT_GE (glass, 0);
    ASSERT_GE (init, 0);
    ASSERT_GE (directInit, 0);
    juce::AudioBuffer<float> buffer (2, 512);

    changed->prepareToPlay (44100.0, 512);
    changed->setCurrentProgram (glass);
    auto range = rangeOf48();
    changed->processBlock (buffer, range);
    changed->setCurrentProgram (init);
    juce::MidiBuffer none;
    changed->processBlock (buffer, none); // a host may apply the program with its next block

    direct->prepareToPlay (44100.0, 512);
    direct->setCurrentProgram (directInit);
    range = rangeOf48();
    direct->processBlock (buffer, range);
    direct->processBlock (buffer, none);

    auto plain = Host::get().create (format);
    plain->prepareToPlay (44100.0, 512);
    plain->setCurrentProgram (programNamed (*plain, "Init"));
    plain->processBlock (buffer, none);
    plain->processBlock (buffer, none);

    const auto afterTheProgram = play (*changed, bentNote()), rangeAfter = play (*direct, bentNote());
    EXPECT_GT (*std::max_element (rangeAfter.begin(), rangeAfter.end()), 0.01f);
    EXPECT_TRUE (play (*plain, bentNote()) != rangeAfter) << "the controller's range is not heard at all";
    EXPECT_TRUE (afterTheProgram == rangeAfter) << "the program change took back the controller's range";
}

// The factory presets are the plug-in's programs: each, chosen from the host's program list, comes
// back as the state it holds, moves the parameters the host shows, and plays twelve moderately
// pressed notes audibly, without clipping (their levels are judged without a host, where the
// pressure arrives with the notes, not once a block as JUCE's VST3 host sends it).
TEST_P (HostFormat, FactoryPresetsLoadAsProgramsThroughTheHost)
{
    const auto format = GetParam();
    auto instance = Host::get().create (format);
    const auto folder = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("resources/presets");
    auto lines = juce::StringArray::fromLines (folder.getChildFile ("presets.txt").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), 12);
    // A VST3 host shows the current program: after the factory presets comes "(custom)", for what
    // plays after any other load. An LV2 host shows none, and would list it as a preset.
    const auto custom = format == Format::vst3 ? 1 : 0;
    ASSERT_EQ (instance->getNumPrograms(), lines.size() + custom);
    if (format == Format::vst3)
        EXPECT_EQ (instance->getProgramName (lines.size()), "(custom)");
    auto* tempo = parameterNamed (*instance, "Tempo");
    ASSERT_NE (tempo, nullptr);

    // A host lists them in an order of its own (JUCE's LV2 host by their URIs): each by its name.
    // A fresh instrument is on program 0, which is chosen last, from another.
    std::set<juce::String> loaded;
    for (int step = 1; step <= lines.size(); ++step)
    {
        const auto i = step % lines.size();
        const auto name = instance->getProgramName (i);
        juce::StringArray fields;
        for (const auto& candidate : lines)
            if (juce::StringArray::fromTokens (candidate, "|", {})[1] == name)
                fields = juce::StringArray::fromTokens (candidate, "|", {});
        ASSERT_EQ (fields.size(), 3) << "the host lists a program " << name << " that is no factory preset";
        loaded.insert (name);
        instance->setCurrentProgram (i);

        // The instrument's state; JUCE's VST3 wrapper adds data of its own after it.
        juce::MemoryBlock expected;
        folder.getChildFile (fields[0]).loadFileAsData (expected);
        const auto state = instrumentStateIn (*instance, format);
        EXPECT_TRUE (state.getSize() >= expected.getSize()
                     && std::memcmp (state.getData(), expected.getData(), expected.getSize()) == 0)
            << fields[1];
        instance->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer none;
        instance->processBlock (buffer, none);

        // An LV2 plug-in tells its host of its parameters as it runs. (JUCE's VST3 host hears of a
        // program's values only from the plug-in's own message thread, which it does not run.)
        const auto xml = juce::parseXML (stateXml (expected));
        ASSERT_NE (xml, nullptr);
        const auto presetTempo = xml->getStringAttribute ("tempo");
        if (format == Format::lv2)
            EXPECT_TRUE (handlingEventsUntil ([&] { return tempo->getText (tempo->getValue(), 64) == presetTempo; }))
                << fields[1] << ": the host shows a tempo of " << tempo->getText (tempo->getValue(), 64);

        juce::MidiBuffer notes;
        for (int note = 0; note < 12; ++note)
        {
            notes.addEvent (juce::MidiMessage::channelPressureChange (note + 1, 96), 0);
            notes.addEvent (juce::MidiMessage::noteOn (note + 1, 57 + note, (juce::uint8) (20 + 9 * note)), 0);
        }
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 86; ++block) // a second
        {
            buffer.clear();
            instance->processBlock (buffer, notes);
            notes.clear();
            peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 512));
            for (int sample = 0; sample < 512; ++sample)
                finite = finite && std::isfinite (buffer.getSample (0, sample));
        }
        juce::MidiBuffer release;
        for (int note = 0; note < 12; ++note)
            release.addEvent (juce::MidiMessage::allNotesOff (note + 1), 0);
        instance->processBlock (buffer, release);

        EXPECT_TRUE (finite) << fields[1];
        EXPECT_GT (peak, 0.01f) << fields[1];
        EXPECT_LT (peak, 1.0f) << fields[1];
    }

    EXPECT_EQ (loaded.size(), (size_t) lines.size()) << "every preset once";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostFormat, testing::Values (Format::lv2, Format::vst3),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (nameOf (info.param)); });
