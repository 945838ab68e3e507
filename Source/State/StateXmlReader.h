#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the one XML element that a saved state holds, strictly, with a parser small enough to
// trust: the framework's XML parser loops forever on some broken documents, and a host hands the
// instrument whatever a session file holds. Accepted: well-formed UTF-8; an optional XML
// declaration and comments; one element with quoted attributes (the five named entities and
// numeric character references decoded), empty or with content, which is skipped (a newer
// version may keep more there). Anything else gives null.
class StateXmlReader
{
public:
    // any thread
    static std::unique_ptr<juce::XmlElement> read (const char* text, int numBytes);
};
