#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace testsupport
{
// Makes a synchronous in-memory logger the default logger for the life of the object. Each line is kept as
// formatted by `pattern`, without its line end.
class LogCapture
{
public:
    explicit LogCapture(const std::string& pattern = "[%l] %v")
        : sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)),
          previous(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_pattern(pattern);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous); }

    std::vector<std::string> lines() const
    {
        auto all = sink->last_formatted();
        for (auto& line : all)
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
        return all;
    }
    std::string text() const
    {
        std::string all;
        for (const auto& line : lines())
            all += line + "\n";
        return all;
    }
    // Some line holds `line`.
    bool contains(const std::string& line) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(line) != std::string::npos; });
    }
    // Some line is `line`, apart from its line end.
    bool hasLine(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::shared_ptr<spdlog::logger> previous;
};
} // namespace testsupport
