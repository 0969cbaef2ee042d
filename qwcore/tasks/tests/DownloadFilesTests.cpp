/*
 * Transfers library files part by part from a local store and checks the merged files, the parts
 * left on disk and the exact requests served. A transfer is built with the store's cookies and the
 * wanted files, started on a second thread with a time limit, and judged by the deliveries since
 * the test began. Those deliveries tell how each part was treated, since a part accepted from disk
 * is not requested. One suite uses a store without a speed limit, another a slowed one so that a
 * stop or a kill lands in the middle, and the last test uses no store.
 */
#include "qwcore/tasks/DownloadFiles.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/tasks/tests/support/PartStore.h"
#include "qwcore/tasks/tests/support/RecordingClient.h"
#include "qwcore/tasks/tests/support/Waiting.h"
#include "testsupport/AsNobody.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <regex>
#include <set>

namespace
{
using qwcore::Tasks::DownloadFiles;
using qwcore::Tasks::DownloadParts;
using qwcore::Tasks::File;
using qwcore::Tasks::TaskOutcome;
using testsupport::LogCapture;
using testsupport::mustEndSoon;
using testsupport::PartStore;
using testsupport::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Digest of bytes in memory, in the form the store's records use, to compare a merged file or to
// make a checksum that cannot match.
std::string md5(const std::string& bytes)
{
    qwcore::Md5Checksum digest;
    digest.update(bytes.data(), bytes.size());
    return digest.getHex();
}

// True when the condition has not come about within the whole window: for what must not happen while
// something is held.
template <typename Condition>
bool staysFalse(Condition condition, std::chrono::milliseconds window)
{
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // window. When the condition stays false, the call takes the whole window.
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return false;
        std::this_thread::sleep_for(1ms);
    }
    // One last look, because the condition may have come about during the final sleep.
    return !condition();
}

// Shared by the suites below. Each derived suite starts the store at the speed it needs, and it
// must do so before a fixture object is made, because a member reads the store's deliveries on
// construction.
class TransferTest : public testing::Test
{
protected:
    static void startStore(std::optional<std::uint64_t> bytesPerSecond = std::nullopt)
    {
        store = new PartStore(bytesPerSecond);
    }
    static void TearDownTestSuite()
    {
        delete store;
        store = nullptr;
    }

    // The library folder as the task gives it.
    VACore::Filesystem::Path libraryFolder() const { return VACore::Filesystem::Path(folder.path().string()); }
    // Parts carry their position before the ending and the merged file does not: for demo.zip,
    // part 1 is demo.zip.1.part and the whole file is demo.zip.part.
    fs::path partPath(std::uint32_t fileId, std::size_t position) const
    {
        return folder / (store->record(fileId).filename + "." + std::to_string(position) + ".part");
    }
    fs::path targetPath(std::uint32_t fileId) const { return folder / (store->record(fileId).filename + ".part"); }

    // Puts the store's parts of a file into the folder, as the hard-drive builder does.
    void placeParts(std::uint32_t fileId, std::optional<std::size_t> damaged = std::nullopt) const
    {
        const auto count = store->record(fileId).parts.size();
        for (std::size_t position = 0; position < count; ++position)
        {
            auto bytes = store->partContent(fileId, position);
            // An empty optional equals no position, so without the argument every part is written
            // intact. The damage flips bits in one byte and keeps the size, so that only a
            // checksum can find it.
            if (damaged == position)
                bytes[10] = static_cast<char>(bytes[10] ^ 0x5a);
            testsupport::writeFile(partPath(fileId, position), bytes);
        }
    }

    // Files are added in the order given, and the tests that compare delivery paths rely on it.
    // The cookies are set before the start, since the part requests need them.
    std::unique_ptr<DownloadFiles> transferOf(const std::vector<File>& files)
    {
        auto transfer = std::make_unique<DownloadFiles>(store->api(), store->connections(), DownloadParts::cloudFront);
        transfer->setCookies(store->payload().getCloudFrontCookies());
        for (const auto& file : files)
            transfer->add(file);
        return transfer;
    }

    TaskOutcome run(DownloadFiles& transfer)
    {
        // start() returns only when the transfer has ended, so it runs on its own thread and its
        // outcome is handed back through the future.
        auto running =
            std::async(std::launch::async, [&] { return transfer.start(PartStore::mapId, libraryFolder()); });
        return mustEndSoon(running, "the file transfer", 90s);
    }

    std::vector<std::string> newDeliveryPaths() const
    {
        std::vector<std::string> paths;
        const auto all = store->deliveries();
        // The min keeps the start inside the list; moving an iterator past the end would be
        // undefined.
        for (auto it = all.begin() + static_cast<std::ptrdiff_t>(std::min(deliveriesBefore, all.size()));
             it != all.end(); ++it)
        {
            const auto path = it->at("path").get<std::string>();
            // Drops the query, so "/content/9/1/0.part?..." becomes "/content/9/1/0.part". A path
            // without a question mark stays whole, as find() then gives npos.
            paths.push_back(path.substr(0, path.find('?')));
        }
        return paths;
    }

    static PartStore* store;
    TempFolder folder;
    // Read anew for each test, so deliveries made for earlier tests do not count. A test may move
    // it forward to leave out its own first phase.
    std::size_t deliveriesBefore = store->deliveries().size();
};

PartStore* TransferTest::store = nullptr;

class DownloadFilesTest : public TransferTest
{
protected:
    static void SetUpTestSuite() { startStore(); }
};

TEST_F(DownloadFilesTest, EachFileIsFetchedMergedCheckedAndItsPartsRemoved)
{
    auto three = store->file(1, folder.path());
    // The deliveries are still expected in rising order, so the transfer has to follow the part
    // positions and not the order of the list.
    std::reverse(three.parts.begin(), three.parts.end()); // listed out of order
    const auto one = store->file(2, folder.path());
    const auto percentageReportsBefore = store->apiCalls("updateLibraryDownloadPercentage").size();
    auto transfer = transferOf({ three, one });

    const auto outcome = run(*transfer);
    EXPECT_TRUE(outcome == TaskOutcome::none || outcome == TaskOutcome::completed) << qwcore::toString(outcome);

    EXPECT_TRUE(transfer->allMerged());
    // The last two numbers are the file id and the part's position: "/content/9/1/2.part" is part
    // 2 of file 1. Each part appears once, so nothing was fetched twice.
    EXPECT_THAT(newDeliveryPaths(), testing::ElementsAre("/content/9/1/0.part", "/content/9/1/1.part",
                                                         "/content/9/1/2.part", "/content/9/2/0.part"));
    for (const std::uint32_t id : { 1u, 2u })
    {
        SCOPED_TRACE(id);
        const auto merged = testsupport::readFile(targetPath(id));
        // Compared inside EXPECT_TRUE, so a mismatch does not print the whole content of both
        // files.
        EXPECT_TRUE(merged == store->content(id));
        EXPECT_EQ(md5(merged), store->record(id).checksum);
        for (std::size_t position = 0; position < store->record(id).parts.size(); ++position)
            EXPECT_FALSE(fs::exists(partPath(id, position)));
    }
    const auto progress = transfer->getProgress();
    EXPECT_EQ(progress.fileCount, 2u);
    EXPECT_EQ(progress.filesMerged, 2u);
    EXPECT_EQ(progress.bytesTotal, three.size + one.size);
    EXPECT_EQ(progress.bytesMerged, progress.bytesTotal);

    // The store learns the library's percentage as it grows, up to 100.
    ASSERT_TRUE(testsupport::eventually([&] {
        // Polled, because the last report may reach the store after the run has returned. Reports
        // from earlier tests are skipped by their count.
        const auto reports = store->apiCalls("updateLibraryDownloadPercentage");
        return std::any_of(reports.begin() + static_cast<std::ptrdiff_t>(percentageReportsBefore), reports.end(),
                           [](const nlohmann::json& r) { return r.at("data").at("percentage") == 100; });
    }));
}

// With the marker file in the folder, parts already on disk are used without being fetched. The
// store's request count must not move at all.
TEST_F(DownloadFilesTest, PartsBesideTheMarkerAreTakenWithoutAnyRequest)
{
    LogCapture log("%v");
    placeParts(1);
    placeParts(2);
    // Only the file's name counts: another test writes a different text into it and gets the same
    // trust.
    testsupport::writeFile(folder / "checksum.config",
                           "Remove this file if you want to force a checksum on hard-drive");
    auto transfer = transferOf({ store->file(1, folder.path()), store->file(2, folder.path()) });
    const auto requestsBefore = store->requestCount();
    EXPECT_NE(run(*transfer), TaskOutcome::error);

    EXPECT_EQ(store->requestCount(), requestsBefore);
    // The run renames the marker to a hidden name and does not delete it, so the folder stays
    // trusted for later runs.
    EXPECT_FALSE(fs::exists(folder / "checksum.config"));
    EXPECT_TRUE(fs::exists(folder / ".checksum.config"));
    EXPECT_TRUE(testsupport::readFile(targetPath(1)) == store->content(1));
    EXPECT_TRUE(testsupport::readFile(targetPath(2)) == store->content(2));
    // The single part became its file by a move: no merge and no checksum of it.
    EXPECT_FALSE(log.contains("merging parts into " + targetPath(2).string()));
    EXPECT_FALSE(log.contains("verifying " + targetPath(2).string()));

    // A later run finds the marker under its hidden name and trusts the parts again.
    fs::remove(targetPath(1));
    // The first run used up the parts, so they are put back. The new transfer object has no memory
    // of that run and can learn of the trust only from the folder.
    placeParts(1);
    auto again = transferOf({ store->file(1, folder.path()) });
    const auto requestsBeforeAgain = store->requestCount();
    EXPECT_NE(run(*again), TaskOutcome::error);
    EXPECT_EQ(store->requestCount(), requestsBeforeAgain);
    EXPECT_TRUE(testsupport::readFile(targetPath(1)) == store->content(1));
}

// One of three trusted parts has a changed byte. The merge of all three fails its check, the trust
// is dropped, each part is then checked by itself, and only the one at position 1 is requested.
TEST_F(DownloadFilesTest, ADamagedTrustedPartLosesTheTrustAndIsFetchedAgain)
{
    LogCapture log("%v");
    placeParts(1, 1);
    testsupport::writeFile(folder / "checksum.config", "marker");
    auto transfer = transferOf({ store->file(1, folder.path()) });

    EXPECT_NE(run(*transfer), TaskOutcome::error);

    EXPECT_THAT(newDeliveryPaths(), testing::ElementsAre("/content/9/1/1.part"));
    EXPECT_TRUE(log.hasLine("file 1: merging failed, starting again"));
    EXPECT_TRUE(testsupport::readFile(targetPath(1)) == store->content(1));
    // The part fetched again is gone, so the second merge passed and cleaned up after itself.
    EXPECT_FALSE(fs::exists(partPath(1, 1)));
}

TEST_F(DownloadFilesTest, AFileThatNeverMatchesItsChecksumEndsTheRunAndKeepsItsParts)
{
    LogCapture log("%v");
    auto file = store->file(1, folder.path());
    // Only the checksum of the whole file is wrong. Every part still matches its own, so the
    // failure can show only after the merge.
    file.checksum = md5("something else");
    auto transfer = transferOf({ file });

    EXPECT_EQ(run(*transfer), TaskOutcome::error);

    EXPECT_TRUE(log.hasLine("file 1: giving up after 3 failed merges or checks")) << log.text();
    // Fetched once: parts that pass their own checks are not fetched again; and they are kept.
    EXPECT_EQ(newDeliveryPaths().size(), 3u);
    for (std::size_t position = 0; position < 3; ++position)
        EXPECT_TRUE(testsupport::readFile(partPath(1, position)) == store->partContent(1, position));
    // The merged file that failed its check is removed, so no later step can take it for a good
    // one.
    EXPECT_FALSE(fs::exists(targetPath(1)));
    EXPECT_FALSE(transfer->allMerged());
}

TEST_F(DownloadFilesTest, SomethingOtherThanAFileWhereTheFileBelongsIsLeftAlone)
{
    // A folder stands at the merged file's path, with a file inside that would be lost if the
    // transfer cleared the way for itself.
    fs::create_directories(targetPath(1));
    testsupport::writeFile(targetPath(1) / "notes.txt", "mine");
    auto transfer = transferOf({ store->file(1, folder.path()) });

    EXPECT_EQ(run(*transfer), TaskOutcome::error);

    EXPECT_EQ(testsupport::readFile(targetPath(1) / "notes.txt"), "mine");
    // The merge never succeeded, so the parts fetched for it remain.
    for (std::size_t position = 0; position < 3; ++position)
        EXPECT_TRUE(fs::exists(partPath(1, position)));
}

TEST_F(DownloadFilesTest, PartsOnlyKeepsEveryPartAndChecksEachOnItsOwn)
{
    // In this mode the task names each file after its first part.
    std::vector<File> files;
    for (const std::uint32_t id : { 1u, 2u })
    {
        // A copy of the store's record, so that the name can be changed without affecting other
        // tests.
        auto record = store->record(id);
        record.temporary_filename = record.parts.front().temporary_filename;
        files.push_back(qwcore::Tasks::makeFile(record, libraryFolder()));
    }
    auto transfer = transferOf(files);
    transfer->setDownloadPartsOnly(true);

    const auto outcome = run(*transfer);
    EXPECT_TRUE(outcome == TaskOutcome::none || outcome == TaskOutcome::completed) << qwcore::toString(outcome);

    // Nothing is merged in this mode: a file counts as done once all its parts have passed their
    // checks.
    EXPECT_TRUE(transfer->allMerged());
    for (const std::uint32_t id : { 1u, 2u })
        for (std::size_t position = 0; position < store->record(id).parts.size(); ++position)
            EXPECT_TRUE(testsupport::readFile(partPath(id, position)) == store->partContent(id, position))
                << id << "/" << position;
    EXPECT_FALSE(fs::exists(targetPath(1)));
    // Three parts of file 1 and one of file 2.
    EXPECT_EQ(newDeliveryPaths().size(), 4u);
}

TEST_F(DownloadFilesTest, APauseBeforeTheFirstWorkerHoldsEveryWorkerUntilTheResume)
{
    // File 1 lies complete already, with its parts: only the check of the whole file is to run. File 2 is
    // to be fetched.
    testsupport::writeFile(targetPath(1), store->content(1));
    placeParts(1);
    auto transfer = transferOf({ store->file(1, folder.path()), store->file(2, folder.path()) });
    // Paused before the start, because a pause sent afterwards would race with the first worker.
    transfer->pause();
    auto running = std::async(std::launch::async, [&] { return transfer->start(PartStore::mapId, libraryFolder()); });

    // Both signs are needed: fetching file 2 would show as a delivery, while checking file 1 sends
    // no request and would show only in the count of merged files.
    EXPECT_TRUE(
        staysFalse([&] { return !newDeliveryPaths().empty() || transfer->getProgress().filesMerged > 0; }, 1500ms));
    transfer->resume();
    EXPECT_NE(mustEndSoon(running, "the resumed transfer", 60s), TaskOutcome::error);
    EXPECT_TRUE(transfer->allMerged());
    EXPECT_TRUE(testsupport::readFile(targetPath(2)) == store->content(2));
    // File 1 lay complete on disk, so only the single part of file 2 is requested after the
    // resume.
    EXPECT_THAT(newDeliveryPaths(), testing::ElementsAre("/content/9/2/0.part"));
    for (std::size_t position = 0; position < 3; ++position)
        EXPECT_FALSE(fs::exists(partPath(1, position))); // the whole file checked good, its parts removed
}

TEST_F(DownloadFilesTest, AFailedMoveOfATrustedPartIsNotTakenForSuccess)
{
    REQUIRE_ROOT("the folder must be one the transfer cannot write");
    // A hard drive's folder that this user may read but not change: the trusted part cannot become its
    // file, and neither can a merge make it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // Placed before the switch to the other user, who can read the part under mode 0755 but cannot
    // rename it or create a file beside it.
    placeParts(2);
    testsupport::writeFile(folder / "checksum.config", "marker");
    const auto file = store->file(2, folder.path());
    const auto connections = store->connections();

    const int outcome = testsupport::runAsNobody([&] {
        LogCapture log("%v");
        // No store stands behind this client: the trusted part is already on disk, so the run has
        // nothing to fetch.
        testsupport::RecordingClient offline;
        DownloadFiles transfer(offline, connections, DownloadParts::cloudFront);
        transfer.add(file);
        const auto result = transfer.start(PartStore::mapId, libraryFolder());
        // The log can be read only inside this call. If the line about the failed move is missing,
        // 50 is returned in place of the outcome, so that the comparison below fails.
        return log.contains("moving the trusted part to " + targetPath(2).string() + " failed, merging instead")
                   ? static_cast<int>(result)
                   : 50;
    });

    EXPECT_EQ(outcome, static_cast<int>(TaskOutcome::error));
    EXPECT_FALSE(fs::exists(targetPath(2)));
    // File 2 has a single part, so that part must still equal the whole file after the failed move
    // and merge.
    EXPECT_TRUE(testsupport::readFile(partPath(2, 0)) == store->content(2));
}

// A store that sends 256 KiB a second: the six parts of file 3 take about a second and a half.
class InterruptedTransferTest : public TransferTest
{
protected:
    static void SetUpTestSuite() { startStore(256 * 1024); }
};

TEST_F(InterruptedTransferTest, AStopInTheMiddleEndsTheRunAndDeletesNothing)
{
    auto transfer = transferOf({ store->file(3, folder.path()) });
    auto running = std::async(std::launch::async, [&] { return transfer->start(PartStore::mapId, libraryFolder()); });
    // Waits until at least one part is verified. At this speed the remaining parts still need more
    // than a second, so the stop arrives during the transfer.
    ASSERT_TRUE(testsupport::eventually([&] { return transfer->getProgress().bytesVerified >= PartStore::partSize; }));

    transfer->stop();
    EXPECT_EQ(mustEndSoon(running, "the stopped transfer", 60s), TaskOutcome::stopped);
    EXPECT_TRUE(transfer->isStopped());
    EXPECT_FALSE(transfer->allMerged());
    // The verified part stays, complete, for a later run to use.
    EXPECT_TRUE(testsupport::readFile(partPath(3, 0)) == store->partContent(3, 0));
    EXPECT_FALSE(fs::exists(targetPath(3)));
}

// The transfer runs in a process of its own, because SIGKILL gives it no chance to tidy up. The
// second process can know only what the first left on disk.
TEST_F(InterruptedTransferTest, AKilledTransferStartedAgainFetchesOnlyWhatWasNotVerified)
{
    // The logs go here and not into the library folder, which then holds nothing but the
    // transfer's own files.
    TempFolder settings;
    const std::vector<std::string> argv{ "qwcore_tasks_transfer_child", std::to_string(store->port()),
                                         settings.path().string(), folder.path().string(), "3" };
    std::set<std::string> verifiedKeys;
    const auto record = store->record(3);
    {
        testsupport::ChildProcess child(TRANSFER_CHILD_PATH, argv, {}, settings / "first.log");
        // Captures the part id from the line logged once a part has passed its check.
        const std::regex verified(R"(part (\d+): verifying complete)");
        ASSERT_TRUE(testsupport::eventually([&] {
            const auto text = testsupport::readFile(settings / "first.log");
            return std::distance(std::sregex_iterator(text.begin(), text.end(), verified), std::sregex_iterator()) >= 2;
        })) << testsupport::readFile(settings / "first.log");
        child.signal(SIGKILL);
        // A child ended by the signal gives -1; another value would mean it exited by itself
        // before the kill.
        ASSERT_EQ(child.wait(10s), -1);

        // Read again now that the child is dead, as more parts may have been verified between the
        // last poll and the kill.
        const auto text = testsupport::readFile(settings / "first.log");
        // The log names parts by id and the deliveries by position, so each id is turned into the
        // path under which its part would be requested.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), verified); it != std::sregex_iterator(); ++it)
            for (const auto& part : record.parts)
                if (std::to_string(part.part_id) == (*it)[1].str())
                    verifiedKeys.insert("/content/9/3/" + std::to_string(part.part_position) + ".part");
        // At least two parts must be verified for the check to mean something, and fewer than all
        // six, or the second run would have nothing to fetch.
        ASSERT_GE(verifiedKeys.size(), 2u);
        ASSERT_LT(verifiedKeys.size(), record.parts.size()) << "the transfer ended before it was killed";
    }

    // Moves the mark past the first process, so only the second one's requests are compared.
    deliveriesBefore = store->deliveries().size();
    testsupport::ChildProcess again(TRANSFER_CHILD_PATH, argv, {}, settings / "second.log");
    const auto status = again.wait(60s);
    ASSERT_TRUE(status) << testsupport::readFile(settings / "second.log");
    EXPECT_TRUE(*status == static_cast<int>(TaskOutcome::none) || *status == static_cast<int>(TaskOutcome::completed))
        << testsupport::readFile(settings / "second.log");

    const auto fetched = newDeliveryPaths();
    EXPECT_FALSE(fetched.empty());
    // Only verified parts are forbidden here. One that was still arriving when the kill came may
    // be requested again.
    for (const auto& path : fetched)
        EXPECT_EQ(verifiedKeys.count(path), 0u) << path << " was verified before the kill and fetched again";
    const auto merged = testsupport::readFile(targetPath(3));
    EXPECT_EQ(md5(merged), record.checksum);
    EXPECT_TRUE(merged == store->content(3));
}

TEST(DownloadFiles, AStoreNameThatWouldLeaveTheFolderEndsTheRunWithoutWriting)
{
    TempFolder root;
    // The library folder lies one level below the root, so "../escaped.part" would end up in the
    // root, still inside the temporary folder, where the count at the end finds it.
    const auto folder = root / "library";
    fs::create_directories(folder);
    qwcore::LibraryFile record;
    record.file_id = 5;
    record.temporary_filename = "../escaped.part";
    record.checksum = md5("abc");
    qwcore::LibraryFilePart part;
    part.part_id = 50;
    part.bytes = 3;
    // The part's name leads out of the folder as well, so neither a fetched part nor the merged
    // file may be written.
    part.temporary_filename = "../escaped.0.part";
    record.parts.push_back(part);

    testsupport::RecordingClient offline;
    const qwcore::Http::ConnectionFactory connections(qwcore::makeHttp);
    DownloadFiles transfer(offline, connections, DownloadParts::cloudFront);
    transfer.add(qwcore::Tasks::makeFile(record, VACore::Filesystem::Path(folder.string())));
    auto running =
        std::async(std::launch::async, [&] { return transfer.start(1, VACore::Filesystem::Path(folder.string())); });

    EXPECT_EQ(mustEndSoon(running, "the refused transfer"), TaskOutcome::error);
    // Exactly one entry may exist below the root, the library folder itself. A file that escaped,
    // or one written inside the folder, would raise the count.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root.path()), fs::recursive_directory_iterator()), 1);
}
} // namespace
