/*
 * Installs small archives and plain files with InstallFiles inside a temporary folder, then checks
 * the outcome, the files left behind, the progress text, the log and the settings file. The
 * fixture points the program's folders into that temporary folder before it builds the settings,
 * and each test then describes its files with download() and record() and hands the result to
 * install(). A file has to be written before download() is called, because its digest is taken
 * there. Some tests need root, as they mount a tmpfs or start the real privileged helper.
 */
#include "qwcore/tasks/InstallFiles.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/core/Security.h"
#include "qwcore/core/XPCClient.h"
#include "qwcore/library/SettingsFolder.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/AsNobody.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"
#include "vacore/Zip/ReadArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/mount.h>

namespace
{
using qwcore::LibraryFile;
using qwcore::OutcomeType;
using qwcore::OwnedLibrary;
using qwcore::Tasks::InstallFiles;
using testsupport::LogCapture;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Gives the digest in the form the library records carry, both to fill in a correct checksum and
// to predict the actual checksum the log prints.
std::string installMd5Of(const fs::path& path)
{
    qwcore::Md5Checksum digest;
    digest.updateFromFile(juce::File(path.string()));
    return digest.getHex();
}

class InstallFilesTest : public testing::Test
{
protected:
    // The paths below are computed from tmp, so it has to stay the first member. Being first it is
    // also destroyed last, after everything that uses its files.
    testsupport::TempFolder tmp;
    testsupport::ScopedEnvironment environment;
    fs::path location = tmp / "drive";
    fs::path library = location / "Glass";
    fs::path vst3System = tmp / "system" / "vst3";
    fs::path vstSystem = tmp / "system" / "vst";
    // Declared before settings because AppData is built with a reference to it and must be
    // destroyed first.
    std::unique_ptr<qwcore::Orvane::Security> security;
    std::unique_ptr<qwcore::AppData> settings;

    void SetUp() override
    {
        // Has to come before Security and AppData are built, so that they find the test's folders
        // and not those of the user. The helper socket named here is never created, so a test that
        // does not start a helper has none to talk to.
        environment.set("VA_SETTINGS_DIR", (tmp / "settings").string())
            .set("VA_APP_SUPPORT_DIR", (tmp / "support").string())
            .set("VA_VST_USER_DIR", (tmp / "home" / ".vst").string())
            .set("VA_VST3_USER_DIR", (tmp / "home" / ".vst3").string())
            .set("VA_VST_SYSTEM_DIR", vstSystem.string())
            .set("VA_VST3_SYSTEM_DIR", vst3System.string())
            .set("VA_AU_DIR", (tmp / "home" / "au").string())
            .set("VA_AAX_DIR", (tmp / "home" / "aax").string())
            .set("VA_HELPER_SOCKET", (tmp / "no-helper.sock").string());
        security = std::make_unique<qwcore::Orvane::Security>();
        settings = std::make_unique<qwcore::AppData>("1.0", *security);
        fs::create_directories(library);
    }

    // The machine-wide VST3 folder counts as one the user may not write, as it would for an ordinary user.
    std::unique_ptr<InstallFiles> installer()
    {
        // Captured by value in the lambda, which lives on in the returned object after this
        // function has ended.
        const auto system = juce::File(vst3System.string());
        // The callback answers whether a folder may be written. It says no for system/vst3 and for
        // system/vst3/Glass.vst3 inside it, and yes for system/vst and the library, so only VST3
        // plug-ins need the helper.
        return std::make_unique<InstallFiles>(
            *settings, VACore::PrivilegedHelper::createPrivilegedClient(),
            [system](const juce::File& folder) { return folder != system && !folder.isAChildOf(system); });
    }

    // A downloaded file lying in the library folder under its temporary name.
    LibraryFile download(std::uint32_t id, const std::string& temporaryName, bool compressed, std::int32_t order = 0)
    {
        LibraryFile file;
        file.file_id = id;
        file.temporary_filename = temporaryName;
        file.is_compressed = compressed;
        file.installation_order = order;
        // The digest covers the bytes lying there at this moment. A file changed after this call
        // no longer matches its record, and a file that does not exist leaves the checksum unset.
        if (fs::exists(library / temporaryName))
            file.checksum = installMd5Of(library / temporaryName);
        return file;
    }

    // Describes a library whose folder is installLocation plus installation_folder, which together
    // give the fixture's library path. An empty settings key means that nothing gets registered.
    OwnedLibrary record(std::vector<LibraryFile> files, const std::string& settingsKey = "Glass")
    {
        OwnedLibrary owned;
        // Appears in the log as "map 77", which the expected log lines rely on.
        owned.download_library_map_id = 77;
        owned.orvane_settings_key = settingsKey;
        owned.installLocation = juce::File(location.string());
        owned.installation_folder = "Glass";
        owned.files = std::move(files);
        return owned;
    }

    std::string properties() const { return readFile(tmp / "settings" / "Veltrane.properties"); }
};

// The archive is unpacked into the library folder, and the plain file moves to Docs under its real
// name. Both registered paths end up in the settings file, and both temporary files are gone.
TEST_F(InstallFilesTest, ExtractsMovesRegistersAndCleansUp)
{
    testsupport::makeZip(library / "c1.tmp",
                         { { "Samples/", "" }, { "Samples/a.wav", "aaaa" }, { "Presets/p.preset", "pp" } });
    // Not compressed, so it is moved as it is, and its content only has to come out unchanged.
    writeFile(library / "d2.tmp", "manual");
    auto content = download(1, "c1.tmp", true, 1);
    content.orvane_registration_key = "presets";
    content.orvane_registration_path = "Presets";
    auto manual = download(2, "d2.tmp", false, 2);
    manual.filename = "Read Me.pdf";
    manual.installation_path = "Docs";
    // The registered folder need not come from the same file: Samples is brought by the archive,
    // while this record is for a manual.
    manual.orvane_registration_key = "samples";
    manual.orvane_registration_path = "Samples";
    // Reading is all the extraction needs, and removing c1.tmp afterwards depends on the rights of
    // its folder, not on its own. The digest has been taken already.
    fs::permissions(library / "c1.tmp", fs::perms::owner_read); // the presets come out read-only below
    const auto owned = record({ content, manual });

    auto installing = installer();
    // The pattern puts the level letter first, so the expected lines begin with I, W or E.
    LogCapture log("%L %v");
    ASSERT_EQ(installing->install(owned, qwcore::DownloadType::full), OutcomeType::completed) << log.text();

    EXPECT_EQ(readFile(library / "Samples" / "a.wav"), "aaaa");
    EXPECT_EQ(readFile(library / "Presets" / "p.preset"), "pp");
    EXPECT_EQ(readFile(library / "Docs" / "Read Me.pdf"), "manual");
    EXPECT_FALSE(fs::exists(library / "c1.tmp"));
    EXPECT_FALSE(fs::exists(library / "d2.tmp"));
    const auto text = properties();
    EXPECT_NE(text.find((library / "Presets").string()), std::string::npos) << text;
    EXPECT_NE(text.find((library / "Samples").string()), std::string::npos) << text;
    EXPECT_NE(text.find("\"Glass\""), std::string::npos) << text;
    EXPECT_TRUE(log.hasLine("I map 77: adding path Glass.presets = " + (library / "Presets").string())) << log.text();
    EXPECT_TRUE(log.hasLine("I \tUnzipping - c1.tmp to " + library.string())) << log.text();

    const auto progress = installing->getInstallProgress();
    EXPECT_EQ(progress.getFileName(), "Installed");
    // A finished install leaves the bytes done equal to the total.
    EXPECT_EQ(progress.getBytesDone(), 4u);
    EXPECT_EQ(progress.getBytesTotal(), 4u);
}

// Two archives share order 5 and one has order 1. Of the two only the one listed first is
// unpacked, but both downloads are removed.
TEST_F(InstallFilesTest, OnlyTheFirstFileOfAnInstallationOrderIsExtracted)
{
    testsupport::makeZip(library / "first.tmp", { { "Samples/first.wav", "1" } });
    testsupport::makeZip(library / "second.tmp", { { "Samples/second.wav", "2" } });
    testsupport::makeZip(library / "third.tmp", { { "Samples/third.wav", "3" } });
    // second.tmp stands before first.tmp in the list, so a choice by name instead of list position
    // would bring first.wav and fail the test.
    const auto owned = record(
        { download(1, "second.tmp", true, 5), download(2, "first.tmp", true, 5), download(3, "third.tmp", true, 1) },
        "");
    auto installing = installer();
    ASSERT_EQ(installing->install(owned, qwcore::DownloadType::full), OutcomeType::completed);
    EXPECT_TRUE(fs::exists(library / "Samples" / "second.wav")) << "the first in list order";
    EXPECT_TRUE(fs::exists(library / "Samples" / "third.wav"));
    EXPECT_FALSE(fs::exists(library / "Samples" / "first.wav"));
    EXPECT_FALSE(fs::exists(library / "first.tmp")) << "its download is removed all the same";
    EXPECT_FALSE(fs::exists(tmp / "settings" / "Veltrane.properties")) << "no settings key, nothing registered";
}

// An archive that cannot be read but has the right digest stays, as another download would bring
// the same bytes. With a wrong digest it is deleted, so that the next run fetches it again. The
// install fails either way.
TEST_F(InstallFilesTest, AFailedExtractionDeletesTheArchiveOnlyWhenItsDigestIsWrong)
{
    struct Case
    {
        const char* name;
        bool digestRight;
    };
    for (const auto& c : { Case{ "digest right", true }, Case{ "digest wrong", false } })
    {
        SCOPED_TRACE(c.name);
        // Written anew in each round, because the round with the wrong digest deletes it.
        writeFile(library / "bad.tmp", "this is no archive");
        auto file = download(1, "bad.tmp", true, 1);
        // Has the length and digits of a real MD5 but does not belong to this content.
        if (!c.digestRight)
            file.checksum = "0123456789abcdef0123456789abcdef";

        // The in-process server's own text for the same archive.
        qwcore::CurrentUserClientHolder reference;
        // Unpacks the same archive directly to learn the error text, which spares the test a fixed
        // copy of the message. The target lies outside the library, so nothing is left there for
        // the install to find.
        ASSERT_EQ(qwcore::Tasks::unzip(reference, VACore::Filesystem::Path((library / "bad.tmp").string()),
                                       VACore::Filesystem::Path((tmp / "elsewhere").string()))
                      .outcome,
                  OutcomeType::error);
        const auto serverText = reference.getZipErrorMessage();
        // With an empty text the comparisons below would prove nothing.
        ASSERT_FALSE(serverText.empty());

        // Taken before the install, since the file may be gone afterwards.
        const auto actual = installMd5Of(library / "bad.tmp");
        auto installing = installer();
        LogCapture log("%L %v");
        EXPECT_EQ(installing->install(record({ file }), qwcore::DownloadType::full), OutcomeType::error);
        EXPECT_EQ(installing->getInstallProgress().getFileName(), serverText);
        EXPECT_TRUE(log.hasLine("E Unzip Error: " + serverText)) << log.text();
        const std::vector<std::string> deletion = { "I map 77: trying to unzip invalid file - checksums don't match",
                                                    "I map 77: expected checksum - " + file.checksum,
                                                    "I map 77: actual checksum - " + actual,
                                                    "I map 77: deleting file and downloading again - "
                                                        + (library / "bad.tmp").string() };
        // Checks both directions: the four lines must all appear when the digest is wrong and must
        // all be absent when it is right.
        for (const auto& line : deletion)
            EXPECT_EQ(log.hasLine(line), !c.digestRight) << line << "\n" << log.text();
        EXPECT_EQ(fs::exists(library / "bad.tmp"), c.digestRight);
        EXPECT_FALSE(fs::exists(tmp / "settings" / "Veltrane.properties"));
    }
}

TEST_F(InstallFilesTest, AFolderAtTheTargetFailsTheInstall)
{
    writeFile(library / "d1.tmp", "new");
    // The folder has the very name the file is to get. It must be neither replaced nor filled, and
    // the download has to survive the failure.
    fs::create_directories(library / "notes.txt");
    auto file = download(1, "d1.tmp", false);
    file.filename = "notes.txt";
    auto installing = installer();
    LogCapture log("%L %v");
    EXPECT_EQ(installing->install(record({ file }), qwcore::DownloadType::full), OutcomeType::error);
    const auto progress = installing->getInstallProgress();
    EXPECT_EQ(progress.getFileName(), "Installation error - contact support");
    EXPECT_EQ(progress.getBytesTotal(), 0u);
    EXPECT_TRUE(log.hasLine("E destination file is not a regular file - not sure what to do about it"));
    EXPECT_EQ(readFile(library / "d1.tmp"), "new");

    // A plain file at the target is replaced.
    fs::remove(library / "notes.txt");
    writeFile(library / "notes.txt", "old");
    // The same object and the same d1.tmp are used again, so a failed install leaves neither of
    // them unusable.
    EXPECT_EQ(installing->install(record({ file }), qwcore::DownloadType::full), OutcomeType::completed);
    EXPECT_EQ(readFile(library / "notes.txt"), "new");
}

// A stop is remembered even when no install is running, and it is not used up by the install it
// ends. Only clearStop() lets the next one through.
TEST_F(InstallFilesTest, AStopBeforeInstallTouchesNothingAndANewRunInstallsAgain)
{
    testsupport::makeZip(library / "c1.tmp", { { "Samples/a.wav", "a" } });
    auto file = download(1, "c1.tmp", true, 1);
    // With a key set, a registration made in spite of the stop would show up as a settings file.
    file.orvane_registration_key = "samples";
    const auto owned = record({ file });
    auto installing = installer();
    installing->stop();
    EXPECT_EQ(installing->install(owned, qwcore::DownloadType::full), OutcomeType::stopped);
    EXPECT_FALSE(fs::exists(library / "Samples"));
    EXPECT_TRUE(fs::exists(library / "c1.tmp"));
    EXPECT_FALSE(fs::exists(tmp / "settings" / "Veltrane.properties"));

    EXPECT_EQ(installing->install(owned, qwcore::DownloadType::full), OutcomeType::stopped) << "the stop holds";
    installing->clearStop();
    EXPECT_EQ(installing->install(owned, qwcore::DownloadType::full), OutcomeType::completed);
    EXPECT_TRUE(fs::exists(library / "Samples" / "a.wav"));
}

// All records are checked before the first one is carried out: the good file stands first in the
// list and still must not be installed when the second is bad.
TEST_F(InstallFilesTest, StoreNamesThatLeaveTheirFolderFailTheInstallBeforeAnythingIsTouched)
{
    struct Case
    {
        const char* name;
        std::function<void(LibraryFile&)> spoil;
    };
    // Each case spoils an otherwise valid record. From drive/Glass the name ../Glass leads back to
    // the library folder itself, which a cleanup would then remove, and ../../escaped leads to a
    // file directly in the temporary folder. The checks on keep.wav and on "escaped" below look
    // for exactly these effects.
    const std::vector<Case> cases = {
        { "empty temporary name", [](LibraryFile& f) { f.temporary_filename = ""; } },
        { "temporary name ..", [](LibraryFile& f) { f.temporary_filename = ".."; } },
        { "temporary name with a folder", [](LibraryFile& f) { f.temporary_filename = "../Glass"; } },
        { "file name that climbs", [](LibraryFile& f) { f.filename = "../../escaped"; } },
        { "installation path that climbs", [](LibraryFile& f) { f.installation_path = "../.."; } },
        { "registration path that climbs",
          [](LibraryFile& f) {
              f.orvane_registration_key = "presets";
              f.orvane_registration_path = "../../etc";
          } },
        { "unknown plug-in target", [](LibraryFile& f) { f.installation_target = 9; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(library / "keep.wav", "k");
        writeFile(library / "d1.tmp", "plain");
        auto good = download(1, "d1.tmp", false);
        good.filename = "ok.txt";
        // Refers to the same d1.tmp as the good record, so the file exists and only the spoiled
        // field can cause the error.
        auto bad = download(2, "d1.tmp", false);
        bad.filename = "other.txt";
        c.spoil(bad);
        auto installing = installer();
        EXPECT_EQ(installing->install(record({ good, bad }), qwcore::DownloadType::full), OutcomeType::error);
        EXPECT_EQ(installing->getInstallProgress().getFileName(), "Installation error - contact support");
        EXPECT_EQ(readFile(library / "keep.wav"), "k") << "the library folder stays";
        EXPECT_EQ(readFile(library / "d1.tmp"), "plain");
        EXPECT_FALSE(fs::exists(library / "ok.txt"));
        // This is where ../../escaped would land, two levels above the library folder.
        EXPECT_FALSE(fs::exists(tmp / "escaped"));
    }
}

TEST_F(InstallFilesTest, AnArchiveChangedSinceItsCheckNeverReachesTheHelper)
{
    testsupport::makeZip(library / "p1.tmp", { { "Glass.vst3/", "" }, { "Glass.vst3/bin", "b" } });
    // Takes the digest of the first archive; the second makeZip below then replaces the file, so
    // record and content disagree.
    auto plugin = download(1, "p1.tmp", true, 1);
    // Target 4 goes to the machine-wide VST3 folder, which the fixture's callback calls not
    // writable, so this plug-in would need the helper.
    plugin.installation_target = 4;
    plugin.operating_system_target = 30;
    testsupport::makeZip(library / "p1.tmp", { { "Glass.vst3/", "" }, { "Glass.vst3/bin", "swapped" } });
    auto installing = installer();
    LogCapture log("%L %v");
    EXPECT_EQ(installing->install(record({ plugin }), qwcore::DownloadType::full), OutcomeType::error);
    EXPECT_EQ(installing->getInstallProgress().getFileName(), "Archive does not match its checksum - p1.tmp");
    EXPECT_FALSE(fs::exists(library / "p1.tmp")) << "fetched again by the next run";
    // The line is logged when work for the helper begins. Its absence shows that the digest was
    // compared before that point.
    EXPECT_FALSE(log.hasLine("I Preparing Privileged Unzip")) << log.text();
}

// Nothing is registered at a place where the library is not: a drive taken away during the extraction fails the
// install, even when the failed entry is reported only after the whole archive went by.
TEST_F(InstallFilesTest, ALibraryThatIsNotWhereItWouldBeRegisteredFailsTheInstall)
{
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    // Room for the reserve every extraction keeps free.
    ASSERT_EQ(testsupport::mountTmpfs(location, "size=65m"), "");
    // The new mount hides the folder that SetUp created, so it has to be made again on the tmpfs.
    fs::create_directories(library);
    const std::string bad = "an entry reported halfway through the extraction";
    // The text of bad.wav must lie in the archive uncompressed, or the search for it below would
    // find nothing. z.wav follows it, so the extraction still has work to do after the bad entry.
    testsupport::makeZip(library / "c1.tmp",
                         { { "Samples/a.wav", "aaaa" }, { "Samples/bad.wav", bad }, { "Samples/z.wav", "z" } }, true);
    auto bytes = readFile(library / "c1.tmp");
    // Turns the leading "a" (0x61) into "A" (0x41). The structure of the archive stays intact, but
    // the entry no longer fits its stored CRC.
    bytes[bytes.find(bad)] ^= 0x20;
    writeFile(library / "c1.tmp", bytes);
    // Called after the damage, so the digest matches and the install gets as far as the
    // extraction.
    auto content = download(1, "c1.tmp", true, 1);
    content.orvane_registration_key = "samples";
    content.orvane_registration_path = "Samples";
    // The message sent about the bad entry serves as the signal to take the drive away in the
    // middle of the extraction. MNT_DETACH works even while files on it are open.
    VACore::Zip::setCrashMessageSender(
        [&](const Orvane::Sentry::Message&) { ::umount2(location.c_str(), MNT_DETACH); });

    auto installing = installer();
    LogCapture log("%L %v");
    EXPECT_EQ(installing->install(record({ content }), qwcore::DownloadType::full), OutcomeType::error) << log.text();
    // The sender is not tied to this test and its lambda refers to the fixture, so it has to be
    // removed before the fixture goes away.
    VACore::Zip::setCrashMessageSender({});
    // Only the beginning is compared, because a reason follows after the colon.
    const auto shown = "The destination " + library.string() + " is no longer in place: ";
    EXPECT_EQ(installing->getInstallProgress().getFileName().rfind(shown, 0), 0u)
        << installing->getInstallProgress().getFileName();
    EXPECT_FALSE(fs::exists(tmp / "settings" / "Veltrane.properties")) << "nothing registered";
    EXPECT_FALSE(log.hasLine("I map 77: saved settings")) << log.text();
    ::umount2(location.c_str(), MNT_DETACH);
}

// Store records may register optional folders that an archive does not bring: the install completes, registers
// them and logs the warning the product screens show for them.
TEST_F(InstallFilesTest, ARegisteredFolderTheArchivesDidNotBringIsAWarning)
{
    // The archive brings only Samples, while the record registers Presets.
    testsupport::makeZip(library / "c1.tmp", { { "Samples/a.wav", "aaaa" } });
    auto content = download(1, "c1.tmp", true, 1);
    content.orvane_registration_key = "presets";
    content.orvane_registration_path = "Presets";
    auto installing = installer();
    LogCapture log("%L %v");
    ASSERT_EQ(installing->install(record({ content }), qwcore::DownloadType::full), OutcomeType::completed)
        << log.text();
    EXPECT_EQ(installing->getInstallProgress().getFileName(), "Installed");
    EXPECT_TRUE(log.hasLine("W Warning: Glass/presets: \"" + (library / "Presets").string() + "\" does not exist"))
        << log.text();
    // The path is registered although the folder does not exist.
    EXPECT_NE(properties().find((library / "Presets").string()), std::string::npos) << properties();
}

TEST(UnzipInfo, SizesOfAnArchiveAndOfAMissingOne)
{
    testsupport::TempFolder tmp;
    testsupport::makeZip(tmp / "a.zip", { { "x/a", "12345" }, { "x/b", "678" } });
    const qwcore::Tasks::UnzipInfo info(VACore::Filesystem::Path((tmp / "a.zip").string()));
    // The compressed size is that of the whole archive file, with headers and directory, and not
    // the sum of its packed entries.
    EXPECT_EQ(info.compressedSize, static_cast<std::int64_t>(fs::file_size(tmp / "a.zip")));
    // 5 bytes of x/a and 3 of x/b.
    EXPECT_EQ(info.uncompressedSize, 8);

    LogCapture log("%L %v");
    // An archive that cannot be opened gives two zeros and an error in the log instead of an
    // exception.
    const qwcore::Tasks::UnzipInfo missing(VACore::Filesystem::Path((tmp / "none.zip").string()));
    EXPECT_EQ(missing.compressedSize, 0);
    EXPECT_EQ(missing.uncompressedSize, 0);
    // Searched for as part of the text, since a reason comes after the dash.
    EXPECT_NE(log.text().find("E Unable to open Zip: " + (tmp / "none.zip").string() + " - "), std::string::npos)
        << log.text();
}

// Starts the real helper and installs two plug-ins. The VST3 one goes to the folder the callback
// calls not writable and so through the helper; the VST one is unpacked by this process.
TEST_F(InstallFilesTest, PluginsForFoldersTheUserMayNotWriteGoThroughTheHelper)
{
    REQUIRE_ROOT("to run the privileged helper");
    const auto socket = tmp / "run" / "QuarrowHelper.sock";
    // Replaces the unused socket of SetUp and must come before installer() creates its client.
    // LISTEN_FDS and LISTEN_PID belong to systemd's socket activation; values inherited from the
    // test run would describe sockets that are not this helper's.
    environment.set("VA_HELPER_SOCKET", socket.string())
        .set("VA_SYSTEM_LOG_DIR", (tmp / "logs").string())
        .set("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "crash").string())
        .unset("LISTEN_FDS")
        .unset("LISTEN_PID");
    // The link /proc/self/exe is resolved to the path of this test program, which is the one that
    // will connect. The helper's output goes to helper.txt, which the failure messages print.
    testsupport::ChildProcess helper(QUARROW_HELPER_PATH,
                                     { QUARROW_HELPER_PATH, "--socket", socket.string(), "--allow-exe",
                                       fs::read_symlink("/proc/self/exe").string() },
                                     {}, tmp / "helper.txt");
    try
    {
        // Connecting shows that the helper is listening before the install needs it. The
        // connection is closed again at the end of this block.
        testsupport::HelperConnection listening(socket);
    }
    catch (const std::exception& e)
    {
        FAIL() << e.what() << "\n" << readFile(tmp / "helper.txt");
    }

    // Both folders hold an older plug-in with a file the new one no longer has.
    writeFile(vst3System / "Glass.vst3" / "stale", "old");
    writeFile(vstSystem / "Glass.vst" / "stale", "old");
    testsupport::makeZip(library / "p3.tmp", { { "Glass.vst3/", "" }, { "Glass.vst3/bin", "three" } });
    testsupport::makeZip(library / "p2.tmp", { { "Glass.vst/", "" }, { "Glass.vst/bin", "two" } });
    // Targets 4 and 3 lead to the machine-wide VST3 and VST folders, as the expected log lines
    // below show.
    auto vst3 = download(1, "p3.tmp", true, 1);
    vst3.installation_target = 4;
    auto vst = download(2, "p2.tmp", true, 2);
    vst.installation_target = 3;

    // The library lies behind a link: the helper is given the place it leads to.
    fs::create_directory_symlink(location, tmp / "linked");
    auto owned = record({ vst3, vst });
    // Replaces the direct path from record() with the one through the link.
    owned.installLocation = juce::File((tmp / "linked").string());

    auto installing = installer();
    LogCapture log("%L %v");
    ASSERT_EQ(installing->install(owned, qwcore::DownloadType::full), OutcomeType::completed)
        << log.text() << readFile(tmp / "helper.txt");
    EXPECT_EQ(readFile(vst3System / "Glass.vst3" / "bin"), "three");
    EXPECT_FALSE(fs::exists(vst3System / "Glass.vst3" / "stale")) << "replaced whole by the helper";
    EXPECT_EQ(readFile(vstSystem / "Glass.vst" / "bin"), "two");
    EXPECT_TRUE(fs::exists(vstSystem / "Glass.vst" / "stale")) << "extracted in process over what was there";
    EXPECT_TRUE(log.hasLine("I Preparing Privileged Unzip"));
    EXPECT_TRUE(log.hasLine("I \tUnzipping - p3.tmp to " + vst3System.string())) << log.text();
    EXPECT_TRUE(log.hasLine("I \tUnzipping - p2.tmp to " + vstSystem.string())) << log.text();
    EXPECT_FALSE(fs::exists(library / "p3.tmp"));

    // Asks the helper to end through its own socket. The wait that follows lets it finish before
    // the temporary folder with its socket and logs is removed.
    VACore::PrivilegedHelper::XPCClient client(VACore::PrivilegedHelper::helperLabel, socket);
    VACore::PrivilegedHelper::Client::shutdown(client, 2000);
    helper.wait(5s);
}
} // namespace
