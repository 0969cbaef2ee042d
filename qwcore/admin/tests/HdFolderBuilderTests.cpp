/*
 * Runs the folder builder on real temporary folders and checks what it leaves there, what it logs
 * and how it reports progress. A test lays out the files, constructs a builder, attaches a
 * Recorder and only then calls build, so that the first line is caught too. Between them the tests
 * cover copying from a source, renaming in place, refusing paths that are not directories, and
 * stopping halfway on a cancel.
 */
#include "qwcore/admin/HdFolderBuilder.h"

#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

using qwcore::HdFolderBuilder;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
// Compared with the whole of checksum.config, with no line break at the end, so after two builds
// the file must hold this text twice without a gap.
const std::string checksumText = "Remove this file if you want to force a checksum on hard-drive";

// Attaching stores a pointer to the recorder in the builder's callbacks, so the recorder must stay
// where it is for as long as build can run. Its vectors have no lock, so the callbacks must not
// run at the same time.
struct Recorder
{
    void attach(HdFolderBuilder& builder)
    {
        builder.logCallback = [this](const juce::String& line) { lines.push_back(line.toStdString()); };
        builder.progressCallback = [this](int number, std::size_t count) { progress.emplace_back(number, count); };
    }
    std::vector<std::string> lines;
    std::vector<std::pair<int, std::size_t>> progress;
};

// A directory iterator gives its entries in no fixed order, so the names are sorted before being
// compared with a list. Only the top level is read, and a folder counts as a name like a file
// does.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

VACore::Filesystem::Path pathOf(const std::filesystem::path& path) { return VACore::Filesystem::Path(path.string()); }
} // namespace

TEST(HdFolderBuilder, CopiesThePartFilesUnderTheMapIdAndMarksTheFolder)
{
    testsupport::TempFolder folder;
    const auto source = folder / "master";
    const auto drive = folder / "drive" / "Glass Piano"; // made with its parent
    writeFile(source / "a.part", "aaa");
    writeFile(source / "b.part", "bbbb");
    writeFile(source / "notes.txt", "n");
    // Neither this hidden file nor notes.txt may reach the drive: the listing below has no trace
    // of them.
    writeFile(source / ".c.part", "hidden");
    std::filesystem::create_directories(drive / "1234-a.part"); // a folder in the way is replaced
    // The file makes the folder non-empty, so a plain remove of the folder would fail.
    writeFile(drive / "1234-a.part" / "inside", "x");

    HdFolderBuilder builder(1234, pathOf(source), pathOf(drive), HdFolderBuilder::copy);
    Recorder recorder;
    recorder.attach(builder);
    ASSERT_TRUE(builder.build());

    EXPECT_EQ(namesIn(drive), (std::vector<std::string>{ "1234-a.part", "1234-b.part", "checksum.config" }));
    EXPECT_EQ(readFile(drive / "1234-a.part"), "aaa");
    EXPECT_EQ(readFile(drive / "1234-b.part"), "bbbb");
    EXPECT_EQ(readFile(drive / "checksum.config"), checksumText);
    // The number counts from 1, and the total is the 2 files to be copied, not the 4 entries in
    // the source.
    EXPECT_THAT(recorder.progress,
                ElementsAre(std::pair<int, std::size_t>{ 1, 2 }, std::pair<int, std::size_t>{ 2, 2 }));
    ASSERT_EQ(recorder.lines.size(), 3u);
    // The two copies may come in either order; only the closing line has a fixed place, so it is
    // left out here and checked on its own.
    EXPECT_THAT(
        std::vector<std::string>(recorder.lines.begin(), recorder.lines.end() - 1),
        UnorderedElementsAre("Copying " + (source / "a.part").string() + " to " + (drive / "1234-a.part").string(),
                             "Copying " + (source / "b.part").string() + " to " + (drive / "1234-b.part").string()));
    EXPECT_EQ(recorder.lines.back(), "Copying complete");

    ASSERT_TRUE(builder.build()); // again: the text is appended once more
    EXPECT_EQ(readFile(drive / "checksum.config"), checksumText + checksumText);
}

TEST(HdFolderBuilder, RenamesInPlaceAndPrefixesAgainOnASecondRun)
{
    testsupport::TempFolder folder;
    const auto drive = folder / "drive";
    writeFile(drive / "a.part", "aaa");
    // The source path does not exist and the build still succeeds: renaming works on the
    // destination alone.
    HdFolderBuilder builder(1234, pathOf(folder / "never-looked-at"), pathOf(drive), HdFolderBuilder::rename);
    Recorder recorder;
    recorder.attach(builder);

    ASSERT_TRUE(builder.build());
    EXPECT_EQ(namesIn(drive), (std::vector<std::string>{ "1234-a.part", "checksum.config" }));
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{ "Renaming " + (drive / "a.part").string() + " to "
                                                             + (drive / "1234-a.part").string(),
                                                         "Renaming complete" }));
    // The renamed file still ends in .part, so the second run takes it up again and 1234-a.part
    // becomes 1234-1234-a.part.
    ASSERT_TRUE(builder.build());
    EXPECT_EQ(namesIn(drive), (std::vector<std::string>{ "1234-1234-a.part", "checksum.config" }));
    EXPECT_EQ(readFile(drive / "1234-1234-a.part"), "aaa");
}

TEST(HdFolderBuilder, FoldersThatAreNotDirectoriesStopTheBuild)
{
    testsupport::TempFolder folder;
    writeFile(folder / "a-file", "x");
    const struct
    {
        const char* name;
        std::filesystem::path source;
        std::filesystem::path destination;
        HdFolderBuilder::CopyOrRename mode;
        // The path expected in the log. In the last case the source is missing too, yet the
        // destination is the one named, because renaming does not check the source.
        std::filesystem::path reported;
    } cases[] = {
        { "missing source", folder / "missing", folder / "drive", HdFolderBuilder::copy, folder / "missing" },
        { "destination is a file", folder.path(), folder / "a-file", HdFolderBuilder::copy, folder / "a-file" },
        { "rename into a file", folder / "missing", folder / "a-file", HdFolderBuilder::rename, folder / "a-file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HdFolderBuilder builder(7, pathOf(c.source), pathOf(c.destination), c.mode);
        Recorder recorder;
        recorder.attach(builder);
        EXPECT_FALSE(builder.build());
        EXPECT_EQ(recorder.lines, std::vector<std::string>{ c.reported.string() + " is not a directory" });
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "drive")) << "a missing source is reported before anything is made";
}

TEST(HdFolderBuilder, ACancelStopsBeforeTheNextFileAndWritesNoMark)
{
    testsupport::TempFolder folder;
    for (int i = 0; i < 10; ++i)
        writeFile(folder / "master" / (std::to_string(i) + ".part"), "part");
    HdFolderBuilder builder(5, pathOf(folder / "master"), pathOf(folder / "drive"), HdFolderBuilder::copy);
    Recorder recorder;
    recorder.attach(builder);
    builder.cancel(); // before the build: cleared by it
    // Replaces the recorder's progress callback, while its log callback stays. The cancel comes
    // from another thread, and the join makes sure it has happened before the builder goes on from
    // file 3, so exactly 3 of the 10 files arrive.
    builder.progressCallback = [&](int number, std::size_t) {
        if (number == 3)
            std::thread([&] { builder.cancel(); }).join();
    };
    EXPECT_FALSE(builder.build());
    EXPECT_EQ(namesIn(folder / "drive").size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(folder / "drive" / "checksum.config"));
    EXPECT_EQ(recorder.lines.back(), "Cancelled");
}
