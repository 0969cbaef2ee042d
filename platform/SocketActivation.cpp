/*
 * Goes through the descriptors systemd passed and returns the first that is a listening Unix
 * stream socket.
 */
#include "platform/SocketActivation.h"

#include "platform/Text.h"

#include <systemd/sd-daemon.h>

#include <cstring>
#include <sys/socket.h>

namespace platform
{
std::optional<int> passedListeningSocket(std::string* problem)
{
    const int count = sd_listen_fds(1);
    if (count < 0)
    {
        if (problem != nullptr)
            *problem = std::string("invalid socket activation: ") + errnoText(-count);
        return std::nullopt;
    }
    // With a count of 2 this checks descriptors 3 and 4. A count of 0 is an ordinary start and
    // leaves problem untouched.
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd)
        if (sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0)
            return fd;
    if (count > 0 && problem != nullptr)
        *problem = "no listening Unix stream socket among the " + std::to_string(count) + " passed";
    return std::nullopt;
}
} // namespace platform
