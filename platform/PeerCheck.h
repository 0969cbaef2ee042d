#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Who is on the other end of a local socket, and whether that program may use the privileged helper.
namespace platform
{
struct PeerCredentials
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups{}; // the supplementary groups the peer's credentials held at connect time
};

// SO_PEERCRED (and SO_PEERGROUPS, where the kernel has it) of a connected Unix-domain socket.
std::optional<PeerCredentials> peerCredentials(int socketFd);

// Lower-case hexadecimal SHA-256 of a whole file, read from offset 0 without moving the descriptor's offset.
std::optional<std::string> sha256OfFile(int fd);

// The authorised-client requirement: a peer is served when the program it runs (/proc/PID/exe) is one of
// the allowed executables, that file is owned by root (or by the helper's own user when the helper does
// not run as root) and writable by nobody else, and the running image has the same SHA-256 as that file.
// A helper that does not run as root serves only its own user.
class AuthorisedClients
{
public:
    explicit AuthorisedClients(uid_t serverUid);

    // Links in the given path are resolved when a peer is checked, so the installed application may be
    // named through a link.
    void allow(const std::filesystem::path& executable);
    const std::vector<std::filesystem::path>& allowed() const { return executables; }

    struct Verdict
    {
        bool authorised = false;
        std::string reason;     // why not, for the refusal's log line
        std::string executable; // what the peer runs, as far as it could be read
    };

    Verdict check(const PeerCredentials& peer) const;

    // The second half of check(): the peer's running image (an open descriptor of it) and the path the
    // system reports for it, against the allowed executables.
    Verdict checkImage(const std::string& reportedPath, int imageFd) const;

private:
    std::optional<std::string> digestOf(int fd) const;

    uid_t serverUid;
    std::vector<std::filesystem::path> executables;

    // Digests by file identity (device, inode, size, modification and change times), so that a program
    // that connects often is not read again each time.
    using Identity = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;
    struct DigestCache
    {
        std::mutex lock;
        std::map<Identity, std::string> digests;
    };
    std::unique_ptr<DigestCache> cache = std::make_unique<DigestCache>();
};
} // namespace platform
