#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Whether a local user may do a privileged thing: polkit decides, for the process that asks.
//
// On Linux a program's identity cannot be established against the user who runs it (LD_PRELOAD, or a
// socket connected by one program and used after an exec or by a child), so the privileged helper does not
// trust the program: it asks the polkit authority whether the requesting *process* (and so its user and
// session) holds the action. The desktop's authentication agent may then ask the user for a password.
namespace platform
{
// The process polkit decides for: a "unix-process" subject.
struct AuthorisationSubject
{
    pid_t pid = 0;
    std::uint64_t startTime = 0; // field 22 of /proc/PID/stat: clock ticks after boot; guards against pid reuse
    uid_t uid = 0;               // from SO_PEERCRED, never read back from /proc
};

// Field 22 of /proc/PID/stat, nothing when the process is gone or the file cannot be read.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// The subject for the peer of a connected Unix-domain socket: pid and uid from SO_PEERCRED, the start time
// read now. Where the kernel hands out a pidfd of the peer (SO_PEERPIDFD), the start time is taken only
// while that very process is known to be alive, so that a pid reused since the connect never stands in for
// it; elsewhere /proc/PID must belong to the peer's uid. Nothing, and the reason, when it cannot be told.
std::optional<AuthorisationSubject> peerSubject(int socketFd, pid_t pid, uid_t uid, std::string& why);

// What an authority answered.
enum class AuthorisationAnswer
{
    granted,
    denied,      // the authority said no (also: authentication was needed and nobody could give it)
    dismissed,   // the user closed the authentication dialog
    unavailable, // no authority could be asked, or it failed
    cancelled    // the caller withdrew the question
};

struct AuthorisationResult
{
    AuthorisationAnswer answer = AuthorisationAnswer::unavailable;
    std::string detail; // why, in a few words, for the log and the refusal text
};

const char* answerName(AuthorisationAnswer answer);

// Withdraws a question that is still being decided, from another thread: an eventfd that an authority
// may poll beside its own work.
class CancelFlag
{
public:
    CancelFlag();
    ~CancelFlag();
    CancelFlag(const CancelFlag&) = delete;
    CancelFlag& operator=(const CancelFlag&) = delete;

    void cancel();
    bool isCancelled() const;
    int fd() const { return descriptor; } // readable once cancelled

private:
    int descriptor;
};

class Authority
{
public:
    virtual ~Authority() = default;

    // Whether the subject holds the action. With `allowInteraction` the authority may have the user
    // authenticate, so this can take as long as the user does. Blocks; callable from several threads at
    // once; returns `cancelled` soon after `cancel` is set.
    virtual AuthorisationResult check(const AuthorisationSubject& subject, const std::string& actionId,
                                      bool allowInteraction, const CancelFlag& cancel) = 0;
};

// The polkit authority on the system bus (org.freedesktop.PolicyKit1.Authority.CheckAuthorization, over
// sd-bus, one bus connection per question). A question still open after `timeout` is withdrawn
// (CancelCheckAuthorization, which also closes a dialog still open) and answers `unavailable`.
class PolkitAuthority final : public Authority
{
public:
    // `busAddress` empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS, else its standard socket).
    explicit PolkitAuthority(std::string busAddress = {}, std::chrono::milliseconds timeout = std::chrono::minutes(5));

    AuthorisationResult check(const AuthorisationSubject& subject, const std::string& actionId, bool allowInteraction,
                              const CancelFlag& cancel) override;

private:
    std::string busAddress;
    std::chrono::milliseconds timeout;
};
} // namespace platform
