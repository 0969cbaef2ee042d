#pragma once

#include "qwcore/core/HelperInstaller.h"

#include <string>
#include <vector>

namespace VACore::PrivilegedHelper
{
// Blesses by running the packaged helper's own install step ("--install") as root: through pkexec, which
// asks for an administrator's authorisation, or directly when the application already runs as root.
class PkexecBlesser final : public Blesser
{
public:
    explicit PkexecBlesser(VACore::Filesystem::Path packagedTool,
                           std::vector<std::string> launcher = defaultLauncher());

    std::optional<BlessFailure> bless() override;

    // {"pkexec"}, or nothing for a process that is root already.
    static std::vector<std::string> defaultLauncher();

private:
    VACore::Filesystem::Path packagedTool;
    std::vector<std::string> launcher;
};
} // namespace VACore::PrivilegedHelper
