/*
 * Tests platform::SingleInstance against real Unix sockets in temporary folders. The first start()
 * on a folder becomes primary; a later start() on the same folder delivers its arguments to the
 * primary's receiver and reports handedOver. The instances are all objects inside the one test
 * process; only the foreign user's connection is made elsewhere, through runAsNobody. Received
 * collects what arrives and is declared before the instance that calls it, so that it is destroyed
 * after it.
 */
#include "platform/SingleInstance.h"

#include "testsupport/AsNobody.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using platform::SingleInstance;
using testsupport::TempFolder;

namespace
{
// What the primary's receiver heard, waited for across threads.
struct Received
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> launches;

    SingleInstance::Receiver receiver()
    {
        // The closure keeps a plain pointer to this object, so the Received must outlive the
        // instance it is given to. The lock lets the instance call it from a thread other than the
        // one that reads count().
        return [this](std::vector<std::string> arguments) {
            std::lock_guard<std::mutex> hold(lock);
            launches.push_back(std::move(arguments));
            changed.notify_all();
        };
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return launches.size();
    }
};
} // namespace

TEST(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheFirstAndExits)
{
    TempFolder temp;
    const auto folder = temp.path() / "veltrane-audio";
    Received received;
    SingleInstance first(folder);
    // The primary's own arguments do not go to its receiver: the count below is 1, not 2, after
    // the second launch.
    ASSERT_EQ(first.start({ "--skip-helper" }, received.receiver()), SingleInstance::Role::primary) << first.error();

    struct stat info = {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The test never creates the folder, so the mode is the instance's doing. The mask drops the
    // file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Spaces, an empty argument and non-ASCII text arrive unchanged and in order.
    const std::vector<std::string> arguments = { "veltraneaudio://h?screen_id=downloads", "", "two words", "Größe" };
    SingleInstance second(folder);
    EXPECT_EQ(second.start(arguments, {}), SingleInstance::Role::handedOver) << second.error();
    // No wait comes before the count, so the test relies on the receiver having run by the time
    // start() reports handedOver.
    ASSERT_EQ(received.count(), 1u);
    EXPECT_EQ(received.launches[0], arguments);

    SingleInstance third(folder);
    EXPECT_EQ(third.start({}, {}), SingleInstance::Role::handedOver) << third.error();
    ASSERT_EQ(received.count(), 2u);
    EXPECT_TRUE(received.launches[1].empty());
}

TEST(SingleInstanceTest, RunsInDifferentRuntimeFoldersGoSideBySide)
{
    TempFolder temp;
    SingleInstance one(temp.path() / "a" / "veltrane-audio");
    SingleInstance two(temp.path() / "b" / "veltrane-audio");
    std::filesystem::create_directories(temp.path() / "a");
    std::filesystem::create_directories(temp.path() / "b");
    EXPECT_EQ(one.start({}, {}), SingleInstance::Role::primary) << one.error();
    EXPECT_EQ(two.start({}, {}), SingleInstance::Role::primary) << two.error();
}

TEST(SingleInstanceTest, AnInstanceThatEndedLeavesNoClaimBehind)
{
    TempFolder temp;
    const auto folder = temp.path() / "veltrane-audio";
    {
        SingleInstance first(folder);
        ASSERT_EQ(first.start({}, {}), SingleInstance::Role::primary) << first.error();
    }
    // A socket file left by a killed instance does not stop the next start either.
    const auto stale = folder / "instance.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    // bind() fails with EADDRINUSE when the path exists, so success here also shows that the ended
    // instance left no file of this name but did leave the folder. Closing the descriptor does not
    // unlink the file, which is what makes it stale.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    Received received;
    SingleInstance next(folder);
    ASSERT_EQ(next.start({}, received.receiver()), SingleInstance::Role::primary) << next.error();
    SingleInstance later(folder);
    EXPECT_EQ(later.start({ "x" }, {}), SingleInstance::Role::handedOver) << later.error();
    EXPECT_EQ(received.count(), 1u);
}

TEST(SingleInstanceTest, AFolderOthersMayEnterIsRefused)
{
    TempFolder temp;
    const auto folder = temp.path() / "veltrane-audio";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // mkdir's mode is cut down by the umask, for example from 0755 to 0700 under 077, which would
    // be no folder to refuse; chmod sets the exact bits.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    SingleInstance instance(folder);
    EXPECT_EQ(instance.start({}, {}), SingleInstance::Role::failed);
    EXPECT_NE(instance.error().find("closed to others"), std::string::npos) << instance.error();
}

TEST(SingleInstanceTest, APeerOfAnotherUserIsNotHeard)
{
    REQUIRE_ROOT("another user's connection needs a second uid");
    TempFolder temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const auto folder = temp.path() / "veltrane-audio";
    Received received;
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}, received.receiver()), SingleInstance::Role::primary) << first.error();
    // Opened up only so that the other user can reach the socket at all.
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(first.socketPath().c_str(), 0666), 0);

    const auto socketPath = first.socketPath();
    const int result = testsupport::runAsNobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        // 2 keeps a failed connection apart from 0; otherwise a socket the other user could not
        // even reach would pass for one that gave no answer.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return 2;
        const char message[] = { 0, 0, 0, 1, 'x' };
        // The instance may have closed already. MSG_NOSIGNAL turns the SIGPIPE that would end the
        // child into an error result, which is ignored.
        [[maybe_unused]] const auto sent = ::send(fd, message, sizeof(message), MSG_NOSIGNAL);
        char answer = 0;
        // The instance closes without an answer (a reset, as the sent bytes were never read).
        return ::recv(fd, &answer, 1, 0) <= 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(received.count(), 0u);

    // The instance still serves its own user afterwards.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    SingleInstance second(folder);
    EXPECT_EQ(second.start({ "y" }, {}), SingleInstance::Role::handedOver) << second.error();
    EXPECT_EQ(received.count(), 1u);
}
