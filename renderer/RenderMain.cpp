// tessolark-render: plays a Standard MIDI File through the Tessolark instrument, offline, into a
// WAV file. See RenderSettings::usage() or --help.

#include "DiagnosticLog.h"
#include "OfflineRender.h"
#include "RenderSettings.h"
#include "TerminalProgress.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
enum ExitStatus
{
    succeeded = 0,
    failed = 1,
    badInput = 2,
    interrupted = 130
};

std::atomic<bool> interruptRequested { false };

void requestInterrupt (int)
{
    interruptRequested.store (true);
}

int complain (const juce::String& message, int status)
{
    std::fprintf (stderr, "tessolark-render: %s\n", message.toRawUTF8());
    return status;
}

juce::String checkOutputFile (const RenderSettings& settings)
{
    const auto& output = settings.outputFile;

    if (output.isDirectory())
        return output.getFullPathName().quoted() + " is a folder, not a file to write";

    if (! output.getParentDirectory().isDirectory())
        return "the folder for " + output.getFullPathName().quoted() + " does not exist";

    if (output.exists() && ! settings.force)
        return output.getFullPathName().quoted() + " already exists; add --force to replace it";

    return {};
}

juce::String joined (const std::vector<float>& starts)
{
    juce::StringArray items;
    for (auto start : starts)
        items.add (juce::String ((juce::int64) start));
    return items.joinIntoString (",");
}

int renderToFile (const RenderSettings& settings, OfflineRender& render)
{
    // Written beside the target, then renamed: the output appears whole or not at all, and the
    // temporary file is removed on every way out.
    juce::TemporaryFile temporary (settings.outputFile, juce::TemporaryFile::useHiddenFile);
    auto stream = temporary.getFile().createOutputStream();

    if (stream == nullptr)
        return complain ("cannot write beside " + settings.outputFile.getFullPathName().quoted(), failed);

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), settings.sampleRate, 2, settings.bitsPerSample(), {}, 0));

    if (writer == nullptr)
        return complain ("cannot write a WAV file with these settings", failed);

    stream.release(); // the writer owns it now

    TerminalProgress progressBar (render.getTotalSamples(), settings.sampleRate);
    const bool complete = render.render (*writer, interruptRequested, [&] (juce::int64 done) { progressBar.update (done); });
    progressBar.finish();
    writer.reset(); // completes the header and closes the file

    if (interruptRequested.load())
        return complain ("interrupted; nothing was written", interrupted);

    if (! complete)
        return complain ("writing " + temporary.getFile().getFullPathName().quoted() + " failed; nothing was written", failed);

    if (! temporary.overwriteTargetFileWithTemporary())
        return complain ("cannot move the finished render to " + settings.outputFile.getFullPathName().quoted(), failed);

    return succeeded;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = RenderSettings::parse (arguments);

    if (parsed.error.isNotEmpty())
        return complain (parsed.error, badInput);

    const auto& settings = parsed.settings;

    if (settings.helpRequested)
    {
        std::fputs (RenderSettings::usage().toRawUTF8(), stdout);
        return succeeded;
    }

    if (const auto problem = checkOutputFile (settings); problem.isNotEmpty())
        return complain (problem, badInput);

    std::signal (SIGINT, requestInterrupt);
    std::signal (SIGTERM, requestInterrupt);

    OfflineRender render (settings);

    if (const auto problem = render.prepare(); problem.isNotEmpty())
        return complain (problem, badInput);

    const auto starts = joined (render.getGrainStarts());
    std::fprintf (stderr, "tessolark-render: grain starts %s (repeat with --grain-starts %s)\n", starts.toRawUTF8(),
                  starts.toRawUTF8());

    const auto status = renderToFile (settings, render);
    DiagnosticLog::getInstance().flush();
    return status;
}
