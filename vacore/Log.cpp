#include "vacore/Log.h"

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>

namespace VACore
{
spdlog::level::level_enum levelFromText(const std::string& level)
{
    static const std::pair<const char*, spdlog::level::level_enum> table[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},  {"info", spdlog::level::info},
        {"warning", spdlog::level::warn}, {"warn", spdlog::level::warn},   {"error", spdlog::level::err},
        {"err", spdlog::level::err},     {"critical", spdlog::level::critical},
    };
    for (const auto& [text, value] : table)
        if (level == text)
            return value;
    return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> createLogger(std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks,
                                             const std::string& level, bool asynchronous)
{
    std::shared_ptr<spdlog::logger> logger;
    if (asynchronous)
    {
        spdlog::init_thread_pool(8192, 1);
        logger = std::make_shared<spdlog::async_logger>("default logger", sinks.begin(), sinks.end(),
                                                        spdlog::thread_pool(), spdlog::async_overflow_policy::block);
    }
    else
    {
        logger = std::make_shared<spdlog::logger>("default logger", sinks.begin(), sinks.end());
    }
    logger->set_level(levelFromText(level));
    return logger;
}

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
    // on the flushing thread, which ends the process.
    if (std::dynamic_pointer_cast<spdlog::async_logger>(spdlog::default_logger()) != nullptr)
        shutdown();

    const auto fileName = logFile.text();
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());

    std::shared_ptr<spdlog::logger> logger;
    try
    {
        logFile.deleteFile();
        getOverlowLogFile(logFile, 1).deleteFile();
        const size_t maxSize = (static_cast<size_t>(maxSizeMegabytes) << 20) + (size_t{1} << 20);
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

    spdlog::set_default_logger(logger);
    spdlog::flush_every(std::chrono::seconds(1));
    for (auto& sink : logger->sinks())
    {
        sink->set_pattern(pattern);
        sink->set_level(levelFromText(level));
    }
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
    flush();
    spdlog::shutdown();
    // The logging library leaves no default logger behind, and a stray line from a late thread would
    // then dereference null: a logger without sinks takes such lines and writes nothing.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("default logger"));
}

void setupCrashHandling() {}
} // namespace Log
} // namespace VACore
