/*
 * Checks how the downloader status turns its plain phase and run state numbers into yes or no
 * answers, and what setInstalled does to a status left halfway through a download. The phase test
 * uses a fresh status per case, so that nothing carries over between phases.
 */
#include "qwcore/library/LibraryDownloaderStatus.h"

#include <gtest/gtest.h>

TEST(LibraryDownloaderStatus, PhaseTests)
{
    struct Case
    {
        std::int32_t phase;
        const char* tests; // s starting, a assessing, d downloading, i installing, I installed
    };
    // Phases 0, 2, 3 and 8 answer no to all five questions, with 0 and 8 as the edges around the
    // known range.
    const Case cases[] = { { 0, "" },  { 1, "s" }, { 2, "" },  { 3, "" }, { 4, "a" },
                           { 5, "d" }, { 6, "i" }, { 7, "I" }, { 8, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.phase);
        qwcore::LibraryDownloaderStatus status;
        status.phase = c.phase;
        // Comparing the whole text makes the answers exclusive: for phase 5 the text is "d", so
        // isDownloading must be true and the other four false.
        const std::string tests = c.tests;
        EXPECT_EQ(status.isStarting(), tests == "s");
        EXPECT_EQ(status.isAssessingInstallLocation(), tests == "a");
        EXPECT_EQ(status.isDownloading(), tests == "d");
        EXPECT_EQ(status.isInstalling(), tests == "i");
        EXPECT_EQ(status.isInstalled(), tests == "I");
    }
    qwcore::LibraryDownloaderStatus status;
    // Readiness hangs on the run state: a new status is ready, and run state 2 is not.
    EXPECT_TRUE(status.isReadyForDownload());
    status.runState = 2;
    EXPECT_FALSE(status.isReadyForDownload());
}

TEST(LibraryDownloaderStatus, SetInstalledFillsEveryBarAndKeepsTheTransferFlag)
{
    qwcore::LibraryDownloaderStatus status;
    status.runState = 2;
    status.phase = 5;
    status.transferIdleOrCloudFront = true;
    status.estimateText = "3 minutes";
    status.downloadPercent = 40;
    // The size is above 4294967295, so a byte count cut to 32 bits would show.
    status.setInstalled(5000000000ull);
    EXPECT_TRUE(status.isInstalled());
    EXPECT_TRUE(status.isReadyForDownload());
    EXPECT_EQ(status.shortText, "Installed");
    EXPECT_EQ(status.longText, "Installed");
    EXPECT_EQ(status.estimateText, "");
    EXPECT_EQ(status.downloadPercent, 100.0);
    EXPECT_EQ(status.installPercent, 100.0);
    for (auto bytes : { status.bytesDownloaded, status.bytesTotal, status.bytesUnzipped, status.bytesToUnzip })
        EXPECT_EQ(bytes, 5000000000ull);
    EXPECT_TRUE(status.transferIdleOrCloudFront);
}
