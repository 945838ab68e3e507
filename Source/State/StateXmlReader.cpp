/*
 * Checks a whole text in one forward pass and keeps the root element's attributes as views into a
 * private copy of it. read() copies the bytes, validates them as UTF-8, then drives one Scanner
 * through the prolog, the start tag and the content; the first broken rule gives nothing.
 * References are checked on that pass but decoded only in getStringAttribute, which relies on the
 * check. The Scanner's position moves forward only and stays within the text, so each step starts
 * where the one before stopped.
 */
#include "State/StateXmlReader.h"

#include <string_view>
#include <vector>

namespace
{
// The lengths of one character's UTF-8 sequence, with the range its second byte must lie in, so
// that overlong forms, surrogates and code points above U+10FFFF are refused as the standard asks.
struct Utf8Lead
{
    int extraBytes;
    unsigned char lowestSecond, highestSecond;
};

std::optional<Utf8Lead> utf8Lead (unsigned char lead)
{
    // Continuation bytes cannot lead, and 0xc0 and 0xc1 could only start overlong forms. Zero is
    // refused so that the '\0' from Scanner::peek can mean nothing but the end.
    if (lead == 0 || (lead >= 0x80 && lead < 0xc2) || lead > 0xf4)
        return std::nullopt;
    if (lead < 0x80)
        return Utf8Lead { 0, 0, 0 };
    if (lead < 0xe0)
        return Utf8Lead { 1, 0x80, 0xbf };
    // e0 a0 80 is U+0800, the first code point that needs three bytes; e0 9f bf would be U+07FF in
    // an overlong form.
    if (lead == 0xe0)
        return Utf8Lead { 2, 0xa0, 0xbf };
    // ed 9f bf is U+D7FF; a second byte of 0xa0 would begin the surrogates at U+D800.
    if (lead == 0xed)
        return Utf8Lead { 2, 0x80, 0x9f };
    if (lead < 0xf0)
        return Utf8Lead { 2, 0x80, 0xbf };
    if (lead == 0xf0)
        return Utf8Lead { 3, 0x90, 0xbf };
    // f4 8f bf bf is U+10FFFF, the last code point.
    if (lead == 0xf4)
        return Utf8Lead { 3, 0x80, 0x8f };
    return Utf8Lead { 3, 0x80, 0xbf };
}

// Well-formed UTF-8 without a zero byte.
bool isValidUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = utf8Lead ((unsigned char) text[i]);

        // The sequence's last byte lies at i + extraBytes, so a two-byte lead at the very end is
        // refused here, before the loop below could read past the text.
        if (! lead || i + (size_t) lead->extraBytes >= text.size())
            return false;

        for (int k = 1; k <= lead->extraBytes; ++k)
        {
            const auto byte = (unsigned char) text[i + (size_t) k];
            const auto lowest = k == 1 ? lead->lowestSecond : (unsigned char) 0x80;
            const auto highest = k == 1 ? lead->highestSecond : (unsigned char) 0xbf;

            if (byte < lowest || byte > highest)
                return false;
        }

        i += 1 + (size_t) lead->extraBytes;
    }

    return true;
}

// Names are ASCII only: the bytes of a longer UTF-8 sequence fail this test and the next, so a
// name that holds one is refused.
bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameCharacter (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner
{
public:
    explicit Scanner (std::string_view textToRead) : text (textToRead) {}

    bool atEnd() const { return position >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[position]; }
    // compare throws for a position beyond the size, which the methods here never reach; near the
    // end it sees only the shorter rest, which does not match.
    bool startsWith (std::string_view what) const { return text.compare (position, what.size(), what) == 0; }

    void skipSpace()
    {
        while (! atEnd() && isSpace (text[position]))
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

    // Gives an empty view, with the position unmoved, where no name starts; callers take that as
    // broken.
    std::string_view readName()
    {
        const auto start = position;
        if (! atEnd() && isNameStart (text[position]))
            while (! atEnd() && isNameCharacter (text[position]))
                ++position;
        return text.substr (start, position - start);
    }

    // A quoted value, its references checked; the text between the quotes goes into value.
    bool readValue (std::string_view& value)
    {
        if (atEnd() || (text[position] != '"' && text[position] != '\''))
            return false;

        const auto quote = text[position++];
        const auto start = position;

        while (! atEnd() && text[position] != quote)
        {
            if (text[position] == '<')
                return false;

            if (text[position] == '&')
            {
                if (! readReference (nullptr))
                    return false;
                // readReference has already moved past the ';'.
                continue;
            }

            ++position;
        }

        value = text.substr (start, position - start);
        // The loop also stops at the end of the text, where this fails: an unclosed value is
        // refused, even though value has been set.
        return skip (std::string_view (&quote, 1));
    }

    // A value as readValue found it, with its references decoded.
    static std::string decoded (std::string_view raw)
    {
        std::string value;
        Scanner scanner (raw);

        while (! scanner.atEnd())
        {
            // The result goes untested because raw must have passed readValue. On an unchecked '&'
            // with no ';' near it the position would not move, and this loop would not end.
            if (scanner.peek() == '&')
                scanner.readReference (&value);
            else
                value += raw[scanner.position++];
        }

        return value;
    }

    // Character data up to the next markup, its references checked.
    bool skipText()
    {
        while (! atEnd() && text[position] != '<')
        {
            if (text[position] == '&')
            {
                if (! readReference (nullptr))
                    return false;
            }
            else if (startsWith ("]]>"))
            {
                return false;
            }
            else
            {
                ++position;
            }
        }

        return true;
    }

private:
    // Expects the position at an '&'. A null value means check only; decoding takes the same path,
    // so the two cannot disagree.
    bool readReference (std::string* value)
    {
        const auto end = text.find (';', position);
        // The longest form needed, &#x10ffff;, has its ';' at offset 9. The limit leaves at most 8
        // decimal or 7 hex digits, so the number below cannot overflow an int.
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
                if (value != nullptr)
                    *value += character;
                return true;
            }

        if (name.size() < 2 || name[0] != '#')
            return false;

        // &#x41; leaves the digits 41 and gives 65, 'A'. Only a small x marks hex: in &#X41; the X
        // stays among the digits and is refused.
        const bool hex = name[1] == 'x';
        const auto digits = juce::String (std::string (name.substr (hex ? 2 : 1)));
        if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
            return false;

        const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
        if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        if (value != nullptr)
            *value += juce::String::charToString ((juce::juce_wchar) code).toStdString();
        return true;
    }

    std::string_view text;
    size_t position = 0;
};

// An optional declaration, and comments.
bool skipProlog (Scanner& scanner)
{
    // The declaration's content is not looked at, so an encoding named there changes nothing: the
    // bytes are already known to be UTF-8.
    scanner.skipSpace();
    if (scanner.skip ("<?xml") && ! scanner.skipPast ("?>"))
        return false;

    for (scanner.skipSpace(); scanner.skip ("<!--"); scanner.skipSpace())
        if (! scanner.skipPast ("-->"))
            return false;

    return true;
}

enum class TagEnd
{
    broken,
    empty, // "/>"
    open   // ">"
};

// The attributes of a start tag and how it ends; a name given twice breaks it.
TagEnd readAttributes (Scanner& scanner, std::unordered_map<std::string_view, std::string_view>& attributes)
{
    for (;;)
    {
        // Noted before the space is skipped, because an attribute needs space before it while the
        // tag's end does not: a="1"b="2" is broken, a="1"/> is not.
        const bool spaced = isSpace (scanner.peek());
        scanner.skipSpace();

        if (scanner.skip ("/>"))
            return TagEnd::empty;

        if (scanner.skip (">"))
            return TagEnd::open;

        const auto name = scanner.readName();
        if (name.empty() || ! spaced)
            return TagEnd::broken;

        scanner.skipSpace();
        if (! scanner.skip ("="))
            return TagEnd::broken;
        scanner.skipSpace();

        std::string_view value;
        if (! scanner.readValue (value) || ! attributes.emplace (name, value).second)
            return TagEnd::broken;
    }
}

// The content of the element named `root`, up to and including its end tag: nested elements
// whose tags match, text, comments, CDATA sections and processing instructions.
bool skipContent (Scanner& scanner, std::string_view root)
{
    // An explicit stack instead of recursion, so deep nesting costs heap and not call stack. The
    // root's own end tag empties it.
    std::vector<std::string_view> open { root };

    while (! open.empty())
    {
        if (! scanner.skipText() || scanner.atEnd())
            return false;

        if (scanner.skip ("<!--"))
        {
            if (! scanner.skipPast ("-->"))
                return false;
        }
        else if (scanner.skip ("<![CDATA["))
        {
            if (! scanner.skipPast ("]]>"))
                return false;
        }
        else if (scanner.skip ("<?"))
        {
            if (scanner.readName().empty() || ! scanner.skipPast ("?>"))
                return false;
        }
        else if (scanner.skip ("</"))
        {
            const auto name = scanner.readName();
            scanner.skipSpace();
            if (name != open.back() || ! scanner.skip (">"))
                return false;
            open.pop_back();
        }
        else
        {
            // Tried last, since every markup above also begins with '<'. What none of them
            // matched, such as <!DOCTYPE, has no name here and is refused.
            scanner.skip ("<");
            const auto name = scanner.readName();
            if (name.empty())
                return false;

            std::unordered_map<std::string_view, std::string_view> attributes;
            const auto end = readAttributes (scanner, attributes);
            if (end == TagEnd::broken)
                return false;
            if (end == TagEnd::open)
                open.push_back (name);
        }
    }

    return true;
}
} // namespace

juce::String StateXmlReader::Element::getStringAttribute (std::string_view name) const
{
    const auto found = attributes.find (name);

    if (found == attributes.end())
        return {};

    // A reference is at least four characters long and decodes to at most four bytes, so the value
    // is no longer than the raw text and its size fits an int.
    const auto value = Scanner::decoded (found->second);
    return juce::String::fromUTF8 (value.data(), (int) value.size());
}

std::optional<StateXmlReader::Element> StateXmlReader::read (const char* data, int numBytes)
{
    if (data == nullptr || numBytes <= 0)
        return std::nullopt;

    // Attribute views point into this string. Sharing it by pointer keeps it in one place while
    // Elements are copied or moved, and lets the caller free its data.
    auto kept = std::make_shared<const std::string> (data, (size_t) numBytes);
    const std::string_view text (*kept);

    if (! isValidUtf8 (text))
        return std::nullopt;

    Scanner scanner (text);

    if (! skipProlog (scanner) || ! scanner.skip ("<"))
        return std::nullopt;

    const auto name = scanner.readName();
    if (name.empty())
        return std::nullopt;

    Element element;
    element.tagName = juce::String (std::string (name));
    element.text = kept;

    const auto end = readAttributes (scanner, element.attributes);

    if (end == TagEnd::broken || (end == TagEnd::open && ! skipContent (scanner, name)))
        return std::nullopt;

    scanner.skipSpace();
    // Only white space may follow the element; even a comment there is refused.
    if (! scanner.atEnd())
        return std::nullopt;

    return element;
}
