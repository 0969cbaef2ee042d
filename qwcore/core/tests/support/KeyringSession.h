/*
 * Starts dbus-daemon and then gnome-keyring-daemon as child processes and points this process's
 * environment at them, so that code using libsecret talks to a keyring of its own. The constructor
 * goes through the steps in order and, at the first that fails, stores the reason in a public
 * string, which callers must check before using the keyring. The helpers in keyring_detail look up
 * programs, spawn and stop them, and test whether each service is ready. The destructor ends both
 * daemons.
 */
#pragma once

// A private session bus with an unlocked GNOME Keyring in a temporary home, for tests that need the real
// Secret Service. Links gio (libsecret brings it).

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{
namespace keyring_detail
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Looks for an executable in each PATH folder, with /usr/bin and /bin as the choice when PATH is
// unset. Empty entries are skipped.
inline bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Returns the child's process id, or -1 when it could not be started. The child gets the
// environment as it is at the time of the call, so variables meant for it must be set before. A
// given stdinFd becomes its standard input, and that copy stays open even if the original is
// marked close-on-exec.
inline pid_t spawn(const std::vector<std::string>& args, int stdinFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Asks the process to end, waits about one second (50 times 20 ms), then kills it. Once the loop
// has collected the child, waitpid returns -1 and not 0, so the kill is skipped. The id is reset
// to -1, which makes a second call do nothing.
inline void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid, nullptr, WNOHANG) == 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Does not block: waitpid gives 0 while the child is running. A true result also collects the exit
// status, so asking again gives false.
inline bool exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

// The socket file can exist before the daemon listens on it, so only a successful connection
// counts as ready.
inline bool canConnect(const fs::path& socketPath)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// True once a process owns the Secret Service name on the bus.
inline bool secretServiceOwned(const std::string& busAddress)
{
    GError* error = nullptr;
    // Opens a connection of its own instead of GIO's shared session bus, and closes it again
    // below, so each poll starts afresh. The message bus flag makes GIO do the greeting that a bus
    // requires before other calls.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr)
    {
        g_clear_error(&error);
        return false;
    }
    bool owned = false;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    // An error or no answer within 2000 ms leaves owned false, and the caller simply polls again.
    if (reply != nullptr)
    {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        owned = value;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

} // namespace keyring_detail

// A session bus and an unlocked GNOME Keyring, private to this test process.
class KeyringSession
{
public:
    KeyringSession()
    {
        using namespace keyring_detail;
        namespace fs = std::filesystem;
        if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon"))
        {
            failure = "dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup installs them)";
            return;
        }
        const auto run = home.path() / "run";
        fs::create_directories(run);
        // The runtime folder is open to its owner only, as XDG_RUNTIME_DIR requires.
        fs::permissions(run, fs::perms::owner_all);
        const auto busSocket = run / "bus";
        busAddress = "unix:path=" + busSocket.string();
        // Set before either daemon is spawned, because both inherit these values. The tests run in
        // this same process and so reach the same bus.
        env.set("HOME", home.path().string())
            .set("XDG_RUNTIME_DIR", run.string())
            .set("XDG_DATA_HOME", (home / "share").string())
            .set("XDG_CONFIG_HOME", (home / "config").string())
            .set("XDG_CACHE_HOME", (home / "cache").string())
            .set("DBUS_SESSION_BUS_ADDRESS", busAddress)
            .unset("DISPLAY")
            .unset("WAYLAND_DISPLAY")
            .unset("GNOME_KEYRING_CONTROL");

        bus = spawn({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress });
        if (bus < 0 || !waitFor([&] { return canConnect(busSocket); }, bus))
        {
            failure = "the private session bus (dbus-daemon) did not start";
            return;
        }

        int input[2];
        // Close-on-exec keeps the daemon from inheriting the write end. If it held a copy, it
        // would never see the end of its own input.
        if (pipe2(input, O_CLOEXEC) != 0)
        {
            failure = "no pipe for the keyring password";
            return;
        }
        keyring = spawn({ "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets" }, input[0]);
        close(input[0]);
        const std::string password = "keyring-test-password";
        const bool sent = write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
        // Closing the write end marks the end of the password, which --unlock reads from standard
        // input.
        close(input[1]);
        if (keyring < 0 || !sent || !waitFor([&] { return secretServiceOwned(busAddress); }, keyring))
            failure = "gnome-keyring-daemon did not provide the Secret Service on the private bus";
    }

    ~KeyringSession()
    {
        using keyring_detail::stop;
        // The keyring is a client of the bus, so it is stopped while the bus is still there.
        stop(keyring);
        stop(bus);
    }

    // Empty when the keyring runs; otherwise why it does not.
    std::string failure;

private:
    // Polls the condition every 50 ms for up to 20 seconds and gives up early when the process has
    // ended. The condition is tested first, so a service that is ready counts even if its process
    // has just exited.
    template <typename Condition>
    bool waitFor(Condition condition, pid_t process)
    {
        using Clock = keyring_detail::Clock;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline)
        {
            if (condition())
                return true;
            if (keyring_detail::exited(process))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Members are destroyed in reverse order after the destructor body, so the folder goes last,
    // once the daemons are stopped and env is gone.
    TempFolder home;
    testsupport::ScopedEnvironment env;
    std::string busAddress;
    pid_t bus = -1;
    pid_t keyring = -1;
};

} // namespace testsupport
