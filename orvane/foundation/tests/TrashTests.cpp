/*
 * Exercises moving files to the trash on a real file system: names, info records, permissions,
 * refusals and the choice of trash folder. The fixture redirects HOME to a temporary folder, so
 * ordinary tests find the home trash below it through trash(). The two tests that need another
 * user or another volume fork a child, change that process alone, and hand the outcome back as an
 * exit status the parent checks. Both are skipped unless run as root.
 */
#include "orvane/foundation/Trash.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

juce::File trashToFile(const fs::path& p) { return juce::File(juce::String::fromUTF8(p.c_str())); }

struct TrashFixture : ::testing::Test
{
    void SetUp() override
    {
        setenv("HOME", (temp / "home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        fs::create_directories(temp / "home");
        fs::create_directories(temp / "work");
    }
    fs::path trash() const { return temp / "home/.local/share/Trash"; }

    testsupport::TempFolder temp;
};

TEST_F(TrashFixture, FollowsTheFreedesktopLayout)
{
    const auto source = temp / "work" / "my notes%.txt";
    writeFile(source, "hello");

    ASSERT_TRUE(Orvane::moveToTrash(trashToFile(source)));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(readFile(trash() / "files/my notes%.txt"), "hello");
    EXPECT_EQ(fs::status(trash()).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto info = readFile(trash() / "info/my notes%.txt.trashinfo");
    // regex_match has to cover the whole record, so extra lines or a missing final line feed fail
    // too; group 1 captures the path.
    const std::regex expected("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(info, match, expected)) << info;
    // Only the file name is escaped here by hand: the space becomes %20 and the percent sign %25.
    // The temporary folder's own path is assumed to need no escaping.
    auto escaped = (temp / "work").string() + "/my%20notes%25.txt";
    EXPECT_EQ(match[1].str(), escaped);
}

TEST_F(TrashFixture, AnExistingNameGetsANumber)
{
    // Numbering starts at 2 and goes before the extension, so the second take.wav becomes take
    // 2.wav.
    for (int i = 0; i < 3; ++i)
    {
        writeFile(temp / "work/take.wav", "take " + std::to_string(i));
        ASSERT_TRUE(Orvane::moveToTrash(trashToFile(temp / "work/take.wav")));
    }
    EXPECT_EQ(readFile(trash() / "files/take.wav"), "take 0");
    EXPECT_EQ(readFile(trash() / "files/take 2.wav"), "take 1");
    EXPECT_EQ(readFile(trash() / "files/take 3.wav"), "take 2");
    EXPECT_TRUE(fs::exists(trash() / "info/take 3.wav.trashinfo"));
}

TEST_F(TrashFixture, FoldersAndTheDataHomeVariable)
{
    // With XDG_DATA_HOME set, the trash is data/Trash directly, without the .local/share part used
    // under HOME.
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    writeFile(temp / "work/folder/inner.txt", "x");
    ASSERT_TRUE(Orvane::moveToTrash(trashToFile(temp / "work/folder")));
    EXPECT_EQ(readFile(temp / "data/Trash/files/folder/inner.txt"), "x");
    EXPECT_EQ(Orvane::getTrashFolder(), trashToFile(temp / "data/Trash"));
}

TEST_F(TrashFixture, AMissingFileMovesNothing)
{
    EXPECT_FALSE(Orvane::moveToTrash(trashToFile(temp / "work/none.txt")));
    EXPECT_FALSE(Orvane::moveToTrashWithUniqueName(trashToFile(temp / "work/none.txt")));
    // A failed move must not leave a record that points to a file the trash does not hold.
    EXPECT_FALSE(fs::exists(trash() / "info/none.txt.trashinfo"));
}

TEST_F(TrashFixture, UniqueNameCarriesAUuidInBraces)
{
    writeFile(temp / "work/notes.txt", "n");
    ASSERT_TRUE(Orvane::moveToTrashWithUniqueName(trashToFile(temp / "work/notes.txt")));
    EXPECT_FALSE(fs::exists(temp / "work/notes.txt"));
    EXPECT_TRUE(fs::is_empty(temp / "work"));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(trash() / "files"))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    const std::regex pattern("notes\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}\\.txt");
    EXPECT_TRUE(std::regex_match(names[0], pattern)) << names[0];
    EXPECT_EQ(readFile(trash() / "files" / names[0]), "n");
}

TEST_F(TrashFixture, AnUnwritableTrashLeavesTheFileInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the files to another user";
    // Runs as an unprivileged user in a child, since root writes anywhere.
    fs::create_directories(trash() / "files");
    fs::create_directories(trash() / "info");
    writeFile(temp / "work/keep.txt", "k");
    // lchown changes a link itself rather than its target. The iterator does not yield the
    // starting folder, which is why that one is handed over separately below.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(temp.path().c_str(), 65534, 65534), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The group goes first, since after giving up the root user id the process may no longer
        // change its group. Exit status 2 marks a failed switch, 1 a failed check.
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            _exit(2);
        // Without write permission on info the record cannot be created, so the move must fail
        // before the file leaves its place.
        chmod((trash() / "info").c_str(), 0500);
        const bool moved = Orvane::moveToTrash(trashToFile(temp / "work/keep.txt"));
        chmod((trash() / "info").c_str(), 0700);
        // _exit ends the child without running destructors or the rest of the test program, which
        // would work on the temporary folder the parent still uses.
        _exit(!moved && readFile(temp / "work/keep.txt") == "k" && fs::is_empty(trash() / "files") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs in a child with a private mount namespace and a fresh tmpfs over /dev/shm, so that the volume's
// trash folders made here are seen by no other process.
TEST_F(TrashFixture, AFileOnAnotherVolumeGoesToThatVolumesTrash)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a private volume";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The mounts are made private recursively before the tmpfs is mounted; with shared
        // propagation the new mount would show up outside the child's namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("none", "/dev/shm", "tmpfs", 0, "mode=1777") != 0)
            _exit(3);
        int failures = 0;
        // gtest failures recorded in the child would not reach the parent process, so failures are
        // printed and counted, and the count becomes the exit status.
        const auto expect = [&](bool condition, const char* what) {
            if (!condition)
            {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        const fs::path volume = "/dev/shm";
        const auto uid = std::to_string(getuid());

        // No shared trash: the user's own folder at the volume's top, made 0700.
        writeFile(volume / "sub/far.txt", "f");
        expect(Orvane::moveToTrash(trashToFile(volume / "sub/far.txt")), "moved to .Trash-uid");
        expect(!fs::exists(volume / "sub/far.txt"), "source gone");
        const auto own = volume / (".Trash-" + uid);
        expect(fs::exists(own / "files/far.txt") && readFile(own / "files/far.txt") == "f", "file in .Trash-uid");
        expect((fs::status(own).permissions() & fs::perms::all) == fs::perms::owner_all, ".Trash-uid is 0700");
        // In a volume's own trash the path is recorded from the volume's top: /dev/shm/sub/far.txt
        // becomes sub/far.txt.
        expect(fs::exists(own / "info/far.txt.trashinfo")
                   && readFile(own / "info/far.txt.trashinfo").find("\nPath=sub/far.txt\n") != std::string::npos,
               "record path relative to the volume");
        expect(!fs::exists(trash() / "files/far.txt"), "not in the home trash");

        // A sticky shared trash wins.
        fs::create_directory(volume / ".Trash");
        // 01777 includes the sticky bit. The .Trash-uid folder from the step above still exists,
        // so this also shows which of the two is preferred.
        fs::permissions(volume / ".Trash", fs::perms(01777));
        writeFile(volume / "near.txt", "n");
        expect(Orvane::moveToTrash(trashToFile(volume / "near.txt")), "moved to .Trash/uid");
        expect(fs::exists(volume / ".Trash" / uid / "files/near.txt"), "file in .Trash/uid");

        // Links in place of either folder: no trash, and nothing is renamed.
        fs::remove_all(volume / ".Trash");
        fs::remove_all(own);
        fs::create_directory(volume / "elsewhere");
        // The target gets the same mode as the shared trash accepted above, so its permissions
        // give no reason for a refusal; the links do.
        fs::permissions(volume / "elsewhere", fs::perms(01777));
        fs::create_directory_symlink(volume / "elsewhere", volume / ".Trash");
        fs::create_directory_symlink(volume / "elsewhere", own);
        writeFile(volume / "stay.txt", "s");
        expect(!Orvane::moveToTrash(trashToFile(volume / "stay.txt")), "refused with links");
        expect(!Orvane::moveToTrashWithUniqueName(trashToFile(volume / "stay.txt")), "unique name refused too");
        expect(fs::exists(volume / "stay.txt") && readFile(volume / "stay.txt") == "s", "file kept under its name");
        expect(fs::is_empty(volume / "elsewhere"), "nothing written through the links");
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
