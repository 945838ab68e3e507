// Speed of the engine's hot paths, side by side with the floor for the same work.

#include "BenchmarkRatios.h"
#include "Diagnostics/DiagnosticLog.h"
#include "HeldBlocks.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numNotes = QuorvexAudioProcessor::numVoices;

void reportRealTimeFactor (benchmark::State& state, int blockSize)
{
    const double audioSecondsPerBlock = blockSize / sampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter (audioSecondsPerBlock * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void renderHeldNotes (benchmark::State& state, QuorvexAudioProcessor& processor, int blockSize)
{
    renderHeldBlocks (state, processor, blockSize);
    reportRealTimeFactor (state, blockSize);
}

// Twelve notes held on their own channels, each with its own pitch, pressure, timbre and zone.
struct HeldNote
{
    int channel, note, velocity, pressure, timbre;
};

HeldNote heldNote (int i)
{
    return { i + 1, 48 + 2 * i, 20 + 9 * i, 60 + i * 5, 10 * i };
}

// With a pitch given, every note has it.
void startTwelveNotes (QuorvexAudioProcessor& processor, int blockSize, int pitch = -1)
{
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setDividerForZone (1, 2);
    processor.setDividerForZone (2, 4);

    juce::MidiBuffer notes;
    for (int i = 0; i < numNotes; ++i)
    {
        const auto note = heldNote (i);
        notes.addEvent (juce::MidiMessage::channelPressureChange (note.channel, note.pressure), 0);
        notes.addEvent (juce::MidiMessage::controllerEvent (note.channel, 74, note.timbre), 0);
        notes.addEvent (juce::MidiMessage::noteOn (note.channel, pitch < 0 ? note.note : pitch, (juce::uint8) note.velocity), 0);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    processor.processBlock (buffer, notes);
    DiagnosticLog::getInstance().flush(); // keep the instrument's lines out of the results table
}

void BM_RenderTwelveHeldNotes (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    QuorvexAudioProcessor processor;
    startTwelveNotes (processor, blockSize);
    renderHeldNotes (state, processor, blockSize);
}
BENCHMARK (BM_RenderTwelveHeldNotes)->Arg (512)->Arg (64);

// The same notes with soft grain edges.
void BM_RenderTwelveHeldNotesSoft (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    QuorvexAudioProcessor processor;
    processor.setSetting (Settings::grainEdges, true);
    startTwelveNotes (processor, blockSize);
    renderHeldNotes (state, processor, blockSize);
}
BENCHMARK (BM_RenderTwelveHeldNotesSoft)->Arg (512)->Arg (64);

// Twelve notes spread over two octaves either side of the recorded pitch, read as the first
// argument chooses (0 none, 1 linear, 2 sinc); with the second argument 1, bent as far as the
// widest bend range takes them, up and down in turn.
void BM_RenderSpreadNotes (benchmark::State& state)
{
    constexpr int blockSize = 512;
    QuorvexAudioProcessor processor;
    processor.setSetting (Settings::interpolation, (float) state.range (0));
    const bool widestBends = state.range (1) != 0;
    if (widestBends)
        processor.setSetting (Settings::bendRange, Settings::settingOf (Settings::bendRange).highest);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer notes;
    for (int i = 0; i < numNotes; ++i)
    {
        if (widestBends)
            notes.addEvent (juce::MidiMessage::pitchWheel (i + 1, i % 2 == 0 ? 16383 : 0), 0);
        notes.addEvent (juce::MidiMessage::channelPressureChange (i + 1, 100), 0);
        notes.addEvent (juce::MidiMessage::controllerEvent (i + 1, 74, 100), 0);
        notes.addEvent (juce::MidiMessage::noteOn (i + 1, 45 + 48 * i / (numNotes - 1), (juce::uint8) 64), 0);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    processor.processBlock (buffer, notes);
    DiagnosticLog::getInstance().flush();
    renderHeldNotes (state, processor, blockSize);
}
BENCHMARK (BM_RenderSpreadNotes)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 0, 1 })->Args ({ 2, 1 });

// The energy of a sound above 8 kHz, where the clicks of hard edges lie, in decibels of full scale:
// two high-pass sections at 8 kHz, then the mean square.
double energyAbove8kHz (const juce::AudioBuffer<float>& sound, double rate)
{
    juce::IIRFilter first, second;
    first.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 8000.0));
    second.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 8000.0));
    std::vector<float> samples (sound.getReadPointer (0), sound.getReadPointer (0) + sound.getNumSamples());
    first.processSamples (samples.data(), (int) samples.size());
    second.processSamples (samples.data(), (int) samples.size());

    double sum = 0.0;
    for (auto sample : samples)
        sum += (double) sample * sample;
    return 10.0 * std::log10 (sum / (double) samples.size() + 1.0e-30);
}

// Twelve notes held for two seconds on the built-in sound, with the grains where it is loud, or on
// a pure tone read at its own speed, whose own sound has nothing above 8 kHz: there the clicks
// alone show. (Read at other speeds, the truncating read itself adds a staircase.)
juce::AudioBuffer<float> twelveHeldNotes (bool soft, bool onATone)
{
    QuorvexAudioProcessor processor;

    if (onATone)
    {
        juce::AudioBuffer<float> tone (1, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 48000.0));

        juce::MemoryBlock wav;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), 48000.0, 1, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, false), true));
        processor.loadNewSample (reader.get());
    }

    processor.getMainCloudSample().setGrainStartPositions ({ 0, 13000, 27000, 41000, 20000, 30000, 40000, 45000 });
    processor.setSetting (Settings::grainEdges, soft);
    startTwelveNotes (processor, 512, onATone ? 69 : -1);
    juce::AudioBuffer<float> sound (2, (int) (2.0 * sampleRate)), block (2, 512);
    juce::MidiBuffer none;

    for (int done = 0; done < sound.getNumSamples(); done += 512)
    {
        block.clear();
        processor.processBlock (block, none);
        sound.copyFrom (0, done, block, 0, 0, juce::jmin (512, sound.getNumSamples() - done));
    }

    DiagnosticLog::getInstance().flush();
    return sound;
}

juce::AudioBuffer<float> twelveNotesOnTheBuiltInSound (bool soft)
{
    return twelveHeldNotes (soft, false);
}

juce::AudioBuffer<float> twelveNotesOnATone (bool soft)
{
    return twelveHeldNotes (soft, true);
}

// The demo performance, rendered as the renderer renders it.
juce::AudioBuffer<float> renderedDemo (bool soft)
{
    RenderSettings settings;
    settings.midiFile = juce::File (TESSOLARK_SOURCE_DIR).getChildFile ("examples/demo.mid");
    settings.grainStarts = std::vector<float> { 0, 13000, 27000, 41000, 55000, 69000, 83000, 97000 };
    settings.instrument[Settings::grainEdges] = soft ? 1.0f : 0.0f;
    settings.sampleRate = sampleRate;
    OfflineRender render (settings);
    juce::AudioBuffer<float> sound;

    if (render.prepare().isEmpty())
    {
        juce::MemoryBlock wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 2, 32, {}, 0));
        render.render (
            *writer, [] { return false; }, [] (juce::int64) {});
        writer.reset();
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, false), true));
        sound.setSize (2, (int) reader->lengthInSamples);
        reader->read (&sound, 0, sound.getNumSamples(), 0, true, true);
    }

    DiagnosticLog::getInstance().flush();
    return sound;
}

// Not a speed: the click energy of hard and soft edges, as counters, measured once.
void BM_ClickEnergyAbove8kHz (benchmark::State& state, juce::AudioBuffer<float> (*sound) (bool))
{
    double hard = 0.0, soft = 0.0;

    for (auto _ : state)
    {
        hard = energyAbove8kHz (sound (false), sampleRate);
        soft = energyAbove8kHz (sound (true), sampleRate);
    }

    state.counters["hard_dBFS"] = hard;
    state.counters["soft_dBFS"] = soft;
}
BENCHMARK_CAPTURE (BM_ClickEnergyAbove8kHz, BuiltInSound, twelveNotesOnTheBuiltInSound)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ClickEnergyAbove8kHz, Tone, twelveNotesOnATone)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ClickEnergyAbove8kHz, Demo, renderedDemo)->Iterations (1)->Unit (benchmark::kMillisecond);

// The per-sample work that the voice's rules force, and nothing else: the step advance, the grain
// wrap, the truncating read, the pattern and pressure gains, the add into both channels, and the
// read position advanced in double precision and rounded back to a float.
struct VoiceArithmetic
{
    const float* sound;
    float starts[MainCloudSample::numSteps];
    int pattern[MainCloudSample::numSteps];
    double samplesPerRepetition, samplesToPlay, playbackRate;
    float pressureVolume;
    int grain = 0, progress = 0;
    float readPosition = 0.0f;

    // The state lives in locals for the block, so that no store to the output can be taken for a
    // write to it: the loop carries nothing through memory.
    void addInto (float* left, float* right, int numSamples)
    {
        auto position = readPosition;
        auto step = grain, count = progress;

        for (int s = 0; s < numSamples; ++s)
        {
            if ((double) count >= samplesPerRepetition)
            {
                count = (int) ((double) count - samplesPerRepetition);
                if (++step == MainCloudSample::numSteps)
                    step = 0;
            }

            if (position >= 1000.0f)
                position -= 1000.0f;

            float value = (double) count > samplesToPlay ? 0.0f : sound[(int) (starts[step] + position)];
            value = value * (float) pattern[step] * pressureVolume;
            left[s] += value;
            right[s] += value;
            position = (float) ((double) position + playbackRate);
            ++count;
        }

        readPosition = position;
        grain = step;
        progress = count;
    }
};

// The same twelve notes as bare arithmetic: the bound that rendering them is measured against.
void BM_VoiceArithmeticBound (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const std::vector<float> sound (40000, 0.25f);
    const int dividers[] = { 1, 2, 4 };
    const double beat = 60.0 / 150.0 * sampleRate;
    std::vector<VoiceArithmetic> voices;

    for (int i = 0; i < numNotes; ++i)
    {
        const auto note = heldNote (i);
        VoiceArithmetic voice {};
        voice.sound = sound.data();
        for (int step = 0; step < MainCloudSample::numSteps; ++step)
        {
            voice.starts[step] = (float) (step * 4000);
            voice.pattern[step] = 1;
        }
        const auto zone = note.velocity < 39 ? 0 : (note.velocity < 115 ? 1 : 2);
        voice.samplesPerRepetition = std::trunc (beat / dividers[zone]);
        voice.samplesToPlay = std::trunc (voice.samplesPerRepetition * (note.timbre / 127.0 * 0.8 + 0.1));
        voice.playbackRate = std::pow (2.0, (note.note - 69) / 12.0);
        voice.pressureVolume = (float) std::pow (note.pressure / 127.0, 4.0);
        voices.push_back (voice);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.clear();
        for (auto& voice : voices)
            voice.addInto (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealTimeFactor (state, blockSize);
}
BENCHMARK (BM_VoiceArithmeticBound)->Arg (512)->Arg (64);

// Twelve held notes whose pressure, pitch bend and timbre each change a thousand times a second
// (36,000 messages a second), in 64-frame blocks: the framework's MPE handling at work.
void BM_DenseMpeStream (benchmark::State& state)
{
    constexpr int blockSize = 64;
    constexpr int blocksPerSecond = (int) sampleRate / blockSize;
    constexpr int samplesBetweenChanges = (int) sampleRate / 1000;

    QuorvexAudioProcessor processor;
    startTwelveNotes (processor, blockSize);

    std::vector<juce::MidiBuffer> blocks ((size_t) blocksPerSecond);
    int messages = 0;
    for (int note = 0; note < numNotes; ++note)
    {
        const int channel = heldNote (note).channel;
        for (int time = note * 3; time < (int) sampleRate; time += samplesBetweenChanges)
        {
            auto& midi = blocks[(size_t) (time / blockSize)];
            const int position = time % blockSize, wave = (time / samplesBetweenChanges + note * 11) % 128;
            midi.addEvent (juce::MidiMessage::channelPressureChange (channel, 40 + wave / 2), position);
            midi.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + (wave - 64) * 16), position);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 127 - wave), position);
            messages += 3;
        }
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    size_t next = 0;

    for (auto _ : state)
    {
        buffer.clear();
        processor.processBlock (buffer, blocks[next]);
        next = next + 1 == blocks.size() ? 0 : next + 1;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealTimeFactor (state, blockSize);
    state.counters["messages_per_second"] = messages;
}
BENCHMARK (BM_DenseMpeStream);

// Discards what it is given, so a render is measured without the disk.
class NullOutputStream : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t numBytes) override
    {
        position += (juce::int64) numBytes;
        return true;
    }

private:
    juce::int64 position = 0;
};

constexpr double denseSeconds = 20.0;

// Twelve notes held throughout, each with its pressure, pitch bend and timbre moving every 10 ms.
juce::File writeDenseMidiFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tessolark-benchmark-dense.mid");
    constexpr double ticksPerSecond = 960.0 * 2.0; // 120 beats per minute
    juce::MidiMessageSequence track;

    for (int note = 0; note < numNotes; ++note)
    {
        const int channel = note + 1;
        track.addEvent (juce::MidiMessage::noteOn (channel, 45 + 3 * note, (juce::uint8) (10 + 10 * note)), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (channel, 45 + 3 * note), denseSeconds * ticksPerSecond);

        for (int step = 1; step < (int) (denseSeconds * 100.0); ++step)
        {
            const double time = step * 0.01 * ticksPerSecond;
            const int wave = (step * 3 + note * 11) % 128;
            track.addEvent (juce::MidiMessage::channelPressureChange (channel, wave), time);
            track.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + (wave - 64) * 16), time);
            track.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 127 - wave), time);
        }
    }

    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

// The offline renderer on a dense performance, 24-bit output, the disk left out.
void BM_RenderDenseMidiFile (benchmark::State& state)
{
    RenderSettings settings;
    settings.midiFile = writeDenseMidiFile();
    settings.tailSeconds = 0.0;
    settings.sampleRate = sampleRate;

    for (auto _ : state)
    {
        state.PauseTiming();
        OfflineRender render (settings);
        const auto problem = render.prepare();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new NullOutputStream(), sampleRate, 2, 24, {}, 0));
        DiagnosticLog::getInstance().flush();
        state.ResumeTiming();

        if (problem.isNotEmpty()
            || ! render.render (
                *writer, [] { return false; }, [] (juce::int64) {}))
            state.SkipWithError ("the dense render failed");
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (denseSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RenderDenseMidiFile)->Unit (benchmark::kMillisecond);

// A saved state of ten megabytes, as a careless tool might write one: a hundred thousand-odd
// attributes that nothing knows, and the tempo.
std::string tenMegabyteStateText()
{
    std::string text = "<TessolarkState";
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
        text += " unknown" + std::to_string (i) + "=\"some value of no use\"";
    return text + " tempo=\"97\"/>";
}

juce::MemoryBlock framedState (const std::string& text)
{
    juce::MemoryOutputStream framed;
    framed.writeInt (0x21324356); // the framework's mark for XML state
    framed.writeInt ((int) text.size());
    framed.write (text.data(), text.size());
    framed.writeByte (0);
    return framed.getMemoryBlock();
}

// A host restoring a session hands the plug-in a state block on its message thread.
void BM_RestoreTenMegabyteState (benchmark::State& state)
{
    const auto block = framedState (tenMegabyteStateText());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    QuorvexAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());

    if (processor.getTempo() != 97)
        state.SkipWithError ("the state was not restored");
    DiagnosticLog::getInstance().flush();
}
BENCHMARK (BM_RestoreTenMegabyteState)->Unit (benchmark::kMillisecond);

// The floor: one pass over the same bytes that looks at each of them.
void BM_ScanTenMegabyteState (benchmark::State& state)
{
    const auto text = tenMegabyteStateText();

    for (auto _ : state)
        benchmark::DoNotOptimize (std::count (text.begin(), text.end(), '"'));
}
BENCHMARK (BM_ScanTenMegabyteState)->Unit (benchmark::kMillisecond);

const BenchmarkRatios::Time renderRatios[] = {
    { "BM_RenderTwelveHeldNotes/512", "BM_VoiceArithmeticBound/512",
      "Twelve held notes in 512-frame blocks take %.2f times their arithmetic bound" },
    { "BM_RenderTwelveHeldNotes/64", "BM_VoiceArithmeticBound/64",
      "Twelve held notes in 64-frame blocks take %.2f times their arithmetic bound" },
    { "BM_RenderTwelveHeldNotesSoft/512", "BM_RenderTwelveHeldNotes/512",
      "With soft edges, twelve held notes in 512-frame blocks take %.2f times as long as with hard edges" },
    { "BM_RenderTwelveHeldNotesSoft/64", "BM_RenderTwelveHeldNotes/64",
      "With soft edges, twelve held notes in 64-frame blocks take %.2f times as long as with hard edges" },
    { "BM_RenderSpreadNotes/1/0", "BM_RenderSpreadNotes/0/0",
      "With linear reads, twelve notes spread over two octaves either side take %.2f times as long as with none" },
    { "BM_RenderSpreadNotes/2/0", "BM_RenderSpreadNotes/0/0",
      "With sinc reads, twelve notes spread over two octaves either side take %.2f times as long as with none (at most 3)" },
    { "BM_RenderSpreadNotes/2/1", "BM_RenderSpreadNotes/0/1",
      "With sinc reads and the widest bends, twelve notes take %.2f times as long as with none (at most 3)" },
    { "BM_RestoreTenMegabyteState", "BM_ScanTenMegabyteState",
      "Restoring a ten-megabyte state takes %.2f times one pass over its bytes" },
};
const BenchmarkRatios::Registration registration (renderRatios);
} // namespace
