#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace Orvane
{
// The reader for every XML or HTML document that is not one of the application's own embedded resources: store
// replies, library content, the user's files. The framework's parser follows a document type declaration (an
// entity may expand itself until the stack is gone, an external subset names any file to read whole) and
// recurses once per level of nesting. Here a document is parsed only when it holds no document type or other
// markup declaration, every reference is a predefined, numeric or plain named one (named ones are never
// expanded, as without a declaration the framework shows the name), every tag is plainly formed so that nesting
// is counted exactly as the parser will meet it, and size, nesting, attributes per element and different names
// stay within the limits. Anything else
// reads as a document that does not parse. The parser itself is the framework's, reading from memory only.
namespace BoundedXml
{
struct Limits
{
    std::size_t maxBytes = 16 * 1024 * 1024; // of UTF-8
    int maxDepth = 256;                      // elements open at once
    int maxAttributes = 4096;                // on one element
    // Different tag and attribute names in the whole text. The parser keeps each in the framework's global pool,
    // whose every insertion moves the sorted rest: a million of them took minutes.
    std::size_t maxNames = 8192;
};

// Whether the text passes the checks above: nothing is built. Text beside or after the first element (a
// fragment) is checked too, though the parser reads only the first element.
bool isAccepted(const juce::String& text, const Limits& limits = {});

// The document's root element; null when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parse(const juce::String& text, const Limits& limits = {});

// The same for a regular file (links followed) of at most maxBytes; byte-order marks are honoured as the
// framework's file reader honours them. Devices, pipes and longer files are refused without reading them whole.
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, const Limits& limits = {});
} // namespace BoundedXml
} // namespace Orvane
