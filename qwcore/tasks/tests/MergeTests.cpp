/*
 * Joins part files into one destination with real files in temporary folders, and checks the
 * arithmetic of a progress record. The merge tests make repeatable bytes, write them as part files
 * and work out the expected text and digest without the merge, then compare file, checksum and
 * byte count. A merge that is to be held runs on a second thread, while the test thread steers it
 * with pause, resume and stop. A merge object keeps its state after the call returns, which is why
 * the tests read checksum and flags from it afterwards.
 */
#include "qwcore/tasks/InstallProgress.h"
#include "qwcore/tasks/Merge.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/tasks/tests/support/SmallTmpfs.h"
#include "qwcore/tasks/tests/support/Waiting.h"
#include "testsupport/AsNobody.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <random>

namespace
{
using qwcore::Tasks::InstallProgress;
using qwcore::Tasks::Merge;
using qwcore::Tasks::TaskOutcome;
using testsupport::mustEndSoon;
using testsupport::TempFolder;
namespace fs = std::filesystem;
using Path = VACore::Filesystem::Path;

// Digests the whole text in a single update, so a merge that feeds its digest piece by piece has
// to arrive at the same hex string.
std::string mergeMd5(const std::string& bytes)
{
    qwcore::Md5Checksum digest;
    digest.update(bytes.data(), bytes.size());
    return digest.getHex();
}

// The mt19937 sequence is fixed by the C++ standard, so a seed gives the same bytes in every run
// and a failure can be repeated. Callers give parts different seeds; with equal contents, swapped
// parts would go unnoticed. The cast keeps the low eight bits of a number.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Writes each text as a part file "N.part" in the folder and gives their paths.
std::vector<Path> writeParts(const fs::path& folder, const std::vector<std::string>& contents)
{
    std::vector<Path> parts;
    for (std::size_t i = 0; i < contents.size(); ++i)
    {
        const auto path = folder / (std::to_string(i) + ".part");
        testsupport::writeFile(path, contents[i]);
        parts.emplace_back(path.string());
    }
    return parts;
}

// Turns the exception that getChecksum throws before a result exists into a plain value, so a test
// can compare its text. An exception that is not a std::runtime_error passes through and fails the
// test.
std::string checksumError(const Merge& merge)
{
    try
    {
        merge.getChecksum();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "no error";
}

// The three parts add up to 200000 + 131072 + 7 = 331079 bytes. Byte count and digest must also be
// right for the single part, though it is moved and not copied.
TEST(Merge, JoinsThePartsInOrderAndDigestsWhatItWrote)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> parts;
    };
    // Parts longer than one copy block, a single part (moved, not copied) and none at all.
    const std::vector<Case> cases{
        { "three parts", { randomBytes(200000, 1), randomBytes(131072, 2), randomBytes(7, 3) } },
        { "one part", { randomBytes(300000, 4) } },
        { "no parts", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto parts = writeParts(folder.path(), c.parts);
        const auto destination = folder / "file.bin";
        // The old text has to vanish completely. With no parts the expected content is empty, so a
        // merge that failed to truncate would leave these 38 bytes behind.
        testsupport::writeFile(destination, "an earlier, longer attempt at the file");
        std::string expected;
        for (const auto& part : c.parts)
            expected += part;

        auto merge = std::make_unique<Merge>();
        EXPECT_EQ(merge->merge(parts, Path(destination.string())), TaskOutcome::completed);

        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, hundreds of
        // thousands of random bytes, on a mismatch.
        EXPECT_TRUE(testsupport::readFile(destination) == expected);
        EXPECT_EQ(merge->getChecksum(), mergeMd5(expected));
        EXPECT_EQ(merge->getBytesMerged(), expected.size());
        EXPECT_TRUE(merge->isFinished());
        EXPECT_FALSE(merge->isRunning());
        for (const auto& part : parts)
            EXPECT_EQ(fs::exists(part.fsPath()), c.parts.size() != 1) << part.text(); // only a single part is moved
    }
}

TEST(Merge, RefusesWhatWouldLoseOrCorruptDataAndTouchesNothing)
{
    struct Case
    {
        const char* name;
        // Runs after the parts are written and before the merge, and puts one obstacle in its way.
        std::function<void(const fs::path& folder, std::vector<Path>& parts, const fs::path& destination)> arrange;
    };
    const std::vector<Case> cases{
        { "a part is missing",
          [](const fs::path&, std::vector<Path>& parts, const fs::path& destination) {
              // The path stays in the list, so the merge is asked for a file that is gone. It has
              // to notice this before it opens the destination, or "kept" would be lost.
              fs::remove(parts[1].fsPath());
              testsupport::writeFile(destination, "kept");
          } },
        { "a folder is where the file belongs",
          [](const fs::path&, std::vector<Path>&, const fs::path& destination) {
              fs::create_directories(destination);
              testsupport::writeFile(destination / "inside.txt", "kept");
          } },
        { "a link is where the file belongs",
          [](const fs::path& folder, std::vector<Path>&, const fs::path& destination) {
              testsupport::writeFile(folder / "elsewhere.txt", "kept");
              // Writing through the link would overwrite elsewhere.txt, a file the caller never
              // named.
              fs::create_symlink(folder / "elsewhere.txt", destination);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto parts = writeParts(folder.path(), { "abc", "def" });
        const auto destination = folder / "file.bin";
        c.arrange(folder.path(), parts, destination);

        auto merge = std::make_unique<Merge>();
        EXPECT_EQ(merge->merge(parts, Path(destination.string())), TaskOutcome::error);

        for (const auto& part : parts)
        {
            // In the missing-part case parts[1] no longer exists, so only the parts still present
            // are measured.
            if (fs::exists(part.fsPath()))
            {
                EXPECT_EQ(testsupport::readFile(part.fsPath()).size(), 3u);
            }
        }
        // is_directory follows links. The link here leads to a regular file, so that case takes
        // the else branch.
        if (fs::is_directory(destination))
            EXPECT_EQ(testsupport::readFile(destination / "inside.txt"), "kept");
        else
            EXPECT_EQ(testsupport::readFile(destination), "kept"); // through the link, the file it points at
        EXPECT_TRUE(merge->isFinished());
    }
}

TEST(Merge, APartThatCannotBeReadOrAFileThatCannotBeWrittenIsAnError)
{
    {
        SCOPED_TRACE("a part that cannot be read");
        TempFolder folder;
        auto parts = writeParts(folder.path(), { "abc" });
        fs::create_directories(folder / "unreadable.part"); // exists, yet gives no bytes
        // This makes two parts. A lone part would be moved, and the merge would never try to read
        // its bytes.
        parts.emplace_back((folder / "unreadable.part").string());
        auto merge = std::make_unique<Merge>();
        EXPECT_EQ(merge->merge(parts, Path((folder / "file.bin").string())), TaskOutcome::error);
    }
    {
        SCOPED_TRACE("a destination that runs full");
        // Stands after the first scope, so the unreadable part is tested whichever user runs this.
        REQUIRE_ROOT("mounting a small tmpfs needs root");
        TempFolder folder;
        // Declared after the folder, so it is destroyed before the folder that contains it.
        testsupport::SmallTmpfs disk(folder / "disk");
        if (!disk.isMounted())
            GTEST_SKIP() << "this machine does not allow a tmpfs mount here";
        // The parts lie outside the small disk, so only the joined file uses its space. Together
        // they are 1400000 bytes, and the merge has to fail before it has counted them all.
        const auto parts = writeParts(folder.path(), { randomBytes(700000, 5), randomBytes(700000, 6) });
        auto merge = std::make_unique<Merge>();
        EXPECT_EQ(merge->merge(parts, Path((folder / "disk" / "file.bin").string())), TaskOutcome::error);
        EXPECT_LT(merge->getBytesMerged(), 1400000u);
    }
}

TEST(Merge, PauseHoldsItAndStopEndsItLeavingThePartialFile)
{
    TempFolder folder;
    const auto content = randomBytes(3 * 131072, 7);
    const auto parts = writeParts(folder.path(), { content.substr(0, 131072), content.substr(131072) });
    const auto destination = folder / "file.bin";
    auto merge = std::make_unique<Merge>();
    // A merge that never started and one that is under way give different messages; the second is
    // checked below.
    EXPECT_EQ(checksumError(*merge), "Merge has not finished yet");

    // A pause that comes before the merge holds it at its first block.
    merge->pause();
    // std::launch::async is needed: a deferred call would start only when its result is asked for,
    // so isRunning would never become true.
    auto running = std::async(std::launch::async, [&] { return merge->merge(parts, Path(destination.string())); });
    // The new thread may not have entered merge yet. Without this wait the checksum message could
    // still be the one for a merge that has not started.
    ASSERT_TRUE(testsupport::eventually([&] { return merge->isRunning(); }));
    EXPECT_EQ(checksumError(*merge), "Merge is in progress");
    EXPECT_EQ(merge->getBytesMerged(), 0u);

    merge->stop(); // also lifts the pause
    EXPECT_EQ(mustEndSoon(running, "the stopped merge"), TaskOutcome::stopped);
    EXPECT_TRUE(fs::is_regular_file(destination));
    EXPECT_LT(fs::file_size(destination), content.size());
    // The parts must outlive a stopped merge so that it can be tried again; the merges below read
    // the same files.
    for (const auto& part : parts)
        EXPECT_TRUE(fs::exists(part.fsPath()));

    // A stop that comes before the merge ends it at once, before anything is written.
    auto stoppedEarly = std::make_unique<Merge>();
    // The stop is remembered: merge does not clear it on entry.
    stoppedEarly->stop();
    EXPECT_EQ(stoppedEarly->merge(parts, Path((folder / "other.bin").string())), TaskOutcome::stopped);
    EXPECT_FALSE(fs::exists(folder / "other.bin"));

    // Paused and resumed, a merge completes.
    auto resumed = std::make_unique<Merge>();
    resumed->pause();
    // The destination still holds the partial file of the stopped merge, so this run also shows
    // that it starts afresh and does not append.
    auto again = std::async(std::launch::async, [&] { return resumed->merge(parts, Path(destination.string())); });
    ASSERT_TRUE(testsupport::eventually([&] { return resumed->isRunning(); }));
    resumed->resume();
    EXPECT_EQ(mustEndSoon(again, "the resumed merge"), TaskOutcome::completed);
    EXPECT_TRUE(testsupport::readFile(destination) == content);
    EXPECT_EQ(resumed->getChecksum(), mergeMd5(content));
}

// The percentage is capped, so 120 of 100 gives 100. The whole number is cut and not rounded: 999
// of 1000 is 99.9 and shows as 99, so an unfinished transfer does not read as 100.
TEST(InstallProgress, PercentsAndCompletion)
{
    struct Case
    {
        std::uint64_t done, total;
        float percent;
        int whole;
        bool complete;
    };
    const std::vector<Case> cases{
        { 0, 0, 0.0f, 0, true },     // nothing to do and nothing done
        { 5, 0, 100.0f, 100, true }, // bytes done against a total of 0: complete, not a division by zero
        { 0, 10, 0.0f, 0, false },       { 1, 3, 100.0f / 3.0f, 33, false },
        { 999, 1000, 99.9f, 99, false }, { 120, 100, 100.0f, 100, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        const InstallProgress progress("Library.zip", c.done, c.total);
        EXPECT_FLOAT_EQ(progress.getPercent(), c.percent);
        EXPECT_EQ(progress.getPercentInt(), c.whole);
        EXPECT_EQ(progress.isComplete(), c.complete);
    }

    // The copy must share nothing with its source: after 30 more bytes the source stands at 40 of
    // 40, the copy still at 10.
    InstallProgress source("First.zip", 10, 40);
    InstallProgress copy(source);
    source.setFileName("Second.zip");
    source.addBytesDone(30);
    EXPECT_EQ(copy.getFileName(), "First.zip");
    EXPECT_EQ(copy.getBytesDone(), 10u);
    copy = source;
    EXPECT_EQ(copy.getFileName(), "Second.zip");
    EXPECT_EQ(copy.getBytesDone(), 40u);
    EXPECT_EQ(copy.getBytesTotal(), 40u);
    EXPECT_TRUE(copy.isComplete());
}
} // namespace
