/*
 * Asks the privileged helper, over a client opened for this one call, to install the application
 * at the given path, and turns a reported failure into an exception.
 */
#include "qwcore/selfupdate/HelperUpdateTrigger.h"

#include "qwcore/core/XPCClient.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace qwcore
{
void HelperUpdateTrigger::install(const VACore::Filesystem::Path& application)
{
    using VACore::PrivilegedHelper::Client;
    spdlog::info("self update: triggering installation of {}", application.text());
    const auto client = VACore::PrivilegedHelper::createPrivilegedClient();
    // Copying a whole application can take long: no time limit.
    if (!Client::installUpdate(*client, application, -1))
    {
        spdlog::error("self update: Failed - Unable to run copied application");
        // SelfUpdate::install moves to its installing state only after a normal return, so this
        // throw keeps the job ready.
        throw std::logic_error("An error occurred attempting to apply the update");
    }
    spdlog::info("self update: triggered, UI should quit");
}
} // namespace qwcore
