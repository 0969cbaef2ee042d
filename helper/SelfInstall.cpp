/*
 * Installs the running program as the privileged helper and starts it. The files are each written
 * whole beside their target and renamed into place, then the helper is brought up through systemd
 * or, where that does not manage the units, as a detached process. Either way the install ends by
 * polling the kernel's table of Unix sockets until the helper's path is listening. Steps hand back
 * an optional Failure, empty on success; the first one set stops the install and leaves the
 * finished steps in place.
 */
#include "helper/SelfInstall.h"

#include "platform/FileDescriptor.h"
#include "platform/Spawn.h"
#include "platform/SystemPlaces.h"
#include "platform/Text.h"
#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/Authorisation.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace VACore::PrivilegedHelper
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The status ends up as the exit status of the install run, the message in the log and on standard
// error.
struct Failure
{
    int status;
    std::string message;
};

// Reads errno at the time of the call, so it belongs directly after the system call that failed.
std::string systemError(const std::string& what) { return what + ": " + platform::errnoText(errno); }

// A write may take less than it was given, so the loop moves on by what was taken: of 100 bytes
// with 60 written, the next round offers 40. A call interrupted by a signal is repeated. On false,
// errno still holds the reason for the caller's message.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Writes a new file beside the target and renames it over the target, so that the target is never seen
// half written and a link planted at the temporary name is never followed.
std::optional<Failure> replaceFile(const fs::path& target, mode_t mode, const std::function<bool(int)>& fill)
{
    // The temporary file lies in the target's own folder because a rename is atomic only within
    // one file system. For "/a/b" it is "/a/.b.new".
    const auto temporary = target.parent_path() / ("." + target.filename().string() + ".new");
    ::unlink(temporary.c_str());
    // O_EXCL refuses a name that exists, which is why a leftover of an interrupted run is unlinked
    // first. The file stays at 0600 while it is being filled; fchmod then sets the final mode,
    // which the umask does not cut down as it would a mode given to open.
    platform::FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return Failure{ selfInstallFailed, systemError("Cannot create " + temporary.string()) };
    std::optional<Failure> failure;
    // The order matters: content, then mode, then fsync, so that both are on the disk before the
    // rename puts the file in the target's place.
    if (!fill(fd.get()) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
        failure = Failure{ selfInstallFailed, systemError("Cannot write " + temporary.string()) };
    // Closed before the rename because Linux refuses to execute a file that is still open for
    // writing, and the copied tool is started soon after.
    fd.close();
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = Failure{ selfInstallFailed, systemError("Cannot replace " + target.string()) };
    // A successful rename has used up the temporary name, so only a failure leaves something to
    // remove. The message was built before this, so unlink cannot change its errno.
    if (failure)
        ::unlink(temporary.c_str());
    return failure;
}

std::optional<Failure> copyExecutable(const fs::path& source, const fs::path& target)
{
    // The source may be "/proc/self/exe", which opens the program that is running even if its file
    // has been replaced or removed since.
    const platform::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input)
        return Failure{ selfInstallFailed, systemError("Cannot read " + source.string()) };
    // Mode 0544 lets the owner read and execute and everyone else only read; nobody gets write
    // permission, which is no obstacle to the next install, as that renames over the file.
    auto failure = replaceFile(target, 0544, [in = input.get()](int out) {
        std::array<char, 1 << 16> buffer{};
        for (;;)
        {
            const auto got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (!writeAll(out, buffer.data(), static_cast<size_t>(got)))
                return false;
        }
    });
    return failure;
}

std::optional<Failure> writeText(const fs::path& target, const std::string& text)
{
    return replaceFile(target, 0644, [&text](int out) { return writeAll(out, text.data(), text.size()); });
}

std::optional<Failure> makeFolder(const fs::path& folder)
{
    std::error_code error;
    // A folder that already exists is no error here, so a repeated install passes.
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
        return Failure{ selfInstallFailed, "Cannot create " + folder.string() + ": " + error.message() };
    return std::nullopt;
}

// Runs a program with an argument vector (never a shell) and returns its exit status (-1 when it could not
// be run or did not exit); its standard output is kept in `output` when asked for.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    platform::SpawnOptions options;
    options.output =
        output != nullptr ? platform::SpawnOptions::Stream::capture : platform::SpawnOptions::Stream::discard;
    const auto result = platform::spawnAndWait(arguments, options);
    if (output != nullptr)
        output->append(result.output);
    // A program without an exit status gives -1, so callers that compare with 0 treat it as
    // failed.
    return result.exitStatus.value_or(-1);
}

std::string readLink(const fs::path& path)
{
    std::array<char, 4096> buffer{};
    // readlink writes no terminating zero, so the text is built from the returned length. Failure
    // gives an empty string, for instance when the process has ended in the meantime.
    const auto size = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    return size > 0 ? std::string(buffer.data(), static_cast<size_t>(size)) : std::string();
}

// Processes that run the installed tool (also one replaced since it started).
std::vector<pid_t> processesRunning(const fs::path& tool)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    const auto name = tool.string();
    while (const auto* entry = ::readdir(proc))
    {
        const std::string pid = entry->d_name;
        // Only the entries of /proc named by digits alone are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto executable = readLink(fs::path("/proc") / pid / "exe");
        // The kernel adds " (deleted)" to the link's text once the file is unlinked or renamed
        // over, as replaceFile does. This process is left out, so an install run from the
        // installed tool does not end itself.
        if ((executable == name || executable == name + " (deleted)") && std::stoi(pid) != ::getpid())
            found.push_back(std::stoi(pid));
    }
    ::closedir(proc);
    return found;
}

bool isAlive(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return false;
    // A zombie nobody has reaped yet has ended as well.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line looks like "1234 (name) S 1 ...". The name may hold spaces and parentheses itself,
    // so the last ")" is taken, and the state letter stands two places after it. A line without
    // that shape counts as alive.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

void endProcesses(const std::vector<pid_t>& pids)
{
    for (const auto pid : pids)
        ::kill(pid, SIGTERM);
    // One deadline covers the whole list: ten processes that ignore SIGTERM take about three
    // seconds together, not thirty. Whatever is left then gets SIGKILL.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (const auto pid : pids)
    {
        while (isAlive(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (isAlive(pid))
            ::kill(pid, SIGKILL);
    }
}

// Starts the tool on its socket as a daemon of its own (new session, standard streams on /dev/null), not as
// a child of this short-lived step. Returns its process id.
std::optional<pid_t> startDetached(const fs::path& tool, const fs::path& socket)
{
    const std::vector<std::string> arguments = { tool.string(), "--socket", socket.string() };
    // The pointers refer to the strings in arguments, which must stay unchanged until execv. The
    // array is built before the fork, so the child has nothing to allocate.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return std::nullopt;
    platform::FileDescriptor pidReader(pidPipe[0]);
    platform::FileDescriptor pidWriter(pidPipe[1]);
    // Forks twice: the first child opens a new session and exits at once, and the second, which
    // becomes the tool, is not a session leader and so cannot pick up a controlling terminal. Its
    // process id is known only to the first child, which sends it back through the pipe.
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
    {
        ::setsid();
        // The first child sees the process id, or -1 when this fork fails. It sends either one,
        // and the parent turns -1 into an empty result.
        const pid_t daemon = ::fork();
        if (daemon != 0)
        {
            (void)::write(pidPipe[1], &daemon, sizeof daemon);
            ::_exit(0);
        }
        // From here on this is the daemon. It closes every descriptor from 3 up, the pipe
        // included, so the tool inherits only the three streams. A failed execv ends with 127,
        // which the parent does not see here; waitUntilListening notices that the process is gone.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent must drop its own write end first; otherwise the read would block forever if the
    // child ended without writing.
    pidWriter.close();
    pid_t daemon = -1;
    const bool read = ::read(pidReader.get(), &daemon, sizeof daemon) == static_cast<ssize_t>(sizeof daemon);
    pidReader.close();
    ::waitpid(child, nullptr, 0);
    if (!read || daemon <= 0)
        return std::nullopt;
    return daemon;
}

bool waitUntilListening(const fs::path& socket, std::optional<pid_t> process)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (isListening(socket))
            return true;
        // A process is given only for a direct start, and its early end stops the wait at once.
        // Under systemd there is none to watch, so only the five seconds limit the wait.
        if (process && !isAlive(*process))
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool isMasked(const std::string& unit)
{
    std::string state;
    runProgram({ "systemctl", "is-enabled", unit }, &state);
    // The printed state is read instead of the exit status. Comparing the beginning also matches
    // "masked-runtime".
    return state.rfind("masked", 0) == 0;
}

std::optional<Failure> startWithSystemd(const std::string& label, const fs::path& socket)
{
    const auto service = label + ".service";
    const auto socketUnit = label + ".socket";
    // systemd has to read the unit files just written before the commands below act on them.
    if (runProgram({ "systemctl", "daemon-reload" }) != 0)
        return Failure{ selfInstallFailed, "systemctl daemon-reload failed" };
    if (isMasked(socketUnit) || isMasked(service))
        return Failure{ selfInstallBlocked, "The helper's systemd units are masked" };
    // An older helper may still serve; it ends here and the socket starts the new one on demand.
    runProgram({ "systemctl", "stop", service });
    if (runProgram({ "systemctl", "enable", socketUnit }) != 0)
        return Failure{ selfInstallFailed, "systemctl enable " + socketUnit + " failed" };
    // Enabling covers the next boot, restarting covers now and applies a changed socket path to a
    // socket already active. systemd refuses to start a socket unit whose service is running, so
    // the stop above must come first.
    if (runProgram({ "systemctl", "restart", socketUnit }) != 0)
        return Failure{ selfInstallFailed, "systemctl restart " + socketUnit + " failed" };
    if (!waitUntilListening(socket, std::nullopt))
        return Failure{ selfInstallFailed, "The helper socket " + socket.string() + " is not listening" };
    return std::nullopt;
}

bool systemdManagesUnits()
{
    std::error_code error;
    // /run/systemd/system exists only where systemd is the running init, the same test that
    // sd_booted makes.
    return fs::is_directory("/run/systemd/system", error)
           && platform::places::systemdUnitDir() == fs::path("/etc/systemd/system");
}

// Unit values are single lines; quotes and backslashes are escaped for systemd's command-line parser.
std::string quoted(const std::string& text)
{
    // For example, a"b\c becomes "a\"b\\c" with the outer quotes included.
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A line break in a path would end the unit's line early, and the rest would be read as a line of
// its own.
bool isSingleLine(const fs::path& path)
{
    const auto text = path.string();
    return text.find_first_of("\n\r") == std::string::npos;
}
} // namespace

std::string serviceUnitText(const fs::path& tool)
{
    const std::string label = helperLabel;
    std::ostringstream out;
    // There is no [Install] section, as the service is started through its socket and not enabled
    // itself. The socket unit names no service, so systemd pairs the two by their common name, and
    // both files must keep the same label.
    out << "[Unit]\n"
        << "Description=Veltrane Audio privileged helper\n"
        << "Requires=" << label << ".socket\n"
        << "After=" << label << ".socket\n"
        << "\n"
        << "[Service]\n"
        << "Type=simple\n"
        << "ExecStart=" << quoted(tool.string())
        << "\n"
        // Started again after a crash; left stopped after "shutdown" (status 0) until the next connection.
        << "Restart=on-failure\n";
    return out.str();
}

std::string socketUnitText(const fs::path& socket)
{
    std::ostringstream out;
    // "systemctl enable" acts on the [Install] section, which ties the socket to sockets.target so
    // that it is there after a boot.
    out << "[Unit]\n"
        << "Description=Veltrane Audio privileged helper socket\n"
        << "\n"
        << "[Socket]\n"
        << "ListenStream=" << socket.string()
        << "\n"
        // Every local user may connect: the helper checks each peer, and has polkit authorise each
        // privileged request, before it serves it.
        << "SocketMode=0666\n"
        << "DirectoryMode=0755\n"
        << "RemoveOnStop=yes\n"
        << "\n"
        << "[Install]\n"
        << "WantedBy=sockets.target\n";
    return out.str();
}

bool isListening(const fs::path& path)
{
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line); // heading
    const auto wanted = path.string();
    while (std::getline(table, line))
    {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string num, refCount, protocol, flags, type, state, inode;
        if (!(fields >> num >> refCount >> protocol >> flags >> type >> state >> inode))
            continue;
        std::string rest;
        // Takes the rest of the line and not one more word, so a path with spaces stays whole.
        // Sockets without a name have nothing here and are passed over.
        std::getline(fields, rest);
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string::npos || rest.substr(start) != wanted)
            continue;
        constexpr unsigned long acceptsConnections = 0x10000; // __SO_ACCEPTCON
        // The flags are hexadecimal: "00010000" has the bit set and means listening. A connection
        // accepted on the socket shows the same path with "00000000", so the search goes on after
        // such a line.
        if ((std::stoul(flags, nullptr, 16) & acceptsConnections) != 0)
            return true;
    }
    return false;
}

SelfInstallResult installSelf(const fs::path& ownExecutable)
{
    const std::string label = helperLabel;
    const auto toolsFolder = platform::places::privilegedToolsDir();
    const auto unitFolder = platform::places::systemdUnitDir();
    const auto socket = platform::places::helperSocket();
    const auto tool = toolsFolder / label;
    const auto actionsFolder = platform::places::polkitActionsDir();

    // Logs the failure and returns it with process id 0, as no directly started helper is left to
    // report.
    auto fail = [](const Failure& failure) {
        spdlog::error("Helper install failed: {}", failure.message);
        return SelfInstallResult{ failure.status, failure.message, 0 };
    };

    // Checked before anything is changed, because both paths are written into the unit texts.
    if (!isSingleLine(tool) || !isSingleLine(socket))
        return fail({ selfInstallFailed, "Helper paths must not contain line breaks" });

    const bool withSystemd = systemdManagesUnits();
    // Without systemd an old helper has to end here; still listening on the socket, it would pass
    // for the new one in the final wait. Under systemd, startWithSystemd stops the service.
    if (!withSystemd)
        endProcesses(processesRunning(tool));

    for (const auto& folder : { toolsFolder, unitFolder, actionsFolder })
        if (auto failure = makeFolder(folder))
            return fail(*failure);
    // The actions first: a helper that serves before polkit knows them refuses every privileged request.
    if (auto failure = writeText(actionsFolder / policyFileName, polkitPolicyText()))
        return fail(*failure);
    // The tool is in place before the units that name it.
    if (auto failure = copyExecutable(ownExecutable, tool))
        return fail(*failure);
    if (auto failure = writeText(unitFolder / (label + ".service"), serviceUnitText(tool)))
        return fail(*failure);
    if (auto failure = writeText(unitFolder / (label + ".socket"), socketUnitText(socket)))
        return fail(*failure);
    spdlog::info("Installed helper at {}", tool.string());

    if (withSystemd)
    {
        if (auto failure = startWithSystemd(label, socket))
            return fail(*failure);
        // The default result means success with process id 0, since systemd starts the helper and
        // not this step.
        return {};
    }

    const auto started = startDetached(tool, socket);
    if (!started)
        return fail({ selfInstallFailed, systemError("Cannot start " + tool.string()) });
    // Passing the process id lets a helper that exits at once fail the install without waiting out
    // the deadline.
    if (!waitUntilListening(socket, started))
        return fail({ selfInstallFailed, "The helper did not start listening on " + socket.string() });
    spdlog::info("Started helper on {} (process {})", socket.string(), *started);
    return SelfInstallResult{ selfInstallSucceeded, {}, *started };
}
} // namespace VACore::PrivilegedHelper
