#pragma once

#include "SoundFiles/PcmLayout.h"

#include <juce_core/juce_core.h>

// AIFF and AIFF-C files from outside. A file is trusted no further than it holds (the framework's
// AIFF reader, JUCE 7.0.5, trusts it as far as its WAV reader does: a frame of no bytes divides by
// zero, one larger than its read buffer loops forever, a missing format chunk leaves its fields
// unset, an instrument chunk's size goes unchecked into an allocation, and sample sizes it cannot
// convert are left unwritten). So the FORM, COMM and SSND chunks, and AIFF-C's compression type,
// are checked here against the file's real size, giving where the audio lies and how its samples
// are stored.
class AiffFileCheck
{
public:
    // any thread but the audio thread. The stream must know its length.
    static PcmLayout check (juce::InputStream& stream);
};
