#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// Writes one diagnostic line "[<local date and time>.<ms>]\t(tid:<16 hex digits>) <message>" to the
// framework's logger (standard error when none is installed). The thread and time are the producer's,
// so a line written later on another thread still shows where and when it was made. Never fails.
void writeLogLine(const char* message, juce::Thread::ThreadID thread, juce::int64 timeMillis);
void writeLogLine(const juce::String& message, juce::Thread::ThreadID thread, juce::int64 timeMillis);

// The line without writing it.
juce::String makeLogLine(const juce::String& message, juce::Thread::ThreadID thread, juce::int64 timeMillis);
} // namespace Orvane
