/*
 * Checks how a self-update's progress reaches the screen's handlers: first the percentage text
 * alone, then a real job that downloads a package from a local test store and may unpack it. The
 * fixture writes the package, record() describes it, makeJob() builds the job, and
 * UpdateStages::start() ties it to the handlers from recorder(). Those handlers fill seen,
 * lastDownload, lastUnzip and failure, which the tests read afterwards. The job works on its own
 * thread, so the tests pump the message loop to let its reports arrive.
 */
#include "app/screens/UpdateStages.h"

#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/selfupdate/SelfUpdate.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using testing::ElementsAre;

TEST(UpdateStagesPercentage, ShortestDecimalWithoutExponentCutToFourCharacters)
{
    struct Case
    {
        std::int64_t done, total;
        const char* text;
        double fraction;
    };
    // The text is cut, not rounded: 999999 of 1000000 is 99.9999 percent and must read 99.9, not
    // an early 100. The fraction is held between 0 and 1, so 9 of 3 gives 1.0 and -2 of 3 gives
    // 0.0, and a total of zero gives 0. The last case is 0.000025 percent, which a shortest form
    // with exponent would write as 2.5e-05.
    const Case cases[] = {
        { 1, 3, "33.3", 1.0 / 3.0 },
        { 1, 8, "12.5", 0.125 },
        { 1, 1, "100", 1.0 },
        { 0, 0, "0", 0.0 },
        { 5, 0, "0", 0.0 },
        { 3, 40, "7.5", 0.075 },
        { 9, 3, "100", 1.0 },
        { -2, 3, "0", 0.0 },
        { 999999, 1000000, "99.9", 0.999999 },
        { 1000, 4000000000LL, "0.00", 0.00000025 },
    };
    for (const auto& c : cases)
    {
        const auto result = UpdateStages::percentage(c.done, c.total);
        EXPECT_EQ(result.text, c.text) << c.done << "/" << c.total;
        EXPECT_DOUBLE_EQ(result.fraction, c.fraction) << c.done << "/" << c.total;
        EXPECT_FALSE(result.text.containsChar('e')) << c.done << "/" << c.total;
    }
}

namespace
{
const std::string packageName = "VeltraneAudio-2.0-Mac.zip";
const std::string applicationName = "Veltrane Audio";

// The update job of the core against the test store over TLS, driven through the screen's stage link, with the
// message loop of the test pumped until the job has ended.
class UpdateStagesJob : public testing::Test
{
protected:
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }

    // The store's callback writes the zip and a store.json naming it into the data folder. The
    // initialiser of environment reads store.caFile(), so store has to be declared before
    // environment.
    UpdateStagesJob()
        : store(
            [](const fs::path& data) {
                testsupport::makeZip(data / packageName, { { applicationName + "/", "" },
                                                           { applicationName + "/app", "#!/bin/sh\nexit 0\n" } });
                std::ofstream(data / "store.json") << R"({"accounts": [], "libraries": [], "update": {"file": ")"
                                                          + packageName
                                                          + R"(", "version_number": "2.0.0", "file_is_compressed": true,
                                                          "file_name_in_archive": ")"
                                                          + applicationName + R"("}})";
            },
            true),
          environment("VA_CA_FILE", store.caFile().string())
    {
        environment.set("VA_SETTINGS_DIR", (tmp / "Settings").string());
    }

    // Checksum and size are taken from the zip on disk, so the record matches the package; a test
    // that wants a failure changes a field afterwards. The package is a zip whatever the flag
    // says, so compressed alone separates the two success cases.
    qwcore::AppUpdate record(bool compressed) const
    {
        const auto package = store.dataFolder() / packageName;
        qwcore::AppUpdate update;
        update.downloadFromUrl = "https://127.0.0.1:" + std::to_string(store.port()) + "/updates/" + packageName;
        qwcore::Md5Checksum digest;
        update.fileChecksum = digest.updateFromFile(juce::File(package.string())).getHex();
        update.compressed = compressed;
        update.fileName = packageName;
        update.fileNameInArchive = applicationName;
        update.fileSize = fs::file_size(package);
        update.versionNumber = "2.0.0";
        return update;
    }

    std::shared_ptr<qwcore::SelfUpdate> makeJob(const qwcore::AppUpdate& update)
    {
        // The trigger does nothing, so a job that reaches it launches no application.
        auto trigger = std::make_shared<qwcore::SelfUpdateTriggerCallback>([](const VACore::Filesystem::Path&) {});
        return std::make_shared<qwcore::SelfUpdate>(update, VACore::Filesystem::Path((tmp / packageName).string()),
                                                    trigger);
    }

    // Handlers that record what reaches the message thread, the way the screen shows it.
    UpdateStages::Handlers recorder()
    {
        const auto onMessageThread = [] { return juce::MessageManager::getInstance()->isThisTheMessageThread(); };
        // A report on the wrong thread is stored with a prefix, which makes the exact comparisons
        // of seen fail and shows the cause in the output.
        const auto note = [this, onMessageThread](std::string text) {
            seen.push_back(onMessageThread() ? text : "off the message thread: " + text);
        };
        UpdateStages::Handlers handlers;
        handlers.downloadStarted = [note] { note("Started download"); };
        // Progress keeps just the latest text and stays out of seen, because the number of
        // progress reports is not fixed and would spoil the exact stage lists.
        handlers.downloadProgress = [this](std::int64_t done, std::int64_t total) {
            lastDownload = UpdateStages::percentage(done, total).text;
        };
        handlers.downloadComplete = [note] { note("Download Complete"); };
        handlers.unzipStarted = [note] { note("Started unzipping"); };
        handlers.unzipProgress = [this](std::int64_t done, std::int64_t total) {
            lastUnzip = UpdateStages::percentage(done, total).text;
        };
        handlers.unzipComplete = [note] { note("Unzip Complete"); };
        handlers.readyToInstall = [note] { note("Ready To Install"); };
        handlers.failed = [this, note](const juce::String& message) {
            failure = message;
            note("failed");
        };
        return handlers;
    }

    // Pumps the message loop until the job has left its running states and everything it posted has run.
    void waitForEnd(const std::shared_ptr<qwcore::SelfUpdate>& job, const std::function<bool()>& ended)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        // The extra pumping lets late messages in, and ended() is then asked again: a stage
        // recorded after Ready To Install would change seen.back() and fail here. ASSERT_TRUE
        // leaves this helper only, not the calling test.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        ASSERT_TRUE(ended()) << "the job did not end, state " << job->state.load();
    }

    testsupport::TempFolder tmp;
    testsupport::TestStore store;
    testsupport::ScopedEnvironment environment;
    std::shared_ptr<UpdateStages::AliveFlag> alive = std::make_shared<UpdateStages::AliveFlag>(true);
    std::vector<std::string> seen;
    juce::String lastDownload, lastUnzip, failure;
};
} // namespace

TEST_F(UpdateStagesJob, CompressedPackageReportsEveryStageOnTheMessageThread)
{
    auto job = makeJob(record(true));
    UpdateStages::start(job, alive, recorder());
    waitForEnd(job, [&] { return !seen.empty() && seen.back() == "Ready To Install"; });
    EXPECT_THAT(seen, ElementsAre("Started download", "Download Complete", "Started unzipping", "Unzip Complete",
                                  "Ready To Install"));
    EXPECT_EQ(lastDownload, "100");
    EXPECT_EQ(lastUnzip, "100");
    EXPECT_TRUE(job->isReadyToInstall());
}

TEST_F(UpdateStagesJob, UncompressedPackageGoesStraightToReady)
{
    auto job = makeJob(record(false));
    UpdateStages::start(job, alive, recorder());
    waitForEnd(job, [&] { return !seen.empty() && seen.back() == "Ready To Install"; });
    EXPECT_THAT(seen, ElementsAre("Started download", "Download Complete", "Ready To Install"));
    // percentage() gives at least 0 even for a zero total, so an empty text means that
    // unzipProgress was not called.
    EXPECT_TRUE(lastUnzip.isEmpty());
}

TEST_F(UpdateStagesJob, WrongChecksumEndsInTheFailureTextWithNothingUnpacked)
{
    auto update = record(true);
    update.fileChecksum = std::string(32, '0');
    auto job = makeJob(update);
    UpdateStages::start(job, alive, recorder());
    waitForEnd(job, [&] { return failure.isNotEmpty(); });
    EXPECT_TRUE(failure.startsWith("Error obtaining update - ")) << failure;
    EXPECT_FALSE(job->isReadyToInstall());
    // Unpacking creates a folder named after the package without .zip, as the last test finds it,
    // so its absence shows that nothing was unpacked.
    EXPECT_FALSE(fs::exists(tmp / "VeltraneAudio-2.0-Mac"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Ready To Install"), 0);
}

// Stage messages that arrive after the screen has gone are dropped; the job still runs to its end on its own
// thread, which shares the job.
TEST_F(UpdateStagesJob, MessagesAfterTheScreenIsGoneAreDropped)
{
    auto job = makeJob(record(true));
    // The test moves its job into start() and keeps a weak pointer alone; a strong one held here
    // would stop watched from ever expiring.
    const std::weak_ptr<qwcore::SelfUpdate> watched = job;
    UpdateStages::start(std::move(job), alive, recorder());
    // Dropped before the loop is first pumped, so no stage message can have been dispatched yet.
    alive.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_TRUE(watched.expired()) << "the job thread still holds the job";
    EXPECT_TRUE(seen.empty());
    // An empty seen would also fit a job that never ran; the unpacked folder shows that the work
    // was done.
    EXPECT_TRUE(fs::exists(tmp / "VeltraneAudio-2.0-Mac")) << "the job did not finish";
}
