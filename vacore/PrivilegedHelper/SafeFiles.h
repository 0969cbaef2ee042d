#pragma once

#include "platform/FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// File operations for commands that may run as root on paths chosen by another user. Every path is
// resolved through descriptors with openat2: from "/" to the folder the operation may change (its
// confinement root), then below that root with RESOLVE_BENEATH. No symbolic link is followed anywhere on
// the way, whoever owns it; the last component is never followed either (a removal removes a link, a copy
// never writes through one). Where the kernel has no openat2, every operation is refused.
namespace VACore::PrivilegedHelper::SafeFiles
{
// An absolute path text without "..", without NUL characters, that is neither empty nor the root.
bool isAcceptedRequestPath(const std::string& text);

using Fd = platform::FileDescriptor;

// openat2 below dirFd with RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS; -1 with errno
// otherwise (ELOOP for a link on the way or at the end, ENOSYS where the kernel lacks openat2).
int openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode = 0);
// Whether this kernel resolves paths with openat2.
bool kernelResolvesSafely();

// Removes the access ACL of an item (and the default ACL of a folder), so that what this process writes
// has exactly the permission bits it is given.
void dropAcls(int fd, bool folder);

// Whom a command acts for, and therefore where it may change things and what it may read.
class Confinement
{
public:
    // The process acting for its own user: the system's permission checks are all there is.
    static Confinement self();
    // The process acting for the given user. When this process is root and the user is not, paths are
    // walked and read with that user's file-system ids and writes are confined to the allowed places:
    // inside folders the user owns everything is done with his ids (root-owned items there that the helper
    // made for him are handed to him as they are touched); in the machine-wide plug-in folders and the
    // administrator's roots as root, but in a folder there that another user owns, that was made for
    // another user or that the user may write (without the sticky bit) with the user's ids again. In any of
    // them, an item of another user (other than root), or made for another user, is never changed, removed
    // or replaced. Otherwise as self().
    // The user's groups are those his credentials carry (peerGroups, as the kernel reports them for the
    // requesting process) together with those the group database gives him.
    static Confinement forUser(uid_t uid, gid_t gid, const std::vector<gid_t>& peerGroups = {});

    bool isActive() const { return active; }
    uid_t uid() const { return user; }
    gid_t gid() const { return group; }
    const std::vector<gid_t>& groups() const { return userGroups; }
    // The machine-wide plug-in folders and the administrator's further roots (lexically normal absolute
    // paths). Plug-in folders relative to a home are not among them: the requester's lie in his own home.
    const std::vector<std::filesystem::path>& configuredRoots() const { return roots; }

    // Whether a folder, reached at `path` without links, is one the command may change things in.
    bool isAllowedRoot(const std::filesystem::path& path, const struct stat& st) const;
    // Whether that folder is one of the configured roots (rather than one the user owns).
    bool isConfiguredRoot(const std::filesystem::path& path) const;
    // Whether the path is a machine-wide plug-in folder or lies inside one (every user's plug-in hosts load
    // what is there).
    bool isInPluginFolder(const std::filesystem::path& path) const;

private:
    bool active = false;
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> userGroups;
    std::vector<std::filesystem::path> roots;
    std::vector<std::filesystem::path> pluginFolders;
};

// The roots listed in the administrator's file: used only when that file is a regular root-owned file
// that neither group nor others may write, in folders that are all root-owned, not writable by group or
// others and reached without links. Lines that are not absolute paths are left out.
std::vector<std::filesystem::path> readHelperRoots(const std::filesystem::path& file);

// For its lifetime, this thread opens files with the confined user's file-system ids and groups (and so
// without root's access rights). Nothing happens for a confinement that is not active.
class AsUser
{
public:
    explicit AsUser(const Confinement& confinement);
    ~AsUser();
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
    // False when the ids could not be taken on: the caller must not go on reading.
    bool ok() const { return switched || !needed; }

private:
    bool needed = false;
    bool switched = false;
    bool saved = false; // the ids below were read before anything changed, and are put back
    uid_t previousUid = 0;
    gid_t previousGid = 0;
    std::vector<gid_t> previousGroups;
};

// For its lifetime, this thread has root's file-system ids again (inside an AsUser): for handing an item
// over and for what the helper itself owns.
class AsRoot
{
public:
    AsRoot();
    ~AsRoot();
    AsRoot(const AsRoot&) = delete;
    AsRoot& operator=(const AsRoot&) = delete;

private:
    uid_t previousUid = 0;
    gid_t previousGid = 0;
};

// Where a path lies for the confined user, and therefore as whom its items are changed.
enum class RootKind
{
    self,       // no confinement: this process's own rights
    own,        // inside a folder the user owns: acted on with the user's file-system ids
    configured, // inside a plug-in folder or an administrator's root: acted on as root
    foreign     // there, but in a folder the user may rename entries of or another user owns: with his ids
};

// Whether items of that kind are acted on with the confined user's file-system ids.
inline bool actsAsUser(RootKind kind) { return kind == RootKind::own || kind == RootKind::foreign; }

// The kind of a folder (any descriptor, O_PATH too) entered from a folder of kind `above`. Below a
// configured root a folder is foreign when it is not root's, was made for another user, or the user may
// rename its entries; inside the user's own folders, when another user owns it or it was made for another.
RootKind kindWithin(RootKind above, int fd, const Confinement& confinement);

// Acts with the user's file-system ids inside the user's own folders (and foreign ones), and as this
// process elsewhere.
class ActingIn
{
public:
    ActingIn(const Confinement& confinement, RootKind kind);
    bool ok() const { return user.ok(); }

private:
    AsUser user;
};

// Whether an existing item (`fd` any descriptor of it, `item` its status) may be changed, removed or
// replaced for the confined user: never one that another user (other than root) owns, nor a root-owned one
// the helper made for another user.
bool mayChange(const Confinement& confinement, int fd, const struct stat& item);
// Whether the entry `name` of the folder dirFd (status `folder`), checked as `item`, may leave the folder:
// mayChange, and in a configured root the folder's sticky bit (which a root-owned item the helper made for
// this user passes). False when the name no longer holds that item.
bool mayRemove(const Confinement& confinement, RootKind kind, const struct stat& folder, const struct stat& item,
               int dirFd, const char* name);
// Records on an item this process made as root for the confined user whom it was made for (in configured
// roots only; nothing happens elsewhere). Only root can read or write the record.
void markMade(int fd, const Confinement& confinement, RootKind kind);
// The uid an item (a file or a folder, any descriptor) was made for by this process, if it was.
std::optional<uid_t> madeFor(int fd);
// Whose the item is for the helper's rules: its owner, or for a root-owned item the helper made for a
// user, that user.
uid_t holderOf(int fd, const struct stat& item);
// Inside the user's own folders, a root-owned item that the helper made for this user and that is about to
// change becomes his (one it did not make, made for another user, or a file with other names, does not:
// false). True when there was nothing to hand over.
bool handOver(int dirFd, const std::string& name, const Confinement& confinement, RootKind kind);
// The same for an open folder (any descriptor, O_PATH too).
bool handOverFolder(int fd, const Confinement& confinement, RootKind kind);

enum class LocateError
{
    none,
    missing, // a folder on the way does not exist
    refused, // a link or a non-folder on the way, or the path changed while it was walked
    outside, // not inside a place the requesting user may have changed
    failed   // a folder could not be created or opened, or the kernel cannot resolve paths safely
};

// The reply text for a refusal.
std::string describe(LocateError error, const std::filesystem::path& path);

// Which path of a two-path operation was refused, and why.
struct Refusal
{
    LocateError error = LocateError::none;
    std::filesystem::path path;
    std::string failure; // a failure to answer with, when not empty (a move that left things exchanged)
    std::string text() const { return failure.empty() ? describe(error, path) : failure; }
};

enum class Use
{
    read,  // only read: no confinement root needed
    item,  // the item itself changes (written, replaced, removed, its mode changed): inside a root
    folder // things are written into the folder, which may be a root itself
};

// The folder holding the last component, plus that component's name.
struct Location
{
    Fd parent;
    std::string name;
    RootKind kind = RootKind::self;
};

// createParents: missing folders on the way are created (root's mode 0755, without ACLs), inside the
// confinement root only; a missing configured root is created as well.
std::optional<Location> locate(const std::filesystem::path& path, const Confinement& confinement, Use use,
                               bool createParents, LocateError* error = nullptr);

// The folder itself, opened for reading its entries and creating in it (created with its missing parents
// when `create`). `created` tells whether the folder itself was made here.
Fd openFolder(const std::filesystem::path& path, const Confinement& confinement, bool create,
              LocateError* error = nullptr, bool* created = nullptr, RootKind* kind = nullptr);

// Whether things may be written into the folder (it need not exist yet): none, or why not.
LocateError checkFolder(const std::filesystem::path& path, const Confinement& confinement);

// The item's own status (links not followed); nullopt when it is not there.
std::optional<struct stat> statAt(const Location& location);

// The new mode bits for an item (its status, and where it lies), or nothing to refuse the change.
using ModeTransform = std::function<std::optional<mode_t>(const struct stat& item, RootKind kind)>;
// Replaces the item's mode bits with what transform gives; false for a link, for a file with other hard
// links that the confined user does not own, for what mayChange refuses, for a root-owned file where root
// acts that the helper did not make for this user, or when chmod fails.
bool changeMode(const std::filesystem::path& path, const Confinement& confinement, const ModeTransform& transform,
                LocateError* error = nullptr);

// How copies are written.
struct CopyOptions
{
    const Confinement* reader = nullptr; // sources are opened with this user's ids (nullptr: this process's)
    bool keepOwner = true;               // as root: the copy belongs to the source's owner and group
    mode_t modeMask = 0777;              // applied to the source's permission bits
    const Confinement* writer = nullptr; // existing items in the way are replaced or merged only for this user
    RootKind kind = RootKind::self;      // where the copy is written (with writer)
    bool sourceAsRoot = false; // what every user may read of the source is read with root's ids, the rest as reader
    bool sourceIsOwn = false;  // the source is this process's own (a staging folder): read with root's ids
};

// Free space a copy by root leaves untouched (as extraction does), so that root's reserved blocks stay.
inline constexpr std::int64_t reservedFreeBytes = 64LL << 20;

// Copies a regular file or a folder tree. Into a configured root, only when the file system keeps
// reservedFreeBytes free after it. A folder copy creates the destination and its missing parents,
// replaces files of the same name and keeps what else is there; links inside the tree are copied as
// links; other special files are left out. A file copy replaces a destination file (or an empty folder)
// and needs the destination's folder to exist. Copies have the source's permission bits under the mask
// and no ACLs. A source that is a link, is missing, cannot be read or is the destination's own ancestor
// gives false.
bool copy(const std::filesystem::path& source, const std::filesystem::path& destination, const Confinement& confinement,
          Refusal* refusal = nullptr);

// The same below two open folders: the entry `name` of `from` into the entry `to` of `toDir`.
bool copyItemAt(int fromDir, const char* name, int toDir, const char* to, const CopyOptions& options);

// Removes an item or a folder tree; a missing item is success.
bool removeAll(const std::filesystem::path& path, const Confinement& confinement, LocateError* error = nullptr);
bool removeItemAt(int dirFd, const char* name);
// The same for the confined user: items of other users stay (false), root-owned folders inside the user's
// own ones are handed over as they are emptied.
bool removeItemAt(int dirFd, const char* name, const Confinement& confinement, RootKind kind);

// Removes a folder only when it is empty; a missing folder is success.
bool removeEmptyFolder(const std::filesystem::path& path, const Confinement& confinement);

// Moves an item, creating the destination's parent folders. An item in the way is replaced only while it
// is the one that was checked. Across file systems (and from a configured root into another user's
// folder) the item is copied (links as links), written as the folder's kind says, and the source removed;
// a failed copy takes back what it wrote. Failures are logged with texts beginning "Move Error: ".
bool move(const std::filesystem::path& source, const std::filesystem::path& destination, const Confinement& confinement,
          Refusal* refusal = nullptr);

// A fresh folder named prefix + random characters in dirFd, mode 0700, without ACLs; its name, or empty.
std::string makeStagingFolder(int dirFd, const std::string& prefix);

// An extraction's staging folder (".va-unzip-" plus twelve letters or digits), registered as in use until
// it is released (and removed), so that the clean-up below leaves it.
std::string makeExtractionStaging(int dirFd);
void releaseExtractionStaging(int dirFd, const std::string& name);
// Removes the extraction staging folders a helper that ended abruptly left in the folder of that kind:
// root-owned folders of mode 0700 named ".va-unzip-" plus twelve letters or digits, not used by a running
// task. Only where root acts (never where the confined user acts with his ids), and only in a root-owned
// folder whose entries nobody else can rename; each is checked and emptied through its descriptor.
// Returns how many went.
int removeLeftStaging(int dirFd, const Confinement& confinement, RootKind kind);
// The same in the plug-in folders and the administrator's roots, at start.
void removeLeftStagingInRoots();
} // namespace VACore::PrivilegedHelper::SafeFiles
