/*
 * Runs update jobs against a TLS test store on the local host and checks states, callback order,
 * files on disk and error texts. The first fixture hands the new application to a trigger that
 * only records its path. The second adds a temporary folder of installed applications and can
 * start the real helper, to follow an update through to the replaced folder. Both steer the code
 * through environment variables, which have to be set before a job or the helper is created.
 */
#include "qwcore/selfupdate/HelperUpdateTrigger.h"
#include "qwcore/selfupdate/SelfUpdate.h"
#include "qwcore/selfupdate/SelfUpdateFactory.h"

#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/Md5Checksum.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"
#include "vacore/Filesystem/CheckedJoin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace qwcore;
using testing::ElementsAre;
using VACore::Filesystem::Path;
namespace fs = std::filesystem;

namespace
{
const std::string packageName = "VeltraneAudio-2.0-Mac.zip";
const std::string applicationName = "Veltrane Audio";
const std::string newProgram = "#!/bin/sh\n# version 2\nexit 0\n";

// Takes the digest through Md5Checksum::updateFromFile, while the job uses Tasks::Checksum, so the
// two have to agree before a download can pass.
std::string md5Of(const fs::path& file)
{
    Md5Checksum digest;
    return digest.updateFromFile(juce::File(file.string())).getHex();
}

// Returns the message of a thrown Error, or a marker text when the action returns normally. An
// exception of an unrelated type is not caught here and fails the test, so callers check the type
// as well as the words.
template <typename Error>
std::string thrownText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const Error& error)
    {
        return error.what();
    }
    return "nothing thrown";
}

// The test store over TLS, serving one update package: a zip holding the application folder, the way the
// store delivers a new version of the application.
class SelfUpdateTest : public testing::Test
{
protected:
    // The CA file lets the client accept the test store's certificate. The settings variable sends
    // the folder that the factory uses into the temporary folder.
    SelfUpdateTest()
        : store([](const fs::path& data) { prepareStore(data); }, true),
          environment("VA_CA_FILE", store.caFile().string())
    {
        environment.set("VA_SETTINGS_DIR", settings.string()).set("VA_APP_SUPPORT_DIR", (tmp / "support").string());
    }

    static void prepareStore(const fs::path& data)
    {
        // Names that end in "/" are folders. The share folder is listed only through its file, so
        // unpacking cannot count on an entry for each parent folder.
        testsupport::makeZip(data / packageName, { { applicationName + "/", "" },
                                                   { applicationName + "/bin/", "" },
                                                   { applicationName + "/bin/" + applicationName, newProgram },
                                                   { applicationName + "/share/notes.txt", "version 2" } });
        const nlohmann::json storeJson = { { "accounts", nlohmann::json::array() },
                                           { "libraries", nlohmann::json::array() },
                                           { "update",
                                             { { "file", packageName },
                                               { "version_number", "2.0.0" },
                                               { "file_is_compressed", true },
                                               { "file_name_in_archive", applicationName },
                                               { "release_date_formatted", "1 May 2024" },
                                               { "release_notes", "Faster" } } } };
        std::ofstream(data / "store.json") << storeJson.dump();
    }

    // The record the store's hello offers for the package.
    AppUpdate record(bool compressed = true) const
    {
        // Digest and size are read from the package actually served, so they stay right when the
        // zip's bytes change.
        const auto package = store.dataFolder() / packageName;
        AppUpdate update;
        update.downloadFromUrl = "https://127.0.0.1:" + std::to_string(store.port()) + "/updates/" + packageName;
        update.fileChecksum = md5Of(package);
        update.compressed = compressed;
        update.fileName = packageName;
        update.fileNameInArchive = applicationName;
        update.fileSize = fs::file_size(package);
        update.versionNumber = "2.0.0";
        return update;
    }

    // fileName is the local name and may differ from the one in the address, so a test can change
    // where the package lands without changing what the store serves. The callbacks write into the
    // fixture, which outlives the jobs that the test bodies hold.
    std::shared_ptr<SelfUpdate> makeJob(const AppUpdate& update, const std::string& fileName = packageName)
    {
        auto job = std::make_shared<SelfUpdate>(update, Path((settings / fileName).string()), recordingTrigger);
        job->onDownloadStarted = [this] { events.push_back("download started"); };
        job->onDownloadFinished = [this] { events.push_back("download finished"); };
        job->onUnzipStarted = [this] { events.push_back("unzip started"); };
        job->onUnzipFinished = [this] { events.push_back("unzip finished"); };
        job->onReadyToInstall = [this] { events.push_back("ready"); };
        job->onDownloadProgress = [this](std::int64_t bytes, std::int64_t total) {
            downloadProgress.emplace_back(bytes, total);
        };
        job->onUnzipProgress = [this](std::int64_t bytes, std::int64_t total) {
            unzipProgress.emplace_back(bytes, total);
        };
        return job;
    }

    std::size_t updateRequests() const { return store.requestsOfKind("update").size(); }

    // Declaration order matters here: settings is built from tmp, and environment asks the running
    // store for its CA file.
    testsupport::TempFolder tmp;
    fs::path settings = tmp / "Settings";
    testsupport::TestStore store;
    testsupport::ScopedEnvironment environment;

    std::vector<std::string> events;
    std::vector<std::pair<std::int64_t, std::int64_t>> downloadProgress;
    std::vector<std::pair<std::int64_t, std::int64_t>> unzipProgress;
    std::vector<std::string> handedOver;
    std::shared_ptr<SelfUpdateTrigger> recordingTrigger = std::make_shared<SelfUpdateTriggerCallback>(
        [this](const Path& application) { handedOver.push_back(application.text()); });
};
} // namespace

TEST_F(SelfUpdateTest, CompressedPackageIsCheckedUnpackedBesideItAndHandedOver)
{
    const auto update = record();
    auto job = makeJob(update);
    EXPECT_TRUE(job->isIdle());
    EXPECT_EQ(job->unzipFolder.text(), (settings / "VeltraneAudio-2.0-Mac").string());
    // The job is still idle, so install has to refuse before it looks for an application or calls
    // the trigger.
    EXPECT_EQ(thrownText<std::logic_error>([&] { job->install(); }), "The QW update is not ready to install");

    job->run();
    EXPECT_TRUE(job->isReadyToInstall());
    EXPECT_THAT(events,
                ElementsAre("download started", "download finished", "unzip started", "unzip finished", "ready"));
    const auto size = static_cast<std::int64_t>(update.fileSize);
    ASSERT_FALSE(downloadProgress.empty());
    EXPECT_EQ(downloadProgress.back(), std::make_pair(size, size));
    ASSERT_FALSE(unzipProgress.empty());
    // Only file contents count: 29 bytes of newProgram and the 9 of "version 2" make 38, and the
    // folder entries add nothing.
    EXPECT_EQ(job->totalUnzipBytes.load(), static_cast<std::int64_t>(newProgram.size() + 9));
    EXPECT_EQ(unzipProgress.back(), std::make_pair(job->totalUnzipBytes.load(), job->totalUnzipBytes.load()));
    const auto application = settings / "VeltraneAudio-2.0-Mac" / applicationName;
    EXPECT_EQ(testsupport::readFile(application / "bin" / applicationName), newProgram);
    EXPECT_EQ(updateRequests(), 1u);

    // The state is readyToInstall, not idle, so the exchange in run fails and a finished job does
    // not start over.
    EXPECT_EQ(thrownText<std::logic_error>([&] { job->run(); }), "The QW update is not ready to install");
    // Done before install on purpose: for an archive, install checks the unpacked tree and no
    // longer needs the package.
    EXPECT_TRUE(job->removeDownloadedArchive());
    EXPECT_FALSE(fs::exists(settings / packageName));

    job->install();
    EXPECT_THAT(handedOver, ElementsAre(application.string()));
    EXPECT_TRUE(job->isInstalling());
    EXPECT_EQ(thrownText<std::logic_error>([&] { job->install(); }), "The QW update is not ready to install");
}

TEST_F(SelfUpdateTest, UncompressedPackageGoesStraightToReadyAndIsHandedOverItself)
{
    // The same zip is served, but with compressed false run skips unzip. The job still has an
    // unzipFolder path, and nothing may be created there.
    auto job = makeJob(record(false));
    job->run();
    EXPECT_THAT(events, ElementsAre("download started", "download finished", "ready"));
    EXPECT_TRUE(unzipProgress.empty());
    EXPECT_FALSE(fs::exists(job->unzipFolder.fsPath()));

    EXPECT_TRUE(job->removeDownloadedArchive());
    EXPECT_TRUE(fs::exists(settings / packageName)) << "the package is the application: kept";
    job->install();
    EXPECT_THAT(handedOver, ElementsAre((settings / packageName).string()));
}

TEST_F(SelfUpdateTest, ADigestThatDoesNotMatchIsFetchedThreeTimesThenFails)
{
    // The right digest in capitals: digests are compared exactly.
    auto update = record();
    update.fileChecksum = juce::String(update.fileChecksum).toUpperCase().toStdString();
    auto job = makeJob(update);
    testsupport::LogCapture log;
    EXPECT_EQ(thrownText<std::runtime_error>([&] { job->run(); }), "Unable to download Update - See logs");
    // Every attempt is a request of its own, so the count shows that the job fetched the package
    // again instead of checking the same file three times.
    EXPECT_EQ(updateRequests(), static_cast<std::size_t>(SelfUpdate::downloadAttempts));
    EXPECT_TRUE(log.contains("(attempt 3 of 3)"));
    EXPECT_FALSE(fs::exists(settings / packageName)) << "a package that failed its check is not kept";
    // onDownloadFinished is called only after a digest has matched, so it must be missing here.
    EXPECT_THAT(events, ElementsAre("download started"));
    EXPECT_TRUE(job->isDownloading());
    EXPECT_EQ(thrownText<std::logic_error>([&] { job->run(); }), "The QW update is not ready to install");
}

TEST_F(SelfUpdateTest, AnAddressThatIsNotHttpsIsNeverFetched)
{
    auto update = record();
    update.downloadFromUrl = "http://127.0.0.1:" + std::to_string(store.port()) + "/updates/" + packageName;
    auto job = makeJob(update);
    EXPECT_EQ(thrownText<std::runtime_error>([&] { job->run(); }), "Unable to download Update - See logs");
    EXPECT_EQ(updateRequests(), 0u);
    EXPECT_FALSE(fs::exists(settings / packageName));
}

TEST_F(SelfUpdateTest, PackagesThatCannotBeUnpackedSafelyStopBeforeReady)
{
    struct Case
    {
        const char* what;
        std::string fileName;
        std::string nameInArchive;
    };
    // The cases stop at different points of unzip. The first name is rejected by joinName before
    // the archive is opened. The second unpacks well, but the tree digest of the absent
    // application is empty. In the third, the package and its folder have the same path.
    const Case cases[] = {
        { "a name in the archive that leaves the folder", packageName, "../" + applicationName },
        { "a name in the archive that is not there", packageName, "Other App" },
        { "a package without an extension would be unpacked over itself", "VeltraneAudioMac", applicationName },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto update = record();
        update.fileName = c.fileName;
        update.fileNameInArchive = c.nameInArchive;
        auto job = makeJob(update, c.fileName);
        EXPECT_EQ(thrownText<std::runtime_error>([&] { job->run(); }), "Unable to unzip Update - See logs");
        EXPECT_TRUE(job->isUnzipping());
        EXPECT_TRUE(fs::is_regular_file(settings / c.fileName)) << "the checked package is left in place";
        // This is where the first case would have landed: "../Veltrane Audio", seen from the
        // unpacked folder, is a direct child of the settings folder.
        EXPECT_FALSE(fs::exists(settings / applicationName));
        EXPECT_TRUE(handedOver.empty());
        // The next job clears what this one left.
        fs::remove_all(settings);
    }
}

TEST_F(SelfUpdateTest, WhatChangedAfterTheCheckIsNotHandedOver)
{
    struct Case
    {
        const char* what;
        bool compressed;
        std::function<void(const SelfUpdate&)> tamper;
    };
    // The first two cases change the bytes or the list of entries. The third leaves all contents
    // alone, so only the permission bits in the tree digest can reveal it. The last has no
    // unpacked tree and is caught by comparing the package with the record's digest.
    const Case cases[] = {
        { "a file of the unpacked application rewritten", true,
          [](const SelfUpdate& job) {
              testsupport::writeFile(job.unzipFolder.fsPath() / applicationName / "bin" / applicationName,
                                     "#!/bin/sh\nevil\n");
          } },
        { "a file added to the unpacked application", true,
          [](const SelfUpdate& job) {
              testsupport::writeFile(job.unzipFolder.fsPath() / applicationName / "extra", "x");
          } },
        { "the program's permissions changed", true,
          [](const SelfUpdate& job) {
              fs::permissions(job.unzipFolder.fsPath() / applicationName / "bin" / applicationName,
                              fs::perms::owner_all, fs::perm_options::add);
          } },
        { "the uncompressed package rewritten", false,
          [](const SelfUpdate& job) { testsupport::writeFile(job.downloadFile.fsPath(), "something else"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto job = makeJob(record(c.compressed));
        job->run();
        // Has to come after run, which takes the reference digest while unzipping, and before
        // install, which computes it again.
        c.tamper(*job);
        EXPECT_EQ(thrownText<std::logic_error>([&] { job->install(); }),
                  "An error occurred attempting to apply the update");
        EXPECT_TRUE(job->isReadyToInstall());
        EXPECT_TRUE(handedOver.empty());
        // The next case starts without the settings folder, so its download also has to create the
        // folder again.
        fs::remove_all(settings);
    }
}

TEST_F(SelfUpdateTest, ConstructionRemovesTheLeftoversOfEarlierUpdatesOnly)
{
    // The 1.0 folder and its zip match the clean-up pattern and must go. qw.conf does not match,
    // and the package under Library matches but is not reached, because the search does not
    // descend into folders.
    testsupport::writeFile(settings / "VeltraneAudio-1.0-Mac" / applicationName / "bin" / applicationName, "old");
    testsupport::writeFile(settings / "VeltraneAudio-1.0-Mac.zip", "old package");
    testsupport::writeFile(settings / "qw.conf", "{}");
    testsupport::writeFile(settings / "Library" / "VeltraneAudio-0.9-Mac.zip", "not directly in the folder");
    testsupport::writeFile(tmp / "outside" / "kept", "x");
    // The link's own name matches the pattern while its target lies outside the settings folder,
    // so deleting through it would take the kept file.
    fs::create_directory_symlink(tmp / "outside", settings / "VeltraneAudio-link-Mac");

    makeJob(record());

    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(settings))
        left.insert(entry.path().lexically_relative(settings).string());
    EXPECT_EQ(left, (std::set<std::string>{ "qw.conf", "Library", "Library/VeltraneAudio-0.9-Mac.zip" }));
    EXPECT_EQ(testsupport::readFile(tmp / "outside" / "kept"), "x") << "a link is removed, not followed";
}

TEST_F(SelfUpdateTest, TheFactoryDownloadsIntoTheSettingsFolderUnderOnePlainName)
{
    auto job = SelfUpdateFactory::make(record());
    EXPECT_EQ(job->downloadFile.text(), (settings / packageName).string());
    EXPECT_NE(std::dynamic_pointer_cast<HelperUpdateTrigger>(job->trigger), nullptr);
    // Capturing starts after make, so the lines checked below come from the callbacks that run
    // invokes.
    testsupport::LogCapture log;
    job->run();
    EXPECT_TRUE(log.hasLine("[info] self update: started downloading update"));
    EXPECT_TRUE(log.hasLine("[info] self update: ready to install"));

    // joinName throws for each of these before a SelfUpdate is constructed, so the constructor's
    // clean-up cannot run in a folder that the store's record has picked.
    for (const auto* name : { "../VeltraneAudio-2.0-Mac.zip", "sub/VeltraneAudio-2.0-Mac.zip", "", ".." })
    {
        SCOPED_TRACE(name);
        auto update = record();
        update.fileName = name;
        EXPECT_THROW(SelfUpdateFactory::make(update), VACore::Filesystem::UnsafePathError);
    }
}

namespace
{
const std::string helperPath = QUARROW_HELPER_PATH;

// The real helper on a socket in the temporary folder, with a temporary applications folder that holds the
// installed application and another one beside it.
class SelfUpdateWithHelperTest : public SelfUpdateTest
{
protected:
    // The base fixture and the two paths below are complete by now, so the environment can be
    // extended here. LISTEN_FDS and LISTEN_PID belong to systemd socket activation; they are unset
    // so that values inherited by the test do not reach the helper.
    SelfUpdateWithHelperTest()
    {
        environment.set("VA_SYSTEM_LOG_DIR", (tmp / "logs").string())
            .set("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "crash").string())
            .set("VA_APPLICATIONS_DIR", apps.string())
            .set("VA_HELPER_SOCKET", socket.string())
            .unset("LISTEN_FDS")
            .unset("LISTEN_PID");
        testsupport::writeFile(apps / applicationName / "bin" / applicationName, "#!/bin/sh\n# version 1\n");
        // Present in the old version alone. It has to be gone after the update, which tells a
        // replaced folder from a merged one.
        testsupport::writeFile(apps / applicationName / "share" / "only-in-version-1.txt", "old");
        testsupport::writeFile(apps / "Other App" / "bin" / "Other App", "other");
    }

    // The link /proc/self/exe gives the path of this test program, the process from which install
    // will connect, and it is passed as --allow-exe. The socket's folder is created first, and the
    // connection is opened only to wait until the helper listens.
    std::unique_ptr<testsupport::ChildProcess> startHelper()
    {
        const auto self = fs::read_symlink("/proc/self/exe").string();
        fs::create_directories(socket.parent_path());
        auto helper = std::make_unique<testsupport::ChildProcess>(
            helperPath, std::vector<std::string>{ helperPath, "--socket", socket.string(), "--allow-exe", self },
            std::vector<std::string>{}, tmp / "helper-output.txt");
        testsupport::HelperConnection waitForSocket(socket); // throws when the helper does not come up
        return helper;
    }

    fs::path apps = tmp / "apps";
    fs::path socket = tmp / "run" / "QuarrowHelper.sock";
};
} // namespace

TEST_F(SelfUpdateWithHelperTest, InstallReplacesTheApplicationFolderAndNothingElse)
{
    auto job = SelfUpdateFactory::make(record());
    job->run();
    ASSERT_TRUE(job->removeDownloadedArchive());

    {
        // No helper to hand over to yet: the job stays ready, so that install can be tried again.
        testsupport::LogCapture log;
        // With nobody on the socket the helper call reports failure, the trigger throws, and
        // install does not get as far as setting the installing state.
        EXPECT_EQ(thrownText<std::logic_error>([&] { job->install(); }),
                  "An error occurred attempting to apply the update");
        EXPECT_TRUE(log.hasLine("[error] self update: Failed - Unable to run copied application"));
        EXPECT_TRUE(job->isReadyToInstall());
        EXPECT_EQ(testsupport::readFile(apps / applicationName / "bin" / applicationName), "#!/bin/sh\n# version 1\n");
    }

    // The second try uses the same job. install computes the tree digest again, and it still
    // matches because the failed try left the unpacked folder alone.
    auto helper = startHelper();
    job->install();
    EXPECT_TRUE(job->isInstalling());

    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(apps))
        installed.insert(entry.path().lexically_relative(apps).string());
    // The full listing checks both directions: notes.txt from the new package is there, the file
    // known only to version 1 is not, and the neighbouring application is complete. The helper's
    // output is printed if the sets differ.
    EXPECT_EQ(installed,
              (std::set<std::string>{ "Other App", "Other App/bin", "Other App/bin/Other App", applicationName,
                                      applicationName + "/bin", applicationName + "/bin/" + applicationName,
                                      applicationName + "/share", applicationName + "/share/notes.txt" }))
        << testsupport::readFile(tmp / "helper-output.txt");
    EXPECT_EQ(testsupport::readFile(apps / applicationName / "bin" / applicationName), newProgram);
    EXPECT_EQ(testsupport::readFile(apps / "Other App" / "bin" / "Other App"), "other");
    EXPECT_FALSE(fs::exists(job->unzipFolder.fsPath())) << "the helper takes the unpacked copy away";
}
