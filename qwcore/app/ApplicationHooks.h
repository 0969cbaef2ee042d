#pragma once

#include <exception>

namespace qwcore
{
// What the core asks of the application that hosts it.
class ApplicationHooks
{
public:
    virtual ~ApplicationHooks() = default;
    // An exception escaped one of the core's background jobs (`error` is null when it was not a
    // std::exception). Called on the job's thread; the job's own callback is not called.
    virtual void unhandledException(const std::exception* error, const char* sourceFile, int line) = 0;
};

// Hands escaping exceptions to the running JUCE application's unhandledException, which logs, shows the
// error and quits; without an application (tools, tests) the exception is only logged.
class JuceApplicationHooks final : public ApplicationHooks
{
public:
    void unhandledException(const std::exception* error, const char* sourceFile, int line) override;
};
} // namespace qwcore
