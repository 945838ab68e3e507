#include "Processor/BlockRenderer.h"

#include "GrainCloud.h"

#include <algorithm>
#include <utility>

BlockRenderer::BlockRenderer (MainCloudSample& sampleToPlay)
    : sample (sampleToPlay), synth (sampleToPlay.mpeConfiguration, sampleToPlay.keyboardTuning)
{
    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new GrainCloud (&sample));

    synth.enableLegacyMode (12, juce::Range<int> (1, 17));
    synth.setVoiceStealingEnabled (false);
    midiForVoices.ensureSize (reservedMidiBytes);
}

void BlockRenderer::prepare (double sampleRate)
{
    sample.setSampleRate (sampleRate);
    synth.setCurrentPlaybackSampleRate (sampleRate);
    volumeNotPlayedYet = true;

    // What the tempo sources learnt is counted in samples of the rate before: at another rate a
    // clock's line would give another tempo. They start again from what comes next. A new block
    // size (PipeWire changes it whenever another program asks) leaves them as they are.
    if (sampleRate != preparedSampleRate)
    {
        playHeadReader = PlayHeadReader();
        midiClockFollower = MidiClockFollower();
        beatClock.restart();
        preparedSampleRate = sampleRate;
    }
}

void BlockRenderer::render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int inputChannels, int outputChannels,
                            juce::AudioPlayHead* playHead, bool standalone) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    // Channels below the input count keep the host's input, which is mixed under the voices. A
    // host may hand over fewer channels than the buses declare.
    const auto lastOutputChannel = juce::jmin (outputChannels, buffer.getNumChannels());

    for (auto channel = inputChannels; channel < lastOutputChannel; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (midiSource != nullptr)
        midiSource->addEventsForNextBlock (midi, numSamples);

    followTempoSource (midi, numSamples, playHead, standalone);
    synth.beginBlock();
    synth.renderNextBlock (buffer, withoutTransportMessages (midi), 0, numSamples);
    applyVolume (buffer);
}

// With soft edges the volume moves toward the setting by at most full scale over the fade, in a
// straight line through the block; with hard edges, and in the first block after preparing (a
// volume set before playing is no move), it is the setting at once.
void BlockRenderer::applyVolume (juce::AudioBuffer<float>& buffer) noexcept
{
    const float target = volume.load (std::memory_order_relaxed);
    const int fade = sample.edgeFadeSamples.load (std::memory_order_relaxed);

    const bool firstBlock = std::exchange (volumeNotPlayedYet, false);

    if (firstBlock || ! sample.softEdges.load (std::memory_order_relaxed) || fade <= 0 || playedVolume == target)
    {
        buffer.applyGain (target);
        playedVolume = target;
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    const float most = (float) numSamples / (float) fade;
    const float reached = playedVolume + juce::jlimit (-most, most, target - playedVolume);
    buffer.applyGainRamp (0, numSamples, playedVolume, reached);
    playedVolume = reached;
}

// The application has no host around it: the music it plays with sends MIDI clock, or rolls the
// JACK transport, which leads.
MusicalTime BlockRenderer::readTempoSource (const juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead,
                                            bool standalone) noexcept
{
    const auto sampleRate = sample.sampleRate.load (std::memory_order_relaxed);

    if (standalone)
    {
        // The clock is read in every block, so that it is in step when the transport stops leading.
        const auto clock = midiClockFollower.nextBlock (midi, numSamples, sampleRate);
        const auto transport = timeSource != nullptr ? timeSource->timeOfNextBlock() : std::nullopt;
        return transport ? *transport : clock;
    }

    return playHeadReader.nextBlock (playHead, sampleRate, numSamples, beatInBar);
}

// The synthesiser ignores clock and transport messages, but it splits its rendering at every
// message, which moves where the notes around them take effect: the voices get the block's MIDI
// without them. The copy goes into room reserved beforehand.
const juce::MidiBuffer& BlockRenderer::withoutTransportMessages (const juce::MidiBuffer& midi) noexcept
{
    const auto isTransport = [] (const juce::MidiMessageMetadata& event)
    {
        const auto status = event.numBytes > 0 ? event.data[0] : 0;
        return status == 0xf2 || status == 0xf8 || status == 0xfa || status == 0xfb || status == 0xfc;
    };

    if (std::none_of (midi.begin(), midi.end(), isTransport))
        return midi;

    midiForVoices.clear();

    for (const auto event : midi)
        if (! isTransport (event))
            midiForVoices.addEvent (event.data, event.numBytes, event.samplePosition);

    return midiForVoices;
}

// The grid is set before the voices render the block, and read by them alone.
void BlockRenderer::followTempoSource (const juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead,
                                       bool standalone) noexcept
{
    const auto time = readTempoSource (midi, numSamples, playHead, standalone);
    const auto& grid = beatClock.nextBlock (time, sample.sampleRate.load (std::memory_order_relaxed), numSamples,
                                            sample.lockToBeat.load (std::memory_order_relaxed));
    sample.beatGrid = grid;

    const bool followed = grid.samplesPerBeat > 0 && sample.followHostTempo.load (std::memory_order_relaxed);
    followedTempo.store (followed ? *time.bpm : 0.0, std::memory_order_relaxed);
}
