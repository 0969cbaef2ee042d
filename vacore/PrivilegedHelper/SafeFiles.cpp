#include "vacore/PrivilegedHelper/SafeFiles.h"

#include "platform/SystemPlaces.h"
#include "vacore/Filesystem/Path.h"

#include <spdlog/spdlog.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <set>

namespace VACore::PrivilegedHelper::SafeFiles
{
namespace fs = std::filesystem;

namespace
{
constexpr int maxDepth = 512;

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

fs::path normalised(const fs::path& p)
{
    auto n = p.lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path())
        n = n.parent_path();
    return n;
}

// A process without privileges that acts for itself gains nothing from a link, and a user's content folder
// is often reached through one (a music folder on another disk): there the folders leading to an item are
// taken as the links resolve. The item itself is never followed, and a privileged or confined walk follows
// no link at all.
fs::path resolvedForSelf(const fs::path& normal, const Confinement& confinement, bool wholePath)
{
    if (confinement.isActive() || ::geteuid() == 0 || !normal.is_absolute())
        return normal;
    std::error_code ec;
    if (wholePath)
    {
        auto resolved = fs::weakly_canonical(normal, ec);
        return ec ? normal : normalised(resolved);
    }
    if (!normal.has_parent_path() || normal.parent_path() == normal)
        return normal;
    auto parent = fs::weakly_canonical(normal.parent_path(), ec);
    return ec ? normal : normalised(parent / normal.filename());
}

std::vector<std::string> componentsOf(const fs::path& p)
{
    std::vector<std::string> out;
    for (const auto& c : p.relative_path())
        if (!c.empty() && c != ".")
            out.push_back(c.string());
    return out;
}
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

int openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;)
    {
        const long fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EAGAIN || errno == EINTR) // a rename elsewhere on the system; resolve again
            continue;
        if (errno == ENOSYS)
        {
            static std::atomic<bool> logged{ false };
            if (!logged.exchange(true))
                spdlog::error("The kernel has no openat2: every file operation of the helper is refused");
        }
        return -1;
    }
}

bool kernelResolvesSafely()
{
    Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    Fd probe(openBeneath(root.get(), ".", O_PATH | O_DIRECTORY));
    return probe || errno != ENOSYS;
}

void dropAcls(int fd, bool folder)
{
    ::fremovexattr(fd, "system.posix_acl_access");
    if (folder)
        ::fremovexattr(fd, "system.posix_acl_default");
}

// --- Whom a command acts for ---------------------------------------------------------------------------

namespace
{
// Every folder from "/" to the file's own, opened one by one without following a link: root-owned and
// not writable by group or others (above the file's own folder, the sticky bit also keeps others from
// replacing its entries). Empty when safe, else the reason.
std::string unsafeFolderChain(const fs::path& folder)
{
    Fd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    fs::path at = "/";
    const auto check = [&](bool last) -> std::string {
        struct stat st = {};
        if (!current || ::fstat(current.get(), &st) != 0)
            return "cannot open " + at.string();
        if (st.st_uid != 0)
            return at.string() + " is owned by uid " + std::to_string(st.st_uid);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (last || (st.st_mode & S_ISVTX) == 0))
            return at.string() + " is writable by group or others";
        return {};
    };
    for (const auto& component : folder.relative_path())
    {
        if (component.empty() || component == ".")
            continue;
        if (auto problem = check(false); !problem.empty())
            return problem;
        at /= component;
        current = Fd(openBeneath(current.get(), component.string(), O_PATH | O_DIRECTORY));
        if (!current)
            return at.string()
                   + (errno == ELOOP || errno == ENOTDIR ? " is a link or not a folder" : " cannot be opened");
    }
    return check(true);
}
} // namespace

std::vector<fs::path> readHelperRoots(const fs::path& file)
{
    std::vector<fs::path> roots;
    const auto normal = normalised(file);
    if (!normal.is_absolute())
        return roots;
    Fd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    Fd fd(openBeneath(top.get(), normal.relative_path().string(), O_RDONLY | O_NONBLOCK));
    if (!fd)
        return roots;
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        spdlog::error("Ignoring {}: it must be a root-owned file that only root may write", file.string());
        return roots;
    }
    // Whoever may write a folder on the way may put a file of his choosing there (an extraction hands out
    // root-owned files with chosen contents).
    if (const auto problem = unsafeFolderChain(normal.parent_path()); !problem.empty())
    {
        spdlog::error("Ignoring {}: {}", file.string(), problem);
        return roots;
    }
    struct stat again = {};
    Fd check(openBeneath(top.get(), normal.relative_path().string(), O_PATH));
    if (!check || ::fstat(check.get(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev)
        return roots;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0 && text.size() < (1 << 20);)
        text.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (!isAcceptedRequestPath(line))
        {
            spdlog::error("Ignoring the line \"{}\" of {}: not an absolute folder path", line, file.string());
            continue;
        }
        roots.push_back(normalised(line));
    }
    return roots;
}

Confinement Confinement::self()
{
    Confinement c;
    c.user = ::geteuid();
    c.group = ::getegid();
    return c;
}

Confinement Confinement::forUser(uid_t uid, gid_t gid, const std::vector<gid_t>& peerGroups)
{
    if (::geteuid() != 0 || uid == 0)
        return self();
    Confinement c;
    c.active = true;
    c.user = uid;
    c.group = gid;

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    {
        int count = 64;
        c.userGroups.resize(static_cast<size_t>(count));
        if (::getgrouplist(pw.pw_name, gid, c.userGroups.data(), &count) < 0)
        {
            c.userGroups.resize(static_cast<size_t>(count));
            if (::getgrouplist(pw.pw_name, gid, c.userGroups.data(), &count) < 0)
                count = 0;
        }
        c.userGroups.resize(static_cast<size_t>(std::max(count, 0)));
    }
    // A group the process holds without the database listing it (given at login, or the database changed
    // since) counts as well: otherwise a folder he may write through it would look closed to him.
    c.userGroups.push_back(gid);
    c.userGroups.insert(c.userGroups.end(), peerGroups.begin(), peerGroups.end());
    std::sort(c.userGroups.begin(), c.userGroups.end());
    c.userGroups.erase(std::unique(c.userGroups.begin(), c.userGroups.end()), c.userGroups.end());

    // Only the machine-wide plug-in folders: the user-relative ones of this process are root's own, and
    // the requester's lie in his home, which is his own folder already.
    namespace places = platform::places;
    for (const auto& place : { places::vstSystemDir(), places::vst3SystemDir() })
        if (isAcceptedRequestPath(place.string()))
        {
            c.roots.push_back(normalised(place));
            c.pluginFolders.push_back(normalised(place));
        }
    for (auto& root : readHelperRoots(places::helperRootsFile()))
        c.roots.push_back(std::move(root));
    return c;
}

bool Confinement::isAllowedRoot(const fs::path& path, const struct stat& st) const
{
    if (!active)
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == user || isConfiguredRoot(path);
}

bool Confinement::isConfiguredRoot(const fs::path& path) const
{
    return std::find(roots.begin(), roots.end(), path) != roots.end();
}

bool Confinement::isInPluginFolder(const fs::path& path) const
{
    const auto normal = normalised(path);
    return std::any_of(pluginFolders.begin(), pluginFolders.end(), [&](const fs::path& folder) {
        const auto rel = normal.lexically_relative(folder);
        return !rel.empty() && *rel.begin() != "..";
    });
}

AsUser::AsUser(const Confinement& confinement) : needed(confinement.isActive())
{
    if (!needed)
        return;
    // What this thread has now (maybe another AsUser's ids) is read before anything changes, so that a
    // failure part of the way puts exactly that back. setfsuid(-1) changes nothing and answers the current id.
    const int count = ::getgroups(0, nullptr);
    previousGroups.resize(static_cast<size_t>(std::max(count, 0)));
    if (count < 0 || ::getgroups(count, previousGroups.data()) != count)
    {
        spdlog::error("Unable to read this thread's groups");
        return;
    }
    previousUid = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    previousGid = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    saved = true;
    // The raw calls change this thread only (the library's wrappers would change every thread).
    if (::syscall(SYS_setgroups, confinement.groups().size(), confinement.groups().data()) == 0)
    {
        ::setfsgid(confinement.gid());
        ::setfsuid(confinement.uid());
        // setfsuid gives no error; asking again shows whether it took.
        switched = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == confinement.uid()
                   && static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == confinement.gid();
    }
    if (!switched)
        spdlog::error("Unable to take on the file-system ids of user {}", confinement.uid());
}

AsUser::~AsUser()
{
    if (!saved)
        return;
    ::setfsuid(previousUid);
    ::setfsgid(previousGid);
    ::syscall(SYS_setgroups, previousGroups.size(), previousGroups.data());
}

AsRoot::AsRoot()
{
    previousUid = static_cast<uid_t>(::setfsuid(0));
    previousGid = static_cast<gid_t>(::setfsgid(0));
}

AsRoot::~AsRoot()
{
    ::setfsgid(previousGid);
    ::setfsuid(previousUid);
}

ActingIn::ActingIn(const Confinement& confinement, RootKind kind)
    : user(actsAsUser(kind) ? confinement : Confinement::self())
{}

namespace
{
// Only root may set or read "trusted." attributes, so a user cannot forge the record.
constexpr const char* madeForAttribute = "trusted.va.made-for";

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
} // namespace

void markMade(int fd, const Confinement& confinement, RootKind kind)
{
    if (!confinement.isActive() || kind != RootKind::configured)
        return;
    const AsRoot root;
    const auto uid = std::to_string(confinement.uid());
    if (::setxattr(procPathOf(fd).c_str(), madeForAttribute, uid.data(), uid.size(), 0) == 0)
        return;
    // A file system without such attributes refuses every item of an extraction alike: said once.
    static std::atomic<bool> unsupportedLogged{ false };
    if ((errno != ENOTSUP && errno != EOPNOTSUPP) || !unsupportedLogged.exchange(true))
        spdlog::warn("Unable to record whom an item was made for: {}", errorText(errno));
}

std::optional<uid_t> madeFor(int fd)
{
    struct stat st = {};
    // A link would be followed through /proc: only files and folders carry the record.
    if (::fstat(fd, &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return std::nullopt;
    const AsRoot root;
    char text[16] = {};
    const auto n = ::getxattr(procPathOf(fd).c_str(), madeForAttribute, text, sizeof text - 1);
    if (n <= 0)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(text, &end, 10);
    if (end != text + n || uid > std::numeric_limits<uid_t>::max())
        return std::nullopt;
    return static_cast<uid_t>(uid);
}

uid_t holderOf(int fd, const struct stat& item)
{
    if (item.st_uid != 0)
        return item.st_uid;
    return madeFor(fd).value_or(0);
}

bool mayChange(const Confinement& confinement, int fd, const struct stat& item)
{
    if (!confinement.isActive())
        return true;
    const uid_t holder = holderOf(fd, item);
    return holder == 0 || holder == confinement.uid();
}

bool mayRemove(const Confinement& confinement, RootKind kind, const struct stat& folder, const struct stat& item,
               int dirFd, const char* name)
{
    if (!confinement.isActive())
        return true;
    // The item itself is looked at, through a descriptor, only while the name still holds it.
    Fd fd(openBeneath(dirFd, name, O_PATH));
    struct stat again = {};
    if (!fd || ::fstat(fd.get(), &again) != 0 || again.st_ino != item.st_ino || again.st_dev != item.st_dev)
    {
        errno = EBUSY;
        return false;
    }
    if (!mayChange(confinement, fd.get(), item))
        return false;
    // As root the kernel would not keep the user to the sticky bit's rule; as the user it does. What the
    // helper made for this user there stays root's, but he may have it removed.
    return kind != RootKind::configured || (folder.st_mode & S_ISVTX) == 0 || item.st_uid == confinement.uid()
           || folder.st_uid == confinement.uid() || holderOf(fd.get(), item) == confinement.uid();
}

bool handOverFolder(int fd, const Confinement& confinement, RootKind kind)
{
    struct stat st = {};
    if (kind != RootKind::own || ::fstat(fd, &st) != 0 || st.st_uid != 0)
        return true;
    // Only what the helper made for this user: an administrator's own file in the user's folder stays his,
    // and what was made for another user stays that user's.
    if (madeFor(fd) != confinement.uid())
    {
        errno = EPERM;
        return false;
    }
    const AsRoot root;
    return ::fchownat(fd, "", confinement.uid(), confinement.gid(), AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0;
}

bool handOver(int dirFd, const std::string& name, const Confinement& confinement, RootKind kind)
{
    if (kind != RootKind::own)
        return true;
    Fd item(openBeneath(dirFd, name, O_PATH));
    struct stat st = {};
    if (!item || ::fstat(item.get(), &st) != 0)
        return errno == ENOENT;
    if (st.st_uid != 0)
        return true;
    // Another name of a root file elsewhere: not the user's to have.
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1)
    {
        errno = EPERM;
        return false;
    }
    return handOverFolder(item.get(), confinement, kind);
}

// --- The walker -----------------------------------------------------------------------------------------

std::string describe(LocateError error, const fs::path& path)
{
    switch (error)
    {
    case LocateError::none: return {};
    case LocateError::missing: return "No such folder on the way to " + path.string();
    case LocateError::refused: return "Refused: " + path.string() + " passes through a symbolic link or a file";
    case LocateError::outside:
        return "Refused: " + path.string() + " is outside the folders the helper may change for this user";
    case LocateError::failed:
        return errno == ENOSYS ? "Refused: this kernel cannot resolve paths safely (no openat2)"
                               : "Unable to open the folders on the way to " + path.string();
    }
    return {};
}

namespace
{
LocateError errorOf(int error)
{
    switch (error)
    {
    case ENOENT: return LocateError::missing;
    case ELOOP:
    case ENOTDIR:
    case EXDEV: return LocateError::refused;
    default: return LocateError::failed;
    }
}

bool sameItem(int a, int b)
{
    struct stat sa = {};
    struct stat sb = {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A folder made here: mode 0755 (0700 for the process's own use is chosen by callers), no ACLs; made as
// root for the confined user, it records whom for.
bool makeFolderAt(int dirFd, const std::string& name, mode_t mode, const Confinement* madeFor = nullptr)
{
    if (::mkdirat(dirFd, name.c_str(), mode) != 0)
        return errno == EEXIST;
    Fd made(openBeneath(dirFd, name, O_RDONLY | O_DIRECTORY));
    if (!made)
        return false;
    dropAcls(made.get(), true);
    if (madeFor != nullptr)
        markMade(made.get(), *madeFor, RootKind::configured);
    return ::fchmod(made.get(), mode) == 0;
}

// Whether the confined user may rename entries of another's folder other than his own: he may write it
// and it has no sticky bit. Asked of the kernel with his ids, so that groups and ACLs count.
bool userMayRenameIn(int fd, const struct stat& folder, const Confinement& confinement)
{
    if ((folder.st_mode & S_ISVTX) != 0)
        return false;
    const AsUser user(confinement);
    if (!user.ok())
        return true;
    if (::syscall(SYS_faccessat2, fd, "", W_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL)
        return false;
    const auto& groups = confinement.groups();
    const bool member = std::find(groups.begin(), groups.end(), folder.st_gid) != groups.end();
    return (folder.st_mode & S_IWOTH) != 0 || (member && (folder.st_mode & S_IWGRP) != 0);
}
} // namespace

RootKind kindWithin(RootKind above, int fd, const Confinement& confinement)
{
    struct stat folder = {};
    if (!confinement.isActive() || (above != RootKind::configured && above != RootKind::own))
        return above;
    if (::fstat(fd, &folder) != 0)
        return RootKind::foreign;
    // Below a configured root root acts only in root-owned folders whose entries the user cannot rename: in
    // any other, a name he checked could be swapped for another user's item before root acts on it. A
    // folder made for another user is that user's.
    const uid_t holder = holderOf(fd, folder);
    if (above == RootKind::configured
        && (folder.st_uid != 0 || (holder != 0 && holder != confinement.uid())
            || userMayRenameIn(fd, folder, confinement)))
        return RootKind::foreign;
    // Another user's folder inside the user's own is not the user's either (nothing there is handed over).
    if (above == RootKind::own && holder != 0 && holder != confinement.uid())
        return RootKind::foreign;
    return above;
}

namespace
{

// Opens the first `count` components of the path as folders, one at a time and never through a link,
// finds the confinement root among them (the nearest allowed one), and opens the last folder once more
// from that root with RESOLVE_BENEATH: what is returned lies below the root now, whatever was renamed
// meanwhile.
Fd walk(const std::vector<std::string>& parts, size_t count, const Confinement& confinement, bool needsRoot,
        bool create, LocateError& error, bool* createdLast = nullptr, bool* probe = nullptr, RootKind* kind = nullptr)
{
    error = LocateError::none;
    if (kind != nullptr)
        *kind = RootKind::self;
    // Only folders the user may search are passed: the walk has the user's file-system ids.
    const AsUser searching(confinement);
    if (!searching.ok())
    {
        error = LocateError::failed;
        return {};
    }
    RootKind rootKind = RootKind::self;
    const auto kindOf = [&](const struct stat& folder) {
        return !confinement.isActive()              ? RootKind::self
               : folder.st_uid == confinement.uid() ? RootKind::own
                                                    : RootKind::configured;
    };
    // Only the folder acted in counts: the walk hands back its descriptor, whatever is renamed above it.
    const auto kindIn = [&](int fd) { return kindWithin(rootKind, fd, confinement); };
    Fd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
    {
        error = LocateError::failed;
        return {};
    }
    fs::path prefix = "/";
    Fd root;
    size_t rootDepth = 0;
    struct stat st = {};
    if (::fstat(current.get(), &st) == 0 && confinement.isAllowedRoot(prefix, st))
    {
        root = Fd(::dup(current.get()));
        rootKind = kindOf(st);
    }

    for (size_t i = 0; i < count; ++i)
    {
        const auto& name = parts[i];
        const fs::path next = prefix / name;
        Fd opened(openBeneath(current.get(), name, O_PATH | O_DIRECTORY));
        if (!opened && errno == ENOENT && probe != nullptr)
        {
            // Only asked whether writing here would be allowed: the rest would be created below what exists.
            const auto& configured = confinement.configuredRoots();
            *probe = root || std::find(configured.begin(), configured.end(), next) != configured.end();
            error = *probe ? LocateError::none : LocateError::outside;
            return {};
        }
        if (!opened && errno == ENOENT && create)
        {
            const bool configuredRoot =
                confinement.isActive()
                && std::find(confinement.configuredRoots().begin(), confinement.configuredRoots().end(), next)
                       != confinement.configuredRoots().end();
            if (!root && !configuredRoot)
            {
                error = LocateError::outside;
                return {};
            }
            // In the user's own folders the user makes it (a root-owned folder on the way that the helper
            // made becomes his), and in foreign ones as well; a configured root, and what is made in one, is
            // root's, and records whom it was made for.
            const RootKind hereKind = root ? kindIn(current.get()) : rootKind;
            const bool asUser = root && actsAsUser(hereKind) && !configuredRoot;
            bool made = false;
            if (asUser)
                made = handOverFolder(current.get(), confinement, hereKind) && makeFolderAt(current.get(), name, 0755);
            else
            {
                const AsRoot asRoot;
                made = makeFolderAt(current.get(), name, 0755,
                                    configuredRoot || !confinement.isActive() ? nullptr : &confinement);
            }
            if (!made)
            {
                error = LocateError::failed;
                return {};
            }
            if (createdLast != nullptr && i + 1 == count)
                *createdLast = true;
            opened = Fd(openBeneath(current.get(), name, O_PATH | O_DIRECTORY));
        }
        if (!opened)
        {
            error = errorOf(errno);
            return {};
        }
        current = std::move(opened);
        prefix = next;
        if (::fstat(current.get(), &st) == 0 && confinement.isActive() && confinement.isAllowedRoot(prefix, st))
        {
            root = Fd(::dup(current.get()));
            rootDepth = i + 1;
            rootKind = kindOf(st);
        }
    }
    if (needsRoot && !root)
    {
        error = LocateError::outside;
        return {};
    }
    if (root)
        rootKind = kindIn(current.get());
    if (kind != nullptr)
        *kind = rootKind;
    if (!root || rootDepth == count)
        return current;

    std::string below;
    for (size_t i = rootDepth; i < count; ++i)
        below += (below.empty() ? "" : "/") + parts[i];
    Fd again(openBeneath(root.get(), below, O_PATH | O_DIRECTORY));
    if (!again || !sameItem(again.get(), current.get()))
    {
        error = again ? LocateError::refused : errorOf(errno);
        return {};
    }
    return again;
}
} // namespace

std::optional<Location> locate(const fs::path& path, const Confinement& confinement, Use use, bool createParents,
                               LocateError* error)
{
    LocateError e = LocateError::none;
    const auto result = [&](std::optional<Location> location) {
        if (error != nullptr)
            *error = e;
        return location;
    };
    const auto normal = resolvedForSelf(normalised(path), confinement, false);
    const auto parts = componentsOf(normal);
    if (!normal.is_absolute() || parts.empty())
    {
        e = LocateError::refused;
        return result(std::nullopt);
    }
    RootKind kind = RootKind::self;
    Fd parent = walk(parts, parts.size() - 1, confinement, use != Use::read, createParents && use != Use::read, e,
                     nullptr, nullptr, &kind);
    if (!parent)
        return result(std::nullopt);
    return result(Location{ std::move(parent), parts.back(), kind });
}

Fd openFolder(const fs::path& path, const Confinement& confinement, bool create, LocateError* error, bool* created,
              RootKind* kind)
{
    LocateError e = LocateError::none;
    if (created != nullptr)
        *created = false;
    const auto normal = resolvedForSelf(normalised(path), confinement, true);
    const auto parts = componentsOf(normal);
    Fd folder;
    if (!normal.is_absolute())
        e = LocateError::refused;
    else if (Fd walked = walk(parts, parts.size(), confinement, true, create, e, created, nullptr, kind))
    {
        const AsUser reading(confinement);
        folder = Fd(openBeneath(walked.get(), ".", O_RDONLY | O_DIRECTORY));
    }
    if (e == LocateError::none && !folder)
        e = errorOf(errno);
    if (error != nullptr)
        *error = e;
    return folder;
}

LocateError checkFolder(const fs::path& path, const Confinement& confinement)
{
    const auto normal = resolvedForSelf(normalised(path), confinement, true);
    if (!normal.is_absolute())
        return LocateError::refused;
    const auto parts = componentsOf(normal);
    LocateError e = LocateError::none;
    bool allowed = false;
    walk(parts, parts.size(), confinement, true, false, e, nullptr, &allowed);
    return e;
}

std::optional<struct stat> statAt(const Location& location)
{
    struct stat st = {};
    if (::fstatat(location.parent.get(), location.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

bool changeMode(const fs::path& path, const Confinement& confinement, const ModeTransform& transform,
                LocateError* error)
{
    auto location = locate(path, confinement, Use::item, false, error);
    if (!location)
        return false;
    const ActingIn acting(confinement, location->kind);
    if (!acting.ok())
        return false;
    Fd item(openBeneath(location->parent.get(), location->name, O_PATH));
    struct stat st = {};
    if (!item || ::fstat(item.get(), &st) != 0)
        return false;
    // Another user's item, or another name of someone else's file: a change here would change it there.
    if (!mayChange(confinement, item.get(), st))
        return false;
    if (confinement.isActive() && !S_ISDIR(st.st_mode) && st.st_nlink > 1 && st.st_uid != confinement.uid())
        return false;
    // As root, a root-owned file changes its mode only when the helper made it for this user.
    if (confinement.isActive() && location->kind == RootKind::configured && !S_ISDIR(st.st_mode) && st.st_uid == 0
        && madeFor(item.get()) != confinement.uid())
        return false;
    const auto changed = transform(st, location->kind);
    if (!changed || !handOverFolder(item.get(), confinement, location->kind))
        return false;
    const mode_t mode = *changed;
    // chmod through the descriptor's /proc entry changes exactly the item that was checked.
    const std::string viaProc = "/proc/self/fd/" + std::to_string(item.get());
    if (::chmod(viaProc.c_str(), mode) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Without /proc: a descriptor that can be opened serves as well.
    Fd opened(openBeneath(location->parent.get(), location->name, O_RDONLY | O_NONBLOCK));
    struct stat again = {};
    if (!opened || ::fstat(opened.get(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev)
        return false;
    return ::fchmod(opened.get(), mode) == 0;
}

// --- Copies and removals below open folders -------------------------------------------------------------

namespace
{
// Runs a look-up on the source side with the ids the options read with; -1 with EPERM when they cannot
// be taken on.
template <typename Lookup>
auto asReader(const CopyOptions& options, const Lookup& lookup) -> decltype(lookup())
{
    if (options.sourceAsRoot || options.sourceIsOwn)
    {
        const AsRoot root;
        return lookup();
    }
    if (options.reader == nullptr)
        return lookup();
    const AsUser user(*options.reader);
    if (!user.ok())
    {
        errno = EPERM;
        return -1;
    }
    return lookup();
}

int openSource(const CopyOptions& options, int dirFd, const char* name, int flags)
{
    if (!options.sourceAsRoot || options.sourceIsOwn)
        return asReader(options, [&] { return openBeneath(dirFd, name, flags); });
    Fd opened(asReader(options, [&] { return openBeneath(dirFd, name, flags); }));
    struct stat st = {};
    if (!opened || ::fstat(opened.get(), &st) != 0)
        return -1;
    const mode_t everyone = S_ISDIR(st.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
    if ((st.st_mode & everyone) == everyone)
        return opened.release();
    if (options.reader == nullptr)
    {
        errno = EACCES;
        return -1;
    }
    auto asUser = options;
    asUser.sourceAsRoot = false;
    return asReader(asUser, [&] { return openBeneath(dirFd, name, flags); });
}

bool statSource(const CopyOptions& options, int dirFd, const char* name, struct stat& st)
{
    return asReader(options, [&] { return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW); }) == 0;
}

// What the helper writes as root for the confined user in a configured root records whom for.
void markCopy(int fd, const CopyOptions& options)
{
    if (options.writer != nullptr)
        markMade(fd, *options.writer, options.kind);
}

// Owner (as root, when kept) and the masked permission bits of the source; no ACL either way.
bool applyOwnerAndMode(int fd, const struct stat& source, const CopyOptions& options, bool folder)
{
    dropAcls(fd, folder);
    if (options.keepOwner && ::geteuid() == 0 && ::fchown(fd, source.st_uid, source.st_gid) != 0)
        return false;
    return ::fchmod(fd, source.st_mode & 0777 & options.modeMask) == 0;
}

// Whether an existing item in the folder may be replaced for the writer of the options.
bool mayReplace(int dir, const char* name, const struct stat& item, const CopyOptions& options)
{
    struct stat folder = {};
    if (options.writer == nullptr)
        return true;
    if (::fstat(dir, &folder) != 0 || !mayRemove(*options.writer, options.kind, folder, item, dir, name))
    {
        errno = EPERM;
        return false;
    }
    return true;
}

// Makes room for a non-folder at the destination: a file or link is unlinked, an empty folder removed.
bool clearDestination(int dir, const char* name, const CopyOptions& options)
{
    struct stat st = {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!mayReplace(dir, name, st, options))
        return false;
    return ::unlinkat(dir, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

bool copyFileAt(int srcDir, const char* srcName, int dstDir, const char* dstName, const CopyOptions& options)
{
    Fd in(openSource(options, srcDir, srcName, O_RDONLY | O_NONBLOCK));
    struct stat st = {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!clearDestination(dstDir, dstName, options))
        return false;
    Fd out(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return false;
    dropAcls(out.get(), false);
    markCopy(out.get(), options);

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
    ok = ok && applyOwnerAndMode(out.get(), st, options, false) && ::close(out.release()) == 0;
    if (!ok)
        ::unlinkat(dstDir, dstName, 0);
    return ok;
}

bool copyLinkAt(int srcDir, const char* srcName, int dstDir, const char* dstName, const CopyOptions& options)
{
    struct stat st = {};
    if (!statSource(options, srcDir, srcName, st) || !S_ISLNK(st.st_mode))
        return false;
    std::string target(PATH_MAX + 1, '\0');
    const auto n = asReader(options, [&] { return ::readlinkat(srcDir, srcName, target.data(), target.size()); });
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return false;
    target.resize(static_cast<size_t>(n));
    if (!clearDestination(dstDir, dstName, options) || ::symlinkat(target.c_str(), dstDir, dstName) != 0)
        return false;
    if (options.keepOwner && ::geteuid() == 0
        && ::fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
    {
        ::unlinkat(dstDir, dstName, 0);
        return false;
    }
    return true;
}

std::vector<std::string> entriesOf(int dirFd)
{
    std::vector<std::string> names;
    const int copyFd = ::dup(dirFd);
    if (copyFd < 0)
        return names;
    DIR* dir = ::fdopendir(copyFd);
    if (dir == nullptr)
    {
        ::close(copyFd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool copyContents(int from, int to, const CopyOptions& options, int depth);
CopyOptions copyOptionsFor(const Confinement& confinement, RootKind kind);

bool copyTreeAt(int srcDir, const char* srcName, int dstDir, const char* dstName, const CopyOptions& options, int depth)
{
    if (depth > maxDepth)
        return false;
    Fd from(openSource(options, srcDir, srcName, O_RDONLY | O_DIRECTORY));
    struct stat st = {};
    if (!from || ::fstat(from.get(), &st) != 0)
        return false;
    const bool created = ::mkdirat(dstDir, dstName, 0700) == 0;
    if (!created && errno != EEXIST)
        return false;
    if (!created && options.writer != nullptr)
    {
        // Merged into: another user's folder is not, a root-owned one in the user's folders becomes his.
        struct stat there = {};
        if (::fstatat(dstDir, dstName, &there, AT_SYMLINK_NOFOLLOW) != 0 || !mayReplace(dstDir, dstName, there, options)
            || !handOver(dstDir, dstName, *options.writer, options.kind))
            return false;
    }
    Fd to(openBeneath(dstDir, dstName, O_RDONLY | O_DIRECTORY));
    if (!to)
        return false;
    if (created)
    {
        dropAcls(to.get(), true);
        markCopy(to.get(), options);
    }
    // The folder written into is checked on its descriptor (its name may have been swapped since), and one
    // below a configured root that is foreign is filled with his ids.
    auto inner = options;
    std::optional<AsUser> user;
    if (options.writer != nullptr && options.writer->isActive())
    {
        struct stat into = {};
        if (::fstat(to.get(), &into) != 0 || !mayChange(*options.writer, to.get(), into))
            return false;
        if (options.kind == RootKind::configured
            && kindWithin(options.kind, to.get(), *options.writer) == RootKind::foreign)
        {
            user.emplace(*options.writer);
            if (!user->ok())
                return false;
            inner = copyOptionsFor(*options.writer, RootKind::foreign);
            inner.reader = options.reader;
            inner.sourceAsRoot = options.sourceAsRoot;
            inner.sourceIsOwn = options.sourceIsOwn;
        }
    }
    if (!copyContents(from.get(), to.get(), inner, depth))
        return false;
    user.reset();
    // A folder made here takes the source's permissions last, so that a read-only source folder does
    // not keep its own copy from being filled.
    return !created || applyOwnerAndMode(to.get(), st, options, true);
}

bool copyContents(int from, int to, const CopyOptions& options, int depth)
{
    for (const auto& name : entriesOf(from))
    {
        struct stat entry = {};
        if (!statSource(options, from, name.c_str(), entry))
            return false;
        bool ok = true;
        if (S_ISDIR(entry.st_mode))
            ok = copyTreeAt(from, name.c_str(), to, name.c_str(), options, depth + 1);
        else if (S_ISREG(entry.st_mode))
            ok = copyFileAt(from, name.c_str(), to, name.c_str(), options);
        else if (S_ISLNK(entry.st_mode))
            ok = copyLinkAt(from, name.c_str(), to, name.c_str(), options);
        if (!ok)
            return false;
    }
    return true;
}

// With a guard: entries of other users stay (and the removal fails), root-owned folders in the user's own
// ones are handed over before they are emptied.
bool removeTreeAt(int dirFd, const char* name, int depth, const Confinement* guard = nullptr,
                  RootKind kind = RootKind::self)
{
    if (depth > maxDepth)
        return false;
    if (guard != nullptr && !handOver(dirFd, name, *guard, kind))
        return false;
    Fd dir(openBeneath(dirFd, name, O_RDONLY | O_DIRECTORY));
    if (!dir)
        return errno == ENOENT;
    struct stat folder = {};
    if (::fstat(dir.get(), &folder) != 0)
        return false;
    // Checked on the descriptor (its name may have been swapped since); one below a configured root that
    // the user may rename entries of is emptied with his ids.
    std::optional<AsUser> user;
    if (guard != nullptr && guard->isActive())
    {
        if (!mayChange(*guard, dir.get(), folder))
            return false;
        if (kind == RootKind::configured && kindWithin(kind, dir.get(), *guard) == RootKind::foreign)
        {
            user.emplace(*guard);
            if (!user->ok())
                return false;
            kind = RootKind::foreign;
        }
    }
    bool ok = true;
    for (const auto& entry : entriesOf(dir.get()))
    {
        struct stat st = {};
        if (::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (guard != nullptr && !mayRemove(*guard, kind, folder, st, dir.get(), entry.c_str()))
        {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            ok = removeTreeAt(dir.get(), entry.c_str(), depth + 1, guard, kind) && ok;
        else if (::unlinkat(dir.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    user.reset();
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        ok = false;
    return ok;
}

bool isStrictlyWithin(const fs::path& inner, const fs::path& outer)
{
    const auto rel = inner.lexically_relative(outer);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}
} // namespace

bool removeItemAt(int dirFd, const char* name)
{
    struct stat st = {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return removeTreeAt(dirFd, name, 0);
    return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
}

bool removeItemAt(int dirFd, const char* name, const Confinement& confinement, RootKind kind)
{
    struct stat st = {};
    struct stat folder = {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (::fstat(dirFd, &folder) != 0 || !mayRemove(confinement, kind, folder, st, dirFd, name)
        || !handOverFolder(dirFd, confinement, kind))
        return false;
    if (S_ISDIR(st.st_mode))
        return removeTreeAt(dirFd, name, 0, confinement.isActive() ? &confinement : nullptr, kind);
    return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
}

bool copyItemAt(int srcDir, const char* srcName, int dstDir, const char* dstName, const CopyOptions& options)
{
    struct stat st = {};
    if (!statSource(options, srcDir, srcName, st))
        return false;
    if (S_ISDIR(st.st_mode))
        return copyTreeAt(srcDir, srcName, dstDir, dstName, options, 0);
    if (S_ISREG(st.st_mode))
        return copyFileAt(srcDir, srcName, dstDir, dstName, options);
    if (S_ISLNK(st.st_mode))
        return copyLinkAt(srcDir, srcName, dstDir, dstName, options);
    return false;
}

namespace
{
// How copies for the confined user are written: in his own folders (and foreign ones) as he writes them
// (his, under his quota); in the plug-in folders and the administrator's roots as root's, with group and
// others not allowed to write and no set-ID bits; for this process's own user as before, keeping owners.
CopyOptions copyOptionsFor(const Confinement& confinement, RootKind kind)
{
    CopyOptions options{ &confinement, true, 0777, &confinement, kind };
    if (actsAsUser(kind))
        options.keepOwner = false;
    else if (kind == RootKind::configured)
    {
        options.keepOwner = false;
        options.modeMask = 0755;
    }
    return options;
}

// The bytes of the regular files in an item's tree, looked at as the options read; nullopt when some part
// cannot be looked at.
std::optional<std::int64_t> sizeOfSource(int dirFd, const char* name, const CopyOptions& options, int depth = 0)
{
    struct stat st = {};
    if (depth > maxDepth || !statSource(options, dirFd, name, st))
        return std::nullopt;
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? st.st_size : 0;
    Fd dir(openSource(options, dirFd, name, O_RDONLY | O_DIRECTORY));
    if (!dir)
        return std::nullopt;
    std::int64_t total = 0;
    for (const auto& entry : entriesOf(dir.get()))
    {
        const auto size = sizeOfSource(dir.get(), entry.c_str(), options, depth + 1);
        if (!size)
            return std::nullopt;
        total += *size;
    }
    return total;
}

// Whether root may write the item's copy into the folder: only into configured roots is anything checked,
// there as an extraction is, so that root's reserved blocks stay free.
bool roomForCopy(int srcDir, const char* name, int dstDir, const CopyOptions& options, const fs::path& destination)
{
    if (options.kind != RootKind::configured || options.writer == nullptr || !options.writer->isActive())
        return true;
    struct statvfs space = {};
    if (::fstatvfs(dstDir, &space) != 0)
        return true;
    const auto needed = sizeOfSource(srcDir, name, options);
    const auto available =
        static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize) - reservedFreeBytes;
    if (needed && *needed <= available)
        return true;
    spdlog::error("Not enough free space to copy into {}: {} bytes needed", destination.string(), needed.value_or(-1));
    errno = ENOSPC;
    return false;
}
} // namespace

bool copy(const fs::path& source, const fs::path& destination, const Confinement& confinement, Refusal* refusal)
{
    Refusal ignored;
    auto& report = refusal != nullptr ? *refusal : ignored;
    report = Refusal{ LocateError::none, source, {} };
    std::optional<Location> from;
    std::optional<struct stat> st;
    {
        // The source is found and looked at with the requesting user's rights, as it is read.
        const AsUser user(confinement);
        if (!user.ok())
            return false;
        from = locate(source, confinement, Use::read, false, &report.error);
        if (!from || !(st = statAt(*from)))
            return false;
    }
    if (S_ISDIR(st->st_mode))
    {
        if (isStrictlyWithin(normalised(destination), normalised(source)))
            return false;
        if (normalised(destination) == normalised(source))
            return true;
        bool created = false;
        report.path = destination;
        RootKind kind = RootKind::self;
        Fd to = openFolder(destination, confinement, true, &report.error, &created, &kind);
        if (!to)
            return false;
        const auto options = copyOptionsFor(confinement, kind);
        const ActingIn acting(confinement, kind);
        if (!acting.ok())
            return false;
        if (!created)
        {
            struct stat there = {};
            if (::fstat(to.get(), &there) != 0 || !mayChange(confinement, to.get(), there)
                || !handOverFolder(to.get(), confinement, kind))
                return false;
        }
        Fd src(openSource(options, from->parent.get(), from->name.c_str(), O_RDONLY | O_DIRECTORY));
        if (!src)
            return false;
        if (sameItem(src.get(), to.get()))
            return true;
        if (!roomForCopy(from->parent.get(), from->name.c_str(), to.get(), options, destination)
            || !copyContents(src.get(), to.get(), options, 0))
            return false;
        return !created || applyOwnerAndMode(to.get(), *st, options, true);
    }
    if (S_ISREG(st->st_mode))
    {
        if (normalised(destination) == normalised(source))
            return true;
        report.path = destination;
        auto to = locate(destination, confinement, Use::item, false, &report.error);
        if (!to)
            return false;
        const ActingIn acting(confinement, to->kind);
        const auto options = copyOptionsFor(confinement, to->kind);
        if (!acting.ok() || !handOverFolder(to->parent.get(), confinement, to->kind)
            || !roomForCopy(from->parent.get(), from->name.c_str(), to->parent.get(), options, destination))
            return false;
        return copyFileAt(from->parent.get(), from->name.c_str(), to->parent.get(), to->name.c_str(), options);
    }
    return false;
}

bool removeAll(const fs::path& path, const Confinement& confinement, LocateError* error)
{
    LocateError e{};
    auto location = locate(path, confinement, Use::item, false, &e);
    if (error != nullptr)
        *error = e == LocateError::missing ? LocateError::none : e;
    if (!location)
        return e == LocateError::missing;
    const ActingIn acting(confinement, location->kind);
    if (!acting.ok())
        return false;
    if (!confinement.isActive())
        return removeItemAt(location->parent.get(), location->name.c_str());
    return removeItemAt(location->parent.get(), location->name.c_str(), confinement, location->kind);
}

bool removeEmptyFolder(const fs::path& path, const Confinement& confinement)
{
    LocateError error{};
    auto location = locate(path, confinement, Use::item, false, &error);
    if (!location)
        return error == LocateError::missing;
    const ActingIn acting(confinement, location->kind);
    const auto st = statAt(*location);
    if (!st)
        return true;
    struct stat folder = {};
    if (!acting.ok() || ::fstat(location->parent.get(), &folder) != 0
        || !mayRemove(confinement, location->kind, folder, *st, location->parent.get(), location->name.c_str())
        || !handOverFolder(location->parent.get(), confinement, location->kind))
        return false;
    return S_ISDIR(st->st_mode) && ::unlinkat(location->parent.get(), location->name.c_str(), AT_REMOVEDIR) == 0;
}

namespace
{
// Puts fromDir/src at toDir/dst without ever replacing an item by name: into a free name with
// RENAME_NOREPLACE; over the item that was checked there by exchanging the two, after which what came out
// goes only when it is that item (anything swapped into the name meanwhile is put back). Fails where
// renameat would (a folder over a file, or over a folder that is not empty). Only for folders whose entries
// nobody but the acting user may rename: *stranded tells when a swap could not be undone.
bool renameOver(int fromDir, const char* src, int toDir, const char* dst, const struct stat& item,
                const struct stat* checked, bool& stranded)
{
    stranded = false;
    if (checked == nullptr)
        return ::renameat2(fromDir, src, toDir, dst, RENAME_NOREPLACE) == 0;
    if (S_ISDIR(item.st_mode) != S_ISDIR(checked->st_mode))
    {
        errno = S_ISDIR(checked->st_mode) ? EISDIR : ENOTDIR;
        return false;
    }
    if (::renameat2(fromDir, src, toDir, dst, RENAME_EXCHANGE) != 0)
        return false;
    struct stat out = {};
    const bool same = ::fstatat(fromDir, src, &out, AT_SYMLINK_NOFOLLOW) == 0 && out.st_dev == checked->st_dev
                      && out.st_ino == checked->st_ino;
    if (same && ::unlinkat(fromDir, src, S_ISDIR(out.st_mode) ? AT_REMOVEDIR : 0) == 0)
        return true;
    const int error = same ? errno : EBUSY;
    struct stat back = {};
    stranded = ::renameat2(fromDir, src, toDir, dst, RENAME_EXCHANGE) != 0
               || ::fstatat(fromDir, src, &back, AT_SYMLINK_NOFOLLOW) != 0 || back.st_dev != item.st_dev
               || back.st_ino != item.st_ino;
    errno = error;
    return false;
}

// Into a folder whose entries the user may rename, as root: what is in the way is set aside with the user's
// ids and goes only when it is the item checked (anything else is put back), then the item is renamed into
// the free name only. Fails where renameat would, and when the name is taken again meanwhile; *stranded
// tells when something set aside could not be put back.
bool renameIntoUsersFolder(int fromDir, const char* src, int toDir, const char* dst, const struct stat& item,
                           const struct stat* checked, const Confinement& confinement, bool& stranded)
{
    stranded = false;
    if (checked != nullptr)
    {
        if (S_ISDIR(item.st_mode) != S_ISDIR(checked->st_mode))
        {
            errno = S_ISDIR(checked->st_mode) ? EISDIR : ENOTDIR;
            return false;
        }
        const AsUser user(confinement);
        if (!user.ok())
            return false;
        static thread_local std::mt19937_64 random{ std::random_device{}() };
        const std::string aside = ".va-move-" + std::to_string(random());
        const bool setAside = ::renameat2(toDir, dst, toDir, aside.c_str(), RENAME_NOREPLACE) == 0;
        if (!setAside && errno != ENOENT)
            return false;
        struct stat out = {};
        const bool same = setAside && ::fstatat(toDir, aside.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0
                          && out.st_dev == checked->st_dev && out.st_ino == checked->st_ino;
        if (setAside && (!same || ::unlinkat(toDir, aside.c_str(), S_ISDIR(out.st_mode) ? AT_REMOVEDIR : 0) != 0))
        {
            const int error = same ? errno : EBUSY;
            stranded = ::renameat2(toDir, aside.c_str(), toDir, dst, RENAME_NOREPLACE) != 0;
            errno = error;
            return false;
        }
    }
    return ::renameat2(fromDir, src, toDir, dst, RENAME_NOREPLACE) == 0;
}
} // namespace

bool move(const fs::path& source, const fs::path& destination, const Confinement& confinement, Refusal* refusal)
{
    Refusal ignored;
    auto& report = refusal != nullptr ? *refusal : ignored;
    report = Refusal{ LocateError::none, source, {} };
    auto from = locate(source, confinement, Use::item, false, &report.error);
    std::optional<struct stat> item;
    if (!from || !(item = statAt(*from)))
        return false;
    struct stat fromFolder = {};
    if (::fstat(from->parent.get(), &fromFolder) != 0
        || !mayRemove(confinement, from->kind, fromFolder, *item, from->parent.get(), from->name.c_str()))
    {
        spdlog::error("Move Error: {} belongs to another user", source.string());
        return false;
    }
    if (normalised(destination) == normalised(source))
        return true;
    report.path = destination;
    auto to = locate(destination, confinement, Use::item, true, &report.error);
    if (!to)
    {
        spdlog::error("Move Error: Unable to create Dst Dir - Src: {}, Dst: {}", source.string(), destination.string());
        return false;
    }
    const char* src = from->name.c_str();
    const char* dst = to->name.c_str();
    struct stat existing = {};
    struct stat toFolder = {};
    const bool dstExisted = ::fstatat(to->parent.get(), dst, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (dstExisted
        && (::fstat(to->parent.get(), &toFolder) != 0
            || !mayRemove(confinement, to->kind, toFolder, existing, to->parent.get(), dst)))
    {
        spdlog::error("Move Error: {} belongs to another user", destination.string());
        return false;
    }
    if (isStrictlyWithin(normalised(destination), normalised(source)))
    {
        spdlog::error("Move Error: the destination is inside the source - Src: {}, Dst: {}", source.string(),
                      destination.string());
        return false;
    }

    // Into a plug-in folder or an administrator's root from elsewhere: a root-owned copy (a renamed item
    // would stay the user's, open to his later writes), then the source goes. From there into a folder
    // where root must not act (another user's, or one others may write): a copy written as the user.
    const bool active = confinement.isActive();
    const bool asCopy = active
                        && ((to->kind == RootKind::configured && from->kind != RootKind::configured)
                            || (to->kind == RootKind::foreign && from->kind == RootKind::configured));
    if (!asCopy)
    {
        // With the user's ids where both folders are acted on with them; otherwise as root.
        const bool userRenames = actsAsUser(from->kind) && actsAsUser(to->kind);
        const ActingIn as(confinement, userRenames ? RootKind::own : RootKind::self);
        // A root-owned folder that moves needs its own ".." changed: it is handed over too.
        if (!as.ok()
            || (userRenames
                && (!handOverFolder(from->parent.get(), confinement, from->kind)
                    || !handOverFolder(to->parent.get(), confinement, to->kind)
                    || (S_ISDIR(item->st_mode) && !handOver(from->parent.get(), from->name, confinement, from->kind)))))
            return false;
        const struct stat* checked = dstExisted ? &existing : nullptr;
        bool stranded = false;
        // Root renames into the user's own folder only from a plug-in folder or root, where he can rename nothing.
        const bool renamed = !userRenames && actsAsUser(to->kind)
                                 ? renameIntoUsersFolder(from->parent.get(), src, to->parent.get(), dst, *item, checked,
                                                         confinement, stranded)
                                 : renameOver(from->parent.get(), src, to->parent.get(), dst, *item, checked, stranded);
        if (renamed)
            return true;
        if (stranded)
        {
            report.failure = "Move Error: " + destination.string() + " changed while " + source.string()
                             + " was moved into its place, and what was exchanged could not be put back";
            spdlog::error("{}", report.failure);
            return false;
        }
        // Across file systems, or on one that cannot exchange: copied below.
        if (errno != EXDEV && errno != EINVAL)
        {
            spdlog::error("Move Error: {} - Src: {}, Dst: {}", errorText(errno), source.string(), destination.string());
            return false;
        }
    }

    // A copy, written as the destination's kind says, then the source is removed. A failed copy takes back
    // only what it wrote.
    bool copied = false;
    {
        const ActingIn as(confinement, to->kind);
        auto options = active ? copyOptionsFor(confinement, to->kind) : CopyOptions{};
        // A source in a plug-in folder may lie in folders the user cannot search: root opens what every user
        // may read, the user's ids read the rest (as a rename would keep it root's), and the user's ids write.
        if (active && from->kind == RootKind::configured)
            options.sourceAsRoot = true;
        copied = as.ok() && roomForCopy(from->parent.get(), src, to->parent.get(), options, destination)
                 && copyItemAt(from->parent.get(), src, to->parent.get(), dst, options);
        if (!copied && !dstExisted)
            active ? removeItemAt(to->parent.get(), dst, confinement, to->kind) : removeItemAt(to->parent.get(), dst);
    }
    if (!copied)
    {
        spdlog::error("Move Error: copy failed - Src: {}, Dst: {}", source.string(), destination.string());
        return false;
    }
    const ActingIn as(confinement, from->kind);
    const bool removed = as.ok()
                         && (active ? removeItemAt(from->parent.get(), src, confinement, from->kind)
                                    : removeItemAt(from->parent.get(), src));
    if (!removed)
    {
        spdlog::error("Move Error: source not removed - Src: {}, Dst: {}", source.string(), destination.string());
        return false;
    }
    return true;
}

std::string makeStagingFolder(int dirFd, const std::string& prefix)
{
    static thread_local std::mt19937_64 random{ std::random_device{}() };
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string name = prefix;
        for (int i = 0; i < 12; ++i)
            name += letters[random() % (sizeof letters - 1)];
        if (::mkdirat(dirFd, name.c_str(), 0700) != 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        Fd made(openBeneath(dirFd, name, O_RDONLY | O_DIRECTORY));
        if (!made)
            return {};
        dropAcls(made.get(), true);
        ::fchmod(made.get(), 0700);
        return name;
    }
    return {};
}
} // namespace VACore::PrivilegedHelper::SafeFiles

namespace VACore::PrivilegedHelper::SafeFiles
{
namespace
{
std::mutex stagingLock;
std::set<std::pair<dev_t, ino_t>> stagingInUse;

bool isStagingName(const std::string& name)
{
    static const std::string prefix = ".va-unzip-";
    if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}
} // namespace

std::string makeExtractionStaging(int dirFd)
{
    std::lock_guard lock(stagingLock);
    auto name = makeStagingFolder(dirFd, ".va-unzip-");
    struct stat st = {};
    if (!name.empty() && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        stagingInUse.insert({ st.st_dev, st.st_ino });
    return name;
}

void releaseExtractionStaging(int dirFd, const std::string& name)
{
    std::lock_guard lock(stagingLock);
    struct stat st = {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        stagingInUse.erase({ st.st_dev, st.st_ino });
    removeItemAt(dirFd, name.c_str());
}

int removeLeftStaging(int dirFd, const Confinement& confinement, RootKind kind)
{
    // Where the user acts with his ids, leftovers are his, and one may belong to an extraction another of his
    // processes runs; a process without root's rights leaves its own for the same reason.
    if ((confinement.isActive() && actsAsUser(kind)) || ::geteuid() != 0)
        return 0;
    // As root, only where nobody else may rename the folder's entries: a name checked here could otherwise
    // be swapped for another user's folder before it is removed.
    struct stat folder = {};
    if (::fstat(dirFd, &folder) != 0 || folder.st_uid != 0
        || ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0))
        return 0;
    const AsRoot root;
    int removed = 0;
    for (const auto& name : entriesOf(dirFd))
    {
        if (!isStagingName(name))
            continue;
        // Checked and emptied through its descriptor; its name goes only while it still names that folder.
        Fd left(openBeneath(dirFd, name, O_RDONLY | O_DIRECTORY));
        struct stat st = {};
        struct stat again = {};
        if (!left || ::fstat(left.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 07777) != 0700)
            continue;
        std::lock_guard lock(stagingLock);
        if (stagingInUse.count({ st.st_dev, st.st_ino }) != 0)
            continue;
        bool emptied = true;
        for (const auto& entry : entriesOf(left.get()))
            emptied = removeItemAt(left.get(), entry.c_str()) && emptied;
        if (emptied && ::fstatat(dirFd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino
            && again.st_dev == st.st_dev && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0)
        {
            spdlog::info("Removed a staging folder left by an interrupted extraction: {}", name);
            ++removed;
        }
    }
    return removed;
}

void removeLeftStagingInRoots()
{
    if (::geteuid() != 0)
        return;
    std::vector<fs::path> places = { platform::places::vstSystemDir(), platform::places::vst3SystemDir() };
    for (auto& root : readHelperRoots(platform::places::helperRootsFile()))
        places.push_back(std::move(root));
    Fd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& place : places)
    {
        const auto normal = normalised(place);
        if (!isAcceptedRequestPath(normal.string()))
            continue;
        if (Fd folder{ openBeneath(top.get(), normal.relative_path().string(), O_RDONLY | O_DIRECTORY) })
            removeLeftStaging(folder.get(), Confinement::self(), RootKind::configured);
    }
}
} // namespace VACore::PrivilegedHelper::SafeFiles
