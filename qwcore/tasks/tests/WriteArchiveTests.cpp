/*
 * Writes zip archives from a small source tree and reads them back with the unzip tool, so the
 * writer is judged by a reader that shares none of its code. A test creates a writer for a target
 * path, adds files or folders with an optional prefix, and calls write or leaves that to the
 * destructor. The writer sits in an inner scope so that it is destroyed, and the archive closed,
 * before the result is read. Tests about access rights run their writer in a child process and
 * pass the outcome back as an exit code.
 */
#include "qwcore/tasks/WriteArchive.h"

#include "testsupport/AsNobody.h"
#include "qwcore/tasks/tests/support/UnzipTool.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;
using testsupport::zipEntryNames;
using testsupport::zipEntryText;
using testsupport::zipTestsGood;
using VACore::Zip::WriteArchive;

// Sources: a plain file, a tree with a nested folder and an empty one, a folder of only empty folders,
// and a tree that holds its own absolute path text again below itself.
class WriteArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(src / "a.log", "alpha\n");
        // The two escaped bytes are one accented letter in UTF-8. The entry name must come out
        // with the same bytes.
        writeFile(src / "b\xc3\xa9.log", "beta");
        writeFile(src / "tree" / "x.txt", "x content");
        writeFile(src / "tree" / "sub" / "y.txt", std::string(70000, 'y')); // several read blocks
        fs::create_directories(src / "tree" / "empty");
        fs::create_directories(src / "onlyEmpty" / "e1" / "e2");
        const auto repeat = src / "repeat";
        // relative_path drops the leading slash. Joining an absolute path with / would discard the
        // left side, and the file would not end up below repeat. For a source /t/src/repeat the
        // file is /t/src/repeat/t/src/repeat/r.txt.
        writeFile(repeat / repeat.relative_path() / "r.txt", "r");
        // Only the folder is made; the zip itself is absent until a test or a writer creates it.
        fs::create_directories(zip.parent_path());
    }

    std::string repeatedName() const { return "repeat/" + (src / "repeat").relative_path().string() + "/r.txt"; }

    // Has to stay first: members are initialised in order of declaration, and src and zip are
    // built from it.
    TempFolder temp;
    fs::path src = temp / "src";
    fs::path zip = temp / "out" / "logs.zip";
};

struct Item
{
    std::string source; // below src
    // Goes in front of the source's own last name: tree/sub with "s" gives s/sub/y.txt. Empty adds
    // nothing.
    std::string name;
};

TEST_F(WriteArchiveTest, EntriesAreNamedAfterSourceAndPrefixAndCheckWithUnzip)
{
    struct Case
    {
        const char* label;
        std::vector<Item> items;
        std::vector<std::string> names; // sorted
    };
    const std::vector<Case> cases{
        { "file without name", { { "a.log", "" } }, { "a.log" } },
        { "file with name", { { "a.log", "pre" } }, { "pre/a.log" } },
        { "file with a non-ASCII name", { { "b\xc3\xa9.log", "" } }, { "b\xc3\xa9.log" } },
        { "folder without name", { { "tree", "" } }, { "tree/sub/y.txt", "tree/x.txt" } },
        { "folder with a two-part name",
          { { "tree", "pre/fix" } },
          { "pre/fix/tree/sub/y.txt", "pre/fix/tree/x.txt" } },
        { "several items in order", { { "a.log", "" }, { "tree/sub", "s" } }, { "a.log", "s/sub/y.txt" } },
        { "only empty folders", { { "onlyEmpty", "" } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Clears the archive of the previous case, so the existence check below speaks for this
        // case alone.
        fs::remove(zip);
        {
            WriteArchive writer(zip.string());
            EXPECT_TRUE(writer.getStatus().wasOk());
            for (const auto& item : c.items)
                writer.add((src / item.source).string(), item.name);
            const auto result = writer.write();
            EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        }
        // Holds for the folder of empty folders too: an item was added, so a zip is written even
        // though it has no entries.
        ASSERT_TRUE(fs::exists(zip));
        EXPECT_EQ(zipEntryNames(zip), c.names);
        // unzip reports an archive without entries with a warning instead of success, so its test
        // is asked for only when there is something to check.
        if (!c.names.empty())
        {
            EXPECT_TRUE(zipTestsGood(zip));
        }
    }
}

TEST_F(WriteArchiveTest, ContentRoundTripsThroughUnzip)
{
    {
        WriteArchive writer(zip.string());
        writer.add((src / "a.log").string(), "");
        writer.add((src / "tree").string(), "");
        ASSERT_TRUE(writer.write().wasOk());
    }
    EXPECT_TRUE(zipTestsGood(zip));
    EXPECT_EQ(zipEntryText(zip, "a.log"), "alpha\n");
    EXPECT_EQ(zipEntryText(zip, "tree/sub/y.txt"), std::string(70000, 'y'));
}

// If each occurrence of the source path were replaced, the copy inside the entry name would go as
// well and the name would differ from repeatedName.
TEST_F(WriteArchiveTest, OnlyTheLeadingSourcePathGivesWayToThePrefix)
{
    {
        WriteArchive writer(zip.string());
        writer.add((src / "repeat").string(), "");
        ASSERT_TRUE(writer.write().wasOk());
    }
    EXPECT_EQ(zipEntryNames(zip), std::vector<std::string>{ repeatedName() });
}

// With no items, neither write nor the destructor may touch the target. Both are over by the time
// the file is checked.
TEST_F(WriteArchiveTest, NoItemsWritesNoFileAndLeavesAnExistingTarget)
{
    {
        WriteArchive writer(zip.string());
        EXPECT_TRUE(writer.write().wasOk());
    }
    EXPECT_FALSE(fs::exists(zip));

    writeFile(zip, "keep me");
    {
        WriteArchive writer(zip.string());
        EXPECT_TRUE(writer.write().wasOk());
    }
    EXPECT_EQ(readFile(zip), "keep me");
}

TEST_F(WriteArchiveTest, ReadOnlyExistingTargetIsReplaced)
{
    writeFile(zip, "old junk that is not a zip");
    // Replacing a file depends on write access to its folder, not to the file, so a read-only
    // target need not stop the writer.
    fs::permissions(zip, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        WriteArchive writer(zip.string());
        writer.add((src / "a.log").string(), "");
        ASSERT_TRUE(writer.write().wasOk());
    }
    EXPECT_EQ(zipEntryNames(zip), std::vector<std::string>{ "a.log" });
    EXPECT_TRUE(zipTestsGood(zip));
}

TEST_F(WriteArchiveTest, WriterDestroyedWithoutWriteWritesTheArchive)
{
    {
        // There is no call to write here; the end of this scope has to produce the archive.
        WriteArchive writer(zip.string());
        writer.add((src / "tree").string(), "t");
    }
    EXPECT_EQ(zipEntryNames(zip), (std::vector<std::string>{ "t/tree/sub/y.txt", "t/tree/x.txt" }));
    EXPECT_TRUE(zipTestsGood(zip));
}

TEST_F(WriteArchiveTest, FailureIsLoggedAndKeepsTheEntriesWrittenBefore)
{
    // Outlives the writer, so a second message from the destructor would be caught and would break
    // the count of one line.
    testsupport::LogCapture log;
    {
        WriteArchive writer(zip.string());
        writer.add((src / "a.log").string(), "");
        // Added after a good file, so the write fails with one entry already in the archive.
        writer.add((src / "missing").string(), "m");
        const auto result = writer.write();
        ASSERT_TRUE(result.failed());
        EXPECT_FALSE(result.getErrorMessage().isEmpty());
        EXPECT_TRUE(log.contains("Zipping Error: " + result.getErrorMessage().toStdString() + " - " + zip.string()));
    }
    // The destructor closes what the failed write began; it does not write a second time.
    EXPECT_EQ(log.lines().size(), 1u);
    // The archive can be listed, so it was closed properly despite the failure.
    EXPECT_EQ(zipEntryNames(zip), std::vector<std::string>{ "a.log" });
}

// Permission checks do not hold for root: these run in a child that has dropped to nobody.
class WriteArchiveAsNobodyTest : public WriteArchiveTest
{
protected:
    // The base class has to create the folders first. They are then opened to everyone so that
    // nobody can pass through them and write the zip; a test afterwards takes away just the right
    // it is about.
    void SetUp() override
    {
        WriteArchiveTest::SetUp();
        fs::permissions(temp.path(), fs::perms::all);
        fs::permissions(src, fs::perms::all);
        fs::permissions(zip.parent_path(), fs::perms::all);
    }
};

TEST_F(WriteArchiveAsNobodyTest, TargetFolderWithoutWriteAccess)
{
    // Everyone may list and enter the folder, but nobody can create a file in it.
    fs::permissions(zip.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read
                                           | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    const std::string file = (src / "a.log").string();
    // A failed expectation in the child would not reach this process, so the result travels as a
    // number: 1 for a wrong status, 2 for a write that succeeded, 0 for the expected failure.
    const int code = testsupport::runAsNobody([&] {
        WriteArchive writer(zip.string());
        // The status is set by the constructor, before any item is added. The refusal does not
        // stop add and write from being called.
        const auto status = writer.getStatus();
        if (status.wasOk()
            || status.getErrorMessage()
                   != "Unable to write Zip file - No Write permission for " + juce::String(zip.string()))
            return 1;
        writer.add(file, "");
        return writer.write().failed() ? 0 : 2; // the open itself fails later
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(WriteArchiveAsNobodyTest, UnreadableFileFailsTheWriteInsteadOfAnEmptyEntry)
{
    writeFile(src / "secret.log", "not for nobody");
    fs::permissions(src / "secret.log", fs::perms::none);
    const std::string readable = (src / "a.log").string();
    const std::string unreadable = (src / "secret.log").string();
    const int code = testsupport::runAsNobody([&] {
        WriteArchive writer(zip.string());
        // The readable file goes first, so there is an entry to keep when the second one fails.
        writer.add(readable, "");
        writer.add(unreadable, "");
        return writer.write().failed() ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    // There must be no entry for secret.log, since an empty one would look like a file that had no
    // content.
    EXPECT_EQ(zipEntryNames(zip), std::vector<std::string>{ "a.log" });
    EXPECT_TRUE(zipTestsGood(zip));
}
} // namespace
