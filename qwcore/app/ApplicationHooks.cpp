/*
 * Passes an escaped exception to the running JUCE application, or logs it with its source position
 * when no application exists; a null error is logged as "unknown".
 */
#include "qwcore/app/ApplicationHooks.h"

#include "vacore/Log.h"

#include <juce_events/juce_events.h>

namespace qwcore
{
void JuceApplicationHooks::unhandledException(const std::exception* error, const char* sourceFile, int line)
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
    {
        application->unhandledException(error, sourceFile, line);
        return;
    }
    spdlog::error("Unhandled exception in {}:{} - {}", sourceFile, line, error != nullptr ? error->what() : "unknown");
}
} // namespace qwcore
