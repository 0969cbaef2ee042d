#include "vacore/Log.h"

#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace VACore
{
spdlog::level::level_enum levelFromText(const std::string& level)
{
    static const std::pair<const char*, spdlog::level::level_enum> table[] = {
        { "trace", spdlog::level::trace },  { "debug", spdlog::level::debug },       { "info", spdlog::level::info },
        { "warning", spdlog::level::warn }, { "warn", spdlog::level::warn },         { "error", spdlog::level::err },
        { "err", spdlog::level::err },      { "critical", spdlog::level::critical },
    };
    for (const auto& [text, value] : table)
        if (level == text)
            return value;
    return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> createLogger(std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks,
                                             const std::string& level, bool asynchronous)
{
    // The sinks are reached through one switchable sink, so that shutdown can take them from a logger that another
    // thread may still be writing through (Log::shutdown).
    const auto switched = std::make_shared<spdlog::sinks::dist_sink_mt>(sinks);
    std::shared_ptr<spdlog::logger> logger;
    if (asynchronous)
    {
        // One pool for the life of the process: a logger kept after a shutdown (Log::shutdown) never finds its
        // pool gone, which spdlog reports by throwing on the logging thread.
        if (spdlog::thread_pool() == nullptr)
            spdlog::init_thread_pool(8192, 1);
        logger = std::make_shared<spdlog::async_logger>("default logger", switched, spdlog::thread_pool(),
                                                        spdlog::async_overflow_policy::block);
    }
    else
    {
        logger = std::make_shared<spdlog::logger>("default logger", switched);
    }
    logger->set_level(levelFromText(level));
    return logger;
}

namespace
{
// A sink that writes nothing and tells when a flush has reached it.
class FlushMarker final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    void waitForFlush(std::chrono::milliseconds limit) { flushed.wait(static_cast<int>(limit.count())); }

protected:
    void sink_it_(const spdlog::details::log_msg&) override {}
    void flush_() override { flushed.signal(); }

private:
    juce::WaitableEvent flushed{ true };
};
} // namespace

namespace Log
{
Filesystem::Path getOverlowLogFile(const Filesystem::Path& logFile, unsigned long index)
{
    const auto name = logFile->getFileNameWithoutExtension() + "." + juce::String(static_cast<juce::uint64>(index))
                      + logFile->getFileExtension();
    return Filesystem::Path(logFile->getSiblingFile(name));
}

void setupLogging(const Filesystem::Path& logFile, const std::string& level, unsigned long maxSizeMegabytes)
{
    // Set up again (a second core in one process): the earlier logger and the periodic flush go first. A new thread
    // pool replaces the old one, and a periodic flush of the earlier logger would then find its pool gone and throw
    // on the flushing thread, which ends the process. shutdown also keeps the earlier logger for threads that
    // still hold it.
    shutdown();

    const auto fileName = logFile.text();
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());

    std::shared_ptr<spdlog::logger> logger;
    try
    {
        logFile.deleteFile();
        getOverlowLogFile(logFile, 1).deleteFile();
        const size_t maxSize = (static_cast<size_t>(maxSizeMegabytes) << 20) + (size_t{ 1 } << 20);
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(fileName, maxSize, 1, false));
    }
    catch (const std::exception&)
    {
        sinks.resize(1);
        logger = createLogger(sinks, level, false);
    }

    if (!logger)
    {
        try
        {
            logger = createLogger(sinks, level, true);
        }
        catch (const std::exception&)
        {
            logger = createLogger(sinks, level, false);
        }
    }

    for (auto& sink : sinks)
    {
        sink->set_pattern(pattern);
        sink->set_level(levelFromText(level));
    }
    spdlog::set_default_logger(logger);
    spdlog::flush_every(std::chrono::seconds(1));
    logApplicationHeader();
}

void logApplicationHeader() { spdlog::info("Operating System: {}", juce::SystemStats::getOperatingSystemName()); }

void flush()
{
    if (auto logger = spdlog::default_logger())
        logger->flush();
}

void shutdown()
{
    // Other threads may log at any moment: they reach the default logger through a plain pointer, without a
    // lock. So the default logger is replaced, never left empty (spdlog::shutdown would leave none for a while),
    // and no logger that has been the default is ever freed: a thread that took it just before the change still
    // finds it. The stand-in has no sinks: late lines are dropped.
    static const auto silent = std::make_shared<spdlog::logger>("default logger");
    static std::mutex retiredLock;
    static std::vector<std::shared_ptr<spdlog::logger>> retired;

    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(silent);
    spdlog::flush_every(std::chrono::seconds::zero()); // stops the periodic flush
    if (previous == nullptr || previous == silent)
        return;
    previous->flush();

    // The pool stays for the next set-up. Its thread writes what was queued in order: once a flush queued after
    // the logger's own has reached its sink, every line of the logger is written and flushed.
    if (std::dynamic_pointer_cast<spdlog::async_logger>(previous) != nullptr)
        if (const auto pool = spdlog::thread_pool())
        {
            const auto marker = std::make_shared<FlushMarker>();
            std::make_shared<spdlog::async_logger>("flush marker", marker, pool, spdlog::async_overflow_policy::block)
                ->flush();
            marker->waitForFlush(std::chrono::seconds(10));
        }

    // The sinks leave the kept logger (which closes the log file); a late line through it reaches none.
    for (auto& sink : previous->sinks())
        if (auto switched = std::dynamic_pointer_cast<spdlog::sinks::dist_sink_mt>(sink))
            switched->set_sinks({});
    const std::lock_guard<std::mutex> guard(retiredLock);
    retired.push_back(std::move(previous));
}

void setupCrashHandling() {}
} // namespace Log
} // namespace VACore
