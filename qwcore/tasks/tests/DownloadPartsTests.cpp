/*
 * Runs a part transfer against a local store that records every delivery and every API call, then
 * judges it by those records, the files left on disk, the log and the returned outcome. The suite
 * shares one store whose records keep growing, so the fixture notes their lengths beforehand and
 * looks only at what came later. A test sets cookies, host name and parts, then calls `start`,
 * which blocks until the transfer ends. Where a test must watch, stop or time-limit a running
 * transfer, `start` runs on a second thread. The cases go from plain fetching through the S3
 * fallback and damaged parts to drives that accept no data.
 */
#include "qwcore/tasks/DownloadParts.h"

#include "qwcore/tasks/tests/support/PartStore.h"
#include "qwcore/tasks/tests/support/SmallTmpfs.h"
#include "qwcore/tasks/tests/support/Waiting.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <set>

#include <sys/mount.h>

namespace
{
using qwcore::Tasks::DownloadParts;
using qwcore::Tasks::Part;
using qwcore::Tasks::TaskOutcome;
using testsupport::LogCapture;
using testsupport::mustEndSoon;
using testsupport::PartStore;
using testsupport::TempFolder;
namespace fs = std::filesystem;

// One store for the suite; each test looks only at the requests made since it began.
class DownloadPartsTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { store = new PartStore; }
    static void TearDownTestSuite()
    {
        delete store;
        store = nullptr;
    }

    // Works on the snapshot taken at construction, so a test that runs several transfers must move
    // `deliveriesBefore` forward itself before each one.
    std::vector<nlohmann::json> newDeliveries() const { return since(store->deliveries(), deliveriesBefore); }
    std::vector<nlohmann::json> newPartUrlRequests() const
    {
        return since(store->apiCalls("getLibraryFilePartUrl"), partUrlRequestsBefore);
    }
    // Cuts each recorded path at its query string, so that signed addresses can be compared by
    // path alone. With no '?' in it, `find` gives `npos` and `substr` keeps the whole path.
    static std::vector<std::string> paths(const std::vector<nlohmann::json>& records)
    {
        std::vector<std::string> all;
        for (const auto& record : records)
            all.push_back(
                record.at("path").get<std::string>().substr(0, record.at("path").get<std::string>().find('?')));
        return all;
    }

    // Has to be set before any fixture object is built, because the member initialisers below read
    // through it. GoogleTest calls `SetUpTestSuite` ahead of the first fixture's construction,
    // which meets that.
    static PartStore* store;
    TempFolder folder;
    qwcore::Api::CookieMap cookies = store->payload().getCloudFrontCookies();
    // Not const: the table-driven tests overwrite both counts at the top of each pass.
    std::size_t deliveriesBefore = store->deliveries().size();
    std::size_t partUrlRequestsBefore = store->apiCalls("getLibraryFilePartUrl").size();

private:
    static std::vector<nlohmann::json> since(const std::vector<nlohmann::json>& all, std::size_t before)
    {
        // With 4 records before and 6 now, this returns the records at index 4 and 5. The
        // `std::min` keeps the start iterator inside the list if it is ever shorter than the old
        // count, giving an empty result instead of an invalid range.
        return { all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end() };
    }
};

PartStore* DownloadPartsTest::store = nullptr;

TEST_F(DownloadPartsTest, PartsListedOutOfOrderAreFetchedByAscendingIdAndVerified)
{
    auto file = store->file(1, folder.path());
    ASSERT_EQ(file.parts.size(), 3u);
    // Turns the listing around so that the fetch order expected below has to come from the
    // transfer itself and not from the order in which parts were added.
    std::reverse(file.parts.begin(), file.parts.end());

    DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
    transfer.setCookies(cookies);
    transfer.setCloudFrontHost(file.cloudFrontHost);
    transfer.add(file.parts);
    // The progress callbacks overwrite their variables, so what remains is the last value
    // reported, which must equal the full file size. `finished` counts instead, so that a second
    // call would show up.
    std::uint64_t startedWith = 0, lastDownloaded = 0, lastVerified = 0;
    int finished = 0;
    transfer.onStarted = [&](std::uint64_t mapId) { startedWith = mapId; };
    transfer.onDownloadProgress = [&](std::uint64_t onDisk, std::uint64_t) { lastDownloaded = onDisk; };
    transfer.onVerifyProgress = [&](std::uint64_t verified) { lastVerified = verified; };
    transfer.onFinished = [&] { ++finished; };

    EXPECT_EQ(transfer.start(PartStore::mapId), TaskOutcome::completed);

    EXPECT_THAT(paths(newDeliveries()),
                testing::ElementsAre("/content/9/1/0.part", "/content/9/1/1.part", "/content/9/1/2.part"));
    // With cookies and a host name set, the address is built without asking the API for a part
    // URL.
    EXPECT_TRUE(newPartUrlRequests().empty());
    for (std::size_t position = 0; position < 3; ++position)
        EXPECT_TRUE(testsupport::readFile(folder / ("three.bin." + std::to_string(position) + ".part"))
                    == store->partContent(1, position));
    EXPECT_TRUE(transfer.isComplete());
    EXPECT_EQ(transfer.getBytesDownloaded(), file.size);
    EXPECT_EQ(transfer.getBytesVerified(), file.size);
    EXPECT_EQ(startedWith, static_cast<std::uint64_t>(PartStore::mapId));
    EXPECT_EQ(lastDownloaded, file.size);
    EXPECT_EQ(lastVerified, file.size);
    EXPECT_EQ(finished, 1);
}

TEST_F(DownloadPartsTest, WhereAPartsAddressComesFrom)
{
    struct Case
    {
        const char* name;
        int cdn;
        bool withHost;
        // Empty means that no part URL request may be made at all; a value is the `content_source`
        // that the single request has to carry.
        std::optional<int> contentSource; // asked of the store, if at all
        const char* deliveredAt;
    };
    const std::vector<Case> cases{
        { "CloudFront with its host name", DownloadParts::cloudFront, true, std::nullopt, "/content/9/2/0.part" },
        { "CloudFront without a host name", DownloadParts::cloudFront, false, 10, "/parts/content/9/2/0.part" },
        { "S3", DownloadParts::s3, true, 20, "/parts/content/9/2/0.part" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case: a full-length part left by the previous one would be taken
        // as already downloaded, and nothing would be delivered.
        TempFolder here;
        // The fixture's counts date from before the first case. Without this reset the second case
        // would also see the first one's delivery and fail its one-element match.
        deliveriesBefore = store->deliveries().size();
        partUrlRequestsBefore = store->apiCalls("getLibraryFilePartUrl").size();
        const auto file = store->file(2, here.path());

        DownloadParts transfer(store->api(), store->connections(), c.cdn);
        transfer.setCookies(cookies);
        if (c.withHost)
            transfer.setCloudFrontHost(file.cloudFrontHost);
        transfer.add(file.parts);
        EXPECT_EQ(transfer.start(PartStore::mapId), TaskOutcome::completed);

        EXPECT_THAT(paths(newDeliveries()), testing::ElementsAre(c.deliveredAt));
        const auto asked = newPartUrlRequests();
        if (c.contentSource)
        {
            // Stops the test unless there is exactly one request, which also makes the `asked[0]`
            // lookups below valid.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].at("data").at("content_source"), *c.contentSource);
            EXPECT_EQ(asked[0].at("data").at("part_id"), file.parts[0].id);
        }
        else
        {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_TRUE(testsupport::readFile(here / "one.bin.0.part") == store->content(2));
    }
}

TEST_F(DownloadPartsTest, ACloudFrontRefusalIsRepeatedFromS3AtOnce)
{
    struct Case
    {
        const char* name;
        bool withCookies;
        std::string keySuffix;
        const char* refusedAt;
    };
    // Both cases end in a 403 by different routes. The second changes the key to
    // "content/9/2/0.part x", whose blank must reach the server as %20. The S3 delivery expected
    // below has no such suffix, as that address comes from the API, which is asked by part id, and
    // not from the local key.
    const std::vector<Case> cases{
        { "without the signed cookies", false, "", "/content/9/2/0.part" },
        { "a key with a blank, sent encoded", true, " x", "/content/9/2/0.part%20x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder here;
        LogCapture log("%v");
        deliveriesBefore = store->deliveries().size();
        partUrlRequestsBefore = store->apiCalls("getLibraryFilePartUrl").size();
        auto file = store->file(2, here.path());
        file.parts[0].key += c.keySuffix;

        DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
        if (c.withCookies)
            transfer.setCookies(cookies);
        transfer.setCloudFrontHost(file.cloudFrontHost);
        transfer.add(file.parts);
        // Collects the CDN in force at each progress call. The switch to S3 is temporary, so it
        // can be seen only from inside the transfer: the set must contain `s3`, while `getCdn`
        // gives `cloudFront` again once `start` has returned.
        std::set<int> cdnWhileFetching;
        transfer.onDownloadProgress = [&](std::uint64_t, std::uint64_t) { cdnWhileFetching.insert(transfer.getCdn()); };
        EXPECT_EQ(transfer.start(PartStore::mapId), TaskOutcome::completed);

        const auto id = std::to_string(file.parts[0].id);
        EXPECT_TRUE(log.hasLine("part " + id + ": 403 detected, falling back to S3")) << log.text();
        // The file downloader may ask again over another transport before it takes a refusal.
        const auto fetched = paths(newDeliveries());
        // Needed before `back()` and `end() - 1`, and it guarantees at least one refused request,
        // since `Each` also passes on an empty list. With three deliveries, the first two must be
        // at the refused address and the last at the S3 one.
        ASSERT_GE(fetched.size(), 2u);
        EXPECT_EQ(fetched.back(), "/parts/content/9/2/0.part");
        EXPECT_THAT(std::vector<std::string>(fetched.begin(), fetched.end() - 1),
                    testing::Each(std::string(c.refusedAt)));
        const auto asked = newPartUrlRequests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].at("data").at("content_source"), DownloadParts::s3Source);
        EXPECT_TRUE(cdnWhileFetching.count(DownloadParts::s3));
        EXPECT_EQ(transfer.getCdn(), DownloadParts::cloudFront);
        EXPECT_TRUE(testsupport::readFile(here / "one.bin.0.part") == store->content(2));
    }
}

TEST_F(DownloadPartsTest, ACorruptedPartIsRemovedAndFetchedAgain)
{
    LogCapture log("%v");
    const auto file = store->file(1, folder.path());
    // Of full length, so the single download takes it as complete; only its digest shows the damage.
    auto damaged = store->partContent(1, 1);
    // XOR with a non-zero value changes the byte whatever it was, so the digest is sure to differ
    // while the length stays the same.
    damaged[100] = static_cast<char>(damaged[100] ^ 0x55);
    testsupport::writeFile(folder / "three.bin.1.part", damaged);

    DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
    transfer.setCookies(cookies);
    transfer.setCloudFrontHost(file.cloudFrontHost);
    transfer.add(file.parts);
    EXPECT_EQ(transfer.start(PartStore::mapId), TaskOutcome::completed);

    EXPECT_TRUE(
        log.hasLine("part " + std::to_string(file.parts[1].id) + ": verifying failed, removing and starting again"));
    const auto fetched = newDeliveries();
    // Each part is delivered exactly once, in any order. The damaged one is requested only after
    // its check has failed, so its place among the others is not something this test fixes.
    EXPECT_THAT(paths(fetched),
                testing::UnorderedElementsAre("/content/9/1/0.part", "/content/9/1/1.part", "/content/9/1/2.part"));
    for (const auto& record : fetched)
        EXPECT_TRUE(record.at("range").is_null()); // the damaged part was fetched whole, not resumed
    for (std::size_t position = 0; position < 3; ++position)
        EXPECT_TRUE(testsupport::readFile(folder / ("three.bin." + std::to_string(position) + ".part"))
                    == store->partContent(1, position));
}

TEST_F(DownloadPartsTest, AnAnswerOtherThan200Or206WaitsBeforeTheNextTryAndKeepsThePartialPart)
{
    LogCapture log("%v");
    Part missing;
    missing.id = 99;
    missing.key = "content/9/1/7.part"; // signed for, but not there: 404
    missing.size = 1000;
    missing.checksum = "0123456789abcdef0123456789abcdef";
    missing.target = VACore::Filesystem::Path((folder / "missing.part").string());
    // Five of the 1000 bytes, offsets 0 to 4, are already there, so the request has to resume at
    // offset 5, which is the "bytes=5-" checked below.
    testsupport::writeFile(folder / "missing.part", "01234");

    DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
    transfer.setCookies(cookies);
    transfer.setCloudFrontHost(store->file(1, folder.path()).cloudFrontHost);
    transfer.add(missing);
    // `start` blocks through the wait, so it needs its own thread for this one to observe and stop
    // it. `running` is declared after `transfer` on purpose: the future's destructor joins the
    // thread first, so the captured reference stays valid on an early return too.
    auto running = std::async(std::launch::async, [&] { return transfer.start(PartStore::mapId); });

    ASSERT_TRUE(testsupport::eventually([&] { return transfer.isWaiting(); }));
    // Taken while the transfer is waiting. The size is compared again after the end, so any
    // request made during the wait would show; the number of tries before it is left open, as long
    // as there was one.
    const auto triedBeforeTheWait = newDeliveries();
    EXPECT_TRUE(log.hasLine("part 99: download answered with HTTP status 404"));
    EXPECT_EQ(testsupport::readFile(folder / "missing.part"), "01234");
    transfer.stop(); // takes effect when the wait ends
    EXPECT_EQ(mustEndSoon(running, "the stopped transfer"), TaskOutcome::stopped);

    // Nothing more was asked for in the whole wait.
    EXPECT_EQ(newDeliveries().size(), triedBeforeTheWait.size());
    ASSERT_FALSE(triedBeforeTheWait.empty());
    EXPECT_EQ(triedBeforeTheWait[0].at("range"), "bytes=5-");
    EXPECT_EQ(testsupport::readFile(folder / "missing.part"), "01234");
}

// `start` must not clear a stop request made earlier. If it did, the three parts would be fetched
// and the outcome would be `completed`; instead nothing is requested and no file appears.
TEST_F(DownloadPartsTest, AStopThatCameBeforeTheStartIsKept)
{
    const auto file = store->file(1, folder.path());
    DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
    transfer.setCookies(cookies);
    transfer.setCloudFrontHost(file.cloudFrontHost);
    transfer.add(file.parts);
    transfer.stop();
    EXPECT_EQ(transfer.start(PartStore::mapId), TaskOutcome::stopped);
    EXPECT_TRUE(newDeliveries().empty());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Trying again cannot help while the drive stays full: a bad part lying there, or a download that cannot
// write, ends the transfer with an error and the reason in the log.
TEST_F(DownloadPartsTest, AFullDriveEndsTheTransferWithAnError)
{
    REQUIRE_ROOT("mounting a small tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    for (const bool badPartOnDisk : { true, false })
    {
        SCOPED_TRACE(badPartOnDisk ? "a bad part on the drive" : "a download that cannot write");
        const auto place = folder / (badPartOnDisk ? "bad-part" : "no-room");
        // Declared ahead of the transfer and its future, so it is destroyed after them and the
        // mount outlasts the running thread.
        testsupport::SmallTmpfs disk(place);
        if (!disk.isMounted())
            GTEST_SKIP() << "this machine does not allow a tmpfs mount here";
        auto file = store->file(2, place);
        // Has the expected length but the wrong content, so it passes as downloaded and fails at
        // verification. It must be written before the drive is filled, as there would be no room
        // for it later.
        if (badPartOnDisk)
            testsupport::writeFile(place / "one.bin.0.part", std::string(file.parts[0].size, 'x'));
        testsupport::fillUp(place / "filler");
        const auto deliveredBefore = store->deliveries().size();
        LogCapture log("%v");
        DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
        transfer.setCookies(cookies);
        transfer.setCloudFrontHost(file.cloudFrontHost);
        transfer.add(file.parts);

        auto running = std::async(std::launch::async, [&] { return transfer.start(PartStore::mapId); });
        // The time limit is part of the check: a transfer that kept retrying on the full drive
        // would not return by itself.
        EXPECT_EQ(mustEndSoon(running, "a transfer to a full drive"), TaskOutcome::error);
        EXPECT_TRUE(log.hasLine("part " + std::to_string(file.parts[0].id) + ": ran out of space on download drive"))
            << log.text();
        // The bad part is not fetched again; the download that could not write had its one attempt
        // (CloudFront, then S3 at once) and no second one.
        EXPECT_EQ(store->deliveries().size() - deliveredBefore, badPartOnDisk ? 0u : 2u);
    }
}

// A library folder that can take no part any more (its drive taken away in the middle, mounted read-only,
// or refusing every new file) ends the transfer with the reason in the log, like a full drive, instead of
// asking for the part again every five seconds without end.
TEST_F(DownloadPartsTest, ALibraryFolderThatTakesNoWritesEndsTheTransferWithAnError)
{
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    struct Case
    {
        const char* name;
        // Applied by a remount after the library folder exists, because a drive mounted read-only
        // from the beginning would not let it be created.
        unsigned long flags;
        const char* options;
        bool takenAwayDuringTheDownload;
        const char* logged;
    };
    // In the last case the inode limit of 2 is used up before the transfer begins: the tmpfs root
    // takes one and the "Library" directory the other. Space is left, yet creating a part file
    // fails.
    const std::vector<Case> cases = {
        { "drive taken away", 0, "size=4m", true, "download folder is gone: " },
        { "read-only drive", MS_RDONLY, "size=4m", false, "download folder is not writable: " },
        // Room left, but no file can be made: the folder itself is fine, its writes are not.
        { "no file can be made", 0, "size=4m,nr_inodes=2", false, "unable to write to the download folder: " },
    };
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The number goes up before use, giving drive1, drive2 and drive3, so each case mounts on
        // a path of its own.
        const auto drive = folder / ("drive" + std::to_string(++number));
        const auto library = drive / "Library";
        ASSERT_EQ(testsupport::mountTmpfs(drive, c.options), "");
        fs::create_directories(library);
        if (c.flags != 0)
        {
            // A remount changes the flags of the existing mount and ignores source and file system
            // type, which is why both are null.
            ASSERT_EQ(::mount(nullptr, drive.c_str(), nullptr, MS_REMOUNT | c.flags, c.options), 0)
                << std::strerror(errno);
        }

        auto file = store->file(1, library);
        LogCapture log("%v");
        DownloadParts transfer(store->api(), store->connections(), DownloadParts::cloudFront);
        transfer.setCookies(cookies);
        transfer.setCloudFrontHost(file.cloudFrontHost);
        transfer.add(file.parts);
        // Atomic because it is shared between the transfer's callback and the test's thread.
        // `exchange` returns the previous value, so only the first progress call unmounts.
        // `MNT_DETACH` takes the drive out of the tree even while a part file on it is open, where
        // a plain unmount would report it busy. "Library" was created on the tmpfs, so its path
        // disappears with it.
        std::atomic<bool> takenAway{ false };
        if (c.takenAwayDuringTheDownload)
            transfer.onDownloadProgress = [&](std::uint64_t, std::uint64_t) {
                if (!takenAway.exchange(true))
                    ::umount2(drive.c_str(), MNT_DETACH);
            };

        auto running = std::async(std::launch::async, [&] { return transfer.start(PartStore::mapId); });
        EXPECT_EQ(mustEndSoon(running, std::string("a transfer to a folder that takes no writes: ") + c.name),
                  TaskOutcome::error);
        // Confirms that the unmount really was triggered in the first case, since without a
        // progress call the drive would have stayed in place.
        EXPECT_EQ(takenAway.load(), c.takenAwayDuringTheDownload);
        // Looks for a fragment instead of a whole line, because the part's prefix and the text
        // after the reason are not fixed here.
        EXPECT_TRUE(log.text().find(": " + std::string(c.logged)) != std::string::npos) << log.text();
        // The error outcome alone would not rule out a retry on the way to it; the absence of the
        // waiting message does.
        EXPECT_EQ(log.text().find("waiting 5 seconds"), std::string::npos) << log.text();
        ::umount2(drive.c_str(), MNT_DETACH);
    }
}
} // namespace
