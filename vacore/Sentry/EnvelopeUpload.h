#pragma once

#include "vacore/Sentry/Dsn.h"

#include <atomic>
#include <string>

// Sending one envelope to the project's endpoint over libcurl.
namespace VACore::CrashReports
{
enum class UploadResult
{
    sent,
    rejected, // the service refused the record for good
    retry
};

// Posts the envelope; `abort` ends a transfer that is still running (the record is then kept for a retry).
// `proxy` is "host:port"; empty: no proxy, not even one from the environment.
UploadResult postEnvelope(const Dsn& dsn, const std::string& proxy, const std::string& body, std::atomic<bool>& abort);
} // namespace VACore::CrashReports
