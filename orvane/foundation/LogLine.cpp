/*
 * Builds a log line from the time and thread its caller passes in, and hands it to the JUCE
 * logger; the raw-text overload converts to a string and forwards.
 */
#include "orvane/foundation/LogLine.h"

namespace Orvane
{
juce::String makeLogLine(const juce::String& message, juce::Thread::ThreadID thread, juce::int64 timeMillis)
{
    const juce::Time time(timeMillis);
    const auto threadNumber = static_cast<juce::uint64>(reinterpret_cast<std::uintptr_t>(thread));

    juce::String line;
    // Zero padding keeps the fields at a steady width: 7 ms prints as 007.
    line << "[" << time.toString(true, true, true, true) << "."
         << juce::String(time.getMilliseconds()).paddedLeft('0', 3)
         << "]\t(tid:" << juce::String::toHexString(threadNumber).paddedLeft('0', 16) << ") " << message;
    return line;
}

void writeLogLine(const juce::String& message, juce::Thread::ThreadID thread, juce::int64 timeMillis)
{
    juce::Logger::writeToLog(makeLogLine(message, thread, timeMillis));
}

void writeLogLine(const char* message, juce::Thread::ThreadID thread, juce::int64 timeMillis)
{
    // A null message still produces a line, with the time and thread but no text.
    writeLogLine(message != nullptr ? juce::String::fromUTF8(message) : juce::String(), thread, timeMillis);
}
} // namespace Orvane
