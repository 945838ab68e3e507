#include "RenderSettings.h"

#include "Utilities/TextNumbers.h"

namespace
{
// Options are read with the space around them, and around each item of a list, left out.
std::optional<int> parseIntInRange (const juce::String& text, int lowest, int highest)
{
    return TextNumbers::wholeNumber (text.trim(), lowest, highest);
}

std::optional<double> parseNumber (const juce::String& text, double lowest, double highest)
{
    return TextNumbers::decimalNumber (text.trim(), lowest, highest);
}

// One option with its value; returns the error text, empty when all is well.
juce::String applyOption (RenderSettings& s, const juce::String& name, const juce::String& value)
{
    auto range = [&] (const juce::String& what) { return "--" + name + " " + value.quoted() + ": " + what; };

    // A whole number from lowest to highest into target, or the rule it broke.
    auto wholeNumber = [&] (auto& target, int lowest, int highest, const char* rule) -> juce::String
    {
        const auto number = parseIntInRange (value, lowest, highest);
        if (! number)
            return range (rule);
        target = *number;
        return {};
    };

    if (name == "sample")
    {
        s.sampleFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }
    else if (name == "tempo")
    {
        return wholeNumber (s.tempo, 0, 500, "the tempo must be a whole number of beats per minute from 0 to 500");
    }
    else if (name == "pattern")
    {
        if (value.length() != 8 || ! value.containsOnly ("01"))
            return range ("the pattern must be eight digits, each 1 (step on) or 0 (step off), like 10110111");
        for (int step = 0; step < 8; ++step)
            s.pattern[(size_t) step] = value[step] == '1' ? 1 : 0;
    }
    else if (name == "dividers")
    {
        const auto items = TextNumbers::items (value);
        if (items.size() != 3)
            return range ("give three dividers, for pressure zones 0, 1 and 2, like 1,2,4");
        for (int zone = 0; zone < 3; ++zone)
        {
            const auto divider = parseIntInRange (items[zone], 0, 99);
            if (! divider)
                return range ("each divider must be a whole number from 0 to 99 (0 keeps the zone silent)");
            s.dividers[(size_t) zone] = *divider;
        }
    }
    else if (name == "volume")
    {
        const auto volume = parseNumber (value, 0.0, 1.0);
        if (! volume)
            return range ("the master volume must be a number from 0 to 1");
        s.volume = (float) *volume;
    }
    else if (name == "sample-rate")
    {
        return wholeNumber (s.sampleRate, 8000, 384000, "the sample rate must be a whole number of hertz from 8000 to 384000");
    }
    else if (name == "block-size")
    {
        return wholeNumber (s.blockSize, 1, 65536, "the block size must be a whole number of samples from 1 to 65536");
    }
    else if (name == "format")
    {
        if (value == "16")
            s.format = RenderSettings::SampleFormat::pcm16;
        else if (value == "24")
            s.format = RenderSettings::SampleFormat::pcm24;
        else if (value == "float")
            s.format = RenderSettings::SampleFormat::float32;
        else
            return range ("the format must be 16, 24 (bit integers) or float (32-bit)");
    }
    else if (name == "grain-starts")
    {
        const auto items = TextNumbers::items (value);
        if (items.size() != 8)
            return range ("give eight grain starts, one for each step, as whole sample positions like 0,1000,2000,...");
        std::vector<float> starts;
        for (const auto& item : items)
        {
            const auto start = parseIntInRange (item, 0, 1 << 24);
            if (! start)
                return range ("each grain start must be a whole sample position from 0 to 16777216");
            starts.push_back ((float) *start);
        }
        s.grainStarts = starts;
    }
    else if (name == "grain-edges")
    {
        if (value != "hard" && value != "soft")
            return range ("the grain edges are hard (switched at once, as by default) or soft (faded over 2 ms)");
        s.softEdges = value == "soft";
    }
    else if (name == "tail")
    {
        const auto tail = parseNumber (value, 0.0, 3600.0);
        if (! tail)
            return range ("the tail must be a number of seconds from 0 to 3600");
        s.tailSeconds = *tail;
    }
    else
    {
        return "unknown option --" + name + " (see --help)";
    }

    return {};
}

bool isFlag (const juce::String& name)
{
    return name == "fix-pressure" || name == "follow-midi-tempo" || name == "lock-to-beat" || name == "force" || name == "help";
}
} // namespace

RenderSettings::Parsed RenderSettings::parse (const juce::StringArray& arguments)
{
    Parsed parsed;
    auto& s = parsed.settings;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (! argument.startsWith ("--") || argument == "--")
        {
            files.add (argument);
            continue;
        }

        auto name = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
        const bool hasInlineValue = argument.containsChar ('=');

        if (isFlag (name))
        {
            if (hasInlineValue)
                return { s, "--" + name + " takes no value" };
            s.fixPressure = s.fixPressure || name == "fix-pressure";
            s.followMidiTempo = s.followMidiTempo || name == "follow-midi-tempo";
            s.lockToBeat = s.lockToBeat || name == "lock-to-beat";
            s.force = s.force || name == "force";
            s.helpRequested = s.helpRequested || name == "help";
            continue;
        }

        juce::String value;
        if (hasInlineValue)
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return { s, "--" + name + " needs a value (see --help)" };

        const auto error = applyOption (s, name, value);
        if (error.isNotEmpty())
            return { s, error };
    }

    if (s.helpRequested)
        return parsed;

    if (files.size() != 2)
        return { s, "give one MIDI file to play and one WAV file to write (see --help)" };

    if (files[1].endsWithChar ('/'))
        return { s, files[1].quoted() + " ends in \"/\", so it names a folder: give the name of the WAV file to write" };

    s.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    s.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return parsed;
}

juce::String RenderSettings::usage()
{
    return R"(Usage: tessolark-render [options] INPUT.mid OUTPUT.wav

Plays a Standard MIDI File through the Tessolark instrument, offline, and writes what it
produces to a stereo WAV file. Every track is played at its times, following the file's tempo
map; the render lasts until the file's last event plus the tail. No display and no audio device
are needed. The instrument's own lines go to standard output, the renderer's to standard error.

Instrument settings (defaults are the editor's opening values):
  --sample FILE          the sound to cut grains from: a WAV, AIFF, FLAC or Ogg Vorbis file, of
                         which the first channel is played (default: the built-in explosion)
  --tempo BPM            steps per beat are set by the dividers; 0 to 500 (default 150)
  --pattern DIGITS       eight steps, 1 on and 0 off (default 11111111)
  --dividers A,B,C       dividers of pressure zones 0, 1 and 2; 0 to 99 (default 1,2,4)
  --volume GAIN          master volume, 0 to 1 (default 0.2)
  --fix-pressure         play every note at full level, whatever its pressure
  --grain-edges E        hard (default: every grain switched on and off at once) or soft (every
                         edge of a grain, and each note's start and end, faded over 2 ms)
  --follow-midi-tempo    the beat follows the MIDI file's tempo map (120 beats per minute until
                         its first tempo event) instead of --tempo, for each note at its start
  --lock-to-beat         every step on the file's beats: a note with divider D plays grain 0 on
                         every 8/D quarter notes from the file's start, as if the song's
                         transport played from its first tick; with --follow-midi-tempo, a
                         render lines up with the song sample for sample. Both do nothing for
                         a file timed in SMPTE frames, which has no beats
  --grain-starts S,...   eight grain start positions in the (trimmed) sample, so a render can be
                         repeated exactly; without them they are drawn as the instrument draws
                         them, and the ones used are printed

Output:
  --sample-rate HZ       8000 to 384000 (default 44100)
  --block-size N         samples per processed block, 1 to 65536 (default 512)
  --format F             16 or 24 (bit integer) or float (32-bit); default 24
  --tail SECONDS         time rendered after the last MIDI event (default 1)
  --force                replace OUTPUT.wav if it exists

  --help                 show this text

The output file appears whole or not at all: it is written beside the target under a temporary
name and renamed when complete. The exit status is 0 on success, 2 for a bad command line or
input, 1 when writing fails, and 128 plus the signal's number when a signal stopped it (130 for
Ctrl+C).

Example:
  tessolark-render --tempo 120 --pattern 10111011 --dividers 1,3,6 demo.mid demo.wav
  tessolark-render --grain-starts 0,5000,10000,15000,20000,25000,30000,35000 \
                   --format float --force demo.mid demo.wav
)";
}
