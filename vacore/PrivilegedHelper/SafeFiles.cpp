#include "vacore/PrivilegedHelper/SafeFiles.h"

#include "platform/Text.h"
#include "vacore/Filesystem/Path.h"

#include <spdlog/spdlog.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace VACore::PrivilegedHelper::SafeFiles
{
namespace fs = std::filesystem;

namespace
{
constexpr int maxLinks = 40;
constexpr int maxDepth = 512;
} // namespace

bool isAcceptedRequestPath(const std::string& text)
{
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
        return false;
    for (const auto& component : fs::path(text))
        if (component == "..")
            return false;
    return !Filesystem::isUnsafeRemovalTarget(fs::path(text));
}

std::optional<Location> locate(const fs::path& path, bool createParents, LocateError* error)
{
    auto fail = [error](LocateError e) -> std::optional<Location> {
        if (error != nullptr)
            *error = e;
        return std::nullopt;
    };
    if (error != nullptr)
        *error = LocateError::none;

    const auto normal = path.lexically_normal();
    if (!normal.is_absolute() || !normal.has_filename())
        return fail(LocateError::refused);

    // First the parent's path with trusted links resolved, component by component; a link's target is
    // walked the same way, so a trusted link cannot hand over to an untrusted one.
    std::vector<std::string> pending; // the next component is at the back
    for (const auto& c : normal.parent_path().relative_path())
        pending.push_back(c.string());
    std::reverse(pending.begin(), pending.end());

    fs::path resolved = "/";
    std::vector<std::string> missing;
    int links = 0;
    while (!pending.empty())
    {
        const std::string c = pending.back();
        pending.pop_back();
        if (c.empty() || c == ".")
            continue;
        if (c == "..")
        {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / c;
        struct stat st{};
        if (::lstat(next.c_str(), &st) != 0)
        {
            if (errno == ENOENT && createParents)
            {
                missing.push_back(c);
                while (!pending.empty())
                {
                    missing.push_back(pending.back());
                    pending.pop_back();
                }
                break;
            }
            return fail(errno == ENOENT ? LocateError::missing
                                        : (errno == ENOTDIR ? LocateError::refused : LocateError::failed));
        }
        if (S_ISLNK(st.st_mode))
        {
            if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || ++links > maxLinks)
                return fail(LocateError::refused);
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            const auto n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<size_t>(n) >= target.size())
                return fail(LocateError::refused);
            target.resize(static_cast<size_t>(n));
            const fs::path t(target);
            std::vector<std::string> parts;
            for (const auto& part : t.relative_path())
                parts.push_back(part.string());
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                pending.push_back(*it);
            if (t.is_absolute())
                resolved = "/";
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(LocateError::refused);
        resolved = next;
    }

    // Then the same path opened through descriptors, refusing every link: one appearing now means the
    // path was changed after it was checked.
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return fail(LocateError::failed);
    for (const auto& c : resolved.relative_path())
    {
        Fd next(::openat(dir.get(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return fail(errno == ENOENT ? LocateError::missing : LocateError::refused);
        dir = std::move(next);
    }
    for (const auto& c : missing)
    {
        if (c.empty() || c == ".")
            continue;
        if (c == "..")
            return fail(LocateError::refused);
        if (::mkdirat(dir.get(), c.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(LocateError::failed);
        Fd next(::openat(dir.get(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return fail(LocateError::refused);
        dir = std::move(next);
        resolved /= c;
    }

    Location location;
    location.parent = std::move(dir);
    location.name = normal.filename().string();
    location.resolved = resolved / location.name;
    return location;
}

std::optional<struct stat> statAt(const Location& location)
{
    struct stat st{};
    if (::fstatat(location.parent.get(), location.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

bool changeMode(const fs::path& path, const std::function<mode_t(mode_t)>& transform)
{
    auto location = locate(path, false);
    if (!location)
        return false;
    Fd item(::openat(location->parent.get(), location->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!item || ::fstat(item.get(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    const mode_t mode = transform(st.st_mode);
    // chmod through the descriptor's /proc entry changes exactly the item that was checked.
    const std::string viaProc = "/proc/self/fd/" + std::to_string(item.get());
    if (::chmod(viaProc.c_str(), mode) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Without /proc: a descriptor that can be opened serves as well.
    Fd opened(::openat(location->parent.get(), location->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat again{};
    if (!opened || ::fstat(opened.get(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev)
        return false;
    return ::fchmod(opened.get(), mode) == 0;
}

namespace
{
// Owner (as root) and permission bits of the source, without set-user-ID, set-group-ID and sticky bits.
bool applyOwnerAndMode(int fd, const struct stat& source)
{
    if (::geteuid() == 0 && ::fchown(fd, source.st_uid, source.st_gid) != 0)
        return false;
    return ::fchmod(fd, source.st_mode & 0777) == 0;
}

// Makes room for a non-folder at the destination: a file or link is unlinked, an empty folder removed.
bool clearDestination(int dir, const char* name)
{
    struct stat st{};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return ::unlinkat(dir, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

bool copyFileAt(int srcDir, const char* srcName, int dstDir, const char* dstName)
{
    Fd in(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!clearDestination(dstDir, dstName))
        return false;
    Fd out(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return false;

    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;)
    {
        const auto n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        for (ssize_t written = 0; written < n;)
        {
            const auto w = ::write(out.get(), buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                ok = false;
                break;
            }
            written += w;
        }
        if (!ok)
            break;
    }
    ok = ok && applyOwnerAndMode(out.get(), st) && out.close();
    if (!ok)
        ::unlinkat(dstDir, dstName, 0);
    return ok;
}

bool copyLinkAt(int srcDir, const char* srcName, int dstDir, const char* dstName)
{
    struct stat st{};
    if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return false;
    std::string target(PATH_MAX + 1, '\0');
    const auto n = ::readlinkat(srcDir, srcName, target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return false;
    target.resize(static_cast<size_t>(n));
    if (!clearDestination(dstDir, dstName) || ::symlinkat(target.c_str(), dstDir, dstName) != 0)
        return false;
    // The copy keeps the link's owner, so that a user's link stays untrusted for later requests.
    if (::geteuid() == 0 && ::fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
    {
        ::unlinkat(dstDir, dstName, 0);
        return false;
    }
    return true;
}

std::vector<std::string> entriesOf(int dirFd)
{
    std::vector<std::string> names;
    Fd copy(::dup(dirFd));
    if (!copy)
        return names;
    DIR* dir = ::fdopendir(copy.get());
    if (dir == nullptr)
        return names;
    copy.release(); // the stream owns it now
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool copyTreeAt(int srcDir, const char* srcName, int dstDir, const char* dstName, int depth)
{
    if (depth > maxDepth)
        return false;
    Fd from(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!from || ::fstat(from.get(), &st) != 0)
        return false;
    const bool created = ::mkdirat(dstDir, dstName, 0700) == 0;
    if (!created && errno != EEXIST)
        return false;
    Fd to(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to)
        return false;

    for (const auto& name : entriesOf(from.get()))
    {
        struct stat entry{};
        if (::fstatat(from.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        bool ok = true;
        if (S_ISDIR(entry.st_mode))
            ok = copyTreeAt(from.get(), name.c_str(), to.get(), name.c_str(), depth + 1);
        else if (S_ISREG(entry.st_mode))
            ok = copyFileAt(from.get(), name.c_str(), to.get(), name.c_str());
        else if (S_ISLNK(entry.st_mode))
            ok = copyLinkAt(from.get(), name.c_str(), to.get(), name.c_str());
        if (!ok)
            return false;
    }
    // A folder made here takes the source's permissions last, so that a read-only source folder does
    // not keep its own copy from being filled.
    return !created || applyOwnerAndMode(to.get(), st);
}

bool removeTreeAt(int dirFd, const char* name, int depth)
{
    if (depth > maxDepth)
        return false;
    Fd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return errno == ENOENT;
    bool ok = true;
    for (const auto& entry : entriesOf(dir.get()))
    {
        struct stat st{};
        if (::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            ok = removeTreeAt(dir.get(), entry.c_str(), depth + 1) && ok;
        else if (::unlinkat(dir.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        ok = false;
    return ok;
}

bool removeItemAt(int dirFd, const char* name)
{
    struct stat st{};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return removeTreeAt(dirFd, name, 0);
    return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
}

bool copyItemAt(int srcDir, const char* srcName, int dstDir, const char* dstName)
{
    struct stat st{};
    if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return copyTreeAt(srcDir, srcName, dstDir, dstName, 0);
    if (S_ISREG(st.st_mode))
        return copyFileAt(srcDir, srcName, dstDir, dstName);
    if (S_ISLNK(st.st_mode))
        return copyLinkAt(srcDir, srcName, dstDir, dstName);
    return false;
}

bool isStrictlyWithin(const fs::path& inner, const fs::path& outer)
{
    const auto rel = inner.lexically_relative(outer);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}
} // namespace

bool copy(const fs::path& source, const fs::path& destination)
{
    auto from = locate(source, false);
    if (!from)
        return false;
    const auto st = statAt(*from);
    if (!st)
        return false;
    if (S_ISDIR(st->st_mode))
    {
        // Checked before any folder of the destination is made, and again once links are resolved.
        if (isStrictlyWithin(destination.lexically_normal(), source.lexically_normal()))
            return false;
        auto to = locate(destination, true);
        if (!to || isStrictlyWithin(to->resolved, from->resolved))
            return false;
        if (to->resolved == from->resolved)
            return true;
        return copyTreeAt(from->parent.get(), from->name.c_str(), to->parent.get(), to->name.c_str(), 0);
    }
    if (S_ISREG(st->st_mode))
    {
        auto to = locate(destination, false);
        if (!to)
            return false;
        if (to->resolved == from->resolved)
            return true;
        return copyFileAt(from->parent.get(), from->name.c_str(), to->parent.get(), to->name.c_str());
    }
    return false;
}

bool removeAll(const fs::path& path)
{
    LocateError error{};
    auto location = locate(path, false, &error);
    if (!location)
        return error == LocateError::missing;
    return removeItemAt(location->parent.get(), location->name.c_str());
}

bool removeEmptyFolder(const fs::path& path)
{
    LocateError error{};
    auto location = locate(path, false, &error);
    if (!location)
        return error == LocateError::missing;
    const auto st = statAt(*location);
    if (!st)
        return true;
    return S_ISDIR(st->st_mode) && ::unlinkat(location->parent.get(), location->name.c_str(), AT_REMOVEDIR) == 0;
}

bool move(const fs::path& source, const fs::path& destination)
{
    auto from = locate(source, false);
    if (!from || !statAt(*from))
        return false;
    auto to = locate(destination, true);
    if (!to)
    {
        spdlog::error("Move Error: Unable to create Dst Dir - Src: {}, Dst: {}", source.string(), destination.string());
        return false;
    }
    if (to->resolved == from->resolved)
        return true;
    const char* src = from->name.c_str();
    const char* dst = to->name.c_str();
    if (::renameat(from->parent.get(), src, to->parent.get(), dst) == 0)
        return true;
    if (errno != EXDEV)
    {
        spdlog::error("Move Error: {} - Src: {}, Dst: {}", platform::errnoText(errno), source.string(), destination.string());
        return false;
    }

    // Another file system: copy, then remove the source. A failed copy takes back only what it wrote.
    struct stat existing{};
    const bool dstExisted = ::fstatat(to->parent.get(), dst, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (isStrictlyWithin(to->resolved, from->resolved) || !copyItemAt(from->parent.get(), src, to->parent.get(), dst))
    {
        if (!dstExisted)
            removeItemAt(to->parent.get(), dst);
        spdlog::error("Move Error: copy failed - Src: {}, Dst: {}", source.string(), destination.string());
        return false;
    }
    if (!removeItemAt(from->parent.get(), src))
    {
        spdlog::error("Move Error: source not removed - Src: {}, Dst: {}", source.string(), destination.string());
        return false;
    }
    return true;
}
} // namespace VACore::PrivilegedHelper::SafeFiles
