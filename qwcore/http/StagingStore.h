#pragma once

#include <string>

namespace qwcore::Http
{
// The staging store's host name (the build setting VA_STAGING_STORE_HOST).
std::string stagingStoreHost();

// The staging store's access credential, "user:password", from the environment variable
// VA_STAGING_CREDENTIAL; empty when it is not set. Never logged.
std::string stagingCredential();
} // namespace qwcore::Http
