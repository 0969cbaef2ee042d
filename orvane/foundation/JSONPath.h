#pragma once

#include <juce_core/juce_core.h>

// The script object "JSONPath": JSONPath.get(document, path) selects values of a juce::var tree with a
// JSONPath-like expression: the root sign "$", member steps ".name", bracket steps "[name]", "[0]" and
// "['name']", the wildcard "*" and recursive descent "..name" / "..[selector]". A path without "$" is one
// selector applied to the document. A path with "$" works on a deep copy of the document. An index at or
// past the end of an array selects void.
namespace Orvane::JSONPath
{
juce::var evaluate(const juce::var& document, const juce::String& path, juce::String& error);

class JSObject : public juce::DynamicObject
{
public:
    JSObject();

    static juce::var get(const juce::var::NativeFunctionArgs& args);
};
} // namespace Orvane::JSONPath
