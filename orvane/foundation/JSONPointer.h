#pragma once

#include <juce_core/juce_core.h>

// Reads one value of a juce::var tree by a JSON Pointer: the script object "JSONPointer" and the token
// walk that the patch object shares.
//
// Tokens: the text split at every "/", with empty and all-white-space tokens dropped (so "/a//b" and "a/b"
// both mean a then b, and "" or "/" mean the document itself). A key token has "~1" turned into "/" and
// then "~0" into "~", and must be a valid juce::Identifier to be found; an array index is digits only.
namespace Orvane::JSONPointer
{
juce::StringArray splitTokens(const juce::String& pointer);
juce::String unescapeKey(const juce::String& token);
bool isIndexToken(const juce::String& token);
// The index of an all-digit token, or -1 when it is not one or is at or past the size.
int indexBelow(const juce::String& token, int size);

// One step from the value: an array element, an object property, or any other value itself. A missing
// element or property sets the error text and gives void.
juce::var step(const juce::var& value, const juce::String& token, juce::String& error);
// Walks the tokens from the document and stops at the first error.
juce::var walk(const juce::var& document, const juce::StringArray& tokens, juce::String& error);

// JSONPointer.get(document, pointer): the value at the pointer, or an object whose "error" holds the text.
class JSObject : public juce::DynamicObject
{
public:
    JSObject();

    static juce::var get(const juce::var::NativeFunctionArgs& args);
};
} // namespace Orvane::JSONPointer
