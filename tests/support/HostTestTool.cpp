// tessolark-host-test-tool: small jobs for the tests in hosts we did not write.
//   tessolark-host-test-tool lv2-state DIR URI XML   writes a state for `jalv -l DIR`, holding the
//                                                    instrument state XML as the plug-in stores it
//   tessolark-host-test-tool ardour-state SESSION_DIR XML
//                                                    puts the instrument state XML into the saved
//                                                    Ardour session's Tessolark plug-in, LV2 or VST3,
//                                                    as the plug-in itself would have saved it
//   tessolark-host-test-tool peak FILE.wav [FROM TO] prints the file's peak level, 0 to 1, or its
//                                                    peak between two moments (in seconds)
//   tessolark-host-test-tool compare A.wav B.wav     prints SAME when the two recordings hold the
//                                                    same samples, else where they first differ
//   tessolark-host-test-tool ramp FILE.wav LENGTH    writes a sound whose sample k is (k + 1) / LENGTH
//   tessolark-host-test-tool read-speed FILE.wav LENGTH
//                                                    prints the speed at which a recording of that
//                                                    ramp read it: the commonest step between two
//                                                    sounding samples, in samples of the ramp
//   tessolark-host-test-tool grid-onsets FILE.wav TEMPO_MAP QUARTERS [FIRST]
//                                                    compares where sound starts after silence with
//                                                    a grid line every QUARTERS quarter notes (the
//                                                    first at quarter note FIRST, 0 unless given) of
//                                                    a song whose tempo map is QUARTER_NOTE:BPM,...
//                                                    from sample 0; prints the grid lines, how many
//                                                    onsets match one, the largest error and the
//                                                    largest error in the time between two lines
//                                                    (in ms), and the onsets off the grid
//   tessolark-host-test-tool nonfinite FILE.wav     prints how many samples are not finite
//   tessolark-host-test-tool preset-tempos FOLDER   prints the tempo of each preset in a presets
//                                                    folder, in the order of its presets.txt
//   tessolark-host-test-tool onsets FILE.wav [CHANNEL [BESIDE]]
//                                                    prints where sound starts after silence in the
//                                                    channel (the first unless given), in samples,
//                                                    one onset a line, each with the BESIDE
//                                                    channel's sample there if given

#include "State/PluginState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace
{
std::optional<juce::MemoryBlock> stateBlock (const juce::String& xml)
{
    const auto state = juce::parseXML (xml);
    if (state == nullptr)
        return std::nullopt;

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state, block);
    return block;
}

int writeLv2State (const juce::File& folder, const juce::String& uri, const juce::MemoryBlock& block)
{

    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    folder.createDirectory();
    const bool written =
        folder.getChildFile ("manifest.ttl")
            .replaceWithText (prefixes + "<state.ttl> a pset:Preset ;\n\tlv2:appliesTo <" + uri
                              + "> ;\n\trdfs:seeAlso <state.ttl> .\n")
        && folder.getChildFile ("state.ttl")
               .replaceWithText (prefixes + "<> a pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\tstate:state [\n\t\t<" + uri
                                 + ":StateString> \"" + block.toBase64Encoding() + "\"\n\t] .\n");
    return written ? 0 : 1;
}

// The VST3 preset format that Ardour keeps a VST3 plug-in's state in: "VST3", a version, the class
// id, the offset of the chunk list; the chunks; then "List", their count, and each one's id,
// offset and size. The component's chunk ("Comp") holds the plug-in's own state followed by the
// framework's private data, which ends in its size and "JUCEPrivateData".
juce::MemoryBlock withComponentState (const juce::MemoryBlock& preset, const juce::MemoryBlock& ownState)
{
    juce::MemoryInputStream in (preset, false);
    in.setPosition (40);
    const auto listOffset = in.readInt64();
    in.setPosition (listOffset + 4);
    const auto count = in.readInt();

    struct Chunk
    {
        char id[4];
        juce::MemoryBlock data;
    };
    std::vector<Chunk> chunks;

    for (int i = 0; i < count; ++i)
    {
        Chunk chunk {};
        in.read (chunk.id, 4);
        const auto offset = in.readInt64(), size = in.readInt64();
        chunk.data = juce::MemoryBlock (static_cast<const char*> (preset.getData()) + offset, (size_t) size);

        if (std::memcmp (chunk.id, "Comp", 4) == 0)
        {
            const auto* bytes = static_cast<const char*> (chunk.data.getData());
            const size_t marker = 15; // "JUCEPrivateData"
            juce::int64 privateSize = 0;
            std::memcpy (&privateSize, bytes + size - (juce::int64) marker - 8, 8);
            const auto trailer = (size_t) privateSize + marker + 16;
            juce::MemoryBlock replaced (ownState);
            replaced.append (bytes + size - (juce::int64) trailer, trailer);
            chunk.data = replaced;
        }

        chunks.push_back (chunk);
    }

    juce::MemoryOutputStream out;
    out.write (preset.getData(), 40);
    out.writeInt64 (0); // the list's offset, known at the end
    std::vector<juce::int64> offsets;
    for (const auto& chunk : chunks)
    {
        offsets.push_back ((juce::int64) out.getPosition());
        out.write (chunk.data.getData(), chunk.data.getSize());
    }

    const auto newListOffset = (juce::int64) out.getPosition();
    out.write ("List", 4);
    out.writeInt ((int) chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        out.write (chunks[i].id, 4);
        out.writeInt64 (offsets[i]);
        out.writeInt64 ((juce::int64) chunks[i].data.getSize());
    }

    auto result = out.getMemoryBlock();
    std::memcpy (static_cast<char*> (result.getData()) + 40, &newListOffset, 8);
    return result;
}

// Ardour keeps an LV2 plug-in's state in a folder of the session, a VST3 plug-in's in the session
// file itself.
int writeArdourState (const juce::File& sessionFolder, const juce::MemoryBlock& ownState)
{
    const auto sessionFile = sessionFolder.getChildFile (sessionFolder.getFileName() + ".ardour").existsAsFile()
                                 ? sessionFolder.getChildFile (sessionFolder.getFileName() + ".ardour")
                                 : sessionFolder.getChildFile ("tessolark.ardour");
    auto session = juce::parseXML (sessionFile);
    if (session == nullptr)
        return 1;

    for (auto* route : session->getChildByName ("Routes")->getChildIterator())
        for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
        {
            if (processor->getStringAttribute ("name") != "Tessolark")
                continue;

            if (auto* lv2 = processor->getChildByName ("lv2"))
            {
                const auto folder = sessionFolder.getChildFile ("plugins")
                                        .getChildFile (processor->getStringAttribute ("id"))
                                        .getChildFile (lv2->getStringAttribute ("state-dir"));
                return writeLv2State (folder, processor->getStringAttribute ("unique-id"), ownState);
            }

            if (auto* vst3 = processor->getChildByName ("vst3"))
                if (auto* chunk = vst3->getChildByName ("chunk"))
                {
                    juce::MemoryOutputStream preset;
                    if (! juce::Base64::convertFromBase64 (preset, chunk->getAllSubText().trim()))
                        return 1;

                    const auto replaced = withComponentState (preset.getMemoryBlock(), ownState);
                    juce::MemoryOutputStream encoded;
                    juce::Base64::convertToBase64 (encoded, replaced.getData(), replaced.getSize());
                    chunk->deleteAllTextElements();
                    chunk->addTextElement (encoded.toString());
                    return session->writeTo (sessionFile) ? 0 : 1;
                }
        }

    return 1;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->lengthInSamples > 0 ? std::move (reader) : nullptr;
}

// The peak of the whole file, or of the time between two moments (in seconds).
int printPeak (const juce::File& file, double from = 0.0, double to = -1.0)
{
    const auto reader = readerFor (file);
    if (reader == nullptr)
        return 1;

    const auto start = juce::jlimit ((juce::int64) 0, reader->lengthInSamples, (juce::int64) (from * reader->sampleRate));
    const auto end = to < 0.0 ? reader->lengthInSamples
                              : juce::jlimit (start, reader->lengthInSamples, (juce::int64) (to * reader->sampleRate));
    juce::Range<float> levels[2];
    reader->readMaxLevels (start, end - start, levels, (int) juce::jmin (2u, reader->numChannels));
    const auto peak = juce::jmax (levels[0].getEnd(), -levels[0].getStart(), levels[1].getEnd(), -levels[1].getStart());
    std::printf ("%.6f\n", (double) peak);
    return 0;
}
// How many samples of the file, in any channel, are not numbers or are infinite.
int printNonFinite (const juce::File& file)
{
    const auto reader = readerFor (file);
    if (reader == nullptr || reader->lengthInSamples > (1 << 26))
        return 1;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    long count = 0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            count += std::isfinite (audio.getSample (channel, i)) ? 0 : 1;
    std::printf ("%ld\n", count);
    return 0;
}

int writeRamp (const juce::File& file, int length)
{
    juce::AudioBuffer<float> ramp (1, length);
    for (int k = 0; k < length; ++k)
        ramp.setSample (0, k, (float) (k + 1) / (float) length);

    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), 48000.0, 1, 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (ramp, 0, length) ? 0 : 1;
}

int printReadSpeed (const juce::File& file, int length)
{
    const auto reader = readerFor (file);
    if (reader == nullptr || reader->lengthInSamples > (1 << 24))
        return 1;

    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    std::map<int, int> counts; // steps in hundredths of a ramp sample
    const auto* samples = audio.getReadPointer (0);

    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (samples[i] > 0.0f && samples[i - 1] > 0.0f && samples[i] > samples[i - 1])
            ++counts[juce::roundToInt ((samples[i] - samples[i - 1]) * (float) length * 100.0f)];

    if (counts.empty())
        return 1;

    const auto commonest = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
    std::printf ("%.2f\n", commonest->first / 100.0);
    return 0;
}
// Where the first channel starts sounding after at least a little silence (a sound may hold a
// lone zero).
std::optional<juce::AudioBuffer<float>> wholeRecording (const juce::File& file, double& sampleRate)
{
    const auto reader = readerFor (file);
    if (reader == nullptr || reader->lengthInSamples > (1 << 26))
        return std::nullopt;

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

std::vector<int> onsetsIn (const juce::AudioBuffer<float>& audio, int channel)
{
    if (channel < 0 || channel >= audio.getNumChannels())
        return {};

    const auto* samples = audio.getReadPointer (channel);
    constexpr int shortestSilence = 32;
    std::vector<int> onsets;
    int silent = shortestSilence;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (samples[i] != 0.0f && silent >= shortestSilence)
            onsets.push_back (i);
        silent = samples[i] == 0.0f ? silent + 1 : 0;
    }

    return onsets;
}

std::vector<int> onsetsIn (const juce::File& file, double& sampleRate, int channel = 0)
{
    const auto audio = wholeRecording (file, sampleRate);
    return audio ? onsetsIn (*audio, channel) : std::vector<int>();
}

// The sample at which a song reaches each multiple of `quarters`, up to `length` samples.
std::vector<double> gridLines (const juce::String& tempoMap, double quarters, double first, double sampleRate, int length)
{
    std::vector<std::pair<double, double>> tempos; // from quarter note, bpm
    for (const auto& item : juce::StringArray::fromTokens (tempoMap, ",", ""))
        tempos.emplace_back (item.upToFirstOccurrenceOf (":", false, false).getDoubleValue(),
                             item.fromFirstOccurrenceOf (":", false, false).getDoubleValue());

    std::vector<double> lines;
    if (tempos.empty() || tempos.front().first != 0.0 || ! (quarters > 0.0))
        return lines;

    for (double quarter = first;; quarter += quarters)
    {
        double sample = 0.0;
        for (size_t i = 0; i < tempos.size() && tempos[i].first < quarter; ++i)
        {
            const auto until = i + 1 < tempos.size() ? juce::jmin (tempos[i + 1].first, quarter) : quarter;
            sample += (until - tempos[i].first) * 60.0 / tempos[i].second * sampleRate;
        }

        if (sample >= length)
            return lines;
        lines.push_back (sample);
    }
}

int printGridOnsets (const juce::File& file, const juce::String& tempoMap, double quarters, double first)
{
    double sampleRate = 0.0;
    const auto onsets = onsetsIn (file, sampleRate);
    const auto reader = readerFor (file);
    if (onsets.empty() || reader == nullptr)
        return 1;

    const auto lines = gridLines (tempoMap, quarters, first, sampleRate, (int) reader->lengthInSamples);
    const auto nearest = [&onsets] (double at)
    {
        return *std::min_element (onsets.begin(), onsets.end(),
                                  [at] (int a, int b) { return std::abs (a - at) < std::abs (b - at); });
    };
    const auto ms = [sampleRate] (double samples) { return samples * 1000.0 / sampleRate; };
    const double tolerance = 0.001 * sampleRate;

    int matched = 0;
    double largestError = 0.0, largestPeriodError = 0.0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto error = std::abs (nearest (lines[i]) - lines[i]);
        largestError = juce::jmax (largestError, error);
        matched += error <= tolerance ? 1 : 0;
        if (i > 0)
            largestPeriodError = juce::jmax (
                largestPeriodError, std::abs ((nearest (lines[i]) - nearest (lines[i - 1])) - (lines[i] - lines[i - 1])));
    }

    int offGrid = 0;
    for (const auto onset : onsets)
        offGrid +=
            std::none_of (lines.begin(), lines.end(), [&] (double line) { return std::abs (onset - line) <= tolerance; }) ? 1 : 0;

    std::printf ("GRID %d MATCHED %d LARGEST_ERROR_MS %.3f LARGEST_PERIOD_ERROR_MS %.3f OFF_GRID %d\n", (int) lines.size(),
                 matched, ms (largestError), ms (largestPeriodError), offGrid);
    return 0;
}

// Whether two recordings hold the same samples, bit for bit: "SAME", or where they first differ.
int compareAudio (const juce::File& first, const juce::File& second)
{
    const auto a = readerFor (first), b = readerFor (second);
    if (a == nullptr || b == nullptr || a->numChannels != b->numChannels || a->lengthInSamples > (1 << 26))
        return 1;

    juce::AudioBuffer<float> audioA ((int) a->numChannels, (int) a->lengthInSamples);
    juce::AudioBuffer<float> audioB ((int) b->numChannels, (int) b->lengthInSamples);
    a->read (&audioA, 0, audioA.getNumSamples(), 0, true, true);
    b->read (&audioB, 0, audioB.getNumSamples(), 0, true, true);

    if (audioA.getNumSamples() != audioB.getNumSamples())
    {
        std::printf ("LENGTHS %d %d\n", audioA.getNumSamples(), audioB.getNumSamples());
        return 0;
    }

    for (int i = 0; i < audioA.getNumSamples(); ++i)
        for (int channel = 0; channel < audioA.getNumChannels(); ++channel)
            if (audioA.getSample (channel, i) != audioB.getSample (channel, i))
            {
                std::printf ("DIFFER AT %d\n", i);
                return 0;
            }

    std::printf ("SAME\n");
    return 0;
}

// The tempo of each preset in a presets folder, in the order its list gives them.
int printPresetTempos (const juce::File& folder)
{
    for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("presets.txt").loadFileAsString()))
    {
        juce::MemoryBlock state;
        if (line.isEmpty() || ! folder.getChildFile (line.upToFirstOccurrenceOf ("|", false, false)).loadFileAsData (state))
            continue;

        const auto element = PluginState::parse (state.getData(), (int) state.getSize());
        if (! element)
            return 1;
        std::printf ("%s\n", element->getStringAttribute ("tempo").toRawUTF8());
    }
    return 0;
}

// Each onset in a line, with what another channel (a song's position, say) holds at its sample.
int printOnsets (const juce::File& file, int channel, std::optional<int> besideChannel)
{
    double sampleRate = 0.0;
    const auto audio = wholeRecording (file, sampleRate);
    if (! audio || (besideChannel && (*besideChannel < 0 || *besideChannel >= audio->getNumChannels())))
        return 1;

    for (const auto onset : onsetsIn (*audio, channel))
    {
        if (besideChannel)
            std::printf ("%d %.9g\n", onset, (double) audio->getSample (*besideChannel, onset));
        else
            std::printf ("%d\n", onset);
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 4 && args[0] == "lv2-state")
        if (const auto block = stateBlock (args[3]))
            return writeLv2State (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2], *block);

    if (args.size() == 3 && args[0] == "ardour-state")
        if (const auto block = stateBlock (args[2]))
            return writeArdourState (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), *block);

    if (args.size() == 2 && args[0] == "peak")
        return printPeak (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() == 4 && args[0] == "peak")
        return printPeak (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getDoubleValue(),
                          args[3].getDoubleValue());

    if (args.size() == 3 && args[0] == "compare")
        return compareAudio (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]),
                             juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));

    if (args.size() == 3 && args[0] == "ramp")
        return writeRamp (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getIntValue());

    if (args.size() == 3 && args[0] == "read-speed")
        return printReadSpeed (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getIntValue());

    if ((args.size() == 4 || args.size() == 5) && args[0] == "grid-onsets")
        return printGridOnsets (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2],
                                args[3].getDoubleValue(), args.size() == 5 ? args[4].getDoubleValue() : 0.0);

    if (args.size() == 2 && args[0] == "nonfinite")
        return printNonFinite (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() == 2 && args[0] == "preset-tempos")
        return printPresetTempos (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() >= 2 && args.size() <= 4 && args[0] == "onsets")
        return printOnsets (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getIntValue(),
                            args.size() == 4 ? std::optional<int> (args[3].getIntValue()) : std::nullopt);

    std::fprintf (
        stderr,
        "usage: %s lv2-state DIR URI XML | ardour-state SESSION_DIR XML | peak FILE.wav [FROM TO] | compare A.wav "
        "B.wav | ramp FILE.wav LENGTH | "
        "read-speed FILE.wav LENGTH | grid-onsets FILE.wav TEMPO_MAP QUARTERS [FIRST] | onsets FILE.wav [CHANNEL [BESIDE]] | "
        "preset-tempos PRESETS_FOLDER | nonfinite FILE.wav\n",
        argv[0]);
    return 2;
}
