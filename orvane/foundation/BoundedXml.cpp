#include "orvane/foundation/BoundedXml.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

namespace Orvane::BoundedXml
{
namespace
{
using XmlPointer = juce::String::CharPointerType;

// The framework parser's characters of tag, attribute and entity names.
bool isXmlNameChar(juce::juce_wchar c)
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

bool startsWithText(XmlPointer at, const char* literal)
{
    for (; *literal != 0; ++literal)
        if (at.getAndAdvance() != static_cast<juce::juce_wchar>(static_cast<unsigned char>(*literal)))
            return false;
    return true;
}

// Walks the text the way the framework's parser reads it, counting open elements. Every construct the parser
// would read in a way of its own (a declaration, a loose "&", an unquoted attribute, a gap after "<") is refused
// instead, so that the count is the parser's own.
class XmlScan
{
public:
    XmlScan(XmlPointer text, const Limits& limitsToUse) : at(text), limits(limitsToUse) {}

    bool isAccepted()
    {
        int depth = 0;
        for (;;)
        {
            const auto c = *at;
            if (c == 0)
                return true;
            if (c == '&')
            {
                if (!reference())
                    return false;
                continue;
            }
            if (c != '<')
            {
                ++at;
                continue;
            }
            if (startsWithText(at, "<!--"))
            {
                if (!skipPast(4, "-->"))
                    return false;
            }
            else if (startsWithText(at, "<![CDATA["))
            {
                if (!skipPast(9, "]]>"))
                    return false;
            }
            else if (startsWithText(at, "<?"))
            {
                // Inside an element the parser reads an instruction followed by text again and again, for ever.
                if (depth > 0 || !skipPast(2, "?>"))
                    return false;
            }
            else if (at[1] == '!')
            {
                return false; // a document type, entity or other declaration
            }
            else if (at[1] == '/')
            {
                // The parser closes the element it is in at any end tag, whatever its name.
                if (!skipPast(2, ">"))
                    return false;
                depth = juce::jmax(0, depth - 1);
            }
            else
            {
                bool opens = false;
                if (!startTag(opens) || (opens && ++depth > limits.maxDepth))
                    return false;
            }
        }
    }

private:
    bool skipPast(int skip, const char* literal)
    {
        at += skip;
        const auto found = at.indexOf(juce::CharPointer_ASCII(literal));
        if (found < 0)
            return false;
        at += found + static_cast<int>(std::strlen(literal));
        return true;
    }

    void skipName()
    {
        while (isXmlNameChar(*at))
            ++at;
    }

    // Skips a tag or attribute name, which the parser keeps in the framework's global pool of names: each new
    // one is inserted into one sorted array, so their number is bounded. False when it is one too many.
    bool skipPooledName()
    {
        const auto* start = at.getAddress();
        skipName();
        names.emplace(start, static_cast<std::size_t>(at.getAddress() - start));
        return names.size() <= limits.maxNames;
    }

    // "&" and what follows: a predefined or other named reference (never expanded: the parser shows the name
    // of one it does not know) or a numeric one naming a character. The parser takes everything up to the next
    // ";" as the name of any other, markup included.
    bool reference()
    {
        ++at;
        if (*at != '#')
        {
            if (!isXmlNameChar(*at))
                return false;
            skipName();
            if (*at != ';')
                return false;
            ++at;
            return true;
        }
        ++at;
        const bool hex = *at == 'x' || *at == 'X';
        if (hex)
            ++at;
        juce::int64 value = 0;
        int digits = 0;
        for (; *at != ';'; ++at)
        {
            const auto c = *at;
            const int digit =
                hex ? juce::CharacterFunctions::getHexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0 || ++digits > 7)
                return false;
            value = value * (hex ? 16 : 10) + digit;
        }
        ++at;
        return digits > 0 && value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
    }

    // "<name attribute="value" ...>" (opens an element) or ".../>" (does not).
    bool startTag(bool& opens)
    {
        ++at;
        if (!isXmlNameChar(*at) || !skipPooledName())
            return false;
        int attributes = 0;
        for (;;)
        {
            at.incrementToEndOfWhitespace();
            const auto c = *at;
            if (c == '/')
            {
                if (at[1] != '>')
                    return false;
                at += 2;
                opens = false;
                return true;
            }
            if (c == '>')
            {
                ++at;
                opens = true;
                return true;
            }
            if (!isXmlNameChar(c) || ++attributes > limits.maxAttributes || !skipPooledName())
                return false;
            at.incrementToEndOfWhitespace();
            if (*at != '=')
                return false;
            ++at;
            at.incrementToEndOfWhitespace();
            const auto quote = *at;
            if (quote != '"' && quote != '\'')
                return false;
            for (++at; *at != quote;)
            {
                if (*at == 0)
                    return false;
                if (*at == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                {
                    ++at;
                }
            }
            ++at;
        }
    }

    XmlPointer at;
    const Limits& limits;
    std::unordered_set<std::string> names;
};
} // namespace

bool isAccepted(const juce::String& text, const Limits& limits)
{
    if (text.getNumBytesAsUTF8() > limits.maxBytes)
        return false;
    return XmlScan(text.getCharPointer(), limits).isAccepted();
}

std::unique_ptr<juce::XmlElement> parse(const juce::String& text, const Limits& limits)
{
    if (!isAccepted(text, limits))
        return nullptr;
    // The names of documents read before and since freed are still in the pool until its collection, which
    // otherwise runs only every 30 s: over many files each one's names would make the next one slower.
    juce::StringPool::getGlobalPool().garbageCollect();
    // Parsed from the text alone: the parser has no file to resolve anything against.
    return juce::XmlDocument(text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, const Limits& limits)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return nullptr;
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return nullptr;
    juce::MemoryBlock data;
    const auto wanted = static_cast<ssize_t>(juce::jmin<std::size_t>(limits.maxBytes, 0x7ffffffe) + 1);
    if (in.readIntoMemoryBlock(data, wanted) > limits.maxBytes)
        return nullptr;
    return parse(juce::String::createStringFromData(data.getData(), static_cast<int>(data.getSize())), limits);
}
} // namespace Orvane::BoundedXml
