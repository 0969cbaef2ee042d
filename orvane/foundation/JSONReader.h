#pragma once

#include <juce_core/juce_core.h>

// JSON text to juce::var. A fast simdjson stage builds the values directly; whatever it cannot take is
// parsed again by juce::JSON, whose result and error text are what the caller gets, so the fast stage
// never changes which documents are accepted.
//
// Every error out-parameter may be null; when given it is always written (empty on success).
// None of these functions throws.
namespace Orvane
{
juce::var parseJSON(juce::StringRef text, juce::String* error = nullptr);

// Reads the stream from its current position to its end.
juce::var parseJSONFromStream(juce::InputStream& stream, juce::String* error = nullptr);

// A missing file or a folder gives void and "Unable to load JSON file".
juce::var parseJSONFromFile(const juce::File& file, juce::String* error = nullptr);

// JSON first; when that fails, the text is evaluated as a script expression by a fresh ScriptEngine.
// When both fail the error is "<json error> / <script error>" and the result is undefined.
juce::var parseJSONOrScript(juce::StringRef text, juce::String* error = nullptr);

namespace JSONLimits
{
// Deepest nesting the fast stage walks; deeper documents go to the fallback parser.
constexpr int fastStageMaxDepth = 1024;
// The fallback parser recurses once per level: deeper documents are refused before it runs, so a hostile
// document cannot exhaust the stack.
constexpr int fallbackMaxDepth = 2048;
} // namespace JSONLimits
} // namespace Orvane
