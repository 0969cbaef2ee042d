#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Orvane
{
// Receives every text passed to debugLog while installed, in every build type.
using DebugLogSink = std::function<void(const juce::String&)>;

// Reports a layout problem or trace text of the UI framework. With a sink installed the sink receives it;
// otherwise debug builds write it to the debug output and release builds drop it. Never fails.
void debugLog(const juce::String& text);

// Installs a sink (an empty function removes it) and returns the one it replaces. Any thread.
DebugLogSink setDebugLogSink(DebugLogSink sink);

// Installs a sink for its own lifetime and puts the previous one back afterwards.
class ScopedDebugLogSink
{
public:
    explicit ScopedDebugLogSink(DebugLogSink sink) : previous(setDebugLogSink(std::move(sink))) {}
    ~ScopedDebugLogSink() { setDebugLogSink(std::move(previous)); }
    ScopedDebugLogSink(const ScopedDebugLogSink&) = delete;
    ScopedDebugLogSink& operator=(const ScopedDebugLogSink&) = delete;

private:
    DebugLogSink previous;
};

// Writes a titled list of "index,value" lines between two lines of 80 "=" to the framework's debug output.
void dumpFloatArray(const juce::String& title, int count, const float* values, int decimals);
} // namespace Orvane
