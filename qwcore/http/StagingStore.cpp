/*
 * Supplies the staging host fixed at build time and the credential, which is read from the
 * environment at each call.
 */
#include "qwcore/http/StagingStore.h"

#include <cstdlib>

#ifndef VA_STAGING_STORE_HOST
#error "VA_STAGING_STORE_HOST is set by the build"
#endif

namespace qwcore::Http
{
std::string stagingStoreHost() { return VA_STAGING_STORE_HOST; }

std::string stagingCredential()
{
    const char* value = std::getenv("VA_STAGING_CREDENTIAL");
    return value != nullptr ? value : "";
}
} // namespace qwcore::Http
