#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/PrivilegedHelper/Server.h"

#include "platform/SystemPlaces.h"
#include "vacore/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <cstring>
#include <set>
#include <utility>
#include <variant>

namespace VACore::PrivilegedHelper
{
namespace fs = std::filesystem;
using Filesystem::Path;

namespace
{
json invalidPathResponse() { return createFailureResponse("Invalid path specified"); }

// The text of a path field, or nullopt when the path is one that no command may touch.
std::optional<std::string> acceptedPath(const json& request, const char* key)
{
    auto text = request.at(key).get<std::string>();
    if (!SafeFiles::isAcceptedRequestPath(text))
        return std::nullopt;
    return text;
}

json version(const json&) { return json{ { resultId, true }, { valueId, helperVersion } }; }

// The source and destination of a two-path command, or the failure reply when either is missing or refused.
std::variant<json, std::pair<Path, Path>> sourceAndDestination(const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    if (!request.contains(Request::dstFile))
        return createMissingDstResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    const auto dst = acceptedPath(request, Request::dstFile);
    if (!src || !dst)
        return invalidPathResponse();
    return std::pair<Path, Path>(Path(*src), Path(*dst));
}

SafeFiles::Confinement confinementFor(const Server& server)
{
    const auto& requester = server.currentRequester();
    return SafeFiles::Confinement::forUser(requester.uid, requester.gid, requester.groups);
}

// {"result": ok}, with the reason as "value" when a path was refused.
json resultReply(bool ok, SafeFiles::LocateError error, const fs::path& path)
{
    if (ok || error == SafeFiles::LocateError::none || error == SafeFiles::LocateError::missing)
        return json{ { resultId, ok } };
    return createFailureResponse(SafeFiles::describe(error, path));
}

json copyFile(const Server& server, const json& request)
{
    const auto paths = sourceAndDestination(request);
    if (const auto* failure = std::get_if<json>(&paths))
        return *failure;
    const auto& [source, destination] = std::get<std::pair<Path, Path>>(paths);
    SafeFiles::Refusal refusal;
    const bool result = SafeFiles::copy(source.fsPath(), destination.fsPath(), confinementFor(server), &refusal);
    spdlog::info("Copying: {} to {}", source.getFullPathName(), destination.getFullPathName());
    return resultReply(result, refusal.error, refusal.path);
}

json createDirectories(const Server& server, const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    if (!src)
        return invalidPathResponse();
    const Path folder(*src);
    SafeFiles::LocateError error{};
    const bool result = static_cast<bool>(SafeFiles::openFolder(folder.fsPath(), confinementFor(server), true, &error));
    spdlog::info("Creating Directory: {}", folder.getFullPathName());
    return json{ { resultId, result },
                 { valueId, result ? std::string() : SafeFiles::describe(error, folder.fsPath()) } };
}

json rename(const Server& server, const json& request)
{
    const auto paths = sourceAndDestination(request);
    if (const auto* failure = std::get_if<json>(&paths))
        return *failure;
    const auto& [source, destination] = std::get<std::pair<Path, Path>>(paths);
    spdlog::info("Moving: {} to {}", source.getFullPathName(), destination.getFullPathName());
    SafeFiles::Refusal refusal;
    const bool result = SafeFiles::move(source.fsPath(), destination.fsPath(), confinementFor(server), &refusal);
    if (!result && !refusal.failure.empty())
        return createFailureResponse(refusal.failure);
    return resultReply(result, refusal.error, refusal.path);
}

json removeAll(const Server& server, const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    if (!src)
        return invalidPathResponse();
    const Path path(*src);
    spdlog::info("Deleting: {}", path.getFullPathName());
    SafeFiles::LocateError error{};
    const bool result = SafeFiles::removeAll(path.fsPath(), confinementFor(server), &error);
    return resultReply(result, error, path.fsPath());
}

// setWritable: the old read and execute bits plus write permission for everyone; set-ID and sticky bits
// cleared. For another user of the root helper the write permission never helps a third user against
// anyone: a folder keeps its sticky bit (and gains it where root acts for him), and an executable file, or
// one setExecute makes executable, is writable for its owner only.
std::optional<mode_t> writable(const struct stat& item, SafeFiles::RootKind kind, bool confined, bool execute)
{
    const mode_t mode = item.st_mode & 0777;
    if (!confined)
        return mode | S_IWUSR | S_IWGRP | S_IWOTH;
    if (S_ISDIR(item.st_mode))
    {
        const bool sticky = (item.st_mode & S_ISVTX) != 0 || kind != SafeFiles::RootKind::own;
        return mode | S_IWUSR | S_IWGRP | S_IWOTH | (sticky ? S_ISVTX : 0);
    }
    const bool code = execute || (mode & 0111) != 0;
    return mode | (code ? S_IWUSR : S_IWUSR | S_IWGRP | S_IWOTH);
}

// setExecute's second step: execute permission for everyone added. For another user of the root helper a
// folder keeps its sticky bit and a file, code from now on, stays writable for its owner only.
std::optional<mode_t> executable(const struct stat& item, bool confined)
{
    mode_t mode = item.st_mode & 0777;
    if (confined)
        mode = S_ISDIR(item.st_mode) ? mode | (item.st_mode & S_ISVTX) : mode & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    return mode | S_IXUSR | S_IXGRP | S_IXOTH;
}

json changeMode(const Server& server, const json& request, const char* logText, bool execute)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    if (!src)
        return invalidPathResponse();
    const Path path(*src);
    const auto confinement = confinementFor(server);
    const bool confined = confinement.isActive();
    SafeFiles::LocateError error{};
    // What lies in the machine-wide plug-in folders is code every user's plug-in host loads: nobody but
    // root opens it to others' writes.
    bool result =
        !(confined && confinement.isInPluginFolder(path.fsPath()))
        && SafeFiles::changeMode(
            path.fsPath(), confinement,
            [&](const struct stat& item, SafeFiles::RootKind kind) { return writable(item, kind, confined, execute); },
            &error);
    if (result && execute)
        result = SafeFiles::changeMode(
            path.fsPath(), confinement,
            [&](const struct stat& item, SafeFiles::RootKind) { return executable(item, confined); }, &error);
    spdlog::info("{}: {}", logText, path.getFullPathName());
    return resultReply(result, error, path.fsPath());
}

// Folders whose children an update must never replace, even when the application folder is pointed at them.
bool isSystemFolder(const fs::path& folder)
{
    static const std::set<std::string> system = { "/",
                                                  "/bin",
                                                  "/boot",
                                                  "/dev",
                                                  "/etc",
                                                  "/home",
                                                  "/lib",
                                                  "/lib32",
                                                  "/lib64",
                                                  "/libx32",
                                                  "/media",
                                                  "/mnt",
                                                  "/opt",
                                                  "/proc",
                                                  "/root",
                                                  "/run",
                                                  "/sbin",
                                                  "/srv",
                                                  "/sys",
                                                  "/tmp",
                                                  "/usr",
                                                  "/var",
                                                  "/usr/bin",
                                                  "/usr/lib",
                                                  "/usr/lib64",
                                                  "/usr/libexec",
                                                  "/usr/sbin",
                                                  "/usr/share",
                                                  "/usr/local",
                                                  "/usr/local/bin",
                                                  "/usr/local/lib",
                                                  "/usr/local/libexec",
                                                  "/usr/local/sbin",
                                                  "/usr/local/share",
                                                  "/var/lib",
                                                  "/var/log",
                                                  "/var/tmp",
                                                  "/etc/systemd",
                                                  "/etc/systemd/system" };
    return !folder.is_absolute() || system.count(folder.lexically_normal().string()) != 0;
}

// The source's folder, opened as the requesting user, when it holds bin/ as a folder of its own (links
// not followed).
SafeFiles::Fd openApplicationFolder(const fs::path& folder, const SafeFiles::Confinement& confinement)
{
    const SafeFiles::AsUser user(confinement);
    if (!user.ok())
        return {};
    auto location = SafeFiles::locate(folder, confinement, SafeFiles::Use::read, false);
    if (!location)
        return {};
    SafeFiles::Fd dir(SafeFiles::openBeneath(location->parent.get(), location->name, O_RDONLY | O_DIRECTORY));
    struct stat bin = {};
    if (!dir || ::fstatat(dir.get(), applicationProgramFolder, &bin, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(bin.st_mode))
        return {};
    return dir;
}

// The first link in the tree whose target leaves it (absolute, climbing above the tree's top, or resolving
// outside it through other links), as a path relative to the top; empty when there is none.
std::string linkLeavingTree(int top, int folder, const std::string& relative, int depth = 0)
{
    if (depth > 512)
        return relative.empty() ? "." : relative;
    const int listed = ::dup(folder);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr)
    {
        if (listed >= 0)
            ::close(listed);
        return relative.empty() ? "." : relative;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);

    for (const auto& name : names)
    {
        const auto path = relative.empty() ? name : relative + "/" + name;
        struct stat st = {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return path;
        if (S_ISDIR(st.st_mode))
        {
            SafeFiles::Fd inner(SafeFiles::openBeneath(folder, name, O_RDONLY | O_DIRECTORY));
            if (!inner)
                return path;
            if (auto found = linkLeavingTree(top, inner.get(), path, depth + 1); !found.empty())
                return found;
            continue;
        }
        if (!S_ISLNK(st.st_mode))
            continue;
        std::string target(PATH_MAX + 1, '\0');
        const auto n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<size_t>(n));
        if (target.front() == '/')
            return path;
        // Lexically: never above the top, counted from the link's folder.
        long level = static_cast<long>(std::count(relative.begin(), relative.end(), '/')) + (relative.empty() ? 0 : 1);
        for (const auto& part : fs::path(target))
        {
            if (part == "..")
                --level;
            else if (!part.empty() && part != ".")
                ++level;
            if (level < 0)
                return path;
        }
        // And as the kernel resolves it, through the tree's other links: never out of the top.
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // A rename anywhere on the system while ".." is resolved makes the kernel answer EAGAIN: ask again, and
        // count a lookup that never settles as leaving the tree rather than letting it through.
        long fd = -1;
        for (int attempt = 0; attempt < 64; ++attempt)
        {
            fd = ::syscall(SYS_openat2, top, path.c_str(), &how, sizeof how);
            if (fd >= 0 || errno != EAGAIN)
                break;
        }
        // Only a link that resolves inside, or whose target is simply missing there, is let through: any
        // other answer (a file on the way, a name too long, ...) is no proof that it stays inside.
        if (fd >= 0)
            ::close(static_cast<int>(fd));
        else if (errno != ENOENT)
            return path;
    }
    return {};
}

// Why a staged application must not be installed (links out of it, no program file); empty when it may.
std::string unsafeStagedTree(int top, const std::string& programName)
{
    struct stat program = {};
    const auto programPath = std::string(applicationProgramFolder) + "/" + programName;
    SafeFiles::Fd bin(SafeFiles::openBeneath(top, applicationProgramFolder, O_PATH | O_DIRECTORY));
    if (!bin || ::fstatat(bin.get(), programName.c_str(), &program, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(program.st_mode))
        return programPath + " is not a regular file";
    if (const auto link = linkLeavingTree(top, top, ""); !link.empty())
        return "the link " + link + " leads out of the application";
    return {};
}

json installUpdate(Server& server, const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto text = request.at(Request::srcFile).get<std::string>();
    const Path applications(platform::places::applicationsDir().string());
    const Path source(text);
    const auto name = source.getFileName();
    const auto invalidDestination = createFailureResponse("Installing to an invalid path - " + applications.text());
    if (text.empty() || name.isEmpty())
        return invalidDestination;
    if (!SafeFiles::isAcceptedRequestPath(text))
        return invalidPathResponse();
    // The destination is the application's own folder directly in the applications folder, which must
    // not be a system folder; the applications folder is reached without links.
    const Path destination(applications.getChildFile(name));
    if (applications.text().empty() || isSystemFolder(applications.fsPath()))
        return invalidDestination;

    // A source inside the folder it replaces would be deleted with it.
    const auto inside = source.fsPath().lexically_relative(destination.fsPath());
    const auto confinement = confinementFor(server);
    SafeFiles::Fd staged = openApplicationFolder(source.fsPath(), confinement);
    if (!staged || (!inside.empty() && *inside.begin() != ".."))
        return json{ { resultId, false } };

    SafeFiles::LocateError error{};
    SafeFiles::Fd apps = SafeFiles::openFolder(applications.fsPath(), SafeFiles::Confinement::self(), true, &error);
    if (!apps)
        return createFailureResponse(SafeFiles::describe(error, applications.fsPath()));

    spdlog::info("Installing {} to {}", source.getFullPathName(), destination.getFullPathName());
    const auto failed = [&](const std::string& why) {
        spdlog::error("Installing {} failed: {}", destination.getFullPathName(), why);
        return createFailureResponse("Installing " + destination.text() + " failed: " + why);
    };

    // A copy of our own, owned by this process's user, without set-ID bits, group or other write and ACLs,
    // made beside the installed application and swapped in whole.
    const auto stagingName = SafeFiles::makeStagingFolder(apps.get(), "." + name.toStdString() + ".update-");
    if (stagingName.empty())
        return failed("no staging folder: " + std::string(std::strerror(errno)));
    SafeFiles::Fd staging(SafeFiles::openBeneath(apps.get(), stagingName, O_RDONLY | O_DIRECTORY));
    const SafeFiles::CopyOptions options{ &confinement, false, 0755 };
    const auto discardStaging = [&] { SafeFiles::removeItemAt(apps.get(), stagingName.c_str()); };
    if (!staging || !SafeFiles::copyItemAt(staged.get(), ".", staging.get(), "new", options))
    {
        discardStaging();
        return failed("the application could not be copied");
    }
    // Checked in the copy, which only root can change: every user starts what is installed.
    {
        SafeFiles::Fd copied(SafeFiles::openBeneath(staging.get(), "new", O_RDONLY | O_DIRECTORY));
        const auto unsafe =
            copied ? unsafeStagedTree(copied.get(), name.toStdString()) : std::string("the copy cannot be read");
        if (!unsafe.empty())
        {
            discardStaging();
            return failed(unsafe);
        }
    }

    const auto installedName = name.toStdString();
    struct stat old = {};
    const bool replacing = ::fstatat(apps.get(), installedName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const unsigned flags = replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(staging.get(), "new", apps.get(), installedName.c_str(), flags) != 0)
    {
        const std::string why = std::strerror(errno);
        discardStaging();
        return failed("the application could not be put in place: " + why);
    }
    // The staging folder now holds the application that was replaced.
    staging = SafeFiles::Fd();
    if (!SafeFiles::removeItemAt(apps.get(), stagingName.c_str()))
        return failed("the replaced application could not be removed");

    // The staged copy the application left goes too, with its folder when nothing else is left in it.
    staged = SafeFiles::Fd();
    if (!SafeFiles::removeAll(source.fsPath(), confinement))
        spdlog::error("Unable to remove {}", source.getFullPathName());
    const auto stagingFolder = source.getParentDirectory();
    if (stagingFolder != applications)
        SafeFiles::removeEmptyFolder(stagingFolder.fsPath(), confinement);
    server.setRelaunchApplication(destination.getFullPathName(), server.currentRequester());
    return json{ { resultId, true } };
}
} // namespace

void addFileCommands(Server& server)
{
    server.addEventHandler("version", version);
    server.addEventHandler("shutdown", [&server](const json&) {
        spdlog::info("Shutdown Received");
        server.requestShutdown();
        return json{ { resultId, true } };
    });
    server.addEventHandler("copyFile", [&server](const json& request) { return copyFile(server, request); });
    server.addEventHandler("createDirectories",
                           [&server](const json& request) { return createDirectories(server, request); });
    server.addEventHandler("rename", [&server](const json& request) { return rename(server, request); });
    server.addEventHandler("removeAll", [&server](const json& request) { return removeAll(server, request); });
    server.addEventHandler("setWritable", [&server](const json& request) {
        return changeMode(server, request, "Setting Writeable", false);
    });
    server.addEventHandler("setExecute", [&server](const json& request) {
        return changeMode(server, request, "Setting Executable", true);
    });
    server.addEventHandler("installUpdate", [&server](const json& request) { return installUpdate(server, request); });
}
} // namespace VACore::PrivilegedHelper
