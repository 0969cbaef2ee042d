#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace testsupport
{
inline constexpr uid_t nobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Runs the function in a forked child that has dropped to uid/gid 65534 (no supplementary groups) when the
// tests run as root (as in CI), and returns its result; -1 when the child could not drop privileges or
// died. The folders the child uses must be reachable by others (mode 0755 along the way).
inline int runAsNobody(const std::function<int()>& function)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        if (isRoot()
            && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0))
            ::_exit(255);
        ::_exit(function() & 0x7f);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}
} // namespace testsupport

// Skips the running test, giving the reason, unless the tests run as root.
#define REQUIRE_ROOT(reason)                                                                                           \
    switch (0)                                                                                                         \
    case 0:                                                                                                            \
    default:                                                                                                           \
        if (::testsupport::isRoot())                                                                                   \
            ;                                                                                                          \
        else                                                                                                           \
            GTEST_SKIP() << "needs root " << reason
