#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
// Runs the function in a forked child that has dropped to uid/gid 65534 when the tests run as root (as
// in CI), and returns its result; -1 when the child could not drop privileges or died. The folders the
// child uses must be reachable by others (mode 0755 along the way).
inline int runAsNobody(const std::function<int()>& function)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            _exit(255);
        _exit(function() & 0x7f);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}
} // namespace testsupport
