/*
 * Identifies the process behind a local socket and decides whether the program it runs is on the
 * allowed list. peerCredentials() supplies what the kernel recorded, check() tests the uid and
 * opens the running image, and checkImage() compares that image with the installed file. Both
 * files go through digestOf(), which hashes with sha256OfFile() and remembers results under a
 * mutex. Each failure on the way ends in a refusal with a reason.
 */
#include "platform/PeerCheck.h"

#include "platform/FileDescriptor.h"
#include "platform/Text.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
using Fd = FileDescriptor;

// Reads errno at the moment of the call, so nothing that may change errno can come between the
// failure and this.
std::string errnoText() { return platform::errnoText(errno); }

AuthorisedClients::Verdict refuse(std::string reason, std::string executable = {})
{
    return AuthorisedClients::Verdict{ false, std::move(reason), std::move(executable) };
}
} // namespace

std::optional<PeerCredentials> peerCredentials(int socketFd)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return std::nullopt;
    PeerCredentials peer{ cred.pid, cred.uid, cred.gid };
    // Asked once with room for a few groups, then with the room the kernel says it needs.
    std::vector<gid_t> groups(64);
    // On ERANGE the kernel stores the needed byte count in `size`. With 100 groups of 4 bytes that
    // is 400, so the second attempt has room for 101. Any other error leaves the groups empty, and
    // the credentials are still returned.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        auto size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0)
        {
            groups.resize(size / sizeof(gid_t));
            peer.groups = std::move(groups);
            break;
        }
        if (errno != ERANGE)
            break;
        groups.resize(size / sizeof(gid_t) + 1);
    }
    return peer;
}

// Hashes in pieces of 64 KiB, so memory use does not depend on the file's size. An interrupted
// read is repeated at the same offset; any other failure gives no digest rather than one of a
// partial file.
std::optional<std::string> sha256OfFile(int fd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<unsigned char> buffer(1 << 16);
    off_t offset = 0;
    for (;;)
    {
        const auto n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
            return std::nullopt;
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        return std::nullopt;
    return hexEncode(digest, size);
}

AuthorisedClients::AuthorisedClients(uid_t serverUid) : serverUid(serverUid) {}

void AuthorisedClients::allow(const std::filesystem::path& executable) { executables.push_back(executable); }

// The lock is not held while the file is hashed, so a slow read does not hold up other peers. Two
// threads may then hash the same file, which only costs time. Failures are not stored and are
// tried again at the next call.
std::optional<std::string> AuthorisedClients::digestOf(int fd) const
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    const Identity id{ st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec };
    {
        std::lock_guard lock(cache->lock);
        if (auto found = cache->digests.find(id); found != cache->digests.end())
            return found->second;
    }
    auto digest = sha256OfFile(fd);
    if (digest)
    {
        std::lock_guard lock(cache->lock);
        cache->digests[id] = *digest;
    }
    return digest;
}

AuthorisedClients::Verdict AuthorisedClients::check(const PeerCredentials& peer) const
{
    // A helper running as uid 0 skips this test and accepts peers of any uid.
    if (serverUid != 0 && peer.uid != serverUid)
        return refuse("runs as uid " + std::to_string(peer.uid) + "; this helper serves only uid "
                      + std::to_string(serverUid));

    const auto exeLink = "/proc/" + std::to_string(peer.pid) + "/exe";
    // The image is opened before its name is read: both then describe the process as it is now.
    Fd image(::open(exeLink.c_str(), O_RDONLY | O_CLOEXEC));
    if (!image)
        return refuse("cannot open " + exeLink + ": " + errnoText());
    std::error_code ec;
    // For a program whose file was deleted or replaced, Linux adds " (deleted)" to this name, so
    // it matches no allowed path and is refused.
    const auto reported = std::filesystem::read_symlink(exeLink, ec);
    if (ec)
        return refuse("cannot read " + exeLink + ": " + ec.message());
    return checkImage(reported.string(), image.get());
}

// The first entry whose resolved path equals the reported one decides: each branch after the match
// returns. Entries that cannot be resolved, such as an application that is not installed, are
// passed over.
AuthorisedClients::Verdict AuthorisedClients::checkImage(const std::string& reportedPath, int imageFd) const
{
    for (const auto& executable : executables)
    {
        std::error_code ec;
        const auto resolved = std::filesystem::canonical(executable, ec);
        if (ec || resolved.string() != reportedPath)
            continue;

        // The resolved path contains no links, so O_NOFOLLOW makes the open fail if its last part
        // has become one since. The checks below use this descriptor, so they concern the same
        // file that is hashed.
        Fd allowedFile(::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st = {};
        if (!allowedFile || ::fstat(allowedFile.get(), &st) != 0)
            return refuse("cannot read the authorised executable: " + errnoText(), reportedPath);
        if (!S_ISREG(st.st_mode))
            return refuse("the authorised executable is not a regular file", reportedPath);
        if (st.st_uid != 0 && st.st_uid != serverUid)
            return refuse("the executable is owned by uid " + std::to_string(st.st_uid), reportedPath);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return refuse("the executable is writable by group or others", reportedPath);

        const auto expected = digestOf(allowedFile.get());
        const auto running = digestOf(imageFd);
        if (!expected || !running)
            return refuse("cannot compute the executable's SHA-256", reportedPath);
        // The same path does not prove the same content: an application updated while it runs
        // still has its old image and is refused until restarted.
        if (*expected != *running)
            return refuse("the running program differs from the authorised executable (SHA-256)", reportedPath);
        return Verdict{ true, {}, reportedPath };
    }
    return refuse("not an authorised executable", reportedPath);
}
} // namespace platform
