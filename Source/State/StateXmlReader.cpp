#include "StateXmlReader.h"

#include <string>
#include <string_view>

namespace
{
// Well-formed UTF-8 of one to four bytes a character, without a zero byte.
bool isValidUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        const int extra = lead == 0     ? -1
                          : lead < 0x80 ? 0
                          : lead < 0xc2 ? -1
                          : lead < 0xe0 ? 1
                          : lead < 0xf0 ? 2
                          : lead < 0xf5 ? 3
                                        : -1;

        if (extra < 0 || i + (size_t) extra >= text.size())
            return false;

        for (int k = 1; k <= extra; ++k)
            if (((unsigned char) text[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += 1 + (size_t) extra;
    }

    return true;
}

bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameCharacter (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Scanner
{
public:
    explicit Scanner (std::string_view textToRead) : text (textToRead) {}

    bool atEnd() const { return position >= text.size(); }
    bool startsWith (std::string_view what) const { return text.substr (position).substr (0, what.size()) == what; }

    void skipSpace()
    {
        while (! atEnd() && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' || text[position] == '\r'))
            ++position;
    }

    bool skip (std::string_view what)
    {
        if (! startsWith (what))
            return false;
        position += what.size();
        return true;
    }

    // Skips past the next `end`; false when there is none.
    bool skipPast (std::string_view end)
    {
        const auto found = text.find (end, position);
        if (found == std::string_view::npos)
            return false;
        position = found + end.size();
        return true;
    }

    std::string_view readName()
    {
        const auto start = position;
        if (! atEnd() && isNameStart (text[position]))
            while (! atEnd() && isNameCharacter (text[position]))
                ++position;
        return text.substr (start, position - start);
    }

    // A quoted value with its references decoded; false when it is not one.
    bool readValue (std::string& value)
    {
        if (atEnd() || (text[position] != '"' && text[position] != '\''))
            return false;

        const auto quote = text[position++];

        while (! atEnd() && text[position] != quote)
        {
            if (text[position] == '<')
                return false;

            if (text[position] == '&')
            {
                if (! readReference (value))
                    return false;
                continue;
            }

            value += text[position++];
        }

        return skip (std::string_view (&quote, 1));
    }

    std::string_view rest() const { return text.substr (position); }

private:
    bool readReference (std::string& value)
    {
        const auto end = text.find (';', position);
        if (end == std::string_view::npos || end - position > 10)
            return false;

        const auto name = text.substr (position + 1, end - position - 1);
        position = end + 1;

        const std::pair<std::string_view, char> named[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
        };
        for (const auto& [entity, character] : named)
            if (name == entity)
            {
                value += character;
                return true;
            }

        if (name.size() < 2 || name[0] != '#')
            return false;

        const bool hex = name[1] == 'x';
        const auto digits = juce::String (std::string (name.substr (hex ? 2 : 1)));
        if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
            return false;

        const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
        if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        value += juce::String::charToString ((juce::juce_wchar) code).toStdString();
        return true;
    }

    std::string_view text;
    size_t position = 0;
};

// An optional declaration, and comments.
bool skipProlog (Scanner& scanner)
{
    scanner.skipSpace();
    if (scanner.skip ("<?xml") && ! scanner.skipPast ("?>"))
        return false;

    for (scanner.skipSpace(); scanner.skip ("<!--"); scanner.skipSpace())
        if (! scanner.skipPast ("-->"))
            return false;

    return true;
}

// After an element with content: the content is skipped up to its own end tag, which must close
// the text.
bool endsWithEndTag (std::string_view rest, std::string_view name)
{
    while (! rest.empty() && (rest.back() == ' ' || rest.back() == '\n' || rest.back() == '\r' || rest.back() == '\t'))
        rest.remove_suffix (1);

    if (rest.empty() || rest.back() != '>')
        return false;

    rest.remove_suffix (1);
    while (! rest.empty() && (rest.back() == ' ' || rest.back() == '\n' || rest.back() == '\r' || rest.back() == '\t'))
        rest.remove_suffix (1);

    const auto endTag = std::string ("</") + std::string (name);
    return rest.size() >= endTag.size() && rest.substr (rest.size() - endTag.size()) == endTag;
}
} // namespace

std::unique_ptr<juce::XmlElement> StateXmlReader::read (const char* data, int numBytes)
{
    if (data == nullptr || numBytes <= 0)
        return nullptr;

    const std::string_view text (data, (size_t) numBytes);

    if (! isValidUtf8 (text))
        return nullptr;

    Scanner scanner (text);

    if (! skipProlog (scanner) || ! scanner.skip ("<"))
        return nullptr;

    const auto name = scanner.readName();
    if (name.empty())
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (juce::String (std::string (name)));

    for (;;)
    {
        scanner.skipSpace();

        if (scanner.skip ("/>"))
        {
            scanner.skipSpace();
            return scanner.atEnd() ? std::move (element) : nullptr;
        }

        if (scanner.skip (">"))
            return endsWithEndTag (scanner.rest(), name) ? std::move (element) : nullptr;

        const auto attribute = juce::String (std::string (scanner.readName()));
        std::string value;
        scanner.skipSpace();

        if (attribute.isEmpty() || element->hasAttribute (attribute) || ! scanner.skip ("="))
            return nullptr;

        scanner.skipSpace();

        if (! scanner.readValue (value))
            return nullptr;

        element->setAttribute (attribute, juce::String::fromUTF8 (value.data(), (int) value.size()));
    }
}
