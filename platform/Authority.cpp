/*
 * Puts one authorisation question to polkit over D-Bus and turns the reply into an
 * AuthorisationResult. peerSubject() ties a socket's peer to a pid, start time and uid, and that
 * subject is what PolkitAuthority::check() sends. check() opens its own bus connection, starts an
 * asynchronous call and runs the event loop itself, so onReply() fires on the calling thread and
 * fills a Pending on its stack. The same loop polls the eventfd of the CancelFlag, through which
 * another thread can end the wait.
 */
#include "platform/Authority.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#ifndef SO_PEERPIDFD
// Covers system headers that do not define the option. A kernel that does not know it fails the
// getsockopt, and peerSubject() then works without a pidfd.
#define SO_PEERPIDFD 77
#endif

namespace platform
{
namespace
{
constexpr const char* polkitService = "org.freedesktop.PolicyKit1";
constexpr const char* polkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* polkitInterface = "org.freedesktop.PolicyKit1.Authority";
// Flag bit of CheckAuthorization's flags argument; check() sends 0 instead when no dialog may be
// shown.
constexpr std::uint32_t allowUserInteraction = 1;

// The effective uid of a process ("Uid:" line of /proc/PID/status, second number).
std::optional<uid_t> effectiveUid(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Uid:", 0) == 0)
        {
            // The numbers are separated by white space, which >> skips: "Uid: 1000 0 0 0" gives
            // real 1000 and effective 0, so the result is 0.
            std::istringstream fields(line.substr(4));
            unsigned long real = 0, effective = 0;
            if (fields >> real >> effective)
                return static_cast<uid_t>(effective);
            return std::nullopt;
        }
    return std::nullopt;
}

// Uses CLOCK_MONOTONIC because sd_bus_get_timeout() gives its deadline as an absolute time on that
// clock. 2 s and 500000 ns become 2000500.
std::uint64_t monotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Flushing first lets messages still queued go out before the connection is closed.
struct BusCloser
{
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref
{
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref
{
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// sd-bus calls return failures as negative errno values, hence the change of sign.
std::string errorText(int negativeErrno) { return std::strerror(-negativeErrno); }

// The answer to one CheckAuthorization call.
struct Pending
{
    bool done = false;
    bool timedOut = false; // polkit did not answer in time: the question is still open there
    AuthorisationResult result;
};

// Reads the reply in wire order, since a message is consumed as it is read. Whatever does not
// parse becomes `unavailable`, never a grant. `timedOut` is only ever set here, so the caller must
// start it as false.
AuthorisationResult readReply(sd_bus_message* reply, bool& timedOut)
{
    if (sd_bus_message_is_method_error(reply, nullptr))
    {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        const std::string name = error != nullptr && error->name != nullptr ? error->name : "";
        const std::string message = error != nullptr && error->message != nullptr ? error->message : name;
        if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
            return { AuthorisationAnswer::unavailable, "polkit is not running on the system bus" };
        if (name == "org.freedesktop.PolicyKit1.Error.Cancelled")
            return { AuthorisationAnswer::cancelled, "the question was withdrawn" };
        // When the call's timeout expires, sd-bus delivers an error reply of its own making, so a
        // timeout comes through the same callback as a real answer.
        if (name == "org.freedesktop.DBus.Error.Timeout" || name == "org.freedesktop.DBus.Error.NoReply")
        {
            timedOut = true;
            return { AuthorisationAnswer::unavailable, "polkit gave no answer in time" };
        }
        return { AuthorisationAnswer::unavailable, "polkit failed: " + message };
    }

    // sd-bus writes a D-Bus boolean as an int; passing the address of a bool would overwrite its
    // neighbours.
    int authorised = 0, challenge = 0;
    bool dismissed = false;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") <= 0
        || sd_bus_message_read(reply, "bb", &authorised, &challenge) < 0
        || sd_bus_message_enter_container(reply, 'a', "{ss}") <= 0)
        return { AuthorisationAnswer::unavailable, "polkit sent an answer that cannot be read" };
    for (;;)
    {
        // Returns 0 at the end of the array, which ends the loop; a negative value is a parse
        // failure. Each entry must be left again before the next one can be entered.
        const int entered = sd_bus_message_enter_container(reply, 'e', "ss");
        if (entered < 0)
            return { AuthorisationAnswer::unavailable, "polkit sent an answer that cannot be read" };
        if (entered == 0)
            break;
        const char *key = nullptr, *value = nullptr;
        if (sd_bus_message_read(reply, "ss", &key, &value) < 0 || sd_bus_message_exit_container(reply) < 0)
            return { AuthorisationAnswer::unavailable, "polkit sent an answer that cannot be read" };
        if (std::strcmp(key, "polkit.dismissed") == 0 && value != nullptr && value[0] != '\0')
            dismissed = true;
    }
    // The order matters: a grant wins over the rest, and dismissal is tested before the challenge
    // so that a reply with both is reported as dismissed and not as a plain denial.
    if (authorised)
        return { AuthorisationAnswer::granted, "polkit allowed it" };
    if (dismissed)
        return { AuthorisationAnswer::dismissed, "the authentication dialog was dismissed" };
    if (challenge)
        return { AuthorisationAnswer::denied, "authentication is required and no authentication agent gave it" };
    return { AuthorisationAnswer::denied, "polkit does not allow it for this user" };
}

// Runs inside sd_bus_process() on the thread that waits in check(), so Pending needs no lock.
// `done` is what ends that thread's loop.
int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* pending = static_cast<Pending*>(userdata);
    pending->result = readReply(reply, pending->timedOut);
    pending->done = true;
    return 0;
}

// The pid separates processes and the counter separates questions within one, for example
// "va-helper-4242-1" and then "va-helper-4242-2". The counter is atomic because check() may run on
// several threads.
std::string nextCancellationId()
{
    static std::atomic<std::uint64_t> counter{ 0 };
    return "va-helper-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}
} // namespace

std::optional<std::uint64_t> processStartTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name (field 2) is in parentheses and may hold spaces and parentheses itself.
    const auto close = line.rfind(')');
    // Searching from the end finds the parenthesis that really closes the name: in "42 (a) b) S 1"
    // the name is "a) b".
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // The first field after the name is number 3, the process state, so counting starts there.
    for (int number = 3; fields >> field; ++number)
        if (number == 22)
        {
            // stoull throws on text that is not a number and on overflow; both count as no start
            // time.
            try
            {
                return std::stoull(field);
            }
            catch (const std::exception&)
            {
                return std::nullopt;
            }
        }
    return std::nullopt;
}

// The order of steps carries the guarantee: take the pidfd, read /proc, then ask whether the
// pidfd's process still exists. Checking before reading would leave a gap in which the pid could
// change hands. `why` is written only when nothing is returned.
std::optional<AuthorisationSubject> peerSubject(int socketFd, pid_t pid, uid_t uid, std::string& why)
{
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) != 0)
        pidfd = -1;

    const auto start = processStartTime(pid);
    const auto effective = effectiveUid(pid);
    bool alive = start.has_value() && effective.has_value();
    // Signal 0 delivers nothing and only tests for existence. Only ESRCH means the process is
    // gone; a refusal such as EPERM still proves that it exists.
    if (alive && pidfd >= 0)
    {
        // While the peer has not been reaped its pid cannot be given to another process: what was read
        // above is of the peer itself.
        alive = ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno != ESRCH;
    }
    if (pidfd >= 0)
        ::close(pidfd);

    if (!alive)
    {
        why = "the process has ended";
        return std::nullopt;
    }
    // Applies with or without a pidfd. A peer that connected as uid 1000 and has since become
    // effective uid 0 is turned away here.
    if (*effective != uid)
    {
        why = "process " + std::to_string(pid) + " now runs as uid " + std::to_string(*effective);
        return std::nullopt;
    }
    return AuthorisationSubject{ pid, *start, uid };
}

const char* answerName(AuthorisationAnswer answer)
{
    switch (answer)
    {
    case AuthorisationAnswer::granted: return "granted";
    case AuthorisationAnswer::denied: return "denied";
    case AuthorisationAnswer::dismissed: return "dismissed";
    case AuthorisationAnswer::unavailable: return "unavailable";
    case AuthorisationAnswer::cancelled: return "cancelled";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new answer lacks a case.
    return "unavailable";
}

// Non-blocking, so that cancel() can never stall its caller, and close-on-exec, so that programs
// started later do not inherit it.
CancelFlag::CancelFlag() : descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (descriptor < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

CancelFlag::~CancelFlag() { ::close(descriptor); }

// Adds one to the eventfd's counter, which makes it readable. Nothing here reads the counter back,
// so the flag stays set for good and repeated calls are harmless. A write could fail for a full
// counter, but the descriptor is readable by then anyway.
void CancelFlag::cancel()
{
    const std::uint64_t one = 1;
    (void)!::write(descriptor, &one, sizeof one);
}

bool CancelFlag::isCancelled() const
{
    // A zero timeout makes this a plain test that does not consume the event. A failed poll counts
    // as not cancelled.
    pollfd p{ descriptor, POLLIN, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

PolkitAuthority::PolkitAuthority(std::string busAddress, std::chrono::milliseconds timeout)
    : busAddress(std::move(busAddress)),
      timeout(timeout)
{}

AuthorisationResult PolkitAuthority::check(const AuthorisationSubject& subject, const std::string& actionId,
                                           bool allowInteraction, const CancelFlag& cancel)
{
    // A question withdrawn beforehand costs no bus connection.
    if (cancel.isCancelled())
        return { AuthorisationAnswer::cancelled, "the question was withdrawn" };

    sd_bus* raw = nullptr;
    int r = 0;
    if (busAddress.empty())
        r = sd_bus_open_system(&raw);
    else
    {
        r = sd_bus_new(&raw);
        if (r >= 0)
        {
            sd_bus_set_address(raw, busAddress.c_str());
            // Makes sd_bus_start() say Hello to a message bus; without it the connection would be
            // treated as a direct one between two peers.
            sd_bus_set_bus_client(raw, 1);
            r = sd_bus_start(raw);
        }
    }
    // Takes ownership before r is examined, so that a connection that was created but failed to
    // start is released too.
    Bus bus(raw);
    if (r < 0)
        return { AuthorisationAnswer::unavailable, "no system bus (" + errorText(r) + ")" };

    sd_bus_message* rawCall = nullptr;
    r = sd_bus_message_new_method_call(bus.get(), &rawCall, polkitService, polkitPath, polkitInterface,
                                       "CheckAuthorization");
    Message call(rawCall);
    const std::string cancellationId = nextCancellationId();
    // The subject is a kind and three dictionary entries, each given as key, variant type and
    // value. The types are part of polkit's interface: u for the pid, t for the start time, i for
    // the uid.
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "(sa{sv})", "unix-process", 3, "pid", "u",
                                  static_cast<std::uint32_t>(subject.pid), "start-time", "t", subject.startTime, "uid",
                                  "i", static_cast<std::int32_t>(subject.uid));
    // The 0 is the number of detail entries, so the dictionary is empty and the flags follow
    // directly.
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "sa{ss}us", actionId.c_str(), 0,
                                  allowInteraction ? allowUserInteraction : 0u, cancellationId.c_str());
    if (r < 0)
        return { AuthorisationAnswer::unavailable, "cannot build the polkit question (" + errorText(r) + ")" };

    // Declared before the slot on purpose: locals are destroyed in reverse order, so the slot
    // drops the callback before the Pending it points to disappears.
    Pending pending;
    sd_bus_slot* rawSlot = nullptr;
    // sd-bus counts in microseconds: the default of 5 minutes is 300000 ms, which becomes
    // 300000000.
    const auto timeoutMicroseconds = static_cast<std::uint64_t>(timeout.count()) * 1000u;
    r = sd_bus_call_async(bus.get(), &rawSlot, call.get(), onReply, &pending, timeoutMicroseconds);
    Slot slot(rawSlot);
    if (r < 0)
        return { AuthorisationAnswer::unavailable, "cannot ask polkit (" + errorText(r) + ")" };

    // Withdraws the question (polkit also closes a dialog it opened for it) before the connection goes.
    auto withdraw = [&] {
        // A blocking call whose outcome is ignored, because the answer to the caller is already
        // settled by then.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(bus.get(), polkitService, polkitPath, polkitInterface, "CancelCheckAuthorization", &error,
                           nullptr, "s", cancellationId.c_str());
        sd_bus_error_free(&error);
    };

    while (!pending.done)
    {
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0)
            return { AuthorisationAnswer::unavailable, "lost the system bus (" + errorText(r) + ")" };
        // A positive result means that work was done and more may be buffered. Polling now could
        // sleep on data already read from the socket, so the loop polls only after a 0.
        if (r > 0)
            continue;
        if (pending.done)
            break;

        std::uint64_t until = UINT64_MAX;
        sd_bus_get_timeout(bus.get(), &until);
        int waitMs = -1;
        if (until != UINT64_MAX)
        {
            const auto now = monotonicMicroseconds();
            // Rounds up, so 1500 microseconds left give 2 ms; rounding down would wake too early
            // and spin until the deadline. The cap keeps the value within an int.
            waitMs = until <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 1u << 30));
        }
        pollfd fds[2] = { { sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0 },
                          { cancel.fd(), POLLIN, 0 } };
        // After EINTR both revents are still 0 from the initialiser, so the loop simply goes round
        // again.
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR)
            return { AuthorisationAnswer::unavailable, std::string("poll: ") + std::strerror(errno) };
        // Tested before the bus is processed again, so a cancellation wins over a reply that
        // became readable in the same wake-up.
        if (fds[1].revents & POLLIN)
        {
            withdraw();
            return { AuthorisationAnswer::cancelled, "the question was withdrawn" };
        }
    }
    // The expired timeout ended only the wait on this side, so polkit has to be told separately.
    if (pending.timedOut)
        withdraw();
    return pending.result;
}
} // namespace platform
