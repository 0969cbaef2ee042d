#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport
{
// Routes the process-wide logger into memory for the life of the object: one entry per line,
// "<level> <message>" with levels as "I", "W", "E".
class CapturedLog
{
public:
    CapturedLog()
    {
        previous = spdlog::default_logger();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
        sink->set_pattern("%L %v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~CapturedLog() { spdlog::set_default_logger(previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(stream.str());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string text() const { return stream.str(); }
    bool contains(const std::string& line) const
    {
        for (const auto& l : lines())
            if (l == line)
                return true;
        return false;
    }

private:
    std::ostringstream stream;
    std::shared_ptr<spdlog::logger> previous;
};
} // namespace testsupport
