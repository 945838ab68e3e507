// tessolark-host-test-tool: small jobs for the tests in hosts we did not write.
//   tessolark-host-test-tool lv2-state DIR URI XML   writes a state for `jalv -l DIR`, holding the
//                                                    instrument state XML as the plug-in stores it
//   tessolark-host-test-tool peak FILE.wav           prints the file's peak level, 0 to 1
//   tessolark-host-test-tool ramp FILE.wav LENGTH    writes a sound whose sample k is (k + 1) / LENGTH
//   tessolark-host-test-tool read-speed FILE.wav LENGTH
//                                                    prints the speed at which a recording of that
//                                                    ramp read it: the commonest step between two
//                                                    sounding samples, in samples of the ramp

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{
// The folder becomes an LV2 bundle of two Turtle files: the manifest names state.ttl as a preset
// for the plug-in, and state.ttl holds the state as a string under the plug-in's own URI. Returns
// 2 if the XML does not parse, before anything is written, and 1 if either file cannot be written.
int writeLv2State (const juce::File& folder, const juce::String& uri, const juce::String& xml)
{
    const auto state = juce::parseXML (xml);
    if (state == nullptr)
        return 2;

    // The block has the framework's binary framing around the XML, which getXmlFromBinary expects.
    // Its text form below is MemoryBlock's own, a byte count and a dot before the characters, so a
    // standard base64 decoder cannot read it.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state, block);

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

// Null also for a WAV file without samples, so callers need only the one test.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    // The reader owns the stream, and with `true` the format deletes it if it can make no reader,
    // so the released pointer does not leak.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->lengthInSamples > 0 ? std::move (reader) : nullptr;
}

int printPeak (const juce::File& file)
{
    const auto reader = readerFor (file);
    if (reader == nullptr)
        return 1;

    // Only the first two channels count. For a mono file the second range stays at its default of
    // 0 to 0 and cannot raise the peak. Lows are negated: a range of -0.8 to 0.5 gives 0.8.
    juce::Range<float> levels[2];
    reader->readMaxLevels (0, reader->lengthInSamples, levels, (int) juce::jmin (2u, reader->numChannels));
    const auto peak = juce::jmax (levels[0].getEnd(), -levels[0].getStart(), levels[1].getEnd(), -levels[1].getStart());
    std::printf ("%.6f\n", (double) peak);
    return 0;
}
// Starting at 1 / length rather than 0 keeps every ramp sample above zero, so printReadSpeed can
// take zero for silence. A length of 4 gives 0.25, 0.5, 0.75, 1.
int writeRamp (const juce::File& file, int length)
{
    juce::AudioBuffer<float> ramp (1, length);
    for (int k = 0; k < length; ++k)
        ramp.setSample (0, k, (float) (k + 1) / (float) length);

    // An output stream on an existing file appends to it, so an old file has to go first. At 32
    // bits the format writes floats, which keeps the small steps of a long ramp.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), 48000.0, 1, 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (ramp, 0, length) ? 0 : 1;
}

// Steps are scaled back by the ramp's length, so the recording must be at the ramp's own level: at
// half the level the speed would come out halved. With a length of 1000, steps of 0.002 count
// under 200 and print as 2.00.
int printReadSpeed (const juce::File& file, int length)
{
    const auto reader = readerFor (file);
    if (reader == nullptr || reader->lengthInSamples > (1 << 24))
        return 1;

    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    std::map<int, int> counts; // steps in hundredths of a ramp sample
    const auto* samples = audio.getReadPointer (0);

    // Silence and backward jumps are left out; a stray jump forward is counted, but the commonest
    // step outvotes it. Rounding to hundredths gathers steps that differ only by float error.
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (samples[i] > 0.0f && samples[i - 1] > 0.0f && samples[i] > samples[i - 1])
            ++counts[juce::roundToInt ((samples[i] - samples[i - 1]) * (float) length * 100.0f)];

    // Without a rising pair there is no largest element to dereference below.
    if (counts.empty())
        return 1;

    // The map is in ascending order and max_element keeps the first of equals, so a tie goes to
    // the slower speed.
    const auto commonest = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
    std::printf ("%.2f\n", commonest->first / 100.0);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);

    // getChildFile returns an absolute path unchanged, so both relative and absolute paths work in
    // every job.
    if (args.size() == 4 && args[0] == "lv2-state")
        return writeLv2State (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2], args[3]);

    if (args.size() == 2 && args[0] == "peak")
        return printPeak (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() == 3 && args[0] == "ramp")
        return writeRamp (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getIntValue());

    if (args.size() == 3 && args[0] == "read-speed")
        return printReadSpeed (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getIntValue());

    std::fprintf (stderr, "usage: %s lv2-state DIR URI XML | peak FILE.wav | ramp FILE.wav LENGTH | read-speed FILE.wav LENGTH\n",
                  argv[0]);
    return 2;
}
