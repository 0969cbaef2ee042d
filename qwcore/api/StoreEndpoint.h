#pragma once

#include "qwcore/http/Endpoint.h"

#include <string>

namespace qwcore::Api
{
// The live store (build setting VA_STORE_HOST) or the staging store, on port 443 over TLS, with the
// given proxy settings.
Http::Endpoint makeStoreEndpoint(bool useStaging, const Http::ProxySettings& proxy);

// Carries no request: its host text is the base address of the static-content store (build setting
// VA_STATIC_CONTENT_BASE), port "80", TLS off.
Http::Endpoint makeStaticContentEndpoint();

// The store's method name for a library's download payload.
inline constexpr const char* libraryPayloadMethod = "getLibraryPayload";

// Hosts whose traffic never leaves the machine: "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(const std::string& host);
} // namespace qwcore::Api
