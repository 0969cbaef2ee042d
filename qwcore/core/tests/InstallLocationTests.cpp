/*
 * Checks assessInstallLocation, which judges whether a library can be installed at a location and
 * answers with a code, a message and separate findings. Most tests call it through assess with a
 * feigned volume, so free space and file system type are invented while folders and the write test
 * are real, inside a temporary folder. Code 0 means usable, 1 warns about space, 2 refuses the
 * path, the write access or a FAT format, and 3 reports exFAT. A space warning comes before format
 * and write problems. The last tests use the real statfsVolume, one of them comparing the verdict
 * with an actual extraction.
 */
#include "qwcore/core/InstallLocation.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TempFolder.h"
#include "vacore/Zip/ReadArchive.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstring>

namespace fs = std::filesystem;
using qwcore::Tasks::AssessInstallLocationRequest;
using qwcore::Tasks::AssessInstallLocationResponse;
using qwcore::Tasks::VolumeFacts;
using testsupport::TempFolder;
using testsupport::writeFile;
using VACore::Filesystem::Path;

namespace
{
// Compared as a whole, line break included. Codes 2 and 3 share this text, so only the code tells
// FAT from exFAT.
const std::string reformat = "The selected drive is not formatted correctly\nPlease choose a different drive or "
                             "reformat to Mac OS Extended (Journaled) or APFS";
// Belongs to code 1, whether the free space is known to be too small or could not be read.
const std::string noSpace = "There may not be enough space on the selected drive";
const std::string noWrite = "The application does not have write access to the install location";
// The free space every extraction keeps.
constexpr std::uint64_t reserve = VACore::Zip::ReadArchive::reserveBytes;

// A volume as statfs would describe it.
qwcore::Tasks::VolumeInspector volume(std::uint64_t freeBytes, std::string type)
{
    // Captures by copy, because the returned inspector outlives the parameters of this function.
    // It ignores the path and leaves the error untouched, as a successful query.
    return [=](const fs::path&, int&) -> std::optional<VolumeFacts> {
        return VolumeFacts{ 1'000'000'000, freeBytes, type };
    };
}

// Runs one assessment with a fresh request. The default folder name "My Library" must match the
// folder that the part file test creates on disk, or the part file would not be found below the
// location.
AssessInstallLocationResponse assess(const fs::path& location, std::uint64_t required, int sampler, bool ignoreFormat,
                                     const qwcore::Tasks::VolumeInspector& inspect,
                                     const juce::String& installationFolder = "My Library")
{
    AssessInstallLocationRequest request;
    return qwcore::Tasks::assessInstallLocation(request, installationFolder, Path(location.string()), required, sampler,
                                                false, ignoreFormat, inspect);
}
} // namespace

TEST(AssessInstallLocationTest, DecisionTableThroughAFeignedVolume)
{
    const auto help = std::string(qwcore::Tasks::driveFormatHelpAddress);
    // The space rule is free >= required + reserve. With 10 bytes required, reserve + 10 passes
    // and reserve + 9 gives code 1. The last row fails both space and format: the code reports the
    // space, while formatSupported still shows the format finding.
    const struct
    {
        const char* name;
        std::uint64_t freeBytes;
        const char* type;
        std::uint64_t required;
        bool ignoreFormat;
        int code;
        std::string message;
        std::string detail;
        bool enoughSpace, formatSupported;
    } cases[] = {
        { "usable", reserve + 100, "ext4", 10, false, 0, "", "", true, true },
        { "exactly enough room", reserve + 10, "ext4", 10, false, 0, "", "", true, true },
        { "no room for the extraction's reserve", reserve + 9, "ext4", 10, false, 1, noSpace, "", false, true },
        { "room for the library alone", 100, "ext4", 10, false, 1, noSpace, "", false, true },
        { "FAT", reserve + 100, "msdos", 10, false, 2, reformat, help, true, false },
        { "FAT32 in capitals", reserve + 100, "FAT32", 10, false, 2, reformat, help, true, false },
        { "exFAT", reserve + 100, "exfat", 10, false, 3, reformat, help, true, false },
        { "exFAT ignored", reserve + 100, "exfat", 10, true, 0, "", "", true, true },
        { "full exFAT: space first", 1, "exfat", 10, false, 1, noSpace, "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that "Libraries" is missing at the start and its creation
        // is tested every time.
        TempFolder tmp;
        const auto location = tmp / "Libraries";
        const auto r = assess(location, c.required, 10, c.ignoreFormat, volume(c.freeBytes, c.type));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_TRUE(r.isAbsolute);
        // Holds for the rows with a bad format or too little space as well: the write test runs
        // whatever the other checks find.
        EXPECT_TRUE(r.isWritable);
        EXPECT_EQ(r.hasEnoughSpace, c.enoughSpace);
        EXPECT_EQ(r.isFormatSupported, c.formatSupported);
        // The reported figure is the volume's own free space, without the reserve taken off.
        EXPECT_EQ(r.bytesAvailable, c.freeBytes);
        EXPECT_EQ(r.bytesRequired, c.required);
        EXPECT_EQ(r.location, juce::String(location.string()));
        EXPECT_TRUE(fs::is_directory(location)) << "the missing location is created and kept";
        EXPECT_TRUE(fs::is_empty(location)) << "the test file is removed";
    }
}

TEST(AssessInstallLocationTest, EmptyLocationIsNotAbsoluteAndTouchesNothing)
{
    // Set by the inspector below. It must stay false, since the path is refused before the volume
    // is looked at.
    bool inspected = false;
    AssessInstallLocationRequest request;
    const auto r = qwcore::Tasks::assessInstallLocation(request, "Lib", Path(), 10, 20, false, false,
                                                        [&](const fs::path&, int&) -> std::optional<VolumeFacts> {
                                                            inspected = true;
                                                            return VolumeFacts{};
                                                        });
    EXPECT_EQ(r.code, 2);
    // Code 2 is shared with the format and write refusals, so the message is what identifies this
    // one.
    EXPECT_EQ(r.message, "The install location must be an absolute path");
    EXPECT_EQ(r.detail, "");
    EXPECT_FALSE(r.isAbsolute);
    EXPECT_FALSE(inspected);
}

TEST(AssessInstallLocationTest, StoreFolderNameThatIsNotOneNameIsRefusedAndTouchesNothing)
{
    TempFolder tmp;
    // "Lib/Sub" would stay inside the location but is two components; the folder name has to be
    // exactly one. ".." is a single component and is refused all the same.
    for (const char* name : { "/etc", "../../outside", "../elsewhere", "..", "Lib/Sub" })
    {
        SCOPED_TRACE(name);
        const auto location = tmp / "Libraries";
        bool inspected = false;
        AssessInstallLocationRequest request;
        const auto r =
            qwcore::Tasks::assessInstallLocation(request, name, Path(location.string()), 10, 20, false, false,
                                                 [&](const fs::path&, int&) -> std::optional<VolumeFacts> {
                                                     inspected = true;
                                                     return VolumeFacts{};
                                                 });
        EXPECT_EQ(r.code, 2);
        // The name is quoted as received, so "../elsewhere" appears unchanged in the message.
        EXPECT_EQ(r.message, "The library's folder name \"" + std::string(name) + "\" is not a valid folder name");
        EXPECT_FALSE(inspected);
        EXPECT_FALSE(fs::exists(location)) << "nothing is created";
    }
}

TEST(AssessInstallLocationTest, ReadOnlyLocationForAnUnprivilegedUser)
{
    TempFolder tmp;
    // The other user must be able to pass through the parent folder to reach "locked"; otherwise
    // the test would fail on the parent's permissions instead of the 0555 below.
    fs::permissions(tmp.path(), fs::perms(0755));
    const auto location = tmp / "locked";
    fs::create_directories(location);
    fs::permissions(location, fs::perms(0555));

    const struct
    {
        std::uint64_t freeBytes;
        int code;
        std::string message;
    } cases[] = { { reserve + 100, 2, noWrite }, { 1, 1, noSpace } };
    // The second case is both full and read-only: the message is about space, yet isWritable must
    // still be false.
    for (const auto& c : cases)
    {
        // Root is not held back by permission bits, so the assessment has to run as an
        // unprivileged user. The three conditions are folded into 0 or 1 because the callback
        // hands back a plain integer.
        const int result = testsupport::runAsNobody([&] {
            const auto r = assess(location, 10, 10, false, volume(c.freeBytes, "ext4"));
            return (r.code == c.code && r.message == c.message && !r.isWritable) ? 0 : 1;
        });
        EXPECT_EQ(result, 0) << "free " << c.freeBytes;
    }
}

TEST(AssessInstallLocationTest, UncreatableLocationIsNotWritable)
{
    TempFolder tmp;
    // A regular file as parent makes creating "file/sub" fail for root too, so this test needs no
    // change of user.
    writeFile(tmp / "file", "x");
    testsupport::LogCapture log("%L %v");
    const auto r = assess(tmp / "file" / "sub", 10, 10, false, volume(reserve + 100, "ext4"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.message, noWrite);
    EXPECT_TRUE(log.hasLine("E Unable to create " + (tmp / "file" / "sub").string())) << log.text();
}

TEST(AssessInstallLocationTest, UsersOwnWritableTxtIsLeftAlone)
{
    TempFolder tmp;
    // The user's file has a name that a write test might pick for itself. It must be neither
    // overwritten nor deleted, and the location must still count as writable.
    writeFile(tmp / "writable.txt", "my notes");
    const auto r = assess(tmp.path(), 10, 10, false, volume(reserve + 100, "ext4"));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.isWritable);
    EXPECT_EQ(testsupport::readFile(tmp / "writable.txt"), "my notes");
    // Counts the folder's entries: 1 means that only the user's file is left and the write test
    // cleaned up after itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(AssessInstallLocationTest, PartFilesOfAStartedDownloadSkipTheSpaceCheck)
{
    const struct
    {
        int sampler;
        bool locationIsLibraryFolder;
        bool partFile;
        int code;
    } cases[] = {
        { 20, false, true, 0 },  // the library folder below the location holds a part file
        { 20, true, true, 0 },   // the location is the library folder itself
        { 10, false, true, 1 },  // only sampler kind 20 continues without room
        { 20, false, false, 1 }, // no part file: the space check runs
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampler << " " << c.locationIsLibraryFolder << " " << c.partFile);
        TempFolder tmp;
        const auto library = tmp / "My Library";
        // The file lies two levels below the library folder, so the search has to descend. The
        // name without ".part" is the control: a finished archive piece does not skip the space
        // check.
        writeFile(library / "Samples" / "deep" / (c.partFile ? "a.z01.part" : "a.z01"), "x");
        const auto location = c.locationIsLibraryFolder ? library : tmp.path();
        // One free byte against 1000 required can never pass the space check, so code 0 can only
        // come from the part file.
        const auto r = assess(location, 1000, c.sampler, false, volume(1, "ext4"));
        EXPECT_EQ(r.code, c.code);
        // When the check is skipped, hasEnoughSpace is reported as true although the volume is
        // nearly full.
        EXPECT_EQ(r.hasEnoughSpace, c.code == 0);
    }
}

TEST(AssessInstallLocationTest, UnreadableFileSystemCountsAsSupported)
{
    TempFolder tmp;
    testing::internal::CaptureStderr();
    // Feigns a failed query: no facts, and the reason in the error argument. Nothing is required
    // here, yet unknown free space still leads to code 1.
    const auto r = assess(tmp.path(), 0, 10, false, [](const fs::path&, int& error) -> std::optional<VolumeFacts> {
        error = EIO;
        return std::nullopt;
    });
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 1) << "no free space known: the warning only";
    EXPECT_EQ(r.message, noSpace);
    EXPECT_TRUE(r.isFormatSupported);
    // The failure goes to standard error with the system's text and the number, 5 for EIO on
    // Linux.
    EXPECT_EQ(err, "statfs failed: " + std::string(strerror(EIO)) + " (5): file system facts are unavailable.\n");
}

// On a real drive the assessment passes exactly the libraries that the extraction then has room for.
TEST(AssessInstallLocationTest, AgreesWithTheExtractionOnARealDrive)
{
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    TempFolder tmp;
    const auto drive = tmp / "drive";
    // The size is chosen around the reserve: once that is kept free, 512 KiB still fits on the 66
    // MiB drive and 3 MiB does not.
    ASSERT_EQ(testsupport::mountTmpfs(drive, "size=66m"), "");
    for (const std::size_t size : { std::size_t(512) << 10, std::size_t(3) << 20 })
    {
        SCOPED_TRACE(size);
        // The archive is kept outside the mounted drive, so it does not use up the space being
        // measured.
        const auto archive = tmp / ("lib" + std::to_string(size) + ".zip");
        testsupport::makeZipOfSize(archive, size);
        VACore::Zip::ReadArchive reader(Path(archive.string()));
        const auto location = drive / ("Libraries" + std::to_string(size));

        // Must come before the extraction, which fills the drive and would change the free space.
        // The format is ignored so that only space decides, as it does for the extraction.
        const auto assessed = assess(location, static_cast<std::uint64_t>(reader.getUncompressedSize()), 10, true,
                                     qwcore::Tasks::statfsVolume);
        const auto extracted = reader.unzip(Path((location / "My Library").string()), nullptr);
        EXPECT_EQ(assessed.code == 0, extracted.wasOk()) << assessed.message << " / " << extracted.getErrorMessage();
        // The 1 MiB limit only tells the two sizes apart: 524288 is below 1048576 and expects code
        // 0, 3145728 is above it and expects 1. Without this line, two equal but wrong verdicts
        // would pass.
        EXPECT_EQ(assessed.code, size < (std::size_t(1) << 20) ? 0 : 1) << "one fits, the other does not";
    }
    ::umount2(drive.c_str(), MNT_DETACH);
}

TEST(AssessInstallLocationTest, FindingsAreLogged)
{
    TempFolder tmp;
    testsupport::LogCapture log("%L %v");
    // The response is dropped, as only the log lines matter here.
    assess(tmp.path(), 10, 10, false, volume(2048, "ext4"));
    // The capacity is the fixed total from volume(), with its readable form taken from JUCE. The
    // free space is spelled out: 2048 / 1024 gives "2.0 KB".
    EXPECT_TRUE(log.hasLine("I " + tmp.path().string() + " has capacity=1000000000 - "
                            + juce::File::descriptionOfSizeInBytes(1000000000).toStdString()
                            + ", available=2048 - 2.0 KB"))
        << log.text();
    EXPECT_TRUE(log.hasLine("I " + tmp.path().string() + " has format=ext4")) << log.text();
}

TEST(VolumeFactsTest, StatfsReadsTheRealVolume)
{
    TempFolder tmp;
    int error = 0;
    const auto facts = qwcore::Tasks::statfsVolume(tmp.path(), error);
    ASSERT_TRUE(facts.has_value());
    EXPECT_GT(facts->totalBytes, 0u);
    EXPECT_LE(facts->freeBytes, facts->totalBytes);
    EXPECT_FALSE(facts->typeName.empty());
    // A failed query returns no facts and leaves the errno value in the second argument, which the
    // assessment relies on for its message.
    EXPECT_FALSE(qwcore::Tasks::statfsVolume(tmp / "missing", error).has_value());
    EXPECT_EQ(error, ENOENT);

    // These names feed the format decision: "exfat" leads to code 3 and "msdos" to code 2 in the
    // table above, so a changed spelling here would let such drives through.
    EXPECT_EQ(qwcore::Tasks::fileSystemTypeName(0x2011BAB0), "exfat");
    EXPECT_EQ(qwcore::Tasks::fileSystemTypeName(0x4d44), "msdos");
    EXPECT_EQ(qwcore::Tasks::fileSystemTypeName(0xEF53), "ext4");
    // A number without a known name becomes its hexadecimal text, so the type still shows up in
    // the log.
    EXPECT_EQ(qwcore::Tasks::fileSystemTypeName(0x1234), "0x1234");
}
