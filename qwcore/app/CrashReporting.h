#pragma once

#include "vacore/Sentry/Sentry.h"

#include <string>

namespace qwcore
{
class AppData;

// The crash-report set-up that follows the settings: where reports and attachments live, the proxy, the
// user's consent and report id. Both the application's and the helper's reports go next to the log.
struct CrashReportSettings
{
    ::Orvane::Sentry::Options options;
    std::string helperProxy; // "host:port" for the helper; empty without a proxy
};
CrashReportSettings makeCrashReportSettings(const AppData& appData);

// How long the start-up waits for the helper's answer to "crashReportInit".
inline constexpr int helperAnswerTimeoutMilliseconds = 5000;

// Restarts the process's crash reporting with the user's settings, clears away the report folder of the
// start-up defaults when nothing waits in it any more, and asks the helper to report its crashes alike (a
// helper that does not answer within the time-out is logged and left without crash reporting).
void setupCrashReporting(const AppData& appData);
} // namespace qwcore
