/*
 * Runs a script's regular-expression replacement on a separate thread while the calling thread
 * waits. The constructor registers replace as a script method; replace checks both sizes before
 * starting the thread, so oversized input costs no stack. Failures come back as error results, not
 * exceptions.
 */
#include "orvane/foundation/JSRegex.h"

#include "orvane/foundation/ScriptEngine.h"

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>

namespace Orvane
{
namespace
{
struct Job
{
    std::function<void()> work;
};

void* runJob(void* job)
{
    static_cast<Job*>(job)->work();
    return nullptr;
}

// Runs the work on a new thread with the given stack and waits for it; false when no thread could be made.
bool runWithStack(size_t stackBytes, std::function<void()> work)
{
    // The job lives in this frame and the work captures the caller's locals by reference, so the
    // join below must finish before returning.
    Job job{ std::move(work) };

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;

    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0
                         && pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);

    if (started)
        pthread_join(thread, nullptr);

    return started;
}
} // namespace

JSRegex::JSRegex() { setMethod("replace", replace); }

juce::var JSRegex::replace(const juce::var::NativeFunctionArgs& args)
{
    const std::string text = ScriptEngine::getArgumentAsString(args, 0).toStdString();
    const std::string pattern = ScriptEngine::getArgumentAsString(args, 1).toStdString();
    const std::string replacement = ScriptEngine::getArgumentAsString(args, 2).toStdString();

    if (pattern.size() > maxPatternBytes)
        return ScriptEngine::makeErrorResult("'replace' : pattern longer than "
                                             + juce::String((juce::int64)maxPatternBytes) + " bytes");

    // Dividing avoids overflow in the product, and the floor of 16 avoids division by zero for an
    // empty pattern. A 10-byte pattern allows 32768 text bytes, a 4096-byte one 128.
    if (text.size() > maxWork / std::max<size_t>(pattern.size(), 16))
        return ScriptEngine::makeErrorResult("'replace' : text of " + juce::String((juce::int64)text.size())
                                             + " bytes is too long for this pattern");

    std::string result, error;
    const bool ran = runWithStack(matchStackBytes, [&] {
        // An exception leaving a thread's start function would terminate the process, so it is
        // carried out as text. Empty text means success, hence the substitute message.
        try
        {
            const std::regex expression(pattern, std::regex::ECMAScript);
            result = std::regex_replace(text, expression, replacement);
        }
        catch (const std::exception& e)
        {
            error = e.what();
            if (error.empty())
                error = "invalid regular expression";
        }
    });

    // Checked first: without a thread, error is empty too and the empty result would pass for
    // success.
    if (!ran)
        return ScriptEngine::makeErrorResult("'replace' : no thread for the match");

    if (!error.empty())
        return ScriptEngine::makeErrorResult("'replace' : " + juce::String::fromUTF8(error.data(), (int)error.size()));

    return juce::String::fromUTF8(result.data(), (int)result.size());
}
} // namespace Orvane
