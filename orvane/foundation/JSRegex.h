#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// The script object "Regex": Regex.replace(text, pattern, replacement) replaces every match with the
// standard library's ECMAScript regular expressions ($&, $1..$99, $`, $', $$ in the replacement),
// working on UTF-8 bytes. An invalid pattern, or a text too long for the pattern, gives an object whose
// "error" holds the text.
//
// std::regex matches by recursion, about once per text byte and pattern element, so the text length
// times the pattern length is bounded and the match runs on a thread of its own with a large stack.
class JSRegex : public juce::DynamicObject
{
public:
    JSRegex();

    static juce::var replace(const juce::var::NativeFunctionArgs& args);

    static constexpr size_t maxPatternBytes = 4096;
    // Text bytes times pattern bytes (a pattern counts as at least 16).
    static constexpr size_t maxWork = size_t(1) << 19;
    static constexpr size_t matchStackBytes = size_t(128) << 20;
};
} // namespace Orvane
