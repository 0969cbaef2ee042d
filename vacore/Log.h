#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

// Framework strings log as their UTF-8 text, with the ordinary string format specifications.
template <>
struct fmt::formatter<juce::String> : fmt::formatter<fmt::string_view>
{
    template <typename FormatContext>
    auto format(const juce::String& s, FormatContext& ctx) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(s.toRawUTF8(), s.getNumBytesAsUTF8()), ctx);
    }
};

namespace VACore
{
// The logger every component writes through: named "default logger", level from text, asynchronous
// (a global pool with one writer thread and 8192 queued lines; callers wait when it is full) or synchronous.
std::shared_ptr<spdlog::logger> createLogger(std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks,
                                             const std::string& level, bool asynchronous);

// Exact level texts; anything else (empty, other letter case) is off.
spdlog::level::level_enum levelFromText(const std::string& level);

namespace Log
{
inline constexpr const char* pattern = "%Y-%m-%d %H:%M:%S.%f [%t] [%L] %v";

// Standard output plus a size-limited file with one backup; the file and its backup are deleted first.
void setupLogging(const VACore::Filesystem::Path& logFile, const std::string& level, unsigned long maxSizeMegabytes);
VACore::Filesystem::Path getOverlowLogFile(const VACore::Filesystem::Path& logFile, unsigned long index);
void logApplicationHeader();
void flush();
void shutdown();
void setupCrashHandling();
} // namespace Log
} // namespace VACore
