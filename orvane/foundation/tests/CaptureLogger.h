#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testsupport
{
// Installs itself as the framework's logger and keeps every line it receives.
class CaptureLogger : public juce::Logger
{
public:
    CaptureLogger() { juce::Logger::setCurrentLogger(this); }
    ~CaptureLogger() override { juce::Logger::setCurrentLogger(nullptr); }

    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.add(message);
    }

    juce::StringArray getLines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    // Waits until at least count lines arrived (up to five seconds).
    juce::StringArray waitForLines(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            auto current = getLines();
            if (current.size() >= count)
                return current;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return getLines();
    }

private:
    std::mutex mutex;
    juce::StringArray lines;
};

// Captures what is written to std::cerr while it lives.
class CaptureStandardError
{
public:
    CaptureStandardError() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
    ~CaptureStandardError() { std::cerr.rdbuf(previous); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};
} // namespace testsupport
