// tessolark-render: plays a Standard MIDI File through the Tessolark instrument, offline, into a
// WAV file. See RenderSettings::usage() or --help.

#include "Diagnostics/DiagnosticLog.h"
#include "OfflineRender.h"
#include "RenderOutputStream.h"
#include "RenderSettings.h"
#include "StopSignals.h"
#include "TerminalProgress.h"
#include "Utilities/TextNumbers.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace
{
enum ExitStatus
{
    succeeded = 0,
    failed = 1,
    badInput = 2
};

int complain (const juce::String& message, int status)
{
    std::fprintf (stderr, "tessolark-render: %s\n", message.toRawUTF8());
    return status;
}

// What stat says of a path, following links; nullopt when there is nothing there.
std::optional<struct stat> statusOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return info;
}

bool sameFile (const struct stat& a, const std::optional<struct stat>& b)
{
    return b && a.st_dev == b->st_dev && a.st_ino == b->st_ino;
}

// The output replaces only a regular file, only with --force, and never one of the inputs.
juce::String checkOutputFile (const RenderSettings& settings)
{
    const auto& output = settings.outputFile;
    const auto name = output.getFullPathName().quoted();

    if (! output.getParentDirectory().isDirectory())
        return "the folder for " + name + " does not exist";

    const auto existing = statusOf (output);

    if (! existing)
        return {};

    if (S_ISDIR (existing->st_mode))
        return name + " is a folder, not a file to write";

    if (! S_ISREG (existing->st_mode))
        return name + " is a special file (a FIFO, a device or a socket), which is never replaced";

    if (sameFile (*existing, statusOf (settings.midiFile)))
        return name + " is the MIDI file being rendered";

    if (settings.sampleFile && sameFile (*existing, statusOf (*settings.sampleFile)))
        return name + " is the sample being played";

    if (settings.stateFile && sameFile (*existing, statusOf (*settings.stateFile)))
        return name + " is the state being played";

    if (! settings.force)
        return name + " already exists; add --force to replace it";

    return {};
}

juce::String checkFreeSpace (const RenderSettings& settings, const OfflineRender& render)
{
    const auto folder = settings.outputFile.getParentDirectory();
    const auto needed = render.getOutputBytes();
    const auto free = folder.getBytesFreeOnVolume();

    if (free >= needed)
        return {};

    return "the render needs " + juce::File::descriptionOfSizeInBytes (needed) + " (" + juce::String (needed) + " bytes), but "
           + folder.getFullPathName().quoted() + " has only " + juce::File::descriptionOfSizeInBytes (free) + " ("
           + juce::String (free) + " bytes) free";
}

int interrupted (int signal)
{
    return complain (juce::String ("interrupted (") + ::sigabbrev_np (signal) + "); nothing was written", 128 + signal);
}

int renderToFile (const RenderSettings& settings, OfflineRender& render)
{
    // Written beside the target, then renamed: the output appears whole or not at all, and the
    // temporary file is removed on every way out.
    juce::TemporaryFile temporary (settings.outputFile, juce::TemporaryFile::useHiddenFile);
    StopSignals::removeOnFatalSignal (temporary.getFile());
    auto stream = std::make_unique<RenderOutputStream> (temporary.getFile());

    if (! stream->openedOk())
        return complain ("cannot write beside " + settings.outputFile.getFullPathName().quoted() + ": " + stream->getError(),
                         failed);

    auto* file = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), settings.sampleRate, 2, settings.bitsPerSample(), {}, 0));

    if (writer == nullptr)
        return complain ("cannot write a WAV file with these settings", failed);

    stream.release(); // the writer owns it now

    TerminalProgress progressBar (render.getTotalSamples(), settings.sampleRate);
    const bool complete = render.render (
        *writer, [] { return StopSignals::requested() != 0; }, [&] (juce::int64 done) { progressBar.update (done); });
    progressBar.finish();

    // The header is completed and everything reaches the disk while the reason for a failure can
    // still be asked of the file.
    bool written = complete && writer->flush();

    if (written)
    {
        file->flush();
        written = file->getError().isEmpty();
    }

    const auto reason = file->getError();
    writer.reset();

    if (StopSignals::requested() != 0)
        return interrupted (StopSignals::requested());

    if (! written)
        return complain ("writing " + temporary.getFile().getFullPathName().quoted() + " failed"
                             + (reason.isNotEmpty() ? ": " + reason : juce::String()) + "; nothing was written",
                         failed);

    if (! temporary.overwriteTargetFileWithTemporary())
        return complain ("cannot move the finished render to " + settings.outputFile.getFullPathName().quoted(), failed);

    StopSignals::forget();
    return succeeded;
}

int run (const RenderSettings& settings)
{
    if (const auto problem = checkOutputFile (settings); problem.isNotEmpty())
        return complain (problem, badInput);

    OfflineRender render (settings);

    if (const auto problem = render.prepare(); problem.isNotEmpty())
        return complain (problem, badInput);

    if (const auto problem = checkFreeSpace (settings, render); problem.isNotEmpty())
        return complain (problem, failed);

    const auto starts = TextNumbers::joined (render.getGrainStarts());
    std::fprintf (stderr, "tessolark-render: grain starts %s (repeat with --grain-starts %s)\n", starts.toRawUTF8(),
                  starts.toRawUTF8());

    return renderToFile (settings, render);
}
} // namespace

int main (int argc, char* argv[])
{
    StopSignals::install();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = RenderSettings::parse (arguments);

    if (parsed.error.isNotEmpty())
        return complain (parsed.error, badInput);

    if (parsed.settings.helpRequested)
    {
        std::fputs (RenderSettings::usage().toRawUTF8(), stdout);
        return succeeded;
    }

    // Offline nothing is real-time: the instrument's lines wait for standard output rather than
    // being dropped, unless it takes nothing for a second. Those still queued are written, or
    // dropped within the same bound, when the processor goes at the end of run().
    DiagnosticLog::getInstance().setWaitsForRoom (true);
    return run (parsed.settings);
}
