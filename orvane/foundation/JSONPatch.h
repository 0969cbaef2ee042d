#pragma once

#include <juce_core/juce_core.h>

// The script object "JSONPatch": JSONPatch.get(document, patch) applies a JSON Patch (an array of
// operations, or one operation object) to a deep copy of the document and returns the copy; the document
// passed in is never changed.
//
// Where it departs from RFC 6902: paths use the pointer tokens of JSONPointer (empty tokens dropped, keys
// must be valid identifiers, leading zeros allowed); "remove" of a missing member succeeds; "add" at an
// index equal to the array size fails ("-" appends); "copy" replaces an existing target only; "copy" and
// "test" read the whole document when their source is not found; "test" compares loosely (juce::var
// equality) and a failed "test" in an array makes get return the document passed in; an unknown "op" is
// ignored. A failed operation makes get return an object whose "error" holds the text, and the
// operations after it are not applied.
namespace Orvane::JSONPatch
{
juce::var apply(const juce::var& document, const juce::var& patch, juce::String& error);

class JSObject : public juce::DynamicObject
{
public:
    JSObject();

    static juce::var get(const juce::var::NativeFunctionArgs& args);
};
} // namespace Orvane::JSONPatch
