/*
 * Gives tests a D-Bus daemon of their own and a logind look-alike on it. PrivateBus starts the
 * daemon and points DBUS_SYSTEM_BUS_ADDRESS at it, so code that opens the system bus lands there;
 * this affects the whole process. FakeLogind connects by address and serves Inhibit on a worker
 * thread, recording each call under a mutex for the test thread. The PrivateBus has to be created
 * first and go last.
 */
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{
// A private D-Bus daemon, made the process's system bus through DBUS_SYSTEM_BUS_ADDRESS.
class PrivateBus
{
public:
    PrivateBus()
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // --nofork keeps the daemon at the spawned pid, which the destructor signals;
        // --print-address writes the address to stdout, here the pipe.
        char* argv[] = { const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                         const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr };
        const int r = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // With this copy left open, the read below would never end if the daemon died before
        // printing.
        close(out[1]);
        if (r != 0)
        {
            close(out[0]);
            throw std::runtime_error("dbus-daemon cannot be started");
        }
        char c;
        // Stops at the newline, since the running daemon may keep its stdout open and no end of
        // file would come.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(out[0]);
        if (address.empty())
            throw std::runtime_error("dbus-daemon printed no address");
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (old != nullptr)
            previous = old, hadPrevious = true;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus()
    {
        if (hadPrevious)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previous.c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    const std::string& getAddress() const { return address; }

private:
    pid_t pid = -1;
    std::string address, previous;
    // Tells a variable that was unset from one that was empty, so that the destructor can restore
    // either.
    bool hadPrevious = false;
};

// A stand-in for logind on a private bus: answers Manager.Inhibit with the write end of a pipe and keeps
// the read end, so a test can tell when the client has given its lock back.
class FakeLogind
{
public:
    struct Call
    {
        std::string what, who, why, mode;
        // Belongs to the FakeLogind, which closes it in its destructor; copies from getCalls() are
        // usable only until then.
        int readEnd = -1;
    };

    explicit FakeLogind(const std::string& address)
    {
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        sd_bus_negotiate_fds(bus, 1);
        if (sd_bus_start(bus) < 0)
            throw std::runtime_error("fake logind cannot connect");
        // sd-bus keeps a pointer to the table, so it has to outlive the constructor.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", vtable,
                                 this);
        if (sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0)
            throw std::runtime_error("fake logind cannot own its name");
        // sd_bus_process() returns more than 0 while there is work. Otherwise the thread waits at
        // most 50000 microseconds, so `stopping` is noticed within about 50 ms.
        worker = std::thread([this] {
            while (!stopping)
                if (sd_bus_process(bus, nullptr) <= 0)
                    sd_bus_wait(bus, 50000);
        });
    }
    ~FakeLogind()
    {
        stopping = true;
        // The thread uses both the bus and the list of calls, so it has to end before either is
        // taken down.
        worker.join();
        sd_bus_flush_close_unref(bus);
        for (auto& c : calls)
            close(c.readEnd);
    }

    std::vector<Call> getCalls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    // True once every copy of the descriptor handed out for call i is closed.
    static bool released(const Call& call, std::chrono::milliseconds wait = std::chrono::milliseconds(2000))
    {
        pollfd p{ call.readEnd, POLLIN, 0 };
        // Once the write ends are closed, poll() reports a hang-up and read() returns 0. While one
        // is open and nothing is written, poll() runs into the timeout and the lock counts as
        // held.
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return false;
        char c;
        return read(call.readEnd, &c, 1) == 0;
    }

private:
    static int onInhibit(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* fake = static_cast<FakeLogind*>(self);
        const char *what, *who, *why, *mode;
        if (sd_bus_message_read(m, "ssss", &what, &who, &why, &mode) < 0)
            return -EINVAL;
        int ends[2];
        if (pipe(ends) != 0)
            return -errno;
        {
            // Recorded before the reply, so the caller finds the call as soon as its lock arrives.
            std::lock_guard lock(fake->mutex);
            // The strings read above belong to the message; Call copies them.
            fake->calls.push_back({ what, who, why, mode, ends[0] });
        }
        const int r = sd_bus_reply_method_return(m, "h", ends[1]); // the bus sends a duplicate
        // Our own copy would keep the pipe open and released() false for good.
        close(ends[1]);
        return r;
    }

    sd_bus* bus = nullptr;
    std::thread worker;
    std::atomic<bool> stopping{ false };
    std::mutex mutex;
    std::vector<Call> calls;
};
} // namespace testsupport
