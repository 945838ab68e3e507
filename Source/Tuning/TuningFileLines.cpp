#include "Tuning/TuningFileLines.h"

TuningFileLines::TuningFileLines (const juce::String& text)
{
    // Files from any system: "\r\n", "\n" or a lone "\r" ends a line.
    lines.addLines (text);

    // A last line break makes no line of its own.
    if (text.endsWithChar ('\n') || text.endsWithChar ('\r'))
        lines.remove (lines.size() - 1);
}

std::optional<TuningFileLines::Line> TuningFileLines::next()
{
    while (position < lines.size())
    {
        const auto& text = lines[position++];

        if (! text.startsWithChar ('!'))
            return Line { position, text };
    }
    return std::nullopt;
}

std::optional<TuningFileLines::Line> TuningFileLines::nextWithText()
{
    for (auto line = next(); line; line = next())
        if (line->text.trim().isNotEmpty())
            return line;

    return std::nullopt;
}
