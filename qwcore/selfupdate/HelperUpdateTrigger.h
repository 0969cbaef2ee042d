#pragma once

#include "qwcore/selfupdate/SelfUpdateTrigger.h"

namespace qwcore
{
// The core's installing trigger: hands the new application to the privileged helper's "installUpdate",
// which replaces the installed application of the same name with it.
class HelperUpdateTrigger : public SelfUpdateTrigger
{
public:
    // Throws std::logic_error "An error occurred attempting to apply the update" when the helper cannot be
    // reached or refuses; the caller quits the application once this returns.
    void install(const VACore::Filesystem::Path& application) override;
};
} // namespace qwcore
