#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/PrivilegedHelper/Server.h"

#include "platform/SystemPlaces.h"
#include "vacore/Log.h"

#include <fcntl.h>
#include <sys/stat.h>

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

json version(const json&) { return json{{resultId, true}, {valueId, helperVersion}}; }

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

json copyFile(const json& request)
{
    const auto paths = sourceAndDestination(request);
    if (const auto* failure = std::get_if<json>(&paths))
        return *failure;
    const auto& [source, destination] = std::get<std::pair<Path, Path>>(paths);
    const bool result = SafeFiles::copy(source.fsPath(), destination.fsPath());
    spdlog::info("Copying: {} to {}", source.getFullPathName(), destination.getFullPathName());
    return json{{resultId, result}};
}

json createDirectories(const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const Path folder(request.at(Request::srcFile).get<std::string>());
    const auto result = folder->createDirectory();
    spdlog::info("Creating Directory: {}", folder.getFullPathName());
    return json{{resultId, result.wasOk()}, {valueId, result.getErrorMessage().toStdString()}};
}

json rename(const json& request)
{
    const auto paths = sourceAndDestination(request);
    if (const auto* failure = std::get_if<json>(&paths))
        return *failure;
    const auto& [source, destination] = std::get<std::pair<Path, Path>>(paths);
    spdlog::info("Moving: {} to {}", source.getFullPathName(), destination.getFullPathName());
    return json{{resultId, SafeFiles::move(source.fsPath(), destination.fsPath())}};
}

json removeAll(const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    if (!src)
        return invalidPathResponse();
    const Path path(*src);
    spdlog::info("Deleting: {}", path.getFullPathName());
    return json{{resultId, SafeFiles::removeAll(path.fsPath())}};
}

// The old read and execute bits plus write permission for everyone; set-ID and sticky bits cleared.
mode_t writable(mode_t mode) { return (mode & 0777) | S_IWUSR | S_IWGRP | S_IWOTH; }

json setWritable(const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    if (!src)
        return invalidPathResponse();
    const Path path(*src);
    const bool result = SafeFiles::changeMode(path.fsPath(), writable);
    spdlog::info("Setting Writeable: {}", path.getFullPathName());
    return json{{resultId, result}};
}

json setExecute(const json& request)
{
    if (!request.contains(Request::srcFile))
        return createMissingSrcResponse();
    const auto src = acceptedPath(request, Request::srcFile);
    if (!src)
        return invalidPathResponse();
    const Path path(*src);
    const bool result = SafeFiles::changeMode(path.fsPath(), writable)
                        && SafeFiles::changeMode(path.fsPath(), [](mode_t mode) { return (mode & 0777) | 0111; });
    spdlog::info("Setting Executable: {}", path.getFullPathName());
    return json{{resultId, result}};
}

// Folders whose children an update must never replace, even when the application folder is pointed at them.
bool isSystemFolder(const fs::path& folder)
{
    static const std::set<std::string> system = {
        "/",          "/bin",        "/boot",     "/dev",      "/etc",           "/home",          "/lib",
        "/lib32",     "/lib64",      "/libx32",   "/media",    "/mnt",           "/opt",           "/proc",
        "/root",      "/run",        "/sbin",     "/srv",      "/sys",           "/tmp",           "/usr",
        "/var",       "/usr/bin",    "/usr/lib",  "/usr/lib64", "/usr/libexec",  "/usr/sbin",      "/usr/share",
        "/usr/local", "/usr/local/bin", "/usr/local/lib", "/usr/local/libexec", "/usr/local/sbin",
        "/usr/local/share", "/var/lib", "/var/log",  "/var/tmp", "/etc/systemd", "/etc/systemd/system"};
    return !folder.is_absolute() || system.count(folder.lexically_normal().string()) != 0;
}

// A folder holding bin/ as a folder of its own (links not followed).
bool isApplicationFolder(const fs::path& folder)
{
    auto location = SafeFiles::locate(folder, false);
    if (!location)
        return false;
    const auto st = SafeFiles::statAt(*location);
    if (!st || !S_ISDIR(st->st_mode))
        return false;
    struct stat bin{};
    SafeFiles::Fd dir(::openat(location->parent.get(), location->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return dir && ::fstatat(dir.get(), applicationProgramFolder, &bin, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(bin.st_mode);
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

    // The destination is the application's own folder directly in the applications folder, wherever
    // trusted links lead; the applications folder must not be a system folder.
    const Path destination(applications.getChildFile(name));
    const auto place = SafeFiles::locate(destination.fsPath(), false);
    if (applications.text().empty() || isSystemFolder(applications.fsPath())
        || (place && isSystemFolder(place->resolved.parent_path())))
        return invalidDestination;

    // A source inside the folder it replaces would be deleted with it.
    const auto inside = source.fsPath().lexically_relative(destination.fsPath());
    if (!isApplicationFolder(source.fsPath()) || (!inside.empty() && *inside.begin() != ".."))
        return json{{resultId, false}};

    spdlog::info("Installing {} to {}", source.getFullPathName(), destination.getFullPathName());
    SafeFiles::removeAll(destination.fsPath());
    SafeFiles::move(source.fsPath(), destination.fsPath());
    // The staging folder that held the new application goes only when nothing else is left in it.
    const auto staging = source.getParentDirectory();
    if (staging != applications)
        SafeFiles::removeEmptyFolder(staging.fsPath());
    server.setRelaunchApplication(destination.getFullPathName(), server.currentRequester());

    struct stat st{};
    const bool installed = ::lstat(destination.text().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return json{{resultId, installed}};
}
} // namespace

void addFileCommands(Server& server)
{
    server.addEventHandler("version", version);
    server.addEventHandler("shutdown", [&server](const json&) {
        spdlog::info("Shutdown Received");
        server.requestShutdown();
        return json{{resultId, true}};
    });
    server.addEventHandler("copyFile", copyFile);
    server.addEventHandler("createDirectories", createDirectories);
    server.addEventHandler("rename", rename);
    server.addEventHandler("removeAll", removeAll);
    server.addEventHandler("setWritable", setWritable);
    server.addEventHandler("setExecute", setExecute);
    server.addEventHandler("installUpdate", [&server](const json& request) { return installUpdate(server, request); });
}
} // namespace VACore::PrivilegedHelper
