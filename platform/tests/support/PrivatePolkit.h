/*
 * Starts a bus, puts either the real polkitd or a scripted authority on it, and lets tests watch
 * the questions asked. PrivateSystemBus comes first and its address goes to the other classes;
 * PrivatePolkitd and FakePolkitAuthority use the same bus name, so one bus has room for one of
 * them. The bus, polkitd and the agent report trouble in `failure`, which a test has to check
 * after construction, while the fake authority throws. Agent and fake authority serve their
 * connection on a BusThread, which is joined before the connection is closed.
 */
#pragma once

// polkit for tests, never the machine's: a D-Bus daemon of the system type on a socket in a temporary folder,
// the real polkitd on it (in a mount namespace of its own, so that it reads the test's actions and rules
// instead of the machine's), an authentication agent that dismisses every dialog, and a stand-in for the
// polkit authority that answers as a test tells it. Nothing here changes this process's environment: the
// bus address is passed on explicitly.

#include "platform/Authority.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed on to posix_spawn(), so that the daemon inherits this process's environment.
extern char** environ;

namespace testsupport
{
namespace polkitdetail
{
// Ends a child and reaps it: SIGTERM first, then up to 100 checks 20 ms apart, about 2 seconds,
// then SIGKILL. The pid is taken by reference and set to -1, so a second call does nothing.
inline void stopProcess(pid_t& pid)
{
    // kill() treats 0 as the caller's process group and -1 as every process it may signal, so
    // neither may get through.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the loop has reaped the child, waitpid() now returns -1, not 0, and SIGKILL is left out.
    if (::waitpid(pid, nullptr, WNOHANG) == 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Asking also reaps: the answer is true once, and a later call for the same pid gets -1 from
// waitpid() and returns false.
inline bool exited(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

// An sd-bus client connection to the bus at `address`; nullptr when it cannot connect.
inline sd_bus* connect(const std::string& address)
{
    // The caller owns the connection returned and has to close and unreference it.
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    sd_bus_set_address(bus, address.c_str());
    // Makes sd_bus_start() send the Hello call that a bus daemon expects before anything else.
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0)
    {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Asks the bus over a short-lived connection of its own. False covers a bus that is not up yet, a
// failed call and a name without owner alike, which suits polling with waitFor().
inline bool nameHasOwner(const std::string& address, const char* name)
{
    sd_bus* bus = connect(address);
    if (bus == nullptr)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // An int, because sd-bus writes a "b" value as an int, not as a C++ bool.
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           &error, &reply, "s", name)
        >= 0)
        sd_bus_message_read(reply, "b", &owned);
    sd_bus_error_free(&error);
    // After a failed call `reply` is still null, which sd_bus_message_unref() accepts.
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

// Tries the condition every 20 ms. The result is true as soon as it holds, and false when the
// process has ended or the limit has passed.
template <typename Condition>
bool waitFor(Condition condition, pid_t process, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        // A daemon that dies at its start ends the wait at once instead of after 20 seconds. A pid
        // of 0 or less turns this check off.
        if (process > 0 && exited(process))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs the bus on a thread of its own until the object goes; nothing else may use the bus meanwhile.
class BusThread
{
public:
    explicit BusThread(sd_bus* bus) : bus(bus)
    {
        // Started in the body, when `stopping` and the other members are initialised. Work is
        // taken without a pause while sd_bus_process() returns more than 0; otherwise the wait is
        // at most 20000 microseconds, so the thread notices `stopping` after about 20 ms.
        worker = std::thread([this] {
            while (!stopping)
                if (sd_bus_process(this->bus, nullptr) <= 0)
                    sd_bus_wait(this->bus, 20000);
        });
    }
    ~BusThread()
    {
        stopping = true;
        // The bus is left open: its owner closes it after this join, when no other thread uses it
        // any more.
        worker.join();
    }

private:
    sd_bus* bus;
    std::atomic<bool> stopping{ false };
    std::thread worker;
};
} // namespace polkitdetail

// A dbus-daemon of the system type listening on `folder`/bus, open to every local user.
class PrivateSystemBus
{
public:
    explicit PrivateSystemBus(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        const auto socket = folder / "bus";
        address = "unix:path=" + socket.string();
        const auto config = folder / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>system</type>\n  <listen>"
            << address
            << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
               "    <allow send_type=\"method_call\"/>\n    <allow send_type=\"method_return\"/>\n"
               "    <allow send_type=\"signal\"/>\n    <allow send_type=\"error\"/>\n"
               "    <allow receive_type=\"method_call\"/>\n    <allow receive_type=\"method_return\"/>\n"
               "    <allow receive_type=\"signal\"/>\n    <allow receive_type=\"error\"/>\n"
               "  </policy>\n</busconfig>\n";
        // Checks the same fixed path that is started below, so a missing daemon gives a clear text
        // rather than a start error.
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        {
            failure = "dbus-daemon is not installed (scripts/setup installs it)";
            return;
        }
        // A named string, because argv points into it until posix_spawn() returns.
        const std::string configArgument = "--config-file=" + config.string();
        const std::string logFile = (folder / "dbus-daemon.log").string();
        char* argv[] = { const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                         const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to the log, and the next action sends stderr to the same open
        // file.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int r = posix_spawn(&pid, "/usr/bin/dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0)
        {
            // posix_spawn() leaves the pid unspecified on failure; -1 keeps the destructor from
            // signalling some other process.
            pid = -1;
            failure = "dbus-daemon cannot be started";
            return;
        }
        // The daemon owns org.freedesktop.DBus itself, so a true answer means that it accepts
        // connections and replies.
        if (!polkitdetail::waitFor([&] { return polkitdetail::nameHasOwner(address, "org.freedesktop.DBus"); }, pid))
            failure = "the private system bus (dbus-daemon) did not start";
    }
    ~PrivateSystemBus() { polkitdetail::stopProcess(pid); }
    // A copy would hold the same pid and stop the daemon a second time.
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Set before the daemon is started, so it alone does not say that the bus runs.
    std::string address;
    std::string failure; // empty when the bus runs

private:
    pid_t pid = -1;
};

// The real polkitd on a private bus, reading the action files in `actions` and the rules in `rules` (both
// bind-mounted over the machine's folders, in a mount namespace of polkitd's own).
class PrivatePolkitd
{
public:
    static constexpr const char* program = "/usr/lib/polkit-1/polkitd";

    // Forks a child that builds its own view of the polkit folders and becomes polkitd, then waits
    // for the bus name. The child reports a failed step through a pipe, so the test gets a reason
    // rather than a timeout.
    PrivatePolkitd(const PrivateSystemBus& bus, const std::filesystem::path& actions,
                   const std::filesystem::path& rules, const std::filesystem::path& logFile)
    {
        // The bus's text is passed on, so a test that checks only polkitd still sees the first
        // cause.
        if (!bus.failure.empty())
        {
            failure = bus.failure;
            return;
        }
        if (::access(program, X_OK) != 0)
        {
            failure = std::string(program) + " is not installed (scripts/setup installs polkitd)";
            return;
        }
        if (::geteuid() != 0)
        {
            failure = "polkitd needs root to start (it changes to its own user)";
            return;
        }
        std::filesystem::create_directories(actions);
        std::filesystem::create_directories(rules);
        // An empty folder to lay over /usr/share/polkit-1/rules.d, so that the rules shipped with
        // the machine have no say.
        const auto noRules = logFile.parent_path() / "no-rules";
        std::filesystem::create_directories(noRules);

        // Everything the child needs is made before the fork: it only makes system calls.
        const std::string environment = "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address;
        // The child gets just these two variables, so the private address reaches polkitd without
        // a change to this process's environment.
        char* envp[] = { const_cast<char*>(environment.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr };
        char* argv[] = { const_cast<char*>("polkitd"), nullptr };
        const std::string actionsSource = actions.string(), rulesSource = rules.string(),
                          noRulesSource = noRules.string(), log = logFile.string();
        int report[2];
        // O_CLOEXEC is what signals success: a working execve() closes the child's write end, and
        // the parent reads end of file.
        if (::pipe2(report, O_CLOEXEC) != 0)
        {
            failure = "no pipe";
            return;
        }
        pid = ::fork();
        if (pid == 0)
        {
            ::close(report[0]);
            // Sends the step number and errno to the parent, then leaves with _exit(), which skips
            // the exit handlers and buffered output copied from the parent by fork().
            auto fail = [&](int step) {
                const int codes[2] = { step, errno };
                (void)!::write(report[1], codes, sizeof codes);
                ::_exit(127);
            };
            // From here on, mounts are made in a namespace of the child's own.
            if (::unshare(CLONE_NEWNS) != 0)
                fail(1);
            // Where the machine's mount tree is shared, a bind mount would spread back to it even
            // from the new namespace; making the whole tree private prevents that and so has to
            // come before the mounts below.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail(2);
            // A bind mount needs an existing target, so a machine without this folder ends in step
            // 3.
            if (::mount(actionsSource.c_str(), "/usr/share/polkit-1/actions", nullptr, MS_BIND, nullptr) != 0)
                fail(3);
            if (::mount(rulesSource.c_str(), "/etc/polkit-1/rules.d", nullptr, MS_BIND, nullptr) != 0)
                fail(4);
            if (::mount(noRulesSource.c_str(), "/usr/share/polkit-1/rules.d", nullptr, MS_BIND, nullptr) != 0)
                fail(5);
            // The log is a help, not a condition: if it cannot be opened, polkitd runs with the
            // inherited output.
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out >= 0)
            {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execve(program, argv, envp);
            // Reached only when execve() has failed, as it does not return otherwise.
            fail(6);
        }
        ::close(report[1]);
        int codes[2] = { 0, 0 };
        // Blocks until the child reports or its write end closes. The parent's own write end is
        // closed above, or end of file would never come. A full pair of ints means failure; 0
        // bytes means that polkitd was executed.
        const bool failed = pid > 0 && ::read(report[0], codes, sizeof codes) == static_cast<ssize_t>(sizeof codes);
        ::close(report[0]);
        if (pid < 0 || failed)
        {
            // Indexed by the number given to fail(), so the order has to match the calls in the
            // child. Codes { 1, EPERM } give "a mount namespace (unshare) failed (Operation not
            // permitted)".
            static const char* steps[] = { "",
                                           "a mount namespace (unshare)",
                                           "a private mount tree",
                                           "the actions folder",
                                           "the rules folder",
                                           "the shipped rules folder",
                                           "polkitd itself" };
            failure = std::string("polkitd cannot be started here: ")
                      + steps[codes[0] >= 0 && codes[0] <= 6 ? codes[0] : 0] + " failed (" + std::strerror(codes[1])
                      + ")";
            // The child has called _exit() by now; this reaps it, and the -1 below leaves the
            // destructor nothing to stop.
            if (pid > 0)
                ::waitpid(pid, nullptr, 0);
            pid = -1;
            return;
        }
        // A successful execve() does not mean that polkitd is ready, so questions have to wait
        // until its name has an owner.
        if (!polkitdetail::waitFor(
                [&] { return polkitdetail::nameHasOwner(bus.address, "org.freedesktop.PolicyKit1"); }, pid))
            failure = "polkitd did not take its name on the private bus (see " + log + ")";
    }
    ~PrivatePolkitd() { polkitdetail::stopProcess(pid); }
    PrivatePolkitd(const PrivatePolkitd&) = delete;
    PrivatePolkitd& operator=(const PrivatePolkitd&) = delete;

    std::string failure; // empty when polkitd runs

private:
    pid_t pid = -1;
};

// A polkit authentication agent for one process that dismisses every authentication dialog (it answers
// BeginAuthentication with the Cancelled error, as an agent does when the user closes the dialog).
class DismissingAgent
{
public:
    // Connects, exports the agent object and registers it with the authority for the given
    // subject. The authority has to be on the bus already, or the registration fails and `failure`
    // says so.
    DismissingAgent(const std::string& address, const platform::AuthorisationSubject& subject)
    {
        bus = polkitdetail::connect(address);
        if (bus == nullptr)
        {
            failure = "the agent cannot connect to the bus";
            return;
        }
        // Static because sd-bus keeps a pointer to the table while the object is exported.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("BeginAuthentication", "sssa{ss}sa(sa{sv})", "", &DismissingAgent::onBegin,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CancelAuthentication", "s", "", &DismissingAgent::onCancel, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        // Exported before the registration, since the authority may call the object as soon as it
        // knows it.
        sd_bus_add_object_vtable(bus, nullptr, objectPath, "org.freedesktop.PolicyKit1.AuthenticationAgent", vtable,
                                 this);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The arguments follow the signature: the subject's kind, 3 dictionary entries of key,
        // type and value, then locale and object path. sd-bus takes variadic arguments by the
        // width of their type letter, hence the casts to 32 bits for "u" and "i".
        const int r = sd_bus_call_method(bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                         "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent", &error,
                                         nullptr, "(sa{sv})ss", "unix-process", 3, "pid", "u",
                                         static_cast<std::uint32_t>(subject.pid), "start-time", "t", subject.startTime,
                                         "uid", "i", static_cast<std::int32_t>(subject.uid), "en_US.UTF-8", objectPath);
        if (r < 0)
            failure =
                std::string("the agent was not registered: ") + (error.message ? error.message : std::strerror(-r));
        sd_bus_error_free(&error);
        // Started only now, because the blocking call above uses the connection on this thread and
        // the two must not overlap.
        thread = std::make_unique<polkitdetail::BusThread>(bus);
    }
    ~DismissingAgent()
    {
        // The thread goes first, so that nothing uses the bus while it is closed. Both are null if
        // the connection failed.
        thread.reset();
        if (bus != nullptr)
            sd_bus_flush_close_unref(bus);
    }

    // The counter is atomic because the bus thread raises it while the test reads it.
    int dialogs() const { return begun.load(); }
    std::string failure;

private:
    static constexpr const char* objectPath = "/com/veltraneaudio/test/DismissingAgent";

    static int onBegin(sd_bus_message* m, void* self, sd_bus_error*)
    {
        // Counted before the reply goes out, so a caller that has seen the dismissal finds it in
        // dialogs().
        ++static_cast<DismissingAgent*>(self)->begun;
        return sd_bus_reply_method_errorf(m, "org.freedesktop.PolicyKit1.Error.Cancelled", "Dismissed by the test");
    }
    static int onCancel(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    sd_bus* bus = nullptr;
    std::unique_ptr<polkitdetail::BusThread> thread;
    std::atomic<int> begun{ 0 };
};

// A stand-in for the polkit authority on a private bus: records each CheckAuthorization call and answers it
// as `answer` says; a held question is answered only when it is withdrawn (CancelCheckAuthorization).
class FakePolkitAuthority
{
public:
    enum class Reply
    {
        authorised,
        challenge,  // not authorised, authentication would be needed
        notAllowed, // not authorised, no challenge
        dismissed,  // not authorised, "polkit.dismissed" in the details
        failure,    // the Failed error
        hold        // no answer until withdrawn
    };
    // One question as it came over the bus. Subject fields keep their defaults when the caller
    // leaves them out, so a uid of -1 can mean that none was sent.
    struct Call
    {
        std::string kind;
        std::uint32_t pid = 0;
        std::uint64_t startTime = 0;
        std::int32_t uid = -1;
        std::string action;
        std::uint32_t flags = 0;
        std::string cancellationId;
    };

    explicit FakePolkitAuthority(const std::string& address)
    {
        bus = polkitdetail::connect(address);
        if (bus == nullptr)
            throw std::runtime_error("the fake authority cannot connect");
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", &FakePolkitAuthority::onCheck,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CancelCheckAuthorization", "s", "", &FakePolkitAuthority::onCancel,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        // The object is exported before the name is requested, so whoever sees the name finds the
        // object behind it.
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/PolicyKit1/Authority",
                                 "org.freedesktop.PolicyKit1.Authority", vtable, this);
        if (sd_bus_request_name(bus, "org.freedesktop.PolicyKit1", 0) < 0)
            throw std::runtime_error("the fake authority cannot own its name");
        // Calls are served from here on; until then the constructor is the only user of the
        // connection.
        thread = std::make_unique<polkitdetail::BusThread>(bus);
    }
    ~FakePolkitAuthority()
    {
        thread.reset();
        // Questions still held are dropped without an answer; this gives back the references taken
        // in onCheck().
        for (auto* m : held)
            sd_bus_message_unref(m);
        sd_bus_flush_close_unref(bus);
    }

    // May be changed by the test while the bus thread runs. It is read once per question, so a
    // change leaves questions already held as they are.
    std::atomic<Reply> answer{ Reply::authorised };

    // Returns a copy made under the lock, as the bus thread may add to the list at any time.
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex);
        return recorded;
    }
    std::vector<std::string> withdrawn()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }

private:
    // Runs on the bus thread. The message has to be read in the order of its signature,
    // (sa{sv})sa{ss}us: subject, action, details, flags, cancellation id.
    static int onCheck(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* fake = static_cast<FakePolkitAuthority*>(self);
        Call call;
        const char* kind = nullptr;
        sd_bus_message_enter_container(m, 'r', "sa{sv}");
        sd_bus_message_read(m, "s", &kind);
        call.kind = kind;
        sd_bus_message_enter_container(m, 'a', "{sv}");
        // Entering returns 0 at the end of the array, which ends the loop. The entries may come in
        // any order.
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0)
        {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            // Each value is read with the type its key calls for; an unknown key's value is
            // skipped, since an entry has to be used up before it can be left.
            const std::string name = key;
            if (name == "pid")
                sd_bus_message_read(m, "v", "u", &call.pid);
            else if (name == "start-time")
                sd_bus_message_read(m, "v", "t", &call.startTime);
            else if (name == "uid")
                sd_bus_message_read(m, "v", "i", &call.uid);
            else
                sd_bus_message_skip(m, "v");
            sd_bus_message_exit_container(m);
        }
        // Leaves the array, then the subject structure, so that the next read starts at the
        // action.
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        const char *action = nullptr, *id = nullptr;
        sd_bus_message_read(m, "s", &action);
        sd_bus_message_skip(m, "a{ss}");
        sd_bus_message_read(m, "us", &call.flags, &id);
        call.action = action;
        call.cancellationId = id;
        {
            // The block releases the mutex before the switch: the hold case locks it again, and a
            // std::mutex locked twice by one thread would deadlock. Recording before the reply
            // lets a caller with an answer find its question in calls().
            std::lock_guard lock(fake->mutex);
            fake->recorded.push_back(call);
        }
        switch (fake->answer.load())
        {
        // The reply's numbers are authorised, challenge and the count of detail entries, so 1, 0,
        // 0 is a plain yes.
        case Reply::authorised: return sd_bus_reply_method_return(m, "(bba{ss})", 1, 0, 0);
        case Reply::challenge: return sd_bus_reply_method_return(m, "(bba{ss})", 0, 1, 0);
        case Reply::notAllowed: return sd_bus_reply_method_return(m, "(bba{ss})", 0, 0, 0);
        // Here the count is 1, followed by that entry's key and value.
        case Reply::dismissed: return sd_bus_reply_method_return(m, "(bba{ss})", 0, 0, 1, "polkit.dismissed", "true");
        case Reply::failure:
            return sd_bus_reply_method_errorf(m, "org.freedesktop.PolicyKit1.Error.Failed",
                                              "Action %s is not registered", action);
        case Reply::hold:
        {
            std::lock_guard lock(fake->mutex);
            // sd-bus drops its reference after the handler returns, so the message needs one of
            // our own until it is answered or the object goes.
            fake->held.push_back(sd_bus_message_ref(m));
            fake->heldIds.push_back(call.cancellationId);
            // A positive result tells sd-bus that the call is dealt with although no reply has
            // been sent, so the caller keeps waiting.
            return 1;
        }
        }
        return -EINVAL;
    }

    // Notes the withdrawal and, if a held question has this id, answers it with Cancelled before
    // replying to the withdrawal itself. An id that matches nothing is still listed in
    // withdrawn().
    static int onCancel(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* fake = static_cast<FakePolkitAuthority*>(self);
        const char* id = nullptr;
        sd_bus_message_read(m, "s", &id);
        std::lock_guard lock(fake->mutex);
        fake->cancelled.push_back(id);
        for (std::size_t i = 0; i < fake->held.size(); ++i)
            if (fake->heldIds[i] == id)
            {
                sd_bus_reply_method_errorf(fake->held[i], "org.freedesktop.PolicyKit1.Error.Cancelled",
                                           "The authentication was cancelled");
                sd_bus_message_unref(fake->held[i]);
                // Both lists lose the same index, which keeps each message next to its id. The
                // loop then ends, as the entries behind it have moved up.
                fake->held.erase(fake->held.begin() + static_cast<long>(i));
                fake->heldIds.erase(fake->heldIds.begin() + static_cast<long>(i));
                break;
            }
        return sd_bus_reply_method_return(m, "");
    }

    sd_bus* bus = nullptr;
    std::unique_ptr<polkitdetail::BusThread> thread;
    // Guards the four lists below, which the bus thread fills and the test thread copies.
    std::mutex mutex;
    std::vector<Call> recorded;
    std::vector<std::string> cancelled;
    std::vector<sd_bus_message*> held;
    // Runs parallel to `held`: entry i is the cancellation id of message i.
    std::vector<std::string> heldIds;
};
} // namespace testsupport
