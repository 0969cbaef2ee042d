/*
 * Picks the service addresses and the client identifier for the live or staging environment. Each
 * function looks for an environment variable first and falls back to a value fixed by the build,
 * so a running program can be pointed elsewhere without rebuilding.
 */
#include "qwcore/api/logservice/LogServiceAddresses.h"

#include <cstdlib>

#if !defined(VA_AUTH_SERVICE_URL) || !defined(VA_LOG_SERVICE_URL) || !defined(VA_LOG_CLIENT_ID)
#error "the service addresses and client identifiers are set by the build"
#endif

namespace qwcore::LogService
{
namespace
{
// A variable that is set but empty counts as unset, giving nullptr and so the build's value.
// Callers copy the text into a JUCE string at once, as the pointer belongs to the process
// environment.
const char* fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}
} // namespace

juce::URL authBaseUrl(bool staging)
{
    if (const char* root = fromEnvironment("VA_AUTH_SERVICE_URL"))
        return juce::URL(juce::String::fromUTF8(root));
    return juce::URL(staging ? VA_AUTH_SERVICE_STAGING_URL : VA_AUTH_SERVICE_URL);
}

juce::URL logBaseUrl(bool staging)
{
    // The environment segment is added to the replaced root: a root ending in "/api" gives
    // "/api/staging" or "/api/live".
    if (const char* root = fromEnvironment("VA_LOG_SERVICE_ROOT"))
        return juce::URL(juce::String::fromUTF8(root)).getChildURL(staging ? "staging" : "live");
    return juce::URL(staging ? VA_LOG_SERVICE_STAGING_URL : VA_LOG_SERVICE_URL);
}

juce::String clientId(bool staging)
{
    if (const char* id = fromEnvironment("VA_LOG_CLIENT_ID"))
        return juce::String::fromUTF8(id);
    return staging ? VA_LOG_CLIENT_ID_STAGING : VA_LOG_CLIENT_ID;
}
} // namespace qwcore::LogService
