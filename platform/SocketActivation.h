#pragma once

#include <optional>
#include <string>

namespace platform
{
// The listening Unix-domain stream socket that systemd handed to this process (socket activation, the
// LISTEN_FDS protocol), if there is one. The activation variables are removed from the environment so that
// programs started later do not take them for their own. `problem` receives why a passed socket could not
// be used.
std::optional<int> passedListeningSocket(std::string* problem = nullptr);
} // namespace platform
