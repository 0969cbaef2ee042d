/*
 * Swaps spdlog's default logger for one that writes to a string in memory and restores the earlier
 * one on destruction, so nested instances must end in reverse order of creation.
 */
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

namespace testsupport
{
// Collects the default logger's lines ("[level] message") while it lives, from any thread.
class LogLines
{
public:
    LogLines() : previous(spdlog::default_logger()), sink(std::make_shared<Sink>())
    {
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_pattern("[%l] %v");
        // A new logger starts at info, which would drop trace and debug messages before they reach
        // the sink.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogLines() { spdlog::set_default_logger(previous); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::string text() const { return sink->text(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        std::string text()
        {
            // base_sink holds this same mutex while it calls sink_it_, so the copy never catches a
            // half-appended line.
            std::lock_guard lock(mutex_);
            return lines;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            spdlog::memory_buf_t formatted;
            formatter_->format(msg, formatted);
            // The formatter adds a line ending, so info("hi") appends "[info] hi" and a newline.
            lines.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

    private:
        std::string lines;
    };

    std::shared_ptr<spdlog::logger> previous;
    std::shared_ptr<Sink> sink;
};
} // namespace testsupport
