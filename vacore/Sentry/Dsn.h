#pragma once

#include <optional>
#include <string>

namespace VACore::CrashReports
{
// How the client names itself to the crash-report service.
inline constexpr const char* clientName = "veltrane-crash-reports/1.0";

// The project's address: "scheme://publicKey@host[:port][/prefix]/projectId"
struct Dsn
{
    std::string scheme, publicKey, host, pathPrefix, projectId;
    int port = 0; // 0: the scheme's own

    static std::optional<Dsn> parse(const std::string& text);
    std::string envelopeUrl() const;
    std::string authHeader() const;
};
} // namespace VACore::CrashReports
