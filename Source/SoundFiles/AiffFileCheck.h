#pragma once

#include "CheckedSoundFile.h"

// AIFF and AIFF-C files from outside. The framework's AIFF reader (JUCE 7.0.5) trusts a file as
// far as its WAV reader does: a frame of no bytes divides by zero, one larger than its read
// buffer loops forever, a missing format chunk leaves its fields unset, an instrument chunk's size
// goes unchecked into an allocation, and sample sizes it cannot convert are left unwritten. So
// the FORM, COMM and SSND chunks, and AIFF-C's compression type, are checked here against the
// file's real size, and the reader is handed a rebuilt file holding only the format and the
// audio, read in place.
class AiffFileCheck
{
public:
    // any thread but the audio thread. The stream must know its length.
    static CheckedSoundFile check (std::unique_ptr<juce::InputStream> stream);
};
