/*
 * Checks the wording and arithmetic that turn a library's transfer and unzip figures into status
 * texts, percentages and a time estimate. Most tests walk a table of cases through
 * makeLibraryStatus, percentOf or estimateDownloadTime and compare exact strings, so a changed
 * space or rounding rule fails here. One test drives a LibraryStatusTexts object through its
 * setters and getters to check that texts are rebuilt after a change.
 */
#include "qwcore/controller/LibraryStatusTexts.h"
#include "qwcore/tasks/DownloadAndInstallLibrary.h"

#include <gtest/gtest.h>

using qwcore::LibraryStatusTexts;
using qwcore::makeLibraryStatus;
using qwcore::Tasks::DownloadProgress;
using qwcore::Tasks::InstallProgress;
using Task = qwcore::Tasks::DownloadAndInstallLibrary;

namespace
{
DownloadProgress progress(std::uint64_t downloaded, std::uint64_t verified, std::uint64_t merged, std::uint64_t total,
                          double speed = 0.0, std::uint64_t files = 0, std::uint64_t filesDownloaded = 0,
                          std::uint64_t filesMerged = 0)
{
    // The values are positional and several share the type std::uint64_t, so swapping two of them
    // would still compile and silently test another stage.
    return { downloaded, verified, merged, total, speed, files, filesDownloaded, filesMerged };
}
} // namespace

// The phase alone picks the text here: the run state stays running and the figures are the same
// for each case. The last phase, 3 + 20, is one the texts don't know, and it must give empty
// strings rather than a leftover or a default.
TEST(LibraryStatusTextsTest, PhaseTextsBeforeAndAfterTheTransfer)
{
    struct Case
    {
        std::int32_t phase;
        std::string shortText;
        std::string longText;
    };
    const Case cases[] = {
        { Task::none, "Ready for download (2.5 MB)", "Ready for download (2.5 MB)" },
        { Task::starting, "Starting", "Starting" },
        { Task::requestingLibrary, "Requesting library", "Requesting library" },
        { Task::fetchingPayload, "Fetching library details", "Fetching library details" },
        { Task::assessingLocation, "Assessing installation location", "Assessing installation location" },
        { Task::installing, "Instruments.zip", "Instruments.zip" },
        { Task::installed, "Installed", "Installed" },
        { Task::failed, "Failed", "Failed. Please try again" },
        { 3 + 20, "", "" },
    };
    for (const auto& c : cases)
    {
        // The transfer does not know its total yet: the library's expected size stands in.
        const auto status = makeLibraryStatus(progress(0, 0, 0, 0, 40.0), InstallProgress("Instruments.zip", 10, 40),
                                              2'500'000, Task::running, c.phase, true);
        // With installing, the text is the name given to InstallProgress, here "Instruments.zip",
        // without its 10 of 40 count.
        EXPECT_EQ(status.shortText, c.shortText) << c.phase;
        EXPECT_EQ(status.longText, c.longText) << c.phase;
        // The speed of 40.0 is there on purpose: the estimate must stay empty because of the
        // phase, not for want of a speed.
        EXPECT_EQ(status.estimateText, "") << c.phase;
        EXPECT_EQ(status.bytesTotal, 2'500'000u);
        EXPECT_EQ(status.phase, c.phase);
    }
}

// The stage follows from the counters: with everything downloaded and 1 of 3 GB verified the text
// says checked, and with everything verified as well it says merged. The run state then chooses
// between the stage name, "Paused" and "Stopping"; idle reads like running. The unknown state 7
// leaves the short text empty and ends the long one after the speed, without file counts.
TEST(LibraryStatusTextsTest, DownloadingTextsFollowTheStagesAndTheRunState)
{
    struct Case
    {
        std::int32_t runState;
        DownloadProgress figures;
        std::string shortText;
        std::string longText;
    };
    // Percentages are cut, sizes are rounded: 4999 of 10000 bytes is 49.99%, shown as 49%, while
    // the same 4999 bytes appear as 5 KB. Units are decimal, and a speed of 12.34 is shown as
    // 12.3.
    const Case cases[] = {
        { Task::paused, progress(1'500'000'000, 0, 0, 3'000'000'000, 12.34, 4, 2, 0), "Paused (50% downloaded)",
          "1.50 GB of 3.00 GB downloaded at 12.3 Mbps, 2/4 downloaded, 0/4 merged" },
        { Task::paused, progress(3'000'000'000, 3'000'000'000, 999'900'000, 3'000'000'000, 0, 4, 4, 1),
          "Paused (33% merged)", "999.9 MB of 3.00 GB merged, 4/4 downloaded, 1/4 merged" },
        { Task::paused, progress(3'000'000'000, 1'000'000'000, 0, 3'000'000'000, 0, 4, 4, 0), "Paused (33% checked)",
          "1.00 GB of 3.00 GB checked, 4/4 downloaded, 0/4 merged" },
        { Task::running, progress(4999, 0, 0, 10000, 8.0, 2, 0, 0), "Downloading (49%)",
          "5 KB of 10 KB downloaded at 8.0 Mbps, 0/2 downloaded, 0/2 merged" },
        { Task::idle, progress(10000, 5000, 0, 10000, 8.0, 2, 2, 0), "Checking (50%)",
          "5 KB of 10 KB checked, 2/2 downloaded, 0/2 merged" },
        { Task::running, progress(10000, 10000, 10000, 10000, 8.0, 2, 2, 2), "Merging (100%)",
          "10 KB of 10 KB merged, 2/2 downloaded, 2/2 merged" },
        { Task::stopping, progress(4999, 0, 0, 10000, 8.0, 2, 0, 0), "Stopping",
          "5 KB of 10 KB downloaded at 8.0 Mbps, 0/2 downloaded, 0/2 merged" },
        { 7, progress(4999, 0, 0, 10000, 8.0, 2, 0, 0), "", "5 KB of 10 KB downloaded at 8.0 Mbps, " },
    };
    for (const auto& c : cases)
    {
        // The expected size of 1 is a decoy: each case brings its own total, and that one must be
        // used.
        const auto status = makeLibraryStatus(c.figures, {}, 1, c.runState, Task::downloading, false);
        EXPECT_EQ(status.shortText, c.shortText) << c.longText;
        EXPECT_EQ(status.longText, c.longText);
    }
}

// Both ratios exceed the whole, 12000 of 10000 bytes (120%) and 50 of 40 (125%), and must be
// capped in the numbers as well as in the text.
TEST(LibraryStatusTextsTest, CountersAheadOfTheTotalNeverShowMoreThanAHundred)
{
    const auto status = makeLibraryStatus(progress(12000, 0, 0, 10000), InstallProgress("a", 50, 40), 0, Task::running,
                                          Task::downloading, false);
    EXPECT_EQ(status.shortText, "Downloading (100%)");
    EXPECT_EQ(status.downloadPercent, 100.0);
    EXPECT_EQ(status.installPercent, 100.0);
}

TEST(LibraryStatusTextsTest, PercentagesOfTheByteCounts)
{
    struct Case
    {
        std::uint64_t done;
        std::uint64_t total;
        double percent;
    };
    // Zero of zero counts as complete, which also avoids a division by zero. 4999 of 10000 keeps
    // its fraction as 49.99; the cut to 49 belongs to the text.
    const Case cases[] = {
        { 0, 0, 100.0 }, { 0, 200, 0.0 }, { 50, 200, 25.0 }, { 4999, 10000, 49.99 }, { 300, 200, 100.0 }
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(qwcore::percentOf(c.done, c.total), c.percent) << c.done << " of " << c.total;

    // Neither the transfer nor the library knows a size: equal counts count as complete.
    const auto unknown = makeLibraryStatus({}, {}, 0, Task::idle, Task::none, true);
    EXPECT_EQ(unknown.downloadPercent, 100.0);
    EXPECT_EQ(unknown.installPercent, 100.0);
    EXPECT_EQ(unknown.shortText, "Ready for download (0 bytes)");
    EXPECT_TRUE(unknown.transferIdleOrCloudFront);

    // The phase is installing, yet the download figures are still reported: both percentages are
    // worked out whatever the phase.
    const auto half = makeLibraryStatus(progress(500, 0, 0, 1000), InstallProgress("x", 1, 4), 9, Task::running,
                                        Task::installing, false);
    EXPECT_EQ(half.bytesDownloaded, 500u);
    EXPECT_EQ(half.bytesTotal, 1000u) << "the transfer's total wins over the expected size";
    EXPECT_DOUBLE_EQ(half.downloadPercent, 50.0);
    EXPECT_EQ(half.bytesUnzipped, 1u);
    EXPECT_EQ(half.bytesToUnzip, 4u);
    EXPECT_DOUBLE_EQ(half.installPercent, 25.0);
}

TEST(LibraryStatusTextsTest, EstimateOnlyWhileDownloading)
{
    const auto downloading =
        makeLibraryStatus(progress(0, 0, 0, 1'000'000'000, 8.5, 1), {}, 0, Task::running, Task::downloading, false);
    EXPECT_EQ(downloading.estimateText, "Est Download Time: 16 Mins ");
    // Same figures as above with only the phase changed, so the phase must be what suppresses the
    // estimate.
    const auto installing =
        makeLibraryStatus(progress(0, 0, 0, 1'000'000'000, 8.5, 1), {}, 0, Task::running, Task::installing, false);
    EXPECT_EQ(installing.estimateText, "");
}

TEST(LibraryStatusTextsTest, TextsAreWrittenAgainOnlyAfterAChange)
{
    LibraryStatusTexts texts;
    texts.setExpectedSize(1000);
    texts.setPhase(Task::none);
    EXPECT_EQ(texts.getShortText(), "Ready for download (1 KB)");
    // Reading twice guards against a rebuild that appends to the text already held.
    EXPECT_EQ(texts.getShortText(), "Ready for download (1 KB)") << "a second read gives the same text, not twice it";
    texts.setPhase(Task::installed);
    // The long text is first read after the phase change, so it must reflect the new phase
    // although only the short text was read before.
    EXPECT_EQ(texts.getLongText(), "Installed");
}

TEST(EstimateDownloadTimeTest, Examples)
{
    struct Case
    {
        std::uint64_t total;
        std::uint64_t done;
        double speed;
        std::string text;
    };
    // The speed is in megabits per second: 1,000,000,000 bytes are 8,000 megabits, at 8.5 about
    // 941 seconds or 15.7 minutes, shown as 16. 200 GB at 8.0 takes 200,000 seconds: 2 days, 7
    // hours and 33.3 minutes, shown as 33, so minutes go to the nearest. A speed of 0.9 gives no
    // estimate while 1.0 does, and nothing left to fetch gives none either.
    const Case cases[] = {
        { 1'000'000'000, 0, 8.5, "Est Download Time: 16 Mins " },
        { 1'000'000'000, 0, 0.9, "" },
        { 450'000, 0, 1.0, "Est Download Time: Less than a minute" },
        { 90'000'000'000, 0, 8.0, "Est Download Time: 1 Day 01 Hour 00 Mins " },
        { 500, 500, 10.0, "" },
        { 3'600'000'000, 0, 8.0, "Est Download Time: 01 Hour 00 Mins " },
        { 200'000'000'000, 0, 8.0, "Est Download Time: 2 Days 07 Hours 33 Mins " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qwcore::Tasks::estimateDownloadTime(c.total, c.done, c.speed).toStdString(), c.text) << c.total;
}
