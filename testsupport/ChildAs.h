#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{
// Runs `body` in a forked child that has dropped to `uid` (and the same gid; nothing to drop when it is
// this process's own). What the body writes to the descriptor it is given comes back through output(). The
// child ends with the body's status (0 to 125); 126 when it could not drop privileges, 127 when the body
// threw.
class ChildAs
{
public:
    ChildAs(uid_t uid, const std::function<int(int out)>& body)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close(ends[0]);
            if (uid != ::geteuid()
                && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(126);
            int status = 127;
            try
            {
                status = body(ends[1]);
            }
            catch (...)
            {}
            ::_exit(status & 0x7f);
        }
        ::close(ends[1]);
        reader = ends[0];
    }
    ~ChildAs()
    {
        if (pid > 0 && !status)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (reader >= 0)
            ::close(reader);
    }
    ChildAs(const ChildAs&) = delete;
    ChildAs& operator=(const ChildAs&) = delete;

    // Everything the child wrote, once it has closed its end (ended).
    std::string output()
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; reader >= 0 && (n = ::read(reader, buffer, sizeof buffer)) != 0;)
        {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    // The exit status, -1 when it was ended by a signal or did not end within the limit.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status)
        {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid)
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            else if (std::chrono::steady_clock::now() > deadline)
                return -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return *status;
    }

    pid_t pid = -1;

private:
    int reader = -1;
    std::optional<int> status;
};

// Writes a whole text to a descriptor (for a child's report).
inline void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}
// A child of another uid that sets something up (connections, say) and holds it until released: its
// report (one line, no newline) comes back through report(); while held, `tick` (if any) runs every
// `interval`; after the release it ends with what `afterRelease` returns (0 without one).
class HoldingChild
{
public:
    HoldingChild(uid_t uid, const std::function<std::string()>& setUp, const std::function<int()>& afterRelease = {},
                 const std::function<void()>& tick = {}, std::chrono::milliseconds interval = std::chrono::seconds(1))
    {
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(held, O_CLOEXEC) != 0)
            return;
        child = std::make_unique<ChildAs>(uid, [&](int) {
            ::close(ready[0]);
            ::close(held[1]);
            const auto line = setUp() + "\n";
            writeAll(ready[1], line);
            for (;;)
            {
                pollfd p{ held[0], POLLIN, 0 };
                if (::poll(&p, 1, static_cast<int>(interval.count())) != 0)
                    break;
                if (tick)
                    tick();
            }
            return afterRelease ? afterRelease() : 0;
        });
        ::close(ready[1]);
        ::close(held[0]);
    }
    ~HoldingChild()
    {
        release();
        if (ready[0] >= 0)
            ::close(ready[0]);
    }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // The child's line, once it has written it ("" when it ended without one).
    std::string report()
    {
        std::string text;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }
    // Lets it go on, and waits for its end: its status (as ChildAs::wait).
    int release()
    {
        if (held[1] >= 0)
        {
            // A byte, not the end of the pipe: children forked later hold copies of its writing end.
            (void)!::write(held[1], "r", 1);
            ::close(held[1]);
            held[1] = -1;
        }
        return child ? child->wait() : -1;
    }
    pid_t pid() const { return child ? child->pid : -1; }

private:
    int ready[2]{ -1, -1 };
    int held[2]{ -1, -1 };
    std::unique_ptr<ChildAs> child;
};

} // namespace testsupport
