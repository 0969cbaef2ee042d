/*
 * Routes log text to one replaceable process-wide sink, guarded by a mutex that is held only while
 * the pointer is copied or swapped.
 */
#include "orvane/foundation/DebugLog.h"

#include <memory>
#include <mutex>

namespace Orvane
{
namespace
{
std::mutex sinkMutex;
std::shared_ptr<const DebugLogSink> currentSink;
} // namespace

void debugLog(const juce::String& text)
{
    // This share keeps the function alive if another thread replaces the sink during the call; a
    // replaced sink may therefore still be running after setDebugLogSink returns.
    std::shared_ptr<const DebugLogSink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = currentSink;
    }
    // Called outside the lock, so a sink may log again or replace itself.
    if (sink != nullptr)
    {
        (*sink)(text);
        return;
    }
#if JUCE_DEBUG
    juce::Logger::outputDebugString(text);
#endif
}

DebugLogSink setDebugLogSink(DebugLogSink sink)
{
    auto next = sink ? std::make_shared<const DebugLogSink>(std::move(sink)) : nullptr;
    std::shared_ptr<const DebugLogSink> previous;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        previous = std::exchange(currentSink, std::move(next));
    }
    return previous != nullptr ? *previous : DebugLogSink();
}

void dumpFloatArray(const juce::String& title, int count, const float* values, int decimals)
{
    const juce::String separator = juce::String::repeatedString("=", 80) + "\n";
    juce::String text = separator + title + "\n";
    // A null array or a count of zero or less prints just the title and separators. The text
    // bypasses the sink.
    for (int i = 0; i < count && values != nullptr; ++i)
        text << i << "," << juce::String(values[i], decimals) << "\n";
    text << separator;
    juce::Logger::outputDebugString(text);
}
} // namespace Orvane
