/*
 * Brings the privileged helper to the version this application expects. install wraps runInstall,
 * which asks the helper for its version, and on a mismatch checks the packaged program, has the
 * blesser install it and asks again. After that first install the helper's own answer decides
 * about success; the checks of installed files and running processes feed the log and a short
 * pause. If the helper still does not answer as expected, a last attempt deletes the tool, ends
 * the helper and installs once more.
 */
#include "qwcore/core/HelperInstaller.h"

#include "platform/FileDescriptor.h"
#include "platform/PeerCheck.h"
#include "platform/SystemPlaces.h"
#include "platform/Text.h"
#include "qwcore/core/PkexecBlesser.h"
#include "qwcore/core/XPCClient.h"
#include "vacore/Log.h"
#include "vacore/Sentry/Sentry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

namespace VACore::PrivilegedHelper
{
namespace
{
using VACore::Filesystem::Path;

// Compared for equality, so a newer helper is replaced just like an older one.
constexpr const char* expectedVersion = helperVersion;

// The executable a process runs; its first argument when the executable cannot be read (a process of
// another user).
std::string executableOf(const std::string& pid)
{
    std::array<char, 4096> buffer{};
    const auto size = ::readlink(("/proc/" + pid + "/exe").c_str(), buffer.data(), buffer.size() - 1);
    // readlink writes no terminating null, so the text is cut by the returned size.
    if (size > 0)
        return std::string(buffer.data(), static_cast<size_t>(size));
    // The arguments in cmdline are separated by null bytes, so reading up to the first one gives
    // the program name. A process that has ended meanwhile gives an empty string.
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}
} // namespace

// The tool has the bare label as its file name in both folders, while the units add a suffix:
// label "abc" gives "abc.service" and "abc.socket" in the same unit folder.
HelperInstaller::Files HelperInstaller::Files::forLabel(const std::string& label)
{
    namespace places = platform::places;
    return Files{ Path((places::bundledHelperDir() / label).string()),
                  Path((places::privilegedToolsDir() / label).string()),
                  Path((places::systemdUnitDir() / (label + ".service")).string()),
                  Path((places::systemdUnitDir() / (label + ".socket")).string()) };
}

// The label is copied into each argument, not moved, because the arguments are evaluated in no
// fixed order and several of them read it. The factory keeps its own copy for the clients it makes
// later.
HelperInstaller::HelperInstaller(std::string label)
    : HelperInstaller(
        label, Files::forLabel(label), Package{ packagedHelperSha256(), 0 },
        [label] { return std::make_unique<XPCClient>(label); },
        std::make_unique<PkexecBlesser>(Files::forLabel(label).packagedTool))
{}

HelperInstaller::HelperInstaller(std::string label, Files files, Package package, ClientFactory makeClient,
                                 std::unique_ptr<Blesser> blesser)
    : label(std::move(label)),
      files(std::move(files)),
      package(std::move(package)),
      makeClient(std::move(makeClient)),
      blesser(std::move(blesser))
{}

HelperInstaller::~HelperInstaller() = default;

// A std::system_error ends the attempt, is logged and reported, and its text becomes the message
// for the user. Other exception types pass through to the caller.
juce::String HelperInstaller::install(const RetryCallback& retry)
{
    try
    {
        return runInstall(retry);
    }
    catch (const std::system_error& e)
    {
        spdlog::error("Exception encountered when installing helper: {}", e.what());
        Orvane::Sentry::Message message;
        message.logger = "default";
        message.level = 0;
        message.message = juce::String("Exception during XPC install ") + juce::String::fromUTF8(e.what());
        Orvane::Sentry::getInstance().sendMessage(message);
        return juce::String::fromUTF8(e.what());
    }
}

juce::String HelperInstaller::runInstall(const RetryCallback& retry)
{
    // Shared by the version queries below: whether it is still empty at the end decides if the
    // installed tool may be deleted.
    std::string version;

    client = makeClient();
    if (Client::getVersion(*client, version, 500) && version == expectedVersion)
    {
        spdlog::info("Helper found with version v{}", expectedVersion);
        return {};
    }

    spdlog::error("Helper version mismatch, expected [{}] got [{}]", expectedVersion, version);

    // Checked before the blesser is called, so a packaged program that fails the check is not
    // installed and the installed helper stays as it was.
    if (!checkApplicationPackage())
        return "Invalid application package\nPlease contact support";

    // The client made for the old helper is dropped before the install; the queries afterwards go
    // through a new one.
    client.reset();

    spdlog::info("Attempting to install helper version v{}", expectedVersion);
    if (const auto failure = blessLogged())
    {
        // An empty code equals neither constant, so a failure without a code goes on to the
        // version query, like one with an unknown code.
        if (failure->code == blessBlockedCode)
        {
            spdlog::error("Can't install helper - {}", failure->description);
            return "Unable to install helper - Blocked by Launchd\nPlease enable in launchctl or contact support";
        }
        if (failure->code == blessCancelledCode)
            return juce::String::fromUTF8(failure->description.c_str());
        // Anything else: the version check below decides.
    }

    // The pause before the next query is taken only if both units and the tool are in place;
    // missing files or wrong permissions do not stop the run.
    if (checkInstalledFiles())
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

    if (isHelperRunning())
        spdlog::info("Found running Veltrane Audio App Helper");
    else
        spdlog::error("Veltrane Audio App Helper is not running");

    client = makeClient();
    if (Client::getVersion(*client, version, 5000) && version == expectedVersion)
    {
        spdlog::info("Installed helper with version v{}", expectedVersion);
        return {};
    }

    // The callback returns once the user has closed the box, so the next query runs after that.
    // Without a callback it follows at once, on the same client.
    if (retry)
        retry("Unable to find Helper", "Unable to communicate with helper tool\nPlease click OK to try again");

    if (Client::getVersion(*client, version, 5000) && version == expectedVersion)
    {
        spdlog::info("Installed helper with version v{}", expectedVersion);
        return {};
    }

    spdlog::error("Failed to install helper... v{}", expectedVersion);
    spdlog::info("Attempting manual reinstall");

    // Only when no helper answered at all in this run: one that answered with another version is running
    // and is asked to end below.
    const bool toolDeleted = version.empty() && files.installedTool.deleteFile();
    // Sent whether or not the tool was deleted. After an answer with the wrong version toolDeleted
    // is false, so that helper is asked to end and the user gets the restart text without a second
    // install.
    const bool helperEnded = Client::shutdown(*client, 1000);

    if (toolDeleted && helperEnded)
    {
        client.reset();
        // Here the blesser's result alone decides; no version query follows.
        if (!blessLogged())
        {
            spdlog::info("Installed helper with version v{}", expectedVersion);
            return {};
        }
    }
    return "Please restart the application\nIf the problem persists, please contact support";
}

// Logs a failure and hands it back unchanged, so that the caller can still tell a blocked or
// cancelled install from the rest.
std::optional<BlessFailure> HelperInstaller::blessLogged()
{
    auto failure = blesser->bless();
    if (failure)
    {
        spdlog::error("Failed to install helper... v{}", expectedVersion);
        spdlog::error("OS Error - {}", failure->description);
    }
    return failure;
}

bool HelperInstaller::checkApplicationPackage() const
{
    const auto path = files.packagedTool.text();
    if (!files.packagedTool.existsAsFile())
    {
        spdlog::error("No helper application found at {}", path);
        return false;
    }
    // One descriptor for every check, so that the file checked is the file hashed.
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return false;
    const int fd = file.get();
    struct stat status = {};
    // The order matters: status is read only after fstat has filled it. The last test refuses
    // write access for group or others: 0755 & 0022 is 0 and passes, 0775 & 0022 is 0020 and
    // fails.
    bool valid = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == package.owner
                 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (valid)
    {
        const auto digest = platform::sha256OfFile(fd);
        // An empty expected hash fails the check instead of switching it off, and so does a file
        // that could not be hashed.
        valid = digest && !package.sha256.empty() && *digest == package.sha256;
    }
    return valid;
}

// The order within a class is execute, read, write, unlike the listing of ls: 0755 gives
// "xrwxr-xr-". File type and set-user-ID bits do not show in the text.
juce::String HelperInstaller::permissionText(mode_t mode)
{
    juce::String text;
    const std::array<std::array<mode_t, 3>, 3> classes = {
        { { S_IXUSR, S_IRUSR, S_IWUSR }, { S_IXGRP, S_IRGRP, S_IWGRP }, { S_IXOTH, S_IROTH, S_IWOTH } }
    };
    for (const auto& bits : classes)
    {
        text << ((mode & bits[0]) != 0 ? "x" : "-");
        text << ((mode & bits[1]) != 0 ? "r" : "-");
        text << ((mode & bits[2]) != 0 ? "w" : "-");
    }
    return text;
}

// The comparison is exact, so tighter permissions fail as well: a unit with mode 0600 gives
// "-rw------", which is not "-rw-r--r-".
bool HelperInstaller::checkFile(const Path& path, const juce::String& name, const juce::String& expected) const
{
    if (!path.existsAsFile())
    {
        spdlog::error("{} - not installed", name);
        return false;
    }
    struct stat status = {};
    if (::stat(path.text().c_str(), &status) != 0)
    {
        spdlog::error("{} - Stat failed: {}", name, platform::errnoText(errno));
        return false;
    }
    const auto text = permissionText(status.st_mode);
    if (text == expected)
    {
        spdlog::info("{} found with expected permissions: {}", name, text);
        return true;
    }
    spdlog::error("{} has incorrect permissions - expected permissions are: {}", name, expected);
    return false;
}

bool HelperInstaller::checkInstalledFiles() const
{
    // Every check runs, so that each problem is logged.
    const bool service = checkFile(files.serviceUnit, "LaunchDaemons launch file", "-rw-r--r-");
    const bool socket = checkFile(files.socketUnit, "LaunchDaemons socket file", "-rw-r--r-");
    const bool tool = checkFile(files.installedTool, "Helper tool", "xr--r--r-");
    return service && socket && tool;
}

bool HelperInstaller::isHelperRunning() const
{
    struct CloseDir
    {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    // The deleter closes the directory on each way out, including the early return on a match.
    std::unique_ptr<DIR, CloseDir> proc(::opendir("/proc"));
    if (!proc)
        return false;
    while (const auto* entry = ::readdir(proc.get()))
    {
        const std::string pid = entry->d_name;
        // Process folders have purely numeric names; this skips entries such as "self" and
        // "meminfo".
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == "0")
            continue;
        const auto executable = executableOf(pid);
        // A substring match over the whole path, so the label may also stand in a folder name. A
        // process whose name could not be read gives an empty string and is passed over.
        if (!executable.empty() && executable.find(label) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace VACore::PrivilegedHelper
