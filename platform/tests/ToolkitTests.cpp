/*
 * Tests three small platform helpers: FileDescriptor, which owns a descriptor, the hex and errno
 * text functions, and spawnAndWait(), which runs a program and returns how it ended. Ownership is
 * checked by asking the kernel whether a descriptor number is still open. The spawn tests run real
 * programs such as sh, printf and cat and compare the start error, exit status, signal and
 * captured output.
 */
#include "platform/FileDescriptor.h"
#include "platform/Spawn.h"
#include "platform/Text.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

using namespace platform;
using testsupport::TempFolder;

namespace
{
// F_GETFD changes nothing and fails with EBADF on a closed number. The kernel hands out the lowest
// free number, so a closed descriptor has to be checked before anything else is opened.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
} // namespace

TEST(FileDescriptorTest, ClosesOnceWhateverPathItsOwnershipTakes)
{
    const int first = openNull();
    {
        FileDescriptor owner(first);
        FileDescriptor moved(std::move(owner));
        // The moved-from owner must be empty, or both destructors would close the same number.
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), first);
        EXPECT_TRUE(isOpen(first));
    }
    EXPECT_FALSE(isOpen(first)) << "the last owner closes it";

    const int second = openNull();
    const int third = openNull();
    FileDescriptor target(second);
    target = FileDescriptor(third);
    EXPECT_FALSE(isOpen(second)) << "assignment closes what was held";
    EXPECT_EQ(target.get(), third);

    const int given = target.release();
    EXPECT_FALSE(target);
    EXPECT_TRUE(target.close()) << "nothing held, nothing to fail";
    EXPECT_TRUE(isOpen(given)) << "release gives it up without closing";
    EXPECT_TRUE(FileDescriptor(given).close());
    EXPECT_FALSE(isOpen(given));
}

TEST(TextTest, HexAndErrnoText)
{
    // 0x00 and 0x0f show that each byte gives two digits, leading zero included.
    const unsigned char bytes[] = { 0x00, 0x0f, 0xa5, 0xff };
    EXPECT_EQ(hexEncode(bytes, sizeof bytes), "000fa5ff");
    EXPECT_EQ(hexEncode(bytes, sizeof bytes, true), "000FA5FF");
    EXPECT_EQ(hexEncode(bytes, 0), "");
    EXPECT_EQ(errnoText(ENOENT), "No such file or directory");
}

TEST(SpawnTest, ExitStatusSignalAndStartFailure)
{
    TempFolder tmp;
    const auto missing = (tmp / "no-such-program").string();
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        // 0 when the program could be started, otherwise an errno value, with exitStatus empty and
        // signal 0. A program ended by a signal has no exit status either.
        int spawnError;
        std::optional<int> exitStatus;
        int signal;
    } cases[] = {
        { "exit status", { "sh", "-c", "exit 7" }, 0, 7, 0 },
        { "ended by a signal", { "sh", "-c", "kill -TERM $$" }, 0, std::nullopt, SIGTERM },
        { "missing program", { missing }, ENOENT, std::nullopt, 0 },
        { "no arguments", {}, EINVAL, std::nullopt, 0 },
    };
    for (const auto& c : cases)
    {
        const auto result = spawnAndWait(c.arguments);
        EXPECT_EQ(result.spawnError, c.spawnError) << c.name;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.signal, c.signal) << c.name;
    }
}

TEST(SpawnTest, ArgumentsReachTheProgramAsTheyAre)
{
    // No shell between: quotes, semicolons and dollars are plain characters of one argument.
    SpawnOptions options;
    options.output = SpawnOptions::Stream::capture;
    // printf repeats its format for the arguments left over, so "%s|" marks where each of the four
    // ended.
    const auto result = spawnAndWait({ "printf", "%s|", "a b", "x; echo no", "$HOME", "'q'" }, options);
    EXPECT_TRUE(result.exited(0));
    EXPECT_EQ(result.output, "a b|x; echo no|$HOME|'q'|");
}

TEST(SpawnTest, StreamsAreCapturedDiscardedOrFedNothing)
{
    // The script writes to both streams, reads its input to the end and prints its folder, so one
    // run exercises each of the options set below.
    const std::string script = "echo out; echo err >&2; cat; pwd";
    struct Case
    {
        const char* name;
        SpawnOptions::Stream output, error;
        std::string expected;
    } cases[] = {
        { "output only", SpawnOptions::Stream::capture, SpawnOptions::Stream::discard, "out\n<folder>\n" },
        { "error only", SpawnOptions::Stream::discard, SpawnOptions::Stream::capture, "err\n" },
        { "both in one text", SpawnOptions::Stream::capture, SpawnOptions::Stream::capture, "out\nerr\n<folder>\n" },
    };
    TempFolder tmp;
    // pwd may print the resolved path, so the expected text uses that too, in case the temporary
    // folder is reached through a link.
    const auto folder = std::filesystem::canonical(tmp.path()).string();
    for (const auto& c : cases)
    {
        SpawnOptions options;
        options.input = SpawnOptions::Stream::discard; // cat ends at once
        options.output = c.output;
        options.error = c.error;
        options.workingFolder = tmp.path();
        auto expected = c.expected;
        // "error only" has no placeholder to fill; 8 is the length of "<folder>".
        if (auto at = expected.find("<folder>"); at != std::string::npos)
            expected.replace(at, 8, folder);
        const auto result = spawnAndWait({ "sh", "-c", script }, options);
        EXPECT_TRUE(result.exited(0)) << c.name;
        EXPECT_EQ(result.output, expected) << c.name;
    }
}

TEST(SpawnTest, CaptureBeyondTheLimitIsDroppedButTheProgramRunsToItsEnd)
{
    SpawnOptions options;
    options.output = SpawnOptions::Stream::capture;
    options.captureLimit = 10;
    // Far more than a pipe holds: a reader that stopped reading would leave the program blocked.
    const auto result = spawnAndWait({ "sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; exit 3" }, options);
    // Status 3 comes from the command after the pipeline, so it shows that the shell got past the
    // 300000 bytes.
    EXPECT_TRUE(result.exited(3));
    EXPECT_EQ(result.output, std::string(10, 'x'));
}
