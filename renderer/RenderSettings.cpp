/*
 * Turns the command line into either a filled settings object or the text of the first error, and
 * builds the usage text. parse walks the arguments once, left to right: bare words are collected
 * as file names, flags take effect at once, and other options go with their value to applyOption,
 * which searches the settings table before the renderer's own names. The usage lists its
 * instrument options from that same table, so the two agree on them. An empty error string means
 * success throughout. No file is opened here; paths are only resolved against the working
 * directory.
 */
#include "RenderSettings.h"

#include "Settings/SettingText.h"
#include "Utilities/TextNumbers.h"

namespace
{
// The instrument setting an option sets, if it is one.
const Settings::Setting* settingWithOption (const juce::String& name)
{
    // An entry with an empty option has no command line form. Skipping it also keeps an argument
    // such as "--=3", whose name is empty, from matching it.
    for (const auto& setting : Settings::table)
        if (*setting.option != 0 && name == setting.option)
            return &setting;

    return nullptr;
}

// Marks every id the setting covers. With a saved state only marked ids override it, so one left
// out would silently keep the state's value.
void markGiven (RenderSettings& s, const Settings::Setting& setting)
{
    for (int i = 0; i < setting.count; ++i)
        s.givenOnCommandLine[(size_t) setting.idOf (i)] = true;
}

// A setting made of several on/off values still needs a value to say which of them are on, so only
// a single one can stand alone as a flag.
bool isFlag (const Settings::Setting& setting)
{
    return setting.kind == Settings::Kind::onOff && setting.count == 1;
}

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
    // Every error starts with the option as given, for example: --tail "abc": the tail must be a
    // number of seconds from 0 to 3600.
    auto range = [&] (const juce::String& what) { return "--" + name + " " + value.quoted() + ": " + what; };

    // A whole number from lowest to highest into target, or the rule it broke.
    auto wholeNumber = [&] (auto& target, int lowest, int highest, const char* rule) -> juce::String
    {
        const auto number = parseIntInRange (value, lowest, highest);
        if (! number)
            return range (rule);
        // The target's type is left open so that one reader fills both the double sample rate and
        // the int block size. It is written only after the check, so a refused value leaves the
        // field as it was.
        target = *number;
        return {};
    };

    // The table is searched first, so an entry named like one of the options below would hide that
    // option.
    if (const auto* setting = settingWithOption (name))
    {
        const auto reading = Settings::SettingText::read (*setting, value, true);
        using Problem = Settings::SettingText::Reading::Problem;

        // A wrong number of values is answered with the setting's rule about the count where it
        // has one; every other problem gets the general rule.
        if (reading.problem != Problem::none)
            return range (Settings::SettingText::describe (
                *setting, reading.problem == Problem::count && *setting->countRule != 0 ? setting->countRule : setting->rule));

        Settings::SettingText::put (*setting, reading, s.instrument);
        markGiven (s, *setting);
    }
    else if (name == "state")
    {
        // A relative path is taken from the working directory and an absolute one is kept as it
        // is. Whether the file exists is not asked here, nor for the three paths below.
        s.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }
    else if (name == "sample")
    {
        s.sampleFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }
    else if (name == "tuning")
    {
        s.tuningFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }
    else if (name == "keyboard-map")
    {
        s.keyboardMapFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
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
        // The text must match exactly: "24.0" or "FLOAT" is refused.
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
        // Collected aside and stored only when all eight are good, so an error halfway leaves the
        // grain starts unset.
        std::vector<float> starts;
        for (const auto& item : items)
        {
            // 1 << 24 is 16777216, up to which a float holds every whole number exactly. The cast
            // below therefore loses nothing; 16777217 would already be rounded.
            const auto start = parseIntInRange (item, 0, 1 << 24);
            if (! start)
                return range ("each grain start must be a whole sample position from 0 to 16777216");
            starts.push_back ((float) *start);
        }
        s.grainStarts = starts;
    }
    else if (name == "tail")
    {
        const auto tail = parseNumber (value, 0.0, 3600.0);
        // This asks whether a number was read, not whether it is nonzero: a tail of 0 is accepted.
        if (! tail)
            return range ("the tail must be a number of seconds from 0 to 3600");
        s.tailSeconds = *tail;
    }
    else
    {
        // "force" and "help" never arrive here, because parse handles flags before it calls this.
        return "unknown option --" + name + " (see --help)";
    }

    return {};
}

// Tells parse whether an option stands alone. A flag missing here would take the next argument,
// perhaps the MIDI file's name, as its value.
bool isFlag (const juce::String& name)
{
    const auto* setting = settingWithOption (name);
    return (setting != nullptr && isFlag (*setting)) || name == "force" || name == "help";
}
} // namespace

RenderSettings::Parsed RenderSettings::parse (const juce::StringArray& arguments)
{
    Parsed parsed;
    // Refers into parsed, so returning parsed carries everything read so far; the error returns
    // copy it beside their text.
    auto& s = parsed.settings;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Words with a single dash, and a lone "--", count as file names.
        if (! argument.startsWith ("--") || argument == "--")
        {
            files.add (argument);
            continue;
        }

        // The split is at the first "=", so "--state=a=b" has the name "state" and the value
        // "a=b". Without an "=" the whole rest is the name.
        auto name = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
        const bool hasInlineValue = argument.containsChar ('=');

        if (isFlag (name))
        {
            if (hasInlineValue)
                return { s, "--" + name + " takes no value" };
            if (const auto* setting = settingWithOption (name))
            {
                s.instrument[setting->first] = 1.0f;
                markGiven (s, *setting);
            }
            // Every flag passes these two lines, so each keeps what an earlier one set: a later
            // "--help" must not clear "--force".
            s.force = s.force || name == "force";
            s.helpRequested = s.helpRequested || name == "help";
            continue;
        }

        // The next argument is taken as the value whatever it looks like: "--tail --force" fails
        // because "--force" is not a number. Advancing i keeps it from being read again as a file
        // name. "--tail=" gives an empty value and takes nothing from the next argument.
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

    // Tested before the files are counted, so "--help" needs none. A bad option anywhere on the
    // line still wins, since its error returns from inside the loop.
    if (s.helpRequested)
        return parsed;

    if (files.size() != 2)
        return { s, "give one MIDI file to play and one WAV file to write (see --help)" };

    // This has to look at the text as typed: juce::File drops a trailing slash, so "out/" would
    // become a file called "out".
    if (files[1].endsWithChar ('/'))
        return { s, files[1].quoted() + " ends in \"/\", so it names a folder: give the name of the WAV file to write" };

    s.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    s.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return parsed;
}

namespace
{
// An option and its help as the usage lists it: the help in a column of its own, wrapped.
juce::String optionLines (const juce::String& option, const juce::String& help)
{
    constexpr int helpColumn = 25, width = 96;
    // Padding to 24 characters plus one space puts the help at column 25. A longer option keeps
    // the space and pushes its help to the right.
    juce::String lines = ("  " + option).paddedRight (' ', helpColumn - 1) + " ";
    int lineLength = lines.length();

    for (const auto& word : juce::StringArray::fromTokens (help, " ", {}))
    {
        // A line no longer than the indent has no word on it yet, so its first word is placed
        // without a space or a break, even if it is too wide. At length 90 a word of 5 letters
        // ends at 96 and fits; one of 6 would reach 97 and wraps.
        if (lineLength > helpColumn && lineLength + 1 + word.length() > width)
        {
            lines << "\n" << juce::String::repeatedString (" ", helpColumn);
            lineLength = helpColumn;
        }
        else if (lineLength > helpColumn)
        {
            lines << " ";
            ++lineLength;
        }

        lines << word;
        lineLength += word.length();
    }

    return lines + "\n";
}

// The instrument's settings, each with its help, range and default from the settings table.
juce::String settingsLines()
{
    juce::String lines;

    for (const auto& setting : Settings::table)
        if (*setting.option != 0)
            lines << optionLines (juce::String ("--") + setting.option + (*setting.valueName != 0 ? " " : "") + setting.valueName,
                                  Settings::SettingText::describe (setting, setting.help));

    return lines;
}
} // namespace

// The table's lines go between two fixed texts, and both the first text and each table entry end
// with a line break, so the parts join cleanly. Ranges and defaults of the renderer's own options
// are written out here, so they must change together with applyOption and the fields' initial
// values.
juce::String RenderSettings::usage()
{
    return juce::String (R"(Usage: tessolark-render [options] INPUT.mid OUTPUT.wav

Plays a Standard MIDI File through the Tessolark instrument, offline, and writes what it
produces to a stereo WAV file. Every track is played at its times, following the file's tempo
map; the render lasts until the file's last event plus the tail. No display and no audio device
are needed. The instrument's own lines go to standard output, the renderer's to standard error.

Instrument settings (defaults are the panel's opening values):
  --state FILE           a saved state to start from (the application's "Save current state...",
                         a preset, or a plug-in's state): its sound, grains and settings; the
                         options below, where given, change what it holds
  --sample FILE          the sound to cut grains from: a WAV, AIFF, FLAC or Ogg Vorbis file, of
                         which the first channel is played (default: the built-in explosion)
  --tuning FILE.scl      a Scala scale for the keys to play in: without a keyboard map, key 60
                         plays its degree 0 at 261.6256 Hz and each key the next degree
  --keyboard-map FILE.kbm
                         a Scala keyboard map: which degree each key plays (x: silent) and
                         the frequency of its reference key; alone, over twelve equal steps
)") + settingsLines()
           + R"(  --grain-starts S,...   eight grain start positions in the (trimmed) sample, so a render can be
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
