// Writes Tessolark's factory presets into a folder (resources/presets): each a whole saved state
// (its sound, grain starts and every setting) in a file of its own, and presets.txt, which names
// them in order with a line that describes each. The sounds are synthesised here from fixed
// constants and fixed noise seeds, held at 16 bits; each preset's volume is set so that twelve
// moderately pressed notes peak at half of full scale. The same files on every run.
//
// Usage: tessolark-make-factory-presets FOLDER

#include "Diagnostics/DiagnosticLog.h"
#include "PluginProcessor.h"
#include "PresetPerformance.h"
#include "SoundFiles/SoundCarrier.h"
#include "State/PluginState.h"
#include "Voice/PortableSine.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;

// The sine and exponential that every IEEE machine rounds alike (glibc's differ between CPUs in
// their last bit now and then: enough to flip a 16-bit sample).
double sine (double x)
{
    return portableSine (x);
}

double cosine (double x)
{
    return sine (x + pi / 2.0);
}

// e^x as (e^(x / 2^k))^(2^k), the small power from its series.
double exponential (double x)
{
    int halvings = 0;
    for (; std::abs (x) > 0.5; ++halvings)
        x *= 0.5;

    auto term = 1.0, sum = 1.0;
    for (int n = 1; n <= 20; ++n)
    {
        term *= x / double (n);
        sum += term;
    }
    for (; halvings > 0; --halvings)
        sum *= sum;
    return sum;
}

// xorshift64*: the same numbers everywhere, unlike the standard library's distributions.
class Noise
{
public:
    explicit Noise (std::uint64_t seed) : state (seed) {}

    double next() // uniform in [-1, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return double ((state * 0x2545F4914F6CDD1DULL) >> 11) / double (1ULL << 52) - 1.0;
    }

private:
    std::uint64_t state;
};

struct OnePole
{
    explicit OnePole (double cutoffHz) : coefficient (1.0 - exponential (-2.0 * pi * cutoffHz / rate)) {}
    double lowPass (double x) { return state += coefficient * (x - state); }
    double highPass (double x) { return x - lowPass (x); }

    double coefficient, state = 0.0;
};

// A two-pole resonance at a frequency, for formants and ringing noise.
struct Resonance
{
    Resonance (double hz, double q)
    {
        const auto w = 2.0 * pi * hz / rate, alpha = sine (w) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * cosine (w) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const auto y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0, b2, a1, a2, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

using Sound = std::vector<double>;

Sound make (double seconds, const std::function<double (double t, int i)>& sample)
{
    Sound sound ((size_t) (seconds * rate));
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = sample ((double) i / rate, (int) i);
    return sound;
}

double decay (double t, double seconds)
{
    return exponential (-t / seconds);
}

Sound glassBells()
{
    const double partials[][3] = {
        { 1.0, 1.0, 1.6 }, { 2.76, 0.6, 0.9 }, { 5.40, 0.4, 0.5 }, { 8.93, 0.25, 0.3 }, { 13.34, 0.12, 0.2 }
    };
    return make (2.5,
                 [&] (double t, int)
                 {
                     double x = 0.0;
                     for (const auto& p : partials)
                         x += p[1] * sine (2.0 * pi * 523.25 * p[0] * t) * decay (t, p[2]);
                     return 0.45 * x * (1.0 - decay (t, 0.002));
                 });
}

// A kick, snare and hats in a bar of two seconds.
Sound dustKit()
{
    Noise noise (11);
    OnePole hatTone (7000.0), snareTone (2500.0);
    const double kicks[] = { 0.0, 0.75, 1.0 }, snares[] = { 0.5, 1.5 }, hats[] = { 0.25, 0.625, 0.875, 1.25, 1.375, 1.75 };
    const auto since = [] (double t, const auto& hits)
    {
        double nearest = 1.0e9;
        for (auto hit : hits)
            if (t >= hit)
                nearest = std::min (nearest, t - hit);
        return nearest;
    };
    return make (2.0,
                 [&] (double t, int)
                 {
                     const auto white = noise.next();
                     const auto k = since (t, kicks), s = since (t, snares), h = since (t, hats);
                     const auto kick = sine (2.0 * pi * (45.0 * k + 90.0 * 0.04 * (1.0 - decay (k, 0.04)))) * decay (k, 0.18);
                     const auto snare =
                         snareTone.lowPass (white) * 3.0 * decay (s, 0.09) + 0.3 * sine (2.0 * pi * 190.0 * s) * decay (s, 0.05);
                     const auto hat = hatTone.highPass (white) * decay (h, 0.03);
                     return 0.6 * kick + 0.5 * snare + 0.35 * hat;
                 });
}

Sound deepDrone()
{
    return make (3.0,
                 [] (double t, int)
                 {
                     double x = 0.0;
                     for (int harmonic = 1; harmonic <= 12; ++harmonic)
                         x += sine (2.0 * pi * 55.0 * harmonic * t + 0.3 * harmonic) / harmonic
                              + 0.5 * sine (2.0 * pi * 55.4 * harmonic * t) / (harmonic * harmonic);
                     return 0.3 * x * (0.8 + 0.2 * sine (2.0 * pi * 0.7 * t));
                 });
}

// A pulse through the formants of "a", "e", "i", "o" and "u" in turn.
Sound choirPad()
{
    const double formants[][2] = { { 800, 1150 }, { 400, 2000 }, { 280, 2250 }, { 450, 800 }, { 325, 700 } };
    std::vector<std::pair<Resonance, Resonance>> vowels;
    for (const auto& f : formants)
        vowels.emplace_back (Resonance (f[0], 8.0), Resonance (f[1], 10.0));
    double phase = 0.0;
    return make (
        3.0,
        [&] (double t, int)
        {
            phase += (220.0 + 2.0 * sine (2.0 * pi * 5.0 * t)) / rate;
            const auto pulse = phase - std::floor (phase) < 0.1 ? 1.0 : 0.0;
            const auto vowel = std::min (4, (int) (t / 0.6));
            return 1.2 * (vowels[(size_t) vowel].first.process (pulse) + 0.6 * vowels[(size_t) vowel].second.process (pulse));
        });
}

// Squares at jumping pitches, crushed to a few levels, with clicks between.
Sound glitchTrain()
{
    Noise noise (23);
    const double pitches[] = { 110, 880, 330, 1760, 220, 660, 1320, 440 };
    return make (1.6,
                 [&] (double t, int i)
                 {
                     const auto step = (int) (t / 0.05) % 8;
                     const auto square = sine (2.0 * pi * pitches[step] * t) > 0.0 ? 0.5 : -0.5;
                     const auto crushed = std::round (square * (1.0 + noise.next() * 0.3) * 4.0) / 4.0;
                     const auto click = i % 2205 < 20 ? noise.next() : 0.0;
                     return 0.7 * crushed + 0.6 * click;
                 });
}

// Harmonics of a string that swell in one after the other.
Sound slowSwell()
{
    return make (3.5,
                 [] (double t, int)
                 {
                     double x = 0.0;
                     for (int harmonic = 1; harmonic <= 8; ++harmonic)
                     {
                         const auto swell = sine (pi * std::min (1.0, std::max (0.0, (t + 0.3 - 0.15 * harmonic) / 3.2)));
                         x += swell * sine (2.0 * pi * 146.83 * harmonic * t) / harmonic;
                     }
                     return 0.5 * x;
                 });
}

// Mallet hits on a pentatonic scale.
Sound marimbaSteps()
{
    const double pitches[] = { 392.0, 440.0, 523.25, 587.33, 659.25, 783.99, 880.0, 1046.5 };
    return make (2.4,
                 [&] (double t, int)
                 {
                     const auto hit = std::min (7, (int) (t / 0.3));
                     const auto since = t - 0.3 * hit;
                     const auto f = pitches[hit];
                     return 0.7 * (sine (2.0 * pi * f * since) + 0.25 * sine (2.0 * pi * 4.0 * f * since) * decay (since, 0.02))
                            * decay (since, 0.25);
                 });
}

// Mallet hits that leap across the field: each hit rings mostly on one side, its echo on the other.
Sound pingPong (bool right)
{
    const double pitches[] = { 523.25, 659.25, 587.33, 783.99, 698.46, 880.0, 783.99, 1046.5 };
    return make (2.4,
                 [&] (double t, int)
                 {
                     const auto hit = std::min (7, (int) (t / 0.3));
                     const auto since = t - 0.3 * hit;
                     const bool near = (hit % 2 == 1) == right;
                     const auto heard = near ? since : since - 0.045; // the far side hears it later, softer
                     if (heard < 0.0)
                         return 0.0;
                     const auto f = pitches[hit];
                     const auto x = sine (2.0 * pi * f * heard) + 0.3 * sine (2.0 * pi * 3.0 * f * heard) * decay (heard, 0.03);
                     return (near ? 0.7 : 0.25) * x * decay (heard, 0.2);
                 });
}

Sound windNoise()
{
    Noise noise (37);
    Resonance gust (600.0, 2.0), whistle (1800.0, 12.0);
    return make (3.0,
                 [&] (double t, int)
                 {
                     const auto white = noise.next();
                     const auto swell = 0.55 + 0.45 * sine (2.0 * pi * 0.6 * t);
                     return swell * (1.5 * gust.process (white) + 0.8 * whistle.process (white) * swell);
                 });
}

// Noise ringing metal bands, scraped in bursts.
Sound metalScrape()
{
    Noise noise (41);
    Resonance bands[] = { Resonance (1234.0, 40.0), Resonance (2789.0, 50.0), Resonance (4321.0, 60.0), Resonance (611.0, 30.0) };
    return make (2.0,
                 [&] (double t, int)
                 {
                     const auto burst = std::fmod (t, 0.33) < 0.2 ? 1.0 : 0.2;
                     const auto white = noise.next() * burst;
                     double x = 0.0;
                     for (auto& band : bands)
                         x += band.process (white);
                     return 2.5 * x;
                 });
}

Sound fmBass()
{
    return make (2.0,
                 [] (double t, int)
                 {
                     const auto hit = std::fmod (t, 0.5);
                     const auto index = 4.0 * decay (hit, 0.12) + 0.5;
                     return 0.8 * sine (2.0 * pi * 65.41 * t + index * sine (2.0 * pi * 130.81 * t))
                            * (0.3 + 0.7 * decay (hit, 0.35));
                 });
}

// Many partials at once, each of its own pitch and phase: a busy, bright cloud.
Sound denseClouds()
{
    Noise noise (53);
    std::vector<std::pair<double, double>> partials;
    for (int i = 0; i < 40; ++i)
    {
        // One draw a statement: the order of a call's arguments is the compiler's to choose.
        const auto phase = pi * noise.next();
        const auto frequency = 200.0 + 1800.0 * (noise.next() * 0.5 + 0.5);
        partials.emplace_back (frequency, phase);
    }
    return make (2.5,
                 [&] (double t, int)
                 {
                     double x = 0.0;
                     for (const auto& [f, phase] : partials)
                         x += sine (2.0 * pi * f * t + phase);
                     return 0.06 * x * (0.7 + 0.3 * sine (2.0 * pi * 3.0 * t));
                 });
}

// Drops, ringing briefly, at uneven times.
Sound rainClicks()
{
    Noise noise (67);
    Resonance drop (2600.0, 25.0);
    return make (2.0,
                 [&] (double, int i)
                 {
                     const auto impulse = (i * 7919) % 3001 < 3 ? noise.next() * 8.0 : 0.0;
                     return drop.process (impulse) + 0.01 * noise.next();
                 });
}

// Slow chords on a worn tape, two seconds each: long enough that a long grain holds the chord.
Sound tapeChords()
{
    const double chords[][3] = { { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 196.0, 246.94, 293.66 } };
    Noise noise (71);
    OnePole hiss (3000.0);
    return make (6.0,
                 [&] (double t, int)
                 {
                     const auto& chord = chords[std::min (2, (int) (t / 2.0))];
                     const auto wow = 1.0 + 0.002 * sine (2.0 * pi * 0.7 * t);
                     double x = 0.0;
                     for (const auto f : chord)
                         for (const auto detune : { 0.997, 1.0, 1.003 })
                             x += sine (2.0 * pi * f * detune * wow * t) + 0.3 * sine (4.0 * pi * f * detune * wow * t);
                     const auto swell = 0.6 + 0.4 * sine (pi * std::fmod (t, 2.0) / 2.0);
                     return 0.05 * x * swell + 0.02 * hiss.lowPass (noise.next());
                 });
}

double peakOf (const Sound& sound)
{
    double peak = 1.0e-9;
    for (auto x : sound)
        peak = std::max (peak, std::abs (x));
    return peak;
}

// A sound at 16 bits, with its peak (or the peak given, of both channels) at -1 dB.
std::vector<float> asSixteenBits (const Sound& sound, double peak = 0.0)
{
    if (peak == 0.0)
        peak = peakOf (sound);

    std::vector<float> samples;
    for (auto x : sound)
        samples.push_back ((float) (std::round (x / peak * 0.89 * 32767.0) / 32768.0));
    return samples;
}

struct Preset
{
    const char* file;
    const char* name;
    const char* description;
    std::function<Sound()> sound; // none: the built-in explosion
    const char* settings;         // the state's attributes, but the volume
};

const Preset presets[] = {
    // What a fresh instrument plays, its grains pinned: program 0, which hosts take a fresh
    // instrument to be on. Its volume is the default, not levelled.
    { "00-init", "Init", "The built-in explosion with every setting at its default: a plain start for your own.", nullptr,
      R"(tempo="150" pattern="11111111" dividers="1,2,4" grainEdges="hard" volume="0.2")" },
    { "01-glass-bells", "Glass Bells", "Bell partials read at the played pitch: soft, ringing tonal steps.", glassBells,
      R"(tempo="96" pattern="11111111" dividers="1,2,4" grainEdges="soft" interpolation="sinc")" },
    { "02-dust-kit", "Dust Kit", "Drum hits cut into a broken beat that the strike splits finer.", dustKit,
      R"(tempo="120" pattern="10111011" dividers="2,4,8" grainEdges="hard")" },
    { "03-deep-drone", "Deep Drone", "A dark bed: long soft steps of a beating low tone.", deepDrone,
      R"(tempo="40" pattern="11111111" dividers="1,1,2" grainEdges="soft" interpolation="sinc")" },
    { "04-choir-pad", "Choir Pad", "Sung vowels changing every step, smoothed into a pad.", choirPad,
      R"(tempo="60" pattern="11111111" dividers="1,2,2" grainEdges="soft" interpolation="sinc")" },
    { "05-glitch-train", "Glitch Train", "Fast bit-crushed fragments for glitch rhythms.", glitchTrain,
      R"(tempo="174" pattern="11010110" dividers="4,8,16" grainEdges="hard")" },
    { "06-slow-swell", "Slow Swell", "String harmonics in long steps that swell and fade.", slowSwell,
      R"(tempo="30" pattern="11111111" dividers="1,1,1" grainEdges="soft" interpolation="sinc")" },
    { "07-marimba-steps", "Marimba Steps", "Wooden mallet notes: each step a different hit of the scale.", marimbaSteps,
      R"(tempo="110" pattern="11111111" dividers="2,4,4" grainEdges="soft" interpolation="sinc")" },
    { "08-wind-noise", "Wind Noise", "Breathy, whistling noise for textures under everything else.", windNoise,
      R"(tempo="70" pattern="11111111" dividers="1,2,4" grainEdges="soft" interpolation="linear")" },
    { "09-metal-scrape", "Metal Scrape", "Metallic scrapes in triplet steps, some left out.", metalScrape,
      R"(tempo="140" pattern="10101111" dividers="3,6,12" grainEdges="hard")" },
    { "10-fm-bass", "FM Bass", "Punchy bass fragments in a syncopated pattern; bends a whole octave.", fmBass,
      R"(tempo="128" pattern="10011010" dividers="2,2,4" grainEdges="hard" bendRange="12" interpolation="sinc")" },
    { "11-dense-clouds", "Dense Clouds", "Every step on, many steps a beat: a busy shimmering cloud.", denseClouds,
      R"(tempo="200" pattern="11111111" dividers="4,8,8" grainEdges="soft")" },
    { "12-rain-clicks", "Rain Clicks", "Sparse droplets, thinned out by the pattern and the zones.", rainClicks,
      R"(tempo="90" pattern="01101101" dividers="1,4,16" grainEdges="hard")" },
    { "13-explosion-beat", "Explosion Beat", "The built-in explosion as a rhythm.", nullptr,
      R"(tempo="150" pattern="10110101" dividers="1,2,4" grainEdges="hard")" },
    { "14-tape-chords", "Tape Chords", "Half-second grains of slow chords: the sound itself, stepped by the pattern.", tapeChords,
      R"(tempo="60" pattern="11111111" dividers="1,1,2" grainEdges="soft" interpolation="sinc" grainLength="22050")" },
    { "15-ping-pong", "Ping Pong", "Mallet hits in stereo, leaping between left and right with every step.",
      [] { return pingPong (false); },
      R"(tempo="100" pattern="11111111" dividers="2,4,4" grainEdges="soft" interpolation="sinc" stereo="1")" },
};

// The second channel of a stereo preset's sound, by the preset's file.
Sound rightChannelOf (const Preset& preset)
{
    return juce::String (preset.file) == "15-ping-pong" ? pingPong (true) : Sound();
}

// The grain length a preset sets, 1000 unless it says.
int grainLengthOf (const Preset& preset)
{
    const juce::String settings (preset.settings);
    return settings.contains ("grainLength=") ? settings.fromFirstOccurrenceOf ("grainLength=\"", false, false).getIntValue()
                                              : (int) Settings::defaultOf (Settings::grainLength);
}

// Eight starts, one in each eighth of the sound, each where the loudest whole grain of its eighth
// begins.
std::vector<int> loudestStarts (const std::vector<float>& sound, int grain)
{
    constexpr int hop = 100;
    const auto length = (int) sound.size(), latest = length - grain - 1;
    std::vector<int> starts;

    for (int step = 0; step < 8; ++step)
    {
        const auto from = step * latest / 8, to = (step + 1) * latest / 8;
        int best = from;
        double loudest = -1.0;

        for (int start = from; start <= to; start += hop)
        {
            double energy = 0.0;
            for (int i = start; i < start + grain; ++i)
                energy += (double) sound[(size_t) i] * sound[(size_t) i];

            if (energy > loudest)
            {
                loudest = energy;
                best = start;
            }
        }

        starts.push_back (best);
    }

    return starts;
}

// The state as the instrument saves it once it has restored it: the same bytes the instrument
// will write after loading the preset.
juce::MemoryBlock saveAfterRestoring (const juce::MemoryBlock& state)
{
    QuorvexAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

juce::MemoryBlock stateOf (const Preset& preset, float volume)
{
    PluginState::Contents contents;

    if (preset.sound)
    {
        const auto left = preset.sound();
        const auto right = rightChannelOf (preset);
        const auto peak = std::max (peakOf (left), right.empty() ? 0.0 : peakOf (right));
        const auto samples = asSixteenBits (left, peak);
        contents.sampleFile = juce::String (preset.name) + ".wav";
        contents.carriedSound = SoundCarrier::pack (samples.data(), (int) samples.size());

        if (! right.empty())
        {
            const auto rightSamples = asSixteenBits (right, peak);
            contents.carriedSecondChannel = SoundCarrier::pack (rightSamples.data(), (int) rightSamples.size());
        }
        contents.grainStarts = loudestStarts (samples, grainLengthOf (preset));
    }
    else
    {
        QuorvexAudioProcessor builtIn;
        const auto& sound = builtIn.getMainCloudSample().sampleBuffer;
        contents.sampleFile = juce::String();
        contents.grainStarts = loudestStarts ({ sound.getReadPointer (0), sound.getReadPointer (0) + sound.getNumSamples() },
                                              grainLengthOf (preset));
    }
    auto state = PluginState::writeBlock (contents);

    // The preset's own settings, over the defaults, through the instrument's reader.
    const auto volumeSetting =
        juce::String (preset.settings).contains ("volume=") ? juce::String() : " volume=\"" + juce::String (volume, 6) + "\"";
    const auto withSettings = juce::String ("<TessolarkState ") + preset.settings + volumeSetting + "/>";
    QuorvexAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock settings;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (withSettings), settings);
    processor.setStateInformation (settings.getData(), (int) settings.getSize());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saveAfterRestoring (saved);
}

// The volume at which the judging performance peaks at half of full scale; a preset that names its
// volume keeps it.
float levelledVolume (const Preset& preset)
{
    if (juce::String (preset.settings).contains ("volume="))
        return juce::String (preset.settings).fromFirstOccurrenceOf ("volume=\"", false, false).getFloatValue();

    const auto atFullVolume = stateOf (preset, 1.0f);
    QuorvexAudioProcessor processor;
    processor.setStateInformation (atFullVolume.getData(), (int) atFullVolume.getSize());
    const auto peak = PresetPerformance::peakOf (PresetPerformance::twelveModerateNotes (processor, 2.0));
    return juce::jlimit (0.001f, 1.0f, 0.5f / juce::jmax (1.0e-6f, peak));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    juce::String list;

    for (const auto& preset : presets)
    {
        const auto state = stateOf (preset, levelledVolume (preset));
        const auto file = folder.getChildFile (juce::String (preset.file) + ".tessolark");

        if (! file.replaceWithData (state.getData(), state.getSize()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        list << preset.file << ".tessolark|" << preset.name << "|" << preset.description << "\n";
    }

    DiagnosticLog::getInstance().flush();
    return folder.getChildFile ("presets.txt").replaceWithText (list) ? 0 : 1;
}
