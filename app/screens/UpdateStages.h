#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qwcore
{
class SelfUpdate;
}

// The self-update screen's link to the update job, kept apart from the screen's controls so that it can be
// driven by a real job without a window.
namespace UpdateStages
{
// The share of a stage that is done, clamped to 0..1 (0 for a total of 0), and its percentage text: the shortest
// decimal form of at most six significant digits, never with an exponent, cut to four characters ("33.3",
// "12.5", "100", "0").
struct Percentage
{
    double fraction = 0.0;
    juce::String text;
};
Percentage percentage(std::int64_t done, std::int64_t total);

// What the screen does at each stage; every call comes on the message thread.
struct Handlers
{
    std::function<void()> downloadStarted;
    std::function<void(std::int64_t done, std::int64_t total)> downloadProgress;
    std::function<void()> downloadComplete;
    std::function<void()> unzipStarted;
    std::function<void(std::int64_t done, std::int64_t total)> unzipProgress;
    std::function<void()> unzipComplete;
    std::function<void()> readyToInstall;
    // The job's failure, already prefixed for the alert.
    std::function<void(const juce::String& message)> failed;
};

using AliveFlag = std::atomic<bool>;

// Sets the job's stage callbacks so that each posts its handler to the message thread, where it runs only
// while the flag's owner is alive, then runs the job on a detached thread that shares ownership of the job.
// A std::exception from the job reaches `failed` as "Error obtaining update - " and its text.
void start(std::shared_ptr<qwcore::SelfUpdate> job, std::weak_ptr<AliveFlag> alive, Handlers handlers);
} // namespace UpdateStages
