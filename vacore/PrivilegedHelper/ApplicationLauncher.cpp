/*
 * Starts an application's program as the user who asked for it. The parent process checks that the
 * program exists and that it may act for that user, then gathers the account, the groups and a
 * fresh environment. It forks only after that, and the child gives up its privileges, drops
 * inherited descriptors and executes the program. A failure up to the fork is logged and returns
 * -1, while one in the child shows only as exit status 127.
 */
#include "vacore/PrivilegedHelper/ApplicationLauncher.h"

#include "vacore/Log.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

namespace VACore::PrivilegedHelper
{
juce::File applicationProgram(const juce::File& applicationFolder)
{
    return applicationFolder.getChildFile(applicationProgramFolder).getChildFile(applicationFolder.getFileName());
}

namespace
{
struct Account
{
    std::string name, home, shell;
};

// Copies the strings out, because the pointers in pw lead into the local buffer, which is gone on
// return.
std::optional<Account> accountOf(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    // An unknown uid is not an error to getpwuid_r: it returns 0 and leaves result null, so both
    // are tested.
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
        return std::nullopt;
    return Account{ pw.pw_name != nullptr ? pw.pw_name : "", pw.pw_dir != nullptr ? pw.pw_dir : "/",
                    pw.pw_shell != nullptr && *pw.pw_shell != '\0' ? pw.pw_shell : "/bin/sh" };
}

// The variables a desktop program needs to reach the user's session, taken from the requesting process
// when that process still belongs to the user.
std::vector<std::string> sessionVariables(const Requester& requester)
{
    std::vector<std::string> out;
    if (requester.pid <= 0)
        return out;
    const std::string proc = "/proc/" + std::to_string(requester.pid);
    struct stat st = {};
    // The process may have ended and its id gone to another user's process; the owner of the /proc
    // folder tells, and a mismatch yields no variables.
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != requester.uid)
        return out;
    std::ifstream in(proc + "/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    static const char* const wanted[] = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=", "XAUTHORITY=",
        "LANG=",    "LC_ALL=",          "XDG_SESSION_TYPE="
    };
    size_t start = 0;
    while (start < all.size())
    {
        // Entries are separated by NUL bytes; a last one without its NUL runs to the end of the
        // text.
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        const auto entry = all.substr(start, end - start);
        // The "=" belongs to the prefix, so "LANG=" takes "LANG=C" but not "LANGUAGE=en".
        for (const char* prefix : wanted)
            if (entry.rfind(prefix, 0) == 0)
                out.push_back(entry);
        start = end + 1;
    }
    return out;
}
} // namespace

pid_t startApplicationAs(const juce::File& applicationFolder, const Requester& requester)
{
    const auto program = applicationProgram(applicationFolder).getFullPathName().toStdString();
    if (::access(program.c_str(), F_OK) != 0)
    {
        spdlog::error("Unable to start {}: no program at {}", applicationFolder.getFullPathName(), program);
        return -1;
    }

    const bool switchUser = ::geteuid() == 0 && requester.uid != 0;
    if (::geteuid() != 0 && requester.uid != ::getuid())
    {
        spdlog::error("Unable to start {} as user {}", program, requester.uid);
        return -1;
    }
    // A missing account only stops a start that switches user; otherwise the program runs in "/"
    // without HOME, USER, LOGNAME and SHELL.
    const auto account = accountOf(requester.uid);
    if (switchUser && !account)
    {
        spdlog::error("Unable to start {}: unknown user {}", program, requester.uid);
        return -1;
    }

    // Everything the child needs is prepared here: after fork only async-signal-safe calls are made.
    std::vector<gid_t> groups(64);
    int groupCount = static_cast<int>(groups.size());
    if (switchUser)
    {
        // groupCount goes in as the room available and comes back as the number needed: for 70
        // groups the first call fails, sets 70, and the second fits. If that fails too, the
        // primary group alone is used.
        if (::getgrouplist(account->name.c_str(), requester.gid, groups.data(), &groupCount) < 0)
        {
            groups.resize(static_cast<size_t>(groupCount));
            if (::getgrouplist(account->name.c_str(), requester.gid, groups.data(), &groupCount) < 0)
                groupCount = 0;
        }
        if (groupCount <= 0)
        {
            groups.assign(1, requester.gid);
            groupCount = 1;
        }
    }

    // Built from nothing, so no variable of this process reaches the program unless it is added
    // here.
    std::vector<std::string> environment;
    const std::string home = account ? account->home : "/";
    if (account)
    {
        environment.push_back("HOME=" + account->home);
        environment.push_back("USER=" + account->name);
        environment.push_back("LOGNAME=" + account->name);
        environment.push_back("SHELL=" + account->shell);
    }
    environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    for (auto& variable : sessionVariables(requester))
        environment.push_back(std::move(variable));

    // These pointers lead into the strings of environment, which must not change from here until
    // execve.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = { argv0.data(), nullptr };

    const pid_t child = ::fork();
    if (child < 0)
    {
        spdlog::error("Unable to start {}: fork failed", program);
        return -1;
    }
    if (child == 0)
    {
        ::setsid();
        if (switchUser)
        {
            // The user id goes last, since without root the groups could no longer be set. Real,
            // effective and saved ids all change, so that no saved id leads back to root.
            if (::setgroups(static_cast<size_t>(groupCount), groups.data()) != 0
                || ::setresgid(requester.gid, requester.gid, requester.gid) != 0
                || ::setresuid(requester.uid, requester.uid, requester.uid) != 0)
                ::_exit(127);
            // Never go on with any privilege left.
            if (::geteuid() == 0 || ::getuid() == 0 || ::setuid(0) == 0)
                ::_exit(127);
        }
        if (::chdir(home.c_str()) != 0 && ::chdir("/") != 0)
            ::_exit(127);
        // Descriptors 0 to 2 stay open. Where the kernel refuses close_range, the loop closes 3 to
        // 1023 one by one.
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
            for (int fd = 3; fd < 1024; ++fd)
                ::close(fd);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    spdlog::info("Started {} as user {}", program, requester.uid);
    return child;
}
} // namespace VACore::PrivilegedHelper
