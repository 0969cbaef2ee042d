/*
 * Names the helper's log file, has the platform layer prepare its folder, and supplies a logger on
 * standard error for the case where that folder is refused.
 */
#include "helper/HelperLog.h"

#include "platform/ProtectedFolder.h"
#include "platform/SystemPlaces.h"
#include "platform/Text.h"
#include "vacore/Log.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace VACore::HelperLog
{
namespace fs = std::filesystem;

fs::path logFileFor(bool hasServiceName)
{
    return platform::places::systemLogDir() / (hasServiceName ? "qw-helper.log" : "va-helper.log");
}

std::string prepareLogFolder(const fs::path& folder) { return platform::prepareProtectedFolder(folder); }

void logToStandardError(const std::string& level)
{
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks{ std::make_shared<spdlog::sinks::stderr_sink_mt>() };
    auto logger = VACore::createLogger(sinks, level, false);
    spdlog::set_default_logger(logger);
    // spdlog does this flushing on a background thread of its own, so the sink above has to be of
    // the locking _mt kind.
    spdlog::flush_every(std::chrono::seconds(1));
    for (auto& sink : logger->sinks())
    {
        sink->set_pattern(VACore::Log::pattern);
        sink->set_level(VACore::levelFromText(level));
    }
    VACore::Log::logApplicationHeader();
}
} // namespace VACore::HelperLog
