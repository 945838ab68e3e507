#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Reads the one XML element that a saved state holds, strictly, with a parser small enough to
// trust: the framework's XML parser loops forever on some broken documents, compares names without
// regard to case, and takes time that grows with the square of the number of attributes, and a
// host hands the instrument whatever a session file holds.
//
// Accepted: well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF); an
// optional XML declaration and comments; one element with quoted attributes (the five named
// entities and numeric character references decoded), empty or with well-formed content (nested
// elements whose tags match, text, comments, CDATA sections and processing instructions), which is
// skipped: a newer version may keep more there. Anything else gives nothing. The work is linear
// in the text's length.
class StateXmlReader
{
public:
    // The element read: its name, and its attributes as they stand in the text it keeps, their
    // references decoded only when a value is asked for.
    struct Element
    {
        juce::String tagName;
        std::shared_ptr<const std::string> text;
        std::unordered_map<std::string_view, std::string_view> attributes;

        // any thread
        bool hasAttribute (std::string_view name) const { return attributes.count (name) != 0; }
        // any thread. Empty when the attribute is missing.
        juce::String getStringAttribute (std::string_view name) const;
    };

    // any thread
    static std::optional<Element> read (const char* text, int numBytes);
};
