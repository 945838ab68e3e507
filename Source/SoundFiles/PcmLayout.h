#pragma once

#include <juce_core/juce_core.h>

// Where and how a WAV or AIFF file's audio lies, once its structure has been checked against the
// file's real size: frames of interleaved samples, read from dataStart on.
struct PcmLayout
{
    juce::String problem; // why the file cannot be read; the rest is known only when it is empty

    juce::int64 dataStart = 0;
    juce::int64 numFrames = 0;
    int numChannels = 0;
    double sampleRate = 0.0; // frames a second, as the file says
    int bitsPerSample = 0;   // 8, 16, 24 or 32
    bool isFloat = false;    // 32-bit IEEE floats rather than integers
    bool bigEndian = false;
    bool unsignedBytes = false; // 8-bit WAV samples are unsigned

    int bytesPerFrame() const noexcept { return numChannels * (bitsPerSample / 8); }

    static PcmLayout refused (const juce::String& why)
    {
        PcmLayout layout;
        layout.problem = why;
        return layout;
    }
};
