#pragma once

#include <sys/types.h>

#include <optional>

// Who owns the other end of a loopback TCP connection. The system keeps each TCP socket's owner in its
// connection tables (/proc/net/tcp and /proc/net/tcp6); the peer's socket is the entry whose local end is our
// remote end and whose remote end is our local end.
namespace quillfen::e2e
{
// The owner of the socket at the other end of the connected TCP socket, or nothing when it is not in the
// tables.
std::optional<uid_t> tcpPeerOwner(int socketFd);

// Whether the peer's socket belongs to this process's own user. Looks a few times over a short while, since
// on loopback the other end's socket may be entered a moment after our connect has returned.
bool peerIsOwnUser(int socketFd);
} // namespace quillfen::e2e
