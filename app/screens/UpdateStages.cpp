#include "app/screens/UpdateStages.h"

#include "qwcore/selfupdate/SelfUpdate.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace UpdateStages
{
namespace
{
// Fixed notation with six significant digits, trailing zeros and a bare point removed. The general form would
// write tiny shares with an exponent ("2.5e-05"), which cut to four characters reads as a different number.
juce::String shortestDecimal(double value)
{
    if (value <= 0.0)
        return "0";
    const int integerDigits = static_cast<int>(std::floor(std::log10(value))) + 1;
    const int decimals = std::clamp(6 - integerDigits, 0, 20);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
    juce::String text(buffer);
    if (text.containsChar('.'))
    {
        text = text.trimCharactersAtEnd("0");
        text = text.trimCharactersAtEnd(".");
    }
    return text;
}

// Runs the handler on the message thread while the screen lives; the flag is cleared there too, so the
// check and the run cannot be split by the screen's destruction.
template <typename Function>
void post(const std::weak_ptr<AliveFlag>& alive, Function work)
{
    juce::MessageManager::callAsync([alive, work = std::move(work)]() mutable {
        const auto flag = alive.lock();
        if (flag != nullptr && flag->load())
            work();
    });
}

std::function<void()> posting(const std::weak_ptr<AliveFlag>& alive, std::function<void()> handler)
{
    if (!handler)
        return {};
    return [alive, handler = std::move(handler)] { post(alive, handler); };
}

std::function<void(std::int64_t, std::int64_t)> posting(const std::weak_ptr<AliveFlag>& alive,
                                                        std::function<void(std::int64_t, std::int64_t)> handler)
{
    if (!handler)
        return {};
    return [alive, handler = std::move(handler)](std::int64_t done, std::int64_t total) {
        post(alive, [handler, done, total] { handler(done, total); });
    };
}
} // namespace

Percentage percentage(std::int64_t done, std::int64_t total)
{
    Percentage result;
    if (total > 0)
        result.fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    result.text = shortestDecimal(result.fraction * 100.0).substring(0, 4);
    return result;
}

void start(std::shared_ptr<qwcore::SelfUpdate> job, std::weak_ptr<AliveFlag> alive, Handlers handlers)
{
    job->onDownloadStarted = posting(alive, handlers.downloadStarted);
    job->onDownloadProgress = posting(alive, handlers.downloadProgress);
    job->onDownloadFinished = posting(alive, handlers.downloadComplete);
    job->onUnzipStarted = posting(alive, handlers.unzipStarted);
    job->onUnzipProgress = posting(alive, handlers.unzipProgress);
    job->onUnzipFinished = posting(alive, handlers.unzipComplete);
    job->onReadyToInstall = posting(alive, handlers.readyToInstall);

    std::thread([job = std::move(job), alive = std::move(alive), failed = std::move(handlers.failed)] {
        try
        {
            job->run();
        }
        catch (const std::exception& error)
        {
            if (failed)
                post(alive,
                     [failed, message = "Error obtaining update - " + juce::String(error.what())] { failed(message); });
        }
    }).detach();
}
} // namespace UpdateStages
