/*
 * Exercises a product built from library records: how it takes in status reports, when it queues
 * the background check that asks the core whether its libraries need optimising, and which figures
 * it derives from its records. The status and check tests feed updateLibraryStatus through a
 * QueuedCore and run its jobs by hand, so pending, stale and cancelled checks can be stepped
 * through in a fixed order. One test uses real threads from TwoThreadPool instead. In the results
 * checked here, 0 means nothing was stored, 1 a stored change, and 3 a change of
 * transferIdleOrCloudFront.
 */
#include "app/shell/OwnedProduct.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <limits>
#include <map>
#include <thread>

using testing::_;
using testing::NiceMock;
using testing::Return;
using testsupport::makeLibrary;
using testsupport::makeProduct;

namespace
{
// A core whose background pool is a queue the test empties by hand, so each check runs exactly when the
// test says.
class QueuedCore
{
public:
    QueuedCore() : core(std::make_shared<NiceMock<MockQuarrowInterface>>())
    {
        // The lambda keeps this, so a QueuedCore must stay where it was built: a copy would share
        // the mock, whose jobs would still go into the first object's queue.
        ON_CALL(*core, runAsync(_)).WillByDefault([this](std::function<void()> job) {
            jobs.push_back(std::move(job));
        });
    }

    // Runs the oldest job. ASSERT_FALSE returns from this function alone, so a test that calls it
    // on an empty queue is marked failed but carries on with its next line.
    void runNext()
    {
        ASSERT_FALSE(jobs.empty());
        // The job leaves the queue before it runs, so jobs.size() counts the waiting jobs even
        // while this one queues another.
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
    }

    std::shared_ptr<NiceMock<MockQuarrowInterface>> core;
    std::deque<std::function<void()>> jobs;
};

// Run state 1 and phase 5 are the values for which isRunning and isDownloading answer true in
// PredicatesOverRecords, so a record holding this report counts towards the download progress.
qwcore::LibraryDownloaderStatus downloading(double percent)
{
    qwcore::LibraryDownloaderStatus status;
    status.runState = 1;
    status.phase = 5;
    status.shortText = "Downloading";
    status.downloadPercent = percent;
    return status;
}

qwcore::LibraryDownloaderStatus installedStatus()
{
    qwcore::LibraryDownloaderStatus status;
    status.setInstalled(100);
    return status;
}
} // namespace

TEST(OwnedProductStatus, InstalledReportIsStoredOnceAndRequeuesTheCheck)
{
    QueuedCore pool;
    auto product = makeProduct({ { .versionId = 7, .libraryId = 1 } });
    // Id 99 matches no record, so nothing is stored and the queued check is the one effect.
    product.updateLibraryStatus(pool.core, 99, {}); // queues the first check
    EXPECT_CALL(*pool.core, librariesNeedOptimising(_)).WillOnce(Return(true));
    pool.runNext();
    ASSERT_TRUE(product.optimiseChecked());
    ASSERT_TRUE(product.needsOptimising());

    const auto installed = installedStatus();
    // Becoming installed makes the earlier answer out of date, so the checked flag and the answer
    // are both cleared and a new check is queued. The queue holds 1 job because runNext already
    // took the first.
    EXPECT_EQ(product.updateLibraryStatus(pool.core, 7, installed), 1);
    EXPECT_TRUE(product.getLibraries()[0].is_installed);
    EXPECT_FALSE(product.optimiseChecked());
    EXPECT_FALSE(product.needsOptimising());
    EXPECT_TRUE(product.optimiseCheckPending());
    EXPECT_EQ(pool.jobs.size(), 1u);

    EXPECT_EQ(product.updateLibraryStatus(pool.core, 7, installed), 0);

    // These three fields are not compared. A report that differs in them alone returns 0 and is
    // dropped whole, so installPercent stays at 100 instead of becoming 12.5.
    auto onlyInstallPercent = installed;
    onlyInstallPercent.installPercent = 12.5;
    onlyInstallPercent.bytesDownloaded = 1;
    onlyInstallPercent.estimateText = "soon";
    EXPECT_EQ(product.updateLibraryStatus(pool.core, 7, onlyInstallPercent), 0);
    EXPECT_EQ(product.getLibraries()[0].status.installPercent, 100.0);
    EXPECT_EQ(product.getLibraries()[0].status.estimateText, "");
}

TEST(OwnedProductStatus, ChangedStoppedFlagReportsThreeAndLeavesInstalledAlone)
{
    QueuedCore pool;
    // The record is installed from the start, so this report brings no new install and must not
    // queue a check.
    auto product = makeProduct({ { .versionId = 7, .installed = true } });
    auto report = installedStatus();
    report.transferIdleOrCloudFront = true;
    report.phase = 8;
    EXPECT_EQ(product.updateLibraryStatus(pool.core, 7, report), 3);
    EXPECT_TRUE(product.getLibraries()[0].is_installed);
    EXPECT_EQ(product.getLibraries()[0].status.phase, 8); // the whole report was stored
    EXPECT_TRUE(pool.jobs.empty());
}

TEST(OwnedProductStatus, EachComparedFieldCountsAsAChange)
{
    struct Case
    {
        const char* field;
        // A lambda without captures converts to this plain function pointer, which also settles
        // the type behind its auto& parameter.
        void (*change)(qwcore::LibraryDownloaderStatus&);
    };
    // NaN is unequal to every number, so going from 40.0 to NaN must count as a change like 40.0
    // to 41.0.
    const Case cases[] = {
        { "run state", [](auto& s) { s.runState = 2; } },
        { "download percent", [](auto& s) { s.downloadPercent = 41.0; } },
        { "download percent NaN", [](auto& s) { s.downloadPercent = std::numeric_limits<double>::quiet_NaN(); } },
        { "phase", [](auto& s) { s.phase = 6; } },
        { "status text", [](auto& s) { s.shortText = "Paused"; } },
        { "long text", [](auto& s) { s.longText = "Paused by you"; } },
        { "bytes to download", [](auto& s) { s.bytesTotal = 5; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        // A stored report becomes the baseline for the next comparison, so each case starts from a
        // new product.
        QueuedCore pool;
        auto product = makeProduct({ { .versionId = 3 } });
        // This sets the baseline. The second report equals it except for one field, so a result of
        // 1 there can come from that field alone.
        ASSERT_EQ(product.updateLibraryStatus(pool.core, 3, downloading(40.0)), 1);
        auto report = downloading(40.0);
        c.change(report);
        EXPECT_EQ(product.updateLibraryStatus(pool.core, 3, report), 1);
        EXPECT_FALSE(product.getLibraries()[0].is_installed);
    }
}

TEST(OwnedProductStatus, ForeignReportQueuesOneCheckPerProductWithoutOne)
{
    QueuedCore pool;
    auto fresh = makeProduct({ { .versionId = 1 } });
    auto alreadyPending = makeProduct({ { .versionId = 2 } });
    alreadyPending.updateLibraryStatus(pool.core, 500, {});
    ASSERT_EQ(pool.jobs.size(), 1u);

    // Neither product holds library 999. The first has no check yet and queues one, while the
    // second already waits for its own and adds nothing, which takes the queue from 1 job to 2.
    EXPECT_EQ(fresh.updateLibraryStatus(pool.core, 999, downloading(10)), 0);
    EXPECT_EQ(alreadyPending.updateLibraryStatus(pool.core, 999, downloading(10)), 0);
    EXPECT_TRUE(fresh.optimiseCheckPending());
    EXPECT_EQ(pool.jobs.size(), 2u);
    // The report carried phase 5; a phase still at 0 shows that a foreign report leaves the
    // records untouched.
    EXPECT_EQ(fresh.getLibraries()[0].status.phase, 0);
}

TEST(OwnedProductStatus, OfferingToTheHoldersAloneEndsAsOfferingToEveryProductInTurn)
{
    // Products 0 and 2 share library 3; library 9 belongs to none.
    const auto makeList = [] {
        return std::vector<OwnedProduct>{ makeProduct({ { .versionId = 1 }, { .versionId = 3 } }),
                                          makeProduct({ { .versionId = 2 } }),
                                          makeProduct({ { .versionId = 3 }, { .versionId = 4 } }),
                                          makeProduct({ { .versionId = 5 } }), makeProduct({ { .versionId = 6 } }) };
    };
    // Maps each library id to the positions in makeList of the products that hold it, in ascending
    // order. It must be kept in step with makeList.
    const std::map<std::uint64_t, std::vector<std::size_t>> holders{ { 1, { 0 } }, { 2, { 1 } }, { 3, { 0, 2 } },
                                                                     { 4, { 2 } }, { 5, { 3 } }, { 6, { 4 } } };
    // The repeats matter. The first report for 3 is taken by product 0, which ends the round; the
    // second changes nothing there, so it travels on and is taken by product 2. In the same way
    // the second report for 5 passes product 3 and reaches product 4, which then queues its check.
    const std::vector<std::pair<std::uint64_t, double>> reports{ { 5, 10 }, { 5, 10 }, { 3, 20 }, { 3, 20 },
                                                                 { 9, 0 },  { 6, 30 }, { 1, 40 }, { 4, 50 } };
    // Each prefix of the reports, so that the check queue is compared after every step.
    for (std::size_t count = 1; count <= reports.size(); ++count)
    {
        SCOPED_TRACE(count);
        // Each way of offering has its own pool, so the two queue lengths can be compared.
        QueuedCore everyProduct, holdersOnly;
        auto inTurn = makeList();
        auto direct = makeList();
        // Lives across all the reports of one prefix, because offerLibraryStatus is handed the
        // same variable on each call.
        std::size_t offeredUpTo = 0;
        for (std::size_t r = 0; r < count; ++r)
        {
            const auto [id, percent] = reports[r];
            int expected = 0;
            // The reference behaviour: offer to each product until one returns non-zero. Products
            // before the taker see a foreign report, so the first report for 5 makes products 0, 1
            // and 2 queue checks although none of them holds it.
            for (auto& product : inTurn)
                if ((expected = product.updateLibraryStatus(everyProduct.core, id, downloading(percent))) != 0)
                    break;
            const auto found = holders.find(id);
            // The conditional yields a temporary vector in both cases, and binding it to a const
            // reference keeps it alive to the end of the loop body. Library 9 has no entry and
            // gets an empty list.
            const auto& holding = found != holders.end() ? found->second : std::vector<std::size_t>();
            EXPECT_EQ(offerLibraryStatus(direct, holding, offeredUpTo, holdersOnly.core, id, downloading(percent)),
                      expected);
        }
        EXPECT_EQ(holdersOnly.jobs.size(), everyProduct.jobs.size());
        for (std::size_t i = 0; i < inTurn.size(); ++i)
        {
            EXPECT_EQ(direct[i].optimiseCheckPending(), inTurn[i].optimiseCheckPending()) << "product " << i;
            for (std::size_t k = 0; k < inTurn[i].getLibraries().size(); ++k)
                EXPECT_EQ(direct[i].getLibraries()[k].status.downloadPercent,
                          inTurn[i].getLibraries()[k].status.downloadPercent);
        }
    }
}

// The core answers true in both rounds, yet canOptimise follows that answer only when kiln is
// false. A finished check and a positive answer are therefore not enough on their own.
TEST(OwnedProductCheck, AnswerDecidesCanOptimiseOnlyForOptimisableLibraries)
{
    for (const bool kiln : { false, true })
    {
        SCOPED_TRACE(kiln);
        QueuedCore pool;
        auto product = makeProduct({ { .versionId = 1, .installed = true, .kiln = kiln } });
        EXPECT_FALSE(product.canOptimise());
        product.updateLibraryStatus(pool.core, 1, installedStatus());
        EXPECT_CALL(*pool.core, librariesNeedOptimising(testing::SizeIs(1))).WillOnce(Return(true));
        pool.runNext();
        EXPECT_FALSE(product.optimiseCheckPending());
        EXPECT_TRUE(product.optimiseChecked());
        EXPECT_EQ(product.canOptimise(), !kiln);
    }
}

TEST(OwnedProductCheck, CheckOfADestroyedProductAsksNothing)
{
    QueuedCore pool;
    {
        auto product = makeProduct({ { .versionId = 1 } });
        product.updateLibraryStatus(pool.core, 2, {});
    }
    // The job outlives the product and still runs, so it has to notice that the product is gone
    // before it asks the core.
    EXPECT_CALL(*pool.core, librariesNeedOptimising(_)).Times(0);
    pool.runNext();
}

TEST(OwnedProductCheck, CheckQueuedBeforeAnInstallCannotAnswerForIt)
{
    QueuedCore pool;
    auto product = makeProduct({ { .versionId = 1 } });
    product.updateLibraryStatus(pool.core, 2, {});                // check A, records not installed
    // The install queues check B although A is still waiting, because A was queued while the
    // record was not installed and its answer would describe the old state.
    product.updateLibraryStatus(pool.core, 1, installedStatus()); // check B
    ASSERT_EQ(pool.jobs.size(), 2u);

    EXPECT_CALL(*pool.core, librariesNeedOptimising(_)).Times(0);
    // Check A finds itself replaced and ends without asking. The product stays pending because B
    // has yet to run.
    pool.runNext();
    EXPECT_FALSE(product.optimiseChecked());
    EXPECT_TRUE(product.optimiseCheckPending());

    // Confirms now that A made no call and removes that expectation before B gets its own. The
    // runAsync default set with ON_CALL stays in place.
    testing::Mock::VerifyAndClearExpectations(pool.core.get());
    // The matcher looks at the records handed to the core: B must pass the state after the
    // install.
    EXPECT_CALL(*pool.core, librariesNeedOptimising(
                                testing::ElementsAre(testing::Field(&qwcore::OwnedLibrary::is_installed, true))))
        .WillOnce(Return(true));
    pool.runNext();
    EXPECT_TRUE(product.optimiseChecked());
    EXPECT_TRUE(product.needsOptimising());
}

TEST(OwnedProductCheck, CopiesKeepTheirOwnCheckState)
{
    QueuedCore pool;
    auto original = makeProduct({ { .versionId = 1, .installed = true } });
    original.updateLibraryStatus(pool.core, 9, {});
    {
        OwnedProduct copy(original);
        EXPECT_TRUE(copy.optimiseCheckPending());
    } // destroying the copy must not cancel the original's check
    std::vector<OwnedProduct> moved;
    moved.push_back(std::move(original)); // nor must moving the original
    // One job is in the queue, put there by the original before it was copied and moved. Its
    // answer has to arrive in the product that now lives in the vector.
    EXPECT_CALL(*pool.core, librariesNeedOptimising(_)).WillOnce(Return(true));
    pool.runNext();
    EXPECT_TRUE(moved[0].optimiseChecked());
    EXPECT_TRUE(moved[0].canOptimise());
}

namespace
{
// Two worker threads over a job queue, joined on destruction: the adapter's background pool in small.
class TwoThreadPool
{
public:
    // The threads start in the constructor body, when the mutex, the queue and the flag are
    // already built, so a worker can use them at once.
    TwoThreadPool()
    {
        for (auto& worker : workers)
            worker = std::thread([this] { work(); });
    }
    ~TwoThreadPool()
    {
        {
            // The flag changes under the mutex. Otherwise a worker could test the condition, miss
            // the notification and sleep on, and join would wait forever.
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& worker : workers)
            worker.join();
    }
    void add(std::function<void()> job)
    {
        {
            const std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

private:
    void work()
    {
        for (;;)
        {
            std::unique_lock lock(mutex);
            // The condition is tested again after each wake-up, so a spurious one does no harm.
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Waking to an empty queue means stopping is set. Because the queue is tested and not
            // the flag, jobs added before destruction are still run before the threads end.
            if (jobs.empty())
                return;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            // The lock is released before the job runs, so the other worker can take a job
            // meanwhile and a job may itself call add without deadlock.
            lock.unlock();
            job();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread workers[2];
};
} // namespace

// Products come and go on one thread while their checks run on two others: under ThreadSanitizer this
// shows whether a job ever touches a product or races with the flag reads.
TEST(OwnedProductCheck, ChecksOnARealPoolNeverOutliveTheirProduct)
{
    auto core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::atomic<int> asked{ 0 };
    // Declared after core and asked, so it is destroyed before them: its destructor drains the
    // remaining jobs, which may still call the mock and raise the counter.
    TwoThreadPool threads;
    ON_CALL(*core, runAsync(_)).WillByDefault([&](std::function<void()> job) { threads.add(std::move(job)); });
    // The pause stretches each check so that it can overlap the end of a product. Only the
    // survivor has two records, so a true answer reaching it must come from its own check.
    ON_CALL(*core, librariesNeedOptimising(_)).WillByDefault([&](const std::vector<qwcore::OwnedLibrary>& records) {
        ++asked;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return records.size() == 2;
    });

    std::shared_ptr<QuarrowInterface> shared = core;
    OwnedProduct survivor = makeProduct({ { .versionId = 1 }, { .versionId = 2 } });
    for (int round = 0; round < 200; ++round)
    {
        // Ids run from 10 to 209 and the reported id is 0, so each report is foreign and serves
        // just to queue a check. The product dies at the end of the round, whether its job has run
        // or not.
        auto doomed = makeProduct({ { .versionId = 10u + static_cast<std::uint64_t>(round) } });
        doomed.updateLibraryStatus(shared, 0, {});
        survivor.updateLibraryStatus(shared, 0, {});
        (void)survivor.canOptimise();
        (void)survivor.optimiseCheckPending();
    }
    // The wait is bounded, so a check that gets lost fails the test after ten seconds instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!survivor.optimiseChecked() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(survivor.optimiseChecked());
    EXPECT_TRUE(survivor.canOptimise());
    // Just a lower bound can be given: how many of the short-lived products are gone before their
    // job starts depends on timing.
    EXPECT_GE(asked.load(), 1);
}

TEST(OwnedProductFigures, ProgressAveragesOnlyTheirPhase)
{
    auto product = makeProduct({ { .versionId = 1 }, { .versionId = 2 }, { .versionId = 3 } });
    QueuedCore pool;
    product.updateLibraryStatus(pool.core, 1, downloading(40.0));
    // This record keeps a downloadPercent of 90 but is in phase 6, so it must stay out of the
    // download average: 40, not (40 + 90) / 2 = 65. The idle third record lowers neither figure.
    auto installing = downloading(90.0);
    installing.phase = 6;
    installing.installPercent = 30.0;
    product.updateLibraryStatus(pool.core, 2, installing);
    EXPECT_DOUBLE_EQ(product.getDownloadProgress(), 40.0);
    EXPECT_DOUBLE_EQ(product.getInstallProgress(), 30.0);
    // With no record in the phase the result is 0.0, not the NaN of dividing zero by zero.
    EXPECT_DOUBLE_EQ(makeProduct({ { .versionId = 4, .installed = true } }).getDownloadProgress(), 0.0);
}

TEST(OwnedProductFigures, UpdatesPairInstalledRecordsWithNewerVersions)
{
    // Two installed records of library 5 (versions 1 and 2) and one newer version 3: one update, counted
    // once; library 6 has an older uninstalled record, which is no update.
    const auto product = makeProduct({
        { .versionId = 1, .libraryId = 5, .internalVersion = 1, .installed = true, .bytes = 10 },
        { .versionId = 2, .libraryId = 5, .internalVersion = 2, .installed = true, .bytes = 20 },
        { .versionId = 3, .libraryId = 5, .internalVersion = 3, .bytes = 300 },
        { .versionId = 4, .libraryId = 6, .internalVersion = 9, .installed = true, .bytes = 40 },
        { .versionId = 5, .libraryId = 6, .internalVersion = 8, .bytes = 4000 },
    });
    EXPECT_TRUE(product.hasUpdate());
    EXPECT_EQ(product.getLibraryIdsWithUpdates(), std::set<std::uint64_t>{ 5 });
    // Version 3 alone makes up the update, hence 300. The total takes in all five records: 10 + 20
    // + 300 + 40 + 4000 = 4370.
    EXPECT_EQ(product.getUpdateSize(0), 300u);
    EXPECT_EQ(product.getTotalSize(0), 4370u);
    EXPECT_EQ(product.getUninstalledLibraries().size(), 2u);

    // Versions compare unsigned: the top bit is a large version, not a negative one.
    const auto highBit = makeProduct({ { .versionId = 1, .libraryId = 5, .internalVersion = 1, .installed = true },
                                       { .versionId = 2, .libraryId = 5, .internalVersion = 1ull << 63 } });
    EXPECT_TRUE(highBit.hasUpdate());
    // A record that is not installed has nothing to update from, so on its own it is no update.
    EXPECT_FALSE(makeProduct({ { .versionId = 1, .libraryId = 5, .internalVersion = 3 } }).hasUpdate());
}

TEST(OwnedProductFigures, TextsAndImageAddresses)
{
    auto first = makeLibrary({ .versionId = 1, .title = "Solo Cello", .displayGroup = "Strings" });
    first.html = "<p>one</p>";
    first.image_url_pack_shot_1x = "https://img/1x.png";
    first.image_url_cinemascope_1x = "https://img/c1.png";
    first.image_url_cinemascope_2x = "https://img/c2.png";
    auto second = makeLibrary({ .versionId = 2, .title = "Other" });
    second.html = "<p>two</p>";
    OwnedProduct product;
    product.setLibraries({ first, second });

    EXPECT_EQ(product.getName(), "Solo Cello");
    EXPECT_EQ(product.getDisplayGroup(), "Strings");
    EXPECT_EQ(product.getHtml(false), "<p>one</p>");
    // With true, the html of both records is joined in order, each part preceded by a br tag; with
    // false the first record's text comes back bare.
    EXPECT_EQ(product.getHtml(true), "<br><p>one</p><br><p>two</p>");
    const struct
    {
        int kind;
        const char* packShot;
        const char* cinemascope;
    } kinds[] = { { 0, "https://img/1x.png", "https://img/c2.png" },
                  { 1, "https://img/1x.png", "https://img/c1.png" },
                  { 2, "", "https://img/c2.png" },
                  { 5, "", "" } };
    for (const auto& k : kinds)
    {
        EXPECT_EQ(product.getPackShotUrl(k.kind), k.packShot) << k.kind;
        EXPECT_EQ(product.getCinemascopeUrl(k.kind), k.cinemascope) << k.kind;
    }
    EXPECT_EQ(product.indexOfLibraryVersion(2), 1);
    EXPECT_EQ(product.indexOfLibraryVersion(3), -1);
    EXPECT_TRUE(product.containsLibraryVersion(1));
}

TEST(OwnedProductFigures, PredicatesOverRecords)
{
    const OwnedProduct empty;
    // Without records the all-records questions hold trivially, so an empty product is both
    // installed and idle, while each predicate in the next check must be false.
    EXPECT_TRUE(empty.isInstalled());
    EXPECT_TRUE(empty.isIdle());
    EXPECT_FALSE(empty.isRunning() || empty.isPaused() || empty.isWaiting() || empty.isStopping()
                 || empty.isDownloading() || empty.isInstalling() || empty.hasUpdate() || empty.hasWarning()
                 || empty.canOptimise());
    EXPECT_EQ(empty.getPackShotUrl(0), "");
    EXPECT_EQ(empty.getFirstLibrary().library_version_id, 0u);

    struct Case
    {
        int runState;
        int phase;
        bool (OwnedProduct::*predicate)() const;
    };
    // Each row sets one of the two numbers and leaves the other at 0, which shows that a predicate
    // depends on its own field alone.
    const Case cases[] = { { 1, 0, &OwnedProduct::isRunning },     { 2, 0, &OwnedProduct::isPaused },
                           { 3, 0, &OwnedProduct::isWaiting },     { 4, 0, &OwnedProduct::isStopping },
                           { 0, 5, &OwnedProduct::isDownloading }, { 0, 6, &OwnedProduct::isInstalling } };
    for (const auto& c : cases)
    {
        auto busy = makeLibrary({ .versionId = 1 });
        busy.status.runState = c.runState;
        busy.status.phase = c.phase;
        OwnedProduct product;
        // One busy record beside an installed one is enough to make the predicate true, and also
        // enough to make the product not installed.
        product.setLibraries({ busy, makeLibrary({ .versionId = 2, .installed = true }) });
        EXPECT_TRUE((product.*c.predicate)()) << c.runState << "/" << c.phase;
        EXPECT_FALSE(product.isInstalled());
        // Idleness follows the run state alone: the rows with phase 5 or 6 and run state 0 still
        // count as idle.
        EXPECT_EQ(product.isIdle(), c.runState == 0);
    }
}

TEST(OwnedProductFigures, EqualityLooksAtShownFieldsOnly)
{
    const auto a = makeProduct({ { .versionId = 1, .title = "A" } });
    auto b = makeProduct({ { .versionId = 2, .title = "A", .bytes = 99 } });
    EXPECT_TRUE(a == b); // ids and sizes do not take part
    QueuedCore pool;
    // Id, size and title are as before, so the stored status is what breaks the equality. The
    // checks after it vary the title and the number of records.
    b.updateLibraryStatus(pool.core, 2, downloading(1.0));
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == makeProduct({ { .versionId = 1, .title = "B" } }));
    EXPECT_FALSE(a == makeProduct({ { .versionId = 1, .title = "A" }, { .versionId = 2, .title = "A" } }));
}
