// Writes Tessolark's built-in default sound, resources/Explosion.wav: a four-second, 24-bit stereo
// 44.1 kHz explosion (a sharp noisy crack, a low thump and a rumbling decay) followed by one second
// of digital silence. Everything is computed from fixed constants and a fixed noise seed, so the
// output is the same file, byte for byte, on every run.
//
// Usage: tessolark-make-explosion OUTPUT.wav

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 44100;
constexpr int numChannels = 2;
constexpr int bitsPerSample = 24;
constexpr int soundFrames = 132300; // three seconds of sound...
constexpr int silentFrames = 44100; // ...then exactly one second of zeros
constexpr int totalFrames = soundFrames + silentFrames;
constexpr int bytesPerFrame = numChannels * bitsPerSample / 8;
constexpr uint32_t bextSize = 602;
constexpr uint32_t junkSize = 74;
constexpr uint32_t dataSize = uint32_t (totalFrames) * bytesPerFrame;
constexpr double peakLevel = 0.5;
constexpr double pi = 3.14159265358979323846;

// xorshift64*: tiny, fast, and identical everywhere, unlike the standard library's engines'
// distributions.
class Noise
{
public:
    explicit Noise (uint64_t seed) : state (seed) {}

    double next() // uniform in [-1, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const auto bits = (state * 0x2545F4914F6CDD1DULL) >> 11; // 53 bits
        return double (bits) / double (1ULL << 52) - 1.0;
    }

private:
    uint64_t state;
};

struct OnePoleLowPass
{
    explicit OnePoleLowPass (double cutoffHz) : coefficient (1.0 - std::exp (-2.0 * pi * cutoffHz / sampleRate)) {}

    double process (double x)
    {
        state += coefficient * (x - state);
        return state;
    }

    double coefficient;
    double state = 0.0;
};

// One channel of the explosion; the two channels differ only in their noise, which makes the
// stereo image wide without moving the sound off centre.
std::vector<double> renderChannel (uint64_t seed)
{
    Noise noise (seed);
    OnePoleLowPass crackTone (6000.0);
    std::array<OnePoleLowPass, 3> rumbleTone { OnePoleLowPass (180.0), OnePoleLowPass (120.0), OnePoleLowPass (90.0) };
    OnePoleLowPass rumbleWobble (3.0);

    std::vector<double> out (soundFrames);
    double thumpPhase = 0.0;

    for (int i = 0; i < soundFrames; ++i)
    {
        const double t = double (i) / sampleRate;
        const double white = noise.next();

        const double crack = crackTone.process (white) * std::exp (-t / 0.018) * 1.6;

        double rumble = white;
        for (auto& stage : rumbleTone)
            rumble = stage.process (rumble);

        const double wobble = 1.0 + 0.35 * rumbleWobble.process (noise.next() * 40.0);
        const double rumbleAttack = 1.0 - std::exp (-t / 0.012);
        rumble *= 28.0 * rumbleAttack * wobble * (0.75 * std::exp (-t / 0.55) + 0.25 * std::exp (-t / 1.6));

        const double thumpHz = 32.0 + 70.0 * std::exp (-t / 0.12);
        thumpPhase += 2.0 * pi * thumpHz / sampleRate;
        const double thump = std::sin (thumpPhase) * (1.0 - std::exp (-t / 0.004)) * std::exp (-t / 0.3) * 0.9;

        // A gentle fade over the last half second, down to about -60 dB, so the sound ends softly
        // but its last sample is still not digital silence.
        const double fadeStart = 2.5;
        const double fade = t < fadeStart ? 1.0 : 1.0 - 0.999 * (t - fadeStart) / (3.0 - fadeStart);

        out[(size_t) i] = (crack + rumble + thump) * fade;
    }

    return out;
}

int32_t toPcm24 (double x)
{
    const double scaled = std::round (x * 8388607.0);
    return int32_t (std::fmax (-8388608.0, std::fmin (8388607.0, scaled)));
}

void putLE (std::vector<uint8_t>& out, uint32_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.push_back (uint8_t (value >> (8 * i)));
}

void putId (std::vector<uint8_t>& out, const char* id)
{
    out.insert (out.end(), id, id + 4);
}

void putText (std::vector<uint8_t>& out, const std::string& text, size_t fieldSize)
{
    for (size_t i = 0; i < fieldSize; ++i)
        out.push_back (i < text.size() ? uint8_t (text[i]) : 0);
}

// A Broadcast Wave description holding only our own creation metadata; the date is fixed so the
// file never changes.
void putBext (std::vector<uint8_t>& out)
{
    putId (out, "bext");
    putLE (out, bextSize, 4);
    const auto start = out.size();
    putText (out, "Tessolark built-in sound: a generated explosion", 256);
    putText (out, "Tessolark explosion generator", 32);
    putText (out, "TESSOLARK-EXPLOSION-1", 32);
    putText (out, "2026-12-15", 10);
    putText (out, "00:00:00", 8);
    putLE (out, 0, 4);                // time reference, low
    putLE (out, 0, 4);                // time reference, high
    putLE (out, 1, 2);                // version
    out.resize (start + bextSize, 0); // UMID and reserved bytes, no coding history
}

std::vector<uint8_t> buildFile()
{
    const auto left = renderChannel (0x7E550A2C0FFEE001ULL);
    const auto right = renderChannel (0x7E550A2C0FFEE002ULL);

    double peak = 0.0;
    for (int i = 0; i < soundFrames; ++i)
        peak = std::fmax (peak, std::fmax (std::fabs (left[(size_t) i]), std::fabs (right[(size_t) i])));

    const double gain = peakLevel / peak;

    std::vector<uint8_t> out;
    out.reserve (size_t (8 + 4 + 24 + 8 + bextSize + 8 + junkSize + 8 + dataSize));

    putId (out, "RIFF");
    putLE (out, uint32_t (4 + (8 + 16) + (8 + bextSize) + (8 + junkSize) + (8 + dataSize)), 4);
    putId (out, "WAVE");

    putId (out, "fmt ");
    putLE (out, 16, 4);
    putLE (out, 1, 2); // PCM
    putLE (out, numChannels, 2);
    putLE (out, sampleRate, 4);
    putLE (out, uint32_t (sampleRate * bytesPerFrame), 4);
    putLE (out, bytesPerFrame, 2);
    putLE (out, bitsPerSample, 2);

    putBext (out);

    putId (out, "junk");
    putLE (out, junkSize, 4);
    out.resize (out.size() + junkSize, 0);

    putId (out, "data");
    putLE (out, dataSize, 4);

    for (int i = 0; i < totalFrames; ++i)
    {
        int32_t l = 0, r = 0;

        if (i > 0 && i < soundFrames) // the first frame and the final second are silent
        {
            l = toPcm24 (left[(size_t) i] * gain);
            r = toPcm24 (right[(size_t) i] * gain);
        }

        if (i == soundFrames - 1 && l == 0) // the sound's length is defined by this sample
            l = 1;

        putLE (out, uint32_t (l), 3);
        putLE (out, uint32_t (r), 3);
    }

    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }

    const auto bytes = buildFile();
    std::FILE* file = std::fopen (argv[1], "wb");

    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose (file) == 0;

    if (! (written && closed))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
