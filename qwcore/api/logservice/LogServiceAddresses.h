#pragma once

#include <juce_core/juce_core.h>

namespace qwcore::LogService
{
// Base address of the auth service for the environment (VA_AUTH_SERVICE_URL in the environment replaces
// both).
juce::URL authBaseUrl(bool staging);

// Base address of the log service: its last path segment is "live" or "staging" (VA_LOG_SERVICE_ROOT in
// the environment replaces what stands before that segment).
juce::URL logBaseUrl(bool staging);

// The application's client identifier at both services, as decimal text (VA_LOG_CLIENT_ID in the
// environment replaces it). Never logged.
juce::String clientId(bool staging);
} // namespace qwcore::LogService
