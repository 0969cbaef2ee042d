#include "platform/SocketActivation.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Each case runs in a child process: the activation protocol is about the process's own descriptors,
// environment and pid.
namespace
{
// Puts `fd` at descriptor 3 with LISTEN_FDS=1 for this process, then asks for the passed socket.
// Exit code: 0 when the expected answer came and the variables are gone.
[[noreturn]] void activatedWith(int fd, bool expectSocket)
{
    if (fd != 3 && ::dup2(fd, 3) != 3)
        _exit(10);
    setenv("LISTEN_FDS", "1", 1);
    setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    std::string problem;
    const auto passed = platform::passedListeningSocket(&problem);
    if (std::getenv("LISTEN_FDS") != nullptr || std::getenv("LISTEN_PID") != nullptr)
        _exit(11);
    if (expectSocket)
        _exit(passed == 3 ? 0 : 12);
    _exit(!passed && !problem.empty() ? 0 : 13);
}

int unixSocket(const std::filesystem::path& path, bool listening)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (listening)
        ::listen(fd, 1);
    return fd;
}
} // namespace

TEST(SocketActivationTest, PassedListeningUnixSocketIsTaken)
{
    testsupport::TempFolder tmp;
    EXPECT_EXIT(activatedWith(unixSocket(tmp / "a.sock", true), true), ::testing::ExitedWithCode(0), "");
}

TEST(SocketActivationTest, OtherPassedDescriptorsAreNotTaken)
{
    testsupport::TempFolder tmp;
    EXPECT_EXIT(activatedWith(unixSocket(tmp / "b.sock", false), false), ::testing::ExitedWithCode(0), "")
        << "a socket that does not listen";
    EXPECT_EXIT(
        {
            int p[2];
            (void)!::pipe(p);
            activatedWith(p[0], false);
        },
        ::testing::ExitedWithCode(0), "")
        << "a pipe";
}

TEST(SocketActivationTest, NothingWithoutActivation)
{
    EXPECT_EXIT(
        {
            unsetenv("LISTEN_FDS");
            unsetenv("LISTEN_PID");
            std::string problem;
            _exit(!platform::passedListeningSocket(&problem) && problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            // Meant for another process (the parent that started this one, for example).
            setenv("LISTEN_FDS", "1", 1);
            setenv("LISTEN_PID", std::to_string(::getppid()).c_str(), 1);
            _exit(!platform::passedListeningSocket() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
